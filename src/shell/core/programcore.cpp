#include "shell/core/programcore.h"

#include <QFileInfo>
#include <QThread>

#include "download/kvolocaldownloadmanager.h"
#include "foundation/kvomediaplayersettings.h"
#include "library/kvosongsmanager.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"

TKvoProgramCore::TKvoProgramCore(const TKvoCoreSettings& Settings, QObject* Parent)
    : QObject(Parent), FSettings(Settings) {
    qRegisterMetaType<TJobSerial>("TJobSerial");
}

TKvoProgramCore::~TKvoProgramCore() {
    // The engines' last events, while they stop, reach no listener, and no
    // link makes a part anew.
    blockSignals(true);
    FClosing = true;
    // Now playing first (it plays finished downloads and library songs),
    // then the searches that feed it, the downloads, and the library last.
    FNowPlaying.reset();
    FSearches.reset();
    FDownloads.reset();
    FLibrary.reset();
}

TKvoCoreDownloads& TKvoProgramCore::Downloads() {
    if (!FDownloads) {
        FDownloads = std::make_unique<TKvoCoreDownloads>(*this);
        LinkDownloads();
    }
    return *FDownloads;
}

TKvoCoreNowPlaying& TKvoProgramCore::NowPlaying() {
    if (!FNowPlaying) {
        FNowPlaying = std::make_unique<TKvoCoreNowPlaying>(*this);
        LinkNowPlaying();
    }
    return *FNowPlaying;
}

TKvoCoreSearches& TKvoProgramCore::Searches() {
    if (!FSearches) {
        FSearches = std::make_unique<TKvoCoreSearches>(*this);
        LinkSearches();
    }
    return *FSearches;
}

TKvoCoreLibrary& TKvoProgramCore::Library() {
    if (!FLibrary) {
        FLibrary = std::make_unique<TKvoCoreLibrary>(*this);
        LinkLibrary();
    }
    return *FLibrary;
}

TKvoCoreLibrary* TKvoProgramCore::OpenedLibrary() const {
    return FLibrary && FLibrary->IsOpen() ? FLibrary.get() : nullptr;
}

TKvoCoreDownloads* TKvoProgramCore::LoadedDownloads() const {
    return FDownloads && FDownloads->IsLoaded() ? FDownloads.get() : nullptr;
}

TKvoCoreNowPlaying& TKvoProgramCore::ReadyNowPlaying() {
    TKvoCoreNowPlaying& part = NowPlaying();
    if (!part.IsLoaded()) {
        part.ApplySettings();
        part.Load();
    }
    return part;
}

TKvoCoreDownloads& TKvoProgramCore::ReadyDownloads() {
    TKvoCoreDownloads& part = Downloads();
    part.Load();
    return part;
}

void TKvoProgramCore::LinkDownloads() {
    // A finished download plays at once when the settings say so (the
    // list kept), from its entry of the finished catalog; then it joins
    // the library once that is open (the user told of it).
    FDownloads->FinishedLink = [this](const QString& Path) {
        if (FClosing) return;
        const TKvoMediaPlayerSettings* settings = FSettings.Player;
        if (settings && settings->Download->PlayWhenDownloadComplete) {
            TKvoLocalDownloadManager* catalog = FDownloads->CatalogMan.get();
            const TKvoLocalDownItemObject* done = catalog->CompleteCatalog();
            const int entry = catalog->IndexOfCompletedPath(Path);
            if (const TKvoLocalDownItemObject* n = done && entry >= 0 ? done->GetItem(entry) : nullptr) {
                TKvoCoreNowPlaying& play = ReadyNowPlaying();
                play.PlayFinishedDownload(n->Job());
                play.Save();
            }
        }
        if (FLibrary && FLibrary->IsOpen()) FLibrary->AddFileToLibrary(Path, true);
    };
}

void TKvoProgramCore::LinkNowPlaying() {
    TKvoSimplePlaylistManager* list = FNowPlaying->NowPlayingList.get();
    // A song the play cache finished goes to the download folder and
    // joins the finished downloads; the list plays it from there.
    list->OnSendSongToDownloadFolder = [this](TKvoSimplePlaylistManager*, TKvoDownloadedSongData* Data, QString& Path) {
        Path.clear();
        if (FClosing || !Data || Data->CachedFileName.isEmpty()) return;
        Path = ReadyDownloads().ImportDownloadedSong(Data);
    };
    // A file the list cached to its end, or took in, joins the library
    // once the library is open (the user is told of a song added).
    list->OnPlayItemDownloadedDone = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* Entry) {
        if (FLibrary && FLibrary->IsOpen()) FLibrary->AddFileToLibrary(Entry->FilePath, true);
    };
    list->OnAddSongItem = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* Entry) {
        const QFileInfo file(Entry->FilePath);
        if (FLibrary && FLibrary->IsOpen() && file.exists() && file.isFile())
            FLibrary->AddFileToLibrary(Entry->FilePath, true);
    };
    LinkNowPlayingToSearches();
    LinkNowPlayingToLibrary();
}

void TKvoProgramCore::LinkNowPlayingToSearches() {
    // The list searches its entries' links with the program's one link
    // search; the core frees the list before the search.
    if (FNowPlaying && FSearches) FNowPlaying->NowPlayingList->SearchCaches = FSearches->Modules->SearchCaches.get();
}

void TKvoProgramCore::LinkNowPlayingToLibrary() {
    if (!FNowPlaying || !FLibrary) return;
    // The entries find their songs in the library (the core frees the list
    // before the library), and a library song that begins to sound is a
    // play the listening habits learn (recently played, top hits): a change
    // the library saves.
    TKvoSongsManager* songs = FLibrary->SongsManager.get();
    FNowPlaying->NowPlayingList->SongsMan = songs;
    FNowPlaying->SongPlayedLink = [songs](TKvoSongItem* Song) {
        songs->RecordSongPlayed(Song);
        songs->SetDataModified(true);
    };
}

void TKvoProgramCore::LinkSearches() {
    TKvoSongSearchCaches* caches = FSearches->Modules->SearchCaches.get();
    // A finished request and a given-up one both end the song's search;
    // the request says whom it was for.
    caches->OnValidItem = [this](TKvoSongSearchCaches*, TKvoSongSearchCacheItem* Request) {
        Q_ASSERT(QThread::currentThread() == thread());
        if (!Request || FClosing) return;
        if (Request->Caller == TKvoSearchCaller::NowPlaying) {
            if (FNowPlaying) FNowPlaying->SearchCacheDone(Request);
        } else if (Request->Caller == TKvoSearchCaller::Downloads) {
            // A search that found only one link by its give-up time hands
            // that link over and still tries once more with the first word,
            // then answers again, with links or with none. The download was
            // made from the first answer: a second would be a second copy
            // of the song, or a "no link" for a song already downloading.
            if (Request->Serial != 0 && Request->Serial == FAnsweredDownloadSearch) return;
            FAnsweredDownloadSearch = Request->Serial;
            QString why;
            if (ReadyDownloads().DownloadSearchCacheItem(Request, why) < 0 && !why.isEmpty()) emit DownloadRefused(why);
        }
    };
    caches->OnSearchFailed = caches->OnValidItem;
    // The search is free again: the list's next entry that waits for
    // its links is searched.
    caches->OnStopped = [this](TKvoSongSearchCaches*) {
        if (FNowPlaying) FNowPlaying->NowPlayingList->StartCaches();
    };
    LinkNowPlayingToSearches();
}

void TKvoProgramCore::LinkLibrary() {
    // The library hands its songs to now playing, plays one of them and
    // empties the list ("play all").
    TKvoSongsManager* songs = FLibrary->SongsManager.get();
    songs->OnAddSongItemToNowPlayings = [this](TUltraComponent*, TKvoSongItem* Song) {
        if (FClosing) return -1;
        const int index = ReadyNowPlaying().AddLibrarySong(Song);
        if (index >= 0) emit LibrarySongQueued(index);
        return index;
    };
    songs->OnAddSongItemsToNowPlayings = [this](TUltraComponent*, const std::vector<TKvoSongItem*>& Songs) {
        if (FClosing) return -1;
        const int index = ReadyNowPlaying().AddLibrarySongs(Songs);
        if (index >= 0) emit LibrarySongQueued(index);
        return index;
    };
    songs->OnPlayNowPlayingItem = [this](TUltraComponent*, int Index) {
        if (!FClosing) ReadyNowPlaying().PlayIndex(Index);
    };
    songs->OnClearNowPlayings = [this](TUltraComponent*) {
        if (!FClosing) ReadyNowPlaying().Clear();
    };
    LinkNowPlayingToLibrary();
}

#include "moc_programcore.cpp"
