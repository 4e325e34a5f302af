#pragma once
// Reads an MP3 file far enough for its duration, bit rate, sample rate and
// channel mode: both tags, the first valid MPEG audio frame behind the ID3v2
// tag (ISO/IEC 11172-3, 13818-3 and MPEG-2.5), and a Xing (or Info) or VBRI
// header in it.
#include "formats/id3v1.h"
#include "formats/id3v2.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class QFile;

class TMPEGaudio {
public:
    struct VBRData {
        bool Found = false;
        QByteArray ID;  // "Xing", "Info" or "VBRI"
        uint32_t Frames = 0;
        uint32_t Bytes = 0;
    };
    struct FrameData {
        bool Found = false;
        int32_t Position = 0;  // offset of the frame in the block searched
        uint16_t Size = 0;
        uint8_t VersionID = 1;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
        uint8_t LayerID = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
        bool ProtectionBit = false;
        uint8_t BitRateIndex = 0;
        uint8_t SampleRateIndex = 3;
        bool PaddingBit = false;
        bool PrivateBit = false;
        uint8_t ModeID = 4;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
        uint8_t ModeExtensionID = 4;
        bool CopyrightBit = false;
        bool OriginalBit = false;
        uint8_t EmphasisID = 2;
    };

    static constexpr int BlockSize = 3458;
    static constexpr int ModeMono = 3;

    uint32_t FileLength = 0;
    VBRData VBR;
    FrameData Frame;
    TID3v1 ID3v1;
    TID3v2 ID3v2;

    TMPEGaudio() { Reset(); }
    void Reset();
    bool ReadFile(const QString& fileName);
    // The same on a file already open for reading (of `size` bytes, or
    // asked when negative): both tags and the frame come from that one open,
    // mostly from one read of its start and one of its end.
    bool ReadFrom(QFile& file, qint64 size = -1);

    int GetBitRate() const;      // kbit/s; the average for a VBR file
    int GetSampleRate() const;   // Hz
    double GetDuration() const;  // seconds

    // Searches a block for the first frame followed by another valid header;
    // fills Frame and VBR. Every read stays inside the block.
    bool FindFrame(const QByteArray& block);

    static int FrameLength(const FrameData& f);
    static int Coefficient(const FrameData& f);
    static int BitRateOf(const FrameData& f);
    static int SampleRateOf(const FrameData& f);

private:
    // The bit rate of the frame after the first (kbit/s): with an "Info"
    // header, the constant rate of the audio, which the header's own frame
    // need not have.
    int FNextBitRate = 0;
};
