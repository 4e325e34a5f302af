// Importing on the import thread and saving on the save thread: every file
// is added once with its own tags also when an import is stopped and begun
// again, a save asked for while an import runs writes a library whose files
// agree with each other, and the close's save is complete on disk; a
// library is written again only in the files an edit changed.
#include "support/songsmanagertest.h"

#include "../../bench/benchlibrary.h"
#include "library/kvosongsmanager.h"

#include "support/eventwait.h"
#include "support/toolexit.h"

#include <QDirIterator>
#include <QTimer>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tools making a few hundred songs may take their time.
int ImportTool(const QString& Program, const QStringList& Args) {
    return zyntest::ToolExitCode(Program, Args, nullptr, 120000);
}

bool CopyFolder(const QString& From, const QString& To) {
    QDir().mkpath(To);
    for (const QString& name : QDir(From).entryList(QDir::Files))
        if (!QFile::copy(From + QLatin1Char('/') + name, To + QLatin1Char('/') + name)) return false;
    return true;
}

struct SongTags {
    QString Title, Artist, Album;
};

class SongsImportTest : public SongsManagerFolderTest {
protected:
    void SetUp() override {
        SongsManagerFolderTest::SetUp();
        Open();
    }
    void Open() {
        SongsManagerFolderTest::Open();
        // Saves only when the test asks: the autosave clock stands still
        // and its interval never ends.
        S->TickCount = [] { return 1000u; };
        S->AutoSaveInterval = 24 * 3600 * 1000;
        Center->LocalMan()->OnScanDone = [this](TUltraComponent*) { ++ScanDone; };
    }
    // Opens the library as its files stand now (a save's moment), as the
    // program loads it; what the close saves over them is dropped.
    void ReopenAsSavedNow() {
        const QString moment = Dir.path() + QStringLiteral("/moment");
        ASSERT_TRUE(CopyFolder(LibDir(), moment));
        Close();
        ASSERT_TRUE(QDir(LibDir()).removeRecursively());
        ASSERT_TRUE(QDir().rename(moment, LibDir()));
        Open();
        EXPECT_TRUE(S->LoadErrors.isEmpty()) << S->LoadErrors.join(", ").toStdString();
    }

    // Count MP3s under Media + Folder in a few subfolders, tagged by ffmpeg
    // copies of one lame file (in one ffmpeg run): "Song i" by "Singer i%3"
    // on "Album i%4", some of the names Chinese.
    void MakeTree(const QString& Folder, int Count) {
        const QString wav = Media + QStringLiteral("tone.wav"), mp3 = Media + QStringLiteral("tone.mp3");
        ASSERT_EQ(ImportTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-ac", "2", wav}),
                  0);
        ASSERT_EQ(ImportTool("lame", {"--quiet", "-b", "128", wav, mp3}), 0);
        QStringList args{"-v", "error", "-y", "-i", mp3};
        for (int i = 0; i < Count; ++i) {
            const QString dir = Media + Folder + QStringLiteral("/d%1").arg(i % 4);
            QDir().mkpath(dir);
            const QString file = dir + QStringLiteral("/%1.mp3").arg(i);
            const SongTags t{QStringLiteral("Song %1").arg(i),
                             i % 3 == 0 ? QString::fromUtf8("歌手 %1").arg(i % 3)
                                        : QStringLiteral("Singer %1").arg(i % 3),
                             QStringLiteral("Album %1").arg(i % 4)};
            Expected[file] = t;
            args << "-map"
                 << "0:a"
                 << "-c"
                 << "copy"
                 << "-id3v2_version"
                 << "3"
                 << "-metadata"
                 << "title=" + t.Title << "-metadata"
                 << "artist=" + t.Artist << "-metadata"
                 << "album=" + t.Album << file;
        }
        ASSERT_EQ(ImportTool("ffmpeg", args), 0);
        QFile::remove(wav);
        QFile::remove(mp3);
    }

    TKvoMediaManager* M() { return Center->LocalMan()->MediaManager.get(); }

    // Every expected file once, with one song of its own tags.
    void ExpectEveryFileOnceWithItsTags() {
        EXPECT_EQ(M()->Files()->GetFileCount(), Expected.size());
        EXPECT_EQ(M()->Songs()->SongCount(), Expected.size());
        for (auto it = Expected.cbegin(); it != Expected.cend(); ++it) {
            TKvoSongItem* song = M()->FindSongByFileName(it.key());
            ASSERT_NE(song, nullptr) << it.key().toStdString();
            QString artist, album;
            song->GetArtistName(artist);
            song->GetAlbumName(album);
            EXPECT_EQ(song->Title(), it->Title) << it.key().toStdString();
            EXPECT_EQ(artist, it->Artist) << it.key().toStdString();
            EXPECT_EQ(album, it->Album) << it.key().toStdString();
            EXPECT_GT(song->SongLength, 0) << it.key().toStdString();
            EXPECT_EQ(song->FrameData.BitRate, 128) << it.key().toStdString();
        }
    }

    // Each song's file, album and artist are there, and its album lists it.
    void ExpectLibraryAgrees() {
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) {
            TKvoSongItem* s = M()->Songs()->GetSong(i);
            TKvoFileItem* f = M()->Files()->FindFileById(s->FileId());
            ASSERT_NE(f, nullptr) << s->Title().toStdString();
            EXPECT_EQ(f->SongId, s->SongId) << s->Title().toStdString();
            EXPECT_NE(M()->Directories()->FindDirectoryById(f->DirId), nullptr) << s->Title().toStdString();
            TKvoAlbumItem* album = M()->Albums()->FindAlbumById(s->AlbumId());
            ASSERT_NE(album, nullptr) << s->Title().toStdString();
            EXPECT_GE(album->IndexOfSongId(s->SongId), 0) << s->Title().toStdString();
            EXPECT_NE(M()->Artists()->FindArtistById(s->ArtistId()), nullptr) << s->Title().toStdString();
        }
    }

    QMap<QString, SongTags> Expected;
    int ScanDone = 0;
};

}  // namespace

TEST_F(SongsImportTest, StoppedMidwayAndBegunAgainEveryFileIsAddedOnceWithItsTags) {
    MakeTree(QStringLiteral("tree"), 40);
    // Stopped from the page's own handler while a turn of adding runs.
    int inserted = 0;
    S->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) {
        if (++inserted == 10) S->StopImportThread();
        return 0;
    };
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    EXPECT_EQ(inserted, 10);
    EXPECT_EQ(M()->Songs()->SongCount(), 10);
    EXPECT_EQ(M()->Files()->GetFileCount(), 10);
    EXPECT_FALSE(S->AllThreadPaused());
    zyntest::Pump(50);
    EXPECT_EQ(M()->Songs()->SongCount(), 10);

    S->OnInsertLocalFile = nullptr;
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 2; }, 60000));
    EXPECT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }));
    ExpectEveryFileOnceWithItsTags();
    ExpectLibraryAgrees();
    // A third import of the same files adds nothing new, and reads each
    // file of the folder once.
    inserted = 0;
    S->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) { return ++inserted, 0; };
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 3; }, 60000));
    EXPECT_EQ(inserted, 40);
    ExpectEveryFileOnceWithItsTags();
    // A folder without media files: the bracket ends and no batch is
    // reported.
    QDir().mkpath(Media + QStringLiteral("empty"));
    S->ImportFolder(Media + QStringLiteral("empty"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->AllThreadPaused(); }));
    zyntest::Pump(50);
    EXPECT_EQ(ScanDone, 3);
    S->StopImportThread();
    EXPECT_EQ(ScanDone, 3);

    Close();
    Open();
    ExpectEveryFileOnceWithItsTags();
}

TEST_F(SongsImportTest, ASaveAskedForDuringAnImportWritesTheLibraryOfThatMoment) {
    MakeTree(QStringLiteral("tree"), 40);
    int inserted = 0;
    S->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) {
        // The import goes on while the save thread writes.
        if (++inserted == 15) S->SaveIfModified(false);
        return 0;
    };
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    S->WaitForSave();
    EXPECT_EQ(M()->Songs()->SongCount(), 40);
    EXPECT_TRUE(S->DataModified());  // the files added after the save

    // The library of that moment, loaded as the program loads it.
    ASSERT_NO_FATAL_FAILURE(ReopenAsSavedNow());
    EXPECT_EQ(M()->Songs()->SongCount(), 15);
    EXPECT_EQ(M()->Files()->GetFileCount(), 15);
    ExpectLibraryAgrees();
}

TEST_F(SongsImportTest, SavesWriteOneAtATimeAndTheCloseSaveIsOnDisk) {
    MakeTree(QStringLiteral("tree"), 12);
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    S->SaveIfModified(false);
    // A change while that save writes, and a save asked for at once: made
    // when the first ends, with the change.
    const QString extra = Media + QStringLiteral("tree/d0/0.mp3");
    TKvoSongItem* first = M()->FindSongByFileName(extra);
    ASSERT_NE(first, nullptr);
    S->RenameSong(first, QStringLiteral("Renamed"));
    S->SaveIfModified(false);
    S->WaitForSave();
    EXPECT_FALSE(S->SaveRunning());
    EXPECT_FALSE(S->DataModified());
    const QString saved = Dir.path() + QStringLiteral("/saved");
    ASSERT_TRUE(CopyFolder(LibDir(), saved));

    // A save still writing when the library closes: the close waits for it
    // and its own save is complete when it returns.
    S->RenameSong(M()->FindSongByFileName(extra), QStringLiteral("Renamed again"));
    S->SaveIfModified(false);
    S->RenameSong(M()->FindSongByFileName(extra), QStringLiteral("Renamed last"));
    Close();
    Open();
    EXPECT_TRUE(S->LoadErrors.isEmpty());
    EXPECT_EQ(M()->Songs()->SongCount(), 12);
    ASSERT_NE(M()->FindSongByFileName(extra), nullptr);
    EXPECT_EQ(M()->FindSongByFileName(extra)->Title(), QStringLiteral("Renamed last"));

    Close();
    ASSERT_TRUE(QDir(LibDir()).removeRecursively());
    ASSERT_TRUE(QDir().rename(saved, LibDir()));
    Open();
    EXPECT_TRUE(S->LoadErrors.isEmpty());
    EXPECT_EQ(M()->Songs()->SongCount(), 12);
    ASSERT_NE(M()->FindSongByFileName(extra), nullptr);
    EXPECT_EQ(M()->FindSongByFileName(extra)->Title(), QStringLiteral("Renamed"));
}

TEST_F(SongsImportTest, TheLibraryWrittenIntoMemoryIsByteForByteTheSavedLibrary) {
    MakeTree(QStringLiteral("tree"), 8);
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    S->CreatePlaylist(QString::fromUtf8("列表"));
    S->RecordSongPlayed(M()->Songs()->GetSong(0));
    const TKvoLibraryImage image = M()->SaveLibraryToMemory();
    M()->SaveLibrary(false);
    ASSERT_EQ(image.Files.size(), 9u);
    for (const TKvoDataFileImage& f : image.Files) {
        EXPECT_FALSE(f.Remove);
        EXPECT_FALSE(f.Bytes.isEmpty()) << f.FileName.toStdString();
        EXPECT_EQ(f.Bytes, ReadAll(f.FileName)) << f.FileName.toStdString();
    }
    EXPECT_EQ(image.Ids[2], M()->MaxSongId);
}

namespace {
// The identity of a file on disk: a save replaces a file by renaming a new
// one over it, so a rewritten file has another inode (and a later time).
struct FileStamp {
    ino_t Inode = 0;
    timespec Modified{};
    bool operator==(const FileStamp& O) const {
        return Inode == O.Inode && Modified.tv_sec == O.Modified.tv_sec && Modified.tv_nsec == O.Modified.tv_nsec;
    }
};

QMap<QString, FileStamp> StampLibrary(const QString& Dir) {
    QMap<QString, FileStamp> out;
    for (const QString& name : QDir(Dir).entryList({QStringLiteral("All*.dat")}, QDir::Files)) {
        struct stat st {};
        if (::stat(QFile::encodeName(Dir + name).constData(), &st) == 0) out[name] = {st.st_ino, st.st_mtim};
    }
    return out;
}
}  // namespace

TEST_F(SongsImportTest, AnUnchangedLibraryIsNotWrittenAgainAndAChangedOneOnlyInItsChangedFiles) {
    MakeTree(QStringLiteral("tree"), 6);
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    S->CreatePlaylist(QString::fromUtf8("列表"));
    Close();
    const QMap<QString, FileStamp> first = StampLibrary(LibDir());
    ASSERT_EQ(first.size(), 9);

    // Opened and closed with no edit, and then with a save asked for: not
    // one library file is written.
    Open();
    EXPECT_FALSE(S->DataModified());
    S->SaveIfModified(false);
    S->WaitForSave();
    Close();
    EXPECT_EQ(StampLibrary(LibDir()), first);

    // A rename changes the songs (and what lists them by title); the
    // playlists and folders stay as they were on disk.
    Open();
    const QString renamed = Media + QStringLiteral("tree/d1/1.mp3");
    ASSERT_NE(M()->FindSongByFileName(renamed), nullptr);
    S->RenameSong(M()->FindSongByFileName(renamed), QStringLiteral("Renamed"));
    EXPECT_TRUE(S->DataModified());
    Close();
    const QMap<QString, FileStamp> second = StampLibrary(LibDir());
    EXPECT_FALSE(second[QStringLiteral("AllSongLinks.dat")] == first[QStringLiteral("AllSongLinks.dat")]);
    EXPECT_EQ(second[QStringLiteral("AllPlaylistLinks.dat")], first[QStringLiteral("AllPlaylistLinks.dat")]);
    EXPECT_EQ(second[QStringLiteral("AllDirectoryLinks.dat")], first[QStringLiteral("AllDirectoryLinks.dat")]);
    Open();
    EXPECT_EQ(M()->FindSongByFileName(renamed)->Title(), QStringLiteral("Renamed"));

    // A play recorded in the habits marks the library changed: the count
    // reaches the disk at the close.
    TKvoSongItem* played = M()->FindSongByFileName(renamed);
    played->PlayCount = 7;
    S->RecordSongPlayed(played);
    EXPECT_TRUE(S->DataModified());
    Close();
    Open();
    EXPECT_EQ(M()->FindSongByFileName(renamed)->PlayCount, 7);
}

// A save taken a few items a turn (no time at all a turn here, so the
// fewest items a turn) is still the library of one instant: an edit
// between two slices begins them again, the import and the files the scan
// finds wait for it, and edits coming every turn cannot keep it from
// ending.
TEST_F(SongsImportTest, ASaveTakenInSlicesIsTheLibraryOfOneInstant) {
    MakeTree(QStringLiteral("tree"), 40);
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    S->SaveTurnMs = 0;
    S->SaveIfModified(false);
    ASSERT_TRUE(S->SaveRunning());
    EXPECT_FALSE(S->DataModified());
    TKvoSongItem* gone = M()->FindSongByFileName(Media + QStringLiteral("tree/d2/2.mp3"));
    ASSERT_NE(gone, nullptr);
    S->DeleteSong(gone, false);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->SaveRunning(); }, 60000));
    EXPECT_FALSE(S->DataModified());
    // What is on disk is what the library writes now, byte for byte.
    const TKvoLibraryImage now = M()->SaveLibraryToMemory();
    ASSERT_EQ(now.Files.size(), 9u);
    for (const TKvoDataFileImage& f : now.Files) EXPECT_EQ(ReadAll(f.FileName), f.Bytes) << f.FileName.toStdString();

    // Edits every turn: the save still ends, and the close writes the last.
    QTimer edits;
    int n = 0;
    QObject::connect(&edits, &QTimer::timeout, [&] {
        S->RenameSong(M()->FindSongByFileName(Media + QStringLiteral("tree/d1/1.mp3")),
                      QStringLiteral("Edit %1").arg(++n));
    });
    S->RenameSong(M()->FindSongByFileName(Media + QStringLiteral("tree/d1/1.mp3")), QStringLiteral("Edit 0"));
    S->SaveIfModified(false);
    edits.start(0);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->SaveRunning(); }, 60000));
    edits.stop();
    Close();
    Open();
    EXPECT_TRUE(S->LoadErrors.isEmpty()) << S->LoadErrors.join(", ").toStdString();
    EXPECT_EQ(M()->Songs()->SongCount(), 39);
    ExpectLibraryAgrees();
    ASSERT_NE(M()->FindSongByFileName(Media + QStringLiteral("tree/d1/1.mp3")), nullptr);
    EXPECT_EQ(M()->FindSongByFileName(Media + QStringLiteral("tree/d1/1.mp3"))->Title(),
              QStringLiteral("Edit %1").arg(n));
}

// A large library's save is taken in many short turns: its large files are
// cut into parts of prepared memory, and its large children (genres,
// playlists) are taken a few entries at a time. Joined again, the files
// are what the library writes in one piece, byte for byte, and they load.
TEST_F(SongsImportTest, ALargeLibrarySavedInManyTurnsIsWrittenWhole) {
    BenchLibraryShape shape;
    shape.Songs = 60000;
    shape.Genres = 12;
    BuildBenchLibrary(*M(), shape);
    S->SaveTurnMs = 0;
    S->SetDataModified(true);
    S->SaveIfModified(false);
    ASSERT_TRUE(S->SaveRunning());
    ASSERT_TRUE(zyntest::WaitFor([&] { return !S->SaveRunning(); }, 120000));
    EXPECT_FALSE(S->DataModified());
    const TKvoLibraryImage now = M()->SaveLibraryToMemory();
    qsizetype largest = 0;
    for (const TKvoDataFileImage& f : now.Files) {
        largest = std::max(largest, f.Bytes.size());
        // Compared whole: a difference would print megabytes.
        EXPECT_TRUE(ReadAll(f.FileName) == f.Bytes) << f.FileName.toStdString();
    }
    // Larger than one part: the cutting was met.
    EXPECT_GT(largest, qsizetype(8) << 20);
    ASSERT_NO_FATAL_FAILURE(ReopenAsSavedNow());
    EXPECT_EQ(M()->Songs()->SongCount(), 60000);
    EXPECT_EQ(M()->Genres()->GetCount(), 12);
    EXPECT_EQ(M()->Genres()->GetItem(0)->GetCount(), 5000);
}

TEST_F(SongsImportTest, TheImportAndFoundFilesWaitWhileASaveIsTakenInSlices) {
    MakeTree(QStringLiteral("tree"), 40);
    QDir().mkpath(Media + QStringLiteral("found"));
    const QString found = Media + QStringLiteral("found/again.mp3");
    ASSERT_TRUE(QFile::copy(Media + QStringLiteral("tree/d0/0.mp3"), found));
    S->SaveTurnMs = 0;
    int inserted = 0;
    bool foundWaited = false;
    S->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) {
        if (++inserted == 20) {
            S->SaveIfModified(false);
            // Found by the scan while the save is taken: added after it.
            S->HandleFoundFile(found);
            foundWaited = S->SaveRunning() && M()->Files()->IndexOfFileName(found) < 0;
        }
        return 0;
    };
    S->ImportFolder(Media + QStringLiteral("tree"));
    ASSERT_TRUE(zyntest::WaitFor([&] { return ScanDone == 1; }, 60000));
    ASSERT_TRUE(zyntest::WaitFor([&] { return M()->Files()->IndexOfFileName(found) >= 0; }));
    S->WaitForSave();
    EXPECT_TRUE(foundWaited);
    EXPECT_EQ(M()->Songs()->SongCount(), 40);

    ASSERT_NO_FATAL_FAILURE(ReopenAsSavedNow());
    EXPECT_EQ(M()->Songs()->SongCount(), 20);
    EXPECT_EQ(M()->Files()->GetFileCount(), 20);
    ExpectLibraryAgrees();
}

// One flat folder of many files: adding each file costs about the same
// however many files the folder already holds, so ten times the files take
// about ten times the work (the CPU time of this process, import thread
// and main thread, both runs in this test). The files are hard links of one
// small untagged MP3, so they share one album as well as one folder.
TEST_F(SongsImportTest, AFlatFolderImportsInWorkProportionalToItsFiles) {
    const QString wav = Media + QStringLiteral("tone.wav"), mp3 = Media + QStringLiteral("tone.mp3");
    ASSERT_EQ(ImportTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(ImportTool("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    auto importFlat = [&](const QString& Name, int Count) {
        const QString folder = Media + Name;
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < Count; ++i) {
            const QByteArray link =
                QFile::encodeName(folder + QStringLiteral("/%1 %2.mp3").arg(Name).arg(i, 5, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(mp3).constData(), link.constData()) != 0) {
                ADD_FAILURE() << "link failed";
                return -1.0;
            }
        }
        const int done = ScanDone;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        S->ImportFolder(folder);
        EXPECT_TRUE(zyntest::WaitFor([&] { return ScanDone == done + 1; }, 600000));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const rusage& u) {
            return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        return seconds(after) - seconds(before);
    };
    const double small = importFlat(QStringLiteral("flat2000"), 2000);
    const double large = importFlat(QStringLiteral("flat20000"), 20000);
    EXPECT_EQ(M()->Files()->GetFileCount(), 22000);
    EXPECT_EQ(M()->Songs()->SongCount(), 22000);
    // Linear work gives about 10; work that grows with the folder gives
    // far more (it was 88 before each file was found by name and title in
    // constant time).
    EXPECT_LT(large, small * 25) << "2,000 files: " << small << " s, 20,000 files: " << large << " s";
}
