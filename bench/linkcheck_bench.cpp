// Benchmark: 1000 links checked against nginx on loopback by the link
// checker pool, in connect mode (HEAD, 50 checkers) and in download mode
// (first 64 KiB, 10 checkers), next to curl doing the same requests with the
// same parallelism (-Z). Prints links per second, the ratio to curl and the
// longest stall of the main thread's event loop during each run.
//
//   cmake --build build --target linkcheck_bench && ./build/linkcheck_bench
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "foundation/messagewindow.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"

namespace {

constexpr int kLinks = 1000;

quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool WaitOpen(quint16 Port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, Port);
        if (s.waitForConnected(100)) return true;
        QThread::msleep(50);
    }
    return false;
}

struct Nginx {
    QTemporaryDir dir;
    QProcess proc;
    quint16 port = 0;
    bool Start() {
        const QString d = dir.path();
        QDir().mkpath(d + "/www");
        QDir().mkpath(d + "/logs");
        QFile f(d + "/www/song.bin");
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QByteArray(2 * 1024 * 1024, 'x'));
        f.close();
        port = FreePort();
        const QString conf = QString(
            "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
            "error_log %1/logs/error.log;\nevents { worker_connections 4096; }\n"
            "http {\n access_log off;\n client_body_temp_path %1/tmp;\n proxy_temp_path %1/tmp;\n"
            " fastcgi_temp_path %1/tmp;\n uwsgi_temp_path %1/tmp;\n scgi_temp_path %1/tmp;\n"
            " keepalive_requests 100000;\n"
            " server { listen 127.0.0.1:%2; root %1/www; }\n}\n").arg(d).arg(port);
        QFile c(d + "/nginx.conf");
        if (!c.open(QIODevice::WriteOnly)) return false;
        c.write(conf.toUtf8());
        c.close();
        proc.start("nginx", {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/logs/error.log"});
        return proc.waitForStarted(5000) && WaitOpen(port);
    }
    ~Nginx() {
        proc.kill();
        proc.waitForFinished(3000);
    }
    QString Url(int i) const { return QString("http://127.0.0.1:%1/song.bin?n=%2").arg(port).arg(i); }
};

struct Result {
    double seconds = 0;
    int good = 0;
    qint64 longestStallMs = 0;
};

Result RunPool(const Nginx& web, TKvoSongLinkCheckMode mode) {
    TKvoOnlineSongLinkCheckers pool;
    TUltraMessageWindow window;
    Result r;
    int verdicts = 0;
    pool.ReceiveWnd = &window;
    pool.GoodMsg = RegisterWindowMessage("KvoOnlineSearch0");
    pool.BadMsg = RegisterWindowMessage("KvoOnlineSearch1");
    window.Handler = [&](TMessage& m) {
        ++verdicts;
        if (m.Msg == pool.GoodMsg) ++r.good;
    };
    pool.SetCheckMode(mode);
    pool.ConnectTimeLimit = 10000;
    pool.DownloadTimeLimit = 30000;
    TKvoOnlineSongLinkDataItem records;
    std::vector<TKvoOnlineSongLinkDataItem*> rs;
    for (int i = 0; i < kLinks; ++i) {
        auto rec = records.NewItem();
        rec->AddUrl(web.Url(i), "", 0, 0);
        rs.push_back(rec.get());
        records.AddItem(std::move(rec));
    }
    QElapsedTimer clock, gap;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        r.longestStallMs = std::max(r.longestStallMs, gap.restart());
    });
    clock.start();
    gap.start();
    probe.start();
    pool.Start();
    for (auto* rec : rs) pool.AddItem(rec);
    while (verdicts < kLinks && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    r.seconds = clock.nsecsElapsed() / 1e9;
    pool.Stop();
    return r;
}

double RunCurl(const Nginx& web, TKvoSongLinkCheckMode mode, const QString& dir) {
    QFile cfg(dir + "/curl.cfg");
    if (!cfg.open(QIODevice::WriteOnly)) return 0;
    for (int i = 0; i < kLinks; ++i)
        cfg.write(QString("url = \"%1\"\noutput = \"/dev/null\"\n").arg(web.Url(i)).toUtf8());
    cfg.close();
    QStringList args{"-s", "-Z", "--parallel-max", mode == slcmConnect ? "50" : "10", "-K", cfg.fileName()};
    if (mode == slcmConnect) args << "-I";
    else args << "-r" << "0-65535";
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start("curl", args);
    if (!curl.waitForFinished(300000)) return 0;
    return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Nginx web;
    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    QTemporaryDir tmp;
    std::printf("%d links, one 2 MB file on nginx (loopback)\n", kLinks);
    for (TKvoSongLinkCheckMode mode : {slcmConnect, slcmDownload}) {
        const char* name = mode == slcmConnect ? "connect (HEAD, 50 at once)" : "download (64 KiB, 10 at once)";
        const Result r = RunPool(web, mode);
        const double c = RunCurl(web, mode, tmp.path());
        std::printf("%-32s pool: %7.1f links/s (%d good), longest event-loop stall %lld ms\n", name,
                    kLinks / r.seconds, r.good, static_cast<long long>(r.longestStallMs));
        std::printf("%-32s curl: %7.1f links/s, pool/curl speed ratio %.2f\n", "", kLinks / c,
                    c > 0 ? c / r.seconds : 0.0);
    }
    return 0;
}
