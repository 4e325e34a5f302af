// The local manager: its scan lists, the scan passes on the scan thread
// (order, resuming, completion), and the library edits: adding files,
// folders, artists, albums, songs and genres, deleting them (also from the
// disk) and clearing the library.
#include "librarytestsupport.h"

#include "formats/songdata.h"
#include "foundation/messagewindow.h"
#include "library/kvolocalmanager.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"

#include "support/bindmount.h"
#include "support/eventwait.h"
#include "support/loopgaps.h"
#include "support/pinnedfile.h"
#include "support/scandrive.h"

#include <QDirIterator>
#include <QPointer>
#include <QSaveFile>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteText(const QString& Path, const QByteArray& Text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
}

// Saves and restores environment variables around a test.
class EnvGuard {
public:
    void Set(const char* Name, const QByteArray& Value) {
        if (!FSaved.contains(Name)) FSaved.insert(Name, qgetenv(Name));
        qputenv(Name, Value);
    }
    ~EnvGuard() {
        for (auto it = FSaved.begin(); it != FSaved.end(); ++it) {
            if (it.value().isNull()) qunsetenv(it.key().constData());
            else qputenv(it.key().constData(), it.value());
        }
    }

private:
    QHash<QByteArray, QByteArray> FSaved;
};

class LocalManagerTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Center = std::make_unique<TKvoMediaCenter>();
        L = Center->LocalMan();
        L->WorkPath = Dir.path() + QStringLiteral("/");
        L->LoadLibrary();
        Window = std::make_unique<TUltraMessageWindow>(QStringLiteral("Receiver"), [this](TMessage& m) {
            auto* frame = reinterpret_cast<TUltraScanFrame*>(m.WParam);
            Found << frame->CurrentFileName;
            if (OnFound) OnFound(frame);
        });
        L->Frame->ReceiverWindow = Window.get();
        L->Frame->ScanAccelerated = true;
        L->OnScanDone = [this](TUltraComponent*) { ++Done; };
        L->OnQuickScanDone = [this](TUltraComponent*) { ++QuickDone; };
        L->OnScanStart = [this](TUltraComponent*) { ++Started; };
        L->OnScanPassDone = [this](TUltraComponent*) { ++Passes; };
    }
    void TearDown() override {
        Center.reset();
        DriveTable::SetSources(DriveTable::Sources());
        LibraryFolderTest::TearDown();
    }
    TKvoMediaManager* M() { return L->MediaManager.get(); }
    void SetScanMode(int Mode) {
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger(QStringLiteral("Scan Local Computer"), QStringLiteral("ScanMode"), Mode);
        ini.UpdateFile();
    }
    // A file of the test folder, made with the size the filter passes.
    QString Media(const QString& Rel, qint64 Size = 102400) {
        const QString p = Dir.path() + QStringLiteral("/media/") + Rel;
        MakeSizedFile(p, Size);
        return p;
    }
    bool RunScanToEnd() {
        const int before = Done;
        L->StartScan();
        return zyntest::WaitFor([&] { return Done > before; }, 20000);
    }

    std::unique_ptr<TKvoMediaCenter> Center;
    TKvoLocalManager* L = nullptr;
    std::unique_ptr<TUltraMessageWindow> Window;
    QStringList Found;
    std::function<void(TUltraScanFrame*)> OnFound;
    int Done = 0, QuickDone = 0, Started = 0, Passes = 0;
};

}  // namespace

TEST_F(LocalManagerTest, ScanListsFallBackToDefaultsAndGainThePictureMasks) {
    const QString work = L->WorkPath;
    struct Case {
        const char* General;  // nullptr: no file
        const char* Exts;
        QStringList ExpectGeneralFirst;
        QStringList ExpectExts;
    } cases[] = {
        {nullptr, nullptr, {"MP3\\"}, {}},
        {"", "", {"MP3\\"}, {"*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"}},
        {"SONGS\\\r\n", "\r\n", {"SONGS\\"}, {"", "*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"}},
        {"A\\\r\nB\\\r\n",
         "*.MP3\r\n*.PNG\r\n",
         {"A\\", "B\\"},
         {"*.MP3", "*.PNG", "*.JPG", "*.JPEG", "*.GIF", "*.BMP"}},
    };
    for (const Case& c : cases) {
        QFile::remove(work + "GeneralMusicPaths.dat");
        QFile::remove(work + "ScanFileExts.dat");
        if (c.General) WriteText(work + "GeneralMusicPaths.dat", c.General);
        if (c.Exts) WriteText(work + "ScanFileExts.dat", c.Exts);
        L->LoadScanSettings();
        EXPECT_EQ(L->GeneralMusicPaths.mid(0, c.ExpectGeneralFirst.size()), c.ExpectGeneralFirst);
        if (!c.ExpectExts.isEmpty()) EXPECT_EQ(L->ScanFileExts, c.ExpectExts);
        else EXPECT_TRUE(L->ScanFileExts.contains("*.MP3") && L->ScanFileExts.contains("*.BMP"));
    }
    // An empty mask list is saved as one blank entry, so its file is never
    // empty (an empty file means "no masks", a missing one the defaults).
    L->ScanFileExts.clear();
    L->SaveScanSettings();
    EXPECT_EQ(ReadAll(work + "ScanFileExts.dat"), QByteArray(" \r\n"));
}

TEST_F(LocalManagerTest, AddFileMakesOneFolderItemAndOneFileItemPerFile) {
    const QString a = Media(QStringLiteral("歌手/a.mp3"));
    const QString b = Media(QStringLiteral("歌手/b.wma"));
    TKvoFileItem* fa = L->AddFile(a);
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(fa->FileName(), a);
    EXPECT_EQ(fa->FileSize, 102400);
    const int folders = M()->Directories()->GetDirectoryCount();
    TKvoFileItem* fb = L->AddFile(b);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->SongType, mafWMA);
    EXPECT_EQ(M()->Directories()->GetDirectoryCount(), folders);
    TKvoDirectoryItem* dir = M()->Directories()->GetDirectory(L->DirIndex);
    EXPECT_EQ(dir->DirTitle(), QString::fromUtf8("歌手"));
    EXPECT_EQ(dir->GetFileCount(), 2);
    // The same file again: the same item.
    EXPECT_EQ(L->AddFile(a), fa);
    EXPECT_EQ(M()->Files()->GetFileCount(), 2);

    struct Refused {
        QString File;
        const char* Why;
    } refused[] = {
        {Media(QStringLiteral("x/noext")), "no extension"},
        {Media(QStringLiteral("x/a.xyz")), "unknown extension"},
        {Dir.path() + QStringLiteral("/media/x/missing.mp3"), "missing"},
    };
    for (const Refused& r : refused) EXPECT_EQ(L->AddFile(r.File), nullptr) << r.Why;
    // A path longer than the data files can hold names another file once
    // cut: it is not added.
    QString deep = Dir.path() + QStringLiteral("/media/");
    while (deep.toUtf8().size() < 1100) deep += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    MakeSizedFile(deep + QStringLiteral("long.mp3"));
    if (QFile::exists(deep + QStringLiteral("long.mp3"))) {
        EXPECT_EQ(L->AddFile(deep + QStringLiteral("long.mp3")), nullptr);
    }
}

TEST_F(LocalManagerTest, FolderTitleOfARootIsThePathItself) {
    struct Case {
        QString File, Folder, Title, Name;
    } cases[] = {
        {"/a.mp3", "/", "/", "a.mp3"},
        {"/music/x/a.mp3", "/music/x/", "x", "a.mp3"},
    };
    for (const Case& c : cases) {
        QString folder, title, name;
        TKvoLocalManager::SplitFolder(c.File, folder, title, name);
        EXPECT_EQ(folder, c.Folder);
        EXPECT_EQ(title, c.Title);
        EXPECT_EQ(name, c.Name);
    }
}

TEST_F(LocalManagerTest, ArtistsAlbumsSongsAndGenres) {
    TKvoSongData d;
    d.ArtistName = "Beyond";
    const int ai = L->AddArtist(&d, aitLocalFile, 0);
    TKvoArtistItem* artist = M()->Artists()->GetArtist(ai);
    ASSERT_NE(artist, nullptr);
    d.ArtistId = artist->ArtistId;
    d.AlbumName = "Album";
    d.ReleaseDate = "2005-3-1";
    TKvoAlbumItem* album = L->AddAlbum(&d, 0);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->ReleaseDate, QDate(2005, 3, 1));
    EXPECT_EQ(L->GetAlbumIdByName(artist->ArtistId, "ALBUM"), album->AlbumId);
    EXPECT_EQ(M()->CombineAlbums()->GetCombineAlbumCount(), 1);
    // An album of an unknown artist is refused.
    TKvoSongData stray;
    stray.ArtistId = 999;
    EXPECT_EQ(L->AddAlbum(&stray, 0), nullptr);

    TKvoFileItem* f1 = L->AddFile(Media("s/1.mp3"));
    TKvoFileItem* f2 = L->AddFile(Media("s/2.mp3"));
    d.SongName = "Song";
    d.SongLength = 1234;
    TKvoSongItem* s1 = L->AddSong(f1, artist, 0, &d, album);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->Genres, "None");  // an empty genre lands in "None"
    EXPECT_EQ(f1->SongLength, 1234);
    ASSERT_NE(M()->Genres()->FindGenreByName("none"), nullptr);
    EXPECT_EQ(M()->Genres()->FindGenreByName("none")->GetSongCount(), 1);
    EXPECT_EQ(L->FindSongIdByTitle("SONG", artist->ArtistId, album->AlbumId), s1->SongId);
    // The same title in other letters: the album keeps one reference.
    d.SongName = "SONG";
    TKvoSongItem* s2 = L->AddSong(f2, artist, 0, &d, album);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(album->GetSongCount(), 1);
    // Nothing without an artist or an album.
    EXPECT_EQ(L->AddSong(f2, nullptr, 0, &d, album), nullptr);
    EXPECT_EQ(L->AddSong(f2, artist, 0, &d, nullptr), nullptr);

    // Renames by id.
    L->RenameSongById(s1->SongId, "Another");
    EXPECT_EQ(L->FindSongIdByTitle("another", artist->ArtistId, album->AlbumId), s1->SongId);
    EXPECT_EQ(M()->Songs()->FindSongById(s1->SongId)->Title(), "Another");
    L->RenameAlbumById(album->AlbumId, "Renamed");
    EXPECT_EQ(L->GetAlbumIdByName(artist->ArtistId, "renamed"), album->AlbumId);
    L->RenameArtistById(artist->ArtistId, "Nobody");
    EXPECT_EQ(L->GetArtistName(artist->ArtistId), "Nobody");

    // Deleting the artist's only album leaves the artist with no albums.
    std::vector<int32_t> fired;
    L->OnBeforeDeleteAlbum = [&](TUltraComponent*, int32_t id) { fired.push_back(id); };
    const int32_t albumId = album->AlbumId;
    L->DeleteAlbum(albumId);
    EXPECT_EQ(fired, std::vector<int32_t>{albumId});
    EXPECT_EQ(artist->GetAlbumCount(), 0);
    EXPECT_EQ(M()->Albums()->FindAlbumById(albumId), nullptr);

    // Deleting a song of an id nothing has still tells the listeners.
    std::vector<int32_t> songs;
    L->OnBeforeDeleteSong = [&](TUltraComponent*, int32_t id) { songs.push_back(id); };
    L->DeleteSong(4242);
    EXPECT_EQ(songs, std::vector<int32_t>{4242});
    L->DeleteArtist(artist->ArtistId);
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 0);
}

TEST_F(LocalManagerTest, DeleteFromDiskTrashPlainAndNeverThroughALink) {
    EnvGuard env;
    const QString data = Dir.path() + QStringLiteral("/xdg-data");
    env.Set("XDG_DATA_HOME", data.toUtf8());
    ASSERT_TRUE(QDir().mkpath(data));
    L->DeleteFromDisk = true;
    struct Case {
        uint8_t Mode;
        bool Link;
        bool Removed;
    } cases[] = {{0, false, true}, {1, false, true}, {1, true, false}, {0, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString target = Media(QStringLiteral("del/t%1.mp3").arg(n));
        QString path = target;
        if (c.Link) {
            path = Dir.path() + QStringLiteral("/media/del/link%1.mp3").arg(n);
            ASSERT_TRUE(QFile::link(target, path));
        }
        ++n;
        TKvoFileItem* f = L->AddFile(path);
        ASSERT_NE(f, nullptr);
        const int32_t id = f->FileId;
        L->DeleteMode = c.Mode;
        L->DeleteFile(id);
        EXPECT_EQ(M()->Files()->FindFileById(id) == nullptr, c.Removed);
        // A link's target is never removed; a failed removal keeps the item.
        EXPECT_EQ(QFileInfo::exists(target), c.Link || !c.Removed);
    }
    // Mode 0 put its file into the private trash.
    QDirIterator it(data + QStringLiteral("/Trash/files"));
    QStringList trashed;
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != "." && it.fileName() != "..") trashed << it.fileName();
    }
    EXPECT_EQ(trashed, QStringList{"t0.mp3"});
}

TEST_F(LocalManagerTest, ClearLibraryDeletesEveryLibraryFileAndTheCovers) {
    TKvoSongData d;
    d.ArtistName = "A";
    L->AddArtist(&d, aitLocalFile, 0);
    L->SaveLibrary(false);
    for (const QString& name : TKvoMediaManager::DataFileNames())
        ASSERT_TRUE(QFile::exists(LibDir() + name)) << name.toStdString();
    WriteText(LibDir() + "NowPlayings.dat", "keep");
    QDir().mkpath(Dir.path() + "/AlbumCovers/x");
    WriteText(Dir.path() + "/AlbumCovers/x/1.jpg", "jpg");
    L->ClearLibrary();
    for (const QString& name : TKvoMediaManager::DataFileNames())
        EXPECT_FALSE(QFile::exists(LibDir() + name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(LibDir() + "NowPlayings.dat"));
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + "/AlbumCovers"));
    EXPECT_EQ(M()->Artists()->GetArtistCount(), 0);
    EXPECT_TRUE(L->MyComputerScanned);
    EXPECT_TRUE(L->QuickSearched);
    // A cleared library starts no scan until the flags are cleared.
    L->StartScan();
    EXPECT_EQ(L->ScanThread, nullptr);
}

namespace {

// A home folder and a drive table with one fixed drive, both in a drive
// folder apart from the temporary folder (the full pass excludes that one).
class ScanPassTest : public LocalManagerTest {
protected:
    void SetUp() override {
        LocalManagerTest::SetUp();
        Drive = std::make_unique<zyntest::ScanDrive>();
        ASSERT_TRUE(Drive->isValid());
        R = Drive->path() + QStringLiteral("/");
        Home = R + QStringLiteral("home/me/");
        QDir().mkpath(Home + QStringLiteral("Desktop"));
        QDir().mkpath(Home + QStringLiteral("Documents"));
        QDir().mkpath(Home + QStringLiteral(".config"));
        Env.Set("HOME", QFile::encodeName(Home.chopped(1)));
        Env.Set("XDG_CONFIG_HOME", QFile::encodeName(Home + QStringLiteral(".config")));
        WriteText(R + QStringLiteral("mountinfo"),
                  QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(Drive->path()).toUtf8());
        DriveTable::Sources s;
        s.MountInfo = R + QStringLiteral("mountinfo");
        s.SysRoot = R + QStringLiteral("nosys");
        DriveTable::SetSources(s);
        L->GeneralMusicPaths = {QStringLiteral("MUSIC\\"), QStringLiteral("MP3\\")};
    }
    EnvGuard Env;
    std::unique_ptr<zyntest::ScanDrive> Drive;
    QString R, Home;
};

}  // namespace

TEST_F(ScanPassTest, DocumentsPassWalksDesktopAndDocumentsThenCountsAsDone) {
    MakeSizedFile(Home + QStringLiteral("Desktop/d.mp3"));
    MakeSizedFile(Home + QStringLiteral("Documents/doc.mp3"));
    MakeSizedFile(Home + QStringLiteral("Music/m.mp3"));
    MakeSizedFile(R + QStringLiteral("elsewhere/e.mp3"));
    SetScanMode(1);
    ASSERT_TRUE(RunScanToEnd());
    EXPECT_EQ(Found, (QStringList{Home + "Desktop/d.mp3", Home + "Music/m.mp3", Home + "Documents/doc.mp3"}));
    EXPECT_TRUE(L->MyComputerScanned);
    EXPECT_EQ(Started, 1);
    EXPECT_EQ(QuickDone, 0);
    EXPECT_EQ(Passes, 1);
    L->StartScan();
    EXPECT_EQ(L->ScanThread, nullptr);
}

TEST_F(ScanPassTest, QuickPassThenFullPassAndAStoppedFullPassResumes) {
    for (const char* n : {"Music/q1.mp3", "a/1.mp3", "b/2.mp3", "c/3.mp3", "usr/skip.mp3"})
        MakeSizedFile(R + QLatin1String(n));
    MakeSizedFile(Home + QStringLiteral("Documents/doc.mp3"));
    const QStringList quick = L->QuickPassFolders();
    ASSERT_GE(quick.size(), 2);
    EXPECT_EQ(quick.first(), R + QStringLiteral("Music/"));
    SetScanMode(0);
    // Stop at the first file the full pass hands over.
    OnFound = [&](TUltraScanFrame*) {
        if (L->FullPassRunning && Found.last().endsWith(QLatin1String("1.mp3")) &&
            !Found.last().endsWith(QLatin1String("q1.mp3")))
            QMetaObject::invokeMethod(
                Window.get(), [this] { L->StopScan(); }, Qt::QueuedConnection);
    };
    L->StartScan();
    // Stopped, and the walk has seen the stop: its resume point is in.
    ASSERT_TRUE(zyntest::WaitFor([&] { return L->ScanThread == nullptr && !L->ScanEnding(); }, 60000));
    EXPECT_EQ(Done, 0);  // a stopped scan is not done
    EXPECT_TRUE(L->QuickSearched);
    EXPECT_FALSE(L->MyComputerScanned);
    EXPECT_TRUE(L->SkipLast());
    EXPECT_EQ(Passes, 1);  // the quick pass; the stopped full pass is not one
    const QStringList first = Found;
    EXPECT_EQ(first.mid(0, 2), (QStringList{R + "Music/q1.mp3", Home + "Documents/doc.mp3"}));
    Found.clear();
    OnFound = nullptr;
    ASSERT_TRUE(RunScanToEnd());
    EXPECT_EQ(QuickDone, 2);
    EXPECT_EQ(Passes, 2);  // the quick pass is not run again
    // The quick pass is not repeated: the full pass goes on from the folder
    // where it stopped and walks the rest of the drive (the music folder
    // too), leaving out the system trees and the documents.
    ASSERT_FALSE(Found.isEmpty());
    EXPECT_TRUE(Found.first() == R + "a/1.mp3" || Found.first() == R + "b/2.mp3") << Found.first().toStdString();
    EXPECT_EQ(Found.last(), R + "Music/q1.mp3");
    EXPECT_FALSE(Found.contains(Home + "Documents/doc.mp3"));
    EXPECT_FALSE(Found.contains(R + "usr/skip.mp3"));
    for (const char* n : {"a/1.mp3", "b/2.mp3", "c/3.mp3"})
        EXPECT_TRUE(first.contains(R + n) || Found.contains(R + n)) << n;
    EXPECT_TRUE(L->MyComputerScanned);
}

// Scan my computer over a home whose folders lead into the kernel's trees
// by links and bind mounts: neither the pass over the person's folders
// (which follows links) nor the walk of the drive (which the bind mount
// in Desktop, unknown to the drive table, does not stop) opens anything
// inside them, and both go on past them to the songs named after them.
TEST_F(ScanPassTest, ScanMyComputerNeverEntersTheKernelsTreesThroughLinksOrBindMounts) {
    struct Row {
        const char* Name;  // in the home folder
        const char* Target;
        bool Bind;
    };
    const Row rows[] = {
        {"Documents/fs", "/proc/sys/fs", false},
        {"Documents/mm", "/sys/kernel/mm", false},
        {"Documents/proc", "/proc", false},
        {"Documents/self", "/proc/self", false},
        {"Documents/kernel", "/proc/sys/kernel", true},
        {"Desktop/proc", "/proc", true},
    };
    std::vector<std::unique_ptr<zyntest::BindMount>> mounts;
    QStringList kernelTrees, skipped;
    for (const Row& r : rows) {
        const QString path = Home + QLatin1String(r.Name);
        kernelTrees << path + QLatin1Char('/');
        if (!r.Bind) {
            ASSERT_EQ(::symlink(r.Target, QFile::encodeName(path).constData()), 0) << r.Name;
            continue;
        }
        mounts.push_back(std::make_unique<zyntest::BindMount>(QLatin1String(r.Target), path));
        if (!mounts.back()->Mounted())
            skipped << QStringLiteral("%1 (%2)").arg(QLatin1String(r.Name), mounts.back()->Error());
    }
    // Named to come after the links in the walk's order.
    MakeSizedFile(Home + QStringLiteral("Documents/zz/song.mp3"));
    MakeSizedFile(Home + QStringLiteral("Desktop/zz/song.mp3"));
    QStringList entered;
    L->Frame->OnScanFolder = [&](TUltraComponent*, const QString& Folder) {
        for (const QString& t : std::as_const(kernelTrees)) {
            if (!Folder.startsWith(t)) continue;
            entered << Folder;
            // Inside /proc the walk would go on over the whole disk: the
            // first folder is enough.
            QMetaObject::invokeMethod(
                Window.get(), [this] { L->StopScan(); }, Qt::QueuedConnection);
        }
    };
    SetScanMode(0);
    L->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return L->ScanThread == nullptr || Done > 0; }, 60000));
    L->StopScan();
    EXPECT_EQ(entered, QStringList()) << "folders opened inside the kernel's trees";
    EXPECT_EQ(Done, 1);
    EXPECT_TRUE(L->MyComputerScanned);
    EXPECT_TRUE(Found.contains(Home + "Documents/zz/song.mp3")) << Found.join('\n').toStdString();
    EXPECT_TRUE(Found.contains(Home + "Desktop/zz/song.mp3")) << Found.join('\n').toStdString();
    mounts.clear();
    if (!skipped.isEmpty())
        GTEST_SKIP() << "the bind-mount rows need a process that may mount (root): "
                     << skipped.join("; ").toStdString();
}

TEST_F(ScanPassTest, BlankMaskListReportsOnlyPictures) {
    MakeSizedFile(Home + QStringLiteral("Documents/song.mp3"));
    MakeSizedFile(Home + QStringLiteral("Documents/cover.jpg"), 20000);
    WriteText(L->WorkPath + "ScanFileExts.dat", "\r\n");
    L->LoadScanSettings();
    SetScanMode(1);
    ASSERT_TRUE(RunScanToEnd());
    EXPECT_EQ(Found, QStringList{Home + "Documents/cover.jpg"});
}

TEST_F(ScanPassTest, PauseHoldsTheScanAndStopWhilePausedReturns) {
    for (int i = 0; i < 5; ++i) MakeSizedFile(Home + QStringLiteral("Documents/%1.mp3").arg(i));
    SetScanMode(1);
    OnFound = [&](TUltraScanFrame*) {
        if (Found.size() == 1) L->PauseScan();
    };
    L->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return Found.size() == 1; }));
    zyntest::Pump(50);
    EXPECT_EQ(Found.size(), 1);
    EXPECT_TRUE(L->ScanPaused());
    L->ResumeScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return Done == 1; }));
    EXPECT_EQ(Found.size(), 5);
    // Again from the start, paused, then stopped.
    L->MyComputerScanned = false;
    Found.clear();
    L->StartScan();
    ASSERT_TRUE(zyntest::WaitFor([&] { return Found.size() == 1; }));
    L->StopScan();
    EXPECT_EQ(L->ScanThread, nullptr);
    EXPECT_FALSE(L->ScanPaused());
    EXPECT_EQ(Done, 1);
}

// The scan thread kept from running inside a step of its walk, as a thread
// at idle priority is on a busy machine: Stop, a new scan begun at once and
// the library's close each return with the event loop turning. Once the
// thread runs again the stopped walk hands nothing more over; the new scan
// reports every file once, in order; the close leaves nothing behind.
TEST_F(ScanPassTest, StopRescanAndCloseNeverWaitForAHeldScanThread) {
    QStringList files;
    for (const char* n : {"Desktop/a/1.mp3", "Desktop/b/2.mp3", "Documents/c/3.mp3", "Documents/d/4.mp3"}) {
        files << Home + QLatin1String(n);
        MakeSizedFile(files.last());
    }
    SetScanMode(1);
    enum TThen { tnStop, tnRescan, tnClose };
    for (const TThen then : {tnStop, tnRescan, tnClose}) {
        SCOPED_TRACE(then);
        // The hold: the walk's third pause waits until released (or, so a
        // stop that waits for the thread fails rather than hangs, for
        // twenty seconds, far longer than the loop may stand still).
        struct THold {
            std::mutex Mutex;
            std::condition_variable Changed;
            int Pauses = 0;
            bool Holding = false, Released = false;
        };
        auto hold = std::make_shared<THold>();
        L->Frame->ScanAccelerated = false;
        L->Frame->Sleeper = [hold](int) {
            std::unique_lock lock(hold->Mutex);
            if (++hold->Pauses != 3) return;
            hold->Holding = true;
            hold->Changed.notify_all();
            hold->Changed.wait_for(lock, std::chrono::seconds(20), [&] { return hold->Released; });
        };
        auto release = [hold] {
            {
                std::lock_guard lock(hold->Mutex);
                hold->Released = true;
            }
            hold->Changed.notify_all();
        };
        Found.clear();
        Done = 0;
        L->MyComputerScanned = false;
        L->StartScan();
        ASSERT_TRUE(zyntest::WaitFor([&] {
            std::lock_guard lock(hold->Mutex);
            return hold->Holding;
        }));
        const QPointer<QThread> thread = L->ScanThread.get();
        const std::weak_ptr<TUltraScanFrame> frame = L->Frame;
        zyntest::LoopGapMeter gaps;
        gaps.Start();
        switch (then) {
        case tnStop: L->StopScan(); break;
        case tnRescan:
            // As the rescan window's begin does: a scan of everything anew.
            L->StopScan();
            L->MyComputerScanned = false;
            L->SetLastPath(QString());
            L->SetSkipLast(false);
            L->StartScan();
            break;
        case tnClose: Center.reset(); break;
        }
        zyntest::Pump(20);
        gaps.Stop();
        EXPECT_LT(gaps.Longest(), 3000) << "ms: the event loop stood still";
        const QStringList beforeRelease = Found;
        release();
        if (then == tnClose) {
            L = nullptr;
            // The thread ends by itself and frees what it held.
            EXPECT_TRUE(zyntest::WaitFor([&] { return frame.expired() && thread.isNull(); }, 60000));
            EXPECT_EQ(Found, beforeRelease);
            continue;
        }
        EXPECT_TRUE(zyntest::WaitFor([&] { return thread.isNull(); }, 60000)) << "the stopped thread never ended";
        if (then == tnStop) {
            ASSERT_TRUE(zyntest::WaitFor([&] { return !L->ScanEnding(); }, 60000));
            zyntest::Pump(50);
            EXPECT_EQ(Found, beforeRelease) << "handed over after the stop";
            EXPECT_EQ(Done, 0);
            EXPECT_FALSE(L->MyComputerScanned);
            EXPECT_TRUE(L->SkipLast());
            // The next scan goes on from where the stopped one ended: no
            // file is missed.
            ASSERT_TRUE(RunScanToEnd());
            for (const QString& f : files) EXPECT_TRUE(Found.contains(f)) << f.toStdString();
            EXPECT_TRUE(L->MyComputerScanned);
            continue;
        }
        // The new scan walks once the stopped walk is out of the frame, and
        // it alone reports: every file once, in the walk's order.
        ASSERT_TRUE(zyntest::WaitFor([&] { return Done == 1; }, 60000)) << "the new scan never ended";
        zyntest::Pump(50);
        EXPECT_EQ(Found.mid(beforeRelease.size()), files);
        EXPECT_TRUE(L->MyComputerScanned);
        EXPECT_FALSE(L->ScanEnding());
    }
}

TEST_F(LocalManagerTest, NotifyModeFiresTheRootsChangeRegistry) {
    int heard = 0;
    Center->NotifyMan()->AddFileChangeHandler(this, [&](void* sender) {
        EXPECT_EQ(sender, this);
        ++heard;
    });
    EXPECT_EQ(L->NotifyMan, Center->NotifyMan());
    L->SetNotifyMode(true);
    EXPECT_EQ(L->Frame->NotifyMode(), 1);
    ASSERT_TRUE(static_cast<bool>(L->Frame->OnFilesChanged));
    L->Frame->OnFilesChanged(L->Frame.get());
    EXPECT_EQ(heard, 1);
    L->SetNotifyMode(false);
    EXPECT_EQ(L->Frame->NotifyMode(), 0);
}

TEST_F(LocalManagerTest, ScanListsAreWrittenOnlyWhenTheyChangedAndReadBackEqual) {
    const QString work = L->WorkPath;
    const QStringList names{"GeneralMusicPaths.dat", "ExcludeRootPaths.dat", "ScanFileExts.dat"};
    L->SaveScanSettings();
    std::vector<std::unique_ptr<zyntest::PinnedFile>> pins;
    for (const QString& n : names) {
        pins.push_back(std::make_unique<zyntest::PinnedFile>(work + n));
        ASSERT_TRUE(pins.back()->Pinned()) << n.toStdString();
    }
    // A later start that changes nothing: neither save touches the files,
    // and the songs manager's save in memory carries none of them.
    {
        TKvoMediaCenter again;
        TKvoLocalManager* l = again.LocalMan();
        l->WorkPath = work;
        l->LoadScanSettings();
        EXPECT_TRUE(l->ScanSettingsImage().empty());
        l->SaveScanSettings();
        for (size_t i = 0; i < pins.size(); ++i) EXPECT_TRUE(pins[i]->Untouched()) << names[int(i)].toStdString();
        // One list edited: only its file is written, and it reads back.
        l->ExcludeRootPaths << QStringLiteral("Temp Files");
        const std::vector<TKvoDataFileImage> image = l->ScanSettingsImage();
        ASSERT_EQ(image.size(), 1u);
        EXPECT_EQ(image[0].FileName, work + "ExcludeRootPaths.dat");
        l->SaveScanSettings();
        EXPECT_TRUE(pins[0]->Untouched());
        EXPECT_FALSE(pins[1]->Untouched());
        EXPECT_TRUE(pins[2]->Untouched());
    }
    TKvoMediaCenter reread;
    reread.LocalMan()->WorkPath = work;
    reread.LocalMan()->LoadScanSettings();
    EXPECT_EQ(reread.LocalMan()->ExcludeRootPaths, L->ExcludeRootPaths + QStringList{"Temp Files"});
    EXPECT_EQ(reread.LocalMan()->GeneralMusicPaths, L->GeneralMusicPaths);
    EXPECT_EQ(reread.LocalMan()->ScanFileExts, L->ScanFileExts);
}
