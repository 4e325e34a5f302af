// Whole searches: two engines on two servers, every found link tested, the
// tested results merged and filtered as the search page does.
#include "foundation/apppaths.h"
#include "platform/netproxy.h"
#include "search/kvomultisearchman.h"
#include "search/searchtestutil.h"
#include "support/eventwait.h"
#include "support/searchsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Byte i is i * 13 + seed cut to eight bits, so seed 1 starts 1, 14, 27. The same size and seed
// give the same file again, while seeds 1, 2 and 3 differ from each other at each position, so
// files made with them cannot merge as equal.
QByteArray RunBytes(int n, char seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(i * 13 + seed);
    return b;
}

// Builds a throwaway program directory whose engine list names one engine file from each site.
// Start has to succeed before a RunOwner is constructed, because that constructor loads the
// engines from the application path set here.
struct TwoSites {
    zyntest::SearchSite one, two;
    QTemporaryDir program;
    bool Start() {
        two.UseV6 = true;  // 127.0.0.1 and ::1: the same file on two hosts
        if (!one.Start() || !two.Start()) return false;
        const QByteArray song = RunBytes(2 * 1024 * 1024, 1);
        one.web.AddFile("files/one.mp3", song);
        one.web.AddFile("files/five.mp3", RunBytes(200 * 1024, 2));  // tests good, too small
        two.web.AddFile("files/one.mp3", song);                      // the same file elsewhere
        two.web.AddFile("files/four.mp3", RunBytes(3 * 1024 * 1024, 3));
        // QFile::copy does not create directories, so Engines has to exist before the two copies.
        QDir().mkpath(program.filePath("Engines"));
        QFile::copy(one.EngineFile("HintEngine.ini"), program.filePath("Engines/HintEngine.ini"));
        QFile::copy(two.EngineFile("PageEngine.ini"), program.filePath("Engines/PageEngine.ini"));
        QFile f(program.filePath("Engines/Engines.ini"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("[Engines]\r\nCount=2\r\nItem0=HintEngine.ini\r\nItem1=PageEngine.ini\r\n");
        f.close();
        // No file called ZynPlayer is made; the path serves to make the temporary directory the
        // program's directory.
        SetApplicationFile(program.filePath("ZynPlayer"));
        return true;
    }
    // The application path is shared by the whole process. The destructor body runs before the
    // members go, so the path is put back before the temporary directory is deleted.
    ~TwoSites() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
};

// The search page's part: take tested results of the current search into
// the manager's list unless the size filter rejects them.
struct RunOwner {
    TKvoMultiSearchMan multi;
    // A good verdict is counted before the stamp and the filter are looked at, so rejected results
    // are part of good, and good + bad is the number of verdicts.
    int good = 0, bad = 0, rejected = 0, completes = 0;
    // The stamp of each verdict, good or bad, in order of arrival; it tells which search a verdict
    // belongs to.
    std::vector<double> verdictStamps;
    // Sets modes and limits before a search can start and installs the handlers that count
    // verdicts. The tests call Search themselves.
    RunOwner() {
        multi.Init();
        multi.LoadEngines();
        TKvoSongSearchManager* m = multi.ActiveManager();
        m->Checkers->SetCheckMode(slcmDownload);
        m->Checkers->DownloadTimeLimit = 1500;
        m->SetLinkCheckMode(slcmDownload);
        // One second per page bounds the wait for the page that does not answer, so a run still
        // completes. The proxy test raises this again.
        for (auto& e : m->Engines) e->NewPageGetter()->TimeoutMs = 1000;
        multi.OnLinkCheckOk = [this](TKvoMultiSearchMan*, TKvoSongSearchManager* man, TKvoOnlineSongLinkDataItem* r) {
            ++good;
            verdictStamps.push_back(r->SearchStamp);
            // A verdict left over from an earlier search is counted but goes no further, so it
            // cannot enter the current list.
            if (r->SearchStamp != man->SearchStamp) return;
            // A rejected result is turned back into a bad one with no size or time, so the item no
            // longer reads as tested good. five.mp3 with its 200 KB takes this way.
            if (TKvoSongSearchFilters::Reject(*r)) {
                r->ResponseTime = 0;
                r->FileSize = 0;
                r->CheckState = TKvoLinkCheckState::Bad;
                ++rejected;
                return;
            }
            man->AddCheckedResult(r);
        };
        multi.OnLinkCheckFailed = [this](TKvoMultiSearchMan*, TKvoSongSearchManager*, TKvoOnlineSongLinkDataItem* r) {
            ++bad;
            verdictStamps.push_back(r->SearchStamp);
        };
        // Completion and link verdicts are counted apart, and the waits below ask for both.
        multi.OnSearchComplete = [this](TKvoMultiSearchMan*, TKvoSongSearchManager*) { ++completes; };
    }
    TKvoSongSearchManager* M() { return multi.ActiveManager(); }
};

}  // namespace

TEST(SearchRun, TwoEnginesTestedMergedAndFiltered) {
    TwoSites sites;
    ASSERT_TRUE(sites.Start());
    RunOwner owner;
    ASSERT_EQ(owner.M()->Engines.size(), 2u);
    owner.M()->Search("one song");
    // site one files 4 links (the row without a link is not filed); site
    // two 6 (four from the first song page, none from the second, the page
    // link of the silent third, one from the fourth).
    ASSERT_TRUE(zyntest::WaitFor([&] { return owner.good + owner.bad == 10 && owner.completes > 0; }, 60000))
        << owner.good << " good, " << owner.bad << " bad";
    // Gives surplus events time to arrive, so an eleventh result would still upset the exact
    // counts below.
    zyntest::Pump(50);
    EXPECT_EQ(owner.M()->FoundResults->GetCount(), 10);
    EXPECT_EQ(owner.good, 4);  // one.mp3 twice, five.mp3, four.mp3
    EXPECT_EQ(owner.rejected, 1);
    EXPECT_TRUE(owner.M()->Checkers->IsIdle());

    TKvoSongSearchManager* m = owner.M();
    // Four good links less the rejected one leave three; the two one.mp3 links merge into one row,
    // which leaves two.
    ASSERT_EQ(m->GetResultCount(), 2);
    TKvoOnlineSongLinkDataItem* merged = nullptr;
    TKvoOnlineSongLinkDataItem* four = nullptr;
    // The order of the rows depends on which check ends first, so they are told apart by their
    // number of links. Two rows of the same kind would leave one pointer null and fail the
    // assertion below.
    for (int i = 0; i < 2; ++i) {
        TKvoOnlineSongLinkDataItem* r = m->ValidResults->GetItem(i);
        (r->Urls->GetCount() == 2 ? merged : four) = r;
    }
    ASSERT_TRUE(merged && four);
    QStringList urls{merged->Urls->GetUrlItem(0)->Url, merged->Urls->GetUrlItem(1)->Url};
    urls.sort();
    QStringList expected{sites.one.Url("/files/one.mp3"), sites.two.Url("/files/one.mp3")};
    expected.sort();
    EXPECT_EQ(urls, expected);
    // On a machine without IPv6 the second site has no ::1 address to look for.
    if (sites.two.web.ListenV6) {
        EXPECT_TRUE(urls.join(" ").contains("[::1]"));
    }
    EXPECT_EQ(merged->FileSize, 2 * 1024 * 1024);
    EXPECT_TRUE(merged->EngineTitles == "HintEngine, PageEngine" || merged->EngineTitles == "PageEngine, HintEngine")
        << merged->EngineTitles.toStdString();
    EXPECT_GT(merged->Speed, 0);
    EXPECT_EQ(four->FirstUrl()->Url, sites.two.Url("/files/four.mp3"));
    EXPECT_EQ(four->FileSize, 3 * 1024 * 1024);
    EXPECT_EQ(four->CheckState, TKvoLinkCheckState::Good);
    EXPECT_GE(four->ResponseTime, 1);
    // Only tested results reached the list.
    for (int i = 0; i < m->GetResultCount(); ++i)
        EXPECT_EQ(m->ValidResults->GetItem(i)->CheckState, TKvoLinkCheckState::Good);
}

TEST(SearchRun, ASecondSearchDropsTheFirstOnesResults) {
    TwoSites sites;
    ASSERT_TRUE(sites.Start());
    RunOwner owner;
    TKvoSongSearchManager* m = owner.M();
    m->Search("first");
    const double firstStamp = m->SearchStamp;
    // Waits until the first search has found something, so that the second one starts with results
    // already in the list. The outcome is not asserted; the checks below concern the second
    // search.
    zyntest::WaitFor([&] { return m->FoundResults->GetCount() > 0; }, 60000);
    // From here on the vector holds what arrives after the first search was replaced. The good and
    // bad counters are not reset, which is why the wait below uses the vector's size.
    owner.verdictStamps.clear();
    owner.completes = 0;
    m->Search("second");
    const double secondStamp = m->SearchStamp;
    ASSERT_GT(secondStamp, firstStamp);
    ASSERT_TRUE(zyntest::WaitFor([&] { return owner.verdictStamps.size() >= 10 && owner.completes > 0; }, 60000))
        << owner.verdictStamps.size() << " verdicts, " << owner.completes << " completes, "
        << m->FoundResults->GetCount() << " found";
    zyntest::Pump(100);
    for (double s : owner.verdictStamps) EXPECT_EQ(s, secondStamp);
    EXPECT_EQ(owner.verdictStamps.size(), 10u);
    for (int i = 0; i < m->FoundResults->GetCount(); ++i)
        EXPECT_EQ(m->FoundResults->GetItem(i)->SearchStamp, secondStamp);
    EXPECT_EQ(m->GetResultCount(), 2);
    // The second keyword was asked for once, not again on behalf of the replaced search.
    EXPECT_EQ(sites.one.Requests("key=second").size(), 1);
}

TEST(SearchRun, EveryRequestOfASearchGoesThroughTheProcessProxy) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    site.web.AddFile("files/one.mp3", RunBytes(2 * 1024 * 1024, 1));
    site.web.AddFile("files/four.mp3", RunBytes(2 * 1024 * 1024, 3));
    zyntest::ProxyServer proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Log().toStdString();
    // The proxy setting is process-wide. Resetting it in a destructor also covers an ASSERT that
    // leaves the test early.
    struct ProxyOn {
        explicit ProxyOn(int port) {
            NetProxySettings p;
            p.Used = true;
            p.Host = "127.0.0.1";
            p.Port = port;
            NetProxy::SetCurrent(p);
        }
        ~ProxyOn() { NetProxy::SetCurrent(NetProxySettings()); }
    } on(proxy.Port());
    QTemporaryDir program;
    QDir().mkpath(program.filePath("Engines"));
    QFile::copy(site.EngineFile("HintEngine.ini"), program.filePath("Engines/HintEngine.ini"));
    QFile::copy(site.EngineFile("PageEngine.ini"), program.filePath("Engines/PageEngine.ini"));
    {
        QFile f(program.filePath("Engines/Engines.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Engines]\r\nCount=2\r\nItem0=HintEngine.ini\r\nItem1=PageEngine.ini\r\n");
    }
    SetApplicationFile(program.filePath("ZynPlayer"));
    // Declared after the temporary directory and therefore destroyed before it, so the application
    // path does not outlive the directory.
    struct Restore {
        ~Restore() { SetApplicationFile(QCoreApplication::applicationFilePath()); }
    } restore;
    RunOwner owner;
    // Every request is what this test looks at, not the time a page or a
    // link may take: the page that would never answer is closed at once, and
    // no page or link check is cut short on a busy machine.
    site.silent.Drop = true;
    // Replaces the one second set by RunOwner; engines and checkers already exist, so the limits
    // are changed on them before Search.
    for (auto& e : owner.M()->Engines) e->NewPageGetter()->TimeoutMs = 60000;
    owner.M()->Checkers->DownloadTimeLimit = 60000;
    owner.M()->Search("via proxy");
    ASSERT_TRUE(zyntest::WaitFor([&] { return owner.good + owner.bad == 10 && owner.completes > 0; }, 60000))
        << owner.good << " good, " << owner.bad << " bad\n"
        << proxy.Log().toStdString();
    // Result pages, song pages and link checks all went through the proxy.
    const QString log = proxy.Log();
    for (const char* part : {"/hint/search.html?key=via+proxy", "/hint/page2.html", "/newpage/search.html",
                             "/newpage/songs/1.html", "/newpage/songs/4.html", "/files/one.mp3", "/files/four.mp3"})
        EXPECT_TRUE(log.contains(QLatin1String(part))) << part << "\n" << log.toStdString();
    // one.mp3 found by both engines and four.mp3 make three; five.mp3 is not added to this site.
    EXPECT_GE(owner.good, 3);
}
