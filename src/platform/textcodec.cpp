#include "platform/textcodec.h"

#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iconv.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Opening a converter costs far more than converting one short text, and
// data files hold many of them: each thread keeps its converters open.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& e : FOpen) iconv_close(e.second);
    }
    iconv_t Get(const char* to, const char* from) {
        // The same pair as last time (a data file converts thousands of
        // texts one way): no key to build, no lookup.
        if (FLast != reinterpret_cast<iconv_t>(-1) && FLastTo == to && FLastFrom == from) {
            iconv(FLast, nullptr, nullptr, nullptr, nullptr);
            return FLast;
        }
        iconv_t cd = Find(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            FLast = cd;
            FLastTo = to;
            FLastFrom = from;
        }
        return cd;
    }

private:
    iconv_t Find(const char* to, const char* from) {
        std::string key = std::string(to) + '\n' + from;
        auto it = FOpen.find(key);
        if (it != FOpen.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset state
            return it->second;
        }
        iconv_t cd = iconv_open(to, from);
        if (cd != reinterpret_cast<iconv_t>(-1)) FOpen.emplace(std::move(key), cd);
        return cd;
    }

    std::unordered_map<std::string, iconv_t> FOpen;
    iconv_t FLast = reinterpret_cast<iconv_t>(-1);
    std::string FLastTo, FLastFrom;
};

iconv_t OpenIconv(const char* to, const char* from) {
    thread_local IconvCache cache;
    return cache.Get(to, from);
}

// Runs one conversion through iconv. `replacement` is appended (in the
// target encoding) for every input sequence iconv refuses.
QByteArray IconvConvert(const char* to, const char* from, const QByteArray& in, const QByteArray& replacement,
                        int badInputStep) {
    QByteArray out;
    if (in.isEmpty()) return out;
    iconv_t cd = OpenIconv(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.reserve(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char buf[4096];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<qsizetype>(sizeof(buf) - outLeft));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated at the end): skip and mark.
            out.append(replacement);
            size_t step = std::min<size_t>(static_cast<size_t>(badInputStep), inLeft);
            inPtr += step;
            inLeft -= step;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush any shift state.
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, static_cast<qsizetype>(sizeof(buf) - outLeft));
    return out;
}

bool IsUtf16(const char* charset) {
    return qstrnicmp(charset, "UTF-16", 6) == 0 || qstrnicmp(charset, "UCS-2", 5) == 0;
}

// GB18030 of the Basic Multilingual Plane as tables, learnt once from iconv
// itself: data files hold thousands of short texts, and a look-up per
// character costs far less than a trip through iconv per text. Anything
// the tables do not hold (surrogates, four-byte sequences, malformed bytes)
// still goes through iconv, so the results are iconv's own.
class Gb18030Tables {
public:
    static const Gb18030Tables& Get() {
        static const Gb18030Tables tables;
        return tables;
    }
    bool ok = false;
    // Per UTF-16 code unit: the bytes (first byte lowest) and their count.
    std::vector<uint32_t> encBytes;
    std::vector<uint8_t> encLen;
    // Per two-byte sequence (lead 0x81..0xFE, trail 0x40..0xFE): the one BMP
    // character it decodes to, 0 when not that simple.
    std::vector<char16_t> dec2;

    static int Pair(uint8_t lead, uint8_t trail) {
        if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return -1;
        return (lead - 0x81) * 191 + (trail - 0x40);
    }

private:
    Gb18030Tables() : encBytes(0x10000, 0), encLen(0x10000, 0), dec2(126 * 191, 0) {
        iconv_t enc = iconv_open("GB18030", "UTF-16LE");
        iconv_t dec = iconv_open("UTF-16LE", "GB18030");
        if (enc != reinterpret_cast<iconv_t>(-1) && dec != reinterpret_cast<iconv_t>(-1)) ok = Build(enc, dec);
        if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
        if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    }

    bool Build(iconv_t enc, iconv_t dec) {
        for (uint32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            char in[2] = {char(c & 0xFF), char(c >> 8)};
            char out[8];
            char* ip = in;
            char* op = out;
            size_t il = 2, ol = sizeof out;
            iconv(enc, nullptr, nullptr, nullptr, nullptr);
            // A character iconv refuses stays out of the table: texts
            // holding it go through iconv as before.
            if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) continue;
            const size_t n = sizeof out - ol;
            if (n < 1 || n > 4) continue;
            uint32_t packed = 0;
            for (size_t i = 0; i < n; ++i) packed |= uint32_t(uint8_t(out[i])) << (8 * i);
            encBytes[c] = packed;
            encLen[c] = uint8_t(n);
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                char in[2] = {char(lead), char(trail)};
                char out[8];
                char* ip = in;
                char* op = out;
                size_t il = 2, ol = sizeof out;
                iconv(dec, nullptr, nullptr, nullptr, nullptr);
                if (iconv(dec, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || sizeof out - ol != 2)
                    continue;
                const char16_t u = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
                if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF)) continue;
                dec2[size_t(Pair(uint8_t(lead), uint8_t(trail)))] = u;
            }
        }
        return true;
    }
};

}  // namespace

QString TextCodec::Decode(const char* charset, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    // Decode to UTF-8; every bad sequence becomes U+FFFD.
    const int step = IsUtf16(charset) ? 2 : 1;
    QByteArray utf8 = IconvConvert("UTF-8", charset, bytes, QByteArray("\xEF\xBF\xBD"), step);
    return QString::fromUtf8(utf8);
}

QString TextCodec::DecodeTextFile(const QByteArray& data, bool* utf8) {
    if (utf8) *utf8 = false;
    if (data.startsWith("\xFF\xFE")) return Decode("UTF-16LE", data.mid(2));
    if (data.startsWith("\xFE\xFF")) return Decode("UTF-16BE", data.mid(2));
    if (data.startsWith("\xEF\xBB\xBF")) {
        if (utf8) *utf8 = true;
        return QString::fromUtf8(data.mid(3));
    }
    const QString u = QString::fromUtf8(data);
    if (u.contains(QChar::ReplacementCharacter)) return FromAnsi(data);
    if (utf8) *utf8 = true;
    return u;
}

QByteArray TextCodec::Encode(const char* charset, const QString& text) {
    if (text.isEmpty()) return {};
    QByteArray utf8 = text.toUtf8();
    QByteArray question = IsUtf16(charset) ? QByteArray("?\0", 2) : QByteArray("?");
    // A UTF-8 sequence iconv cannot map: skip the whole character.
    QByteArray out;
    iconv_t cd = OpenIconv(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* inPtr = utf8.data();
    size_t inLeft = static_cast<size_t>(utf8.size());
    char buf[4096];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<qsizetype>(sizeof(buf) - outLeft));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            out.append(question);
            // Skip one UTF-8 character.
            unsigned char c = static_cast<unsigned char>(*inPtr);
            size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
            n = std::min(n, inLeft);
            inPtr += n;
            inLeft -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, static_cast<qsizetype>(sizeof(buf) - outLeft));
    return out;
}

qsizetype TextCodec::ToAnsiInto(const char16_t* s, qsizetype n, char* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight ASCII characters at a time, narrowed in place.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
    if (i == n) return n;
    const Gb18030Tables& t = Gb18030Tables::Get();
    if (!t.ok) return -1;
    qsizetype o = i;
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            out[o++] = static_cast<char>(c);
            continue;
        }
        const int k = t.encLen[c];
        if (k == 0) return -1;  // a surrogate or a refused character: iconv decides
        const uint32_t b = t.encBytes[c];
        for (int j = 0; j < k; ++j) out[o++] = static_cast<char>((b >> (8 * j)) & 0xFF);
    }
    return o;
}

QByteArray TextCodec::ToAnsi(const QString& text) {
    // Pure ASCII is the common case in data files: no iconv round trip.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return text.toLatin1();
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    const qsizetype n = ToAnsiInto(reinterpret_cast<const char16_t*>(text.constData()), text.size(), out.data());
    if (n >= 0) {
        out.truncate(n);
        return out;
    }
    return Encode("GB18030", text);
}

QString TextCodec::FromAnsi(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
    qsizetype first = 0;
    while (first < n && d[first] < 0x80) ++first;
    if (first == n) return QString::fromLatin1(bytes);
    const Gb18030Tables& t = Gb18030Tables::Get();
    if (t.ok) {
        QString out(n, Qt::Uninitialized);
        QChar* o = out.data();
        qsizetype len = 0;
        for (qsizetype i = 0; i < first; ++i) o[len++] = QLatin1Char(char(d[i]));
        qsizetype i = first;
        for (; i < n; ++i) {
            if (d[i] < 0x80) {
                o[len++] = QLatin1Char(char(d[i]));
                continue;
            }
            const int pair = i + 1 < n ? Gb18030Tables::Pair(d[i], d[i + 1]) : -1;
            const char16_t u = pair >= 0 ? t.dec2[size_t(pair)] : 0;
            if (u == 0) break;  // not a plain two-byte character: iconv decides
            o[len++] = QChar(u);
            ++i;
        }
        if (i >= n) {
            out.truncate(len);
            return out;
        }
    }
    return Decode("GB18030", bytes);
}

QString TextCodec::FromAnsi(const char* data, qsizetype len) { return FromAnsi(QByteArray::fromRawData(data, len)); }

int TextCodec::Gb18030CharLen(const char* data, qsizetype len, qsizetype pos) {
    auto b = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    unsigned char c = b(pos);
    if (c < 0x80 || c == 0x80 || c == 0xFF) return 1;
    if (pos + 1 >= len) return 1;
    unsigned char c2 = b(pos + 1);
    if ((c2 >= 0x40 && c2 <= 0x7E) || (c2 >= 0x80 && c2 <= 0xFE)) return 2;
    if (c2 >= 0x30 && c2 <= 0x39 && pos + 3 < len) {
        unsigned char c3 = b(pos + 2), c4 = b(pos + 3);
        if (c3 >= 0x81 && c3 <= 0xFE && c4 >= 0x30 && c4 <= 0x39) return 4;
    }
    return 1;
}

bool TextCodec::IsValidGb18030(const QByteArray& bytes) {
    const char* d = bytes.constData();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(d[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c == 0x80 || c == 0xFF) return false;
        int l = Gb18030CharLen(d, n, i);
        if (l == 1) return false;
        i += l;
    }
    return true;
}

qsizetype TextCodec::CutPoint(const QByteArray& bytes, qsizetype maxBytes) {
    if (maxBytes <= 0) return 0;
    if (bytes.size() <= maxBytes) return bytes.size();
    const char* d = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        int l = Gb18030CharLen(d, n, i);
        if (i + l > maxBytes) break;
        i += l;
    }
    return i;
}
