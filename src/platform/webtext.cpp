/*
 * DecodePage drives the rest: it cuts the bytes at the first NUL, gets a lower-case label from the
 * two pattern searches and compares it with fixed spellings to choose a decoder. IsUtf8 is
 * consulted only when the label is a Latin one, is absent, or led to no text.
 */
#include "platform/webtext.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "platform/textcodec.h"

QByteArray WebText::CharsetOf(const QByteArray& contentType) {
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the search works whatever the bytes hold.
    const auto m = re.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLower().toLatin1() : QByteArray();
}

QByteArray WebText::MetaCharset(const QByteArray& bytes) {
    const QByteArray head = bytes.left(4096);
    // [^>]* keeps the match inside one tag, so both a charset attribute and a charset within a
    // content attribute are found.
    static const QRegularExpression re(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(head));
    return m.hasMatch() ? m.captured(1).toLower().toLatin1() : QByteArray();
}

static bool IsUtf8(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)d.decode(bytes);
    return !d.hasError();
}

QString WebText::DecodePage(const QByteArray& raw, const QByteArray& contentType) {
    const qsizetype nul = raw.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? raw.left(nul) : raw;
    QByteArray cs = CharsetOf(contentType);
    if (cs.isEmpty()) cs = MetaCharset(bytes);
    if (cs == "utf-8" || cs == "utf8") return QString::fromUtf8(bytes);
    if (cs == "gb2312" || cs == "gbk" || cs == "gb18030" || cs == "x-gbk") return TextCodec::FromAnsi(bytes);
    if (cs == "big5" || cs == "big5-hkscs") return TextCodec::Decode("BIG5", bytes);
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "windows-1252") {
        if (IsUtf8(bytes)) return QString::fromUtf8(bytes);  // mislabelled
        return TextCodec::Decode("WINDOWS-1252", bytes);
    }
    // Other labels go to iconv in upper case, "shift_jis" as "SHIFT_JIS"; no text from a non-empty
    // page falls through to the guess below.
    if (!cs.isEmpty()) {
        const QString t = TextCodec::Decode(cs.toUpper().constData(), bytes);
        if (!t.isEmpty() || bytes.isEmpty()) return t;
    }
    return IsUtf8(bytes) ? QString::fromUtf8(bytes) : TextCodec::FromAnsi(bytes);
}
