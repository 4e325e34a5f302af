// Benchmarks of the network layer and the scan rules:
//  1. scanning a 1 MB page with a looped rule tree, against grep -o on the
//     same page;
//  2. fetching 200 pages from nginx on loopback at once, against
//     curl --parallel fetching the same pages. curl opens new connections
//     every run, so the engine's first batch (fresh connections too) is the
//     fair comparison; later batches reuse the connections the first left
//     open and are shown apart.
// Prints medians and minimums of several runs, pages per second and ratios.
//
//   netscan_bench [scan]     ("scan": the first part only)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "benchstats.h"
#include "foundation/messagewindow.h"
#include "platform/nettransfer.h"
#include "search/ultrawebscandata.h"

// The loopback servers of the tests (nginx launcher), built into this program.
#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

QByteArray BigPage(int minBytes, int* rows) {
    QByteArray page = "<html><body><table>\n";
    int n = 0;
    while (page.size() < minBytes) {
        page += "<tr class=\"r\"><td>Song number " + QByteArray::number(n) +
                "</td><td><a href='/songs/" + QByteArray::number(n) + ".mp3'>listen</a></td></tr>\n";
        ++n;
    }
    page += "</table></body></html>\n";
    *rows = n;
    return page;
}

// One scan per run; the runs' times in ms.
BenchRuns TimeScan(const QString& page, int rounds, int* values) {
    TUltraWebScanData s;
    TUltraWebScanItem* row = s.Items->AddRule();
    row->Title = "Row";
    row->ScanFirst = "<tr";
    row->ScanTo = ">";
    row->Options = 1u << wsiLooped;
    TUltraWebScanItem* title = row->AddRule();
    title->Title = "SongTitle";
    title->ScanFirst = "<td>";
    title->ScanTo = "</td>";
    TUltraWebScanItem* link = row->AddRule();
    link->Title = "SongLink";
    link->ScanFrom = "href='";
    link->ScanTo = "'";
    int count = 0;
    TUltraMessageWindow receiver("BenchReceiver", [&](TMessage& m) {
        if (m.Msg == s.NotifyScanDataMsgValue) ++count;
    });
    s.ReceiveWnd = &receiver;
    BenchRuns runs;
    for (int i = 0; i < rounds; ++i) {
        s.SetURL(QString());
        s.HtmlResult = page;
        QElapsedTimer t;
        t.start();
        s.Start();
        runs.Add(t.nsecsElapsed() / 1e6);
    }
    *values = count / rounds;
    return runs;
}

BenchRuns TimeProcess(const QString& program, const QStringList& args, int rounds) {
    BenchRuns runs;
    for (int i = 0; i < rounds; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        p.waitForFinished(60000);
        runs.Add(t.nsecsElapsed() / 1e6);
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // 1. Scan.
    int rows = 0;
    const QByteArray page = BigPage(1024 * 1024, &rows);
    const QString file = dir.filePath("page.html");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(page);
    }
    int values = 0;
    const BenchRuns scan = TimeScan(QString::fromUtf8(page), 21, &values);
    const BenchRuns grep = TimeProcess("grep", {"-o", "-E", "<tr[^>]*>|<td>[^<]*</td>|href='[^']*'", file}, 21);
    std::printf("scan of a %d KB page, %d rows, %d values: median %.2f ms, min %.2f ms\n",
                static_cast<int>(page.size() / 1024), rows, values, scan.Median(), scan.Min());
    std::printf("grep -o of the same page (a process): median %.2f ms, min %.2f ms "
                "(scan/grep ratio %.2f median, %.2f min)\n",
                grep.Median(), grep.Min(), scan.Median() / grep.Median(), scan.Min() / grep.Min());

    // "scan" as the argument: the scan alone (for profilers).
    if (argc > 1 && QByteArray(argv[1]) == "scan") return 0;

    // 2. Fetch 200 pages at once.
    zyntest::NginxServer web;
    const int kPages = 200;
    for (int i = 0; i < kPages; ++i)
        web.AddFile(QString("p/%1.html").arg(i), page.left(20000) + QByteArray::number(i));
    if (!web.Start()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    QStringList urls;
    for (int i = 0; i < kPages; ++i) urls << web.Url(QString("/p/%1.html").arg(i));

    auto fetchAll = [&] {
        std::vector<std::unique_ptr<NetTransfer>> ts;
        int done = 0, ok = 0;
        QElapsedTimer t;
        t.start();
        for (const QString& u : urls) {
            ts.push_back(std::make_unique<NetTransfer>());
            ts.back()->Url = u;
            ts.back()->KeepBody = true;
            ts.back()->OnDone = [&](NetTransfer& t) {
                ++done;
                if (t.HttpOk()) ++ok;
            };
            ts.back()->Start();
        }
        zyntest::WaitFor([&] { return done == kPages; }, 60000);
        const double ms = t.nsecsElapsed() / 1e6;
        if (ok != kPages) std::printf("only %d of %d pages arrived\n", ok, kPages);
        return ms;
    };
    // The first batch opens its connections, as curl does every run.
    const double freshMs = fetchAll();
    BenchRuns warm;
    for (int r = 0; r < 3; ++r) warm.Add(fetchAll());
    QStringList curlArgs = {"--parallel", "--parallel-max", "200", "-s"};
    for (const QString& u : urls) curlArgs << "-o" << "/dev/null" << u;
    const BenchRuns curl = TimeProcess("curl", curlArgs, 5);
    std::printf("200 pages at once, fresh connections: %.1f ms, %.0f pages/s (ratio ours/curl %.2f)\n",
                freshMs, kPages * 1000.0 / freshMs, freshMs / curl.Median());
    std::printf("200 pages at once, reused connections: median %.1f ms, min %.1f ms, %.0f pages/s\n",
                warm.Median(), warm.Min(), kPages * 1000.0 / warm.Median());
    std::printf("curl --parallel (new connections each run): median %.1f ms, min %.1f ms, %.0f pages/s\n",
                curl.Median(), curl.Min(), kPages * 1000.0 / curl.Median());
    return 0;
}
