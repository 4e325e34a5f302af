// File masks as the program's folder helpers read them.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folderops.h"

TEST(FileMask, OnlyStarAndQuestionMarkAreSpecial) {
    struct {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.mp3", "Song.MP3", true},
        {"*.mp3", "Song.mp3.part", false},
        {"*.*", "README", true},
        {"", "anything", true},
        {"*", ".hidden", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"Song [Live].mp3", "Song [Live].mp3", true},
        {"Song [Live].mp3", "Song L.mp3", false},
        {"[ab].mp3", "a.mp3", false},
        {"a{1,2}.mp3", "a{1,2}.mp3", true},
        {"a+b (1).mp3", "A+B (1).MP3", true},
        {"*$^.mp3", "x$^.mp3", true},
        {"\xe4\xb8\xad*.mp3", "\xe4\xb8\xad\xe6\x96\x87.mp3", true},
        {"?.mp3", "\xf0\x9f\x8e\xb5.mp3", true},  // one character, two UTF-16 units
        {"\xf0\x9f\x8e\xb5*", "\xf0\x9f\x8e\xb5 x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.name);
        const QRegularExpression re = FolderOps::MaskPattern(QString::fromUtf8(c.mask));
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        EXPECT_EQ(re.match(QString::fromUtf8(c.name)).hasMatch(), c.matches);
    }
}

namespace {

void MakeFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
}

// Runs the current thread's file access as another user (root's own rights
// would hide every permission), and back as before at the end.
class AsUser {
public:
    explicit AsUser(uid_t uid) : m_old(::setfsuid(uid)) {}
    ~AsUser() { ::setfsuid(m_old); }

private:
    uid_t m_old;
};

}  // namespace

// Folders their owner locked (no rights, no entry, read only) inside a tree
// that is removed: their rights are given back and everything goes; a link
// to a locked folder outside is removed as a link, and that folder keeps
// its rights.
TEST(RemoveTree, LockedFoldersOfTheOwnerAreOpenedAndRemoved) {
    QTemporaryDir tmp;
    const QByteArray top = QFile::encodeName(tmp.path());
    const QByteArray tree = top + "/tree";
    const QByteArray outside = top + "/outside";
    for (const QByteArray& d :
         {tree, tree + "/locked", tree + "/locked/inner", tree + "/noentry", tree + "/readonly", outside})
        ASSERT_EQ(::mkdir(d.constData(), 0755), 0);
    MakeFile(tree + "/a.mp3");
    MakeFile(tree + "/locked/inner/b.mp3");
    MakeFile(tree + "/noentry/c.mp3");
    MakeFile(tree + "/readonly/d.mp3");
    MakeFile(outside + "/keep.mp3");
    ASSERT_EQ(::symlink(outside.constData(), (tree + "/link").constData()), 0);

    const bool root = ::geteuid() == 0;
    const uid_t user = root ? 65534 : ::geteuid();
    if (root) {
        // The whole temporary tree belongs to the user the test acts as.
        ASSERT_EQ(::chmod(top.constData(), 0755), 0);
        for (const QByteArray& p : {top, tree, tree + "/locked", tree + "/locked/inner", tree + "/noentry",
                                    tree + "/readonly", outside, tree + "/a.mp3", tree + "/locked/inner/b.mp3",
                                    tree + "/noentry/c.mp3", tree + "/readonly/d.mp3", outside + "/keep.mp3"})
            ASSERT_EQ(::chown(p.constData(), user, user), 0) << p.constData();
        ASSERT_EQ(::lchown((tree + "/link").constData(), user, user), 0);
    }
    ASSERT_EQ(::chmod((tree + "/locked").constData(), 0), 0);
    ASSERT_EQ(::chmod((tree + "/noentry").constData(), 0600), 0);
    ASSERT_EQ(::chmod((tree + "/readonly").constData(), 0500), 0);
    ASSERT_EQ(::chmod(outside.constData(), 0500), 0);

    bool removed = false;
    {
        AsUser as(user);
        // The locks really bind now.
        const int probe = ::open((tree + "/locked").constData(), O_RDONLY | O_DIRECTORY);
        if (probe >= 0) {
            ::close(probe);
        } else {
            removed = FolderOps::RemoveTree(QFile::decodeName(tree), true, nullptr);
        }
        if (probe >= 0) {
            ::chmod(outside.constData(), 0755);
            GTEST_SKIP() << "folder rights do not bind here";
        }
    }
    EXPECT_TRUE(removed);
    struct stat st;
    EXPECT_NE(::lstat(tree.constData(), &st), 0);
    ASSERT_EQ(::stat((outside + "/keep.mp3").constData(), &st), 0);
    ASSERT_EQ(::stat(outside.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    ::chmod(outside.constData(), 0755);
}

// A listing of kinds only learns from the folder listing what it can, and
// must agree with the full listing on everything it gives.
TEST(FolderList, KindsAgreeWithTheFullListing) {
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    MakeFile(root + "/plain.mp3");
    MakeFile(root + "/.hidden");
    MakeFile(root + "/locked.mp3");
    ASSERT_EQ(::chmod((root + "/locked.mp3").constData(), 0444), 0);
    MakeFile(root + "/bad\xff name.mp3");  // not valid UTF-8
    ASSERT_EQ(::mkdir((root + "/sub").constData(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (root + "/tosub").constData()), 0);
    ASSERT_EQ(::symlink("plain.mp3", (root + "/tofile").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").constData()), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe").constData(), 0644), 0);

    std::vector<FolderOps::Entry> full, kinds;
    ASSERT_TRUE(FolderOps::List(root, &full));
    ASSERT_TRUE(FolderOps::List(root, &kinds, FolderOps::ListDetail::Kinds));
    ASSERT_EQ(full.size(), 9u);
    ASSERT_EQ(kinds.size(), full.size());
    struct stat self {};
    ASSERT_EQ(::stat(root.constData(), &self), 0);
    for (size_t i = 0; i < full.size(); ++i) {
        const FolderOps::Entry& f = full[i];
        const FolderOps::Entry& k = kinds[i];
        SCOPED_TRACE(f.rawName.toStdString());
        EXPECT_EQ(k.rawName, f.rawName);
        EXPECT_EQ(k.name, f.name);
        EXPECT_EQ(k.decodable, f.decodable);
        EXPECT_EQ(k.isSymLink, f.isSymLink);
        EXPECT_EQ(k.dangling, f.dangling);
        EXPECT_EQ(k.isDir, f.isDir);
        EXPECT_EQ(k.attributes, f.attributes & ~FolderOps::faReadOnly);
        // Folders and links are looked at one by one: their identity is the
        // full one (a plain file's inode comes from the listing, which some
        // layered file systems number differently).
        if (f.isDir || f.isSymLink) {
            EXPECT_EQ(k.inode, f.inode);
            EXPECT_EQ(k.device, f.device);
        }
    }
    auto find = [&](const char* name) -> const FolderOps::Entry& {
        for (const auto& e : full)
            if (e.rawName == name) return e;
        return full.front();
    };
    EXPECT_TRUE(find("locked.mp3").attributes & FolderOps::faReadOnly);
    EXPECT_FALSE(find("bad\xff name.mp3").decodable);
    EXPECT_TRUE(find("tosub").isDir);
    EXPECT_TRUE(find("dangling").attributes & FolderOps::faSysFile);
    EXPECT_TRUE(find("pipe").attributes & FolderOps::faSysFile);
    EXPECT_TRUE(find(".hidden").attributes & FolderOps::faHidden);
    EXPECT_EQ(find("plain.mp3").device, static_cast<quint64>(self.st_dev));
    // Qt cannot name this one to remove it with the folder.
    ::unlink((root + "/bad\xff name.mp3").constData());
}
