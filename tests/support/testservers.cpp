/*
 * Runs nginx, a Python FTP server and tinyproxy as child processes on loopback, each with its
 * files, configuration and logs in a temporary folder. A Start stops the previous process, writes
 * the configuration or script, hands it to ChildServer::Launch and returns true once the port
 * accepts a connection. nginx and tinyproxy are given a port picked beforehand and try again with
 * another when they do not come up; the FTP server picks its own and prints it. URLs are built
 * from the port of the last Start, so they are of use only after it.
 */
#include "support/testservers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zyntest {

// Port 0 makes the kernel choose a free port. It is given up again before the return, so it is
// free at that moment but not held; the servers that use it retry with a new one, and
// ReservedTcpPort is there to hold one.
quint16 FreeTcpPort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

// The socket is bound but does not listen: the port stays taken, while a connection to it is
// refused. Returns 0 when no port could be had; a second call gives up the first port.
quint16 ReservedTcpPort::Reserve() {
    Release();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel choose, and getsockname then reads the choice back into
    // the same structure.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Release();
        return 0;
    }
    port_ = ntohs(a.sin_port);
    return port_;
}

void ReservedTcpPort::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    port_ = 0;
}

bool WaitTcpOpen(quint16 port, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, port);
        if (sock.waitForConnected(200)) {
            sock.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

static void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

// A file that cannot be opened reads as empty, so a log that is not there yet counts as having no
// lines.
static QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

ChildServer::ChildServer() { dir_.setAutoRemove(true); }

// The process ends here, before dir_ is destroyed and removes the folder it works in.
ChildServer::~ChildServer() { Stop(); }

bool ChildServer::Running() const { return proc_ && proc_->state() != QProcess::NotRunning; }

// Asks the process to end, and kills it when it has not done so within 2 s. Without a process it
// does nothing, so every Start can call it first.
void ChildServer::Stop() {
    if (!proc_) return;
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(2000)) {
            proc_->kill();
            proc_->waitForFinished(2000);
        }
    }
    proc_.reset();
}

// True means that the program was started, not that it serves yet; callers wait for the port
// themselves. Standard error goes to a file that ErrorLog and Log read later, while standard
// output stays a pipe, from which the FTP server's port is read.
bool ChildServer::Launch(const QString& program, const QStringList& args) {
    proc_ = std::make_unique<QProcess>();
    proc_->setProgram(program);
    proc_->setArguments(args);
    proc_->setWorkingDirectory(dir_.path());
    proc_->setStandardErrorFile(dir_.filePath("stderr.txt"));
    proc_->start();
    return proc_->waitForStarted(60000);
}

// ---------------------------------------------------------------- nginx

NginxServer::NginxServer() { QDir().mkpath(Root()); }

QString NginxServer::Root() const { return dir_.filePath("www"); }

void NginxServer::AddFile(const QString& relPath, const QByteArray& data) { WriteFile(Root() + "/" + relPath, data); }

// The text goes inside the server block when Start writes the configuration, so a location added
// later has no effect until the next Start.
void NginxServer::AddLocation(const QString& text) { extra_ += text + "\n"; }

static const char* kEchoModule = "/usr/lib/nginx/modules/ngx_http_echo_module.so";

bool NginxServer::HasEchoModule() { return QFileInfo::exists(kEchoModule); }

bool NginxServer::Start() {
    Stop();
    const QString d = dir_.path();
    for (const char* sub : {"tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi", "logs"})
        QDir().mkpath(d + "/" + sub);
    // Each round takes a new port and writes the whole configuration anew, since the port stands
    // in it in several places.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeTcpPort();
        QString conf;
        if (HasEchoModule()) conf += QString("load_module %1;\n").arg(kEchoModule);
        // With daemon and master process off, the launched process is itself the server, so Stop's
        // signals reach it and SyncLog can rely on one process handling events in order. extra_ is
        // filled in last: a "%1" inside a test's location text would otherwise be taken for a
        // place marker by a later arg().
        conf += QString(
                    "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                    "pid %1/nginx.pid;\nerror_log %1/logs/error.log info;\n"
                    "events { worker_connections 1024; }\n"
                    "http {\n"
                    "  log_format zyn '$remote_addr \"$request\" $status $body_bytes_sent "
                    "auth=\"$http_authorization\" proxyauth=\"$http_proxy_authorization\" "
                    "range=\"$http_range\" ua=\"$http_user_agent\" ae=\"$http_accept_encoding\" "
                    "proto=$server_protocol';\n"
                    // Requests for the sync address go to a log of their own, so the
                    // access log holds only what the tests asked for (see AccessLog).
                    "  map $uri $zyn_logged { /__zyn_log_sync 0; default 1; }\n"
                    "  map $uri $zyn_sync { /__zyn_log_sync 1; default 0; }\n"
                    "  access_log %1/logs/access.log zyn if=$zyn_logged;\n"
                    "  access_log %1/logs/sync.log zyn if=$zyn_sync;\n"
                    "  client_body_temp_path %1/tmp/body;\n  proxy_temp_path %1/tmp/proxy;\n"
                    "  fastcgi_temp_path %1/tmp/fastcgi;\n  uwsgi_temp_path %1/tmp/uwsgi;\n"
                    "  scgi_temp_path %1/tmp/scgi;\n"
                    "  types { text/html html htm; text/plain txt; application/javascript js;\n"
                    "          audio/mpeg mp3; application/octet-stream bin; }\n"
                    "  default_type application/octet-stream;\n"
                    "  keepalive_timeout 10;\n  gzip off;\n"
                    "  server {\n    listen 127.0.0.1:%2;\n    server_name localhost;\n"
                    "    root %3;\n    location = /__zyn_log_sync { return 204; }\n%4  }\n}\n")
                    .arg(d)
                    .arg(port_)
                    .arg(Root())
                    .arg(extra_);
        QString listens = QString("    listen 127.0.0.1:%1;\n").arg(port_);
        for (int i = 2; i <= LoopbackMirrors; ++i) listens += QString("    listen 127.0.0.%1:%2;\n").arg(i).arg(port_);
        if (ListenV6) listens += QString("    listen [::1]:%1;\n").arg(port_);
        if (!TlsCertFile.isEmpty()) {
            // Turns every address so far to TLS, for port 8443 ":8443;" into ":8443 ssl;". It must
            // come before the sync port's line is added, which has to stay plain.
            listens.replace(QString(":%1;").arg(port_), QString(":%1 ssl;").arg(port_));
            listens += QString("    ssl_certificate %1;\n    ssl_certificate_key %2;\n").arg(TlsCertFile, TlsKeyFile);
            // A plain port of its own for the log sync, which speaks http.
            syncPort_ = FreeTcpPort();
            listens += QString("    listen 127.0.0.1:%1;\n").arg(syncPort_);
        } else {
            syncPort_ = port_;
        }
        // The searched text must equal the template's listen line to the last blank; if the two
        // differ, nothing is replaced and the mirrors, IPv6 and TLS are left out.
        conf.replace(QString("    listen 127.0.0.1:%1;\n").arg(port_), listens);
        WriteFile(d + "/nginx.conf", conf.toUtf8());
        if (!Launch("nginx", {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/logs/error.log"})) continue;
        QDeadlineTimer deadline(60000);
        // Running() ends the wait as soon as nginx exits, for instance on a taken port, instead of
        // after the full 60 s.
        while (!deadline.hasExpired() && Running()) {
            if (WaitTcpOpen(port_, 200)) return true;
        }
        Stop();  // port taken meanwhile, or a bad configuration: try again
    }
    return false;
}

QString NginxServer::Url(const QString& path) const {
    return QString("%1://127.0.0.1:%2%3")
        .arg(TlsCertFile.isEmpty() ? "http" : "https")
        .arg(port_)
        .arg(path.startsWith('/') ? path : "/" + path);
}

QStringList NginxServer::MirrorUrls(const QString& path) const {
    QStringList urls;
    for (int i = 1; i <= std::max(1, LoopbackMirrors); ++i)
        urls << QString("http://127.0.0.%1:%2%3").arg(i).arg(port_).arg(path.startsWith('/') ? path : "/" + path);
    return urls;
}

QString NginxServer::UrlV6(const QString& path) const {
    return QString("http://[::1]:%1%2").arg(port_).arg(path.startsWith('/') ? path : "/" + path);
}

// Listening on ::1 fails where the machine has no such address, so a short trial gives the answer.
bool NginxServer::HasIpv6Loopback() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHostIPv6, 0);
}

// nginx writes a request's log line just after the last byte of its answer,
// so a client that has its answer can read the log a moment too early. The
// server runs as one process and handles events in order: once a request made
// now shows in the sync log, every request answered before it has been logged.
void NginxServer::SyncLog() const {
    if (!Running()) return;
    const QString syncLog = dir_.filePath("logs/sync.log");
    // The count is taken before the request is sent: with 3 lines now, the wait below ends when a
    // fourth appears.
    const qsizetype before = ReadText(syncLog).count(u'\n');
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, syncPort_ ? syncPort_ : port_);
    if (!s.waitForConnected(2000)) return;
    // HTTP/1.0 without keep-alive makes nginx close the connection after its answer, which ends
    // the read loop below.
    s.write("GET /__zyn_log_sync HTTP/1.0\r\nHost: localhost\r\n\r\n");
    s.waitForBytesWritten(2000);
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(2000)) s.readAll();
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && ReadText(syncLog).count(u'\n') <= before) QThread::msleep(2);
}

QString NginxServer::AccessLog() const {
    SyncLog();
    return ReadText(dir_.filePath("logs/access.log"));
}
// Standard error is added because a message printed before the log file is open would be missing
// from the log.
QString NginxServer::ErrorLog() const {
    return ReadText(dir_.filePath("logs/error.log")) + ReadText(dir_.filePath("stderr.txt"));
}

// ---------------------------------------------------------------- FTP

static const char* kFtpScript = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
logging.basicConfig(filename=sys.argv[4], level=logging.INFO)
auth = DummyAuthorizer()
auth.add_anonymous(root)
auth.add_user(user, password, root, perm="elradfmwMT")
class Handler(FTPHandler):
    authorizer = auth
    passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

FtpServer::FtpServer() { QDir().mkpath(Root()); }

QString FtpServer::Root() const { return dir_.filePath("ftproot"); }

void FtpServer::AddFile(const QString& relPath, const QByteArray& data) { WriteFile(Root() + "/" + relPath, data); }

// Returns the first interpreter that can import pyftpdlib, not just the first that exists; empty
// when neither can.
QString FtpServer::Python() {
    for (const char* p : {"/usr/bin/python3", "python3"}) {
        QProcess probe;
        probe.start(p, {"-c", "import pyftpdlib"});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return p;
    }
    return {};
}

bool FtpServer::Start() {
    Stop();
    const QString py = Python();
    if (py.isEmpty()) return false;
    WriteFile(dir_.filePath("ftpserver.py"), kFtpScript);
    // The script binds port 0 itself and prints the port it got, so no other process can take it
    // in between and no retry loop is needed.
    if (!Launch(py, {dir_.filePath("ftpserver.py"), Root(), kUser, kPassword, dir_.filePath("ftp.log")})) return false;
    QByteArray line;
    QDeadlineTimer deadline(60000);
    // The pipe may deliver the number in pieces, so reading goes on to the line's end: "40123\n"
    // gives port 40123. If the script dies first, the text is empty, the port becomes 0 and Start
    // fails.
    while (!line.contains('\n') && !deadline.hasExpired() && Running()) {
        proc_->waitForReadyRead(100);
        line += proc_->readAllStandardOutput();
    }
    port_ = line.trimmed().toUShort();
    return port_ != 0 && WaitTcpOpen(port_, 60000);
}

QString FtpServer::Url(const QString& path) const {
    return QString("ftp://127.0.0.1:%1%2").arg(port_).arg(path.startsWith('/') ? path : "/" + path);
}

// Logs in as the account the script adds with its own permission list; Url names no user and so
// logs in as anonymous.
QString FtpServer::UserUrl(const QString& path) const {
    return QString("ftp://%1:%2@127.0.0.1:%3%4")
        .arg(kUser, kPassword)
        .arg(port_)
        .arg(path.startsWith('/') ? path : "/" + path);
}

// ---------------------------------------------------------------- proxy

ProxyServer::ProxyServer(QString user, QString password) : user_(std::move(user)), password_(std::move(password)) {}

bool ProxyServer::Start() {
    Stop();
    const QString d = dir_.path();
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeTcpPort();
        QString conf = QString(
                           "Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\n"
                           "Allow 127.0.0.1\nLogFile \"%2/tinyproxy.log\"\nLogLevel Info\n"
                           "PidFile \"%2/tinyproxy.pid\"\nDisableViaHeader Yes\n")
                           .arg(port_)
                           .arg(d);
        // Without a user name the proxy asks for no login; with one, clients must send these
        // credentials.
        if (!user_.isEmpty()) conf += QString("BasicAuth %1 %2\n").arg(user_, password_);
        WriteFile(d + "/tinyproxy.conf", conf.toUtf8());
        // The -d switch keeps tinyproxy in the foreground, so proc_ stays tied to the server and
        // Running() and Stop() act on it.
        if (!Launch("tinyproxy", {"-d", "-c", d + "/tinyproxy.conf"})) continue;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && Running()) {
            if (WaitTcpOpen(port_, 200)) return true;
        }
        Stop();
    }
    return false;
}

// Joins the proxy's log with its standard error, so a failed start can be read from the same text.
QString ProxyServer::Log() const {
    return ReadText(dir_.filePath("tinyproxy.log")) + ReadText(dir_.filePath("stderr.txt"));
}

}  // namespace zyntest
