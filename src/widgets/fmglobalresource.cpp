/*
 * Holds the settings, the skin and the tree helpers that the windows share, in one object reached
 * through fmGlobalResource. Construction loads the settings first, because the proxy and the skin
 * are both chosen from PlayerSettings. ApplySkin can run again later and tells listeners through
 * SkinChanged. The tree functions create adapters that stay in TreeAdapters, so callers only
 * borrow them. Message captions and button labels come from the Texts() table.
 */
#include "widgets/fmglobalresource.h"

#include <QGridLayout>
#include <QScrollBar>
#include <QTreeView>

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultrashell.h"
#include "foundation/ultrawebproxy.h"
#include "platform/platformpath.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultramessagebox.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

namespace {
Q_LOGGING_CATEGORY(lcSkins, "zyn.skins")
}  // namespace

TfmGlobalResource* fmGlobalResource = nullptr;

namespace {

const QString kSkinSheet = QStringLiteral("Skin.qss");
// Stands for the skin's own folder in its style sheet's url()s.
const QString kSkinFolderMark = QStringLiteral("${SKIN}");

// A skin name is one folder name; anything else means the default skin.
bool IsPlainFolderName(const QString& Name) {
    // Refusing separators, dots and NUL keeps the name from leading out of the Skins folder:
    // "../Other" is turned down here and ApplySkin takes Default.
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) && !Name.contains(QChar(0));
}

// The fallback table is built once, on the first call made while GlobalLang is not set.
const TUltraLangTable& Texts() {
    static const TUltraLangTable fallback(QStringLiteral("Global"));
    return GlobalLang ? *GlobalLang : fallback;
}

}  // namespace

TfmGlobalResource::TfmGlobalResource(QObject* Owner) : QObject(Owner), slMain(QStringLiteral("GlobalResource")) {
    FormCreate();
}

// The object may be deleted by its owner as well as by FreeGlobalResource, so it clears the global
// pointer itself; a later FreeGlobalResource then deletes null, which does nothing.
TfmGlobalResource::~TfmGlobalResource() {
    if (fmGlobalResource == this) fmGlobalResource = nullptr;
    SetSkinPath(QString());
}

void TfmGlobalResource::FormCreate() {
    InitSettings();
    InitSkins();
}

// Both settings objects use the same ini file. PlayerSettings must be loaded before
// ApplyProxySettings, which reads the proxy from it.
void TfmGlobalResource::InitSettings() {
    const QString iniName = AppPath() + AppIniFileName();
    PlayerSettings = std::make_unique<TKvoMediaPlayerSettings>();
    PlayerSettings->SetOptionsFileName(iniName);
    PlayerSettings->LoadSettings();
    LocalSettings = std::make_unique<TKvoLocalSettings>();
    LocalSettings->SetOptionsFileName(iniName);
    LocalSettings->LoadAll();
    ApplyProxySettings();
    MainSkins = std::make_unique<TKvoMainSkinItem>();
    MainSkins->LoadMainSkins();
    PatchTcpConnectionLimit();
}

void TfmGlobalResource::InitSkins() {
    // With the remembered folder emptied, ApplySkin cannot take the skin for one already applied
    // and return early.
    FSkinDirectory.clear();
    SetSkinPath(QString());
    ApplySkin();
    BalloonHint = std::make_unique<TUltraBalloonHint>();
}

// Finds the folder of the chosen skin, loads its sheet and applies it to the whole application. An
// empty name, or no usable folder even for Default, leaves the present skin as it is.
void TfmGlobalResource::ApplySkin() {
    const QString name = PlayerSettings->General->MainSkinName;
    if (name.isEmpty()) return;
    const QString skins = AppPath() + QStringLiteral("Skins/");
    QString dir;
    if (IsPlainFolderName(name)) dir = PlatformPath::FindExisting(skins + name);
    // Reached for a name that is not a plain folder name, for a missing folder and for a plain
    // file of that name.
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = PlatformPath::FindExisting(skins + QStringLiteral("Default"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return;
    dir = PlatformPath::WithSlash(dir);
    // Choosing the same skin again costs no repolish and emits no SkinChanged.
    if (dir == FSkinDirectory) return;
    QFile sheet(PlatformPath::FindExisting(dir + kSkinSheet));
    QString text;
    // A skin without a readable sheet is still applied: the text stays empty, which clears the
    // previous skin's sheet.
    if (sheet.open(QIODevice::ReadOnly)) text = QString::fromUtf8(sheet.readAll());
    else qCWarning(lcSkins) << "skin without a style sheet:" << dir;
    // The mark is replaced without the trailing slash, as the sheet writes its own: with the
    // folder /app/Skins/Blue/, ${SKIN}/a.png becomes /app/Skins/Blue/a.png.
    text.replace(kSkinFolderMark, dir.chopped(1));
    FSkinDirectory = dir;
    SetSkinPath(dir);
    ++FSkinLoads;
    // Setting the sheet repolishes every widget, so open windows take the
    // new skin at once.
    if (qApp) qApp->setStyleSheet(text);
    // Emitted last, so that listeners find the new skin path and style sheet in place.
    emit SkinChanged();
}

// Shows a modal message with the buttons whose flags are set in Buttons and returns the mr code of
// the one clicked. Buttons are added in the table's order, not the caller's.
int TfmGlobalResource::ShowMessageDlg(const QString& Msg, TMsgDlgType DlgType, unsigned Buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString captionKey;
    switch (DlgType) {
    case mtWarning:
        icon = QMessageBox::Warning;
        captionKey = QStringLiteral("MsgDlgWarning");
        break;
    case mtError:
        icon = QMessageBox::Critical;
        captionKey = QStringLiteral("MsgDlgError");
        break;
    case mtInformation:
        icon = QMessageBox::Information;
        captionKey = QStringLiteral("MsgDlgInformation");
        break;
    case mtConfirmation:
        icon = QMessageBox::Question;
        captionKey = QStringLiteral("MsgDlgConfirm");
        break;
    case mtCustom: break;
    }
    const QString caption = captionKey.isEmpty() ? AppTitle() : Texts().GetText(captionKey);
    TUltraMessageBox box(icon, caption, Msg, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageDlg"));
    struct Btn {
        unsigned flag;
        const char* key;
        QMessageBox::ButtonRole role;
        int result;
    };
    static const Btn table[] = {
        {mbYes, "MsgDlgYes", QMessageBox::YesRole, mrYes},
        {mbNo, "MsgDlgNo", QMessageBox::NoRole, mrNo},
        {mbOK, "MsgDlgOK", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "MsgDlgCancel", QMessageBox::RejectRole, mrCancel},
    };
    std::vector<std::pair<QAbstractButton*, int>> results;
    QAbstractButton* escape = nullptr;
    int escapeResult = mrCancel;
    for (const Btn& b : table) {
        if (!(Buttons & b.flag)) continue;
        QAbstractButton* btn = box.addButton(Texts().GetText(QLatin1String(b.key)), b.role);
        btn->setObjectName(QLatin1String(b.key));
        results.emplace_back(btn, b.result);
        // Escape means Cancel when there is one, otherwise No. With mbYes and mbNo, closing the
        // box answers mrNo; adding mbCancel makes it mrCancel.
        if (b.flag == mbCancel || (b.flag == mbNo && !(Buttons & mbCancel))) {
            escape = btn;
            escapeResult = b.result;
        }
    }
    // With no known flag set the box still gets an OK button, so the user can answer it.
    if (results.empty()) {
        QAbstractButton* btn = box.addButton(Texts().GetText(QStringLiteral("MsgDlgOK")), QMessageBox::AcceptRole);
        btn->setObjectName(QStringLiteral("MsgDlgOK"));
        results.emplace_back(btn, mrOk);
    }
    if (escape) box.setEscapeButton(escape);
    box.exec();
    // For buttons added with own texts, exec() returns no usable code, so the clicked button is
    // looked up instead.
    for (const auto& [btn, result] : results)
        if (box.clickedButton() == btn) return result;
    // Closed without a button: as the escape button.
    return escapeResult;
}

QString TfmGlobalResource::GetCachesPath() const { return ::GetCachesPath(); }

void TfmGlobalResource::ApplyProxySettings() {
    // The shared resource object handles the proxy when it exists; otherwise it is set for the
    // process directly.
    if (fmUltraGlobalRes) fmUltraGlobalRes->AssignProxy(PlayerSettings->General->Proxy.get());
    else ApplyProcessProxy(PlayerSettings->General->Proxy.get());
}

// IsAutoRunRegistered and ApplyAutoRun must use the same name; after a change, entries made under
// the old one would no longer be found.
QString TfmGlobalResource::AutoRunName() { return QStringLiteral("ZynPlayer"); }

bool TfmGlobalResource::IsAutoRunRegistered() const { return TUltraShell::AutoRunExists(AutoRunName()); }

bool TfmGlobalResource::ApplyAutoRun(QString* Error) {
    return TUltraShell::SetAutoRun(AutoRunName(), ApplicationFilePath(), PlayerSettings->General->RunMeWhenStartup,
                                   QStringLiteral("-s"), Error);
}

void TfmGlobalResource::SetColumnTitles(QTreeView* Tree, const QStringList& Titles) {
    if (!Tree || !Tree->model()) return;
    QAbstractItemModel* m = Tree->model();
    // All or nothing: three titles for a model with four columns change none of them.
    if (Titles.size() != m->columnCount()) return;
    for (int i = 0; i < Titles.size(); ++i) m->setHeaderData(i, Qt::Horizontal, Titles[i]);
}

// Rebuilds the menu with one checkable entry per column, of which one at a time can be checked.
// Each action carries its column index as data, so OnClick can tell which column was chosen. A
// tree without a model gives an empty menu.
void TfmGlobalResource::BuildColumnMenu(QMenu* Menu, QTreeView* Tree, int GroupIndex,
                                        const std::function<void(QAction*)>& OnClick) {
    if (!Menu || !Tree) return;
    Menu->clear();
    // clear() removes the actions but not the groups, which are children of the menu and would
    // pile up with each rebuild. Groups inside submenus are left alone.
    for (QActionGroup* g : Menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) delete g;
    auto* group = new QActionGroup(Menu);
    group->setExclusive(true);
    group->setProperty("GroupIndex", GroupIndex);
    QAbstractItemModel* m = Tree->model();
    const int columns = m ? m->columnCount() : 0;
    for (int i = 0; i < columns; ++i) {
        QAction* a = Menu->addAction(m->headerData(i, Qt::Horizontal).toString());
        a->setData(i);
        a->setCheckable(true);
        group->addAction(a);
        if (OnClick) QObject::connect(a, &QAction::triggered, Menu, [OnClick, a] { OnClick(a); });
    }
}

// Ties a tree to two separate scroll bars through a new adapter. Either bar may be null as far as
// hiding goes, and the sync is installed only after the tree and both bars are attached.
void TfmGlobalResource::AddSkinScrollBars(QTreeView* Tree, QScrollBar* VertScrollBar, QScrollBar* HorzScrollBar) {
    TreeAdapters.push_back(std::make_unique<TUltraSkinTreeAdapter>());
    TUltraSkinTreeAdapter* adapter = TreeAdapters.back().get();
    adapter->AttachTree(Tree);
    if (VertScrollBar) VertScrollBar->hide();
    if (HorzScrollBar) HorzScrollBar->hide();
    adapter->AttachVertScrollBar(VertScrollBar);
    adapter->AttachHorzScrollBar(HorzScrollBar);
    adapter->InstallScrollSync();
}

// Makes an adapter of its own, so a tree that also went through AddSkinScrollBars has two. The
// returned pointer belongs to TreeAdapters and must not be deleted by the caller.
TUltraSkinTreeAdapter* TfmGlobalResource::AddHeaderSort(QTreeView* Tree,
                                                        decltype(TUltraSkinTreeAdapter::OnCompareResult) CompareResult,
                                                        decltype(TUltraSkinTreeAdapter::OnBeforeSort) BeforeSort,
                                                        decltype(TUltraSkinTreeAdapter::OnAfterSort) AfterSort,
                                                        decltype(TUltraSkinTreeAdapter::OnSortNode) SortNode) {
    TreeAdapters.push_back(std::make_unique<TUltraSkinTreeAdapter>());
    TUltraSkinTreeAdapter* adapter = TreeAdapters.back().get();
    adapter->AttachTree(Tree);
    adapter->InstallHeaderSort();
    adapter->OnCompareResult = std::move(CompareResult);
    adapter->OnBeforeSort = std::move(BeforeSort);
    adapter->OnAfterSort = std::move(AfterSort);
    adapter->OnSortNode = std::move(SortNode);
    return adapter;
}

bool TfmGlobalResource::IsSongDragSource(const QObject* Source) const {
    // Compares addresses only, so Source is never dereferenced; a tree that is not set matches
    // nothing.
    if (!Source) return false;
    return (LocalManagerBrowser && Source == LocalManagerBrowser) || (PlayCenterTree && Source == PlayCenterTree) ||
           (DownloadedTree && Source == DownloadedTree);
}

// Changes nothing and answers false; InitSettings ignores the answer.
bool PatchTcpConnectionLimit() { return false; }

// Needs the QApplication to exist, as it becomes the owner. The global pointer is still null while
// the constructor runs, so code called from there cannot use it. A second call does nothing.
void CreateGlobalResource() {
    if (fmGlobalResource) return;
    fmGlobalResource = new TfmGlobalResource(qApp);
}

void FreeGlobalResource() {
    delete fmGlobalResource;
    fmGlobalResource = nullptr;
}

// Puts the tree into a new panel with a vertical bar at its right and a horizontal one below. The
// panel becomes the tree's parent, so deleting the panel deletes the tree too.
QWidget* PlaceWithSkinScrollBars(QTreeView* Tree, QWidget* Parent, const char* VertName, const char* HorzName) {
    auto* panel = new QWidget(Parent);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    Tree->setParent(panel);
    auto* vert = new QScrollBar(Qt::Vertical, panel);
    vert->setObjectName(QLatin1String(VertName));
    auto* horz = new QScrollBar(Qt::Horizontal, panel);
    horz->setObjectName(QLatin1String(HorzName));
    grid->addWidget(Tree, 0, 0);
    grid->addWidget(vert, 0, 1);
    grid->addWidget(horz, 1, 0);
    // Only the tree's cell stretches, so the bars keep their own thickness when the panel grows.
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    if (fmGlobalResource) fmGlobalResource->AddSkinScrollBars(Tree, vert, horz);
    return panel;
}

#include "moc_fmglobalresource.cpp"
