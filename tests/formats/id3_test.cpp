// ID3v1 and ID3v2 reading and writing, against tags written by mutagen and
// eyeD3 and read back by them and by ffprobe.
#include "formats/id3v1.h"
#include "formats/id3v2.h"
#include "mediatools.h"
#include "platform/textcodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mediatools;

namespace {

// Builds a 128-byte ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 30 + 1. Title and comment are padded with
// zeros or cut to exactly 30 bytes, so the fields behind them stay at their offsets. The comment
// is taken as raw bytes so that a caller can set its last two, where version 1.1 keeps the track.
QByteArray V1Tag(const QByteArray& title, const QByteArray& comment30, uint8_t genre) {
    QByteArray t("TAG");
    t += title.leftJustified(30, '\0', true);
    t += QByteArray("Artist").leftJustified(30, '\0');
    t += QByteArray("Album").leftJustified(30, '\0');
    t += "1999";
    t += comment30.leftJustified(30, '\0', true);
    t += char(genre);
    return t;
}

// Spreads the low 28 bits of a number over four bytes of seven bits, high bit clear, as ID3v2
// stores its tag size. For example 200 is 1 * 128 + 72 and becomes 00 00 01 48. Bits above the
// 28th are lost.
QByteArray SyncSafe(uint32_t v) {
    QByteArray b(4, 0);
    b[0] = char((v >> 21) & 0x7F);
    b[1] = char((v >> 14) & 0x7F);
    b[2] = char((v >> 7) & 0x7F);
    b[3] = char(v & 0x7F);
    return b;
}

// Builds a version 2.3 frame: four id characters, the data size as a plain big-endian number (not
// synchsafe, unlike the size in the tag header), two zero flag bytes, then the data. The id must
// have at least four characters, as four are copied.
QByteArray Frame23(const char* id, const QByteArray& data) {
    QByteArray f(id, 4);
    const uint32_t n = uint32_t(data.size());
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    f += QByteArray(2, 0);
    return f + data;
}

// A 2.3 frame compressed with zlib, declaring Declared bytes once inflated
// (-1: its true size).
QByteArray Frame23Compressed(const char* id, const QByteArray& data, qint64 Declared = -1) {
    // qCompress puts the true size in front as four big-endian bytes, the same layout a compressed
    // 2.3 frame uses.
    QByteArray z = qCompress(data);  // its decompressed size, then zlib data
    // Only the declared size is overwritten; the zlib data still inflates to its real length,
    // which is how a frame that lies about its size is made.
    if (Declared >= 0)
        for (int i = 0; i < 4; ++i) z[i] = char(Declared >> (24 - 8 * i));
    QByteArray f = Frame23(id, z);
    // Byte 9 is the second flag byte, after four of id, four of size and the first flag byte. Its
    // top bit marks compression in version 2.3.
    f[9] = char(0x80);
    return f;
}

// Puts the ten-byte ID3v2 header in front of the frames. The size field counts frames and padding
// but not the header. The flags are only stored: a caller that sets 0x80 must pass bytes that are
// already unsynchronised, and one that sets 0x40 must start them with the extended header.
QByteArray Tag(uint8_t version, const QByteArray& frames, uint8_t flags = 0, int padding = 0) {
    QByteArray t("ID3");
    t += char(version);
    t += char(0);
    t += char(flags);
    t += SyncSafe(uint32_t(frames.size() + padding));
    return t + frames + QByteArray(padding, 0);
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 StatusBytes(const char* Name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The kernel gives these figures in kB, so the captured number is multiplied by 1024. A file
    // that cannot be opened or a name that is not found gives -1.
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(Name)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

// How far the memory of this process rose above what it held before while
// Work ran: the peak is set back to the present first (the kernel's
// clear_refs "5"), then read after.
qint64 PeakRise(const std::function<void()>& Work) {
    {
        // QFile buffers the write, so the "5" reaches the kernel only when the file closes at the
        // end of this block. Without the block the reset could come after the measurement.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return -1;
    }
    const qint64 before = StatusBytes("VmRSS");
    Work();
    const qint64 peak = StatusBytes("VmHWM");
    // A figure that could not be read makes the whole result -1, so a caller can tell it from a
    // real rise.
    return before < 0 || peak < 0 ? -1 : peak - before;
}

// The sanitizers keep freed blocks in quarantine or add shadow memory: there
// a peak is not what the program holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ID3_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// GCC announces the sanitizers by the macros tested above, Clang through __has_feature. That test
// sits in a nested #if because a compiler without __has_feature could not parse the expression.
#define ID3_TEST_SANITIZED 1
#endif
#endif

// Writes a two-second MP3 under the given name and returns its path. The sound is encoded once per
// process and kept in a static array; each call writes those same bytes, so a test may change its
// file without touching another's.
QString AudioFile(const QTemporaryDir& dir, const QString& name) {
    static QByteArray audio;
    if (audio.isEmpty()) {
        // This folder goes away with the block; only the bytes read from it are kept.
        QTemporaryDir d;
        audio = ReadAll(MakeMp3(d.path(), "src.mp3", {"-b", "96", "-t"}, 2.0));
    }
    const QString path = dir.filePath(name);
    WriteAll(path, audio);
    return path;
}

// Prints eight lines in a fixed order: title, artist, album, genre, track, number of pictures,
// lyrics, and the minor version of the tag. A missing frame prints an empty line, so callers can
// pick lines by index. Lyrics of more than one line would push the version away from index 7.
const char* kReadTags = R"(
import sys, mutagen.id3 as m
t = m.ID3(sys.argv[1])
def g(k):
    f = t.getall(k)
    return str(f[0]) if f else ''
print('\n'.join([g('TIT2'), g('TPE1'), g('TALB'), g('TCON'), g('TRCK'),
                 str(len(t.getall('APIC'))), g('USLT'), str(t.version[1])]))
)";

}  // namespace

// Byte 125 of the tag is the 29th byte of the comment. When it is zero and the byte after it is
// not, the last two bytes are a version 1.1 track number. The first case has 9 letters and 19
// zeros, then 0 and 7, so it reads as track 7. In the second both bytes are zero, which leaves
// version 1 and no track.
TEST(Id3v1, TrackNumberOnlyWhenByte125IsZero) {
    QTemporaryDir dir;
    struct Case {
        QByteArray comment;
        uint8_t version;
        uint8_t track;
        QString text;
    } cases[] = {
        {QByteArray("Good song") + QByteArray(19, '\0') + '\0' + '\x07', 2, 7, "Good song"},
        {QByteArray("Nice").leftJustified(30, '\0'), 1, 0, "Nice"},
        // a space and a letter at the end are comment text, not a track
        {QByteArray("ends in a space and x").leftJustified(28, ' ') + " x", 1, 0,
         QString("ends in a space and x").leftJustified(28, ' ') + " x"},
    };
    for (const Case& c : cases) {
        // The tag has to be the last 128 bytes of the file; the thousand zeros stand for the audio
        // before it.
        WriteAll(dir.filePath("a.mp3"), QByteArray(1000, 0) + V1Tag("T", c.comment, 13));
        TID3v1 t;
        ASSERT_TRUE(t.ReadTag(dir.filePath("a.mp3")));
        EXPECT_TRUE(t.HasTag);
        EXPECT_EQ(t.Version, c.version);
        EXPECT_EQ(t.Track, c.track);
        EXPECT_EQ(t.Comment, c.text);
        EXPECT_EQ(t.GetGenreName(), "Pop");
    }
}

TEST(Id3v1, NoTagAndGenreEdges) {
    QTemporaryDir dir;
    WriteAll(dir.filePath("n.mp3"), QByteArray(300, 'x'));
    TID3v1 t;
    // A file without a tag is still read successfully. HasTag tells that nothing was found, while
    // a false return, as at the end of this test, means the file could not be read.
    ASSERT_TRUE(t.ReadTag(dir.filePath("n.mp3")));
    EXPECT_FALSE(t.HasTag);
    EXPECT_EQ(t.GenreID, 255);
    EXPECT_EQ(t.GetGenreName(), "");
    // 148 is what GetGenreIndex returns below for a name it does not know, and it has to map back
    // to an empty name just as 255 does.
    t.GenreID = 148;
    EXPECT_EQ(t.GetGenreName(), "");
    // The lookup ignores case and takes either "-" or "/" in this name, but not a space: "folk
    // rock" finds nothing.
    EXPECT_EQ(TID3v1::GetGenreIndex("folk-rock"), 81);
    EXPECT_EQ(TID3v1::GetGenreIndex("Folk/Rock"), 81);
    EXPECT_EQ(TID3v1::GetGenreIndex("trash metal"), 144);
    EXPECT_EQ(TID3v1::GetGenreIndex("folk rock"), 148);
    EXPECT_FALSE(t.ReadTag(dir.filePath("missing.mp3")));
}

TEST(Id3v1, WrittenTagIsReadByEyeD3AndMutagen) {
    QTemporaryDir dir;
    const QString file = AudioFile(dir, "w.mp3");
    const qint64 audioSize = QFileInfo(file).size();
    TID3v1 t;
    t.SetTitle(QString::fromUtf8("周杰伦的一首很长很长很长的歌曲名字"));  // cut to 30 bytes, whole characters
    t.SetArtist("Artist");
    t.SetAlbum("Album");
    // The year field has four bytes, so the fifth digit is dropped and "2005" is stored.
    t.SetYear("20051");
    // This fills all 30 bytes. A track number needs the last two of them, so the "!!" is lost when
    // the tag is read back.
    t.Comment = "comment that is thirty bytes!!";
    t.Track = 3;
    t.GenreID = 17;
    ASSERT_TRUE(t.WriteTag(file));
    ASSERT_TRUE(t.WriteTag(file));  // twice: still one tag
    EXPECT_EQ(QFileInfo(file).size(), audioSize + 128);
    // The title has 17 characters of two bytes each in the ANSI code page. Of these 34 bytes 30
    // fit, which is 15 characters. The object itself holds the cut text, so the comparison with
    // the tag read back further down can be exact.
    EXPECT_EQ(TextCodec::ToAnsi(t.Title).size(), 30);
    EXPECT_TRUE(DecodesCleanly(file));

    // Only the last 128 bytes go to mutagen's ID3v1 parser, so the answer cannot come from another
    // tag in the file.
    const QString out = Mutagen(R"(
import sys
from mutagen.id3 import ID3
from mutagen.id3._id3v1 import ParseID3v1
with open(sys.argv[1], 'rb') as f:
    f.seek(-128, 2); tags = ParseID3v1(f.read(128))
print(tags['TPE1'], tags['TDRC'], tags['TRCK'], tags['TCON'], sep='|'))",
                                {file});
    EXPECT_EQ(out.trimmed(), "Artist|2005|3|17");

    TID3v1 r;
    ASSERT_TRUE(r.ReadTag(file));
    EXPECT_EQ(r.Title, t.Title);
    EXPECT_EQ(r.Comment, "comment that is thirty bytes");  // cut to 28 for the track
    EXPECT_EQ(r.Track, 3);
    EXPECT_EQ(r.Year, "2005");
}

TEST(Id3v1, EyeD3TagIsRead) {
    QTemporaryDir dir;
    const QString file = AudioFile(dir, "e.mp3");
    // eyeD3 writes ID3v1 texts in Latin-1.
    const ToolResult r =
        mediatools::Run("eyeD3", {"--quiet", "--to-v1.1", "-t", "Title E", "-a", QString::fromUtf8("Beyoncé"), "-A",
                                  "Album E", "-n", "9", "-G", "Jazz", "-Y", "1987", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    TID3v1 t;
    ASSERT_TRUE(t.ReadTag(file));
    EXPECT_EQ(t.Title, "Title E");
    EXPECT_EQ(t.Artist, QString::fromUtf8("Beyoncé"));
    EXPECT_EQ(t.Album, "Album E");
    EXPECT_EQ(t.Year, "1987");
    EXPECT_EQ(t.Track, 9);
    EXPECT_EQ(t.GetGenreName(), "Jazz");

    // Text that Latin-1 can hold is written in Latin-1, as other tools read it.
    t.SetTitle(QString::fromUtf8("Señor Café, a title of 30 chr"));
    // The title is 29 characters long: 29 bytes in Latin-1, but 31 in UTF-8, one more than the
    // field holds. The artist read from eyeD3's tag is written back as well and must keep its
    // accent.
    ASSERT_TRUE(t.WriteTag(file));
    const QString out = Mutagen(R"(
import sys
from mutagen.id3._id3v1 import ParseID3v1
with open(sys.argv[1], 'rb') as f:
    f.seek(-128, 2); tags = ParseID3v1(f.read(128))
print(tags['TIT2'], tags['TPE1'], sep='|'))",
                                {file});
    EXPECT_EQ(out.trimmed(), QString::fromUtf8("Señor Café, a title of 30 chr|Beyoncé"));
    TID3v1 back;
    ASSERT_TRUE(back.ReadTag(file));
    EXPECT_EQ(back.Title, QString::fromUtf8("Señor Café, a title of 30 chr"));
}

// The return value alone is not enough here: the bytes are compared too, so a write that fails
// halfway and leaves a damaged file is also caught. The folder stays writable, which lets the
// temporary directory delete the file afterwards.
TEST(Id3v1, ReadOnlyFileIsNotChanged) {
    QTemporaryDir dir;
    const QString file = AudioFile(dir, "ro.mp3");
    const QByteArray before = ReadAll(file);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    TID3v1 t;
    t.SetTitle("x");
    EXPECT_FALSE(t.WriteTag(file));
    EXPECT_EQ(ReadAll(file), before);
}

TEST(Id3v2, MutagenTagsInEveryEncodingAreRead) {
    QTemporaryDir dir;
    // The encoding is the byte that starts a text frame: 0 is Latin-1, 1 UTF-16 with a byte order
    // mark, 2 UTF-16 big-endian, 3 UTF-8. The last two exist only from version 2.4 on, so version
    // 2.3 is paired with 0 and 1 alone.
    struct Case {
        int version;
        int encoding;
    } cases[] = {{3, 1}, {4, 3}, {4, 1}, {4, 2}, {3, 0}};
    for (const Case& c : cases) {
        // The trace joins both numbers, so 43 means version 2.4 with encoding 3.
        SCOPED_TRACE(c.version * 10 + c.encoding);
        const QString file = AudioFile(dir, "m.mp3");
        // Latin-1 cannot hold the Chinese texts, so that case uses a title with an accent instead.
        const bool latin = c.encoding == 0;
        Mutagen(R"(
import sys, mutagen.id3 as m
v, e, latin = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
t = m.ID3()
t.add(m.TIT2(encoding=e, text='Caf\u00e9 Song' if latin else '\u4e03\u91cc\u9999'))
t.add(m.TPE1(encoding=e, text='Singer' if latin else '\u5468\u6770\u4f26'))
t.add(m.TALB(encoding=e, text='Album'))
t.add(m.TRCK(encoding=e, text='4/12'))
t.add(m.TCON(encoding=e, text='(13)'))
t.add(m.TYER(encoding=e, text='2004') if v == 3 else m.TDRC(encoding=e, text='2004-08-03'))
t.add(m.COMM(encoding=e, lang='eng', desc='', text='a comment'))
t.add(m.APIC(encoding=e, mime='image/png', type=3, desc='cover', data=b'\x89PNG' + b'\x00' * 3000))
t.add(m.USLT(encoding=e, lang='eng', desc='', text='la la la'))
t.save(sys.argv[1], v2_version=v)
)",
                {file, QString::number(c.version), QString::number(c.encoding), latin ? "1" : "0"});
        TID3v2 t;
        ASSERT_TRUE(t.ReadTag(file));
        EXPECT_TRUE(t.HasTag);
        EXPECT_EQ(t.Version, c.version);
        EXPECT_EQ(t.Title, latin ? QString::fromUtf8("Café Song") : QString::fromUtf8("七里香"));
        EXPECT_EQ(t.Artist, latin ? QString("Singer") : QString::fromUtf8("周杰伦"));
        EXPECT_EQ(t.Album, "Album");
        // Of "4/12" only the part before the slash is the track; the 12 is the total.
        EXPECT_EQ(t.Track, 4);
        // The year comes from TYER in version 2.3 and from the full date 2004-08-03 in TDRC in
        // 2.4. Both must give the same four digits.
        EXPECT_EQ(t.Year, "2004");
        // mutagen stored the number "(13)"; the reader turns it into the genre's name.
        EXPECT_EQ(t.Genre, "Pop");
        EXPECT_EQ(t.Comment, "a comment");
    }
}

TEST(Id3v2, WriteKeepsPicturesLyricsAndAudio) {
    QTemporaryDir dir;
    const QString png = dir.filePath("cover.png");
    {
        // A real image is used, so that the tools reading the tag later meet a picture they can
        // parse.
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(png, "PNG"));
    }
    // The tag starts out as 2.3 or 2.4, but is expected as 2.3 after writing in both rounds, so
    // the second round also covers the conversion.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const QString file = AudioFile(dir, "w.mp3");
        Mutagen(R"(
import sys, mutagen.id3 as m
t = m.ID3()
t.add(m.TIT2(encoding=3, text='Old'))
t.add(m.TPE1(encoding=3, text='Old Artist'))
t.add(m.TCOM(encoding=3, text='Composer X'))
t.add(m.APIC(encoding=3, mime='image/png', type=3, desc='\u5c01\u9762', data=open(sys.argv[3], 'rb').read()))
t.add(m.USLT(encoding=3, lang='chi', desc='', text='\u6b4c\u8bcd'))
t.add(m.TXXX(encoding=3, desc='MY', text='custom'))
t.save(sys.argv[1], v2_version=int(sys.argv[2]))
)",
                {file, QString::number(version), png});
        // Measured after mutagen has added its tag, so this is the size of the whole file and not
        // of the audio alone.
        const qint64 audioBytes = QFileInfo(file).size();
        TID3v2 t;
        ASSERT_TRUE(t.ReadTag(file));
        // Kept from before the write, since WriteTag may change the size; it decides at the end
        // whether the file length must be unchanged.
        const qint64 oldTag = t.Size;
        t.SetTitle(QString::fromUtf8("新的标题"));
        t.SetArtist("New Artist");
        t.SetAlbum("New Album");
        t.SetYear("2010");
        t.SetGenre("Rock");
        ASSERT_TRUE(t.WriteTag(file));

        const QStringList lines = Mutagen(kReadTags, {file}).split('\n');
        // An ASSERT rather than an EXPECT, because the fixed indexes below would run past the end
        // of a shorter list.
        ASSERT_GE(lines.size(), 8);
        EXPECT_EQ(lines[0], QString::fromUtf8("新的标题"));
        EXPECT_EQ(lines[1], "New Artist");
        EXPECT_EQ(lines[2], "New Album");
        EXPECT_EQ(lines[3], "Rock");
        EXPECT_EQ(lines[5], "1");                        // the picture
        EXPECT_EQ(lines[6], QString::fromUtf8("歌词"));  // the lyrics
        EXPECT_EQ(lines[7], "3");                        // written as 2.3
        // Checks that what the object was not asked to change survives: the picture's description
        // and exact bytes, and a TXXX frame that the test never touches through TID3v2.
        const QString picture = Mutagen(R"(
import sys, mutagen.id3 as m
p = m.ID3(sys.argv[1]).getall('APIC')[0]
print(p.desc, p.data == open(sys.argv[2], 'rb').read(), m.ID3(sys.argv[1])['TXXX:MY'])
)",
                                        {file, png});
        EXPECT_EQ(picture.trimmed(), QString::fromUtf8("封面 True custom"));
        EXPECT_EQ(ProbeTag(file, "title"), QString::fromUtf8("新的标题"));
        EXPECT_EQ(ProbeTag(file, "composer"), "Composer X");
        EXPECT_TRUE(DecodesCleanly(file));

        TID3v2 r;
        ASSERT_TRUE(r.ReadTag(file));
        EXPECT_EQ(r.Composer, "Composer X");
        EXPECT_EQ(r.Year, "2010");
        // The padding keeps the old tag size when the frames fit: the audio
        // did not move.
        if (r.Size <= oldTag) {
            // Skipped when the new tag had to grow, as the audio then has to move.
            EXPECT_EQ(QFileInfo(file).size(), audioBytes);
        }
    }
}

// Writes twice. The first time only the title changes, so the frames behind the other values must
// survive with details the object's own fields do not show, such as the total in "3/12" or the day
// in the date. The second time those values change, and the old frames must give way.
TEST(Id3v2, UnchangedTrackCommentAndLinkKeepTheirFrames) {
    QTemporaryDir dir;
    const char* kMake = R"(
import sys, mutagen.id3 as m
t = m.ID3()
t.add(m.TIT2(encoding=3, text='Old'))
t.add(m.TRCK(encoding=3, text='3/12'))
t.add(m.TDRC(encoding=3, text='2004-08-03'))
t.add(m.COMM(encoding=3, lang='eng', desc='', text='real comment'))
t.add(m.COMM(encoding=3, lang='eng', desc='iTunNORM', text=' 00000A1B 00000C2D'))
t.add(m.WXXX(encoding=3, desc='home', url='http://example.invalid/'))
t.save(sys.argv[1], v2_version=4)
)";
    // translate=False stops mutagen from folding TYER into TDRC, so the script sees which of the
    // two frames is really in the file. The comments are sorted because their order is not part of
    // the check.
    const char* kRead = R"(
import sys, mutagen.id3 as m
t = m.ID3(sys.argv[1], translate=False)
comms = sorted('%s=%s=%s' % (c.lang, c.desc, c.text[0]) for c in t.getall('COMM'))
w = t.getall('WXXX')[0]
print(t['TIT2'], t['TRCK'], t.getall('TDRC')[0] if t.getall('TDRC') else '-', t['TYER'],
      ';'.join(comms), w.desc, w.url, sep='|')
)";
    const QString file = AudioFile(dir, "k.mp3");
    Mutagen(kMake, {file});
    TID3v2 t;
    ASSERT_TRUE(t.ReadTag(file));
    EXPECT_EQ(t.Track, 3);
    EXPECT_EQ(t.Year, "2004");
    EXPECT_EQ(t.Link, "http://example.invalid/");
    t.SetTitle("New");
    ASSERT_TRUE(t.WriteTag(file));
    // The full date stays in TDRC and a TYER with the bare year stands next to it. Had the track
    // frame been rebuilt from the number 3, the "/12" would be missing here.
    EXPECT_EQ(Mutagen(kRead, {file}).trimmed(),
              "New|3/12|2004-08-03|2004|eng==real comment;eng=iTunNORM= 00000A1B 00000C2D|home|"
              "http://example.invalid/");

    // Changed values replace the frames that stood for them.
    TID3v2 c;
    ASSERT_TRUE(c.ReadTag(file));
    // The new track is written without a total, as the old 12 belonged to the replaced value. TDRC
    // has to go as well, or the tag would name 2004 and 2010 at once; the script prints "-" for
    // it.
    c.Track = 4;
    c.SetYear("2010");
    c.Link = "http://other.invalid/";
    ASSERT_TRUE(c.WriteTag(file));
    // Only the start and the end are compared; the comments and the link's description in the
    // middle are left open.
    const QString out = Mutagen(kRead, {file}).trimmed();
    EXPECT_TRUE(out.startsWith("New|4|-|2010|")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("|http://other.invalid/")) << out.toStdString();
    EXPECT_TRUE(DecodesCleanly(file));
}

TEST(Id3v2, NewTagSizesAreExact) {
    QTemporaryDir dir;
    const QString file = dir.filePath("s.mp3");
    const QByteArray audio(5000, '\x33');
    WriteAll(file, audio);
    TID3v2 t;
    t.SetTitle("Hello");
    ASSERT_TRUE(t.WriteTag(file));
    const QByteArray data = ReadAll(file);
    // The size 0x10 is 16: ten bytes of frame header, one encoding byte and the five letters of
    // "Hello". A new tag therefore carries no padding, and the audio starts at 10 + 16 = 26.
    EXPECT_EQ(data.left(10), QByteArray("ID3\x03\x00\x00\x00\x00\x00\x10", 10));
    EXPECT_EQ(data.size(), 10 + 16 + audio.size());
    EXPECT_EQ(data.mid(26), audio);

    TID3v2 big;
    // The 11 bytes taken off are the frame header and the encoding byte, so the tag content is
    // exactly 20000 bytes. That is 1 * 16384 + 28 * 128 + 32, or 00 01 1C 20 in the synchsafe
    // field, a size that needs three of its bytes.
    big.SetTitle(QString(20000 - 11, QLatin1Char('x')));
    ASSERT_TRUE(big.WriteTag(dir.filePath("b.mp3")) == false);  // no such file
    WriteAll(dir.filePath("b.mp3"), audio);
    ASSERT_TRUE(big.WriteTag(dir.filePath("b.mp3")));
    EXPECT_EQ(ReadAll(dir.filePath("b.mp3")).mid(6, 4), QByteArray("\x00\x01\x1C\x20", 4));
}

TEST(Id3v2, HandMadeTagsAreReadCorrectly) {
    QTemporaryDir dir;
    const QByteArray audio = QByteArray(3000, '\x44');
    // One row for each tag layout. Literals with zero bytes carry their length, and some are
    // split, as in "\xF1" "ana", so that the hex escape does not swallow the letters behind it.
    struct Case {
        const char* name;
        QByteArray tag;
        // Where a TIT2 frame must be skipped, a TIT1 frame holds "Fallback". Seeing that text
        // proves two things: the bad frame was dropped, and the rest of the tag was still read,
        // whether the good frame comes before or after it.
        QString title;
        QString genre;
        int track;
    } cases[] = {
        {"tit1 fallback", Tag(3, Frame23("TIT1", QByteArray("\0B", 2))), "B", "", 0},
        {"tit2 wins", Tag(3, Frame23("TIT1", QByteArray("\0B", 2)) + Frame23("TIT2", QByteArray("\0A", 2))), "A", "", 0},
        {"track text", Tag(3, Frame23("TRCK", QByteArray("\0x", 2))), "", "", 0},
        {"genre text after number", Tag(3, Frame23("TCON", QByteArray("\0(17)Rock", 9))), "", "Rock", 0},
        {"numeric genre", Tag(3, Frame23("TCON", QByteArray("\0(13)", 5))), "", "Pop", 0},
        // legacy GBK bytes under encoding 0
        {"gbk", Tag(3, Frame23("TIT2", QByteArray(1, '\0') + TextCodec::ToAnsi(QString::fromUtf8("七里香")))),
         QString::fromUtf8("七里香"), "", 0},
        // Latin-1 with an accented letter between plain ones stays Latin-1
        {"latin1", Tag(3, Frame23("TIT2", QByteArray("\0Ma\xF1" "ana", 7))), QString::fromUtf8("Mañana"), "", 0},
        // 2.4 frame of 200 data bytes (synchsafe size 00 00 01 48), then a title
        {"v24 size", Tag(4, QByteArray("TXXX\x00\x00\x01\x48\x00\x00", 10) + QByteArray(200, 'a') +
                                QByteArray("TIT2\x00\x00\x00\x03\x00\x00\x03Hi", 13)),
         "Hi", "", 0},
        // version 5: a tag, but no frames read
        {"v5", Tag(5, Frame23("TIT2", QByteArray("\0A", 2))), "", "", 0},
        // extended header (2.3): 6 bytes of size, then flags and padding size
        {"ext header", Tag(3, QByteArray("\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00", 10) +
                                  Frame23("TIT2", QByteArray("\0Ext", 4)), 0x40),
         "Ext", "", 0},
        // unsynchronised 2.3 tag: FF 00 pairs inside the frame data
        {"unsync", Tag(3, QByteArray("TIT2\x00\x00\x00\x04\x00\x00\x00" "A\xFF\x00" "B", 15), 0x80),
         QString::fromLatin1("A\xFF" "B"), "", 0},
        {"track pair", Tag(3, Frame23("TRCK", QByteArray("\0" "3/12", 5))), "", "", 3},
        // 2.3 compressed frame: decompressed size, then zlib data (qCompress's layout)
        {"compressed", Tag(3, QByteArray("TIT2", 4) + [] {
             // The leading zero is the encoding byte; it is part of the text frame's data and so
             // gets compressed with it.
             const QByteArray z = qCompress(QByteArray("\0Packed", 7));
             QByteArray h;
             // Writes the frame size as four big-endian bytes. It is the packed size, including
             // the four bytes that give the inflated one.
             for (int s : {24, 16, 8, 0}) h += char(z.size() >> s);
             return h + QByteArray("\x00\x80", 2) + z;
         }()),
         "Packed", "", 0},
        // a compressed frame declaring an absurd decompressed size is skipped
        {"compressed huge", Tag(3, QByteArray("TIT2\x00\x00\x00\x0C\x00\x80\x7F\xFF\xFF\xF0" "xxxxxxxx", 22) +
                                       Frame23("TIT1", QByteArray("\0Fallback", 9))),
         "Fallback", "", 0},
        // a compressed frame that inflates beyond the size it declares is
        // skipped, however small it is packed
        {"compressed beyond its declared size",
         Tag(3, Frame23("TIT1", QByteArray("\0Fallback", 9)) + Frame23Compressed("TIT2", QByteArray("\0Bomb") + QByteArray(5 << 20, 'A'), 7)),
         "Fallback", "", 0},
        // a text frame that would inflate to more than a text frame holds
        {"compressed over the text limit",
         Tag(3, Frame23("TIT1", QByteArray("\0Fallback", 9)) + Frame23Compressed("TIT2", QByteArray("\0Big") + QByteArray(6 << 20, 'B'))),
         "Fallback", "", 0},
        // a later frame that cannot be read leaves the earlier one
        {"earlier frame kept", Tag(3, Frame23("TIT2", QByteArray("\0First", 7)) +
                                      Frame23Compressed("TIT2", QByteArray("\0Second"), 2)),
         "First", "", 0},
        // 2.4 frame with its own unsynchronisation and a data length indicator
        {"v24 frame unsync", Tag(4, QByteArray("TIT2\x00\x00\x00\x09\x00\x03\x00\x00\x00\x04\x00" "A\xFF\x00" "B", 19)),
         QString::fromLatin1("A\xFF" "B"), "", 0},
        // 2.4 extended header: its synchsafe size counts itself
        {"v24 ext header", Tag(4, QByteArray("\x00\x00\x00\x06\x01\x00", 6) +
                                      QByteArray("TIT2\x00\x00\x00\x04\x00\x00\x03" "Ext", 14), 0x40),
         "Ext", "", 0},
        // a title whose size runs into the next frame's header reads as no
        // title (the library then takes the file's name), not "Bad FrameTPE1"
        {"size into the next frame", [] {
             QByteArray title = Frame23("TIT2", QByteArray("\0Bad Frame", 10));
             // Byte 7 is the lowest byte of the frame size. The data has 10 bytes; claiming 20
             // makes the frame cover the ten-byte header of the TPE1 frame behind it.
             title[7] = char(10 + 10);
             return Tag(3, title + Frame23("TPE1", QByteArray("\0Singer", 7)));
         }(),
         "", "", 0},
        // bytes after the last frame that are neither padding nor a frame
        // leave the frame as it is
        {"junk after the last frame", Tag(3, Frame23("TIT2", QByteArray("\0Kept", 5)) + QByteArray("\xFFjunk", 5)),
         "Kept", "", 0},
        // 2.4 values joined by "/", the empty ones between separators dropped
        {"v24 empty values", Tag(4, QByteArray("TIT2\x00\x00\x00\x08\x00\x00\x03" "A\0\0B\0\0\0", 18)), "A/B", "", 0},
        // footer flag: ten more bytes belong to the tag
        {"v24 footer", [] {
             const QByteArray frames("TIT2\x00\x00\x00\x03\x00\x00\x03" "Ft", 13);
             // The header's size field says 13, the frames alone. The footer is not counted in it.
             QByteArray t = Tag(4, frames, 0x10);
             // A footer repeats the ten header bytes, with "3DI" in place of "ID3".
             QByteArray footer = t.left(10);
             footer.replace(0, 3, "3DI");
             return t + footer;
         }(),
         "Ft", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath("h.mp3");
        WriteAll(file, c.tag + audio);
        // A new object for each case, so a field left unread shows its default and not a value
        // from the case before.
        TID3v2 t;
        ASSERT_TRUE(t.ReadTag(file));
        // Holds for the version 5 case too: the tag is recognised and its size known, though its
        // frames are not read.
        EXPECT_TRUE(t.HasTag);
        // Size is everything in front of the audio and not just the header's field. For the footer
        // case it is 10 + 13 + 10 = 33.
        EXPECT_EQ(t.Size, c.tag.size());
        EXPECT_EQ(t.Title, c.title);
        EXPECT_EQ(t.Genre, c.genre);
        EXPECT_EQ(t.Track, c.track);
    }
}

TEST(Id3v2, ATextFrameCostsWhatItsTextHolds) {
    // Version 2.4 title frames of zero bytes only (16 MiB of separators),
    // and of one-letter values between separators (4 MiB): the values read
    // are what the frame holds, and reading them stays within a small
    // multiple of the file.
    QByteArray oneLetters;
    // Reserved in full so that the array does not grow, and get copied, while it is filled.
    // 2097152 pairs give as many letters, joined by one separator fewer, hence the expected length
    // of 4 MiB less one.
    oneLetters.reserve(4 << 20);
    while (oneLetters.size() < (4 << 20)) oneLetters += QByteArray("a\0", 2);
    struct Case {
        const char* name;
        QByteArray text;
        QString titleStart;
        qsizetype titleSize;
    } cases[] = {
        {"zero bytes", QByteArray(16 << 20, '\0'), QString(), 0},
        {"one-letter values", oneLetters, QStringLiteral("a/a/a"), (4 << 20) - 1},
    };
    // Copies of a QByteArray share one block, so the block is freed only once this handle and the
    // one in the case are both cleared.
    oneLetters.clear();
    QTemporaryDir dir;
    const QString file = dir.filePath("values.mp3");
    // Not const, because each case gives up its text as soon as the frame holds a copy.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray frame("TIT2", 4);
        // The one extra byte is the encoding byte. Version 2.4 stores frame sizes synchsafe as
        // well, unlike 2.3.
        frame += SyncSafe(uint32_t(c.text.size() + 1));
        frame += QByteArray(2, '\0');
        frame += char(3);  // UTF-8
        frame += c.text;
        c.text.clear();
        WriteAll(file, Tag(4, frame) + QByteArray(3000, '\x44'));
        frame.clear();
        [[maybe_unused]] const qint64 fileSize = QFileInfo(file).size();
        TID3v2 t;
        // An ASSERT inside the lambda leaves only the lambda, so a failed read is reported but the
        // checks below still run.
        const qint64 rise = PeakRise([&] { ASSERT_TRUE(t.ReadTag(file)); });
        EXPECT_TRUE(t.Title.startsWith(c.titleStart));
        EXPECT_EQ(t.Title.size(), c.titleSize);
#if !defined(ID3_TEST_SANITIZED)
        ASSERT_GE(rise, 0) << "the peak memory of a process cannot be read here";
        // For the file of about 4 MiB the limit is some 64 MiB. The title itself needs about 8, as
        // a QString takes two bytes per character; a separate string object for each of the two
        // million values would cost far more.
        EXPECT_LT(rise, 16 * fileSize) << rise / (1 << 20) << " MiB for a file of " << fileSize / (1 << 20) << " MiB";
#else
        (void)rise;
#endif
    }
}

TEST(Id3v2, Version22TagIsReadAndCarriedIntoVersion23) {
    QTemporaryDir dir;
    // Version 2.2 frames have a six-byte header: three id characters, a 24-bit big-endian size and
    // no flags.
    auto frame22 = [](const char* id, const QByteArray& data) {
        QByteArray f(id, 3);
        f += char(data.size() >> 16);
        f += char(data.size() >> 8);
        f += char(data.size());
        return f + data;
    };
    const QByteArray png = [] {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    }();
    // The frames cover what differs from 2.3: shorter ids, a picture format of three letters
    // instead of a MIME type, and UTF-16 text with the little-endian mark FF FE, which reads as
    // "Art". The last four bytes of SLT are a time, 00 00 03 E8, or 1000.
    const QByteArray frames =
        frame22("TT2", QByteArray("\0Old Title", 10)) +
        frame22("TP1", QByteArray("\x01\xFF\xFE"
                                  "A\0r\0t\0",
                                  9)) +
        frame22("TOT", QByteArray("\0Orig Album", 11)) + frame22("PIC", QByteArray("\0PNG\x03\0", 6) + png) +
        frame22("ULT", QByteArray("\0eng\0words", 10)) +
        frame22("SLT", QByteArray("\0eng\x02\x01\0la\0\0\0\x03\xE8", 14)) + frame22("TFT", QByteArray("\0MPG/3", 6));
    const QString file = dir.filePath("v22.mp3");
    WriteAll(file, Tag(2, frames) + ReadAll(AudioFile(dir, "src.mp3")));
    TID3v2 t;
    ASSERT_TRUE(t.ReadTag(file));
    EXPECT_EQ(t.Version, 2);
    EXPECT_EQ(t.Title, "Old Title");
    EXPECT_EQ(t.Artist, "Art");
    // The tag has no TAL frame, so the album is taken from TOT.
    EXPECT_EQ(t.Album, "Orig Album");
    t.SetTitle("New Title");
    ASSERT_TRUE(t.WriteTag(file));
    // Each old frame must turn up under its four-letter id, with "PNG" expanded to image/png. The
    // second read turns translation off, so SYLT and TFLT are seen as they stand in the file.
    const QString out = Mutagen(R"(
import sys, mutagen.id3 as m
t = m.ID3(sys.argv[1])
p = t.getall('APIC')[0]
print(t.version[1], t['TIT2'], t['TPE1'], t['TOAL'], p.mime, len(p.data), t.getall('USLT')[0], sep='|')
r = m.ID3(sys.argv[1], translate=False)
print(r.getall('SYLT')[0].text, r['TFLT'], sep='|')
)",
                                {file});
    EXPECT_EQ(out.trimmed(), QString("3|New Title|Art|Orig Album|image/png|%1|words\n"
                                     "[('la', 1000)]|MPG/3")
                                 .arg(png.size()));
    EXPECT_TRUE(DecodesCleanly(file));
}

TEST(Id3v2, UnsynchronisedTagIsWrittenPlain) {
    QTemporaryDir dir;
    // A 2.3 tag with the unsynchronisation flag: every FF followed by a byte
    // of E0 or more (or by 00) carries an inserted 00.
    const QByteArray picture = QByteArray("\x89PNG\xFF\xE0\xFF\x00\xFF\xFF\xFB", 11) + QByteArray(40, '\x01');
    // The first 13 bytes are the encoding, the MIME type with its zero, picture type 3 and an
    // empty description; the image data follows directly.
    const QByteArray apic = QByteArray("\0image/png\0\x03\0", 13) + picture;
    // Undone by the reader: FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00, so that a real
    // zero after FF can be told from an inserted one. An FF at the very end gets a zero as well.
    auto unsync = [](const QByteArray& in) {
        QByteArray out;
        for (qsizetype i = 0; i < in.size(); ++i) {
            out += in[i];
            if (uint8_t(in[i]) == 0xFF && (i + 1 == in.size() || uint8_t(in[i + 1]) >= 0xE0 || in[i + 1] == 0))
                out += '\0';
        }
        return out;
    };
    // The frame sizes are set before the zeros are inserted, so they count the plain bytes. The
    // size in the tag header is taken from the longer, unsynchronised bytes.
    const QByteArray frames = Frame23("TIT2", QByteArray("\0Old", 4)) + Frame23("APIC", apic);
    const QString file = dir.filePath("u.mp3");
    const QByteArray audio = ReadAll(AudioFile(dir, "src.mp3"));
    WriteAll(file, Tag(3, unsync(frames), 0x80) + audio);
    TID3v2 t;
    ASSERT_TRUE(t.ReadTag(file));
    EXPECT_EQ(t.Title, "Old");
    t.SetTitle("New");
    ASSERT_TRUE(t.WriteTag(file));
    // Byte 5 of the header holds the flags.
    EXPECT_EQ(uint8_t(ReadAll(file)[5]), 0);  // no flags: written plain
    const QString out = Mutagen(R"(
import sys, mutagen.id3 as m
t = m.ID3(sys.argv[1])
print(t['TIT2'], t.getall('APIC')[0].data.hex())
)",
                                {file});
    // Inserted zeros left in the picture, or added again on writing, would show up as extra "00"
    // in the hex text.
    EXPECT_EQ(out.trimmed(), "New " + QString::fromLatin1(picture.toHex()));
    TID3v2 r;
    ASSERT_TRUE(r.ReadTag(file));
    // The audio must start right where the tag that was read back ends.
    EXPECT_EQ(ReadAll(file).mid(r.Size), audio);
}

TEST(Id3v2, CorruptAndMissingTags) {
    QTemporaryDir dir;
    // Declared larger than the file: size 0 and no frames.
    QByteArray big = Tag(3, Frame23("TIT2", QByteArray("\0A", 2)));
    // Bytes 6 to 9 are the size field. The claimed 100000 is far more than the file has.
    big.replace(6, 4, SyncSafe(100000));
    WriteAll(dir.filePath("big.mp3"), big + QByteArray(100, 0));
    TID3v2 t;
    ASSERT_TRUE(t.ReadTag(dir.filePath("big.mp3")));
    // The header is enough for HasTag; a size of 0 then says that none of the file can be taken as
    // tag.
    EXPECT_TRUE(t.HasTag);
    EXPECT_EQ(t.Size, 0);
    EXPECT_EQ(t.Title, "");
    // A frame claiming more bytes than the tag holds stops at the tag's end.
    WriteAll(dir.filePath("f.mp3"), Tag(3, QByteArray("TIT2\x7F\xFF\xFF\xFF\x00\x00\x00Z", 12)) + QByteArray(100, 0));
    // The same object is used again on purpose: each read has to replace what the last one left.
    ASSERT_TRUE(t.ReadTag(dir.filePath("f.mp3")));
    EXPECT_EQ(t.Title, "Z");
    WriteAll(dir.filePath("none.mp3"), QByteArray(20, 'x'));
    // The earlier read had set HasTag, so this also shows that it is cleared.
    ASSERT_TRUE(t.ReadTag(dir.filePath("none.mp3")));
    EXPECT_FALSE(t.HasTag);
    EXPECT_EQ(t.Size, 0);
    // Three bytes are fewer than the ten of a header, so the read itself fails, unlike the 20
    // bytes above that merely hold no tag.
    WriteAll(dir.filePath("short.mp3"), "ID3");
    EXPECT_FALSE(t.ReadTag(dir.filePath("short.mp3")));
}

// Replacing the path with a newly written file would turn the link into a plain file and leave the
// real one untagged, so both ends of the link are checked after both kinds of write.
TEST(Id3v2, WritingThroughALinkChangesTheLinkedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("music"));
    const QString real = AudioFile(dir, "music/real.mp3");
    const QString link = dir.filePath("link.mp3");
    ASSERT_TRUE(QFile::link(real, link));
    TID3v2 t;
    t.SetTitle("Through the link");
    ASSERT_TRUE(t.WriteTag(link));
    TID3v1 v1;
    v1.SetTitle("Link v1");
    ASSERT_TRUE(v1.WriteTag(link));
    // The link is still a link, and the file it names holds both tags.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    TID3v2 r;
    ASSERT_TRUE(r.ReadTag(real));
    EXPECT_EQ(r.Title, "Through the link");
    TID3v1 r1;
    ASSERT_TRUE(r1.ReadTag(real));
    EXPECT_EQ(r1.Title, "Link v1");
    EXPECT_TRUE(DecodesCleanly(real));
    // One entry, hidden files included, means that no helper file stayed next to the real one.
    EXPECT_EQ(QDir(dir.filePath("music")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(Id3v2, ReadOnlyFileFailsAndStaysWhole) {
    QTemporaryDir dir;
    const QString file = AudioFile(dir, "ro.mp3");
    TID3v2 t;
    t.SetTitle("Before");
    // The file already has a tag, so the refused write would have replaced something and not only
    // added to it.
    ASSERT_TRUE(t.WriteTag(file));
    const QByteArray before = ReadAll(file);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    t.SetTitle("After");
    EXPECT_FALSE(t.WriteTag(file));
    // The old tag must still be there in full, with "Before" as its title.
    EXPECT_EQ(ReadAll(file), before);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
