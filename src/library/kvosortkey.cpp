#include "library/kvosortkey.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <cstring>

QByteArray KvoSortKey(const QString& Text) {
    const QChar* s = Text.constData();
    const qsizetype n = Text.size();
    if (n == 0) return QByteArray();
    {
        // Most names are plain ASCII: their key is made in one pass into
        // one block.
        QByteArray key(n, Qt::Uninitialized);
        char* d = key.data();
        qsizetype i = 0;
        for (; i < n; ++i) {
            const ushort u = s[i].unicode();
            if (u == 0 || u >= 0x80) break;
            d[i] = static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u);
        }
        if (i == n) return key;
        if (s[i].unicode() == 0) {
            key.truncate(i);
            return key;
        }
    }
    QByteArray key;
    key.reserve(Text.size());
    qsizetype i = 0;
    while (i < n) {
        const ushort u = s[i].unicode();
        if (u == 0) break;
        if (u < 0x80) {
            key.append(static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u));
            ++i;
            continue;
        }
        // A run of other characters: encoded together. In GB18030 they are
        // all double or four-byte characters, whose bytes are never folded.
        qsizetype j = i;
        while (j < n && s[j].unicode() >= 0x80) ++j;
        key.append(TextCodec::ToAnsi(QString(s + i, j - i)));
        i = j;
    }
    return key;
}

namespace {
inline unsigned char FoldedAscii(QChar C) {
    const ushort u = C.unicode();
    return static_cast<unsigned char>(u >= 'a' && u <= 'z' ? u - 32 : u);
}
}  // namespace

namespace {
inline int FoldedOrder(QChar A, QChar B) {
    const unsigned char a = FoldedAscii(A), b = FoldedAscii(B);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Whether one of the four 16-bit units in X is zero.
inline bool HasZeroUnit(uint64_t X) { return ((X - 0x0001000100010001ULL) & ~X & 0x8000800080008000ULL) != 0; }

// Two plain texts' keys. Titles of one list often share long prefixes
// ("Song 0000012", "Track 03 - ..."): equal characters are equal keys, so
// they are skipped four at a time by their raw units, and only where the
// units differ are the letters folded.
int CompareCharKeys(const QChar* A, qsizetype SizeA, const QChar* B, qsizetype SizeB) {
    const qsizetype n = std::min(SizeA, SizeB);
    qsizetype i = 0;
    while (i < n) {
        if (n - i >= 4) {
            uint64_t a, b;
            std::memcpy(&a, A + i, sizeof a);
            std::memcpy(&b, B + i, sizeof b);
            if (a == b) {
                // The same zero ends both keys at the same place.
                if (HasZeroUnit(a)) return 0;
                i += 4;
                continue;
            }
        }
        for (const qsizetype end = std::min(n, i + 4); i < end; ++i) {
            const ushort a = A[i].unicode(), b = B[i].unicode();
            if (a == b) {
                if (a == 0) return 0;
                continue;
            }
            // A key that ends here comes first.
            if (a == 0 || b == 0) return a == 0 ? -1 : 1;
            if (const int c = FoldedOrder(A[i], B[i])) return c;
        }
    }
    const bool endA = n >= SizeA || A[n].unicode() == 0;
    const bool endB = n >= SizeB || B[n].unicode() == 0;
    return endA == endB ? 0 : (endA ? -1 : 1);
}

// A plain text's key against stored bytes.
int CompareCharsWithBytes(const QChar* A, qsizetype SizeA, const char* B, qsizetype SizeB) {
    const qsizetype n = std::min(SizeA, SizeB);
    for (qsizetype i = 0; i < n; ++i) {
        if (A[i].unicode() == 0) return -1;
        const unsigned char a = FoldedAscii(A[i]), b = static_cast<unsigned char>(B[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    const bool endA = n >= SizeA || A[n].unicode() == 0;
    const bool endB = n >= SizeB;
    return endA == endB ? 0 : (endA ? -1 : 1);
}
}  // namespace

int KvoCompareKeys(const TKvoKeyView& A, const TKvoKeyView& B) {
    if (!A.FChars && !B.FChars) {
        const qsizetype n = std::min(A.FSize, B.FSize);
        const int c = n ? std::memcmp(A.FBytes, B.FBytes, static_cast<size_t>(n)) : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        return KvoCompareInts(A.FSize, B.FSize);
    }
    // A text's key ends at its first zero character, where its bytes end.
    if (A.FChars && B.FChars) return CompareCharKeys(A.FChars, A.FSize, B.FChars, B.FSize);
    if (A.FChars) return CompareCharsWithBytes(A.FChars, A.FSize, B.FBytes, B.FSize);
    return -CompareCharsWithBytes(B.FChars, B.FSize, A.FBytes, A.FSize);
}

QByteArray TKvoKeyView::ToByteArray() const {
    if (!FChars) return QByteArray(FBytes, FSize);
    QByteArray key;
    key.reserve(FSize);
    for (qsizetype i = 0; i < FSize && FChars[i].unicode() != 0; ++i)
        key.append(static_cast<char>(FoldedAscii(FChars[i])));
    return key;
}

void TKvoSortKey::Set(const QString& Text) {
    for (const QChar c : Text) {
        if (c.unicode() == 0) break;
        if (c.unicode() >= 0x80) {
            const QByteArray key = KvoSortKey(Text);
            const int32_t size = static_cast<int32_t>(key.size());
            FKey = std::make_unique_for_overwrite<char[]>(sizeof size + static_cast<size_t>(size));
            std::memcpy(FKey.get(), &size, sizeof size);
            if (size > 0) std::memcpy(FKey.get() + sizeof size, key.constData(), static_cast<size_t>(size));
            return;
        }
    }
    FKey.reset();
}
