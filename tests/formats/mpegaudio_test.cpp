// MPEG frame search, VBR headers and lengths, against files made by lame and
// measured by ffprobe, plus hand-made blocks for the corner cases.
#include "formats/mpegaudio.h"
#include "mediatools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mediatools;

namespace {

// A frame header: MPEG-1 Layer III, no CRC, the given bit rate index,
// 44100 Hz, padding bit, stereo.
QByteArray Header(int bitRateIndex = 9, bool padding = false, uint8_t mode = 0) {
    QByteArray h(4, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xFB);
    h[2] = char((bitRateIndex << 4) | (padding ? 2 : 0));
    h[3] = char(mode << 6);
    return h;
}

QByteArray FramePair(int bitRateIndex = 9) {
    QByteArray f = Header(bitRateIndex);
    f.append(QByteArray(417 - 4, '\x55'));
    f.append(Header(bitRateIndex));
    f.append(QByteArray(417 - 4, '\x55'));
    return f;
}

}  // namespace

TEST(MpegAudio, FrameLengthFollowsBitRateAndPadding) {
    TMPEGaudio m;
    ASSERT_TRUE(m.FindFrame(Header(9) + QByteArray(413, 0) + Header(9) + QByteArray(500, 0)));
    EXPECT_EQ(m.Frame.Size, 417);
    TMPEGaudio p;
    ASSERT_TRUE(p.FindFrame(Header(9, true) + QByteArray(414, 0) + Header(9) + QByteArray(500, 0)));
    EXPECT_EQ(p.Frame.Size, 418);
    // MPEG-2 Layer I, 64 kbit/s, 22050 Hz: 384 samples a frame, so 48 x 64000 / 22050.
    const QByteArray l1("\xFF\xF7\x40\x00", 4);
    TMPEGaudio m2;
    ASSERT_TRUE(m2.FindFrame(l1 + QByteArray(135, 0) + l1 + QByteArray(500, 0)));
    EXPECT_EQ(m2.Frame.Size, 139);
    EXPECT_EQ(m2.GetBitRate(), 64);
}

TEST(MpegAudio, LoneHeaderAndInvalidIndexesAreNotFrames) {
    struct Case {
        QByteArray block;
        bool found;
    } cases[] = {
        // a valid-looking header without a second one at the frame distance
        {Header(9) + QByteArray(3000, 0), false},
        // bit rate index 15 and sample rate index 3 are never valid
        {[] {
             QByteArray h = Header(15);
             return h + QByteArray(413, 0) + h + QByteArray(500, 0);
         }(),
         false},
        {[] {
             QByteArray h = Header(9);
             h[2] = char(h[2] | 0x0C);
             return h + QByteArray(413, 0) + h + QByteArray(500, 0);
         }(),
         false},
        // the second header would start beyond the block: not read
        {Header(9) + QByteArray(300, 0), false},
        {FramePair(), true},
    };
    for (const Case& c : cases) {
        TMPEGaudio m;
        EXPECT_EQ(m.FindFrame(c.block), c.found);
    }
}

TEST(MpegAudio, XingFlagsSayWhichFieldsFollow) {
    // Xing with only the bytes field (flag 2): the frame count stays 0 and
    // the bytes come from the first field.
    QByteArray block = FramePair();
    block.replace(36, 12, QByteArray("Xing\x00\x00\x00\x02\x00\x01\x00\x00", 12));
    TMPEGaudio m;
    ASSERT_TRUE(m.FindFrame(block));
    EXPECT_TRUE(m.VBR.Found);
    EXPECT_EQ(m.VBR.Frames, 0u);
    EXPECT_EQ(m.VBR.Bytes, 65536u);

    QByteArray both = FramePair();
    both.replace(36, 16, QByteArray("Xing\x00\x00\x00\x03\x00\x00\x03\xE8\x00\x02\x00\x00", 16));
    TMPEGaudio x;
    ASSERT_TRUE(x.FindFrame(both));
    EXPECT_EQ(x.VBR.Frames, 1000u);
    EXPECT_EQ(x.VBR.Bytes, 131072u);
    x.FileLength = 10'000'000;  // the length comes from the frames, not the size
    EXPECT_NEAR(x.GetDuration(), 1152000.0 / 44100, 1e-9);

    // VBRI sits 32 bytes after the frame header: bytes at 10, frames at 14.
    QByteArray vbri = FramePair();
    vbri.replace(36, 18, QByteArray("VBRI\x00\x01\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x03\xE8", 18));
    TMPEGaudio v;
    ASSERT_TRUE(v.FindFrame(vbri));
    EXPECT_EQ(v.VBR.ID, "VBRI");
    EXPECT_EQ(v.VBR.Bytes, 131072u);
    EXPECT_EQ(v.VBR.Frames, 1000u);
    EXPECT_NEAR(v.GetDuration(), 1152000.0 / 44100, 1e-9);
}

TEST(MpegAudio, ConstantBitRateLengthComesFromTheFileSize) {
    QTemporaryDir dir;
    // 4096-byte ID3v2 tag, 1,280,000 bytes of 128 kbit/s audio, ID3v1 tag.
    QByteArray tag("ID3\x03\x00\x00\x00\x00\x1F\x76", 10);  // 4086 + 10
    tag.append(QByteArray(4086, '\0'));
    QByteArray audio;
    while (audio.size() < 1'280'000) audio += Header(9) + QByteArray(413, '\x11');
    audio.truncate(1'280'000);
    QByteArray v1("TAG");
    v1.append(QByteArray(125, ' '));
    WriteAll(dir.filePath("a.mp3"), tag + audio + v1);
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFile(dir.filePath("a.mp3")));
    EXPECT_EQ(m.ID3v2.Size, 4096);
    EXPECT_TRUE(m.ID3v1.HasTag);
    EXPECT_NEAR(m.GetDuration(), 80.0, 1e-9);
}

TEST(MpegAudio, FrameBehindLongJunkIsFoundInTheMiddle) {
    QTemporaryDir dir;
    QByteArray data(100000, '\0');
    QByteArray frames;
    while (frames.size() < 60000) frames += Header(9) + QByteArray(413, '\x22');
    data.replace(40000, frames.size(), frames);
    WriteAll(dir.filePath("junk.mp3"), data);
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFile(dir.filePath("junk.mp3")));
    EXPECT_TRUE(m.Frame.Found);
    EXPECT_EQ(m.GetBitRate(), 128);
}

TEST(MpegAudio, TagsStayWhenNoFrameIsFound) {
    QTemporaryDir dir;
    QByteArray v1("TAG");
    v1.append(QByteArray("Only a tag").leftJustified(30, '\0'));
    v1.append(QByteArray(95, '\0'));
    WriteAll(dir.filePath("t.mp3"), QByteArray(500, 'x') + v1);
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFile(dir.filePath("t.mp3")));
    EXPECT_FALSE(m.Frame.Found);
    EXPECT_EQ(m.GetDuration(), 0.0);
    EXPECT_EQ(m.ID3v1.Title, "Only a tag");
}

// lame-made files: version, mode, rate, VBR header and length match ffprobe.
TEST(MpegAudio, LameFilesMatchFfprobe) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList lame;
        int rate, channels;
        uint8_t version;
        bool xing;
        bool mono;
    } cases[] = {
        // lame writes an "Info" header (a Xing header by another name) into
        // constant bit rate files.
        {"cbr128.mp3", {"-b", "128"}, 44100, 2, 3, true, false},
        {"vbr.mp3", {"-V", "2"}, 44100, 2, 3, true, false},
        {"vbr_noxing.mp3", {"-V", "4", "-t"}, 44100, 2, 3, false, false},
        {"mono.mp3", {"-b", "64", "-m", "m"}, 44100, 1, 3, true, true},
        {"mpeg2.mp3", {"-b", "64", "--resample", "22.05"}, 22050, 2, 2, true, false},
        {"mpeg25.mp3", {"-b", "32", "--resample", "8", "-m", "m"}, 8000, 1, 0, true, true},
        {"mpeg2vbr.mp3", {"-V", "5", "--resample", "24"}, 24000, 2, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = MakeMp3(dir.path(), c.name, c.lame, 4.0, 44100, c.channels);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFile(file));
        ASSERT_TRUE(m.Frame.Found);
        EXPECT_EQ(m.Frame.VersionID, c.version);
        EXPECT_EQ(m.GetSampleRate(), c.rate);
        EXPECT_EQ(m.Frame.ModeID == TMPEGaudio::ModeMono, c.mono);
        EXPECT_EQ(m.VBR.Found, c.xing);
        // One ffprobe run gives both the length and the stream.
        const QJsonObject probe = Probe(file);
        const double probed = probe.value("format").toObject().value("duration").toString().toDouble();
        if (c.xing || !QString(c.name).contains("vbr")) {
            // Xing frame counts and CBR sizes give the length to within a
            // couple of frames (lame's encoder delay and the tag frame).
            EXPECT_NEAR(m.GetDuration(), probed, 0.15);
        }
        const QJsonObject stream = probe.value("streams").toArray().at(0).toObject();
        if (!QString(c.name).contains("vbr")) {
            EXPECT_EQ(m.GetBitRate() * 1000, stream.value("bit_rate").toString().toInt());
        } else if (c.xing) {
            const double probedRate = QFileInfo(file).size() * 8 / probed / 1000;
            EXPECT_NEAR(m.GetBitRate(), probedRate, probedRate * 0.1);
        }
    }
}

// Constant bit rate files with an "Info" header: the frame count in it gives
// the length, also when the header's own frame has another bit rate than the
// audio (ffmpeg at low MPEG-2 rates), where the file size would not.
TEST(MpegAudio, InfoHeaderGivesTheLengthOfConstantBitRateFiles) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool lame;
        QStringList args;
    } cases[] = {
        {"lame128.mp3", true, {"-b", "128"}},
        {"lame_mpeg2_64.mp3", true, {"-b", "64", "--resample", "22.05"}},
        {"ff_mpeg2_32_mono.mp3", false, {"-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"}},
        {"ff_mpeg2_32.mp3", false, {"-ar", "24000", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "32k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            c.lame ? MakeMp3(dir.path(), c.name, c.args, 6.0) : MakeWithFfmpeg(dir.path(), c.name, c.args, 6.0);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFile(file));
        ASSERT_TRUE(m.Frame.Found);
        EXPECT_TRUE(m.VBR.Found);
        EXPECT_EQ(m.VBR.ID, "Info");
        const double frame = (m.Frame.VersionID == 3 ? 1152.0 : 576.0) / m.GetSampleRate();
        EXPECT_NEAR(m.GetDuration(), ProbeDuration(file), frame);
        EXPECT_EQ(m.GetBitRate() * 1000,
                  Probe(file).value("streams").toArray().at(0).toObject().value("bit_rate").toString().toInt());
    }
}
