#include "formats/id3v1.h"

#include "formats/formatexts.h"
#include "formats/id3v2.h"
#include "formats/tagfileio.h"
#include "platform/textcodec.h"

#include <QFile>

namespace {

QByteArray TrimRight(const QByteArray& bytes) {
    qsizetype n = bytes.size();
    while (n > 0 && static_cast<unsigned char>(bytes[n - 1]) <= 32) --n;
    return bytes.left(n);
}

// The fields carry no encoding: Western writers use Latin-1, old Chinese
// ones GBK. The same rule as for untyped ID3v2 text tells them apart.
QString FieldText(const QByteArray& tag, int pos, int len) {
    return TID3v2::DecodeText(0, TrimRight(tag.mid(pos, len)));
}

// Text that Latin-1 can hold is written in Latin-1, as other tools read it;
// anything else in GB18030.
bool IsLatin1(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// Older tag writers spelled four genre names differently; those spellings
// still name the same genres.
struct AltGenre {
    const char* name;
    int index;
};
const AltGenre kAltGenres[] = {
    {"Folk-Rock", 81},
    {"Progessive Rock", 92},
    {"A capella", 123},
    {"Trash Metal", 144},
};

}  // namespace

void TID3v1::Reset() {
    HasTag = false;
    Version = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    GenreID = 255;
    Genre.clear();
}

QString TID3v1::Fit(const QString& text, int maxBytes) {
    QString t = text;
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1).unicode() <= 32) --n;
    t.truncate(n);
    if (IsLatin1(t)) return t.left(maxBytes);
    const QByteArray bytes = TextCodec::ToAnsi(t);
    if (bytes.size() <= maxBytes) return t;
    return TextCodec::FromAnsi(TextCodec::CutToBytes(bytes, maxBytes));
}

bool TID3v1::ReadTag(const QString& fileName) {
    Reset();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return ReadFrom(f, f.size());
}

bool TID3v1::ReadFrom(QFile& f, qint64 size, const QByteArray* tail) {
    Reset();
    if (size < 128) return true;
    QByteArray tag;
    if (tail && tail->size() >= 128) tag = tail->right(128);
    else if (!TTagFileIO::ReadAt(f, size - 128, 128, tag) || tag.size() != 128) return false;
    if (!tag.startsWith("TAG")) return true;
    HasTag = true;
    // Only a zero in byte 125 followed by a non-zero byte marks a track
    // number; a comment that merely ends in a space and a letter is text.
    const uint8_t b125 = static_cast<uint8_t>(tag[125]);
    const uint8_t b126 = static_cast<uint8_t>(tag[126]);
    Version = (b125 == 0 && b126 != 0) ? 2 : 1;
    Title = FieldText(tag, 3, 30);
    Artist = FieldText(tag, 33, 30);
    Album = FieldText(tag, 63, 30);
    Year = FieldText(tag, 93, 4);
    if (Version == 2) {
        Comment = FieldText(tag, 97, 28);
        Track = b126;
    } else {
        Comment = FieldText(tag, 97, 30);
    }
    GenreID = static_cast<uint8_t>(tag[127]);
    return true;
}

bool TID3v1::WriteTag(const QString& fileName) {
    QByteArray rec(128, '\0');
    auto put = [&rec](int pos, const QString& text, int width) {
        const QByteArray b =
            IsLatin1(text) ? text.toLatin1().left(width) : TextCodec::CutToBytes(TextCodec::ToAnsi(text), width);
        std::copy(b.begin(), b.end(), rec.begin() + pos);
    };
    rec[0] = 'T';
    rec[1] = 'A';
    rec[2] = 'G';
    put(3, Title, 30);
    put(33, Artist, 30);
    put(63, Album, 30);
    put(93, Year, 4);
    put(97, Comment, Track != 0 ? 28 : 30);
    if (Track != 0) {
        rec[125] = 0;
        rec[126] = static_cast<char>(Track);
    }
    rec[127] = static_cast<char>(GenreID);

    if (!TTagFileIO::IsChangeable(fileName)) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const qint64 size = f.size();
    qint64 pos = size;
    if (size >= 128) {
        QByteArray old;
        if (!TTagFileIO::ReadAt(f, size - 128, 128, old)) return false;
        if (old.startsWith("TAG")) pos = size - 128;
    }
    // One write over the old tag (or after the audio): the file is never
    // without a tag in between.
    if (!f.seek(pos) || f.write(rec) != rec.size()) return false;
    if (!f.flush()) return false;
    return true;
}

bool TID3v1::RemoveTag(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (size < 128) return true;
    QByteArray old;
    if (!TTagFileIO::ReadAt(f, size - 128, 128, old) || old.size() != 128) return false;
    f.close();
    if (!old.startsWith("TAG")) return true;
    if (!TTagFileIO::IsChangeable(fileName)) return false;
    return QFile::resize(fileName, size - 128);
}

QString TID3v1::GetGenreName() {
    Genre = GenreID < KvoNoGenre ? QString::fromLatin1(KvoGenreNames[GenreID]) : QString();
    return Genre;
}

int TID3v1::GetGenreIndex(const QString& text) {
    if (text.isEmpty()) return KvoNoGenre;
    for (int i = 0; i < KvoNoGenre; ++i) {
        if (text.compare(QLatin1String(KvoGenreNames[i]), Qt::CaseInsensitive) == 0) return i;
    }
    for (const AltGenre& g : kAltGenres) {
        if (text.compare(QLatin1String(g.name), Qt::CaseInsensitive) == 0) return g.index;
    }
    return KvoNoGenre;
}
