#pragma once
// Servers and helpers of the download tests: nginx answering on three
// loopback addresses (so links count as different hosts) with mirror
// locations of the same files, a small Python server for faults nginx
// cannot make, a throttled FTP server, random payloads and their digests.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "support/testservers.h"

class TUltraMultiLinkDownloadMan;
class TUltraMultiLinkDownloadItem;

namespace dltest {

QByteArray RandomBytes(qsizetype Size, quint32 Seed);
QByteArray Sha256(const QByteArray& Data);
QByteArray FileSha256(const QString& Path);
QByteArray ReadAll(const QString& Path);
// Writes a whole file; a test that calls it fails when the file cannot be
// opened.
void WriteBytes(const QString& Path, const QByteArray& Data);

// nginx with these locations over the same document root:
//   /f/NAME        ranges honoured            /slow/NAME   limit_rate (Rate)
//   /noranges/NAME max_ranges 0 (200 only)    /drop/NAME   connection dropped (444)
//   /missing/NAME  404                        /moved/NAME  302 to /f/NAME
class Mirrors {
public:
    explicit Mirrors(const QString& SlowRate = QStringLiteral("256k"));
    void AddFile(const QString& Name, const QByteArray& Data) { FFiles.emplace_back(Name, Data); }
    bool Start();
    // Host 1, 2 or 3 = 127.0.0.1, .2, .3.
    QString Url(int Host, const QString& Location, const QString& Name) const;
    QString AccessLog() const { return Web ? Web->AccessLog() : QString(); }
    std::unique_ptr<zyntest::NginxServer> Web;

private:
    bool TryStart();
    std::vector<std::pair<QString, QByteArray>> FFiles;
    QString FRate;
    // The second and third address listen on ports of their own, held on
    // 127.0.0.1 for the mirrors' life so a restart finds them still free.
    zyntest::ReservedTcpPort FHold2, FHold3;
    quint16 FPort2 = 0, FPort3 = 0;
};

// The Python server of faultyhttp.py.
class FaultyHttp {
public:
    FaultyHttp();
    ~FaultyHttp();
    void AddFile(const QString& Name, const QByteArray& Data);
    // A second start after Stop listens on the same host and port again.
    bool Start(const QString& Host = QStringLiteral("127.0.0.1"));
    // Kills the server: its open answers end without their last bytes.
    void Stop();
    QString Url(const QString& Mode, const QString& Name) const;
    QString Log() const;
    // The GETs as they came in, one "PATH START END_EXCLUSIVE" a line.
    QString Asked() const;
    // Waits until no request is being answered.
    bool WaitIdle(int TimeoutMs = 60000) const;
    // While held, "hold/N" answers for Name stop after N bytes.
    void Hold(const QString& Name);
    void Release(const QString& Name);

private:
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FProc;
    QString FHost;
    quint16 FPort = 0;
};

// pyftpdlib with a bandwidth limit per transfer (0: none).
class ThrottledFtp {
public:
    explicit ThrottledFtp(int BytesPerSecond = 0);
    ~ThrottledFtp();
    void AddFile(const QString& Name, const QByteArray& Data);
    bool Start();
    QString Url(const QString& Name) const;
    QString Log() const;

private:
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FProc;
    int FRate;
    quint16 FPort = 0;
};

// Runs the event loop until the job is done or failed (bounded).
bool WaitEnded(TUltraMultiLinkDownloadItem* Job, int TimeoutMs = 60000);

// The inclusive byte ranges ("bytes=A-B") of the GETs for Name in
// FaultyHttp::Asked().
std::vector<std::pair<qint64, qint64>> AskedRanges(const QString& Asked, const QString& Name);

}  // namespace dltest
