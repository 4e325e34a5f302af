#include "library/kvomediaitemobject.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"
#include "library/kvoitempools.h"
#include "library/kvomediamanager.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Atomic: a library read on several threads frees items (a damaged
// collection emptied, a repeated reference dropped) while other threads
// check their links.
std::atomic<uint64_t> g_linkEpoch{1};
// Atomic: a song made off the main thread (a scan's reader) may set its
// title while the main thread reads the epoch.
std::atomic<uint64_t> g_textEpoch{1};
// Batches alive on this thread, and whether a text changed in them: a load
// changes the texts of many thousands of items, and one bump at its end says
// as much as one per item without every reader thread contending for the
// epoch's cache line.
thread_local int tl_batchDepth = 0;
thread_local bool tl_textChanged = false;
}  // namespace

uint64_t KvoLinkEpoch() { return g_linkEpoch.load(std::memory_order_relaxed); }
void KvoBumpLinkEpoch() { g_linkEpoch.fetch_add(1, std::memory_order_relaxed); }

namespace {
std::atomic<int> g_sharedLinks{0};
// One of several locks, by the item: threads registering with different
// songs seldom wait for each other.
std::mutex& SharedLinksMutex(const void* Item) {
    static std::mutex locks[64];
    return locks[(reinterpret_cast<uintptr_t>(Item) >> 6) % 64];
}
}  // namespace

std::unique_lock<std::mutex> KvoSharedLinksLock(const void* Item) {
    if (g_sharedLinks.load(std::memory_order_acquire) == 0) return {};
    return std::unique_lock<std::mutex>(SharedLinksMutex(Item));
}
bool KvoLinksShared() { return g_sharedLinks.load(std::memory_order_acquire) != 0; }
void KvoBeginSharedLinks() { g_sharedLinks.fetch_add(1, std::memory_order_acq_rel); }
void KvoEndSharedLinks() { g_sharedLinks.fetch_sub(1, std::memory_order_acq_rel); }
uint64_t KvoTextEpoch() { return g_textEpoch.load(std::memory_order_relaxed); }
void KvoBumpTextEpoch() {
    if (tl_batchDepth > 0) {
        tl_textChanged = true;
        return;
    }
    g_textEpoch.fetch_add(1, std::memory_order_relaxed);
}

QString KvoSharedText(QString&& Text) {
    if (Text.isEmpty()) return std::move(Text);
    constexpr int kKept = 8;
    thread_local QString kept[kKept];
    thread_local int next = 0;
    for (const QString& k : kept)
        if (k == Text) return k;
    kept[next] = Text;
    next = (next + 1) % kKept;
    return std::move(Text);
}

TKvoItemBatch::TKvoItemBatch() {
    ++tl_batchDepth;
    KvoPoolBeginBatch();
}

TKvoItemBatch::~TKvoItemBatch() {
    if (--tl_batchDepth == 0 && std::exchange(tl_textChanged, false))
        g_textEpoch.fetch_add(1, std::memory_order_relaxed);
    KvoPoolEndBatch();
}

// ---- TKvoMediaItemObject

void* TKvoMediaItemObject::operator new(size_t Size) { return KvoPoolAllocate(Size); }

void TKvoMediaItemObject::operator delete(void* Item, size_t Size) { KvoPoolFree(Item, Size); }

TKvoMediaItemObject::TKvoMediaItemObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoMediaItemObject::~TKvoMediaItemObject() = default;

TKvoMediaManager* TKvoMediaItemObject::GetManager() const { return GlobalMediaManager(); }

TKvoMediaItemObject::TExtras& TKvoMediaItemObject::Extras() {
    TRare& rare = Rare();
    if (!rare.ItemParts) rare.ItemParts = std::make_unique<TExtras>();
    return static_cast<TExtras&>(*rare.ItemParts);
}

std::array<QRect, 5>& TKvoMediaItemObject::LayoutRects() { return Extras().LayoutRects; }

QRect TKvoMediaItemObject::LayoutRect(int Index) const {
    const TExtras* extras = ExtrasIfAny();
    if (!extras || Index < 0 || Index >= 5) return QRect();
    return extras->LayoutRects[static_cast<size_t>(Index)];
}

void TKvoMediaItemObject::ApplyButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    Bar->SetHotIndex(ButtonHotIndex());
    Bar->SetDownIndex(ButtonDownIndex());
}

void TKvoMediaItemObject::StoreButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    const int32_t hot = Bar->HotIndex(), down = Bar->DownIndex();
    if (!ExtrasIfAny() && hot == -1 && down == -1) return;
    TExtras& extras = Extras();
    extras.ButtonHotIndex = hot;
    extras.ButtonDownIndex = down;
}

int TKvoMediaItemObject::ParentCompareMode() const {
    if (const TUltraLinkObject* p = ParentLink() ? ParentLink()->AsLinkObject() : nullptr) return p->Tag & 0xFF;
    return 1;
}

void TKvoMediaItemObject::UseIdIndex() { SetTextIndexDisabled(false); }

void TKvoMediaItemObject::TIdIndex::Expect(int Count) {
    if (FDense.empty() && Count > 0) FDense.reserve(static_cast<size_t>(Count) + 1);
}

void TKvoMediaItemObject::TIdIndex::Insert(int32_t Id, TUltraLinkObject* Item, int Count) {
    if (Find(Id)) return;
    // The table stays within about twice the ids it holds (and a little
    // more for a short list), so a few far ids never make it large.
    const size_t limit = 2 * std::max<size_t>(FDenseUsed, static_cast<size_t>(std::max(Count, 0))) + 64;
    if (Id > 0 && static_cast<size_t>(Id) < limit) {
        if (static_cast<size_t>(Id) >= FDense.size()) {
            // A list read from a file is indexed child by child: room for
            // all of it at once.
            if (FDense.empty()) FDense.reserve(std::min(limit, static_cast<size_t>(std::max(Count, 0)) + 1));
            // Ids mostly come in order: the room reserved is filled at
            // once rather than one slot per child.
            FDense.resize(std::max(static_cast<size_t>(Id) + 1, std::min(FDense.capacity(), limit)), nullptr);
        }
        FDense[static_cast<size_t>(Id)] = Item;
        ++FDenseUsed;
        return;
    }
    if (FSparse.isEmpty()) {
        if (FFew.size() < kFew) {
            if (FFew.empty()) FFew.reserve(std::clamp<size_t>(static_cast<size_t>(std::max(Count, 1)), 1, kFew));
            FFew.emplace_back(Id, Item);
            return;
        }
        FSparse.reserve(std::max<qsizetype>(Count, static_cast<qsizetype>(kFew) + 1));
        for (const auto& [id, item] : FFew) FSparse.insert(id, item);
        std::vector<std::pair<int32_t, TUltraLinkObject*>>().swap(FFew);
    }
    FSparse.insert(Id, Item);
}

void TKvoMediaItemObject::TIdIndex::Remove(int32_t Id, const TUltraLinkObject* Item) {
    if (Id > 0 && static_cast<size_t>(Id) < FDense.size() && FDense[static_cast<size_t>(Id)] == Item) {
        FDense[static_cast<size_t>(Id)] = nullptr;
        --FDenseUsed;
        return;
    }
    for (auto it = FFew.begin(); it != FFew.end(); ++it) {
        if (it->first == Id) {
            if (it->second == Item) FFew.erase(it);
            return;
        }
    }
    auto it = FSparse.find(Id);
    if (it != FSparse.end() && it.value() == Item) FSparse.erase(it);
}

void TKvoMediaItemObject::TIdIndex::Clear() {
    std::vector<TUltraLinkObject*>().swap(FDense);
    FDenseUsed = 0;
    std::vector<std::pair<int32_t, TUltraLinkObject*>>().swap(FFew);
    FSparse = QHash<int32_t, TUltraLinkObject*>();
}

TUltraLinkObject* TKvoMediaItemObject::FindChildById(int32_t Id) const {
    const TExtras* extras = ExtrasIfAny();
    return extras ? extras->IdIndex.Find(Id) : nullptr;
}

void TKvoMediaItemObject::IndexChild(TUltraLinkObject* Item) {
    if (TextIndexDisabled()) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    Extras().IdIndex.Insert(id, Item, GetCount());
}

// A list with its index on takes each child in as it is read, while the
// child is still in the cache, as the rebuild after the load would: a pass
// over the whole list afterwards fetches every item of a large collection
// again.
void TKvoMediaItemObject::ChildLoaded(TUltraLinkObject* Item, int Index, int Count) {
    TUltraItemObject::ChildLoaded(Item, Index, Count);
    if (TextIndexDisabled()) return;
    if (Index == 0) Extras().IdIndex.Expect(Count);
    ItemAdded(Item);
}

void TKvoMediaItemObject::TextIndexSwitchedOffByLoad() {
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
}

void TKvoMediaItemObject::ItemAdded(TUltraLinkObject* Item) {
    // The library keeps its own id index instead of the text index.
    TUltraLinkObject::ItemAdded(Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemInserted(int Index, TUltraLinkObject* Item) {
    TUltraLinkObject::ItemInserted(Index, Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemRemoving(TUltraLinkObject* Item) {
    TUltraLinkObject::ItemRemoving(Item);
    TExtras* extras = ExtrasIfAny();
    if (!extras) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    extras->IdIndex.Remove(id, Item);
}

void TKvoMediaItemObject::Clear() {
    TUltraItemObject::Clear();
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
}

void TKvoMediaItemObject::LoadFromStream(TUltraStream* Stream) {
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
    TUltraItemObject::LoadFromStream(Stream);
}

void TKvoMediaItemObject::ExchangeThroughCopy(TUltraLinkObject* Other) {
    if (!Other || Other == this) return;
    const TUltraClass cls = FindUltraClass(ClassName());
    std::unique_ptr<TUltraLinkObject> temp(cls ? cls->Create(this) : nullptr);
    if (!temp) return;
    temp->Assign(this);
    Assign(Other);
    Other->Assign(temp.get());
}

// ---- TKvoMediaCatalogObject

TKvoMediaCatalogObject::TKvoMediaCatalogObject(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

void TKvoMediaCatalogObject::SetTitleField(const QString& Text) {
    FTitle = Text;
    FTitleKey.Set(Text);
    if (auto* p = dynamic_cast<TKvoMediaItemObject*>(ParentLink())) p->ChildRetitled(this);
}

void TKvoMediaCatalogObject::SetTitle(const QString& Text) {
    if (Text == FTitle) return;
    SetTitleField(Text);
    if (auto* p = dynamic_cast<TUltraLinkObject*>(ParentLink()); p && p->Sorted && p->IndexOf(this) >= 0) p->Sort();
}

void TKvoMediaCatalogObject::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMediaCatalogObject*>(Target)) t->SetTitleField(FTitle);
}

void TKvoMediaCatalogObject::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) SetTitleField(Stream->ReadString());
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoMediaCatalogObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(FTitle);
    TKvoMediaItemObject::SaveToStream(Stream);
}
