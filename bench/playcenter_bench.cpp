// Adding a folder of MP3 files to the now-playing list (each file's tags and
// length read, as "Add Songs of Local Folder" does) beside ffprobe reading
// the tags and length of the same files, one run per file as a user would
// call it, in the same run. Wall and CPU seconds of both.
//
//   playcenter_bench [files=2000]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "shell/nowplayingpageneeds.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    const QString media = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    // A few dozen distinct songs (bit rates and tags differ) made by one
    // ffmpeg run, then hard-linked up to the count: making 2000 encodes, or
    // 2000 copies, took far longer than the measured work. Both sides read
    // the same files, so neither gains from the shared page cache.
    const int distinct = std::min(count, 40);
    QStringList make = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=30"};
    QStringList files;
    for (int i = 0; i < distinct; ++i) {
        const QString f = media + QStringLiteral("/song%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        make << "-map" << "0" << "-c:a" << "libmp3lame" << "-b:a" << QStringLiteral("%1k").arg(64 + 8 * (i % 8))
             << "-metadata" << QStringLiteral("title=Song %1").arg(i) << "-metadata"
             << QStringLiteral("artist=Artist %1").arg(i % 7) << "-metadata"
             << QStringLiteral("album=Album %1").arg(i % 5) << f;
        files << f;
    }
    if (QProcess::execute("ffmpeg", make) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the songs\n");
        return 1;
    }
    for (int i = distinct; i < count; ++i) {
        const QString f = media + QStringLiteral("/song%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(files[i % distinct]).constData(), QFile::encodeName(f).constData()) != 0 &&
            !QFile::copy(files[i % distinct], f)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(f));
            return 1;
        }
        files << f;
    }
    CreateGlobalResource();

    TNowPlayingPageAlone needs;
    TfmPlayCenter page(needs);
    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer t;
    t.start();
    page.AddFiles(files);
    page.RefreshList();
    const double oursWall = t.nsecsElapsed() / 1e9, oursCpu = ThreadCpuSeconds() - cpu0;
    if (page.Manager->GetCount() != count || page.Manager->GetItem(count - 1)->Duration <= 0) {
        std::fprintf(stderr, "the list did not take every file with its length\n");
        return 1;
    }

    double ffWall = 0, ffCpu = 0;
    for (const QString& f : files) {
        const auto [wall, cpu] =
            RunMeasured({"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags", "-of", "compact", f});
        ffWall += wall;
        ffCpu += cpu;
    }
    // One round of each side: the figures' runs hold one value each.
    BenchRuns oursWallRuns, oursCpuRuns, ffWallRuns, ffCpuRuns;
    oursWallRuns.Add(oursWall);
    oursCpuRuns.Add(oursCpu);
    ffWallRuns.Add(ffWall);
    ffCpuRuns.Add(ffCpu);
    std::printf("adding %d MP3 files with tags and lengths to the now-playing list, beside ffprobe per file:\n", count);
    PrintComparison("add folder to now playing, wall", "s", oursWallRuns, "ffprobe per file", ffWallRuns);
    PrintComparison("add folder to now playing, CPU", "s", oursCpuRuns, "ffprobe per file", ffCpuRuns);
    return 0;
}
