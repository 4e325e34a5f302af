// Adding a folder of MP3 files to the now-playing list (each file's size,
// tags and length read, as "Add Songs of Local Folder" does), beside TagLib
// doing the same reading in this process: FileRef with audio properties on
// each file, its title, artist, album and length kept with its size in a
// list. Both run on the main thread over the same files (a few distinct
// songs hard-linked up to the count, warm in the page cache after the first
// round); neither starts a process, so start-up counts on neither side.
// Rounds alternate which side goes first; wall and CPU seconds of both.
//
// With "ffprobe", ffprobe reading the tags and length of each file (one run
// per file, as a user would call it) is timed too, less its start-up: each
// file's run is paired with a run on a tiny MP3 (a twentieth of a second,
// the same tags), and the tiny runs' total is taken off the files' total,
// wall and CPU alike. That leaves ffprobe's reading of the files, which is
// small beside the spread of its start-up; a remainder below zero counts as
// none. It is left out by default: each run takes about 0.2 s here, two per
// file, so it is a figure for a few hundred files at most.
//
//   playcenter_bench [files=2000] [rounds=5] [ffprobe]
#include "benchstats.h"
#include "benchtools.h"
#include "foundation/apppaths.h"
#include "shell/core/corenowplaying.h"
#include "shell/nowplayingpageneeds.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifdef ZYN_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

#ifdef ZYN_HAVE_TAGLIB
// One file as the peer keeps it: what the now-playing entry holds.
struct PeerEntry {
    std::string Path;
    long long Size = 0;
    int LengthMs = 0;
    TagLib::String Title, Artist, Album;
};

// TagLib filling a list of the files with their sizes, tags and lengths;
// the number of entries with a length.
int TagLibAdd(const QStringList& files, std::vector<PeerEntry>& list) {
    list.clear();
    list.reserve(files.size());
    int withLength = 0;
    for (const QString& f : files) {
        PeerEntry e;
        e.Path = QFile::encodeName(f).toStdString();
        struct stat st {};
        if (::stat(e.Path.c_str(), &st) != 0) continue;
        e.Size = st.st_size;
        TagLib::FileRef ref(e.Path.c_str(), true, TagLib::AudioProperties::Average);
        if (TagLib::Tag* tag = ref.tag()) {
            e.Title = tag->title();
            e.Artist = tag->artist();
            e.Album = tag->album();
        }
        if (TagLib::AudioProperties* a = ref.audioProperties()) e.LengthMs = a->lengthInMilliseconds();
        if (e.LengthMs > 0) ++withLength;
        list.push_back(std::move(e));
    }
    return withLength;
}
#endif

QStringList FfprobeArgs(const QString& file) {
    return {"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags", "-of", "compact", file};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    bool withFfprobe = false;
    for (int i = 3; i < argc; ++i) withFfprobe = withFfprobe || std::strcmp(argv[i], "ffprobe") == 0;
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
        make << "-map"
             << "0"
             << "-c:a"
             << "libmp3lame"
             << "-b:a" << QStringLiteral("%1k").arg(64 + 8 * (i % 8)) << "-metadata"
             << QStringLiteral("title=Song %1").arg(i) << "-metadata" << QStringLiteral("artist=Artist %1").arg(i % 7)
             << "-metadata" << QStringLiteral("album=Album %1").arg(i % 5) << f;
        files << f;
    }
    // ffprobe's start-up is measured on this one.
    const QString tiny = dir.filePath(QStringLiteral("tiny.mp3"));
    make << "-map"
         << "0"
         << "-t"
         << "0.05"
         << "-c:a"
         << "libmp3lame"
         << "-metadata"
         << "title=Tiny"
         << "-metadata"
         << "artist=Artist"
         << "-metadata"
         << "album=Album" << tiny;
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
    BenchRuns oursWall, oursCpu, tlWall, tlCpu, ffWall, ffCpu, ffStartWall, ffStartCpu;
    bool ok = true;
    auto ours = [&](int) {
        // A new page each round: the list starts empty, as when a folder is
        // added to a fresh list.
        TfmPlayCenter page(needs.NewCore(), needs);
        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer t;
        t.start();
        page.AddFiles(files);
        // The songs come in on turns of the event loop; the add ends with
        // the last of them.
        while (needs.Core().NowPlaying().IsAdding())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        page.RefreshList();
        oursWall.Add(t.nsecsElapsed() / 1e9);
        oursCpu.Add(ThreadCpuSeconds() - cpu0);
        if (page.Manager->GetCount() != count || page.Manager->GetItem(count - 1)->Duration <= 0) {
            std::fprintf(stderr, "the list did not take every file with its length\n");
            ok = false;
        }
    };
    auto theirs = [&](int) {
#ifdef ZYN_HAVE_TAGLIB
        std::vector<PeerEntry> list;
        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer t;
        t.start();
        const int withLength = TagLibAdd(files, list);
        tlWall.Add(t.nsecsElapsed() / 1e9);
        tlCpu.Add(ThreadCpuSeconds() - cpu0);
        if (withLength != count) {
            std::fprintf(stderr, "TagLib found the length of %d of %d files\n", withLength, count);
            ok = false;
        }
#endif
        if (!withFfprobe) return;
        // Each file's run paired with a run on the tiny file (the order
        // changing file by file), so the start-ups taken off meet the same
        // load as the runs they are taken from.
        double wall = 0, cpu = 0, startWall = 0, startCpu = 0;
        for (int i = 0; i < count; ++i) {
            std::pair<double, double> start, run;
            if (i % 2) {
                start = RunMeasured(FfprobeArgs(tiny));
                run = RunMeasured(FfprobeArgs(files[i]));
            } else {
                run = RunMeasured(FfprobeArgs(files[i]));
                start = RunMeasured(FfprobeArgs(tiny));
            }
            wall += run.first;
            cpu += run.second;
            startWall += start.first;
            startCpu += start.second;
        }
        ffStartWall.Add(startWall / count);
        ffStartCpu.Add(startCpu / count);
        ffWall.Add(std::max(0.0, wall - startWall));
        ffCpu.Add(std::max(0.0, cpu - startCpu));
    };
    std::printf(
        "adding %d MP3 files with sizes, tags and lengths to the now-playing list, %d rounds, sides"
        " alternating\n",
        count, rounds);
    PrintLoadAverage("before");
    Alternate(rounds, ours, theirs);
    PrintLoadAverage("after");
#ifdef ZYN_HAVE_TAGLIB
    PrintComparison("add folder to now playing, wall", "s", oursWall, "TagLib FileRef, same thread", tlWall);
    PrintComparison("add folder to now playing, CPU", "s", oursCpu, "TagLib FileRef, same thread", tlCpu);
#else
    PrintRuns("add folder to now playing, wall", oursWall, "s");
    PrintRuns("add folder to now playing, CPU", oursCpu, "s");
    std::printf("TagLib not built in (libtag1-dev missing)\n");
#endif
    if (withFfprobe) {
        PrintRuns("ffprobe start-up, wall (mean/run)", ffStartWall, "s");
        PrintRuns("ffprobe start-up, CPU (mean/run)", ffStartCpu, "s");
        PrintComparison("add folder to now playing, wall (ffprobe)", "s", oursWall, "ffprobe per file, less start",
                        ffWall);
        PrintComparison("add folder to now playing, CPU (ffprobe)", "s", oursCpu, "ffprobe per file, less start",
                        ffCpu);
    }
    return ok ? 0 : 2;
}
