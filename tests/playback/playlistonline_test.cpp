// Online entries of the now-playing list: links adopted from the link
// search, the play cache downloading from nginx on loopback while the song
// plays, a failing link group switching to the next, the hand-over of the
// finished file into the download folder, and files deleted only inside the
// cache folder.
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "download/ultradownloadcaches.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "support/audiocapture.h"
#include "support/filebytes.h"
#include "support/testservers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

bool WriteBytesMakingFolder(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    return zyntest::WriteBytes(path, bytes);
}

void AddGroup(TKvoSongSearchSongLinksGroupItem* Groups, const QStringList& Urls, int Size, const QString& Title) {
    TKvoOnlineSongLinkDataItem& r = *Groups->AddGroupItem()->Result;
    for (const QString& u : Urls) r.AddUrl(u, "", 0, 0);
    r.FileSize = Size;
    r.Title = Title;
    r.Artist = "Artist";
    r.SearchKeyword = Title;
}

class OnlineEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<TKvoSimplePlaylistManager>();
        cacheFolder = dir.filePath("Caches");
        list->DownloadCaches->SetCacheFolder(cacheFolder);
    }
    void TearDown() override {
        list->Shutdown();
        list.reset();
        TKvoPlayCore::RealKernelFactory = nullptr;
        TKvoPlayCore::FlashKernelFactory = nullptr;
        TKvoPlayCore::BassWmaKernelFactory = nullptr;
        TKvoPlayCore::WmpKernelFactory = nullptr;
    }
    // Every download manager the cache makes (one for each song and link
    // group) gives up on a dead link quickly.
    void QuickFailures() {
        list->DownloadCaches->LinkWatchdogMs = 100;
        list->DownloadCaches->MaxRetryCount = 1;
    }
    QTemporaryDir dir;
    QString cacheFolder;
    std::unique_ptr<TKvoSimplePlaylistManager> list;
};

}  // namespace

TEST_F(OnlineEntriesTest, FilesOutsideTheCacheFolderAreNeverDeleted) {
    const QString outside = dir.filePath("Music/kept.mp3");
    ASSERT_TRUE(WriteBytesMakingFolder(outside, "keep me"));
    const QString inside = cacheFolder + "/song.mp3";
    ASSERT_TRUE(WriteBytesMakingFolder(inside, "cached"));
    // A link inside the cache folder to a file elsewhere, and a folder link.
    const QString linkFile = cacheFolder + "/link.mp3";
    ASSERT_TRUE(QFile::link(outside, linkFile));
    ASSERT_TRUE(QFile::link(dir.filePath("Music"), cacheFolder + "/linkdir"));
    const QString viaLinkDir = cacheFolder + "/linkdir/kept.mp3";
    const QString dotdot = cacheFolder + "/../Music/kept.mp3";

    // An edited list file points online entries at those files.
    {
        TKvoSimplePlaylistManager edited;
        edited.DownloadCaches->SetCacheFolder(cacheFolder);
        for (const QString& p : {outside, dotdot, linkFile, viaLinkDir, inside}) {
            TKvoSimplePlaylistItem* e = edited.AddNewItem();
            e->ItemKind = TKvoPlayItemKind::OnlineSong;
            e->Title = QFileInfo(p).fileName();
            AddGroup(e->LinkGroups.get(), {"http://127.0.0.1:9/a.mp3"}, 1000, "a");
            AddGroup(e->LinkGroups.get(), {"http://127.0.0.1:9/b.mp3"}, 1000, "b");
            e->SelectedLink = 0;
            e->FilePath = p;
        }
        edited.SaveToFile(dir.filePath("Playlist.dat"));
    }
    list->LoadFromFile(dir.filePath("Playlist.dat"));
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_FALSE(list->IsFileInCacheFolder(outside));
    EXPECT_FALSE(list->IsFileInCacheFolder(dotdot));
    EXPECT_FALSE(list->IsFileInCacheFolder(linkFile));
    EXPECT_FALSE(list->IsFileInCacheFolder(viaLinkDir));
    EXPECT_TRUE(list->IsFileInCacheFolder(inside));

    // ClearPlayCaches: only the entry whose file lies in the cache folder
    // turns online; the folder goes, the files it linked to stay.
    list->ClearPlayCaches();
    EXPECT_EQ(list->GetItem(0)->FilePath, outside);
    EXPECT_EQ(list->GetItem(4)->FilePath, "http://127.0.0.1:9/a.mp3");
    EXPECT_EQ(zyntest::FileBytes(outside), "keep me");
    EXPECT_FALSE(QFileInfo::exists(inside));

    // PlayNextLink and DiscardCache forget such paths, deleting nothing.
    for (int i = 0; i < 4; ++i) {
        TKvoSimplePlaylistItem* e = list->GetItem(i);
        EXPECT_TRUE(list->PlayNextLink(e));
        EXPECT_TRUE(e->FilePath.isEmpty());
        EXPECT_EQ(e->SelectedLink, 1);
        EXPECT_EQ(e->Title, "b");
        e->FilePath = i % 2 ? dotdot : outside;
        list->DiscardCache(e);
    }
    EXPECT_EQ(zyntest::FileBytes(outside), "keep me");
    // A file of the cache folder is deleted, with its work files.
    ASSERT_TRUE(WriteBytesMakingFolder(cacheFolder + "/x.mp3.down", "w"));
    ASSERT_TRUE(WriteBytesMakingFolder(cacheFolder + "/x.mp3.cfg", "c"));
    TKvoSimplePlaylistItem* e = list->GetItem(0);
    e->FilePath = cacheFolder + "/x.mp3";
    list->DropEntryFile(e);
    EXPECT_FALSE(QFileInfo::exists(cacheFolder + "/x.mp3.down"));
    EXPECT_FALSE(QFileInfo::exists(cacheFolder + "/x.mp3.cfg"));
}

TEST_F(OnlineEntriesTest, KeywordEntriesGoAfterTheCurrentSongAndAdoptTheirLinks) {
    TKvoSongSearchCaches search;
    list->SearchCaches = &search;
    EXPECT_EQ(list->AddKeywordItem("", -1), nullptr);
    TKvoSimplePlaylistItem* first = list->AddKeywordItem("first song", -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list->IndexOfItem(first), 0);
    EXPECT_EQ(first->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(first->PlayState, kpsSearching);
    TKvoSimplePlaylistItem* second = list->AddKeywordItem("second song", 5);
    EXPECT_EQ(list->IndexOfItem(second), 0);  // not playing: at the start

    TKvoSimplePlaylistItem* asked = nullptr;
    list->OnPlaySearchCache = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* i) { asked = i; };
    list->SearchItemLinks(first);
    EXPECT_EQ(asked, first);
    EXPECT_EQ(first->SearchItem, search.Request.get());
    EXPECT_EQ(list->IndexOfSearchItem(search.Request.get()), 1);
    // The search ends with two groups.
    AddGroup(search.Request->Groups.get(), {"http://127.0.0.1:9/1.mp3", "http://127.0.0.1:9/1b.mp3"}, 3000, "One");
    AddGroup(search.Request->Groups.get(), {"http://127.0.0.1:9/2.wma"}, 4000, "Two");
    ASSERT_TRUE(list->AdoptSearchLinks(first));
    EXPECT_EQ(first->SearchItem, nullptr);
    EXPECT_EQ(first->Keyword, "first song");
    EXPECT_EQ(first->SelectedLink, 0);
    EXPECT_EQ(first->Title, "One");
    EXPECT_EQ(first->FileSize, 3000);
    EXPECT_EQ(first->FilePath, "http://127.0.0.1:9/1.mp3");
    EXPECT_EQ(first->LinkGroups->GetGroupItem(0)->Result->SearchKeyword, "first song");
    EXPECT_EQ(first->PlayState, kpsNone);
    EXPECT_EQ(list->IndexOfKeyword("FIRST SONG"), 1);
    // The last group goes round to the first.
    EXPECT_TRUE(list->PlayNextLink(first));
    EXPECT_EQ(first->Title, "Two");
    EXPECT_TRUE(list->PlayNextLink(first));
    EXPECT_EQ(first->SelectedLink, 0);
    // Without a request, nothing is adopted.
    EXPECT_FALSE(list->AdoptSearchLinks(second));
}

TEST_F(OnlineEntriesTest, AnEntryDeletedWhileItsMessageIsQueuedIsIgnored) {
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    AddGroup(e->LinkGroups.get(), {"http://127.0.0.1:9/gone.mp3"}, 1000, "gone");
    e->SelectedLink = 0;
    list->PostDownloadPlayItem(e);
    list->Items->Delete(0);
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_FALSE(list->DownloadCaches->Item()->Active());
}

TEST_F(OnlineEntriesTest, ABufferFilledAheadNeverPlaysInTheCurrentEntrysPlace) {
    TKvoSimplePlaylistItem* current = list->AddNewItem();
    current->ItemKind = TKvoPlayItemKind::OnlineSong;
    current->FilePath = "http://127.0.0.1:9/current.mp3";
    TKvoSimplePlaylistItem* ahead = list->AddNewItem();
    ahead->ItemKind = TKvoPlayItemKind::OnlineSong;
    ahead->FilePath = "http://127.0.0.1:9/ahead.mp3";
    list->PlayingIndex = 0;
    list->Playing = true;
    ahead->CacheItem = list->DownloadCaches->Item();
    list->BufferReady();
    EXPECT_EQ(list->PlayCore->Kernel, nullptr);
    // Once it serves the current entry, it plays.
    ahead->CacheItem = nullptr;
    current->CacheItem = list->DownloadCaches->Item();
    list->BufferReady();
    ASSERT_NE(list->PlayCore->Kernel, nullptr);
    EXPECT_TRUE(list->PlayCore->IsPlaying());
    list->Playing = false;
    list->PlayCore->Close();
}

// ---- with nginx on loopback

namespace {

struct Mirror {
    zyntest::NginxServer web;
    QByteArray mp3;
    QString mp3Path;
    bool Start(const QString& folder) {
        const QString wav = folder + "/noise.wav";
        mp3Path = folder + "/song.mp3";
        if (!MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=6:c=pink:r=44100:a=0.4:seed=31", "-ac", "2", "-c:a",
                             "pcm_s16le"},
                            wav))
            return false;
        if (!RunTool("lame", {"--quiet", "-b", "128", wav, mp3Path})) return false;
        QFile f(mp3Path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        mp3 = f.readAll();
        web.AddFile("m/song.mp3", mp3);
        // 64 KB/s per connection: the song (16 KB/s) arrives faster than it
        // plays, yet is still arriving when playing starts.
        web.AddLocation(QStringLiteral("    location /slow/ { alias %1/m/; limit_rate 64k; }\n"
                                       "    location /cut/ { return 444; }\n")
                            .arg(web.Root()));
        return web.Start();
    }
};

}  // namespace

TEST_F(OnlineEntriesTest, AFailingGroupSwitchesToTheNextAndTheSongIsHandedOverWhole) {
    QTemporaryDir media;
    Mirror mirror;
    ASSERT_TRUE(mirror.Start(media.path()));
    ASSERT_TRUE(StartAudioLibrary());
    QuickFailures();
    const QString downloads = dir.filePath("Downloads");
    QDir().mkpath(downloads);

    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->Title = "song";
    AddGroup(e->LinkGroups.get(), {mirror.web.Url("/missing/song.mp3"), mirror.web.Url("/cut/song.mp3")},
             mirror.mp3.size(), "Broken");
    AddGroup(e->LinkGroups.get(), {mirror.web.Url("/slow/song.mp3")}, mirror.mp3.size(), "Good");
    e->SelectedLink = 0;
    e->FilePath = e->SelectedFirstUrl();
    list->PlayCore->Repeat = false;
    int sent = 0, done = 0, playDone = 0;
    list->OnSendSongToDownloadFolder = [&](TKvoSimplePlaylistManager*, TKvoDownloadedSongData* d, QString& newPath) {
        ++sent;
        EXPECT_EQ(d->Title, "Good");
        EXPECT_EQ(d->UrlList, QStringList{mirror.web.Url("/slow/song.mp3")});
        newPath = downloads + "/" + QFileInfo(d->CachedFileName).fileName();
        EXPECT_TRUE(QFile::copy(d->CachedFileName, newPath));
    };
    list->OnNotifySongDownloadDone = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem*) { ++done; };
    list->OnPlayDone = [&](TKvoSimplePlaylistManager*, int) { ++playDone; };

    Capture capture;
    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return playDone > 0; }, 300000));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(e->SelectedLink, 1);
    EXPECT_EQ(e->ItemKind, TKvoPlayItemKind::LocalFile);
    EXPECT_TRUE(e->FilePath.startsWith(downloads));
    EXPECT_TRUE(e->FilePath.endsWith(".mp3"));
    EXPECT_EQ(zyntest::FileBytes(e->FilePath), mirror.mp3);
    // The cached copy is gone from the cache folder.
    EXPECT_TRUE(QDir(cacheFolder).entryList({"*.mp3"}, QDir::Files).isEmpty());
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(mirror.mp3Path));
}

TEST_F(OnlineEntriesTest, EveryGroupFailingIsOneRoundThenTheListMovesOn) {
    QTemporaryDir media;
    Mirror mirror;
    ASSERT_TRUE(mirror.Start(media.path()));
    QuickFailures();
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->Title = "song";
    AddGroup(e->LinkGroups.get(), {mirror.web.Url("/missing/a.mp3")}, 100000, "A");
    AddGroup(e->LinkGroups.get(), {mirror.web.Url("/missing/c.mp3")}, 100000, "C");
    e->SelectedLink = 0;
    e->FilePath = e->SelectedFirstUrl();
    const quint64 id = e->EntryId();
    list->PlayCore->Repeat = false;
    std::vector<std::pair<int, bool>> changes;
    list->OnPlayingChanged = [&](TKvoSimplePlaylistManager*, int i, bool p) { changes.push_back({i, p}); };
    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return e->LinkGroups->GetCount() == 0; }, 60000));
    ASSERT_EQ(list->FindItemById(id), e);
    EXPECT_TRUE(e->FilePath.isEmpty());
    EXPECT_EQ(e->SelectedLink, -1);
    EXPECT_FALSE(list->Playing);
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_FALSE(list->DownloadCaches->Item()->Active());
    // The two groups were tried in order, and the first not again.
    const QString log = mirror.web.AccessLog();
    ASSERT_GT(log.count("/missing/a.mp3"), 0);
    ASSERT_GT(log.count("/missing/c.mp3"), 0);
    EXPECT_LT(log.lastIndexOf("/missing/a.mp3"), log.indexOf("/missing/c.mp3"));
}

// A finished song gets the extension its bytes show, whatever its link said:
// WMA content becomes ".wma", MP3 or unrecognised content ".mp3". The name
// it is handed to the download folder with, and the entry's file, carry it.
TEST_F(OnlineEntriesTest, AFinishedSongIsNamedForItsContentBeforeItIsHandedOver) {
    QTemporaryDir media;
    const QString wma = media.filePath("song.wma"), mp3 = media.filePath("song.mp3");
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:c=pink:r=44100:a=0.4:seed=3", "-ac", "2", "-c:a",
                                "wmav2", "-b:a", "128k"},
                               wma));
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:c=pink:r=44100:a=0.4:seed=4", "-ac", "2", "-c:a",
                                "libmp3lame", "-b:a", "128k"},
                               mp3));
    QByteArray junk(60000, '\0');
    for (int i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919 + 13) & 0xff);
    struct Case {
        const char* content;
        QByteArray bytes;
        QString link;  // named for another type than the bytes, where one can be
        const char* ext;
    };
    const std::vector<Case> cases = {
        {"WMA", zyntest::FileBytes(wma), "/m/wma-content.mp3", ".wma"},
        {"MP3", zyntest::FileBytes(mp3), "/m/mp3-content.wma", ".mp3"},
        {"unrecognised", junk, "/m/junk.wma", ".mp3"},
    };
    zyntest::NginxServer web;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.content;
        web.AddFile(c.link.mid(1), c.bytes);
    }
    ASSERT_TRUE(web.Start());
    const QString downloads = dir.filePath("Downloads");
    QDir().mkpath(downloads);
    QString handedOver;
    list->OnSendSongToDownloadFolder = [&](TKvoSimplePlaylistManager*, TKvoDownloadedSongData* d, QString& newPath) {
        handedOver = d->CachedFileName;
        newPath = downloads + "/" + QFileInfo(d->CachedFileName).fileName();
        if (!QFile::copy(d->CachedFileName, newPath)) newPath.clear();
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        handedOver.clear();
        TKvoSimplePlaylistItem* e = list->AddNewItem();
        e->ItemKind = TKvoPlayItemKind::OnlineSong;
        e->Title = c.content;
        AddGroup(e->LinkGroups.get(), {web.Url(c.link)}, c.bytes.size(), c.content);
        e->SelectedLink = 0;
        e->FilePath = e->SelectedFirstUrl();
        // Cached ahead: the hand-over needs no player.
        list->StartItemCache(e);
        ASSERT_TRUE(
            WaitFor([&] { return e->ItemKind == TKvoPlayItemKind::LocalFile && !handedOver.isEmpty(); }, 60000));
        EXPECT_TRUE(handedOver.endsWith(c.ext)) << handedOver.toStdString();
        EXPECT_EQ(QFileInfo(e->FilePath).path(), downloads);
        EXPECT_TRUE(e->FilePath.endsWith(c.ext)) << e->FilePath.toStdString();
        EXPECT_EQ(zyntest::FileBytes(e->FilePath), c.bytes);
        EXPECT_EQ(e->PlayState, kpsPlayingLocal);
        // The cached copy is gone; nothing of it stays in the cache folder.
        EXPECT_FALSE(QFileInfo::exists(handedOver));
        EXPECT_TRUE(QDir(cacheFolder).entryList(QDir::Files).isEmpty())
            << QDir(cacheFolder).entryList(QDir::Files).join(", ").toStdString();
    }
}

// A download that stays too slow leaves its link group once: the next
// group takes over, and when that is as slow, the entry keeps it (one round
// of groups), the download going on.
TEST_F(OnlineEntriesTest, ASlowDownloadSwitchesToTheNextGroupOnceThenKeepsIt) {
    QTemporaryDir media;
    const QString mp3 = media.filePath("song.mp3");
    ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=8:c=pink:r=44100:a=0.4:seed=5", "-ac", "2", "-c:a",
                                "libmp3lame", "-b:a", "128k"},
                               mp3));
    const QByteArray bytes = zyntest::FileBytes(mp3);
    zyntest::NginxServer web;
    web.AddFile("m/song.mp3", bytes);
    // Far below the cache's speed floor on every connection it may open.
    web.AddLocation(QStringLiteral("    location /crawl1/ { alias %1/m/; limit_rate 1k; }\n"
                                   "    location /crawl2/ { alias %1/m/; limit_rate 1k; }\n")
                        .arg(web.Root()));
    ASSERT_TRUE(web.Start());
    TUltraDownloadCacheItem* slot = list->DownloadCaches->Item();
    // Each download the cache starts checks its speed every tick of its slow
    // check and reports at once, instead of after two restarts 10 s apart.
    slot->OnState = [](TUltraDownloadCacheItem* s) {
        if (TUltraMultiLinkDownloadItem* job = s->GetDownloadItem()) {
            job->OptimizeInterval = 0;
            job->MaxOptimizeCount = 0;
        }
    };
    int slowReports = 0;
    std::vector<int> groupAtReport;
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    slot->OnSlow = [&, next = slot->OnSlow](TUltraDownloadCacheItem* s, int v) {
        ++slowReports;
        groupAtReport.push_back(e->SelectedLink);
        next(s, v);
    };
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->Title = "song";
    AddGroup(e->LinkGroups.get(), {web.Url("/crawl1/song.mp3")}, bytes.size(), "First");
    AddGroup(e->LinkGroups.get(), {web.Url("/crawl2/song.mp3")}, bytes.size(), "Second");
    e->SelectedLink = 0;
    e->FilePath = e->SelectedFirstUrl();
    list->StartItemCache(e);
    // Slow on the first group, then twice on the second.
    ASSERT_TRUE(WaitFor([&] { return slowReports >= 3; }, 60000)) << slowReports;
    EXPECT_EQ(groupAtReport[0], 0);
    EXPECT_EQ(groupAtReport[1], 1);
    EXPECT_EQ(groupAtReport[2], 1);
    EXPECT_EQ(e->SelectedLink, 1);
    EXPECT_EQ(e->Title, "Second");
    EXPECT_EQ(e->CacheItem, slot);
    EXPECT_TRUE(slot->Active());
    // The cache downloads from the second group's link, never again from
    // the first.
    EXPECT_EQ(slot->Urls, QStringList{web.Url("/crawl2/song.mp3")});
    list->Stop();
}

// With played online entries removed automatically, a song whose only link
// fails while it is current moves the list on to the next song, which
// removes the failed entry: the handler never touches it afterwards, the
// next song plays, and nothing of the failed download stays behind.
TEST_F(OnlineEntriesTest, AFailingCacheOfAnEntryRemovedWhenLeftMovesOnCleanly) {
    QTemporaryDir media;
    Mirror mirror;
    ASSERT_TRUE(mirror.Start(media.path()));
    ASSERT_TRUE(StartAudioLibrary());
    QuickFailures();
    list->TryPlayAutoDeleted = true;
    list->PlayCore->Repeat = false;
    TKvoSimplePlaylistItem* online = list->AddNewItem();
    online->ItemKind = TKvoPlayItemKind::OnlineSong;
    online->Title = "gone";
    AddGroup(online->LinkGroups.get(), {mirror.web.Url("/missing/song.mp3")}, mirror.mp3.size(), "Gone");
    online->SelectedLink = 0;
    online->FilePath = online->SelectedFirstUrl();
    const quint64 onlineId = online->EntryId();
    TKvoSimplePlaylistItem* local = list->AddNewItem();
    local->FilePath = mirror.mp3Path;
    int handedOver = 0;
    list->OnNotifySongDownloadDone = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem*) { ++handedOver; };

    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return list->FindItemById(onlineId) == nullptr; }, 60000));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->PlayingItem(), local);
    EXPECT_EQ(list->PlayingIndex, 0);
    ASSERT_TRUE(WaitFor([&] { return list->PlayCore->IsPlaying(); }, 60000));
    EXPECT_TRUE(list->Playing);
    EXPECT_EQ(local->CacheItem, nullptr);
    // The queued follow-ups (the next link search, caching ahead) find
    // nothing to do and no entry left to serve.
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_FALSE(list->DownloadCaches->Item()->Active());
    EXPECT_EQ(handedOver, 0);
    EXPECT_EQ(list->PlayingItem(), local);
    EXPECT_TRUE(QDir(cacheFolder).entryList(QDir::Files).isEmpty())
        << QDir(cacheFolder).entryList(QDir::Files).join(", ").toStdString();
    list->Stop();
}

// The download folder's side of the hand-over may delete the entry (the user
// removed it meanwhile, or the song was filed elsewhere): what follows the
// hand-over never reaches the entry that was there before it.
TEST_F(OnlineEntriesTest, AnEntryDeletedByTheHandOverIsNotReachedAfterIt) {
    QTemporaryDir media;
    Mirror mirror;
    ASSERT_TRUE(mirror.Start(media.path()));
    const QString downloads = dir.filePath("Downloads");
    QDir().mkpath(downloads);
    TKvoSimplePlaylistItem* kept = list->AddNewItem();
    kept->Title = "kept";
    TKvoSimplePlaylistItem* e = list->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::OnlineSong;
    e->Title = "song";
    AddGroup(e->LinkGroups.get(), {mirror.web.Url("/m/song.mp3")}, mirror.mp3.size(), "Song");
    e->SelectedLink = 0;
    e->FilePath = e->SelectedFirstUrl();
    const quint64 id = e->EntryId();
    bool sent = false;
    QString filed;
    list->OnSendSongToDownloadFolder = [&](TKvoSimplePlaylistManager* l, TKvoDownloadedSongData* d, QString& newPath) {
        newPath = downloads + "/" + QFileInfo(d->CachedFileName).fileName();
        EXPECT_TRUE(QFile::copy(d->CachedFileName, newPath));
        filed = newPath;
        l->Items->Delete(l->IndexOfItem(l->FindItemById(id)));
        sent = true;
    };
    std::vector<const TKvoSimplePlaylistItem*> told;
    bool toldAnEntryOfTheList = true;
    list->OnPlayItemDownloadedDone = [&](TKvoSimplePlaylistManager* l, TKvoSimplePlaylistItem* i) {
        told.push_back(i);
        toldAnEntryOfTheList = toldAnEntryOfTheList && l->IndexOfItem(i) >= 0;
    };
    list->StartItemCache(e);
    ASSERT_TRUE(WaitFor([&] { return sent; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(list->FindItemById(id), nullptr);
    EXPECT_TRUE(toldAnEntryOfTheList) << "told of an entry the hand-over deleted";
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0), kept);
    EXPECT_EQ(zyntest::FileBytes(filed), mirror.mp3);
}

// The caches' look for work (the next entry to search links for) takes the
// first online entry in the list's order whatever moved it there: entries
// moved by the page, exchanged, inserted or deleted before it. While the
// list's layout stays, the look visits only the entries that may work, not
// the local entries around them, however many.
TEST_F(OnlineEntriesTest, TheLookForWorkTakesTheFirstOnlineEntryInTheListsOrderWithoutWalkingIt) {
    constexpr int kLocal = 5000;
    for (int i = 0; i < kLocal; ++i) list->AddNewItem()->FilePath = dir.filePath(QStringLiteral("local%1.mp3").arg(i));
    TKvoSimplePlaylistItem* one = list->InsertItem(1000);
    one->ItemKind = TKvoPlayItemKind::OnlineSong;
    one->Title = "one";
    TKvoSimplePlaylistItem* two = list->InsertItem(4000);
    two->ItemKind = TKvoPlayItemKind::OnlineSong;
    two->Title = "two";
    ASSERT_EQ(list->MayWorkEntries(), 2);
    QStringList searched;
    list->OnPlaySearchCache = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* e) { searched << e->Title; };
    const auto firstSearched = [&] {
        searched.clear();
        list->NextLinkSearch();
        return searched.value(0);
    };
    const auto where = [&](const TKvoSimplePlaylistItem* e) {
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i) == e) return i;
        return -1;
    };
    struct Edit {
        const char* What;
        std::function<void()> Do;
        const char* First;
    };
    const Edit edits[] = {
        {"as added", [] {}, "one"},
        {"the second moved to the top as the page moves a row",
         [&] { list->Items->Insert(0, list->Items->Extract(where(two)).release()); }, "two"},
        {"exchanged back", [&] { list->Items->ExchangeItems(0, where(one)); }, "one"},
        {"entries inserted before both",
         [&] {
             for (int i = 0; i < 3; ++i) list->InsertItem(0);
         },
         "one"},
        {"the first deleted with local entries",
         [&] {
             list->DeleteEntries({0, 1, where(one), kLocal});
         },
         "two"},
        {"a new online entry in front",
         [&] {
             TKvoSimplePlaylistItem* e = list->InsertItem(2);
             e->ItemKind = TKvoPlayItemKind::OnlineSong;
             e->Title = "three";
         },
         "three"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.What);
        edit.Do();
        EXPECT_EQ(firstSearched(), edit.First);
        // Every entry that may work is where the list says it is.
        for (int i = 0; i < list->GetCount(); ++i) {
            if (!list->GetItem(i)->MayWork()) continue;
            EXPECT_EQ(list->IndexOfItem(list->GetItem(i)), i);
        }
        // Looked for again with the layout as it is: no walk of the list.
        const quint64 before = list->EntryVisits();
        EXPECT_EQ(firstSearched(), edit.First);
        EXPECT_LE(list->EntryVisits() - before, 4u * quint64(list->MayWorkEntries()));
    }
}
