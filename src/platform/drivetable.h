#pragma once
// The program's drives "C" to "Z" on Linux: the mounts of
// /proc/self/mountinfo in path order, each the root of one drive. A walk of a
// drive never crosses into another mount (MountPoints lists them all).
//
// Kinds: fixed = a local file system on a block device; remote = nfs, cifs,
// smb and sshfs mounts; removable = a block device whose disk says
// "removable" 1 in sysfs; optical (iso9660, udf) = CD-ROM. Pseudo file
// systems, tmpfs and loop-mounted images are no drives at all.
//
// Tests replace the sources: a mountinfo file, a sysfs root and the size
// query.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace DriveTable {

// The Windows drive-type ordinals the scan rules are written in.
enum DriveType : int {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCDRom = 5,
    dtRamDisk = 6,
};

struct Drive {
    QChar Letter;  // 'C' to 'Z'
    QString Root;  // the mount point, with a trailing '/'
    QString Source;
    DriveType Type = dtUnknown;
};

struct Sources {
    QString MountInfo = QStringLiteral("/proc/self/mountinfo");
    QString SysRoot = QStringLiteral("/sys");
    // The mount points the system is configured with, mounted or not.
    QString Fstab = QStringLiteral("/etc/fstab");
    // Folders the desktop makes a folder in for each volume it mounts and
    // removes again when it unmounts it.
    QStringList VolumeFolders{QStringLiteral("/media/"), QStringLiteral("/run/media/")};
    // Folders whose sub-folders are mount points kept while nothing is
    // mounted on them.
    QStringList MountFolders{QStringLiteral("/mnt/")};
    // Total size in bytes of the file system mounted at a root (statvfs).
    std::function<quint64(const QString& root)> TotalSize;
};

// The sources in use (the system's unless a test set others).
Sources CurrentSources();
// Replaces the sources for the whole process; a default Sources restores
// the system's.
void SetSources(const Sources& sources);

struct Table {
    std::vector<Drive> Drives;  // letters in order, at most 24
    QStringList MountPoints;    // every mount point, with a trailing '/'
    // From the sources (Read fills them; Parse leaves them empty).
    QStringList ConfiguredMountPoints;  // of the fstab, with a trailing '/'
    QStringList VolumeFolders, MountFolders;
    std::function<quint64(const QString& root)> SizeQuery;  // from the sources

    // The drive's total size in bytes (0 when unknown).
    quint64 DriveSize(const Drive& drive) const;

    // The drive of a letter (case ignored), or nullptr.
    const Drive* Find(QChar letter) const;
    // The letter of the drive whose root is the longest prefix of `path`
    // (a null QChar when none).
    QChar LetterOfPath(const QString& path) const;
    // True when `folder` (with a trailing '/') is a mount point; a walk that
    // meets one below its root would cross into another mount.
    bool IsMountPoint(const QString& folder) const;

    // Whether a file that cannot be found lies on a volume that is not
    // mounted now, rather than in a folder that is gone: below a configured
    // mount point with nothing mounted on it; below a volume folder with no
    // mount between it and the file; or below a mount folder with no mount
    // between, where what is left of the path is that folder or an empty
    // folder (a mount point with its volume away).
    bool OnUnmountedVolume(const QString& path) const;
};

// Reads the table from the current sources.
Table Read();
// Parses mountinfo text with the given sysfs root and size query.
Table Parse(const QByteArray& mountInfo, const Sources& sources);
// The mount points of fstab text (swap and pseudo entries left out), with
// a trailing '/'.
QStringList ParseFstab(const QByteArray& fstab);

// The total size of the file system at `root` (0 when unknown).
quint64 TotalSize(const QString& root);
DriveType TypeOf(const Table& table, QChar letter);

}  // namespace DriveTable
