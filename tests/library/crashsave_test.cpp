// A save killed at any moment leaves every data file either as it was or as
// the new save wrote it, and no id is handed out twice afterwards. The
// saving side is this test program itself, started again as a child that
// saves in a loop until it is killed.
#include "librarytestsupport.h"

#include "support/eventwait.h"

#include <QCoreApplication>
#include <cstdio>

// The child: runs only when the parent names its library folder.
TEST(LibrarySaveLoop, ChildSavesUntilKilled) {
    const QString folder = qEnvironmentVariable("ZYN_LIBRARY_SAVE_LOOP");
    if (folder.isEmpty()) GTEST_SKIP() << "started by LibraryCrash only";
    SetApplicationFile(folder + QStringLiteral("/ZynPlayer"));
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    TKvoMediaManager m;
    m.LoadLibrary();
    for (int round = 0;; ++round) {
        TKvoSongItem* s = m.Songs()->NewSong();
        s->SetTitle(QStringLiteral("Round %1").arg(round, 6, 10, QLatin1Char('0')));
        m.Songs()->AddSong(s);
        m.Playlists()->GetPlaylist(0)->Rename(round % 2 ? QStringLiteral("Odd") : QStringLiteral("Even"));
        m.SaveLibrary(true);
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

class LibraryCrash : public LibraryFolderTest {};

TEST_F(LibraryCrash, KilledSavesLeaveWholeFilesAndFreshIds) {
    WriteFixtures();
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZYN_LIBRARY_SAVE_LOOP"), Dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibrarySaveLoop.ChildSavesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray out;
        // Killed after a few whole saves, in the middle of whatever it is
        // writing then.
        const int wanted = 3 + attempt * 5;
        ASSERT_TRUE(zyntest::WaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.count("saved ") >= wanted;
            },
            120000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));

        TKvoMediaManager* m = NewManager();
        ASSERT_NO_THROW(m->LoadLibrary());
        EXPECT_TRUE(m->DamagedFiles.isEmpty());
        int32_t highest = 0;
        for (int i = 0; i < m->Songs()->SongCount(); ++i) highest = std::max(highest, m->Songs()->GetSong(i)->SongId);
        EXPECT_GE(m->Songs()->SongCount(), 3 + wanted - 1);
        EXPECT_GT(std::unique_ptr<TKvoSongItem>(m->Songs()->NewSong())->SongId, highest);
        EXPECT_EQ(m->Artists()->GetArtistCount(), 1);
        Manager.reset();
    }
}
