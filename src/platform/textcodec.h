#pragma once
// Conversion between the program's QString text and the byte encodings of
// its files and of the web. Files store GB18030 (byte-identical to GBK for
// every GBK text, and able to carry the rest of Unicode).
#include <QByteArray>
#include <QString>

class TextCodec {
public:
    // GB18030 ("ANSI" of the data files and INI files).
    static QByteArray ToAnsi(const QString& text);
    // The GB18030 bytes of text[0..len) written to out, which has room for
    // 4 * len bytes; answers their count, or -1 when the text holds a
    // character only ToAnsi handles (out then holds nothing of use).
    static qsizetype ToAnsiInto(const char16_t* text, qsizetype len, char* out);
    static QString FromAnsi(const QByteArray& bytes);
    static QString FromAnsi(const char* data, qsizetype len);

    // Any iconv charset ("GBK", "BIG5", "GB18030", "UTF-16LE", ...).
    // Undecodable bytes become U+FFFD; unencodable characters become '?'.
    static QString Decode(const char* charset, const QByteArray& bytes);
    static QByteArray Encode(const char* charset, const QString& text);

    // The text of a file from another program (playlists, CUE sheets):
    // UTF-16 or UTF-8 when it starts with a byte-order mark, UTF-8 when the
    // bytes are valid UTF-8, else GB18030. *utf8 (optional) tells whether
    // the text was read as UTF-8.
    static QString DecodeTextFile(const QByteArray& bytes, bool* utf8 = nullptr);

    // True when every byte sequence of `bytes` is a well-formed GB18030 text.
    static bool IsValidGb18030(const QByteArray& bytes);

    // Length in bytes of the GB18030 character that starts at `pos`
    // (1, 2 or 4); 1 for a malformed or truncated sequence.
    static int Gb18030CharLen(const char* data, qsizetype len, qsizetype pos);

    // The largest n <= maxBytes such that bytes[0..n) ends on a character
    // boundary of the GB18030 text.
    static qsizetype CutPoint(const QByteArray& bytes, qsizetype maxBytes);
    static QByteArray CutToBytes(const QByteArray& bytes, qsizetype maxBytes) {
        return bytes.left(CutPoint(bytes, maxBytes));
    }
};
