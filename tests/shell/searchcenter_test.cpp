// The search page in the main window on the offscreen platform: a keyword
// typed into the search box runs on the fixture engine served by nginx and
// the tested results fill the result tree; the result order, the automatic
// stop on an injected clock and the empty tree's tip.
#include "browser/webbrowsercenter.h"
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "search/kvoautodownload.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchmanager.h"
#include "search/kvoweblinks.h"
#include "shell/common/programclock.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/finisheddownload.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/downloads/fmdownloadselector.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/fmselectmultidownload.h"
#include "shell/pages/search/searchresultmodel.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"
#include "support/contrast.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/searchsite.h"
#include "widgets/fmglobalresource.h"
#include "widgets/fmpromptsongsprogress.h"
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QProcess>

#include "shell/shelltestfiles.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

QByteArray SeededBytes(int n, char seed) {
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
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        ProgramClock::SetTicks([this] { return ticks; });
    }
    void TearDown() override {
        window.reset();
        ForgetProgramStart();
        site.reset();
        ProgramClock::SetTicks({});
        LeaveProgramFolder(oldConfig);
        SetApplicationFile(QCoreApplication::applicationFilePath());
    }
    // One engine (HintEngine) on nginx: "One" is a 2 MiB MP3, "Two" a
    // 0.5 MiB WMA, "Three" an https link that never answers here.
    bool StartSite(const QByteArray& one = {}) {
        site = std::make_unique<zyntest::SearchSite>();
        if (!site->Start()) return false;
        site->web.AddFile("files/one.mp3", one.isEmpty() ? SeededBytes(2 * 1024 * 1024, 1) : one);
        site->web.AddFile("files/two.wma", SeededBytes(512 * 1024, 2));
        QDir().mkpath(dir.filePath("Engines"));
        QFile::copy(site->EngineFile("HintEngine.ini"), dir.filePath("Engines/HintEngine.ini"));
        QFile f(dir.filePath("Engines/Engines.ini"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("[Engines]\r\nCount=1\r\nItem0=HintEngine.ini\r\n");
        return true;
    }
    TfmZynPlayer* Open() {
        // A user who turned the tips off: the tips window, shown a moment
        // after start-up, would take the focus the tests look at.
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        fmGlobalResource->PlayerSettings->Search->UrlDownloadCheckCountDownTickCount = 1500;
        fmGlobalResource->PlayerSettings->Search->UrlCheckCountDownTickCount = 1500;
        EXPECT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString& t, const QString& m) { balloons << qMakePair(t, m); };
        window->resize(1000, 700);
        return window.get();
    }
    TfmSearchCenter* Page() const { return dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter)); }
    // The files of the download page's jobs, running or finished.
    QSet<QString> DownloadFiles() const {
        QSet<QString> files;
        auto* downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
        if (!downloads) return files;
        for (int i = 0; i < downloads->DownloadMan()->ItemCount(); ++i)
            files << downloads->DownloadMan()->GetJob(i)->GetFinalPath();
        for (int i = 0; i < window->Core().Downloads().DownloadedCount(); ++i)
            files << FinishedDownloadFile(downloads, i);
        return files;
    }
    void TypeAndSearch(const QString& keyword) {
        window->SearchBox()->cbSearchSong->setFocus();
        window->SearchBox()->cbSearchSong->setEditText(QString());
        // Keys can type only Latin text; other text is put in as a paste would.
        bool latin = true;
        for (QChar c : keyword) latin = latin && c.unicode() < 0x80;
        if (latin) QTest::keyClicks(window->SearchBox()->cbSearchSong, keyword);
        else window->SearchBox()->cbSearchSong->setEditText(keyword);
        QTest::keyClick(window->SearchBox()->cbSearchSong, Qt::Key_Return);
    }
    // Types the keyword and waits until both tested links are listed and
    // the search is done; the first timer tick turns the commands on.
    TfmSearchCenter* SearchAndWait(const QString& keyword) {
        TypeAndSearch(keyword);
        TfmSearchCenter* page = Page();
        if (!page) return nullptr;
        if (!zyntest::WaitFor([&] { return page->Model->rowCount() == 2; }, 60000)) return nullptr;
        if (!zyntest::WaitFor([&] { return page->Prompt() == page->Lang.GetText("PromptSearchDone"); }, 60000))
            return nullptr;
        page->SearchTimer();
        return page;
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
    ASSERT_TRUE(zyntest::WaitFor([&] { return page->Model->rowCount() == 2; }, 60000)) << page->Model->rowCount();
    ASSERT_TRUE(zyntest::WaitFor(
        [&] { return !page->Prompt().isEmpty() && page->Prompt() == page->Lang.GetText("PromptSearchDone"); }, 60000))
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
    // A good result in the skin's text colour, a bad one dimmed.
    const QColor text = page->treeSearchResult->palette().color(QPalette::Text);
    EXPECT_EQ(page->Model->index(one, srcTitle).data(Qt::ForegroundRole).value<QBrush>().color(), text);
    EXPECT_NE(page->Model->index(two, srcTitle).data(Qt::ForegroundRole).value<QBrush>().color(), text);
    // Default order with the speed column: fastest good result first, bad last.
    EXPECT_EQ(one, 0);
    EXPECT_EQ(page->AcceptedCount(), 1);
    EXPECT_EQ(page->Model->headerData(srcFileSize, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("File Size(M)"));
    // The command columns and the format column carry the program's
    // pictures; a bad result shows no state picture.
    for (int col : {int(srcDownload), int(srcLyric), int(srcRing), int(srcTryPlay), int(srcSongType)})
        EXPECT_FALSE(page->Model->index(one, col).data(Qt::DecorationRole).value<QIcon>().isNull()) << col;
    EXPECT_TRUE(page->Model->index(two, srcDownload).data(Qt::DecorationRole).isNull());
    const QString lyricHint = page->Model->index(one, srcLyric).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(lyricHint.contains(QString::fromUtf8("歌手甲")) && lyricHint.contains(QStringLiteral("One")))
        << lyricHint.toStdString();
    {
        // The lyric picture is painted into its cell.
        const QRect cell = page->treeSearchResult->visualRect(page->Model->index(one, srcLyric));
        const QImage img = page->treeSearchResult->viewport()->grab().toImage();
        const QColor base = img.pixelColor(cell.left() + 1, cell.top() + 1);
        int painted = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) painted += img.pixelColor(x, y) != base ? 1 : 0;
        EXPECT_GT(painted, 20) << "no picture in the lyric cell";
    }
    {
        // As drawn: the good title in black, the bad one in grey, and no
        // state picture in the bad row's download cell.
        const QImage img = page->treeSearchResult->viewport()->grab().toImage();
        auto darkest = [&](int row, int col) {
            const QRect cell = page->treeSearchResult->visualRect(page->Model->index(row, col));
            QColor best(Qt::white);
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (img.pixelColor(x, y).lightness() < best.lightness()) best = img.pixelColor(x, y);
            return best;
        };
        const QColor good = darkest(one, srcTitle), bad = darkest(two, srcTitle);
        EXPECT_LT(good.lightness(), 60) << good.name().toStdString();
        EXPECT_GT(bad.lightness(), 110) << "bad row not grey: " << bad.name().toStdString();
        EXPECT_LT(bad.lightness(), 200) << "bad row has no text: " << bad.name().toStdString();
        EXPECT_LT(qAbs(bad.red() - bad.blue()), 16) << bad.name().toStdString();
        const QRect state = page->treeSearchResult->visualRect(page->Model->index(two, srcDownload));
        const QColor ground = img.pixelColor(state.left() + 1, state.top() + 1);
        int inked = 0;
        for (int y = state.top() + 1; y < state.bottom(); ++y)
            for (int x = state.left() + 1; x < state.right(); ++x) inked += img.pixelColor(x, y) != ground ? 1 : 0;
        EXPECT_EQ(inked, 0) << "a picture in the bad row's download cell";
    }
    window->grab().save(ScreenshotDir() + "/searchpage_results.png");

    // The menu names the focused result's artist, album and title; the
    // artist's entry searches it from the search box, which keeps it.
    EXPECT_FALSE(page->actSearchArtistBySearchResultItem->isVisible()) << "shown without a focused result";
    page->treeSearchResult->setCurrentIndex(page->Model->index(one, srcTitle));
    page->PrepareResultMenu();
    EXPECT_TRUE(page->actSearchArtistBySearchResultItem->isVisible());
    EXPECT_EQ(page->actSearchAlbumBySearchResultItem->text(), QString::fromUtf8("Search Album: [专辑 & More]"));
    page->actSearchArtistBySearchResultItem->trigger();
    EXPECT_EQ(page->Keyword(), QString::fromUtf8("歌手甲"));
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), QString::fromUtf8("歌手甲"));
    EXPECT_GE(window->SearchBox()->cbSearchSong->findText(QString::fromUtf8("歌手甲")), 0) << "not kept in the history";

    // A second search starts afresh: the first one's rows are gone.
    TypeAndSearch(QStringLiteral("nothing here"));
    EXPECT_EQ(page->Model->rowCount(), 0);
    EXPECT_EQ(page->Keyword(), QStringLiteral("nothing here"));
}

// Enter in the search box: the box shows the keyword as the page searches
// it, the catalog takes the focus from the box, and the keyword heads the
// box's history.
TEST_F(SearchPage, TheSearchBoxShowsTheKeywordAsSearchedAndGivesUpTheFocus) {
    ASSERT_TRUE(Open());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    TypeAndSearch(QStringLiteral("Alpha-Beta"));
    ASSERT_TRUE(Page());
    EXPECT_EQ(Page()->SearchKeyword(), QStringLiteral("Alpha Beta"));
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), QStringLiteral("Alpha Beta"));
    EXPECT_EQ(QApplication::focusWidget(), window->Catalog()->treeCatalog);
    EXPECT_EQ(window->SearchBox()->cbSearchSong->itemText(0), QStringLiteral("Alpha Beta"));
}

// "Search again" on a now-playing entry searches on the search page, and
// the keyword enters the search box's history as a typed one does.
TEST_F(SearchPage, ASearchStartedFromNowPlayingEntersTheSearchHistory) {
    ASSERT_TRUE(Open());
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_TRUE(play);
    const int row = window->Core().NowPlaying().AddKeyword(QStringLiteral("Gamma"), false, true);
    ASSERT_GE(row, 0);
    play->treePlaylist->setCurrentIndex(play->treePlaylist->model()->index(row, 0));
    play->InputText = [](const QString&, const QString&) { return QStringLiteral("Gamma Delta"); };
    play->actReSearchSong->trigger();
    ASSERT_TRUE(Page());
    EXPECT_EQ(Page()->SearchKeyword(), QStringLiteral("Gamma Delta"));
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), QStringLiteral("Gamma Delta"));
    ASSERT_GT(window->SearchBox()->cbSearchSong->count(), 0);
    EXPECT_EQ(window->SearchBox()->cbSearchSong->itemText(0), QStringLiteral("Gamma Delta"));
}

// A search from a result's menu runs as one typed into the search box: a
// keyword that names an entry of now playing already is not searched
// again; the user is told, and that entry is the one offered.
TEST_F(SearchPage, ASearchFromAResultsMenuGoesThroughTheSearchBox) {
    ASSERT_TRUE(StartSite());
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    const QString artist = QString::fromUtf8("歌手甲");
    ASSERT_TRUE(fmGlobalResource->PlayerSettings->Search->ExistSongsChecked);
    ASSERT_GE(window->Core().NowPlaying().AddKeyword(artist, false, true), 0);
    balloons.clear();
    page->treeSearchResult->setCurrentIndex(page->Model->index(one, srcTitle));
    page->PrepareResultMenu();
    page->actSearchArtistBySearchResultItem->trigger();
    EXPECT_EQ(page->Keyword(), QStringLiteral("blue sky")) << "searched again";
    ASSERT_FALSE(balloons.isEmpty());
    EXPECT_EQ(balloons.last().second, window->Lang.GetText("Prompt_SearchKeyExistInPlaylist").arg(artist));
}

// Every skin draws the results readably: a good result's text stands out
// from its row's ground by at least 4.5:1, as grabbed from the screen, and
// a bad one is dimmer but still drawn.
TEST_F(SearchPage, EverySkinDrawsTheResultsReadably) {
    const QStringList skins = QDir(AppPath() + "Skins").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_GE(skins.size(), 2) << "the shipped skins are missing";
    ASSERT_TRUE(StartSite());
    for (const QString& skin : skins) {
        SCOPED_TRACE(skin.toStdString());
        fmGlobalResource->PlayerSettings->General->MainSkinName = skin;
        Open();
        ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/" + skin + "/"));
        TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
        ASSERT_TRUE(page);
        const int one = RowOfTitle(page, "One"), two = RowOfTitle(page, "Two");
        ASSERT_GE(one, 0);
        ASSERT_GE(two, 0);
        page->treeSearchResult->clearSelection();
        page->treeSearchResult->setCurrentIndex(QModelIndex());
        zyntest::Pump(50);
        const QImage img = page->treeSearchResult->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The commonest colour of a cell is its ground; its ink the pixel
        // that stands out most.
        const auto contrast = [&](int row) {
            const QRect cell = page->treeSearchResult->visualRect(page->Model->index(row, srcTitle));
            QHash<QRgb, int> counts;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) ++counts[img.pixel(x, y)];
            QRgb ground = 0;
            int most = -1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > most) most = it.value(), ground = it.key();
            double best = 1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                best = std::max(best, zyntest::ContrastRatio(it.key(), ground));
            return best;
        };
        EXPECT_GE(contrast(one), 4.5);
        EXPECT_GE(contrast(two), 1.8) << "the bad result is not drawn";
        EXPECT_LT(contrast(two), contrast(one)) << "the bad result is not dimmer";
        window->grab().save(ScreenshotDir() + "/searchpage_results_" + skin + ".png");
        window.reset();
        ForgetProgramStart();
    }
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

// A fresh program folder holds no engine files: a search says so and names
// the folder they are read from, in every language, instead of searching
// for ever.
TEST_F(SearchPage, ASearchWithoutEngineFilesSaysWhereTheyGo) {
    ASSERT_FALSE(QFileInfo::exists(dir.filePath("Engines")));
    const QString folder = QDir::toNativeSeparators(AppPath() + QStringLiteral("Engines"));
    for (TUltraLanguage language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        TypeAndSearch(QStringLiteral("blue sky"));
        TfmSearchCenter* page = Page();
        ASSERT_TRUE(page) << "the search page was not built";
        EXPECT_EQ(window->CurrentPage(), cpSearchCenter);
        EXPECT_TRUE(page->Prompt().contains(folder)) << language << ": " << page->Prompt().toStdString();
        // Read whole where it stands: wrapped to the page's width, all its
        // lines shown.
        zyntest::Pump(50);
        EXPECT_TRUE(page->lbPrompt->isVisible());
        EXPECT_TRUE(page->lbPrompt->wordWrap());
        EXPECT_GE(page->lbPrompt->height(), page->lbPrompt->heightForWidth(page->lbPrompt->width())) << language;
        EXPECT_LE(page->lbPrompt->geometry().right(), page->width()) << language;
        EXPECT_NE(page->Prompt(), page->Lang.GetText("PromptSearching"));
        EXPECT_FALSE(page->TimerActive());
        EXPECT_FALSE(page->GetActiveSearchManager()->IsSearching());
        window->grab().save(ScreenshotDir() + QStringLiteral("/searchpage_no_engines_%1.png").arg(int(language)));
        window.reset();
    }
}

// At the window's size on first start the same prompt reads whole in every
// language: every word of its text fits the label's width, and the label is
// as tall as its lines. (The folder's path is left out of the width check:
// its length is the temporary folder's, not the program's.)
TEST_F(SearchPage, TheNoEnginesPromptIsWholeAtTheFirstSizeInEveryLanguage) {
    for (TUltraLanguage language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(int(language));
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [](const QString&, const QString&) {};
        TypeAndSearch(QStringLiteral("blue sky"));
        TfmSearchCenter* page = Page();
        ASSERT_TRUE(page) << "the search page was not built";
        ASSERT_TRUE(
            zyntest::WaitFor([&] { return page->lbPrompt->isVisible() && !page->lbPrompt->text().isEmpty(); }, 60000));
        zyntest::Pump(50);
        QLabel* label = page->lbPrompt;
        const int room = label->contentsRect().width();
        const QFontMetrics metrics(label->font());
        const QString folder = QDir::toNativeSeparators(AppPath() + QStringLiteral("Engines"));
        ASSERT_TRUE(label->text().contains(folder)) << label->text().toStdString();
        for (const QString& word : QString(label->text()).remove(folder).split(' ', Qt::SkipEmptyParts)) {
            // Chinese text breaks between any two characters.
            if (word.front().unicode() >= 0x2E80) continue;
            EXPECT_LE(metrics.horizontalAdvance(word), room) << word.toStdString();
        }
        // Tall enough for every line the text takes at that width.
        const QRect lines = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, label->text());
        EXPECT_LE(lines.height(), label->contentsRect().height());
        EXPECT_LE(label->geometry().right(), page->width());
        window->grab().save(ScreenshotDir() +
                            QStringLiteral("/searchpage_no_engines_first_size_%1.png").arg(int(language)));
        window.reset();
        ForgetProgramStart();
    }
}

// Every engine's site answers the search with 404 (two engines on nginx):
// once the search ends, the page says in the user's language that nothing
// was found, in its prompt and in the empty list, instead of the text that
// invites a first search.
TEST_F(SearchPage, ASearchWhoseEnginesAllAnswerNotFoundSaysNothingWasFound) {
    ASSERT_TRUE(StartSite());
    QFile hint(site->EngineFile("HintEngine.ini"));
    ASSERT_TRUE(hint.open(QIODevice::ReadOnly));
    const QByteArray text = hint.readAll();
    ASSERT_TRUE(text.contains("/hint/search.html"));
    for (const char* name : {"GoneOne", "GoneTwo"}) {
        QByteArray gone = text;
        gone.replace("/hint/search.html", QByteArray("/") + name + "/search.html");
        gone.replace("Title=HintEngine", QByteArray("Title=") + name);
        ASSERT_TRUE(zyntest::WriteBytes(dir.filePath(QStringLiteral("Engines/%1.ini").arg(name)), gone));
    }
    ASSERT_TRUE(zyntest::WriteBytes(dir.filePath("Engines/Engines.ini"),
                                    "[Engines]\r\nCount=2\r\nItem0=GoneOne.ini\r\nItem1=GoneTwo.ini\r\n"));
    for (TUltraLanguage language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(int(language));
        TUltraLangDispatcher::SetActiveLanguage(language);
        Open();
        window->EnsureSearchCenter();
        TfmSearchCenter* page = Page();
        ASSERT_TRUE(page) << "the search page was not built";
        const QString ready = page->EmptyListTip();
        EXPECT_EQ(ready, page->Lang.GetText("ReadySearchTip"));
        const int askedBefore = site->Requests("search.html?key=").size();
        TypeAndSearch(QStringLiteral("blue sky"));
        const QString nothing = page->Lang.GetText("PromptSearchFoundNothing");
        ASSERT_FALSE(nothing.isEmpty());
        ASSERT_TRUE(zyntest::WaitFor([&] { return page->Prompt() == nothing; }, 60000))
            << "the prompt after the search: " << page->Prompt().toStdString();
        // Both sites were asked and both answered 404.
        const QStringList asked = site->Requests("search.html?key=").mid(askedBefore);
        EXPECT_EQ(asked.filter("/GoneOne/").size(), 1) << asked.join('\n').toStdString();
        EXPECT_EQ(asked.filter("/GoneTwo/").size(), 1) << asked.join('\n').toStdString();
        EXPECT_EQ(asked.filter(QStringLiteral("\" 404 ")).size(), asked.size()) << asked.join('\n').toStdString();
        EXPECT_EQ(page->Model->rowCount(), 0);
        EXPECT_FALSE(page->GetActiveSearchManager()->IsSearching());
        // The empty list says the same, in its own words.
        EXPECT_EQ(page->EmptyListTip(), page->Lang.GetText("NothingFoundTip"));
        EXPECT_NE(page->EmptyListTip(), ready);
        zyntest::Pump(50);
        EXPECT_TRUE(page->lbPrompt->isVisible());
        window->grab().save(ScreenshotDir() + QStringLiteral("/searchpage_nothing_found_%1.png").arg(int(language)));
        window.reset();
        ForgetProgramStart();
    }
}

TEST_F(SearchPage, TheTimerStopsTheSearchOnTheInjectedClock) {
    struct Case {
        bool countDown;
        uint32_t afterMs;
        bool timerRuns;
        bool actionsOn;
    };
    const Case cases[] = {
        {true, 1000, true, true},       // first tick: actions on
        {true, 179999, true, true},     // not yet
        {true, 180000, false, false},   // stopped at the first tick at or after 180 s, before enabling
        {false, 599999, true, true},    // count-down off: goes on
        {false, 600000, false, false},  // the timer stops itself at 600 s
    };
    ASSERT_TRUE(StartSite());  // a search runs only with engine files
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
struct SortRow {
    std::unique_ptr<TKvoOnlineSongLinkDataItem> item = std::make_unique<TKvoOnlineSongLinkDataItem>();
    SortRow(uint8_t state, int32_t rt, float speed, int32_t size = 0, QString title = {}, int urls = 1) {
        for (int i = 0; i < urls; ++i) item->AddUrl(QStringLiteral("http://127.0.0.1/%1.mp3").arg(i), {}, 1, 1);
        item->CheckState = static_cast<TKvoLinkCheckState>(state);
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
    struct Case {
        const char* what;
        SortRow a;
        SortRow b;
        int column;
        int asc;
        int desc;
    };
    Case cases[] = {
        {"time: shorter first", SortRow(1, 100, 0), SortRow(1, 300, 0), srcConnectSpeed, -1, -1},
        {"time: zero a asc last, desc first", SortRow(1, 0, 0), SortRow(1, 300, 0), srcConnectSpeed, 1, -1},
        {"time: bad counts as zero", SortRow(2, 50, 0), SortRow(1, 300, 0), srcConnectSpeed, 1, -1},
        {"time: both zero", SortRow(2, 0, 0), SortRow(0, 0, 0), srcConnectSpeed, 0, 0},
        {"speed: faster first", SortRow(1, 0, 2000), SortRow(1, 0, 1000), srcDownloadSpeed, -1, -1},
        {"speed: 30 MB/s before 25 MB/s", SortRow(1, 0, 30 * MB), SortRow(1, 0, 25 * MB), srcDownloadSpeed, -1, -1},
        {"speed: no speed desc last, asc first", SortRow(1, 0, 0), SortRow(1, 0, 1000), srcDownloadSpeed, -1, 1},
        {"speed: neither", SortRow(1, 0, 0), SortRow(2, 0, 500), srcDownloadSpeed, 0, 0},
        {"size: numbers, not text", SortRow(1, 0, 0, 2 * 1048576), SortRow(1, 0, 0, 10 * 1048576), srcFileSize, -1, 1},
        {"size: empty after filled", SortRow(1, 0, 0, 0), SortRow(1, 0, 0, 1048576), srcFileSize, 1, 1},
        {"res count: numbers", SortRow(1, 0, 0, 0, "a", 2), SortRow(1, 0, 0, 0, "a", 10), srcResCount, -1, 1},
        {"title: case-insensitive", SortRow(1, 0, 0, 0, "apple"), SortRow(1, 0, 0, 0, "Banana"), srcTitle, -1, 1},
        {"title: good before bad", SortRow(2, 0, 0, 0, "a"), SortRow(1, 0, 0, 0, "z"), srcTitle, 1, 1},
        {"title: both bad equal", SortRow(2, 0, 0, 0, "a"), SortRow(0, 0, 0, 0, "z"), srcTitle, 0, 0},
        {"title: both empty", SortRow(1, 0, 0, 0, ""), SortRow(3, 0, 0, 0, ""), srcTitle, 0, 0},
    };
    for (const Case& c : cases) {
        auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
        EXPECT_EQ(sign(CompareSearchResults(*c.a.item, *c.b.item, c.column, true)), c.asc) << c.what << " asc";
        EXPECT_EQ(sign(CompareSearchResults(*c.a.item, *c.b.item, c.column, false)), -c.desc) << c.what << " desc";
    }
}

TEST(SearchResultPictures, IndexTable) {
    TImageList list(16, 16);
    QImage dot(16, 16, QImage::Format_RGB32);
    dot.fill(Qt::red);
    for (int i = 0; i < 5; ++i) list.Add(dot, QImage());
    TKvoMediaFormatImages formats;
    formats.ImageList = &list;
    struct Case {
        const char* what;
        const char* link;
        uint8_t state;
        int column;
        int index;
    };
    const Case cases[] = {
        {"connecting", "http://127.0.0.1/a.mp3", 0, srcDownload, 5},
        {"good", "http://127.0.0.1/a.mp3", 1, srcDownload, 6},
        {"bad shows nothing", "http://127.0.0.1/a.mp3", 2, srcDownload, -1},
        {"downloading", "http://127.0.0.1/a.mp3", 3, srcDownload, 8},
        {"tried", "http://127.0.0.1/a.mp3", 4, srcDownload, 9},
        {"lyric", "http://127.0.0.1/a.mp3", 2, srcLyric, 10},
        {"ring", "http://127.0.0.1/a.mp3", 0, srcRing, 11},
        {"try-play", "http://127.0.0.1/a.mp3", 1, srcTryPlay, 12},
        {"mp3", "http://127.0.0.1/a.mp3", 1, srcSongType, 0},
        {"wma behind a query", "http://127.0.0.1/get/a.WMA?id=3&x=.mp3", 1, srcSongType, 1},
        {"rm", "http://127.0.0.1/a.rm", 1, srcSongType, 2},
        {"ogg", "http://127.0.0.1/a.ogg#t", 1, srcSongType, 3},
        {"unknown counts as mp3", "http://127.0.0.1/a.dir/song", 1, srcSongType, 0},
        {"no link, no picture", nullptr, 1, srcSongType, -1},
        {"title has none", "http://127.0.0.1/a.mp3", 1, srcTitle, -1},
    };
    for (const Case& c : cases) {
        TKvoOnlineSongLinkDataItem r;
        if (c.link) r.AddUrl(QString::fromLatin1(c.link), {}, 1, 1);
        r.CheckState = static_cast<TKvoLinkCheckState>(c.state);
        EXPECT_EQ(SearchResultImageIndex(r, c.column, &formats), c.index) << c.what;
    }
}

namespace {
std::unique_ptr<TKvoOnlineSongLinkDataItem> Song(const char* title, const char* artist, TKvoSongType type) {
    auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
    // A link sets the format from its extension: the format comes after it.
    r->AddUrl(QStringLiteral("http://127.0.0.1/x"), {}, 1, 1);
    r->Title = QString::fromUtf8(title);
    r->Artist = QString::fromUtf8(artist);
    r->FormatType = uint8_t(type);
    r->CheckState = TKvoLinkCheckState::Good;
    return r;
}
}  // namespace

TEST_F(SearchPage, TheBatchDialogPreSelectsByItsRules) {
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> songs;
    songs.push_back(Song("Rain", "Ann", mafMP3));  // 0
    songs.push_back(Song("RAIN", "Bob", mafWMA));  // 1 same title, other letter case
    songs.push_back(Song("Snow", "Cid", mafRM));   // 2 RM: only after its box
    songs.push_back(Song("Wind", "ann", mafOgg));  // 3 OGG counts as MP3; same artist as 0
    songs.push_back(Song("rain", "Dee", mafMP3));  // 4 same title again
    TfmSelectMultiDownload dlg;
    for (auto& s : songs) dlg.Songs.push_back({s.get(), true});
    auto ticks = [&] {
        std::string t;
        for (const auto& s : dlg.Songs) t += s.Selected ? '1' : '0';
        return t;
    };
    auto rows = [&] {
        std::string t;
        for (int i = 0; i < dlg.treeSongs->topLevelItemCount(); ++i)
            t += dlg.treeSongs->topLevelItem(i)->checkState(0) == Qt::Checked ? '1' : '0';
        return t;
    };
    dlg.ResetFilters();
    dlg.ApplyFilters();
    dlg.RefreshList();
    EXPECT_EQ(ticks(), "11011") << "MP3 and WMA (and OGG as MP3) first";
    EXPECT_EQ(rows(), ticks());
    dlg.cbSelectFormat[2]->click();
    EXPECT_EQ(ticks(), "11111") << "RM after its box";
    // Hand ticks are replaced by the next rule click.
    dlg.treeSongs->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    dlg.treeSongs->topLevelItem(4)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(ticks(), "01110");
    EXPECT_EQ(dlg.SelectedCount(), 3);
    dlg.cbSelectFormat[3]->click();
    EXPECT_EQ(ticks(), "11111");
    dlg.cbUnselectSameTitle->click();
    EXPECT_EQ(ticks(), "10110") << "first of each title in list order";
    dlg.cbUnselectSameArtist->click();
    EXPECT_EQ(ticks(), "10100") << "artist pass after the title pass";
    EXPECT_EQ(rows(), ticks());
    dlg.SelectInvert();
    EXPECT_EQ(ticks(), "01011");
    dlg.SelectNone();
    EXPECT_EQ(dlg.SelectedCount(), 0);
    // The dialog in every language.
    for (const auto& [lang, name] : {std::pair{ulEnglish, "english"}, std::pair{ulChineseGB, "chinesegb"},
                                     std::pair{ulChineseBig5, "chinesebig5"}}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        TfmSelectMultiDownload shown;
        shown.Songs = dlg.Songs;
        shown.ApplyFilters();
        shown.RefreshList();
        shown.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        EXPECT_NE(shown.windowTitle(), QStringLiteral("TfmSelectMultiDownload")) << name;
        shown.grab().save(ScreenshotDir() + "/searchpage_batch_" + name + ".png");
    }
}

TEST_F(SearchPage, TheBatchDownloadNamesEachFileAfterItsOwnResult) {
    ASSERT_TRUE(StartSite());
    Open();
    TypeAndSearch(QStringLiteral("blue sky"));
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    ASSERT_TRUE(zyntest::WaitFor([&] { return page->Model->rowCount() == 2; }, 60000));
    ASSERT_TRUE(zyntest::WaitFor([&] { return page->Prompt() == page->Lang.GetText("PromptSearchDone"); }, 60000));
    page->SearchTimer();  // the first tick turns the result commands on
    // The small WMA is filtered out; take it in by hand so two results count.
    const int two = RowOfTitle(page, "Two");
    ASSERT_GE(two, 0);
    page->Model->Result(two)->CheckState = TKvoLinkCheckState::Good;
    page->Model->Result(two)->Artist.clear();

    struct Shown {
        QString prompt, song;
        bool visible;
    };
    QList<Shown> strip;
    page->OnBatchProgress = [&](TfmPromptSongsProgress* p) {
        strip.push_back({p->lbPrompt->text(), p->GetSongText(), p->isVisible()});
    };
    // The download page makes the jobs.
    QStringList files;
    const QString target = dir.filePath("batch");
    struct Run {
        const char* what;
        bool tickNone;
        int expected;
    };
    for (const Run run : {Run{"nothing ticked downloads nothing", true, 0}, Run{"both ticked", false, 2}}) {
        const QSet<QString> before = DownloadFiles();
        strip.clear();
        for (int row = 0; row < page->Model->rowCount(); ++row)
            page->Model->Result(row)->CheckState = TKvoLinkCheckState::Good;
        page->treeSearchResult->selectAll();
        // The dialog runs modally: answered from the event loop it runs.
        zyntest::AnswerWhenShown<TfmSelectMultiDownload> answer([&](TfmSelectMultiDownload* d) {
            d->cbTargetFolder->setEditText(target);
            if (run.tickNone) d->SelectNone();
            d->grab().save(ScreenshotDir() + "/searchpage_batch.png");
            d->accept();
        });
        page->actDownloadAllValided->trigger();
        EXPECT_TRUE(answer.Answered()) << run.what;
        files = (DownloadFiles() - before).values();
        files.sort();
        ASSERT_EQ(files.size(), run.expected) << run.what;
        ASSERT_EQ(strip.size(), run.expected) << run.what;
    }
    // The strip named each song, shown, with the batch prompt.
    QStringList songs;
    for (const Shown& sh : strip) {
        EXPECT_TRUE(sh.visible);
        songs << sh.song;
    }
    EXPECT_EQ(strip[0].prompt, page->Lang.GetText("PromptProgressDownloadAllValided"));
    songs.sort();
    EXPECT_EQ(songs, QStringList({QStringLiteral(" - Two"), QString::fromUtf8("歌手甲 - 第一首 One")}));
    if (!files[0].endsWith(QStringLiteral("One.MP3"))) std::swap(files[0], files[1]);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QString::fromUtf8("第一首 One.MP3"));
    EXPECT_EQ(QFileInfo(files[1]).fileName(), QStringLiteral("Two.WMA"));
    for (const QString& f : files)
        EXPECT_EQ(QFileInfo(QFileInfo(f).absolutePath()).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    EXPECT_TRUE(QDir(target).exists());
}

TEST_F(SearchPage, TheLuckyDownloadTakesTheFirstGoodResultTheKeywordNames) {
    ASSERT_TRUE(StartSite());
    // Named after the result, without the new-download dialog.
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = dir.filePath("songs") + "/";
    Open();
    window->EnsureSearchCenter();
    struct Case {
        const char* keyword;
        const char* expected;
    };
    // The keyword's words must each name the title, artist or album; the
    // bad (filtered) result is never taken.
    const Case cases[] = {{"歌手甲", "第一首 One"}, {"Singer B", nullptr}, {"blue sky", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        TfmSearchCenter* page = SearchAndWait(QString::fromUtf8(c.keyword));
        ASSERT_TRUE(page);
        const QSet<QString> before = DownloadFiles();
        ASSERT_TRUE(page->actLuckDownload->isEnabled());
        for (QMenu* m : page->findChildren<QMenu*>()) EXPECT_FALSE(m->actions().contains(page->actLuckDownload));
        page->actLuckDownload->trigger();
        EXPECT_FALSE(page->TimerActive()) << "the search goes on";
        EXPECT_FALSE(page->actStopSearch->isEnabled());
        const QStringList made = (DownloadFiles() - before).values();
        if (!c.expected) {
            EXPECT_TRUE(made.isEmpty());
            continue;
        }
        // The download page named the file after the result taken, which is
        // the focused row, marked as downloaded.
        ASSERT_EQ(made.size(), 1);
        TKvoOnlineSongLinkDataItem* taken = page->FocusedResult();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->Title, QString::fromUtf8(c.expected));
        EXPECT_EQ(QFileInfo(made[0]).completeBaseName(), QString::fromUtf8(c.expected));
        EXPECT_EQ(taken->SearchKeyword, QString::fromUtf8(c.keyword));
        EXPECT_EQ(taken->CheckState, TKvoLinkCheckState::DownloadStarted);
        EXPECT_TRUE(page->treeSearchResult->selectionModel()->isRowSelected(page->Model->RowOf(taken)));
    }
}

TEST_F(SearchPage, LyricAndRingOfAResultOpenInTheBrowserPage) {
    ASSERT_TRUE(StartSite());
    site->web.AddFile("lyric/find.html", "<html><body>lyric</body></html>");
    site->web.AddFile("ring/find.html", "<html><body>ring</body></html>");
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_TRUE(browser);
    TKvoMediaFunctionEx* f = browser->Center->MediaFunctions.get();
    f->LyricSearchUrl = site->Url("/lyric/find.html?k=%s");
    {
        QFile ini(dir.filePath("weblinks.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Portal]\r\nRingSearchUrl=" + site->Url("/ring/find.html?k=%s") + "\r\n").toUtf8());
    }
    f->SettingsFileName = dir.filePath("weblinks.ini");
    QStringList lyric, ring;
    f->OnSearchLyric = [&](TKvoMediaFunctionEx*, const QString& t) { lyric << t; };
    f->OnSearchRing = [&](TKvoMediaFunctionEx*, const QString& t) { ring << t; };
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    // Without a focused result the main window's lyric search would use
    // the search box instead.
    EXPECT_FALSE(page->actSearchLyric->isEnabled());
    auto click = [&](int col) {
        const QRect r = page->treeSearchResult->visualRect(page->Model->index(one, col));
        QTest::mouseClick(page->treeSearchResult->viewport(), Qt::LeftButton, {}, r.center());
    };
    click(srcLyric);
    EXPECT_TRUE(page->actSearchLyric->isEnabled());
    // The title alone, not the artist, and the browser page shows it.
    EXPECT_EQ(lyric, QStringList{QString::fromUtf8("第一首 One")});
    EXPECT_EQ(window->CurrentPage(), cpWebBrowser);
    EXPECT_TRUE(
        zyntest::WaitFor([&] { return !site->Requests(QStringLiteral("/lyric/find.html?k=")).isEmpty(); }, 60000))
        << site->web.AccessLog().toStdString();
    EXPECT_FALSE(site->Requests(QStringLiteral("k=%E7%AC%AC%E4%B8%80%E9%A6%96%20One")).isEmpty())
        << site->web.AccessLog().toStdString();
    window->SwitchToPage(cpSearchCenter);
    f->Artist = QStringLiteral("left over");
    click(srcRing);
    EXPECT_EQ(ring, QStringList{QString::fromUtf8("第一首 One")});
    EXPECT_TRUE(f->Artist.isEmpty() && f->Album.isEmpty());
    EXPECT_EQ(window->CurrentPage(), cpWebBrowser);
    EXPECT_TRUE(zyntest::WaitFor(
        [&] {
            return !site->Requests(QStringLiteral("/ring/find.html?k=%E7%AC%AC%E4%B8%80%E9%A6%96%20One")).isEmpty();
        },
        60000))
        << site->web.AccessLog().toStdString();
}

TEST_F(SearchPage, ResultsOfAnEarlierSearchNeverEnterTheNewTree) {
    ASSERT_TRUE(StartSite());
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    // A tested link of the first search, as its checker would hand it over.
    TKvoSongSearchManager* first = page->GetActiveSearchManager();
    ASSERT_TRUE(first);
    TKvoOnlineSongLinkDataItem late;
    late.Assign(first->ValidResults->GetItem(0));
    late.Title = QStringLiteral("Late Song");
    late.FileSize = 3 * 1048576;
    late.CheckState = TKvoLinkCheckState::Good;
    late.SearchStamp = first->SearchStamp;
    ASSERT_NE(late.SearchStamp, 0);

    TypeAndSearch(QStringLiteral("second search"));
    TKvoMultiSearchMan* multi = page->GetMultiSearchMan();
    TKvoSongSearchManager* second = page->GetActiveSearchManager();
    ASSERT_TRUE(second && multi->OnLinkCheckOk);
    ASSERT_NE(second->SearchStamp, late.SearchStamp);
    multi->OnLinkCheckOk(multi, second, &late);
    EXPECT_EQ(RowOfTitle(page, "Late Song"), -1) << "a late result entered the new search";
    ASSERT_TRUE(zyntest::WaitFor([&] { return page->Model->rowCount() == 2; }, 60000));
    multi->OnLinkCheckOk(multi, second, &late);
    EXPECT_EQ(page->Model->rowCount(), 2);
    EXPECT_EQ(RowOfTitle(page, "Late Song"), -1);
    // The same link with the new search's stamp is taken, sorted first as
    // the fastest; the selection and the focus stay on the chosen result.
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    TKvoOnlineSongLinkDataItem* chosen = page->Model->Result(one);
    page->treeSearchResult->selectionModel()->setCurrentIndex(page->Model->index(one, srcTitle),
                                                              QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    late.SearchStamp = second->SearchStamp;
    late.Speed = 1e9f;
    multi->OnLinkCheckOk(multi, second, &late);
    EXPECT_EQ(RowOfTitle(page, "Late Song"), 0);
    EXPECT_EQ(page->FocusedResult(), chosen);
    const QModelIndexList selected = page->treeSearchResult->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(page->Model->Result(selected[0].row()), chosen) << "the selection moved to another result";
}

namespace {
// A real MP3 by lame, over 1 MiB so the result filter keeps it.
QByteArray LameMp3(const QString& dir) {
    const QString wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=40", "-ac",
                                     "2", "-ar", "44100", wav}) != 0)
        return {};
    if (QProcess::execute("lame", {"--quiet", "-b", "320", wav, mp3}) != 0) return {};
    QFile f(mp3);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST_F(SearchPage, TheRoadFromTheSearchBoxToASongPlayedFromItsDownloadedFile) {
    const QByteArray mp3 = LameMp3(dir.path());
    if (mp3.isEmpty()) GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
    ASSERT_GT(mp3.size(), 1048576);
    ASSERT_TRUE(StartSite(mp3));
    TKvoMediaPlayerSetDownload* d = fmGlobalResource->PlayerSettings->Download;
    d->DownloadTargetFolder = dir.filePath("Songs") + "/";
    d->PlayWhenDownloadComplete = true;
    d->PlayCompleteMode = 2;
    d->DownloadSelectorVisible = false;
    Open();
    window->EnsureDownloadCenter();
    window->EnsurePlayCenter();
    auto* downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_TRUE(downloads);
    audiotest::Capture capture;

    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    const QRect cell = page->treeSearchResult->visualRect(page->Model->index(one, srcTitle));
    // A double click as the window system delivers it: press, release,
    // the double click in place of the second press, release.
    QTest::mouseClick(page->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
    {
        const QPoint at = cell.center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, page->treeSearchResult->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page->treeSearchResult->viewport(), &dbl);
    }
    QTest::mouseRelease(page->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0].first, page->Lang.GetText("PromptTitle_DownloadSong"));
    EXPECT_TRUE(balloons[0].second.startsWith(QString::fromUtf8("第一首 One"))) << balloons[0].second.toStdString();
    // The job stands in the running list below the results.
    EXPECT_EQ(downloads->DownloadingModel->rowCount(), 1);
    EXPECT_TRUE(page->pnlDownloading->isAncestorOf(downloads->GetDownloadingTree()));
    EXPECT_EQ(page->Model->Result(page->Model->RowOf(page->Model->Result(one)))->CheckState,
              TKvoLinkCheckState::DownloadStarted);
    ASSERT_TRUE(zyntest::WaitFor([&] { return downloads->CatalogMan()->CompleteCatalog()->GetCount() == 1; }, 60000))
        << "the download did not finish";
    const QString path = downloads->CatalogMan()->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(mp3, QCryptographicHash::Sha256));
    EXPECT_TRUE(path.startsWith(dir.filePath("Songs"))) << path.toStdString();
    // Now playing plays the finished file.
    ASSERT_TRUE(window->NowPlaying());
    TKvoCoreNowPlaying& play = window->Core().NowPlaying();
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return play.IsPlaying() && play.NowPlayingList->PlayCore->GetPosition() >= 1500; },
                         60000))
        << "the downloaded song is not heard";
    play.Shutdown();
    const audiotest::Samples heard = audiotest::StripSilence(capture.Finish());
    EXPECT_GT(heard.size(), size_t(2 * 44100)) << "less than a second heard";
    EXPECT_GT(audiotest::Rms(heard, -1), 1000.0);
}

TEST(SearchPagePictures, TheCellPicturesHaveNoKeyColourFringe) {
    const char* const names[] = {"SearchLyric.bmp",
                                 "SongRing.bmp",
                                 "SearchResult_TryPlayButton.bmp",
                                 "PlayNextLinkItemButton.bmp",
                                 "SearchState_Connecting.bmp",
                                 "SearchState_ConnectSuccess.bmp",
                                 "SearchState_ConnectFailed.bmp",
                                 "SearchState_Downloading.bmp",
                                 "SearchState_TryPlaying.bmp"};
    const QRgb key = qRgb(255, 0, 255);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QImage img(QStringLiteral(ZYN_PROGRAM_DIR "/Images/") + QLatin1String(name));
        ASSERT_FALSE(img.isNull());
        // The lists key on the bottom-left pixel.
        EXPECT_EQ(img.pixel(0, img.height() - 1) & 0xFFFFFFu, key & 0xFFFFFFu);
        int drawn = 0, tinted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if ((c.rgb() & 0xFFFFFFu) == (key & 0xFFFFFFu)) continue;
                ++drawn;
                // An edge blended onto the key colour: red and blue well above green.
                if (std::min(c.red(), c.blue()) - c.green() > 48) ++tinted;
            }
        EXPECT_GT(drawn, 30);
        EXPECT_EQ(tinted, 0);
    }
}

TEST_F(SearchPage, AppliedOptionsReachTheAutomaticDownloadRules) {
    ASSERT_TRUE(StartSite());  // a search runs only with engine files
    Open();
    window->EnsureSearchCenter();
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    // With the automatic download on, a keyword starts no search of its own.
    fmGlobalResource->PlayerSettings->Search->AutoDownloadEnabled = true;
    fmGlobalResource->PlayerSettings->Search->AutoDownDetectSongInfoExactly = false;
    window->ApplySettings();
    EXPECT_TRUE(page->Modules()->AutoDownload->Enabled);
    EXPECT_FALSE(page->Modules()->AutoDownload->ExactMatch);
    page->SearchKeyword(QStringLiteral("some song"));
    EXPECT_FALSE(page->TimerActive());
    EXPECT_NE(page->Keyword(), QStringLiteral("some song"));
    fmGlobalResource->PlayerSettings->Search->AutoDownloadEnabled = false;
    window->ApplySettings();
    page->SearchKeyword(QStringLiteral("some song"));
    EXPECT_TRUE(page->TimerActive());
    EXPECT_EQ(page->Keyword(), QStringLiteral("some song"));
    page->actStopSearchExecute();
}

// The page's keyword and its searches reach the search box through the
// connections start-up makes: the box shows the keyword as the page cleaned
// it, and a search started on the page heads the box's history.
TEST_F(SearchPage, ThePagesKeywordAndSearchesReachTheSearchBoxThroughStartUp) {
    ASSERT_TRUE(Open());
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    window->SearchBox()->cbSearchSong->setEditText(QStringLiteral("typed"));
    page->SetKeyword(QStringLiteral("Echo-Foxtrot"));
    EXPECT_EQ(window->SearchBox()->cbSearchSong->currentText(), QStringLiteral("Echo Foxtrot"));
    page->StartSearch(QStringLiteral("Golf-Hotel"));
    ASSERT_GT(window->SearchBox()->cbSearchSong->count(), 0);
    EXPECT_EQ(window->SearchBox()->cbSearchSong->itemText(0), QStringLiteral("Golf Hotel"));
    window->Core().Searches().StopSearches();
}

// Searches stopped through the core, by whoever stops them (the options
// window, shutdown, tests), stop the page's clock too: it neither stops the
// search again later nor turns the result commands on.
TEST_F(SearchPage, SearchesStoppedThroughTheCoreStopThePagesClock) {
    ASSERT_TRUE(StartSite());
    Open();
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    page->SearchKeyword(QStringLiteral("blue sky"));
    ASSERT_TRUE(page->TimerActive());
    window->Core().Searches().StopSearches();
    EXPECT_FALSE(page->TimerActive());
    EXPECT_FALSE(window->Core().Searches().ActiveSearchManager()->IsSearching());
}

// A result downloaded from the page goes to the core's downloads: with the
// new-download dialog on, the program's one dialog asks; Cancel starts
// nothing and leaves the result as it was; OK with another name starts the
// job under that name, and the result shows as downloaded.
TEST_F(SearchPage, AResultDownloadedFromThePageGoesToTheCoresDownloadsThroughTheDialog) {
    ASSERT_TRUE(StartSite());
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = true;
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = dir.filePath("songs") + "/";
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    TKvoOnlineSongLinkDataItem* result = page->Model->Result(one);
    page->treeSearchResult->setCurrentIndex(page->Model->index(one, srcTitle));
    TUltraMultiLinkDownloadMan* jobs = window->Core().Downloads().DownloadMan.get();
    const int before = jobs->ItemCount();
    auto* downloads = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(downloads, nullptr);
    TfmDownloadSelector* dialog = downloads->DownloadSelector();

    bool asked = false;
    QTimer::singleShot(0, page, [dialog, &asked] {
        asked = dialog->isVisible();
        dialog->reject();
    });
    page->actDownload->trigger();
    EXPECT_TRUE(asked) << "no new-download dialog";
    EXPECT_EQ(jobs->ItemCount(), before);
    EXPECT_NE(result->CheckState, TKvoLinkCheckState::DownloadStarted);

    QTimer::singleShot(0, page, [dialog] {
        if (!dialog->isVisible()) return;
        dialog->edTargetFileName->setText(QStringLiteral("Picked.MP3"));
        dialog->accept();
    });
    page->actDownload->trigger();
    ASSERT_EQ(jobs->ItemCount(), before + 1);
    EXPECT_EQ(QFileInfo(jobs->GetJob(jobs->ItemCount() - 1)->GetFinalPath()).fileName(), QStringLiteral("Picked.MP3"));
    EXPECT_EQ(result->CheckState, TKvoLinkCheckState::DownloadStarted);
    window->Core().Downloads().StopAllDownloads();
}

// A grey result is one the size filter turned down. A double click on it,
// as on any result, downloads nothing, and the balloon says why, in every
// language.
TEST_F(SearchPage, ADownloadOfAGreyResultSaysWhyNothingStarts) {
    ASSERT_TRUE(StartSite());
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = dir.filePath("songs") + "/";
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int two = RowOfTitle(page, "Two");
    ASSERT_GE(two, 0);
    ASSERT_EQ(page->Model->Result(two)->CheckState, TKvoLinkCheckState::Bad);
    TUltraMultiLinkDownloadMan* jobs = window->Core().Downloads().DownloadMan.get();
    const int before = jobs->ItemCount();
    // In every language the balloon's title says that nothing started.
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        balloons.clear();
        const QRect cell = page->treeSearchResult->visualRect(page->Model->index(two, srcTitle));
        QTest::mouseClick(page->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
        {
            const QPoint at = cell.center();
            QMouseEvent dbl(QEvent::MouseButtonDblClick, at, page->treeSearchResult->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(page->treeSearchResult->viewport(), &dbl);
        }
        QTest::mouseRelease(page->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(jobs->ItemCount(), before);
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_EQ(balloons[0].first, page->Lang.GetTextIn("PromptTitle_DownloadNotStarted", language));
        EXPECT_NE(balloons[0].first, page->Lang.GetTextIn("PromptTitle_DownloadSong", language));
        EXPECT_FALSE(balloons[0].first.isEmpty());
        EXPECT_EQ(balloons[0].second, page->Lang.GetTextIn("PromptMsg_ResultTooSmall", language).arg("Two").arg(1));
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    for (int language = 1; language <= 3; ++language) {
        QString text;
        EXPECT_TRUE(page->Lang.GetCell("PromptMsg_ResultTooSmall", language, text)) << language;
        EXPECT_TRUE(text.contains("%1") && text.contains("%2")) << language << " " << text.toStdString();
    }
}

// A file of 3 GiB: the size the link test reads from the server's answer
// shows whole in the results (3072.00M), not cut at 2 GiB, and the result
// is not turned down as too small.
TEST_F(SearchPage, AResultOfThreeGibibytesShowsItsWholeSize) {
    ASSERT_TRUE(StartSite());
    {
        // A sparse file: nginx announces its length; no 3 GiB are written.
        QFile huge(site->web.Root() + "/files/one.mp3");
        ASSERT_TRUE(huge.resize(qint64(3) << 30)) << huge.errorString().toStdString();
    }
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    EXPECT_EQ(page->Model->Result(one)->FileSize, qint64(3) << 30);
    EXPECT_EQ(page->Model->index(one, srcFileSize).data().toString(), QStringLiteral("3072.00M"));
    EXPECT_TRUE(page->Model->Result(one)->IsChecked()) << "turned down";
}

// "Download Now" whose link search finds no link says so; the user is not
// left waiting for a download that never comes.
TEST_F(SearchPage, DownloadNowThatFindsNoLinkSaysSo) {
    ASSERT_FALSE(QFileInfo::exists(dir.filePath("Engines")));
    TKvoMediaPlayerSetDirectPlay* direct = fmGlobalResource->PlayerSettings->DirectPlay;
    direct->PlayLaterCheckTickCount = 200;
    direct->CacheCheckStopTickCount = 1000;
    direct->ReduceCheckLimitTickCount = 500;
    Open();
    TUltraMultiLinkDownloadMan* jobs = window->Core().Downloads().DownloadMan.get();
    const int before = jobs->ItemCount();
    // The warning box, read and closed from its own event loop.
    QString told;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                told = box->text();
                box->accept();
            }
    });
    closer.start(50);
    window->SearchBox()->cbSearchSong->setEditText(QStringLiteral("blue sky"));
    window->SearchBox()->actDownloadNow->trigger();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !told.isEmpty(); }, 60000)) << "nothing was said";
    const TUltraLangTable downloadsLang(QStringLiteral("DownloadCenter"));
    EXPECT_EQ(told, downloadsLang.GetText("PromptMsg_DownloadNowNoLink"));
    EXPECT_EQ(jobs->ItemCount(), before);
    for (int language = 1; language <= 3; ++language) {
        QString text;
        EXPECT_TRUE(downloadsLang.GetCell("PromptMsg_DownloadNowNoLink", language, text) && !text.isEmpty())
            << language;
    }
}

// A search that finds no engine files empties the list, and the count
// beside the folder box follows it instead of keeping the last search's.
TEST_F(SearchPage, ASearchWithoutEnginesLeavesNoCountOfTheSearchBefore) {
    ASSERT_TRUE(StartSite());
    Open();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->lbValidSongLinkCount->text(), QStringLiteral("1"));
    ASSERT_TRUE(QDir(dir.filePath("Engines")).removeRecursively());
    TypeAndSearch(QStringLiteral("green sea"));
    ASSERT_TRUE(page->Prompt().contains(QDir::toNativeSeparators(AppPath() + QStringLiteral("Engines"))))
        << page->Prompt().toStdString();
    EXPECT_EQ(page->Model->rowCount(), 0);
    EXPECT_EQ(page->lbValidSongLinkCount->text(), QStringLiteral("0"));
}

// ---- a relative download folder, on every road a person sets one

namespace {

// The working folder of the process for one test: a relative folder taken
// by mistake would be made here.
struct RelFolderWorking {
    QTemporaryDir dir;
    QString old = QDir::currentPath();
    RelFolderWorking() { QDir::setCurrent(dir.path()); }
    ~RelFolderWorking() { QDir::setCurrent(old); }
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

// Runs Act and answers the message box it shows with its first button,
// saving the box as Shot: the box's text ("" when none showed).
QString RelFolderBoxText(const std::function<void()>& Act, const QString& Shot) {
    QString told;
    zyntest::AnswerWhenShown<QMessageBox> box([&](QMessageBox* b) {
        told = b->text();
        b->grab().save(ScreenshotDir() + QLatin1Char('/') + Shot + QStringLiteral(".png"));
        b->buttons().value(0)->click();
    });
    Act();
    return told;
}

QByteArray RelFolderIniBytes(const QString& Path) {
    IniFile::FlushAll();
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Replaces what the combo box's line holds with Text, typed.
void RelFolderType(QComboBox* Box, const QString& Text) {
    QLineEdit* edit = Box->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, Text);
}

const char* const kRelFolderLanguages[3] = {"english", "chinesegb", "chinesebig5"};

}  // namespace

TEST_F(SearchPage, ARelativeFolderTypedInTheFolderBoxIsRefusedWithTheReasonAndNothingSaved) {
    RelFolderWorking working;
    const QString stored = dir.filePath("songs") + '/';
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = stored;
    Open();
    fmGlobalResource->PlayerSettings->SaveSettings();
    window->show();
    window->ShowPage(cpSearchCenter);
    TfmSearchCenter* page = Page();
    ASSERT_TRUE(page);
    const TUltraLangTable table(QStringLiteral("Options"));
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        const QByteArray iniBefore = RelFolderIniBytes(dir.filePath("ZynPlayer.ini"));
        RelFolderType(page->cbTargetFolder, QStringLiteral("relmusic"));
        const QString told =
            RelFolderBoxText([&] { QTest::keyClick(page->cbTargetFolder->lineEdit(), Qt::Key_Return); },
                             QStringLiteral("searchpage_relativefolder_%1").arg(kRelFolderLanguages[language - 1]));
        EXPECT_EQ(told, table.GetTextIn("PromptDownloadFolderRelative", language).arg("relmusic/"));
        EXPECT_FALSE(told.isEmpty());
        EXPECT_EQ(fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder, stored);
        EXPECT_EQ(RelFolderIniBytes(dir.filePath("ZynPlayer.ini")), iniBefore);
        EXPECT_EQ(page->cbTargetFolder->currentText(), stored) << "the box shows the folder in use";
        EXPECT_LT(window->Core().Downloads().FolderHistory->IndexOfFolder("relmusic/"), 0);
        EXPECT_TRUE(working.Entries().isEmpty()) << working.Entries().join(' ').toStdString();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    // A full path typed the same way becomes the download folder.
    const QString full = dir.filePath("other") + '/';
    RelFolderType(page->cbTargetFolder, full);
    const QString told = RelFolderBoxText([&] { QTest::keyClick(page->cbTargetFolder->lineEdit(), Qt::Key_Return); },
                                          QStringLiteral("searchpage_fullfolder"));
    EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    EXPECT_EQ(fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder, full);
}

// The new-download dialog: OK and "save as default" with a relative folder
// both say why; the dialog stays open, no job starts, nothing is saved.
TEST_F(SearchPage, ARelativeFolderInTheNewDownloadDialogIsRefusedWithTheReasonAndNothingStarts) {
    ASSERT_TRUE(StartSite());
    RelFolderWorking working;
    const QString stored = dir.filePath("songs") + '/';
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = true;
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = stored;
    Open();
    fmGlobalResource->PlayerSettings->SaveSettings();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    const int one = RowOfTitle(page, "One");
    ASSERT_GE(one, 0);
    page->treeSearchResult->setCurrentIndex(page->Model->index(one, srcTitle));
    TUltraMultiLinkDownloadMan* jobs = window->Core().Downloads().DownloadMan.get();
    const int before = jobs->ItemCount();
    const TUltraLangTable table(QStringLiteral("Options"));
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        const QByteArray iniBefore = RelFolderIniBytes(dir.filePath("ZynPlayer.ini"));
        const QString expected = table.GetTextIn("PromptDownloadFolderRelative", language).arg("relsongs");
        QString toldOk, toldDefault;
        bool openAfterOk = false;
        zyntest::AnswerWhenShown<TfmDownloadSelector> answer([&](TfmDownloadSelector* d) {
            RelFolderType(d->cbTargetFolder, QStringLiteral("relsongs"));
            toldOk = RelFolderBoxText(
                [&] { QTest::mouseClick(d->btnOK, Qt::LeftButton); },
                QStringLiteral("newdownload_relativefolder_%1").arg(kRelFolderLanguages[language - 1]));
            openAfterOk = d->isVisible();
            toldDefault = RelFolderBoxText([&] { QTest::mouseClick(d->btnSaveAsDefault, Qt::LeftButton); },
                                           QStringLiteral("newdownload_relativedefault"));
            if (d->isVisible()) QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        page->actDownload->trigger();
        EXPECT_TRUE(answer.Answered()) << "no new-download dialog";
        EXPECT_EQ(toldOk, expected);
        EXPECT_FALSE(toldOk.isEmpty());
        EXPECT_TRUE(openAfterOk) << "OK closed the dialog";
        EXPECT_EQ(toldDefault, expected);
        EXPECT_EQ(jobs->ItemCount(), before);
        EXPECT_EQ(fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder, stored);
        EXPECT_EQ(RelFolderIniBytes(dir.filePath("ZynPlayer.ini")), iniBefore);
        EXPECT_TRUE(working.Entries().isEmpty()) << working.Entries().join(' ').toStdString();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    window->Core().Downloads().StopAllDownloads();
}

// The batch dialog: OK with a relative folder says why and keeps the
// dialog open; no job starts and no folder is made.
TEST_F(SearchPage, ARelativeFolderInTheBatchDialogIsRefusedWithTheReasonAndNothingStarts) {
    ASSERT_TRUE(StartSite());
    RelFolderWorking working;
    const QString stored = dir.filePath("songs") + '/';
    fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = stored;
    Open();
    fmGlobalResource->PlayerSettings->SaveSettings();
    TfmSearchCenter* page = SearchAndWait(QStringLiteral("blue sky"));
    ASSERT_TRUE(page);
    TUltraMultiLinkDownloadMan* jobs = window->Core().Downloads().DownloadMan.get();
    const int before = jobs->ItemCount();
    const TUltraLangTable table(QStringLiteral("Options"));
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        for (int row = 0; row < page->Model->rowCount(); ++row)
            page->Model->Result(row)->CheckState = TKvoLinkCheckState::Good;
        page->treeSearchResult->selectAll();
        const QByteArray iniBefore = RelFolderIniBytes(dir.filePath("ZynPlayer.ini"));
        QString told;
        bool openAfterOk = false;
        zyntest::AnswerWhenShown<TfmSelectMultiDownload> answer([&](TfmSelectMultiDownload* d) {
            RelFolderType(d->cbTargetFolder, QStringLiteral("relbatch"));
            auto* buttons = d->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(buttons);
            told = RelFolderBoxText([&] { QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton); },
                                    QStringLiteral("batch_relativefolder_%1").arg(kRelFolderLanguages[language - 1]));
            openAfterOk = d->isVisible();
            if (d->isVisible()) QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        page->actDownloadAllValided->trigger();
        EXPECT_TRUE(answer.Answered()) << "no batch dialog";
        EXPECT_EQ(told, table.GetTextIn("PromptDownloadFolderRelative", language).arg("relbatch"));
        EXPECT_FALSE(told.isEmpty());
        EXPECT_TRUE(openAfterOk) << "OK closed the dialog";
        EXPECT_EQ(jobs->ItemCount(), before);
        EXPECT_EQ(fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder, stored);
        EXPECT_EQ(RelFolderIniBytes(dir.filePath("ZynPlayer.ini")), iniBefore);
        EXPECT_TRUE(working.Entries().isEmpty()) << working.Entries().join(' ').toStdString();
    }
    TUltraLangDispatcher::SetActiveLanguage(1);
    window->Core().Downloads().StopAllDownloads();
}
