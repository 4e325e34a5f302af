#pragma once
// Helpers of the benchmarks that start the program itself as a process: a
// copy of the built program folder laid out as installed, the environment
// that keeps its settings and socket in folders of the benchmark's own, and
// a fresh Xvfb for the xcb mode (where the window system and GL cost show).
#include "../tests/support/copytree.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdio>

namespace benchprogram {

using zyntest::CopyTree;

// Copies the program the build laid out beside the benchmarks (the "program"
// folder) into Folder, with the browser engine module beside it and its
// texts and pictures, as installed; the copied program's path, or empty
// (with a message) when the program was not built.
inline QString InstallProgram(const QString& BenchDir, const QString& Folder) {
    const QString built = BenchDir + QStringLiteral("/program/");
    const QString exe = Folder + QStringLiteral("/ZynPlayer");
    if (!QFile::copy(built + QStringLiteral("ZynPlayer"), exe)) {
        std::fprintf(stderr, "build the program first (target ZynPlayer, %s)\n", qPrintable(built));
        return QString();
    }
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(built + QStringLiteral("libzyn_webengine.so"), Folder + QStringLiteral("/libzyn_webengine.so"));
    for (const char* folder : {"Languages", "Skins", "Images"})
        CopyTree(built + QLatin1String(folder), Folder + '/' + QLatin1String(folder));
    return exe;
}

// The environment of a started program: its settings, data and per-user
// socket in the benchmark's folders, on the platform Mode ("offscreen" or
// "xcb"), on the X display Display when one is given.
inline QProcessEnvironment ProgramEnvironment(const QString& Mode, const QString& Runtime, const QString& Home,
                                              const QString& Display = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", Runtime);
    env.insert("HOME", Home);
    env.insert("XDG_CONFIG_HOME", Home + "/config");
    env.insert("XDG_DATA_HOME", Home + "/data");
    env.insert("QT_QPA_PLATFORM", Mode);
    if (!Display.isEmpty()) env.insert("DISPLAY", Display);
    return env;
}

// Builds a small Qt program from Source with the system compiler against
// the same Qt (-O2, no library of ours) as Dir/Name; Modules are its
// pkg-config names.
inline bool Compile(const QString& Dir, const QString& Name, const QByteArray& Source, const char* Modules) {
    QFile src(Dir + "/" + Name + ".cpp");
    if (!src.open(QIODevice::WriteOnly)) return false;
    src.write(Source);
    src.close();
    QProcess cc;
    cc.setWorkingDirectory(Dir);
    cc.start("sh", {"-c", QString("c++ -O2 -fPIC -std=c++17 %1.cpp -o %1 $(pkg-config --cflags --libs %2)")
                              .arg(Name, QString::fromLatin1(Modules))});
    cc.waitForFinished(180000);
    if (cc.exitCode() != 0 || !QFile::exists(Dir + "/" + Name)) {
        std::fprintf(stderr, "cannot build %s: %s\n", qPrintable(Name), cc.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The peer of the program's first copy: a main window shown, and a local
// socket (its path given as the argument) answering "show" and "quit" as
// the program's per-user socket does.
inline const char kBareWindowSource[] = R"CPP(
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
    int main(int argc, char** argv) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(960, 700);
        window.show();
        QLocalServer server;
        QLocalServer::removeServer(argv[1]);
        server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server.listen(argv[1])) return 2;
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
)CPP";

// A fresh X server for the xcb mode; Display is its name once Start answered
// true. Ended with the object.
struct XServer {
    QProcess Process;
    QString Display;
    bool Start() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) return false;
        for (int n = 90; n < 140; ++n) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            Process.start(xvfb, {QString(":%1").arg(n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
            if (!Process.waitForStarted(5000)) return false;
            for (int i = 0; i < 100; ++i) {
                if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n))) {
                    Display = QString(":%1").arg(n);
                    return true;
                }
                if (Process.state() == QProcess::NotRunning) break;
                QThread::msleep(50);
            }
            Process.kill();
            Process.waitForFinished();
        }
        return false;
    }
    // What a benchmark's mode needs: a server of its own under xcb, none
    // offscreen. False (and the mode is said to be left out) when xcb has
    // no server.
    bool StartFor(const QString& Mode) {
        if (Mode != "xcb" || Start()) return true;
        std::printf("xcb: Xvfb is not installed or did not start; mode left out\n");
        return false;
    }
    ~XServer() {
        if (Process.state() != QProcess::NotRunning) {
            Process.terminate();
            if (!Process.waitForFinished(5000)) Process.kill();
            Process.waitForFinished();
        }
    }
};

}  // namespace benchprogram
