// Walking a music tree: TUltraDirectory's extension scan against find(1)
// on the same tree, in one run, as a ratio of wall-clock times.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "foundation/ultradirectory.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int folders = argc > 1 ? std::atoi(argv[1]) : 400;
    QTemporaryDir dir;
    for (int a = 0; a < folders; ++a) {
        const QString album = dir.filePath(QStringLiteral("Artist %1/Album %2").arg(a % 40).arg(a));
        QDir().mkpath(album);
        for (int t = 0; t < 25; ++t) {
            QFile(album + QStringLiteral("/%1 Track.%2").arg(t).arg(t % 5 ? "mp3" : "jpg"))
                .open(QIODevice::WriteOnly);
        }
    }
    QElapsedTimer timer;
    timer.start();
    TUltraDirectory scan;
    scan.SetExtFilter(QStringLiteral(".MP3;.WMA;"));
    scan.SetDirectory(dir.path());
    const qint64 ours = timer.nsecsElapsed();

    timer.restart();
    QProcess find;
    find.start(QStringLiteral("find"), {dir.path(), QStringLiteral("-type"), QStringLiteral("f"),
                                        QStringLiteral("("), QStringLiteral("-iname"),
                                        QStringLiteral("*.mp3"), QStringLiteral("-o"),
                                        QStringLiteral("-iname"), QStringLiteral("*.wma"),
                                        QStringLiteral(")")});
    find.waitForFinished(-1);
    const int found = find.readAllStandardOutput().count('\n');
    const qint64 theirs = timer.nsecsElapsed();

    std::printf("files: ours %lld, find %d\n", static_cast<long long>(scan.Files.size()), found);
    std::printf("TUltraDirectory %.1f ms, find %.1f ms, ratio %.2f\n", ours / 1e6, theirs / 1e6,
                static_cast<double>(ours) / static_cast<double>(theirs));
    return scan.Files.size() == found ? 0 : 1;
}
