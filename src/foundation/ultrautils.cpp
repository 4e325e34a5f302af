/*
 * Holds no changing state: the functions work from their arguments, a constant table or the file
 * system. File checks first turn the program's path into a native one. The tests on Chinese
 * characters encode just the first character to bytes and leave the decision to the byte version,
 * so both overloads agree. The sorted order works likewise, comparing leading ASCII directly and
 * passing the rest to the byte compare.
 */
#include "foundation/ultrautils.h"

#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>

bool FileReadable(const QString& FileName) {
    if (FileName.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(FileName);
    QFileInfo info(native);
    // Regular files only: opening a named pipe would wait for a writer, and
    // folders, devices and sockets are no files the program reads.
    if (!info.isFile()) return false;
    QFile f(native);
    if (!f.open(QIODevice::ReadOnly)) return false;
    f.close();
    return true;
}

bool TextIsEmpty(const QString& Text) { return Text.isEmpty() || Text.at(0).unicode() == 0; }

void CutToken(const QString& Delimiter, QString& Text, QString& Head) {
    if (TextIsEmpty(Text)) {
        Head.clear();
        Text.clear();
        return;
    }
    // An empty delimiter counts as not found; indexOf would report it at 0 and the text would
    // never get shorter. With "," the text "a,b,c" gives Head "a" and leaves "b,c".
    const qsizetype p = Delimiter.isEmpty() ? -1 : Text.indexOf(Delimiter);
    if (p < 0) {
        Head = Text;
        Text.clear();
        return;
    }
    Head = Text.left(p);
    Text = Text.mid(p + Delimiter.size());
}

QString IncludeBackslash(const QString& Path) {
    if (Path.isEmpty() || Path.endsWith(QLatin1Char('\\'))) return Path;
    return Path + QLatin1Char('\\');
}

QString GetRootFolderName(const QString& Path) {
    QString p = Path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype start;
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':')) {
        // "C:" or "C:\"
        start = 2;
        // For "C:\Music\a.mp3" start becomes 3 and the next backslash is at 8, so five characters,
        // "Music", are taken. "C:Music" gives the same name.
        if (start < p.size() && p.at(start) == QLatin1Char('\\')) ++start;
    } else if (p.startsWith(QLatin1Char('\\'))) {
        // A Linux absolute path: its root stands for the drive.
        start = 1;
    } else {
        return {};
    }
    if (start >= p.size()) return {};
    const qsizetype end = p.indexOf(QLatin1Char('\\'), start);
    return end < 0 ? p.mid(start) : p.mid(start, end - start);
}

QString IntToKeyText(int64_t Value) {
    // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it
    // signed would overflow. The sign is added after the padding, so it does not count among the 8
    // digits.
    const uint64_t mag = Value < 0 ? uint64_t(0) - uint64_t(Value) : uint64_t(Value);
    QString digits = QString::number(mag);
    if (digits.size() < 8) digits = QString(8 - digits.size(), QLatin1Char('0')) + digits;
    return Value < 0 ? QLatin1Char('-') + digits : digits;
}

bool IsChineseChar(const QByteArray& AnsiText) {
    if (AnsiText.size() < 2) return false;
    const auto b1 = static_cast<unsigned char>(AnsiText[0]);
    const auto b2 = static_cast<unsigned char>(AnsiText[1]);
    // A four-byte GB18030 character has a second byte of 0x30 to 0x39 and so fails the second
    // test.
    return b1 >= 0xB0 && b1 <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE;
}

bool IsChineseChar(const QString& Text) {
    if (Text.isEmpty() || Text.at(0).unicode() < 0x80) return false;
    // A surrogate pair is encoded whole, since half of one is no character.
    return IsChineseChar(TextCodec::ToAnsi(Text.left(Text.at(0).isHighSurrogate() ? 2 : 1)));
}

namespace {
// GB2312 level 1 is ordered by pinyin; each letter owns one range of codes.
struct PinyinRange {
    unsigned first, last;
    char letter;
};
// Ranges include both ends and follow each other without gaps: 0xB0C4 gives A, 0xB0C5 gives B. I,
// U and V are absent because no pinyin syllable begins with them.
constexpr PinyinRange kPinyin[] = {
    {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'}, {0xB6EA, 0xB7A1, 'E'},
    {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'}, {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'},
    {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'}, {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'},
    {0xC6DA, 0xC8BA, 'Q'}, {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD1B8, 'X'}, {0xD1B9, 0xD4D0, 'Y'}, {0xD4D1, 0xD7F9, 'Z'},
};
}  // namespace

QChar GetPinyinInitialOfCode(unsigned Code) {
    for (const auto& r : kPinyin) {
        if (Code >= r.first && Code <= r.last) return QLatin1Char(r.letter);
    }
    return QChar(0);
}

QChar GetPinyinInitial(const QByteArray& AnsiText) {
    if (AnsiText.size() < 2) return QChar(0);
    // The casts matter where char is signed: 0xB0 would otherwise count as negative.
    const unsigned code = static_cast<unsigned char>(AnsiText[0]) * 256u + static_cast<unsigned char>(AnsiText[1]);
    return GetPinyinInitialOfCode(code);
}

QChar GetPinyinInitial(const QString& Text) {
    if (Text.isEmpty()) return QChar(0);
    return GetPinyinInitial(TextCodec::ToAnsi(Text.left(Text.at(0).isHighSurrogate() ? 2 : 1)));
}

QString FormatTimeLength(bool ForceHours, int Mode, int Rate, int64_t Value) {
    int64_t s = 0;
    if (Value > 0) {
        if (Mode == 0) {
            // nearbyint rounds halves to the even number in the default rounding mode: 500 ms
            // gives 0 and so the empty text, while 1500 and 2500 both give 2.
            s = static_cast<int64_t>(std::nearbyint(static_cast<double>(Value) / 1000.0));
        } else if (Mode == 1) {
            const int rate = Rate > 0 ? Rate : 18;
            s = static_cast<int64_t>(std::nearbyint(static_cast<double>(Value) / rate));
        }
    }
    if (s <= 0) return {};
    // 3725 seconds split into 1, 2 and 5, giving "01:02:05". Two digits are a minimum width, so
    // 100 hours show as three.
    const int64_t h = s / 3600;
    QString out;
    if (h > 0) out = QStringLiteral("%1:").arg(h, 2, 10, QLatin1Char('0'));
    else if (ForceHours) out = QStringLiteral("00:");
    out += QStringLiteral("%1:%2").arg((s % 3600) / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return out;
}

int64_t GetFileSizeByName(const QString& FileName) {
    if (!FileReadable(FileName)) return 0;
    return QFileInfo(PlatformPath::ToNative(FileName)).size();
}

namespace {
QString ReplaceChars(const QString& Text, const char* chars) {
    QString out = Text;
    for (QChar& c : out) {
        const ushort u = c.unicode();
        // strchr also matches the terminator, so a zero character has to be kept out. Without the
        // 0x80 limit the cast would cut U+012A to 0x2A, the asterisk, and blank a valid letter.
        if (u < 0x80 && u != 0 && std::strchr(chars, static_cast<char>(u))) c = QLatin1Char(' ');
    }
    return out;
}
}  // namespace

QString ReplaceInvalidPathChars(const QString& Text) { return ReplaceChars(Text, "\"*/<>?|"); }
QString ReplaceInvalidFileNameChars(const QString& Text) { return ReplaceChars(Text, "\"*/:<>?\\|"); }

bool GetMemoryPatchFlag() { return false; }

int UltraCompareAnsi(const QByteArray& A, const QByteArray& B) {
    const char* a = A.constData();
    const char* b = B.constData();
    const qsizetype na = A.size(), nb = B.size();
    qsizetype i = 0;
    // A byte at one of these positions begins a character; the others are trail bytes, whose
    // lower-case values are marked by negating. A trail byte 0x61 thus stays 0x61 while a whole
    // "a" becomes 0x41.
    qsizetype nextA = 0, nextB = 0;  // next character start in each text
    for (;; ++i) {
        int ca = i < na ? static_cast<unsigned char>(a[i]) : 0;
        int cb = i < nb ? static_cast<unsigned char>(b[i]) : 0;
        if (i == nextA && ca != 0) nextA += TextCodec::Gb18030CharLen(a, na, i);
        else if (i == nextA) nextA += 1;
        else if (ca >= 'a' && ca <= 'z') ca = -ca;  // a trail byte: never folded
        if (i == nextB && cb != 0) nextB += TextCodec::Gb18030CharLen(b, nb, i);
        else if (i == nextB) nextB += 1;
        else if (cb >= 'a' && cb <= 'z') cb = -cb;
        // Whole ASCII letters fold to upper case; marked trail bytes keep
        // their own value.
        auto fold = [](int c) {
            if (c < 0) return -c;
            // Folding up rather than down affects the order: "_" is 0x5F and comes after the
            // letters, but would come before lower-case ones.
            return (c >= 'a' && c <= 'z') ? c - 32 : c;
        };
        const int fa = fold(ca), fb = fold(cb);
        if (fa != fb) return fa - fb;
        if (fa == 0) return 0;
    }
}

int UltraCompareText(const QString& A, const QString& B) {
    const QChar* a = A.constData();
    const QChar* b = B.constData();
    const qsizetype na = A.size(), nb = B.size();
    // ASCII characters are single bytes in GB18030: compare them directly and
    // encode only from the first non-ASCII character on.
    qsizetype i = 0;
    for (;; ++i) {
        const ushort ua = i < na ? a[i].unicode() : 0;
        const ushort ub = i < nb ? b[i].unicode() : 0;
        if (ua >= 0x80 || ub >= 0x80) break;
        const int fa = (ua >= 'a' && ua <= 'z') ? ua - 32 : ua;
        const int fb = (ub >= 'a' && ub <= 'z') ? ub - 32 : ub;
        if (fa != fb) return fa - fb;
        if (fa == 0) return 0;
    }
    // Everything before i is ASCII and equal after folding, so both cuts fall on a character
    // boundary. The folding above must match UltraCompareAnsi, or the order would depend on where
    // the first non-ASCII character stands.
    return UltraCompareAnsi(TextCodec::ToAnsi(A.mid(i)), TextCodec::ToAnsi(B.mid(i)));
}
