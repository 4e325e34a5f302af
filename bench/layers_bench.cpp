// The virtual list on the layer host against a QTreeView: 50,000 rows in
// 2,500 group blocks on a 1920 x 1080 window. Measures the list's Realign
// (every block measured, the shown scope collected) and full repaints per
// second while wheel-scrolling; the tree view holds the same rows, scrolls
// by the same 64 px per step and is grabbed the same way, in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>

#include "benchstats.h"
#include "layers/blocklist.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 2500;
    const int rows = 20;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    QApplication::setWheelScrollLines(3);

    // Ours.
    TCustomPaintBox32 host;
    host.resize(1920, 1080);
    QScrollBar bar;
    auto* list = new zyntest::TBlockList(&host, blocks, rows, 24, 22);
    list->AttachScrollBar(&bar);
    list->SetBounds(QRect(0, 0, 1920, 1080));
    QElapsedTimer t;
    t.start();
    list->Resize();
    const double realignMs = t.nsecsElapsed() / 1e6;
    host.grab();  // first paint outside the timing, as for the tree below
    t.restart();
    int ourFrames = 0;
    for (int i = 0; i < frames; ++i) {
        zyntest::Wheel(&host, QPoint(100, 100), -120);
        host.grab();
        ++ourFrames;
    }
    const double ourSecs = t.nsecsElapsed() / 1e9;

    // QTreeView with the same rows, per-pixel scrolling by the same steps.
    QStandardItemModel model;
    for (int b = 0; b < blocks; ++b) {
        auto* group = new QStandardItem(QStringLiteral("Album %1").arg(b + 1));
        for (int r = 0; r < rows; ++r)
            group->appendRow(new QStandardItem(
                QStringLiteral("%1. Song title %2 - Artist name").arg(r + 1).arg(b * 100 + r)));
        model.appendRow(group);
    }
    QTreeView tree;
    tree.setModel(&model);
    tree.setUniformRowHeights(true);
    tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree.resize(1920, 1080);
    t.restart();
    tree.expandAll();
    const double treeLayoutMs = t.nsecsElapsed() / 1e6;
    tree.grab();
    t.restart();
    int treeFrames = 0;
    for (int i = 0; i < frames; ++i) {
        tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->value() + 64);
        tree.grab();
        ++treeFrames;
    }
    const double treeSecs = t.nsecsElapsed() / 1e9;

    // One round of each side: each figure is a single value per side.
    BenchRuns ourLayout, treeLayout, ourFps, treeFps;
    ourLayout.Add(realignMs);
    treeLayout.Add(treeLayoutMs);
    ourFps.Add(ourFrames / ourSecs);
    treeFps.Add(treeFrames / treeSecs);
    std::printf("rows %d in %d blocks, window 1920x1080, %d frames each\n", blocks * rows, blocks, frames);
    std::printf("layer list scrolled to %d of %d px\n", list->ScrollTop, list->ContentHeight);
    PrintComparison("layout of the rows (Realign, expandAll)", "ms", ourLayout, "QTreeView", treeLayout);
    PrintComparison("full repaints while wheel-scrolling", "frames/s", ourFps, "QTreeView", treeFps, false);
    return 0;
}
