// The Windows Media, Real and Flash back ends beside ffmpeg: wall time from
// the play core's SetFileName, Open and Play of a local file to the first
// non-silent sample the sound device writes out (SDL's disk driver writing a
// file at real-time pace, watched as it grows), beside the wall time of
// `ffmpeg -t 0.05 -f null` on the same file (process start, open, first
// frames), in the same run.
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString wma = dir.path() + "/song.wma", rm = dir.path() + "/song.rm", swf = dir.path() + "/movie.swf";
    const auto make = [](const QStringList& args) { return QProcess::execute("ffmpeg", args) == 0; };
    if (!make({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.3", "-ac", "2", "-c:a",
               "wmav2", "-f", "asf", wma}) ||
        !make({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:r=8000:a=0.3", "-ac", "1",
               "-c:a", "real_144", "-f", "rm", rm}) ||
        !make({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=10:c=pink:a=0.3", "-f", "lavfi", "-i",
               "color=c=black:s=32x32:r=12:d=10", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-c:v", "flv1", "-shortest",
               "-f", "swf", swf})) {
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
    std::printf("play to the first sound written by the device, beside ffmpeg -t 0.05 -f null (%d rounds):\n",
                rounds);
    for (const QString& file : {wma, rm, swf}) {
        BenchRuns ours, ff, start;
        for (int i = 0; i < rounds; ++i) {
            const qint64 from = heardFile.size() & ~qint64(3);
            QElapsedTimer t;
            t.start();
            TKvoPlayCore core;
            core.SetFileName(file);
            core.Open();
            core.Play();
            qint64 at = -1;
            qint64 scanned = from;
            while (at < 0 && t.elapsed() < 5000) {
                at = FirstSound(heardFile, scanned);
                if (at < 0) {
                    scanned = std::max(scanned, heardFile.size() & ~qint64(1));
                    QCoreApplication::processEvents();
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            ours.Add(t.nsecsElapsed() / 1e6);
            core.Close();
            // Let the device go back to silence before the next round.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ff.Add(RunMeasured({"ffmpeg", "-v", "error", "-i", file, "-t", "0.05", "-f", "null", "-"}).first * 1000);
            // ffmpeg's process start alone, so its own share of the time shows.
            start.Add(RunMeasured({"ffmpeg", "-v", "error", "-version"}).first * 1000);
        }
        const std::string what = "play to first sound, " + QFileInfo(file).suffix().toStdString();
        PrintComparison(what.c_str(), "ms", ours, "ffmpeg -t 0.05 -f null", ff);
        PrintRuns("ffmpeg -version alone", start, "ms");
    }
    SoundDevice::Shutdown();
    return 0;
}
