/*
 * Keeps the music library as sorted lists of files, folders, songs, albums, artists, combined
 * albums, genres and playlists, and reads and writes them as streams. An item is made by a New
 * method, which may take its id from the media manager, and joins its list only when it is added;
 * an add that is refused deletes the item. Look-ups go by id, by binary search on sort keys, by a
 * walk, or through side tables of paths, names and song references. Those tables hold bare
 * pointers or positions, so the hooks for adding, inserting, removing and clearing must keep them
 * in step with the items. Loading reads a leading version number and then the items, and the
 * library's own collections finish by checking that no bytes are left.
 */
#include "library/kvomediagroups.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "library/kvocatalogrecord.h"
#include "library/kvolocaltime.h"
#include "library/kvomediamanager.h"

#include <algorithm>
#include <atomic>

// Called last in a collection's LoadFromStream, when the whole record has been read; any earlier,
// the bytes still to come would count as left over.
void KvoThrowIfTheFileGoesOn(const TUltraLinkObject* Group, TUltraStream* Stream) {
    // A group inside another link object is followed by the rest of its owner's data, so bytes
    // left after it are normal. Only a group that stands alone in its stream is checked, and only
    // under strict reads.
    if (!Stream->StrictReads || dynamic_cast<const TUltraLinkObject*>(Group->Owner())) return;
    if (Stream->BytesLeft() <= 0) return;
    throw EUltraStreamError(QStringLiteral("The data file \"%1\" is damaged: %2 bytes follow its record")
                                .arg(Stream->FileName)
                                .arg(Stream->BytesLeft()));
}

QString KvoLibraryDescription() { return QStringLiteral("ZynPlayer music library data"); }

namespace {
// Collections keep compare mode 1.
void InitCollection(TKvoMediaItemObject* Group) {
    // The binary searches below depend on the items standing in order.
    Group->Sorted = true;
    // The compare mode is the low byte of Tag; the bits above it are kept, so 0x0203 becomes
    // 0x0201.
    Group->Tag = (Group->Tag & ~0xFF) | 1;
}

// Takes over Item whatever the outcome. When AddState is 2 after the add, the list has not kept
// the item: it is deleted here and null comes back, while Result still holds what Add returned. A
// caller must not use its own pointer to Item afterwards.
template <class T>
T* TakeOrFree(TUltraLinkObject* List, T* Item, int& Result) {
    Result = List->Add(Item);
    if (List->AddState == 2) {
        delete Item;
        return nullptr;
    }
    return Item;
}

// May be null. The New methods test for that and then leave the id as the item's constructor set
// it.
TKvoMediaManager* GroupsMediaManager() { return GlobalMediaManager(); }
}  // namespace

TKvoMediaGroupObject::TKvoMediaGroupObject(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

// ---- files

TKvoAllFileLinks::TKvoAllFileLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    UseIdIndex();
    // Named with its class because a constructor cannot reach an override in a derived class: that
    // part of the object does not exist yet.
    TKvoAllFileLinks::InitHeader();
}

// Called here, and not left to a base class, because virtual calls made from a base destructor no
// longer reach the overrides of this class.
TKvoAllFileLinks::~TKvoAllFileLinks() { FreeAll(); }

void TKvoAllFileLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllFiles"), 0x10000, KvoLibraryDescription());
}

// The file gets its id here but is not in the list yet: it has to go through AddFile, which also
// counts its size.
TKvoFileItem* TKvoAllFileLinks::NewFile() {
    auto* f = new TKvoFileItem(this);
    if (TKvoMediaManager* m = GroupsMediaManager()) f->FileId = TKvoMediaManager::NextId(m->MaxFileId);
    return f;
}

// Takes over File: after a refused add the pointer is dead, and only the returned value may be
// used. A negative KnownSize means the size is not known, and the disk is asked for it.
int TKvoAllFileLinks::AddFile(TKvoFileItem* File, int64_t KnownSize) {
    const int r = Add(File);
    if (AddState == 2) {
        delete File;
        return r;
    }
    // After the add, not before: AddToFilesSize recognises the first file by a count of 1, which
    // has to include this one.
    AddToFilesSize(File, KnownSize);
    return r;
}

TKvoFileItem* TKvoAllFileLinks::FindFileById(int32_t FileId) const {
    return static_cast<TKvoFileItem*>(FindChildById(FileId));
}

// Needs the list in the order of the files' name keys. The key of the wanted name is made once,
// then compared with the key of each item the search visits.
int TKvoAllFileLinks::IndexOfFileName(const QString& FileName) const {
    const QByteArray key = KvoSortKey(FileName);
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [](const auto& item, const QByteArray& k) {
        return KvoCompareKeys(static_cast<const TKvoFileItem*>(item.get())->NameKey(), k) < 0;
    });
    // The search stops at the first key that is not less, which may be a greater one: with keys a
    // and c, a search for b stops at c, and only this test turns that into -1.
    if (it == FItems.end() || static_cast<const TKvoFileItem*>(it->get())->NameKey() != key) return -1;
    return static_cast<int>(it - FItems.begin());
}

// A FilesSize of 0 stands for "not known", so only a positive total is returned at once. Otherwise
// the disk is asked about each file in turn, on the calling thread, and files that cannot be read
// are left out of the sum.
int64_t TKvoAllFileLinks::GetFilesSize() {
    if (FilesSize > 0) return FilesSize;
    int64_t sum = 0;
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        const QString& name = GetFile(i)->FileName();
        if (!FileReadable(name)) continue;
        SetProgress(i, n);
        sum += GetFileSizeByName(name);
    }
    // Stored straight in the field, so OnFilesSizeChanged is not called. A sum of 0 is not stored,
    // and the next call measures again.
    if (sum > 0) FilesSize = sum;
    return FilesSize;
}

// Brings the total up to date for a file already in the list. With a known total of 5000 and a
// KnownSize of 300 it becomes 5300 without a look at the disk.
void TKvoAllFileLinks::AddToFilesSize(TKvoFileItem* File, int64_t KnownSize) {
    // A size given by the caller is used even if the file cannot be read now. With neither a size
    // nor a readable file, the total stays as it is and no doubt is raised.
    if (!File || (KnownSize < 0 && !FileReadable(File->FileName()))) return;
    if (FilesSize > 0) {
        SetFilesSize(FilesSize + (KnownSize >= 0 ? KnownSize : GetFileSizeByName(File->FileName())));
    } else if (GetCount() == 1) {
        // The first file of an empty collection: its size is the sum.
        SetFilesSize(KnownSize >= 0 ? KnownSize : GetFileSizeByName(File->FileName()));
    } else {
        // The total is not known yet. Summing it here would ask the disk
        // about every file of the library for each file added (a scan adds
        // thousands, on the main thread): it is measured on a worker
        // instead, which this file then counts in.
        ++SizeDoubts;
        // SizeDoubts has gone up before the call, so a handler that reads it sees the new count.
        // The count rises even when no handler is set.
        if (OnFilesSizeInDoubt) OnFilesSizeInDoubt(this);
    }
}

// Handlers hear of real changes only, and find the new value already in FilesSize. Loading and
// GetFilesSize write the field directly and so tell nobody.
void TKvoAllFileLinks::SetFilesSize(int64_t Value) {
    if (Value == FilesSize) return;
    FilesSize = Value;
    if (OnFilesSizeChanged) OnFilesSizeChanged(this);
}

// The handler runs within the caller's loop, once for each file measured, so a slow one slows the
// measuring itself.
void TKvoAllFileLinks::SetProgress(int32_t Position, int32_t Max) {
    ProgressPosition = Position;
    ProgressMax = Max;
    if (OnProgress) OnProgress(this);
}

namespace {
// A count rather than a flag, so that scopes can nest: with two open, the end of the inner one
// leaves 1 and the scope stays active. Each thread has its own count, so a scope on one thread
// changes nothing for deletes on another.
thread_local int tl_goneFilesScopes = 0;
}  // namespace

// While a scope lives, Delete on this thread does not ask the disk about the files it removes. The
// scope must end on the thread that opened it, or the counts of both threads go wrong.
TKvoGoneFilesScope::TKvoGoneFilesScope() { ++tl_goneFilesScopes; }
TKvoGoneFilesScope::~TKvoGoneFilesScope() { --tl_goneFilesScopes; }
bool TKvoGoneFilesScope::Active() { return tl_goneFilesScopes > 0; }

// Removes a file and takes its size off a known total, or raises a doubt about that total when the
// size cannot be had.
void TKvoAllFileLinks::Delete(int Index) {
    TKvoFileItem* f = GetFile(Index);
    if (!f) return;
    bool change = false;
    int64_t total = 0;
    // A total not known yet stays so: it is not summed here, file by file
    // on the main thread.
    if (FilesSize > 0 && !TKvoGoneFilesScope::Active() && FileReadable(f->FileName())) {
        // Worked out before the item goes, because f must not be used after the base Delete. A
        // total of 1000 and a file of 300 give 700, which is set only afterwards.
        total = FilesSize - GetFileSizeByName(f->FileName());
        change = true;
    }
    // A file gone from the disk may still be in the known total: what it
    // held there is known no more, so the total is measured again.
    const bool doubt = !change && FilesSize > 0;
    TKvoMediaGroupObject::Delete(Index);
    // Set after the delete, so that a handler of the change finds the list already without the
    // file.
    if (change) SetFilesSize(total);
    if (doubt) {
        ++SizeDoubts;
        if (OnFilesSizeInDoubt) OnFilesSizeInDoubt(this);
    }
}

void TKvoAllFileLinks::LoadFromStream(TUltraStream* Stream) {
    const int version = Stream->ReadInteger();
    // Only version 2 carries the total. For other versions it stays 0, which the rest of the class
    // takes as not known yet.
    FilesSize = 0;
    if (version == 2) FilesSize = Stream->ReadInt64();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

// The order must match LoadFromStream: version, total, items. A total not known is written as 0
// and comes back as not known.
void TKvoAllFileLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(2);
    Stream->WriteInt64(FilesSize);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

// Answers true whatever the id is, 0 included, so no file is held back from the index.
bool TKvoAllFileLinks::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    Id = static_cast<const TKvoFileItem*>(Item)->FileId;
    return true;
}

// ---- folders

TKvoAllDirectoryLinks::TKvoAllDirectoryLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    UseIdIndex();
    TKvoAllDirectoryLinks::InitHeader();
}

TKvoAllDirectoryLinks::~TKvoAllDirectoryLinks() {
    // The path index holds bare pointers to the folders, so it is emptied before they are freed.
    FPathIndex.clear();
    FreeAll();
}

void TKvoAllDirectoryLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllDirectories"), 0x10000, KvoLibraryDescription());
}

TKvoDirectoryItem* TKvoAllDirectoryLinks::NewDirectoryItem() { return new TKvoDirectoryItem(this); }

// Folder may have been deleted on return. A caller that needs the folder afterwards has to look it
// up again, by its path for instance.
int TKvoAllDirectoryLinks::AddDirectory(TKvoDirectoryItem* Folder) {
    int r = 0;
    TakeOrFree(this, Folder, r);
    return r;
}

TKvoDirectoryItem* TKvoAllDirectoryLinks::FindDirectoryById(int32_t DirId) const {
    return static_cast<TKvoDirectoryItem*>(FindChildById(DirId));
}

// Answers from the path index without searching the list. Two paths with the same sort key count
// as the same folder.
TKvoDirectoryItem* TKvoAllDirectoryLinks::FindDirectoryByPath(const QString& Path) const {
    return FPathIndex.value(KvoSortKey(Path), nullptr);
}

// The key is the title, a space and the directory, so "Rock" and "D:/Music/Rock" give "Rock
// D:/Music/Rock". It has to be built just as the items' Key() is, or the binary search looks in
// the wrong place.
int TKvoAllDirectoryLinks::IndexOfDirectory(const QString& DirTitle, const QString& Directory) const {
    const QByteArray key = KvoSortKey(DirTitle + QLatin1Char(' ') + Directory);
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [](const auto& item, const QByteArray& k) {
        return KvoCompareKeys(static_cast<const TKvoDirectoryItem*>(item.get())->Key(), k) < 0;
    });
    if (it == FItems.end() || static_cast<const TKvoDirectoryItem*>(it->get())->Key() != key) return -1;
    return static_cast<int>(it - FItems.begin());
}

// Enters the folder without asking whether its path is listed already, where ItemAdded and
// ItemInserted keep the folder that came first.
void TKvoAllDirectoryLinks::AddPath(TUltraLinkObject* Item) {
    auto* d = static_cast<TKvoDirectoryItem*>(Item);
    FPathIndex.insert(KvoSortKey(d->Directory()), d);
}

// When two folders share a path, the one indexed first stays the one that FindDirectoryByPath
// returns.
void TKvoAllDirectoryLinks::ItemAdded(TUltraLinkObject* Item) {
    TKvoMediaGroupObject::ItemAdded(Item);
    const QByteArray key = KvoSortKey(static_cast<TKvoDirectoryItem*>(Item)->Directory());
    if (!FPathIndex.contains(key)) FPathIndex.insert(key, static_cast<TKvoDirectoryItem*>(Item));
}

// As in ItemAdded, the folder indexed first is kept, even if the new one now stands before it in
// the list.
void TKvoAllDirectoryLinks::ItemInserted(int Index, TUltraLinkObject* Item) {
    TKvoMediaGroupObject::ItemInserted(Index, Item);
    const QByteArray key = KvoSortKey(static_cast<TKvoDirectoryItem*>(Item)->Directory());
    if (!FPathIndex.contains(key)) FPathIndex.insert(key, static_cast<TKvoDirectoryItem*>(Item));
}

void TKvoAllDirectoryLinks::ItemRemoving(TUltraLinkObject* Item) {
    const QByteArray key = KvoSortKey(static_cast<TKvoDirectoryItem*>(Item)->Directory());
    auto it = FPathIndex.find(key);
    // The entry is erased only if it points to this very folder: removing a second folder with the
    // same path must not take away the entry of the first.
    if (it != FPathIndex.end() && it.value() == Item) FPathIndex.erase(it);
    TKvoMediaGroupObject::ItemRemoving(Item);
}

void TKvoAllDirectoryLinks::Clear() {
    // Before the base class lets the items go, so that no pointer to a dead folder stays in the
    // index.
    FPathIndex.clear();
    TKvoMediaGroupObject::Clear();
}

void TKvoAllDirectoryLinks::LoadFromStream(TUltraStream* Stream) {
    FPathIndex.clear();
    // The number must be read to bring the stream to the items, but no value of it changes what
    // follows.
    if (Stream->ReadInteger() == 1) {
    }
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllDirectoryLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

bool TKvoAllDirectoryLinks::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    Id = static_cast<const TKvoDirectoryItem*>(Item)->DirId;
    return true;
}

// ---- songs

TKvoAllSongLinks::TKvoAllSongLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    UseIdIndex();
    TKvoAllSongLinks::InitHeader();
}

TKvoAllSongLinks::~TKvoAllSongLinks() { FreeAll(); }

void TKvoAllSongLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllSongs"), 0x10000, KvoLibraryDescription());
}

// A positive SongId is used as given and the manager is not asked: 17 stays 17. With 0 or less,
// the id comes from the manager's MaxSongId. The song still has to be added to the list by the
// caller.
TKvoSongItem* TKvoAllSongLinks::NewSong(int32_t SongId) {
    auto* s = new TKvoSongItem(this);
    if (SongId > 0) s->SongId = SongId;
    else if (TKvoMediaManager* m = GroupsMediaManager()) s->SongId = TKvoMediaManager::NextId(m->MaxSongId);
    return s;
}

TKvoSongItem* TKvoAllSongLinks::FindSongById(int32_t SongId) const {
    return static_cast<TKvoSongItem*>(FindChildById(SongId));
}

void TKvoAllSongLinks::LoadFromStream(TUltraStream* Stream) {
    // Read only to get past it: the items that follow are read the same way for any version.
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllSongLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

bool TKvoAllSongLinks::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    Id = static_cast<const TKvoSongItem*>(Item)->SongId;
    return true;
}

// ---- albums

TKvoAllAlbumLinks::TKvoAllAlbumLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    UseIdIndex();
    TKvoAllAlbumLinks::InitHeader();
}

TKvoAllAlbumLinks::~TKvoAllAlbumLinks() { FreeAll(); }

void TKvoAllAlbumLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllAlbums"), 0x10000, KvoLibraryDescription());
}

// Chooses the id as NewSong does: a positive AlbumId is kept, anything else takes one from
// MaxAlbumId.
TKvoAlbumItem* TKvoAllAlbumLinks::NewAlbum(int32_t AlbumId) {
    auto* a = new TKvoAlbumItem(this);
    if (AlbumId > 0) a->AlbumId = AlbumId;
    else if (TKvoMediaManager* m = GroupsMediaManager()) a->AlbumId = TKvoMediaManager::NextId(m->MaxAlbumId);
    return a;
}

TKvoAlbumItem* TKvoAllAlbumLinks::FindAlbumById(int32_t AlbumId) const {
    return static_cast<TKvoAlbumItem*>(FindChildById(AlbumId));
}

// Needs the albums ordered by title key and then by artist id. An ArtistId of 0 or less asks for
// the title alone. With "Live" by artists 3 and 8, asking for 8 skips the first and finds the
// second, while asking for 0 finds the one by 3.
int TKvoAllAlbumLinks::IndexOfAlbum(int32_t ArtistId, const QString& AlbumName) const {
    const QByteArray key = KvoSortKey(AlbumName);
    const int64_t artist = ArtistId > 0 ? ArtistId : 0;
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [&](const auto& item, const QByteArray& k) {
        auto* a = static_cast<const TKvoAlbumItem*>(item.get());
        const int c = KvoCompareKeys(a->TitleKey(), k);
        if (c != 0) return c < 0;
        // With no artist asked for, albums of the same title are never less, so the search stops
        // at the first of them. Negative artist ids are compared as 0.
        return artist > 0 && std::max<int64_t>(a->ArtistId(), 0) < artist;
    });
    if (it == FItems.end()) return -1;
    auto* a = static_cast<const TKvoAlbumItem*>(it->get());
    if (a->TitleKey() != key) return -1;
    // The search may have stopped at the same title by an artist with a higher id, which is not
    // the album asked for.
    if (artist > 0 && a->ArtistId() != artist) return -1;
    return static_cast<int>(it - FItems.begin());
}

void TKvoAllAlbumLinks::LoadFromStream(TUltraStream* Stream) {
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllAlbumLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

bool TKvoAllAlbumLinks::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    Id = static_cast<const TKvoAlbumItem*>(Item)->AlbumId;
    return true;
}

// ---- artists

TKvoAllArtistLinks::TKvoAllArtistLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    UseIdIndex();
    TKvoAllArtistLinks::InitHeader();
}

TKvoAllArtistLinks::~TKvoAllArtistLinks() { FreeAll(); }

void TKvoAllArtistLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllArtists"), 0x10000, KvoLibraryDescription());
}

TKvoArtistItem* TKvoAllArtistLinks::NewArtistItem() { return new TKvoArtistItem(this); }

int TKvoAllArtistLinks::AddArtist(TKvoArtistItem* Artist) {
    // Compare mode 1 is set again before every add, because the new artist's place depends on it
    // and IndexOfArtistName searches in that order.
    Tag = (Tag & ~0xFF) | 1;
    int r = 0;
    TakeOrFree(this, Artist, r);
    return r;
}

TKvoArtistItem* TKvoAllArtistLinks::FindArtistById(int32_t ArtistId) const {
    return static_cast<TKvoArtistItem*>(FindChildById(ArtistId));
}

// Needs the artists ordered by type first and by title key within a type, so a name can be
// searched for in one type at a time.
int TKvoAllArtistLinks::IndexOfArtistName(const QString& ArtistName, TKvoArtistItemType ArtistType) const {
    const QByteArray key = KvoSortKey(ArtistName);
    auto findIn = [&](int type) -> int {
        // The 0 is only there because lower_bound wants a value; the comparison uses the captured
        // type and key instead.
        auto it = std::lower_bound(FItems.begin(), FItems.end(), 0, [&](const auto& item, int) {
            auto* a = static_cast<const TKvoArtistItem*>(item.get());
            if (a->ArtistType != type) return a->ArtistType < type;
            return KvoCompareKeys(a->TitleKey(), key) < 0;
        });
        if (it == FItems.end()) return -1;
        auto* a = static_cast<const TKvoArtistItem*>(it->get());
        return a->ArtistType == type && a->TitleKey() == key ? static_cast<int>(it - FItems.begin()) : -1;
    };
    if (ArtistType != aitNone) return findIn(ArtistType);
    // A probe without a type matches an artist of any type.
    const int last = GetCount() ? static_cast<const TKvoArtistItem*>(GetItem(GetCount() - 1))->ArtistType : 0;
    // The last artist has the highest type, so the loop can end there. With types 1 and 3 in the
    // list, t runs from 0 to 3, and a name found in both gives the artist of type 1. An empty list
    // costs one search, which finds nothing.
    for (int t = 0; t <= last; ++t) {
        const int i = findIn(t);
        if (i >= 0) return i;
    }
    return -1;
}

void TKvoAllArtistLinks::LoadFromStream(TUltraStream* Stream) {
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllArtistLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

bool TKvoAllArtistLinks::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    Id = static_cast<const TKvoArtistItem*>(Item)->ArtistId;
    return true;
}

// ---- combined albums

TKvoCombineAlbumItem::TKvoCombineAlbumItem(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) { Sorted = true; }

// Null both when there is no entry at Index and when the entry has no song to give, so the result
// has to be tested, as IndexOfSongTitleAndType does.
TKvoSongItem* TKvoCombineAlbumItem::GetSong(int Index) const {
    auto* ref = static_cast<TKvoRefSongItem*>(GetItem(Index));
    return ref ? ref->GetSongItem() : nullptr;
}

// Walks the entries, since title and type belong to the songs behind the references. Entries
// without a song are passed over, and the first match wins.
int TKvoCombineAlbumItem::IndexOfSongTitleAndType(const QString& Title, TKvoSongType Type) const {
    const QByteArray key = KvoSortKey(Title);
    for (int i = 0; i < GetCount(); ++i) {
        const TKvoSongItem* s = GetSong(i);
        if (s && s->TitleKey() == key && s->SongType == Type) return i;
    }
    return -1;
}

TKvoRefSongItem* TKvoCombineAlbumItem::NewSongRef(TUltraComponent* Owner) { return new TKvoRefSongItem(Owner); }

int TKvoCombineAlbumItem::AddSongRef(TKvoRefSongItem* Ref) {
    int r = 0;
    TakeOrFree(this, Ref, r);
    return r;
}

void TKvoCombineAlbumItem::AssignTo(TUltraComponent* Target) const {
    // A field added to this class has to be copied here, and also read and written in the same
    // place by LoadFromStream and SaveToStream.
    KvoAssignCatalog(this, Target, [this](TKvoCombineAlbumItem& t) {
        t.AlbumId = AlbumId;
        t.SetAlbumName(AlbumName());
        t.SetCoverFileName(CoverFileName());
        t.ReleaseDate = ReleaseDate;
    });
}

void TKvoCombineAlbumItem::LoadFromStream(TUltraStream* Stream) {
    KvoLoadTitledCatalog(
        this, Stream,
        [&] {
            // The fields are read in the order SaveToStream writes them. The name is returned
            // rather than set on the spot; the last lambda is what sets it.
            AlbumId = Stream->ReadInteger();
            QString name = Stream->ReadString();
            SetCoverFileName(Stream->ReadString());
            // The setter may run after this read, once an ambiguous day and month order is
            // settled. It holds this, so the item must still be alive then.
            ReleaseDate = KvoReadDate(Stream, QDate(), [this](const QDate& D) { ReleaseDate = D; });
            return name;
        },
        [this](const QString& Name) { SetAlbumName(Name); });
}

void TKvoCombineAlbumItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(AlbumId);
    Stream->WriteString(AlbumName());
    Stream->WriteString(CoverFileName());
    Stream->WriteDate(ReleaseDate);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

// Follows the compare mode of the list that holds the album: by id in mode 0, by title key in mode
// 1. The collection of combined albums is set to mode 1.
int TKvoCombineAlbumItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoCombineAlbumItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0: return KvoCompareInts(AlbumId, o->AlbumId);
    case 1: return KvoCompareKeys(TitleKey(), o->TitleKey());
    default: return UltraNotComparable;
    }
}

TKvoAllCombineAlbumLinks::TKvoAllCombineAlbumLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
}

TKvoCombineAlbumItem* TKvoAllCombineAlbumLinks::NewCombineAlbum() {
    auto* c = new TKvoCombineAlbumItem(this);
    if (TKvoMediaManager* m = GroupsMediaManager()) c->AlbumId = TKvoMediaManager::NextId(m->MaxCombineAlbumId);
    return c;
}

// Looks the name up in a table of title keys and positions, after checking that the table still
// fits the list. The check compares the pointers one by one: a table made for A, B no longer fits
// a list of B, A and is made again. The old pointers are only compared, never followed.
int TKvoAllCombineAlbumLinks::IndexOfAlbumName(const QString& Name) const {
    bool same = FNamesValid && FNamesOrder.size() == FItems.size();
    for (size_t i = 0; same && i < FNamesOrder.size(); ++i) same = FNamesOrder[i] == FItems[i].get();
    if (!same) MakeNames();
    return FNames.value(KvoSortKey(Name), -1);
}

// Runs within a const look-up but writes the table, so two threads must not look names up in the
// same collection at once.
void TKvoAllCombineAlbumLinks::MakeNames() const {
    FNames.clear();
    FNames.reserve(GetCount());
    FNamesOrder.resize(FItems.size());
    // From the last to the first, so a key shared by several keeps the
    // first of them.
    for (int i = GetCount() - 1; i >= 0; --i) {
        FNamesOrder[static_cast<size_t>(i)] = GetItem(i);
        FNames.insert(GetCombineAlbum(i)->TitleKey().ToByteArray(), i);
    }
    FNamesValid = true;
}

// Expects Item to be in the list already, so the recorded order has to be exactly one shorter than
// the list. If it is not, or Item stands elsewhere, the table is dropped and the next look-up
// makes it again.
void TKvoAllCombineAlbumLinks::NoteNameAt(int Index, TUltraLinkObject* Item) {
    // An import adds the combined albums one by one between look-ups: each
    // goes into the table as it comes rather than the table being made again.
    if (!FNamesValid || FNamesOrder.size() + 1 != FItems.size() || GetItem(Index) != Item) {
        ForgetNames();
        return;
    }
    // The items from Index on have moved up by one. Inserting at 1 among names at 0, 1 and 2 turns
    // the last two into 2 and 3 and leaves 1 for the new one.
    for (auto it = FNames.begin(); it != FNames.end(); ++it)
        if (it.value() >= Index) ++it.value();
    FNamesOrder.insert(FNamesOrder.begin() + Index, Item);
    const QByteArray key = static_cast<TKvoCombineAlbumItem*>(Item)->TitleKey().ToByteArray();
    // For a title that is there already, the lower position is kept, which is the rule MakeNames
    // follows too.
    auto it = FNames.find(key);
    if (it == FNames.end()) FNames.insert(key, Index);
    else if (it.value() > Index) it.value() = Index;
}

void TKvoAllCombineAlbumLinks::ItemAdded(TUltraLinkObject* Item) {
    // An added item is expected to be the last one; if it is not, NoteNameAt notices and drops the
    // table.
    NoteNameAt(GetCount() - 1, Item);
    TKvoMediaGroupObject::ItemAdded(Item);
}

void TKvoAllCombineAlbumLinks::ChildLoaded(TUltraLinkObject* Item, int Index, int Count) {
    // Names are not entered one by one during a load: the first look-up after it makes the table
    // in one go.
    ForgetNames();
    TKvoMediaGroupObject::ChildLoaded(Item, Index, Count);
}

void TKvoAllCombineAlbumLinks::ItemInserted(int Index, TUltraLinkObject* Item) {
    NoteNameAt(Index, Item);
    TKvoMediaGroupObject::ItemInserted(Index, Item);
}

void TKvoAllCombineAlbumLinks::ItemRemoving(TUltraLinkObject* Item) {
    // Removing an item shifts the positions of all those behind it, so the table is dropped rather
    // than corrected.
    ForgetNames();
    TKvoMediaGroupObject::ItemRemoving(Item);
}

void TKvoAllCombineAlbumLinks::Clear() {
    ForgetNames();
    TKvoMediaGroupObject::Clear();
}

// The pointer check in IndexOfAlbumName cannot see a new title, as the album stays the same object
// in the same place. Without this the old name would still be found.
void TKvoAllCombineAlbumLinks::ChildRetitled(TUltraLinkObject* Child) {
    // A new combined album is named before it is added.
    if (FNamesValid && IndexOf(Child) >= 0) ForgetNames();
    TKvoMediaGroupObject::ChildRetitled(Child);
}

// This collection sets up no id index, so the list is walked and the first match is returned.
int TKvoAllCombineAlbumLinks::IndexOfAlbumId(int32_t AlbumId) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetCombineAlbum(i)->AlbumId == AlbumId) return i;
    return -1;
}

void TKvoAllCombineAlbumLinks::LoadFromStream(TUltraStream* Stream) {
    ForgetNames();
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllCombineAlbumLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

// ---- genres

TKvoGenreItems::TKvoGenreItems(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) { Sorted = true; }

TKvoSongItem* TKvoGenreItems::GetSong(int Index) const {
    auto* ref = static_cast<TKvoRefSongItem*>(GetItem(Index));
    return ref ? ref->GetSongItem() : nullptr;
}

TKvoGenreItems::~TKvoGenreItems() = default;

int TKvoGenreItems::IndexOfSongIdWalking(int32_t SongId) const {
    // By the entries' own ids: looking each song up would make adding n
    // songs cost n * n lookups. Ids are never reused, so an entry with a
    // live song's id is that song's.
    for (int i = 0; i < GetCount(); ++i) {
        const auto* ref = static_cast<const TKvoRefSongItem*>(GetItem(i));
        if (ref && ref->SongId() == SongId) return i;
    }
    return -1;
}

// Does nothing while there is no index: the first look-up builds it from the whole list. The first
// reference seen for a song is kept; a second one only sets Doubled, after which look-ups walk the
// list.
void TKvoGenreItems::IndexRef(const TUltraLinkObject* Item) const {
    const auto* ref = dynamic_cast<const TKvoRefSongItem*>(Item);
    if (!ref || !FSongIndex) return;
    auto it = FSongIndex->Refs.find(ref->SongId());
    if (it == FSongIndex->Refs.end()) FSongIndex->Refs.insert(ref->SongId(), ref);
    else if (it.value() != ref) FSongIndex->Doubled = true;
}

// The index gives the reference and not its position, since positions shift with each insert; the
// position is worked out afterwards. With songs 5, 9 and 5 in the list, the third entry sets
// Doubled, and a look-up of 5 walks and returns 0. The index is built and dropped within this
// const method, so one genre must not be searched from two threads at once.
int TKvoGenreItems::IndexOfSongId(int32_t SongId) const {
    if (SongId <= 0) return -1;
    // A song listed twice: its first reference is the one found.
    if (FSongIndex && FSongIndex->Doubled) return IndexOfSongIdWalking(SongId);
    if (!FSongIndex) {
        FSongIndex = std::make_unique<TSongIndex>();
        FSongIndex->Refs.reserve(GetCount());
        for (int i = 0; i < GetCount(); ++i) IndexRef(GetItem(i));
        if (FSongIndex->Doubled) return IndexOfSongIdWalking(SongId);
    }
    const TUltraLinkObject* ref = FSongIndex->Refs.value(SongId, nullptr);
    if (!ref) return -1;
    // A reference whose id changed since it was indexed: made again.
    if (static_cast<const TKvoRefSongItem*>(ref)->SongId() != SongId) {
        // This call is answered by a walk, and the next one builds a new index with the current
        // ids.
        FSongIndex.reset();
        return IndexOfSongIdWalking(SongId);
    }
    // Its place: by the sort order, else (a song that cannot be compared)
    // by a look for the reference itself.
    const int i = Find(ref);
    // The sort order may lead to another entry that compares equal, so the entry found must be the
    // very reference looked for.
    if (i >= 0 && GetItem(i) == ref) return i;
    return IndexOf(ref);
}

void TKvoGenreItems::ItemAdded(TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemAdded(Item);
    IndexRef(Item);
}

void TKvoGenreItems::ItemInserted(int Index, TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemInserted(Index, Item);
    IndexRef(Item);
}

void TKvoGenreItems::ItemRemoving(TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemRemoving(Item);
    if (!FSongIndex) return;
    // The removal may take away the only double, which the flag alone cannot tell. A new index is
    // made at the next look-up and sets the flag again only if a double is left.
    if (FSongIndex->Doubled) {
        FSongIndex.reset();
        return;
    }
    const auto* ref = dynamic_cast<const TKvoRefSongItem*>(Item);
    if (!ref) return;
    auto it = FSongIndex->Refs.find(ref->SongId());
    if (it != FSongIndex->Refs.end() && it.value() == ref) FSongIndex->Refs.erase(it);
    else FSongIndex.reset();  // indexed under another id: made again
}

void TKvoGenreItems::Clear() {
    // Dropped first, because it holds bare pointers to the entries that are about to go.
    FSongIndex.reset();
    TKvoMediaCatalogObject::Clear();
}

TKvoRefSongItem* TKvoGenreItems::NewSongRef(TUltraComponent* Owner) { return new TKvoRefSongItem(Owner); }

int TKvoGenreItems::AddSongRef(TKvoRefSongItem* Ref) {
    int r = 0;
    TakeOrFree(this, Ref, r);
    return r;
}

void TKvoGenreItems::LoadFromStream(TUltraStream* Stream) {
    FSongIndex.reset();
    Stream->ReadInteger();
    TKvoMediaCatalogObject::LoadFromStream(Stream);
}

void TKvoGenreItems::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

int TKvoGenreItems::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoGenreItems>(Other);
    if (!o) return UltraNotComparable;
    return KvoCompareKeys(TitleKey(), o->TitleKey());
}

TKvoAllGenresLinks::TKvoAllGenresLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) { InitCollection(this); }

TKvoGenreItems* TKvoAllGenresLinks::NewGenre() { return new TKvoGenreItems(this); }

// Relies on the genres being ordered by title key, as TKvoGenreItems::Compare orders them. Null
// when no genre has that name.
TKvoGenreItems* TKvoAllGenresLinks::FindGenreByName(const QString& Name) const {
    const QByteArray key = KvoSortKey(Name);
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [](const auto& item, const QByteArray& k) {
        return KvoCompareKeys(static_cast<const TKvoGenreItems*>(item.get())->TitleKey(), k) < 0;
    });
    if (it == FItems.end()) return nullptr;
    auto* g = static_cast<TKvoGenreItems*>(it->get());
    return g->TitleKey() == key ? g : nullptr;
}

// Genre and Index are set only when the answer is true; otherwise they keep what the caller put
// there.
bool TKvoAllGenresLinks::FindSongInGenres(int32_t SongId, TKvoGenreItems*& Genre, int& Index) const {
    // The last genre that lists the song: looked for from the last, each
    // by its index of the songs.
    for (int g = GetCount() - 1; g >= 0; --g) {
        TKvoGenreItems* genre = GetGenre(g);
        const int i = genre ? genre->IndexOfSongId(SongId) : -1;
        if (i < 0) continue;
        Genre = genre;
        Index = i;
        return true;
    }
    return false;
}

void TKvoAllGenresLinks::LoadFromStream(TUltraStream* Stream) {
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllGenresLinks::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}

// ---- playlists

TKvoPlaylistItem::TKvoPlaylistItem(TUltraComponent* Owner)
    : TKvoMediaItemObject(Owner), FSongItem(std::make_unique<TKvoRefSongItem>(this)) {}

void TKvoPlaylistItem::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    // Each entry owns a song reference of its own, so the content is assigned and not the pointer.
    // A target of another type gets only what the base class copies.
    if (auto* t = dynamic_cast<TKvoPlaylistItem*>(Target)) t->FSongItem->Assign(FSongItem.get());
}

void TKvoPlaylistItem::LoadFromStream(TUltraStream* Stream) {
    // The song reference comes before the base class's data, and only in version 1. For any other
    // number the reference is left as it was.
    if (Stream->ReadInteger() == 1) FSongItem->LoadFromStream(Stream);
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoPlaylistItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    FSongItem->SaveToStream(Stream);
    TKvoMediaItemObject::SaveToStream(Stream);
}

int TKvoPlaylistItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoPlaylistItem>(Other);
    if (!o) return UltraNotComparable;
    return FSongItem->Compare(o->FSongItem.get());
}

namespace {
// Playlists may be made on a reader thread as the library loads.
std::atomic<uint64_t> g_playlistSerial{0};
}  // namespace

TKvoPlaylistItems::TKvoPlaylistItems(TUltraComponent* Owner)
    : TKvoMediaCatalogObject(Owner), FSerial(g_playlistSerial.fetch_add(1, std::memory_order_relaxed) + 1) {
    Sorted = true;
}

TKvoPlaylistItem* TKvoPlaylistItems::NewItem() { return new TKvoPlaylistItem(this); }

int TKvoPlaylistItems::AddItem(TKvoPlaylistItem* Entry) {
    int r = 0;
    TakeOrFree(this, Entry, r);
    return r;
}

// Returns the index that the first song's add gave, or -1 if the list has no song but nulls. For
// null, A, B that is the index of A at the time it was added.
int TKvoPlaylistItems::AddSongs(const std::vector<TKvoSongItem*>& Songs) {
    int first = -1;
    bool any = false;
    for (TKvoSongItem* s : Songs) {
        if (!s) continue;
        TKvoPlaylistItem* e = NewItem();
        // The id has to be set before AddItem, because entries are compared by their song
        // references.
        e->SongItem()->SetSongId(s->SongId);
        const int r = AddItem(e);
        if (!any) {
            first = r;
            any = true;
        }
    }
    return first;
}

void TKvoPlaylistItems::LoadFromStream(TUltraStream* Stream) {
    Stream->ReadInteger();
    TKvoMediaCatalogObject::LoadFromStream(Stream);
}

void TKvoPlaylistItems::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

int TKvoPlaylistItems::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoPlaylistItems>(Other);
    if (!o) return UltraNotComparable;
    return KvoCompareKeys(TitleKey(), o->TitleKey());
}

TKvoAllPlaylistsLinks::TKvoAllPlaylistsLinks(TUltraComponent* Owner) : TKvoMediaGroupObject(Owner) {
    InitCollection(this);
    TKvoAllPlaylistsLinks::InitHeader();
}

void TKvoAllPlaylistsLinks::InitHeader() {
    SetHeader(QStringLiteral("MediaLinkAllPlaylists"), 0x10000, KvoLibraryDescription());
}

TKvoPlaylistItems* TKvoAllPlaylistsLinks::NewPlaylistItems() { return new TKvoPlaylistItems(this); }

// The change is reported even if the playlist was refused and deleted. The handler gets the
// collection, not the playlist.
int TKvoAllPlaylistsLinks::AddPlaylist(TKvoPlaylistItems* Playlist) {
    int r = 0;
    TakeOrFree(this, Playlist, r);
    if (OnPlaylistChanged) OnPlaylistChanged(this);
    return r;
}

int TKvoAllPlaylistsLinks::IndexOfPlaylistName(const QString& Name) const {
    // An empty name finds nothing, even if some playlist has no title.
    if (Name.isEmpty()) return -1;
    const QByteArray key = KvoSortKey(Name);
    for (int i = 0; i < GetCount(); ++i)
        if (GetPlaylist(i)->TitleKey() == key) return i;
    return -1;
}

// A serial stays with its playlist through renaming and moving, so it can be kept where a pointer
// might outlive the playlist. Null means that the playlist is not in this collection.
TKvoPlaylistItems* TKvoAllPlaylistsLinks::FindPlaylistBySerial(uint64_t Serial) const {
    for (int i = 0; i < GetCount(); ++i)
        if (TKvoPlaylistItems* p = GetPlaylist(i); p && p->Serial() == Serial) return p;
    return nullptr;
}

// Gives the last playlist that lists the song, and the first entry for it there: the break leaves
// only the inner loop, so a later playlist overwrites the result. If playlists 0 and 2 both have
// the song, the answer is 2. When nothing is found, Playlist and Index are left untouched.
bool TKvoAllPlaylistsLinks::FindSongInPlaylists(int32_t SongId, TKvoPlaylistItems*& Playlist, int& Index) const {
    bool found = false;
    for (int p = 0; p < GetCount(); ++p) {
        TKvoPlaylistItems* list = GetPlaylist(p);
        for (int i = 0; i < list->GetCount(); ++i) {
            if (list->GetItem(i)->SongItem()->SongId() == SongId) {
                Playlist = list;
                Index = i;
                found = true;
                break;
            }
        }
    }
    return found;
}

void TKvoAllPlaylistsLinks::LoadFromStream(TUltraStream* Stream) {
    Stream->ReadInteger();
    TKvoMediaGroupObject::LoadFromStream(Stream);
    KvoThrowIfTheFileGoesOn(this, Stream);
}

void TKvoAllPlaylistsLinks::SaveToStream(TUltraStream* Stream) {
    // LoadFromStream takes one integer off the stream before the items, so one has to be written
    // here.
    Stream->WriteInteger(1);
    TKvoMediaGroupObject::SaveToStream(Stream);
}
