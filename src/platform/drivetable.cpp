/*
 * Turns the kernel's mount list into a table of lettered drives and answers questions about paths
 * from it. Read takes a copy of the current sources, has Parse build the drives and mount points,
 * then adds the fstab points and the volume and mount folders that OnUnmountedVolume needs. Folder
 * paths in the table end in '/', and the lookups add one to their argument, so that plain prefix
 * tests match whole path components. The sources are shared by the process behind a mutex; a
 * finished table is a snapshot that does not follow later mounts.
 */
#include "platform/drivetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <map>
#include <sys/statvfs.h>

namespace DriveTable {

namespace {

QMutex g_mutex;
Sources* g_sources = nullptr;

// mountinfo escapes space, tab, newline and backslash as \ooo.
QString Unescape(const QByteArray& field) {
    // Decoding works on bytes and UTF-8 conversion comes last, since an escape stands for one
    // byte. In "a\040b" the digits 040 are octal for 32, a space. A backslash without three octal
    // digits after it is kept as it is.
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Without the slash, /mnt/a would count as a prefix of /mnt/ab.
QString FolderWithSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool IsRemoteFs(const QString& fs) {
    static const QSet<QString> remote{QStringLiteral("nfs"),   QStringLiteral("nfs4"),  QStringLiteral("cifs"),
                                      QStringLiteral("smb3"),  QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
                                      QStringLiteral("sshfs"), QStringLiteral("9p")};
    return remote.contains(fs);
}

bool IsOpticalFs(const QString& fs) { return fs == QLatin1String("iso9660") || fs == QLatin1String("udf"); }

// The "removable" flag of the disk that holds a block device (its
// partition's parent in sysfs).
bool IsRemovableDevice(const QString& sysRoot, const QByteArray& majorMinor) {
    const QString link = sysRoot + QStringLiteral("/dev/block/") + QString::fromLatin1(majorMinor);
    const QString dev = QFileInfo(link).canonicalFilePath();
    // A device number with no entry in sysfs counts as not removable, which Parse turns into
    // dtFixed.
    if (dev.isEmpty()) return false;
    // A whole disk has the "removable" file in its own folder; a partition such as sda1 has none,
    // so its parent folder sda is read next.
    for (const QString& dir : {dev, QFileInfo(dev).path()}) {
        QFile f(dir + QStringLiteral("/removable"));
        if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
    }
    return false;
}

}  // namespace

Sources CurrentSources() {
    QMutexLocker lock(&g_mutex);
    // The copy is made under the lock, so a later SetSources can delete the old object without
    // affecting a caller.
    return g_sources ? *g_sources : Sources();
}

void SetSources(const Sources& sources) {
    QMutexLocker lock(&g_mutex);
    delete g_sources;
    g_sources = new Sources(sources);
}

quint64 TotalSize(const QString& root) {
    struct statvfs st {};
    if (statvfs(QFile::encodeName(root).constData(), &st) != 0) return 0;
    // f_blocks counts units of f_frsize: 1000 blocks of 4096 bytes make 4096000.
    return static_cast<quint64>(st.f_blocks) * static_cast<quint64>(st.f_frsize);
}

const Drive* Table::Find(QChar letter) const {
    const QChar up = letter.toUpper();
    for (const Drive& d : Drives)
        if (d.Letter == up) return &d;
    return nullptr;
}

QChar Table::LetterOfPath(const QString& path) const {
    // Roots can nest: with drives at / and /home/, the path /home/a matches both and the longer
    // root wins.
    const Drive* best = nullptr;
    const QString p = FolderWithSlash(path);
    for (const Drive& d : Drives)
        if (p.startsWith(d.Root) && (!best || d.Root.size() > best->Root.size())) best = &d;
    return best ? best->Letter : QChar();
}

quint64 Table::DriveSize(const Drive& drive) const { return SizeQuery ? SizeQuery(drive.Root) : TotalSize(drive.Root); }

bool Table::IsMountPoint(const QString& folder) const { return MountPoints.contains(FolderWithSlash(folder)); }

bool Table::OnUnmountedVolume(const QString& path) const {
    const QString p = FolderWithSlash(path);
    // A mount somewhere between Base and the file holds it.
    auto mountedBelow = [&](const QString& Base) {
        // The size test leaves out a mount on Base itself. For Base /mnt/ and the file
        // /mnt/disk/a, a mount at /mnt/disk/ counts and one at /mnt/ does not.
        for (const QString& m : MountPoints)
            if (m.size() > Base.size() && m.startsWith(Base) && p.startsWith(m)) return true;
        return false;
    };
    for (const QString& m : ConfiguredMountPoints)
        if (m != QLatin1String("/") && p.startsWith(m) && !IsMountPoint(m) && !mountedBelow(m)) return true;
    for (const QString& base : VolumeFolders)
        if (p.startsWith(base) && !mountedBelow(base)) return true;
    for (const QString& base : MountFolders) {
        if (!p.startsWith(base) || mountedBelow(base)) continue;
        // What is left of the path: its deepest folder that still exists.
        QString left = QFileInfo(p.chopped(1)).path();
        while (left.size() > base.size() && !QFileInfo(left).isDir()) left = QFileInfo(left).path();
        // Example with base /mnt/ and the lost file /mnt/usb/dir/a: if dir is gone, left climbs to
        // /mnt/usb, and the answer is whether that folder is empty. If usb is gone too, left ends
        // at /mnt and the answer is true.
        if (FolderWithSlash(left).size() <= base.size()) return true;
        return QDir(left).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    return false;
}

QStringList ParseFstab(const QByteArray& fstab) {
    QStringList points;
    for (const QByteArray& line : fstab.split('\n')) {
        const QByteArray t = line.simplified();
        if (t.isEmpty() || t.startsWith('#')) continue;
        const QList<QByteArray> f = t.split(' ');
        // The second field is the mount point; Unescape runs only after the split, so an escaped
        // space cannot break a field in two.
        if (f.size() < 3 || !f[1].startsWith('/')) continue;  // swap, none
        const QString point = FolderWithSlash(Unescape(f[1]));
        if (!points.contains(point)) points << point;
    }
    return points;
}

Table Parse(const QByteArray& mountInfo, const Sources& sources) {
    struct Mount {
        QString point, fs, source;
        QByteArray majorMinor;
    };
    // A later mount on the same point hides the earlier one.
    std::map<QString, Mount> byPoint;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The number of optional fields before the lone "-" varies, so the file system type and
        // source are found relative to it. The fixed fields fill places 0 to 5, which puts the
        // dash at 6 or later.
        const int dash = static_cast<int>(f.indexOf("-"));
        if (f.size() < 7 || dash < 6 || dash + 2 >= f.size()) continue;
        Mount m;
        m.majorMinor = f[2];
        m.point = FolderWithSlash(Unescape(f[4]));
        m.fs = QString::fromUtf8(f[dash + 1]);
        m.source = Unescape(f[dash + 2]);
        byPoint[m.point] = m;
    }
    Table t;
    t.SizeQuery = sources.TotalSize;
    QChar letter = QLatin1Char('C');
    // The map iterates in path order, so / comes before /home/ and takes the earlier letter.
    // Letters therefore depend on what is mounted at the time and can shift between two reads.
    for (const auto& [point, m] : byPoint) {
        // Added before the kind is known, so mounts that get no drive are still listed as
        // boundaries.
        t.MountPoints << point;
        DriveType type = dtUnknown;
        if (IsRemoteFs(m.fs) || m.source.startsWith(QLatin1String("//"))) type = dtRemote;
        else if (IsOpticalFs(m.fs)) type = dtCDRom;
        else if (m.source.startsWith(QLatin1String("/dev/")) && !m.source.startsWith(QLatin1String("/dev/loop")) &&
                 m.fs != QLatin1String("squashfs"))
            type = IsRemovableDevice(sources.SysRoot, m.majorMinor) ? dtRemovable : dtFixed;
        else continue;  // pseudo file systems, tmpfs, images: no drive
        // After 24 drives the letters run out; further mounts stay in MountPoints but get no
        // drive.
        if (letter > QLatin1Char('Z')) continue;
        t.Drives.push_back(Drive{letter, point, m.source, type});
        letter = QChar(letter.unicode() + 1);
    }
    return t;
}

Table Read() {
    const Sources s = CurrentSources();
    QFile f(s.MountInfo);
    // Without the mount list the table is empty, whereas a missing fstab only leaves
    // ConfiguredMountPoints empty.
    if (!f.open(QIODevice::ReadOnly)) return {};
    Table t = Parse(f.readAll(), s);
    QFile fstab(s.Fstab);
    if (fstab.open(QIODevice::ReadOnly)) t.ConfiguredMountPoints = ParseFstab(fstab.readAll());
    for (const QString& v : s.VolumeFolders) t.VolumeFolders << FolderWithSlash(v);
    for (const QString& m : s.MountFolders) t.MountFolders << FolderWithSlash(m);
    return t;
}

DriveType TypeOf(const Table& table, QChar letter) {
    const Drive* d = table.Find(letter);
    return d ? d->Type : dtNoRootDir;
}

}  // namespace DriveTable
