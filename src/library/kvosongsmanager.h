#pragma once
// The songs manager: the one layer through which pages change the local
// library. It opens the library at start, saves it (autosave, and at
// close), receives the files the drive scan finds on a hidden message
// window, adds files, CUE sheets, playlists and pictures, imports lists of
// files on an idle thread, and brackets edits with a pause of the scan.
//
// Threads: everything runs on the main thread. The scan thread hands each
// found file over synchronously (HandleFoundFile runs while it waits); the
// import thread adds each file in a call synchronised with the main thread;
// the files-size thread sizes the files itself and hands the total back.
// Stopping any of them serves its pending hand-overs, so it never deadlocks.
//
// Autosave: a change saves at once when the last autosave is older than the
// interval (15 s); a change the interval holds back is saved by a
// single-shot timer when the interval ends. A library of 5000 songs or more
// saves at most every 5 minutes the same way.
#include "foundation/ultrathread.h"
#include "foundation/kvolocalsettings.h"
#include "library/kvolocalmanager.h"
#include "library/kvoselectedsongitem.h"
#include "library/kvosonggetter.h"
#include "library/kvosongsearcher.h"

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class TUltraMessageWindow;

enum TKvoLocalShowType : uint8_t { lstFolders, lstArtists, lstCombineAlbums, lstGenres, lstPlaylists, lstMyHabits, lstSearch };
enum TKvoSongsManMediaChangeType : uint8_t { smctBeforeRemove };
enum TKvoModuleShowType : uint8_t {
    mstMyMusics, mstOnlineBrowser, mstAlbumBrowser, mstQuickDownloader, mstSynchronization, mstSearchResult, mstNone
};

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
    std::unique_ptr<TKvoSongSearcher> LocalSongSearcher;
    bool AlbumInfoPicked = true;
    bool DelSongWhenDelFile = false;
    bool DelDirectoryIfFileNull = true;
    TKvoLocalShowType LocalShowType = lstArtists;
    void ChangeLocalShowType(TKvoLocalShowType Value) { LocalShowType = Value; }

    // Kept for the pages and views; no behaviour of their own.
    int32_t DisplayCount = 0;
    TKvoModuleShowType ModuleShowType = mstMyMusics;
    int32_t RecentlyPlayedSongsShowIndex = -1, MyFavoriteSongsShowIndex = -1;
    int32_t TopHitsSongsShowIndex = -1, TopHitsArtistsShowIndex = -1;
    bool UseAlbumCoverCache = true;
    bool GUILoadThreadPauseOk = false, PickSongsThreadPauseOk = false;
    TKvoSongDisplayType SongDisplayType = sdtAutoDetect;
    QString WorkDesktopName;
    bool WebLoginEnabled = false;
    bool SessionEnded = false, ExitToSystem = false;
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

    // Autosave timing: the tick clock (ms) and the intervals; tests replace
    // the clock.
    std::function<uint32_t()> TickCount;
    uint32_t AutoSaveInterval = 15000;
    uint32_t LargeLibraryInterval = 5 * 60 * 1000;
    static constexpr int LargeLibrarySongs = 5000;
    bool SaveTimerActive() const { return FSaveTimer.isActive(); }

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
    TKvoNotifyEvent OnLibrarysChanged;  // for the library page; not fired here
    TKvoNotifyEvent OnClearNowPlayings;
    std::function<int(TUltraComponent*, TKvoSongItem*)> OnAddSongItemToNowPlayings;

    // Library.
    void OpenLibrary();
    void LoadLibrary();
    void CloseLibrary();
    void SaveIfModified(bool WithEvents);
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
    int HandleFoundFile(const QString& FileName);
    void ImportPlaylistFile(const QString& FileName);
    void LinkDownloadedFile(TKvoSongItem* Song, const QString& FileName);
    QString GetUntitledPlaylistName();
    void LoadAlbumArtPictures();
    void SaveAlbumArtPictures();
    QStringList PendingAlbumPictures() const { return FPendingAlbumPictures; }
    void AssignFolderPictures(const QString& FileName, bool IsPicture);
    // The album's (and its combined album's) cover becomes the picture file.
    bool SetAlbumCover(TKvoAlbumItem* Album, const QString& PictureFile);

    // Editing and removing (inside the pause bracket where they change the
    // library's lists).
    void RenameSong(TKvoSongItem* Song, const QString& Title);
    void RenameArtistTitle(TKvoArtistItem* Artist, const QString& Name);
    void RenameAlbumTitle(TKvoAlbumItem* Album, const QString& Name);
    int SetSongRate(TKvoSongItem* Song, int32_t Rate);
    void DeleteSong(TKvoSongItem* Song, bool KeepAlbum);
    void DeleteAlbum(TKvoAlbumItem* Album, bool KeepArtist);
    void DeleteArtist(TKvoArtistItem* Artist);
    void DeleteDirectory(TKvoDirectoryItem* Folder);
    void DeleteFileItem(TKvoFileItem* File);
    void DeleteCombineAlbum(TKvoCombineAlbumItem* Album);
    void RemoveMissingFiles();
    void ClearLibrary();
    void RescanLibrary();
    void ExploreFolder(const QString& Folder);
    void SelectFileInExplorer(const QString& FileName);

    TUltraMessageWindow* MessageWindow() const { return FMessageWindow.get(); }

private:
    void BindLibraryEvents();
    void AutoSaveNow();
    bool CoverStep(const QString& Picture, bool Remember);
    void StopFilesSpaceThread();
    void FileInFolder(TKvoDirectoryItem* Folder, const QString& FileName, bool FireInsert);
    void DeleteSongCore(int32_t SongId, bool KeepAlbum);
    void DeleteFileCore(int32_t FileId);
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
    int64_t FMediaFilesSpace = 0;
    int32_t FPresetArtistId = -1, FPresetAlbumId = -1, FPresetSongId = -1;
    std::unique_ptr<TUltraMessageWindow> FMessageWindow;
    QStringList FPendingAlbumPictures;
    QString FLastPictureFolder;
    uint32_t FLastAutoSaveTick = 0;
    QTimer FSaveTimer;
    std::unique_ptr<TUltraThread> FImportThread;
    QString FImportFileName;
    bool FImportEnded = true;  // main thread only
    std::unique_ptr<TUltraThread> FFilesSpaceThread;
};
