#pragma once
// The library page: the local library in one of seven views, the artist
// browser or the list browser on one layer host with one shared scroll bar.
// The hidden loader (fmlocalmanloader.h) creates it and binds it to the
// program core's library, whose events it follows as the core's signals.
// Everything runs on the main thread; library events that arrive on the
// scan thread are handed over by queued calls.
#include "foundation/ultralangtable.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QLabel;
class QScrollBar;
class QTimer;
class QToolButton;
class TImage32;
class TKvoArtistsBrowser;
class TKvoMediaBrowserPlusShow;
class TKvoMediaShowResource;
class TKvoProgramCore;
class TKvoSongItem;
class TKvoSongsManager;
class TQuickSeekPopup;
class TfmScanInfo;
class TfmScanWizard;
class TUltraComponent;
class TUltraImageList;

class TfmLocalManager : public QWidget {
    Q_OBJECT
public:
    explicit TfmLocalManager(TKvoProgramCore& Core, QWidget* Parent = nullptr);
    ~TfmLocalManager() override;

    // Called by the loader in this order.
    void CreateBrowsers();
    // Binds the views to the core's library and follows its events.
    void BindLibrary();
    void ShowInitialView();
    // The library was opened: the views and catalog read it from now on.
    // Before, they show nothing, so a page made and shown first reads none
    // of the library's files (opening reads them all anew).
    void LibraryOpened();
    // The skin pictures and cover cache the views draw with.
    TKvoMediaShowResource* ShowResource() const { return FRes.get(); }
    void CloseScanInfo();

    // Called by the main window.
    void ShowView(int ShowType);
    void LocateCatalogItem(int Index);
    QString GetCatalogRootTitle(int ShowType, int Mode) const;
    // The title of a view (GetCatalogRootTitle's mode 0): a text of the
    // language alone, known before the page or the library exists.
    static QString ViewTitle(int ShowType);
    int GetCatalogCount() const;
    QString GetCatalogTitle(int Index) const;
    void RefreshCurrentBrowser();
    void RefreshBrowsers();
    // Appends every selected song List does not hold yet (artist view: the
    // artist browser's selected songs; list views: the selected rows'
    // songs); true when one was appended. Dragged songs are read this way.
    bool CollectSelectedSongs(std::vector<TKvoSongItem*>& List) const;

    // The Lyric, Ring and Play cells of a song row, in both browsers.
    void SongSearchLyric(TKvoSongItem* Song);
    void SongSetRing(TKvoSongItem* Song);
    void SongPlay(TKvoSongItem* Song);
    // Runs a browser page's action ("actSearchLyric", "actSearchRing") for a
    // title and shows that page: bound by whoever docks this page.
    std::function<void(const char* BrowserAction, const QString& Title)> BrowserFunction;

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

    std::function<void(QObject* Sender, int ShowType)> OnViewChanged;

    // The songs manager's refresh request: refreshes at most once per
    // RefreshInterval, and once more at the end of a burst so the last
    // change is shown; LibraryRefreshed is sent for every request.
    void SongsManagerRefreshMediaBrowser();
    // The scan thread's folder event; safe from any thread.
    void ScanFolderEntered(const QString& Path);
    QString Prompt() const { return FPrompt; }
    int RefreshCount() const { return FRefreshCount; }

    // Scan progress: a song the scan added (by id: a song deleted
    // meanwhile is skipped), and the end of a scan. Both are safe from any
    // thread; the work runs on the page's thread.
    void InsertLocalFile(int32_t SongId);
    void LocalManagerScanDone();
    uint32_t InsertNotifyInterval = 4000;
    // The scan pop-up: made on the first song a scan adds, hidden this
    // long after the last one, and when the scan ends. Null while closed.
    TfmScanInfo* ScanInfo() const;
    int ScanInfoHideInterval = 5000;
    // The rescan command: one scan wizard, made on first use and kept.
    void RescanMyComputer();
    TfmScanWizard* ScanWizard() const { return FScanWizard.get(); }
    int InsertNotifyCount() const { return FInsertNotifyCount; }
    // Shows the end-of-scan notice; the main window's tray balloon.
    std::function<void(const QString& Title, const QString& Text)> OnNotify;

    // Quick-seek bar: one button per initial, enabled (and bold) when the
    // current view has catalog items of that initial.
    QList<QToolButton*> QuickSeekButtons;
    void UpdateQuickSeekBar();
    // Opens the pop-up of Letter ('0' for "0-9") at QuickSeekPoint; null
    // when no item matches.
    TQuickSeekPopup* PopupQuickSeekMenu(QChar Letter);
    void QuickSeekButtonClick(QToolButton* Button);
    // One tick of the hover watch: entering the bar opens the pop-up of the
    // letter under the cursor once, until the cursor leaves the bar.
    void AutoQuickSeekTick(const QPoint& GlobalCursor, bool AppActive);
    QPoint QuickSeekPoint;
    QWidget* pnlQuickSeekBar = nullptr;

    // Local search box: searches a second after typing stops; its keywords
    // are kept in the settings INI, written whenever they change.
    QComboBox* cbSearch = nullptr;
    QTimer* tmAutoSearchLocalSongs = nullptr;
    void SearchLocalSongs();
    void AddSearchHistory(const QString& Text);
    // The search box's keyword (else the current song, else the program's
    // name) searched on the web.
    void SearchKeywordOnWeb();
    void LoadSearchHistory();
    QStringList SearchHistory() const;

    // ---- commands (fmlocalmanager_commands.cpp)
    // The songs a command works on: the artist browser's selected songs, or
    // the list browser's selected rows.
    int GetSelectedCount() const;
    TKvoSongItem* GetSelectedSongAt(int Index) const;
    TKvoSongItem* GetCurrentSong() const;
    int CatalogIndex() const;
    void PlaySongs();
    void AddSelectedToNowPlayingCommand();
    void PlayListCatalog();
    void AddListCatalogToNowPlayings();
    void DeleteSongs();
    // The folder view's rows: their files go, each song with its last file.
    void DeleteFileRows();
    void DeleteCatalogItem();
    void RateSelectedSongs(int Rate);
    void RenameBrowserItem();
    void RenameSongTitle(TKvoSongItem* Song);
    // Renames the song's file on disk and then in the library; the reason
    // when it cannot (nothing changes then), empty on success.
    QString RenameSongFile(TKvoSongItem* Song, const QString& NewName);
    void LocateSong();
    // Artist and album commands of the artist view.
    void PlayArtist(bool Play);
    void PlayAlbum(bool Play);
    void AddSelectedSongsToNowPlaying();
    void PlayCurrentSong();
    void RenameArtist();
    void RenameAlbum();
    void DeleteArtist();
    void DeleteAlbum();
    void ChangeAlbumPicture();
    // Playlists made from the selection or from the current catalog item.
    void SaveSongsAsNewPlaylist();
    void SaveCatalogItemAsNewPlaylist();
    QString AskPlaylistName(const QString& Default);
    // Favourites and the habits lists' entries.
    void AddSongsToMyFavoriteSongs();
    void DeleteMyFavoriteSongs();
    int AddSelectedTopHitsArtists();
    void RenameCatalogItem();
    void DeletePlaylistAt(int Index);
    void ImportFiles();
    void ImportDirectory();
    void ImportLocalSongToSongItem();
    void SearchSongRing();
    void SearchSongLyric();
    void ShowSongProperties();
    // The library menu under the libraries button: one item per view, the
    // habits view with one sub-item per list.
    void BuildCatalogMenu();
    // Fills the list browser's menu for the rows right-clicked.
    void ListContentPopup();
    // The artist view's song menu, prepared before it opens.
    void PrepareSongMenu();
    QMenu* pmListBrowser = nullptr;
    QMenu* pmListCatalog = nullptr;
    QMenu* pmBrowserRating = nullptr;
    QMenu* pmSong = nullptr;
    QMenu* pmSongRating = nullptr;
    QMenu* pmArtists = nullptr;
    QMenu* pmAlbums = nullptr;
    QMenu* pmFunctions = nullptr;
    QMenu* pmRating = nullptr;
    QMenu* pmCatalogList = nullptr;
    QAction *actPlaySongListsSelectedItems = nullptr, *actAddSongListsSelectedToNowPlayings = nullptr,
            *actRenameBrowserItem = nullptr, *actLocSong = nullptr, *actDelSong = nullptr,
            *actPlayListCatalog = nullptr, *actAddListCatalogToNowPlayings = nullptr, *actDeleteCatalogItem = nullptr;
    QAction *actPlaySongs = nullptr, *actAddSongToPL = nullptr, *actSaveSongsAsNewPlaylist = nullptr,
            *actAddSongsToMyFavoriteSongs = nullptr, *actImportLocalSongToSongItem = nullptr,
            *actSearchSongRing = nullptr, *actSearchSongLyric = nullptr, *actRenameSong = nullptr,
            *actShowSongProperties = nullptr, *actPlayArtist = nullptr, *actAddArtistToPL = nullptr,
            *actSaveCatalogItemAsNewPlaylist = nullptr, *actRenameArtist = nullptr, *actDelArtist = nullptr,
            *actPlayAlbum = nullptr, *actAddAlbumToPL = nullptr, *actChangeAlbumPic = nullptr,
            *actRenameAlbum = nullptr, *actDelAlbum = nullptr, *actPlayTopHitsArtistItem = nullptr,
            *actAddTopHitsArtistToNowPlaying = nullptr, *actDeleteMyFavoriteSongs = nullptr,
            *actPlaySearchAll = nullptr, *actLocateFolder = nullptr, *actRenameCatalogItem = nullptr,
            *actImportDirectory = nullptr, *ActImportFiles = nullptr, *actPlayNow = nullptr,
            *actShowItemProperties = nullptr, *actOnlineSearch = nullptr;
    QToolButton *btnImport = nullptr, *btnPlayNow = nullptr, *btnRating = nullptr, *btnFunctions = nullptr;
    // The questions the commands ask; Qt's dialogs unless replaced.
    std::function<bool(const QString& Question)> Confirm;
    std::function<bool(const QString& Prompt, QString& Text)> InputText;
    std::function<void(const QString& Text)> ShowError;
    // The files and folder the import commands ask for; Qt's dialogs
    // unless replaced. An empty answer is a cancel.
    std::function<QStringList(const QString& Title, const QString& Filter, bool Multi)> ChooseFiles;
    std::function<QString()> ChooseFolder;
    // Told after a command changed the now-playing list.
    std::function<void()> OnNowPlayingChanged;
    QToolButton* SelectLibrariesButton() const { return btnSelectLibraries; }
    // The toolbar's and the search bar's pictures, loaded from the image
    // lists "ImageLists/ToolbarImages.ini" and "SearchBarImages.ini".
    std::unique_ptr<TUltraImageList> ToolbarImages, SearchBarImages;
    // Adds a library song to now playing (its index or -1) and plays an
    // entry: the now-playing page, bound by whoever docks this page.
    std::function<int(TKvoSongItem* Song)> AddSongToNowPlaying;
    std::function<void(int Index)> PlayNowPlaying;

signals:
    // The page showed the library anew (the catalog follows its playlists).
    void LibraryRefreshed();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void SwitchBrowser();
    void ApplyShowType();
    void RefreshView();
    void PostRefreshView();
    void SetPrompt(const QString& Text);
    // The work that adds files (a scan, an import, a folder scan of the
    // wizard) ended: its line goes, and a notice of a file it added that
    // is still queued shows nothing.
    void AddingEnded();
    int PromptWidth() const;
    void LayoutHost();
    uint32_t Now() const;

    TUltraLangTable FLang{QStringLiteral("LocalManager")};
    TKvoProgramCore& FCore;
    TKvoSongsManager* FSongsManager = nullptr;
    // The core's: the media manager draws its covers with them too.
    std::unique_ptr<TKvoMediaShowResource>& FRes;
    int FShowType = 6;
    bool FLibraryOpen = false;
    bool FRefreshPosted = false;
    bool FHaveRefreshed = false;
    uint32_t FLastRefresh = 0;
    bool FHaveFolderPrompt = false;
    uint32_t FLastFolderPrompt = 0;
    int FRefreshCount = 0;
    QString FPrompt;
    QWidget* pnlToolbar = nullptr;
    QWidget* pnlStatusBar = nullptr;
    QLabel* lbPrompt = nullptr;
    QToolButton* btnSelectLibraries = nullptr;
    QLabel* lbSeekTitle = nullptr;
    QLabel* lbSearch = nullptr;
    QLabel* imgSearch = nullptr;
    QTimer* FTrailingRefresh = nullptr;
    QTimer* tmAutoQuickSeek = nullptr;
    bool FHoverActive = false;
    int FHoverIndex = -1;
    int FFoundCount = 0;
    bool FHaveInsertNotify = false;
    uint32_t FLastInsertNotify = 0;
    int FInsertNotifyCount = 0;
    // Counts the ends of the adding work (AddingEnded).
    uint32_t FAddingEnds = 0;
    void CreateQuickSeekButtons();
    void CreateCommands();
    void LoadImageLists();
    void PlayIndexIfAny(int Index);
    // The selected rows' songs, in the selection's order.
    std::vector<TKvoSongItem*> SelectedSongsInOrder() const;
    int AddSelectedToNowPlayings();
    bool Ask(const QString& Question);
    bool Input(const QString& Prompt, QString& Text);
    void NowPlayingChanged();
    bool HabitsEntry(int SelectedIndex, int& List, int& Entry) const;
    void BindArtistBrowser();
    TUltraLangTable FShared{QStringLiteral("LocalGlobal")};
    void SaveSearchHistory();
    void ShowInsertedFile(TKvoSongItem* Song);
    QString HistoryIniPath() const;
    void ShowScanInfo(TKvoSongItem* Song);
    QPointer<TfmScanInfo> FScanInfo;
    QTimer* tmHideScanInfo = nullptr;
    std::unique_ptr<TfmScanWizard> FScanWizard;
    QIcon FQuickSeekIcon;
    // Import Folder's folder dialog, made anew at each use.
    QString ChooseImportFolder();
    QString FLastImportFolder;
};
