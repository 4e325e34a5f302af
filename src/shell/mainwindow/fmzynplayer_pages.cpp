// The main window's controls, menus, pages, catalog and the routing
// between the pages.
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmpromptmusiccentergetting.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/pages/browser/browserpagecontract.h"
#include "shell/pages/downloads/downloadspagecontract.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/pages/search/searchpagecontract.h"

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomainskinitem.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultrashell.h"
#include "widgets/fmglobalresource.h"
#include "widgets/standardicons.h"
#include "widgets/ultraballoonhint.h"
#include "widgets/ultratransbutton.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"

namespace {
// The page each catalog root shows.
constexpr int kRootPage[CatalogRootCount] = {cpPlayCenter,     cpWebBrowser, cpSearchCenter,
                                             cpDownloadCenter, cpLocalMan,   cpLocalManPlaylists};
const char* const kPageTitleKeys[CenterPageCount] = {"Title_Play",       "Title_Browser", "Title_LocalMan",
                                                     "Title_MyPlaylist", "Title_Search",  "Title_DownloadCenter",
                                                     "Title_Synchronize"};
const char* const kPageObjectNames[CenterPageCount] = {"fmPlayCenter",   "fmWebBrowser",     "fmLocalManager", "",
                                                       "fmSearchCenter", "fmDownloadCenter", "fmSyncCenter"};
constexpr int kModuleTop = 84;

// "m:ss" of milliseconds, until the now-playing list gives its own form.
QString FormatPlayTime(int64_t Ms) {
    if (Ms < 0) Ms = 0;
    const int64_t seconds = Ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
constexpr int kBottomLine = 26;

// A tool button with its picture beside its caption and a clear gap
// between them: the style sets the caption right after the picture's box,
// where a Chinese caption (its glyphs have no side bearing) touches the
// picture. The button is as much wider as the gap.
class TGappedPictureButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    static constexpr int Gap = 5;
    QSize sizeHint() const override { return QToolButton::sizeHint() + QSize(Gap, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QIcon icon = option.icon;
        const QString caption = option.text;
        // The frame as the style draws it, with nothing inside.
        option.icon = QIcon();
        option.text.clear();
        p.drawComplexControl(QStyle::CC_ToolButton, option);
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
        QRect inside = style()
                           ->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this)
                           .adjusted(frame, frame, -frame, -frame);
        if (isDown())
            inside.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                             style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        // The picture where the style puts it, centred in its box.
        const QSize picture = iconSize();
        const QRect pictureBox(inside.left(), inside.top(), picture.width() + 4, inside.height());
        icon.paint(&p, QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, picture, pictureBox), Qt::AlignCenter,
                   isEnabled() ? QIcon::Normal : QIcon::Disabled, isChecked() ? QIcon::On : QIcon::Off);
        const QRect captionBox = inside.adjusted(pictureBox.width() + Gap, 0, 0, 0);
        p.drawItemText(captionBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                       caption, QPalette::ButtonText);
    }
};

// The pages' panel: framed so the page it docks stands apart from the
// window. Painted here rather than by a style sheet of its own, which would
// give every widget of every page docked in it a style of its own, made as
// the page is added.
class TModulePanel final : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF));
        p.setPen(QColor(0x7F, 0x9D, 0xB9));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A label showing a 16-pixel icon as a label shows its picture (left, and
// centred in its height), decoded when it is first painted rather than when
// the window is built.
class TIconLabel final : public QLabel {
public:
    TIconLabel(const QIcon& Icon, QWidget* Parent) : QLabel(Parent), FIcon(Icon) {}
    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QLabel::paintEvent(Event);
        QPainter p(this);
        FIcon.paint(&p, QRect(0, (height() - kSide) / 2, kSide, kSide));
    }

private:
    static constexpr int kSide = 16;
    QIcon FIcon;
};

// The position bar's look with one change: a left click on the groove
// puts the handle where it lands (and starts a drag there), as a player's
// position bar does, instead of moving it by a page.
class TSeekBarStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};

QToolButton* ToolButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon, int Size = 32) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setIcon(LazyStandardIcon(Icon));
    b->setIconSize(QSize(Size - 10, Size - 10));
    b->setFixedSize(Size, Size);
    b->setAutoRaise(true);
    return b;
}
// A picture button of the transport or the song panel: its strip of five
// state frames from the program's "Images\Buttons\" folder, drawn over the
// panel behind it, Size pixels square.
TUltraTransButton* TransButton(QWidget* Parent, const char* Name, const char* Picture, int Size) {
    auto* b = new TUltraTransButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->SetTransparent(true);
    b->SetGlyph(QImage(AppImagesPath() + QStringLiteral("Buttons/") + QLatin1String(Picture))
                    .convertToFormat(QImage::Format_ARGB32));
    b->setFixedSize(Size, Size);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

void TfmZynPlayer::CreateControls() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("pnlBody"));
    setCentralWidget(body);
    body->installEventFilter(this);

    // Transport row.
    auto* top = new QWidget(body);
    top->setObjectName(QStringLiteral("pnlTop"));
    top->setGeometry(0, 0, 960, kModuleTop - 4);
    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(8, 4, 8, 2);
    rows->setSpacing(4);
    auto* transport = new QHBoxLayout;
    transport->setSpacing(2);
    btnShowMainMenu = new QToolButton(top);
    btnShowMainMenu->setObjectName(QStringLiteral("btnShowMainMenu"));
    btnShowMainMenu->setFixedHeight(32);
    transport->addWidget(btnShowMainMenu);
    transport->addSpacing(6);
    btnPrev = TransButton(top, "btnPrev", "Prev.bmp", 32);
    btnPlay = TransButton(top, "btnPlay", "Play.bmp", 40);
    btnPause = TransButton(top, "btnPause", "Pause.bmp", 40);
    btnNext = TransButton(top, "btnNext", "Next.bmp", 32);
    for (TUltraTransButton* b : {btnPrev, btnPlay, btnPause, btnNext}) transport->addWidget(b, 0, Qt::AlignVCenter);
    btnPause->hide();
    transport->addSpacing(8);
    pnlSongInfo = new QWidget(top);
    pnlSongInfo->setObjectName(QStringLiteral("pnlSongInfo"));
    auto* song = new QVBoxLayout(pnlSongInfo);
    song->setContentsMargins(0, 0, 0, 0);
    song->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    lbSongTitle = new QLabel(pnlSongInfo);
    lbSongTitle->setObjectName(QStringLiteral("lbSongTitle"));
    lbSongTitle->setContextMenuPolicy(Qt::CustomContextMenu);
    titleRow->addWidget(lbSongTitle, 1);
    btnPlayingNextLinkItem = TransButton(pnlSongInfo, "btnPlayingNextLinkItem", "PlayingNextLink.bmp", 18);
    btnRePlay = TransButton(pnlSongInfo, "btnRePlay", "RePlay.bmp", 18);
    btnPlayLyric = TransButton(pnlSongInfo, "btnPlayLyric", "PlayLyric.bmp", 18);
    btnPlayRing = TransButton(pnlSongInfo, "btnPlayRing", "PlayRing.bmp", 18);
    btnSetPlayNowSongRating = TransButton(pnlSongInfo, "btnSetPlayNowSongRating", "SongRating.bmp", 18);
    btnPlayingFunc = TransButton(pnlSongInfo, "btnPlayingFunc", "PlayingFunc.bmp", 18);
    for (TUltraTransButton* b :
         {btnPlayingNextLinkItem, btnRePlay, btnPlayLyric, btnPlayRing, btnSetPlayNowSongRating, btnPlayingFunc})
        titleRow->addWidget(b);
    song->addLayout(titleRow);
    auto* posRow = new QHBoxLayout;
    tbSongPos = new QSlider(Qt::Horizontal, pnlSongInfo);
    tbSongPos->setObjectName(QStringLiteral("tbSongPos"));
    tbSongPos->setRange(0, 100);
    auto* seekStyle = new TSeekBarStyle;
    seekStyle->setParent(tbSongPos);
    tbSongPos->setStyle(seekStyle);
    lbSongTime = new QLabel(pnlSongInfo);
    lbSongTime->setObjectName(QStringLiteral("lbSongTime"));
    lbSongTime->setMinimumWidth(90);
    lbSongTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    posRow->addWidget(tbSongPos, 1);
    posRow->addWidget(lbSongTime);
    song->addLayout(posRow);
    transport->addWidget(pnlSongInfo, 1);
    transport->addSpacing(8);
    gvVolumeLeft = new TIconLabel(LazyStandardIcon(QStyle::SP_MediaVolumeMuted), top);
    gvVolumeLeft->setObjectName(QStringLiteral("gvVolumeLeft"));
    tbVolume = new QSlider(Qt::Horizontal, top);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    tbVolume->setValue(100);
    tbVolume->setFixedWidth(100);
    gvVolumeRight = new TIconLabel(LazyStandardIcon(QStyle::SP_MediaVolume), top);
    gvVolumeRight->setObjectName(QStringLiteral("gvVolumeRight"));
    transport->addWidget(gvVolumeLeft);
    transport->addWidget(tbVolume);
    transport->addWidget(gvVolumeRight);
    rows->addLayout(transport);

    // Search row.
    auto* search = new QHBoxLayout;
    cbSearchSong = new QComboBox(top);
    cbSearchSong->setObjectName(QStringLiteral("cbSearchSong"));
    cbSearchSong->setEditable(true);
    cbSearchSong->setInsertPolicy(QComboBox::NoInsert);
    cbSearchSong->installEventFilter(this);
    cbSearchSong->lineEdit()->installEventFilter(this);
    btnSearch = new TGappedPictureButton(top);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setIcon(LazyStandardIcon(QStyle::SP_FileDialogContentsView));
    btnSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rbTypeAll = new QRadioButton(top);
    rbTypeAll->setObjectName(QStringLiteral("rbTypeAll"));
    rbTypeMP3 = new QRadioButton(top);
    rbTypeMP3->setObjectName(QStringLiteral("rbTypeMP3"));
    rbTypeWMA = new QRadioButton(top);
    rbTypeWMA->setObjectName(QStringLiteral("rbTypeWMA"));
    search->addWidget(cbSearchSong, 1);
    search->addWidget(btnSearch);
    search->addSpacing(8);
    search->addWidget(rbTypeAll);
    search->addWidget(rbTypeMP3);
    search->addWidget(rbTypeWMA);
    rows->addLayout(search);

    // Catalog.
    pnlCatalogCenter = new QWidget(body);
    pnlCatalogCenter->setObjectName(QStringLiteral("pnlCatalogCenter"));
    pnlCatalogCenter->move(8, kModuleTop);
    auto* catalogColumn = new QVBoxLayout(pnlCatalogCenter);
    catalogColumn->setContentsMargins(0, 0, 0, 0);
    catalogColumn->setSpacing(0);
    pnlCatalogHeader = new QWidget(pnlCatalogCenter);
    pnlCatalogHeader->setObjectName(QStringLiteral("pnlCatalogHeader"));
    auto* header = new QHBoxLayout(pnlCatalogHeader);
    header->setContentsMargins(4, 0, 0, 0);
    auto* catalogTitle = new QLabel(pnlCatalogHeader);
    catalogTitle->setObjectName(QStringLiteral("lbCatalogTitle"));
    auto* hide = ToolButton(pnlCatalogHeader, "btnHideCatalog", QStyle::SP_ArrowLeft, 20);
    header->addWidget(catalogTitle, 1);
    header->addWidget(hide);
    pnlCatalog = new QWidget(pnlCatalogCenter);
    pnlCatalog->setObjectName(QStringLiteral("pnlCatalog"));
    auto* catalogBox = new QVBoxLayout(pnlCatalog);
    catalogBox->setContentsMargins(0, 0, 0, 0);
    treeCatalog = new TKvoCatalogTree(pnlCatalog);
    treeCatalog->setObjectName(QStringLiteral("treeCatalog"));
    CatalogModel = new TKvoCatalogModel(&Lang, treeCatalog);
    treeCatalog->setModel(CatalogModel);
    treeCatalog->setHeaderHidden(true);
    treeCatalog->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeCatalog->setRootIsDecorated(true);
    treeCatalog->setIndentation(12);
    treeCatalog->header()->setStretchLastSection(false);
    treeCatalog->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeCatalog->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    treeCatalog->header()->resizeSection(1, 20);
    treeCatalog->setContextMenuPolicy(Qt::CustomContextMenu);
    catalogBox->addWidget(PlaceWithSkinScrollBars(treeCatalog, pnlCatalog, "sbvbCatalog", "sbhbCatalog"));
    pnlMiniCatalogList = new QWidget(pnlCatalogCenter);
    pnlMiniCatalogList->setObjectName(QStringLiteral("pnlMiniCatalogList"));
    catalogColumn->addWidget(pnlCatalogHeader);
    catalogColumn->addWidget(pnlCatalog, 1);
    catalogColumn->addWidget(pnlMiniCatalogList, 1);
    // The pages' panel.
    fpModule = new TModulePanel(body);
    fpModule->setObjectName(QStringLiteral("fpModule"));
    fpModule->setFrameShape(QFrame::Box);
    fpModule->move(168, kModuleTop);
    // Library line and the sync button.
    lbMySongs = new QLabel(body);
    lbMySongs->setObjectName(QStringLiteral("lbMySongs"));
    lbMediaSongCount = new QLabel(body);
    lbMediaSongCount->setObjectName(QStringLiteral("lbMediaSongCount"));
    lbMediaSongsSpace = new QLabel(body);
    lbMediaSongsSpace->setObjectName(QStringLiteral("lbMediaSongsSpace"));
    btnSwitchToSynchronize = new TGappedPictureButton(body);
    btnSwitchToSynchronize->setObjectName(QStringLiteral("btnSwitchToSynchronize"));
    btnSwitchToSynchronize->setIcon(LazyStandardIcon(QStyle::SP_DriveHDIcon));
    btnSwitchToSynchronize->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnSwitchToSynchronize->setAutoRaise(true);

    connect(hide, &QToolButton::clicked, this, [this] { actHideCatalogExecute(); });
    connect(btnSearch, &QToolButton::clicked, this, [this] { actSearchSongExecute(); });
    connect(rbTypeAll, &QRadioButton::clicked, this, [this] { rbTypeClick(0); });
    connect(rbTypeMP3, &QRadioButton::clicked, this, [this] { rbTypeClick(1); });
    connect(rbTypeWMA, &QRadioButton::clicked, this, [this] { rbTypeClick(2); });
    connect(cbSearchSong, qOverload<int>(&QComboBox::activated), this, [this](int) {
        const Qt::KeyboardModifiers m = QApplication::keyboardModifiers();
        if (m & Qt::ShiftModifier) actSearchLyricExecute();
        else if (m & Qt::ControlModifier) actSearchTrulyExecute();
        else actSearchSongExecute();
    });
    connect(treeCatalog, &QTreeView::clicked, this, [this](const QModelIndex& i) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            if (i.column() == 1 && i.data(TKvoCatalogModel::RootIndexRole).toInt() == crMyPlaylist && i.row() >= 1) {
                treeCatalog->setCurrentIndex(i.siblingAtColumn(0));
                actPlayPlaylistSongsExecute();
            } else {
                CatalogNodeClicked(i.siblingAtColumn(0));
            }
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    });
    CatalogModel->OnNewPlaylistTitle = [this](const QString& Title) { NewPlaylistTitleEntered(Title); };
    CatalogModel->PlaylistTitles = [this] { return FLibraryPage ? FLibraryPage->PlaylistTitles() : QStringList(); };
    // The library views' titles are texts of the language alone: the catalog
    // shows them before the library page is built.
    CatalogModel->ViewTitle = [](int View) { return LibraryViewTitle(View); };
    treeCatalog->OnEditCancelled = [this] { FDraggedSongs.clear(); };
    treeCatalog->OnDropSongs = [this](QObject* Source, int Root, int Child) {
        DropSongsOnPlaylist(Source, Root, Child);
    };
    connect(treeCatalog, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const QModelIndex at = treeCatalog->indexAt(Pos);
        if (at.isValid()) treeCatalog->setCurrentIndex(at.siblingAtColumn(0));
        if (PrepareCatalogMenu()) pmCatalogFunc->popup(treeCatalog->viewport()->mapToGlobal(Pos));
    });
    // A click builds the now-playing page when it is not there yet and runs
    // the action the button stands for.
    const std::pair<TUltraTransButton*, TKvoNowPlayingCommand> buttonCommands[4] = {{btnPlay, npcPlay},
                                                                                    {btnPause, npcPause},
                                                                                    {btnPrev, npcPrev},
                                                                                    {btnNext, npcNext}};
    for (const auto& [button, command] : buttonCommands)
        connect(button, &QToolButton::clicked, this, [this, which = command] { TransportClick(which); });
    connect(tbVolume, &QSlider::valueChanged, this, [this](int v) { SetVolumeFromBar(v); });
    connect(tbSongPos, &QSlider::sliderPressed, this, [this] { FPositionDragging = true; });
    connect(tbSongPos, &QSlider::sliderMoved, this, [this](int Bar) {
        TKvoPlayCore* core = FPlayPage ? FPlayPage->PlayCore() : nullptr;
        if (!core || !FPlayPage->IsPlaying()) return;
        const int64_t length = core->GetLength();
        if (length <= 0) return;
        lbSongTime->setText(QStringLiteral("%1 | %2").arg(FormatPlayTime(length * Bar / 100), FormatPlayTime(length)));
    });
    connect(tbSongPos, &QSlider::sliderReleased, this, [this] {
        FPositionDragging = false;
        TKvoPlayCore* core = FPlayPage ? FPlayPage->PlayCore() : nullptr;
        if (core && FPlayPage->IsPlaying())
            core->SetPosition(uint32_t(std::llround(double(core->GetLength()) * tbSongPos->value() / 100.0)));
    });
    connect(&tmStartup, &QTimer::timeout, this, [this] { tmStartupTimer(); });
}

void TfmZynPlayer::CreateMenus() {
    auto action = [this](const char* Name, const char* Key) {
        auto* a = new QAction(Text(Key), this);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    actShowMainWindow = action("actShowMainWindow", "Title_HideMainWindow");
    actShowMainWindow->setCheckable(true);
    actShowMainWindow->setChecked(true);
    connect(actShowMainWindow, &QAction::triggered, this, [this] {
        // The action toggles its own check: the handler decides from the window.
        actShowMainWindow->setChecked(!actShowMainWindow->isChecked());
        actShowMainWindowExecute();
    });
    actQuit = action("actQuit", "Act_Quit");
    connect(actQuit, &QAction::triggered, this, [this] { actQuitExecute(); });
    actShowOptions = action("actShowOptions", "Act_ShowOptions");
    connect(actShowOptions, &QAction::triggered, this, [this] { actShowOptionsExecute(); });
    actShowCatalog = action("actShowCatalog", "Act_ShowCatalog");
    connect(actShowCatalog, &QAction::triggered, this, [this] { actShowCatalogExecute(); });
    actHideCatalog = action("actHideCatalog", "Act_HideCatalog");
    connect(actHideCatalog, &QAction::triggered, this, [this] { actHideCatalogExecute(); });
    actShowCatalogMenu = action("actShowCatalogMenu", "Hint_CatalogMenu");
    actSwitchBatchSearch = action("actSwitchBatchSearch", "Btn_Search");
    actSwitchBatchSearch->setCheckable(true);
    actPlayPlaylistSongs = action("actPlayPlaylistSongs", "Act_PlayPlaylistSongs");
    connect(actPlayPlaylistSongs, &QAction::triggered, this, [this] { actPlayPlaylistSongsExecute(); });
    actDeleteMyPlaylist = action("actDeleteMyPlaylist", "Act_DeleteMyPlaylist");
    actAddSongsToMyPlaylist = action("actAddSongsToMyPlaylist", "Act_AddSongsToMyPlaylist");
    connect(actDeleteMyPlaylist, &QAction::triggered, this, [this] { actDeleteMyPlaylistExecute(); });
    connect(actAddSongsToMyPlaylist, &QAction::triggered, this, [this] { actAddSongsToMyPlaylistExecute(); });
    actPlayNow = action("actPlayNow", "Act_PlayNow");
    connect(actPlayNow, &QAction::triggered, this, [this] { actPlayNowExecute(); });
    actDownloadNow = action("actDownloadNow", "Act_DownloadNow");
    connect(actDownloadNow, &QAction::triggered, this, [this] { actDownloadNowExecute(); });

    auto* viewGroup = new QActionGroup(this);
    viewGroup->setObjectName(QStringLiteral("RadioGroup14"));
    auto* quickGroup = new QActionGroup(this);
    quickGroup->setObjectName(QStringLiteral("RadioGroup16"));
    const int pageOrder[6] = {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter, cpSyncCenter};
    for (int page : pageOrder) {
        for (int quick = 0; quick < 2; ++quick) {
            auto* a = new QAction(Text(kPageTitleKeys[page]), this);
            a->setCheckable(true);
            (quick ? quickGroup : viewGroup)->addAction(a);
            connect(a, &QAction::triggered, this, [this, page] { SwitchToPage(page); });
            (quick ? miQuickSwitchTo : miSwitchTo)[size_t(page)] = a;
        }
    }
    miSwitchTo[0]->setObjectName(QStringLiteral("miSwitchToPlaylist"));
    miSwitchTo[1]->setObjectName(QStringLiteral("miSwitchToBrowser"));
    miSwitchTo[2]->setObjectName(QStringLiteral("miSwitchToLocalMan"));
    miSwitchTo[4]->setObjectName(QStringLiteral("miSwitchToSearch"));
    miSwitchTo[5]->setObjectName(QStringLiteral("miSwitchToDownloadCenter"));
    miSwitchTo[6]->setObjectName(QStringLiteral("miSwitchToSynchronize"));

    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    mmMain->addAction(actShowOptions);
    mmMain->addSeparator();
    QMenu* file = mmMain->addMenu(Text("Menu_File"));
    auto* rescan = file->addAction(Text("Act_RescanMyComputer"));
    rescan->setObjectName(QStringLiteral("actRescanMyComptuer"));
    connect(rescan, &QAction::triggered, this, [this] {
        EnsureLibrary();
        SwitchToPage(cpLocalMan);
        if (FLibraryPage) FLibraryPage->RescanLibrary();
    });
    auto* addLocal = file->addAction(Text("Act_AddLocalSongsToNowPlayings"));
    addLocal->setObjectName(QStringLiteral("actAddLocalSongsToNowPlayings"));
    connect(addLocal, &QAction::triggered, this, [this] { actAddLocalSongsToNowPlayingsExecute(); });
    file->addSeparator();
    file->addAction(actQuit);
    QMenu* view = mmMain->addMenu(Text("Menu_View"));
    for (int page : pageOrder) view->addAction(miSwitchTo[size_t(page)]);
    view->addSeparator();
    view->addAction(actShowCatalog);
    view->addAction(actHideCatalog);
    QMenu* tools = mmMain->addMenu(Text("Menu_Tools"));
    miSkins = tools->addMenu(Text("Menu_Skins"));
    miSkins->setObjectName(QStringLiteral("miSkins"));
    tools->addSeparator();
    QMenu* cache = tools->addMenu(Text("Menu_CacheMode"));
    auto* cacheGroup = new QActionGroup(this);
    const char* const cacheKeys[4] = {"CacheModeHighNet", "CacheModeLowNet", "CacheModePlayFast",
                                      "CacheModeHighQuality"};
    for (int i = 0; i < 4; ++i) {
        miCacheMode[size_t(i)] = cache->addAction(Text(cacheKeys[i]));
        miCacheMode[size_t(i)]->setCheckable(true);
        miCacheMode[size_t(i)]->setData(i);
        // The cache presets belong to the browser window: enabled once it
        // exists (SyncCacheModeMenu).
        miCacheMode[size_t(i)]->setEnabled(false);
        cacheGroup->addAction(miCacheMode[size_t(i)]);
        connect(miCacheMode[size_t(i)], &QAction::triggered, this, [this, i] {
            if (FBrowserPage) FBrowserPage->SetCacheUserMode(i);
        });
    }
    tools->addSeparator();
    tools->addAction(actShowOptions);
    QMenu* help = mmMain->addMenu(Text("Menu_Help"));
    struct Link {
        const char* Name;
        const char* Key;
        const char* Page;
    };
    const Link links[3] = {{"actVisitHomepage", "Act_VisitHomepage", "ProductHomePage"},
                           {"actVisitOnlineHelp", "Act_VisitOnlineHelp", "HelpHomePage"},
                           {"actVisitSupport", "Act_VisitSupport", "SupportHomePage"}};
    QList<QAction*> linkActions;
    for (const Link& l : links) {
        QAction* a = action(l.Name, l.Key);
        const QString page = QLatin1String(l.Page);
        connect(a, &QAction::triggered, this, [this, page] { OpenWebPage(page); });
        help->addAction(a);
        linkActions << a;
    }
    help->addSeparator();
    QAction* quickStart = action("actShowQuickStart", "Act_ShowQuickStart");
    quickStart->setVisible(false);
    help->addAction(quickStart);
    QAction* tips = action("actShowTipsOfDay", "Act_ShowTipsOfDay");
    connect(tips, &QAction::triggered, this, [this] { actShowTipsOfDayExecute(); });
    help->addAction(tips);
    help->addSeparator();
    QAction* about = action("actAbout", "Act_About");
    connect(about, &QAction::triggered, this, [this] { actAboutExecute(); });
    help->addAction(about);
    mmMain->addSeparator();
    mmMain->addAction(about);
    mmMain->addAction(linkActions[1]);
    mmMain->addSeparator();
    mmMain->addAction(actQuit);
    // The web links lead nowhere while the program has no web site.
    for (QAction* a : linkActions) {
        const QString key = a->objectName() == QLatin1String("actVisitHomepage") ? QStringLiteral("ProductHomePage")
                            : a->objectName() == QLatin1String("actVisitOnlineHelp")
                                ? QStringLiteral("HelpHomePage")
                                : QStringLiteral("SupportHomePage");
        const QString own = fmGlobalResource ? fmGlobalResource->slMain.GetText(key) : QString();
        const QString fallback =
            key == QLatin1String("ProductHomePage") ? DefaultProductHomePage : DefaultSupportAddress;
        a->setEnabled(!own.isEmpty() || !fallback.isEmpty());
    }
    connect(btnShowMainMenu, &QToolButton::clicked, this,
            [this] { mmMain->popup(btnShowMainMenu->mapToGlobal(QPoint(0, btnShowMainMenu->height()))); });

    pmPlayPanel = new QMenu(this);
    pmPlayPanel->setObjectName(QStringLiteral("pmPlayPanel"));
    pmRatingPlayNowSong = new QMenu(this);
    pmRatingPlayNowSong->setObjectName(QStringLiteral("pmRatingPlayNowSong"));
    pmCatalogFunc = new QMenu(this);
    pmCatalogFunc->setObjectName(QStringLiteral("pmCatalogFunc"));
    miCatalogFuncTitle = pmCatalogFunc->addSection(QString());
    pmCatalogFunc->addAction(actPlayPlaylistSongs);
    pmCatalogFunc->addAction(actDeleteMyPlaylist);
    pmCatalogFunc->addAction(actAddSongsToMyPlaylist);
    // The search box's keyword played or downloaded without showing a search.
    pmSearchMore = new QMenu(this);
    pmSearchMore->setObjectName(QStringLiteral("pmSearchMore"));
    pmSearchMore->addAction(actPlayNow);
    pmSearchMore->addAction(actDownloadNow);
    pmCatalogList = new QMenu(this);
    pmCatalogList->setObjectName(QStringLiteral("pmCatalogList"));
    for (int page : pageOrder) pmCatalogList->addAction(miQuickSwitchTo[size_t(page)]);
    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    connect(pmTrayIcon, &QMenu::aboutToShow, this, [this] {
        EnsureAllCenters();
        pmTrayIcon->clear();
        pmTrayIcon->addAction(actShowMainWindow);
        pmTrayIcon->addSeparator();
        const QList<QList<TKvoNowPlayingCommand>> groups = {{npcSearchLyric, npcSetPlayingSongRing},
                                                            {npcPlay, npcStop, npcPause, npcPrev, npcNext},
                                                            {npcSetRepeat, npcSetShuffle, npcLocateDisk}};
        for (const QList<TKvoNowPlayingCommand>& group : groups) {
            bool any = false;
            for (const TKvoNowPlayingCommand which : group)
                if (QAction* a = FPlayPage ? FPlayPage->Command(which) : nullptr) {
                    pmTrayIcon->addAction(a);
                    any = true;
                }
            if (any) pmTrayIcon->addSeparator();
        }
        for (const char* name : {"actVisitHomepage", "actVisitOnlineHelp", "actVisitSupport", "actAbout"})
            if (auto* a = findChild<QAction*>(QLatin1String(name))) pmTrayIcon->addAction(a);
        pmTrayIcon->addSeparator();
        pmTrayIcon->addAction(actShowOptions);
        pmTrayIcon->addSeparator();
        pmTrayIcon->addAction(actQuit);
    });
    pmTrayIcon->addAction(actShowMainWindow);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actQuit);

    // The mini catalog bar.
    auto* mini = new QVBoxLayout(pnlMiniCatalogList);
    mini->setContentsMargins(0, 0, 0, 0);
    mini->setSpacing(2);
    auto miniButton = [this, mini](const char* Name, QStyle::StandardPixmap Icon, const char* Hint,
                                   std::function<void()> Run) {
        QToolButton* b = ToolButton(pnlMiniCatalogList, Name, Icon, 24);
        b->setToolTip(Text(Hint));
        connect(b, &QToolButton::clicked, this, [Run] { Run(); });
        mini->addWidget(b);
        return b;
    };
    miniButton("btnShowCatalog", QStyle::SP_ArrowRight, "Hint_ShowCatalog", [this] { actShowCatalogExecute(); });
    QToolButton* menuButton = miniButton("btnShowCatalogMenu", QStyle::SP_ArrowDown, "Hint_CatalogMenu", [] {});
    connect(menuButton, &QToolButton::clicked, this,
            [this, menuButton] { pmCatalogList->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
    const int miniPages[5] = {cpPlayCenter, cpWebBrowser, cpSearchCenter, cpDownloadCenter, cpSyncCenter};
    const QStyle::StandardPixmap miniIcons[5] = {QStyle::SP_MediaPlay, QStyle::SP_DirHomeIcon,
                                                 QStyle::SP_FileDialogContentsView, QStyle::SP_ArrowDown,
                                                 QStyle::SP_DriveHDIcon};
    for (int i = 0; i < 5; ++i) {
        const int page = miniPages[i];
        miniButton(kPageObjectNames[page], miniIcons[i], kPageTitleKeys[page], [this, page] { SwitchToPage(page); });
    }
    mini->addStretch(1);
    connect(btnSwitchToSynchronize, &QToolButton::clicked, this, [this] { SwitchToPage(cpSyncCenter); });
    connect(btnPlayingFunc, &QToolButton::clicked, this,
            [this] { pmPlayPanel->popup(btnPlayingFunc->mapToGlobal(QPoint(0, btnPlayingFunc->height()))); });
    connect(btnSetPlayNowSongRating, &QToolButton::clicked, this, [this] { OpenRatingMenu(); });
    WireSongPanel();
    RetranslateStaticTexts();
}

void TfmZynPlayer::RetranslateStaticTexts() {
    btnShowMainMenu->setText(Text("Btn_MainMenu"));
    btnShowMainMenu->setToolTip(Text("Hint_MainMenu"));
    btnSearch->setText(Text("Btn_Search"));
    btnSearch->setToolTip(Text("Hint_Search"));
    rbTypeAll->setText(Text("Type_All"));
    rbTypeMP3->setText(Text("Type_MP3"));
    rbTypeWMA->setText(Text("Type_WMA"));
    btnPlay->setToolTip(Text("Hint_Play"));
    btnPause->setToolTip(Text("Hint_Pause"));
    btnPrev->setToolTip(Text("Hint_Prev"));
    btnNext->setToolTip(Text("Hint_Next"));
    tbVolume->setToolTip(Text("Hint_Volume"));
    tbSongPos->setToolTip(Text("Hint_SongPos"));
    btnPlayingFunc->setToolTip(Text("Hint_PlayingFunc"));
    btnRePlay->setToolTip(Text("Hint_RePlay"));
    btnPlayLyric->setToolTip(Text("Hint_PlayLyric"));
    btnPlayRing->setToolTip(Text("Hint_PlayRing"));
    btnPlayingNextLinkItem->setToolTip(Text("Hint_PlayingNextLink"));
    if (auto* l = findChild<QLabel*>(QStringLiteral("lbCatalogTitle"))) l->setText(Text("Title_Catalog"));
    if (auto* b = findChild<QToolButton*>(QStringLiteral("btnHideCatalog"))) b->setToolTip(Text("Hint_HideCatalog"));
    lbMySongs->setText(Text("Label_MySongs"));
    btnSwitchToSynchronize->setText(Text("Title_Synchronize"));
    const char* const panelItems[5][2] = {{"miSearchPlayNowLyric", "Act_SearchLyric"},
                                          {"miPlayNowRing", "Act_SearchRing"},
                                          {"actRePlayNow", "Act_RePlayNow"},
                                          {"actSetPlayNowSongRating", "Act_SetPlayNowSongRating"},
                                          {"miDeletePlayNowSong", "Act_DeletePlayNowSong"}};
    pmPlayPanel->clear();
    for (int i = 0; i < 5; ++i) {
        if (i == 4) pmPlayPanel->addSeparator();
        QAction* a = pmPlayPanel->addAction(Text(panelItems[i][1]));
        a->setObjectName(QLatin1String(panelItems[i][0]));
    }
    WirePlayPanelMenu();
    UpdateSongPanel();
    setWindowTitle(Text("TfmZynPlayer"));
}

void TfmZynPlayer::OpenWebPage(const QString& Key) {
    QString address = fmGlobalResource ? fmGlobalResource->slMain.GetText(Key) : QString();
    if (address.isEmpty())
        address = Key == QLatin1String("ProductHomePage") ? DefaultProductHomePage : DefaultSupportAddress;
    if (!address.isEmpty()) ShellExecuteFile(address);
}

bool TfmZynPlayer::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Expose && Watched == windowHandle() && windowHandle()->isExposed()) QueueHiddenPages();
    if (Event->type() == QEvent::Resize && fpModule && Watched == centralWidget()) {
        // The panels' places follow the window (the module panel's left edge
        // is set by the catalog layout).
        const QSize client = centralWidget()->size();
        if (auto* top = centralWidget()->findChild<QWidget*>(QStringLiteral("pnlTop")))
            top->setGeometry(0, 0, client.width(), kModuleTop - 4);
        fpModule->setGeometry(fpModule->x(), kModuleTop, std::max(0, client.width() - fpModule->x() - 8),
                              std::max(0, client.height() - kModuleTop - kBottomLine));
        pnlCatalogCenter->resize(pnlCatalogCenter->width(),
                                 std::max(0, client.height() - pnlCatalogCenter->y() - kBottomLine));
        const int lineTop = client.height() - kBottomLine + 4;
        lbMySongs->setGeometry(8, lineTop, 90, 20);
        lbMySongs->adjustSize();
        lbMediaSongCount->setGeometry(lbMySongs->geometry().right() + 6, lineTop, 160, 20);
        lbMediaSongsSpace->setGeometry(lbMediaSongCount->geometry().right() + 6, lineTop, 160, 20);
        btnSwitchToSynchronize->adjustSize();
        btnSwitchToSynchronize->move(client.width() - btnSwitchToSynchronize->width() - 8,
                                     client.height() - kBottomLine + 1);
    }
    if (Event->type() == QEvent::KeyPress && cbSearchSong &&
        (Watched == cbSearchSong || Watched == cbSearchSong->lineEdit())) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) actSearchLyricExecute();
            else if (key->modifiers() & Qt::ControlModifier) actSearchTrulyExecute();
            else actSearchSongExecute();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfmZynPlayer::LayoutCatalog() {
    const bool shown = !fmGlobalResource || !fmGlobalResource->PlayerSettings ||
                       fmGlobalResource->PlayerSettings->General->CatalogShowed;
    pnlMiniCatalogList->setVisible(!shown);
    pnlCatalogHeader->setVisible(shown);
    pnlCatalog->setVisible(shown);
    actHideCatalog->setVisible(shown);
    actShowCatalog->setVisible(!shown);
    fpModule->move(shown ? 168 : 42, kModuleTop);
    pnlCatalogCenter->resize(shown ? 160 : 25, pnlCatalogCenter->height());
    if (centralWidget()) {
        QResizeEvent again(centralWidget()->size(), centralWidget()->size());
        eventFilter(centralWidget(), &again);
    }
}

void TfmZynPlayer::actShowCatalogExecute() {
    if (fmGlobalResource && fmGlobalResource->PlayerSettings) {
        fmGlobalResource->PlayerSettings->General->CatalogShowed = true;
        fmGlobalResource->PlayerSettings->SaveSettings();
    }
    LayoutCatalog();
}

void TfmZynPlayer::actHideCatalogExecute() {
    if (fmGlobalResource && fmGlobalResource->PlayerSettings) {
        fmGlobalResource->PlayerSettings->General->CatalogShowed = false;
        fmGlobalResource->PlayerSettings->SaveSettings();
    }
    LayoutCatalog();
}

QWidget* TfmZynPlayer::PageWidget(int Page) const {
    if (Page < 0 || Page >= CenterPageCount) return nullptr;
    return FPages[size_t(Page)];
}

QWidget* TfmZynPlayer::EnsurePage(int Page) {
    if (Page < 0 || Page >= CenterPageCount || Page == cpLocalManPlaylists) return nullptr;
    if (FPages[size_t(Page)]) return FPages[size_t(Page)];
    // Not there yet: the call that began it finishes and wires it.
    if (FBuildingPages[size_t(Page)]) return nullptr;
    FBuildingPages[size_t(Page)] = true;
    QWidget* page = nullptr;
    {
        const auto built = qScopeGuard([this, Page] { FBuildingPages[size_t(Page)] = false; });
        page = BuildContractPage(Page);
    }
    if (!page) return nullptr;
    page->setObjectName(QLatin1String(kPageObjectNames[Page]));
    FPages[size_t(Page)] = page;
    fpModule->addWidget(page);
    if (Page == cpSearchCenter || Page == cpDownloadCenter) WireDownloadingPane();
    if (Page == cpLocalMan) {
        WireLibraryPage();
        // The catalog's playlists and the library line come from the library,
        // which has just opened.
        PlaylistsChanged();
        UpdateLibraryLabels();
    }
    return page;
}

void TfmZynPlayer::EnsureSearchCenter() {
    if (FPages[cpSearchCenter]) return;
    EnsurePage(cpSearchCenter);
    EnsurePlayCenter();
}

void TfmZynPlayer::EnsurePlayCenter() {
    if (FPages[cpPlayCenter] || FEnsuringPlayCenter) return;
    FEnsuringPlayCenter = true;
    EnsurePage(cpPlayCenter);
    EnsureLibrary();
    EnsureSearchCenter();
    EnsureDownloadCenter();
    FEnsuringPlayCenter = false;
    if (FPlayPage) {
        // A new page shows nothing playing; the saved list (with its last
        // current entry) comes in once the list has its settings. A list the
        // core read already (another part handed it songs) keeps its entry.
        if (!FCore.NowPlaying().IsLoaded()) FPlayPage->ClearPlayingIndex();
        FPlayPage->ApplySettings();
        FPlayPage->LoadNowPlayingList();
    }
    WireDownloadFolders();
    BindTransport();
    // The volume chosen before the play kernel existed reaches it now.
    ApplySavedVolume();
}

void TfmZynPlayer::EnsureAllCenters() {
    EnsureWebBrowser();
    EnsureSearchCenter();
    EnsurePlayCenter();
    EnsureDownloadCenter();
    EnsureSyncCenter();
    EnsureLibrary();
}

void TfmZynPlayer::BindTransport() {
    const std::pair<TUltraTransButton*, TKvoNowPlayingCommand> buttons[4] = {{btnPlay, npcPlay},
                                                                             {btnPause, npcPause},
                                                                             {btnPrev, npcPrev},
                                                                             {btnNext, npcNext}};
    for (const auto& [button, which] : buttons) {
        QAction* a = FPlayPage ? FPlayPage->Command(which) : nullptr;
        if (!a) {
            button->setEnabled(false);
            continue;
        }
        // The button keeps its own picture and hint and follows the action's
        // state, its visibility too: play and pause take turns in one place.
        // (A default action would give the button the action's text for a
        // picture, and never hide it.)
        const auto follow = [button, a] {
            button->setEnabled(a->isEnabled());
            button->setVisible(a->isVisible());
        };
        connect(a, &QAction::changed, button, follow);
        follow();
    }
}

void TfmZynPlayer::TransportClick(TKvoNowPlayingCommand Which) {
    TKvoNowPlayingPage* play = NowPlaying();
    if (QAction* a = play ? play->Command(Which) : nullptr; a && a->isEnabled()) a->trigger();
}

void TfmZynPlayer::SelectCatalogPage(int Root) {
    FCurrentRoot = Root;
    const int page = Root >= 0 && Root < CatalogRootCount ? kRootPage[Root] : cpPlayCenter;
    FCurrentPage = page;
    SwitchToPage(page);
    MarkCatalogRoot(Root);
}

void TfmZynPlayer::ShowPage(int Page) {
    for (int root = 0; root < CatalogRootCount; ++root)
        if (kRootPage[root] == Page) {
            SelectCatalogPage(root);
            return;
        }
    SwitchToPage(Page);
}

void TfmZynPlayer::MarkCatalogRoot(int Root) {
    if (Root < 0 || Root >= CatalogRootCount) return;
    // A page chosen elsewhere (a search started in the search box, a lyric
    // shown in the browser) is the one the catalog marks; a node of the
    // same root that the user clicked stays marked.
    const QModelIndex current = treeCatalog->currentIndex();
    if (current.isValid()) {
        const int root = current.data(TKvoCatalogModel::RootIndexRole).toInt();
        if ((root < 0 ? current.row() : root) == Root) return;
    }
    treeCatalog->setCurrentIndex(CatalogModel->RootIndex(Root));
}

void TfmZynPlayer::SwitchToPage(int Page) {
    if (Page == cpLocalManPlaylists) {
        SwitchToPage(cpLocalMan);
        if (FLibraryPage) FLibraryPage->ShowLibraryView(4);
        return;
    }
    if (Page < 0 || Page >= CenterPageCount) return;
    if (Page == cpPlayCenter) EnsurePlayCenter();
    else if (Page == cpSearchCenter) EnsureSearchCenter();
    QWidget* page = EnsurePage(Page);
    if (miSwitchTo[size_t(Page)]) miSwitchTo[size_t(Page)]->setChecked(true);
    if (miQuickSwitchTo[size_t(Page)]) miQuickSwitchTo[size_t(Page)]->setChecked(true);
    if (page && fpModule->currentWidget() != page) fpModule->setCurrentWidget(page);
    MarkCatalogPage(Page);
}

void TfmZynPlayer::MarkCatalogPage(int Page) {
    // The menus, the mini bar and the commands that open a page leave the
    // current root as it is, but the catalog never marks a page other than
    // the one shown: a node that shows this page stays marked, else its
    // root is, and a page without a root (device sync) leaves none marked.
    const auto pageOf = [](int Root) {
        const int page = Root >= 0 && Root < CatalogRootCount ? kRootPage[Root] : -1;
        return page == cpLocalManPlaylists ? cpLocalMan : page;
    };
    if (!treeCatalog || !CatalogModel || !treeCatalog->selectionModel()) return;
    const QModelIndex current = treeCatalog->currentIndex();
    if (current.isValid()) {
        const int root = current.data(TKvoCatalogModel::RootIndexRole).toInt();
        if (pageOf(root < 0 ? current.row() : root) == Page) return;
    }
    for (int root = 0; root < CatalogRootCount; ++root)
        if (kRootPage[root] == Page) {
            treeCatalog->setCurrentIndex(CatalogModel->RootIndex(root));
            return;
        }
    treeCatalog->selectionModel()->clear();
}

void TfmZynPlayer::CatalogNodeClicked(const QModelIndex& Index) {
    if (!Index.isValid()) return;
    const int root = Index.data(TKvoCatalogModel::RootIndexRole).toInt();
    const int row = Index.row();
    if (root < 0) {
        SelectCatalogPage(row);
        return;
    }
    if (root == crLocalMan) {
        SelectCatalogPage(crLocalMan);
        SwitchToPage(cpLocalMan);
        if (FLibraryPage) FLibraryPage->ShowLibraryView(row);
        return;
    }
    if (root == crMyPlaylist) {
        if (row == 0) {
            SelectCatalogPage(crMyPlaylist);
            StartNewPlaylistEditing();
            return;
        }
        SelectCatalogPage(crMyPlaylist);
        SwitchToPage(cpLocalMan);
        const QStringList titles = FLibraryPage ? FLibraryPage->PlaylistTitles() : QStringList();
        if (row - 1 < titles.size() && FLibraryPage) {
            FLibraryPage->ShowLibraryView(4);
            FLibraryPage->LocatePlaylist(row - 1);
        }
    }
}

void TfmZynPlayer::StartNewPlaylistEditing() {
    treeCatalog->expand(CatalogModel->RootIndex(crMyPlaylist));
    const QModelIndex entry = CatalogModel->NewPlaylistIndex();
    treeCatalog->setCurrentIndex(entry);
    treeCatalog->edit(entry);
}

void TfmZynPlayer::NewPlaylistTitleEntered(const QString& Title) {
    if (!Title.isEmpty() && FLibraryPage) {
        const int playlist = FLibraryPage->CreatePlaylist(Title);
        if (playlist >= 0 && !FDraggedSongs.isEmpty()) {
            FLibraryPage->AddSongsToPlaylist(playlist, FDraggedSongs);
            Notify(Text("TfmZynPlayer"), Text("Prompt_AddSongItemsToPlaylist").arg(Title));
        }
    }
    FDraggedSongs.clear();
    PlaylistsChanged();
    Notify(Text("TfmZynPlayer"), Text("Prompt_DragSongItemsToPlaylist"));
    ShowBalloonAt(treeCatalog, Text("Prompt_DragSongItemsToPlaylist"), bpRightUp);
}

void TfmZynPlayer::DropSongsOnPlaylist(QObject* Source, int Root, int Child) {
    if (Root == crLocalMan && Child >= 0) return;  // library views take no drop
    const int index = Root == crMyPlaylist ? Child : -1;
    // The songs are kept as ids: a library change before the title is typed
    // can never leave the list pointing at a freed song.
    if (!fmGlobalResource || !fmGlobalResource->IsSongDragSource(Source)) return;
    FDraggedSongs.clear();
    // Each list answers for its own rows: the library page's song list,
    // the now-playing list, the finished downloads.
    if (FLibraryPage) FDraggedSongs = FLibraryPage->DraggedSongIds(Source);
    if (FDraggedSongs.isEmpty() && FPlayPage) FDraggedSongs = FPlayPage->DraggedSongIds(Source);
    if (FDraggedSongs.isEmpty() && FDownloadPage) FDraggedSongs = FDownloadPage->DraggedSongIds(Source);
    if (FDraggedSongs.isEmpty()) return;
    if (index > 0) {
        const QStringList titles = FLibraryPage ? FLibraryPage->PlaylistTitles() : QStringList();
        if (index - 1 < titles.size() && FLibraryPage) {
            FLibraryPage->AddSongsToPlaylist(index - 1, FDraggedSongs);
            Notify(Text("TfmZynPlayer"), Text("Prompt_AddSongItemsToPlaylist").arg(titles[index - 1]));
        }
        FDraggedSongs.clear();
        return;
    }
    StartNewPlaylistEditing();
    Notify(Text("TfmZynPlayer"), Text("Prompt_EditNewPlaylist"));
}

void TfmZynPlayer::PlaylistsChanged() {
    CatalogModel->ReloadPlaylists();
    // Only playlists use the "Execute" column: every other title takes the
    // whole row.
    for (int r = 0; r < CatalogRootCount; ++r) treeCatalog->setFirstColumnSpanned(r, QModelIndex(), true);
    for (int v = 0; v < LibraryViewCount; ++v)
        treeCatalog->setFirstColumnSpanned(v, CatalogModel->RootIndex(crLocalMan), true);
    treeCatalog->setFirstColumnSpanned(0, CatalogModel->RootIndex(crMyPlaylist), true);
}

bool TfmZynPlayer::PrepareCatalogMenu() {
    UpdateCatalogActions();
    miCatalogFuncTitle->setText(QString());
    for (QAction* a : {actPlayPlaylistSongs, actDeleteMyPlaylist, actAddSongsToMyPlaylist}) a->setVisible(false);
    const QModelIndex at = treeCatalog->currentIndex();
    if (at.isValid() && at.data(TKvoCatalogModel::RootIndexRole).toInt() == crMyPlaylist && at.row() >= 1) {
        const QStringList titles = FLibraryPage ? FLibraryPage->PlaylistTitles() : QStringList();
        if (at.row() - 1 < titles.size()) {
            for (QAction* a : {actPlayPlaylistSongs, actDeleteMyPlaylist, actAddSongsToMyPlaylist}) a->setVisible(true);
            miCatalogFuncTitle->setText(Text("CatalogFuncTitle_MyPlaylist").arg(titles[at.row() - 1]));
        }
    }
    return true;
}

void TfmZynPlayer::actPlayPlaylistSongsExecute() {
    const QModelIndex at = treeCatalog->currentIndex();
    if (!at.isValid() || at.data(TKvoCatalogModel::RootIndexRole).toInt() != crMyPlaylist || at.row() < 1) return;
    const QStringList titles = FLibraryPage ? FLibraryPage->PlaylistTitles() : QStringList();
    if (at.row() - 1 < titles.size() && FLibraryPage) FLibraryPage->PlayPlaylist(at.row() - 1);
}

TKvoSongInfo TfmZynPlayer::AddFileToLibrary(const QString& FileName, bool Prompt) {
    // The library is there once its page opened it; the core tells of a
    // song added (its Notice).
    if (!FLibraryPage) return {};
    return LibrarySongInfo(FCore.Library().AddFileToLibrary(FileName, Prompt));
}

void TfmZynPlayer::PostMusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists) {
    // The lists are copied now: the browser may change its own at once.
    QMetaObject::invokeMethod(
        this, [this, Titles, Artists] { PlayMusicCenterPlaylist(Titles, Artists); }, Qt::QueuedConnection);
}

void TfmZynPlayer::PostStartingGetPlaylist() {
    QMetaObject::invokeMethod(
        this, [this] { StartingGetPlaylist(); }, Qt::QueuedConnection);
}

void TfmZynPlayer::StartingGetPlaylist() {
    if (!FPrompt) FPrompt = new TfmPromptMusicCenterGetting(this);
    FPrompt->ShowPrompt(Text("TfmZynPlayer"), Text("Prompt_StartingGetPlaylistFromMusicCenter"));
}

void TfmZynPlayer::SyncCacheModeMenu(int Mode) {
    for (int i = 0; i < int(miCacheMode.size()); ++i) {
        if (!miCacheMode[size_t(i)]) continue;
        miCacheMode[size_t(i)]->setEnabled(true);
        miCacheMode[size_t(i)]->setChecked(i == Mode);
    }
}

void TfmZynPlayer::PlayMusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists) {
    if (FPrompt) FPrompt->close();
    // Paired up to the shorter list: a title without its artist is left out.
    const int count = int(std::min(Titles.size(), Artists.size()));
    if (count <= 0) return;
    // The songs go to the now-playing list, which may not be built yet.
    EnsurePlayCenter();
    int first = -1;
    QString listed;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (int i = count - 1; i >= 0; --i) {
        const QString key = Titles[i] + QLatin1Char(' ') + Artists[i];
        int index = -1;
        TKvoExistSongs data;
        const bool check = !fmGlobalResource || !fmGlobalResource->PlayerSettings ||
                           fmGlobalResource->PlayerSettings->Search->ExistSongsChecked;
        if (check && CheckExistSongs(key, data) && (data.InPlaylist || data.Downloaded)) {
            if (data.InPlaylist) index = data.PlaylistIndex;
            else if (FPlayPage) index = FPlayPage->AddFinishedDownloadEntry(data.DownloadedIndex);
        } else if (FPlayPage) {
            index = FPlayPage->AddKeyword(key, false, true);
        }
        if (first < 0 && index >= 0) first = index;
    }
    QApplication::restoreOverrideCursor();
    if (FPlayPage) FPlayPage->SaveNowPlayingList();
    for (int i = 0; i < count; ++i) listed += Text("Prompt_PlayMusicCenterPlaylistItem").arg(Titles[i], Artists[i]);
    Notify(Text("TfmZynPlayer"), Text("Prompt_PlayMusicCenterPlaylist").arg(listed));
    if (first >= 0 && FPlayPage) FPlayPage->PlayIndex(first);
}

void TfmZynPlayer::BuildSkinsMenu() {
    miSkins->clear();
    if (!fmGlobalResource || !fmGlobalResource->MainSkins) return;
    auto* group = new QActionGroup(miSkins);
    group->setObjectName(QStringLiteral("RadioGroup13"));
    QString current =
        fmGlobalResource->PlayerSettings ? fmGlobalResource->PlayerSettings->General->MainSkinName : QString();
    if (current.isEmpty()) current = QStringLiteral("Default");
    TKvoMainSkinItem* skins = fmGlobalResource->MainSkins.get();
    for (int i = 0; i < skins->GetCount(); ++i) {
        TKvoMainSkinItem* skin = skins->GetSkin(i);
        if (!skin) continue;
        QAction* a = miSkins->addAction(skin->SkinTitle);
        a->setCheckable(true);
        a->setData(i);
        a->setChecked(skin->SkinName.compare(current, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { SkinMenuItemClick(a); });
    }
}

void TfmZynPlayer::SkinMenuItemClick(QAction* Item) {
    if (!fmGlobalResource || !fmGlobalResource->MainSkins || !fmGlobalResource->PlayerSettings) return;
    Item->setChecked(true);
    TKvoMainSkinItem* skin = fmGlobalResource->MainSkins->GetSkin(Item->data().toInt());
    if (!skin) return;
    if (skin->SkinName.compare(fmGlobalResource->PlayerSettings->General->MainSkinName, Qt::CaseInsensitive) == 0)
        return;
    fmGlobalResource->PlayerSettings->General->MainSkinName = skin->SkinName;
    fmGlobalResource->PlayerSettings->SaveSettings();
    fmGlobalResource->ApplySkin();
}
