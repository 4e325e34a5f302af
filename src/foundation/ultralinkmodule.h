#pragma once
// A tree node with a descriptive header held in memory (Flag, Version,
// Description) and an optional text index that maps a key text of each
// child to a value, so that a collection can find a child by its key
// (the library keys its items by 8-digit id texts). The index is never
// stored; it is rebuilt from the children after a load.
//
// Also the index itself: TUltraLinkIndexObject, TUltraLinkTextIndex and
// its entries TUltraLinkTextIndexItem (key text and value, ordered by the
// text ignoring case).
#include "foundation/ultralinkobject.h"

#include <cstdint>
#include <utility>
#include <vector>

class TUltraLinkTextIndexItem : public TUltraLinkObject {
public:
    explicit TUltraLinkTextIndexItem(TUltraComponent* Owner = nullptr) : TUltraLinkObject(Owner) {}
    QString Text;    // the key text
    int64_t Id = 0;  // the value stored for the key (32 bits in files)

    int Compare(const TUltraLinkObject* Other) const override;
    void AssignTo(TUltraComponent* Target) const override;
    void ExchangeData(TUltraLinkObject* Other) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraLinkIndexObject : public TUltraLinkObject {
public:
    explicit TUltraLinkIndexObject(TUltraComponent* Owner = nullptr) : TUltraLinkObject(Owner) {}
    int Compare(const TUltraLinkObject* Other) const override { return UltraNotComparable; }
    // Adds an entry at its sorted place; a text already present is not
    // added again.
    void AddText(int64_t Id, const QString& Text);
};

class TUltraLinkTextIndex : public TUltraLinkIndexObject {
public:
    explicit TUltraLinkTextIndex(TUltraComponent* Owner = nullptr);
    QString IndexHeader;  // "UltraLinkTextIndex"

    // Index of the entry with that text (ignoring case); negative when absent.
    int IndexOfText(const QString& Text) const;
    TUltraLinkTextIndexItem* GetEntry(int Index) const { return static_cast<TUltraLinkTextIndexItem*>(GetItem(Index)); }
    // In this sorted list the entry goes to its sorted place.
    void InsertText(int Index, int64_t Id, const QString& Text);
    // Fills an empty index with the entries in one sort: the same entries,
    // order and numbers as adding them one by one (a text already present
    // is not added again).
    void AddTexts(std::vector<std::pair<int64_t, QString>>&& Entries);

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraLinkModule : public TUltraLinkObject {
public:
    explicit TUltraLinkModule(TUltraComponent* Owner = nullptr);
    ~TUltraLinkModule() override;

    // The header of a data set, in memory only: its name, its banner text
    // and the version of its format. Only data sets set it (from their
    // InitHeader).
    const QString& Flag() const;
    const QString& Description() const;
    uint32_t Version() const { return ModulePartsIfAny() ? ModulePartsIfAny()->Version : 0; }
    void SetHeader(const QString& Flag, uint32_t Version, const QString& Description);

    bool TextIndexDisabled() const { return FTextIndexDisabled; }
    // Switching the index off clears it; switching it on leaves it empty
    // until RebuildTextIndex or a load.
    void SetTextIndexDisabled(bool Value);
    // The Id stored for a key text (ignoring case); -1 when the index is off
    // or holds no such key.
    int64_t FindByText(const QString& Text) const;
    void RebuildTextIndex();
    void RebuildTextIndexIfOn();
    TUltraLinkTextIndex* TextIndex() const;

    // Sets the header fields. C++ runs only the base's version from the
    // base constructor: a data set calls its own from its constructor.
    virtual void InitHeader() {}
    // The key of a child: Id 0 and "UltraLinkModuleTextIndex" here; every
    // module that turns its index on overrides it.
    virtual void GetIndexKey(TUltraLinkObject* Item, int64_t& Id, QString& Text);

    void ItemAdded(TUltraLinkObject* Item) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;
    int Compare(const TUltraLinkObject* Other) const override { return UltraNotComparable; }
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

protected:
    // A module whose index is kept child by child as its children are read
    // (while the index is on) answers true: its load then rebuilds nothing
    // when the stored switch leaves the index on, and calls
    // TextIndexSwitchedOffByLoad when it turns it off.
    virtual bool IndexesChildrenAsRead() const { return false; }
    virtual void TextIndexSwitchedOffByLoad() {}

private:
    // What only data sets and indexed lists have, made when first needed.
    // An index that was never used is empty anyway.
    struct TModuleParts : TParts {
        QString Flag, Description;
        uint32_t Version = 0;
        std::unique_ptr<TUltraLinkTextIndex> TextIndex;
    };
    TModuleParts& ModuleParts() const;
    TModuleParts* ModulePartsIfAny() const {
        return RareIfAny() ? static_cast<TModuleParts*>(RareIfAny()->ModuleParts.get()) : nullptr;
    }
    TUltraLinkTextIndex* TextIndexIfAny() const {
        TModuleParts* parts = ModulePartsIfAny();
        return parts ? parts->TextIndex.get() : nullptr;
    }
};
