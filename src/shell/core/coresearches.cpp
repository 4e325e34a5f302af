/*
 * Builds the multi-engine search when it is first wanted, copies the user's settings into it and
 * into the single-song link search, and turns the engines' callbacks into core signals. A checked
 * link comes in through LinkCheckedOk, which adds it to the active manager's valid results,
 * filters it and reports the outcome. The search may be missing at almost any time, so code that
 * only reads or adjusts it tests for null first. Changed settings reach a running search only when
 * one of the apply methods is called again.
 */
#include "shell/core/coresearches.h"

#include <QDebug>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <limits>

#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultraexception.h"
#include "search/kvoautodownload.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchmanager.h"
#include "shell/core/programcore.h"

namespace {
// An engine event arrives from the event loop: it logs a failure and goes on.
template <typename F>
void CoreSearchGuarded(const char* What, F&& Body) {
    try {
        Body();
    } catch (const std::exception& e) {
        qWarning() << What << e.what();
    } catch (...) {
        // A thrown object outside std::exception carries no text to log, so only What tells which
        // step failed.
        qWarning() << What << "failed";
    }
}
}  // namespace

TKvoCoreSearches::TKvoCoreSearches(TKvoProgramCore& Core) : FCore(Core) {
    Modules = std::make_unique<TKvoSearchModules>();
    BoxHistories = std::make_unique<TKvoSearchHistoriesManager>();
}

TKvoCoreSearches::~TKvoCoreSearches() {
    // The searches stop before their engines go; nothing of theirs reaches
    // the core on the way.
    if (MultiSearch) {
        MultiSearch->OnLinkCheckOk = nullptr;
        MultiSearch->OnSearchComplete = nullptr;
        MultiSearch->OnEngineError = nullptr;
        // Guarded because an exception leaving a destructor would end the program.
        CoreSearchGuarded("search stop", [this] { MultiSearch->StopAll(); });
        MultiSearch.reset();
    }
    Modules.reset();
}

TKvoMediaPlayerSettings* TKvoCoreSearches::Settings() const { return FCore.Settings().Player; }

void TKvoCoreSearches::WireMultiSearch() {
    MultiSearch->OnLinkCheckOk = [this](TKvoMultiSearchMan*, TKvoSongSearchManager* m, TKvoOnlineSongLinkDataItem* r) {
        CoreSearchGuarded("link checked", [&] { LinkCheckedOk(m, r); });
    };
    MultiSearch->OnSearchComplete = [this](TKvoMultiSearchMan*, TKvoSongSearchManager* m) {
        Q_ASSERT(QThread::currentThread() == FCore.thread());
        // A completion without a manager is dropped, since the signal's receivers are handed the
        // manager itself.
        if (m) emit FCore.SearchCompleted(m);
    };
    MultiSearch->OnEngineError = [this](TKvoMultiSearchMan*, TKvoSongSearchManager*) {
        emit FCore.SearchEngineFailed();
    };
}

TKvoMultiSearchMan* TKvoCoreSearches::MultiSearchMan() {
    if (!MultiSearch) {
        auto multi = std::make_unique<TKvoMultiSearchMan>();
        multi->Init();
        multi->LoadEngines();
        // The member is set before ApplyEngineSettings, which returns at once while MultiSearch is
        // null. Until this line the search is held locally: if Init or LoadEngines throws, it is
        // freed, MultiSearch stays null and the next call starts afresh.
        MultiSearch = std::move(multi);
        ApplyEngineSettings();
        WireMultiSearch();
    }
    return MultiSearch.get();
}

TKvoSongSearchManager* TKvoCoreSearches::ActiveSearchManager() {
    TKvoMultiSearchMan* multi = MultiSearchMan();
    if (!multi->ActiveItem) return nullptr;
    if (!multi->ActiveItem->Manager) throw EUltraException(QStringLiteral("Cannot get valid active SearchMan handle!"));
    return multi->ActiveItem->Manager.get();
}

TKvoSongSearchManager* TKvoCoreSearches::ActiveManagerIfAny() const {
    // Never makes a search, so a late link check or a settings change cannot bring back one that
    // was reset.
    return MultiSearch ? MultiSearch->ActiveManager() : nullptr;
}

void TKvoCoreSearches::ResetMultiSearch() {
    if (!MultiSearch) return;
    MultiSearch->StopAll();
    // Callbacks queued by the old manager find no manager of theirs.
    MultiSearch.reset();
}

void TKvoCoreSearches::StopSearches() {
    if (MultiSearch) MultiSearch->StopAll();
    emit FCore.SearchesStopped();
}

void TKvoCoreSearches::ApplyEngineSettings() {
    TKvoMediaPlayerSettings* s = Settings();
    // Without a search there is nothing to set up: MultiSearchMan calls this again once it has
    // made one.
    if (!s || !MultiSearch) return;
    MultiSearch->SetPowerMode(s->Search->PowerEnginesUsed);
    // Looked up after the power mode is set, so the settings below go to whichever manager is
    // active under that mode.
    TKvoSongSearchManager* m = MultiSearch->ActiveManager();
    if (!m) return;
    QString used = s->Search->UsedEngines;
    // The call gets a local copy, so the stored setting stays as it is whatever happens to the
    // argument.
    m->SetUsedEngines(used);
    const TKvoSongLinkCheckMode mode = s->Search->SongLinkCheckMode;
    m->SetLinkCheckMode(mode);
    m->Checkers->SetCheckMode(mode);
    // Download checks and plain link checks have separate counts in the settings; the mode picks
    // which one applies.
    m->Checkers->SetActiveCount(mode == slcmDownload ? s->Search->SongLinkDownloadCheckItemCount
                                                     : s->Search->SongLinkCheckItemCount);
    m->Checkers->ConnectTimeLimit = s->Search->UrlCheckCountDownTickCount;
    m->Checkers->DownloadTimeLimit = s->Search->UrlDownloadCheckCountDownTickCount;
}

void TKvoCoreSearches::ApplySearchSettings() {
    TKvoMultiSearchMan* multi = MultiSearchMan();
    multi->LoadEngines();
    // Follows LoadEngines so that the choice of used engines is applied to the freshly read ones.
    ApplyEngineSettings();
    ApplyDirectPlaySettings();
    emit FCore.SearchSettingsApplied();
}

void TKvoCoreSearches::ApplyDirectPlaySettings() {
    TKvoMediaPlayerSettings* s = Settings();
    TKvoSongSearchCaches* c = Modules ? Modules->SearchCaches.get() : nullptr;
    if (!s || !c) return;
    const TKvoMediaPlayerSetDirectPlay& p = *s->DirectPlay;
    // The settings keep unsigned milliseconds; a value past int's range would
    // turn negative and end every search at once.
    auto ms = [](uint32_t v) { return int(std::min<uint32_t>(v, uint32_t(std::numeric_limits<int>::max()))); };
    // For example, 3000000000 is held at 2147483647, where a plain cast would give -1294967296.
    c->PlayNowCheckTickCount = ms(p.PlayNowCheckTickCount);
    c->PlayLaterCheckTickCount = ms(p.PlayLaterCheckTickCount);
    c->CacheSongLinkConnectCheckCountDown = ms(p.CacheSongLinkConnectCheckCountDown);
    c->CacheSongLinkConnectCheckItemCount = p.CacheSongLinkConnectCheckItemCount;
    c->CacheValidResultSongCount = p.CacheValidResultSongCount;
    c->ReduceCheckLimitTickCount = ms(p.ReduceCheckLimitTickCount);
    c->CacheCheckStopTickCount = ms(p.CacheCheckStopTickCount);
    c->CacheFileSizeLimited = p.CacheFileSizeLimited;
    c->CacheFileLimitMiniSize_MP3 = p.CacheFileLimitMiniSize_MP3;
    c->CacheFileLimitMiniSize_WMA = p.CacheFileLimitMiniSize_WMA;
    c->CacheFileLimitLargeSize_MP3 = p.CacheFileLimitLargeSize_MP3;
    c->CacheFileLimitLargeSize_WMA = p.CacheFileLimitLargeSize_WMA;
    c->AutoDownSongTypes = p.AutoDownSongTypes;
    c->MinValidResultSongCount = p.MinValidResultSongCount;
}

bool TKvoCoreSearches::ReloadEngines() {
    // Called from the event loop (options applied, engines upgraded): a
    // failure is logged and counts as no engine loaded.
    bool loaded = false;
    CoreSearchGuarded("reload engines", [&] {
        // Missing settings skip only this step; the engines are still reloaded.
        if (TKvoMediaPlayerSettings* s = Settings()) Modules->AutoDownload->LoadSettings(*s->Search);
        ApplySearchSettings();
        const TKvoSongSearchManager* m = MultiSearchMan()->ActiveManager();
        // Set as the last step, so an exception anywhere before it leaves the answer false.
        loaded = m && !m->Engines.empty();
    });
    return loaded;
}

void TKvoCoreSearches::SetSearchMode(int Mode) {
    const auto mode = uint8_t(Mode);
    if (mode == SearchMode) return;
    // Stored before the signal goes out, so a receiver that sets the same mode again returns at
    // the check above instead of signalling without end.
    SearchMode = mode;
    emit FCore.SearchModeChanged(SearchMode);
}

void TKvoCoreSearches::LinkCheckedOk(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Result) {
    Q_ASSERT(QThread::currentThread() == FCore.thread());
    TKvoSongSearchManager* active = ActiveManagerIfAny();
    // Equality with a non-null Manager also proves that active is not null before its stamp is
    // read. The stamp turns away results of an earlier search by the same manager.
    if (Manager && Result && Manager == active && Result->SearchStamp == active->SearchStamp) {
        // The valid list keeps its own copy of a new result (a result equal
        // to a listed one is merged into it and was filtered before): the
        // filter's verdict goes onto that copy.
        QSet<TKvoOnlineSongLinkDataItem*> before;
        // Entries are told apart by address. With A and B listed, a new C is the one address
        // missing from this set; a result merged into B adds no address, so listed stays null and
        // neither branch below runs.
        for (int i = 0; i < active->GetResultCount(); ++i) before.insert(active->ValidResults->GetItem(i));
        active->AddCheckedResult(Result);
        TKvoOnlineSongLinkDataItem* listed = nullptr;
        for (int i = 0; i < active->GetResultCount() && !listed; ++i)
            if (!before.contains(active->ValidResults->GetItem(i))) listed = active->ValidResults->GetItem(i);
        if (listed && TKvoSongSearchFilters::Reject(*listed)) {
            // A rejected result stays in the list, marked bad and with its measurements cleared,
            // and is not announced as accepted.
            listed->ResponseTime = 0;
            listed->FileSize = 0;
            listed->CheckState = TKvoLinkCheckState::Bad;
        } else if (listed) {
            // Set before the signal, so receivers already see the cleaned keyword on the entry.
            listed->SetSearchKeyword(TfmUltraGlobalRes::CleanTitle(active->Keyword, QLatin1Char(' ')));
            emit FCore.SearchResultAccepted(active, listed);
        }
    }
    // Sent for ignored and rejected results too, and active is null when no search exists, so
    // receivers must cope with a null manager.
    emit FCore.SearchResultsChanged(active);
}
