#include "platform/platformpath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <atomic>

namespace {

std::atomic<qint64> gFolderListings{0};

// A folder's entries by their case-folded names (the first in name order
// wins, as a scan of the sorted listing would find), and by their own.
struct Listing {
    QHash<QString, QString> folded;
    QSet<QString> exact;
    bool listed = false;  // false: the folder could not be read
};

// What the look-ups of one load have learnt: the listings of the folders
// whose entries were looked up, and each folder as written in a name with
// the folder it resolved to.
struct ScopeCache {
    QHash<QString, Listing> listings;
    struct Folder {
        QString resolved;
        bool complete = false;
    };
    QHash<QString, Folder> folders;
};
thread_local ScopeCache* tScope = nullptr;

Listing ListFolder(const QString& folder) {
    ++gFolderListings;
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    Listing listing;
    listing.listed = dir.isReadable();
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    listing.folded.reserve(entries.size());
    listing.exact.reserve(entries.size());
    for (const QString& e : entries) {
        listing.exact.insert(e);
        const QString key = e.toCaseFolded();
        if (!listing.folded.contains(key)) listing.folded.insert(key, e);
    }
    return listing;
}

const Listing& ScopeListing(const QString& folder) {
    auto it = tScope->listings.find(folder);
    if (it == tScope->listings.end()) it = tScope->listings.insert(folder, ListFolder(folder));
    return *it;
}

// The exact name when it exists, else the first entry of the folder equal
// to it ignoring case; empty when none.
QString FindEntry(const QString& folder, const QString& name) {
    const QString exact = folder.isEmpty() ? name : folder + name;
    if (QFileInfo::exists(exact)) return name;
    if (tScope) return ScopeListing(folder).folded.value(name.toCaseFolded());
    return ListFolder(folder).folded.value(name.toCaseFolded());
}

// The same from the folder's listing alone, within a load: a list of many
// names in one folder costs one listing and a look-up per name. A folder
// that cannot be listed may still be passed through by exact names.
QString FindListedEntry(const QString& folder, const QString& name) {
    const Listing& l = ScopeListing(folder);
    if (!l.listed) return QFileInfo::exists(folder.isEmpty() ? name : folder + name) ? name : QString();
    if (l.exact.contains(name)) return name;
    return l.folded.value(name.toCaseFolded());
}

bool IsDotName(const QString& part) { return part == QLatin1String(".") || part == QLatin1String(".."); }

// Resolves component by component, telling whether every one was found.
QString WalkComponents(const QString& path, bool* complete) {
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const bool trailing = path.endsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done = absolute ? QStringLiteral("/") : QString();
    bool resolving = true;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString name = part;
        if (resolving && !IsDotName(part)) {
            const QString found = FindEntry(done, part);
            if (found.isEmpty()) resolving = false;
            else name = found;
        }
        done += name;
        if (i + 1 < parts.size() || trailing) done += QLatin1Char('/');
    }
    *complete = resolving;
    return done;
}

// Resolve, telling whether every component was found.
QString ResolveComponents(const QString& path, bool* complete) {
    *complete = false;
    if (path.isEmpty()) return path;
    if (tScope) {
        // Within a load the folder part of a name is resolved once per
        // folder, and the last part found in that folder's listing.
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        const QString leaf = path.mid(cut + 1);
        if (!leaf.isEmpty() && !IsDotName(leaf)) {
            const QString written = path.left(cut + 1);
            auto it = tScope->folders.find(written);
            if (it == tScope->folders.end()) {
                ScopeCache::Folder f;
                f.resolved = written.isEmpty() ? written : WalkComponents(written, &f.complete);
                if (written.isEmpty()) f.complete = true;
                it = tScope->folders.insert(written, f);
            }
            const ScopeCache::Folder folder = *it;
            if (!folder.complete) return folder.resolved + leaf;
            const QString found = FindListedEntry(folder.resolved, leaf);
            *complete = !found.isEmpty();
            return folder.resolved + (found.isEmpty() ? leaf : found);
        }
    }
    if (QFileInfo::exists(path)) {
        *complete = true;
        return path;
    }
    return WalkComponents(path, complete);
}

}  // namespace

PlatformPath::ListingScope::ListingScope() : FOuter(tScope == nullptr) {
    if (FOuter) tScope = new ScopeCache();
}

PlatformPath::ListingScope::~ListingScope() {
    if (!FOuter) return;
    delete tScope;
    tScope = nullptr;
}

qint64 PlatformPath::FolderListings() { return gFolderListings.load(); }

QString PlatformPath::ToNative(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Resolve(p);
}

QString PlatformPath::Resolve(const QString& path) {
    bool complete = false;
    return ResolveComponents(path, &complete);
}

QString PlatformPath::FindExisting(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bool complete = false;
    const QString r = ResolveComponents(p, &complete);
    return complete && QFileInfo::exists(r) ? r : QString();
}

QString PlatformPath::Join(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    QString n = name;
    while (n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('\\'))) n.remove(0, 1);
    return WithSlash(folder) + n;
}

QString PlatformPath::WithSlash(const QString& folder) {
    if (folder.endsWith(QLatin1Char('/'))) return folder;
    if (folder.endsWith(QLatin1Char('\\'))) return folder.left(folder.size() - 1) + QLatin1Char('/');
    return folder + QLatin1Char('/');
}
