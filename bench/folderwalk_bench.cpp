// Walking a music tree: TUltraDirectory's extension scan against find(1)
// on the same tree, and against the same walk done in this process with
// fts(3) (the walker find is built on) so that neither side pays for
// starting a process. Several runs of each, median and minimum, as ratios of
// wall-clock times.
//
//   folderwalk_bench [folders=4000] [runs=5]     (25 files per folder)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fts.h>
#include <strings.h>

#include "benchstats.h"
#include "foundation/ultradirectory.h"

namespace {

// What `find DIR -type f ( -iname '*.mp3' -o -iname '*.wma' )` does, in
// this process.
int FtsWalk(const QByteArray& root) {
    char* paths[] = {const_cast<char*>(root.constData()), nullptr};
    FTS* fts = fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!fts) return -1;
    int found = 0;
    while (FTSENT* e = fts_read(fts)) {
        if (e->fts_info != FTS_F) continue;
        const char* dot = std::strrchr(e->fts_name, '.');
        if (dot && (strcasecmp(dot, ".mp3") == 0 || strcasecmp(dot, ".wma") == 0)) ++found;
    }
    fts_close(fts);
    return found;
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
            QFile(album + QStringLiteral("/%1 Track.%2").arg(t).arg(t % 5 ? "mp3" : "jpg"))
                .open(QIODevice::WriteOnly);
        }
    }
    BenchRuns ours, find, fts;
    qsizetype oursCount = 0;
    int findCount = 0, ftsCount = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        {
            TUltraDirectory scan;
            scan.SetExtFilter(QStringLiteral(".MP3;.WMA;"));
            scan.SetDirectory(dir.path());
            oursCount = scan.Files.size();
        }
        ours.Add(timer.nsecsElapsed() / 1e6);

        timer.restart();
        QProcess p;
        p.start(QStringLiteral("find"), {dir.path(), QStringLiteral("-type"), QStringLiteral("f"),
                                         QStringLiteral("("), QStringLiteral("-iname"),
                                         QStringLiteral("*.mp3"), QStringLiteral("-o"),
                                         QStringLiteral("-iname"), QStringLiteral("*.wma"),
                                         QStringLiteral(")")});
        p.waitForFinished(-1);
        findCount = p.readAllStandardOutput().count('\n');
        find.Add(timer.nsecsElapsed() / 1e6);

        timer.restart();
        ftsCount = FtsWalk(QFile::encodeName(dir.path()));
        fts.Add(timer.nsecsElapsed() / 1e6);
    }

    std::printf("files: ours %lld, find %d, fts %d (%d runs each)\n", static_cast<long long>(oursCount),
                findCount, ftsCount, runs);
    std::printf("TUltraDirectory  median %7.1f ms  min %7.1f ms\n", ours.Median(), ours.Min());
    std::printf("find (process)   median %7.1f ms  min %7.1f ms  (speed ours/find %.2f median, %.2f min)\n",
                find.Median(), find.Min(), find.Median() / ours.Median(), find.Min() / ours.Min());
    std::printf("fts in process   median %7.1f ms  min %7.1f ms  (speed ours/fts %.2f median, %.2f min)\n",
                fts.Median(), fts.Min(), fts.Median() / ours.Median(), fts.Min() / ours.Min());
    return oursCount == findCount && findCount == ftsCount ? 0 : 1;
}
