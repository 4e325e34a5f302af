// The INI engine against files written by hand, byte for byte.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <new>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/inifile.h"
#include "platform/safesavefile.h"
#include "platform/textcodec.h"
#include "support/eventwait.h"
#include "support/loopgaps.h"
#include "support/smalldisk.h"

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Each test starts from an idle writer thread: a save an earlier test
    // left to it (the end of its last store) is over before this test
    // counts writes or fills the disk.
    void SetUp() override { IniFile::FlushAll(); }
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("test.ini")); }
    void put(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray get() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
    // The file once every save asked for is written: the main thread's
    // saves are the writer thread's, and reach the disk a little later.
    QByteArray written() const {
        IniFile::FlushAll();
        return get();
    }
};

QByteArray Gb(const QString& s) { return TextCodec::ToAnsi(s); }

// A death test's child runs this program again from the start and makes its
// own fixture: the parent's file reaches it through the environment.
class FileSharedWithChild {
public:
    explicit FileSharedWithChild(const QString& parentFile) : FInChild(qEnvironmentVariableIsSet(kVar)) {
        if (!FInChild) qputenv(kVar, parentFile.toUtf8());
        File = qEnvironmentVariable(kVar);
    }
    ~FileSharedWithChild() {
        if (!FInChild) qunsetenv(kVar);
    }
    QString File;

private:
    static constexpr const char* kVar = "ZYN_INI_CHILD_FILE";
    const bool FInChild;
};

struct ReadCase {
    const char* name;
    QByteArray file;
    QString section, key;
    QString expected;  // "<def>" when the default must come back
};

TEST_F(IniFileTest, ReadsValuesWithTheProfileRules) {
    const QString kSec = QString::fromUtf8("\xe4\xb9\x9a") + QStringLiteral("X");  // GB18030 81 5D
    const QByteArray longA(3000, 'a');
    QByteArray longCn = QByteArray(2046, 'b') + Gb(QString::fromUtf8("\xe4\xb8\xad"));
    const ReadCase cases[] = {
        {"case-insensitive names", "[Main]\r\nKey=1\r\n", "MAIN", "kEY", "1"},
        {"first key wins", "[S]\r\nk=first\r\nK=second\r\n", "s", "k", "first"},
        {"first section wins", "[S]\r\na=1\r\n[s]\r\na=2\r\nb=3\r\n", "S", "b", "<def>"},
        {"trimmed name and value", "  [ S ]  \r\n \t key \t=  some value \t\r\n", "S", "key", "some value"},
        {"double quotes stripped", "[S]\r\nk=\"  x  \"\r\n", "S", "k", "  x  "},
        {"single quotes stripped", "[S]\r\nk='y'\r\n", "S", "k", "y"},
        {"only one pair stripped", "[S]\r\nk=\"\"z\"\"\r\n", "S", "k", "\"z\""},
        {"unmatched quotes kept", "[S]\r\nk=\"z'\r\n", "S", "k", "\"z'"},
        {"empty quoted value", "[S]\r\nk=\"\"\r\n", "S", "k", ""},
        {"value keeps later equal signs", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        {"line without = is no key", "[S]\r\njunk\r\n", "S", "junk", "<def>"},
        {"key before any section unseen", "k=1\r\n[S]\r\n", "S", "k", "<def>"},
        {"LF line ends", "[S]\na=1\nb=2\n", "S", "b", "2"},
        {"no final line end", "[S]\r\nb=2", "S", "b", "2"},
        {"missing section", "[S]\r\nb=2\r\n", "T", "b", "<def>"},
        {"GB18030 value", "[S]\r\nk=" + Gb(QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87")) + "\r\n", "S", "k",
         QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87")},
        {"GB18030 section with a ] trail byte", "[" + Gb(kSec) + "]\r\nk=v\r\n", kSec, "k", "v"},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[S]\r\nk=\xe4\xb8\xad\r\n", "S", "k",
         QString::fromUtf8("\xe4\xb8\xad")},
        {"read cut at 2047 bytes", "[S]\r\nk=" + longA + "\r\n", "S", "k", QString(2047, 'a')},
        {"cut on a character boundary", "[S]\r\nk=" + longCn + "\r\n", "S", "k", QString(2046, 'b')},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        IniFile ini(path());
        EXPECT_EQ(ini.ReadString(c.section, c.key, QStringLiteral("<def>")), c.expected);
    }
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "k", 7), 7);
    EXPECT_FALSE(ini.SectionExists("S"));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST(IniNumbers, IntegersAsTheProfileUsersReadThem) {
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0XfF", 255},
        {"$10", 16},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"0x100000000", 99},
        {"abc", 99},
        {"12abc", 99},
        {"", 99},
        {"0x", 99},
        {"1 2", 99},
        {" 42 ", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::ParseInteger(QString::fromLatin1(c.text), 99), c.expected);
    }
}

TEST_F(IniFileTest, BooleansAreNonZeroIntegers) {
    put("[S]\r\ntwo=2\r\nzero=0\r\nabc=abc\r\nhex=0x10\r\n");
    IniFile ini(path());
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "abc", true));
    EXPECT_FALSE(ini.ReadBool("S", "abc", false));
    EXPECT_TRUE(ini.ReadBool("S", "hex", false));
}

TEST_F(IniFileTest, FloatsAndDatesRoundTrip) {
    {
        IniFile ini(path());
        ini.WriteFloat("S", "f", 0.1);
        ini.WriteFloat("S", "g", -12345.678);
        ini.WriteDate("S", "d", QDate(2007, 3, 9));
    }
    EXPECT_EQ(written(), "[S]\r\nf=0.1\r\ng=-12345.678\r\nd=2007-3-9\r\n");
    IniFile ini(path());
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 5), 0.1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "g", 5), -12345.678);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "d", 5), 5);
    EXPECT_EQ(ini.ReadDate("S", "d", QDate()), QDate(2007, 3, 9));
    EXPECT_EQ(ini.ReadDate("S", "f", QDate(2000, 1, 1)), QDate(2000, 1, 1));
}

struct WriteCase {
    const char* name;
    QByteArray before;
    QString section, key, value;
    QByteArray after;
};

TEST_F(IniFileTest, WritesInPlaceAndAtTheEndOfTheSection) {
    const WriteCase cases[] = {
        {"new file", "<none>", "S", "K", "V", "[S]\r\nK=V\r\n"},
        {"in-place update keeps spelling and order", "[A]\r\n  X = old \r\nq=1\r\n", "a", "x", "new",
         "[A]\r\nX=new\r\nq=1\r\n"},
        {"only the first of duplicate keys changes", "[A]\r\nx=1\r\nx=2\r\n", "A", "X", "3", "[A]\r\nx=3\r\nx=2\r\n"},
        {"new key after the last line, before blanks", "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
         "[A]\r\nx=1\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key into empty section", "[A]\r\n\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n\r\n[B]\r\n"},
        {"new section at the end", "[A]\r\nx=1", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"LF file stays LF", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"comments and stray text kept", "; top\r\n[A]\r\nrandom text\r\nx=1\r\n", "A", "x", "2",
         "; top\r\n[A]\r\nrandom text\r\nx=2\r\n"},
        {"GB18030 text written", "", QString::fromUtf8("\xe6\xad\x8c"), "k",
         QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x8e\xb5"),
         "[" + Gb(QString::fromUtf8("\xe6\xad\x8c")) +
             "]\r\nk=" + Gb(QString::fromUtf8("\xe4\xb8\xad\xf0\x9f\x8e\xb5")) + "\r\n"},
        {"UTF-8 file stays UTF-8", "\xEF\xBB\xBF[A]\r\n", "A", "k", QString::fromUtf8("\xe4\xb8\xad"),
         "\xEF\xBB\xBF[A]\r\nk=\xe4\xb8\xad\r\n"},
        {"line breaks cannot forge keys", "[A]\r\n", "A", "k", "v\r\n[B]\r\nx=1", "[A]\r\nk=v  [B]  x=1\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.before != "<none>") put(c.before);
        {
            IniFile ini(path());
            ini.WriteString(c.section, c.key, c.value);
        }
        EXPECT_EQ(written(), c.after);
    }
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection) {
    put("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[C]\r\n");
    {
        IniFile ini(path());
        ini.DeleteKey("a", "X");
        ini.EraseSection("b");
        EXPECT_FALSE(ini.ValueExists("A", "x"));
        EXPECT_EQ(ini.ReadSections(), QStringList({"A", "C"}));
    }
    EXPECT_EQ(written(), "[A]\r\ny=2\r\n[C]\r\n");
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceInFileOrder) {
    put("[B]\r\nk2=1\r\nK2=x\r\nk1=\"q\"\r\n[a]\r\n[b]\r\nk3=1\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadSections(), QStringList({"B", "a"}));
    EXPECT_EQ(ini.ReadSection("b"), QStringList({"k2", "k1"}));
    const auto values = ini.ReadSectionValues("B");
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0], qMakePair(QStringLiteral("k2"), QStringLiteral("1")));
    EXPECT_EQ(values[1], qMakePair(QStringLiteral("k1"), QStringLiteral("q")));
}

TEST_F(IniFileTest, ManyWritesAreOneSaveWrittenAtomically) {
    put("[S]\r\nold=1\r\n");
    IniFile ini(path());
    for (int i = 0; i < 100; ++i) ini.WriteInteger("S", QStringLiteral("k%1").arg(i), i);
    // Nothing touches the disk until the run of writes is over.
    EXPECT_EQ(get(), "[S]\r\nold=1\r\n");
    // Written by itself once control is back in the event loop.
    ASSERT_TRUE(zyntest::WaitFor([&] { return get() != "[S]\r\nold=1\r\n"; }, 60000));
    const QByteArray saved = get();
    EXPECT_TRUE(saved.startsWith("[S]\r\nold=1\r\nk0=0\r\n"));
    EXPECT_TRUE(saved.endsWith("k99=99\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"test.ini"}));
}

TEST_F(IniFileTest, StoresOfOneFileShareTheirValues) {
    IniFile a(path());
    IniFile b(path());
    a.WriteString("S", "k", "v");
    EXPECT_EQ(b.ReadString("S", "k", "d"), "v");
    a.UpdateFile();
    IniFile c(dir.path() + QStringLiteral("/TEST.INI"));  // found ignoring case
    EXPECT_EQ(c.FileName(), a.FileName());
    EXPECT_EQ(c.ReadString("s", "K", "d"), "v");
}

TEST_F(IniFileTest, ChangesOnDiskAreSeenAndMergedWithPendingWrites) {
    put("[S]\r\na=1\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    put("[S]\r\na=2\r\nb=3\r\n");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "2");
    ini.WriteString("S", "c", "4");
    put("[S]\r\na=5\r\nb=3\r\n");  // someone else writes before our save
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(written(), "[S]\r\na=5\r\nb=3\r\nc=4\r\n");
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsWithoutLosingTheValue) {
    IniFile ini(dir.filePath(QStringLiteral("nowhere/x.ini")));
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "v");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("nowhere")));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(IniFile(dir.filePath(QStringLiteral("nowhere/x.ini"))).ReadString("S", "k", "d"), "v");
}

// Two writes of one file come back in the other order than they were made:
// the older one saved, then the disk filled and the newer one failed. The
// failure stands: it stays the file's error and is told once, not again at
// the next save that fails; with room again the newest change is written.
IniFile* g_racing = nullptr;
int g_writesOver = 0;

TEST_F(IniFileTest, AnOlderWriteThatSavedDoesNotClearTheFailureOfANewerOne) {
    QStringList told;
    IniFile::SetWriteFailureHandler([&told](const QString& File, const QString&) { told << File; });
    IniFile ini(path());
    g_racing = &ini;
    g_writesOver = 0;
    IniFile::SetAfterWriteForTesting([](const QString& File) {
        if (File != g_racing->FileName() || ++g_writesOver != 1) return;
        SafeSaveFile::SetWriteBudgetForTesting(0);
        g_racing->WriteString("S", "k", "2");
        g_racing->UpdateFile();
    });
    ini.WriteString("S", "k", "1");
    ini.UpdateFile();
    IniFile::SetAfterWriteForTesting(nullptr);
    EXPECT_EQ(get(), "[S]\r\nk=1\r\n");
    EXPECT_FALSE(ini.WriteError().isEmpty());
    ini.WriteString("S", "k", "3");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    SafeSaveFile::SetWriteBudgetForTesting(-1);
    IniFile::SetWriteFailureHandler(nullptr);
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(get(), "[S]\r\nk=3\r\n");
}

std::atomic<int> g_writesTried{0};
// The running test's folder: the writes of its files alone are counted.
QString g_ownFolder;

// Changes whose write failed are not written again by the writer thread on
// its own, behind the caller who was told of the failure: a second write on
// a full disk only leaves a temporary file while the first is reported.
TEST_F(IniFileTest, TheWriterThreadLeavesChangesThatJustFailedUntilAskedAgain) {
    QStringList told;
    std::mutex toldLock;
    IniFile::SetWriteFailureHandler([&](const QString& File, const QString&) {
        std::lock_guard<std::mutex> l(toldLock);
        told << File;
    });
    g_writesTried = 0;
    g_ownFolder = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/');
    IniFile::SetAfterWriteForTesting([](const QString& File) {
        if (File.startsWith(g_ownFolder)) ++g_writesTried;
    });
    SafeSaveFile::SetWriteBudgetForTesting(0);
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    {
        IniFile ini(path());
        auto second = std::make_unique<IniFile>(path());
        ini.WriteString("S", "k", "1");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_EQ(g_writesTried.load(), 1);
        // A copy that goes away leaves its save to the writer thread, and
        // so does another file after it: once that one is tried, the
        // writer has been through the first.
        second.reset();
        {
            IniFile next(other);
            next.WriteString("S", "k", "1");
        }
        ASSERT_TRUE(zyntest::WaitFor(
            [&] {
                std::lock_guard<std::mutex> l(toldLock);
                return told.contains(other);
            },
            60000));
        EXPECT_EQ(g_writesTried.load(), 2) << "the failed changes were written again on the writer thread";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Asked for, they are tried again.
        SafeSaveFile::SetWriteBudgetForTesting(-1);
        EXPECT_TRUE(ini.UpdateFile());
    }
    // The other file's change, whose store is gone, waited for the quit.
    EXPECT_TRUE(IniFile::FlushAll());
    IniFile::SetAfterWriteForTesting(nullptr);
    IniFile::SetWriteFailureHandler(nullptr);
    EXPECT_EQ(get(), "[S]\r\nk=1\r\n");
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), "[S]\r\nk=1\r\n");
}

// The usual store lives for one change (`IniFile ini(f); ini.Write…;`): on
// a full disk the writer thread's write of it fails after the store is
// gone. The change is kept, seen with the failure by the next store of the
// file, and written once there is room by whatever comes next: a later
// change of the file, or the quit.
TEST_F(IniFileTest, AChangeWhoseWriteFailedOnAFullDiskIsWrittenOnceThereIsRoom) {
    enum class Then { ALaterChange, TheQuit };
    const struct {
        const char* name;
        Then then;
        QByteArray after;
    } cases[] = {
        {"a later change of the file", Then::ALaterChange, "[S]\r\nk=1\r\nj=2\r\n"},
        {"the quit", Then::TheQuit, "[S]\r\nk=1\r\n"},
    };
    zyntest::SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.IsValid());
    if (!disk.Mounted()) std::fprintf(stderr, "[ note ] %s: the full disk is simulated\n", qPrintable(disk.Why()));
    std::mutex toldLock;
    QStringList told;
    IniFile::SetWriteFailureHandler([&](const QString& File, const QString&) {
        std::lock_guard<std::mutex> l(toldLock);
        told << File;
    });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = disk.path() + QStringLiteral("/Settings%1.ini").arg(++n);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[S]\r\nk=0\r\n");
        }
        const QString name = IniFile(file).FileName();
        disk.FillUp();
        IniFile(file).WriteString("S", "k", "1");
        ASSERT_TRUE(zyntest::WaitFor(
            [&] {
                std::lock_guard<std::mutex> l(toldLock);
                return told.contains(name);
            },
            60000));
        {
            IniFile again(file);
            EXPECT_FALSE(again.WriteError().isEmpty());
            EXPECT_EQ(again.ReadString("S", "k", "-"), "1");
        }
        disk.MakeRoom();
        const auto onDisk = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        if (c.then == Then::ALaterChange) {
            IniFile(file).WriteString("S", "j", "2");
            EXPECT_TRUE(zyntest::WaitFor([&] { return onDisk() == c.after; }, 60000)) << onDisk().constData();
        } else {
            EXPECT_TRUE(IniFile::FlushAll());
        }
        EXPECT_EQ(onDisk(), c.after);
        EXPECT_TRUE(IniFile(file).WriteError().isEmpty());
    }
    IniFile::SetWriteFailureHandler(nullptr);
}

// The same change, when the process then ends without a quit of its own:
// the exit writes it.
TEST_F(IniFileTest, AChangeWhoseWriteFailedIsWrittenAtTheExitOnceThereIsRoom) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    put("[S]\r\nk=0\r\n");
    const FileSharedWithChild shared(path());
    const QString file = shared.File;
    EXPECT_EXIT(
        {
            dir.remove();  // the child's own fixture folder, unused
            // The parent's disk is not this process's to fill and empty:
            // its saves meet a full disk through the write budget.
            static std::atomic<bool> failed{false};
            IniFile::SetWriteFailureHandler([](const QString&, const QString&) { failed = true; });
            SafeSaveFile::SetWriteBudgetForTesting(0);
            IniFile(file).WriteString("S", "k", "1");
            if (!zyntest::WaitFor([] { return failed.load(); }, 60000)) std::exit(2);
            SafeSaveFile::SetWriteBudgetForTesting(-1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get(), "[S]\r\nk=1\r\n");
}

// True once the thread sleeps (in a wait: nothing else here sleeps).
bool Sleeps(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "S";
}

std::future<bool> g_waiting;

// A flush that came while a write of the same changes was under way, and
// waited for it: that write began on a full disk and failed, but there is
// room now, so the flush writes the changes itself instead of answering
// with the old failure (the quit's last save would lose them).
TEST_F(IniFileTest, AFlushThatWaitedForAFailedWriteWritesTheChanges) {
    IniFile ini(path());
    g_racing = &ini;
    g_writesOver = 0;
    SafeSaveFile::SetWriteBudgetForTesting(0);
    IniFile::SetAfterWriteForTesting([](const QString& File) {
        if (File != g_racing->FileName() || ++g_writesOver != 1) return;
        std::promise<pid_t> tid;
        std::future<pid_t> started = tid.get_future();
        g_waiting = std::async(std::launch::async, [&tid] {
            tid.set_value(pid_t(::gettid()));
            return g_racing->UpdateFile();
        });
        const pid_t waiter = started.get();
        while (!Sleeps(waiter)) std::this_thread::yield();
        SafeSaveFile::SetWriteBudgetForTesting(-1);
    });
    ini.WriteString("S", "k", "1");
    EXPECT_FALSE(ini.UpdateFile());
    IniFile::SetAfterWriteForTesting(nullptr);
    SafeSaveFile::SetWriteBudgetForTesting(-1);
    ASSERT_TRUE(g_waiting.valid());
    EXPECT_TRUE(g_waiting.get());
    EXPECT_EQ(get(), "[S]\r\nk=1\r\n");
}

}  // namespace

namespace {

// A shut-down that ends the process without freeing its objects still
// leaves the changes made just before on disk.
TEST_F(IniFileTest, PendingChangesAreWrittenWhenTheProcessExits) {
    // The child is a fresh run of this program: a bare fork would copy the
    // state of the test program's other threads, the leak checker's among
    // them, and could hang on a lock one of them held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FileSharedWithChild shared(path());
    const QString file = shared.File;
    EXPECT_EXIT(
        {
            dir.remove();                   // the child's own fixture folder, unused
            auto* ini = new IniFile(file);  // never freed
            ini->WriteString("S", "k", "v");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get(), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverOverwritten) {
    // A folder in the file's place cannot be read as an INI file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("test.ini")));
    QFile inside(path() + QStringLiteral("/keep"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    IniFile ini(path());
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(QFileInfo(path() + QStringLiteral("/keep")).exists());
}

}  // namespace

namespace {

// The file's identity on disk: an atomic save makes a new inode.
quint64 InodeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

TEST_F(IniFileTest, WritingTheTextAlreadyThereLeavesTheFileUntouched) {
    put("[S]\r\na=1\r\nb = 2\r\n");
    const quint64 before = InodeOf(path());
    {
        IniFile ini(path());
        ini.WriteString("S", "a", "1");
        ini.WriteInteger("s", "A", 1);
        ini.DeleteKey("S", "missing");
        ini.EraseSection("Missing");
        EXPECT_TRUE(ini.UpdateFile());
    }
    IniFile::FlushAll();
    EXPECT_EQ(InodeOf(path()), before);
    // A line written differently is a change.
    IniFile(path()).WriteString("S", "b", "2");
    EXPECT_EQ(written(), "[S]\r\na=1\r\nb=2\r\n");
}

TEST_F(IniFileTest, ABatchHoldsEveryWriteUntilItEndsThenWritesEachFileOnce) {
    put("[S]\r\nold=1\r\n");
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    {
        IniFile::WriteBatch batch;
        for (int i = 0; i < 3; ++i) {
            // Each step opens, writes, saves and closes on its own.
            IniFile ini(path());
            ini.WriteInteger("S", QStringLiteral("k%1").arg(i), i);
            EXPECT_TRUE(ini.UpdateFile());
        }
        IniFile(other).WriteString("T", "x", "y");
        QCoreApplication::processEvents();
        EXPECT_TRUE(IniFile::FlushAll());
        {
            IniFile::WriteBatch inner;  // an inner batch ends without writing
        }
        EXPECT_EQ(get(), "[S]\r\nold=1\r\n");
        EXPECT_FALSE(QFile::exists(other));
        // Readers see the held values all the same.
        EXPECT_EQ(IniFile(path()).ReadInteger("S", "k2", -1), 2);
    }
    EXPECT_EQ(written(), "[S]\r\nold=1\r\nk0=0\r\nk1=1\r\nk2=2\r\n");
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), "[T]\r\nx=y\r\n");
    // Once it is over, writes go to the disk as before.
    IniFile(path()).WriteString("S", "after", "1");
    EXPECT_TRUE(written().endsWith("after=1\r\n"));
}

// A shut-down that ends the process inside its batch still saves.
TEST_F(IniFileTest, AProcessEndingInsideABatchStillWritesTheHeldChanges) {
    // The child is a fresh run of this program: a bare fork would copy the
    // state of the test program's other threads, the leak checker's among
    // them, and could hang on a lock one of them held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FileSharedWithChild shared(path());
    const QString file = shared.File;
    EXPECT_EXIT(
        {
            // Never ended, and made in static storage: a batch left on the
            // heap on purpose would be reported by the leak checker.
            dir.remove();  // the child's own fixture folder, unused
            alignas(IniFile::WriteBatch) static unsigned char storage[sizeof(IniFile::WriteBatch)];
            new (storage) IniFile::WriteBatch;
            IniFile(file).WriteString("S", "k", "v");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get(), "[S]\r\nk=v\r\n");
}

}  // namespace

namespace {

// Holds a write of an INI file between its synced temporary and the
// replace, as a slow disk does, until let go.
struct HeldWrite {
    static inline std::atomic<int> held{0};
    static inline std::atomic<bool> release{false};
    static void Hook() {
        ++held;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

// A write waiting on the disk holds up no other thread's settings: reads of
// the same file and of others, and changes made meanwhile, go on; the file
// then holds both the written change and the later one.
TEST_F(IniFileTest, AWriteWaitingOnTheDiskHoldsUpNoOtherThreadsSettings) {
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    put("[A]\r\nk=0\r\n");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[B]\r\nx=3\r\n");
    }
    IniFile keep(path());  // the file's document lives through the test
    HeldWrite::held = 0;
    HeldWrite::release = false;
    SafeSaveFile::SetBeforeRenameForTesting(&HeldWrite::Hook);
    std::thread writer([&] {
        IniFile ini(path());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1"));
        ini.UpdateFile();
    });
    while (HeldWrite::held.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The write waits on the disk; another thread reads both files and
    // changes this one meanwhile.
    auto reads = std::async(std::launch::async, [&] {
        const QString k = keep.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString());
        keep.WriteString(QStringLiteral("A"), QStringLiteral("j"), QStringLiteral("2"));
        IniFile second(other);
        return k + second.ReadString(QStringLiteral("B"), QStringLiteral("x"), QString());
    });
    const bool answered = reads.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    HeldWrite::release = true;
    writer.join();
    SafeSaveFile::SetBeforeRenameForTesting(nullptr);
    ASSERT_TRUE(answered) << "a reader waited for another thread's write";
    EXPECT_EQ(reads.get(), QStringLiteral("13"));
    ASSERT_TRUE(keep.UpdateFile());
    EXPECT_EQ(written(), QByteArray("[A]\r\nk=1\r\nj=2\r\n"));
}

namespace {

struct SpellingCase {
    const char* name;
    const char* first;   // opened before the file exists
    const char* second;  // opened after it exists (or before, with beforeToo)
    bool beforeToo;
};

}  // namespace

// One file is one document however its path is spelt and whether it existed
// when each was opened (a data folder under a linked folder, on a first
// run): the two see each other's changes at once and share one order of
// writes, so a change made while the other's write waits on the disk is
// lost neither from the file nor from memory.
TEST_F(IniFileTest, OneFileIsOneDocumentHoweverItsPathIsSpelt) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked"))));
    // ".." after a linked folder leaves the folder the link leads to, as
    // the system's own lookup does.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real/deep")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real/deep")), dir.filePath(QStringLiteral("deeplink"))));
    const SpellingCase cases[] = {
        {"through a linked folder", "linked/settings.ini", "linked/settings.ini", false},
        {"through the folder and the link", "linked/settings.ini", "real/SETTINGS.INI", false},
        {"through a link to the file", "direct.ini", "linked/Settings.ini", false},
        {"in two cases before it exists", "real/settings.ini", "linked/SETTINGS.ini", true},
        {"with .. after a linked folder", "deeplink/../settings.ini", "real/settings.ini", false},
        {"through a link to the file with .. after a linked folder", "updeep.ini", "real/settings.ini", false},
    };
    // Links whose file is yet to be made.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("real/settings.ini")), dir.filePath(QStringLiteral("direct.ini"))));
    ASSERT_EQ(::symlink("deeplink/../settings.ini", QFile::encodeName(dir.filePath(QStringLiteral("updeep.ini")))), 0);
    const QString real = dir.filePath(QStringLiteral("real/settings.ini"));
    const auto onDisk = [&real] {
        QFile f(real);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    for (const SpellingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(real);
        ASSERT_FALSE(QFile::exists(real));
        IniFile first(dir.filePath(QLatin1String(c.first)));
        std::unique_ptr<IniFile> second;
        if (c.beforeToo) second = std::make_unique<IniFile>(dir.filePath(QLatin1String(c.second)));
        first.WriteString("A", "k", "0");
        IniFile::FlushAll();
        ASSERT_EQ(onDisk(), "[A]\r\nk=0\r\n");
        if (!second) second = std::make_unique<IniFile>(dir.filePath(QLatin1String(c.second)));
        EXPECT_EQ(second->FileName(), first.FileName());
        first.WriteString("A", "a", "1");
        EXPECT_EQ(second->ReadString("A", "a", "-"), "1");

        // The first's write waits on the disk between its temporary file
        // and the rename; the second changes the file meanwhile.
        HeldWrite::held = 0;
        HeldWrite::release = false;
        SafeSaveFile::SetBeforeRenameForTesting(&HeldWrite::Hook);
        std::thread writer([&] { first.UpdateFile(); });
        while (HeldWrite::held.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        second->WriteString("A", "b", "2");
        EXPECT_EQ(first.ReadString("A", "b", "-"), "2");
        // Saved from the event loop: by the writer thread, after the first.
        QCoreApplication::processEvents();
        HeldWrite::release = true;
        writer.join();
        SafeSaveFile::SetBeforeRenameForTesting(nullptr);
        IniFile::FlushAll();
        EXPECT_EQ(onDisk(), "[A]\r\nk=0\r\na=1\r\nb=2\r\n");
        for (IniFile* ini : {&first, second.get()}) {
            EXPECT_EQ(ini->ReadString("A", "a", "-"), "1");
            EXPECT_EQ(ini->ReadString("A", "b", "-"), "2");
        }
    }
}

// A save the main thread asks for never waits for the disk: while the
// write is held between its synced temporary file and the rename, the
// event loop goes on turning, more changes are made and read back, and
// once the disk lets go the file holds the newest text.
TEST_F(IniFileTest, TheMainThreadsSavesNeverWaitForTheDisk) {
    put("[A]\r\nk=0\r\n");
    HeldWrite::held = 0;
    HeldWrite::release = false;
    SafeSaveFile::SetBeforeRenameForTesting(&HeldWrite::Hook);
    // Were a save written on this thread, it would stop in the hold: the
    // watchdog then lets it go, so the test ends (and fails) instead of
    // hanging.
    std::atomic<bool> over{false}, stuck{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 20000 && !over.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (over.load()) return;
        stuck = true;
        HeldWrite::release = true;
    });
    zyntest::LoopGapMeter gaps;
    gaps.Start();
    {
        // Saved from the event loop, and when the last IniFile goes.
        IniFile ini(path());
        ini.WriteString("A", "k", "1");
        QCoreApplication::processEvents();
        ini.WriteString("A", "j", "2");
    }
    const bool heldOnAThread = zyntest::WaitFor([] { return HeldWrite::held.load() > 0; }, 60000);
    IniFile keep(path());
    EXPECT_EQ(keep.ReadString("A", "k", "-"), "1");
    EXPECT_EQ(keep.ReadString("A", "j", "-"), "2");
    // Saved from the event loop, after the run of changes.
    keep.WriteString("A", "m", "3");
    zyntest::Pump(100);
    gaps.Stop();
    over = true;
    EXPECT_TRUE(heldOnAThread);
    EXPECT_FALSE(stuck.load()) << "a save waited for the disk on the main thread";
    // The write is held until the watchdog's 20 s: a loop that waited for it
    // stood still that long, far beyond what a loaded machine's own stalls
    // (a read of the file on a busy disk) add to a turn.
    EXPECT_LT(gaps.Longest(), 10000) << "ms without a turn of the event loop";
    EXPECT_EQ(get(), "[A]\r\nk=0\r\n");
    HeldWrite::release = true;
    watchdog.join();
    const QByteArray newest = "[A]\r\nk=1\r\nj=2\r\nm=3\r\n";
    EXPECT_TRUE(zyntest::WaitFor([&] { return get() == newest; }, 60000)) << get().constData();
    SafeSaveFile::SetBeforeRenameForTesting(nullptr);
}

// The quit writes what waits for the writer thread, and what changed since
// it took its text, before the process ends: the program's own quit (its
// last FlushAll, then an end that frees nothing) and a plain exit alike.
TEST_F(IniFileTest, TheQuitWritesWhatTheWriterThreadHasNotYet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FileSharedWithChild shared(path());
    const QString file = shared.File;
    for (const bool programQuit : {true, false}) {
        SCOPED_TRACE(programQuit ? "the program's quit" : "exit");
        QFile::remove(path());
        EXPECT_EXIT(
            {
                dir.remove();  // the child's own fixture folder, unused
                HeldWrite::release = false;
                SafeSaveFile::SetBeforeRenameForTesting(&HeldWrite::Hook);
                // Never freed, as a store alive at the quit; kept where the
                // leak check at exit sees it.
                static IniFile* ini = nullptr;
                ini = new IniFile(file);
                ini->WriteString("S", "k", "1");
                QCoreApplication::processEvents();
                while (HeldWrite::held.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ini->WriteString("S", "k", "2");
                HeldWrite::release = true;
                if (programQuit) {
                    IniFile::FlushAll();
                    ::_exit(0);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(get(), "[S]\r\nk=2\r\n");
    }
}
