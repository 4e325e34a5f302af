// The browser page with the real engine, off screen, on pages from nginx on
// loopback: the home page's delays on the program clock, the tab strip's
// closing rules, caption fitting, the quick settings across a restart,
// which navigations hand keywords to the main window, batch search over a
// selection, and the wait prompt of portal playlists.
#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "browser/musiccenterfilter.h"
#include "browser/webbrowsercenter.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "platform/inifile.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoweblinks.h"
#include "shell/common/programclock.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmpromptmusiccentergetting.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/zynprogram.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "shell/webpageinput.h"
#include "shell/webprofile.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "support/testservers.h"
#include "widgets/fmglobalresource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <memory>

using zyntest::WaitFor;

namespace {

const char* kLinksPage =
    "<html><head><title>links</title></head><body style='margin:0'>"
    "<div id=sel><p><a id=search href='/search?q=Love%20Song'>search</a></p>"
    "<p><a id=cn href='/search?q=%E4%B8%AD%E6%96%87&x=1'>cn</a></p>"
    "<p><a id=plain href='/plain.html?clicked'>plain</a></p></div>"
    "<div id=noneSel><p><a href='/plain.html?a'>a</a> <a href='/plain.html?b'>b</a></p></div>"
    "<iframe id=f src='/plain.html?frame' width=100 height=40></iframe>"
    "</body></html>";

const char* const kPortalColour = "#1e90ff";

// What the page tells and asks the rest of the program, recorded: its
// keyword signal, the core's search mode and the services it calls.
struct RecordedBrowserNeeds final : TKvoPageServices {
    QList<QPair<QString, int>> keywords;
    QStringList searched;
    QList<int> modes;
    // A batch search runs each keyword as the search box runs it.
    void StartSearch(const QString& k, TKvoSearchStart how) override {
        if (how == ssThroughSearchBox) searched << k;
    }
    QList<QPair<QString, QString>> told;
    void Notify(const QString& t, const QString& m) override { told << qMakePair(t, m); }
    void NotifyAt(QWidget*, const QString&, int) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
    // Follows Page's signals and its core's search mode.
    void Follow(TfmWebBrowser& Page, TKvoProgramCore& Core) {
        QObject::connect(&Page, &TfmWebBrowser::KeywordClicked, &Page,
                         [this](const QString& k, int mode) { keywords << qMakePair(k, mode); });
        QObject::connect(&Core, &TKvoProgramCore::SearchModeChanged, &Page, [this](int m) { modes << m; });
    }
};

class WebBrowserTest : public ::testing::Test {
protected:
    static inline zyntest::NginxServer* web = nullptr;
    QTemporaryDir dir, config;
    QByteArray oldConfig;
    uint32_t ticks = 100000;
    RecordedBrowserNeeds needs;
    QList<QPair<QString, int>>& keywords = needs.keywords;
    QStringList& searched = needs.searched;
    QList<int>& modes = needs.modes;
    // The core a page of its own views, made anew for each such page.
    std::unique_ptr<TKvoProgramCore> core;
    std::unique_ptr<TfmWebBrowser> browser;
    std::unique_ptr<TfmZynPlayer> window;

    static void SetUpTestSuite() {
        (void)kProfileFolderSet;
        web = new zyntest::NginxServer();
        web->AddFile("links.html", kLinksPage);
        web->AddFile("plain.html", "<html><head><title>plain</title></head><body>plain</body></html>");
        web->AddFile("home.html", "<html><head><title>home</title></head><body>home</body></html>");
        // Links to files where pages are expected: a playlist and an archive.
        web->AddFile("files.html",
                     "<html><head><title>files</title></head><body style='margin:0'>"
                     "<p><a id=m3u href='/files/Top%20Ten.m3u'>playlist</a></p>"
                     "<p><a id=archive href='/files/songs.zip'>archive</a></p></body></html>");
        web->AddFile("files/Top Ten.m3u", "#EXTM3U\r\nhttp://example.test/one.mp3\r\n");
        // Links to a song and a film, files the engine would show and play
        // in a player of its own; made by ffmpeg, served with their media types.
        web->AddFile("media.html",
                     "<html><head><title>media</title></head><body style='margin:0'>"
                     "<p><a id=song href='/media/song.mp3'>song</a></p>"
                     "<p><a id=film href='/media/film.webm'>film</a></p></body></html>");
        {
            QTemporaryDir made;
            const QString song = made.filePath("song.mp3"), film = made.filePath("film.webm");
            EXPECT_TRUE(audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                                                   "libmp3lame", "-b:a", "128k"},
                                                  song));
            EXPECT_TRUE(audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-f",
                                                   "lavfi", "-i", "sine=frequency=660:duration=3", "-c:v", "libvpx",
                                                   "-c:a", "libvorbis", "-shortest"},
                                                  film));
            for (const QString& path : {song, film}) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly)) web->AddFile("media/" + QFileInfo(path).fileName(), f.readAll());
            }
        }
        web->AddLocation("location /media/ { types { audio/mpeg mp3; video/webm webm; } }");
        web->AddFile("files/songs.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        // The portal's home page, in a colour of its own from edge to edge.
        web->AddFile("portal/index.html", QByteArray("<html><head><title>Portal</title></head>"
                                                     "<body style='margin:0;background:") +
                                              kPortalColour + "'>portal</body></html>");
        // Its banners, one of which the strip above a portal page shows.
        for (int i = 1; i <= 5; ++i)
            web->AddFile(QStringLiteral("portal/topframe%1.html").arg(i),
                         "<html><body style='margin:0;background:#ffd700'>banner</body></html>");
        // A page that takes a few seconds to arrive: its tab shows the
        // loading picture meanwhile.
        web->AddFile("slow/page.html",
                     "<html><head><title>slow</title></head><body>" + QByteArray(60 * 1024, 'x') + "</body></html>");
        // A portal's playlist page, slow enough that the wait for it shows.
        web->AddFile("slow/list.html", "<html><body><ul><li class=t>One</li></ul><ul><li class=a>A</li></ul>" +
                                           QByteArray(40 * 1024, ' ') + "</body></html>");
        web->AddLocation("location /slow/ { limit_rate 20k; }");
        web->AddLocation(
            "location = /search { default_type text/html; return 200 "
            "'<html><head><title>search $arg_q</title></head><body>results</body></html>'; }");
        ASSERT_TRUE(web->Start());
    }
    static void TearDownTestSuite() {
        delete web;
        web = nullptr;
    }

    void SetUp() override {
        QFile rules(dir.filePath("IEExternal.ini"));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(QString("[SearchSongUrlTags]\r\nCount=1\r\nUrlItem0=%1\r\nKeyItem0=q=\r\n")
                        .arg(web->Url("/search?"))
                        .toUtf8());
        rules.close();
        AppCommandLine()->Parse(QStringList{});
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        ProgramClock::SetTicks([this] { return ticks; });
    }
    void TearDown() override {
        window.reset();
        browser.reset();
        core.reset();
        // What the program's start installs.
        TUltraText::SetYesNoAsker(nullptr);
        ProgramClock::SetTicks({});
        AppCommandLine()->Parse(QStringList{});
        LeaveProgramFolder(oldConfig);
    }

    // A page of its own on a core of its own, its signals recorded.
    void Make() {
        browser.reset();
        core = std::make_unique<TKvoProgramCore>(ProgramCoreSettings());
        browser = std::make_unique<TfmWebBrowser>(*core, needs);
        needs.Follow(*browser, *core);
    }
    // A page of its own, as the main window builds it, shown.
    TfmWebBrowser* Open() {
        Make();
        browser->LoadSettings();
        browser->ApplySettings();
        browser->Center->WebLinks->HomeUrl = web->Url("/home.html");
        browser->resize(800, 500);
        browser->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
        EXPECT_TRUE(WaitFor([&] { return TabCount() == 1; }, 60000));
        return browser.get();
    }
    TfmWebBrowser* PageOf(TfmZynPlayer* w) { return dynamic_cast<TfmWebBrowser*>(w->PageWidget(cpWebBrowser)); }

    TKvoHtmlViewPageItem* Page(int i) const { return browser->Center->Pages->GetPage(i); }
    int TabCount() const { return browser->Center->Pages->GetCount(); }
    bool Loaded(TKvoHtmlViewPageItem* p, const QString& title) {
        return WaitFor([&] { return p && p->Form && !p->Form->Loading && p->Title == title; }, 60000);
    }
    // Opens path in a new tab and waits for its page.
    TKvoHtmlViewPageItem* OpenTab(const QString& path, const QString& title) {
        const int before = TabCount();
        browser->Center->VisitUrl(web->Url(path), QString());
        EXPECT_TRUE(WaitFor([&] { return TabCount() == before + 1; }, 60000));
        TKvoHtmlViewPageItem* p = Page(TabCount() - 1);
        EXPECT_TRUE(Loaded(p, title)) << path.toStdString();
        return p;
    }
    // Opens path in the current tab (a tab the user has, not one opened for
    // a link, which a taken-over navigation would close).
    TKvoHtmlViewPageItem* OpenCurrent(const QString& path, const QString& title) {
        browser->Center->NavigateCurrentPage(web->Url(path), false, QString());
        TKvoHtmlViewPageItem* p = browser->Center->CurrentPage;
        EXPECT_TRUE(Loaded(p, title)) << path.toStdString();
        return p;
    }
    // Opens path in the current tab of a main window's browser page.
    void OpenCurrentOf(TfmWebBrowser* page, const QString& path, const QString& title) {
        page->Center->NavigateCurrentPage(web->Url(path), false, QString());
        TKvoHtmlViewPageItem* p = page->Center->CurrentPage;
        EXPECT_TRUE(Loaded(p, title)) << path.toStdString();
    }
    QString Eval(TKvoHtmlViewPageItem* p, const QString& script) { return RunPageScript(p, script); }
    void Click(TKvoHtmlViewPageItem* p, const QString& id) { ClickPageElement(p, id); }
    int Requests(const QString& needle) const { return web->AccessLog().count(needle); }
};

// ------------------------------------------------------------------ home page

TEST_F(WebBrowserTest, HomePageOpensAfterItsDelayOnTheProgramClock) {
    struct Case {
        bool hidden;
        uint32_t delay;
    };
    for (const Case c : {Case{false, 2000}, Case{true, 5000}}) {
        SCOPED_TRACE(c.hidden ? "started with s" : "normal start");
        AppCommandLine()->Parse(c.hidden ? QStringList{"-s"} : QStringList{});
        ticks = 100000;
        const int before = Requests("GET /home.html");
        window = std::make_unique<TfmZynPlayer>();
        TfmWebBrowser* page = PageOf(window.get());
        ASSERT_TRUE(page);
        page->Center->WebLinks->HomeUrl = web->Url("/home.html");
        // The empty first tab follows the window once the event loop runs.
        ASSERT_TRUE(WaitFor([&] { return page->Center->Pages->GetCount() == 1; }, 60000));
        if (c.hidden) {
            // Hidden in the tray: no home page however long it stays there.
            EXPECT_FALSE(page->GoHomeArmed());
            ticks += 600000;
            page->tmDelayGoHomeTimer();
            window->TrayRestoreApp();
        }
        ASSERT_TRUE(page->GoHomeArmed());
        ticks += c.delay - 1;
        page->tmDelayGoHomeTimer();
        zyntest::Pump(50);
        EXPECT_TRUE(page->GoHomeArmed());
        EXPECT_TRUE(page->Center->CurrentPage->Url.isEmpty());
        ticks += 1;
        page->tmDelayGoHomeTimer();
        EXPECT_FALSE(page->GoHomeArmed());
        EXPECT_TRUE(
            WaitFor([&] { return page->Center->CurrentPage && page->Center->CurrentPage->Title == "home"; }, 60000));
        EXPECT_EQ(Requests("GET /home.html"), before + 1);
        // Only once: a later restore opens nothing more.
        window->TrayRestoreApp();
        EXPECT_FALSE(page->GoHomeArmed());
        window.reset();
    }
}

// The web engine starts with the first tab: the page is made without it so
// the window comes up first; a page opened before the tab came is the tab.
TEST_F(WebBrowserTest, FirstTabFollowsThePageAndNeverStacksOnAPageAlreadyOpened) {
    for (const bool visitFirst : {false, true}) {
        SCOPED_TRACE(visitFirst ? "a page opened at once" : "nothing opened");
        Make();
        browser->LoadSettings();
        EXPECT_EQ(TabCount(), 0);
        if (visitFirst) browser->Center->VisitUrl(web->Url("/home.html"), QString());
        ASSERT_TRUE(WaitFor([&] { return TabCount() == 1; }, 60000));
        // Past the first tab's turn: it found its tab and opened no other.
        ASSERT_TRUE(WaitFor([&] { return !browser->FirstTabPending; }, 60000));
        zyntest::Pump(50);
        ASSERT_EQ(TabCount(), 1);
        EXPECT_EQ(browser->tsHtmlPages->count(), 1);
        if (visitFirst) {
            EXPECT_TRUE(Loaded(Page(0), "home"));
        } else {
            EXPECT_TRUE(Page(0)->Url.isEmpty());
        }
        browser.reset();
    }
}

// ------------------------------------------------------------------ the strip

TEST_F(WebBrowserTest, LastTabSurvivesCloseButtonAndDoubleClickAndClosePageOpensHome) {
    Open();
    ASSERT_EQ(TabCount(), 1);
    ASSERT_EQ(browser->tsHtmlPages->count(), 1);
    auto* close = qobject_cast<QAbstractButton*>(browser->tsHtmlPages->tabButton(0, QTabBar::RightSide));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTest::mouseDClick(browser->tsHtmlPages, Qt::LeftButton, Qt::NoModifier, browser->tsHtmlPages->tabRect(0).center());
    zyntest::Pump(100);
    EXPECT_EQ(TabCount(), 1);
    EXPECT_EQ(browser->tsHtmlPages->count(), 1);

    // "Close Page" on the last tab: a new tab with the home page.
    browser->actClosePage->trigger();
    ASSERT_TRUE(WaitFor([&] { return TabCount() == 1 && Page(0)->Title == "home"; }, 60000));
    EXPECT_EQ(browser->tsHtmlPages->count(), 1);
    EXPECT_EQ(browser->tsHtmlPages->currentIndex(), 0);
    EXPECT_EQ(browser->fpWebBrowser->currentWidget(), Page(0)->Form.data());
}

TEST_F(WebBrowserTest, DoubleClickClosesTheTabClickedEvenWhenTabsMoveBeforeTheCloseRuns) {
    Open();
    TKvoHtmlViewPageItem* first = Page(0);
    TKvoHtmlViewPageItem* second = OpenTab("/plain.html?2", "plain");
    TKvoHtmlViewPageItem* third = OpenTab("/plain.html?3", "plain");
    ASSERT_EQ(browser->tsHtmlPages->count(), 3);
    const int secondId = second->ID, thirdId = third->ID;
    (void)first;
    // The double click on the second tab posts its close; before it runs the
    // first tab goes, so the second now sits where the third was.
    QTest::mouseDClick(browser->tsHtmlPages, Qt::LeftButton, Qt::NoModifier, browser->tsHtmlPages->tabRect(1).center());
    browser->tsHtmlPages->setCurrentIndex(0);
    browser->actClosePage->trigger();
    ASSERT_TRUE(WaitFor([&] { return TabCount() == 1; }, 60000));
    EXPECT_EQ(Page(0)->ID, thirdId);
    EXPECT_EQ(browser->Center->Pages->FindById(secondId), nullptr);
    EXPECT_EQ(browser->tsHtmlPages->count(), 1);
    EXPECT_EQ(browser->fpWebBrowser->currentWidget(), Page(0)->Form.data());

    // The close button closes a tab while another stays; the strip follows.
    OpenTab("/plain.html?4", "plain");
    auto* close = qobject_cast<QAbstractButton*>(browser->tsHtmlPages->tabButton(0, QTabBar::RightSide));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(TabCount(), 1);
    EXPECT_EQ(browser->tsHtmlPages->count(), 1);
    EXPECT_NE(Page(0)->ID, thirdId);
    EXPECT_EQ(browser->fpWebBrowser->currentWidget(), Page(0)->Form.data());
    // Pictures: the idle one once loaded.
    EXPECT_EQ(browser->TabImages.size(), 9);
    EXPECT_EQ(browser->TabImageOf(0), 8);
}

TEST_F(WebBrowserTest, TabsShowTheLoadingPictureWhileTheirPageLoads) {
    Open();
    ASSERT_EQ(browser->TabImages.size(), 9);
    EXPECT_EQ(browser->TabImageOf(0), 8);
    browser->Center->VisitUrl(web->Url("/slow/page.html"), QString());
    ASSERT_TRUE(WaitFor([&] { return TabCount() == 2; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return Page(1)->Form && Page(1)->Form->Loading; }, 60000));
    EXPECT_GE(browser->TabImageOf(1), 0);
    EXPECT_LT(browser->TabImageOf(1), 8);
    EXPECT_TRUE(Loaded(Page(1), "slow"));
    EXPECT_EQ(browser->TabImageOf(1), 8);
    browser->grab().save(ScreenshotDir() + "/webbrowser_tabs.png");
}

TEST_F(WebBrowserTest, CaptionsAreFittedByWholeCharacters) {
    Open();
    const QFontMetrics fm(browser->tsHtmlPages->font());
    const int e = fm.horizontalAdvance("...");
    struct Case {
        QString text;
        int width;
    };
    const QString longTitle = "A rather long page title that never fits";
    const QString cjk = QString::fromUtf8("中文歌曲排行榜每周更新");
    const QString pairs = QString::fromUtf8("🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵🎵");
    const Case cases[] = {{"", 80},    {"abc", 100},     {longTitle, 80},         {longTitle, 100},   {cjk, 80},
                          {pairs, 60}, {"W", 2 * e + 1}, {"WWWWWWWW", 2 * e + 1}, {longTitle, e - 1}, {longTitle, e}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @ " + std::to_string(c.width));
        const QString fitted = browser->FitCaption(c.text, c.width);
        if (c.text.isEmpty() || fm.horizontalAdvance(c.text) + 8 <= c.width || c.width - e <= 0) {
            EXPECT_EQ(fitted, c.text);
            continue;
        }
        ASSERT_TRUE(fitted.endsWith("..."));
        const QString kept = fitted.chopped(3);
        ASSERT_FALSE(kept.isEmpty());  // one character is never cut
        EXPECT_TRUE(c.text.startsWith(kept));
        EXPECT_FALSE(kept.back().isHighSurrogate());
        // The longest beginning: one character less would still have fitted,
        // one more would not (unless the text ran out).
        const qsizetype lastLen = kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1;
        if (kept.size() > lastLen) {
            EXPECT_LT(fm.horizontalAdvance(kept.chopped(lastLen)) + e + 8, c.width - e);
        }
        if (kept.size() < c.text.size()) {
            EXPECT_GE(fm.horizontalAdvance(kept) + e + 8, c.width - e);
        }
    }
    // Page titles reach the strip fitted.
    TKvoHtmlViewPageItem* p = OpenTab("/plain.html?t", "plain");
    p->SetTitle(longTitle);
    const int i = browser->Center->Pages->IndexOf(p);
    EXPECT_EQ(browser->tsHtmlPages->tabText(i), browser->FitCaption(longTitle, browser->TabMaxWidth));
}

// ------------------------------------------------------------------ quick settings

TEST_F(WebBrowserTest, StripPositionAndKeywordActionSurviveARestart) {
    Open();
    EXPECT_FALSE(browser->TabsAtBottom());
    browser->actSwitchTabPagePos->trigger();
    browser->cbKeywordAction->setCurrentIndex(1);
    browser->cbKeywordActionChange();
    EXPECT_TRUE(browser->TabsAtBottom());
    const QString ini = IniText(dir.filePath("ZynPlayer.ini"));
    EXPECT_TRUE(ini.contains("HtmlPagePosition=1")) << ini.toStdString();
    browser.reset();

    // A new start reads the settings file again.
    FreeGlobalResource();
    IniFile::FlushAll();
    CreateGlobalResource();
    Open();
    QApplication::processEvents();
    EXPECT_TRUE(browser->TabsAtBottom());
    EXPECT_EQ(browser->tsHtmlPages->shape(), QTabBar::RoundedSouth);
    EXPECT_GT(browser->pnlPageTabs->geometry().top(), browser->fpWebBrowser->geometry().top());
    EXPECT_EQ(browser->KeywordActionType, katPlay);
    EXPECT_EQ(browser->cbKeywordAction->currentIndex(), 1);
    browser->grab().save(ScreenshotDir() + "/webbrowser_tabs_bottom.png");
    browser->actSwitchTabPagePos->trigger();
    EXPECT_FALSE(browser->TabsAtBottom());
    EXPECT_TRUE(IniText(dir.filePath("ZynPlayer.ini")).contains("HtmlPagePosition=0"));
}

// ------------------------------------------------------------------ keywords

TEST_F(WebBrowserTest, OnlyAUsersClickInTheMainFrameHandsAKeywordOver) {
    Open();
    TKvoHtmlViewPageItem* p = OpenCurrent("/links.html", "links");
    // A script sends the frame to a search address; the frame just loads it.
    Eval(p, QString("document.getElementById('f').src='%1'; 'ok'").arg(web->Url("/search?q=Frame")));
    ASSERT_TRUE(WaitFor([&] { return Requests("GET /search?q=Frame") == 1; }, 60000));
    // A script in the main frame clicks the link itself: no gesture, no keyword.
    Eval(p, "document.getElementById('search').click(); 'ok'");
    ASSERT_TRUE(Loaded(p, "search Love%20Song"));  // nginx echoes the raw argument
    EXPECT_TRUE(keywords.isEmpty());

    p = OpenCurrent("/links.html?again", "links");
    Click(p, "search");
    ASSERT_TRUE(WaitFor([&] { return keywords.size() == 1; }, 60000));
    EXPECT_EQ(keywords[0], qMakePair(QString("Love Song"), 0));

    // Play directly: later keyword links play.
    browser->cbKeywordAction->setCurrentIndex(1);
    browser->cbKeywordActionChange();
    Click(p, "cn");
    ASSERT_TRUE(WaitFor([&] { return keywords.size() == 2; }, 60000));
    EXPECT_EQ(keywords[1], qMakePair(QString::fromUtf8("中文"), 1));
    EXPECT_EQ(fmGlobalResource->PlayerSettings->DirectPlay->KeywordActionType, katPlay);
}

// The search-address rules are the interface language's own, in its
// folder; a copy without them there keeps those of the program folder.
TEST_F(WebBrowserTest, TheSearchAddressRulesAreTheLanguagesOwn) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(names[language - 1]);
        const QString folder = dir.filePath(QStringLiteral("Languages/%1").arg(names[language - 1]));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile rules(folder + "/IEExternal.ini");
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(QString("[SearchSongUrlTags]\r\nCount=1\r\nUrlItem0=http://lang%1.test/s?\r\nKeyItem0=k=\r\n")
                        .arg(language)
                        .toUtf8());
        rules.close();
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        QString keyword;
        TKvoIEExtSearchSongUrlFilter* filter = browser->IEExternal->Filters->SearchSongFilter;
        EXPECT_EQ(filter->MatchUrl(QString("http://lang%1.test/s?k=Blue").arg(language), keyword), 0);
        EXPECT_EQ(keyword, "Blue");
        EXPECT_EQ(filter->MatchUrl(web->Url("/search?q=Program"), keyword), -1);
        browser.reset();
        // Without the language's file: the program folder's.
        ASSERT_TRUE(QFile::remove(folder + "/IEExternal.ini"));
        Open();
        filter = browser->IEExternal->Filters->SearchSongFilter;
        EXPECT_EQ(filter->MatchUrl(web->Url("/search?q=Program"), keyword), 0);
        EXPECT_EQ(keyword, "Program");
        browser.reset();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
}

// A link to a file is not a page: the engine refuses it, and the user is
// told what became of the click, a playlist as a playlist, in the
// interface's language.
TEST_F(WebBrowserTest, ALinkToAFileSaysWhatBecameOfIt) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(names[language - 1]);
        TUltraLangDispatcher::SetActiveLanguage(language);
        needs.told.clear();
        Open();
        TKvoHtmlViewPageItem* p = OpenCurrent(QString("/files.html?%1").arg(language), "files");
        Click(p, "m3u");
        ASSERT_TRUE(WaitFor([&] { return needs.told.size() == 1; }, 60000));
        EXPECT_EQ(needs.told[0].first, browser->Lang.GetTextIn("Title_LinkNotOpened", language));
        EXPECT_EQ(needs.told[0].second,
                  browser->Lang.GetTextIn("Msg_PlaylistLinkNotOpened", language).arg("Top Ten.m3u"));
        Click(p, "archive");
        ASSERT_TRUE(WaitFor([&] { return needs.told.size() == 2; }, 60000));
        EXPECT_EQ(needs.told[1].second, browser->Lang.GetTextIn("Msg_FileLinkNotOpened", language).arg("songs.zip"));
        EXPECT_FALSE(needs.told[1].second.isEmpty());
        browser.reset();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
}

// A link to a song or a film is a file link like any other, although the
// engine would show it in a player page of its own and play it there: the
// page the link was on stays, and the user is told as for every file.
TEST_F(WebBrowserTest, ALinkToASongOrAFilmIsAFileLinkNotAPlayer) {
    Open();
    TKvoHtmlViewPageItem* p = OpenCurrent("/media.html", "media");
    struct Case {
        const char* id;
        const char* name;
    };
    int told = 0;
    for (const Case c : {Case{"song", "song.mp3"}, Case{"film", "film.webm"}}) {
        SCOPED_TRACE(c.id);
        Click(p, c.id);
        ASSERT_TRUE(WaitFor([&] { return needs.told.size() == told + 1; }, 60000)) << "nothing was said";
        EXPECT_EQ(needs.told[told].first, browser->Lang.GetText("Title_LinkNotOpened"));
        EXPECT_EQ(needs.told[told].second, browser->Lang.GetText("Msg_FileLinkNotOpened").arg(c.name));
        ++told;
        // Back on the page of the link, no player anywhere.
        ASSERT_TRUE(WaitFor([&] { return EngineView(p)->url().path() == "/media.html" && !p->Form->Loading; }, 60000))
            << EngineView(p)->url().toString().toStdString();
        EXPECT_TRUE(Loaded(p, "media"));
        EXPECT_EQ(Eval(p, "document.contentType + ' ' + document.querySelectorAll('audio,video').length"),
                  "text/html 0");
    }
    zyntest::Pump(500);
    EXPECT_EQ(needs.told.size(), told);
}

// A file a link led to never became a page, so Back and Forward never step
// to it: after the refusal Forward is off, Back goes to the page before,
// and whenever Forward is on a click on it shows another page. A tab opened
// on a file has no page to go back to.
TEST_F(WebBrowserTest, BackAndForwardStepOnlyToPagesAfterARefusedFileLink) {
    ASSERT_TRUE(StartAsTheProgramDoes(window));
    QStringList notes;
    window->Notifier = [&notes](const QString&, const QString& Text) { notes << Text; };
    window->resize(1000, 700);
    window->SwitchToPage(cpWebBrowser);
    TfmWebBrowser* page = PageOf(window.get());
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitFor([&] { return page->Center->Pages->GetCount() == 1; }, 60000));
    const auto shownPath = [&] {
        QWebEngineView* view = EngineView(page->Center->CurrentPage);
        return view ? view->url().path() + "?" + view->url().query() : QString();
    };
    const auto settled = [&](const QString& Path) {
        return WaitFor(
            [&] {
                TKvoHtmlViewPageItem* p = page->Center->CurrentPage;
                return shownPath() == Path && p && p->Form && !p->Form->Loading;
            },
            60000);
    };
    struct Case {
        const char* path;
        const char* title;
        const char* link;
    };
    const Case cases[] = {{"/files.html", "files", "m3u"},
                          {"/files.html", "files", "archive"},
                          {"/media.html", "media", "song"},
                          {"/media.html", "media", "film"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const QString before = QString("/plain.html?before-%1").arg(c.link);
        const QString links = QString("%1?%2").arg(c.path, c.link);
        OpenCurrentOf(page, before, "plain");
        OpenCurrentOf(page, links, c.title);
        const int told = int(notes.size());
        Click(page->Center->CurrentPage, c.link);
        ASSERT_TRUE(WaitFor([&] { return notes.size() == told + 1; }, 60000)) << "nothing was said";
        ASSERT_TRUE(settled(links)) << shownPath().toStdString();
        zyntest::Pump(200);  // a late step of the engine would show here
        EXPECT_FALSE(page->btnGoForward->isEnabled()) << "Forward leads to the file";
        ASSERT_TRUE(page->btnGoBack->isEnabled());

        // Back shows the page before, from where Forward shows the links
        // again, and nothing more lies ahead.
        QTest::mouseClick(page->btnGoBack, Qt::LeftButton);
        ASSERT_TRUE(settled(before)) << shownPath().toStdString();
        ASSERT_TRUE(WaitFor([&] { return page->btnGoForward->isEnabled(); }, 60000));
        QTest::mouseClick(page->btnGoForward, Qt::LeftButton);
        ASSERT_TRUE(settled(links)) << "Forward did nothing: " << shownPath().toStdString();
        zyntest::Pump(200);
        EXPECT_FALSE(page->btnGoForward->isEnabled()) << "Forward leads to the file";
        EXPECT_EQ(notes.size(), told + 1) << "the file was fetched again";
    }
    window->grab().save(ScreenshotDir() + "/webbrowser_after_file_link.png");

    // A tab opened on a song: it is left empty, with no step back to the
    // song.
    const int told = int(notes.size());
    const int tabs = page->Center->Pages->GetCount();
    page->VisitUrl(web->Url("/media/song.mp3?tab"), QString());
    ASSERT_TRUE(WaitFor([&] { return notes.size() == told + 1; }, 60000)) << "nothing was said";
    ASSERT_EQ(page->Center->Pages->GetCount(), tabs + 1);
    ASSERT_TRUE(WaitFor(
        [&] {
            QWebEngineView* view = EngineView(page->Center->CurrentPage);
            return view && !view->url().path().endsWith(".mp3") && !page->Center->CurrentPage->Form->Loading;
        },
        60000))
        << shownPath().toStdString();
    zyntest::Pump(200);
    EXPECT_FALSE(page->btnGoBack->isEnabled()) << "Back leads to the song";
    EXPECT_FALSE(page->btnGoForward->isEnabled());
}

TEST_F(WebBrowserTest, BatchSearchRunsTheSelectedSearchLinksDecoded) {
    Open();
    TKvoHtmlViewPageItem* p = OpenCurrent("/links.html", "links");
    struct Case {
        const char* element;
        bool enabled;
    };
    for (const Case c : {Case{"noneSel", false}, Case{"sel", true}}) {
        SCOPED_TRACE(c.element);
        Eval(p, QString("getSelection().selectAllChildren(document.getElementById('%1')); 'ok'").arg(c.element));
        bool answered = false, any = false;
        browser->CollectSelectedSearchLinks([&](bool a) {
            answered = true;
            any = a;
        });
        ASSERT_TRUE(WaitFor([&] { return answered; }, 60000));
        EXPECT_EQ(any, c.enabled);
        EXPECT_EQ(browser->actBatchSearch->isEnabled(), c.enabled);
    }
    ASSERT_EQ(browser->SelectedLinks->GetCount(), 2);
    browser->actBatchSearch->trigger();
    EXPECT_EQ(modes, QList<int>{1});
    EXPECT_EQ(searched, (QStringList{"Love Song", QString::fromUtf8("中文")}));
}

// The strip above a page shows the portal's banner; a portal without
// banner pages (each answers 404) shows no strip at all, not an error page.
TEST_F(WebBrowserTest, TheBannerStripShowsOnlyABannerThatArrived) {
    Open();
    struct Case {
        const char* base;
        bool strip;
    };
    for (const Case c : {Case{"/bare/", false}, Case{"/portal/", true}}) {
        SCOPED_TRACE(c.base);
        browser->Center->WebLinks->BaseUrl = web->Url(c.base);
        const int before = Requests(QString("GET %1topframe").arg(c.base));
        TKvoHtmlViewPageItem* p = OpenTab("/plain.html?" + QString(c.base).remove('/'), "plain");
        ASSERT_TRUE(p && p->Form);
        ASSERT_TRUE(WaitFor([&] { return Requests(QString("GET %1topframe").arg(c.base)) > before; }, 60000));
        QWidget* strip = p->Form->pnlTopFrame;
        if (c.strip) {
            EXPECT_TRUE(WaitFor([&] { return strip->isVisible() && strip->height() == 30; }, 60000));
        } else {
            // The server's 404 page arrived in the strip's view, unshown.
            ASSERT_TRUE(WaitFor([&] { return p->Form->wbTopFrame->Title().contains("404"); }, 60000));
            zyntest::Pump(300);
            EXPECT_FALSE(strip->isVisible());
            EXPECT_EQ(strip->height(), 0);
        }
        browser->grab().save(ScreenshotDir() + QStringLiteral("/webbrowser_strip_%1.png").arg(c.strip));
    }
}

// ------------------------------------------------------------------ on a desktop

// The program as a user starts it, with the portal's address in its
// settings: the window, its browser page, and a moment later the home page
// drawn where the user looks; Home and Close Page go on showing it. In the
// real X session's run the pixels are the screen's own.
TEST_F(WebBrowserTest, TheHomePageShowsOnTheScreenAfterStartUp) {
    // The portal's address where a user's copy has it: the language's
    // settings file in the program folder (read when the page is made).
    FreeGlobalResource();
    IniFile::FlushAll();
    {
        QFile ini(AppPath() + GetSettingsIniFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly)) << ini.fileName().toStdString();
        ini.write(QString("[Portal]\r\nBaseUrl=%1\r\n").arg(web->Url("/portal/")).toUtf8());
    }
    CreateGlobalResource();
    const QColor portal(QString::fromLatin1(kPortalColour));
    // The window the program's own start makes and shows.
    window.reset(TfmZynPlayer::StartProgram());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TfmWebBrowser* page = PageOf(window.get());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Center->WebLinks->HomeUrl, web->Url("/portal/"));
    EXPECT_TRUE(page->isVisible());
    // A corner of the current tab's page (the tips of the day may stand in
    // its middle after start-up).
    const auto shownColour = [&] {
        TKvoHtmlViewPageItem* current = page->Center->CurrentPage;
        webengine::View* view = current ? current->GetBrowser() : nullptr;
        if (!view || !view->Widget()->isVisible()) return QColor();
        const QImage shown = zyntest::ShownImage(view->Widget());
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() - 10, shown.height() - 10);
    };
    const auto state = [&] {
        TKvoHtmlViewPageItem* current = page->Center->CurrentPage;
        return "the page shows " + shownColour().name().toStdString() + " titled " +
               (current ? current->Title.toStdString() : "-");
    };
    const auto homeShown = [&] {
        return WaitFor(
            [&] {
                TKvoHtmlViewPageItem* current = page->Center->CurrentPage;
                return current && current->Title == "Portal" && shownColour() == portal;
            },
            60000);
    };
    // The home page comes after its delay on the program clock.
    ASSERT_TRUE(WaitFor([&] { return page->GoHomeArmed(); }, 60000));
    ticks += page->GoHomeInterval();
    if (!homeShown()) window->screen()->grabWindow(0).save(ScreenshotDir() + "/webbrowser_home_failed.png");
    ASSERT_TRUE(homeShown()) << state();
    EXPECT_EQ(page->tsHtmlPages->tabText(page->tsHtmlPages->currentIndex()), QStringLiteral("Portal"));
    window->grab().save(ScreenshotDir() + QStringLiteral("/webbrowser_home.png"));

    // Another page, then Home: the portal again, in a tab of its own.
    OpenCurrentOf(page, "/plain.html?away", "plain");
    EXPECT_TRUE(WaitFor([&] { return shownColour().isValid() && shownColour() != portal; }, 60000)) << state();
    QTest::mouseClick(page->btnGoHome, Qt::LeftButton);
    EXPECT_TRUE(homeShown()) << "after Home: " << state();
    EXPECT_EQ(page->tsHtmlPages->count(), 2);
    // Close Page closes it; on the last tab it opens a new one with the home
    // page.
    QTest::mouseClick(page->btnClosePage, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return page->tsHtmlPages->count() == 1 && shownColour() != portal; }, 60000)) << state();
    const int before = page->Center->CurrentPage->ID;
    QTest::mouseClick(page->btnClosePage, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return page->Center->CurrentPage && page->Center->CurrentPage->ID != before; }, 60000));
    EXPECT_TRUE(homeShown()) << "after Close Page: " << state();
    EXPECT_EQ(page->tsHtmlPages->count(), 1);
}

// ------------------------------------------------------------------ wait prompt

TEST_F(WebBrowserTest, WaitPromptShowsUntilThePlaylistArrives) {
    // The portal's site: its playlist pages under /slow/, read by HTTP.
    QTemporaryDir sites;
    QFile list(sites.filePath("MusicCenterParams.ini"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Sites]\r\nCount=1\r\nSite0=portal.ini\r\n");
    list.close();
    QFile site(sites.filePath("portal.ini"));
    ASSERT_TRUE(site.open(QIODevice::WriteOnly));
    site.write(QString("[General]\r\nPlaylistPartUrlCount=1\r\nPlaylistPartUrl0=%1\r\nDataGetMethod=ugmHttp\r\n"
                       "[PartnerParamsScanFields]\r\nFieldCount=2\r\nItemTitle0=0,T\r\nItemTitle1=0,A\r\n"
                       "[ScanItem_T]\r\nTitle=SongTitle\r\nScanFirst=<li class=t\r\nScanFrom=>\r\nScanTo=</li>\r\n"
                       "[ScanItem_A]\r\nTitle=ArtistTitle\r\nScanFirst=<li class=a\r\nScanFrom=>\r\nScanTo=</li>\r\n")
                   .arg(web->Url("/slow/list.html"))
                   .toUtf8());
    site.close();
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(names[language - 1]);
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->resize(1000, 700);
        window->SwitchToPage(cpWebBrowser);
        TfmWebBrowser* page = PageOf(window.get());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->actClosePage->text(), page->Lang.GetTextIn("actClosePage", language));
        // As the user sees it: with its first tab.
        EXPECT_TRUE(WaitFor([&] { return page->Center->Pages->GetCount() == 1; }, 60000));
        zyntest::Pump(100);
        window->grab().save(ScreenshotDir() + QStringLiteral("/webbrowser_%1.png").arg(names[language - 1]));

        // The portal's playlist address, as the page's filters take it over.
        TKvoIEExtMusicCenterPlayFilter* portal = page->IEExternal->Filters->MusicCenterFilter;
        portal->LoadSites(sites.path());
        page->IEExternal->Filters->FilterUrl(web->Url(QStringLiteral("/slow/list.html?%1").arg(language)));
        ASSERT_NE(portal->CurrentSite, nullptr) << "the portal's site was not taken";
        ASSERT_TRUE(
            WaitFor([&] { return window->MusicCenterPrompt() && window->MusicCenterPrompt()->isVisible(); }, 60000));
        EXPECT_EQ(window->MusicCenterPrompt()->lbMessage->text(),
                  window->Lang.GetTextIn("Prompt_StartingGetPlaylistFromMusicCenter", language));
        window->MusicCenterPrompt()->grab().save(ScreenshotDir() +
                                                 QStringLiteral("/musiccenterprompt_%1.png").arg(names[language - 1]));
        EXPECT_TRUE(WaitFor([&] { return !window->MusicCenterPrompt()->isVisible(); }, 60000));
        ASSERT_TRUE(window->NowPlaying());
        EXPECT_GE(window->Core().NowPlaying().IndexOfKeyword("One A"), 0);
        window.reset();
    }
}

}  // namespace
