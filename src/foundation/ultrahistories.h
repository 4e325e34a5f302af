#pragma once
// Back-and-forward histories with a current position, and recent-items
// lists kept under numbered keys of one INI section.
#include <memory>

#include "foundation/ultraitemobject.h"

class TUltraRegIniFile;

// The base entry of a history (the class name is spelled this way).
class TUltraHistroyItem : public TUltraItemObject {
public:
    explicit TUltraHistroyItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
};

class TUltraHistories : public TUltraItemObject {
public:
    explicit TUltraHistories(TUltraComponent* Owner = nullptr);

    // The current entry; 0 for any negative value (-1 after creation).
    int Position() const { return FPosition < 0 ? 0 : FPosition; }
    void SetPosition(int Value) { FPosition = Value; }
    int RawPosition() const { return FPosition; }
    bool Bof() const { return FBof; }  // a step back reached the first entry
    bool Eof() const { return FEof; }  // a step forward reached the last entry
    void SetBof(bool Value) { FBof = Value; }
    void SetEof(bool Value) { FEof = Value; }
    // The most entries a user of the class should keep (not enforced).
    int Max() const { return FMax; }
    void SetMax(int Value) { FMax = Value; }

    // A new entry of the list's entry class, owned by the caller until added.
    virtual TUltraHistroyItem* CreateItem();
    // Told when a step reaches an end.
    virtual void DoChange() {}
    virtual bool Back();
    virtual bool Forward();

    TUltraHistroyItem* GetHistoryItem(int Index) const { return static_cast<TUltraHistroyItem*>(GetItem(Index)); }

private:
    int FPosition = -1;
    bool FBof = true;
    bool FEof = true;
    int FMax = 20;
};

class TUltraWebBrowserHistoryItem : public TUltraHistroyItem {
public:
    explicit TUltraWebBrowserHistoryItem(TUltraComponent* Owner = nullptr) : TUltraHistroyItem(Owner) {}
    QString Url;
    QString Title;
};

class TUltraWebBrowserHistories : public TUltraHistories {
public:
    explicit TUltraWebBrowserHistories(TUltraComponent* Owner = nullptr) : TUltraHistories(Owner) {}
    TUltraHistroyItem* CreateItem() override;
    // The entry at Position (the first while Position is -1); none when empty.
    TUltraWebBrowserHistoryItem* CurrentBrowserItem() const;
    TUltraWebBrowserHistoryItem* GetBrowserItem(int Index) const {
        return dynamic_cast<TUltraWebBrowserHistoryItem*>(GetItem(Index));
    }
};

// A recent-items list; the list and its entries are of this class.
class TUltraMRUItem : public TUltraItemObject {
public:
    explicit TUltraMRUItem(TUltraComponent* Owner = nullptr);
    ~TUltraMRUItem() override;

    QString Value;  // the text of an entry
    // The store; set its Path and Section before loading or saving.
    TUltraRegIniFile* IniFile() const { return FIniFile.get(); }
    int MaxItemCount() const { return FMaxItemCount; }
    void SetMaxItemCount(int Value) { FMaxItemCount = Value; }
    QString KeyPrefix;  // put before each key number

    TUltraMRUItem* AddNew();
    TUltraMRUItem* GetMRUItem(int Index) const { return static_cast<TUltraMRUItem*>(GetItem(Index)); }
    // Reads "MaxItemCount" and the keys KeyPrefix + 1 .. MaxItemCount;
    // empty keys are skipped.
    void LoadFromIni();
    // Writes "MaxItemCount" and every numbered key (empty past the entries).
    void SaveToIni();

private:
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    int FMaxItemCount = 20;
};
