#pragma once
// The drive scanner: walks the drives or a list of folders and hands every
// file that passes the extension masks and the filter chain to a receiver
// window on the main thread ("UltraScanFrameNotifyFindFile", the frame as
// WParam), waiting until the receiver has handled it. It does no library
// work itself.
//
// Threads: Start runs the walk on the calling thread (the scan thread).
// Found files and folder events go to the main thread in walk order through
// a bounded queue: the walker gathers them and moves them to it in batches
// (every few dozen entries or every few milliseconds, and only when it
// gets the queue's lock at once: between entries it never waits); the main
// thread hands them over in short turns of its event loop (each ends once
// it has run a dozen milliseconds or a few hundred hand-overs: receivers read
// the files they are handed), one folder's at most,
// so whatever a receiver queues in reply (a stop) is done before the next
// folder's. At the queue's limit, and at the end of the walk, the walker
// waits until the main thread has taken them; the main thread must run its
// event loop meanwhile (Stop ends the wait, as does terminating the
// walker's thread). Walked on the main thread itself, each entry is handed
// over at once. Stop, Pause and Resume are called from the main thread;
// the walker looks at them itself between entries, and the main thread
// hands nothing over once stopped or while paused.
//
// Order: a folder's files in name-byte order, then its subfolders sorted
// without regard to case (bytes breaking ties). A stopped walk records the
// innermost folder it was in (LastPath); the next walk with SkipLast skips
// everything that precedes that folder in the same order and walks on from
// there, so a walk stopped any number of times reports every file an
// unstopped walk reports. With hand-overs still queued at a stop, LastPath
// is the folder of the first one the main thread had not taken: what was
// taken was handled, what was not is walked again. With none queued and the
// walker already out of the folder of the last one taken, it is that
// folder. Either way a resume repeats at most one folder's files.
//
// Helpers read folders ahead of the walker (listings and file sizes), in
// walk order and a bounded number of folders ahead, resting while the walk
// is paused; they hand nothing over themselves.
//
// Links: the drive walk never follows a link to a folder and never crosses
// into another mount; a folder-list walk follows links but enters each real
// folder (device, inode) once. Neither enters a kernel file system (proc,
// sysfs, ...) nor the system's /dev and /run, whether a link, a mount or a
// bind mount leads there. Only regular files are reported. Names that are not valid text are skipped and
// logged.
#include "foundation/textengine.h"
#include "foundation/ultracomponent.h"
#include "platform/drivetable.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TUltraMessageWindow;
class TUltraThread;

enum TUltraScanFilterType : uint8_t { usftFile, usftPath };
using TULtraScanFilterTypes = uint8_t;  // bit n = TUltraScanFilterType n
enum TUltraScanIncludeFilterType : uint8_t { iftLimitFileSize };
using TUltraScanIncludeFilterTypes = uint8_t;

class TUltraScanFilterItem : public TUltraComponent {
public:
    explicit TUltraScanFilterItem(TUltraComponent* Owner = nullptr);

    TULtraScanFilterTypes FilterTypes = 0;
    bool Matched = false;
    QString FilterResult;
    bool NeedSkip = false;
    bool Enabled = true;
    std::function<void(TUltraScanFilterItem* Sender)> OnUpdateParam;

    const QString& Param() const { return FParam; }
    // Stores the value and runs the test.
    void SetParam(const QString& Value);
    virtual bool Test();

    // Where the value's file lies when the chain was given its folder open
    // (TUltraScanFilters::SetParamAt): tests that look at the file do so
    // relative to it. -1 and null otherwise.
    int FolderFd = -1;
    const char* EntryName = nullptr;
    // The file's size when the walk looked at it already (the size of a
    // regular file this process may read, else 0); -1 when not known.
    int64_t KnownSize = -1;

protected:
    QString FParam;
};

// Drops files smaller than MinSize; CUE sheets are exempt.
class TUltraScanFileSizeFilter : public TUltraScanFilterItem {
public:
    explicit TUltraScanFileSizeFilter(TUltraComponent* Owner = nullptr);
    int64_t MinSize = 102400;
    bool Test() override;

private:
    QStringList FExemptExts{QStringLiteral(".CUE")};
};

class TUltraScanFilters : public TUltraComponent {
public:
    explicit TUltraScanFilters(TUltraComponent* Owner = nullptr);
    ~TUltraScanFilters() override;

    TUltraScanFilterType FilterType = usftFile;
    QString FilterResult;
    bool Matched = false;
    bool NeedSkip = false;

    const QString& Param() const { return FParam; }
    // Runs the chain on the value.
    void SetParam(const QString& Value);
    // The same for a file `Name` of the open folder `FolderFd` (the value
    // is its full name): a walk that holds the folder open spares every
    // test the lookup of the whole path.
    // KnownSize: the file's size as the walk already found it (see
    // TUltraScanFilterItem::KnownSize), -1 when not known.
    void SetParamAt(const QString& Value, int FolderFd, const char* Name, int64_t KnownSize = -1);
    TUltraScanIncludeFilterTypes IncludeFilterTypes() const { return FInclude; }
    void SetIncludeFilterTypes(TUltraScanIncludeFilterTypes Value);
    TUltraScanFileSizeFilter* FileSizeFilter() const { return FSizeFilter; }

    void AddFilter(std::unique_ptr<TUltraScanFilterItem> Item);
    int Count() const { return static_cast<int>(FItems.size()); }

    // Playlists and pictures pass every filter.
    static bool IsExempt(const QString& FileName);

private:
    void RunChain(const QString& Value, int FolderFd, const char* Name, int64_t KnownSize);

    QString FParam;
    TUltraScanIncludeFilterTypes FInclude = 1u << iftLimitFileSize;
    std::vector<std::unique_ptr<TUltraScanFilterItem>> FItems;
    TUltraScanFileSizeFilter* FSizeFilter = nullptr;
};

class TUltraScanFrame : public TUltraComponent {
public:
    explicit TUltraScanFrame(TUltraComponent* Owner = nullptr);
    ~TUltraScanFrame() override;

    enum : uint8_t { smMasks = 2, smFolderList = 4, smSubFolders = 8 };

    QString CurrentFileName;
    uint8_t Mode = smSubFolders;
    QString Masks;  // "*.MP3;*.WMA;", capitals
    QStringList FolderList;
    QStringList ChangedFiles;
    QString CurrentFolder;
    QString LastPath;
    // Two sorted text sets, each text with a one-space value: folders
    // skipped with everything below them (prefixes with '/'), and first-level
    // folder names skipped on every drive (case ignored). Filled before a
    // walk, read by the walk only.
    TTextEngine ExcludePaths;
    TTextEngine ExcludeRoots;
    // The documents folder, skipped on the drives when ExcludeRoots is set.
    QString DocumentsFolder;
    std::unique_ptr<TUltraScanFilters> Filters;
    bool SkipLast = false;
    bool SortSubFolders = true;
    bool RemoteDiskScanned = false;
    bool RemovableScanned = true;
    int64_t RemovableMinSize = 10737418240LL;
    bool Stopped = false;
    bool ResumeRecorded = false;
    TUltraMessageWindow* ReceiverWindow = nullptr;
    unsigned NotifyPathMessage = 0;
    unsigned NotifyFindFileMessage = 0;
    bool ScanAccelerated = false;
    // Threads reading the next folders (listings and the file sizes the
    // size filter asks for) while the walker hands over what it found: the
    // file system answers several callers at once. 0: the walker reads
    // every folder itself. What is handed over, and in which order, does
    // not depend on it.
    int ReadAheadHelpers = 3;

    std::function<void(TUltraComponent* Sender, const QString& Folder)> OnScanFolder;
    std::function<void(TUltraComponent* Sender, const QString& FileName)> OnScanFile;
    std::function<void(TUltraComponent* Sender)> OnFilesChanged;

    // The 200 ms pause between entries; a test puts a counter here (it is
    // called on the walking thread with the milliseconds asked for).
    std::function<void(int Milliseconds)> Sleeper;

    uint8_t NotifyMode() const { return FNotifyMode; }
    void SetNotifyMode(uint8_t Value);

    // Sets Running and runs the walk on the calling thread.
    void Start();
    // Runs the walk without setting Running: a Stop made before it began
    // holds.
    void Walk();
    // Ends the walk at the next entry (any thread).
    void Stop();
    bool IsRunning() const { return FRunning.load(); }
    void SetRunning(bool Value);
    // Holds the walk between entries until Resume or Stop.
    void Pause();
    void Resume();
    bool Paused() const;
    // Waits (on the scan thread; on the main thread it returns at once)
    // until the walk is no longer paused or is stopped, as the walk does
    // between entries.
    void WaitWhilePaused();

    // The drive rule of the scan passes: fixed; remote when
    // RemoteDiskScanned; removable when RemovableScanned and large enough.
    bool DriveWalked(const DriveTable::Table& Table, const DriveTable::Drive& Drive) const;

    // The order of a folder's subfolders: case ignored, bytes breaking ties.
    static bool SubFolderLess(const QByteArray& A, const QByteArray& B);

    // How many pauses were skipped because ScanAccelerated was on (tests).
    int64_t SkippedPauses() const { return FSkippedPauses; }

    // Tests: called on the walker as it moves what it gathered to the
    // queue, once while it holds the queue's lock (Locked; DrainOnItsWay:
    // a drain posted before is still to come, and will meet the lock) and
    // once after it let the lock go and posted. A test pauses the walker
    // there, as a busy machine may take its core at either point.
    std::function<void(bool Locked, bool DrainOnItsWay)> OnMovingHandOvers;
    // Tests: the hand-overs queued that the main thread has not taken.
    size_t HandOversWaiting() const;
    // Tests: the drains that found the queue's lock held and left the rest
    // to a later turn.
    int64_t BusyDrains() const { return FBusyDrains; }

private:
    // A folder's listing (and the sizes of its files the size filter will
    // ask for), read by a helper ahead of the walk or by the walker itself.
    struct TFolderRead;
    // The helpers reading the next folders in walk order.
    class TReadAhead;
    void WalkDrives();
    // Read: the folder read ahead; none: the walker reads it.
    void WalkFolder(const QString& Folder, std::shared_ptr<TFolderRead> Read = nullptr);
    // Reads a folder (any thread; only what is fixed for the walk is used).
    void ReadFolder(TFolderRead& Read) const;
    bool CheckEntry();  // false: stopped
    void PauseBetween();
    // The queue of hand-overs (shared with the drains posted to the main
    // thread, which may outlive a walk).
    struct THandOvers;
    enum THandOverKind : uint8_t { hoFile, hoFolder, hoScanFile, hoFolderDone };
    void HandOver(THandOverKind Kind, const QString& Path, const QString& Folder, bool OnTheWay = false);
    // Walker: posts a drain when enough has gathered (or at once: Force).
    void PostHandOvers(bool Force);
    // Walker: waits until the main thread has taken the queue down to
    // fewer than Below hand-overs; false when the walk was stopped
    // meanwhile.
    bool FlushHandOvers(size_t Below = 1);
    // Main thread: hands over what the queue holds, up to the end of one
    // folder's (a reply a receiver queued comes before the next folder's)
    // or a turn's worth, and not once the walk is stopped or paused. True
    // when it ended a turn with more waiting.
    bool DrainHandOvers();
    // Walker, after a stop: where the next walk goes on, and the queue
    // emptied.
    void SettleStop();
    bool Excluded(const QString& SubFolder) const;
    bool MaskMatches(const QString& Name) const;

    uint8_t FNotifyMode = 0;
    std::atomic<bool> FRunning{false};
    // Bumped whenever the walk's state changes (running, paused, the queue
    // taken down), waking the walker's waits; how many sleep on it.
    std::atomic<uint32_t> FGate{0};
    std::atomic<int> FGateSleepers{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    void WakeGate();
    // Walker: sleeps until the gate moves on from Seen, or for a while.
    void SleepOnGate(uint32_t Seen, int64_t Milliseconds);
    // Read without a lock between entries.
    std::atomic<bool> FPaused{false};
    std::shared_ptr<THandOvers> FHandOvers;
    // Walker only: the thread it runs on, whether it is the main thread,
    // and what it added since the last post.
    TUltraThread* FWalkThread = nullptr;
    bool FInline = true;
    size_t FUnposted = 0;
    int64_t FFirstUnposted = 0;
    // The resume point the walk began with (empty when not resuming).
    QString FResumeFrom;
    bool FDriveWalk = false;
    QString FDriveRoot;
    DriveTable::Table FTable;
    std::set<std::pair<quint64, quint64>> FVisited;
    // ";" + Masks, made once per walk.
    QString FMaskText;
    // The walk asks for the sizes of the files the masks pass.
    bool FSizeAhead = false;
    std::unique_ptr<TReadAhead> FReadAhead;
    int64_t FSkippedPauses = 0;
    int64_t FBusyDrains = 0;
};
