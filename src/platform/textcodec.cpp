#include "platform/textcodec.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Opening a converter costs far more than converting one short text, and
// data files hold many of them: each thread keeps its converters open.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& e : FOpen) iconv_close(e.second);
    }
    iconv_t Get(const char* to, const char* from) {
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

private:
    std::unordered_map<std::string, iconv_t> FOpen;
};

iconv_t OpenIconv(const char* to, const char* from) {
    thread_local IconvCache cache;
    return cache.Get(to, from);
}

// Runs one conversion through iconv. `replacement` is appended (in the
// target encoding) for every input sequence iconv refuses.
QByteArray Convert(const char* to, const char* from, const QByteArray& in,
                   const QByteArray& replacement, int badInputStep) {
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

}  // namespace

QString TextCodec::Decode(const char* charset, const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    // Decode to UTF-8; every bad sequence becomes U+FFFD.
    const int step = IsUtf16(charset) ? 2 : 1;
    QByteArray utf8 = Convert("UTF-8", charset, bytes, QByteArray("\xEF\xBF\xBD"), step);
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

QByteArray TextCodec::ToAnsi(const QString& text) {
    // Pure ASCII is the common case in data files: no iconv round trip.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) { ascii = false; break; }
    }
    if (ascii) return text.toLatin1();
    return Encode("GB18030", text);
}

QString TextCodec::FromAnsi(const QByteArray& bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return Decode("GB18030", bytes);
    }
    return QString::fromLatin1(bytes);
}

QString TextCodec::FromAnsi(const char* data, qsizetype len) {
    return FromAnsi(QByteArray::fromRawData(data, len));
}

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
        if (c < 0x80) { ++i; continue; }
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
