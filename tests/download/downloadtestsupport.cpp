/*
 * Runs real servers as child processes on loopback addresses and gives tests the means to compare
 * what arrived with what was served. Files are added first, Start then launches the process and
 * learns its port, and Url builds links from that port, so links are asked for after a start.
 * Mirrors keeps its files in memory and hands them to a fresh nginx at each attempt, while the two
 * Python servers keep theirs in a temporary folder, which also holds the logs read back later.
 * WaitEnded and AskedRanges turn a job's state and a request log into something a test can check.
 */
#include "download/downloadtestsupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "download/multilinkdownloaditem.h"
#include "support/eventwait.h"

namespace dltest {

namespace {
// The absolute path wins when it exists; the bare name leaves the search to PATH.
QString PythonProgram() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// The parent folders are made first, so a name such as "sub/a.bin" works too. WriteOnly alone
// truncates, so adding the same name again replaces the old content.
void WriteServedFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly)) f.write(Data);
}

// Both Python servers announce themselves by printing their port as the first line. The loop ends
// at the line break, at the death of the process or after 60 s. "40123\n" gives 40123; no output
// or text that is no number gives 0, which the callers treat as a failed start.
quint16 ReadPort(QProcess& Proc) {
    QByteArray line;
    QDeadlineTimer deadline(60000);
    while (!line.contains('\n') && !deadline.hasExpired() && Proc.state() != QProcess::NotRunning) {
        Proc.waitForReadyRead(100);
        line += Proc.readAllStandardOutput();
    }
    return line.trimmed().toUShort();
}

// The whole answer to one request on a connection of its own; empty when
// the server could not be reached.
QByteArray AskOnce(const QString& Host, quint16 Port, const QByteArray& Request) {
    QTcpSocket sock;
    sock.connectToHost(Host, Port);
    if (!sock.waitForConnected(5000)) return {};
    sock.write(Request);
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    // The end of the answer is the server closing the connection, not a length header, so the
    // request must be one after which the server closes. Otherwise each call lasts the full 5 s.
    while (!deadline.hasExpired() && sock.state() == QAbstractSocket::ConnectedState) {
        sock.waitForReadyRead(100);
        answer += sock.readAll();
    }
    // The last bytes can arrive together with the close that ends the loop, so the buffer is
    // emptied once more.
    return answer + sock.readAll();
}

// Accepts an empty pointer, so an explicit Stop followed by the destructor is fine. The wait after
// the kill lets the process end, and give up its port, before the object goes away or a restart
// asks for that port again.
void StopProc(std::unique_ptr<QProcess>& Proc) {
    if (!Proc) return;
    Proc->kill();
    Proc->waitForFinished(60000);
    Proc.reset();
}
}  // namespace

// The same size and seed give the same bytes on every run. Whole 32-bit words are filled first and
// the tail byte by byte: with Size 10, two words cover bytes 0 to 7 and the loop fills 8 and 9.
QByteArray RandomBytes(qsizetype Size, quint32 Seed) {
    QByteArray data(Size, Qt::Uninitialized);
    QRandomGenerator gen(Seed);
    auto* p = reinterpret_cast<quint32*>(data.data());
    const qsizetype words = Size / 4;
    gen.fillRange(p, words);
    for (qsizetype i = words * 4; i < Size; ++i) data[i] = static_cast<char>(gen.generate());
    return data;
}

QByteArray Sha256(const QByteArray& Data) { return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex(); }

// A file that cannot be opened reads as empty, just like one without bytes, so a log that does not
// exist yet gives an empty text.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    // ASSERT_TRUE leaves only this function, which must return void for it to compile; the calling
    // test runs on after the recorded failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Data);
}

QByteArray FileSha256(const QString& Path) { return Sha256(ReadAll(Path)); }

// ---------------------------------------------------------------- nginx

Mirrors::Mirrors(const QString& SlowRate) : FRate(SlowRate) {}

bool Mirrors::Start() {
    // The ports of the second and third address are chosen here; one taken
    // at that address by another program makes nginx fail, so fresh ones are
    // tried.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (TryStart()) return true;
    }
    return false;
}

// Each attempt replaces the server object, so the files have to be added again from FFiles, and
// both ports must be known before the listen lines are built.
bool Mirrors::TryStart() {
    FPort2 = FHold2.Reserve();
    FPort3 = FHold3.Reserve();
    Web = std::make_unique<zyntest::NginxServer>();
    for (const auto& [name, data] : FFiles) Web->AddFile(name, data);
    const QString root = Web->Root();
    // All locations are aliases of one root, so one file is reachable under each behaviour. The
    // root and the rate go in through a single two-argument arg call, which keeps a percent sign
    // in the path from being taken for the next placeholder.
    Web->AddLocation(QStringLiteral("    listen 127.0.0.2:%1;\n    listen 127.0.0.3:%2;\n"
                                    "    location = /status { stub_status; }\n"
                                    "    location /f/ { alias %3/; }\n"
                                    "    location /slow/ { alias %3/; limit_rate %4; }\n"
                                    "    location /noranges/ { alias %3/; max_ranges 0; }\n"
                                    "    location /drop/ { return 444; }\n"
                                    "    location /missing/ { return 404; }\n"
                                    "    location /moved/ { rewrite ^/moved/(.*)$ /f/$1 redirect; }\n")
                         .arg(FPort2)
                         .arg(FPort3)
                         .arg(root, FRate));
    return Web->Start();
}

QString Mirrors::Url(int Host, const QString& Location, const QString& Name) const {
    const quint16 port = Host == 2 ? FPort2 : Host == 3 ? FPort3 : Web->Port();
    return QStringLiteral("http://127.0.0.%1:%2/%3/%4").arg(Host).arg(port).arg(Location, Name);
}

// ---------------------------------------------------------------- faulty

FaultyHttp::FaultyHttp() { QDir().mkpath(FDir.filePath(QStringLiteral("root"))); }

FaultyHttp::~FaultyHttp() { StopProc(FProc); }

void FaultyHttp::AddFile(const QString& Name, const QByteArray& Data) {
    WriteServedFile(FDir.filePath(QStringLiteral("root/") + Name), Data);
}

// The first start passes port 0 and remembers the port the server prints. Later starts pass that
// port back, so links already given to a job stay valid; another host is refused for the same
// reason.
bool FaultyHttp::Start(const QString& Host) {
    if (FPort != 0 && Host != FHost) return false;
    FHost = Host;
    FProc = std::make_unique<QProcess>();
    FProc->setProcessChannelMode(QProcess::SeparateChannels);
    FProc->start(PythonProgram(),
                 {QStringLiteral(ZYN_SOURCE_DIR "/tests/download/faultyhttp.py"), FDir.filePath(QStringLiteral("root")),
                  Host, FDir.filePath(QStringLiteral("access.log")), QString::number(FPort)});
    if (!FProc->waitForStarted(60000)) return false;
    const quint16 port = ReadPort(*FProc);
    // A restart that comes up on a different port counts as failed, since the old links would lead
    // nowhere.
    if (port == 0 || (FPort != 0 && port != FPort)) return false;
    FPort = port;
    return true;
}

void FaultyHttp::Stop() { StopProc(FProc); }

QString FaultyHttp::Url(const QString& Mode, const QString& Name) const {
    return QStringLiteral("http://%1:%2/%3/%4").arg(FHost).arg(FPort).arg(Mode, Name);
}

// The hold is an empty marker file, NAME.hold, beside the served file, and Release deletes it. It
// can be set before the server starts or changed while it runs.
void FaultyHttp::Hold(const QString& Name) {
    WriteServedFile(FDir.filePath(QStringLiteral("root/") + Name + QStringLiteral(".hold")), QByteArray());
}

void FaultyHttp::Release(const QString& Name) {
    QFile::remove(FDir.filePath(QStringLiteral("root/") + Name + QStringLiteral(".hold")));
}

QString FaultyHttp::Asked() const {
    return QString::fromUtf8(ReadAll(FDir.filePath(QStringLiteral("access.log.asked"))));
}

// Polls the server's own count of open answers. No reply gives -1, which is not idle, so an
// unreachable server makes the wait run to its time limit.
bool FaultyHttp::WaitIdle(int TimeoutMs) const {
    auto others = [this]() -> int {
        const QByteArray answer = AskOnce(FHost, FPort, "GET /__active HTTP/1.0\r\n\r\n");
        const qsizetype body = answer.indexOf("\r\n\r\n");
        return body < 0 ? -1 : answer.mid(body + 4).trimmed().toInt();
    };
    return zyntest::WaitFor([&] { return others() == 0; }, TimeoutMs);
}

QString FaultyHttp::Log() const { return QString::fromUtf8(ReadAll(FDir.filePath(QStringLiteral("access.log")))); }

// ---------------------------------------------------------------- FTP

namespace {
// Port 0 lets the system choose a free port. The flush matters because standard output is a pipe
// here and would otherwise be buffered while serve_forever blocks, leaving ReadPort waiting.
// Logging goes to a file so that the port stays the only thing printed.
const char* kThrottledFtp = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
root, rate, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
logging.basicConfig(filename=log, level=logging.INFO)
auth = DummyAuthorizer()
auth.add_anonymous(root)
class Handler(FTPHandler):
    authorizer = auth
if rate > 0:
    class Dtp(ThrottledDTPHandler):
        read_limit = rate
        write_limit = rate
    Handler.dtp_handler = Dtp
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";
}

ThrottledFtp::ThrottledFtp(int BytesPerSecond) : FRate(BytesPerSecond) {
    QDir().mkpath(FDir.filePath(QStringLiteral("root")));
}

ThrottledFtp::~ThrottledFtp() { StopProc(FProc); }

void ThrottledFtp::AddFile(const QString& Name, const QByteArray& Data) {
    WriteServedFile(FDir.filePath(QStringLiteral("root/") + Name), Data);
}

bool ThrottledFtp::Start() {
    WriteServedFile(FDir.filePath(QStringLiteral("ftp.py")), kThrottledFtp);
    FProc = std::make_unique<QProcess>();
    FProc->start(PythonProgram(), {FDir.filePath(QStringLiteral("ftp.py")), FDir.filePath(QStringLiteral("root")),
                                   QString::number(FRate), FDir.filePath(QStringLiteral("ftp.log"))});
    if (!FProc->waitForStarted(5000)) return false;
    FPort = ReadPort(*FProc);
    // The port is printed before serve_forever runs, so a connection is tried as well before the
    // server counts as started.
    return FPort != 0 && zyntest::WaitTcpOpen(FPort, 60000);
}

QString ThrottledFtp::Url(const QString& Name) const {
    return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(FPort).arg(Name);
}

QString ThrottledFtp::Log() const { return QString::fromUtf8(ReadAll(FDir.filePath(QStringLiteral("ftp.log")))); }

// ---------------------------------------------------------------- waiting, logs

bool WaitEnded(TUltraMultiLinkDownloadItem* Job, int TimeoutMs) {
    // The done state alone is not enough: while the path still ends in ".down" the file has not
    // got its final name, and a test opening that name would miss it. A failed job ends the wait
    // at once.
    return zyntest::WaitFor(
        [Job] {
            const auto s = Job->DownloadState();
            return s == mldsDownloadFailed || (s == mldsDownloadDone && !Job->TargetPath().endsWith(".down"));
        },
        TimeoutMs);
}

// The log holds exclusive ends and the result inclusive ones: "/ok/a.bin 0 1000" becomes (0, 999).
// The slash put before Name keeps "a.bin" from matching "data.bin". Repeated requests stay in, in
// log order.
std::vector<std::pair<qint64, qint64>> AskedRanges(const QString& Asked, const QString& Name) {
    std::vector<std::pair<qint64, qint64>> ranges;
    for (const QString& l : Asked.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = l.split(QLatin1Char(' '));
        if (f.size() != 3 || !f[0].endsWith(QLatin1Char('/') + Name)) continue;
        ranges.emplace_back(f[1].toLongLong(), f[2].toLongLong() - 1);
    }
    return ranges;
}

}  // namespace dltest
