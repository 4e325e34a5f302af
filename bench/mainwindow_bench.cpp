// Start-up and quit of the program beside a bare Qt program doing the least
// a window program does: both are started as processes, on the offscreen
// platform and, when Xvfb is installed, on xcb under a fresh Xvfb (where the
// window system and GL cost show); both are "up" when their first window is
// shown and the event loop answers "show" on their per-user local socket,
// and both are asked to "quit" there. The bare one is a QMainWindow and a
// QLocalServer, nothing else, compiled here with the system compiler against
// the same Qt (-O2, no library of ours). Rounds alternate which side
// goes first; minimum, median and maximum of each (target: ours at most
// twice the bare program's time, a ratio of at least 0.5x).
//
// Quit is measured twice: asked at once after the first answer, and asked
// once the program has settled (a few seconds up, its event loop free
// again), when whatever it brings up after its window (the browser engine)
// is running and has to end with it.
//
//   mainwindow_bench [runs=5] [settle seconds=4] [offscreen|xcb]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "benchprogram.h"
#include "benchstats.h"
#include "platform/instanceguard.h"

namespace {

const char kName[] = "Zyn Media Player";

struct Timing {
    double up = -1, down = -1;
};

// Start to first answer, and quit request to the end of the process, in ms.
// With SettleMs, the quit waits that long and then for one more answer.
Timing RunOnce(const QString& exe, const QStringList& args, const QProcessEnvironment& env, int SettleMs = 0) {
    Timing t;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(exe, args);
    if (!p.waitForStarted(10000)) return t;
    while (clock.elapsed() < 60000) {
        if (InstanceGuard::SendCommand(QString::fromLatin1(kName), "show", 200)) break;
        if (p.state() == QProcess::NotRunning) return t;
        QThread::usleep(500);
    }
    t.up = clock.nsecsElapsed() / 1e6;
    if (SettleMs > 0) {
        QThread::msleep(SettleMs);
        // Answered only once the event loop is free again.
        if (!InstanceGuard::SendCommand(QString::fromLatin1(kName), "show", 60000)) return t;
    }
    clock.restart();
    InstanceGuard::SendCommand(QString::fromLatin1(kName), "quit", 5000);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return t;
    }
    t.down = clock.nsecsElapsed() / 1e6;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int settleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) * 1000 : 4000;
    QStringList modes = {"offscreen", "xcb"};
    if (argc > 3) modes = {QString::fromLatin1(argv[3])};
    QTemporaryDir program, runtime, home, work;
    if (!benchprogram::Compile(work.path(), "window", benchprogram::kBareWindowSource, "Qt6Widgets Qt6Network"))
        return 1;
    const QString bareExe = work.filePath("window");
    // Both programs and this one find the socket in the same runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString exe = benchprogram::InstallProgram(QCoreApplication::applicationDirPath(), program.path());
    if (exe.isEmpty()) return 1;
    const QStringList bareArgs = {InstanceGuard::SocketPath(QString::fromLatin1(kName))};
    PrintLoadAverage("before");
    for (const QString& mode : modes) {
        benchprogram::XServer x;
        if (!x.StartFor(mode)) continue;
        const QProcessEnvironment env = benchprogram::ProgramEnvironment(mode, runtime.path(), home.path(), x.Display);
        // One run of each first, not counted: both sides start from warm files.
        RunOnce(exe, {}, env);
        RunOnce(bareExe, bareArgs, env);
        BenchRuns ourUp, ourDown, bareUp, bareDown, ourSettled, bareSettled;
        bool failed = false;
        auto keep = [&](const Timing& t, BenchRuns& up, BenchRuns& down) {
            if (t.up < 0 || t.down < 0) failed = true;
            else {
                up.Add(t.up);
                down.Add(t.down);
            }
        };
        BenchRuns settledUp;  // the start-up of the settled runs, not shown
        Alternate(
            runs,
            [&](int) {
                keep(RunOnce(exe, {}, env), ourUp, ourDown);
                keep(RunOnce(exe, {}, env, settleMs), settledUp, ourSettled);
            },
            [&](int) {
                keep(RunOnce(bareExe, bareArgs, env), bareUp, bareDown);
                keep(RunOnce(bareExe, bareArgs, env, settleMs), settledUp, bareSettled);
            });
        if (failed) {
            std::fprintf(stderr, "%s: a run failed\n", qPrintable(mode));
            return 1;
        }
        const QByteArray tag = mode.toLatin1();
        PrintComparison(("start to first window, " + tag).constData(), "ms", ourUp, "bare QMainWindow", bareUp, true,
                        ">= 0.5x");
        PrintComparison(("quit to exit, " + tag).constData(), "ms", ourDown, "bare QMainWindow", bareDown, true,
                        ">= 0.5x");
        PrintComparison(("quit once settled, " + tag).constData(), "ms", ourSettled, "bare QMainWindow", bareSettled,
                        true, ">= 0.5x");
    }
    PrintLoadAverage("after");
    return 0;
}
