#pragma once
// A library song, file, album or artist held outside the library model across turns
// of the event loop (a now-playing entry, a properties window, a view's
// hover or selection, drag data...). The holder keeps the item's id and the
// generation of the library it came from, and looks the item up at each
// use: an item the library has freed since (deleted, cleared, the library
// read again or closed) is simply not found, and a new item that took its
// memory or, after the library was cleared, its id is never mistaken for
// it. Main thread only, like the library's changes.
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"

#include <cstdint>

template <class T>
struct TKvoHeldItemKind;

template <>
struct TKvoHeldItemKind<TKvoSongItem> {
    static int32_t IdOf(const TKvoSongItem* Item) { return Item->SongId; }
    static TKvoSongItem* Find(const TKvoMediaManager* Media, int32_t Id) {
        const TKvoAllSongLinks* songs = Media->SongsIfLoaded();
        return songs ? songs->FindSongById(Id) : nullptr;
    }
};

template <>
struct TKvoHeldItemKind<TKvoFileItem> {
    static int32_t IdOf(const TKvoFileItem* Item) { return Item->FileId; }
    static TKvoFileItem* Find(const TKvoMediaManager* Media, int32_t Id) {
        const TKvoAllFileLinks* files = Media->FilesIfLoaded();
        return files ? files->FindFileById(Id) : nullptr;
    }
};

template <>
struct TKvoHeldItemKind<TKvoAlbumItem> {
    static int32_t IdOf(const TKvoAlbumItem* Item) { return Item->AlbumId; }
    static TKvoAlbumItem* Find(const TKvoMediaManager* Media, int32_t Id) {
        const TKvoAllAlbumLinks* albums = Media->AlbumsIfLoaded();
        return albums ? albums->FindAlbumById(Id) : nullptr;
    }
};

template <>
struct TKvoHeldItemKind<TKvoArtistItem> {
    static int32_t IdOf(const TKvoArtistItem* Item) { return Item->ArtistId; }
    static TKvoArtistItem* Find(const TKvoMediaManager* Media, int32_t Id) {
        const TKvoAllArtistLinks* artists = Media->ArtistsIfLoaded();
        return artists ? artists->FindArtistById(Id) : nullptr;
    }
};

template <class T>
class TKvoHeldItem {
public:
    TKvoHeldItem() = default;
    TKvoHeldItem(const T* Item) { Hold(Item); }  // implicit: a holder takes an item as a pointer would

    // Holds Item (nothing for nullptr or an item no library owns).
    void Hold(const T* Item) {
        const TKvoMediaManager* media = TKvoMediaManager::OwnerOf(Item);
        const int32_t id = media ? TKvoHeldItemKind<T>::IdOf(Item) : 0;
        FId = id > 0 ? id : 0;
        FGeneration = FId ? media->Generation() : 0;
    }
    TKvoHeldItem& operator=(const T* Item) {
        Hold(Item);
        return *this;
    }
    void Reset() {
        FId = 0;
        FGeneration = 0;
    }

    // The item, nullptr when the library no longer has it.
    T* Get() const {
        if (!FId) return nullptr;
        const TKvoMediaManager* media = TKvoMediaManager::OfGeneration(FGeneration);
        return media ? TKvoHeldItemKind<T>::Find(media, FId) : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // The item, or nullptr with the holder emptied when it is gone.
    T* Refresh() {
        T* item = Get();
        if (!item) Reset();
        return item;
    }

    // The id held (0 for none), whether or not the item still exists.
    int32_t Id() const { return FId; }
    bool IsHeld() const { return FId != 0; }
    // Whether this holds Item (compared by id and library, never by memory).
    bool Holds(const T* Item) const { return FId && *this == TKvoHeldItem(Item); }
    friend bool operator==(const TKvoHeldItem& A, const TKvoHeldItem& B) {
        return A.FId == B.FId && A.FGeneration == B.FGeneration;
    }
    // Whether the held item is Item (nullptr: whether nothing live is held).
    friend bool operator==(const TKvoHeldItem& A, const T* Item) { return Item ? A.Holds(Item) : !A.Get(); }

private:
    int32_t FId = 0;
    uint64_t FGeneration = 0;
};

using TKvoHeldSong = TKvoHeldItem<TKvoSongItem>;
using TKvoHeldFile = TKvoHeldItem<TKvoFileItem>;
using TKvoHeldAlbum = TKvoHeldItem<TKvoAlbumItem>;
using TKvoHeldArtist = TKvoHeldItem<TKvoArtistItem>;
