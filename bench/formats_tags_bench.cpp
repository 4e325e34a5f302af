// Reads the tags and length of many MP3 files through the format lookup and
// compares the rate with ffprobe reading the same files.
//
//   formats_tags_bench [files=10000] [ffprobe-files=1000]
//
// The files are made once in a temporary folder: two lame-encoded bodies
// (CBR and VBR), each copy with its own ID3v2 tag and an ID3v1 tag.
#include "formats/formats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QByteArray ReadAll(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Make(const QString& dir, const QString& name, const QStringList& lame) {
    const QString wav = dir + "/tone.wav";
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=20", "-ac", "2", wav}) != 0)
        return false;
    QStringList args = {"--quiet"};
    args << lame << wav << dir + "/" + name;
    return QProcess::execute("lame", args) == 0;
}

QByteArray Id3v2(int i) {
    QByteArray frames;
    auto text = [&frames](const char* id, const QByteArray& value) {
        const QByteArray data = QByteArray(1, '\0') + value;
        frames += QByteArray(id, 4);
        const uint32_t n = uint32_t(data.size());
        frames += char(n >> 24);
        frames += char(n >> 16);
        frames += char(n >> 8);
        frames += char(n);
        frames += QByteArray(2, '\0');
        frames += data;
    };
    text("TIT2", "Song number " + QByteArray::number(i));
    text("TPE1", "Artist " + QByteArray::number(i % 97));
    text("TALB", "Album " + QByteArray::number(i % 31));
    text("TYER", "2001");
    text("TCON", "(13)");
    frames += QByteArray(512, '\0');
    const uint32_t n = uint32_t(frames.size());
    QByteArray h("ID3\x03\x00\x00", 6);
    h += char((n >> 21) & 0x7F);
    h += char((n >> 14) & 0x7F);
    h += char((n >> 7) & 0x7F);
    h += char(n & 0x7F);
    return h + frames;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int probeCount = std::min(count, argc > 2 ? atoi(argv[2]) : 1000);
    QTemporaryDir dir;
    if (!Make(dir.path(), "cbr.mp3", {"-b", "128"}) || !Make(dir.path(), "vbr.mp3", {"-V", "2"})) {
        std::fprintf(stderr, "could not make the source files (ffmpeg, lame)\n");
        return 1;
    }
    const QByteArray bodies[2] = {ReadAll(dir.filePath("cbr.mp3")), ReadAll(dir.filePath("vbr.mp3"))};
    QDir(dir.path()).mkpath("files");
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString f = dir.filePath(QString("files/%1.mp3").arg(i, 5, 10, QChar('0')));
        QFile out(f);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        QByteArray v1("TAG");
        v1 += QByteArray("Title ").append(QByteArray::number(i)).leftJustified(30, '\0');
        v1 += QByteArray(94, '\0');
        v1 += char(13);
        out.write(Id3v2(i) + bodies[i % 2] + v1);
        files << f;
    }

    QElapsedTimer t;
    t.start();
    qint64 totalMs = 0;
    for (const QString& f : files) {
        TKvoFormats formats;
        formats.SetFileName(f);
        formats.ReadDetail();
        if (formats.Detail()) totalMs += formats.Detail()->SongLength;
    }
    const double ours = t.nsecsElapsed() / 1e9;

    t.restart();
    for (int i = 0; i < probeCount; ++i) {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration:format_tags=title,artist,album",
                            "-of", "compact", files[i]});
        p.waitForFinished(30000);
    }
    const double probe = t.nsecsElapsed() / 1e9;

    const double oursRate = count / ours;
    const double probeRate = probeCount / probe;
    std::printf("files: %d (total length %.1f h)\n", count, totalMs / 3.6e6);
    std::printf("TKvoFormats.ReadDetail: %.0f files/s (%.3f s)\n", oursRate, ours);
    std::printf("ffprobe:                %.0f files/s (%d files, %.3f s)\n", probeRate, probeCount, probe);
    std::printf("ratio: %.1fx\n", oursRate / probeRate);
    return 0;
}
