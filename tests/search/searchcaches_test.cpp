// Background link searches for one song against the fixture engine on
// nginx: which tested results a request accepts, when, and how the request
// reaches its owner. The checks are let loose only once every link has been
// tested (the intervals are members), so the outcome never depends on speed.
#include "foundation/apppaths.h"
#include "search/kvomultisearchman.h"
#include "search/kvosongsearchcaches.h"
#include "search/searchtestutil.h"
#include "support/eventwait.h"
#include "support/searchsite.h"
#include "support/songsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kNever = 1000000000;

struct CacheRow {
    QString title, artist, file;
    int size;
};

QByteArray CacheBytes(int n, char seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; i += 4096) b[i] = char(i / 4096 + seed);
    return b;
}

// One engine (the hint engine of the fixtures) whose result page lists the
// given rows, each linking a file of the given size on the same server.
struct CacheSite {
    zyntest::SongSite songs;
    zyntest::SearchSite& site = songs.site;
    QTemporaryDir program;

    bool Start(const std::vector<CacheRow>& rows) {
        std::vector<zyntest::SongSite::Row> songRows;
        for (const CacheRow& r : rows)
            songRows.push_back({r.title, r.artist, r.file, CacheBytes(r.size, char(r.size))});
        if (!songs.Start(songRows, QString()) || !songs.InstallEngine(program.path())) return false;
        SetApplicationFile(program.filePath("ZynPlayer"));
        return true;
    }
    ~CacheSite() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
    int Searches(const QString& key) const { return site.Requests("key=" + key + "&").size(); }
};

struct HandOver {
    QString keyword;
    TKvoSearchCaller caller;
    quint64 serial;
    bool isLiveRequest;
    std::vector<std::pair<QString, int>> groups;  // title, size
};

// The owner's side: every event in order, the hand-overs as copied out.
struct CachesOwner {
    TKvoSongSearchCaches caches;
    QStringList events;
    std::vector<HandOver> handOvers;
    std::function<void()> onStopped;

    CachesOwner() {
        caches.TimerInterval = 20;
        caches.PlayNowCheckTickCount = kNever;
        caches.PlayLaterCheckTickCount = kNever;
        caches.CacheCheckStopTickCount = kNever;
        caches.ReduceCheckLimitTickCount = kNever;
        caches.Request->OnStarted = [this](TKvoSongSearchCacheItem* r) {
            events << "started " + r->Keyword;
            // Each search (a retry too) waits until the test lets it decide.
            caches.CacheCheckStopTickCount = kNever;
            caches.CheckInterval = kNever;
        };
        caches.OnValidItem = [this](TKvoSongSearchCaches*, TKvoSongSearchCacheItem* r) {
            events << "valid " + r->Keyword;
            HandOver h{r->Keyword, r->Caller, r->Serial, r == caches.Request.get(), {}};
            for (int i = 0; i < r->Groups->GetCount(); ++i) {
                const TKvoOnlineSongLinkDataItem* g = r->Groups->GetGroupItem(i)->Result.get();
                h.groups.emplace_back(g->Title, g->FileSize);
            }
            handOvers.push_back(h);
        };
        caches.OnSearchFailed = [this](TKvoSongSearchCaches*, TKvoSongSearchCacheItem* r) {
            events << "failed " + r->Keyword;
        };
        caches.OnStopped = [this](TKvoSongSearchCaches*) {
            events << "stopped";
            if (onStopped) onStopped();
        };
    }
    // Waits until every link of the current search has tested good.
    bool AllTested(int n) {
        return zyntest::WaitFor([&] { return caches.Running && caches.FoundCount >= n; }, 60000);
    }
    bool WaitEvent(const QString& e) {
        return zyntest::WaitFor([&] { return events.contains(e); }, 60000);
    }
};

// Rows in the MP3 window (2097152 .. 7340032 bytes), each size its own.
std::vector<CacheRow> Others(int n, int firstSize) {
    std::vector<CacheRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(
            {QStringLiteral("Other%1").arg(i), "Someone", QStringLiteral("o%1.mp3").arg(i), firstSize + i * 1000});
    return rows;
}

}  // namespace

class StrictKeywords : public ::testing::TestWithParam<const char*> {};

// Ten results tested good, three of them the song: accepted strictly at a
// regular check, with the other good ones after them; the one below the MP3
// window is in no group. The request handed over keeps its keyword though
// OnStopped starts the next song's search at once.
TEST_P(StrictKeywords, ThreeStrictOfElevenAreAcceptedAtARegularCheck) {
    std::vector<CacheRow> rows = {{"Sea", "Beyond", "s1.mp3", 4000000},
                                  {"Sea", "Beyond", "small.mp3", 1500000},
                                  {"Sea", "Beyond", "s2.mp3", 4000001},
                                  {"Sea", "Beyond", "s3.mp3", 2097152}};
    for (const CacheRow& r : Others(7, 2200000)) rows.push_back(r);
    CacheSite site;
    ASSERT_TRUE(site.Start(rows));
    CachesOwner owner;
    owner.onStopped = [&] { owner.caches.SearchSongLinks("Next Song", TKvoSearchCaller::NowPlaying, true); };
    owner.caches.SearchSongLinks(QString::fromUtf8(GetParam()), TKvoSearchCaller::Downloads, false);
    ASSERT_TRUE(owner.AllTested(11)) << owner.caches.FoundCount;
    owner.caches.CheckInterval = 0;
    ASSERT_TRUE(owner.WaitEvent("started Next Song")) << owner.events.join(", ").toStdString();

    ASSERT_EQ(owner.handOvers.size(), 1u);
    const HandOver& h = owner.handOvers[0];
    EXPECT_FALSE(h.isLiveRequest);
    EXPECT_EQ(h.caller, TKvoSearchCaller::Downloads);
    EXPECT_EQ(owner.events.indexOf("stopped"), owner.events.indexOf(QRegularExpression("valid .*")) + 1)
        << owner.events.join(", ").toStdString();
    ASSERT_EQ(h.groups.size(), 10u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.groups[size_t(i)].first, "Sea") << i;
    for (size_t i = 3; i < h.groups.size(); ++i) EXPECT_TRUE(h.groups[i].first.startsWith("Other")) << i;
    for (const auto& g : h.groups) EXPECT_NE(g.second, 1500000);
    // The live request already serves the next song.
    EXPECT_EQ(owner.caches.Request->Keyword, "Next Song");
    EXPECT_GT(owner.caches.Request->Serial, h.serial);
}

INSTANTIATE_TEST_SUITE_P(SearchCaches, StrictKeywords, ::testing::Values("Sea Beyond", "Beyond - Sea", "beyond sea"));

TEST(SearchCaches, KeywordAsHandedOverIsTheCleanedOne) {
    std::vector<CacheRow> rows = {{"Sea", "Beyond", "s1.mp3", 4000000}, {"Sea", "Beyond", "s2.mp3", 4000001}};
    CacheSite site;
    ASSERT_TRUE(site.Start(rows));
    CachesOwner owner;
    owner.caches.SearchSongLinks("Beyond - Sea", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(2));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    ASSERT_EQ(owner.handOvers.size(), 1u);
    EXPECT_EQ(owner.handOvers[0].keyword, "Beyond   Sea");
    EXPECT_EQ(owner.handOvers[0].caller, TKvoSearchCaller::NowPlaying);
    EXPECT_EQ(owner.handOvers[0].groups.size(), 2u);
}

// Two of twelve match: too few for a regular check, so only the final check
// gives them, followed by the loose ones; with two groups there is no retry.
TEST(SearchCaches, TwoStrictOfTwelveAreGivenOnlyAtTheFinalCheck) {
    std::vector<CacheRow> rows = {{"Sea", "Beyond", "s1.mp3", 4000000}, {"Sea", "Beyond", "s2.mp3", 4000001}};
    for (const CacheRow& r : Others(10, 2200000)) rows.push_back(r);
    CacheSite site;
    ASSERT_TRUE(site.Start(rows));
    CachesOwner owner;
    owner.caches.SearchSongLinks("Sea Beyond", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(12));
    owner.caches.CheckInterval = 0;
    // Regular checks run and refuse.
    zyntest::Pump(300);
    EXPECT_TRUE(owner.handOvers.empty()) << owner.events.join(", ").toStdString();
    EXPECT_TRUE(owner.caches.Running);
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    ASSERT_EQ(owner.handOvers.size(), 1u);
    const HandOver& h = owner.handOvers[0];
    ASSERT_EQ(h.groups.size(), 12u);
    EXPECT_EQ(h.groups[0].first, "Sea");
    EXPECT_EQ(h.groups[1].first, "Sea");
    EXPECT_EQ(site.Searches("Sea+Beyond"), 1);
    EXPECT_EQ(site.Searches("Sea"), 0);
    EXPECT_FALSE(owner.caches.Active);
}

// Only one group at the give-up time: it is handed over and the search is
// made once more with the first word, whose result ends the request.
TEST(SearchCaches, OneGroupRetriesOnceWithTheFirstWord) {
    CacheSite site;
    ASSERT_TRUE(site.Start({{"Sea", "Beyond", "s1.mp3", 4000000}}));
    CachesOwner owner;
    owner.caches.SearchSongLinks("Sea Beyond", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(1));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("started Sea")) << owner.events.join(", ").toStdString();
    ASSERT_TRUE(owner.AllTested(1));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    EXPECT_EQ(owner.events,
              QStringList({"started Sea Beyond", "valid Sea Beyond", "started Sea", "valid Sea", "stopped"}));
    EXPECT_EQ(site.Searches("Sea+Beyond"), 1);
    EXPECT_EQ(site.Searches("Sea"), 1);
    ASSERT_EQ(owner.handOvers.size(), 2u);
    EXPECT_EQ(owner.handOvers[0].serial, owner.handOvers[1].serial);
    EXPECT_EQ(owner.handOvers[1].groups.size(), 1u);
}

// Nothing inside the windows: one retry, then the request fails.
TEST(SearchCaches, AResultBelowTheMp3WindowIsRefusedAndTheRequestFails) {
    CacheSite site;
    ASSERT_TRUE(site.Start({{"Sea", "Beyond", "small.mp3", 1500000}}));
    CachesOwner owner;
    owner.caches.SearchSongLinks("Sea Beyond", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(1));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("started Sea"));
    ASSERT_TRUE(owner.AllTested(1));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    EXPECT_EQ(owner.events, QStringList({"started Sea Beyond", "started Sea", "failed Sea", "stopped"}));
    EXPECT_TRUE(owner.handOvers.empty());
    EXPECT_EQ(owner.caches.Request->Found, 0);
    EXPECT_FALSE(owner.caches.Active);
}

TEST(SearchCaches, WmaWindowIncludesBothEdges) {
    CacheSite site;
    ASSERT_TRUE(site.Start({{"Sea", "Beyond", "low.wma", 1048576},
                            {"Sea", "Beyond", "over.wma", 4194305},
                            {"Sea", "Beyond", "top.wma", 4194304}}));
    CachesOwner owner;
    owner.caches.SearchSongLinks("Sea Beyond", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(3));
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    ASSERT_EQ(owner.handOvers.size(), 1u);
    std::vector<int> sizes;
    for (const auto& g : owner.handOvers[0].groups) sizes.push_back(g.second);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{1048576, 4194304}));
}

// A second request while the first one's search runs gets a search of its
// own; nothing of the first reaches it.
TEST(SearchCaches, ASecondRequestMidSearchSearchesTheSecondKeyword) {
    std::vector<CacheRow> rows = {{"first", "x", "f1.mp3", 4000000}, {"second", "y", "s1.mp3", 4000001}};
    CacheSite site;
    ASSERT_TRUE(site.Start(rows));
    CachesOwner owner;
    owner.caches.SearchSongLinks("first", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.WaitEvent("started first"));
    owner.caches.SearchSongLinks("second", TKvoSearchCaller::Downloads, false, nullptr, false);
    ASSERT_TRUE(owner.WaitEvent("started second")) << owner.events.join(", ").toStdString();
    ASSERT_TRUE(owner.AllTested(2));
    EXPECT_EQ(owner.caches.SearchMan()->ActiveManager()->Keyword, "second");
    EXPECT_EQ(site.Searches("second"), 1);
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("valid second")) << owner.events.join(", ").toStdString();
    EXPECT_FALSE(owner.events.contains("valid first"));
    EXPECT_EQ(owner.handOvers[0].caller, TKvoSearchCaller::Downloads);
}

TEST(SearchCaches, MatchingTable) {
    TKvoSongSearchCaches caches;
    struct Case {
        const char *title, *artist, *album;
        int format, size;
        QStringList words;
        bool relaxed, strict;
    } cases[] = {
        {"Sea", "Beyond", "", 0, 4000000, {"Beyond", "Sea"}, false, true},
        {"sea", "BEYOND", "", 0, 4000000, {"Beyond", "Sea"}, false, true},
        {"Sea Of Love", "Beyond", "", 0, 4000000, {"Beyond", "Sea"}, false, false},
        {"Sea Of Love", "Beyond", "", 0, 4000000, {"Beyond", "Sea"}, true, true},
        {"Sea Of Love", "Beyond", "", 0, 4000000, {"beyond", "Sea"}, true, false},  // relaxed is case-sensitive
        {"Sea", "", "Beyond Best", 0, 4000000, {"Best", "Sea"}, true, true},        // album when no artist
        {"Sea", "Beyond", "", 0, 4000000, {"Beyond", "", "", "Sea"}, false, true},  // empty words skipped
        {"Sea", "Beyond", "", 0, 4000000, {}, false, false},
        {"Sea", "Beyond", "", 0, 7340032, {"Sea"}, false, true},
        {"Sea", "Beyond", "", 0, 7340033, {"Sea"}, false, false},
        {"Sea", "Beyond", "", 0, 2097151, {"Sea"}, false, false},
        {"Sea", "Beyond", "", 3, 2000000, {"Sea"}, false, false},  // RM not among the formats
        {"Sea", "Beyond", "", 2, 2097152, {"Sea"}, false, true},   // RA counts as MP3
    };
    for (const Case& c : cases) {
        TKvoOnlineSongLinkDataItem r;
        r.Title = c.title;
        r.Artist = c.artist;
        r.Album = c.album;
        r.FormatType = uint8_t(c.format);
        r.FileSize = c.size;
        caches.Relaxed = c.relaxed;
        EXPECT_EQ(caches.Matches(r, c.words, true), c.strict)
            << c.title << " / " << c.artist << " / " << c.words.join("|").toStdString() << " / " << c.size;
    }
    TKvoOnlineSongLinkDataItem rm;
    rm.FormatType = 3;
    rm.FileSize = 2000000;
    caches.AutoDownSongTypes |= 1u << astRM;
    EXPECT_TRUE(caches.Matches(rm, {}, false));
    caches.CacheFileSizeLimited = false;
    rm.FileSize = 1;
    EXPECT_TRUE(caches.Matches(rm, {}, false));
}

// A result the size filter rejects stays out of the tested list too, so no
// pass can take it, even with the size windows off.
TEST(SearchCaches, AResultTheSizeFilterRejectsIsInNoGroup) {
    CacheSite site;
    ASSERT_TRUE(site.Start({{"Sea", "Beyond", "s1.mp3", 4000000},
                            {"Sea", "Beyond", "tiny.mp3", 500000},
                            {"Sea", "Beyond", "s2.mp3", 4000001}}));
    CachesOwner owner;
    owner.caches.CacheFileSizeLimited = false;
    owner.caches.SearchSongLinks("Sea Beyond", TKvoSearchCaller::NowPlaying, true);
    ASSERT_TRUE(owner.AllTested(2));
    const TKvoOnlineSongLinkDataItem* found = owner.caches.SearchMan()->ActiveManager()->FoundResults.get();
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            if (found->GetCount() < 3) return false;
            for (int i = 0; i < found->GetCount(); ++i)
                if (found->GetItem(i)->CheckState == TKvoLinkCheckState::Untested) return false;
            return true;
        },
        60000));
    EXPECT_EQ(owner.caches.FoundCount, 2);
    owner.caches.CacheCheckStopTickCount = 0;
    ASSERT_TRUE(owner.WaitEvent("stopped")) << owner.events.join(", ").toStdString();
    ASSERT_EQ(owner.handOvers.size(), 1u);
    std::vector<int> sizes;
    for (const auto& g : owner.handOvers[0].groups) sizes.push_back(g.second);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{4000000, 4000001}));
}

TEST(SearchCaches, AKeywordThatCleansToNothingIsNoRequest) {
    TKvoSongSearchCaches caches;
    int stopped = 0;
    caches.OnStopped = [&](TKvoSongSearchCaches*) { ++stopped; };
    for (const char* k : {"", " ( ) ", "+-"}) {
        caches.SearchSongLinks(k, TKvoSearchCaller::NowPlaying, true, nullptr, true);
        EXPECT_FALSE(caches.Active) << k;
        EXPECT_TRUE(caches.Request->Keyword.isEmpty()) << k;
        EXPECT_TRUE(caches.PendingKeyword.isEmpty()) << k;
    }
    zyntest::Pump(50);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(caches.SearchMan(), nullptr);
}
