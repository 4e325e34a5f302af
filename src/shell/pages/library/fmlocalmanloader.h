#pragma once
// The hidden owner of the library: creates the media center and the songs
// manager, creates the library page once and binds it, and opens and
// closes the library for the main window. The page reads the songs manager
// and hangs its handlers on it, so whatever frees the loader, the page goes
// first: either its docking parent freed it already, or the loader frees it.
#include <QObject>
#include <QPointer>
#include <memory>

class TKvoMediaCenter;
class TKvoSongsManager;
class TfmLocalManager;

class TfmLocalManLoader : public QObject {
    Q_OBJECT
public:
    explicit TfmLocalManLoader(QObject* Parent = nullptr);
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

    TKvoMediaCenter* MediaCenter() const { return FMediaCenter.get(); }
    TKvoSongsManager* SongsManager() const { return FSongsManager.get(); }
    TfmLocalManager* LocalManager() const;
    bool PageCreated = false;

private:
    void CreateLibraryObjects();
    std::unique_ptr<TKvoMediaCenter> FMediaCenter;
    std::unique_ptr<TKvoSongsManager> FSongsManager;
    QPointer<TfmLocalManager> FPage;
    bool FLibraryOpened = false;
};

// The main window builds the page with its loader through the page's
// contract (librarypagecontract.h): the loader is a child of the main
// window, so it outlives the page the window docks and frees first.
