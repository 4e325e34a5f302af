#pragma once
// The habits lists: favourite songs, recently played songs, the most played
// songs and the most played artists, kept together in one collection
// (stored in "AllMyHabitsLinks.dat"). Downloaded songs and search history
// lists are known to the stream but never made.
//
// Entries refused by a sorted add and entries cut off by a limit are freed.
#include "library/kvomediagroups.h"

class TKvoMyHabitsItemObject : public TKvoMediaItemObject {
public:
    explicit TKvoMyHabitsItemObject(TUltraComponent* Owner = nullptr);
    ~TKvoMyHabitsItemObject() override;

    TKvoRefSongItem* SongItem() const { return FSongItem.get(); }
    bool SongUsed() const { return FSongUsed; }
    // The entry's song, or nullptr.
    TKvoSongItem* Song() const { return FSongItem ? FSongItem->GetSongItem() : nullptr; }

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

protected:
    void SetSongUsed(bool Value);

private:
    bool FSongUsed = true;
    std::unique_ptr<TKvoRefSongItem> FSongItem;
};

class TKvoMyHabitsItemsObject : public TKvoMediaCatalogObject {
public:
    explicit TKvoMyHabitsItemsObject(TUltraComponent* Owner = nullptr);

    int32_t MaxCount() const { return FMaxCount; }
    // Kept in 1 to 10000; lists with RealCount set it to MaxCount + 16.
    virtual void SetMaxCount(int32_t Value);
    int32_t RealCount() const { return FRealCount; }
    void SetRealCount(int32_t Value) { SetMaxCount(Value - 16); }

    TKvoMyHabitsItemObject* GetEntry(int Index) const { return static_cast<TKvoMyHabitsItemObject*>(GetItem(Index)); }

    // Entries shown: at most MaxCount (a list with a real count keeps a
    // few more, so an entry falling out can come back with its hits).
    int GetShownCount() const;

    // The list's record holds its MaxCount (and RealCount where it has
    // one), then its entries.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;

protected:
    // Cuts the list to Count entries, freeing the rest.
    void CutTo(int Count);
    // The first entry whose song has that FileId (through the key index).
    TKvoMyHabitsItemObject* FindEntryByFileId(int32_t FileId) const;
    // The shown entry at Index; null past the shown count.
    TKvoMyHabitsItemObject* ShownEntry(int Index) const;
    // Counts a hit: the entry takes over the old entry of the same key (its
    // count one higher) or starts at one, is stamped now and sorted in; the
    // list is cut to its real count. The entry's index; the entry is freed
    // when it could not be added.
    int AddHitEntry(TKvoMyHabitsItemObject* Entry, TKvoMyHabitsItemObject* Old, int32_t& HitCount, QDateTime& HitTime);
    int32_t FMaxCount = 50;
    int32_t FRealCount = 0;
    bool FHasRealCount = false;
    bool FStoresCounts = true;  // the downloaded songs' list stores no limits
};

class TKvoMyFavoriteSongItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoMyFavoriteSongItem(TUltraComponent* Owner = nullptr);
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Song title, ties by SongId; entries without a song first.
    int Compare(const TUltraLinkObject* Other) const override;
};

class TKvoMyFavoriteSongsItem : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoMyFavoriteSongItem); }
    explicit TKvoMyFavoriteSongsItem(TUltraComponent* Owner = nullptr);
    TKvoMyFavoriteSongItem* NewEntry();
    // The index, or -1 when nothing was added (the entry is freed then).
    int AddEntry(TKvoMyFavoriteSongItem* Entry);
    TKvoMyFavoriteSongItem* FindByFileId(int32_t FileId) const;
    TKvoMyFavoriteSongItem* GetItem(int Index) const {
        return static_cast<TKvoMyFavoriteSongItem*>(TKvoMyHabitsItemsObject::GetItem(Index));
    }
};

class TKvoRecentlyPlayedSongItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoRecentlyPlayedSongItem(TUltraComponent* Owner = nullptr);
    QDateTime LastPlayTime;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Later times first.
    int Compare(const TUltraLinkObject* Other) const override;
};

class TKvoRecentlyPlayedSongsItem : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoRecentlyPlayedSongItem); }
    explicit TKvoRecentlyPlayedSongsItem(TUltraComponent* Owner = nullptr);
    TKvoRecentlyPlayedSongItem* NewEntry();
    // Puts the entry at the top (an older entry of its file goes); 0.
    int AddEntry(TKvoRecentlyPlayedSongItem* Entry);
    TKvoRecentlyPlayedSongItem* FindByFileId(int32_t FileId) const;
};

class TKvoTopHitsSongItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoTopHitsSongItem(TUltraComponent* Owner = nullptr);
    int32_t HitCount = 0;
    QDateTime HitTime;  // stored as a date
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // More hits first; then titles descending; ties by SongId.
    int Compare(const TUltraLinkObject* Other) const override;
};

class TKvoTopHitsSongsItem : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoTopHitsSongItem); }
    explicit TKvoTopHitsSongsItem(TUltraComponent* Owner = nullptr);
    TKvoTopHitsSongItem* NewEntry();
    int AddHit(TKvoTopHitsSongItem* Entry);
    TKvoTopHitsSongItem* FindBySongId(int32_t SongId) const;
    TKvoTopHitsSongItem* GetItem(int Index) const { return static_cast<TKvoTopHitsSongItem*>(ShownEntry(Index)); }
};

class TKvoTopHitsArtistItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoTopHitsArtistItem(TUltraComponent* Owner = nullptr);
    int32_t HitCount = 0;
    QDateTime HitTime;
    QString Title;
    int32_t ArtistId = 0;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
};

class TKvoTopHitsArtistsItem : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoTopHitsArtistItem); }
    explicit TKvoTopHitsArtistsItem(TUltraComponent* Owner = nullptr);
    TKvoTopHitsArtistItem* NewEntry();
    int AddHit(TKvoTopHitsArtistItem* Entry);
    TKvoTopHitsArtistItem* FindByArtistId(int32_t ArtistId) const;
    TKvoTopHitsArtistItem* GetItem(int Index) const { return static_cast<TKvoTopHitsArtistItem*>(ShownEntry(Index)); }
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override { return false; }
};

class TKvoMyDownloadedSongItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoMyDownloadedSongItem(TUltraComponent* Owner = nullptr);
    QDateTime DownloadTime;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    int Compare(const TUltraLinkObject* Other) const override;
};

class TKvoMyDownloadedSongsItems : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoMyDownloadedSongItem); }
    explicit TKvoMyDownloadedSongsItems(TUltraComponent* Owner = nullptr);
};

class TKvoMySearchHistoryItem : public TKvoMyHabitsItemObject {
public:
    explicit TKvoMySearchHistoryItem(TUltraComponent* Owner = nullptr);
    QString KeyText;
    int32_t SongCount = 0;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoMySearchHistoryItems : public TKvoMyHabitsItemsObject {
public:
    const std::type_info* ChildClass() const override { return &typeid(TKvoMySearchHistoryItem); }
    explicit TKvoMySearchHistoryItems(TUltraComponent* Owner = nullptr);
};

class TKvoAllMyHabitsLinks : public TKvoMediaGroupObject {
public:
    explicit TKvoAllMyHabitsLinks(TUltraComponent* Owner = nullptr);

    TKvoMyFavoriteSongsItem* MyFavoriteSongs() const { return FFavorites; }
    TKvoRecentlyPlayedSongsItem* RecentlyPlayedSongs() const { return FRecent; }
    TKvoTopHitsSongsItem* TopHitsSongs() const { return FTopSongs; }
    TKvoTopHitsArtistsItem* TopHitsArtists() const { return FTopArtists; }
    int SongCount() const;
    int GroupCount() const override { return 4; }
    TUltraLinkObject* GroupItem(int Index) const override;

    // Clears the four lists and keeps them.
    void Clear() override;
    // A file that cannot be read whole leaves the four lists empty (and
    // raises); the lists themselves stay.
    void LoadFromFileHeld(const QString& FileName) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    void InitHeader() override;
    // Sets the four titles from the library language table.
    void ApplyTitles();

private:
    TKvoMyFavoriteSongsItem* FFavorites;
    TKvoRecentlyPlayedSongsItem* FRecent;
    TKvoTopHitsSongsItem* FTopSongs;
    TKvoTopHitsArtistsItem* FTopArtists;
};
