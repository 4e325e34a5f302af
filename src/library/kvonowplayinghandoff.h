#pragma once
// The hand-over of library songs to the now-playing list, which belongs to
// the playback page: the songs manager reaches it only through its events
// OnAddSongItemToNowPlayings and OnClearNowPlayings.
#include "library/kvosongsource.h"

class TKvoSongsManager;

class TKvoNowPlayingHandOff {
public:
    explicit TKvoNowPlayingHandOff(TKvoSongsManager& Songs) : FSongs(Songs) {}

    // Hands the source's songs over from the last to the first (a search
    // result's as one run in the order the search view lists them, see
    // OnAddSongItemsToNowPlayings); the result is the first index of 0 or
    // more a song returned in the now-playing list, or -1. A single song
    // gives the event's result as it is. A playlist empties the list first
    // when the settings say so; a missing playlist, and a missing or empty
    // habits list, give -1 at once.
    int AddToNowPlayings(const TKvoSongSource& Source);
    // Songs a person picked, in the order the view shows them.
    int AddSongs(const std::vector<TKvoSongItem*>& Songs);
    // The catalog at Index of the collection the library page shows.
    int AddCatalogToNowPlayings(int Index);

private:
    int AddSong(TKvoSongItem* Song);
    int HandOver(const std::vector<TKvoSongItem*>& Songs, bool InOrder);

    TKvoSongsManager& FSongs;
};
