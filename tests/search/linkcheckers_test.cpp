// The link checker pool against nginx on loopback.
#include "foundation/messagewindow.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/searchtestutil.h"
#include "support/eventwait.h"
#include "support/searchsite.h"
#include "support/testservers.h"

#include <gtest/gtest.h>

namespace {

// Collects the pool's verdicts, keyed by record pointer. The map does not own the records, and the
// handler captures this, so the object has to stay where it was built.
struct Verdicts {
    TUltraMessageWindow window;
    unsigned good = RegisterWindowMessage("KvoOnlineSearch0");
    unsigned bad = RegisterWindowMessage("KvoOnlineSearch1");
    QMap<TKvoOnlineSongLinkDataItem*, bool> got;
    Verdicts() {
        window.Handler = [this](TMessage& m) {
            if (m.Msg == good || m.Msg == bad) {
                auto* r = reinterpret_cast<TKvoOnlineSongLinkDataItem*>(m.WParam);
                // The tests wait on the size of the map, which a repeated verdict would not
                // change, so a repeat has to be caught here.
                EXPECT_FALSE(got.contains(r)) << "two verdicts for " << r->FirstUrl()->Url.toStdString();
                got.insert(r, m.Msg == good);
            }
        };
    }
    void Attach(TKvoOnlineSongLinkCheckers& pool) {
        pool.ReceiveWnd = &window;
        pool.GoodMsg = good;
        pool.BadMsg = bad;
    }
};

// A fixed pattern that wraps at 256: byte 0 is 3, byte 1 is 10, byte 37 is 262 - 256 = 6.
QByteArray LinkBytes(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(i * 7 + 3);
    return b;
}

// The servers behind the link cases: nginx for real answers, a silent server for links that time
// out, and a port where nobody listens.
struct LinkSite {
    zyntest::NginxServer web;
    zyntest::SilentServer silent;
    quint16 closed = 0;
    // Files and locations are added before nginx starts, because it reads its configuration at
    // startup. A false return means that one of the servers did not come up.
    bool Start() {
        // Exactly 100 * 1024 bytes, the connect mode limit; the next file is one byte over it.
        web.AddFile("f/100k.bin", LinkBytes(102400));
        web.AddFile("f/100k1.bin", LinkBytes(102401));
        web.AddFile("f/2m.bin", LinkBytes(2 * 1024 * 1024));
        web.AddFile("f/small.bin", LinkBytes(30000));
        web.AddFile("slow/2m.bin", LinkBytes(2 * 1024 * 1024));
        web.AddFile("nohead/2m.bin", LinkBytes(2 * 1024 * 1024));
        web.AddFile("headforbidden/2m.bin", LinkBytes(2 * 1024 * 1024));
        web.AddFile("headdropped/2m.bin", LinkBytes(2 * 1024 * 1024));
        web.AddLocation("location = /r301 { return 301 /f/2m.bin; }");
        web.AddLocation("location = /r302 { return 302 /f/2m.bin; }");
        web.AddLocation("location = /r307 { return 307 /f/2m.bin; }");
        web.AddLocation("location = /r303 { return 303 /f/2m.bin; }");
        web.AddLocation("location = /r308 { return 308 /r302; }");  // two hops
        // The error page keeps the status 404 but sends a 2 MB body, so size alone must not make a
        // link good.
        web.AddLocation("location = /big404 { error_page 404 /f/2m.bin; return 404; }");
        // At 8 KiB a second the 64 KiB a download check wants take about 8 seconds, far beyond the
        // limit set in the test.
        web.AddLocation("location /slow/ { limit_rate 8k; }");
        web.AddLocation("location /nohead/ { if ($request_method = HEAD) { return 405; } }");
        // Links signed for GET only answer a HEAD with 403; some servers
        // just close the connection on it.
        web.AddLocation("location /headforbidden/ { if ($request_method = HEAD) { return 403; } }");
        // 444 is nginx's own code for closing the connection without sending any response.
        web.AddLocation("location /headdropped/ { if ($request_method = HEAD) { return 444; } }");
        closed = zyntest::FreeTcpPort();
        return silent.Start() && web.Start();
    }
};

}  // namespace

TEST(LinkCheckers, VerdictsOfEveryKindOfLinkInBothModes) {
    LinkSite site;
    ASSERT_TRUE(site.Start());
    struct Case {
        // An empty finalUrl means the stored address is not compared. The size is compared only
        // where a good verdict is expected, so bad links can leave the default.
        QString url;
        bool connectGood, downloadGood;
        QString finalUrl;
        int size = 2 * 1024 * 1024;
    };
    const QString base = site.web.Url("");
    const QString big = site.web.Url("/f/2m.bin");
    const std::vector<Case> cases = {
        {site.web.Url("/f/2m.bin"), true, true, big},
        {site.web.Url("/f/100k.bin"), false, true, "", 102400},  // not above 102400 bytes
        {site.web.Url("/f/100k1.bin"), true, true, "", 102401},
        {site.web.Url("/f/small.bin"), false, false, ""},  // short of 64 KiB
        {site.web.Url("/r301"), true, true, big},
        {site.web.Url("/r302"), true, true, big},
        {site.web.Url("/r307"), true, true, big},
        {site.web.Url("/r303"), true, true, big},
        {site.web.Url("/r308"), true, true, big},
        {site.web.Url("/missing.mp3"), false, false, ""},
        {site.web.Url("/big404"), false, false, ""},       // 404 with 2 MB of body
        {site.web.Url("/slow/2m.bin"), true, false, ""},   // headers quick, data too slow
        {site.web.Url("/nohead/2m.bin"), true, true, ""},  // refuses HEAD
        {site.web.Url("/headforbidden/2m.bin"), true, true, ""},
        {site.web.Url("/headdropped/2m.bin"), true, true, ""},
        {site.silent.Url("/x.mp3"), false, false, ""},  // never answers
        {QString("http://127.0.0.1:%1/x.mp3").arg(site.closed), false, false, ""},
        {"", false, false, ""},  // nothing to test
    };
    // Each mode gets a new pool and new records, so no verdict or measurement carries over from
    // the mode before.
    for (TKvoSongLinkCheckMode mode : {slcmConnect, slcmDownload}) {
        TKvoOnlineSongLinkCheckers pool;
        Verdicts v;
        v.Attach(pool);
        // Must come before AddItem, since a pool with neither mode nor count set drops its
        // records. Setting the mode is enough to get checkers working.
        pool.SetCheckMode(mode);
        // Short limits, so that the silent and the slow link do not hold up the run.
        pool.ConnectTimeLimit = 1000;
        pool.DownloadTimeLimit = 1500;
        TKvoOnlineSongLinkDataItem records;
        std::vector<TKvoOnlineSongLinkDataItem*> rs;
        for (const Case& c : cases) {
            auto r = records.NewItem();
            r->AddUrl(c.url, "", 0, 0);
            // The raw pointer is taken before the move; records then owns the item, whose address
            // stays the same.
            rs.push_back(r.get());
            records.AddItem(std::move(r));
        }
        pool.Start();
        for (auto* r : rs) pool.AddItem(r);
        // Links that cannot work, the empty one included, must be reported too, so the count has
        // to reach the number of cases. The results are read only after that.
        ASSERT_TRUE(zyntest::WaitFor([&] { return v.got.size() == qsizetype(rs.size()); }, 60000))
            << "mode " << int(mode) << ": " << v.got.size() << " verdicts";
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            TKvoOnlineSongLinkDataItem* r = rs[i];
            const bool expected = mode == slcmConnect ? c.connectGood : c.downloadGood;
            EXPECT_EQ(v.got.value(r), expected) << "mode " << int(mode) << " " << c.url.toStdString();
            if (expected) {
                EXPECT_EQ(r->CheckState, TKvoLinkCheckState::Good);
                // A good link has a time of at least 1, which keeps it apart from the 0 of a bad
                // one.
                EXPECT_GE(r->ResponseTime, 1);
                EXPECT_EQ(r->FirstUrl()->ResponseTime, r->ResponseTime);
                // The full size is expected in connect mode too, where the body is not downloaded,
                // so it has to come from the response headers.
                EXPECT_EQ(r->FileSize, c.size) << c.url.toStdString();
                if (mode == slcmDownload) {
                    EXPECT_GT(r->Speed, 0);
                    EXPECT_EQ(r->FirstUrl()->Speed, r->Speed);
                }
                // After redirects the record holds the last address: /r308 leads to /r302 and that
                // to /f/2m.bin.
                if (!c.finalUrl.isEmpty()) {
                    EXPECT_EQ(r->FirstUrl()->Url, c.finalUrl);
                }
            } else {
                EXPECT_EQ(r->CheckState, TKvoLinkCheckState::Bad);
                // A bad verdict leaves no measurements behind, even for 100k.bin in connect mode,
                // where the server did answer.
                EXPECT_EQ(r->ResponseTime, 0);
                EXPECT_EQ(r->FileSize, 0);
            }
        }
        EXPECT_TRUE(pool.IsIdle());
    }
    // Connect mode asked for headers only, except where HEAD was refused.
    EXPECT_TRUE(site.web.AccessLog().contains("\"HEAD /f/2m.bin"));
    EXPECT_TRUE(site.web.AccessLog().contains("\"GET /nohead/2m.bin"));
    EXPECT_TRUE(site.web.AccessLog().contains("\"GET /headforbidden/2m.bin"));
    EXPECT_TRUE(site.web.AccessLog().contains("\"GET /headdropped/2m.bin"));
    // This range asks for byte 0 alone, so such a GET brings the headers without the 2 MB body.
    EXPECT_TRUE(site.web.AccessLog().contains("range=\"bytes=0-0\""));
}

// The pool is not started before the queues are inspected, so the records stay where AddItem put
// them.
TEST(LinkCheckers, RecordsAreDealtInTurnAndDroppedWithoutCheckers) {
    TKvoOnlineSongLinkCheckers pool;
    TKvoOnlineSongLinkDataItem records;
    std::vector<TKvoOnlineSongLinkDataItem*> rs;
    for (int i = 0; i < 25; ++i) {
        auto r = records.NewItem();
        rs.push_back(r.get());
        records.AddItem(std::move(r));
    }
    pool.AddItem(rs[0]);  // no mode or count set: dropped
    for (int i = 0; i < TKvoOnlineSongLinkCheckers::CheckerCount; ++i) EXPECT_TRUE(pool.GetChecker(i)->Queue.empty());
    // With ten active checkers, record i goes to checker i % 10: records 0, 10 and 20 to the
    // first, 9 and 19 to the last. The record dropped earlier did not use up a turn.
    pool.SetActiveCount(10);
    for (auto* r : rs) pool.AddItem(r);
    auto queue = [&](int c) {
        std::vector<TKvoOnlineSongLinkDataItem*> q(pool.GetChecker(c)->Queue.begin(), pool.GetChecker(c)->Queue.end());
        return q;
    };
    EXPECT_EQ(queue(0), (std::vector<TKvoOnlineSongLinkDataItem*>{rs[0], rs[10], rs[20]}));
    EXPECT_EQ(queue(9), (std::vector<TKvoOnlineSongLinkDataItem*>{rs[9], rs[19]}));
    EXPECT_TRUE(queue(10).empty());
    pool.Stop();
    // Stop leaves the pool idle although none of the 25 queued records was checked.
    EXPECT_TRUE(pool.IsIdle());
}

// With step 2000 the reads give 1002000, 1004000 and 1006000: the response time is 2000 ms, and
// 65536 bytes in 2 s make 32768 bytes a second. With step 0 the time counts as 1 ms, which gives
// 65536 / 0.001 = 65536000.
TEST(LinkCheckers, DownloadSpeedIsMeasuredFromTheHeaders) {
    zyntest::NginxServer web;
    web.AddFile("f/2m.bin", LinkBytes(2 * 1024 * 1024));
    ASSERT_TRUE(web.Start());
    const auto realClock = TKvoOnlineSongLinkCheckers::TickCount;
    // The clock is shared by all pools, and a failed ASSERT returns early, so a destructor puts
    // the real one back.
    struct Restore {
        std::function<int64_t()> clock;
        ~Restore() { TKvoOnlineSongLinkCheckers::TickCount = clock; }
    } restore{realClock};
    // The clock is read when the check starts, when the headers are in and
    // when the 64 KiB are in; each read moves it on by `step` ms.
    struct Case {
        int64_t step;
        int32_t time;
        float speed;
    } cases[] = {
        {2000, 2000, 32768.0f}, {0, 1, 65536000.0f},  // quicker than the clock: still a time and a speed
    };
    for (const Case& c : cases) {
        int64_t now = 1000000;
        TKvoOnlineSongLinkCheckers::TickCount = [&now, &c] { return now += c.step; };
        TKvoOnlineSongLinkCheckers pool;
        Verdicts v;
        v.Attach(pool);
        pool.SetCheckMode(slcmDownload);
        pool.SetActiveCount(1);
        // The false clock jumps 2000 ms at a read, so the limit is set far out of its reach.
        pool.DownloadTimeLimit = 1000000000;
        TKvoOnlineSongLinkDataItem r;
        r.AddUrl(web.Url("/f/2m.bin"), "", 0, 0);
        pool.Start();
        pool.AddItem(&r);
        ASSERT_TRUE(zyntest::WaitFor([&] { return !v.got.isEmpty(); }, 60000));
        EXPECT_TRUE(v.got.value(&r)) << c.step;
        EXPECT_EQ(r.ResponseTime, c.time) << c.step;
        EXPECT_FLOAT_EQ(r.Speed, c.speed) << c.step;
        EXPECT_FLOAT_EQ(r.FirstUrl()->Speed, c.speed) << c.step;
        // The pool works on pointers to r and the clock refers to now, so checking has to end
        // before these locals go.
        pool.Stop();
    }
}
