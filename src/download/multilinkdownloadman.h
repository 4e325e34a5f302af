#pragma once
// The download manager: owns the list of download jobs, holds the limits
// they share, starts waiting jobs when running ones end, computes every
// job's speed on a 3000 ms timer, and is the message hub of the engine.
// Every step of a job runs as the handler of a message posted or sent to the
// manager's hidden window; the jobs' notices to the outside travel as a
// second family of messages that the window turns into events.
//
// Messages name jobs and links by their serial numbers (and a link's run
// number): one that arrives for a job or link freed or restarted since is
// dropped.
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "download/downloadfileitem.h"
#include "download/multilinkdownloadstate.h"
#include "foundation/ultraitemobject.h"

class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadUrlItem;
class TUltraMultiLinkDownloadMan;

using TUltraLoadStreamEvent = std::function<void(TUltraMultiLinkDownloadItem* ASender, TUltraStream* AStream)>;
using TUltraMultiLinkDownloadItemEvent =
    std::function<void(TUltraMultiLinkDownloadMan* ASender, TUltraMultiLinkDownloadItem* ADownItem)>;
using TUltraMultiLinkDownloadItemProgressEvent =
    std::function<void(TUltraMultiLinkDownloadMan* ASender, TUltraMultiLinkDownloadItem* ADownItem,
                       qint64 ADownloadBytes)>;
using TUltraMultiLinkDownloadItemStateChangedEvent =
    std::function<void(TUltraMultiLinkDownloadMan* ASender, TUltraMultiLinkDownloadItem* ADownItem,
                       TUltraMultiLinkDownloadState AState)>;

class TUltraMultiLinkDownloadMan : public TUltraItemObject {
public:
    // Inner messages (handled by the job).
    enum InnerMessage {
        imRangeDone = 1,
        imUrlFailed = 2,
        imDataArrived = 3,
        imHeaderEnd = 4,
        imRestartLink = 7,
        imBreak = 8,
        imCloseUrls = 10,
        imRestart = 11,
        imComplete = 12,
        imCheckSlow = 13,
        imWriteFailed = 16,  // the working file refused data
    };
    static constexpr int MessageCountValue = 13;

    explicit TUltraMultiLinkDownloadMan(TUltraComponent* Owner = nullptr);
    ~TUltraMultiLinkDownloadMan() override;

    int MessageCount = 0;
    int MaxDownloadThreadCount = 30;
    int MaxRetryCount = 3;
    int MaxDownloadJobCount() const { return FMaxDownloadJobCount; }
    void SetMaxDownloadJobCount(int Value);
    TUltraDownloadFileItemOptions* Options() const { return FOptions.get(); }
    QObject* DownForm();

    // Time limits the links use (not stored): how long a failed link waits
    // before its failure is handled, and how long a transfer may go without
    // a byte before it counts as failed.
    int LinkWatchdogMs = 5000;
    int StallTimeoutMs = 30000;

    TUltraLoadStreamEvent OnLoadUserData;
    TUltraLoadStreamEvent OnSaveUserData;
    TUltraMultiLinkDownloadItemEvent OnItemDownloadComplete;
    TUltraMultiLinkDownloadItemEvent OnItemDownloadFailed;
    TUltraMultiLinkDownloadItemProgressEvent OnItemDownloadProgress;
    TUltraMultiLinkDownloadItemEvent OnItemDownloadNotifySpeed;
    TUltraMultiLinkDownloadItemStateChangedEvent OnItemDownloadStateChanged;

    // ---- for the download page and the play cache
    TUltraMultiLinkDownloadItem* AddItem();
    void RemoveItem(TUltraMultiLinkDownloadItem* Job);
    int IndexOfItem(const TUltraMultiLinkDownloadItem* Job) const;
    TUltraMultiLinkDownloadItem* Items() const { return FItems.get(); }
    int ItemCount() const;
    TUltraMultiLinkDownloadItem* GetJob(int Index) const;
    void StopAll();
    void StopSpeedTimer();
    // Deletes FinalPath + ".down" and FinalPath + ".cfg" (the latter only
    // when it is that job's resume record).
    static void DeleteJobFiles(const QString& FinalPath);

    // ---- for the jobs
    int ActiveCount() const;
    bool JobLimitReached() const;
    void StartWaitingItems();
    void UpdateSpeedTimer();
    bool SpeedTimerActive() const;
    int IndexOfTargetPath(const QString& FinalPath, const TUltraMultiLinkDownloadItem* Except) const;
    // The numbered form of Path ("Song(1).mp3") not used by another job of
    // Man (when given) nor by a file or working file.
    static QString MakeNumberedPath(const TUltraMultiLinkDownloadMan* Man, const QString& Path,
                                    const TUltraMultiLinkDownloadItem* Except);
    // The same against the final paths of TakenFinalPaths: one pass over the
    // jobs serves every name tried, so a song named for the hundredth time
    // costs a look-up per number tried, not a walk of the list per number.
    static QString MakeNumberedPath(const QSet<QString>& Taken, const QString& Path);
    // The final paths of Man's jobs but Except, case-folded (the names of
    // two jobs may differ only in case).
    static QSet<QString> TakenFinalPaths(const TUltraMultiLinkDownloadMan* Man,
                                         const TUltraMultiLinkDownloadItem* Except);
    static QString StripNumberSuffix(const QString& BaseName);
    static QString AddDownExtension(const QString& Path);

    // ---- messages
    void PostInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                   TUltraMultiLinkDownloadUrlItem* Link = nullptr);
    void SendInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                   TUltraMultiLinkDownloadUrlItem* Link = nullptr);
    void PostOutward(int Index, TUltraMultiLinkDownloadItem* Job, qint64 LParam,
                     TUltraMultiLinkDownloadUrlItem* Link = nullptr);

    // The longest name a new job's target gets, in bytes of the file
    // system's encoding: room is left in the 255-byte limit for ".down" and
    // the longest numbered form ("(" + a time stamp of 17 digits + ")").
    static constexpr qsizetype MaxTargetNameBytes = 255 - 5 - 19;

    // "DownloadingItems.dat": the limits and, per job, its final path and
    // user data; every unfinished job also saves its resume file. A list
    // that cannot be read raises and leaves the manager without jobs. While
    // the list is read, OnLoadUserData sees each job before it joins the
    // list, and where the bytes leave two readings open it may be called for
    // the one the rest of the list then refutes (that job is dropped, and
    // the reading goes on from the entry's start). An entry with an empty
    // path is read over, logged and dropped; one whose path this system
    // cannot use (another system's path) stays as a failed job that says
    // why and is written back as it was read.
    void LoadFromStream(TUltraStream* Stream) override;
    // Every job keeps its entry but one refused as too large (nothing of
    // it can run again): a job whose resume file cannot be written is still
    // listed, and is named in UnsavedResumeFiles() afterwards.
    void SaveToStream(TUltraStream* Stream) override;
    // The resume files the last save could not write, each with the
    // system's reason ("<file>: <reason>"); empty when all were written.
    const QStringList& UnsavedResumeFiles() const { return FUnsavedResumeFiles; }
    // The entry readings the last load tried (each reading of an entry, and
    // each look past it at what follows, counts one).
    qint64 LoadSteps() const { return FLoadSteps; }
    // The jobs looked at to tell which target names are taken, since the
    // manager was made (each job looked at by each search counts one).
    qint64 NameSteps() const { return FNameSteps; }

    // Speed notices for every job (the 3000 ms timer's work).
    void NotifySpeeds();

private:
    struct TListEntry;
    void ReadJobList(TUltraStream* Stream);
    TListEntry OpenListEntry(TUltraStream* Stream, qint64 At);
    bool TryListEntry(TUltraStream* Stream, TListEntry& Entry, bool Finished);
    bool ListEndsAt(TUltraStream* Stream, qint64 At);
    bool EntryOrEndAt(TUltraStream* Stream, qint64 At, qint32 Index, qint32 Count);
    TUltraMultiLinkDownloadItem* FindJob(TJobSerial Serial) const;
    void DispatchInner(InnerMessage Message, TJobSerial JobSerial, quint64 LinkSerial, quint64 LinkRun);
    void DispatchOutward(int Index, TJobSerial JobSerial, qint64 LParam);

    std::unique_ptr<TUltraMultiLinkDownloadItem> FItems;
    std::unique_ptr<TUltraDownloadFileItemOptions> FOptions;
    std::unique_ptr<QTimer> FSpeedTimer;
    std::unique_ptr<QObject> FDownForm;
    QStringList FUnsavedResumeFiles;
    qint64 FLoadSteps = 0;
    mutable qint64 FNameSteps = 0;
    int FMaxDownloadJobCount = 5;
};
