// The program's speed tricks, each timed against the same build without it
// (see platform/speedtricks.h), in one run: every trick alone switched off
// (ZYN_SPEED_TRICKS_OFF) beside all of them on, on the work each was made
// for, with the generated library of 100 000 songs:
//  - library load: the library manager reading the ten data files;
//  - page open: the library page's loader reading them, the page made and
//    its first view painted (as librarypage_bench opens it);
//  - program start: ZynPlayer, with that library in its program folder,
//    from exec to its first answer on the per-user socket (its window shown,
//    as mainwindow_bench measures it).
// Each is a fresh process; the variants take turns in every round (their
// order rotated), so all meet the same machine load. Minimum, median and
// maximum of wall and CPU seconds, the load average, and each variant's
// change against all tricks on (positive: slower without the trick, that
// is, the trick wins).
//
//   cmake --build build --target speedtricks_bench ZynPlayer program_pictures && ./build/speedtricks_bench [rounds=7]
//   [songs]
#include "../tests/support/copytree.h"
#include "benchlibrary.h"
#include "benchstats.h"
#include "foundation/apppaths.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "platform/instanceguard.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmlocalmanloader.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

const char kName[] = "Zyn Media Player";

// The tricks, by the names the switch knows; "" is all of them on.
const char* const kVariants[] = {"", "heaproom", "threadroom", "itempools"};

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A child: prints "wall cpu songs".
int RunLoad(const QString& Dir) {
    SetApplicationFile(Dir + QStringLiteral("/ZynPlayer"));
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer t;
    t.start();
    TKvoMediaManager m;
    m.LoadLibrary();
    std::printf("%.4f %.4f %d\n", t.nsecsElapsed() / 1e9, ProcessCpuSeconds() - cpu, m.Songs()->SongCount());
    return 0;
}

int RunPageOpen(const QString& Dir) {
    SetApplicationFile(Dir + QStringLiteral("/ZynPlayer"));
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer t;
    t.start();
    TfmLocalManLoader loader;
    loader.BeginOpenLibrary();
    TfmLocalManager* page = loader.CreateLibraryPage();
    page->resize(1000, 700);
    page->show();
    loader.OpenLibrary();
    QCoreApplication::processEvents();
    page->repaint();
    std::printf("%.4f %.4f %d\n", t.nsecsElapsed() / 1e9, ProcessCpuSeconds() - cpu,
                loader.SongsManager()->LocalMan()->MediaManager->Songs()->SongCount());
    loader.CloseLibrary();
    return 0;
}

struct TRun {
    double Wall = -1, Cpu = -1;
};

TRun RunChild(const QString& Mode, const QString& Dir, const char* Off) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYN_SPEED_TRICKS_OFF"), QString::fromLatin1(Off));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), Mode, Dir});
    p.waitForFinished(-1);
    const QStringList v = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (v.size() < 3 || v[2].toInt() <= 0) return {};
    return {v[0].toDouble(), v[1].toDouble()};
}

// Exec to the program's first answer, then quit; CPU of the whole process.
TRun RunProgram(const QString& Exe, const QString& Home, const char* Off) {
    TRun r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZYN_SPEED_TRICKS_OFF"), QString::fromLatin1(Off));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer clock;
    clock.start();
    p.start(Exe, {});
    if (!p.waitForStarted(10000)) return r;
    bool up = false;
    while (clock.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        if ((up = InstanceGuard::SendCommand(QString::fromLatin1(kName), "show", 200))) break;
        QThread::usleep(500);
    }
    if (!up) return r;
    r.Wall = clock.nsecsElapsed() / 1e9;
    InstanceGuard::SendCommand(QString::fromLatin1(kName), "quit", 5000);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.Wall = -1;
        return r;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    // The whole process's, its quit included: for information.
    r.Cpu = cpu(after) - cpu(before);
    return r;
}

using zyntest::CopyTree;

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child"))
        return args[2] == QLatin1String("load") ? RunLoad(args[3]) : RunPageOpen(args[3]);
    const int rounds = args.size() >= 2 ? std::max(1, args[1].toInt()) : 7;
    BenchLibraryShape shape;
    if (args.size() >= 3) shape.Songs = std::max(1, args[2].toInt());

    // The program folder: the program, its shipped files and the library.
    QTemporaryDir program, runtime, home;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString dir = program.path();
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/program/");
    const QString exe = program.filePath(QStringLiteral("ZynPlayer"));
    if (!QFile::copy(built + QStringLiteral("ZynPlayer"), exe)) {
        std::fprintf(stderr, "build the program first (%s)\n", qPrintable(built));
        return 1;
    }
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(built + QStringLiteral("libzyn_webengine.so"), program.filePath(QStringLiteral("libzyn_webengine.so")));
    for (const char* folder : {"Languages", "Skins", "Images"})
        CopyTree(built + QLatin1String(folder), program.filePath(QLatin1String(folder)));
    SetApplicationFile(exe);
    {
        TKvoMediaManager m;
        m.LoadLibrary();
        BuildBenchLibrary(m, shape);
        m.SaveLibrary(false);
    }
    // The library's data files, kept as the loads find them (a program run
    // saves the library again when it quits).
    const QString data = dir + QStringLiteral("/Librarys");
    const QString saved = home.filePath(QStringLiteral("Librarys"));
    CopyTree(data, saved);
    auto restore = [&] {
        QDir(data).removeRecursively();
        CopyTree(saved, data);
    };

    struct TScenario {
        const char* Name;
        std::function<TRun(const char*)> Run;
    };
    const TScenario scenarios[] = {
        {"library load", [&](const char* off) { return RunChild(QStringLiteral("load"), dir, off); }},
        {"page open to first paint", [&](const char* off) { return RunChild(QStringLiteral("page"), dir, off); }},
        {"program start to first window",
         [&](const char* off) {
             const TRun r = RunProgram(exe, home.path(), off);
             restore();
             return r;
         }},
    };
    constexpr int kVariantCount = int(std::size(kVariants));
    std::printf("speedtricks_bench: %d songs, %d rounds; change of the medians without a trick against all on\n",
                shape.Songs, rounds);
    PrintLoadAverage("before");
    for (const TScenario& s : scenarios) {
        // One run of each first, not counted: every variant starts from warm files.
        for (const char* v : kVariants) s.Run(v);
        std::vector<BenchRuns> wall(kVariantCount), cpu(kVariantCount);
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < kVariantCount; ++k) {
                const int i = (k + round) % kVariantCount;
                const TRun r = s.Run(kVariants[i]);
                if (r.Wall < 0) {
                    std::fprintf(stderr, "%s without %s: the run failed\n", s.Name, kVariants[i]);
                    return 1;
                }
                wall[i].Add(r.Wall);
                cpu[i].Add(r.Cpu);
            }
        }
        std::printf("  %s:\n", s.Name);
        for (int i = 0; i < kVariantCount; ++i) {
            const std::string name = i == 0 ? std::string("all tricks on") : std::string("without ") + kVariants[i];
            PrintRuns((name + ", wall").c_str(), wall[i], "s");
            PrintRuns((name + ", CPU").c_str(), cpu[i], "s");
        }
        for (int i = 1; i < kVariantCount; ++i) {
            const double w = wall[i].Median(), c = cpu[i].Median();
            const double w0 = wall[0].Median(), c0 = cpu[0].Median();
            std::printf("  = %s without %-10s %+5.1f%% wall, %+5.1f%% CPU (positive: the trick wins)\n", s.Name,
                        kVariants[i], 100 * (w - w0) / std::max(1e-9, w0), 100 * (c - c0) / std::max(1e-9, c0));
        }
    }
    PrintLoadAverage("after");
    return 0;
}
