#include "download/downloadtargetpath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "download/multilinkdownloadman.h"
#include "formats/formatexts.h"
#include "platform/safefilename.h"

QString LinkFileName(const QString& Link) {
    QString path = Link;
    const QUrl url(Link);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) path = url.path(QUrl::FullyDecoded);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

static bool IsUntitled(const QString& Artist, const QString& Untitled) {
    for (const QString& text : Untitled.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (Artist.trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool MakeFolderNoting(const QString& Folder, QStringList& Made) {
    const QString target = QDir::cleanPath(QDir(Folder).absolutePath());
    QStringList missing;
    for (QString f = target; !QFileInfo::exists(f);) {
        missing.prepend(f);
        const QString up = QFileInfo(f).absolutePath();
        if (up == f) break;
        f = up;
    }
    for (const QString& f : missing) {
        // Made one level at a time: a level made by another at the same
        // moment is not counted as ours.
        if (!QDir().mkdir(f)) return QFileInfo(target).isDir();
        if (!Made.contains(f)) Made << f;
    }
    return QFileInfo(target).isDir();
}

void RemoveEmptyMadeFolders(QStringList& Made) {
    QStringList order = Made;
    std::sort(order.begin(), order.end(), [](const QString& A, const QString& B) { return A.size() > B.size(); });
    for (const QString& f : order) {
        // rmdir refuses a folder that holds anything, hidden files included.
        if (QDir().rmdir(f) || !QFileInfo::exists(f)) Made.removeAll(f);
    }
}

QString BuildDownloadTargetPath(const TKvoTargetNameParts& Parts, QStringList* Made) {
    if (Parts.Folder.trimmed().isEmpty()) return {};
    QDir base(Parts.Folder);
    if (!base.mkpath(QStringLiteral("."))) return {};
    const QString canonicalBase = QFileInfo(base.absolutePath()).canonicalFilePath();
    if (canonicalBase.isEmpty()) return {};

    QString folder = canonicalBase;
    const QString artist = IsUntitled(Parts.Artist, Parts.UntitledArtist) ? QString() : Parts.Artist.trimmed();
    if (!artist.isEmpty()) folder += QLatin1Char('/') + SafeFileName(artist);

    QString name = Parts.Title.trimmed();
    if (name.isEmpty()) name = QFileInfo(LinkFileName(Parts.LinkPath)).completeBaseName();
    TKvoFormat format;
    format.SetSongType(static_cast<TKvoSongType>(Parts.SongType));
    QString ext = format.Extension.toUpper();
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    // The extension is part of the name before the cut, so a long title keeps it.
    // The job adds ".down" and may number the name: the name leaves room.
    name = SafeFileName(SafeFileName(name) + ext);
    const QString fitted = FitFileName(name, TUltraMultiLinkDownloadMan::MaxTargetNameBytes);
    if (!fitted.isEmpty()) name = fitted;

    QStringList made;
    const bool madeOk = MakeFolderNoting(folder, made);
    const QString canonicalFolder = madeOk ? QFileInfo(folder).canonicalFilePath() : QString();
    const QString path = canonicalFolder + QLatin1Char('/') + name;
    // A cleaned part cannot hold a separator; the check guards a folder
    // entry that is a link leading elsewhere.
    const bool inside =
        canonicalFolder == canonicalBase || canonicalFolder.startsWith(canonicalBase + QLatin1Char('/'));
    if (!madeOk || !inside || QFileInfo(path).absolutePath() != canonicalFolder) {
        // A refused path leaves no folder made for it.
        RemoveEmptyMadeFolders(made);
        return {};
    }
    if (Made) Made->append(made);
    return path;
}
