#include "library/kvonowplayinghandoff.h"

#include "foundation/kvolocalsettings.h"
#include "library/kvomyhabits.h"
#include "library/kvosongsmanager.h"

#include <algorithm>
#include <iterator>

int TKvoNowPlayingHandOff::AddSong(TKvoSongItem* Song) {
    if (!Song || !FSongs.OnAddSongItemToNowPlayings) return -1;
    return FSongs.OnAddSongItemToNowPlayings(&FSongs, Song);
}

int TKvoNowPlayingHandOff::HandOver(const std::vector<TKvoSongItem*>& Songs, bool InOrder) {
    // Songs handed one by one land wherever the list puts each new entry:
    // before the current one, or after it, each in front of the one handed
    // before. Every group goes in as one run in the view's order instead, so
    // it keeps that order and starts with its first song whatever the list's
    // setting; one by one is left for a list that takes no runs.
    if (FSongs.OnAddSongItemsToNowPlayings) {
        std::vector<TKvoSongItem*> run;
        run.reserve(Songs.size());
        std::copy_if(Songs.begin(), Songs.end(), std::back_inserter(run), [](TKvoSongItem* s) { return s; });
        return run.empty() ? -1 : FSongs.OnAddSongItemsToNowPlayings(&FSongs, run);
    }
    int first = -1;
    const auto hand = [&](TKvoSongItem* Song) {
        const int r = AddSong(Song);
        if (first < 0 && r >= 0) first = r;
    };
    if (InOrder) std::for_each(Songs.begin(), Songs.end(), hand);
    else std::for_each(Songs.rbegin(), Songs.rend(), hand);
    return first;
}

int TKvoNowPlayingHandOff::AddSongs(const std::vector<TKvoSongItem*>& Songs) { return HandOver(Songs, true); }

int TKvoNowPlayingHandOff::AddToNowPlayings(const TKvoSongSource& Source) {
    if (Source.IsSong()) return AddSong(Source.Song());
    if (Source.IsPlaylist()) {
        if (Source.IsNull()) return -1;
        if (FSongs.Options && FSongs.Options->PlaylistSet()->PlayAllPlaylistCleared) FSongs.ClearNowPlayings();
    }
    if (Source.IsHabitsList() && (Source.IsNull() || TKvoSongSource::ShownCount(Source.HabitsList()) == 0)) return -1;
    TKvoLocalManager* local = FSongs.LocalMan();
    // The search view lists a result group's songs as they were found: the
    // list gets them in that order and plays from the first.
    return HandOver(Source.SongsToPlay(local ? local->MediaManager->Artists() : nullptr), Source.IsSearchResult());
}

int TKvoNowPlayingHandOff::AddCatalogToNowPlayings(int Index) {
    auto* group = static_cast<TKvoMediaGroupObject*>(FSongs.GetCurrentGroup());
    if (!group || Index < 0 || Index >= group->GroupCount()) return -1;
    TUltraLinkObject* item = group->GroupItem(Index);
    if (!item) return -1;
    int r = -1;
    // Each view hands its catalog over through the songs manager's own
    // operation for that kind of catalog.
    switch (FSongs.LocalShowType) {
    case lstFolders: r = FSongs.AddDirectoryToNowPlayings(static_cast<TKvoDirectoryItem*>(item)); break;
    case lstArtists: r = FSongs.AddArtistToNowPlayings(static_cast<TKvoArtistItem*>(item)); break;
    case lstCombineAlbums: r = FSongs.AddCombineAlbumToNowPlayings(static_cast<TKvoCombineAlbumItem*>(item)); break;
    case lstGenres: r = FSongs.AddGenreToNowPlayings(static_cast<TKvoGenreItems*>(item)); break;
    case lstPlaylists: r = FSongs.AddPlaylistToNowPlayings(static_cast<TKvoPlaylistItems*>(item)); break;
    case lstMyHabits: r = FSongs.AddHabitsListToNowPlayings(static_cast<TKvoMyHabitsItemsObject*>(item)); break;
    case lstSearch: r = FSongs.AddSearchAlbumToNowPlayings(static_cast<TKvoSongSearcherAlbumItem*>(item)); break;
    }
    return r < 0 ? -1 : r;
}
