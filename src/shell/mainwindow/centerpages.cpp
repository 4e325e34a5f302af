/*
 * Keeps one factory per center page, indexed by page number; registering a number out of range
 * does nothing, and looking one up gives a default-constructed factory.
 */
#include "shell/mainwindow/centerpages.h"

#include <array>

namespace {
// The local static is built on first use, so registration works even during another file's static
// initialization.
std::array<TKvoCenterPageFactory, CenterPageCount>& Factories() {
    static std::array<TKvoCenterPageFactory, CenterPageCount> f;
    return f;
}
}  // namespace

void RegisterCenterPage(int Page, TKvoCenterPageFactory Factory) {
    if (Page >= 0 && Page < CenterPageCount) Factories()[static_cast<size_t>(Page)] = std::move(Factory);
}

TKvoCenterPageFactory CenterPageFactory(int Page) {
    if (Page < 0 || Page >= CenterPageCount) return {};
    return Factories()[static_cast<size_t>(Page)];
}
