/*
 * Parses the header of an ASF file into a list of objects, takes the song's values from four of
 * them, and writes edited texts back. ReadHeaderObjects fills Objects, an index for each object of
 * interest (-1 when absent) and DataStart; TakeValues relies on those indexes, so it must run
 * after it. WriteFile parses the file afresh, edits the two text objects in memory, then streams
 * the header, the objects and everything from DataStart on into a new file. Objects with other
 * GUIDs are carried along byte for byte.
 */
#include "formats/wma.h"

#include "formats/tagfileio.h"
#include "platform/safesavefile.h"

#include <QBuffer>
#include <QFile>
#include <cstring>

namespace {

// GUIDs as stored in the file (the first three fields little-endian).
QByteArray AsfGuid(const char* bytes) { return QByteArray(bytes, 16); }
// The length is given explicitly in AsfGuid because these bytes contain zeros, which would end a C
// string early. The static is built on the first call and handed out by reference.
const QByteArray& kHeader() {
    static const QByteArray g = AsfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");
    return g;
}
const QByteArray& kFileProperties() {
    static const QByteArray g = AsfGuid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65");
    return g;
}
const QByteArray& kStreamProperties() {
    static const QByteArray g = AsfGuid("\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65");
    return g;
}
const QByteArray& kContent() {
    static const QByteArray g = AsfGuid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C");
    return g;
}
const QByteArray& kExtendedContent() {
    static const QByteArray g = AsfGuid("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50");
    return g;
}
// Not an object's GUID: it is the stream type that a stream properties object's Data begins with
// when the stream is audio.
const QByteArray& kAudioMedia() {
    static const QByteArray g = AsfGuid("\x40\x9E\x69\xF8\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B");
    return g;
}

constexpr int kMaxTextBytes = 51200;

// A read outside the data gives 0 instead of failing, and LE32 and LE64 do the same. TakeValues
// depends on this: an object too short for a field simply yields 0 for it. The uint8_t casts keep
// bytes of 0x80 and above from being sign-extended.
uint16_t LE16(const QByteArray& d, qsizetype p) {
    if (p < 0 || p + 2 > d.size()) return 0;
    return uint16_t(uint8_t(d[p]) | (uint8_t(d[p + 1]) << 8));
}
uint32_t LE32(const QByteArray& d, qsizetype p) {
    if (p < 0 || p + 4 > d.size()) return 0;
    return uint32_t(LE16(d, p)) | (uint32_t(LE16(d, p + 2)) << 16);
}
uint64_t LE64(const QByteArray& d, qsizetype p) {
    if (p < 0 || p + 8 > d.size()) return 0;
    return uint64_t(LE32(d, p)) | (uint64_t(LE32(d, p + 4)) << 32);
}
// Low byte first: 0x1234 is appended as 34 12. Put32 and Put64 build on this order.
void Put16(QByteArray& d, uint16_t v) { d.append(char(v)).append(char(v >> 8)); }
void Put32(QByteArray& d, uint32_t v) {
    Put16(d, uint16_t(v));
    Put16(d, uint16_t(v >> 16));
}
void Put64(QByteArray& d, uint64_t v) {
    Put32(d, uint32_t(v));
    Put32(d, uint32_t(v >> 32));
}
// Overwrites eight bytes in place without a range check, so the caller must make sure that p + 8
// does not exceed the size.
void Set64(QByteArray& d, qsizetype p, uint64_t v) {
    for (int i = 0; i < 8; ++i) d[p + i] = char(v >> (8 * i));
}

// UTF-16LE bytes up to their first zero character.
QString FromUtf16(const QByteArray& bytes) {
    // An odd last byte is ignored, as it cannot form a UTF-16 unit.
    const qsizetype chars = std::min<qsizetype>(bytes.size() / 2, kMaxTextBytes);
    QString s(chars, Qt::Uninitialized);
    for (qsizetype i = 0; i < chars; ++i) s[i] = QChar(LE16(bytes, i * 2));
    const qsizetype z = s.indexOf(QChar(0));
    if (z >= 0) s.truncate(z);
    return s;
}

// UTF-16LE with a terminating zero, at most 51200 bytes.
QByteArray ToUtf16(const QString& text) {
    QByteArray out;
    // One unit is kept back for the terminator: 25599 characters and the zero make exactly 51200
    // bytes, which fits the 16-bit length fields that WriteFile stores.
    const qsizetype chars = std::min<qsizetype>(text.size(), kMaxTextBytes / 2 - 1);
    for (qsizetype i = 0; i < chars; ++i) Put16(out, text.at(i).unicode());
    Put16(out, 0);
    return out;
}

// The number at the start of a text track ("7", "7/12"); 0 when none.
int32_t TrackOfText(const QString& text) {
    bool ok = false;
    // " 7 /12" gives 7; "/12" and "A7" do not convert and end up as 0.
    const int n = text.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// One entry of the extended content object. Type 0 is text and type 3 a 32-bit number; values of
// other types are kept as raw bytes and written back unchanged.
struct Descriptor {
    QByteArray Name;  // raw UTF-16LE with its terminator
    uint16_t Type = 0;
    QByteArray Value;
};

// Splits the object's data into its 16-bit count and that many entries. False as soon as an entry
// runs past the end; `out` then holds the entries before it. Empty data counts as zero entries and
// succeeds.
bool ParseDescriptors(const QByteArray& d, std::vector<Descriptor>& out) {
    out.clear();
    const uint16_t count = LE16(d, 0);
    qsizetype p = 2;
    for (int i = 0; i < count; ++i) {
        if (p + 2 > d.size()) return false;
        const uint16_t nameLen = LE16(d, p);
        p += 2;
        // The 4 covers the type and the value length behind the name. An entry "WM/Year" with the
        // text "2004" takes 2 + 16 + 4 + 10 = 32 bytes, both texts with their terminators.
        if (p + nameLen + 4 > d.size()) return false;
        Descriptor ds;
        ds.Name = d.mid(p, nameLen);
        p += nameLen;
        ds.Type = LE16(d, p);
        const uint16_t valueLen = LE16(d, p + 2);
        p += 4;
        if (p + valueLen > d.size()) return false;
        ds.Value = d.mid(p, valueLen);
        p += valueLen;
        out.push_back(ds);
    }
    return true;
}

}  // namespace

const QByteArray& TWMA::HeaderGuid() { return kHeader(); }

// Resets only the song's values; Header, Objects and the indexes are reset by ReadHeaderObjects.
void TWMA::ClearValues() {
    Author.clear();
    Rights.clear();
    Title.clear();
    Description.clear();
    Rating.clear();
    Channels = 0;
    Duration = 0;
    BitRate = 0;
    SampleRate = 0;
    Track = 0;
    Composer.clear();
    Lyrics.clear();
    Year.clear();
    Album.clear();
    Genre.clear();
}

// Reads strictly forward from the start of the device, since each object begins where the one
// before it ended. It leaves the song's values alone, which lets WriteFile call it while holding
// edited texts. After a failure Objects may be partly filled.
bool TWMA::ReadHeaderObjects(QIODevice& dev, int64_t size) {
    Header.clear();
    Objects.clear();
    FilePropertiesIndex = StreamPropertiesIndex = ContentIndex = ExtendedContentIndex = -1;
    FileSize = size;
    DataStart = 0;
    if (!dev.seek(0)) return false;
    Header = dev.read(30);
    if (Header.size() != 30 || !Header.startsWith(kHeader())) return false;
    const uint64_t headerSize = LE64(Header, 16);
    const uint32_t count = LE32(Header, 24);
    if (headerSize < 30 || headerSize > uint64_t(size)) return false;
    // A header holds a handful of objects; millions of empty ones are not a
    // header but a way to exhaust memory.
    if (count > 65535) return false;
    // `pos` never exceeds `size`, because every object is checked against the bytes left before it
    // is added. That keeps `size - pos` from going negative in the unsigned comparison below, and
    // keeps a false size from causing a huge read.
    int64_t pos = 30;
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray h = dev.read(24);
        if (h.size() != 24) return false;
        const uint64_t objSize = LE64(h, 16);
        // An object smaller than its own header or reaching beyond the file
        // is corrupt.
        if (objSize < 24 || objSize > uint64_t(size - pos)) return false;
        Object o;
        o.Guid = h.left(16);
        o.Data = dev.read(int64_t(objSize) - 24);
        if (o.Data.size() != int64_t(objSize) - 24) return false;
        pos += int64_t(objSize);
        // The index is taken before the push, while it still equals the size. The first object of
        // a kind wins; later ones stay in Objects and are written back as they are.
        const int index = int(Objects.size());
        if (o.Guid == kFileProperties() && FilePropertiesIndex < 0) FilePropertiesIndex = index;
        if (o.Guid == kStreamProperties() && StreamPropertiesIndex < 0 && o.Data.startsWith(kAudioMedia()))
            StreamPropertiesIndex = index;
        if (o.Guid == kContent() && ContentIndex < 0) ContentIndex = index;
        if (o.Guid == kExtendedContent() && ExtendedContentIndex < 0) ExtendedContentIndex = index;
        Objects.push_back(std::move(o));
    }
    // The end of the last counted object. WriteFile copies from here to the end of the file.
    DataStart = pos;
    return true;
}

// Offsets count from the start of Data, so they are 24 less than offsets from the start of the
// object.
void TWMA::TakeValues() {
    if (StreamPropertiesIndex >= 0) {
        const QByteArray& d = Objects[StreamPropertiesIndex].Data;
        Channels = LE16(d, 56);
        SampleRate = int32_t(LE32(d, 58));
        // Average bytes per second to kilobits per second: 16000 * 8 / 1000 = 128. The 64-bit
        // product cannot overflow.
        BitRate = int32_t(uint64_t(LE32(d, 62)) * 8 / 1000);
    }
    if (FilePropertiesIndex >= 0) {
        const QByteArray& d = Objects[FilePropertiesIndex].Data;
        // Play duration (100 ns units) less the preroll (ms) is what is heard.
        const double play = double(LE64(d, 40)) / 1e7;
        // A play duration of 2,000,000,000 units is 200 s; with a preroll of 3000 ms the result is
        // 197 s.
        const double preroll = double(LE64(d, 56)) / 1000.0;
        Duration = play - preroll;
        // Without a usable play duration, estimate from the file size and the maximum bit rate:
        // 4,000,000 bytes at 128,000 bit/s give 250 s. With no bit rate either, it stays 0.
        if (Duration <= 0) {
            const uint32_t maxBitRate = LE32(d, 76);
            Duration = maxBitRate > 0 ? double(FileSize) * 8 / maxBitRate : 0;
        }
    }
    if (ContentIndex >= 0) {
        const QByteArray& d = Objects[ContentIndex].Data;
        QString* fields[5] = {&Title, &Author, &Rights, &Description, &Rating};
        // The texts follow the five 16-bit lengths, in the same order as `fields`. A length
        // reaching past the end gives a shortened or empty text.
        qsizetype p = 10;
        for (int i = 0; i < 5; ++i) {
            const uint16_t len = LE16(d, i * 2);
            *fields[i] = FromUtf16(d.mid(p, len));
            p += len;
        }
    }
    if (ExtendedContentIndex >= 0) {
        std::vector<Descriptor> list;
        // The result is ignored on purpose of reading: entries parsed before a damaged one are
        // still used. WriteFile is stricter.
        ParseDescriptors(Objects[ExtendedContentIndex].Data, list);
        auto find = [&list](const char* name) -> const Descriptor* {
            for (const Descriptor& d : list)
                if (FromUtf16(d.Name) == QLatin1String(name)) return &d;
            return nullptr;
        };
        auto text = [&](const char* name, QString& field) {
            const Descriptor* d = find(name);
            if (d && d->Type == 0) field = FromUtf16(d->Value);
        };
        text("WM/AlbumTitle", Album);
        text("WM/Genre", Genre);
        // WM/GenreID counts only when WM/Genre is missing or empty.
        if (Genre.isEmpty()) text("WM/GenreID", Genre);
        if (const Descriptor* d = find("WM/Track")) {
            if (d->Type == 3) Track = int32_t(LE32(d->Value, 0));
            // Many writers store the number as text ("7" or "7/12").
            if (d->Type == 0) Track = TrackOfText(FromUtf16(d->Value));
        }
        text("WM/Year", Year);
        text("WM/Composer", Composer);
        text("WM/Lyrics", Lyrics);
    }
}

// Clears first, so a file that cannot be parsed leaves empty values and not those of the song read
// before.
bool TWMA::ReadFrom(QIODevice& dev, int64_t size) {
    ClearValues();
    if (!ReadHeaderObjects(dev, size)) return false;
    TakeValues();
    return true;
}

bool TWMA::ReadFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ClearValues();
        return false;
    }
    return ReadFrom(f, f.size());
}

// Writes the current values of the members, so set them, usually after ReadFile, before calling
// this. All edits are made in memory; nothing is written until the new header is complete.
bool TWMA::WriteFile(const QString& fileName, const QString& targetName) {
    const bool inPlace = targetName.isEmpty() || targetName == fileName;
    // A rename needs write permission on the folder only, so without this check a read-only file
    // would be replaced too.
    if (inPlace && !TTagFileIO::IsChangeable(fileName)) return false;
    // Stays open until the end: `writer` copies the audio from it while the new file is being
    // filled.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Keep the values to write; reading the objects again must not change them.
    const QString title = Title, author = Author, rights = Rights, description = Description, rating = Rating,
                  album = Album, genre = Genre, year = Year, composer = Composer, lyrics = Lyrics;
    const int32_t track = Track;
    if (!ReadHeaderObjects(f, f.size())) return false;

    // Content description: five lengths, then the five texts.
    {
        const QByteArray t[5] = {ToUtf16(title), ToUtf16(author), ToUtf16(rights), ToUtf16(description),
                                 ToUtf16(rating)};
        QByteArray d;
        for (const QByteArray& s : t) Put16(d, uint16_t(s.size()));
        for (const QByteArray& s : t) d += s;
        // A file without this object gets one at the end of the list. The lengths come from
        // ToUtf16, so they fit 16 bits.
        if (ContentIndex < 0) {
            Objects.push_back({kContent(), QByteArray()});
            ContentIndex = int(Objects.size()) - 1;
        }
        Objects[ContentIndex].Data = d;
    }

    // Extended descriptors: change the ones present, add the missing ones
    // that have a value.
    {
        std::vector<Descriptor> list;
        // Here a damaged list stops the write, because rebuilding it from the entries that did
        // parse would drop the rest.
        if (ExtendedContentIndex >= 0 && !ParseDescriptors(Objects[ExtendedContentIndex].Data, list)) return false;
        struct Want {
            const char* name;
            QString text;
            bool number;
            bool addWhenMissing;
        };
        // WM/GenreID is updated where it exists but never added, as WM/Genre is the one added for
        // a missing genre.
        const Want wants[] = {
            {"WM/AlbumTitle", album, false, true}, {"WM/Track", QString(), true, true},
            {"WM/Genre", genre, false, true},      {"WM/GenreID", genre, false, false},
            {"WM/Year", year, false, true},        {"WM/Composer", composer, false, true},
            {"WM/Lyrics", lyrics, false, true},
        };
        // While this stays false, the object's bytes are written back as read and no empty object
        // is added.
        bool changed = false;
        for (const Want& w : wants) {
            bool present = false;
            for (Descriptor& d : list) {
                // Only the first entry of a name is changed, the same one TakeValues reads. An
                // entry of another type is left alone but still counts as present, so no second
                // one is added.
                if (FromUtf16(d.Name) != QLatin1String(w.name)) continue;
                present = true;
                if (d.Type == 0) {
                    // A text track keeps its own spelling ("7/12") while it
                    // still names the same number.
                    if (w.number && TrackOfText(FromUtf16(d.Value)) == track) break;
                    // "7/12" with a track of 8 becomes "8". An emptied text is stored as its
                    // terminator alone; the entry is not removed.
                    d.Value = ToUtf16(w.number ? QString::number(track) : w.text);
                    changed = true;
                } else if (d.Type == 3) {
                    QByteArray v;
                    Put32(v, uint32_t(w.number ? track : w.text.toInt()));
                    d.Value = v;
                    changed = true;
                }
                break;
            }
            const bool hasValue = w.number ? track != 0 : !w.text.isEmpty();
            if (!present && w.addWhenMissing && hasValue) {
                Descriptor d;
                d.Name = ToUtf16(QLatin1String(w.name));
                if (w.number) {
                    d.Type = 3;
                    Put32(d.Value, uint32_t(track));
                } else {
                    d.Type = 0;
                    d.Value = ToUtf16(w.text);
                }
                list.push_back(d);
                changed = true;
            }
        }
        // Some writers repeat the title and author as descriptors, which
        // players prefer; they must not keep the old texts.
        for (Descriptor& d : list) {
            if (d.Type != 0) continue;
            const QString name = FromUtf16(d.Name);
            if (name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0) {
                d.Value = ToUtf16(title);
                changed = true;
            } else if (name.compare(QLatin1String("Author"), Qt::CaseInsensitive) == 0) {
                d.Value = ToUtf16(author);
                changed = true;
            }
        }
        if (changed) {
            // Count and lengths are 16-bit fields; a larger number would be cut and make the
            // object unreadable.
            if (list.size() > 0xFFFF) return false;
            QByteArray d;
            Put16(d, uint16_t(list.size()));
            for (const Descriptor& ds : list) {
                if (ds.Name.size() > 0xFFFF || ds.Value.size() > 0xFFFF) return false;
                Put16(d, uint16_t(ds.Name.size()));
                d += ds.Name;
                Put16(d, ds.Type);
                Put16(d, uint16_t(ds.Value.size()));
                d += ds.Value;
            }
            if (ExtendedContentIndex < 0) {
                Objects.push_back({kExtendedContent(), QByteArray()});
                ExtendedContentIndex = int(Objects.size()) - 1;
            }
            Objects[ExtendedContentIndex].Data = d;
        }
    }

    // The new header: sizes and object count; the file size in the file
    // properties follows the new length.
    int64_t headerSize = 30;
    // Each object costs its 24-byte GUID and size plus its data: data of 80 and 16 bytes gives 30
    // + 104 + 40 = 174. If the old header ended at 150 in a file of 10150 bytes, the new file has
    // 174 + 10000 = 10174.
    for (const Object& o : Objects) headerSize += 24 + o.Data.size();
    const int64_t newFileSize = headerSize + (FileSize - DataStart);
    Set64(Header, 16, uint64_t(headerSize));
    for (int i = 0; i < 4; ++i) Header[24 + i] = char(uint32_t(Objects.size()) >> (8 * i));
    // The size check covers the eight bytes Set64 overwrites at offset 16.
    if (FilePropertiesIndex >= 0 && Objects[FilePropertiesIndex].Data.size() >= 24)
        Set64(Objects[FilePropertiesIndex].Data, 16, uint64_t(newFileSize));

    auto writer = [&](QIODevice& out) {
        if (out.write(Header) != Header.size()) return false;
        for (const Object& o : Objects) {
            QByteArray h = o.Guid;
            Put64(h, uint64_t(24 + o.Data.size()));
            if (out.write(h) != h.size() || out.write(o.Data) != o.Data.size()) return false;
        }
        return TTagFileIO::CopyRange(f, DataStart, -1, out);
    };
    bool ok;
    if (inPlace) {
        ok = TTagFileIO::Replace(fileName, writer);
    } else {
        SafeSaveFile out(targetName);
        ok = out.open(QIODevice::WriteOnly) && writer(out) && out.commit();
    }
    // Only a successful write moves these to the new layout.
    if (ok) {
        FileSize = newFileSize;
        DataStart = headerSize;
    }
    return ok;
}
