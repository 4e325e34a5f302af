// Replacing files on a disk that fills up, and the temporary files of saves
// that were killed half-way.
#include "platform/inifile.h"
#include "platform/safesavefile.h"
#include "support/killedsave.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives a marker text rather than an empty array when the file can't be opened, so that a
// comparison tells a lost file from an emptied one.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Writes in place through plain QFile, not through the class under test. A failed ASSERT returns
// only from Put, so the caller goes on with the failure recorded.
void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The program's temporary files in a folder.
QStringList Temporaries(const QString& folder) {
    QStringList out;
    // Temporary names start with a dot, so QDir::Hidden is needed to list them; QDir::Files leaves
    // out folders that have such a name.
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (SafeSaveFile::IsTemporaryName(n)) out << n;
    return out;
}

// Gives each test a 256 KiB disk with a data folder on it. When the small disk can't be mounted,
// the reason goes to stderr and the test runs on with a simulated full disk.
class SmallDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(disk.IsValid());
        if (!disk.Mounted()) std::fprintf(stderr, "[ note ] %s: the full disk is simulated\n", qPrintable(disk.Why()));
        folder = disk.path() + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    zyntest::SmallDisk disk{256 * 1024};
    QString folder;
};

// How much of the new content finds room: none, or the start of it.
struct FullCase {
    const char* name;
    qsizetype oldSize;
    qsizetype newSize;
    bool fillFirst;  // no room at all; otherwise the content outgrows the disk
    // gtest prints a parameter through this operator, so a failure shows the case's name instead
    // of raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const FullCase& c) { return os << c.name; }
};

class FullDiskReplace : public SmallDiskTest, public ::testing::WithParamInterface<FullCase> {};

// With fillFirst the disk is full before a save of 104 bytes begins; otherwise 400 KiB of new
// content outgrows the 256 KiB disk on the way. Both must end with the old bytes in place.
TEST_P(FullDiskReplace, KeepsTheOldFileAndLeavesNoTemporaryFile) {
    const FullCase c = GetParam();
    // Without the tmpfs, its size is what the writes may take.
    if (!c.fillFirst && !disk.Mounted()) SafeSaveFile::SetWriteBudgetForTesting(256 * 1024);
    const QString file = folder + QStringLiteral("/Settings.ini");
    const QByteArray old(c.oldSize, 'o');
    Put(file, old);
    if (c.fillFirst) disk.FillUp();
    const QString error = SafeSaveFile::WriteWhole(file, QByteArray(c.newSize, 'n'));
    // These are the English system words for ENOSPC, so the check relies on messages that aren't
    // translated.
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(file)) << qPrintable(error);
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_EQ(Temporaries(folder), QStringList());
    // With room again, the same save goes through.
    disk.MakeRoom();
    // WriteWhole returns an empty string on success and an error text otherwise.
    EXPECT_EQ(SafeSaveFile::WriteWhole(file, "new"), QString());
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(Temporaries(folder), QStringList());
}

// The last argument makes the case's name the end of the test name. gtest takes only letters,
// digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(, FullDiskReplace,
                         ::testing::Values(FullCase{"NoRoomAtAll", 104, 104, true},
                                           FullCase{"RoomForThePartOfIt", 9, 400 * 1024, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallDiskTest, AStreamedSaveThatFailsMidWayLeavesTheOldFile) {
    const QString file = folder + QStringLiteral("/list.dat");
    Put(file, "old list");
    disk.FillUp();
    SafeSaveFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opening still succeeds on the full disk: the temporary file is made in the target's folder,
    // and it is the first write that finds no room.
    EXPECT_EQ(Temporaries(folder).size(), 1);
    // A caller that streams its data learns of the failure from the write itself, not first at the
    // commit.
    EXPECT_EQ(f.write(QByteArray(8192, 'x')), -1);
    // Later writes and the commit refuse too: nothing short is put in place.
    EXPECT_EQ(f.write("y"), -1);
    EXPECT_FALSE(f.commit());
    EXPECT_FALSE(f.errorString().isEmpty());
    EXPECT_EQ(ReadAll(file), "old list");
    // The temporary file is gone while f still lives, so the clean-up doesn't wait for the
    // destructor.
    EXPECT_EQ(Temporaries(folder), QStringList());
}

// A save through a link must replace what the link points to. Renaming a new file over the link
// itself would turn link.ini into a plain file and leave real.ini with the old content.
TEST(SafeSaveFileTest, KeepsTheRightsOfTheFileAndFollowsALink) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    Put(real, "old");
    // A new file gets 0644 under the common umask of 022, so 0640 shows whether the old mode was
    // carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(SafeSaveFile::WriteWhole(link, "new"), QString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // The mask drops the file type from st_mode and keeps the setuid, setgid and sticky bits along
    // with the nine permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Temporaries(dir.path()), QStringList());
}

TEST(SafeSaveFileTest, AUserOnlySaveIsReadableByTheUserAloneWhateverItReplaces) {
    // Old file absent, readable by all, or writable by the group; a umask
    // that would leave every bit on.
    const mode_t oldMask = ::umask(0);
    // -1 stands for no old file. Unlike a plain save, a userOnly save must not take over the old
    // mode: 0644 has to become 0600, as do the others.
    for (const int oldMode : {-1, 0644, 0666, 0620}) {
        SCOPED_TRACE(oldMode);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret"));
        if (oldMode >= 0) {
            Put(file, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(oldMode)), 0);
        }
        EXPECT_EQ(SafeSaveFile::WriteWhole(file, "new", /*userOnly=*/true), QString());
        EXPECT_EQ(ReadAll(file), "new");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(Temporaries(dir.path()), QStringList());
    }
    ::umask(oldMask);
}

TEST(SafeSaveFileTest, AFolderWhereNoTemporaryFileCanBeMadeIsAFailedSave) {
    // Nothing is written in place instead: the file stays as it was.
    QTemporaryDir dir;
    // The folder "gone" doesn't exist, so there is no place to make the temporary file in.
    const QString file = dir.filePath(QStringLiteral("gone/x.ini"));
    EXPECT_FALSE(SafeSaveFile::WriteWhole(file, "x").isEmpty());
    // Here the target is itself an existing folder. It is empty, so a save that cleared the way by
    // removing it would succeed and be noticed below.
    const QString folderAsFile = dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(folderAsFile));
    EXPECT_FALSE(SafeSaveFile::WriteWhole(folderAsFile, "x").isEmpty());
    EXPECT_TRUE(QFileInfo(folderAsFile).isDir());
}

// ---- settings INI --------------------------------------------------------

TEST_F(SmallDiskTest, ASettingsFileThatCannotBeSavedIsToldOnceAndKeepsItsContent) {
    const QString file = folder + QStringLiteral("/ZynPlayer.ini");
    const QByteArray old = "[General]\r\nVolume=50\r\n";
    Put(file, old);
    QStringList told;
    IniFile::SetWriteFailureHandler([&told](const QString& f, const QString& e) { told << f + ": " + e; });
    {
        IniFile ini(file);
        disk.FillUp();
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Volume"), 80);
        EXPECT_FALSE(ini.UpdateFile());
        ini.WriteString(QStringLiteral("General"), QStringLiteral("Skin"), QStringLiteral("Blue"));
        // A second key fails in the same store. The handler must have been called for the first
        // failure only, which the count of told checks further down.
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.WriteError().isEmpty());
        EXPECT_EQ(ReadAll(file), old);
        EXPECT_EQ(Temporaries(folder), QStringList());
        // The changes wait in memory and are seen there.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("Volume"), 0), 80);
    }
    {
        // A new store of the same file that fails again says nothing more.
        IniFile ini(file);
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Volume"), 81);
        // The first store is destroyed by now, so the knowledge that this file's failure was
        // already told has to outlive the object.
        EXPECT_FALSE(ini.UpdateFile());
    }
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told[0].startsWith(file)) << qPrintable(told[0]);
    EXPECT_EQ(ReadAll(file), old);

    // Room again: the next save writes, with the changes that waited since
    // their stores went, and a later failure is told anew.
    disk.MakeRoom();
    {
        IniFile ini(file);
        // Skin was set only in the first store and never reached the disk. Reading Blue here shows
        // that a new store picks up the changes a destroyed one couldn't save.
        EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Skin"), QString()), "Blue");
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Volume"), 90);
        EXPECT_TRUE(ini.UpdateFile());
        // Of the waiting 80 and 81 and the new 90, the latest value wins and stays in the old
        // line's place; the new key follows it, with the CRLF line ends of the old file.
        EXPECT_EQ(ReadAll(file), "[General]\r\nVolume=90\r\nSkin=Blue\r\n");
        disk.FillUp();
        ini.WriteInteger(QStringLiteral("General"), QStringLiteral("Volume"), 91);
        // The successful save in between closed the earlier failure, so this one calls the handler
        // again and told grows to two.
        EXPECT_FALSE(ini.UpdateFile());
        disk.MakeRoom();
        // No value is set between the failure and this call: the 91 that couldn't be written is
        // still pending in the store.
        EXPECT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(told.size(), 2);
    // The handler is set for the whole process and holds a reference to told, which ends with this
    // test.
    IniFile::SetWriteFailureHandler(nullptr);
}

// ---- temporary files of killed saves --------------------------------------

TEST(StaleSaves, TheTemporaryFileOfAKilledSaveIsRemovedAndRealFilesStay) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("AllSongLinks.dat"));
    Put(file, "the library");
    // The result is a bare file name without its folder, and empty if nothing was left behind.
    const QString left = zyntest::KilledSave(file);
    ASSERT_FALSE(left.isEmpty()) << "the killed save left no temporary file";
    EXPECT_EQ(Temporaries(dir.path()), QStringList{left});
    EXPECT_EQ(ReadAll(file), "the library");

    // Files that only look like the program's: each is someone's real file.
    const QStringList real = {QStringLiteral("AllSongLinks.dat"),
                              QStringLiteral("AllSongLinks.dat.zyn-save"),
                              QStringLiteral(".AllSongLinks.dat.12-0123abcd.zyn-save.bak"),
                              QStringLiteral(".AllSongLinks.dat.12-0123ABCZ.zyn-save"),
                              QStringLiteral("AllSongLinks.dat.12-0123abcd.zyn-save"),
                              QStringLiteral(".AllSongLinks.dat.tmp")};
    // The first entry is the library written above, so mid(1) skips it. The others miss the
    // temporary shape by a detail, such as a suffix after .zyn-save, a Z among the hex digits or
    // no leading dot. Each holds its own name as content, so a changed file shows as well as a
    // removed one.
    for (const QString& n : real.mid(1)) Put(dir.filePath(n), n.toUtf8());
    // A save of this process, still open.
    SafeSaveFile ours(dir.filePath(QStringLiteral("Playlist.dat")));
    // This temporary file has the right shape, but its writer is this running process, so the
    // sweep must pass over it.
    ASSERT_TRUE(ours.open(QIODevice::WriteOnly));
    // A folder with a temporary name (of the same dead writer) is not a
    // file of ours.
    const QString folderNamed =
        dir.filePath(QString(left).replace(QStringLiteral("AllSongLinks"), QStringLiteral("Other")));
    ASSERT_TRUE(QDir().mkpath(folderNamed));

    // Only the killed save's file counts: the open save has a living writer, the look-alikes have
    // other names, and the last entry is a folder.
    EXPECT_EQ(SafeSaveFile::RemoveStale(dir.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(left)));
    EXPECT_EQ(ReadAll(file), "the library");
    for (const QString& n : real.mid(1)) EXPECT_EQ(ReadAll(dir.filePath(n)), n.toUtf8()) << qPrintable(n);
    EXPECT_TRUE(QFileInfo(folderNamed).isDir());
    EXPECT_EQ(Temporaries(dir.path()).size(), 1);  // ours
    // The open save can still be finished after the sweep, which needs its temporary file to be
    // intact.
    ASSERT_TRUE(ours.commit());
    EXPECT_EQ(Temporaries(dir.path()), QStringList());
}

}  // namespace

// Lays out pairs of a note and a file and expects only the first pair's file to go. A note counts
// only if the file it names carries the note's own unique part and the process with that pid has
// ended.
TEST(StaleSaves, NotedTemporaryFilesOfGoneWritersAreRemovedAndNothingElse) {
    QTemporaryDir notes, music;
    // A process that has ended: its pid names a writer that is gone.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // QProcess gives 0 as the pid once it has seen the process end, so the pid is read before that
    // end is awaited.
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // The unique part is the writer's pid, a dash and eight hex digits. For pid 1234 the temporary
    // file of a.mp3 would be .a.mp3.1234-0123abcd.zyn-save and its note 1234-0123abcd.note.
    const QString goneUnique = QStringLiteral("%1-0123abcd").arg(gone);
    const QString ourUnique = QStringLiteral("%1-0123abcd").arg(::getpid());
    struct Case {
        const char* name;
        QString unique;  // the note's name without ".note"
        QString file;    // what the note names, in the music folder
        bool removed;
    } cases[] = {
        {"the temporary file of a writer gone", goneUnique, ".a.mp3." + goneUnique + ".zyn-save", true},
        {"a note naming a file without a temporary name", goneUnique.chopped(1) + "e", "a.mp3", false},
        {"a note naming another save's temporary file", goneUnique.chopped(1) + "f",
         ".b.mp3." + QStringLiteral("%1-fedcba98").arg(gone) + ".zyn-save", false},
        {"a save of a writer still there", ourUnique, ".c.mp3." + ourUnique + ".zyn-save", false},
    };
    // The three cases of the ended writer share its pid, so their last digit differs (0123abcd,
    // 0123abce, 0123abcf); otherwise their notes would overwrite each other.
    for (const Case& c : cases) {
        Put(music.filePath(c.file), c.name);
        Put(notes.filePath(c.unique + ".note"), QFile::encodeName(music.filePath(c.file)));
    }
    // Someone's file of the same shape that no note names.
    const QString decoy = ".d.mp3." + QStringLiteral("%1-00000000").arg(gone) + ".zyn-save";
    Put(music.filePath(decoy), "decoy");

    // The result counts temporary files, not notes: three notes are removed here, but only one
    // file.
    EXPECT_EQ(SafeSaveFile::RemoveNoted(notes.path()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(music.filePath(c.file)), !c.removed);
        // The notes of writers gone are done with; a live writer's stays.
        EXPECT_EQ(QFileInfo::exists(notes.filePath(c.unique + ".note")), c.unique == ourUnique);
    }
    EXPECT_EQ(ReadAll(music.filePath(decoy)), "decoy");
}

// A note is read like input from a stranger: the sweep removes only the
// regular file whose whole name is the temporary its note names, and only
// from a notes folder that is a real folder of ours. Whatever else a note
// says, the person's files stay; the note itself is done with.
TEST(StaleSaves, HostileNotesRemoveNothingOfThePersons) {
    QTemporaryDir base;
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // The working directory belongs to the whole process, and the case of the relative path
    // changes it.
    const QString keptCwd = QDir::currentPath();
    struct Folders {
        QString notes, music;
    };
    struct Case {
        const char* name;
        // Lays out the case's files; gives what the note says (bytes).
        std::function<QByteArray(const Folders&, const QString& unique)> arrange;
        // False where the note must survive too, because the sweep must not work in that notes
        // folder at all.
        bool noteRemoved = true;
    };
    // Builds the name a real save of target would use, so that a case can be wrong in just the one
    // respect it is about.
    const auto temp = [](const QString& target, const QString& unique) {
        return "." + target + "." + unique + ".zyn-save";
    };
    const std::vector<Case> cases = {
        {"a NUL byte ending the path at the person's file",
         [&](const Folders& f, const QString& u) {
             // The bytes as a whole end in a proper temporary name, but a C call stops at the NUL
             // and sees the path of song.mp3. Checking the name and then unlinking the path would
             // delete the song.
             return QFile::encodeName(f.music + "/song.mp3") + QByteArray(1, '\0') +
                    QFile::encodeName("/" + temp("song.mp3", u));
         }},
        {"a relative path",
         [&](const Folders& f, const QString& u) {
             Put(f.music + "/" + temp("song.mp3", u), "the person's");
             // From the music folder the relative path does lead to the file, so a sweep that
             // accepted such paths would remove it.
             QDir::setCurrent(f.music);
             return QFile::encodeName(temp("song.mp3", u));
         }},
        {"a path through ..",
         [&](const Folders& f, const QString& u) {
             // The folder sub must exist for the system to resolve sub/.. at all; the path then
             // reaches the file put into the music folder.
             QDir().mkpath(f.music + "/sub");
             Put(f.music + "/" + temp("song.mp3", u), "the person's");
             return QFile::encodeName(f.music + "/sub/../" + temp("song.mp3", u));
         }},
        {"a name not of temporary shape",
         [&](const Folders& f, const QString&) { return QFile::encodeName(f.music + "/song.mp3"); }},
        {"a temporary that is a link to the person's file",
         [&](const Folders& f, const QString& u) {
             // Name and pid are right, but the entry is no regular file. The link itself must stay
             // as well, since it is in the list taken before the sweep.
             EXPECT_TRUE(QFile::link(f.music + "/song.mp3", f.music + "/" + temp("song.mp3", u)));
             return QFile::encodeName(f.music + "/" + temp("song.mp3", u));
         }},
        {"a temporary that is a folder",
         [&](const Folders& f, const QString& u) {
             EXPECT_TRUE(QDir().mkpath(f.music + "/" + temp("song.mp3", u)));
             // This file would be lost if the sweep removed a matching folder with its contents.
             Put(f.music + "/" + temp("song.mp3", u) + "/inside.mp3", "the person's");
             return QFile::encodeName(f.music + "/" + temp("song.mp3", u));
         }},
        {"a note that is a link to a file naming a temporary",
         [&](const Folders& f, const QString& u) {
             Put(f.music + "/" + temp("song.mp3", u), "the person's");
             Put(f.music + "/list.txt", QFile::encodeName(f.music + "/" + temp("song.mp3", u)));
             // Followed, this link would give a note that fits in every way and cost the person a
             // file. The link is expected to go, while list.txt and the file it names stay.
             EXPECT_TRUE(QFile::link(f.music + "/list.txt", f.notes + "/" + u + ".note"));
             return QByteArray();  // no note of its own
         }},
        {"a notes folder that is a link to another folder",
         [&](const Folders& f, const QString& u) {
             const QString other = f.music + "/notes-elsewhere";
             QDir().mkpath(other);
             // A link takes the place of the notes folder, so the note written later through
             // f.notes ends up in notes-elsewhere.
             EXPECT_TRUE(QDir(f.notes).removeRecursively());
             EXPECT_TRUE(QFile::link(other, f.notes));
             Put(f.music + "/" + temp("song.mp3", u), "the person's");
             return QFile::encodeName(f.music + "/" + temp("song.mp3", u));
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseFolder = base.filePath(QString::number(++n));
        const Folders f{caseFolder + "/SaveNotes", caseFolder + "/music"};
        ASSERT_TRUE(QDir().mkpath(f.notes));
        ASSERT_TRUE(QDir().mkpath(f.music));
        Put(f.music + "/song.mp3", "the person's song");
        // The case number is padded to eight hex digits, so case 1 gets the ended pid followed by
        // -00000001.
        const QString unique = QStringLiteral("%1-%2").arg(gone).arg(n, 8, 16, QLatin1Char('0'));
        const QByteArray note = c.arrange(f, unique);
        if (!note.isEmpty()) Put(f.notes + "/" + unique + ".note", note);
        // Everything there before the sweep, but the note.
        QStringList before;
        // QDirIterator doesn't enter linked folders unless told to, so a link is one entry and the
        // files in notes-elsewhere are listed once, by their real path.
        QDirIterator it(caseFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // A note that should go is left out of the expected list, so the one comparison below
            // demands both that it is gone and that all else stayed.
            if (!path.endsWith(".note") || !c.noteRemoved) before << path;
        }
        before.sort();

        EXPECT_EQ(SafeSaveFile::RemoveNoted(f.notes), 0);
        // Put back only after the sweep, which has to run in the directory the case chose.
        QDir::setCurrent(keptCwd);
        QStringList after;
        QDirIterator again(caseFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (again.hasNext()) after << again.next();
        // The iterator promises no order, so both lists are sorted before they are compared.
        after.sort();
        EXPECT_EQ(after.join('\n').toStdString(), before.join('\n').toStdString());
        EXPECT_EQ(ReadAll(f.music + "/song.mp3"), "the person's song");
    }
}

// Runs the same save twice, once committed and once cancelled, and expects one note while it is
// open and none afterwards.
TEST(StaleSaves, ASaveNotesItsTemporaryFileUntilItIsDone) {
    QTemporaryDir dir, notes;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    Put(file, "old");
    // The test doesn't make the SaveNotes folder, so the class has to create it itself.
    SafeSaveFile::SetNotesFolder(notes.filePath(QStringLiteral("SaveNotes")));
    for (bool commit : {true, false}) {
        SafeSaveFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("new"), 3);
        const QStringList noted = QDir(notes.filePath(QStringLiteral("SaveNotes"))).entryList(QDir::Files);
        ASSERT_EQ(noted.size(), 1);
        // The note holds the full path in the file system's encoding, hence decodeName. If there
        // is no temporary file, value(0) gives an empty string and the check fails without reading
        // out of range.
        EXPECT_EQ(QFile::decodeName(ReadAll(notes.filePath(QStringLiteral("SaveNotes/")) + noted[0])),
                  dir.filePath(Temporaries(dir.path()).value(0)));
        if (commit) ASSERT_TRUE(f.commit());
        else f.cancelWriting();
        // f still lives here, so commit and cancelWriting must remove the note without waiting for
        // the destructor.
        EXPECT_EQ(QDir(notes.filePath(QStringLiteral("SaveNotes"))).entryList(QDir::Files), QStringList());
    }
    // The notes folder is set for the whole process, and this one is deleted with its
    // QTemporaryDir, so the setting must not reach later tests.
    SafeSaveFile::SetNotesFolder(QString());
    EXPECT_EQ(ReadAll(file), "new");
}

// A save into a folder the start-up sweep visits itself needs no note.
TEST(StaleSaves, ASaveIntoASweptFolderWritesNoNote) {
    QTemporaryDir swept, other, notes;
    const QString notesFolder = notes.filePath(QStringLiteral("SaveNotes"));
    // The swept folder is given with a slash at its end and must still match a file right inside
    // it.
    SafeSaveFile::SetNotesFolder(notesFolder, {swept.path() + "/"});
    // Counts the notes while a save is open, then cancels it, so the next count starts from none.
    // A notes folder that doesn't exist counts as 0.
    auto notesWhileOpen = [&](const QString& file) {
        SafeSaveFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const int noted = int(QDir(notesFolder).entryList(QDir::Files).size());
        f.cancelWriting();
        return noted;
    };
    EXPECT_EQ(notesWhileOpen(swept.filePath(QStringLiteral("Settings.ini"))), 0);
    EXPECT_EQ(notesWhileOpen(other.filePath(QStringLiteral("song.mp3"))), 1);
    SafeSaveFile::SetNotesFolder(QString());
}
