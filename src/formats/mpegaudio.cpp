/*
 * Works out an MP3's bit rate, sample rate and length from its tags and one frame header. ReadFrom
 * reads the ID3v2 tag first because its size says where the audio search starts, then ID3v1, then
 * passes a block to FindFrame, with a second try further into the file. FindFrame stores the frame
 * and any Xing, Info or VBRI counts in Frame and VBR. The getters compute from these and the tag
 * sizes, so they give 0 until a frame is found.
 */
#include "formats/mpegaudio.h"

#include "formats/tagfileio.h"

#include <QFile>
#include <cmath>

namespace {

// [MPEG-1 or not][layer: 0 = I, 1 = II, 2 = III][index]
const uint16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// [VersionID][index]
const uint32_t kSampleRates[4][4] = {{11025, 12000, 8000, 0},
                                     {0, 0, 0, 0},
                                     {22050, 24000, 16000, 0},
                                     {44100, 48000, 32000, 0}};

// Needs four readable bytes. Beyond the eleven sync bits it refuses the reserved version, layer,
// sample rate and emphasis values, and bit rate indexes 0 (free format) and 15, for which no frame
// length can be computed.
bool ValidHeader(const uint8_t* b) {
    if (b[0] != 0xFF) return false;
    if (b[1] < 0xE0) return false;
    if (((b[1] >> 3) & 3) == 1) return false;
    if (((b[1] >> 1) & 3) == 0) return false;
    if (b[2] < 0x10 || b[2] > 0xEF) return false;
    if (((b[2] >> 2) & 3) == 3) return false;
    if ((b[3] & 3) == 2) return false;
    return true;
}

// Only splits the bits, so the bytes should have passed ValidHeader. FF FB 90 00 gives VersionID
// 3, LayerID 1, BitRateIndex 9 and SampleRateIndex 0: MPEG-1 Layer III at 128 kbit/s and 44100 Hz.
TMPEGaudio::FrameData DecodeFrameHeader(const uint8_t* b) {
    TMPEGaudio::FrameData f;
    f.Found = true;
    f.VersionID = (b[1] >> 3) & 3;
    f.LayerID = (b[1] >> 1) & 3;
    f.ProtectionBit = (b[1] & 1) != 1;
    f.BitRateIndex = b[2] >> 4;
    f.SampleRateIndex = (b[2] >> 2) & 3;
    f.PaddingBit = (b[2] >> 1) & 1;
    f.PrivateBit = b[2] & 1;
    f.ModeID = b[3] >> 6;
    f.ModeExtensionID = (b[3] >> 4) & 3;
    f.CopyrightBit = (b[3] >> 3) & 1;
    f.OriginalBit = (b[3] >> 2) & 1;
    f.EmphasisID = b[3] & 3;
    return f;
}

uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The default frame has VersionID 1 and SampleRateIndex 3, for which SampleRateOf gives 0, so an
// empty object never passes for a real frame.
void TMPEGaudio::Reset() {
    FileLength = 0;
    VBR = VBRData();
    FNextBitRate = 0;
    Frame = FrameData();
    Frame.Found = false;
    ID3v1.Reset();
    ID3v2.Reset();
}

int TMPEGaudio::BitRateOf(const FrameData& f) {
    if (f.LayerID < 1 || f.LayerID > 3 || f.BitRateIndex > 15) return 0;
    // LayerID counts down from Layer I (3), hence 3 - LayerID for the row. MPEG-2 and MPEG-2.5
    // share the second table.
    return kBitRates[f.VersionID == 3 ? 0 : 1][3 - f.LayerID][f.BitRateIndex];
}

int TMPEGaudio::SampleRateOf(const FrameData& f) {
    if (f.VersionID > 3 || f.SampleRateIndex > 3) return 0;
    return int(kSampleRates[f.VersionID][f.SampleRateIndex]);
}

// Samples per frame divided by 8, so that bit rate times this over sample rate gives bytes: 1152 /
// 8 = 144.
int TMPEGaudio::Coefficient(const FrameData& f) {
    const bool mpeg1 = f.VersionID == 3;
    switch (f.LayerID) {
    case 3: return 48;                // Layer I: 384 samples in every version
    case 2: return 144;               // Layer II
    case 1: return mpeg1 ? 144 : 72;  // Layer III
    default: return 0;
    }
}

int TMPEGaudio::FrameLength(const FrameData& f) {
    const int sr = SampleRateOf(f);
    if (sr == 0) return 0;
    const int padding = f.PaddingBit ? (f.LayerID == 3 ? 4 : 1) : 0;
    return int(int64_t(Coefficient(f)) * BitRateOf(f) * 1000 / sr) + padding;
}

bool TMPEGaudio::FindFrame(const QByteArray& block) {
    const auto* b = reinterpret_cast<const uint8_t*>(block.constData());
    const qsizetype n = block.size();
    for (qsizetype pos = 0; pos <= 1729 && pos + 4 <= n; ++pos) {
        if (!ValidHeader(b + pos)) continue;
        const FrameData f = DecodeFrameHeader(b + pos);
        const int len = FrameLength(f);
        if (len <= 0) continue;
        // Audio or tag bytes can look like a header by chance, so a second valid header must stand
        // exactly where this frame ends. A candidate whose successor falls outside the block is
        // passed over too.
        if (pos + len + 4 > n || !ValidHeader(b + pos + len)) continue;
        Frame = f;
        FNextBitRate = BitRateOf(DecodeFrameHeader(b + pos + len));
        Frame.Position = int32_t(pos);
        Frame.Size = uint16_t(len);

        const bool mono = f.ModeID == ModeMono;
        // The Xing header follows the 4 header bytes and the side information, whose size depends
        // on version and channels: 32 or 17 bytes (mono) in MPEG-1, 17 or 9 in the others.
        const int off = f.VersionID == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        auto at = [&](qsizetype p, const char* id) { return p >= 0 && p + 4 <= n && std::memcmp(b + p, id, 4) == 0; };
        const qsizetype x = pos + off;
        // "Info" is the same header as "Xing", written by encoders for a
        // constant bit rate; its first frame may carry a higher bit rate than
        // the rest, so its frame count gives the length, not the file size.
        const bool info = at(x, "Info");
        if ((info || at(x, "Xing")) && x + 8 <= n) {
            // The flags say which fields follow: frames (1), bytes (2).
            const uint32_t flags = ReadBE32(b + x + 4);
            // The fields are packed without gaps: the byte count is at x + 12 when a frame count
            // precedes it, at x + 8 otherwise.
            qsizetype p = x + 8;
            uint32_t frames = 0, bytes = 0;
            if (flags & 1) {
                if (p + 4 <= n) frames = ReadBE32(b + p);
                p += 4;
            }
            if (flags & 2) {
                if (p + 4 <= n) bytes = ReadBE32(b + p);
            }
            VBR.Found = true;
            VBR.ID = info ? "Info" : "Xing";
            VBR.Frames = frames;
            VBR.Bytes = bytes;
        } else {
            // A VBRI header sits 32 bytes after the frame header whatever the mode.
            for (qsizetype v : {x, pos + 36}) {
                if (at(v, "VBRI") && v + 18 <= n) {
                    VBR.Found = true;
                    VBR.ID = "VBRI";
                    VBR.Bytes = ReadBE32(b + v + 10);
                    VBR.Frames = ReadBE32(b + v + 14);
                    break;
                }
            }
        }
        return true;
    }
    return false;
}

bool TMPEGaudio::ReadFile(const QString& fileName) {
    // Clearing before the open means a failed open leaves no values of the file read before.
    Reset();
    // Regular files only: a named pipe would hold the reader until some
    // other program writes to it.
    QFile f;
    qint64 size = 0;
    if (!TTagFileIO::OpenRegular(fileName, f, nullptr, false, &size)) return false;
    return ReadFrom(f, size);
}

bool TMPEGaudio::ReadFrom(QFile& f, qint64 size) {
    Reset();
    if (size < 0) size = f.size();
    // The start of the file usually holds the whole ID3v2 tag and the first
    // frame: one read instead of three.
    constexpr qint64 kHead = 8192;
    QByteArray head;
    if (!TTagFileIO::ReadAt(f, 0, kHead, head)) return false;
    if (!ID3v2.ReadFrom(f, size, &head)) return false;
    QByteArray tail;
    // When the first read already holds the whole file, the ID3v1 reader gets it as the tail too.
    if (size <= head.size()) tail = head;
    if (!ID3v1.ReadFrom(f, size, tail.isEmpty() ? nullptr : &tail)) return false;
    // The field has 32 bits; a larger file is held at the maximum instead of wrapping to a small
    // size.
    FileLength = uint32_t(std::min<qint64>(size, 0xFFFFFFFFLL));
    QByteArray block;
    // With a tag of 4000 bytes the block ends at 7458, inside the 8192 already read; with 5000 it
    // would end at 8458 and needs a read of its own.
    if (qint64(ID3v2.Size) + BlockSize <= head.size() || head.size() == size) block = head.mid(ID3v2.Size, BlockSize);
    else if (!TTagFileIO::ReadAt(f, ID3v2.Size, BlockSize, block)) return false;
    bool found = FindFrame(block);
    // A block shorter than BlockSize means the file ended there, so only a full one leads to a
    // second search.
    if (!found && block.size() == BlockSize) {
        const qint64 mid = (size - ID3v2.Size) / 2;
        if (!TTagFileIO::ReadAt(f, mid, BlockSize, block)) return false;
        found = FindFrame(block);
    }
    // Without a frame the tags read above stay: a file whose audio we cannot
    // find still shows its title.
    return true;
}

int TMPEGaudio::GetSampleRate() const { return Frame.Found ? SampleRateOf(Frame) : 0; }

int TMPEGaudio::GetBitRate() const {
    if (!Frame.Found) return 0;
    if (VBR.Found && VBR.ID == "Info" && FNextBitRate > 0) return FNextBitRate;
    if (VBR.Found && VBR.Frames >= 1) {
        const int sr = SampleRateOf(Frame);
        const int coef = Coefficient(Frame);
        if (sr == 0 || coef == 0) return BitRateOf(Frame);
        double bytes = VBR.Bytes;
        if (bytes <= 0) {
            // The Xing header may leave the byte count out: use the audio size.
            bytes = double(FileLength) - ID3v2.Size - (ID3v1.HasTag ? 128 : 0) - Frame.Position;
        }
        const int padding = Frame.PaddingBit ? (Frame.LayerID == 3 ? 4 : 1) : 0;
        // FrameLength turned round: 4,180,000 bytes in 10,000 frames are 418 each, less 1 of
        // padding 417, and 417 * 44100 / 144 / 1000 rounds to 128 kbit/s.
        const double r = (bytes / VBR.Frames - padding) * sr / coef / 1000.0;
        return r > 0 ? int(std::lround(r)) : 0;
    }
    return BitRateOf(Frame);
}

double TMPEGaudio::GetDuration() const {
    if (!Frame.Found) return 0;
    const int sr = SampleRateOf(Frame);
    if (VBR.Found && VBR.Frames > 0 && sr > 0) {
        // Coefficient times 8 is the samples per frame again: 10,000 frames of 1152 samples at
        // 44100 Hz last about 261 seconds.
        return double(Coefficient(Frame)) * VBR.Frames * 8 / sr;
    }
    const int br = BitRateOf(Frame);
    if (br == 0) return 0;
    // Without a frame count the length rests on a constant bit rate, so the tags (ID3v1 is 128
    // bytes) must not count as audio. 4,000,000 bytes at 128 kbit/s give 250 seconds.
    const double bytes = double(FileLength) - ID3v2.Size - (ID3v1.HasTag ? 128 : 0) - Frame.Position;
    return bytes > 0 ? bytes * 8 / (br * 1000.0) : 0;
}
