// The type table, the genre list, the song data records and the CUE reader.
#include "formats/cueformat.h"
#include "formats/formatexts.h"
#include "formats/id3v1.h"
#include "formats/mp3id3v1.h"
#include "formats/songdata.h"
#include "foundation/ultrastream.h"
#include "mediatools.h"
#include "platform/textcodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mediatools;

// Lookup by extension works with or without the leading dot and in mixed case. Similar extensions
// are separate rows: mpg and mpeg share family 2 but only mpg plays as video, while mpga belongs
// to family 1.
TEST(FormatTable, ExtensionLookup) {
    struct Case {
        const char* ext;
        bool found;
        TKvoSongType type;
        uint8_t family;
        bool video;
    } cases[] = {
        {"mp3", true, mafMP3, 0, false},    {".Mp3", true, mafMP3, 0, false},  {"MP3", true, mafMP3, 0, false},
        {".mns", true, mafMNS, 1, false},   {".wma", true, mafWMA, 1, true},   {".mpg", true, mafMPG, 2, true},
        {".MPEG", true, mafMPEG, 2, false}, {"mpga", true, mafMPGA, 1, false}, {"ogg", true, mafOgg, 4, false},
        {"rmvb", true, mafRMVB, 2, true},   {"cue", true, mafCUE, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        TKvoFormat f;
        f.SetExtension(c.ext);
        EXPECT_EQ(f.Found, c.found);
        EXPECT_EQ(f.SongType, c.type);
        EXPECT_EQ(f.Family, c.family);
        EXPECT_EQ(f.PlayType == mptVideo, c.video);
    }
    TKvoFormat f;
    // The type called NMS is found under .mns, so .nms is a miss. A miss reports mafMP3, the same
    // value as a real MP3, so callers must look at Found before trusting SongType.
    f.SetExtension(".nms");
    EXPECT_FALSE(f.Found);
    EXPECT_EQ(f.SongType, mafMP3);
    EXPECT_EQ(f.Family, 0);
    EXPECT_EQ(f.PlayType, mptAudio);
    f.SetExtension("");
    EXPECT_FALSE(f.Found);
    // A miss keeps the family, play type and extension of the last hit.
    f.SetExtension("wmv");
    f.SetExtension("xyz");
    // After this miss the object is a mixture: the song type falls back to MP3 while family 1 and
    // ".WMV" still describe the earlier hit.
    EXPECT_FALSE(f.Found);
    EXPECT_EQ(f.SongType, mafMP3);
    EXPECT_EQ(f.Family, 1);
    EXPECT_EQ(f.Extension, ".WMV");
}

// Every row: the type name, the extension (found in any case), the family
// that serves it and whether it plays as video.
TEST(FormatTable, EveryRow) {
    // The rows stand in the order of the TKvoSongType values, because the loop compares each row's
    // index with the type found. A new type must be inserted here at its own position.
    struct Row {
        const char* name;
        const char* ext;
        uint8_t family;
        bool video;
    } rows[] = {
        {"MP3", ".mp3", 0, false},   {"WMA", ".wma", 1, true},    {"RA", ".ra", 2, false},   {"RM", ".rm", 2, true},
        {"RAM", ".ram", 2, false},   {"NMS", ".mns", 1, false},   {"SWF", ".swf", 3, true},  {"M3U", ".m3u", 0, false},
        {"PLS", ".pls", 0, false},   {"WPL", ".wpl", 0, false},   {"RMP", ".rmp", 2, false}, {"OGG", ".ogg", 4, false},
        {"WAV", ".wav", 1, false},   {"SND", ".snd", 1, false},   {"AU", ".au", 1, false},   {"AIF", ".aif", 1, false},
        {"AIFC", ".aifc", 1, false}, {"AIFF", ".aiff", 1, false}, {"DAT", ".dat", 1, true},  {"MPG", ".mpg", 2, true},
        {"MPEG", ".mpeg", 2, false}, {"MPGA", ".mpga", 1, false}, {"MPA", ".mpa", 1, false}, {"M1V", ".m1v", 1, false},
        {"MP2", ".mp2", 1, false},   {"MPE", ".mpe", 1, false},   {"AVI", ".avi", 1, true},  {"WMV", ".wmv", 1, true},
        {"ASF", ".asf", 1, true},    {"WM", ".wm", 1, true},      {"WMD", ".wmd", 1, true},  {"RMJ", ".rmj", 2, false},
        {"RMS", ".rms", 2, false},   {"MND", ".mnd", 2, false},   {"RMM", ".rmm", 2, false}, {"R1M", ".r1m", 2, false},
        {"ROM", ".rom", 2, false},   {"RP", ".rp", 2, false},     {"RTX", ".rtx", 2, false}, {"RT", ".rt", 2, false},
        {"RMVB", ".rmvb", 2, true},  {"APE", ".ape", 1, false},   {"CUE", ".cue", 1, false},
    };
    // Adding a type without adding a row stops the build instead of leaving the type untested.
    static_assert(sizeof(rows) / sizeof(rows[0]) == KvoSongTypeCount);
    for (int i = 0; i < KvoSongTypeCount; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        TKvoFormat f;
        f.SetExtension(r.ext);
        EXPECT_TRUE(f.Found);
        EXPECT_EQ(int(f.SongType), i);
        EXPECT_EQ(f.Family, r.family);
        EXPECT_EQ(f.PlayType == mptVideo, r.video);
        EXPECT_EQ(f.Extension, QString(r.ext).toUpper());
        EXPECT_EQ(f.GetTypeName(), r.name);
        // The playlists M3U, PLS and WPL form one unbroken range. RMP follows directly after them
        // and is not counted, so reordering the types could change which are treated as playlists.
        EXPECT_EQ(f.IsPlaylist(), i >= mafM3U && i <= mafWPL);
        // The way back, from type to row, must give the same extension, family and play type as
        // the lookup by extension.
        TKvoFormat byType;
        byType.SetSongType(TKvoSongType(i));
        EXPECT_EQ(byType.Extension, QString(r.ext).toUpper());
        EXPECT_EQ(byType.Family, r.family);
        EXPECT_EQ(byType.GetPlayType(), r.video);
    }
}

// One object is set to several types in turn, and each SetSongType has to replace what the one
// before it left.
TEST(FormatTable, RowsBySongType) {
    TKvoFormat f;
    f.SetSongType(mafMNS);
    // Name and extension differ here, so neither can be derived from the other.
    EXPECT_EQ(f.GetTypeName(), "NMS");
    EXPECT_EQ(f.Extension, ".MNS");
    f.SetSongType(mafMPG);
    EXPECT_EQ(f.Family, 2);
    EXPECT_TRUE(f.GetPlayType());
    f.SetSongType(mafMPEG);
    EXPECT_FALSE(f.GetPlayType());
    f.SetSongType(mafPLS);
    EXPECT_TRUE(f.IsPlaylist());
    f.SetSongType(mafRMP);
    EXPECT_FALSE(f.IsPlaylist());
    // 200 lies beyond the 43 rows and gives family 0 instead of reading past the table.
    EXPECT_EQ(KvoFormatFamilyOf(200), 0);
}

// Genre text is either a number in brackets or a name matched in any case. Index 148 stands for no
// genre: (149), (-1), empty brackets, letters in brackets and unknown names end there, and its
// name is empty. "Psychadelic" is the spelling the list uses, so changing it would break the
// match.
TEST(FormatTable, GenreIndexAndNames) {
    struct Case {
        const char* text;
        int index;
    } cases[] = {
        {"(13)", 13}, {"(148)", 148},       {"(149)", 148}, {"(-1)", 148},     {"()", 148},         {"(x)", 148},
        {"rock", 17}, {"customgenre", 148}, {"", 148},      {"Synthpop", 147}, {"Psychadelic", 67},
    };
    for (const auto& c : cases) EXPECT_EQ(TKvoFormat::GetGenreIndex(c.text), c.index) << c.text;
    EXPECT_EQ(TKvoFormat::GetGenreName(148), "");
    EXPECT_EQ(TKvoFormat::GetGenreName(13), "Pop");
    // Landmarks of the list, and every name leads back to its own index in
    // both lookups (a shifted or repeated entry breaks this).
    struct Named {
        int index;
        const char* name;
    } named[] = {
        {0, "Blues"}, {79, "Hard Rock"}, {80, "Folk"},          {85, "Bebob"}, {123, "Acapella"},
        {126, "Goa"}, {129, "Hardcore"}, {144, "Thrash Metal"}, {146, "JPop"}, {147, "Synthpop"},
    };
    for (const auto& n : named) EXPECT_EQ(TKvoFormat::GetGenreName(n.index), n.name);
    // Each name is looked up in capitals, which tests the case rule as well, and a name occurring
    // twice would lead to the first index and fail at the second. TID3v1 has its own lookup that
    // must agree on the numbers, since they are what an ID3v1 tag stores.
    for (int i = 0; i < KvoNoGenre; ++i) {
        EXPECT_EQ(TKvoFormat::GetGenreIndex(TKvoFormat::GetGenreName(i).toUpper()), i);
        EXPECT_EQ(TID3v1::GetGenreIndex(TKvoFormat::GetGenreName(i)), i);
    }
    // This list is shorter and ends at 125; index 126, "Goa" in the other list, gives an empty
    // name here.
    EXPECT_EQ(TMP3Id3v1::Genre2string(125), "Dance Hall");
    EXPECT_EQ(TMP3Id3v1::Genre2string(126), "");
}

// Covers the defaults of a song record, what Clear and Assign touch, and the stored form of the
// frame values.
TEST(SongData, ClearAssignAndFrameRecord) {
    TKvoSongData d;
    EXPECT_EQ(d.TrackIndex, -1);
    EXPECT_EQ(d.Rate, 6);
    d.SongName = "x";
    d.Rate = 9;
    d.CoverId = 5;
    d.SongLength = 1234;
    d.SongType = mafWMA;
    // Clear returns Rate to its default of 6, not to 0, and the type to MP3.
    d.Clear();
    EXPECT_EQ(d.SongName, "");
    EXPECT_EQ(d.Rate, 6);
    EXPECT_EQ(d.CoverId, 0);
    EXPECT_EQ(d.SongType, mafMP3);

    TKvoSongData src, dst;
    src.Rate = 9;
    src.CoverId = 5;
    src.Id = 77;
    src.SongName = "Song";
    src.SongLength = 500;
    src.AlbumId = 3;
    dst.Rate = 2;
    // Assign copies the song's description, length and album but leaves Rate, CoverId and Id as
    // they were in the target: Rate stays 2 although the source has 9. Code that needs a complete
    // copy has to transfer those fields itself.
    dst.Assign(&src);
    EXPECT_EQ(dst.Rate, 2);
    EXPECT_EQ(dst.CoverId, 0);
    EXPECT_EQ(dst.Id, 0);
    EXPECT_EQ(dst.SongName, "Song");
    EXPECT_EQ(dst.SongLength, 500u);
    EXPECT_EQ(dst.AlbumId, 3);

    QTemporaryDir dir;
    const QString file = dir.filePath("frame.dat");
    TKvoSongFrameData fr;
    fr.BitRate = 128;
    fr.SampleRate = 48000;
    fr.Stereo = false;
    {
        // The stream lives only in this block, so it is gone before the file is read back. What
        // was written counts only after Commit.
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(file));
        fr.SaveToStream(&s);
        ASSERT_TRUE(s.Commit());
    }
    // Four 32-bit numbers, lowest byte first: version 1, bit rate 0x80 = 128, sample rate 0xBB80 =
    // 48000 and stereo 0. The length of 16 is passed because the literal is full of zero bytes.
    EXPECT_EQ(ReadAll(file), QByteArray("\x01\0\0\0\x80\0\0\0\x80\xBB\0\0\0\0\0\0", 16));
    TKvoSongFrameData back;
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenRead(file));
        back.LoadFromStream(&s);
    }
    EXPECT_EQ(back.BitRate, 128);
    EXPECT_EQ(back.SampleRate, 48000);
    EXPECT_FALSE(back.Stereo);

    // The same record with version 2. The reader takes the four version bytes, finds a version it
    // does not know and leaves the rest unread, so the stream stands at 4 and the defaults of 64
    // and stereo remain.
    WriteAll(file, QByteArray("\x02\0\0\0\x80\0\0\0\x80\xBB\0\0\0\0\0\0", 16));
    TKvoSongFrameData v2;
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenRead(file));
        v2.LoadFromStream(&s);
        EXPECT_EQ(s.Position(), 4);
    }
    EXPECT_EQ(v2.BitRate, 64);
    EXPECT_TRUE(v2.Stereo);
}

// Times are minutes, seconds and frames, with 75 frames to a second, and a fourth field in front
// counts hours. Fields are matched from the right, so "5" is five frames: 5 * 1000 / 75 = 66.67,
// rounded to 67. A field that is not a number counts as 0, which is why "x:01:00" is still one
// second.
TEST(CueSheet, TimesConvertToMilliseconds) {
    struct Case {
        const char* text;
        uint32_t ms;
    } cases[] = {
        {"00:02:00", 2000},
        {"01:00:00", 60000},
        {"1:00:00:00", 3600000},
        {"00:00:75", 1000},
        {"03:02:00", 182000},
        {"x:01:00", 1000},
        {"", 0},
        {"5", 67},
    };
    for (const auto& c : cases) EXPECT_EQ(TKvoCueFormat::ParseTime(c.text), c.ms) << c.text;
}

// TITLE and PERFORMER lines before the first TRACK describe the album, and those after it belong
// to the current track. The sheet also contains a track without a type, one without a valid number
// and a quote that is never closed; none of these may cost a track.
TEST(CueSheet, TracksHeaderAndBlankLines) {
    QTemporaryDir dir;
    const QString sheet = dir.filePath("album.cue");
    WriteAll(sheet, TextCodec::ToAnsi(QString::fromUtf8("REM GENRE Pop\r\n"
                                                        "PERFORMER \"周杰伦\"\r\n"
                                                        "TITLE \"七里香\"\r\n"
                                                        "FILE \"C:\\Music\\album.wav\" WAVE\r\n"
                                                        "  TRACK 01 AUDIO\r\n"
                                                        "    TITLE \"One\"\r\n"
                                                        "    INDEX 01 00:00:00\r\n"
                                                        "  TRACK 02\r\n"
                                                        "    TITLE \"Two\"\r\n"
                                                        "\r\n"
                                                        "    PERFORMER \"Guest\"\r\n"
                                                        "    INDEX 00 03:00:00\r\n"
                                                        "    INDEX 01 03:02:00\r\n"
                                                        "  TRACK xx AUDIO\r\n"
                                                        "    TITLE \"Unterminated\r\n"
                                                        "    INDEX 01 04:00:00\r\n")));
    TKvoCueFormat cue;
    cue.SetFileName(sheet);
    EXPECT_EQ(cue.Performer, QString::fromUtf8("周杰伦"));
    EXPECT_EQ(cue.Title, QString::fromUtf8("七里香"));
    // An absolute target is taken as a name in the sheet's own folder.
    EXPECT_EQ(cue.TargetFileName, "album.wav");
    // The target name is joined to the folder of the sheet, whatever folder the FILE line named.
    EXPECT_EQ(cue.TargetPath(), dir.filePath("album.wav"));
    ASSERT_EQ(cue.Tracks->GetCount(), 3);
    const TKvoCueTrackItem* t1 = cue.Tracks->GetTrack(0);
    const TKvoCueTrackItem* t2 = cue.Tracks->GetTrack(1);
    const TKvoCueTrackItem* t3 = cue.Tracks->GetTrack(2);
    EXPECT_EQ(t1->TrackNumber, 1);
    EXPECT_EQ(t1->TrackStart, 0u);
    // A track ends at INDEX 00 of the next one if it has that, here 03:00:00, while the next
    // starts at its INDEX 01, 03:02:00. The two seconds of gap belong to neither track. Track 3
    // has no INDEX 00, so track 2 ends at its INDEX 01, 240000.
    EXPECT_EQ(t1->TrackEnd, 180000u);
    // TRACK 02 names no type and gets AUDIO as the default.
    EXPECT_EQ(t2->TrackType, "AUDIO");
    EXPECT_EQ(t2->Performer, "Guest");  // read past the blank line
    EXPECT_EQ(t2->TrackStart, 182000u);
    EXPECT_EQ(t2->TrackEnd, 240000u);
    // A number that cannot be read becomes 0, and the track is kept.
    EXPECT_EQ(t3->TrackNumber, 0);
    // Without a closing quote the text runs to the end of the line.
    EXPECT_EQ(t3->Title, "Unterminated");
    EXPECT_EQ(t3->TrackEnd, 0u);  // no target file: runs to the end
    // An index past the end gives null, so callers can probe without checking the count first.
    EXPECT_EQ(cue.Tracks->GetTrack(3), nullptr);

    // With the target present, the last track ends at the file's end.
    MakeWav(dir.path(), "album.wav", 250.0, 8000, 1);
    TKvoCueFormat withFile;
    withFile.SetFileName(sheet);
    ASSERT_EQ(withFile.Tracks->GetCount(), 3);
    EXPECT_NEAR(double(withFile.Tracks->GetTrack(2)->TrackEnd), 250000.0, 50.0);
}

// Both kinds of slash separate folders. A target that is absolute or climbs above the sheet's
// folder is reduced to its last part, while one that stays below, such as sub/a.ape, keeps its
// subfolder. For ".." nothing usable is left and the name is empty. An unquoted name ends at the
// space before the file type.
TEST(CueSheet, TargetsStayInsideTheSheetFolder) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* target;
    } cases[] = {
        {"FILE \"../../etc/passwd\" WAVE", "passwd"},
        {"FILE \"/etc/passwd\" WAVE", "passwd"},
        {"FILE \"sub/a.ape\" WAVE", "sub/a.ape"},
        {"FILE \"sub\\..\\..\\x.ape\" WAVE", "x.ape"},
        {"FILE \"..\" WAVE", ""},
        {"FILE a.ape WAVE", "a.ape"},
    };
    for (const auto& c : cases) {
        TKvoCueFormat cue;
        // ParseText takes the bytes directly, so no sheet or target has to exist and only the
        // handling of the name is tested.
        cue.ParseText(QByteArray(c.file) + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        EXPECT_EQ(cue.TargetFileName, c.target) << c.file;
    }
}

// One sheet stored in five ways must give the same texts. The gb18030 and plain utf-8 rows have no
// byte order mark, so the reader has to tell them apart by their content; the mix of Chinese and
// an accented letter shows up a wrong choice.
TEST(CueSheet, SheetsInEveryCommonEncoding) {
    QTemporaryDir dir;
    const QString text = QString::fromUtf8(
        "PERFORMER \"周杰伦\"\r\nTITLE \"Café\"\r\n"
        "TRACK 01 AUDIO\r\n  TITLE \"七里香\"\r\n  INDEX 01 00:00:00\r\n");
    // Both strings start with their byte order mark, by which UTF-16 sheets are recognised.
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (QChar c : text) {
        // Each 16-bit unit is split by hand so that the result does not depend on the machine:
        // U+4E03 becomes 03 4E in the first string and 4E 03 in the second.
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"gb18030", TextCodec::ToAnsi(text)},
        {"utf-8", text.toUtf8()},
        {"utf-8 bom", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf-16le", le},
        {"utf-16be", be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each encoding gets its own file, and each round uses a new reader, so nothing parsed
        // earlier can hide a failure.
        const QString sheet = dir.filePath(QString("%1.cue").arg(c.name));
        WriteAll(sheet, c.data);
        TKvoCueFormat cue;
        cue.SetFileName(sheet);
        EXPECT_EQ(cue.Performer, QString::fromUtf8("周杰伦"));
        ASSERT_EQ(cue.Tracks->GetCount(), 1);
        EXPECT_EQ(cue.Tracks->GetTrack(0)->Title, QString::fromUtf8("七里香"));
        EXPECT_EQ(cue.Title, QString::fromUtf8("Café"));
    }
}

// A sheet without TRACK lines still yields its header fields, here with unquoted values and plain
// line feeds.
TEST(CueSheet, NoTracksAndRepeatedNames) {
    QTemporaryDir dir;
    const QString sheet = dir.filePath("x.cue");
    // The byte order mark must be removed before parsing, or the first line would not begin with
    // TITLE and the title would be lost.
    WriteAll(sheet, "\xEF\xBB\xBFTITLE \"T\xC3\xA9\"\nPERFORMER P\nFILE x.flac WAVE\n");
    TKvoCueFormat cue;
    cue.SetFileName(sheet);
    EXPECT_EQ(cue.Tracks->GetCount(), 0);
    EXPECT_EQ(cue.Title, QString::fromUtf8("Té"));
    EXPECT_EQ(cue.Performer, "P");
    EXPECT_EQ(cue.TargetFileName, "x.flac");
    // The same name again does not parse again.
    cue.Title = "changed";
    cue.SetFileName(sheet);
    EXPECT_EQ(cue.Title, "changed");
    TKvoCueFormat missing;
    // A missing sheet raises no error; the track list exists and is empty, so GetCount can be
    // called without a null check.
    missing.SetFileName(dir.filePath("none.cue"));
    EXPECT_EQ(missing.Tracks->GetCount(), 0);
    const QString pipe = dir.filePath("pipe.cue");
    // Opening a pipe for reading waits until someone writes to it, so the reader must recognise it
    // before opening, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TKvoCueFormat fifo;
    fifo.SetFileName(pipe);  // returns at once with an empty sheet
    EXPECT_EQ(fifo.Tracks->GetCount(), 0);
}
