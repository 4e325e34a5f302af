#pragma once
// Values the program core hands to the pages and the main window with its
// events; plain copies, so a queued listener holds nothing of the engines.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>

// A finished download as the now-playing list takes it.
struct TKvoFinishedDownload {
    QString FileName, Title, Artist, Album, Keyword;
    QStringList Urls;
};
Q_DECLARE_METATYPE(TKvoFinishedDownload)

// What a library edit, a drop or a search sees of the song it names (a
// now-playing entry, a library song).
struct TKvoSongInfo {
    bool Valid = false;
    QString Title, Artist;
    // The library song behind it: its id (0: none) and rating 0..10.
    uint32_t SongId = 0;
    int Rating = -1;
};
