// Text of many "&" and one late ";" (a song title of nothing else, in a tag
// or on a search engine's result page) read by the program beside sed
// replacing "&amp;" over the same text, at 256 KiB and 1 MiB: decoding a
// value, and scanning a result page whose title cell holds the text. The
// program's time must grow as sed's does, in proportion to the text: the
// ratio stays flat from one size to the next. CPU time of each; sed's
// process start (a run over an empty file, same round) is taken off.
//
//   hostile_text_bench [rounds=5] [largest KiB=1024]
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "benchstats.h"
#include "benchtools.h"
#include "foundation/messagewindow.h"
#include "foundation/ultratext.h"
#include "search/ultrawebscandata.h"

namespace {

// A result page of one row whose title cell holds the text.
QString ResultPage(const QString& title) {
    return QStringLiteral("<html><body><table>\n<tr class=\"song\"><td class=\"title\">") + title +
           QStringLiteral(
               "</td><td class=\"link\"><a href='/files/a.mp3'>play</a></td></tr>\n</table></body></html>\n");
}

// The scanner of one result page, its rules made once: the row, its title
// and its link, as an engine's rules read them.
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
        title->ScanFirst = "<td class=\"title\">";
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
    // CPU milliseconds of one scan of the page.
    double Scan(const QString& page) {
        count = 0;
        s.SetURL(QString());
        s.HtmlResult = page;
        const double cpu = ThreadCpuSeconds();
        s.Start();
        return (ThreadCpuSeconds() - cpu) * 1000;
    }
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// sed's CPU milliseconds over the file, its start over an empty file taken off.
double SedMs(const QString& file, const QString& empty, const QString& out) {
    const QStringList sed = {"env", "LC_ALL=C", "sed", "s/&amp;/\\&/g"};
    const QByteArray o = QFile::encodeName(out);
    const double start = RunTool(sed + QStringList{empty}, o.constData()).Cpu;
    return std::max(0.0, RunTool(sed + QStringList{file}, o.constData()).Cpu - start) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qsizetype largest = argc > 2 ? std::max(1, std::atoi(argv[2])) * qsizetype(1024) : qsizetype(1024) * 1024;
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.txt"), out = dir.filePath("sed.out");
    WriteFile(empty, {});
    PageScan scanner;
    PrintLoadAverage("before");
    for (const qsizetype size : {qsizetype(256) * 1024, qsizetype(1024) * 1024}) {
        if (size > largest) break;
        const QString title = QString(size - 1, u'&') + u';';
        const QString page = ResultPage(title);
        const QString titleFile = dir.filePath("title.txt"), pageFile = dir.filePath("page.html");
        WriteFile(titleFile, title.toUtf8());
        WriteFile(pageFile, page.toUtf8());
        const int kib = int(size / 1024);

        BenchRuns decode, sedTitle;
        qsizetype decoded = 0;
        Alternate(
            rounds,
            [&](int) {
                const double cpu = ThreadCpuSeconds();
                decoded = TUltraXMLUtils::HtmlDecode(title, THtmlPercentRule::Utf8OrAnsi).size();
                decode.Add((ThreadCpuSeconds() - cpu) * 1000);
            },
            [&](int) { sedTitle.Add(SedMs(titleFile, empty, out)); });
        std::printf("a title of %d KiB of \"&\" and one \";\": %lld characters decoded\n", kib,
                    static_cast<long long>(decoded));
        PrintComparison(qPrintable(QStringLiteral("decode a %1 KiB title of &").arg(kib)), "ms CPU", decode,
                        "sed s/&amp;/&/g", sedTitle);

        BenchRuns scan, sedPage;
        Alternate(
            rounds, [&](int) { scan.Add(scanner.Scan(page)); }, [&](int) { sedPage.Add(SedMs(pageFile, empty, out)); });
        std::printf("a result page with that title: %d values scanned\n", scanner.count);
        PrintComparison(qPrintable(QStringLiteral("scan a result page, %1 KiB title of &").arg(kib)), "ms CPU", scan,
                        "sed s/&amp;/&/g", sedPage);
    }
    PrintLoadAverage("after");
    return 0;
}
