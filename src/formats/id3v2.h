#pragma once
// The ID3v2 tag at the start of an MP3 file: versions 2.2, 2.3 and 2.4 are
// read (text in Latin-1 or legacy GBK, UTF-16 and UTF-8; unsynchronisation
// and the extended header are undone); a new tag is always written as
// version 2.3, keeping every frame this class does not write.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class QFile;

class TID3v2 {
public:
    TID3v2() { Reset(); }

    bool HasTag = false;
    uint8_t Version = 0;
    int32_t Size = 0;  // whole tag incl. header, padding and footer; 0 without one
    QString Title, Artist, Album;
    uint8_t Track = 0;
    QString Year, Genre, Comment, Composer, Encoder, Rights, Language, Link;

    void Reset();
    // True when the file's first 10 bytes could be read, tag or not.
    bool ReadTag(const QString& fileName);
    // The same on a file already open for reading, whose size is `size`.
    // `head` (optional): the file's first bytes, already read; the tag is
    // taken from them when they hold it all.
    bool ReadFrom(QFile& file, qint64 size, const QByteArray* head = nullptr);
    // Replaces the file's tag by a version 2.3 tag of the fields plus every
    // other frame of the old tag. Goes through a new file and a rename; false
    // (and the file untouched) on any failure or for a read-only file.
    bool WriteTag(const QString& fileName);

    void SetTitle(const QString& text) { Title = TrimText(text); }
    void SetArtist(const QString& text) { Artist = TrimText(text); }
    void SetAlbum(const QString& text) { Album = TrimText(text); }
    void SetYear(const QString& text) { Year = TrimText(text); }
    void SetGenre(const QString& text) { Genre = TrimText(text); }

    // Parses a tag held in memory: `head` holds the file's first bytes (at
    // least the whole tag when there is one) and `fileSize` the file's size.
    // Used by ReadTag and by the fuzz target.
    void ParseTag(const QByteArray& head, qint64 fileSize);

    static QString TrimText(const QString& text);

    // One frame of a tag, already in version 2.3 form (ID of four letters,
    // flags in the 2.3 layout, data without unsynchronisation).
    struct Frame {
        QByteArray Id;
        uint8_t StatusFlags = 0;
        uint8_t FormatFlags = 0;
        QByteArray Data;
    };
    // The frames of the tag last parsed, in tag order.
    const std::vector<Frame>& Frames() const { return FFrames; }

    // Decodes an ID3v2 text of encoding 0 to 3; encoding 0 bytes that form
    // GBK/GB18030 double-byte text are read as such, else as Latin-1.
    static QString DecodeText(uint8_t encoding, const QByteArray& bytes);

private:
    std::vector<Frame> FFrames;
    QByteArray BuildTag(const std::vector<Frame>& kept, int32_t minSize, bool writeTrack, bool writeComment,
                        bool writeLink) const;
};
