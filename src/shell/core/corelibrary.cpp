/*
 * Builds the library's three engine objects, links them together and stands between them and the
 * rest of the program. Callbacks from the songs manager, its local manager and its searcher leave
 * here as signals of the core, so listeners need no pointer to the engine. Two flags carry the
 * state: FBegun is set once a background read has been started, FOpen once OpenLibrary has
 * returned. Queries and edits test FOpen and otherwise do nothing or return an empty result, while
 * closing looks at both flags. Songs, files and playlists are reached through Media(), whose
 * result may be null and is checked at each use.
 */
#include "shell/core/corelibrary.h"

#include <QFileInfo>

#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultratext.h"
#include "library/kvofileitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "shell/core/programcore.h"

// The order matters: the songs manager is given a raw pointer to the media center, so that one is
// made first, and WireEngine comes last because it uses SongsManager without a null check.
TKvoCoreLibrary::TKvoCoreLibrary(TKvoProgramCore& Core) : FCore(Core) {
    MediaCenter = std::make_unique<TKvoMediaCenter>();
    MediaCenter->SetWorkPath(AppPath());
    MediaCenter->SetMainWnd(&FCore);
    SongsManager = std::make_unique<TKvoSongsManager>();
    SongsManager->WorkPath = AppPath();
    SongsManager->Options = FCore.Settings().Local;
    SongsManager->SetMediaCenter(MediaCenter.get());
    SongsManager->SessionEnded = false;
    ShowResource = std::make_unique<TKvoMediaShowResource>();
    ShowResource->SetWorkPath(AppImagesPath());
    // A resource already set is kept. ShowResource stays the owner; the media manager only gets
    // its address.
    if (TKvoMediaManager* media = Media(); media && !media->Res) media->Res = ShowResource.get();
    WireEngine();
}

TKvoCoreLibrary::~TKvoCoreLibrary() {
    // The songs manager stops its threads as it goes, before the media
    // center it reads; the pictures the media manager draws with go last.
    SongsManager.reset();
    MediaCenter.reset();
    ShowResource.reset();
}

// SongsManager is tested too because reset() clears the pointer before it destroys the manager, so
// a call made during teardown gets null.
TKvoMediaManager* TKvoCoreLibrary::Media() const {
    TKvoLocalManager* local = SongsManager ? SongsManager->LocalMan() : nullptr;
    return local ? local->MediaManager.get() : nullptr;
}

// The hooks capture this, so they must not outlive this object. The local manager and the searcher
// are wired as they exist now; one created later would have no hooks.
void TKvoCoreLibrary::WireEngine() {
    TKvoSongsManager* songs = SongsManager.get();
    songs->OnRefreshMediaBrowser = [this](TUltraComponent*) { emit FCore.LibraryChanged(); };
    songs->OnUpdateSongsSpace = [this](TUltraComponent*) { emit FCore.LibrarySpaceChanged(); };
    songs->OnPlaylistChanged = [this](TUltraComponent*, int) { emit FCore.PlaylistsChanged(); };
    songs->OnMyHabitsChanged = [this](TUltraComponent*) { emit FCore.MyHabitsChanged(); };
    // Listeners of this hook and the next two learn only the kind of item; the change type and the
    // item pointer are dropped.
    songs->OnBeforeSongChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoSongItem*) {
        emit FCore.LibraryItemsChanging(likSong);
    };
    songs->OnBeforeAlbumChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoAlbumItem*) {
        emit FCore.LibraryItemsChanging(likAlbum);
    };
    songs->OnBeforeArtistChanged = [this](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoArtistItem*) {
        emit FCore.LibraryItemsChanging(likArtist);
    };
    songs->OnInsertLocalFile = [this](TUltraComponent*, TKvoSongItem* Song) {
        if (Song) emit FCore.LibrarySongInserted(Song->SongId);
        return 0;
    };
    if (TKvoLocalManager* local = songs->LocalMan()) {
        local->OnScanDone = [this](TUltraComponent*) { emit FCore.LibraryScanDone(); };
        // On the scan thread: the folder's path is all that crosses.
        local->Frame->OnScanFolder = [this](TUltraComponent*, const QString& Folder) {
            emit FCore.LibraryScanFolder(Folder);
        };
    }
    if (TKvoSongSearcher* searcher = songs->LocalSongSearcher.get()) {
        searcher->OnFoundSong = [this](TUltraComponent*, TKvoSongSearcherSongItem*) { emit FCore.LocalSearchFound(); };
        searcher->OnSearchDone = [this](TUltraComponent*) { emit FCore.LocalSearchDone(); };
    }
}

void TKvoCoreLibrary::BeginOpenLibrary() {
    SongsManager->BeginOpenLibrary();
    FBegun = true;
}

void TKvoCoreLibrary::OpenLibrary() {
    if (TKvoLocalManager* local = SongsManager->LocalMan()) local->SetNotifyMode(true);
    SongsManager->OpenLibrary();
    FOpen = true;
}

void TKvoCoreLibrary::CloseLibrary() {
    // A read begun ends in the songs manager's close; a library never
    // touched is left as it is on disk.
    if (!FOpen && !FBegun) return;
    // Sent while FOpen is still unchanged, so a directly connected listener can still query an
    // open library. The flags drop only after the close, and a second call then returns at the
    // check above.
    emit FCore.LibraryClosing();
    SongsManager->CloseLibrary();
    FOpen = false;
    FBegun = false;
}

// Null means refused or failed, a song with *Added false was known already, and *Added true means
// it is new. Adding one file twice gives the same song both times, but only the first call sets
// *Added, refreshes the browser and can show the notice.
TKvoSongItem* TKvoCoreLibrary::AddFileToLibrary(const QString& FileName, bool Prompt, bool* Added) {
    if (Added) *Added = false;
    if (!FOpen) return nullptr;
    const QFileInfo file(FileName);
    if (!file.exists() || !file.isFile()) return nullptr;
    // Files of the play cache never go into the library; the folders are
    // compared as canonical paths, so no spelling of the path slips by.
    const QString caches = QFileInfo(GetCachesPath()).canonicalFilePath();
    // An empty canonical path means the cache folder does not exist, so there is nothing to
    // compare. Links are resolved, so a link to a file directly in that folder is refused as well.
    if (!caches.isEmpty() && file.canonicalPath() == caches) return nullptr;
    TKvoMediaManager* media = Media();
    if (!media) return nullptr;
    const QString name = file.absoluteFilePath();
    TKvoSongItem* song = media->FindSongByFileName(name);
    if (song) return song;
    TKvoFileItem* item = SongsManager->AddFile(name, false);
    song = item ? item->GetSongItem() : nullptr;
    if (!song) return nullptr;
    if (Added) *Added = true;
    SongsManager->RefreshMediaBrowser();
    if (Prompt) {
        QString artist;
        song->GetArtistName(artist);
        // The three texts go into one arg() call, which replaces the markers in a single pass: a
        // title that itself contains "%3" is shown as it is.
        emit FCore.Notice(Lang.GetText(QStringLiteral("TfmZynPlayer")),
                          Lang.GetText(QStringLiteral("Prompt_AddSongToLocalSuccess"))
                              .arg(TUltraText::ReadableCut(file.fileName(), TUltraText::ReadableNoteLength),
                                   TUltraText::ReadableCut(song->Title(), TUltraText::ReadableNoteLength),
                                   TUltraText::ReadableCut(artist, TUltraText::ReadableNoteLength)));
    }
    return song;
}

QStringList TKvoCoreLibrary::PlaylistTitles() const {
    QStringList titles;
    TKvoMediaManager* media = FOpen ? Media() : nullptr;
    TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
    for (int i = 0; lists && i < lists->PlaylistsCount(); ++i) {
        QString title;
        if (TKvoPlaylistItems* p = lists->GetPlaylist(i)) p->GetTitle(title);
        // A missing playlist still adds an empty title, so positions match playlist indexes: with
        // the second of three missing, the third title stays at index 2, the number
        // AddSongsToPlaylist and PlayPlaylist expect.
        titles << title;
    }
    return titles;
}

int TKvoCoreLibrary::CreatePlaylist(const QString& Title) {
    if (!FOpen) return -1;
    const int playlist = SongsManager->CreatePlaylist(Title);
    if (playlist >= 0) emit FCore.PlaylistCreated(playlist);
    return playlist;
}

void TKvoCoreLibrary::AddSongsToPlaylist(int Playlist, const QList<uint32_t>& SongIds) {
    TKvoMediaManager* media = FOpen ? Media() : nullptr;
    TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
    if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
    std::vector<TKvoSongItem*> songs;
    // Order and repeats are kept: an id given twice puts its song in twice.
    for (uint32_t id : SongIds)
        if (TKvoSongItem* s = media->Songs()->FindSongById(int32_t(id))) songs.push_back(s);
    if (songs.empty()) return;
    SongsManager->AddSongsToPlaylist(songs, lists->GetPlaylist(Playlist));
    SongsManager->SetDataModified(true);
    SongsManager->RefreshMediaBrowser();
}

void TKvoCoreLibrary::PlayPlaylist(int Playlist) {
    TKvoMediaManager* media = FOpen ? Media() : nullptr;
    TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
    if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
    const int index = SongsManager->AddPlaylistToNowPlayings(lists->GetPlaylist(Playlist));
    // Zero is a valid position; a negative one means nothing was queued, and no play is requested.
    if (index >= 0) SongsManager->PlayNowPlayingItem(index);
}

int TKvoCoreLibrary::SongCount() const {
    TKvoMediaManager* media = FOpen ? Media() : nullptr;
    return media ? media->Songs()->GetCount() : 0;
}

int64_t TKvoCoreLibrary::MediaFilesSpace() const { return FOpen ? SongsManager->MediaFilesSpace() : 0; }

QStringList TKvoCoreLibrary::LibraryFileNames() const {
    QStringList names;
    TKvoMediaManager* media = FOpen ? Media() : nullptr;
    TKvoAllFileLinks* files = media ? media->Files() : nullptr;
    for (int i = 0; files && i < files->GetFileCount(); ++i) names << files->GetFile(i)->FileName();
    return names;
}

void TKvoCoreLibrary::StopLibraryScan() {
    if (!FOpen) return;
    // Threads are resumed before the stop, since a paused thread cannot act on a request to end.
    SongsManager->ResumeAllThreads();
    if (TKvoLocalManager* local = SongsManager->LocalMan()) {
        local->StopScan();
        // Both passes count as done, so the scan does not start again.
        local->QuickSearched = true;
        local->MyComputerScanned = true;
    }
}

void TKvoCoreLibrary::ClearLibrary() {
    if (!FOpen) return;
    SongsManager->ResumeAllThreads();
    // The scan is stopped first so that it does not add files while the collections are emptied.
    // Its pass flags are left alone here, unlike in StopLibraryScan, and the library stays open
    // afterwards.
    if (TKvoLocalManager* local = SongsManager->LocalMan()) local->StopScan();
    SongsManager->ClearLibrary();
    emit FCore.LibraryCleared();
}

void TKvoCoreLibrary::RemoveMissingSongs() {
    if (FOpen) SongsManager->RemoveMissingFiles();
}
