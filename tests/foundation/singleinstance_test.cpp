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
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
    bool WaitLine(const QString& line, int ms = 15000) {
        return zyntest::WaitFor([&] { Read(); return lines.contains(line); }, ms);
    }
    int Count(const QString& line) {
        Read();
        return int(lines.count(line));
    }
    bool WaitExit(int ms = 15000) {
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
        EXPECT_TRUE(zyntest::WaitFor([&] { return s.state() == QLocalSocket::ConnectedState; }));
        if (!bytes.isEmpty()) s.write(bytes);
        QByteArray reply;
        zyntest::WaitFor([&] {
            reply += s.readAll();
            return s.state() == QLocalSocket::UnconnectedState;
        }, 15000);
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
    ASSERT_TRUE(zyntest::WaitFor([&] {
        int answered = 0;
        for (Copy* c : started) answered += c->Count("first") + c->Count("second");
        return answered == 8;
    }, 30000));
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
    ASSERT_TRUE(b->WaitExit(20000));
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
        {QByteArray(200, 'x'), ""},            // an overlong line
        {QByteArray(200, 'x') + "\n", ""},
        {"show\nshow\n", ""},                   // more than one line
        {"", ""},                               // a silent client is dropped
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
    ASSERT_TRUE(c->WaitExit(20000));
    EXPECT_EQ(c->Count("nothing"), 1);
    EXPECT_EQ(c->Count("ok"), 0);
    // The server still serves its own user.
    EXPECT_EQ(Exchange("show\n"), "ok\n");
    ASSERT_TRUE(a->WaitLine("show main"));
    EXPECT_EQ(a->Count("show main"), 1);
}

}  // namespace
