#pragma once
// The program's main window. It docks one center page at a time in its
// module panel (a QStackedWidget; each page is built from its contract on
// first use, or after the first frame for the pages it hides), shows the
// catalog on the left, the search box, the transport bar and the library
// line, lives in the notification area, and runs the program's start-up
// timer and its shutdown. The search box, the transport bar and the catalog
// are widgets of their own (searchbox.h, transportbar.h, catalogpanel.h)
// that hold no page: the window routes their signals (CreateControls).
//
// The engines are the program core's (Core()); pages are views of it.
// Every page asks the rest of the program through the one services
// interface and tells it through its own signals, both connected in
// fmzynplayer_wiring.cpp, the one file that includes a page's class;
// elsewhere the window sees a page through its contract. Requests from
// outside (another copy's "show", the outside "quit", the end of the
// session) arrive as events of the main loop and run ShutdownOnce at most
// once. Everything here runs on the main thread.
#include "download/multilinkdownloadstate.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "shell/mainwindow/catalogmodel.h"
#include "shell/mainwindow/centerpages.h"
#include "widgets/ultratransbutton.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class TUltraRegIniFile;
class TUltraFormState;
class TUltraTrayIcon;
class TUltraMessageToast;
class TImageList;
class TKvoSearchHistoriesManager;
class TKvoCheckExistSongsData;
class TfmMessagesCenter;
class TfmPromptMusicCenterGetting;
class TKvoSessionEndWatcher;
class TfmOnlineUpgradeCenter;
class TfmOptions;
class TfmTips;
class TKvoBrowserPage;
class TfmLocalManager;
class TfmWebBrowser;
class TfmSearchCenter;
class TfmDownloadCenter;
class TKvoProgramCore;
class TKvoDownloadPage;
class TKvoLibraryPage;
class TKvoNowPlayingPage;
class TKvoSearchPage;
class TKvoSyncPage;
class TKvoSearchBox;
class TKvoTransportBar;
class TKvoCatalogPanel;
enum TKvoNowPlayingCommand : int;
enum TKvoSearchStart : uint8_t;

// Which lists a keyword was found in, and where (-1: not there).
struct TKvoExistSongs {
    bool InPlaylist = false, Downloading = false, Downloaded = false;
    int PlaylistIndex = -1, DownloadingIndex = -1, DownloadedIndex = -1;
    bool Any() const { return InPlaylist || Downloading || Downloaded; }
};

class TfmZynPlayer : public QMainWindow {
    // A window made on its own owns its core; declared first, it goes after
    // every other member (and after the pages, which go with the body).
    std::unique_ptr<TKvoProgramCore> FOwnCore;
    TKvoProgramCore& FCore;

public:
    // A window on its own, with a core of its own.
    explicit TfmZynPlayer(QWidget* Parent = nullptr);
    // The program's window: a view of Core, which outlives it.
    explicit TfmZynPlayer(TKvoProgramCore& Core, QWidget* Parent = nullptr);
    ~TfmZynPlayer() override;
    // The program's start-up, the one the program's main runs and the
    // window tests share: the window made, its hidden pages built after its
    // first frame, shown unless started in the tray. The program (its core)
    // goes with the window (TZynProgram::StartOwnedByWindow).
    static TfmZynPlayer* StartProgram();
    // The same with the window on Core (TZynProgram::Start).
    static TfmZynPlayer* StartProgram(TKvoProgramCore& Core);
    // The engines of the program and their events.
    TKvoProgramCore& Core() const { return FCore; }

    // Set before Show: the steps the process's end runs (tests replace the
    // end of the process; the program's default calls _exit).
    static std::function<void(int Code)> ExitProcess;
    // Where the balloons (title, text) go; empty: the tray icon's balloon,
    // or a message in the window when there is no tray icon.
    std::function<void(const QString& Title, const QString& Text)> Notifier;

    TUltraLangTable Lang{QStringLiteral("ZynPlayer")};

    // The search box, the transport bar and the catalog: widgets of their
    // own, whose requests the window routes (CreateControls).
    TKvoSearchBox* SearchBox() const { return FSearchBox; }
    TKvoTransportBar* TransportBar() const { return FTransportBar; }
    TKvoCatalogPanel* Catalog() const { return FCatalog; }

    // State.
    int CurrentRoot() const { return FCurrentRoot; }
    int CurrentPage() const { return FCurrentPage; }
    bool StartedHidden() const { return FStartedHidden; }
    TfmMessagesCenter* MessagesCenter() const { return FMessagesCenter.get(); }
    TUltraTrayIcon* TrayIcon() const { return FTrayIcon.get(); }

    // Visibility, quit and shutdown.
    void ReShowWindow();
    void TrayRestoreApp();
    void CloseProgram();  // the outside quit request
    void ShutdownOnce();
    // The ordered save steps; ends the process through ExitProcess.
    void Shutdown(std::optional<IniFile::WriteBatch>* SettingsBatch = nullptr);
    bool ShutdownDone() const { return FShutdownDone; }

    QWidget* PageWidget(int Page) const;
    // What the built pages offer (nullptr until built and once gone).
    TKvoDownloadPage* DownloadPage() const { return FDownloadPage.get(); }
    TKvoLibraryPage* LibraryPage() const { return FLibraryPage.get(); }
    void EnsureWebBrowser() { EnsurePage(cpWebBrowser); }
    void EnsureSearchCenter();
    void EnsurePlayCenter();
    // What the now-playing page offers, the page built first when it is not
    // there yet (nullptr only while it is being built).
    TKvoNowPlayingPage* NowPlaying();
    void EnsureDownloadCenter() { EnsurePage(cpDownloadCenter); }
    void EnsureAllCenters();
    void SelectCatalogPage(int Root);
    void SwitchToPage(int Page);
    // Shows Page through the catalog: the root that shows it is selected
    // (device sync, which has none, is only switched to).
    void ShowPage(int Page);
    TKvoSongInfo AddFileToLibrary(const QString& FileName, bool Prompt);
    TfmPromptMusicCenterGetting* MusicCenterPrompt() const { return FPrompt; }

    // Another page's search of Keyword (see TKvoSearchStart): through the
    // search box, the keyword goes into the box (and its history) and is
    // searched as the box's own search does; on the search page, it shows
    // in the box as searched and enters its history.
    void StartSearch(const QString& Keyword, TKvoSearchStart How);

    // Options, tips and about box.
    // The options dialog for one use, bound to the pages (all ensured).
    TfmOptions* EnsureOptions();
    void FreeOptions();
    TfmOptions* Options() const { return FOptions.get(); }
    // Puts the saved settings to work in the pages and writes the library
    // settings.
    void ApplySettings();
    TfmTips* Tips() const { return FTips.get(); }
    // Once after start-up (not blocking).
    void ShowTipsAtStartup();

    void UpdateTotalDownloadSpeed();
    QString TotalDownloadSpeedText() const { return FSpeedText; }
    // The lyric and ring web searches of a song title, in a tab of the
    // browser page (built when missing).
    void SearchLyricOnWeb(const QString& Title);
    void SearchRingOnWeb(const QString& Title);
    // The connections start-up owes and has not made (empty once every
    // page is built).
    QStringList UnmadeConnections() const;

    void Notify(const QString& Title, const QString& Text);
    // The message line shown in the window where no tray icon shows (made
    // on first use; null until then).
    TUltraMessageToast* MessageToast() const { return FMessageToast; }

protected:
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The window's own steps: its controls, timers and the core's events
    // it follows call them.
    // Installs the program's answer to the date-order question of ambiguous
    // dates (asked once per run on the main thread).
    static void InstallDateOrderQuestion();
    // A yes/no question of the program's own (the date order) as the
    // window's dialog, in front of it with the focus; waits for the answer.
    // It stays the window's dialog, in front, when the window's native
    // window is made anew under it; the start-up tips wait for the answer.
    bool AskQuestion(const QString& Title, const QString& Text);
    // The tray icon, made now if it was not yet (none once shutdown began).
    TUltraTrayIcon* EnsureTrayIcon();
    // Pages and catalog.
    // The pages the first view does not show (library, now playing, search,
    // downloads) are built right after the window is first on screen, a page
    // a turn of the event loop. Until then whoever needs one builds it (the
    // Ensure* calls, the transport buttons), and the saved volume waits as a
    // value for the play kernel.
    QWidget* EnsurePage(int Page);
    void EnsureSyncCenter() { EnsurePage(cpSyncCenter); }
    void EnsureLibrary() { EnsurePage(cpLocalMan); }
    // Marks the catalog's node of Root unless a node under it is marked.
    void MarkCatalogRoot(int Root);
    // Marks the catalog node of Page unless a node of it is marked already.
    void MarkCatalogPage(int Page);
    void LayoutCatalog();
    // A portal playlist is being fetched: the wait prompt shows until it arrives.
    void StartingGetPlaylist();
    // Checks the cache-mode menu item of Mode and enables the menu.
    void SyncCacheModeMenu(int Mode);
    void PlayMusicCenterPlaylist(const QStringList& Titles, const QStringList& Artists);
    // Search box.
    void actSearchSongExecute();
    void actSearchTrulyExecute();
    void actSearchLyricExecute();
    void actPlayNowExecute();
    // The box's keyword downloaded through the core's link search.
    void actDownloadNowExecute();
    // Whether the song of Keyword exists (in the now-playing list, being
    // downloaded or downloaded), told to Then: with it, unless Quiet, the
    // user is told and it plays. A long now-playing list is looked over in
    // turns of the event loop; a short one answers before the call returns.
    void CheckKeywordExists(const QString& Keyword, bool Quiet, std::function<void(bool Exists)> Then);
    bool CheckExistSongs(const QString& Keyword, TKvoExistSongs& Data);
    // The download page's part of CheckExistSongs.
    void CheckDownloadsFor(const QString& Key, TKvoExistSongs& Data);
    void PlayExistingSong(const QString& Keyword, const TKvoExistSongs& Data);
    void HandleWebKeyword(const QString& Keyword, int Mode, bool Quiet);
    // The search page's keyword changed: the box shows it.
    void SearchKeywordChanged(const QString& Keyword);
    // Puts cache preset Mode (0..3) into the play settings through the
    // options dialog's play-directly page, without showing the dialog.
    void ApplyCachePreset(int Mode);
    TfmTips* EnsureTips();
    // Transport, title and library line.
    void UpdateTitleAndTrayHint();
    void ShowPlayingSong();
    // Empties the time label while the playing song has no length yet.
    void ClearStaleSongTime();
    void ClearPlayingInfo();
    void UpdatePlayPosition();
    QString PlayTimeText(int64_t Position, int64_t Length);
    void ApplySavedVolume();
    void UpdateLibraryLabels();
    void BuildSkinsMenu();
    void OpenWebPage(const QString& Key);
    // Binds the transport buttons to the now-playing page's actions.
    void BindTransport();
    // The song panel's commands, enabled while a song plays, and the rating
    // button's hint for the song that plays.
    void UpdateSongPanel();
    void UpdateRatingHint();
    void ReplayCurrent();
    void actAddLocalSongsToNowPlayingsExecute();
    void AddFilesToPlaylist(int Playlist, const QStringList& Files);
    // The library page refreshed: the catalog follows when its playlists
    // differ.
    void LibraryPlaylistsChanged();
    // A balloon at a control (the shared balloon hint).
    void ShowBalloonAt(QWidget* Control, const QString& Text, int Position);
    void ShowMessageInWindow(const QString& Title, const QString& Text, int TimeoutSeconds);
    // A settings file could not be saved (its old content stays).
    void TellSaveFailed(const QString& File, const QString& Error);
    // The upgrade center installed new engine files: reload them and tell
    // the user; false when no engine loaded (the old files come back).
    bool EnginesUpgraded(TfmOnlineUpgradeCenter* Sender);
    TfmZynPlayer(std::unique_ptr<TKvoProgramCore> OwnCore, TKvoProgramCore* Core, QWidget* Parent);
    // What every page asks of the program, met once by the window for all
    // pages (fmzynplayer_wiring.cpp), alive as long as the window.
    struct TPageLinks;
    struct TPageLinksFree {
        void operator()(TPageLinks* Links) const;
    };
    static std::unique_ptr<TPageLinks, TPageLinksFree> MakePageLinks(TfmZynPlayer& Main);
    // Builds center page Page and connects it (nullptr: no such page).
    QWidget* BuildContractPage(int Page);
    QWidget* BuildBrowserPage();
    void WireBrowserPage(TfmWebBrowser& Page);
    void WireSearchPage(TfmSearchCenter& Page);
    QWidget* BuildDownloadPage();
    void WireDownloadPage(TfmDownloadCenter& Page);
    QWidget* BuildLibraryPage();
    QWidget* BuildNowPlayingPage();
    QWidget* BuildSearchPage();
    QWidget* BuildSyncPage();
    // The pages' connections (fmzynplayer_wiring.cpp).
    // The core's download and now-playing events the window follows.
    void FollowCoreDownloads();
    void FollowCoreNowPlaying();
    void WireLibraryPage(TfmLocalManager& Page);
    void WireDownloadingPane();
    // Runs a command of the now-playing page (built first when missing).
    void RunNowPlayingCommand(TKvoNowPlayingCommand Which);
    bool SongPlaying() const;
    void ApplyPageSettings();
    void PauseLibraryThreads(bool Paused);
    void CreateControls();
    void CreateMenus();
    void CreateTrayIcon();
    void MakeTrayIcon();
    void RetranslateStaticTexts();
    QString Text(const char* Key) const;

    std::unique_ptr<TUltraRegIniFile> FIni;
    std::unique_ptr<TUltraFormState> FFormState;
    std::unique_ptr<TImageList> FTrayImages;
    std::unique_ptr<TUltraTrayIcon> FTrayIcon;
    TUltraMessageToast* FMessageToast = nullptr;
    // The search box's history, the core's (Core().Searches().BoxHistories).
    std::unique_ptr<TKvoSearchHistoriesManager>& FHistories;
    std::unique_ptr<TfmMessagesCenter> FMessagesCenter;
    std::unique_ptr<TKvoSessionEndWatcher> FSessionEnd;
    std::unique_ptr<TfmOnlineUpgradeCenter> FUpgradeCenter;
    std::unique_ptr<TfmOptions> FOptions;
    std::unique_ptr<TfmTips> FTips;
    std::array<QPointer<QWidget>, CenterPageCount> FPages{};
    // Pages whose building has begun and not ended: opening one may ask the
    // user (the library's date order), and the loop that waits for the
    // answer runs the start-up's timers, which ask for the same page again.
    std::array<bool, CenterPageCount> FBuildingPages{};
    std::unique_ptr<TPageLinks, TPageLinksFree> FLinks;
    // What the built pages offer.
    TKvoPageRef<TKvoBrowserPage> FBrowserPage;
    TKvoPageRef<TKvoDownloadPage> FDownloadPage;
    TKvoPageRef<TKvoLibraryPage> FLibraryPage;
    TKvoPageRef<TKvoNowPlayingPage> FPlayPage;
    TKvoPageRef<TKvoSearchPage> FSearchPage;
    TKvoPageRef<TKvoSyncPage> FSyncPage;
    TKvoSearchBox* FSearchBox = nullptr;
    TKvoTransportBar* FTransportBar = nullptr;
    TKvoCatalogPanel* FCatalog = nullptr;
    // The routes of the search box's, the transport bar's and the catalog's
    // requests.
    void ConnectSearchBox();
    void ConnectTransportBar();
    void ConnectCatalog();
    // The window's own controls, menus and actions, each with its
    // component's name as its object name (those of the search box, the
    // transport bar and the catalog are theirs).
    QToolButton* btnShowMainMenu = nullptr;
    QStackedWidget* fpModule = nullptr;
    QLabel* lbMySongs = nullptr;
    QLabel* lbMediaSongCount = nullptr;
    QLabel* lbMediaSongsSpace = nullptr;
    QToolButton* btnSwitchToSynchronize = nullptr;
    QMenu* mmMain = nullptr;
    QMenu* pmTrayIcon = nullptr;
    QMenu* miSkins = nullptr;
    std::array<QAction*, 4> miCacheMode{};
    // The page switches of the View menu and of the catalog menu, by page.
    std::array<QAction*, CenterPageCount> miSwitchTo{};
    std::array<QAction*, CenterPageCount> miQuickSwitchTo{};
    QAction* actShowMainWindow = nullptr;
    QAction* actQuit = nullptr;
    QAction* actShowOptions = nullptr;
    QAction* actShowCatalog = nullptr;
    QAction* actHideCatalog = nullptr;
    QAction* actShowCatalogMenu = nullptr;
    QTimer tmStartup{this};
    // Creation and start-up.
    void InitFields();
    void InitWindow();
    void StartUp();
    void RestoreFormState();
    // A first start's window, once its frame is known (its first frame on
    // the screen): the frame with the title bar is moved and shrunk into
    // the screen's usable area where it reaches out of it.
    void FitFirstPlacement();
    void SaveFormState();
    void DelayedStartUp();
    // Visibility and the end of the session.
    void UpdateShowMainWindowCaption();
    // The window's own dialogs on screen (the tips, the options) are its
    // children for the window manager again, above it, after the window's
    // native window was made anew.
    void KeepDialogsAbove();
    // Every window of the program leaves the screen (a quit that still has
    // to wait for its saves).
    void HideWindowsForQuit();
    // Raised and given the focus once it is on the screen.
    void BringToFront();
    void TrayMinimizeApp();
    // The session manager asks whether the session may end: the program
    // will quit on its next close, but goes on (a checkpoint, or a log-off
    // that may yet be cancelled).
    void SessionQuery();
    // The session really ends: everything is saved and the process ends.
    void SessionEnding();
    // The handlers of the window's own actions and controls.
    void tmStartupTimer();
    void actQuitExecute();
    void actShowMainWindowExecute();
    void CatalogNodeClicked(const QModelIndex& Index);
    void actShowCatalogExecute();
    void actHideCatalogExecute();
    void actShowOptionsExecute();
    // From the menu (modal).
    void actShowTipsOfDayExecute();
    // The tips window's "show next time" choice, kept and saved.
    void SaveTipsChoice(bool Show);
    void actAboutExecute();
    void SetVolumeFromBar(int Bar);
    void SkinMenuItemClick(QAction* Item);
    void OpenRatingMenu();
    void actAddSongsToMyPlaylistExecute();
    // A transport button's click: the now-playing page's command, when it
    // is enabled (the page built first when it is not there yet).
    void TransportClick(TKvoNowPlayingCommand Which);
    QRect FNormalGeometry;
    QString FSpeedText;
    bool FRestorePending = true;
    bool FFitPending = false;
    bool FShutdownDone = false;
    bool FShutdownStarted = false;
    bool FStartedHidden = false;
    bool FHomePagePending = true;
    bool FFirstOnlineNotice = true;
    bool FEnsuringPlayCenter = false;
    bool FHiddenPagesQueued = false;
    // The start-up tips found the window minimised or hidden, or a question
    // open: they wait for the window to be shown again (instead of bringing
    // it back themselves), or for the answer.
    bool FTipsWaitForWindow = false;
    int FQuestionsOpen = 0;
    void ShowWaitingTips();
    void QueueHiddenPages();
    void BuildNextHiddenPage();
    TfmPromptMusicCenterGetting* FPrompt = nullptr;
    uint8_t FTitlePhase = 0;
    uint32_t FPhaseTick = 0;
    int FCurrentRoot = -1;
    int FCurrentPage = -1;
};

// The one main window; nil until created.
extern TfmZynPlayer* fmZynPlayer;
