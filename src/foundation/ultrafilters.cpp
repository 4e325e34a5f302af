/*
 * Runs one text through a list of filters in order and gathers their answers into one result.
 * Filter stores the text and Execute resets the chain, asks PreFilter, then calls Run on each
 * enabled filter, which leaves its answer in its own fields for the chain to read.
 */
#include "foundation/ultrafilters.h"

TUltraFilterItemObject::TUltraFilterItemObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

void TUltraFilterItemObject::Reset() {
    ResultText.clear();
    Matched = false;
    Stop = false;
}

void TUltraFilterItemObject::AddFilter(TUltraFilterItemObject* Filter) {
    if (Filter) Add(Filter);
}

TUltraFilterItemObject* TUltraFilterItemObject::GetFilter(int Index) const {
    return static_cast<TUltraFilterItemObject*>(GetItem(Index));
}

void TUltraFilterItemObject::Run(const QString& Text) {
    FilterText = Text;
    // Clears the last text's answer first, since Test may leave ResultText and Stop untouched.
    Reset();
    if (Test()) Matched = true;
}

TUltraFilterItems::TUltraFilterItems(TUltraComponent* Owner) : TUltraFilterItemObject(Owner) {}

TUltraFiltersObject::TUltraFiltersObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Filters(std::make_unique<TUltraFilterItems>(this)) {}

TUltraFiltersObject::~TUltraFiltersObject() = default;

void TUltraFiltersObject::InitFilters() { Filters->Clear(); }

void TUltraFiltersObject::Filter(const QString& Text) {
    FilterText = Text;
    Execute();
}

void TUltraFiltersObject::Reset() {
    ResultText.clear();
    Matched = false;
    Stop = false;
}

void TUltraFiltersObject::Execute() {
    Reset();
    // Comes after Reset, so a skipped run reads as unmatched unless PreFilter sets the fields
    // itself.
    if (PreFilter(FilterText)) return;
    for (int i = 0; i < Filters->GetCount(); ++i) {
        TUltraFilterItemObject* f = Filters->GetFilter(i);
        if (!f->Enabled) continue;
        f->Run(FilterText);
        if (!f->Matched) continue;
        // Only the first match can stop the chain, and it then returns with ResultText still
        // empty. A later match's Stop is ignored, but its text replaces the earlier one.
        if (!Matched) {
            Matched = true;
            Stop = f->Stop;
            if (Stop) return;
        }
        ResultText = f->ResultText;
    }
}
