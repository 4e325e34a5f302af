/*
 * Shows the core's now-playing list as a tree with a toolbar and menus, and turns clicks, drops
 * and commands into calls on that list. The entries and the player belong to the core; the page
 * reaches them through Manager and FPart, and its model reads them by row. Commands change the
 * core first, then the view follows: RefreshList lays the rows out anew after they came, went or
 * moved, and RepaintList merely paints them again after a change of looks. Changes that start in
 * the core arrive as signals joined in FollowCore. While a saved list is being read, a timer keeps
 * the shown count up to date.
 */
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "widgets/ultrapanels.h"

#include "download/ultradownloadcaches.h"
#include "formats/formatobject.h"
#include "formats/formats.h"
#include "formats/mediacenterresource.h"
#include "formats/playlistformat.h"
#include "formats/songdata.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultrashell.h"
#include "foundation/ultrathread.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "playback/playcore.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/musicfiledialog.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/nowplaying/playcentershared.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

using playcenter::FileExists;
using playcenter::PlayerSettings;

// Gives null while the global resource or its local settings do not exist, so callers test the
// result. A result that is not null also proves that fmGlobalResource and its LocalSettings can be
// used, which SaveRepeatShuffle relies on.
TKvoPlayKernelSetting* PlaySet() {
    return fmGlobalResource && fmGlobalResource->LocalSettings ? fmGlobalResource->LocalSettings->PlaySet() : nullptr;
}

// True for an existing regular file whose extension is one of the media
// types the program plays.
bool IsKnownMediaFile(const QString& Path) {
    // Existence is tested first: a path to nothing is turned down whatever its extension says.
    // After that the name alone decides, by whether SetFileName leaves a format in Item; the
    // content of the file is not looked at here.
    if (!FileExists(Path)) return false;
    TKvoFormats formats;
    formats.SetFileName(Path);
    return formats.Item != nullptr;
}

}  // namespace

// Owns the 16 x 16 pictures. FFormatImages keeps a plain pointer to List, so the holder must stay
// in place for as long as the format images are used.
struct TfmPlayCenter::ImageListHolder {
    TImageList List{16, 16};
};

// ---- the list view: drops

void TKvoPlaylistTree::dragEnterEvent(QDragEnterEvent* Event) {
    // Two kinds of drag are welcome: rows of this very list, which are then moved, and data with
    // URLs from anywhere, which may name files to add. The source is null for a drag from another
    // program, so the URL test decides there.
    if (Event->source() == this || Event->mimeData()->hasUrls()) Event->acceptProposedAction();
    else Event->ignore();
}

// Qt asks again at each move of the pointer, so the test has to agree with the one in
// dragEnterEvent; otherwise a drag let in at the edge would be refused over the rows.
void TKvoPlaylistTree::dragMoveEvent(QDragMoveEvent* Event) {
    if (Event->source() == this || Event->mimeData()->hasUrls()) Event->acceptProposedAction();
    else Event->ignore();
}

void TKvoPlaylistTree::dropEvent(QDropEvent* Event) {
    // Over the blank space below the last row indexAt gives an invalid index, and the handler gets
    // row -1: a move inside the list then does nothing, while dropped files are passed on with -1
    // as their place.
    const QModelIndex at = indexAt(Event->position().toPoint());
    const int row = at.isValid() ? at.row() : -1;
    const bool internal = Event->source() == this;
    // Reported as a copy even for a move inside the list. A Qt item view whose drag ends as a move
    // removes the dragged rows itself, but here OnDropped moves the entries in the core's list,
    // and the view has nothing to take away.
    Event->setDropAction(Qt::CopyAction);
    Event->accept();
    if (OnDropped) OnDropped(Event->mimeData(), row, internal);
}

// ---- creation

TfmPlayCenter::TfmPlayCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent)
    : QWidget(Parent),
      FCore(Core),
      FPart(Core.NowPlaying()),
      Manager(FPart.NowPlayingList),
      Clock(FPart.Clock),
      FServices(Services) {
    setObjectName(QStringLiteral("fmPlayCenter"));
    FImages = std::make_unique<ImageListHolder>();
    FFormatImages = std::make_unique<TKvoMediaFormatImages>();
    FFormatImages->ImageList = &FImages->List;
    // The order of these calls matters: CreateControls puts the actions of both earlier calls into
    // the toolbar and menus, and LoadRowImages fills the model and sets the icon size of the view
    // that CreateControls made.
    CreateActions();
    CreateEditActions();
    CreateControls();
    FollowCore();
    LoadRowImages();
    // Repeat on and Shuffle off until the settings say otherwise.
    actSetShuffle->setChecked(false);
    // The core's value is set by hand beside the check mark. setChecked emits toggled but not
    // triggered, and the handlers hang on triggered, so these starting values reach the core
    // without being written to the settings.
    Manager->PlayCore->Shuffle = 0;
    actSetRepeat->setChecked(true);
    Manager->PlayCore->Repeat = 1;
    UpdateNextLinkAction(0, 0);
    SetPlayingLook(FPart.IsPlaying());
    FReadShown = new QTimer(this);
    FReadShown->setObjectName(QStringLiteral("PlaylistReadShown"));
    FReadShown->setInterval(kReadShownMs);
    connect(FReadShown, &QTimer::timeout, this, [this] { ShowReadProgress(); });
    FReadShown->start();
    // The timer first fires after a full interval; this call shows the state at once, and stops
    // the timer straight away when the list is loaded already.
    ShowReadProgress();
}

// Polls the core through three states. While the list is read, the count so far is shown; before
// reading has begun, the timer just goes on; once the list is loaded, the timer stops for good.
void TfmPlayCenter::ShowReadProgress() {
    if (FPart.IsReadingList()) {
        FShowingRead = true;
        ShowCount();
        return;
    }
    if (!FPart.IsLoaded()) return;
    FReadShown->stop();
    // One last count replaces the progress with the true length and hides the label over the list.
    // It is needed only if progress was shown; exchange reads the flag and clears it in one step.
    if (std::exchange(FShowingRead, false)) ShowCount();
}

void TfmPlayCenter::ShowCount() {
    // During a read the number is that of the entries read so far, not the length of the list the
    // Manager holds. Both labels take the same number, so they cannot disagree.
    const bool reading = FPart.IsReadingList();
    const int count = reading ? FPart.ListEntriesRead() : Manager->GetCount();
    if (reading) lbReadingList->setText(Text("Caption_ReadingSavedList").arg(count));
    lbReadingList->setVisible(reading);
    lbPlaylistCount->setText(QString::number(count));
}

TfmPlayCenter::~TfmPlayCenter() {
    // A sort of the list still under way is left to end by itself.
    StopReadSort();
    // The view and its model go; the list is the core's and stays.
    delete treePlaylist;
    // The view went before its model, which it points to. SelectedRows and LeaveRows test this
    // pointer, so a late call finds no view instead of a deleted one.
    treePlaylist = nullptr;
    delete Model;
    Model = nullptr;
}

// Makes the transport and list actions and joins them to their handlers. The handlers use
// treePlaylist, which does not exist yet at this point; that holds because an action can be
// triggered only after the constructor has gone on to CreateControls.
void TfmPlayCenter::CreateActions() {
    actPlay = MakeAction("actPlay", "Caption_Play");
    actPause = MakeAction("actPause", "Caption_Pause");
    actStop = MakeAction("actStop", "Caption_Stop");
    actPrev = MakeAction("actPrev", "Caption_Prev");
    actNext = MakeAction("actNext", "Caption_Next");
    actPlaySelSong = MakeAction("actPlaySelSong", "Caption_Play");
    actSetRepeat = MakeAction("actSetRepeat", "Caption_Repeat");
    actSetShuffle = MakeAction("actSetShuffle", "Caption_Shuffle");
    actSetRepeat->setCheckable(true);
    actSetShuffle->setCheckable(true);
    actDeleteSong = MakeAction("actDeleteSong", "Caption_Delete");
    actDeleteSong->setShortcut(QKeySequence::Delete);
    // Delete works while the focus is in a widget that has this action or in one of its children,
    // so the key keeps its usual meaning in the other parts of the window.
    actDeleteSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actClearPlaylist = MakeAction("actClearPlaylist", "Caption_Clear");
    actMoveUp = MakeAction("actMoveUp", "Caption_MoveUp");
    actMoveDown = MakeAction("actMoveDown", "Caption_MoveDown");
    actSelectAll = MakeAction("actSelectAll", "Caption_SelectAll");
    actLocateDisk = MakeAction("actLocateDisk", "Caption_LocateDisk");
    actAddLocalSongs = MakeAction("actAddLocalSongs", "Caption_AddLocalSongs");
    actAddLocalFolderSongs = MakeAction("actAddLocalFolderSongs", "Caption_AddLocalFolderSongs");
    actPlayPlayingNextLinkItem = MakeAction("actPlayPlayingNextLinkItem", "Caption_PlayPlayingNextLinkItem");
    actPlayNextLinkItem = MakeAction("actPlayNextLinkItem", "Caption_PlayNextLinkItem");

    connect(actPlay, &QAction::triggered, this, [this] {
        // Taken ahead of the transport call, because RefreshAfterTransport compares it with the
        // length afterwards to choose between a full layout and a mere repaint. The other
        // transport handlers do the same.
        const int before = Manager->GetCount();
        // A paused song still counts as Playing, so both flags together mean that there is
        // something to resume; otherwise an entry is started from its beginning.
        if (Manager->Paused && Manager->Playing) {
            Manager->Resume();
        } else if (Manager->GetCount() > 0) {
            // The focused row, else the current entry (the one stopped, or
            // the one remembered from the last run), else the first.
            const QModelIndex focus = treePlaylist->currentIndex();
            if (focus.isValid()) Manager->PlayingIndex = focus.row();
            else if (!Manager->PlayingItem()) Manager->PlayingIndex = 0;
            // Play is given no row here, so the entry to start must already stand in PlayingIndex,
            // which the lines above see to.
            Manager->Play(-1);
        }
        SetPlayingLook(true);
        RefreshAfterTransport(before);
    });
    connect(actPause, &QAction::triggered, this, [this] {
        const int before = Manager->GetCount();
        Manager->Pause();
        SetPlayingLook(false);
        RefreshAfterTransport(before);
    });
    connect(actStop, &QAction::triggered, this, [this] { actStopExecute(); });
    connect(actPrev, &QAction::triggered, this, [this] {
        const int before = Manager->GetCount();
        Manager->Previous();
        RefreshAfterTransport(before);
    });
    connect(actNext, &QAction::triggered, this, [this] {
        const int before = Manager->GetCount();
        Manager->Next();
        RefreshAfterTransport(before);
    });
    connect(actPlaySelSong, &QAction::triggered, this, [this] {
        // The focused row counts, not the selection: with five rows selected, the one with the
        // focus plays.
        const QModelIndex focus = treePlaylist->currentIndex();
        if (!focus.isValid()) return;
        Manager->Stop();
        FPart.PlayIndex(focus.row());
    });
    connect(actSetRepeat, &QAction::triggered, this, [this](bool On) {
        if (On) {
            // Repeat and Shuffle exclude each other, though both may be off. Unchecking the other
            // action does not run its handler, which hangs on triggered, so its value in the core
            // is cleared here too. Pressing Repeat while Shuffle is on leaves Repeat 1 and Shuffle
            // 0, and SaveRepeatShuffle, which reads the check marks, must come after both are
            // right.
            actSetShuffle->setChecked(false);
            Manager->PlayCore->Shuffle = 0;
        }
        Manager->PlayCore->Repeat = On ? 1 : 0;
        SaveRepeatShuffle();
    });
    connect(actSetShuffle, &QAction::triggered, this, [this](bool On) {
        if (On) {
            actSetRepeat->setChecked(false);
            Manager->PlayCore->Repeat = 0;
        }
        Manager->PlayCore->Shuffle = On ? 1 : 0;
        SaveRepeatShuffle();
    });
    connect(actDeleteSong, &QAction::triggered, this, [this] {
        const QList<int> rows = SelectedRows();
        if (rows.isEmpty()) return;
        TKvoMediaPlayerSettings* settings = PlayerSettings();
        if (settings && settings->General->MsgPrompt->DeletePlaylist) {
            // AskProblem takes this by reference and may clear it when the user wants no more
            // questions. That wish counts together with a Yes: another answer returns before it is
            // stored.
            bool askNext = true;
            if (AskProblem(Text("PromptDeleteSongsInNowPlayings"), askNext, abYes | abNo) != mrYes) return;
            // Saved at once, as the options window saves its changes.
            if (!askNext) {
                settings->General->MsgPrompt->DeletePlaylist = false;
                settings->SaveSettings();
            }
        }
        DeleteRows(rows);
        treePlaylist->clearSelection();
        FPart.Save();
    });
    connect(actClearPlaylist, &QAction::triggered, this, [this] { ClearPlaylist(); });
    connect(actMoveUp, &QAction::triggered, this, [this] { MoveRows(SelectedRows(), -1); });
    connect(actMoveDown, &QAction::triggered, this, [this] { MoveRows(SelectedRows(), 1); });
    connect(actSelectAll, &QAction::triggered, this, [this] { treePlaylist->selectAll(); });
    connect(actAddLocalSongs, &QAction::triggered, this, [this] {
        const QStringList files = MusicFileDialog::Choose(this, Text("ImportFiles"), true);
        // The core adds them in turns, saves the list and shows the first.
        if (!files.isEmpty()) AddFiles(files);
    });
    connect(actAddLocalFolderSongs, &QAction::triggered, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, Text("Caption_AddLocalFolderSongs"));
        // An empty path means that the user cancelled the dialog.
        if (folder.isEmpty()) return;
        // A large tree, or a slow disk, takes long to walk: the core walks
        // it on a thread and adds its files in turns, so the window goes on
        // and a Clear or a quit meanwhile is heard.
        FPart.AddFolder(folder);
    });
    connect(actPlayNextLinkItem, &QAction::triggered, this, [this] {
        TKvoSimplePlaylistItem* e = Manager->GetItem(treePlaylist->currentIndex().row());
        if (!e) return;
        // Switching the link is a call into the Manager that may change the list, so the entry is
        // found again by its id afterwards instead of using the old pointer.
        const quint64 id = e->EntryId();
        // Noted before Stop, which ends the playing state. It decides what follows the switch: an
        // entry that was playing starts again at once from its new link, another one is handed to
        // PostDownloadPlayItem.
        const bool wasCurrent = Manager->Playing && Manager->PlayingItem() == e;
        if (wasCurrent) Manager->Stop();
        if (!Manager->PlayNextLink(e)) return;
        e = Manager->FindItemById(id);
        if (!e) return;
        if (wasCurrent) Manager->Play(Manager->IndexOfItem(e));
        else Manager->PostDownloadPlayItem(e);
        RepaintList();
    });
    connect(actPlayPlayingNextLinkItem, &QAction::triggered, this, [this] {
        // With nothing playing, the current entry is started first, so that there is a playing
        // entry whose next link can be taken. If that fails, or the entry has no links, the
        // command ends here.
        if (!Manager->Playing) Manager->Play(-1);
        TKvoSimplePlaylistItem* e = Manager->PlayingItem();
        if (!Manager->Playing || !e || !e->LinkGroups || e->LinkGroups->GetCount() == 0) return;
        // Kept before Stop, so that the restart below goes to the same row whatever Stop leaves in
        // PlayingIndex.
        const int index = Manager->PlayingIndex;
        Manager->Stop();
        if (Manager->PlayNextLink(e)) Manager->Play(index);
        RefreshList();
    });
    connect(actLocateDisk, &QAction::triggered, this, [this] {
        TKvoSimplePlaylistItem* e = Manager->GetItem(treePlaylist->currentIndex().row());
        // The playing entry stands in when no entry has the focus. A focused entry whose file does
        // not exist opens nothing; it does not fall back on the playing one.
        if (!e) e = Manager->PlayingItem();
        if (e && FileExists(e->FilePath)) TUltraShell::SelectInExplorer(e->FilePath, this);
    });
}

void TfmPlayCenter::CreateControls() {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    pnlPlayToolbar = new UltraPanels::TUltraPanel(this);
    pnlPlayToolbar->setObjectName(QStringLiteral("pnlPlayToolbar"));
    auto* bar = new QHBoxLayout(pnlPlayToolbar);
    bar->setContentsMargins(4, 2, 4, 2);
    btnAddLocalSongs = new QToolButton(pnlPlayToolbar);
    btnAddLocalSongs->setObjectName(QStringLiteral("btnAddLocalSongs"));
    btnAddLocalSongs->setDefaultAction(actAddLocalSongs);
    // setDefaultAction copies the action's text to the button, so the button's own caption has to
    // be set after it.
    btnAddLocalSongs->setText(Text("Caption_btnAddLocalSongs"));
    bar->addWidget(btnAddLocalSongs);
    for (QAction* a : {actMoveUp, actMoveDown, actSaveNowPlayingsAsNewPlaylist, actDeleteSong}) {
        auto* b = new QToolButton(pnlPlayToolbar);
        // The first three letters of the action's name, "act", give way to "btn": "actMoveUp"
        // makes "btnMoveUp". An action added to this loop needs a name of that form.
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        bar->addWidget(b);
    }
    pmPlaylist = new QMenu(this);
    pmPlaylist->setObjectName(QStringLiteral("pmPlaylist"));
    // Menu and toolbar hold the same QAction objects that Command hands out, so a caption, check
    // mark or enabled state set once shows in all these places.
    pmPlaylist->addActions({actPlaySelSong, actPlayNextLinkItem, actReCacheSong, actReSearchSong});
    pmPlaylist->addSeparator();
    pmPlaylist->addActions({actAddLocalSongs, actAddLocalFolderSongs, actAddAllDownloaded});
    pmPlaylist->addSeparator();
    pmPlaylist->addActions({actMoveUp, actMoveDown, actDeleteSong, actDeleteSongFile, actDeletePlaylistOnlineSongs,
                            actClearPlaylist, actSelectAll});
    pmPlaylist->addSeparator();
    pmPlaylist->addActions({actSearchLyric, actSetSongRing, actLocateDisk});
    pmPlaylist->addMenu(siSongRating);
    pmPlaylist->addMenu(siOrder);
    pmPlaylist->addActions({actShowProperties, actSaveNowPlayingsAsNewPlaylist});
    pmPlaylist->addSeparator();
    pmPlaylist->addActions({actSetRepeat, actSetShuffle});
    btnPlayFunctions = new QToolButton(pnlPlayToolbar);
    btnPlayFunctions->setObjectName(QStringLiteral("btnPlayFunctions"));
    btnPlayFunctions->setText(Text("Caption_PlayFunctions"));
    btnPlayFunctions->setAutoRaise(true);
    connect(btnPlayFunctions, &QToolButton::clicked, this,
            [this] { pmPlaylist->popup(btnPlayFunctions->mapToGlobal(QPoint(0, btnPlayFunctions->height()))); });
    bar->addWidget(btnPlayFunctions);
    btnRating = new QToolButton(pnlPlayToolbar);
    btnRating->setObjectName(QStringLiteral("btnRating"));
    btnRating->setText(Text("Caption_Rating"));
    btnRating->setAutoRaise(true);
    connect(btnRating, &QToolButton::clicked, this, [this] {
        if (!SelectedRows().isEmpty()) pmRating->popup(btnRating->mapToGlobal(QPoint(0, btnRating->height())));
    });
    bar->addWidget(btnRating);
    bar->addStretch(1);
    lbPlaylistCount = new QLabel(pnlPlayToolbar);
    lbPlaylistCount->setObjectName(QStringLiteral("lbPlaylistCount"));
    bar->addWidget(lbPlaylistCount);
    box->addWidget(pnlPlayToolbar);

    treePlaylist = new TKvoPlaylistTree(this);
    treePlaylist->setObjectName(QStringLiteral("treePlaylist"));
    Model = new TKvoPlaylistModel(Manager.get(), &Lang, this);
    Model->FormatImages = FFormatImages.get();
    for (int i = 0; i < TKvoPlaylistModel::ColumnCount; ++i)
        Model->Titles << Lang.GetText(QStringLiteral("Column_%1").arg(i));
    treePlaylist->setModel(Model);
    // Says, over the list, that a long saved list is still being read.
    lbReadingList = new QLabel(treePlaylist->viewport());
    // The label is a child of the viewport and sits in a layout there, so it keeps to the size of
    // the visible list and is deleted together with the view. ShowCount shows and hides it.
    lbReadingList->setObjectName(QStringLiteral("lbReadingList"));
    lbReadingList->setAlignment(Qt::AlignCenter);
    lbReadingList->setWordWrap(true);
    lbReadingList->hide();
    (new QVBoxLayout(treePlaylist->viewport()))->addWidget(lbReadingList);
    treePlaylist->setRootIsDecorated(false);
    // Lets the tree measure one row and use that height for the rest, which keeps the layout of a
    // long list quick. It holds as long as the rows are of equal height.
    treePlaylist->setUniformRowHeights(true);
    treePlaylist->setAllColumnsShowFocus(true);
    treePlaylist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treePlaylist->setSelectionBehavior(QAbstractItemView::SelectRows);
    treePlaylist->setDragEnabled(true);
    treePlaylist->setAcceptDrops(true);
    treePlaylist->setDropIndicatorShown(true);
    treePlaylist->setDragDropMode(QAbstractItemView::DragDrop);
    // The main window takes drops of songs from this list.
    if (fmGlobalResource) fmGlobalResource->PlayCenterTree = treePlaylist;
    treePlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
    treePlaylist->header()->setSectionsMovable(true);
    treePlaylist->header()->setStretchLastSection(false);
    for (int i = 0; i < TKvoPlaylistModel::ColumnCount; ++i)
        treePlaylist->setColumnWidth(i, TKvoPlaylistModel::ColumnWidths[size_t(i)]);
    treePlaylist->addActions({actDeleteSong, actSelectAll, actShowProperties});
    // Header clicks sort through the shared adapter; the list itself takes
    // the shown order (the model reorders it), the current entry stays
    // current, and the list is saved.
    if (fmGlobalResource) {
        FSortAdapter = fmGlobalResource->AddHeaderSort(
            treePlaylist, nullptr,
            [this](TUltraSkinTreeAdapter*) {
                // This sort comes after any still under way.
                StopReadSort();
                // The entry is remembered, not its row, since the sort moves it. If the current
                // entry goes from row 7 to row 2, PlayingIndex is set to 2 afterwards; without
                // this it would stay 7 and name another song.
                SortedPlayingEntry = Manager->PlayingItem();
            },
            [this](TUltraSkinTreeAdapter* Adapter) {
                if (SortedPlayingEntry) Manager->PlayingIndex = Manager->IndexOfItem(SortedPlayingEntry);
                SortedPlayingEntry = nullptr;
                SortColumnIndex = Adapter->SortColumn();
                SortOrderValue = Adapter->SortDirection();
                NoteSortDuringRead(SortColumnIndex, SortOrderValue, true);
                RefreshList();
                FPart.Save();
            },
            nullptr);
        // Before the first click the header reads descending: the first click
        // sorts ascending.
        FSortAdapter->SetSortDirection(Qt::DescendingOrder);
        // The rating by the library song's rate (6 without one); lengths and
        // sizes as numbers, which their texts ("10:00", "9.5M") do not sort as.
        FSortAdapter->OnCustomCompare = [this](TUltraSkinTreeAdapter*, const QModelIndex& A, const QModelIndex& B,
                                               int Column, Qt::SortOrder, int& Result) {
            // Compares by numbers for three columns and returns false for the others, which says
            // that Result was not set. A missing library song counts as rate 6, one above five
            // stars: rated 4 against no library song gives 4 < 6 and Result -1.
            TKvoSimplePlaylistItem* a = Manager->GetItem(A.row());
            TKvoSimplePlaylistItem* b = Manager->GetItem(B.row());
            if (!a || !b) return false;
            qlonglong ka = 0, kb = 0;
            if (Column == TKvoPlaylistModel::colRating) {
                const TKvoSongItem* sa = a->GetSongItem();
                const TKvoSongItem* sb = b->GetSongItem();
                ka = sa ? sa->Rate : 6;
                kb = sb ? sb->Rate : 6;
            } else if (Column == TKvoPlaylistModel::colLength) {
                ka = qlonglong(a->Duration);
                kb = qlonglong(b->Duration);
            } else if (Column == TKvoPlaylistModel::colSize) {
                ka = qlonglong(a->FileSize);
                kb = qlonglong(b->FileSize);
            } else {
                return false;
            }
            // The sign is worked out by comparing, not by subtracting: the difference of two file
            // sizes, say 3,000,000,000 bytes, would not fit the int that Result is.
            Result = ka < kb ? -1 : ka > kb ? 1 : 0;
            return true;
        };
    }
    for (int i = 0; i < TKvoPlaylistModel::ColumnCount; ++i) {
        QAction* a = siOrder->addAction(Model->Titles.value(i));
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { SortByColumn(i, Qt::AscendingOrder); });
    }
    connect(treePlaylist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmPlaylist->popup(treePlaylist->viewport()->mapToGlobal(p)); });
    connect(treePlaylist, &QAbstractItemView::doubleClicked, this, [this] { actPlaySelSong->trigger(); });
    connect(treePlaylist, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (!i.isValid()) return;
        // The actions triggered below read the focused row, so the clicked row has to have the
        // focus before one of them runs.
        treePlaylist->setCurrentIndex(i);
        if (i.column() == TKvoPlaylistModel::colPlay) actPlaySelSong->trigger();
        else if (i.column() == TKvoPlaylistModel::colPlayOther) actPlayNextLinkItem->trigger();
        else if (i.column() == TKvoPlaylistModel::colLyric) actSearchLyric->trigger();
        else if (i.column() == TKvoPlaylistModel::colRing) actSetSongRing->trigger();
        else if (i.column() == TKvoPlaylistModel::colRating && !SelectedRows().isEmpty())
            pmRating->popup(QCursor::pos());
    });
    treePlaylist->OnDropped = [this](const QMimeData* Data, int Row, bool Internal) {
        if (Internal) {
            if (Row < 0) return;
            QList<int> rows = SelectedRows();
            // Each selected entry goes in at the former index of the target.
            const TKvoSimplePlaylistItem* target = Manager->GetItem(Row);
            // Ids are collected before the first move, since each move shifts the rows. From A B C
            // D E with D and E dropped on B, D goes to row 1 (A D B C E); B is then found at row
            // 2, and E goes there: A D E B C. If the target itself is selected, its turn finds
            // from equal to to and moves nothing.
            std::vector<quint64> ids;
            for (int r : rows) ids.push_back(Manager->GetItem(r)->EntryId());
            for (quint64 id : ids) {
                const int from = Manager->IndexOfItem(Manager->FindItemById(id));
                const int to = Manager->IndexOfItem(target);
                if (from >= 0 && to >= 0 && from != to) MoveEntry(from, to);
            }
            treePlaylist->clearSelection();
            RefreshList();
            return;
        }
        // A long list of files comes in over several turns, so the count may still be 0 when
        // DropFiles returns; IsAdding tells that entries are on their way, and the message is
        // shown then as well.
        if (DropFiles(Data->urls(), Row) > 0 || FPart.IsAdding()) Balloon(Text("Prompt_DropSongsToPlaylist"));
    };
    // The list scrolls by the skin's bars beside it; its own stay off.
    auto* listBox = new QGridLayout;
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(0);
    auto* vertBar = new QScrollBar(Qt::Vertical, this);
    vertBar->setObjectName(QStringLiteral("sbPlaylistVert"));
    auto* horzBar = new QScrollBar(Qt::Horizontal, this);
    horzBar->setObjectName(QStringLiteral("sbPlaylistHorz"));
    listBox->addWidget(treePlaylist, 0, 0);
    listBox->addWidget(vertBar, 0, 1);
    listBox->addWidget(horzBar, 1, 0);
    box->addLayout(listBox, 1);
    if (fmGlobalResource) fmGlobalResource->AddSkinScrollBars(treePlaylist, vertBar, horzBar);
    lbPlaylistCount->clear();
}

void TfmPlayCenter::LoadRowImages() {
    const char* names[9] = {"FormatIcons/fmt16_mp3.bmp",
                            "FormatIcons/fmt16_wma.bmp",
                            "FormatIcons/fmt16_rm.bmp",
                            "FormatIcons/fmt16_ogg.bmp",
                            "FormatIcons/fmt16_swf.bmp",
                            "SearchLyric.bmp",
                            "SongRing.bmp",
                            "SearchResult_TryPlayButton.bmp",
                            "PlayNextLinkItemButton.bmp"};
    for (size_t i = 0; i < 9; ++i) {
        const int at =
            TUltraGraphicUtils::AddImageFileToImageList(FImages->List, AppImagesPath() + QLatin1String(names[i]));
        // The picture goes to place i, not to its place in the image list. A file that cannot be
        // loaded leaves its own icon empty, and the later ones still land where the model looks
        // for them. The order of the names above is therefore fixed.
        if (at >= 0) Model->RowImages[i] = QIcon(QPixmap::fromImage(FImages->List.Image(at)));
    }
    // The library's rating pictures, 0 to 5 stars; none without a library song.
    for (int stars = 0; stars <= 5; ++stars)
        Model->RatingImages[size_t(stars)] = QIcon(QPixmap::fromImage(fmLocalGlobalResource()->RatingImage(stars)));
    // One icon size serves the whole view, so it is that of the rating pictures. The 16 x 16 icons
    // do not suffer, since QIcon does not enlarge a smaller picture.
    treePlaylist->setIconSize(
        QSize(TfmLocalGlobalResource::RatingPictureWidth, TfmLocalGlobalResource::RatingPictureHeight));
}

// Exactly one of Play and Pause is visible after this call. It changes the look alone and gives
// the core no order.
void TfmPlayCenter::SetPlayingLook(bool Playing) {
    actPlay->setVisible(!Playing);
    actPause->setVisible(Playing);
}

void TfmPlayCenter::SaveRepeatShuffle() {
    // Without settings nothing is saved, and the mode still holds in the core for this run. The
    // values come from the check marks, so callers set these first.
    if (TKvoPlayKernelSetting* set = PlaySet()) {
        set->Repeated = actSetRepeat->isChecked();
        set->Shuffled = actSetShuffle->isChecked();
        fmGlobalResource->LocalSettings->SaveAll();
    }
}

void TfmPlayCenter::Balloon(const QString& Text) {
    if (!Text.isEmpty()) FServices.Notify(AppTitle(), Text);
}

void TfmPlayCenter::RefreshList() {
    // The focused and selected entries are found again by id after the reset.
    const TKvoSimplePlaylistItem* focus = Manager->GetItem(treePlaylist->currentIndex().row());
    // 0 stands for no focused entry in the rest of this method.
    const quint64 focusId = focus ? focus->EntryId() : 0;
    std::vector<quint64> selected;
    for (int r : SelectedRows())
        if (const TKvoSimplePlaylistItem* e = Manager->GetItem(r)) selected.push_back(e->EntryId());
    Model->Refresh();
    // One walk of the list finds them all: a search per selected entry
    // would take the square of a long list's length.
    std::unordered_map<quint64, int> rowOf;
    if (!selected.empty() || focusId) {
        std::unordered_set<quint64> wanted(selected.begin(), selected.end());
        if (focusId) wanted.insert(focusId);
        for (int r = 0; r < Manager->GetCount(); ++r)
            if (const quint64 id = Manager->GetItem(r)->EntryId(); wanted.count(id)) rowOf.emplace(id, r);
    }
    QItemSelection sel;
    // Start and end of the range being built, -1 while there is none, which makes the first call
    // of selectRange do nothing. Rows 2, 3, 4 and 7 give two ranges, 2 to 4 and 7 to 7, instead of
    // four single selections.
    int rangeFrom = -1, rangeTo = -1;
    auto selectRange = [&] {
        if (rangeFrom >= 0)
            sel.select(Model->index(rangeFrom, 0), Model->index(rangeTo, TKvoPlaylistModel::ColumnCount - 1));
    };
    std::vector<int> rows;
    rows.reserve(selected.size());
    for (quint64 id : selected)
        if (auto it = rowOf.find(id); it != rowOf.end()) rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    // Neighbouring rows make one range of the selection.
    for (int r : rows) {
        if (rangeFrom >= 0 && r == rangeTo + 1) {
            rangeTo = r;
            continue;
        }
        selectRange();
        rangeFrom = rangeTo = r;
    }
    // The loop closes a range when the next one begins, so the last range is still open here and
    // would be lost without this call.
    selectRange();
    treePlaylist->selectionModel()->select(sel, QItemSelectionModel::Select);
    if (focusId) {
        if (auto it = rowOf.find(focusId); it != rowOf.end())
            treePlaylist->selectionModel()->setCurrentIndex(Model->index(it->second, 0), QItemSelectionModel::NoUpdate);
    }
    ShowCount();
}

void TfmPlayCenter::RefreshAfterTransport(int Before) {
    // The rows read their entries as they paint, and a song change moves
    // none: laying out a long list again (and finding its selection anew)
    // would hold up every press for as long as the list is long.
    if (Manager->GetCount() != Before) {
        RefreshList();
        return;
    }
    RepaintList();
    ShowCount();
}

// The rows read their entries as they paint: painting the rows in view
// anew is all a change of looks needs. A model-wide dataChanged would have
// the tree view look at every row of a long list first.
void TfmPlayCenter::RepaintList() { treePlaylist->viewport()->update(); }

void TfmPlayCenter::UpdateNextLinkAction(int Selected, int Count) {
    const QString caption = Text("Caption_PlayPlayingNextLinkItem");
    // With one link or none there is nothing to switch to, and the action is turned off under its
    // plain caption. Otherwise Selected, counted from 0, is shown counted from 1: Selected 0 of
    // Count 3 adds "(1)" to the caption and gives the hint 1 and 3.
    if (Count <= 1) {
        actPlayPlayingNextLinkItem->setText(caption);
        actPlayPlayingNextLinkItem->setToolTip(Text("Hint_PlayPlayingNextLinkItem"));
        actPlayPlayingNextLinkItem->setEnabled(false);
        return;
    }
    actPlayPlayingNextLinkItem->setText(QStringLiteral("%1(%2)").arg(caption).arg(Selected + 1));
    actPlayPlayingNextLinkItem->setToolTip(Text("FormatHint_PlayPlayingNextLinkItem").arg(Selected + 1).arg(Count));
    actPlayPlayingNextLinkItem->setEnabled(true);
}

// ---- events of the list, the core and the cache

void TfmPlayCenter::FollowCore() {
    connect(&FCore, &TKvoProgramCore::PlayingChanged, this, [this](int, bool Playing) {
        // Only the look of the rows changed: a reset would lay out every
        // row of a long list again at each song.
        RepaintList();
        SetPlayingLook(Playing);
        if (Manager->PlayingIndex >= 0) treePlaylist->scrollTo(Model->index(Manager->PlayingIndex, 0));
        if (TKvoSimplePlaylistItem* e = Manager->PlayingItem())
            UpdateNextLinkAction(e->SelectedLink, e->LinkGroups ? e->LinkGroups->GetCount() : 0);
    });
    connect(&FCore, &TKvoProgramCore::NowPlayingChanged, this, [this] {
        RefreshList();
        SortAfterRead();
    });
    // Here the entries changed but not their number or order, so painting is enough;
    // NowPlayingChanged above takes the full way through RefreshList.
    connect(&FCore, &TKvoProgramCore::NowPlayingRowsChanged, this, [this] { RepaintList(); });
    connect(&FCore, &TKvoProgramCore::LibrarySongQueued, this, [this](int Index) { ShowNewEntry(Index, false); });
    connect(&FCore, &TKvoProgramCore::NowPlayingEntryAdded, this,
            [this](int Index, bool PlayNow) { ShowNewEntry(Index, PlayNow); });
    // Whatever stopped the song, Play is what the transport offers next: a
    // pause left in its place would make the first press pause nothing.
    for (const auto stopped : {&TKvoProgramCore::NowPlayingHalted, &TKvoProgramCore::PlaybackStopped})
        connect(&FCore, stopped, this, [this] { SetPlayingLook(false); });
    connect(&FCore, &TKvoProgramCore::PlayModeApplied, this, [this](bool Repeat, bool Shuffle) {
        // setChecked does not emit triggered, so a mode that comes from the core is shown without
        // being sent back to it or saved again.
        actSetRepeat->setChecked(Repeat);
        actSetShuffle->setChecked(Shuffle);
    });
    // The song's lyric is looked up as it starts (the page shown stays);
    // the core counted the play in the library already.
    connect(&FCore, &TKvoProgramCore::SongStarted, this,
            [this](int Index) { WebFunction(Manager->GetItem(Index), "actSearchLyric"); });
    connect(&FCore, &TKvoProgramCore::PlayDone, this, [this] {
        UpdateNextLinkAction(0, 0);
        // Turned on again after the call above, which disables the action for a count of 0. Its
        // handler can work with nothing playing, because it then starts the current entry first.
        actPlayPlayingNextLinkItem->setEnabled(true);
    });
}

// ---- what the page offers

QList<uint32_t> TfmPlayCenter::DraggedSongIds(QObject* Source) const {
    // Stays empty for a drag that did not start in this page's list, and when the selection yields
    // no library songs.
    QList<uint32_t> ids;
    std::vector<TKvoSongItem*> songs;
    if (Source == treePlaylist && GetSelectedSongItems(songs))
        for (TKvoSongItem* s : songs) ids << uint32_t(s->SongId);
    return ids;
}

// Gives out the page's own actions, which stay owned by the page. A value outside the cases yields
// null, so callers must be ready for it; a new command needs its case here.
QAction* TfmPlayCenter::Command(TKvoNowPlayingCommand Which) {
    switch (Which) {
    case npcPlay: return actPlay;
    case npcPause: return actPause;
    case npcStop: return actStop;
    case npcPrev: return actPrev;
    case npcNext: return actNext;
    case npcSetRepeat: return actSetRepeat;
    case npcSetShuffle: return actSetShuffle;
    case npcLocateDisk: return actLocateDisk;
    case npcSearchLyric: return actSearchLyric;
    case npcSearchPlayNowLyric: return actSearchPlayNowLyric;
    case npcSetPlayingSongRing: return actSetPlayingSongRing;
    case npcPlayPlayingNextLinkItem: return actPlayPlayingNextLinkItem;
    case npcDeletePlayNowSong: return actDeletePlayNowSong;
    case npcAddLocalSongs: return actAddLocalSongs;
    }
    return nullptr;
}

// ---- commands

void TfmPlayCenter::actStopExecute() {
    RefreshList();
    // The song panel's commands act on a song that plays: none now.
    FPart.StopPlayback();
}

// ---- adding entries

TKvoSimplePlaylistItem* TfmPlayCenter::NewEntryAt(int Index) { return FPart.NewEntryAt(Index); }

void TfmPlayCenter::FillLocalEntry(TKvoSimplePlaylistItem* Entry, const QString& Path) {
    TKvoCoreNowPlaying::FillLocalEntry(Entry, Path);
}

int TfmPlayCenter::AddLocalFile(const QString& Path, uint8_t SongType, int Index, bool PlayNow, int32_t Size,
                                const QString& Album, const QString& Artist, const QString& Title) {
    return FPart.AddLocalFile(Path, SongType, Index, PlayNow, Size, Album, Artist, Title);
}

void TfmPlayCenter::ShowNewEntry(int Index, bool PlayNow) {
    // A negative index names no entry, so there is nothing to scroll to and the buttons stay as
    // they are.
    if (Index < 0) return;
    treePlaylist->scrollTo(Model->index(Index, 0));
    if (PlayNow) SetPlayingLook(true);
}

// Key looks up the caption, Name becomes the object name, from which CreateControls makes the
// button names. The page is the parent and deletes the action; addAction ties its shortcut to the
// page.
QAction* TfmPlayCenter::MakeAction(const char* Name, const char* Key) {
    auto* a = new QAction(Text(Key), this);
    a->setObjectName(QLatin1String(Name));
    addAction(a);
    return a;
}

void TfmPlayCenter::AddFiles(const QStringList& Paths) { FPart.AddFiles(Paths); }

int TfmPlayCenter::DropFiles(const QList<QUrl>& Urls, int Row) {
    // URLs that are not local, and files that are missing or of an unknown type, are left out
    // without a message. Row is passed on as it came, -1 included.
    QStringList files;
    for (const QUrl& url : Urls)
        if (url.isLocalFile() && IsKnownMediaFile(url.toLocalFile())) files << url.toLocalFile();
    // The core adds them as it adds picked files: a long playlist comes in
    // over turns of the event loop.
    return FPart.InsertFiles(files, Row);
}

// ---- editing

QList<int> TfmPlayCenter::SelectedRows() const {
    QList<int> rows;
    if (!treePlaylist || !treePlaylist->selectionModel()) return rows;
    // Qt counts a row here only if it is selected in all its columns. That is why RefreshList
    // selects through to the last column and MoveRows selects with the Rows flag. The result comes
    // in no promised order, hence the sort, on which callers rely.
    for (const QModelIndex& i : treePlaylist->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfmPlayCenter::LeaveRows(QList<int> Rows) {
    // The rows that go leave the selection and the focus first: the list
    // shown anew afterwards then has none of them to look for among the
    // entries left, a walk of the whole list.
    QItemSelectionModel* selection = treePlaylist ? treePlaylist->selectionModel() : nullptr;
    if (!selection) return;
    std::sort(Rows.begin(), Rows.end());
    const auto goes = [&](int Row) { return std::binary_search(Rows.begin(), Rows.end(), Row); };
    const QList<int> selected = SelectedRows();
    // The selection is dropped only when all of it goes. With rows 2 and 5 leaving, a selection of
    // 2 and 5 is cleared, one of 2 and 7 is kept. clearSelection leaves the focus alone, which the
    // next line handles by itself; without a focus its row is -1, which is not among the rows that
    // go.
    if (!selected.isEmpty() && std::all_of(selected.begin(), selected.end(), goes)) selection->clearSelection();
    if (goes(treePlaylist->currentIndex().row())) selection->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

void TfmPlayCenter::DeleteRows(QList<int> Rows) {
    // Must come before the core deletes: until then the row numbers still mean the same entries in
    // the view and in the list.
    LeaveRows(Rows);
    // The play controls follow the core when the song stopped with its entry.
    FPart.DeleteRows(std::move(Rows));
}

void TfmPlayCenter::MoveEntry(int From, int To) {
    // Both rows are tested before anything is taken out, so no entry is left without a place in
    // the list.
    if (From == To || !Manager->GetItem(From) || !Manager->GetItem(To)) return;
    const TKvoSimplePlaylistItem* current = Manager->PlayingItem();
    // To counts in the list without the taken entry: moving row 0 to 2 in A B C D gives B C D,
    // then B C A D. Extract hands over ownership, and release passes it on to Insert. If B is
    // current, its index goes from 1 to 0, so PlayingIndex is set anew. Saving and refreshing are
    // left to the caller.
    std::unique_ptr<TUltraLinkObject> taken = Manager->Items->Extract(From);
    Manager->Items->Insert(To, taken.release());
    if (current) Manager->PlayingIndex = Manager->IndexOfItem(current);
}

void TfmPlayCenter::MoveRows(const QList<int>& Rows, int Direction) {
    if (Rows.isEmpty()) return;
    QList<int> rows = Rows;
    if (Direction > 0) std::reverse(rows.begin(), rows.end());
    std::vector<quint64> moved;
    int last = -1;
    for (int r : rows) {
        const int to = r + Direction;
        // A row at the edge stays where it is: moving row 0 up would give -1, moving the last row
        // down would give the count.
        if (to < 0 || to >= Manager->GetCount()) continue;
        // A row whose neighbour was selected and could not move stays.
        if (std::find(moved.begin(), moved.end(), Manager->GetItem(to)->EntryId()) == moved.end() && Rows.contains(to))
            continue;
        moved.push_back(Manager->GetItem(r)->EntryId());
        MoveEntry(r, to);
        last = to;
    }
    FPart.Save();
    RefreshList();
    treePlaylist->clearSelection();
    // The entries that moved are selected again by their ids, since their row numbers are no
    // longer those passed in.
    for (quint64 id : moved) {
        const int r = Manager->IndexOfItem(Manager->FindItemById(id));
        if (r >= 0)
            treePlaylist->selectionModel()->select(Model->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (last >= 0) treePlaylist->scrollTo(Model->index(last, 0));
}

void TfmPlayCenter::ClearPlaylist() {
    // The transport offers Play at once. The rows are laid out anew where FollowCore hears
    // NowPlayingChanged, not here.
    SetPlayingLook(false);
    FPart.Clear();
}

// ---- creation through the contract

TKvoNowPlayingPage* CreateNowPlayingPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    // The page belongs to Parent through Qt; without a parent the caller has to delete it. Core
    // must outlive the page, which refers to it and to its now-playing part up to the end.
    return new TfmPlayCenter(Core, Services, Parent);
}
