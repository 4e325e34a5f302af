// ASF header reading and writing, against WMA files made by ffmpeg and read
// back by ffprobe.
#include "formats/wma.h"
#include "mediatools.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mediatools;

namespace {

// Encodes a five-second tone with known tags. Without the album tag the file lacks that
// descriptor, so a later write has to add one instead of replacing it.
QString MakeWma(const QTemporaryDir& dir, const QString& name, bool withAlbum = true) {
    QStringList args = {"-c:a",      "wmav2",
                        "-b:a",      "128k",
                        "-metadata", "title=Song Title",
                        "-metadata", "artist=The Artist",
                        "-metadata", "genre=Jazz",
                        "-metadata", "date=2005",
                        "-metadata", "WM/Year=2005"};
    if (withAlbum)
        args << "-metadata"
             << "album=Some Album";
    return MakeWithFfmpeg(dir.path(), name, args, 5.0);
}

// Reads eight bytes in little-endian order, from the highest at p + 7 down to p. The bytes 00 10
// followed by six zeros give 4096. The cast to uint8_t keeps bytes above 0x7F from being
// sign-extended into the upper bits.
uint64_t Le64(const QByteArray& d, int p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(d[p + i]);
    return v;
}

}  // namespace

TEST(Wma, FfmpegFileReadsLikeFfprobe) {
    QTemporaryDir dir;
    const QString file = MakeWma(dir, "a.wma");
    TWMA w;
    ASSERT_TRUE(w.ReadFile(file));
    EXPECT_EQ(w.Title, "Song Title");
    EXPECT_EQ(w.Author, "The Artist");
    EXPECT_EQ(w.Album, "Some Album");
    EXPECT_EQ(w.Genre, "Jazz");
    EXPECT_EQ(w.Year, "2005");
    EXPECT_EQ(w.SampleRate, 44100);
    // The generated tone is mono and MakeWma does not ask for another channel count.
    EXPECT_EQ(w.Channels, 1);
    EXPECT_EQ(w.BitRate, 128);
    EXPECT_NEAR(w.Duration, ProbeDuration(file), 0.2);
}

TEST(Wma, WrittenTextsAreReadByFfprobeAndAudioIsIntact) {
    QTemporaryDir dir;
    const QString file = MakeWma(dir, "w.wma", false);
    TWMA w;
    ASSERT_TRUE(w.ReadFile(file));
    const int64_t oldSize = w.FileSize;
    // WriteFile moves the start of the audio when the header grows, so the old offset and the old
    // bytes have to be saved first. Each version is then cut at its own DataStart for the
    // comparison.
    const int64_t oldDataStart = w.DataStart;
    const QByteArray oldData = ReadAll(file).mid(oldDataStart);
    w.Title = QString::fromUtf8("一个更长的标题 with more words than before");
    w.Author = QString::fromUtf8("周杰伦");
    w.Album = "Added Album";  // the file had no album descriptor
    w.Genre = "Pop";
    w.Year = "2011";
    ASSERT_TRUE(w.WriteFile(file));

    const QByteArray data = ReadAll(file);
    EXPECT_EQ(data.size(), w.FileSize);
    EXPECT_EQ(Le64(data, 16), uint64_t(w.DataStart));  // header object size
    EXPECT_EQ(data.mid(w.DataStart), oldData);         // audio untouched
    EXPECT_GT(w.FileSize, oldSize);
    EXPECT_EQ(ProbeTag(file, "title"), w.Title);
    EXPECT_EQ(ProbeTag(file, "artist"), QString::fromUtf8("周杰伦"));
    EXPECT_EQ(ProbeTag(file, "album"), "Added Album");
    EXPECT_EQ(ProbeTag(file, "genre"), "Pop");
    EXPECT_TRUE(DecodesCleanly(file));

    TWMA r;
    ASSERT_TRUE(r.ReadFile(file));
    EXPECT_EQ(r.Title, w.Title);
    EXPECT_EQ(r.Album, "Added Album");
    EXPECT_EQ(r.Year, "2011");
    // The File Properties object records the new file size.
    EXPECT_EQ(Le64(r.Objects[r.FilePropertiesIndex].Data, 16), uint64_t(data.size()));

    // A shorter title shrinks the file by the difference (twice: ffmpeg
    // repeats the title as a descriptor, which is kept in step).
    const int64_t before = r.FileSize;
    // Titles are stored as UTF-16 with two bytes a unit. The title has 35 units and the new one
    // has 1, so diff is 34 * 2 = 68 and the file shrinks by 136 bytes.
    const int diff = (r.Title.size() - 1) * 2;
    r.Title = "x";
    ASSERT_TRUE(r.WriteFile(file));
    EXPECT_EQ(QFileInfo(file).size(), before - 2 * diff);
    EXPECT_EQ(ProbeTag(file, "title"), "x");
    EXPECT_TRUE(DecodesCleanly(file));
}

TEST(Wma, CorruptHeadersAreRejected) {
    QTemporaryDir dir;
    const QByteArray good = ReadAll(MakeWma(dir, "c.wma"));
    ASSERT_GT(good.size(), 100);
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"not asf", QByteArray(200, 'x')},
        {"object size 0",
         [&] {
             QByteArray d = good;
             // The ASF header takes 30 bytes and the first object opens with a 16-byte GUID, so
             // its size field starts at byte 46. A size of 0 would never move a reader on to the
             // next object.
             for (int i = 0; i < 8; ++i) d[30 + 16 + i] = 0;
             return d;
         }()},
        {"object beyond the file",
         [&] {
             QByteArray d = good;
             // Byte 6 of the little-endian size adds 0x7F shifted left by 48 bits, far beyond the
             // file but still positive as a signed number, so a check for negative sizes would not
             // catch it.
             d[30 + 16 + 6] = 0x7F;
             return d;
         }()},
        {"short", good.left(40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer b;
        b.setData(c.data);
        b.open(QIODevice::ReadOnly);
        TWMA w;
        EXPECT_FALSE(w.ReadFrom(b, c.data.size()));
        // A rejected file must leave no text behind from a header that was read in part.
        EXPECT_EQ(w.Title, "");
    }
}

TEST(Wma, ReadOnlyFileIsNotWritten) {
    QTemporaryDir dir;
    const QString file = MakeWma(dir, "ro.wma");
    const QByteArray before = ReadAll(file);
    // The file stays readable, so ReadFile succeeds and the refusal can come only from the write.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    TWMA w;
    ASSERT_TRUE(w.ReadFile(file));
    w.Title = "Changed";
    EXPECT_FALSE(w.WriteFile(file));
    EXPECT_EQ(ReadAll(file), before);
}

TEST(Wma, TrackTextAndMissingObjectsSurviveAWrite) {
    QTemporaryDir dir;
    // Prints five tags joined by bars, with an empty field for a missing one. "New|||7|" therefore
    // means a title and a track, but no author, album or year.
    const char* kAsfTags = R"(
import sys
from mutagen.asf import ASF
a = ASF(sys.argv[1])
print('|'.join(str(a.get(k, [''])[0]) for k in ('Title', 'Author', 'WM/AlbumTitle', 'WM/Track', 'WM/Year')))
)";
    // ffmpeg stores the track number as text.
    const QString file = MakeWithFfmpeg(dir.path(), "t.wma",
                                        {"-c:a", "wmav2", "-metadata", "title=Old", "-metadata", "WM/Track=7"}, 2.0);
    TWMA w;
    ASSERT_TRUE(w.ReadFile(file));
    EXPECT_EQ(w.Track, 7);
    // Only the title changes, so the track number has to be carried over by the write.
    w.Title = "New";
    ASSERT_TRUE(w.WriteFile(file));
    EXPECT_EQ(Mutagen(kAsfTags, {file}).trimmed(), "New|||7|");

    // A file without any text objects gets them added.
    const QString bare =
        MakeWithFfmpeg(dir.path(), "bare.wma", {"-c:a", "wmav2", "-map_metadata", "-1", "-fflags", "+bitexact"}, 2.0);
    TWMA b;
    ASSERT_TRUE(b.ReadFile(bare));
    // Both indexes must be -1 here, or the write below would replace existing objects instead of
    // adding them.
    ASSERT_EQ(b.ContentIndex, -1);
    ASSERT_EQ(b.ExtendedContentIndex, -1);
    const QByteArray audio = ReadAll(bare).mid(b.DataStart);
    b.Title = QString::fromUtf8("新");
    b.Author = "Someone";
    b.Album = "Album";
    b.Year = "2001";
    ASSERT_TRUE(b.WriteFile(bare));
    EXPECT_EQ(Mutagen(kAsfTags, {bare}).trimmed(), QString::fromUtf8("新|Someone|Album||2001"));
    // DataStart now holds the new offset behind the added objects, while audio was cut at the old
    // one.
    EXPECT_EQ(ReadAll(bare).mid(b.DataStart), audio);
    EXPECT_TRUE(DecodesCleanly(bare));
    TWMA r;
    ASSERT_TRUE(r.ReadFile(bare));
    EXPECT_EQ(r.Author, "Someone");
    EXPECT_EQ(r.Year, "2001");
}
