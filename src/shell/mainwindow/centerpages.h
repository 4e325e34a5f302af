#pragma once
// The center pages the main window docks, by number, and what the main
// window asks of them.
//
// A page has a contract of its own beside its code (pages/<page>/
// *pagecontract.h): what it offers, an interface it implements, and what it
// needs, an interface the main window implements and hands to the page when
// it builds it, so a need nobody meets does not compile. The main window
// connects the contracts in one place (fmzynplayer_wiring.cpp) and never
// includes a page's header; no page includes another page's header.
//
// Pages not yet moved onto a contract register a factory under their
// number and fill entries of TKvoPageCalls when they are built (an entry
// may be empty: the main window then does that step without the page). A
// page without a factory is shown as an empty page whose commands stay
// disabled. Everything runs on the main thread.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class TKvoDownloadedSongData;
class TKvoOnlineSongLinkDataItem;
class TKvoLocalDownloadManager;
class TKvoPlayCore;
class TKvoSimplePlaylistManager;
class TKvoSongSearchManager;
class TKvoSongSearchCaches;
class TKvoSongSearchCacheItem;
class TKvoTargetFolderHistoryItem;
class TfmZynPlayer;

enum TKvoCenterPage : int {
    cpPlayCenter = 0,        // now playing
    cpWebBrowser = 1,        // entertainment center
    cpLocalMan = 2,          // library
    cpLocalManPlaylists = 3, // library in its playlists view
    cpSearchCenter = 4,      // search
    cpDownloadCenter = 5,    // download history
    cpSyncCenter = 6,        // device sync
};
constexpr int CenterPageCount = 7;

// What every page with a contract offers: the widget the main window docks
// (the page itself; the main window owns it).
class TKvoDockedPage {
public:
    virtual QWidget* Widget() = 0;

protected:
    ~TKvoDockedPage() = default;
};

// A page's contract as the main window keeps it: empty until the page is
// built and again once its widget is gone.
template <class Page>
class TKvoPageRef {
public:
    void Set(Page* Value) {
        FPage = Value;
        FWidget = Value ? Value->Widget() : nullptr;
    }
    Page* get() const { return FWidget ? FPage : nullptr; }
    Page* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Page* FPage = nullptr;
    QPointer<QWidget> FWidget;
};

// Builds the page of a number (the main window owns the result).
using TKvoCenterPageFactory = std::function<QWidget*(TfmZynPlayer* Main)>;
void RegisterCenterPage(int Page, TKvoCenterPageFactory Factory);
TKvoCenterPageFactory CenterPageFactory(int Page);

// What a library edit, a drop or a search sees of the song it names.
class TKvoSongsManager;
class TUltraMultiLinkDownloadItem;

struct TKvoSongInfo {
    bool Valid = false;
    QString Title, Artist;
    // The library song behind it: its id (0: none) and rating 0..10.
    uint32_t SongId = 0;
    int Rating = -1;
};

// A finished download as the now-playing list takes it.
struct TKvoFinishedDownload {
    QString FileName, Title, Artist, Album, Keyword;
    QStringList Urls;
};

struct TKvoPageCalls {
    // Now playing, for the pages not yet on a contract (filled by the main
    // window from the now-playing page's contract when it builds that page,
    // as are the entries below marked "now playing").
    std::function<void(int Index)> PlayIndex;
    std::function<void()> SaveNowPlayingList;
    // Downloads.
    std::function<int(const QString& Key)> IndexOfDownloadingKeyword;
    std::function<int()> DownloadingCount;
    std::function<int(const QString& Key)> IndexOfDownloadedKeyword;
    std::function<int()> DownloadedCount;
    // Adds finished entry Index to now playing; the new entry's index or -1
    // (now playing).
    std::function<int(int Index)> AddFinishedDownload;
    // A download just finished as entry Index: now playing takes it and
    // plays it as the settings say (now playing).
    std::function<void(int Index)> PlayFinishedDownload;
    // Drops every now-playing entry of a file (now playing).
    std::function<void(const QString& FileName)> RemoveNowPlayingFile;
    // Adds a library file to now playing as a local entry (not played): the
    // new entry's index or -1 (now playing).
    std::function<int(const QString& FileName, uint8_t SongType, int32_t Size, const QString& Album,
                      const QString& Artist, const QString& Title)>
        AddLocalFileToNowPlaying;
    // Finished entry Index as now playing takes it (filled by the download page).
    std::function<TKvoFinishedDownload(int Index)> FinishedDownload;
    // A song played from the play cache, filed as a finished download; its
    // new path or "" (filled by the download page).
    std::function<QString(const TKvoDownloadedSongData* Data)> ImportDownloadedSong;
    // The finished entry of a file goes, its file to the trash.
    std::function<void(const QString& FileName)> DeleteCompletedEntryByPath;
    std::function<void(int Index)> PlayCompletedEntry;
    // The final path of a finished job found by its serial ("" when gone),
    // and its removal from the running list.
    std::function<QString(uint32_t Serial)> FinishedJobPath;
    std::function<void(uint32_t Serial)> RemoveFinishedJob;
    std::function<double()> TotalDownloadingSpeed;
    std::function<void()> SaveDownloads;
    std::function<void()> StopDownloads;
    // The download page's running list (the main window hands it to the
    // search page's lower pane).
    std::function<QWidget*()> DownloadingPane;
    // The catalog of finished downloads (the sync page reads its entries).
    std::function<TKvoLocalDownloadManager*()> DownloadCatalog;
    // The download folders used so far (the options' folder box).
    std::function<TKvoTargetFolderHistoryItem*()> TargetFolderHistory;
    // Re-reads the download settings after the options were applied.
    std::function<void()> ApplyDownloadSettings;
    // Makes and starts a job for a search result, saved into TargetPath
    // (empty: the download page names it after the result's own title and
    // artist, asking with the new-download dialog when that is on). The
    // job's serial, or 0 with Why set when no download started (Why empty:
    // the user cancelled).
    std::function<uint32_t(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Result,
                           const QString& TargetPath, QString& Why)>
        DownloadSearchResult;
    // Search: the search page searches Keyword (filled by the main window
    // for the pages not yet on a contract).
    std::function<void(const QString& Keyword)> StartSearch;
    // Library (the songs manager and the library page).
    std::function<QStringList()> PlaylistTitles;
    std::function<int(const QString& Title)> CreatePlaylist;  // its index or -1
    std::function<void(int Playlist, const QList<uint32_t>& SongIds)> AddSongsToPlaylist;
    // The library songs of a drag, by id, each page answering for its own
    // list (empty: the drag came from another list): the library page's
    // song list and the finished downloads (the now-playing list answers
    // through its contract).
    std::function<QList<uint32_t>(QObject* Source)> CollectDraggedSongIds;
    std::function<QList<uint32_t>(QObject* Source)> FinishedDraggedSongIds;
    std::function<void(int Playlist)> PlayPlaylist;  // adds its songs to now playing and plays
    std::function<void(int View)> ShowLibraryView;
    std::function<void(int Playlist)> LocatePlaylist;
    std::function<int()> SongCount;
    std::function<int64_t()> MediaFilesSpace;
    // The paths of the library's files, taken on the main thread; the
    // greeting sums their sizes on a worker thread.
    std::function<QStringList()> LibraryFileNames;
    // Deletes playlist Index (the library page asks first).
    std::function<void(int Playlist)> DeletePlaylist;
    // The library's song of a file: known already, or added now (Added).
    std::function<TKvoSongInfo(const QString& FileName, bool& Added)> AddFileToLibrary;
    std::function<void()> CloseLibrary;
    // Library maintenance: stops the drive scan for good, empties the
    // library, drops songs whose files are gone.
    std::function<void()> StopLibraryScan;
    std::function<void()> ClearLibrary;
    std::function<void()> RemoveMissingSongs;
    // Opens the scan wizard (File > rescan).
    std::function<void()> RescanLibrary;
    // The songs manager every library edit goes through (nullptr before the
    // library page exists).
    std::function<TKvoSongsManager*()> SongsManager;
};
