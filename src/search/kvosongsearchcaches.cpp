/*
 * Drives one request at a time from keyword to link groups, using window messages and a timer.
 * SearchSongLinks stores the pending request and sends a direct message; its handler resets
 * Request and posts a second message, whose handler builds a new search manager and starts the
 * timer. Tested links arrive through LinkCheckOk and gather in the manager's ValidResults, which
 * CheckTimer reads through Collect. Groups leave as copies that wait in FHandOvers until their
 * queued message is handled. Active says that a request is undecided, Running that engines and
 * timer are at work for it; between a first try and its retry only Active is set.
 */
#include "search/kvosongsearchcaches.h"

#include "formats/formats.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraexception.h"
#include "search/kvomultisearchman.h"
#include "search/kvosearchkeywordutils.h"

#include <QTimer>
#include <QtDebug>

// ---------------------------------------------------------------- request

TKvoSongSearchCacheItem::TKvoSongSearchCacheItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      Caches(dynamic_cast<TKvoSongSearchCaches*>(Owner)),
      Groups(std::make_unique<TKvoSongSearchSongLinksGroupItem>(this)) {}

TKvoSongSearchCacheItem::~TKvoSongSearchCacheItem() = default;

// Serial, Groups and the events keep their values; SearchNewItem clears the groups and gives the
// new Serial itself.
void TKvoSongSearchCacheItem::Clear() {
    Keyword.clear();
    Caller = TKvoSearchCaller::NowPlaying;
    Found = 0;
}

// The event fires on each call, also when the number stays the same.
void TKvoSongSearchCacheItem::SetFound(int32_t Value) {
    Found = Value;
    if (OnFoundChanged) OnFoundChanged(this);
}

void TKvoSongSearchCacheItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoSongSearchCacheItem*>(Target);
    // Any other kind of target gets only what the base class copies. Found is set directly below,
    // so copying does not fire the target's OnFoundChanged.
    if (!t) return;
    t->Keyword = Keyword;
    t->Caller = Caller;
    t->Found = Found;
    t->Serial = Serial;
    t->Groups->Assign(Groups.get());
}

// ---------------------------------------------------------------- caches

namespace {

// The words of a keyword that can match anything: an empty word (what the
// blanks around a "-" give) would never equal a title, so it is left out.
QStringList KeywordWords(const QString& Keyword) {
    QStringList words;
    TKvoSearchKeywordUtils::SplitKeyword(Keyword, words);
    words.removeAll(QString());
    return words;
}

}  // namespace

TKvoSongSearchCaches::TKvoSongSearchCaches(TUltraComponent* Owner)
    : TUltraComponent(Owner), Request(std::make_unique<TKvoSongSearchCacheItem>(this)) {
    Request->Caches = this;
    // FStartTime and FLastCheckTime are readings of this clock and Elapsed subtracts them, so it
    // runs from construction on and is not restarted.
    FClock.start();
    FSearchNextMsg = RegisterWindowMessage(QStringLiteral("SongSearchCaches_SearchNextItem"));
    FSearchNewMsg = RegisterWindowMessage(QStringLiteral("SongSearchCaches_SearchNewItem"));
    FCallValidMsg = RegisterWindowMessage(QStringLiteral("SongSearchCaches_CallValidItem"));
    FWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSongSearchCaches"),
                                                    [this](TMessage& M) { HandleMessage(M); });
}

TKvoSongSearchCaches::~TKvoSongSearchCaches() {
    // The events go first, so that nothing done while the parts below are stopped can call out of
    // a half-destroyed object.
    OnValidItem = nullptr;
    OnSearchFailed = nullptr;
    OnStopped = nullptr;
    if (FTimer) FTimer->stop();
    FWindow.reset();  // queued steps and hand-overs are dropped with it
    ReleaseSearchMan();
}

// Takes the number a result carries in FormatType. Whatever is not listed counts as MP3, including
// the 0 that TKvoSongSearchManager::PassesFormat gives for an unknown extension, so such a link
// has to fit the MP3 size window.
TKvoSongSearchCacheAutoSongType TKvoSongSearchCaches::AutoSongTypeOf(uint8_t FormatType) {
    switch (FormatType) {
    case 1: return astWMA;
    case 3: return astRM;
    case 6: return astSWF;
    default: return astMP3;
    }
}

void TKvoSongSearchCaches::HandleMessage(TMessage& M) {
    if (M.Msg == FSearchNewMsg) {
        SearchNewItem();
    } else if (M.Msg == FSearchNextMsg) {
        // Reset before the step runs, so that the step, or an event it fires, can post the next
        // one.
        FNextPosted = false;
        SearchNextItem();
    } else if (M.Msg == FCallValidMsg) {
        CallValidItem(static_cast<quint64>(M.WParam));
    }
}

void TKvoSongSearchCaches::SearchSongLinks(const QString& Keyword, TKvoSearchCaller Caller, bool PlayNow,
                                           TUltraComponent*, bool StopCurrent) {
    // A keyword that cleans to nothing is no request: it would halt the
    // running search and leave it neither running nor ended.
    const QString keyword = TfmUltraGlobalRes::CleanTitle(Keyword);
    if (keyword.isEmpty()) return;
    if (StopCurrent) HaltSearch();
    // With the default values the first look comes about 2 s after the start for a song to play
    // now and about 10 s after it for a later one.
    CheckInterval = PlayNow ? PlayNowCheckTickCount : PlayLaterCheckTickCount;
    PendingKeyword = keyword;
    PendingCaller = Caller;
    FWindow->SendMessage(FSearchNewMsg);
}

void TKvoSongSearchCaches::SearchNewItem() {
    if (PendingKeyword.isEmpty()) return;
    // A search still running would go on matching the old song's results
    // against the new keyword (its final loose pass takes any of them):
    // the new request gets a search of its own.
    HaltSearch();
    Request->Clear();
    Request->Groups->Clear();
    Request->Keyword = PendingKeyword;
    Request->Caller = PendingCaller;
    // The first request gets 1. A retry keeps its number, since it goes through PostNextItem and
    // not through here.
    Request->Serial = ++FSerial;
    Retried = false;
    Active = true;
    PostNextItem();
}

// One queued step is enough: SearchNextItem reads Request when it runs, so a request that replaced
// another in the meantime is the one searched for. If posting fails, the flag stays false and a
// later call can try again.
void TKvoSongSearchCaches::PostNextItem() {
    if (FNextPosted) return;
    FNextPosted = FWindow->PostMessage(FSearchNextMsg);
}

// A new manager comes with its own ValidResults, which keeps the links of an earlier request or of
// the first try out of this search. The limits are set before Search is called, so they hold from
// the first link checked.
void TKvoSongSearchCaches::CreateSearchMan() {
    ReleaseSearchMan();
    FSearchMan = std::make_unique<TKvoMultiSearchMan>(this);
    FSearchMan->OnLinkCheckOk = [this](TKvoMultiSearchMan*, TKvoSongSearchManager* Manager,
                                       TKvoOnlineSongLinkDataItem* Record) { LinkCheckOk(Manager, Record); };
    FSearchMan->Init();
    FSearchMan->LoadEngines();
    TKvoSongSearchManager* m = FSearchMan->ActiveManager();
    // SearchNextItem catches this, drops the half-prepared manager and reports the request as
    // failed.
    if (!m) throw EUltraException(QStringLiteral("Cannot get valid active SearchMan handle!"));
    m->ValidResults->SetSorted(false);
    m->SetLinkCheckMode(CheckMode);
    m->Checkers->SetCheckMode(CheckMode);
    m->Checkers->ConnectTimeLimit = CacheSongLinkConnectCheckCountDown;
    m->Checkers->DownloadTimeLimit = CacheSongLinkConnectCheckCountDown;
    m->Checkers->SetActiveCount(CacheSongLinkConnectCheckItemCount);
}

void TKvoSongSearchCaches::ReleaseSearchMan() {
    if (!FSearchMan) return;
    FSearchMan->StopAll();
    FSearchMan.reset();
}

void TKvoSongSearchCaches::SearchNextItem() {
    // StopSearch may have come while this step was queued.
    if (!Active) return;
    Running = false;
    if (Request->Keyword.isEmpty()) return;
    Request->Found = 0;
    FoundCount = 0;
    try {
        CreateSearchMan();
    } catch (const std::exception& e) {
        // Nobody may wait for a search that never started.
        qWarning("Song links search not started: %s", e.what());
        ReleaseSearchMan();
        Fail();
        return;
    }
    TKvoSongSearchManager* m = FSearchMan->ActiveManager();
    m->TypeFilter = 0;
    m->Search(Request->Keyword);
    Running = true;
    if (Request->OnStarted) Request->OnStarted(Request.get());
    // Made once and restarted for later searches, so the slot is connected a single time.
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
            // Qt does not support exceptions leaving a slot into its event loop, so they end here
            // as a log line.
            try {
                CheckTimer();
            } catch (const std::exception& e) {
                qWarning("Song links check: %s", e.what());
            }
        });
    }
    FTimer->start(TimerInterval);
    // Both times start equal, so the first look waits a full CheckInterval.
    FStartTime = FLastCheckTime = FClock.elapsed();
}

void TKvoSongSearchCaches::LinkCheckOk(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Record) {
    // A check still under way when its search was replaced may report late; the manager and stamp
    // tests keep it out of the new request.
    if (!Record || !FSearchMan || Manager != FSearchMan->ActiveManager() || Record->SearchStamp != Manager->SearchStamp)
        return;
    // A rejected result must not reach the tested list either: the passes
    // take their copies from there.
    if (FFilters.FilterRecord(*Record)) {
        Record->ResponseTime = 0;
        Record->FileSize = 0;
        Record->CheckState = TKvoLinkCheckState::Bad;
        return;
    }
    Manager->AddCheckedResult(Record);
    // Counts good links, not entries of the tested list: AddCheckedResult may merge this one into
    // an earlier entry of the same size and format.
    ++FoundCount;
    Request->SetFound(FoundCount);
}

// Stops the work but leaves Active alone, so that a request can go on with a retry. StopSearch
// ends the request as well, and neither of them fires an event.
void TKvoSongSearchCaches::HaltSearch() {
    if (FTimer) FTimer->stop();
    if (Running && FSearchMan) FSearchMan->StopAll();
    Running = false;
}

void TKvoSongSearchCaches::StopSearch() {
    if (!Active) return;
    HaltSearch();
    Active = false;
}

void TKvoSongSearchCaches::CheckTimer() {
    if (!Active || !Running) return;
    // Enough results at a look end the request early; otherwise the next interval is counted from
    // the end of this look.
    if (Elapsed(FLastCheckTime) >= CheckInterval) {
        if (Collect()) {
            Finish();
            return;
        }
        FLastCheckTime = FClock.elapsed();
    }
    if (Elapsed(FStartTime) < CacheCheckStopTickCount) return;
    HaltSearch();
    // With FinalCheck set, CollectValidLinks accepts any number of matches and fills up with
    // results that fit only by format and size. Collect still returns false if that gives no group
    // at all.
    FinalCheck = true;
    const bool ok = Collect();
    FinalCheck = false;
    // A single group is too little on the first try: Collect has handed it over, but the retry is
    // made as well. Two groups, or any number after the retry, end the request.
    if (ok && (Retried || Request->Groups->GetCount() >= 2)) {
        Finish();
    } else if (!ok && Retried) {
        Fail();
    } else {
        Retried = true;
        RetryFirstWord();
    }
}

void TKvoSongSearchCaches::Finish() {
    HaltSearch();
    StopSearch();
    // The groups are on their way in a queued call: the owner hears of the
    // end after it has them.
    if (!FHandOvers.empty()) {
        // Numbers grow, so the last key is the newest hand-over, and CallValidItem fires OnStopped
        // after delivering that one.
        FStoppedAfter = FHandOvers.rbegin()->first;
        return;
    }
    if (OnStopped) OnStopped(this);
}

// OnSearchFailed is fired at once, ahead of OnStopped, and gets Request itself and not a copy.
void TKvoSongSearchCaches::Fail() {
    HaltSearch();
    Request->Found = 0;
    FoundCount = 0;
    if (OnSearchFailed) OnSearchFailed(this, Request.get());
    StopSearch();
    // A hand-over still queued (from before a retry) comes first.
    if (!FHandOvers.empty()) {
        FStoppedAfter = FHandOvers.rbegin()->first;
        return;
    }
    if (OnStopped) OnStopped(this);
}

// The first word replaces the keyword in Request, so the words {A, B} become a search and a match
// for A alone. With a single word the same keyword is searched afresh. The time limits start again
// with the new search.
void TKvoSongSearchCaches::RetryFirstWord() {
    const QStringList words = KeywordWords(Request->Keyword);
    if (words.size() > 1) Request->Keyword = words.first();
    PostNextItem();
}

void TKvoSongSearchCaches::CallValidItem(quint64 Id) {
    auto it = FHandOvers.find(Id);
    if (it == FHandOvers.end()) return;
    // The copy leaves the map before the events run, so nothing a handler does to the caches can
    // touch it. It is deleted on return: a handler must not keep the pointer.
    std::unique_ptr<TKvoSongSearchCacheItem> request = std::move(it->second);
    FHandOvers.erase(it);
    // Hand-over numbers start at 1, so 0 in FStoppedAfter means that no end is waiting.
    const bool stopped = FStoppedAfter == Id;
    if (stopped) FStoppedAfter = 0;
    if (OnValidItem) OnValidItem(this, request.get());
    if (stopped && OnStopped) OnStopped(this);
}

bool TKvoSongSearchCaches::Collect() {
    if (Request->Keyword.isEmpty()) return false;
    Request->Groups->Clear();
    const QStringList words = KeywordWords(Request->Keyword);
    Relaxed = false;
    bool ok = CollectValidLinks(words);
    // The exact word test goes first even late in the search. Only when it fails after
    // ReduceCheckLimitTickCount, 30 s by default, is it enough for the words to be contained in
    // the text.
    if (!ok && Elapsed(FStartTime) > ReduceCheckLimitTickCount) {
        Relaxed = true;
        ok = CollectValidLinks(words);
        Relaxed = false;
    }
    if (!ok || Request->Groups->GetCount() == 0) return false;
    auto copy = std::make_unique<TKvoSongSearchCacheItem>(this);
    copy->Assign(Request.get());
    const quint64 id = ++FHandOverId;
    FHandOvers[id] = std::move(copy);
    // The copy is stored first because the message carries only its number. A failed post takes it
    // out again, so that Finish does not wait for a delivery that never comes.
    if (!FWindow->PostMessage(FCallValidMsg, static_cast<quintptr>(id))) FHandOvers.erase(id);
    return true;
}

// Two links of equal size and format are taken for the same file, whatever their titles say.
bool TKvoSongSearchCaches::IsDuplicate(const TKvoOnlineSongLinkDataItem& Record) const {
    const TKvoSongSearchSongLinksGroupItem* groups = Request->Groups.get();
    for (int i = 0; i < groups->GetCount(); ++i) {
        const TKvoOnlineSongLinkDataItem* r = groups->GetGroupItem(i)->Result.get();
        if (r->FileSize == Record.FileSize && r->FormatType == Record.FormatType) return true;
    }
    return false;
}

void TKvoSongSearchCaches::AddGroup(const TKvoOnlineSongLinkDataItem& Record) {
    TKvoSongSearchSongLinksGroupItem* g = Request->Groups->AddGroupItem();
    g->Result->Assign(&Record);
    g->Result->ResponseTime = Record.ResponseTime;
}

bool TKvoSongSearchCaches::CollectValidLinks(const QStringList& Words) {
    // Each pass decides on the whole list afresh; groups of an earlier,
    // failed pass would otherwise count as duplicates and not as accepted.
    Request->Groups->Clear();
    if (!FSearchMan || !FSearchMan->ActiveManager()) return false;
    const TKvoOnlineSongLinkDataItem* results = FSearchMan->ActiveManager()->ValidResults.get();
    int accepted = 0, examined = 0;
    for (int i = 0; i < results->GetCount() && accepted < CacheValidResultSongCount; ++i) {
        const TKvoOnlineSongLinkDataItem* r = results->GetItem(i);
        if (r->CheckState != TKvoLinkCheckState::Good) continue;
        ++examined;
        if (Matches(*r, Words, true) && !IsDuplicate(*r)) {
            AddGroup(*r);
            ++accepted;
        }
    }
    // By default 3 matches among at least 10 good results are needed, or 1 among 10 when relaxed;
    // 3 matches among 9 have to wait for a later look.
    const bool ok = (accepted >= 1 && (Relaxed || accepted >= MinValidResultSongCount) && examined >= 10) || FinalCheck;
    if (!ok) return false;
    int added = 0;
    // The rest is filled with results of a fitting format and size, whatever their title. Those
    // accepted above already have groups, so IsDuplicate skips them. At most twice
    // CacheValidResultSongCount groups come out, 20 by default.
    for (int i = 0; i < results->GetCount() && added < CacheValidResultSongCount; ++i) {
        const TKvoOnlineSongLinkDataItem* r = results->GetItem(i);
        if (r->CheckState != TKvoLinkCheckState::Good) continue;
        if (Matches(*r, Words, false) && !IsDuplicate(*r)) {
            AddGroup(*r);
            ++added;
        }
    }
    return true;
}

bool TKvoSongSearchCaches::Matches(const TKvoOnlineSongLinkDataItem& Record, const QStringList& Words,
                                   bool Strict) const {
    if (Strict) {
        auto clean = [](QString s) {
            s.replace(u' ', u'-');
            return TfmUltraGlobalRes::CleanTitle(s);
        };
        const QString title = clean(Record.Title);
        const QString artist = clean(Record.Artist);
        const QString album = clean(Record.Album);
        // Read only by the relaxed test; the album stands in where the artist is empty.
        const QString text = artist.isEmpty() ? title + QStringLiteral("  ") + album : title + u' ' + artist;
        // An empty word list matches nothing. Otherwise each word has to equal the whole title or
        // the whole artist, ignoring case: {A, B} fits title A by artist B, but not title A by
        // artist C.
        bool all = !Words.isEmpty();
        for (const QString& w : Words) {
            if (w.isEmpty()) continue;
            if (w.compare(title, Qt::CaseInsensitive) != 0 && w.compare(artist, Qt::CaseInsensitive) != 0) {
                all = false;
                break;
            }
        }
        if (!all && Relaxed && !Words.isEmpty()) {
            all = true;
            for (const QString& w : Words)
                if (!w.isEmpty() && !text.contains(w, Qt::CaseSensitive)) all = false;
        }
        if (!all) return false;
    }
    const TKvoSongSearchCacheAutoSongType type = AutoSongTypeOf(Record.FormatType);
    // AutoDownSongTypes holds one bit per type. The default has MP3 and WMA, so RM and SWF results
    // fail here before their size is looked at.
    if (!(AutoDownSongTypes & (1u << type))) return false;
    if (!CacheFileSizeLimited) return true;
    int32_t smallest = CacheFileLimitMiniSize_MP3, largest = CacheFileLimitLargeSize_MP3;
    switch (type) {
    case astWMA:
        smallest = CacheFileLimitMiniSize_WMA;
        largest = CacheFileLimitLargeSize_WMA;
        break;
    case astRM:
        smallest = CacheFileLimitMiniSize_RM;
        largest = CacheFileLimitLargeSize_RM;
        break;
    case astSWF:
        smallest = CacheFileLimitMiniSize_SWF;
        largest = CacheFileLimitLargeSize_SWF;
        break;
    default: break;
    }
    // Both ends belong to the window: with the defaults an MP3 of size 2097152 passes and one of
    // 2097151 does not.
    return Record.FileSize >= smallest && Record.FileSize <= largest;
}
