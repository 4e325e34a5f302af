#pragma once
// The genre list offered by the song properties dialog: the first 126 genre
// names (0..125); any other value names no genre.
#include <QString>

class TMP3Id3v1 {
public:
    static QString Genre2string(int genre);
};
