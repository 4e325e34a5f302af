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
#include <unistd.h>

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
