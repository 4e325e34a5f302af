#pragma once
// The download page: owns the download engine of the whole program (the job
// list and the catalog of finished downloads), turns search results into
// jobs, lists the running jobs with their progress and runs the commands on
// them, and carries a finished download to the catalog, the user and the
// library.
//
// Everything runs on the main thread. Jobs are named by their serial where a
// call crosses the event loop (the finished-job notice to the main window,
// the removal of a job stopped by "stop all").
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "download/multilinkdownloadstate.h"
#include "foundation/ultralangtable.h"

class QAction;
class QMenu;
class QToolBar;
class QTreeView;
class TfmZynPlayer;
class TKvoLocalDownloadManager;
class TKvoOnlineSongLinkDataItem;
class TKvoSongDownloadItemExData;
class TKvoSongSearchCacheItem;
class TKvoTargetFolderHistoryItem;
class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadMan;
class TUltraStream;
class TfmDownloadCenter;

// The running jobs, one row per job in job-list order.
class TKvoDownloadingModel : public QAbstractTableModel {
public:
    static constexpr int ColumnCount = 10;
    explicit TKvoDownloadingModel(TfmDownloadCenter* Page);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    // Sorts the job list itself, so the stored order is the shown order.
    void sort(int Column, Qt::SortOrder Order) override;

    void Reset();
    void RepaintAll();
    void RepaintJob(const TUltraMultiLinkDownloadItem* Job);

private:
    TfmDownloadCenter* FPage;
};

class TfmDownloadCenter : public QWidget {
public:
    explicit TfmDownloadCenter(TfmZynPlayer* Main, QWidget* Parent = nullptr);
    ~TfmDownloadCenter() override;

    // Fills the main window's page calls.
    void Setup();
    void ApplyDownloadSettings();
    void ApplyColumnTitles();

    TUltraMultiLinkDownloadMan* DownloadMan() const { return FDownloadMan.get(); }
    TKvoLocalDownloadManager* CatalogMan() const { return FCatalogMan.get(); }
    TUltraLangTable Lang{QStringLiteral("DownloadCenter")};

    // Naming fields the search page sets before it asks for a job.
    QString NamingArtist, NamingAlbum, NamingTitle;

    // A new job for a search result, not started; nullptr (after a message
    // to the user) when no target path can be formed.
    TUltraMultiLinkDownloadItem* AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result);
    // The target of a result by the naming rules; empty when refused.
    QString BuildTargetPath(const QString& Path, int SongType) const;
    // Starts a job for the best result of a search-cache request; its index or -1.
    int DownloadSearchCacheItem(const TKvoOnlineSongLinkDataItem* Best);

    // The download folders used ([TargetFolderHistories] of the program INI).
    TKvoTargetFolderHistoryItem* FolderHistory() const { return FFolderHistory.get(); }
    void LoadTargetFolderHistory();
    void SaveTargetFolderHistory();

    void SaveDownloadingItems();
    void SaveCatalogs();
    void SaveAll();
    void RemoveFinishedJob(quint64 Serial);
    QString FinishedJobPath(quint64 Serial) const;
    void StopAllDownloads();
    void OnlineStateChanged();
    int IndexOfDownloadingKeyword(const QString& Keyword) const;
    double TotalDownloadingSpeed() const;
    TUltraMultiLinkDownloadItem* FindJob(quint64 Serial) const;
    static QString GetStateText(const TUltraLangTable& Lang, TUltraMultiLinkDownloadState State);
    QString CellText(const TUltraMultiLinkDownloadItem* Job, int Column) const;

    QTreeView* GetDownloadingTree() const { return treeDownloading; }
    QTreeView* treeDownloading = nullptr;
    TKvoDownloadingModel* DownloadingModel = nullptr;
    QToolBar* tbDownloading = nullptr;
    QAction* actResumeDownloadingSong = nullptr;
    QAction* actPauseDownloadingSong = nullptr;
    QAction* actDeleteDownloadingSong = nullptr;
    QAction* actSelectAllDownloading = nullptr;
    QMenu* pmDownloading = nullptr;

    void actResumeDownloadingSongExecute();
    void actPauseDownloadingSongExecute();
    void actDeleteDownloadingSongExecute();
    void actSelectAllDownloadingExecute();
    void treeDownloadingDblClick();

    // Engine events (public for the tests that drive them).
    void JobDownloadComplete(TUltraMultiLinkDownloadItem* Job);
    void JobDownloadProgress(TUltraMultiLinkDownloadItem* Job);
    void JobStopped(TUltraMultiLinkDownloadItem* Job);
    // The extension the content of a finished file asks for; renames the job's target.
    void FixTargetExtension(TUltraMultiLinkDownloadItem* Job);
    void MoveJobToCompleted(TUltraMultiLinkDownloadItem* Job);

    // Milliseconds between progress repaints; counts of repaints (tests).
    int RepaintInterval = 500;
    int ProgressRepaints = 0;

private:
    void CreateManagers();
    void InitWindow();
    void LoadDownloadingItems();
    void LoadCatalogs();
    void LoadJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream);
    void SaveJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream);
    void FreeJobUserData(TUltraMultiLinkDownloadItem* Job);
    void PruneUserData();
    void RemoveJob(TUltraMultiLinkDownloadItem* Job);
    QList<TUltraMultiLinkDownloadItem*> ChosenJobs() const;
    void UpdateSpeed();
    void changeEvent(QEvent* Event) override;

    TfmZynPlayer* FMain;
    std::unique_ptr<TUltraMultiLinkDownloadMan> FDownloadMan;
    std::unique_ptr<TKvoLocalDownloadManager> FCatalogMan;
    // The user data of the running jobs (the page owns it; a job only points at it).
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> FUserData;
    std::unique_ptr<TKvoTargetFolderHistoryItem> FFolderHistory;
    uint8_t FStopMode = 0;  // 0 none, 1 pause, 3 stop all
    QElapsedTimer FLastRepaint;
};

// Registers the download page's factory with the main window.
void RegisterDownloadCenterPage();
