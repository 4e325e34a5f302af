// Copying 200 MB of songs into a folder: the sync engine beside cp of the
// same files, in one run, on the same file system and page-cache state.
// The engine syncs every file to the device before it counts as done, so cp
// is shown alone and followed by "sync FILE..." (fsync of each copy), the
// same work. The engine runs with its default pace of 1 ms per 64 KiB chunk
// (a chunk starts at least 1 ms after the one before it did) and without a
// pace. The sides take turns going first from round to round, so none
// always meets a device still busy with the other's writes.
#include "benchstats.h"
#include "benchtools.h"
#include "library/kvosynchronizecenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kFiles = 40;
constexpr qint64 kFileSize = 5 * 1024 * 1024;  // 40 x 5 MiB = 200 MiB

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

std::pair<double, double> RunEngine(const QStringList& files, const QString& target, uint32_t delay) {
    TKvoSynchronizeCenter engine;
    for (const QString& f : files) {
        TKvoSyncItem* i = engine.Items()->AddItem();
        i->CopyDelayTickCount = delay;
        i->SetSrcFileName(f);
    }
    QEventLoop loop;
    engine.OnSyncDone = [&](auto*) { loop.quit(); };
    engine.TargetFolder = target;
    const double cpu0 = ProcessCpu();
    QElapsedTimer t;
    t.start();
    engine.StartSync();
    loop.exec();
    const double wall = t.nsecsElapsed() / 1e9;
    for (int i = 0; i < engine.Items()->Count(); ++i)
        if (engine.Items()->GetItem(i)->State() != sisSyncDone) std::fprintf(stderr, "item %d not copied\n", i);
    return {wall, ProcessCpu() - cpu0};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::currentPath() + "/sync_bench_XXXXXX");
    const QString src = work.filePath("src");
    QDir().mkpath(src);
    QStringList files;
    QByteArray block(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < kFiles; ++i) {
        QRandomGenerator gen(quint32(i + 1));
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        files << src + QString("/song%1.mp3").arg(i, 2, 10, QChar('0'));
        QFile f(files.back());
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size()) return 1;
    }
    BenchRuns cpWall, cpCpu, cpSyncWall, cpSyncCpu, engWall, engCpu, eng0Wall, eng0Cpu;
    for (int round = 0; round < 3; ++round) {
        const QString a = work.filePath(QString("cp%1").arg(round)), b = work.filePath(QString("eng%1").arg(round)),
                      c = work.filePath(QString("eng0_%1").arg(round));
        QDir().mkpath(a);
        QStringList cp{"cp"};
        cp << files << a;
        QStringList sync{"sync"};
        for (const QString& f : files) sync << a + '/' + QFileInfo(f).fileName();
        auto tool = [&] {
            const auto [w1, c1] = RunMeasured(cp);
            const auto [w2, c2] = RunMeasured(sync);
            cpWall.Add(w1);
            cpCpu.Add(c1);
            cpSyncWall.Add(w1 + w2);
            cpSyncCpu.Add(c1 + c2);
        };
        auto engine = [&] {
            const auto [w3, c3] = RunEngine(files, b, 1);
            engWall.Add(w3);
            engCpu.Add(c3);
            const auto [w4, c4] = RunEngine(files, c, 0);
            eng0Wall.Add(w4);
            eng0Cpu.Add(c4);
        };
        if (round % 2 == 0) {
            tool();
            engine();
        } else {
            engine();
            tool();
        }
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
        QDir(c).removeRecursively();
    }
    const double chunks = double(kFiles) * double(kFileSize / TKvoSynchronizeCenter::ChunkSize);
    std::printf("sync of %d files, %lld MiB in all (%g chunks of 64 KiB); 3 rounds\n", kFiles,
                kFiles * kFileSize / 1048576, chunks);
    PrintRuns("cp alone, wall", cpWall, "s");
    PrintRuns("cp alone, CPU", cpCpu, "s");
    const char* peer = "cp + sync FILE... (same work)";
    // The goal: within 1.2 x (cp + sync), and with the pace, that plus the
    // chunks' pauses. As "ours better above 1": the peer's time over that.
    const double pace = chunks / 1000.0;
    const double pacedLimit = 1.2 * cpSyncWall.Median() + pace;
    char paced[80];
    std::snprintf(paced, sizeof paced, ">= %.2fx (1.2 x peer + %.3f s of pauses)", cpSyncWall.Median() / pacedLimit,
                  pace);
    PrintComparison("copy 200 MiB, engine without pace, wall", "s", eng0Wall, peer, cpSyncWall, true,
                    ">= 0.83x (1.2 x peer)");
    PrintComparison("copy 200 MiB, engine pace 1 ms per chunk, wall", "s", engWall, peer, cpSyncWall, true, paced);
    PrintComparison("copy 200 MiB, engine without pace, CPU", "s", eng0Cpu, peer, cpSyncCpu);
    PrintComparison("copy 200 MiB, engine pace 1 ms per chunk, CPU", "s", engCpu, peer, cpSyncCpu);
    return 0;
}
