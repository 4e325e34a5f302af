// The single-instance guard between real processes: this test program runs
// itself again as the copies (a private runtime folder per test).
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "platform/instanceguard.h"
#include "support/childentry.h"
#include "support/eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kName = "Zyn Media Player";

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// One copy of the program as far as the guard goes. Prints "first" or
// "second"; a first copy prints each request it runs ("show main" when it
// ran on the main thread) and obeys its standard input: "close" sets
// ProgramClosing, "handlers" installs the request handlers (with
// ZYN_NO_HANDLERS they start unset), end of input ends it.
int InstanceCopy(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetApplicationFile(qEnvironmentVariable("ZYN_APP_FILE"));
    CreateUltraGlobalRes();
    InstanceMutexName = QString::fromLatin1(kName);
    if (qEnvironmentVariableIsSet("ZYN_RESHOW_TIMEOUT"))
        fmUltraGlobalRes->ReShowTimeoutMs = qEnvironmentVariableIntValue("ZYN_RESHOW_TIMEOUT");
    const auto installHandlers = [&app] {
        fmUltraGlobalRes->OnReShowWindow = [&app] {
            Say(QThread::currentThread() == app.thread() ? "show main" : "show other");
        };
        fmUltraGlobalRes->OnQuitRequest = [&app] {
            Say("quit");
            // As the main window's quit does: the guard goes inside its own request.
            fmUltraGlobalRes->SetProgramClosing(true);
            app.quit();
        };
    };
    if (!qEnvironmentVariableIsSet("ZYN_NO_HANDLERS")) installHandlers();
    if (fmUltraGlobalRes->CheckPreviousInstance(QStringLiteral("TfmZYNPlayer"))) {
        Say("second");
        return 3;
    }
    Say("first");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QByteArray cmd = QByteArray(buf, int(n)).trimmed();
        if (cmd == "close") {
            fmUltraGlobalRes->SetProgramClosing(true);
            Say("closed");
        } else if (cmd == "handlers") {
            installHandlers();
            Say("handlers");
        }
    });
    return app.exec();
}
ZYN_CHILD_ENTRY(instance_copy, InstanceCopy);

// A client that connects to ZYN_SOCKET_PATH and sends "show": prints "ok"
// when the server took it, else "nothing".
int InstanceClient(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocalSocket s;
    s.connectToServer(qEnvironmentVariable("ZYN_SOCKET_PATH"));
    QByteArray reply;
    if (s.waitForConnected(3000)) {
        s.write("show\n");
        s.waitForBytesWritten(3000);
        while (s.waitForReadyRead(3000)) reply += s.readAll();
    }
    Say(reply.startsWith("ok") ? "ok" : "nothing");
    return 0;
}
ZYN_CHILD_ENTRY(instance_client, InstanceClient);

struct Copy {
    std::unique_ptr<QProcess> proc = std::make_unique<QProcess>();
    QStringList lines;
    void Read() {
        while (proc->canReadLine()) lines << QString::fromUtf8(proc->readLine()).trimmed();
    }
    bool WaitLine(const QString& line, int ms = 60000) {
        return zyntest::WaitFor(
            [&] {
                Read();
                return lines.contains(line);
            },
            ms);
    }
    int Count(const QString& line) {
        Read();
        return int(lines.count(line));
    }
    bool WaitExit(int ms = 60000) {
        return zyntest::WaitFor([&] { return proc->state() == QProcess::NotRunning; }, ms);
    }
};

class SingleInstance : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    QTemporaryDir program;
    std::vector<std::unique_ptr<Copy>> copies;

    QProcessEnvironment Env(const QString& entry) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYN_TEST_CHILD", entry);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("ZYN_APP_FILE", program.filePath("ZynPlayer"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    QString SocketPath() const { return runtime.filePath("Zyn_Media_Player.socket"); }

    Copy* Start(QProcessEnvironment env, const QStringList& wrap = {}) {
        auto c = std::make_unique<Copy>();
        c->proc->setProcessEnvironment(env);
        c->proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (wrap.isEmpty()) {
            c->proc->start(zyntest::SelfPath(), {});
        } else {
            c->proc->start(wrap.first(), wrap.mid(1) + QStringList{zyntest::SelfPath()});
        }
        EXPECT_TRUE(c->proc->waitForStarted(10000));
        copies.push_back(std::move(c));
        return copies.back().get();
    }
    Copy* StartCopy() { return Start(Env("instance_copy")); }

    void TearDown() override {
        for (auto& c : copies) {
            if (c->proc->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(c->proc->processId()), SIGCONT);
            c->proc->closeWriteChannel();
            if (!c->WaitExit(5000)) {
                c->proc->kill();
                c->proc->waitForFinished(5000);
            }
        }
    }

    // What a raw client gets back for `bytes` (empty: the connection was
    // closed without an answer).
    QByteArray Exchange(const QByteArray& bytes) {
        QLocalSocket s;
        s.connectToServer(SocketPath());
        EXPECT_TRUE(zyntest::WaitFor([&] { return s.state() == QLocalSocket::ConnectedState; }, 60000));
        if (!bytes.isEmpty()) s.write(bytes);
        QByteArray reply;
        zyntest::WaitFor(
            [&] {
                reply += s.readAll();
                return s.state() == QLocalSocket::UnconnectedState;
            },
            60000);
        reply += s.readAll();
        return reply;
    }
};

TEST_F(SingleInstance, TheFirstCopyGetsOneShowOnItsMainThread) {
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    Copy* b = StartCopy();
    ASSERT_TRUE(b->WaitExit());
    EXPECT_EQ(b->proc->exitCode(), 3);
    EXPECT_EQ(b->Count("second"), 1);
    // The second copy ended after the first had run the request.
    ASSERT_TRUE(a->WaitLine("show main"));
    a->proc->closeWriteChannel();
    ASSERT_TRUE(a->WaitExit());
    EXPECT_EQ(a->Count("show main"), 1);
    EXPECT_EQ(a->Count("show other"), 0);
}

TEST_F(SingleInstance, OfEightCopiesStartedAtOnceOneIsFirst) {
    std::vector<Copy*> started;
    for (int i = 0; i < 8; ++i) started.push_back(StartCopy());
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            int answered = 0;
            for (Copy* c : started) answered += c->Count("first") + c->Count("second");
            return answered == 8;
        },
        30000));
    int firsts = 0;
    for (Copy* c : started) firsts += c->Count("first");
    EXPECT_EQ(firsts, 1);
    for (Copy* c : started)
        if (c->Count("second")) {
            ASSERT_TRUE(c->WaitExit());
            EXPECT_EQ(c->proc->exitCode(), 3);
        }
}

TEST_F(SingleInstance, AKilledFirstCopyLeavesNoGuardBehind) {
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    a->proc->kill();  // SIGKILL: no clean-up runs
    ASSERT_TRUE(a->WaitExit());
    ASSERT_TRUE(QFile::exists(runtime.filePath("Zyn_Media_Player.lock")));
    Copy* b = StartCopy();
    EXPECT_TRUE(b->WaitLine("first"));
}

TEST_F(SingleInstance, AClosingFirstCopyLetsTheNextStart) {
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    a->proc->write("close\n");
    ASSERT_TRUE(a->WaitLine("closed"));
    Copy* b = StartCopy();
    EXPECT_TRUE(b->WaitLine("first"));
    EXPECT_EQ(a->proc->state(), QProcess::Running);
}

TEST_F(SingleInstance, TheSecondCopyGivesUpOnAFirstThatDoesNotAnswer) {
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    ASSERT_EQ(::kill(pid_t(a->proc->processId()), SIGSTOP), 0);
    QProcessEnvironment env = Env("instance_copy");
    env.insert("ZYN_RESHOW_TIMEOUT", "300");
    Copy* b = Start(env);
    ASSERT_TRUE(b->WaitExit(60000));
    EXPECT_EQ(b->proc->exitCode(), 3);
    EXPECT_EQ(b->Count("second"), 1);
    ::kill(pid_t(a->proc->processId()), SIGCONT);
}

TEST_F(SingleInstance, RequestsBeforeTheHandlersAreSetAreDropped) {
    QProcessEnvironment env = Env("instance_copy");
    env.insert("ZYN_NO_HANDLERS", "1");
    Copy* a = Start(env);
    ASSERT_TRUE(a->WaitLine("first"));
    Copy* b = StartCopy();
    ASSERT_TRUE(b->WaitExit());
    EXPECT_EQ(b->proc->exitCode(), 3);
    a->proc->write("handlers\n");
    ASSERT_TRUE(a->WaitLine("handlers"));
    Copy* c = StartCopy();
    ASSERT_TRUE(c->WaitExit());
    ASSERT_TRUE(a->WaitLine("show main"));
    EXPECT_EQ(a->Count("show main"), 1);
}

TEST_F(SingleInstance, TheServerTakesOnlyOneKnownShortLine) {
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    struct Case {
        QByteArray sent;
        QByteArray reply;
    };
    const Case cases[] = {
        {"hello\n", ""},
        {"SHOW\n", ""},
        {QByteArray(200, 'x'), ""},  // an overlong line
        {QByteArray(200, 'x') + "\n", ""},
        {"show\nshow\n", ""},  // more than one line
        {"", ""},              // a silent client is dropped
        {"show\n", "ok\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(c.sent), c.reply) << c.sent.left(20).constData();
    ASSERT_TRUE(a->WaitLine("show main"));
    EXPECT_EQ(a->Count("show main"), 1);
    EXPECT_EQ(Exchange("quit\n"), "ok\n");
    ASSERT_TRUE(a->WaitExit());
    EXPECT_EQ(a->Count("quit"), 1);
    EXPECT_EQ(a->proc->exitCode(), 0);
}

TEST_F(SingleInstance, APeerOfAnotherUserGetsNothingThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    Copy* a = StartCopy();
    ASSERT_TRUE(a->WaitLine("first"));
    const QString socket = SocketPath();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is user-only";
    // Open the folder and the socket to everyone: the peer check alone must
    // keep the other user out.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0666), 0);
    QProcessEnvironment env = Env("instance_client");
    env.insert("ZYN_SOCKET_PATH", socket);
    env.insert("HOME", "/tmp");
    Copy* c = Start(env, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(c->WaitExit(60000));
    EXPECT_EQ(c->Count("nothing"), 1);
    EXPECT_EQ(c->Count("ok"), 0);
    // The server still serves its own user.
    EXPECT_EQ(Exchange("show\n"), "ok\n");
    ASSERT_TRUE(a->WaitLine("show main"));
    EXPECT_EQ(a->Count("show main"), 1);
}

// What another user can leave in a shared folder never makes a copy end as
// the second, nor gets a request: a copy either finds a folder of its own
// user alone, or starts without the guard. Each case has a listener of
// another user (uid 65534) holding a lock and serving a socket where the
// shared temporary folder, or a runtime folder not the user's alone, would
// put them; it reports each line it is sent.
class ForeignFiles : public SingleInstance {
protected:
    QTemporaryDir shared;  // stands for /tmp: everyone may write, sticky
    std::vector<std::unique_ptr<QProcess>> listeners;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        if (QStandardPaths::findExecutable("setpriv").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
            GTEST_SKIP() << "setpriv or python3 is missing";
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    }
    void TearDown() override {
        SingleInstance::TearDown();
        for (auto& l : listeners) {
            l->kill();
            l->waitForFinished(5000);
        }
    }
    // A listener of uid 65534 on Folder's lock and socket; false when that
    // user cannot reach the folder (the test's temporary folder is private).
    bool Plant(const QString& Folder) {
        static const char* script =
            "import fcntl, os, socket, sys\n"
            "d = sys.argv[1]\n"
            "fd = os.open(d + '/Zyn_Media_Player.lock', os.O_RDWR | os.O_CREAT, 0o644)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.bind(d + '/Zyn_Media_Player.socket')\n"
            "os.chmod(d + '/Zyn_Media_Player.socket', 0o777)\n"
            "s.listen(8)\n"
            "print('ready', flush=True)\n"
            "while True:\n"
            "    c, _ = s.accept()\n"
            "    c.settimeout(3)\n"
            "    try:\n"
            "        data = c.recv(64)\n"
            "        if data:\n"
            "            print('got ' + data.decode(errors='replace').strip(), flush=True)\n"
            "            c.sendall(b'ok\\n')\n"
            "    except Exception:\n"
            "        pass\n"
            "    c.close()\n";
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c", script, Folder});
        const bool ready =
            p->waitForStarted(5000) &&
            zyntest::WaitFor([&] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 60000) &&
            p->readLine().trimmed() == "ready";
        listeners.push_back(std::move(p));
        return ready;
    }
    int LinesGot() {
        int n = 0;
        for (auto& l : listeners)
            for (const QByteArray& line : l->readAllStandardOutput().split('\n')) n += line.startsWith("got");
        return n;
    }
    static void ChangeOwner(const QString& Path) {
        ASSERT_EQ(::chown(QFile::encodeName(Path).constData(), 65534, 65534), 0) << Path.toStdString();
    }
};

TEST_F(ForeignFiles, AnotherUsersLockAndSocketNeverStopTheStart) {
    // The folders a copy might be pointed at.
    const QString otherOwn = shared.filePath("runtime-of-another");  // another user's
    const QString open = shared.filePath("runtime-open");            // the user's, open to all
    ASSERT_TRUE(QDir().mkdir(otherOwn));
    ChangeOwner(otherOwn);
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    // Where a runtime folder the temporary folder's library default would
    // make is already another user's, and where this program's own would be.
    ASSERT_TRUE(QDir().mkdir(shared.filePath("runtime-root")));
    ChangeOwner(shared.filePath("runtime-root"));
    if (!Plant(shared.path())) GTEST_SKIP() << "another user cannot reach " << shared.path().toStdString();
    ASSERT_TRUE(Plant(open));
    ASSERT_TRUE(Plant(otherOwn));

    struct Case {
        const char* name;
        QString runtimeDir;   // empty: unset
        bool ownFolderTaken;  // the temporary folder's own-user folder made by another user first
        bool guarded;         // a second copy is then told apart
    };
    const QString ownFallback = shared.filePath("zyn-runtime-0");
    const Case cases[] = {
        {"no runtime folder", QString(), false, true},
        {"runtime folder open to everyone", open, false, true},
        {"runtime folder of another user", otherOwn, false, true},
        {"no runtime folder, own folder planted by another user", QString(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ownFallback).removeRecursively();
        if (c.ownFolderTaken) {
            ASSERT_TRUE(QDir().mkdir(ownFallback));
            ChangeOwner(ownFallback);
        }
        QProcessEnvironment env = Env("instance_copy");
        env.insert("TMPDIR", shared.path());
        if (c.runtimeDir.isEmpty()) env.remove("XDG_RUNTIME_DIR");
        else env.insert("XDG_RUNTIME_DIR", c.runtimeDir);
        Copy* a = Start(env);
        ASSERT_TRUE(a->WaitLine("first") || a->Count("second")) << "the copy never said which it was";
        EXPECT_EQ(a->Count("first"), 1) << "ended as a second copy";
        Copy* b = Start(env);
        if (c.guarded) {
            ASSERT_TRUE(b->WaitExit());
            EXPECT_EQ(b->Count("second"), 1);
            EXPECT_TRUE(a->WaitLine("show main"));
        } else {
            EXPECT_TRUE(b->WaitLine("first")) << "without a guard each copy starts";
        }
        for (Copy* p : {a, b}) {
            p->proc->closeWriteChannel();
            EXPECT_TRUE(p->WaitExit());
        }
        QThread::msleep(200);
        EXPECT_EQ(LinesGot(), 0) << "another user's listener was sent a request";
    }
}

// A lock file that cannot be opened says nothing about another copy: the
// copy starts without the guard. A copy that finds the lock held sends its
// request only to a server of its own user.
TEST_F(ForeignFiles, AnUnopenableLockStartsAndAForeignServerIsToldNothing) {
    const QString lock = runtime.filePath("Zyn_Media_Player.lock");
    const QString elsewhere = shared.filePath("elsewhere");
    QFile(elsewhere).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder where the lock file would be", [&] { QDir().mkdir(lock); }},
        {"a link where the lock file would be", [&] { QFile::link(elsewhere, lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        c.make();
        Copy* a = StartCopy();
        ASSERT_TRUE(a->WaitLine("first") || a->Count("second")) << "the copy never said which it was";
        EXPECT_EQ(a->Count("first"), 1) << "ended as a second copy";
        a->proc->closeWriteChannel();
        EXPECT_TRUE(a->WaitExit());
    }
    QDir(lock).removeRecursively();
    QFile::remove(lock);
    // A server of another user holding the lock in the runtime folder (only
    // root could put it there): the copy is the second, but says nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
    const bool planted = Plant(runtime.path());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    if (!planted) GTEST_SKIP() << "another user cannot reach " << runtime.path().toStdString();
    Copy* b = StartCopy();
    ASSERT_TRUE(b->WaitExit());
    EXPECT_EQ(b->Count("second"), 1);
    QThread::msleep(200);
    EXPECT_EQ(LinesGot(), 0) << "another user's server was sent a request";
}

// The folder in memory for files written often (Qt's dialog state): the
// runtime folder when it is in memory; otherwise, with the runtime folder
// on a disk or none set and the temporary folder on a disk, a user-only
// folder of the user's own in the shared-memory folder, never one another
// could enter; none when there is no such folder.
TEST(MemoryFolder, IsInMemoryAndTheUsersAlone) {
    QTemporaryDir base(QStringLiteral("/dev/shm/zyn-memory-test-XXXXXX"));
    if (!base.isValid() || !InstanceGuard::InMemory(base.path()))
        GTEST_SKIP() << "no shared-memory folder in memory here";
    // Folders on a disk: beside the test program (the build folder).
    QTemporaryDir disk(QCoreApplication::applicationDirPath() + QStringLiteral("/memory-test-XXXXXX"));
    ASSERT_TRUE(disk.isValid());
    if (InstanceGuard::InMemory(disk.path())) GTEST_SKIP() << "the build folder is in memory here";
    QTemporaryDir memoryRuntime(QStringLiteral("/dev/shm/zyn-runtime-test-XXXXXX"));
    ASSERT_TRUE(memoryRuntime.isValid());
    const QString diskRuntime = disk.filePath("runtime"), diskTemp = disk.filePath("tmp");
    for (const QString& f : {diskRuntime, diskTemp}) ASSERT_TRUE(QDir().mkdir(f));
    for (const QString& f : {diskRuntime, memoryRuntime.path()})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0700), 0);
    const QString own = base.filePath(QStringLiteral("zyn-runtime-%1").arg(::getuid()));

    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldTemp = qgetenv("TMPDIR");
    const QString oldBase = InstanceGuard::MemoryBase;
    struct Case {
        const char* name;
        QString runtimeDir;  // empty: unset
        QString memoryBase;
        std::function<void()> before;  // what is there before the call
        QString expected;              // empty: none
    };
    const Case cases[] = {
        {"runtime folder in memory", memoryRuntime.path(), base.path(), nullptr, memoryRuntime.path() + "/"},
        {"runtime folder on a disk", diskRuntime, base.path(), nullptr, own + "/"},
        {"no runtime folder, temporary folder on a disk", QString(), base.path(), nullptr, own + "/"},
        {"own folder open to everyone", diskRuntime, base.path(),
         [&] {
             QDir().mkdir(own);
             ::chmod(QFile::encodeName(own).constData(), 0777);
         },
         QString()},
        {"own folder a link to one on a disk", diskRuntime, base.path(), [&] { QFile::link(diskRuntime, own); },
         QString()},
        {"shared-memory folder on a disk", diskRuntime, disk.path(), nullptr, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(own);
        QDir(own).removeRecursively();
        if (c.runtimeDir.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtimeDir));
        qputenv("TMPDIR", QFile::encodeName(diskTemp));
        InstanceGuard::MemoryBase = c.memoryBase;
        if (c.before) c.before();
        const QString got = InstanceGuard::MemoryFolder();
        EXPECT_EQ(got, c.expected);
        if (!got.isEmpty()) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(got).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 077, 0u) << "others may enter it";
            EXPECT_TRUE(InstanceGuard::InMemory(got));
        }
    }
    InstanceGuard::MemoryBase = oldBase;
    if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTemp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTemp);
    QFile::remove(own);
}

}  // namespace
