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

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "library/kvosongitem.h"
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
#include "foundation/ultrautils.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "download/downloadtargetpath.h"
#include "shell/pages/downloads/fmdownloadselector.h"
#include "shell/common/targetfolderhistory.h"
#include "widgets/fmglobalresource.h"

namespace {
const int kColumnWidths[TKvoDownloadingModel::ColumnCount] = {160, 80, 80, 80, 40, 60, 100, 200, 160, 200};

TKvoMediaPlayerSetDownload* DownloadSettings() {
    return fmGlobalResource && fmGlobalResource->PlayerSettings ? fmGlobalResource->PlayerSettings->Download
                                                                : nullptr;
}

TKvoSongDownloadItemExData* UserDataOf(const TUltraMultiLinkDownloadItem* Job) {
    return dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job));
}

}  // namespace

TfmDownloadCenter::TfmDownloadCenter(TKvoDownloadPageNeeds& Needs, QWidget* Parent) : QWidget(Parent), FNeeds(Needs) {
    setObjectName(QStringLiteral("fmDownloadCenter"));
    CreateManagers();
    InitWindow();
}

TfmDownloadCenter::~TfmDownloadCenter() {
    // The running list may live in the search page: it goes with this page.
    delete pnlDownloadingPane.data();
    if (FDownloadMan) {
        for (int i = 0; i < FDownloadMan->ItemCount(); ++i) {
            TUltraMultiLinkDownloadItem* job = FDownloadMan->GetJob(i);
            job->OnStop = nullptr;
            SetJobUserData(job, nullptr);
        }
        FDownloadMan->OnItemDownloadComplete = nullptr;
        FDownloadMan->OnItemDownloadFailed = nullptr;
        FDownloadMan->OnItemDownloadProgress = nullptr;
        FDownloadMan->OnItemDownloadNotifySpeed = nullptr;
        FDownloadMan->OnItemDownloadStateChanged = nullptr;
    }
    delete treeDownloading;  // the view goes before the model's jobs
    treeDownloading = nullptr;
    FDownloadMan.reset();
    FUserData.clear();
    FCatalogMan.reset();
}

void TfmDownloadCenter::CreateManagers() {
    FDownloadMan = std::make_unique<TUltraMultiLinkDownloadMan>();
    FDownloadMan->OnItemDownloadComplete = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobDownloadComplete(Job);
    };
    FDownloadMan->OnItemDownloadFailed = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobDownloadFailed(Job);
    };
    FDownloadMan->OnItemDownloadProgress = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job,
                                                  qint64) { JobDownloadProgress(Job); };
    FDownloadMan->OnItemDownloadNotifySpeed = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        if (DownloadingModel) DownloadingModel->RepaintJob(Job->Serial());
        UpdateSpeed();
    };
    FDownloadMan->OnItemDownloadStateChanged = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job,
                                                      TUltraMultiLinkDownloadState) {
        if (DownloadingModel) DownloadingModel->RepaintJob(Job->Serial());
        UpdateSpeed();
    };
    FDownloadMan->OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        LoadJobUserData(Job, Stream);
    };
    FDownloadMan->OnSaveUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        SaveJobUserData(Job, Stream);
    };
    FCatalogMan = std::make_unique<TKvoLocalDownloadManager>();
    FCatalogMan->Language = Lang;
    // Catalog entries own their user data: the node frees it with its job.
    FCatalogMan->OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto data = std::make_unique<TKvoSongDownloadItemExData>();
        data->Job = Job;
        data->LoadFromStream(Stream);
        data->SetCatalogItem(data->CatalogTitle.isEmpty() ? nullptr
                                                           : FCatalogMan->FindCatalogByTitle(data->CatalogTitle));
        SetJobUserData(Job, data.release());
    };
    FCatalogMan->OnSaveUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        SaveJobUserData(Job, Stream);
    };
    FStopMode = TStopMode::None;
    FFolderHistory = std::make_unique<TKvoTargetFolderHistoryItem>();
    LoadDownloadingItems();
    LoadCatalogs();
    // The job list is read before the catalogs: a restored job's catalog
    // is found now, so the finished download still lands in it.
    for (int i = 0; i < FDownloadMan->ItemCount(); ++i) {
        TKvoSongDownloadItemExData* data = UserDataOf(FDownloadMan->GetJob(i));
        if (data && !data->Catalog() && !data->CatalogTitle.isEmpty())
            data->SetCatalogItem(FCatalogMan->FindCatalogByTitle(data->CatalogTitle));
    }
}

void TfmDownloadCenter::LoadJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    Job->OnStop = [this](TUltraMultiLinkDownloadItem* J) { JobStopped(J); };
    auto data = std::make_unique<TKvoSongDownloadItemExData>();
    data->Job = Job;
    SetJobUserData(Job, data.get());
    TKvoSongDownloadItemExData* raw = data.get();
    FUserData.push_back(std::move(data));
    raw->LoadFromStream(Stream);
    raw->SetCatalogItem(raw->CatalogTitle.isEmpty() || !FCatalogMan ? nullptr
                                                                    : FCatalogMan->FindCatalogByTitle(raw->CatalogTitle));
}

void TfmDownloadCenter::SaveJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    if (TKvoSongDownloadItemExData* data = UserDataOf(Job)) data->SaveToStream(Stream);
}

void TfmDownloadCenter::FreeJobUserData(TUltraMultiLinkDownloadItem* Job) {
    TUltraComponent* data = JobUserData(Job);
    SetJobUserData(Job, nullptr);
    if (!data) return;
    std::erase_if(FUserData, [data](const auto& d) { return d.get() == data; });
}

// User data read for a job the list then dropped belongs to no job.
void TfmDownloadCenter::PruneUserData() {
    std::erase_if(FUserData, [this](const auto& d) {
        for (int i = 0; i < FDownloadMan->ItemCount(); ++i)
            if (JobUserData(FDownloadMan->GetJob(i)) == d.get()) return false;
        return true;
    });
}

void TfmDownloadCenter::LoadDownloadingItems() {
    const QString file = AppPath() + QStringLiteral("DownloadingItems.dat");
    if (QFileInfo::exists(file)) {
        try {
            FDownloadMan->LoadFromFile(file);
        } catch (const std::exception& e) {
            qWarning("Download list not read: %s", e.what());
        }
    }
    PruneUserData();
    // A resume file whose save was cut off (a crash, a kill) left its
    // temporary file beside the song; each job's folder is cleared of them
    // once.
    QSet<QString> folders;
    for (int i = 0; i < FDownloadMan->ItemCount(); ++i) {
        if (FDownloadMan->GetJob(i)->PathUnusable()) continue;  // names no folder here
        const QString path = FDownloadMan->GetJob(i)->GetFinalPath();
        if (path.isEmpty()) continue;
        QString folder = path;
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        folder = QFileInfo(folder).path();
        if (!folders.contains(folder)) {
            folders.insert(folder);
            SafeSaveFile::RemoveStale(PlatformPath::ToNative(folder));
        }
    }
}

void TfmDownloadCenter::LoadCatalogs() {
    const QString file = AppPath() + QStringLiteral("LocalDownMan.dat");
    bool loaded = false;
    if (QFileInfo::exists(file)) {
        try {
            FCatalogMan->LoadFromFile(file);
            loaded = FCatalogMan->CompleteCatalog() && FCatalogMan->TrashCatalog();
        } catch (const std::exception& e) {
            qWarning("Download catalog not read: %s", e.what());
        }
    }
    if (!loaded) FCatalogMan->InitCatalogs();
}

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
    connect(treeDownloading, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmDownloading->popup(treeDownloading->viewport()->mapToGlobal(At)); });
    box->addWidget(PlaceWithSkinScrollBars(treeDownloading, pnlDownloadingPane, "sbvbDownloading", "sbhbDownloading"), 1);
    InitDownloadedList();
    ApplyColumnTitles();
}

void TfmDownloadCenter::ApplyColumnTitles() {
    actResumeDownloadingSong->setText(Lang.GetText(QStringLiteral("actResumeDownloadingSong")));
    actPauseDownloadingSong->setText(Lang.GetText(QStringLiteral("actPauseDownloadingSong")));
    actDeleteDownloadingSong->setText(Lang.GetText(QStringLiteral("actDeleteDownloadingSong")));
    actSelectAllDownloading->setText(Lang.GetText(QStringLiteral("actSelectAllDownloading")));
    for (QAction* a : {actOpenTargetFolder, actDeleteDownloadedItem, actPlayDownloadSongs, actReSearchDownloadedItem,
                       actReDownloadTrashItems, actSelectAllDownloaded, actLocateDownloadedDisk, actSwitchToDownloading,
                       actSwitchToDownloaded, actSwitchToTrash})
        if (a) a->setText(Lang.GetText(a->objectName()));
    if (lbDownloadedTitle) lbDownloadedTitle->setText(Lang.GetText(QStringLiteral("lbDownloadedTitle")));
    if (lbDownloadedCountTitle) lbDownloadedCountTitle->setText(Lang.GetText(QStringLiteral("lbDownloadedCountTitle")));
    if (btnDownloadedFunctions) btnDownloadedFunctions->setText(Lang.GetText(QStringLiteral("btnDownloadedFunctions")));
    if (FCatalogMan) FCatalogMan->UpdateCatalogTitles();
    BuildCatalogTree();
    if (DownloadingModel) emit DownloadingModel->headerDataChanged(Qt::Horizontal, 0, TKvoDownloadingModel::ColumnCount - 1);
    if (DownloadedModel) emit DownloadedModel->headerDataChanged(Qt::Horizontal, 0, TKvoDownloadedModel::ColumnCount - 1);
}

void TfmDownloadCenter::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::LanguageChange) ApplyColumnTitles();
    QWidget::changeEvent(Event);
}

int TfmDownloadCenter::DownloadingCount() const { return FDownloadMan->ItemCount(); }

int TfmDownloadCenter::DownloadedCount() const {
    const TKvoLocalDownItemObject* done = FCatalogMan->CompleteCatalog();
    return done ? done->GetCount() : 0;
}

void TfmDownloadCenter::SaveDownloads() {
    SaveTargetFolderHistory();
    SaveAll();
}

TJobSerial TfmDownloadCenter::DownloadSearchResult(TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath,
                                                   QString& Why) {
    Why.clear();
    if (!Result) return 0;
    TUltraMultiLinkDownloadItem* job = AddSearchResultJob(Result, &Why);
    if (!job) return 0;
    const TJobSerial serial = job->Serial();
    QString chosen = TargetPath;
    const TKvoMediaPlayerSetDownload* s = DownloadSettings();
    if (chosen.isEmpty() && s && s->DownloadSelectorVisible) {
        TfmDownloadSelector* dialog = DownloadSelector();
        dialog->LoadSettings();
        dialog->TargetPath = job->GetFinalPath();
        const bool ok = dialog->Execute(Result);
        job = FindJob(serial);
        if (!ok || !job) {
            if (job) {
                DownloadingModel->Reset();
                RemoveJob(job);
                DownloadingModel->Reset();
            }
            return 0;  // the user cancelled
        }
        chosen = dialog->TargetPath;
    }
    if (!chosen.isEmpty() && chosen != job->GetFinalPath()) {
        const QFileInfo info(chosen);
        if (info.fileName().isEmpty() || !QDir().mkpath(info.path())) {
            Why = Lang.GetText(QStringLiteral("PromptDownloadTargetRefused")).arg(Result->Title);
            DownloadingModel->Reset();
            RemoveJob(job);
            DownloadingModel->Reset();
            return 0;
        }
        job->SetTargetPath(FreeTargetPath(info.absoluteFilePath()));
        FFolderHistory->AddFolder(info.absolutePath());
    }
    SaveDownloadingItems();
    job->Start();
    DownloadingModel->Reset();
    return serial;
}

TfmDownloadSelector* TfmDownloadCenter::DownloadSelector() {
    if (!FSelector) FSelector = new TfmDownloadSelector(FFolderHistory.get(), window());
    return FSelector;
}

void TfmDownloadCenter::LoadTargetFolderHistory() {
    const TKvoMediaPlayerSetDownload* s = DownloadSettings();
    FFolderHistory->LoadFromIni(AppPath() + AppIniFileName(), s ? s->DownloadTargetFolder : QString());
}

void TfmDownloadCenter::SaveTargetFolderHistory() {
    FFolderHistory->SaveToIni(AppPath() + AppIniFileName());
    IniFile::FlushAll();
}

void TfmDownloadCenter::ApplyDownloadSettings() {
    const TKvoMediaPlayerSetDownload* s = DownloadSettings();
    if (!s) return;
    FDownloadMan->SetMaxDownloadJobCount(s->MaxDownloadJobCount);
    FDownloadMan->MaxDownloadThreadCount = s->MaxDownloadThreadCount;
    FDownloadMan->MaxRetryCount = s->MaxDownloadRetryCount;
}

QString TfmDownloadCenter::GetStateText(const TUltraLangTable& Lang, TUltraMultiLinkDownloadState State) {
    if (State == mldsWaiting || State == mldsStopping) return {};
    return Lang.GetText(QLatin1String(MultiLinkDownloadStateName(State)));
}

QString TfmDownloadCenter::CellText(const TUltraMultiLinkDownloadItem* Job, int Column) const {
    const bool downloading = Job->DownloadState() == mldsDownloading;
    switch (Column) {
    case 0: return Job->Title;
    case 1: {
        const double p = Job->TargetFileSize > 0 ? double(Job->DownloadedSize()) / double(Job->TargetFileSize) * 100 : 0;
        return QString::asprintf("%.2f%%", p);
    }
    case 2: return QString::asprintf("%.2fM", double(Job->TargetFileSize) / 1048576.0);
    case 3:
        if (!downloading) return {};
        if (Job->DownloadSpeed >= 1048576) return QString::asprintf("%.2fMB/s", Job->DownloadSpeed / 1048576.0);
        return QString::asprintf("%.2fKB/s", Job->DownloadSpeed / 1024.0);
    case 4: return QString::number(Job->Urls()->GetCount());
    case 5: return GetStateText(Lang, Job->DownloadState());
    case 6: {
        if (!downloading || Job->DownloadSpeed <= 0) return {};
        const double secs = std::nearbyint(double(Job->TargetFileSize - Job->DownloadedSize()) / Job->DownloadSpeed);
        return FormatTimeLength(true, 0, 0, int64_t(secs) * 1000);
    }
    case 7: {
        const TKvoSongDownloadItemExData* data = UserDataOf(Job);
        return data && data->SearchResult ? data->SearchResult->SearchKeyword : QString();
    }
    case 8: {
        const QString path = Job->GetFinalPath();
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
        return path.isEmpty() ? QString() : QFileInfo(path).absolutePath() + QLatin1Char('/');
    }
    default: return {};
    }
}

QString TfmDownloadCenter::FailureText(const TUltraMultiLinkDownloadItem* Job) const {
    if (!Job || Job->DownloadState() != mldsDownloadFailed) return {};
    const QString name = QLatin1String(DownloadFailReasonName(Job->FailReason));
    if (name.isEmpty()) return Job->ErrorText;
    QString text = Lang.GetText(QStringLiteral("DownloadFail_") + name);
    if (text.contains(QLatin1String("%1"))) text = text.arg(Job->FailDetail);
    return text;
}

QString TfmDownloadCenter::RowToolTip(const TUltraMultiLinkDownloadItem* Job) const {
    const QString state = GetStateText(Lang, Job->DownloadState());
    const QString why = FailureText(Job);
    if (why.isEmpty()) return state;
    return state.isEmpty() ? why : state + QStringLiteral(": ") + why;
}

QString TfmDownloadCenter::BuildTargetPath(const TSongNaming& Song, const QString& Path, int SongType) const {
    TKvoTargetNameParts parts;
    const TKvoMediaPlayerSetDownload* s = DownloadSettings();
    parts.Folder = s ? s->DownloadTargetFolder : QString();
    parts.Artist = Song.Artist;
    parts.Title = Song.Title;
    parts.LinkPath = Path;
    parts.SongType = SongType;
    const TUltraLangTable global(QStringLiteral("LocalGlobal"));
    for (int l = ulEnglish; l <= ulChineseBig5; ++l)
        parts.UntitledArtist += global.GetTextIn(QStringLiteral("UntitledArtist"), l) + QLatin1Char('\n');
    return BuildDownloadTargetPath(parts);
}

QString TfmDownloadCenter::FreeTargetPath(const QString& Path) const {
    // The engine keeps the name of a file that exists (a finished job read
    // back): a new job must never be handed an existing song, or it would
    // write over it.
    if (Path.isEmpty() || !QFileInfo::exists(Path)) return Path;
    return TUltraMultiLinkDownloadMan::MakeNumberedPath(FDownloadMan.get(), Path, nullptr);
}

TUltraMultiLinkDownloadItem* TfmDownloadCenter::AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result,
                                                                   QString* Why) {
    if (!Result) return nullptr;
    // The path comes first: a result that cannot be named never becomes a job.
    const TKvoOnlineSongMultiUrlItem* first = Result->Urls ? Result->FirstUrl() : nullptr;
    const TSongNaming song{Result->Artist, Result->Title};
    const QString path = FreeTargetPath(BuildTargetPath(song, first ? first->Url : QString(), Result->FormatType));
    if (path.isEmpty()) {
        if (Why) *Why = Lang.GetText(QStringLiteral("PromptDownloadTargetRefused")).arg(Result->Title);
        else if (fmGlobalResource)
            fmGlobalResource->ShowMessageDlg(Lang.GetText(QStringLiteral("PromptDownloadTargetRefused")).arg(Result->Title),
                                             mtWarning, mbOK);
        return nullptr;
    }
    TUltraMultiLinkDownloadItem* job = FDownloadMan->AddItem();
    job->OnStop = [this](TUltraMultiLinkDownloadItem* J) { JobStopped(J); };
    auto data = std::make_unique<TKvoSongDownloadItemExData>();
    data->SearchResult->Assign(Result);
    data->Job = job;
    data->SetCatalogItem(FCatalogMan->CompleteCatalog());
    const int urls = Result->Urls ? Result->Urls->GetCount() : 0;
    data->ResetUrlEntries(urls);
    for (int i = 0; i < urls; ++i) {
        const QString url = Result->Urls->GetUrlItem(i)->Url;
        // The two best links get two connections each.
        TUltraMultiLinkDownloadUrlItem* link = job->AddUrl(url);
        if (i < 2) link = job->AddUrl(url);
        data->GetEntry(i)->SetLink(link);
    }
    SetJobUserData(job, data.get());
    FUserData.push_back(std::move(data));
    job->SetTargetPath(path);
    const QString artist = song.Artist.trimmed(), title = song.Title.trimmed();
    job->Title = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
    job->TargetFileSize = Result->FileSize;
    DownloadingModel->Reset();
    return job;
}

int TfmDownloadCenter::DownloadSearchCacheItem(const TKvoSongSearchCacheItem* Request) {
    // The groups come in the order the link search accepted them, the
    // closest matches first.
    const TKvoOnlineSongLinkDataItem* Best = nullptr;
    for (int i = 0; Request && Request->Groups && i < Request->Groups->GetCount() && !Best; ++i)
        if (const TKvoSongSearchSongLinksGroupItem* g = Request->Groups->GetGroupItem(i))
            if (g->Result && g->Result->Urls && g->Result->Urls->GetCount() > 0) Best = g->Result.get();
    if (!Best) return -1;
    TUltraMultiLinkDownloadItem* job = AddSearchResultJob(Best);
    if (!job) return -1;
    SaveDownloadingItems();
    job->Start();
    return FDownloadMan->IndexOfItem(job);
}

bool TfmDownloadCenter::SaveDownloadingItems() {
    QString problem;
    try {
        SaveToFileIfChanged(FDownloadMan.get(), AppPath() + QStringLiteral("DownloadingItems.dat"));
        if (!FDownloadMan->UnsavedResumeFiles().isEmpty())
            problem = Lang.GetText(QStringLiteral("PromptMsg_ResumeFilesNotSaved"))
                          .arg(FDownloadMan->UnsavedResumeFiles().join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        qWarning("Download list not saved: %s", e.what());
        problem = Lang.GetText(QStringLiteral("PromptMsg_DownloadListNotSaved")).arg(QString::fromLocal8Bit(e.what()));
    }
    if (problem.isEmpty()) {
        FSaveProblemTold = false;
        return true;
    }
    // Saves come after every change and at quit: the same trouble is told
    // once, not at each of them.
    if (!FSaveProblemTold) {
        FSaveProblemTold = true;
        FNeeds.Notify(Lang.GetText(QStringLiteral("PromptTitle_DownloadListNotSaved")), problem);
    }
    return false;
}

void TfmDownloadCenter::SaveCatalogs() {
    try {
        SaveToFileIfChanged(FCatalogMan.get(), AppPath() + QStringLiteral("LocalDownMan.dat"));
    } catch (const std::exception& e) {
        qWarning("Download catalog not saved: %s", e.what());
    }
}

void TfmDownloadCenter::SaveAll() {
    SaveDownloadingItems();
    SaveCatalogs();
}

TUltraMultiLinkDownloadItem* TfmDownloadCenter::FindJob(TJobSerial Serial) const {
    for (int i = 0; i < FDownloadMan->ItemCount(); ++i)
        if (FDownloadMan->GetJob(i)->Serial() == Serial) return FDownloadMan->GetJob(i);
    return nullptr;
}

QString TfmDownloadCenter::FinishedJobPath(TJobSerial Serial) const {
    const TUltraMultiLinkDownloadItem* job = FindJob(Serial);
    return job && job->DownloadState() == mldsDownloadDone ? job->GetFinalPath() : QString();
}

void TfmDownloadCenter::RemoveJob(TUltraMultiLinkDownloadItem* Job) {
    Job->OnStop = nullptr;
    FreeJobUserData(Job);
    FDownloadMan->RemoveItem(Job);
    // A job removed while it ran sends no state change any more: the total
    // speed is taken again without it.
    UpdateSpeed();
}

void TfmDownloadCenter::RemoveFinishedJob(TJobSerial Serial) {
    try {
        TUltraMultiLinkDownloadItem* job = FindJob(Serial);
        if (!job) return;
        DownloadingModel->Reset();
        if (treeDownloading) treeDownloading->selectionModel()->clear();
        RemoveJob(job);
        DownloadingModel->Reset();
        SaveDownloadingItems();
    } catch (...) {
        qWarning("Removing a finished download failed");
    }
}

void TfmDownloadCenter::StopAllDownloads() {
    if (FDownloadMan->ItemCount() > 0) FStopMode = TStopMode::StopAll;
    QList<TJobSerial> serials;
    for (int i = FDownloadMan->ItemCount() - 1; i >= 0; --i)
        if (TUltraMultiLinkDownloadItem* job = FDownloadMan->GetJob(i)) {
            serials << job->Serial();
            job->Stop();
        }
    FDownloadMan->StopSpeedTimer();
    // A job that was running is broken off without its stop handler being
    // called: it is removed here like the others, after every stop returned.
    if (!serials.isEmpty()) StopAllRemoval(serials);
}

void TfmDownloadCenter::StopAllRemoval(const QList<TJobSerial>& Serials) {
    QMetaObject::invokeMethod(
        this,
        [this, Serials] {
            if (FStopMode != TStopMode::StopAll) return;
            bool removed = false;
            for (TJobSerial serial : Serials)
                if (TUltraMultiLinkDownloadItem* job = FindJob(serial)) {
                    if (!removed) DownloadingModel->Reset();
                    removed = true;
                    RemoveJob(job);
                }
            if (removed) DownloadingModel->Reset();
            if (FDownloadMan->ItemCount() == 0) FStopMode = TStopMode::None;
        },
        Qt::QueuedConnection);
}

void TfmDownloadCenter::OnlineStateChanged() {
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) FDownloadMan->StopAll();
}

int TfmDownloadCenter::IndexOfDownloadingKeyword(const QString& Keyword) const {
    for (int i = 0; i < FDownloadMan->ItemCount(); ++i) {
        const TKvoSongDownloadItemExData* data = UserDataOf(FDownloadMan->GetJob(i));
        if (data && data->SearchResult && data->SearchResult->SearchKeyword.compare(Keyword, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

double TfmDownloadCenter::TotalDownloadingSpeed() const {
    double total = 0;
    for (int i = 0; i < FDownloadMan->ItemCount(); ++i) {
        const TUltraMultiLinkDownloadItem* job = FDownloadMan->GetJob(i);
        if (job->DownloadState() == mldsDownloading) total += job->DownloadSpeed;
    }
    return total;
}

void TfmDownloadCenter::UpdateSpeed() { FNeeds.DownloadSpeedChanged(); }

QList<TUltraMultiLinkDownloadItem*> TfmDownloadCenter::ChosenJobs() const {
    QList<TUltraMultiLinkDownloadItem*> jobs;
    if (!treeDownloading) return jobs;
    const QModelIndexList rows = treeDownloading->selectionModel()->selectedRows();
    if (rows.size() < 2) {
        if (TUltraMultiLinkDownloadItem* job = FDownloadMan->GetJob(treeDownloading->currentIndex().row()))
            jobs << job;
        return jobs;
    }
    QList<int> order;
    for (const QModelIndex& r : rows) order << r.row();
    std::sort(order.begin(), order.end());
    for (int r : order) jobs << FDownloadMan->GetJob(r);
    return jobs;
}

void TfmDownloadCenter::actResumeDownloadingSongExecute() {
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) return;
    const QList<TUltraMultiLinkDownloadItem*> jobs = ChosenJobs();
    if (jobs.size() > 1) QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TUltraMultiLinkDownloadItem* job : jobs) {
        job->LoadCfg();
        job->Start();
    }
    if (jobs.size() > 1) QApplication::restoreOverrideCursor();
}

void TfmDownloadCenter::actPauseDownloadingSongExecute() {
    for (TUltraMultiLinkDownloadItem* job : ChosenJobs()) {
        FStopMode = TStopMode::Pause;
        job->Stop();
        FStopMode = TStopMode::None;
    }
    UpdateSpeed();
}

void TfmDownloadCenter::actDeleteDownloadingSongExecute() {
    const QList<TUltraMultiLinkDownloadItem*> jobs = ChosenJobs();
    if (!jobs.isEmpty() && fmGlobalResource) {
        const QString question =
            jobs.size() == 1 ? Lang.GetText(QStringLiteral("PromptDeleteDirectlyDownloadingSong")).arg(jobs[0]->Title)
                             : Lang.GetText(QStringLiteral("PromptDeleteSongDownloadingSongsDirectly"));
        // The jobs are named by serial across the question: the engine keeps
        // running while it is open and may finish one of them.
        QList<TJobSerial> serials;
        for (auto* job : jobs) serials << job->Serial();
        if (fmGlobalResource->ShowMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) {
            if (serials.size() > 1) QApplication::setOverrideCursor(Qt::WaitCursor);
            DownloadingModel->Reset();
            for (TJobSerial serial : serials) {
                TUltraMultiLinkDownloadItem* job = FindJob(serial);
                if (!job) continue;
                job->OnStop = nullptr;
                job->Stop();
                job->DeleteFiles(false);
                RemoveJob(job);
            }
            if (serials.size() > 1) QApplication::restoreOverrideCursor();
        }
    }
    if (treeDownloading) treeDownloading->selectionModel()->clear();
    DownloadingModel->Reset();
    SaveDownloadingItems();
    SaveCatalogs();
}

void TfmDownloadCenter::actSelectAllDownloadingExecute() {
    if (treeDownloading) treeDownloading->selectAll();
}

void TfmDownloadCenter::treeDownloadingDblClick() {
    TUltraMultiLinkDownloadItem* job = treeDownloading ? FDownloadMan->GetJob(treeDownloading->currentIndex().row()) : nullptr;
    if (!job) return;
    if (job->IsActive()) actDeleteDownloadingSongExecute();
    else actResumeDownloadingSongExecute();
}

void TfmDownloadCenter::JobStopped(TUltraMultiLinkDownloadItem* Job) {
    if (FStopMode == TStopMode::Pause) {
        FStopMode = TStopMode::None;
        Job->SaveCfg();
    } else if (FStopMode == TStopMode::StopAll) {
        // Not inside the job's own stop: the removal frees the job.
        StopAllRemoval({Job->Serial()});
    }
}

void TfmDownloadCenter::JobDownloadProgress(TUltraMultiLinkDownloadItem* Job) {
    if (FLastRepaint.isValid() && FLastRepaint.elapsed() <= RepaintInterval) return;
    if (DownloadingModel->RowOfJob(Job->Serial()) >= 0) {
        DownloadingModel->RepaintAll();
        ++ProgressRepaints;
    }
    FLastRepaint.start();
}

void TfmDownloadCenter::FixTargetExtension(TUltraMultiLinkDownloadItem* Job) {
    const QString path = Job->GetFinalPath();
    TKvoSongType type = mafMP3;
    bool known = false;
    try {
        known = TKvoFormats::DetectTypeByContent(path, type);
    } catch (const std::exception&) {
        known = false;
    }
    if (!known) return;
    TKvoFormat format;
    format.SetSongType(type);
    QString ext = format.Extension.toUpper();
    if (ext.isEmpty()) return;
    if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    const QFileInfo info(path);
    const QString target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + ext;
    if (target != path) Job->RenameTarget(target);
}

void TfmDownloadCenter::JobDownloadFailed(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    if (DownloadingModel) DownloadingModel->RepaintJob(Job->Serial());
    // The job stays listed as failed; the user learns why without looking.
    FNeeds.Notify(Lang.GetText(QStringLiteral("PromptTitle_SongDownloadFailed")),
                  Lang.GetText(QStringLiteral("PromptMsg_SongDownloadFailed")).arg(Job->Title, FailureText(Job)));
    UpdateSpeed();
}

void TfmDownloadCenter::JobDownloadComplete(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    FixTargetExtension(Job);
    MoveJobToCompleted(Job);
    SaveCatalogs();
    DownloadingModel->RepaintJob(Job->Serial());
    FNeeds.Notify(Lang.GetText(QStringLiteral("PromptTitle_SongDownloadComplete")),
                  Lang.GetText(QStringLiteral("PromptMsg_SongDownloadComplete")).arg(Job->Title));
    FNeeds.DownloadFinished(Job->Serial());
    UpdateSpeed();
}

// ---- the contract

TKvoDownloadPage* CreateDownloadPage(QWidget* Parent, TKvoDownloadPageNeeds& Needs) {
    auto* page = new TfmDownloadCenter(Needs, Parent);
    page->LoadTargetFolderHistory();
    page->ApplyDownloadSettings();
    return page;
}
