/*
 * Holds the list of selected songs and its entries in one class: the song is asked of FSong anew
 * at each use, so the search, the comparison and the copying here all allow for an entry whose
 * song has gone.
 */
#include "library/kvoselectedsongitem.h"

#include "library/kvomediamanager.h"

TKvoSelectedSongItem::TKvoSelectedSongItem(TUltraComponent* Owner) : TUltraItemObject(Owner) { Sorted = false; }

TKvoSelectedSongItem* TKvoSelectedSongItem::NewEntry(TUltraComponent* Owner) { return new TKvoSelectedSongItem(Owner); }

TKvoSongItem* TKvoSelectedSongItem::Song() const { return FSong.Get(); }

void TKvoSelectedSongItem::SetSong(TKvoSongItem* Song) { FSong = Song; }

int TKvoSelectedSongItem::AddEntry(TKvoSelectedSongItem* Entry) { return Add(Entry); }

int TKvoSelectedSongItem::IndexOfSongId(int32_t SongId) const {
    for (int i = 0; i < GetCount(); ++i) {
        const TKvoSongItem* s = GetItem(i)->Song();
        if (s && s->SongId == SongId) return i;
    }
    return -1;
}

void TKvoSelectedSongItem::RemoveDeadEntries() {
    // Walked from the end, since a deletion moves the later entries down and a forward walk would
    // skip one.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (!GetItem(i)->Song()) Delete(i);
}

void TKvoSelectedSongItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoSelectedSongItem*>(Target)) t->SetSong(Song());
}

int TKvoSelectedSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSelectedSongItem*>(Other);
    if (!o) return UltraNotComparable;
    const TKvoSongItem* a = Song();
    const TKvoSongItem* b = o->Song();
    // An entry without a song sorts before one with a song, and two without are equal, so SongId
    // is read only where both songs exist.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return KvoCompareInts(a->SongId, b->SongId);
}

void TKvoSelectedSongItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoSelectedSongItem*>(Other);
    if (!o || o == this) return;
    TKvoSongItem* a = Song();
    TKvoSongItem* b = o->Song();
    SetSong(b);
    o->SetSong(a);
}
