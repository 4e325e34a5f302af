#include "download/multilinkdownloadman.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <set>

#include "download/downloadtick.h"
#include "download/guardedcall.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadurlitem.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

namespace {
// The steps of this file log as "download manager:".
template <typename F>
void GuardedManagerStep(const char* Where, F&& f) {
    GuardedDownloadStep("download manager:", Where, std::forward<F>(f));
}

// True when File is the resume record of the working file Working.
bool IsResumeRecordOf(const QString& File, const QString& Working) {
    if (!FileReadable(File)) return false;
    try {
        TUltraStream s;
        s.StrictReads = true;
        if (!s.OpenRead(File) || s.ReadInteger() != 1) return false;
        return QFileInfo(PlatformPath::ToNative(s.ReadString())).absoluteFilePath() ==
               QFileInfo(PlatformPath::ToNative(Working)).absoluteFilePath();
    } catch (const EUltraException&) {
        return false;
    }
}
// A stored job path this system can use for files: a full path without
// control characters. Others (another system's "D:\\Music\\...", a relative
// or damaged one) name no file here.
bool IsUsableListPath(const QString& Path) {
    return !Path.isEmpty() && QFileInfo(PlatformPath::ToNative(Path)).isAbsolute() &&
           std::none_of(Path.begin(), Path.end(), [](QChar c) { return c.unicode() < 0x20; });
}
}  // namespace

ULTRA_REGISTER_CLASS(TUltraMultiLinkDownloadMan);

TUltraMultiLinkDownloadMan::TUltraMultiLinkDownloadMan(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      FItems(std::make_unique<TUltraMultiLinkDownloadItem>()),
      FOptions(std::make_unique<TUltraDownloadFileItemOptions>()),
      FSpeedTimer(std::make_unique<QTimer>()) {
    FItems->Man = this;
    FSpeedTimer->setInterval(3000);
    QObject::connect(FSpeedTimer.get(), &QTimer::timeout,
                     [this] { GuardedManagerStep("speed", [&] { NotifySpeeds(); }); });
    MessageCount = MessageCountValue;
}

TUltraMultiLinkDownloadMan::~TUltraMultiLinkDownloadMan() {
    FSpeedTimer->stop();
    FItems.reset();
    FDownForm.reset();
}

QObject* TUltraMultiLinkDownloadMan::DownForm() {
    if (!FDownForm) FDownForm = std::make_unique<QObject>();
    return FDownForm.get();
}

void TUltraMultiLinkDownloadMan::SetMaxDownloadJobCount(int Value) {
    FMaxDownloadJobCount = Value;
    FOptions->MaxDownloadJobCount = Value;
}

// ------------------------------------------------------------ job list

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadMan::AddItem() {
    auto* job = new TUltraMultiLinkDownloadItem(FItems.get());
    job->Man = this;
    FItems->Add(job);
    return job;
}

void TUltraMultiLinkDownloadMan::RemoveItem(TUltraMultiLinkDownloadItem* Job) {
    const int i = IndexOfItem(Job);
    if (i < 0) return;
    if (Job->IsActive()) Job->Stop();
    const int j = IndexOfItem(Job);
    if (j >= 0) FItems->Delete(j);
    UpdateSpeedTimer();
}

int TUltraMultiLinkDownloadMan::IndexOfItem(const TUltraMultiLinkDownloadItem* Job) const {
    return FItems->IndexOf(Job);
}

int TUltraMultiLinkDownloadMan::ItemCount() const { return FItems->GetCount(); }

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadMan::GetJob(int Index) const { return FItems->GetJob(Index); }

void TUltraMultiLinkDownloadMan::StopAll() {
    for (int i = 0; i < FItems->GetCount(); ++i) FItems->GetJob(i)->Stop();
}

void TUltraMultiLinkDownloadMan::StopSpeedTimer() { FSpeedTimer->stop(); }

void TUltraMultiLinkDownloadMan::DeleteJobFiles(const QString& FinalPath) {
    const QString working = FinalPath + QStringLiteral(".down");
    const QString cfg = FinalPath + QStringLiteral(".cfg");
    // Only that job's own resume record goes, never a file that merely has
    // the name.
    if (IsResumeRecordOf(cfg, working)) QFile::remove(PlatformPath::ToNative(cfg));
    const QString native = PlatformPath::ToNative(working);
    if (QFileInfo::exists(native)) QFile::remove(native);
}

int TUltraMultiLinkDownloadMan::ActiveCount() const {
    int n = 0;
    for (int i = 0; i < FItems->GetCount(); ++i)
        if (FItems->GetJob(i)->IsActive()) ++n;
    return n;
}

bool TUltraMultiLinkDownloadMan::JobLimitReached() const { return ActiveCount() >= FMaxDownloadJobCount; }

void TUltraMultiLinkDownloadMan::StartWaitingItems() {
    for (int i = 0; i < FItems->GetCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (job->DownloadState() != mldsWaiting) continue;
        if (JobLimitReached()) break;
        job->Start();
    }
}

void TUltraMultiLinkDownloadMan::UpdateSpeedTimer() {
    if (ActiveCount() > 0) {
        if (!FSpeedTimer->isActive()) FSpeedTimer->start();
    } else {
        FSpeedTimer->stop();
    }
}

bool TUltraMultiLinkDownloadMan::SpeedTimerActive() const { return FSpeedTimer->isActive(); }

void TUltraMultiLinkDownloadMan::NotifySpeeds() {
    const qint64 now = TDownloadTick::Now();
    for (int i = 0; i < FItems->GetCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (!job->SpeedChecked) continue;
        const qint64 elapsed = now - job->LastSpeedNotifyTickCount;
        if (elapsed < job->NotifySpeedTickCount) continue;
        // Bytes over the time that really passed since the last notice.
        job->DownloadSpeed = elapsed > 0 ? job->BytesBetweenCheckSpeed * 1000.0 / elapsed : 0.0;
        job->MaxDownSpeed = std::max(job->MaxDownSpeed, job->DownloadSpeed);
        PostOutward(3, job, 0);
        job->LastSpeedNotifyTickCount = now;
        job->BytesBetweenCheckSpeed = 0;
    }
}

int TUltraMultiLinkDownloadMan::IndexOfTargetPath(const QString& FinalPath,
                                                  const TUltraMultiLinkDownloadItem* Except) const {
    for (int i = 0; i < FItems->GetCount(); ++i) {
        ++FNameSteps;
        const TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (job != Except && job->GetFinalPath().compare(FinalPath, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QSet<QString> TUltraMultiLinkDownloadMan::TakenFinalPaths(const TUltraMultiLinkDownloadMan* Man,
                                                          const TUltraMultiLinkDownloadItem* Except) {
    QSet<QString> taken;
    if (!Man) return taken;
    taken.reserve(Man->FItems->GetCount());
    Man->FNameSteps += Man->FItems->GetCount();
    for (int i = 0; i < Man->FItems->GetCount(); ++i) {
        const TUltraMultiLinkDownloadItem* job = Man->FItems->GetJob(i);
        if (job != Except) taken.insert(job->GetFinalPath().toCaseFolded());
    }
    return taken;
}

QString TUltraMultiLinkDownloadMan::StripNumberSuffix(const QString& BaseName) {
    static const QRegularExpression suffix(QStringLiteral("\\(\\d+\\)$"));
    QString s = BaseName;
    s.remove(suffix);
    return s;
}

QString TUltraMultiLinkDownloadMan::AddDownExtension(const QString& Path) {
    if (Path.endsWith(QLatin1String(".down"), Qt::CaseInsensitive)) return Path;
    return Path + QStringLiteral(".down");
}

QString TUltraMultiLinkDownloadMan::MakeNumberedPath(const TUltraMultiLinkDownloadMan* Man, const QString& Path,
                                                     const TUltraMultiLinkDownloadItem* Except) {
    return MakeNumberedPath(TakenFinalPaths(Man, Except), Path);
}

QString TUltraMultiLinkDownloadMan::MakeNumberedPath(const QSet<QString>& Taken, const QString& Path) {
    const QFileInfo fi(Path);
    const QDir folder(fi.path());
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString base = StripNumberSuffix(fi.completeBaseName());
    for (int n = 1; n <= 2999; ++n) {
        const QString candidate = folder.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext));
        if (Taken.contains(candidate.toCaseFolded())) continue;
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".down"))) continue;
        return candidate;
    }
    // Every numbered name is taken: the time makes a name of its own.
    return folder.filePath(
        QStringLiteral("%1(%2)%3")
            .arg(base, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")), ext));
}

// ------------------------------------------------------------ messages

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadMan::FindJob(TJobSerial Serial) const {
    for (int i = 0; i < FItems->GetCount(); ++i)
        if (FItems->GetJob(i)->Serial() == Serial) return FItems->GetJob(i);
    return nullptr;
}

void TUltraMultiLinkDownloadMan::PostInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                                           TUltraMultiLinkDownloadUrlItem* Link) {
    const TJobSerial js = Job ? Job->Serial() : 0;
    const quint64 ls = Link ? Link->Serial() : 0;
    const quint64 lr = Link ? Link->RunSerial() : 0;
    QMetaObject::invokeMethod(
        DownForm(), [this, Message, js, ls, lr] { DispatchInner(Message, js, ls, lr); }, Qt::QueuedConnection);
}

void TUltraMultiLinkDownloadMan::SendInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                                           TUltraMultiLinkDownloadUrlItem* Link) {
    DispatchInner(Message, Job ? Job->Serial() : 0, Link ? Link->Serial() : 0, Link ? Link->RunSerial() : 0);
}

void TUltraMultiLinkDownloadMan::DispatchInner(InnerMessage Message, TJobSerial JobSerial, quint64 LinkSerial,
                                               quint64 LinkRun) {
    TUltraMultiLinkDownloadItem* job = FindJob(JobSerial);
    if (!job) return;  // the job was freed since
    TUltraMultiLinkDownloadUrlItem* link = nullptr;
    if (LinkSerial) {
        link = job->Urls()->FindBySerial(LinkSerial);
        // A link freed since, or one started anew since the message was sent.
        if (!link || link->RunSerial() != LinkRun) return;
    }
    GuardedManagerStep("inner message", [&] {
        switch (Message) {
        case imRangeDone:
            if (link) job->HandleUrlRangeDone(link);
            break;
        case imUrlFailed:
            if (link) job->HandleUrlFailed(link);
            break;
        case imHeaderEnd:
            if (link) job->HandleHeaderEnd(link);
            break;
        case imRestartLink:
            if (link) job->RestartLink(link);
            break;
        case imBreak: job->HandleBreak(); break;
        case imCloseUrls: job->CloseAllUrls(); break;
        case imRestart: job->HandleRestart(); break;
        case imComplete: job->HandleComplete(); break;
        case imCheckSlow: job->CheckSlow(); break;
        case imWriteFailed: job->HandleWriteFailed(); break;
        case imDataArrived: break;  // chunks are handed over directly
        }
    });
}

void TUltraMultiLinkDownloadMan::PostOutward(int Index, TUltraMultiLinkDownloadItem* Job, qint64 LParam,
                                             TUltraMultiLinkDownloadUrlItem* Link) {
    if (Index < 0 || Index >= MessageCountValue) return;
    if (Index > 4) return;  // diagnostic notices: nothing handles them
    const TJobSerial js = Job ? Job->Serial() : 0;
    QMetaObject::invokeMethod(
        DownForm(), [this, Index, js, LParam] { DispatchOutward(Index, js, LParam); }, Qt::QueuedConnection);
}

void TUltraMultiLinkDownloadMan::DispatchOutward(int Index, TJobSerial JobSerial, qint64 LParam) {
    TUltraMultiLinkDownloadItem* job = FindJob(JobSerial);
    if (!job) return;  // a notice for a job freed since
    GuardedManagerStep("event", [&] {
        switch (Index) {
        case 0:
            if (OnItemDownloadStateChanged)
                OnItemDownloadStateChanged(this, job, static_cast<TUltraMultiLinkDownloadState>(LParam & 0xff));
            break;
        case 1:
            if (OnItemDownloadComplete) OnItemDownloadComplete(this, job);
            break;
        case 2:
            if (OnItemDownloadFailed) OnItemDownloadFailed(this, job);
            break;
        case 3:
            if (OnItemDownloadNotifySpeed) OnItemDownloadNotifySpeed(this, job);
            break;
        case 4:
            if (OnItemDownloadProgress) OnItemDownloadProgress(this, job, LParam);
            break;
        default: break;
        }
    });
}

// ------------------------------------------------------------ job list file

void TUltraMultiLinkDownloadMan::SaveToStream(TUltraStream* Stream) {
    // Unfinished jobs save their resume files first. A job whose resume
    // file cannot be written (a full or read-only folder) keeps its entry all
    // the same: its partial download stays known, and the reader tells its
    // entry from the list's bytes. The failure is named for the caller.
    FUnsavedResumeFiles.clear();
    std::vector<TUltraMultiLinkDownloadItem*> entries;
    for (int i = 0; i < FItems->GetCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (job->GetFinalPath().isEmpty() || job->RefusedAsTooLarge()) continue;
        if (job->DownloadState() != mldsDownloadDone && !job->PathUnusable() && !job->SaveCfg()) {
            qWarning() << "download list: resume file not written:" << job->CfgPath() << job->CfgError();
            FUnsavedResumeFiles << QStringLiteral("%1: %2").arg(job->CfgPath(), job->CfgError());
        }
        entries.push_back(job);
    }
    Stream->WriteInteger(1);
    Stream->WriteInteger(MaxDownloadThreadCount);
    Stream->WriteInteger(FMaxDownloadJobCount);
    Stream->WriteInteger(MaxRetryCount);
    FOptions->SaveToStream(Stream);
    Stream->WriteInteger(static_cast<qint32>(entries.size()));
    for (TUltraMultiLinkDownloadItem* job : entries) {
        Stream->WriteInteger(1);
        Stream->WriteString(job->GetFinalPath());
        if (job->DownloadState() == mldsDownloadDone) continue;
        const bool user = job->Data() != nullptr && static_cast<bool>(OnSaveUserData);
        Stream->WriteBoolean(user);
        if (user) OnSaveUserData(job, Stream);
    }
    TUltraItemObject::SaveToStream(Stream);
}

// One entry of the job list while the list is read: where it starts, its
// path and the readings its bytes may still have (see LoadFromStream).
struct TUltraMultiLinkDownloadMan::TListEntry {
    qint64 Start = 0;
    qint64 Body = -1;  // after the path; -1 for an entry of another version
    QString Path;
    bool Keep = true;            // false: an empty path, read over and dropped
    bool Usable = true;          // false: a path this system cannot use (kept, failed)
    std::vector<bool> Readings;  // true: written for a finished job (no boolean)
    bool Ranked = false;         // the readings were put in the order the bytes suggest
    size_t Next = 0;
    bool Finished = false;
    std::unique_ptr<TUltraMultiLinkDownloadItem> Job;
};

TUltraMultiLinkDownloadMan::TListEntry TUltraMultiLinkDownloadMan::OpenListEntry(TUltraStream* Stream, qint64 At) {
    TListEntry entry;
    entry.Start = At;
    if (!Stream->Seek(At)) return entry;
    try {
        if (Stream->ReadInteger() != 1) {
            entry.Readings = {true};  // an entry of another version is its version alone
            return entry;
        }
        entry.Path = Stream->ReadString();
    } catch (const EUltraException&) {
        return entry;  // no reading fits
    }
    entry.Body = Stream->Position();
    entry.Keep = !entry.Path.isEmpty();
    entry.Usable = entry.Keep && IsUsableListPath(entry.Path);
    // What the disk holds only suggests which reading to try first: the job
    // may have lost its files, or another file may have taken its name. The
    // unfinished reading comes first only when the job's resume record is
    // there; otherwise the reading that asks the user-data handler nothing
    // is tried first, so the handler rarely sees bytes that are not its own.
    const bool resume =
        entry.Usable && IsResumeRecordOf(entry.Path + QStringLiteral(".cfg"), entry.Path + QStringLiteral(".down"));
    if (resume) entry.Readings = {false, true};
    else entry.Readings = {true, false};
    return entry;
}

bool TUltraMultiLinkDownloadMan::TryListEntry(TUltraStream* Stream, TListEntry& Entry, bool Finished) {
    Entry.Job.reset();
    Entry.Finished = Finished;
    if (Entry.Body < 0) return Stream->Seek(Entry.Start + 4);
    if (!Stream->Seek(Entry.Body)) return false;
    try {
        // The job is not in the list yet: only a reading of the whole list
        // that fits its bytes puts its jobs there.
        auto job = std::make_unique<TUltraMultiLinkDownloadItem>(FItems.get());
        job->Man = this;
        if (Entry.Keep && !Entry.Usable) {
            // Kept as it was read, touching no file: it says why it cannot run.
            job->FTargetPath = Entry.Path;
            job->FPathUnusable = true;
            QString name = Entry.Path.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
            job->Title =
                name.left(name.lastIndexOf(QLatin1Char('.')) > 0 ? name.lastIndexOf(QLatin1Char('.')) : name.size());
            job->FailReason = dfrUnusablePath;
            job->FailDetail = Entry.Path;
            job->ErrorText = QStringLiteral("The path %1 cannot be used on this system.").arg(Entry.Path);
            job->SetState(Finished ? mldsDownloadDone : mldsDownloadFailed, false);
        }
        if (Finished) {
            if (Entry.Usable) {
                job->FTargetPath = PlatformPath::ToNative(Entry.Path);
                job->Title = QFileInfo(job->FTargetPath).completeBaseName();
                job->SetState(mldsDownloadDone, false);
            }
        } else {
            if (Entry.Usable) {
                job->DownloadContinued = true;
                job->Title = QFileInfo(Entry.Path).completeBaseName();
                job->SetTargetPath(Entry.Path + QStringLiteral(".down"));
            }
            const qint32 user = Stream->ReadInteger();
            if (user != 0 && user != 1) return false;
            if (user == 1) {
                if (!OnLoadUserData) return false;
                OnLoadUserData(job.get(), Stream);
            }
        }
        Entry.Job = std::move(job);
        return true;
    } catch (const EUltraException&) {
        return false;
    }
}

bool TUltraMultiLinkDownloadMan::EntryOrEndAt(TUltraStream* Stream, qint64 At, qint32 Index, qint32 Count) {
    ++FLoadSteps;
    if (Index >= Count) return ListEndsAt(Stream, At);
    if (!Stream->Seek(At)) return false;
    try {
        // The writer writes version 1 entries whose path is a full path (of
        // this system or another): a boolean, user data or the base record
        // rarely reads as one.
        if (Stream->ReadInteger() != 1) return false;
        const QString path = Stream->ReadString();
        if (path.isEmpty()) return true;
        static const QRegularExpression full(QStringLiteral("^([/\\\\]|[A-Za-z]:)"));
        return full.match(path).hasMatch();
    } catch (const EUltraException&) {
        return false;
    }
}

bool TUltraMultiLinkDownloadMan::ListEndsAt(TUltraStream* Stream, qint64 At) {
    if (!Stream->Seek(At)) return false;
    try {
        TUltraItemObject::LoadFromStream(Stream);
    } catch (const EUltraException&) {
        return false;
    }
    return Stream->BytesLeft() == 0;
}

void TUltraMultiLinkDownloadMan::LoadFromStream(TUltraStream* Stream) {
    FItems->Clear();
    FLoadSteps = 0;
    // Every job looks up its final, working and resume names, each missing
    // one listing its folder to find a name that differs only in case; the
    // whole list shares one listing per folder. Reading the list creates no
    // file.
    PlatformPath::ListingScope listings;
    const bool strict = Stream->StrictReads;
    Stream->StrictReads = true;
    try {
        ReadJobList(Stream);
    } catch (...) {
        Stream->StrictReads = strict;
        FItems->Clear();
        throw;
    }
    Stream->StrictReads = strict;
}

void TUltraMultiLinkDownloadMan::ReadJobList(TUltraStream* Stream) {
    int threads = MaxDownloadThreadCount, jobs = FMaxDownloadJobCount, retries = MaxRetryCount;
    TUltraDownloadFileItemOptions options;
    FOptions->AssignTo(&options);
    if (Stream->ReadInteger() == 1) {
        threads = Stream->ReadInteger();
        jobs = Stream->ReadInteger();
        retries = Stream->ReadInteger();
        options.LoadFromStream(Stream);
    }
    const qint32 n = Stream->ReadInteger();
    if (n < 0 || n > Stream->BytesLeft() / 4)
        throw EUltraStreamError(QStringLiteral("The download list holds an impossible job count (%1).").arg(n));

    // Whether an entry carries the boolean (and user data) after its path is
    // known only from the bytes: a job may have lost its resume file, or its
    // final name may be taken by another file. Each entry is read the way
    // the disk suggests first; when the rest of the list does not parse after
    // it, the other way. Positions known to lead nowhere are not tried twice.
    std::vector<TListEntry> entries;
    std::set<std::pair<qint32, qint64>> dead;
    qint64 at = Stream->Position();
    bool open = true;
    for (;;) {
        if (open) {
            open = false;
            const qint32 e = static_cast<qint32>(entries.size());
            if (e == n) {
                if (ListEndsAt(Stream, at)) break;
            } else if (!dead.count({e, at})) {
                entries.push_back(OpenListEntry(Stream, at));
            }
        }
        if (entries.empty())
            throw EUltraStreamError(
                QStringLiteral("The download list \"%1\" cannot be read: its entries do not fit its size.")
                    .arg(Stream->FileName));
        TListEntry& top = entries.back();
        if (!top.Ranked) {
            // The first reading taken is the one after which the bytes go on
            // as the writer writes them (another entry, or the list's end):
            // a wrong first guess is refuted at once, not after the rest of
            // the list was read, which keeps the reading linear in the entries
            // whatever files are missing beside them.
            top.Ranked = true;
            const qint32 next = static_cast<qint32>(entries.size());
            bool taken = false;
            for (size_t r = 0; r < top.Readings.size() && !taken; ++r) {
                const bool reading = top.Readings[r];
                ++FLoadSteps;
                if (!TryListEntry(Stream, top, reading)) continue;
                const qint64 after = Stream->Position();
                if (!EntryOrEndAt(Stream, after, next, n)) continue;
                // Tried first from now on; the other stays for backtracking.
                std::vector<bool>::swap(top.Readings[0], top.Readings[r]);
                top.Next = 1;
                at = after;
                open = true;
                taken = true;
            }
            if (taken) continue;
            top.Job.reset();
        }
        if (top.Next < top.Readings.size()) {
            ++FLoadSteps;
            if (TryListEntry(Stream, top, top.Readings[top.Next++])) {
                at = Stream->Position();
                open = true;
            }
            continue;
        }
        dead.insert({static_cast<qint32>(entries.size()) - 1, top.Start});
        entries.pop_back();
    }

    MaxDownloadThreadCount = threads;
    FMaxDownloadJobCount = jobs;
    MaxRetryCount = retries;
    options.AssignTo(FOptions.get());
    for (TListEntry& entry : entries) {
        if (!entry.Job) continue;
        if (!entry.Keep) {
            qWarning() << "download list: an entry without a path was dropped";
            continue;
        }
        TUltraMultiLinkDownloadItem* job = entry.Job.release();
        FItems->Add(job);
        if (!entry.Usable) {
            qWarning() << "download list: an entry names a path this system cannot use; kept as failed:" << entry.Path;
            continue;
        }
        if (entry.Finished) continue;
        if (!job->LoadCfg()) {
            qWarning() << "download list: no resume file for" << job->TargetPath() << "- the job starts afresh";
            job->DownloadContinued = false;
        }
    }
}
