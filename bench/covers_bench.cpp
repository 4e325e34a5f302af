// Album covers through the cover cache (decoded once to 100 x 100) against
// ImageMagick's mogrify doing the same resize of the same files in one
// process, in one run: covers per second of each, and the memory the cache
// keeps per cover. The same work on both sides: JPEGs decoded at reduced
// size (mogrify told so by -define jpeg:size=100x100, as our reader asks the
// JPEG decoder for 100 x 100), and mogrify writing each small picture as raw
// 8-bit RGBA (40 KB, no encoding), as our cache keeps a 32-bit bitmap. Both
// count their start: our cache is made in the timed stretch, mogrify's
// process start is in its time. Rounds alternate which side goes first.
//
//   covers_bench [covers=500] [rounds=5]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>

#include "benchstats.h"

#include "library/kvomediashowresource.h"

namespace {

long RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Heap bytes in use: what the cache keeps, without the freed decode buffers
// the allocator has not yet handed back.
double HeapInUseKb() { return mallinfo2().uordblks / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(in);
    QDir().mkpath(out);
    // Two photographs-like pictures, copied to distinct files: half JPEG, half PNG.
    const QString jpg = dir.filePath(QStringLiteral("src.jpg"));
    const QString png = dir.filePath(QStringLiteral("src.png"));
    if (!Run(QStringLiteral("convert"), {"-size", "1500x1500", "-seed", "3", "plasma:", "-blur", "0x2", jpg}) ||
        !Run(QStringLiteral("convert"), {"-size", "1500x1500", "-seed", "4", "plasma:", png})) {
        std::fprintf(stderr, "ImageMagick is needed\n");
        return 1;
    }
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString name = in + QStringLiteral("/cover%1.%2").arg(i).arg(i % 2 ? "png" : "jpg");
        QFile::copy(i % 2 ? png : jpg, name);
        files << name;
    }

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // A first read of every file warms the page cache for both sides.
    for (const QString& f : files) {
        QFile warm(f);
        if (warm.open(QIODevice::ReadOnly)) warm.readAll();
    }
    BenchRuns ours, theirs;
    int decoded = 0, made = 0;
    double keptHeapKb = 0, keptRssKb = 0;
    PrintLoadAverage("before");
    Alternate(
        rounds,
        [&](int r) {
            const long before = RssKb();
            const double heapBefore = HeapInUseKb();
            QElapsedTimer timer;
            timer.start();
            auto covers = std::make_unique<TKvoMediaCoverImagesResource>();
            decoded = 0;
            for (const QString& f : files)
                if (covers->GetCoverBitmap(f)) ++decoded;
            ours.Add(decoded / (timer.nsecsElapsed() / 1e9));
            if (r == 0) {
                keptHeapKb = HeapInUseKb() - heapBefore;
                keptRssKb = static_cast<double>(RssKb() - before);
            }
        },
        [&](int) {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QElapsedTimer timer;
            timer.start();
            Run(QStringLiteral("mogrify"),
                QStringList({"-path", out, "-define", "jpeg:size=100x100", "-filter", "spline", "-resize", "100x100!",
                             "-depth", "8", "-format", "rgba"}) +
                    files);
            const double seconds = timer.nsecsElapsed() / 1e9;
            made = QDir(out).entryList(QDir::Files).size();
            theirs.Add(made / seconds);
        });
    PrintLoadAverage("after");
    std::printf("covers: ours %d, mogrify %d (half JPEG, half PNG, 1500 x 1500)\n", decoded, made);
    PrintComparison("covers to 100 x 100", "covers/s", ours, "mogrify (jpeg:size, raw out)", theirs, false);
    std::printf("memory kept per cover: %.1f KB of heap in use, %.1f KB of resident size\n",
                decoded ? keptHeapKb / decoded : 0.0, decoded ? keptRssKb / decoded : 0.0);
    return decoded == count && made == count ? 0 : 1;
}
