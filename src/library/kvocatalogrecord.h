#pragma once
// What the titled catalogs of the library (albums, artists, combined
// albums) do alike when they are copied and read: the catalog's own copy
// and record around the fields of each.
#include "foundation/ultrastream.h"
#include "library/kvomediaitemobject.h"

#include <QString>

// Copies the catalog's base fields to Target, then, when Target is of the
// same class, the fields Copy copies.
template <class T, class F>
void KvoAssignCatalog(const T* From, TUltraComponent* Target, F&& Copy) {
    From->TKvoMediaCatalogObject::AssignTo(Target);
    if (auto* t = dynamic_cast<T*>(Target)) Copy(*t);
}

// Reads a catalog's record: its own fields when the record is of version 1
// (ReadOwn reads them and gives the title), then the base record. The title
// is set last: reading the base record sets the base's title field.
template <class R, class S>
void KvoLoadTitledCatalog(TKvoMediaCatalogObject* Self, TUltraStream* Stream, R&& ReadOwn, S&& SetTitle) {
    QString title;
    const bool own = Stream->ReadInteger() == 1;
    if (own) title = ReadOwn();
    Self->TKvoMediaCatalogObject::LoadFromStream(Stream);
    if (own) SetTitle(title);
}
