#include "download/multilinkdownloadman.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "download/downloadtick.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadurlitem.h"
#include "foundation/ultraexception.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"

namespace {
template <typename F>
void Guarded(const char* where, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning() << "download manager:" << where << e.what();
    } catch (...) {
        qWarning() << "download manager:" << where << "unknown exception";
    }
}

// True when File is the resume record of the working file Working.
bool IsResumeRecordOf(const QString& File, const QString& Working) {
    if (!FileReadable(File)) return false;
    try {
        TUltraStream s;
        s.StrictReads = true;
        if (!s.OpenRead(File) || s.ReadInteger() != 1) return false;
        return QFileInfo(s.ReadString()).absoluteFilePath() == QFileInfo(Working).absoluteFilePath();
    } catch (const EUltraException&) {
        return false;
    }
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
    QObject::connect(FSpeedTimer.get(), &QTimer::timeout, [this] { Guarded("speed", [&] { NotifySpeeds(); }); });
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

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadMan::GetJob(int Index) const {
    return FItems->GetJob(Index);
}

void TUltraMultiLinkDownloadMan::StopAll() {
    for (int i = 0; i < FItems->GetCount(); ++i) FItems->GetJob(i)->Stop();
}

void TUltraMultiLinkDownloadMan::StopSpeedTimer() { FSpeedTimer->stop(); }

void TUltraMultiLinkDownloadMan::DeleteJobFiles(const QString& FinalPath) {
    const QString working = FinalPath + QStringLiteral(".down");
    const QString cfg = FinalPath + QStringLiteral(".cfg");
    // Only that job's own resume record goes, never a file that merely has
    // the name.
    if (IsResumeRecordOf(cfg, working)) QFile::remove(cfg);
    if (QFileInfo::exists(working)) QFile::remove(working);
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
        const TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (job != Except && job->GetFinalPath().compare(FinalPath, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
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

QString TUltraMultiLinkDownloadMan::NumberedPath(const TUltraMultiLinkDownloadMan* Man, const QString& Path,
                                                 const TUltraMultiLinkDownloadItem* Except) {
    const QFileInfo fi(Path);
    const QDir folder(fi.path());
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString base = StripNumberSuffix(fi.completeBaseName());
    for (int n = 1; n <= 2999; ++n) {
        const QString candidate = folder.filePath(QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext));
        if (Man && Man->IndexOfTargetPath(candidate, Except) >= 0) continue;
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".down"))) continue;
        return candidate;
    }
    // Every numbered name is taken: the time makes a name of its own.
    return folder.filePath(QStringLiteral("%1(%2)%3")
                               .arg(base, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")),
                                    ext));
}

QString TUltraMultiLinkDownloadMan::MakeNumberedPath(const QString& Path,
                                                     const TUltraMultiLinkDownloadItem* Except) const {
    return NumberedPath(this, Path, Except);
}

// ------------------------------------------------------------ messages

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadMan::FindJob(quint64 Serial) const {
    for (int i = 0; i < FItems->GetCount(); ++i)
        if (FItems->GetJob(i)->Serial() == Serial) return FItems->GetJob(i);
    return nullptr;
}

void TUltraMultiLinkDownloadMan::PostInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                                           TUltraMultiLinkDownloadUrlItem* Link) {
    const quint64 js = Job ? Job->Serial() : 0;
    const quint64 ls = Link ? Link->Serial() : 0;
    const quint64 lr = Link ? Link->RunSerial() : 0;
    QMetaObject::invokeMethod(
        DownForm(), [this, Message, js, ls, lr] { DispatchInner(Message, js, ls, lr); }, Qt::QueuedConnection);
}

void TUltraMultiLinkDownloadMan::SendInner(InnerMessage Message, TUltraMultiLinkDownloadItem* Job,
                                           TUltraMultiLinkDownloadUrlItem* Link) {
    DispatchInner(Message, Job ? Job->Serial() : 0, Link ? Link->Serial() : 0, Link ? Link->RunSerial() : 0);
}

void TUltraMultiLinkDownloadMan::DispatchInner(InnerMessage Message, quint64 JobSerial, quint64 LinkSerial,
                                               quint64 LinkRun) {
    TUltraMultiLinkDownloadItem* job = FindJob(JobSerial);
    if (!job) return;  // the job was freed since
    TUltraMultiLinkDownloadUrlItem* link = nullptr;
    if (LinkSerial) {
        link = job->Urls()->FindBySerial(LinkSerial);
        // A link freed since, or one started anew since the message was sent.
        if (!link || link->RunSerial() != LinkRun) return;
    }
    Guarded("inner message", [&] {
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
            case imBreak:
                job->HandleBreak();
                break;
            case imCloseUrls:
                job->CloseAllUrls();
                break;
            case imRestart:
                job->HandleRestart();
                break;
            case imComplete:
                job->HandleComplete();
                break;
            case imCheckSlow:
                job->CheckSlow();
                break;
            case imWriteFailed:
                job->HandleWriteFailed();
                break;
            case imDataArrived:
                break;  // chunks are handed over directly
        }
    });
}

void TUltraMultiLinkDownloadMan::PostOutward(int Index, TUltraMultiLinkDownloadItem* Job, qint64 LParam,
                                             TUltraMultiLinkDownloadUrlItem* Link) {
    if (Index < 0 || Index >= MessageCountValue) return;
    if (Index > 4) return;  // diagnostic notices: nothing handles them
    const quint64 js = Job ? Job->Serial() : 0;
    QMetaObject::invokeMethod(
        DownForm(), [this, Index, js, LParam] { DispatchOutward(Index, js, LParam); }, Qt::QueuedConnection);
}

void TUltraMultiLinkDownloadMan::DispatchOutward(int Index, quint64 JobSerial, qint64 LParam) {
    TUltraMultiLinkDownloadItem* job = FindJob(JobSerial);
    if (!job) return;  // a notice for a job freed since
    Guarded("event", [&] {
        switch (Index) {
            case 0:
                if (OnItemDownloadStateChanged)
                    OnItemDownloadStateChanged(this, job,
                                               static_cast<TUltraMultiLinkDownloadState>(LParam & 0xff));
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
            default:
                break;
        }
    });
}

// ------------------------------------------------------------ job list file

void TUltraMultiLinkDownloadMan::SaveToStream(TUltraStream* Stream) {
    // Unfinished jobs save their resume files first; an entry is written
    // only for a job whose state its reader can tell: finished, or with a
    // resume file beside its working file.
    std::vector<TUltraMultiLinkDownloadItem*> entries;
    for (int i = 0; i < FItems->GetCount(); ++i) {
        TUltraMultiLinkDownloadItem* job = FItems->GetJob(i);
        if (job->GetFinalPath().isEmpty()) continue;
        if (job->DownloadState() != mldsDownloadDone && !job->SaveCfg()) {
            qWarning() << "download list: resume file not written, job left out:" << job->TargetPath();
            continue;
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
        const bool user = job->Data != nullptr && static_cast<bool>(OnSaveUserData);
        Stream->WriteBoolean(user);
        if (user) OnSaveUserData(job, Stream);
    }
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraMultiLinkDownloadMan::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        MaxDownloadThreadCount = Stream->ReadInteger();
        FMaxDownloadJobCount = Stream->ReadInteger();
        MaxRetryCount = Stream->ReadInteger();
        FOptions->LoadFromStream(Stream);
    }
    FItems->Clear();
    const qint32 n = Stream->ReadInteger();
    if (n < 0 || (Stream->IsOpen() && n > Stream->BytesLeft() / 4))
        throw EUltraStreamError(QStringLiteral("The download list holds an impossible job count (%1).").arg(n));
    for (qint32 e = 0; e < n; ++e) {
        if (Stream->ReadInteger() != 1) continue;
        const QString final = Stream->ReadString();
        // An entry stands for an unfinished job exactly when that job's
        // resume file is there: every unfinished job saved it with the list,
        // and a finished one removed it.
        const QString working = final + QStringLiteral(".down");
        const bool unfinished = !final.isEmpty() && IsResumeRecordOf(final + QStringLiteral(".cfg"), working);
        if (final.isEmpty()) continue;
        TUltraMultiLinkDownloadItem* job = AddItem();
        if (unfinished) {
            job->DownloadContinued = true;
            job->Title = QFileInfo(final).completeBaseName();
            job->SetTargetPath(working);
        } else {
            job->SetTargetPath(final);
            continue;
        }
        if (Stream->ReadBoolean()) {
            if (!OnLoadUserData)
                throw EUltraStreamError(QStringLiteral("The download list holds user data nobody reads."));
            OnLoadUserData(job, Stream);
        }
        job->LoadCfg();
    }
    TUltraItemObject::LoadFromStream(Stream);
}
