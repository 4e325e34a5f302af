#pragma once
// The copier: copies a list of items on a worker thread, each item one
// HTTP download, FTP download, local file copy, FTP upload or HTTP upload,
// with an optional "only when newer" date test and progress and error
// events. The program uses it to fetch one web page into a temporary file.
//
// Every event is raised on the worker thread; handlers only post to the
// main thread. Every run ends with OnCopyDone, whatever happened in it.
// Downloads are written under a temporary name and put in place only when
// complete (the length announced by the server arrived); the proxy goes to
// the network layer's options, never into a URL.
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "foundation/ultraitemobject.h"
#include "platform/netproxy.h"

class TUltraThread;
class TUltraWebCopy;

enum TUltraWebCopyProtocol : uint8_t { wpHttp, wpFtp, wpFile, wpFtpUpload, wpHttpUpload };
enum TUltraWebCopyHTTPCommand : uint8_t { hcPost, hcPut };

class TUltraWebCopyItem : public TUltraItemObject {
public:
    explicit TUltraWebCopyItem(TUltraComponent* Owner = nullptr);
    QString URL;
    QString TargetDir;
    QString TargetFilename;
    TUltraWebCopyProtocol Protocol = wpHttp;
    TUltraWebCopyHTTPCommand HTTPCommand = hcPost;
    QString FTPHost;
    QString FTPUserID;
    QString FTPPassword;
    int FTPPort = 21;
    bool Active = true;
    bool Succeeded = false;
    bool CopyNewerOnly = false;
    QDateTime FileDate;  // invalid: older than any date
    bool NotNewer = false;
    QDateTime ResultDate;
    QIODevice* TargetStream = nullptr;  // HTTP download only; not owned
};

class TUltraWebCopyItems : public TUltraItemObject {
public:
    explicit TUltraWebCopyItems(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    TUltraWebCopyItem* Add();
    TUltraWebCopyItem* GetItem(int Index) const {
        return dynamic_cast<TUltraWebCopyItem*>(TUltraItemObject::GetItem(Index));
    }
};

using TUltraWebCopyNoNewFile = std::function<void(TUltraWebCopy* Sender, const QString& tgtfile,
                                                  const QDateTime& curdate, const QDateTime& newdate)>;
using TUltraWebCopyFileDateCheck =
    std::function<void(TUltraWebCopy* Sender, int idx, const QDateTime& newdate, bool& allow)>;
using TUltraWebCopyError = std::function<void(TUltraWebCopy* Sender, int ErrorCode)>;
using TUltraWebCopyErrorInfo = std::function<void(TUltraWebCopy* Sender, int ErrorCode, const QString& ErrorInfo)>;
using TUltraWebCopyThreadDone = std::function<void(TUltraWebCopy* Sender)>;
using TUltraWebCopyFileDone = std::function<void(TUltraWebCopy* Sender, int idx)>;
using TUltraWebCopyFileStart = std::function<void(TUltraWebCopy* Sender, int idx)>;
using TUltraWebCopyConnectError = std::function<void(TUltraWebCopy* Sender)>;
using TUltraWebCopyURLNotFound = std::function<void(TUltraWebCopy* Sender, const QString& url)>;
using TUltraWebCopyCancel = std::function<void(TUltraWebCopy* Sender)>;
using TUltraWebCopyOverwrite = std::function<void(TUltraWebCopy* Sender, const QString& tgtfile, bool& allow)>;
using TUltraWebCopyProgress = std::function<void(TUltraWebCopy* Sender, int fileidx, qint64 size, qint64 totsize)>;

class TUltraWebCopy : public TUltraComponent {
public:
    explicit TUltraWebCopy(TUltraComponent* Owner = nullptr);
    ~TUltraWebCopy() override;

    int FileNumber = 0;
    std::atomic<bool> CancelRequested{false};
    QString Proxy;  // "host:port" of the run's proxy, empty for none
    QString ProxyUserID;
    QString ProxyPassword;
    std::unique_ptr<TUltraWebCopyItems> Items;
    bool FTPPassive = false;
    bool CopyCompleted() const { return FCopyCompleted.load(); }

    TUltraWebCopyNoNewFile OnNoNewFileFound;
    TUltraWebCopyFileDateCheck OnFileDateCheck;
    TUltraWebCopyError OnError;
    TUltraWebCopyErrorInfo OnErrorInfo;
    TUltraWebCopyThreadDone OnCopyDone;
    TUltraWebCopyFileDone OnFileDone;
    TUltraWebCopyFileStart OnFileStart;
    TUltraWebCopyConnectError OnConnectError;
    TUltraWebCopyURLNotFound OnURLNotFound;
    TUltraWebCopyOverwrite OnCopyOverWrite;
    TUltraWebCopyProgress OnCopyProgress;

    // Ends a previous run, then copies the items on a new worker thread.
    void Start();
    // Ends the running transfer at once and the run after it.
    void Stop();
    // Stops and waits for the worker (at most one connection attempt).
    void EndWorker();
    int CountNetworkItems() const;

    // Runs the items on the calling thread (the worker's body).
    void CopyAllItems();

private:
    struct Fatal;
    bool DownloadHttp(TUltraWebCopyItem* item, int idx);
    bool DownloadFtp(TUltraWebCopyItem* item, int idx);
    bool CopyLocalFile(TUltraWebCopyItem* item, int idx);
    bool UploadFtp(TUltraWebCopyItem* item, int idx);
    bool UploadHttp(TUltraWebCopyItem* item, int idx);
    bool DateTest(TUltraWebCopyItem* item, int idx, const QDateTime& source, const QString& name);
    bool MayOverwrite(const QString& target);
    void Error(int code, const QString& text);
    bool Stopping() const;

    NetProxySettings FProxy;
    std::unique_ptr<TUltraThread> FWorker;
    std::atomic<bool> FCopyCompleted{false};
    bool FOnThread = false;
};
