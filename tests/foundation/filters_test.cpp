// The filter chain.
#include <gtest/gtest.h>

#include "foundation/ultrafilters.h"

namespace {

// Matches texts containing Needle; may set a result and ask to stop.
class ContainsFilter : public TUltraFilterItemObject {
public:
    ContainsFilter(QString needle, QString result, bool stop)
        : Needle(std::move(needle)), Result(std::move(result)), AskStop(stop) {}
    QString Needle, Result;
    bool AskStop;
    // Counts the calls of Test, which shows that a filter was skipped rather than run without a
    // match.
    int Runs = 0;
    bool Test() override {
        ++Runs;
        // Without a match, ResultText and Stop are left as they were. An empty Needle is contained
        // in every text and so matches.
        if (!FilterText.contains(Needle)) return false;
        ResultText = Result;
        Stop = AskStop;
        return true;
    }
    // The clone takes the constructor's three values only: Runs starts at 0 again and Enabled is
    // not carried over.
    std::unique_ptr<TUltraFilterItemObject> CloneFilter() override {
        return std::make_unique<ContainsFilter>(Needle, Result, AskStop);
    }
};

// Stop is read from the first matching filter only. If it is set, the chain ends there with an
// empty result; otherwise each later match overwrites the result. For "abc", a giving r1 and then
// b giving r2 yields r2, but nothing when a asks to stop.
TEST(FilterChain, FirstMatchDecidesStopLastMatchGivesTheResult) {
    struct F {
        const char* needle;
        const char* result;
        bool stop;
        bool enabled;
    };
    struct {
        const char* name;
        std::vector<F> filters;
        const char* text;
        bool matched, stop;
        const char* result;
    } cases[] = {
        {"empty chain", {}, "abc", false, false, ""},
        {"no match", {{"x", "r1", false, true}}, "abc", false, false, ""},
        {"first match stops, its result not taken",
         {{"a", "r1", true, true}, {"b", "r2", false, true}},
         "abc",
         true,
         true,
         ""},
        {"two matches, the second's result",
         {{"a", "r1", false, true}, {"b", "r2", false, true}},
         "abc",
         true,
         false,
         "r2"},
        {"a later stop is not looked at",
         {{"a", "r1", false, true}, {"b", "r2", true, true}},
         "abc",
         true,
         false,
         "r2"},
        {"a later match with an empty result clears it",
         {{"a", "r1", false, true}, {"b", "", false, true}},
         "abc",
         true,
         false,
         ""},
        {"disabled filter skipped", {{"a", "r1", true, false}, {"b", "r2", false, true}}, "abc", true, false, "r2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUltraFiltersObject chain;
        std::vector<ContainsFilter*> made;
        for (const F& f : c.filters) {
            auto* filter = new ContainsFilter(f.needle, f.result, f.stop);
            filter->Enabled = f.enabled;
            // The filter is handed over as a raw pointer and not deleted here; made keeps it just
            // to read Runs while chain is alive.
            chain.Filters->AddFilter(filter);
            made.push_back(filter);
        }
        // A leftover from an earlier run must be cleared by Filter, or the rows expecting an empty
        // result would fail.
        chain.ResultText = "stale";
        chain.Filter(c.text);
        EXPECT_EQ(chain.Matched, c.matched);
        EXPECT_EQ(chain.Stop, c.stop);
        EXPECT_EQ(chain.ResultText, QString::fromLatin1(c.result));
        for (size_t i = 0; i < made.size(); ++i)
            if (!c.filters[i].enabled) {
                EXPECT_EQ(made[i]->Runs, 0);
            }
    }
}

TEST(FilterChain, DisabledFilterKeepsItsOldFlagsAndPreFilterSkipsAll) {
    TUltraFiltersObject chain;
    auto* f = new ContainsFilter("a", "r", false);
    chain.Filters->AddFilter(f);
    chain.Filter("a");
    EXPECT_TRUE(f->Matched);
    f->Enabled = false;
    // This text lacks "a", so running the filter would have cleared its flag. The chain's own
    // Matched is still reset on each run.
    chain.Filter("zzz");
    EXPECT_TRUE(f->Matched);  // untouched
    EXPECT_FALSE(chain.Matched);
    EXPECT_EQ(chain.Filters->GetFilter(0), f);
    EXPECT_EQ(chain.Filters->GetFilter(1), nullptr);

    struct Skipping : TUltraFiltersObject {
        // Returning true here skips the whole chain for that text.
        bool PreFilter(const QString& Text) override { return Text.isEmpty(); }
    } skipping;
    // The empty needle would match the empty text, so the missing match below can only come from
    // PreFilter.
    auto* g = new ContainsFilter("", "r", false);
    skipping.Filters->AddFilter(g);
    skipping.Filter("");
    EXPECT_FALSE(skipping.Matched);
    EXPECT_EQ(g->Runs, 0);
    // InitFilters empties the list, so Runs is read from g before this call.
    skipping.InitFilters();
    EXPECT_EQ(skipping.Filters->GetCount(), 0);
}

}  // namespace
