#include "foundation/ultraclassmanager.h"

#include "foundation/ultralinkmodule.h"
#include "foundation/ultrautils.h"

#include <QMutexLocker>
#include <atomic>

namespace {
// Bumped whenever a class comes or goes, so that the answers kept below
// are not given past a change of the registry.
std::atomic<uint64_t> g_registryGeneration{1};
}  // namespace

int TUltraClassManagerItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraClassManagerItem*>(Other);
    if (!o) return UltraNotComparable;
    return UltraCompareText(ClassIdName, o->ClassIdName);
}

TUltraClassManager::TUltraClassManager(TUltraComponent* Owner) : TUltraItemObject(Owner) { Sorted = true; }

void TUltraClassManager::RegisterClass(TUltraClass Class) {
    if (!Class) return;
    QMutexLocker lock(&FLock);
    auto entry = std::make_unique<TUltraClassManagerItem>(this);
    entry->ClassRef = Class;
    entry->ClassIdName = Class->ClassIdName;
    AddOwned(std::move(entry));  // an equal name is refused and freed
    FFound.clear();
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void TUltraClassManager::UnregisterClass(TUltraClass Class) {
    if (!Class) return;
    QMutexLocker lock(&FLock);
    TUltraClassManagerItem probe;
    probe.ClassIdName = Class->ClassIdName;
    const int index = Locate(&probe);
    if (index >= 0) Delete(index);
    FFound.clear();
    g_registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

TUltraClass TUltraClassManager::FindClassByName(const QString& Name) {
    QMutexLocker lock(&FLock);
    if (auto it = FFound.constFind(Name); it != FFound.constEnd()) return it.value();
    TUltraClassManagerItem probe;
    probe.ClassIdName = Name;
    const int index = Find(&probe);
    const TUltraClass found = index < 0 ? nullptr : static_cast<TUltraClassManagerItem*>(GetItem(index))->ClassRef;
    // Only a bounded number of names is kept: a damaged file can name
    // anything.
    if (FFound.size() < 256) FFound.insert(Name, found);
    return found;
}

int TUltraClassManager::ClassCount() {
    QMutexLocker lock(&FLock);
    return GetCount();
}

TUltraClassManagerItem* TUltraClassManager::GetEntry(int Index) {
    QMutexLocker lock(&FLock);
    return static_cast<TUltraClassManagerItem*>(GetItem(Index));
}

TUltraClassManager* TUltraClassManager::Instance() {
    // Created on first use (registrations run from static initialisers in
    // any order) and kept to the end of the process. The framework's own
    // streamable class is registered with it.
    static TUltraClassManager* instance = [] {
        auto* m = new TUltraClassManager();
        m->RegisterClass(UltraClassOf<TUltraLinkTextIndexItem>());
        return m;
    }();
    return instance;
}

void RegisterUltraClass(TUltraClass Class) { TUltraClassManager::Instance()->RegisterClass(Class); }

TUltraClass FindUltraClass(const QString& Name) {
    // A list being read names the same class for child after child, in the
    // same string: that string (its very characters, which cannot change
    // while a copy of it is held here) gets the last answer again without
    // a lock or a hash.
    struct TLastFound {
        QString Name;
        TUltraClass Class = nullptr;
        uint64_t Generation = 0;
    };
    thread_local TLastFound last;
    const uint64_t generation = g_registryGeneration.load(std::memory_order_acquire);
    if (last.Generation == generation && !Name.isEmpty() && Name.constData() == last.Name.constData() &&
        Name.size() == last.Name.size())
        return last.Class;
    const TUltraClass found = TUltraClassManager::Instance()->FindClassByName(Name);
    last.Name = Name;
    last.Class = found;
    last.Generation = generation;
    return found;
}
