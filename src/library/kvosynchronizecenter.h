#pragma once
// The device sync engine: copies a list of song files into one target folder
// (typically on a removable drive) on a worker thread of its own.
//
// Threads: the list is built and read on the main thread; while a run is
// active the worker reads the items and writes their State, CopiedSize and
// TotalSize (atomics), and nothing else. The list must not change during a
// run (ClearItems stops the run first). Every step is posted as a numbered
// message to the engine's hidden window, created with the engine on the main
// thread, which turns it into the On... events there; a message names its
// item by serial and is dropped when the item is gone by then. The messages
// wait in the engine's own queue, in posting order, and the hidden window
// hands out at most DispatchPerTurn of them per turn of the event loop: a
// list of a million songs posts a million state changes as it is filled,
// and the window goes on painting and hearing the user meanwhile.
//
// A copy is written to "<name>.part", synced and renamed over the target, so
// a failed or stopped copy leaves no partial file and "done" means the data
// are on the device. The kernel copies the data where it can. Pause waits
// between chunks; stop ends the run after the current chunk and always ends
// it finished. A file the list names twice (or by two paths) is copied
// once: a later item of the same source is done without a second copy (its
// CopyTarget is that copy), and the free-space check counts the file once.
#include "foundation/ultraitemobject.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TUltraMessageWindow;

// Copies runs of bytes between two open files at their current offsets:
// copy_file_range, else sendfile, else read and write, each way kept for
// the rest of the copy once the kernel refuses the one before it.
class TKvoChunkCopier {
public:
    enum TWay { Range, Send, Buffer };
    explicit TKvoChunkCopier(TWay First = Range) : FWay(First) {}
    // False on a read or write error or when In ends before Size bytes.
    bool Copy(int In, int Out, int64_t Size);
    TWay Way() const { return FWay; }

private:
    TWay FWay;
    std::vector<char> FBuffer;
};
class TUltraThread;
class TKvoSynchronizeCenter;

enum TKvoSyncItemState : uint8_t {
    sisReady = 0,        // no source file
    sisWaitSync = 1,     // waiting to be copied
    sisNeedConvert = 2,  // nothing enters it
    sisUnused = 3,       // does not fit into the free space
    sisCopying = 4,
    sisSyncFailed = 5,
    sisSyncDone = 6,
};

class TKvoSyncItem : public TUltraItemObject {
public:
    explicit TKvoSyncItem(TKvoSynchronizeCenter* Center);
    ~TKvoSyncItem() override;

    TKvoSynchronizeCenter* Center() const { return FCenter; }
    // Process-wide number of the item; messages carry it.
    quint64 Serial() const { return FSerial; }

    QString SrcFileName() const { return FSrcFileName; }
    // Empty: sisReady. An existing file: sisWaitSync and its size. A missing
    // file leaves State and FileSize as they were.
    void SetSrcFileName(const QString& Value);
    QString SongTitle, ArtistTitle, AlbumTitle;
    int32_t SongLength = 0;  // milliseconds, display only
    int64_t FileSize = 0;    // source size in bytes
    uint8_t SongType = 0;    // TKvoSongType ordinal
    // Milliseconds per chunk: the pace the copy keeps on average, counting
    // the time the chunks themselves take.
    std::atomic<uint32_t> CopyDelayTickCount{1};
    std::atomic<bool> SyncUsed{true};
    TKvoSyncItemState State() const { return FState.load(); }
    // Posts "SyncItemStateChanged" when the state really changes.
    void SetState(TKvoSyncItemState Value);
    std::atomic<bool> CopyCanceled{false};

    // The copy in progress (written by the worker).
    QString CopySource, CopyTarget;
    std::atomic<int64_t> TotalSize{0};
    std::atomic<int64_t> CopiedSize{0};

    // Copies SrcFileName (through its setter), FileSize, the titles,
    // SongLength and SyncUsed.
    void AssignTo(TUltraComponent* Target) const override;

    // ---- the list (the engine's Items holds the songs as its children)
    TKvoSyncItem* AddItem();
    TKvoSyncItem* GetItem(int Index) const;
    int Count() const { return int(FChildren.size()); }
    void Clear() override;
    // Puts the children into the order of Order (a permutation of them).
    void Reorder(const std::vector<TKvoSyncItem*>& Order);
    // The child with that serial, nullptr when none (a binary search: the
    // children's serials grow in the order they were added).
    TKvoSyncItem* FindBySerial(quint64 Serial) const;
    // The child's position in this list, -1 when it is not one of them.
    int IndexOf(const TKvoSyncItem* Child) const;

private:
    TKvoSynchronizeCenter* FCenter;
    quint64 FSerial;
    // The position among the parent's children (kept by AddItem and Reorder).
    int FIndex = -1;
    // The children by serial, in the order they were added, which is the
    // order of their serials.
    std::vector<std::pair<quint64, TKvoSyncItem*>> FBySerial;
    QString FSrcFileName;
    std::atomic<TKvoSyncItemState> FState{sisReady};
    std::vector<std::unique_ptr<TKvoSyncItem>> FChildren;
};

class TKvoSynchronizeCenter : public TUltraItemObject {
public:
    using TSenderEvent = std::function<void(TKvoSynchronizeCenter* Sender)>;
    using TItemEvent = std::function<void(TKvoSynchronizeCenter* Sender, TKvoSyncItem* Item)>;

    // Made on the main thread (its message window lives there).
    TKvoSynchronizeCenter();
    ~TKvoSynchronizeCenter() override;

    TKvoSyncItem* Items() const { return FItems.get(); }
    // Stops a run, then empties the list.
    void ClearItems();
    QString TargetFolder;

    // Free bytes available to the caller on the file system of a folder;
    // nothing when the query fails. Statvfs unless a test sets another.
    std::function<std::optional<uint64_t>(const QString& Folder)> FreeSpaceQuery;
    static std::optional<uint64_t> QueryFreeSpace(const QString& Folder);

    void StartSync();
    void StopSync();
    void PauseResume();
    bool IsPaused() const { return FPaused.load(); }
    bool IsSyncing() const { return FRunState.load() == 1; }
    // 0 preparing, 1 copying, 3 finished.
    uint8_t RunState() const { return FRunState.load(); }
    int CurrentIndex() const { return FCurrentIndex.load(); }

    // The target path of a source: the folder (made when missing) plus the
    // source's file name; a name used before in this run gets " (2)", " (3)"
    // and so on before its extension. Empty without a target folder.
    QString TargetName(TKvoSyncItem* Source);

    TSenderEvent OnSyncStart, OnSyncDone;
    TItemEvent OnItemStart, OnItemProgress, OnItemDone, OnItemError, OnItemStateChanged;

    // The numbers of the seven messages (by their registered names).
    unsigned MsgSyncStart, MsgItemStart, MsgItemProgress, MsgItemDone, MsgItemError, MsgItemStateChanged, MsgSyncDone;
    // Queues the message (any thread); the main thread hands it out later.
    void PostItemMessage(unsigned Msg, const TKvoSyncItem* Item);
    // The most queued messages handed out in one turn of the event loop.
    static constexpr int DispatchPerTurn = 1024;

    // What finding and checking the items cost, for tests of how much a
    // turn does: source files looked at on the disk (the items'
    // SrcFileName checks), and items looked at to find one in the list (by
    // serial, or for its position).
    quint64 FileChecks() const { return FFileChecks.load(); }
    void CountFileCheck() { FFileChecks.fetch_add(1, std::memory_order_relaxed); }
    quint64 LookupSteps() const { return FLookupSteps.load(); }
    void CountLookups(quint64 Steps) { FLookupSteps.fetch_add(Steps, std::memory_order_relaxed); }

    static constexpr int64_t ChunkSize = 65536;
    // Bytes written between two nudges of the device's write-back.
    static constexpr int64_t WritebackStretch = 16 * ChunkSize;
    // How far the copy may fall behind its pace and still make it up.
    static constexpr std::chrono::milliseconds PaceLead{100};

private:
    void RunSync();
    void CheckFreeSpace();
    void Sync(TKvoSyncItem* Item);
    bool CopyFile(TKvoSyncItem* Item);
    bool StopRequested() const;
    // Keeps the item's pace after a chunk, and waits while paused.
    void ChunkPause(const TKvoSyncItem* Item);
    void Dispatch(unsigned Msg, quint64 Serial);
    // Hands out the next queued messages, DispatchPerTurn at most, and asks
    // for another turn when more wait.
    void DispatchQueued();

    std::unique_ptr<TKvoSyncItem> FItems;
    std::unique_ptr<TUltraThread> FWorker;
    std::atomic<uint8_t> FRunState{0};
    std::atomic<int> FCurrentIndex{-1};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FStop{false};
    // When the next chunk is due (worker only, under FPauseLock).
    std::chrono::steady_clock::time_point FPaceDue;
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
    // Lower-cased target names handed out in the current run.
    QStringList FUsedNames;
    // The sources met in the current run, by device and inode: a file the
    // list names twice (or by two paths) goes to the device once.
    struct TSourceTarget {
        QString Target;
        bool Done = false;
    };
    std::map<std::pair<uint64_t, uint64_t>, TSourceTarget> FSourceTargets;
    TUltraMessageWindow* FWindow = nullptr;
    // The queued messages (message, item serial), and whether a turn to
    // hand them out is asked for; under FQueueLock.
    std::mutex FQueueLock;
    std::deque<std::pair<unsigned, quint64>> FQueue;
    bool FDispatchAsked = false;
    // False once the engine is going: a batch handed out stops there.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    unsigned FMsgDispatch = 0;
    std::atomic<quint64> FFileChecks{0};
    std::atomic<quint64> FLookupSteps{0};
};
