// The songs manager's playlists, habits and the hand-over of library songs
// to the now-playing list: the named hand-offs and savers are the one
// hand-off (TKvoNowPlayingHandOff) and the one playlist saver
// (TKvoPlaylistSaver) over a source of songs.
#include "library/kvosongsmanager.h"

#include "foundation/kvolocalsettings.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomyhabits.h"
#include "library/kvonowplayinghandoff.h"
#include "library/kvoplaylistsaver.h"
#include "library/kvorefitems.h"

#include <QtDebug>

// ---- now-playing hand-off ---------------------------------------------------

int TKvoSongsManager::AddToNowPlayings(const TKvoSongSource& Source) { return FHandOff->AddToNowPlayings(Source); }

// The pointer turns into a TKvoSongSource through one of its implicit constructors, and its
// declared type decides which kind of catalog the hand-off sees. The wrappers below work the same
// way. A null pointer still makes a source, one whose IsNull is true.
int TKvoSongsManager::AddSongToNowPlayings(TKvoSongItem* Song) { return AddToNowPlayings(Song); }

// A bare vector is not one of the kinds a TKvoSongSource holds, so it goes to the hand-off by a
// method of its own.
int TKvoSongsManager::AddSongsToNowPlayings(const std::vector<TKvoSongItem*>& Songs) {
    return FHandOff->AddSongs(Songs);
}

int TKvoSongsManager::AddAlbumToNowPlayings(TKvoAlbumItem* Album) { return AddToNowPlayings(Album); }

int TKvoSongsManager::AddArtistToNowPlayings(TKvoArtistItem* Artist) { return AddToNowPlayings(Artist); }

int TKvoSongsManager::AddDirectoryToNowPlayings(TKvoDirectoryItem* Folder) { return AddToNowPlayings(Folder); }

int TKvoSongsManager::AddGenreToNowPlayings(TKvoGenreItems* Genre) { return AddToNowPlayings(Genre); }

int TKvoSongsManager::AddCombineAlbumToNowPlayings(TKvoCombineAlbumItem* Album) { return AddToNowPlayings(Album); }

int TKvoSongsManager::AddPlaylistToNowPlayings(TKvoPlaylistItems* Playlist) { return AddToNowPlayings(Playlist); }

int TKvoSongsManager::AddHabitsListToNowPlayings(TKvoMyHabitsItemsObject* List) { return AddToNowPlayings(List); }

// No node: every song result of the search.
int TKvoSongsManager::AddSearchAlbumToNowPlayings(TKvoSongSearcherAlbumItem* Node) {
    // No constructor takes an album node as such, so Node is passed as its base, the general
    // search node.
    if (Node) return AddToNowPlayings(Node);
    return AddToNowPlayings(LocalSongSearcher->SongResults.get());
}

int TKvoSongsManager::AddSearchResultToNowPlayings() {
    // The wrapper matters: passed bare, the pointer would be read as one search node, while
    // TSearchAlbums makes Songs go through the album results one by one.
    return AddToNowPlayings(TKvoSongSource::TSearchAlbums{LocalSongSearcher->AlbumResults.get()});
}

int TKvoSongsManager::AddCatalogToNowPlayings(int Index) { return FHandOff->AddCatalogToNowPlayings(Index); }

void TKvoSongsManager::ClearNowPlayings() {
    // The work is left to the handler; with none set the call does nothing.
    if (OnClearNowPlayings) OnClearNowPlayings(this);
}

void TKvoSongsManager::PlayNowPlayingItem(int Index) {
    // Only the lower bound is checked here, so the handler gets any index from 0 up.
    if (Index >= 0 && OnPlayNowPlayingItem) OnPlayNowPlayingItem(this, Index);
}

// ---- playlists --------------------------------------------------------------

int TKvoSongsManager::CreatePlaylist(const QString& Name) { return FPlaylistSaver->CreatePlaylist(Name); }

void TKvoSongsManager::AddSongsToPlaylist(const std::vector<TKvoSongItem*>& List, TKvoPlaylistItems* Playlist) {
    if (!Playlist || List.empty()) return;
    Playlist->AddSongs(List);
}

// The named savers below all end here, and the pointer type they pass picks the kind of source.
TKvoPlaylistItems* TKvoSongsManager::SaveAsPlaylist(const TKvoSongSource& Source, const QString& Name) {
    return FPlaylistSaver->SaveAsPlaylist(Source, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveArtistAsPlaylist(TKvoArtistItem* Artist, const QString& Name) {
    return SaveAsPlaylist(Artist, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveSelectedAsPlaylist(TKvoSelectedSongItem* Selected, const QString& Name) {
    return SaveAsPlaylist(Selected, Name);
}

// The source keeps just the pointer, so Browser has to stay alive until the call returns.
TKvoPlaylistItems* TKvoSongsManager::SaveBrowserSelectionAsPlaylist(const TKvoListBrowserSelection* Browser,
                                                                    const QString& Name) {
    return SaveAsPlaylist(Browser, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveDirectoryAsPlaylist(TKvoDirectoryItem* Folder, const QString& Name) {
    return SaveAsPlaylist(Folder, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveGenreAsPlaylist(TKvoGenreItems* Genre, const QString& Name) {
    return SaveAsPlaylist(Genre, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveHabitsListAsPlaylist(TKvoMyHabitsItemsObject* List, const QString& Name) {
    return SaveAsPlaylist(List, Name);
}

// No results: no playlist.
TKvoPlaylistItems* TKvoSongsManager::SaveSearchResultAsPlaylist(const QString& Name) {
    if (LocalSongSearcher->SongResultCount() == 0) return nullptr;
    return SaveAsPlaylist(LocalSongSearcher->SongResults.get(), Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveCombineAlbumAsPlaylist(TKvoCombineAlbumItem* Album, const QString& Name) {
    return SaveAsPlaylist(Album, Name);
}

// ---- habits -----------------------------------------------------------------

void TKvoSongsManager::AddToFavorites(TKvoSongItem* Song) {
    // The habits are reached through the media manager of FLocalMan, so without it there is no
    // list to add to.
    if (!Song || !FLocalMan) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoMyFavoriteSongsItem* list = m->MyHabits()->MyFavoriteSongs();
    TKvoMyFavoriteSongItem* e = list->NewEntry();
    // The entry refers to its song by id, and gets it before AddEntry so that the list receives a
    // complete entry.
    e->SongItem()->SetSongId(Song->SongId);
    list->AddEntry(e);
    // Saves directly instead of through MyHabitsChanged, so OnMyHabitsChanged is not raised from
    // here and the library data is not marked as modified.
    SaveHabits();
}

// Returns true only when Entry was found in the favorites and deleted; a null entry, no library or
// an entry of another list gives false.
bool TKvoSongsManager::RemoveFromFavorites(TKvoMyHabitsItemObject* Entry) {
    if (!Entry || !FLocalMan) return false;
    TKvoMyFavoriteSongsItem* list = FLocalMan->MediaManager->MyHabits()->MyFavoriteSongs();
    const int i = list->IndexOf(Entry);
    if (i < 0) return false;
    list->Delete(i);
    return true;
}

// One play feeds up to three lists: recently played songs, top-hit songs and, when the artist is
// known, top-hit artists. If a step throws, the later ones are skipped, MyHabitsChanged among
// them.
void TKvoSongsManager::RecordSongPlayed(TKvoSongItem* Song) {
    if (!Song || !FLocalMan) return;
    // The playback page must never see a failure of the habits.
    try {
        TKvoMediaManager* m = FLocalMan->MediaManager.get();
        TKvoAllMyHabitsLinks* h = m->MyHabits();
        TKvoRecentlyPlayedSongItem* recent = m->NewRecentlyPlayedEntry();
        recent->SongItem()->SetSongId(Song->SongId);
        h->RecentlyPlayedSongs()->AddEntry(recent);
        TKvoTopHitsSongItem* hit = m->NewTopHitsSongEntry();
        hit->SongItem()->SetSongId(Song->SongId);
        h->TopHitsSongs()->AddHit(hit);
        // An artist id of 0 or less counts as no artist: the song is still recorded, but no artist
        // gets a hit.
        if (Song->ArtistId() > 0) {
            TKvoTopHitsArtistItem* a = m->NewTopHitsArtistEntry();
            // The artist's entry also carries the song just played. Songs reads that song, while
            // SongsToPlay goes by ArtistId.
            a->SongItem()->SetSongId(Song->SongId);
            a->ArtistId = Song->ArtistId();
            TKvoArtistItem* artist = m->Artists()->FindArtistById(Song->ArtistId());
            // An artist that is not found gets a null title, and the hit is still added under its
            // id.
            a->Title = artist ? artist->ArtistName() : QString();
            h->TopHitsArtists()->AddHit(a);
        }
        // Called once after the entries are in, so one notification and one save cover them all.
        MyHabitsChanged();
    } catch (const std::exception& e) {
        qWarning() << "Recording a played song failed:" << e.what();
    }
}

void TKvoSongsManager::MyHabitsChanged() {
    // The handler comes before the library check, so it is told of the change even when there is
    // nothing to save to.
    if (OnMyHabitsChanged) OnMyHabitsChanged(this);
    if (!FLocalMan) return;
    SaveHabits();
    // A play also changed the song's count and time.
    SetDataModified(true);
}
