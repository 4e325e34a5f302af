// No descriptor of the program reaches a program it starts: the engine's
// connections (idle ones kept for reuse included), the sound device and the
// files it reads are all close-on-exec, and the helpers for starting tools
// mark whatever a library left open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/closeonexec.h"
#include "platform/folderops.h"
#include "platform/nettransfer.h"
#include "platform/sounddevice.h"
#include "support/eventwait.h"
#include "support/testservers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using zyntest::WaitFor;

namespace {

// The descriptors a process holds, each with what it points to.
QStringList DescriptorsOf(qint64 pid) {
    QStringList out;
    QDir dir(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& n : dir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name)) {
        out << n + QStringLiteral(" -> ") + QFile::symLinkTarget(dir.filePath(n));
    }
    return out;
}

// Waits until a started `sleep` is asleep: before that its dynamic loader
// may still hold a library it is mapping (fd 3 -> libc.so.6), which is the
// child's own and says nothing about what it was handed.
void WaitUntilAsleep(qint64 pid) {
    const QString syscallFile = QStringLiteral("/proc/%1/syscall").arg(pid);
    const QString wchanFile = QStringLiteral("/proc/%1/wchan").arg(pid);
    WaitFor(
        [&] {
            QFile sys(syscallFile);
            if (sys.open(QIODevice::ReadOnly)) {
                // 35 nanosleep, 230 clock_nanosleep (x86-64).
                const QByteArray nr = sys.readAll().split(' ').value(0).trimmed();
                if (nr == "35" || nr == "230") return true;
            }
            QFile wchan(wchanFile);
            return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("nanosleep");
        },
        60000);
}

QStringList AboveStandard(const QStringList& fds) {
    QStringList rest;
    for (const QString& f : fds) {
        const int n = f.section(QLatin1Char(' '), 0, 0).toInt();
        if (n > 2) rest << f;
    }
    return rest;
}

// Starts `sleep` plainly (posix_spawn, no clean-up of our own), lists what
// it holds after its exec, and ends it.
QStringList WhatAPlainChildHolds() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    char arg0[] = "sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return {QStringLiteral("spawn failed")};
    // posix_spawn returns once the exec is done: the list is the child's own.
    WaitUntilAsleep(pid);
    const QStringList fds = DescriptorsOf(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fds;
}

}  // namespace

TEST(CloseOnExec, APlainChildHoldsNoneOfTheEnginesConnectionsOrFiles) {
    zyntest::NginxServer web;
    web.AddFile(QStringLiteral("a.html"), QByteArray(40000, 'a'));
    ASSERT_TRUE(web.Start());
    zyntest::FtpServer ftp;
    ftp.AddFile(QStringLiteral("song.mp3"), QByteArray(30000, 's'));
    ASSERT_TRUE(ftp.Start());

    // Fetches whose connections stay open, idle, for the next request.
    std::vector<std::unique_ptr<NetTransfer>> transfers;
    int done = 0, ok = 0;
    for (const QString& url : {web.Url(QStringLiteral("/a.html")), web.Url(QStringLiteral("/a.html")),
                               ftp.Url(QStringLiteral("/song.mp3"))}) {
        transfers.push_back(std::make_unique<NetTransfer>());
        NetTransfer& t = *transfers.back();
        t.Url = url;
        t.KeepBody = true;
        t.OnDone = [&](NetTransfer& d) {
            ++done;
            if (d.Error() == NetError::None && d.Body().size() > 0) ++ok;
        };
        t.Start();
    }
    ASSERT_TRUE(WaitFor([&] { return done == 3; }, 60000));
    EXPECT_EQ(ok, 3);

    // The sound device and a folder listing of our own.
    ASSERT_TRUE(SoundDevice::Start());
    std::vector<FolderOps::Entry> entries;
    EXPECT_TRUE(FolderOps::List(QFile::encodeName(QDir::tempPath()), &entries));

    // The program itself holds the sockets (so the check below means something).
    bool holdsSocket = false;
    for (const QString& f : DescriptorsOf(::getpid()))
        holdsSocket = holdsSocket || f.contains(QLatin1String("socket:"));
    EXPECT_TRUE(holdsSocket);

    const QStringList held = AboveStandard(WhatAPlainChildHolds());
    EXPECT_TRUE(held.isEmpty()) << held.join(QLatin1Char('\n')).toStdString();
    SoundDevice::Shutdown();
}

TEST(CloseOnExec, TheStartersMarkWhatALibraryLeftOpen) {
    // A descriptor opened the way some libraries do: without the flag.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    const QString strayText = QString::number(stray) + QStringLiteral(" -> ");

    // A tool started through QProcess with the program's child step.
    QProcess p;
    p.setChildProcessModifier(&CloseOnExec::ForChild);
    p.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(p.waitForStarted(5000));
    WaitUntilAsleep(p.processId());
    const QStringList viaQProcess = AboveStandard(DescriptorsOf(p.processId()));
    p.kill();
    p.waitForFinished(5000);
    EXPECT_TRUE(viaQProcess.isEmpty()) << viaQProcess.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(::fcntl(stray, F_GETFD) & FD_CLOEXEC) << "the child step changed the parent";

    // The sweep before a start we do not control (the desktop's opener).
    CloseOnExec::MarkAll();
    EXPECT_TRUE(::fcntl(stray, F_GETFD) & FD_CLOEXEC);
    const QStringList plain = AboveStandard(WhatAPlainChildHolds());
    EXPECT_TRUE(plain.isEmpty()) << plain.join(QLatin1Char('\n')).toStdString();
    ::close(stray);
}
