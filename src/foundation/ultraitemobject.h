#pragma once
// The common base of nearly every data class of the program (library items
// and collections, search results, download jobs, playlist items, settings
// groups, histories): an unsorted module that can own one extra object.
#include "foundation/ultralinkmodule.h"

class TUltraItemObject : public TUltraLinkModule {
public:
    explicit TUltraItemObject(TUltraComponent* Owner = nullptr);
    ~TUltraItemObject() override;

    // An optional object owned by the item, freed with it.
    TUltraComponent* ExtraObject() const { return RareIfAny() ? RareIfAny()->Extra.get() : nullptr; }
    void SetExtraObject(std::unique_ptr<TUltraComponent> Object);

    int Compare(const TUltraLinkObject* Other) const override { return UltraNotComparable; }
};
