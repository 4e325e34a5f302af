// Walking a music tree: TUltraDirectory's extension scan against the same
// walk done in this process with fts(3) (the walker find is built on), so
// that neither side pays for starting a process: that is the comparison.
// fts runs at its best setting for this work (FTS_PHYSICAL | FTS_NOSTAT |
// FTS_NOCHDIR, the fastest of its settings here): it stats only folders and
// takes every other entry's kind from the directory listing (d_type;
// fts_info FTS_NSOK), as our walker does, instead of calling lstat on every
// entry, and keeps the path of each file found, as our walker keeps them
// for its caller. Beside it, find(1) as a user runs it, compared with our
// walk run the same way: this program started again as a process that
// walks the tree and writes the paths to a pipe, so both sides pay for a
// process start and the pipe. All must find the same files. Several runs of
// each, interleaved, the order turned every run; minimum, median and
// maximum of the wall-clock times and of the CPU times (user and system:
// for a process its own, from wait4, so neither its start in our process
// nor a busy machine's waits for a core count), with the load average.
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

// A walk in a process of its own as a user starts one: its output (a path
// a line) read through a pipe, its CPU time taken from wait4. Answers the
// lines read.
int ProcessWalk(const char* program, const std::vector<const char*>& args, double* cpuSeconds) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, program, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

int FindWalk(const QByteArray& root, double* cpuSeconds) {
    return ProcessWalk("find",
                       {"find", root.constData(), "-type", "f", "(", "-iname", "*.mp3", "-o", "-iname", "*.wma", ")"},
                       cpuSeconds);
}

// Our walk the same way: this program again, with "--walk ROOT".
int OurProcessWalk(const QByteArray& self, const QByteArray& root, double* cpuSeconds) {
    return ProcessWalk(self.constData(), {self.constData(), "--walk", root.constData()}, cpuSeconds);
}

// The child of OurProcessWalk: the scan, then each path on a line.
int WalkAndPrint(const char* root) {
    TUltraDirectory scan;
    scan.SetExtFilter(QStringLiteral(".MP3;.WMA;"));
    scan.SetDirectory(QFile::decodeName(root));
    for (const QString& f : scan.Files) {
        const QByteArray line = QFile::encodeName(f) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) return WalkAndPrint(argv[2]);
    QCoreApplication app(argc, argv);
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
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
    BenchRuns ours, find, fts, oursCpu, findCpu, ftsCpu, oursProcess, oursProcessCpu;
    qsizetype oursCount = 0;
    int findCount = 0, ftsCount = 0, oursProcessCount = 0;
    const QByteArray root = QFile::encodeName(dir.path());
    PrintLoadAverage("before");
    for (int r = 0; r < runs; ++r) {
        // Each side first in turn, so none always meets the caches as the
        // one before left them.
        for (int k = 0; k < 4; ++k) {
            const int side = (r + k) % 4;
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
            } else if (side == 3) {
                double childCpu = 0;
                oursProcessCount = OurProcessWalk(self, root, &childCpu);
                oursProcess.Add(timer.nsecsElapsed() / 1e6);
                oursProcessCpu.Add(childCpu * 1e3);
            } else {
                ftsCount = FtsWalk(root);
                fts.Add(timer.nsecsElapsed() / 1e6);
                ftsCpu.Add((ThreadCpuSeconds() - cpu) * 1e3);
            }
        }
    }

    std::printf("files: ours %lld, ours as a process %d, find %d, fts %d (%d runs each)\n",
                static_cast<long long>(oursCount), oursProcessCount, findCount, ftsCount, runs);
    auto line = [](const char* name, const BenchRuns& wall, const BenchRuns& cpu, const BenchRuns* oursWall,
                   const BenchRuns* oursCpu) {
        std::printf("%-20s wall median %7.1f ms min %7.1f ms | cpu median %7.1f ms min %7.1f ms", name, wall.Median(),
                    wall.Min(), cpu.Median(), cpu.Min());
        if (oursWall) {
            std::printf("  (speed ours/peer: wall %.2f median %.2f min; cpu %.2f median %.2f min)",
                        wall.Median() / oursWall->Median(), wall.Min() / oursWall->Min(),
                        cpu.Median() / oursCpu->Median(), cpu.Min() / oursCpu->Min());
        }
        std::printf("\n");
    };
    std::printf("in this process (the comparison):\n");
    line("TUltraDirectory", ours, oursCpu, nullptr, nullptr);
    line("fts in process", fts, ftsCpu, &ours, &oursCpu);
    std::printf("as processes, paths through a pipe (both pay the start and the pipe):\n");
    line("ours (process)", oursProcess, oursProcessCpu, nullptr, nullptr);
    line("find (process)", find, findCpu, &oursProcess, &oursProcessCpu);
    PrintLoadAverage("after");
    PrintComparison("extension walk, wall (in process)", "ms", ours, "fts in process", fts);
    PrintComparison("extension walk, CPU (in process)", "ms", oursCpu, "fts in process", ftsCpu);
    PrintComparison("extension walk as processes, wall", "ms", oursProcess, "find (process)", find);
    PrintComparison("extension walk as processes, CPU", "ms", oursProcessCpu, "find (process, its own CPU)", findCpu);
    const bool same = oursCount == findCount && findCount == ftsCount && ftsCount == oursProcessCount;
    return same ? 0 : 1;
}
