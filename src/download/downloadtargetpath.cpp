#include "download/downloadtargetpath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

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

QString BuildDownloadTargetPath(const TKvoTargetNameParts& Parts) {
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

    if (!QDir().mkpath(folder)) return {};
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString path = canonicalFolder + QLatin1Char('/') + name;
    // A cleaned part cannot hold a separator; the check guards a folder
    // entry that is a link leading elsewhere.
    if (canonicalFolder != canonicalBase && !canonicalFolder.startsWith(canonicalBase + QLatin1Char('/'))) return {};
    if (QFileInfo(path).absolutePath() != canonicalFolder) return {};
    return path;
}
