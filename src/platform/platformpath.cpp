#include "platform/platformpath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <atomic>

namespace {

std::atomic<qint64> gFolderListings{0};

// A folder's entries by their case-folded names (the first in name order
// wins, as a scan of the sorted listing would find).
using Listing = QHash<QString, QString>;
thread_local QHash<QString, Listing>* tListings = nullptr;

Listing ListFolder(const QString& folder) {
    ++gFolderListings;
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Listing listing;
    listing.reserve(entries.size());
    for (const QString& e : entries) {
        const QString key = e.toCaseFolded();
        if (!listing.contains(key)) listing.insert(key, e);
    }
    return listing;
}

QString FindEntry(const QString& folder, const QString& name) {
    const QString exact = folder.isEmpty() ? name : folder + name;
    if (QFileInfo::exists(exact)) return name;
    if (tListings) {
        auto it = tListings->find(folder);
        if (it == tListings->end()) it = tListings->insert(folder, ListFolder(folder));
        return it->value(name.toCaseFolded());
    }
    return ListFolder(folder).value(name.toCaseFolded());
}

}  // namespace

PlatformPath::ListingScope::ListingScope() : FOuter(tListings == nullptr) {
    if (FOuter) tListings = new QHash<QString, Listing>();
}

PlatformPath::ListingScope::~ListingScope() {
    if (!FOuter) return;
    delete tListings;
    tListings = nullptr;
}

qint64 PlatformPath::FolderListings() { return gFolderListings.load(); }

QString PlatformPath::ToNative(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Resolve(p);
}

QString PlatformPath::Resolve(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path)) return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const bool trailing = path.endsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done = absolute ? QStringLiteral("/") : QString();
    bool resolving = true;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString name = part;
        if (resolving && part != QLatin1String(".") && part != QLatin1String("..")) {
            const QString found = FindEntry(done, part);
            if (found.isEmpty()) resolving = false;
            else name = found;
        }
        done += name;
        if (i + 1 < parts.size() || trailing) done += QLatin1Char('/');
    }
    return done;
}

QString PlatformPath::FindExisting(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString r = Resolve(p);
    return QFileInfo::exists(r) ? r : QString();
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
