/*
 * Shows the core's running downloads as a table with a tool bar and a context menu, and runs
 * resume, pause and delete on the rows chosen there. The constructor loads the downloads, builds
 * the widgets and then connects the core's signals. Those bring a job's serial to the model, which
 * repaints; CellText, StateText and RowToolTip turn a job into the words shown. Commands take
 * their jobs from ChosenJobs and act on the job or through the core. The pane and its tree can be
 * destroyed before the page, which is why code that runs later tests the tree pointer first.
 */
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "widgets/ultrapanels.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "download/downloadtargetpath.h"
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/formatexts.h"
#include "formats/formats.h"
#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultraexception.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvosongitem.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/programcore.h"
#include "shell/pages/downloads/fmdownloadselector.h"
#include "widgets/fmglobalresource.h"

namespace {
// Widths by column number, in the order of CellText's cases. FitDownloadingHeader takes them as
// least widths. A column added to the model needs its entry here, else its width is 0.
const int kColumnWidths[TKvoDownloadingModel::ColumnCount] = {160, 80, 80, 80, 40, 60, 100, 200, 160, 200};

// Null when the job carries no user data or data of another class, so the result must be tested
// before it is read.
TKvoSongDownloadItemExData* UserDataOf(const TUltraMultiLinkDownloadItem* Job) {
    return dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job));
}

}  // namespace

// FDownloadMan and FCatalogMan refer to the core's own smart pointers: the page sees whatever
// manager the core holds at the moment, and must not outlive the core.
TfmDownloadCenter::TfmDownloadCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent)
    : QWidget(Parent),
      FCore(Core),
      FServices(Services),
      FDownloadMan(Core.Downloads().DownloadMan),
      FCatalogMan(Core.Downloads().CatalogMan) {
    setObjectName(QStringLiteral("fmDownloadCenter"));
    // Loaded before the widgets are built, because InitWindow sets up the model and the catalog
    // tree over these lists.
    FCore.Downloads().Load();
    InitWindow();
    // Connected last: JobDownloadProgress uses DownloadingModel without a null test, so no signal
    // may arrive before InitWindow has made it.
    FollowCore();
}

// Both pointers are guarded ones. When the pane is already gone, or takes the tree with it here,
// they read null and delete does nothing.
TfmDownloadCenter::~TfmDownloadCenter() {
    // The running list may live in the search page: it goes with this page.
    delete pnlDownloadingPane.data();
    delete treeDownloading;  // the view goes before the model
    treeDownloading = nullptr;
}

// The page's connections to the core go with the page.
void TfmDownloadCenter::FollowCore() {
    connect(&FCore, &TKvoProgramCore::DownloadStateChanged, this, [this](TJobSerial Serial) {
        if (DownloadingModel) DownloadingModel->RepaintJob(Serial);
    });
    connect(&FCore, &TKvoProgramCore::DownloadFailed, this, [this](TJobSerial Serial) {
        if (DownloadingModel) DownloadingModel->RepaintJob(Serial);
    });
    // Progress goes through the throttle in JobDownloadProgress, while a state change or a failure
    // repaints its row at once.
    connect(&FCore, &TKvoProgramCore::DownloadProgress, this,
            [this](TJobSerial Serial) { JobDownloadProgress(Serial); });
    connect(&FCore, &TKvoProgramCore::DownloadsChanged, this, [this] {
        // The selection and the current row belong to the old list. Clearing them before the reset
        // keeps a command from landing on a job that has moved into such a row.
        if (treeDownloading) treeDownloading->selectionModel()->clear();
        if (DownloadingModel) DownloadingModel->Reset();
    });
    // A new finished entry shows at once in the finished list shown.
    connect(&FCore, &TKvoProgramCore::FinishedDownloadsChanged, this, [this] {
        if (FShownCatalog && FShownCatalog->Kind == TKvoLocalDownItemObject::kCompleteCatalog)
            ShowCatalog(FShownCatalog);
    });
}

// Builds the running list in a pane of its own, so that it can be lent to another page in one
// piece. The actions and the menu have the page as parent, not the pane, so ApplyColumnTitles can
// still set their texts when the pane is gone.
void TfmDownloadCenter::InitWindow() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    pnlDownloadingPane = new UltraPanels::TUltraPanel(this);
    pnlDownloadingPane->setObjectName(QStringLiteral("pnlDownloadingPane"));
    outer->addWidget(pnlDownloadingPane, 1);
    auto* box = new QVBoxLayout(pnlDownloadingPane);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    tbDownloading = new QToolBar(pnlDownloadingPane);
    tbDownloading->setObjectName(QStringLiteral("tbDownloading"));
    tbDownloading->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actResumeDownloadingSong = new QAction(this);
    actResumeDownloadingSong->setObjectName(QStringLiteral("actResumeDownloadingSong"));
    actPauseDownloadingSong = new QAction(this);
    actPauseDownloadingSong->setObjectName(QStringLiteral("actPauseDownloadingSong"));
    actDeleteDownloadingSong = new QAction(this);
    actDeleteDownloadingSong->setObjectName(QStringLiteral("actDeleteDownloadingSong"));
    actDeleteDownloadingSong->setShortcut(QKeySequence::Delete);
    // Delete works only while the focus is in a widget holding this action, or in a child of one,
    // so the key pressed elsewhere in the window removes no job. The tree gets the action below
    // for this reason.
    actDeleteDownloadingSong->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actSelectAllDownloading = new QAction(this);
    actSelectAllDownloading->setObjectName(QStringLiteral("actSelectAllDownloading"));
    connect(actResumeDownloadingSong, &QAction::triggered, this, [this] { actResumeDownloadingSongExecute(); });
    connect(actPauseDownloadingSong, &QAction::triggered, this, [this] { actPauseDownloadingSongExecute(); });
    connect(actDeleteDownloadingSong, &QAction::triggered, this, [this] { actDeleteDownloadingSongExecute(); });
    connect(actSelectAllDownloading, &QAction::triggered, this, [this] { actSelectAllDownloadingExecute(); });
    tbDownloading->addAction(actResumeDownloadingSong);
    tbDownloading->addAction(actPauseDownloadingSong);
    tbDownloading->addAction(actDeleteDownloadingSong);
    box->addWidget(tbDownloading);

    treeDownloading = new QTreeView(pnlDownloadingPane);
    treeDownloading->setObjectName(QStringLiteral("treeDownloading"));
    treeDownloading->setRootIsDecorated(false);
    treeDownloading->setUniformRowHeights(true);
    treeDownloading->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeDownloading->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeDownloading->setContextMenuPolicy(Qt::CustomContextMenu);
    treeDownloading->addAction(actDeleteDownloadingSong);
    DownloadingModel = new TKvoDownloadingModel(this);
    treeDownloading->setModel(DownloadingModel);
    // Comes after setModel, since a header has no sections before its view has a model.
    TKvoListSortModel::InstallHeaderSort(treeDownloading, kColumnWidths, TKvoDownloadingModel::ColumnCount);
    connect(treeDownloading, &QAbstractItemView::doubleClicked, this, [this] { treeDownloadingDblClick(); });
    pmDownloading = new QMenu(this);
    pmDownloading->setObjectName(QStringLiteral("pmDownloading"));
    pmDownloading->addAction(actResumeDownloadingSong);
    pmDownloading->addAction(actPauseDownloadingSong);
    pmDownloading->addSeparator();
    pmDownloading->addAction(actSelectAllDownloading);
    pmDownloading->addSeparator();
    pmDownloading->addAction(actDeleteDownloadingSong);
    // An item view reports this point in viewport coordinates. Mapped through the view itself, the
    // menu would open too high by the height of the header.
    connect(treeDownloading, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmDownloading->popup(treeDownloading->viewport()->mapToGlobal(At)); });
    box->addWidget(PlaceWithSkinScrollBars(treeDownloading, pnlDownloadingPane, "sbvbDownloading", "sbhbDownloading"),
                   1);
    InitDownloadedList();
    // The titles come last, since ApplyColumnTitles passes over an action or label that is still
    // null.
    ApplyColumnTitles();
}

// Runs at the end of InitWindow and again at each language change, so everything in it must bear
// being repeated.
void TfmDownloadCenter::ApplyColumnTitles() {
    actResumeDownloadingSong->setText(Lang.GetText(QStringLiteral("actResumeDownloadingSong")));
    actPauseDownloadingSong->setText(Lang.GetText(QStringLiteral("actPauseDownloadingSong")));
    actDeleteDownloadingSong->setText(Lang.GetText(QStringLiteral("actDeleteDownloadingSong")));
    actSelectAllDownloading->setText(Lang.GetText(QStringLiteral("actSelectAllDownloading")));
    // The object name is also the key of the text: renaming one of these actions needs the same
    // change in the language table.
    for (QAction* a : {actOpenTargetFolder, actDeleteDownloadedItem, actPlayDownloadSongs, actReSearchDownloadedItem,
                       actReDownloadTrashItems, actSelectAllDownloaded, actLocateDownloadedDisk, actSwitchToDownloading,
                       actSwitchToDownloaded, actSwitchToTrash})
        if (a) a->setText(Lang.GetText(a->objectName()));
    if (lbDownloadedTitle) lbDownloadedTitle->setText(Lang.GetText(QStringLiteral("lbDownloadedTitle")));
    if (lbDownloadedCountTitle) lbDownloadedCountTitle->setText(Lang.GetText(QStringLiteral("lbDownloadedCountTitle")));
    if (btnDownloadedFunctions) btnDownloadedFunctions->setText(Lang.GetText(QStringLiteral("btnDownloadedFunctions")));
    // The catalogs get their new titles before the tree is built again from them.
    if (FCatalogMan) FCatalogMan->UpdateCatalogTitles();
    BuildCatalogTree();
    if (DownloadingModel) {
        // This signal makes the view read the header texts again; the widths are fitted after it,
        // to the new titles.
        emit DownloadingModel->headerDataChanged(Qt::Horizontal, 0, TKvoDownloadingModel::ColumnCount - 1);
        FitDownloadingHeader();
    }
    if (DownloadedModel)
        emit DownloadedModel->headerDataChanged(Qt::Horizontal, 0, TKvoDownloadedModel::ColumnCount - 1);
}

void TfmDownloadCenter::FitDownloadingHeader() {
    // A short column (the connection count) is as wide as its title in the
    // language shown, so no language has its title cut.
    QHeaderView* header = treeDownloading ? treeDownloading->header() : nullptr;
    if (!header) return;
    // Applies the style and its font first, because the size hints below are measured with them.
    header->ensurePolished();
    // Column 4 has a least width of 40: a title that needs 55 makes it 55, one that needs 30
    // leaves it at 40. A width the user dragged is replaced too.
    for (int c = 0; c < TKvoDownloadingModel::ColumnCount; ++c)
        header->resizeSection(c, std::max(kColumnWidths[c], header->sectionSizeHint(c)));
}

void TfmDownloadCenter::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::LanguageChange) ApplyColumnTitles();
    QWidget::changeEvent(Event);
}

// Path goes in as the proposal and comes back as the dialog left it, after a cancel too, so the
// caller must look at the result before using it. The settings are read on every call because the
// dialog object is kept between calls.
bool TfmDownloadCenter::ChooseTarget(const TKvoOnlineSongLinkDataItem* Result, QString& Path) {
    TfmDownloadSelector* dialog = DownloadSelector();
    dialog->LoadSettings();
    dialog->TargetPath = Path;
    const bool ok = dialog->Execute(Result);
    Path = dialog->TargetPath;
    return ok;
}

TfmDownloadSelector* TfmDownloadCenter::DownloadSelector() {
    // The parent is the top-level window the page sits in at the first call; that window owns the
    // dialog from then on.
    if (!FSelector) FSelector = new TfmDownloadSelector(FCore.Downloads().FolderHistory.get(), window());
    return FSelector;
}

// Waiting and stopping have no text, so callers must reckon with an empty result. For the other
// states the state's name is the key in the language table.
QString TfmDownloadCenter::GetStateText(const TUltraLangTable& Lang, TUltraMultiLinkDownloadState State) {
    if (State == mldsWaiting || State == mldsStopping) return {};
    return Lang.GetText(QLatin1String(MultiLinkDownloadStateName(State)));
}

QString TfmDownloadCenter::CellText(const TUltraMultiLinkDownloadItem* Job, int Column) const {
    const bool downloading = Job->DownloadState() == mldsDownloading;
    switch (Column) {
    case 0: return Job->Title;
    case 1: {
        // A target size of 0 shows 0.00% instead of dividing by zero; 3 MB of 4 MB gives 75.00%.
        const double p =
            Job->TargetFileSize > 0 ? double(Job->DownloadedSize()) / double(Job->TargetFileSize) * 100 : 0;
        return QString::asprintf("%.2f%%", p);
    }
    case 2: return QString::asprintf("%.2fM", double(Job->TargetFileSize) / 1048576.0);
    case 3:
        if (!downloading) return {};
        // From 1048576 bytes a second the unit changes: 1572864 shows as 1.50MB/s, 524288 as
        // 512.00KB/s.
        if (Job->DownloadSpeed >= 1048576) return QString::asprintf("%.2fMB/s", Job->DownloadSpeed / 1048576.0);
        return QString::asprintf("%.2fKB/s", Job->DownloadSpeed / 1024.0);
    case 4: return QString::number(Job->Urls()->GetCount());
    case 5: return StateText(Job);
    case 6: {
        // No time is left to tell while the links fail: the column says
        // what the last attempt met instead.
        if (Retrying(Job)) return TKvoCoreDownloads::AttemptText(Lang, Job->LastAttempt);
        // Also guards the division below: with no speed the cell stays empty.
        if (!downloading || Job->DownloadSpeed <= 0) return {};
        // Whole seconds, a half going to the even neighbour in the default rounding mode: 10485760
        // bytes left at 4194304 a second make 2.5, which becomes 2 and is passed on as 2000.
        const double secs = std::nearbyint(double(Job->TargetFileSize - Job->DownloadedSize()) / Job->DownloadSpeed);
        return FormatTimeLength(true, 0, 0, int64_t(secs) * 1000);
    }
    case 7: {
        const TKvoSongDownloadItemExData* data = UserDataOf(Job);
        return data && data->SearchResult ? data->SearchResult->SearchKeyword : QString();
    }
    case 8: {
        const QString path = Job->GetFinalPath();
        // Looks for both separators, as a path from another system may use one that QFileInfo does
        // not split at here. In D:\Music\a.mp3 the last one is at index 8, so mid(9) gives a.mp3.
        // With no separator cut is -1 and the whole text is the name.
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        return Job->PathUnusable() ? path.mid(cut + 1) : QFileInfo(path).fileName();
    }
    case 9: {
        const QString path = Job->GetFinalPath();
        if (Job->PathUnusable()) {
            // Another system's path: shown as it was stored.
            const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
            return cut < 0 ? QString() : path.left(cut + 1);
        }
        // The slash is added by hand, so an empty path is tested first; it would otherwise show as
        // a lone slash.
        return path.isEmpty() ? QString() : QFileInfo(path).absolutePath() + QLatin1Char('/');
    }
    default: return {};
    }
}

QString TfmDownloadCenter::FailureText(const TUltraMultiLinkDownloadItem* Job) const {
    return TKvoCoreDownloads::FailureText(Lang, Job);
}

// A last attempt counts only in these two states. In any other the state column shows the plain
// state and the remaining time stays empty, even if LastAttempt still holds something.
bool TfmDownloadCenter::Retrying(const TUltraMultiLinkDownloadItem* Job) {
    const TUltraMultiLinkDownloadState state = Job->DownloadState();
    return (state == mldsRequiring || state == mldsDownloading) && !Job->LastAttempt.IsEmpty();
}

QString TfmDownloadCenter::StateText(const TUltraMultiLinkDownloadItem* Job) const {
    if (Retrying(Job)) return Lang.GetText(QStringLiteral("DownloadRetryingState"));
    return GetStateText(Lang, Job->DownloadState());
}

QString TfmDownloadCenter::RowToolTip(const TUltraMultiLinkDownloadItem* Job) const {
    // The server's, the transfer library's or the system's own words follow
    // the reason on a line of their own.
    auto withWords = [](const QString& Text, const QString& Words) {
        // Words that are empty or merely repeat the reason add no second line.
        return Words.isEmpty() || Words == Text ? Text : Text + QLatin1Char('\n') + Words;
    };
    if (Retrying(Job))
        return withWords(Lang.GetText(QStringLiteral("DownloadRetrying"))
                             .arg(TKvoCoreDownloads::AttemptText(Lang, Job->LastAttempt)),
                         Job->LastAttempt.Text);
    const QString state = StateText(Job);
    const QString why = FailureText(Job);
    if (why.isEmpty()) return state;
    // A waiting or stopping job has no state text, so its reason stands alone, without a leading
    // colon.
    return withWords(state.isEmpty() ? why : state + QStringLiteral(": ") + why, TKvoCoreDownloads::FailureWords(Job));
}

TUltraMultiLinkDownloadItem* TfmDownloadCenter::AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result,
                                                                   QString* Why) {
    QString why;
    TUltraMultiLinkDownloadItem* job = FCore.Downloads().AddSearchResultJob(Result, why);
    // A null job with an empty reason goes back to the caller without any message.
    if (!job && !why.isEmpty()) ToldOrShown(why, Why);
    return job;
}

// With neither Why nor the global resource object there is nowhere to tell the text, and it is
// dropped.
void TfmDownloadCenter::ToldOrShown(const QString& Text, QString* Why) {
    if (Why) *Why = Text;
    else if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(Text, mtWarning, mbOK);
}

void TfmDownloadCenter::UpdateSpeed() { FCore.Downloads().TellSpeedChanged(); }

// With fewer than two rows selected the current row decides, even if it is not selected itself.
// The list is empty when that row has no job. A row number serves directly as the job's index in
// the engine's list.
QList<TUltraMultiLinkDownloadItem*> TfmDownloadCenter::ChosenJobs() const {
    QList<TUltraMultiLinkDownloadItem*> jobs;
    if (!treeDownloading) return jobs;
    const QModelIndexList rows = treeDownloading->selectionModel()->selectedRows();
    if (rows.size() < 2) {
        if (TUltraMultiLinkDownloadItem* job = FDownloadMan->GetJob(treeDownloading->currentIndex().row())) jobs << job;
        return jobs;
    }
    // selectedRows promises no order. Sorting turns rows 5, 2, 3 into 2, 3, 5, so commands work
    // through the jobs in list order.
    QList<int> order;
    for (const QModelIndex& r : rows) order << r.row();
    std::sort(order.begin(), order.end());
    for (int r : order) jobs << FDownloadMan->GetJob(r);
    return jobs;
}

void TfmDownloadCenter::actResumeDownloadingSongExecute() {
    // Offline, nothing is started; without the global resource object the page counts as online.
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) return;
    const QList<TUltraMultiLinkDownloadItem*> jobs = ChosenJobs();
    // Override cursors are stacked, so each one set needs its restore. The list is const, which
    // keeps this test and the one after the loop in step.
    if (jobs.size() > 1) QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TUltraMultiLinkDownloadItem* job : jobs) {
        job->LoadCfg();
        job->Start();
    }
    if (jobs.size() > 1) QApplication::restoreOverrideCursor();
}

void TfmDownloadCenter::actPauseDownloadingSongExecute() {
    for (TUltraMultiLinkDownloadItem* job : ChosenJobs()) FCore.Downloads().PauseJob(job);
    // Told once after the loop rather than for each job.
    UpdateSpeed();
}

// Stops the chosen jobs, deletes their files and takes them off the list once the user agrees. The
// clearing, the reset and the two saves at the end run in every case, also after a No or with
// nothing chosen.
void TfmDownloadCenter::actDeleteDownloadingSongExecute() {
    const QList<TUltraMultiLinkDownloadItem*> jobs = ChosenJobs();
    if (!jobs.isEmpty() && fmGlobalResource) {
        const QString question = jobs.size() == 1
                                     ? Lang.GetText(QStringLiteral("PromptDeleteDirectlyDownloadingSong"))
                                           .arg(TUltraText::ReadableCut(jobs[0]->Title))
                                     : Lang.GetText(QStringLiteral("PromptDeleteSongDownloadingSongsDirectly"));
        // The jobs are named by serial across the question: the engine keeps
        // running while it is open and may finish one of them.
        QList<TJobSerial> serials;
        for (auto* job : jobs) serials << job->Serial();
        if (fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) {
            if (serials.size() > 1) QApplication::setOverrideCursor(Qt::WaitCursor);
            DownloadingModel->Reset();
            for (TJobSerial serial : serials) {
                TUltraMultiLinkDownloadItem* job = FCore.Downloads().FindJob(serial);
                // The job left the list while the question was open, so nothing remains to be done
                // for it.
                if (!job) continue;
                // Cleared before Stop, so that stopping a job about to be removed does not call
                // its handler.
                job->OnStop = nullptr;
                job->Stop();
                job->DeleteFiles(false);
                // Comes last because the files are deleted through the job; the pointer is not
                // used after this.
                FCore.Downloads().RemoveJob(job);
            }
            if (serials.size() > 1) QApplication::restoreOverrideCursor();
        }
    }
    if (treeDownloading) treeDownloading->selectionModel()->clear();
    DownloadingModel->Reset();
    FCore.Downloads().SaveDownloadingItems();
    FCore.Downloads().SaveCatalogs();
}

void TfmDownloadCenter::actSelectAllDownloadingExecute() {
    if (treeDownloading) treeDownloading->selectAll();
}

// The job under the current row only decides which command runs; the command then takes its own
// jobs from ChosenJobs. For an active job that is the delete command, which asks before it removes
// anything.
void TfmDownloadCenter::treeDownloadingDblClick() {
    TUltraMultiLinkDownloadItem* job =
        treeDownloading ? FDownloadMan->GetJob(treeDownloading->currentIndex().row()) : nullptr;
    if (!job) return;
    if (job->IsActive()) actDeleteDownloadingSongExecute();
    else actResumeDownloadingSongExecute();
}

// Throttles progress repaints, dropping events that come too early. With an interval of 500,
// events at 0, 200, 500 and 501 ms repaint at 0 and 501; the first one passes because the timer is
// not valid yet.
void TfmDownloadCenter::JobDownloadProgress(TJobSerial Serial) {
    if (FLastRepaint.isValid() && FLastRepaint.elapsed() <= RepaintInterval) return;
    if (DownloadingModel->RowOfJob(Serial) >= 0) {
        // Repaints every row, not just this job's, so that progress of other jobs dropped during
        // the interval shows as well.
        DownloadingModel->RepaintAll();
        ++ProgressRepaints;
    }
    // The interval starts again even when the job had no row.
    FLastRepaint.start();
}

// ---- the contract

TKvoDownloadPage* CreateDownloadPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    // A given Parent owns the page. The contract class has a protected destructor, so callers
    // cannot delete the page through the pointer they get.
    auto* page = new TfmDownloadCenter(Core, Services, Parent);
    Core.Downloads().LoadFolderHistory();
    return page;
}
