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
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/zynprogram.h"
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

TfmLocalManLoader::TfmLocalManLoader(QObject* Parent)
    : TfmLocalManLoader(std::make_unique<TKvoProgramCore>(ProgramCoreSettings()), nullptr, Parent) {}

TfmLocalManLoader::TfmLocalManLoader(TKvoProgramCore& Core, QObject* Parent)
    : TfmLocalManLoader(nullptr, &Core, Parent) {}

TfmLocalManLoader::TfmLocalManLoader(std::unique_ptr<TKvoProgramCore> OwnCore, TKvoProgramCore* Core, QObject* Parent)
    : QObject(Parent),
      FOwnCore(std::move(OwnCore)),
      FCore(Core ? *Core : *FOwnCore),
      FLibrary(FCore.Library()),
      FMediaCenter(FLibrary.MediaCenter),
      FSongsManager(FLibrary.SongsManager) {}

TfmLocalManager* TfmLocalManLoader::LocalManager() const { return FPage.data(); }

TfmLocalManLoader::~TfmLocalManLoader() {
    // The page's browsers point into the library: it goes before the
    // library (a core of this loader's own goes after it).
    delete FPage.data();
}

TfmLocalManager* TfmLocalManLoader::CreateLibraryPage(QWidget* Parent) {
    if (FPage) return FPage;
    FPage = new TfmLocalManager(FCore, Parent);
    FPage->CreateBrowsers();
    FPage->BindLibrary();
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
    if (!FLibraryOpened) FLibrary.BeginOpenLibrary();
}

void TfmLocalManLoader::OpenLibrary() {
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
        FLibrary.OpenLibrary();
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
    // The page hides its scan pop-up as the core tells the library closes.
    FLibrary.CloseLibrary();
}

namespace {

// What the library page offers the main window as the library's view. It
// lives as long as the loader; the main window asks it only while the page
// is there.
class TLoaderLibraryPage final : public QObject, public TKvoLibraryPage {
public:
    TLoaderLibraryPage(TfmLocalManLoader* Loader, TfmLocalManager* Page, TKvoPageServices& Services)
        : QObject(Loader), FLoader(Loader), FPage(Page), FServices(Services) {
        BindPage();
    }

    QWidget* Widget() override { return FPage.data(); }

    void DeletePlaylist(int Playlist) override {
        if (FPage) FPage->DeletePlaylistAt(Playlist);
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
    void RescanLibrary() override {
        if (FPage) FPage->RescanMyComputer();
    }

private:
    // The page's own events meet what every page asks of the program.
    void BindPage() {
        TfmLocalManager* page = FPage.data();
        TKvoPageServices& services = FServices;
        page->OnNotify = [&services](const QString& Title, const QString& Text) { services.Notify(Title, Text); };
        // Library songs go to the core's now-playing list: as their files, or
        // searched online when the file is gone.
        TKvoProgramCore& core = FLoader->Core();
        page->AddSongToNowPlaying = [&core](TKvoSongItem* Song) -> int {
            return Song ? core.ReadyNowPlaying().AddLibrarySong(Song) : -1;
        };
        page->OnNowPlayingChanged = [&core] { core.ReadyNowPlaying().EntriesEdited(); };
        page->PlayNowPlaying = [&core](int Index) { core.ReadyNowPlaying().PlayIndex(Index); };
        // The lyric and ring cells of a song row open the browser page.
        page->BrowserFunction = [&services](const char* Action, const QString& Title) {
            if (Title.trimmed().isEmpty()) return;
            if (qstrcmp(Action, "actSearchRing") == 0) services.SearchRingOnWeb(Title);
            else services.SearchLyricOnWeb(Title);
            services.ShowPage(cpWebBrowser);
        };
    }

    TfmLocalManLoader* FLoader;
    QPointer<TfmLocalManager> FPage;
    TKvoPageServices& FServices;
};

}  // namespace

QString LibraryViewTitle(int View) { return TfmLocalManager::ViewTitle(View); }

TKvoSongInfo LibrarySongInfo(const TKvoSongItem* Song) {
    if (!Song) return {};
    TKvoSongInfo info;
    info.Valid = true;
    info.Title = Song->Title();
    Song->GetArtistName(info.Artist);
    info.SongId = uint32_t(Song->SongId);
    info.Rating = Song->Rate;
    return info;
}

TKvoLibraryPage* CreateLibraryPage(QObject* Owner, QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    auto* loader = new TfmLocalManLoader(Core, Owner);
    loader->BeginOpenLibrary();
    TfmLocalManager* page = loader->CreateLibraryPage(Parent);
    loader->OpenLibrary();
    return new TLoaderLibraryPage(loader, page, Services);
}

#include "moc_fmlocalmanloader.cpp"
