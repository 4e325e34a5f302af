/*
 * Lists folders, removes folder trees and judges paths, mostly through open folder descriptors and
 * raw name bytes. A listing runs from List through OpenFolder to ListAt, which collects the raw
 * entries with ListTyped before it looks at single ones relative to the open folder. RemoveTree
 * checks its argument, opens the parent and hands over to RemoveAt, which calls itself for
 * subfolders. WalkBegins and WalkEnters both rest on IsSystemStateFolder and IsKernelFileSystem.
 * The one thing remembered between calls is the identity of /dev and /run, taken on first use.
 */
#include "platform/folderops.h"

#include "platform/turnwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace FolderOps {

namespace {

// The status decides the kind and the read-only bit, the name only the hidden bit: a regular file
// ".x" with mode 0444 gives 0x20 | 0x01 | 0x02 = 0x23. With a link's own status the result is
// faSysFile, as a link is neither folder nor regular file.
int AttributesOf(const QByteArray& name, const struct stat& st) {
    int a = 0;
    if (S_ISDIR(st.st_mode)) a |= faDirectory;
    else if (S_ISREG(st.st_mode)) a |= faArchive;
    else a |= faSysFile;
    if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
    if (name.startsWith('.')) a |= faHidden;
    return a;
}

// Takes over `fd`: it is closed on success and on failure alike, so the caller must not use it
// afterwards. The names are read to the end before the caller removes anything, since changing a
// folder while reading it leaves open which entries still turn up.
bool ListFd(int fd, std::vector<QByteArray>* names) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    errno = 0;
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // only a zero set right before the call tells the two apart.
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->push_back(QByteArray(e->d_name));
        TurnWork::Count();
    }
    ::closedir(d);
    std::sort(names->begin(), names->end());
    return ok;
}

// Empties the folder `name` below `parentFd`, then removes it. Access goes by descriptor and
// single name, so a parent renamed or swapped for a link during the walk cannot lead it elsewhere;
// `path` only serves to build the text shown to `allowFile`.
bool RemoveAt(int parentFd, const QByteArray& name, const QByteArray& path, bool stopOnError,
              const std::function<bool(const QString&, int)>& allowFile) {
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parentFd, name.constData(), kOpen);
    if (fd < 0 && errno == EACCES) {
        // A folder its owner may not read: give the owner its rights back
        // first. The folder is held by a path descriptor taken without
        // following links, so a link put in its place is never changed.
        const int held = ::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held >= 0) {
            struct stat st;
            if (::fstat(held, &st) == 0 && S_ISDIR(st.st_mode)) {
                // A descriptor opened with O_PATH is refused by fchmod, so the mode is changed
                // through its entry in /proc, which leads to the very folder held.
                const QByteArray proc = "/proc/self/fd/" + QByteArray::number(held);
                ::chmod(proc.constData(), (st.st_mode & 07777) | S_IRWXU);
            }
            ::close(held);
            fd = ::openat(parentFd, name.constData(), kOpen);
        }
    }
    if (fd < 0) return false;
    // Read, enter and change it: the owner's full rights, as clearing a
    // folder's attributes to normal gives.
    struct stat self;
    if (::fstat(fd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, self.st_mode | S_IRWXU);
    const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // fdopendir takes `fd`
    std::vector<QByteArray> names;
    // After a listing that broke off, the names read so far are still worked through unless
    // `stopOnError` is set, but `ok` stays false and the folder itself is kept.
    bool ok = keep >= 0 && ListFd(fd, &names);
    if (keep >= 0) {
        for (const QByteArray& n : names) {
            if (!ok && stopOnError) break;
            struct stat st;
            if (::fstatat(keep, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = false;
                continue;
            }
            const QByteArray childPath = path + '/' + n;
            bool done;
            if (S_ISDIR(st.st_mode)) {
                done = RemoveAt(keep, n, childPath, stopOnError, allowFile);
            } else {
                bool decoded;
                const QString shown = Decode(childPath, &decoded);
                // The attributes are those of a link itself, not of its target. A refusal counts
                // as a failure like any other: the folders above the entry stay, and `stopOnError`
                // ends the walk.
                const bool allowed = !allowFile || allowFile(shown, AttributesOf(n, st));
                done = allowed && ::unlinkat(keep, n.constData(), 0) == 0;
            }
            if (!done) ok = false;
        }
        ::close(keep);
    }
    if (!ok) return false;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

}  // namespace

QByteArray Encode(const QString& path) { return QFile::encodeName(path); }

// Encodes the text again and compares bytes. Under UTF-8 a lone byte 0xFF decodes to a replacement
// character, which encodes to other bytes, so `*ok` becomes false. `ok` may be null here, unlike
// in DecodeName.
QString Decode(const QByteArray& raw, bool* ok) {
    const QString s = QFile::decodeName(raw);
    if (ok) *ok = QFile::encodeName(s) == raw;
    return s;
}

namespace {

// A copy of what readdir gives, because its record may be overwritten by the next call and is gone
// after closedir.
struct RawEntry {
    QByteArray name;
    unsigned char type;
    ino_t inode;
    bool operator<(const RawEntry& o) const { return name < o.name; }
};

// Owns and closes `fd` just as ListFd does, but keeps the type and inode too, which can spare
// ListAt a status call per entry.
bool ListTyped(int fd, std::vector<RawEntry>* entries) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entries->push_back(RawEntry{QByteArray(n), e->d_type, e->d_ino});
        TurnWork::Count();
    }
    ::closedir(d);
    std::sort(entries->begin(), entries->end());
    return ok;
}

// Plain ASCII names are text as they are; only others need the round trip.
QString DecodeName(const QByteArray& raw, bool* ok) {
    for (const char c : raw) {
        // The cast matters: where char is signed, bytes from 0x80 up are negative and would pass
        // for ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return Decode(raw, ok);
    }
    *ok = true;
    return QString::fromLatin1(raw);
}

}  // namespace

int OpenFolder(const QByteArray& folder) {
    return ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool List(const QByteArray& folder, std::vector<Entry>* out, ListDetail detail) {
    const int fd = OpenFolder(folder);
    if (fd < 0) return false;
    const bool ok = ListAt(fd, out, detail);
    ::close(fd);
    return ok;
}

// Appends to `out` without clearing it, and may have added entries even when it returns false. The
// duplicate shares its read position with `folderFd`, so a second listing on the same descriptor
// would begin where this one ended unless it is rewound.
bool ListAt(int folderFd, std::vector<Entry>* out, ListDetail detail) {
    const int keep = folderFd;
    struct stat self;
    if (keep < 0 || ::fstat(keep, &self) != 0) return false;
    // fdopendir takes the descriptor it is given: the listing reads through
    // a duplicate, which starts where the caller's stands (a fresh open: the
    // start), and the caller's one stays for the looks at single entries.
    const int fd = ::fcntl(keep, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    std::vector<RawEntry> raw;
    const bool ok = ListTyped(fd, &raw);
    out->reserve(out->size() + raw.size());
    for (RawEntry& r : raw) {
        Entry e;
        e.name = DecodeName(r.name, &e.decodable);
        const QByteArray& n = r.name;
        const bool hidden = n.startsWith('.');
        // Folders are left to the status call as well: one may be a mount point, whose device and
        // inode differ from what the parent's listing says.
        if (detail == ListDetail::Kinds && r.type != DT_UNKNOWN && r.type != DT_LNK && r.type != DT_DIR) {
            // The kind alone answers: no status needed.
            e.attributes = (r.type == DT_REG ? faArchive : faSysFile) | (hidden ? faHidden : 0);
            e.device = self.st_dev;
            e.inode = r.inode;
            e.rawName = std::move(r.name);
            out->push_back(std::move(e));
            continue;
        }
        struct stat ls, st;
        // An entry that vanished since the listing is left out and does not make the answer false.
        if (::fstatat(keep, n.constData(), &ls, AT_SYMLINK_NOFOLLOW) != 0) continue;
        e.isSymLink = S_ISLNK(ls.st_mode);
        st = ls;
        // Only a link needs a second look, at what it points to.
        if (e.isSymLink && ::fstatat(keep, n.constData(), &st, 0) != 0) {
            e.dangling = true;
            // The failed call leaves nothing usable in `st`, so the link's own status stands in
            // for attributes, device and inode.
            st = ls;
        }
        e.isDir = S_ISDIR(st.st_mode);
        e.attributes = AttributesOf(n, st);
        // Cleared so that entries looked at one by one agree with those answered from the listing,
        // where the permission is not known.
        if (detail == ListDetail::Kinds) e.attributes &= ~faReadOnly;
        if (e.dangling) e.attributes = (e.attributes & ~faArchive) | faSysFile;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        // `n` refers to this same string, so the move has to come after its last use.
        e.rawName = std::move(r.name);
        out->push_back(std::move(e));
    }
    return ok;
}

bool IsKernelFileSystem(const QByteArray& folder) {
    struct statfs fs {};
    if (::statfs(folder.constData(), &fs) != 0) return false;
    // The magic numbers of <linux/magic.h>, spelt out: the header is not
    // everywhere, and these never change.
    static constexpr unsigned long kKernelTypes[] = {
        0x9fa0,      // proc
        0x62656572,  // sysfs
        0x1cd1,      // devpts
        0x27e0eb,    // cgroup
        0x63677270,  // cgroup2
        0x64626720,  // debugfs
        0x74726163,  // tracefs
        0x73636673,  // securityfs
        0x6165676c,  // pstore
        0xcafe4a11,  // bpf
        0x62656570,  // configfs
        0x65735543,  // fusectl
        0x958458f6,  // hugetlbfs
        0x19800202,  // mqueue
        0x42494e4d,  // binfmt_misc
        0xf97cff8c,  // selinuxfs
        0xde5e81e4,  // efivarfs
        0x6e736673,  // nsfs
        0x67596969,  // rpc_pipefs
        0x534f434b,  // sockfs
        0x50495045,  // pipefs
    };
    // Cut to 32 bits first: where the field is a signed 32-bit type, a number with its top bit
    // set, such as 0xcafe4a11, would widen to a different value and never match.
    const auto type = static_cast<unsigned long>(static_cast<unsigned int>(fs.f_type));
    return std::find(std::begin(kKernelTypes), std::end(kKernelTypes), type) != std::end(kKernelTypes);
}

bool IsSystemStateFolder(quint64 device, quint64 inode) {
    struct Id {
        bool known = false;
        quint64 device = 0, inode = 0;
    };
    // They stay where they are while the program runs: looked at once.
    static const std::array<Id, 2> kFolders = [] {
        std::array<Id, 2> ids{};
        const char* const names[] = {"/dev", "/run"};
        for (size_t i = 0; i < ids.size(); ++i) {
            struct stat st;
            // A folder that is absent keeps `known` false, so its zero ids are not compared with
            // anything.
            if (::stat(names[i], &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            ids[i] = Id{true, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
        }
        return ids;
    }();
    for (const Id& id : kFolders)
        if (id.known && id.device == device && id.inode == inode) return true;
    return false;
}

// Presumes that the parent has itself passed WalkBegins or WalkEnters: a subfolder on the parent's
// device is let in without asking for its type.
bool WalkEnters(const QByteArray& sub, quint64 parentDevice, quint64 subDevice, quint64 subInode) {
    // Comes before the device comparison because /run can be a plain folder on the same device as
    // its parent.
    if (IsSystemStateFolder(subDevice, subInode)) return false;
    return subDevice == parentDevice || !IsKernelFileSystem(sub);
}

// With no parent device to compare, the type is always asked for unless the identity already rules
// the folder out. A folder that cannot be looked at gives true, so the caller meets the error on
// opening it.
bool WalkBegins(const QByteArray& folder) {
    struct stat st;
    if (::stat(folder.constData(), &st) == 0 &&
        IsSystemStateFolder(static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)))
        return false;
    return !IsKernelFileSystem(folder);
}

bool FolderId(const QByteArray& folder, quint64* device, quint64* inode) {
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

bool RemoveTree(const QString& folder, bool stopOnError, const std::function<bool(const QString&, int)>& allowFile) {
    // Trailing slashes must go before the lstat below, which would follow a link written as
    // "link/". "/" itself is kept and refused later for its empty name.
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    const QByteArray raw = Encode(f);
    struct stat ls;
    if (::lstat(raw.constData(), &ls) != 0 || !S_ISDIR(ls.st_mode)) return false;
    const qsizetype slash = raw.lastIndexOf('/');
    // "a" splits into "." and "a", "/a" into "/" and "a", "/x/a" into "/x" and "a". Links within
    // the parent part are followed.
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : raw.left(slash);
    const QByteArray name = slash < 0 ? raw : raw.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") return false;
    const int pfd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return false;
    const bool ok = RemoveAt(pfd, name, raw, stopOnError, allowFile);
    ::close(pfd);
    return ok;
}

// Turns the mask into a pattern anchored at both ends: "a?[1]*" becomes \Aa.\[1\].*\z and matches
// "AB[1]x". "*.*" needs its own case, as translated it would miss names without a dot. The dot
// option lets wildcards match line breaks, which Linux names may contain.
QRegularExpression MaskPattern(const QString& mask) {
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        return QRegularExpression(QStringLiteral("\\A.*\\z"), QRegularExpression::DotMatchesEverythingOption);
    QString rx = QStringLiteral("\\A");
    QString literal;  // escaped as a whole, so surrogate pairs stay together
    for (const QChar c : mask) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        rx += QRegularExpression::escape(literal);
        literal.clear();
        rx += c == QLatin1Char('*') ? QLatin1String(".*") : QLatin1String(".");
    }
    rx += QRegularExpression::escape(literal) + QLatin1String("\\z");
    return QRegularExpression(rx, QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::DotMatchesEverythingOption);
}

bool IsInside(const QString& path, const QString& root, bool orEqual) {
    if (root.isEmpty() || path.isEmpty()) return false;
    // Resolve the deepest existing part, so a path about to be made is judged
    // by the folder it would land in.
    auto resolve = [](const QString& p) {
        QString cur = QDir::cleanPath(QDir(p).absolutePath());
        QString rest;
        // Moves missing parts from `cur` to `rest`: for "/a/b/c" where only "/a" exists, `rest`
        // grows to "/b/c". If "/a" is a link to "/x", the result is "/x/b/c".
        while (!QFileInfo::exists(cur) && cur != QLatin1String("/")) {
            const qsizetype s = cur.lastIndexOf(QLatin1Char('/'));
            rest = cur.mid(s) + rest;
            cur = s <= 0 ? QStringLiteral("/") : cur.left(s);
        }
        QString c = QFileInfo(cur).canonicalFilePath();
        if (c.isEmpty()) c = cur;
        // Cleaning also folds the double slash that arises when `c` is "/" and `rest` begins with
        // one.
        return QDir::cleanPath(c + rest);
    };
    const QString p = resolve(path);
    const QString r = resolve(root);
    if (p == r) return orEqual;
    // The added slash keeps "/ab" from counting as inside "/a"; for the root "/" it would give
    // "//", which no cleaned path starts with.
    return p.startsWith(r == QLatin1String("/") ? r : r + QLatin1Char('/'));
}

}  // namespace FolderOps
