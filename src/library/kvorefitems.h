#pragma once
// References: a library item named by its id and resolved to the item when
// first needed. Folders list files through file references; albums,
// combined albums and genres list songs through song references; artists
// list albums through album references; playlist and habits entries hold
// one song reference each. Song and album references register in their
// item's BackRefs, so that the item takes them out of their lists when it is
// freed.
#include "foundation/ultrasharedwork.h"
#include "foundation/ultrathreaddeferral.h"
#include "library/kvomediaitemobject.h"

class TKvoSongItem;
class TKvoFileItem;
class TKvoAlbumItem;

class TKvoRefSongItem : public TKvoMediaItemObject {
public:
    explicit TKvoRefSongItem(TUltraComponent* Owner = nullptr);
    ~TKvoRefSongItem() override;

    int32_t SongId() const { return FSongId; }
    // 0 or below forgets the song; above 0 resolves as GetSongItem does.
    void SetSongId(int32_t Value);
    // The song, or nullptr (never raises).
    TKvoSongItem* GetSongItem() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Songs by title (sort key), ties by SongId; in a list that keeps one
    // reference per title (albums) the title alone decides. References
    // whose song cannot be found sort first, by SongId.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    friend class TKvoSongItem;
    // Out of its song's chain of references.
    void Unchain() const;
    int32_t FSongId = 0;
    TKvoRefSongItem* FNextRef = nullptr;  // the next in its song's chain of references
    // The song whose chain holds this reference; set only while chained, so
    // never stale (a song that ends unchains its references first). A
    // library holds several references for every song: one pointer, not a
    // cached link with its epoch.
    mutable TKvoSongItem* FSong = nullptr;
};

// While one is alive on a thread, the song references read there keep
// their song id and are linked to their songs only by Link: a collection
// read beside the songs links its references once the songs are read,
// rather than waiting for them before its first reference. Every reference
// read meanwhile must live until Link or Discard; a failed load, which
// empties its collection, calls Discard.
class TKvoDeferredSongLinks {
public:
    // Links every reference read meanwhile, as reading it links it
    // otherwise, and ends the deferral. Backwards: from the last read. The
    // references are linked through For, maybe on several threads at once.
    void Link(bool Backwards = false, const TUltraParallelFor& For = {});
    // Forgets them, and ends the deferral.
    void Discard() { FRefs.Take(); }

private:
    TUltraThreadDeferral<TKvoRefSongItem> FRefs;
};

class TKvoRefFileItem : public TKvoMediaItemObject {
public:
    explicit TKvoRefFileItem(TUltraComponent* Owner = nullptr);

    int32_t Reserved = 0;  // stored and copied only

    int32_t FileId() const { return FFileId; }
    // Above 0 resolves at once (and so raises when no file has that id).
    void SetFileId(int32_t Value);
    // The file item; raises when there is none.
    TKvoFileItem* GetFileItem() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    int32_t FFileId = 0;
};

class TKvoRefAlbumItem : public TKvoMediaItemObject {
public:
    explicit TKvoRefAlbumItem(TUltraComponent* Owner = nullptr);
    ~TKvoRefAlbumItem() override;

    int32_t AlbumId() const { return FAlbumId; }
    void SetAlbumId(int32_t Value);
    // The album item; raises when there is none.
    TKvoAlbumItem* GetAlbumItem() const;
    // The album or nullptr.
    TKvoAlbumItem* FindAlbumItem() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Albums by name, ties by AlbumId; unresolvable references first.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    friend class TKvoAlbumItem;
    int32_t FAlbumId = 0;
    mutable TKvoLink<TKvoAlbumItem> FAlbum;
};
