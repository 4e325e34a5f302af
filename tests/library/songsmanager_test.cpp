// The songs manager: the scan's found files becoming songs, close and
// reopen, the autosave, the pause bracket, CUE sheets, playlists, pictures
// met before their folder's music, the files size and song deletion
// reaching every list.
#include "librarytestsupport.h"

#include "foundation/kvolocalsettings.h"
#include "foundation/messagewindow.h"
#include "library/kvosongsmanager.h"

#include "support/eventwait.h"

#include <QImage>

namespace {

int RunTool(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(60000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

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

class SongsManagerTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Open();
        Media = Dir.path() + QStringLiteral("/media/");
        QDir().mkpath(Media);
        Wav = Media + QStringLiteral("tone.wav");
        ASSERT_EQ(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=3", "-ac", "2", Wav}), 0);
    }
    void TearDown() override {
        Close();
        LibraryFolderTest::TearDown();
    }
    void Open() {
        Center = std::make_unique<TKvoMediaCenter>();
        Center->SetWorkPath(Dir.path() + QStringLiteral("/"));
        S = std::make_unique<TKvoSongsManager>();
        S->SetMediaCenter(Center.get());
        S->OpenLibrary();
    }
    void Close() {
        if (S) S->CloseLibrary();
        S.reset();
        Center.reset();
    }
    QString Mp3(const QString& Name, const QStringList& Tags) {
        const QString f = Media + Name;
        QDir().mkpath(QFileInfo(f).path());
        EXPECT_EQ(RunTool("lame", {"--quiet", "-b", "128", Wav, f}), 0);
        if (!Tags.isEmpty()) EXPECT_EQ(RunTool("eyeD3", QStringList{"-Q"} + Tags + QStringList{f}), 0);
        return f;
    }
    TKvoMediaManager* M() { return Center->LocalMan()->MediaManager.get(); }

    std::unique_ptr<TKvoMediaCenter> Center;
    std::unique_ptr<TKvoSongsManager> S;
    QString Media, Wav;
};

}  // namespace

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

TEST_F(SongsManagerTest, AutosaveSavesOnceAnIntervalAndLaterForAHeldBackChange) {
    uint32_t now = 100000;
    S->TickCount = [&] { return now; };
    const QString songs = LibDir() + "AllSongLinks.dat";
    QFile::remove(songs);
    S->SetDataModified(true);  // the last autosave is long ago: saved now
    EXPECT_FALSE(S->DataModified());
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
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->DataModified(); }, 5000));
    EXPECT_TRUE(QFile::exists(songs));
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
    cue.write("PERFORMER \"Band\"\r\nTITLE \"Live\"\r\nFILE \"album.wav\" WAVE\r\n"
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
            EXPECT_EQ(s->CueEnd, 0);  // plays to the end of the file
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

TEST_F(SongsManagerTest, PlaylistFilesBecomePlaylistsOfTheirExistingEntries) {
    Mp3("p/a.mp3", {"--title", "A"});
    Mp3("p/b.mp3", {"--title", "B"});
    QFile m3u(Media + "p/Mix.m3u");
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    m3u.write(("a.mp3\r\nmissing.mp3\r\n" + Media + "p/b.mp3\r\n").toUtf8());
    m3u.close();
    EXPECT_EQ(S->HandleFoundFile(Media + "p/Mix.m3u"), 0);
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
    EXPECT_EQ(S->HandleFoundFile(song), 1);
    EXPECT_EQ(S->HandleFoundFile(song), 0);  // known already
    EXPECT_TRUE(S->PendingAlbumPictures().isEmpty());
    TKvoAlbumItem* album = M()->FindSongByFileName(song)->GetAlbumItem();
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->HasCover());
    // A picture whose folder the scan leaves first is forgotten.
    ASSERT_TRUE(img.save(Media + "d/cover.jpg"));
    S->HandleFoundFile(Media + "d/cover.jpg");
    S->HandleFoundFile(Mp3("e/t.mp3", {"--album", "Other"}));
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
    for (int i = 0; i < M()->Playlists()->PlaylistsCount(); ++i) EXPECT_EQ(M()->Playlists()->GetPlaylist(i)->GetCount(), 0);
    EXPECT_EQ(M()->Genres()->FindGenreByName("Rock")->GetSongCount(), 0);
}

TEST_F(SongsManagerTest, ImportFolderAddsEveryMediaFileAndEndsTheBracket) {
    for (int i = 0; i < 3; ++i) Mp3(QStringLiteral("imp/sub%1/f.mp3").arg(i), {"--title", QStringLiteral("F%1").arg(i)});
    int done = 0;
    Center->LocalMan()->OnScanDone = [&](TUltraComponent*) { ++done; };
    S->ImportFolder(Media + "imp");
    ASSERT_TRUE(zyntest::WaitFor([&] { return done == 1; }, 20000));
    EXPECT_EQ(M()->Songs()->SongCount(), 3);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }));
    S->StopImportThread();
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
    cue.write("PERFORMER \"P\"\r\nTITLE \"S\"\r\nFILE \"sheet.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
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
    EXPECT_EQ(M()->Files()->IndexOfFileName(a), -1);
    EXPECT_NE(M()->Files()->FindFileById(offline), nullptr);
    EXPECT_EQ(M()->Directories()->FindDirectoryByPath(Media + "ren/"), nullptr);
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
