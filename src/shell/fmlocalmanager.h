#pragma once
// The library page: the local library in one of seven views, the artist
// browser or the list browser on one layer host with one shared scroll bar.
// The hidden loader (fmlocalmanloader.h) creates it and binds it to the
// songs manager. Everything runs on the main thread; library events that
// arrive on the scan thread are handed over by queued calls.
#include "foundation/ultralangtable.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollBar;
class QTimer;
class QToolButton;
class TImage32;
class TKvoArtistsBrowser;
class TKvoMediaBrowserPlusShow;
class TKvoMediaShowResource;
class TKvoSongsManager;
class TUltraComponent;

class TfmLocalManager : public QWidget {
    Q_OBJECT
public:
    explicit TfmLocalManager(QWidget* Parent = nullptr);
    ~TfmLocalManager() override;

    // Called by the loader in this order.
    void CreateBrowsers();
    void SetSongsManager(TKvoSongsManager* Manager);
    void ShowInitialView();
    void CloseScanInfo();

    // Called by the main window.
    void ShowView(int ShowType);
    void LocateCatalogItem(int Index);
    QString GetCatalogRootTitle(int ShowType, int Mode) const;
    int GetCatalogCount() const;
    QString GetCatalogTitle(int Index) const;
    void RefreshCurrentBrowser();
    void RefreshBrowsers();
    bool WheelAtCursor(int Delta);

    int ShowType() const { return FShowType; }
    TKvoArtistsBrowser* ArtistBrowser = nullptr;
    TKvoMediaBrowserPlusShow* ListBrowser = nullptr;
    TImage32* paintMediaBrowser = nullptr;
    QScrollBar* sbMediaBrowser = nullptr;

    // The millisecond clock of the throttles; tests replace it.
    std::function<uint32_t()> TickCount;
    uint32_t RefreshInterval = 3000;
    uint32_t FolderPromptInterval = 2000;
    bool FolderPromptEnabled = true;

    std::function<void(QObject* Sender)> OnLibraryRefreshed;
    std::function<void(QObject* Sender, int ShowType)> OnViewChanged;

    // The songs manager's refresh request: refreshes at most once per
    // RefreshInterval, and once more at the end of a burst so the last
    // change is shown; OnLibraryRefreshed fires for every request.
    void SongsManagerRefreshMediaBrowser();
    // The scan thread's folder event; safe from any thread.
    void ScanFolderEntered(const QString& Path);
    QString Prompt() const { return FPrompt; }
    int RefreshCount() const { return FRefreshCount; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void SwitchBrowser();
    void ApplyShowType();
    void RefreshView();
    void PostRefreshView();
    void SetPrompt(const QString& Text);
    void LayoutHost();
    uint32_t Now() const;

    TUltraLangTable FLang{QStringLiteral("LocalManager")};
    TKvoSongsManager* FSongsManager = nullptr;
    std::unique_ptr<TKvoMediaShowResource> FRes;
    int FShowType = 6;
    bool FRefreshPosted = false;
    bool FHaveRefreshed = false;
    uint32_t FLastRefresh = 0;
    bool FHaveFolderPrompt = false;
    uint32_t FLastFolderPrompt = 0;
    int FRefreshCount = 0;
    QString FPrompt;
    QWidget* pnlToolbar = nullptr;
    QToolButton* btnSelectLibraries = nullptr;
    QLabel* lbSeekTitle = nullptr;
    QLabel* lbSearch = nullptr;
    QTimer* FTrailingRefresh = nullptr;
};
