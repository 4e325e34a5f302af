/*
 * Declares one class for each INI section and TKvoLocalSettings, which creates the groups and
 * gives them access to the file. The members of a group start with the same values that its
 * LoadSettings uses for missing keys, so a group never loaded equals one read from an empty file.
 * A caller sets the file name, calls LoadAll, changes members through the typed getters and calls
 * SaveAll; none of these classes saves by itself.
 */
#pragma once
// The settings of the local library and of playback, stored in the
// settings INI in seven groups that share one INI object during LoadAll
// and SaveAll.
#include "foundation/mediadefines.h"
#include "foundation/ultracomponent.h"
#include "foundation/ultrasettingobject.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The forward declaration is enough for the unique_ptr below as long as the constructor and
// destructor stay in the source file, where the full type is known.
class TUltraRegIniFile;

// Section "Libraries".
class TKvoLibrarySetting : public TUltraSettingObject {
public:
    explicit TKvoLibrarySetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    TKvoSongListDisplayMode DisplayMode = sdmFileName;
};

// Section "Scan Local Computer".
class TKvoLocalSetting : public TUltraSettingObject {
public:
    explicit TKvoLocalSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    bool QuickSearched = false;
    bool MyComputerScanned = false;  // key "MyComputerScaned"
    QString LastPath;                // key "LastScanPath"
    bool SkipLast = false;           // key "SkipLastPath"
    bool RemoteDiskScanned = false;
    bool FileSizeFilterUsed = true;
    int MinFileSize = 512000;  // key "ScanMinFileSize", bytes
    bool DownloadOnlineSongsAskNextTime = true;
    bool ScanAccelerated = false;
};

// Section "Playback".
class TKvoPlayKernelSetting : public TUltraSettingObject {
public:
    explicit TKvoPlayKernelSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    bool Repeated = true;   // key "PlayRepeated"
    bool Shuffled = false;  // key "PlayShuffled"
    int LastPlayIndex = -1;
    bool LastPlayPosSaved = true;
    bool StartupPlayed = false;
    int PlayVolume = 80;  // 0 to 100
    bool LastVolumeSaved = true;
};

// Section "Playlists".
class TKvoPlaylistSetting : public TUltraSettingObject {
public:
    explicit TKvoPlaylistSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    TKvoPlaylistDisplayMode DisplayMode = pdmFileName;
    TKvoSongDisplayType SongDisplayType = sdtAutoDetect;
    bool PlayAllPlaylistCleared = true;
};

// Section "MyHabits": the longest the listening-habit lists get.
class TKvoMyHabitsSetting : public TUltraSettingObject {
public:
    explicit TKvoMyHabitsSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    int MaxRecentlyPlayedSongCount = 50;
    int MaxTopHitsSongCount = 50;
    int MaxTopHitsArtistCount = 20;
};

// Section "Monitor".
class TKvoMonitorSetting : public TUltraSettingObject {
public:
    explicit TKvoMonitorSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    bool Mp3PlayerMonitored = true;
    bool CdromMonitored = true;
    bool CommonFolderMonitored = true;
    bool CustomFolderMonitored() const { return FCustomFolderMonitored; }
    // Changes the flag alone and leaves CustomFolders as it is. The flag decides at the next save
    // whether the folders are written, and the flag stored in the file decides whether a load
    // reads them.
    void SetCustomFolderMonitored(bool Value) { FCustomFolderMonitored = Value; }
    // Emptied by a load that finds the option off. Empty names are not written out specially; they
    // vanish at the next load.
    QStringList CustomFolders;

private:
    bool FCustomFolderMonitored = false;
};

// Section "TopLineMessage".
class TKvoTopLineMessagesSetting : public TUltraSettingObject {
public:
    explicit TKvoTopLineMessagesSetting(TUltraComponent* Owner = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    bool GreetMessageGroupVisibled = true;
};

// Owner of the seven groups and of the INI object they share. The groups live exactly as long as
// this object, so pointers from the getters must not outlive it and must not be deleted.
class TKvoLocalSettings : public TUltraComponent {
public:
    explicit TKvoLocalSettings(TUltraComponent* Owner = nullptr);
    ~TKvoLocalSettings() override;

    const QString& OptionsFileName() const { return FOptionsFileName; }
    // Takes effect at the next OpenIniFile; an INI object already open keeps the path it was
    // given.
    void SetOptionsFileName(const QString& Value) { FOptionsFileName = Value; }

    // Open the INI, run every group's load (or save) in order, and close
    // the INI again, also when a group raises.
    void LoadAll();
    void SaveAll();
    // For running single groups by hand: between this call and CloseIniFile their LoadSettings and
    // SaveSettings reach the file.
    void OpenIniFile();
    void CloseIniFile();

    TKvoLibrarySetting* LibSet() const { return FLibSet; }
    TKvoLocalSetting* LocalSet() const { return FLocalSet; }
    TKvoPlayKernelSetting* PlaySet() const { return FPlaySet; }
    TKvoPlaylistSetting* PlaylistSet() const { return FPlaylistSet; }
    TKvoMyHabitsSetting* MyHabitsSet() const { return FMyHabitsSet; }
    TKvoMonitorSetting* MonitorSetting() const { return FMonitorSetting; }
    TKvoTopLineMessagesSetting* MessagesSetting() const { return FMessagesSetting; }

private:
    QString FOptionsFileName;
    // Null unless a file is open. The groups borrow this pointer, so CloseIniFile clears their
    // copies before releasing it.
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    // Holds the groups in the order they are run; the typed pointers below refer to the same
    // objects and own nothing.
    std::vector<std::unique_ptr<TUltraSettingObject>> FGroups;
    TKvoLibrarySetting* FLibSet;
    TKvoLocalSetting* FLocalSet;
    TKvoPlayKernelSetting* FPlaySet;
    TKvoPlaylistSetting* FPlaylistSet;
    TKvoMyHabitsSetting* FMyHabitsSet;
    TKvoMonitorSetting* FMonitorSetting;
    TKvoTopLineMessagesSetting* FMessagesSetting;
};
