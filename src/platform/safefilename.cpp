#include "platform/safefilename.h"

#include <QFile>

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxKeptExtension = 32;

qsizetype EncodedLength(const QString& s) { return QFile::encodeName(s).size(); }

// The longest prefix of `s` that fits in `bytes`, never splitting a
// surrogate pair.
QString FitPrefix(const QString& s, qsizetype bytes) {
    qsizetype used = 0, i = 0;
    while (i < s.size()) {
        const qsizetype step = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const qsizetype b = EncodedLength(s.mid(i, step));
        if (used + b > bytes) break;
        used += b;
        i += step;
    }
    return s.left(i);
}

}  // namespace

QString SafeFileName(const QString& text, const QString& fallback) {
    // The fallback is a name too: an unusable one gives "_".
    if (fallback != QLatin1String("_") && SafeFileName(fallback, QStringLiteral("_")) != fallback)
        return SafeFileName(text, QStringLiteral("_"));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) continue;
        switch (c.unicode()) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|': out += QLatin1Char(' '); break;
        default: out += c;
        }
    }
    // A name the program makes never starts with a dot: file managers and
    // folder listings hide such a file ("../x" would become ".. x"). This
    // also leaves no "." or "..".
    qsizetype lead = 0;
    while (lead < out.size() && (out.at(lead) == QLatin1Char('.') || out.at(lead).isSpace())) ++lead;
    out = out.mid(lead).trimmed();
    if (out.isEmpty()) return fallback;
    out = FitFileName(out, kMaxNameBytes);
    return out.isEmpty() ? fallback : out;
}

QString FitFileName(const QString& Name, qsizetype MaxBytes) {
    if (EncodedLength(Name) <= MaxBytes) return Name;
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    QString ext;
    if (dot > 0 && EncodedLength(Name.mid(dot)) <= kMaxKeptExtension) ext = Name.mid(dot);
    const QString base = FitPrefix(Name.left(Name.size() - ext.size()), MaxBytes - EncodedLength(ext)).trimmed();
    if (base.isEmpty()) return {};
    return base + ext;
}
