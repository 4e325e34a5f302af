#pragma once
// The songs manager: the one layer through which pages change the local
// library. It opens the library at start, saves it (autosave, and at
// close), receives the files the drive scan finds on a hidden message
// window, adds files, CUE sheets, playlists and pictures, imports lists of
// files on an idle thread, and brackets edits with a pause of the scan.
//
// Threads: the library is changed on the main thread only. The scan's
// found files reach HandleFoundFile on the main thread; a new song's file is
// read on the found files' reader thread and added once read, in the order
// found, in short turns (the scan is done once they are in). The import
// thread reads each file's tags and length into plain
// records (it touches no library object); the main thread turns them into
// library items in order, in batches short enough that the event loop runs
// between them. The files-size thread sizes the files itself and hands the
// total back; a total not known yet is never summed on the main thread.
// Stopping the scan or the files-size thread never waits for it (each is
// left to end by itself); stopping the import never deadlocks.
//
// Saving: the library is written into memory on the main thread, a slice
// of items per turn of the event loop so no turn is long, and a save
// thread puts the bytes in place, the data files as one unit
// (TKvoLibraryCommit; a file already holding its bytes is left alone), so
// a crash leaves the whole save before or the whole save after. The files agree
// with each other: while the slices are taken the import and the found
// files wait (the found files are then added in short turns of their own,
// in the order found), and an edit or a change in any collection between two slices
// begins the slices again (after a few such restarts the rest is taken in
// one turn). One save writes at a time; a save asked for meanwhile is made
// when it ends. The close finishes a running save, then saves on the main
// thread only when the library changed.
//
// Autosave: a change saves at once when the last autosave is older than the
// interval (15 s); a change the interval holds back is saved by a
// single-shot timer when the interval ends. So every change is on disk
// within the interval, whatever the library's size: a large library's save
// is taken in short slices and written by the save thread, so it costs the
// window no more than a small one's.
//
// The habits file is saved alone when a habits list changes, but only while
// the other files hold the library as it is (no change waits and no save
// runs); otherwise it could name songs they do not hold yet, and the next
// save of the whole library takes the habits with the rest.
//
// The manager is a facade over classes of their own: the save
// (TKvoLibrarySaver, its slices in TKvoSaveSlices, their memory in
// TKvoSaveRooms), the import (TKvoSongsImporter), the now-playing hand-off
// (TKvoNowPlayingHandOff) and the playlists (TKvoPlaylistSaver), the last
// two over one source of songs (TKvoSongSource). The names the pages call
// stay here.
#include "foundation/kvolocalsettings.h"
#include "foundation/ultraidleman.h"
#include "foundation/ultrathread.h"
#include "library/kvolocalmanager.h"
#include "library/kvoselectedsongitem.h"
#include "library/kvosongfilelinks.h"
#include "library/kvosonggetter.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsource.h"
#include "library/kvowindowsfacemanager.h"
#include "platform/heapreserve.h"

#include <QStringList>
#include <QTimer>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

class TUltraMessageWindow;
class TUltraStream;
class TKvoMediaFunctionEx;
class TKvoPlaylistItems;
class TKvoGenreItems;
class TKvoCombineAlbumItem;
class TKvoMyHabitsItemsObject;
class TKvoMyHabitsItemObject;
class TKvoSongSearcherAlbumItem;
class TKvoLibrarySaver;
class TKvoSongsImporter;
struct TKvoImportRecord;
class TKvoNowPlayingHandOff;
class TKvoPlaylistSaver;
class TKvoMissingFiles;
class TKvoFoundReader;

enum TKvoLocalShowType : uint8_t {
    lstFolders,
    lstArtists,
    lstCombineAlbums,
    lstGenres,
    lstPlaylists,
    lstMyHabits,
    lstSearch
};
enum TKvoSongsManMediaChangeType : uint8_t { smctBeforeRemove };

class TKvoSongsManager : public TUltraComponent {
public:
    explicit TKvoSongsManager(TUltraComponent* Owner = nullptr);
    ~TKvoSongsManager() override;

    // Wiring.
    TKvoMediaCenter* MediaCenter() const { return FMediaCenter; }
    void SetMediaCenter(TKvoMediaCenter* Value);
    TKvoLocalManager* LocalMan() const { return FLocalMan; }
    void SetLocalMan(TKvoLocalManager* Value);
    TKvoNotifyMan* NotifyMan() const { return FNotifyMan; }
    QString WorkPath;
    // The library settings tree (owned by the shared resource form).
    TKvoLocalSettings* Options = nullptr;

    std::unique_ptr<TKvoSongGetter> SongGetter;
    // Makes the shared song properties window for the pages.
    std::unique_ptr<TKvoWindowsFaceManager> FaceMan;
    std::unique_ptr<TKvoSongSearcher> LocalSongSearcher;
    bool AlbumInfoPicked = true;
    bool DelSongWhenDelFile = false;
    bool DelDirectoryIfFileNull = true;
    TKvoLocalShowType LocalShowType = lstArtists;
    void ChangeLocalShowType(TKvoLocalShowType Value) { LocalShowType = Value; }

    // Kept for the pages and views; no behaviour of their own.
    TKvoSongDisplayType SongDisplayType = sdtAutoDetect;
    bool SessionEnded = false;
    std::unique_ptr<TKvoSelectedSongItem> SelectedSongs;
    bool PlayPanelVisibled() const { return FPlayPanelVisibled; }
    void SetPlayPanelVisibled(bool Value) {
        FPlayPanelVisibled = Value;
        if (OnPlayPanelVisibleChanged) OnPlayPanelVisibleChanged(this);
    }
    QStringList FilesImported;
    bool AllThreadPaused() const { return FAllThreadPaused; }
    bool DataModified() const { return FDataModified; }
    void SetDataModified(bool Value);
    int64_t MediaFilesSpace() const { return FMediaFilesSpace; }
    void SetMediaFilesSpace(int64_t Value);

    // Autosave timing: the tick clock (ms) and the interval; tests replace
    // the clock.
    std::function<uint32_t()> TickCount;
    uint32_t AutoSaveInterval = 15000;
    bool SaveTimerActive() const { return FSaveTimer.isActive(); }
    // How long one turn of the event loop takes items into a save's bytes
    // (at least a few items a turn whatever it is).
    qint64 SaveTurnMs = 10;

    // Events (main thread).
    std::function<void(TUltraComponent*, TKvoSongsManMediaChangeType, TKvoSongItem*)> OnBeforeSongChanged;
    std::function<void(TUltraComponent*, TKvoSongsManMediaChangeType, TKvoDirectoryItem*)> OnBeforeFolderChanged;
    std::function<void(TUltraComponent*, TKvoSongsManMediaChangeType, TKvoAlbumItem*)> OnBeforeAlbumChanged;
    std::function<void(TUltraComponent*, TKvoSongsManMediaChangeType, TKvoArtistItem*)> OnBeforeArtistChanged;
    std::function<int(TUltraComponent*, TKvoSongItem*)> OnInsertLocalFile;
    std::function<void(TUltraComponent*, const QString&)> OnLoading;
    TKvoNotifyEvent OnLoadDone;
    TKvoNotifyEvent OnRefreshMediaBrowser;
    TKvoNotifyEvent OnUpdateSongsSpace;
    TKvoNotifyEvent OnMyHabitsChanged;
    std::function<void(TUltraComponent*, int)> OnPlaylistChanged;
    TKvoNotifyEvent OnPlayPanelVisibleChanged;
    TKvoNotifyEvent OnClearNowPlayings;
    std::function<int(TUltraComponent*, TKvoSongItem*)> OnAddSongItemToNowPlayings;
    // Songs that go into the list as one run, in their order, wherever the
    // list puts new entries: the index of the first one that went in, or
    // -1. Unbound, each song goes through OnAddSongItemToNowPlayings.
    std::function<int(TUltraComponent*, const std::vector<TKvoSongItem*>&)> OnAddSongItemsToNowPlayings;

    // Library.
    // Starts reading the library's data files on a thread of its own, so
    // that the caller can build its windows meanwhile; OpenLibrary then
    // waits for the read. Until OpenLibrary returns nothing may look at the
    // library (its collections are being built).
    void BeginOpenLibrary();
    // A read begun by BeginOpenLibrary has not been waited for yet.
    bool OpeningBegun() const { return FOpening.joinable(); }
    void OpenLibrary();
    void LoadLibrary();
    void CloseLibrary();
    void SaveIfModified(bool WithEvents);
    // A save's bytes are being taken or written.
    bool SaveRunning() const;
    // A save's bytes are being taken, in turns of the event loop: an edit
    // meanwhile begins the taking again, and after a few the rest is taken
    // in one long turn. Work that adds many files waits while it runs.
    bool SaveTaking() const;
    // Waits until no save is being written (without running the event loop).
    void WaitForSave();
    void SaveScanSettings();
    void StoreScanState();
    void ApplyScanState();
    // The data files the last open could not read (their collections
    // started empty), reported after OnLoadDone.
    QStringList LoadErrors;

    // Scan control and the pause bracket.
    void StartScan();
    void StopScan();
    void PauseAllThreads();
    void ResumeAllThreads();

    // Files size.
    void UpdateMediaFilesSpace();
    void RefreshMediaBrowser();
    TUltraLinkObject* GetCurrentGroup();

    // Adding and importing.
    TKvoFileItem* AddFile(const QString& FileName, bool FireInsert);
    bool AddSongOfFile(TKvoFileItem* File, const QString& FileName, bool FireInsert);
    TKvoSongItem* CreateSongFromGetter(TKvoFileItem* File, TKvoSongGetter* Getter);
    TKvoFileItem* AddCueSheet(const QString& FileName);
    void ImportFilesThread(const QStringList* Files);
    void StopImportThread();
    void ImportFolder(const QString& Folder);
    // Adds one file of a folder imported on the main thread (the rescan
    // window's folder scan): the file is read once, as the import thread
    // reads it, and added as the import adds it; a sheet or a playlist as
    // AddFile takes it.
    void ImportFile(const QString& FileName);
    int HandleFoundFile(const QString& FileName);
    // Makes a playlist of the library of a playlist file's entries: the
    // file is read and its entries added by the import, after the batch it
    // runs (the drive scan waits meanwhile), so the playlist arrives later.
    void ImportPlaylistFile(const QString& FileName);
    void LinkDownloadedFile(TKvoSongItem* Song, const QString& FileName);
    QString GetUntitledPlaylistName();
    void LoadAlbumArtPictures();
    void SaveAlbumArtPictures();
    // What SaveAlbumArtPictures writes (or removes), for a save made in
    // memory.
    TKvoDataFileImage AlbumArtPicturesImage() const;
    QStringList PendingAlbumPictures() const { return FPendingAlbumPictures; }
    void AssignFolderPictures(const QString& FileName, bool IsPicture);
    // The album's (and its combined album's) cover becomes the picture file.
    bool SetAlbumCover(TKvoAlbumItem* Album, const QString& PictureFile);

    // Editing and removing (inside the pause bracket where they change the
    // library's lists).
    void RenameSong(TKvoSongItem* Song, const QString& Title);
    void RenameArtistTitle(TKvoArtistItem* Artist, const QString& Name);
    void RenameAlbumTitle(TKvoAlbumItem* Album, const QString& Name);
    // Renames, or merges into the artist / album of that name when one
    // exists already. False for a missing argument or an empty name.
    bool RenameArtist(TKvoArtistItem* Artist, const QString& Name);
    bool RenameAlbum(TKvoArtistItem* Artist, TKvoAlbumItem* Album, const QString& Name);
    // Re-files one song under an artist name and an album name (made when
    // missing). A song the target album refuses (equal title) stays put.
    // No pause and no DataModified: the callers do that.
    void MoveSongTo(TKvoSongItem* Song, const QString& ArtistName, const QString& AlbumName);
    int SetSongRate(TKvoSongItem* Song, int32_t Rate);
    // A song, album or artist goes with every file item that carries its
    // songs (each file removed from the disk, or not, as a file's delete
    // does), but a file another song still uses.
    void DeleteSong(TKvoSongItem* Song, bool KeepAlbum);
    // The songs, in one delete.
    void DeleteSongs(const std::vector<TKvoSongItem*>& Songs, bool KeepAlbum);
    void DeleteAlbum(TKvoAlbumItem* Album, bool KeepArtist);
    void DeleteArtist(TKvoArtistItem* Artist);
    void DeleteDirectory(TKvoDirectoryItem* Folder);
    // Deletes the file items in one pause bracket, then tells the views
    // once. With WithSongs a file stands for itself: a song of it that has
    // another file stays (with its rating, habits and playlist entries),
    // on that file when it named this one; the others go with it. Without,
    // its songs go only with DelSongWhenDelFile.
    void DeleteFileItem(const std::vector<TKvoFileItem*>& Files, bool WithSongs = false);
    void DeleteCombineAlbum(TKvoCombineAlbumItem* Album);
    // Removes every file whose file or folder is gone, with the songs no
    // other file carries (the others stay, on a file that is there); the
    // files of a volume that is not mounted now stay. Begins the
    // removal and returns: the disk is asked on a thread, and the gone
    // files go in short turns (OnMissingFilesRemoved tells the end). A
    // clear, or the close, ends it.
    void RemoveMissingFiles();
    bool RemovingMissingFiles() const;
    TKvoNotifyEvent OnMissingFilesRemoved;
    // The most files or playlist entries the import added in one turn of
    // the event loop (see TKvoSongsImporter::MostAddedInATurn).
    int MostImportedInATurn() const;
    void ClearLibrary();
    // The items a clear took out of the library are still being freed (a
    // run at a time, in turns of the event loop).
    bool ClearingLibrary() const { return !FClearedItems.empty(); }
    void RescanLibrary();
    void ExploreFolder(const QString& Folder);
    void SelectFileInExplorer(const QString& FileName);

    // Now-playing hand-off: each returns an index in the now-playing list,
    // or -1. Groups are handed over from their last item to their first (a
    // search result's as one run in its order); the result is the first
    // index of 0 or more a song returned. The named ones are
    // AddToNowPlayings of their argument.
    int AddToNowPlayings(const TKvoSongSource& Source);
    int AddSongToNowPlayings(TKvoSongItem* Song);
    // Songs picked in a view (nullptr skipped), in the view's order: they
    // keep that order in the list and the result is the first one's index.
    int AddSongsToNowPlayings(const std::vector<TKvoSongItem*>& Songs);
    int AddAlbumToNowPlayings(TKvoAlbumItem* Album);
    int AddArtistToNowPlayings(TKvoArtistItem* Artist);
    int AddDirectoryToNowPlayings(TKvoDirectoryItem* Folder);
    int AddGenreToNowPlayings(TKvoGenreItems* Genre);
    int AddCombineAlbumToNowPlayings(TKvoCombineAlbumItem* Album);
    int AddPlaylistToNowPlayings(TKvoPlaylistItems* Playlist);
    int AddHabitsListToNowPlayings(TKvoMyHabitsItemsObject* List);
    int AddSearchAlbumToNowPlayings(TKvoSongSearcherAlbumItem* Node);
    int AddSearchResultToNowPlayings();
    int AddCatalogToNowPlayings(int Index);
    void ClearNowPlayings();
    void PlayNowPlayingItem(int Index);
    // Plays a now-playing entry (the program core binds it to its
    // now-playing list).
    std::function<void(TUltraComponent*, int)> OnPlayNowPlayingItem;

    // Playlists. The Save...AsPlaylist family is SaveAsPlaylist of its
    // source: a playlist named Name of the source's songs, or nullptr.
    int CreatePlaylist(const QString& Name);
    void AddSongsToPlaylist(const std::vector<TKvoSongItem*>& Songs, TKvoPlaylistItems* Playlist);
    TKvoPlaylistItems* SaveAsPlaylist(const TKvoSongSource& Source, const QString& Name);
    TKvoPlaylistItems* SaveArtistAsPlaylist(TKvoArtistItem* Artist, const QString& Name);
    TKvoPlaylistItems* SaveSelectedAsPlaylist(TKvoSelectedSongItem* Selected, const QString& Name);
    TKvoPlaylistItems* SaveBrowserSelectionAsPlaylist(const TKvoListBrowserSelection* Browser, const QString& Name);
    TKvoPlaylistItems* SaveDirectoryAsPlaylist(TKvoDirectoryItem* Folder, const QString& Name);
    TKvoPlaylistItems* SaveGenreAsPlaylist(TKvoGenreItems* Genre, const QString& Name);
    TKvoPlaylistItems* SaveHabitsListAsPlaylist(TKvoMyHabitsItemsObject* List, const QString& Name);
    TKvoPlaylistItems* SaveSearchResultAsPlaylist(const QString& Name);
    TKvoPlaylistItems* SaveCombineAlbumAsPlaylist(TKvoCombineAlbumItem* Album, const QString& Name);

    // Habits.
    void AddToFavorites(TKvoSongItem* Song);
    bool RemoveFromFavorites(TKvoMyHabitsItemObject* Entry);
    void RecordSongPlayed(TKvoSongItem* Song);
    void MyHabitsChanged();

    // Adds the files the scan frame reported changed (through the
    // change-notification registry).
    void AddNotifiedFiles();
    // The portal-link object; its search events do nothing here.
    TKvoMediaFunctionEx* MediaFuncEx() const { return FMediaFuncEx.get(); }
    TUltraIdleMan* IdleMan() const { return FIdleMan.get(); }

    TUltraMessageWindow* MessageWindow() const { return FMessageWindow.get(); }

private:
    void BindLibraryEvents();
    // Reads the data files (the part of the open that touches no window).
    void ReadLibraryFiles();
    // Waits for a read begun by BeginOpenLibrary, if any.
    void JoinBegunRead();
    // The read begun by BeginOpenLibrary and what it raised, other than a
    // damaged file (those are in LoadErrors).
    std::thread FOpening;
    std::exception_ptr FOpeningFailure;
    // Room on the caller's heap while the read goes on: the windows built
    // meanwhile, and the reader's large lists, are cut from huge pages.
    std::unique_ptr<THeapReserve> FOpeningRoom;
    void AutoSaveNow();
    // A habits list changed: the habits file is saved alone when the other
    // files hold the library as it is, else with them by the autosave.
    void SaveHabits();
    // The import's adding and the found files held back by a save being
    // taken go on.
    void ReleaseHeldWork();
    void AddImportRecord(const TKvoImportRecord& Record);
    // Adds a file the import thread read (nothing is asked of the disk);
    // answers the library's file, or nullptr.
    TKvoFileItem* AddReadFile(const TKvoReadSong& Song);
    // A new playlist of the library named after a playlist file.
    TKvoPlaylistItems* AddPlaylistOfFile(const QString& FileName);
    // Imports the files, or (Folder not empty) every media file of the
    // folder tree, listed on the import thread.
    void StartImport(const QStringList& Files, const QString& Folder);
    // A getter for the import thread.
    std::shared_ptr<TKvoSongGetter> ImportGetter() const;
    // AddSongOfFile's steps after the getter holds the file's data.
    bool AddSongOfGetter(TKvoFileItem* File, bool FireInsert);
    bool CoverStep(const QString& Picture, bool Remember);
    void StopFilesSpaceThread();
    // Sizes the library's files on the files-size thread.
    void MeasureMediaFilesSpace();
    // Measures again, once, on a later turn, when the total is in doubt.
    void PostFilesSpaceMeasure();
    bool FilesSpaceInDoubt() const;
    void FileInFolder(TKvoDirectoryItem* Folder, const QString& FileName, bool FireInsert);
    // A song with every file that carries it (FDeleteLinks taken when not).
    void DeleteSongCore(int32_t SongId, bool KeepAlbum);
    // A file item, and each song it carries that has no other file; a song
    // that has one moves to it when it named this file.
    void DeleteFileKeepingSongs(int32_t FileId, const TKvoSongFileLinks& Links);
    // Runs a delete of songs or files inside the pause bracket (one taking
    // of the links for all of it), then tells the library line.
    void Deleting(const std::function<void()>& Delete);
    // Deletes a file item (with DelSongWhenDelFile its songs) and an empty
    // folder after it.
    void DeleteFileCore(int32_t FileId);
    // A song's own part of a delete, its file left alone: the song, and
    // its album (and artist) when left empty unless KeepAlbum.
    void DropSong(int32_t SongId, bool KeepAlbum);
    // A file that is gone, with every song no other file carries.
    void RemoveGoneFile(int32_t FileId);
    void DeleteAlbumCore(int32_t AlbumId, bool KeepArtist);
    void DeleteArtistCore(int32_t ArtistId);
    // Runs an edit inside the pause bracket and marks the library changed.
    void Paused(const std::function<void()>& Edit);

    TKvoMediaCenter* FMediaCenter = nullptr;
    TKvoLocalManager* FLocalMan = nullptr;
    TKvoNotifyMan* FNotifyMan = nullptr;
    bool FAllThreadPaused = false;
    bool FPlayPanelVisibled = true;
    bool FDataModified = false;
    bool FSaving = false;
    // Tells the library line the count and size after a removal or a clear.
    void LibrarySizeChanged();
    int64_t FMediaFilesSpace = 0;
    int32_t FPresetArtistId = -1, FPresetAlbumId = -1, FPresetSongId = -1;
    std::unique_ptr<TUltraMessageWindow> FMessageWindow;
    QStringList FPendingAlbumPictures;
    QString FLastPictureFolder;
    uint32_t FLastAutoSaveTick = 0;
    QTimer FSaveTimer;
    // The found files not added yet, in the order found: those whose tags
    // the found files' reader reads (Read), and those held back by a save
    // being taken or by the ones before them. They are added in turns of
    // their own, once read and while no save is taken.
    struct TFoundFile {
        QString Name;
        bool Read = false;
    };
    std::deque<TFoundFile> FHeldFoundFiles;
    std::unique_ptr<TKvoFoundReader> FFoundReader;
    // The getter the reader reads with, made on the main thread.
    std::shared_ptr<TKvoSongGetter> FFoundGetter;
    bool FHeldPosted = false;
    static constexpr qint64 kHeldTurnMs = 12;
    void PostHeldFoundFiles();
    // A found file added to the library (HandleFoundFile's work).
    int AddFoundFile(const QString& FileName);
    // The same for a found file the reader read.
    int AddFoundRead(const TKvoReadSong& Song);
    // A found file the reader is to read: a song's file of a known format,
    // not in the library yet.
    bool FoundFileToRead(const QString& FileName) const;
    QString FImportFileName;
    // The serial of the playlist the import's entries are added to (found
    // by it on each entry: it may be gone); 0 for none.
    uint64_t FImportPlaylist = 0;
    std::unique_ptr<TUltraThread> FFilesSpaceThread;
    // The files' SizeDoubts the shown total was last measured at.
    uint32_t FMeasuredDoubts = 0;
    bool FMeasuringDoubt = false;
    // A measure's thread runs and has not handed its total back yet.
    bool FMeasuring = false;
    bool FMeasurePosted = false;
    std::unique_ptr<TKvoMediaFunctionEx> FMediaFuncEx;
    std::unique_ptr<TUltraIdleMan> FIdleMan;
    // The parts behind the facade (after the message window they queue
    // their turns on, so they go first).
    std::unique_ptr<TKvoLibrarySaver> FSaver;
    std::unique_ptr<TKvoSongsImporter> FImporter;
    std::unique_ptr<TKvoNowPlayingHandOff> FHandOff;
    std::unique_ptr<TKvoPlaylistSaver> FPlaylistSaver;
    std::unique_ptr<TKvoMissingFiles> FMissingFiles;
    // The items of a clear, freed in turns (in order: each list before
    // the items it names); TurnMs < 0 frees them all now.
    std::deque<std::unique_ptr<TKvoMediaItemObject>> FClearedItems;
    bool FFreePosted = false;
    static constexpr qint64 kFreeClearedTurnMs = 8;
    void PostFreeCleared();
    void FreeClearedItems(qint64 TurnMs);
    // Which files carry which songs, taken at the first song a delete
    // reaches and dropped at its end.
    TKvoSongFileLinks FDeleteLinks;
    // A turn of the removal made the pause it ends.
    bool FMissingPaused = false;
};
