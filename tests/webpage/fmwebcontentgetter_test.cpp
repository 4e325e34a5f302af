// The hidden page getter: a real browser engine, off screen, against nginx
// on loopback.
#include <gtest/gtest.h>

#include "support/eventwait.h"
#include "support/testservers.h"
#include "webpage/fmwebcontentgetter.h"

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
    static zyntest::NginxServer* web;
    TfmWebContentGetter* getter = nullptr;
    int calls = 0;
    QString html;
    bool failed = false;
};
zyntest::NginxServer* WebGetterTest::web = nullptr;

TEST_F(WebGetterTest, ReadsTheDocumentAfterItsScriptsRan) {
    getter->GetPage(web->Url("/script.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(html.contains("row1")) << html.toStdString();
    EXPECT_TRUE(html.contains("row3"));
    EXPECT_FALSE(html.startsWith("<html"));  // the inside of the html element

    // A second page right after the first works; the callback fires once each.
    getter->GetPage(web->Url("/other.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 1; }, 10000));
    zyntest::Pump(300);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(html.contains("other"));
}

TEST_F(WebGetterTest, PopupsAndDialogsAreRefusedAndThePageIsRead) {
    getter->GetPage(web->Url("/popup.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(html.contains("still here"));
}

TEST_F(WebGetterTest, FramesGiveTheTopDocumentOnce) {
    getter->GetPage(web->Url("/frames.html"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    zyntest::Pump(300);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(html.contains("frameset", Qt::CaseInsensitive));
}

TEST_F(WebGetterTest, AFailedLoadIsReportedAsAFailureNotAsContent) {
    getter->GetPage(web->Url("/gone"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(html.isEmpty());

    calls = 0;
    getter->GetPage(QString("http://127.0.0.1:%1/").arg(zyntest::FreeTcpPort()));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(html.isEmpty());
}

TEST_F(WebGetterTest, ADownloadIsRefusedAndReportedAsAFailure) {
    getter->GetPage(web->Url("/song.bin"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 10000));
    zyntest::Pump(300);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(html.isEmpty());
}

TEST_F(WebGetterTest, BlankAndCancelledPagesNeverCallBack) {
    getter->GetPage("about:blank");
    zyntest::Pump(500);
    EXPECT_EQ(calls, 0);
    getter->GetPage(web->Url("/other.html"));
    getter->Cancel();
    zyntest::Pump(1000);
    EXPECT_EQ(calls, 0);
}

}  // namespace
