#pragma once
// The download page: views and commands the program core's downloads (the
// job list and the catalog of finished downloads, which the core owns and
// the page's engine fields refer to), turns search results into jobs, lists
// the running jobs with their progress and runs the commands on them. It
// follows the core's download events; a finished download goes on from the
// core to the library and now playing.
//
// Everything runs on the main thread. Jobs are named by their serial where a
// call crosses the event loop (the core's events, the removal of a job
// stopped by "stop all").
#include <QElapsedTimer>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <memory>
#include <vector>

#include "download/multilinkdownloadstate.h"
#include "foundation/ultralangtable.h"
#include "shell/core/coredownloads.h"
#include "shell/pages/downloads/downloadedmodel.h"
#include "shell/pages/downloads/downloadingmodel.h"
#include "shell/pages/downloads/downloadspagecontract.h"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TUltraLinkObject;
class TKvoDownloadedSongData;
class TKvoLocalDownItemObject;
class TKvoLocalDownloadManager;
class TKvoOnlineSongLinkDataItem;
class TKvoProgramCore;
class TKvoSongDownloadItemExData;
class TKvoSongSearchCacheItem;
class TKvoTargetFolderHistoryItem;
class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadMan;
class TUltraStream;
class TfmDownloadCenter;
class TfmDownloadSelector;

class TfmDownloadCenter : public QWidget, public TKvoDownloadPage {
public:
    TfmDownloadCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent = nullptr);
    ~TfmDownloadCenter() override;

    // What the page offers the main window (downloadspagecontract.h).
    QWidget* Widget() override { return this; }
    QList<uint32_t> DraggedSongIds(QObject* Source) override;

    void ApplyColumnTitles();
    void FitDownloadingHeader();

    TUltraMultiLinkDownloadMan* DownloadMan() const { return FDownloadMan.get(); }
    TKvoLocalDownloadManager* CatalogMan() const { return FCatalogMan.get(); }
    TUltraLangTable Lang{QStringLiteral("DownloadCenter")};

    // A new job for a search result, not started; nullptr (after a message
    // to the user) when no target path can be formed.
    // With Why given the refusal is told there instead of in a message box.
    TUltraMultiLinkDownloadItem* AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result, QString* Why = nullptr);
    // The new-download dialog on the target the naming rules gave Result:
    // Path as the user confirmed or changed it; false when cancelled. The
    // core's downloads ask it (ChooseTarget) while the dialog is on.
    bool ChooseTarget(const TKvoOnlineSongLinkDataItem* Result, QString& Path);
    TfmDownloadSelector* DownloadSelector();

    static QString GetStateText(const TUltraLangTable& Lang, TUltraMultiLinkDownloadState State);
    QString CellText(const TUltraMultiLinkDownloadItem* Job, int Column) const;
    // Why a failed job failed, in the page's language ("" for others).
    QString FailureText(const TUltraMultiLinkDownloadItem* Job) const;
    // The tool tip of a job's row: the state, and for a failed job its reason.
    QString RowToolTip(const TUltraMultiLinkDownloadItem* Job) const;
    // The state column: the state, or "Retrying" while the job's links
    // fail, its remaining-time column and tool tip then saying what the
    // last attempt met.
    QString StateText(const TUltraMultiLinkDownloadItem* Job) const;
    static bool Retrying(const TUltraMultiLinkDownloadItem* Job);

    // The running list with its tool bar: shown in the search page's lower
    // pane once that page exists, else on this page.
    QWidget* DownloadingPane() const override { return pnlDownloadingPane; }
    QTreeView* GetDownloadingTree() const { return treeDownloading; }
    // The search page may be closed first and take the list with it.
    QPointer<QWidget> pnlDownloadingPane;
    QPointer<QTreeView> treeDownloading;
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

    // The core's download events the page follows.
    void JobDownloadProgress(TJobSerial Serial);
    void MoveJobToCompleted(TUltraMultiLinkDownloadItem* Job);

    // ---- finished and deleted downloads
    TKvoLocalDownItemObject* ShownCatalog() const { return FShownCatalog; }
    void ShowCatalog(TKvoLocalDownItemObject* Catalog);
    QString DownloadedCellText(const TKvoLocalDownItemObject* Entry, int Column) const;
    // Adds a completed entry to the now-playing list; its index there or -1.
    int AddToNowPlaying(int CompletedIndex);

    QToolBar* pnlDownloadToolbar = nullptr;
    QLabel* lbDownloadedTitle = nullptr;
    QLabel* lbDownloadedCountTitle = nullptr;
    QLabel* lbDownloadedCount = nullptr;
    QToolButton* btnDownloadedFunctions = nullptr;
    QTreeView* treeDownloaded = nullptr;
    // The library songs of the selected finished downloads, in list order
    // (a file the library does not know yet is added to it); appends those
    // List lacks and says whether it appended one. Dragged songs are read
    // this way.
    bool GetSelectedSongItems(std::vector<class TKvoSongItem*>& List);
    TKvoDownloadedModel* DownloadedModel = nullptr;
    // The finished list's outside bars, which the skin draws; each shows only
    // while the list needs it, the horizontal one along the panel's bottom.
    QWidget* pnlDownloadedListResize = nullptr;
    QScrollBar* sbvbDownloaded = nullptr;
    QScrollBar* sbhbDownloaded = nullptr;
    // The catalog tree: a "Downloading" node, then every titled catalog
    // (children under their parents). Kept hidden; it follows the catalogs.
    QWidget* pnlCatalog = nullptr;
    QTreeWidget* tvDownloadCatalog = nullptr;
    void BuildCatalogTree();
    // The catalog a node of the tree stands for (nullptr for "Downloading").
    TKvoLocalDownItemObject* CatalogOfNode(const QTreeWidgetItem* Node) const;
    QMenu* pmDownloaded = nullptr;
    QAction* actOpenTargetFolder = nullptr;
    QAction* actDeleteDownloadedItem = nullptr;
    QAction* actPlayDownloadSongs = nullptr;
    QAction* actReSearchDownloadedItem = nullptr;
    QAction* actReDownloadTrashItems = nullptr;
    QAction* actSelectAllDownloaded = nullptr;
    QAction* actLocateDownloadedDisk = nullptr;
    QAction* actSwitchToDownloading = nullptr;
    QAction* actSwitchToDownloaded = nullptr;
    QAction* actSwitchToTrash = nullptr;

    void actOpenTargetFolderExecute();
    void actLocateDownloadedDiskExecute();
    void actPlayDownloadSongsExecute();
    void actDeleteDownloadedItemExecute();
    void actReSearchDownloadedItemExecute();
    void actReDownloadTrashItemsExecute();
    void actSelectAllDownloadedExecute();
    void actSwitchToDownloadingExecute();
    void actSwitchToDownloadedExecute();
    void actSwitchToTrashExecute();
    void treeDownloadedContextPopup(const QPoint& At);
    void btnDownloadedFunctionsClick();

    // Milliseconds between progress repaints; counts of repaints (tests).
    int RepaintInterval = 500;
    int ProgressRepaints = 0;

private:
    void FollowCore();
    void InitWindow();
    void InitDownloadedList();
    // Why told in Why when given, else shown in a message box.
    static void ToldOrShown(const QString& Text, QString* Why);
    TKvoLocalDownItemObject* DownloadedEntry(int Row) const;
    QList<int> SelectedDownloadedRows(bool ListOrder) const;
    QList<TUltraMultiLinkDownloadItem*> ChosenJobs() const;
    void UpdateSpeed();
    void changeEvent(QEvent* Event) override;

    TKvoProgramCore& FCore;
    TKvoPageServices& FServices;
    // The core's downloads (shell/core/coredownloads.h).
    std::unique_ptr<TUltraMultiLinkDownloadMan>& FDownloadMan;
    std::unique_ptr<TKvoLocalDownloadManager>& FCatalogMan;
    TKvoLocalDownItemObject* FShownCatalog = nullptr;
    TfmDownloadSelector* FSelector = nullptr;  // made on first use, kept
    QElapsedTimer FLastRepaint;
};
