/*
 * Loads and saves the options of the player as five groups held by one settings object, whose
 * constructor creates and registers them. A group does nothing without an INI object; with one, it
 * reads its keys with defaults and, for numbers, ranges, and saves under the same keys. The
 * general and the search group share one section, while the others have their own. The general
 * group also passes the INI object to its proxy and prompt parts, so the object's current section
 * is state that several classes change, and it has to be put back before the group goes on.
 */
#include "foundation/kvomediaplayersettings.h"

#include "foundation/settingvalues.h"
#include "foundation/ultrareginifile.h"

#include <QDir>

using namespace SettingValues;

namespace {

// Used by both the general and the search group, so a key added to one must not already be in use
// by the other. This is an object with namespace scope, so it has to be initialised before a group
// is built; static objects in other source files should not create one.
const QString kSearchSection = QStringLiteral("SearchSetting");

// Valid ranges of the numbers read back from the INI.
constexpr int kMaxTickCount = 24 * 3600 * 1000;  // one day in ms
// In the same unit as the limit above, so a tenth of a second. One day is 86,400,000, which still
// fits into a 32-bit int with room to spare.
constexpr int kMinTickCount = 100;
// Shared upper limit for the link and song counts of the search and the direct play group; raising
// it affects both.
constexpr int kMaxItemCount = 1000;
// The largest 32-bit signed number, one byte short of 2 GiB, because the sizes are kept in int.
constexpr int kMaxBytes = 0x7FFFFFFF;

}  // namespace

// The texts under which the members of the format set are stored. Loading and saving pass this
// same list, and the position in it is the only link between a name and a set member, so the order
// has to follow the enumeration. The list is built at the first call and then shared.
const QStringList& AutoDownloadSongTypeNames() {
    static const QStringList names{QStringLiteral("adstMP3"), QStringLiteral("adstWMA"), QStringLiteral("adstRM"),
                                   QStringLiteral("adstSWF")};
    return names;
}

// Covers the same four formats as the list above but with another prefix, "ast" for "adst". The
// two are not interchangeable: a set saved with one list holds names the other does not contain.
const QStringList& SongSearchCacheAutoSongTypeNames() {
    static const QStringList names{QStringLiteral("astMP3"), QStringLiteral("astWMA"), QStringLiteral("astRM"),
                                   QStringLiteral("astSWF")};
    return names;
}

// The parameter hides the member of the same name: in the initialiser the outer Owner is the
// member, the inner one the parameter. The member is null when the owner is null or not the
// settings tree. The cast works for the tree because it creates its groups in its constructor
// body, when the object already has its final class; from a base class constructor it would give
// null.
TKvoMediaPlayerSetObject::TKvoMediaPlayerSetObject(TUltraComponent* Owner)
    : TUltraSettingObject(Owner), Owner(dynamic_cast<TKvoMediaPlayerSettings*>(Owner)) {}

// Unlike the groups, this part gets the INI object and the section from its caller and keeps
// neither. It leaves the current section of the INI object set to Section, so a caller that works
// in another one has to set it again. The "MsgPrompt_" prefix keeps its keys apart from the others
// in the shared section.
void TKvoMsgPromptGroup::LoadFromIni(TUltraRegIniFile* IniFile, const QString& Section) {
    if (!IniFile) return;
    IniFile->Section = Section;
    ExitProgram = IniFile->ReadBool(QStringLiteral("MsgPrompt_ExitProgram"), true);
    DeletePlaylist = IniFile->ReadBool(QStringLiteral("MsgPrompt_DeletePlaylist"), true);
}

// Selects the section itself as well, so it does not depend on what was written before.
void TKvoMsgPromptGroup::SaveToIni(TUltraRegIniFile* IniFile, const QString& Section) {
    if (!IniFile) return;
    IniFile->Section = Section;
    IniFile->WriteBool(QStringLiteral("MsgPrompt_ExitProgram"), ExitProgram);
    IniFile->WriteBool(QStringLiteral("MsgPrompt_DeletePlaylist"), DeletePlaylist);
}

// ---- General ---------------------------------------------------------------

TKvoMediaPlayerSetGeneral::TKvoMediaPlayerSetGeneral(TUltraComponent* Owner)
    : TKvoMediaPlayerSetObject(Owner),
      Proxy(std::make_unique<TUltraWebProxy>(this)),
      MsgPrompt(std::make_unique<TKvoMsgPromptGroup>(this)) {
    // The same section as the search group, so both groups must be saved to keep it complete.
    Section = kSearchSection;
}

TKvoMediaPlayerSetGeneral::~TKvoMediaPlayerSetGeneral() = default;

void TKvoMediaPlayerSetGeneral::LoadSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::LoadSettings();
    RunMeWhenStartup = ReadBool(QStringLiteral("RunMeWhenStartup"), true);
    // The proxy reads its own keys through the same INI object and is free to select a section
    // while doing so.
    Proxy->LoadFromIni(IniFile, Section);
    // Puts the section back after the proxy. If this line were dropped, the reads that follow
    // could look in whatever section the proxy left selected and quietly return defaults.
    IniFile->Section = Section;
    ShowTipsOfDay = ReadBool(QStringLiteral("ShowTipsOfDay"), true);
    UpgradeAutomatically = ReadBool(QStringLiteral("UpgradeAutomatically"), true);
    DirectSoundVolumeFixed = ReadBool(QStringLiteral("DirectSoundVolumeFixed"), true);
    DirectSoundUsed = ReadBool(QStringLiteral("DirectSoundUsed"), true);
    CursorAutoJumpToButtonEnabled = ReadBool(QStringLiteral("CursorAutoJumpToButtonEnabled"), true);
    UsedPlayerSkinName = ReadString(QStringLiteral("UsedPlayerSkinName"), QString());
    // A missing key gives a named skin here, while UsedPlayerSkinName above falls back to an empty
    // text. Code using the two names has to allow for that difference.
    MainSkinName = ReadString(QStringLiteral("MainSkinName"), QStringLiteral("Default"));
    MiniPlayerAlphaBlendWindowUsed = ReadBool(QStringLiteral("MiniPlayerAlphaBlendWindowUsed"), true);
    // The range is that of one byte; the default of 140 is about 55 percent of 255.
    MiniPlayerAlphaBlendValue = ReadClamped(this, QStringLiteral("MiniPlayerAlphaBlendValue"), 140, 0, 255);
    CatalogShowed = ReadBool(QStringLiteral("CatalogShowed"), true);
    AutoUpgradeNoAsk = ReadBool(QStringLiteral("AutoUpgradeNoAsk"), true);
    // This and the next two keys are only read. A missing key gives an empty text, and a value
    // assigned in memory lasts only until the next load.
    UpgradeHost = ReadString(QStringLiteral("UpgradeHost"), QString());
    UpgradePublicKey = ReadString(QStringLiteral("UpgradePublicKey"), QString());
    UpgradeCaFile = ReadString(QStringLiteral("UpgradeCaFile"), QString());
    // Comes last and is given the section explicitly, so no restoring is needed after it.
    MsgPrompt->LoadFromIni(IniFile, Section);
}

void TKvoMediaPlayerSetGeneral::SaveSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::SaveSettings();
    WriteBool(QStringLiteral("RunMeWhenStartup"), RunMeWhenStartup);
    Proxy->SaveToIni(IniFile, Section);
    // Needed as in LoadSettings: without it the remaining keys could be written into a section in
    // which the next load does not look for them.
    IniFile->Section = Section;
    WriteBool(QStringLiteral("ShowTipsOfDay"), ShowTipsOfDay);
    WriteBool(QStringLiteral("UpgradeAutomatically"), UpgradeAutomatically);
    WriteBool(QStringLiteral("DirectSoundVolumeFixed"), DirectSoundVolumeFixed);
    WriteBool(QStringLiteral("DirectSoundUsed"), DirectSoundUsed);
    WriteBool(QStringLiteral("CursorAutoJumpToButtonEnabled"), CursorAutoJumpToButtonEnabled);
    WriteString(QStringLiteral("UsedPlayerSkinName"), UsedPlayerSkinName);
    WriteString(QStringLiteral("MainSkinName"), MainSkinName);
    WriteBool(QStringLiteral("MiniPlayerAlphaBlendWindowUsed"), MiniPlayerAlphaBlendWindowUsed);
    WriteInteger(QStringLiteral("MiniPlayerAlphaBlendValue"), MiniPlayerAlphaBlendValue);
    WriteBool(QStringLiteral("CatalogShowed"), CatalogShowed);
    WriteBool(QStringLiteral("AutoUpgradeNoAsk"), AutoUpgradeNoAsk);
    // The upgrade server's keys are not written: no window edits them, and a
    // value put into the file by hand stays as it is.
    MsgPrompt->SaveToIni(IniFile, Section);
}

// ---- Search ----------------------------------------------------------------

TKvoMediaPlayerSetSearch::TKvoMediaPlayerSetSearch(TUltraComponent* Owner) : TKvoMediaPlayerSetObject(Owner) {
    Section = kSearchSection;
}

void TKvoMediaPlayerSetSearch::LoadSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::LoadSettings();
    StopSearchAfterDownload = ReadBool(QStringLiteral("StopSearchAfterDownload"), false);
    AutoDownloadEnabled = ReadBool(QStringLiteral("AutoDownloadEnabled"), false);
    // The range ends at 86,400, the number of seconds in a day, while the tick counts further down
    // are in milliseconds. The spelling of the key is part of the file format and is the same in
    // SaveSettings.
    BatchSeachWaitTime = ReadClamped(this, QStringLiteral("BatchSeachWaitTime"), 60, 1, 24 * 3600);
    UsedEngines = ReadString(QStringLiteral("UsedEngines"), QString());
    AutoDownFormatUsed = ReadBool(QStringLiteral("AutoDownFormatUsed"), true);
    // DefaultUsedFormats applies when the key is missing. ReadSet serves more than one kind of
    // set, so its result is converted to the type of this one.
    UsedFormats = TKvoAutoDownloadSongFormats(
        ReadSet(this, QStringLiteral("UsedFormats"), DefaultUsedFormats, AutoDownloadSongTypeNames()));
    AutoDownEngineLimited = ReadBool(QStringLiteral("AutoDownEngineLimited"), false);
    AutoDownLimitedEngines = ReadString(QStringLiteral("AutoDownLimitedEngines"), QString());
    AutoDownAutoDownAloneUrlLimited = ReadBool(QStringLiteral("AutoDownAutoDownAloneUrlLimited"), false);
    AutoDownDetectSongInfoExactly = ReadBool(QStringLiteral("AutoDownDetectSongInfoExactly"), true);
    KeywordAlwayUseFirstDetected = ReadBool(QStringLiteral("KeywordAlwayUseFirstDetected"), true);
    KeywordFixSearchDirectlyNextTime = ReadBool(QStringLiteral("KeywordFixSearchDirectlyNextTime"), false);
    TryPlayAutoDeleted = ReadBool(QStringLiteral("TryPlayAutoDeleted"), false);
    // The default is 3 seconds and the limits are the common ones, a tenth of a second to one day.
    UrlCheckCountDownTickCount =
        ReadClamped(this, QStringLiteral("UrlCheckCountDownTickCount"), 3000, kMinTickCount, kMaxTickCount);
    UrlDownloadCheckCountDownTickCount =
        ReadClamped(this, QStringLiteral("UrlDownloadCheckCountDownTickCount"), 3000, kMinTickCount, kMaxTickCount);
    StopSearchTimeCountDownUsed = ReadBool(QStringLiteral("StopSearchTimeCountDownUsed"), true);
    // This count has its own lower limit of one second instead of the common 100 ms. The default
    // of 180,000 is three minutes.
    StopSearchTimeTickCount = ReadClamped(this, QStringLiteral("StopSearchTimeTickCount"), 180000, 1000, kMaxTickCount);
    PowerEnginesUsed = ReadBool(QStringLiteral("PowerEnginesUsed"), false);
    // Stored as a number, so the order of the enumeration belongs to the file format, and the
    // limit of 2 has to follow it.
    SongLinkCheckMode = TKvoSongLinkCheckMode(ReadOrdinal(this, QStringLiteral("SongLinkCheckMode"), slcmDownload, 2));
    // The smallest count accepted is 1, so 0 cannot be used in the file to switch the check off.
    SongLinkCheckItemCount = ReadClamped(this, QStringLiteral("SongLinkCheckItemCount"), 50, 1, kMaxItemCount);
    SongLinkDownloadCheckItemCount =
        ReadClamped(this, QStringLiteral("SongLinkDownloadCheckItemCount"), 20, 1, kMaxItemCount);
    ExistSongsChecked = ReadBool(QStringLiteral("ExistSongsChecked"), true);
}

// Writes the members as they stand. The ranges are applied only by LoadSettings, so a number
// outside them goes into the file unchanged and is dealt with when it is read back.
void TKvoMediaPlayerSetSearch::SaveSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::SaveSettings();
    WriteBool(QStringLiteral("StopSearchAfterDownload"), StopSearchAfterDownload);
    WriteBool(QStringLiteral("AutoDownloadEnabled"), AutoDownloadEnabled);
    WriteInteger(QStringLiteral("BatchSeachWaitTime"), BatchSeachWaitTime);
    WriteString(QStringLiteral("UsedEngines"), UsedEngines);
    WriteBool(QStringLiteral("AutoDownFormatUsed"), AutoDownFormatUsed);
    // Has to use the same name list as the ReadSet call for this key, or the stored names would
    // not be recognised.
    WriteSet(this, QStringLiteral("UsedFormats"), UsedFormats, AutoDownloadSongTypeNames());
    WriteBool(QStringLiteral("AutoDownEngineLimited"), AutoDownEngineLimited);
    WriteString(QStringLiteral("AutoDownLimitedEngines"), AutoDownLimitedEngines);
    WriteBool(QStringLiteral("AutoDownAutoDownAloneUrlLimited"), AutoDownAutoDownAloneUrlLimited);
    WriteBool(QStringLiteral("AutoDownDetectSongInfoExactly"), AutoDownDetectSongInfoExactly);
    WriteBool(QStringLiteral("KeywordAlwayUseFirstDetected"), KeywordAlwayUseFirstDetected);
    WriteBool(QStringLiteral("KeywordFixSearchDirectlyNextTime"), KeywordFixSearchDirectlyNextTime);
    WriteBool(QStringLiteral("TryPlayAutoDeleted"), TryPlayAutoDeleted);
    WriteInteger(QStringLiteral("UrlCheckCountDownTickCount"), UrlCheckCountDownTickCount);
    WriteInteger(QStringLiteral("UrlDownloadCheckCountDownTickCount"), UrlDownloadCheckCountDownTickCount);
    WriteBool(QStringLiteral("StopSearchTimeCountDownUsed"), StopSearchTimeCountDownUsed);
    WriteInteger(QStringLiteral("StopSearchTimeTickCount"), StopSearchTimeTickCount);
    WriteBool(QStringLiteral("PowerEnginesUsed"), PowerEnginesUsed);
    WriteInteger(QStringLiteral("SongLinkCheckMode"), SongLinkCheckMode);
    WriteInteger(QStringLiteral("SongLinkCheckItemCount"), SongLinkCheckItemCount);
    WriteInteger(QStringLiteral("SongLinkDownloadCheckItemCount"), SongLinkDownloadCheckItemCount);
    WriteBool(QStringLiteral("ExistSongsChecked"), ExistSongsChecked);
}

// ---- Download --------------------------------------------------------------

QString TKvoMediaPlayerSetDownload::DefaultDownloadTargetFolder() {
    // Worked out anew at each call from the home folder of the current user. It only builds the
    // text, with a closing slash, and does not create the folder.
    return QDir::homePath() + QStringLiteral("/Downloads/Musics/");
}

// The folder is set here already, so the group has a usable target even if no INI is ever loaded.
TKvoMediaPlayerSetDownload::TKvoMediaPlayerSetDownload(TUltraComponent* Owner)
    : TKvoMediaPlayerSetObject(Owner), DownloadTargetFolder(DefaultDownloadTargetFolder()) {
    Section = QStringLiteral("DownloadSetting");
}

void TKvoMediaPlayerSetDownload::LoadSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::LoadSettings();
    // The home folder matters only while the key is missing. After the first save the full path
    // stands in the file and no longer follows a change of the home folder.
    DownloadTargetFolder = ReadString(QStringLiteral("DownloadTargetFolder"), DefaultDownloadTargetFolder());
    PlayWhenDownloadComplete = ReadBool(QStringLiteral("PlayWhenDownloadComplete"), true);
    // The limit of 3 is far below 255, so narrowing to uint8_t loses nothing.
    PlayCompleteMode = uint8_t(ReadOrdinal(this, QStringLiteral("PlayCompleteMode"), 0, 3));
    MoveSongsToNewFolder = ReadBool(QStringLiteral("MoveSongsToNewFolder"), false);
    DeleteSongWhenReDownload = ReadBool(QStringLiteral("DeleteSongWhenReDownload"), true);
    DownloadSelectorVisible = ReadBool(QStringLiteral("DownloadSelectorVisible"), false);
    MaxDownloadJobCount = ReadClamped(this, QStringLiteral("MaxDownloadJobCount"), 5, 1, 100);
    MaxDownloadThreadCount = ReadClamped(this, QStringLiteral("MaxDownloadThreadCount"), 30, 1, 200);
    // Unlike the job and thread counts, which start at 1, the number of retries may be 0.
    MaxDownloadRetryCount = ReadClamped(this, QStringLiteral("MaxDownloadRetryCount"), 10, 0, 1000);
}

void TKvoMediaPlayerSetDownload::SaveSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::SaveSettings();
    WriteString(QStringLiteral("DownloadTargetFolder"), DownloadTargetFolder);
    WriteBool(QStringLiteral("PlayWhenDownloadComplete"), PlayWhenDownloadComplete);
    WriteInteger(QStringLiteral("PlayCompleteMode"), PlayCompleteMode);
    WriteBool(QStringLiteral("MoveSongsToNewFolder"), MoveSongsToNewFolder);
    WriteBool(QStringLiteral("DeleteSongWhenReDownload"), DeleteSongWhenReDownload);
    WriteBool(QStringLiteral("DownloadSelectorVisible"), DownloadSelectorVisible);
    WriteInteger(QStringLiteral("MaxDownloadJobCount"), MaxDownloadJobCount);
    WriteInteger(QStringLiteral("MaxDownloadThreadCount"), MaxDownloadThreadCount);
    WriteInteger(QStringLiteral("MaxDownloadRetryCount"), MaxDownloadRetryCount);
}

// ---- DirectPlay ------------------------------------------------------------

TKvoMediaPlayerSetDirectPlay::TKvoMediaPlayerSetDirectPlay(TUltraComponent* Owner) : TKvoMediaPlayerSetObject(Owner) {
    Section = QStringLiteral("DirectPlay");
}

void TKvoMediaPlayerSetDirectPlay::LoadSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::LoadSettings();
    // Reads a time with the common limits. The lower limit of 100 rules out negative numbers, so
    // the conversion from int to uint32_t keeps the value.
    auto ticks = [this](const char* key, int def) {
        return uint32_t(ReadClamped(this, QLatin1String(key), def, kMinTickCount, kMaxTickCount));
    };
    // Sizes start at 0 and may use the whole positive range of int.
    auto bytes = [this](const char* key, int def) { return ReadClamped(this, QLatin1String(key), def, 0, kMaxBytes); };
    KeywordActionType = TKvoKeywordActionType(ReadOrdinal(this, QStringLiteral("KeywordActionType"), katSearch, 2));
    PlayNowCheckTickCount = ticks("PlayNowCheckTickCount", 2000);
    PlayLaterCheckTickCount = ticks("PlayLaterCheckTickCount", 10000);
    // The key is shorter than the member name, which has an extra "Connect"; the same holds for
    // the item count below. SaveSettings writes the short forms, so a renamed member must not take
    // the key with it.
    CacheSongLinkConnectCheckCountDown = ticks("CacheSongLinkCheckCountDown", 3000);
    CacheSongLinkConnectCheckItemCount =
        ReadClamped(this, QStringLiteral("CacheSongLinkCheckItemCount"), 20, 1, kMaxItemCount);
    CacheValidResultSongCount = ReadClamped(this, QStringLiteral("CacheValidResultSongCount"), 10, 1, kMaxItemCount);
    ReduceCheckLimitTickCount = ticks("ReduceCheckLimitTickCount", 20000);
    CacheCheckStopTickCount = ticks("CacheCheckStopTickCount", 30000);
    // The qualifier selects the function that takes a range; inside a member function, a class
    // member called ReadFloat would be found first and hide it. The default is 96 * 1024, the
    // reduced one below 64 * 1024, and a float holds both exactly.
    CacheLimitMiniDownloadSpeed =
        float(SettingValues::ReadFloat(this, QStringLiteral("CacheLimitMiniDownloadSpeed"), 98304, 0, 1e9));
    CacheReduceLimitMiniDownloadSpeed =
        float(SettingValues::ReadFloat(this, QStringLiteral("CacheReduceLimitMiniDownloadSpeed"), 65536, 0, 1e9));
    // Here too key and member differ: the key begins with "Cache", the member does not.
    AutoDownSongTypes =
        TKvoSongSearchCacheAutoSongFormats(ReadSet(this, QStringLiteral("CacheAutoDownSongTypes"),
                                                   DefaultAutoDownSongTypes, SongSearchCacheAutoSongTypeNames()));
    CacheFileSizeLimited = ReadBool(QStringLiteral("CacheFileSizeLimited"), true);
    // The defaults are 2 MiB and 1 MiB for the small limits and 7 MiB and 4 MiB for the large
    // ones. The four are read independently, and nothing here compares a small limit with the
    // large one of the same format.
    CacheFileLimitMiniSize_MP3 = bytes("CacheFileLimitMiniSize_MP3", 2097152);
    CacheFileLimitMiniSize_WMA = bytes("CacheFileLimitMiniSize_WMA", 1048576);
    CacheFileLimitLargeSize_MP3 = bytes("CacheFileLimitLargeSize_MP3", 7340032);
    CacheFileLimitLargeSize_WMA = bytes("CacheFileLimitLargeSize_WMA", 4194304);
    CacheDownloadThreadCount = ReadClamped(this, QStringLiteral("CacheDownloadThreadCount"), 10, 1, 100);
    CacheUserMode = TKvoSearchCacheUserMode(ReadOrdinal(this, QStringLiteral("CacheUserMode"), cumHighNet, 4));
    CacheDoneMoveToDownloaded = ReadBool(QStringLiteral("CacheDoneMoveToDownloaded"), true);
    // May be 0, while CacheValidResultSongCount above starts at 1.
    MinValidResultSongCount = ReadClamped(this, QStringLiteral("MinValidResultSongCount"), 3, 0, kMaxItemCount);
    AfterStartupDownloadCachesCleared = ReadBool(QStringLiteral("AfterStartupDownloadCachesCleared"), true);
}

void TKvoMediaPlayerSetDirectPlay::SaveSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::SaveSettings();
    WriteInteger(QStringLiteral("KeywordActionType"), KeywordActionType);
    // The tick counts are unsigned in memory but written as int. Values that came from
    // LoadSettings are at most 86,400,000 and pass through unchanged; code that assigns them
    // should stay below 2,147,483,648.
    WriteInteger(QStringLiteral("PlayNowCheckTickCount"), int(PlayNowCheckTickCount));
    WriteInteger(QStringLiteral("PlayLaterCheckTickCount"), int(PlayLaterCheckTickCount));
    WriteInteger(QStringLiteral("CacheSongLinkCheckCountDown"), int(CacheSongLinkConnectCheckCountDown));
    WriteInteger(QStringLiteral("CacheSongLinkCheckItemCount"), CacheSongLinkConnectCheckItemCount);
    WriteInteger(QStringLiteral("CacheValidResultSongCount"), CacheValidResultSongCount);
    WriteInteger(QStringLiteral("ReduceCheckLimitTickCount"), int(ReduceCheckLimitTickCount));
    WriteInteger(QStringLiteral("CacheCheckStopTickCount"), int(CacheCheckStopTickCount));
    WriteFloat(QStringLiteral("CacheLimitMiniDownloadSpeed"), CacheLimitMiniDownloadSpeed);
    WriteFloat(QStringLiteral("CacheReduceLimitMiniDownloadSpeed"), CacheReduceLimitMiniDownloadSpeed);
    // Pairs with the ReadSet call in LoadSettings: same key and same name list, which is the one
    // with the "ast" prefix.
    WriteSet(this, QStringLiteral("CacheAutoDownSongTypes"), AutoDownSongTypes, SongSearchCacheAutoSongTypeNames());
    WriteBool(QStringLiteral("CacheFileSizeLimited"), CacheFileSizeLimited);
    WriteInteger(QStringLiteral("CacheFileLimitMiniSize_MP3"), CacheFileLimitMiniSize_MP3);
    WriteInteger(QStringLiteral("CacheFileLimitMiniSize_WMA"), CacheFileLimitMiniSize_WMA);
    WriteInteger(QStringLiteral("CacheFileLimitLargeSize_MP3"), CacheFileLimitLargeSize_MP3);
    WriteInteger(QStringLiteral("CacheFileLimitLargeSize_WMA"), CacheFileLimitLargeSize_WMA);
    WriteInteger(QStringLiteral("CacheDownloadThreadCount"), CacheDownloadThreadCount);
    WriteInteger(QStringLiteral("CacheUserMode"), CacheUserMode);
    WriteBool(QStringLiteral("CacheDoneMoveToDownloaded"), CacheDoneMoveToDownloaded);
    WriteInteger(QStringLiteral("MinValidResultSongCount"), MinValidResultSongCount);
    WriteBool(QStringLiteral("AfterStartupDownloadCachesCleared"), AfterStartupDownloadCachesCleared);
}

// ---- WebBrowser ------------------------------------------------------------

TKvoMediaPlayerSetWebBrowser::TKvoMediaPlayerSetWebBrowser(TUltraComponent* Owner) : TKvoMediaPlayerSetObject(Owner) {
    Section = QStringLiteral("WebBrowserSetting");
}

void TKvoMediaPlayerSetWebBrowser::LoadSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::LoadSettings();
    // Kept as a plain int, so no cast to an enumeration is needed; the limit of 2 still applies to
    // the stored number.
    HtmlPagePosition = ReadOrdinal(this, QStringLiteral("HtmlPagePosition"), 0, 2);
    BatchKeywordsEnabled = ReadBool(QStringLiteral("BatchKeywordsEnabled"), true);
    AutoSelectTenAfterHaveValidKeywords = ReadBool(QStringLiteral("AutoSelectTenAfterHaveValidKeywords"), true);
    KeywordsOrganizeUsed = ReadBool(QStringLiteral("KeywordsOrganizeUsed"), false);
    PlaylistClearedBeforeKeywordsPlay = ReadBool(QStringLiteral("PlaylistClearedBeforeKeywordsPlay"), false);
    OnlineSongsClearedBeforeKeywordsPlay = ReadBool(QStringLiteral("OnlineSongsClearedBeforeKeywordsPlay"), false);
}

// Writes the same six keys that LoadSettings reads, so an option added to one of the two methods
// has to be added to the other.
void TKvoMediaPlayerSetWebBrowser::SaveSettings() {
    if (!IniFile) return;
    TKvoMediaPlayerSetObject::SaveSettings();
    WriteInteger(QStringLiteral("HtmlPagePosition"), HtmlPagePosition);
    WriteBool(QStringLiteral("BatchKeywordsEnabled"), BatchKeywordsEnabled);
    WriteBool(QStringLiteral("AutoSelectTenAfterHaveValidKeywords"), AutoSelectTenAfterHaveValidKeywords);
    WriteBool(QStringLiteral("KeywordsOrganizeUsed"), KeywordsOrganizeUsed);
    WriteBool(QStringLiteral("PlaylistClearedBeforeKeywordsPlay"), PlaylistClearedBeforeKeywordsPlay);
    WriteBool(QStringLiteral("OnlineSongsClearedBeforeKeywordsPlay"), OnlineSongsClearedBeforeKeywordsPlay);
}

// ---- The tree --------------------------------------------------------------

TKvoMediaPlayerSettings::TKvoMediaPlayerSettings(TUltraComponent* Owner) : TUltraSettingsObject(Owner) {
    // The groups get this object as owner, which their common base class casts to the tree. A new
    // group needs both steps: the typed pointer gives direct access to it, and AddSetting
    // registers it with the base class.
    General = new TKvoMediaPlayerSetGeneral(this);
    AddSetting(General);
    Search = new TKvoMediaPlayerSetSearch(this);
    AddSetting(Search);
    Download = new TKvoMediaPlayerSetDownload(this);
    AddSetting(Download);
    DirectPlay = new TKvoMediaPlayerSetDirectPlay(this);
    AddSetting(DirectPlay);
    WebBrowser = new TKvoMediaPlayerSetWebBrowser(this);
    AddSetting(WebBrowser);
}

TKvoMediaPlayerSettings::~TKvoMediaPlayerSettings() = default;
