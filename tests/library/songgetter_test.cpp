// The song getter on files made by lame and tagged by eyeD3: names from the
// tags or the untitled texts, genres through the genre table, shared
// artists and albums, and the frame values as ffprobe reports them.
#include "librarytestsupport.h"

#include "library/kvolocalmanager.h"
#include "library/kvosonggetter.h"
#include "support/toolexit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using zyntest::ToolExitCode;

namespace {

// Each test gets its own library, one untagged MP3 to copy from, and one getter. A test may load
// several files through that getter, so what one file left in it is still there when the next is
// loaded.
class SongGetterTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Center = std::make_unique<TKvoMediaCenter>();
        Center->LocalMan()->LoadLibrary();
        Getter.SetMediaCenter(Center.get());
        const QString wav = Dir.path() + QStringLiteral("/tone.wav");
        // The sine source is mono, so "-ac 2" is what makes the tone stereo. The two seconds are
        // the length the name test expects in milliseconds.
        ASSERT_EQ(ToolExitCode(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "sine=frequency=440:duration=2", "-ac", "2", wav}),
                  0);
        Plain = Dir.path() + QStringLiteral("/plain.mp3");
        ASSERT_EQ(ToolExitCode(QStringLiteral("lame"), {"--quiet", "-b", "160", wav, Plain}), 0);
    }
    void TearDown() override {
        // Undoes SetUp in reverse, so the center is gone before the base fixture ends. Getter was
        // given this raw pointer and outlives it, so it must not be used after this.
        Center.reset();
        LibraryFolderTest::TearDown();
    }
    // A copy of the plain MP3 with eyeD3's tags.
    QString Tagged(const QString& Name, const QStringList& EyeD3Args) {
        const QString f = Dir.path() + QLatin1Char('/') + Name;
        // QFile::copy refuses to overwrite, so a file left under this name has to go first.
        QFile::remove(f);
        // EXPECT rather than ASSERT here, because a fatal assertion cannot return from a function
        // that has a result.
        EXPECT_TRUE(QFile::copy(Plain, f));
        // With no arguments the copy stays as lame wrote it, without names or genre.
        if (!EyeD3Args.isEmpty()) {
            EXPECT_EQ(ToolExitCode(QStringLiteral("eyeD3"), QStringList{"-Q"} + EyeD3Args + QStringList{f}), 0);
        }
        return f;
    }
    TKvoMediaManager* M() { return Center->LocalMan()->MediaManager.get(); }

    std::unique_ptr<TKvoMediaCenter> Center;
    TKvoSongGetter Getter;
    QString Plain;
};

}  // namespace

TEST_F(SongGetterTest, NamesAndGenresFromTagsOrUntitledTexts) {
    struct Case {
        QString Name;
        QStringList Tags;
        // What the getter should hold after NormalizeNames. "(13)" is a genre number and reads as
        // Pop, while an unknown genre name gives an empty text and is not kept as written.
        QString Song, Artist, Album, Genre;
    } cases[] = {
        {"No Tags.mp3", {}, "No Tags", "Untitled Artist", "Untitled Album", ""},
        {"c.mp3",
         {"--artist", "歌手", "--album", "专辑", "--title", "标题", "--text-frame", "TCON:(13)"},
         "标题",
         "歌手",
         "专辑",
         "Pop"},
        {"u.mp3",
         {"--title", "T", "--text-frame", "TCON:Nonsense Genre"},
         "T",
         "Untitled Artist",
         "Untitled Album",
         ""},
        // The title cleaner: the characters it replaces become spaces and
        // the ends are trimmed.
        {"w.mp3", {"--title", "(Live) Rock-Roll"}, "Live  Rock Roll", "Untitled Artist", "Untitled Album", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Getter.SetFileName(Tagged(c.Name, c.Tags));
        ASSERT_FALSE(Getter.FileName().isEmpty());
        Getter.NormalizeNames();
        // Inner spaces are not merged: in "(Live) Rock-Roll" the ")" becomes a space next to the
        // one already there, hence two spaces after "Live".
        EXPECT_EQ(Getter.Data()->SongName, c.Song);
        EXPECT_EQ(Getter.Data()->ArtistName, c.Artist);
        EXPECT_EQ(Getter.Data()->AlbumName, c.Album);
        EXPECT_EQ(Getter.Data()->Genres, c.Genre);
        // Milliseconds, with room for the padding that fills up whole MP3 frames.
        EXPECT_NEAR(Getter.Data()->SongLength, 2000, 100);
    }
    // A file that cannot be read empties the name and keeps the data.
    Getter.SetFileName(Dir.path() + QStringLiteral("/missing.mp3"));
    EXPECT_TRUE(Getter.FileName().isEmpty());
    // This is the title of the last case above, so a case added after it changes the text expected
    // here.
    EXPECT_EQ(Getter.Data()->SongName, "Live  Rock Roll");
}

TEST_F(SongGetterTest, SharedArtistAndAlbumAndTheLaterReleaseDate) {
    const QString a =
        Tagged("a.mp3", {"--artist", "Beyond", "--album", "Best", "--title", "One", "--recording-date", "1991"});
    // Artist and album differ from the first file in case only, so they must lead to the same
    // items.
    const QString b =
        Tagged("b.mp3", {"--artist", "beyond", "--album", "BEST", "--title", "Two", "--recording-date", "1993"});
    Getter.SetFileName(a);
    Getter.NormalizeNames();
    // Returns the artist's index and leaves its other results in ArtistAdded and AlbumItem.
    const int ai = Getter.FindOrAddArtistAndAlbum();
    ASSERT_GE(ai, 0);
    EXPECT_TRUE(Getter.ArtistAdded);
    TKvoAlbumItem* album = Getter.AlbumItem;
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->ReleaseDate.year(), 1991);
    Getter.SetFileName(b);
    Getter.NormalizeNames();
    EXPECT_EQ(Getter.FindOrAddArtistAndAlbum(), ai);
    EXPECT_FALSE(Getter.ArtistAdded);
    EXPECT_EQ(Getter.AlbumItem, album);
    // The second song moves the shared album from 1991 to 1993. Only a rising year is tried here.
    EXPECT_EQ(album->ReleaseDate.year(), 1993);
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 1);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 1);
    EXPECT_EQ(Getter.Data()->AlbumId, album->AlbumId);
}

TEST_F(SongGetterTest, FrameValuesAreTheFilesOwn) {
    // Constant rate, low-rate mono and variable rate. lame takes "--resample" in kHz, so 22.05 is
    // compared as 22050.
    struct Case {
        QStringList Lame;
    } cases[] = {{{"-b", "192"}}, {{"-b", "48", "-m", "m", "--resample", "22.05"}}, {{"-V", "4"}}};
    int n = 0;
    for (const Case& c : cases) {
        const QString f = Dir.path() + QStringLiteral("/f%1.mp3").arg(n++);
        ASSERT_EQ(ToolExitCode(QStringLiteral("lame"),
                               QStringList{"--quiet"} + c.Lame + QStringList{Dir.path() + "/tone.wav", f}),
                  0);
        QByteArray out;
        ASSERT_EQ(ToolExitCode(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries", "stream=bit_rate,sample_rate,channels", "-of", "json",
                                f},
                               &out),
                  0);
        const QJsonObject s = QJsonDocument::fromJson(out).object()["streams"].toArray()[0].toObject();
        Getter.SetFileName(f);
        ASSERT_NE(Getter.FrameData(), nullptr);
        SCOPED_TRACE(c.Lame.join(' ').toStdString());
        // ffprobe's JSON gives the rates as strings but the channels as a number, hence the
        // different conversions.
        EXPECT_EQ(Getter.FrameData()->SampleRate, s["sample_rate"].toString().toInt());
        EXPECT_EQ(Getter.FrameData()->Stereo, s["channels"].toInt() == 2);
        if (!c.Lame.contains("-V")) {  // a VBR file's first frame tells not the average
            // ffprobe counts bits per second and the getter kilobits: 192000 / 1000 = 192.
            EXPECT_EQ(Getter.FrameData()->BitRate, s["bit_rate"].toString().toInt() / 1000);
        }
    }
    // No valid frame at all: no rates, not the record's defaults.
    const QString junk = Dir.path() + QStringLiteral("/junk.mp3");
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    // A frame header starts with a 0xFF byte, which a run of 'x' never contains.
    j.write(QByteArray(4096, 'x'));
    j.close();
    Getter.SetFileName(junk);
    // The record exists even without a frame. Its zeros also show that nothing remains of the VBR
    // file loaded before.
    ASSERT_NE(Getter.FrameData(), nullptr);
    EXPECT_EQ(Getter.FrameData()->BitRate, 0);
    EXPECT_EQ(Getter.FrameData()->SampleRate, 0);
}

TEST_F(SongGetterTest, TrackIndexFromTheFileName) {
    Getter.FileNameDetected = true;
    struct Case {
        QString Name;
        // -1 stands for no track number. "07" reads as 7, and the 1 in "x1" does not count because
        // it is joined to a letter.
        int Track;
    } cases[] = {{"07 - Song.mp3", 7}, {"Artist - 12 - Song.mp3", 12}, {"Song, x1.mp3", -1}, {"Song-.mp3", -1}};
    for (const Case& c : cases) {
        // The copies carry no tags, so the number can come only from the name. The -1 cases follow
        // 12, so a number kept from the previous file would show.
        Getter.SetFileName(Tagged(c.Name, {}));
        EXPECT_EQ(Getter.Data()->TrackIndex, c.Track) << c.Name.toStdString();
    }
}
