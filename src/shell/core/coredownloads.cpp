/*
 * Carries a song from a search result to a finished file. A result becomes a job in DownloadMan
 * with a target path and user data; the engine's callbacks lead to JobComplete, JobFailed and
 * JobStopped, which tell the rest of the program through signals of FCore. A finished job is
 * copied into the complete catalog of CatalogMan and then leaves the list. Work that frees a job
 * after a callback is queued and carries the job's serial, not its pointer, since the job may be
 * gone on arrival. UserData owns the extra data of listed jobs; catalog entries own theirs.
 */
#include "shell/core/coredownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <cerrno>

#include "download/downloadtargetpath.h"
#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/formats.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultratext.h"
#include "platform/desktopshell.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/programcore.h"

namespace {
// Null when the job carries no user data or data of another class, so callers test the result
// before using it.
TKvoSongDownloadItemExData* CoreJobData(const TUltraMultiLinkDownloadItem* Job) {
    return dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job));
}

// "Artist - Title", or the title alone.
QString CoreJobTitle(const QString& Artist, const QString& Title) {
    const QString artist = Artist.trimmed(), title = Title.trimmed();
    return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

// Each file name as a question shows it: cut to what a person reads.
QStringList ReadableNames(const QStringList& Names) {
    QStringList out;
    for (const QString& n : Names) out << TUltraText::ReadableCut(n);
    return out;
}
}  // namespace

TKvoCoreDownloads::TKvoCoreDownloads(TKvoProgramCore& Core) : FCore(Core) {
    DownloadMan = std::make_unique<TUltraMultiLinkDownloadMan>();
    CatalogMan = std::make_unique<TKvoLocalDownloadManager>();
    CatalogMan->Language = Lang;
    FolderHistory = std::make_unique<TKvoTargetFolderHistoryItem>();
    // Comes last because the handlers are set on the three objects made above.
    WireEngines();
}

TKvoCoreDownloads::~TKvoCoreDownloads() {
    // The engines go first; nothing of theirs reaches the core on the way.
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = DownloadMan->GetJob(i);
        // The stop handler captures this object; left in place, a job stopped by the engine's end
        // would call JobStopped during destruction.
        job->OnStop = nullptr;
        // The data belongs to UserData, not to the job, so the job lets go of the pointer before
        // either side is freed.
        SetJobUserData(job, nullptr);
    }
    DownloadMan->OnItemDownloadComplete = nullptr;
    DownloadMan->OnItemDownloadFailed = nullptr;
    DownloadMan->OnItemDownloadProgress = nullptr;
    DownloadMan->OnItemDownloadNotifySpeed = nullptr;
    DownloadMan->OnItemDownloadStateChanged = nullptr;
    FolderHistory->OnChange = nullptr;
    // The jobs go first, then their user data, and last the catalogs which that data refers to.
    DownloadMan.reset();
    UserData.clear();
    CatalogMan.reset();
}

// Must run before Load: the user data handlers are called while the list and catalog files are
// being read. Signals about a job carry its serial, so a receiver holds no pointer that a later
// removal would leave dangling.
void TKvoCoreDownloads::WireEngines() {
    DownloadMan->OnItemDownloadComplete = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobComplete(Job);
    };
    DownloadMan->OnItemDownloadFailed = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job) {
        JobFailed(Job);
    };
    DownloadMan->OnItemDownloadProgress = [this](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* Job,
                                                 qint64) { emit FCore.DownloadProgress(Job->Serial()); };
    // A new speed is passed on as a state change of its job, followed by the signal for the total.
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
        // Unlike a listed job's data, this object does not enter UserData. The unique_ptr keeps it
        // from leaking should the read throw; release then hands it over.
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
    // A second call would read both files again on top of lists already in use.
    if (FLoaded) return;
    FLoaded = true;
    LoadDownloadingItems();
    LoadCatalogs();
    // The list file holds the limits it was saved with: the settings of now
    // win, so a job the core starts before any page runs by them too.
    ApplySettings();
    // The job list is read before the catalogs: a restored job's catalog
    // is found now, so the finished download still lands in it.
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        // Catches the jobs whose catalog title was read but found no catalog in LoadJobUserData,
        // which ran before LoadCatalogs.
        TKvoSongDownloadItemExData* data = CoreJobData(DownloadMan->GetJob(i));
        if (data && !data->Catalog() && !data->CatalogTitle.isEmpty())
            data->SetCatalogItem(CatalogMan->FindCatalogByTitle(data->CatalogTitle));
    }
}

// Takes a job under this object's care: the stop handler is set in any case, the user data only
// when there is some. The handler passes on the serial, not the job.
void TKvoCoreDownloads::AdoptJob(TUltraMultiLinkDownloadItem* Job, std::unique_ptr<TKvoSongDownloadItemExData> Data) {
    Job->OnStop = [this](TUltraMultiLinkDownloadItem* J) { JobStopped(J->Serial()); };
    if (!Data) return;
    Data->Job = Job;
    SetJobUserData(Job, Data.get());
    // The vector owns the data and the job keeps a plain pointer. When the vector grows it moves
    // the unique_ptrs, not the objects, so the jobs' pointers stay valid.
    UserData.push_back(std::move(Data));
}

void TKvoCoreDownloads::LoadJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    // The data is adopted before it is read: should the read throw, UserData already owns it, and
    // PruneUserData drops it if its job did not stay in the list.
    AdoptJob(Job, std::make_unique<TKvoSongDownloadItemExData>());
    // AdoptJob has just appended this job's data, so it is the last element.
    TKvoSongDownloadItemExData* raw = UserData.back().get();
    raw->LoadFromStream(Stream);
    // At program start the catalogs are not loaded yet and this can give null; CatalogTitle stays,
    // and Load repeats the search later.
    raw->SetCatalogItem(raw->CatalogTitle.isEmpty() ? nullptr : CatalogMan->FindCatalogByTitle(raw->CatalogTitle));
}

void TKvoCoreDownloads::SaveJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
    if (TKvoSongDownloadItemExData* data = CoreJobData(Job)) data->SaveToStream(Stream);
}

void TKvoCoreDownloads::FreeJobUserData(TUltraMultiLinkDownloadItem* Job) {
    TUltraComponent* data = JobUserData(Job);
    // The job's pointer is cleared before the object is erased, so the job at no time points at
    // freed data.
    SetJobUserData(Job, nullptr);
    if (!data) return;
    // Compared by address. Data that UserData does not own matches nothing and is not freed here.
    std::erase_if(UserData, [data](const auto& d) { return d.get() == data; });
}

// User data read for a job the list then dropped belongs to no job.
void TKvoCoreDownloads::PruneUserData() {
    // An element stays as long as one listed job points at it.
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
    // Runs after a failed read as well, which may have made user data for jobs before it threw.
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
        // A stored path may use backslashes, which QFileInfo on Linux does not take as separators:
        // "C:\Songs\a.mp3" must become "C:/Songs/a.mp3" for the folder "C:/Songs" to be found.
        // PlatformPath::ToNative then gets that folder.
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
            // Reading without an exception is not enough: other methods here rely on the complete
            // and the trash catalog, so a file lacking one of them counts as not loaded and the
            // catalogs are set up anew.
            loaded = CatalogMan->CompleteCatalog() && CatalogMan->TrashCatalog();
        } catch (const std::exception& e) {
            qWarning("Download catalog not read: %s", e.what());
        }
    }
    if (!loaded) CatalogMan->InitCatalogs();
}

// Takes a job out of the list for good; the caller must not use the pointer afterwards. The stop
// handler goes first, so that stopping a running job during removal does not come back through
// JobStopped. The user data goes next, while the job can still be asked for it.
void TKvoCoreDownloads::RemoveJob(TUltraMultiLinkDownloadItem* Job) {
    Job->OnStop = nullptr;
    FreeJobUserData(Job);
    DownloadMan->RemoveItem(Job);
    // A job removed while it ran sends no state change any more: the total
    // speed is taken again without it.
    TellSpeedChanged();
}

// A serial names the same job however the list shifts, which an index does not. Null means the job
// has been removed, a normal case for queued calls.
TUltraMultiLinkDownloadItem* TKvoCoreDownloads::FindJob(TJobSerial Serial) const {
    for (int i = 0; i < DownloadMan->ItemCount(); ++i)
        if (DownloadMan->GetJob(i)->Serial() == Serial) return DownloadMan->GetJob(i);
    return nullptr;
}

// An empty answer covers both a job that is gone and one that is not finished; Finish takes it as
// the sign to do nothing.
QString TKvoCoreDownloads::FinishedJobPath(TJobSerial Serial) const {
    const TUltraMultiLinkDownloadItem* job = FindJob(Serial);
    return job && job->DownloadState() == mldsDownloadDone ? job->GetFinalPath() : QString();
}

// Finish calls this from the event loop, and Qt does not support exceptions passing through its
// event handling, so whatever is thrown ends here with a warning.
void TKvoCoreDownloads::RemoveFinishedJob(TJobSerial Serial) {
    try {
        TUltraMultiLinkDownloadItem* job = FindJob(Serial);
        if (!job) return;
        RemoveJob(job);
        emit FCore.DownloadsChanged();
        // Saved at once, so that the finished job does not come back at the next start.
        SaveDownloadingItems();
    } catch (...) {
        qWarning("Removing a finished download failed");
    }
}

// Queued, because JobComplete runs inside a callback of the very job that Finish removes; the
// removal has to wait until that callback has returned.
void TKvoCoreDownloads::PostDownloadFinished(TJobSerial Serial) {
    // The core is the context: a core gone takes the notice with it.
    QMetaObject::invokeMethod(
        &FCore, [this, Serial] { Finish(Serial); }, Qt::QueuedConnection);
}

void TKvoCoreDownloads::Finish(TJobSerial Serial) {
    // The job is found by its serial on arrival: one removed meanwhile is gone.
    const QString path = FinishedJobPath(Serial);
    if (path.isEmpty()) return;
    // Called while the job is still listed. The path is a copy of its own, so it outlives the
    // removal below.
    if (FinishedLink) FinishedLink(path);
    RemoveFinishedJob(Serial);
}

// Gives a finished file the extension of the format found in its content. The name stays as it is
// when the content is not recognised or reading it throws. With the Extension "mp3", "/m/a.b.tmp"
// becomes "/m/a.b.MP3": completeBaseName cuts only the last suffix.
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
    // The comparison minds case, so a file ending in ".mp3" is renamed to ".MP3" too.
    if (target != path) Job->RenameTarget(target);
}

// Despite the name the job is copied: the original stays in the list until Finish removes it. A
// job without user data or without a catalog gets no entry.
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
    // Assign copied from the listed job's data; the job and the catalog are set afterwards so that
    // the copy refers to the new entry and not to a job about to be freed.
    copy->Job = entry->Job();
    copy->SetCatalogItem(catalog);
    entry->SetUserData(std::move(copy));
    // Index 0 keeps the newest download on top. The catalog takes over the entry that release
    // gives up.
    catalog->InsertItem(0, entry.release());
    emit FCore.FinishedDownloadsChanged();
}

// True when the list and the resume files were both saved. The answer stays false for as long as
// the trouble lasts, even when the user is not told again.
bool TKvoCoreDownloads::SaveDownloadingItems() {
    QString problem;
    try {
        SaveToFileIfChanged(DownloadMan.get(), AppPath() + QStringLiteral("DownloadingItems.dat"));
        // The list itself may be written while resume files of single jobs were not; that counts
        // as a problem as well.
        if (!DownloadMan->UnsavedResumeFiles().isEmpty())
            problem = Lang.GetText(QStringLiteral("PromptMsg_ResumeFilesNotSaved"))
                          .arg(DownloadMan->UnsavedResumeFiles().join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        qWarning("Download list not saved: %s", e.what());
        problem = Lang.GetText(QStringLiteral("PromptMsg_DownloadListNotSaved")).arg(QString::fromLocal8Bit(e.what()));
    }
    if (problem.isEmpty()) {
        // A good save arms the notice again, so trouble that returns later is told anew.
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
    // A failure is logged and goes no further: JobComplete still has its signals to send, and
    // DeleteCompletedEntryByPath the file to remove.
    try {
        SaveToFileIfChanged(CatalogMan.get(), AppPath() + QStringLiteral("LocalDownMan.dat"));
    } catch (const std::exception& e) {
        qWarning("Download catalog not saved: %s", e.what());
    }
}

// Builds the reason shown to the user from a text key made of "DownloadFail_" and the reason's
// name. A reason without a name falls back on the job's ErrorText, and a job that has not failed
// gives an empty text.
QString TKvoCoreDownloads::FailureText(const TUltraLangTable& Lang, const TUltraMultiLinkDownloadItem* Job) {
    if (!Job || Job->DownloadState() != mldsDownloadFailed) return {};
    const QString name = QLatin1String(DownloadFailReasonName(Job->FailReason));
    if (name.isEmpty()) return Job->ErrorText;
    // No link told the size: what the last probe met is said too.
    if (Job->FailReason == dfrNoSize && !Job->FailAttempt.IsEmpty())
        return Lang.GetText(QStringLiteral("DownloadFail_NoSizeMet")).arg(AttemptText(Lang, Job->FailAttempt));
    QString text = Lang.GetText(QStringLiteral("DownloadFail_") + name);
    // Texts without a place marker are complete; QString::arg would only warn about the missing
    // marker.
    if (!text.contains(QLatin1String("%1"))) return text;
    // The words of the server, the transfer library and the system are
    // English: the reason is put in the interface language, and they follow
    // in the tool tip only (FailureWords).
    switch (Job->FailReason) {
    case dfrLinksFailed: return text.arg(AttemptText(Lang, Job->FailAttempt));
    // These three come from the file system, so the stored error number picks the words.
    case dfrResumeNotWritten:
    case dfrWorkNotOpened:
    case dfrWorkNotWritten: return text.arg(SystemErrorText(Lang, Job->FailErrno));
    default: return text.arg(Job->FailDetail);
    }
}

// Gives the untranslated words for the reasons where FailureText leaves them out. The other
// reasons give nothing: where their text has room for a detail, FailureText has already put
// FailDetail into it.
QString TKvoCoreDownloads::FailureWords(const TUltraMultiLinkDownloadItem* Job) {
    if (!Job || Job->DownloadState() != mldsDownloadFailed) return {};
    switch (Job->FailReason) {
    case dfrNoSize:
    case dfrLinksFailed: return Job->FailAttempt.Text;
    case dfrResumeNotWritten:
    case dfrWorkNotOpened:
    case dfrWorkNotWritten: return Job->FailDetail;
    default: return {};
    }
}

// Works like FailureText for a single link attempt: the reason's name picks the text, and Detail
// is filled in where the text has a marker. An attempt without a named reason gives an empty text.
QString TKvoCoreDownloads::AttemptText(const TUltraLangTable& Lang, const TUltraDownloadAttempt& Attempt) {
    const QString name = QLatin1String(DownloadAttemptReasonName(Attempt.Reason));
    if (name.isEmpty()) return {};
    QString text = Lang.GetText(QStringLiteral("DownloadAttempt_") + name);
    if (text.contains(QLatin1String("%1"))) text = text.arg(Attempt.Detail);
    return text;
}

// Groups error numbers by what the user can do about them: a full disk and a used-up quota both
// give the key "SystemError_NoSpace". 0 means that no number is known, and a number not listed
// gives "Other".
QString TKvoCoreDownloads::SystemErrorText(const TUltraLangTable& Lang, int Errno) {
    const char* name = "Other";
    switch (Errno) {
    case 0: name = "Unknown"; break;
    case ENOSPC:
    case EDQUOT: name = "NoSpace"; break;
    case EACCES:
    case EPERM: name = "NoAccess"; break;
    case EROFS: name = "ReadOnly"; break;
    case ENOENT: name = "NoFolder"; break;
    case ENOTDIR: name = "NotFolder"; break;
    case ENAMETOOLONG: name = "NameTooLong"; break;
    case EIO: name = "InputOutput"; break;
    default: break;
    }
    QString text = Lang.GetText(QStringLiteral("SystemError_") + QLatin1String(name));
    if (text.contains(QLatin1String("%1"))) text = text.arg(Errno);
    return text;
}

void TKvoCoreDownloads::TellSpeedChanged() { emit FCore.DownloadSpeedChanged(); }

// Title and reason go into the message through one two-argument arg call: a title that itself
// holds "%2" is then not taken for a marker, as it could be with two calls in a row.
void TKvoCoreDownloads::JobFailed(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    emit FCore.DownloadFailed(Job->Serial());
    // The job stays listed as failed; the user learns why without looking.
    emit FCore.Notice(Lang.GetText(QStringLiteral("PromptTitle_SongDownloadFailed")),
                      Lang.GetText(QStringLiteral("PromptMsg_SongDownloadFailed"))
                          .arg(TUltraText::ReadableCut(Job->Title), FailureText(Lang, Job)));
    TellSpeedChanged();
}

// The order matters. The extension is fixed first, so that the catalog entry copies the final
// path. The catalogs are saved before the job is queued for removal from the list, so a program
// killed in between still knows the song.
void TKvoCoreDownloads::JobComplete(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    FixTargetExtension(Job);
    MoveJobToCompleted(Job);
    SaveCatalogs();
    emit FCore.DownloadStateChanged(Job->Serial());
    emit FCore.Notice(
        Lang.GetText(QStringLiteral("PromptTitle_SongDownloadComplete")),
        Lang.GetText(QStringLiteral("PromptMsg_SongDownloadComplete")).arg(TUltraText::ReadableCut(Job->Title)));
    PostDownloadFinished(Job->Serial());
    TellSpeedChanged();
}

void TKvoCoreDownloads::ApplySettings() {
    const TKvoMediaPlayerSettings* settings = FCore.Settings().Player;
    const TKvoMediaPlayerSetDownload* s = settings ? settings->Download : nullptr;
    // Without settings the engine keeps the limits it has.
    if (!s) return;
    DownloadMan->SetMaxDownloadJobCount(s->MaxDownloadJobCount);
    DownloadMan->MaxDownloadThreadCount = s->MaxDownloadThreadCount;
    DownloadMan->MaxRetryCount = s->MaxDownloadRetryCount;
}

// Made takes the folders created on the way, so that a caller can remove them again if the path
// ends up unused. An empty result means that the song could not be given a path.
QString TKvoCoreDownloads::BuildTargetPath(const TSongNaming& Song, const QString& Path, int SongType,
                                           QStringList* Made) const {
    TKvoTargetNameParts parts;
    const TKvoMediaPlayerSettings* settings = FCore.Settings().Player;
    parts.Folder = settings && settings->Download ? settings->Download->DownloadTargetFolder : QString();
    parts.Artist = Song.Artist;
    parts.Title = Song.Title;
    parts.LinkPath = Path;
    parts.SongType = SongType;
    const TUltraLangTable global(QStringLiteral("LocalGlobal"));
    // The text for an unnamed artist is passed in each language of the range, one per line, since
    // a result may carry it in another language than the present one.
    for (int l = ulEnglish; l <= ulChineseBig5; ++l)
        parts.UntitledArtist += global.GetTextIn(QStringLiteral("UntitledArtist"), l) + QLatin1Char('\n');
    return BuildDownloadTargetPath(parts, Made);
}

// An empty path passes through unchanged, so callers can wrap BuildTargetPath in this call and
// test for a refusal once.
QString TKvoCoreDownloads::FreeTargetPath(const QString& Path) const {
    // The engine keeps the name of a file that exists (a finished job read
    // back): a new job must never be handed an existing song, or it would
    // write over it.
    if (Path.isEmpty() || !QFileInfo::exists(Path)) return Path;
    return TUltraMultiLinkDownloadMan::MakeNumberedPath(DownloadMan.get(), Path, nullptr);
}

// Adds a job but does not start it or save the list; the callers do both once the target is
// settled. Null comes back with Why filled when the path was refused, and with Why empty when
// there was no result.
TUltraMultiLinkDownloadItem* TKvoCoreDownloads::AddSearchResultJob(const TKvoOnlineSongLinkDataItem* Result,
                                                                   QString& Why) {
    Why.clear();
    if (!Result) return nullptr;
    // The path comes first: a result that cannot be named never becomes a job.
    const TKvoOnlineSongMultiUrlItem* first = Result->Urls ? Result->FirstUrl() : nullptr;
    const TSongNaming song{Result->Artist, Result->Title};
    QStringList made;
    const QString path =
        FreeTargetPath(BuildTargetPath(song, first ? first->Url : QString(), Result->FormatType, &made));
    if (path.isEmpty()) {
        // Folders may have been created before the path was refused.
        RemoveEmptyMadeFolders(made);
        Why = Lang.GetText(QStringLiteral("PromptDownloadTargetRefused")).arg(TUltraText::ReadableCut(Result->Title));
        return nullptr;
    }
    TUltraMultiLinkDownloadItem* job = DownloadMan->AddItem();
    auto data = std::make_unique<TKvoSongDownloadItemExData>();
    // Copied, so the job does not depend on how long the search result lives.
    data->SearchResult->Assign(Result);
    data->Job = job;
    data->SetCatalogItem(CatalogMan->CompleteCatalog());
    const int urls = Result->Urls ? Result->Urls->GetCount() : 0;
    // The entries must exist before GetEntry is asked for them in the loop.
    data->ResetUrlEntries(urls);
    for (int i = 0; i < urls; ++i) {
        const QString url = Result->Urls->GetUrlItem(i)->Url;
        // The two best links get two connections each.
        TUltraMultiLinkDownloadUrlItem* link = job->AddUrl(url);
        // Three links make five AddUrl calls; for the first two links the entry keeps the link
        // object of the second call.
        if (i < 2) link = job->AddUrl(url);
        data->GetEntry(i)->SetLink(link);
    }
    // The data is moved away here and must not be touched below.
    AdoptJob(job, std::move(data));
    // Kept with the job, so that a cancelled or changed target can take its unused folders along.
    job->MadeFolders = made;
    job->SetTargetPath(path);
    job->Title = CoreJobTitle(song.Artist, song.Title);
    job->TargetFileSize = Result->FileSize;
    emit FCore.DownloadsChanged();
    return job;
}

// An empty answer means no objection: "/home/u/music" passes, "music" is refused. An empty folder
// passes as well, so callers check that case themselves.
QString TKvoCoreDownloads::DownloadFolderRefusal(const QString& Folder) {
    const QString folder = Folder.trimmed();
    if (folder.isEmpty() || !QDir::isRelativePath(QDir::fromNativeSeparators(folder))) return {};
    return TUltraLangTable(QStringLiteral("Options"))
        .GetText(QStringLiteral("PromptDownloadFolderRelative"))
        .arg(folder);
}

// Returns the serial of the started job, or 0. With 0, a filled Why is a refusal to show to the
// user, while an empty one means that the user cancelled or there was no result.
TJobSerial TKvoCoreDownloads::DownloadSearchResult(const TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath,
                                                   QString& Why) {
    Why.clear();
    if (!Result) return 0;
    // With the new-download dialog on, the user confirms or changes the
    // path the naming rules gave.
    const TKvoMediaPlayerSettings* settings = FCore.Settings().Player;
    const bool choose = ChooseTarget && settings && settings->Download && settings->Download->DownloadSelectorVisible;
    TUltraMultiLinkDownloadItem* job = AddSearchResultJob(Result, Why);
    if (!job) return 0;
    const TJobSerial serial = job->Serial();
    // The job leaves the list, the views letting go of it first.
    auto drop = [this](TUltraMultiLinkDownloadItem* Job) {
        // Sent while the job still exists, so that views can drop their references; the second
        // signal below shows the shorter list.
        emit FCore.DownloadsChanged();
        // Nothing was written: the folders made for it go with it.
        RemoveEmptyMadeFolders(Job->MadeFolders);
        // After this call the job is freed, which is why its MadeFolders are used before it.
        RemoveJob(Job);
        emit FCore.DownloadsChanged();
    };
    QString chosen = TargetPath;
    // A target path given by the caller skips the question.
    if (chosen.isEmpty() && choose) {
        // Goes in as the suggestion and comes back as the user's choice.
        chosen = job->GetFinalPath();
        // Copied: the dialog's event loop may see the hook set anew.
        const auto ask = ChooseTarget;
        const bool ok = ask(Result, chosen);
        // The chooser may have run an event loop: the job is looked up again.
        job = FindJob(serial);
        // The job may have been removed while the dialog was open; then there is nothing left to
        // drop, and the call ends like a cancel.
        if (!ok || !job) {
            if (job) drop(job);
            return 0;  // the user cancelled
        }
    }
    // A path left as suggested needs nothing more: its folder and its free name were settled when
    // the job was added.
    if (!chosen.isEmpty() && chosen != job->GetFinalPath()) {
        const QFileInfo info(chosen);
        // A chosen path relative to the working folder is never taken.
        if (const QString why = DownloadFolderRefusal(info.path()); !why.isEmpty()) {
            Why = why;
            drop(job);
            return 0;
        }
        // The folder first named is not used: it goes when it holds nothing.
        RemoveEmptyMadeFolders(job->MadeFolders);
        // A choice ending in "/" names no file, and a folder that cannot be made holds none; both
        // are refused.
        if (info.fileName().isEmpty() || !MakeFolderNoting(info.path(), job->MadeFolders)) {
            Why =
                Lang.GetText(QStringLiteral("PromptDownloadTargetRefused")).arg(TUltraText::ReadableCut(Result->Title));
            drop(job);
            return 0;
        }
        // The chosen name may belong to an existing file, so it goes through the same numbering as
        // a suggested one.
        job->SetTargetPath(FreeTargetPath(info.absoluteFilePath()));
        FolderHistory->AddFolder(info.absolutePath());
    }
    // Saved before the start, so that a program killed early on still finds the job in its list.
    SaveDownloadingItems();
    job->Start();
    emit FCore.DownloadsChanged();
    return serial;
}

// Starts the first group that has a link and returns the job's index in DownloadMan, or -1 with
// the reason in Why. The index holds until the list changes.
int TKvoCoreDownloads::DownloadSearchCacheItem(const TKvoSongSearchCacheItem* Request, QString& Why) {
    Why.clear();
    // The groups come in the order the link search accepted them, the
    // closest matches first.
    const TKvoOnlineSongLinkDataItem* best = nullptr;
    // The test of Request stands inside the condition, so a null request skips the loop and ends
    // in the same "no link" answer as an empty one.
    for (int i = 0; Request && Request->Groups && i < Request->Groups->GetCount() && !best; ++i)
        if (const TKvoSongSearchSongLinksGroupItem* g = Request->Groups->GetGroupItem(i))
            if (g->Result && g->Result->Urls && g->Result->Urls->GetCount() > 0) best = g->Result.get();
    if (!best) {
        // The link search gave up: the user who asked hears so.
        Why = Lang.GetText(QStringLiteral("PromptMsg_DownloadNowNoLink"));
        return -1;
    }
    TUltraMultiLinkDownloadItem* job = AddSearchResultJob(best, Why);
    if (!job) return -1;
    SaveDownloadingItems();
    job->Start();
    return DownloadMan->IndexOfItem(job);
}

// Copies a cached song into the download folder and enters it as a finished download. Returns the
// new path, or an empty string when there is no cached file, no target path, or the copy fails.
QString TKvoCoreDownloads::ImportDownloadedSong(const TKvoDownloadedSongData* Data) {
    if (!Data || Data->CachedFileName.isEmpty() || !QFileInfo(Data->CachedFileName).isFile()) return {};
    TKvoFormat format;
    format.SetExtension(QFileInfo(Data->CachedFileName).suffix());
    // A suffix that no format claims is passed on as type 0.
    const int type = format.Found ? int(format.SongType) : 0;
    QString target = BuildTargetPath({Data->Artist, Data->Title}, Data->CachedFileName, type);
    if (target.isEmpty()) return {};
    // Never over another file: a taken name gets a number.
    target = FreeTargetPath(target);
    {
        // The block closes both files before the size of the copy is read below.
        QFile source(Data->CachedFileName);
        SafeSaveFile copy(target);
        if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) return {};
        char buffer[65536];
        for (;;) {
            const qint64 n = source.read(buffer, sizeof buffer);
            // A negative count is a read error and 0 the end of the file; taking one for the other
            // would commit a song cut short.
            if (n < 0) {
                copy.cancelWriting();
                return {};
            }
            if (n == 0) break;
            // Writing fewer bytes than asked counts as a failure, as on a full disk.
            if (copy.write(buffer, n) != n) {
                qWarning("Song not imported: %s", qPrintable(copy.errorString()));
                copy.cancelWriting();
                return {};
            }
        }
        if (!copy.commit()) {
            qWarning("Song not imported: %s", qPrintable(copy.errorString()));
            return {};
        }
    }
    TKvoLocalDownItemObject* c = CatalogMan->CompleteCatalog();
    // The file is in place by now, so its path is returned even though no entry can be made.
    if (!c) return target;
    auto entry = CatalogMan->NewCompleteItem();
    TUltraMultiLinkDownloadItem* job = entry->Job();
    job->DownloadedTime = QDateTime::currentDateTime();
    job->SetTargetPath(target);
    job->TargetFileSize = QFileInfo(target).size();
    job->Title = CoreJobTitle(Data->Artist, Data->Title);
    auto data = std::make_unique<TKvoSongDownloadItemExData>();
    data->SearchResult->Title = Data->Title;
    data->SearchResult->Artist = Data->Artist;
    data->SearchResult->Album = Data->Album;
    data->SearchResult->SearchKeyword = Data->SearchKeyword;
    for (const QString& url : Data->UrlList) data->SearchResult->AddUrl(url, url, 0, 0.0f);
    data->Job = job;
    data->SetCatalogItem(c);
    entry->SetUserData(std::move(data));
    c->InsertItem(0, entry.release());
    emit FCore.FinishedDownloadsChanged();
    return target;
}

void TKvoCoreDownloads::StopAllDownloads() {
    // Set before the first Stop, because the stop handlers read it. With an empty list it stays
    // unset: no removal would be queued, and that is where the mode ends.
    if (DownloadMan->ItemCount() > 0) FStopMode = TStopMode::StopAll;
    QList<TJobSerial> serials;
    // Counting down keeps the remaining indexes right should a stop shorten the list.
    for (int i = DownloadMan->ItemCount() - 1; i >= 0; --i)
        if (TUltraMultiLinkDownloadItem* job = DownloadMan->GetJob(i)) {
            serials << job->Serial();
            job->Stop();
        }
    DownloadMan->StopSpeedTimer();
    // A job that was running is broken off without its stop handler being
    // called: it is removed here like the others, after every stop returned.
    if (!serials.isEmpty()) StopAllRemoval(serials);
}

// The mode tells JobStopped that this stop is a pause. The handler resets it when called; the last
// line does so for a job that stops without calling it.
void TKvoCoreDownloads::PauseJob(TUltraMultiLinkDownloadItem* Job) {
    if (!Job) return;
    FStopMode = TStopMode::Pause;
    Job->Stop();
    FStopMode = TStopMode::None;
}

// With no mode set nothing happens: a stop from elsewhere, such as going offline, leaves the job
// in the list.
void TKvoCoreDownloads::JobStopped(TJobSerial Serial) {
    if (FStopMode == TStopMode::Pause) {
        FStopMode = TStopMode::None;
        if (TUltraMultiLinkDownloadItem* job = FindJob(Serial)) job->SaveCfg();
    } else if (FStopMode == TStopMode::StopAll) {
        // Not inside the job's own stop: the removal frees the job.
        StopAllRemoval({Serial});
    }
}

void TKvoCoreDownloads::StopAllRemoval(const QList<TJobSerial>& Serials) {
    // The core is the context: a core gone takes the removal with it.
    QMetaObject::invokeMethod(
        &FCore,
        [this, Serials] {
            // Checked again on arrival: a pause made meanwhile has ended the mode, and the jobs
            // then stay. A serial may arrive twice, from JobStopped and from StopAllDownloads; the
            // second time FindJob finds nothing and it is skipped.
            if (FStopMode != TStopMode::StopAll) return;
            bool removed = false;
            for (TJobSerial serial : Serials)
                if (TUltraMultiLinkDownloadItem* job = FindJob(serial)) {
                    // Told once before the first job is freed, so that views let go of the jobs,
                    // and once more after the last.
                    if (!removed) emit FCore.DownloadsChanged();
                    removed = true;
                    RemoveJob(job);
                }
            if (removed) emit FCore.DownloadsChanged();
            // The mode lasts until the list is empty, so that several queued removals can each do
            // their part.
            if (DownloadMan->ItemCount() == 0) FStopMode = TStopMode::None;
        },
        Qt::QueuedConnection);
}

void TKvoCoreDownloads::LoadFolderHistory() {
    const TKvoMediaPlayerSettings* settings = FCore.Settings().Player;
    FolderHistory->LoadFromIni(AppPath() + AppIniFileName(),
                               settings && settings->Download ? settings->Download->DownloadTargetFolder : QString());
}

void TKvoCoreDownloads::SaveFolderHistory() {
    FolderHistory->SaveToIni(AppPath() + AppIniFileName());
    IniFile::FlushAll();
}

// Case is ignored, and the first match counts. The index refers to the present list and shifts
// when a job is removed.
int TKvoCoreDownloads::IndexOfDownloadingKeyword(const QString& Keyword) const {
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        const TKvoSongDownloadItemExData* data = CoreJobData(DownloadMan->GetJob(i));
        if (data && data->SearchResult && data->SearchResult->SearchKeyword.compare(Keyword, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TKvoCoreDownloads::DownloadingCount() const { return DownloadMan->ItemCount(); }

// New entries go in at index 0, so among several matches the one added last is found.
int TKvoCoreDownloads::IndexOfDownloadedKeyword(const QString& Keyword) const {
    const TKvoLocalDownItemObject* c = CatalogMan->CompleteCatalog();
    for (int i = 0; c && i < c->GetCount(); ++i) {
        const TUltraMultiLinkDownloadItem* job = c->GetItem(i) ? c->GetItem(i)->Job() : nullptr;
        const TKvoSongDownloadItemExData* data = job ? CoreJobData(job) : nullptr;
        if (data && data->SearchResult && data->SearchResult->SearchKeyword.compare(Keyword, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TKvoCoreDownloads::DownloadedCount() const {
    const TKvoLocalDownItemObject* done = CatalogMan->CompleteCatalog();
    return done ? done->GetCount() : 0;
}

double TKvoCoreDownloads::TotalDownloadingSpeed() const {
    double total = 0;
    for (int i = 0; i < DownloadMan->ItemCount(); ++i) {
        const TUltraMultiLinkDownloadItem* job = DownloadMan->GetJob(i);
        // Jobs in other states are left out, whatever speed they last reported: two downloading at
        // 300000 and 200000 beside a failed one give 500000.
        if (job->DownloadState() == mldsDownloading) total += job->DownloadSpeed;
    }
    return total;
}

// Going offline stops the downloads; coming back online starts none by itself. Without a stop mode
// set, the stopped jobs stay listed.
void TKvoCoreDownloads::OnlineStateChanged() {
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) DownloadMan->StopAll();
}

void TKvoCoreDownloads::SaveAll() {
    SaveFolderHistory();
    SaveDownloadingItems();
    SaveCatalogs();
}

// Finds an entry by the text of its path or by the file it leads to, so a path through a symbolic
// link matches as well.
int TKvoCoreDownloads::IndexOfCompletedEntryPath(const QString& Path) const {
    const TKvoLocalDownItemObject* c = CatalogMan->CompleteCatalog();
    if (!c || Path.isEmpty()) return -1;
    const QString wanted = QFileInfo(Path).canonicalFilePath();
    for (int i = 0; i < c->GetCount(); ++i) {
        const QString p = c->GetItem(i)->Job()->GetFinalPath();
        // canonicalFilePath is empty for a missing file. Without the test of wanted, two different
        // missing files would count as the same one; they can match by text alone.
        if (p == Path || (!wanted.isEmpty() && QFileInfo(p).canonicalFilePath() == wanted)) return i;
    }
    return -1;
}

// Files that no longer exist are passed over and do not count as refused, so a list of missing
// files gives true.
bool TKvoCoreDownloads::TrashFiles(const QStringList& Files) {
    QStringList refused;
    for (const QString& f : Files)
        if (QFileInfo::exists(f) && !DesktopShell::MoveToTrash(f)) refused << f;
    if (refused.isEmpty()) return true;
    // The trash cannot take them: deleting for good is the user's call.
    const QString question = Lang.GetText(QStringLiteral("PromptTrashRefusedDeleteForGood"))
                                 .arg(ReadableNames(refused).join(QLatin1Char('\n')));
    // Without a question hook, or when the user says no, the refused files stay where they are;
    // the others are already in the trash.
    if (!AskUser || !AskUser(question)) return false;
    for (const QString& f : refused) QFile::remove(f);
    return true;
}

bool TKvoCoreDownloads::DeleteCompletedEntryByPath(const QString& Path) {
    TKvoLocalDownItemObject* c = CatalogMan->CompleteCatalog();
    const int index = IndexOfCompletedEntryPath(Path);
    TKvoLocalDownItemObject* entry = c ? c->GetItem(index) : nullptr;
    if (!entry) return false;
    // Copied before the entry is removed, since the path belongs to the entry's job.
    const QString file = entry->Job()->GetFinalPath();
    CatalogMan->RemoveJobEntry(entry->Job());
    // The entry is gone and saved before the file is dealt with: when the user keeps a file the
    // trash refused, the result is false but the entry does not come back.
    SaveCatalogs();
    const bool gone = !QFileInfo::exists(file) || TrashFiles({file});
    emit FCore.FinishedDownloadsChanged();
    return gone;
}
