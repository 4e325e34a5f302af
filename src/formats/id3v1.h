#pragma once
// The 128-byte ID3v1 / ID3v1.1 tag at the end of an MP3 file.
#include <QString>
#include <cstdint>

class QFile;

class TID3v1 {
public:
    TID3v1() { Reset(); }

    bool HasTag = false;
    uint8_t Version = 1;  // 1 for ID3v1.0, 2 for ID3v1.1
    QString Title, Artist, Album;
    QString Year;
    QString Comment;
    uint8_t Track = 0;
    uint8_t GenreID = 255;
    QString Genre;

    void Reset();
    // True when the file's end could be read, with or without a tag.
    bool ReadTag(const QString& fileName);
    // The same on a file already open for reading, whose size is `size`.
    // `tail` (optional): the file's last bytes, already read.
    bool ReadFrom(QFile& file, qint64 size, const QByteArray* tail = nullptr);
    bool WriteTag(const QString& fileName);
    bool RemoveTag(const QString& fileName);

    void SetTitle(const QString& text) { Title = Fit(text, 30); }
    void SetArtist(const QString& text) { Artist = Fit(text, 30); }
    void SetAlbum(const QString& text) { Album = Fit(text, 30); }
    void SetYear(const QString& text) { Year = Fit(text, 4); }
    void SetComment(const QString& text) { Comment = Fit(text, 30); }
    void SetGenreID(uint8_t id) { GenreID = id; }

    QString GetGenreName();
    // Index 0..147 of a genre name (ignoring case), 148 when none matches.
    static int GetGenreIndex(const QString& text);

    // Trailing spaces and control characters removed, then cut to `maxBytes`
    // bytes of the file encoding (Latin-1 when it can hold the text, else
    // GB18030) on a character boundary.
    static QString Fit(const QString& text, int maxBytes);
};
