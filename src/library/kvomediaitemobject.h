#pragma once
// The two bases of every library object (files, folders, songs, albums,
// artists, references, collections, habits entries) and the helpers they
// share: the id index of indexed lists, the link epoch that keeps cached
// links from reaching freed items, and the small interface through which an
// item hands its button state to a button bar of the library views. The
// sort keys of their names are in kvosortkey.h, their dates in
// kvolocaltime.h.
//
// Items find their collections through GlobalMediaManager (the first media
// manager still alive: when it is freed, the next oldest one).
//
// Cached links: an item that caches a pointer to another item keeps the
// link epoch it saw then. Every library item that can be linked to bumps the
// epoch when it is freed, so a cache whose epoch is old is looked up again by
// id and never reaches a freed item.
#include "foundation/ultraitemobject.h"
#include "foundation/ultratext.h"
#include "library/kvosortkey.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRect>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

// The item as class T, or nullptr: a dynamic_cast, quick for an item of
// exactly that class, the usual case when the items of one list are
// compared (sorting, and the order check of every list a load reads).
template <class T>
const T* KvoCastTo(const TUltraComponent* Item) {
    if (!Item) return nullptr;
    if (typeid(*Item) == typeid(T)) return static_cast<const T*>(Item);
    return dynamic_cast<const T*>(Item);
}

class TKvoMediaManager;
class TUltraStream;

// What an item needs of a button bar of the library views: its hot index
// and its pressed index (-1 for none).
class IUltraScrollButtonsBar {
public:
    virtual ~IUltraScrollButtonsBar() = default;
    virtual int HotIndex() const = 0;
    virtual void SetHotIndex(int Index) = 0;
    virtual int DownIndex() const = 0;
    virtual void SetDownIndex(int Index) = 0;
};

// The process-wide link epoch.
uint64_t KvoLinkEpoch();
void KvoBumpLinkEpoch();

// While a library is read on several threads at once, references of
// different collections register with the same songs and albums: between
// KvoBeginSharedLinks and KvoEndSharedLinks those registrations hold the
// lock KvoSharedLinksLock returns for the item registered with (outside, it
// returns no lock and costs nothing).
std::unique_lock<std::mutex> KvoSharedLinksLock(const void* Item);
// Whether such registrations may be going on on several threads now.
bool KvoLinksShared();
void KvoBeginSharedLinks();
void KvoEndSharedLinks();

// While one is alive on a thread, the library items that thread makes take
// their room from the shared pools a run at a time rather than one by one,
// without waiting for threads that make items beside it (a loader making
// many thousands). What is left of the runs goes back at its end. Texts
// changed meanwhile move the text epoch once, when the thread's outermost
// batch ends.
class TKvoItemBatch {
public:
    TKvoItemBatch();
    ~TKvoItemBatch();
    TKvoItemBatch(const TKvoItemBatch&) = delete;
    TKvoItemBatch& operator=(const TKvoItemBatch&) = delete;
};

// The process-wide text epoch: bumped when a song's title or links or a
// file's name change, so texts prepared from the library (the local search's
// index) know they must be made again.
uint64_t KvoTextEpoch();
void KvoBumpTextEpoch();

// A cached pointer to another library item, valid only while no linkable
// item was freed since it was set.
template <class T>
class TKvoLink {
public:
    T* Get() const { return FItem && FEpoch == KvoLinkEpoch() ? FItem : nullptr; }
    // The pointer as cached, even when stale; only for identity checks,
    // never to be dereferenced.
    T* Raw() const { return FItem; }
    void Set(T* Item) {
        FItem = Item;
        FEpoch = KvoLinkEpoch();
    }
    void Reset() { FItem = nullptr; }
    bool IsSet() const { return FItem != nullptr; }

private:
    T* FItem = nullptr;
    uint64_t FEpoch = 0;
};

// Text as a shared copy of an equal text met just before on this thread:
// the songs of a library share a handful of genre texts, and each need not
// keep its own.
QString KvoSharedText(QString&& Text);

class TKvoMediaItemObject : public TUltraItemObject {
public:
    explicit TKvoMediaItemObject(TUltraComponent* Owner = nullptr);
    ~TKvoMediaItemObject() override;

    // Library items are many and small, and live as long as the library:
    // they come from blocks of their own size (kvoitempools.h).
    static void* operator new(size_t Size);
    static void operator delete(void* Item, size_t Size);

    // The media manager of the library (GlobalMediaManager).
    TKvoMediaManager* GetManager() const;

    // The five layout rectangles the library views keep in an item; made on
    // first use (all empty until then).
    std::array<QRect, 5>& LayoutRects();
    QRect LayoutRect(int Index) const;

    // The hot and pressed buttons of the item's own button bar (-1: none),
    // kept while a view shows another item.
    virtual void ApplyButtonState(IUltraScrollButtonsBar* Bar);
    virtual void StoreButtonState(IUltraScrollButtonsBar* Bar);
    int32_t ButtonHotIndex() const { return ExtrasIfAny() ? ExtrasIfAny()->ButtonHotIndex : -1; }
    int32_t ButtonDownIndex() const { return ExtrasIfAny() ? ExtrasIfAny()->ButtonDownIndex : -1; }

    // The children move, in their order, into Holder, at once whatever
    // their number (as a raw list: no events, no index of Holder's); this
    // list is left without children and its indexes as they were, for
    // Clear to reset.
    void MoveChildrenTo(TKvoMediaItemObject& Holder) { Holder.FItems.swap(FItems); }

    // The compare mode children read: the low byte of this list's Tag.
    int CompareMode() const { return Tag & 0xFF; }
    // The compare mode of the list holding this item (1 when none).
    int ParentCompareMode() const;

    // The id index of a list with its key index on: id to child. Made on
    // first use; rebuilt with the list.
    TUltraLinkObject* FindChildById(int32_t Id) const;
    // The id of a child in the index; classes with a key index override it.
    virtual bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const { return false; }

    void ItemAdded(TUltraLinkObject* Item) override;
    void ChildLoaded(TUltraLinkObject* Item, int Index, int Count) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;
    void LoadFromStream(TUltraStream* Stream) override;
    // A catalog owned by this one has a new title (not yet sorted).
    virtual void ChildRetitled(TUltraLinkObject* Child) {}

protected:
    // Exchange of the data fields through a temporary copy: make a new object
    // of the own class, copy this into it, Other into this, the copy into
    // Other.
    void ExchangeThroughCopy(TUltraLinkObject* Other);
    // Turns the key index on (stored as on) with the library's own id index.
    void UseIdIndex();

private:
    void IndexChild(TUltraLinkObject* Item);
    bool IndexesChildrenAsRead() const override { return !TextIndexDisabled(); }
    void TextIndexSwitchedOffByLoad() override;
    // Id to child. A collection's ids are running numbers, mostly without
    // gaps: those that fit a table about as long as the list are found
    // by one look into it (the songs of a library are looked up by id
    // once for every reference to them while it loads); any other id goes
    // to a short list while there are few of them (an album's songs), to a
    // hash beyond. The first child of an id keeps it.
    class TIdIndex {
    public:
        TUltraLinkObject* Find(int32_t Id) const {
            if (Id > 0 && static_cast<size_t>(Id) < FDense.size())
                if (TUltraLinkObject* item = FDense[static_cast<size_t>(Id)]) return item;
            for (const auto& [id, item] : FFew)
                if (id == Id) return item;
            return FSparse.isEmpty() ? nullptr : FSparse.value(Id, nullptr);
        }
        // Count: how many children the list has, for room at the first id.
        void Insert(int32_t Id, TUltraLinkObject* Item, int Count);
        // Room for the ids of a list of Count children about to be read.
        void Expect(int Count);
        void Remove(int32_t Id, const TUltraLinkObject* Item);
        void Clear();

    private:
        std::vector<TUltraLinkObject*> FDense;
        size_t FDenseUsed = 0;
        static constexpr size_t kFew = 16;
        std::vector<std::pair<int32_t, TUltraLinkObject*>> FFew;
        // Open addressing: no block per entry.
        QHash<int32_t, TUltraLinkObject*> FSparse;
    };
    // What few items need, kept with the node's rarely used parts: the
    // layout and button state of the items a view shows, the id index of
    // the collections.
    struct TExtras : TParts {
        std::array<QRect, 5> LayoutRects;
        int32_t ButtonHotIndex = -1;
        int32_t ButtonDownIndex = -1;
        TIdIndex IdIndex;
    };
    TExtras& Extras();
    TExtras* ExtrasIfAny() const { return RareIfAny() ? static_cast<TExtras*>(RareIfAny()->ItemParts.get()) : nullptr; }
};

// A library object with a display title that owns reference children.
class TKvoMediaCatalogObject : public TKvoMediaItemObject {
public:
    explicit TKvoMediaCatalogObject(TUltraComponent* Owner = nullptr);

    const QString& Title() const { return FTitle; }
    TKvoKeyView TitleKey() const { return FTitleKey.View(FTitle); }
    virtual void GetTitle(QString& Text) const { Text = FTitle; }
    // Changes Title when it differs and sorts the parent list again when
    // that list is sorted.
    virtual void SetTitle(const QString& Text);

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

protected:
    // Sets Title and its key without sorting the parent.
    void SetTitleField(const QString& Text);

private:
    QString FTitle;
    TKvoSortKey FTitleKey;
};
