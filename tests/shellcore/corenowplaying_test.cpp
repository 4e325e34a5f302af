// The program core's now playing on its own, without a window: the saved
// list comes back in a new core, and a song played through the core is
// heard by every listener of its signals, each once, while a listener gone
// before is never called; a core freed while a folder is walked waits for
// no walk (the sanitizer build runs these too).
#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "support/eventwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A back end that opens anything and tells that the song began, without
// sound hardware (as the play-core tests' silent kernels do).
class NowPlayingCoreKernel : public TKvoPlayKernelObject {
public:
    NowPlayingCoreKernel() {
        Kind = 2;
        TimerUsed = false;
    }
    bool Open() override {
        TKvoPlayKernelObject::Open();
        DoOpened();
        return true;
    }
    void Play() override {
        TKvoPlayKernelObject::Play();
        DoAfterPlay();
    }
};

// What one listener heard of the core's now-playing signals.
struct NowPlayingHeard {
    QList<QPair<int, bool>> playing;
    QList<int> started;
    int changed = 0;
    void Follow(TKvoProgramCore& Core, QObject* Context) {
        QObject::connect(&Core, &TKvoProgramCore::PlayingChanged, Context,
                         [this](int Index, bool Playing) { playing << qMakePair(Index, Playing); });
        QObject::connect(&Core, &TKvoProgramCore::SongStarted, Context, [this](int Index) { started << Index; });
        QObject::connect(&Core, &TKvoProgramCore::NowPlayingChanged, Context, [this] { ++changed; });
    }
};

class CoreNowPlaying : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The list is kept in the program folder.
        SetApplicationFile(dir.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<NowPlayingCoreKernel>(); };
    }
    void TearDown() override {
        TKvoPlayCore::RealKernelFactory = nullptr;
        TKvoCoreNowPlaying::FolderWalkBegins = nullptr;
    }

    QString Song(const QString& Name) {
        const QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("real media");
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(CoreNowPlaying, ASavedListComesBackAndItsSongIsHeardByEveryListenerOnce) {
    const QString first = Song("first.rm"), second = Song("second.rm");
    {
        TKvoProgramCore core{TKvoCoreSettings{}};
        TKvoCoreNowPlaying& play = core.NowPlaying();
        ASSERT_EQ(play.AddLocalFile(first, 0, -1, false, 0, "Album", "Band", "First"), 0);
        ASSERT_EQ(play.AddLocalFile(second, 0, -1, false, 0, "Album", "Band", "Second"), 1);
        play.Save();
    }
    ASSERT_TRUE(QFileInfo::exists(AppPath() + "Playlist.dat"));

    TKvoProgramCore core{TKvoCoreSettings{}};
    NowPlayingHeard page, window, gone;
    QObject pageContext, windowContext;
    auto goneContext = std::make_unique<QObject>();
    page.Follow(core, &pageContext);
    window.Follow(core, &windowContext);
    gone.Follow(core, goneContext.get());
    goneContext.reset();

    TKvoCoreNowPlaying& play = core.NowPlaying();
    play.Load();
    TKvoSimplePlaylistManager& list = *play.NowPlayingList;
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0)->Title, QStringLiteral("First"));
    EXPECT_EQ(list.GetItem(1)->FilePath, second);
    EXPECT_EQ(list.PlayingIndex, -1);  // nothing plays after a load
    EXPECT_EQ(page.changed, 1);

    play.PlayIndex(1);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !page.started.isEmpty(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(play.IsPlaying());
    EXPECT_EQ(play.PlayingIndex(), 1);
    // Nothing plays after the load; the song is announced as it starts,
    // and again once it sounds.
    const QList<QPair<int, bool>> playing{{-1, false}, {1, true}, {1, true}};
    EXPECT_EQ(page.playing, playing);
    EXPECT_EQ(page.started, QList<int>{1});
    EXPECT_EQ(window.playing, page.playing);
    EXPECT_EQ(window.started, page.started);
    EXPECT_EQ(window.changed, page.changed);
    // The listener freed before heard nothing.
    EXPECT_TRUE(gone.playing.isEmpty());
    EXPECT_TRUE(gone.started.isEmpty());
    EXPECT_EQ(gone.changed, 0);

    // A listener freed while the song plays is not called by the stop, nor
    // by the core's end.
    auto lateContext = std::make_unique<QObject>();
    NowPlayingHeard late;
    late.Follow(core, lateContext.get());
    lateContext.reset();
    play.StopPlayback();
    EXPECT_FALSE(play.IsPlaying());
    EXPECT_EQ(late.changed, 0);
    EXPECT_EQ(window.changed, page.changed);
}

}  // namespace

// A folder being walked when the core goes (the program quitting, with a
// disk that does not answer): freeing the core waits for no walk, and the
// walk, let go afterwards, is told to stop and ends by itself without
// touching the freed core.
TEST_F(CoreNowPlaying, ACoreFreedDuringAFolderWalkWaitsForNoneAndTheWalkEndsAlone) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("music/album"));
    Song("music/album/first.rm");
    Song("music/second.rm");
    struct Hold {
        std::atomic<bool> Release{false};
        std::atomic<int> Begun{0};
        std::atomic<int> Cancelled{0};
        std::atomic<int> Passed{0};
    };
    auto hold = std::make_shared<Hold>();
    // Let go however the test ends.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [hold](void*) { hold->Release = true; });
    // What the walk keeps of the test: gone once the walk's thread is.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> walkLives = token;
    TKvoCoreNowPlaying::FolderWalkBegins = [hold, token](const std::function<bool()>& Cancel) {
        ++hold->Begun;
        // A core that waited for the walk would hang here: after half a
        // minute the walk goes on by itself (the test has failed by then).
        QElapsedTimer held;
        held.start();
        while (!hold->Release && held.elapsed() < 30000) QThread::msleep(1);
        ++hold->Passed;
        if (Cancel()) ++hold->Cancelled;
    };
    token.reset();
    auto core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{});
    core->NowPlaying().AddFolder(dir.path() + "/music");
    ASSERT_TRUE(zyntest::WaitFor([&] { return hold->Begun == 1; }, 60000)) << "the folder is not walked apart";
    TKvoCoreNowPlaying::FolderWalkBegins = nullptr;
    EXPECT_TRUE(core->NowPlaying().IsWalkingFolder());
    EXPECT_EQ(core->NowPlaying().NowPlayingList->GetCount(), 0);

    // The walk stays in its hold until the test lets it go: a core that
    // waited for the walk could only have come back once the walk had gone
    // past the hold by itself.
    core.reset();
    EXPECT_EQ(hold->Passed, 0) << "the core waited for the walk";
    hold->Release = true;
    EXPECT_TRUE(zyntest::WaitFor([&] { return walkLives.expired(); }, 60000)) << "the walk never ended";
    EXPECT_EQ(hold->Cancelled, 1) << "the walk was not told to stop";
}
