#pragma once
// One transfer of one URL for one link of a download job: a size probe
// (HTTP HEAD, FTP SIZE) or the download of the byte range [RangeStart,
// RangeEnd) of the remote file (HTTP GET with a Range, FTP RETR resumed at
// the offset). It never writes the file itself: it hands every chunk of its
// range, the size it learned and the end of the transfer to its owner
// through callbacks. The transfers run on the network layer (NetTransfer).
#include <QByteArrayView>
#include <QObject>
#include <functional>
#include <memory>

#include "download/multilinkdownloadstate.h"
#include "foundation/ultraitemobject.h"

class NetTransfer;

// The small options object every connection carries.
class TUltraDownloadFileItemOptions : public TUltraItemObject {
public:
    explicit TUltraDownloadFileItemOptions(TUltraComponent* Owner = nullptr);
    qint32 MaxDownloadJobCount = 5;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    QString ClassName() const override { return QStringLiteral("TUltraDownloadFileItemOptions"); }
};

class TUltraDownloadFileItem : public TUltraItemObject {
public:
    enum : quint8 {
        csIdle = 0,
        csRequesting = 1,
        csReceiving = 2,
        csDone = 3,
        csAborting = 4,
        csError = 5,
    };
    enum : quint8 { ptHttp = 0, ptFtp = 1 };

    explicit TUltraDownloadFileItem(TUltraComponent* Owner = nullptr);
    ~TUltraDownloadFileItem() override;

    QString Url;
    QString LocalFolder;    // folder of the job's working file, with a trailing '/'
    QString LocalFileName;  // file name of the job's working file
    quint8 ConnectState = csIdle;
    qint64 Received = 0;     // bytes of the current range taken by the owner
    double Speed = 0;        // bytes per second
    qint64 ContentSize = 0;  // size the server reported
    qint64 RangeEnd = 0;     // exclusive; 0 = open end
    quint8 Protocol = ptHttp;
    QString UserName, Password, Port, HostName, HostPath;
    qint64 PlannedSize = 0;
    qint64 RangeStart = 0;
    qint64 TotalReceived = 0;  // bytes since the transfer was last started

    // The size of the whole remote file as the job knows it (0 = unknown).
    // A ranged answer must report this total; a server that disagrees fails.
    qint64 ExpectedTotal = 0;
    // The server of Url answered a ranged request with the whole file: it
    // can serve only a range that starts at 0. Cleared when the URL changes.
    bool IgnoresRanges = false;
    // No byte for this long ends the transfer as failed (0: no limit).
    int StallTimeoutMs = 30000;

    TUltraDownloadFileItemOptions* Options() const { return FOptions.get(); }

    // Callbacks to the owner (Sender connection).
    std::function<void(TUltraDownloadFileItem*)> OnDone;
    std::function<void(TUltraDownloadFileItem*)> OnFailed;
    std::function<void(TUltraDownloadFileItem*)> OnHeader;
    std::function<void(TUltraDownloadFileItem*)> OnClosed;
    // A chunk of the range arrived, meant for position RangeStart + Received.
    // The owner answers how many of its bytes it took; only those count in
    // Received. Taking fewer than offered ends the transfer.
    std::function<qint64(TUltraDownloadFileItem*, QByteArrayView)> OnData;
    // The server sends the whole file (IgnoresRanges) and the range is about
    // to end: the owner may move RangeEnd further, so the same answer goes
    // on filling the file.
    std::function<void(TUltraDownloadFileItem*)> OnRangeEnding;

    void SetUrl(const QString& AUrl);
    void Start();
    void StartRequest();
    void StartProbe();
    void Stop();
    bool IsBusy() const { return ConnectState == csRequesting || ConnectState == csReceiving; }
    // When the current attempt (request or probe) began, in download ticks.
    qint64 AttemptTick() const { return FStartTick; }
    double GetSpeed();
    // The text of the last failure (empty when none).
    QString LastError() const { return FLastError; }
    // What the last failure met, for the pages' words (empty when none).
    TUltraDownloadAttempt LastAttempt() const { return FLastAttempt; }

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    QString ClassName() const override { return QStringLiteral("TUltraDownloadFileItem"); }

private:
    NetTransfer& Transfer();
    QString TransferUrl() const;
    void Post(std::function<void()> Step);
    void CheckFtpSize();
    void StartGet();
    void BeginProbe();
    static qint64 ProbedSize(const NetTransfer& T);
    void HandleHeaderEnd(bool Probe);
    void HandleData(QByteArrayView Chunk);
    void HandleTransferDone(bool Probe);
    void RangeFinished();
    void Fail(TUltraDownloadAttemptReason Reason, const QString& Detail, const QString& Why);
    // The failure a transfer ended with.
    void FailTransfer(const NetTransfer& T);
    qint64 RangeLength() const;

    std::unique_ptr<TUltraDownloadFileItemOptions> FOptions;
    std::unique_ptr<NetTransfer> FTransfer;
    // Posted steps run with this object as context: they are dropped when the
    // connection is freed, and a step of an earlier run checks FRun.
    std::unique_ptr<QObject> FMessageWindow;
    quint64 FRun = 0;
    qint64 FStartTick = 0;
    bool FFinished = true;
    // The probe asks for one byte with a GET (the server refused HEAD).
    bool FProbeByGet = false;
    QString FLastError;
    TUltraDownloadAttempt FLastAttempt;
    // The FTP URL whose file was found to be ExpectedTotal bytes long.
    QString FSizeCheckedUrl;
};
