// The drive scanner: which files it hands over (masks, the size filter and
// its exemptions, regular files only), the order of the walk, links, the
// drive table and its rules, resuming after a stop at any point, the pause
// gate, stopping while a hand-over waits, and a window that never waits for
// a walker kept from running.
#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "library/ultrascanframe.h"
#include "platform/drivetable.h"

#include "library/librarytestsupport.h"
#include "support/eventwait.h"
#include "support/loopgaps.h"
#include "support/scandrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A receiver window that records every hand-over, and may act on it.
struct Receiver {
    QStringList Files;
    std::function<void(TUltraScanFrame*)> OnFile;
    std::unique_ptr<TUltraMessageWindow> Window;
    Receiver() {
        Window = std::make_unique<TUltraMessageWindow>(QStringLiteral("ScanReceiver"), [this](TMessage& m) {
            if (m.Msg != RegisterWindowMessage(QStringLiteral("UltraScanFrameNotifyFindFile"))) return;
            auto* frame = reinterpret_cast<TUltraScanFrame*>(m.WParam);
            Files << frame->CurrentFileName;
            if (OnFile) OnFile(frame);
        });
    }
};

QStringList Relative(const QStringList& Files, const QString& Root) {
    QStringList r;
    for (const QString& f : Files) r << f.mid(Root.size());
    return r;
}

// Walks on a scan thread while this (the main) thread runs its event loop,
// as the program does. Answers how many hand-overs came after the walk's
// body had returned (none may: the last ones go before it ends).
int WalkOnThread(TUltraScanFrame& Frame, const QStringList& Files) {
    TUltraThread thread;
    std::atomic<bool> done{false};
    std::atomic<int> handedBefore{-1};
    thread.OnExecute = [&](TUltraThread*) {
        Frame.Walk();
        done = true;
    };
    // Counted on the main thread once the body is over.
    thread.OnTerminate = [&](TUltraThread*) { handedBefore = static_cast<int>(Files.size()); };
    Frame.SetRunning(true);
    thread.Resume();
    EXPECT_TRUE(zyntest::WaitFor([&] { return done.load() && handedBefore.load() >= 0; }, 60000));
    thread.WaitFor();
    return static_cast<int>(Files.size()) - handedBefore.load();
}

QString FolderOf(const QString& File) { return File.left(File.lastIndexOf(QLatin1Char('/')) + 1); }

class ScanFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path() + QStringLiteral("/");
        Frame.ReceiverWindow = R.Window.get();
        Frame.ScanAccelerated = true;
        Frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smFolderList | TUltraScanFrame::smSubFolders;
        Frame.Masks = QStringLiteral("*.MP3;*.WMA;*.CUE;*.M3U;*.JPG;");
        Frame.FolderList = {Root};
    }
    QTemporaryDir Dir;
    QString Root;
    Receiver R;
    TUltraScanFrame Frame;
};

}  // namespace

TEST_F(ScanFrameTest, MasksSizeFilterAndExemptions) {
    struct Case {
        const char* Name;
        qint64 Size;
        bool Reported;
    } cases[] = {
        {"a/small.mp3", 102399, false}, {"a/exact.MP3", 102400, true},    {"a/sheet.CUE", 500, true},
        {"a/list.m3u", 1024, true},     {"a/cover.jpg", 20 * 1024, true}, {"a/noext", 200000, false},
        {"a/other.ogg", 200000, false}, {"a/big.wma", 300000, true},      {"a/tiny.wma", 10, false},
    };
    for (const Case& c : cases) MakeSizedFile(Root + QLatin1String(c.Name), c.Size);
    // A FIFO named like a song is never opened, sized or reported.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Root + QStringLiteral("a/x.mp3")).constData(), 0644), 0);
    // A song its owner may not read is reported only when this process may
    // read it all the same (a privileged one may).
    const QByteArray locked = QFile::encodeName(Root + QStringLiteral("a/locked.mp3"));
    MakeSizedFile(Root + QStringLiteral("a/locked.mp3"), 200000);
    ASSERT_EQ(::chmod(locked.constData(), 0200), 0);
    const bool lockedReadable = ::access(locked.constData(), R_OK) == 0;
    Frame.Start();
    for (const Case& c : cases) EXPECT_EQ(R.Files.contains(Root + QLatin1String(c.Name)), c.Reported) << c.Name;
    EXPECT_FALSE(R.Files.contains(Root + QStringLiteral("a/x.mp3")));
    EXPECT_EQ(R.Files.contains(Root + QStringLiteral("a/locked.mp3")), lockedReadable);
    EXPECT_FALSE(Frame.Stopped);
}

TEST_F(ScanFrameTest, LinkedFilesAreSizedByTheirTargets) {
    // The size filter looks at each entry from its own folder: a relative
    // link must be resolved from there, not from the working folder.
    MakeSizedFile(Root + QStringLiteral("store/big.bin"), 200000);
    MakeSizedFile(Root + QStringLiteral("store/small.bin"), 1000);
    QDir().mkpath(Root + QStringLiteral("songs"));
    struct Case {
        const char* Link;
        QString Target;
        bool Reported;
    } cases[] = {
        {"songs/relative.mp3", QStringLiteral("../store/big.bin"), true},
        {"songs/absolute.Mp3", Root + QStringLiteral("store/big.bin"), true},
        {"songs/small.mp3", QStringLiteral("../store/small.bin"), false},
        {"songs/dangling.mp3", QStringLiteral("../store/missing.bin"), false},
    };
    for (const Case& c : cases)
        ASSERT_EQ(::symlink(QFile::encodeName(c.Target).constData(),
                            QFile::encodeName(Root + QLatin1String(c.Link)).constData()),
                  0)
            << c.Link;
    // Decoys of the opposite sizes where a lookup by bare name from the
    // working folder would land.
    const QString decoys = Dir.path() + QStringLiteral("-decoys/");
    MakeSizedFile(decoys + QStringLiteral("relative.mp3"), 10);
    MakeSizedFile(decoys + QStringLiteral("small.mp3"), 200000);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(decoys);
    Frame.Start();
    QDir::setCurrent(cwd);
    QDir(decoys).removeRecursively();
    for (const Case& c : cases) EXPECT_EQ(R.Files.contains(Root + QLatin1String(c.Link)), c.Reported) << c.Link;
}

TEST_F(ScanFrameTest, FilesFirstThenSubfoldersCaseInsensitiveAndChineseNames) {
    for (const char* n :
         {"b.mp3", "A.mp3", "zeta/1.mp3", "Beta/2.mp3", "alpha/3.mp3", "beta/4.mp3", "音乐/歌.mp3", "alpha/deep/5.mp3"})
        MakeSizedFile(Root + QString::fromUtf8(n), 102400);
    QStringList folders;
    Frame.OnScanFolder = [&](TUltraComponent*, const QString& f) { folders << f.mid(Root.size()); };
    Frame.Start();
    const QStringList expected{"A.mp3",      "b.mp3",      "alpha/3.mp3", "alpha/deep/5.mp3",
                               "Beta/2.mp3", "beta/4.mp3", "zeta/1.mp3",  QString::fromUtf8("音乐/歌.mp3")};
    EXPECT_EQ(Relative(R.Files, Root), expected);
    EXPECT_EQ(folders.first(), QString());
    EXPECT_EQ(folders.size(), 7);
}

TEST_F(ScanFrameTest, LinkLoopIsWalkedOnceAndBadNamesAreSkipped) {
    MakeSizedFile(Root + QStringLiteral("m/a.mp3"), 102400);
    ASSERT_TRUE(QFile::link(Root + QStringLiteral("m"), Root + QStringLiteral("m/loop")));
    ASSERT_TRUE(QFile::link(Root + QStringLiteral("m"), Root + QStringLiteral("again")));
    // A name that is not valid text.
    const QByteArray bad = QFile::encodeName(Root) + QByteArray("bad\xff.mp3");
    {
        FILE* fp = fopen(bad.constData(), "wb");
        ASSERT_NE(fp, nullptr);
        fclose(fp);
        ASSERT_EQ(::truncate(bad.constData(), 200000), 0);
    }
    MakeSizedFile(Root + QStringLiteral("locked/b.mp3"), 102400);
    ::chmod(QFile::encodeName(Root + QStringLiteral("locked")).constData(), 0);
    Frame.Start();
    ::chmod(QFile::encodeName(Root + QStringLiteral("locked")).constData(), 0755);
    EXPECT_EQ(R.Files.count(Root + QStringLiteral("again/a.mp3")) + R.Files.count(Root + QStringLiteral("m/a.mp3")), 1);
    for (const QString& file : R.Files) EXPECT_FALSE(file.contains(QStringLiteral("bad"))) << file.toStdString();
    ::unlink(bad.constData());  // QTemporaryDir cannot name it
}

TEST_F(ScanFrameTest, PausesAreOnePerEntryAndOneAfterEachHandOver) {
    MakeSizedFile(Root + QStringLiteral("a.mp3"), 102400);
    MakeSizedFile(Root + QStringLiteral("small.mp3"), 10);
    MakeSizedFile(Root + QStringLiteral("sub/b.mp3"), 102400);
    int pauses = 0;
    Frame.ScanAccelerated = false;
    Frame.Sleeper = [&](int ms) {
        EXPECT_EQ(ms, 200);
        ++pauses;
    };
    Frame.Start();
    // Entries: a.mp3, small.mp3, sub (root), b.mp3 (sub) = 4; hand-overs: 2.
    EXPECT_EQ(pauses, 6);
    Frame.ScanAccelerated = true;
    pauses = 0;
    Frame.Start();
    EXPECT_EQ(pauses, 0);
}

TEST_F(ScanFrameTest, StoppedWalkResumesAndReportsWhatAnUnstoppedWalkReports) {
    // A random tree, walked once whole and then again and again with stops
    // at random hand-overs and folder entries.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 60; ++i) {
        QString path = Root;
        const int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) path += QStringLiteral("%1%2/").arg(QChar(u"aBcD"[rng() % 4])).arg(rng() % 3);
        MakeSizedFile(path + QStringLiteral("s%1.mp3").arg(i), 102400);
    }
    Frame.Start();
    const QStringList whole = R.Files;
    ASSERT_EQ(whole.size(), 60);

    for (int round = 0; round < 25; ++round) {
        R.Files.clear();
        Frame.LastPath.clear();
        Frame.SkipLast = false;
        QStringList seen;
        int walks = 0;
        do {
            const int stopAt = static_cast<int>(rng() % 8);
            const bool atFolder = rng() % 2;
            int n = 0;
            R.OnFile = [&](TUltraScanFrame* f) {
                if (!atFolder && n++ == stopAt) f->Stop();
            };
            Frame.OnScanFolder = [&](TUltraComponent*, const QString&) {
                if (atFolder && n++ == stopAt) Frame.Stop();
            };
            Frame.Start();
            ++walks;
            if (Frame.Stopped) {
                EXPECT_TRUE(Frame.SkipLast);
                EXPECT_TRUE(Frame.LastPath.startsWith(Root));
            }
            ASSERT_LT(walks, 200);
        } while (Frame.Stopped);
        for (const QString& f : R.Files)
            if (!seen.contains(f)) seen << f;
        EXPECT_EQ(seen, whole) << "round " << round;
        EXPECT_FALSE(Frame.SkipLast);
    }
}

TEST_F(ScanFrameTest, WalkOnAScanThreadKeepsOrderAndResumesAfterStopsFromReceivers) {
    // The walker runs ahead of the main thread: stops made by a receiver at
    // once, queued for later, or on entering a folder must still leave a
    // resume point that loses nothing and repeats only the folder it names.
    std::mt19937 rng(1213);
    for (int i = 0; i < 90; ++i) {
        QString path = Root;
        const int depth = static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) path += QStringLiteral("%1%2/").arg(QChar(u"aBcD"[rng() % 4])).arg(rng() % 3);
        MakeSizedFile(path + QStringLiteral("s%1.mp3").arg(i), 102400);
    }
    QStringList folders;
    Frame.OnScanFolder = [&](TUltraComponent*, const QString& Folder) { folders << Folder; };
    Frame.Start();
    const QStringList whole = R.Files, wholeFolders = folders;
    ASSERT_EQ(whole.size(), 90);
    R.Files.clear();
    folders.clear();
    EXPECT_EQ(WalkOnThread(Frame, R.Files), 0);
    EXPECT_EQ(R.Files, whole);
    EXPECT_EQ(folders, wholeFolders);
    EXPECT_FALSE(Frame.Stopped);

    enum How { AtOnce, Queued, AtFolder };
    for (int round = 0; round < 20; ++round) {
        R.Files.clear();
        Frame.LastPath.clear();
        Frame.SkipLast = false;
        QStringList seen;
        int walks = 0;
        do {
            const How how = static_cast<How>(rng() % 3);
            const int stopAt = static_cast<int>(rng() % 12);
            const QString resumeFolder = Frame.SkipLast ? Frame.LastPath : QString();
            SCOPED_TRACE(testing::Message() << "round " << round << " walk " << walks << " how " << how << " at "
                                            << stopAt << " from " << resumeFolder.toStdString());
            int n = 0;
            QString stopFile;
            QStringList walked;
            R.OnFile = [&](TUltraScanFrame* f) {
                walked << f->CurrentFileName;
                if (how == AtFolder || n++ != stopAt) return;
                stopFile = f->CurrentFileName;
                if (how == AtOnce) f->Stop();
                else
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [f] { f->Stop(); }, Qt::QueuedConnection);
            };
            int filesAtFolderStop = -1;
            Frame.OnScanFolder = [&](TUltraComponent*, const QString&) {
                EXPECT_LT(filesAtFolderStop, 0) << "a folder entered after a stop";
                if (how == AtFolder && n++ == stopAt) {
                    Frame.Stop();
                    filesAtFolderStop = static_cast<int>(walked.size());
                }
            };
            EXPECT_EQ(WalkOnThread(Frame, R.Files), 0);
            ++walks;
            // In walk order.
            qsizetype last = -1;
            for (const QString& f : walked) {
                const qsizetype at = whole.indexOf(f);
                EXPECT_GT(at, last) << f.toStdString();
                last = at;
            }
            if (!stopFile.isEmpty()) {
                const qsizetype at = walked.indexOf(stopFile);
                if (how == AtOnce) {
                    EXPECT_EQ(at, walked.size() - 1) << "handed over after a stop";
                }
                // A queued stop comes before the next folder's hand-overs.
                for (qsizetype i = at + 1; i < walked.size(); ++i) {
                    EXPECT_EQ(FolderOf(walked[i]), FolderOf(stopFile)) << walked[i].toStdString();
                }
            }
            if (filesAtFolderStop >= 0) {
                EXPECT_EQ(walked.size(), filesAtFolderStop) << "handed over after a stop";
            }
            // A resume repeats at most the files of the folder it starts at.
            for (const QString& f : walked) {
                if (seen.contains(f)) {
                    EXPECT_EQ(FolderOf(f), resumeFolder) << f.toStdString();
                }
            }
            for (const QString& f : walked)
                if (!seen.contains(f)) seen << f;
            if (Frame.Stopped) {
                EXPECT_TRUE(Frame.SkipLast);
            }
            ASSERT_LT(walks, 300);
        } while (Frame.Stopped);
        EXPECT_EQ(seen, whole) << "round " << round;
    }
}

TEST_F(ScanFrameTest, ResumeSkipsWhatPrecedesLastPath) {
    for (const char* n : {"a/1.mp3", "b/2.mp3", "b/x/3.mp3", "b/y/4.mp3", "c/5.mp3", "top.mp3"})
        MakeSizedFile(Root + QLatin1String(n), 102400);
    Frame.LastPath = Root + QStringLiteral("b/x/");
    Frame.SkipLast = true;
    Frame.Start();
    EXPECT_EQ(Relative(R.Files, Root), (QStringList{"b/x/3.mp3", "b/y/4.mp3", "c/5.mp3"}));
    // A resume point that is gone turns resuming off.
    R.Files.clear();
    Frame.LastPath = Root + QStringLiteral("gone/");
    Frame.SkipLast = true;
    Frame.Start();
    EXPECT_EQ(R.Files.size(), 6);
    EXPECT_FALSE(Frame.SkipLast);
}

TEST_F(ScanFrameTest, ExclusionsArePathPrefixesNotSubstrings) {
    for (const char* n : {"usr/a.mp3", "home/me/usr/b.mp3", "Program Files/x/c.mp3", "docs/d.mp3", "e.mp3"})
        MakeSizedFile(Root + QLatin1String(n), 102400);
    DriveTable::Sources s;
    const QString info = Root + QStringLiteral("mountinfo");
    QFile mi(info);
    ASSERT_TRUE(mi.open(QIODevice::WriteOnly));
    mi.write(QStringLiteral("20 1 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(Dir.path()).toUtf8());
    mi.close();
    s.MountInfo = info;
    s.SysRoot = Root + QStringLiteral("sys");
    DriveTable::SetSources(s);
    Frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smSubFolders;
    Frame.ExcludePaths.SetValue(Root + QStringLiteral("usr/"), QStringLiteral(" "));
    Frame.ExcludeRoots.SetValue(QStringLiteral("program files"), QStringLiteral(" "));
    Frame.DocumentsFolder = Root + QStringLiteral("docs");
    Frame.Start();
    DriveTable::SetSources(DriveTable::Sources());
    EXPECT_EQ(Relative(R.Files, Root), (QStringList{"e.mp3", "home/me/usr/b.mp3"}));
}

TEST(DriveTable, MountsBecomeDrivesByKindAndSize) {
    QTemporaryDir dir;
    const QString r = dir.path();
    for (const char* d :
         {"root", "root/home", "root/net", "root/share", "root/usb4", "root/usb10", "root/cd", "root/tmp", "root/proc"})
        QDir().mkpath(r + QLatin1Char('/') + QLatin1String(d));
    // A fake sysfs: two removable disks, one fixed.
    for (const char* d : {"sys/block/sda/sda1", "sys/block/sdb/sdb1", "sys/block/sdc/sdc1", "sys/dev/block"})
        QDir().mkpath(r + QLatin1Char('/') + QLatin1String(d));
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(r + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("sys/block/sda/removable"), "0\n");
    write(QStringLiteral("sys/block/sdb/removable"), "1\n");
    write(QStringLiteral("sys/block/sdc/removable"), "1\n");
    QFile::link(r + QStringLiteral("/sys/block/sda/sda1"), r + QStringLiteral("/sys/dev/block/8:1"));
    QFile::link(r + QStringLiteral("/sys/block/sdb/sdb1"), r + QStringLiteral("/sys/dev/block/8:17"));
    QFile::link(r + QStringLiteral("/sys/block/sdc/sdc1"), r + QStringLiteral("/sys/dev/block/8:33"));
    const QString lines = QStringLiteral(
                              "1 0 8:1 / %1/root rw - ext4 /dev/sda1 rw\n"
                              "2 1 8:1 / %1/root/home rw shared:1 - ext4 /dev/sda1 rw\n"
                              "3 1 0:50 / %1/root/net rw - nfs4 server:/export rw\n"
                              "4 1 0:51 / %1/root/share rw - cifs //server/share rw\n"
                              "5 1 8:17 / %1/root/usb4 rw - vfat /dev/sdb1 rw\n"
                              "6 1 8:33 / %1/root/usb10 rw - vfat /dev/sdc1 rw\n"
                              "7 1 11:0 / %1/root/cd ro - iso9660 /dev/sr0 ro\n"
                              "8 1 0:30 / %1/root/tmp rw - tmpfs tmpfs rw\n"
                              "9 1 0:4 / %1/root/proc rw - proc proc rw\n")
                              .arg(r);
    DriveTable::Sources s;
    s.SysRoot = r + QStringLiteral("/sys");
    s.TotalSize = [&](const QString& root) -> quint64 {
        if (root.endsWith(QLatin1String("usb4/"))) return 4ull << 30;
        if (root.endsWith(QLatin1String("usb10/"))) return 10ull << 30;
        return 100ull << 30;
    };
    const DriveTable::Table t = DriveTable::Parse(lines.toUtf8(), s);
    struct Expect {
        QString Root;
        DriveTable::DriveType Type;
        bool Walked;
    } expect[] = {
        {r + "/root/", DriveTable::dtFixed, true},           {r + "/root/cd/", DriveTable::dtCDRom, false},
        {r + "/root/home/", DriveTable::dtFixed, true},      {r + "/root/net/", DriveTable::dtRemote, false},
        {r + "/root/share/", DriveTable::dtRemote, false},   {r + "/root/usb10/", DriveTable::dtRemovable, true},
        {r + "/root/usb4/", DriveTable::dtRemovable, false},
    };
    ASSERT_EQ(t.Drives.size(), std::size(expect));
    TUltraScanFrame frame;
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(expect[i].Root.toStdString());
        EXPECT_EQ(t.Drives[i].Letter, QChar('C' + static_cast<int>(i)));
        EXPECT_EQ(t.Drives[i].Root, expect[i].Root);
        EXPECT_EQ(t.Drives[i].Type, expect[i].Type);
        EXPECT_EQ(frame.DriveWalked(t, t.Drives[i]), expect[i].Walked);
    }
    frame.RemoteDiskScanned = true;
    EXPECT_TRUE(frame.DriveWalked(t, t.Drives[3]));
    frame.RemovableScanned = false;
    EXPECT_FALSE(frame.DriveWalked(t, t.Drives[5]));
    // The drive of a path is its longest mount prefix; tmpfs and proc are
    // mount points no walk crosses into.
    EXPECT_EQ(t.LetterOfPath(r + "/root/home/me/Music/"), QChar('E'));
    EXPECT_EQ(t.LetterOfPath(r + "/root/homework/"), QChar('C'));
    EXPECT_TRUE(t.IsMountPoint(r + "/root/tmp/"));
    EXPECT_TRUE(t.IsMountPoint(r + "/root/proc"));
}

TEST(DriveWalk, WalksDrivesInOrderWithoutCrossingMountsOrFollowingLinks) {
    zyntest::ScanDrive dir;
    ASSERT_TRUE(dir.isValid());
    const QString r = dir.path();
    for (const char* n : {"c/a.mp3", "c/mnt/inner.mp3", "c/sub/b.mp3", "d/x/c.mp3", "e/y/d.mp3"})
        MakeSizedFile(r + QLatin1Char('/') + QLatin1String(n), 102400);
    ASSERT_TRUE(QFile::link(r + QStringLiteral("/d/x"), r + QStringLiteral("/c/linked")));
    QFile mi(r + QStringLiteral("/mountinfo"));
    ASSERT_TRUE(mi.open(QIODevice::WriteOnly));
    mi.write(QStringLiteral("1 0 8:1 / %1/c rw - ext4 /dev/sda1 rw\n"
                            "2 1 0:30 / %1/c/mnt rw - tmpfs tmpfs rw\n"
                            "3 1 8:2 / %1/d rw - ext4 /dev/sda2 rw\n"
                            "4 1 8:3 / %1/e rw - xfs /dev/sda3 rw\n")
                 .arg(r)
                 .toUtf8());
    mi.close();
    DriveTable::Sources s;
    s.MountInfo = mi.fileName();
    s.SysRoot = r + QStringLiteral("/nosys");
    DriveTable::SetSources(s);
    Receiver rec;
    TUltraScanFrame frame;
    frame.ReceiverWindow = rec.Window.get();
    frame.ScanAccelerated = true;
    frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smSubFolders;
    frame.Masks = QStringLiteral("*.MP3;");
    frame.Start();
    EXPECT_EQ(Relative(rec.Files, r), (QStringList{"/c/a.mp3", "/c/sub/b.mp3", "/d/x/c.mp3", "/e/y/d.mp3"}));
    // Resuming starts at the drive of LastPath.
    rec.Files.clear();
    frame.LastPath = r + QStringLiteral("/d/x/");
    frame.SkipLast = true;
    frame.Start();
    EXPECT_EQ(Relative(rec.Files, r), (QStringList{"/d/x/c.mp3", "/e/y/d.mp3"}));
    DriveTable::SetSources(DriveTable::Sources());
}

TEST_F(ScanFrameTest, NothingIsHandedOverWhilePausedAndStopEndsAPausedWalk) {
    for (int i = 0; i < 6; ++i) MakeSizedFile(Root + QStringLiteral("f%1.mp3").arg(i), 102400);
    TUltraThread thread;
    thread.OnExecute = [&](TUltraThread*) { Frame.Walk(); };
    int handedWhilePaused = 0;
    R.OnFile = [&](TUltraScanFrame* f) {
        if (f->Paused()) ++handedWhilePaused;
        if (R.Files.size() == 2) f->Pause();
    };
    Frame.SetRunning(true);
    thread.Resume();
    ASSERT_TRUE(zyntest::WaitFor([&] { return R.Files.size() >= 2; }));
    zyntest::Pump(100);
    EXPECT_EQ(R.Files.size(), 2);
    Frame.Resume();
    ASSERT_TRUE(zyntest::WaitFor([&] { return R.Files.size() == 6; }));
    thread.WaitFor();
    EXPECT_EQ(handedWhilePaused, 0);

    // Paused, then stopped: the walk ends and records where it was.
    R.Files.clear();
    R.OnFile = [&](TUltraScanFrame* f) { f->Pause(); };
    TUltraThread second;
    second.OnExecute = [&](TUltraThread*) { Frame.Walk(); };
    Frame.SetRunning(true);
    second.Resume();
    ASSERT_TRUE(zyntest::WaitFor([&] { return R.Files.size() == 1; }));
    Frame.Stop();
    second.WaitFor();
    EXPECT_TRUE(Frame.Stopped);
    EXPECT_EQ(Frame.LastPath, Root);
    Frame.Resume();
}

TEST_F(ScanFrameTest, StopReturnsWhileAHandOverWaits) {
    for (int i = 0; i < 4; ++i) MakeSizedFile(Root + QStringLiteral("f%1.mp3").arg(i), 102400);
    TUltraThread thread;
    std::atomic<bool> walked{false};
    thread.OnExecute = [&](TUltraThread*) {
        Frame.Walk();
        walked = true;
    };
    Frame.SetRunning(true);
    thread.Resume();
    // The main thread does not serve the event loop: the first hand-over
    // waits. Terminating the thread cancels it.
    thread.Terminate();
    Frame.Stop();
    thread.WaitFor();
    EXPECT_TRUE(walked);
    EXPECT_TRUE(Frame.Stopped);
    zyntest::Pump(20);
    EXPECT_TRUE(R.Files.isEmpty());
}

TEST_F(ScanFrameTest, FoldersReadAheadChangeNothingOfWhatIsHandedOverOrItsOrder) {
    // Many small folders, so that helpers read ahead of the walker: sizes
    // on both sides of the limit (each must stay with its own file), CUE
    // sheets below it, a FIFO named like a song, a folder nobody may read,
    // a link loop and a second way into one folder.
    std::mt19937 rng(4242);
    int expected = 0;
    for (int i = 0; i < 120; ++i) {
        const QString folder = Root + QStringLiteral("f%1/g%2/").arg(i % 7).arg(i);
        for (int j = 0; j < 6; ++j) {
            const bool big = rng() % 2;
            MakeSizedFile(folder + QStringLiteral("s%1.mp3").arg(j), big ? 102400 : 102399);
            expected += big;
        }
        if (i % 10 == 0) {
            MakeSizedFile(folder + QStringLiteral("sheet.CUE"), 500);
            ++expected;
        }
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(Root + QStringLiteral("f1/x.mp3")).constData(), 0644), 0);
    MakeSizedFile(Root + QStringLiteral("locked/b.mp3"), 102400);
    ASSERT_TRUE(QFile::link(Root + QStringLiteral("f2"), Root + QStringLiteral("f2/loop")));
    ASSERT_TRUE(QFile::link(Root + QStringLiteral("f3"), Root + QStringLiteral("again")));
    const QByteArray locked = QFile::encodeName(Root + QStringLiteral("locked"));
    ::chmod(locked.constData(), 0);
    const bool lockedReadable = ::access(locked.constData(), R_OK | X_OK) == 0;
    if (lockedReadable) ++expected;

    QStringList folders;
    Frame.OnScanFolder = [&](TUltraComponent*, const QString& Folder) { folders << Folder; };
    Frame.ReadAheadHelpers = 0;
    EXPECT_EQ(WalkOnThread(Frame, R.Files), 0);
    const QStringList alone = R.Files, aloneFolders = folders;
    EXPECT_EQ(alone.size(), expected);
    for (int helpers : {1, 3, 8}) {
        SCOPED_TRACE(helpers);
        R.Files.clear();
        folders.clear();
        Frame.ReadAheadHelpers = helpers;
        EXPECT_EQ(WalkOnThread(Frame, R.Files), 0);
        EXPECT_EQ(R.Files, alone);
        EXPECT_EQ(folders, aloneFolders);
        // Walked on the main thread the same.
        R.Files.clear();
        folders.clear();
        Frame.Start();
        EXPECT_EQ(R.Files, alone);
        EXPECT_EQ(folders, aloneFolders);
    }
    ::chmod(locked.constData(), 0755);
}

// The walker held where a busy machine may take its core: first just after
// it queued its second batch, with nothing held, then while it holds the
// queue's lock with a drain on its way. Meanwhile the main thread hands
// over whatever was queued, and meets the held lock turn after turn without
// waiting for it (nor to wake the walker, nor to free what it made), so the
// event loop keeps turning; and every file is handed over, in order, once
// the walker goes on.
TEST_F(ScanFrameTest, TheWindowTakesHandOversWithoutWaitingForAWalkerKeptFromRunning) {
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) MakeSizedFile(Root + QStringLiteral("f%1.mp3").arg(i, 4, 10, QLatin1Char('0')), 0);
    Frame.Filters->FileSizeFilter()->MinSize = 0;
    Frame.ReadAheadHelpers = 0;

    // Where the walker is to be held next (0: nowhere), whether it is held,
    // and the test's word to let it go. A window that waited for it would
    // hang the test: after half a minute the walker goes on by itself (the
    // test has failed by then).
    enum { kNowhere, kQueued, kLocked };
    struct {
        std::mutex Mutex;
        std::condition_variable Changed;
        int Where = kNowhere;
        bool Held = false;
        bool Release = false;
        bool TimedOut = false;
        int Queued = 0;
        // How many times it was held.
        int Holds = 0;
    } hold;
    Frame.OnMovingHandOvers = [&](bool Locked, bool DrainOnItsWay) {
        std::unique_lock lock(hold.Mutex);
        // Held in the queue: at its second batch, past the folder's own
        // hand-over, so files are among what it queued.
        const bool here =
            hold.Where == kQueued ? !Locked && ++hold.Queued == 2 : hold.Where == kLocked && Locked && DrainOnItsWay;
        if (!here) return;
        hold.Where = kNowhere;
        hold.Held = true;
        ++hold.Holds;
        hold.Changed.notify_all();
        if (!hold.Changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.Release; })) hold.TimedOut = true;
        hold.Held = false;
        hold.Release = false;
    };
    auto letGo = [&] {
        std::lock_guard lock(hold.Mutex);
        hold.Release = true;
        hold.Changed.notify_all();
    };
    auto isHeld = [&] {
        std::lock_guard lock(hold.Mutex);
        return hold.Held;
    };
    TUltraThread thread;
    std::atomic<bool> done{false};
    thread.OnExecute = [&](TUltraThread*) {
        Frame.Walk();
        done = true;
    };
    const auto endWalk = qScopeGuard([&] {
        {
            std::lock_guard lock(hold.Mutex);
            hold.Where = kNowhere;
        }
        letGo();
        Frame.Stop();
        thread.WaitFor();
    });

    // Held with batches queued: this thread runs no drain until the walker
    // is held, so they are all there to take. It takes them all.
    {
        std::unique_lock lock(hold.Mutex);
        hold.Where = kQueued;
        Frame.SetRunning(true);
        thread.Resume();
        ASSERT_TRUE(hold.Changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.Holds == 1; }))
            << "the walker queued nothing";
    }
    ASSERT_GT(Frame.HandOversWaiting(), 0);
    zyntest::LoopGapMeter gaps;
    gaps.Start();
    EXPECT_TRUE(zyntest::WaitFor([&] { return Frame.HandOversWaiting() == 0; }, 60000))
        << Frame.HandOversWaiting() << " hand-overs left while the walker was held";
    EXPECT_TRUE(isHeld());
    EXPECT_GT(R.Files.size(), 0);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, the walker held with nothing locked";
    EXPECT_LT(gaps.MostWork(), kFiles / 10) << "items in one turn, the walker held with nothing locked";

    // Held in the queue's lock: this thread runs no drain until the walker
    // holds it, so the drain the walker posted is still to come then.
    {
        std::unique_lock lock(hold.Mutex);
        hold.Where = kLocked;
        hold.Release = true;
        hold.Changed.notify_all();
        ASSERT_TRUE(hold.Changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.Holds == 2; }))
            << "the walker never took the lock with a drain on its way";
    }
    const qsizetype handedBefore = R.Files.size();
    const int64_t busyBefore = Frame.BusyDrains();
    gaps.Start();
    // Turn after turn the drain finds the lock held and leaves for the next.
    EXPECT_TRUE(zyntest::WaitFor([&] { return Frame.BusyDrains() - busyBefore >= 50; }, 60000))
        << Frame.BusyDrains() - busyBefore << " drains met the held lock";
    EXPECT_TRUE(isHeld()) << "the walker was let go by its own time limit: the window waited for it";
    EXPECT_EQ(R.Files.size(), handedBefore) << "handed over past a held lock";
    letGo();
    EXPECT_TRUE(zyntest::WaitFor([&] { return done.load(); }, 60000));
    thread.WaitFor();
    zyntest::Pump(20);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, the walker held in the queue's lock";
    EXPECT_LT(gaps.MostWork(), kFiles / 10) << "items in one turn, the walker held in the queue's lock";
    EXPECT_FALSE(hold.TimedOut);
    EXPECT_EQ(R.Files.size(), kFiles);
    EXPECT_TRUE(R.Files.size() == kFiles && R.Files.first().endsWith(QLatin1String("f0000.mp3")) &&
                R.Files.last().endsWith(QLatin1String("f2999.mp3")));
}
