#pragma once
// The header of an ASF file (WMA, WMV, ASF): the song's texts, duration,
// bit rate, sample rate and channels, and writing edited texts back.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

class TWMA {
public:
    struct Object {
        QByteArray Guid;  // 16 bytes
        QByteArray Data;  // the object's bytes after its 24-byte GUID and size
    };

    QByteArray Header;  // the 30-byte header object
    std::vector<Object> Objects;
    int FilePropertiesIndex = -1;
    int StreamPropertiesIndex = -1;  // the first audio stream
    int ContentIndex = -1;
    int ExtendedContentIndex = -1;
    int64_t FileSize = 0;
    int64_t DataStart = 0;
    QString Author, Rights, Title, Description, Rating;
    uint16_t Channels = 0;
    double Duration = 0;
    int32_t BitRate = 0;
    int32_t SampleRate = 0;
    int32_t Track = 0;
    QString Composer, Lyrics, Year, Album, Genre;

    bool ReadFile(const QString& fileName);
    // Writes the texts into the header through a new file and a rename. An
    // empty target means the file itself.
    bool WriteFile(const QString& fileName, const QString& targetName = QString());

    // Reads the header objects of `dev` (whose size is `size`); false when it
    // is not an ASF file or an object is malformed. Then takes the values.
    bool ReadFrom(QIODevice& dev, int64_t size);

    static const QByteArray& HeaderGuid();

private:
    bool ReadHeaderObjects(QIODevice& dev, int64_t size);
    void TakeValues();
    void ClearValues();
};
