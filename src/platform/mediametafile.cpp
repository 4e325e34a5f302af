/*
 * Picks a metafile kind from a name's extension, pulls raw addresses out of the text by that
 * kind's rules, then passes them all through one filter, so the parsing branches needn't check
 * schemes.
 */
#include "platform/mediametafile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

MediaMetafile::Kind MediaMetafile::KindOfName(const QString& name) {
    QString path = name;
    const QUrl url(name);
    if (url.isValid() && url.scheme().size() > 1) path = url.path();
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "asx" || ext == "asxx" || ext == "wax" || ext == "wvx") return Kind::Asx;
    if (ext == "ram" || ext == "ramx" || ext == "rpm") return Kind::Ram;
    if (ext == "smi" || ext == "smil") return Kind::Smil;
    return Kind::None;
}

bool MediaMetafile::IsAllowedEntry(const QString& url) {
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QString scheme = url.left(colon).toLower();
    static const QStringList allowed = {"http", "https", "mms", "mmsh", "mmst", "rtsp"};
    if (!allowed.contains(scheme)) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    // The host test drops entries such as "http:song.mp3", which pass the scheme list but name no
    // server.
    return parsed.isValid() && !parsed.host().isEmpty();
}

QStringList MediaMetafile::ReadEntries(Kind kind, const QByteArray& content) {
    const QString text = QString::fromUtf8(content);
    QStringList found;
    switch (kind) {
    case Kind::Asx: {
        static const QRegularExpression ref(
            R"re(<\s*(?:ref|entryref)\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re",
            QRegularExpression::CaseInsensitiveOption);
        for (auto it = ref.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // A match fills one of the three groups (double-quoted, single-quoted or bare value)
            // and leaves the others empty, so joining them yields the value.
            found << (m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
        }
        break;
    }
    case Kind::Smil: {
        static const QRegularExpression src(
            R"re(<\s*(?:audio|video|ref|media|audiostream)\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re",
            QRegularExpression::CaseInsensitiveOption);
        for (auto it = src.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            found << (m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
        }
        break;
    }
    case Kind::Ram:
        for (const QString& raw : text.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts)) {
            const QString line = raw.trimmed();
            // This leaves the line loop, not just the switch: addresses found above the marker are
            // kept, those below are ignored.
            if (line == QLatin1String("--stop--")) break;
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            found << line;
        }
        break;
    case Kind::None: break;
    }
    QStringList entries;
    for (const QString& e : found)
        if (IsAllowedEntry(e)) entries << e;
    return entries;
}
