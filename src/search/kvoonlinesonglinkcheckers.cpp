/*
 * Checks queued links one at a time per checker and reports a good or bad verdict for each record.
 * AddItem deals a record to a checker and posts a message to the pool's own window; that message
 * calls NextCheck, which starts a transfer. The transfer's callbacks or the one-second timer lead
 * to Good or Bad, and both go through Finish, which frees the checker and posts the next round.
 * SetCheckMode or SetActiveCount has to give the pool active checkers before records are added,
 * and records must stay alive until their verdict or until Stop.
 */
#include "search/kvoonlinesonglinkcheckers.h"

#include "foundation/messagewindow.h"
#include "platform/nettransfer.h"
#include "search/kvoonlinesonglinkdataitem.h"

#include <QTimer>
#include <QtDebug>
#include <chrono>

// A steady clock does not jump when the system time is set, so the differences taken from it stay
// usable as durations.
std::function<int64_t()> TKvoOnlineSongLinkCheckers::TickCount = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
};

// ---------------------------------------------------------------- checker

TKvoOnlineSongLinkCheckerItem::TKvoOnlineSongLinkCheckerItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoOnlineSongLinkCheckerItem::~TKvoOnlineSongLinkCheckerItem() {
    FreeAll();
    if (FHttp) FHttp->Abort();
}

// The record stays at the front of the queue while it is checked; Finish removes it. Several
// posted messages may arrive for one checker, for example when two records are added while it is
// idle: the first starts a check and the second returns on Busy.
void TKvoOnlineSongLinkCheckerItem::NextCheck() {
    if (Busy || Queue.empty()) return;
    Current = Queue.front();
    // A record with 0 links, or with 100 or more, gets an empty address here and is judged bad
    // without any request.
    const int links = Current->Urls->GetCount();
    const QString url = links >= 1 && links <= 99 ? Current->FirstUrl()->Url : QString();
    if (url.isEmpty()) {
        // Nothing to test: the record is bad and the queue goes on.
        Busy = true;
        Bad();
        return;
    }
    // Set here and not in StartCheck, so a HEAD that is repeated as a ranged GET does not get a
    // fresh time allowance.
    StartTime = TKvoOnlineSongLinkCheckers::TickCount();
    StartCheck(url, false);
}

void TKvoOnlineSongLinkCheckerItem::StartCheck(const QString& Url, bool RangedGet) {
    Busy = true;
    Done = false;
    BytesReceived = 0;
    FRanged = RangedGet;
    // The number is captured by the callbacks below. A new request, Finish and StopChecker all
    // raise FRun, so a late callback of an older request fails OwnsRun and is dropped.
    const quint64 run = ++FRun;
    if (!FHttp) FHttp = std::make_unique<NetTransfer>();
    // The transfer object is reused, so the previous request must end before its settings are
    // changed.
    FHttp->Abort();
    const int limit = Mode == slcmConnect ? Pool->ConnectTimeLimit : Pool->DownloadTimeLimit;
    FHttp->Url = Url;
    FHttp->Method = Mode == slcmConnect && !RangedGet ? NetTransfer::Head : NetTransfer::Get;
    if (RangedGet) {
        // Both ends of a range are inclusive: 0 to 0 asks for exactly one byte.
        FHttp->RangeFrom = 0;
        FHttp->RangeTo = 0;
    } else if (Mode == slcmDownload) {
        // Only the first 64 KiB are measured: asking for just them lets the
        // connection be kept for the next check instead of cutting off a
        // whole file. A server without ranges sends the file from its start,
        // which serves as well.
        FHttp->RangeFrom = 0;
        // The inclusive end makes this 0 to 65535, which is 65536 bytes, just enough for Data to
        // reach the goal.
        FHttp->RangeTo = ByteGoal - 1;
    } else {
        FHttp->RangeFrom = -1;
        FHttp->RangeTo = -1;
    }
    FHttp->KeepBody = false;
    // Never below one second: a limit of 3000 is used as it is, while 500 becomes 1000.
    FHttp->ConnectTimeoutMs = std::max(1000, limit);
    FHttp->StallTimeoutMs = std::max(1000, limit);
    FHttp->OnHeaderEnd = [this, run](NetTransfer& t) {
        if (OwnsRun(run)) HeaderEnd(t);
    };
    FHttp->OnData = [this, run](NetTransfer& t, QByteArrayView chunk) {
        if (OwnsRun(run)) Data(t, chunk.size());
    };
    FHttp->OnDone = [this, run](NetTransfer& t) {
        if (OwnsRun(run)) TransferDone(t);
    };
    FHttp->Start();
}

// In connect mode the verdict falls here, without waiting for a body. In download mode only a
// non-2xx status is decided here, and Data judges the rest.
void TKvoOnlineSongLinkCheckerItem::HeaderEnd(NetTransfer& T) {
    if (!Busy || !Current) return;
    const int status = T.Status();
    const bool ok = status >= 200 && status < 300;
    if (Mode == slcmDownload) {
        // The speed is measured from the headers on.
        StartTime = TKvoOnlineSongLinkCheckers::TickCount();
        if (!ok) Bad();
        return;
    }
    // The FRanged test limits this to one retry; a refused ranged GET goes on to the verdict
    // below.
    if (!FRanged && (status == 400 || status == 403 || status == 405 || status == 501)) {
        // HEAD refused (links signed for GET alone answer it with 403): ask
        // for one byte instead.
        StartCheck(T.FinalUrl().isEmpty() ? FHttp->Url : T.FinalUrl(), true);
        return;
    }
    qint64 size = T.ContentLength();
    // A 206 answer gives the length of the piece, here one byte, as its content length. The size
    // of the whole file comes from the range total; otherwise every such link would fail the size
    // test.
    if (FRanged && status == 206) size = T.RangeTotal();
    const int64_t elapsed = std::max<int64_t>(1, TKvoOnlineSongLinkCheckers::TickCount() - StartTime);
    // The size must be above the minimum, so with the default a file of exactly 102400 bytes is
    // bad and one of 102401 passes. A time equal to the limit still passes.
    if (!ok || size <= Pool->MinFileSize || elapsed > Pool->ConnectTimeLimit) {
        Bad();
        return;
    }
    // After a redirect the link keeps the final address.
    if (!T.FinalUrl().isEmpty() && T.FinalUrl() != Current->FirstUrl()->Url) Current->FirstUrl()->Url = T.FinalUrl();
    Current->FileSize = size;
    Good(elapsed, 0);
}

// Collects bytes until the goal is reached and then gives the verdict at once, without waiting for
// the transfer to end.
void TKvoOnlineSongLinkCheckerItem::Data(NetTransfer& T, qsizetype Length) {
    if (Mode != slcmDownload || !Busy || !Current) return;
    BytesReceived += Length;
    if (Done || BytesReceived < ByteGoal) return;
    Done = true;
    // A transfer quicker than the clock still gets a time and a speed.
    const int64_t elapsed = std::max<int64_t>(1, TKvoOnlineSongLinkCheckers::TickCount() - StartTime);
    if (!T.FinalUrl().isEmpty() && T.FinalUrl() != Current->FirstUrl()->Url) Current->FirstUrl()->Url = T.FinalUrl();
    const qint64 size = T.Status() == 206 ? T.RangeTotal() : T.ContentLength();
    // An unknown size may come as a negative number and is stored as 0. MinFileSize plays no part
    // in this mode.
    Current->FileSize = std::max<qint64>(size, 0);
    // Bytes per second: 65536 bytes in 500 ms give 131072.
    Good(elapsed, static_cast<float>(BytesReceived * 1000.0 / static_cast<double>(elapsed)));
}

// Reached only while no verdict has been given, because Finish raises FRun and so shuts out the
// end of a request already judged.
void TKvoOnlineSongLinkCheckerItem::TransferDone(NetTransfer& T) {
    if (!Busy || !Current) return;
    if (Mode == slcmConnect && !FRanged && T.Status() == 0 && T.Error() == NetError::Receive) {
        // The server took the connection and closed it without an answer to
        // the HEAD: ask for one byte instead.
        StartCheck(FHttp->Url, true);
        return;
    }
    // Ended without a verdict: refused, broken off, or (download mode) a
    // file shorter than the byte goal.
    Bad();
}

// In download mode HeaderEnd restarts StartTime, so the limit applies once to the wait for the
// headers and once more to the data. As ticks come a second apart, an overrun is noticed at the
// next tick and not at the exact moment.
void TKvoOnlineSongLinkCheckerItem::CountDown(int64_t Now) {
    if (!Busy || !Current) return;
    if (Mode == slcmDownload) {
        if (!Done && Now - StartTime > Pool->DownloadTimeLimit) {
            Done = true;
            Bad();
        }
    } else if (Now - StartTime > Pool->ConnectTimeLimit) {
        Bad();
    }
}

void TKvoOnlineSongLinkCheckerItem::Good(int64_t Elapsed, float Speed) {
    // Finish clears Current, so the record is kept in a local for the announcement.
    TKvoOnlineSongLinkDataItem* r = Current;
    TKvoOnlineSongMultiUrlItem* link = r->FirstUrl();
    link->ResponseTime = static_cast<int32_t>(Elapsed);
    r->ResponseTime = static_cast<int32_t>(Elapsed);
    if (Mode == slcmDownload) {
        link->Speed = Speed;
        r->Speed = Speed;
    }
    r->CheckState = TKvoLinkCheckState::Good;
    Finish();
    Pool->Announce(r, true);  // last: the receiver may stop the pool
}

void TKvoOnlineSongLinkCheckerItem::Bad() {
    TKvoOnlineSongLinkDataItem* r = Current;
    // Here too the record is complete and the checker released before the receiver hears of it.
    r->ResponseTime = 0;
    r->FileSize = 0;
    r->CheckState = TKvoLinkCheckState::Bad;
    Finish();
    Pool->Announce(r, false);
}

void TKvoOnlineSongLinkCheckerItem::Finish() {
    ++FRun;  // no callback of this request is taken any more
    if (FHttp) FHttp->Abort();
    Busy = false;
    Done = false;
    if (!Queue.empty() && Queue.front() == Current) Queue.pop_front();
    Current = nullptr;
    // Posted and not called directly, so a long row of records without links does not nest
    // NextCheck ever deeper.
    Pool->PostNextCheck(this);
}

// Drops the work without a verdict, so nothing is announced. A next-check message still under way
// then finds an empty queue and does nothing.
void TKvoOnlineSongLinkCheckerItem::StopChecker() {
    ++FRun;
    if (FHttp) FHttp->Abort();
    Done = true;
    Stopped = true;
    Busy = false;
    Current = nullptr;
    // The records belong to the search that stopped; they may be freed.
    Queue.clear();
}

// ---------------------------------------------------------------- pool

TKvoOnlineSongLinkCheckers::TKvoOnlineSongLinkCheckers(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Checkers(std::make_unique<TKvoOnlineSongLinkCheckerItem>(this)) {
    for (int i = 0; i < CheckerCount; ++i) {
        auto* c = new TKvoOnlineSongLinkCheckerItem(Checkers.get());
        c->Pool = this;
        // The index travels in the posted message and leads HandleMessage back to this checker.
        c->Index = i;
        Checkers->Add(c);
    }
    FNextCheckMsg = RegisterWindowMessage(QStringLiteral("SongLinkCheckItemNextCheck"));
    FAddItemMsg = RegisterWindowMessage(QStringLiteral("SongLinkCheckAddItem"));
    FWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoOnlineSongLinkCheckers"),
                                                    [this](TMessage& M) { HandleMessage(M); });
    FTimer = std::make_unique<QTimer>();
    FTimer->setInterval(1000);
    QObject::connect(FTimer.get(), &QTimer::timeout, FWindow.get(), [this] {
        // Exceptions must not pass through Qt's event loop, so they end here with a warning.
        try {
            Tick();
        } catch (const std::exception& e) {
            qWarning("Link checkers: %s", e.what());
        }
    });
}

TKvoOnlineSongLinkCheckers::~TKvoOnlineSongLinkCheckers() {
    // Timer and window go first, so that no tick or posted message can reach a checker already
    // freed.
    FTimer.reset();
    FWindow.reset();
    Checkers.reset();
}

void TKvoOnlineSongLinkCheckers::HandleMessage(TMessage& M) {
    if (M.Msg == FNextCheckMsg) {
        if (TKvoOnlineSongLinkCheckerItem* c = GetChecker(static_cast<int>(M.WParam))) c->NextCheck();
    }
}

void TKvoOnlineSongLinkCheckers::PostNextCheck(TKvoOnlineSongLinkCheckerItem* Checker) {
    FWindow->PostMessage(FNextCheckMsg, static_cast<quintptr>(Checker->Index));
}

void TKvoOnlineSongLinkCheckers::Announce(TKvoOnlineSongLinkDataItem* Record, bool IsGood) {
    // ReceiveWnd is a QPointer and turns null when the window is deleted; verdicts are then
    // written to the records but not sent.
    if (!ReceiveWnd) return;
    ReceiveWnd->SendMessage(IsGood ? GoodMsg : BadMsg, reinterpret_cast<quintptr>(Record),
                            reinterpret_cast<qintptr>(Manager));
}

// Resets only the first ActiveCount checkers, so the mode or count is set beforehand. Busy is
// cleared without aborting a transfer; a running pool must go through Stop first.
void TKvoOnlineSongLinkCheckers::Start() {
    PoolStopped = false;
    NextChecker = 0;
    for (int i = 0; i < ActiveCount; ++i) {
        TKvoOnlineSongLinkCheckerItem* c = GetChecker(i);
        c->Queue.clear();
        c->Stopped = false;
        c->Busy = false;
    }
    FTimer->start();
}

void TKvoOnlineSongLinkCheckers::Stop() {
    FTimer->stop();
    PoolStopped = true;
    // Covers all the checkers, not just the active ones, because ActiveCount may have been lowered
    // while others still had work.
    for (int i = 0; i < CheckerCount; ++i) {
        TKvoOnlineSongLinkCheckerItem* c = GetChecker(i);
        c->StopChecker();
        c->Stamp = 0;
    }
}

void TKvoOnlineSongLinkCheckers::AddItem(TKvoOnlineSongLinkDataItem* Record) {
    if (!Record) return;
    // With no active checkers the record is not taken and gets no verdict.
    if (NextChecker < 0 || NextChecker >= ActiveCount) return;
    TKvoOnlineSongLinkCheckerItem* c = GetChecker(NextChecker);
    c->Queue.push_back(Record);
    if (!c->Busy) PostNextCheck(c);
    c->Stamp = Record->SearchStamp;
    // Dealing in turn: with 10 active checkers the first ten records go to 0 to 9 and the eleventh
    // to 0 again.
    if (++NextChecker >= ActiveCount) NextChecker = 0;
}

void TKvoOnlineSongLinkCheckers::SetActiveCount(int N) {
    N = std::clamp(N, 0, CheckerCount);
    if (N == ActiveCount) return;
    ActiveCount = N;
    if (NextChecker >= ActiveCount) NextChecker = 0;
}

void TKvoOnlineSongLinkCheckers::SetCheckMode(TKvoSongLinkCheckMode Mode) {
    CheckMode = Mode;
    SetActiveCount(Mode == slcmDownload ? 10 : 50);
    // Inactive checkers get the mode too, so raising ActiveCount later needs no further step.
    for (int i = 0; i < CheckerCount; ++i) GetChecker(i)->Mode = Mode;
}

bool TKvoOnlineSongLinkCheckers::IsIdle() const {
    for (int i = 0; i < CheckerCount; ++i) {
        const TKvoOnlineSongLinkCheckerItem* c = GetChecker(i);
        // A record under check is still in its queue, and one waiting for its posted message
        // counts as work as well.
        if (c->Busy || !c->Queue.empty()) return false;
    }
    return true;
}

void TKvoOnlineSongLinkCheckers::Tick() {
    // One reading serves the whole round. If a receiver stops the pool on a verdict, the remaining
    // checkers are no longer busy and CountDown returns at once.
    const int64_t now = TickCount();
    for (int i = ActiveCount - 1; i >= 0; --i) GetChecker(i)->CountDown(now);
}
