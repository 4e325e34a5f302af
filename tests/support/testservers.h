#pragma once
// Real servers on loopback for the network tests. Each one runs as a child
// process of the test, on a free port of 127.0.0.1, with its own temporary
// folder for configuration, documents, pid and logs; the destructor kills it
// and removes the folder.
//
//   zyntest::NginxServer web;
//   web.AddFile("page.html", "<html>...</html>");
//   web.AddLocation("location = /moved { return 302 /page.html; }");
//   ASSERT_TRUE(web.Start());
//   QString url = web.Url("/page.html");       // http://127.0.0.1:PORT/page.html
//
//   zyntest::FtpServer ftp;                      // anonymous read-only, plus
//   ftp.AddFile("dir/song.mp3", bytes);          // user "zynuser" / "zynpass"
//   ASSERT_TRUE(ftp.Start());                    // with full rights
//   ftp.Url("/dir/song.mp3"), ftp.UserUrl("/dir/song.mp3")
//
//   zyntest::ProxyServer proxy("puser", "ppass");   // empty user: no auth
//   ASSERT_TRUE(proxy.Start());  proxy.Port();
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace zyntest {

// A TCP port of 127.0.0.1 that was free a moment ago.
quint16 FreeTcpPort();
// Holds a port of 127.0.0.1 bound (not listening) for as long as it lives, so
// no other process's free-port probe is handed it. A server that listens on
// the same port number at another loopback address (127.0.0.2...) keeps it
// across a stop and a restart without another test's server taking it.
class ReservedTcpPort {
public:
    ReservedTcpPort() = default;
    ~ReservedTcpPort() { Release(); }
    ReservedTcpPort(const ReservedTcpPort&) = delete;
    ReservedTcpPort& operator=(const ReservedTcpPort&) = delete;
    // Releases any port held and reserves a fresh one; 0 when none could be had.
    quint16 Reserve();
    void Release();
    quint16 Port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};
// True once something accepts connections on 127.0.0.1:port (bounded wait).
bool WaitTcpOpen(quint16 port, int timeoutMs = 60000);

class ChildServer {
public:
    ChildServer();
    virtual ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    quint16 Port() const { return port_; }
    bool Running() const;
    // The temporary folder of this server (config, logs).
    QString WorkDir() const { return dir_.path(); }
    // Stops the server now (also done by the destructor).
    void Stop();

protected:
    bool Launch(const QString& program, const QStringList& args);
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> proc_;
    quint16 port_ = 0;
};

class NginxServer : public ChildServer {
public:
    NginxServer();
    // Document root folder (inside WorkDir()).
    QString Root() const;
    // Writes a file below the document root (folders are created).
    void AddFile(const QString& relPath, const QByteArray& data);
    // Extra text placed inside the server block, e.g. location blocks with
    // limit_rate, return 302/404, add_header, echo_sleep (stall).
    void AddLocation(const QString& serverBlockText);
    // True when the echo module (echo_sleep, echo) is available.
    static bool HasEchoModule();
    bool Start();
    QString Url(const QString& path = "/") const;
    // Set before Start: also listen on the IPv6 loopback address, so one test
    // can reach two servers on two different loopback addresses.
    bool ListenV6 = false;
    static bool HasIpv6Loopback();
    QString UrlV6(const QString& path = "/") const;
    // Set before Start: serve https with this certificate and key (PEM
    // files); Url() then gives https addresses.
    QString TlsCertFile;
    QString TlsKeyFile;
    // Set before Start: the same server also on 127.0.0.2 up to 127.0.0.N
    // (same port), so one file has N mirrors a client sees as N hosts.
    int LoopbackMirrors = 1;
    // The path on each of those addresses, 127.0.0.1 first.
    QStringList MirrorUrls(const QString& path) const;
    // The access log so far: one line per request,
    //   <addr> "<request line>" <status> <bytes> auth="<Authorization>"
    //   proxyauth="<Proxy-Authorization>" range="<Range>" ua="<User-Agent>"
    //   ae="<Accept-Encoding>" proto=<HTTP/1.x>
    // The access log, once every request answered so far is in it.
    QString AccessLog() const;
    QString ErrorLog() const;

private:
    void SyncLog() const;
    QString extra_;
    quint16 syncPort_ = 0;
};

class FtpServer : public ChildServer {
public:
    static constexpr const char* kUser = "zynuser";
    static constexpr const char* kPassword = "zynpass";
    FtpServer();
    QString Root() const;
    void AddFile(const QString& relPath, const QByteArray& data);
    bool Start();
    // ftp://127.0.0.1:PORT/path (anonymous) and with the user's credentials.
    QString Url(const QString& path) const;
    QString UserUrl(const QString& path) const;
    static QString Python();  // a python3 that has pyftpdlib, or empty
};

class ProxyServer : public ChildServer {
public:
    // With a user name, clients must authenticate (Basic).
    explicit ProxyServer(QString user = {}, QString password = {});
    bool Start();
    QString Log() const;

private:
    QString user_, password_;
};

}  // namespace zyntest
