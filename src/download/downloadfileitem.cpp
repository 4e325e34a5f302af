#include "download/downloadfileitem.h"

#include <QDebug>

#include "download/downloadrecord.h"
#include "download/downloadtick.h"
#include "download/guardedcall.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrawebutils.h"
#include "platform/nettransfer.h"

namespace {
// The password an anonymous FTP login gives, in the form of an e-mail address.
const char* const kAnonymousPassword = "anonymous@zynplayer.org.cn";

// The steps of this file log as "download connection:".
template <typename F>
void GuardedConnectionStep(const char* Where, F&& f) {
    GuardedDownloadStep("download connection:", Where, std::forward<F>(f));
}
}  // namespace

// ---------------------------------------------------------------- options

TUltraDownloadFileItemOptions::TUltraDownloadFileItemOptions(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

void TUltraDownloadFileItemOptions::AssignTo(TUltraComponent* Target) const {
    if (auto* t = dynamic_cast<TUltraDownloadFileItemOptions*>(Target)) t->MaxDownloadJobCount = MaxDownloadJobCount;
}

void TUltraDownloadFileItemOptions::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        MaxDownloadJobCount = Stream->ReadInteger();
        DownloadRecord::SkipProxyRecord(Stream);
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraDownloadFileItemOptions::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(MaxDownloadJobCount);
    DownloadRecord::WriteProxyRecord(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

// ---------------------------------------------------------------- connection

ULTRA_REGISTER_CLASS(TUltraDownloadFileItem);

TUltraDownloadFileItem::TUltraDownloadFileItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      FOptions(std::make_unique<TUltraDownloadFileItemOptions>()),
      FMessageWindow(std::make_unique<QObject>()) {}

TUltraDownloadFileItem::~TUltraDownloadFileItem() {
    if (FTransfer) FTransfer->Abort();
}

NetTransfer& TUltraDownloadFileItem::Transfer() {
    if (!FTransfer) FTransfer = std::make_unique<NetTransfer>();
    return *FTransfer;
}

void TUltraDownloadFileItem::Post(std::function<void()> Step) {
    const quint64 run = FRun;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this, run, Step = std::move(Step)] {
            if (run != FRun) return;  // a step of an earlier run
            GuardedConnectionStep("posted step", Step);
        },
        Qt::QueuedConnection);
}

void TUltraDownloadFileItem::SetUrl(const QString& AUrl) {
    if (AUrl != Url) {
        IgnoresRanges = false;
        FSizeCheckedUrl.clear();
    }
    Url = AUrl;
    if (AUrl.isEmpty()) return;
    QString proto, user, pass, host, port, path;
    TUltraWebUtils::ParseUrl(AUrl, proto, user, pass, host, port, path);
    if (proto.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0) Protocol = ptFtp;
    else if (proto.isEmpty()) Protocol = host.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive) ? ptFtp : ptHttp;
    else Protocol = ptHttp;
    // A new URL brings its own credentials or none: those of the previous URL
    // are never carried over to another server.
    UserName = user;
    Password = pass;
    if (Protocol == ptFtp) {
        if (UserName.isEmpty()) UserName = QStringLiteral("anonymous");
        if (Password.isEmpty()) Password = QString::fromLatin1(kAnonymousPassword);
    }
    Port = port;
    if (Port.isEmpty() && Protocol == ptFtp) Port = QStringLiteral("21");
    HostName = host;
    HostPath = path;
}

QString TUltraDownloadFileItem::TransferUrl() const {
    // A link written without a scheme on an "ftp." host is FTP; the
    // transfer is told so.
    if (Protocol == ptFtp && !Url.contains(QLatin1String("://"))) return QStringLiteral("ftp://") + Url;
    return Url;
}

qint64 TUltraDownloadFileItem::RangeLength() const { return RangeEnd > RangeStart ? RangeEnd - RangeStart : -1; }

void TUltraDownloadFileItem::Start() {
    ConnectState = csIdle;
    FFinished = false;
    StartRequest();
}

void TUltraDownloadFileItem::StartRequest() {
    ++FRun;
    FStartTick = TDownloadTick::Now();
    TotalReceived = 0;
    ConnectState = csRequesting;
    FFinished = false;
    FLastError.clear();
    FLastAttempt = {};
    NetTransfer& t = Transfer();
    t.Abort();
    const qint64 len = RangeLength();
    if (len >= 0 && Received >= len) {
        // Nothing of the range is missing.
        Post([this] { RangeFinished(); });
        return;
    }
    if (Protocol == ptFtp && ExpectedTotal > 0 && FSizeCheckedUrl != Url) {
        // An FTP answer tells nothing of the file's size: the size is asked
        // first, so that a file other than the job's never fills its slice.
        CheckFtpSize();
        return;
    }
    StartGet();
}

void TUltraDownloadFileItem::CheckFtpSize() {
    NetTransfer& t = Transfer();
    t.Url = TransferUrl();
    t.Method = NetTransfer::Head;
    t.RangeFrom = -1;
    t.RangeTo = -1;
    t.StallTimeoutMs = StallTimeoutMs;
    // The answer carries no data the stall limit could watch: an answer that
    // takes longer than that limit counts as stalled.
    t.TotalTimeoutMs = StallTimeoutMs;
    // An anonymous login is spelled out for the size, so that the range is
    // then asked on a control connection of its own, not on this one.
    t.UserName.clear();
    t.Password.clear();
    if (Password == QLatin1String(kAnonymousPassword)) {
        t.UserName = UserName;
        t.Password = Password;
    }
    t.OnHeaderEnd = nullptr;
    t.OnData = nullptr;
    const quint64 run = FRun;
    t.OnDone = [this, run](NetTransfer& done) {
        if (run != FRun) return;
        GuardedConnectionStep("size check", [&] {
            if (done.Error() != NetError::None) {
                FailTransfer(done);
            } else if (done.ContentLength() != ExpectedTotal) {
                Fail(darOtherFile, QString(),
                     QStringLiteral("the FTP file is %1 bytes long, not %2")
                         .arg(done.ContentLength())
                         .arg(ExpectedTotal));
            } else {
                FSizeCheckedUrl = Url;
                // The range is asked for once the size request has wholly
                // ended, not from inside its own callback.
                Post([this] { StartGet(); });
            }
        });
    };
    t.Start();
}

void TUltraDownloadFileItem::StartGet() {
    NetTransfer& t = Transfer();
    const qint64 begin = RangeStart + Received;
    t.Url = TransferUrl();
    t.Method = NetTransfer::Get;
    // Every range is asked for with its end, the first one included, so no
    // server sends more than the range holds.
    if (begin > 0 || RangeEnd > 0) {
        t.RangeFrom = begin;
        t.RangeTo = RangeEnd > 0 ? RangeEnd - 1 : -1;
    } else {
        t.RangeFrom = -1;
        t.RangeTo = -1;
    }
    t.StallTimeoutMs = StallTimeoutMs;
    t.TotalTimeoutMs = 0;
    t.UserName.clear();
    t.Password.clear();
    t.KeepBody = false;
    const quint64 run = FRun;
    t.OnHeaderEnd = [this, run](NetTransfer&) {
        if (run == FRun) GuardedConnectionStep("header", [&] { HandleHeaderEnd(false); });
    };
    t.OnData = [this, run](NetTransfer&, QByteArrayView chunk) {
        if (run == FRun) GuardedConnectionStep("data", [&] { HandleData(chunk); });
    };
    t.OnDone = [this, run](NetTransfer&) {
        if (run == FRun) GuardedConnectionStep("done", [&] { HandleTransferDone(false); });
    };
    t.Start();
}

void TUltraDownloadFileItem::StartProbe() {
    FProbeByGet = false;
    BeginProbe();
}

void TUltraDownloadFileItem::BeginProbe() {
    ++FRun;
    ConnectState = csRequesting;
    FFinished = false;
    FLastError.clear();
    FLastAttempt = {};
    FStartTick = TDownloadTick::Now();
    NetTransfer& t = Transfer();
    t.Abort();
    t.Url = TransferUrl();
    // Servers that refuse HEAD (links signed for GET alone) are asked for
    // their first byte instead.
    t.Method = FProbeByGet ? NetTransfer::Get : NetTransfer::Head;
    t.RangeFrom = FProbeByGet ? 0 : -1;
    t.RangeTo = FProbeByGet ? 0 : -1;
    t.KeepBody = false;
    t.StallTimeoutMs = StallTimeoutMs;
    t.TotalTimeoutMs = 0;
    t.UserName.clear();
    t.Password.clear();
    const quint64 run = FRun;
    t.OnHeaderEnd = [this, run](NetTransfer&) {
        if (run == FRun) GuardedConnectionStep("probe header", [&] { HandleHeaderEnd(true); });
    };
    t.OnData = nullptr;
    t.OnDone = [this, run](NetTransfer&) {
        if (run == FRun) GuardedConnectionStep("probe done", [&] { HandleTransferDone(true); });
    };
    t.Start();
}

qint64 TUltraDownloadFileItem::ProbedSize(const NetTransfer& T) {
    // A size comes only from a whole answer's length or a range's total: a
    // 206 without a Content-Range tells nothing of the file.
    if (T.IsFtp() || T.Status() == 200) return std::max<qint64>(0, T.ContentLength());
    if (T.Status() == 206) return std::max<qint64>(0, T.RangeTotal());
    return 0;
}

void TUltraDownloadFileItem::HandleHeaderEnd(bool Probe) {
    NetTransfer& t = *FTransfer;
    const int status = t.Status();
    const bool ftp = t.IsFtp();
    if (Probe) {
        // The answer of a probe is its size; a failed probe ends in HandleTransferDone.
        if (ftp || status == 200 || status == 206) {
            ConnectState = csReceiving;
            ContentSize = ProbedSize(t);
            if (PlannedSize <= 0) PlannedSize = ContentSize;
            if (FProbeByGet) {
                // The header told the size; the body is not wanted.
                ++FRun;
                t.Abort();
                ConnectState = csDone;
                FFinished = true;
            }
            if (OnHeader) OnHeader(this);
        }
        return;
    }
    if (!ftp && status != 200 && status != 206) return;  // an error status fails at the end
    const qint64 begin = RangeStart + Received;
    bool good;
    QString why;
    TUltraDownloadAttemptReason reason = darRangeRefused;
    if (ftp) {
        good = begin == 0 || t.RangeGood();
        if (!good) why = QStringLiteral("the FTP server refused to resume at %1").arg(begin);
    } else if (status == 206) {
        good = t.RangeGood() && (ExpectedTotal <= 0 || t.RangeTotal() == ExpectedTotal);
        if (!good && t.RangeGood()) reason = darOtherFile;
        if (!good)
            why = QStringLiteral("the server answered the range %1- with \"%2\"")
                      .arg(begin)
                      .arg(QString::fromLatin1(t.ContentRangeHeader()));
    } else {
        if (t.RangeFrom >= 0) IgnoresRanges = true;
        // A server that ignores ranges sends the whole file: usable only for
        // the range that starts at 0, and only when the size agrees.
        good = begin == 0 && (ExpectedTotal <= 0 || t.ContentLength() < 0 || t.ContentLength() == ExpectedTotal);
        if (!good && begin == 0) reason = darOtherFile;
        if (!good) why = QStringLiteral("the server does not serve byte ranges");
    }
    if (!good) {
        t.Abort();
        Fail(reason, QString(), why);
        return;
    }
    ConnectState = csReceiving;
    ContentSize = std::max<qint64>(0, t.ContentLength());
    if (PlannedSize <= 0) PlannedSize = ContentSize;
    if (OnHeader) OnHeader(this);
}

void TUltraDownloadFileItem::HandleData(QByteArrayView Chunk) {
    if (ConnectState != csReceiving) return;
    qint64 len = RangeLength();
    qint64 n = Chunk.size();
    if (IgnoresRanges && len >= 0 && Received + n >= len && OnRangeEnding) {
        OnRangeEnding(this);
        len = RangeLength();
    }
    if (len >= 0 && Received + n >= len) n = std::max<qint64>(0, len - Received);
    if (n > 0) {
        qint64 took = OnData ? OnData(this, Chunk.first(n)) : n;
        took = std::clamp<qint64>(took, 0, n);
        Received += took;
        TotalReceived += took;
        if (took < n) {
            // The owner could not keep the data: end the transfer quietly;
            // the owner decides what follows.
            ++FRun;
            FTransfer->Abort();
            ConnectState = csError;
            FFinished = true;
            FLastError = QStringLiteral("the received data could not be stored");
            FLastAttempt = {darNotStored, QString(), FLastError};
            return;
        }
    }
    if (len >= 0 && Received >= len) {
        // The range is complete: the rest of the answer is not needed.
        FTransfer->Abort();
        Post([this] { RangeFinished(); });
    }
}

void TUltraDownloadFileItem::RangeFinished() {
    if (FTransfer) FTransfer->Abort();
    ConnectState = csDone;
    Speed = 0;
    FFinished = true;
    if (OnDone) OnDone(this);
}

void TUltraDownloadFileItem::HandleTransferDone(bool Probe) {
    if (FFinished) return;
    NetTransfer& t = *FTransfer;
    const int status = t.Status();
    const bool ok = t.Error() == NetError::None && (t.IsFtp() || status == 200 || status == 206);
    if (!ok && Probe && !FProbeByGet && !t.IsFtp() && t.Error() == NetError::None &&
        (status == 400 || status == 403 || status == 405 || status == 501)) {
        FProbeByGet = true;
        Post([this] { BeginProbe(); });
        return;
    }
    if (!ok) {
        FailTransfer(t);
        return;
    }
    if (Probe) {
        // A probe that ended well but told no size is told to the owner as
        // a size of 0 (when its header step did not already report).
        const bool reported = ConnectState == csReceiving;
        ConnectState = csDone;
        Speed = 0;
        FFinished = true;
        if (!reported) {
            ContentSize = ProbedSize(t);
            if (OnHeader) OnHeader(this);
        }
        return;
    }
    if (ConnectState == csIdle || ConnectState == csAborting) return;
    ConnectState = csDone;
    Speed = 0;
    FFinished = true;
    if (OnDone) OnDone(this);
}

void TUltraDownloadFileItem::FailTransfer(const NetTransfer& T) {
    if (T.Error() == NetError::None) {
        const QString status = QString::number(T.Status());
        Fail(darHttpStatus, status, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    TUltraDownloadAttemptReason reason = darFailed;
    switch (T.Error()) {
    case NetError::BadUrl: reason = darBadLink; break;
    case NetError::SchemeRefused:
    case NetError::TooManyRedirects: reason = darRedirect; break;
    case NetError::Resolve: reason = darResolve; break;
    case NetError::Connect: reason = darConnect; break;
    case NetError::ConnectTimeout: reason = darConnectTimeout; break;
    case NetError::Stalled:
    case NetError::Timeout: reason = darTimeout; break;
    case NetError::Proxy: reason = darProxy; break;
    case NetError::Tls: reason = darTls; break;
    case NetError::Login: reason = darLogin; break;
    case NetError::NotFound: reason = darNotFound; break;
    case NetError::Range: reason = darRangeRefused; break;
    case NetError::Receive: reason = darBrokenOff; break;
    default: break;
    }
    const QString why = T.ErrorText();
    Fail(reason, QString(), why.isEmpty() ? QStringLiteral("the transfer failed") : why);
}

void TUltraDownloadFileItem::Fail(TUltraDownloadAttemptReason Reason, const QString& Detail, const QString& Why) {
    FLastError = Why;
    FLastAttempt = {Reason, Detail, Why};
    ConnectState = csError;
    FFinished = true;
    Speed = 0;
    if (OnFailed) OnFailed(this);
}

void TUltraDownloadFileItem::Stop() {
    ++FRun;  // nothing of the ended run may act any more
    if (FTransfer) FTransfer->Abort();
    ConnectState = csIdle;
    FFinished = true;
    Post([this] {
        if (OnClosed) OnClosed(this);
    });
}

double TUltraDownloadFileItem::GetSpeed() {
    const qint64 elapsed = TDownloadTick::Now() - FStartTick;
    if (TotalReceived > 0 && elapsed > 0) Speed = TotalReceived / (elapsed / 1000.0);
    return Speed;
}

void TUltraDownloadFileItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TUltraDownloadFileItem*>(Target);
    if (!t) return;
    t->SetUrl(Url);
    // Credentials stored with the source belong to the same URL.
    t->UserName = UserName;
    t->Password = Password;
    t->Port = Port;
    t->HostName = HostName;
    t->HostPath = HostPath;
    t->LocalFolder = LocalFolder;
    t->LocalFileName = LocalFileName;
    t->Received = Received;
    t->RangeStart = RangeStart;
    t->RangeEnd = RangeEnd;
    t->ContentSize = ContentSize;
    t->PlannedSize = PlannedSize;
    FOptions->AssignTo(t->FOptions.get());
}

void TUltraDownloadFileItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(UserName);
    Stream->WriteString(Password);
    Stream->WriteString(Port);
    Stream->WriteString(HostName);
    Stream->WriteString(HostPath);
    Stream->WriteString(Url);
    Stream->WriteString(QString());  // reserved text
    Stream->WriteBoolean(false);     // reserved flag
    Stream->WriteString(LocalFolder);
    Stream->WriteString(LocalFileName);
    Stream->WriteInteger(0);  // reserved
    DownloadRecord::WriteSize(Stream, Received);
    Stream->WriteInteger(0);  // reserved
    DownloadRecord::WriteSize(Stream, RangeStart);
    DownloadRecord::WriteSize(Stream, RangeEnd);
    DownloadRecord::WriteSize(Stream, PlannedSize);
    FOptions->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

void TUltraDownloadFileItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        UserName = Stream->ReadString();
        Password = Stream->ReadString();
        Port = Stream->ReadString();
        HostName = Stream->ReadString();
        HostPath = Stream->ReadString();
        Url = Stream->ReadString();
        Stream->ReadString();
        Stream->ReadBoolean();
        LocalFolder = Stream->ReadString();
        LocalFileName = Stream->ReadString();
        Stream->ReadInteger();
        Received = DownloadRecord::ReadSize(Stream);
        Stream->ReadInteger();
        RangeStart = DownloadRecord::ReadSize(Stream);
        RangeEnd = DownloadRecord::ReadSize(Stream);
        PlannedSize = DownloadRecord::ReadSize(Stream);
        FOptions->LoadFromStream(Stream);
    }
    TUltraItemObject::LoadFromStream(Stream);
}
