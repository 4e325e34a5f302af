#pragma once
// The hidden owner of the library page: creates the page once and binds it
// to the program core's library, which it opens as the page is built (the
// main window closes it through the core). The page reads the songs
// manager, so whatever frees the loader, the page goes first: either its
// docking parent freed it already, or the loader frees it.
#include <QObject>
#include <QPointer>
#include <memory>

class TKvoCoreLibrary;
class TKvoMediaCenter;
class TKvoProgramCore;
class TKvoSongsManager;
class TfmLocalManager;

class TfmLocalManLoader : public QObject {
    Q_OBJECT
public:
    // A loader on its own (tests, benchmarks) owns a core of its own.
    explicit TfmLocalManLoader(QObject* Parent = nullptr);
    // The program's: the library is the core's.
    explicit TfmLocalManLoader(TKvoProgramCore& Core, QObject* Parent = nullptr);
    ~TfmLocalManLoader() override;

    // Starts reading the library's data files on another core, so that the
    // page is built meanwhile: BeginOpenLibrary, CreateLibraryPage, then
    // OpenLibrary, which waits for the read and shows the library.
    void BeginOpenLibrary();
    void OpenLibrary();
    void CloseLibrary();
    // Creates the page when it does not exist yet, inside Parent when given
    // (else whoever docks it sets its parent; a page moved into a window has
    // its whole tree styled again).
    TfmLocalManager* CreateLibraryPage(QWidget* Parent = nullptr);

    TKvoProgramCore& Core() const { return FCore; }
    TKvoCoreLibrary& Library() const { return FLibrary; }
    TKvoMediaCenter* MediaCenter() const { return FMediaCenter.get(); }
    TKvoSongsManager* SongsManager() const { return FSongsManager.get(); }
    TfmLocalManager* LocalManager() const;
    bool PageCreated = false;

private:
    TfmLocalManLoader(std::unique_ptr<TKvoProgramCore> OwnCore, TKvoProgramCore* Core, QObject* Parent);
    // Declared first: a core of its own goes after everything else.
    std::unique_ptr<TKvoProgramCore> FOwnCore;
    TKvoProgramCore& FCore;
    TKvoCoreLibrary& FLibrary;
    std::unique_ptr<TKvoMediaCenter>& FMediaCenter;
    std::unique_ptr<TKvoSongsManager>& FSongsManager;
    QPointer<TfmLocalManager> FPage;
    bool FLibraryOpened = false;
};

// The page's contract (librarypagecontract.h) makes the loader a child of
// the main window, opens the core's library through it and hands the page
// to the window, which docks it: the window frees the docked page before
// the loader, and the library stays the core's.
