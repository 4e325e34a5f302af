#pragma once
// The options dialog: a page list beside eight sheets that edit the player
// settings, the library settings, the search keyword history and the engine
// choice, with one dirty bit per settings page so that OK and Apply write
// only what the user changed. It also offers three library maintenance
// actions that act at once. The main window creates it for one use.
//
// Loading a page fills its controls with change tracking off, so loading
// never marks a page dirty. Nothing reaches the disk before a save: the
// autostart entry included. Everything runs on the main thread.
#include "foundation/ultralangtable.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QButtonGroup;
class QSpinBox;
class QStackedWidget;
class QWidget;
class TKvoTargetFolderHistoryItem;
class TfmZynPlayer;

// Settings pages and their dirty bits.
enum TKvoOptionPage : int { opGeneral, opWebBrowser, opSearch, opDownload, opPlayDirectly, opPlay, opMessages };
constexpr int OptionPageCount = 7;
constexpr uint8_t OptionPageBit(int Page) { return uint8_t(1u << Page); }
constexpr uint8_t AllOptionPages = 0x7F;

// Unit conversions between the controls and the settings.
int MsToSeconds(double Ms);                 // rounded
uint32_t SecondsToMs(int Seconds);
int BytesPerSecondToKb(double Bytes);       // rounded
double KbToBytesPerSecond(int Kb);
double BytesToMb(int64_t Bytes);            // shown with one decimal
int MbToBytes(double Mb);                   // rounded
// The engine text to store: the checked titles joined by ",", empty when
// every title is checked.
QString UsedEnginesText(const QStringList& Titles, const QList<bool>& Checked);

// The values one cache preset puts into the play-directly controls.
struct TKvoCachePreset {
    int PlayNowCheckSecond, PlayLaterCheckSecond, ConnectCheckCountDown, ConnectCheckItemCount,
        ValidResultSongCount, ReduceCheckLimitSecond, ReduceLimitMiniSpeedKb, CheckStopSecond,
        LimitMiniSpeedKb;
    bool FormatMP3, FormatWMA, LimitFileSize;
    double MiniSizeMP3, MiniSizeWMA, LargeSizeMP3, LargeSizeWMA;
    int MinValidResultSongCount, DownloadThreadCount;
};
extern const std::array<TKvoCachePreset, 4> CachePresets;

class TfmOptions : public QDialog {
public:
    explicit TfmOptions(TfmZynPlayer* Main, QWidget* Parent = nullptr);
    ~TfmOptions() override;

    TUltraLangTable Lang{QStringLiteral("Options")};

    // Where the dialog finds what the pages edit besides the settings
    // trees; each may be empty (the dialog then shows nothing for it).
    std::function<TKvoTargetFolderHistoryItem*()> FolderHistory;
    std::function<QStringList()> EngineTitles;
    std::function<bool(const QString& Title)> EngineUsed;
    std::function<void()> StopLibraryScan;
    std::function<void()> ClearLibrary;
    std::function<void()> RemoveMissingSongs;
    // Run after Apply (the main window applies the settings).
    std::function<void()> OnApply;
    // Asks a yes/no question; empty: the shared message dialog.
    std::function<bool(const QString& Question)> Confirm;

    // Controls (named as the dialog's own components).
    QListWidget* lvCatalogList = nullptr;
    QLabel* lbPageTitle = nullptr;
    QStackedWidget* pcOptions = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* btnApply = nullptr;
    // General.
    QCheckBox *cbAutoStartWhenSystemStartup, *cbProxyUsed, *cbUpgradeAutomatically,
        *cbCursorAutoJumpToButtonEnabled, *cbAutoUpgradeNoAsk, *cbGreetMessageVisibled;
    QGroupBox* gbProxy;
    QLineEdit *edProxyAddress, *edProxyUserName, *edProxyPassword;
    QSpinBox* edProxyPort;
    // Browser.
    QComboBox* cbHtmlPagePosition;
    QCheckBox *cbBatchKeywordsEnabled, *cbAutoSelectTenAfterHaveValidKeywords, *cbKeywordsOrganizeUsed,
        *cbPlaylistClearedBeforeKeywordsPlay, *cbOnlineSongsClearedBeforeKeywordsPlay;
    // Search.
    QCheckBox *cbStopSearchAfterDownloadClick, *cbStopSearchTimeCountDownUsed, *cbPowerEnginesUsed,
        *cbExistSongsChecked, *cbTryPlayAutoDeleted;
    QSpinBox *edStopSearchTimeCountDown, *edUrlConnectCheckCountDown, *edSongLinkConnectCheckItemCount,
        *edUrlDownloadCheckCountDown, *edSongLinkDownloadCheckItemCount, *edSearchHistoriesCount;
    QComboBox* cbSongLinkCheckMode;
    QWidget *pnlSongLinkDownloadCheck, *pnlSongLinkConnectCheck;
    QListWidget *lvSearchHistories, *lvSearchUsedEngines;
    QPushButton *btnDeleteSearchHistoriesItem, *btnClearSearchHistories;
    // Download.
    QComboBox* cbDownloadTargetFolder;
    QPushButton* btnSelectDownloadPath;
    QCheckBox *cbMoveSongsToNewFolder, *ckDownloadPlay, *cbDeleteItemWhenReDownload,
        *cbShowDownloadSelectorWindowNextTime;
    QGroupBox* rgDownloadPlay;
    QButtonGroup* rgDownloadPlayButtons;
    QSpinBox *edMaxDownloadJobCount, *edMaxDownloadThreadCount, *edMaxDownloadRetryCount;
    // Play directly.
    QComboBox *cbKeywordAction, *cbPresetCacheUserMode;
    QSpinBox *edPlayNowCheckSecond, *edPlayLaterCheckSecond, *edCacheSongLinkConnectCheckCountDown,
        *edCacheSongLinkConnectCheckItemCount, *edReduceCheckLimitSecond, *edCacheReduceLimitMiniDownloadSpeed,
        *edCacheCheckStopSecond, *edCacheLimitMiniDownloadSpeed, *edCacheValidResultSongCount,
        *edMinValidResultSongCount, *edCacheDownloadThreadCount;
    QCheckBox *cbCacheUseFormat_MP3, *cbCacheUseFormat_WMA, *cbCacheLimitFileSize, *cbCacheDoneMoveToDownloaded,
        *cbAfterStartupDownloadCachesCleared;
    QDoubleSpinBox *edCacheFileLimitMiniSize_MP3, *edCacheFileLimitMiniSize_WMA, *edCacheFileLimitLargeSize_MP3,
        *edCacheFileLimitLargeSize_WMA;
    // Play.
    QCheckBox *cbPlayWhenStartup, *cbLastVolumeSaved, *cbPlayRepeat, *cbPlayShuffle, *cbLastPlayPosSaved,
        *cbPlayAllPlaylistCleared;
    // Skins.
    QListWidget* lvMainSkins;
    QLineEdit* edUsedMainSkin;
    QLabel* imgSkinPreview;
    // Advance.
    QCheckBox *cbMsgPrompt_ExitProgram, *cbMsgPrompt_DeletePlaylist;
    QPushButton *btnStopLocalScan, *btnDeleteLocalLibrary, *btnDeleteIvalidLocalSongs;

    // State.
    bool Modified() const { return FModified; }
    uint8_t DirtyPages() const { return FDirtyPages; }
    uint8_t LoadedPages() const { return FLoadedPages; }
    bool TrackChanges() const { return FTrackChanges; }

    void PrepareOptions();
    void LoadAllPages();
    void LoadPage(int Page);
    // Shows the dialog modally; true after OK.
    bool Execute();
    void SaveOptionPages();
    void ApplyPlayDirectlyPreset(int Preset);
    void SavePlayDirectlyPage();
    void SetModified(bool Value);
    void SetDirtyPages(uint8_t Value);
    void MarkDirty(int Page) { SetDirtyPages(uint8_t(FDirtyPages | OptionPageBit(Page))); }
    // True when OK or Apply saved something since Execute began.
    bool SavedSomething() const { return FSaved; }

    // Actions of the dialog's buttons.
    void btnApplyClick();
    void StopLocalScan();
    void DeleteLocalLibrary();
    void DeleteInvalidSongs();
    void lvMainSkinsDblClick();
    void SelectDownloadFolder(const QString& Folder);

protected:
    void accept() override;
    void reject() override;

private:
    void CreateControls();
    QWidget* CreateGeneralSheet();
    QWidget* CreateWebBrowserSheet();
    QWidget* CreateSearchSheet();
    QWidget* CreateDownloadSheet();
    QWidget* CreatePlayDirectlySheet();
    QWidget* CreatePlaySheet();
    QWidget* CreateSkinsSheet();
    QWidget* CreateAdvanceSheet();
    void Track(QCheckBox* Box, int Page);
    void Track(QSpinBox* Edit, int Page);
    void Track(QDoubleSpinBox* Edit, int Page);
    void Track(QLineEdit* Edit, int Page);
    void Track(QComboBox* Box, int Page);
    QString Text(const char* Key) const;
    void UpdateCaption();
    void UpdateLinkCheckPanels();
    void SelectPage(int Row);
    void FillMainSkins();
    void StoreMainSkin();
    void ShowSkinPreview();

    void LoadGeneralPage();
    void SaveGeneralPage();
    void LoadWebBrowserPage();
    void SaveWebBrowserPage();
    void LoadSearchPage();
    void SaveSearchPage();
    void LoadDownloadPage();
    void SaveDownloadPage();
    void LoadPlayDirectlyPage();
    void LoadPlayPage();
    void SavePlayPage();
    void LoadMessagesPage();
    void SaveMessagesPage();
    void RestoreHistorySelection();

    TfmZynPlayer* FMain;
    QString FCaption;
    QString FSkinAtOpen;
    bool FSkinApplied = false;
    bool FModified = false;
    bool FSaved = false;
    bool FTrackChanges = false;
    uint8_t FDirtyPages = 0;
    uint8_t FLoadedPages = 0;
};
