#pragma once
// The local manager: owns the drive scanner and the library model, keeps the
// three scan lists and the scan state, runs the scan passes on an
// idle-priority thread, and creates and removes the objects of the library
// model (folders, files, artists, albums, combined albums, songs, genres).
// TKvoMediaCenter is the library root that owns it.
//
// Threads: every method runs on the main thread; the scan thread's body
// (RunScan) reads and writes only the run it was given (a copy of the scan
// state taken when the scan began) and the frame. The scan events
// (OnScanStart, OnQuickScanDone, OnScanPassDone, OnScanDone) and the flags
// they go with reach the manager on the main thread, the scan thread
// waiting for each; found files reach the frame's receiver window the same
// way. A stop never waits for the scan thread: at idle priority on a busy
// machine it may get a core only seconds later. The stopped thread is left
// to end by itself, every call it still makes into the main thread is
// cancelled, and it keeps the frame alive until it is out of it; a scan
// begun meanwhile walks once the stopped walk is out of the frame.
//
// The resume rule: a scan stopped by StopScan keeps the pass flags clear and
// the frame's resume point (LastPath, SkipLast), so the next StartScan
// continues where it stopped; a completed scan is not run again until the
// flags are cleared. The resume point of a stopped walk is known once the
// walk has seen the stop: it reaches LastPath then (ScanEnding is true
// until it has), and a scan begun before it has goes on from it all the
// same unless the resume point was set meanwhile.
#include "foundation/kvonotifyman.h"
#include "foundation/ultracomponent.h"
#include "foundation/ultrathread.h"
#include "library/kvomediamanager.h"
#include "library/ultrascanframe.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class TKvoLocalManager;
class TKvoSongData;
struct TKvoScanRun;

using TKvoIdEvent = std::function<void(TUltraComponent* Sender, int32_t Id)>;

// Where a scan stands, as the settings keep it from one start to the next.
struct TKvoScanState {
    QString LastPath;
    bool SkipLast = false;
    bool QuickSearched = false;
    bool MyComputerScanned = false;
};

// The facts of a file a reader thread has checked: it is a readable
// regular file of this size and format.
struct TKvoFileFacts {
    int64_t Size = 0;
    TKvoSongType SongType = mafMP3;
};

// The scan thread: created suspended at idle priority; its body is
// TKvoLocalManager::RunScan over the run it holds.
class TKvoScanFileThread : public TUltraThread {
public:
    explicit TKvoScanFileThread(std::shared_ptr<TKvoScanRun> Run);
    ~TKvoScanFileThread() override;

protected:
    void Execute() override;

private:
    std::shared_ptr<TKvoScanRun> FRun;
};

class TKvoLocalManager : public TUltraComponent {
public:
    explicit TKvoLocalManager(TUltraComponent* Owner = nullptr);
    ~TKvoLocalManager() override;

    int DirIndex = -1;
    QString WorkPath;  // with a trailing '/'
    QObject* MainWnd = nullptr;
    // Shared with the scan run walking it: a stopped run left to end by
    // itself keeps it until it is out of it.
    std::shared_ptr<TUltraScanFrame> Frame;
    std::unique_ptr<TKvoScanFileThread> ScanThread;
    bool NotifyMode = false;
    TKvoNotifyMan* NotifyMan = nullptr;
    std::atomic<bool> MyComputerScanned{false};
    std::atomic<bool> QuickSearched{false};
    std::atomic<bool> FullPassRunning{false};
    bool DeleteFromDisk = false;
    uint8_t DeleteMode = 0;  // 0 to the trash, 1 a plain delete
    QStringList GeneralMusicPaths;
    QStringList ExcludeRootPaths;
    QStringList ScanFileExts;
    QStringList LibraryFiles;
    bool Saving = false;
    std::unique_ptr<TKvoMediaManager> MediaManager;
    uint8_t ScanMode = 0;
    std::atomic<bool> Scanning{false};
    std::atomic<bool> Stopping{false};

    TKvoIdEvent OnBeforeDeleteFile;
    TKvoIdEvent OnBeforeDeleteDirectory;
    TKvoIdEvent OnBeforeDeleteSong;
    TKvoIdEvent OnBeforeDeleteAlbum;
    TKvoIdEvent OnBeforeDeleteArtist;
    TKvoNotifyEvent OnScanStart;
    // When the scan ends; a scan paused at its end (work it handed over
    // still runs) ends once the pause lifts, and one whose found files the
    // receiver still holds back (see HandOversHeld) once they are in.
    TKvoNotifyEvent OnScanDone;
    // True while the receiver of the found files holds some of them back,
    // to be added in turns of its own (the library's save was being taken
    // when they came): the scan is not done before they are in, and the
    // receiver calls HeldHandOversIn once they are. Main thread.
    std::function<bool()> HandOversHeld;
    TKvoNotifyEvent OnQuickScanDone;
    // After each scan pass (quick, full or documents) that ran to its end
    // or was cut short by something other than a stop.
    TKvoNotifyEvent OnScanPassDone;

    // The resume point (also the frame's).
    const QString& LastPath() const { return FLastPath; }
    void SetLastPath(const QString& Value);
    bool SkipLast() const { return FSkipLast; }
    void SetSkipLast(bool Value);

    // Scan lists and library files.
    void LoadScanSettings();
    void SaveScanSettings();
    // The scan lists SaveScanSettings writes, as files of a save made in
    // memory; a list its file is known to hold (read at the load, or
    // written since) is left out unless Every. Asks nothing of the disk.
    // SaveScanSettings gives every list to a writer that compares with
    // the disk, so a list file removed or changed meanwhile is written
    // again.
    std::vector<TKvoDataFileImage> ScanSettingsImage(bool Every = false);
    void LoadLibrary();
    void SaveLibrary(bool WithEvents);

    void StartScan();
    void StopScan();
    void PauseScan();
    void ResumeScan();
    bool ScanPaused() const;
    // A stopped scan's walk has not yet seen the stop: its resume point is
    // still to come.
    bool ScanEnding();
    // The scan thread's body.
    static void RunScan(TKvoScanRun& Run);
    void SetNotifyMode(bool Value);
    void WriteScanModeSection();
    void FireScanDone();
    // The receiver begins to hold found files back (the first of them;
    // none was held before): the scan state of now is kept, as the state
    // to store should the program quit before they are in. Main thread.
    void HandOversHoldingBegins();
    // The found files the receiver held back are all in: a scan whose walk
    // ended meanwhile is done now.
    void HeldHandOversIn();
    // The scan state the quit stores. While found files are held back it is
    // the state from before the first of them was found (a stopped walk's
    // resume point, a pass or the whole computer counted as done since then
    // would pass them by, and the quit drops them): the next scan goes
    // over them again. The resume point set by hand since holds.
    TKvoScanState StoredScanState() const;

    // The folders of the quick pass and the exclusions of the full pass, as
    // the passes compute them (drive table and desktop folders of now).
    QStringList QuickPassFolders() const;
    QStringList DocumentsPassFolders() const;
    void FullPassExclusions(TTextEngine& Paths, TTextEngine& Roots) const;
    // The same for the lists given (any thread).
    static QStringList QuickPassFolders(const TUltraScanFrame& Frame, const QStringList& GeneralMusicPaths);
    static void FullPassExclusions(const QStringList& ExcludeRootPaths, TTextEngine& Paths, TTextEngine& Roots);
    static QStringList DocumentsFolders();

    // Library edits. Known: what a reader thread found out about the file
    // moments ago (a readable regular file, its size and format), so the
    // main thread asks the disk nothing; nullptr asks the disk.
    TKvoFileItem* AddFile(const QString& FileName, const TKvoFileFacts* Known = nullptr);
    TKvoFileItem* AddFileItem(TKvoDirectoryItem* Folder, TKvoFileItem* Prepared, const TKvoFileFacts* Known = nullptr);
    int AddDirectory(const QString& Path, const QString& Title);
    int AddArtist(TKvoSongData* Data, TKvoArtistItemType ArtistType, int32_t Id);
    TKvoAlbumItem* AddAlbum(TKvoSongData* Data, int32_t Id);
    TKvoSongItem* AddSong(TKvoFileItem* File, TKvoArtistItem* Artist, int32_t Id, TKvoSongData* Data,
                          TKvoAlbumItem* Album);
    TKvoGenreItems* AddSongToGenre(const QString& GenreName, TKvoSongItem* Song);
    QString GetArtistName(int32_t ArtistId);
    int32_t GetAlbumIdByName(int32_t ArtistId, const QString& AlbumName);
    int32_t FindSongIdByTitle(const QString& Title, int32_t ArtistId, int32_t AlbumId);
    void RenameArtistById(int32_t ArtistId, const QString& Text);
    void RenameAlbumById(int32_t AlbumId, const QString& Text);
    void RenameSongById(int32_t SongId, const QString& Text);
    void DeleteFile(int32_t FileId);
    void DeleteSong(int32_t SongId);
    void DeleteAlbum(int32_t AlbumId);
    void DeleteArtist(int32_t ArtistId);
    void DeleteDirectory(int32_t DirId);
    void DeleteCombineAlbumById(int32_t AlbumId);
    // Empties the library and removes its data files and album covers.
    // Removal, when given, is handed the removal of the data files to run
    // when no save written before can put them back; without, they go now.
    void ClearLibrary(const std::function<void(std::function<void()>)>& Removal = nullptr);
    void AlbumChanged(TKvoAlbumItem* Album) {}

    // The folder and title of a file's folder: "/a/b/x.mp3" gives "/a/b/"
    // and "b"; a file in the root gives "/" for both.
    static void SplitFolder(const QString& FileName, QString& Folder, QString& Title, QString& Name);

private:
    void StopScanThread();
    static void QuickPass(TKvoScanRun& Run);
    static void FullPass(TKvoScanRun& Run);
    static void DocumentsPass(TKvoScanRun& Run);
    static void RunFrame(TKvoScanRun& Run);
    // Runs Method on the main thread while the run is not stopped (the
    // manager is there then); false when it was not run.
    static bool OnMain(TKvoScanRun& Run, const std::function<void(TKvoLocalManager&)>& Method);
    // Main thread: the resume point of a stopped run whose walk has ended.
    void TakeStoppedResume();
    // Main thread: the walk of a scan not stopped has ended; it is done
    // unless found files are still held back. LastPassWalked: its last
    // pass walked to its end, so the computer counts as scanned when done.
    void ScanWalkEnded(const QString& LastPath, bool SkipLast, bool LastPassWalked);
    void EndScan();
    QString JoinedMasks() const;
    bool RemoveFromDisk(const QString& FileName);
    QString ScanListFile(const QString& Name) const;

    QString FLastPath;
    bool FSkipLast = false;
    // The scan run begun last, and a stopped one whose resume point has
    // not come in yet.
    std::shared_ptr<TKvoScanRun> FRun;
    std::shared_ptr<TKvoScanRun> FStopped;
    // The walk has ended and the scan is done once the found files held
    // back are in.
    bool FEndWaitsForHeld = false;
    // The scan's end marks the computer as scanned.
    bool FEndMarksScanned = false;
    // The scan state when the receiver began to hold found files back.
    TKvoScanState FHeldFrom;
    // What a run's notices posted to the main thread look for: gone with
    // the manager.
    std::shared_ptr<TKvoLocalManager*> FSelf;
    // Each scan list's file by name, with the bytes it is known to hold.
    QHash<QString, QByteArray> FScanListsOnDisk;
};

// The library root: owns the local manager and the change-notification
// registry (freed in that order).
class TKvoMediaCenter : public TUltraComponent {
public:
    explicit TKvoMediaCenter(TUltraComponent* Owner = nullptr);
    ~TKvoMediaCenter() override;

    QObject* MainWnd() const { return FMainWnd; }
    void SetMainWnd(QObject* Value);
    const QString& WorkPath() const { return FWorkPath; }
    void SetWorkPath(const QString& Value);
    TKvoLocalManager* LocalMan() const { return FLocalMan.get(); }
    TKvoNotifyMan* NotifyMan() const { return FNotifyMan.get(); }

private:
    QObject* FMainWnd = nullptr;
    QString FWorkPath;
    std::unique_ptr<TKvoNotifyMan> FNotifyMan;  // declared first: freed last
    std::unique_ptr<TKvoLocalManager> FLocalMan;
};
