// Album covers through the cover cache (decoded once to 100 x 100) against
// ImageMagick's mogrify doing the same resize of the same files in one
// process, in one run: covers per second of each, and the memory the cache
// keeps per cover.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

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

    const long before = RssKb();
    const double heapBefore = HeapInUseKb();
    QElapsedTimer timer;
    timer.start();
    TKvoMediaCoverImagesResource covers;
    int decoded = 0;
    for (const QString& f : files)
        if (covers.GetCoverBitmap(f)) ++decoded;
    const double ours = timer.nsecsElapsed() / 1e9;
    const long after = RssKb();
    const double heapAfter = HeapInUseKb();

    timer.restart();
    Run(QStringLiteral("mogrify"), QStringList({"-path", out, "-filter", "spline", "-resize",
                                                "100x100!", "-format", "png"}) + files);
    const double theirs = timer.nsecsElapsed() / 1e9;
    const int made = QDir(out).entryList(QDir::Files).size();

    std::printf("covers: ours %d, mogrify %d\n", decoded, made);
    std::printf("cover cache %.1f covers/s, mogrify %.1f covers/s, rate ratio %.2f\n",
                decoded / ours, made / theirs, (decoded / ours) / (made / theirs));
    std::printf("memory kept per cover: %.1f KB of heap in use, %.1f KB of resident size\n",
                decoded ? (heapAfter - heapBefore) / decoded : 0.0,
                decoded ? static_cast<double>(after - before) / decoded : 0.0);
    return decoded == count && made == count ? 0 : 1;
}
