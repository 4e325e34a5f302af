#include "platform/nettransfer.h"

#include <QFile>

#include "platform/closeonexec.h"

#include <fcntl.h>
#include <sys/socket.h>

#include "platform/curlapi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <chrono>
#include <mutex>

// ------------------------------------------------------------------ run state

struct NetTransfer::Run {
    NetTransfer* owner = nullptr;
    quint64 id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool blocking = false;
    bool inMulti = false;
    bool followRedirects = true;
    bool isFtp = false;
    // Filled inside libcurl's callbacks, read by the dispatcher.
    QList<QByteArray> lines;   // header lines of the latest response
    bool headerFinal = false;  // the final response's headers are complete
    // The status as the response told it when its headers ended (HTTP status
    // line, latest FTP reply); 0 until then.
    int status = 0;
    bool headerFired = false;
    QByteArray pending;  // body bytes not yet handed to OnData
    bool done = false;
    CURLcode result = CURLE_OK;
    bool dirty = false;
    // Inactivity guard: the last moment anything happened for this transfer
    // (a byte either way, a header or FTP reply, progress that moved). libcurl's
    // own limits do not cover every phase (an FTP command left unanswered), so
    // the transfer is ended here when it has been silent for too long.
    int stallMs = 0;  // 0: no limit
    qint64 lastActivityMs = 0;
    curl_off_t lastDlNow = 0, lastUlNow = 0;
    bool stalled = false;  // ended by the guard
    void Touch();
    bool SilentTooLong() const;

    // libcurl callbacks (members, so they may reach the transfer's state).
    static size_t HeaderCb(char* data, size_t size, size_t n, void* user);
    static size_t WriteCb(char* data, size_t size, size_t n, void* user);
    static int ProgressCb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t ReadCb(char* data, size_t size, size_t n, void* user);

    ~Run() {
        if (easy) Curl().curl_easy_cleanup(easy);
        if (headers) Curl().curl_slist_free_all(headers);
    }
};

namespace {

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Added to the stall limit before the guard steps in, so libcurl's own limits,
// which report the same failure with more detail, normally come first.
int GuardMarginMs(int stallMs) { return std::max(500, stallMs / 4); }

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { Curl().curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int StatusOfLine(const QByteArray& line) {
    // "HTTP/1.1 206 Partial Content"
    const int sp = line.indexOf(' ');
    if (sp < 0) return 0;
    return line.mid(sp + 1, 3).toInt();
}

QByteArray HeaderValue(const QList<QByteArray>& lines, const QByteArray& lowerName) {
    QByteArray value;
    bool found = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        const int colon = l.indexOf(':');
        if (colon <= 0) continue;
        if (l.left(colon).trimmed().toLower() == lowerName) {
            value = l.mid(colon + 1).trimmed();
            found = true;  // the last one counts
        }
    }
    return found ? value : QByteArray();
}

bool HasHeader(const QList<QByteArray>& lines, const QByteArray& lowerName) {
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == lowerName) return true;
    }
    return false;
}

}  // namespace

void NetTransfer::Run::Touch() { lastActivityMs = NowMs(); }

bool NetTransfer::Run::SilentTooLong() const {
    return stallMs > 0 && NowMs() - lastActivityMs > stallMs + GuardMarginMs(stallMs);
}

// ------------------------------------------------------------------ engine

// The libcurl multi handle of the main thread, driven by socket notifiers and
// one timer. Transfers are found by id, so a transfer that is gone by the time
// an event for it is handled is simply skipped.
class NetEngine : public QObject {
public:
    // Main thread only (the thread of the application object).
    static NetEngine* Instance() {
        if (!instance_) {
            GlobalInit();
            instance_ = new NetEngine();
            auto* app = QCoreApplication::instance();
            if (app && app->thread() == QThread::currentThread()) instance_->setParent(app);
        }
        return instance_;
    }
    static NetEngine* Existing() { return instance_; }

    void Add(NetTransfer::Run* run) {
        run->id = ++lastId_;
        runs_.insert(run->id, run);
        run->inMulti = true;
        run->Touch();
        Curl().curl_multi_add_handle(multi_, run->easy);
        if (run->stallMs > 0 && !guard_.isActive()) guard_.start();
        if (run->isFtp && !kick_.isActive()) kick_.start();
    }

    void Remove(NetTransfer::Run* run) {
        if (run->inMulti) {
            run->inMulti = false;
            Curl().curl_multi_remove_handle(multi_, run->easy);
        }
        runs_.remove(run->id);
    }

    void MarkDirty(NetTransfer::Run* run) {
        if (!run->dirty) {
            run->dirty = true;
            dirty_.append(run->id);
        }
    }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    NetEngine() {
        multi_ = Curl().curl_multi_init();
        // Its wake-up pair is opened without close-on-exec.
        CloseOnExec::MarkAll();
        Curl().curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &NetEngine::SocketCb);
        Curl().curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        Curl().curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &NetEngine::TimerCb);
        Curl().curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
        guard_.setInterval(250);
        QObject::connect(&guard_, &QTimer::timeout, this, [this] { CheckStalls(); });
        // While FTP transfers run, libcurl is also driven on a short timer:
        // an FTP step may wait on a reply libcurl has already read, with no
        // socket event left to come.
        kick_.setInterval(100);
        QObject::connect(&kick_, &QTimer::timeout, this, [this] {
            bool ftp = false;
            for (auto* run : std::as_const(runs_)) ftp = ftp || (run->isFtp && run->inMulti);
            if (!ftp) {
                kick_.stop();
                return;
            }
            Action(CURL_SOCKET_TIMEOUT, 0);
        });
    }

    // Ends, as Stalled, every transfer that has been silent for longer than its
    // stall limit allows, through the usual done path. Runs on its own timer,
    // so it works even when no socket event or libcurl timer comes any more.
    void CheckStalls() {
        bool anyLimited = false;
        for (auto* run : std::as_const(runs_)) {
            if (run->stallMs <= 0) continue;
            anyLimited = true;
            if (run->done || !run->SilentTooLong()) continue;
            run->done = true;
            run->stalled = true;
            run->result = CURLE_OPERATION_TIMEDOUT;
            if (run->inMulti) {  // no more libcurl activity for it
                run->inMulti = false;
                Curl().curl_multi_remove_handle(multi_, run->easy);
            }
            MarkDirty(run);
        }
        if (!anyLimited) guard_.stop();
        Dispatch();
    }

    ~NetEngine() override {
        for (auto* run : runs_) {
            if (run->inMulti) Curl().curl_multi_remove_handle(multi_, run->easy);
            run->inMulti = false;
        }
        runs_.clear();
        for (auto& w : watches_) {
            delete w.read;
            delete w.write;
        }
        Curl().curl_multi_cleanup(multi_);
        instance_ = nullptr;
    }

    static int SocketCb(CURL*, curl_socket_t fd, int what, void* user, void*) {
        static_cast<NetEngine*>(user)->Watch_(fd, what);
        return 0;
    }

    static int TimerCb(CURLM*, long timeoutMs, void* user) {
        auto* self = static_cast<NetEngine*>(user);
        if (timeoutMs < 0) self->timer_.stop();
        else self->timer_.start(static_cast<int>(timeoutMs));
        return 0;
    }

    static void Drop(QSocketNotifier*& n) {
        if (!n) return;
        n->setEnabled(false);
        n->disconnect();
        n->deleteLater();  // it may be the one whose signal is running
        n = nullptr;
    }

    void Watch_(curl_socket_t fd, int what) {
        Watch& w = watches_[fd];
        if (what == CURL_POLL_REMOVE) {
            Drop(w.read);
            Drop(w.write);
            watches_.remove(fd);
            return;
        }
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (wantRead && !w.read) {
            w.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            QObject::connect(w.read, &QSocketNotifier::activated, this, [this, fd] { Action(fd, CURL_CSELECT_IN); });
        } else if (!wantRead) {
            Drop(w.read);
        }
        if (wantWrite && !w.write) {
            w.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            QObject::connect(w.write, &QSocketNotifier::activated, this, [this, fd] { Action(fd, CURL_CSELECT_OUT); });
        } else if (!wantWrite) {
            Drop(w.write);
        }
        if (w.read) w.read->setEnabled(true);
        if (w.write) w.write->setEnabled(true);
    }

    void Action(curl_socket_t fd, int events) {
        int running = 0;
        Curl().curl_multi_socket_action(multi_, fd, events, &running);
        CURLMsg* msg;
        int left = 0;
        while ((msg = Curl().curl_multi_info_read(multi_, &left))) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            Curl().curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto* run = static_cast<NetTransfer::Run*>(priv);
            if (!run) continue;
            run->done = true;
            run->result = msg->data.result;
            MarkDirty(run);
        }
        Dispatch();
    }

    // Hands buffered events to the transfers, outside libcurl's callbacks.
    void Dispatch() {
        while (!dirty_.isEmpty()) {
            const quint64 id = dirty_.takeFirst();
            NetTransfer::Run* run = runs_.value(id);
            if (!run) continue;
            run->dirty = false;
            NetTransfer* t = run->owner;
            try {
                const bool haveResponse = run->headerFinal || !run->pending.isEmpty() ||
                                          (run->done && (run->isFtp ? run->result == CURLE_OK : !run->lines.isEmpty()));
                if (!run->headerFired && haveResponse) {
                    run->headerFired = true;
                    t->takeHeaders(*run);
                    if (t->OnHeaderEnd) t->OnHeaderEnd(*t);
                    if (runs_.value(id) != run) continue;  // aborted or restarted
                }
                if (!run->pending.isEmpty()) {
                    QByteArray chunk;
                    chunk.swap(run->pending);
                    if (!t->deliver(*run, chunk)) {
                        Remove(run);
                        t->finish(*run, CURLE_FILESIZE_EXCEEDED);
                        continue;
                    }
                    if (runs_.value(id) != run) continue;
                }
                if (run->done) {
                    Remove(run);
                    t->finish(*run, run->result);
                    // finish() may have released or replaced the run: no access after it.
                }
            } catch (const std::exception& e) {
                qWarning() << "network callback failed:" << e.what();
            } catch (...) {
                qWarning() << "network callback failed";
            }
        }
    }

    static inline NetEngine* instance_ = nullptr;
    CURLM* multi_ = nullptr;
    QTimer timer_;
    QTimer guard_;
    QTimer kick_;
    QHash<curl_socket_t, Watch> watches_;
    QHash<quint64, NetTransfer::Run*> runs_;
    QList<quint64> dirty_;
    quint64 lastId_ = 0;
};

// ------------------------------------------------------------------ callbacks

size_t NetTransfer::Run::HeaderCb(char* data, size_t size, size_t n, void* user) {
    auto* run = static_cast<NetTransfer::Run*>(user);
    const size_t len = size * n;
    run->Touch();
    QByteArray line(data, static_cast<qsizetype>(len));
    const QByteArray trimmed = line.trimmed();
    if (!run->isFtp && trimmed.startsWith("HTTP/")) {
        run->lines.clear();
        run->headerFinal = false;
        run->lines.append(trimmed);
    } else if (!run->isFtp && trimmed.isEmpty()) {
        const int status = run->lines.isEmpty() ? 0 : StatusOfLine(run->lines.first());
        run->status = status;
        bool final = true;
        if (status >= 100 && status < 200) final = false;
        if (run->followRedirects && status >= 300 && status < 400 && status != 304 && HasHeader(run->lines, "location"))
            final = false;
        run->headerFinal = final;
    } else {
        run->lines.append(trimmed);
        // "150 Opening data connection" (a continuation line has a '-').
        if (run->isFtp && trimmed.size() >= 4 && trimmed[3] == ' ') {
            bool ok = false;
            const int code = trimmed.left(3).toInt(&ok);
            if (ok && code >= 100 && code < 600) run->status = code;
        }
    }
    if (run->blocking) {
        if (run->owner->Cancelled()) return 0;
        if (run->headerFinal && !run->headerFired) {
            run->headerFired = true;
            run->owner->takeHeaders(*run);
            try {
                if (run->owner->OnHeaderEnd) run->owner->OnHeaderEnd(*run->owner);
            } catch (...) {
                return 0;  // nothing may escape into libcurl: end the transfer
            }
        }
    } else if (run->headerFinal && NetEngine::Existing()) {
        NetEngine::Existing()->MarkDirty(run);
    }
    return len;
}

size_t NetTransfer::Run::WriteCb(char* data, size_t size, size_t n, void* user) {
    auto* run = static_cast<NetTransfer::Run*>(user);
    const size_t len = size * n;
    run->Touch();
    if (run->blocking) {
        NetTransfer* t = run->owner;
        if (t->Cancelled()) return 0;
        try {
            if (!run->headerFired) {
                run->headerFired = true;
                t->takeHeaders(*run);
                if (t->OnHeaderEnd) t->OnHeaderEnd(*t);
            }
            if (!t->deliver(*run, QByteArrayView(data, static_cast<qsizetype>(len)))) return 0;
        } catch (...) {
            return 0;
        }
        return t->Cancelled() ? 0 : len;
    }
    run->pending.append(data, static_cast<qsizetype>(len));
    if (NetEngine::Existing()) NetEngine::Existing()->MarkDirty(run);
    return len;
}

int NetTransfer::Run::ProgressCb(void* user, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    auto* run = static_cast<NetTransfer::Run*>(user);
    if (dlNow != run->lastDlNow || ulNow != run->lastUlNow) {
        run->lastDlNow = dlNow;
        run->lastUlNow = ulNow;
        run->Touch();
    }
    if (!run->blocking) return 0;  // the engine's guard watches event-loop runs
    if (run->SilentTooLong()) {
        run->stalled = true;  // libcurl calls this about once a second even when idle
        return 1;
    }
    return run->owner->Cancelled() ? 1 : 0;
}

size_t NetTransfer::Run::ReadCb(char* data, size_t size, size_t n, void* user) {
    auto* run = static_cast<NetTransfer::Run*>(user);
    NetTransfer* t = run->owner;
    if (t->Cancelled()) return CURL_READFUNC_ABORT;
    if (!t->UploadSource) return 0;
    const qint64 got = t->UploadSource->read(data, static_cast<qint64>(size * n));
    if (got < 0) return CURL_READFUNC_ABORT;
    if (got > 0) run->Touch();
    t->sent_ += got;
    return static_cast<size_t>(got);
}

bool NetTransfer::Cancelled() const { return cancel_.load() || (ExternalCancel && ExternalCancel->load()); }

// ------------------------------------------------------------------ transfer

NetTransfer::NetTransfer() = default;

NetTransfer::~NetTransfer() { Abort(); }

bool NetTransfer::IsBusy() const { return run_ != nullptr; }

void NetTransfer::resetResponse() {
    status_ = 0;
    contentLength_ = -1;
    rangeStart_ = rangeEnd_ = rangeTotal_ = -1;
    finalUrl_.clear();
    headerLines_.clear();
    error_ = NetError::None;
    errorText_.clear();
    received_ = 0;
    sent_ = 0;
    fileTime_ = QDateTime();
    body_.clear();
    cancel_.store(false);
}

// Links taken from pages may hold blanks or control characters, which
// libcurl refuses as a malformed URL; a browser sends them escaped.
static QByteArray WireUrl(const QString& url) {
    const QByteArray raw = url.trimmed().toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// libcurl opens its sockets without close-on-exec: opened here with it, so
// a program started meanwhile (a browser, the file manager) never holds the
// engine's connections, idle ones included.
static curl_socket_t OpenSocketCb(void*, curlsocktype, struct curl_sockaddr* a) {
    return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

// Also for the sockets it accepts (active FTP data connections).
static int SockOptCb(void*, curl_socket_t fd, curlsocktype) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

// The certificates an https peer is checked against: the request's own CA
// file alone where it names one; else the system's, which the standard
// SSL_CERT_FILE and SSL_CERT_DIR variables move elsewhere as for other
// OpenSSL programs (libcurl itself reads neither).
static void ApplyTrust(const NetTransfer& t, CURL* e) {
    // libcurl keeps its own copies of these texts.
    if (!t.CaFile.isEmpty()) {
        const QByteArray file = QFile::encodeName(t.CaFile);
        Curl().curl_easy_setopt(e, CURLOPT_CAINFO, file.constData());
        Curl().curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        return;
    }
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    const QByteArray dir = qgetenv("SSL_CERT_DIR");
    if (!file.isEmpty()) Curl().curl_easy_setopt(e, CURLOPT_CAINFO, file.constData());
    if (!dir.isEmpty()) Curl().curl_easy_setopt(e, CURLOPT_CAPATH, dir.constData());
}

static void ApplyOptions(NetTransfer& t, NetTransfer::Run& run, CURL* e) {
    const QByteArray url = WireUrl(t.Url);
    Curl().curl_easy_setopt(e, CURLOPT_URL, url.constData());
    Curl().curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OpenSocketCb);
    Curl().curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &SockOptCb);
    Curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    Curl().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    ApplyTrust(t, e);
    Curl().curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    Curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl().curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    Curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, run.errbuf);
    Curl().curl_easy_setopt(e, CURLOPT_PRIVATE, &run);
    Curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &NetTransfer::Run::HeaderCb);
    Curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, &run);
    Curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &NetTransfer::Run::WriteCb);
    Curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, &run);
    Curl().curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &NetTransfer::Run::ProgressCb);
    Curl().curl_easy_setopt(e, CURLOPT_XFERINFODATA, &run);
    Curl().curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (t.Method == NetTransfer::Head) Curl().curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (t.Method == NetTransfer::Put || t.Method == NetTransfer::Post) {
        Curl().curl_easy_setopt(e, CURLOPT_READFUNCTION, &NetTransfer::Run::ReadCb);
        Curl().curl_easy_setopt(e, CURLOPT_READDATA, &run);
        if (t.Method == NetTransfer::Put) {
            Curl().curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            if (t.UploadSize >= 0)
                Curl().curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.UploadSize));
        } else {
            Curl().curl_easy_setopt(e, CURLOPT_POST, 1L);
            Curl().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.UploadSize));
        }
    }
    if (t.FtpCreateDirs) Curl().curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, CURLFTP_CREATE_DIR_RETRY);
    if (t.WantFileTime) Curl().curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
    if (!t.UserName.isEmpty() || !t.Password.isEmpty()) {
        const QByteArray user = t.UserName.toUtf8(), pass = t.Password.toUtf8();
        Curl().curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
        Curl().curl_easy_setopt(e, CURLOPT_PASSWORD, pass.constData());
    }
    if (t.MaxRedirects > 0) {
        Curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        Curl().curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(t.MaxRedirects));
    }
    if (t.ConnectTimeoutMs > 0)
        Curl().curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.ConnectTimeoutMs));
    if (t.StallTimeoutMs > 0) {
        const long stallSecs = std::max(1, (t.StallTimeoutMs + 999) / 1000);
        Curl().curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stallSecs);
        // The low-speed check does not run while FTP waits for a command's
        // reply; bound those waits by the same limit.
#if LIBCURL_VERSION_NUM >= 0x080600
        Curl().curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT_MS, static_cast<long>(t.StallTimeoutMs));
#else
        Curl().curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSecs);
#endif
    }
    if (t.TotalTimeoutMs > 0) Curl().curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.TotalTimeoutMs));
    if (!t.AcceptEncoding.isEmpty()) Curl().curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, t.AcceptEncoding.constData());
    if (!t.UserAgent.isEmpty()) Curl().curl_easy_setopt(e, CURLOPT_USERAGENT, t.UserAgent.constData());
    if (t.RangeFrom >= 0) {
        QByteArray range = QByteArray::number(t.RangeFrom) + "-";
        if (t.RangeTo >= 0) range += QByteArray::number(t.RangeTo);
        Curl().curl_easy_setopt(e, CURLOPT_RANGE, range.constData());
    }
    for (const auto& h : t.Headers)
        run.headers = Curl().curl_slist_append(run.headers, (h.first + ": " + h.second).constData());
    if (run.headers) Curl().curl_easy_setopt(e, CURLOPT_HTTPHEADER, run.headers);
    Curl().curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, t.FtpPassive ? 1L : 0L);
    if (!t.FtpPassive) Curl().curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    // An FTP control connection taken again from the cache sometimes gets
    // the EPSV reply inside the same socket call; libcurl then waits on its
    // timer alone and the transfer hangs. Each FTP transfer logs in anew.
    if (run.isFtp) Curl().curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);

    // The proxy: never taken from the environment, never written into the URL.
    const NetProxySettings p = t.UseProcessProxy ? NetProxy::Current() : t.Proxy;
    Curl().curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (p.Used && !p.Host.isEmpty()) {
        const QByteArray host = p.Host.toUtf8();
        Curl().curl_easy_setopt(e, CURLOPT_PROXY, host.constData());
        Curl().curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(p.Port));
        Curl().curl_easy_setopt(e, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        if (!p.UserName.isEmpty()) {
            const QByteArray user = p.UserName.toUtf8(), pass = p.Password.toUtf8();
            Curl().curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user.constData());
            Curl().curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, pass.constData());
            Curl().curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        }
    } else {
        Curl().curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
}

static std::unique_ptr<NetTransfer::Run> MakeRun(NetTransfer& t, bool blocking) {
    GlobalInit();
    auto run = std::make_unique<NetTransfer::Run>();
    run->owner = &t;
    run->blocking = blocking;
    run->followRedirects = t.MaxRedirects > 0;
    run->isFtp = t.Url.trimmed().startsWith("ftp:", Qt::CaseInsensitive);
    run->stallMs = std::max(0, t.StallTimeoutMs);
    run->Touch();
    run->easy = Curl().curl_easy_init();
    ApplyOptions(t, *run, run->easy);
    return run;
}

void NetTransfer::Start() {
    Abort();
    resetResponse();
    askedFrom_ = RangeFrom;
    askedTo_ = RangeTo;
    run_ = MakeRun(*this, false);
    isFtp_ = run_->isFtp;
    NetEngine::Instance()->Add(run_.get());
}

void NetTransfer::Abort() {
    if (!run_) return;
    if (auto* engine = NetEngine::Existing()) engine->Remove(run_.get());
    run_.reset();
}

void NetTransfer::Cancel() { cancel_.store(true); }

bool NetTransfer::RunBlocking() {
    resetResponse();
    askedFrom_ = RangeFrom;
    askedTo_ = RangeTo;
    auto run = MakeRun(*this, true);
    isFtp_ = run->isFtp;
    const CURLcode rc = Curl().curl_easy_perform(run->easy);
    // As on the event loop: an FTP transfer that failed (a missing file, a
    // refused login) has no response to announce, only its FTP replies.
    const bool haveResponse = run->isFtp ? rc == CURLE_OK : (rc == CURLE_OK || !run->lines.isEmpty());
    if (!run->headerFired && haveResponse) {
        run->headerFired = true;
        takeHeaders(*run);
        if (OnHeaderEnd) OnHeaderEnd(*this);
    }
    finish(*run, rc);
    return error_ == NetError::None;
}

void NetTransfer::takeHeaders(Run& r) {
    // The status the response gave when its headers ended: asked of libcurl
    // after the transfer ended, it may read 0 (libcurl dropped a dead
    // connection from its cache in the same call).
    long code = r.status;
    if (code == 0) Curl().curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    curl_off_t len = -1;
    Curl().curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    contentLength_ = len;
    char* eff = nullptr;
    Curl().curl_easy_getinfo(r.easy, CURLINFO_EFFECTIVE_URL, &eff);
    finalUrl_ = eff ? QString::fromUtf8(eff) : Url;
    curl_off_t ft = -1;
    if (WantFileTime && Curl().curl_easy_getinfo(r.easy, CURLINFO_FILETIME_T, &ft) == CURLE_OK && ft >= 0)
        fileTime_ = QDateTime::fromSecsSinceEpoch(ft, Qt::UTC);
    headerLines_ = r.isFtp ? QList<QByteArray>() : r.lines;
    rangeStart_ = rangeEnd_ = rangeTotal_ = -1;
    const QByteArray cr = header("content-range");
    // "bytes 100-199/1000" or "bytes 100-199/*"
    if (cr.toLower().startsWith("bytes ")) {
        const QByteArray spec = cr.mid(6).trimmed();
        const int dash = spec.indexOf('-'), slash = spec.indexOf('/');
        if (dash > 0 && slash > dash) {
            bool ok1 = false, ok2 = false;
            const qint64 a = spec.left(dash).toLongLong(&ok1);
            const qint64 b = spec.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
            if (ok1 && ok2 && a <= b) {
                rangeStart_ = a;
                rangeEnd_ = b;
                bool ok3 = false;
                const qint64 total = spec.mid(slash + 1).toLongLong(&ok3);
                rangeTotal_ = ok3 ? total : -1;
            }
        }
    }
}

QByteArray NetTransfer::header(const QByteArray& lowerName) const { return HeaderValue(headerLines_, lowerName); }

bool NetTransfer::RangeGood() const {
    if (askedFrom_ < 0) return false;
    if (isFtp_) return status_ > 0 && status_ < 400;
    if (status_ != 206 || rangeStart_ != askedFrom_) return false;
    return askedTo_ < 0 || rangeEnd_ == askedTo_;
}

bool NetTransfer::deliver(Run& r, QByteArrayView chunk) {
    received_ += chunk.size();
    if (KeepBody) {
        if (body_.size() + chunk.size() > MaxKeepBody) {
            error_ = NetError::Receive;
            errorText_ = "response body too large";
            return false;
        }
        body_.append(chunk.data(), chunk.size());
    }
    if (OnData) OnData(*this, chunk);
    return true;
}

static NetError MapError(CURLcode rc, CURL* easy, const char* errbuf) {
    switch (rc) {
    case CURLE_OK: return NetError::None;
    case CURLE_URL_MALFORMAT: return NetError::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return NetError::SchemeRefused;
    case CURLE_COULDNT_RESOLVE_HOST: return NetError::Resolve;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return NetError::Proxy;
    case CURLE_COULDNT_CONNECT: return NetError::Connect;
    case CURLE_TOO_MANY_REDIRECTS: return NetError::TooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return NetError::Tls;
    case CURLE_LOGIN_DENIED: return NetError::Login;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE: return NetError::NotFound;
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_FTP_COULDNT_USE_REST: return NetError::Range;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return NetError::Cancelled;
    case CURLE_OPERATION_TIMEDOUT: {
        // "Operation too slow" (low-speed limit) or "server response timeout"
        // (an FTP command left unanswered): the transfer went silent.
        if (errbuf && (QByteArray(errbuf).contains("too slow") || QByteArray(errbuf).contains("response timeout")))
            return NetError::Stalled;
        // A reused connection has no connect time; the pre-transfer time
        // tells whether the request ever went out.
        curl_off_t pretransferUs = 0;
        Curl().curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransferUs);
        if (pretransferUs == 0) return NetError::ConnectTimeout;
        return NetError::Timeout;
    }
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FILESIZE_EXCEEDED: return NetError::Receive;
    default: return NetError::Other;
    }
}

void NetTransfer::finish(Run& r, int curlCode) {
    const auto rc = static_cast<CURLcode>(curlCode);
    if (error_ == NetError::None && r.stalled) {
        error_ = NetError::Stalled;
        errorText_ = QStringLiteral("no activity for %1 ms").arg(r.stallMs);
    }
    if (error_ == NetError::None) {
        error_ = MapError(rc, r.easy, r.errbuf);
        if (error_ != NetError::None)
            errorText_ = QString::fromUtf8(r.errbuf[0] ? r.errbuf : Curl().curl_easy_strerror(rc));
    }
    if (r.isFtp) {
        long code = 0;
        Curl().curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code) status_ = static_cast<int>(code);
    }
    if (r.blocking) {
        if (OnDone) OnDone(*this);
        return;
    }
    // Release the run before the callback, so OnDone may Start() again.
    std::unique_ptr<Run> keep = std::move(run_);
    if (OnDone) OnDone(*this);
}
