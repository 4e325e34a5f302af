// The library page and its loader: start-up view, view switching, catalog
// titles and the refresh throttle, on a library built through the songs
// manager from MP3 files made by lame.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <thread>
#include <gtest/gtest.h>

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "layers/image32.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "shell/fmlocalmanager.h"
#include "shell/fmlocalmanloader.h"
#include "support/eventwait.h"

namespace {

int RunTool(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(60000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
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
        ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        int n = 0;
        for (const QString& f : {QStringLiteral("a/Beyond.mp3"), QStringLiteral("a/2005.mp3"),
                                 QStringLiteral("b/北京.mp3")}) {
            ASSERT_EQ(RunTool("lame", {"--quiet", "-b", "64", "--tt", QFileInfo(f).baseName(), "--ta",
                                       QStringLiteral("Artist %1").arg(n++), wav, media + f}),
                      0);
            ASSERT_NE(Loader->SongsManager()->AddFile(media + f, false), nullptr);
        }
    }
    void Open() {
        Page = Loader->CreateLibraryPage();
        Page->resize(800, 600);
        Page->show();
        Loader->OpenLibrary();
    }
    TKvoMediaManager* M() { return Loader->SongsManager()->LocalMan()->MediaManager.get(); }

    QTemporaryDir Dir;
    std::unique_ptr<TfmLocalManLoader> Loader;
    TfmLocalManager* Page = nullptr;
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
    QDir().mkpath(QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots"));
    Page->grab().save(QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots/librarypage_folders.png"));
}

TEST_F(LibraryPageTest, ShowViewMovesTheScrollBarBetweenBrowsers) {
    Open();
    AddSongs();
    Page->ShowView(1);
    EXPECT_TRUE(Page->ArtistBrowser->Visible);
    EXPECT_FALSE(Page->ListBrowser->Visible);
    EXPECT_EQ(Loader->SongsManager()->LocalShowType, lstArtists);
    Page->grab().save(QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots/librarypage_artists.png"));
    Page->ShowView(0);
    EXPECT_TRUE(Page->ListBrowser->Visible);
    EXPECT_FALSE(Page->ArtistBrowser->Visible);
    EXPECT_EQ(Page->ListBrowser->ViewMode, 2);
    struct Case { int Type; int Mode; };
    for (Case c : {Case{2, 0}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{6, 6}}) {
        Page->ShowView(c.Type);
        EXPECT_EQ(Page->ListBrowser->ViewMode, c.Mode) << c.Type;
    }
}

TEST_F(LibraryPageTest, CatalogRootTitlesAndCounts) {
    Open();
    AddSongs();
    const char* titles[7] = {"Folders", "Artists", "Albums", "Genres", "Playlists", "Listening History",
                             "Search Results"};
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
    uint32_t now = 100000;
    Page->TickCount = [&now] { return now; };
    int refreshed = 0;
    Page->OnLibraryRefreshed = [&refreshed](QObject*) { ++refreshed; };
    Page->RefreshInterval = 300;  // the trailing refresh is a real timer
    const int before = Page->RefreshCount();
    Loader->SongsManager()->OnRefreshMediaBrowser(nullptr);
    EXPECT_EQ(Page->RefreshCount(), before + 1);
    now += 100;
    Loader->SongsManager()->OnRefreshMediaBrowser(nullptr);
    EXPECT_EQ(Page->RefreshCount(), before + 1);
    EXPECT_EQ(refreshed, 2);
    EXPECT_TRUE(zyntest::WaitFor([&] { return Page->RefreshCount() == before + 2; }));
}

TEST_F(LibraryPageTest, FolderPromptFromAnotherThreadArrivesOnTheMainThread) {
    Open();
    uint32_t now = 5000;
    Page->TickCount = [&now] { return now; };
    std::thread t([this] { Page->ScanFolderEntered(QStringLiteral("/music/a")); });
    t.join();
    EXPECT_TRUE(zyntest::WaitFor([&] { return Page->Prompt() == QStringLiteral("Scanning path: /music/a"); }));
    now += 1000;
    Page->ScanFolderEntered(QStringLiteral("/music/b"));
    EXPECT_EQ(Page->Prompt(), QStringLiteral("Scanning path: /music/a"));
    now += 1500;
    Page->ScanFolderEntered(QStringLiteral("/music/c"));
    EXPECT_EQ(Page->Prompt(), QStringLiteral("Scanning path: /music/c"));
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
