#include "foundation/ultraitemobject.h"

TUltraItemObject::TUltraItemObject(TUltraComponent* Owner) : TUltraLinkModule(Owner) { Sorted = false; }

TUltraItemObject::~TUltraItemObject() {
    // Freed with the item, before its children, as a member would be.
    if (RareIfAny()) Rare().Extra.reset();
}

void TUltraItemObject::SetExtraObject(std::unique_ptr<TUltraComponent> Object) {
    if (Object || RareIfAny()) Rare().Extra = std::move(Object);
}
