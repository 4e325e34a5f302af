#pragma once
// The download page's contract with the main window: what the page offers
// (TKvoDownloadPage) and what it needs from the rest of the program
// (TKvoDownloadPageNeeds, handed to it when it is built). Jobs are named by
// their serial wherever a call may cross the event loop. Main thread only.
#include "download/multilinkdownloadstate.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <QString>
#include <cstdint>

class QObject;
class QWidget;
class TKvoDownloadedSongData;
class TKvoLocalDownloadManager;
class TKvoOnlineSongLinkDataItem;
class TKvoProgramCore;
class TKvoSongSearchCacheItem;
class TKvoSongsManager;
class TKvoTargetFolderHistoryItem;

class TKvoDownloadPageNeeds : public TKvoPageServices {
public:
    // The library's songs manager (nullptr while there is no library), and
    // the library's song of a file, added to it when new.
    virtual TKvoSongsManager* SongsManager() = 0;
    virtual TKvoSongInfo AddFileToLibrary(const QString& FileName, bool Prompt) = 0;
    // Now playing: finished entry Index joins the list (its index there, or
    // -1); an entry plays; the list is saved; every entry of a file goes.
    virtual int AddFinishedDownload(int Index) = 0;
    virtual void PlayNowPlaying(int Index) = 0;
    virtual void SaveNowPlayingList() = 0;
    virtual void RemoveNowPlayingFile(const QString& FileName) = 0;

protected:
    ~TKvoDownloadPageNeeds() = default;
};

class TKvoDownloadPage : public TKvoDockedPage {
public:
    // The running jobs and the finished downloads, by search keyword (-1:
    // none), and how many there are.
    virtual int IndexOfDownloadingKeyword(const QString& Keyword) const = 0;
    virtual int DownloadingCount() const = 0;
    virtual int IndexOfDownloadedKeyword(const QString& Keyword) const = 0;
    virtual int DownloadedCount() const = 0;
    // Bytes a second of the jobs that download now.
    virtual double TotalDownloadingSpeed() const = 0;
    // Makes and starts a job for a search result, saved into TargetPath
    // (empty: named after the result, asking with the new-download dialog
    // when that is on). The job's serial, or 0 with Why set (Why empty: the
    // user cancelled).
    virtual TJobSerial DownloadSearchResult(TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath,
                                            QString& Why) = 0;
    // Starts a job for the first accepted result of a link search made for a
    // download: the job's index, or -1 when the request holds no result.
    virtual int DownloadSearchCacheItem(const TKvoSongSearchCacheItem* Request) = 0;
    // A song played from the play cache, filed as a finished download: its
    // new path, or "".
    virtual QString ImportDownloadedSong(const TKvoDownloadedSongData* Data) = 0;
    // The library songs dragged from the finished list, by id (empty: the
    // drag came from another list).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) = 0;
    // The running list with its tool bar, lent to the search page's lower
    // pane (it stays the page's: it goes with the page).
    virtual QWidget* DownloadingPane() const = 0;
    // The catalog of finished downloads and the download folders used so far.
    virtual TKvoLocalDownloadManager* DownloadCatalog() const = 0;
    virtual TKvoTargetFolderHistoryItem* FolderHistory() const = 0;
    // The finished entry of the file at Path leaves the catalog, which is
    // saved; the file goes to the trash and the finished list is shown
    // anew. Nothing without such an entry. (Always false.)
    virtual bool DeleteCompletedEntryByPath(const QString& Path) = 0;
    // The computer's online state changed: going offline stops every job.
    virtual void OnlineStateChanged() = 0;
    // Re-reads the download settings after the options were applied.
    virtual void ApplyDownloadSettings() = 0;
    // Writes the job list, the catalogs and the folder history; stops every
    // job (at shutdown).
    virtual void SaveDownloads() = 0;
    virtual void StopAllDownloads() = 0;

protected:
    ~TKvoDownloadPage() = default;
};

// Builds the download page docked in Parent, a view of Core's downloads
// (defined by the page's code).
TKvoDownloadPage* CreateDownloadPage(QWidget* Parent, TKvoProgramCore& Core, TKvoDownloadPageNeeds& Needs);
