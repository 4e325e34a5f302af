/*
 * Keeps the listener's favourites, recently played songs and most-hit songs and artists as four
 * lists under one group, which loads and saves them as one stream. An entry holds a song reference
 * plus what its kind adds, such as a time or a hit count. The list base finds entries, counts hits
 * and cuts lists to their limits, while each kind sets its own order. Streams are nested: a class
 * handles its own marker and fields, then calls its base, so each load must read exactly in the
 * order of its save.
 */
#include "library/kvomyhabits.h"

#include "foundation/localglobalresource.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "library/kvolocaltime.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"

#include <QDateTime>
#include <QMutexLocker>
#include <algorithm>

namespace {
// Keeps a limit within 1 to 10000: 0 becomes 1 and 20000 becomes 10000, so a list set through
// SetMaxCount can show at least one entry.
int ClampCount(int32_t Value) { return std::clamp(Value, 1, 10000); }

// Order of two entries by their songs: title, then SongId; entries whose
// song cannot be found first, by SongId.
int CompareSongs(const TKvoMyHabitsItemObject* A, const TKvoMyHabitsItemObject* B) {
    return A->SongItem()->Compare(B->SongItem());
}
}  // namespace

// ---- entry base

TKvoMyHabitsItemObject::TKvoMyHabitsItemObject(TUltraComponent* Owner)
    : TKvoMediaItemObject(Owner), FSongItem(std::make_unique<TKvoRefSongItem>(this)) {}

TKvoMyHabitsItemObject::~TKvoMyHabitsItemObject() = default;

// With false, the entry's song is left out of AssignTo and of the stream. The flag itself is not
// saved, so it must be set the same way before a load as it was at the save.
void TKvoMyHabitsItemObject::SetSongUsed(bool Value) { FSongUsed = Value; }

// Copies the base part to whatever target is given, and the habit part only to another habit
// entry. The flag goes with it, but the target's song reference is left alone when this entry uses
// no song.
void TKvoMyHabitsItemObject::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoMyHabitsItemObject*>(Target);
    if (!t) return;
    t->FSongUsed = FSongUsed;
    if (FSongUsed) t->FSongItem->Assign(FSongItem.get());
}

void TKvoMyHabitsItemObject::LoadFromStream(TUltraStream* Stream) {
    // The marker is read first in the condition because it is in the stream even for entries
    // without a song; testing FSongUsed first would skip the read and shift everything after it.
    if (Stream->ReadInteger() == 1 && FSongUsed) FSongItem->LoadFromStream(Stream);
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoMyHabitsItemObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    // The song goes between the marker and the base part, and is left out altogether when unused;
    // nothing in the stream tells which of the two was done.
    if (FSongUsed) FSongItem->SaveToStream(Stream);
    TKvoMediaItemObject::SaveToStream(Stream);
}

// ---- list base

TKvoMyHabitsItemsObject::TKvoMyHabitsItemsObject(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) {
    // The default for habit lists; those whose order is the order of adding switch it off in their
    // own constructors.
    Sorted = true;
}

// Lists with a real count keep 16 entries more than they show: a limit of 50 gives a real count of
// 66, and 20000 is first cut to 10000, giving 10016. Entries already over the new limit are not
// removed here.
void TKvoMyHabitsItemsObject::SetMaxCount(int32_t Value) {
    FMaxCount = ClampCount(Value);
    if (FHasRealCount) FRealCount = FMaxCount + 16;
}

void TKvoMyHabitsItemsObject::LoadFromStream(TUltraStream* Stream) {
    // The list's own record first: its limits, as its kind stores them.
    if (Stream->ReadInteger() == 1 && FStoresCounts) {
        // The limits in the stream replace those the constructor set. The real count is read only
        // by kinds that have one, so FHasRealCount and FStoresCounts must match what they were at
        // the save.
        FMaxCount = Stream->ReadInteger();
        if (FHasRealCount) FRealCount = Stream->ReadInteger();
    }
    // A second marker, whose value is not used; it must still be read to reach the catalog's data.
    Stream->ReadInteger();
    TKvoMediaCatalogObject::LoadFromStream(Stream);
}

void TKvoMyHabitsItemsObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    if (FStoresCounts) {
        Stream->WriteInteger(FMaxCount);
        if (FHasRealCount) Stream->WriteInteger(FRealCount);
    }
    // Pairs with the integer that LoadFromStream reads and drops just before the catalog part.
    Stream->WriteInteger(1);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

// Entries kept beyond the limit are not counted: with 66 entries and a limit of 50 the answer is
// 50.
int TKvoMyHabitsItemsObject::GetShownCount() const { return std::min(GetCount(), FMaxCount); }

// Gives null for an index outside the list and also for an entry that exists past the shown limit,
// so it agrees with GetShownCount.
TKvoMyHabitsItemObject* TKvoMyHabitsItemsObject::ShownEntry(int Index) const {
    if (Index < 0 || Index >= GetCount() || Index >= FMaxCount) return nullptr;
    return GetEntry(Index);
}

// Counts one hit and takes over Entry. HitCount and HitTime must be fields of Entry itself:
// assigning Old to Entry brings the earlier count into HitCount, which is then raised, so an old
// count of 4 becomes 5. Without Old the count starts at 1, whatever the caller had put there.
int TKvoMyHabitsItemsObject::AddHitEntry(TKvoMyHabitsItemObject* Entry, TKvoMyHabitsItemObject* Old, int32_t& HitCount,
                                         QDateTime& HitTime) {
    if (Old) {
        Entry->Assign(Old);
        // The old entry goes before the new one is added, as the higher count can give it another
        // place in the sorted list. It must come after the assignment, which still reads from it.
        Delete(IndexOf(Old));
        HitCount += 1;
    } else {
        HitCount = 1;
    }
    HitTime = QDateTime::currentDateTime();
    const int r = Add(Entry);
    // State 2 means the list did not take the entry, so it is freed here and the caller must not
    // use it again.
    if (AddState == 2) {
        delete Entry;
        return r;
    }
    CutTo(FRealCount);
    return IndexOf(Entry);
}

bool TKvoMyHabitsItemsObject::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    // Keyed by the FileId of the entry's song; entries without a song have
    // no key.
    auto* e = dynamic_cast<const TKvoMyHabitsItemObject*>(Item);
    const TKvoSongItem* s = e ? e->Song() : nullptr;
    if (!s) return false;
    Id = s->FileId();
    return true;
}

// Removes from the end, so the entries ranked last, or the oldest in a list that grows at the
// front, go first. A list already within Count is untouched.
void TKvoMyHabitsItemsObject::CutTo(int Count) {
    while (GetCount() > Count) Delete(GetCount() - 1);
}

// Tries the index first, then walks the list. If an entry was listed under file 7 and its song now
// has file 9, a search for 7 rejects the index's answer, and a search for 9 finds the entry in the
// walk. Entries without a song never match.
TKvoMyHabitsItemObject* TKvoMyHabitsItemsObject::FindEntryByFileId(int32_t FileId) const {
    auto* e = static_cast<TKvoMyHabitsItemObject*>(FindChildById(FileId));
    // The index keeps the key an entry had when it was listed; the song's
    // file may have changed since.
    if (e) {
        const TKvoSongItem* s = e->Song();
        if (s && s->FileId() == FileId) return e;
    }
    for (int i = 0; i < GetCount(); ++i) {
        auto* c = GetEntry(i);
        const TKvoSongItem* s = c->Song();
        if (s && s->FileId() == FileId) return c;
    }
    return nullptr;
}

// ---- favourites

TKvoMyFavoriteSongItem::TKvoMyFavoriteSongItem(TUltraComponent* Owner) : TKvoMyHabitsItemObject(Owner) {}

void TKvoMyFavoriteSongItem::LoadFromStream(TUltraStream* Stream) {
    // Favourites add no fields of their own, so the marker is read just to move past it and its
    // value changes nothing.
    Stream->ReadInteger();
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoMyFavoriteSongItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

// Accepts any habit entry, not just a favourite, since only the songs are compared.
int TKvoMyFavoriteSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoMyHabitsItemObject>(Other);
    return o ? CompareSongs(this, o) : UltraNotComparable;
}

TKvoMyFavoriteSongsItem::TKvoMyFavoriteSongsItem(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    UseIdIndex();
}

TKvoMyFavoriteSongItem* TKvoMyFavoriteSongsItem::NewEntry() { return new TKvoMyFavoriteSongItem(this); }

// Takes over Entry in every case: an entry without a song, one whose file is already a favourite,
// or one the list refuses is deleted and -1 returned. After -1 the pointer must not be used. The
// list is not cut to its limit here.
int TKvoMyFavoriteSongsItem::AddEntry(TKvoMyFavoriteSongItem* Entry) {
    if (!Entry) return -1;
    const TKvoSongItem* s = Entry->Song();
    if (!s || FindByFileId(s->FileId())) {
        delete Entry;
        return -1;
    }
    const int r = Add(Entry);
    if (AddState == 2) {
        delete Entry;
        return -1;
    }
    return r;
}

TKvoMyFavoriteSongItem* TKvoMyFavoriteSongsItem::FindByFileId(int32_t FileId) const {
    return static_cast<TKvoMyFavoriteSongItem*>(FindEntryByFileId(FileId));
}

// ---- recently played

TKvoRecentlyPlayedSongItem::TKvoRecentlyPlayedSongItem(TUltraComponent* Owner)
    : TKvoMyHabitsItemObject(Owner), LastPlayTime(KvoDefaultDateTime()) {}

// The time is copied only when the target is of this kind too; another habit entry gets just the
// shared part.
void TKvoRecentlyPlayedSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoMyHabitsItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoRecentlyPlayedSongItem*>(Target)) t->LastPlayTime = LastPlayTime;
}

void TKvoRecentlyPlayedSongItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) LastPlayTime = KvoReadDateTime(Stream, KvoDefaultDateTime());
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoRecentlyPlayedSongItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteDateTime(LastPlayTime);
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

// The two times are compared in reverse, so the later one comes first. An invalid time counts as
// the smallest possible value and thus goes last, and two invalid times are equal.
int TKvoRecentlyPlayedSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoRecentlyPlayedSongItem>(Other);
    if (!o) return UltraNotComparable;
    const qint64 a = LastPlayTime.isValid() ? LastPlayTime.toMSecsSinceEpoch() : INT64_MIN;
    const qint64 b = o->LastPlayTime.isValid() ? o->LastPlayTime.toMSecsSinceEpoch() : INT64_MIN;
    return KvoCompareInts(b, a);
}

TKvoRecentlyPlayedSongsItem::TKvoRecentlyPlayedSongsItem(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    // AddEntry puts each play at the front, which already gives newest first; sorting is off so
    // that this order stands.
    Sorted = false;
    UseIdIndex();
}

TKvoRecentlyPlayedSongItem* TKvoRecentlyPlayedSongsItem::NewEntry() { return new TKvoRecentlyPlayedSongItem(this); }

// Takes over Entry and returns 0 in each case, also for null and for an entry without a song,
// which is deleted; the result does not tell whether anything was added.
int TKvoRecentlyPlayedSongsItem::AddEntry(TKvoRecentlyPlayedSongItem* Entry) {
    if (!Entry) return 0;
    const TKvoSongItem* s = Entry->Song();
    if (!s) {
        delete Entry;
        return 0;
    }
    // A song played again moves to the front instead of appearing twice: its former entry is
    // removed before the new one goes in.
    if (auto* old = FindByFileId(s->FileId())) Delete(IndexOf(old));
    Entry->LastPlayTime = QDateTime::currentDateTime();
    Insert(0, Entry);
    // This list has no reserve, so it is cut to the shown limit itself; the entry just put at the
    // front is the last that could go.
    CutTo(FMaxCount);
    return 0;
}

TKvoRecentlyPlayedSongItem* TKvoRecentlyPlayedSongsItem::FindByFileId(int32_t FileId) const {
    return static_cast<TKvoRecentlyPlayedSongItem*>(FindEntryByFileId(FileId));
}

// ---- top hits songs

TKvoTopHitsSongItem::TKvoTopHitsSongItem(TUltraComponent* Owner)
    : TKvoMyHabitsItemObject(Owner), HitTime(QDateTime::currentDateTime()) {}

void TKvoTopHitsSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoMyHabitsItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoTopHitsSongItem*>(Target)) {
        t->HitCount = HitCount;
        t->HitTime = HitTime;
    }
}

void TKvoTopHitsSongItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        HitCount = Stream->ReadInteger();
        const QDate d =
            KvoReadDate(Stream, QDate(1900, 1, 1), [this](const QDate& D) { HitTime = QDateTime(D, QTime(0, 0)); });
        // The stream holds a day without a time, so the hit is placed at midnight; an invalid day
        // gives an invalid time.
        HitTime = d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoTopHitsSongItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(HitCount);
    // Only the day is kept: a hit at 18:30 comes back as 00:00 of the same day.
    Stream->WriteDate(HitTime.date());
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

int TKvoTopHitsSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoTopHitsSongItem>(Other);
    if (!o) return UltraNotComparable;
    // More hits first, then titles in descending order.
    const int c = KvoCompareInts(o->HitCount, HitCount);
    if (c != 0) return c;
    // The operands are swapped to turn the title order round: of two songs with 5 hits each,
    // titled A and B, B comes first.
    return CompareSongs(o, this);
}

TKvoTopHitsSongsItem::TKvoTopHitsSongsItem(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    FHasRealCount = true;
    // Sets the reserve for the initial limit; from then on SetMaxCount keeps the two numbers
    // together, unless a load replaces them.
    FRealCount = FMaxCount + 16;
    UseIdIndex();
}

TKvoTopHitsSongItem* TKvoTopHitsSongsItem::NewEntry() { return new TKvoTopHitsSongItem(this); }

// Compares the id held by the song reference, and walks the shown entries only; one kept in the
// reserve behind them is reported as not found.
TKvoTopHitsSongItem* TKvoTopHitsSongsItem::FindBySongId(int32_t SongId) const {
    const int n = std::min(GetCount(), FMaxCount);
    for (int i = 0; i < n; ++i) {
        auto* e = static_cast<TKvoTopHitsSongItem*>(GetEntry(i));
        if (e->SongItem()->SongId() == SongId) return e;
    }
    return nullptr;
}

// Takes over Entry. One without a song is not looked up, and is counted as a new entry with one
// hit.
int TKvoTopHitsSongsItem::AddHit(TKvoTopHitsSongItem* Entry) {
    if (!Entry) return -1;
    TKvoTopHitsSongItem* old = Entry->Song() ? FindBySongId(Entry->SongItem()->SongId()) : nullptr;
    return AddHitEntry(Entry, old, Entry->HitCount, Entry->HitTime);
}

// ---- top hits artists

TKvoTopHitsArtistItem::TKvoTopHitsArtistItem(TUltraComponent* Owner)
    : TKvoMyHabitsItemObject(Owner), HitTime(QDateTime::currentDateTime()) {
    // An artist entry is known by its id and title, so no song is copied, saved or read for it.
    SetSongUsed(false);
}

void TKvoTopHitsArtistItem::AssignTo(TUltraComponent* Target) const {
    TKvoMyHabitsItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoTopHitsArtistItem*>(Target)) {
        t->HitCount = HitCount;
        t->HitTime = HitTime;
        t->Title = Title;
        t->ArtistId = ArtistId;
    }
}

void TKvoTopHitsArtistItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        ArtistId = Stream->ReadInteger();
        HitCount = Stream->ReadInteger();
        const QDate d =
            KvoReadDate(Stream, QDate(1900, 1, 1), [this](const QDate& D) { HitTime = QDateTime(D, QTime(0, 0)); });
        HitTime = d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
        // The title comes after the date in the stream, matching SaveToStream; moving either read
        // would garble the rest of the file.
        Title = Stream->ReadString();
    }
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoTopHitsArtistItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(ArtistId);
    Stream->WriteInteger(HitCount);
    Stream->WriteDate(HitTime.date());
    Stream->WriteString(Title);
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

// More hits come first, then the later title, then the higher artist id. With equal hits and
// titles, id 8 stands before id 3, so two different artists never compare as equal.
int TKvoTopHitsArtistItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoTopHitsArtistItem>(Other);
    if (!o) return UltraNotComparable;
    const int c = KvoCompareInts(o->HitCount, HitCount);
    if (c != 0) return c;
    const int t = KvoCompareKeys(KvoSortKey(o->Title), KvoSortKey(Title));
    return t != 0 ? t : KvoCompareInts(o->ArtistId, ArtistId);
}

TKvoTopHitsArtistsItem::TKvoTopHitsArtistsItem(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    FHasRealCount = true;
    // No id index is set up here: it is keyed by the file of an entry's song, and these entries
    // carry none.
    FRealCount = FMaxCount + 16;
}

TKvoTopHitsArtistItem* TKvoTopHitsArtistsItem::NewEntry() { return new TKvoTopHitsArtistItem(this); }

// Walks the shown entries only, as FindBySongId does for songs, and gives null when none has the
// id.
TKvoTopHitsArtistItem* TKvoTopHitsArtistsItem::FindByArtistId(int32_t ArtistId) const {
    const int n = std::min(GetCount(), FMaxCount);
    for (int i = 0; i < n; ++i) {
        auto* e = static_cast<TKvoTopHitsArtistItem*>(GetEntry(i));
        if (e->ArtistId == ArtistId) return e;
    }
    return nullptr;
}

// Takes over Entry. When the artist is already shown, the title of the earlier entry replaces the
// one given, as the whole earlier entry is assigned before its count is raised.
int TKvoTopHitsArtistsItem::AddHit(TKvoTopHitsArtistItem* Entry) {
    if (!Entry) return -1;
    return AddHitEntry(Entry, FindByArtistId(Entry->ArtistId), Entry->HitCount, Entry->HitTime);
}

// ---- downloaded songs and search history (known to the stream only)

TKvoMyDownloadedSongItem::TKvoMyDownloadedSongItem(TUltraComponent* Owner)
    : TKvoMyHabitsItemObject(Owner), DownloadTime(KvoDefaultDateTime()) {}

void TKvoMyDownloadedSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoMyHabitsItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMyDownloadedSongItem*>(Target)) t->DownloadTime = DownloadTime;
}

void TKvoMyDownloadedSongItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) DownloadTime = KvoReadDateTime(Stream, KvoDefaultDateTime());
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoMyDownloadedSongItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteDateTime(DownloadTime);
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

// Downloads are ordered by their songs, not by DownloadTime.
int TKvoMyDownloadedSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoMyHabitsItemObject>(Other);
    return o ? CompareSongs(this, o) : UltraNotComparable;
}

TKvoMyDownloadedSongsItems::TKvoMyDownloadedSongsItems(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    // No limits are written or read for this list, so its record is the two markers followed
    // directly by the catalog's data.
    FStoresCounts = false;
}

TKvoMySearchHistoryItem::TKvoMySearchHistoryItem(TUltraComponent* Owner) : TKvoMyHabitsItemObject(Owner) {}

void TKvoMySearchHistoryItem::AssignTo(TUltraComponent* Target) const {
    TKvoMyHabitsItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMySearchHistoryItem*>(Target)) {
        t->KeyText = KeyText;
        t->SongCount = SongCount;
    }
}

void TKvoMySearchHistoryItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        // Text first, then the count, as saved; with a marker other than 1 both keep their present
        // values.
        KeyText = Stream->ReadString();
        SongCount = Stream->ReadInteger();
    }
    TKvoMyHabitsItemObject::LoadFromStream(Stream);
}

void TKvoMySearchHistoryItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(KeyText);
    Stream->WriteInteger(SongCount);
    TKvoMyHabitsItemObject::SaveToStream(Stream);
}

TKvoMySearchHistoryItems::TKvoMySearchHistoryItems(TUltraComponent* Owner) : TKvoMyHabitsItemsObject(Owner) {
    // Searches stay in the order in which they are added. The limits below follow the same rule as
    // SetMaxCount: 100 shown and 16 in reserve make 116.
    Sorted = false;
    FHasRealCount = true;
    FMaxCount = 100;
    FRealCount = 116;
}

// ---- the collection

TKvoAllMyHabitsLinks::TKvoAllMyHabitsLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    // Set before the lists are added, so that they stay in the order of the calls below, the same
    // order GroupItem and the stream use.
    Sorted = false;
    TKvoAllMyHabitsLinks::InitHeader();
    FFavorites = new TKvoMyFavoriteSongsItem(this);
    Add(FFavorites);
    FRecent = new TKvoRecentlyPlayedSongsItem(this);
    Add(FRecent);
    FTopSongs = new TKvoTopHitsSongsItem(this);
    Add(FTopSongs);
    FTopArtists = new TKvoTopHitsArtistsItem(this);
    Add(FTopArtists);
    // Must follow the creation of all four lists, since it sets a title on each without checking
    // for null.
    ApplyTitles();
}

void TKvoAllMyHabitsLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllMyHabits"), 0x10000, KvoLibraryDescription());
}

// Runs after a load as well as at construction, so the titles come from the current language texts
// and not from what the file held.
void TKvoAllMyHabitsLinks::ApplyTitles() {
    FFavorites->SetTitle(LocalGlobalText(QStringLiteral("MyFavoriteNodeTitle")));
    FRecent->SetTitle(LocalGlobalText(QStringLiteral("RecentlyPlayedNodeTitle")));
    FTopSongs->SetTitle(LocalGlobalText(QStringLiteral("TopHitsSongsNodeTitle")));
    FTopArtists->SetTitle(LocalGlobalText(QStringLiteral("TopHitsArtistsNodeTitle")));
}

// Adds up entries, not distinct songs: artists and entries in reserve count too, and a song in
// three lists counts three times. Lists of 3, 10, 66 and 12 give 91.
int TKvoAllMyHabitsLinks::SongCount() const {
    return FFavorites->GetCount() + FRecent->GetCount() + FTopSongs->GetCount() + FTopArtists->GetCount();
}

// The numbers are fixed and follow the order in which the constructor adds the lists; any other
// index gives null.
TUltraLinkObject* TKvoAllMyHabitsLinks::GroupItem(int Index) const {
    switch (Index) {
    case 0: return FFavorites;
    case 1: return FRecent;
    case 2: return FTopSongs;
    case 3: return FTopArtists;
    default: return nullptr;
    }
}

// Empties the lists but keeps the list objects, because the four pointers are used without a check
// everywhere else.
void TKvoAllMyHabitsLinks::Clear() {
    FFavorites->Clear();
    FRecent->Clear();
    FTopSongs->Clear();
    FTopArtists->Clear();
}

void TKvoAllMyHabitsLinks::LoadFromFileHeld(const QString& FileName) {
    try {
        LoadWholeFile(FileName);
    } catch (...) {
        // A load that fails part way may have filled some lists already; all are emptied before
        // the error goes on to the caller, so no half-read habits remain.
        Clear();
        throw;
    }
}

void TKvoAllMyHabitsLinks::LoadFromStream(TUltraStream* Stream) {
    // With a marker other than 1 no list is read and their contents stay as they were.
    if (Stream->ReadInteger() == 1) {
        FFavorites->LoadFromStream(Stream);
        FRecent->LoadFromStream(Stream);
        FTopSongs->LoadFromStream(Stream);
        FTopArtists->LoadFromStream(Stream);
    }
    ApplyTitles();
    // Comes last, as it can judge what is left in the stream only after all four lists have been
    // read.
    KvoThrowIfTheFileGoesOn(this, Stream);
}

// The lists are written one after another with no names or lengths between them, so changing their
// order or adding one makes existing files unreadable unless the marker and LoadFromStream change
// with it.
void TKvoAllMyHabitsLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    FFavorites->SaveToStream(Stream);
    FRecent->SaveToStream(Stream);
    FTopSongs->SaveToStream(Stream);
    FTopArtists->SaveToStream(Stream);
}
