// The search page in the main window on the offscreen platform: a keyword
// typed into the search box runs on the fixture engine served by nginx and
// the tested results fill the result tree; the result order, the automatic
// stop on an injected clock and the empty tree's tip.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/searchsite.h"
#include "shell/fmzynplayer.h"
#include "shell/programclock.h"
#include "shell/searchcenter.h"
#include "shell/searchresultmodel.h"
#include "support/eventwait.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include "shell/shelltestfiles.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

QByteArray Bytes(int n, char seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(i * 7 + seed);
    return b;
}

class SearchPage : public ::testing::Test {
protected:
    QTemporaryDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<zyntest::SearchSite> site;
    std::unique_ptr<TfmZynPlayer> window;
    QList<QPair<QString, QString>> balloons;
    uint32_t ticks = 1000;

    void SetUp() override {
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        CopyTree(ZYN_SOURCE_DIR "/resources/Languages", dir.filePath("Languages"));
        CopyTree(ZYN_PROGRAM_DIR "/Skins", dir.filePath("Skins"));
        CopyTree(ZYN_PROGRAM_DIR "/Images", dir.filePath("Images"));
        SetApplicationFile(dir.filePath("ZynPlayer"));
        ResetLanguageSelection();
        FreeUltraGlobalRes();
        CreateUltraGlobalRes();
        FreeGlobalResource();
        CreateGlobalResource();
        ProgramClock::SetTicks([this] { return ticks; });
    }
    void TearDown() override {
        window.reset();
        site.reset();
        ProgramClock::SetTicks({});
        FreeGlobalResource();
        FreeUltraGlobalRes();
        qApp->setStyleSheet(QString());
        IniFile::FlushAll();
        ResetLanguageSelection();
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        SetApplicationFile(QCoreApplication::applicationFilePath());
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // One engine (HintEngine) on nginx: "One" is a 2 MiB MP3, "Two" a
    // 0.5 MiB WMA, "Three" an https link that never answers here.
    bool StartSite() {
        site = std::make_unique<zyntest::SearchSite>();
        if (!site->Start()) return false;
        site->web.AddFile("files/one.mp3", Bytes(2 * 1024 * 1024, 1));
        site->web.AddFile("files/two.wma", Bytes(512 * 1024, 2));
        QDir().mkpath(dir.filePath("Engines"));
        QFile::copy(site->EngineFile("HintEngine.ini"), dir.filePath("Engines/HintEngine.ini"));
        QFile f(dir.filePath("Engines/Engines.ini"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("[Engines]\r\nCount=1\r\nItem0=HintEngine.ini\r\n");
        return true;
    }
    TfmZynPlayer* Open() {
        fmGlobalResource->PlayerSettings->Search->UrlDownloadCheckCountDownTickCount = 1500;
        fmGlobalResource->PlayerSettings->Search->UrlCheckCountDownTickCount = 1500;
        window = std::make_unique<TfmZynPlayer>();
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
        window->resize(1000, 700);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window.get();
    }
    TfmSearchCenter* Page() const {
        return dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    }
    void TypeAndSearch(const QString& keyword) {
        window->cbSearchSong->setFocus();
        window->cbSearchSong->setEditText(QString());
        QTest::keyClicks(window->cbSearchSong, keyword);
        QTest::keyClick(window->cbSearchSong, Qt::Key_Return);
    }
    int RowOfTitle(TfmSearchCenter* page, const QString& part) const {
        for (int i = 0; i < page->Model->rowCount(); ++i)
            if (page->Model->index(i, srcTitle).data().toString().contains(part)) return i;
        return -1;
    }
};

}  // namespace

TEST_F(SearchPage, AKeywordTypedInTheSearchBoxFillsTheResultTree) {
    ASSERT_TRUE(StartSite());
    Open();
    TypeAndSearch(QStringLiteral("blue sky"));
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page) << "the search page was not built";
    EXPECT_EQ(window->CurrentPage(), cpSearchCenter);
    EXPECT_EQ(page->Keyword(), QStringLiteral("blue sky"));
    // Both tested links arrive; the search completes.
    ASSERT_TRUE(zyntest::WaitFor([&] { return page->Model->rowCount() == 2; }, 15000)) << page->Model->rowCount();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !page->Prompt().isEmpty() &&
                                              page->Prompt() == page->Lang.GetText("PromptSearchDone"); }, 15000))
        << page->Prompt().toStdString();
    EXPECT_FALSE(site->Requests(QStringLiteral("key=blue%20sky")).isEmpty() &&
                 site->Requests(QStringLiteral("key=blue+sky")).isEmpty())
        << site->web.AccessLog().toStdString();

    const int one = RowOfTitle(page, "One"), two = RowOfTitle(page, "Two");
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    auto cell = [&](int row, int col) { return page->Model->index(row, col).data().toString(); };
    EXPECT_EQ(cell(one, srcArtist), QString::fromUtf8("歌手甲"));
    EXPECT_EQ(cell(one, srcFileSize), QStringLiteral("2.00M"));
    EXPECT_EQ(cell(one, srcUrlSources), QStringLiteral("HintEngine"));
    EXPECT_EQ(cell(one, srcResCount), QStringLiteral("1"));
    EXPECT_EQ(cell(two, srcArtist), QStringLiteral("Singer B"));
    // The small WMA is kept but bad: grey, no time, no size.
    EXPECT_TRUE(cell(two, srcFileSize).isEmpty());
    EXPECT_TRUE(cell(two, srcConnectSpeed).isEmpty());
    EXPECT_EQ(page->Model->index(two, srcTitle).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    EXPECT_EQ(page->Model->index(one, srcTitle).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    // Default order with the speed column: fastest good result first, bad last.
    EXPECT_EQ(one, 0);
    EXPECT_EQ(page->AcceptedCount(), 1);
    EXPECT_EQ(page->Model->headerData(srcFileSize, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("File Size(M)"));
    window->grab().save(ScreenshotDir() + "/searchpage_results.png");

    // A second search starts afresh: the first one's rows are gone.
    TypeAndSearch(QStringLiteral("nothing here"));
    EXPECT_EQ(page->Model->rowCount(), 0);
    EXPECT_EQ(page->Keyword(), QStringLiteral("nothing here"));
}

TEST_F(SearchPage, TheEmptyTreeShowsTheReadyTipInGreyAt16x16) {
    Open();
    window->EnsureSearchCenter();
    window->SwitchToPage(cpSearchCenter);
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    zyntest::Pump(50);
    const QImage img = page->treeSearchResult->viewport()->grab().toImage();
    bool grey = false;
    for (int y = 16; y < 40 && !grey; ++y)
        for (int x = 16; x < 200 && !grey; ++x) {
            const QColor c = img.pixelColor(x, y);
            grey = c.red() < 200 && qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8;
        }
    EXPECT_TRUE(grey) << "no grey tip text near (16, 16)";
    for (int x = 0; x < 16; ++x) EXPECT_EQ(img.pixelColor(x, 5), img.pixelColor(0, 0));
    window->grab().save(ScreenshotDir() + "/searchpage_empty.png");
}

TEST_F(SearchPage, TheTimerStopsTheSearchOnTheInjectedClock) {
    struct Case { bool countDown; uint32_t afterMs; bool timerRuns; bool actionsOn; };
    const Case cases[] = {
        {true, 1000, true, true},       // first tick: actions on
        {true, 179999, true, true},     // not yet
        {true, 180000, false, false},   // stopped at the first tick at or after 180 s, before enabling
        {false, 599999, true, true},    // count-down off: goes on
        {false, 600000, false, false},  // the timer stops itself at 600 s
    };
    Open();
    window->EnsureSearchCenter();
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        fmGlobalResource->PlayerSettings->Search->StopSearchTimeCountDownUsed = c.countDown;
        ticks = 50000;
        page->StartSearch(QStringLiteral("timer"));
        EXPECT_TRUE(page->TimerActive());
        EXPECT_FALSE(page->actDownload->isEnabled()) << "actions before the first tick";
        ticks += c.afterMs;
        page->SearchTimer();
        EXPECT_EQ(page->TimerActive(), c.timerRuns) << c.afterMs << " ms, count-down " << c.countDown;
        EXPECT_EQ(page->actDownload->isEnabled(), c.actionsOn) << c.afterMs;
        page->actStopSearchExecute();
    }
}

namespace {
struct R {
    std::unique_ptr<TKvoOnlineSongLinkDataItem> item = std::make_unique<TKvoOnlineSongLinkDataItem>();
    R(uint8_t state, int32_t rt, float speed, int32_t size = 0, QString title = {}, int urls = 1) {
        for (int i = 0; i < urls; ++i) item->AddUrl(QStringLiteral("http://127.0.0.1/%1.mp3").arg(i), {}, 1, 1);
        item->CheckState = state;
        item->ResponseTime = rt;
        item->Speed = speed;
        item->FileSize = size;
        item->Title = title;
    }
};
}  // namespace

TEST(SearchResultOrder, ComparatorTable) {
    const float MB = 1024.f * 1024.f;
    // asc and desc: -1 when A is listed before B in that direction, 1 after, 0 equal.
    struct Case { const char* what; R a; R b; int column; int asc; int desc; };
    Case cases[] = {
        {"time: shorter first", R(1, 100, 0), R(1, 300, 0), srcConnectSpeed, -1, -1},
        {"time: zero a asc last, desc first", R(1, 0, 0), R(1, 300, 0), srcConnectSpeed, 1, -1},
        {"time: bad counts as zero", R(2, 50, 0), R(1, 300, 0), srcConnectSpeed, 1, -1},
        {"time: both zero", R(2, 0, 0), R(0, 0, 0), srcConnectSpeed, 0, 0},
        {"speed: faster first", R(1, 0, 2000), R(1, 0, 1000), srcDownloadSpeed, -1, -1},
        {"speed: 30 MB/s before 25 MB/s", R(1, 0, 30 * MB), R(1, 0, 25 * MB), srcDownloadSpeed, -1, -1},
        {"speed: no speed desc last, asc first", R(1, 0, 0), R(1, 0, 1000), srcDownloadSpeed, -1, 1},
        {"speed: neither", R(1, 0, 0), R(2, 0, 500), srcDownloadSpeed, 0, 0},
        {"size: numbers, not text", R(1, 0, 0, 2 * 1048576), R(1, 0, 0, 10 * 1048576), srcFileSize, -1, 1},
        {"size: empty after filled", R(1, 0, 0, 0), R(1, 0, 0, 1048576), srcFileSize, 1, 1},
        {"res count: numbers", R(1, 0, 0, 0, "a", 2), R(1, 0, 0, 0, "a", 10), srcResCount, -1, 1},
        {"title: case-insensitive", R(1, 0, 0, 0, "apple"), R(1, 0, 0, 0, "Banana"), srcTitle, -1, 1},
        {"title: good before bad", R(2, 0, 0, 0, "a"), R(1, 0, 0, 0, "z"), srcTitle, 1, 1},
        {"title: both bad equal", R(2, 0, 0, 0, "a"), R(0, 0, 0, 0, "z"), srcTitle, 0, 0},
        {"title: both empty", R(1, 0, 0, 0, ""), R(3, 0, 0, 0, ""), srcTitle, 0, 0},
    };
    for (const Case& c : cases) {
        auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
        EXPECT_EQ(sign(CompareSearchResults(*c.a.item, *c.b.item, c.column, true)), c.asc) << c.what << " asc";
        EXPECT_EQ(sign(CompareSearchResults(*c.a.item, *c.b.item, c.column, false)), -c.desc)
            << c.what << " desc";
    }
}
