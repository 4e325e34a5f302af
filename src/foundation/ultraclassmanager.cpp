#include "foundation/ultraclassmanager.h"

#include "foundation/ultralinkmodule.h"
#include "foundation/ultrautils.h"

#include <QMutexLocker>

int TUltraClassManagerItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraClassManagerItem*>(Other);
    if (!o) return UltraNotComparable;
    return UltraCompareText(ClassIdName, o->ClassIdName);
}

TUltraClassManager::TUltraClassManager(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    Sorted = true;
}

void TUltraClassManager::RegisterClass(TUltraClass Class) {
    if (!Class) return;
    QMutexLocker lock(&FLock);
    auto entry = std::make_unique<TUltraClassManagerItem>(this);
    entry->ClassRef = Class;
    entry->ClassIdName = Class->ClassIdName;
    AddOwned(std::move(entry));  // an equal name is refused and freed
}

void TUltraClassManager::UnregisterClass(TUltraClass Class) {
    if (!Class) return;
    QMutexLocker lock(&FLock);
    TUltraClassManagerItem probe;
    probe.ClassIdName = Class->ClassIdName;
    const int index = Locate(&probe);
    if (index >= 0) Delete(index);
}

TUltraClass TUltraClassManager::FindClassByName(const QString& Name) {
    QMutexLocker lock(&FLock);
    TUltraClassManagerItem probe;
    probe.ClassIdName = Name;
    const int index = Find(&probe);
    if (index < 0) return nullptr;
    return static_cast<TUltraClassManagerItem*>(GetItem(index))->ClassRef;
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
    return TUltraClassManager::Instance()->FindClassByName(Name);
}
