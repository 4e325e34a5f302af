/*
 * Looks up a genre's name, giving an empty string outside 0..125.
 */
#include "formats/mp3id3v1.h"

#include "formats/formatexts.h"

QString TMP3Id3v1::Genre2string(int genre) {
    if (genre < 0 || genre > 125) return {};
    return QLatin1String(KvoGenreNames[genre]);
}
