// The download page's visible half: the finished downloads (and the deleted
// ones), their commands, the entry a finished job becomes, and the import of
// a song played from the play cache.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/formatexts.h"
#include "formats/mediacenterresource.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "platform/desktopshell.h"
#include "platform/safesavefile.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/downloads/fmaskdeletetrash.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultrapanels.h"

namespace {
// One width per model column, in model order. The array is sized by ColumnCount, so a column added
// to the model without a width here would silently get zero.
const int kDownloadedWidths[TKvoDownloadedModel::ColumnCount] = {200, 150, 200, 200, 200, 160, 200};

// Null until the global resource and its player settings exist, so each caller tests the result
// before it reads a setting.
TKvoMediaPlayerSetDownload* Settings() {
    return fmGlobalResource && fmGlobalResource->PlayerSettings ? fmGlobalResource->PlayerSettings->Download : nullptr;
}

// One null test on the result covers three cases: no entry, an entry without a job, and a job
// whose user data is of another type, since the dynamic_cast then yields null.
TKvoSongDownloadItemExData* EntryData(const TKvoLocalDownItemObject* Entry) {
    return Entry && Entry->Job() ? dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Entry->Job())) : nullptr;
}

// Every file on disk that belongs to an entry: the song (or its working
// file) and a resume record.
QStringList EntryFiles(const TUltraMultiLinkDownloadItem* Job) {
    QStringList files;
    // These paths may be empty, name nothing on disk or coincide. Such ones are dropped here, so
    // TrashFiles gets each existing file once.
    for (const QString& f :
         {Job->GetFinalPath(), Job->TargetPath(), Job->GetFinalPath() + QStringLiteral(".down"), Job->CfgPath()})
        if (!f.isEmpty() && QFileInfo::exists(f) && !files.contains(f)) files << f;
    return files;
}

// Judged by size alone: 40 of 100 bytes is unfinished, while 0 of 0 counts as finished. The delete
// command uses it to choose which of the dialog's two answers applies to an entry.
bool Unfinished(const TUltraMultiLinkDownloadItem* Job) { return Job->DownloadedSize() < Job->TargetFileSize; }
}  // namespace

// The page must already have a QVBoxLayout, because the cast is unchecked, and FCatalogMan must be
// set, because the last step shows one of its catalogs. The actions are made first since the
// toolbar, the list and the menu share them.
void TfmDownloadCenter::InitDownloadedList() {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Slot is a pointer to a member function. The inner lambda takes no argument and so drops the
    // checked flag that triggered sends. The page is the parent of each action and deletes it.
    auto mk = [this](const char* Name, auto Slot) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(Name));
        connect(a, &QAction::triggered, this, [this, Slot] { (this->*Slot)(); });
        return a;
    };
    actOpenTargetFolder = mk("actOpenTargetFolder", &TfmDownloadCenter::actOpenTargetFolderExecute);
    actDeleteDownloadedItem = mk("actDeleteDownloadedItem", &TfmDownloadCenter::actDeleteDownloadedItemExecute);
    actDeleteDownloadedItem->setShortcut(QKeySequence::Delete);
    // With this context the key works only while a widget that holds the action has the focus.
    // That widget is the list, which gets the action further down, so Delete pressed in another
    // control isn't taken as a command to delete songs.
    actDeleteDownloadedItem->setShortcutContext(Qt::WidgetShortcut);
    actPlayDownloadSongs = mk("actPlayDownloadSongs", &TfmDownloadCenter::actPlayDownloadSongsExecute);
    actReSearchDownloadedItem = mk("actReSearchDownloadedItem", &TfmDownloadCenter::actReSearchDownloadedItemExecute);
    actReDownloadTrashItems = mk("actReDownloadTrashItems", &TfmDownloadCenter::actReDownloadTrashItemsExecute);
    actSelectAllDownloaded = mk("actSelectAllDownloaded", &TfmDownloadCenter::actSelectAllDownloadedExecute);
    actLocateDownloadedDisk = mk("actLocateDownloadedDisk", &TfmDownloadCenter::actLocateDownloadedDiskExecute);
    actSwitchToDownloading = mk("actSwitchToDownloading", &TfmDownloadCenter::actSwitchToDownloadingExecute);
    actSwitchToDownloaded = mk("actSwitchToDownloaded", &TfmDownloadCenter::actSwitchToDownloadedExecute);
    actSwitchToTrash = mk("actSwitchToTrash", &TfmDownloadCenter::actSwitchToTrashExecute);
    // An action group is exclusive by default: checking one of the three unchecks the others,
    // which is why the switch commands only ever set a mark and never clear one.
    auto* group = new QActionGroup(this);
    for (QAction* a : {actSwitchToDownloading, actSwitchToDownloaded, actSwitchToTrash}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // setChecked emits toggled and not triggered, so this sets the mark without running the
    // command.
    actSwitchToDownloading->setChecked(true);

    pnlDownloadToolbar = new QToolBar(this);
    pnlDownloadToolbar->setObjectName(QStringLiteral("pnlDownloadToolbar"));
    pnlDownloadToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    lbDownloadedTitle = new QLabel(pnlDownloadToolbar);
    lbDownloadedTitle->setObjectName(QStringLiteral("lbDownloadedTitle"));
    pnlDownloadToolbar->addWidget(lbDownloadedTitle);
    pnlDownloadToolbar->addAction(actOpenTargetFolder);
    pnlDownloadToolbar->addAction(actDeleteDownloadedItem);
    pnlDownloadToolbar->addAction(actPlayDownloadSongs);
    btnDownloadedFunctions = new QToolButton(pnlDownloadToolbar);
    btnDownloadedFunctions->setObjectName(QStringLiteral("btnDownloadedFunctions"));
    connect(btnDownloadedFunctions, &QToolButton::clicked, this, [this] { btnDownloadedFunctionsClick(); });
    pnlDownloadToolbar->addWidget(btnDownloadedFunctions);
    auto* spacer = new QWidget(pnlDownloadToolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pnlDownloadToolbar->addWidget(spacer);
    lbDownloadedCountTitle = new QLabel(pnlDownloadToolbar);
    pnlDownloadToolbar->addWidget(lbDownloadedCountTitle);
    lbDownloadedCount = new QLabel(QStringLiteral("0"), pnlDownloadToolbar);
    lbDownloadedCount->setObjectName(QStringLiteral("lbDownloadedCount"));
    pnlDownloadToolbar->addWidget(lbDownloadedCount);
    outer->addWidget(pnlDownloadToolbar);

    // The list with its two outside bars: the vertical one at its right, the
    // horizontal one along the bottom of the panel.
    pnlDownloadedListResize = new UltraPanels::TUltraPanel(this);
    pnlDownloadedListResize->setObjectName(QStringLiteral("pnlDownloadedListResize"));
    auto* grid = new QGridLayout(pnlDownloadedListResize);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    treeDownloaded = new QTreeView(pnlDownloadedListResize);
    treeDownloaded->setObjectName(QStringLiteral("treeDownloaded"));
    treeDownloaded->setRootIsDecorated(false);
    treeDownloaded->setUniformRowHeights(true);
    treeDownloaded->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeDownloaded->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeDownloaded->setContextMenuPolicy(Qt::CustomContextMenu);
    treeDownloaded->setDragEnabled(true);
    // The main window takes drops of songs from this list.
    if (fmGlobalResource) fmGlobalResource->DownloadedTree = treeDownloaded;
    // Needed for the Delete shortcut: being on the toolbar and in the menu doesn't give the list a
    // widget shortcut.
    treeDownloaded->addAction(actDeleteDownloadedItem);
    DownloadedModel = new TKvoDownloadedModel(this);
    // The header takes its sections from the model, so the model must be set before the column
    // widths are handed over.
    treeDownloaded->setModel(DownloadedModel);
    TKvoListSortModel::InstallHeaderSort(treeDownloaded, kDownloadedWidths, TKvoDownloadedModel::ColumnCount);
    // The clicked index is ignored: a double click plays the whole selection, in list order.
    connect(treeDownloaded, &QAbstractItemView::doubleClicked, this, [this] { actPlayDownloadSongsExecute(); });
    connect(treeDownloaded, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { treeDownloadedContextPopup(At); });
    sbvbDownloaded = new QScrollBar(Qt::Vertical, pnlDownloadedListResize);
    sbvbDownloaded->setObjectName(QStringLiteral("sbvbDownloaded"));
    sbhbDownloaded = new QScrollBar(Qt::Horizontal, pnlDownloadedListResize);
    sbhbDownloaded->setObjectName(QStringLiteral("sbhbDownloaded"));
    grid->addWidget(treeDownloaded, 0, 0);
    grid->addWidget(sbvbDownloaded, 0, 1);
    grid->addWidget(sbhbDownloaded, 1, 0);
    // Only the cell of the list stretches, so the two bars keep their own thickness and the corner
    // between them stays empty.
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    if (fmGlobalResource) fmGlobalResource->AddSkinScrollBars(treeDownloaded, sbvbDownloaded, sbhbDownloaded);
    outer->addWidget(pnlDownloadedListResize, 2);

    pnlCatalog = new UltraPanels::TUltraPanel(this);
    pnlCatalog->setObjectName(QStringLiteral("pnlCatalog"));
    auto* catalogBox = new QVBoxLayout(pnlCatalog);
    catalogBox->setContentsMargins(0, 0, 0, 0);
    tvDownloadCatalog = new QTreeWidget(pnlCatalog);
    tvDownloadCatalog->setObjectName(QStringLiteral("tvDownloadCatalog"));
    tvDownloadCatalog->setHeaderHidden(true);
    tvDownloadCatalog->setColumnCount(1);
    catalogBox->addWidget(tvDownloadCatalog);
    pnlCatalog->hide();
    outer->addWidget(pnlCatalog);

    pmDownloaded = new QMenu(this);
    pmDownloaded->setObjectName(QStringLiteral("pmDownloaded"));
    pmDownloaded->addAction(actPlayDownloadSongs);
    pmDownloaded->addSeparator();
    pmDownloaded->addAction(actReDownloadTrashItems);
    pmDownloaded->addAction(actReSearchDownloadedItem);
    pmDownloaded->addSeparator();
    pmDownloaded->addAction(actSelectAllDownloaded);
    pmDownloaded->addAction(actLocateDownloadedDisk);
    pmDownloaded->addSeparator();
    pmDownloaded->addAction(actDeleteDownloadedItem);
    // The list starts on the completed catalog, where this command doesn't apply. Both ways of
    // opening the menu set the visibility again.
    actReDownloadTrashItems->setVisible(false);
    // Comes last because it resets the model and writes the count label, both made above.
    ShowCatalog(FCatalogMan->CompleteCatalog());
}

// Rebuilds the whole tree from the catalogs and marks the one on show. Without a tree or a catalog
// manager it does nothing, so it can be called before the list is built.
void TfmDownloadCenter::BuildCatalogTree() {
    if (!tvDownloadCatalog || !FCatalogMan) return;
    tvDownloadCatalog->clear();
    // This first node gets no serial, so CatalogOfNode returns null for it. It also takes
    // top-level place 0, which the fallback at the end counts on.
    new QTreeWidgetItem(tvDownloadCatalog, QStringList{Lang.GetText(QStringLiteral("CatalogTitle_Downloading"))});
    QTreeWidgetItem* shown = nullptr;
    // Titled nodes become tree nodes under their parents; an untitled node
    // (an entry, or a plain grouping node) hands its children up.
    std::function<void(const TKvoLocalDownItemObject*, QTreeWidgetItem*)> add = [&](const TKvoLocalDownItemObject* Node,
                                                                                    QTreeWidgetItem* Parent) {
        for (int i = 0; i < Node->GetCount(); ++i) {
            TKvoLocalDownItemObject* child = Node->GetItem(i);
            if (!child) continue;
            // An untitled child passes its own parent on. With a titled A that holds an untitled
            // node that holds a titled B, B ends up directly under A. A null parent stands for the
            // top level.
            QTreeWidgetItem* under = Parent;
            if (!child->Title.isEmpty()) {
                under = Parent ? new QTreeWidgetItem(Parent, QStringList{child->Title})
                               : new QTreeWidgetItem(tvDownloadCatalog, QStringList{child->Title});
                // The tree keeps a serial and not a pointer, so a node is looked up when it is
                // needed and no stored address is followed after the catalog has changed.
                under->setData(0, Qt::UserRole, QVariant::fromValue(child->Serial()));
                if (child == FShownCatalog) shown = under;
            }
            add(child, under);
        }
    };
    add(FCatalogMan->Root(), nullptr);
    tvDownloadCatalog->expandAll();
    // When the shown catalog has no node, the first one after the downloading node is picked. If
    // there is none, topLevelItem gives null and no item is current.
    tvDownloadCatalog->setCurrentItem(shown ? shown : tvDownloadCatalog->topLevelItem(1));
}

// Turns a tree node back into its catalog. A null node and a node without a serial both give null,
// so a caller can pass the current item unchecked.
TKvoLocalDownItemObject* TfmDownloadCenter::CatalogOfNode(const QTreeWidgetItem* Node) const {
    const QVariant serial = Node ? Node->data(0, Qt::UserRole) : QVariant();
    return serial.isValid() ? TKvoLocalDownItemObject::FindBySerial(serial.toULongLong()) : nullptr;
}

// Null is allowed and shows a count of 0. The catalog is stored before the reset, so rows read
// through DownloadedEntry from then on belong to the new one. The checked switch action isn't
// touched here; the switch commands do that.
void TfmDownloadCenter::ShowCatalog(TKvoLocalDownItemObject* Catalog) {
    FShownCatalog = Catalog;
    if (DownloadedModel) DownloadedModel->Reset();
    if (lbDownloadedCount) lbDownloadedCount->setText(QString::number(Catalog ? Catalog->GetCount() : 0));
}

QString TfmDownloadCenter::DownloadedCellText(const TKvoLocalDownItemObject* Entry, int Column) const {
    const TUltraMultiLinkDownloadItem* job = Entry ? Entry->Job() : nullptr;
    if (!job) return {};
    const TKvoSongDownloadItemExData* data = EntryData(Entry);
    // The search result is optional. Without it columns 1 to 3 stay blank, while the others are
    // filled from the job itself.
    const TKvoOnlineSongLinkDataItem* r = data ? data->SearchResult.get() : nullptr;
    switch (Column) {
    case 0: return job->Title;
    case 1: return r ? r->Artist : QString();
    case 2: return r ? r->Album : QString();
    case 3: return r ? r->SearchKeyword : QString();
    case 4: {
        // The path is split over two columns: "/music/a/song.mp3" gives "/music/a/" here and
        // "song.mp3" in the next. Without the empty test a job with no final path would still show
        // a slash.
        const QString path = job->GetFinalPath();
        return path.isEmpty() ? QString() : QFileInfo(path).absolutePath() + QLatin1Char('/');
    }
    case 5: return QFileInfo(job->GetFinalPath()).fileName();
    case 6: {
        if (!job->DownloadedTime.isValid()) return {};
        // The program's own long date and time pictures, the same in every
        // language (never the system's, which may even name a time zone).
        return job->DownloadedTime.date().toString(TUltraText::LongDateFormat()) + QLatin1Char(' ') +
               job->DownloadedTime.time().toString(TUltraText::LongTimeFormat());
    }
    default: return {};
    }
}

// The row is used unchanged as an index into the shown catalog. A row number kept while entries
// are removed may therefore name another entry, which is why the commands collect entry pointers
// before they change anything.
TKvoLocalDownItemObject* TfmDownloadCenter::DownloadedEntry(int Row) const {
    return FShownCatalog ? FShownCatalog->GetItem(Row) : nullptr;
}

// Appends to List and returns true only if this call added a song. Of three selected rows, where
// one file is gone and two share a path, one song is added. If nothing is added, List is left as
// it was.
bool TfmDownloadCenter::GetSelectedSongItems(std::vector<TKvoSongItem*>& List) {
    // The library's songs, once it is open.
    TKvoCoreLibrary& library = FCore.Library();
    TKvoMediaManager* media = library.IsOpen() ? library.Media() : nullptr;
    if (!media) return false;
    // The paths are read first: adding a file to the library may repaint
    // this list.
    QStringList paths;
    for (int row : SelectedDownloadedRows(true))
        if (TKvoLocalDownItemObject* entry = DownloadedEntry(row); entry && entry->Job())
            paths << entry->Job()->GetFinalPath();
    bool added = false;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile()) continue;
        TKvoSongItem* song = media->FindSongByFileName(path);
        // A file the library doesn't know yet is added and then looked up again to get its item.
        // If the second lookup also fails, the path is skipped.
        if (!song) {
            library.AddFileToLibrary(path, true);
            song = media->FindSongByFileName(path);
        }
        if (!song || std::find(List.begin(), List.end(), song) != List.end()) continue;
        List.push_back(song);
        added = true;
    }
    return added;
}

// Answers only for drags that start in this list; another source gives an empty list. Asking has a
// side effect, because GetSelectedSongItems may add the dragged files to the library to obtain
// their ids.
QList<uint32_t> TfmDownloadCenter::DraggedSongIds(QObject* Source) {
    QList<uint32_t> ids;
    std::vector<TKvoSongItem*> songs;
    if (Source == treeDownloaded && GetSelectedSongItems(songs))
        for (const TKvoSongItem* s : songs) ids << uint32_t(s->SongId);
    return ids;
}

// The selection model promises no row order, so rows picked as 5 and then 2 may come back that
// way. ListOrder sorts them to 2, 5, which matters for playing and dragging; deleting works in any
// order.
QList<int> TfmDownloadCenter::SelectedDownloadedRows(bool ListOrder) const {
    QList<int> rows;
    for (const QModelIndex& i : treeDownloaded->selectionModel()->selectedRows()) rows << i.row();
    if (ListOrder) std::sort(rows.begin(), rows.end());
    return rows;
}

void TfmDownloadCenter::MoveJobToCompleted(TUltraMultiLinkDownloadItem* Job) {
    // The core files the entry; the list shown follows its event.
    FCore.Downloads().MoveJobToCompleted(Job);
}

// The index refers to the completed catalog, whatever catalog is on show, so a row number fits
// only while that one is shown. Returns the place in the play list, or -1 if there is no such
// entry.
int TfmDownloadCenter::AddToNowPlaying(int CompletedIndex) {
    const TKvoLocalDownItemObject* c = FCatalogMan->CompleteCatalog();
    const TKvoLocalDownItemObject* entry = c ? c->GetItem(CompletedIndex) : nullptr;
    if (!entry) return -1;
    return FCore.ReadyNowPlaying().AddFinishedDownload(entry->Job());
}

void TfmDownloadCenter::actOpenTargetFolderExecute() {
    const TKvoLocalDownItemObject* entry = DownloadedEntry(treeDownloaded->currentIndex().row());
    if (entry) {
        const QString file = entry->Job()->GetFinalPath();
        if (QFileInfo::exists(file)) DesktopShell::ShowInFileManager(file);
        // With a current entry the command ends here even if its file is gone. The configured
        // target folder is opened only when no entry is current.
        return;
    }
    if (const TKvoMediaPlayerSetDownload* s = Settings(); s && !s->DownloadTargetFolder.isEmpty())
        DesktopShell::OpenFolder(s->DownloadTargetFolder);
}

// Works on the current row, not on the selection, and has no fallback folder: without an entry or
// its file nothing happens.
void TfmDownloadCenter::actLocateDownloadedDiskExecute() {
    const TKvoLocalDownItemObject* entry = DownloadedEntry(treeDownloaded->currentIndex().row());
    if (entry && QFileInfo::exists(entry->Job()->GetFinalPath()))
        DesktopShell::ShowInFileManager(entry->Job()->GetFinalPath());
}

void TfmDownloadCenter::actPlayDownloadSongsExecute() {
    const QList<int> rows = SelectedDownloadedRows(true);
    // AddToNowPlaying reads rows as indexes into the completed catalog, so rows of another catalog
    // would queue the wrong songs.
    if (rows.isEmpty() || FShownCatalog != FCatalogMan->CompleteCatalog()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int first = -1;
    for (int row : rows) {
        const int at = AddToNowPlaying(row);
        // Keeps the place of the first song that was accepted: results of -1, 7 and 8 give 7. If
        // all fail it stays -1 and nothing is played.
        if (first < 0 && at >= 0) first = at;
    }
    TKvoCoreNowPlaying& play = FCore.ReadyNowPlaying();
    // Saved once after the loop and not for each song.
    play.Save();
    QApplication::restoreOverrideCursor();
    if (first >= 0) play.PlayIndex(first);
}

// Serves both catalogs. In the trash view a dialog first asks which files should go too; in the
// other view the files always go. A yes/no question then follows, unless that dialog was
// cancelled.
void TfmDownloadCenter::actDeleteDownloadedItemExecute() {
    const QList<int> rows = SelectedDownloadedRows(false);
    TKvoLocalDownItemObject* catalog = FShownCatalog;
    if (rows.isEmpty() || !catalog || !fmGlobalResource) return;
    const bool trashView = catalog == FCatalogMan->TrashCatalog();
    bool go = true;
    // Held until the end of the method because the loop reads the dialog's two answers after it
    // has closed.
    std::unique_ptr<TfmAskDeleteTrash> ask;
    if (trashView) {
        ask = std::make_unique<TfmAskDeleteTrash>(this);
        go = ask->Execute() == QDialog::Accepted;
    }
    // The entries are taken before anything changes: rows shift as entries go.
    QList<TKvoLocalDownItemObject*> entries;
    for (int row : rows)
        if (TKvoLocalDownItemObject* e = catalog->GetItem(row)) entries << e;
    if (go && fmGlobalResource->ShowMessageDlg(Lang.GetText(QStringLiteral("PromptDeleteDirectlyDownloadedSongs")),
                                               mtConfirmation, mbYes | mbNo) == mrYes) {
        // The view lets go of its rows before entries disappear, so no selection or model index
        // refers to a removed entry.
        treeDownloaded->selectionModel()->clear();
        DownloadedModel->Reset();
        for (TKvoLocalDownItemObject* e : entries) {
            TUltraMultiLinkDownloadItem* job = e->Job();
            bool files = true;
            // In the trash view the answer depends on the job: one at 40 of 100 bytes follows
            // UncompletedFilesDeleted, a complete one DownloadedFilesDeleted. If the files are to
            // stay, only the entry is removed.
            if (trashView) files = Unfinished(job) ? ask->UncompletedFilesDeleted : ask->DownloadedFilesDeleted;
            if (files && !FCore.Downloads().TrashFiles(EntryFiles(job))) continue;  // kept files keep their entry
            FCatalogMan->RemoveJobEntry(job);
        }
    }
    // Reached after a refusal as well, so the selection is cleared and the list refreshed either
    // way.
    treeDownloaded->selectionModel()->clear();
    ShowCatalog(catalog);
    FCore.Downloads().SaveCatalogs();
}

// Searches again for the keyword that found the song. If the settings say so, it then removes the
// old song and its entry. The first test also covers a missing entry, for which EntryData gives
// null.
void TfmDownloadCenter::actReSearchDownloadedItemExecute() {
    TKvoLocalDownItemObject* entry = DownloadedEntry(treeDownloaded->currentIndex().row());
    const TKvoSongDownloadItemExData* data = EntryData(entry);
    if (!data || !data->SearchResult || data->SearchResult->SearchKeyword.isEmpty()) return;
    FServices.StartSearch(data->SearchResult->SearchKeyword, ssOnSearchPage);
    const TKvoMediaPlayerSetDownload* s = Settings();
    if (!s || !s->DeleteSongWhenReDownload) return;
    TUltraMultiLinkDownloadItem* job = entry->Job();
    const QString file = job->GetFinalPath();
    if (QFileInfo::exists(file)) {
        // The play list drops the file before it is moved to the trash, so no play list entry is
        // left pointing at a path that has gone.
        FCore.ReadyNowPlaying().RemoveFileEntries(file);
        // If the files can't be moved, the entry stays in its catalog; the search has already
        // started.
        if (!FCore.Downloads().TrashFiles(EntryFiles(job))) return;
    }
    TKvoLocalDownItemObject* parent = nullptr;
    int index = -1;
    // Delete needs the parent and the position, and FindJobEntry fills in both. The position holds
    // only until that parent changes, so it is used at once.
    if (FCatalogMan->FindJobEntry(job, parent, index)) {
        treeDownloaded->selectionModel()->clear();
        DownloadedModel->Reset();
        parent->Delete(index);
    }
    // The row of the removed entry must not stay on screen.
    ShowCatalog(FShownCatalog);
    FCore.Downloads().SaveCatalogs();
}

// Downloads deleted songs again. Each entry's job is copied to a new job, which is adopted and
// started before the old entry is removed. It refuses to run unless the trash catalog is on show,
// since rows are read as indexes into it.
void TfmDownloadCenter::actReDownloadTrashItemsExecute() {
    TKvoLocalDownItemObject* trash = FCatalogMan->TrashCatalog();
    const QList<int> rows = SelectedDownloadedRows(false);
    if (!trash || FShownCatalog != trash || rows.isEmpty()) return;
    QList<TKvoLocalDownItemObject*> entries;
    for (int row : rows)
        if (TKvoLocalDownItemObject* e = trash->GetItem(row)) entries << e;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    treeDownloaded->selectionModel()->clear();
    DownloadedModel->Reset();
    // The new jobs join the downloading list, so that model is reset before the loop and again
    // after it.
    DownloadingModel->Reset();
    for (TKvoLocalDownItemObject* e : entries) {
        TUltraMultiLinkDownloadItem* job = FDownloadMan->AddItem();
        job->Assign(e->Job());
        // The new job starts without user data and gets a copy of its own below, so it doesn't
        // depend on the old entry's object, whose entry is removed at the end of the pass. An
        // entry without such data hands null to AdoptJob.
        SetJobUserData(job, nullptr);
        std::unique_ptr<TKvoSongDownloadItemExData> data;
        if (const TKvoSongDownloadItemExData* old = EntryData(e)) {
            data = std::make_unique<TKvoSongDownloadItemExData>();
            data->Assign(old);
            // Set after Assign, so the completed catalog wins over whatever catalog the copy
            // brought along.
            data->SetCatalogItem(FCatalogMan->CompleteCatalog());
        }
        FCore.Downloads().AdoptJob(job, std::move(data));
        // The new job is saved before the old entry goes, and the catalogs are saved only after
        // the loop. If the program stops in between, the song is on record twice rather than not
        // at all.
        FCore.Downloads().SaveDownloadingItems();
        job->Start();
        FCatalogMan->RemoveJobEntry(e->Job());
    }
    QApplication::restoreOverrideCursor();
    ShowCatalog(trash);
    DownloadingModel->Reset();
    FCore.Downloads().SaveCatalogs();
}

void TfmDownloadCenter::actSelectAllDownloadedExecute() { treeDownloaded->selectAll(); }

// Moves only the mark; the catalog on show stays as it is.
void TfmDownloadCenter::actSwitchToDownloadingExecute() { actSwitchToDownloading->setChecked(true); }

// The mark is set here too, so the command gives the same state when it is called from code. It
// can't call itself again, because setChecked doesn't emit triggered.
void TfmDownloadCenter::actSwitchToDownloadedExecute() {
    ShowCatalog(FCatalogMan->CompleteCatalog());
    actSwitchToDownloaded->setChecked(true);
}

void TfmDownloadCenter::actSwitchToTrashExecute() {
    ShowCatalog(FCatalogMan->TrashCatalog());
    actSwitchToTrash->setChecked(true);
}

// Every catalog but the completed one gets the download-again command. Hiding the play action also
// removes its toolbar button, as both use the same action. The point is in viewport coordinates,
// hence the mapping from the viewport.
void TfmDownloadCenter::treeDownloadedContextPopup(const QPoint& At) {
    const bool completed = FShownCatalog == FCatalogMan->CompleteCatalog();
    actPlayDownloadSongs->setVisible(completed);
    actReDownloadTrashItems->setVisible(!completed);
    pmDownloaded->popup(treeDownloaded->viewport()->mapToGlobal(At));
}

// Opens the same menu as a right click, with the same choice of commands, at the button's lower
// left corner.
void TfmDownloadCenter::btnDownloadedFunctionsClick() {
    const bool completed = FShownCatalog == FCatalogMan->CompleteCatalog();
    actPlayDownloadSongs->setVisible(completed);
    actReDownloadTrashItems->setVisible(!completed);
    pmDownloaded->popup(btnDownloadedFunctions->mapToGlobal(QPoint(0, btnDownloadedFunctions->height())));
}
