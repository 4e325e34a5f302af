// The library page and its loader: start-up view, view switching, catalog
// titles and the refresh throttle, on a library built through the songs
// manager from MP3 files made by lame.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMetaMethod>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "layers/image32.h"
#include "layers/ultralistshowobject.h"
#include "library/kvofileitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmlocalmanloader.h"
#include "shell/pages/library/fmscaninfo.h"
#include "shell/pages/library/quickseek.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "support/scandrive.h"
#include <QAction>
#include <QMenu>

#include "library/kvoalbumitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomyhabits.h"
#include "shell/common/fmsongproperties.h"
#include "support/toolexit.h"
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <optional>

using zyntest::ToolExitCode;

namespace {

// The songs' file paths are searched too: a folder whose path holds a
// keyword the tests search for would make every song match it. That may be
// the temporary folder's own path (a user or build folder so named), so
// the machine's other temporary folders are tried after it.
QTemporaryDir FolderWithoutKeywords() {
    const auto clean = [](const QString& path) {
        const QString name = path.toLower();
        return !name.contains(QLatin1String("ab")) && !name.contains(QLatin1String("zq")) &&
               !name.contains(QLatin1String("come"));
    };
    for (const QString& base :
         {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
        if (!clean(base) || !QFileInfo(base).isWritable()) continue;
        for (int i = 0; i < 1000; ++i) {
            QTemporaryDir dir(base + QStringLiteral("/XXXXXX"));
            if (dir.isValid() && clean(dir.path())) return dir;
        }
    }
    ADD_FAILURE() << "no temporary folder without the keywords";
    return QTemporaryDir();
}

class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        // The views' skin pictures of the program folder (type flags, song
        // buttons, stars), so the page looks as users see it; the image
        // lists stay out: a test below brings the one it needs.
        QDir().mkpath(Dir.path() + QStringLiteral("/Images"));
        for (const QFileInfo& f : QDir(QStringLiteral(ZYN_PROGRAM_DIR "/Images")).entryInfoList(QDir::Files))
            QFile::copy(f.absoluteFilePath(), Dir.path() + QStringLiteral("/Images/") + f.fileName());
        Loader = std::make_unique<TfmLocalManLoader>();
    }
    void TearDown() override {
        if (Page) {
            Loader->CloseLibrary();
            delete Page;
        }
        Loader.reset();
    }
    // Two folders of MP3s added through the songs manager.
    void AddSongs() {
        const QString media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(media + QStringLiteral("a"));
        QDir().mkpath(media + QStringLiteral("b"));
        const QString wav = media + QStringLiteral("tone.wav");
        ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        int n = 0;
        for (const QString& f :
             {QStringLiteral("a/Beyond.mp3"), QStringLiteral("a/2005.mp3"), QStringLiteral("b/北京.mp3")}) {
            ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", QFileInfo(f).baseName(), "--ta",
                                            QStringLiteral("Artist %1").arg(n++), wav, media + f}),
                      0);
            ASSERT_NE(Loader->SongsManager()->AddFile(media + f, false), nullptr);
        }
    }
    // One MP3 per folder, the folder and the title named by each entry.
    void AddFolders(const QStringList& Names) {
        const QString media = Dir.path() + QStringLiteral("/media/");
        const QString wav = media + QStringLiteral("tone.wav");
        QDir().mkpath(media);
        ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        for (const QString& name : Names) {
            QDir().mkpath(media + name);
            const QString file = media + name + QStringLiteral("/") + name + QStringLiteral(".mp3");
            ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", name, "--ta", name, wav, file}), 0);
            ASSERT_NE(Loader->SongsManager()->AddFile(file, false), nullptr);
        }
    }
    QToolButton* SeekButton(int Index) { return Page->QuickSeekButtons.at(Index); }
    QList<TQuickSeekPopup*> OpenPopups() {
        QList<TQuickSeekPopup*> out;
        for (TQuickSeekPopup* p : Page->findChildren<TQuickSeekPopup*>())
            if (p->isVisible()) out << p;
        return out;
    }
    // As the program opens it: the library read while the page is built.
    void Open() {
        Loader->BeginOpenLibrary();
        Page = Loader->CreateLibraryPage();
        Page->resize(800, 600);
        Page->show();
        Loader->OpenLibrary();
    }
    // The library closed and its page freed; a new loader that has read
    // nothing yet, as at the program's next start.
    void StartAfresh() {
        Loader->CloseLibrary();
        delete Page;
        Page = nullptr;
        Loader = std::make_unique<TfmLocalManLoader>();
    }
    TKvoMediaManager* M() { return Loader->SongsManager()->LocalMan()->MediaManager.get(); }
    // Types Keyword into the search box, starts the search as the page does
    // and waits for its end (the page's own end handler runs first).
    bool SearchAndWait(const QString& Keyword) {
        TKvoSongSearcher* searcher = Loader->SongsManager()->LocalSongSearcher.get();
        bool done = false;
        const auto pageDone = searcher->OnSearchDone;
        searcher->OnSearchDone = [&](TUltraComponent* s) {
            pageDone(s);
            done = true;
        };
        Page->cbSearch->setEditText(Keyword);
        Page->SearchLocalSongs();
        const bool ended = zyntest::WaitFor([&] { return done; });
        searcher->OnSearchDone = pageDone;
        return ended;
    }

    QTemporaryDir Dir = FolderWithoutKeywords();
    // A clock the test moves by hand. It belongs to the fixture, not to a
    // test body: the page lives until TearDown, where closing the library
    // still asks it the time.
    void UseTestClock(uint32_t Start) {
        Now = Start;
        Page->TickCount = [this] { return Now; };
    }
    std::unique_ptr<TfmLocalManLoader> Loader;
    TfmLocalManager* Page = nullptr;
    uint32_t Now = 0;
};

TEST_F(LibraryPageTest, StartShowsFolderViewWithFirstFolderSelected) {
    Open();
    AddSongs();
    Page->ShowInitialView();
    EXPECT_EQ(Page->ShowType(), 0);
    EXPECT_EQ(Loader->SongsManager()->LocalShowType, lstFolders);
    EXPECT_TRUE(Page->ListBrowser->Visible);
    EXPECT_FALSE(Page->ArtistBrowser->Visible);
    EXPECT_EQ(Page->ListBrowser->ViewMode, 2);
    EXPECT_EQ(Page->GetCatalogRootTitle(0, 1), QStringLiteral("2"));
    EXPECT_GE(Page->ListBrowser->Selection->IndexOf(0, -1, 0), 0);
    // A second request makes no second page.
    EXPECT_EQ(Loader->CreateLibraryPage(), Page);
    zyntest::Pump(20);  // the page as a user sees it: its layout settled
    Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_folders.png"));
}

TEST_F(LibraryPageTest, ShowViewMovesTheScrollBarBetweenBrowsers) {
    Open();
    AddSongs();
    Page->ShowView(1);
    EXPECT_TRUE(Page->ArtistBrowser->Visible);
    EXPECT_FALSE(Page->ListBrowser->Visible);
    EXPECT_EQ(Loader->SongsManager()->LocalShowType, lstArtists);
    zyntest::Pump(20);  // the page as a user sees it: its layout settled
    Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_artists.png"));
    Page->ShowView(0);
    EXPECT_TRUE(Page->ListBrowser->Visible);
    EXPECT_FALSE(Page->ArtistBrowser->Visible);
    EXPECT_EQ(Page->ListBrowser->ViewMode, 2);
    struct Case {
        int Type;
        int Mode;
    };
    for (Case c : {Case{2, 0}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{6, 6}}) {
        Page->ShowView(c.Type);
        EXPECT_EQ(Page->ListBrowser->ViewMode, c.Mode) << c.Type;
    }
}

TEST_F(LibraryPageTest, ThePageInEveryLanguage) {
    Open();
    AddFolders({QStringLiteral("Beyond"), QStringLiteral("北京"), QStringLiteral("2005")});
    Page->cbSearch->addItem(QStringLiteral("ab"));
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    struct Case {
        TUltraLanguage language;
        const char* name;
        const char* seekTitle;
    };
    for (Case c : {Case{ulEnglish, "English", "Select Folder:"}, Case{ulChineseGB, "ChineseGB", "选择文件夹:"},
                   Case{ulChineseBig5, "ChineseBig5", "選擇資料夾:"}}) {
        TUltraLangDispatcher::SetActiveLanguage(c.language);
        Loader = std::make_unique<TfmLocalManLoader>();
        Open();
        Page->ShowInitialView();
        QCoreApplication::processEvents();
        EXPECT_EQ(Page->findChild<QLabel*>(QStringLiteral("lbSeekTitle"))->text(), QString::fromUtf8(c.seekTitle));
        zyntest::Pump(20);  // the page as a user sees it: its layout settled
        Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_%1.png").arg(QLatin1String(c.name)));
        Page->ListContentPopup();
        // The menus of the page, in this language.
        for (QMenu* menu : {Page->pmListCatalog, Page->pmCatalogList, Page->pmSong, Page->pmFunctions})
            menu->grab().save(ScreenshotDir() +
                              QStringLiteral("/librarypage_%1_%2.png").arg(menu->objectName(), QLatin1String(c.name)));
        Loader->CloseLibrary();
        delete Page;
        Page = nullptr;
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// A new loader is made before the old one is freed, as a reopened page's
// owner does: the songs of the new library still find their artists and
// lengths, in every language.
TEST_F(LibraryPageTest, AReopenedLibraryShowsEverySongsArtistAndLength) {
    Open();
    AddFolders({QStringLiteral("Beyond"), QStringLiteral("北京"), QStringLiteral("2005")});
    struct Case {
        TUltraLanguage language;
        const char* name;
    };
    for (Case c : {Case{ulEnglish, "English"}, Case{ulChineseGB, "ChineseGB"}, Case{ulChineseBig5, "ChineseBig5"}}) {
        TUltraLangDispatcher::SetActiveLanguage(c.language);
        StartAfresh();
        Open();
        ASSERT_EQ(Page->GetCatalogCount(), 3) << c.name;
        for (int g = 0; g < 3; ++g) {
            TUltraListShowSelectedItemObject entry;
            entry.ItemData->SetAddress(1, g, 0);
            TKvoSongItem* song = Page->ListBrowser->GetSelectedSong(&entry);
            ASSERT_NE(song, nullptr) << c.name << " folder " << g;
            QString artist;
            song->GetArtistName(artist);
            EXPECT_EQ(artist, Page->GetCatalogTitle(g)) << c.name;
            EXPECT_GT(song->SongLength, 0) << c.name;
        }
        zyntest::Pump(20);  // the page as a user sees it: its layout settled
        Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_reopened_%1.png").arg(QLatin1String(c.name)));
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// Opening reads every library file anew: a page that read them before (to
// lay out or paint its views, or count its catalog) would read them twice.
// Whichever comes first, page or library, the page shows the library once
// it is open.
TEST_F(LibraryPageTest, ThePageReadsTheLibraryOnlyOnceItIsOpen) {
    Open();
    AddSongs();
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    enum TOrder { PageFirst, LibraryFirst, ReadWhilePageIsBuilt };
    for (const TOrder order : {PageFirst, LibraryFirst, ReadWhilePageIsBuilt}) {
        SCOPED_TRACE(order);
        const bool pageFirst = order == PageFirst;
        Loader = std::make_unique<TfmLocalManLoader>();
        if (order == ReadWhilePageIsBuilt) {
            Loader->BeginOpenLibrary();
            Page = Loader->CreateLibraryPage();
            Page->resize(800, 600);
            Page->show();
            zyntest::Pump(20);
            Page->repaint();
            Loader->OpenLibrary();
        } else if (pageFirst) {
            Page = Loader->CreateLibraryPage();
            Page->resize(800, 600);
            Page->show();
            zyntest::Pump(20);
            Page->repaint();
            EXPECT_EQ(M()->GroupCount(), 0) << "files read before opening";
            EXPECT_EQ(Page->GetCatalogCount(), 0);
            Loader->OpenLibrary();
        } else {
            Loader->OpenLibrary();
            Page = Loader->CreateLibraryPage();
            Page->resize(800, 600);
            Page->show();
        }
        EXPECT_EQ(Page->ShowType(), 0) << pageFirst;
        EXPECT_EQ(Page->GetCatalogCount(), 2) << pageFirst;
        EXPECT_EQ(Page->GetCatalogRootTitle(0, 1), QStringLiteral("2")) << pageFirst;
        TUltraListShowSelectedItemObject entry;
        entry.ItemData->SetAddress(1, 0, 0);
        EXPECT_NE(Page->ListBrowser->GetSelectedSong(&entry), nullptr) << pageFirst;
        Loader->CloseLibrary();
        delete Page;
        Page = nullptr;
    }
}

// The search's texts are prepared in idle time, and only once the page on
// screen has shown its first view: no slice holds that frame back.
TEST_F(LibraryPageTest, TheSearchTextsArePreparedOnceTheFirstViewIsPainted) {
    Open();
    AddSongs();
    StartAfresh();
    Page = Loader->CreateLibraryPage();
    Page->resize(800, 600);
    Page->show();
    TKvoSongSearcher* searcher = Loader->SongsManager()->LocalSongSearcher.get();
    struct TFirstPaint : QObject {
        std::function<void()> OnPaint;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::Paint && OnPaint) std::exchange(OnPaint, nullptr)();
            return false;
        }
    } spy;
    bool painted = false, preparedBefore = false;
    spy.OnPaint = [&] {
        painted = true;
        preparedBefore =
            searcher->IndexPending() || searcher->MatchIndex.Building() || searcher->MatchIndex.IsCurrent(M());
    };
    Page->paintMediaBrowser->installEventFilter(&spy);
    Loader->OpenLibrary();
    EXPECT_FALSE(searcher->IndexPending()) << "prepared before the view was shown";
    ASSERT_TRUE(zyntest::WaitFor([&] { return painted; }));
    EXPECT_FALSE(preparedBefore);
    ASSERT_TRUE(zyntest::WaitFor([&] { return searcher->MatchIndex.IsCurrent(M()); }));
    Page->paintMediaBrowser->removeEventFilter(&spy);
    ASSERT_TRUE(SearchAndWait(QStringLiteral("beyond")));
    EXPECT_EQ(searcher->SongResultCount(), 1);
}

TEST_F(LibraryPageTest, SwitchingBrowsersLeavesOtherListenersOfTheScrollBarAlone) {
    Open();
    AddSongs();
    // Others listen to the shared bar too (Qt's style sheet cache hears of
    // its end this way): a browser taking the bar drops only its own link.
    int moved = 0;
    bool gone = false;
    QObject::connect(Page->sbMediaBrowser, &QScrollBar::valueChanged, [&moved](int) { ++moved; });
    QObject::connect(Page->sbMediaBrowser, &QObject::destroyed, [&gone] { gone = true; });
    Page->ShowView(1);
    Page->ShowView(0);
    Page->ShowView(1);
    Page->sbMediaBrowser->setRange(0, 100);
    Page->sbMediaBrowser->setValue(Page->sbMediaBrowser->value() == 50 ? 60 : 50);
    EXPECT_EQ(moved, 1);
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    EXPECT_TRUE(gone);
}

TEST_F(LibraryPageTest, CatalogRootTitlesAndCounts) {
    Open();
    AddSongs();
    const char* titles[7] = {"Folders",   "Artists",           "Albums",        "Genres",
                             "Playlists", "Listening History", "Search Results"};
    for (int t = 0; t < 7; ++t) EXPECT_EQ(Page->GetCatalogRootTitle(t, 0), QLatin1String(titles[t]));
    EXPECT_EQ(Page->GetCatalogRootTitle(4, 1), QString::number(M()->Playlists()->GetCount()));
    EXPECT_EQ(Page->GetCatalogRootTitle(1, 1), QString::number(M()->Artists()->GetCount()));
    EXPECT_GE(M()->Artists()->GetCount(), 3);
    TUltraLangDispatcher::SetActiveLanguage(ulChineseGB);
    EXPECT_EQ(Page->GetCatalogRootTitle(4, 0), QStringLiteral("播放列表"));
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(LibraryPageTest, RefreshThrottleShowsTheLastChangeOfABurst) {
    Open();
    UseTestClock(100000);
    int refreshed = 0;
    QObject refreshListener;
    QObject::connect(Page, &TfmLocalManager::LibraryRefreshed, &refreshListener, [&refreshed] { ++refreshed; });
    Page->RefreshInterval = 300;  // the trailing refresh is a real timer
    const int before = Page->RefreshCount();
    Loader->SongsManager()->OnRefreshMediaBrowser(nullptr);
    EXPECT_EQ(Page->RefreshCount(), before + 1);
    Now += 100;
    Loader->SongsManager()->OnRefreshMediaBrowser(nullptr);
    EXPECT_EQ(Page->RefreshCount(), before + 1);
    EXPECT_EQ(refreshed, 2);
    EXPECT_TRUE(zyntest::WaitFor([&] { return Page->RefreshCount() == before + 2; }));
}

TEST_F(LibraryPageTest, FolderPromptFromAnotherThreadArrivesOnTheMainThread) {
    Open();
    UseTestClock(5000);
    std::thread t([this] { Page->ScanFolderEntered(QStringLiteral("/music/a")); });
    t.join();
    EXPECT_TRUE(zyntest::WaitFor([&] { return Page->Prompt() == QStringLiteral("Scanning path: /music/a"); }));
    Now += 1000;
    Page->ScanFolderEntered(QStringLiteral("/music/b"));
    EXPECT_EQ(Page->Prompt(), QStringLiteral("Scanning path: /music/a"));
    Now += 1500;
    Page->ScanFolderEntered(QStringLiteral("/music/c"));
    EXPECT_EQ(Page->Prompt(), QStringLiteral("Scanning path: /music/c"));
}

TEST_F(LibraryPageTest, QuickSeekBarEnablesTheInitialsOfTheCurrentView) {
    Open();
    AddFolders({QStringLiteral("Beyond"), QStringLiteral("北京"), QStringLiteral("2005"), QStringLiteral("_live")});
    Page->ShowView(0);
    ASSERT_EQ(Page->QuickSeekButtons.size(), 27);
    QStringList enabled;
    for (QToolButton* b : Page->QuickSeekButtons) {
        EXPECT_EQ(b->font().bold(), b->isEnabled()) << b->text().toStdString();
        if (b->isEnabled()) enabled << b->text();
    }
    EXPECT_EQ(enabled, (QStringList{"0-9", "B", "Z"}));
    zyntest::Pump(20);  // the page as a user sees it: its layout settled
    Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_quickseek.png"));

    // "B" lists the Latin and the Chinese title, in catalog order, each
    // beside the program's item picture; choosing one selects it.
    const QString picture = QStringLiteral("/Images/ImageLists/ilQuickSeek.bmp");
    QDir().mkpath(Dir.path() + QStringLiteral("/Images/ImageLists"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZYN_PROGRAM_DIR) + picture, Dir.path() + picture));
    SeekButton(2)->click();
    QList<TQuickSeekPopup*> popups = OpenPopups();
    ASSERT_EQ(popups.size(), 1);
    QStringList titles;
    for (QToolButton* b : popups[0]->ItemButtons()) titles << b->text();
    ASSERT_EQ(titles.size(), 2);
    for (QToolButton* b : popups[0]->ItemButtons()) {
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->iconSize(), QSize(24, 24));
    }
    QStringList expected;
    for (int n = 0; n < Page->GetCatalogCount(); ++n)
        if (Page->GetCatalogTitle(n).contains(QStringLiteral("Beyond")) ||
            Page->GetCatalogTitle(n).contains(QStringLiteral("北京")))
            expected << Page->GetCatalogTitle(n);
    EXPECT_EQ(titles, expected);
    popups[0]->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_quickseek_popup.png"));
    popups[0]->ItemButtons().at(1)->click();
    EXPECT_TRUE(OpenPopups().isEmpty());
    int chosen = -1;
    for (int n = 0; n < Page->GetCatalogCount(); ++n)
        if (Page->GetCatalogTitle(n) == titles[1]) chosen = n;
    EXPECT_GE(Page->ListBrowser->Selection->IndexOf(0, -1, chosen), 0);
    // A letter without items opens nothing.
    EXPECT_EQ(Page->PopupQuickSeekMenu(QChar(u'Q')), nullptr);
}

// In the search view the catalog items are the albums of the results: the
// bar enables their initials and a letter lists them.
TEST_F(LibraryPageTest, QuickSeekBarInTheSearchViewFollowsTheResultAlbums) {
    Open();
    const QString media = Dir.path() + QStringLiteral("/media/");
    QDir().mkpath(media);
    const QString wav = media + QStringLiteral("tone.wav");
    ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
    struct Song {
        const char* Title;
        const char* Album;
    };
    for (const Song& s : {Song{"Come Together", "Abbey Road"}, Song{"Come Away", "Blue"}, Song{"Gone", "Kind of"}}) {
        const QString file = media + QString::fromUtf8(s.Title) + QStringLiteral(".mp3");
        ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", QString::fromUtf8(s.Title), "--ta", "Band",
                                        "--tl", QString::fromUtf8(s.Album), wav, file}),
                  0);
        ASSERT_NE(Loader->SongsManager()->AddFile(file, false), nullptr);
    }
    ASSERT_TRUE(SearchAndWait(QStringLiteral("come")));
    ASSERT_EQ(Page->ShowType(), 6);
    QStringList enabled;
    for (QToolButton* b : Page->QuickSeekButtons)
        if (b->isEnabled()) enabled << b->text();
    EXPECT_EQ(enabled, (QStringList{"A", "B"}));
    TQuickSeekPopup* popup = Page->PopupQuickSeekMenu(QChar(u'A'));
    ASSERT_NE(popup, nullptr);
    QStringList titles;
    for (QToolButton* b : popup->ItemButtons()) titles << b->text();
    EXPECT_EQ(titles, QStringList{"Abbey Road"});
    popup->close();
}

// Neither the title beside the letters, which names the view, nor a letter
// turning bold moves a letter: from view to view, in every language, each
// stays where it was, and the bar still fits the page.
TEST_F(LibraryPageTest, QuickSeekLettersKeepTheirPlacesFromViewToView) {
    Open();
    // Wide letters: bold, each is wider than a plain narrow one.
    AddFolders({QStringLiteral("Wham"), QStringLiteral("Mmm"), QStringLiteral("2005")});
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    for (TUltraLanguage language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        Loader = std::make_unique<TfmLocalManLoader>();
        Open();
        auto places = [&] {
            zyntest::Pump(20);  // the bar laid out again, if it would be
            QList<QRect> out;
            for (QToolButton* b : Page->QuickSeekButtons) out << b->geometry();
            return out;
        };
        Page->ShowView(0);
        ASSERT_TRUE(SeekButton(23)->font().bold());  // "W"
        const QList<QRect> first = places();
        EXPECT_EQ(Page->width(), 800) << "language " << language;
        for (int view : {1, 2, 3, 4, 5, 0}) {
            Page->ShowView(view);
            EXPECT_EQ(places(), first) << "language " << language << ", view " << view;
        }
        ASSERT_TRUE(SearchAndWait(QStringLiteral("wham")));
        EXPECT_EQ(places(), first) << "language " << language << ", search view";
        Loader->CloseLibrary();
        delete Page;
        Page = nullptr;
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(LibraryPageTest, HoveringOverTheBarOpensThePopupOnceUntilTheCursorLeaves) {
    Open();
    AddFolders({QStringLiteral("Alpha")});
    Page->ShowView(0);
    QToolButton* a = SeekButton(1);
    ASSERT_TRUE(a->isEnabled());
    const QPoint over = a->mapToGlobal(a->rect().center());
    Page->AutoQuickSeekTick(over, true);
    ASSERT_EQ(OpenPopups().size(), 1);
    OpenPopups()[0]->close();
    // Staying there, or an inactive program, opens nothing more.
    Page->AutoQuickSeekTick(over, true);
    Page->AutoQuickSeekTick(over, false);
    EXPECT_TRUE(OpenPopups().isEmpty());
    // Leaving and coming back opens it again.
    Page->AutoQuickSeekTick(Page->paintMediaBrowser->mapToGlobal(QPoint(50, 50)), true);
    Page->AutoQuickSeekTick(over, true);
    EXPECT_EQ(OpenPopups().size(), 1);
}

// A user clicks a letter in the artist view as soon as the cursor is on it,
// before the hover timer's next tick, and picks an artist from the pop-up:
// one pop-up was open, so none is left after the pick; the view shows the
// artist's block at its top, and nothing opens again while the cursor
// stays where the pick was.
TEST_F(LibraryPageTest, QuickSeekInArtistsScrollsToThePickAndThePopupStaysClosed) {
    Open();
    const QStringList names{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India"};
    AddFolders(names);
    Page->ShowView(1);
    ASSERT_EQ(Page->ShowType(), 1);
    int echo = -1;
    for (int n = 0; n < Page->GetCatalogCount(); ++n)
        if (Page->GetCatalogTitle(n) == QLatin1String("Echo")) echo = n;
    ASSERT_GE(echo, 0);
    TKvoArtistsBrowser* view = Page->ArtistBrowser;
    const int top = view->Painters->ArtistShow->GetArtistTop(echo);
    ASSERT_GT(top, view->Height) << "the artist lies below the first screen";
    QToolButton* e = SeekButton(5);
    ASSERT_TRUE(e->isEnabled());
    const QPoint over = e->mapToGlobal(e->rect().center());
    e->click();
    Page->AutoQuickSeekTick(over, true);
    QList<TQuickSeekPopup*> popups = OpenPopups();
    ASSERT_EQ(popups.size(), 1);
    ASSERT_EQ(popups[0]->ItemButtons().size(), 1);
    QToolButton* item = popups[0]->ItemButtons().at(0);
    EXPECT_EQ(item->text(), QStringLiteral("Echo"));
    const QPoint onItem = item->mapToGlobal(item->rect().center());
    Page->AutoQuickSeekTick(onItem, true);
    EXPECT_EQ(OpenPopups().size(), 1);
    item->click();
    EXPECT_TRUE(OpenPopups().isEmpty());
    for (int tick = 0; tick < 3; ++tick) Page->AutoQuickSeekTick(onItem, true);
    zyntest::Pump(20);
    EXPECT_TRUE(OpenPopups().isEmpty());
    EXPECT_EQ(view->Selection->Artist.Get(), Page->ArtistBrowser->GetMediaManager()->Artists()->GetItem(echo));
    EXPECT_EQ(view->ScrollTop, top);
}

// The artist view comes back at its top after another view was shown: a
// song selected further down before is no longer selected, so the
// toolbar's Play never plays songs the user cannot see.
TEST_F(LibraryPageTest, TheArtistViewComesBackWithoutASelectionOutOfSight) {
    Open();
    const QStringList names{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India"};
    AddFolders(names);
    Page->ShowView(1);
    TKvoArtistsBrowser* view = Page->ArtistBrowser;
    TKvoArtistItem* last = nullptr;
    for (int n = 0; n < Page->GetCatalogCount(); ++n)
        if (Page->GetCatalogTitle(n) == QLatin1String("India"))
            last = dynamic_cast<TKvoArtistItem*>(view->GetMediaManager()->Artists()->GetItem(n));
    ASSERT_NE(last, nullptr);
    TKvoAlbumItem* album = last->GetAlbum(0);
    ASSERT_NE(album, nullptr);
    TKvoSongItem* song = album->GetSong(0);
    ASSERT_NE(song, nullptr);
    view->SelectItems(last, album, song);
    ASSERT_EQ(Page->GetSelectedCount(), 1);
    for (int other : {0, 2, 4}) {
        SCOPED_TRACE(other);
        view->SelectItems(last, album, song);
        Page->ShowView(other);
        Page->ShowView(1);
        zyntest::Pump(20);
        EXPECT_EQ(view->ScrollTop, 0);
        EXPECT_EQ(Page->GetSelectedCount(), 0);
    }
}

TEST(QuickSeek, InitialsButtonsAndColumns) {
    // A GB2312 level-2 hanzi: no pinyin initial in the level-1 order.
    const QString level2 = QString::fromUtf8("\xe4\xba\x8d");
    struct Case {
        QString title;
        int button;
    };
    const Case cases[] = {{"Beyond", 2},
                          {"beyond", 2},
                          {QStringLiteral("北京"), 2},
                          {"2005", 0},
                          {"_live", 26},
                          {QStringLiteral("张学友"), 26},
                          {QStringLiteral("阿杜"), 1},
                          {level2, 0},
                          {"zed", 26}};
    for (const Case& c : cases) {
        bool has = false;
        const QChar initial = QuickSeek::CatalogInitial(c.title, &has);
        EXPECT_TRUE(has) << c.title.toStdString();
        EXPECT_EQ(QuickSeek::ButtonIndex(initial), c.button) << c.title.toStdString();
        EXPECT_TRUE(QuickSeek::Matches(initial, QuickSeek::ButtonLetter(c.button))) << c.title.toStdString();
    }
    bool has = true;
    QuickSeek::CatalogInitial(QString(), &has);
    EXPECT_FALSE(has);
    EXPECT_FALSE(QuickSeek::Matches(QChar(u'B'), QChar(u'0')));
    EXPECT_EQ(QuickSeek::RowsPerColumn(1000, 990, 20), 10);
    EXPECT_EQ(QuickSeek::RowsPerColumn(1000, 0, 20), 20);
    EXPECT_EQ(QuickSeek::RowsPerColumn(1000, 700, 20), 15);
    QList<QPair<QString, int>> items;
    for (int i = 0; i < 45; ++i) items.append({QStringLiteral("B%1").arg(i), i});
    TQuickSeekPopup popup(items, 20);
    EXPECT_EQ(popup.ColumnCount(), 3);
    EXPECT_EQ(popup.ItemButtons().size(), 45);
}

TEST_F(LibraryPageTest, SearchResultsAreShownWhileTheSearchRuns) {
    Open();
    AddFolders({QStringLiteral("Zqa"), QStringLiteral("Mid"), QStringLiteral("Zqb")});
    TKvoSongSearcher* searcher = Loader->SongsManager()->LocalSongSearcher.get();
    searcher->BatchSize = 1;  // every song in a batch of its own
    bool done = false;
    int shownAtEnd = -1;
    auto pageDone = searcher->OnSearchDone;
    searcher->OnSearchDone = [&](TUltraComponent* s) {
        shownAtEnd = Page->ListBrowser->ContentHeight;  // before the end's own refresh
        pageDone(s);
        done = true;
    };
    Page->cbSearch->setEditText(QStringLiteral("zq"));
    Page->SearchLocalSongs();
    ASSERT_TRUE(zyntest::WaitFor([&] { return done; }));
    EXPECT_EQ(searcher->SongResultCount(), 2);
    // Each batch's finds were laid out when the batch ended.
    EXPECT_GT(shownAtEnd, 0);
    EXPECT_EQ(shownAtEnd, Page->ListBrowser->ContentHeight);
}

TEST_F(LibraryPageTest, LocalSearchShowsResultsAndKeepsItsHistoryInTheSettings) {
    Open();
    AddFolders({QStringLiteral("Abba"), QStringLiteral("Cab"), QStringLiteral("Dog")});
    QLineEdit* edit = Page->cbSearch->lineEdit();
    TKvoSongSearcher* searcher = Loader->SongsManager()->LocalSongSearcher.get();
    bool done = false;
    auto pageDone = searcher->OnSearchDone;
    searcher->OnSearchDone = [&](TUltraComponent* s) {
        pageDone(s);
        done = true;
    };
    QTest::keyClicks(edit, QStringLiteral("ab"));
    EXPECT_TRUE(Page->tmAutoSearchLocalSongs->isActive());
    EXPECT_TRUE(zyntest::WaitFor([&] { return done; }));
    EXPECT_EQ(Page->ShowType(), 6);
    EXPECT_EQ(searcher->SongResultCount(), 2);
    zyntest::Pump(20);  // the page as a user sees it: its layout settled
    Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_search.png"));

    // Enter keeps the keyword once, whatever its case, and writes it at once.
    QTest::keyClick(edit, Qt::Key_Return);
    edit->setText(QStringLiteral("AB"));
    QTest::keyClick(edit, Qt::Key_Return);
    edit->setText(QStringLiteral("dog"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(Page->tmAutoSearchLocalSongs->isActive());
    EXPECT_EQ(Page->SearchHistory(), (QStringList{"ab", "dog"}));
    IniFile::FlushAll();
    const QString ini = IniText(AppPath() + AppIniFileName());
    EXPECT_TRUE(ini.contains(QStringLiteral("[LocalSearchHistories]\nCount=2\nItem0=ab\nItem1=dog")))
        << ini.toStdString();

    // A new start shows the same keywords in the same order.
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    Loader = std::make_unique<TfmLocalManLoader>();
    Open();
    EXPECT_EQ(Page->SearchHistory(), (QStringList{"ab", "dog"}));
    EXPECT_TRUE(Page->cbSearch->currentText().isEmpty());
}

TEST_F(LibraryPageTest, ScanInsertsAreThrottledAndCarryTheSongId) {
    Open();
    AddFolders({QStringLiteral("Scan")});
    UseTestClock(1000);
    TKvoSongItem* song = M()->Songs()->GetCount() > 0 ? M()->Songs()->GetSong(0) : nullptr;
    ASSERT_NE(song, nullptr);
    // A song freed before the notice is handled is skipped.
    Page->InsertLocalFile(song->SongId + 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Page->Prompt().isEmpty());
    Now += 5000;
    for (int i = 0; i < 100; ++i, Now += 25) Page->InsertLocalFile(song->SongId);
    EXPECT_EQ(Page->InsertNotifyCount(), 2);
    EXPECT_TRUE(zyntest::WaitFor([&] { return Page->Prompt().endsWith(QStringLiteral("/Scan.mp3")); }));
    // The end of a scan, from the scan thread: the notice and the cleared
    // prompt arrive on the main thread.
    QStringList notices;
    Page->OnNotify = [&](const QString&, const QString& text) { notices << text; };
    std::thread t([this] { Page->LocalManagerScanDone(); });
    t.join();
    EXPECT_TRUE(zyntest::WaitFor([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.value(0), QStringLiteral("Scan all musics done.\nYou can enjoy musics now!"));
    EXPECT_TRUE(Page->Prompt().isEmpty());
}

// A scan of a home folder by the library's own scan thread while the page
// shows it: the folder events, the songs it adds and its end reach the page
// on the page's thread; every song is shown in the folder view, the prompt
// is cleared and the pop-up closed when it ends. The sanitizer builds run
// it to catch a page touched from the scan thread.
TEST_F(LibraryPageTest, AScanShownByThePageRunsBesideTheScanThread) {
    // Apart from the temporary folder, which the scan leaves out.
    zyntest::ScanDrive drive;
    ASSERT_TRUE(drive.isValid());
    const QString root = drive.path() + QStringLiteral("/");
    const QString home = root + QStringLiteral("home/me/");
    const QString wav = root + QStringLiteral("tone.wav");
    ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=4", wav}), 0);
    for (const QString& f : {QStringLiteral("Documents/a/Alpha.mp3"), QStringLiteral("Documents/a/Bravo.mp3"),
                             QStringLiteral("Documents/b/Charlie.mp3")}) {
        QDir().mkpath(QFileInfo(home + f).path());
        ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "256", "--tt", QFileInfo(f).baseName(), "--ta", "Band", wav,
                                        home + f}),
                  0);
    }
    QDir().mkpath(home + QStringLiteral("Desktop"));
    QDir().mkpath(home + QStringLiteral(".config"));
    QFile mounts(root + QStringLiteral("mountinfo"));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write(QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
    mounts.close();
    // The home folder, the drive table and the scan mode (documents only)
    // of this test, put back however it ends.
    struct Restore {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        ~Restore() {
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
            DriveTable::SetSources(DriveTable::Sources());
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
    DriveTable::Sources sources;
    sources.MountInfo = root + QStringLiteral("mountinfo");
    sources.SysRoot = root + QStringLiteral("nosys");
    DriveTable::SetSources(sources);
    {
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger(QStringLiteral("Scan Local Computer"), QStringLiteral("ScanMode"), 1);
        ini.UpdateFile();
    }
    Open();
    QThread* const pageThread = Page->thread();
    QStringList notices;
    QList<QThread*> handlerThreads;
    Page->OnNotify = [&](const QString&, const QString& text) {
        notices << text;
        handlerThreads << QThread::currentThread();
    };
    QObject refreshListener;
    QObject::connect(
        Page, &TfmLocalManager::LibraryRefreshed, &refreshListener, [&] { handlerThreads << QThread::currentThread(); },
        Qt::DirectConnection);
    Loader->SongsManager()->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !notices.isEmpty(); }, 60000)) << "the scan never ended";
    EXPECT_EQ(M()->Songs()->GetCount(), 3);
    EXPECT_GE(Page->InsertNotifyCount(), 1);
    for (QThread* t : handlerThreads) EXPECT_EQ(t, pageThread);
    EXPECT_TRUE(Page->Prompt().isEmpty());
    EXPECT_TRUE(!Page->ScanInfo() || !Page->ScanInfo()->isVisible());
    Page->ShowView(0);
    QStringList folders;
    for (int i = 0; i < Page->GetCatalogCount(); ++i) folders << Page->GetCatalogTitle(i);
    folders.sort();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    Loader->SongsManager()->StopScan();
}

TEST_F(LibraryPageTest, APageFreedFirstLeavesNothingOfItInTheLibrary) {
    Open();
    AddFolders({QStringLiteral("Keep")});
    TKvoSongsManager* songs = Loader->SongsManager();
    delete Page;
    Page = nullptr;
    // The library's events (the core's) have no listener of the page left.
    const auto followed = [this](auto Signal) { return Loader->Core().HasListener(QMetaMethod::fromSignal(Signal)); };
    EXPECT_FALSE(followed(&TKvoProgramCore::LibraryChanged));
    EXPECT_FALSE(followed(&TKvoProgramCore::LibrarySongInserted));
    EXPECT_FALSE(followed(&TKvoProgramCore::LibraryScanDone));
    // The library draws with the core's pictures, none of the page's.
    EXPECT_EQ(M()->Res, Loader->Library().ShowResource.get());
    EXPECT_EQ(Loader->LocalManager(), nullptr);
    // The library still works without its page: its events reach nobody.
    EXPECT_NO_THROW(songs->OnRefreshMediaBrowser(nullptr));
    EXPECT_NO_THROW(songs->OnInsertLocalFile(nullptr, M()->Songs()->GetSong(0)));
    EXPECT_NO_THROW(songs->LocalMan()->OnScanDone(nullptr));
    Loader->CloseLibrary();
}

// Song rows of the folder view: folder Group, rows Rows; the focus on Focus.
void SelectListRows(TKvoMediaBrowserPlusShow* List, int Group, const QList<int>& Rows, int Focus) {
    List->Selection->Clear();
    for (int r : Rows) {
        TUltraListShowSelectedItemObject* e = List->Selection->NewEntry();
        e->ItemData->SetAddress(1, Group, r);
        List->Selection->AddEntry(e);
    }
    List->Selection->FocusedItem->ItemData->SetAddress(1, Group, Focus);
}

class LibraryCommandsTest : public LibraryPageTest {
protected:
    // Five songs in one folder, shown in the folder view.
    void SetUp() override {
        LibraryPageTest::SetUp();
        Open();
        const QString media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(media + QStringLiteral("five"));
        const QString wav = media + QStringLiteral("tone.wav");
        ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        for (const char* t : {"One", "Two", "Three", "Four", "Five"}) {
            const QString file = media + QStringLiteral("five/") + QLatin1String(t) + QStringLiteral(".mp3");
            ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", t, "--ta", "Band", wav, file}), 0);
            ASSERT_NE(Loader->SongsManager()->AddFile(file, false), nullptr);
        }
        Page->ShowView(0);
        Page->Confirm = [this](const QString& q) {
            Questions << q;
            return true;
        };
    }
    TKvoSongItem* Row(int r) { return Page->ListBrowser->GetSelectedSong(RowEntry(r)); }
    TUltraListShowSelectedItemObject* RowEntry(int r) {
        Entry = std::make_unique<TUltraListShowSelectedItemObject>();
        Entry->ItemData->SetAddress(1, 0, r);
        return Entry.get();
    }
    QStringList Titles() {
        QStringList out;
        for (int i = 0; i < M()->Songs()->GetCount(); ++i) out << M()->Songs()->GetSong(i)->Title();
        out.sort();
        return out;
    }
    QStringList Questions;
    std::unique_ptr<TUltraListShowSelectedItemObject> Entry;
};

TEST_F(LibraryCommandsTest, DeleteTakesTheSelectedSongsNotTheFocusedOne) {
    ASSERT_EQ(M()->Songs()->GetCount(), 5);
    QStringList rows;
    for (int r = 0; r < 5; ++r) rows << Row(r)->Title();
    SelectListRows(Page->ListBrowser, 0, {0, 1, 2}, 4);
    Page->actDelSong->trigger();
    EXPECT_EQ(Questions.value(0), QStringLiteral("Are you sure delete these songs?"));
    QStringList left{rows[3], rows[4]};
    left.sort();
    EXPECT_EQ(Titles(), left);

    // One selected song is deleted even when the focus is on another.
    const QString first = Row(0)->Title(), second = Row(1)->Title();
    SelectListRows(Page->ListBrowser, 0, {0}, 1);
    Page->actDelSong->trigger();
    EXPECT_EQ(Questions.value(1), QStringLiteral("Are you sure delete song: \"%1\"?").arg(first));
    EXPECT_EQ(Titles(), QStringList{second});

    // "No" keeps it.
    Page->Confirm = [](const QString&) { return false; };
    SelectListRows(Page->ListBrowser, 0, {0}, 0);
    Page->actDelSong->trigger();
    EXPECT_EQ(Titles(), QStringList{second});
}

TEST_F(LibraryCommandsTest, RatingMenuRatesEverySelectedSong) {
    SelectListRows(Page->ListBrowser, 0, {1, 3}, 1);
    const int unselected = Row(0)->Rate;
    struct Case {
        const char* caption;
        int rate;
    };
    for (Case c : {Case{"Star 3", 6}, Case{"Star 5", 10}, Case{"None", 0}}) {
        QAction* item = nullptr;
        for (QAction* a : Page->pmBrowserRating->actions())
            if (a->text() == QLatin1String(c.caption)) item = a;
        ASSERT_NE(item, nullptr) << c.caption;
        item->trigger();
        EXPECT_EQ(Row(1)->Rate, c.rate) << c.caption;
        EXPECT_EQ(Row(3)->Rate, c.rate) << c.caption;
        EXPECT_EQ(Row(0)->Rate, unselected) << c.caption;
    }
}

// Each rating menu opens with the selected songs' rating ticked, not the
// last choice made; songs of different ratings tick nothing.
TEST_F(LibraryCommandsTest, RatingMenusTickTheSelectedSongsRating) {
    Row(0)->Rate = 6;
    Row(1)->Rate = 0;
    Row(2)->Rate = 7;  // half stars count down: three stars
    auto ticked = [](QMenu* Menu) {
        Q_EMIT Menu->aboutToShow();
        int stars = -1, count = 0;
        for (QAction* a : Menu->actions())
            if (a->isChecked()) {
                stars = a->data().toInt();
                ++count;
            }
        EXPECT_LE(count, 1);
        return stars;
    };
    for (QMenu* menu : {Page->pmBrowserRating, Page->pmRating, Page->pmSongRating}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        SelectListRows(Page->ListBrowser, 0, {0}, 0);
        EXPECT_EQ(ticked(menu), 3);
        for (QAction* a : menu->actions())
            if (a->data().toInt() == 5) a->trigger();
        ASSERT_EQ(Row(0)->Rate, 10);
        SelectListRows(Page->ListBrowser, 0, {1}, 1);
        EXPECT_EQ(ticked(menu), 0);
        SelectListRows(Page->ListBrowser, 0, {2}, 2);
        EXPECT_EQ(ticked(menu), 3);
        SelectListRows(Page->ListBrowser, 0, {0, 1}, 0);
        EXPECT_EQ(ticked(menu), -1);
        Row(0)->Rate = 6;
    }
}

TEST_F(LibraryCommandsTest, RenameFileRenamesOnDiskWithoutOverwriting) {
    TKvoSongItem* song = Row(0);
    TKvoFileItem* file = M()->Files()->FindFileById(song->FileId());
    const QString old = file->FileName();
    const QString folder = QFileInfo(old).absolutePath();
    EXPECT_EQ(Page->RenameSongFile(song, QStringLiteral("Renamed 1")), QString());
    EXPECT_EQ(file->FileName(), folder + QStringLiteral("/Renamed 1.mp3"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Renamed 1.mp3")));
    EXPECT_FALSE(QFileInfo::exists(old));

    // An existing name, a folder part or an empty name change nothing.
    const QString other = QFileInfo(M()->Files()->FindFileById(Row(1)->FileId())->FileName()).completeBaseName();
    struct Case {
        QString name;
        QString why;
    };
    for (const Case& c : {Case{other, "A file of that name exists already."},
                          Case{"../escape", "The name is empty or not a file name."},
                          Case{"  ", "The name is empty or not a file name."}}) {
        EXPECT_EQ(Page->RenameSongFile(song, c.name), c.why) << c.name.toStdString();
        EXPECT_EQ(file->FileName(), folder + QStringLiteral("/Renamed 1.mp3"));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/") + other + QStringLiteral(".mp3")));
    }
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/media/escape.mp3")));

    // Through the menu: the dialog's name, the file renamed.
    SelectListRows(Page->ListBrowser, 0, {0}, 0);
    Page->ListContentPopup();
    EXPECT_EQ(Page->actRenameBrowserItem->text(), QStringLiteral("Rename File Title"));
    Page->InputText = [](const QString&, QString& text) {
        text = QStringLiteral("From Menu");
        return true;
    };
    Page->actRenameBrowserItem->trigger();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/From Menu.mp3")));
}

TEST_F(LibraryCommandsTest, MenusFollowTheRowsAndTheView) {
    SelectListRows(Page->ListBrowser, 0, {0}, 0);
    Page->ListContentPopup();
    EXPECT_EQ(Page->ListBrowser->PopupMenu, Page->pmListBrowser);
    EXPECT_TRUE(Page->actRenameBrowserItem->isVisible());
    Page->ListBrowser->Selection->Clear();
    Page->ListBrowser->SelectItem(0, -1, 0);
    Page->ListContentPopup();
    EXPECT_EQ(Page->ListBrowser->PopupMenu, Page->pmListCatalog);
    EXPECT_TRUE(Page->actDeleteCatalogItem->isVisible());
    Page->pmListBrowser->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_menu.png"));
}

TEST_F(LibraryCommandsTest, SearchResultsAreClearedWithoutAQuestion) {
    TKvoSongSearcher* searcher = Loader->SongsManager()->LocalSongSearcher.get();
    ASSERT_TRUE(SearchAndWait(QStringLiteral("o")));
    ASSERT_GT(searcher->SongResultCount(), 0);
    Page->actDeleteCatalogItem->trigger();
    EXPECT_EQ(searcher->SongResultCount(), 0);
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_EQ(M()->Songs()->GetCount(), 5);
}

// Three songs by two artists in two folders, tagged by lame; the commands'
// questions, names and now-playing calls recorded.
class LibraryCatalogTest : public LibraryPageTest {
protected:
    void SetUp() override {
        LibraryPageTest::SetUp();
        Open();
        const QString media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(media);
        Wav = media + QStringLiteral("tone.wav");
        ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", Wav}), 0);
        struct Song {
            const char *folder, *title, *artist, *album, *genre;
        };
        for (Song s : {Song{"x", "Alpha", "Ann", "First", "Rock"}, Song{"x", "Beta", "Ann", "First", "Rock"},
                       Song{"y", "Gamma", "Bob", "Second", "Jazz"}}) {
            const QString file = MakeMp3(media + QLatin1String(s.folder), s.title, s.artist, s.album, s.genre);
            ASSERT_FALSE(file.isEmpty());
            ASSERT_NE(Loader->SongsManager()->AddFile(file, false), nullptr);
        }
        Page->Confirm = [this](const QString& q) {
            Questions << q;
            return true;
        };
        // Each dialog takes the next answer; none left accepts the default.
        Page->InputText = [this](const QString& prompt, QString& text) {
            Prompts << prompt;
            Defaults << text;
            if (Answers.isEmpty()) return true;
            const std::optional<QString> a = Answers.takeFirst();
            if (!a) return false;
            text = *a;
            return true;
        };
        Page->AddSongToNowPlaying = [this](TKvoSongItem* song) {
            Added << song->Title();
            return int(Added.size()) - 1;
        };
        Page->PlayNowPlaying = [this](int index) { Played << index; };
        Page->OnNowPlayingChanged = [this] { ++Notified; };
        // The songs manager's own hand-overs (the core's links in the
        // program) come to the same stand-ins.
        TKvoSongsManager* songs = Loader->SongsManager();
        songs->OnAddSongItemToNowPlayings = [this](TUltraComponent*, TKvoSongItem* song) {
            return Page->AddSongToNowPlaying(song);
        };
        songs->OnAddSongItemsToNowPlayings = [this](TUltraComponent*, const std::vector<TKvoSongItem*>& run) {
            int first = -1;
            for (TKvoSongItem* song : run) {
                const int at = Page->AddSongToNowPlaying(song);
                if (first < 0) first = at;
            }
            return first;
        };
        songs->OnPlayNowPlayingItem = [this](TUltraComponent*, int index) { Page->PlayNowPlaying(index); };
    }
    QString MakeMp3(const QString& folder, const char* title, const char* artist, const char* album,
                    const char* genre) {
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/") + QLatin1String(title) + QStringLiteral(".mp3");
        if (ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", title, "--ta", artist, "--tl", album, "--tg", genre,
                                  Wav, file}) != 0)
            return QString();
        return file;
    }
    int CatalogIndexOf(const QString& title) {
        for (int i = 0; i < Page->GetCatalogCount(); ++i)
            if (Page->GetCatalogTitle(i) == title) return i;
        return -1;
    }
    QStringList CatalogTitles() {
        QStringList out;
        for (int i = 0; i < Page->GetCatalogCount(); ++i) out << Page->GetCatalogTitle(i);
        return out;
    }
    // The number of songs of the playlist of that title; -1 when none.
    int PlaylistSongs(const QString& title) {
        for (int i = 0; i < M()->Playlists()->GetCount(); ++i) {
            auto* p = static_cast<TKvoPlaylistItems*>(M()->Playlists()->GetItem(i));
            if (p->Title() == title) return p->GetCount();
        }
        return -1;
    }
    // Shows the view and selects only the catalog row of that title.
    void SelectCatalogRow(int type, const QString& title) {
        Page->ShowView(type);
        const int index = CatalogIndexOf(title);
        ASSERT_GE(index, 0) << title.toStdString();
        Page->ListBrowser->Selection->Clear();
        Page->LocateCatalogItem(index);
    }
    QStringList VisibleActions(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator()) out << (a->menu() ? a->menu()->objectName() : a->objectName());
        return out;
    }
    QStringList Sorted(QStringList l) {
        l.sort();
        return l;
    }
    QString Wav;
    QStringList Questions, Prompts, Defaults, Added;
    QList<std::optional<QString>> Answers;
    QList<int> Played;
    int Notified = 0;
};

TEST_F(LibraryCatalogTest, ArtistViewCommandsActOnTheCurrentArtistAndAlbum) {
    auto artistIndex = [this](const QString& name) { return M()->Artists()->IndexOfArtistName(name, aitNone); };
    Page->ShowView(1);
    Page->LocateCatalogItem(artistIndex(QStringLiteral("Ann")));
    TKvoArtistsBrowserSelectedItems* sel = Page->ArtistBrowser->Selection.get();
    ASSERT_NE(sel->Artist, nullptr);
    ASSERT_NE(sel->Album, nullptr);
    EXPECT_EQ(sel->Album->AlbumName(), QStringLiteral("First"));

    Page->actPlayArtist->trigger();
    EXPECT_EQ(Sorted(Added), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(Played, QList<int>{0});
    EXPECT_EQ(Notified, 1);
    Added.clear();
    Page->actAddAlbumToPL->trigger();
    EXPECT_EQ(Sorted(Added), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(Played.size(), 1) << "adding does not play";
    EXPECT_EQ(Notified, 2);

    // The same name in another case is no rename.
    Answers = {QStringLiteral("ANN")};
    Page->actRenameArtist->trigger();
    EXPECT_EQ(Prompts.last(), QStringLiteral("Please input new artist name:"));
    EXPECT_EQ(Defaults.last(), QStringLiteral("Ann"));
    EXPECT_EQ(sel->Artist->ArtistName(), QStringLiteral("Ann"));
    Answers = {QStringLiteral("Anna")};
    Page->actRenameArtist->trigger();
    ASSERT_GE(artistIndex(QStringLiteral("Anna")), 0);
    Page->LocateCatalogItem(artistIndex(QStringLiteral("Anna")));
    Answers = {QStringLiteral("Debut")};
    Page->actRenameAlbum->trigger();
    EXPECT_EQ(Defaults.last(), QStringLiteral("First"));
    EXPECT_EQ(M()->Albums()->IndexOfAlbum(0, QStringLiteral("Debut")) >= 0, true);

    // The artist saved as a playlist takes the artist's name by default.
    Page->LocateCatalogItem(artistIndex(QStringLiteral("Anna")));
    Page->actSaveCatalogItemAsNewPlaylist->trigger();
    EXPECT_EQ(Defaults.last(), QStringLiteral("Anna"));
    EXPECT_EQ(PlaylistSongs(QStringLiteral("Anna")), 2);

    // The song menu offers linking a file only for an online song not yet
    // downloaded.
    sel->Song = M()->Songs()->GetSong(0);
    Page->PrepareSongMenu();
    EXPECT_FALSE(Page->actImportLocalSongToSongItem->isVisible());
    sel->Song->IsOnlineSong = 1;
    Page->PrepareSongMenu();
    EXPECT_TRUE(Page->actImportLocalSongToSongItem->isVisible());
    sel->Song->IsOnlineSong = 0;
    Page->pmSong->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_songmenu.png"));

    Page->LocateCatalogItem(artistIndex(QStringLiteral("Bob")));
    Page->actDelArtist->trigger();
    EXPECT_EQ(Questions.last(), QStringLiteral("Are you sure delete artist: \"Bob\"?"));
    EXPECT_LT(artistIndex(QStringLiteral("Bob")), 0);
    EXPECT_GE(artistIndex(QStringLiteral("Anna")), 0);
    Page->LocateCatalogItem(artistIndex(QStringLiteral("Anna")));
    const int albums = M()->Albums()->GetCount();
    Page->actDelAlbum->trigger();
    EXPECT_EQ(Questions.last(), QStringLiteral("Are you sure delete album: \"Debut\"?"));
    EXPECT_EQ(M()->Albums()->GetCount(), albums - 1);
}

TEST_F(LibraryCatalogTest, SaveAsNewPlaylistTakesTheSelectionOrElseTheCatalogItem) {
    Page->ShowView(0);
    const int x = CatalogIndexOf(QStringLiteral("x"));
    ASSERT_GE(x, 0);
    SelectListRows(Page->ListBrowser, x, {0, 1}, 0);
    Answers = {QStringLiteral("Two songs")};
    Page->actSaveSongsAsNewPlaylist->trigger();
    EXPECT_EQ(Prompts, QStringList{"Input new playlist title"});
    EXPECT_FALSE(Defaults.value(0).isEmpty()) << "an untitled name is offered";
    EXPECT_EQ(PlaylistSongs(QStringLiteral("Two songs")), 2);

    // The name dialog cancelled: the folder is offered next, by its name.
    SelectListRows(Page->ListBrowser, x, {0}, 0);
    Page->ListBrowser->CurrentGroupIndex = x;
    Answers = {std::nullopt};
    Page->actSaveSongsAsNewPlaylist->trigger();
    EXPECT_EQ(Prompts.size(), 3);
    EXPECT_EQ(Defaults.last(), QStringLiteral("x"));
    EXPECT_EQ(PlaylistSongs(QStringLiteral("x")), 2);

    // A catalog row alone goes straight to the catalog item, named after it.
    struct Case {
        int type;
        const char* title;
        int songs;
    };
    for (Case c : {Case{2, "Second", 1}, Case{3, "Rock", 2}, Case{0, "y", 1}}) {
        SelectCatalogRow(c.type, QLatin1String(c.title));
        const qsizetype before = Prompts.size();
        Answers = {QStringLiteral("From %1").arg(QLatin1String(c.title))};
        Page->actSaveSongsAsNewPlaylist->trigger();
        EXPECT_EQ(Prompts.size(), before + 1) << c.title;
        EXPECT_EQ(Defaults.last(), QLatin1String(c.title));
        EXPECT_EQ(PlaylistSongs(QStringLiteral("From %1").arg(QLatin1String(c.title))), c.songs) << c.title;
    }
    // An empty name saves nothing.
    const int playlists = M()->Playlists()->GetCount();
    SelectCatalogRow(0, QStringLiteral("y"));
    Answers = {QStringLiteral("  ")};
    Page->actSaveCatalogItemAsNewPlaylist->trigger();
    EXPECT_EQ(M()->Playlists()->GetCount(), playlists);
}

TEST_F(LibraryCatalogTest, FavouritesAndTopHitsArtistsFromTheHabitsView) {
    Page->ShowView(0);
    const int x = CatalogIndexOf(QStringLiteral("x"));
    SelectListRows(Page->ListBrowser, x, {0, 1}, 0);
    Page->actAddSongsToMyFavoriteSongs->trigger();
    TKvoAllMyHabitsLinks* habits = M()->MyHabits();
    ASSERT_EQ(habits->MyFavoriteSongs()->GetCount(), 2);

    TKvoSongsManager* songs = Loader->SongsManager();
    for (const char* title : {"Gamma", "Alpha", "Gamma"})
        for (int i = 0; i < M()->Songs()->GetCount(); ++i)
            if (M()->Songs()->GetSong(i)->Title() == QLatin1String(title))
                songs->RecordSongPlayed(M()->Songs()->GetSong(i));
    ASSERT_EQ(habits->TopHitsArtists()->GetCount(), 2);

    // Which commands each kind of history row offers.
    Page->ShowView(5);
    struct Case {
        int list;
        QList<int> rows;
        QStringList visible;
    };
    const QStringList favourites{"actPlaySongListsSelectedItems", "actAddSongListsSelectedToNowPlayings",
                                 "actSaveSongsAsNewPlaylist",     "siBrowserRating",
                                 "actRenameBrowserItem",          "actLocSong",
                                 "actShowSongProperties",         "actDeleteMyFavoriteSongs"};
    const QStringList topArtists{"actPlayTopHitsArtistItem", "actAddTopHitsArtistToNowPlaying"};
    const QStringList recent{"actPlaySongListsSelectedItems", "actAddSongListsSelectedToNowPlayings",
                             "actSaveSongsAsNewPlaylist", "actAddSongsToMyFavoriteSongs", "siBrowserRating"};
    for (const Case& c : {Case{0, {0, 1}, favourites}, Case{3, {0}, topArtists}, Case{1, {0}, recent}}) {
        SelectListRows(Page->ListBrowser, c.list, c.rows, c.rows.first());
        Page->ListContentPopup();
        EXPECT_EQ(Page->ListBrowser->PopupMenu, Page->pmListBrowser) << c.list;
        EXPECT_EQ(VisibleActions(Page->pmListBrowser), c.visible) << c.list;
    }

    // An artist's entry adds that artist's songs and plays the first.
    int bob = -1;
    for (int i = 0; i < habits->TopHitsArtists()->TUltraLinkObject::GetCount(); ++i)
        if (static_cast<TKvoTopHitsArtistItem*>(habits->TopHitsArtists()->GetEntry(i))->Title == QLatin1String("Bob"))
            bob = i;
    ASSERT_GE(bob, 0);
    SelectListRows(Page->ListBrowser, 3, {bob}, bob);
    Page->actPlayTopHitsArtistItem->trigger();
    EXPECT_EQ(Added, QStringList{"Gamma"});
    EXPECT_EQ(Played, QList<int>{0});
    SelectListRows(Page->ListBrowser, 3, {0, 1}, 0);
    Page->actAddTopHitsArtistToNowPlaying->trigger();
    EXPECT_EQ(Sorted(Added.mid(1)), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Played.size(), 1);

    // Deleting favourites removes the entries, not the songs, and lasts.
    SelectListRows(Page->ListBrowser, 0, {0, 1}, 0);
    Page->actDeleteMyFavoriteSongs->trigger();
    EXPECT_EQ(Questions.last(), QStringLiteral("Are you sure delete these songs?"));
    EXPECT_EQ(habits->MyFavoriteSongs()->GetCount(), 0);
    EXPECT_EQ(M()->Songs()->GetCount(), 3);
    zyntest::Pump(20);  // the page as a user sees it: its layout settled
    Page->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_habits.png"));
    Loader->CloseLibrary();
    delete Page;
    Page = nullptr;
    Loader = std::make_unique<TfmLocalManLoader>();
    Open();
    EXPECT_EQ(M()->MyHabits()->MyFavoriteSongs()->GetCount(), 0);
    EXPECT_EQ(M()->MyHabits()->TopHitsArtists()->GetCount(), 2);
}

TEST_F(LibraryCatalogTest, CatalogItemsAreRenamedAndDeletedByView) {
    // Changes wait for the next save instead of being saved at once, so the
    // mark that a save is due can be seen.
    TKvoSongsManager* songs = Loader->SongsManager();
    songs->AutoSaveInterval = 24 * 3600 * 1000;
    songs->TickCount = [] { return 1000u; };
    songs->SetDataModified(true);  // saved now; the clock then stands still
    Loader->SongsManager()->SaveArtistAsPlaylist(M()->Artists()->GetArtist(
                                                     M()->Artists()->IndexOfArtistName(QStringLiteral("Bob"), aitNone)),
                                                 QStringLiteral("P1"));
    // Renaming is offered where the title is the user's own.
    struct Rename {
        int type;
        const char* title;
        const char* renamed;
    };
    for (Rename c : {Rename{0, "x", "Folder X"}, Rename{2, "Second", "Album Two"}, Rename{4, "P1", "P2"},
                     Rename{3, "Jazz", nullptr}}) {
        SelectCatalogRow(c.type, QLatin1String(c.title));
        Page->ListContentPopup();
        ASSERT_EQ(Page->ListBrowser->PopupMenu, Page->pmListCatalog) << c.title;
        EXPECT_EQ(Page->actRenameCatalogItem->isVisible(), c.renamed != nullptr) << c.title;
        if (!c.renamed) continue;
        Loader->SongsManager()->SetDataModified(false);
        Answers = {QLatin1String(c.renamed)};
        Page->actRenameCatalogItem->trigger();
        EXPECT_EQ(Defaults.last(), QLatin1String(c.title));
        EXPECT_TRUE(CatalogTitles().contains(QLatin1String(c.renamed))) << c.title;
        EXPECT_FALSE(CatalogTitles().contains(QLatin1String(c.title))) << c.title;
        EXPECT_TRUE(Loader->SongsManager()->DataModified()) << c.title;
    }
    Page->ShowView(5);
    Page->ListBrowser->Selection->Clear();
    Page->LocateCatalogItem(0);
    Page->ListContentPopup();
    EXPECT_FALSE(Page->actRenameCatalogItem->isVisible());
    EXPECT_FALSE(Page->actDeleteCatalogItem->isVisible());

    struct Delete {
        int type;
        const char* title;
        const char* question;
    };
    for (Delete c : {Delete{3, "Jazz", "Are you sure to delete genre: \"Jazz\"?"},
                     Delete{4, "P2", "Are you sure delete playlist: P2?"},
                     Delete{2, "First", "Are you sure delete album: \"First\"?"}}) {
        SelectCatalogRow(c.type, QLatin1String(c.title));
        Loader->SongsManager()->SetDataModified(false);
        // "No" keeps it.
        Page->Confirm = [](const QString&) { return false; };
        Page->actDeleteCatalogItem->trigger();
        EXPECT_TRUE(CatalogTitles().contains(QLatin1String(c.title))) << c.title;
        Page->Confirm = [this](const QString& q) {
            Questions << q;
            return true;
        };
        Page->actDeleteCatalogItem->trigger();
        EXPECT_EQ(Questions.last(), QLatin1String(c.question));
        EXPECT_FALSE(CatalogTitles().contains(QLatin1String(c.title))) << c.title;
        // Else the deletion would never be written.
        EXPECT_TRUE(Loader->SongsManager()->DataModified()) << c.title;
    }
}

TEST_F(LibraryCatalogTest, ImportAddsTheChosenFilesAndFolders) {
    const QString extra = Dir.path() + QStringLiteral("/extra");
    const QStringList files{MakeMp3(extra, "Delta", "Cid", "Third", "Pop"),
                            MakeMp3(extra, "Echo", "Cid", "Third", "Pop")};
    const QString folder = Dir.path() + QStringLiteral("/more");
    ASSERT_FALSE(MakeMp3(folder, "Foxtrot", "Dee", "Fourth", "Pop").isEmpty());
    QStringList titles;
    bool multi = false;
    QStringList answer;
    Page->ChooseFiles = [&](const QString& title, const QString&, bool Multi) {
        titles << title;
        multi = Multi;
        return answer;
    };
    Page->ChooseFolder = [&] { return folder; };
    // Cancelled: nothing.
    Page->ActImportFiles->trigger();
    EXPECT_EQ(titles, QStringList{"Import Music Files"});
    EXPECT_TRUE(multi);
    EXPECT_EQ(M()->Songs()->GetCount(), 3);
    answer = files;
    Page->ActImportFiles->trigger();
    EXPECT_TRUE(zyntest::WaitFor([&] { return M()->Songs()->GetCount() == 5; }));
    Page->actImportDirectory->trigger();
    EXPECT_TRUE(zyntest::WaitFor([&] { return M()->Songs()->GetCount() == 6; }));
}

TEST_F(LibraryCatalogTest, PropertiesOpenForTheSelectedSongs) {
    Page->ShowView(0);
    const int x = CatalogIndexOf(QStringLiteral("x"));
    struct Seen {
        bool opened = false;
        bool shared = false;
        int songs = -1;
        int mode = -1;
        QString title;
    };
    Seen seen;
    // The window is modal: looked at and closed from its own event loop.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.opened = true;
        // The face manager's window, the one every page shares.
        seen.shared = dialog == TKvoWindowsFaceManager::SongPropertiesForm();
        auto* properties = dynamic_cast<TfmSongProperties*>(dialog);
        if (properties) {
            seen.songs = int(properties->Songs().size());
            seen.mode = properties->Mode();
        }
        dialog->grab().save(ScreenshotDir() + QStringLiteral("/librarypage_properties.png"));
        dialog->reject();
    });
    look.start();
    SelectListRows(Page->ListBrowser, x, {0, 1}, 0);
    Page->actShowSongProperties->trigger();
    EXPECT_TRUE(seen.opened);
    EXPECT_TRUE(seen.shared);
    EXPECT_EQ(seen.songs, 2);
    EXPECT_EQ(seen.mode, TfmSongProperties::modeMulti);
    seen = Seen{};
    SelectListRows(Page->ListBrowser, x, {1}, 0);
    Page->actShowSongProperties->trigger();
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.mode, TfmSongProperties::modeSingle);
    look.stop();
}

// The item properties key (Alt+Enter) opens the properties of the artist
// view's selected songs; in the list views only Shift+Enter opens them.
TEST_F(LibraryCatalogTest, PropertiesKeysOpenTheSelectedSongs) {
    // The keys go where the user types them: the browser of the active page.
    auto FocusBrowser = [this] {
        QApplication::setActiveWindow(Page);
        Page->paintMediaBrowser->setFocus();
        ASSERT_TRUE(zyntest::WaitFor([&] { return QApplication::focusWidget() == Page->paintMediaBrowser; }));
    };
    int opened = 0, songs = -1;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        ++opened;
        if (auto* properties = dynamic_cast<TfmSongProperties*>(dialog)) songs = int(properties->Songs().size());
        dialog->reject();
    });
    look.start();
    Page->ShowView(1);
    Page->LocateCatalogItem(M()->Artists()->IndexOfArtistName(QStringLiteral("Ann"), aitNone));
    TKvoArtistsBrowserSelectedItems* sel = Page->ArtistBrowser->Selection.get();
    Page->ArtistBrowser->ClearSelectedSongs();
    for (int i = 0; i < M()->Songs()->GetCount(); ++i)
        if (M()->Songs()->GetSong(i)->Title() != QStringLiteral("Gamma")) sel->AddSong(M()->Songs()->GetSong(i));
    FocusBrowser();
    QTest::keyClick(Page->paintMediaBrowser, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(songs, 2);

    Page->ShowView(0);
    SelectListRows(Page->ListBrowser, CatalogIndexOf(QStringLiteral("x")), {0, 1}, 0);
    FocusBrowser();
    opened = 0;
    songs = -1;
    QTest::keyClick(Page->paintMediaBrowser, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(opened, 0) << "the list views have no item of their own";
    FocusBrowser();
    QTest::keyClick(Page->paintMediaBrowser, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(songs, 2);
    look.stop();
}

TEST_F(LibraryCatalogTest, LibraryMenuAndToolBarMenus) {
    Page->ShowInitialView();
    const QList<QAction*> items = Page->pmCatalogList->actions();
    ASSERT_EQ(items.size(), 7);
    for (int type = 0; type < 7; ++type) EXPECT_EQ(items[type]->text(), Page->GetCatalogRootTitle(type, 0));
    QMenu* habits = items[5]->menu();
    ASSERT_NE(habits, nullptr);
    ASSERT_EQ(habits->actions().size(), 4);
    EXPECT_EQ(habits->actions()[3]->text(), M()->MyHabits()->TopHitsArtists()->Title());
    habits->actions()[2]->trigger();
    EXPECT_EQ(Page->ShowType(), 5);
    EXPECT_GE(Page->ListBrowser->Selection->IndexOf(0, -1, 2), 0);
    items[1]->trigger();
    EXPECT_EQ(Page->ShowType(), 1);
    items[2]->trigger();
    EXPECT_EQ(Page->ShowType(), 2);
    EXPECT_GE(Page->ListBrowser->Selection->IndexOf(0, -1, 0), 0);

    EXPECT_EQ(Page->SelectLibrariesButton()->menu(), Page->pmCatalogList);
    EXPECT_EQ(Page->btnRating->menu(), Page->pmRating);
    EXPECT_EQ(Page->pmRating->actions().size(), 6);
    EXPECT_EQ(Page->btnFunctions->menu()->actions(), (QList<QAction*>{Page->actImportDirectory, Page->ActImportFiles}));
    EXPECT_EQ(Page->btnImport->defaultAction(), Page->ActImportFiles);
    // The tool-bar rating rates the selection as the row menu does.
    Page->ShowView(0);
    SelectListRows(Page->ListBrowser, CatalogIndexOf(QStringLiteral("x")), {0}, 0);
    Page->pmRating->actions()[1]->trigger();
    EXPECT_EQ(Page->GetSelectedSongAt(0)->Rate, 8);
    // Play on the tool bar plays the selection.
    Page->btnPlayNow->click();
    EXPECT_EQ(Added.size(), 1);
    EXPECT_EQ(Played, QList<int>{0});
}

TEST(LibraryLoader, AFreedLoaderFreesItsPageFirst) {
    QTemporaryDir dir;
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    auto loader = std::make_unique<TfmLocalManLoader>();
    QPointer<TfmLocalManager> page = loader->CreateLibraryPage();
    loader->OpenLibrary();
    loader.reset();
    EXPECT_TRUE(page.isNull());
}

TEST(LibraryLoader, ClosingBeforeThePageExistsStillClosesTheLibrary) {
    QTemporaryDir dir;
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    TfmLocalManLoader loader;
    loader.SongsManager()->OpenLibrary();
    EXPECT_NO_THROW(loader.CloseLibrary());
    EXPECT_FALSE(loader.PageCreated);
}

}  // namespace
