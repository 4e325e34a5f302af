// Tested search results arriving one by one at the search page (taken into
// the search manager's list, filtered, the tree re-sorted by speed and
// painted after each), beside the usual Qt way of showing such a list: a
// QStandardItemModel behind a sorting QSortFilterProxyModel in a QTreeView
// of the same size, fed the same rows and painted after each. Both run in
// the same process, one after the other, several rounds. Main-thread time
// per result and the longest stall (one result's arrival and paint), as CPU
// time of the main thread: on a machine busy with other work the wall time
// of one arrival is mostly time spent waiting for a core.
//
//   searchpage_bench [results=1000] [rounds=3]
#include "benchstats.h"
#include "foundation/apppaths.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchmanager.h"
#include "shell/core/programcore.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/searchresultmodel.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The page on its own, as it was measured before it had a main window:
// nothing it asks of the rest of the program is done.
struct NoPageNeeds final : TKvoPageServices {
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    void StartSearch(const QString&, TKvoSearchStart) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
};

constexpr int kWidth = 1000, kHeight = 600;
// The page's own result tree (below its tool bar, above the download pane):
// the standard view gets the same size and column widths, so both paint the
// same rows and cells.
QSize gTreeSize;
const int kColumnWidths[SearchResultColumnCount] = {200, 80, 80, 40, 40, 40, 40, 60, 40, 80, 80, 80, 200};

struct Side {
    BenchRuns perResultUs;  // mean main-thread time per result, one value per round
    BenchRuns stallMs;      // longest single arrival, one value per round
    BenchRuns cpuS;         // thread CPU seconds of the whole round
    BenchRuns wallS;        // wall seconds of the whole round
};

// The results of one search: distinct sizes (so none merges into another),
// speeds from a fixed sequence, all above the 1 MiB filter.
std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> MakeResults(int Count, double Stamp) {
    std::vector<std::unique_ptr<TKvoOnlineSongLinkDataItem>> out;
    uint32_t seed = 12345;
    for (int i = 0; i < Count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
        const float speed = float(20000 + seed % 5000000);
        r->AddUrl(QStringLiteral("http://127.0.0.1/songs/%1.mp3").arg(i), {}, int32_t(50 + seed % 900), speed);
        r->Title = QStringLiteral("Song %1").arg(i);
        r->Artist = QStringLiteral("Artist %1").arg(i % 50);
        r->Album = QStringLiteral("Album %1").arg(i % 20);
        r->FileSize = 1100000 + i * 997;
        r->ResponseTime = int32_t(50 + seed % 900);
        r->Speed = speed;
        r->EngineTitles = QStringLiteral("Engine%1").arg(i % 3);
        r->CheckState = TKvoLinkCheckState::Good;
        r->SearchStamp = Stamp;
        out.push_back(std::move(r));
    }
    return out;
}

void Record(Side& side, double totalNs, double maxNs, double cpu, int count) {
    side.perResultUs.Add(totalNs / 1e3 / count);
    side.stallMs.Add(maxNs / 1e6);
    side.cpuS.Add(cpu);
}

void RunPage(int Count, Side& side) {
    NoPageNeeds needs;
    // The page is a view of a core's searches; the core outlives it.
    TKvoProgramCore core(TKvoCoreSettings{fmGlobalResource->PlayerSettings.get()});
    TfmSearchCenter page(core, needs);
    page.resize(kWidth, kHeight);
    page.show();
    QApplication::processEvents();
    gTreeSize = page.treeSearchResult->size();
    TKvoMultiSearchMan* multi = page.GetMultiSearchMan();
    TKvoSongSearchManager* m = page.GetActiveSearchManager();
    if (!m || !multi->OnLinkCheckOk) {
        std::fprintf(stderr, "the search page has no search manager\n");
        std::exit(1);
    }
    m->SearchStamp = TKvoSongSearchManager::NewSearchStamp();
    m->Keyword = QStringLiteral("bench");
    // The order a search in download-check mode starts with.
    page.Model->SortColumn = srcDownloadSpeed;
    page.Model->SortAscending = false;
    const auto results = MakeResults(Count, m->SearchStamp);
    QWidget* viewport = page.treeSearchResult->viewport();
    QElapsedTimer t;
    double total = 0, worst = 0;
    const double cpu0 = ThreadCpuSeconds();
    t.start();
    for (const auto& r : results) {
        const double c0 = ThreadCpuSeconds();
        multi->OnLinkCheckOk(multi, m, r.get());
        viewport->repaint();
        const double ns = (ThreadCpuSeconds() - c0) * 1e9;
        total += ns;
        worst = std::max(worst, ns);
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    side.wallS.Add(t.nsecsElapsed() / 1e9);
    if (page.Model->rowCount() != Count) {
        std::fprintf(stderr, "the page lists %d results of %d\n", page.Model->rowCount(), Count);
        std::exit(1);
    }
    Record(side, total, worst, cpu, Count);
}

void RunStandard(int Count, Side& side) {
    QStandardItemModel model(0, SearchResultColumnCount);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(Qt::UserRole);
    proxy.setDynamicSortFilter(true);
    QTreeView view;
    view.setModel(&proxy);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.sortByColumn(srcDownloadSpeed, Qt::DescendingOrder);
    for (int c = 0; c < SearchResultColumnCount; ++c) view.header()->resizeSection(c, kColumnWidths[c]);
    view.resize(gTreeSize.isValid() ? gTreeSize : QSize(kWidth, kHeight));
    view.show();
    QApplication::processEvents();
    const auto results = MakeResults(Count, 1.0);
    QElapsedTimer t;
    double total = 0, worst = 0;
    const double cpu0 = ThreadCpuSeconds();
    t.start();
    for (const auto& r : results) {
        const double c0 = ThreadCpuSeconds();
        // The same cells the page shows, with the speed as the sort value.
        QList<QStandardItem*> row;
        for (int c = 0; c < SearchResultColumnCount; ++c) {
            auto* item = new QStandardItem(SearchResultCellText(*r, c));
            item->setData(c == srcDownloadSpeed ? QVariant(double(r->Speed)) : QVariant(item->text()), Qt::UserRole);
            item->setForeground(QBrush(Qt::black));
            row << item;
        }
        model.appendRow(row);
        view.viewport()->repaint();
        const double ns = (ThreadCpuSeconds() - c0) * 1e9;
        total += ns;
        worst = std::max(worst, ns);
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    side.wallS.Add(t.nsecsElapsed() / 1e9);
    if (proxy.rowCount() != Count) {
        std::fprintf(stderr, "the standard list shows %d rows of %d\n", proxy.rowCount(), Count);
        std::exit(1);
    }
    Record(side, total, worst, cpu, Count);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    CreateGlobalResource();

    Side ours, standard;
    // Alternating rounds, so neither side always runs on a warmer process.
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            RunPage(count, ours);
            RunStandard(count, standard);
        } else {
            RunStandard(count, standard);
            RunPage(count, ours);
        }
    }
    std::printf("%d tested results arriving one by one, each listed, sorted by speed and painted (%d rounds):\n", count,
                rounds);
    const char* peer = "QStandardItemModel + proxy";
    PrintComparison("search results, main-thread CPU per result", "us", ours.perResultUs, peer, standard.perResultUs);
    PrintComparison("search results, longest stall (CPU)", "ms", ours.stallMs, peer, standard.stallMs);
    PrintComparison("search results, whole round, wall", "s", ours.wallS, peer, standard.wallS);
    FreeGlobalResource();
    return 0;
}
