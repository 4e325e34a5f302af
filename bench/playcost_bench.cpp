// What playing a local MP3 costs, beside ffmpeg doing the same work.
//
//   playcost_bench [seconds=60] [rounds=5] [parts=123]
//
// 1. Real time: CPU time of this whole process (decoder thread, the sound
//    device's thread, the idle event loop) per minute of a song played at
//    the device's own pace (SDL's disk driver paced at one device period,
//    writing to /dev/null), beside `ffmpeg -re -i song -f null -` on the same
//    song. ffmpeg's start-up and probing (`-t 0.001`) is shown apart and
//    taken off its figure; our side includes its open. Rounds alternate.
// 2. First sound: wall time from Play (the stream opened just before, as
//    the play core opens and plays) to the device's callback taking the
//    first samples (the position heard moves; the song starts with sound),
//    and to the first non-silent sample in the disk driver's file (read as
//    it grows), beside the device's period. The moment of Play is spread
//    over the device's period by a sleep of a pseudo-random length before
//    the open.
// 3. Full speed: CPU time to decode a song sixty times as long (an hour
//    for the default) with the device taking buffers as fast as it can
//    (SDL_DISKAUDIODELAY=0, the device started as the program starts it),
//    as processes on both sides, exec to exit: this program with --decode
//    beside `ffmpeg -i song -f null -`. Every thread and the start of each
//    process count on both sides. Rounds alternate.
// Minimum, median and maximum of every figure; the load average is printed.
// The songs (pink noise, 44100 Hz stereo, 192 kbit/s) are made by ffmpeg in
// a temporary folder.
#include "benchstats.h"
#include "benchtools.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// CPU seconds of this process's thread named `name` (0 when none), from the
// scheduler's own count in nanoseconds.
double ThreadCpu(const char* name) {
    double sum = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        if (comm.readAll().trimmed() != name) continue;
        sum += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return sum;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

void PrintLoad() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (f.open(QIODevice::ReadOnly)) std::printf("load average: %s", f.readLine().constData());
}

// Plays `song` to its end at the device's pace: CPU seconds of the process
// and of the decoder thread.
std::pair<double, double> PlayAtRealTime(const QString& song) {
    const double cpu0 = SelfCpu();
    auto stream = SoundStream::OpenFile(song);
    if (stream->GetStatus() != SoundStream::Status::Ready) return {-1, -1};
    QEventLoop loop;
    stream->OnEvent = [&](SoundStream::Event e) {
        if (e != SoundStream::Event::Opened) loop.quit();
    };
    stream->Play();
    loop.exec();
    const double decoder = ThreadCpu("zyn-decoder");  // while the thread exists
    stream.reset();
    return {SelfCpu() - cpu0, decoder};
}

bool MakeSong(const QString& path, int seconds) {
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                        QString("anoisesrc=d=%1:c=pink:a=0.3:r=44100").arg(seconds), "-ac", "2", "-c:a",
                                        "libmp3lame", "-b:a", "192k", path}) == 0;
}

// ffmpeg's CPU seconds decoding to the device's format (44100 Hz stereo,
// as the songs are: no resampling on either side).
double FfmpegCpu(const QStringList& args) {
    return RunMeasured(QStringList{"ffmpeg", "-nostdin", "-v", "error"} + args +
                       QStringList{"-ar", "44100", "-ac", "2", "-f", "null", "-"})
        .second;
}

// 1. Real time, on the device as the tests have it (/dev/null, paced).
void RealTime(const QString& song, int seconds, int rounds) {
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qunsetenv("SDL_DISKAUDIODELAY");  // one device period per buffer
    SoundDevice::Start();
    BenchRuns ours, decoder, ffmpeg, ffmpegStart;
    auto ourRound = [&](int) {
        const auto [engineCpu, decoderCpu] = PlayAtRealTime(song);
        ours.Add(engineCpu * 60.0 / seconds);
        decoder.Add(decoderCpu * 60.0 / seconds);
    };
    auto ffmpegRound = [&](int) {
        const double start = FfmpegCpu({"-i", song, "-t", "0.001"});
        const double paced = FfmpegCpu({"-re", "-i", song});
        ffmpegStart.Add(start);
        ffmpeg.Add((paced - start) * 60.0 / seconds);
    };
    Alternate(rounds, ourRound, ffmpegRound);
    SoundDevice::Shutdown();
    std::printf("CPU seconds per minute played at real time (%d s song, %d rounds):\n", seconds, rounds);
    PrintRuns("of ours, the decoder thread", decoder, "s");
    PrintRuns("ffmpeg start-up and probe (per run)", ffmpegStart, "s");
    PrintComparison("CPU per minute at real time, whole process", "s", ours, "ffmpeg -re -f null (less start)", ffmpeg);
}

// 2. First sound, on the device writing a file of its own.
void TimeFirstSound(const QString& song, const QString& heard, int rounds) {
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);
    std::mt19937 random(58);
    std::uniform_int_distribution<int> spread(0, 46000);
    BenchRuns handed, written;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(spread(random)));
        auto stream = SoundStream::OpenFile(song);
        const qint64 from = heardFile.size() & ~qint64(3);
        QElapsedTimer t;
        t.start();
        stream->Play();
        // The position heard moves when the device's callback takes the
        // first frames.
        while (stream->PositionMs() == 0 && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        handed.Add(t.nsecsElapsed() / 1e6);
        WaitForFirstSound(heardFile, from, t);
        written.Add(t.nsecsElapsed() / 1e6);
        stream.reset();
        // The device goes back to silence before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    SoundDevice::Shutdown();
    std::printf("Play to the first sound the device writes (%d rounds):\n", rounds);
    PrintRuns("handed to the device (position moves)", handed, "ms");
    PrintRuns("in the disk driver's file", written, "ms");
    std::printf(
        "  device period %.1f ms (the disk driver writes through a C stdio buffer,\n"
        "  which can hold a period's buffer back until the next)\n",
        SoundDevice::PeriodFrames() * 1000.0 / SoundDevice::kSampleRate);
}

// 3. Full speed: the device takes buffers as fast as it can.
void FullSpeed(const QString& song, int seconds, int rounds) {
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    const QString self = QCoreApplication::applicationFilePath();
    BenchRuns ours, ffmpeg;
    auto ourRound = [&](int) {
        const ToolRun run = RunTool({self, "--decode", song});
        if (run.Status != 0) std::printf("the decoding process failed (%d)\n", run.Status);
        ours.Add(run.Cpu);
    };
    auto ffmpegRound = [&](int) { ffmpeg.Add(FfmpegCpu({"-i", song})); };
    Alternate(rounds, ourRound, ffmpegRound);
    std::printf("CPU seconds to decode a %d s song at full speed, whole processes (%d rounds):\n", seconds, rounds);
    PrintComparison("CPU to decode at full speed, whole process", "s", ours, "ffmpeg -f null", ffmpeg);
}

}  // namespace

// The full-speed run as a process of its own: the device as the program
// starts it, the song played to its end as fast as the device takes it.
int DecodeProcess(const QString& song) {
    if (!SoundDevice::Start()) return 2;
    auto stream = SoundStream::OpenFile(song);
    if (stream->GetStatus() != SoundStream::Status::Ready) return 3;
    QEventLoop loop;
    stream->OnEvent = [&](SoundStream::Event e) {
        if (e != SoundStream::Event::Opened) loop.quit();
    };
    stream->Play();
    loop.exec();
    stream.reset();
    SoundDevice::Shutdown();
    return 0;
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--decode") return DecodeProcess(QString::fromLocal8Bit(argv[2]));
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QByteArray parts = argc > 3 ? QByteArray(argv[3]) : QByteArray("123");
    QTemporaryDir dir;
    const QString song = dir.path() + "/song.mp3";
    const QString shortSong = dir.path() + "/short.mp3";
    const QString longSong = dir.path() + "/long.mp3";
    const int longSeconds = seconds * 60;
    if ((parts.contains('1') && !MakeSong(song, seconds)) || (parts.contains('2') && !MakeSong(shortSong, 5)) ||
        (parts.contains('3') && !MakeSong(longSong, longSeconds))) {
        std::fprintf(stderr, "ffmpeg could not make the songs\n");
        return 1;
    }
    PrintLoad();
    qputenv("SDL_AUDIODRIVER", "disk");
    if (parts.contains('1')) RealTime(song, seconds, rounds);
    if (parts.contains('2')) TimeFirstSound(shortSong, dir.path() + "/heard.raw", std::max(20, rounds * 4));
    if (parts.contains('3')) {
        FullSpeed(longSong, longSeconds, rounds);
    }
    PrintLoad();
    return 0;
}
