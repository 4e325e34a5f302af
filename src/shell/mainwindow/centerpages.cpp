#include "shell/mainwindow/centerpages.h"

#include <array>

namespace {
std::array<TKvoCenterPageFactory, CenterPageCount>& Factories() {
    static std::array<TKvoCenterPageFactory, CenterPageCount> f;
    return f;
}
}  // namespace

// The pages built into the program register here: a factory left only to a
// static initialiser would be dropped by the linker with its object file.
void RegisterDownloadCenterPage();
// A page registered before (a test's stand-in) stays.
void RegisterLibraryPage();

static void RegisterBuiltInPages() {
    static const bool done = [] {
        RegisterDownloadCenterPage();
        if (!Factories()[cpLocalMan]) RegisterLibraryPage();
        return true;
    }();
    (void)done;
}

void RegisterCenterPage(int Page, TKvoCenterPageFactory Factory) {
    if (Page >= 0 && Page < CenterPageCount) Factories()[static_cast<size_t>(Page)] = std::move(Factory);
}

TKvoCenterPageFactory CenterPageFactory(int Page) {
    RegisterBuiltInPages();
    if (Page < 0 || Page >= CenterPageCount) return {};
    return Factories()[static_cast<size_t>(Page)];
}
