#include "download/multilinkdownloaditem.h"

#include "download/downloadtargetpath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

#include "download/downloadrecord.h"
#include "download/downloadtick.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "foundation/ultrawebutils.h"
#include "platform/platformpath.h"
#include "platform/safefilename.h"

namespace {
std::atomic<TJobSerial> gNextJobSerial{1};

QString HostOf(const QString& Url) {
    QString proto, user, pass, host, port, path;
    TUltraWebUtils::ParseUrl(Url, proto, user, pass, host, port, path);
    return host.toLower();
}

// Stored paths may use backslashes and differ in case from the folders on
// disk: every step on the job's files goes through the platform's paths.
QString Native(const QString& Path) { return PlatformPath::ToNative(Path); }

// Why a write to File failed. A write the system cut short (a full disk
// takes part of the bytes, then refuses the rest) leaves Qt with no error of
// its own; the system's reason (ENOSPC: "No space left on device") is in
// errno then.
QString SystemWriteError(const QFile& File, int Errno) {
    if (Errno != 0 && (File.error() == QFileDevice::NoError || File.errorString() == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(std::strerror(Errno));
    if (File.error() != QFileDevice::NoError) return File.errorString();
    return Errno != 0 ? QString::fromLocal8Bit(std::strerror(Errno)) : QStringLiteral("the write was cut short");
}

bool SameFile(const QString& A, const QString& B) {
    return QFileInfo(Native(A)).absoluteFilePath() == QFileInfo(Native(B)).absoluteFilePath();
}

// How often a running job brings its resume file up to date, so that a
// killed program loses little of its work: after this long, or once this
// share of the file (at least kProgressSaveMinBytes) arrived since the last
// save, whichever comes first.
constexpr qint64 kProgressSaveMs = 250;
constexpr qint64 kProgressSaveShare = 50;
constexpr qint64 kProgressSaveMinBytes = 64 * 1024;
// How long the probes that answered wait for the others of their batch
// before the sizes in hand decide.
constexpr int kProbeVoteWaitMs = 3000;
// How often the slow check looks at a running job. A link is never taken
// for stalled before a whole tick went by without a byte, however short the
// check's interval.
constexpr int kOptimizeTickMs = 2000;
}  // namespace

ULTRA_REGISTER_CLASS(TUltraMultiLinkDownloadItem);

TUltraMultiLinkDownloadItem::TUltraMultiLinkDownloadItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      FUrls(std::make_unique<TUltraMultiLinkDownloadUrlItem>()),
      FSlices(std::make_unique<TUltraDownSliceItem>()),
      FUnused(std::make_unique<TUltraDownSliceItem>()),
      FHighSpeed(std::make_unique<TUltraMultiLinkDownloadHighSpeedUrl>()),
      FSerial(gNextJobSerial++) {
    FUrls->Job = this;
    DownloadedTime = QDateTime::currentDateTime();
    if (auto* container = dynamic_cast<TUltraMultiLinkDownloadItem*>(Owner)) Man = container->Man;
}

TUltraMultiLinkDownloadItem::~TUltraMultiLinkDownloadItem() {
    if (FOptimizeTimer) FOptimizeTimer->stop();
    FreeAll();
    FUrls.reset();
    QMutexLocker lock(&FWriteCritical);
    FTargetStream.reset();
}

TUltraMultiLinkDownloadItem* TUltraMultiLinkDownloadItem::GetJob(int Index) const {
    return static_cast<TUltraMultiLinkDownloadItem*>(GetItem(Index));
}

QTimer* TUltraMultiLinkDownloadItem::OptimizeTimer() {
    if (!FOptimizeTimer) {
        FOptimizeTimer = std::make_unique<QTimer>();
        FOptimizeTimer->setInterval(kOptimizeTickMs);
        QObject::connect(FOptimizeTimer.get(), &QTimer::timeout, [this] {
            try {
                OptimizeTimerTick();
            } catch (const std::exception& e) {
                qWarning() << "download job: slow check:" << e.what();
            }
        });
    }
    return FOptimizeTimer.get();
}

int TUltraMultiLinkDownloadItem::DownloadingUrlCount() const {
    return std::min(FDownloadingUrlCount, FUrls->GetCount());
}

bool TUltraMultiLinkDownloadItem::IsDownloadingLink(const TUltraMultiLinkDownloadUrlItem* Link) const {
    const int i = FUrls->IndexOf(Link);
    return i >= 0 && i < DownloadingUrlCount();
}

void TUltraMultiLinkDownloadItem::SetState(TUltraMultiLinkDownloadState State, bool Notify) {
    FDownloadState = State;
    if (Notify && Man) Man->PostOutward(0, this, State);
}

bool TUltraMultiLinkDownloadItem::IsActive() const {
    const auto s = FDownloadState.load();
    return s == mldsRequiring || s == mldsDownloading || s == mldsDownloadPause;
}

// ------------------------------------------------------------ names and files

void TUltraMultiLinkDownloadItem::SetTargetPath(const QString& Path) {
    FTargetPath = Native(Path);
    if (Path.isEmpty()) return;
    if (Title.isEmpty()) Title = QFileInfo(FTargetPath).completeBaseName();
    MakeUniqueTargetPath();
    CheckContinue();
}

QString TUltraMultiLinkDownloadItem::GetFinalPath() const {
    if (FTargetPath.endsWith(QLatin1String(".down"), Qt::CaseInsensitive))
        return FTargetPath.left(FTargetPath.size() - 5);
    return FTargetPath;
}

QString TUltraMultiLinkDownloadItem::CfgPath() const {
    const QString final = GetFinalPath();
    return final.isEmpty() ? QString() : final + QStringLiteral(".cfg");
}

void TUltraMultiLinkDownloadItem::MakeUniqueTargetPath() {
    QString p = Native(FTargetPath);
    if (p.isEmpty() || QFileInfo::exists(p)) return;  // a finished file keeps its name
    if (!DownloadContinued) {
        const QFileInfo fi(p);
        const QString folder = fi.path();
        // The working name (".down" appended) and a numbered form of the name
        // must fit the file system's name limit too, or the job could never
        // make its files.
        const QString name = ReplaceInvalidFileNameChars(fi.fileName());
        const QString fitted = FitFileName(name, TUltraMultiLinkDownloadMan::MaxTargetNameBytes);
        p = QDir(folder).filePath(fitted.isEmpty() ? name : fitted);
        // A name that is free costs one look at the other jobs; once it is
        // taken, their names are gathered once for every number tried.
        std::optional<QSet<QString>> others;
        for (int i = 0; i < 1000; ++i) {
            const bool held = others ? others->contains(p.toCaseFolded()) : Man && Man->IndexOfTargetPath(p, this) >= 0;
            if (!held && !QFileInfo::exists(p)) break;
            if (!others) others = TUltraMultiLinkDownloadMan::TakenFinalPaths(Man, this);
            p = TUltraMultiLinkDownloadMan::MakeNumberedPath(*others, p);
        }
    }
    // The working file keeps the spelling it has on disk.
    FTargetPath = Native(TUltraMultiLinkDownloadMan::AddDownExtension(p));
}

void TUltraMultiLinkDownloadItem::CheckContinue() {
    if (QFileInfo::exists(Native(FTargetPath))) {
        if (FileReadable(CfgPath()) && LoadCfg()) DownloadContinued = true;
    } else {
        FSlices->Clear();
    }
}

bool TUltraMultiLinkDownloadItem::WorkFileExists(const QString& FinalPath) const {
    return QFileInfo::exists(Native(FinalPath + QStringLiteral(".down")));
}

bool TUltraMultiLinkDownloadItem::RenameTarget(const QString& NewPath) {
    if (FDownloadState != mldsDownloadDone || !FileReadable(FTargetPath)) return false;
    QMutexLocker lock(&FWriteCritical);
    if (!QFile::rename(FTargetPath, NewPath)) return false;
    FTargetPath = NewPath;
    return true;
}

void TUltraMultiLinkDownloadItem::DeleteOwnCfg() {
    // Only a file that is this job's resume record is removed.
    const QString cfg = CfgPath();
    if (cfg.isEmpty() || !FileReadable(cfg)) return;
    bool own = false;
    try {
        TUltraStream s;
        s.StrictReads = true;
        if (s.OpenRead(cfg) && s.ReadInteger() == 1)
            own = SameFile(s.ReadString(), GetFinalPath() + QStringLiteral(".down"));
    } catch (const EUltraException&) {
        own = false;
    }
    if (own) QFile::remove(Native(cfg));
}

bool TUltraMultiLinkDownloadItem::DeleteFiles(bool ToRecycle) {
    if (FPathUnusable) return false;
    const bool unfinished = FDownloadedSize < TargetFileSize || FDownloadedSize < 1 || TargetFileSize < 1;
    if (!unfinished) return false;
    const bool existed = QFileInfo::exists(CfgPath());
    DeleteOwnCfg();
    if (FileReadable(FTargetPath)) {
        {
            QMutexLocker lock(&FWriteCritical);
            FTargetStream.reset();
        }
        if (!ToRecycle || !QFile::moveToTrash(FTargetPath)) QFile::remove(FTargetPath);
    }
    RemoveEmptyMadeFolders(MadeFolders);
    return existed;
}

bool TUltraMultiLinkDownloadItem::SaveCfg() {
    FCfgError.clear();
    FCfgErrno = 0;
    if (RefusedAsTooLarge()) {
        FCfgError = QStringLiteral("the download was refused: the file is too large");
        return false;
    }
    if (FTargetPath.isEmpty()) {
        FCfgError = QStringLiteral("the download has no target file");
        return false;
    }
    // A path of another system names no file here: nothing is made for it.
    if (FPathUnusable) {
        FCfgError = QStringLiteral("the path %1 cannot be used on this system").arg(FTargetPath);
        return false;
    }
    const QString cfg = Native(CfgPath());
    MakeFolderNoting(QFileInfo(cfg).path(), MadeFolders);
    // The resume file is the user's own: readable by nobody else. The file
    // is created with those rights first; its replacement keeps them.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const bool existed = QFileInfo::exists(cfg);
    if (!existed) {
        QFile f(cfg);
        if (f.open(QIODevice::WriteOnly, ownerOnly)) f.close();
    }
    QFile::setPermissions(cfg, ownerOnly);
    TUltraStream s;
    errno = 0;
    bool ok = s.OpenWrite(cfg);
    if (ok) {
        WriteJobRecord(&s);
        ok = s.Commit();
    }
    FCfgErrno = ok ? 0 : errno;
    if (!ok) FCfgError = s.WriteError().isEmpty() ? QStringLiteral("the file cannot be made") : s.WriteError();
    // A first save that failed (a full disk) leaves no empty resume file.
    if (!ok && !existed) QFile::remove(cfg);
    QFile::setPermissions(cfg, ownerOnly);
    return ok;
}

bool TUltraMultiLinkDownloadItem::LoadCfg() {
    const QString cfg = CfgPath();
    if (FPathUnusable || cfg.isEmpty() || !FileReadable(cfg)) return false;
    try {
        TUltraStream s;
        s.StrictReads = true;
        if (!s.OpenRead(cfg)) return false;
        if (!ReadJobRecord(&s, true)) {
            qWarning() << "download job: resume file refused:" << cfg;
            return false;
        }
    } catch (const EUltraException& e) {
        qWarning() << "download job: resume file unreadable:" << cfg << e.what();
        return false;
    }
    // Bytes the resume file counts but the working file does not hold (it
    // was cut or replaced) are fetched again.
    const qint64 have = QFileInfo(Native(FTargetPath)).size();
    for (int i = 0; i < FSlices->GetCount(); ++i) {
        TUltraDownSliceItem* s = FSlices->GetSlice(i);
        if (s->StartPos + s->DoneSize > have) s->DoneSize = std::max<qint64>(0, have - s->StartPos);
    }
    RecomputeDownloadedSize();
    return true;
}

void TUltraMultiLinkDownloadItem::WriteJobRecord(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(FTargetPath);
    DownloadRecord::WriteSize(Stream, TargetFileSize);
    Stream->WriteString(Title);
    Stream->WriteDateTime(DownloadedTime);
    FUrls->SaveToStream(Stream);
    FSlices->PlannedSize = TargetFileSize;
    FSlices->StartPos = 0;
    FSlices->DoneSize = 0;
    FSlices->SaveToStream(Stream);
}

bool TUltraMultiLinkDownloadItem::ReadJobRecord(TUltraStream* Stream, bool CheckPath) {
    if (Stream->ReadInteger() != 1) return false;
    const QString path = Stream->ReadString();
    // A resume file speaks only for the working file it lies beside.
    if (CheckPath && !SameFile(path, FTargetPath)) return false;
    const qint64 size = DownloadRecord::ReadSize(Stream);
    const QString title = Stream->ReadString();
    const QDateTime time = Stream->ReadDateTime();
    auto urls = std::make_unique<TUltraMultiLinkDownloadUrlItem>();
    urls->Job = this;
    urls->LoadFromStream(Stream);
    auto slices = std::make_unique<TUltraDownSliceItem>();
    slices->LoadFromStream(Stream);
    // Slices must lie inside the file, in order, without overlapping. A
    // resume file with others is refused; a record read as part of a list
    // keeps its place in the list without them.
    qint64 end = 0;
    bool valid = true;
    for (int i = 0; i < slices->GetCount() && valid; ++i) {
        const TUltraDownSliceItem* s = slices->GetSlice(i);
        valid = s->StartPos >= end && s->PlannedSize > 0 && s->DoneSize >= 0 && s->StartPos + s->PlannedSize <= size;
        end = s->StartPos + s->PlannedSize;
    }
    if (!valid) {
        if (CheckPath) return false;
        slices->Clear();
    }
    for (int i = 0; i < slices->GetCount(); ++i) {
        TUltraDownSliceItem* s = slices->GetSlice(i);
        s->DoneSize = std::min(s->DoneSize, s->PlannedSize);
    }
    if (!CheckPath) FTargetPath = path;
    TargetFileSize = size;
    Title = title;
    DownloadedTime = time;
    for (int i = 0; i < urls->GetCount(); ++i) urls->GetLink(i)->Job = this;
    FUrls = std::move(urls);
    FSlices = std::move(slices);
    RecomputeDownloadedSize();
    return true;
}

void TUltraMultiLinkDownloadItem::SaveToStream(TUltraStream* Stream) {
    WriteJobRecord(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraMultiLinkDownloadItem::LoadFromStream(TUltraStream* Stream) {
    if (!ReadJobRecord(Stream, false))
        throw EUltraStreamError(QStringLiteral("A download job record could not be read."));
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraMultiLinkDownloadItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TUltraMultiLinkDownloadItem*>(Target);
    if (!t) return;
    t->Title = Title;
    t->SetTargetPath(FTargetPath);
    t->TargetFileSize = TargetFileSize;
    t->SpeedChecked = SpeedChecked;
    t->NotifySpeedTickCount = NotifySpeedTickCount;
    t->DownloadContinued = DownloadContinued;
    t->DownloadedTime = DownloadedTime;
    t->FUrls->Clear();
    for (int i = 0; i < FUrls->GetCount(); ++i) {
        auto* link = t->FUrls->NewLink();
        FUrls->GetLink(i)->AssignTo(link);
        t->FUrls->Add(link);
    }
    t->FSlices->Clear();
    for (int i = 0; i < FSlices->GetCount(); ++i) {
        auto* s = t->FSlices->NewSlice();
        FSlices->GetSlice(i)->AssignTo(s);
        t->FSlices->AddOwned(std::unique_ptr<TUltraDownSliceItem>(s));
    }
    t->RecomputeDownloadedSize();
}

TUltraMultiLinkDownloadUrlItem* TUltraMultiLinkDownloadItem::AddUrl(const QString& Url) {
    auto* link = FUrls->NewLink();
    link->Job = this;
    link->SetUrl(Url);
    FUrls->Add(link);
    return link;
}

qint64 TUltraMultiLinkDownloadItem::GetContiguousSize() const {
    const int n = FSlices->GetCount();
    if (n == 0) return 0;
    qint64 size = FSlices->GetSlice(0)->StartPos;
    for (int i = 0; i < n; ++i) {
        const TUltraDownSliceItem* s = FSlices->GetSlice(i);
        size += s->DoneSize;
        const TUltraDownSliceItem* next = FSlices->GetSlice(i + 1);
        if (next && s->StartPos + s->DoneSize < next->StartPos) break;
    }
    return size;
}

qint64 TUltraMultiLinkDownloadItem::ReadData(char* Buffer, qint64 Offset, qint64 Count) {
    QMutexLocker lock(&FWriteCritical);
    if (Count <= 0 || Offset < 0) return 0;
    if (IsActive()) {
        if (!FTargetStream || !FTargetStream->seek(Offset)) return 0;
        return std::max<qint64>(0, FTargetStream->read(Buffer, Count));
    }
    QFile f(GetFinalPath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(Offset)) return 0;
    return std::max<qint64>(0, f.read(Buffer, Count));
}

void TUltraMultiLinkDownloadItem::RecomputeDownloadedSize() { FDownloadedSize = FSlices->DoneTotal(); }

// ------------------------------------------------------------ start and stop

void TUltraMultiLinkDownloadItem::Start() {
    if (IsActive()) return;
    OptimizeCount = 0;
    ErrorText.clear();
    FailReason = dfrNone;
    FailDetail.clear();
    FailAttempt = {};
    FailErrno = 0;
    LastAttemptError.clear();
    LastAttempt = {};
    FWriteFailed = false;
    if (FPathUnusable) {
        // Nothing of it can run here; it says so each time it is started.
        FailJob(dfrUnusablePath, FTargetPath,
                QStringLiteral("The path %1 cannot be used on this system.").arg(FTargetPath));
        return;
    }
    const QString final = GetFinalPath();
    if (!final.isEmpty() && final == FTargetPath && QFileInfo::exists(final)) {
        // The finished file is there already.
        DeleteOwnCfg();
        SetState(mldsDownloadDone);
        if (Man) Man->PostOutward(1, this, 0);
        return;
    }
    MaxDownSpeed = 0;
    // The job has had no chance to bring data yet: a stall counts from here.
    FLastDataTick = TDownloadTick::Now();
    if (Man && Man->JobLimitReached()) {
        SetState(mldsWaiting);
    } else {
        ProbeIndex = 0;
        StartRequiring();
    }
    if (Man) Man->UpdateSpeedTimer();
}

void TUltraMultiLinkDownloadItem::StopSpeedChecks() {
    SpeedChecked = false;
    if (FOptimizeTimer) FOptimizeTimer->stop();
}

void TUltraMultiLinkDownloadItem::Stop() {
    StopSpeedChecks();
    // The OnStop handler may free this job: nothing of it is used after.
    TUltraMultiLinkDownloadMan* man = Restarting ? nullptr : Man;
    if (IsActive()) {
        BreakSessions();
    } else {
        // A waiting job that was stopped does not start by itself later.
        if (FDownloadState == mldsWaiting) SetState(mldsReady, false);
        if (OnStop) {
            auto handler = OnStop;
            handler(this);
        }
    }
    if (man) man->StartWaitingItems();
}

void TUltraMultiLinkDownloadItem::StartRequiring() {
    FSizeKnownGuard = false;
    FClosingGuard = false;
    SetState(mldsRequiring);
    if (!Man || FUrls->GetCount() == 0 || FTargetPath.isEmpty()) {
        FailJob(dfrNoLinks, QString(), QStringLiteral("The download has no links or no target file."));
        return;
    }
    const qint64 now = TDownloadTick::Now();
    LastSpeedNotifyTickCount = now;
    SpeedChecked = true;
    FLastSlowCheckTick = now;
    OptimizeTimer()->start();
    UsedUrlCount = std::min(FUrls->GetCount(), std::max(1, Man->MaxDownloadThreadCount));
    FDownloadingUrlCount = UsedUrlCount;
    NextSpareUrlIndex = UsedUrlCount;
    const QFileInfo work(FTargetPath);
    for (int i = 0; i < FUrls->GetCount(); ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        link->Job = this;
        link->ProbedSize = 0;
        TUltraDownloadFileItem* c = link->Connection();
        c->SetUrl(link->Url);
        c->LocalFolder = work.absolutePath() + QLatin1Char('/');
        c->LocalFileName = work.fileName();
        Man->Options()->AssignTo(c->Options());
    }
    StartProbing();
    FClosed = false;
    FSlowPointTick = TDownloadTick::Now();
    FSlowPointSize = FDownloadedSize;
}

void TUltraMultiLinkDownloadItem::StartProbing() {
    if (DownloadingUrlCount() == 0) return;
    FClosed = false;
    if (DownloadContinued && FSlices->GetCount() > 0 && TargetFileSize > 0) {
        SetState(mldsDownloading);
        RecomputeDownloadedSize();
        BeginDownload();
        return;
    }
    DownloadContinued = false;
    if (FDownloadState != mldsRequiring) SetState(mldsRequiring);
    FDownloadedSize = 0;
    // Probes go over every link of the job, up to five at a time, one per host.
    const int size = std::clamp(FUrls->GetCount() - ProbeIndex, 0, 5);
    ProbeCount = size;
    if (size == 0) {
        FailAttempt = LastAttempt;  // what the last probe met
        FailJob(dfrNoSize, QString(), QStringLiteral("No link of the download answered with the size of the file."));
        return;
    }
    QSet<QString> hosts;
    for (int i = ProbeIndex; i < ProbeIndex + size; ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        const QString host = HostOf(link->Url);
        if (hosts.contains(host)) continue;
        hosts.insert(host);
        link->RetryCount = 0;
        link->ProbedSize = 0;
        link->ProbeLink();
    }
}

void TUltraMultiLinkDownloadItem::CheckProbeBatchDone() {
    for (int i = ProbeIndex; i < ProbeIndex + ProbeCount && i < FUrls->GetCount(); ++i)
        if (FUrls->GetLink(i)->Probing) return;
    if (DecideProbedSize()) return;
    ProbeIndex += ProbeCount;
    if (ProbeIndex < FUrls->GetCount()) {
        StartRequiring();
    } else {
        FailAttempt = LastAttempt;  // what the last probe met
        FailJob(dfrNoSize, QString(), QStringLiteral("No link of the download answered with the size of the file."));
    }
}

void TUltraMultiLinkDownloadItem::HandleHeaderEnd(TUltraMultiLinkDownloadUrlItem* Link) {
    if (FClosed || FClosingGuard || FSizeKnownGuard || FDownloadState != mldsRequiring) return;
    if (!Link->Probing) return;
    TUltraDownloadFileItem* c = Link->Connection();
    if (c->ContentSize <= 0) {
        // An answer without a size counts as a failed probe of this link.
        NoteAttempt({darNoSize, QString(), QStringLiteral("the answer told no file size")});
        Link->RetryCount += 1;
        if (Link->RetryCount < Man->MaxRetryCount) {
            Link->ProbeLink();
            return;
        }
        Link->Probing = false;
        CheckProbeBatchDone();
        return;
    }
    Man->PostOutward(8, this, 0, Link);
    Link->Probing = false;
    Link->ProbedSize = c->ContentSize;
    DecideProbedSize();
}

bool TUltraMultiLinkDownloadItem::DecideProbedSize(bool Force) {
    // One link may lie about the size: the size most of the answered probes
    // of the batch give wins, decided once the probes still running could
    // not change the outcome.
    std::vector<std::pair<qint64, int>> votes;
    int pending = 0;
    const int end = std::min(ProbeIndex + ProbeCount, FUrls->GetCount());
    for (int i = ProbeIndex; i < end; ++i) {
        const TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        if (link->Probing) ++pending;
        if (link->ProbedSize <= 0) continue;
        auto it = std::find_if(votes.begin(), votes.end(), [&](const auto& v) { return v.first == link->ProbedSize; });
        if (it == votes.end()) votes.emplace_back(link->ProbedSize, 1);
        else ++it->second;
    }
    if (votes.empty()) return false;
    // Ties go to the size answered by the earlier link.
    std::stable_sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const int runnerUp = votes.size() > 1 ? votes[1].second : 0;
    if (!Force && pending > 0 && votes[0].second <= runnerUp + pending) {
        // Wait for the rest, but not for a probe that hangs: after a while
        // the answers in hand decide.
        if (!FProbeVoteTimer) {
            FProbeVoteTimer = std::make_unique<QTimer>();
            FProbeVoteTimer->setSingleShot(true);
            QObject::connect(FProbeVoteTimer.get(), &QTimer::timeout, [this] {
                try {
                    if (FDownloadState == mldsRequiring && !FSizeKnownGuard && !FClosed) DecideProbedSize(true);
                } catch (const std::exception& e) {
                    qWarning() << "download job: size vote:" << e.what();
                }
            });
        }
        if (!FProbeVoteTimer->isActive()) FProbeVoteTimer->start(kProbeVoteWaitMs);
        return true;
    }
    if (FProbeVoteTimer) FProbeVoteTimer->stop();
    const qint64 size = votes[0].first;
    FSizeKnownGuard = true;
    // Links that gave another size serve another file: they are dropped.
    for (int i = FUrls->GetCount() - 1; i >= 0; --i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        if (link->ProbedSize <= 0 || link->ProbedSize == size) continue;
        qWarning() << "download job: link dropped, it gives another size:" << link->Url << link->ProbedSize << "not"
                   << size;
        link->ClosedCallback = nullptr;
        link->StopConnection();
        FUrls->Delete(i);
    }
    UsedUrlCount = std::min(FUrls->GetCount(), std::max(1, Man->MaxDownloadThreadCount));
    FDownloadingUrlCount = UsedUrlCount;
    NextSpareUrlIndex = UsedUrlCount;
    if (size > DownloadRecord::MaxStoredSize) {
        FSizeKnownGuard = false;
        FailJob(dfrTooLarge, QString::number(size),
                QStringLiteral("The file is %1 bytes long; files of 2 GiB or more cannot be downloaded.").arg(size));
        // The job list wrote a resume file when the job was started: it
        // would describe a download that can never run.
        DeleteOwnCfg();
        RemoveEmptyMadeFolders(MadeFolders);
        return true;
    }
    TargetFileSize = size;
    FUnused->Clear();
    // The other probes end here; every link starts afresh.
    for (int i = 0; i < FUrls->GetCount(); ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        link->ClosedCallback = nullptr;
        link->StopConnection();
        link->RetryCount = 0;
        link->Connection()->Received = 0;
    }
    if (!SaveCfg()) {
        FSizeKnownGuard = false;
        FailErrno = FCfgErrno;
        FailJob(dfrResumeNotWritten, FCfgError,
                QStringLiteral("The resume file %1 cannot be written: %2").arg(CfgPath(), FCfgError));
        return true;
    }
    BeginDownload();
    FSizeKnownGuard = false;
    return true;
}

void TUltraMultiLinkDownloadItem::BeginDownload() {
    FSlices->PlannedSize = TargetFileSize;
    if (TargetFileSize < 1) {
        FailJob(dfrNoSize, QString(), QStringLiteral("The size of the file is not known."));
        return;
    }
    if (DownloadContinued && FSlices->GetCount() > 0) {
        BuildUnusedSlices();
        if (FUnused->GetCount() == 0) {
            SetState(mldsDownloadDone);
            CloseAllUrls();
            Man->PostInner(TUltraMultiLinkDownloadMan::imComplete, this);
            return;
        }
    }
    if (!OpenTargetFile()) {
        FailJob(dfrWorkNotOpened, FailDetail,
                QStringLiteral("The working file %1 cannot be opened: %2").arg(FTargetPath, FailDetail));
        return;
    }
    PlanSlices();
    FClosed = false;
    SetState(mldsDownloading);
    const qint64 now = TDownloadTick::Now();
    FLastProgressTick = now;
    FLastSlowCheckTick = now;
    FLastCfgSaveTick = now;
    FCfgSavedSize = FDownloadedSize;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        link->Connection()->Received = 0;
        link->Connection()->ExpectedTotal = TargetFileSize;
        link->RestartConnection();
    }
}

bool TUltraMultiLinkDownloadItem::OpenTargetFile() {
    QMutexLocker lock(&FWriteCritical);
    FTargetStream.reset();
    if (TargetFileSize <= 0) return false;
    if (!DownloadContinued) QFile::remove(FTargetPath);
    MakeFolderNoting(QFileInfo(FTargetPath).path(), MadeFolders);
    auto f = std::make_unique<QFile>(FTargetPath);
    // Unbuffered: what was written is in the file (not in our memory) before
    // the resume file ever counts it.
    errno = 0;
    if (!f->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        FailErrno = errno;
        FailDetail = f->errorString();
        return false;
    }
    FTargetStream = std::move(f);
    return true;
}

void TUltraMultiLinkDownloadItem::CloseTargetFile() {
    QMutexLocker lock(&FWriteCritical);
    if (FTargetStream) {
        ::fsync(FTargetStream->handle());
        FTargetStream.reset();
    }
}

void TUltraMultiLinkDownloadItem::PlanSlices() {
    int n = DownloadingUrlCount();
    const qint64 S = TargetFileSize;
    if (!DownloadContinued || FSlices->GetCount() == 0) {
        // Never more slices than bytes: every slice holds at least one.
        if (n > S) n = static_cast<int>(S);
        FDownloadingUrlCount = UsedUrlCount = NextSpareUrlIndex = n;
        FSlices->Clear();
        std::vector<qint64> sizes(static_cast<size_t>(n), S / n);
        sizes.back() += S % n;
        const qint64 part = DownPlayDirectlyPartSize;
        if (PlayDirectly && n >= 3 && part > 0 && n * part <= S) {
            std::fill(sizes.begin(), sizes.end(), part);
            sizes.back() = part + (S - n * part);
        }
        qint64 start = 0;
        for (int i = 0; i < n; ++i) {
            const qint64 size = sizes[static_cast<size_t>(i)];
            FSlices->RecordRange(start, 0, size);
            TUltraDownloadFileItem* c = FUrls->GetLink(i)->Connection();
            c->RangeStart = start;
            c->PlannedSize = size;
            c->RangeEnd = start + size;
            c->Received = 0;
            start += size;
        }
    } else {
        const int pieces = FUnused->GetCount();
        const int k = std::min(n, pieces);
        for (int i = 0; i < k; ++i) {
            const TUltraDownSliceItem* piece = FUnused->GetSlice(i);
            TUltraDownloadFileItem* c = FUrls->GetLink(i)->Connection();
            c->RangeStart = piece->StartPos;
            c->PlannedSize = piece->PlannedSize;
            c->RangeEnd = piece->StartPos + piece->PlannedSize;
            c->Received = 0;
        }
        if (pieces < n) FDownloadingUrlCount = UsedUrlCount = NextSpareUrlIndex = k;
    }
    const QFileInfo work(FTargetPath);
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraDownloadFileItem* c = FUrls->GetLink(i)->Connection();
        c->LocalFolder = work.absolutePath() + QLatin1Char('/');
        c->LocalFileName = work.fileName();
    }
}

// ------------------------------------------------------------ data

qint64 TUltraMultiLinkDownloadItem::WriteData(TUltraMultiLinkDownloadUrlItem* Link, QByteArrayView Chunk) {
    if (!IsActive()) return 0;
    if (!FTargetStream) return 0;
    TUltraDownloadFileItem* c = Link->Connection();
    // The one position counter of the link: what it took so far of its range.
    const qint64 pos = c->RangeStart + c->Received;
    if (c->RangeEnd > 0 && pos >= c->RangeEnd) return 0;
    qint64 len = Chunk.size();
    if (c->RangeEnd > 0) len = std::min(len, c->RangeEnd - pos);
    if (len < 1) return 0;
    errno = 0;
    if (!FTargetStream->seek(pos) || FTargetStream->write(Chunk.data(), len) != len) {
        FWriteFailed = true;
        FailErrno = errno;
        FailDetail = SystemWriteError(*FTargetStream, FailErrno);
        ErrorText = QStringLiteral("The working file %1 cannot be written: %2").arg(FTargetPath, FailDetail);
        return 0;
    }
    // A stream that runs on past its slice (a server that sends the whole
    // file) fills the following slices: each counts only its own bytes.
    for (qint64 p = pos, left = len; left > 0;) {
        const int i = FSlices->FindSlice(p);
        qint64 take = left;
        if (i >= 0) {
            const TUltraDownSliceItem* s = FSlices->GetSlice(i);
            take = std::clamp<qint64>(s->StartPos + s->PlannedSize - p, 1, left);
        }
        FSlices->RecordRange(p, take, 0);
        p += take;
        left -= take;
    }
    return len;
}

void TUltraMultiLinkDownloadItem::ExtendWholeFileLink(TUltraMultiLinkDownloadUrlItem* Link) {
    // The server answered the range at 0 with the whole file: the same
    // answer goes on through the pieces after it, up to the next range
    // another link is fetching (or the end of the file).
    TUltraDownloadFileItem* c = Link->Connection();
    if (FDownloadState != mldsDownloading || !IsDownloadingLink(Link) || c->RangeStart != 0) return;
    qint64 end = TargetFileSize;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        const TUltraMultiLinkDownloadUrlItem* other = FUrls->GetLink(i);
        if (other == Link || !other->Connection()->IsBusy()) continue;
        const qint64 start = other->Connection()->RangeStart;
        if (start >= c->RangeEnd) end = std::min(end, start);
    }
    if (end <= c->RangeEnd) return;
    c->RangeEnd = end;
    c->PlannedSize = end - c->RangeStart;
}

qint64 TUltraMultiLinkDownloadItem::HandleDataArrived(TUltraMultiLinkDownloadUrlItem* Link, QByteArrayView Chunk) {
    if (FClosingGuard || FWriteFailed || FDownloadState != mldsDownloading) return 0;
    if (!IsDownloadingLink(Link)) return 0;
    qint64 n;
    {
        QMutexLocker lock(&FWriteCritical);
        n = WriteData(Link, Chunk);
    }
    if (FWriteFailed) {
        Man->PostInner(TUltraMultiLinkDownloadMan::imWriteFailed, this);
        return 0;
    }
    BytesBetweenCheckSpeed += n;
    const qint64 before = FDownloadedSize;
    RecomputeDownloadedSize();
    const qint64 now = TDownloadTick::Now();
    if (n > 0) FLastDataTick = now;
    // Retries count failures in a row: a link that brought new bytes starts
    // its count again.
    if (FDownloadedSize > before) {
        Link->RetryCount = 0;
        if (!LastAttempt.IsEmpty()) NoteAttempt({});
    }
    if (n > 0 && OnDataWritten) OnDataWritten(this);
    if (now - FLastProgressTick >= 300) {
        Man->PostOutward(4, this, FDownloadedSize);
        FLastProgressTick = now;
    }
    const qint64 saveStep = std::max(kProgressSaveMinBytes, TargetFileSize / kProgressSaveShare);
    if (now - FLastCfgSaveTick >= kProgressSaveMs || FDownloadedSize - FCfgSavedSize >= saveStep) MaybeSaveProgress();
    if (FSlices->AllComplete()) Man->PostInner(TUltraMultiLinkDownloadMan::imRangeDone, this, Link);
    return n;
}

void TUltraMultiLinkDownloadItem::MaybeSaveProgress() {
    FLastCfgSaveTick = TDownloadTick::Now();
    if (FDownloadedSize == FCfgSavedSize) return;
    {
        // The data reaches the disk before the resume file counts it.
        QMutexLocker lock(&FWriteCritical);
        if (FTargetStream) ::fdatasync(FTargetStream->handle());
    }
    if (SaveCfg()) FCfgSavedSize = FDownloadedSize;
}

void TUltraMultiLinkDownloadItem::HandleWriteFailed() {
    if (FDownloadState == mldsDownloadFailed) return;
    FailJob(dfrWorkNotWritten, FailDetail,
            QStringLiteral("The working file %1 cannot be written: %2").arg(FTargetPath, FailDetail));
}

// ------------------------------------------------------------ ranges and links

void TUltraMultiLinkDownloadItem::BuildUnusedSlices() {
    FUnused->Clear();
    for (int i = 0; i < FSlices->GetCount(); ++i) {
        const TUltraDownSliceItem* s = FSlices->GetSlice(i);
        if (s->DoneSize < s->PlannedSize)
            FUnused->RecordRange(s->StartPos + s->DoneSize, 0, s->PlannedSize - s->DoneSize);
    }
}

void TUltraMultiLinkDownloadItem::HandleUrlRangeDone(TUltraMultiLinkDownloadUrlItem* Link) {
    if (FClosed || FRangeDoneGuard || FClosingGuard) return;
    if (FDownloadState != mldsDownloading && !Restarting) return;
    FRangeDoneGuard = true;
    BuildUnusedSlices();
    const bool complete = FUnused->GetCount() == 0 && FSlices->GetCount() > 0;
    if (complete) {
        SetState(mldsDownloadDone);
        Man->PostInner(TUltraMultiLinkDownloadMan::imComplete, this);
    } else {
        if (!Link->Connection()->IsBusy()) AssignUnusedSlice(Link);
        MoveSlowUrlToFastLink(Link);
        KeepGoingOrFail();
    }
    FRangeDoneGuard = false;
}

void TUltraMultiLinkDownloadItem::KeepGoingOrFail(const TUltraDownloadAttempt& LinkError) {
    // Every job ends: when pieces are missing and no link is fetching, the
    // links that rest are given the pieces; when none can take one, the
    // job fails instead of waiting for ever.
    if (FDownloadState != mldsDownloading || FClosed) return;
    auto anyBusy = [this] {
        for (int i = 0; i < DownloadingUrlCount(); ++i)
            if (FUrls->GetLink(i)->Connection()->IsBusy()) return true;
        return false;
    };
    if (anyBusy()) return;
    BuildUnusedSlices();
    if (FUnused->GetCount() == 0) return;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        if (link->RetryCount >= Man->MaxRetryCount) continue;
        if (AssignUnusedSlice(link)) return;
    }
    FailAttempt = LinkError.IsEmpty() ? LastAttempt : LinkError;
    FailJob(dfrLinksFailed, FailAttempt.Text,
            FailAttempt.Text.isEmpty()
                ? QStringLiteral("No link of the download can serve the rest of the file.")
                : QStringLiteral("Every link of the download failed (%1).").arg(FailAttempt.Text));
}

bool TUltraMultiLinkDownloadItem::AssignUnusedSlice(TUltraMultiLinkDownloadUrlItem* Link) {
    for (int p = 0; p < FUnused->GetCount(); ++p) {
        const TUltraDownSliceItem* piece = FUnused->GetSlice(p);
        qint64 ps = piece->StartPos;
        const qint64 pe = piece->StartPos + piece->PlannedSize;
        // A server that ignores ranges can serve only from 0: it fetches the
        // file again from the start, on through the missing piece.
        if (ps > 0 && Link->Connection()->IgnoresRanges) ps = 0;
        bool overlaps = false;
        for (int i = 0; i < DownloadingUrlCount() && !overlaps; ++i) {
            const TUltraMultiLinkDownloadUrlItem* other = FUrls->GetLink(i);
            if (other == Link || !other->Connection()->IsBusy()) continue;
            const TUltraDownloadFileItem* oc = other->Connection();
            overlaps = oc->RangeStart < pe && ps < oc->RangeEnd;
        }
        if (overlaps) continue;
        TUltraDownloadFileItem* c = Link->Connection();
        c->Received = 0;
        c->RangeStart = ps;
        c->PlannedSize = pe - ps;
        c->RangeEnd = pe;
        c->ExpectedTotal = TargetFileSize;
        FUnused->Delete(p);
        RestartLink(Link);
        return true;
    }
    return false;
}

bool TUltraMultiLinkDownloadItem::MoveSlowUrlToFastLink(TUltraMultiLinkDownloadUrlItem* Link) {
    Man->PostOutward(5, this, 0, Link);
    TUltraMultiLinkDownloadUrlItem* slow = nullptr;
    if (Link->Connection()->IgnoresRanges) {
        // Its server could not serve the rest of another link's range.
        Man->PostOutward(9, this, 0, Link);
        return false;
    }
    auto candidate = [&](TUltraMultiLinkDownloadUrlItem* l) {
        return l != Link && l->Url.compare(Link->Url, Qt::CaseInsensitive) != 0;
    };
    for (int i = 0; i < DownloadingUrlCount() && !slow; ++i) {
        TUltraMultiLinkDownloadUrlItem* l = FUrls->GetLink(i);
        if (candidate(l) && l->Connection()->ConnectState == TUltraDownloadFileItem::csError) slow = l;
    }
    if (!slow) {
        for (int i = 0; i < DownloadingUrlCount(); ++i) {
            TUltraMultiLinkDownloadUrlItem* l = FUrls->GetLink(i);
            if (!candidate(l) || !l->Connection()->IsBusy()) continue;
            l->UpdateSpeed();
            if (!slow || l->Speed < slow->Speed) slow = l;
        }
    }
    if (!slow) {
        Man->PostOutward(9, this, 0, Link);
        return false;
    }
    Man->PostOutward(6, this, 0, slow);
    const double speed = Link->Speed;
    const bool wasBusy = slow->Connection()->IsBusy();
    slow->StopConnection();
    slow->SetUrl(Link->Url);
    slow->Connection()->Speed = 0;
    slow->Speed = speed;
    if (wasBusy) {
        slow->RestartConnection();  // the rest of its own range, from the faster server
    } else {
        // A failed link: its range may have gone to another link meanwhile.
        BuildUnusedSlices();
        AssignUnusedSlice(slow);
    }
    if (FHighSpeed->IndexOfUrl(slow->Url) < 0) FHighSpeed->AddUrl(slow->Url, speed);
    return true;
}

void TUltraMultiLinkDownloadItem::NoteAttempt(const TUltraDownloadAttempt& Attempt) {
    if (Attempt == LastAttempt) return;
    LastAttempt = Attempt;
    LastAttemptError = Attempt.Text;
    // The row that shows the job says it at once, not at the next speed notice.
    if (Man) Man->PostOutward(0, this, FDownloadState.load());
}

void TUltraMultiLinkDownloadItem::HandleUrlFailed(TUltraMultiLinkDownloadUrlItem* Link) {
    if (FClosed || FClosingGuard) return;
    if (FDownloadState == mldsRequiring || FDownloadState == mldsDownloading) {
        TUltraDownloadAttempt met = Link->Connection()->LastAttempt();
        if (met.IsEmpty()) met = {darFailed, QString(), QStringLiteral("the transfer failed")};
        NoteAttempt(met);
    }
    if (FDownloadState == mldsRequiring) {
        if (!Link->Probing) return;
        Link->RetryCount += 1;
        if (Link->RetryCount < Man->MaxRetryCount) {
            Link->ProbeLink();
            return;
        }
        Link->Probing = false;
        CheckProbeBatchDone();
        return;
    }
    if (FDownloadState != mldsDownloading || !IsDownloadingLink(Link)) return;
    if (Link->Connection()->IsBusy()) return;
    bool anyBusy = false;
    for (int i = 0; i < DownloadingUrlCount(); ++i)
        if (FUrls->GetLink(i)->Connection()->IsBusy()) anyBusy = true;
    if (anyBusy) {
        if (NextSpareUrlIndex < FUrls->GetCount()) {
            const QString spare = FUrls->GetLink(NextSpareUrlIndex)->Url;
            NextSpareUrlIndex += 1;
            Link->StopConnection();
            Link->SetUrl(spare);
            BuildUnusedSlices();
            AssignUnusedSlice(Link);
        }
        // Otherwise the link rests; its range goes to the next link that
        // finishes its own.
        return;
    }
    if (Link->Connection()->IgnoresRanges) {
        // Retry the rest from a server that serves ranges, when there is one.
        for (int i = 0; i < FUrls->GetCount(); ++i) {
            const TUltraMultiLinkDownloadUrlItem* other = FUrls->GetLink(i);
            if (other != Link && !other->Connection()->IgnoresRanges &&
                other->Url.compare(Link->Url, Qt::CaseInsensitive) != 0) {
                Link->SetUrl(other->Url);
                break;
            }
        }
    }
    Link->RetryCount += 1;
    if (Link->RetryCount < Man->MaxRetryCount) {
        BuildUnusedSlices();
        if (!AssignUnusedSlice(Link)) HandleUrlRangeDone(Link);
        return;
    }
    // This link is spent; links that rest may still take the missing pieces.
    BuildUnusedSlices();
    if (FUnused->GetCount() == 0) {
        HandleUrlRangeDone(Link);
        return;
    }
    KeepGoingOrFail(Link->Connection()->LastAttempt());
}

void TUltraMultiLinkDownloadItem::RestartLink(TUltraMultiLinkDownloadUrlItem* Link) {
    // A stop ends the transfer at once, so the link starts again right away:
    // it never stands idle with a range another link could take meanwhile.
    Link->ClosedCallback = nullptr;
    Link->StopConnection();
    Link->RestartConnection();
}

// ------------------------------------------------------------ ending

void TUltraMultiLinkDownloadItem::CloseAllUrls() {
    if (FClosingGuard) return;
    FClosingGuard = true;
    for (int i = 0; i < FUrls->GetCount(); ++i) {
        TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        link->ClosedCallback = nullptr;
        link->StopConnection();
    }
    FClosed = true;
    PromoteFastUrls();
    FClosingGuard = false;
}

void TUltraMultiLinkDownloadItem::PromoteFastUrls() {
    if (FHighSpeed->GetCount() == 0) return;
    auto indexOfUrl = [this](const QString& url) {
        for (int i = 0; i < FUrls->GetCount(); ++i)
            if (FUrls->GetLink(i)->Url.compare(url, Qt::CaseInsensitive) == 0) return i;
        return -1;
    };
    // The recorded URLs go to the front, fastest first: the first link of
    // each is moved there (a link is made for one no link holds any more).
    for (int h = FHighSpeed->GetCount() - 1; h >= 0; --h) {
        const QString url = FHighSpeed->GetUrlItem(h)->Url;
        const int i = indexOfUrl(url);
        if (i == 0) continue;
        if (i > 0) {
            FUrls->Insert(0, FUrls->Extract(i).release());
        } else {
            auto* link = FUrls->NewLink();
            link->Job = this;
            link->SetUrl(url);
            FUrls->Insert(0, link);
        }
    }
    FHighSpeed->Clear();
}

void TUltraMultiLinkDownloadItem::HandleBreak() {
    if (FDownloadState != mldsDownloadDone) {
        SetState(mldsDownloadBreak);
        RecomputeDownloadedSize();
        {
            QMutexLocker lock(&FWriteCritical);
            if (FTargetStream) ::fdatasync(FTargetStream->handle());
        }
        SaveCfg();
        DownloadContinued = true;
    }
    CloseTargetFile();
}

void TUltraMultiLinkDownloadItem::BreakSessions() {
    CloseAllUrls();
    HandleBreak();
    SetState(mldsReady, false);
    if (Man) Man->UpdateSpeedTimer();
}

void TUltraMultiLinkDownloadItem::FailJob(TUltraDownloadFailReason Reason, const QString& Detail, const QString& Why) {
    ErrorText = Why;
    FailReason = Reason;
    FailDetail = Detail;
    qWarning() << "download failed:" << FTargetPath << Why;
    CloseAllUrls();
    {
        QMutexLocker lock(&FWriteCritical);
        if (FTargetStream) ::fdatasync(FTargetStream->handle());
    }
    if (TargetFileSize > 0 && QFileInfo::exists(FTargetPath)) SaveCfg();
    CloseTargetFile();
    // A job that failed before it wrote anything (refused as too large, no
    // size) leaves no empty folder behind; one with a partial file keeps it.
    RemoveEmptyMadeFolders(MadeFolders);
    StopSpeedChecks();
    SetState(mldsDownloadFailed);
    if (Man) {
        Man->PostOutward(2, this, 0);
        Man->StartWaitingItems();
        Man->UpdateSpeedTimer();
    }
}

void TUltraMultiLinkDownloadItem::HandleComplete() {
    if (FDownloadState != mldsDownloadDone) return;
    CloseAllUrls();
    CloseTargetFile();
    const QString working = FTargetPath;
    if (working.endsWith(QLatin1String(".down"), Qt::CaseInsensitive)) {
        QString final = GetFinalPath();
        // Never over an existing file: a numbered name instead.
        if (QFileInfo::exists(final)) final = TUltraMultiLinkDownloadMan::MakeNumberedPath(Man, final, this);
        if (!QFile::rename(working, final)) {
            FailJob(dfrNotRenamed, final,
                    QStringLiteral("The finished download could not be renamed to %1.").arg(final));
            return;
        }
        // The data has its final name; only now the resume file goes.
        DeleteOwnCfg();
        QMutexLocker lock(&FWriteCritical);  // ReadData reads the path on another thread
        FTargetPath = final;
    }
    FUnused->Clear();
    StopSpeedChecks();
    DownloadedTime = QDateTime::currentDateTime();
    if (Man) {
        Man->PostOutward(1, this, 0);
        Man->StartWaitingItems();
        Man->UpdateSpeedTimer();
    }
}

// ------------------------------------------------------------ slow check

void TUltraMultiLinkDownloadItem::OptimizeTimerTick() {
    const qint64 now = TDownloadTick::Now();
    // A stalled link is met as soon as it has been stalled for the interval,
    // not at the end of a window that began while data still came. Once the
    // restarts are spent, the windows alone pace the slow notices.
    const bool stalled = OptimizeCount < MaxOptimizeCount && StalledLink(now);
    if (now - FLastSlowCheckTick > OptimizeInterval || stalled) {
        FLastSlowCheckTick = now;
        if (Man) Man->SendInner(TUltraMultiLinkDownloadMan::imCheckSlow, this);
    }
}

const TUltraMultiLinkDownloadUrlItem* TUltraMultiLinkDownloadItem::StalledLink(qint64 Now) const {
    const qint64 limit = std::max<qint64>(OptimizeInterval, kOptimizeTickMs);
    if (!IsActive() || Now - FLastDataTick <= limit) return nullptr;
    // A failing link's attempts end at once (a refused connection, an error
    // status) and it waits between them: only an attempt that is still
    // running after the whole interval without a byte is a stall.
    for (int i = 0; i < FUrls->GetCount(); ++i) {
        const TUltraMultiLinkDownloadUrlItem* link = FUrls->GetLink(i);
        const TUltraDownloadFileItem* c = link->Connection();
        if (c->IsBusy() && Now - c->AttemptTick() > limit) return link;
    }
    return nullptr;
}

void TUltraMultiLinkDownloadItem::CheckSlow() {
    const qint64 now = TDownloadTick::Now();
    const bool stalled = StalledLink(now) != nullptr;
    // Data that came too slowly. A window without any data and without a
    // stalled link is one whose attempts failed: that is no slowness, the
    // job keeps the reason its links met and their retries run on.
    const bool crawling = IsActive() && now != FSlowPointTick && FDownloadedSize > FSlowPointSize &&
                          (FDownloadedSize - FSlowPointSize) / ((now - FSlowPointTick) / 1000.0) < 10240.0;
    if (!stalled && !crawling) {
        FSlowPointTick = now;
        FSlowPointSize = FDownloadedSize;
        return;
    }
    if (OptimizeCount >= MaxOptimizeCount) {
        if (OnNotifyDownloadSlowly) OnNotifyDownloadSlowly(this);
        return;
    }
    PlayDirectly = false;
    OptimizeCount += 1;
    // The restart says what it met, as a failed attempt does: the row does
    // not read "Downloading" at no speed while the links are begun anew.
    auto seconds = [now](qint64 Since) { return QString::number((now - Since + 500) / 1000); };
    if (stalled) {
        const QString quiet = seconds(FLastDataTick);
        NoteAttempt({darNoData, quiet, QStringLiteral("no data for %1 s").arg(quiet)});
    } else {
        const QString window = seconds(FSlowPointTick);
        NoteAttempt({darTooSlow, window, QStringLiteral("less than 10 KB/s for %1 s").arg(window)});
    }
    if (Man) Man->PostInner(TUltraMultiLinkDownloadMan::imRestart, this);
}

void TUltraMultiLinkDownloadItem::HandleRestart() {
    if (!IsActive()) return;
    Restarting = true;
    BreakSessions();
    SaveCfg();
    LoadCfg();
    ProbeIndex = 0;
    StartRequiring();
    if (Man) Man->UpdateSpeedTimer();
    Restarting = false;
    FSlowPointTick = TDownloadTick::Now();
    FSlowPointSize = FDownloadedSize;
}
