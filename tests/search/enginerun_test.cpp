// Whole engine runs against the fixture sites on nginx.
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosonglinksgetterobject.h"
#include "search/searchtestutil.h"
#include "support/eventwait.h"
#include "support/searchsite.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One reported result as plain values, copied inside the data handler so that the tests can
// compare them later without holding on to the engine's own item.
struct EngineFound {
    QString title, artist, album;
    QStringList urls;
    QString keyword;
    double stamp = 0;
    int format = 0;
};

// An engine loaded from a fixture file, with its events recorded.
struct EngineUnderTest {
    TKvoSongLinksGetterObject engine;
    std::vector<EngineFound> found;
    // A count and not a flag, so that a run which completes twice is noticed.
    int completes = 0;
    QStringList errors;

    // The tests start the site before they build one of these. The handlers capture this, so the
    // object must stay where it was built and must not be copied or moved.
    EngineUnderTest(zyntest::SearchSite& site, const QString& file) {
        engine.LoadFromFile(site.EngineFile(file));
        engine.OnGetData = [this](TKvoSongLinksValidItem*, TKvoOnlineSongLinkDataItem* r) {
            EngineFound f;
            f.title = r->Title;
            f.artist = r->Artist;
            f.album = r->Album;
            // All links of the result are kept in their order; a result without a link shows up as
            // one empty string, not as an empty list.
            for (int i = 0; i < r->Urls->GetCount(); ++i) f.urls << r->Urls->GetUrlItem(i)->Url;
            f.stamp = r->SearchStamp;
            f.format = r->FormatType;
            found.push_back(f);
        };
        engine.OnGetComplete = [this](TKvoSongLinksGetterObject*) { ++completes; };
        engine.OnGetError = [this](TKvoSongLinksGetterObject*, const QString& t) { errors << t; };
    }
    // The stamp is set first because SetKeyText is the call that starts the run, and the results
    // carry the stamp. The default 1000.25 has an exact binary form, so the tests can compare it
    // with plain equality.
    void Search(const QString& keyword, double stamp = 1000.25) {
        engine.OnlineSearcher->SetSearchStamp(stamp);
        engine.SetKeyText(keyword);
    }
    // A run ends either with a completion or with an error, so the first of the two stops the
    // wait; false means the time ran out. The counters are not reset here: on an object that has
    // already finished a run this returns at once.
    bool WaitEnd(int ms = 60000) {
        return zyntest::WaitFor([this] { return completes + errors.size() > 0; }, ms);
    }
};

}  // namespace

TEST(EngineRun, HintEngineFollowsPagesAndReportsRowsInOrder) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "HintEngine.ini");
    run.Search(QString::fromUtf8("中文 abc"));
    ASSERT_TRUE(run.WaitEnd()) << site.web.AccessLog().toStdString();
    // The wait stops at the first completion. Running the event loop a little longer lets a late
    // second completion or error arrive before the counts are checked.
    zyntest::Pump(50);
    EXPECT_EQ(run.completes, 1);
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();

    // The keyword went out as its GB18030 bytes, percent-encoded, blanks as
    // "+"; page 2 was visited once, although it links to itself as "next".
    EXPECT_EQ(site.Requests("GET /hint/search.html?key=%D6%D0%CE%C4+abc&go=1 ").size(), 1);
    // The closing blank in the searched text is the one that follows the address in an HTTP
    // request line, so the address has to match to its end and not just as a prefix.
    EXPECT_EQ(site.Requests("GET /hint/page2.html?key=x&p=2 ").size(), 1);
    // One search page and one second page make two; a third request in this folder would mean that
    // a page was fetched again.
    EXPECT_EQ(site.Requests("/hint/").size(), 2);

    const QString base = site.Base();
    // Four rows come from the first page and one from the second. This is an ASSERT because the
    // entries are indexed below.
    ASSERT_EQ(run.found.size(), 5u);
    EXPECT_EQ(run.found[0].title, QString::fromUtf8("第一首 One"));
    EXPECT_EQ(run.found[0].artist, QString::fromUtf8("歌手甲"));
    EXPECT_EQ(run.found[0].album, QString::fromUtf8("专辑 & More"));
    EXPECT_EQ(run.found[0].urls, QStringList{base + "/files/one.mp3"});
    EXPECT_EQ(run.found[1].title, "Two");
    EXPECT_EQ(run.found[1].urls, QStringList{base + "/files/two.wma"});
    EXPECT_EQ(run.found[1].format, 1);
    EXPECT_EQ(run.found[2].urls, QStringList{"https://secure.example.invalid/three.mp3"});
    // The fourth row has no link cell: it gets no link, not the third's.
    EXPECT_EQ(run.found[3].title, "Four");
    EXPECT_EQ(run.found[3].artist, "Singer D");
    EXPECT_EQ(run.found[3].urls, QStringList{""});
    EXPECT_EQ(run.found[4].title, "Five");
    EXPECT_EQ(run.found[4].urls, QStringList{base + "/files/five.mp3"});
    for (const EngineFound& f : run.found) EXPECT_EQ(f.stamp, 1000.25);
    // The count runs on over the pages: 4 rows and then 1 give 5.
    EXPECT_EQ(run.engine.SearchCount, 5);
}

TEST(EngineRun, FormatFilterUsesTheTypeTemplate) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "HintEngine.ini");
    // The filter has to be set before Search, since the address is built from it when the run
    // starts.
    run.engine.OnlineSearcher->TypeFilter = 2;
    run.Search("a&b");
    ASSERT_TRUE(run.WaitEnd());
    // The "&" of the keyword must go out as %26; left bare it would end the key parameter after
    // "a". Filter 2 gives audio-wma in the address.
    EXPECT_EQ(site.Requests("GET /hint/search.html?key=a%26b&type=audio-wma ").size(), 1)
        << site.web.AccessLog().toStdString();
}

TEST(EngineRun, SongPagesAreFetchedOneByOne) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "PageEngine.ini");
    // One of the song pages lies on a server that never answers. The short limit keeps the wait
    // for it to about a second.
    run.engine.NewPageGetter()->TimeoutMs = 1000;
    run.Search("band");
    // The result page ends the run; the song pages are reported after it.
    ASSERT_TRUE(zyntest::WaitFor([&] { return run.found.size() >= 4; }, 60000))
        << run.found.size() << site.web.AccessLog().toStdString();
    EXPECT_EQ(run.completes, 1);
    EXPECT_TRUE(run.errors.isEmpty());
    const QString base = site.Base();
    ASSERT_EQ(run.found.size(), 4u);
    // "Artist - Title - Album" titles are split.
    EXPECT_EQ(run.found[0].artist, "Band X");
    EXPECT_EQ(run.found[0].title, "Song One");
    EXPECT_EQ(run.found[0].album, "Live");
    // The links keep this order. An ending in capitals (.MP3) counts as well, and the last link is
    // taken because this engine file lists "/getfile" in its ScanLinkExts.
    EXPECT_EQ(run.found[0].urls, (QStringList{base + "/files/one.mp3", base + "/newpage/songs/one-b.MP3",
                                              base + "/files/one.wma", "http://mirror.example.invalid/x/getfile"}));
    EXPECT_EQ(run.found[1].title, "Song Two");
    // This song page was loaded but gave no usable link, so the result has one empty link. That
    // differs from the next result, whose page never arrived and which keeps the address of the
    // song page.
    EXPECT_EQ(run.found[1].urls, QStringList{""});
    // The song page that never answers: reported with its song-page link
    // once its time is up, and the queue went on.
    EXPECT_EQ(run.found[2].artist, "Band Z");
    EXPECT_EQ(run.found[2].urls, QStringList{site.silent.Url("/songs/3.html")});
    // One connection only: the page that timed out is not asked for again.
    EXPECT_EQ(site.silent.Connections(), 1);
    EXPECT_EQ(run.found[3].urls, QStringList{base + "/files/four.mp3"});
    // Three of the four song pages lie on the main site; the third result's page is the one on the
    // silent server.
    EXPECT_EQ(site.Requests("/newpage/songs/").size(), 3);
}

TEST(EngineRun, FailedResultPageIsAnErrorAndEndsTheRun) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    // A port on which nothing listens, so that the connection itself fails. The second engine file
    // covers the other kind of failure: the server answers, but has no such page.
    const quint16 closed = zyntest::FreeTcpPort();
    site.WriteEngineFile("Closed.ini",
                         QString("[General]\nTitle=Closed\nFormatSearchSongUrl=http://127.0.0.1:%1/s?q=@@@WORD@@@\n"
                                 "[SongScanFields]\nFieldCount=1\nItemTitle0=0,T\n[ScanItem_T]\nTitle=SongTitle\n"
                                 "ScanFrom=<b>\nScanTo=</b>\n")
                             .arg(closed));
    site.WriteEngineFile("Empty.ini",
                         "[General]\nTitle=Empty\nFormatSearchSongUrl={{BASE}}/nothing-here.html?q=@@@WORD@@@\n"
                         "[SongScanFields]\nFieldCount=1\nItemTitle0=0,T\n[ScanItem_T]\nTitle=SongTitle\n"
                         "ScanFrom=<b>\nScanTo=</b>\n");
    for (const char* file : {"Closed.ini", "Empty.ini"}) {
        // A new engine for each file, because WaitEnd would return at once on counters left over
        // from the first one.
        EngineUnderTest run(site, file);
        run.Search("x");
        ASSERT_TRUE(run.WaitEnd()) << file;
        zyntest::Pump(50);
        // The two ends exclude each other: a failed result page gives exactly one error and no
        // completion.
        EXPECT_EQ(run.errors.size(), 1) << file;
        EXPECT_EQ(run.completes, 0) << file;
        EXPECT_TRUE(run.found.empty()) << file;
        // The searcher must not stay marked as searching after a failure.
        EXPECT_FALSE(run.engine.OnlineSearcher->Searching);
    }
}

TEST(EngineRun, PageWithoutPageBlockEndsTheRun) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    site.web.AddFile("plain.html", "<b>Only</b><i>Me</i>");
    // These rules have neither a PageBlock item nor a [PageBlockScanFields] section, so no next
    // page can be found and the run has to end by itself after the first page. LastResultFieldName
    // names the artist, the second of the two fields, and the single result carries both.
    site.WriteEngineFile("Plain.ini",
                         "[General]\nTitle=Plain\nFormatSearchSongUrl={{BASE}}/plain.html?q=@@@WORD@@@\n"
                         "[SongScanFields]\nFieldCount=2\nItemTitle0=0,T\nItemTitle1=0,A\n"
                         "LastResultFieldName=ArtistTitle\n"
                         "[ScanItem_T]\nTitle=SongTitle\nScanFrom=<b>\nScanTo=</b>\n"
                         "[ScanItem_A]\nTitle=ArtistTitle\nScanFrom=<i>\nScanTo=</i>\n");
    EngineUnderTest run(site, "Plain.ini");
    run.Search("x");
    ASSERT_TRUE(run.WaitEnd());
    zyntest::Pump(50);
    EXPECT_EQ(run.completes, 1);
    ASSERT_EQ(run.found.size(), 1u);
    EXPECT_EQ(run.found[0].title, "Only");
    EXPECT_EQ(run.found[0].artist, "Me");
}

TEST(EngineRun, ANewSearchDropsTheOldRunsSteps) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "HintEngine.ini");
    run.Search("first", 1.0);
    // Stop comes straight after Search, with no turn of the event loop between them, so steps the
    // first run has posted are still waiting when the second run starts. The stamps 1.0 and 2.0
    // tell the results of the two runs apart.
    run.engine.Stop();
    run.Search("second", 2.0);
    // WaitEnd is no use here: the error that Stop may report would satisfy it before the second
    // run has done anything.
    ASSERT_TRUE(zyntest::WaitFor([&] { return run.completes > 0 && run.found.size() >= 5; }, 60000));
    zyntest::Pump(100);
    for (const EngineFound& f : run.found) EXPECT_EQ(f.stamp, 2.0);
    EXPECT_EQ(run.found.size(), 5u);
    // Stopping may or may not report its own message, spelled as the engine spells it. Any other
    // error, or the same one twice, fails the test.
    EXPECT_TRUE(run.errors.isEmpty() || run.errors == QStringList{"Scan Stoped!"})
        << run.errors.join(";").toStdString();
}

TEST(EngineRun, RestartBetweenPageBlockAndNextPageGivesTheWholeSecondRun) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "HintEngine.ini");
    // The restart comes two posted steps after the last row of page 1: after
    // the page block was scanned, before its completion is taken.
    auto firstData = run.engine.OnGetData;
    bool restarted = false;
    run.engine.OnGetData = [&](TKvoSongLinksValidItem* v, TKvoOnlineSongLinkDataItem* r) {
        firstData(v, r);
        // The second run reports a row "Four" as well; without the flag it would restart the
        // search again and again.
        if (restarted || r->Title != "Four") return;
        restarted = true;
        // Two nested queued calls give the two steps: the inner call is posted only while the
        // outer one runs, so it lands behind whatever the engine has queued by then. A direct call
        // to Search would restart from inside the engine's own data handler. The captured locals
        // are still alive, as the test is waiting in WaitFor meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        // What the first run has recorded is dropped just before the restart, so
                        // the counts below belong to the second run alone.
                        run.found.clear();
                        run.completes = 0;
                        run.Search("second", 2000.0);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };
    run.Search("first", 1000.0);
    ASSERT_TRUE(zyntest::WaitFor([&] { return restarted && run.completes > 0; }, 60000));
    zyntest::Pump(50);
    EXPECT_EQ(run.completes, 1);
    ASSERT_EQ(run.found.size(), 5u);
    for (const EngineFound& f : run.found) EXPECT_EQ(f.stamp, 2000.0);
    // There is no closing blank in this text, so it matches the address by its beginning, whatever
    // parameters follow the keyword.
    EXPECT_EQ(site.Requests("GET /hint/search.html?key=second").size(), 1);
    // "Five" stands on the second page, so its presence shows that the new run followed its own
    // next page and was not cut short by the state the old run left behind.
    EXPECT_EQ(run.found[4].title, "Five");
}

TEST(EngineRun, ScriptRowsAreFoundOnlyInBrowserMode) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    {
        EngineUnderTest http(site, "ScriptEngine.ini");
        // The method is held twice, on the engine and on its searcher. Both are changed after the
        // load, which had set the browser method from the file.
        http.engine.WebScanGetMethod = ugmHttp;
        http.engine.OnlineSearcher->WebScanGetMethod = ugmHttp;
        http.Search("tune");
        ASSERT_TRUE(http.WaitEnd());
        zyntest::Pump(50);
        EXPECT_TRUE(http.found.empty());
        // A page that loads but holds no rows is a completed run with nothing found, not an error.
        EXPECT_EQ(http.completes, 1);
    }
    EngineUnderTest browser(site, "ScriptEngine.ini");
    // Without this check a changed engine file could let the test pass through plain HTTP without
    // the browser being used.
    ASSERT_EQ(browser.engine.WebScanGetMethod, ugmWebBrowser);
    browser.Search("tune");
    ASSERT_TRUE(browser.WaitEnd()) << "the browser page never completed";
    zyntest::Pump(50);
    EXPECT_TRUE(browser.errors.isEmpty()) << browser.errors.join(";").toStdString();
    ASSERT_EQ(browser.found.size(), 2u);
    EXPECT_EQ(browser.found[0].title, "Script One");
    EXPECT_EQ(browser.found[0].artist, "Player A");
    EXPECT_EQ(browser.found[0].urls, QStringList{site.Base() + "/files/s1.mp3"});
    EXPECT_EQ(browser.found[1].title, "Script Two");
    EXPECT_EQ(browser.found[1].urls, QStringList{site.Base() + "/files/s2.mp3"});
    // One request comes from the HTTP run above and one from the browser run; both ask for the
    // same address.
    EXPECT_EQ(site.Requests("GET /script/search.html?k=tune ").size(), 2);
}

TEST(EngineRun, SongPagesThroughTheBrowserSeeScriptLinks) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    EngineUnderTest run(site, "ScriptPageEngine.ini");
    ASSERT_EQ(run.engine.HtmlGetMode, hgmWebBrowser);
    // Rendering a page and running its scripts takes longer than a plain download, so the limit is
    // far above the one second used in the HTTP test.
    run.engine.NewPageGetter()->TimeoutMs = 20000;
    run.Search("written");
    // As song pages are reported after the result page has ended the run, the wait is for the
    // results and not for the completion.
    ASSERT_TRUE(zyntest::WaitFor([&] { return run.found.size() >= 2; }, 60000)) << run.found.size();
    EXPECT_EQ(run.found[0].artist, "Script Band");
    EXPECT_EQ(run.found[0].title, "Script Band - Written Song");  // two parts: the title stays
    EXPECT_EQ(run.found[0].urls, QStringList{site.Base() + "/files/written.mp3"});
    // A song page that does not load keeps its song-page link.
    EXPECT_EQ(run.found[1].title, "Lost Song");
    EXPECT_EQ(run.found[1].urls, QStringList{site.Base() + "/script/gone.html"});
}

TEST(EngineRun, EndlessNextPagesStopAtTheCap) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    // Every page links to a page not seen yet.
    for (int i = 1; i <= TKvoOnlineSongSearcher::MaxPageCount + 10; ++i)
        site.web.AddFile(QString("cap/p%1.html").arg(i),
                         QString("<b>Song %1</b><div class=\"pages\"><a href=\"p%2.html\">Next</a></div>")
                             .arg(i)
                             .arg(i + 1)
                             .toUtf8());
    // In an entry such as ItemTitle1=1,N the name picks the section [ScanItem_N], and the number
    // is the nesting level: N at level 1 belongs to U at level 0 before it. So each looped link in
    // the page block gives an address and its text, and the text "Next" marks the link to follow.
    site.WriteEngineFile(
        "Cap.ini",
        "[General]\nTitle=Cap\nNextPageTitle=Next\nFormatSearchSongUrl={{BASE}}/cap/p1.html?q=@@@WORD@@@\n"
        "[SongScanFields]\nFieldCount=2\nItemTitle0=0,T\nItemTitle1=0,B\nLastResultFieldName=SongTitle\n"
        "[ScanItem_T]\nTitle=SongTitle\nScanFrom=<b>\nScanTo=</b>\n"
        "[ScanItem_B]\nTitle=PageBlock\nScanFirst=<div class=\"pages\">\nScanTo=</div>\n"
        "[PageBlockScanFields]\nFieldCount=2\nItemTitle0=0,U\nItemTitle1=1,N\n"
        "[ScanItem_U]\nTitle=PageUrl\nScanFirst=<a\nScanFrom=href=\"\nScanTo=\"\nOptions=[wsiLooped]\n"
        "[ScanItem_N]\nTitle=LinkTitle\nScanFrom=>\nScanTo=</a>\n");
    EngineUnderTest run(site, "Cap.ini");
    run.Search("x");
    ASSERT_TRUE(run.WaitEnd(60000));
    zyntest::Pump(50);
    EXPECT_EQ(run.completes, 1);
    // Each page holds one song, so results and requests must both equal the cap. Ten more pages
    // exist beyond it, so the run cannot have ended merely because a page was missing.
    EXPECT_EQ(static_cast<int>(run.found.size()), TKvoOnlineSongSearcher::MaxPageCount);
    EXPECT_EQ(site.Requests("/cap/").size(), TKvoOnlineSongSearcher::MaxPageCount);
}

TEST(EngineRun, ALastPageWhoseBlockHasNoLinksEndsTheRunOnce) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    // One page whose page block holds no page link, one whose block is empty.
    site.web.AddFile("last/nolinks.html", "<b>Only</b><div class=\"pages\">1 of 1</div>");
    site.web.AddFile("last/emptyblock.html", "<b>Only</b><div class=\"pages\"></div>");
    for (const char* page : {"nolinks", "emptyblock"}) {
        // The same file is written anew in each round, with %1 replaced by the page name. The page
        // block rules are there, unlike in the test without a page block, but they find nothing to
        // follow.
        site.WriteEngineFile("Last.ini",
                             QString("[General]\nTitle=Last\nNextPageTitle=Next\n"
                                     "FormatSearchSongUrl={{BASE}}/last/%1.html?q=@@@WORD@@@\n"
                                     "[SongScanFields]\nFieldCount=2\nItemTitle0=0,T\nItemTitle1=0,B\n"
                                     "LastResultFieldName=SongTitle\n"
                                     "[ScanItem_T]\nTitle=SongTitle\nScanFrom=<b>\nScanTo=</b>\n"
                                     "[ScanItem_B]\nTitle=PageBlock\nScanFirst=<div class=\"pages\">\nScanTo=</div>\n"
                                     "[PageBlockScanFields]\nFieldCount=1\nItemTitle0=0,U\n"
                                     "[ScanItem_U]\nTitle=PageUrl\nScanFirst=<a\nScanFrom=href=\"\nScanTo=\"\n"
                                     "Options=[wsiLooped]\n")
                                 .arg(page));
        EngineUnderTest run(site, "Last.ini");
        run.Search("x");
        ASSERT_TRUE(run.WaitEnd()) << page;
        // A second completion would come after the one that ended the wait, so the count is
        // checked only after some more time in the event loop.
        zyntest::Pump(150);
        EXPECT_EQ(run.completes, 1) << page;
        EXPECT_TRUE(run.errors.isEmpty()) << page << run.errors.join(";").toStdString();
        ASSERT_EQ(run.found.size(), 1u) << page;
        EXPECT_EQ(run.found[0].title, "Only");
    }
}

TEST(EngineRun, SongPageLinksAreRelativeToTheRedirectedPage) {
    zyntest::SearchSite site;
    // The redirect is part of the nginx configuration, which the server reads as it starts, so it
    // has to be added before Start. Plain files can be added while the site runs.
    site.web.AddLocation("location = /go/1 { return 302 /moved/deep/songs/one.html; }");
    ASSERT_TRUE(site.Start());
    // The result page links to a song page address that redirects; the song
    // page's own relative links belong to the page it redirected to.
    site.web.AddFile("moved/list.html",
                     "<ul><li class=\"hit\"><a href=\"/go/1\">Moved Song</a></li></ul>"
                     "<p class=\"pages\"><a href=\"list.html\">1</a></p>");
    // The page ends up in /moved/deep/songs/, so "one.mp3" becomes /moved/deep/songs/one.mp3 and
    // "../two.wma" becomes /moved/deep/two.wma. Taken from /go/1 instead, both would point
    // elsewhere.
    site.web.AddFile("moved/deep/songs/one.html", "<a href=\"one.mp3\">here</a> <a href=\"../two.wma\">up</a>");
    // SearchRootUrl is left out on purpose of the rules: with no root given, links are resolved
    // against the page that holds them. The next test covers engines that do name a root.
    site.WriteEngineFile("Moved.ini",
                         "[General]\nTitle=Moved\nNextPageTitle=Next\n"
                         "FormatSearchSongUrl={{BASE}}/moved/list.html?q=@@@WORD@@@\n"
                         "GetDownloadUrlType=sdutNewPage\n"
                         "[SongScanFields]\nFieldCount=4\nItemTitle0=0,Row\nItemTitle1=1,Page\nItemTitle2=1,Name\n"
                         "ItemTitle3=0,Pages\nLastResultFieldName=SongTitle\n"
                         "[ScanItem_Row]\nTitle=Row\nScanFirst=<li class=\"hit\"\nScanTo=>\nOptions=[wsiLooped]\n"
                         "[ScanItem_Page]\nTitle=SongLink\nScanFrom=href=\"\nScanTo=\"\n"
                         "[ScanItem_Name]\nTitle=SongTitle\nScanFrom=>\nScanTo=</a>\n"
                         "[ScanItem_Pages]\nTitle=PageBlock\nScanFirst=<p class=\"pages\">\nScanTo=</p>\n"
                         "[PageBlockScanFields]\nFieldCount=1\nItemTitle0=0,U\n"
                         "[ScanItem_U]\nTitle=PageUrl\nScanFirst=<a\nScanFrom=href=\"\nScanTo=\"\n"
                         "Options=[wsiLooped]\n");
    EngineUnderTest run(site, "Moved.ini");
    run.Search("x");
    ASSERT_TRUE(zyntest::WaitFor([&] { return !run.found.empty(); }, 60000));
    const QString base = site.Base();
    EXPECT_EQ(run.found[0].urls, (QStringList{base + "/moved/deep/songs/one.mp3", base + "/moved/deep/two.wma"}))
        << site.web.AccessLog().toStdString();
}

// An engine file writes its relative links against its SearchRootUrl,
// wherever the page holding them lies (here a search address that redirects
// into another folder): a link without "http://" gets the root in front
// after its leading "/" are removed, for the next page, the result links and
// the links on song pages alike; an absolute link stays as it is.
TEST(EngineRun, RelativeLinksAreTakenFromTheEnginesRootWhereverThePageLies) {
    zyntest::SearchSite site;
    // The results page is served from /landing/deep/. Resolved against that page,
    // "landing/deep/one.mp3" would wrongly become /landing/deep/landing/deep/one.mp3, so the
    // expected links tell the two ways apart.
    site.web.AddLocation("location = /find/search { return 302 /landing/deep/results.html; }");
    ASSERT_TRUE(site.Start());
    site.web.AddFile("landing/deep/results.html",
                     "<tr class=\"row\"><a href=\"landing/deep/one.mp3\">One</a></tr>"
                     "<tr class=\"row\"><a href=\"/landing/two.mp3\">Two</a></tr>"
                     "<tr class=\"row\"><a href=\"https://secure.example.invalid/four.mp3\">Four</a></tr>"
                     "<div class=\"pages\"><a href=\"landing/deep/page2.html?p=2\">Next</a></div>");
    // By the usual URL rules "//landing/..." would name a host called landing; here both slashes
    // are dropped and the rest is put after the root. The page block's only link reads "1" and not
    // "Next", so the run ends on this page.
    site.web.AddFile("landing/deep/page2.html",
                     "<tr class=\"row\"><a href=\"//landing/deep/sub/three.mp3\">Three</a></tr>"
                     "<div class=\"pages\"><a href=\"/landing/deep/results.html\">1</a></div>");
    // The rules shared by both rounds. The section for Link is written with the general part
    // below; sections are looked up by name, so their order in the file does not matter.
    const QString rules =
        "[SongScanFields]\nFieldCount=4\nItemTitle0=0,Row\nItemTitle1=1,Link\nItemTitle2=1,Name\n"
        "ItemTitle3=0,Pages\nLastResultFieldName=SongTitle\n"
        "[ScanItem_Row]\nTitle=Row\nScanFirst=<tr class=\"row\"\nScanTo=>\nOptions=[wsiLooped]\n"
        "[ScanItem_Name]\nTitle=SongTitle\nScanFrom=>\nScanTo=</a>\n"
        "[ScanItem_Pages]\nTitle=PageBlock\nScanFirst=<div class=\"pages\">\nScanTo=</div>\n"
        "[PageBlockScanFields]\nFieldCount=2\nItemTitle0=0,U\nItemTitle1=1,N\n"
        "[ScanItem_U]\nTitle=PageUrl\nScanFirst=<a\nScanFrom=href=\"\nScanTo=\"\nOptions=[wsiLooped]\n"
        "[ScanItem_N]\nTitle=LinkTitle\nScanFrom=>\nScanTo=</a>\n";
    // The root with and without its closing "/".
    for (const char* root : {"{{BASE}}/", "{{BASE}}"}) {
        // Adds the root in use to each failure message, since both rounds run the same checks.
        SCOPED_TRACE(root);
        site.WriteEngineFile("Rooted.ini",
                             QString("[General]\nTitle=Rooted\nNextPageTitle=Next\nSearchRootUrl=%1\n"
                                     "FormatSearchSongUrl={{BASE}}/find/search?q=@@@WORD@@@\n"
                                     "GetDownloadUrlType=sdutHint\n"
                                     "[ScanItem_Link]\nTitle=SongDirectLink\nScanFrom=href=\"\nScanTo=\"\n")
                                     .arg(root) +
                                 rules);
        EngineUnderTest run(site, "Rooted.ini");
        run.Search("x");
        ASSERT_TRUE(run.WaitEnd()) << site.web.AccessLog().toStdString();
        zyntest::Pump(50);
        EXPECT_EQ(run.completes, 1);
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
        const QString base = site.Base();
        QStringList titles, urls;
        for (const EngineFound& f : run.found) {
            titles << f.title;
            // Each result here has exactly one link, so the flat list of links stays in step with
            // the titles.
            urls << f.urls;
        }
        // The three rows of the first page come before the one on the page reached through "Next".
        EXPECT_EQ(titles, (QStringList{"One", "Two", "Four", "Three"})) << site.web.AccessLog().toStdString();
        EXPECT_EQ(urls, (QStringList{base + "/landing/deep/one.mp3", base + "/landing/two.mp3",
                                     "https://secure.example.invalid/four.mp3", base + "/landing/deep/sub/three.mp3"}));
    }
    // One request for each of the two rounds: the next page's address comes out the same with and
    // without the closing "/" of the root.
    EXPECT_EQ(site.Requests("GET /landing/deep/page2.html?p=2 ").size(), 2) << site.web.AccessLog().toStdString();

    // Song pages: the result links to its song page and the song page to its
    // files, each written against the root.
    site.web.AddFile("landing/deep/songs.html",
                     "<ul><li class=\"hit\"><a href=\"landing/deep/songs/one.html\">Song One</a></li></ul>"
                     "<p class=\"pages\"><a href=\"landing/deep/songs.html\">1</a></p>");
    // Both links lead from the root although the page lies in /landing/deep/songs/: the wma link
    // becomes /landing/deep/songs/one.wma, with the folder not doubled.
    site.web.AddFile("landing/deep/songs/one.html",
                     "<a href=\"/files/one.mp3\">mp3</a> <a href=\"landing/deep/songs/one.wma\">wma</a>");
    site.WriteEngineFile("RootedPages.ini",
                         "[General]\nTitle=RootedPages\nNextPageTitle=Next\nSearchRootUrl={{BASE}}/\n"
                         "FormatSearchSongUrl={{BASE}}/landing/deep/songs.html?q=@@@WORD@@@\n"
                         "GetDownloadUrlType=sdutNewPage\n"
                         "[SongScanFields]\nFieldCount=4\nItemTitle0=0,Row\nItemTitle1=1,Page\nItemTitle2=1,Name\n"
                         "ItemTitle3=0,Pages\nLastResultFieldName=SongTitle\n"
                         "[ScanItem_Row]\nTitle=Row\nScanFirst=<li class=\"hit\"\nScanTo=>\nOptions=[wsiLooped]\n"
                         "[ScanItem_Page]\nTitle=SongLink\nScanFrom=href=\"\nScanTo=\"\n"
                         "[ScanItem_Name]\nTitle=SongTitle\nScanFrom=>\nScanTo=</a>\n"
                         "[ScanItem_Pages]\nTitle=PageBlock\nScanFirst=<p class=\"pages\">\nScanTo=</p>\n"
                         "[PageBlockScanFields]\nFieldCount=1\nItemTitle0=0,U\n"
                         "[ScanItem_U]\nTitle=PageUrl\nScanFirst=<a\nScanFrom=href=\"\nScanTo=\"\n"
                         "Options=[wsiLooped]\n");
    EngineUnderTest pages(site, "RootedPages.ini");
    pages.Search("x");
    ASSERT_TRUE(zyntest::WaitFor([&] { return !pages.found.empty(); }, 60000)) << site.web.AccessLog().toStdString();
    const QString base = site.Base();
    // The link from the result to its song page was put after the root too; otherwise this address
    // would not have been requested.
    EXPECT_EQ(site.Requests("GET /landing/deep/songs/one.html ").size(), 1) << site.web.AccessLog().toStdString();
    EXPECT_EQ(pages.found[0].urls, (QStringList{base + "/files/one.mp3", base + "/landing/deep/songs/one.wma"}));
}

// Numeric references in a result page's cells leave no control character in
// the result (a NUL shown as a box cut the title short after a restart):
// the text on both sides of each reference stays, and the titles come back
// whole from the search results' data file.
TEST(EngineRun, NumericReferencesInAResultLeaveNoControlCharacterAcrossSaveAndLoad) {
    zyntest::SearchSite site;
    ASSERT_TRUE(site.Start());
    // The references cover NUL, other control characters, CR and LF, DEL, a C1 code, a lone
    // surrogate, 1114112 (0x110000, one past the last Unicode code point) and a number too large
    // for 64 bits.
    site.web.AddFile("refs/search.html",
                     "<html><body><table>"
                     "<tr class=\"song\"><td class=\"link\"><a href=\"files/a.mp3\">play</a></td>"
                     "<td class=\"title\">Nul&#0;Here</td><td class=\"artist\">Ctl&#1;&#x1b;Artist</td>"
                     "<td class=\"album\">Cr&#13;Lf&#10;Album</td></tr>"
                     "<tr class=\"song\"><td class=\"link\"><a href=\"files/b.mp3\">play</a></td>"
                     "<td class=\"title\">Del&#127;C1&#x85;Sur&#xD800;End&#x0;</td><td class=\"artist\">B</td>"
                     "<td class=\"album\">Far&#1114112;&#99999999999999999999;Out</td></tr>"
                     "</table></body></html>");
    QFile engine(QStringLiteral(ZYN_FIXTURES_DIR "/search/engines/HintEngine.ini"));
    ASSERT_TRUE(engine.open(QIODevice::ReadOnly));
    // The rules of the fixture engine are reused for this page, with only the address and the
    // title changed. If the address in the fixture no longer matched the replaced text, the run
    // would fetch the fixture's own pages and the count of two results would fail.
    site.WriteEngineFile("Refs.ini", QString::fromUtf8(engine.readAll())
                                         .replace("/hint/search.html", "/refs/search.html")
                                         .replace("Title=HintEngine", "Title=Refs"));
    EngineUnderTest run(site, "Refs.ini");
    run.Search("x");
    ASSERT_TRUE(run.WaitEnd()) << site.web.AccessLog().toStdString();
    ASSERT_EQ(run.found.size(), 2u);
    const QString r = QString(QChar(0xFFFD));
    // Each reference to a forbidden character becomes one U+FFFD. &#x85; is the exception: it is
    // read as the Windows-1252 code for the ellipsis, U+2026, as HTML prescribes for that range.
    const QStringList titles{"Nul" + r + "Here", "Del" + r + "C1\u2026Sur" + r + "End" + r};
    EXPECT_EQ(run.found[0].title, titles[0]);
    EXPECT_EQ(run.found[0].artist, "Ctl" + r + r + "Artist");
    // CR and LF are control characters too, but they count as white space and come out as blanks,
    // not as U+FFFD.
    EXPECT_EQ(run.found[0].album, "Cr Lf Album");
    EXPECT_EQ(run.found[1].title, titles[1]);
    EXPECT_EQ(run.found[1].album, "Far" + r + r + "Out");

    QTemporaryDir dir;
    TKvoOnlineSongLinkDataItem list;
    for (const EngineFound& f : run.found) {
        auto item = list.NewItem();
        item->Title = f.title;
        item->Artist = f.artist;
        item->Album = f.album;
        for (const QString& url : f.urls) item->AddUrl(url, url, 10, 0);
        // The item is moved into the list, so it has to be filled before this call and must not be
        // used after it.
        list.AddItem(std::move(item));
    }
    list.SaveToFile(dir.filePath("results.dat"));
    // The file is read into a fresh object, so that what is compared really comes from the file
    // and not from the list still in memory.
    TKvoOnlineSongLinkDataItem back;
    back.LoadFromFile(dir.filePath("results.dat"));
    ASSERT_EQ(back.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TKvoOnlineSongLinkDataItem* item = back.GetItem(i);
        EXPECT_EQ(item->Title, titles[i]);
        EXPECT_EQ(item->Album, run.found[size_t(i)].album);
        // Checks by character category, which covers the C0 codes, DEL and the C1 codes. U+FFFD
        // belongs to another category and passes.
        for (const QString& text : {item->Title, item->Artist, item->Album})
            for (QChar c : text) EXPECT_NE(c.category(), QChar::Other_Control) << i << " " << text.toStdString();
    }
}
