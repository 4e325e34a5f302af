#pragma once
// A folder on a small disk of its own that a test can fill: a tmpfs mounted
// for the test (root in a system that allows mounts) and unmounted by the
// destructor. Where no tmpfs can be mounted the folder is an ordinary one,
// and FillUp() makes the program's saves meet a full disk through
// SafeSaveFile's write budget instead, so the same cases still run; Why()
// says why the real disk was not had.
#include <QString>
#include <QTemporaryDir>

namespace zyntest {

class SmallDisk {
public:
    explicit SmallDisk(qint64 Capacity = 512 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool IsValid() const { return !FPath.isEmpty(); }
    bool Mounted() const { return FMounted; }
    // Why no tmpfs was mounted (empty when one was).
    QString Why() const { return FWhy; }
    // The disk's root folder, without a closing slash.
    QString path() const { return FPath; }

    // Takes every byte left (a filler file) so the next write that needs
    // room fails with "No space left on device"; without a mount, every
    // save's writes fail so from now on.
    void FillUp();
    // Gives the room back.
    void MakeRoom();
    // Makes the disk refuse every change from now on (remounted read-only;
    // without a mount, its folder loses its write rights, which binds only
    // a user who is not root). True when a file can no longer be made there.
    bool MakeReadOnly();

private:
    QTemporaryDir FRoot;
    QString FPath;
    QString FWhy;
    bool FMounted = false;
};

}  // namespace zyntest
