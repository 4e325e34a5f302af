/*
 * Works through a list of copy items one after another, on a worker thread begun by Start or on
 * the caller's thread through CopyAllItems. CopyAllItems fixes the proxy for the run and hands
 * each active item to the method for its protocol. Such a method returns false to give up its own
 * item and throws Fatal to end the run, which then goes on to OnCopyDone. CancelRequested links
 * the threads: Stop sets it, the transfers are given its address, and the loop tests it after each
 * item.
 */
#include "foundation/ultrawebcopy.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "foundation/ultraclassmanager.h"
#include "foundation/ultrathread.h"
#include "platform/nettransfer.h"
#include "platform/safesavefile.h"

ULTRA_REGISTER_CLASS(TUltraWebCopyItem);
ULTRA_REGISTER_CLASS(TUltraWebCopyItems);

namespace {

// Local copies move at most this many bytes per step, so it also sets how often a stop is noticed
// and progress is reported.
constexpr qint64 kFileBlock = 16384;
// The agent name the copier's HTTP requests carry.
const QByteArray kAgent = QByteArrayLiteral("WebCopy");

// The file name part of a URL or path: after its last "/", then after its
// last "\" (a query stays in it).
QString NamePart(const QString& url) {
    // Without a separator lastIndexOf gives -1, and the + 1 then keeps the whole text. A slash
    // inside a query counts too: "h/get?p=a/b" gives "b".
    QString s = url.mid(url.lastIndexOf('/') + 1);
    return s.mid(s.lastIndexOf('\\') + 1);
}

QString JoinTarget(const QString& dir, const QString& name) {
    // The bare name returned here has no folder part, so the callers that test FolderPartEmpty
    // refuse it.
    if (dir.isEmpty()) return name;
    if (dir.endsWith('/') || dir.endsWith('\\')) return dir + name;
    return dir + "/" + name;
}

// A target must name its folder: the program never writes into whatever the
// current folder happens to be.
bool FolderPartEmpty(const QString& target) {
    // "a.txt" gives -1 and "\a.txt" gives 0, and both are refused. "/a.txt" also gives 0 but names
    // the root folder, so it passes.
    const qsizetype cut = std::max(target.lastIndexOf('/'), target.lastIndexOf('\\'));
    return cut <= 0 && !target.startsWith('/');
}

// A remote path as it goes into an ftp:// URL: every character that is not
// plain in a URL path is escaped, so names with blanks, "#", "?" or "%"
// reach the server as written.
QString FtpUrl(const QString& host, int port, const QString& path) {
    // The path must be filled in last: its escapes, such as "%20", would be taken for place
    // markers by a later arg call.
    return QString("ftp://%1:%2/%3").arg(host).arg(port).arg(QString::fromLatin1(path.toUtf8().toPercentEncoding("/")));
}

// An explicit TargetFilename wins over the name taken from the URL. For UploadHttp the result is
// the local file to send, not a destination.
QString TargetOf(const TUltraWebCopyItem* item) {
    return JoinTarget(item->TargetDir, item->TargetFilename.isEmpty() ? NamePart(item->URL) : item->TargetFilename);
}

// Failures counted as not reaching the server. A refused login is among them, so a wrong FTP
// password is reported like an unreachable host.
bool IsConnectFailure(NetError e) {
    return e == NetError::Resolve || e == NetError::Connect || e == NetError::ConnectTimeout || e == NetError::Login ||
           e == NetError::Proxy || e == NetError::BadUrl || e == NetError::SchemeRefused || e == NetError::Tls;
}

}  // namespace

// A failure that ends the whole run (still followed by OnCopyDone).
struct TUltraWebCopy::Fatal {
    // Handed to OnError unchanged: 1 when the source cannot be opened, 3 when the target has no
    // folder part, 5 when writing fails.
    int code;
    QString text;
};

TUltraWebCopyItem::TUltraWebCopyItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TUltraWebCopyItem* TUltraWebCopyItems::Add() {
    auto* item = new TUltraWebCopyItem(this);
    // Qualified because this class's own Add, which takes no argument, hides the inherited one.
    TUltraItemObject::Add(item);
    return item;
}

TUltraWebCopy::TUltraWebCopy(TUltraComponent* Owner)
    : TUltraComponent(Owner), Items(std::make_unique<TUltraWebCopyItems>(this)) {}

// The worker's function uses this object, so the thread must have ended before the members are
// destroyed.
TUltraWebCopy::~TUltraWebCopy() { EndWorker(); }

int TUltraWebCopy::CountNetworkItems() const {
    int n = 0;
    for (int i = 0; i < Items->GetCount(); ++i) {
        // GetItem gives null for an entry of another class, hence the test before use.
        const TUltraWebCopyItem* item = Items->GetItem(i);
        if (item && item->Active && item->Protocol != wpFile) ++n;
    }
    return n;
}

void TUltraWebCopy::Start() {
    // Must come before the flags are reset: ending an unfinished run sets CancelRequested, and a
    // new run that found it set would stop after its first item. Call Start from outside the
    // worker, since this waits for that thread to end.
    EndWorker();
    FOnThread = true;
    FCopyCompleted = false;
    CancelRequested = false;
    FWorker = std::make_unique<TUltraThread>();
    FWorker->OnExecute = [this](TUltraThread*) {
        try {
            CopyAllItems();
        } catch (...) {
            // CopyAllItems catches what its items throw, so an exception seen here comes from
            // outside that block, for example from an OnCopyDone handler. The run is marked as
            // completed before the exception travels on.
            FCopyCompleted = true;
            throw;
        }
        // Set only after CopyAllItems has returned, so an OnCopyDone handler still sees
        // CopyCompleted() as false.
        FCopyCompleted = true;
    };
    FWorker->Resume();
}

// Only raises the flag and does not wait. Start clears it again, whereas a direct call of
// CopyAllItems does not.
void TUltraWebCopy::Stop() { CancelRequested = true; }

void TUltraWebCopy::EndWorker() {
    if (!FWorker) return;
    // A suspended worker would never reach its end, and WaitFor below would not return.
    if (FWorker->Suspended()) FWorker->Resume();
    // A run that has already completed keeps its CancelRequested as it was, so the flag still
    // tells whether that run was cancelled.
    if (!CopyCompleted()) Stop();
    FWorker->Terminate();
    FWorker->WaitFor();
    FWorker.reset();
}

bool TUltraWebCopy::Stopping() const {
    if (CancelRequested.load()) return true;
    TUltraThread* self = TUltraThread::Current();
    // On a thread that is no TUltraThread, as when CopyAllItems is called directly,
    // CancelRequested alone decides.
    return self && self->Terminated();
}

// Codes come from several sources: the copier's own small numbers, the HTTP status in DownloadHttp
// and the NetError value in UploadHttp. The text is what tells them apart.
void TUltraWebCopy::Error(int code, const QString& text) {
    if (OnError) OnError(this, code);
    if (OnErrorInfo) OnErrorInfo(this, code, text);
}

void TUltraWebCopy::CopyAllItems() {
    // Read once per run, so a change of the proxy settings takes effect with the next run. The
    // HTTP methods use FProxy; the public Proxy fields only mirror it.
    const NetProxySettings p = NetProxy::Current();
    if (p.Used && !p.Host.isEmpty()) {
        FProxy = p;
        Proxy = QString("%1:%2").arg(p.Host).arg(p.Port);
        ProxyUserID = p.UserName;
        ProxyPassword = p.Password;
    } else {
        FProxy = NetProxySettings();
        Proxy.clear();
        ProxyUserID.clear();
        ProxyPassword.clear();
    }
    FileNumber = 0;
    try {
        for (int i = 0; i < Items->GetCount(); ++i) {
            TUltraThread* self = TUltraThread::Current();
            if (self && self->Terminated()) break;
            TUltraWebCopyItem* item = Items->GetItem(i);
            if (!item || !item->Active) continue;
            // Counts active items from 1, while the events for start and end get the list index i.
            // With the first of three items inactive, the last one has index 2 and FileNumber 2.
            ++FileNumber;
            if (OnFileStart) OnFileStart(this, i);
            // Results of an earlier run are reset first, so an item that fails before its date
            // test keeps its own FileDate as ResultDate.
            item->ResultDate = item->FileDate;
            item->NotNewer = false;
            item->Succeeded = false;
            bool ok = false;
            switch (item->Protocol) {
            case wpHttp: ok = DownloadHttp(item, i); break;
            case wpFtp: ok = DownloadFtp(item, i); break;
            case wpFile: ok = CopyLocalFile(item, i); break;
            case wpFtpUpload: ok = UploadFtp(item, i); break;
            case wpHttpUpload: ok = UploadHttp(item, i); break;
            }
            item->Succeeded = ok && !CancelRequested.load();
            // A cancelled item gets no OnFileDone although its OnFileStart was raised, and the
            // same holds after a Fatal. An item that merely failed does get it, with Succeeded
            // false.
            if (CancelRequested.load()) break;
            if (OnFileDone) OnFileDone(this, i);
        }
    } catch (const Fatal& f) {
        Error(f.code, f.text);
    } catch (const std::exception& e) {
        // A handler that failed must not cost the run its end: the users
        // wait for OnCopyDone to read the result.
        qWarning() << "copy run failed:" << e.what();
    } catch (...) {
        qWarning() << "copy run failed";
    }
    if (OnCopyDone) OnCopyDone(this);
}

bool TUltraWebCopy::DateTest(TUltraWebCopyItem* item, int idx, const QDateTime& source, const QString& name) {
    if (!item->CopyNewerOnly && !OnFileDateCheck) return true;
    // A date handler decides alone: the comparison below is then skipped even with CopyNewerOnly
    // set, and NotNewer stays false when it refuses.
    if (OnFileDateCheck) {
        item->ResultDate = source;
        bool allow = true;
        OnFileDateCheck(this, idx, source, allow);
        return allow;
    }
    // A source without a date cannot be shown to be older: it is copied.
    if (!source.isValid() || !item->FileDate.isValid() || source > item->FileDate) {
        item->ResultDate = source;
        return true;
    }
    // Equal dates end up here too, because only a strictly later source counts as newer: with a
    // FileDate of 10:00, a source of 10:00 is skipped and one of 10:01 is copied.
    item->NotNewer = true;
    const QDateTime before = item->FileDate;
    item->ResultDate = source;
    if (OnNoNewFileFound) OnNoNewFileFound(this, name, before, source);
    return false;
}

bool TUltraWebCopy::MayOverwrite(const QString& target) {
    if (!QFileInfo::exists(target)) return true;
    // Without a handler an existing target is replaced. A refusal makes the callers give up the
    // item without an error code.
    bool allow = true;
    if (OnCopyOverWrite) OnCopyOverWrite(this, target, allow);
    return allow;
}

// Where a download goes: a stream, or a file written under a temporary name
// that replaces the target only when complete.
namespace {
struct Sink {
    QIODevice* stream = nullptr;
    std::unique_ptr<SafeSaveFile> file;
    bool Write(QByteArrayView d) {
        QIODevice* dev = stream ? stream : file.get();
        // A short write counts as a failure, since the rest of the chunk would be missing from the
        // copy.
        return dev->write(d.data(), d.size()) == d.size();
    }
};

void ClearStream(QIODevice* s) {
    if (auto* b = qobject_cast<QBuffer*>(s)) {
        // The data is emptied behind the device's back, so the position has to be set back
        // separately.
        b->buffer().clear();
        b->seek(0);
    } else if (auto* f = qobject_cast<QFileDevice*>(s)) {
        f->resize(0);
        f->seek(0);
    } else {
        // QIODevice has no call to shorten itself, so any other kind of stream is just rewound.
        s->seek(0);
    }
}
}  // namespace

// The callbacks run inside RunBlocking and cannot return a result. They set failed or writeError
// and cancel the transfer, and these flags are looked at before the transfer's own error, so that
// an outcome already reported is not reported twice.
bool TUltraWebCopy::DownloadHttp(TUltraWebCopyItem* item, int idx) {
    const bool useStream = item->TargetStream != nullptr;
    const QString target = useStream ? QString() : TargetOf(item);
    if (!useStream && FolderPartEmpty(target)) throw Fatal{3, QString::fromUtf8("不能创建目录！")};

    NetTransfer t;
    t.Url = item->URL;
    t.UserAgent = kAgent;
    t.UseProcessProxy = false;
    t.Proxy = FProxy;
    t.ExternalCancel = &CancelRequested;
    // The file time is requested only when DateTest would look at it.
    t.WantFileTime = item->CopyNewerOnly || OnFileDateCheck;
    t.MaxRedirects = 10;

    Sink sink;
    bool failed = false;  // an outcome already reported, or a skip
    bool writeError = false;
    qint64 total = 0, length = 0;
    t.OnHeaderEnd = [&](NetTransfer& t) {
        // Tested before a sink exists, so the body of an error page is not written to the target
        // or the stream.
        if (t.Status() >= 300) {
            Error(t.Status(), QString("Returned http error code %1").arg(t.Status()));
            failed = true;
            t.Cancel();
            return;
        }
        if (!DateTest(item, idx, t.FileTime(), NamePart(item->URL))) {
            failed = true;
            t.Cancel();
            return;
        }
        if (useStream) {
            // The caller's stream is emptied only after the status and date tests, so a refused
            // download leaves its old content alone.
            sink.stream = item->TargetStream;
            ClearStream(sink.stream);
        } else {
            if (!MayOverwrite(target)) {
                failed = true;
                t.Cancel();
                return;
            }
            QDir().mkpath(QFileInfo(target).absolutePath());
            sink.file = std::make_unique<SafeSaveFile>(target);
            if (!sink.file->open(QIODevice::WriteOnly)) {
                Error(3, QString::fromUtf8("不能创建文件") + target);
                sink.file.reset();
                failed = true;
                t.Cancel();
                return;
            }
        }
        // A negative length means that none was announced; progress handlers then get 0 as the
        // total size.
        length = std::max<qint64>(0, t.ContentLength());
    };
    t.OnData = [&](NetTransfer& t, QByteArrayView chunk) {
        if (failed || (!sink.stream && !sink.file)) return;
        if (!sink.Write(chunk)) {
            writeError = true;
            t.Cancel();
            return;
        }
        total += chunk.size();
        if (OnCopyProgress) OnCopyProgress(this, FileNumber, total, length);
    };
    t.RunBlocking();
    // Ends the whole run, while a failed write in CopyLocalFile gives up only that item.
    if (writeError) throw Fatal{5, "Error writing to destination file " + target};
    if (failed) return false;
    // Status 0 means that no HTTP answer came at all. A transfer that breaks off later falls
    // through to the completeness test and fails without an event of its own.
    if (t.Error() != NetError::None && t.Status() == 0 && IsConnectFailure(t.Error())) {
        if (OnURLNotFound) OnURLNotFound(this, item->URL);
        return false;
    }
    // Complete only without a transport failure and with every announced byte.
    const bool complete =
        t.Error() == NetError::None && total > 0 && (t.ContentLength() < 0 || total == t.ContentLength());
    // With 1000 bytes announced, 999 are a failure; with no length announced, one byte is enough.
    // An empty body fails, unlike in DownloadFtp. Leaving without commit keeps the old target
    // file.
    if (!complete) return false;
    if (sink.file && !sink.file->commit()) throw Fatal{5, "Error writing to destination file " + target};
    return true;
}

bool TUltraWebCopy::DownloadFtp(TUltraWebCopyItem* item, int idx) {
    const QString target = TargetOf(item);
    if (FolderPartEmpty(target)) throw Fatal{3, QString::fromUtf8("不能创建目录！")};
    QString path = item->URL;
    while (path.startsWith('/')) path.remove(0, 1);

    NetTransfer t;
    t.Url = FtpUrl(item->FTPHost, item->FTPPort, path);
    t.UseProcessProxy = false;  // FTP goes straight to its server
    t.FtpPassive = FTPPassive;
    // A login is passed only when both parts are filled in; a user name without a password is
    // ignored.
    if (!item->FTPUserID.isEmpty() && !item->FTPPassword.isEmpty()) {
        t.UserName = item->FTPUserID;
        t.Password = item->FTPPassword;
    }
    t.ExternalCancel = &CancelRequested;
    t.WantFileTime = true;

    Sink sink;
    bool failed = false, writeError = false;
    qint64 total = 0, length = 0;
    t.OnHeaderEnd = [&](NetTransfer& t) {
        // Unlike in DownloadHttp, a file without a time skips DateTest entirely, so
        // OnFileDateCheck is not asked about it.
        if (t.FileTime().isValid() && !DateTest(item, idx, t.FileTime(), NamePart(item->URL))) {
            failed = true;
            t.Cancel();
            return;
        }
        if (!MayOverwrite(target)) {
            failed = true;
            t.Cancel();
            return;
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        sink.file = std::make_unique<SafeSaveFile>(target);
        if (!sink.file->open(QIODevice::WriteOnly)) {
            Error(3, QString::fromUtf8("不能创建目的文件") + target);
            if (OnURLNotFound) OnURLNotFound(this, item->URL);
            sink.file.reset();
            failed = true;
            t.Cancel();
            return;
        }
        length = std::max<qint64>(0, t.ContentLength());
    };
    t.OnData = [&](NetTransfer& t, QByteArrayView chunk) {
        if (failed || !sink.file) return;
        if (!sink.Write(chunk)) {
            writeError = true;
            t.Cancel();
            return;
        }
        total += chunk.size();
        if (OnCopyProgress) OnCopyProgress(this, FileNumber, total, length);
    };
    t.RunBlocking();
    if (writeError) throw Fatal{5, "Error writing to destination file " + target};
    if (failed) return false;
    if (t.Error() == NetError::NotFound) {
        if (OnURLNotFound) OnURLNotFound(this, item->URL);
        return false;
    }
    if (IsConnectFailure(t.Error())) {
        Error(6, QString::fromUtf8("不能连接到ftp服务器") + item->FTPHost);
        return false;
    }
    if (t.Error() != NetError::None) return false;  // broke off: not a copy
    if (!sink.file) {
        // An empty remote file: no data arrived, but the copy is complete.
        if (!MayOverwrite(target)) return false;
        // The header callback, which otherwise prepares the file, has not run in this case.
        // Opening and committing without a write leaves an empty target.
        QDir().mkpath(QFileInfo(target).absolutePath());
        sink.file = std::make_unique<SafeSaveFile>(target);
        if (!sink.file->open(QIODevice::WriteOnly)) {
            Error(3, QString::fromUtf8("不能创建目的文件") + target);
            return false;
        }
    }
    if (!sink.file->commit()) throw Fatal{5, "Error writing to destination file " + target};
    return true;
}

bool TUltraWebCopy::CopyLocalFile(TUltraWebCopyItem* item, int idx) {
    if (!item->FTPHost.isEmpty()) {
        // Network shares are not mounted by the program on this system.
        if (OnConnectError) OnConnectError(this);
        return false;
    }
    const QString source = item->URL;
    const QString target = TargetOf(item);
    if (FolderPartEmpty(target)) throw Fatal{3, QString::fromUtf8("不能创建目录！")};
    if (source == target) {
        Error(0, "Cannot copy identical files " + source);
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        Error(1, QString::fromUtf8("不能打开源文件") + source);
        return false;
    }
    // Used only as the total for progress; the loop below ends at the end of the data, not at this
    // size.
    const qint64 size = in.size();
    if (!DateTest(item, idx, QFileInfo(source).lastModified(), source)) return false;
    if (!MayOverwrite(target)) return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    SafeSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        Error(3, QString::fromUtf8("不能创建目的文件") + target);
        return false;
    }
    QByteArray buf(kFileBlock, Qt::Uninitialized);
    qint64 total = 0;
    // A file of 40000 bytes normally takes reads of 16384, 16384 and 7232, then one of 0 that ends
    // the loop.
    while (!Stopping()) {
        const qint64 got = in.read(buf.data(), kFileBlock);
        if (got < 0) {
            Error(4, "Error reading source file " + source);
            return false;
        }
        if (got == 0) break;
        if (out.write(buf.constData(), got) != got) {
            Error(5, "Error writing to destination file " + target);
            return false;
        }
        total += got;
        if (OnCopyProgress) OnCopyProgress(this, FileNumber, total, size);
    }
    // The loop ends alike for a stop and for the end of the data, so the question is asked again.
    // A stop after the last block still discards the copy.
    if (Stopping()) return false;
    return out.commit();
}

bool TUltraWebCopy::UploadFtp(TUltraWebCopyItem* item, int idx) {
    QFile in(item->URL);
    // For an FTP upload the URL field is the local source path, and the target fields name the
    // place on the server.
    if (!in.open(QIODevice::ReadOnly)) throw Fatal{1, QString::fromUtf8("不能打开源文件") + item->URL};
    const QString remoteName = item->TargetFilename.isEmpty() ? NamePart(item->URL) : item->TargetFilename;
    QString dir = item->TargetDir;
    dir.replace('\\', '/');
    while (dir.startsWith('/')) dir.remove(0, 1);
    // A TargetDir of "\pub\in" has become "pub/in" by now and gets its closing slash here, ready
    // for the file name.
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    const QString url = FtpUrl(item->FTPHost, item->FTPPort, dir + remoteName);
    // Shared by the probe and the upload, so both use the same address, login and cancel flag.
    auto prepare = [&](NetTransfer& t) {
        t.Url = url;
        t.UseProcessProxy = false;
        t.FtpPassive = FTPPassive;
        if (!item->FTPUserID.isEmpty() && !item->FTPPassword.isEmpty()) {
            t.UserName = item->FTPUserID;
            t.Password = item->FTPPassword;
        }
        t.ExternalCancel = &CancelRequested;
    };
    if (item->CopyNewerOnly || OnFileDateCheck) {
        NetTransfer probe;  // the time of an existing remote file
        prepare(probe);
        probe.Method = NetTransfer::Head;
        probe.WantFileTime = true;
        probe.RunBlocking();
        if (IsConnectFailure(probe.Error())) {
            Error(6, QString::fromUtf8("不能连接到ftp服务器") + item->FTPHost);
            return false;
        }
        // A missing remote file, or a server that gives no time, lets the upload go ahead without
        // a date test.
        if (probe.Error() == NetError::None && probe.FileTime().isValid() &&
            !DateTest(item, idx, probe.FileTime(), remoteName))
            return false;
    }
    NetTransfer t;
    prepare(t);
    t.Method = NetTransfer::Put;
    t.FtpCreateDirs = true;
    // The transfer only gets a pointer, so the file must stay open until RunBlocking returns.
    t.UploadSource = &in;
    t.UploadSize = in.size();
    t.RunBlocking();
    if (IsConnectFailure(t.Error())) {
        Error(6, QString::fromUtf8("不能连接到ftp服务器") + item->FTPHost);
        return false;
    }
    if (OnCopyProgress) OnCopyProgress(this, FileNumber, t.BytesSent(), in.size());
    // An empty file succeeds with 0 of 0 bytes. Failures other than a connect failure raise no
    // error event and show only in Succeeded.
    return t.Error() == NetError::None && t.BytesSent() == in.size();
}

bool TUltraWebCopy::UploadHttp(TUltraWebCopyItem* item, int idx) {
    const QString local = TargetOf(item);
    QFile in(local);
    // A missing or unreadable local file fails the item without raising an error event.
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) return false;
    NetTransfer t;
    t.Url = item->URL;
    t.UserAgent = kAgent;
    t.UseProcessProxy = false;
    t.Proxy = FProxy;
    t.Method = item->HTTPCommand == hcPut ? NetTransfer::Put : NetTransfer::Post;
    t.UploadSource = &in;
    t.UploadSize = in.size();
    t.ExternalCancel = &CancelRequested;
    // Redirects are not followed, so an answer such as 302 reaches the last line and fails its
    // status test.
    t.MaxRedirects = 0;
    t.RunBlocking();
    if (IsConnectFailure(t.Error())) {
        Error(6, QString::fromUtf8("不能连接到：") + QUrl(item->URL).host());
        return false;
    }
    if (t.Error() != NetError::None) {
        Error(static_cast<int>(t.Error()), t.ErrorText());
        return false;
    }
    if (OnCopyProgress) OnCopyProgress(this, FileNumber, t.BytesSent(), in.size());
    return t.BytesSent() == in.size() && t.Status() < 300;
}
