// The songs manager: the scan's found files becoming songs, close and
// reopen, the autosave, a clear while a save is written, the pause bracket,
// CUE sheets, playlists, pictures met before their folder's music, the files
// size and song deletion reaching every list.
#include "support/songsmanagertest.h"

#include "../../bench/benchlibrary.h"

#include "foundation/kvolocalsettings.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrastream.h"
#include "library/kvolibrarysaver.h"
#include "library/kvomyhabits.h"
#include "library/kvosongsmanager.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "platform/safesavefile.h"
#include "platform/textcodec.h"
#include "search/kvoweblinks.h"

#include "support/eventwait.h"
#include "support/toolexit.h"

#include <QCoreApplication>
#include <QImage>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using zyntest::ToolExitCode;

namespace {

// A private trash: XDG_DATA_HOME inside the test folder while it lives.
class EnvGuardForTrash {
public:
    explicit EnvGuardForTrash(const QString& Folder) : FOld(qgetenv("XDG_DATA_HOME")) {
        QDir().mkpath(Folder + QStringLiteral("/xdg-data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Folder + QStringLiteral("/xdg-data")));
    }
    ~EnvGuardForTrash() {
        if (FOld.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", FOld);
    }

private:
    QByteArray FOld;
};

class SongsManagerTest : public SongsManagerFolderTest {
protected:
    void SetUp() override {
        SongsManagerFolderTest::SetUp();
        Open();
        Wav = Media + QStringLiteral("tone.wav");
        ASSERT_EQ(ToolExitCode("ffmpeg",
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=3", "-ac", "2", Wav}),
                  0);
    }
    QString Mp3(const QString& Name, const QStringList& Tags) {
        const QString f = Media + Name;
        QDir().mkpath(QFileInfo(f).path());
        EXPECT_EQ(ToolExitCode("lame", {"--quiet", "-b", "128", Wav, f}), 0);
        if (!Tags.isEmpty()) {
            EXPECT_EQ(ToolExitCode("eyeD3", QStringList{"-Q"} + Tags + QStringList{f}), 0);
        }
        return f;
    }
    TKvoMediaManager* M() { return Center->LocalMan()->MediaManager.get(); }
    // The files the scan handed over are read on a thread and added in
    // turns after: until they are in, as the scan's done notice waits.
    bool FoundFilesIn() {
        return zyntest::WaitFor([&] { return !Center->LocalMan()->HandOversHeld(); }, 20000);
    }

    QString Wav;
};

}  // namespace

// Songs of an album the list of all albums holds already (same name, same
// artist) while the artist's own lookup does not find it: the artist does
// not list it (a library written so). The songs go into the album the list
// keeps, no second album is made, and the one made and not kept is freed
// (the sanitizer build sees it leak otherwise).
TEST_F(SongsManagerTest, SongsGoIntoTheAlbumTheListAlreadyHoldsAndNoneIsLeftOver) {
    TKvoSongData d;
    d.ArtistName = "Band";
    TKvoArtistItem* artist = M()->Artists()->GetArtist(Center->LocalMan()->AddArtist(&d, aitLocalFile, 0));
    ASSERT_NE(artist, nullptr);
    TKvoAlbumItem* kept = M()->Albums()->NewAlbum();
    kept->SetAlbumName("Record");
    kept->SetArtistId(artist->ArtistId);
    ASSERT_EQ(M()->Albums()->GetAlbum(M()->Albums()->AddAlbum(kept)), kept);
    ASSERT_EQ(artist->GetAlbumCount(), 0);
    ASSERT_EQ(Center->LocalMan()->GetAlbumIdByName(artist->ArtistId, "Record"), 0);

    const QString one = Mp3("band/one.mp3", {"--artist", "Band", "--album", "Record", "--title", "One"});
    const QString two = Mp3("band/two.mp3", {"--artist", "Band", "--album", "Record", "--title", "Two"});
    for (const QString& f : {one, two}) ASSERT_NE(S->AddFile(f, false), nullptr) << f.toStdString();
    ASSERT_EQ(M()->Albums()->GetAlbumCount(), 1);
    EXPECT_EQ(M()->Albums()->GetAlbum(0), kept);
    for (const QString& f : {one, two}) {
        TKvoSongItem* song = M()->FindSongByFileName(f);
        ASSERT_NE(song, nullptr) << f.toStdString();
        EXPECT_EQ(song->AlbumId(), kept->AlbumId) << f.toStdString();
        EXPECT_GE(kept->IndexOfSongId(song->SongId), 0) << f.toStdString();
    }
    // The artist lists the album now: the next song finds it at once.
    EXPECT_EQ(Center->LocalMan()->GetAlbumIdByName(artist->ArtistId, "Record"), kept->AlbumId);
    EXPECT_EQ(M()->Songs()->SongCount(), 2);
}

TEST_F(SongsManagerTest, FoundFilesBecomeSongsThatSurviveCloseAndReopen) {
    const QString a = Mp3("歌手/a.mp3", {"--artist", "歌手", "--album", "专辑", "--title", "第一"});
    const QString b = Mp3("歌手/b.mp3", {"--artist", "歌手", "--album", "专辑", "--title", "第二"});
    const QString c = Mp3("x/none.mp3", {});
    // What the scan frame sends for each found file.
    TUltraScanFrame* frame = Center->LocalMan()->Frame.get();
    EXPECT_EQ(frame->ReceiverWindow, S->MessageWindow());
    for (const QString& f : {a, b, c, a}) {
        frame->CurrentFileName = f;
        S->MessageWindow()->SendMessage(frame->NotifyFindFileMessage, reinterpret_cast<quintptr>(frame), 0);
    }
    ASSERT_TRUE(FoundFilesIn());
    EXPECT_EQ(M()->Songs()->SongCount(), 3);
    EXPECT_EQ(M()->Files()->GetFileCount(), 3);
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 2);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 2);
    const int32_t fileA = M()->Files()->GetFile(M()->Files()->IndexOfFileName(a))->FileId;
    Close();
    Open();
    EXPECT_EQ(M()->Songs()->SongCount(), 3);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 2);
    TKvoSongItem* song = M()->FindSongByFileName(a);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->Title(), QString::fromUtf8("第一"));
    EXPECT_EQ(song->FileId(), fileA);
    EXPECT_EQ(song->FrameData.BitRate, 128);
    QString album;
    M()->FindSongByFileName(c)->GetAlbumName(album);
    EXPECT_EQ(album, "Untitled Album");
}

TEST_F(SongsManagerTest, SameTagsRepointTheSongAndNoSongsWithoutAlbumInfo) {
    const QStringList tags{"--artist", "A", "--album", "B", "--title", "T"};
    const QString one = Mp3("1/t.mp3", tags);
    const QString two = Mp3("2/t.mp3", tags);
    ASSERT_NE(S->AddFile(one, true), nullptr);
    TKvoFileItem* f2 = S->AddFile(two, true);
    ASSERT_NE(f2, nullptr);
    ASSERT_EQ(M()->Songs()->SongCount(), 1);
    EXPECT_EQ(M()->Songs()->GetSong(0)->FileId(), f2->FileId);
    S->AlbumInfoPicked = false;
    ASSERT_NE(S->AddFile(Mp3("3/u.mp3", {"--title", "U"}), true), nullptr);
    EXPECT_EQ(M()->Songs()->SongCount(), 1);
    EXPECT_EQ(M()->Files()->GetFileCount(), 3);
}

// A library an older delete left with a file naming a gone song (saved
// so): the scan that meets the file again gives it its song back; a file
// whose song is there is passed over as before, its song untouched.
TEST_F(SongsManagerTest, AScanGivesAKnownFileWhoseSongIsGoneItsSongAgain) {
    const QString a = Mp3("heal/a.mp3", {"--artist", "Band", "--album", "Record", "--title", "A"});
    const QString b = Mp3("heal/b.mp3", {"--artist", "Band", "--album", "Record", "--title", "B"});
    ASSERT_NE(S->AddFile(a, false), nullptr);
    ASSERT_NE(S->AddFile(b, false), nullptr);
    TKvoSongItem* songA = M()->FindSongByFileName(a);
    ASSERT_NE(songA, nullptr);
    S->SetSongRate(M()->FindSongByFileName(b), 6);
    Center->LocalMan()->DeleteSong(songA->SongId);
    S->SetDataModified(true);
    Close();
    Open();
    const int fileA = M()->Files()->IndexOfFileName(a);
    ASSERT_GE(fileA, 0);
    ASSERT_GT(M()->Files()->GetFile(fileA)->SongId, 0);
    ASSERT_EQ(M()->FindSongByFileName(a), nullptr);
    const int32_t songB = M()->FindSongByFileName(b)->SongId;
    // What the scan frame sends for each found file.
    TUltraScanFrame* frame = Center->LocalMan()->Frame.get();
    for (const QString& f : {a, b}) {
        frame->CurrentFileName = f;
        S->MessageWindow()->SendMessage(frame->NotifyFindFileMessage, reinterpret_cast<quintptr>(frame), 0);
    }
    TKvoSongItem* healed = M()->FindSongByFileName(a);
    ASSERT_NE(healed, nullptr) << "the known file was passed over";
    EXPECT_EQ(healed->Title(), "A");
    EXPECT_EQ(healed->FileId(), M()->Files()->GetFile(M()->Files()->IndexOfFileName(a))->FileId);
    EXPECT_EQ(M()->FindSongByFileName(b)->SongId, songB);
    EXPECT_EQ(M()->FindSongByFileName(b)->Rate, 6);
    EXPECT_EQ(M()->Songs()->SongCount(), 2);
    EXPECT_EQ(M()->Files()->GetFileCount(), 2);
    // And so it is saved.
    Close();
    Open();
    ASSERT_NE(M()->FindSongByFileName(a), nullptr);
    EXPECT_EQ(M()->FindSongByFileName(a)->Title(), "A");
}

TEST_F(SongsManagerTest, AutosaveSavesOnceAnIntervalAndLaterForAHeldBackChange) {
    uint32_t now = 100000;
    S->TickCount = [&] { return now; };
    const QString songs = LibDir() + "AllSongLinks.dat";
    QFile::remove(songs);
    S->SetDataModified(true);  // the last autosave is long ago: saved now
    EXPECT_FALSE(S->DataModified());
    S->WaitForSave();
    EXPECT_TRUE(QFile::exists(songs));
    QFile::remove(songs);
    now += 1000;
    S->SetDataModified(true);  // within the interval: held back
    EXPECT_TRUE(S->DataModified());
    EXPECT_FALSE(QFile::exists(songs));
    EXPECT_TRUE(S->SaveTimerActive());
    // The held-back change is saved when the interval ends.
    S->AutoSaveInterval = 20;
    now += 10;
    S->SetDataModified(true);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->DataModified(); }, 60000));
    S->WaitForSave();
    EXPECT_TRUE(QFile::exists(songs));
}

// A change the interval holds back is on disk when the interval ends,
// whatever the library's size: a large library waits no longer than a
// small one.
TEST_F(SongsManagerTest, AHeldBackChangeIsSavedWhenTheIntervalEndsAtAnySize) {
    uint32_t now = 100000;
    S->TickCount = [&] { return now; };
    S->AutoSaveInterval = 300;
    const QString songs = LibDir() + "AllSongLinks.dat";
    for (const int size : {1, 6000}) {
        while (M()->Songs()->SongCount() < size) {
            TKvoSongItem* s = M()->Songs()->NewSong();
            s->SetTitle(QStringLiteral("Song %1").arg(M()->Songs()->SongCount()));
            M()->Songs()->AddSong(s);
        }
        now += 100000;
        S->SetDataModified(true);  // the last autosave is long ago: saved now
        S->WaitForSave();
        ASSERT_TRUE(QFile::exists(songs));
        QFile::remove(songs);
        now += 10;
        S->SetDataModified(true);  // within the interval: held back
        ASSERT_TRUE(S->DataModified()) << size;
        EXPECT_FALSE(QFile::exists(songs)) << size;
        // The timer is a real one: the interval is short here.
        EXPECT_TRUE(zyntest::WaitFor([&] { return !S->DataModified(); }, 60000)) << size;
        S->WaitForSave();
        EXPECT_TRUE(QFile::exists(songs)) << size;
    }
}

TEST_F(SongsManagerTest, PauseBracketNestsAndTheFirstResumeEndsIt) {
    S->PauseAllThreads();
    S->PauseAllThreads();
    EXPECT_TRUE(S->AllThreadPaused());
    S->ResumeAllThreads();
    EXPECT_FALSE(S->AllThreadPaused());
}

TEST_F(SongsManagerTest, CueSheetGivesOneSongPerTrack) {
    const QString wav = Media + "album.wav";
    ASSERT_TRUE(QFile::copy(Wav, wav));
    QFile cue(Media + "album.cue");
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write(
        "PERFORMER \"Band\"\r\nTITLE \"Live\"\r\nFILE \"album.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:01:00\r\n");
    cue.close();
    TKvoFileItem* f = S->AddFile(Media + "album.cue", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FileName(), wav);
    EXPECT_EQ(M()->Files()->GetFileCount(), 1);
    int tracks = 0;
    for (int i = 0; i < M()->Songs()->SongCount(); ++i) {
        TKvoSongItem* s = M()->Songs()->GetSong(i);
        if (!s->IsCueTrack()) continue;
        ++tracks;
        EXPECT_EQ(s->FileId(), f->FileId);
        QString artist;
        s->GetArtistName(artist);
        if (s->Title() == "One") {
            EXPECT_EQ(artist, "Band");
            EXPECT_EQ(s->SongLength, 1000);
        } else {
            EXPECT_EQ(artist, "Guest");
            EXPECT_EQ(s->CueStart, 1000);
            EXPECT_EQ(s->CueEnd, 0);               // plays to the end of the file
            EXPECT_NEAR(s->SongLength, 2000, 50);  // the file's 3 s less its start
        }
    }
    EXPECT_EQ(tracks, 2);
    // A sheet naming no file and with no ".ape" beside it adds nothing.
    QFile bare(Media + "bare.cue");
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write("TITLE \"X\"\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    bare.close();
    EXPECT_EQ(S->AddFile(Media + "bare.cue", true), nullptr);
}

// A sheet that leaves names out still brings in every track: under the
// untitled artist and album a file without tags gets, and titled by the
// audio file's name and the track's number.
TEST_F(SongsManagerTest, CueTracksWithoutNamesTakeTheUntitledOnes) {
    struct Track {
        QString title, artist, album;
    };
    struct Case {
        const char* name;
        QByteArray sheet;
        QList<Track> tracks;  // in sheet order
    };
    const char* track1 = "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n";
    const QList<Case> cases = {
        {"no performer anywhere",
         QByteArray("TITLE \"Live\"\r\nFILE \"nobody.wav\" WAVE\r\n") + track1 +
             "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n",
         {{"One", "Untitled Artist", "Live"}, {"Two", "Untitled Artist", "Live"}}},
        {"a performer for one track only",
         QByteArray("TITLE \"Live\"\r\nFILE \"guest.wav\" WAVE\r\n") + track1 +
             "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:01:00\r\n",
         {{"One", "Untitled Artist", "Live"}, {"Two", "Guest", "Live"}}},
        {"no album title",
         QByteArray("PERFORMER \"Band\"\r\nFILE \"noalbum.wav\" WAVE\r\n") + track1,
         {{"One", "Band", "Untitled Album"}}},
        {"no track titles",
         QByteArray("PERFORMER \"Band\"\r\nTITLE \"Live\"\r\nFILE \"notitles.wav\" WAVE\r\n"
                    "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:01:00\r\n"),
         {{"notitles 01", "Band", "Live"}, {"notitles 02", "Band", "Live"}}},
        {"no names at all",
         QByteArray("FILE \"bare.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"),
         {{"bare 01", "Untitled Artist", "Untitled Album"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString audio = QString::fromUtf8(c.sheet.mid(c.sheet.indexOf("FILE \"") + 6).split('"').front());
        ASSERT_TRUE(QFile::copy(Wav, Media + audio));
        const QString sheet = Media + QFileInfo(audio).completeBaseName() + ".cue";
        QFile cue(sheet);
        ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
        cue.write(c.sheet);
        cue.close();
        TKvoFileItem* f = S->AddFile(sheet, true);
        ASSERT_NE(f, nullptr);
        QList<Track> found;
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) {
            TKvoSongItem* s = M()->Songs()->GetSong(i);
            if (!s->IsCueTrack() || s->FileId() != f->FileId) continue;
            Track t{s->Title(), {}, {}};
            s->GetArtistName(t.artist);
            s->GetAlbumName(t.album);
            found << t;
        }
        ASSERT_EQ(found.size(), c.tracks.size());
        for (int i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].title, c.tracks[i].title);
            EXPECT_EQ(found[i].artist, c.tracks[i].artist);
            EXPECT_EQ(found[i].album, c.tracks[i].album);
        }
    }
}

// Bytes the calling thread has read from files and pipes so far.
static qint64 ThreadReadBytes() {
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The files the scan hands over are read off the window's thread: twenty
// new songs found (each with its tags and frames) become songs while the
// window's thread reads next to nothing of them, so a slow disk never holds
// the window's turns.
TEST_F(SongsManagerTest, FoundFilesAreReadOffTheWindowsThread) {
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files << Mp3(QStringLiteral("read/%1.mp3").arg(i),
                     {"--artist", "Reader", "--album", "Off", "--title", QStringLiteral("Song %1").arg(i)});
    qint64 fileBytes = 0;
    for (const QString& f : files) fileBytes += QFileInfo(f).size();
    TUltraScanFrame* frame = Center->LocalMan()->Frame.get();
    const qint64 before = ThreadReadBytes();
    ASSERT_GE(before, 0) << "no read count for the thread here";
    for (const QString& f : files) {
        frame->CurrentFileName = f;
        S->MessageWindow()->SendMessage(frame->NotifyFindFileMessage, reinterpret_cast<quintptr>(frame), 0);
    }
    ASSERT_TRUE(FoundFilesIn());
    const qint64 read = ThreadReadBytes() - before;
    EXPECT_EQ(M()->Songs()->SongCount(), 20);
    ASSERT_NE(M()->FindSongByFileName(files.last()), nullptr);
    EXPECT_EQ(M()->FindSongByFileName(files.last())->Title(), "Song 19");
    // Waking the loop reads a few bytes from its own pipe now and then.
    EXPECT_LT(read, 2048) << "of " << fileBytes << " bytes of files";
}

TEST_F(SongsManagerTest, PlaylistFilesBecomePlaylistsOfTheirExistingEntries) {
    Mp3("p/a.mp3", {"--title", "A"});
    Mp3("p/b.mp3", {"--title", "B"});
    QFile m3u(Media + "p/Mix.m3u");
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    m3u.write(("a.mp3\r\nmissing.mp3\r\n" + Media + "p/b.mp3\r\n").toUtf8());
    m3u.close();
    EXPECT_EQ(S->HandleFoundFile(Media + "p/Mix.m3u"), 0);
    // The list is read and added by the import, in the pause bracket.
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }, 60000));
    const int i = M()->Playlists()->IndexOfPlaylistName("Mix");
    ASSERT_GE(i, 0);
    EXPECT_EQ(M()->Playlists()->GetPlaylist(i)->GetCount(), 2);
    EXPECT_EQ(S->GetUntitledPlaylistName(), "Untitled Playlist 1");
    TKvoPlaylistItems* p = M()->NewPlaylist();
    p->Rename("untitled playlist 1");
    M()->Playlists()->AddPlaylist(p);
    EXPECT_EQ(S->GetUntitledPlaylistName(), "Untitled Playlist 2");
}

TEST_F(SongsManagerTest, PictureMetBeforeItsFolderMusicBecomesTheCover) {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::red);
    QDir().mkpath(Media + "c");
    QDir().mkpath(Media + "d");
    ASSERT_TRUE(img.save(Media + "c/cover.jpg"));
    const QString song = Mp3("c/s.mp3", {"--artist", "P", "--album", "Q", "--title", "R"});
    EXPECT_EQ(S->HandleFoundFile(Media + "c/cover.jpg"), 0);
    EXPECT_EQ(S->PendingAlbumPictures(), QStringList{Media + "c/cover.jpg"});
    S->HandleFoundFile(song);
    ASSERT_TRUE(FoundFilesIn());
    EXPECT_EQ(M()->Songs()->SongCount(), 1);
    EXPECT_EQ(S->HandleFoundFile(song), 0);  // known already
    ASSERT_TRUE(FoundFilesIn());
    EXPECT_EQ(M()->Songs()->SongCount(), 1);
    EXPECT_TRUE(S->PendingAlbumPictures().isEmpty());
    TKvoAlbumItem* album = M()->FindSongByFileName(song)->GetAlbumItem();
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->HasCover());
    // A picture whose folder the scan leaves first is forgotten.
    ASSERT_TRUE(img.save(Media + "d/cover.jpg"));
    S->HandleFoundFile(Media + "d/cover.jpg");
    S->HandleFoundFile(Mp3("e/t.mp3", {"--album", "Other"}));
    ASSERT_TRUE(FoundFilesIn());
    EXPECT_TRUE(S->PendingAlbumPictures().isEmpty());
}

TEST_F(SongsManagerTest, FilesSizeIsSummedOnAWorker) {
    S->AddFile(Mp3("s/a.mp3", {}), false);
    S->AddFile(Mp3("s/b.mp3", {}), false);
    const qint64 expected = QFileInfo(Media + "s/a.mp3").size() + QFileInfo(Media + "s/b.mp3").size();
    int updates = 0;
    S->OnUpdateSongsSpace = [&](TUltraComponent*) { ++updates; };
    S->SetMediaFilesSpace(0);
    updates = 0;
    S->UpdateMediaFilesSpace();
    ASSERT_TRUE(zyntest::WaitFor([&] { return S->MediaFilesSpace() > 0; }));
    EXPECT_EQ(S->MediaFilesSpace(), expected);
    // Known: at once, without a thread.
    const int before = updates;
    S->UpdateMediaFilesSpace();
    EXPECT_EQ(updates, before + 1);
}

TEST_F(SongsManagerTest, DeletedSongLeavesPlaylistsGenreAndSearchFirstTellingThePages) {
    S->AddFile(Mp3("g/a.mp3", {"--title", "Gone", "--genre", "Rock"}), false);
    TKvoSongItem* song = M()->Songs()->GetSong(0);
    const int32_t id = song->SongId;
    for (const char* name : {"L1", "L2"}) {
        TKvoPlaylistItems* p = M()->NewPlaylist();
        p->Rename(name);
        p->AddSongs({song});
        M()->Playlists()->AddPlaylist(p);
    }
    ASSERT_NE(M()->Genres()->FindGenreByName("Rock"), nullptr);
    std::vector<int> order;
    S->OnBeforeSongChanged = [&](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoSongItem* s) {
        EXPECT_EQ(s->SongId, id);
        // Nothing is removed yet.
        EXPECT_EQ(M()->Playlists()->GetPlaylist(0)->GetCount(), 1);
        order.push_back(1);
    };
    Center->LocalMan()->DeleteSong(id);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(M()->Songs()->FindSongById(id), nullptr);
    for (int i = 0; i < M()->Playlists()->PlaylistsCount(); ++i)
        EXPECT_EQ(M()->Playlists()->GetPlaylist(i)->GetCount(), 0);
    EXPECT_EQ(M()->Genres()->FindGenreByName("Rock")->GetSongCount(), 0);
}

// Sheets whose FILE line names a sheet (itself, or one naming it back) add
// nothing and end, whether the import or the scan meets them; a sheet beside
// them still gives its tracks.
TEST_F(SongsManagerTest, ASheetNamingASheetAddsNothingAndEnds) {
    struct Sheet {
        const char* Name;
        const char* Target;
    };
    const Sheet sheets[] = {
        {"self.cue", "self.cue"},                              // names itself
        {"upper.cue", "UPPER.CUE"},                            // itself in other letters
        {"ping.cue", "pong.cue"},                              // two naming each other
        {"pong.cue", "ping.cue"},   {"good.cue", "good.wav"},  // an ordinary sheet
    };
    // Each folder's sheets have albums of their own.
    auto writeSheets = [&](const QString& Folder, const QByteArray& Album) {
        QDir().mkpath(Folder);
        EXPECT_TRUE(QFile::copy(Wav, Folder + "good.wav"));
        for (const Sheet& sh : sheets) {
            QFile cue(Folder + sh.Name);
            ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
            cue.write(QByteArray("PERFORMER \"Band\"\r\nTITLE \"") + Album + sh.Name + "\"\r\nFILE \"" + sh.Target +
                      "\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n");
        }
    };
    auto cueTracks = [&] {
        int n = 0;
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) n += M()->Songs()->GetSong(i)->IsCueTrack() ? 1 : 0;
        return n;
    };

    // The import thread walking a folder.
    const QString imported = Media + "import/";
    writeSheets(imported, "import ");
    int done = 0;
    Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
    S->ImportFolder(imported);
    ASSERT_TRUE(zyntest::WaitFor([&] { return done == 1; }, 60000));
    S->StopImportThread();
    EXPECT_EQ(cueTracks(), 2);
    ASSERT_EQ(M()->Files()->GetFileCount(), 1);
    EXPECT_EQ(M()->Files()->GetFile(0)->FileName(), imported + "good.wav");

    // The drive scan reporting each file it finds.
    const QString scanned = Media + "scan/";
    writeSheets(scanned, "scan ");
    TUltraScanFrame* frame = Center->LocalMan()->Frame.get();
    for (const Sheet& sh : sheets) {
        frame->CurrentFileName = scanned + sh.Name;
        S->MessageWindow()->SendMessage(frame->NotifyFindFileMessage, reinterpret_cast<quintptr>(frame), 0);
    }
    ASSERT_TRUE(FoundFilesIn());
    EXPECT_EQ(cueTracks(), 4);
    EXPECT_EQ(M()->Files()->GetFileCount(), 2);
    EXPECT_GE(M()->Files()->IndexOfFileName(scanned + "good.wav"), 0);
    for (const Sheet& sh : sheets) {
        EXPECT_LT(M()->Files()->IndexOfFileName(imported + sh.Name), 0) << sh.Name;
        EXPECT_LT(M()->Files()->IndexOfFileName(scanned + sh.Name), 0) << sh.Name;
    }
}

TEST_F(SongsManagerTest, ImportFolderAddsEveryMediaFileAndEndsTheBracket) {
    for (int i = 0; i < 3; ++i)
        Mp3(QStringLiteral("imp/sub%1/f.mp3").arg(i), {"--title", QStringLiteral("F%1").arg(i)});
    int done = 0;
    Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
    S->ImportFolder(Media + "imp");
    ASSERT_TRUE(zyntest::WaitFor([&] { return done == 1; }, 60000));
    EXPECT_EQ(M()->Songs()->SongCount(), 3);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }));
    S->StopImportThread();
}

// A file whose names are longer than the library's files keep (a title of
// 90 kilobytes, cut short when saved) imported again, in the same run and
// after the next start: the import finds the file's own song, and its
// album holds it once.
TEST_F(SongsManagerTest, AFolderImportedAgainKeepsOneSongForALongTitledFile) {
    QString title = QStringLiteral("Long ");
    for (int i = 0; i < 30000; ++i) title += QChar(0x6B4C);  // two bytes each in the library's files
    const QString file = Mp3("long/bigtitle.mp3", {"--artist", "Band", "--album", title, "--title", title});
    auto import = [&] {
        int done = 0;
        Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
        S->ImportFolder(Media + "long");
        ASSERT_TRUE(zyntest::WaitFor([&] { return done == 1; }, 60000));
        ASSERT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }));
        S->StopImportThread();
        Center->LocalMan()->OnScanDone = nullptr;
    };
    auto songsOfFile = [&] {
        int n = 0;
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) {
            const TKvoFileItem* f = M()->Songs()->GetSong(i)->GetFileItem();
            if (f && f->FileName() == file) ++n;
        }
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(import());
    ASSERT_EQ(songsOfFile(), 1);
    // The tags were read whole: longer than the library keeps.
    ASSERT_GT(TextCodec::ToAnsi(title).size(), TUltraStream::MaxStringBytes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "imported again" : "imported again after a start");
        if (round == 1) {
            S->SetDataModified(true);
            Close();
            Open();
        }
        ASSERT_NO_FATAL_FAILURE(import());
        EXPECT_EQ(songsOfFile(), 1);
        EXPECT_EQ(M()->Songs()->SongCount(), 1);
        EXPECT_EQ(M()->Albums()->GetAlbumCount(), 1);
        EXPECT_EQ(M()->Albums()->GetAlbum(0)->GetSongCount(), 1);
    }
}

TEST_F(SongsManagerTest, DeletingTheLastSongTakesItsAlbumAndArtistUnlessKept) {
    S->AddFile(Mp3("k/a.mp3", {"--artist", "Solo", "--album", "One", "--title", "A"}), false);
    S->AddFile(Mp3("k/b.mp3", {"--artist", "Solo", "--album", "Two", "--title", "B"}), false);
    auto song = [&](const char* t) {
        for (int i = 0; i < M()->Songs()->SongCount(); ++i)
            if (M()->Songs()->GetSong(i)->Title() == t) return M()->Songs()->GetSong(i);
        return static_cast<TKvoSongItem*>(nullptr);
    };
    EXPECT_EQ(S->SetSongRate(song("A"), song("A")->Rate), 0);
    EXPECT_EQ(S->SetSongRate(song("A"), 9), 1);
    S->DeleteSong(song("A"), true);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 2);  // kept, empty
    S->DeleteSong(song("B"), false);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 1);
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 1);  // the other album is left
    EXPECT_EQ(M()->Files()->GetFileCount(), 0);
    EXPECT_FALSE(S->AllThreadPaused());
    EXPECT_TRUE(QFile::exists(Media + "k/a.mp3"));  // the library only, not the disk
    S->DeleteArtist(M()->Artists()->GetArtist(0));
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 0);
    EXPECT_EQ(M()->Albums()->GetAlbumCount(), 0);
}

TEST_F(SongsManagerTest, ACueTrackDeletedFromDiskNeverTakesTheSheetsAudio) {
    EnvGuardForTrash trash(Dir.path());
    ASSERT_TRUE(QFile::copy(Wav, Media + "sheet.wav"));
    QFile cue(Media + "sheet.cue");
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write(
        "PERFORMER \"P\"\r\nTITLE \"S\"\r\nFILE \"sheet.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
        "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n");
    cue.close();
    ASSERT_NE(S->AddFile(Media + "sheet.cue", true), nullptr);
    Center->LocalMan()->DeleteFromDisk = true;
    TKvoSongItem* one = nullptr;
    for (int i = 0; i < M()->Songs()->SongCount(); ++i)
        if (M()->Songs()->GetSong(i)->Title() == "One") one = M()->Songs()->GetSong(i);
    ASSERT_NE(one, nullptr);
    S->DeleteSong(one, false);
    EXPECT_TRUE(QFile::exists(Media + "sheet.wav"));
    EXPECT_EQ(M()->Files()->GetFileCount(), 1);
}

// Tracks of one CUE sheet share its audio file, and each keeps its own
// habits: deleting one track takes its top-hits entry and leaves the other
// track's favourite, recently played and top-hits entries, also after the
// next start.
TEST_F(SongsManagerTest, DeletingOneTrackOfASheetKeepsTheOtherTracksHabits) {
    ASSERT_TRUE(QFile::copy(Wav, Media + "pair.wav"));
    QFile cue(Media + "pair.cue");
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write(
        "PERFORMER \"P\"\r\nTITLE \"S\"\r\nFILE \"pair.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
        "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n");
    cue.close();
    ASSERT_NE(S->AddFile(Media + "pair.cue", true), nullptr);
    auto track = [&](const char* Title) {
        for (int i = 0; i < M()->Songs()->SongCount(); ++i)
            if (M()->Songs()->GetSong(i)->Title() == Title && M()->Songs()->GetSong(i)->IsCueTrack())
                return M()->Songs()->GetSong(i);
        return static_cast<TKvoSongItem*>(nullptr);
    };
    ASSERT_NE(track("One"), nullptr);
    ASSERT_NE(track("Two"), nullptr);
    ASSERT_EQ(track("One")->FileId(), track("Two")->FileId());
    S->RecordSongPlayed(track("One"));
    S->RecordSongPlayed(track("Two"));
    S->AddToFavorites(track("Two"));
    const int32_t two = track("Two")->SongId;
    // Each list's titles, by song.
    auto titles = [&](TKvoMyHabitsItemsObject* List) {
        QStringList out;
        for (int i = 0; i < List->GetCount(); ++i) {
            const TKvoSongItem* s = List->GetEntry(i)->Song();
            out << (s ? s->Title() : QStringLiteral("<gone>"));
        }
        out.sort();
        return out;
    };
    TKvoAllMyHabitsLinks* h = M()->MyHabits();
    ASSERT_EQ(titles(h->TopHitsSongs()), (QStringList{"One", "Two"}));
    ASSERT_EQ(titles(h->MyFavoriteSongs()), QStringList{"Two"});
    ASSERT_EQ(titles(h->RecentlyPlayedSongs()), QStringList{"Two"});

    S->DeleteSong(track("One"), false);
    ASSERT_EQ(track("One"), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "deleted" : "after the next start");
        if (round == 1) {
            Close();
            Open();
            h = M()->MyHabits();
        }
        ASSERT_NE(track("Two"), nullptr);
        EXPECT_EQ(track("Two")->SongId, two);
        EXPECT_EQ(titles(h->MyFavoriteSongs()), QStringList{"Two"});
        EXPECT_EQ(titles(h->RecentlyPlayedSongs()), QStringList{"Two"});
        EXPECT_EQ(titles(h->TopHitsSongs()), QStringList{"Two"});
    }
}

TEST_F(SongsManagerTest, MissingFilesGoExceptThoseOfAnUnmountedVolume) {
    const QString a = Mp3("ren/a.mp3", {"--title", "A"});
    S->AddFile(a, false);
    // A file item of a volume that is not mounted now.
    TKvoLocalManager* L = Center->LocalMan();
    const int di = L->AddDirectory("/media/zyn-absent-volume/Music/", "Music");
    TKvoDirectoryItem* dir = M()->Directories()->GetDirectory(di);
    TKvoFileItem* f = M()->Files()->NewFile();
    f->SetFileName("/media/zyn-absent-volume/Music/x.mp3");
    f->DirId = dir->DirId;
    const int32_t offline = f->FileId;
    M()->Files()->AddFile(f);
    TKvoRefFileItem* ref = dir->NewFileRef(dir);
    ref->SetFileId(offline);
    dir->AddFileRef(ref);
    ASSERT_TRUE(QDir(Media).rename("ren", "renamed"));
    S->RemoveMissingFiles();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->RemovingMissingFiles(); }, 60000));
    EXPECT_EQ(M()->Files()->IndexOfFileName(a), -1);
    EXPECT_NE(M()->Files()->FindFileById(offline), nullptr);
    EXPECT_EQ(M()->Directories()->FindDirectoryByPath(Media + "ren/"), nullptr);
}

TEST_F(SongsManagerTest, RemoveMissingDropsTheSongsOfGoneFoldersAndKeepsUnmountedVolumes) {
    // The mount table as a machine has it: a configured mount point that is
    // not mounted now (its empty folder left behind), a folder the desktop
    // mounts volumes in, and a folder of mount points; everything else lies
    // on mounted volumes.
    const QString root = Dir.path() + QStringLiteral("/");
    QFile fstab(root + QStringLiteral("fstab"));
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    fstab.write(
        ("# <file system> <mount point> <type> <options>\n"
         "UUID=1234 / ext4 errors=remount-ro 0 1\n"
         "/dev/sdz1 " +
         root.toUtf8() +
         "usb\\040stick vfat noauto,user 0 0\n"
         "/dev/sdy2 none swap sw 0 0\n"));
    fstab.close();
    DriveTable::Sources sources;
    sources.Fstab = fstab.fileName();
    sources.VolumeFolders = {root + QStringLiteral("removable/")};
    sources.MountFolders = {root + QStringLiteral("mnt/")};
    DriveTable::SetSources(sources);
    const auto restore = qScopeGuard([] { DriveTable::SetSources(DriveTable::Sources()); });

    const struct {
        const char* Path;     // below the test folder
        const char* Removed;  // what is taken away before the removal
        bool Kept;
    } cases[] = {
        {"media/gone/a.mp3", "media/gone", false},           // a deleted folder
        {"media/gone/deeper/b.mp3", "media/gone", false},    // and a nested one
        {"media/here/c.mp3", "media/here/c.mp3", false},     // one deleted file
        {"usb stick/Music/d.mp3", "usb stick/Music", true},  // configured, not mounted
        {"removable/STICK/e.mp3", "removable/STICK", true},  // the desktop's volume away
        {"mnt/usb/Music/f.mp3", "mnt/usb/Music", true},      // an empty mount point
        {"mnt/data/Music/g.mp3", "mnt/data/Music", false},   // a plain folder stays
    };
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("mnt/data")));
    QFile other(root + QStringLiteral("mnt/data/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Every song on an album of its own, so albums and artists go too.
    auto artist = [&](const auto& c) { return QStringLiteral("Artist %1").arg(&c - cases); };
    for (const auto& c : cases) {
        const QString f = root + QString::fromUtf8(c.Path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f).path()));
        ASSERT_TRUE(
            QFile::copy(Mp3(QStringLiteral("src.mp3"), {"--artist", artist(c), "--album", artist(c), "--title", "T"}),
                        f));
        QFile::remove(Media + QStringLiteral("src.mp3"));
        ASSERT_NE(S->AddFile(f, false), nullptr) << c.Path;
    }
    const QString stays = Mp3("stays/h.mp3", {"--artist", "Stays", "--album", "Stays", "--title", "H"});
    ASSERT_NE(S->AddFile(stays, false), nullptr);
    for (const auto& c : cases) {
        const QString gone = root + QString::fromUtf8(c.Removed);
        if (QFileInfo(gone).isDir()) ASSERT_TRUE(QDir(gone).removeRecursively()) << c.Removed;
        else QFile::remove(gone);
    }
    S->RemoveMissingFiles();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->RemovingMissingFiles(); }, 60000));
    for (const auto& c : cases) {
        const QString f = root + QString::fromUtf8(c.Path);
        EXPECT_EQ(M()->FindSongByFileName(f) != nullptr, c.Kept) << c.Path;
        EXPECT_EQ(M()->Files()->IndexOfFileName(f) >= 0, c.Kept) << c.Path;
        EXPECT_EQ(M()->Artists()->IndexOfArtistName(artist(c), aitNone) >= 0, c.Kept) << c.Path;
    }
    EXPECT_NE(M()->FindSongByFileName(stays), nullptr);
    EXPECT_EQ(M()->Songs()->SongCount(), 3 + 1);
}

// A scan's last folder handed over while the library's save is being
// taken: its files are held back, and added in turns of their own once the
// save is taken. The scan is done (its notice, the scan no longer running)
// only once the last of them is a song.
TEST_F(SongsManagerTest, AScanIsDoneOnlyOnceTheFilesFoundDuringASaveAreSongs) {
    constexpr int kFound = 1000;
    const QString home = Dir.path() + QStringLiteral("/home/me/");
    const QString last = home + QStringLiteral("Documents/last/");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("Desktop")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral(".config")));
    ASSERT_TRUE(QDir().mkpath(last));
    // Links of one untagged MP3 made by lame: each a song of its own name.
    const QString one = Mp3("one.mp3", {});
    for (int i = 0; i < kFound; ++i) {
        const QByteArray link = QFile::encodeName(last + QStringLiteral("%1.mp3").arg(i));
        ASSERT_EQ(::link(QFile::encodeName(one).constData(), link.constData()), 0);
    }
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
    {
        // The documents pass: the desktop and documents folders.
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger(QStringLiteral("Scan Local Computer"), QStringLiteral("ScanMode"), 1);
        ini.UpdateFile();
    }
    // A library whose save is taken in many short turns.
    BenchLibraryShape shape;
    shape.Songs = 3000;
    shape.Root = Media + QStringLiteral("lib");
    BuildBenchLibrary(*M(), shape);
    S->SaveTurnMs = 0;
    const int before = M()->Songs()->SongCount();

    TKvoLocalManager* l = Center->LocalMan();
    l->Frame->ScanAccelerated = true;
    l->Frame->Filters->FileSizeFilter()->MinSize = 0;
    l->MyComputerScanned = false;
    bool saving = false;
    l->Frame->OnScanFolder = [&](TUltraComponent*, const QString& Folder) {
        if (Folder != last) return;
        S->SetDataModified(true);
        S->SaveIfModified(false);
        saving = S->SaveRunning();
    };
    int done = 0, songsAtDone = -1;
    bool scanningAtDone = true;
    l->OnScanDone = [&](TUltraComponent*) {
        ++done;
        songsAtDone = M()->Songs()->SongCount();
        scanningAtDone = l->Scanning;
    };
    // The hooks name this body's locals: gone with it.
    const auto unhook = qScopeGuard([l] {
        l->Frame->OnScanFolder = nullptr;
        l->OnScanDone = nullptr;
    });
    S->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return done > 0; }, 60000)) << "the scan never ended";
    EXPECT_TRUE(saving) << "the last folder came with no save being taken";
    EXPECT_EQ(songsAtDone - before, kFound) << "done before the held files were in";
    EXPECT_FALSE(scanningAtDone);
    zyntest::Pump(50);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(M()->Songs()->SongCount() - before, kFound);
}

// The same scan, with the program quit once its walk has ended but while
// the files it found during the library's save are still going in. The
// next start has every file it found in the library: either the quit put
// them in, or the scan is not counted as done and the next start's scan
// finds the ones left out. Counted done with files missing, the scan never
// ran again and they stayed out for good.
TEST_F(SongsManagerTest, AQuitWhileTheFilesFoundDuringASaveGoInLosesNoneOfThem) {
    constexpr int kFound = 1000;
    const QString home = Dir.path() + QStringLiteral("/home/me/");
    const QString last = home + QStringLiteral("Documents/last/");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("Desktop")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral(".config")));
    ASSERT_TRUE(QDir().mkpath(last));
    const QString one = Mp3("one.mp3", {});
    QStringList found;
    for (int i = 0; i < kFound; ++i) {
        found << last + QStringLiteral("%1.mp3").arg(i);
        ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(found.last()).constData()), 0);
    }
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
    {
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger(QStringLiteral("Scan Local Computer"), QStringLiteral("ScanMode"), 1);
        ini.UpdateFile();
    }
    // The program's settings, kept in its INI file from one start to the
    // next, as the program's start and quit keep them.
    std::unique_ptr<TKvoLocalSettings> options;
    // The songs manager goes before the settings it stores into.
    const auto quitLast = qScopeGuard([this] { Close(); });
    auto start = [&] {
        Close();
        options = std::make_unique<TKvoLocalSettings>();
        options->SetOptionsFileName(AppPath() + AppIniFileName());
        options->LoadAll();
        TKvoLocalSetting* set = options->LocalSet();
        set->ScanAccelerated = true;
        set->MinFileSize = 0;
        Center = std::make_unique<TKvoMediaCenter>();
        Center->SetWorkPath(Dir.path() + QStringLiteral("/"));
        S = std::make_unique<TKvoSongsManager>();
        S->Options = options.get();
        S->SetMediaCenter(Center.get());
        S->OpenLibrary();
    };
    start();
    // A library whose save is taken in turns; the test holds its turns from
    // the walk's entry into the last folder to the quit, so the save is
    // still being taken when the walk ends and every file of that folder
    // is held back then.
    BenchLibraryShape shape;
    shape.Songs = 2000;
    shape.Root = Media + QStringLiteral("lib");
    BuildBenchLibrary(*M(), shape);
    S->SaveTurnMs = 0;
    const auto letGo = qScopeGuard([] { TKvoLibrarySaver::HoldTurnsForTesting(false); });
    const int before = M()->Songs()->SongCount();
    auto foundIn = [&] {
        int in = 0;
        for (const QString& f : found) in += M()->Files()->IndexOfFileName(f) >= 0;
        return in;
    };

    TKvoLocalManager* l = Center->LocalMan();
    l->MyComputerScanned = false;
    l->Frame->OnScanFolder = [&](TUltraComponent*, const QString& Folder) {
        if (Folder != last) return;
        TKvoLibrarySaver::HoldTurnsForTesting(true);
        S->SetDataModified(true);
        S->SaveIfModified(false);
    };
    // The quit comes in the turn after the walk's end found files still
    // held back.
    QObject quitter;
    int inAtQuit = -1;
    bool takingAtQuit = false;
    bool quit = false;
    const auto held = l->HandOversHeld;
    l->HandOversHeld = [&, held] {
        const bool r = held();
        if (r && !std::exchange(quit, true))
            QMetaObject::invokeMethod(
                &quitter,
                [&] {
                    inAtQuit = foundIn();
                    takingAtQuit = S->SaveTaking();
                    TKvoLibrarySaver::HoldTurnsForTesting(false);
                    Close();
                },
                Qt::QueuedConnection);
        return r;
    };
    S->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return inAtQuit >= 0; }, 60000)) << "no file was held at the walk's end";
    ASSERT_TRUE(takingAtQuit) << "the save was taken before the quit";
    EXPECT_LT(inAtQuit, kFound) << "every file was in at the quit: nothing to lose";

    start();
    EXPECT_EQ(M()->Songs()->SongCount() - before, foundIn());
    const int inAtStart = foundIn();
    EXPECT_TRUE(inAtStart == kFound || !Center->LocalMan()->MyComputerScanned)
        << inAtStart << " of " << kFound << " files in, and the scan counted as done";
    // The start's scan (none when the computer counts as scanned).
    int done = 0;
    Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
    S->StartScan();
    if (Center->LocalMan()->ScanThread) {
        ASSERT_TRUE(zyntest::WaitFor([&] { return done > 0; }, 60000)) << "the scan never ended";
    }
    EXPECT_EQ(foundIn(), kFound);
    EXPECT_EQ(M()->Songs()->SongCount() - before, kFound);
    EXPECT_TRUE(Center->LocalMan()->MyComputerScanned);
}

// The scan lists' files, written by one session, removed or changed on
// disk while the next one runs: its quit writes them again, with the
// library unchanged (the lists' own save) and with a change still to save
// (the lists go with the library's files). Left as they were, a removed
// list gave the next start the default lists.
TEST_F(SongsManagerTest, AScanListRemovedOrChangedOnDiskIsWrittenAgainAtTheQuit) {
    const QStringList names{"GeneralMusicPaths.dat", "ExcludeRootPaths.dat", "ScanFileExts.dat"};
    const QString work = Dir.path() + QStringLiteral("/");
    TKvoLocalManager* l = Center->LocalMan();
    l->GeneralMusicPaths = {QStringLiteral("SONGS\\"), QStringLiteral("音乐\\")};
    l->ExcludeRootPaths = {QStringLiteral("Backups")};
    l->ScanFileExts = {QStringLiteral("*.MP3"), QStringLiteral("*.OGG")};
    Close();
    // As the next sessions have them (the picture masks join the masks).
    Open();
    Close();
    QHash<QString, QByteArray> written;
    for (const QString& n : names) {
        written[n] = ReadAll(work + n);
        ASSERT_FALSE(written[n].isEmpty()) << n.toStdString();
    }
    const struct {
        const char* Name;
        bool Removed;  // else changed
        bool Edited;   // the library changed, its save still to come
    } cases[] = {
        {"GeneralMusicPaths.dat", true, false}, {"ExcludeRootPaths.dat", true, false},
        {"ScanFileExts.dat", true, false},      {"GeneralMusicPaths.dat", false, false},
        {"GeneralMusicPaths.dat", true, true},  {"ScanFileExts.dat", true, true},
        {"ExcludeRootPaths.dat", false, true},
    };
    for (const auto& c : cases) {
        // Each session begins with the lists as the first one wrote them.
        for (const QString& n : names) {
            QFile f(work + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(written[n]);
        }
        const QString file = work + QLatin1String(c.Name);
        Open();
        if (c.Removed) ASSERT_TRUE(QFile::remove(file));
        else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("ELSEWHERE\\\r\n");
        }
        if (c.Edited) {
            // Saved at once, and the next edit within the interval waits:
            // the quit makes that save.
            S->SetDataModified(true);
            S->WaitForSave();
            S->SetDataModified(true);
            ASSERT_TRUE(S->DataModified());
        }
        Close();
        for (const QString& n : names)
            EXPECT_EQ(ReadAll(work + n), written[n])
                << c.Name << (c.Removed ? " removed" : " changed") << (c.Edited ? " (library edited)" : "") << ": "
                << n.toStdString();
    }
    Open();
    EXPECT_EQ(Center->LocalMan()->GeneralMusicPaths, (QStringList{"SONGS\\", QString::fromUtf8("音乐\\")}));
    EXPECT_EQ(Center->LocalMan()->ExcludeRootPaths, QStringList{"Backups"});
}

TEST_F(SongsManagerTest, ClearedLibraryScansOnlyAfterRescan) {
    S->AddFile(Mp3("c/a.mp3", {}), false);
    S->ClearLibrary();
    EXPECT_EQ(M()->Songs()->SongCount(), 0);
    S->StartScan();
    EXPECT_EQ(Center->LocalMan()->ScanThread, nullptr);
    Center->LocalMan()->Frame->FolderList.clear();
    S->RescanLibrary();
    EXPECT_NE(Center->LocalMan()->ScanThread, nullptr);
    S->StopScan();
}

namespace {

// Holds the library's save thread just before it puts its first file in
// place, until released; saves on the main thread go on.
struct HeldLibrarySaveThread {
    static inline std::atomic<bool> held{false}, release{false};
    static void Hook() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) return;
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

// A library cleared while the save before it is still being written: the
// files that save puts in place afterwards go too, so the library on disk is
// empty, whatever happens before the next save (the program killed, the
// power gone). Left there, the next start read the songs cleared, or a mix of
// that save's files and none (albums without their artist).
TEST_F(SongsManagerTest, ALibraryClearedWhileASaveIsWrittenKeepsNoFileOfThatSave) {
    for (const char* title : {"One", "Two"})
        ASSERT_NE(S->AddFile(Mp3(QStringLiteral("band/%1.mp3").arg(title),
                                 {"--artist", "Band", "--album", "Record", "--title", title}),
                             false),
                  nullptr);
    ASSERT_EQ(M()->Songs()->SongCount(), 2);
    // The save the adds began is written first: the save held below is the
    // only one, and none is asked for again behind it.
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->SaveRunning(); }, 60000)) << "the adds' save never ended";
    uint32_t now = 100000;
    S->TickCount = [&] { return now; };
    HeldLibrarySaveThread::held = false;
    HeldLibrarySaveThread::release = false;
    SafeSaveFile::SetBeforeRenameForTesting(&HeldLibrarySaveThread::Hook);
    const auto unhook = qScopeGuard([] {
        HeldLibrarySaveThread::release = true;
        SafeSaveFile::SetBeforeRenameForTesting(nullptr);
    });
    // The last autosave is long ago: the save is taken now and written on
    // its thread, which waits at its first file.
    S->SetDataModified(true);
    ASSERT_TRUE(S->SaveRunning());
    ASSERT_TRUE(zyntest::WaitFor([] { return HeldLibrarySaveThread::held.load(); }, 60000)) << "the save never wrote";

    // Within the autosave's interval: the cleared library is saved later.
    now += 1000;
    S->ClearLibrary();
    EXPECT_EQ(M()->Songs()->SongCount(), 0);
    HeldLibrarySaveThread::release = true;
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->SaveRunning(); }, 60000)) << "the save never ended";
    zyntest::Pump(50);

    // The program ends here, before its next save.
    for (const QString& name : TKvoMediaManager::DataFileNames())
        EXPECT_FALSE(QFile::exists(LibDir() + name)) << name.toStdString();
    // Its next start finds the library empty, as it was left.
    TKvoMediaManager next;
    next.LoadLibrary();
    EXPECT_EQ(next.Songs()->SongCount(), 0);
    EXPECT_EQ(next.Albums()->GetAlbumCount(), 0);
    EXPECT_EQ(next.Artists()->GetArtistCount(), 0);
}

namespace {

// Holds the thread that writes the habits behind the main thread just
// before it puts a file in place, until released.
struct HeldHabitsWrite {
    static inline std::atomic<bool> held{false}, release{false};
    static void Hook() {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::strcmp(name, "write behind") != 0) return;
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

// A song played just before the library is cleared: its habits, still being
// written behind the main thread, never come back on disk after the clear.
TEST_F(SongsManagerTest, HabitsWrittenBehindAClearNeverComeBack) {
    ASSERT_NE(S->AddFile(Mp3("played/a.mp3", {"--artist", "Band", "--title", "Played"}), false), nullptr);
    uint32_t now = 100000;
    S->TickCount = [&] { return now; };
    // Saved now: the next changes are held back for the autosave's interval.
    S->SetDataModified(true);
    S->WaitForSave();
    HeldHabitsWrite::held = false;
    HeldHabitsWrite::release = false;
    SafeSaveFile::SetBeforeRenameForTesting(&HeldHabitsWrite::Hook);
    const auto unhook = qScopeGuard([] {
        HeldHabitsWrite::release = true;
        SafeSaveFile::SetBeforeRenameForTesting(nullptr);
    });
    now += 1000;
    S->RecordSongPlayed(M()->Songs()->GetSong(0));
    ASSERT_TRUE(zyntest::WaitFor([] { return HeldHabitsWrite::held.load(); }, 60000)) << "the habits were not written";
    S->ClearLibrary();
    HeldHabitsWrite::release = true;
    M()->WaitForWritesBehind();
    S->WaitForSave();

    // The program ends here, before its next save; its next start finds no
    // song played.
    TKvoMediaManager next;
    next.LoadLibrary();
    EXPECT_EQ(next.MyHabits()->RecentlyPlayedSongs()->GetCount(), 0);
    EXPECT_EQ(next.MyHabits()->TopHitsSongs()->GetShownCount(), 0);
}

TEST_F(SongsManagerTest, StoppedImportStillEndsTheBracketAndTellsThePage) {
    QStringList files;
    for (int i = 0; i < 4; ++i) files << Mp3(QStringLiteral("st/%1.mp3").arg(i), {});
    int done = 0;
    Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
    S->ImportFilesThread(&files);
    S->StopImportThread();  // at once: the batch may not have begun
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(S->AllThreadPaused());
    zyntest::Pump(50);
    EXPECT_EQ(done, 1);
}

// ---- playlists, habits and the now-playing hand-off ---------------------------

namespace {

// The now-playing list as the playback page keeps it: each song appended.
struct NowPlaying {
    std::vector<QString> Titles;
    int Cleared = 0;
    void Bind(TKvoSongsManager* S) {
        S->OnAddSongItemToNowPlayings = [this](TUltraComponent*, TKvoSongItem* s) {
            Titles.push_back(s->Title());
            return static_cast<int>(Titles.size()) - 1;
        };
        S->OnClearNowPlayings = [this](TUltraComponent*) {
            Titles.clear();
            ++Cleared;
        };
    }
};

}  // namespace

TEST_F(SongsManagerTest, GroupsReachNowPlayingFromTheirLastSongAndCatalogIndexesAreChecked) {
    for (const char* t : {"A", "B", "C"})
        S->AddFile(Mp3(QStringLiteral("al/%1.mp3").arg(t), {"--artist", "One", "--album", "Al", "--title", t}), false);
    S->AddFile(Mp3("x/x.mp3", {"--artist", "Two", "--album", "X", "--title", "Xs"}), false);
    S->AddFile(Mp3("y/y.mp3", {"--artist", "Two", "--album", "Y", "--title", "Ys"}), false);
    ASSERT_EQ(M()->Songs()->SongCount(), 5);
    NowPlaying np;
    np.Bind(S.get());
    std::vector<int> played;
    S->OnPlayNowPlayingItem = [&](TUltraComponent*, int i) { played.push_back(i); };

    TKvoAlbumItem* al = nullptr;
    for (int i = 0; i < M()->Albums()->GetAlbumCount(); ++i)
        if (M()->Albums()->GetAlbum(i)->AlbumName() == "Al") al = M()->Albums()->GetAlbum(i);
    ASSERT_NE(al, nullptr);
    const int at = S->AddAlbumToNowPlayings(al);
    EXPECT_EQ(np.Titles, (std::vector<QString>{"C", "B", "A"}));
    EXPECT_EQ(at, 0);
    S->PlayNowPlayingItem(at);
    S->PlayNowPlayingItem(-1);
    EXPECT_EQ(played, std::vector<int>{0});

    // The artist's albums from the last to the first.
    np.Titles.clear();
    TKvoArtistItem* two = M()->Artists()->GetArtist(M()->Artists()->IndexOfArtistName("Two", aitNone));
    ASSERT_EQ(two->GetAlbumCount(), 2);
    const QString lastAlbumSong = two->GetAlbum(1)->GetSong(0)->Title();
    EXPECT_EQ(S->AddArtistToNowPlayings(two), 0);
    ASSERT_EQ(np.Titles.size(), 2u);
    EXPECT_EQ(np.Titles[0], lastAlbumSong);

    // Catalog indexes of the artists view: the count itself is out of range.
    np.Titles.clear();
    S->ChangeLocalShowType(lstArtists);
    const int n = M()->Artists()->GetArtistCount();
    EXPECT_EQ(S->AddCatalogToNowPlayings(n), -1);
    EXPECT_EQ(S->AddCatalogToNowPlayings(-1), -1);
    EXPECT_TRUE(np.Titles.empty());
    EXPECT_EQ(S->AddCatalogToNowPlayings(M()->Artists()->IndexOf(two)), 0);
    EXPECT_EQ(np.Titles.size(), 2u);

    // Nothing bound: nothing handed over.
    S->OnAddSongItemToNowPlayings = nullptr;
    EXPECT_EQ(S->AddAlbumToNowPlayings(al), -1);
    EXPECT_EQ(S->AddSongToNowPlayings(nullptr), -1);
}

TEST_F(SongsManagerTest, PlaylistsAreMadeFromSourcesAndAClearingPlaylistEmptiesNowPlaying) {
    for (const char* t : {"B", "A"})
        S->AddFile(Mp3(QStringLiteral("p/%1.mp3").arg(t), {"--artist", "P", "--album", "Q", "--title", t}), false);
    ASSERT_EQ(M()->Songs()->SongCount(), 2);
    TKvoLocalSettings options;
    S->Options = &options;
    NowPlaying np;
    np.Bind(S.get());

    EXPECT_EQ(S->CreatePlaylist(QString()), -1);
    const int empty = S->CreatePlaylist("Empty");
    ASSERT_GE(empty, 0);
    EXPECT_TRUE(S->DataModified());
    np.Titles = {"old"};
    options.PlaylistSet()->PlayAllPlaylistCleared = true;
    EXPECT_EQ(S->AddPlaylistToNowPlayings(M()->Playlists()->GetPlaylist(empty)), -1);
    EXPECT_TRUE(np.Titles.empty());
    EXPECT_EQ(np.Cleared, 1);

    TKvoArtistItem* artist = M()->Artists()->GetArtist(M()->Artists()->IndexOfArtistName("P", aitNone));
    TKvoPlaylistItems* p = S->SaveArtistAsPlaylist(artist, "FromArtist");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetCount(), 2);
    // Entries sort by title.
    EXPECT_EQ(p->GetItem(0)->SongItem()->GetSongItem()->Title(), "A");
    EXPECT_EQ(S->SaveArtistAsPlaylist(nullptr, "None"), nullptr);
    EXPECT_EQ(M()->Playlists()->IndexOfPlaylistName("None"), -1);

    // No search results: no playlist.
    EXPECT_EQ(S->SaveSearchResultAsPlaylist("Found"), nullptr);
    EXPECT_EQ(M()->Playlists()->IndexOfPlaylistName("Found"), -1);

    // Not cleared: the playlist's songs follow what is there.
    options.PlaylistSet()->PlayAllPlaylistCleared = false;
    np.Titles = {"old"};
    EXPECT_EQ(S->AddPlaylistToNowPlayings(p), 1);
    EXPECT_EQ(np.Titles, (std::vector<QString>{"old", "B", "A"}));

    // Kept across close and reopen.
    Close();
    Open();
    EXPECT_EQ(M()->Playlists()->GetPlaylist(M()->Playlists()->IndexOfPlaylistName("FromArtist"))->GetCount(), 2);
}

TEST_F(SongsManagerTest, PlayedSongsFeedTheHabitsAndFavouritesRefuseASecondEntry) {
    S->AddFile(Mp3("h/a.mp3", {"--artist", "Hab", "--album", "H", "--title", "Ha"}), false);
    S->AddFile(Mp3("h/b.mp3", {"--artist", "Hab", "--album", "H", "--title", "Hb"}), false);
    ASSERT_EQ(M()->Songs()->SongCount(), 2);
    TKvoSongItem* a = M()->Songs()->GetSong(0);
    TKvoSongItem* b = M()->Songs()->GetSong(1);
    int changed = 0;
    S->OnMyHabitsChanged = [&](TUltraComponent*) { ++changed; };
    TKvoAllMyHabitsLinks* h = M()->MyHabits();

    S->RecordSongPlayed(a);
    S->RecordSongPlayed(a);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(h->RecentlyPlayedSongs()->GetCount(), 1);
    ASSERT_EQ(h->TopHitsSongs()->GetShownCount(), 1);
    EXPECT_EQ(h->TopHitsSongs()->GetItem(0)->HitCount, 2);
    ASSERT_EQ(h->TopHitsArtists()->GetShownCount(), 1);
    EXPECT_EQ(h->TopHitsArtists()->GetItem(0)->Title, "Hab");
    S->WaitForSave();
    EXPECT_TRUE(QFileInfo::exists(TKvoMediaManager::LibraryPath() + "AllMyHabitsLinks.dat"));

    // A song without an artist: no top-hits-artist entry.
    b->SetArtistId(0);
    S->RecordSongPlayed(b);
    EXPECT_EQ(h->RecentlyPlayedSongs()->GetCount(), 2);
    EXPECT_EQ(h->TopHitsSongs()->GetShownCount(), 2);
    EXPECT_EQ(h->TopHitsArtists()->GetShownCount(), 1);
    S->RecordSongPlayed(nullptr);

    S->AddToFavorites(a);
    S->AddToFavorites(a);
    ASSERT_EQ(h->MyFavoriteSongs()->GetCount(), 1);
    EXPECT_EQ(changed, 3);
    // Habits lists hand over their songs; the top artists hand over the artist's songs.
    NowPlaying np;
    np.Bind(S.get());
    EXPECT_EQ(S->AddHabitsListToNowPlayings(h->MyFavoriteSongs()), 0);
    EXPECT_EQ(np.Titles, std::vector<QString>{"Ha"});
    np.Titles.clear();
    EXPECT_EQ(S->AddHabitsListToNowPlayings(h->TopHitsArtists()), 0);
    // Every song of the artist, whichever was played.
    EXPECT_EQ(np.Titles, (std::vector<QString>{"Hb", "Ha"}));

    TKvoMyHabitsItemObject* fav = h->MyFavoriteSongs()->GetItem(0);
    EXPECT_FALSE(S->RemoveFromFavorites(h->RecentlyPlayedSongs()->GetEntry(0)));
    EXPECT_FALSE(S->RemoveFromFavorites(nullptr));
    EXPECT_TRUE(S->RemoveFromFavorites(fav));
    EXPECT_EQ(h->MyFavoriteSongs()->GetCount(), 0);
    EXPECT_EQ(S->AddHabitsListToNowPlayings(h->MyFavoriteSongs()), -1);
}

// ---- merges -------------------------------------------------------------------

TEST_F(SongsManagerTest, RenamingOntoAnExistingArtistOrAlbumMergesWithoutLosingSongs) {
    S->AddFile(Mp3("m/1.mp3", {"--artist", "Old", "--album", "Same", "--title", "One"}), false);
    S->AddFile(Mp3("m/2.mp3", {"--artist", "Old", "--album", "Other", "--title", "Two"}), false);
    S->AddFile(Mp3("m/3.mp3", {"--artist", "New", "--album", "Same", "--title", "Three"}), false);
    // Equal title to One: the target album refuses it, so it stays put.
    S->AddFile(Mp3("m/4.mp3", {"--artist", "Old", "--album", "Same", "--title", "Dup"}), false);
    S->AddFile(Mp3("m/5.mp3", {"--artist", "New", "--album", "Same", "--title", "Dup"}), false);
    ASSERT_EQ(M()->Songs()->SongCount(), 5);
    auto artist = [&](const QString& n) {
        const int i = M()->Artists()->IndexOfArtistName(n, aitNone);
        return i >= 0 ? M()->Artists()->GetArtist(i) : nullptr;
    };
    std::vector<int32_t> gone;
    S->OnBeforeArtistChanged = [&](TUltraComponent*, TKvoSongsManMediaChangeType, TKvoArtistItem* a) {
        gone.push_back(a->ArtistId);
    };

    // Album merge inside one artist: Other into Same.
    TKvoArtistItem* old = artist("Old");
    TKvoAlbumItem* other = old->GetAlbum(old->IndexOfAlbumName("Other"));
    EXPECT_FALSE(S->RenameAlbum(old, other, QString()));
    EXPECT_TRUE(S->RenameAlbum(old, other, "same"));
    ASSERT_EQ(old->GetAlbumCount(), 1);
    EXPECT_EQ(old->GetAlbum(0)->GetSongCount(), 3);
    EXPECT_EQ(M()->CombineAlbums()->IndexOfAlbumName("Other"), -1);

    // Artist merge: Old into New; the refused Dup keeps Old alive.
    const int32_t oldId = old->ArtistId;
    EXPECT_TRUE(S->RenameArtist(old, "New"));
    EXPECT_EQ(M()->Songs()->SongCount(), 5);
    TKvoArtistItem* merged = artist("New");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->SongCount(), 4);
    ASSERT_NE(M()->Artists()->FindArtistById(oldId), nullptr);
    EXPECT_EQ(M()->Artists()->FindArtistById(oldId)->SongCount(), 1);
    EXPECT_TRUE(gone.empty());
    // The combined album of the kept name still holds every song of that name.
    const int ci = M()->CombineAlbums()->IndexOfAlbumName("Same");
    ASSERT_GE(ci, 0);
    EXPECT_GE(M()->CombineAlbums()->GetCombineAlbum(ci)->SongCount(), 3);

    // Moving the last song empties Old: it goes, with its before-delete event.
    TKvoSongItem* dup = nullptr;
    for (int i = 0; i < M()->Songs()->SongCount(); ++i)
        if (M()->Songs()->GetSong(i)->ArtistId() == oldId) dup = M()->Songs()->GetSong(i);
    ASSERT_NE(dup, nullptr);
    S->MoveSongTo(dup, "Third", "Fresh");
    EXPECT_EQ(M()->Artists()->FindArtistById(oldId), nullptr);
    EXPECT_EQ(gone, std::vector<int32_t>{oldId});
    ASSERT_NE(artist("Third"), nullptr);
    EXPECT_EQ(artist("Third")->SongCount(), 1);
    EXPECT_EQ(M()->Songs()->SongCount(), 5);

    // Plain rename when no artist has the name.
    EXPECT_TRUE(S->RenameArtist(artist("Third"), "Fourth"));
    EXPECT_NE(artist("Fourth"), nullptr);
    EXPECT_FALSE(S->RenameArtist(nullptr, "X"));
}

TEST_F(SongsManagerTest, ReportedChangedFilesAreAddedByNameInAKnownFolderOrByPath) {
    const QString known = Mp3("n/known.mp3", {"--title", "Known"});
    S->AddFile(known, false);
    const QString fresh = Mp3("n/fresh.mp3", {"--title", "Fresh"});
    const QString elsewhere = Mp3("o/else.mp3", {"--title", "Else"});
    int refreshed = 0, inserted = 0;
    S->OnRefreshMediaBrowser = [&](TUltraComponent*) { ++refreshed; };
    S->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) { return ++inserted; };
    TUltraScanFrame* frame = Center->LocalMan()->Frame.get();
    // A name in a folder the library has: its file item gets its song.
    ASSERT_NE(Center->LocalMan()->AddFile(fresh), nullptr);
    frame->CurrentFolder = Media + "n";
    frame->ChangedFiles = {"fresh.mp3"};
    S->NotifyMan()->NotifyFileChanges();
    EXPECT_NE(M()->FindSongByFileName(fresh), nullptr);
    // A folder the library lacks: the full path is added.
    frame->CurrentFolder = Media + "o/";
    frame->ChangedFiles = {elsewhere};
    S->NotifyMan()->NotifyFileChanges();
    EXPECT_NE(M()->FindSongByFileName(elsewhere), nullptr);
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(inserted, 2);
    EXPECT_TRUE(S->DataModified());
    // The parts made with the manager.
    EXPECT_EQ(S->IdleMan()->HandlerCount(), 1);
    S->IdleMan()->DispatchIdle();
    ASSERT_NE(S->MediaFuncEx(), nullptr);
    EXPECT_TRUE(S->MediaFuncEx()->OnSearchLyric && S->MediaFuncEx()->OnSearchRing);
}
