#pragma once
// One catalog of the library read as a list of songs, in the catalog's
// order: what the now-playing hand-off hands over (from the last song to
// the first) and what the save-as-playlist family makes a playlist of. An
// entry whose song cannot be found is a null song; the takers skip it.
#include <variant>
#include <vector>

class TKvoSongItem;
class TKvoAlbumItem;
class TKvoArtistItem;
class TKvoDirectoryItem;
class TKvoGenreItems;
class TKvoCombineAlbumItem;
class TKvoPlaylistItems;
class TKvoMyHabitsItemsObject;
class TKvoSongSearcherItemObject;
class TKvoSongSearcherAlbumItem;
class TKvoSelectedSongItem;
class TKvoAllArtistLinks;

// What the songs manager reads of the library page's list browser: its
// selected items, each a group of songs or a single song.
class TKvoListBrowserSelection {
public:
    virtual ~TKvoListBrowserSelection() = default;
    virtual int SelectedCount() const = 0;
    // The songs of the selected item at Index when it is a group.
    virtual int GroupSongCount(int Index) const = 0;
    virtual TKvoSongItem* GroupSong(int Index, int SongIndex) const = 0;
    // The selected item's own song, or nullptr.
    virtual TKvoSongItem* ItemSong(int Index) const = 0;
};

class TKvoSongSource {
public:
    // The local search's album result nodes: the song results of each.
    struct TSearchAlbums {
        const TKvoSongSearcherAlbumItem* Albums = nullptr;
    };

    TKvoSongSource(TKvoSongItem* Song) : FSource(Song) {}
    TKvoSongSource(TKvoAlbumItem* Album) : FSource(Album) {}
    // The songs of each of its albums.
    TKvoSongSource(TKvoArtistItem* Artist) : FSource(Artist) {}
    // The song of each of its files.
    TKvoSongSource(TKvoDirectoryItem* Folder) : FSource(Folder) {}
    TKvoSongSource(TKvoGenreItems* Genre) : FSource(Genre) {}
    TKvoSongSource(TKvoCombineAlbumItem* Album) : FSource(Album) {}
    // The song of each entry.
    TKvoSongSource(TKvoPlaylistItems* Playlist) : FSource(Playlist) {}
    // The song of each shown entry (see SongsToPlay for the top-hits
    // artists).
    TKvoSongSource(TKvoMyHabitsItemsObject* List) : FSource(List) {}
    // The songs of a search result node's song results.
    TKvoSongSource(TKvoSongSearcherItemObject* Node) : FSource(Node) {}
    TKvoSongSource(TSearchAlbums Albums) : FSource(Albums) {}
    // The song of each entry that has one.
    TKvoSongSource(TKvoSelectedSongItem* Selected) : FSource(Selected) {}
    // For each selected item: all songs of a group item when it has songs,
    // else the item's song.
    TKvoSongSource(const TKvoListBrowserSelection* Browser) : FSource(Browser) {}

    // No catalog was given.
    bool IsNull() const;
    bool IsSong() const { return std::holds_alternative<TKvoSongItem*>(FSource); }
    bool IsPlaylist() const { return std::holds_alternative<TKvoPlaylistItems*>(FSource); }
    bool IsHabitsList() const { return std::holds_alternative<TKvoMyHabitsItemsObject*>(FSource); }
    // A node of the local search's results, or all of them.
    bool IsSearchResult() const {
        return std::holds_alternative<TKvoSongSearcherItemObject*>(FSource) ||
               std::holds_alternative<TSearchAlbums>(FSource);
    }
    // The song, playlist or habits list the source is, else nullptr.
    TKvoSongItem* Song() const;
    TKvoPlaylistItems* Playlist() const;
    TKvoMyHabitsItemsObject* HabitsList() const;

    std::vector<TKvoSongItem*> Songs() const;
    // The songs a play of the catalog hands over: those of Songs, but for
    // the top-hits artists all songs of each entry's artist (found in
    // Artists; none without it).
    std::vector<TKvoSongItem*> SongsToPlay(const TKvoAllArtistLinks* Artists) const;

    // The entries a habits list shows (the top-hits lists keep more than
    // they show).
    static int ShownCount(const TKvoMyHabitsItemsObject* List);

private:
    std::variant<TKvoSongItem*, TKvoAlbumItem*, TKvoArtistItem*, TKvoDirectoryItem*, TKvoGenreItems*,
                 TKvoCombineAlbumItem*, TKvoPlaylistItems*, TKvoMyHabitsItemsObject*, TKvoSongSearcherItemObject*,
                 TSearchAlbums, TKvoSelectedSongItem*, const TKvoListBrowserSelection*>
        FSource;
};
