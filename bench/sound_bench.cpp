// The sound engine beside the decoders a user would reach for.
//
//   sound_bench [minutes=60] [rounds=5] [real-time seconds=15]
//
// Every part runs its sides in alternating rounds and prints the minimum,
// median and maximum of each; process starts count on both sides or on
// neither.
// 1. Latency: wall time from opening and playing a local MP3 to the first
//    non-silent sample the sound device writes out (SDL's disk driver
//    writing a file at real-time pace, watched as it grows), in this
//    process. Beside it, the same as a process from exec (this program with
//    --first-sound: device, open, play, first sound written, exit) next to
//    the wall time of `ffmpeg -t 0.05 -f null` and `mpg123 -t -n 2` on the
//    same file, exec to exit.
// 2. Decoding: CPU time to decode and play out an MP3 of the given length
//    with the device running as fast as it takes buffers
//    (SDL_DISKAUDIODELAY=0, the device started as the program starts it),
//    as processes on both sides, exec to exit: this program with --decode
//    (device, open, play to the end, exit) beside `ffmpeg -f null` and
//    `mpg123 -t` decoding the same file. Every thread and the start of each
//    process count on both sides.
// 3. Real time: CPU seconds per minute of playback at the device's pace (the
//    disk driver writing at real-time speed) for the given seconds: every
//    thread of ours but the benchmark's own, beside `ffmpeg -re -benchmark`
//    decoding as long to a null sink.
// The media are made once by ffmpeg in a temporary folder.
#include "benchstats.h"
#include "benchtools.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

// The CPU seconds ffmpeg's -benchmark reports for its decoding loop (from
// after opening and probing the input to the end), or -1.
double FfmpegLoopCpu(QStringList args, const QString& errFile) {
    // The figure is written at the info level.
    const int level = args.indexOf("-v");
    if (level >= 0) args[level + 1] = "info";
    args.insert(1, "-benchmark");
    args.insert(1, "-nostats");
    args.insert(1, "-hide_banner");
    RunTool(args, "/dev/null", QFile::encodeName(errFile).constData());
    QFile err(errFile);
    if (!err.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : err.readAll().split('\n')) {
        const int u = line.indexOf("utime="), st = line.indexOf("stime=");
        if (!line.startsWith("bench:") || u < 0 || st < 0) continue;
        const double user = line.mid(u + 6).split('s').value(0).toDouble();
        const double sys = line.mid(st + 6).split('s').value(0).toDouble();
        return user + sys;
    }
    return -1;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

}  // namespace

// The first-sound run as a process of its own: the device writes into
// `heard`; ends once its first sound is there.
int FirstSoundProcess(const QString& mp3, const QString& heard) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
    qunsetenv("SDL_DISKAUDIODELAY");
    if (!SoundDevice::Start()) return 2;
    QFile heardFile(heard);
    if (!heardFile.open(QIODevice::ReadOnly)) return 3;
    auto stream = SoundStream::OpenFile(mp3);
    stream->Play();
    QElapsedTimer t;
    t.start();
    return WaitForFirstSound(heardFile, 0, t) ? 0 : 1;
}

// The decoding run as a process of its own: the device as the program
// starts it, the file played to its end as fast as the device takes it.
int DecodeProcess(const QString& mp3) {
    if (!SoundDevice::Start()) return 2;
    auto stream = SoundStream::OpenFile(mp3);
    stream->Play();
    while (!stream->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stream.reset();
    SoundDevice::Shutdown();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--decode") {
        QCoreApplication app(argc, argv);
        return DecodeProcess(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && QByteArray(argv[1]) == "--first-sound") {
        QCoreApplication app(argc, argv);
        return FirstSoundProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int realSeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    QTemporaryDir dir;
    const QString shortMp3 = dir.path() + "/short.mp3";
    const QString longMp3 = dir.path() + "/long.mp3";
    std::printf("making media (%d minutes of MP3)...\n", minutes);
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.3", "-ac",
                                     "2", "-c:a", "libmp3lame", "-b:a", "128k", shortMp3}) != 0 ||
        QProcess::execute("ffmpeg",
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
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
    BenchRuns engine, process, ffLatency, mpgLatency;
    const QString self = QCoreApplication::applicationFilePath();
    const QString processHeard = dir.path() + "/process-heard.raw";
    auto ourFirstSound = [&](int) {
        const qint64 from = heardFile.size() & ~qint64(3);
        QElapsedTimer t;
        t.start();
        auto stream = SoundStream::OpenFile(shortMp3);
        stream->Play();
        WaitForFirstSound(heardFile, from, t);
        engine.Add(t.nsecsElapsed() / 1e6);
        stream.reset();
        // Let the device go back to silence before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    auto processes = [&](int r) {
        auto ours = [&] {
            const ToolRun run = RunTool({self, "--first-sound", shortMp3, processHeard});
            if (run.Status != 0) std::printf("the first-sound process failed (%d)\n", run.Status);
            process.Add(run.Wall * 1000);
        };
        // Our process goes first in every other round, as the sides do.
        if (r % 2) ours();
        ffLatency.Add(RunTool({"ffmpeg", "-v", "error", "-i", shortMp3, "-t", "0.05", "-f", "null", "-"}).Wall * 1000);
        mpgLatency.Add(RunTool({"mpg123", "-q", "-t", "-n", "2", shortMp3}).Wall * 1000);
        if (r % 2 == 0) ours();
    };
    Alternate(rounds, ourFirstSound, processes);
    PrintRuns("in this process: Play to first sound", engine, "ms");
    std::printf(
        "as processes, exec to exit (the tools decode their first frames and write nowhere; ours runs"
        " until the device has written the first sound):\n");
    PrintComparison("first sound, process exec to exit", "ms", process, "ffmpeg -t 0.05 -f null", ffLatency);
    PrintComparison("first sound, process exec to exit (mpg123)", "ms", process, "mpg123 -t -n 2", mpgLatency);

    // 2. Decoding an hour (or the given length) as fast as the device takes it.
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    BenchRuns decoder, ffDecode, mpgDecode;
    const QString errFile = dir.path() + "/ffmpeg.err";
    auto ourDecode = [&](int) {
        const ToolRun run = RunTool({self, "--decode", longMp3});
        if (run.Status != 0) std::printf("the decoding process failed (%d)\n", run.Status);
        decoder.Add(run.Cpu);
    };
    auto toolsDecode = [&](int) {
        ffDecode.Add(RunTool({"ffmpeg", "-v", "error", "-i", longMp3, "-f", "null", "-"}).Cpu);
        mpgDecode.Add(RunTool({"mpg123", "-q", "-t", longMp3}).Cpu);
    };
    Alternate(rounds, ourDecode, toolsDecode);
    std::printf("decoding %d minutes of MP3, CPU seconds of each whole process, exec to exit:\n", minutes);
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
        realFf.Add(FfmpegLoopCpu({"ffmpeg", "-v", "error", "-re", "-i", longMp3, "-t", t, "-f", "null", "-"}, errFile) *
                   perMinute);
    };
    Alternate(rounds, ourRealTime, ffRealTime);
    SoundDevice::Shutdown();
    std::printf("playing %d s at the device's pace, CPU seconds per minute of sound:\n", realSeconds);
    PrintComparison("real-time playback CPU per minute", "s", realOurs, "ffmpeg -re -benchmark -f null", realFf, true,
                    ">= 0.67x (1.5x ffmpeg's)");
    PrintLoadAverage("after");
    return 0;
}
