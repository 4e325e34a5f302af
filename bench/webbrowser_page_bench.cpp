// The browser page opening one tab on a 200 KB page against a bare
// QWebEngineView loading the same page, in one run: the time from the
// request until the page has finished loading, and the memory the page adds
// (this process and its engine processes together). Both sides use the same
// profile, start after the engine is up, and load addresses no one loaded
// before (no cache on either side); the sides alternate over the rounds.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "benchstats.h"
#include "browser/htmlviewwnd.h"
#include "browser/webbrowsercenter.h"
#include "search/kvoweblinks.h"
#include "shell/core/programcore.h"
#include "shell/pages/browser/fmwebbrowser.h"

#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"
#include "browserbench.h"

namespace {

// The page on its own: nothing it asks of the rest of the program is done.
struct NoPageServices final : TKvoPageServices {
    void StartSearch(const QString&, TKvoSearchStart) override {}
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
};

// About 200 KB of ordinary portal markup: a table of songs with search and
// play links, paragraphs and a little style.
QByteArray FixturePage() {
    QByteArray html =
        "<html><head><meta charset='utf-8'><title>chart</title><style>"
        "td{padding:2px 6px;border-bottom:1px solid #ddd}a{color:#246}</style></head><body>"
        "<h1>Weekly chart</h1><table>";
    for (int i = 0; html.size() < 200 * 1024 - 200; ++i) {
        html += QStringLiteral(
                    "<tr><td>%1</td><td><a href='/search?q=Song%20%1'>Song number %1</a></td>"
                    "<td>Artist %2</td><td>Album %3</td><td><a href='/play?id=%1'>play</a></td></tr>")
                    .arg(i)
                    .arg(i % 97)
                    .arg(i % 31)
                    .toUtf8();
        if (i % 50 == 49)
            html +=
                "</table><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                "incididunt ut labore et dolore magna aliqua.</p><table>";
    }
    html += "</table></body></html>";
    return html;
}

struct Result {
    double ms = 0;
    long kb = 0;
};

Result Bare(const QString& url) {
    const long before = TreeRssKb();
    QWebEngineView view;
    view.setPage(new QWebEnginePage(SharedEngineProfile(), &view));
    view.resize(1000, 700);
    view.show();
    bool done = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&done](bool) { done = true; });
    QElapsedTimer t;
    t.start();
    view.load(QUrl(url));
    zyntest::WaitFor([&] { return done; }, 60000);
    Result r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.kb = TreeRssKb() - before;
    return r;
}

// The page is built first (with its first, empty tab, as the program has
// it); what is measured is opening the new tab, like the bare side's view.
Result Page(const QString& url) {
    Result r;
    TKvoProgramCore core{TKvoCoreSettings{}};
    NoPageServices services;
    TfmWebBrowser page(core, services);
    page.resize(1000, 700);
    page.show();
    page.LoadSettings();
    zyntest::WaitFor([&] { return page.Center->Pages->GetCount() == 1; }, 60000);
    zyntest::Pump(200);
    const long before = TreeRssKb();
    int done = 0;
    page.Center->OnPageDocumentComplete = [&done](auto*, auto*) { ++done; };
    QElapsedTimer t;
    t.start();
    page.Center->VisitUrl(url, QString());
    zyntest::WaitFor([&] { return done > 0; }, 60000);
    r.ms = t.nsecsElapsed() / 1e6;
    r.kb = TreeRssKb() - before;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareBrowserBenchProcess();
    QApplication app(argc, argv);
    QTemporaryDir profile;
    TKvoWebBrowserCenter::SetProfileFolder(profile.path());

    zyntest::NginxServer web;
    const QByteArray fixture = FixturePage();
    web.AddFile("chart.html", fixture);
    if (!web.Start()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    WarmUpEngine(web.Url("/chart.html?warm"));
    BenchRuns bareMs, pageMs, bareKb, pageKb;
    for (int r = 0; r < rounds; ++r) {
        const bool bareFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == bareFirst) {
                const Result b = Bare(web.Url(QString("/chart.html?bare-%1").arg(r)));
                bareMs.Add(b.ms);
                bareKb.Add(b.kb);
            } else {
                const Result p = Page(web.Url(QString("/chart.html?page-%1").arg(r)));
                pageMs.Add(p.ms);
                pageKb.Add(p.kb);
            }
            zyntest::Pump(500);  // let the closed pages' processes go
        }
    }
    std::printf("one tab on a %d KB page, %d rounds\n", int(fixture.size() / 1024), rounds);
    // Ours is the browser page's new tab; the goal is within 1.2 x the bare view's time.
    PrintComparison("browser tab, request to page loaded", "ms", pageMs, "bare QWebEngineView", bareMs, true,
                    ">= 0.83x (1.2 x peer)");
    PrintComparison("browser tab, memory added", "kB", pageKb, "bare QWebEngineView", bareKb);
    return 0;
}
