// The sound engine beside the decoders a user would reach for.
//
//   sound_bench [minutes=60]
//
// 1. Latency: wall time from opening and playing a local MP3 to the first
//    non-silent sample the sound device writes out (SDL's disk driver
//    writing a file at real-time pace, watched as it grows); beside the wall
//    time of `ffmpeg -t 0.05 -f null` and `mpg123 -t -n 2` on the same file
//    (process start, open, first frames).
// 2. Decoding: CPU time to decode and play out an MP3 of the given length
//    with the device running as fast as it can (SDL_DISKAUDIODELAY=0): the
//    decoder thread's own CPU time (the test driver's device thread spins
//    and is shown apart), beside the CPU time of `ffmpeg -f null` and
//    `mpg123 -t` on that file.
// The media are made once by ffmpeg in a temporary folder.
#include "platform/sounddevice.h"
#include "platform/soundstream.h"
#include "benchtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>


namespace {

// CPU seconds of this process's threads, by thread name.
std::map<QString, double> ThreadCpu() {
    std::map<QString, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        const QByteArray line = stat.readAll();
        // Fields after the name in parentheses: state is field 3, utime 14, stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13) continue;
        out[name] += (f[11].toDouble() + f[12].toDouble()) / tick;
    }
    return out;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const QString shortMp3 = dir.path() + "/short.mp3";
    const QString longMp3 = dir.path() + "/long.mp3";
    std::printf("making media (%d minutes of MP3)...\n", minutes);
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "anoisesrc=d=10:c=pink:a=0.3", "-ac", "2", "-c:a",
                                     "libmp3lame", "-b:a", "128k", shortMp3}) != 0 ||
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     QString("sine=frequency=440:duration=%1").arg(minutes * 60),
                                     "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", longMp3}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }

    // 1. Play to the first sound heard: the device writes into a file, read
    //    as it grows.
    const QString heard = dir.path() + "/heard.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);
    const int rounds = 10;
    double engine = 0;
    for (int i = 0; i < rounds; ++i) {
        const qint64 from = heardFile.size() & ~qint64(3);
        QElapsedTimer t;
        t.start();
        auto stream = SoundStream::OpenFile(shortMp3);
        stream->Play();
        qint64 at = -1;
        qint64 scanned = from;
        while (at < 0 && t.elapsed() < 5000) {
            at = FirstSound(heardFile, scanned);
            if (at < 0) {
                scanned = std::max(scanned, heardFile.size() & ~qint64(1));
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        engine += t.nsecsElapsed() / 1e9;
        stream.reset();
        // Let the device go back to silence before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double ffLatency = 0, mpgLatency = 0;
    for (int i = 0; i < rounds; ++i) {
        ffLatency += RunMeasured({"ffmpeg", "-v", "error", "-i", shortMp3, "-t", "0.05", "-f", "null", "-"}).first;
        mpgLatency += RunMeasured({"mpg123", "-q", "-t", "-n", "2", shortMp3}).first;
    }
    std::printf("play to the first sound written by the device (mean of %d):\n", rounds);
    std::printf("  engine          %8.1f ms\n", engine / rounds * 1000);
    std::printf("  ffmpeg -f null  %8.1f ms  (ratio engine/ffmpeg %.2f)\n", ffLatency / rounds * 1000,
                engine / ffLatency);
    std::printf("  mpg123 -t       %8.1f ms  (ratio engine/mpg123 %.2f)\n", mpgLatency / rounds * 1000,
                engine / mpgLatency);

    // 2. Decoding an hour (or the given length) as fast as the device takes it.
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    SoundDevice::Start();
    const double cpu0 = SelfCpu();
    const std::map<QString, double> threads0 = ThreadCpu();
    QElapsedTimer wall;
    wall.start();
    double decoderCpu = 0, otherCpu = 0;
    {
        auto stream = SoundStream::OpenFile(longMp3);
        stream->Play();
        while (!stream->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read while the decoder thread still exists (it ends with the stream).
        for (const auto& [name, cpu] : ThreadCpu()) {
            const double before = threads0.count(name) ? threads0.at(name) : 0;
            if (name == QLatin1String("zyn-decoder")) decoderCpu += cpu - before;
            else otherCpu += cpu - before;
        }
    }
    const double engineCpu = SelfCpu() - cpu0;
    const double engineWall = wall.nsecsElapsed() / 1e9;
    SoundDevice::Shutdown();
    const auto ff = RunMeasured({"ffmpeg", "-v", "error", "-i", longMp3, "-f", "null", "-"});
    const auto mpg = RunMeasured({"mpg123", "-q", "-t", longMp3});
    std::printf("decoding %d minutes of MP3 (CPU seconds; wall seconds):\n", minutes);
    std::printf("  decoder thread  %8.2f            (ratio decoder/ffmpeg %.2f)\n", decoderCpu,
                decoderCpu / ff.second);
    std::printf("  other threads   %8.2f            (mostly the test driver's device thread, spinning)\n",
                otherCpu);
    std::printf("  whole process   %8.2f  %8.2f\n", engineCpu, engineWall);
    std::printf("  ffmpeg -f null  %8.2f  %8.2f\n", ff.second, ff.first);
    std::printf("  mpg123 -t       %8.2f  %8.2f  (ratio decoder/mpg123 %.2f)\n", mpg.second, mpg.first,
                decoderCpu / mpg.second);
    return 0;
}
