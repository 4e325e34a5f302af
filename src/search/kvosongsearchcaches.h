#pragma once
// Finding playable links for one song in the background. Given a keyword
// (normally title and artist), TKvoSongSearchCaches runs a search of its own
// over every engine, lets the link checkers test what is found and, every
// CheckInterval ms, picks the tested results that match the keyword's words,
// are of an accepted format and lie inside that format's size window. The
// accepted results go to the owner as link groups; without any, the search
// is tried once more with the first word, then given up.
//
// Main thread only. SearchSongLinks hands a request in at once (a direct
// call); the search starts from a queued call. A request's groups reach
// OnValidItem through a queued call that carries a copy of the request taken
// when the groups were collected (its Serial tells which request it was), so
// the owner may start the next song's search from OnStopped without touching
// what it is handed; OnValidItem of a finished request always comes before
// its OnStopped. A new request while a search runs restarts the search with
// the new keyword.
#include "foundation/kvosearchtypes.h"
#include "foundation/ultracomponent.h"
#include "foundation/ultraitemobject.h"
#include "search/kvosongsearchmanager.h"
#include "search/kvosongsearchsonglinksgroupitem.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QTimer;
class TKvoMultiSearchMan;
class TKvoSongSearchCaches;
class TKvoSongSearchCacheItem;
class TUltraMessageWindow;
struct TMessage;

using TKvoSongSearchCacheItemEvent = std::function<void(TKvoSongSearchCacheItem* Request)>;

// Who asked for a request's links; the finished request goes back there.
enum class TKvoSearchCaller : uint8_t {
    NowPlaying = 0,  // the now-playing list
    Downloads = 1,   // the main window, for the download page
};

// One request: the keyword searched for, who asked, how many links tested
// good so far, and the accepted results.
class TKvoSongSearchCacheItem : public TUltraItemObject {
public:
    explicit TKvoSongSearchCacheItem(TUltraComponent* Owner = nullptr);
    ~TKvoSongSearchCacheItem() override;

    TKvoSongSearchCaches* Caches = nullptr;
    QString Keyword;
    TKvoSearchCaller Caller = TKvoSearchCaller::NowPlaying;
    int32_t Found = 0;
    // Running number of the request within its caches; a hand-over carries
    // the number of the request it was collected for.
    quint64 Serial = 0;
    std::unique_ptr<TKvoSongSearchSongLinksGroupItem> Groups;

    TKvoSongSearchCacheItemEvent OnStarted;
    TKvoSongSearchCacheItemEvent OnFoundChanged;

    void Clear() override;
    void SetFound(int32_t Value);
    // Keyword, Caller, Found, Serial and copies of the groups; not the events.
    void AssignTo(TUltraComponent* Target) const override;
};

using TKvoSongSearchCachesEvent = std::function<void(TKvoSongSearchCaches* Sender)>;
using TKvoSongSearchCachesRequestEvent =
    std::function<void(TKvoSongSearchCaches* Sender, TKvoSongSearchCacheItem* Request)>;

class TKvoSongSearchCaches : public TUltraComponent {
public:
    explicit TKvoSongSearchCaches(TUltraComponent* Owner = nullptr);
    ~TKvoSongSearchCaches() override;

    std::unique_ptr<TKvoSongSearchCacheItem> Request;
    bool Running = false;
    bool Active = false;
    QString PendingKeyword;
    TKvoSearchCaller PendingCaller = TKvoSearchCaller::NowPlaying;

    // Times in ms. The check timer ticks every TimerInterval while a search
    // runs; the request is looked at every CheckInterval, matching becomes
    // relaxed after ReduceCheckLimitTickCount and the request is decided
    // after CacheCheckStopTickCount.
    int TimerInterval = 1000;
    int CheckInterval = 2000;
    int PlayNowCheckTickCount = 2000;
    int PlayLaterCheckTickCount = 10000;
    int CacheCheckStopTickCount = 60000;
    int ReduceCheckLimitTickCount = 30000;

    bool Relaxed = false;
    TKvoSongSearchCacheAutoSongFormats AutoDownSongTypes = (1u << astMP3) | (1u << astWMA);
    bool CacheFileSizeLimited = true;
    int32_t FoundCount = 0;
    int CacheSongLinkConnectCheckCountDown = 5000;  // both checker time limits
    int CacheSongLinkConnectCheckItemCount = 10;
    int CacheValidResultSongCount = 10;
    bool FinalCheck = false;
    bool Retried = false;
    int MinValidResultSongCount = 3;
    TKvoSongLinkCheckMode CheckMode = slcmDownload;

    int32_t CacheFileLimitLargeSize_MP3 = 7340032;
    int32_t CacheFileLimitLargeSize_WMA = 4194304;
    int32_t CacheFileLimitLargeSize_RM = 4194304;
    int32_t CacheFileLimitLargeSize_SWF = 4194304;
    int32_t CacheFileLimitMiniSize_MP3 = 2097152;
    int32_t CacheFileLimitMiniSize_WMA = 1048576;
    int32_t CacheFileLimitMiniSize_RM = 1048576;
    int32_t CacheFileLimitMiniSize_SWF = 1048576;

    TKvoSongSearchCachesRequestEvent OnValidItem;
    TKvoSongSearchCachesRequestEvent OnSearchFailed;
    TKvoSongSearchCachesEvent OnStopped;

    // Hands in a request (nothing for an empty keyword). Item is not used.
    void SearchSongLinks(const QString& Keyword, TKvoSearchCaller Caller, bool PlayNow, TUltraComponent* Item = nullptr,
                         bool StopCurrent = false);
    void StopSearch();
    void ReleaseSearchMan();
    TKvoMultiSearchMan* SearchMan() const { return FSearchMan.get(); }

    // The format of a result for the size windows and the format set.
    static TKvoSongSearchCacheAutoSongType AutoSongTypeOf(uint8_t FormatType);
    // Whether a tested result matches the keyword's words (empty words are
    // not looked at); Strict adds the word test to the format and size tests.
    bool Matches(const TKvoOnlineSongLinkDataItem& Record, const QStringList& Words, bool Strict) const;

private:
    void HandleMessage(TMessage& M);
    void SearchNewItem();
    void SearchNextItem();
    void CallValidItem(quint64 Id);
    void PostNextItem();
    void CreateSearchMan();
    void LinkCheckOk(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Record);
    void CheckTimer();
    void HaltSearch();
    void Finish();
    void Fail();
    void RetryFirstWord();
    bool Collect();
    bool CollectValidLinks(const QStringList& Words);
    bool IsDuplicate(const TKvoOnlineSongLinkDataItem& Record) const;
    void AddGroup(const TKvoOnlineSongLinkDataItem& Record);
    int64_t Elapsed(int64_t Since) const { return FClock.elapsed() - Since; }

    std::unique_ptr<TKvoMultiSearchMan> FSearchMan;
    std::unique_ptr<TUltraMessageWindow> FWindow;
    std::unique_ptr<QTimer> FTimer;
    TKvoSongSearchFilters FFilters;
    QElapsedTimer FClock;
    int64_t FStartTime = 0;
    int64_t FLastCheckTime = 0;
    unsigned FSearchNextMsg = 0, FSearchNewMsg = 0, FCallValidMsg = 0;
    bool FNextPosted = false;
    quint64 FSerial = 0;
    quint64 FHandOverId = 0;
    // Copies of requests on their way to OnValidItem, by hand-over number;
    // StoppedAfter marks the one whose delivery is followed by OnStopped.
    std::map<quint64, std::unique_ptr<TKvoSongSearchCacheItem>> FHandOvers;
    quint64 FStoppedAfter = 0;
};
