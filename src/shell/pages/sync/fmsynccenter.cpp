/*
 * Builds the synchronize page, which copies checked songs from a source list into a target folder.
 * A source, either now playing or the finished downloads, is read by LoadSource and LoadTurn in
 * short turns into the engine's item list, which the tree's model shows. Start hands that list and
 * the target folder to the engine, whose events, bound in BindEngine, drive the prompt, the counts
 * and the buttons until the run ends. The target folder lives in the file model's root path, and a
 * polling timer keeps the menu of removable drives current. The list must stay as it is while a
 * run copies it, so loading and copying exclude each other.
 */
#include "shell/pages/sync/fmsynccenter.h"
#include "widgets/ultrapanels.h"

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultratext.h"
#include "library/kvosynchronizecenter.h"
#include "platform/desktopshell.h"
#include "platform/drivetable.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/sync/syncitemmodel.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraballoonhint.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Text keys in the model's column order; ApplyColumnTitles walks them from first to last. A new
// model column needs an entry here and in kColumnWidths, or its key would be left null.
const char* const kColumnKeys[TKvoSyncItemModel::ColumnCount] = {"SyncColumn_Title",  "SyncColumn_Length",
                                                                 "SyncColumn_Play",   "SyncColumn_State",
                                                                 "SyncColumn_Artist", "SyncColumn_Album",
                                                                 "SyncColumn_Size",   "SyncColumn_FileName",
                                                                 "SyncColumn_Folder"};
// First widths in pixels, in the same column order as kColumnKeys.
const int kColumnWidths[TKvoSyncItemModel::ColumnCount] = {160, 60, 40, 120, 100, 100, 80, 200, 500};

// The target folder's files, with column titles from the page's table (the
// type column, whose texts come from the system, is hidden).
class TKvoDeviceFilesModel : public QFileSystemModel {
public:
    // Only the pointer to the language table is kept, so a title asked for after a language change
    // comes out in the new language.
    TKvoDeviceFilesModel(const TUltraLangTable* Lang, QObject* Parent) : QFileSystemModel(Parent), FLang(Lang) {}
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        static const char* const keys[4] = {"DeviceColumn_Name", "DeviceColumn_Size", "DeviceColumn_Type",
                                            "DeviceColumn_Date"};
        // Other roles, the vertical header and sections past 3 go to the base class, so alignment
        // and the like stay as Qt gives them.
        if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 4)
            return FLang->GetText(QLatin1String(keys[Section]));
        return QFileSystemModel::headerData(Section, Orientation, Role);
    }

private:
    const TUltraLangTable* FLang;
};

}  // namespace

// The order of the steps matters. The engine and the format images come first because the list
// model takes pointers to them; the actions come before the controls because buttons and menus are
// built from them; LoadImages needs the model that CreateControls makes.
TfmSyncCenter::TfmSyncCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent)
    : QWidget(Parent), FCore(Core), FServices(Services) {
    setObjectName(QStringLiteral("fmSyncCenter"));
    SyncCenter = std::make_unique<TKvoSynchronizeCenter>();
    FImages = std::make_unique<TImageList>(16, 16);
    FFormatImages = std::make_unique<TKvoMediaFormatImages>();
    FFormatImages->ImageList = FImages.get();
    CreateActions();
    CreateControls();
    BindEngine();
    LoadImages();
    // SourceKind uses the combo box's indexes: 0 is no source, 1 now playing, 2 the finished
    // downloads.
    SourceKind = 0;
    cbLocalSongCatalog->setCurrentIndex(0);
    lbPrompt->clear();
    lbSyncCountDown->clear();
    UpdateCountLabel();
    ApplyColumnTitles();
    SetControlsIdle(true);
    lbSyncTargetFolder->setText(Text("Prompt_SelectTargetFolder"));
    // Devices is still empty here, so the menu caption shows 0 and its button is disabled.
    // ScanDrives fills the list when tmInitFirst fires.
    FillDevicesMenu();
    // Drive notification: the drive table is polled for removable drives.
    for (const DriveTable::Drive& d : DriveTable::Read().Drives)
        if (d.Type == DriveTable::dtRemovable) FDeviceRoots << d.Root;
    // The roots just recorded are the baseline for CheckDevices: while the drive table still
    // matches them it returns early, so a drive already plugged in is not announced as new.
    tmDevicePoll->start(DevicePollInterval);
}

// Timers stop first, so that no poll or load turn can start during the teardown.
TfmSyncCenter::~TfmSyncCenter() {
    tmDevicePoll->stop();
    tmInitFirst->stop();
    tmLoadTurn->stop();
    // The engine's events reach into the page: they go before the engine stops.
    SyncCenter->OnSyncStart = nullptr;
    SyncCenter->OnSyncDone = nullptr;
    SyncCenter->OnItemStart = nullptr;
    SyncCenter->OnItemProgress = nullptr;
    SyncCenter->OnItemDone = nullptr;
    SyncCenter->OnItemError = nullptr;
    SyncCenter->StopSync();
    // The list model is a child of the tree and holds a pointer to the engine. Deleting the tree
    // here removes both while SyncCenter still exists; left to the QWidget destructor, they would
    // go after it. The pointer is cleared because eventFilter tests it.
    delete treeUsedSongs;
    treeUsedSongs = nullptr;
}

// Borrowed from the program core, which keeps ownership. Callers on this page check the result for
// null.
TKvoSimplePlaylistManager* TfmSyncCenter::NowPlayings() const { return FCore.NowPlaying().NowPlayingList.get(); }

TKvoLocalDownloadManager* TfmSyncCenter::DownloadCatalog() const { return FCore.Downloads().CatalogMan.get(); }

// ---- creation

void TfmSyncCenter::CreateActions() {
    // The name serves as text key and as object name. changeEvent finds the actions by their "act"
    // prefix and looks their text up again by object name, so the two must stay equal.
    auto make = [this](const char* name, auto slot) {
        auto* a = new QAction(Text(name), this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actStartSynchronize = make("actStartSynchronize", [this] { actStartSynchronizeExecute(); });
    actPauseSynchronize = make("actPauseSynchronize", [this] { actPauseSynchronizeExecute(); });
    // Being checkable, the action flips its own check before its handler runs;
    // actPauseSynchronizeExecute then sets the check from the engine's real state.
    actPauseSynchronize->setCheckable(true);
    actStopSynchronize = make("actStopSynchronize", [this] { actStopSynchronizeExecute(); });
    actPlaySyncItem = make("actPlaySyncItem", [this] { actPlaySyncItemExecute(); });
    actOpenTargetFolder = make("actOpenTargetFolder", [this] { actOpenTargetFolderExecute(); });
    actDeviceListGoUp = make("actDeviceListGoUp", [this] { actDeviceListGoUpExecute(); });
    // The button does not exist until CreateControls has run, hence the null check.
    actShowDevicesMenu = make("actShowDevicesMenu", [this] {
        if (btnShowDevicesMenu) btnShowDevicesMenu->showMenu();
    });
    // The three selection commands share SetAllChecks and differ only in the mode number they
    // pass.
    actSelectAllUsedSongs = make("actSelectAllUsedSongs", [this] { Model->SetAllChecks(1); });
    actSelectNoneUsedSongs = make("actSelectNoneUsedSongs", [this] { Model->SetAllChecks(0); });
    actSelectInvertUsedSongs = make("actSelectInvertUsedSongs", [this] { Model->SetAllChecks(2); });
}

// Builds both halves, the status line and the three timers. It starts none of the timers: the
// constructor, ShowReady and LoadSource do that.
void TfmSyncCenter::CreateControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 0);
    outer->setSpacing(4);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splSync"));
    outer->addWidget(splitter, 1);

    // A button with a default action follows that action's text, enabled state and check.
    // SetControlsIdle and changeEvent therefore work on the actions and leave these buttons alone.
    auto tool = [](QWidget* parent, QAction* action, const char* name) {
        auto* b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };

    // Source half.
    auto* left = new UltraPanels::TUltraPanel(splitter);
    left->setObjectName(QStringLiteral("pnlSyncSource"));
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    // Each half puts its box on a line of its own above its buttons: the box
    // keeps its longest text whole and the buttons their captions, in every
    // language, at the window's first size.
    cbLocalSongCatalog = new QComboBox(left);
    cbLocalSongCatalog->setObjectName(QStringLiteral("cbLocalSongCatalog"));
    cbLocalSongCatalog->addItems(
        {Text("LocalSongCatalog_None"), Text("LocalSongCatalog_NowPlayings"), Text("LocalSongCatalog_Downloaded")});
    cbLocalSongCatalog->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so code can
    // move the box without starting a load.
    connect(cbLocalSongCatalog, &QComboBox::activated, this, [this] { cbLocalSongCatalogChange(); });
    lv->addWidget(cbLocalSongCatalog);
    auto* sourceBar = new QHBoxLayout;
    btnStart = tool(left, actStartSynchronize, "btnStart");
    btnPauseSynchronize = tool(left, actPauseSynchronize, "btnPauseSynchronize");
    btnStopSynchronize = tool(left, actStopSynchronize, "btnStopSynchronize");
    sourceBar->addWidget(btnStart);
    sourceBar->addWidget(btnPauseSynchronize);
    sourceBar->addWidget(btnStopSynchronize);
    sourceBar->addStretch(1);
    lv->addLayout(sourceBar);

    treeUsedSongs = new QTreeView(left);
    treeUsedSongs->setObjectName(QStringLiteral("treeUsedSongs"));
    // The tree is the model's parent, which the destructor relies on to remove the model before
    // the engine.
    Model = new TKvoSyncItemModel(SyncCenter.get(), &Lang, treeUsedSongs);
    Model->FormatImages = FFormatImages.get();
    Model->OnChecksChanged = [this] { UpdateCountLabel(); };
    treeUsedSongs->setModel(Model);
    treeUsedSongs->setRootIsDecorated(false);
    // The view can take one row's height for all rows, which keeps long lists quick to lay out.
    treeUsedSongs->setUniformRowHeights(true);
    treeUsedSongs->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeUsedSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeUsedSongs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks sort through the shared adapter: the engine's list takes
    // the shown order. Lengths and sizes compare as the numbers they are.
    if (fmGlobalResource) {
        TUltraSkinTreeAdapter* sorter =
            fmGlobalResource->AddHeaderSort(treeUsedSongs, nullptr, nullptr, nullptr, nullptr);
        // Returning false hands the column back to the adapter, and Result then carries nothing.
        // For lengths and sizes the raw numbers come from Qt::UserRole: 1000 against 900 gives 1,
        // while as text "1000" would sort before "900".
        sorter->OnCustomCompare = [](TUltraSkinTreeAdapter*, const QModelIndex& A, const QModelIndex& B, int Column,
                                     Qt::SortOrder, int& Result) {
            if (Column != TKvoSyncItemModel::colLength && Column != TKvoSyncItemModel::colSize) return false;
            const qlonglong a = A.siblingAtColumn(Column).data(Qt::UserRole).toLongLong();
            const qlonglong b = B.siblingAtColumn(Column).data(Qt::UserRole).toLongLong();
            Result = a < b ? -1 : a > b ? 1 : 0;
            return true;
        };
    }
    // The last column keeps its 500 pixels; a narrower view scrolls sideways.
    treeUsedSongs->header()->setStretchLastSection(false);
    for (int c = 0; c < TKvoSyncItemModel::ColumnCount; ++c) treeUsedSongs->setColumnWidth(c, kColumnWidths[c]);
    treeUsedSongs->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without mouse tracking the entered signal would come only while a button is held, and the
    // cursor over the play column would not change on a plain hover.
    treeUsedSongs->setMouseTracking(true);
    // Tooltip events for cells arrive at the viewport and not at the tree, so the filter has to
    // sit there.
    treeUsedSongs->viewport()->installEventFilter(this);
    // A double click toggles the row's check, except in the play column, where the clicked handler
    // already starts playback.
    connect(treeUsedSongs, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.column() != TKvoSyncItemModel::colPlay) treeUsedSongsDblClick();
    });
    connect(treeUsedSongs, &QTreeView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == TKvoSyncItemModel::colPlay) actPlaySyncItemExecute();
    });
    connect(treeUsedSongs, &QTreeView::entered, this, [this](const QModelIndex& i) {
        treeUsedSongs->viewport()->setCursor(i.column() == TKvoSyncItemModel::colPlay ? Qt::PointingHandCursor
                                                                                      : Qt::ArrowCursor);
    });
    pmUsedSongs = new QMenu(this);
    pmUsedSongs->setObjectName(QStringLiteral("pmUsedSongs"));
    pmUsedSongs->addActions({actStartSynchronize, actPauseSynchronize, actStopSynchronize});
    pmUsedSongs->addSeparator();
    pmUsedSongs->addActions({actSelectAllUsedSongs, actSelectNoneUsedSongs, actSelectInvertUsedSongs});
    // For a scroll area the requested position is in viewport coordinates, so it is the viewport
    // that maps it to the screen.
    connect(treeUsedSongs, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmUsedSongs->popup(treeUsedSongs->viewport()->mapToGlobal(p)); });
    lv->addWidget(PlaceWithSkinScrollBars(treeUsedSongs, left, "sbvbUsedSongs", "sbhbUsedSongs"), 1);

    // Target half.
    auto* right = new UltraPanels::TUltraPanel(splitter);
    right->setObjectName(QStringLiteral("pnlSyncTarget"));
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    auto* targetBar = new QHBoxLayout;
    cbDeviceFiles = new QComboBox(right);
    cbDeviceFiles->setObjectName(QStringLiteral("cbDeviceFiles"));
    cbDeviceFiles->setEditable(true);
    cbDeviceFiles->setInsertPolicy(QComboBox::NoInsert);
    // A long folder scrolls in the box; it never widens the half.
    cbDeviceFiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbDeviceFiles->setMinimumContentsLength(12);
    cbDeviceFiles->addItem(QDir::homePath());
    cbDeviceFiles->addItem(QStringLiteral("/"));
    connect(cbDeviceFiles, &QComboBox::textActivated, this, [this](const QString& t) { SetTargetFolder(t); });
    // A folder typed into the box is taken with Enter; the box adds no item
    // of its own, so Enter would otherwise leave the old folder in use.
    connect(cbDeviceFiles->lineEdit(), &QLineEdit::returnPressed, this, [this] { ApplyTypedTargetFolder(); });
    rv->addWidget(cbDeviceFiles);
    btnUp = tool(right, actDeviceListGoUp, "btnUp");
    btnOpenTargetFolder = tool(right, actOpenTargetFolder, "btnOpenTargetFolder");
    btnShowDevicesMenu = new QToolButton(right);
    btnShowDevicesMenu->setObjectName(QStringLiteral("btnShowDevicesMenu"));
    btnShowDevicesMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click opens the menu at once, without first triggering the default action.
    btnShowDevicesMenu->setPopupMode(QToolButton::InstantPopup);
    pmDetectedDevices = new QMenu(this);
    pmDetectedDevices->setObjectName(QStringLiteral("pmDetectedDevices"));
    btnShowDevicesMenu->setMenu(pmDetectedDevices);
    btnShowDevicesMenu->setDefaultAction(actShowDevicesMenu);
    targetBar->addWidget(btnUp);
    targetBar->addWidget(btnOpenTargetFolder);
    targetBar->addWidget(btnShowDevicesMenu);
    targetBar->addStretch(1);
    rv->addLayout(targetBar);

    DeviceFilesModel = new TKvoDeviceFilesModel(&Lang, this);
    DeviceFilesModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    // Name filters apply to files only, since QDir::AllDirs lists folders whatever their names.
    // Matching ignores case, so "song.mp3" passes "*.MP3".
    DeviceFilesModel->setNameFilters(
        {QStringLiteral("*.MP3"), QStringLiteral("*.WMA"), QStringLiteral("*.RM"), QStringLiteral("*.SWF")});
    // Files that do not match are hidden; by default the model would show them greyed out.
    DeviceFilesModel->setNameFilterDisables(false);
    lvDeviceFiles = new QTreeView(right);
    lvDeviceFiles->setObjectName(QStringLiteral("lvDeviceFiles"));
    lvDeviceFiles->setModel(DeviceFilesModel);
    // The list is flat: items do not expand, and a double click on a folder makes it the new
    // target and root.
    lvDeviceFiles->setRootIsDecorated(false);
    lvDeviceFiles->setItemsExpandable(false);
    lvDeviceFiles->setSortingEnabled(true);
    lvDeviceFiles->sortByColumn(0, Qt::AscendingOrder);
    lvDeviceFiles->setColumnWidth(0, 220);
    lvDeviceFiles->setColumnHidden(2, true);
    connect(lvDeviceFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        if (DeviceFilesModel->isDir(i)) SetTargetFolder(DeviceFilesModel->filePath(i));
    });
    rv->addWidget(lvDeviceFiles, 1);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // Neither half goes below what it needs to show its bars whole.
    splitter->setChildrenCollapsible(false);

    // Status line.
    auto* pnlStatus = new UltraPanels::TUltraPanel(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    // Two lines, the prompt and the target folder each with the page's
    // width beside its count: a long song title or folder wraps onto
    // another line rather than being cut, at any window size.
    auto* sv = new QGridLayout(pnlStatus);
    sv->setContentsMargins(4, 2, 4, 2);
    sv->setHorizontalSpacing(8);
    sv->setVerticalSpacing(0);
    auto label = [pnlStatus](const char* name, bool Wraps) {
        auto* l = new QLabel(pnlStatus);
        l->setObjectName(QLatin1String(name));
        // Texts such as "<Start Sync>" are words, never markup.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(Wraps);
        return l;
    };
    lbUsedSongCount = label("lbUsedSongCount", false);
    lbPrompt = label("lbPrompt", true);
    lbSyncCountDown = label("lbSyncCountDown", false);
    lbSyncTargetFolder = label("lbSyncTargetFolder", true);
    // The small minimum lets the two wrapping labels shrink with the window.
    lbPrompt->setMinimumWidth(50);
    lbSyncTargetFolder->setMinimumWidth(50);
    sv->addWidget(lbUsedSongCount, 0, 0);
    sv->addWidget(lbPrompt, 0, 1);
    sv->addWidget(lbSyncCountDown, 1, 0);
    sv->addWidget(lbSyncTargetFolder, 1, 1);
    sv->setColumnStretch(1, 1);
    outer->addWidget(pnlStatus);

    // A single shot, started by ShowReady, that puts off the first source load and drive scan for
    // two seconds after the page is ready.
    tmInitFirst = new QTimer(this);
    tmInitFirst->setSingleShot(true);
    tmInitFirst->setInterval(2000);
    connect(tmInitFirst, &QTimer::timeout, this, [this] { tmInitFirstTimer(); });
    tmDevicePoll = new QTimer(this);
    connect(tmDevicePoll, &QTimer::timeout, this, [this] { CheckDevices(); });
    tmLoadTurn = new QTimer(this);
    tmLoadTurn->setObjectName(QStringLiteral("SyncLoadTurn"));
    // With interval 0 the timer fires whenever the event loop has nothing else waiting, so
    // painting and input are handled between two turns of a long load.
    tmLoadTurn->setInterval(0);
    connect(tmLoadTurn, &QTimer::timeout, this, [this] { LoadTurn(); });
}

// The position in names decides what an image is for: 0 to 4 are the format icons, 7 is the play
// icon, and 5 and 6 only go into the shared image list.
void TfmSyncCenter::LoadImages() {
    const char* names[8] = {"FormatIcons/fmt16_mp3.bmp",
                            "FormatIcons/fmt16_wma.bmp",
                            "FormatIcons/fmt16_rm.bmp",
                            "FormatIcons/fmt16_ogg.bmp",
                            "FormatIcons/fmt16_swf.bmp",
                            "SearchLyric.bmp",
                            "SongRing.bmp",
                            "SearchResult_TryPlayButton.bmp"};
    for (int i = 0; i < 8; ++i) {
        const int at = TUltraGraphicUtils::AddImageFileToImageList(*FImages, AppImagesPath() + QLatin1String(names[i]));
        // An image that cannot be added is skipped and its icon stays unset. Later images then get
        // lower list indexes, which is why the role is taken from i and not from at.
        if (at < 0) continue;
        const QIcon icon(QPixmap::fromImage(FImages->Image(at)));
        if (i < 5) Model->FormatIcons[size_t(i)] = icon;
        else if (i == 7) Model->PlayIcon = icon;
    }
}

// The handlers set widgets and model rows, so they must run in the page's thread. They hold a bare
// pointer to the page, which is why the destructor clears them before it stops the engine.
void TfmSyncCenter::BindEngine() {
    TKvoSynchronizeCenter* e = SyncCenter.get();
    e->OnSyncStart = [this](TKvoSynchronizeCenter*) {
        lbPrompt->setText(Text("Prompt_SyncStart").arg(Model->CheckedCount()));
    };
    e->OnItemStart = [this](TKvoSynchronizeCenter*, TKvoSyncItem* Item) {
        Model->RepaintItem(Item);
        lbPrompt->setText(Text("Prompt_SyncItemStart").arg(Item->SongTitle));
        // CurrentIndex() starts at 0, so the first song is shown as number 1.
        lbSyncCountDown->setText(
            Text("Prompt_SyncCountDown")
                .arg(QString::number(SyncCenter->CurrentIndex() + 1), QString::number(Model->CheckedCount())));
    };
    e->OnItemProgress = [this](TKvoSynchronizeCenter*, TKvoSyncItem* Item) {
        Model->RepaintItem(Item);
        // A total of 0 counts as 0 percent, which avoids dividing by zero. With 512 of 2048 bytes
        // copied the prompt shows 25.00.
        const int64_t total = Item->TotalSize.load();
        const double pct = total == 0 ? 0.0 : double(Item->CopiedSize.load()) / double(total) * 100.0;
        lbPrompt->setText(Text("Prompt_SyncItemProgress").arg(QString::number(pct, 'f', 2), Item->SongTitle));
    };
    e->OnItemDone = [this](TKvoSynchronizeCenter*, TKvoSyncItem* Item) {
        Model->RepaintItem(Item);
        // A negative row means the model has no row for the item; the selection is then left
        // alone.
        const int row = Model->RowOf(Item);
        // A copied row keeps its check: the checks are fixed for the whole
        // run, and this event is the run's even when it is handled after
        // the worker finished (a long title can hold the page back), so
        // the count and the checks say what the run copied.
        if (row >= 0)
            treeUsedSongs->selectionModel()->select(Model->index(row, 0),
                                                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    };
    e->OnItemError = [this](TKvoSynchronizeCenter*, TKvoSyncItem* Item) {
        Model->RepaintItem(Item);
        lbPrompt->setText(Text("Prompt_SyncItemError").arg(Item->SongTitle));
        // The run goes on with the next song: the page stays busy until it ends.
    };
    // Ends what actStartSynchronizeExecute began: the controls go back to idle and the result goes
    // to both the status line and a notification. The summary reads the items' states, so it is
    // made while the list is still the run's.
    e->OnSyncDone = [this](TKvoSynchronizeCenter*) {
        Model->RepaintAll();
        SetControlsIdle(true);
        actPauseSynchronize->setChecked(false);
        lbSyncCountDown->clear();
        const QString summary = SyncSummary();
        lbPrompt->setText(summary);
        FServices.Notify(QString(), summary);
    };
}

// ---- start-up and sources

void TfmSyncCenter::ShowReady() {
    lbPrompt->setText(Text("Prompt_ReadyToSynchronize"));
    lbPrompt->setToolTip(lbPrompt->text());
    // Calling this again merely restarts the timer; FirstInitDone keeps the first set-up from
    // running twice.
    tmInitFirst->start();
}

// First set-up of the page. The source is picked only if the list is still empty, so a source the
// user loaded in the meantime is kept. Now playing wins when it has entries: with it empty and 12
// finished downloads, kind becomes 2; with both empty it stays 0 and nothing is loaded.
void TfmSyncCenter::tmInitFirstTimer() {
    tmInitFirst->stop();
    if (FirstInitDone) return;
    FirstInitDone = true;
    if (Model->rowCount() == 0) {
        TKvoSimplePlaylistManager* now = NowPlayings();
        TKvoLocalDownloadManager* cat = DownloadCatalog();
        int kind = 0;
        if (now && now->GetCount() > 0) kind = 1;
        else if (cat && cat->CompleteCatalog() && cat->CompleteCatalog()->GetCount() > 0) kind = 2;
        // Setting the index does not raise activated, so the load is started by hand.
        cbLocalSongCatalog->setCurrentIndex(kind);
        if (kind > 0) LoadSource(kind);
    }
    // With a folder already chosen, only the label is brought up to date.
    if (TargetFolder().isEmpty()) SetTargetFolder(QDir::homePath());
    else cbDeviceFilesChange();
    // The menu is built from Devices, so the scan has to come first.
    ScanDrives();
    FillDevicesMenu();
}

// Index 0 leaves the loaded list as it is. Choosing the current source again reads it afresh.
void TfmSyncCenter::cbLocalSongCatalogChange() {
    const int kind = cbLocalSongCatalog->currentIndex();
    if (kind == 1 || kind == 2) LoadSource(kind);
}

// Drops a load in progress, empties the list and begins a new load at the first entry. The
// engine's items are destroyed here, so it must not run while they are being copied: the box is
// disabled during a run, and Start refuses while a load is open.
void TfmSyncCenter::LoadSource(int Kind) {
    tmLoadTurn->stop();
    FLoad.reset();
    SourceKind = uint8_t(Kind);
    // The engine's list is cleared from inside the model's reset, so that the view does not reach
    // for rows whose items are gone.
    Model->Reset([this] { SyncCenter->ClearItems(); });
    if (Kind == 1 || Kind == 2) {
        FLoad = TSourceLoad{};
        FLoad->Kind = Kind;
        if (Kind == 2) {
            TKvoLocalDownloadManager* cat = DownloadCatalog();
            const TKvoLocalDownItemObject* done = cat ? cat->CompleteCatalog() : nullptr;
            // The catalogue's serial is remembered so that later turns notice if another catalogue
            // has taken its place; 0 stands for no catalogue.
            FLoad->Catalog = done ? done->Serial() : 0;
        }
    }
    // Start also depends on IsLoading(), so it comes on with the same call at the end of LoadTurn,
    // once FLoad is reset.
    SetControlsIdle(true);
    actPauseSynchronize->setChecked(false);
    lbPrompt->clear();
    UpdateCountLabel();
    // A short source is in before this returns; a long one goes on in turns.
    LoadTurn();
    // FLoad still being set means the source was too long for one turn; the timer then carries on
    // from load.Next.
    if (FLoad) tmLoadTurn->start();
}

// Takes one slice of the source into the engine's list and resumes at load.Next on the next call.
// The source can change between turns, so each turn first checks that the entry taken last still
// sits at Next - 1. Entries added at the end are simply picked up, since the count is read again
// each turn.
void TfmSyncCenter::LoadTurn() {
    if (!FLoad) {
        tmLoadTurn->stop();
        return;
    }
    TSourceLoad& load = *FLoad;
    TKvoSyncItem* items = SyncCenter->Items();
    QElapsedTimer turn;
    turn.start();
    bool finished = true;
    bool changed = false;
    // Whichever limit is reached first ends the turn. The test comes before an entry is taken, so
    // the entry at Next waits untouched for the following turn.
    const auto turnOver = [&](int taken) { return taken >= kLoadTurnEntries || turn.elapsed() >= kLoadTurnMs; };
    if (load.Kind == 1) {
        TKvoSimplePlaylistManager* now = NowPlayings();
        const int count = now ? now->GetCount() : 0;
        if (load.Next > 0) {
            // Say Next is 200 and the last entry taken had id 57. If one earlier entry was
            // removed, position 199 now holds another id, or nothing when the list became too
            // short, and the load counts as changed.
            const TKvoSimplePlaylistItem* last = load.Next <= count ? now->GetItem(load.Next - 1) : nullptr;
            changed = !last || last->EntryId() != load.LastTaken;
        }
        for (int taken = 0; !changed && load.Next < count; ++taken) {
            if (turnOver(taken)) {
                finished = false;
                break;
            }
            const TKvoSimplePlaylistItem* e = now->GetItem(load.Next++);
            if (!e) continue;
            // Noted before online entries are skipped: the check in the next turn looks at
            // position Next - 1, whether or not that entry gave a row.
            load.LastTaken = e->EntryId();
            if (e->ItemKind != TKvoPlayItemKind::LocalFile) continue;  // online entries have no file
            TKvoSyncItem* s = items->AddItem();
            s->FileSize = e->FileSize;
            s->SetSrcFileName(e->FilePath);
            s->SongTitle = e->Title;
            s->ArtistTitle = e->Artist;
            s->AlbumTitle = e->Album;
            s->SongLength = e->Duration;
            s->SongType = e->SongType;
            // Rows start out checked, so a freshly loaded source is ready to be copied whole.
            s->SyncUsed = true;
        }
    } else if (load.Kind == 2) {
        TKvoLocalDownloadManager* cat = DownloadCatalog();
        TKvoLocalDownItemObject* done = cat ? cat->CompleteCatalog() : nullptr;
        // A different catalogue is treated as none. With Next at 200 the count becomes 0, so last
        // is null, the load counts as changed and starts over with the new serial.
        if (done && done->Serial() != load.Catalog) done = nullptr;
        const int count = done ? done->GetCount() : 0;
        if (load.Next > 0) {
            const TKvoLocalDownItemObject* last = load.Next <= count ? done->GetItem(load.Next - 1) : nullptr;
            changed = !last || last->Serial() != load.LastTaken;
        }
        for (int taken = 0; !changed && load.Next < count; ++taken) {
            if (turnOver(taken)) {
                finished = false;
                break;
            }
            TKvoLocalDownItemObject* entry = done->GetItem(load.Next++);
            if (!entry) continue;
            load.LastTaken = entry->Serial();
            TUltraMultiLinkDownloadItem* job = entry->Job();
            // The cast gives null when the job carries another kind of data, and the entry is then
            // skipped.
            auto* data = job ? dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(job)) : nullptr;
            // An entry without its song's data is left out.
            if (!data || !data->SearchResult) continue;
            const TKvoOnlineSongLinkDataItem* song = data->SearchResult.get();
            TKvoSyncItem* s = items->AddItem();
            s->FileSize = song->FileSize;
            s->SongTitle = song->Title;
            s->ArtistTitle = song->Artist;
            s->AlbumTitle = song->Album;
            s->SongType = song->FormatType;
            // The source path comes from the finished job, while the titles and size come from the
            // search result.
            s->SetSrcFileName(job->GetFinalPath());
            s->SongLength = 0;
            s->SyncUsed = true;
        }
    }
    if (changed) {
        // Entries before the next one came or went: what was taken may no
        // longer be the source's, so the load starts over.
        LoadSource(load.Kind);
        // LoadSource has replaced FLoad, so load must not be touched any more. The restart does
        // not nest further: its first turn begins with Next at 0, where the change check is
        // skipped.
        return;
    }
    // The items went straight into the engine's list, so the model has to be told of them before
    // the rows are counted and shown.
    Model->RowsAppended();
    UpdateCountLabel();
    if (finished) {
        // The reset must come before SetControlsIdle, which would otherwise find the page still
        // loading and keep Start off.
        FLoad.reset();
        tmLoadTurn->stop();
        SetControlsIdle(true);
    }
}

QString TfmSyncCenter::SyncSummary() const {
    // The checked rows were the run's (checks are fixed while it copies);
    // those it did not bring to the target say why in their State.
    int used = 0, synced = 0;
    // Only checked rows count. With 5 checked and 3 of them done, the text gets 3, 5 and 2; with 5
    // of 5 done it is the plain "done" text.
    for (int r = 0; r < Model->rowCount(); ++r) {
        const TKvoSyncItem* item = Model->Item(r);
        if (!item->SyncUsed) continue;
        ++used;
        if (item->State() == sisSyncDone) ++synced;
    }
    if (synced == used) return Text("Prompt_SyncDone");
    return Text("Prompt_SyncDonePartly")
        .arg(QString::number(synced), QString::number(used), QString::number(used - synced));
}

void TfmSyncCenter::UpdateCountLabel() {
    // Checked rows first, then all rows: 3 checked out of 10 reads "3/10".
    lbUsedSongCount->setText(QStringLiteral("%1/%2").arg(Model->CheckedCount()).arg(Model->rowCount()));
}

void TfmSyncCenter::treeUsedSongsDblClick() {
    const QModelIndex i = treeUsedSongs->currentIndex();
    TKvoSyncItem* item = Model->Item(i.row());
    if (!item) return;
    // The check goes through setData and not straight into SyncUsed, so the model handles it as it
    // does a click on the check box.
    Model->setData(Model->index(i.row(), 0), item->SyncUsed ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ---- commands

void TfmSyncCenter::actStartSynchronizeExecute() {
    const QString folder = TargetFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        FServices.NotifyAt(lvDeviceFiles, Text("Hint_SelectTargetFolder"), bpLeftUp);
        return;
    }
    // The whole list first: a run copies the list as it stands.
    if (IsLoading() || Model->CheckedCount() == 0) return;
    // The page turns busy before the engine starts. Done afterwards, it could overwrite the idle
    // state set by an OnSyncDone that had already arrived.
    SetControlsIdle(false);
    SyncCenter->TargetFolder = folder;
    actPauseSynchronize->setChecked(false);
    SyncCenter->StartSync();
}

void TfmSyncCenter::actPauseSynchronizeExecute() {
    // Without a run there is nothing to pause, so the check the click has just set is taken back.
    if (!SyncCenter->IsSyncing()) {
        actPauseSynchronize->setChecked(false);
        return;
    }
    SyncCenter->PauseResume();
    actPauseSynchronize->setChecked(SyncCenter->IsPaused());
}

void TfmSyncCenter::actStopSynchronizeExecute() {
    if (SyncCenter->IsSyncing()) SyncCenter->StopSync();
    // The buttons return to idle whether or not a run was under way.
    actPauseSynchronize->setChecked(false);
    SetControlsIdle(true);
}

// Plays the current row's file if it still exists on disk. A file already in now playing is played
// at its place there, so it is not added twice; otherwise only a list loaded from the downloads
// goes further.
void TfmSyncCenter::actPlaySyncItemExecute() {
    TKvoSyncItem* item = Model->Item(treeUsedSongs->currentIndex().row());
    if (!item || !QFileInfo(item->SrcFileName()).isFile()) return;
    if (TKvoSimplePlaylistManager* now = NowPlayings()) {
        const int index = now->IndexOfFileName(item->SrcFileName());
        if (index >= 0) {
            FCore.NowPlaying().PlayIndex(index);
            return;
        }
    }
    if (SourceKind != 2) return;
    TKvoLocalDownloadManager* cat = DownloadCatalog();
    const int entry = cat ? cat->IndexOfCompletedPath(item->SrcFileName()) : -1;
    // A found entry implies that cat is not null, because entry is -1 without a manager.
    const TKvoLocalDownItemObject* done = entry >= 0 ? cat->CompleteCatalog() : nullptr;
    const TKvoLocalDownItemObject* n = done ? done->GetItem(entry) : nullptr;
    if (!n) return;
    // The finished download joins now playing and plays.
    TKvoCoreNowPlaying& now = FCore.NowPlaying();
    const int at = now.AddFinishedDownload(n->Job());
    if (at >= 0) now.PlayIndex(at);
}

void TfmSyncCenter::actOpenTargetFolderExecute() {
    const QString folder = TargetFolder();
    if (QFileInfo(folder).isDir()) DesktopShell::OpenFolder(folder);
}

void TfmSyncCenter::actDeviceListGoUpExecute() {
    const QString folder = TargetFolder();
    if (folder.isEmpty()) return;
    QDir dir(folder);
    // At the root cdUp() fails and the target stays where it is; otherwise "/media/stick/Music"
    // becomes "/media/stick".
    if (dir.cdUp()) SetTargetFolder(dir.absolutePath());
}

// Switches the page between idle and copying. The source box and target controls are locked during
// a run, so its list and folder cannot be changed from here; Pause and Stop work only then.
void TfmSyncCenter::SetControlsIdle(bool Idle) {
    actStartSynchronize->setEnabled(Idle && !IsLoading());
    actPauseSynchronize->setEnabled(!Idle);
    actStopSynchronize->setEnabled(!Idle);
    actDeviceListGoUp->setEnabled(Idle);
    cbLocalSongCatalog->setEnabled(Idle);
    lvDeviceFiles->setEnabled(Idle);
    cbDeviceFiles->setEnabled(Idle);
    // With no drives the action is left as FillDevicesMenu set it, which is disabled.
    if (!Devices.empty()) actShowDevicesMenu->setEnabled(Idle);
}

// Lasts until the next SetControlsIdle(true), which enables both controls again.
void TfmSyncCenter::DisableDeviceBrowser() {
    lvDeviceFiles->setEnabled(false);
    cbDeviceFiles->setEnabled(false);
}

// ---- target folder

QString TfmSyncCenter::TargetFolder() const {
    // The file model's root path is the one record of the target, so half-typed text in the box
    // has no effect. A model whose root was never set reports ".", which is returned here as an
    // empty string, meaning no folder chosen.
    return DeviceFilesModel->rootPath() == QLatin1String(".") ? QString() : DeviceFilesModel->rootPath();
}

// Makes the path absolute and clean, so "/media//stick/" becomes "/media/stick". A path that is
// not a folder is ignored without a message; callers that want to tell the user check beforehand.
void TfmSyncCenter::SetTargetFolder(const QString& Folder) {
    const QString path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    if (!QFileInfo(path).isDir()) return;
    // setRootPath returns the folder's index, and the view needs it as well: the model's root
    // alone does not change what the tree shows.
    lvDeviceFiles->setRootIndex(DeviceFilesModel->setRootPath(path));
    cbDeviceFiles->setEditText(path);
    cbDeviceFilesChange();
}

void TfmSyncCenter::ApplyTypedTargetFolder() {
    const QString typed = cbDeviceFiles->currentText().trimmed();
    if (typed.isEmpty()) {
        // An empty entry is no error: the box just goes back to the folder in use.
        cbDeviceFiles->setEditText(TargetFolder());
        return;
    }
    // A relative path is resolved against the program's current directory, and the checks below
    // are made on the same cleaned form that SetTargetFolder uses.
    const QString path = QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
    const QFileInfo folder(path);
    // Copies go there: a folder that is missing or cannot be written is
    // refused, and the box shows the folder still in use.
    if (!folder.isDir() || !folder.isWritable()) {
        FServices.Notify(QString(), Text("Prompt_InvalidTargetFolder")
                                        .arg(TUltraText::ReadableCut(path, TUltraText::ReadableNoteLength)));
        cbDeviceFiles->setEditText(TargetFolder());
        return;
    }
    SetTargetFolder(path);
}

// Refreshes the status line's folder text. The folder is checked again each time, so one that has
// since vanished brings back the request to select a folder.
void TfmSyncCenter::cbDeviceFilesChange() {
    const QString folder = TargetFolder();
    const QString text = !folder.isEmpty() && QFileInfo(folder).isDir() ? Text("Prompt_SyncTargetFolder").arg(folder)
                                                                        : Text("Prompt_SelectTargetFolder");
    // A path has no spaces to wrap at: it may wrap after each "/".
    QString shown = text;
    // The character after each slash is a zero-width space, invisible but a legal place to break
    // the line. The tooltip gets the text without it.
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    lbSyncTargetFolder->setText(shown);
    lbSyncTargetFolder->setToolTip(text);
}

// ---- drives

void TfmSyncCenter::ScanDrives() {
    // Both lists are rebuilt together and in drive table order, since CheckDevices compares
    // FDeviceRoots with the table entry by entry.
    Devices.clear();
    FDeviceRoots.clear();
    for (const DriveTable::Drive& d : DriveTable::Read().Drives) {
        if (d.Type != DriveTable::dtRemovable) continue;
        QString root = d.Root;
        // Cleaning drops a trailing slash, which would make fileName() empty: "/media/STICK/"
        // gives "STICK".
        QString name = QFileInfo(QDir::cleanPath(root)).fileName();
        Devices.push_back({root, name});
        FDeviceRoots << root;
    }
}

// Each entry remembers its drive by index, so the menu must be rebuilt after every ScanDrives;
// otherwise an entry could lead to another drive.
void TfmSyncCenter::FillDevicesMenu() {
    pmDetectedDevices->clear();
    for (int i = 0; i < int(Devices.size()); ++i) {
        const TKvoSyncDeviceItem& d = Devices[size_t(i)];
        // Both values go into one arg() call, so a "%2" inside a path is not taken for a
        // placeholder.
        QAction* a = pmDetectedDevices->addAction(QStringLiteral("%1 - [ %2 ]").arg(d.Root, d.VolumeName));
        connect(a, &QAction::triggered, this, [this, i] { SelectDevice(i); });
    }
    actShowDevicesMenu->setText(Text("Caption_SyncDevices").arg(int(Devices.size())));
    // An enabled Stop action is the sign that a run is on, and the drives stay locked for that
    // time.
    actShowDevicesMenu->setEnabled(!Devices.empty() && !actStopSynchronize->isEnabled());
}

void TfmSyncCenter::SelectDevice(int Index) {
    if (Index < 0 || Index >= int(Devices.size())) return;
    PendingDevicePath = Devices[size_t(Index)].Root;
    GoToDevice();
}

void TfmSyncCenter::GoToDevice() {
    const QString path = PendingDevicePath;
    // The path is taken once and cleared, so a repeated call without a new selection does nothing.
    PendingDevicePath.clear();
    if (path.isEmpty()) return;
    if (QFileInfo(path).isDir() && QDir(path).isReadable()) SetTargetFolder(path);
    else
        FServices.Notify(QString(), Text("Prompt_InvalidTargetFolder")
                                        .arg(TUltraText::ReadableCut(path, TUltraText::ReadableNoteLength)));
}

// Compares the removable drives in the table with the last known roots and does no more when they
// are equal, which is the usual poll. Any difference, including a drive removed, rebuilds the list
// and the menu.
void TfmSyncCenter::CheckDevices() {
    if (tmDevicePoll->interval() != DevicePollInterval) tmDevicePoll->start(DevicePollInterval);
    QStringList roots;
    for (const DriveTable::Drive& d : DriveTable::Read().Drives)
        if (d.Type == DriveTable::dtRemovable) roots << d.Root;
    if (roots == FDeviceRoots) return;
    // Taken before ScanDrives replaces the list. The notice needs a higher count: going from 1
    // drive to 2 announces a device, going from 2 to 1 only updates the menu.
    const int before = int(Devices.size());
    ScanDrives();
    FillDevicesMenu();
    if (int(Devices.size()) > before) FServices.Notify(QString(), Text("Prompt_NewDeviceFound"));
}

// ---- language

void TfmSyncCenter::ApplyColumnTitles() {
    QStringList titles;
    for (const char* key : kColumnKeys) titles << Text(key);
    Model->SetColumnTitles(titles);
}

bool TfmSyncCenter::eventFilter(QObject* Watched, QEvent* Event) {
    // A cell's hint is its text, shown only when the cell cuts the text off.
    if (treeUsedSongs && Watched == treeUsedSongs->viewport() && Event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(Event);
        const QModelIndex i = treeUsedSongs->indexAt(help->pos());
        // The play column has no hint, and neither has the empty area below the rows; an empty
        // text hides any tooltip still showing.
        const QString text = i.isValid() && i.column() != TKvoSyncItemModel::colPlay ? i.data().toString() : QString();
        // An Artist column 100 pixels wide leaves 94: a text of 120 pixels gets a hint, one of 90
        // does not. The title column also gives up its icon and 24 pixels more, so at 160 wide
        // with a 16-pixel icon it leaves 114.
        int room = treeUsedSongs->visualRect(i).width() - 6;
        if (i.column() == TKvoSyncItemModel::colTitle) room -= treeUsedSongs->iconSize().width() + 24;
        if (!text.isEmpty() && treeUsedSongs->fontMetrics().horizontalAdvance(text) > room)
            QToolTip::showText(help->globalPos(), text, treeUsedSongs->viewport());
        else QToolTip::hideText();
        // The event ends here, so the view does not show a tooltip of its own.
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfmSyncCenter::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::LanguageChange) {
        ApplyColumnTitles();
        // Makes the view ask the model for its four titles again, which headerData then reads from
        // the language table.
        emit DeviceFilesModel->headerDataChanged(Qt::Horizontal, 0, 3);
        // Actions are found by object name. The drive entries have no name and are passed over;
        // actShowDevicesMenu is left out because its caption carries the number of drives and is
        // set separately.
        const QList<QAction*> actions = findChildren<QAction*>();
        for (QAction* a : actions)
            if (a->objectName().startsWith(QLatin1String("act")) && a != actShowDevicesMenu)
                a->setText(Lang.GetText(a->objectName()));
        actShowDevicesMenu->setText(Text("Caption_SyncDevices").arg(int(Devices.size())));
        // The texts are replaced in place and the index is kept; as activated is not raised, the
        // source is not loaded again.
        const int at = cbLocalSongCatalog->currentIndex();
        cbLocalSongCatalog->setItemText(0, Text("LocalSongCatalog_None"));
        cbLocalSongCatalog->setItemText(1, Text("LocalSongCatalog_NowPlayings"));
        cbLocalSongCatalog->setItemText(2, Text("LocalSongCatalog_Downloaded"));
        cbLocalSongCatalog->setCurrentIndex(at);
        cbDeviceFilesChange();
    }
    QWidget::changeEvent(Event);
}

// The parent widget owns the page, as usual in Qt. ShowReady has to be called, as it starts the
// timer behind the first source load and drive scan.
TKvoSyncPage* CreateSyncPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    auto* page = new TfmSyncCenter(Core, Services, Parent);
    page->ShowReady();
    return page;
}
