// The sound engine beside the decoders a user would reach for.
//
//   sound_bench [minutes=60]
//
// 1. Latency: wall time from Play to the first frame handed to the sound
//    device (SDL's disk driver writing to /dev/null at real-time pace), for a
//    local MP3; beside the wall time of `ffmpeg -t 0.05 -f null` and
//    `mpg123 -t -n 2` on the same file (process start, open, first frames).
// 2. Decoding: CPU time to decode and play out an MP3 of the given length
//    with the device running as fast as it can (SDL_DISKAUDIODELAY=0),
//    beside the CPU time of `ffmpeg -f null` and `mpg123 -t` on that file.
// The media are made once by ffmpeg in a temporary folder.
#include "platform/sounddevice.h"
#include "platform/soundstream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a tool with its output discarded; returns {wall seconds, CPU seconds}.
std::pair<double, double> RunMeasured(const QStringList& argv) {
    std::vector<QByteArray> bytes;
    for (const QString& a : argv) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (auto& b : bytes) args.push_back(b.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return {-1, -1};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    return {t.nsecsElapsed() / 1e9, CpuSeconds(usage)};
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

    // 1. Play to the first frame heard.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    const int rounds = 10;
    double engine = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        auto stream = SoundStream::OpenFile(shortMp3);
        stream->Play();
        while (stream->PositionMs() <= 0 && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        engine += t.nsecsElapsed() / 1e9;
    }
    double ffLatency = 0, mpgLatency = 0;
    for (int i = 0; i < rounds; ++i) {
        ffLatency += RunMeasured({"ffmpeg", "-v", "error", "-i", shortMp3, "-t", "0.05", "-f", "null", "-"}).first;
        mpgLatency += RunMeasured({"mpg123", "-q", "-t", "-n", "2", shortMp3}).first;
    }
    std::printf("play to first frame heard (mean of %d):\n", rounds);
    std::printf("  engine          %8.1f ms\n", engine / rounds * 1000);
    std::printf("  ffmpeg -f null  %8.1f ms  (ratio engine/ffmpeg %.2f)\n", ffLatency / rounds * 1000,
                engine / ffLatency);
    std::printf("  mpg123 -t       %8.1f ms  (ratio engine/mpg123 %.2f)\n", mpgLatency / rounds * 1000,
                engine / mpgLatency);

    // 2. Decoding an hour (or the given length) as fast as the device takes it.
    SoundDevice::Shutdown();
    qputenv("SDL_DISKAUDIODELAY", "0");
    SoundDevice::Start();
    const double cpu0 = SelfCpu();
    QElapsedTimer wall;
    wall.start();
    {
        auto stream = SoundStream::OpenFile(longMp3);
        stream->Play();
        while (!stream->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double engineCpu = SelfCpu() - cpu0;
    const double engineWall = wall.nsecsElapsed() / 1e9;
    SoundDevice::Shutdown();
    const auto ff = RunMeasured({"ffmpeg", "-v", "error", "-i", longMp3, "-f", "null", "-"});
    const auto mpg = RunMeasured({"mpg123", "-q", "-t", longMp3});
    std::printf("decoding %d minutes of MP3 (CPU seconds; wall seconds):\n", minutes);
    std::printf("  engine          %8.2f  %8.2f  (decode, mix, device; includes the test driver)\n",
                engineCpu, engineWall);
    std::printf("  ffmpeg -f null  %8.2f  %8.2f  (ratio engine/ffmpeg %.2f)\n", ff.second, ff.first,
                engineCpu / ff.second);
    std::printf("  mpg123 -t       %8.2f  %8.2f  (ratio engine/mpg123 %.2f)\n", mpg.second, mpg.first,
                engineCpu / mpg.second);
    return 0;
}
