/*
 * Loads and saves seven groups of settings through one shared INI object. TKvoLocalSettings owns
 * the groups and lends them that object between OpenIniFile and CloseIniFile; a group without it
 * leaves both its members and the file alone. Each group fixes its section in its constructor,
 * reads its keys with a default and, for numbers, a range, and writes them back under the same
 * keys. LoadAll and SaveAll run the groups in the order in which the constructor created them.
 */
#include "foundation/kvolocalsettings.h"

#include "foundation/settingvalues.h"
#include "foundation/ultrareginifile.h"

using namespace SettingValues;

namespace {
constexpr int kMaxListLength = 100000;
// Also bounds the loop that reads the folder items, so a damaged count costs at most 10000 key
// reads.
constexpr int kMaxCustomFolders = 10000;
}  // namespace

TKvoLibrarySetting::TKvoLibrarySetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    // The reads and writes in this class name only a key, so the section has to be fixed before
    // the first load.
    Section = QStringLiteral("Libraries");
}

void TKvoLibrarySetting::LoadSettings() {
    // With no INI open the members keep their present values; they are not set back to the
    // defaults.
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    // The last argument limits the stored number before it is cast to the enumeration, so it has
    // to be adjusted when the enumeration gains or loses values.
    DisplayMode = TKvoSongListDisplayMode(ReadOrdinal(this, QStringLiteral("LibDisplayMode"), sdmFileName, 5));
}

void TKvoLibrarySetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    // The mode is stored as its number. Reordering the enumeration would therefore change the
    // meaning of files already written.
    WriteInteger(QStringLiteral("LibDisplayMode"), DisplayMode);
}

TKvoLocalSetting::TKvoLocalSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("Scan Local Computer");
}

void TKvoLocalSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    QuickSearched = ReadBool(QStringLiteral("QuickSearched"), false);
    // This spelling is part of the file format and SaveSettings uses the same one. Changing it on
    // one side only would make the saved value unreadable.
    MyComputerScanned = ReadBool(QStringLiteral("MyComputerScaned"), false);
    LastPath = ReadString(QStringLiteral("LastScanPath"), QString());
    SkipLast = ReadBool(QStringLiteral("SkipLastPath"), false);
    RemoteDiskScanned = ReadBool(QStringLiteral("RemoteDiskScanned"), false);
    FileSizeFilterUsed = ReadBool(QStringLiteral("FileSizeFilterUsed"), true);
    // The default is 500 * 1024 bytes, and the range ends at the largest 32-bit signed number
    // because the member is an int.
    MinFileSize = ReadClamped(this, QStringLiteral("ScanMinFileSize"), 512000, 0, 0x7FFFFFFF);
    DownloadOnlineSongsAskNextTime = ReadBool(QStringLiteral("DownloadOnlineSongsAskNextTime"), true);
    ScanAccelerated = ReadBool(QStringLiteral("ScanAccelerated"), false);
}

// Writes the same nine keys that LoadSettings reads. A new field needs a line in both, and its
// initial value in the class should equal the default given to the read.
void TKvoLocalSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteBool(QStringLiteral("QuickSearched"), QuickSearched);
    WriteBool(QStringLiteral("MyComputerScaned"), MyComputerScanned);
    WriteString(QStringLiteral("LastScanPath"), LastPath);
    WriteBool(QStringLiteral("SkipLastPath"), SkipLast);
    WriteBool(QStringLiteral("RemoteDiskScanned"), RemoteDiskScanned);
    WriteBool(QStringLiteral("FileSizeFilterUsed"), FileSizeFilterUsed);
    WriteInteger(QStringLiteral("ScanMinFileSize"), MinFileSize);
    WriteBool(QStringLiteral("DownloadOnlineSongsAskNextTime"), DownloadOnlineSongsAskNextTime);
    WriteBool(QStringLiteral("ScanAccelerated"), ScanAccelerated);
}

TKvoPlayKernelSetting::TKvoPlayKernelSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("Playback");
}

void TKvoPlayKernelSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    Repeated = ReadBool(QStringLiteral("PlayRepeated"), true);
    Shuffled = ReadBool(QStringLiteral("PlayShuffled"), false);
    // -1 is the default and also the lower limit, so a saved -1 comes back unchanged. The index is
    // not compared with the length of a playlist here; whoever uses it has to do that.
    LastPlayIndex = ReadClamped(this, QStringLiteral("LastPlayIndex"), -1, -1, 0x7FFFFFFF);
    StartupPlayed = ReadBool(QStringLiteral("StartupPlayed"), false);
    PlayVolume = ReadClamped(this, QStringLiteral("PlayVolume"), 80, 0, 100);
    LastVolumeSaved = ReadBool(QStringLiteral("LastVolumeSaved"), true);
    LastPlayPosSaved = ReadBool(QStringLiteral("LastPlayPosSaved"), true);
}

void TKvoPlayKernelSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteBool(QStringLiteral("PlayRepeated"), Repeated);
    WriteBool(QStringLiteral("PlayShuffled"), Shuffled);
    WriteInteger(QStringLiteral("LastPlayIndex"), LastPlayIndex);
    WriteBool(QStringLiteral("StartupPlayed"), StartupPlayed);
    WriteInteger(QStringLiteral("PlayVolume"), PlayVolume);
    WriteBool(QStringLiteral("LastVolumeSaved"), LastVolumeSaved);
    WriteBool(QStringLiteral("LastPlayPosSaved"), LastPlayPosSaved);
}

TKvoPlaylistSetting::TKvoPlaylistSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("Playlists");
}

void TKvoPlaylistSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    DisplayMode = TKvoPlaylistDisplayMode(ReadOrdinal(this, QStringLiteral("DisplayMode"), pdmFileName, 5));
    SongDisplayType = TKvoSongDisplayType(ReadOrdinal(this, QStringLiteral("SongDisplayType"), sdtAutoDetect, 3));
    PlayAllPlaylistCleared = ReadBool(QStringLiteral("PlayAllPlaylistCleared"), true);
}

void TKvoPlaylistSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteInteger(QStringLiteral("DisplayMode"), DisplayMode);
    WriteInteger(QStringLiteral("SongDisplayType"), SongDisplayType);
    WriteBool(QStringLiteral("PlayAllPlaylistCleared"), PlayAllPlaylistCleared);
}

TKvoMyHabitsSetting::TKvoMyHabitsSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("MyHabits");
}

void TKvoMyHabitsSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    // 0 is an accepted length for the three lists.
    MaxRecentlyPlayedSongCount = ReadClamped(this, QStringLiteral("MaxRecentlyPlayedSongCount"), 50, 0, kMaxListLength);
    MaxTopHitsSongCount = ReadClamped(this, QStringLiteral("MaxTopHitsSongCount"), 50, 0, kMaxListLength);
    MaxTopHitsArtistCount = ReadClamped(this, QStringLiteral("MaxTopHitsArtistCount"), 20, 0, kMaxListLength);
}

void TKvoMyHabitsSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteInteger(QStringLiteral("MaxRecentlyPlayedSongCount"), MaxRecentlyPlayedSongCount);
    WriteInteger(QStringLiteral("MaxTopHitsSongCount"), MaxTopHitsSongCount);
    WriteInteger(QStringLiteral("MaxTopHitsArtistCount"), MaxTopHitsArtistCount);
}

TKvoMonitorSetting::TKvoMonitorSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("Monitor");
}

void TKvoMonitorSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    Mp3PlayerMonitored = ReadBool(QStringLiteral("Mp3PlayerMonitored"), true);
    CdromMonitored = ReadBool(QStringLiteral("CdromMonitored"), true);
    CommonFolderMonitored = ReadBool(QStringLiteral("CommonFolderMonitored"), true);
    FCustomFolderMonitored = ReadBool(QStringLiteral("CustomFolderMonitored"), false);
    // With the option off the stored folders are not read, even if an earlier save left them in
    // the file. Turning the option on later through the setter does not fetch them: the next save
    // writes the list held in memory.
    if (!FCustomFolderMonitored) {
        CustomFolders.clear();
        return;
    }
    const int count = ReadClamped(this, QStringLiteral("CustomFolderCount"), 0, 0, kMaxCustomFolders);
    CustomFolders.clear();
    for (int i = 0; i < count; ++i) {
        const QString folder = ReadString(QStringLiteral("CustomFolderItem%1").arg(i), QString());
        // Missing and empty items are dropped, so the list can be shorter than the count. Items
        // "A", "" and "B" with a count of 3 give two folders, which the next save numbers 0 and 1
        // with a count of 2.
        if (!folder.isEmpty()) CustomFolders.append(folder);
    }
}

void TKvoMonitorSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteBool(QStringLiteral("Mp3PlayerMonitored"), Mp3PlayerMonitored);
    WriteBool(QStringLiteral("CdromMonitored"), CdromMonitored);
    WriteBool(QStringLiteral("CommonFolderMonitored"), CommonFolderMonitored);
    WriteBool(QStringLiteral("CustomFolderMonitored"), FCustomFolderMonitored);
    if (!FCustomFolderMonitored) return;  // older count and item keys stay as they are
    // The count is what ends the list on loading. When it shrinks from 5 to 2, items 2 to 4 are
    // not deleted here, but LoadSettings no longer asks for them.
    WriteInteger(QStringLiteral("CustomFolderCount"), int(CustomFolders.size()));
    for (int i = 0; i < CustomFolders.size(); ++i)
        WriteString(QStringLiteral("CustomFolderItem%1").arg(i), CustomFolders.at(i));
}

TKvoTopLineMessagesSetting::TKvoTopLineMessagesSetting(TUltraComponent* Owner) : TUltraSettingObject(Owner) {
    Section = QStringLiteral("TopLineMessage");
}

void TKvoTopLineMessagesSetting::LoadSettings() {
    if (!IniFile) return;
    TUltraSettingObject::LoadSettings();
    GreetMessageGroupVisibled = ReadBool(QStringLiteral("GreetMessageGroupVisibled"), true);
}

void TKvoTopLineMessagesSetting::SaveSettings() {
    if (!IniFile) return;
    TUltraSettingObject::SaveSettings();
    WriteBool(QStringLiteral("GreetMessageGroupVisibled"), GreetMessageGroupVisibled);
}

TKvoLocalSettings::TKvoLocalSettings(TUltraComponent* Owner) : TUltraComponent(Owner) {
    // Takes ownership into FGroups and hands back the pointer in its concrete type, so one call
    // both registers a group and fills its typed member. The order of the calls below is the order
    // of loading and saving.
    auto add = [this](auto* group) {
        FGroups.emplace_back(group);
        return group;
    };
    FLibSet = add(new TKvoLibrarySetting(this));
    FLocalSet = add(new TKvoLocalSetting(this));
    FPlaySet = add(new TKvoPlayKernelSetting(this));
    FPlaylistSet = add(new TKvoPlaylistSetting(this));
    FMyHabitsSet = add(new TKvoMyHabitsSetting(this));
    FMonitorSetting = add(new TKvoMonitorSetting(this));
    FMessagesSetting = add(new TKvoTopLineMessagesSetting(this));
}

// Only detaches and releases the INI object. Changed settings are not written here; SaveAll has to
// be called before.
TKvoLocalSettings::~TKvoLocalSettings() { CloseIniFile(); }

void TKvoLocalSettings::OpenIniFile() {
    // A name that is empty or starts with a null character counts as no file. The emptiness test
    // comes first because at(0) needs at least one character.
    if (!FOptionsFileName.isEmpty() && FOptionsFileName.at(0) != QChar(0)) {
        // If an INI object is already open, this assignment destroys it while the groups still
        // point to it. The loop at the end gives them the new pointer, so no group may be used in
        // between.
        FIniFile = std::make_unique<TUltraRegIniFile>();
        FIniFile->SetPath(FOptionsFileName);
    } else {
        FIniFile.reset();
    }
    for (auto& g : FGroups) g->IniFile = FIniFile.get();
}

void TKvoLocalSettings::CloseIniFile() {
    // The groups hold plain pointers to the INI object, so they are cleared before it is
    // destroyed; in the other order they would dangle.
    for (auto& g : FGroups) g->IniFile = nullptr;
    FIniFile.reset();
}

// A pointer to a virtual member still dispatches on the object, so the override of each group
// runs, not the base version.
void TKvoLocalSettings::LoadAll() { RunSettingGroups(*this, FGroups, &TUltraSettingObject::LoadSettings); }

void TKvoLocalSettings::SaveAll() { RunSettingGroups(*this, FGroups, &TUltraSettingObject::SaveSettings); }
