/*
 * Collects the files of a folder tree whose extension is accepted, and also lists one folder by
 * mask and deletes trees inside permitted folders. SetDirectory clears Files and walks at once
 * through Refresh, ScanFolder and the recursive Scan, so the extension filter and Cancelled have
 * to be set before it. ScanFolder itself only appends to Files. The static functions share none of
 * this state.
 */
#include "foundation/ultradirectory.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "foundation/apppaths.h"
#include "platform/folderops.h"
#include "platform/platformpath.h"

namespace {

// Attributes that keep an entry out of ListFolder unless the caller asks for them; other bits
// never exclude one.
constexpr int kSpecialAttributes =
    FolderOps::faHidden | FolderOps::faSysFile | FolderOps::faDirectory | FolderOps::faVolumeID;

QString Native(const QString& path) { return PlatformPath::ToNative(path); }

}  // namespace

TUltraDirectory::TUltraDirectory(TUltraComponent* Owner) : TUltraComponent(Owner) {}
TUltraDirectory::~TUltraDirectory() = default;

void TUltraDirectory::SetDirectory(const QString& value) {
    FDirectory = value.isEmpty() ? QString() : PlatformPath::WithSlash(Native(value));
    Files.clear();
    Refresh();
}

void TUltraDirectory::SetExtFilter(const QString& value) {
    // Stored upper-case so that Accepts has to convert only the file's side. ".mp3;.wma;" becomes
    // ".MP3" and ".WMA", the empty piece after the last ";" being skipped.
    FExtFilter = value.toUpper();
    FAccepted = FExtFilter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void TUltraDirectory::Refresh() {
    if (!FDirectory.isEmpty()) ScanFolder(FDirectory);
}

void TUltraDirectory::ScanFolder(const QString& path) {
    QSet<QPair<quint64, quint64>> seen;
    const QString folder = PlatformPath::WithSlash(Native(path));
    // Two forms of the path run side by side: raw bytes to open folders with, and text for the
    // names put into Files.
    const QByteArray raw = FolderOps::Encode(folder);
    quint64 dev = 0, ino = 0;
    // The starting folder counts as seen too, or a link back to it would list its files twice.
    if (FolderOps::FolderId(raw, &dev, &ino)) seen.insert({dev, ino});
    if (!FolderOps::WalkBegins(raw)) return;
    Scan(raw, folder, dev, seen);
}

void TUltraDirectory::Scan(const QByteArray& folder, const QString& shown, quint64 device,
                           QSet<QPair<quint64, quint64>>& seen) {
    std::vector<FolderOps::Entry> entries;
    // A folder that cannot be read adds nothing. Only kinds matter here.
    FolderOps::List(folder, &entries, FolderOps::ListDetail::Kinds);
    for (const FolderOps::Entry& e : entries) {
        // This return ends one level only. The levels above ask again before their next entry, so
        // Cancelled must keep answering true until the whole walk has unwound.
        if (Cancelled && Cancelled()) return;
        if (!e.decodable) continue;  // no later step could open it by name
        if (e.isDir) {
            // Each real folder once: a link loop ends here.
            if (seen.contains({e.device, e.inode})) continue;
            // Marked before descending, so a link further down that leads back here is already
            // known.
            seen.insert({e.device, e.inode});
            const QByteArray sub = folder + e.rawName + '/';
            // Another file system begins here (a mount, or a link to one):
            // a kernel's made-up tree (/proc, /sys, ...) holds no songs and
            // would show the real folders again under its own paths.
            if (!FolderOps::WalkEnters(sub, device, e.device, e.inode)) continue;
            // The subfolder's own device goes down, so each folder is compared with its direct
            // parent and not with the start of the walk.
            Scan(sub, shown + e.name + QLatin1Char('/'), e.device, seen);
        } else if (!e.dangling && (e.attributes & FolderOps::faArchive) && Accepts(e.name)) {
            Files.append(shown + e.name);
        }
    }
}

bool TUltraDirectory::Accepts(const QString& name) const {
    // An empty filter accepts nothing, not everything.
    if (FExtFilter.isEmpty()) return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;  // no extension: no filter entry names it
    // The extension runs from the last point and includes it: "a.live.mp3" gives ".mp3".
    const QStringView ext = QStringView(name).mid(dot);
    bool ascii = true;
    for (const QChar c : ext) ascii = ascii && c.unicode() < 0x80;
    // Other letters need Qt's full conversion, which can even change the length: "ß" becomes "SS".
    if (!ascii) return FAccepted.contains(ext.toString().toUpper());
    // An ASCII extension upper-cases letter by letter: compared in place.
    for (const QString& a : FAccepted) {
        if (a.size() != ext.size()) continue;
        qsizetype i = 0;
        for (; i < ext.size(); ++i) {
            ushort c = ext[i].unicode();
            // 32 is the distance between the cases in ASCII, 'a' being 97 and 'A' 65.
            if (c >= 'a' && c <= 'z') c -= 32;
            if (c != a[i].unicode()) break;
        }
        if (i == ext.size()) return true;
    }
    return false;
}

bool TUltraDirectory::DeleteFolder(const QString& path, const QString& ownFolder) {
    return DeleteFolderEx(path, false, nullptr, ownFolder);
}

bool TUltraDirectory::DeleteFolderEx(const QString& path, bool stopOnError, const FileCallback& fileCallback,
                                     const QString& ownFolder) {
    const QString p = ExcludeBackslash(Native(path));
    if (p.isEmpty()) return false;
    // The flags differ on purpose: the program folder itself is refused and only what lies inside
    // it may go, while ownFolder may be deleted itself.
    const bool allowed = FolderOps::IsInside(p, AppPath(), false) ||
                         (!ownFolder.isEmpty() && FolderOps::IsInside(p, Native(ownFolder), true));
    if (!allowed) {
        qWarning("DeleteFolder: refused outside the program's own folders: %s", qPrintable(p));
        return false;
    }
    return FolderOps::RemoveTree(p, stopOnError, fileCallback);
}

bool TUltraDirectory::ListFolder(const QString& pathMask, int attributes, QStringList& list) {
    const QString native = Native(pathMask);
    const qsizetype slash = native.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : native.left(slash);
    const QString mask = slash < 0 ? native : native.mid(slash + 1);
    const QRegularExpression anchored = FolderOps::MaskPattern(mask);
    std::vector<FolderOps::Entry> entries;
    const bool ok = FolderOps::List(FolderOps::Encode(folder), &entries, FolderOps::ListDetail::Kinds);
    int matched = 0;
    for (const FolderOps::Entry& e : entries) {
        if (!e.decodable || !anchored.match(e.name).hasMatch()) continue;
        // Skips an entry with a special attribute the caller did not name: a hidden folder stays
        // out when only faDirectory is given.
        if (e.attributes & ~attributes & kSpecialAttributes) continue;
        list.append(e.name);
        ++matched;
    }
    // The list may arrive with names in it, so matches are counted apart. Names found before a
    // failed listing stay in the list even though the answer is false.
    return ok && matched > 0;
}

QString TUltraDirectory::ExcludeBackslash(const QString& path) {
    // The size test keeps "/" whole. Only one separator goes: "/a//" becomes "/a/".
    if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        return path.left(path.size() - 1);
    return path;
}
