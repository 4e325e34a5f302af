/*
 * Keeps one accepted search result together with child groups of the same class, so a single type
 * serves as both entry and list. AddGroupItem makes the children, and AssignTo and the stream
 * methods take Result and the children along, recursing through the child groups.
 */
#include "search/kvosongsearchsonglinksgroupitem.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"

ULTRA_REGISTER_CLASS(TKvoSongSearchSongLinksGroupItem);

TKvoSongSearchSongLinksGroupItem::TKvoSongSearchSongLinksGroupItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Result(std::make_unique<TKvoOnlineSongLinkDataItem>(this)) {
    // Groups stay in the order they were accepted in.
    Sorted = false;
}

TKvoSongSearchSongLinksGroupItem::~TKvoSongSearchSongLinksGroupItem() { FreeAll(); }

TKvoSongSearchSongLinksGroupItem* TKvoSongSearchSongLinksGroupItem::AddGroupItem() {
    auto* group = new TKvoSongSearchSongLinksGroupItem(this);
    Add(group);
    return group;
}

void TKvoSongSearchSongLinksGroupItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoSongSearchSongLinksGroupItem*>(Target);
    if (!t) return;
    // Result is copied into the target's own record, so the two groups share nothing.
    t->Result->Assign(Result.get());
    t->Clear();
    for (int i = 0; i < GetCount(); ++i)
        if (const TKvoSongSearchSongLinksGroupItem* g = GetGroupItem(i)) t->AddGroupItem()->Assign(g);
}

void TKvoSongSearchSongLinksGroupItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Result->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

// Reads in the order SaveToStream writes: the version and Result come before the base part.
void TKvoSongSearchSongLinksGroupItem::LoadFromStream(TUltraStream* Stream) {
    const int32_t version = Stream->ReadInteger();
    if (version == 1) Result->LoadFromStream(Stream);
    TUltraItemObject::LoadFromStream(Stream);
}
