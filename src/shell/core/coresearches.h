#pragma once
// The core's searches: the search modules (caches, automatic download,
// keyword tools), the multi-engine search and the search box's histories.
// Made by the core; the search page views and commands them. Main thread only.

class TKvoProgramCore;

class TKvoCoreSearches {
public:
    explicit TKvoCoreSearches(TKvoProgramCore& Core);
    ~TKvoCoreSearches();
    TKvoCoreSearches(const TKvoCoreSearches&) = delete;
    TKvoCoreSearches& operator=(const TKvoCoreSearches&) = delete;

private:
    TKvoProgramCore& FCore;
};
