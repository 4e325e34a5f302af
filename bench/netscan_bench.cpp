// Benchmarks of the network layer and the scan rules:
//  1. scanning a 1 MB page with a looped rule tree, against grep -o on the
//     same page: CPU time of each; grep's process start (and its reading of
//     the pattern) is taken off by a grep of the same pattern over an empty
//     file in the same round, so only the matching is compared;
//  2. fetching 200 pages from nginx on loopback at once, against
//     curl --parallel fetching the same pages, less curl's own process start
//     (`curl --version`, same round). Both sides open new connections every
//     round: each round asks another loopback address of the same server.
// Rounds alternate which side goes first; minimum, median and maximum.
//
//   netscan_bench [scan] [rounds=21]   ("scan": the first part only)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "benchstats.h"
#include "benchtools.h"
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
        page += "<tr class=\"r\"><td>Song number " + QByteArray::number(n) + "</td><td><a href='/songs/" +
                QByteArray::number(n) + ".mp3'>listen</a></td></tr>\n";
        ++n;
    }
    page += "</table></body></html>\n";
    *rows = n;
    return page;
}

// The scanner of one page, its rules made once.
struct PageScan {
    TUltraWebScanData s;
    int count = 0;
    std::unique_ptr<TUltraMessageWindow> receiver;

    PageScan() {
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
        receiver = std::make_unique<TUltraMessageWindow>("BenchReceiver", [this](TMessage& m) {
            if (m.Msg == s.NotifyScanDataMsgValue) ++count;
        });
        s.ReceiveWnd = receiver.get();
    }

    // CPU milliseconds of one scan of the page; the values it found.
    double Scan(const QString& page, int* values) {
        count = 0;
        s.SetURL(QString());
        s.HtmlResult = page;
        const double cpu = ThreadCpuSeconds();
        s.Start();
        *values = count;
        return (ThreadCpuSeconds() - cpu) * 1000;
    }
};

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
    int rounds = 21;
    bool scanOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "scan") scanOnly = true;
        else rounds = std::max(1, std::atoi(argv[i]));
    }
    const QString empty = dir.filePath("empty.html");
    {
        QFile f(empty);
        f.open(QIODevice::WriteOnly);
    }
    const QString pattern = "<tr[^>]*>|<td>[^<]*</td>|href='[^']*'";
    const QString text = QString::fromUtf8(page);
    int values = 0;
    PageScan scanner;
    BenchRuns scan, grep;
    PrintLoadAverage("before");
    // grep reads the page many times over, so that its matching, not its
    // start, makes most of its time; its start (a run over an empty file)
    // is taken off and the rest divided by the copies.
    constexpr int kCopies = 32;
    const QString copies = dir.filePath("pages.html");
    {
        QFile f(copies);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < kCopies; ++i) f.write(page);
    }
    const QByteArray grepOut = QFile::encodeName(dir.filePath("grep.out"));
    Alternate(
        rounds, [&](int) { scan.Add(scanner.Scan(text, &values)); },
        [&](int) {
            // Into a file: grep stops at the first match when its output is
            // /dev/null. The page is ASCII: grep matches bytes (the C
            // locale), its fastest way.
            const QStringList grepArgs = {"env", "LC_ALL=C", "grep", "-o", "-E", pattern};
            const double start = RunTool(grepArgs + QStringList{empty}, grepOut.constData()).Cpu;
            grep.Add((RunTool(grepArgs + QStringList{copies}, grepOut.constData()).Cpu - start) * 1000 / kCopies);
        });
    std::printf(
        "scan of a %d KB page, %d rows, %d values (CPU; grep reads %d copies, its start over an empty file"
        " taken off)\n",
        static_cast<int>(page.size() / 1024), rows, values, kCopies);
    PrintComparison("page scan, CPU", "ms", scan, "LC_ALL=C grep -o -E (matching only)", grep);

    // "scan" as the argument: the scan alone (for profilers).
    if (scanOnly) return 0;

    // 2. Fetch 200 pages at once.
    zyntest::NginxServer web;
    const int kPages = 200;
    const int fetchRounds = std::max(5, rounds / 4);
    web.LoopbackMirrors = 2 * fetchRounds;
    for (int i = 0; i < kPages; ++i) web.AddFile(QString("p/%1.html").arg(i), page.left(20000) + QByteArray::number(i));
    if (!web.Start()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    // The pages on each address: a round's side fetches from an address no
    // side has used before.
    std::vector<QStringList> urlSets(2 * fetchRounds);
    for (int i = 0; i < kPages; ++i) {
        const QStringList mirrors = web.MirrorUrls(QString("/p/%1.html").arg(i));
        for (int m = 0; m < 2 * fetchRounds; ++m) urlSets[m] << mirrors.value(m);
    }
    int nextSet = 0;

    auto fetchAll = [&](const QStringList& urls) {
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
    BenchRuns ours, curl;
    Alternate(
        fetchRounds, [&](int) { ours.Add(fetchAll(urlSets[nextSet++])); },
        [&](int) {
            QStringList curlArgs = {"curl", "--parallel", "--parallel-max", "200", "-s"};
            for (const QString& u : urlSets[nextSet++])
                curlArgs << "-o"
                         << "/dev/null" << u;
            const double start = RunTool({"curl", "--version"}).Wall;
            const ToolRun run = RunTool(curlArgs);
            if (run.Status != 0) std::printf("curl failed (%d)\n", run.Status);
            curl.Add((run.Wall - start) * 1000);
        });
    PrintLoadAverage("after");
    PrintComparison("200 pages at once, new connections", "ms", ours, "curl --parallel", curl);
    return 0;
}
