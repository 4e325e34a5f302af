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
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "benchstats.h"
#include "browser/htmlviewwnd.h"
#include "browser/webbrowsercenter.h"
#include "search/kvoweblinks.h"
#include "shell/fmwebbrowser.h"

#include "../tests/support/eventwait.cpp"
#include "../tests/support/testservers.cpp"

namespace {

// RSS in kB of this process and every process below it (the engine's).
long TreeRssKb() {
    QHash<int, int> parent;
    QHash<int, long> rss;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat("/proc/" + entry + "/status");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : stat.readAll().split('\n')) {
            if (line.startsWith("PPid:")) parent[pid] = line.mid(5).trimmed().toInt();
            if (line.startsWith("VmRSS:")) rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    const int self = static_cast<int>(getpid());
    long total = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        int p = it.key();
        for (int depth = 0; depth < 16 && p > 1; ++depth) {
            if (p == self) {
                total += it.value();
                break;
            }
            p = parent.value(p, 0);
        }
    }
    return total;
}

// About 200 KB of ordinary portal markup: a table of songs with search and
// play links, paragraphs and a little style.
QByteArray FixturePage() {
    QByteArray html = "<html><head><meta charset='utf-8'><title>chart</title><style>"
                      "td{padding:2px 6px;border-bottom:1px solid #ddd}a{color:#246}</style></head><body>"
                      "<h1>Weekly chart</h1><table>";
    for (int i = 0; html.size() < 200 * 1024 - 200; ++i) {
        html += QStringLiteral("<tr><td>%1</td><td><a href='/search?q=Song%20%1'>Song number %1</a></td>"
                               "<td>Artist %2</td><td>Album %3</td><td><a href='/play?id=%1'>play</a></td></tr>")
                    .arg(i)
                    .arg(i % 97)
                    .arg(i % 31)
                    .toUtf8();
        if (i % 50 == 49)
            html += "</table><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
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
    view.setPage(new QWebEnginePage(TKvoWebBrowserCenter::Profile(), &view));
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
    TfmWebBrowser page;
    page.resize(1000, 700);
    page.show();
    page.LoadSettings();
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
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The engine's sandbox cannot start as root (a CI container).
    if (getuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
    // The engine's start-up is paid before either side is timed.
    {
        QWebEngineView warm;
        warm.setPage(new QWebEnginePage(TKvoWebBrowserCenter::Profile(), &warm));
        bool loaded = false;
        QObject::connect(warm.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        warm.load(QUrl(web.Url("/chart.html?warm")));
        zyntest::WaitFor([&] { return loaded; }, 60000);
    }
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
    std::printf("bare QWebEngineView: median %.0f ms, min %.0f ms, %.0f kB\n", bareMs.Median(), bareMs.Min(),
                bareKb.Median());
    std::printf("browser page tab:    median %.0f ms, min %.0f ms, %.0f kB\n", pageMs.Median(), pageMs.Min(),
                pageKb.Median());
    std::printf("time ratio page/bare: %.2f median, %.2f min (target <= 1.2)\n", pageMs.Median() / bareMs.Median(),
                pageMs.Min() / bareMs.Min());
    return 0;
}
