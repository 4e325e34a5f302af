#pragma once
// The songs selected in the library views, in the order they were
// selected; the list and its entries are one class. In memory only.
//
// An entry whose song is freed answers nullptr for it: the entry holds the
// song by id (see TKvoHeldItem), so a deleted song is never reached through
// the selection, nor a song made later in its place.
#include "library/kvohelditem.h"

class TKvoSelectedSongItem : public TUltraItemObject {
public:
    explicit TKvoSelectedSongItem(TUltraComponent* Owner = nullptr);

    // The selected song of an entry (nullptr for the list itself and once
    // the song is freed).
    TKvoSongItem* Song() const;
    void SetSong(TKvoSongItem* Song);

    TKvoSelectedSongItem* NewEntry(TUltraComponent* Owner);
    int AddEntry(TKvoSelectedSongItem* Entry);
    TKvoSelectedSongItem* GetItem(int Index) const {
        return static_cast<TKvoSelectedSongItem*>(TUltraItemObject::GetItem(Index));
    }
    int IndexOfSongId(int32_t SongId) const;
    // Deletes the entries whose song is gone.
    void RemoveDeadEntries();

    void AssignTo(TUltraComponent* Target) const override;
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override;

private:
    TKvoHeldSong FSong;
};
