// The device sync engine: what a run copies, how it fits the free space of a
// real (tmpfs) drive, what a failed or stopped copy leaves, and the events
// it reports on the main thread.
#include "library/kvosynchronizecenter.h"
#include "support/childentry.h"
#include "support/eventwait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace zyntest;

namespace {

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The generator starts from the given seed, so one size and seed yield the same bytes in each run
// and a failure can be repeated. Files whose contents a test must tell apart get different seeds.
QByteArray RandomBytes(qint64 size, quint32 seed) {
    // The bytes start out undefined, which is allowed because the loop writes each of them; a size
    // of 0 gives an empty array.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i) out[i] = char(gen.generate() & 0xFF);
    return out;
}

// Creates missing parent folders, so callers may name nested paths such as x/Song.mp3. The file is
// closed as the function returns, so the bytes are out of Qt's buffer before a caller gives the
// path to the engine.
bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An engine with its events recorded in arrival order.
struct Recorder {
    TKvoSynchronizeCenter engine;
    QStringList events;
    int progress = 0;
    bool done = false;
    // The callbacks keep a pointer to this Recorder, so it must stay where it was built. A test
    // may replace one of them, and then the matching record here is no longer kept.
    Recorder() {
        engine.OnSyncStart = [this](auto*) { events << "start"; };
        engine.OnSyncDone = [this](auto*) {
            events << "done";
            done = true;
        };
        engine.OnItemStart = [this](auto*, TKvoSyncItem* i) {
            events << "item " + QFileInfo(i->SrcFileName()).fileName();
        };
        // Progress is only counted and not put into events, so the event lists the tests compare
        // do not depend on the number of chunks.
        engine.OnItemProgress = [this](auto*, TKvoSyncItem*) { ++progress; };
        engine.OnItemDone = [this](auto*, TKvoSyncItem* i) {
            events << "ok " + QFileInfo(i->SrcFileName()).fileName();
        };
        engine.OnItemError = [this](auto*, TKvoSyncItem* i) {
            events << "error " + QFileInfo(i->SrcFileName()).fileName();
        };
    }
    TKvoSyncItem* Add(const QString& path) {
        TKvoSyncItem* item = engine.Items()->AddItem();
        // No wait after each chunk by default. The tests that stop or pause in mid-copy set a long
        // delay themselves.
        item->CopyDelayTickCount = 0;
        item->SetSrcFileName(path);
        return item;
    }
    bool Run(const QString& target) {
        // Cleared before the start, since a flag left from an earlier run would end the wait at
        // once. The events and the progress count are not cleared and add up over several runs.
        done = false;
        engine.TargetFolder = target;
        engine.StartSync();
        return WaitFor([this] { return done; }, 30000);
    }
};

// Hidden files are listed too, so a leftover partial file with a leading dot would show up in the
// comparisons. Subfolders are not listed, and a missing folder gives an empty list.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// ---------------------------------------------------------------- copies

TEST(SyncEngine, FilesAreCopiedWholeInChunksWithOneProgressPerChunk) {
    // A chunk is 65536 bytes: 100000 is one full chunk and 34464 bytes, so 2; 3 * 65536 + 1 is
    // three full chunks and a single byte, so 4. An empty file writes no chunk and reports no
    // progress, yet must still end as done.
    const struct {
        qint64 Size;
        int Progress;  // chunks written
    } cases[] = {{65536, 1}, {100000, 2}, {0, 0}, {3 * 65536 + 1, 4}};
    for (const auto& c : cases) {
        QTemporaryDir src, dst;
        const QString file = src.filePath(QString("song%1.mp3").arg(c.Size));
        ASSERT_TRUE(WriteFile(file, RandomBytes(c.Size, quint32(c.Size))));
        Recorder r;
        TKvoSyncItem* item = r.Add(file);
        EXPECT_EQ(item->State(), sisWaitSync);
        EXPECT_EQ(item->FileSize, c.Size);
        // Neither sub nor folder exists yet, so the run has to create the whole target path.
        ASSERT_TRUE(r.Run(dst.filePath("sub/folder")));
        const QString target = dst.filePath("sub/folder/" + QFileInfo(file).fileName());
        EXPECT_EQ(item->State(), sisSyncDone) << c.Size;
        EXPECT_EQ(FileSha256(target), FileSha256(file)) << c.Size;
        EXPECT_EQ(r.progress, c.Progress) << c.Size;
        EXPECT_EQ(item->CopiedSize.load(), c.Size);
        EXPECT_EQ(Entries(dst.filePath("sub/folder")), QStringList{QFileInfo(file).fileName()});
        const QString name = QFileInfo(file).fileName();
        EXPECT_EQ(r.events, (QStringList{"start", "item " + name, "ok " + name, "done"}));
        // After the done event the engine rests in state 3 with no current item. A stopped run
        // ends in the same state.
        EXPECT_EQ(r.engine.RunState(), 3);
        EXPECT_EQ(r.engine.CurrentIndex(), -1);
    }
}

// The kernel's copy within one file system, between two (a tmpfs and the
// test folder's), and the plain one: the same bytes, taken and put where
// each file's offset stands, and a source that ends early is an error.
TEST(SyncEngine, EveryWayOfCopyingMovesTheSameBytesFromWhereTheFilesStand) {
    QTemporaryDir here;
    std::unique_ptr<QTemporaryDir> shm;
    QStringList sourceFolders{here.path()};
    // Without a writable /dev/shm the test still runs, with the one source folder only. The target
    // stays in the first folder, so only the source moves to another file system.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zyn_sync_XXXXXX"));
        if (shm->isValid()) sourceFolders << shm->path();
    }
    const QByteArray data = RandomBytes(300000, 3);
    const QByteArray head("0123456789");
    for (const QString& folder : sourceFolders)
        for (const auto way : {TKvoChunkCopier::Range, TKvoChunkCopier::Send, TKvoChunkCopier::Buffer}) {
            SCOPED_TRACE(qPrintable(QString("%1, way %2").arg(folder).arg(int(way))));
            const QString source = folder + "/source.bin", target = here.filePath("target.bin");
            ASSERT_TRUE(WriteFile(source, data));
            const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
            // The target is shared by all rounds of both loops; truncating it keeps the bytes of
            // the previous way from passing for those of this one.
            const int out =
                ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            // Both files start away from offset 0, the source at 1000 and the target behind 10
            // bytes of head. A copier that began at the start of either file would give other
            // bytes in the comparison below.
            ASSERT_EQ(::lseek(in, 1000, SEEK_SET), 1000);
            ASSERT_EQ(::write(out, head.constData(), size_t(head.size())), head.size());
            TKvoChunkCopier copier(way);
            EXPECT_TRUE(copier.Copy(in, out, 65536));
            // A length of 0 succeeds and moves neither offset, so the sums below hold only the
            // other two copies: 65536 + 100000 = 165536.
            EXPECT_TRUE(copier.Copy(in, out, 0));
            EXPECT_TRUE(copier.Copy(in, out, 100000));
            // Seeking by 0 from the current place only reads the offset. The source must stand at
            // 166536 and the target at 165546, which shows that each copy went on where the last
            // one ended.
            EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 1000 + 165536);
            EXPECT_EQ(::lseek(out, 0, SEEK_CUR), head.size() + 165536);
            QFile written(target);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_TRUE(written.readAll() == head + data.mid(1000, 165536));
            // Only 133464 bytes are left in the source.
            EXPECT_FALSE(copier.Copy(in, out, 200000));
            ::close(in);
            ::close(out);
        }
}

TEST(SyncEngine, ALongerExistingTargetEndsWithExactlyTheSourceBytes) {
    QTemporaryDir src, dst;
    const QString file = src.filePath("a.mp3");
    ASSERT_TRUE(WriteFile(file, RandomBytes(100000, 1)));
    // The old target is 200000 bytes longer than the source, so overwriting it without cutting it
    // would leave a tail of old bytes. A file already on the device is replaced and gets no
    // numbered neighbour.
    ASSERT_TRUE(WriteFile(dst.filePath("a.mp3"), RandomBytes(300000, 2)));
    Recorder r;
    r.Add(file);
    ASSERT_TRUE(r.Run(dst.path()));
    EXPECT_EQ(QFileInfo(dst.filePath("a.mp3")).size(), 100000);
    EXPECT_EQ(FileSha256(dst.filePath("a.mp3")), FileSha256(file));
}

TEST(SyncEngine, EqualNamesFromTwoFoldersGetNumberedTargets) {
    QTemporaryDir src, dst;
    // The third name differs from the others in case only and still counts as equal, so it gets
    // the number 3 while keeping its own capitals.
    const QString one = src.filePath("x/Song.mp3"), two = src.filePath("y/Song.mp3"),
                  three = src.filePath("z/SONG.mp3");
    ASSERT_TRUE(WriteFile(one, RandomBytes(1000, 1)));
    ASSERT_TRUE(WriteFile(two, RandomBytes(2000, 2)));
    ASSERT_TRUE(WriteFile(three, RandomBytes(3000, 3)));
    Recorder r;
    r.Add(one);
    r.Add(two);
    r.Add(three);
    ASSERT_TRUE(r.Run(dst.path()));
    // The listing sorts by character code: a capital O comes before a small o, and the space of
    // "Song (2)" before the dot of "Song.mp3".
    EXPECT_EQ(Entries(dst.path()), (QStringList{"SONG (3).mp3", "Song (2).mp3", "Song.mp3"}));
    EXPECT_EQ(FileSha256(dst.filePath("Song.mp3")), FileSha256(one));
    EXPECT_EQ(FileSha256(dst.filePath("Song (2).mp3")), FileSha256(two));
    EXPECT_EQ(FileSha256(dst.filePath("SONG (3).mp3")), FileSha256(three));
}

// A song the list names more than once, by the same path or another
// spelling of it, lands on the device once; every entry of it ends done,
// pointing at that one copy, and the free space counts it once.
TEST(SyncEngine, ASongNamedTwiceInTheListLandsOnce) {
    QTemporaryDir src, dst;
    const QString song = src.filePath("b/b.MP3"), other = src.filePath("c.mp3");
    ASSERT_TRUE(WriteFile(song, RandomBytes(70000, 4)));
    ASSERT_TRUE(WriteFile(other, RandomBytes(1000, 5)));
    // A symbolic link has a name of its own, so its entry can be matched to the song only through
    // the file it leads to.
    ASSERT_TRUE(QFile::link(song, src.filePath("link.MP3")));
    Recorder r;
    // Room for the two files, not for three copies.
    r.engine.FreeSpaceQuery = [](const QString&) { return std::optional<uint64_t>(75000); };
    // Four of the five entries lead to the same song. The song and the other file need 71000
    // bytes, which fit into 75000; counting the song just twice would already need 141000.
    const QList<TKvoSyncItem*> items{r.Add(song), r.Add(other), r.Add(song), r.Add(src.path() + "/b/./b.MP3"),
                                     r.Add(src.filePath("link.MP3"))};
    ASSERT_TRUE(r.Run(dst.path()));
    EXPECT_EQ(Entries(dst.path()), (QStringList{"b.MP3", "c.mp3"}));
    EXPECT_EQ(FileSha256(dst.filePath("b.MP3")), FileSha256(song));
    for (TKvoSyncItem* item : items) {
        EXPECT_EQ(item->State(), sisSyncDone) << item->SrcFileName().toStdString();
        // The entry made through the link must also point at b.MP3, the one copy, and not at a
        // link.MP3 of its own.
        EXPECT_EQ(QFileInfo(item->CopyTarget).fileName(), QFileInfo(item->SrcFileName()).fileName() == "c.mp3"
                                                              ? QStringLiteral("c.mp3")
                                                              : QStringLiteral("b.MP3"));
    }
    // Only the entry that is really copied reports a start for this name; the repeated ones go
    // straight to done.
    EXPECT_EQ(r.events.count("item b.MP3"), 1);
    // Events carry the name of the entry's own source. Three entries end in b.MP3, and the fourth
    // reports as link.MP3, so it is not counted here.
    EXPECT_EQ(r.events.count("ok b.MP3"), 3);
}

TEST(SyncEngine, ATargetThatIsItsOwnSourceIsRefusedAndTheFileKept) {
    QTemporaryDir src;
    const QString file = src.filePath("a.mp3");
    ASSERT_TRUE(WriteFile(file, RandomBytes(200000, 7)));
    // Taken before the run, because afterwards source and target are one file and comparing them
    // with each other would prove nothing.
    const QByteArray before = FileSha256(file);
    Recorder r;
    TKvoSyncItem* item = r.Add(file);
    // The same folder by another spelling of its path.
    ASSERT_TRUE(r.Run(src.path() + "/./"));
    EXPECT_EQ(item->State(), sisSyncFailed);
    EXPECT_EQ(FileSha256(file), before);
    EXPECT_EQ(Entries(src.path()), QStringList{"a.mp3"});
    EXPECT_TRUE(r.events.contains("error a.mp3"));
}

TEST(SyncEngine, StoppingInsideACopyRemovesItAndEndsTheRunFinished) {
    QTemporaryDir src, dst;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << src.filePath(QString("s%1.mp3").arg(i));
        // Five chunks each, so a stop at the first progress message of the second file leaves most
        // of it uncopied.
        ASSERT_TRUE(WriteFile(files.back(), RandomBytes(5 * 65536, quint32(i))));
    }
    Recorder r;
    TKvoSyncItem* first = r.Add(files[0]);
    TKvoSyncItem* second = r.Add(files[1]);
    TKvoSyncItem* third = r.Add(files[2]);
    // The second file waits after each chunk until the stop wakes it.
    second->CopyDelayTickCount = 600000;
    bool stopped = false;
    // This replaces the Recorder's own handler, so r.progress stays 0 here. The stop is called
    // from inside an event of the running engine, and the flag keeps it to a single call.
    r.engine.OnItemProgress = [&](auto*, TKvoSyncItem* item) {
        if (item == second && !stopped) {
            stopped = true;
            EXPECT_TRUE(r.engine.IsSyncing());
            r.engine.StopSync();
        }
    };
    // A stopped run must still send its done event, or this wait would time out.
    ASSERT_TRUE(r.Run(dst.path()));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(first->State(), sisSyncDone);
    EXPECT_EQ(second->State(), sisSyncFailed);
    EXPECT_LT(second->CopiedSize.load(), second->FileSize);
    // The item behind the stopped one is never started: it keeps its waiting state and has no
    // event in the list below.
    EXPECT_EQ(third->State(), sisWaitSync);
    EXPECT_EQ(Entries(dst.path()), QStringList{"s0.mp3"});
    EXPECT_EQ(r.events, (QStringList{"start", "item s0.mp3", "ok s0.mp3", "item s1.mp3", "error s1.mp3", "done"}));
    // Finished, so the list can be checked and edited again.
    EXPECT_FALSE(r.engine.IsSyncing());
    EXPECT_EQ(r.engine.RunState(), 3);
}

TEST(SyncEngine, PauseHoldsTheCopyBetweenChunksUntilResumed) {
    QTemporaryDir src, dst;
    const QString file = src.filePath("p.mp3");
    ASSERT_TRUE(WriteFile(file, RandomBytes(4 * 65536, 9)));
    Recorder r;
    TKvoSyncItem* item = r.Add(file);
    // The worker waits after the first chunk until the pause takes over.
    item->CopyDelayTickCount = 600000;
    bool paused = false;
    r.engine.OnItemProgress = [&](auto*, TKvoSyncItem*) {
        if (!paused) {
            paused = true;
            r.engine.PauseResume();
        }
    };
    // Run() is not used, because it waits for the done event, which cannot come while the copy is
    // paused.
    r.engine.TargetFolder = dst.path();
    r.engine.StartSync();
    ASSERT_TRUE(WaitFor([&] { return paused; }, 60000));
    ASSERT_TRUE(r.engine.IsPaused());
    // Gives the worker and any late messages time to act, so the checks below see a copy that is
    // really held after one chunk of four.
    Pump(100);
    EXPECT_EQ(item->CopiedSize.load(), 65536);
    EXPECT_EQ(item->State(), sisCopying);
    EXPECT_FALSE(r.done);
    // The final name does not exist while the copy is under way, so a half-copied song cannot be
    // taken for a whole one.
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("p.mp3")));
    // Must come before the resume: with the long delay still set, the worker would wait again
    // after the next chunk and outlast the time limit below.
    item->CopyDelayTickCount = 0;
    r.engine.PauseResume();
    ASSERT_TRUE(WaitFor([&] { return r.done; }, 60000));
    EXPECT_EQ(item->State(), sisSyncDone);
    EXPECT_EQ(FileSha256(dst.filePath("p.mp3")), FileSha256(file));
}

TEST(SyncEngine, NoRoomOrAFailedQueryMarksEveryWaitingItemUnused) {
    // An empty answer stands for a failed query and 0 for a full drive; both must lead to the same
    // result.
    const std::optional<uint64_t> answers[] = {std::nullopt, uint64_t(0)};
    for (const auto& answer : answers) {
        QTemporaryDir src, dst;
        Recorder r;
        r.engine.FreeSpaceQuery = [answer](const QString&) { return answer; };
        for (int i = 0; i < 2; ++i) {
            const QString f = src.filePath(QString("%1.mp3").arg(i));
            ASSERT_TRUE(WriteFile(f, RandomBytes(1000, quint32(i))));
            r.Add(f);
        }
        // Having nothing to copy is no reason to hang: the run must still report that it is done.
        ASSERT_TRUE(r.Run(dst.path()));
        EXPECT_EQ(r.engine.Items()->GetItem(0)->State(), sisUnused);
        EXPECT_EQ(r.engine.Items()->GetItem(1)->State(), sisUnused);
        EXPECT_TRUE(Entries(dst.path()).isEmpty());
    }
}

TEST(SyncEngine, SourceNamesSetTheStateAndSize) {
    QTemporaryDir src;
    ASSERT_TRUE(WriteFile(src.filePath("a.mp3"), RandomBytes(1234, 1)));
    TKvoSynchronizeCenter engine;
    QList<TKvoSyncItemState> changes;
    // Messages arrive later through the event loop, so the list is checked only after waiting, and
    // each entry is the state at delivery.
    engine.OnItemStateChanged = [&](auto*, TKvoSyncItem* i) { changes << i->State(); };
    TKvoSyncItem* item = engine.Items()->AddItem();
    // A marker value: a source that does not exist must leave the size as it was, while an
    // existing one overwrites it with 1234.
    item->FileSize = 99;
    item->SetSrcFileName(src.filePath("missing.mp3"));
    EXPECT_EQ(item->State(), sisReady);
    EXPECT_EQ(item->FileSize, 99);
    item->SetSrcFileName(src.filePath("a.mp3"));
    EXPECT_EQ(item->State(), sisWaitSync);
    EXPECT_EQ(item->FileSize, 1234);
    item->SetSrcFileName(src.filePath("a.mp3"));  // no change, no message
    item->SetSrcFileName(QString());
    EXPECT_EQ(item->State(), sisReady);
    // Two of the four names change the state: the existing file from ready to waiting, and the
    // empty name back to ready. The missing file leaves it at ready, and the repeated name changes
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return changes.size() == 2; }));
    // The wait ends as soon as two messages are in, so a surplus third one needs this extra time
    // to show itself.
    Pump(20);
    EXPECT_EQ(changes.size(), 2);
}

// ---------------------------------------------------------------- a real 1 MiB drive

namespace {

// Runs inside its own mount namespace (started through unshare -m): mounts
// a 1 MiB tmpfs and syncs the files ZYN_SYNC_FILES names into it; prints
// one line per item state and one per file left on the drive.
int SyncOnSmallDrive(int argc, char** argv) {
    // Built before the engine, because events queued for the main thread are delivered through
    // Qt's event loop, which needs an application object.
    QCoreApplication app(argc, argv);
    QTemporaryDir mountPoint;
    // A refused mount prints a marker and still exits with 0, so the parent can tell it from a
    // failed unshare and skip with a fitting reason.
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=1m") != 0) {
        std::printf("nomount\n");
        return 0;
    }
    {
        // The enclosing block destroys the engine before the unmount, which would fail as busy
        // while a file on the drive is still open.
        Recorder r;
        // In this case the engine is told that 1 TiB is free, so a file too large for the drive
        // passes the space check and the real drive fills up during the copy. In the other case
        // the engine asks the drive itself.
        if (qEnvironmentVariable("ZYN_SYNC_CASE") == "full")
            r.engine.FreeSpaceQuery = [](const QString&) { return std::optional<uint64_t>(uint64_t(1) << 40); };
        // The paths are joined with semicolons by the parent, so none of them may contain one.
        for (const QString& f : qEnvironmentVariable("ZYN_SYNC_FILES").split(';')) r.Add(f);
        r.Run(mountPoint.path() + "/music");
        for (int i = 0; i < r.engine.Items()->Count(); ++i)
            std::printf("state %d %d\n", i, int(r.engine.Items()->GetItem(i)->State()));
        for (const QString& f : Entries(mountPoint.path() + "/music"))
            std::printf("file %s %lld\n", qPrintable(f), QFileInfo(mountPoint.path() + "/music/" + f).size());
        // Output to a pipe is buffered, so it is pushed out here, before the unmount and the end
        // of the process.
        std::fflush(stdout);
    }
    ::umount(QFile::encodeName(mountPoint.path()).constData());
    return 0;
}
// The name must equal the value the parent puts into ZYN_TEST_CHILD.
ZYN_CHILD_ENTRY(sync_small_drive, SyncOnSmallDrive);

// Starts this test program again as a child and returns its output lines. A reason is put into why
// when the drive could not be set up, and callers must skip on it before looking at the lines;
// otherwise why is left untouched.
QStringList RunOnSmallDrive(const QString& kase, const QStringList& files, QString& why) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZYN_TEST_CHILD", "sync_small_drive");
    env.insert("ZYN_SYNC_CASE", kase);
    env.insert("ZYN_SYNC_FILES", files.join(';'));
    p.setProcessEnvironment(env);
    // A mount namespace of its own with private propagation keeps the child's tmpfs out of the
    // system's mount table, and it vanishes with the child.
    p.start("unshare", {"-m", "--propagation", "private", zyntest::SelfPath()});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        why = "unshare -m could not run the test in a mount namespace: " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    // Dropping empty parts removes the piece behind the last line break, so the list can be
    // compared line by line with what the child printed.
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (out.contains("nomount")) why = "no tmpfs can be mounted here (needs CAP_SYS_ADMIN in a mount namespace)";
    return out;
}

}  // namespace

TEST(SyncEngineOnSmallDrive, OnlyTheItemsThatFitTheFreeSpaceAreCopied) {
    QTemporaryDir src;
    QStringList files;
    const int sizes[] = {600 * 1024, 600 * 1024, 100 * 1024};
    for (int i = 0; i < 3; ++i) {
        files << src.filePath(QString("%1.mp3").arg(i));
        ASSERT_TRUE(WriteFile(files.back(), RandomBytes(sizes[i], quint32(i))));
    }
    QString why;
    const QStringList out = RunOnSmallDrive("fit", files, why);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    // The first file takes 614400 of 1048576 bytes and leaves at most 434176, too little for the
    // second. The third, with 102400, would fit into that rest but is left out too: once an item
    // does not fit, those after it are not tried.
    EXPECT_EQ(out, (QStringList{"state 0 6", "state 1 3", "state 2 3", "file 0.mp3 614400"}));
}

TEST(SyncEngineOnSmallDrive, ADriveThatFillsUpMidCopyLeavesNoPartialFile) {
    QTemporaryDir src;
    const QString big = src.filePath("big.mp3"), small = src.filePath("small.mp3");
    // Twice the size of the drive, so the copy has to fail part way, whatever the drive needs for
    // itself.
    ASSERT_TRUE(WriteFile(big, RandomBytes(2 * 1024 * 1024, 5)));
    // It comes after the drive has filled up, so it can only be copied once the partial big file
    // has been removed and its space is free again.
    ASSERT_TRUE(WriteFile(small, RandomBytes(1000, 6)));
    QString why;
    const QStringList out = RunOnSmallDrive("full", {big, small}, why);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    // The big file fails with the drive full and leaves nothing; the run goes on.
    EXPECT_EQ(out, (QStringList{"state 0 5", "state 1 6", "file small.mp3 1000"}));
}
