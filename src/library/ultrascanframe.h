#pragma once
// The drive scanner: walks the drives or a list of folders and hands every
// file that passes the extension masks and the filter chain to a receiver
// window on the main thread ("UltraScanFrameNotifyFindFile", the frame as
// WParam), waiting until the receiver has handled it. It does no library
// work itself.
//
// Threads: Start runs the walk on the calling thread (the scan thread).
// Every hand-over and every event reaches the main thread synchronously
// (TUltraThread::Synchronize when the walk runs on one, so terminating that
// thread cancels a hand-over that waits); Stop, Pause and Resume are called
// from the main thread and take effect between entries. Nothing is handed
// over while the frame is paused: a hand-over that reaches the main thread
// after Pause is given back and made again after Resume. With
// ScanAccelerated a folder's files are handed over in one call to the main
// thread (each still dispatched on its own, the walk waiting).
//
// Order: a folder's files in name-byte order, then its subfolders sorted
// without regard to case (bytes breaking ties). A stopped walk records the
// innermost folder it was in (LastPath); the next walk with SkipLast skips
// everything that precedes that folder in the same order and walks on from
// there, so a walk stopped any number of times reports every file an
// unstopped walk reports.
//
// Links: the drive walk never follows a link to a folder and never crosses
// into another mount; a folder-list walk follows links but enters each real
// folder (device, inode) once. Only regular files are reported. Names that
// are not valid text are skipped and logged.
#include "foundation/ultracomponent.h"
#include "platform/drivetable.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TUltraMessageWindow;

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
    void SetParamAt(const QString& Value, int FolderFd, const char* Name);
    TUltraScanIncludeFilterTypes IncludeFilterTypes() const { return FInclude; }
    void SetIncludeFilterTypes(TUltraScanIncludeFilterTypes Value);
    TUltraScanFileSizeFilter* FileSizeFilter() const { return FSizeFilter; }

    void AddFilter(std::unique_ptr<TUltraScanFilterItem> Item);
    int Count() const { return static_cast<int>(FItems.size()); }

    // Playlists and pictures pass every filter.
    static bool IsExempt(const QString& FileName);

private:
    void RunChain(const QString& Value, int FolderFd, const char* Name);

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
    // Folders skipped with everything below them (prefixes with '/').
    QStringList ExcludePaths;
    // First-level folder names skipped on every drive (case ignored).
    QStringList ExcludeRoots;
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

    // The drive rule of the scan passes: fixed; remote when
    // RemoteDiskScanned; removable when RemovableScanned and large enough.
    bool DriveWalked(const DriveTable::Table& Table, const DriveTable::Drive& Drive) const;

    // The order of a folder's subfolders: case ignored, bytes breaking ties.
    static bool SubFolderLess(const QByteArray& A, const QByteArray& B);

    // How many pauses were skipped because ScanAccelerated was on (tests).
    int64_t SkippedPauses() const { return FSkippedPauses; }

private:
    void WalkDrives();
    void WalkFolder(const QString& Folder);
    bool CheckEntry();  // false: stopped
    void PauseBetween();
    void HandOver(const QString& FileName);
    void HandOverBatch(const std::vector<QString>& Files);
    bool Excluded(const QString& SubFolder) const;
    bool MaskMatches(const QString& Name) const;
    // Runs on the main thread and waits; false when the walk's thread was
    // terminated meanwhile.
    bool OnMain(const std::function<void()>& Fn);

    uint8_t FNotifyMode = 0;
    std::atomic<bool> FRunning{false};
    mutable std::mutex FGateMutex;
    std::condition_variable FGate;
    bool FPaused = false;
    bool FDriveWalk = false;
    QString FDriveRoot;
    DriveTable::Table FTable;
    std::set<std::pair<quint64, quint64>> FVisited;
    QSet<QString> FExcludeRootsFolded;
    // ";" + Masks, made once per walk.
    QString FMaskText;
    int64_t FSkippedPauses = 0;
};
