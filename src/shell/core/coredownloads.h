#pragma once
// The core's downloads: the job list of the whole program with each job's
// song data, the catalogs of finished and deleted downloads, and the
// download folders used. Made by the core; the download page views and
// commands them through references to these members.
//
// The part sets the engines' hooks and turns them into the core's signals.
// A finished job joins the finished catalog at once (FinishedDownloadsChanged);
// from the event loop (the job named by its serial, so one removed meanwhile
// is skipped) the core's other parts take its file (FinishedLink), and then
// it leaves the running list (DownloadsChanged). Main thread only.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "download/multilinkdownloadstate.h"
#include "foundation/ultralangtable.h"
#include "shell/core/coretypes.h"

class TKvoDownloadedSongData;
class TKvoLocalDownloadManager;
class TKvoOnlineSongLinkDataItem;
class TKvoProgramCore;
class TKvoSongDownloadItemExData;
class TKvoSongSearchCacheItem;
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
    // The core's link to its other parts for a job finished into Path (now
    // playing, the library): run before the job leaves the running list.
    std::function<void(const QString& Path)> FinishedLink;
    // The user's yes to a question of the downloads (the window asks it);
    // unset, as with no window, the answer is no.
    std::function<bool(const QString& Question)> AskUser;
    // The user's look at the target the naming rules gave a search result,
    // asked while the Download settings have the new-download dialog on
    // (the window sets its dialog here): may change Path, false refuses.
    // Unset: the path stands.
    std::function<bool(const TKvoOnlineSongLinkDataItem* Result, QString& Path)> ChooseTarget;

    // Reads the job list ("DownloadingItems.dat") and the catalogs
    // ("LocalDownMan.dat") of the program folder, once, and applies the
    // Download settings to the engine.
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
    // From the event loop: the core's other parts take the finished job's
    // file (FinishedLink), then the job leaves the running list.
    void PostDownloadFinished(TJobSerial Serial);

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
    // The transfer library's, server's or system's own words of that
    // failure, for a tool tip after FailureText ("" when there are none).
    static QString FailureWords(const TUltraMultiLinkDownloadItem* Job);
    // What a link's attempt met, in Lang's language ("" for none).
    static QString AttemptText(const TUltraLangTable& Lang, const TUltraDownloadAttempt& Attempt);
    // A system error number (errno) in Lang's language.
    static QString SystemErrorText(const TUltraLangTable& Lang, int Errno);
    // Why Folder cannot be the download folder, in the interface language;
    // empty when it can. Every place a person sets or picks a download
    // folder asks here: a relative folder would follow whatever folder the
    // program happens to be started from, so downloads would land in a
    // different place each time.
    static QString DownloadFolderRefusal(const QString& Folder);
    // The running jobs' total speed is to be read again.
    void TellSpeedChanged();
    // The engine's limits from the Download settings.
    void ApplySettings();
    // The download folders used ([TargetFolderHistories] of the program
    // INI), read with the settings' download folder as the chosen one.
    void LoadFolderHistory();
    void SaveFolderHistory();

    // The running jobs and the finished downloads, by search keyword (-1:
    // none), and how many there are.
    int IndexOfDownloadingKeyword(const QString& Keyword) const;
    int DownloadingCount() const;
    int IndexOfDownloadedKeyword(const QString& Keyword) const;
    int DownloadedCount() const;
    // Bytes a second of the jobs that download now.
    double TotalDownloadingSpeed() const;

    // The song a target path is named for.
    struct TSongNaming {
        QString Artist;
        QString Title;
    };
    // The target of a song by the naming rules in the download folder of
    // the settings; empty when refused. Path: the link the name's extension
    // may come from.
    QString BuildTargetPath(const TSongNaming& Song, const QString& Path, int SongType,
                            QStringList* Made = nullptr) const;
    // The path itself when no file has it, else the first free numbered name.
    QString FreeTargetPath(const QString& Path) const;
    // A new job for a search result, not started; nullptr with Why set when
    // no target path can be formed.
    TUltraMultiLinkDownloadItem* AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result, QString& Why);
    // A job for a search result, started and saved into TargetPath (empty:
    // named by the naming rules, and ChooseTarget, while the new-download
    // dialog is on, may change that path or refuse). Its serial, or 0 with
    // Why set (Why empty: the user refused).
    TJobSerial DownloadSearchResult(const TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath, QString& Why);
    // Starts a job for the first result of a link search made for a
    // download: the job's index, or -1 with Why set (no link was found, or
    // the job could not be named).
    int DownloadSearchCacheItem(const TKvoSongSearchCacheItem* Request, QString& Why);
    // Copies a song played from the play cache into the download folder and
    // lists it as finished; its new path, empty on failure.
    QString ImportDownloadedSong(const TKvoDownloadedSongData* Data);
    // Every job stops; those stopped are removed from the event loop.
    void StopAllDownloads();
    // The computer's online state changed: going offline stops every job.
    void OnlineStateChanged();
    // Writes the folder history, the job list and the catalogs.
    void SaveAll();

    // The finished entry of the file at Path, exactly (by canonical path
    // where the files exist: on Linux a name in other letter case is another
    // file); -1 when there is none.
    int IndexOfCompletedEntryPath(const QString& Path) const;
    // Sends files to the desktop trash; asks (AskUser) before deleting for
    // good those the trash refuses. False when they were kept.
    bool TrashFiles(const QStringList& Files);
    // The finished entry of the file at Path leaves the catalog, which is
    // saved, and the file goes to the trash (deleted for good only when the
    // trash refuses it and AskUser says yes); FinishedDownloadsChanged tells
    // the views. True when the entry left and its file is gone; false
    // without such an entry or when the file was kept.
    bool DeleteCompletedEntryByPath(const QString& Path);
    // The job stops and keeps its place, its resume state saved.
    void PauseJob(TUltraMultiLinkDownloadItem* Job);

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
    void JobStopped(TJobSerial Serial);
    void StopAllRemoval(const QList<TJobSerial>& Serials);

    TKvoProgramCore& FCore;
    bool FLoaded = false;
    bool FSaveProblemTold = false;
    // Why a job stops: a pause keeps it, stop-all removes it.
    enum class TStopMode : uint8_t { None = 0, Pause = 1, StopAll = 3 };
    TStopMode FStopMode = TStopMode::None;
};
