#include "search/webpagefetch.h"

// Seam: bound to the hidden page getter of the network layer once it is in.
struct TUltraWebPageFetch::Impl {};

TUltraWebPageFetch::TUltraWebPageFetch() : d(std::make_unique<Impl>()) {}
TUltraWebPageFetch::~TUltraWebPageFetch() = default;
void TUltraWebPageFetch::GetPage(const QString&) {}
void TUltraWebPageFetch::Cancel() {}
