#include "formats/id3v2.h"

#include "formats/formatexts.h"
#include "formats/tagfileio.h"
#include "foundation/ultratext.h"
#include "platform/textcodec.h"

#include <QFile>
#include <zlib.h>

namespace {

// A compressed text frame never holds more than this once inflated, and one
// tag never inflates more than kInflateBudget in all.
constexpr qint64 kInflateFrameLimit = 4 << 20;
constexpr qint64 kInflateBudget = 16 << 20;

// Inflates a compressed frame: its decompressed size (32 bits, big-endian)
// followed by zlib data. A frame that declares more than the limit or the
// budget left, or that would inflate beyond what it declares, is not read
// (empty result).
QByteArray InflateFrame(const QByteArray& Data, qint64& Budget) {
    if (Data.size() < 5) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(Data.constData());
    const qint64 declared = (qint64(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    if (declared <= 0 || declared > kInflateFrameLimit || declared > Budget) return {};
    Budget -= declared;
    QByteArray out(declared, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(b + 4);
    z.avail_in = uInt(Data.size() - 4);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(declared);
    const int rc = inflate(&z, Z_FINISH);
    const qint64 produced = qint64(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return {};  // damaged, or more than declared
    out.truncate(produced);
    return out;
}

// Slot table: IDs in 2.3/2.4 and in 2.2.
struct SlotIds {
    const char* v3;
    const char* v2;
};
const SlotIds kSlots[16] = {
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"}, {"TYER", "TYE"}, {"TCON", "TCO"},
    {"COMM", "COM"}, {"TCOM", "TCM"}, {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"},
};

// Version 2.2 frames carried into a 2.3 tag. The slot frames are listed too,
// since the writer carries slots 13 to 16 from a 2.2 tag.
struct IdMap {
    const char* v2;
    const char* v3;
};
const IdMap kV22Map[] = {
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TCM", "TCOM"}, {"TXT", "TEXT"}, {"TLA", "TLAN"}, {"TCO", "TCON"}, {"TAL", "TALB"},
    {"TPA", "TPOS"}, {"TRK", "TRCK"}, {"TRC", "TSRC"}, {"TYE", "TYER"}, {"TDA", "TDAT"}, {"TIM", "TIME"},
    {"TRD", "TRDA"}, {"TMT", "TMED"}, {"TBP", "TBPM"}, {"TCR", "TCOP"}, {"TPB", "TPUB"}, {"TEN", "TENC"},
    {"TSS", "TSSE"}, {"TOF", "TOFN"}, {"TLE", "TLEN"}, {"TSI", "TSIZ"}, {"TDY", "TDLY"}, {"TKE", "TKEY"},
    {"TOT", "TOAL"}, {"TOA", "TOPE"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TXX", "TXXX"}, {"WXX", "WXXX"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"COM", "COMM"}, {"ULT", "USLT"}, {"UFI", "UFID"}, {"CNT", "PCNT"}, {"POP", "POPM"}, {"GEO", "GEOB"},
    {"PIC", "APIC"}, {"TFT", "TFLT"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"ETC", "ETCO"}, {"MLL", "MLLT"}, {"EQU", "EQUA"}, {"RVA", "RVAD"}, {"REV", "RVRB"}, {"BUF", "RBUF"},
    {"CRA", "AENC"},
};

uint32_t BE32(const char* p) {
    return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
           uint32_t(uint8_t(p[3]));
}
uint32_t SyncSafe(const char* p) {
    return (uint32_t(uint8_t(p[0]) & 0x7F) << 21) | (uint32_t(uint8_t(p[1]) & 0x7F) << 14) |
           (uint32_t(uint8_t(p[2]) & 0x7F) << 7) | uint32_t(uint8_t(p[3]) & 0x7F);
}
void PutBE32(QByteArray& out, uint32_t v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
void PutSyncSafe(QByteArray& out, uint32_t v) {
    out.append(char((v >> 21) & 0x7F))
        .append(char((v >> 14) & 0x7F))
        .append(char((v >> 7) & 0x7F))
        .append(char(v & 0x7F));
}

// Undoes unsynchronisation: every FF 00 becomes FF.
// Whether a frame header could start at Pos: an ID of capitals and digits
// that starts with a capital, and a size that stays inside the tag.
bool LooksLikeFrameHeader(const QByteArray& body, qsizetype Pos, uint8_t Version) {
    const int headerLen = Version == 2 ? 6 : 10, idLen = Version == 2 ? 3 : 4;
    if (Pos < 0 || Pos + headerLen > body.size()) return false;
    const char* p = body.constData() + Pos;
    if (p[0] < 'A' || p[0] > 'Z') return false;
    for (int i = 1; i < idLen; ++i)
        if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9'))) return false;
    qint64 size = 0;
    if (Version == 2) size = (qint64(uint8_t(p[3])) << 16) | (qint64(uint8_t(p[4])) << 8) | uint8_t(p[5]);
    else if (Version == 3)
        size = (qint64(uint8_t(p[4])) << 24) | (qint64(uint8_t(p[5])) << 16) | (qint64(uint8_t(p[6])) << 8) |
               uint8_t(p[7]);
    else
        size = (qint64(uint8_t(p[4]) & 0x7F) << 21) | (qint64(uint8_t(p[5]) & 0x7F) << 14) |
               (qint64(uint8_t(p[6]) & 0x7F) << 7) | (uint8_t(p[7]) & 0x7F);
    return Pos + headerLen + size <= body.size();
}

// Whether a frame whose data lies from Begin to End ran into the frame after
// it: it ends neither at the tag's end, nor at padding, nor at another
// frame, and its data holds a frame header.
bool RanIntoNextFrame(const QByteArray& body, qsizetype Begin, qsizetype End, uint8_t Version) {
    if (End >= body.size() || LooksLikeFrameHeader(body, End, Version)) return false;
    bool zeros = true;
    for (qsizetype i = End; i < body.size() && zeros; ++i) zeros = body[i] == 0;
    if (zeros) return false;
    for (qsizetype k = Begin + 1; k < End; ++k)
        if (LooksLikeFrameHeader(body, k, Version)) return true;
    return false;
}

QByteArray Deunsync(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        out.append(in[i]);
        if (uint8_t(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == 0) ++i;
    }
    return out;
}

bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Length of a terminated string of the given encoding at `pos`, and the
// position after its terminator (the end of `data` when unterminated).
void FindString(uint8_t enc, const QByteArray& data, qsizetype pos, qsizetype& len, qsizetype& next) {
    if (enc == 1 || enc == 2) {
        qsizetype i = pos;
        for (; i + 1 < data.size(); i += 2) {
            if (data[i] == 0 && data[i + 1] == 0) {
                len = i - pos;
                next = i + 2;
                return;
            }
        }
        len = data.size() - pos;
        next = data.size();
        return;
    }
    const qsizetype z = data.indexOf('\0', pos);
    if (z < 0) {
        len = data.size() - pos;
        next = data.size();
    } else {
        len = z - pos;
        next = z + 1;
    }
}

QString ReadString(uint8_t enc, const QByteArray& data, qsizetype& pos) {
    if (pos >= data.size()) return {};
    qsizetype len = 0, next = 0;
    FindString(enc, data, pos, len, next);
    const QString s = TID3v2::DecodeText(enc, data.mid(pos, len));
    pos = next;
    return s;
}

QByteArray EncodeString(uint8_t enc, const QString& text, bool terminate) {
    QByteArray out;
    if (enc == 1) {
        out.append("\xFF\xFE", 2);
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        if (terminate) out.append("\0\0", 2);
    } else {
        out = text.toLatin1();
        if (terminate) out.append('\0');
    }
    return out;
}

// A version 2.4 frame that holds UTF-8 text gets UTF-16 in the 2.3 tag,
// which has no UTF-8 encoding.
QByteArray Utf8FrameTo23(const QByteArray& id, const QByteArray& data) {
    if (data.isEmpty() || data[0] != 3) return data;
    QByteArray out(1, char(1));
    qsizetype pos = 1;
    if (id == "TXXX" || id == "WXXX") {
        out += EncodeString(1, ReadString(3, data, pos), true);
        if (id == "WXXX") out += data.mid(pos);
        else out += EncodeString(1, ReadString(3, data, pos), false);
        return out;
    }
    if (id.startsWith('T')) {
        // The values, joined by "/" straight into the new frame as they are
        // read: empty ones (a frame of zero bytes is all separators) are
        // dropped, and no value is kept apart, so the frame costs what its
        // text holds, not how many values it counts.
        out.append("\xFF\xFE", 2);
        bool first = true;
        while (pos < data.size()) {
            const qsizetype z = data.indexOf('\0', pos);
            const qsizetype end = z < 0 ? data.size() : z;
            if (end > pos) {
                if (!first) out.append("/\0", 2);
                first = false;
                const QString value = QString::fromUtf8(data.constData() + pos, end - pos);
                out.append(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
            }
            pos = end + 1;
        }
        return out;
    }
    if (id == "COMM" || id == "USLT") {
        out += data.mid(1, 3);
        pos = 4;
        out += EncodeString(1, ReadString(3, data, pos), true);
        out += EncodeString(1, ReadString(3, data, pos), false);
        return out;
    }
    if (id == "APIC") {
        const qsizetype z = data.indexOf('\0', 1);
        if (z < 0 || z + 1 >= data.size()) return data;
        out += data.mid(1, z + 1 - 1 + 1);  // MIME type with its terminator, picture type
        pos = z + 2;
        out += EncodeString(1, ReadString(3, data, pos), true);
        out += data.mid(pos);
        return out;
    }
    return data;
}

}  // namespace

QString TID3v2::DecodeText(uint8_t encoding, const QByteArray& bytes) {
    switch (encoding) {
    case 1: {
        if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)
            return TextCodec::Decode("UTF-16BE", bytes.mid(2));
        if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
            return TextCodec::Decode("UTF-16LE", bytes.mid(2));
        return TextCodec::Decode("UTF-16LE", bytes);
    }
    case 2: return TextCodec::Decode("UTF-16BE", bytes);
    case 3: return QString::fromUtf8(bytes);
    default: {
        // Old Chinese taggers stored GBK bytes under "Latin-1". Take the
        // bytes as GB18030 when they are well formed and hold at least one
        // double-byte character made of two high bytes (Latin-1 text
        // rarely has two accented letters in a row).
        bool high = false;
        for (char c : bytes)
            if (uint8_t(c) >= 0x80) {
                high = true;
                break;
            }
        if (!high) return QString::fromLatin1(bytes);
        if (TextCodec::IsValidGb18030(bytes)) {
            bool pair = false;
            for (qsizetype i = 0; i < bytes.size();) {
                const int n = TextCodec::Gb18030CharLen(bytes.constData(), bytes.size(), i);
                if (n == 2 && uint8_t(bytes[i + 1]) >= 0x80) pair = true;
                i += n;
            }
            if (pair) return TextCodec::FromAnsi(bytes);
        }
        return QString::fromLatin1(bytes);
    }
    }
}

QString TID3v2::TrimText(const QString& text) { return TUltraText::Trim(text); }

void TID3v2::Reset() {
    HasTag = false;
    Version = 0;
    Size = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Track = 0;
    Year.clear();
    Genre.clear();
    Comment.clear();
    Composer.clear();
    Encoder.clear();
    Rights.clear();
    Language.clear();
    Link.clear();
    FFrames.clear();
}

void TID3v2::ParseTag(const QByteArray& head, qint64 fileSize) {
    Reset();
    if (head.size() < 10 || !head.startsWith("ID3")) return;
    HasTag = true;
    Version = uint8_t(head[3]);
    const uint8_t flags = uint8_t(head[5]);
    const qint64 bodySize = SyncSafe(head.constData() + 6);
    qint64 size = bodySize + 10 + ((flags & 0x10) ? 10 : 0);
    if (size > fileSize) size = 0;
    Size = int32_t(size);
    if (Version < 2 || Version > 4 || Size <= 0) return;

    QByteArray body = head.mid(10, bodySize);
    if (Version < 4 && (flags & 0x80)) body = Deunsync(body);
    qsizetype pos = 0;
    if (flags & 0x40) {
        if (Version == 2) return;  // 2.2 compression: no known scheme
        if (body.size() < 4) return;
        if (Version == 3) pos = 4 + qsizetype(BE32(body.constData()));
        else pos = qsizetype(SyncSafe(body.constData()));
    }

    const int headerLen = Version == 2 ? 6 : 10;
    // Real tags hold tens of frames; a crafted tag of millions of empty
    // frames must not cost gigabytes.
    constexpr size_t kMaxFrames = 16384;
    while (pos >= 0 && pos + headerLen <= body.size() && FFrames.size() < kMaxFrames) {
        const char* h = body.constData() + pos;
        if (h[0] < 'A' || h[0] > 'Z') break;  // padding
        Frame fr;
        qint64 dataSize;
        uint8_t st = 0, fm = 0;
        if (Version == 2) {
            fr.Id = QByteArray(h, 3);
            dataSize = (qint64(uint8_t(h[3])) << 16) | (qint64(uint8_t(h[4])) << 8) | uint8_t(h[5]);
        } else {
            fr.Id = QByteArray(h, 4);
            if (Version == 4) {
                // Some writers put plain sizes into 2.4 tags; a byte with its
                // high bit set cannot be synchsafe.
                const bool plain = (uint8_t(h[4]) | uint8_t(h[5]) | uint8_t(h[6]) | uint8_t(h[7])) & 0x80;
                dataSize = plain ? BE32(h + 4) : SyncSafe(h + 4);
            } else {
                dataSize = BE32(h + 4);
            }
            st = uint8_t(h[8]);
            fm = uint8_t(h[9]);
        }
        pos += headerLen;
        if (dataSize > body.size() - pos) dataSize = body.size() - pos;
        // A size that runs into the next frame would carry that frame's
        // header into this one's text ("TitleTPE1"): neither this frame nor
        // the place of any after it can be trusted.
        if (RanIntoNextFrame(body, pos, pos + dataSize, Version)) break;
        QByteArray data = body.mid(pos, dataSize);
        pos += dataSize;

        if (Version == 2) {
            const IdMap* m = nullptr;
            for (const IdMap& e : kV22Map)
                if (fr.Id == e.v2) {
                    m = &e;
                    break;
                }
            if (!m) continue;
            if (fr.Id == "PIC") {
                // PIC: encoding, 3-letter image format, picture type, ...
                if (data.size() < 5) continue;
                const QByteArray fmt = data.mid(1, 3).toUpper();
                QByteArray mime = fmt == "PNG" ? "image/png" : fmt == "JPG" ? "image/jpeg" : "image/" + fmt.toLower();
                data = data.left(1) + mime + QByteArray(1, '\0') + data.mid(4);
            }
            fr.Id = m->v3;
        } else if (Version == 4) {
            if ((fm & 0x02) || (flags & 0x80)) data = Deunsync(data);
            // Reorder the extra bytes into the 2.3 layout: 2.4 keeps group,
            // encryption method, data length; 2.3 data length, method, group.
            qsizetype p = 0;
            QByteArray group, method;
            uint32_t dli = 0;
            bool ok = true;
            if (fm & 0x40) {
                if (p + 1 > data.size()) ok = false;
                else group = data.mid(p, 1);
                p += 1;
            }
            if (fm & 0x04) {
                if (p + 1 > data.size()) ok = false;
                else method = data.mid(p, 1);
                p += 1;
            }
            if (fm & 0x01) {
                if (p + 4 > data.size()) ok = false;
                else dli = SyncSafe(data.constData() + p);
                p += 4;
            }
            if (!ok) continue;
            QByteArray payload = data.mid(p);
            QByteArray prefix;
            if (fm & 0x08) PutBE32(prefix, dli);
            prefix += method + group;
            st = uint8_t((st & 0x70) << 1);
            fm = uint8_t(((fm & 0x08) ? 0x80 : 0) | ((fm & 0x04) ? 0x40 : 0) | ((fm & 0x40) ? 0x20 : 0));
            if (!(fm & 0xC0)) payload = Utf8FrameTo23(fr.Id, payload);
            data = prefix.isEmpty() ? payload : prefix + payload;
        }
        fr.StatusFlags = st;
        fr.FormatFlags = fm;
        fr.Data = data;
        FFrames.push_back(fr);
    }

    // The slots: a later frame with the same ID replaces an earlier one, so
    // the frames are read from the last, and each slot takes the first one
    // that can be read. Compressed frames inflate within a budget for the
    // whole tag, so a small tag cannot make the reader fill the memory.
    QByteArray slot[16];
    bool filled[16] = {};
    qint64 inflateBudget = kInflateBudget;
    for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it) {
        const Frame& f = *it;
        for (int i = 0; i < 16; ++i) {
            if (filled[i]) continue;
            // A 2.2 tag's original release year (TOR, carried as TORY) is
            // its slot 13.
            const bool match = f.Id == kSlots[i].v3 || (Version == 2 && i == 12 && f.Id == "TORY");
            if (!match) continue;
            QByteArray d = f.Data;
            if (f.FormatFlags & 0x40) break;  // encrypted: unreadable
            if (f.FormatFlags & 0x80) {       // compressed: size then zlib data
                d = InflateFrame(d, inflateBudget);
                if (d.isEmpty()) break;
            }
            if (f.FormatFlags & 0x20) d = d.mid(1);  // group byte
            slot[i] = d;
            filled[i] = true;
            break;
        }
    }
    auto text = [&](int i) -> QString {
        if (!filled[i] || slot[i].isEmpty()) return {};
        const QByteArray& d = slot[i];
        const uint8_t enc = uint8_t(d[0]);
        if (enc > 3) return TrimText(TextCodec::FromAnsi(d));
        qsizetype pos = 1;
        return TrimText(ReadString(enc, d, pos));
    };
    Title = text(0);
    if (Title.isEmpty()) Title = text(14);
    Artist = text(1);
    if (Artist.isEmpty()) Artist = text(13);
    Album = text(2);
    if (Album.isEmpty()) Album = text(15);
    {
        const QString t = text(3);
        bool ok = false;
        const int n = t.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
        Track = (ok && n > 0 && n < 256) ? uint8_t(n) : 0;
    }
    Year = text(4);
    if (Year.isEmpty()) Year = text(12).left(4);
    {
        QString g = text(5);
        const qsizetype close = g.lastIndexOf(QLatin1Char(')'));
        if (g.startsWith(QLatin1Char('(')) && close > 0) {
            const QString rest = TrimText(g.mid(close + 1));
            if (!rest.isEmpty()) {
                g = rest;
            } else {
                // "(13)" alone names a genre of the list.
                g = TKvoFormat::GetGenreName(TKvoFormat::GetGenreIndex(g.left(close + 1)));
            }
        } else if (close >= 0) {
            g = TrimText(g.mid(close + 1));
        } else {
            bool ok = false;
            const int n = g.toInt(&ok);  // version 2.4 numeric genre
            if (ok && n >= 0 && n < KvoNoGenre) g = TKvoFormat::GetGenreName(n);
        }
        Genre = g;
    }
    if (filled[6] && slot[6].size() >= 4) {
        const uint8_t enc = uint8_t(slot[6][0]);
        qsizetype pos = 4;
        if (enc <= 3) {
            ReadString(enc, slot[6], pos);  // short description
            Comment = TrimText(ReadString(enc, slot[6], pos));
        } else {
            const qsizetype z = slot[6].indexOf('\0', 4);
            Comment = z < 0 ? QString() : TrimText(TextCodec::FromAnsi(slot[6].mid(z + 1)));
        }
    }
    Composer = text(7);
    Encoder = text(8);
    Rights = text(9);
    Language = text(10);
    if (filled[11] && slot[11].size() >= 1) {
        const uint8_t enc = uint8_t(slot[11][0]);
        qsizetype pos = 1;
        ReadString(enc <= 3 ? enc : 0, slot[11], pos);  // description
        Link = TrimText(QString::fromLatin1(slot[11].mid(pos)));
    }
}

bool TID3v2::ReadTag(const QString& fileName) {
    Reset();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return ReadFrom(f, f.size());
}

bool TID3v2::ReadFrom(QFile& f, qint64 fileSize, const QByteArray* known) {
    Reset();
    QByteArray head;
    if (known && known->size() >= 10) {
        head = known->left(10);
    } else if (!TTagFileIO::ReadAt(f, 0, 10, head) || head.size() < 10) {
        return false;
    }
    if (head.startsWith("ID3")) {
        const qint64 want = qint64(SyncSafe(head.constData() + 6)) + 10;
        QByteArray rest;
        if (want <= fileSize) {
            if (known && known->size() >= want) head = known->left(want);
            else if (TTagFileIO::ReadAt(f, 10, want - 10, rest)) head += rest;
        }
    }
    ParseTag(head, fileSize);
    return true;
}

QByteArray TID3v2::BuildTag(const std::vector<Frame>& kept, int32_t minSize, bool writeTrack, bool writeComment,
                            bool writeLink) const {
    QByteArray frames;
    auto addFrame = [&frames](const char* id, uint8_t st, uint8_t fm, const QByteArray& data) {
        frames.append(id, 4);
        PutBE32(frames, uint32_t(data.size()));
        frames.append(char(st)).append(char(fm));
        frames.append(data);
    };
    auto textFrame = [&](const char* id, const QString& value) {
        if (value.isEmpty()) return;
        const uint8_t enc = IsAscii(value) ? 0 : 1;
        addFrame(id, 0, 0, QByteArray(1, char(enc)) + EncodeString(enc, value, false));
    };
    textFrame("TIT2", Title);
    textFrame("TPE1", Artist);
    textFrame("TALB", Album);
    if (writeTrack && Track != 0) textFrame("TRCK", QString::number(Track));
    textFrame("TYER", Year);
    textFrame("TCON", Genre);
    if (writeComment && !Comment.isEmpty()) {
        const uint8_t enc = IsAscii(Comment) ? 0 : 1;
        addFrame("COMM", 0, 0,
                 QByteArray(1, char(enc)) + "eng" + EncodeString(enc, QString(), true) +
                     EncodeString(enc, Comment, false));
    }
    textFrame("TCOM", Composer);
    textFrame("TENC", Encoder);
    textFrame("TCOP", Rights);
    textFrame("TLAN", Language);
    if (writeLink && !Link.isEmpty()) {
        addFrame("WXXX", 0, 0, QByteArray(2, '\0') + Link.toLatin1());
    }
    for (const Frame& f : kept) addFrame(f.Id.constData(), f.StatusFlags, f.FormatFlags, f.Data);

    const qint64 total = std::max<qint64>(10 + frames.size(), minSize);
    if (total - 10 > 0x0FFFFFFF) return {};
    QByteArray tag("ID3\x03\x00\x00", 6);
    PutSyncSafe(tag, uint32_t(total - 10));
    tag += frames;
    if (tag.size() < total) tag.append(QByteArray(total - tag.size(), '\0'));
    return tag;
}

bool TID3v2::WriteTag(const QString& fileName) {
    if (!TTagFileIO::IsChangeable(fileName)) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;

    // The file's own tag, read now, supplies the frames this object does not
    // write (pictures, lyrics, other texts).
    TID3v2 old;
    const qint64 fileSize = f.size();
    QByteArray head = f.read(10);
    if (head.size() < 10) return false;
    if (head.startsWith("ID3")) {
        const qint64 want = qint64(SyncSafe(head.constData() + 6)) + 10;
        if (want <= fileSize) head += f.read(want - 10);
    }
    old.ParseTag(head, fileSize);

    static const char* const written[] = {"TIT2", "TPE1", "TALB", "TYER", "TCON", "TCOM", "TENC", "TCOP", "TLAN"};
    // The track, comment and link frames stay as the file had them while
    // their values are unchanged: the number keeps its total ("3/12"), the
    // comment and link their language and description. A changed value
    // replaces the frame that stood for it (COMM and WXXX may occur several
    // times; the last one stood for the slot).
    const bool writeTrack = Track != old.Track;
    const bool writeComment = Comment != old.Comment;
    const bool writeLink = Link != old.Link;
    qsizetype lastComm = -1, lastLink = -1;
    for (qsizetype i = 0; i < qsizetype(old.FFrames.size()); ++i) {
        if (old.FFrames[i].Id == "COMM") lastComm = i;
        if (old.FFrames[i].Id == "WXXX") lastLink = i;
    }
    std::vector<Frame> kept;
    for (qsizetype i = 0; i < qsizetype(old.FFrames.size()); ++i) {
        const Frame& fr = old.FFrames[i];
        bool drop = (writeComment && i == lastComm) || (writeLink && i == lastLink) || (writeTrack && fr.Id == "TRCK");
        for (const char* id : written) drop = drop || fr.Id == id;
        // The 2.4 recording time stands for the year; a new year replaces it.
        if (fr.Id == "TDRC" && !Year.isEmpty() && Year != old.Year) drop = true;
        // Frames that ask to be discarded when the tag changes.
        if (fr.StatusFlags & 0x80) drop = true;
        if (!drop) kept.push_back(fr);
    }

    // Keep the old tag's size when the new frames fit, so the audio does not
    // move and later edits can happen in the padding.
    const QByteArray tag = BuildTag(kept, old.HasTag ? old.Size : 0, writeTrack, writeComment, writeLink);
    if (tag.isEmpty()) return false;
    const qint64 audioStart = old.HasTag ? old.Size : 0;
    return TTagFileIO::Replace(fileName, [&](QIODevice& out) {
        if (out.write(tag) != tag.size()) return false;
        return TTagFileIO::CopyRange(f, audioStart, -1, out);
    });
}
