// The embedded browser's tabs against bare QWebEngineViews, in one run:
// 20 tabs opened on debian-reference pages served by nginx on loopback,
// timed until every page has finished loading, and the memory each tab adds
// (this process and its engine processes together). Both sides use the same
// profile, start after the engine is up, and load addresses no one loaded
// before (no cache on either side); the sides alternate over the rounds.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "benchstats.h"
#include "browser/htmlviewwnd.h"
#include "browser/ieexternal.h"
#include "browser/webbrowsercenter.h"

#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"
#include "browserbench.h"

namespace {

constexpr int kTabs = 20;

struct Result {
    double ms = 0;
    long kbPerTab = 0;
};

Result BareViews(const QStringList& urls) {
    const long before = TreeRssKb();
    QStackedWidget panel;
    panel.resize(1000, 700);
    panel.show();
    int done = 0;
    QElapsedTimer t;
    t.start();
    for (const QString& u : urls) {
        auto* view = new QWebEngineView(&panel);
        auto* page = new QWebEnginePage(SharedEngineProfile(), view);
        view->setPage(page);
        QObject::connect(page, &QWebEnginePage::loadFinished, [&done](bool) { ++done; });
        panel.addWidget(view);
        panel.setCurrentWidget(view);
        view->load(QUrl(u));
    }
    zyntest::WaitFor([&] { return done >= urls.size(); }, 120000);
    Result r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.kbPerTab = (TreeRssKb() - before) / urls.size();
    return r;
}

Result Tabs(const QStringList& urls) {
    const long before = TreeRssKb();
    QStackedWidget panel;
    panel.resize(1000, 700);
    panel.show();
    TKvoIEExternal external;
    Result r;
    {
        TKvoWebBrowserCenter center;
        center.SetPagePanel(&panel);
        center.SetIEExternal(&external);
        int done = 0;
        center.OnPageDocumentComplete = [&done](auto*, auto*) { ++done; };
        QElapsedTimer t;
        t.start();
        for (const QString& u : urls) center.VisitUrl(u, QString());
        zyntest::WaitFor([&] { return done >= urls.size(); }, 120000);
        r.ms = t.nsecsElapsed() / 1e6;
        r.kbPerTab = (TreeRssKb() - before) / urls.size();
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareBrowserBenchProcess();
    QApplication app(argc, argv);

    const QString docs = "/usr/share/doc/debian-reference-common/docs";
    QStringList chapters = QDir(docs).entryList({"*.en.html"}, QDir::Files, QDir::Name);
    if (chapters.isEmpty()) {
        std::printf("debian-reference-en is needed (%s)\n", qPrintable(docs));
        return 1;
    }
    zyntest::NginxServer web;
    for (const QString& c : chapters) {
        QFile f(docs + "/" + c);
        if (f.open(QIODevice::ReadOnly)) web.AddFile(c, f.readAll());
    }
    if (!web.Start()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto urlsFor = [&](const char* side, int round) {
        QStringList urls;
        for (int i = 0; i < kTabs; ++i)
            urls << web.Url(QString("/%1?%2-%3-%4").arg(chapters[i % chapters.size()]).arg(side).arg(round).arg(i));
        return urls;
    };
    WarmUpEngine(web.Url("/" + chapters[0] + "?warm"));
    BenchRuns bareMs, tabMs, bareKb, tabKb;
    for (int r = 0; r < rounds; ++r) {
        const bool bareFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == bareFirst) {
                const Result b = BareViews(urlsFor("bare", r));
                bareMs.Add(b.ms);
                bareKb.Add(b.kbPerTab);
            } else {
                const Result t = Tabs(urlsFor("tabs", r));
                tabMs.Add(t.ms);
                tabKb.Add(t.kbPerTab);
            }
            zyntest::Pump(500);  // let the closed pages' processes go
        }
    }
    std::printf("%d tabs on debian-reference pages, %d rounds\n", kTabs, rounds);
    // The target below is tabs / bare <= 1.2; the summary's ratio is bare / tabs.
    PrintComparison("tabs opened until every page loaded", "ms", tabMs, "bare QWebEngineViews", bareMs, true,
                    ">= 0.83x (tabs <= 1.2x bare)");
    PrintComparison("memory each tab adds", "kB", tabKb, "bare QWebEngineView", bareKb);
    std::printf("time ratio tabs/bare: %.2f median, %.2f min (target <= 1.2)\n", tabMs.Median() / bareMs.Median(),
                tabMs.Min() / bareMs.Min());
    return 0;
}
