// The sound engine beside the decoders a user would reach for.
//
//   sound_bench [minutes=60] [rounds=5] [real-time seconds=15]
//
// Every part runs its sides in alternating rounds and prints the minimum,
// median and maximum of each. No side counts a process start: the tools'
// own start (and, where it decodes, the probing of the file) is measured by
// the same tool doing only that, in the same round, and taken off.
// 1. Latency: wall time from opening and playing a local MP3 to the first
//    non-silent sample the sound device writes out (SDL's disk driver
//    writing a file at real-time pace, watched as it grows); beside the wall
//    time of `ffmpeg -t 0.05 -f null` and `mpg123 -t -n 2` on the same file
//    less their `-version` runs (start and library loading).
// 2. Decoding: CPU time to decode and play out an MP3 of the given length
//    with the device running as fast as it can (SDL_DISKAUDIODELAY=0): the
//    decoder thread's own CPU time (the test driver's device thread spins
//    and is shown apart), beside the CPU time of `ffmpeg -f null` and
//    `mpg123 -t` on that file, less the same tool stopping after its first
//    frames (start and probing).
// 3. Real time: CPU seconds per minute of playback at the device's pace (the
//    disk driver writing at real-time speed) for the given seconds: every
//    thread of ours but the benchmark's own, beside `ffmpeg -re` decoding as
//    long to a null sink (less its start and probing).
// The media are made once by ffmpeg in a temporary folder.
#include "platform/sounddevice.h"
#include "platform/soundstream.h"
#include "benchstats.h"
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
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int realSeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    QTemporaryDir dir;
    const QString shortMp3 = dir.path() + "/short.mp3";
    const QString longMp3 = dir.path() + "/long.mp3";
    std::printf("making media (%d minutes of MP3)...\n", minutes);
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "anoisesrc=d=10:c=pink:a=0.3", "-ac", "2", "-c:a",
                                     "libmp3lame", "-b:a", "128k", shortMp3}) != 0 ||
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     QString("sine=frequency=440:duration=%1").arg(std::max(minutes * 60, realSeconds + 5)),
                                     "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", longMp3}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }
    std::printf("%d rounds, sides alternating\n", rounds);
    PrintLoadAverage("before");

    // 1. Play to the first sound heard: the device writes into a file, read
    //    as it grows.
    const QString heard = dir.path() + "/heard.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);
    BenchRuns engine, ffLatency, mpgLatency;
    auto ourFirstSound = [&](int) {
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
        engine.Add(t.nsecsElapsed() / 1e6);
        stream.reset();
        // Let the device go back to silence before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    auto toolsFirstFrames = [&](int) {
        const double ffStart = RunTool({"ffmpeg", "-version"}).Wall;
        ffLatency.Add((RunTool({"ffmpeg", "-v", "error", "-i", shortMp3, "-t", "0.05", "-f", "null", "-"}).Wall -
                       ffStart) * 1000);
        const double mpgStart = RunTool({"mpg123", "--version"}).Wall;
        mpgLatency.Add((RunTool({"mpg123", "-q", "-t", "-n", "2", shortMp3}).Wall - mpgStart) * 1000);
    };
    Alternate(rounds, ourFirstSound, toolsFirstFrames);
    std::printf("(the tools decode their first frames and write nowhere; the engine's time runs until the device"
                " has written the first sound)\n");
    PrintComparison("play to first sound", "ms", engine, "ffmpeg -t 0.05 -f null", ffLatency);
    PrintComparison("play to first sound (mpg123)", "ms", engine, "mpg123 -t -n 2", mpgLatency);

    // 2. Decoding an hour (or the given length) as fast as the device takes it.
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    SoundDevice::Start();
    BenchRuns decoder, other, ffDecode, mpgDecode;
    auto ourDecode = [&](int) {
        const std::map<QString, double> threads0 = ThreadCpu();
        double decoderCpu = 0, otherCpu = 0;
        auto stream = SoundStream::OpenFile(longMp3);
        stream->Play();
        while (!stream->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read while the decoder thread still exists (it ends with the stream).
        for (const auto& [name, cpu] : ThreadCpu()) {
            const double before = threads0.count(name) ? threads0.at(name) : 0;
            if (name == QLatin1String("zyn-decoder")) decoderCpu += cpu - before;
            else otherCpu += cpu - before;
        }
        decoder.Add(decoderCpu);
        other.Add(otherCpu);
    };
    auto toolsDecode = [&](int) {
        const double ffStart = RunTool({"ffmpeg", "-v", "error", "-i", longMp3, "-t", "0.05", "-f", "null", "-"}).Cpu;
        ffDecode.Add(RunTool({"ffmpeg", "-v", "error", "-i", longMp3, "-f", "null", "-"}).Cpu - ffStart);
        const double mpgStart = RunTool({"mpg123", "-q", "-t", "-n", "2", longMp3}).Cpu;
        mpgDecode.Add(RunTool({"mpg123", "-q", "-t", longMp3}).Cpu - mpgStart);
    };
    Alternate(rounds, ourDecode, toolsDecode);
    SoundDevice::Shutdown();
    std::printf("decoding %d minutes of MP3, CPU seconds (start and probing taken off the tools):\n", minutes);
    PrintRuns("other threads of ours (device, spinning)", other, "s");
    PrintComparison("decode CPU", "s", decoder, "ffmpeg -f null", ffDecode, true, ">= 0.91x (1.1x ffmpeg's CPU)");
    PrintComparison("decode CPU (mpg123)", "s", decoder, "mpg123 -t", mpgDecode);

    // 3. Playing at the device's pace: what a laptop's battery sees.
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    BenchRuns realOurs, realFf;
    const double perMinute = 60.0 / realSeconds;
    auto ourRealTime = [&](int) {
        const double main0 = ThreadCpuSeconds(), all0 = SelfCpu();
        {
            auto stream = SoundStream::OpenFile(longMp3);
            stream->Play();
            std::this_thread::sleep_for(std::chrono::seconds(realSeconds));
        }
        // Every thread but this one, which only sleeps and measures.
        realOurs.Add(((SelfCpu() - all0) - (ThreadCpuSeconds() - main0)) * perMinute);
    };
    auto ffRealTime = [&](int) {
        const QString t = QString::number(realSeconds);
        const double ffStart = RunTool({"ffmpeg", "-v", "error", "-i", longMp3, "-t", "0.05", "-f", "null", "-"}).Cpu;
        realFf.Add((RunTool({"ffmpeg", "-v", "error", "-re", "-i", longMp3, "-t", t, "-f", "null", "-"}).Cpu - ffStart) *
                   perMinute);
    };
    Alternate(rounds, ourRealTime, ffRealTime);
    SoundDevice::Shutdown();
    std::printf("playing %d s at the device's pace, CPU seconds per minute of sound:\n", realSeconds);
    PrintComparison("real-time playback CPU per minute", "s", realOurs, "ffmpeg -re -f null", realFf, true,
                    ">= 0.67x (1.5x ffmpeg's)");
    PrintLoadAverage("after");
    return 0;
}
