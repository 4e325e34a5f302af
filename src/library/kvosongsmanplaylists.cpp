// The songs manager's playlists, habits and the hand-over of library songs
// to the now-playing list (which belongs to the playback page and is
// reached only through OnAddSongItemToNowPlayings / OnClearNowPlayings).
#include "library/kvosongsmanager.h"

#include "foundation/kvolocalsettings.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomyhabits.h"
#include "library/kvorefitems.h"

#include <QtDebug>

namespace {

using Songs = std::vector<TKvoSongItem*>;

void AlbumSongs(const TKvoAlbumItem* Album, Songs& Out) {
    if (!Album) return;
    for (int i = 0; i < Album->GetSongCount(); ++i) Out.push_back(Album->GetSong(i));
}

// Through the references, so an album that cannot be found is skipped
// instead of raising.
void ArtistSongs(const TKvoArtistItem* Artist, Songs& Out) {
    if (!Artist) return;
    for (int i = 0; i < Artist->GetAlbumCount(); ++i)
        if (auto* ref = static_cast<TKvoRefAlbumItem*>(Artist->GetItem(i))) AlbumSongs(ref->GetAlbumItem(), Out);
}

void FolderSongs(const TKvoDirectoryItem* Folder, Songs& Out) {
    if (!Folder) return;
    for (int i = 0; i < Folder->GetFileCount(); ++i) {
        auto* ref = static_cast<TKvoRefFileItem*>(Folder->GetItem(i));
        TKvoFileItem* file = ref ? ref->GetFileItem() : nullptr;
        Out.push_back(file ? file->GetSongItem() : nullptr);
    }
}

void GenreSongs(const TKvoGenreItems* Genre, Songs& Out) {
    if (!Genre) return;
    for (int i = 0; i < Genre->GetSongCount(); ++i) Out.push_back(Genre->GetSong(i));
}

void CombineSongs(const TKvoCombineAlbumItem* Album, Songs& Out) {
    if (!Album) return;
    for (int i = 0; i < Album->SongCount(); ++i) Out.push_back(Album->GetSong(i));
}

void PlaylistSongs(const TKvoPlaylistItems* Playlist, Songs& Out) {
    if (!Playlist) return;
    for (int i = 0; i < Playlist->GetCount(); ++i) {
        TKvoPlaylistItem* e = Playlist->GetItem(i);
        Out.push_back(e && e->SongItem() ? e->SongItem()->GetSongItem() : nullptr);
    }
}

// The shown entries of a habits list (the top-hits lists keep more than
// they show).
int HabitsCount(const TKvoMyHabitsItemsObject* List) {
    if (auto* t = dynamic_cast<const TKvoTopHitsSongsItem*>(List)) return t->GetShownCount();
    if (auto* t = dynamic_cast<const TKvoTopHitsArtistsItem*>(List)) return t->GetShownCount();
    return List->GetCount();
}

void HabitsSongs(const TKvoMyHabitsItemsObject* List, Songs& Out) {
    if (!List) return;
    for (int i = 0; i < HabitsCount(List); ++i) {
        TKvoMyHabitsItemObject* e = List->GetEntry(i);
        Out.push_back(e ? e->Song() : nullptr);
    }
}

void SearchAlbumSongs(const TKvoSongSearcherItemObject* Node, Songs& Out) {
    if (!Node) return;
    for (int i = 0; i < Node->GetCount(); ++i)
        if (TKvoSongSearcherSongItem* r = Node->GetSongResult(i)) Out.push_back(r->Song());
}

}  // namespace

// ---- now-playing hand-off ---------------------------------------------------

int TKvoSongsManager::AddSongToNowPlayings(TKvoSongItem* Song) {
    if (!Song || !OnAddSongItemToNowPlayings) return -1;
    return OnAddSongItemToNowPlayings(this, Song);
}

int TKvoSongsManager::HandOver(const std::vector<TKvoSongItem*>& List) {
    int first = -1;
    for (auto it = List.rbegin(); it != List.rend(); ++it) {
        const int r = AddSongToNowPlayings(*it);
        if (first < 0 && r >= 0) first = r;
    }
    return first;
}

int TKvoSongsManager::AddAlbumToNowPlayings(TKvoAlbumItem* Album) {
    Songs s;
    AlbumSongs(Album, s);
    return HandOver(s);
}

int TKvoSongsManager::AddArtistToNowPlayings(TKvoArtistItem* Artist) {
    Songs s;
    ArtistSongs(Artist, s);
    return HandOver(s);
}

int TKvoSongsManager::AddDirectoryToNowPlayings(TKvoDirectoryItem* Folder) {
    Songs s;
    FolderSongs(Folder, s);
    return HandOver(s);
}

int TKvoSongsManager::AddGenreToNowPlayings(TKvoGenreItems* Genre) {
    Songs s;
    GenreSongs(Genre, s);
    return HandOver(s);
}

int TKvoSongsManager::AddCombineAlbumToNowPlayings(TKvoCombineAlbumItem* Album) {
    Songs s;
    CombineSongs(Album, s);
    return HandOver(s);
}

int TKvoSongsManager::AddPlaylistToNowPlayings(TKvoPlaylistItems* Playlist) {
    if (!Playlist) return -1;
    if (Options && Options->PlaylistSet()->PlayAllPlaylistCleared) ClearNowPlayings();
    Songs s;
    PlaylistSongs(Playlist, s);
    return HandOver(s);
}

int TKvoSongsManager::AddHabitsListToNowPlayings(TKvoMyHabitsItemsObject* List) {
    if (!List || HabitsCount(List) == 0) return -1;
    Songs s;
    if (auto* artists = dynamic_cast<TKvoTopHitsArtistsItem*>(List)) {
        TKvoAllArtistLinks* all = FLocalMan ? FLocalMan->MediaManager->Artists() : nullptr;
        for (int i = 0; i < artists->GetShownCount(); ++i) {
            TKvoTopHitsArtistItem* e = artists->GetItem(i);
            if (e && all) ArtistSongs(all->FindArtistById(e->ArtistId), s);
        }
    } else {
        HabitsSongs(List, s);
    }
    return HandOver(s);
}

int TKvoSongsManager::AddSearchAlbumToNowPlayings(TKvoSongSearcherAlbumItem* Node) {
    Songs s;
    SearchAlbumSongs(Node ? static_cast<TKvoSongSearcherItemObject*>(Node) : LocalSongSearcher->SongResults.get(), s);
    return HandOver(s);
}

int TKvoSongsManager::AddSearchResultToNowPlayings() {
    Songs s;
    TKvoSongSearcherAlbumItem* albums = LocalSongSearcher->AlbumResults.get();
    for (int i = 0; i < albums->GetCount(); ++i) SearchAlbumSongs(albums->GetAlbumResult(i), s);
    return HandOver(s);
}

int TKvoSongsManager::AddCatalogToNowPlayings(int Index) {
    auto* group = static_cast<TKvoMediaGroupObject*>(GetCurrentGroup());
    if (!group || Index < 0 || Index >= group->GroupCount()) return -1;
    TUltraLinkObject* item = group->GroupItem(Index);
    if (!item) return -1;
    int r = -1;
    switch (LocalShowType) {
    case lstFolders: r = AddDirectoryToNowPlayings(static_cast<TKvoDirectoryItem*>(item)); break;
    case lstArtists: r = AddArtistToNowPlayings(static_cast<TKvoArtistItem*>(item)); break;
    case lstCombineAlbums: r = AddCombineAlbumToNowPlayings(static_cast<TKvoCombineAlbumItem*>(item)); break;
    case lstGenres: r = AddGenreToNowPlayings(static_cast<TKvoGenreItems*>(item)); break;
    case lstPlaylists: r = AddPlaylistToNowPlayings(static_cast<TKvoPlaylistItems*>(item)); break;
    case lstMyHabits: r = AddHabitsListToNowPlayings(static_cast<TKvoMyHabitsItemsObject*>(item)); break;
    case lstSearch: r = AddSearchAlbumToNowPlayings(static_cast<TKvoSongSearcherAlbumItem*>(item)); break;
    }
    return r < 0 ? -1 : r;
}

void TKvoSongsManager::ClearNowPlayings() {
    if (OnClearNowPlayings) OnClearNowPlayings(this);
}

void TKvoSongsManager::PlayNowPlayingItem(int Index) {
    if (Index >= 0 && OnPlayNowPlayingItem) OnPlayNowPlayingItem(this, Index);
}

// ---- playlists --------------------------------------------------------------

int TKvoSongsManager::CreatePlaylist(const QString& Name) {
    if (Name.isEmpty() || !FLocalMan) return -1;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoPlaylistItems* p = m->NewPlaylist();
    p->Rename(Name);
    const int r = m->Playlists()->AddPlaylist(p);
    SetDataModified(true);
    // A playlist the collection refused is freed already.
    return m->Playlists()->AddState == 2 ? -1 : r;
}

void TKvoSongsManager::AddSongsToPlaylist(const std::vector<TKvoSongItem*>& List, TKvoPlaylistItems* Playlist) {
    if (!Playlist || List.empty()) return;
    Playlist->AddSongs(List);
}

TKvoPlaylistItems* TKvoSongsManager::SaveSongsAsPlaylist(const std::vector<TKvoSongItem*>& List, const QString& Name) {
    if (!FLocalMan) return nullptr;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoPlaylistItems* p = m->NewPlaylist();
    p->Rename(Name);
    m->Playlists()->AddPlaylist(p);
    SetDataModified(true);
    if (m->Playlists()->AddState == 2) return nullptr;
    p->AddSongs(List);
    return p;
}

TKvoPlaylistItems* TKvoSongsManager::SaveArtistAsPlaylist(TKvoArtistItem* Artist, const QString& Name) {
    if (!Artist) return nullptr;
    Songs s;
    ArtistSongs(Artist, s);
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveSelectedAsPlaylist(TKvoSelectedSongItem* Selected, const QString& Name) {
    if (!Selected) return nullptr;
    Songs s;
    for (int i = 0; i < Selected->GetCount(); ++i)
        if (TKvoSelectedSongItem* e = Selected->GetItem(i)) s.push_back(e->Song());
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveBrowserSelectionAsPlaylist(const TKvoListBrowserSelection* Browser,
                                                                    const QString& Name) {
    if (!Browser) return nullptr;
    Songs s;
    for (int i = 0; i < Browser->SelectedCount(); ++i) {
        const int n = Browser->GroupSongCount(i);
        if (n > 0) {
            for (int j = 0; j < n; ++j) s.push_back(Browser->GroupSong(i, j));
        } else {
            s.push_back(Browser->ItemSong(i));
        }
    }
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveDirectoryAsPlaylist(TKvoDirectoryItem* Folder, const QString& Name) {
    if (!Folder) return nullptr;
    Songs s;
    FolderSongs(Folder, s);
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveGenreAsPlaylist(TKvoGenreItems* Genre, const QString& Name) {
    if (!Genre) return nullptr;
    Songs s;
    GenreSongs(Genre, s);
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveHabitsListAsPlaylist(TKvoMyHabitsItemsObject* List, const QString& Name) {
    if (!List) return nullptr;
    Songs s;
    HabitsSongs(List, s);
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveSearchResultAsPlaylist(const QString& Name) {
    if (LocalSongSearcher->SongResultCount() == 0) return nullptr;
    Songs s;
    SearchAlbumSongs(LocalSongSearcher->SongResults.get(), s);
    return SaveSongsAsPlaylist(s, Name);
}

TKvoPlaylistItems* TKvoSongsManager::SaveCombineAlbumAsPlaylist(TKvoCombineAlbumItem* Album, const QString& Name) {
    if (!Album) return nullptr;
    Songs s;
    CombineSongs(Album, s);
    return SaveSongsAsPlaylist(s, Name);
}

// ---- habits -----------------------------------------------------------------

void TKvoSongsManager::AddToFavorites(TKvoSongItem* Song) {
    if (!Song || !FLocalMan) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoMyFavoriteSongsItem* list = m->MyHabits()->MyFavoriteSongs();
    TKvoMyFavoriteSongItem* e = list->NewEntry();
    e->SongItem()->SetSongId(Song->SongId);
    list->AddEntry(e);
    m->SaveMyHabits();
}

bool TKvoSongsManager::RemoveFromFavorites(TKvoMyHabitsItemObject* Entry) {
    if (!Entry || !FLocalMan) return false;
    TKvoMyFavoriteSongsItem* list = FLocalMan->MediaManager->MyHabits()->MyFavoriteSongs();
    const int i = list->IndexOf(Entry);
    if (i < 0) return false;
    list->Delete(i);
    return true;
}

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
        if (Song->ArtistId() > 0) {
            TKvoTopHitsArtistItem* a = m->NewTopHitsArtistEntry();
            a->SongItem()->SetSongId(Song->SongId);
            a->ArtistId = Song->ArtistId();
            TKvoArtistItem* artist = m->Artists()->FindArtistById(Song->ArtistId());
            a->Title = artist ? artist->ArtistName() : QString();
            h->TopHitsArtists()->AddHit(a);
        }
        MyHabitsChanged();
    } catch (const std::exception& e) {
        qWarning() << "Recording a played song failed:" << e.what();
    }
}

void TKvoSongsManager::MyHabitsChanged() {
    if (OnMyHabitsChanged) OnMyHabitsChanged(this);
    if (!FLocalMan) return;
    FLocalMan->MediaManager->SaveMyHabits();
    // A play also changed the song's count and time.
    SetDataModified(true);
}
