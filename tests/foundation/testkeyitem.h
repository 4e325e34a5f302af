#pragma once
// The keyed data class the tree tests share.
#include "foundation/ultraitemobject.h"
#include "foundation/ultrastream.h"

// A small data class ordered by Key; Key is stored before the node record.
class TTestKeyItem : public TUltraItemObject {
public:
    explicit TTestKeyItem(TUltraComponent* Owner = nullptr, int Key = 0) : TUltraItemObject(Owner), Key(Key) {}
    int Key;
    bool NotComparable = false;
    int Compare(const TUltraLinkObject* Other) const override {
        auto* o = dynamic_cast<const TTestKeyItem*>(Other);
        if (!o || NotComparable || o->NotComparable) return UltraNotComparable;
        return Key < o->Key ? -1 : (Key > o->Key ? 1 : 0);
    }
    void AssignTo(TUltraComponent* Target) const override {
        TUltraItemObject::AssignTo(Target);
        if (auto* t = dynamic_cast<TTestKeyItem*>(Target)) t->Key = Key;
    }
    void SaveToStream(TUltraStream* s) override {
        s->WriteInteger(Key);
        TUltraItemObject::SaveToStream(s);
    }
    void LoadFromStream(TUltraStream* s) override {
        Key = s->ReadInteger();
        TUltraItemObject::LoadFromStream(s);
    }
};
