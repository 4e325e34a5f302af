#pragma once
// Folder listing and removal on the raw bytes of file names.
//
// Linux file names are bytes; a name that is not valid in the locale's
// encoding cannot be turned into a QString and back without becoming another
// name. Listings report such names as not decodable, so callers can leave
// them out instead of handing on a name that opens a different file (or none);
// removal works on the bytes and so removes them too.
//
// Attributes are the Windows-style bits the program's helpers test:
// read-only (no write permission for the owner), hidden (name starting with
// "."), system (not a regular file, folder or link: devices, pipes, sockets),
// folder, archive (a regular file).
#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <vector>

namespace FolderOps {

enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

struct Entry {
    QByteArray rawName;
    QString name;           // decoded; meaningful only when `decodable`
    bool decodable = true;  // the name survives the trip to QString and back
    bool isSymLink = false;
    bool dangling = false;  // a link whose target does not exist
    bool isDir = false;     // a folder, or a link to one
    int attributes = 0;
    quint64 device = 0, inode = 0;  // of the entry itself or of a link's target
};

QByteArray Encode(const QString& path);
// Decodes raw bytes; `*ok` tells whether the bytes come back unchanged.
QString Decode(const QByteArray& raw, bool* ok);

// How much a listing learns of each entry.
enum class ListDetail {
    // Everything above, from the entry's status.
    Full,
    // What the kind of each entry tells, taken from the folder listing
    // itself where the file system gives it: attributes without the
    // read-only bit, and for a plain file the folder's device with the
    // entry's inode. Folders, links and entries of unknown kind are still
    // looked at one by one (a link's target decides what it is).
    Kinds,
};

// The entries of a folder (without "." and ".."), sorted by name bytes.
// False when the folder cannot be opened or read to the end.
bool List(const QByteArray& folder, std::vector<Entry>* out, ListDetail detail = ListDetail::Full);

// Opens a folder (following links) for listing and for looking at its
// entries by name relative to it, so a walk resolves each entry's path
// once; -1 when it cannot be opened. Close-on-exec; the caller closes it.
int OpenFolder(const QByteArray& folder);
// List on an open folder; the descriptor stays open and the caller's.
bool ListAt(int folderFd, std::vector<Entry>* out, ListDetail detail = ListDetail::Full);

// Identity of an existing folder (following links).
bool FolderId(const QByteArray& folder, quint64* device, quint64* inode);

// True when the folder (following links) lies on a file system the kernel
// makes up rather than stores: processes, devices, kernel objects and
// settings (proc, sysfs, devpts, cgroups, debugfs, ...). None holds a
// person's files, and some mirror the whole tree again (/proc/<pid>/root,
// /proc/<pid>/cwd), so a walk for files leaves them out. Decided by the file
// system's type, so a bind mount or a link to one is known whatever its
// path; tmpfs is not among them (it holds real files).
bool IsKernelFileSystem(const QByteArray& folder);

// True for the system's /dev and /run folders themselves (device, inode
// of the folder, following links): device nodes and the running system's
// sockets, locks and process ids. Neither holds a person's files, and
// their types say nothing of them: /dev is a devtmpfs, which reads as
// tmpfs, and /run a tmpfs or a plain folder of the root file system. Known
// by identity, so a link or a bind mount to either is known too; a folder
// below them (a person's /dev/shm folder) is not one of them.
bool IsSystemStateFolder(quint64 device, quint64 inode);

// The one check every walk of the program makes before it goes into a
// subfolder: false when `sub` (reached from a folder on `parentDevice`;
// `subDevice` and `subInode` its own identity, following links) is the
// system's /dev or /run or lies on a kernel file system. A kernel tree
// begins only where the device changes (a mount, a bind mount, or a link
// into one), so only there is its type asked for.
bool WalkEnters(const QByteArray& sub, quint64 parentDevice, quint64 subDevice, quint64 subInode);
// The same for the folder a walk begins in (one the person chose, or a
// link to one).
bool WalkBegins(const QByteArray& folder);

// Removes a folder tree without ever following a symbolic link: links are
// removed as links, folders behind them are left alone. A folder its owner
// may not read, enter or change gets the owner's full rights first (its
// attributes are cleared to normal). `allowFile` (full path, attributes) decides for each non-folder
// entry; none means yes. A failure makes the answer false; with
// `stopOnError` it ends the walk. The folder itself is removed only when
// everything below it was. `folder` must be an existing folder that is not
// itself a link.
bool RemoveTree(const QString& folder, bool stopOnError,
                const std::function<bool(const QString& path, int attributes)>& allowFile);

// A file mask as the program's masks mean it: "*" any run of characters,
// "?" any one, everything else literal ("[", "\\", "{" included), letters
// compared without regard to case; "*.*" and an empty mask match every name.
QRegularExpression MaskPattern(const QString& mask);

// True when `path` lies inside `root` (both resolved through links;
// `orEqual` also accepts the root itself).
bool IsInside(const QString& path, const QString& root, bool orEqual);

}  // namespace FolderOps
