#pragma once
// The core's downloads: the job list of the whole program with each job's
// song data, the catalogs of finished and deleted downloads, and the
// download folders used. Made by the core; the download page views and
// commands them through references to these members.
//
// The part sets the engines' hooks and turns them into the core's signals.
// A finished job joins the finished catalog at once; the core's
// DownloadFinished follows from the event loop (the job named by its
// serial, so one removed meanwhile is skipped), and the job leaves the
// running list after it. Main thread only.
#include <QString>
#include <memory>
#include <vector>

#include "download/multilinkdownloadstate.h"
#include "foundation/ultralangtable.h"
#include "shell/core/coretypes.h"

class TKvoLocalDownloadManager;
class TKvoProgramCore;
class TKvoSongDownloadItemExData;
class TKvoTargetFolderHistoryItem;
class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadMan;
class TUltraStream;

class TKvoCoreDownloads {
public:
    explicit TKvoCoreDownloads(TKvoProgramCore& Core);
    ~TKvoCoreDownloads();
    TKvoCoreDownloads(const TKvoCoreDownloads&) = delete;
    TKvoCoreDownloads& operator=(const TKvoCoreDownloads&) = delete;

    std::unique_ptr<TUltraMultiLinkDownloadMan> DownloadMan;
    std::unique_ptr<TKvoLocalDownloadManager> CatalogMan;
    // The song data of the running jobs (a job only points at its own).
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> UserData;
    std::unique_ptr<TKvoTargetFolderHistoryItem> FolderHistory;
    TUltraLangTable Lang{QStringLiteral("DownloadCenter")};

    // Reads the job list ("DownloadingItems.dat") and the catalogs
    // ("LocalDownMan.dat") of the program folder, once.
    void Load();
    bool IsLoaded() const { return FLoaded; }

    // A new job of the list takes Data as its song data (none: the job has
    // none); the core hears of its stops.
    void AdoptJob(TUltraMultiLinkDownloadItem* Job, std::unique_ptr<TKvoSongDownloadItemExData> Data);
    // The job leaves the list with its song data (not its files).
    void RemoveJob(TUltraMultiLinkDownloadItem* Job);
    TUltraMultiLinkDownloadItem* FindJob(TJobSerial Serial) const;
    // The final path of a finished job found by its serial ("" when gone).
    QString FinishedJobPath(TJobSerial Serial) const;
    // A finished job leaves the running list, which is saved.
    void RemoveFinishedJob(TJobSerial Serial);
    // Sends DownloadFinished for the job from the event loop.
    void PostDownloadFinished(TJobSerial Serial);
    // What the search result said of a job's song, with its final path.
    TKvoFinishedDownload Tags(const TUltraMultiLinkDownloadItem* Job) const;

    // The extension the content of a finished file asks for; renames the job's target.
    void FixTargetExtension(TUltraMultiLinkDownloadItem* Job);
    // A copy of the job becomes the first entry of its completed catalog.
    void MoveJobToCompleted(TUltraMultiLinkDownloadItem* Job);

    // False when the list or a job's resume file could not be written; the
    // user is told once (again only after a save that worked).
    bool SaveDownloadingItems();
    void SaveCatalogs();
    // Why a failed job failed, in Lang's language ("" for others).
    static QString FailureText(const TUltraLangTable& Lang, const TUltraMultiLinkDownloadItem* Job);
    // The running jobs' total speed is to be read again.
    void TellSpeedChanged();

private:
    void WireEngines();
    void LoadJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream);
    void SaveJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream);
    void FreeJobUserData(TUltraMultiLinkDownloadItem* Job);
    void PruneUserData();
    void LoadDownloadingItems();
    void LoadCatalogs();
    void JobComplete(TUltraMultiLinkDownloadItem* Job);
    void JobFailed(TUltraMultiLinkDownloadItem* Job);
    void Finish(TJobSerial Serial);

    TKvoProgramCore& FCore;
    bool FLoaded = false;
    bool FSaveProblemTold = false;
};
