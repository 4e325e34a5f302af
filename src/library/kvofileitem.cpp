#include "library/kvofileitem.h"

#include "foundation/ultrastream.h"
#include "library/kvomediamanager.h"
#include "library/kvorefitems.h"

// ---- TKvoFileItem

TKvoFileItem::TKvoFileItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) { Sorted = true; }

TKvoFileItem::~TKvoFileItem() { KvoBumpLinkEpoch(); }

void TKvoFileItem::SetFileName(const QString& Name) {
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
    t->SetFileName(FFileName);
    t->SongType = SongType;
    t->SongId = SongId;
    t->FileSize = FileSize;
    t->SongLength = SongLength;
}

void TKvoFileItem::LoadFromStream(TUltraStream* Stream) {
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

int TKvoFileItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoFileItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0:
        return KvoCompareInts(FileId, o->FileId);
    case 1: {
        const int c = KvoCompareKeys(NameKey(), o->NameKey());
        if (c != 0) return c;
        // A file without a folder comes before the same path in a folder.
        const int64_t a = DirId > 0 ? DirId : 0, b = o->DirId > 0 ? o->DirId : 0;
        return KvoCompareInts(a, b);
    }
    default:
        return UltraNotComparable;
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

void TKvoDirectoryItem::UpdateKey() {
    FKey = KvoSortKey(FDirTitle + QLatin1Char(' ') + FDirectory);
}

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

int TKvoDirectoryItem::IndexOfFileName(const QString& Name) const {
    for (int i = 0; i < GetCount(); ++i) {
        const QString& path = GetFile(i)->FileName();
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        if (KvoSortKey(path.mid(cut + 1)) == KvoSortKey(Name)) return i;
    }
    return -1;
}

TKvoRefFileItem* TKvoDirectoryItem::NewFileRef(TUltraComponent* Owner) { return new TKvoRefFileItem(Owner); }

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
    t->DirId = DirId;
    t->FDirectory = FDirectory;
    t->SetDirTitle(FDirTitle);
    t->ShareTypes = ShareTypes;
    t->CreateTime = CreateTime;
}

void TKvoDirectoryItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        DirId = Stream->ReadInteger();
        FDirTitle = Stream->ReadString();
        FDirectory = Stream->ReadString();
    }
    TKvoMediaCatalogObject::LoadFromStream(Stream);
    SetDirTitle(FDirTitle);
}

void TKvoDirectoryItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(DirId);
    Stream->WriteString(FDirTitle);
    Stream->WriteString(FDirectory);
    TKvoMediaCatalogObject::SaveToStream(Stream);
}

int TKvoDirectoryItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = KvoCastTo<TKvoDirectoryItem>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0:
        return KvoCompareInts(DirId, o->DirId);
    case 1:
        return KvoCompareKeys(FKey, o->FKey);
    default:
        return UltraNotComparable;
    }
}

const std::type_info* TKvoDirectoryItem::ChildClass() const { return &typeid(TKvoRefFileItem); }
