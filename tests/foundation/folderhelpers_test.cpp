// Folder listing, deletion and file search on real temporary trees with
// link loops, dangling links, unreadable folders and names that are not
// valid UTF-8.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/apppaths.h"
#include "foundation/ultradirectories.h"
#include "foundation/ultradirectory.h"
#include "foundation/ultrashell.h"
#include "support/bindmount.h"

namespace {

void Touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// A file whose name is the Latin-1 "café.mp3": not valid UTF-8.
QByteArray MakeRawNamedFile(const QString& folder) {
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.mp3";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    ::close(fd);
    return raw;
}

bool RawExists(const QByteArray& raw) {
    struct stat st;
    return ::lstat(raw.constData(), &st) == 0;
}

QSet<QString> ToSet(const QStringList& l) { return QSet<QString>(l.begin(), l.end()); }

class FolderTree : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString root, outside;
    QByteArray rawName;

    void SetUp() override {
        root = tmp.filePath(QStringLiteral("root"));
        outside = tmp.filePath(QStringLiteral("outside"));
        Touch(root + "/a.mp3");
        Touch(root + "/b.MP3");
        Touch(root + "/README");
        Touch(root + "/c.mp");
        Touch(root + "/d.wma");
        Touch(root + "/sub/e.mp3");
        Touch(root + "/sub/deeper/h.p3");
        Touch(root + "/locked/f.mp3");
        Touch(outside + "/g.mp3");
        Link(QStringLiteral(".."), root + "/sub/loop");       // a link loop
        Link(root + "/nowhere.mp3", root + "/dangling.mp3");  // a dangling link
        Link(outside, root + "/music");                       // a linked folder
        Link(root + "/sub", root + "/sub2");                  // the same folder twice
        ::mkfifo(QFile::encodeName(root + "/pipe.mp3").constData(), 0644);
        rawName = MakeRawNamedFile(root);
        ::chmod(QFile::encodeName(root + "/locked").constData(), 0);
    }
    void TearDown() override { ::chmod(QFile::encodeName(root + "/locked").constData(), 0755); }
};

TEST_F(FolderTree, ScanListsEachRealFileOnceByWholeExtension) {
    TUltraDirectory dir;
    dir.SetExtFilter(QStringLiteral(".mp3;.Wma;"));
    EXPECT_EQ(dir.ExtFilter(), QStringLiteral(".MP3;.WMA;"));
    dir.SetDirectory(root);
    EXPECT_EQ(dir.Directory(), root + "/");

    QSet<QString> expected{root + "/a.mp3", root + "/b.MP3", root + "/d.wma", root + "/sub/e.mp3",
                           root + "/music/g.mp3"};
    // The unreadable folder is listed only where permissions don't apply (root).
    if (::access(QFile::encodeName(root + "/locked").constData(), R_OK) == 0) expected.insert(root + "/locked/f.mp3");
    EXPECT_EQ(ToSet(dir.Files), expected);
    EXPECT_EQ(dir.Files.size(), expected.size());  // no file twice
    for (const QString& f : dir.Files) EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
    // Depth first in name order: root's own files come around their folders.
    EXPECT_EQ(dir.Files.first(), root + "/a.mp3");

    // No filter, nothing listed.
    TUltraDirectory none;
    none.SetDirectory(root);
    EXPECT_TRUE(none.Files.isEmpty());
}

// Links to /proc and /sys inside the walked tree: the kernel's made-up
// trees are left out by their file system, whatever they are called or
// however they are reached (/proc/<pid>/root would show the whole disk
// again, this tree among it, under /proc paths). A real folder named
// "proc" is walked, and so is a tree on tmpfs, which holds real files.
TEST(KernelFileSystems, AWalkNeverEntersProcOrSysHoweverTheyAreReached) {
    QTemporaryDir tmp;
    const QString tree = tmp.filePath(QStringLiteral("tree"));
    // After "proc" and "sys" in name order, so a walk that entered them
    // would meet the song there first.
    Touch(tree + "/zsongs/proc/song.mp3");
    Link(QStringLiteral("/proc"), tree + "/proc");
    Link(QStringLiteral("/sys"), tree + "/sys");
    Link(QStringLiteral("/proc/self"), tree + "/self");
    // Bind mounts of the kernel's trees inside the walked folder: their
    // paths say nothing of them, and no link marks them.
    QStringList notMounted;
    std::vector<std::unique_ptr<zyntest::BindMount>> mounts;
    for (const auto& [source, target] : {std::pair{"/proc/sys/kernel", "kernel"}, std::pair{"/proc", "mnt/proc"}}) {
        mounts.push_back(std::make_unique<zyntest::BindMount>(QLatin1String(source), tree + "/" + target));
        if (!mounts.back()->Mounted()) notMounted << QLatin1String(source) + " (" + mounts.back()->Error() + ")";
    }
    TUltraDirectory dir;
    dir.SetExtFilter(QStringLiteral(".MP3;"));
    dir.SetDirectory(tree);
    EXPECT_EQ(dir.Files, QStringList{tree + "/zsongs/proc/song.mp3"});
    mounts.clear();

    // Walked from a kernel tree itself: nothing.
    TUltraDirectory proc;
    proc.SetExtFilter(QStringLiteral(".MP3;"));
    proc.SetDirectory(QStringLiteral("/proc/self/"));
    EXPECT_TRUE(proc.Files.isEmpty());

    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        QTemporaryDir shm(QStringLiteral("/dev/shm/zyn_walk_XXXXXX"));
        ASSERT_TRUE(shm.isValid());
        Touch(shm.filePath(QStringLiteral("a/b.mp3")));
        TUltraDirectory onTmpfs;
        onTmpfs.SetExtFilter(QStringLiteral(".MP3;"));
        onTmpfs.SetDirectory(shm.path());
        EXPECT_EQ(onTmpfs.Files, QStringList{shm.path() + "/a/b.mp3"});
    }
    if (!notMounted.isEmpty())
        GTEST_SKIP() << "the bind-mount rows need a process that may mount (root): "
                     << notMounted.join("; ").toStdString();
}

// Links to the system's /dev and /run inside the walked tree: neither is
// entered, though their types read as tmpfs or as the root's own file
// system, and a walk begun in either finds nothing. A song lies where a walk
// through each would meet it (a folder of /dev/shm, one of /run). Real
// folders named "dev" and "run" are walked, and a folder the person chose
// below /dev is walked too.
TEST(SystemStateFolders, AWalkNeverEntersDevOrRunHoweverItIsReached) {
    const bool shmWritable = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    const bool runWritable = QFileInfo(QStringLiteral("/run")).isWritable();
    if (!shmWritable || !runWritable) GTEST_SKIP() << "needs /dev/shm and /run writable (root, as in CI)";
    QTemporaryDir shm(QStringLiteral("/dev/shm/zyn_dev_XXXXXX")), run(QStringLiteral("/run/zyn_run_XXXXXX"));
    ASSERT_TRUE(shm.isValid() && run.isValid());
    Touch(shm.filePath(QStringLiteral("song.mp3")));
    Touch(run.filePath(QStringLiteral("song.mp3")));
    QTemporaryDir tmp;
    const QString tree = tmp.filePath(QStringLiteral("tree"));
    Touch(tree + "/zsongs/dev/song.mp3");
    Touch(tree + "/zsongs/run/song.mp3");
    Link(QStringLiteral("/dev"), tree + "/dev");
    Link(QStringLiteral("/run"), tree + "/run");
    Link(QStringLiteral("/dev/"), tree + "/devices");
    TUltraDirectory dir;
    dir.SetExtFilter(QStringLiteral(".MP3;"));
    dir.SetDirectory(tree);
    EXPECT_EQ(dir.Files, QStringList({tree + "/zsongs/dev/song.mp3", tree + "/zsongs/run/song.mp3"}));

    // A walk begun in either, or in a link to one: nothing.
    for (const QString& folder : {QStringLiteral("/dev"), QStringLiteral("/run/"), tree + "/run"}) {
        TUltraDirectory walk;
        walk.SetExtFilter(QStringLiteral(".MP3;"));
        walk.SetDirectory(folder);
        EXPECT_TRUE(walk.Files.isEmpty()) << folder.toStdString() << ": " << walk.Files.join(' ').toStdString();
    }
    TUltraDirectory own;
    own.SetExtFilter(QStringLiteral(".MP3;"));
    own.SetDirectory(shm.path());
    EXPECT_EQ(own.Files, QStringList{shm.filePath(QStringLiteral("song.mp3"))});
}

TEST_F(FolderTree, DeleteRemovesTheTreeWithoutFollowingLinks) {
    QTemporaryDir program;
    SetApplicationFile(program.filePath(QStringLiteral("ZynPlayer")));
    const QString target = program.filePath(QStringLiteral("Caches"));
    ASSERT_TRUE(QDir(tmp.path()).rename(QStringLiteral("root"), target));
    ::chmod(QFile::encodeName(target + "/locked").constData(), 0555);  // read-only folder
    const QByteArray raw = QFile::encodeName(target) + "/caf\xe9.mp3";
    ASSERT_TRUE(RawExists(raw));

    EXPECT_TRUE(TUltraDirectory::DeleteFolder(target + "\\"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(RawExists(raw));
    // What the links pointed at is untouched.
    EXPECT_TRUE(QFileInfo(outside + "/g.mp3").isFile());
}

TEST_F(FolderTree, DeleteRefusesOutsideTheProgramsOwnFolders) {
    QTemporaryDir program;
    SetApplicationFile(program.filePath(QStringLiteral("ZynPlayer")));
    EXPECT_FALSE(TUltraDirectory::DeleteFolder(outside));
    EXPECT_TRUE(QFileInfo(outside + "/g.mp3").isFile());
    // Nor the program folder itself.
    Touch(program.filePath(QStringLiteral("keep.ini")));
    EXPECT_FALSE(TUltraDirectory::DeleteFolder(program.path()));
    EXPECT_TRUE(QFileInfo::exists(program.filePath(QStringLiteral("keep.ini"))));
    // A link inside the program folder to a folder outside is not followed.
    Link(outside, program.filePath(QStringLiteral("linked")));
    EXPECT_FALSE(TUltraDirectory::DeleteFolder(program.filePath(QStringLiteral("linked"))));
    EXPECT_TRUE(QFileInfo(outside + "/g.mp3").isFile());
    // A folder the caller names as its own may go.
    EXPECT_TRUE(TUltraDirectory::DeleteFolderEx(outside, false, nullptr, outside));
    EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST(DeleteFolder, RefusedFilesKeepTheFolder) {
    QTemporaryDir program;
    SetApplicationFile(program.filePath(QStringLiteral("ZynPlayer")));
    for (const bool stopOnError : {false, true}) {
        SCOPED_TRACE(stopOnError ? "stop on error" : "go on");
        const QString f = program.filePath(QStringLiteral("Covers"));
        Touch(f + "/a.keep");
        Touch(f + "/b.del");
        Touch(f + "/c/d.del");
        QStringList asked;
        const bool ok = TUltraDirectory::DeleteFolderEx(f, stopOnError, [&](const QString& name, int attributes) {
            asked << QFileInfo(name).fileName();
            EXPECT_TRUE(attributes & 0x20);  // a file
            return !name.endsWith(QLatin1String(".keep"));
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(QFileInfo::exists(f + "/a.keep"));
        EXPECT_EQ(QFileInfo::exists(f + "/b.del"), stopOnError);
        EXPECT_EQ(QFileInfo::exists(f + "/c"), stopOnError);
        EXPECT_EQ(asked.size(), stopOnError ? 1 : 3);
        QDir(f).removeRecursively();
    }
}

TEST_F(FolderTree, ListFolderByMaskAndAttributes) {
    Touch(root + "/.hidden.mp3");
    QStringList l;
    EXPECT_TRUE(TUltraDirectory::ListFolder(root + "/*.MP3", 0, l));
    EXPECT_EQ(ToSet(l), (QSet<QString>{"a.mp3", "b.MP3"}));  // links and pipes are special
    l.clear();
    EXPECT_TRUE(TUltraDirectory::ListFolder(root + "/*.mp3", 0x02 | 0x04, l));
    EXPECT_TRUE(l.contains(".hidden.mp3"));
    EXPECT_TRUE(l.contains("pipe.mp3"));
    l.clear();
    EXPECT_TRUE(TUltraDirectory::ListFolder(root + "\\*.*", 0x10, l));
    EXPECT_TRUE(l.contains("sub") && l.contains("README") && !l.contains(".hidden.mp3"));
    for (const QString& n : l) EXPECT_NE(n.toUtf8().at(0), '.');
    l.clear();
    // A mask that names one file finds it, brackets and all.
    Touch(root + "/Song [Live].mp3");
    EXPECT_TRUE(TUltraDirectory::ListFolder(root + "/Song [Live].mp3", 0, l));
    EXPECT_EQ(l, QStringList({"Song [Live].mp3"}));
    l.clear();
    EXPECT_TRUE(FindFiles(root + "/song [live].MP3", 63, l, famAny, QString(), ffoFullNames));
    EXPECT_EQ(l, QStringList({root + "/Song [Live].mp3"}));
    l.clear();
    EXPECT_FALSE(TUltraDirectory::ListFolder(root + "/*.none", 0x3F, l));
    EXPECT_FALSE(TUltraDirectory::ListFolder(tmp.filePath("missing/*.*"), 0x3F, l));
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("/a/b/"), "/a/b");
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("C:\\"), "C:");
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("/"), "/");
}

TEST_F(FolderTree, FindFilesBreadthFirstWithFolderMask) {
    Touch(root + "/MUSIC/POP/x.mp3");
    Touch(root + "/MUSIC/y.mp3");
    Touch(root + "/Music/z.mp3");
    QStringList l;
    EXPECT_TRUE(FindFiles(root + "/*.mp3", 63, l, famAny, "*\\MUSIC\\*", ffoFullNames | ffoRecursive | ffoFolderMask));
    EXPECT_EQ(l, QStringList({root + "/MUSIC/y.mp3", root + "/MUSIC/POP/x.mp3"}));

    // Without the mask every folder, each real one once, the root's first.
    l.clear();
    FindFiles(root + "/*.mp3", 63, l, famAny, QString(), ffoRecursive);
    EXPECT_EQ(l.first(), "a.mp3");
    EXPECT_EQ(l.count("e.mp3"), 1);  // sub, sub2 and sub/loop are one folder
    EXPECT_EQ(l.count("g.mp3"), 1);

    // Attribute modes.
    l.clear();
    FindFiles(root + "/*", 0x20, l, famEqual, QString(), 0);
    EXPECT_TRUE(l.contains("README") && !l.contains("sub"));
    l.clear();
    FindFiles(root + "/*", 0x3F, l, famCallback, QString(), 0,
              [](int, const QString& name) { return name.startsWith(QLatin1Char('d')); });
    EXPECT_EQ(ToSet(l), (QSet<QString>{"d.wma", "dangling.mp3"}));
    l.clear();
    FindFiles(root + "/*", 0x3F, l, famCallback, QString(), 0, nullptr);
    EXPECT_TRUE(l.isEmpty());
}

TEST(MatchWildcard, Table) {
    struct {
        const char* mask;
        const char* text;
        int start;
        bool expected;
    } cases[] = {
        {"*\\MUSIC\\*", "D:\\MUSIC\\POP\\", 1, true},
        {"*\\MUSIC\\*", "d:\\music\\pop\\", 1, false},
        {"a?c", "abc", 1, true},
        {"a?c", "ac", 1, false},
        {"*", "", 1, true},
        {"a*", "", 1, false},
        {"*b*c", "xxbyyc", 1, true},
        {"*b*c", "xxbyycd", 1, false},
        {"b*", "abc", 2, true},
        {"b*", "abc", 1, false},
        {"", "", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.text);
        EXPECT_EQ(MatchWildcard(QString::fromLatin1(c.mask), QString::fromLatin1(c.text), c.start), c.expected);
    }
    EXPECT_FALSE(MatchWildcard(QString(), QStringLiteral("a")));
    EXPECT_FALSE(MatchWildcard(QStringLiteral("*"), QString()));
}

}  // namespace

namespace {

TEST(Directories, StandardFoldersEndInASeparator) {
    TUltraDirectories d;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
    EXPECT_EQ(d.CurrentDirectory(), QStringLiteral("/"));
    QDir::setCurrent(old);
    EXPECT_EQ(d.CurrentDirectory(), old + "/");
    EXPECT_TRUE(d.TempPath().endsWith(QLatin1Char('/')));
    EXPECT_EQ(TUltraDirectories::AddBackslash(QString()), QString());
    EXPECT_EQ(TUltraDirectories::AddBackslash("/a"), "/a/");
    EXPECT_EQ(TUltraDirectories::AddBackslash("/a/"), "/a/");
    for (const QString& tree : TUltraDirectories::SystemTrees()) {
        EXPECT_TRUE(tree.startsWith(QLatin1Char('/')) && tree.endsWith(QLatin1Char('/')));
    }
    EXPECT_TRUE(TUltraDirectories::SystemTrees().contains(d.WindowsDirectory()));
    EXPECT_TRUE(TUltraDirectories::SystemTrees().contains(d.ProgramFiles()));
    EXPECT_EQ(d.Personal(), d.GetShellFolder(8));
    EXPECT_TRUE(d.Desktop().isEmpty() || d.Desktop().endsWith(QLatin1Char('/')));
    EXPECT_EQ(d.Cookies(), QString());
    EXPECT_EQ(d.GetShellFolder(15), QString());
    EXPECT_EQ(d.GetShellFolder(-1), QString());
}

}  // namespace
