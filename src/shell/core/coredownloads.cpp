#include "shell/core/coredownloads.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/formats.h"
#include "foundation/apppaths.h"
#include "foundation/ultrasavedfile.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/programcore.h"

namespace {
TKvoSongDownloadItemExData* CoreJobData(const TUltraMultiLinkDownloadItem* Job) {
    return dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job));
}
}  // namespace

TKvoCoreDownloads::TKvoCoreDownloads(TKvoProgramCore& Core) : FCore(Core) {
    DownloadMan = std::make_unique<TUltraMultiLinkDownloadMan>();
    CatalogMan = std::make_unique<TKvoLocalDownloadManager>();
    CatalogMan->Language = Lang;
    FolderHistory = std::make_unique<TKvoTargetFolderHistoryItem>();
    WireEngines();
}

TKvoCoreDownloads::~TKvoCoreDownloads() {
    // The engines go first; nothing of theirs reaches the core on the way.
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = DownloadMan->GetJob(i);
        job->OnStop = nullptr;
        SetJobUserData(job, nullptr);
    }
    DownloadMan->OnItemDownloadComplete = nullptr;
    DownloadMan->OnItemDownloadFailed = nullptr;
    DownloadMan->OnItemDownloadProgress = nullptr;
    DownloadMan->OnItemDownloadNotifySpeed = nullptr;
    DownloadMan->OnItemDownloadStateChanged = nullptr;
    FolderHistory->OnChange = nullptr;
    DownloadMan.reset();
    UserData.clear();
    CatalogMan.reset();
}

void TKvoCoreDownloads::WireEngines() {
    DownloadMan->OnItemDownloadComplete = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobComplete(Job);
    };
    DownloadMan->OnItemDownloadFailed = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobFailed(Job);
    };
    DownloadMan->OnItemDownloadProgress = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job,
                                                 qint64) { emit FCore.DownloadProgress(Job->Serial()); };
    DownloadMan->OnItemDownloadNotifySpeed = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        emit FCore.DownloadStateChanged(Job->Serial());
        TellSpeedChanged();
    };
    DownloadMan->OnItemDownloadStateChanged = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job,
                                                     TUltraMultiLinkDownloadState) {
        emit FCore.DownloadStateChanged(Job->Serial());
        TellSpeedChanged();
    };
    DownloadMan->OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        LoadJobUserData(Job, Stream);
    };
    DownloadMan->OnSaveUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        SaveJobUserData(Job, Stream);
    };
    // Catalog entries own their user data: the node frees it with its job.
    CatalogMan->OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        auto data = std::make_unique<TKvoSongDownloadItemExData>();
        data->Job = Job;
        data->LoadFromStream(Stream);
        data->SetCatalogItem(data->CatalogTitle.isEmpty() ? nullptr
                                                          : CatalogMan->FindCatalogByTitle(data->CatalogTitle));
        SetJobUserData(Job, data.release());
    };
    CatalogMan->OnSaveUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
        SaveJobUserData(Job, Stream);
    };
    FolderHistory->OnChange = [this](TKvoTargetFolderHistoryItem*) { emit FCore.TargetFoldersChanged(); };
}

void TKvoCoreDownloads::Load() {
    if (FLoaded) return;
    FLoaded = true;
    LoadDownloadingItems();
    LoadCatalogs();
    // The job list is read before the catalogs: a restored job's catalog
    // is found now, so the finished download still lands in it.
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        TKvoSongDownloadItemExData* data = CoreJobData(DownloadMan->GetJob(i));
        if (data && !data->Catalog() && !data->CatalogTitle.isEmpty())
            data->SetCatalogItem(CatalogMan->FindCatalogByTitle(data->CatalogTitle));
    }
}

void TKvoCoreDownloads::AdoptJob(TUltraMultiLinkDownloadItem* Job, std::unique_ptr<TKvoSongDownloadItemExData> Data) {
    Job->OnStop = [this](TUltraMultiLinkDownloadItem* J) { emit FCore.DownloadStopped(J->Serial()); };
    if (!Data) return;
    Data->Job = Job;
    SetJobUserData(Job, Data.get());
    UserData.push_back(std::move(Data));
}

void TKvoCoreDownloads::LoadJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    AdoptJob(Job, std::make_unique<TKvoSongDownloadItemExData>());
    TKvoSongDownloadItemExData* raw = UserData.back().get();
    raw->LoadFromStream(Stream);
    raw->SetCatalogItem(raw->CatalogTitle.isEmpty() ? nullptr : CatalogMan->FindCatalogByTitle(raw->CatalogTitle));
}

void TKvoCoreDownloads::SaveJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    if (TKvoSongDownloadItemExData* data = CoreJobData(Job)) data->SaveToStream(Stream);
}

void TKvoCoreDownloads::FreeJobUserData(TUltraMultiLinkDownloadItem* Job) {
    TUltraComponent* data = JobUserData(Job);
    SetJobUserData(Job, nullptr);
    if (!data) return;
    std::erase_if(UserData, [data](const auto& d) { return d.get() == data; });
}

// User data read for a job the list then dropped belongs to no job.
void TKvoCoreDownloads::PruneUserData() {
    std::erase_if(UserData, [this](const auto& d) {
        for (int i = 0; i < DownloadMan->ItemCount(); ++i)
            if (JobUserData(DownloadMan->GetJob(i)) == d.get()) return false;
        return true;
    });
}

void TKvoCoreDownloads::LoadDownloadingItems() {
    const QString file = AppPath() + QStringLiteral("DownloadingItems.dat");
    if (QFileInfo::exists(file)) {
        try {
            DownloadMan->LoadFromFile(file);
        } catch (const std::exception& e) {
            qWarning("Download list not read: %s", e.what());
        }
    }
    PruneUserData();
    // A resume file whose save was cut off (a crash, a kill) left its
    // temporary file beside the song; each job's folder is cleared of them
    // once.
    QSet<QString> folders;
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        if (DownloadMan->GetJob(i)->PathUnusable()) continue;  // names no folder here
        const QString path = DownloadMan->GetJob(i)->GetFinalPath();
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

void TKvoCoreDownloads::LoadCatalogs() {
    const QString file = AppPath() + QStringLiteral("LocalDownMan.dat");
    bool loaded = false;
    if (QFileInfo::exists(file)) {
        try {
            CatalogMan->LoadFromFile(file);
            loaded = CatalogMan->CompleteCatalog() && CatalogMan->TrashCatalog();
        } catch (const std::exception& e) {
            qWarning("Download catalog not read: %s", e.what());
        }
    }
    if (!loaded) CatalogMan->InitCatalogs();
}

void TKvoCoreDownloads::RemoveJob(TUltraMultiLinkDownloadItem* Job) {
    Job->OnStop = nullptr;
    FreeJobUserData(Job);
    DownloadMan->RemoveItem(Job);
    // A job removed while it ran sends no state change any more: the total
    // speed is taken again without it.
    TellSpeedChanged();
}

TUltraMultiLinkDownloadItem* TKvoCoreDownloads::FindJob(TJobSerial Serial) const {
    for (int i = 0; i < DownloadMan->ItemCount(); ++i)
        if (DownloadMan->GetJob(i)->Serial() == Serial) return DownloadMan->GetJob(i);
    return nullptr;
}

QString TKvoCoreDownloads::FinishedJobPath(TJobSerial Serial) const {
    const TUltraMultiLinkDownloadItem* job = FindJob(Serial);
    return job && job->DownloadState() == mldsDownloadDone ? job->GetFinalPath() : QString();
}

void TKvoCoreDownloads::RemoveFinishedJob(TJobSerial Serial) {
    try {
        TUltraMultiLinkDownloadItem* job = FindJob(Serial);
        if (!job) return;
        RemoveJob(job);
        emit FCore.DownloadsChanged();
        SaveDownloadingItems();
    } catch (...) {
        qWarning("Removing a finished download failed");
    }
}

void TKvoCoreDownloads::PostDownloadFinished(TJobSerial Serial) {
    // The core is the context: a core gone takes the notice with it.
    QMetaObject::invokeMethod(
        &FCore, [this, Serial] { Finish(Serial); }, Qt::QueuedConnection);
}

void TKvoCoreDownloads::Finish(TJobSerial Serial) {
    // The job is found by its serial on arrival: one removed meanwhile is gone.
    const TUltraMultiLinkDownloadItem* job = FindJob(Serial);
    const QString path = FinishedJobPath(Serial);
    if (!job || path.isEmpty()) return;
    const TKvoFinishedDownload tags = Tags(job);
    emit FCore.DownloadFinished(Serial, path, tags);
    RemoveFinishedJob(Serial);
}

TKvoFinishedDownload TKvoCoreDownloads::Tags(const TUltraMultiLinkDownloadItem* Job) const {
    TKvoFinishedDownload out;
    if (!Job) return out;
    out.FileName = Job->GetFinalPath();
    out.Title = Job->Title;
    if (const TKvoSongDownloadItemExData* data = CoreJobData(Job); data && data->SearchResult) {
        const TKvoOnlineSongLinkDataItem* r = data->SearchResult.get();
        out.Title = r->Title.isEmpty() ? out.Title : r->Title;
        out.Artist = r->Artist;
        out.Album = r->Album;
        out.Keyword = r->SearchKeyword;
        for (int i = 0; r->Urls && i < r->Urls->GetCount(); ++i) out.Urls << r->Urls->GetUrlItem(i)->Url;
    }
    return out;
}

void TKvoCoreDownloads::FixTargetExtension(TUltraMultiLinkDownloadItem* Job) {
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

void TKvoCoreDownloads::MoveJobToCompleted(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    TKvoSongDownloadItemExData* data = CoreJobData(Job);
    if (!data || !data->Catalog()) return;
    // A finished download is always a completed one, whatever catalog it named.
    TKvoLocalDownItemObject* catalog = data->Catalog();
    if (catalog == CatalogMan->TrashCatalog() || catalog->Kind != TKvoLocalDownItemObject::kCompleteCatalog)
        catalog = CatalogMan->CompleteCatalog();
    if (!catalog) return;
    auto entry = CatalogMan->NewCompleteItem();
    entry->Job()->Assign(Job);
    if (!entry->Job()->DownloadedTime.isValid()) entry->Job()->DownloadedTime = QDateTime::currentDateTime();
    auto copy = std::make_unique<TKvoSongDownloadItemExData>();
    copy->Assign(data);
    copy->Job = entry->Job();
    copy->SetCatalogItem(catalog);
    entry->SetUserData(std::move(copy));
    catalog->InsertItem(0, entry.release());
    emit FCore.FinishedDownloadsChanged();
}

bool TKvoCoreDownloads::SaveDownloadingItems() {
    QString problem;
    try {
        SaveToFileIfChanged(DownloadMan.get(), AppPath() + QStringLiteral("DownloadingItems.dat"));
        if (!DownloadMan->UnsavedResumeFiles().isEmpty())
            problem = Lang.GetText(QStringLiteral("PromptMsg_ResumeFilesNotSaved"))
                          .arg(DownloadMan->UnsavedResumeFiles().join(QLatin1Char('\n')));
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
        emit FCore.Notice(Lang.GetText(QStringLiteral("PromptTitle_DownloadListNotSaved")), problem);
    }
    return false;
}

void TKvoCoreDownloads::SaveCatalogs() {
    try {
        SaveToFileIfChanged(CatalogMan.get(), AppPath() + QStringLiteral("LocalDownMan.dat"));
    } catch (const std::exception& e) {
        qWarning("Download catalog not saved: %s", e.what());
    }
}

QString TKvoCoreDownloads::FailureText(const TUltraLangTable& Lang, const TUltraMultiLinkDownloadItem* Job) {
    if (!Job || Job->DownloadState() != mldsDownloadFailed) return {};
    const QString name = QLatin1String(DownloadFailReasonName(Job->FailReason));
    if (name.isEmpty()) return Job->ErrorText;
    QString text = Lang.GetText(QStringLiteral("DownloadFail_") + name);
    if (text.contains(QLatin1String("%1"))) text = text.arg(Job->FailDetail);
    return text;
}

void TKvoCoreDownloads::TellSpeedChanged() { emit FCore.DownloadSpeedChanged(); }

void TKvoCoreDownloads::JobFailed(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    emit FCore.DownloadFailed(Job->Serial());
    // The job stays listed as failed; the user learns why without looking.
    emit FCore.Notice(
        Lang.GetText(QStringLiteral("PromptTitle_SongDownloadFailed")),
        Lang.GetText(QStringLiteral("PromptMsg_SongDownloadFailed")).arg(Job->Title, FailureText(Lang, Job)));
    TellSpeedChanged();
}

void TKvoCoreDownloads::JobComplete(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    FixTargetExtension(Job);
    MoveJobToCompleted(Job);
    SaveCatalogs();
    emit FCore.DownloadStateChanged(Job->Serial());
    emit FCore.Notice(Lang.GetText(QStringLiteral("PromptTitle_SongDownloadComplete")),
                      Lang.GetText(QStringLiteral("PromptMsg_SongDownloadComplete")).arg(Job->Title));
    PostDownloadFinished(Job->Serial());
    TellSpeedChanged();
}
