// Adding a folder of MP3 files to the now-playing list (each file's tags and
// length read, as "Add Songs of Local Folder" does) beside ffprobe reading
// the tags and length of the same files, one run per file as a user would
// call it, in the same run. Wall and CPU seconds of both.
//
//   playcenter_bench [files=2000]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "shell/playcenter/fmplaycenter.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    const QString media = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=30", wav}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the tone\n");
        return 1;
    }
    // A few dozen distinct encodes (so files differ), copied up to the count.
    const int distinct = std::min(count, 40);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString f = media + QStringLiteral("/song%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (i < distinct) {
            if (QProcess::execute("lame", {"--quiet", "-b", QString::number(64 + 8 * (i % 8)), "--tt",
                                           QStringLiteral("Song %1").arg(i), "--ta", QStringLiteral("Artist %1").arg(i % 7),
                                           "--tl", QStringLiteral("Album %1").arg(i % 5), wav, f}) != 0) {
                std::fprintf(stderr, "lame failed\n");
                return 1;
            }
        } else {
            QFile::copy(files[i % distinct], f);
        }
        files << f;
    }
    CreateGlobalResource();

    TfmPlayCenter page(nullptr);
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
    std::printf("adding %d MP3 files with tags and lengths to the now-playing list, beside ffprobe per file:\n", count);
    std::printf("  now playing: %.3f s wall, %.3f s CPU\n", oursWall, oursCpu);
    std::printf("  ffprobe:     %.3f s wall, %.3f s CPU\n", ffWall, ffCpu);
    std::printf("  ratio (ours / ffprobe): %.3fx wall, %.3fx CPU\n", oursWall / ffWall, oursCpu / ffCpu);
    return 0;
}
