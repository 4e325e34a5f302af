#pragma once
// The link checker pool: tests the first link of every found result over
// HTTP before the result is offered. Up to 100 checkers, of which the first
// ActiveCount are used, each with its own transfer and its own queue of
// records; records are dealt to the active checkers in turn.
//
// slcmConnect asks for the headers only (HEAD; a server that refuses HEAD is
// asked for one byte with a ranged GET) and accepts a link that answers 2xx
// with more than MinFileSize bytes within ConnectTimeLimit. slcmDownload
// fetches the first 64 KiB of the link (asked for as a range) and measures
// their speed; a non-2xx answer is bad. Redirects are followed by the network layer and the final
// answer is judged. Every check ends with a verdict within its time limit.
// The verdict is written into the record and sent to the receiver window as
// message 0 (good) or 1 (bad) of the search messages.
#include "foundation/kvosearchtypes.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraitemobject.h"

#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class NetTransfer;
class QTimer;
class TKvoOnlineSongLinkDataItem;
class TKvoOnlineSongLinkCheckers;

class TKvoOnlineSongLinkCheckerItem : public TUltraItemObject {
public:
    explicit TKvoOnlineSongLinkCheckerItem(TUltraComponent* Owner = nullptr);
    ~TKvoOnlineSongLinkCheckerItem() override;

    static constexpr int64_t ByteGoal = 65536;

    TKvoOnlineSongLinkCheckers* Pool = nullptr;
    std::deque<TKvoOnlineSongLinkDataItem*> Queue;  // not owned
    TKvoOnlineSongLinkDataItem* Current = nullptr;
    bool Stopped = false;
    bool Busy = false;
    bool Done = false;
    int64_t StartTime = 0;
    double Stamp = 0;
    TKvoSongLinkCheckMode Mode = slcmDownload;
    int64_t BytesReceived = 0;
    int Index = 0;

    TKvoOnlineSongLinkCheckerItem* GetChecker(int I) const {
        return static_cast<TKvoOnlineSongLinkCheckerItem*>(GetItem(I));
    }

    void NextCheck();
    void StopChecker();
    // The pool's clock tick: ends a check that ran out of time.
    void CountDown(int64_t Now);

private:
    void StartCheck(const QString& Url, bool RangedGet);
    void HeaderEnd(NetTransfer& T);
    void Data(NetTransfer& T, qsizetype Length);
    void TransferDone(NetTransfer& T);
    void Good(int64_t Elapsed, float Speed);
    void Bad();
    void Finish();
    bool OwnsRun(quint64 Run) const { return Run == FRun; }

    std::unique_ptr<NetTransfer> FHttp;
    quint64 FRun = 0;  // number of the request under way; callbacks carry it
    bool FRanged = false;
};

class TKvoOnlineSongLinkCheckers : public TUltraItemObject {
public:
    static constexpr int CheckerCount = 100;

    explicit TKvoOnlineSongLinkCheckers(TUltraComponent* Owner = nullptr);
    ~TKvoOnlineSongLinkCheckers() override;

    // Set by the search manager; passed as lParam of messages 0 and 1.
    TUltraComponent* Manager = nullptr;
    unsigned GoodMsg = 0;  // message 0
    unsigned BadMsg = 0;   // message 1
    std::unique_ptr<TKvoOnlineSongLinkCheckerItem> Checkers;
    int NextChecker = 0;
    bool PoolStopped = false;
    QPointer<TUltraMessageWindow> ReceiveWnd;
    int32_t MinFileSize = 102400;
    int ActiveCount = 0;
    int ConnectTimeLimit = 3000;
    int DownloadTimeLimit = 10000;
    TKvoSongLinkCheckMode CheckMode = slcmDownload;

    void Start();
    void Stop();
    void AddItem(TKvoOnlineSongLinkDataItem* Record);
    void SetActiveCount(int N);
    void SetCheckMode(TKvoSongLinkCheckMode Mode);
    bool IsIdle() const;
    TKvoOnlineSongLinkCheckerItem* GetChecker(int I) const { return Checkers->GetChecker(I); }

    // Milliseconds of a steady clock; tests may replace it.
    static std::function<int64_t()> TickCount;

private:
    friend class TKvoOnlineSongLinkCheckerItem;
    void HandleMessage(TMessage& M);
    void Announce(TKvoOnlineSongLinkDataItem* Record, bool Good);
    void PostNextCheck(TKvoOnlineSongLinkCheckerItem* Checker);
    void Tick();

    std::unique_ptr<TUltraMessageWindow> FWindow;
    std::unique_ptr<QTimer> FTimer;
    unsigned FNextCheckMsg = 0, FAddItemMsg = 0;
};
