#pragma once
// One download job: one target file fetched from several alternative links
// at once, each link downloading its own byte range (a slice) into one
// working file named after the target with ".down" appended, with a ".cfg"
// resume file beside it. Every step runs on the main thread as the handler
// of one of the manager's inner messages. The same class is the container of
// the manager's job list.
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "download/downsliceitem.h"
#include "download/multilinkdownloadhighspeedurl.h"
#include "download/multilinkdownloadstate.h"
#include "download/multilinkdownloadurlitem.h"
#include "foundation/ultraitemobject.h"

class TUltraMultiLinkDownloadMan;

class TUltraMultiLinkDownloadItem : public TUltraItemObject {
public:
    explicit TUltraMultiLinkDownloadItem(TUltraComponent* Owner = nullptr);
    ~TUltraMultiLinkDownloadItem() override;

    TUltraMultiLinkDownloadMan* Man = nullptr;

    // ---- published state
    TUltraMultiLinkDownloadUrlItem* Urls() const { return FUrls.get(); }
    const QString& TargetPath() const { return FTargetPath; }
    void SetTargetPath(const QString& Path);
    TUltraMultiLinkDownloadState DownloadState() const { return FDownloadState; }
    QString Title;
    bool Paused() const { return false; }
    qint64 TargetFileSize = 0;
    int UsedUrlCount = 0;
    int NextSpareUrlIndex = 0;
    int DownloadingUrlCount() const;
    void SetDownloadingUrlCount(int Value) { FDownloadingUrlCount = Value; }
    double DownloadSpeed = 0;
    qint64 LastSpeedNotifyTickCount = 0;
    qint64 NotifySpeedTickCount = 4000;
    qint64 BytesBetweenCheckSpeed = 0;
    bool SpeedChecked = false;
    int ProbeIndex = 0;
    int ProbeCount = 0;
    TUltraDownSliceItem* DownSliceItems() const { return FSlices.get(); }
    TUltraDownSliceItem* UnusedSliceItems() const { return FUnused.get(); }
    bool DownloadContinued = false;
    qint64 DownloadedSize() const { return FDownloadedSize; }
    double MaxDownSpeed = 0;
    QDateTime DownloadedTime;
    bool Restarting = false;
    TUltraMultiLinkDownloadHighSpeedUrl* HighSpeedUrls() const { return FHighSpeed.get(); }
    qint64 OptimizeInterval = 10000;
    QMutex& TargetWriteCritical() { return FWriteCritical; }
    QTimer* OptimizeTimer();
    bool PlayDirectly = false;
    qint64 DownPlayDirectlyPartSize = 153600;
    bool Closed() const { return FClosed; }
    int OptimizeCount = 0;
    int MaxOptimizeCount = 2;
    std::function<void(TUltraMultiLinkDownloadItem*)> OnStop;
    std::function<void(TUltraMultiLinkDownloadItem*)> OnNotifyDownloadSlowly;
    // After each piece of data reached the working file (main thread, no
    // lock held); the play cache wakes its readers from it. The handler must
    // not free the job.
    std::function<void(TUltraMultiLinkDownloadItem*)> OnDataWritten;

    // Why the job failed (empty unless it did), in the log's words; the
    // reason and its detail are what the pages show.
    QString ErrorText;
    TUltraDownloadFailReason FailReason = dfrNone;
    QString FailDetail;
    // What the last failed attempt of a link met (the server's or the
    // system's words) while the job goes on retrying; empty once data comes
    // in again and when the job is started. Not stored.
    QString LastAttemptError;
    // The same attempt as a reason the pages put in the interface language.
    TUltraDownloadAttempt LastAttempt;
    // For dfrLinksFailed: what the last link met. For the reasons of the
    // disk: the system's error number (0 when none was known).
    TUltraDownloadAttempt FailAttempt;
    int FailErrno = 0;
    // The folders made for this job (its artist's folder, a folder its files
    // needed), not stored. A job that leaves no file in them (refused,
    // failed before writing, deleted) removes those that hold nothing.
    QStringList MadeFolders;
    // The servers announced a file too large to download (2 GiB or more):
    // nothing of it can ever be resumed, so it keeps no resume file and the
    // job list does not keep it across a restart.
    bool RefusedAsTooLarge() const { return FDownloadState == mldsDownloadFailed && FailReason == dfrTooLarge; }
    // The job list named this job by a path this system cannot use (another
    // system's path, a relative one): it keeps its entry as it was read,
    // never touches a file and fails when started.
    bool PathUnusable() const { return FPathUnusable; }
    // Why the last SaveCfg failed (the system's words), empty after one
    // that worked.
    QString CfgError() const { return FCfgError; }
    // A process-wide number of this job object: messages name jobs by it.
    TJobSerial Serial() const { return FSerial; }

    // ---- called by the download page, the manager and the play cache
    TUltraMultiLinkDownloadUrlItem* AddUrl(const QString& Url);
    void Start();
    void Stop();
    QString GetFinalPath() const;
    bool IsActive() const;
    bool WorkFileExists(const QString& FinalPath) const;
    bool RenameTarget(const QString& NewPath);
    bool DeleteFiles(bool ToRecycle);
    // The resume file: the final name with ".cfg" appended.
    QString CfgPath() const;
    bool SaveCfg();
    bool LoadCfg();
    qint64 GetContiguousSize() const;
    // Reads from the working file (active job) or the final file; any thread.
    qint64 ReadData(char* Buffer, qint64 Offset, qint64 Count);
    TUltraMultiLinkDownloadItem* GetJob(int Index) const;

    void AssignTo(TUltraComponent* Target) const override;
    // The job record followed by the item-object base record.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // The job record alone (the resume file's content).
    void WriteJobRecord(TUltraStream* Stream);
    // Reads a job record; false when it is not one this job may take (other
    // version, a target path that is not this job's working file).
    bool ReadJobRecord(TUltraStream* Stream, bool CheckPath);

    // ---- inner steps (handlers of the manager's inner messages)
    void HandleUrlRangeDone(TUltraMultiLinkDownloadUrlItem* Link);
    void HandleUrlFailed(TUltraMultiLinkDownloadUrlItem* Link);
    qint64 HandleDataArrived(TUltraMultiLinkDownloadUrlItem* Link, QByteArrayView Chunk);
    void HandleHeaderEnd(TUltraMultiLinkDownloadUrlItem* Link);
    void RestartLink(TUltraMultiLinkDownloadUrlItem* Link);
    void HandleBreak();
    void CloseAllUrls();
    void HandleRestart();
    void HandleComplete();
    void CheckSlow();
    void HandleWriteFailed();

    // ---- steps, public for the manager and for tests
    void MakeUniqueTargetPath();
    void CheckContinue();
    void StartRequiring();
    void StartProbing();
    void BeginDownload();
    void PlanSlices();
    void BuildUnusedSlices();
    bool AssignUnusedSlice(TUltraMultiLinkDownloadUrlItem* Link);
    bool MoveSlowUrlToFastLink(TUltraMultiLinkDownloadUrlItem* Link);
    // A link whose server sends the whole file runs on past its range.
    void ExtendWholeFileLink(TUltraMultiLinkDownloadUrlItem* Link);
    void BreakSessions();
    void PromoteFastUrls();
    void RecomputeDownloadedSize();

private:
    // The job list reader makes finished jobs without running their steps.
    friend class TUltraMultiLinkDownloadMan;
    void SetState(TUltraMultiLinkDownloadState State, bool Notify = true);
    bool OpenTargetFile();
    void CloseTargetFile();
    qint64 WriteData(TUltraMultiLinkDownloadUrlItem* Link, QByteArrayView Chunk);
    void FailJob(TUltraDownloadFailReason Reason, const QString& Detail, const QString& Why);
    void CheckProbeBatchDone();
    // Takes the size of the file from the probes of the batch when they
    // agree well enough; true when decided or still waiting for probes.
    bool DecideProbedSize(bool Force = false);
    void KeepGoingOrFail(const TUltraDownloadAttempt& LinkError = {});
    void DeleteOwnCfg();
    // LastAttempt := Attempt (and LastAttemptError its words); the job's
    // state is told again when it changed.
    void NoteAttempt(const TUltraDownloadAttempt& Attempt);
    void StopSpeedChecks();
    void MaybeSaveProgress();
    void OptimizeTimerTick();
    // A link whose attempt has run longer than the slow check's interval
    // (one tick of the check at least) while no byte of the job came in that
    // time; none when the links' attempts end, as failing ones do at once.
    const TUltraMultiLinkDownloadUrlItem* StalledLink(qint64 Now) const;
    bool IsDownloadingLink(const TUltraMultiLinkDownloadUrlItem* Link) const;

    std::unique_ptr<TUltraMultiLinkDownloadUrlItem> FUrls;
    std::unique_ptr<TUltraDownSliceItem> FSlices;
    std::unique_ptr<TUltraDownSliceItem> FUnused;
    std::unique_ptr<TUltraMultiLinkDownloadHighSpeedUrl> FHighSpeed;
    std::unique_ptr<QTimer> FOptimizeTimer;
    std::unique_ptr<QTimer> FProbeVoteTimer;
    std::unique_ptr<QFile> FTargetStream;
    QMutex FWriteCritical;
    QString FTargetPath;
    // Read by ReadData on the player's thread too.
    std::atomic<TUltraMultiLinkDownloadState> FDownloadState{mldsReady};
    int FDownloadingUrlCount = 0;
    qint64 FDownloadedSize = 0;
    qint64 FLastProgressTick = 0;
    qint64 FLastSlowCheckTick = 0;
    qint64 FSlowPointTick = 0;
    qint64 FSlowPointSize = 0;
    // When the last byte of the job came (or it was started, before any).
    qint64 FLastDataTick = 0;
    qint64 FLastCfgSaveTick = 0;
    qint64 FCfgSavedSize = -1;
    bool FSizeKnownGuard = false;
    bool FClosingGuard = false;
    bool FRangeDoneGuard = false;
    bool FClosed = true;
    bool FWriteFailed = false;
    bool FPathUnusable = false;
    QString FCfgError;
    int FCfgErrno = 0;
    TJobSerial FSerial;
};
