/*
 * Gives a test a folder whose space can run out, through a tmpfs or, where mounting fails, through
 * a write budget in SafeSaveFile. The constructor settles which of the two it is in FMounted, and
 * FillUp and MakeReadOnly branch on that. The budget is not held by the object, so the destructor
 * calls MakeRoom to lift it for the tests that follow.
 */
#include "support/smalldisk.h"

#include "platform/safesavefile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyntest {

namespace {
constexpr char kFiller[] = "/.filler";
}

SmallDisk::SmallDisk(qint64 Capacity) {
    if (!FRoot.isValid()) return;
    const QString disk = FRoot.path() + QStringLiteral("/disk");
    if (!QDir().mkpath(disk)) return;
    const QByteArray options = "size=" + QByteArray::number(Capacity) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) ==
        0) {
        FMounted = true;
    } else {
        FWhy = QStringLiteral("no tmpfs could be mounted (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    FPath = disk;
}

SmallDisk::~SmallDisk() {
    // Gives the folder its write rights back, so that FRoot can delete what lies in it.
    if (!FMounted && !FPath.isEmpty()) ::chmod(QFile::encodeName(FPath).constData(), 0755);
    MakeRoom();
    // A destructor's body runs before its members are destroyed, so the mount is gone before FRoot
    // removes the tree. MNT_DETACH takes it out of the tree even while a file on it is open.
    if (FMounted) ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
}

void SmallDisk::FillUp() {
    if (!FMounted) {
        SafeSaveFile::SetWriteBudgetForTesting(0);
        return;
    }
    const QByteArray name = QFile::encodeName(FPath + QLatin1String(kFiller));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Large blocks first, then single bytes for the last page's rest.
    static const char block[64 * 1024] = {};
    for (size_t size : {sizeof block, size_t(4096), size_t(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, block, size);
            if (n < 0 && errno == EINTR) continue;
            // A short write counts as progress; an error such as ENOSPC moves on to the next
            // smaller size.
            if (n <= 0) break;
        }
    }
    ::fsync(fd);
    ::close(fd);
}

bool SmallDisk::MakeReadOnly() {
    if (FPath.isEmpty()) return false;
    if (FMounted) {
        ::mount("tmpfs", QFile::encodeName(FPath).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr);
    } else {
        ::chmod(QFile::encodeName(FPath).constData(), 0555);
    }
    // Only a real attempt settles the answer: root can write despite mode 0555 and gets false
    // here.
    const QByteArray probe = QFile::encodeName(FPath + QStringLiteral("/.probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

void SmallDisk::MakeRoom() {
    SafeSaveFile::SetWriteBudgetForTesting(-1);
    if (FMounted) ::unlink(QFile::encodeName(FPath + QLatin1String(kFiller)).constData());
}

}  // namespace zyntest
