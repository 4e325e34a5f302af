// Reads the tags and length of a mixed corpus of song files through the
// format lookup, beside TagLib (FileRef with audio properties) and
// libavformat (open and stream info, as ffprobe reads) doing the same work
// in this same process on the same files. Warm (files in the page cache,
// median of several passes) and cold (each file's cached pages dropped with
// posix_fadvise before every pass, for every reader alike). The readers take
// turns, the order turned every round, and each warm pass is also timed in
// CPU time of this thread: a warm pass is pure work, and on a busy machine
// its wall-clock time is mostly waits for a core.
//
//   formats_tags_bench [files=400] [passes=3] [warm rounds per pass=5]
//
// The corpus, made once in a temporary folder by independent tools, in equal
// parts: lame CBR and lame VBR (each with an ID3v2.3 and an ID3v1 tag),
// ffmpeg's own MP3 (ID3v2.4, Info/Xing frame), eyeD3 ID3v2.4 in UTF-16 with
// an ID3v1 tag, and ffmpeg WMA.
#include "benchstats.h"
#include "formats/formats.h"
#include "id3tag.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#ifdef ZYN_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray ReadAll(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Id3v2(int i) {
    return Id3v23TextTag({{"TIT2", "Song number " + QByteArray::number(i)},
                          {"TPE1", "Artist " + QByteArray::number(i % 97)},
                          {"TALB", "Album " + QByteArray::number(i % 31)},
                          {"TYER", "2001"},
                          {"TCON", "(13)"}},
                         512);
}

QByteArray Id3v1(int i) {
    QByteArray v1("TAG");
    v1 += QByteArray("Title ").append(QByteArray::number(i)).leftJustified(30, '\0');
    v1 += QByteArray(94, '\0');
    v1 += char(13);
    return v1;
}

// The five kinds of file; false when a tool is missing or failed.
bool MakeSources(const QString& dir, QStringList* sources) {
    const QString wav = dir + "/tone.wav";
    if (!Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-ac", "2", wav}))
        return false;
    for (const auto& [name, opts] : {std::pair<QString, QStringList>{"cbr.mp3", {"-b", "128"}},
                                     std::pair<QString, QStringList>{"vbr.mp3", {"-V", "2"}}}) {
        if (!Run("lame", QStringList{"--quiet"} + opts + QStringList{wav, dir + "/" + name})) return false;
    }
    if (!Run("ffmpeg",
             {"-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "160k", "-metadata",
              "title=Song from ffmpeg", "-metadata", "artist=Artist", "-metadata", "album=Album", dir + "/ffmpeg.mp3"}))
        return false;
    QFile::copy(dir + "/cbr.mp3", dir + "/eyed3.mp3");
    if (!Run("eyeD3", {"--quiet", "--to-v2.4", "--encoding", "utf16", "-t", "标题 Title", "-a", "歌手 Artist", "-A",
                       "专辑 Album", "-Y", "2004", dir + "/eyed3.mp3"}) ||
        !Run("eyeD3", {"--quiet", "-1", "-t", "Title", "-a", "Artist", "-A", "Album", dir + "/eyed3.mp3"}))
        return false;
    if (!Run("ffmpeg",
             {"-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=Song in WMA",
              "-metadata", "author=Artist", "-metadata", "album=Album", dir + "/song.wma"}))
        return false;
    *sources = {dir + "/cbr.mp3", dir + "/vbr.mp3", dir + "/ffmpeg.mp3", dir + "/eyed3.mp3", dir + "/song.wma"};
    return true;
}

void DropCache(const QStringList& files) {
    for (const QString& f : files) {
        const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double Ours(const QStringList& files, qint64* totalMs) {
    QElapsedTimer t;
    t.start();
    qint64 ms = 0;
    for (const QString& f : files) {
        TKvoFormats formats;
        formats.SetFileName(f);
        formats.ReadDetail();
        if (formats.Detail()) ms += formats.Detail()->SongLength;
    }
    *totalMs = ms;
    return t.nsecsElapsed() / 1e9;
}

#ifdef ZYN_HAVE_TAGLIB
double TagLibRead(const QStringList& files, qint64* totalMs) {
    QElapsedTimer t;
    t.start();
    qint64 ms = 0;
    for (const QString& f : files) {
        TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
        if (ref.isNull()) continue;
        if (TagLib::Tag* tag = ref.tag()) {
            const TagLib::String title = tag->title();
            const TagLib::String artist = tag->artist();
            (void)title;
            (void)artist;
        }
        if (ref.audioProperties()) ms += ref.audioProperties()->lengthInMilliseconds();
    }
    *totalMs = ms;
    return t.nsecsElapsed() / 1e9;
}
#endif

double AvRead(const QStringList& files, qint64* totalMs) {
    QElapsedTimer t;
    t.start();
    qint64 ms = 0;
    for (const QString& f : files) {
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, QFile::encodeName(f).constData(), nullptr, nullptr) != 0) continue;
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            const AVDictionaryEntry* title = av_dict_get(ctx->metadata, "title", nullptr, 0);
            (void)title;
            if (ctx->duration > 0) ms += ctx->duration / 1000;
        }
        avformat_close_input(&ctx);
    }
    *totalMs = ms;
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(5, atoi(argv[1])) : 400;
    const int passes = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int warmRounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    av_log_set_level(AV_LOG_QUIET);
    QTemporaryDir dir;
    QStringList sources;
    if (!MakeSources(dir.path(), &sources)) {
        std::fprintf(stderr, "could not make the source files (ffmpeg, lame, eyeD3)\n");
        return 1;
    }
    QByteArray bodies[5];
    for (int k = 0; k < 5; ++k) bodies[k] = ReadAll(sources[k]);
    QDir(dir.path()).mkpath("files");
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 5;
        const QString f = dir.filePath(QString("files/%1.%2").arg(i, 5, 10, QChar('0')).arg(kind == 4 ? "wma" : "mp3"));
        QFile out(f);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        // The lame files get a tag of their own each; the others keep what
        // their tool wrote.
        out.write(kind < 2 ? Id3v2(i) + bodies[kind] + Id3v1(i) : bodies[kind]);
        files << f;
    }
    ::sync();  // clean pages, so the cold passes can drop them

    BenchRuns warm[3], cold[3], warmCpu[3];
    qint64 totalMs[3] = {};
    using Reader = double (*)(const QStringList&, qint64*);
#ifdef ZYN_HAVE_TAGLIB
    const Reader readers[3] = {Ours, TagLibRead, AvRead};
#else
    const Reader readers[3] = {Ours, nullptr, AvRead};
#endif
    int turn = 0;
    for (int p = 0; p < passes; ++p) {
        for (int k = 0; k < 3; ++k) {
            const int side = (turn + k) % 3;
            if (!readers[side]) continue;
            DropCache(files);
            cold[side].Add(readers[side](files, &totalMs[side]));
        }
        ++turn;
        for (int w = 0; w < warmRounds; ++w, ++turn) {
            for (int k = 0; k < 3; ++k) {
                const int side = (turn + k) % 3;
                if (!readers[side]) continue;
                const double cpu = ThreadCpuSeconds();
                warm[side].Add(readers[side](files, &totalMs[side]));
                warmCpu[side].Add(ThreadCpuSeconds() - cpu);
            }
        }
    }
    const BenchRuns &oursWarm = warm[0], &oursCold = cold[0], &oursCpu = warmCpu[0];
    const BenchRuns &tlWarm = warm[1], &tlCold = cold[1], &tlCpu = warmCpu[1];
    const BenchRuns &avWarm = warm[2], &avCold = cold[2], &avCpu = warmCpu[2];
    const qint64 oursMs = totalMs[0], tlMs = totalMs[1], avMs = totalMs[2];

    auto rate = [&](double s) { return s > 0 ? count / s : 0.0; };
    std::printf(
        "files: %d mixed (lame CBR, lame VBR, ffmpeg MP3, eyeD3 v2.4 UTF-16 + v1, ffmpeg WMA), %d cold "
        "passes, %d warm\n",
        count, passes, passes * warmRounds);
    std::printf("total length: ours %.1f min, TagLib %.1f min, libavformat %.1f min\n", oursMs / 6e4, tlMs / 6e4,
                avMs / 6e4);
    std::printf("%-28s %10s %10s %10s %10s\n", "files/s (median; best)", "warm", "warm cpu", "best cpu", "cold");
    auto row = [&](const char* name, const BenchRuns& w, const BenchRuns& c, const BenchRuns& cold) {
        std::printf("%-28s %10.0f %10.0f %10.0f %10.0f\n", name, rate(w.Median()), rate(c.Median()), rate(c.Min()),
                    rate(cold.Median()));
    };
    auto ratio = [&](const char* peer, const BenchRuns& w, const BenchRuns& c, const BenchRuns& cold) {
        std::printf("ratio ours/%s: warm %.2fx, warm cpu %.2fx (best %.2fx), cold %.2fx\n", peer,
                    w.Median() / oursWarm.Median(), c.Median() / oursCpu.Median(), c.Min() / oursCpu.Min(),
                    cold.Median() / oursCold.Median());
    };
    row("TKvoFormats.ReadDetail", oursWarm, oursCpu, oursCold);
#ifdef ZYN_HAVE_TAGLIB
    row("TagLib FileRef", tlWarm, tlCpu, tlCold);
#else
    std::printf("TagLib: not built in (libtag1-dev missing)\n");
#endif
    row("libavformat open+info", avWarm, avCpu, avCold);
#ifdef ZYN_HAVE_TAGLIB
    ratio("TagLib", tlWarm, tlCpu, tlCold);
#endif
    ratio("libavformat", avWarm, avCpu, avCold);
    // The same figures as times of a pass over all the files, for bench.sh's
    // summary: its ratios are the ones above.
    auto ms = [](const BenchRuns& seconds) {
        BenchRuns r;
        for (double v : seconds.values) r.Add(v * 1000);
        return r;
    };
    auto compare = [&](const char* shortName, const char* peer, const BenchRuns& w, const BenchRuns& c,
                       const BenchRuns& cold) {
        const std::string of = std::string(", ") + shortName;
        PrintComparison(("tags and length, warm" + of).c_str(), "ms/pass", ms(oursWarm), peer, ms(w));
        PrintComparison(("tags and length, warm CPU" + of).c_str(), "ms/pass", ms(oursCpu), peer, ms(c));
        PrintComparison(("tags and length, cold" + of).c_str(), "ms/pass", ms(oursCold), peer, ms(cold));
    };
#ifdef ZYN_HAVE_TAGLIB
    compare("TagLib", "TagLib FileRef", tlWarm, tlCpu, tlCold);
#endif
    compare("libavformat", "libavformat open+info", avWarm, avCpu, avCold);
    return 0;
}
