/*
 * Resolves stored ids to songs, files and albums, each in its own way. A song reference keeps its
 * song while the ids match and otherwise looks it up again; an album reference trusts its cached
 * link until an id change drops it; a file reference looks its file up on each call. Linked songs
 * and albums know their references, so a path that changes an id or ends a reference has to
 * unregister it too. A missing song gives null, while a missing file or album raises where the
 * item itself is demanded.
 */
#include "library/kvorefitems.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "library/kvomediamanager.h"

#include <algorithm>

namespace {
TKvoAllSongLinks* SongLinksOf(const TKvoMediaItemObject* Item) {
    TKvoMediaManager* m = Item->GetManager();
    return m ? m->Songs() : nullptr;
}
}  // namespace

// ---- TKvoRefSongItem

TKvoRefSongItem::TKvoRefSongItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

TKvoRefSongItem::~TKvoRefSongItem() { Unchain(); }

// Const because GetSongItem, itself const, drops outdated links through it. Without a linked song
// it does nothing.
void TKvoRefSongItem::Unchain() const {
    if (FSong) FSong->RemoveBackRef(const_cast<TKvoRefSongItem*>(this));
}

TKvoSongItem* TKvoRefSongItem::GetSongItem() const {
    if (FSongId <= 0) return nullptr;
    if (FSong) {
        if (FSong->SongId == FSongId) return FSong;
        // The song object took another song's data (a list exchanges data
        // when it sorts): the song of this id is looked up again.
        Unchain();
    }
    TKvoAllSongLinks* songs = SongLinksOf(this);
    // A failed lookup is not remembered: the next call searches again, so a song that joins the
    // collection later is still found.
    TKvoSongItem* song = songs ? songs->FindSongById(FSongId) : nullptr;
    if (song) song->AddBackRef(const_cast<TKvoRefSongItem*>(this));
    return song;
}

void TKvoRefSongItem::SetSongId(int32_t Value) {
    FSongId = Value;
    if (Value <= 0) {
        Unchain();
        return;
    }
    // This also drops an old link. Going from id 5 to 7, GetSongItem sees that the linked song's
    // SongId 5 is not 7, unchains the reference and looks up 7.
    GetSongItem();
}

void TKvoRefSongItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoRefSongItem*>(Target);
    if (!t) throw EUltraException(QStringLiteral("RefSongItem assign from other class type!"));
    TKvoMediaItemObject::AssignTo(Target);
    // A target that already has this id keeps its link; otherwise it leaves the old song's chain
    // before it takes the new id.
    if (t->FSongId != FSongId) t->Unchain();
    t->SetSongId(FSongId);
}

void TKvoRefSongItem::LoadFromStream(TUltraStream* Stream) {
    TKvoMediaItemObject::LoadFromStream(Stream);
    // A record that does not start with 1 leaves the id as it was, and nothing more is read here.
    if (Stream->ReadInteger() != 1) return;
    const int32_t id = Stream->ReadInteger();
    // A reference read for the first time (never linked) waits for Link.
    auto* deferral = TUltraThreadDeferral<TKvoRefSongItem>::Active();
    if (deferral && id > 0 && !FSong) {
        FSongId = id;
        deferral->Add(this);
        return;
    }
    SetSongId(id);
}

void TKvoDeferredSongLinks::Link(bool Backwards, const TUltraParallelFor& For) {
    std::vector<TKvoRefSongItem*> refs = FRefs.Take();
    if (Backwards) std::reverse(refs.begin(), refs.end());
    // GetSongItem may run on several threads at once here, so the song lookup and AddBackRef must
    // bear concurrent calls.
    UltraRunSlices(For, refs.size(), 1024, [&refs](std::size_t Begin, std::size_t End) {
        for (std::size_t i = Begin; i < End; ++i) refs[i]->GetSongItem();
    });
}

void TKvoRefSongItem::SaveToStream(TUltraStream* Stream) {
    TKvoMediaItemObject::SaveToStream(Stream);
    Stream->WriteInteger(1);
    Stream->WriteInteger(FSongId);
}

namespace {
bool ParentKeepsOneTitle(const TUltraComponent* Parent);
}

int TKvoRefSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoRefSongItem>(Other);
    if (!o) return UltraNotComparable;
    // Comparing resolves both references, so a sort may link them as it goes.
    const TKvoSongItem* a = GetSongItem();
    const TKvoSongItem* b = o->GetSongItem();
    if (!a || !b) {
        if (a || b) return a ? 1 : -1;
        return KvoCompareInts(FSongId, o->FSongId);
    }
    const int c = KvoCompareKeys(a->TitleKey(), b->TitleKey());
    // Only this reference's own parent is asked. In an album, songs 4 and 9 with equal title keys
    // compare as 0; elsewhere their ids break the tie.
    if (c != 0 || ParentKeepsOneTitle(ParentLink())) return c;
    return KvoCompareInts(a->SongId, b->SongId);
}

namespace {
bool ParentKeepsOneTitle(const TUltraComponent* Parent) { return KvoCastTo<TKvoAlbumItem>(Parent) != nullptr; }
}  // namespace

// ---- TKvoRefFileItem

TKvoRefFileItem::TKvoRefFileItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

TKvoFileItem* TKvoRefFileItem::GetFileItem() const {
    // An id of 0 or below never reaches the manager and ends in the same exception as an unknown
    // id.
    TKvoMediaManager* m = FFileId > 0 ? GetManager() : nullptr;
    TKvoFileItem* f = m ? m->Files()->FindFileById(FFileId) : nullptr;
    if (!f) throw EUltraException(QStringLiteral("Cannot get TFileItem from FileId : %1").arg(FFileId));
    return f;
}

void TKvoRefFileItem::SetFileId(int32_t Value) {
    // Stored before the lookup, so the new id stays even when GetFileItem raises.
    FFileId = Value;
    if (Value > 0) GetFileItem();
}

void TKvoRefFileItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoRefFileItem*>(Target);
    if (!t) throw EUltraException(QStringLiteral("RefFileItem assign from other class type!"));
    TKvoMediaItemObject::AssignTo(Target);
    // Copied without a lookup: unlike SetFileId, assigning does not raise for a file that cannot
    // be found. Loading stores the id in the same way.
    t->FFileId = FFileId;
    t->Reserved = Reserved;
}

void TKvoRefFileItem::LoadFromStream(TUltraStream* Stream) {
    TKvoMediaItemObject::LoadFromStream(Stream);
    if (Stream->ReadInteger() != 1) return;
    FFileId = Stream->ReadInteger();
    Reserved = Stream->ReadInteger();
}

void TKvoRefFileItem::SaveToStream(TUltraStream* Stream) {
    TKvoMediaItemObject::SaveToStream(Stream);
    Stream->WriteInteger(1);
    Stream->WriteInteger(FFileId);
    Stream->WriteInteger(Reserved);
}

int TKvoRefFileItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoRefFileItem>(Other);
    if (!o) return UltraNotComparable;
    return KvoCompareInts(FFileId, o->FFileId);
}

// ---- TKvoRefAlbumItem

TKvoRefAlbumItem::TKvoRefAlbumItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

TKvoRefAlbumItem::~TKvoRefAlbumItem() {
    // A reference that never linked is in no album's BackRefs and has nothing to undo.
    if (!FAlbum.IsSet()) return;
    TKvoAlbumItem* album = FAlbum.Get();
    // The link can be set and yet give no album. The album is then looked up by id, and only among
    // albums already loaded, so that it does not keep a pointer to this freed reference.
    if (!album && FAlbumId > 0) {
        TKvoMediaManager* m = GetManager();
        if (m && m->AlbumsIfLoaded()) album = m->AlbumsIfLoaded()->FindAlbumById(FAlbumId);
    }
    if (album) album->RemoveBackRef(this);
}

TKvoAlbumItem* TKvoRefAlbumItem::FindAlbumItem() const {
    // The cached album is returned without checking its AlbumId against FAlbumId, so code that
    // changes the id must drop the link first.
    if (TKvoAlbumItem* a = FAlbum.Get()) return a;
    FAlbum.Reset();
    if (FAlbumId <= 0) return nullptr;
    TKvoMediaManager* m = GetManager();
    TKvoAlbumItem* album = m ? m->Albums()->FindAlbumById(FAlbumId) : nullptr;
    if (album) {
        FAlbum.Set(album);
        album->AddBackRef(const_cast<TKvoRefAlbumItem*>(this));
    }
    return album;
}

TKvoAlbumItem* TKvoRefAlbumItem::GetAlbumItem() const {
    TKvoAlbumItem* a = FindAlbumItem();
    if (!a) throw EUltraException(QStringLiteral("Cannot get TAlbumItem from AlbumId: %1").arg(FAlbumId));
    return a;
}

void TKvoRefAlbumItem::SetAlbumId(int32_t Value) {
    if (Value != FAlbumId) {
        // Setting the same id again keeps the link. A new id takes the reference out of the old
        // album before the link to it is lost.
        if (TKvoAlbumItem* a = FAlbum.Get()) a->RemoveBackRef(this);
        FAlbum.Reset();
    }
    FAlbumId = Value;
    // Raises for an album that cannot be found, with the new id already stored; 0 or below just
    // leaves the reference unlinked.
    if (Value > 0) GetAlbumItem();
}

void TKvoRefAlbumItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoRefAlbumItem*>(Target);
    if (!t) throw EUltraException(QStringLiteral("RefAlbumItem assign from other class type!"));
    TKvoMediaItemObject::AssignTo(Target);
    // Unlike a file reference, this resolves in the target at once, so assigning raises when the
    // target cannot find the album.
    t->SetAlbumId(FAlbumId);
}

void TKvoRefAlbumItem::LoadFromStream(TUltraStream* Stream) {
    TKvoMediaItemObject::LoadFromStream(Stream);
    if (Stream->ReadInteger() != 1) return;
    // The link belongs to the old id and must go before the new one is read. The album itself is
    // looked up at first use, so loading does not need the albums to be there.
    if (TKvoAlbumItem* a = FAlbum.Get()) a->RemoveBackRef(this);
    FAlbum.Reset();
    FAlbumId = Stream->ReadInteger();
}

void TKvoRefAlbumItem::SaveToStream(TUltraStream* Stream) {
    TKvoMediaItemObject::SaveToStream(Stream);
    Stream->WriteInteger(1);
    Stream->WriteInteger(FAlbumId);
}

int TKvoRefAlbumItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoRefAlbumItem>(Other);
    if (!o) return UltraNotComparable;
    // FindAlbumItem rather than GetAlbumItem, so that a missing album takes its place in the order
    // instead of raising in the middle of a sort.
    const TKvoAlbumItem* a = FindAlbumItem();
    const TKvoAlbumItem* b = o->FindAlbumItem();
    if (!a || !b) {
        if (a || b) return a ? 1 : -1;
        return KvoCompareInts(FAlbumId, o->FAlbumId);
    }
    const int c = KvoCompareKeys(a->TitleKey(), b->TitleKey());
    return c != 0 ? c : KvoCompareInts(a->AlbumId, b->AlbumId);
}
