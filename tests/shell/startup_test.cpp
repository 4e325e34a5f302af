// The built program's start-up, run from a private program folder.
#include "platform/instanceguard.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "support/pinnedfile.h"
#include "support/procmaps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Every file below `dir` with a hash of its bytes.
QMap<QString, QByteArray> HashSnapshot(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        out[QDir(dir).relativeFilePath(f)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }
    return out;
}

// The offscreen platform as this test program runs on it (its screen a
// desktop's): the program started by a test shows its window there too.
QString OffscreenPlatform() {
    const QString own = qEnvironmentVariable("QT_QPA_PLATFORM");
    return own.startsWith(QLatin1String("offscreen")) ? own : QStringLiteral("offscreen");
}

class ProgramStart : public ::testing::Test {
protected:
    QTemporaryDir program, runtime, home;
    QByteArray oldRuntime;
    void SetUp() override {
        const QString exe = QStringLiteral(ZYN_PROGRAM_DIR "/ZynPlayer");
        ASSERT_TRUE(QFile::exists(exe));
        ASSERT_TRUE(QFile::copy(exe, program.filePath("ZynPlayer")));
        QFile::setPermissions(program.filePath("ZynPlayer"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        CopyTree(ZYN_SOURCE_DIR "/resources", program.path());
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override {
        if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }
    // Runs the program while the event loop goes on; its standard output.
    QString Run(int& exitCode) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", OffscreenPlatform());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program.filePath("ZynPlayer"), {});
        EXPECT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(zyntest::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000));
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(ProgramStart, ASecondCopyAsksTheFirstToShowAndWritesOnlyTheLanguage) {
    InstanceGuard held(QStringLiteral("Zyn Media Player"));
    ASSERT_TRUE(held.TryAcquire());
    held.SetAcceptedCommands({"show", "quit"});
    QList<QByteArray> got;
    held.OnCommand = [&](const QByteArray& c) { got << c; };
    ASSERT_TRUE(held.Listen());
    const auto before = HashSnapshot(program.path());
    int code = -2;
    const QString out = Run(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, (QList<QByteArray>{"show"}));
    EXPECT_FALSE(out.contains("ZynPlayer ")) << out.toStdString();
    auto after = HashSnapshot(program.path());
    ASSERT_TRUE(after.contains("ZynPlayer.ini"));
    after.remove("ZynPlayer.ini");
    EXPECT_EQ(after, before);
    QFile ini(program.filePath("ZynPlayer.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& l : ini.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) lines << QString::fromLatin1(l.trimmed());
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "[Languages]");
    EXPECT_TRUE(lines[1].startsWith("ActiveLanguage=")) << lines[1].toStdString();
    EXPECT_FALSE(QDir(home.path()).exists("config/autostart"));
}

// The program binary, started in the background with the test's
// environment; it runs until it is asked to end.
class RunningProgram {
public:
    QProcess p;
    RunningProgram(const QString& exe, const QString& runtime, const QString& home, const QStringList& args = {},
                   const QString& platform = OffscreenPlatform()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("QT_QPA_PLATFORM", platform);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Ctrl-C and Ctrl-\ reach it as they reach a terminal's foreground
        // job, even when this test runs where they are ignored.
        p.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGQUIT, SIG_DFL);
        });
        p.start(exe, args);
    }
    ~RunningProgram() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    // Ready once it answers on its instance socket.
    bool WaitReady() {
        return zyntest::WaitFor(
            [&] {
                return p.state() == QProcess::Running &&
                       InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "show", 500);
            },
            60000);
    }
    bool WaitEnded() {
        return zyntest::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
    }
    int ExitCode() const { return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1; }
};

QStringList MainFormStateLines(const QString& iniPath) {
    QFile ini(iniPath);
    if (!ini.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    bool in = false;
    for (const QByteArray& raw : ini.readAll().split('\n')) {
        const QString l = QString::fromLatin1(raw.trimmed());
        if (l.startsWith('[')) in = l == "[MainFormState]";
        else if (in && !l.isEmpty()) out << l;
    }
    return out;
}

// The quit command, and each signal that asks a program to end: SIGTERM,
// SIGHUP, and Ctrl-C or Ctrl-\ in the terminal it runs in (SIGINT, SIGQUIT).
TEST_F(ProgramStart, QuitAndTheEndingSignalsEachSaveAndEndWithZero) {
    for (const int bySignal : {0, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(bySignal ? strsignal(bySignal) : "quit");
        QFile::remove(program.filePath("ZynPlayer.ini"));
        RunningProgram first(program.filePath("ZynPlayer"), runtime.path(), home.path());
        ASSERT_TRUE(first.WaitReady()) << bySignal;
        if (bySignal) ::kill(pid_t(first.p.processId()), bySignal);
        else EXPECT_TRUE(InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "quit", 5000));
        ASSERT_TRUE(first.WaitEnded()) << bySignal;
        EXPECT_EQ(first.ExitCode(), 0) << bySignal;
        const QStringList state = MainFormStateLines(program.filePath("ZynPlayer.ini"));
        EXPECT_TRUE(state.contains("Saved=1")) << state.join('|').toStdString();
        EXPECT_TRUE(state.contains("Width=960")) << state.join('|').toStdString();
        // The player settings and the library settings were written too.
        QFile ini(program.filePath("ZynPlayer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        EXPECT_TRUE(text.contains("[SearchSetting]")) << bySignal;
        EXPECT_TRUE(text.contains("[Playback]")) << bySignal;
        // The guard is free again.
        InstanceGuard next(QStringLiteral("Zyn Media Player"));
        EXPECT_TRUE(next.TryAcquire());
    }
}

TEST_F(ProgramStart, ASecondStartShowsTheFirstAndARestartRestoresTheBounds) {
    {
        QFile ini(program.filePath("ZynPlayer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MainFormState]\r\nWindowState=0\r\nLeft=12\r\nTop=34\r\nWidth=770\r\nHeight=555\r\nSaved=1\r\n");
    }
    RunningProgram first(program.filePath("ZynPlayer"), runtime.path(), home.path());
    ASSERT_TRUE(first.WaitReady());
    int code = -2;
    Run(code);  // a second copy: asks the first to show itself and ends
    EXPECT_EQ(code, 0);
    EXPECT_EQ(first.p.state(), QProcess::Running);
    EXPECT_TRUE(InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "quit", 5000));
    ASSERT_TRUE(first.WaitEnded());
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_EQ(MainFormStateLines(program.filePath("ZynPlayer.ini")),
              (QStringList{"WindowState=0", "Left=12", "Top=34", "Width=770", "Height=555", "Saved=1"}));
}

// A start right after a running copy was killed (kill -9): the dead copy's
// socket file is left behind, and for a moment its lock is still held (here
// by the test, as the system holds it while it tears the copy down). The
// new start finds no copy answering, waits, and once the lock is let go
// starts as the first copy, with its window, instead of ending silently.
TEST_F(ProgramStart, AStartRightAfterACopyWasKilledShowsItsWindow) {
    const QString name = QStringLiteral("Zyn Media Player");
    {
        RunningProgram killed(program.filePath("ZynPlayer"), runtime.path(), home.path());
        ASSERT_TRUE(killed.WaitReady());
        ASSERT_EQ(::kill(pid_t(killed.p.processId()), SIGKILL), 0);
        ASSERT_TRUE(killed.WaitEnded());
    }
    ASSERT_TRUE(QFile::exists(InstanceGuard::SocketPath(name))) << "the killed copy's socket file is gone";
    QFile::remove(program.filePath("ZynPlayer.ini"));
    InstanceGuard dying(name);
    ASSERT_TRUE(dying.TryAcquire());

    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", OffscreenPlatform());
    next.setProcessEnvironment(env);
    next.start(program.filePath("ZynPlayer"), {});
    ASSERT_TRUE(next.waitForStarted(10000));
    const auto cleanUp = qScopeGuard([&next] {
        if (next.state() != QProcess::NotRunning) {
            next.kill();
            next.waitForFinished(5000);
        }
    });
    // The moment: the new start met the held lock and the dead channel.
    QByteArray errors;
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            errors += next.readAllStandardError();
            return errors.contains("did not answer") || next.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(next.state(), QProcess::Running) << "ended without a window: " << errors.toStdString();
    dying.Release();
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            next.readAllStandardError();
            return next.state() == QProcess::Running && InstanceGuard::SendCommand(name, "show", 500);
        },
        60000))
        << "it never became the running copy";
    // Its window was there: the quit keeps its bounds.
    EXPECT_TRUE(InstanceGuard::SendCommand(name, "quit", 5000));
    ASSERT_TRUE(zyntest::WaitFor([&] { return next.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_TRUE(MainFormStateLines(program.filePath("ZynPlayer.ini")).contains("Saved=1"));
}

// A first start on a netbook's screen (1024 x 600): the main window, 960 x
// 700 where there is room, fits the screen, its title bar on it; the quit
// keeps those bounds.
TEST_F(ProgramStart, TheFirstStartOnASmallScreenFitsTheWindowOnIt) {
    QTemporaryDir screens;
    ASSERT_TRUE(screens.isValid());
    const QString config = screens.filePath("screens.json");
    ASSERT_FALSE(config.contains(':'));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens":[{"name":"netbook","x":0,"y":0,"width":1024,"height":600,)"
                R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    }
    ASSERT_FALSE(QFile::exists(program.filePath("ZynPlayer.ini")));
    RunningProgram first(program.filePath("ZynPlayer"), runtime.path(), home.path(), {},
                         "offscreen:configfile=" + config);
    ASSERT_TRUE(first.WaitReady());
    EXPECT_TRUE(InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "quit", 5000));
    ASSERT_TRUE(first.WaitEnded());
    EXPECT_EQ(first.ExitCode(), 0);
    QMap<QString, int> bounds;
    const QStringList state = MainFormStateLines(program.filePath("ZynPlayer.ini"));
    for (const QString& line : state) bounds[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    ASSERT_TRUE(bounds.contains("Top") && bounds.contains("Height")) << state.join('|').toStdString();
    EXPECT_EQ(bounds.value("WindowState"), 0);
    EXPECT_GE(bounds.value("Left"), 0) << state.join('|').toStdString();
    EXPECT_GE(bounds.value("Top"), 0) << state.join('|').toStdString();
    EXPECT_LE(bounds.value("Left") + bounds.value("Width"), 1024) << state.join('|').toStdString();
    EXPECT_LE(bounds.value("Top") + bounds.value("Height"), 600) << state.join('|').toStdString();
    EXPECT_EQ(bounds.value("Width"), 960) << state.join('|').toStdString();
    EXPECT_GE(bounds.value("Height"), 550) << state.join('|').toStdString();
}

// A quit writes the data files whose contents changed and leaves the others
// as they were (same inode, same change time), by the quit command and by
// SIGTERM and Ctrl-C alike. A first run quit at once leaves every data file in place.
TEST_F(ProgramStart, QuitRewritesOnlyTheDataFilesThatChanged) {
    const QStringList files{"DownloadingItems.dat",  "LocalDownMan.dat",     "Playlist.dat",
                            "GeneralMusicPaths.dat", "ExcludeRootPaths.dat", "ScanFileExts.dat"};
    {
        RunningProgram first(program.filePath("ZynPlayer"), runtime.path(), home.path());
        ASSERT_TRUE(first.WaitReady());
        EXPECT_TRUE(InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "quit", 5000));
        ASSERT_TRUE(first.WaitEnded());
        EXPECT_EQ(first.ExitCode(), 0);
    }
    for (const QString& f : files) ASSERT_TRUE(QFile::exists(program.filePath(f))) << f.toStdString();
    for (const int bySignal : {0, SIGTERM, SIGINT}) {
        SCOPED_TRACE(bySignal ? strsignal(bySignal) : "quit");
        // A mask list without the picture masks: the program adds them, so
        // this list has changed by the time it quits.
        {
            QFile exts(program.filePath("ScanFileExts.dat"));
            ASSERT_TRUE(exts.open(QIODevice::WriteOnly | QIODevice::Truncate));
            exts.write("*.MP3\r\n");
        }
        std::vector<std::unique_ptr<zyntest::PinnedFile>> pins;
        for (const QString& f : files) pins.push_back(std::make_unique<zyntest::PinnedFile>(program.filePath(f)));
        // The library opens (and adds the masks as it reads the mask list)
        // once the first frame is up; a quit before then leaves its files as
        // they are. The quit comes once the program has opened the list.
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        const auto closeOpens = qScopeGuard([opens] { ::close(opens); });
        ASSERT_GE(::inotify_add_watch(opens, QFile::encodeName(program.filePath("ScanFileExts.dat")).constData(),
                                      IN_OPEN),
                  0);
        RunningProgram again(program.filePath("ZynPlayer"), runtime.path(), home.path());
        ASSERT_TRUE(again.WaitReady());
        ASSERT_TRUE(zyntest::WaitFor(
            [opens] {
                alignas(inotify_event) char events[4096];
                return ::read(opens, events, sizeof events) > 0;
            },
            60000))
            << "the program never read its mask list";
        // Answering again once its loop is free.
        ASSERT_TRUE(again.WaitReady());
        if (bySignal) ::kill(pid_t(again.p.processId()), bySignal);
        else EXPECT_TRUE(InstanceGuard::SendCommand(QStringLiteral("Zyn Media Player"), "quit", 5000));
        ASSERT_TRUE(again.WaitEnded());
        EXPECT_EQ(again.ExitCode(), 0);
        for (size_t i = 0; i + 1 < pins.size(); ++i) EXPECT_TRUE(pins[i]->Untouched()) << files[int(i)].toStdString();
        EXPECT_FALSE(pins.back()->Untouched());
        QFile exts(program.filePath("ScanFileExts.dat"));
        ASSERT_TRUE(exts.open(QIODevice::ReadOnly));
        EXPECT_EQ(exts.readAll(), QByteArray("*.MP3\r\n*.JPG\r\n*.JPEG\r\n*.GIF\r\n*.PNG\r\n*.BMP\r\n"));
    }
}

// The browser engine is opened when a page is first needed, never at
// start-up: a new user's start (no home page: the browser page shows its
// empty tab) maps none of the engine's libraries and starts none of its
// helper processes, while a start whose browser has a home page to show
// opens the engine once the tab navigates to it. Read from the running
// program's own mappings and children.
TEST_F(ProgramStart, TheBrowserEngineIsOpenedOnlyWhenATabNavigates) {
    const auto engineIn = [](qint64 Pid) {
        for (const QString& file : zyntest::MappedFilesOf(Pid))
            if (file.contains("libQt6WebEngineCore")) return true;
        return false;
    };
    const auto engineHelpers = [](qint64 Pid) {
        int n = 0;
        for (const QString& name : zyntest::ChildNamesOf(Pid)) n += name.startsWith("QtWebEngine");
        return n;
    };
    // The engine module beside the program, as installed.
    ASSERT_TRUE(QFile::copy(ZYN_PROGRAM_DIR "/libzyn_webengine.so", program.filePath("libzyn_webengine.so")));
    {
        RunningProgram first(program.filePath("ZynPlayer"), runtime.path(), home.path());
        ASSERT_TRUE(first.WaitReady());
        // The browser page's first tab and the hidden pages come on timers
        // started before that answer. Once their times are past, each answer
        // is given from a turn of the loop that has run every timer then due,
        // and the pages are built one a turn: as many answers as there are
        // steps, and every step has run.
        QThread::msleep(5000);
        for (int step = 0; step < 6; ++step) ASSERT_TRUE(first.WaitReady());
        const qint64 pid = first.p.processId();
        ASSERT_FALSE(zyntest::MappedFilesOf(pid).isEmpty());
        EXPECT_FALSE(engineIn(pid));
        EXPECT_EQ(engineHelpers(pid), 0);
        first.p.terminate();
        ASSERT_TRUE(first.WaitEnded());
    }
    // The portal's address where a user's copy has it (each language's
    // settings file): the first tab navigates to it after start-up.
    for (const char* language : {"English", "ChineseGB", "ChineseBig5"}) {
        QFile ini(program.filePath(QString("Languages/%1/Settings.ini").arg(language)));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\r\n[Portal]\r\nBaseUrl=http://127.0.0.1:9/portal/\r\n");
    }
    RunningProgram second(program.filePath("ZynPlayer"), runtime.path(), home.path());
    ASSERT_TRUE(second.WaitReady());
    const qint64 pid = second.p.processId();
    EXPECT_TRUE(zyntest::WaitFor([&] { return engineIn(pid); }, 30000));
    EXPECT_TRUE(zyntest::WaitFor([&] { return engineHelpers(pid) > 0; }, 30000));
    second.p.terminate();
    ASSERT_TRUE(second.WaitEnded());
}

}  // namespace

// The browser engine is opened on first use: the program names none of its
// libraries, directly or through another, so the loader never maps it at start.
TEST(ProgramBinary, NeitherNamesNorPullsInTheBrowserEngine) {
    const QString exe = QStringLiteral(ZYN_PROGRAM_DIR "/ZynPlayer");
    ASSERT_TRUE(QFile::exists(exe));
    QProcess readelf;
    readelf.start("readelf", {"-d", exe});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    ASSERT_TRUE(dynamic.contains("(NEEDED)")) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains("WebEngine")) << dynamic.toStdString();
    QProcess ldd;
    ldd.start("ldd", {exe});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString all = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(all.contains("libQt6Widgets")) << all.toStdString();
    EXPECT_FALSE(all.contains("WebEngine")) << all.toStdString();
    // The engine lives in the module beside the program.
    ldd.start("ldd", {QStringLiteral(ZYN_PROGRAM_DIR "/libzyn_webengine.so")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(ldd.readAllStandardOutput()).contains("libQt6WebEngineCore"));
}
