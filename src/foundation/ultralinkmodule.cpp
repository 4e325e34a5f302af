#include "foundation/ultralinkmodule.h"

#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

// ---- TUltraLinkTextIndexItem

int TUltraLinkTextIndexItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraLinkTextIndexItem*>(Other);
    if (!o) return UltraNotComparable;
    const int c = UltraCompareText(Text, o->Text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TUltraLinkTextIndexItem::AssignTo(TUltraComponent* Target) const {
    if (auto* t = dynamic_cast<TUltraLinkTextIndexItem*>(Target)) {
        t->Text = Text;
        t->Id = Id;
    }
}

void TUltraLinkTextIndexItem::ExchangeData(TUltraLinkObject* Other) {
    if (auto* o = dynamic_cast<TUltraLinkTextIndexItem*>(Other)) {
        std::swap(Text, o->Text);
        std::swap(Id, o->Id);
    }
}

void TUltraLinkTextIndexItem::LoadFromStream(TUltraStream* Stream) {
    Text = Stream->ReadString();
    Id = static_cast<uint32_t>(Stream->ReadInteger());
    TUltraLinkObject::LoadFromStream(Stream);
}

void TUltraLinkTextIndexItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteString(Text);
    Stream->WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(Id)));
    TUltraLinkObject::SaveToStream(Stream);
}

// ---- TUltraLinkIndexObject

void TUltraLinkIndexObject::AddText(int64_t Id, const QString& Text) {
    auto entry = std::make_unique<TUltraLinkTextIndexItem>(this);
    entry->Id = Id;
    entry->Text = Text;
    AddOwned(std::move(entry));
}

// ---- TUltraLinkTextIndex

TUltraLinkTextIndex::TUltraLinkTextIndex(TUltraComponent* Owner)
    : TUltraLinkIndexObject(Owner), IndexHeader(QStringLiteral("UltraLinkTextIndex")) {}

int TUltraLinkTextIndex::IndexOfText(const QString& Text) const {
    TUltraLinkTextIndexItem probe;
    probe.Text = Text;
    const int r = Locate(&probe);
    return r >= 0 ? r : -1;
}

void TUltraLinkTextIndex::InsertText(int Index, int64_t Id, const QString& Text) {
    auto* entry = new TUltraLinkTextIndexItem(this);
    entry->Id = Id;
    entry->Text = Text;
    Insert(Index, entry);
    if (AddState == 2) delete entry;
}

void TUltraLinkTextIndex::LoadFromStream(TUltraStream* Stream) {
    const QString header = Stream->ReadString();
    if (header == QLatin1String("UltraLinkTextIndex")) TUltraLinkObject::LoadFromStream(Stream);
}

void TUltraLinkTextIndex::SaveToStream(TUltraStream* Stream) {
    Stream->WriteString(IndexHeader);
    TUltraLinkObject::SaveToStream(Stream);
}

// ---- TUltraLinkModule

TUltraLinkModule::TUltraLinkModule(TUltraComponent* Owner) : TUltraLinkObject(Owner) {
    InitHeader();
}

TUltraLinkModule::~TUltraLinkModule() = default;

TUltraLinkTextIndex* TUltraLinkModule::TextIndex() const {
    if (!FTextIndex) FTextIndex = std::make_unique<TUltraLinkTextIndex>(const_cast<TUltraLinkModule*>(this));
    return FTextIndex.get();
}

void TUltraLinkModule::SetTextIndexDisabled(bool Value) {
    FTextIndexDisabled = Value;
    if (Value && FTextIndex) FTextIndex->FreeAll();
}

int64_t TUltraLinkModule::FindByText(const QString& Text) const {
    if (FTextIndexDisabled || !FTextIndex) return -1;
    const int i = FTextIndex->IndexOfText(Text);
    if (i < 0) return -1;
    return FTextIndex->GetEntry(i)->Id;
}

void TUltraLinkModule::RebuildTextIndex() {
    if (FTextIndex) FTextIndex->FreeAll();
    for (int i = 0; i < GetCount(); ++i) ItemAdded(GetItem(i));
}

void TUltraLinkModule::RebuildTextIndexIfOn() {
    if (!FTextIndexDisabled) RebuildTextIndex();
}

void TUltraLinkModule::GetIndexKey(TUltraLinkObject* Item, int64_t& Id, QString& Text) {
    Id = 0;
    Text = QStringLiteral("UltraLinkModuleTextIndex");
}

void TUltraLinkModule::ItemAdded(TUltraLinkObject* Item) {
    TUltraLinkObject::ItemAdded(Item);
    if (FTextIndexDisabled) return;
    int64_t id = 0;
    QString text;
    GetIndexKey(Item, id, text);
    TextIndex()->AddText(id, text);
}

void TUltraLinkModule::ItemInserted(int Index, TUltraLinkObject* Item) {
    TUltraLinkObject::ItemInserted(Index, Item);
    if (FTextIndexDisabled) return;
    int64_t id = 0;
    QString text;
    GetIndexKey(Item, id, text);
    TextIndex()->InsertText(Index, id, text);
}

void TUltraLinkModule::ItemRemoving(TUltraLinkObject* Item) {
    TUltraLinkObject::ItemRemoving(Item);
    if (FTextIndexDisabled || !FTextIndex) return;
    int64_t id = 0;
    QString text;
    GetIndexKey(Item, id, text);
    const int i = FTextIndex->IndexOfText(text);
    if (i >= 0) FTextIndex->Delete(i);
}

void TUltraLinkModule::Clear() {
    TUltraLinkObject::Clear();
    if (FTextIndex) FTextIndex->FreeAll();
}

void TUltraLinkModule::LoadFromStream(TUltraStream* Stream) {
    TUltraLinkObject::LoadFromStream(Stream);
    const int version = Stream->ReadInteger();
    if (version == 1) {
        if (FTextIndex) FTextIndex->FreeAll();
        FTextIndexDisabled = Stream->ReadInteger() != 0;
        if (!FTextIndexDisabled) RebuildTextIndex();
    }
}

void TUltraLinkModule::SaveToStream(TUltraStream* Stream) {
    TUltraLinkObject::SaveToStream(Stream);
    Stream->WriteInteger(1);
    Stream->WriteInteger(FTextIndexDisabled ? 1 : 0);
}
