// The library loader and the library page's entry in the main window.
#include "shell/fmlocalmanloader.h"

#include "foundation/apppaths.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "shell/centerpages.h"
#include "shell/fmlocalmanager.h"
#include "shell/fmzynplayer.h"

// Creates the library's objects, binds the library page to them and offers the page's functions to
// the main window as callbacks. RegisterLibraryPage supplies a factory that makes the loader, then
// the page, and opens the library last, so the page is already connected when the songs arrive.
// The page and the callbacks share the loader's songs manager, and the loader is deleted along
// with the page.
TfmLocalManLoader::TfmLocalManLoader(QObject* Parent) : QObject(Parent) {
    CreateLibraryObjects();
    if (FSongsManager) FSongsManager->SessionEnded = false;
}

TfmLocalManLoader::~TfmLocalManLoader() {
    // The songs manager holds a plain pointer to the media center, so it has to go first.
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
    FSongsManager->SetMediaCenter(FMediaCenter.get());
}

// Makes the page on the first call and returns the same one afterwards. The browsers must exist
// before the songs manager is bound to them.
TfmLocalManager* TfmLocalManLoader::CreateLibraryPage() {
    if (FPage) return FPage;
    FPage = new TfmLocalManager;
    FPage->CreateBrowsers();
    FPage->SetSongsManager(FSongsManager.get());
    PageCreated = true;
    return FPage;
}

void TfmLocalManLoader::OpenLibrary() {
    // Notification is switched on before the library opens, and the first view is shown only once
    // opening has returned.
    if (FSongsManager->LocalMan()) FSongsManager->LocalMan()->SetNotifyMode(true);
    FSongsManager->OpenLibrary();
    if (FPage) FPage->ShowInitialView();
}

void TfmLocalManLoader::CloseLibrary() {
    if (FPage) FPage->CloseScanInfo();
    FSongsManager->CloseLibrary();
}

namespace {
// The page owns its loader: the loader goes with the page.
class TLoaderHolder : public QObject {
public:
    // As a QObject child of the page, the holder is destroyed with it and takes the loader along.
    TLoaderHolder(QObject* Parent, TfmLocalManLoader* L) : QObject(Parent), Loader(L) {}
    ~TLoaderHolder() override { delete Loader; }
    TfmLocalManLoader* Loader;
};
}  // namespace

void RegisterLibraryPage() {
    RegisterCenterPage(cpLocalMan, [](TfmZynPlayer* Main) -> QWidget* {
        auto* loader = new TfmLocalManLoader;
        TfmLocalManager* page = loader->CreateLibraryPage();
        new TLoaderHolder(page, loader);
        loader->OpenLibrary();
        // The callbacks keep plain pointers to page and loader, so they may be called only while
        // the page lives.
        TKvoPageCalls& calls = Main->Calls;
        calls.ShowLibraryView = [page](int View) { page->ShowView(View); };
        calls.LibraryViewTitle = [page](int View) { return page->GetCatalogRootTitle(View, 0); };
        calls.SongCount = [loader] {
            // Without a local manager or its media manager the count is 0.
            TKvoLocalManager* l = loader->SongsManager()->LocalMan();
            return l && l->MediaManager ? l->MediaManager->Songs()->GetCount() : 0;
        };
        calls.CloseLibrary = [loader] { loader->CloseLibrary(); };
        calls.StopLibraryScan = [loader] {
            TKvoSongsManager* songs = loader->SongsManager();
            // Threads are resumed before the stop, since a paused one cannot run on to its end.
            songs->ResumeAllThreads();
            if (TKvoLocalManager* l = songs->LocalMan()) {
                l->StopScan();
                // Both passes count as done, so the scan does not start again.
                l->QuickSearched = true;
                l->MyComputerScanned = true;
            }
        };
        calls.ClearLibrary = [loader, page] {
            TKvoSongsManager* songs = loader->SongsManager();
            songs->ResumeAllThreads();
            // The scan is stopped before clearing, so it does not add songs to the emptied
            // library; the browsers are refreshed last to show the result.
            if (TKvoLocalManager* l = songs->LocalMan()) l->StopScan();
            songs->ClearLibrary();
            page->RefreshBrowsers();
        };
        calls.RemoveMissingSongs = [loader] { loader->SongsManager()->RemoveMissingFiles(); };
        calls.LocatePlaylist = [page](int Index) { page->LocateCatalogItem(Index); };
        return page;
    });
}
