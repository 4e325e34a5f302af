/*
 * Flattens whichever catalog a TKvoSongSource points to into one vector of song pointers. Songs
 * visits the variant and passes the pointer to the helper for its type, which appends to a shared
 * output list in the catalog's own order. SongsToPlay falls back on Songs except for a list of
 * top-hits artists, which it expands through ArtistSongs. Nothing is cached, so each call reads
 * the catalog anew, and the catalog has to outlive the source. A null catalog gives an empty list,
 * and a song that occurs twice stays in twice.
 */
#include "library/kvosongsource.h"

#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomyhabits.h"
#include "library/kvorefitems.h"
#include "library/kvoselectedsongitem.h"
#include "library/kvosongsearcher.h"

namespace {

using SongList = std::vector<TKvoSongItem*>;

// Inherits the call operators of several lambdas into one overload set, so that std::visit picks
// the lambda by the type the variant holds.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void AlbumSongs(const TKvoAlbumItem* Album, SongList& Out) {
    // ArtistSongs relies on this check, as it passes on the result of GetAlbumItem untested.
    if (!Album) return;
    for (int i = 0; i < Album->GetSongCount(); ++i) Out.push_back(Album->GetSong(i));
}

// Through the references, so an album that cannot be found is skipped
// instead of raising.
void ArtistSongs(const TKvoArtistItem* Artist, SongList& Out) {
    if (!Artist) return;
    for (int i = 0; i < Artist->GetAlbumCount(); ++i)
        if (auto* ref = static_cast<TKvoRefAlbumItem*>(Artist->GetItem(i))) AlbumSongs(ref->GetAlbumItem(), Out);
}

void FolderSongs(const TKvoDirectoryItem* Folder, SongList& Out) {
    if (!Folder) return;
    for (int i = 0; i < Folder->GetFileCount(); ++i) {
        auto* ref = static_cast<TKvoRefFileItem*>(Folder->GetItem(i));
        TKvoFileItem* file = ref ? ref->GetFileItem() : nullptr;
        // A file that is not found leaves a null in its place, so the list keeps one entry per
        // file.
        Out.push_back(file ? file->GetSongItem() : nullptr);
    }
}

void GenreSongs(const TKvoGenreItems* Genre, SongList& Out) {
    if (!Genre) return;
    for (int i = 0; i < Genre->GetSongCount(); ++i) Out.push_back(Genre->GetSong(i));
}

void CombineSongs(const TKvoCombineAlbumItem* Album, SongList& Out) {
    if (!Album) return;
    for (int i = 0; i < Album->SongCount(); ++i) Out.push_back(Album->GetSong(i));
}

void PlaylistSongs(const TKvoPlaylistItems* Playlist, SongList& Out) {
    if (!Playlist) return;
    for (int i = 0; i < Playlist->GetCount(); ++i) {
        TKvoPlaylistItem* e = Playlist->GetItem(i);
        Out.push_back(e && e->SongItem() ? e->SongItem()->GetSongItem() : nullptr);
    }
}

void HabitsSongs(const TKvoMyHabitsItemsObject* List, SongList& Out) {
    if (!List) return;
    // ShownCount reads through List, so the null check has to come first.
    for (int i = 0; i < TKvoSongSource::ShownCount(List); ++i) {
        TKvoMyHabitsItemObject* e = List->GetEntry(i);
        Out.push_back(e ? e->Song() : nullptr);
    }
}

void SearchNodeSongs(const TKvoSongSearcherItemObject* Node, SongList& Out) {
    if (!Node) return;
    for (int i = 0; i < Node->GetCount(); ++i)
        if (TKvoSongSearcherSongItem* r = Node->GetSongResult(i)) Out.push_back(r->Song());
}

void SelectedItemSongs(const TKvoSelectedSongItem* Selected, SongList& Out) {
    if (!Selected) return;
    for (int i = 0; i < Selected->GetCount(); ++i)
        if (TKvoSelectedSongItem* e = Selected->GetItem(i)) Out.push_back(e->Song());
}

void BrowserSongs(const TKvoListBrowserSelection* Browser, SongList& Out) {
    if (!Browser) return;
    for (int i = 0; i < Browser->SelectedCount(); ++i) {
        // A group of 3 songs and a single song, both selected, give 3 + 1 = 4 entries. A count of
        // 0 falls to ItemSong, which may add a null.
        const int n = Browser->GroupSongCount(i);
        if (n > 0) {
            for (int j = 0; j < n; ++j) Out.push_back(Browser->GroupSong(i, j));
        } else {
            Out.push_back(Browser->ItemSong(i));
        }
    }
}

}  // namespace

// List must not be null: both casts would then give null and the last line would read through it.
// Lists other than the two top-hits kinds show all their entries.
int TKvoSongSource::ShownCount(const TKvoMyHabitsItemsObject* List) {
    if (auto* t = dynamic_cast<const TKvoTopHitsSongsItem*>(List)) return t->GetShownCount();
    if (auto* t = dynamic_cast<const TKvoTopHitsArtistsItem*>(List)) return t->GetShownCount();
    return List->GetCount();
}

// Tells whether a pointer was given, not whether there are songs: an empty playlist is not null.
// TSearchAlbums is a struct, so it needs its own lambda beside the one for pointers.
bool TKvoSongSource::IsNull() const {
    return std::visit(Overload{[](TSearchAlbums s) { return s.Albums == nullptr; },
                               [](const auto* p) { return p == nullptr; }},
                      FSource);
}

TKvoSongItem* TKvoSongSource::Song() const {
    // get_if gives the address of the stored pointer, or null when the source is of another kind,
    // hence the second dereference.
    auto* p = std::get_if<TKvoSongItem*>(&FSource);
    return p ? *p : nullptr;
}

TKvoPlaylistItems* TKvoSongSource::Playlist() const {
    auto* p = std::get_if<TKvoPlaylistItems*>(&FSource);
    return p ? *p : nullptr;
}

TKvoMyHabitsItemsObject* TKvoSongSource::HabitsList() const {
    auto* p = std::get_if<TKvoMyHabitsItemsObject*>(&FSource);
    return p ? *p : nullptr;
}

std::vector<TKvoSongItem*> TKvoSongSource::Songs() const {
    SongList out;
    // A type added to FSource needs a lambda here that accepts it, or the visit does not compile.
    std::visit(Overload{
                   [&](TKvoSongItem* s) {
                       if (s) out.push_back(s);
                   },
                   [&](TKvoAlbumItem* a) { AlbumSongs(a, out); },
                   [&](TKvoArtistItem* a) { ArtistSongs(a, out); },
                   [&](TKvoDirectoryItem* f) { FolderSongs(f, out); },
                   [&](TKvoGenreItems* g) { GenreSongs(g, out); },
                   [&](TKvoCombineAlbumItem* c) { CombineSongs(c, out); },
                   [&](TKvoPlaylistItems* p) { PlaylistSongs(p, out); },
                   [&](TKvoMyHabitsItemsObject* l) { HabitsSongs(l, out); },
                   [&](TKvoSongSearcherItemObject* n) { SearchNodeSongs(n, out); },
                   [&](TSearchAlbums s) {
                       if (!s.Albums) return;
                       for (int i = 0; i < s.Albums->GetCount(); ++i) SearchNodeSongs(s.Albums->GetAlbumResult(i), out);
                   },
                   [&](TKvoSelectedSongItem* s) { SelectedItemSongs(s, out); },
                   [&](const TKvoListBrowserSelection* b) { BrowserSongs(b, out); },
               },
               FSource);
    return out;
}

std::vector<TKvoSongItem*> TKvoSongSource::SongsToPlay(const TKvoAllArtistLinks* Artists) const {
    // HabitsList is null for other kinds of source, and the cast passes that null on, so they take
    // the Songs path too.
    auto* artists = dynamic_cast<TKvoTopHitsArtistsItem*>(HabitsList());
    if (!artists) return Songs();
    SongList out;
    for (int i = 0; i < artists->GetShownCount(); ++i) {
        TKvoTopHitsArtistItem* e = artists->GetItem(i);
        // Two shown artists whose albums hold 12 and 5 songs give 17 songs here, where Songs would
        // give 2, one per entry. An artist that is not found adds nothing, thanks to the null
        // check in ArtistSongs.
        if (e && Artists) ArtistSongs(Artists->FindArtistById(e->ArtistId), out);
    }
    return out;
}
