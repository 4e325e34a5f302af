// The library page's commands: playing and adding to now playing, delete,
// rate, rename (the title, or the file on disk) and locate, and the list
// browser's menus prepared before they open.
#include "shell/fmlocalmanager.h"

#include "foundation/apppaths.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultrashell.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "foundation/kvolocalsettings.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "platform/safefilename.h"
#include "widgets/ratingmenu.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

namespace {
// Runs the library page's commands on whichever browser the current view shows. Selection helpers
// hide the difference between artist browser and list browser, so play, delete and rate work from
// an index and a song, while group commands start from CatalogIndex. Changes go through the songs
// manager, and the page is then redrawn by RefreshView or the throttled
// SongsManagerRefreshMediaBrowser. CreateCommands has to run before ListContentPopup, which fills
// in visibility and captions of the actions made there. The key table here is indexed by
// FShowType.
const char* const kRenameFileKeys[7] = {"RenameFileMenu_Folders",  "RenameFileMenu_Artists",
                                        "RenameFileMenu_CombineAlbums", "RenameFileMenu_Genres",
                                        "RenameFileMenu_Playlists", "RenameFileMenu_MyHabits",
                                        "RenameFileMenu_Search"};
// Renames without replacing an existing file: the check and the rename are
// one step, so no file that appears meanwhile is lost.
int RenameNoReplace(const QString& From, const QString& To) {
    // Both names are converted to the file system's byte encoding once, so each system call below
    // sees the same bytes.
    const QByteArray from = QFile::encodeName(From), to = QFile::encodeName(To);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call itself is unsupported, so the link route gets a
    // try. Any other error, such as EEXIST for a taken name, is the real answer and goes back to
    // the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without the flag: a hard link refuses an existing name
    // just as well; then the old name goes.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    // Between link and unlink the file has both names. If the old name cannot be removed, the new
    // one is taken away again, so a failed rename leaves the file under its old name only.
    if (::unlink(from.constData()) != 0) {
        const int e = errno;
        ::unlink(to.constData());
        // The error was saved before the second unlink, which may overwrite errno.
        return e;
    }
    return 0;
}
}  // namespace

// Builds the actions first and the menus after, since the menus only reference them. Each action
// has the page as its QObject parent and is deleted with it.
void TfmLocalManager::CreateCommands() {
    // One string serves as both the caption's language key and the object name, so changing it
    // affects the lookup as well.
    auto make = [this](QAction*& Action, const char* Name, auto Slot) {
        Action = new QAction(FLang.GetText(QLatin1String(Name)), this);
        Action->setObjectName(QLatin1String(Name));
        connect(Action, &QAction::triggered, this, Slot);
    };
    make(actPlaySongListsSelectedItems, "actPlaySongListsSelectedItems", [this] { PlaySongs(); });
    make(actAddSongListsSelectedToNowPlayings, "actAddSongListsSelectedToNowPlayings",
         [this] { AddSelectedToNowPlayingCommand(); });
    make(actRenameBrowserItem, "RenameFileMenu_Folders", [this] { RenameBrowserItem(); });
    // The caption key differs from the action's name here, so the object name set by make is
    // replaced. ListContentPopup later swaps the caption to suit the view.
    actRenameBrowserItem->setObjectName(QStringLiteral("actRenameBrowserItem"));
    make(actLocSong, "actLocSong", [this] { LocateSong(); });
    make(actDelSong, "actDelSong", [this] { DeleteSongs(); });
    actDelSong->setShortcut(QKeySequence::Delete);
    actDelSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut works only for a widget that holds its action. Adding it to the page, with the
    // context above, lets Delete work while the focus is on the page or one of its children.
    addAction(actDelSong);
    make(actPlayListCatalog, "actPlayListCatalog", [this] { PlayListCatalog(); });
    make(actAddListCatalogToNowPlayings, "actAddListCatalogToNowPlayings", [this] { AddListCatalogToNowPlayings(); });
    make(actDeleteCatalogItem, "actDeleteCatalogItem", [this] { DeleteCatalogItem(); });

    pmBrowserRating = new QMenu(FLang.GetText(QStringLiteral("siBrowserRating")), this);
    pmBrowserRating->setObjectName(QStringLiteral("siBrowserRating"));
    // The menu's values are doubled to reach the 0 to 10 scale of RateSelectedSongs: an entry with
    // data 3 sets a rate of 6.
    BuildRatingMenu(fmLocalGlobalResource(), pmBrowserRating, 2, false,
                    [this](QAction* a) { RateSelectedSongs(a->data().toInt() * 2); });

    pmListBrowser = new QMenu(this);
    pmListBrowser->setObjectName(QStringLiteral("pmListBrowser"));
    pmListBrowser->addAction(actPlaySongListsSelectedItems);
    pmListBrowser->addAction(actAddSongListsSelectedToNowPlayings);
    pmListBrowser->addSeparator();
    pmListBrowser->addMenu(pmBrowserRating);
    pmListBrowser->addAction(actRenameBrowserItem);
    pmListBrowser->addAction(actLocSong);
    pmListBrowser->addSeparator();
    pmListBrowser->addAction(actDelSong);

    pmListCatalog = new QMenu(this);
    pmListCatalog->setObjectName(QStringLiteral("pmListCatalog"));
    pmListCatalog->addAction(actPlayListCatalog);
    pmListCatalog->addAction(actAddListCatalogToNowPlayings);
    pmListCatalog->addSeparator();
    pmListCatalog->addAction(actDeleteCatalogItem);
}

// The Confirm hook, when set, answers in place of the dialog. Otherwise only an explicit Yes
// counts, so closing the box is a refusal.
bool TfmLocalManager::Ask(const QString& Question) {
    if (Confirm) return Confirm(Question);
    return QMessageBox::question(this, AppName(), Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// ---- what the commands work on

int TfmLocalManager::GetSelectedCount() const {
    // The artists view counts selected songs, the other views count selected rows. A row need not
    // be a song, so the count can be above zero while GetSelectedSongAt gives null for every
    // index.
    if (FShowType == lstArtists)
        return ArtistBrowser && ArtistBrowser->Selection ? ArtistBrowser->Selection->SelectedSongs()->GetCount() : 0;
    return ListBrowser ? ListBrowser->Selection->GetCount() : 0;
}

// Gives null both for an index out of range and for a row without a song, so callers test the
// result. The range check also guarantees that the browser used below exists, because a missing
// one counts as zero.
TKvoSongItem* TfmLocalManager::GetSelectedSongAt(int Index) const {
    if (Index < 0 || Index >= GetSelectedCount()) return nullptr;
    if (FShowType == lstArtists) return ArtistBrowser->Selection->SelectedSongs()->GetItem(Index)->Song();
    return ListBrowser->GetSelectedSong(ListBrowser->Selection->GetItem(Index));
}

// The focused song, which may differ from the selected ones. Rename and locate work on it; delete
// uses it only when no selected song is found.
TKvoSongItem* TfmLocalManager::GetCurrentSong() const {
    if (FShowType == lstArtists) return ArtistBrowser ? ArtistBrowser->Selection->Song : nullptr;
    return ListBrowser ? ListBrowser->GetSelectedSong(nullptr) : nullptr;
}

// The position of the group that catalog commands act on, or -1 for none. Search results form a
// single group, hence the fixed 0. For artists the position is looked up in the media manager's
// list, not taken from the browser's rows.
int TfmLocalManager::CatalogIndex() const {
    if (FShowType == lstSearch) return 0;
    if (FShowType == lstArtists) {
        TKvoArtistItem* artist = ArtistBrowser ? ArtistBrowser->Selection->Artist : nullptr;
        TKvoMediaManager* media = ArtistBrowser ? ArtistBrowser->GetMediaManager() : nullptr;
        return artist && media ? media->Artists()->IndexOf(artist) : -1;
    }
    return ListBrowser ? ListBrowser->CurrentGroupIndex : -1;
}

// ---- now playing

void TfmLocalManager::PlayIndexIfAny(int Index) {
    // Adding reports a negative index when nothing was added, and then whatever is playing is left
    // alone.
    if (Index >= 0 && FSongsManager) FSongsManager->PlayNowPlayingItem(Index);
}

// Adds the whole selection and returns the first valid index, so playback starts at the first song
// that got in: results of -1, 7 and 8 give 7. If none was added the result is -1.
int TfmLocalManager::AddSelectedToNowPlayings() {
    if (!FSongsManager) return -1;
    int first = -1;
    for (int i = 0; i < GetSelectedCount(); ++i) {
        const int r = FSongsManager->AddSongToNowPlayings(GetSelectedSongAt(i));
        if (first < 0 && r >= 0) first = r;
    }
    return first;
}

// With at least one song selected, the selection is added and its first added song played. With no
// song among the rows, as when only a group heading is selected, the whole group is played
// instead.
void TfmLocalManager::PlaySongs() {
    bool anySong = false;
    for (int i = 0; i < GetSelectedCount() && !anySong; ++i) anySong = GetSelectedSongAt(i) != nullptr;
    if (!anySong) {
        PlayListCatalog();
        return;
    }
    PlayIndexIfAny(AddSelectedToNowPlayings());
}

void TfmLocalManager::AddSelectedToNowPlayingCommand() {
    // The count is taken once, before anything is added, and also decides the fallback: one
    // selected row that added nothing is treated as its group. An empty or multiple selection that
    // added nothing does nothing more.
    const int before = GetSelectedCount();
    bool added = false;
    for (int i = 0; i < before; ++i)
        if (FSongsManager && FSongsManager->AddSongToNowPlayings(GetSelectedSongAt(i)) >= 0) added = true;
    if (!added && before == 1) AddListCatalogToNowPlayings();
}

// Plays a whole group. The index is checked before the list is cleared, so a missing group does
// not cost the user the current now playing list.
void TfmLocalManager::PlayListCatalog() {
    const int index = CatalogIndex();
    if (index < 0 || !FSongsManager) return;
    // Clearing must come before adding: the index returned by the add is played next and would no
    // longer fit a list emptied afterwards.
    if (FSongsManager->Options && FSongsManager->Options->PlaylistSet()->PlayAllPlaylistCleared)
        FSongsManager->ClearNowPlayings();
    PlayIndexIfAny(FSongsManager->AddCatalogToNowPlayings(index));
}

void TfmLocalManager::AddListCatalogToNowPlayings() {
    const int index = CatalogIndex();
    if (index >= 0 && FSongsManager) FSongsManager->AddCatalogToNowPlayings(index);
}

// ---- delete

void TfmLocalManager::DeleteSongs() {
    if (!FSongsManager) return;
    const int n = GetSelectedCount();
    // One selected song is the one deleted: the focus may sit elsewhere.
    TKvoSongItem* single = n == 1 ? GetSelectedSongAt(0) : nullptr;
    // Reached with nothing selected, or with one selected row that is not a song: the focused song
    // is taken instead, and without one the command ends silently.
    if (n <= 1 && !single) single = GetCurrentSong();
    if (n <= 1 && !single) return;
    const QString question = single ? FLang.GetText(QStringLiteral("PromptDelSong")).arg(single->Title())
                                    : FLang.GetText(QStringLiteral("PromptDeleteMultiSong"));
    if (Ask(question)) {
        if (single) {
            FSongsManager->DeleteSong(single, false);
        } else {
            // Collected by id first: each delete changes the selection.
            QList<int32_t> ids;
            // Rows without a song are skipped. The ids are gathered from the last row to the
            // first, and the deletes follow that order.
            for (int i = n - 1; i >= 0; --i)
                if (TKvoSongItem* s = GetSelectedSongAt(i)) ids << s->SongId;
            TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
            // Each song is looked up again by id just before its delete, so no pointer taken
            // before an earlier delete is used, and an id no longer in the library is passed over.
            for (int32_t id : ids)
                if (TKvoSongItem* s = media->Songs()->FindSongById(id)) FSongsManager->DeleteSong(s, false);
        }
        // The selection could still refer to songs that are now deleted, so it is emptied before
        // the view is refreshed.
        if (FShowType == lstArtists && ArtistBrowser) ArtistBrowser->Selection->Clear();
        else if (ListBrowser) ListBrowser->Selection->Clear();
    }
    // Runs after a refusal too, and directly instead of through the throttle.
    RefreshView();
}

// Removes the current group. Only folders and search results can be removed this way, which
// matches the views where ListContentPopup shows the entry.
void TfmLocalManager::DeleteCatalogItem() {
    const int index = CatalogIndex();
    if (index < 0 || !FSongsManager) return;
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    switch (FShowType) {
    case lstFolders: {
        // The index comes from the browser, so it is checked against the directory list before
        // being used there.
        auto* folder = index < media->Directories()->GetCount()
                           ? static_cast<TKvoDirectoryItem*>(media->Directories()->GetItem(index))
                           : nullptr;
        if (!folder) return;
        if (!Ask(FShared.GetText(QStringLiteral("PromptDelDir")).arg(folder->DirTitle()))) return;
        // Emptied before the folder goes, so the browser holds no selection inside it while it is
        // being deleted.
        if (ListBrowser) ListBrowser->Selection->Clear();
        FSongsManager->DeleteDirectory(folder);
        SongsManagerRefreshMediaBrowser();
        break;
    }
    case lstSearch:
        // Search results are only a view: cleared without a question.
        if (FSongsManager->LocalSongSearcher && FSongsManager->LocalSongSearcher->SongResultCount() > 0) {
            if (ListBrowser) ListBrowser->Selection->Clear();
            FSongsManager->LocalSongSearcher->ClearResults();
            SongsManagerRefreshMediaBrowser();
        }
        break;
    default:
        break;
    }
}

// ---- rate, rename, locate

void TfmLocalManager::RateSelectedSongs(int Rate) {
    if (!FSongsManager) return;
    // Values outside the scale are pulled to its ends: 12 becomes 10 and -2 becomes 0.
    Rate = std::clamp(Rate, 0, 10);
    int changed = 0;
    for (int i = 0; i < GetSelectedCount(); ++i) changed += FSongsManager->SetSongRate(GetSelectedSongAt(i), Rate);
    // The library is marked as modified, and the view redrawn, only if some call reported a
    // change.
    if (changed) {
        FSongsManager->SetDataModified(true);
        RefreshView();
    }
}

void TfmLocalManager::RenameSongTitle(TKvoSongItem* Song) {
    if (!Song || !FSongsManager) return;
    QString text = Song->Title();
    const QString prompt = FShared.GetText(QStringLiteral("PromptRenameSong"));
    // The text goes in as the current title and comes back as the user's answer, from the
    // InputText hook if set or from the dialog. Cancelling returns before the library is touched.
    const bool ok = InputText ? InputText(prompt, text)
                              : [&] {
                                    bool accepted = false;
                                    text = QInputDialog::getText(this, AppName(), prompt, QLineEdit::Normal, text,
                                                                 &accepted);
                                    return accepted;
                                }();
    if (!ok) return;
    FSongsManager->RenameSong(Song, text);
    SongsManagerRefreshMediaBrowser();
}

// Renames the song's file within its folder, keeping the extension. Returns an empty string on
// success and otherwise a message ready to show, so the caller needs no error codes. The disk is
// changed first and the library's record only afterwards.
QString TfmLocalManager::RenameSongFile(TKvoSongItem* Song, const QString& NewName) {
    if (!Song || !FSongsManager) return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    TKvoMediaManager* media = FSongsManager->LocalMan()->MediaManager.get();
    TKvoFileItem* file = media->Files()->FindFileById(Song->FileId());
    if (!file) return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    const QFileInfo old(file->FileName());
    // A bare name: no folder part can move the file elsewhere.
    const QString bare = NewName.trimmed();
    // A name that SafeFileName would alter is refused instead of being quietly changed, so the
    // file never gets a name the user did not type, apart from trimmed spaces.
    if (bare.isEmpty() || SafeFileName(bare, QString()) != bare)
        return FLang.GetText(QStringLiteral("PromptRenameFileBadName"));
    // Only the part after the last dot is kept as the extension: for /m/a.live.mp3 and the new
    // name b, the target is /m/b.mp3.
    const QString suffix = old.suffix().isEmpty() ? QString() : QLatin1Char('.') + old.suffix();
    const QString target = old.absolutePath() + QLatin1Char('/') + bare + suffix;
    // An unchanged name counts as success. Passed on, it would be refused because the target
    // exists, being the file itself.
    if (target == old.absoluteFilePath()) return QString();
    const int error = RenameNoReplace(old.absoluteFilePath(), target);
    if (error == EEXIST) return FLang.GetText(QStringLiteral("PromptRenameFileExists"));
    if (error != 0)
        return FLang.GetText(QStringLiteral("PromptRenameFileFailed")).arg(QString::fromLocal8Bit(std::strerror(error)));
    // Done only once the file has moved, so a failed rename leaves the library pointing at the
    // old, still valid path.
    file->SetFileName(target);
    FSongsManager->SetDataModified(true);
    SongsManagerRefreshMediaBrowser();
    return QString();
}

// In the folders view this renames the file on disk, in the other views only the song's title in
// the library.
void TfmLocalManager::RenameBrowserItem() {
    TKvoSongItem* song = GetCurrentSong();
    if (!song) return;
    if (FShowType != lstFolders) {
        RenameSongTitle(song);
        return;
    }
    TKvoMediaManager* media = FSongsManager ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    TKvoFileItem* file = media ? media->Files()->FindFileById(song->FileId()) : nullptr;
    if (!file) return;
    // The name offered leaves out just the last extension, the same part RenameSongFile puts back:
    // a.live.mp3 is offered as a.live.
    QString text = QFileInfo(file->FileName()).completeBaseName();
    const QString prompt = FShared.GetText(QStringLiteral("PromptRenameFile"));
    const bool ok = InputText ? InputText(prompt, text)
                              : [&] {
                                    bool accepted = false;
                                    text = QInputDialog::getText(this, AppName(), prompt, QLineEdit::Normal, text,
                                                                 &accepted);
                                    return accepted;
                                }();
    if (!ok) return;
    const QString why = RenameSongFile(song, text);
    // Empty means renamed or unchanged; cancelling has already returned above. Any other text is
    // the reason to show.
    if (why.isEmpty()) return;
    if (ShowError) ShowError(why);
    else QMessageBox::warning(this, AppName(), why);
}

void TfmLocalManager::LocateSong() {
    TKvoSongItem* song = GetCurrentSong();
    TKvoMediaManager* media = FSongsManager ? FSongsManager->LocalMan()->MediaManager.get() : nullptr;
    TKvoFileItem* file = song && media ? media->Files()->FindFileById(song->FileId()) : nullptr;
    if (!file) return;
    // A file that has gone cannot be selected, so its folder is opened instead.
    if (QFileInfo::exists(file->FileName())) TUltraShell::SelectInExplorer(file->FileName(), this);
    else TUltraShell::ExploreFolder(QFileInfo(file->FileName()).absolutePath(), this);
}

// ---- menus

void TfmLocalManager::ListContentPopup() {
    if (FShowType == lstArtists || !ListBrowser) return;
    bool songRows = false;
    for (int i = 0; i < GetSelectedCount() && !songRows; ++i) songRows = GetSelectedSongAt(i) != nullptr;
    if (songRows) {
        ListBrowser->PopupMenu = pmListBrowser;
        // The actions are shared by all views, so everything is shown again first; otherwise
        // entries hidden in the listening history would stay hidden elsewhere.
        for (QAction* a : pmListBrowser->actions()) a->setVisible(true);
        // Listening-history entries are not files of their own to rename,
        // locate or delete here.
        const bool habits = FShowType == lstMyHabits;
        actRenameBrowserItem->setVisible(!habits);
        actDelSong->setVisible(!habits);
        actLocSong->setVisible(!habits);
        actRenameBrowserItem->setText(FLang.GetText(QLatin1String(kRenameFileKeys[FShowType])));
    } else {
        ListBrowser->PopupMenu = pmListCatalog;
        actPlayListCatalog->setVisible(true);
        // Limited to the two views DeleteCatalogItem handles; in the others the entry would do
        // nothing.
        actDeleteCatalogItem->setVisible(FShowType == lstFolders || FShowType == lstSearch);
    }
}
