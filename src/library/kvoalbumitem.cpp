/*
 * Albums and artists are sorted catalogs of references: an album lists its songs and an artist its
 * albums through reference objects, which are resolved to the item when one is asked for. An album
 * also keeps the references that point at itself, so that its destructor can take them out of
 * their owners. The cover goes through two steps, finding a readable file and then fetching the
 * picture for it, with flags that remember the result of each. Look-ups by id go through an id
 * index fed by GetIndexId, and Compare orders an item by the mode its parent asks for. Saving and
 * loading must keep the same order of fields.
 */
#include "library/kvoalbumitem.h"

#include "foundation/apppaths.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "library/kvocatalogrecord.h"
#include "library/kvolocaltime.h"
#include "library/kvomediamanager.h"
#include "library/kvorefitems.h"
#include "platform/platformpath.h"

// ---- TKvoCoverState

void TKvoCoverState::SetCoverFileName(const QString& Name) {
    // Setting the same name again keeps CoverBroken, so a file that could not be decoded is not
    // tried again. A new name clears both flags and is looked for at the next HasCover.
    if (Name == CoverFileName) return;
    CoverFileName = Name;
    CoverChecked = false;
    CoverBroken = false;
}

// False drops the picture and makes HasCover look for the file again, but CoverBroken stays. True
// sets the flag alone, after which GetCoverImage returns CoverImage as it is.
void TKvoCoverState::SetCoverLoaded(bool Value) {
    CoverLoaded = Value;
    if (!Value) {
        CoverChecked = false;
        CoverImage = QImage();
    }
}

// The answer is kept until CoverChecked is cleared, so a file that appears or goes away later is
// not noticed before that.
bool TKvoCoverState::HasCover(int32_t AlbumId) {
    if (CoverChecked) return CoverValided;
    CoverValided = false;
    // A stored name is tried as it stands, then below CoverPath(). The default file, named after
    // the album id, is used only when the name is empty or marked broken; a stored name found in
    // neither place gives false.
    QString name = CoverBroken ? QString() : CoverFileName;
    if (name.isEmpty()) {
        name = TKvoMediaManager::GetAlbumCoverFileName(AlbumId);
    } else if (!FileReadable(name)) {
        // The two parts are joined without a separator, so CoverPath() has to end with one.
        name = TKvoMediaManager::CoverPath() + name;
    }
    if (FileReadable(name)) {
        CoverValided = true;
        FoundFile = name;
    } else {
        FoundFile.clear();
    }
    CoverChecked = true;
    return CoverValided;
}

QImage TKvoCoverState::GetCoverImage(int32_t AlbumId) {
    if (!CoverLoaded && HasCover(AlbumId)) {
        // A picture that is already there is not fetched again. Without a manager, its resource or
        // its cover cache, the image stays null and is handled like one that cannot be decoded.
        if (CoverImage.isNull()) {
            TKvoMediaManager* m = GlobalMediaManager();
            if (m && m->Res && m->Res->CoverImages())
                if (const TBitmap32* img = m->Res->CoverImages()->GetCoverBitmap(PlatformPath::ToNative(FoundFile)))
                    CoverImage = img->Image();
        }
        if (!CoverImage.isNull()) {
            CoverLoaded = true;
        } else if (!CoverBroken && !CoverFileName.isEmpty()) {
            // Undecodable: the default cover file is used from now on, but
            // the stored name stays for the next run.
            CoverBroken = true;
            // Makes the next call run HasCover again, now with the default file. This call still
            // returns a null image. If the default fails too, CoverBroken is already set and the
            // state no longer changes.
            CoverChecked = false;
        }
    }
    return CoverImage;
}

// ---- TKvoAlbumItem

TKvoAlbumItem::TKvoAlbumItem(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner), ReleaseDate(1900, 1, 1) {
    Sorted = true;
    // The index behind FindChildById takes its keys from GetIndexId, here the song ids.
    UseIdIndex();
}

// The epoch moves first, so that links held elsewhere resolve again instead of using this album.
// The references to the album go next, then its own children, while the overrides of this class
// can still be called.
TKvoAlbumItem::~TKvoAlbumItem() {
    KvoBumpLinkEpoch();
    RemoveAllRefs();
    FreeAll();
}

void TKvoAlbumItem::SetArtistId(int32_t Value) {
    // The cached link belongs to the old id; without the reset ArtistItem would go on returning
    // the former artist.
    if (Value != FArtistId) FArtist.Reset();
    FArtistId = Value;
}

// Resolves the artist on first use and caches the link, which is why FArtist is mutable. Ids of
// zero or less mean no artist. A failed search is not cached, so an artist that is added later is
// found by the next call.
TKvoArtistItem* TKvoAlbumItem::ArtistItem() const {
    if (TKvoArtistItem* a = FArtist.Get()) return a;
    FArtist.Reset();
    if (FArtistId <= 0) return nullptr;
    TKvoMediaManager* m = GetManager();
    TKvoArtistItem* a = m ? m->Artists()->FindArtistById(FArtistId) : nullptr;
    if (a) FArtist.Set(a);
    return a;
}

// Sets the link alone: FArtistId, the value that SaveToStream writes, is left as it is.
void TKvoAlbumItem::SetArtistItem(TKvoArtistItem* Artist) {
    if (Artist) FArtist.Set(Artist);
    else FArtist.Reset();
}

TKvoSongItem* TKvoAlbumItem::GetSong(int Index) const {
    auto* ref = static_cast<TKvoRefSongItem*>(GetItem(Index));
    return ref ? ref->GetSongItem() : nullptr;
}

TKvoSongItem* TKvoAlbumItem::FindSongById(int32_t SongId) const {
    const int i = IndexOfSongId(SongId);
    return i >= 0 ? GetSong(i) : nullptr;
}

// Albums of fewer songs are searched one by one.
static constexpr int kSearchedAlbumSongs = 64;

int TKvoAlbumItem::IndexOfSongId(int32_t SongId) const {
    if (GetCount() >= kSearchedAlbumSongs && !TextIndexDisabled()) {
        // The id index knows every reference; the list, sorted by title,
        // gives its place.
        const TUltraLinkObject* ref = FindChildById(SongId);
        if (!ref) return -1;
        const int i = Find(ref);
        // The place is checked against the reference itself; if the sorted search misses it, the
        // loop below still finds the song.
        if (i >= 0 && GetItem(i) == ref) return i;
    }
    for (int i = 0; i < GetCount(); ++i) {
        const TKvoSongItem* s = GetSong(i);
        if (s && s->SongId == SongId) return i;
    }
    return -1;
}

int TKvoAlbumItem::IndexOfSongTitle(const QString& Text) const {
    const QByteArray key = KvoSortKey(Text);
    const int count = GetCount();
    if (count >= kSearchedAlbumSongs) {
        // The references are sorted by their songs' titles (one without its
        // song first): the first of that title, by halves.
        const TKvoKeyView k(key);
        // Finds the lowest position whose key is not below k. With 64 songs and the title at 10 to
        // 12, mid runs through 32, 16, 8, 12, 10 and 9, and lo ends at 10. Moving hi to mid on an
        // equal key is what gives the first of several equal titles.
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const TKvoSongItem* s = GetSong(mid);
            if (!s || KvoCompareKeys(s->TitleKey(), k) < 0) lo = mid + 1;
            else hi = mid;
        }
        if (lo < count) {
            const TKvoSongItem* s = GetSong(lo);
            if (s && s->TitleKey() == k) return lo;
        }
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const TKvoSongItem* s = GetSong(i);
        if (s && s->TitleKey() == key) return i;
    }
    return -1;
}

// Titles may repeat with different types, so the search goes on past a matching title until the
// type matches too.
int TKvoAlbumItem::IndexOfSongTitleAndType(const QString& Text, TKvoSongType Type) const {
    const QByteArray key = KvoSortKey(Text);
    for (int i = 0; i < GetCount(); ++i) {
        const TKvoSongItem* s = GetSong(i);
        if (s && s->TitleKey() == key && s->SongType == Type) return i;
    }
    return -1;
}

TKvoRefSongItem* TKvoAlbumItem::NewSongRef(TUltraComponent* Owner) { return new TKvoRefSongItem(Owner); }

// Takes Ref over. In AddState 2 it is deleted here, so the caller must not use the pointer
// afterwards without looking at AddState; the result of Add is returned either way.
int TKvoAlbumItem::AddSongRef(TKvoRefSongItem* Ref) {
    const int r = Add(Ref);
    if (AddState == 2) delete Ref;
    return r;
}

bool TKvoAlbumItem::AddBackRef(TKvoRefAlbumItem* Ref) {
    if (!Ref) return false;
    const auto shared = KvoSharedLinksLock(this);
    // A reference resolves again after any item was freed: register it once.
    for (auto* r : FBackRefs)
        if (r == Ref) return true;
    FBackRefs.push_back(Ref);
    return true;
}

// AddBackRef registers a reference once, so the first match is the only one. False means it was
// not registered.
bool TKvoAlbumItem::RemoveBackRef(TKvoRefAlbumItem* Ref) {
    const auto shared = KvoSharedLinksLock(this);
    for (size_t i = FBackRefs.size(); i-- > 0;) {
        if (FBackRefs[i] == Ref) {
            FBackRefs.erase(FBackRefs.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void TKvoAlbumItem::RemoveAllRefs() {
    // The list is moved out first, so a RemoveBackRef called during the deletions cannot change
    // the vector being walked.
    std::vector<TKvoRefAlbumItem*> refs = std::move(FBackRefs);
    FBackRefs.clear();
    for (size_t i = refs.size(); i-- > 0;) {
        // The link is cut before the reference is deleted, so the reference no longer leads to
        // this album while it goes away.
        refs[i]->FAlbum.Reset();
        refs[i]->DeleteFromOwner();
    }
}

bool TKvoAlbumItem::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    auto* r = dynamic_cast<const TKvoRefSongItem*>(Item);
    if (!r) return false;
    Id = r->SongId();
    return true;
}

void TKvoAlbumItem::AssignTo(TUltraComponent* Target) const {
    KvoAssignCatalog(this, Target, [this](TKvoAlbumItem& t) {
        t.AlbumId = AlbumId;
        t.SetArtistId(FArtistId);
        t.SetAlbumName(AlbumName());
        t.Genres = Genres;
        t.ReleaseDate = ReleaseDate;
        t.ResAlbumId = ResAlbumId;
        t.AlbumIntro = AlbumIntro;
        t.SetCoverFileName(CoverFileName());
        // Has to follow SetArtistId, which resets the target's link when the id changes.
        t.FArtist = FArtist;
    });
}

void TKvoAlbumItem::LoadFromStream(TUltraStream* Stream) {
    KvoLoadTitledCatalog(
        this, Stream,
        [&] {
            AlbumId = Stream->ReadInteger();
            // The name is only kept here and set after the base record has been read, since that
            // record sets the title field as well.
            QString name = Stream->ReadString();
            SetArtistId(Stream->ReadInteger());
            Genres = Stream->ReadString();
            ReleaseDate = KvoReadDate(Stream, QDate(1900, 1, 1), [this](const QDate& D) { ReleaseDate = D; });
            ResAlbumId = Stream->ReadInteger();
            AlbumIntro = Stream->ReadString();
            SetCoverFileName(Stream->ReadString());
            return name;
        },
        [this](const QString& Name) { SetAlbumName(Name); });
}

void TKvoAlbumItem::SaveToStream(TUltraStream* Stream) {
    // The record version; LoadFromStream reads the album's own fields only when it is 1.
    Stream->WriteInteger(1);
    Stream->WriteInteger(AlbumId);
    Stream->WriteString(AlbumName());
    Stream->WriteInteger(FArtistId);
    Stream->WriteString(Genres);
    Stream->WriteDate(ReleaseDate);
    Stream->WriteInteger(ResAlbumId);
    Stream->WriteString(AlbumIntro);
    Stream->WriteString(CoverFileName());
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

int TKvoAlbumItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoAlbumItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0: return KvoCompareInts(AlbumId, o->AlbumId);
    case 1: {
        const int c = KvoCompareKeys(TitleKey(), o->TitleKey());
        if (c != 0) return c;
        // Zero and negative ids count alike as no artist: -1 and 0 compare equal, and both come
        // before artist 7 under the same title.
        const int64_t a = FArtistId > 0 ? FArtistId : 0, b = o->FArtistId > 0 ? o->FArtistId : 0;
        return KvoCompareInts(a, b);
    }
    default: return UltraNotComparable;
    }
}

// ---- TKvoArtistItem

TKvoArtistItem::TKvoArtistItem(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) {
    Sorted = true;
    UseIdIndex();
}

TKvoArtistItem::~TKvoArtistItem() {
    KvoBumpLinkEpoch();
    FreeAll();
}

TKvoAlbumItem* TKvoArtistItem::GetAlbum(int Index) const {
    auto* ref = static_cast<TKvoRefAlbumItem*>(GetItem(Index));
    return ref ? ref->GetAlbumItem() : nullptr;
}

// Gives null both when the id is not in the index and when the reference finds no album, whereas
// GetAlbum raises for an album that cannot be found.
TKvoAlbumItem* TKvoArtistItem::FindAlbumById(int32_t AlbumId) const {
    auto* ref = static_cast<TKvoRefAlbumItem*>(FindChildById(AlbumId));
    return ref ? ref->FindAlbumItem() : nullptr;
}

int TKvoArtistItem::IndexOfAlbumName(const QString& Text) const {
    const QByteArray key = KvoSortKey(Text);
    for (int i = 0; i < GetCount(); ++i) {
        const TKvoAlbumItem* a = static_cast<TKvoRefAlbumItem*>(GetItem(i))->FindAlbumItem();
        if (a && a->TitleKey() == key) return i;
    }
    return -1;
}

// Adds up the albums' reference counts, so a song that is on two albums counts twice. Albums that
// cannot be found add nothing.
int TKvoArtistItem::SongCount() const {
    int n = 0;
    for (int i = 0; i < GetCount(); ++i) {
        if (const TKvoAlbumItem* a = static_cast<TKvoRefAlbumItem*>(GetItem(i))->FindAlbumItem())
            n += a->GetSongCount();
    }
    return n;
}

TKvoRefAlbumItem* TKvoArtistItem::NewAlbumRef(TUltraComponent* Owner) { return new TKvoRefAlbumItem(Owner); }

int TKvoArtistItem::AddAlbumRef(TKvoRefAlbumItem* Ref) {
    const int r = Add(Ref);
    if (AddState == 2) delete Ref;
    return r;
}

bool TKvoArtistItem::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    auto* r = dynamic_cast<const TKvoRefAlbumItem*>(Item);
    if (!r) return false;
    Id = r->AlbumId();
    return true;
}

void TKvoArtistItem::AssignTo(TUltraComponent* Target) const {
    KvoAssignCatalog(this, Target, [this](TKvoArtistItem& t) {
        t.ArtistId = ArtistId;
        t.SetArtistName(ArtistName());
        t.ArtistType = ArtistType;
    });
}

void TKvoArtistItem::LoadFromStream(TUltraStream* Stream) {
    KvoLoadTitledCatalog(
        this, Stream,
        [&] {
            ArtistId = Stream->ReadInteger();
            QString name = Stream->ReadString();
            // The type is one byte wide, so only the low byte is used: a stored 258 gives 2,
            // aitLocalFile.
            ArtistType = static_cast<TKvoArtistItemType>(Stream->ReadInteger() & 0xFF);
            return name;
        },
        [this](const QString& Name) { SetTitleField(Name); });
}

void TKvoArtistItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(ArtistId);
    Stream->WriteString(ArtistName());
    Stream->WriteInteger(ArtistType);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

int TKvoArtistItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoArtistItem>(Other);
    if (!o) return UltraNotComparable;
    const int type = static_cast<int>(ArtistType) - static_cast<int>(o->ArtistType);
    switch (ParentCompareMode()) {
    case 0: return type != 0 ? type : KvoCompareInts(ArtistId, o->ArtistId);
    case 1: return type != 0 ? type : KvoCompareKeys(TitleKey(), o->TitleKey());
    // The same id is a match whatever the type; otherwise type comes before id. Id 5 of type 2
    // equals id 5 of type 1, but comes after id 9 of type 1.
    case 2: {
        const int d = KvoCompareInts(ArtistId, o->ArtistId);
        if (d == 0) return 0;
        return type != 0 ? type : d;
    }
    case 3: {
        const int c = KvoCompareKeys(TitleKey(), o->TitleKey());
        if (c != 0) return c;
        // An artist without a type matches the name in any type. Only this side is asked: with
        // type 1 here and 2 in Other the result is -1.
        if (ArtistType == aitNone) return 0;
        return type;
    }
    default: return UltraNotComparable;
    }
}

// GetSong and GetAlbum cast the children to these classes without a check, so the casts and the
// classes named here must agree.
const std::type_info* TKvoAlbumItem::ChildClass() const { return &typeid(TKvoRefSongItem); }
const std::type_info* TKvoArtistItem::ChildClass() const { return &typeid(TKvoRefAlbumItem); }
