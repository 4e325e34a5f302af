// The embedded browser with the real engine, off screen, on pages from nginx
// on loopback: tabs, the before-navigate and new-window steps driven by real
// clicks on each view's input widget, charsets, selected links.
#include <gtest/gtest.h>

#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "browser/musiccenterfilter.h"
#include "browser/webbrowsercenter.h"
#include "foundation/apppaths.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultralangtable.h"
#include "platform/textcodec.h"
#include "search/kvoweblinks.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "support/testservers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "support/engineview.h"
#include <memory>

using zyntest::WaitFor;

namespace {

// Link targets for the click tests; the ids are what Click() looks up. Three hrefs lead to
// /search?q= (search, slash, blanksearch), and the keyword collection test counts exactly those,
// so adding another search link here changes its expected number.
const char* kLinksPage =
    "<html><head><title>links</title></head><body style='margin:0'>"
    "<p><a id=search href='/search?q=Love%20Song&page=2'>search</a></p>"
    "<p><a id=slash href='/search?q=Slash/'>slash</a></p>"
    "<p><a id=blanksearch target=_blank href='/search?q=Blank'>blank search</a></p>"
    "<p><a id=blankplain target=_blank href='/plain.html?blank'>blank plain</a></p>"
    "<p><a id=open href='#' onclick=\"window.open('/plain.html?open'); return false;\">open</a></p>"
    "<p><a id=portal href='/portal/list.html'>portal</a></p>"
    "<p><a id=plain href='/plain.html?clicked'>plain</a></p>"
    "</body></html>";

// The class attributes and the item order are tied to the site.ini written in SetUp: its scans
// look for "<li class=t" and "<li class=a" and take the text between ">" and "</li>".
const char* kPortalPage =
    "<html><body><ul><li class=t>First Song</li><li class=t>Second Song</li></ul>"
    "<ul><li class=a>Artist One</li><li class=a>Artist Two</li></ul></body></html>";

// Returns an empty string when the document is not installed. SetUpTestSuite then leaves the page
// out of the server, and the link comparison test skips itself.
QString ReferencePage() {
    const QString p = "/usr/share/doc/debian-reference-common/docs/ch01.en.html";
    return QFile::exists(p) ? p : QString();
}

// Fixture with one web server for the whole suite and a new controller, filter set and panel for
// each test. Because the server is shared, tests that count requests use paths or query strings of
// their own, such as "?empty" or "?onload".
class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        // Static, so the folder is still there after this function returns, while the controllers
        // of the later tests use the profile in it.
        static QTemporaryDir profileDir;
        TKvoWebBrowserCenter::SetProfileFolder(profileDir.path());
        web = new zyntest::NginxServer();
        web->AddFile("links.html", kLinksPage);
        web->AddFile("plain.html", "<html><head><title>plain</title></head><body>plain</body></html>");
        web->AddFile("portal/list.html", kPortalPage);
        // The script runs while the page is still being parsed, so its window.open has no user
        // click behind it.
        web->AddFile("onload.html",
                     "<html><head><title>onload</title><script>window.open('/plain.html?onload');"
                     "</script></head><body>x</body></html>");
        // Two ways to reach a search address without a click: an iframe, and a script that moves
        // the main frame 50 ms after the load event.
        web->AddFile("frames.html",
                     "<html><head><title>frames</title></head><body>"
                     "<iframe src='/search?q=Frame'></iframe><script>window.onload = function() {"
                     " setTimeout(function() { location.href = '/search?q=Timer'; }, 50); };"
                     "</script></body></html>");
        // The bytes are GBK and the page names no charset, neither in a meta tag nor in its text,
        // so it reads correctly only if the browser is told what to assume.
        web->AddFile("gbk.html",
                     TextCodec::Encode("GBK", QString::fromUtf8("<html><head><title>gbk</title></head><body>"
                                                                "<p id=t>中文歌曲</p></body></html>")));
        // The counterpart of gbk.html: it declares utf-8, and that must win over a charset set for
        // undeclared pages.
        web->AddFile("utf8.html", QString::fromUtf8("<html><head><meta charset='utf-8'><title>utf8"
                                                    "</title></head><body><p>中文歌曲</p></body></html>")
                                      .toUtf8());
        web->AddFile("form.html",
                     "<html><head><title>form</title></head><body style='margin:0'>"
                     "<form method=post action='/post'><input type=hidden name=a value=1>"
                     "<input id=go type=submit value=Go style='width:200px;height:50px'></form>"
                     "</body></html>");
        if (!ReferencePage().isEmpty()) {
            QFile f(ReferencePage());
            if (f.open(QIODevice::ReadOnly)) web->AddFile("ref/ch01.en.html", f.readAll());
        }
        // "location =" matches the path exactly, whatever the query. $arg_q is the raw query
        // value, so q=Love%20Song gives the title "search Love%20Song" with the escape left in.
        web->AddLocation(
            "location = /search { default_type text/html; return 200 "
            "'<html><head><title>search $arg_q</title></head><body>results</body></html>'; }\n"
            "location = /post { default_type text/html; return 200 "
            "'<html><head><title>posted</title></head><body>done</body></html>'; }");
        ASSERT_TRUE(web->Start());
    }
    static void TearDownTestSuite() {
        delete web;
        web = nullptr;
    }

    void SetUp() override {
        // Filter settings and a portal site of our own.
        const QString rules = dir.filePath("IEExternal.ini");
        QFile f(rules);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One rule: an address that starts with the server's /search? is a song search, and its
        // keyword follows "q=". For /search?q=Love%20Song&page=2 the tests expect "Love Song".
        f.write(QString("[SearchSongUrlTags]\r\nCount=1\r\nUrlItem0=%1\r\nKeyItem0=q=\r\n")
                    .arg(web->Url("/search?"))
                    .toUtf8());
        f.close();
        QFile site(dir.filePath("site.ini"));
        ASSERT_TRUE(site.open(QIODevice::WriteOnly));
        // Addresses under /portal/ count as playlists. The two fields point to the sections
        // ScanItem_T for titles and ScanItem_A for artists, and wsiLooped makes a scan collect
        // every match instead of one.
        site.write(QString("[General]\r\nPlaylistPartUrlCount=1\r\nPlaylistPartUrl0=%1\r\n"
                           "DataGetMethod=ugmHttp\r\n[PartnerParamsScanFields]\r\nFieldCount=2\r\n"
                           "ItemTitle0=0,T\r\nItemTitle1=0,A\r\n[ScanItem_T]\r\nTitle=SongTitle\r\n"
                           "ScanFirst=<li class=t\r\nScanFrom=>\r\nScanTo=</li>\r\nOptions=[wsiLooped]\r\n"
                           "[ScanItem_A]\r\nTitle=ArtistTitle\r\nScanFirst=<li class=a\r\nScanFrom=>\r\n"
                           "ScanTo=</li>\r\nOptions=[wsiLooped]\r\n")
                       .arg(web->Url("/portal/"))
                       .toUtf8());
        site.close();
        QFile list(dir.filePath("MusicCenterParams.ini"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // LoadSites is given the folder; this list leads it to site.ini. The files are closed
        // before loading, so their buffered text is on disk by then.
        list.write("[Sites]\r\nCount=1\r\nSite0=site.ini\r\n");
        list.close();

        external = std::make_unique<TKvoIEExternal>();
        external->IniFileName = rules;
        external->LoadFilters();
        external->Filters->MusicCenterFilter->LoadSites(dir.path());
        external->Filters->SearchSongFilter->OnKeyword = [this](auto*, const QString& k) { keywords << k; };
        external->Filters->MusicCenterFilter->OnPlaylist = [this](auto*, const QStringList& t, const QStringList& a) {
            titles = t;
            artists = a;
            ++playlists;
        };

        // The panel is shown before tabs are added, since Click() requires a visible view to send
        // its mouse events to.
        panel = std::make_unique<QStackedWidget>();
        panel->resize(800, 600);
        panel->show();
        center = std::make_unique<TKvoWebBrowserCenter>();
        center->SetPagePanel(panel.get());
        center->SetIEExternal(external.get());
        // One entry is added per completion, so an id appears as often as its tab has finished
        // loading. WaitComplete compares such counts.
        center->OnPageDocumentComplete = [this](auto*, TKvoHtmlViewPageItem* p) { completed << p->ID; };
        center->OnPageRemoving = [this](auto*, int index, auto*) { removed << index; };
    }
    void TearDown() override {
        // The controller goes first because it was handed plain pointers to the panel and the
        // filters. Doing this here, and not in the fixture's destructor, also means its callbacks
        // can't reach the lists below, which are declared after it and would be destroyed before
        // it.
        center.reset();
        panel.reset();
        external.reset();
    }

    // Waits until the tab's page completed once more than before.
    bool WaitComplete(TKvoHtmlViewPageItem* page, int before = 0) {
        // The id is copied so that the wait doesn't touch the page object, which may be freed
        // while events are processed. With before = 0, a load that finished before the call also
        // counts.
        const int id = page->ID;
        return WaitFor([&] { return completed.count(id) > before; }, 60000);
    }
    // Loads a path of the test server in the current tab, adding a tab if there is none, and
    // returns once it has completed. The count is taken before navigating, so an earlier load of
    // the same tab can't end the wait.
    TKvoHtmlViewPageItem* OpenCurrent(const QString& path) {
        if (!center->CurrentPage) center->AddEmptyPage();
        TKvoHtmlViewPageItem* page = center->CurrentPage;
        const int before = completed.count(page->ID);
        center->NavigateCurrentPage(web->Url(path), false, QString());
        EXPECT_TRUE(WaitComplete(page, before)) << path.toStdString();
        return page;
    }
    // Asks the page for the middle of an element, in view coordinates. A 200 by 50 button with its
    // corner at (0, 0) gives (100, 25). If the id doesn't exist the script fails, the answer is no
    // list of two, and a null point is returned.
    QPoint ElementCenter(QWebEngineView* view, const QString& id) {
        QVariant answer;
        bool done = false;
        view->page()->runJavaScript(QString("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                            "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                                        .arg(id),
                                    [&](const QVariant& v) {
                                        answer = v;
                                        done = true;
                                    });
        EXPECT_TRUE(WaitFor([&] { return done; }, 60000));
        const QVariantList xy = answer.toList();
        return xy.size() == 2 ? QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())) : QPoint();
    }
    // Sends a real mouse click to an element, bringing its tab to the front first because a hidden
    // view takes no input. It doesn't wait for the effect, and a failed ASSERT leaves only this
    // helper, so callers need a wait of their own afterwards.
    void Click(TKvoHtmlViewPageItem* page, const QString& id, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
        if (center->CurrentPage != page || panel->currentWidget() != page->Form)
            center->SelectPageByIndex(center->Pages->IndexOf(page));
        QWebEngineView* view = EngineView(page);
        ASSERT_TRUE(view && view->focusProxy() && view->isVisible());
        const QPoint at = ElementCenter(view, id);
        // A laid-out page may not take input yet: the engine drops a click
        // that comes before the page has drawn. Two animation frames after
        // the question it has.
        Eval(page,
             "window.zynDrawn = false; requestAnimationFrame(function() {"
             " requestAnimationFrame(function() { window.zynDrawn = true; }); }); ''");
        // String() turns the flag into text, so the comparison works whether it is still false,
        // already true or not defined at all.
        ASSERT_TRUE(WaitFor([&] { return Eval(page, "String(window.zynDrawn)") == "true"; }, 60000));
        // The engine takes input in a child widget, which the view names as its focus proxy; a
        // click sent to the view itself would not reach the page.
        QTest::mouseClick(view->focusProxy(), button, mods, at);
    }
    // Runs a script and processes events until its answer arrives, so the call behaves as if it
    // were synchronous. The result is converted to a string; a value that has no string form comes
    // back empty.
    QString Eval(TKvoHtmlViewPageItem* page, const QString& script) {
        QString out;
        bool done = false;
        EngineView(page)->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v.toString();
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; }, 60000));
        return out;
    }
    // Counts occurrences of a piece of text in the log. A needle is therefore a prefix: "GET
    // /plain.html" would also count requests with any query behind it.
    int Requests(const QString& needle) { return web->AccessLog().count(needle); }

    static zyntest::NginxServer* web;
    QTemporaryDir dir;
    std::unique_ptr<TKvoIEExternal> external;
    std::unique_ptr<QStackedWidget> panel;
    std::unique_ptr<TKvoWebBrowserCenter> center;
    QStringList keywords, titles, artists;
    QList<int> completed, removed;
    int playlists = 0;
};
zyntest::NginxServer* BrowserTest::web = nullptr;

// ------------------------------------------------------------------ tabs

TEST_F(BrowserTest, ClosingTabsMakesTheNeighbourCurrent) {
    // The fixture's controller already exists, so a second one is refused.
    EXPECT_THROW({ TKvoWebBrowserCenter second; }, std::exception);  // one per run

    struct Case {
        int close;
        int expectCurrent;  // index among the remaining tabs, -1 none
    };
    // the first of three, the last of three, the only one
    for (const Case c : {Case{0, 0}, Case{2, 1}}) {
        while (center->Pages->GetCount() > 0) center->ClosePage(0, true);
        // The third tab is current in both cases. Closing index 0 leaves t1 and t2 and expects
        // index 0, which is t1; closing index 2 leaves t0 and t1 and expects index 1, again t1. So
        // the selection moves to the closed tab's neighbour even if another tab was current.
        std::vector<TKvoHtmlViewPageItem*> tabs;
        for (int i = 0; i < 3; ++i) tabs.push_back(center->AddPage(QString(), QString("t%1").arg(i)));
        EXPECT_EQ(center->CurrentPage, tabs[2]);
        EXPECT_EQ(panel->currentWidget(), tabs[2]->Form.data());
        // Earlier closes have left entries here, and the check below wants just the one under
        // test.
        removed.clear();
        center->ClosePage(c.close, false);
        EXPECT_EQ(removed, QList<int>{c.close});
        ASSERT_EQ(center->Pages->GetCount(), 2);
        EXPECT_EQ(center->CurrentPage, center->Pages->GetPage(c.expectCurrent));
    }
    while (center->Pages->GetCount() > 1) center->ClosePage(0, true);
    center->ClosePage(0, false);
    EXPECT_EQ(center->Pages->GetCount(), 0);
    EXPECT_EQ(center->CurrentPage, nullptr);
    center->ClosePage(5, false);  // out of range: nothing
    center->SelectPageByIndex(3);
}

TEST_F(BrowserTest, LyricTabIsReusedOtherNamesOpenNewTabs) {
    center->LoadSettings();
    ASSERT_EQ(center->Pages->GetCount(), 1);
    center->MediaFunctions->LyricSearchUrl = web->Url("/plain.html?lyric=%s");
    // An empty song title is refused and opens no tab, as the count of two after the next search
    // shows.
    EXPECT_FALSE(center->SearchLyric("", "x"));
    EXPECT_TRUE(center->SearchLyric("Song", "Artist"));
    TKvoHtmlViewPageItem* lyric = center->FindPageByName("lyric");
    ASSERT_NE(lyric, nullptr);
    EXPECT_EQ(center->Pages->GetCount(), 2);
    // Leaving the lyric tab first shows that the next search both reuses it and brings it back to
    // the front.
    center->SelectPageByIndex(0);
    EXPECT_TRUE(center->SearchLyric("Other", ""));
    EXPECT_EQ(center->Pages->GetCount(), 2);
    EXPECT_EQ(center->CurrentPage, lyric);
    ASSERT_TRUE(WaitFor([&] { return EngineView(lyric)->url().toString().contains("lyric=Other"); }, 60000));

    // Unlike "lyric", the name "Ring" is not looked up for reuse: two visits with the same name
    // take the count from 2 to 4.
    center->VisitUrl(web->Url("/plain.html?ring=1"), "Ring");
    center->VisitUrl(web->Url("/plain.html?ring=2"), "Ring");
    EXPECT_EQ(center->Pages->GetCount(), 4);
}

TEST_F(BrowserTest, HomeOpensInAnEmptyTabOrANewOneAndEmptyAddressesAreRecorded) {
    center->LoadSettings();
    center->WebLinks->HomeUrl = web->Url("/plain.html?home");
    TKvoHtmlViewPageItem* first = center->CurrentPage;
    center->GoHome();
    EXPECT_EQ(center->Pages->GetCount(), 1);
    ASSERT_TRUE(WaitComplete(first));
    // The title may arrive after the load is reported complete. Waiting for it makes sure the next
    // GoHome meets a tab that is in use and has to open another.
    ASSERT_TRUE(WaitFor([&] { return first->Title == "plain"; }, 60000));
    center->GoHome();
    EXPECT_EQ(center->Pages->GetCount(), 2);
    TKvoHtmlViewPageItem* second = center->CurrentPage;
    EXPECT_NE(second, first);
    ASSERT_TRUE(WaitComplete(second));
    ASSERT_TRUE(WaitFor([&] { return second->Title == "plain"; }, 60000));

    QStringList urls;
    center->OnCurrentUrlChanged = [&](auto*, const QString& u) { urls << u; };
    // An empty address must still be reported exactly once and stored as the tab's address, so
    // that the old one doesn't remain.
    center->NavigateCurrentPage(QString(), false, QString());
    EXPECT_EQ(urls, QStringList{QString()});
    EXPECT_EQ(center->CurrentPage->Url, QString());

    center->WebLinks->HomeUrl.clear();
    center->GoHome();  // nothing to open
    EXPECT_EQ(center->Pages->GetCount(), 2);
}

TEST_F(BrowserTest, ProgressIsReportedInPercent) {
    std::vector<std::pair<int, int>> got;
    center->OnPageProgress = [&](auto*, auto*, int max, int percent) { got.push_back({max, percent}); };
    struct Case {
        int max, progress, outMax, outPercent;
    };
    // The percentage is progress * 100 / max, with halves rounded to the even number: 1 of 8 is
    // 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. A finished load, a maximum of zero and
    // progress beyond the maximum are all reported as 0 of 0.
    for (const Case c : {Case{200, 50, 100, 25}, Case{200, 200, 0, 0}, Case{8, 1, 100, 12}, Case{8, 3, 100, 38},
                         Case{0, 0, 0, 0}, Case{100, 150, 0, 0}}) {
        got.clear();
        // Called directly with no browser and no page, so the numbers don't depend on how the
        // engine reports a real load.
        center->PageProgressChanged(nullptr, nullptr, c.max, c.progress);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], std::make_pair(c.outMax, c.outPercent)) << c.max << "/" << c.progress;
    }
}

// ------------------------------------------------------------------ navigation steps

TEST_F(BrowserTest, UserClicksReachTheFiltersInTheirMainFrame) {
    center->LoadSettings();
    TKvoHtmlViewPageItem* page = OpenCurrent("/links.html");

    // The keyword collection, as offered: the page's search links.
    qintptr collected = -1;
    center->ExpandModules->OnDocumentKeywords = [&](auto*, qintptr n) { collected = n; };
    // The scan works on VisiblePage, so it must be set before the call. The counter starts at -1
    // so that an answer of zero links would also end the wait.
    center->ExpandModules->VisiblePage = page;
    center->ExpandModules->ScanVisiblePage();
    ASSERT_TRUE(WaitFor([&] { return collected >= 0; }, 60000));
    // The links search, slash and blanksearch. The plain and portal links and the one that opens a
    // window by script are no search addresses.
    EXPECT_EQ(collected, 3);
    EXPECT_EQ(center->ExpandModules->BatchKeywords->DocumentTitle, "links");
    EXPECT_TRUE(keywords.isEmpty());  // collecting starts no search

    // A search-site link gives its keyword; the tab (the user's own) stays.
    Click(page, "search");
    ASSERT_TRUE(WaitFor([&] { return keywords.size() == 1; }, 60000));
    // The value ends at "&" and is decoded: "Love%20Song&page=2" becomes "Love Song".
    EXPECT_EQ(keywords[0], "Love Song");
    // A trailing "/" is not part of what the filters see.
    Click(page, "slash");
    ASSERT_TRUE(WaitFor([&] { return keywords.size() == 2; }, 60000));
    EXPECT_EQ(keywords[1], "Slash");
    // A new window from a click is taken by the filter, or becomes a tab.
    Click(page, "blanksearch");
    ASSERT_TRUE(WaitFor([&] { return keywords.size() == 3; }, 60000));
    EXPECT_EQ(keywords[2], "Blank");
    // The filter took the address, so neither a tab for the new window nor a navigation of the
    // page itself may result.
    EXPECT_EQ(center->Pages->GetCount(), 1);
    EXPECT_EQ(EngineView(page)->url(), QUrl(web->Url("/links.html")));

    Click(page, "blankplain");
    ASSERT_TRUE(WaitFor([&] { return center->Pages->GetCount() == 2; }, 60000));
    EXPECT_EQ(center->Pages->GetPage(1)->PageName, "");
    // The new tab may have finished loading before this line is reached; the default count of 0
    // covers that.
    ASSERT_TRUE(WaitComplete(center->Pages->GetPage(1)));
    EXPECT_EQ(EngineView(center->Pages->GetPage(1))->url(), QUrl(web->Url("/plain.html?blank")));

    Click(page, "open");
    ASSERT_TRUE(WaitFor([&] { return center->Pages->GetCount() == 3; }, 60000));
    ASSERT_TRUE(WaitComplete(center->Pages->GetPage(2)));
    EXPECT_EQ(EngineView(center->Pages->GetPage(2))->url(), QUrl(web->Url("/plain.html?open")));

    // Ctrl skips the filters: the search page opens (in a tab of its own).
    Click(page, "search", Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return center->Pages->GetCount() == 4; }, 60000));
    ASSERT_TRUE(WaitComplete(center->Pages->GetPage(3)));
    // The title shows that the server's search page was really loaded: the escape comes from
    // nginx, while a filter keyword would be decoded.
    EXPECT_EQ(center->Pages->GetPage(3)->Title, "search Love%20Song");
    EXPECT_EQ(keywords.size(), 3);

    // A portal playlist link becomes a scan of its titles and artists.
    Click(page, "portal");
    ASSERT_TRUE(WaitFor([&] { return playlists == 1; }, 60000));
    EXPECT_EQ(titles, (QStringList{"First Song", "Second Song"}));
    EXPECT_EQ(artists, (QStringList{"Artist One", "Artist Two"}));
    EXPECT_EQ(EngineView(page)->url(), QUrl(web->Url("/links.html")));
    EXPECT_EQ(Requests("GET /portal/list.html"), 1);  // the scan's fetch only
}

TEST_F(BrowserTest, PagesCannotStartFiltersOrWindowsByThemselves) {
    center->LoadSettings();
    // A window opened while loading is dropped.
    OpenCurrent("/onload.html");
    // Frames and a timer script aimed at a search address just load.
    TKvoHtmlViewPageItem* page = OpenCurrent("/frames.html");
    // The timer's navigation is the last event of this page. Once its title is there, the frame
    // and the script have had their chance to start a filter, and the checks for nothing having
    // happened mean something.
    ASSERT_TRUE(WaitFor([&] { return page->Title == "search Timer"; }, 60000));
    EXPECT_TRUE(keywords.isEmpty());
    EXPECT_EQ(Requests("GET /search?q=Frame"), 1);
    // No request at all, so the window was dropped before its address was loaded and not closed
    // afterwards.
    EXPECT_EQ(Requests("GET /plain.html?onload"), 0);
    EXPECT_EQ(center->Pages->GetCount(), 1);
}

TEST_F(BrowserTest, AFilteredLinkClosesTheTabOpenedForIt) {
    center->LoadSettings();
    TKvoHtmlViewPageItem* user = center->CurrentPage;
    center->VisitUrl(web->Url("/links.html"), QString());
    TKvoHtmlViewPageItem* linked = center->CurrentPage;
    ASSERT_NE(linked, user);
    ASSERT_TRUE(WaitComplete(linked));
    Click(linked, "search");
    // The tab was opened by VisitUrl for this address, not by the user, so it goes away once the
    // filter has taken the link. From here on "linked" must not be used.
    ASSERT_TRUE(WaitFor([&] { return center->Pages->GetCount() == 1; }, 60000));
    EXPECT_EQ(keywords, QStringList{"Love Song"});
    EXPECT_EQ(center->Pages->GetPage(0), user);
    EXPECT_EQ(center->CurrentPage, user);

    // The request carries the tab's id: closing other tabs first does not
    // make it close the wrong one.
    TKvoHtmlViewPageItem* a = center->AddEmptyPage();
    TKvoHtmlViewPageItem* b = center->AddEmptyPage();
    const auto closedId = b->ID;  // b itself is freed with its tab
    center->PostClosePage(closedId);
    // The tabs are user, a, b, and the close of b is still waiting. Removing the first moves b
    // from index 2 to 1, so a request that carried an index would miss it; with the id, a is the
    // tab that remains.
    center->ClosePage(center->Pages->IndexOf(user), false);
    ASSERT_TRUE(WaitFor([&] { return center->Pages->GetCount() == 1; }, 60000));
    EXPECT_EQ(center->Pages->GetPage(0), a);
    // A request for a tab already gone closes nothing.
    center->PostClosePage(closedId + 100);
    // Lets the posted request run first; the count would otherwise be checked before it could have
    // closed anything.
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(center->Pages->GetCount(), 1);
}

TEST_F(BrowserTest, CharsetsAndRequestsAreRightTheFirstTime) {
    center->LoadSettings();
    // The English table forces nothing, also on the first tab.
    ASSERT_TRUE(center->CurrentPage->Form);
    EXPECT_FALSE(center->CurrentPage->Form->CharsetForced);
    EXPECT_FALSE(center->CharsetForced);
    // As the simplified Chinese table has it: pages that declare no charset
    // are read as gb2312, and every later tab gets that.
    center->CharsetForced = true;
    center->Charset = "gb2312";
    // A tab created after the setting is needed, as the first one was made without it.
    // AddEmptyPage also makes it current, which the OpenCurrent calls below rely on.
    TKvoHtmlViewPageItem* page = center->AddEmptyPage();
    EXPECT_TRUE(page->Form->CharsetForced);
    OpenCurrent("/gbk.html");
    EXPECT_EQ(Eval(page, "document.getElementById('t').textContent"), QString::fromUtf8("中文歌曲"));
    OpenCurrent("/utf8.html");
    EXPECT_EQ(Eval(page, "document.body.textContent"), QString::fromUtf8("中文歌曲"));
    // One request per page: the right charset was used on the first load, with no reload to
    // correct the text.
    EXPECT_EQ(Requests("GET /gbk.html"), 1);
    EXPECT_EQ(Requests("GET /utf8.html"), 1);

    OpenCurrent("/form.html");
    // This load is started by a click and not by OpenCurrent, so the count has to be taken here by
    // hand.
    const int before = completed.count(page->ID);
    Click(page, "go");
    ASSERT_TRUE(WaitComplete(page, before));
    EXPECT_EQ(page->Title, "posted");
    // The form is sent once. A navigation that was stopped and repeated would post twice or lose
    // the form data.
    EXPECT_EQ(Requests("POST /post"), 1);

    // An empty charset forces nothing and reloads nothing.
    page->Form->SetCharset(true, QString());
    OpenCurrent("/plain.html?empty");
    EXPECT_EQ(Requests("GET /plain.html?empty"), 1);
}

TEST_F(BrowserTest, RightClicksOpenTheProgramsMenuOnly) {
    center->LoadSettings();
    TKvoHtmlViewPageItem* page = OpenCurrent("/links.html");
    QMenu menu;
    center->SetPopupMenu(&menu);
    int asked = 0;
    center->OnShowPopupMenu = [&](auto*, const QPoint&, bool& handled) {
        ++asked;
        handled = true;
    };
    // How a tab looks: save it for people to look at.
    // The engine paints its first frame a moment after the load: wait for ink.
    QImage shot;
    EXPECT_TRUE(WaitFor(
        [&] {
            shot = panel->grab().toImage();
            // Every second pixel in both directions is enough to find text. A blank page is white,
            // gray value 255, and dark letters fall below 128. The picture is kept outside the
            // lambda, so the one saved is the one that passed.
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2)
                    if (qGray(shot.pixel(x, y)) < 128) return true;
            return false;
        },
        60000));
    shot.save(zyntest::ScreenshotFolder() + QStringLiteral("/browser_tab.png"));
    EXPECT_EQ(EngineView(page)->contextMenuPolicy(), Qt::NoContextMenu);
    Click(page, "plain", Qt::NoModifier, Qt::RightButton);
    // The engine asks for the menu on its own turn.
    EXPECT_TRUE(WaitFor([&] { return asked > 0; }, 60000));
    // A second request, or a step of the page, would follow on the next turns.
    zyntest::Pump(200);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(EngineView(page)->url(), QUrl(web->Url("/links.html")));
    EXPECT_TRUE(keywords.isEmpty());
}

TEST_F(BrowserTest, DebugRunsAllowMoreControllersAndTheEnginesOwnMenu) {
    AppCommandLine()->Parse(QStringList{"-DEBUG"});
    // The command line is shared by the whole program. The destructor puts it back even when an
    // ASSERT leaves the test early; otherwise later tests would run with the debug behaviour.
    struct Restore {
        ~Restore() { AppCommandLine()->Parse(QStringList{}); }
    } restore;
    center.reset();  // the registered one
    {
        TKvoWebBrowserCenter a, b;  // no exception with the switch
        // Neither of the two takes the registered place while the switch is on, so code asking for
        // the registered controller gets null.
        EXPECT_EQ(TKvoWebBrowserCenter::Registered(), nullptr);
    }
    // The fixture's controller was given up above, so a new one is wired by hand with the parts
    // this test needs; TearDown destroys it as usual.
    center = std::make_unique<TKvoWebBrowserCenter>();
    center->SetPagePanel(panel.get());
    center->SetIEExternal(external.get());
    center->OnPageDocumentComplete = [this](auto*, TKvoHtmlViewPageItem* p) { completed << p->ID; };
    center->LoadSettings();
    TKvoHtmlViewPageItem* page = OpenCurrent("/links.html");
    QMenu menu;
    center->SetPopupMenu(&menu);
    int asked = 0;
    center->OnShowPopupMenu = [&](auto*, const QPoint&, bool& handled) {
        ++asked;
        handled = true;
    };
    EXPECT_EQ(EngineView(page)->contextMenuPolicy(), Qt::DefaultContextMenu);
    Click(page, "plain", Qt::NoModifier, Qt::RightButton);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time gives a
    // wrong request the chance to show up.
    zyntest::Pump(200);
    EXPECT_EQ(asked, 0);
}

TEST_F(BrowserTest, SelectedLinksMatchAnIndependentParser) {
    if (ReferencePage().isEmpty()) GTEST_SKIP() << "debian-reference-en is not installed";
    center->LoadSettings();
    TKvoHtmlViewPageItem* page = OpenCurrent("/ref/ch01.en.html");
    bool ok = false, answered = false;
    TKvoWebBrowserLinkItem links;
    center->GetSelectionLinks([&](bool o, const TKvoWebBrowserLinkItem& l) {
        ok = o;
        answered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }, 60000));
    EXPECT_FALSE(ok);  // nothing selected yet

    // The closing 'x' gives the script a plain string as its result, in place of whatever the
    // selection call returns.
    Eval(page, "window.getSelection().selectAllChildren(document.body); 'x'");
    answered = false;
    center->GetSelectionLinks([&](bool o, const TKvoWebBrowserLinkItem& l) {
        ok = o;
        answered = true;
        for (int i = 0; i < l.GetCount(); ++i) {
            // The callback receives its list by reference, so the links are copied to be compared
            // after it has returned.
            TKvoWebBrowserLinkItem* copy = new TKvoWebBrowserLinkItem(&links);
            copy->Assign(l.GetLink(i));
            links.Add(copy);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }, 60000));
    ASSERT_TRUE(ok);

    // python3's html.parser: every a and area element of the body with an
    // href, made absolute against the page, and its text.
    QProcess py;
    // The script gets the page's address and the file's path as arguments and prints a JSON list
    // of [address, text] pairs. Text is added to each "a" element still open; an "area" element is
    // listed but never opened, so its text stays empty.
    py.start("python3", {"-c", R"PY(
import sys, json
from html.parser import HTMLParser
from urllib.parse import urljoin, urlsplit, urlunsplit
def norm(u):
    # as a browser writes an address: a host without a path gets "/"
    s = urlsplit(u)
    return urlunsplit((s.scheme, s.netloc, s.path or ('/' if s.netloc else ''), s.query, s.fragment))
base = sys.argv[1]
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.body = False; self.out = []; self.open = []
    def handle_starttag(self, tag, attrs):
        if tag == 'body': self.body = True
        if self.body and tag in ('a', 'area'):
            d = dict(attrs)
            if d.get('href') is not None:
                self.out.append([norm(urljoin(base, d['href'].strip())), ''])
                if tag == 'a': self.open.append(len(self.out) - 1)
    def handle_endtag(self, tag):
        if tag == 'a' and self.open: self.open.pop()
    def handle_data(self, data):
        for i in self.open: self.out[i][1] += data
p = P(); p.feed(open(sys.argv[2], encoding='utf-8').read())
print(json.dumps(p.out))
)PY",
                         web->Url("/ref/ch01.en.html"), ReferencePage()});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QJsonArray expected = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // Without this, a script that failed and printed nothing would give an empty list, and an
    // equally empty result from the browser would pass.
    ASSERT_GT(expected.size(), 10);
    // An ASSERT, because the loop uses one index for both lists.
    ASSERT_EQ(links.GetCount(), expected.size());
    for (int i = 0; i < links.GetCount(); ++i) {
        const QJsonArray e = expected[i].toArray();
        EXPECT_EQ(links.GetLink(i)->Href.toStdString(), e[0].toString().toStdString()) << i;
        // The inner HTML holds the link's text once its tags are taken out.
        QString text = links.GetLink(i)->Text;
        text.remove(QRegularExpression("<[^>]*>"));
        // Tags are removed before the entities are decoded, or a written "&lt;b&gt;" would turn
        // into a tag and vanish. "&amp;" comes last: "&amp;lt;" has to end as "&lt;", and decoding
        // it first would make it "<".
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&nbsp;", " ").replace("&amp;", "&");
        // Line breaks and runs of spaces may differ between the two parsers, so both texts are
        // reduced to single spaces before comparing.
        EXPECT_EQ(text.simplified().toStdString(), e[1].toString().simplified().toStdString()) << i;
    }
}

}  // namespace
