#pragma once
// The play cache: one slot (TUltraDownloadCacheItem) downloads one song with
// one job of a download manager of its own into a temporary file of the
// cache folder, small first slices first, reports buffering until the first
// PreBufferSize bytes are there, and serves the player's stream callbacks
// (query, read, seek) while the song arrives.
//
// Threads:
// - The download, StartDownload, Stop, DeleteCacheFile, SetLocalFileName
//   and every callback (OnState, OnReady, OnBufferingProgress, OnProgress,
//   OnDone, OnFailed, OnSlow, the caches' OnStateChanged) run on the main
//   thread, which never waits for bytes.
// - QueryAvailable, Read, Seek, StreamLength, CloseReader come from the
//   player's decoder thread. There a query or read waits on a condition
//   variable until its bytes are there, and wakes on every end: the song
//   complete, the download failed for good, Stop, StartDownload, the
//   stream's close and the program closing. A read returns at least one
//   byte or the real end. Called on the main thread they answer at once.
// - A reader's state changes reach OnState on the main thread by a queued
//   call that carries the slot's id.
// - Reads hold the slot's file lock only around the file read (Lock/Unlock
//   take the same lock while the owner moves the finished file), so a job is
//   never freed while a reader is inside it.
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/ultraitemobject.h"

class QFile;
class TUltraDownloadCaches;
class TUltraDownloadCacheItem;
class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadMan;

using TUltraCacheItemEvent = std::function<void(TUltraDownloadCacheItem* Sender)>;
using TUltraCacheItemIntEvent = std::function<void(TUltraDownloadCacheItem* Sender, int Value)>;

class TUltraDownloadCacheItem : public TUltraItemObject {
public:
    enum : uint8_t { csStopped = 0, csBuffering = 1, csReady = 2 };
    static constexpr qint64 PreBufferSize = 307200;

    explicit TUltraDownloadCacheItem(TUltraComponent* Owner = nullptr);
    ~TUltraDownloadCacheItem() override;

    TUltraDownloadCaches* Caches() const { return FCaches; }
    // A process-wide number of this slot; queued calls carry it.
    quint64 Id() const { return FId; }

    // ---- filled by the now-playing list (main thread)
    QStringList Urls;               // candidate URLs of the song (the first five are used)
    qint64 FileSize = 0;            // the size the search reported; the job's first size
    QString ResumePath;             // working path of an earlier cache download to resume
    int RetriesLeft = 0;            // restarts left after a failure; 2 at each start
    bool Ready = false;             // the pre-buffer was reached once
    qint64 BufferedSize = 0;        // contiguous size last reported to OnBufferingProgress
    qint64 DownloadedSnapshot = 0;  // the job's DownloadedSize last reported to OnProgress

    // ---- state shared with the reader (any thread)
    qint64 Position() const;
    bool Active() const;
    uint8_t CacheState() const;
    bool Waiting() const;
    qint64 WaitTarget() const;
    QString LocalFileName() const;
    // Contiguous bytes from the file's start, as last seen by the download.
    qint64 Available() const;

    TUltraCacheItemEvent OnDone, OnFailed, OnState, OnReady, OnBufferingProgress, OnProgress;
    TUltraCacheItemIntEvent OnSlow;

    // ---- the now-playing list (main thread)
    TUltraMultiLinkDownloadItem* GetDownloadItem();
    // Starts the song anew, or continues the working file ResumePath.
    void StartDownload(const QString& AResumePath = QString());
    // Stops the download and releases every waiting reader (any thread; the
    // job itself is stopped on the main thread).
    void Stop();
    void DeleteCacheFile();
    // Later reads come from this file (the finished song moved by its owner).
    void SetLocalFileName(const QString& Path);
    void Lock();
    void Unlock();

    // ---- the player's stream callbacks (decoder thread)
    // How many of Count bytes can be read at Position, waiting for the first
    // of them while the download goes on.
    qint64 QueryAvailable(qint64 Count);
    // Reads at Position and advances it: at least one byte, or 0 at the end
    // (the song complete, or no more to come).
    qint64 Read(char* Buffer, qint64 Count);
    // Moves Position inside the available bytes; false beyond them.
    bool Seek(qint64 APosition);
    // The song's size as the download knows it; 0 without a download.
    qint64 StreamLength() const;
    // The player closed its stream: a read waiting in it returns, and that
    // stream's thread reads nothing more. Each player thread is bound to the
    // song and the stream it began reading: after StartDownload or
    // CloseReader its reads answer 0, while a new stream's thread reads on.
    void CloseReader();

    // ---- the caches' manager, for the slot's job (main thread)
    void HandleProgress();
    void HandleComplete();
    void HandleFailed();
    void HandleSlow(int Value);
    void HandleDataWritten();

private:
    friend class TUltraDownloadCaches;
    void StartJob();
    void StopJob();
    void SetState(uint8_t State);
    void FireState();
    // Called with FMutex held.
    void SetStateFromReader(uint8_t State);
    // With FMutex held: binds the calling player thread to the current song
    // and stream on its first call; false when it belongs to earlier ones.
    bool BindReader(quint64& Generation) const;
    // With FMutex held: whether the calling thread may still be served, and
    // whether its wait for bytes must end.
    bool MayServe(quint64 Generation) const;
    bool ReaderMustGiveUp(quint64 Generation) const;
    quint64 WaitForBytes(std::unique_lock<std::mutex>& Lock, qint64 Target);
    qint64 ReadFile(char* Buffer, qint64 Offset, qint64 Count, quint64 Generation);
    // Drops the job from the reader's view (waiting readers wake).
    void DetachJob();

    TUltraDownloadCaches* FCaches = nullptr;
    TUltraMultiLinkDownloadItem* FJob = nullptr;  // owned by the caches' manager
    quint64 FId;
    bool FStopping = false;
    bool FReadyPosted = false;

    // Reader-visible state.
    mutable std::mutex FMutex;
    // A copy of a field read under FMutex.
    template <class T>
    T Guarded(const T& Field) const {
        std::lock_guard<std::mutex> l(FMutex);
        return Field;
    }
    std::condition_variable FCond;
    TUltraMultiLinkDownloadItem* FReaderJob = nullptr;
    quint64 FGeneration = 1;
    qint64 FAvailable = 0;
    qint64 FTargetSize = 0;
    qint64 FPosition = 0;
    qint64 FWaitTarget = 0;
    bool FActive = false;
    bool FWaiting = false;
    bool FDone = false;
    quint64 FCloseEpoch = 0;
    uint8_t FCacheState = csStopped;
    QString FLocalFileName;

    // Held by a reader around its file read and by the owner while it moves
    // the finished file.
    std::recursive_mutex FFileLock;
    std::unique_ptr<QFile> FReadFile;  // under FFileLock
    quint64 FReadFileGeneration = 0;
};

class TUltraDownloadCaches : public TUltraItemObject {
public:
    explicit TUltraDownloadCaches(TUltraComponent* Owner = nullptr);
    ~TUltraDownloadCaches() override;

    TUltraDownloadCacheItem* Item() const { return FItem.get(); }
    QString CacheFolder;
    bool CacheDoneMoveToDownloaded = true;
    int ConnectionCount = 5;
    qint64 PlayDirectlyPartSize = 102400;
    // Given to every download manager the caches make (each song's download
    // gets a new one): how long a failed link waits before its failure is
    // handled, how long a transfer may go without a byte, and how often a
    // link is tried.
    int LinkWatchdogMs = 5000;
    int StallTimeoutMs = 30000;
    int MaxRetryCount = 3;
    TUltraCacheItemEvent OnStateChanged;

    void SetCacheFolder(const QString& Folder);
    QString FolderSetting() const { return FFolderSetting; }
    // The part size becomes 307200 / count rounded; a count below 1 counts as 1.
    void SetConnectionCount(int Count);
    void Stop();
    // The caches' own manager (created on first use, never saved).
    TUltraMultiLinkDownloadMan* GetDownloadMan();

private:
    friend class TUltraDownloadCacheItem;
    // Frees the manager and its jobs once no reader can reach them.
    void DiscardDownloadMan();
    std::unique_ptr<TUltraDownloadCacheItem> FItem;
    std::unique_ptr<TUltraMultiLinkDownloadMan> FMan;
    QString FFolderSetting;
};
