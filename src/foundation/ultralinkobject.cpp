/*
 * Implements the tree node and the one-block array that holds its children. Add asks FindInsertPos
 * for a place, which relies on the binary search in Search, so a list marked Sorted must stay in
 * Compare order for lookups and inserts to work. Removal tells the ItemRemoving hook while the
 * child is still in the list, then looks the child up again, because hooks and events may change
 * the list. Loading rebuilds children by class name, recursing through their own LoadFromStream,
 * and checks the order last, at once or through TUltraDeferredOrder when a deferral is active on
 * the thread. Saving writes the same layout that loading reads.
 */
#include "foundation/ultralinkobject.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrasearchsteps.h"
#include "foundation/ultrastream.h"

#include <QDebug>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <utility>

namespace {
// Shared by all threads; relaxed order is enough because the total is a plain count and no other
// data is published through it.
std::atomic<uint64_t> g_childSearchSteps{0};
}  // namespace

uint64_t UltraChildSearchSteps() { return g_childSearchSteps.load(std::memory_order_relaxed); }

void UltraCountChildSearchSteps(uint64_t Steps) { g_childSearchSteps.fetch_add(Steps, std::memory_order_relaxed); }

// ---- TUltraChildList

TUltraChildList::~TUltraChildList() {
    resize(0);
    ::operator delete(FHead);
}

// Grows at least twofold, with a minimum of 4, so that repeated appends copy each pointer a
// bounded number of times on average. From capacity 4, asking for 5 reserves max(5, 8, 4) = 8.
void TUltraChildList::Room(size_t Count) {
    const size_t capacity = FHead ? FHead->Capacity : 0;
    if (Count <= capacity) return;
    reserve(std::max({Count, capacity * 2, size_t(4)}));
}

// Moves the children into one new block holding the THead followed directly by the pointers.
// Pointers, iterators and references into the old block are invalid afterwards. Capacity becomes
// exactly Count; a smaller Count changes nothing.
void TUltraChildList::reserve(size_t Count) {
    if (Count <= (FHead ? FHead->Capacity : 0)) return;
    auto* head = static_cast<THead*>(::operator new(sizeof(THead) + Count * sizeof(value_type)));
    head->Size = size();
    head->Capacity = Count;
    value_type* to = reinterpret_cast<value_type*>(head + 1);
    value_type* from = Data();
    for (size_t i = 0; i < head->Size; ++i) {
        // The new block is raw memory, so each pointer is constructed in place, and the emptied
        // old one is destroyed by hand because operator delete runs no destructors.
        new (to + i) value_type(std::move(from[i]));
        from[i].~value_type();
    }
    ::operator delete(FHead);
    FHead = head;
}

TUltraChildList::iterator TUltraChildList::insert(const_iterator At, value_type&& Value) {
    // Taken as a number before Room, which may move the block and leave At pointing into freed
    // memory.
    const size_t index = static_cast<size_t>(At - begin());
    const size_t n = size();
    Room(n + 1);
    value_type* d = Data();
    if (index == n) {
        new (d + n) value_type(std::move(Value));
    } else {
        // The slot past the end is raw memory and must be constructed; the slots before it already
        // hold pointers and are assigned. Inserting at 1 into a, b, c constructs c in slot 3,
        // assigns b to slot 2 and puts the value in slot 1.
        new (d + n) value_type(std::move(d[n - 1]));
        for (size_t i = n - 1; i > index; --i) d[i] = std::move(d[i - 1]);
        d[index] = std::move(Value);
    }
    ++FHead->Size;
    return d + index;
}

// Shifts the tail down over the range, then destroys the slots left over at the end. Erasing 1 up
// to 3 of five children moves 3 and 4 into slots 1 and 2, destroys slots 3 and 4 and leaves size
// 3. The capacity is kept.
TUltraChildList::iterator TUltraChildList::erase(const_iterator First, const_iterator Last) {
    value_type* d = Data();
    const size_t from = static_cast<size_t>(First - d), to = static_cast<size_t>(Last - d), n = size();
    if (from >= to) return d + from;
    const size_t gone = to - from;
    for (size_t i = from; i + gone < n; ++i) d[i] = std::move(d[i + gone]);
    for (size_t i = n - gone; i < n; ++i) d[i].~value_type();
    FHead->Size = n - gone;
    return d + from;
}

// The list must not be empty: there may be no block at all, and the size would wrap below zero.
void TUltraChildList::pop_back() {
    Data()[FHead->Size - 1].~value_type();
    --FHead->Size;
}

void TUltraChildList::resize(size_t Count) {
    const size_t n = size();
    if (Count < n) {
        value_type* d = Data();
        // The size drops first: a child freed here that looks at the list
        // finds none of the children being freed in it.
        FHead->Size = Count;
        for (size_t i = Count; i < n; ++i) d[i].~value_type();
        return;
    }
    if (Count == n) return;
    Room(Count);
    value_type* d = Data();
    // New slots hold null pointers until SetItem fills them. Searching, sorting and saving call
    // straight through the pointers, so the slots have to be filled before that.
    for (size_t i = n; i < Count; ++i) new (d + i) value_type();
    FHead->Size = Count;
}

// Created on first use. It is recursive so that a load started from within another load on the
// same thread does not block on itself.
QRecursiveMutex& UltraLoadLock() {
    static QRecursiveMutex lock;
    return lock;
}

TUltraLinkObject::TUltraLinkObject(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TUltraLinkObject::~TUltraLinkObject() { FreeAll(); }

// Const because getters may need the block, which is why FRare is mutable. Code that merely wants
// to look uses RareIfAny or EventsIfSet, which allocate nothing.
TUltraLinkObject::TRare& TUltraLinkObject::Rare() const {
    if (!FRare) FRare = std::make_unique<TRare>();
    return *FRare;
}

TUltraLinkEvents& TUltraLinkObject::Events() {
    TRare& rare = Rare();
    if (!rare.Events) rare.Events = std::make_unique<TUltraLinkEvents>();
    return *rare.Events;
}

void TUltraLinkObject::SetData(void* Value) {
    // Clearing the pointer on a node without the rare block must not create the block just to
    // store a null.
    if (Value || FRare) Rare().Data = Value;
}

// Compares addresses, not keys, walking from the front. The steps taken are added to the shared
// count: i + 1 for a hit at i, the whole length for a miss. A miss is -1 here, whereas FindLinear
// answers UltraNotComparable.
int TUltraLinkObject::IndexOf(const TUltraLinkObject* Item) const {
    const size_t n = FItems.size();
    for (size_t i = 0; i < n; ++i) {
        if (FItems[i].get() == Item) {
            UltraCountChildSearchSteps(i + 1);
            return static_cast<int>(i);
        }
    }
    UltraCountChildSearchSteps(n);
    return -1;
}

int TUltraLinkObject::Find(const TUltraLinkObject* Probe) const { return Search(Probe, nullptr); }

// Halves the range between lo and hi until both meet at mid. With keys 10, 20, 30, 40 and probe
// 25, mid 2 (30) sets hi to 2, mid 1 (20) sets lo to 1 and then on to 2, and mid 2 is compared
// again, giving -2. Callers test for a result of 0 or more, since a miss has many values.
int TUltraLinkObject::Search(const TUltraLinkObject* Probe, int* Ended) const {
    // Ended: -1 when the search stopped before the first child, +1 past the
    // last one, 0 otherwise (found, stopped inside, or not comparable).
    if (Ended) *Ended = 0;
    const int count = GetCount();
    if (count == 0) return UltraNotComparable;
    // Ended stays 0 here even when the probe lies before or after the single child, so
    // FindInsertPos settles that case with its scan.
    if (count == 1) return Probe->Compare(FItems[0].get()) == 0 ? 0 : UltraNotComparable;
    int lo = 0, hi = count;
    for (;;) {
        const int mid = static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) / 2);
        if (mid >= count) {
            if (Ended) *Ended = 1;
            return UltraNotComparable;
        }
        const int r = Probe->Compare(FItems[static_cast<size_t>(mid)].get());
        if (r == UltraNotComparable) return UltraNotComparable;
        if (r == 0) return mid;
        if (r > 0) {
            lo = mid;
            // With two neighbours left, mid would round down to lo for ever; stepping lo up to hi
            // lets the loop finish, or run past the last child when hi is the count.
            if (hi - lo == 1) lo = hi;
        } else {
            hi = mid;
        }
        if (hi == lo && lo == mid) {
            // Minus 0 would read as a child found at index 0, so a stop at the front is reported
            // through Ended instead.
            if (mid != 0) return -mid;
            if (Ended) *Ended = -1;
            return UltraNotComparable;
        }
    }
}

int TUltraLinkObject::FindLinear(const TUltraLinkObject* Probe) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (Probe->Compare(FItems[static_cast<size_t>(i)].get()) == 0) return i;
    }
    return UltraNotComparable;
}

int TUltraLinkObject::Locate(const TUltraLinkObject* Probe) const { return Sorted ? Find(Probe) : FindLinear(Probe); }

// Turns the result of the search into a neighbour and a side. For keys 10, 20, 30, 40 and item 25
// the search gives -2; 25 sorts before index 2, and the walk down stops at index 1 (20), so the
// item goes after index 1.
bool TUltraLinkObject::FindInsertPos(const TUltraLinkObject* Item, int& Index, bool& InsertBefore) const {
    const int count = GetCount();
    auto cmp = [&](int i) { return Item->Compare(FItems[static_cast<size_t>(i)].get()); };
    int ended = 0;
    const int a = Sorted ? Search(Item, &ended) : FindLinear(Item);
    if (a >= 0) {
        Index = a;
        InsertBefore = false;
        return true;
    }
    // A search of an ordered list that ran past either end already knows
    // the answer the linear scan below would find; appending in key order
    // stays cheap.
    if (ended == 1) {
        Index = count - 1;
        InsertBefore = false;
        return false;
    }
    if (ended == -1) {
        Index = 0;
        InsertBefore = true;
        return false;
    }
    // Reached for an empty list, a list of one, an unsorted list without an equal child, or a
    // compare that could not order the two. The scan stops at the first child that sorts after the
    // item or cannot be ordered with it, and the item goes before that child. An empty list
    // returns Index 0 with InsertBefore false, which Add treats as an append.
    if (a == UltraNotComparable) {
        Index = 0;
        InsertBefore = false;
        if (count == 0) return false;
        for (;;) {
            const int c = cmp(Index);
            if (c == UltraNotComparable || c < 0) {
                InsertBefore = true;
                return false;
            }
            if (c == 0) return true;
            if (Index == count - 1) return false;
            ++Index;
        }
    }
    // UltraNotComparable was handled above, and must be: it is INT_MIN, which has no positive
    // counterpart to negate to.
    Index = std::min(-a, count - 1);
    InsertBefore = false;
    const int c = cmp(Index);
    if (c == UltraNotComparable) {
        InsertBefore = true;
        return false;
    }
    // Walks on while the next child still sorts below the item, so the item lands after the last
    // of them.
    if (c > 0) {
        while (Index + 1 < count) {
            const int n = cmp(Index + 1);
            if (n == UltraNotComparable || n <= 0) break;
            ++Index;
        }
        return false;
    }
    for (int i = Index - 1; i >= 0; --i) {
        Index = i;
        const int n = cmp(i);
        if (n != UltraNotComparable && n > 0) return false;
    }
    // Nothing before it sorts lower: the item goes first.
    Index = 0;
    InsertBefore = true;
    return false;
}

void TUltraLinkObject::DoClear() {
    if (const TUltraLinkEvents* e = EventsIfSet(); e && e->OnClear) e->OnClear(this);
}

void TUltraLinkObject::DoDelete(int Index) {
    if (const TUltraLinkEvents* e = EventsIfSet(); e && e->OnDelete) e->OnDelete(this, Index);
}

// The list owns Item from here on. Index must lie between 0 and the count; the callers see to
// that.
void TUltraLinkObject::InsertAt(int Index, TUltraLinkObject* Item) {
    FItems.insert(FItems.begin() + Index, std::unique_ptr<TUltraLinkObject>(Item));
}

// OnAdd runs before the place is looked up, so a handler that changes the item's key still gets it
// sorted correctly. An item put last is reported through ItemAdded, one put before others through
// ItemInserted with its final index. A null item returns -1 and leaves AddState as it was.
int TUltraLinkObject::Add(TUltraLinkObject* Item) {
    if (!Item) return -1;
    if (const TUltraLinkEvents* e = EventsIfSet(); e && e->OnAdd) e->OnAdd(this, Item);
    int result;
    if (!Sorted) {
        Item->ID = ++LastID;
        FItems.emplace_back(Item);
        result = GetCount() - 1;
        ItemAdded(Item);
        AddState = 0;
    } else {
        int index = 0;
        bool before = false;
        if (FindInsertPos(Item, index, before)) {
            // An equal child is already there: the item is not taken, keeps its ID and uses up no
            // number of LastID.
            AddState = 2;
            result = index;
        } else {
            Item->ID = ++LastID;
            if (before) {
                InsertAt(index, Item);
                ItemInserted(index, Item);
                result = index;
                AddState = 1;
            } else if (index < GetCount() - 1) {
                InsertAt(index + 1, Item);
                ItemInserted(index + 1, Item);
                result = index + 1;
                AddState = 1;
            } else {
                FItems.emplace_back(Item);
                ItemAdded(Item);
                result = GetCount() - 1;
                AddState = 0;
            }
        }
    }
    if (CopyEvents) CopyEventsTo(Item);
    return result;
}

// Index counts only in an unsorted list, where it is clamped: in a list of 3, -5 becomes 0 and 99
// becomes 3. In a sorted list Add picks the place and may refuse an equal item, so the caller has
// to look at AddState to know who owns it. OnAdd is not raised on the unsorted path.
void TUltraLinkObject::Insert(int Index, TUltraLinkObject* Item) {
    if (!Item) return;
    if (Sorted) {
        Add(Item);
        return;
    }
    Index = std::clamp(Index, 0, GetCount());
    Item->ID = ++LastID;
    InsertAt(Index, Item);
    ItemInserted(Index, Item);
    AddState = 1;
    if (CopyEvents) CopyEventsTo(Item);
}

void TUltraLinkObject::Delete(int Index) {
    if (Index < 0 || Index >= GetCount()) return;
    DoDelete(Index);
    // IDs of the later children stay as they are: they are unique already,
    // and moving them up would collide with the next IDs given out.
    if (Index >= GetCount()) return;  // a handler changed the list
    TUltraLinkObject* child = FItems[static_cast<size_t>(Index)].get();
    ItemRemoving(child);
    // Where it was, unless the handler moved it: a search of the list for
    // each child would make deleting many children, even from the end,
    // take the square of their number.
    const int at = Index < GetCount() && FItems[static_cast<size_t>(Index)].get() == child ? Index : IndexOf(child);
    if (at >= 0) FItems.erase(FItems.begin() + at);
}

// Follows the same steps as Delete, but moves the pointer out before the slot is erased, so the
// child survives. Its ParentLink is not changed here and still names this node. Null means a bad
// index, or that a handler took the child away first.
std::unique_ptr<TUltraLinkObject> TUltraLinkObject::Extract(int Index) {
    if (Index < 0 || Index >= GetCount()) return nullptr;
    DoDelete(Index);
    if (Index >= GetCount()) return nullptr;
    TUltraLinkObject* child = FItems[static_cast<size_t>(Index)].get();
    ItemRemoving(child);
    // Where it was, unless the handler moved it: a search of the list for
    // each child would make deleting many children, even from the end,
    // take the square of their number.
    const int at = Index < GetCount() && FItems[static_cast<size_t>(Index)].get() == child ? Index : IndexOf(child);
    if (at < 0) return nullptr;
    std::unique_ptr<TUltraLinkObject> out = std::move(FItems[static_cast<size_t>(at)]);
    FItems.erase(FItems.begin() + at);
    return out;
}

// OnChange is raised even when Index is out of range; the assignment is not made then. New
// contents may change the key, so a sorted list is sorted again, after which the child may stand
// at another index.
void TUltraLinkObject::ChangeItem(int Index, const TUltraLinkObject* Source) {
    if (const TUltraLinkEvents* e = EventsIfSet(); e && e->OnChange)
        e->OnChange(this, Index, const_cast<TUltraLinkObject*>(Source));
    if (Index >= 0 && Index < GetCount()) {
        GetItem(Index)->Assign(Source);
        if (Sorted) Sort();
    }
}

// OnClear takes the place of the single OnDelete calls: when both are set, OnDelete is not raised.
// DoClear and DoDelete are called here only when their event is set, so an override of them cannot
// count on running. Numbering starts again from 1 for the next child.
void TUltraLinkObject::Clear() {
    const TUltraLinkEvents* e = EventsIfSet();
    if (e && e->OnClear) {
        DoClear();
    } else if (e && e->OnDelete) {
        for (int i = GetCount() - 1; i >= 0; --i) DoDelete(i);
    }
    FreeAll();
    LastID = 0;
}

TUltraLinkObject* TUltraLinkObject::CreateItemByClassName(const QString& Name) {
    const TUltraClass cls = FindUltraClass(Name);
    // The new child gets this node as its owner, but is not in the list until the caller puts it
    // there.
    return cls ? cls->Create(this) : nullptr;
}

void TUltraLinkObject::Sort() {
    if (GetCount() > 1) QuickSort(0, GetCount() - 1);
}

// Sorts in place and is not stable: two children that compare equal can change places. The left
// part is sorted by recursion, the right part by going round the outer loop with a new Low.
void TUltraLinkObject::QuickSort(int Low, int High) {
    auto at = [&](int i) { return FItems[static_cast<size_t>(i)].get(); };
    int i, j;
    do {
        i = Low;
        j = High;
        int p = static_cast<int>((static_cast<unsigned>(Low) + static_cast<unsigned>(High)) >> 1);
        do {
            // Not-comparable counts as "keep scanning"; the scans stop at the
            // pivot itself and at the ends of the range.
            while (i != p && i < High) {
                const int c = at(i)->Compare(at(p));
                if (c != UltraNotComparable && c >= 0) break;
                ++i;
            }
            while (j != p && j > Low) {
                const int c = at(j)->Compare(at(p));
                if (c != UltraNotComparable && c <= 0) break;
                --j;
            }
            if (i <= j) {
                if (i != j) std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
                // The pivot is tracked by index, so when a swap moves it the index has to follow,
                // or later compares would use another child as pivot.
                if (p == i) p = j;
                else if (p == j) p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (Low < j) QuickSort(Low, j);
        Low = i;
    } while (i < High);
}

void TUltraLinkObject::SetCount(int Count) {
    if (Count < 0) Count = 0;
    FItems.resize(static_cast<size_t>(Count));
}

// With a bad index Item itself comes back, so it is freed if the caller drops the result. A good
// index returns the former child, or null for an empty slot.
std::unique_ptr<TUltraLinkObject> TUltraLinkObject::SetItem(int Index, TUltraLinkObject* Item) {
    if (Index < 0 || Index >= GetCount()) return std::unique_ptr<TUltraLinkObject>(Item);
    std::unique_ptr<TUltraLinkObject> old = std::move(FItems[static_cast<size_t>(Index)]);
    FItems[static_cast<size_t>(Index)].reset(Item);
    return old;
}

void TUltraLinkObject::ExchangeItems(int Index1, int Index2) {
    if (Index1 < 0 || Index2 < 0 || Index1 >= GetCount() || Index2 >= GetCount()) return;
    std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

// Makes Other's events equal to this node's, including having none: events set on an item
// beforehand are dropped when it is added to a parent without events whose CopyEvents is on.
void TUltraLinkObject::CopyEventsTo(TUltraLinkObject* Other) const {
    if (!Other || Other == this) return;
    const TUltraLinkEvents* e = EventsIfSet();
    if (e && e->Any()) Other->Events() = *e;
    else if (Other->FRare && Other->FRare->Events) Other->FRare->Events.reset();
}

// Shifts the children behind Index, not the one at it, and leaves LastID alone: IDs 1, 2, 3 with
// Index 0 and Delta 2 become 1, 4, 5.
void TUltraLinkObject::AdjustIDsAfter(int Index, int Delta) {
    for (int i = Index + 1; i < GetCount(); ++i) {
        if (auto* c = GetItem(i)) c->ID += Delta;
    }
}

void TUltraLinkObject::FreeAll() {
    while (!FItems.empty()) {
        // Told while the child is still in the list, as Delete does.
        TUltraLinkObject* child = FItems.back().get();
        if (child) ItemRemoving(child);
        if (FItems.empty()) break;
        // Holds the child until the end of this round, so it is destroyed after its slot has left
        // the list. If the hook removed the child itself, neither branch applies and the loop goes
        // on with what remains.
        std::unique_ptr<TUltraLinkObject> owned;
        if (FItems.back().get() == child) {
            owned = std::move(FItems.back());
            FItems.pop_back();
        } else if (const int at = IndexOf(child); at >= 0) {
            owned = std::move(FItems[static_cast<size_t>(at)]);
            FItems.erase(FItems.begin() + at);
        }
    }
}

// This node is freed when the parent deletes it, so the caller must not use it afterwards. A node
// that has no tree node as parent, or is no longer in its parent's list, is left alone.
void TUltraLinkObject::DeleteFromOwner() {
    auto* parent = dynamic_cast<TUltraLinkObject*>(ParentLink());
    if (!parent) return;
    const int index = parent->IndexOf(this);
    if (index >= 0) parent->Delete(index);
}

// Copies the node's own fields, not its children or events. Data is copied as a bare pointer, so
// both nodes then refer to the same user data. Sorted is set without sorting the children the
// target already has.
void TUltraLinkObject::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TUltraLinkObject*>(Target);
    if (!t) return;
    t->ID = ID;
    t->LastID = LastID;
    t->SetData(Data());
    t->Tag = Tag;
    t->Sorted = Sorted;
    t->CopyEvents = CopyEvents;
}

namespace {
// The object whose children SaveToStreamWithoutChildren leaves out (only
// its own level: the children of its children are theirs to write).
thread_local const TUltraLinkObject* t_childrenLeftOut = nullptr;
// Stays -1 when the class being saved never reaches the base SaveToStream.
thread_local int64_t t_childrenAt = -1;
}  // namespace

// The record is the format number 1, ID, LastID, the child count, then a class name and record for
// each child. LoadFromStream reads in exactly this order, so the two must change together.
void TUltraLinkObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(ID);
    Stream->WriteInteger(LastID);
    Stream->WriteInteger(GetCount());
    if (this == t_childrenLeftOut) {
        // Cleared at once, so the mark applies to this one record and not to a later save of the
        // same object.
        t_childrenLeftOut = nullptr;
        t_childrenAt = Stream->Position();
        return;
    }
    for (const auto& child : FItems) {
        Stream->WriteString(child->ClassName());
        child->SaveToStream(Stream);
    }
}

// The full child count is still written, so the caller has to supply that many children at
// ChildrenAt. A class that writes more after its children has those bytes behind that position, so
// it need not be the end of the stream.
void TUltraLinkObject::SaveToStreamWithoutChildren(TUltraStream* Stream, int64_t& ChildrenAt) {
    t_childrenLeftOut = this;
    t_childrenAt = -1;
    try {
        SaveToStream(Stream);
    } catch (...) {
        // A mark left behind would make a later save of this object on this thread drop its
        // children.
        t_childrenLeftOut = nullptr;
        throw;
    }
    t_childrenLeftOut = nullptr;
    ChildrenAt = t_childrenAt;
}

void TUltraLinkObject::SaveChildToStream(TUltraStream* Stream, int Index) const {
    const TUltraLinkObject* child = GetItem(Index);
    if (!child) return;
    Stream->WriteString(child->ClassName());
    const_cast<TUltraLinkObject*>(child)->SaveToStream(Stream);
}

// Comparing neighbours is enough for a consistent order. Equal neighbours, and those that cannot
// be ordered, count as in order.
bool TUltraLinkObject::IsInOrder() const {
    for (int i = 1; i < GetCount(); ++i) {
        const int c = GetItem(i - 1)->Compare(GetItem(i));
        if (c != UltraNotComparable && c > 0) return false;
    }
    return true;
}

namespace {
// Real trees are a handful of levels deep. A damaged file that nests
// children without end would otherwise run the reader out of stack.
constexpr int kMaxLoadDepth = 1024;
thread_local int t_loadDepth = 0;

// Counts levels through the destructor so that the depth is right again after an exception as well
// as after a normal return.
struct LoadDepthGuard {
    LoadDepthGuard() { ++t_loadDepth; }
    ~LoadDepthGuard() { --t_loadDepth; }
};
}  // namespace

// Replaces the node's contents with a stored record. A format number other than 1 is taken to be
// followed directly by the child count, and ID and LastID then keep their present values. Children
// are put in without OnAdd, ItemAdded or new IDs; ChildLoaded is the hook for them.
void TUltraLinkObject::LoadFromStream(TUltraStream* Stream) {
    const int version = Stream->ReadInteger();
    if (version == 1) {
        ID = Stream->ReadInteger();
        LastID = Stream->ReadInteger();
    }
    // Clear sets LastID to 0, so the value is kept across it; otherwise children added after a
    // load would be given numbers already in use.
    const int lastID = LastID;
    Clear();
    LastID = lastID;
    const int n = Stream->ReadInteger();
    // Widened to 64 bits because a damaged count times 4 can overflow an int. With 12 bytes left,
    // a count of 5 needs at least 20 and is refused; a lenient read would reserve room for 3.
    if (Stream->StrictReads && (n < 0 || static_cast<int64_t>(n) * 4 > Stream->BytesLeft())) {
        throw EUltraStreamError(
            QStringLiteral("The data file \"%1\" is damaged: %2 children cannot follow at offset %3")
                .arg(Stream->FileName)
                .arg(n)
                .arg(Stream->Position()));
    }
    // Every child takes at least the 4 bytes of its class name's length, so
    // a damaged count read leniently never reserves more than the data holds.
    const int expected = static_cast<int>(std::clamp<int64_t>(n, 0, Stream->BytesLeft() / 4));
    FItems.reserve(static_cast<size_t>(expected));
    const LoadDepthGuard depth;
    // A node without children passes at any depth, since it leads no deeper.
    if (n > 0 && t_loadDepth > kMaxLoadDepth) {
        if (Stream->StrictReads) {
            throw EUltraStreamError(
                QStringLiteral("The data file \"%1\" is damaged: children nested deeper than %2 levels at offset %3")
                    .arg(Stream->FileName)
                    .arg(kMaxLoadDepth)
                    .arg(Stream->Position()));
        }
        qDebug().noquote()
            << QStringLiteral("Children nested deeper than %1 levels when load LinkObjects!").arg(kMaxLoadDepth);
        return;
    }
    // Children mostly share one class: its name is compared where it is
    // stored instead of being read into a new string each time.
    QString name;
    QByteArray nameBytes;
    for (int i = 0; i < n; ++i) {
        if (nameBytes.isEmpty() || !Stream->SkipTextIfSame(nameBytes)) {
            const int64_t at = Stream->Position();
            name = Stream->ReadString();
            // Kept for the next child only when the stored text was plain
            // ASCII without a zero byte, so that its bytes are the name.
            const int64_t stored = Stream->Position() - at - 4;
            bool plain = stored == name.size() && stored > 0;
            for (qsizetype k = 0; plain && k < name.size(); ++k)
                plain = name[k].unicode() > 0 && name[k].unicode() < 0x80;
            nameBytes = plain ? name.toLatin1() : QByteArray();
        }
        TUltraLinkObject* child = CreateItemByClassName(name);
        if (!child) {
            if (Stream->StrictReads) {
                throw EUltraStreamError(QStringLiteral("The data file \"%1\" is damaged: unknown class name \"%2\"")
                                            .arg(Stream->FileName, name));
            }
            qDebug().noquote() << QStringLiteral("Unknown ClassName: %1 when load LinkObjects!").arg(name);
            // A record does not store its own length, so one of an unknown class cannot be stepped
            // over. A lenient read keeps the children it has and stops here.
            break;
        }
        // The types must match exactly: a class derived from the expected one is refused too.
        if (const std::type_info* own = ChildClass(); own && typeid(*child) != *own) {
            // Another list's record (a data file in another's place): taken
            // in, it would be used as a child of this list's kind.
            delete child;
            if (Stream->StrictReads) {
                throw EUltraStreamError(
                    QStringLiteral("The data file \"%1\" is damaged: a \"%2\" record in a list of \"%3\" items")
                        .arg(Stream->FileName, name, UltraTypeName(*own)));
            }
            qDebug().noquote()
                << QStringLiteral("ClassName: %1 does not belong in %2 when load LinkObjects!").arg(name, ClassName());
            break;
        }
        // Owned from here on, even if its reader raises.
        FItems.emplace_back(child);
        child->LoadFromStream(Stream);
        if (CopyEvents) CopyEventsTo(child);
        ChildLoaded(child, i, expected);
    }
    // A list stored in another order (an older compare) is put in order.
    if (!Sorted || GetCount() < 2) return;
    // Compares may need data that is still being read on another thread, so the list is handed
    // over and stays in its stored order until Apply.
    if (auto* deferral = TUltraThreadDeferral<TUltraLinkObject>::Active()) {
        deferral->Add(this);
        return;
    }
    PutInOrder();
}

// Checking first saves the sort for a list already in order, and keeps equal children in their
// stored order, which the unstable sort could change.
void TUltraLinkObject::PutInOrder() {
    if (Sorted && !IsInOrder()) Sort();
}

// A parent's compare may depend on the order inside its children, so each depth is done before the
// one above it. For a root holding two sorted lists, the two at depth 1 form the first group and
// may run side by side; the root at depth 0 follows.
void TUltraDeferredOrder::Apply(const TUltraParallelFor& For) {
    std::vector<TUltraLinkObject*> lists = FLists.Take();
    if (lists.empty()) return;
    // Deepest first, each depth in the order the lists were read.
    std::vector<std::pair<int, TUltraLinkObject*>> byDepth;
    byDepth.reserve(lists.size());
    for (TUltraLinkObject* list : lists) {
        int depth = 0;
        for (const TUltraComponent* p = list->ParentLink(); p; p = p->Owner()) ++depth;
        byDepth.emplace_back(depth, list);
    }
    // Stable, so that lists at one depth keep the order in which they were read.
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t first = 0; first < byDepth.size();) {
        std::size_t last = first;
        while (last < byDepth.size() && byDepth[last].first == byDepth[first].first) ++last;
        UltraRunSlices(For, last - first, 64, [&byDepth, first](std::size_t Begin, std::size_t End) {
            for (std::size_t i = first + Begin; i < first + End; ++i) byDepth[i].second->PutInOrder();
        });
        first = last;
    }
}

void TUltraLinkObject::LoadFromFile(const QString& FileName) {
    QMutexLocker lock(&UltraLoadLock());
    LoadFromFileHeld(FileName);
}

void TUltraLinkObject::LoadFromFileHeld(const QString& FileName) {
    try {
        LoadWholeFile(FileName);
    } catch (...) {
        // A damaged file is not loaded half: the tree is left empty.
        FreeAll();
        LastID = 0;
        throw;
    }
}

void TUltraLinkObject::SaveToFile(const QString& FileName) { TUltraComponent::SaveToFile(FileName); }
