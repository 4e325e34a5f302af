/*
 * Checks how two settings trees, one for the player and one for local data, load from and save to
 * one shared INI. Most tests follow the same path: a SettingsFile gives a temporary INI path, raw
 * bytes are written to it, a tree bound to that path loads them, and its fields are compared with
 * expected values. Several tests then save and compare the file text as well. Saved values must be
 * flushed through IniFile::FlushAll before the file is read back from disk, which the fixture's
 * Bytes() does itself.
 */
#include "foundation/fwtesthelpers.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/settingvalues.h"
#include "foundation/ultrareginifile.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "support/filesecrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes straight to disk, past IniFile, and replaces what was there. The file is not opened in
// text mode, so callers spell out each \r\n. ASSERT_TRUE needs a void function and on failure only
// returns from this helper; the calling test goes on.
void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A temporary settings INI, the secret store in a user-only file beside it
// and a fixed home folder (the default download folder lies below it).
struct SettingsFile : zyntest::FileSecrets {
    // The member initializer runs before the constructor body, so this keeps the HOME that was set
    // before the body replaces it.
    QByteArray oldHome = qgetenv("HOME");
    SettingsFile() { qputenv("HOME", "/home/zyn"); }
    ~SettingsFile() {
        // The destructor body runs before the base class is destroyed, so pending writes go out
        // while the folder that holds the INI still exists.
        IniFile::FlushAll();
        qputenv("HOME", oldHome);
    }
    QString Ini() const { return dir.filePath("ZynPlayer.ini"); }
    // Flushes first, so the result includes what the trees have just saved.
    QByteArray Bytes() {
        IniFile::FlushAll();
        return FileBytes(Ini());
    }
    // Each call makes a new tree bound to the same INI but does not load it. Saving it untouched
    // therefore writes the defaults, and a second tree can show what really reached the file.
    std::unique_ptr<TKvoMediaPlayerSettings> Player() {
        auto p = std::make_unique<TKvoMediaPlayerSettings>();
        p->SetOptionsFileName(Ini());
        return p;
    }
    std::unique_ptr<TKvoLocalSettings> Local() {
        auto l = std::make_unique<TKvoLocalSettings>();
        l->SetOptionsFileName(Ini());
        return l;
    }
};

}  // namespace

// A fresh settings INI written from the defaults is exactly the checked-in
// fixture: every key, its order, section order and value texts.
TEST(SettingsTrees, FreshSettingsFileMatchesTheFixture) {
    SettingsFile sf;
    // Both trees write into the same file. The fixture is compared byte for byte, so it stands for
    // this order: the player tree first, then the local one.
    sf.Player()->SaveSettings();
    sf.Local()->SaveAll();
    const QByteArray expected = FileBytes(ZYN_FIXTURES_DIR "/settings/DefaultSettings.ini");
    // Stops here when the fixture is empty, since comparing against nothing would say nothing
    // about the saved file.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(sf.Bytes(), expected);

    // Loading it back gives the defaults, and saving again changes nothing.
    auto p = sf.Player();
    p->LoadSettings();
    EXPECT_EQ(p->General->MiniPlayerAlphaBlendValue, 140);
    EXPECT_EQ(p->Download->DownloadTargetFolder, "/home/zyn/Downloads/Musics/");
    EXPECT_EQ(p->DirectPlay->CacheLimitMiniDownloadSpeed, 98304.0f);
    p->SaveSettings();
    auto l = sf.Local();
    l->LoadAll();
    l->SaveAll();
    EXPECT_EQ(sf.Bytes(), expected);
}

TEST(SettingsTrees, MissingKeysGiveTheDefaults) {
    SettingsFile sf;
    WriteFile(sf.Ini(), "[SearchSetting]\r\nShowTipsOfDay=0\r\n");
    auto p = sf.Player();
    // Set away from the default of 140 on purpose: if loading merely skipped missing keys, the 7
    // would survive. PlayVolume below does the same with 3 against 80.
    p->General->MiniPlayerAlphaBlendValue = 7;
    p->LoadSettings();
    EXPECT_FALSE(p->General->ShowTipsOfDay);
    EXPECT_EQ(p->General->MiniPlayerAlphaBlendValue, 140);
    EXPECT_EQ(p->General->MainSkinName, "Default");
    EXPECT_EQ(p->Search->UsedFormats, (1 << adstMP3) | (1 << adstWMA));
    EXPECT_EQ(p->Download->MaxDownloadThreadCount, 30);
    auto l = sf.Local();
    l->PlaySet()->PlayVolume = 3;
    l->LoadAll();
    EXPECT_EQ(l->PlaySet()->LastPlayIndex, -1);
    EXPECT_EQ(l->PlaySet()->PlayVolume, 80);
    EXPECT_EQ(l->LocalSet()->MinFileSize, 512000);
}

TEST(SettingsTrees, SetTextsReadAndWrite) {
    const QStringList& names = AutoDownloadSongTypeNames();
    struct {
        const char* stored;  // nullptr: key missing
        // Bit n stands for the nth name: adstMP3 is bit 0, adstWMA bit 1, adstRM bit 2 and adstSWF
        // bit 3. "[adstMP3,adstRM]" thus gives 1 + 4 = 0b0101. Unknown and empty names are skipped
        // without spoiling the rest, and case does not matter.
        uint32_t bits;
    } reads[] = {
        {"[adstMP3,adstRM]", 0b0101},
        {"adstWMA", 0b0010},
        {"[adstSWF]", 0b1000},
        {"[]", 0},
        // stored empty: the default; "[]" is a set emptied on purpose
        {"", 0b0011},
        {"  ", 0b0011},
        {"[adstMP3,bogus]", 0b0001},
        {"[,adstRM]", 0b0100},
        {"ADSTMP3", 0b0001},
        {nullptr, 0b0011},
        // brackets are optional, each on its own
        {"adstMP3,adstSWF", 0b1001},
        {"[adstMP3", 0b0001},
        {"adstRM]", 0b0100},
        {"[ adstWMA , adstRM ]", 0b0110},
    };
    for (auto& c : reads) {
        SettingsFile sf;
        QByteArray ini = "[SearchSetting]\r\n";
        // A null row leaves just the section header, so a missing key is tested apart from a key
        // stored with an empty text.
        if (c.stored) ini += QByteArray("UsedFormats=") + c.stored + "\r\n";
        WriteFile(sf.Ini(), ini);
        auto p = sf.Player();
        p->LoadSettings();
        EXPECT_EQ(p->Search->UsedFormats, c.bits) << (c.stored ? c.stored : "(missing)");
    }
    struct {
        uint32_t bits;
        const char* text;
    } writes[] = {{0b0010, "adstWMA"},
                  {0b0101, "[adstMP3,adstRM]"},
                  {0, "[]"},
                  {0b1111, "[adstMP3,adstWMA,adstRM,adstSWF]"}};
    // Writing is stricter than reading: a single name goes out bare, while an empty set or several
    // names get brackets. Each text must also read back to the same bits.
    for (auto& c : writes) {
        EXPECT_EQ(SettingValues::SetToText(c.bits, names), c.text);
        EXPECT_EQ(SettingValues::TextToSet(c.text, names), c.bits);
    }
    // The cache formats keep their own names.
    SettingsFile sf;
    WriteFile(sf.Ini(), "[DirectPlay]\r\nCacheAutoDownSongTypes=[astRM,astSWF]\r\n");
    auto p = sf.Player();
    p->LoadSettings();
    EXPECT_EQ(p->DirectPlay->AutoDownSongTypes, (1 << astRM) | (1 << astSWF));
    // ... and read an empty text as their default too.
    struct {
        const char* stored;
        int bits;
    } cacheReads[] = {{"", (1 << astMP3) | (1 << astWMA)}, {"[]", 0}};
    for (auto& c : cacheReads) {
        SettingsFile cache;
        WriteFile(cache.Ini(), QByteArray("[DirectPlay]\r\nCacheAutoDownSongTypes=") + c.stored + "\r\n");
        auto q = cache.Player();
        q->LoadSettings();
        EXPECT_EQ(q->DirectPlay->AutoDownSongTypes, c.bits) << c.stored;
    }
}

TEST(SettingsTrees, KeysThatDifferFromTheirProperties) {
    SettingsFile sf;
    // The file holds both CacheSongLinkCheckCountDown=5000 and a key named like the property, with
    // 9999. Getting 5000 shows that the property is read from the shorter key and the other one is
    // ignored.
    WriteFile(sf.Ini(),
              "[DirectPlay]\r\nCacheSongLinkCheckCountDown=5000\r\nCacheSongLinkCheckItemCount=7\r\n"
              "CacheSongLinkConnectCheckCountDown=9999\r\n"
              "[Scan Local Computer]\r\nMyComputerScanned=1\r\nLastScanPath=/music/a\r\n"
              "SkipLastPath=1\r\nScanMinFileSize=1000\r\n"
              "[Playback]\r\nPlayRepeated=0\r\nPlayShuffled=1\r\n"
              "[Libraries]\r\nLibDisplayMode=2\r\n");
    auto p = sf.Player();
    p->LoadSettings();
    EXPECT_EQ(p->DirectPlay->CacheSongLinkConnectCheckCountDown, 5000u);
    EXPECT_EQ(p->DirectPlay->CacheSongLinkConnectCheckItemCount, 7);
    auto l = sf.Local();
    l->LoadAll();
    // The file so far has just the double-n spelling, which is not the key that is read, so the
    // field keeps its default of false.
    EXPECT_FALSE(l->LocalSet()->MyComputerScanned);  // the key is spelt "MyComputerScaned"
    EXPECT_EQ(l->LocalSet()->LastPath, "/music/a");
    EXPECT_TRUE(l->LocalSet()->SkipLast);
    EXPECT_EQ(l->LocalSet()->MinFileSize, 1000);
    EXPECT_FALSE(l->PlaySet()->Repeated);
    EXPECT_TRUE(l->PlaySet()->Shuffled);
    EXPECT_EQ(l->LibSet()->DisplayMode, sdmSingerTitle);

    WriteFile(sf.Ini(), "[Scan Local Computer]\r\nMyComputerScaned=1\r\n");
    // The same tree loads again and must pick up the rewritten file.
    l->LoadAll();
    EXPECT_TRUE(l->LocalSet()->MyComputerScanned);
}

TEST(SettingsTrees, EnumerationsAreStoredByOrdinal) {
    struct {
        const char* section;
        const char* key;
        int ordinal;
    } cases[] = {
        {"SearchSetting", "SongLinkCheckMode", slcmConnect},
        {"DirectPlay", "KeywordActionType", katPlay},
        {"DirectPlay", "CacheUserMode", cumHighQuality},
        {"DirectPlay", "CacheUserMode", cumPlayFast},
        {"Libraries", "LibDisplayMode", sdmNone},
        {"Playlists", "DisplayMode", pdmSingerTitleFileName},
        {"Playlists", "SongDisplayType", sdtFileName},
        {"DownloadSetting", "PlayCompleteMode", 2},
        {"WebBrowserSetting", "HtmlPagePosition", 1},
    };
    // A row does not say which tree owns its key, so both trees load and save each time.
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        SettingsFile sf;
        WriteFile(sf.Ini(),
                  QByteArray("[") + c.section + "]\r\n" + c.key + "=" + QByteArray::number(c.ordinal) + "\r\n");
        auto p = sf.Player();
        p->LoadSettings();
        auto l = sf.Local();
        l->LoadAll();
        // Written back unchanged by both trees.
        p->SaveSettings();
        l->SaveAll();
        TUltraRegIniFile ini;
        // Brings the saves to disk before a separate reader opens the file, and leaves nothing
        // pending when the file is rewritten directly below.
        IniFile::FlushAll();
        ini.SetPath(sf.Ini());
        // The fallback of -1 is no valid ordinal here, so a key that was lost on saving cannot
        // pass for ordinal 0.
        EXPECT_EQ(ini.ReadSectionInteger(c.section, c.key, -1), c.ordinal);
        // An ordinal outside the enumeration gives the default.
        WriteFile(sf.Ini(), QByteArray("[") + c.section + "]\r\n" + c.key + "=9\r\n");
        IniFile::FlushAll();
        p->LoadSettings();
        l->LoadAll();
        p->SaveSettings();
        l->SaveAll();
        IniFile::FlushAll();
        TUltraRegIniFile again;
        again.SetPath(sf.Ini());
        // 9 lies outside each enumeration listed, and the default of each has ordinal 0. A stored
        // PlayCompleteMode=2 stays 2, for example, while 9 is saved back as 0.
        EXPECT_EQ(again.ReadSectionInteger(c.section, c.key, -1), 0);
    }
}

TEST(SettingsTrees, NumbersAreClampedToTheirRanges) {
    SettingsFile sf;
    // Numbers outside a range move to the nearer bound: a volume of 150 becomes 100, a job count
    // of 0 becomes 1. A text that is no number, such as "abc", has no nearer bound and gives the
    // default, 50. A decimal comma is accepted on reading, so "1536,5" is 1536.5.
    WriteFile(sf.Ini(),
              "[Playback]\r\nPlayVolume=150\r\nLastPlayIndex=-7\r\n"
              "[DownloadSetting]\r\nMaxDownloadJobCount=0\r\nMaxDownloadThreadCount=100000\r\n"
              "MaxDownloadRetryCount=-1\r\n"
              "[SearchSetting]\r\nMiniPlayerAlphaBlendValue=999\r\nUrlCheckCountDownTickCount=-5\r\n"
              "SongLinkCheckItemCount=abc\r\n"
              "[MyHabits]\r\nMaxTopHitsSongCount=-3\r\n"
              "[DirectPlay]\r\nCacheLimitMiniDownloadSpeed=1536,5\r\n"
              "CacheReduceLimitMiniDownloadSpeed=-4\r\n");
    auto p = sf.Player();
    p->LoadSettings();
    EXPECT_EQ(p->Download->MaxDownloadJobCount, 1);
    EXPECT_EQ(p->Download->MaxDownloadThreadCount, 200);
    EXPECT_EQ(p->Download->MaxDownloadRetryCount, 0);
    EXPECT_EQ(p->General->MiniPlayerAlphaBlendValue, 255);
    EXPECT_EQ(p->Search->UrlCheckCountDownTickCount, 100);
    EXPECT_EQ(p->Search->SongLinkCheckItemCount, 50);
    EXPECT_EQ(p->DirectPlay->CacheLimitMiniDownloadSpeed, 1536.5f);
    EXPECT_EQ(p->DirectPlay->CacheReduceLimitMiniDownloadSpeed, 0.0f);
    auto l = sf.Local();
    l->LoadAll();
    EXPECT_EQ(l->PlaySet()->PlayVolume, 100);
    EXPECT_EQ(l->PlaySet()->LastPlayIndex, -1);
    EXPECT_EQ(l->MyHabitsSet()->MaxTopHitsSongCount, 0);

    // Floats are written with a point.
    p->DirectPlay->CacheLimitMiniDownloadSpeed = 1536.5f;
    p->SaveSettings();
    EXPECT_TRUE(sf.Bytes().contains("CacheLimitMiniDownloadSpeed=1536.5\r\n"));
}

TEST(SettingsTrees, CustomFoldersOnlyWhenMonitored) {
    SettingsFile sf;
    WriteFile(sf.Ini(),
              "[Monitor]\r\nCustomFolderMonitored=0\r\nCustomFolderCount=1\r\n"
              "CustomFolderItem0=/old\r\n");
    auto l = sf.Local();
    // Filled beforehand to show that loading with monitoring off empties the list instead of
    // leaving it alone.
    l->MonitorSetting()->CustomFolders = QStringList{"/x"};
    l->LoadAll();
    EXPECT_TRUE(l->MonitorSetting()->CustomFolders.isEmpty());
    l->SaveAll();
    // Saving with monitoring off does not touch the stored items, so the empty list in memory does
    // not wipe the folder from the file.
    EXPECT_TRUE(sf.Bytes().contains("CustomFolderItem0=/old\r\n"));

    l->MonitorSetting()->SetCustomFolderMonitored(true);
    l->MonitorSetting()->CustomFolders = QStringList{"/a", "/b"};
    l->SaveAll();
    const QByteArray bytes = sf.Bytes();
    EXPECT_TRUE(bytes.contains("CustomFolderCount=2\r\n"));
    EXPECT_TRUE(bytes.contains("CustomFolderItem0=/a\r\n"));
    EXPECT_TRUE(bytes.contains("CustomFolderItem1=/b\r\n"));

    WriteFile(sf.Ini(),
              "[Monitor]\r\nCustomFolderMonitored=1\r\nCustomFolderCount=3\r\n"
              "CustomFolderItem0=/a\r\nCustomFolderItem1=\r\nCustomFolderItem2=/c\r\n");
    l->LoadAll();
    // The count of 3 covers the item slots, not the resulting entries: the empty item 1 is dropped
    // and the others keep their order.
    EXPECT_EQ(l->MonitorSetting()->CustomFolders, (QStringList{"/a", "/c"}));
}

TEST(SettingsTrees, WithoutAFileNothingIsReadOrWritten) {
    SettingsFile sf;
    // No options file name is set on either tree. Loading must then leave fields alone, so 33
    // stays instead of becoming the default of 80, and saving must not create the INI.
    TKvoLocalSettings l;
    l.PlaySet()->PlayVolume = 33;
    l.LoadAll();
    EXPECT_EQ(l.PlaySet()->PlayVolume, 33);
    l.SaveAll();
    TKvoMediaPlayerSettings p;
    p.General->MainSkinName = "Blue";
    p.LoadSettings();
    EXPECT_EQ(p.General->MainSkinName, "Blue");
    p.SaveSettings();
    EXPECT_FALSE(QFile::exists(sf.Ini()));
}

TEST(SettingsTrees, TheProxyPasswordStaysOutOfTheSettingsFile) {
    SettingsFile sf;
    auto p = sf.Player();
    p->General->Proxy->Used = true;
    p->General->Proxy->Address = "127.0.0.1";
    p->General->Proxy->Password = "hunter2";
    p->SaveSettings();
    const QByteArray bytes = sf.Bytes();
    EXPECT_FALSE(bytes.contains("hunter2"));
    // The key is still written, with an empty value; the password itself goes to the secret store.
    EXPECT_TRUE(bytes.contains("ProxyPassword=\r\n"));
    // A new tree, so the password cannot come from the memory of the one that saved it.
    auto q = sf.Player();
    q->LoadSettings();
    EXPECT_EQ(q->General->Proxy->Password, "hunter2");
    EXPECT_EQ(q->General->Proxy->Address, "127.0.0.1");
}

// Texts that do not convert give the listed default, in every group and for
// every kind of value; the next save writes the default back.
TEST(SettingsTrees, UnreadableTextsGiveTheDefaults) {
    SettingsFile sf;
    WriteFile(sf.Ini(),
              "[SearchSetting]\r\nRunMeWhenStartup=yes\r\nStopSearchAfterDownload=True\r\n"
              "BatchSeachWaitTime=1min\r\nProxyPort=\r\nSongLinkCheckMode=x\r\n"
              "[DownloadSetting]\r\nMaxDownloadJobCount=five\r\nPlayCompleteMode=-1\r\n"
              "[DirectPlay]\r\nCacheLimitMiniDownloadSpeed=fast\r\nPlayNowCheckTickCount=2s\r\n"
              "CacheUserMode=\r\n"
              "[WebBrowserSetting]\r\nBatchKeywordsEnabled=on\r\n"
              "[Playback]\r\nPlayVolume=loud\r\nPlayRepeated=\r\n"
              "[Playlists]\r\nSongDisplayType=title\r\n"
              "[MyHabits]\r\nMaxTopHitsArtistCount=many\r\n"
              "[TopLineMessage]\r\nGreetMessageGroupVisibled=no\r\n");
    auto p = sf.Player();
    // Starts as true so that the expected false can be neither a leftover value nor "True" read as
    // a boolean; it has to be the default.
    p->Search->StopSearchAfterDownload = true;
    p->LoadSettings();
    EXPECT_TRUE(p->General->RunMeWhenStartup);
    EXPECT_FALSE(p->Search->StopSearchAfterDownload);
    EXPECT_EQ(p->Search->BatchSeachWaitTime, 60);
    EXPECT_EQ(p->General->Proxy->Port, 80);
    EXPECT_EQ(p->Search->SongLinkCheckMode, slcmDownload);
    EXPECT_EQ(p->Download->MaxDownloadJobCount, 5);
    EXPECT_EQ(p->Download->PlayCompleteMode, 0);
    EXPECT_EQ(p->DirectPlay->CacheLimitMiniDownloadSpeed, 98304.0f);
    // "2s" gives the default of 2000, not 2: a leading number followed by other text is not taken.
    EXPECT_EQ(p->DirectPlay->PlayNowCheckTickCount, 2000u);
    EXPECT_EQ(p->DirectPlay->CacheUserMode, cumHighNet);
    EXPECT_TRUE(p->WebBrowser->BatchKeywordsEnabled);
    auto l = sf.Local();
    l->LoadAll();
    EXPECT_EQ(l->PlaySet()->PlayVolume, 80);
    EXPECT_TRUE(l->PlaySet()->Repeated);
    EXPECT_EQ(l->PlaylistSet()->SongDisplayType, sdtAutoDetect);
    EXPECT_EQ(l->MyHabitsSet()->MaxTopHitsArtistCount, 20);
    // "no" gives true, the default, so such words are not read as booleans.
    EXPECT_TRUE(l->MessagesSetting()->GreetMessageGroupVisibled);

    p->SaveSettings();
    l->SaveAll();
    const QByteArray bytes = sf.Bytes();
    // The unreadable texts are gone from the file after saving: "loud" has become PlayVolume=80,
    // for example.
    for (const char* line :
         {"RunMeWhenStartup=1\r\n", "ProxyPort=80\r\n", "MaxDownloadJobCount=5\r\n",
          "CacheLimitMiniDownloadSpeed=98304\r\n", "PlayVolume=80\r\n", "GreetMessageGroupVisibled=1\r\n"})
        EXPECT_TRUE(bytes.contains(line)) << line;
}
