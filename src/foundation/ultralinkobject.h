#pragma once
// The node of every data tree of the program. A node owns an ordered list of
// children, gives each added child a running ID, can keep its children
// sorted through a virtual Compare, reports additions, deletions, changes and
// clears through four events, and saves and loads itself with all its
// descendants as one record, re-creating children by class name through the
// class registry.
//
// Ownership: the list owns its children (std::unique_ptr). Add and Insert
// take ownership of the item they are given, except when Add finds an equal
// child in a sorted list (AddState 2): then the caller still owns the item.
// Extract hands a child back to the caller.
//
// C++ note: a base destructor or constructor does not reach overrides; a
// class that needs ItemRemoving for its children when it is destroyed calls
// FreeAll in its own destructor.
#include "foundation/ultracomponent.h"
#include "foundation/ultrasharedwork.h"
#include "foundation/ultrathreaddeferral.h"

#include <QRecursiveMutex>
#include <climits>
#include <functional>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

class TUltraLinkObject;

// Compare answers this when two nodes cannot be ordered.
constexpr int UltraNotComparable = INT_MIN;

using TUltraLinkAddEvent = std::function<void(TUltraLinkObject* Sender, TUltraLinkObject* Item)>;
using TUltraLinkDeleteEvent = std::function<void(TUltraLinkObject* Sender, int Index)>;
using TUltraLinkChangeEvent = std::function<void(TUltraLinkObject* Sender, int Index, TUltraLinkObject* Source)>;
using TUltraLinkClearEvent = std::function<void(TUltraLinkObject* Sender)>;

// The four events of a tree node. Most nodes of a data tree never get one:
// they are kept with the node's other rarely used parts (see TRare).
struct TUltraLinkEvents {
    TUltraLinkAddEvent OnAdd;        // at the start of Add
    TUltraLinkDeleteEvent OnDelete;  // before a child is deleted or extracted
    TUltraLinkChangeEvent OnChange;  // by ChangeItem, before the assignment
    TUltraLinkClearEvent OnClear;    // by Clear
    bool Any() const { return OnAdd || OnDelete || OnChange || OnClear; }
};

// The children of a node, in order: a growable array kept behind one
// pointer, so that a node without children (most nodes of a large data tree
// are leaves) carries one pointer for them rather than three. The subset of
// std::vector's ways the tree uses, with the same meaning.
class TUltraChildList {
public:
    using value_type = std::unique_ptr<TUltraLinkObject>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    TUltraChildList() = default;
    ~TUltraChildList();
    TUltraChildList(const TUltraChildList&) = delete;
    TUltraChildList& operator=(const TUltraChildList&) = delete;

    size_t size() const { return FHead ? FHead->Size : 0; }
    bool empty() const { return size() == 0; }
    iterator begin() { return Data(); }
    iterator end() { return Data() + size(); }
    const_iterator begin() const { return Data(); }
    const_iterator end() const { return Data() + size(); }
    value_type& operator[](size_t Index) { return Data()[Index]; }
    const value_type& operator[](size_t Index) const { return Data()[Index]; }
    value_type& back() { return Data()[size() - 1]; }

    void reserve(size_t Count);
    template <class... TArgs>
    value_type& emplace_back(TArgs&&... Args) {
        Room(size() + 1);
        value_type* at = Data() + FHead->Size;
        new (at) value_type(std::forward<TArgs>(Args)...);
        ++FHead->Size;
        return *at;
    }
    void push_back(value_type&& Value) { emplace_back(std::move(Value)); }
    iterator insert(const_iterator At, value_type&& Value);
    iterator erase(const_iterator At) { return erase(At, At + 1); }
    iterator erase(const_iterator First, const_iterator Last);
    void pop_back();
    void clear() { resize(0); }
    void resize(size_t Count);
    void swap(TUltraChildList& Other) noexcept { std::swap(FHead, Other.FHead); }

private:
    struct THead {
        size_t Size, Capacity;
    };
    value_type* Data() const { return FHead ? reinterpret_cast<value_type*>(FHead + 1) : nullptr; }
    // Room for at least Count children.
    void Room(size_t Count);
    THead* FHead = nullptr;
};

// Held by every whole-file load, so two trees are never loaded at once.
QRecursiveMutex& UltraLoadLock();

// While one is alive on a thread, the sorted lists that thread reads are
// checked for order (and sorted when stored in another order) only by
// Apply: their children's compares may need data another thread is still
// reading (the songs a collection's references name). Lists are checked in
// the order they finished reading, inner lists before the lists holding
// them, as a load checks them at once otherwise. Every list read meanwhile
// must live until Apply or Discard; a load that fails, and so frees its
// lists, calls Discard.
class TUltraDeferredOrder {
public:
    // Checks every list read meanwhile, and ends the deferral. Lists at one
    // depth of the tree are checked through For, maybe on several threads
    // at once: a list's order depends only on its own children. The deeper
    // lists come first, so a list is checked after the lists it holds.
    void Apply(const TUltraParallelFor& For = {});
    // Forgets them, and ends the deferral.
    void Discard() { FLists.Take(); }

private:
    TUltraThreadDeferral<TUltraLinkObject> FLists;
};

class TUltraLinkObject : public TUltraComponent {
public:
    explicit TUltraLinkObject(TUltraComponent* Owner = nullptr);
    ~TUltraLinkObject() override;
    const TUltraLinkObject* AsLinkObject() const override { return this; }

    // The node's parent: the owner given at creation, unless moved since.
    TUltraComponent* ParentLink() const { return Owner(); }
    void SetParentLink(TUltraComponent* Value) { SetOwner(Value); }
    int ID = 0;              // running number from the parent; stored
    int LastID = 0;          // last number given to a child; stored
    int Tag = 0;             // free for the user; not stored
    bool Sorted = true;      // children kept in Compare order
    bool CopyEvents = true;  // children get copies of the four events
    uint8_t AddState = 0;    // last Add: 0 appended, 1 inserted, 2 equal present

    // The events, made on first use (set them here).
    TUltraLinkEvents& Events();
    // The events when any were ever set, else nullptr.
    const TUltraLinkEvents* EventsIfSet() const { return FRare ? FRare->Events.get() : nullptr; }

    // Free for the user; not stored, not freed.
    void* Data() const { return FRare ? FRare->Data : nullptr; }
    void SetData(void* Value);

    // Binary search: the index of a child equal to Probe; when there is none,
    // minus the position where the search ended, or UltraNotComparable when
    // it ended at position 0 or past the last child.
    virtual int Find(const TUltraLinkObject* Probe) const;
    virtual void ItemInserted(int Index, TUltraLinkObject* Item) {}
    virtual void ItemAdded(TUltraLinkObject* Item) {}
    // A child just read by LoadFromStream, the Index-th of about Count
    // stored (the count as far as the data can hold it; no events, nothing
    // else done for it here).
    virtual void ChildLoaded(TUltraLinkObject* Item, int Index, int Count) {}
    virtual void ItemRemoving(TUltraLinkObject* Item) {}
    virtual void DoClear();
    virtual void DoDelete(int Index);
    // Appends (unsorted) or puts the item at its sorted place; the index of
    // the item, or of the equal child already present (AddState 2).
    virtual int Add(TUltraLinkObject* Item);
    virtual void Insert(int Index, TUltraLinkObject* Item);
    virtual void Delete(int Index);
    virtual std::unique_ptr<TUltraLinkObject> Extract(int Index);
    virtual void ChangeItem(int Index, const TUltraLinkObject* Source);
    virtual void Clear();
    virtual TUltraLinkObject* CreateItemByClassName(const QString& Name);
    // The one class a child read from a stream may be, or nullptr for any:
    // a list that takes its children for that class (its getters cast them)
    // refuses a record of any other class as damaged data.
    virtual const std::type_info* ChildClass() const { return nullptr; }
    // Negative: this sorts before Other; 0 equal; positive after;
    // UltraNotComparable when the two cannot be ordered.
    virtual int Compare(const TUltraLinkObject* Other) const { return 0; }
    virtual void ExchangeData(TUltraLinkObject* Other) {}

    // Takes a std::unique_ptr: ownership passes to the list, and an item
    // refused as a duplicate (AddState 2) is freed.
    template <class T>
    int AddOwned(std::unique_ptr<T> Item) {
        T* raw = Item.release();
        const int r = Add(static_cast<TUltraLinkObject*>(raw));
        if (AddState == 2) delete raw;
        return r;
    }

    int GetCount() const { return static_cast<int>(FItems.size()); }
    TUltraLinkObject* GetItem(int Index) const {
        return Index >= 0 && Index < GetCount() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
    }
    int IndexOf(const TUltraLinkObject* Item) const;
    // Find when Sorted, else the first child Probe compares equal to
    // (UltraNotComparable when none).
    int Locate(const TUltraLinkObject* Probe) const;
    int FindLinear(const TUltraLinkObject* Probe) const;
    // True when an equal child exists (at Index); otherwise where Item goes:
    // before Index when InsertBefore, else after it.
    bool FindInsertPos(const TUltraLinkObject* Item, int& Index, bool& InsertBefore) const;
    void Sort();
    void QuickSort(int Low, int High);
    void SetSorted(bool Value) { Sorted = Value; }
    // Raw list operations: no events, no IDs. SetCount grows with empty
    // slots (fill them with SetItem) or frees the children cut off; SetItem
    // puts Item at Index and hands back what was there.
    void SetCount(int Count);
    std::unique_ptr<TUltraLinkObject> SetItem(int Index, TUltraLinkObject* Item);
    // Swaps two children in the list (no events).
    void ExchangeItems(int Index1, int Index2);
    void CopyEventsTo(TUltraLinkObject* Other) const;
    void AdjustIDsAfter(int Index, int Delta);
    // Frees every child from the last to the first (ItemRemoving for each),
    // without events.
    void FreeAll();
    // Has the parent delete (and so free) this node.
    void DeleteFromOwner();

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // As SaveToStream, with the children left out: ChildrenAt is where their
    // bytes belong (-1 when this class writes no children there), for a
    // caller that writes them a few at a time with SaveChildToStream.
    void SaveToStreamWithoutChildren(TUltraStream* Stream, int64_t& ChildrenAt);
    // One child as SaveToStream writes it: its class name, then itself.
    void SaveChildToStream(TUltraStream* Stream, int Index) const;
    void LoadFromFile(const QString& FileName) override;
    // LoadFromFile for a caller that already holds UltraLoadLock for this
    // tree (a loader that reads several trees at once on threads of its own
    // under one hold, so no other load runs meanwhile).
    virtual void LoadFromFileHeld(const QString& FileName);
    void SaveToFile(const QString& FileName) override;

protected:
    // The parts few nodes use, in one block made when the first of them is
    // set, so the many nodes that use none carry one pointer for them all:
    // the events, the user's data, an object the node owns for its class
    // (see TUltraItemObject), and the rarely used parts of the classes built
    // on this one (a data set's header and text index, a library item's
    // layout and id index), each made by its class.
    struct TParts {
        virtual ~TParts() = default;
    };
    struct TRare {
        std::unique_ptr<TUltraLinkEvents> Events;
        void* Data = nullptr;
        std::unique_ptr<TUltraComponent> Extra;
        std::unique_ptr<TParts> ModuleParts, ItemParts;
    };
    TRare& Rare() const;
    TRare* RareIfAny() const { return FRare.get(); }

    // TUltraLinkModule's switch of its text index, kept here where a byte
    // of this object is free anyway.
    bool FTextIndexDisabled = true;

    // The child list itself, for data classes that walk it.
    TUltraChildList FItems;

private:
    mutable std::unique_ptr<TRare> FRare;

    friend class TUltraDeferredOrder;
    int Search(const TUltraLinkObject* Probe, int* Ended) const;
    // Sorts the list when its children are not in order.
    void PutInOrder();
    void InsertAt(int Index, TUltraLinkObject* Item);
    bool IsInOrder() const;
};
