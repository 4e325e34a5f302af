// Picking the format object of a file, sniffing by content, the extension
// lists, and the format objects reading and writing real files.
#include "formats/formats.h"
#include "formats/mpegaudio.h"
#include "formats/playlistformat.h"
#include "foundation/ultraexception.h"
#include "mediatools.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mediatools;

namespace {

// The default content is one byte that matches no media signature, so a test that picks by
// extension cannot be helped by the data. Tests may write the same name repeatedly and rely on the
// new content replacing the old.
QString Touch(const QTemporaryDir& dir, const QString& name, const QByteArray& data = "x") {
    const QString p = dir.filePath(name);
    WriteAll(p, data);
    return p;
}

// Builds the start of an uncompressed Flash file: the signature, a version byte left at zero, then
// the file length. The buffer must hold at least 8 bytes, because the length field fills bytes 4
// to 7. Passing a sizeField that differs from size gives a header that contradicts its file.
QByteArray Swf(int size, uint32_t sizeField) {
    QByteArray d(size, '\0');
    d.replace(0, 3, "FWS");
    // The length goes in lowest byte first: 99 becomes 63 00 00 00.
    for (int i = 0; i < 4; ++i) d[4 + i] = char(sizeField >> (8 * i));
    return d;
}

}  // namespace

// One TKvoFormats is reused for a series of names, so each SetFileName must replace the item of
// the name before it, and a name that is refused must leave Item null instead of the old object.
TEST(Formats, PicksTheFamilyObjectByExtension) {
    QTemporaryDir dir;
    TKvoFormats f;
    f.SetFileName(Touch(dir, "a.ogg"));
    // The type table knows .ogg, but no format object serves it. ReadDetail must therefore cope
    // with a null Item, and callers have to check Detail before using it.
    EXPECT_EQ(f.Item, nullptr);
    f.ReadDetail();
    EXPECT_EQ(f.Detail(), nullptr);
    EXPECT_EQ(f.FileName(), "");

    f.SetFileName(Touch(dir, "song.MP3"));
    // The cast checks the concrete class that was created, which the song type alone would not
    // show.
    ASSERT_NE(dynamic_cast<TKvoWinampFormat*>(f.Item.get()), nullptr);
    EXPECT_TRUE(f.Item->FormatValided);
    EXPECT_EQ(f.Item->SongType, mafMP3);
    EXPECT_EQ(f.Item->PlayType, mptAudio);
    EXPECT_EQ(f.FileName(), dir.filePath("song.MP3"));

    f.SetFileName(Touch(dir, "clip.wmv"));
    ASSERT_NE(dynamic_cast<TKvoMediaPlayerFormat*>(f.Item.get()), nullptr);
    EXPECT_EQ(f.Item->PlayType, mptVideo);
    EXPECT_TRUE(f.Item->IsVideo());

    f.SetFileName(Touch(dir, "x.mpeg"));
    EXPECT_NE(dynamic_cast<TKvoRealPlayerFormat*>(f.Item.get()), nullptr);
    f.SetFileName(Touch(dir, "movie.swf"));
    EXPECT_NE(dynamic_cast<TKvoFlashFormat*>(f.Item.get()), nullptr);

    // Playlist() gives the item as a playlist, and the item itself reports an empty file name even
    // though a file was just picked.
    f.SetFileName(Touch(dir, "list.m3u"));
    ASSERT_NE(f.Playlist(), nullptr);
    EXPECT_TRUE(f.Item->IsPlaylist);
    EXPECT_EQ(f.Item->FileName(), "");

    // The playlist picked before is dropped when the new name does not exist.
    f.SetFileName(dir.filePath("missing.mp3"));
    EXPECT_EQ(f.Item, nullptr);
    // A named pipe is no media file (and opening it would wait for a writer).
    const QString pipe = dir.filePath("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    f.SetFileName(pipe);
    EXPECT_EQ(f.Item, nullptr);
    TKvoSongType pipeType;
    // Sniffing a pipe throws, whereas picking it by name above just leaves Item null.
    EXPECT_THROW(TKvoFormats::DetectTypeByContent(pipe, pipeType), EUltraException);
    f.SetFileName(Touch(dir, "x.xyz"));
    EXPECT_EQ(f.Item, nullptr);
}

// Entities are decoded first, then punctuation such as & and brackets turns into spaces and the
// ends are trimmed. "AC&amp;DC (Live)" becomes "AC&DC (Live)", then "AC DC  Live" with two spaces,
// one from the bracket. Control characters vanish without leaving a space, and a word that looks
// like a web address is removed with one of its spaces, so "Track.com" ends up empty.
TEST(Formats, TagTextsAreCleaned) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"AC&amp;DC (Live)", "AC DC  Live"},
        {"  Song\x01\x02 Name \t", "Song Name"},
        {"Best of www.example.com hits", "Best of hits"},
        {"Track.com", ""},
        {"\xE4\xB8\x83\xE9\x87\x8C\xE9\xA6\x99", "\xE4\xB8\x83\xE9\x87\x8C\xE9\xA6\x99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKvoFormats::CleanTagText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Formats, ExtensionLists) {
    // Each pattern ends in a semicolon, the last one included, so lists can be joined without
    // adding a separator.
    EXPECT_TRUE(TKvoFormats::AllExts().startsWith("*.MP3;*.WMA;*.RA;"));
    EXPECT_TRUE(TKvoFormats::AllExts().endsWith("*.APE;*.CUE;"));
    EXPECT_EQ(TKvoFormats::ScanFileExts(), "*.MP3;*.WMA;*.APE;*.CUE;*.RA;*.RM;*.RAM;*.RMVB;*.M3U;");
    // An empty extension counts as one to scan.
    for (const char* e : {".mp3", ".RMVB", ".m3u", ""}) EXPECT_TRUE(TKvoFormats::IsScanFileExt(e)) << e;
    for (const char* e : {".ogg", ".wav"}) EXPECT_FALSE(TKvoFormats::IsScanFileExt(e)) << e;
    // The filter alternates a description and its patterns, so 12 parts are six pairs and the odd
    // indexes hold patterns. A trailing bar would add a thirteenth, empty part.
    const QStringList parts = TKvoFormats::Filter().split('|');
    ASSERT_EQ(parts.size(), 12);
    EXPECT_EQ(parts[2], QString::fromUtf8("MP3 文件类型 ( *.MP3; ) "));
    EXPECT_EQ(parts[3], "*.MP3;");
    EXPECT_EQ(parts[11], "*.M3U;*.PLS;*.WPL;*.RMP;");
}

// Signature checks on small handmade files. The name f.bin says nothing about the type, so only
// the bytes can decide.
TEST(Formats, SniffsByContent) {
    QTemporaryDir dir;
    // These four bytes alone are not enough for a match; the later row adds a single zero byte and
    // is recognised.
    QByteArray rmf(".RMF");
    // The asf row passes its length, 17, because the literal contains zero bytes and would
    // otherwise be cut at the first one. The two swf rows differ only in the length field: 100
    // matches the file and 99 does not, which rejects it.
    struct Case {
        const char* name;
        QByteArray data;
        bool found;
        TKvoSongType type;
    } cases[] = {
        {"swf", Swf(100, 100), true, mafSWF},
        {"swf wrong size", Swf(100, 99), false, mafMP3},
        {"cws",
         [] {
             // Only the first letter changes, so the signature reads "cWS" and the length field
             // still matches the file.
             QByteArray d = Swf(100, 100);
             d[0] = 'c';
             return d;
         }(),
         true, mafSWF},
        {"rmf 4 bytes", rmf, false, mafMP3},
        {"rmf", rmf + QByteArray(1, '\0'), true, mafRM},
        {"asf", QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C\x00", 17), true, mafWMA},
        {"text", QByteArray(50, 'a'), false, mafMP3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKvoSongType t = mafMP3;
        EXPECT_EQ(TKvoFormats::DetectTypeByContent(Touch(dir, "f.bin", c.data), t), c.found);
        // After a miss only the return value counts; the type argument is not to be relied on.
        if (c.found) {
            EXPECT_EQ(t, c.type);
        }
    }
    TKvoSongType t;
    // A file that cannot be opened throws, while an unrecognised one returns false, so callers
    // have to handle both.
    EXPECT_THROW(TKvoFormats::DetectTypeByContent(dir.filePath("none"), t), EUltraException);
}

// Real encoder output under misleading names: a Flash file as .dat, ASF as .bin and RealMedia as
// .mp3. The last would be taken for an MP3 if the name had any say.
TEST(Formats, SniffsFilesMadeByFfmpegWhateverTheirName) {
    QTemporaryDir dir;
    const QString out = dir.filePath("movie.dat");
    // The -f swf option is needed because ffmpeg would otherwise choose the container from the
    // .dat extension.
    const ToolResult r =
        mediatools::Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x64:rate=10",
                                   "-c:v", "flv1", "-f", "swf", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    struct Case {
        QString file;
        TKvoSongType type;
    } cases[] = {
        {out, mafSWF},
        {MakeWithFfmpeg(dir.path(), "sound.bin", {"-c:a", "wmav2", "-f", "asf"}, 1.0), mafWMA},
        {MakeWithFfmpeg(dir.path(), "real.mp3", {"-c:a", "ac3", "-f", "rm"}, 1.0), mafRM},
    };
    for (const auto& c : cases) {
        TKvoSongType t = mafMP3;
        EXPECT_TRUE(TKvoFormats::DetectTypeByContent(c.file, t)) << c.file.toStdString();
        EXPECT_EQ(t, c.type);
    }
    TKvoSongType t = mafMP3;
    // A plain MP3 is not recognised by content, so it has to be identified by its extension.
    EXPECT_FALSE(TKvoFormats::DetectTypeByContent(MakeMp3(dir.path(), "plain.mp3", {"-b", "64"}, 1.0), t));
}

// Reads a file carrying both tag versions, edits the detail in place, saves it and checks the
// result with outside tools. The artist name is longer than the 30 bytes ID3v1 allows, so getting
// it back whole proves that ID3v2 was used.
TEST(Formats, Mp3DetailPrefersId3v2AndWritesBothTags) {
    QTemporaryDir dir;
    const QString file = MakeMp3(dir.path(), "song.mp3", {"-b", "128"}, 3.0);
    Mutagen(R"(
import sys, mutagen.id3 as m
t = m.ID3()
t.add(m.TIT2(encoding=1, text='\u4e03\u91cc\u9999 &amp; More'))
t.add(m.TPE1(encoding=1, text='A Long Artist Name That Does Not Fit In Thirty'))
t.add(m.TCON(encoding=0, text='(13)'))
t.add(m.TYER(encoding=0, text='2004'))
t.add(m.COMM(encoding=0, lang='eng', desc='', text='keep me'))
t.save(sys.argv[1], v2_version=3, v1=2)
)",
            {file});
    TKvoFormats f;
    f.SetFileName(file);
    f.ReadDetail();
    TKvoSongData* d = f.Detail();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ArtistName, "A Long Artist Name That Does Not Fit In Thirty");
    // "(13)" is a reference into the genre list and comes back as its name.
    EXPECT_EQ(d->Genres, "Pop");
    EXPECT_EQ(d->ReleaseDate, "2004");
    // Only the start is compared, since the rest of the title contains the entity and is changed
    // by the cleaning.
    EXPECT_TRUE(d->SongName.startsWith(QString::fromUtf8("七里香")));
    EXPECT_NEAR(d->SongLength, ProbeDuration(file) * 1000, 150);

    // The pointer refers to the detail held by the format object, so SaveDetail picks these edits
    // up without any further call.
    d->SongName = QString::fromUtf8("新歌");
    d->ArtistName = "Someone";
    d->AlbumName = "Record";
    d->Genres = "Jazz";
    d->ReleaseDate = "1999";
    ASSERT_TRUE(f.Item->SaveDetail());
    EXPECT_EQ(ProbeTag(file, "title"), QString::fromUtf8("新歌"));
    EXPECT_EQ(ProbeTag(file, "album"), "Record");
    // The ID3v1 tag is the last 128 bytes of the file. Mutagen decodes its text as Latin-1, so the
    // title is turned back into bytes and then read as GB18030, the encoding it was saved in. The
    // comment frame has no field in the edited detail and must survive the save. Jazz is stored as
    // text in ID3v2 and as number 8 in ID3v1.
    const QString out = Mutagen(R"(
import sys
from mutagen.id3 import ID3
from mutagen.id3._id3v1 import ParseID3v1
t = ID3(sys.argv[1])
with open(sys.argv[1], 'rb') as f:
    f.seek(-128, 2); v1 = ParseID3v1(f.read(128))
print(t['TPE1'], t['TCON'], t.getall('COMM')[0], v1['TPE1'], v1['TCON'], str(v1['TIT2']).encode('latin1').decode('gb18030'), sep='|'))",
                                {file});
    EXPECT_EQ(out.trimmed(), QString::fromUtf8("Someone|Jazz|keep me|Someone|8|新歌"));
    // The new tags differ in length from the old ones, so this shows that the audio after them was
    // kept intact.
    EXPECT_TRUE(DecodesCleanly(file));

    // No genre in the detail: ID3v1 gets 255, not a genre number.
    d->Genres = "";
    ASSERT_TRUE(f.Item->SaveDetail());
    // The genre is the last byte of an ID3v1 tag and so the last byte of the file.
    EXPECT_EQ(uint8_t(ReadAll(file).right(1)[0]), 255);
}

// The detail comes from one open of the file, found the way every name of
// the program is: backslashes and a name differing in case still reach it;
// a file gone since it was picked leaves the detail empty.
TEST(Formats, DetailIsReadThroughTheNameAsTheProgramResolvesIt) {
    QTemporaryDir dir;
    const QString file = MakeMp3(dir.path(), "Song.mp3", {"-b", "128"}, 2.0);
    Mutagen(R"(
import sys, mutagen.id3 as m
t = m.ID3()
t.add(m.TIT2(encoding=3, text='Resolved'))
t.save(sys.argv[1], v2_version=4, v1=2)
)",
            {file});
    // The second name differs from the real one in both separator and case, which a case-sensitive
    // file system would not find without the program's own lookup.
    for (const QString& name : {file, dir.path() + "\\SONG.MP3"}) {
        SCOPED_TRACE(name.toStdString());
        TKvoFormats f;
        f.SetFileName(name);
        ASSERT_NE(f.Item, nullptr);
        f.ReadDetail();
        ASSERT_NE(f.Detail(), nullptr);
        EXPECT_EQ(f.Detail()->SongName, "Resolved");
        EXPECT_NEAR(f.Detail()->SongLength, 2000, 100);
    }
    // The name must be set while the file still exists, or Item and Detail would be null. Removing
    // it afterwards leaves a detail object whose fields are empty and whose length is 0.
    TKvoFormats gone;
    gone.SetFileName(file);
    ASSERT_TRUE(QFile::remove(file));
    gone.ReadDetail();
    ASSERT_NE(gone.Detail(), nullptr);
    EXPECT_EQ(gone.Detail()->SongName, "");
    EXPECT_EQ(gone.Detail()->SongLength, 0u);
}

// LoadFrame works without a ReadDetail before it. The second case is 22050 Hz mono, which MPEG-2
// covers with its own bit rate table, so a reader that knew only the MPEG-1 values would report
// wrong numbers.
TEST(Formats, Mp3FrameValues) {
    QTemporaryDir dir;
    struct Case {
        QStringList lame;
        int channels;
        int bitrate;
        int rate;
        bool stereo;
    } cases[] = {
        {{"-b", "192"}, 2, 192, 44100, true},
        {{"-b", "48", "-m", "m", "--resample", "22.05"}, 1, 48, 22050, false},
    };
    for (const auto& c : cases) {
        const QString file = MakeMp3(dir.path(), "f.mp3", c.lame, 2.0, 44100, c.channels);
        TKvoFormats f;
        f.SetFileName(file);
        ASSERT_NE(f.Item, nullptr);
        f.Item->LoadFrame();
        EXPECT_EQ(f.Item->Frame->BitRate, c.bitrate);
        EXPECT_EQ(f.Item->Frame->SampleRate, c.rate);
        EXPECT_EQ(f.Item->Frame->Stereo, c.stereo);
    }
}

// The year, artist and title come from the ASF metadata. In the title the decoded & becomes a
// space between the two already there, hence three spaces.
TEST(Formats, WmaDetailFrameAndSave) {
    QTemporaryDir dir;
    const QString file =
        MakeWithFfmpeg(dir.path(), "a.wma",
                       {"-ac", "2", "-c:a", "wmav2", "-b:a", "96k", "-metadata", "title=T &amp; U", "-metadata",
                        "artist=Art", "-metadata", "WM/Year=2005", "-metadata", "WM/Track=7"},
                       4.0);
    TKvoFormats f;
    f.SetFileName(file);
    f.ReadDetail();
    ASSERT_NE(f.Detail(), nullptr);
    EXPECT_EQ(f.Detail()->ReleaseDate, "2005");
    EXPECT_EQ(f.Detail()->ArtistName, "Art");
    EXPECT_EQ(f.Detail()->SongName, "T   U");  // entity decoded, then cleaned
    EXPECT_NEAR(f.Detail()->SongLength, ProbeDuration(file) * 1000, 200);
    f.Item->LoadFrame();
    EXPECT_EQ(f.Item->Frame->SampleRate, 44100);
    EXPECT_TRUE(f.Item->Frame->Stereo);
    // The bit rate is given in thousands of bits per second, matching the 96k passed to the
    // encoder.
    EXPECT_EQ(f.Item->Frame->BitRate, 96);
    EXPECT_EQ(f.Detail()->SongType, mafWMA);

    f.Detail()->SongName = QString::fromUtf8("标题");
    f.Detail()->AlbumName = "New Album";
    // Title and album are written together, then the file is decoded to show that rewriting the
    // header did not damage the stream.
    ASSERT_TRUE(f.Item->SaveDetail());
    EXPECT_EQ(ProbeTag(file, "title"), QString::fromUtf8("标题"));
    EXPECT_EQ(ProbeTag(file, "album"), "New Album");
    EXPECT_TRUE(DecodesCleanly(file));
}

TEST(Formats, VideoFileTakesItsAudioStream) {
    QTemporaryDir dir;
    const QString file = dir.filePath("clip.wmv");
    // The audio is mono at 22050 Hz and 32k, so values left at the defaults of 64 and stereo could
    // not pass for the real ones.
    const ToolResult r = mediatools::Run("ffmpeg", {"-v",
                                                    "error",
                                                    "-y",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "testsrc=duration=2:size=64x64:rate=10",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "sine=frequency=300:sample_rate=22050:duration=2",
                                                    "-ac",
                                                    "1",
                                                    "-c:v",
                                                    "wmv2",
                                                    "-c:a",
                                                    "wmav2",
                                                    "-b:a",
                                                    "32k",
                                                    "-metadata",
                                                    "title=Clip",
                                                    file});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    TKvoFormats f;
    f.SetFileName(file);
    ASSERT_NE(f.Item, nullptr);
    EXPECT_TRUE(f.Item->IsVideo());
    f.ReadDetail();
    EXPECT_EQ(f.Detail()->SongName, "Clip");
    EXPECT_NEAR(f.Detail()->SongLength, ProbeDuration(file) * 1000, 200);
    // The video stream comes first; the frame values are the audio's.
    f.Item->LoadFrame();
    EXPECT_EQ(f.Item->Frame->SampleRate, 22050);
    EXPECT_FALSE(f.Item->Frame->Stereo);
    EXPECT_EQ(f.Item->Frame->BitRate, 32);
}

// For RealMedia, ReadDetail creates a detail but leaves the title empty and the length 0, although
// the file lasts two seconds. Only the frame values come from the file.
TEST(Formats, RealMediaGivesItsAverageBitRate) {
    QTemporaryDir dir;
    const QString file = MakeWithFfmpeg(dir.path(), "a.rm", {"-c:a", "ac3", "-b:a", "96k"}, 2.0);
    TKvoFormats f;
    f.SetFileName(file);
    ASSERT_NE(f.Item, nullptr);
    f.ReadDetail();
    EXPECT_EQ(f.Detail()->SongName, "");
    EXPECT_EQ(f.Detail()->SongLength, 0u);
    f.Item->LoadFrame();
    EXPECT_EQ(f.Item->Frame->BitRate, 96);

    // A chunk whose size is below its own header ends the walk.
    QByteArray bad = ReadAll(file);
    // The first chunk, the file header, takes 0x12 bytes, so the second starts there and its size
    // follows the four-byte identifier. With a size of zero the walk would not advance and could
    // loop forever.
    bad.replace(0x12 + 4, 4, QByteArray("\0\0\0\0", 4));
    const QString badFile = Touch(dir, "bad.rm", bad);
    TKvoFormats b;
    b.SetFileName(badFile);
    b.Item->LoadFrame();
    // The walk stopped before finding a rate, so the default of 64 stays.
    EXPECT_EQ(b.Item->Frame->BitRate, 64);
}
