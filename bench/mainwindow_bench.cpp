// Start-up and quit of the program beside a bare Qt program doing the least
// a window program does: both are started as processes on the offscreen
// platform, both are "up" when their first window is shown and the event
// loop answers "show" on their per-user local socket, and both are asked to
// "quit" there; the bare one is this benchmark run with "--bare" (a
// QMainWindow and a QLocalServer, nothing else). Several alternating runs,
// median and minimum, as ratios (target: at most 2).
//
// Quit is measured twice: asked at once after the first answer, and asked
// once the program has settled (a few seconds up, its event loop free
// again), when whatever it brings up after its window (the browser engine)
// is running and has to end with it.
//
//   mainwindow_bench [runs=5] [settle seconds=4]
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "benchstats.h"
#include "platform/instanceguard.h"

namespace {

const char kName[] = "Zyn Media Player";

int BareProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(960, 700);
    window.show();
    QLocalServer server;
    QLocalServer::removeServer(InstanceGuard::SocketPath(QString::fromLatin1(kName)));
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(InstanceGuard::SocketPath(QString::fromLatin1(kName)))) return 2;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, [s, &window] {
            const QByteArray line = s->readLine().trimmed();
            s->write("ok\n");
            s->flush();
            if (line == "quit") {
                window.close();
                QCoreApplication::quit();
            }
        });
    });
    return app.exec();
}

void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = to + '/' + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(f, dest);
    }
}

struct Timing {
    double up = -1, down = -1;
};

// Start to first answer, and quit request to the end of the process, in ms.
// With SettleMs, the quit waits that long and then for one more answer.
Timing RunOnce(const QString& exe, const QStringList& args, const QString& runtime, const QString& home,
               int SettleMs = 0) {
    Timing t;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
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
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return BareProgram(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int settleMs = argc > 2 ? std::max(0, std::atoi(argv[2])) * 1000 : 4000;
    QTemporaryDir program, runtime, home;
    // Both programs and this one find the socket in the same runtime folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The build lays the program folder out beside the benchmarks.
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/program/");
    const QString exe = program.filePath("ZynPlayer");
    if (!QFile::copy(built + QStringLiteral("ZynPlayer"), exe)) {
        std::fprintf(stderr, "build the program first (%s)\n", qPrintable(built));
        return 1;
    }
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The browser engine module sits beside the program, as installed.
    QFile::copy(built + QStringLiteral("libzyn_webengine.so"), program.filePath("libzyn_webengine.so"));
    for (const char* folder : {"Languages", "Skins", "Images"})
        CopyTree(built + QLatin1String(folder), program.filePath(QLatin1String(folder)));
    const QString self = QCoreApplication::applicationFilePath();
    // One run of each first, not counted: both sides start from warm files.
    RunOnce(exe, {}, runtime.path(), home.path());
    RunOnce(self, {"--bare"}, runtime.path(), home.path());
    BenchRuns ourUp, ourDown, bareUp, bareDown, ourSettled, bareSettled;
    for (int i = 0; i < runs; ++i) {
        const Timing ours = RunOnce(exe, {}, runtime.path(), home.path());
        const Timing bare = RunOnce(self, {"--bare"}, runtime.path(), home.path());
        const Timing oursLate = RunOnce(exe, {}, runtime.path(), home.path(), settleMs);
        const Timing bareLate = RunOnce(self, {"--bare"}, runtime.path(), home.path(), settleMs);
        if (ours.up < 0 || ours.down < 0 || bare.up < 0 || bare.down < 0 || oursLate.down < 0 || bareLate.down < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        ourUp.Add(ours.up);
        ourDown.Add(ours.down);
        bareUp.Add(bare.up);
        bareDown.Add(bare.down);
        ourSettled.Add(oursLate.down);
        bareSettled.Add(bareLate.down);
    }
    std::printf("start to first window: ZynPlayer median %.1f ms (min %.1f), bare QMainWindow median %.1f ms "
                "(min %.1f), ratio %.2f\n",
                ourUp.Median(), ourUp.Min(), bareUp.Median(), bareUp.Min(), ourUp.Median() / bareUp.Median());
    std::printf("quit to exit:          ZynPlayer median %.1f ms (min %.1f), bare QMainWindow median %.1f ms "
                "(min %.1f), ratio %.2f\n",
                ourDown.Median(), ourDown.Min(), bareDown.Median(), bareDown.Min(),
                ourDown.Median() / bareDown.Median());
    std::printf("quit once settled:     ZynPlayer median %.1f ms (min %.1f), bare QMainWindow median %.1f ms "
                "(min %.1f), ratio %.2f\n",
                ourSettled.Median(), ourSettled.Min(), bareSettled.Median(), bareSettled.Min(),
                ourSettled.Median() / bareSettled.Median());
    return 0;
}
