#pragma once
// The player's options that are not about the local library: general
// behaviour with the user's proxy, search, download, the search caches
// (direct play) and the embedded browser's keyword handling, stored in the
// settings INI in five groups.
#include "foundation/kvosearchtypes.h"
#include "foundation/ultrasettingobject.h"
#include "foundation/ultrawebproxy.h"

#include <QString>
#include <cstdint>
#include <memory>

class TKvoMediaPlayerSettings;

// Base of the five groups.
class TKvoMediaPlayerSetObject : public TUltraSettingObject {
public:
    explicit TKvoMediaPlayerSetObject(TUltraComponent* Owner = nullptr);
    // The owning settings object; nil when the owner is of another class.
    TKvoMediaPlayerSettings* Owner = nullptr;
};

// The two "ask before" switches of the message prompts.
class TKvoMsgPromptGroup : public TUltraComponent {
public:
    explicit TKvoMsgPromptGroup(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    bool ExitProgram = true;
    bool DeletePlaylist = true;
    void LoadFromIni(TUltraRegIniFile* IniFile, const QString& Section);
    void SaveToIni(TUltraRegIniFile* IniFile, const QString& Section);
};

// Section "SearchSetting" (shared with the Search group).
class TKvoMediaPlayerSetGeneral : public TKvoMediaPlayerSetObject {
public:
    explicit TKvoMediaPlayerSetGeneral(TUltraComponent* Owner = nullptr);
    ~TKvoMediaPlayerSetGeneral() override;
    void LoadSettings() override;
    void SaveSettings() override;

    bool RunMeWhenStartup = true;
    std::unique_ptr<TUltraWebProxy> Proxy;
    bool ShowTipsOfDay = true;
    bool UpgradeAutomatically = true;
    bool AutoUpgradeNoAsk = true;
    // The online upgrade: its server ("https://host[:port]"; empty: no
    // upgrade checks), the Ed25519 public key its manifests are signed with
    // (the key line of a minisign public key file) and, optionally, a file
    // of CA certificates trusted for that server in place of the system's.
    QString UpgradeHost;
    QString UpgradePublicKey;
    QString UpgradeCaFile;
    bool DirectSoundVolumeFixed = true;
    bool DirectSoundUsed = true;
    bool CursorAutoJumpToButtonEnabled = true;
    QString UsedPlayerSkinName;
    QString MainSkinName = QStringLiteral("Default");
    bool MiniPlayerAlphaBlendWindowUsed = true;
    int MiniPlayerAlphaBlendValue = 140;
    bool CatalogShowed = true;
    std::unique_ptr<TKvoMsgPromptGroup> MsgPrompt;
};

// Section "SearchSetting".
class TKvoMediaPlayerSetSearch : public TKvoMediaPlayerSetObject {
public:
    explicit TKvoMediaPlayerSetSearch(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    static constexpr TKvoAutoDownloadSongFormats DefaultUsedFormats = (1u << adstMP3) | (1u << adstWMA);

    bool StopSearchAfterDownload = false;
    bool AutoDownloadEnabled = false;
    int BatchSeachWaitTime = 60;  // seconds
    QString UsedEngines;
    bool AutoDownFormatUsed = true;
    TKvoAutoDownloadSongFormats UsedFormats = DefaultUsedFormats;
    bool AutoDownEngineLimited = false;
    QString AutoDownLimitedEngines;
    bool AutoDownAutoDownAloneUrlLimited = false;
    bool AutoDownDetectSongInfoExactly = true;
    bool KeywordAlwayUseFirstDetected = true;
    bool KeywordFixSearchDirectlyNextTime = false;
    bool TryPlayAutoDeleted = false;
    bool StopSearchTimeCountDownUsed = true;
    int StopSearchTimeTickCount = 180000;  // ms
    bool PowerEnginesUsed = false;
    TKvoSongLinkCheckMode SongLinkCheckMode = slcmDownload;
    int SongLinkCheckItemCount = 50;
    int SongLinkDownloadCheckItemCount = 20;
    int UrlCheckCountDownTickCount = 3000;          // ms
    int UrlDownloadCheckCountDownTickCount = 3000;  // ms
    bool ExistSongsChecked = true;
};

// Section "DownloadSetting".
class TKvoMediaPlayerSetDownload : public TKvoMediaPlayerSetObject {
public:
    explicit TKvoMediaPlayerSetDownload(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    // The download folder of a fresh installation: "Downloads/Musics/" in
    // the user's home folder.
    static QString DefaultDownloadTargetFolder();

    QString DownloadTargetFolder;
    bool PlayWhenDownloadComplete = true;
    uint8_t PlayCompleteMode = 0;  // 0 after the playing song, 1 at the end, 2 play at once
    bool MoveSongsToNewFolder = false;
    bool DeleteSongWhenReDownload = true;
    bool DownloadSelectorVisible = false;
    int MaxDownloadJobCount = 5;
    int MaxDownloadThreadCount = 30;
    int MaxDownloadRetryCount = 10;

    // Store without saving.
    void SetPlayWhenDownloadComplete(bool Value) { PlayWhenDownloadComplete = Value; }
    void SetDownloadTargetFolder(const QString& Value) { DownloadTargetFolder = Value; }
};

// Section "DirectPlay": the search caches, the play cache and the browser's
// keyword action.
class TKvoMediaPlayerSetDirectPlay : public TKvoMediaPlayerSetObject {
public:
    explicit TKvoMediaPlayerSetDirectPlay(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    static constexpr TKvoSongSearchCacheAutoSongFormats DefaultAutoDownSongTypes = (1u << astMP3) | (1u << astWMA);

    TKvoKeywordActionType KeywordActionType = katSearch;
    TKvoSearchCacheUserMode CacheUserMode = cumHighNet;
    uint32_t PlayNowCheckTickCount = 2000;
    uint32_t PlayLaterCheckTickCount = 10000;
    uint32_t CacheSongLinkConnectCheckCountDown = 3000;
    int CacheSongLinkConnectCheckItemCount = 20;
    int CacheValidResultSongCount = 10;
    uint32_t ReduceCheckLimitTickCount = 20000;
    uint32_t CacheCheckStopTickCount = 30000;
    float CacheLimitMiniDownloadSpeed = 98304;        // bytes per second
    float CacheReduceLimitMiniDownloadSpeed = 65536;  // bytes per second
    TKvoSongSearchCacheAutoSongFormats AutoDownSongTypes = DefaultAutoDownSongTypes;
    bool CacheFileSizeLimited = true;
    int CacheFileLimitMiniSize_MP3 = 2097152;
    int CacheFileLimitMiniSize_WMA = 1048576;
    int CacheFileLimitLargeSize_MP3 = 7340032;
    int CacheFileLimitLargeSize_WMA = 4194304;
    int CacheDownloadThreadCount = 10;
    bool CacheDoneMoveToDownloaded = true;
    int MinValidResultSongCount = 3;
    bool AfterStartupDownloadCachesCleared = true;
};

// Section "WebBrowserSetting".
class TKvoMediaPlayerSetWebBrowser : public TKvoMediaPlayerSetObject {
public:
    explicit TKvoMediaPlayerSetWebBrowser(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    int HtmlPagePosition = 0;  // 0 tab strip at the top, 1 at the bottom
    bool BatchKeywordsEnabled = true;
    bool AutoSelectTenAfterHaveValidKeywords = true;
    bool KeywordsOrganizeUsed = false;
    bool PlaylistClearedBeforeKeywordsPlay = false;
    bool OnlineSongsClearedBeforeKeywordsPlay = false;
};

class TKvoMediaPlayerSettings : public TUltraSettingsObject {
public:
    explicit TKvoMediaPlayerSettings(TUltraComponent* Owner = nullptr);
    ~TKvoMediaPlayerSettings() override;

    // Owned by the settings object, in loading and saving order.
    TKvoMediaPlayerSetGeneral* General;
    TKvoMediaPlayerSetSearch* Search;
    TKvoMediaPlayerSetDownload* Download;
    TKvoMediaPlayerSetDirectPlay* DirectPlay;
    TKvoMediaPlayerSetWebBrowser* WebBrowser;
};

// Member names of the two format sets, by ordinal.
const QStringList& AutoDownloadSongTypeNames();
const QStringList& SongSearchCacheAutoSongTypeNames();
