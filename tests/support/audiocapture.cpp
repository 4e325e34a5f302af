/*
 * Records what the sound device plays and compares it with a reference decoding, both as
 * interleaved 16-bit stereo. A Capture points SDL's disk driver at a named pipe, a thread gathers
 * the bytes, and Finish turns them into samples once the device is shut down. StripSilence,
 * BestOffset and RelativeError then line the two up and measure the difference. Capture changes
 * the environment and device of the whole process, so two must not overlap.
 */
#include "support/audiocapture.h"

#include "platform/sounddevice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audiotest {

bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool MakeWithFfmpeg(const QStringList& args, const QString& out) {
    QStringList all = {"-y", "-loglevel", "error"};
    all << args << out;
    return RunTool("ffmpeg", all) && QFile::exists(out);
}

Samples ReferenceDecode(const QString& path) {
    QProcess p;
    // Stderr stays on its own channel, since a message mixed into the output would be read as
    // samples. If ffmpeg cannot start, the result is empty.
    p.start("ffmpeg", {"-loglevel", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    p.waitForFinished(60000);
    const QByteArray bytes = p.readAllStandardOutput();
    Samples s(static_cast<size_t>(bytes.size()) / 2);
    // An empty vector's data() may be null, which memcpy may not take.
    if (!s.empty()) memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

Samples ReadRaw(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    Samples s(static_cast<size_t>(bytes.size()) / 2);
    // An empty vector's data() may be null, which memcpy may not take.
    if (!s.empty()) memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

Samples StripSilence(const Samples& s, size_t minRun) {
    const size_t frames = s.size() / 2;
    Samples out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < frames) {
        // A frame is silent only when both channels are 0. With minRun 16, an inner run of 15
        // frames is kept and one of 16 is dropped.
        if (s[2 * i] == 0 && s[2 * i + 1] == 0) {
            size_t j = i;
            while (j < frames && s[2 * j] == 0 && s[2 * j + 1] == 0) ++j;
            // Silence at either end goes whatever its length.
            if (j - i < minRun && i > 0 && j < frames) out.insert(out.end(), s.begin() + 2 * i, s.begin() + 2 * j);
            i = j;
        } else {
            out.push_back(s[2 * i]);
            out.push_back(s[2 * i + 1]);
            ++i;
        }
    }
    return out;
}

int64_t BestOffset(const Samples& hay, const Samples& needle, size_t from, size_t len) {
    const size_t hayFrames = hay.size() / 2;
    if (from + len > needle.size() / 2 || hayFrames < len) return -1;
    int64_t best = -1;
    double bestErr = std::numeric_limits<double>::max();
    for (size_t off = 0; off + len <= hayFrames; ++off) {
        double err = 0;
        // Gives up on an offset once its error reaches the best so far; the sum only grows, so the
        // result is the same. Equal matches keep the earliest offset.
        for (size_t k = 0; k < len * 2 && err < bestErr; ++k) {
            const double d = double(hay[off * 2 + k]) - double(needle[from * 2 + k]);
            err += d * d;
        }
        if (err < bestErr) {
            bestErr = err;
            best = static_cast<int64_t>(off);
        }
    }
    return best;
}

double Rms(const Samples& s, int channel, size_t from, size_t len) {
    const size_t frames = s.size() / 2;
    // With the default length, from + len could wrap around, so that value means up to the last
    // frame.
    const size_t end = len == SIZE_MAX ? frames : std::min(frames, from + len);
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < end; ++i) {
        for (int c = 0; c < 2; ++c) {
            if (channel >= 0 && c != channel) continue;
            const double v = s[2 * i + c];
            sum += v * v;
            ++n;
        }
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

double RelativeError(const Samples& a, size_t aFrom, const Samples& b, size_t bFrom, size_t len) {
    double diff = 0, ref = 0;
    for (size_t k = 0; k < len * 2; ++k) {
        const double x = a[aFrom * 2 + k];
        const double y = b[bFrom * 2 + k];
        diff += (x - y) * (x - y);
        ref += y * y;
    }
    // A silent reference leaves nothing to divide by, so the plain root of the summed squares is
    // returned. Otherwise 101 against 100 throughout gives 0.01.
    return ref > 0 ? std::sqrt(diff / ref) : std::sqrt(diff);
}

bool FileOpenHere(const QString& Path) {
    const QByteArray target = QFile::encodeName(QFileInfo(Path).absoluteFilePath());
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t n = readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), link, sizeof link);
        if (n <= 0) continue;
        const QByteArray name(link, n);
        // Linux adds this suffix to the link of a file removed while still open.
        if (name == target || name == target + " (deleted)") return true;
    }
    return false;
}

namespace {
QString CaptureFolder() {
    static QTemporaryDir dir;
    return dir.path();
}
int g_captureCount = 0;
}  // namespace

Capture::Capture() {
    path_ = CaptureFolder() + QStringLiteral("/capture%1.raw").arg(++g_captureCount);
    // Held open for reading and writing here, the pipe never blocks the
    // driver's open and never ends between two openings of the output.
    if (mkfifo(QFile::encodeName(path_).constData(), 0600) == 0)
        pipe_ = open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe_ < 0) return;
    reader_ = std::thread([this] {
        for (;;) {
            pollfd p{pipe_, POLLIN, 0};
            // The pipe never reports an end while this process holds it open for writing; the 20
            // ms limit lets the loop notice stop_ when nothing is played.
            poll(&p, 1, 20);
            Drain();
            if (stop_.load()) {
                // Everything was written before the stop: take the rest.
                Drain();
                return;
            }
        }
    });
    // The reader already runs, so the driver does not stall on a full pipe. SDL reads these
    // variables when audio is initialised, hence the shutdown before them and the start after.
    SoundDevice::Shutdown();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", path_.toLocal8Bit());
    started_ = SoundDevice::Start();
}

void Capture::Drain() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(pipe_, buffer, sizeof buffer);
        if (n <= 0) return;
        bytes_.append(buffer, n);
    }
}

Capture::~Capture() {
    if (!finished_) Finish();
}

Samples Capture::Finish() {
    finished_ = true;
    // The order matters: the shutdown gets the last bytes into the pipe before the reader is told
    // to stop, and the join comes before the pipe is closed and bytes_ is read, as no lock guards
    // either.
    SoundDevice::Shutdown();
    if (reader_.joinable()) {
        stop_ = true;
        reader_.join();
    }
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    QFile::remove(path_);
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    SoundDevice::Start();
    Samples s(static_cast<size_t>(bytes_.size()) / 2);
    if (!s.empty()) memcpy(s.data(), bytes_.constData(), s.size() * 2);
    return s;
}

void ExpectSameContent(const Samples& heard, const Samples& decoded) {
    const Samples reference = StripSilence(decoded);
    ASSERT_GT(reference.size(), 20000u);
    const int64_t at = BestOffset(heard, reference, 4000, 2048);
    // The probe lies 4000 frames into the reference, so a match at 4100 puts the start at 100. A
    // match below 4000 would make start wrap around.
    ASSERT_GE(at, 4000);
    const size_t start = static_cast<size_t>(at - 4000);
    // The song's last few frames may be near silence that the stripping
    // took away; everything else must be there, once.
    const size_t frames = reference.size() / 2;
    const size_t have = heard.size() / 2 - start;
    // Together with the last check, this lets have range from frames - 32 to frames + 31.
    ASSERT_GE(have + 32, frames);
    EXPECT_LT(RelativeError(heard, start, reference, 0, std::min(have, frames)), 0.01);
    EXPECT_LT(have, frames + 32);
}

}  // namespace audiotest
