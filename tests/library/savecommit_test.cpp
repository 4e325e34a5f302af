// One save of the library is one unit on disk: a save killed (SIGKILL) at
// every step of putting its files in place leaves a library that the next
// start reads whole, either the save before or the save after, with every
// reference between the files resolved and nothing told; and a cut-off save
// whose files were damaged since is told, never read as whole.
#include "../../bench/benchlibrary.h"
#include "librarytestsupport.h"

#include "library/kvolibrarycommit.h"
#include "library/kvomediagroups.h"
#include "library/kvomyhabits.h"
#include "library/kvorefitems.h"
#include "support/childentry.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// A small library: every collection holds items that name the others'.
// The save after it holds another one, of more songs in other folders.
BenchLibraryShape SmallShape(bool After = false) {
    BenchLibraryShape shape;
    shape.Songs = After ? 400 : 300;
    shape.Playlists = 3;
    if (After) shape.Root = QStringLiteral("/home/user/Other");
    return shape;
}

// The child: loads the library of ZYN_COMMIT_FOLDER, puts the library
// after in its place (every data file changes; the ids are handed out
// again from 1, so a file of either save names items of the other) and
// saves, as the save thread writes a save. Each step of the commit is printed; at step
// ZYN_COMMIT_STOP it waits to be killed.
int SaveStoppedAtStep(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetApplicationFile(qEnvironmentVariable("ZYN_COMMIT_FOLDER") + QStringLiteral("/ZynPlayer"));
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    TKvoLibraryCommit::SetStepHookForTesting([](int Step, const char* What) {
        std::printf("step %d %s\n", Step, What);
        std::fflush(stdout);
        if (Step == qEnvironmentVariableIntValue("ZYN_COMMIT_STOP"))
            for (;;) ::pause();
    });
    TKvoMediaManager m;
    m.LoadLibrary();
    m.ClearAll();
    for (uint32_t* counter : {&m.MaxFileId, &m.MaxDirectoryId, &m.MaxSongId, &m.MaxAlbumId, &m.MaxArtistId,
                              &m.MaxGenreId, &m.MaxCombineAlbumId})
        *counter = 0;
    BuildBenchLibrary(m, SmallShape(true));
    TKvoTopHitsSongItem* hit = m.NewTopHitsSongEntry();
    hit->SongItem()->SetSongId(1);
    m.MyHabits()->TopHitsSongs()->AddHit(hit);
    TKvoMediaManager::WriteLibraryImage(m.SaveLibraryToMemory());
    std::printf("saved\n");
    std::fflush(stdout);
    return 0;
}
ZYN_CHILD_ENTRY(library_save_stopped_at_step, SaveStoppedAtStep);

using FolderBytes = QMap<QString, QByteArray>;

// Every file of a library folder (hidden ones too) with its bytes.
FolderBytes FolderFiles(const QString& Folder) {
    FolderBytes out;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        out.insert(it.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

void WriteFolder(const QString& Folder, const FolderBytes& Content) {
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
    for (auto it = Content.cbegin(); it != Content.cend(); ++it) {
        QFile f(Folder + QLatin1Char('/') + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
}

// The steps the child printed; the last line is "saved" or the stop.
struct ChildRun {
    QStringList Steps;
    bool Saved = false;
    QString Error;
};

// Runs the child on the program folder Root, stopped at Stop (0: never) and
// killed there.
ChildRun RunChild(const QString& Root, int Stop) {
    ChildRun r;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYN_TEST_CHILD"), QStringLiteral("library_save_stopped_at_step"));
    env.insert(QStringLiteral("ZYN_COMMIT_FOLDER"), Root);
    env.insert(QStringLiteral("ZYN_COMMIT_STOP"), QString::number(Stop));
    child.setProcessEnvironment(env);
    child.start(zyntest::SelfPath(), {});
    QByteArray out;
    const QByteArray stopped = "step " + QByteArray::number(Stop) + ' ';
    while (!out.contains("saved\n") && !(Stop > 0 && out.contains(stopped) && out.endsWith('\n'))) {
        if (!child.waitForReadyRead(60000)) {
            r.Error = QStringLiteral("the child said nothing more: ") + QString::fromUtf8(out) +
                      QString::fromUtf8(child.readAllStandardError());
            break;
        }
        out += child.readAllStandardOutput();
    }
    if (child.state() != QProcess::NotRunning) ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
    out += child.readAllStandardOutput();
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line == QLatin1String("saved")) r.Saved = true;
        else if (line.startsWith(QLatin1String("step "))) r.Steps << line.section(QLatin1Char(' '), 2);
    }
    return r;
}

// Every reference between the collections that finds nothing.
QStringList Unresolved(TKvoMediaManager* M) {
    QStringList out;
    TKvoAllSongLinks* songs = M->Songs();
    for (int i = 0; i < songs->SongCount(); ++i) {
        const TKvoSongItem* s = songs->GetSong(i);
        if (!M->Files()->FindFileById(s->FileId())) out << QStringLiteral("song %1: file").arg(s->SongId);
        if (s->AlbumId() > 0 && !M->Albums()->FindAlbumById(s->AlbumId()))
            out << QStringLiteral("song %1: album").arg(s->SongId);
        if (s->ArtistId() > 0 && !M->Artists()->FindArtistById(s->ArtistId()))
            out << QStringLiteral("song %1: artist").arg(s->SongId);
    }
    for (int i = 0; i < M->Files()->GetFileCount(); ++i) {
        const TKvoFileItem* f = M->Files()->GetFile(i);
        if (!f->GetSongItem()) out << QStringLiteral("file %1: song").arg(f->FileId);
        if (!M->Directories()->FindDirectoryById(f->DirId)) out << QStringLiteral("file %1: folder").arg(f->FileId);
    }
    for (int i = 0; i < M->Directories()->GetCount(); ++i) {
        const TKvoDirectoryItem* d = M->Directories()->GetDirectory(i);
        for (int k = 0; k < d->GetCount(); ++k)
            if (!M->Files()->FindFileById(static_cast<TKvoRefFileItem*>(d->GetItem(k))->FileId()))
                out << QStringLiteral("folder %1: file").arg(d->DirId);
    }
    for (int i = 0; i < M->Albums()->GetAlbumCount(); ++i) {
        const TKvoAlbumItem* a = M->Albums()->GetAlbum(i);
        for (int k = 0; k < a->GetSongCount(); ++k)
            if (!a->GetSong(k)) out << QStringLiteral("album %1: song").arg(a->AlbumId);
    }
    for (int i = 0; i < M->Artists()->GetArtistCount(); ++i) {
        const TKvoArtistItem* a = M->Artists()->GetArtist(i);
        for (int k = 0; k < a->GetCount(); ++k)
            if (!static_cast<TKvoRefAlbumItem*>(a->GetItem(k))->FindAlbumItem())
                out << QStringLiteral("artist %1: album").arg(a->ArtistId);
    }
    for (int i = 0; i < M->CombineAlbums()->GetCombineAlbumCount(); ++i) {
        const TKvoCombineAlbumItem* c = M->CombineAlbums()->GetCombineAlbum(i);
        for (int k = 0; k < c->SongCount(); ++k)
            if (!c->GetSong(k)) out << QStringLiteral("combined album %1: song").arg(c->AlbumId);
    }
    for (int i = 0; i < M->Genres()->GetGenreCount(); ++i) {
        const TKvoGenreItems* g = M->Genres()->GetGenre(i);
        for (int k = 0; k < g->GetSongCount(); ++k)
            if (!g->GetSong(k)) out << QStringLiteral("genre %1: song").arg(g->Title());
    }
    for (int i = 0; i < M->Playlists()->PlaylistsCount(); ++i) {
        const TKvoPlaylistItems* p = M->Playlists()->GetPlaylist(i);
        for (int k = 0; k < p->GetCount(); ++k)
            if (!static_cast<TKvoPlaylistItem*>(p->GetItem(k))->SongItem()->GetSongItem())
                out << QStringLiteral("playlist %1: song").arg(p->Title());
    }
    TKvoAllMyHabitsLinks* h = M->MyHabits();
    for (TKvoMyHabitsItemsObject* list : {static_cast<TKvoMyHabitsItemsObject*>(h->MyFavoriteSongs()),
                                          static_cast<TKvoMyHabitsItemsObject*>(h->RecentlyPlayedSongs()),
                                          static_cast<TKvoMyHabitsItemsObject*>(h->TopHitsSongs())})
        for (int k = 0; k < list->GetCount(); ++k)
            if (!list->GetEntry(k)->Song()) out << QStringLiteral("habits %1: song").arg(list->Title());
    return out;
}

class LibrarySaveCommit : public LibraryFolderTest {
protected:
    // The library before the save (saved by this program) and after it.
    void SetUp() override {
        LibraryFolderTest::SetUp();
        TKvoMediaManager* m = NewManager();
        m->LoadLibrary();
        BuildBenchLibrary(*m, SmallShape());
        m->SaveLibrary(false);
        Manager.reset();
        Old = FolderFiles(LibDir());
        ASSERT_EQ(Old.keys(), Sorted(TKvoMediaManager::DataFileNames()));
        const ChildRun full = RunChild(Dir.path(), 0);
        ASSERT_TRUE(full.Saved) << full.Error.toStdString();
        Steps = full.Steps;
        New = FolderFiles(LibDir());
        ASSERT_EQ(New.keys(), Old.keys());
        for (const QString& name : Old.keys()) ASSERT_NE(New[name], Old[name]) << name.toStdString();
    }
    static QStringList Sorted(QStringList L) {
        L.sort();
        return L;
    }
    // The library folder put back as it was before the save.
    void PutBackOld() { ASSERT_NO_FATAL_FAILURE(WriteFolder(LibDir(), Old)); }

    FolderBytes Old, New;
    QStringList Steps;
};

}  // namespace

// A table over every step of the save: killed right after it, the library
// the next start reads is the old one up to the commit record, the new one
// from it on, each whole and every reference in it resolved, and the
// commit's own files are gone.
TEST_F(LibrarySaveCommit, KilledAfterAnyStepTheNextStartReadsOneWholeSave) {
    // Ten new files, the record, ten renames, the folder synced, the record
    // removed.
    ASSERT_EQ(Steps.size(), 23) << Steps.join(QLatin1Char(',')).toStdString();
    const int record = static_cast<int>(Steps.indexOf(QStringLiteral("record in place"))) + 1;
    ASSERT_EQ(record, 11);
    for (int stop = 1; stop <= Steps.size(); ++stop) {
        SCOPED_TRACE(QStringLiteral("killed after step %1 (%2)").arg(stop).arg(Steps[stop - 1]).toStdString());
        ASSERT_NO_FATAL_FAILURE(PutBackOld());
        const ChildRun run = RunChild(Dir.path(), stop);
        ASSERT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
        ASSERT_FALSE(run.Saved);
        ASSERT_EQ(run.Steps.size(), stop);

        EXPECT_EQ(LoadLibraryMessage(), QString());
        TKvoMediaManager* m = Manager.get();
        EXPECT_TRUE(m->DamagedFiles.isEmpty());
        EXPECT_TRUE(m->CommitProblems.isEmpty());
        const FolderBytes& expected = stop < record ? Old : New;
        EXPECT_EQ(FolderFiles(LibDir()).keys(), expected.keys());
        for (const QString& name : expected.keys())
            EXPECT_TRUE(FolderFiles(LibDir()).value(name) == expected[name])
                << name.toStdString() << " is not of the " << (stop < record ? "old" : "new") << " save";
        EXPECT_EQ(m->Songs()->SongCount(), SmallShape(stop >= record).Songs);
        EXPECT_EQ(Unresolved(m), QStringList());
        Manager.reset();
    }
}

// A save cut off after its record whose new file was damaged on the disk
// since, or whose record is not whole: the start says the library's last
// save could not be finished, never that all is well.
TEST_F(LibrarySaveCommit, ACutOffSaveThatCannotBeFinishedIsTold) {
    const int record = static_cast<int>(Steps.indexOf(QStringLiteral("record in place"))) + 1;
    struct Case {
        const char* Name;
        // Spoils the folder the killed save left.
        std::function<void(const QString& Folder)> Spoil;
        const char* Told;
    };
    const Case cases[] = {
        {"a new file damaged",
         [](const QString& Folder) {
             QFile f(Folder + QStringLiteral("AllSongLinks.dat.new"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(f.size() / 2);
             f.write("XXXX");
         },
         "AllSongLinks.dat"},
        {"the record cut short",
         [](const QString& Folder) {
             QFile f(Folder + TKvoLibraryCommit::RecordName());
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         "LibraryCommit.dat"},
        // Whatever else the record came to name is left alone: only the
        // library's own files are renamed over or removed.
        {"the record naming other files",
         [](const QString& Folder) {
             for (const char* other : {"Keep.txt", "Keep.txt.new"}) {
                 QFile keep(Folder + QLatin1String(other));
                 ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
                 keep.write("a person's file");
             }
             QFile f(Folder + TKvoLibraryCommit::RecordName());
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             QList<QByteArray> lines = f.readAll().split('\n');
             f.close();
             ASSERT_GE(lines.size(), 5);
             lines[1] = "remove Keep.txt";
             lines.insert(2, "replace 15 0 Keep.txt");
             lines.removeAt(3);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(lines.join('\n'));
         },
         "LibraryCommit.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(PutBackOld());
        const ChildRun run = RunChild(Dir.path(), record);
        ASSERT_EQ(run.Steps.size(), record) << run.Error.toStdString();
        ASSERT_NO_FATAL_FAILURE(c.Spoil(LibDir()));
        const QString told = LoadLibraryMessage();
        EXPECT_TRUE(told.contains(QStringLiteral("could not be finished"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.Told))) << told.toStdString();
        EXPECT_FALSE(Manager->CommitProblems.isEmpty());
        if (QLatin1String(c.Name) == QLatin1String("the record naming other files")) {
            EXPECT_TRUE(QFile::exists(LibDir() + QStringLiteral("Keep.txt"))) << "a file the record named was removed";
        }
        // Told once: the commit's files are gone, the next start reads what
        // is there.
        EXPECT_FALSE(QFile::exists(LibDir() + TKvoLibraryCommit::RecordName()));
        EXPECT_EQ(LoadLibraryMessage(), QString());
        Manager.reset();
    }
}

namespace {

// Watches a file for any open, read, write or change of it (by any name,
// a link's too): what the kernel queued by the time Touched is asked.
class FileWatch {
public:
    explicit FileWatch(const QString& Name) {
        FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0)
            FWatch = ::inotify_add_watch(FFd, QFile::encodeName(Name).constData(),
                                         IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF |
                                             IN_DELETE_SELF);
    }
    ~FileWatch() {
        if (FFd >= 0) ::close(FFd);
    }
    bool Watching() const { return FFd >= 0 && FWatch >= 0; }
    // The events queued since the last call (empty: none).
    QStringList Touched() {
        QStringList out;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                out << QStringLiteral("0x%1").arg(e->mask, 0, 16);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return out;
    }

private:
    int FFd = -1;
    int FWatch = -1;
};

// Bytes the process has read so far (every thread, any file).
qint64 BytesReadSoFar() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

bool Exists(const QString& Name) {
    struct stat st {};
    return ::lstat(QFile::encodeName(Name).constData(), &st) == 0;
}

bool IsRegularFile(const QString& Name) {
    struct stat st {};
    return ::lstat(QFile::encodeName(Name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QByteArray RecordOf(const QByteArray& Bytes, const char* Name) {
    return "ZynPlayer library commit\nreplace " + QByteArray::number(Bytes.size()) + ' ' +
           QByteArray::number(static_cast<uint>(crc32(0L, reinterpret_cast<const Bytef*>(Bytes.constData()),
                                                      static_cast<uInt>(Bytes.size()))),
                              16) +
           ' ' + Name + "\nend 1\n";
}

}  // namespace

// Links planted in the library folder lead nowhere: a new file of a cut-off
// save that is a link to a person's file (its size and CRC given by the
// record) is dropped as damaged, never read or renamed in; a library file
// that is a link is replaced by the next save of it, never written through.
// The person's file is neither opened nor changed.
TEST_F(LibrarySaveCommit, LinksInTheLibraryFolderAreNeverFollowed) {
    ASSERT_NO_FATAL_FAILURE(PutBackOld());
    // A person's file that is a library file too (of the other save): read
    // as the library, it would show that save's songs.
    const QString person = Dir.path() + QStringLiteral("/person/letter.dat");
    QDir().mkpath(QFileInfo(person).path());
    const QByteArray personBytes = New[QStringLiteral("AllSongLinks.dat")];
    {
        QFile f(person);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(personBytes);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(person).constData(),
                        QFile::encodeName(LibDir() + QStringLiteral("AllSongLinks.dat.new")).constData()),
              0);
    {
        QFile f(LibDir() + TKvoLibraryCommit::RecordName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(RecordOf(personBytes, "AllSongLinks.dat"));
    }
    FileWatch watch(person);
    ASSERT_TRUE(watch.Watching());

    const QString told = LoadLibraryMessage();
    EXPECT_TRUE(told.contains(QStringLiteral("could not be finished")) && told.contains(QStringLiteral("AllSongLinks")))
        << told.toStdString();
    EXPECT_EQ(Manager->Songs()->SongCount(), SmallShape().Songs);
    EXPECT_TRUE(IsRegularFile(LibDir() + QStringLiteral("AllSongLinks.dat")));
    EXPECT_FALSE(Exists(LibDir() + QStringLiteral("AllSongLinks.dat.new")));
    EXPECT_EQ(watch.Touched(), QStringList());

    // The library's songs file is a link now: a save of it alone replaces
    // the link.
    ASSERT_TRUE(QFile::remove(LibDir() + QStringLiteral("AllSongLinks.dat")));
    ASSERT_EQ(::symlink(QFile::encodeName(person).constData(),
                        QFile::encodeName(LibDir() + QStringLiteral("AllSongLinks.dat")).constData()),
              0);
    Manager->SaveSongs();
    EXPECT_TRUE(IsRegularFile(LibDir() + QStringLiteral("AllSongLinks.dat")));
    EXPECT_EQ(ReadAll(LibDir() + QStringLiteral("AllSongLinks.dat")), Old[QStringLiteral("AllSongLinks.dat")]);
    EXPECT_EQ(watch.Touched(), QStringList());
    // And so are a whole save's.
    for (const char* name : {"AllSongLinks.dat", "AllAlbumLinks.dat"}) {
        ASSERT_TRUE(QFile::remove(LibDir() + name));
        ASSERT_EQ(::symlink(QFile::encodeName(person).constData(), QFile::encodeName(LibDir() + name).constData()), 0);
    }
    Manager->SaveLibrary(false);
    for (const char* name : {"AllSongLinks.dat", "AllAlbumLinks.dat"}) {
        EXPECT_TRUE(IsRegularFile(LibDir() + name)) << name;
        EXPECT_EQ(ReadAll(LibDir() + name), Old[QLatin1String(name)]) << name;
    }
    EXPECT_EQ(watch.Touched(), QStringList());
    EXPECT_EQ(ReadAll(person), personBytes);
    EXPECT_EQ(LoadLibraryMessage(), QString());
    EXPECT_EQ(Manager->Songs()->SongCount(), SmallShape().Songs);
}

// A library copied off a disk that ignores case may hold a new file or a
// record of the commit under another case. The save removes it before
// writing its own, under the exact names the next start looks for: a save
// killed on either side of its record leaves one whole library, and nothing
// of the other case.
TEST_F(LibrarySaveCommit, ACommitFileOfAnotherCaseNeverTakesTheSave) {
    const int record = static_cast<int>(Steps.indexOf(QStringLiteral("record in place"))) + 1;
    ASSERT_GT(record, 1);
    struct Case {
        const char* Planted;
        int Stop;
    };
    const Case cases[] = {
        {"ALLSONGLINKS.DAT.NEW", 1},
        {"ALLSONGLINKS.DAT.NEW", record},
        {"librarycommit.DAT", record},
        {"librarycommit.DAT", record + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1, killed after step %2").arg(QLatin1String(c.Planted)).arg(c.Stop).toStdString());
        ASSERT_NO_FATAL_FAILURE(PutBackOld());
        {
            QFile f(LibDir() + QLatin1String(c.Planted));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("left over from another disk");
        }
        const ChildRun run = RunChild(Dir.path(), c.Stop);
        ASSERT_EQ(run.Steps.size(), c.Stop) << run.Error.toStdString();
        EXPECT_EQ(LoadLibraryMessage(), QString());
        const FolderBytes& expected = c.Stop < record ? Old : New;
        const FolderBytes now = FolderFiles(LibDir());
        EXPECT_EQ(now.keys(), expected.keys());
        for (const QString& name : expected.keys())
            EXPECT_TRUE(now.value(name) == expected[name])
                << name.toStdString() << " is not of the " << (c.Stop < record ? "old" : "new") << " save";
        EXPECT_EQ(Manager->Songs()->SongCount(), SmallShape(c.Stop >= record).Songs);
        EXPECT_EQ(Unresolved(Manager.get()), QStringList());
        Manager.reset();
    }
}

// A planted record or new file far larger than any commit writes is refused
// without being read: the record by its size, a new file by the size the
// record gives it. The start tells it and reads the old library.
TEST_F(LibrarySaveCommit, AHugePlantedCommitFileIsRefusedUnread) {
    constexpr qint64 kHuge = qint64(1) << 30;
    struct Case {
        const char* Name;
        const char* Huge;
        QByteArray Record;
    };
    const Case cases[] = {
        {"a huge record", "LibraryCommit.dat", QByteArray()},
        {"a huge new file", "AllSongLinks.dat.new", RecordOf(QByteArray(100, 'x'), "AllSongLinks.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(PutBackOld());
        if (!c.Record.isEmpty()) {
            QFile f(LibDir() + TKvoLibraryCommit::RecordName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Record);
        }
        // Sparse: no room on the disk, a gigabyte to whoever reads it.
        ASSERT_NO_FATAL_FAILURE(MakeSizedFile(LibDir() + QLatin1String(c.Huge), kHuge));
        const qint64 before = BytesReadSoFar();
        ASSERT_GE(before, 0);
        const QString told = LoadLibraryMessage();
        const qint64 read = BytesReadSoFar() - before;
        // The library itself is a few hundred kilobytes.
        EXPECT_LT(read, 64 << 20) << "bytes read by the start";
        EXPECT_TRUE(told.contains(QStringLiteral("could not be finished"))) << told.toStdString();
        EXPECT_EQ(Manager->Songs()->SongCount(), SmallShape().Songs);
        EXPECT_FALSE(Exists(LibDir() + QLatin1String(c.Huge)));
        Manager.reset();
    }
}
