#pragma once
// Helpers for tests of sound output: media made by ffmpeg/lame at test time,
// the reference decoding by the ffmpeg tool, and capture of what the sound
// device played through SDL's disk driver.
#include "support/eventwait.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace audiotest {

using Samples = std::vector<int16_t>;  // interleaved stereo, 44100 Hz

// Runs a tool; true when it exits with 0 (output discarded).
bool RunTool(const QString& program, const QStringList& args);
// Runs ffmpeg -y -loglevel error <args> <out>; true when the file exists.
bool MakeWithFfmpeg(const QStringList& args, const QString& out);
// ffmpeg's own decoding of a file as s16le, 2 channels, 44100 Hz.
Samples ReferenceDecode(const QString& path);
Samples ReadRaw(const QString& path);

// Keeps the frames that are not inside a run of at least `minRun` silent
// frames (both channels 0), nor in the silence at either end: the content
// heard, without gaps and padding.
Samples StripSilence(const Samples& s, size_t minRun = 16);
// Position (in frames) of `needle`'s frames [from, from+len) inside `hay`
// that matches best, searched over all of `hay`. -1 when hay is too short.
int64_t BestOffset(const Samples& hay, const Samples& needle, size_t from, size_t len);
// RMS of one channel (0 left, 1 right, -1 both) over frames [from, from+len).
double Rms(const Samples& s, int channel, size_t from = 0, size_t len = SIZE_MAX);
// RMS of the difference of a[aFrom..] and b[bFrom..] over len frames,
// relative to the RMS of b there.
double RelativeError(const Samples& a, size_t aFrom, const Samples& b, size_t bFrom, size_t len);
// Asserts that `heard` (silence stripped) is the reference from its start
// to its end, sample for sample up to rounding.
void ExpectSameContent(const Samples& heard, const Samples& decoded);

// True while this process holds Path open: SDL's disk driver holds its file
// open exactly while the sound device is open.
bool FileOpenHere(const QString& Path);

// Opens the sound device on SDL's disk driver writing to a pipe of its own;
// Finish closes it and returns what was played. The output rests (closes)
// while nothing plays and the driver opens its file anew at each opening:
// through the pipe every opening's bytes are kept, one after the other.
// The device goes back to writing /dev/null afterwards. Closing the device
// lets it write the buffer it is mixing first: once a stream has Ended (its
// last frames taken by the device), Finish returns every frame it played.
class Capture {
public:
    Capture();
    ~Capture();
    Samples Finish();
    bool started() const { return started_; }

private:
    void Drain();
    QString path_;
    int pipe_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    QByteArray bytes_;
    bool started_ = false;
    bool finished_ = false;
};

// The bounded event-loop waits of all tests.
using zyntest::WaitFor;
inline void Spin(int ms) { zyntest::Pump(ms); }

}  // namespace audiotest
