#pragma once
// Tells whether a file was written after a point in a test, whatever the
// clock's granularity: the file's modification time is set to a fixed past
// instant (any write gives it a new one) and the file is held open (a file
// put in its place by a rename cannot get the same inode number).
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyntest {

class PinnedFile {
public:
    explicit PinnedFile(const QString& Path) : FPath(QFile::encodeName(Path)) {
        FFd = ::open(FPath.constData(), O_RDONLY | O_CLOEXEC);
        const timespec times[2] = {kPinned, kPinned};
        struct stat st {};
        if (FFd >= 0 && ::futimens(FFd, times) == 0 && ::fstat(FFd, &st) == 0) FInode = st.st_ino;
    }
    ~PinnedFile() {
        if (FFd >= 0) ::close(FFd);
    }
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    // The file could be pinned (it existed).
    bool Pinned() const { return FInode != 0; }
    // Still the same file, not written since it was pinned.
    bool Untouched() const {
        struct stat st {};
        return Pinned() && ::stat(FPath.constData(), &st) == 0 && st.st_ino == FInode &&
               st.st_mtim.tv_sec == kPinned.tv_sec && st.st_mtim.tv_nsec == kPinned.tv_nsec;
    }

private:
    static constexpr timespec kPinned{1000000000, 123456789};
    QByteArray FPath;
    int FFd = -1;
    ino_t FInode = 0;
};

}  // namespace zyntest
