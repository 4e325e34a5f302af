/*
 * Checks requests about files, folders and addresses, then hands those that pass to DesktopShell,
 * FolderOps or Qt; the shell methods are static and keep no state between calls. FindFiles works
 * in two passes: it gathers the folders to look in, then filters the entries of each by name,
 * attributes and mode. MatchWildcard serves its folder masks, while file names go through a
 * regular expression.
 */
#include "foundation/ultrashell.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "foundation/apppaths.h"
#include "platform/desktopshell.h"
#include "platform/folderops.h"
#include "platform/platformpath.h"

TUltraShell::TUltraShell(TUltraComponent* Owner) : TUltraComponent(Owner) {}
TUltraShell::~TUltraShell() = default;

// One bad name does not stop the rest: the answer turns false and the loop goes on. A folder
// skipped because of foFilesOnly leaves the answer as it was.
bool TUltraShell::DeleteFiles(QObject* window, const QString& files, int options) {
    Q_UNUSED(window);
    const QStringList names = files.split(QChar(0), Qt::SkipEmptyParts);
    if (names.isEmpty()) return false;
    bool ok = true;
    for (const QString& name : names) {
        const QString path = PlatformPath::ToNative(name);
        const QFileInfo fi(path);
        // exists() follows links, so a link whose target is gone looks missing; the second test
        // keeps such a link deletable.
        if (!fi.exists() && !fi.isSymLink()) {
            ok = false;
            continue;
        }
        const bool folder = fi.isDir() && !fi.isSymLink();
        if (folder && (options & foFilesOnly)) continue;
        if (options & foAllowUndo) {
            // ok stands last in these expressions because && stops at the first false: put first,
            // one earlier failure would keep the later names from being deleted.
            ok = DesktopShell::MoveToTrash(path) && ok;
        } else if (folder) {
            ok = FolderOps::IsInside(path, AppPath(), false) && FolderOps::RemoveTree(path, false, nullptr) && ok;
        } else {
            ok = QFile::remove(path) && ok;
        }
    }
    return ok;
}

bool TUltraShell::IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(PlatformPath::ToNative(path)).isDir();
}

bool TUltraShell::ExploreFolder(const QString& path, QObject* window) {
    Q_UNUSED(window);
    if (!IsFolder(path)) return false;
    return DesktopShell::OpenFolder(PlatformPath::ToNative(path));
}

bool TUltraShell::SelectInExplorer(const QString& fileName, QObject* window) {
    Q_UNUSED(window);
    const QString path = PlatformPath::ToNative(fileName);
    if (fileName.isEmpty() || !QFileInfo::exists(path)) return false;
    return DesktopShell::ShowInFileManager(path);
}

bool TUltraShell::AutoRunExists(const QString& name) { return DesktopShell::AutostartExists(name); }

bool TUltraShell::SetAutoRun(const QString& name, const QString& exeFile, bool enabled, const QString& params,
                             QString* error) {
    if (error) error->clear();
    if (!enabled) return DesktopShell::RemoveAutostart(name);
    // splitCommand cuts at spaces but keeps double-quoted parts whole: -a "b c" gives the two
    // arguments -a and b c.
    return DesktopShell::WriteAutostart(name, PlatformPath::ToNative(exeFile), QProcess::splitCommand(params), error);
}

bool ShellExecuteFile(const QString& fileName, const QString& params, const QString& verb, int showCommand) {
    Q_UNUSED(params);
    Q_UNUSED(showCommand);
    const QString v = verb.toLower();
    if (!v.isEmpty() && v != QLatin1String("open") && v != QLatin1String("explore")) return false;
    if (DesktopShell::IsWebAddress(fileName)) return DesktopShell::OpenWebAddress(fileName);
    const QString path = PlatformPath::ToNative(fileName);
    if (!fileName.isEmpty() && QFileInfo(path).isDir()) return DesktopShell::OpenFolder(path);
    return false;
}

void OpenUrlInBrowser(const QString& url) { ShellExecuteFile(url); }

namespace {

// With attributes 39 (32 + 4 + 2 + 1), an entry of 32 passes famAny and famOnly but fails famEqual
// and famAll. An entry of 0 fails famAny and passes famOnly. famCallback without a callback passes
// nothing, and neither does an unknown mode.
bool PassesMode(int entryAttributes, int attributes, int mode, const QString& name,
                const std::function<bool(int, const QString&)>& callback) {
    switch (mode) {
    case famAny: return (entryAttributes & attributes) != 0;
    case famEqual: return entryAttributes == attributes;
    case famAll: return (entryAttributes & attributes) == attributes;
    case famOnly: return (entryAttributes & ~attributes) == 0;
    case famCallback: return callback && callback(entryAttributes, name);
    default: return false;
    }
}

}  // namespace

bool FindFiles(const QString& fileSpec, int attributes, QStringList& list, int attributeMode, const QString& folderMask,
               int options, const std::function<bool(int attributes, const QString& name)>& callback) {
    const QString spec = PlatformPath::ToNative(fileSpec);
    const qsizetype slash = spec.lastIndexOf(QLatin1Char('/'));
    QString root = slash < 0 ? QStringLiteral("./") : spec.left(slash + 1);
    const QString mask = spec.mid(slash + 1);
    if (attributes == FolderOps::faAnyFile) attributes = 39;
    const QRegularExpression re = FolderOps::MaskPattern(mask);
    QString fmask = folderMask;
    fmask.replace(QLatin1Char('\\'), QLatin1Char('/'));

    // The folders, root first, then (recursive) every folder below, breadth
    // first; each real folder once.
    // The kernel's made-up trees (proc, sys, ...) are never walked, however
    // they are reached.
    if (!FolderOps::WalkBegins(FolderOps::Encode(root))) return true;
    QStringList folders{root};
    // Runs in step with folders: devices[i] belongs to folders[i], so an append to one needs an
    // append to the other.
    QList<quint64> devices{0};
    QSet<QPair<quint64, quint64>> seen;
    quint64 dev, ino;
    if (FolderOps::FolderId(FolderOps::Encode(root), &dev, &ino)) {
        seen.insert({dev, ino});
        devices[0] = dev;
    }
    if (options & ffoRecursive) {
        // The list grows while it is walked, hence the index and the fresh size() each turn;
        // append could invalidate an iterator. Appending at the end gives the breadth-first order.
        for (int i = 0; i < folders.size(); ++i) {
            std::vector<FolderOps::Entry> entries;
            const QByteArray folder = FolderOps::Encode(folders[i]);
            FolderOps::List(folder, &entries);
            for (const FolderOps::Entry& e : entries) {
                if (!e.isDir || !e.decodable || seen.contains({e.device, e.inode})) continue;
                seen.insert({e.device, e.inode});
                if (!FolderOps::WalkEnters(folder + e.rawName, devices[i], e.device, e.inode)) continue;
                folders.append(folders[i] + e.name + QLatin1Char('/'));
                devices.append(e.device);
            }
        }
    }
    constexpr int kSpecial =
        FolderOps::faHidden | FolderOps::faSysFile | FolderOps::faDirectory | FolderOps::faVolumeID;
    for (const QString& folder : std::as_const(folders)) {
        if ((options & ffoFolderMask) && !MatchWildcard(fmask, folder, 1)) continue;
        std::vector<FolderOps::Entry> entries;
        FolderOps::List(FolderOps::Encode(folder), &entries);
        for (const FolderOps::Entry& e : entries) {
            if (!e.decodable || !re.match(e.name).hasMatch()) continue;
            // An entry with one of these bits set is dropped unless the caller asked for that bit,
            // whatever the mode and before a callback sees it. With 39, folders drop out here.
            if (e.attributes & ~attributes & kSpecial) continue;
            if (!PassesMode(e.attributes, attributes, attributeMode, e.name, callback)) continue;
            list.append((options & ffoFullNames) ? folder + e.name : e.name);
        }
    }
    return true;
}

bool MatchWildcard(const QString& mask, const QString& text, int start) {
    if (mask.isNull() || text.isNull()) return false;
    const qsizetype from = std::max(0, start - 1);
    if (from > text.size()) return false;
    qsizetype m = 0, t = from, starM = -1, starT = 0;
    const qsizetype mn = mask.size(), tn = text.size();
    while (t < tn) {
        if (m < mn && (mask[m] == QLatin1Char('?') || mask[m] == text[t])) {
            ++m;
            ++t;
        } else if (m < mn && mask[m] == QLatin1Char('*')) {
            // Only the latest star is remembered; on a mismatch it takes one more character and
            // matching resumes behind it. Mask "*ab" on "aab": the first "a" fits, "b" fails
            // against the second "a", so the star takes one character and "ab" then fits.
            starM = m++;
            starT = t;
        } else if (starM >= 0) {
            m = starM + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (m < mn && mask[m] == QLatin1Char('*')) ++m;
    // The text is used up, so the mask must be too: "ab*" matches "ab", "ab?" does not.
    return m == mn;
}
