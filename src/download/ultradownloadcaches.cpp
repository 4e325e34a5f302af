#include "download/ultradownloadcaches.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "download/guardedcall.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultradirectory.h"

namespace {
std::atomic<quint64> gNextSlotId{1};

QMutex& SlotsLock() {
    static QMutex m;
    return m;
}
QHash<quint64, TUltraDownloadCacheItem*>& Slots() {
    static QHash<quint64, TUltraDownloadCacheItem*> s;
    return s;
}
TUltraDownloadCacheItem* FindSlot(quint64 Id) {
    QMutexLocker lock(&SlotsLock());
    return Slots().value(Id, nullptr);
}

// The steps of this file log as "play cache:".
template <typename F>
void GuardedCacheStep(const char* Where, F&& f) {
    GuardedDownloadStep("play cache:", Where, std::forward<F>(f));
}

// Runs f(slot) on the main thread later, when the slot still exists.
template <typename F>
void PostToSlot(quint64 Id, F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [Id, f = std::move(f)]() mutable {
            if (TUltraDownloadCacheItem* slot = FindSlot(Id)) GuardedCacheStep("queued call", [&] { f(slot); });
        },
        Qt::QueuedConnection);
}

// Read on the player's thread too: the flag is atomic, and the global
// resource object lives as long as the program.
bool ProgramClosing() { return fmUltraGlobalRes && fmUltraGlobalRes->ProgramClosing(); }

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The song (generation) and stream (close epoch) a player thread reads.
struct ReaderBinding {
    quint64 Slot = 0;
    quint64 Generation = 0;
    quint64 CloseEpoch = 0;
};
thread_local ReaderBinding tBinding;

constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr int kMaxCacheUrls = 5;
}  // namespace

// ------------------------------------------------------------ slot

TUltraDownloadCacheItem::TUltraDownloadCacheItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FCaches(dynamic_cast<TUltraDownloadCaches*>(Owner)), FId(gNextSlotId++) {
    QMutexLocker lock(&SlotsLock());
    Slots().insert(FId, this);
}

TUltraDownloadCacheItem::~TUltraDownloadCacheItem() {
    {
        QMutexLocker lock(&SlotsLock());
        Slots().remove(FId);
    }
    DetachJob();
}

qint64 TUltraDownloadCacheItem::Position() const { return Guarded(FPosition); }
bool TUltraDownloadCacheItem::Active() const { return Guarded(FActive); }
uint8_t TUltraDownloadCacheItem::CacheState() const { return Guarded(FCacheState); }
bool TUltraDownloadCacheItem::Waiting() const { return Guarded(FWaiting); }
qint64 TUltraDownloadCacheItem::WaitTarget() const { return Guarded(FWaitTarget); }
QString TUltraDownloadCacheItem::LocalFileName() const { return Guarded(FLocalFileName); }
qint64 TUltraDownloadCacheItem::Available() const {
    std::lock_guard<std::mutex> l(FMutex);
    return FReaderJob ? FAvailable : 0;
}
qint64 TUltraDownloadCacheItem::StreamLength() const {
    std::lock_guard<std::mutex> l(FMutex);
    return FReaderJob ? FTargetSize : 0;
}

TUltraMultiLinkDownloadItem* TUltraDownloadCacheItem::GetDownloadItem() {
    if (!FJob && FCaches) {
        FJob = FCaches->GetDownloadMan()->AddItem();
        const quint64 id = FId;
        FJob->OnNotifyDownloadSlowly = [id](TUltraMultiLinkDownloadItem* Job) {
            if (TUltraDownloadCacheItem* slot = FindSlot(id); slot && slot->FJob == Job)
                slot->HandleSlow(static_cast<int>(Job->DownloadSpeed));
        };
        FJob->OnDataWritten = [id](TUltraMultiLinkDownloadItem* Job) {
            if (TUltraDownloadCacheItem* slot = FindSlot(id); slot && slot->FJob == Job) slot->HandleDataWritten();
        };
    }
    return FJob;
}

void TUltraDownloadCacheItem::DetachJob() {
    {
        // A reader inside the job's file is let out first.
        std::lock_guard<std::recursive_mutex> file(FFileLock);
        std::lock_guard<std::mutex> l(FMutex);
        FReaderJob = nullptr;
        ++FGeneration;
        FAvailable = 0;
        FTargetSize = 0;
        FDone = false;
        FReadFile.reset();
    }
    FCond.notify_all();
}

void TUltraDownloadCacheItem::StartDownload(const QString& AResumePath) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        FLocalFileName.clear();
    }
    RetriesLeft = 2;
    // A restart after a failure goes on with the same song: it was ready
    // once and is not announced again.
    Ready = false;
    FReadyPosted = false;
    if (FJob && FCaches) FCaches->DiscardDownloadMan();
    BufferedSize = 0;
    DownloadedSnapshot = 0;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FWaitTarget = 0;
    }
    ResumePath = AResumePath;
    StartJob();
}

void TUltraDownloadCacheItem::StartJob() {
    TUltraMultiLinkDownloadItem* job = GetDownloadItem();
    if (!job) return;
    if (job->IsActive()) job->Stop();
    {
        // The job's paths change here: no reader is inside its file.
        std::lock_guard<std::recursive_mutex> file(FFileLock);
        FReadFile.reset();
        if (!ResumePath.isEmpty()) {
            job->SetTargetPath(ResumePath);
        } else {
            job->Urls()->Clear();
            job->DownPlayDirectlyPartSize = FCaches ? FCaches->PlayDirectlyPartSize : 102400;
            QStringList added;
            for (const QString& url : Urls) {
                if (added.size() >= kMaxCacheUrls) break;
                if (url.isEmpty() || added.contains(url)) continue;
                added << url;
                job->AddUrl(url);
            }
            {
                std::lock_guard<std::mutex> l(FMutex);
                FPosition = 0;
            }
            QString folder = FCaches ? FCaches->CacheFolder : QString();
            if (folder.isEmpty()) folder = GetCachesPath();
            QDir().mkpath(folder);
            QString name;
            {
                QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("XXXXXXXX.tmp")));
                if (probe.open()) name = probe.fileName();
            }  // the file made for the name is deleted again
            if (name.isEmpty()) name = QDir(folder).filePath(QStringLiteral("%1.tmp").arg(FId));
            job->Title.clear();
            job->DownloadContinued = false;
            job->SetTargetPath(name);
            job->TargetFileSize = FileSize;
        }
        std::lock_guard<std::mutex> l(FMutex);
        FReaderJob = job;
        FTargetSize = job->TargetFileSize;
        FAvailable = job->GetContiguousSize();
        FDone = false;
    }
    FCond.notify_all();
    job->PlayDirectly = Available() < PreBufferSize;
    job->Start();
    {
        std::lock_guard<std::mutex> l(FMutex);
        FActive = true;
    }
    SetState(Ready ? csReady : csBuffering);
    // A resumed download may hold the pre-buffer already: it is announced
    // now, not only when the next bytes arrive (a held server sends none).
    HandleDataWritten();
}

void TUltraDownloadCacheItem::Stop() {
    quint64 generation;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FActive = false;
        generation = FGeneration;
    }
    FCond.notify_all();
    if (OnMainThread()) {
        StopJob();
        return;
    }
    // The job lives on the main thread: stopped there, unless another song
    // started meanwhile.
    PostToSlot(FId, [generation](TUltraDownloadCacheItem* Slot) {
        bool same;
        {
            std::lock_guard<std::mutex> l(Slot->FMutex);
            same = Slot->FGeneration == generation;
        }
        if (same) Slot->StopJob();
    });
}

void TUltraDownloadCacheItem::StopJob() {
    if (FStopping) return;
    FStopping = true;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FActive = false;
        FWaitTarget = 0;
    }
    FCond.notify_all();
    if (FJob) {
        if (FJob->IsActive()) FJob->Stop();
        SetState(csStopped);
    }
    FStopping = false;
}

void TUltraDownloadCacheItem::DeleteCacheFile() {
    if (!FJob) return;
    if (FJob->IsActive()) StopJob();
    std::lock_guard<std::recursive_mutex> file(FFileLock);
    FReadFile.reset();
    FJob->DeleteFiles(false);
}

void TUltraDownloadCacheItem::SetLocalFileName(const QString& Path) {
    std::lock_guard<std::mutex> l(FMutex);
    FLocalFileName = Path;
}

void TUltraDownloadCacheItem::Lock() { FFileLock.lock(); }
void TUltraDownloadCacheItem::Unlock() { FFileLock.unlock(); }

void TUltraDownloadCacheItem::CloseReader() {
    {
        std::lock_guard<std::mutex> l(FMutex);
        ++FCloseEpoch;
    }
    FCond.notify_all();
}

// ------------------------------------------------------------ state

void TUltraDownloadCacheItem::SetState(uint8_t State) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FCacheState == State) return;
        FCacheState = State;
    }
    FireState();
}

void TUltraDownloadCacheItem::FireState() {
    if (OnState) OnState(this);
    if (FCaches && FCaches->OnStateChanged) FCaches->OnStateChanged(this);
}

void TUltraDownloadCacheItem::SetStateFromReader(uint8_t State) {
    if (FCacheState == State) return;
    FCacheState = State;
    PostToSlot(FId, [](TUltraDownloadCacheItem* Slot) { Slot->FireState(); });
}

// ------------------------------------------------------------ download events

void TUltraDownloadCacheItem::HandleDataWritten() {
    if (!FJob) return;
    const qint64 a = FJob->GetContiguousSize();
    bool waiting;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FAvailable = a;
        FTargetSize = FJob->TargetFileSize;
        waiting = FWaiting;
    }
    if (waiting) FCond.notify_all();
    if (!Ready && !FReadyPosted && a >= PreBufferSize) {
        // Reported from the main loop, never from inside the download's step.
        FReadyPosted = true;
        const quint64 serial = FJob->Serial();
        PostToSlot(FId, [serial](TUltraDownloadCacheItem* Slot) {
            if (Slot->FJob && Slot->FJob->Serial() == serial && !Slot->Ready) Slot->HandleProgress();
        });
    }
}

void TUltraDownloadCacheItem::HandleProgress() {
    if (!FJob) return;
    const qint64 a = FJob->GetContiguousSize();
    bool waiting;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FAvailable = a;
        FTargetSize = FJob->TargetFileSize;
        waiting = FWaiting;
        if (!Ready && a < PreBufferSize && !FWaiting) FWaitTarget = PreBufferSize;
    }
    FCond.notify_all();
    if (!Ready) {
        if (a < PreBufferSize) {
            BufferedSize = a;
            if (OnBufferingProgress) OnBufferingProgress(this);
        } else {
            Ready = true;
            {
                std::lock_guard<std::mutex> l(FMutex);
                if (!FWaiting) FWaitTarget = 0;
            }
            if (OnReady) OnReady(this);
            if (Active()) SetState(csReady);
        }
        return;
    }
    if (waiting) {
        BufferedSize = a;
        if (OnBufferingProgress) OnBufferingProgress(this);
    } else {
        DownloadedSnapshot = FJob->DownloadedSize();
        if (OnProgress) OnProgress(this);
    }
}

void TUltraDownloadCacheItem::HandleComplete() {
    if (!FJob) return;
    bool waiting;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FAvailable = FJob->GetContiguousSize();
        FTargetSize = FJob->TargetFileSize;
        FDone = true;
        waiting = FWaiting;
        FWaitTarget = 0;
    }
    FCond.notify_all();
    if (Ready && waiting) {
        BufferedSize = FileSize;
        if (OnBufferingProgress) OnBufferingProgress(this);
    }
    if (OnDone) OnDone(this);
    FireState();
}

void TUltraDownloadCacheItem::HandleFailed() {
    if (!FJob) return;
    if (RetriesLeft > 0 && Active()) {
        --RetriesLeft;
        // The same working file goes on from its resume file; the reader
        // keeps its place.
        const QString working = FJob->TargetPath();
        if (working.endsWith(QLatin1String(".down"), Qt::CaseInsensitive) && QFileInfo::exists(working))
            ResumePath = working;
        StartJob();
        return;
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        FActive = false;
        FWaitTarget = 0;
    }
    FCond.notify_all();
    if (OnFailed) OnFailed(this);
}

void TUltraDownloadCacheItem::HandleSlow(int Value) {
    if (OnSlow) OnSlow(this, Value);
}

// ------------------------------------------------------------ the reader

bool TUltraDownloadCacheItem::BindReader(quint64& Generation) const {
    if (OnMainThread()) {
        Generation = FGeneration;
        return true;
    }
    if (tBinding.Slot != FId) tBinding = ReaderBinding{FId, FGeneration, FCloseEpoch};
    Generation = tBinding.Generation;
    return tBinding.Generation == FGeneration && tBinding.CloseEpoch == FCloseEpoch;
}

bool TUltraDownloadCacheItem::MayServe(quint64 Generation) const {
    const bool closed = tBinding.CloseEpoch != FCloseEpoch && !OnMainThread();
    return FGeneration == Generation && !closed && FReaderJob && FActive;
}

bool TUltraDownloadCacheItem::ReaderMustGiveUp(quint64 Generation) const {
    return !MayServe(Generation) || FDone || ProgramClosing();
}

quint64 TUltraDownloadCacheItem::WaitForBytes(std::unique_lock<std::mutex>& Lock, qint64 Target) {
    const quint64 generation = FGeneration;
    FWaiting = true;
    FWaitTarget = Target;
    // Woken by new bytes and by every end; the slices bound how late the
    // program's closing is seen.
    while (FAvailable <= FPosition && !ReaderMustGiveUp(generation)) FCond.wait_for(Lock, kWaitSlice);
    FWaiting = false;
    FWaitTarget = 0;
    return generation;
}

qint64 TUltraDownloadCacheItem::QueryAvailable(qint64 Count) {
    if (ProgramClosing() || Count <= 0) return 0;
    std::unique_lock<std::mutex> l(FMutex);
    quint64 generation;
    if (!BindReader(generation) || !FReaderJob) return 0;
    if (FWaiting) {
        qDebug() << "StreamQuery is called nested!";
        return 0;
    }
    if (FAvailable <= FPosition && !ReaderMustGiveUp(generation) && !OnMainThread()) {
        SetStateFromReader(csBuffering);
        WaitForBytes(l, FPosition + Count);
        if (FGeneration == generation && FActive) SetStateFromReader(csReady);
    }
    if (!MayServe(generation)) return 0;
    return std::clamp<qint64>(std::min(Count, FAvailable - FPosition), 0, Count);
}

qint64 TUltraDownloadCacheItem::Read(char* Buffer, qint64 Count) {
    if (ProgramClosing() || Count <= 0 || !Buffer) return 0;
    std::unique_lock<std::mutex> l(FMutex);
    quint64 generation;
    if (!BindReader(generation) || !FReaderJob) return 0;
    if (FAvailable <= FPosition && !ReaderMustGiveUp(generation) && !OnMainThread()) WaitForBytes(l, FPosition + Count);
    // Served: a song complete, or one still coming; nothing for an earlier
    // song, a closed stream or a stopped or failed download.
    if (!MayServe(generation)) return 0;
    const qint64 pos = FPosition;
    const qint64 n = std::clamp<qint64>(std::min(Count, FAvailable - pos), 0, Count);
    if (n <= 0) return 0;
    l.unlock();
    const qint64 got = ReadFile(Buffer, pos, n, generation);
    if (got <= 0) return 0;
    l.lock();
    if (FGeneration != generation || FPosition != pos) return 0;  // a seek or another song came between
    FPosition = pos + got;
    return got;
}

qint64 TUltraDownloadCacheItem::ReadFile(char* Buffer, qint64 Offset, qint64 Count, quint64 Generation) {
    std::lock_guard<std::recursive_mutex> file(FFileLock);
    TUltraMultiLinkDownloadItem* job;
    QString local;
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FGeneration != Generation || !FReaderJob) return 0;
        job = FReaderJob;  // freed only after DetachJob, which waits for this lock
        local = FLocalFileName;
    }
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        if (!FReadFile || FReadFile->fileName() != local || FReadFileGeneration != Generation) {
            auto f = std::make_unique<QFile>(local);
            if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;
            FReadFile = std::move(f);
            FReadFileGeneration = Generation;
        }
    } else if (!FReadFile || FReadFileGeneration != Generation) {
        // The working file, held open: it stays readable when the finished
        // download is renamed. Unbuffered: a read-ahead would keep bytes
        // read before the download wrote them.
        QMutexLocker write(&job->TargetWriteCritical());
        auto f = std::make_unique<QFile>(job->TargetPath());
        if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            f = std::make_unique<QFile>(job->GetFinalPath());
            if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;
        }
        FReadFile = std::move(f);
        FReadFileGeneration = Generation;
    }
    QMutexLocker write(&job->TargetWriteCritical());
    if (!FReadFile->seek(Offset)) return 0;
    return std::max<qint64>(0, FReadFile->read(Buffer, Count));
}

bool TUltraDownloadCacheItem::Seek(qint64 APosition) {
    std::lock_guard<std::mutex> l(FMutex);
    quint64 generation;
    if (!BindReader(generation) || !FReaderJob || APosition < 0 || APosition > FAvailable) return false;
    FPosition = APosition;
    return true;
}

// ------------------------------------------------------------ caches

TUltraDownloadCaches::TUltraDownloadCaches(TUltraComponent* Owner)
    : TUltraItemObject(Owner), FItem(std::make_unique<TUltraDownloadCacheItem>(this)) {}

TUltraDownloadCaches::~TUltraDownloadCaches() {
    FItem->DetachJob();
    FItem->FJob = nullptr;
    FItem.reset();
    FMan.reset();
}

void TUltraDownloadCaches::SetCacheFolder(const QString& Folder) {
    FFolderSetting = Folder;
    if (Folder.isEmpty()) return;
    CacheFolder = Folder;
    QDir().mkpath(Folder);
}

void TUltraDownloadCaches::SetConnectionCount(int Count) {
    ConnectionCount = std::max(1, Count);
    PlayDirectlyPartSize = std::lround(307200.0 / ConnectionCount);
}

void TUltraDownloadCaches::Stop() {
    if (FItem->Active()) FItem->Stop();
    if (FMan) FMan->StopSpeedTimer();
}

TUltraMultiLinkDownloadMan* TUltraDownloadCaches::GetDownloadMan() {
    if (!FMan) {
        FMan = std::make_unique<TUltraMultiLinkDownloadMan>();
        FMan->LinkWatchdogMs = LinkWatchdogMs;
        FMan->StallTimeoutMs = StallTimeoutMs;
        FMan->MaxRetryCount = MaxRetryCount;
        TUltraDownloadCacheItem* slot = FItem.get();
        FMan->OnItemDownloadComplete = [slot](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
            if (Job == slot->FJob) slot->HandleComplete();
        };
        FMan->OnItemDownloadFailed = [slot](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
            if (Job == slot->FJob) slot->HandleFailed();
        };
        FMan->OnItemDownloadProgress = [slot](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job, qint64) {
            if (Job == slot->FJob) slot->HandleProgress();
        };
    }
    return FMan.get();
}

void TUltraDownloadCaches::DiscardDownloadMan() {
    if (!FMan) return;
    FMan->OnItemDownloadComplete = nullptr;
    FMan->OnItemDownloadFailed = nullptr;
    FMan->OnItemDownloadProgress = nullptr;
    for (int i = 0; i < FMan->ItemCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = FMan->GetJob(i);
        job->OnDataWritten = nullptr;
        job->OnNotifyDownloadSlowly = nullptr;
    }
    FMan->StopAll();
    FItem->DetachJob();
    FItem->FJob = nullptr;
    // Freed from the main loop: this may run inside one of the manager's own
    // notices.
    std::shared_ptr<TUltraMultiLinkDownloadMan> old(std::move(FMan));
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [old]() mutable { old.reset(); }, Qt::QueuedConnection);
}
