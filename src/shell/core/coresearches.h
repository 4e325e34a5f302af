#pragma once
// The core's searches: the search modules (caches, automatic download,
// keyword tools), the multi-engine search and the search box's histories.
// Made by the core; the search page views and commands them through
// references to these members.
//
// The part sets the search engines' hooks and turns them into the core's
// signals (SearchResultAccepted, SearchCompleted...): their arguments point
// into the engines, so they are sent on the main thread only and never
// queued. The link search's results go to whom they were for, linked by
// the core (programcore.cpp). The multi-engine search is made on the first search and freed by
// "clear results", so a result still queued by the old one finds no manager.
#include <cstdint>
#include <memory>

// The engine types the core's search events point at, complete where the
// core's signals are compiled (programcore.cpp includes this header).
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchmanager.h"

class TKvoMediaPlayerSettings;
class TKvoMultiSearchMan;
class TKvoProgramCore;
class TKvoSearchHistoriesManager;
class TKvoSearchModules;

class TKvoCoreSearches {
public:
    explicit TKvoCoreSearches(TKvoProgramCore& Core);
    ~TKvoCoreSearches();
    TKvoCoreSearches(const TKvoCoreSearches&) = delete;
    TKvoCoreSearches& operator=(const TKvoCoreSearches&) = delete;

    std::unique_ptr<TKvoSearchModules> Modules;
    std::unique_ptr<TKvoMultiSearchMan> MultiSearch;
    // The keyword history of the main window's search box.
    std::unique_ptr<TKvoSearchHistoriesManager> BoxHistories;
    // How the search box searches (0 one song, 1 a batch of keywords), and
    // the song format its searches keep (0 all, 1 MP3, 2 WMA...).
    uint8_t SearchMode = 0;
    uint8_t FormatFilter = 0;

    // The multi-engine search, made with its engines, hooks and settings
    // when there is none.
    TKvoMultiSearchMan* MultiSearchMan();
    // The manager of the active slot (nullptr without one); a slot without
    // its manager raises EUltraException.
    TKvoSongSearchManager* ActiveSearchManager();
    // The active manager when a multi-engine search exists, else nullptr.
    TKvoSongSearchManager* ActiveManagerIfAny() const;
    // Every search stops and the multi-engine search goes.
    void ResetMultiSearch();
    // Every search stops (SearchesStopped tells the views).
    void StopSearches();

    // The engine files read again, then the engine, link-test and
    // play-directly settings applied (SearchSettingsApplied tells the views).
    void ApplySearchSettings();
    void ApplyEngineSettings();
    // The play-directly settings the link search for single songs works by.
    void ApplyDirectPlaySettings();
    // The automatic-download settings and ApplySearchSettings: true when at
    // least one engine loaded (false also when reading them failed, which is
    // logged).
    bool ReloadEngines();

    void SetSearchMode(int Mode);

private:
    void WireMultiSearch();
    void LinkCheckedOk(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Result);
    TKvoMediaPlayerSettings* Settings() const;

    TKvoProgramCore& FCore;
};
