#include "foundation/ultraitemobject.h"

TUltraItemObject::TUltraItemObject(TUltraComponent* Owner) : TUltraLinkModule(Owner) {
    Sorted = false;
}

TUltraItemObject::~TUltraItemObject() = default;
