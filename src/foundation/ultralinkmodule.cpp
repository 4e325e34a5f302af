/*
 * Keeps a text index beside a module's children, so that an id can be found by key text. The add,
 * insert and remove hooks ask GetIndexKey for the child's key and pass the change on to the index,
 * which is created on first need. A rebuild runs the same add hook over the children, but gathers
 * the keys in a thread-local list and gives them to the index in one batch. A module's stream
 * holds the base data, a version and the index-off flag; the index is not written here, and
 * loading can rebuild it from the children.
 */
#include "foundation/ultralinkmodule.h"

#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

#include <algorithm>
#include <climits>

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
    // Going through uint32_t keeps the sign from spreading into the 64-bit Id: 3000000000 is
    // written as -1294967296 and comes back as 3000000000. Only the low 32 bits survive, so -1
    // comes back as 4294967295.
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
    // Every negative result of Locate is folded into -1.
    return r >= 0 ? r : -1;
}

void TUltraLinkTextIndex::InsertText(int Index, int64_t Id, const QString& Text) {
    auto* entry = new TUltraLinkTextIndexItem(this);
    entry->Id = Id;
    entry->Text = Text;
    Insert(Index, entry);
    // In this state the list has not taken the entry, so it is still owned here.
    if (AddState == 2) delete entry;
}

void TUltraLinkTextIndex::AddTexts(std::vector<std::pair<int64_t, QString>>&& Entries) {
    // The batch path fills the item list directly, which is right only for an empty, sorted index;
    // otherwise the entries go through the normal add one by one.
    if (GetCount() != 0 || !Sorted) {
        for (auto& e : Entries) AddText(e.first, e.second);
        return;
    }
    const size_t n = Entries.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    // Keys usually come in order already (running ids): then no sort at all.
    bool ordered = true;
    // The test is strict, so equal neighbours also count as unordered.
    for (size_t i = 1; i < n && ordered; ++i) ordered = UltraCompareText(Entries[i - 1].second, Entries[i].second) < 0;
    // Stable: of equal texts the first added stays, as Add keeps it.
    if (!ordered) {
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return UltraCompareText(Entries[a].second, Entries[b].second) < 0;
        });
    }
    std::vector<char> kept(n, 0);
    // For the texts b, a, b the order is 1, 0, 2. Entries 1 and 0 are kept; the last one equals
    // entry 0, so its slot becomes 0 and the kept flags end as 1, 1, 0.
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && UltraCompareText(Entries[order[k - 1]].second, Entries[order[k]].second) == 0) {
            order[k] = order[k - 1];  // the kept one of the run, for the next comparison
            continue;
        }
        kept[order[k]] = 1;
    }
    // Numbers in the order the entries were given, as one-by-one adds give them.
    std::vector<int> ids(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (kept[i]) ids[i] = ++LastID;
    FItems.reserve(n);
    uint32_t last = UINT32_MAX;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = order[k];
        // A slot redirected to a kept entry repeats the index just used; without this test its
        // text, already moved out, would be added again.
        if (i == last || !kept[i]) continue;
        last = i;
        auto* entry = new TUltraLinkTextIndexItem(this);
        entry->Id = Entries[i].first;
        entry->Text = std::move(Entries[i].second);
        // Nothing here passes through Add, so the number and the copied events have to be set by
        // hand.
        entry->ID = ids[i];
        FItems.emplace_back(entry);
        if (CopyEvents) CopyEventsTo(entry);
    }
}

void TUltraLinkTextIndex::LoadFromStream(TUltraStream* Stream) {
    const QString header = Stream->ReadString();
    // Under any other header nothing more is read: the list stays as it was and the stream stands
    // just after the header.
    if (header == QLatin1String("UltraLinkTextIndex")) TUltraLinkObject::LoadFromStream(Stream);
}

void TUltraLinkTextIndex::SaveToStream(TUltraStream* Stream) {
    Stream->WriteString(IndexHeader);
    TUltraLinkObject::SaveToStream(Stream);
}

// ---- TUltraLinkModule

namespace {
// While RebuildTextIndex runs: the module rebuilding and where its
// ItemAdded puts the keys. Kept aside rather than in every node, since a
// rebuild is short and nodes are many.
struct Gathering {
    const TUltraLinkModule* Module = nullptr;
    std::vector<std::pair<int64_t, QString>>* Entries = nullptr;
};
// One per thread, so rebuilds on different threads do not mix their keys.
thread_local Gathering t_gathering;
}  // namespace

TUltraLinkModule::TUltraLinkModule(TUltraComponent* Owner) : TUltraLinkObject(Owner) { InitHeader(); }

TUltraLinkModule::~TUltraLinkModule() = default;

TUltraLinkModule::TModuleParts& TUltraLinkModule::ModuleParts() const {
    TRare& rare = Rare();
    if (!rare.ModuleParts) rare.ModuleParts = std::make_unique<TModuleParts>();
    return static_cast<TModuleParts&>(*rare.ModuleParts);
}

const QString& TUltraLinkModule::Flag() const {
    // A shared empty string lets a module without parts return a reference without allocating
    // them.
    static const QString none;
    return ModulePartsIfAny() ? ModulePartsIfAny()->Flag : none;
}

const QString& TUltraLinkModule::Description() const {
    static const QString none;
    return ModulePartsIfAny() ? ModulePartsIfAny()->Description : none;
}

void TUltraLinkModule::SetHeader(const QString& Flag, uint32_t Version, const QString& Description) {
    TModuleParts& parts = ModuleParts();
    parts.Flag = Flag;
    parts.Version = Version;
    parts.Description = Description;
}

// Creates the index if there is none, even on a const module; code that only looks something up
// uses TextIndexIfAny to avoid that.
TUltraLinkTextIndex* TUltraLinkModule::TextIndex() const {
    TModuleParts& parts = ModuleParts();
    if (!parts.TextIndex) parts.TextIndex = std::make_unique<TUltraLinkTextIndex>(const_cast<TUltraLinkModule*>(this));
    return parts.TextIndex.get();
}

// Switching the index back on does not fill it: children already present are missing until
// RebuildTextIndex runs.
void TUltraLinkModule::SetTextIndexDisabled(bool Value) {
    FTextIndexDisabled = Value;
    if (TUltraLinkTextIndex* index = Value ? TextIndexIfAny() : nullptr) index->FreeAll();
}

// Returns -1 for a miss, so an entry whose Id is -1 cannot be told from one.
int64_t TUltraLinkModule::FindByText(const QString& Text) const {
    const TUltraLinkTextIndex* index = TextIndexIfAny();
    if (FTextIndexDisabled || !index) return -1;
    const int i = index->IndexOfText(Text);
    if (i < 0) return -1;
    return index->GetEntry(i)->Id;
}

void TUltraLinkModule::RebuildTextIndex() {
    if (TUltraLinkTextIndex* index = TextIndexIfAny()) index->FreeAll();
    if (FTextIndexDisabled) {
        // The hook still runs with the index off, for whatever else it does per child.
        for (int i = 0; i < GetCount(); ++i) ItemAdded(GetItem(i));
        return;
    }
    // One sort instead of one sorted insert per child: ItemAdded gathers
    // the keys meanwhile.
    std::vector<std::pair<int64_t, QString>> entries;
    entries.reserve(static_cast<size_t>(GetCount()));
    // ItemAdded may start a rebuild of another module. The outer state is put back afterwards, and
    // Restore does so even when a child's hook throws.
    const Gathering outer = t_gathering;
    t_gathering = {this, &entries};
    struct Restore {
        Gathering saved;
        ~Restore() { t_gathering = saved; }
    } restore{outer};
    for (int i = 0; i < GetCount(); ++i) ItemAdded(GetItem(i));
    t_gathering = outer;
    // A list whose children give no keys needs no index object.
    if (!entries.empty() || TextIndexIfAny()) TextIndex()->AddTexts(std::move(entries));
}

void TUltraLinkModule::RebuildTextIndexIfOn() {
    if (!FTextIndexDisabled) RebuildTextIndex();
}

// Unless overridden, every child gets the same key, and AddTexts then keeps one entry for the
// whole list in a sorted index.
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
    // Compared with this module, so a child added to another module during the rebuild still goes
    // to that module's own index.
    if (t_gathering.Module == this) {
        t_gathering.Entries->emplace_back(id, std::move(text));
        return;
    }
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
    TUltraLinkTextIndex* index = TextIndexIfAny();
    if (FTextIndexDisabled || !index) return;
    int64_t id = 0;
    QString text;
    // The key is computed anew, so it must still match the one the child was added with; if its
    // text has changed meanwhile, the old entry is not found and stays.
    GetIndexKey(Item, id, text);
    const int i = index->IndexOfText(text);
    if (i >= 0) index->Delete(i);
}

void TUltraLinkModule::Clear() {
    TUltraLinkObject::Clear();
    if (TUltraLinkTextIndex* index = TextIndexIfAny()) index->FreeAll();
}

void TUltraLinkModule::LoadFromStream(TUltraStream* Stream) {
    // Asked before the base load, so one answer governs the whole load.
    const bool indexedAsRead = IndexesChildrenAsRead();
    TUltraLinkObject::LoadFromStream(Stream);
    const int version = Stream->ReadInteger();
    // With another version number the flag is not read, and the index stays as the base load left
    // it.
    if (version == 1) {
        if (TUltraLinkTextIndex* index = TextIndexIfAny()) index->FreeAll();
        FTextIndexDisabled = Stream->ReadInteger() != 0;
        if (!indexedAsRead) {
            if (!FTextIndexDisabled) RebuildTextIndex();
        } else if (FTextIndexDisabled) {
            TextIndexSwitchedOffByLoad();
        }
    }
}

void TUltraLinkModule::SaveToStream(TUltraStream* Stream) {
    TUltraLinkObject::SaveToStream(Stream);
    Stream->WriteInteger(1);
    Stream->WriteInteger(FTextIndexDisabled ? 1 : 0);
}
