#pragma once
// NetTransfer: one HTTP, HTTPS or FTP transfer. This is the only place of the
// program that talks to the network; it runs on libcurl.
//
// Asynchronous use (main thread; many transfers at once; nothing blocks):
//
//   NetTransfer t;                            // or a member / unique_ptr
//   t.Url = "http://host/song.mp3";           // http, https or ftp
//   t.Method = NetTransfer::Head;             // default Get
//   t.RangeFrom = 1000; t.RangeTo = 1999;     // optional bytes (inclusive);
//                                             // RangeTo -1: to the end (resume)
//   t.OnHeaderEnd = [](NetTransfer& t) { t.Status(); t.ContentLength();
//                                        t.RangeGood(); t.Location(); };
//   t.OnData = [](NetTransfer& t, QByteArrayView chunk) { ... };
//   t.OnDone = [](NetTransfer& t) { if (t.Error() == NetError::None) ... };
//   t.Start();
//   t.Abort();                                // synchronous: no callback after it
//
// Callbacks run on the event loop, never inside libcurl, so they may call
// Abort() or Start() on any transfer, this one included. Do not delete a
// transfer from inside its own callback (use a queued deletion).
//
// Order of callbacks for one Start(): OnHeaderEnd once, when the headers of
// the final response are in (redirects already followed; for FTP just before
// the first data or at the end), then OnData for every chunk of the body,
// then OnDone exactly once (also after a failure: see Error()). Abort() and
// the destructor end a run without OnDone.
//
// Every transfer: proxy read from NetProxy::Current() at Start()
// (unless UseProcessProxy is false: then `Proxy`), HTTP/1.1, no content
// encoding unless AcceptEncoding is set, redirects followed only to http,
// https and ftp and at most MaxRedirects times (0: not followed; the 3xx and
// its Location are reported), a connect time limit and a stall limit (no
// byte for StallTimeoutMs ends the transfer with NetError::Stalled).
//
// Blocking use, for worker threads only: RunBlocking() performs the same
// transfer on the calling thread and calls the callbacks from there;
// Cancel() (any thread) ends it at its next chunk.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/netproxy.h"

enum class NetError {
    None = 0,
    BadUrl,            // malformed URL
    SchemeRefused,     // a scheme other than http, https, ftp (also by redirect)
    Resolve,           // host name not found
    Connect,           // connection refused or failed
    ConnectTimeout,    // no connection within ConnectTimeoutMs
    Stalled,           // no data for StallTimeoutMs
    Timeout,           // TotalTimeoutMs passed
    TooManyRedirects,  // more than MaxRedirects
    Proxy,             // the proxy failed or refused
    Tls,               // TLS handshake or certificate
    Login,             // FTP login refused
    NotFound,          // FTP file missing
    Range,             // the server cannot give the asked range / offset
    Receive,           // the connection broke off, short body, bad response
    Cancelled,         // Cancel() on a blocking run, or OnData returned false
    Other
};

class NetTransfer {
public:
    // Put: HTTP PUT, or an FTP upload (STOR); Post: HTTP POST. Both send
    // UploadSource.
    enum MethodKind { Get, Head, Put, Post };

    NetTransfer();
    ~NetTransfer();
    NetTransfer(const NetTransfer&) = delete;
    NetTransfer& operator=(const NetTransfer&) = delete;

    // ---- request (read at Start())
    QString Url;
    MethodKind Method = Get;
    qint64 RangeFrom = -1;                         // -1: no range
    qint64 RangeTo = -1;                           // inclusive end; -1: to the end
    QList<QPair<QByteArray, QByteArray>> Headers;  // extra request headers
    QByteArray UserAgent;                          // empty: none sent
    QByteArray AcceptEncoding;                     // empty: identity only
    bool UseProcessProxy = true;
    NetProxySettings Proxy;  // used when UseProcessProxy is false
    int ConnectTimeoutMs = 30000;
    int StallTimeoutMs = 30000;  // 0: no stall limit
    int TotalTimeoutMs = 0;      // 0: none
    int MaxRedirects = 5;
    // CA certificates this request alone trusts for an https peer, in place
    // of the system's; empty: the system's.
    QString CaFile;
    bool FtpPassive = true;
    bool FtpCreateDirs = false;  // uploads: create missing remote folders
    // Login at the origin server (FTP, HTTP Basic), never put into the URL.
    QString UserName;
    QString Password;
    bool WantFileTime = false;          // ask for the remote file's time (FileTime())
    QIODevice* UploadSource = nullptr;  // Put/Post: read from here (not owned)
    qint64 UploadSize = -1;             // its length; -1: unknown
    // Blocking runs: a flag of the caller's that ends the run when set.
    const std::atomic<bool>* ExternalCancel = nullptr;
    bool KeepBody = false;                  // also collect the body into Body()
    qint64 MaxKeepBody = 64 * 1024 * 1024;  // cap of Body(); beyond it: Receive error

    // ---- events
    std::function<void(NetTransfer&)> OnHeaderEnd;
    std::function<void(NetTransfer&, QByteArrayView)> OnData;
    std::function<void(NetTransfer&)> OnDone;

    // ---- control
    void Start();         // ends a running transfer of this object first
    void Abort();         // ends the run; no further callback of it
    bool IsBusy() const;  // between Start() and OnDone/Abort
    bool RunBlocking();   // worker threads: true when Error() == None
    void Cancel();        // any thread: ends RunBlocking() at its next chunk

    // ---- response (valid from OnHeaderEnd on)
    int Status() const { return status_; }                   // HTTP status or FTP reply code
    qint64 ContentLength() const { return contentLength_; }  // -1 unknown
    QByteArray ContentRangeHeader() const { return header("content-range"); }
    qint64 RangeStart() const { return rangeStart_; }  // from Content-Range, -1 none
    qint64 RangeEnd() const { return rangeEnd_; }
    qint64 RangeTotal() const { return rangeTotal_; }  // -1 unknown ("*")
    // True when the asked range was granted: 206 with a Content-Range that
    // starts at RangeFrom (and ends at RangeTo when bounded). For FTP, a
    // resumed transfer that was accepted.
    bool RangeGood() const;
    QString Location() const { return QString::fromUtf8(header("location")); }
    QString FinalUrl() const { return finalUrl_; }
    QByteArray header(const QByteArray& lowerName) const;  // last response only
    const QList<QByteArray>& HeaderLines() const { return headerLines_; }
    bool IsFtp() const { return isFtp_; }
    // The remote file's time (Last-Modified, FTP MDTM) when WantFileTime was
    // set and the server gave one; invalid otherwise.
    QDateTime FileTime() const { return fileTime_; }
    qint64 BytesSent() const { return sent_; }

    // ---- outcome (valid in OnDone)
    NetError Error() const { return error_; }
    QString ErrorText() const { return errorText_; }
    qint64 BytesReceived() const { return received_; }
    const QByteArray& Body() const { return body_; }
    bool HttpOk() const { return error_ == NetError::None && status_ >= 200 && status_ < 300; }

    // Internal state shared with the engine.
    struct Run;

private:
    friend class NetEngine;
    void resetResponse();
    void takeHeaders(Run& r);
    void finish(Run& r, int curlCode);
    bool deliver(Run& r, QByteArrayView chunk);  // false: stop (body cap)

    std::unique_ptr<Run> run_;
    std::atomic<bool> cancel_{false};
    int status_ = 0;
    qint64 contentLength_ = -1;
    qint64 rangeStart_ = -1, rangeEnd_ = -1, rangeTotal_ = -1;
    QString finalUrl_;
    QList<QByteArray> headerLines_;
    NetError error_ = NetError::None;
    QString errorText_;
    qint64 received_ = 0;
    QByteArray body_;
    bool isFtp_ = false;
    QDateTime fileTime_;
    qint64 sent_ = 0;
    bool Cancelled() const;
    qint64 askedFrom_ = -1, askedTo_ = -1;
};
