// The Windows Media, Real and Flash back ends beside ffmpeg, as processes
// from exec to exit, so that process start-up counts on both sides: this
// program with --first-sound (sound device started, the play core's
// SetFileName, Open and Play of a local file, run until the device has
// written its first non-silent sample, then closed and exited) beside
// `ffmpeg -t 0.05 -f null` on the same file (open, probe, first frames
// decoded, exit). The device is SDL's disk driver writing a file at
// real-time pace, watched as it grows. Also shown apart: the same play to
// first sound inside this already running process (device already started),
// and each side's start-up alone: this program with --start-only (exec,
// libraries, exit) and `ffmpeg -version`. Taking that start-up off
// ffmpeg's figure instead would compare a few tens of milliseconds of work
// with the difference of two runs of about 200 ms that each vary by more
// than that, so the processes are compared whole. The sides alternate which
// goes first every round; minimum, median and maximum of each, with the
// load average.
//
//   backends_bench [rounds=10]
#include "benchstats.h"
#include "benchtools.h"
#include "platform/sounddevice.h"
#include "playback/playcore.h"
#include "playback/playkernelfactories.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Plays until the device's output file holds a non-silent sample from
// `from` on, or five seconds pass; true when the sound came.
bool PlayToFirstSound(const QString& file, QFile& heardFile, qint64 from) {
    QElapsedTimer t;
    t.start();
    TKvoPlayCore core;
    core.SetFileName(file);
    core.Open();
    core.Play();
    qint64 at = -1;
    qint64 scanned = from;
    while (at < 0 && t.elapsed() < 5000) {
        scanned = ScanFrom(heardFile, scanned);
        at = FirstSound(heardFile, scanned);
        if (at < 0) {
            scanned = std::max(scanned, heardFile.size() & ~qint64(1));
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    core.Close();
    return at >= 0;
}

// The first-sound run as a process of its own: the device writes into
// `heard`; ends once its first sound is there.
int FirstSoundProcess(const QString& file, const QString& heard) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(heard));
    qunsetenv("SDL_DISKAUDIODELAY");
    if (!SoundDevice::Start()) return 2;
    InstallPlayKernelFactories();
    QFile heardFile(heard);
    if (!heardFile.open(QIODevice::ReadOnly)) return 3;
    const bool heardIt = PlayToFirstSound(file, heardFile, 0);
    SoundDevice::Shutdown();
    return heardIt ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Start-up alone, as `ffmpeg -version` for ffmpeg: exec, libraries, exit.
    if (argc == 2 && QByteArray(argv[1]) == "--start-only") return 0;
    if (argc == 4 && QByteArray(argv[1]) == "--first-sound")
        return FirstSoundProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString wma = dir.path() + "/song.wma", rm = dir.path() + "/song.rm", swf = dir.path() + "/movie.swf";
    const auto make = [](const QStringList& args) { return QProcess::execute("ffmpeg", args) == 0; };
    if (!make({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.3", "-ac", "2", "-c:a", "wmav2",
               "-f", "asf", wma}) ||
        !make({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:r=8000:a=0.3", "-ac", "1", "-c:a",
               "real_144", "-f", "rm", rm}) ||
        !make({"-v",
               "error",
               "-y",
               "-f",
               "lavfi",
               "-i",
               "anoisesrc=d=10:c=pink:a=0.3",
               "-f",
               "lavfi",
               "-i",
               "color=c=black:s=32x32:r=12:d=10",
               "-ac",
               "2",
               "-ar",
               "44100",
               "-c:a",
               "libmp3lame",
               "-c:v",
               "flv1",
               "-shortest",
               "-f",
               "swf",
               swf})) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }
    const QString heard = dir.path() + "/heard.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", heard.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    SoundDevice::Start();
    InstallPlayKernelFactories();
    QFile heardFile(heard);
    heardFile.open(QIODevice::ReadOnly);
    const QString self = QCoreApplication::applicationFilePath();
    const QString processHeard = dir.path() + "/process-heard.raw";
    std::printf(
        "play to the first sound written by the device, beside ffmpeg -t 0.05 -f null; processes exec to"
        " exit (%d rounds, sides alternating):\n",
        rounds);
    PrintLoadAverage("before");
    for (const QString& file : {wma, rm, swf}) {
        BenchRuns inProcess, ours, ourStart, ff, start;
        auto ourSide = [&](int) {
            QFile::remove(processHeard);
            const ToolRun run = RunTool({self, "--first-sound", file, processHeard});
            if (run.Status != 0) std::printf("the first-sound process failed (%d)\n", run.Status);
            ours.Add(run.Wall * 1000);
            ourStart.Add(RunTool({self, "--start-only"}).Wall * 1000);
            // In this process, its device already running.
            const qint64 from = heardFile.size() & ~qint64(3);
            QElapsedTimer t;
            t.start();
            PlayToFirstSound(file, heardFile, from);
            inProcess.Add(t.nsecsElapsed() / 1e6);
            // Let the device go back to silence before the next round.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        auto ffmpegSide = [&](int) {
            ff.Add(RunTool({"ffmpeg", "-v", "error", "-i", file, "-t", "0.05", "-f", "null", "-"}).Wall * 1000);
            // ffmpeg's process start alone, so its own share of the time shows.
            start.Add(RunTool({"ffmpeg", "-v", "error", "-version"}).Wall * 1000);
        };
        Alternate(rounds, ourSide, ffmpegSide);
        const std::string what = "first sound, process exec to exit, " + QFileInfo(file).suffix().toStdString();
        PrintComparison(what.c_str(), "ms", ours, "ffmpeg -t 0.05 -f null", ff);
        PrintRuns("ours in this process, device running", inProcess, "ms");
        PrintRuns("ours --start-only (our start-up)", ourStart, "ms");
        PrintRuns("ffmpeg -version alone (its start-up)", start, "ms");
    }
    PrintLoadAverage("after");
    SoundDevice::Shutdown();
    return 0;
}
