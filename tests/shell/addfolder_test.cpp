// Now playing ▸ Add Songs of Local Folder, in the window the program's own
// start builds, the folder typed into Qt's own folder dialog: a tree of
// tens of thousands of files is walked while the window goes on turning,
// and its files come in sorted by path, each real folder once; a Clear
// during the walk wins over it (an Add Folder asked after the Clear still
// comes in), a second Add Folder follows the first, and a quit during a
// walk held up (a disk that does not answer) neither waits for it nor lets
// it use what the quit freed.
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/filedialogs.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/programstart.h"
#include "support/loopgaps.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <unistd.h>

using zyntest::WaitFor;

namespace {

// A walk held where it begins until the test lets it go, whether or not
// the program has told it to stop meanwhile: a folder on a disk that does
// not answer. A program that waited for it would hang the test, so after
// half a minute it goes on by itself (the test has failed by then).
struct WalkHold {
    std::atomic<int> Begun{0};
    std::atomic<bool> Release{false};
    // Walks told to stop by the time they were let go.
    std::atomic<int> Cancelled{0};
    // Walks that went on, let go or by themselves.
    std::atomic<int> Left{0};
    void Hold(const std::function<bool()>& Cancel) {
        ++Begun;
        QElapsedTimer held;
        held.start();
        while (!Release && held.elapsed() < 30000) QThread::msleep(1);
        if (Cancel()) ++Cancelled;
        ++Left;
    }
};

class AddFolderTest : public ProgramWindowTest {
public:
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    TKvoCoreNowPlaying& Part() const { return window->Core().NowPlaying(); }
    TKvoSimplePlaylistManager* List() const { return Part().NowPlayingList.get(); }
    QAction* PageAction(const char* Name) const { return PlayPage()->findChild<QAction*>(QLatin1String(Name)); }
    QStringList ListedFiles() const {
        QStringList files;
        for (int i = 0; i < List()->GetCount(); ++i) files << List()->GetItem(i)->FilePath;
        return files;
    }
    QStringList SavedFiles() const {
        TKvoSimplePlaylistManager back;
        back.LoadFromFile(dir.path() + QStringLiteral("/Playlist.dat"));
        QStringList files;
        for (int i = 0; i < back.GetCount(); ++i) files << back.GetItem(i)->FilePath;
        return files;
    }
    // A short real song, made once per test.
    QString Song() {
        if (FSong.isEmpty()) FSong = MakeTaggedSong(songs.path(), "tone", "Tone", "Band");
        return FSong;
    }
    // A tree under Root of Count hard links of the song, PerFolder an
    // album folder, the albums a hundred to an artist folder (the first
    // album's songs lie in Root itself), made in an order other than their
    // names' and beside a text file and a link back to Root (its files are
    // Root's, listed once). The songs' paths, sorted.
    QStringList MakeTree(const QString& Root, int Count, int PerFolder) {
        QStringList paths;
        const QByteArray song = QFile::encodeName(Song());
        const int folders = (Count + PerFolder - 1) / PerFolder;
        for (int f = folders - 1; f >= 0; --f) {
            const QString folder = f == 0 ? Root
                                          : Root + QStringLiteral("/artist %1/album %2")
                                                       .arg(f / 100, 3, 10, QChar(u'0'))
                                                       .arg(f, 5, 10, QChar(u'0'));
            if (!QDir().mkpath(folder)) return {};
            for (int i = 0; i < PerFolder && f * PerFolder + i < Count; ++i) {
                // 7919 is prime to every album size used: the names are made
                // out of order.
                const int n = int((qint64(i) * 7919) % PerFolder);
                const QString path = folder + QStringLiteral("/song %1.mp3").arg(n, 5, 10, QChar(u'0'));
                if (::link(song.constData(), QFile::encodeName(path).constData()) != 0) return {};
                paths << path;
            }
        }
        QFile text(Root + QStringLiteral("/notes.txt"));
        if (!text.open(QIODevice::WriteOnly) || text.write("not a song\n") < 0) return {};
        if (!QFile::link(QStringLiteral("."), Root + QStringLiteral("/again"))) return {};
        paths.sort();
        return paths;
    }
    // Types Folder into the open folder dialog's name box as a person does
    // and presses Enter.
    static void TypeFolder(QFileDialog* Dialog, const QString& Folder) {
        auto* box = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(box);
        Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog));
        box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&] { return box->hasFocus(); }, 60000)) << "the name box has no focus";
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        for (QChar c : Folder) QTest::keyClick(box, c.toLatin1());
        // A completer's list of matches would take the next key.
        if (box->completer() && box->completer()->popup()) box->completer()->popup()->hide();
        ASSERT_EQ(box->text(), Folder);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !Dialog->isVisible(); }, 60000)) << "the dialog did not take the folder";
    }
    // Add Songs of Local Folder with Folder typed into its dialog; Chosen
    // sees the dialog once the folder is typed.
    void AddFolder(const QString& Folder, const std::function<void(QFileDialog*)>& Chosen = {}) {
        window->ShowPage(cpPlayCenter);
        QAction* add = PageAction("actAddLocalFolderSongs");
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(zyntest::WithFileDialog([&] { add->trigger(); },
                                            [&](QFileDialog* dialog) {
                                                if (Chosen) Chosen(dialog);
                                                TypeFolder(dialog, Folder);
                                            }))
            << "no folder dialog";
        ASSERT_FALSE(HasFatalFailure());
    }
    // Holds every walk begun from now on until the end of the test (or
    // until released).
    std::shared_ptr<WalkHold> HoldWalks() {
        auto hold = std::make_shared<WalkHold>();
        TKvoCoreNowPlaying::FolderWalkBegins = [hold](const std::function<bool()>& Cancel) { hold->Hold(Cancel); };
        FHolds.push_back(hold);
        return hold;
    }
    void TearDown() override {
        TKvoCoreNowPlaying::FolderWalkBegins = nullptr;
        for (const auto& hold : FHolds) hold->Release = true;
        ProgramWindowTest::TearDown();
    }

    QTemporaryDir songs;
    QString FSong;
    std::vector<std::shared_ptr<WalkHold>> FHolds;
};

}  // namespace

// A tree of 30,000 songs, two an album in 15,000 album folders of 150
// artists (a link inside it leading back to its top): from the dialog's end
// to the list saved, the loop never stands still long enough for a user to
// see the window freeze, and every song comes in once, in the order of its
// path.
TEST_F(AddFolderTest, AFolderOfThirtyThousandSongsComesInSortedWhileTheEventLoopTurns) {
    constexpr int kSongs = 30000;
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString root = music.path() + QStringLiteral("/big tree");
    const QStringList expected = MakeTree(root, kSongs, 2);
    ASSERT_EQ(expected.size(), kSongs);
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* count = PlayPage()->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
    ASSERT_NE(count, nullptr);

    zyntest::LoopGapMeter gaps;
    ASSERT_NO_FATAL_FAILURE(AddFolder(root, [&](QFileDialog* dialog) { gaps.StartWhenGone(dialog); }));
    ASSERT_TRUE(gaps.Started()) << "the folder dialog never went";
    ASSERT_TRUE(WaitFor([&] { return !Part().IsAdding() && !Part().IsSaving(); }, 600000));
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kSongs / 10) << "items in one turn";
    const QStringList listed = ListedFiles();
    ASSERT_EQ(listed.size(), kSongs);
    EXPECT_TRUE(listed == expected) << "first " << listed.first().toStdString() << ", last "
                                    << listed.last().toStdString();
    EXPECT_EQ(count->text(), QString::number(kSongs));
    EXPECT_EQ(PlayPage()->Model->rowCount(), kSongs);
    EXPECT_TRUE(SavedFiles() == expected) << "on disk";
    window->grab().save(ScreenshotDir() + QStringLiteral("/nowplaying_add_folder.png"));
}

// What a person does while a folder is walked (the walk held where it
// begins): a Clear wins over it, whatever is asked after the Clear comes
// in, and a second folder follows the first. The window, the list and its
// file agree.
TEST_F(AddFolderTest, AClearOrASecondFolderDuringTheWalk) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString first = music.path() + QStringLiteral("/first");
    const QString second = music.path() + QStringLiteral("/second");
    const QStringList firstSongs = MakeTree(first, 40, 15);
    const QStringList secondSongs = MakeTree(second, 7, 3);
    ASSERT_EQ(firstSongs.size(), 40);
    ASSERT_EQ(secondSongs.size(), 7);
    struct Case {
        const char* Name;
        bool Clear;         // the list cleared during the first walk
        bool SecondFolder;  // then (or else meanwhile) the second folder
    };
    const Case cases[] = {{"a Clear", true, false},
                          {"a Clear, then a second folder", true, true},
                          {"a second folder", false, true}};
    ASSERT_NO_FATAL_FAILURE(Start());
    fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
    TfmPlayCenter* page = PlayPage();
    auto* count = page->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
    ASSERT_NE(count, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PageAction("actClearPlaylist")->trigger();
        ASSERT_TRUE(WaitFor([&] { return !Part().IsSaving(); }, 60000));
        std::shared_ptr<WalkHold> hold = HoldWalks();
        ASSERT_NO_FATAL_FAILURE(AddFolder(first));
        ASSERT_TRUE(WaitFor([&] { return hold->Begun == 1; }, 60000)) << "the folder is not walked apart";
        ASSERT_TRUE(Part().IsWalkingFolder());
        if (c.Clear) PageAction("actClearPlaylist")->trigger();
        if (c.SecondFolder) {
            ASSERT_NO_FATAL_FAILURE(AddFolder(second));
        }
        // The first walk is still held: nothing of it could be in yet. A
        // folder asked after a Clear is walked at once, one asked after a
        // folder being walked waits for it.
        const int walks = c.Clear && c.SecondFolder ? 2 : 1;
        ASSERT_TRUE(WaitFor([&] { return hold->Begun == walks; }, 60000)) << hold->Begun;
        hold->Release = true;
        ASSERT_TRUE(WaitFor([&] { return !Part().IsAdding() && !Part().IsSaving(); }, 60000));
        zyntest::Pump(50);
        QStringList expected;
        if (!c.Clear) expected << firstSongs;
        if (c.SecondFolder) expected << secondSongs;
        EXPECT_EQ(ListedFiles(), expected);
        EXPECT_EQ(page->Model->rowCount(), expected.size());
        EXPECT_EQ(count->text(), QString::number(expected.size()));
        EXPECT_EQ(SavedFiles(), expected) << "on disk";
        // The first walk was told it was no longer wanted when a Clear
        // dropped it; no other walk was.
        EXPECT_EQ(hold->Cancelled, c.Clear ? 1 : 0);
    }
}

// A quit while a folder is walked on a disk that does not answer: the quit
// ends at once, the list is saved as it was, and the walk, let go after
// the program is gone, ends by itself without touching what the quit freed.
TEST_F(AddFolderTest, AQuitDuringAHeldWalkEndsWithoutWaitingForIt) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString folder = music.path() + QStringLiteral("/held");
    ASSERT_EQ(MakeTree(folder, 20, 5).size(), 20);
    {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < 2; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = Song();
            e->Title = QStringLiteral("Kept %1").arg(i);
        }
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitFor([&] { return !Part().IsReadingList(); }, 60000));
    ASSERT_EQ(List()->GetCount(), 2);
    std::shared_ptr<WalkHold> hold = HoldWalks();
    // What the walk keeps of the test: gone once the walk's thread is.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> walkLives = token;
    TKvoCoreNowPlaying::FolderWalkBegins = [hold, token](const std::function<bool()>& Cancel) { hold->Hold(Cancel); };
    token.reset();
    ASSERT_NO_FATAL_FAILURE(AddFolder(folder));
    ASSERT_TRUE(WaitFor([&] { return hold->Begun == 1; }, 60000)) << "the folder is not walked apart";
    TKvoCoreNowPlaying::FolderWalkBegins = nullptr;

    QElapsedTimer quit;
    quit.start();
    window->CloseProgram();
    window.reset();
    // The walk is still held: a quit that waited for it would have ended
    // only once the walk went on by itself.
    EXPECT_EQ(hold->Left, 0) << "the quit waited for the walk";
    EXPECT_LT(quit.elapsed(), 20000) << "ms";
    const QStringList saved = SavedFiles();
    EXPECT_EQ(saved, QStringList({Song(), Song()}));
    hold->Release = true;
    EXPECT_TRUE(WaitFor([&] { return walkLives.expired(); }, 60000)) << "the walk never ended";
    EXPECT_EQ(hold->Cancelled, 1) << "the quit did not stop the walk";
}
