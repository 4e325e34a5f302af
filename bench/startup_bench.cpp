// Benchmark: start-up time of the program, beside small Qt programs compiled
// here with the system compiler against the same Qt (-O2, no library of
// ours), in the same run:
//  - as a second copy, exec to exit (it asks the running copy to show itself
//    and ends), beside a QApplication that ends at once;
//  - as a first copy, exec to its first answer on the per-user socket (its
//    window shown and its event loop running), beside a QMainWindow with a
//    QLocalServer answering the same way; both are then asked to quit.
// Both on the offscreen platform and, when Xvfb is installed, on xcb under a
// fresh Xvfb (where the window system and GL cost show). Every process start
// counts on both sides. Rounds alternate which side goes first; the first
// round of each mode is not counted (it warms the page cache).
//
//   cmake --build build --target startup_bench ZynPlayer && ./build/startup_bench [rounds=10] [offscreen|xcb]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <signal.h>

#include "benchprogram.h"
#include "benchstats.h"
#include "platform/instanceguard.h"

namespace {

const char kName[] = "Zyn Media Player";

// Milliseconds from start to exit; the event loop runs meanwhile, so a held
// instance guard answers.
double TimeToExit(const QString& exe, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    p.start(exe, QStringList());
    if (p.state() != QProcess::NotRunning) loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitCode() != 0) std::fprintf(stderr, "%s exited with %d\n", qPrintable(exe), p.exitCode());
    return ms;
}

// Milliseconds from start to the first answer to "show" on the per-user
// socket; then asks it to quit and waits for its end. -1 when it never
// answered or did not end.
double TimeToFirstAnswer(const QString& exe, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(exe, args);
    if (!p.waitForStarted(10000)) return -1;
    double up = -1;
    while (clock.elapsed() < 60000) {
        if (InstanceGuard::SendCommand(QString::fromLatin1(kName), "show", 200)) {
            up = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (p.state() == QProcess::NotRunning) return -1;
        QThread::usleep(500);
    }
    InstanceGuard::SendCommand(QString::fromLatin1(kName), "quit", 5000);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return up;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QStringList modes = {"offscreen", "xcb"};
    if (argc > 2) modes = {QString::fromLatin1(argv[2])};
    QTemporaryDir work;
    if (!benchprogram::Compile(work.path(), "minimal",
                               "#include <QApplication>\n"
                               "int main(int argc, char** argv) { QApplication app(argc, argv); return 0; }\n",
                               "Qt6Widgets") ||
        !benchprogram::Compile(work.path(), "window", benchprogram::kBareWindowSource, "Qt6Widgets Qt6Network"))
        return 1;
    QTemporaryDir program, runtime, home;
    const QString exe = benchprogram::InstallProgram(QCoreApplication::applicationDirPath(), program.path());
    if (exe.isEmpty()) return 1;
    // The programs and this one find the socket in the same runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString socket = InstanceGuard::SocketPath(QString::fromLatin1(kName));
    const QString minimalExe = work.filePath("minimal"), windowExe = work.filePath("window");
    PrintLoadAverage("before");
    for (const QString& mode : modes) {
        benchprogram::XServer x;
        if (!x.StartFor(mode)) continue;
        const QProcessEnvironment env = benchprogram::ProgramEnvironment(mode, runtime.path(), home.path(), x.Display);
        BenchRuns minimal, second, window, first;
        InstanceGuard held(QString::fromLatin1(kName));
        held.SetAcceptedCommands({"show", "quit"});
        int shows = 0, failed = 0;
        held.OnCommand = [&](const QByteArray&) { ++shows; };
        for (int i = 0; i < rounds + 1; ++i) {
            // Second copies: a running copy (this benchmark) holds the name.
            auto ourSecond = [&](int) {
                held.TryAcquire();
                held.Listen();
                const double s = TimeToExit(exe, env);
                held.Release();
                if (i > 0) second.Add(s);
            };
            auto peerSecond = [&](int) {
                const double m = TimeToExit(minimalExe, env);
                if (i > 0) minimal.Add(m);
            };
            auto ourFirst = [&](int) {
                const double f = TimeToFirstAnswer(exe, {}, env);
                if (f < 0) ++failed;
                else if (i > 0) first.Add(f);
            };
            auto peerFirst = [&](int) {
                const double w = TimeToFirstAnswer(windowExe, {socket}, env);
                if (w < 0) ++failed;
                else if (i > 0) window.Add(w);
            };
            // One round of each pair, the pair's order following the round.
            if (i % 2 == 0) {
                ourSecond(i);
                peerSecond(i);
                ourFirst(i);
                peerFirst(i);
            } else {
                peerSecond(i);
                ourSecond(i);
                peerFirst(i);
                ourFirst(i);
            }
        }
        const QByteArray tag = mode.toLatin1();
        std::printf("%s: show requests served by the held copy %d of %d; runs that failed %d\n", tag.constData(), shows,
                    rounds + 1, failed);
        PrintComparison(("start-up, second copy, exec to exit, " + tag).constData(), "ms", second,
                        "QApplication that ends at once", minimal, true, ">= 0.67x");
        PrintComparison(("start-up, first copy, exec to first answer, " + tag).constData(), "ms", first,
                        "QMainWindow + QLocalServer", window, true);
    }
    PrintLoadAverage("after");
    return 0;
}
