// The library loader and the library page's contract with the main window.
#include "shell/pages/library/fmlocalmanloader.h"

#include "library/kvosongsearcher.h"

#include "foundation/apppaths.h"
#include "layers/image32.h"
#include "layers/ultracontrols.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvosongsmanager.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/librarypagecontract.h"
#include "widgets/fmglobalresource.h"

#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvosongitem.h"
#include <QAction>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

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
        else searcher->PrepareIndexWhenIdle();
    }
}

void TfmLocalManLoader::CloseLibrary() {
    if (FPage) FPage->CloseScanInfo();
    FSongsManager->CloseLibrary();
}

namespace {

TKvoMediaManager* MediaOf(const TfmLocalManLoader* Loader) {
    TKvoLocalManager* local = Loader->SongsManager()->LocalMan();
    return local ? local->MediaManager.get() : nullptr;
}

// What the library page and its library offer the main window, answered by
// the loader and the page. It lives as long as the loader; the main window
// asks it only while the page is there.
class TLoaderLibraryPage final : public QObject, public TKvoLibraryPage {
public:
    TLoaderLibraryPage(TfmLocalManLoader* Loader, TfmLocalManager* Page, TKvoLibraryPageNeeds& Needs)
        : QObject(Loader), FLoader(Loader), FPage(Page), FNeeds(Needs) {
        BindPage();
    }

    QWidget* Widget() override { return FPage.data(); }
    TKvoSongsManager* SongsManager() const override { return FLoader->SongsManager(); }

    QStringList PlaylistTitles() const override {
        QStringList titles;
        TKvoMediaManager* media = MediaOf(FLoader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        for (int i = 0; lists && i < lists->PlaylistsCount(); ++i) {
            QString title;
            if (TKvoPlaylistItems* p = lists->GetPlaylist(i)) p->GetTitle(title);
            titles << title;
        }
        return titles;
    }
    int CreatePlaylist(const QString& Title) override {
        const int playlist = FLoader->SongsManager()->CreatePlaylist(Title);
        // The page lists the new playlist at once, not at the next change.
        if (playlist >= 0 && FPage) FPage->RefreshCurrentBrowser();
        return playlist;
    }
    void AddSongsToPlaylist(int Playlist, const QList<uint32_t>& SongIds) override {
        TKvoMediaManager* media = MediaOf(FLoader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
        std::vector<TKvoSongItem*> songs;
        for (uint32_t id : SongIds)
            if (TKvoSongItem* s = media->Songs()->FindSongById(int32_t(id))) songs.push_back(s);
        if (songs.empty()) return;
        TKvoSongsManager* manager = FLoader->SongsManager();
        manager->AddSongsToPlaylist(songs, lists->GetPlaylist(Playlist));
        manager->SetDataModified(true);
        manager->RefreshMediaBrowser();
    }
    void DeletePlaylist(int Playlist) override {
        if (FPage) FPage->DeletePlaylistAt(Playlist);
    }
    // The playlist's songs go to now playing (emptied first when the
    // settings say so) and the first of them plays.
    void PlayPlaylist(int Playlist) override {
        TKvoMediaManager* media = MediaOf(FLoader);
        TKvoAllPlaylistsLinks* lists = media ? media->Playlists() : nullptr;
        if (!lists || Playlist < 0 || Playlist >= lists->PlaylistsCount()) return;
        TKvoSongsManager* manager = FLoader->SongsManager();
        const int index = manager->AddPlaylistToNowPlayings(lists->GetPlaylist(Playlist));
        if (index >= 0) manager->PlayNowPlayingItem(index);
    }
    void LocatePlaylist(int Playlist) override {
        if (FPage) FPage->LocateCatalogItem(Playlist);
    }
    void ShowLibraryView(int View) override {
        if (FPage) FPage->ShowView(View);
    }
    // The songs of a drag: the selection of the list it came from, read
    // when the drop lands.
    QList<uint32_t> DraggedSongIds(QObject* Source) override {
        std::vector<TKvoSongItem*> songs;
        if (FPage && Source == FPage->paintMediaBrowser) FPage->CollectSelectedSongs(songs);
        QList<uint32_t> ids;
        for (const TKvoSongItem* s : songs) ids << uint32_t(s->SongId);
        return ids;
    }
    TKvoSongInfo AddFileToLibrary(const QString& FileName, bool& Added) override {
        Added = false;
        TKvoMediaManager* media = MediaOf(FLoader);
        if (!media) return {};
        TKvoSongItem* song = media->FindSongByFileName(FileName);
        if (!song) {
            TKvoFileItem* file = FLoader->SongsManager()->AddFile(FileName, false);
            song = file ? file->GetSongItem() : nullptr;
            if (!song) return {};
            Added = true;
            FLoader->SongsManager()->RefreshMediaBrowser();
        }
        TKvoSongInfo info;
        info.Valid = true;
        info.Title = song->Title();
        song->GetArtistName(info.Artist);
        info.SongId = uint32_t(song->SongId);
        info.Rating = song->Rate;
        return info;
    }
    int SongCount() const override {
        TKvoMediaManager* media = MediaOf(FLoader);
        return media ? media->Songs()->GetCount() : 0;
    }
    int64_t MediaFilesSpace() const override { return FLoader->SongsManager()->MediaFilesSpace(); }
    QStringList LibraryFileNames() const override {
        QStringList names;
        TKvoMediaManager* media = MediaOf(FLoader);
        TKvoAllFileLinks* files = media ? media->Files() : nullptr;
        for (int i = 0; files && i < files->GetFileCount(); ++i) names << files->GetFile(i)->FileName();
        return names;
    }
    void StopLibraryScan() override {
        TKvoSongsManager* songs = FLoader->SongsManager();
        songs->ResumeAllThreads();
        if (TKvoLocalManager* l = songs->LocalMan()) {
            l->StopScan();
            // Both passes count as done, so the scan does not start again.
            l->QuickSearched = true;
            l->MyComputerScanned = true;
        }
    }
    void ClearLibrary() override {
        TKvoSongsManager* songs = FLoader->SongsManager();
        songs->ResumeAllThreads();
        if (TKvoLocalManager* l = songs->LocalMan()) l->StopScan();
        songs->ClearLibrary();
        if (FPage) FPage->RefreshBrowsers();
    }
    void RemoveMissingSongs() override { FLoader->SongsManager()->RemoveMissingFiles(); }
    void RescanLibrary() override {
        if (FPage) FPage->RescanMyComputer();
    }
    void CloseLibrary() override { FLoader->CloseLibrary(); }

private:
    // The page's own events meet the rest of the program's needs.
    void BindPage() {
        TfmLocalManager* page = FPage.data();
        TKvoLibraryPageNeeds& needs = FNeeds;
        page->OnNotify = [&needs](const QString& Title, const QString& Text) { needs.Notify(Title, Text); };
        page->OnLibraryRefreshed = [&needs](QObject*) { needs.LibraryRefreshed(); };
        // Library songs go to the now-playing page by id: as their files, or
        // searched online when the file is gone.
        page->AddSongToNowPlaying = [&needs](TKvoSongItem* Song) -> int {
            return Song ? needs.AddLibrarySongToNowPlaying(uint32_t(Song->SongId)) : -1;
        };
        page->OnNowPlayingChanged = [&needs] { needs.NowPlayingChanged(); };
        page->PlayNowPlaying = [&needs](int Index) { needs.PlayNowPlaying(Index); };
        // The lyric and ring cells of a song row open the browser page.
        page->BrowserFunction = [&needs](const char* Action, const QString& Title) {
            if (Title.trimmed().isEmpty()) return;
            if (qstrcmp(Action, "actSearchRing") == 0) needs.SearchRingOnWeb(Title);
            else needs.SearchLyricOnWeb(Title);
            needs.ShowPage(cpWebBrowser);
        };
    }

    TfmLocalManLoader* FLoader;
    QPointer<TfmLocalManager> FPage;
    TKvoLibraryPageNeeds& FNeeds;
};

}  // namespace

QString LibraryViewTitle(int View) { return TfmLocalManager::ViewTitle(View); }

TKvoLibraryPage* CreateLibraryPage(QObject* Owner, QWidget* Parent, TKvoLibraryPageNeeds& Needs) {
    auto* loader = new TfmLocalManLoader(Owner);
    loader->BeginOpenLibrary();
    TfmLocalManager* page = loader->CreateLibraryPage(Parent);
    loader->OpenLibrary();
    return new TLoaderLibraryPage(loader, page, Needs);
}

#include "moc_fmlocalmanloader.cpp"
