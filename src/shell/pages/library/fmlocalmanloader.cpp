// The library loader and the library page's entry in the main window.
#include "shell/pages/library/fmlocalmanloader.h"

#include "library/kvosongsearcher.h"

#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvosongsmanager.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "library/kvomediagroups.h"
#include "layers/image32.h"
#include "layers/ultracontrols.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvosongitem.h"

TfmLocalManLoader::TfmLocalManLoader(QObject* Parent) : QObject(Parent) {
    CreateLibraryObjects();
    if (FSongsManager) FSongsManager->SessionEnded = false;
}

TfmLocalManager* TfmLocalManLoader::LocalManager() const { return FPage.data(); }

TfmLocalManLoader::~TfmLocalManLoader() {
    // The page's handlers and browsers point into the library: it goes
    // before the songs manager, never after.
    delete FPage.data();
    FSongsManager.reset();
    FMediaCenter.reset();
}

void TfmLocalManLoader::CreateLibraryObjects() {
    FMediaCenter = std::make_unique<TKvoMediaCenter>();
    FMediaCenter->SetWorkPath(AppPath());
    FMediaCenter->SetMainWnd(this);
    PageCreated = false;
    FSongsManager = std::make_unique<TKvoSongsManager>();
    FSongsManager->WorkPath = AppPath();
    // The library settings (scan state, habits, "play all" rules) are the
    // program's own.
    FSongsManager->Options = fmGlobalResource ? fmGlobalResource->LocalSettings.get() : nullptr;
    FSongsManager->SetMediaCenter(FMediaCenter.get());
}

TfmLocalManager* TfmLocalManLoader::CreateLibraryPage(QWidget* Parent) {
    if (FPage) return FPage;
    FPage = new TfmLocalManager(Parent);
    FPage->CreateBrowsers();
    FPage->SetSongsManager(FSongsManager.get());
    if (FLibraryOpened) {
        FPage->LibraryOpened();
        FPage->ShowInitialView();
    }
    PageCreated = true;
    return FPage;
}

namespace {

// Runs a call once, from the event loop, after a widget has painted: work
// the first frame does not need then never holds it back. A widget that is
// not drawn within a second (a minimised window) has it run then anyway.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* Widget, std::function<void()> Call) : QObject(Widget), FCall(std::move(Call)) {
        Widget->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { Run(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && FCall) QTimer::singleShot(0, this, [this] { Run(); });
        return false;
    }

private:
    void Run() {
        if (!FCall) return;
        const std::function<void()> call = std::exchange(FCall, nullptr);
        deleteLater();
        call();
    }
    std::function<void()> FCall;
};

}  // namespace

void TfmLocalManLoader::BeginOpenLibrary() {
    if (!FLibraryOpened) FSongsManager->BeginOpenLibrary();
}

void TfmLocalManLoader::OpenLibrary() {
    if (FSongsManager->LocalMan()) FSongsManager->LocalMan()->SetNotifyMode(true);
    {
        // The page's pictures are decoded on another core while the library
        // is read: its first view draws them.
        std::jthread pictures;
        if (TKvoMediaShowResource* res = FPage ? FPage->ShowResource() : nullptr) {
            try {
                pictures = std::jthread([res] { res->LoadPendingBitmaps(); });
            } catch (const std::system_error&) {
                // No thread to be had: the first paint decodes them.
            }
        }
        FSongsManager->OpenLibrary();
    }
    FLibraryOpened = true;
    if (FPage) {
        FPage->LibraryOpened();
        FPage->ShowInitialView();
    }
    // The local search's texts are prepared once the page is up, in slices
    // while the program is idle: a search typed before then finishes them.
    // A page on screen shows its first view before the first slice.
    if (TKvoSongSearcher* searcher = FSongsManager->LocalSongSearcher.get()) {
        if (FPage && FPage->isVisible() && FPage->paintMediaBrowser)
            new TAfterFirstPaint(FPage->paintMediaBrowser, [searcher] { searcher->PrepareIndexWhenIdle(); });
        else
            searcher->PrepareIndexWhenIdle();
    }
}

void TfmLocalManLoader::CloseLibrary() {
    if (FPage) FPage->CloseScanInfo();
    FSongsManager->CloseLibrary();
}

namespace {

TKvoMediaManager* MediaOf(TfmLocalManLoader* Loader) {
    TKvoLocalManager* local = Loader->SongsManager()->LocalMan();
    return local ? local->MediaManager.get() : nullptr;
}

// The main window's playlist, drop and new-file calls, answered by the
// library. Songs travel as ids: one deleted meanwhile is skipped.
void BindLibraryCalls(TfmZynPlayer* Main, TfmLocalManLoader* Loader, TfmLocalManager* Page) {
    TKvoPageCalls& calls = Main->Calls;
    const QPointer<TfmLocalManager> live(Page);
    calls.PlaylistTitles = [Loader] {
        QStringList titles;
        TKvoMediaManager* media = MediaOf(Loader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        for (int i = 0; lists && i < lists->PlaylistsCount(); ++i) {
            QString title;
            if (TKvoPlaylistItems* p = lists->GetPlaylist(i)) p->GetTitle(title);
            titles << title;
        }
        return titles;
    };
    calls.CreatePlaylist = [Loader](const QString& Title) { return Loader->SongsManager()->CreatePlaylist(Title); };
    calls.AddSongsToPlaylist = [Loader](int Playlist, const QList<uint32_t>& SongIds) {
        TKvoMediaManager* media = MediaOf(Loader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
        std::vector<TKvoSongItem*> songs;
        for (uint32_t id : SongIds)
            if (TKvoSongItem* s = media->Songs()->FindSongById(int32_t(id))) songs.push_back(s);
        if (songs.empty()) return;
        TKvoSongsManager* manager = Loader->SongsManager();
        manager->AddSongsToPlaylist(songs, lists->GetPlaylist(Playlist));
        manager->SetDataModified(true);
        manager->RefreshMediaBrowser();
    };
    // The songs of a drag: the selection of the list it came from, read
    // when the drop lands.
    calls.CollectDraggedSongIds = [live](QObject* Source) {
        std::vector<TKvoSongItem*> songs;
        if (live && Source == live->paintMediaBrowser) live->CollectSelectedSongs(songs);
        QList<uint32_t> ids;
        for (TKvoSongItem* s : songs) ids << uint32_t(s->SongId);
        return ids;
    };
    calls.AddFileToLibrary = [Loader](const QString& FileName, bool& Added) -> TKvoSongInfo {
        Added = false;
        TKvoMediaManager* media = MediaOf(Loader);
        if (!media) return {};
        TKvoSongItem* song = media->FindSongByFileName(FileName);
        if (!song) {
            TKvoFileItem* file = Loader->SongsManager()->AddFile(FileName, false);
            song = file ? file->GetSongItem() : nullptr;
            if (!song) return {};
            Added = true;
            Loader->SongsManager()->RefreshMediaBrowser();
        }
        TKvoSongInfo info;
        info.Valid = true;
        info.Title = song->Title();
        song->GetArtistName(info.Artist);
        info.SongId = uint32_t(song->SongId);
        info.Rating = song->Rate;
        return info;
    };
    calls.MediaFilesSpace = [Loader] { return Loader->SongsManager()->MediaFilesSpace(); };
    calls.LibraryFileNames = [Loader] {
        QStringList names;
        TKvoMediaManager* media = MediaOf(Loader);
        TKvoAllFileLinks* files = media ? media->Files() : nullptr;
        for (int i = 0; files && i < files->GetFileCount(); ++i) names << files->GetFile(i)->FileName();
        return names;
    };
    // A playlist's songs go to now playing (emptied first when the settings
    // say so) and the first of them plays.
    calls.PlayPlaylist = [Loader](int Playlist) {
        TKvoMediaManager* media = MediaOf(Loader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
        TKvoSongsManager* manager = Loader->SongsManager();
        const int index = manager->AddPlaylistToNowPlayings(lists->GetPlaylist(Playlist));
        if (index >= 0) manager->PlayNowPlayingItem(index);
    };
    calls.DeletePlaylist = [live](int Playlist) {
        if (live) live->DeletePlaylistAt(Playlist);
    };
}

}  // namespace

void RegisterLibraryPage() {
    RegisterCenterPage(cpLocalMan, [](TfmZynPlayer* Main) -> QWidget* {
        auto* loader = new TfmLocalManLoader(Main);
        loader->BeginOpenLibrary();
        TfmLocalManager* page = loader->CreateLibraryPage(Main->fpModule);
        loader->OpenLibrary();
        page->OnNotify = [Main](const QString& Title, const QString& Text) { Main->Notify(Title, Text); };
        page->OnLibraryRefreshed = [Main](QObject*) { Main->LibraryPlaylistsChanged(); };
        // Library songs go to the now-playing page as local files; the page
        // is asked for when a song is added, never while pages are built.
        page->AddSongToNowPlaying = [Main, loader](TKvoSongItem* Song) -> int {
            TKvoLocalManager* local = loader->SongsManager()->LocalMan();
            TKvoMediaManager* media = local ? local->MediaManager.get() : nullptr;
            TKvoFileItem* file = Song && media ? media->Files()->FindFileById(Song->FileId()) : nullptr;
            if (!file) return -1;
            Main->EnsurePlayCenter();
            if (!Main->Calls.AddLocalFileToNowPlaying) return -1;
            TKvoArtistItem* artist = media->Artists()->FindArtistById(Song->ArtistId());
            TKvoAlbumItem* album = media->Albums()->FindAlbumById(Song->AlbumId());
            return Main->Calls.AddLocalFileToNowPlaying(file->FileName(), uint8_t(file->SongType), file->FileSize,
                                                        album ? album->AlbumName() : QString(),
                                                        artist ? artist->ArtistName() : QString(), Song->Title());
        };
        page->PlayNowPlaying = [Main](int Index) {
            if (Main->Calls.PlayIndex) Main->Calls.PlayIndex(Index);
        };
        TKvoPageCalls& calls = Main->Calls;
        // The calls outlive the page while the window shuts down: each one
        // checks that the page is still there.
        const QPointer<TfmLocalManager> live(page);
        calls.ShowLibraryView = [live](int View) {
            if (live) live->ShowView(View);
        };
        calls.SongCount = [loader] {
            TKvoLocalManager* l = loader->SongsManager()->LocalMan();
            return l && l->MediaManager ? l->MediaManager->Songs()->GetCount() : 0;
        };
        calls.CloseLibrary = [loader] { loader->CloseLibrary(); };
        calls.StopLibraryScan = [loader] {
            TKvoSongsManager* songs = loader->SongsManager();
            songs->ResumeAllThreads();
            if (TKvoLocalManager* l = songs->LocalMan()) {
                l->StopScan();
                // Both passes count as done, so the scan does not start again.
                l->QuickSearched = true;
                l->MyComputerScanned = true;
            }
        };
        calls.ClearLibrary = [loader, live] {
            TKvoSongsManager* songs = loader->SongsManager();
            songs->ResumeAllThreads();
            if (TKvoLocalManager* l = songs->LocalMan()) l->StopScan();
            songs->ClearLibrary();
            if (live) live->RefreshBrowsers();
        };
        calls.RemoveMissingSongs = [loader] { loader->SongsManager()->RemoveMissingFiles(); };
        calls.RescanLibrary = [live] {
            if (live) live->RescanMyComputer();
        };
        calls.LocatePlaylist = [live](int Index) {
            if (live) live->LocateCatalogItem(Index);
        };
        calls.SongsManager = [loader] { return loader->SongsManager(); };
        // The lyric and ring cells of a song row open the browser page.
        page->BrowserFunction = [Main](const char* Action, const QString& Title) {
            if (Title.trimmed().isEmpty()) return;
            if (qstrcmp(Action, "actSearchRing") == 0) Main->SearchRingOnWeb(Title);
            else Main->SearchLyricOnWeb(Title);
            Main->ShowBrowserPage();
        };
        BindLibraryCalls(Main, loader, page);
        return page;
    });
}
