#pragma once
// One search over all chosen engines at once: the engines named in
// "Engines\Engines.ini" are loaded, each chosen engine is started with the
// keyword, every reported result is filed once per link (stale and
// wrong-format ones dropped) and handed to the link checker pool, and a
// receiver window hears of every step through seven registered messages
// ("KvoOnlineSearch0" .. "KvoOnlineSearch6"). The list of results whose
// links tested good, merged, is kept for the owners.
#include "foundation/kvosearchtypes.h"
#include "foundation/ultrafilters.h"
#include "foundation/ultraitemobject.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosonglinksgetterobject.h"

#include <QPointer>
#include <QRecursiveMutex>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TUltraMessageWindow;

// The seven search messages: 0 link good, 1 link bad, 2 result filed,
// 3 search complete, 4 engine error, 5 and 6 never sent.
class TKvoOnlineSearchMsgCenter : public TUltraItemObject {
public:
    static constexpr int MessageCount = 7;
    explicit TKvoOnlineSearchMsgCenter(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    unsigned Messages[MessageCount] = {};
    int Count = 0;
    bool RegisterMessages();
    unsigned GetMessage(int Index) const { return Index >= 0 && Index < MessageCount ? Messages[Index] : 0; }
    bool CopyMessages(unsigned* Target, int ACount) const;
};

// The fields the result filters look at, taken from a tested result.
class TKvoSongSearchFilterParamData : public TUltraComponent {
public:
    explicit TKvoSongSearchFilterParamData(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    QString Title;
    QString Artist;
    QString Album;
    int32_t ResponseTime = 0;
    int64_t FileSize = 0;
    void SetFromRecord(const TKvoOnlineSongLinkDataItem& Record);
    // The five fields joined with "@@@@" (titles, then the two numbers).
    QString JoinFields() const;
    // Reads a joined text back; false for the empty text. Used for texts
    // made by JoinFields only: a title that itself holds "@@@@" cannot be
    // told apart, which is why the filters look at the fields themselves.
    bool Parse(const QString& Text);
};

// The size filter: matches every result and stops the chain (which rejects
// the result) when it is smaller than LimitSize.
class TKvoSongSearchFilterLimiFileSize : public TUltraFilterItemObject {
public:
    explicit TKvoSongSearchFilterLimiFileSize(TUltraComponent* Owner = nullptr) : TUltraFilterItemObject(Owner) {}
    int32_t LimitSize = 1048576;
    TKvoSongSearchFilterParamData Param;
    // The typed fields of the result being filtered, when the chain was
    // given a record; the joined text is parsed only without them.
    const TKvoSongSearchFilterParamData* Source = nullptr;
    bool Test() override;
    std::unique_ptr<TUltraFilterItemObject> CloneFilter() override;
};

// The result filters: the size filter alone. Owners filter a tested result
// with FilterRecord and reject it when the chain matched with Stop.
class TKvoSongSearchFilters : public TUltraFiltersObject {
public:
    static constexpr int32_t MinFileSize = 1048576;
    explicit TKvoSongSearchFilters(TUltraComponent* Owner = nullptr);
    TKvoSongSearchFilterParamData Param;
    void InitFilters() override;
    // Runs the chain on the record's fields; true when it is rejected.
    bool FilterRecord(const TKvoOnlineSongLinkDataItem& Record);
    bool Rejected() const { return Matched && Stop; }
    // One-off check with a chain of its own.
    static bool Reject(const TKvoOnlineSongLinkDataItem& Record);
};

class TKvoSongSearchManager;
using TKvoSearchManagerRecordEvent =
    std::function<void(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Record)>;

class TKvoSongSearchManager : public TUltraItemObject {
public:
    static constexpr int MaxValidResults = 1000;

    explicit TKvoSongSearchManager(TUltraComponent* Owner = nullptr);
    ~TKvoSongSearchManager() override;

    QString Keyword;
    std::vector<std::unique_ptr<TKvoSongLinksGetterObject>> Engines;
    std::unique_ptr<TKvoOnlineSongLinkCheckers> Checkers;
    TKvoSongLinksGetterObject* FirstEngine = nullptr;
    std::unique_ptr<TKvoOnlineSongLinkDataItem> FoundResults;
    std::unique_ptr<TKvoOnlineSongLinkDataItem> ValidResults;
    bool MultiEngine = true;
    std::vector<bool> EngineSearching;
    std::unique_ptr<TKvoOnlineSearchMsgCenter> MsgCenter;
    bool CheckLinks = true;
    uint8_t TypeFilter = 0;
    bool SearchDone = false;
    bool EngineSelection = true;
    std::vector<bool> EngineUsed;
    double SearchStamp = 0;
    bool SkipSwf = true;
    bool PowerMode = false;
    QRecursiveMutex Lock;
    TKvoSongLinkCheckMode LinkCheckMode = slcmDownload;
    TKvoSearchManagerRecordEvent OnDeleteValidResult;
    // Engine files that could not be loaded, each with the reason.
    QStringList LoadErrors;

    TUltraMessageWindow* ReceiveWnd() const { return FReceiveWnd; }
    void SetReceiveWnd(TUltraMessageWindow* Window);

    // Reads "Engines.ini" and loads the engine files it lists. A list of
    // more than kMaxListedEngines engines in a section is refused whole
    // (no engine is loaded; LoadErrors says why).
    static constexpr int kMaxListedEngines = 1000;
    void LoadEngines();
    void Search(const QString& AKeyword);
    void Stop();
    void StopAndClear();
    bool IsSearching() const;
    void SetUsedEngines(QString& Titles);
    QString GetUsedEngineTitles() const;
    QString GetAllEngineTitles() const;
    bool GetEngineUsed(const QString& Title, bool& Used) const;
    void SetLinkCheckMode(TKvoSongLinkCheckMode Mode) { LinkCheckMode = Mode; }
    void AddCheckedResult(TKvoOnlineSongLinkDataItem* Record);
    int GetResultCount() const { return ValidResults->GetCount(); }

    // Called by the engines; public for the engines' events only.
    void AddSearchResult(TKvoSongLinksGetterObject* Engine, TKvoOnlineSongLinkDataItem* Record);
    void EngineComplete(TKvoSongLinksGetterObject* Engine);
    void EngineError(TKvoSongLinksGetterObject* Engine, const QString& Text);

    // A stamp later than every earlier one of this process.
    static double NewSearchStamp();
    // The scheme and host of a URL ("http://host"), for telling hosts apart.
    static QString HostPart(const QString& Url);

private:
    void StartSearch();
    void StopSearch();
    void Send(int Index, quintptr WParam);
    int EngineIndex(const TKvoSongLinksGetterObject* Engine) const;
    void FileCopy(const TKvoOnlineSongLinkDataItem* Record, const TKvoOnlineSongMultiUrlItem* Link, bool OnlyThisLink,
                  int FormatType);
    bool PassesFormat(const QString& Url, int& FormatType) const;
    void AddEngineFile(const QString& Folder, const QString& Name);

    QPointer<TUltraMessageWindow> FReceiveWnd;
};
