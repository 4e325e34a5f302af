#pragma once
// Values the program core hands to the pages and the main window; plain
// copies, so a holder keeps nothing of the engines.
#include <QString>
#include <cstdint>

// What a library edit, a drop or a search sees of the song it names (a
// now-playing entry, a library song).
struct TKvoSongInfo {
    bool Valid = false;
    QString Title, Artist;
    // The library song behind it: its id (0: none) and rating 0..10.
    uint32_t SongId = 0;
    int Rating = -1;
};
