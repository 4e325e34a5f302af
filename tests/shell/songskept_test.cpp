// Songs added to a new library through the program core's add (the road of
// finished downloads and of files put in Now Playing) are all there at the
// next start, however the program ended: by its own Exit, or by Ctrl-C in
// the terminal it was started from (SIGINT), which ends it as Exit does.
// The songs are made by ffmpeg: three of one artist in one folder, with
// titles of their own or with no title at all. (Ended without its shutdown,
// the program loses what the library's autosave interval held back: every
// song after the first, which saves at once.)
#include "foundation/kvolocalsettings.h"
#include "library/kvosongitem.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "support/audiocapture.h"
#include "support/childentry.h"

#include <QProcess>
#include <csignal>
#include <cstdio>

using zyntest::WaitFor;

namespace {

// Three songs of the artist "Band" in Folder, each a tone of its own, made
// by ffmpeg; titled "Alpha", "Bravo", "Charlie" or without a title.
QStringList MakeBandSongs(const QString& Folder, bool Titled) {
    QDir().mkpath(Folder);
    QStringList files;
    const char* titles[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i) {
        const QString file = Folder + QStringLiteral("/track%1.mp3").arg(i + 1);
        QStringList args{"-f",        "lavfi",
                         "-i",        QStringLiteral("sine=frequency=%1:duration=2").arg(440 + 110 * i),
                         "-ac",       "2",
                         "-c:a",      "libmp3lame",
                         "-b:a",      "128k",
                         "-metadata", "artist=Band"};
        if (Titled) args << "-metadata" << QStringLiteral("title=%1").arg(titles[i]);
        if (!audiotest::MakeWithFfmpeg(args, file)) return {};
        files << file;
    }
    return files;
}

// The songs of the library's files, by file name.
QStringList KeptLibraryFiles(TfmZynPlayer& Window) {
    QStringList names = Window.Core().Library().LibraryFileNames();
    names.sort();
    return names;
}

class SongsKept : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
    }
    // Starts the program and waits for its library to open.
    void StartWithLibrary() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(WaitFor([this] { return window->Core().OpenedLibrary() != nullptr; }, 60000));
    }
    // The next start of the program in the same folder.
    void Restart() {
        window.reset();
        ForgetProgramStart();
        RenewGlobalResources();
        ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    }
};

}  // namespace

// Added by the core's add and the program quit by its own Exit, the three
// songs come back, titled or not.
TEST_F(SongsKept, SongsAddedThroughTheCoreAreThereAfterExit) {
    int expected = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithLibrary());
    for (const bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "titled" : "no titles");
        const QStringList files =
            MakeBandSongs(music.filePath(titled ? QStringLiteral("titled") : QStringLiteral("plain")), titled);
        ASSERT_EQ(files.size(), 3) << "ffmpeg failed";
        for (const QString& f : files) ASSERT_NE(window->Core().Library().AddFileToLibrary(f, false), nullptr);
        expected += 3;
        ASSERT_EQ(window->Core().Library().SongCount(), expected);
        const QStringList before = KeptLibraryFiles(*window);
        window->findChild<QAction*>("actQuit")->trigger();
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(window->Core().Library().SongCount(), expected);
        EXPECT_EQ(KeptLibraryFiles(*window), before);
    }
}

namespace {

// The program started as its main starts it, in the program folder the
// parent named, its songs put in Now Playing as a drop puts them (each
// joins the library through the core's add); then it runs until it ends.
int ProgramWithSongsInNowPlaying(int argc, char** argv) {
    QApplication app(argc, argv);
    QByteArray oldConfig;
    EnterProgramFolder(qEnvironmentVariable("ZYN_PROGRAM_FOLDER"), qEnvironmentVariable("ZYN_CONFIG_FOLDER"),
                       oldConfig);
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    std::unique_ptr<TfmZynPlayer> window;
    if (!StartAsTheProgramDoes(window)) return 3;
    window->Notifier = [](const QString&, const QString&) {};
    if (!WaitFor([&] { return window->Core().OpenedLibrary() != nullptr; }, 60000)) return 4;
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    if (!play) return 5;
    const QStringList files = qEnvironmentVariable("ZYN_SONGS").split(QLatin1Char('\n'));
    play->AddFiles(files);
    if (!WaitFor([&] { return !window->Core().NowPlaying().IsAdding(); }, 60000)) return 6;
    if (window->Core().Library().SongCount() != files.size()) return 7;
    std::printf("ready %d\n", int(window->Core().Library().SongCount()));
    std::fflush(stdout);
    // Ends through the program's own shutdown, which ends the process.
    return app.exec() == 0 ? 8 : 9;
}
ZYN_CHILD_ENTRY(ProgramWithSongsInNowPlaying, ProgramWithSongsInNowPlaying);

}  // namespace

// Ctrl-C in the terminal: the songs the library took in, and held back from
// its autosave, are there at the next start, and so is the now-playing list.
TEST_F(SongsKept, CtrlCEndsTheProgramAsExitDoesWithTheSongsAndTheList) {
    // Three with titles and three without, in a folder each.
    const QStringList files =
        MakeBandSongs(music.filePath("titled"), true) + MakeBandSongs(music.filePath("plain"), false);
    ASSERT_EQ(files.size(), 6) << "ffmpeg failed";
    // The shared resources of this process leave the folder to the child.
    IniFile::FlushAll();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZYN_TEST_CHILD", "ProgramWithSongsInNowPlaying");
    env.insert("ZYN_PROGRAM_FOLDER", dir.path());
    env.insert("ZYN_CONFIG_FOLDER", config.path());
    env.insert("ZYN_SONGS", files.join('\n'));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", "/dev/null");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ctrl-C reaches it as it reaches a terminal's foreground job.
    child.setChildProcessModifier([] { std::signal(SIGINT, SIG_DFL); });
    child.start(zyntest::SelfPath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(WaitFor(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("ready") || child.state() == QProcess::NotRunning;
        },
        90000));
    ASSERT_TRUE(out.contains("ready 6")) << out.toStdString() << " exit " << child.exitCode();
    ::kill(pid_t(child.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "killed by the signal";
    EXPECT_EQ(child.exitCode(), 0);

    // The next start, in the same folder.
    ASSERT_NO_FATAL_FAILURE(Restart());
    QStringList expected = files;
    expected.sort();
    EXPECT_EQ(window->Core().Library().SongCount(), 6);
    EXPECT_EQ(KeptLibraryFiles(*window), expected);
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_EQ(list->GetCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list->GetItem(i)->FilePath, files[i]);
}
