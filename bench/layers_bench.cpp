// The virtual list on the layer host against a QTreeView: 50,000 rows in
// 2,500 group blocks on a 1920 x 1080 window, rows 22 px high on both sides
// (the list's headers 24), the tree with uniform row heights, its best
// setting here.
//  - Layout of the rows, the first layout of a freshly built side with every
//    group open, to every row placed and the scroll range set. Ours is the
//    list's Realign (as a resize runs it): every block measured and the
//    shown scope collected. The benchmark's item measures a block as the
//    library's lists do: it asks the block's row count, places the header
//    and every row below it, keeps each row's rectangle and moves the
//    running top down by the block's height, so Realign places all 50,000
//    rows (twice, as it measures once for the content height and again for
//    the shown scope). The tree's groups are opened before its first layout
//    and outside the timing (while that layout is pending, expand only notes
//    a group as open); the figure is its doItemsLayout: the list of all
//    52,500 shown rows built from the model, the row height measured once,
//    the scroll range set. expandAll would also time the tree's noting of
//    the open groups (about half of its time), which our always-open blocks
//    have no counterpart of.
//  - Full repaints per second while wheel-scrolling: the list scrolls by
//    64 px a wheel step, the tree (per-pixel scrolling) by the same 64 px
//    through its scroll bar; both are grabbed the same way, the first paint
//    outside the timing.
// Each round builds both sides afresh (host, list and scroll bar; model and
// tree), so no round reuses another's layout; rounds alternate which side
// goes first. Minimum, median and maximum of each side, and the load average.
//
//   layers_bench [blocks=2500] [frames=300] [rounds=5]
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "layers/blocklist.h"

namespace {

// A block item that measures: Measure() places the block and each of its
// rows from the running top and keeps their rectangles; GetItemRect gives
// back what was kept, as the library's lists do.
class TMeasuredBlockItem : public zyntest::TBlockItemObject {
public:
    explicit TMeasuredBlockItem(zyntest::TBlockList* Owner) : TBlockItemObject(Owner), FList(Owner) {}

    void Reset() override {
        TBlockItemObject::Reset();
        FTop = 0;
        FNextRow = 0;
    }

    void Measure() override {
        TBlockItemObject::Measure();
        if (ItemData->Level != 0 || ItemData->Index < 0) return;
        const int b = ItemData->Index;
        const int n = FList->GetChildCount(0, -1, b);
        const int w = std::max(FList->Width, 1);
        if (b >= static_cast<int>(FBlocks.size())) FBlocks.resize(static_cast<size_t>(b) + 1);
        if (FNextRow + n > static_cast<int>(FRows.size())) FRows.resize(static_cast<size_t>(FNextRow + n));
        FBlocks[static_cast<size_t>(b)].FirstRow = FNextRow;
        int y = FTop + FList->HeaderHeight;
        for (int j = 0; j < n; ++j) {
            FRows[static_cast<size_t>(FNextRow + j)] = QRect(0, y, w, FList->RowHeight);
            y += FList->RowHeight;
        }
        FBlocks[static_cast<size_t>(b)].Rect = QRect(0, FTop, w, y - FTop);
        FNextRow += n;
        if (LayoutAdvance) FTop = y;
    }

    void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) override {
        Rect = QRect();
        if (Level == 0) {
            if (Index >= 0 && Index < static_cast<int>(FBlocks.size())) Rect = FBlocks[static_cast<size_t>(Index)].Rect;
        } else if (ParentIndex >= 0 && ParentIndex < static_cast<int>(FBlocks.size()) && Index >= 0) {
            const size_t r = static_cast<size_t>(FBlocks[static_cast<size_t>(ParentIndex)].FirstRow + Index);
            if (r < FRows.size()) Rect = FRows[r];
        }
    }

    int RowsPlaced() const { return static_cast<int>(FRows.size()); }

private:
    struct TBlockPlace {
        QRect Rect;
        int FirstRow = 0;
    };
    zyntest::TBlockList* FList;
    std::vector<TBlockPlace> FBlocks;
    std::vector<QRect> FRows;
    int FTop = 0, FNextRow = 0;
};

struct RoundFigures {
    double LayoutMs = 0, FramesPerSec = 0;
    int ScrollTop = 0, ContentHeight = 0, Measures = 0, RowsPlaced = 0, OpenGroups = 0;
};

RoundFigures RunOurs(int Blocks, int Rows, int Frames) {
    RoundFigures f;
    TCustomPaintBox32 host;
    host.resize(1920, 1080);
    QScrollBar bar;
    auto* list = new zyntest::TBlockList(&host, Blocks, Rows, 24, 22);
    list->ItemObject = std::make_unique<TMeasuredBlockItem>(list);
    list->AttachScrollBar(&bar);
    list->SetBounds(QRect(0, 0, 1920, 1080));
    QElapsedTimer t;
    t.start();
    list->Resize();
    f.LayoutMs = t.nsecsElapsed() / 1e6;
    f.Measures = list->Items()->Measured;
    f.RowsPlaced = static_cast<TMeasuredBlockItem*>(list->Items())->RowsPlaced();
    host.grab();  // first paint outside the timing, as for the tree
    t.restart();
    for (int i = 0; i < Frames; ++i) {
        zyntest::Wheel(&host, QPoint(100, 100), -120);
        host.grab();
    }
    f.FramesPerSec = Frames / (t.nsecsElapsed() / 1e9);
    f.ScrollTop = list->ScrollTop;
    f.ContentHeight = list->ContentHeight;
    return f;
}

RoundFigures RunTree(int Blocks, int Rows, int Frames) {
    RoundFigures f;
    QStandardItemModel model;
    // Rows as tall as the list's (22 px; its headers are 24), so a frame
    // shows as many rows on both sides.
    const QSize rowSize(0, 22);
    for (int b = 0; b < Blocks; ++b) {
        auto* group = new QStandardItem(QStringLiteral("Album %1").arg(b + 1));
        group->setSizeHint(rowSize);
        for (int r = 0; r < Rows; ++r) {
            auto* row =
                new QStandardItem(QStringLiteral("%1. Song title %2 - Artist name").arg(r + 1).arg(b * 100 + r));
            row->setSizeHint(rowSize);
            group->appendRow(row);
        }
        model.appendRow(group);
    }
    QTreeView tree;
    tree.setModel(&model);
    tree.setUniformRowHeights(true);
    tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree.resize(1920, 1080);
    // Every group opened before the tree's first layout: while that layout
    // is pending, expand only notes the group as open.
    for (int b = 0; b < Blocks; ++b) tree.expand(model.index(b, 0));
    f.OpenGroups = 0;
    for (int b = 0; b < Blocks; ++b) f.OpenGroups += tree.isExpanded(model.index(b, 0)) ? 1 : 0;
    QElapsedTimer t;
    t.start();
    tree.doItemsLayout();
    f.LayoutMs = t.nsecsElapsed() / 1e6;
    tree.grab();
    t.restart();
    for (int i = 0; i < Frames; ++i) {
        tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->value() + 64);
        tree.grab();
    }
    f.FramesPerSec = Frames / (t.nsecsElapsed() / 1e9);
    f.ScrollTop = tree.verticalScrollBar()->value();
    f.ContentHeight = tree.verticalScrollBar()->maximum() + tree.viewport()->height();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2500;
    const int rows = 20;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QApplication::setWheelScrollLines(3);

    BenchRuns ourLayout, treeLayout, ourFps, treeFps;
    RoundFigures ours, theirs;
    PrintLoadAverage("before");
    Alternate(
        rounds,
        [&](int) {
            ours = RunOurs(blocks, rows, frames);
            ourLayout.Add(ours.LayoutMs);
            ourFps.Add(ours.FramesPerSec);
        },
        [&](int) {
            theirs = RunTree(blocks, rows, frames);
            treeLayout.Add(theirs.LayoutMs);
            treeFps.Add(theirs.FramesPerSec);
        });
    PrintLoadAverage("after");
    std::printf("rows %d in %d blocks, window 1920x1080, %d frames each, %d rounds\n", blocks * rows, blocks, frames,
                rounds);
    std::printf("layer list: %d blocks measured %d times in its Realign, %d rows placed, scrolled to %d of %d px\n",
                blocks, ours.Measures, ours.RowsPlaced, ours.ScrollTop, ours.ContentHeight);
    std::printf("QTreeView: %d groups open before its first layout, scrolled to %d of %d px\n", theirs.OpenGroups,
                theirs.ScrollTop, theirs.ContentHeight);
    PrintComparison("layout of the rows (Realign, doItemsLayout)", "ms", ourLayout, "QTreeView", treeLayout);
    PrintComparison("full repaints while wheel-scrolling", "frames/s", ourFps, "QTreeView", treeFps, false);
    return 0;
}
