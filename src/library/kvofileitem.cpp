/*
 * Keeps media files and the folders that list them through references sorted by file id. A file
 * holds the ids of its song and folder and asks the manager for the items each time. A folder
 * finds a file by id through the id index, and by name through a second index that is built on the
 * first look-up in a large folder. That name index is used only while its file count and the
 * global rename counter still match, and it is dropped when children are inserted, removed or
 * replaced. Names and titles are stored together with sort keys, so they have to be changed
 * through their setters.
 */
#include "library/kvofileitem.h"

#include "foundation/ultrastream.h"
#include "library/kvomediamanager.h"
#include "library/kvorefitems.h"

#include <atomic>

namespace {
// Counts renames of files in any folder, so one rename makes the name index of each folder out of
// date. Relaxed access is enough for a plain counter, but it puts no order on other memory.
std::atomic<uint64_t> g_fileRenameEpoch{0};
// Folders with fewer files are searched one by one: no index is kept.
constexpr int kIndexedFolderFiles = 64;
}  // namespace

uint64_t KvoFileRenameEpoch() { return g_fileRenameEpoch.load(std::memory_order_relaxed); }

// ---- TKvoFileItem

TKvoFileItem::TKvoFileItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) { Sorted = true; }

// Makes links to files resolve again, so that none goes on using this one.
TKvoFileItem::~TKvoFileItem() { KvoBumpLinkEpoch(); }

void TKvoFileItem::SetFileName(const QString& Name) {
    // Compared before FFileName is overwritten. The first name given to a file is not a rename, so
    // loading new files leaves the name indexes valid.
    if (!FFileName.isEmpty() && FFileName != Name) g_fileRenameEpoch.fetch_add(1, std::memory_order_relaxed);
    FFileName = Name;
    FNameKey.Set(Name);
    KvoBumpTextEpoch();
}

// Looked up by id every time (one look into the collection's table): a file
// keeps no pointer that a change of SongId or DirId could leave stale.
TKvoSongItem* TKvoFileItem::GetSongItem() const {
    TKvoMediaManager* m = GetManager();
    return m ? m->Songs()->FindSongById(SongId) : nullptr;
}

TKvoDirectoryItem* TKvoFileItem::GetDirectoryItem() const {
    TKvoMediaManager* m = GetManager();
    return m ? m->Directories()->FindDirectoryById(DirId) : nullptr;
}

void TKvoFileItem::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoFileItem*>(Target);
    if (!t) return;
    t->FileId = FileId;
    t->DirId = DirId;
    // The setter also renews the target's name key, and counts a rename when the target had
    // another name.
    t->SetFileName(FFileName);
    t->SongType = SongType;
    t->SongId = SongId;
    t->FileSize = FileSize;
    t->SongLength = SongLength;
}

void TKvoFileItem::LoadFromStream(TUltraStream* Stream) {
    // With another version the file's own fields keep their values and only the base record is
    // read.
    if (Stream->ReadInteger() == 1) {
        FileId = Stream->ReadInteger();
        DirId = Stream->ReadInteger();
        SetFileName(Stream->ReadString());
        SongType = static_cast<TKvoSongType>(Stream->ReadInteger() & 0xFF);
        SongId = Stream->ReadInteger();
        FileSize = Stream->ReadInteger();
        SongLength = Stream->ReadInteger();
    }
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoFileItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(FileId);
    Stream->WriteInteger(DirId);
    Stream->WriteString(FFileName);
    Stream->WriteInteger(SongType);
    Stream->WriteInteger(SongId);
    Stream->WriteInteger(FileSize);
    Stream->WriteInteger(SongLength);
    TKvoMediaItemObject::SaveToStream(Stream);
}

// Mode 0 orders by file id, mode 1 by name and then folder id.
int TKvoFileItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoFileItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0: return KvoCompareInts(FileId, o->FileId);
    case 1: {
        const int c = KvoCompareKeys(NameKey(), o->NameKey());
        if (c != 0) return c;
        // A file without a folder comes before the same path in a folder.
        const int64_t a = DirId > 0 ? DirId : 0, b = o->DirId > 0 ? o->DirId : 0;
        return KvoCompareInts(a, b);
    }
    default: return UltraNotComparable;
    }
}

// ---- TKvoDirectoryItem

TKvoDirectoryItem::TKvoDirectoryItem(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) {
    Sorted = true;
    UseIdIndex();
}

TKvoDirectoryItem::~TKvoDirectoryItem() {
    KvoBumpLinkEpoch();
    FreeAll();
}

// The key orders folders in mode 1 by title and then path, as in "Music D:\Music". It must be
// rebuilt after a change to either part.
void TKvoDirectoryItem::UpdateKey() { FKey = KvoSortKey(FDirTitle + QLatin1Char(' ') + FDirectory); }

void TKvoDirectoryItem::SetDirTitle(const QString& Text) {
    FDirTitle = Text;
    SetTitleField(Text);
    UpdateKey();
}

void TKvoDirectoryItem::SetDirectory(const QString& Path) {
    FDirectory = Path;
    UpdateKey();
}

void TKvoDirectoryItem::Rename(const QString& Text) {
    FDirTitle = Text;
    // Renewed before SetTitle, so that any comparison SetTitle leads to already uses the new key.
    UpdateKey();
    SetTitle(Text);
}

TKvoFileItem* TKvoDirectoryItem::GetFile(int Index) const {
    auto* ref = static_cast<TKvoRefFileItem*>(GetItem(Index));
    if (!ref) return nullptr;
    return ref->GetFileItem();
}

TKvoRefFileItem* TKvoDirectoryItem::FindFileRef(int32_t FileId) const {
    return static_cast<TKvoRefFileItem*>(FindChildById(FileId));
}

// Cuts after the last separator of either kind: in "C:\a/b.mp3" they are at 2 and 4, so "b.mp3" is
// left. Without a separator both searches give -1 and the whole text is used.
static QByteArray FileNameKey(const QString& Path) {
    const qsizetype cut = std::max(Path.lastIndexOf(QLatin1Char('\\')), Path.lastIndexOf(QLatin1Char('/')));
    return KvoSortKey(Path.mid(cut + 1));
}

int TKvoDirectoryItem::IndexOfFileNameLinear(const QByteArray& Key) const {
    for (int i = 0; i < GetCount(); ++i)
        if (FileNameKey(GetFile(i)->FileName()) == Key) return i;
    return -1;
}

int TKvoDirectoryItem::IndexOfFileId(int32_t FileId) const {
    // The id index tells at once whether the file is here; the search below only finds its
    // position.
    const TUltraLinkObject* wanted = FindChildById(FileId);
    if (!wanted) return -1;
    // The references are sorted by FileId.
    int lo = 0, hi = GetCount() - 1;
    // With ids 3, 7, 9 and 12 and 9 wanted, mid is 1, then 2, the result. The match is by pointer,
    // and if the order does not lead to it, the loop after this one still does.
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const auto* ref = static_cast<TKvoRefFileItem*>(GetItem(mid));
        if (ref == wanted) return mid;
        if (ref->FileId() < FileId) lo = mid + 1;
        else hi = mid - 1;
    }
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i) == wanted) return i;
    return -1;
}

// Name has to be the bare file name: its key is made from the whole text, while the files' keys
// leave the folder out.
int TKvoDirectoryItem::IndexOfFileName(const QString& Name) const {
    const QByteArray key = KvoSortKey(Name);
    const int count = GetCount();
    if (count < kIndexedFolderFiles) return IndexOfFileNameLinear(key);
    if (!FNames || FNames->Count != count || FNames->Renames != KvoFileRenameEpoch()) {
        // Dropped before the new index is built, so an exception on the way leaves no outdated
        // index behind.
        FNames.reset();
        auto names = std::make_unique<TNameIndex>();
        names->Ids.reserve(count);
        // Read before the names, so a rename counted during the build makes the next look-up build
        // again.
        names->Renames = KvoFileRenameEpoch();
        for (int i = 0; i < count; ++i) {
            const auto* ref = static_cast<TKvoRefFileItem*>(GetItem(i));
            names->Ids.insert(FileNameKey(GetFile(i)->FileName()), ref->FileId());  // the first one stays
        }
        names->Count = count;
        FNames = std::move(names);
    }
    const auto found = FNames->Ids.constFind(key);
    if (found == FNames->Ids.cend()) return -1;
    // The index holds file ids, not positions, which shift as files come and go. The name is
    // compared once more before the position is trusted.
    const int index = IndexOfFileId(found.value());
    if (index >= 0 && FileNameKey(GetFile(index)->FileName()) == key) return index;
    // Out of step with the files: search them one by one.
    FNames.reset();
    return IndexOfFileNameLinear(key);
}

void TKvoDirectoryItem::ItemAdded(TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemAdded(Item);
    if (!FNames) return;
    // A file added at the end joins the index unless its name is there.
    const auto* ref = dynamic_cast<const TKvoRefFileItem*>(Item);
    // FilesIfLoaded is asked so that adding a reference does not itself load the file collection;
    // without the file, its name is unknown and the index is dropped.
    TKvoMediaManager* m = GetManager();
    const TKvoAllFileLinks* files = m ? m->FilesIfLoaded() : nullptr;
    const TKvoFileItem* file = ref && files ? files->FindFileById(ref->FileId()) : nullptr;
    // The new reference is already counted: an index of 100 files is kept only if the folder now
    // has 101. Any other difference means that it missed a change.
    if (!file || FNames->Count + 1 != GetCount()) {
        FNames.reset();
        return;
    }
    const QByteArray key = FileNameKey(file->FileName());
    if (!FNames->Ids.contains(key)) FNames->Ids.insert(key, ref->FileId());
    ++FNames->Count;
}

void TKvoDirectoryItem::ItemInserted(int Index, TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemInserted(Index, Item);
    FNames.reset();
}

// A file of the same name may have been left out of the index when it was added, so removing one
// entry would hide it. The whole index goes instead.
void TKvoDirectoryItem::ItemRemoving(TUltraLinkObject* Item) {
    TKvoMediaCatalogObject::ItemRemoving(Item);
    FNames.reset();
}

void TKvoDirectoryItem::Clear() {
    FNames.reset();
    TKvoMediaCatalogObject::Clear();
}

TKvoRefFileItem* TKvoDirectoryItem::NewFileRef(TUltraComponent* Owner) { return new TKvoRefFileItem(Owner); }

// Takes Ref over and deletes it in AddState 2; the pointer must not be used after that.
int TKvoDirectoryItem::AddFileRef(TKvoRefFileItem* Ref) {
    const int r = Add(Ref);
    if (AddState == 2) delete Ref;
    return r;
}

bool TKvoDirectoryItem::GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const {
    auto* r = dynamic_cast<const TKvoRefFileItem*>(Item);
    if (!r) return false;
    Id = r->FileId();
    return true;
}

void TKvoDirectoryItem::AssignTo(TUltraComponent* Target) const {
    TKvoMediaCatalogObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoDirectoryItem*>(Target);
    if (!t) return;
    t->FNames.reset();
    t->DirId = DirId;
    t->FDirectory = FDirectory;
    // Comes after FDirectory is set, because it rebuilds the key from both title and path.
    t->SetDirTitle(FDirTitle);
    t->ShareTypes = ShareTypes;
    t->CreateTime = CreateTime;
}

void TKvoDirectoryItem::LoadFromStream(TUltraStream* Stream) {
    FNames.reset();
    if (Stream->ReadInteger() == 1) {
        DirId = Stream->ReadInteger();
        FDirTitle = Stream->ReadString();
        FDirectory = Stream->ReadString();
    }
    TKvoMediaCatalogObject::LoadFromStream(Stream);
    // Set again after the base record, which sets the title field itself; this also builds the key
    // for the path just read.
    SetDirTitle(FDirTitle);
}

void TKvoDirectoryItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(DirId);
    Stream->WriteString(FDirTitle);
    Stream->WriteString(FDirectory);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

// Mode 0 orders by folder id, mode 1 by the key of title and path. Other modes, or an object of
// another class, are not comparable.
int TKvoDirectoryItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoDirectoryItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0: return KvoCompareInts(DirId, o->DirId);
    case 1: return KvoCompareKeys(FKey, o->FKey);
    default: return UltraNotComparable;
    }
}

const std::type_info* TKvoDirectoryItem::ChildClass() const { return &typeid(TKvoRefFileItem); }
