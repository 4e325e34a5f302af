// Benchmarks of the network layer and the scan rules:
//  1. scanning a 1 MB page with a looped rule tree, against grep -o on the
//     same page;
//  2. fetching 200 pages from nginx on loopback at once, against
//     curl --parallel fetching the same pages.
// Prints times, pages per second and ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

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

double TimeScan(const QString& page, int rounds, int* values) {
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
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        s.SetURL(QString());
        s.HtmlResult = page;
        s.Start();
    }
    const double ms = t.nsecsElapsed() / 1e6 / rounds;
    *values = count / rounds;
    return ms;
}

double TimeProcess(const QString& program, const QStringList& args, int rounds) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(60000);
    }
    return t.nsecsElapsed() / 1e6 / rounds;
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
    const double scanMs = TimeScan(QString::fromUtf8(page), 10, &values);
    const double grepMs = TimeProcess("grep", {"-o", "-E", "<tr[^>]*>|<td>[^<]*</td>|href='[^']*'", file}, 10);
    std::printf("scan of a %d KB page, %d rows, %d values: %.2f ms per scan\n",
                static_cast<int>(page.size() / 1024), rows, values, scanMs);
    std::printf("grep -o of the same page: %.2f ms (scan/grep ratio %.2f)\n", grepMs, scanMs / grepMs);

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
    fetchAll();  // warm up
    double netMs = 0;
    for (int r = 0; r < 3; ++r) netMs += fetchAll();
    netMs /= 3;
    QStringList curlArgs = {"--parallel", "--parallel-max", "200", "-s"};
    for (const QString& u : urls) curlArgs << "-o" << "/dev/null" << u;
    const double curlMs = TimeProcess("curl", curlArgs, 3);
    std::printf("200 pages at once: %.1f ms, %.0f pages/s\n", netMs, kPages * 1000.0 / netMs);
    std::printf("curl --parallel: %.1f ms, %.0f pages/s (ratio ours/curl %.2f)\n", curlMs,
                kPages * 1000.0 / curlMs, netMs / curlMs);
    return 0;
}
