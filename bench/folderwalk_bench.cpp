// Walking a music tree: TUltraDirectory's extension scan against find(1)
// on the same tree, and against the same walk done in this process with
// fts(3) (the walker find is built on) so that neither side pays for
// starting a process. fts runs at its best setting for this work
// (FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR, the fastest of its settings
// here): it stats only folders and takes every other entry's kind from the
// directory listing (d_type; fts_info FTS_NSOK), as our walker does,
// instead of calling lstat on every entry, and keeps the path of each file
// found, as our walker keeps them for its caller. All three must find the
// same files. Several runs of each, interleaved, the order turned every run;
// minimum, median and maximum of the wall-clock times and of the CPU times
// (user and system: for find the child's own, from wait4, so neither its
// start-up in our process nor a busy machine's waits for a core count),
// with the load average.
//
//   folderwalk_bench [folders=4000] [runs=5]     (25 files per folder)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "benchstats.h"
#include "foundation/ultradirectory.h"

namespace {

// What `find DIR -type f ( -iname '*.mp3' -o -iname '*.wma' )` does, in
// this process. With FTS_NOSTAT fts stats only what the listing's d_type
// (or the folder's link count) says may be a folder; every other entry
// comes as FTS_NSOK, not a folder, which in this tree of plain files and
// folders is a file (FTS_F where fts did stat it).
int FtsWalk(const QByteArray& root) {
    char* paths[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = fts_open(paths, FTS_PHYSICAL | FTS_NOSTAT | FTS_NOCHDIR, nullptr);
    if (!fts) return -1;
    // The paths found are kept, as our walker keeps them for its caller.
    std::vector<std::string> found;
    while (FTSENT* e = fts_read(fts)) {
        if (e->fts_info != FTS_F && e->fts_info != FTS_NSOK) continue;
        const char* dot = std::strrchr(e->fts_name, '.');
        if (dot && (strcasecmp(dot, ".mp3") == 0 || strcasecmp(dot, ".wma") == 0))
            found.emplace_back(e->fts_path, e->fts_pathlen);
    }
    fts_close(fts);
    return static_cast<int>(found.size());
}

// find(1) as a user runs it: its output read through a pipe, its CPU time
// taken from wait4.
int FindWalk(const QByteArray& root, double* cpuSeconds) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"find", root.constData(), "-type", "f", "(",    "-iname", "*.mp3",
                          "-o",   "-iname",         "*.wma", ")", nullptr};
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    int lines = 0;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) lines += std::count(buf, buf + n, '\n');
    ::close(out[0]);
    if (r != 0) return -1;
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    *cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir dir;
    for (int a = 0; a < folders; ++a) {
        const QString album = dir.filePath(QStringLiteral("Artist %1/Album %2").arg(a % 40).arg(a));
        QDir().mkpath(album);
        for (int t = 0; t < 25; ++t) {
            QFile(album + QStringLiteral("/%1 Track.%2").arg(t).arg(t % 5 ? "mp3" : "jpg")).open(QIODevice::WriteOnly);
        }
    }
    BenchRuns ours, find, fts, oursCpu, findCpu, ftsCpu;
    qsizetype oursCount = 0;
    int findCount = 0, ftsCount = 0;
    const QByteArray root = QFile::encodeName(dir.path());
    PrintLoadAverage("before");
    for (int r = 0; r < runs; ++r) {
        // Each side first in turn, so none always meets the caches as the
        // one before left them.
        for (int k = 0; k < 3; ++k) {
            const int side = (r + k) % 3;
            QElapsedTimer timer;
            timer.start();
            const double cpu = ThreadCpuSeconds();
            if (side == 0) {
                TUltraDirectory scan;
                scan.SetExtFilter(QStringLiteral(".MP3;.WMA;"));
                scan.SetDirectory(dir.path());
                oursCount = scan.Files.size();
                ours.Add(timer.nsecsElapsed() / 1e6);
                oursCpu.Add((ThreadCpuSeconds() - cpu) * 1e3);
            } else if (side == 1) {
                double childCpu = 0;
                findCount = FindWalk(root, &childCpu);
                find.Add(timer.nsecsElapsed() / 1e6);
                findCpu.Add(childCpu * 1e3);
            } else {
                ftsCount = FtsWalk(root);
                fts.Add(timer.nsecsElapsed() / 1e6);
                ftsCpu.Add((ThreadCpuSeconds() - cpu) * 1e3);
            }
        }
    }

    std::printf("files: ours %lld, find %d, fts %d (%d runs each)\n", static_cast<long long>(oursCount), findCount,
                ftsCount, runs);
    auto line = [](const char* name, const BenchRuns& wall, const BenchRuns& cpu, const BenchRuns* oursWall,
                   const BenchRuns* oursCpu) {
        std::printf("%-16s wall median %7.1f ms min %7.1f ms | cpu median %7.1f ms min %7.1f ms", name, wall.Median(),
                    wall.Min(), cpu.Median(), cpu.Min());
        if (oursWall) {
            std::printf("  (speed ours/peer: wall %.2f median %.2f min; cpu %.2f median %.2f min)",
                        wall.Median() / oursWall->Median(), wall.Min() / oursWall->Min(),
                        cpu.Median() / oursCpu->Median(), cpu.Min() / oursCpu->Min());
        }
        std::printf("\n");
    };
    line("TUltraDirectory", ours, oursCpu, nullptr, nullptr);
    line("find (process)", find, findCpu, &ours, &oursCpu);
    line("fts in process", fts, ftsCpu, &ours, &oursCpu);
    PrintLoadAverage("after");
    PrintComparison("extension walk, wall", "ms", ours, "find (process)", find);
    PrintComparison("extension walk, CPU", "ms", oursCpu, "find (process, its own CPU)", findCpu);
    PrintComparison("extension walk, wall (in process)", "ms", ours, "fts in process", fts);
    PrintComparison("extension walk, CPU (in process)", "ms", oursCpu, "fts in process", ftsCpu);
    return oursCount == findCount && findCount == ftsCount ? 0 : 1;
}
