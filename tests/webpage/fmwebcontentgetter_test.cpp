// The hidden page getter: a real browser engine, off screen, against nginx
// on loopback.
#include <gtest/gtest.h>

#include "support/eventwait.h"
#include "support/testservers.h"
#include "webpage/fmwebcontentgetter.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

using zyntest::WaitFor;

namespace {

const char* kScriptPage =
    "<html><head><script>"
    "window.onload = function() {"
    "  var t = document.getElementById('rows');"
    "  for (var i = 1; i <= 3; i++) {"
    "    var r = t.insertRow(-1); r.insertCell(0).textContent = 'row' + i; }"
    "};</script></head><body><table id=rows></table></body></html>";

const char* kPopupPage =
    "<html><head><script>window.open('/other.html'); alert('hi');</script></head>"
    "<body><p id=x>still here</p></body></html>";

class WebGetterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        web = new zyntest::NginxServer();
        web->AddFile("script.html", kScriptPage);
        web->AddFile("popup.html", kPopupPage);
        web->AddFile("other.html", "<html><body>other</body></html>");
        web->AddFile("song.bin", QByteArray(100000, 'b'));
        web->AddFile("frames.html",
                     "<html><frameset cols='50%,50%'><frame src='other.html'>"
                     "<frame src='other.html'></frameset></html>");
        web->AddLocation(
            "location = /gone { default_type text/html; return 404 '<html><body>error page</body></html>'; }");
        web->AddLocation("location = /tosong { return 302 /song.bin; }");
        ASSERT_TRUE(web->Start());
    }
    static void TearDownTestSuite() { delete web; }
    void SetUp() override {
        getter = CreateWebContentGetter();
        getter->OnPageGot = [this](TfmWebContentGetter* g) {
            ++calls;
            html = g->PageHtml;
            failed = g->Failed;
        };
    }
    void TearDown() override { delete getter; }
    // A getter that never read a page.
    void Renew() {
        delete getter;
        calls = 0;
        html.clear();
        failed = false;
        SetUp();
    }
    // Reads a page after the others and checks it is the next report: the
    // earlier pages' work is over once a later page was read, so a report
    // they still owed would have come before.
    void ExpectNextReportIsTheNextPage(int reportsBefore) {
        getter->GetPage(web->Url("/script.html"));
        ASSERT_TRUE(WaitFor([&] { return html.contains("row3"); }, 60000));
        EXPECT_EQ(calls, reportsBefore + 1);
        EXPECT_FALSE(failed);
    }
    // Every step of the loads in the getter's own page, as the engine
    // reports them.
    QList<QWebEngineLoadingInfo> loads;
    QWebEngineView* view = nullptr;
    void WatchLoads() {
        view = getter->findChild<QWebEngineView*>();
        ASSERT_NE(view, nullptr);
        QObject::connect(view->page(), &QWebEnginePage::loadingChanged, getter,
                         [this](const QWebEngineLoadingInfo& info) { loads << info; });
    }
    QString Loads() const {
        QStringList steps;
        for (const QWebEngineLoadingInfo& info : loads)
            steps << QString("%1 %2").arg(info.url().toString()).arg(int(info.status()));
        return steps.join(", ");
    }
    bool LoadEnded(const QString& url) const {
        for (const QWebEngineLoadingInfo& info : loads)
            if (info.url().toString() == url && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return true;
        return false;
    }
    static zyntest::NginxServer* web;
    TfmWebContentGetter* getter = nullptr;
    int calls = 0;
    QString html;
    bool failed = false;
};
zyntest::NginxServer* WebGetterTest::web = nullptr;

TEST_F(WebGetterTest, ReadsTheDocumentAfterItsScriptsRan) {
    getter->GetPage(web->Url("/script.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 60000));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(html.contains("row1")) << html.toStdString();
    EXPECT_TRUE(html.contains("row3"));
    EXPECT_FALSE(html.startsWith("<html"));  // the inside of the html element

    // A second page right after the first works; the callback fires once each.
    getter->GetPage(web->Url("/other.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 1; }, 60000));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(html.contains("other"));
    ExpectNextReportIsTheNextPage(2);
}

TEST_F(WebGetterTest, PopupsAndDialogsAreRefusedAndThePageIsRead) {
    getter->GetPage(web->Url("/popup.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 60000));
    EXPECT_TRUE(html.contains("still here"));
}

TEST_F(WebGetterTest, FramesGiveTheTopDocumentOnce) {
    getter->GetPage(web->Url("/frames.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 60000));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(html.contains("frameset", Qt::CaseInsensitive));
    ExpectNextReportIsTheNextPage(1);
}

TEST_F(WebGetterTest, AFailedLoadIsReportedAsAFailureNotAsContent) {
    getter->GetPage(web->Url("/gone"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 60000));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(html.isEmpty());

    calls = 0;
    getter->GetPage(QString("http://127.0.0.1:%1/").arg(zyntest::FreeTcpPort()));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 60000));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(html.isEmpty());
}

// A page that turns out to be a file is refused and reported once, as a
// failure, by a getter that never read a page as by one resting on its blank
// page after reading one, and when a redirect leads to the file.
TEST_F(WebGetterTest, ADownloadIsRefusedAndReportedAsAFailure) {
    struct Case {
        const char* name;
        const char* pageBefore;
        const char* path;
    };
    const Case cases[] = {
        {"the first page asked for", nullptr, "/song.bin"},
        {"after a page", "/other.html", "/song.bin"},
        {"through a redirect, after a page", "/other.html", "/tosong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        if (c.pageBefore) {
            getter->GetPage(web->Url(c.pageBefore));
            ASSERT_TRUE(WaitFor([&] { return calls == 1; }, 60000));
            ASSERT_FALSE(failed);
        }
        const int before = calls;
        getter->GetPage(web->Url(c.path));
        ASSERT_TRUE(WaitFor([&] { return calls > before; }, 60000));
        EXPECT_TRUE(failed);
        EXPECT_TRUE(html.isEmpty());
        ExpectNextReportIsTheNextPage(before + 1);
    }
}

TEST_F(WebGetterTest, BlankAndCancelledPagesNeverCallBack) {
    WatchLoads();
    getter->GetPage("about:blank");
    ASSERT_TRUE(WaitFor([&] { return LoadEnded("about:blank"); }, 60000));
    // The blank page is in: a page after it is the first report.
    ExpectNextReportIsTheNextPage(0);

    getter->GetPage(web->Url("/other.html"));
    getter->Cancel();
    // A script sent after the stop is answered after the getter's own
    // scripts sent before it and the steps of the stopped load.
    bool answered = false;
    view->page()->runJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
    ASSERT_TRUE(WaitFor([&] { return answered; }, 60000)) << Loads().toStdString();
    EXPECT_EQ(calls, 1);
}

}  // namespace
