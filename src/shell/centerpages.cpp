#include "shell/centerpages.h"

#include <array>

namespace {
std::array<TKvoCenterPageFactory, CenterPageCount>& Factories() {
    static std::array<TKvoCenterPageFactory, CenterPageCount> f;
    return f;
}
}  // namespace

void RegisterCenterPage(int Page, TKvoCenterPageFactory Factory) {
    if (Page >= 0 && Page < CenterPageCount) Factories()[static_cast<size_t>(Page)] = std::move(Factory);
}

// The pages built into the program register here, so the linker keeps
// their code; a page registered before (a test's stand-in) stays.
void RegisterSearchCenterPage();

TKvoCenterPageFactory CenterPageFactory(int Page) {
    static const bool builtIn = [] {
        if (!Factories()[cpSearchCenter]) RegisterSearchCenterPage();
        return true;
    }();
    (void)builtIn;
    if (Page < 0 || Page >= CenterPageCount) return {};
    return Factories()[static_cast<size_t>(Page)];
}
