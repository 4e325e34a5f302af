// Keyword entries of the now-playing list from the search to the sound: the
// link search runs on the fixture engine served by nginx on loopback, the
// play cache downloads the chosen link from the same server, and the song
// is heard through SDL's disk driver. The page's and the main window's few
// calls between the list and the link search are wired here as they wire
// them. Also the life of the cache around a song: a stopped download goes
// on from its work file, a replay mid-song keeps the download, and a song
// kept in the cache folder turns online again at the next start.
#include "download/multilinkdownloaditem.h"
#include "download/ultradownloadcaches.h"
#include "foundation/apppaths.h"
#include "playback/bassmp3playkernel.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "support/audiocapture.h"
#include "support/songsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace audiotest;

namespace {

constexpr int kNever = 1000000000;

using zyntest::FileBytes;
using zyntest::Padded;
using zyntest::Song;
using zyntest::Tagged;

struct LoggedRequest {
    QString range;
    qint64 bytes = 0;
};

// The access log's requests of one path: the Range asked and bytes sent.
std::vector<LoggedRequest> RequestsOf(const QString& log, const QString& path) {
    std::vector<LoggedRequest> out;
    static const QRegularExpression line(QStringLiteral("\"GET ([^ ]+) [^\"]*\" \\d+ (\\d+) .*range=\"([^\"]*)\""));
    for (const QString& l : log.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch() && m.captured(1) == path) out.push_back({m.captured(3), m.captured(2).toLongLong()});
    }
    return out;
}

qint64 RangeStart(const QString& range) {
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-"));
    const QRegularExpressionMatch m = re.match(range);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// The song site with its engine as the program's only one.
struct KeywordSite : zyntest::SongSite {
    QTemporaryDir program;

    // Extra nginx locations go in before Start.
    bool Start(const std::vector<Row>& rows, const QString& locations) {
        if (!SongSite::Start(rows, locations) || !InstallEngine(program.path())) return false;
        SetApplicationFile(program.filePath("ZynPlayer"));
        return true;
    }
    ~KeywordSite() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
};

class KeywordEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<TKvoSimplePlaylistManager>();
        cacheFolder = dir.filePath("Caches");
        list->DownloadCaches->SetCacheFolder(cacheFolder);
        list->PlayCore->Repeat = false;
        downloads = dir.filePath("Downloads");
        QDir().mkpath(downloads);
    }
    void TearDown() override {
        releaser.stop();
        list->Shutdown();
        list.reset();
    }

    // The link search as the program sets it up, except that the request
    // is decided once both links of a song tested good (never on a clock),
    // and the small fixture songs pass the size window.
    void WireLinkSearch(int linksPerSong) {
        search.TimerInterval = 20;
        search.PlayNowCheckTickCount = 50;
        search.PlayLaterCheckTickCount = 50;
        search.ReduceCheckLimitTickCount = kNever;
        search.CacheCheckStopTickCount = kNever;
        search.CacheFileLimitMiniSize_MP3 = 1000;
        list->SearchCaches = &search;
        // The page: an entry without links starts the link search for its
        // title and artist.
        list->OnPlaySearchCache = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* e) {
            QString keyword = e->Title;
            if (!e->Artist.isEmpty()) keyword += u' ' + e->Artist;
            searched << keyword;
            search.CacheCheckStopTickCount = kNever;
            search.StopSearch();
            search.SearchSongLinks(keyword, TKvoSearchCaller::NowPlaying, true, nullptr, true);
        };
        // The main window: the finished request goes to its entry; the
        // current entry plays, another is cached ahead.
        search.OnValidItem = [this](TKvoSongSearchCaches* c, TKvoSongSearchCacheItem* r) {
            if (r->Caller != TKvoSearchCaller::NowPlaying) return;
            const int i = list->IndexOfSearchItem(c->Request.get());
            if (i < 0) return;
            list->AdoptSearchLinks(list->GetItem(i), r);
            if (list->Playing && i == list->PlayingIndex) list->Play(i);
            else list->PostStartCaches(1);
        };
        search.OnStopped = [this](TKvoSongSearchCaches*) { list->StartCaches(); };
        QObject::connect(&releaser, &QTimer::timeout, [this, linksPerSong] {
            if (search.Running && search.FoundCount >= linksPerSong) search.CacheCheckStopTickCount = 0;
        });
        releaser.start(20);
    }
    // The main window files a finished song in the download folder.
    void MoveToDownloadFolder() {
        list->OnSendSongToDownloadFolder = [this](TKvoSimplePlaylistManager*, TKvoDownloadedSongData* d,
                                                  QString& newPath) {
            newPath = downloads + "/" + QFileInfo(d->CachedFileName).fileName();
            if (!QFile::copy(d->CachedFileName, newPath)) newPath.clear();
        };
    }
    QString SearchState() const {
        return QStringLiteral("searched [%1], running %2, active %3, tested good %4")
            .arg(searched.join(", "))
            .arg(search.Running)
            .arg(search.Active)
            .arg(search.FoundCount);
    }
    TKvoSimplePlaylistItem* OnlineEntry(const QString& url, qint64 size) {
        TKvoSimplePlaylistItem* e = list->AddNewItem();
        e->ItemKind = TKvoPlayItemKind::OnlineSong;
        e->Title = "song";
        TKvoOnlineSongLinkDataItem& r = *e->LinkGroups->AddGroupItem()->Result;
        r.AddUrl(url, "", 0, 0);
        r.FileSize = static_cast<int32_t>(size);
        r.Title = "song";
        e->FileSize = static_cast<int32_t>(size);
        e->SelectedLink = 0;
        e->FilePath = url;
        return e;
    }

    QTemporaryDir dir, media;
    QString cacheFolder, downloads;
    TKvoSongSearchCaches search;
    QTimer releaser;
    QStringList searched;
    std::unique_ptr<TKvoSimplePlaylistManager> list;
};

}  // namespace

// A keyword added to the list finds its links on the engine, plays while the
// cache still downloads, and is handed over to the download folder mid-song:
// what is heard is the song from its start to its end, once.
TEST_F(KeywordEntriesTest, AKeywordIsSearchedPlayedWhileDownloadingAndHandedOver) {
    Song song;
    ASSERT_TRUE(song.Make(media.path(), "sea", 41, 6));
    // Two links to the same song; either may come first.
    const QByteArray padded = Padded(song.bytes, 1100000), tagged = Tagged(padded);
    KeywordSite site;
    ASSERT_TRUE(site.Start({{"Sea", "Beyond", "sea.mp3", padded}, {"Sea", "Beyond", "sea2.mp3", tagged}},
                           "    location /files/ { limit_rate 500k; }\n"));
    ASSERT_TRUE(StartAudioLibrary());
    WireLinkSearch(2);
    MoveToDownloadFolder();
    int playDone = 0;
    list->OnPlayDone = [&](TKvoSimplePlaylistManager*, int) { ++playDone; };
    bool playedBeforeDone = false;
    list->DownloadCaches->Item()->OnDone = [&,
                                            next = list->DownloadCaches->Item()->OnDone](TUltraDownloadCacheItem* s) {
        playedBeforeDone = list->PlayCore->IsPlaying();
        if (next) next(s);
    };

    TKvoSimplePlaylistItem* e = list->AddKeywordItem("Sea Beyond", -1);
    ASSERT_NE(e, nullptr);
    Capture capture;
    list->Play(list->IndexOfItem(e));
    ASSERT_TRUE(WaitFor([&] { return playDone > 0; }, 60000)) << SearchState().toStdString();
    EXPECT_EQ(searched, QStringList{"Sea Beyond"});
    EXPECT_EQ(site.Searches("Sea+Beyond"), 1);
    EXPECT_TRUE(playedBeforeDone);
    ASSERT_EQ(e->LinkGroups->GetCount(), 2);
    EXPECT_EQ(e->Keyword, "Sea Beyond");
    EXPECT_EQ(e->ItemKind, TKvoPlayItemKind::LocalFile);
    EXPECT_EQ(QFileInfo(e->FilePath).path(), downloads);
    EXPECT_TRUE(e->FilePath.endsWith(".mp3"));
    const QByteArray got = FileBytes(e->FilePath);
    EXPECT_TRUE(got == padded || got == tagged);
    EXPECT_TRUE(QDir(cacheFolder).entryList(QDir::Files).isEmpty());
    ExpectSameContent(StripSilence(capture.Finish()), ReferenceDecode(song.path));
}

// With two keywords waiting behind a playing song, their links are searched
// one after the other, and the first is downloaded ahead; the song that
// plays goes on.
TEST_F(KeywordEntriesTest, TwoKeywordsBehindAPlayingSongAreSearchedInTurnAndTheFirstCachedAhead) {
    Song playing, rain, snow;
    ASSERT_TRUE(playing.Make(media.path(), "playing", 3, 30));
    ASSERT_TRUE(rain.Make(media.path(), "rain", 5, 8));
    ASSERT_TRUE(snow.Make(media.path(), "snow", 7, 8));
    KeywordSite site;
    const QByteArray rainBytes = Padded(rain.bytes, 1100000), snowBytes = Padded(snow.bytes, 1200000);
    ASSERT_TRUE(site.Start({{"Rain", "Beyond", "rain.mp3", rainBytes},
                            {"Rain", "Beyond", "rain2.mp3", Tagged(rainBytes)},
                            {"Snow", "Beyond", "snow.mp3", snowBytes},
                            {"Snow", "Beyond", "snow2.mp3", Tagged(snowBytes)}},
                           ""));
    ASSERT_TRUE(StartAudioLibrary());
    WireLinkSearch(4);
    list->CacheDoneMoveToDownloaded = false;

    TKvoSimplePlaylistItem* local = list->AddNewItem();
    local->FilePath = playing.path;
    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return list->PlayCore->IsPlaying(); }, 60000));
    TKvoSimplePlaylistItem* first = list->AddKeywordItem("Rain Beyond", -1);
    TKvoSimplePlaylistItem* second = list->AddKeywordItem("Snow Beyond", -1);
    ASSERT_EQ(list->IndexOfItem(first), 1);
    ASSERT_EQ(list->IndexOfItem(second), 2);
    list->StartCaches();
    ASSERT_TRUE(
        WaitFor([&] { return second->LinkGroups->GetCount() > 0 && first->ItemKind == TKvoPlayItemKind::LocalFile; },
                30000))
        << SearchState().toStdString();
    EXPECT_EQ(searched, QStringList({"Rain Beyond", "Snow Beyond"}));
    const QString log = site.site.web.AccessLog();
    EXPECT_LT(log.indexOf("key=Rain+Beyond&"), log.indexOf("key=Snow+Beyond&"));
    EXPECT_EQ(first->SelectedGroup()->Result->Title, "Rain");
    EXPECT_EQ(second->SelectedGroup()->Result->Title, "Snow");
    // The first is complete in the cache folder.
    EXPECT_TRUE(list->IsFileInCacheFolder(first->FilePath));
    const QByteArray got = FileBytes(first->FilePath);
    EXPECT_TRUE(got == rainBytes || got == Tagged(rainBytes));
    // The song that plays was never interrupted.
    EXPECT_EQ(list->PlayingIndex, 0);
    EXPECT_TRUE(list->Playing);
    EXPECT_TRUE(list->PlayCore->IsPlaying());
}

// A download left before its end keeps its work file; played again, the
// entry's download goes on from it: the server is asked only for the bytes
// still missing.
TEST_F(KeywordEntriesTest, ALeftDownloadGoesOnFromItsWorkFile) {
    Song song;
    ASSERT_TRUE(song.Make(media.path(), "song", 11));
    zyntest::NginxServer web;
    web.AddFile("m/song.mp3", song.bytes);
    web.AddLocation(QStringLiteral("    location /slow/ { alias %1/m/; limit_rate 64k; }\n").arg(web.Root()));
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(StartAudioLibrary());
    MoveToDownloadFolder();
    const QString url = web.Url("/slow/song.mp3");
    TKvoSimplePlaylistItem* e = OnlineEntry(url, song.bytes.size());
    TUltraDownloadCacheItem* slot = list->DownloadCaches->Item();

    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return slot->Available() >= 100000; }, 60000));
    list->Stop();
    const qint64 had = slot->Available();
    ASSERT_LT(had, song.bytes.size());
    ASSERT_TRUE(list->IsFileInCacheFolder(e->FilePath + ".down")) << e->FilePath.toStdString();
    const size_t before = RequestsOf(web.AccessLog(), "/slow/song.mp3").size();

    int done = 0;
    list->OnNotifySongDownloadDone = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem*) { ++done; };
    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 30000));
    EXPECT_EQ(FileBytes(e->FilePath), song.bytes);
    EXPECT_EQ(QFileInfo(e->FilePath).path(), downloads);
    const std::vector<LoggedRequest> all = RequestsOf(web.AccessLog(), "/slow/song.mp3");
    ASSERT_GT(all.size(), before);
    qint64 sent = 0;
    for (size_t i = before; i < all.size(); ++i) {
        EXPECT_GE(RangeStart(all[i].range), had) << all[i].range.toStdString();
        sent += all[i].bytes;
    }
    EXPECT_LE(sent, song.bytes.size() - had);
}

// A replay after a stream fault mid-song reopens the song from the cache;
// the download it reads from runs on to its end (asked once from the start).
TEST_F(KeywordEntriesTest, AReplayMidSongLeavesTheDownloadRunning) {
    Song song;
    // 30 s at 320 kbps: after the quick pre-buffer the other 880 KB take
    // about 14 s, so the download is still running after the replay even
    // when a loaded machine is slow to reopen the song.
    ASSERT_TRUE(song.Make(media.path(), "song", 13, 30));
    zyntest::NginxServer web;
    web.AddFile("m/song.mp3", song.bytes);
    web.AddLocation(QStringLiteral("    location /slow/ { alias %1/m/; limit_rate_after 320k; limit_rate 64k; }\n")
                        .arg(web.Root()));
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(StartAudioLibrary());
    MoveToDownloadFolder();
    TKvoSimplePlaylistItem* e = OnlineEntry(web.Url("/slow/song.mp3"), song.bytes.size());
    TUltraDownloadCacheItem* slot = list->DownloadCaches->Item();
    int done = 0;
    list->OnNotifySongDownloadDone = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem*) { ++done; };

    list->Play(0);
    ASSERT_TRUE(WaitFor([&] { return list->PlayCore->IsPlaying() && list->PlayCore->GetPosition() > 500; }, 60000));
    ASSERT_EQ(done, 0);
    ASSERT_TRUE(slot->Active());
    list->PlayCore->RequestReplay(list->PlayCore->GetPosition());
    // The replay closes the stream and opens it again.
    ASSERT_TRUE(WaitFor([&] { return list->PlayCore->IsPlaying() && list->PlayCore->GetPosition() > 1500; }, 60000));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(slot->Active());
    EXPECT_EQ(e->CacheItem, slot);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }, 30000));
    EXPECT_EQ(FileBytes(e->FilePath), song.bytes);
    // Never started over: one request from the start, the rest ranges.
    int fromStart = 0;
    for (const LoggedRequest& r : RequestsOf(web.AccessLog(), "/slow/song.mp3"))
        if (RangeStart(r.range) == 0) ++fromStart;
    EXPECT_EQ(fromStart, 1);
    EXPECT_TRUE(list->Playing);
}

// With the move to the download folder off, a finished song stays in the
// cache folder as a local entry; at the next start the list turns it back
// into an online entry with its first link, and the cache folder goes.
TEST_F(KeywordEntriesTest, ASongKeptInTheCacheIsOnlineAgainAtTheNextStart) {
    Song song;
    ASSERT_TRUE(song.Make(media.path(), "song", 17, 8));
    zyntest::NginxServer web;
    web.AddFile("m/song.mp3", song.bytes);
    ASSERT_TRUE(web.Start());
    list->CacheDoneMoveToDownloaded = false;
    int sent = 0;
    list->OnSendSongToDownloadFolder = [&](TKvoSimplePlaylistManager*, TKvoDownloadedSongData*, QString&) { ++sent; };
    const QString url = web.Url("/m/song.mp3");
    TKvoSimplePlaylistItem* e = OnlineEntry(url, song.bytes.size());
    // Cached ahead, not played.
    list->StartItemCache(e);
    ASSERT_TRUE(WaitFor([&] { return e->ItemKind == TKvoPlayItemKind::LocalFile; }, 60000));
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(list->IsFileInCacheFolder(e->FilePath));
    EXPECT_TRUE(e->FilePath.endsWith(".mp3"));
    EXPECT_EQ(FileBytes(e->FilePath), song.bytes);
    const QString kept = e->FilePath;
    const QString listFile = dir.filePath("Playlist.dat");
    list->SaveToFile(listFile);

    // The next start: the list is read and its play caches cleared.
    TKvoSimplePlaylistManager next;
    next.DownloadCaches->SetCacheFolder(cacheFolder);
    next.LoadFromFile(listFile);
    ASSERT_EQ(next.GetCount(), 1);
    EXPECT_EQ(next.GetItem(0)->FilePath, kept);
    next.ClearPlayCaches();
    EXPECT_EQ(next.GetItem(0)->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(next.GetItem(0)->FilePath, url);
    EXPECT_EQ(next.GetItem(0)->LinkGroups->GetCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(cacheFolder));
    next.Shutdown();
}
