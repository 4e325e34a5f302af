// Benchmark: 1000 links checked against nginx on loopback by the link
// checker pool, in connect mode (HEAD, 50 checkers) and in download mode
// (first 64 KiB, 10 checkers), next to curl doing the same requests with the
// same parallelism (-Z). Each side starts cold in its round: our pool and its
// records are made inside the timed stretch, and so is curl's reading of its
// config; curl's process start (exec, loading its libraries, exit: the wall
// time of the same curl given no URL, measured in the same round) is taken
// off its time, as our pool runs in this process. Rounds alternate which
// side goes first. Prints links per second
// (minimum, median, maximum), the ratio to curl and the longest stall of the
// main thread's event loop during our runs.
//
//   cmake --build build --target linkcheck_bench && ./build/linkcheck_bench [rounds=5]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "benchstats.h"

#include "foundation/messagewindow.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"

// The loopback servers of the tests (nginx launcher), built into this program.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

constexpr int kLinks = 1000;

QString SongUrl(const zyntest::NginxServer& web, int i) { return web.Url(QString("/song.bin?n=%1").arg(i)); }

struct Result {
    double seconds = 0;
    int good = 0;
    qint64 longestStallMs = 0;
};

Result RunPool(const zyntest::NginxServer& web, TKvoSongLinkCheckMode mode) {
    QElapsedTimer clock, gap;
    clock.start();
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
        rec->AddUrl(SongUrl(web, i), "", 0, 0);
        rs.push_back(rec.get());
        records.AddItem(std::move(rec));
    }
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] { r.longestStallMs = std::max(r.longestStallMs, gap.restart()); });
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

double RunCurl(const zyntest::NginxServer& web, TKvoSongLinkCheckMode mode, const QString& dir) {
    QFile cfg(dir + "/curl.cfg");
    if (!cfg.open(QIODevice::WriteOnly)) return 0;
    for (int i = 0; i < kLinks; ++i)
        cfg.write(QString("url = \"%1\"\noutput = \"/dev/null\"\n").arg(SongUrl(web, i)).toUtf8());
    cfg.close();
    QStringList args{"-s", "-Z", "--parallel-max", mode == slcmConnect ? "50" : "10", "-K", cfg.fileName()};
    if (mode == slcmConnect) args << "-I";
    else
        args << "-r"
             << "0-65535";
    // The process alone: curl given nothing to fetch loads and exits.
    QFile empty(dir + "/empty.cfg");
    if (!empty.open(QIODevice::WriteOnly)) return 0;
    empty.close();
    QElapsedTimer clock;
    clock.start();
    QProcess start;
    start.start("curl", {"-s", "-K", empty.fileName()});
    if (!start.waitForFinished(30000)) return 0;
    const double startSeconds = clock.nsecsElapsed() / 1e9;
    clock.restart();
    QProcess curl;
    curl.start("curl", args);
    if (!curl.waitForFinished(300000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed (%d)\n", curl.exitCode());
        return 0;
    }
    return std::max(clock.nsecsElapsed() / 1e9 - startSeconds, 1e-6);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    zyntest::NginxServer web;
    web.AddFile("song.bin", QByteArray(2 * 1024 * 1024, 'x'));
    web.AddLocation("    access_log off;\n    keepalive_requests 100000;\n");
    if (!web.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    QTemporaryDir tmp;
    std::printf("%d links, one 2 MB file on nginx (loopback); %d rounds, sides alternating\n", kLinks, rounds);
    PrintLoadAverage("before");
    for (TKvoSongLinkCheckMode mode : {slcmConnect, slcmDownload}) {
        const char* name = mode == slcmConnect ? "link check, HEAD, 50 at once" : "link check, 64 KiB, 10 at once";
        BenchRuns ours, theirs;
        int good = 0;
        qint64 stall = 0;
        Alternate(
            rounds,
            [&](int) {
                const Result r = RunPool(web, mode);
                ours.Add(kLinks / r.seconds);
                good = r.good;
                stall = std::max(stall, r.longestStallMs);
            },
            [&](int) {
                const double c = RunCurl(web, mode, tmp.path());
                theirs.Add(c > 0 ? kLinks / c : 0);
            });
        std::printf("%s: %d of %d good, longest event-loop stall %lld ms\n", name, good, kLinks,
                    static_cast<long long>(stall));
        PrintComparison(name, "links/s", ours, mode == slcmConnect ? "curl -Z -I" : "curl -Z -r 0-65535", theirs, false,
                        ">= 1.5x");
    }
    PrintLoadAverage("after");
    return 0;
}
