#pragma once
// The songs manager's playlists: made empty, or from the songs of a
// catalog of the library (the save-as-playlist family).
#include "library/kvosongsource.h"

#include <QString>

class TKvoSongsManager;

class TKvoPlaylistSaver {
public:
    explicit TKvoPlaylistSaver(TKvoSongsManager& Songs) : FSongs(Songs) {}

    // The new playlist's index in the playlists collection; -1 for an empty
    // name or one the collection refused.
    int CreatePlaylist(const QString& Name);
    // A playlist of the source's songs, in the source's order, named Name;
    // nullptr for a missing source or a playlist the collection refused.
    TKvoPlaylistItems* SaveAsPlaylist(const TKvoSongSource& Source, const QString& Name);

private:
    TKvoPlaylistItems* SaveSongsAsPlaylist(const std::vector<TKvoSongItem*>& Songs, const QString& Name);

    TKvoSongsManager& FSongs;
};
