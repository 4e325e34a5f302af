#include "platform/flashmoviecontrol.h"

#include "platform/platformpath.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace {

// The header after the 8 signature bytes: a RECT of at most 5 + 4 * 31 bits
// (17 bytes), then frame rate and frame count (4 bytes).
constexpr int kHeaderBodyBytes = 21;

class BitReader {
public:
    explicit BitReader(const QByteArray& Data) : FData(Data) {}
    bool Read(int Bits, quint32& Value) {
        Value = 0;
        for (int i = 0; i < Bits; ++i) {
            const qsizetype byte = FPos / 8;
            if (byte >= FData.size()) return false;
            const int bit = 7 - static_cast<int>(FPos % 8);
            Value = (Value << 1) | ((static_cast<quint8>(FData[byte]) >> bit) & 1u);
            ++FPos;
        }
        return true;
    }
    qsizetype ByteEnd() const { return (FPos + 7) / 8; }

private:
    const QByteArray& FData;
    qint64 FPos = 0;
};

// Inflates the start of a compressed body into at most Want bytes; the size
// field of the file is never used to size anything.
QByteArray InflateStart(const QByteArray& Compressed, int Want) {
    QByteArray out(Want, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return QByteArray();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.constData()));
    z.avail_in = static_cast<uInt>(Compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(Want);
    int r = Z_OK;
    while (z.avail_out > 0 && r == Z_OK) r = inflate(&z, Z_SYNC_FLUSH);
    const int got = Want - static_cast<int>(z.avail_out);
    inflateEnd(&z);
    out.truncate(got);
    return out;
}

}  // namespace

bool FlashMovieControl::ParseHeader(const QByteArray& Start, Header& Out) {
    if (Start.size() < 8) return false;
    const QByteArray sig = Start.left(3);
    if (sig != "FWS" && sig != "CWS") return false;
    Header h;
    h.Compressed = sig == "CWS";
    h.Version = static_cast<quint8>(Start[3]);
    QByteArray body = Start.mid(8);
    if (h.Compressed) body = InflateStart(body, kHeaderBodyBytes);
    BitReader bits(body);
    quint32 nbits = 0, v = 0;
    if (!bits.Read(5, nbits)) return false;
    for (int i = 0; i < 4; ++i)
        if (!bits.Read(static_cast<int>(nbits), v)) return false;
    const qsizetype at = bits.ByteEnd();
    if (body.size() < at + 4) return false;
    const auto u8 = [&](qsizetype i) { return static_cast<quint8>(body[i]); };
    // Frame rate: 8.8 fixed point, fraction first.
    h.FrameRate = u8(at + 1) + u8(at) / 256.0;
    h.FrameCount = u8(at + 2) | (u8(at + 3) << 8);
    Out = h;
    return true;
}

bool FlashMovieControl::ReadHeader(const QString& Path, Header& Out) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Enough compressed bytes for the header, whatever the file claims.
    return ParseHeader(f.read(8 + 4096), Out);
}

FlashMovieControl::FlashMovieControl() = default;

FlashMovieControl::~FlashMovieControl() { FStream.reset(); }

qint64 FlashMovieControl::ClockNow() const {
    if (Clock) return Clock();
    static QElapsedTimer steady;
    if (!steady.isValid()) steady.start();
    return steady.elapsed();
}

bool FlashMovieControl::LoadMovie(const QString& Path) {
    FStream.reset();
    FPlaying = false;
    FSoundEnded = false;
    FClockBase = 0;
    FHeader = Header();
    const QString file = PlatformPath::FindExisting(Path);
    if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
    Header h;
    if (!ReadHeader(file, h)) return false;
    FHeader = h;
    if (FHeader.FrameRate <= 0) FHeader.FrameRate = 12;
    // The movie's sound goes to the process's one output, opened here when
    // no other player has opened it yet.
    SoundDevice::Start();
    auto stream = SoundStream::OpenFile(file);
    if (stream->GetStatus() != SoundStream::Status::Failed) {
        FStream = std::move(stream);
        FStream->OnEvent = [this](SoundStream::Event e) { StreamEvent(static_cast<int>(e)); };
    }
    return true;
}

void FlashMovieControl::StreamEvent(int Event) {
    switch (static_cast<SoundStream::Event>(Event)) {
    case SoundStream::Event::Ended:
        // The frames left after the sound run on the clock.
        if (!FSoundEnded && FStream) {
            FSoundEnded = true;
            FClockBase = FStream->PositionMs();
            FClockStart = ClockNow();
        }
        break;
    case SoundStream::Event::Failed:
        // A movie whose sound cannot be decoded runs silently on the clock.
        if (FStream && !FSoundEnded) {
            FSoundEnded = true;
            FClockBase = std::max<qint64>(0, FStream->PositionMs());
            FClockStart = ClockNow();
        }
        break;
    default: break;
    }
}

qint64 FlashMovieControl::ClockMs() const { return FClockBase + (FPlaying ? ClockNow() - FClockStart : 0); }

int FlashMovieControl::CurrentFrame() const {
    qint64 ms = 0;
    int last = std::max(0, FHeader.FrameCount - 1);
    if (FStream && !FSoundEnded) {
        if (FStream->Faulted()) return -1;
        ms = FStream->PositionMs();
        // While its sound still plays, the movie has not reached its last
        // frame: the end is heard whole.
        last = std::max(0, last - 1);
    } else {
        ms = ClockMs();
    }
    const qint64 frame = static_cast<qint64>(std::floor(ms * FHeader.FrameRate / 1000.0));
    return static_cast<int>(std::clamp<qint64>(frame, 0, last));
}

void FlashMovieControl::Play() {
    if (FPlaying || FHeader.FrameCount <= 0) return;
    FPlaying = true;
    FClockStart = ClockNow();
    if (FStream && !FSoundEnded) FStream->Play();
}

void FlashMovieControl::StopPlay() {
    if (!FPlaying) return;
    FClockBase = ClockMs();
    FPlaying = false;
    if (FStream) FStream->Pause();
}

void FlashMovieControl::GotoFrame(int Frame) {
    if (FHeader.FrameCount <= 0) return;
    Frame = std::clamp(Frame, 0, FHeader.FrameCount - 1);
    // Already there (a movie just loaded, a resume where it was paused):
    // the sound is not sought, which some movies' sound cannot do.
    if (Frame == CurrentFrame()) return;
    // The middle of the frame, so that reading it back gives the frame.
    const qint64 ms = static_cast<qint64>(std::floor((Frame + 0.5) * 1000.0 / FHeader.FrameRate));
    if (FStream) {
        const qint64 length = FStream->LengthMs();
        if (!FSoundEnded || ms < length) {
            FSoundEnded = false;
            FStream->SetPositionMs(ms);
            if (FPlaying) FStream->Play();
        }
        if (length > 0 && ms >= length) FSoundEnded = true;
    }
    FClockBase = ms;
    FClockStart = ClockNow();
}
