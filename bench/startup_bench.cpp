// Benchmark: start-up time of the program from exec to exit, as a second
// copy (it asks the running copy to show itself and ends) and as a first
// copy (up to the main-window step), beside a minimal QApplication program
// (compiled here with the system compiler against the same Qt, -O2, so it
// carries no library of ours) in the same run. Runs alternate, so every peer
// meets the same machine load; medians of 15 runs each.
//
//   cmake --build build --target startup_bench ZynPlayer && ./build/startup_bench
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/instanceguard.h"

namespace {

constexpr int kRuns = 15;

void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest = to + '/' + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(f, dest);
    }
}

// Milliseconds from start to exit; the event loop runs meanwhile, so a held
// instance guard answers.
double TimeRun(const QString& exe, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    p.start(exe, args);
    if (p.state() != QProcess::NotRunning) loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitCode() != 0) std::fprintf(stderr, "%s exited with %d\n", qPrintable(exe), p.exitCode());
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    {
        QFile src(work.filePath("minimal.cpp"));
        src.open(QIODevice::WriteOnly);
        src.write("#include <QApplication>\n"
                  "int main(int argc, char** argv) { QApplication app(argc, argv); return 0; }\n");
    }
    QProcess cc;
    cc.setWorkingDirectory(work.path());
    cc.start("sh", {"-c", "c++ -O2 -fPIC -std=c++17 minimal.cpp -o minimal "
                          "$(pkg-config --cflags --libs Qt6Widgets)"});
    cc.waitForFinished(120000);
    if (cc.exitCode() != 0 || !QFile::exists(work.filePath("minimal"))) {
        std::fprintf(stderr, "cannot build the minimal program: %s\n", cc.readAllStandardError().constData());
        return 1;
    }
    const QString built = QCoreApplication::applicationDirPath() + "/program";
    QTemporaryDir program, runtime;
    if (!QFile::copy(built + "/ZynPlayer", program.filePath("ZynPlayer"))) {
        std::fprintf(stderr, "build the program first (target ZynPlayer)\n");
        return 1;
    }
    QFile::setPermissions(program.filePath("ZynPlayer"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CopyTree(built + "/Languages", program.filePath("Languages"));
    CopyTree(built + "/Skins", program.filePath("Skins"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    const QString minimalExe = work.filePath("minimal");
    const QString exe = program.filePath("ZynPlayer");
    std::vector<double> minimal, second, first;
    InstanceGuard held(QStringLiteral("Zyn Media Player"));
    held.SetAcceptedCommands({"show", "quit"});
    int shows = 0;
    held.OnCommand = [&](const QByteArray&) { ++shows; };
    for (int i = 0; i < kRuns + 1; ++i) {
        const double m = TimeRun(minimalExe, {}, env);
        held.TryAcquire();
        held.Listen();
        const double s = TimeRun(exe, {}, env);
        held.Release();
        const double f = TimeRun(exe, {}, env);
        if (i == 0) continue;  // the first round warms the page cache for all three
        minimal.push_back(m);
        second.push_back(s);
        first.push_back(f);
    }
    const double mm = Median(minimal), ms = Median(second), mf = Median(first);
    std::printf("minimal QApplication program: %8.1f ms\n", mm);
    std::printf("second copy (exec to exit):   %8.1f ms  ratio %.2f (target <= 1.5)\n", ms, ms / mm);
    std::printf("first copy to main window:    %8.1f ms  ratio %.2f\n", mf, mf / mm);
    std::printf("show requests served: %d of %d\n", shows, kRuns + 1);
    return 0;
}
