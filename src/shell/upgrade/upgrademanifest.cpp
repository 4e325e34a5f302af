/*
 * Checks a minisign signature over raw bytes with libsodium and turns manifest text into a struct.
 * The two steps are independent: ParseManifest looks at no signature, so a caller has to pass the
 * same bytes to VerifyMinisign first and parse only when it returns true. The small helpers judge
 * single values (version, address, file name) and are not called by the parser, so their checks
 * are the caller's job too. Bad input is reported through the return value or the ok flag.
 */
#include "shell/upgrade/upgrademanifest.h"

#include <QRegularExpression>
#include <QUrl>
#include <sodium.h>

namespace UpgradeTrust {

namespace {

bool SodiumReady() {
    // sodium_init gives 1 when the library was already started, so only a negative result is a
    // failure; the static keeps that first answer for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The base64 payload of a minisign text: the line after "untrusted
// comment:" (or the only line when there is no comment).
QByteArray KeyLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith("untrusted comment:")) continue;
        return line;
    }
    return {};
}

// A single bad character yields an empty array, which the callers' exact size checks then refuse.
QByteArray DecodeStrict(const QByteArray& b64) {
    auto r = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    return r ? *r : QByteArray();
}

}  // namespace

bool VerifyMinisign(const QByteArray& message, const QByteArray& signature, const QString& publicKey) {
    if (!SodiumReady()) return false;
    // Public key: "Ed" + key id (8) + Ed25519 key (32).
    const QByteArray pk = DecodeStrict(KeyLine(publicKey.toUtf8()));
    // 2 + 8 + 32 = 42 bytes; an empty or undecodable key ends here.
    if (pk.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || !pk.startsWith("Ed")) return false;

    // Signature file: untrusted comment, signature line, trusted comment,
    // global signature over signature + trusted comment.
    QList<QByteArray> lines = signature.split('\n');
    // The trusted comment is signed byte for byte, so a carriage return left on its line would
    // make the global signature fail.
    for (QByteArray& l : lines) {
        if (l.endsWith('\r')) l.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:")) return false;
    static const QByteArray kTrusted = "trusted comment: ";
    if (!lines[2].startsWith(kTrusted)) return false;
    const QByteArray sig = DecodeStrict(lines[1].trimmed());
    const QByteArray global = DecodeStrict(lines[3].trimmed());
    if (sig.size() != 2 + 8 + crypto_sign_BYTES || global.size() != crypto_sign_BYTES) return false;
    // The id only tells which key was used; the proof is the signature check below.
    if (sig.mid(2, 8) != pk.mid(2, 8)) return false;  // made by another key

    // Offset 10 skips the two algorithm letters and the 8-byte key id.
    const auto* key = reinterpret_cast<const unsigned char*>(pk.constData() + 10);
    const auto* sigBytes = reinterpret_cast<const unsigned char*>(sig.constData() + 10);
    QByteArray signedData;
    if (sig.startsWith("ED")) {  // prehashed: the signature covers BLAKE2b-512 of the message
        signedData.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char*>(signedData.data()), signedData.size(),
                           reinterpret_cast<const unsigned char*>(message.constData()), message.size(), nullptr, 0);
    } else if (sig.startsWith("Ed")) {
        signedData = message;
    } else {
        return false;
    }
    if (crypto_sign_verify_detached(sigBytes, reinterpret_cast<const unsigned char*>(signedData.constData()),
                                    signedData.size(), key) != 0)
        return false;
    // The second signature covers the 64 bare signature bytes followed by the comment text without
    // its prefix, so neither can be exchanged alone.
    const QByteArray globalData = sig.mid(10) + lines[2].mid(kTrusted.size());
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.constData()),
                                       reinterpret_cast<const unsigned char*>(globalData.constData()),
                                       globalData.size(), key) == 0;
}

// On false, out may be partly filled and must not be used. A repeated version or release replaces
// the earlier one, while file lines add up.
bool ParseManifest(const QByteArray& text, TKvoUpgradeManifest& out) {
    out = {};
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Refuses a line with no "=" (-1) as well as one with an empty key (0).
        if (eq <= 0) return false;
        const QString key = line.left(eq).trimmed().toLower();
        // Cut at the first "=" only, so an address with "?a=b" stays whole.
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("version")) {
            out.Version = value;
        } else if (key == QLatin1String("release")) {
            out.ReleasePage = value;
        } else if (key == QLatin1String("file")) {
            const QStringList parts = value.split(kSpaces, Qt::SkipEmptyParts);
            // Fields are split at white space, so a name or address containing a space gives more
            // than four parts and fails the whole manifest.
            if (parts.size() != 4) return false;
            TKvoUpgradeFile f;
            f.Name = parts[0];
            bool ok = false;
            f.Size = parts[1].toLongLong(&ok);
            if (!ok || f.Size < 0 || !kHex.match(parts[2]).hasMatch()) return false;
            f.Sha256 = QByteArray::fromHex(parts[2].toLatin1());
            f.Url = parts[3];
            out.Files << f;
        }  // other keys: left for later versions of the format
    }
    return !out.Version.isEmpty();
}

// The first differing part decides: 1.10 is above 1.9 because 10 > 9, and 1.2 equals 1.2.0.0. A
// part that is no number counts as 0, so the result means something only when ok is true.
int CompareVersions(const QString& a, const QString& b, bool* ok) {
    bool good = true;
    auto parts = [&good](const QString& v) {
        QList<qulonglong> r;
        if (v.trimmed().isEmpty()) return r;
        for (const QString& p : v.trimmed().split(QLatin1Char('.'))) {
            bool k = false;
            r << p.toULongLong(&k);
            if (!k) good = false;
        }
        return r;
    };
    const QList<qulonglong> x = parts(a), y = parts(b);
    if (ok) *ok = good;
    for (int i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qulonglong u = i < x.size() ? x[i] : 0, v = i < y.size() ? y[i] : 0;
        if (u != v) return u < v ? -1 : 1;
    }
    return 0;
}

bool IsHttpsUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

// "abc.ini.zip" gives "abc.ini"; plain "abc.ini" leaves "abc" and is refused, as is any name with
// a slash before the last dot.
QString EngineTargetName(const QString& fileName) {
    static const QRegularExpression kEngine(QStringLiteral("^[A-Za-z0-9_-]+\\.ini$"));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {};
    const QString target = fileName.left(dot);
    return kEngine.match(target).hasMatch() ? target : QString();
}

}  // namespace UpgradeTrust
