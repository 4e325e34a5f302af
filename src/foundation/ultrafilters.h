#pragma once
// A filter chain: an ordered list of filters run over one text. The chain
// keeps whether some filter matched, whether the first match asked to stop,
// and a result text (the last matching filter's, unless the first match
// stopped the run).
#include <memory>

#include "foundation/ultraitemobject.h"

class TUltraFilterItemObject : public TUltraItemObject {
public:
    explicit TUltraFilterItemObject(TUltraComponent* Owner = nullptr);

    bool Enabled = true;  // a disabled filter is skipped
    QString FilterText;   // the text of the last run
    QString ResultText;   // a result text the filter may set
    bool Matched = false;
    bool Stop = false;  // asks the chain to stop

    virtual void Reset();
    // Decides on FilterText; may set ResultText and Stop.
    virtual bool Test() = 0;
    virtual std::unique_ptr<TUltraFilterItemObject> CloneFilter() = 0;
    // Appends a filter to this list (which owns it from now on).
    virtual void AddFilter(TUltraFilterItemObject* Filter);

    TUltraFilterItemObject* GetFilter(int Index) const;
    // Stores the text, resets, and sets Matched when Test answers true.
    void Run(const QString& Text);
};

// The list of a chain's filters.
class TUltraFilterItems : public TUltraFilterItemObject {
public:
    explicit TUltraFilterItems(TUltraComponent* Owner = nullptr);
    bool Test() override { return false; }
    std::unique_ptr<TUltraFilterItemObject> CloneFilter() override { return nullptr; }
};

class TUltraFiltersObject : public TUltraItemObject {
public:
    explicit TUltraFiltersObject(TUltraComponent* Owner = nullptr);
    ~TUltraFiltersObject() override;

    QString FilterText;
    std::unique_ptr<TUltraFilterItems> Filters;
    QString ResultText;
    bool Matched = false;
    bool Stop = false;

    // True skips all filters.
    virtual bool PreFilter(const QString& Text) { return false; }
    // Clears the filter list; a derived chain then adds its filters.
    virtual void InitFilters();

    // Stores FilterText and runs Execute; read Matched, Stop and ResultText.
    void Filter(const QString& Text);
    void Reset();
    void Execute();
};
