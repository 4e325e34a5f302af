/*
 * Ties a tree view to two scroll bars standing outside it and sorts the view when a header section
 * is clicked. The view's own hidden bars hold the real range and position: SyncBar copies them
 * outward, and the handlers made in the Attach methods carry a drag on an outside bar back in. A
 * click runs SortByColumn, which reorders either a TUltraRowOrderModel or the proxy, and both ways
 * compare through CompareNodes. Attach the tree, with its model set, before calling the Install
 * methods, which do nothing without a tree.
 */
#include "widgets/ultraskintreeadapter.h"

#include "foundation/ultrautils.h"

#include <QDebug>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <exception>
#include <utility>

// For a descending sort Qt calls this with the two rows swapped, so the test is always for "less";
// the direction is passed on just for the placing of empty cells and for the callbacks.
bool TUltraTreeSortProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
    if (FFailure) return false;
    try {
        return FAdapter->CompareNodes(Left, Right, sortColumn(), FAdapter->SortDirection()) < 0;
    } catch (...) {
        FFailure = std::current_exception();
        return false;
    }
}

TUltraSkinTreeAdapter::TUltraSkinTreeAdapter(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TUltraSkinTreeAdapter::~TUltraSkinTreeAdapter() {
    // The handlers capture this, but their context objects are the bars and the tree, which can
    // outlive the adapter; without the disconnect a later scroll would call into a destroyed
    // object.
    for (const auto& c : FConnections) QObject::disconnect(c);
}

void TUltraSkinTreeAdapter::AttachTree(QTreeView* Tree) { FTree = Tree; }

void TUltraSkinTreeAdapter::AttachVertScrollBar(QScrollBar* Bar) {
    FVertBar = Bar;
    if (!Bar) return;
    FConnections << QObject::connect(Bar, &QScrollBar::valueChanged, Bar, [this](int value) {
        if (!FTree) return;
        QScrollBar* own = FTree->verticalScrollBar();
        // The inequality test ends the echo: setting the view's bar makes SyncBar run, which then
        // finds both values equal. A value past the view's maximum is dropped, not clamped.
        if (own->value() != value && value <= own->maximum()) own->setValue(value);
    });
}

void TUltraSkinTreeAdapter::AttachHorzScrollBar(QScrollBar* Bar) {
    FHorzBar = Bar;
    if (!Bar) return;
    FConnections << QObject::connect(Bar, &QScrollBar::valueChanged, Bar, [this](int value) {
        if (!FTree) return;
        QScrollBar* own = FTree->horizontalScrollBar();
        if (own->value() != value && value <= own->maximum()) own->setValue(value);
    });
}

void TUltraSkinTreeAdapter::SyncBar(QScrollBar* Own, QScrollBar* Outside) {
    if (!Outside) return;
    const bool needed = Own->maximum() > Own->minimum();
    // Lower the position first so it never lies beyond the new range.
    if (Outside->value() > Own->maximum()) Outside->setValue(Own->maximum());
    if (Outside->maximum() != Own->maximum() || Outside->minimum() != Own->minimum())
        Outside->setRange(Own->minimum(), Own->maximum());
    Outside->setSingleStep(Own->singleStep());
    Outside->setPageStep(Own->pageStep());
    if (Outside->value() != Own->value()) Outside->setValue(Own->value());
    Outside->setVisible(needed);
}

void TUltraSkinTreeAdapter::InstallScrollSync() {
    if (!FTree) return;
    QTreeView* tree = FTree;
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Offsets in pixels, so that the outside bars count what the view shows.
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view keeps its hidden bars' range, steps and value up to date; the
    // outside bars follow them.
    QScrollBar* ownV = tree->verticalScrollBar();
    QScrollBar* ownH = tree->horizontalScrollBar();
    auto syncV = [this, ownV] { SyncBar(ownV, FVertBar); };
    auto syncH = [this, ownH] { SyncBar(ownH, FHorzBar); };
    FConnections << QObject::connect(ownV, &QScrollBar::rangeChanged, tree, syncV);
    FConnections << QObject::connect(ownV, &QScrollBar::valueChanged, tree, syncV);
    FConnections << QObject::connect(ownH, &QScrollBar::rangeChanged, tree, syncH);
    FConnections << QObject::connect(ownH, &QScrollBar::valueChanged, tree, syncH);
    // The signals report only later changes, so the first state is copied by hand.
    syncV();
    syncH();
}

void TUltraSkinTreeAdapter::InstallHeaderSort() {
    if (!FTree) return;
    QTreeView* tree = FTree;
    FRowOrder = dynamic_cast<TUltraRowOrderModel*>(tree->model());
    if (!FProxy && !FRowOrder) {
        FProxy = new TUltraTreeSortProxy(this, tree);
        FProxy->setSortRole(Qt::DisplayRole);
        // Rows move only when sort is called; an edited cell does not make its row jump to a new
        // place.
        FProxy->setDynamicSortFilter(false);
        FProxy->setSourceModel(tree->model());
        tree->setModel(FProxy);
    }
    // This call also turns off clicking and the sort arrow on the header, so the two lines that
    // switch them on must follow it. With the view's own sorting on, a click would sort a second
    // time.
    tree->setSortingEnabled(false);
    QHeaderView* header = tree->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    FConnections << QObject::connect(header, &QHeaderView::sectionClicked, tree, [this](int column) {
        // No exception may travel through Qt's signal delivery, so a failed sort ends here as a
        // warning; direct callers of SortByColumn still receive it.
        try {
            SortByColumn(column);
        } catch (const std::exception& e) {
            qWarning() << "sorting the list failed:" << e.what();
        } catch (...) {
            qWarning() << "sorting the list failed";
        }
    });
}

void TUltraSkinTreeAdapter::SortByColumn(int Column) {
    // The direction flips before it is used, even when another column is chosen: a new adapter
    // starts ascending, so its first sort is descending unless SetSortDirection changed that.
    FDirection = FDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    FSortColumn = Column;
    if (FTree) FTree->header()->setSortIndicator(Column, FDirection);
    if (OnBeforeSort) OnBeforeSort(this);
    std::exception_ptr failure;
    try {
        if (FRowOrder && FTree && FTree->model()) {
            SortOwnRows(Column);
        } else if (FProxy) {
            // A leftover error would make lessThan answer false for every pair, and nothing would
            // be sorted.
            FProxy->FFailure = nullptr;
            FProxy->sort(Column, FDirection);
            if (FProxy->FFailure) std::rethrow_exception(std::exchange(FProxy->FFailure, nullptr));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The rows are told about the new order even when the sort failed, so
    // whoever numbers them stays consistent.
    try {
        if (OnSortNode && FTree && FTree->model()) VisitNodes(QModelIndex());
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (OnAfterSort) OnAfterSort(this);
    if (failure) std::rethrow_exception(failure);
}

void TUltraSkinTreeAdapter::SortOwnRows(int Column) {
    QAbstractItemModel* model = FTree->model();
    const int rows = model->rowCount();
    if (rows < 2) return;
    std::vector<int> order(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) order[size_t(r)] = r;
    // As the tree sorts: by the comparison ascending, reversed descending;
    // rows that compare equal keep their order. An error ends the compares
    // (the sort must not be unwound) and leaves the rows as they were.
    std::exception_ptr failure;
    const Qt::SortOrder direction = FDirection;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (failure) return false;
        try {
            const int c = CompareNodes(model->index(a, 0), model->index(b, 0), Column, direction);
            return direction == Qt::AscendingOrder ? c < 0 : c > 0;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    });
    if (failure) std::rethrow_exception(failure);
    // For rows c, a, b compared alphabetically, order is {1, 2, 0} ascending and {0, 2, 1}
    // descending: each entry names the old row that moves to that place.
    FRowOrder->ApplyRowOrder(order);
}

// Walks depth first, a parent before its children, collapsed branches too. The row count is read
// once per level, so OnSortNode must not insert or remove rows.
void TUltraSkinTreeAdapter::VisitNodes(const QModelIndex& Parent) {
    QAbstractItemModel* model = FTree->model();
    const int rows = model->rowCount(Parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex node = model->index(r, 0, Parent);
        OnSortNode(this, node);
        if (model->hasChildren(node)) VisitNodes(node);
    }
}

int TUltraSkinTreeAdapter::CompareNodes(const QModelIndex& Node1, const QModelIndex& Node2, int Column,
                                        Qt::SortOrder Direction) {
    int result = 0;
    if (!(OnCustomCompare && OnCustomCompare(this, Node1, Node2, Column, Direction, result))) {
        const QString a = Node1.sibling(Node1.row(), Column).data(Qt::DisplayRole).toString();
        const QString b = Node2.sibling(Node2.row(), Column).data(Qt::DisplayRole).toString();
        const bool ascending = Direction == Qt::AscendingOrder;
        // Empty cells go last both ways. Descending, "x" against an empty cell gives 1: x counts
        // as the greater, and the reversed order puts it first. Ascending gives -1, which puts it
        // first as well.
        if (a.isEmpty() && b.isEmpty()) result = 0;
        else if (!a.isEmpty() && !b.isEmpty()) result = UltraCompareText(a, b);
        else if (!a.isEmpty()) result = ascending ? -1 : 1;  // the view reverses the order when descending
        else result = ascending ? 1 : -1;
    }
    if (OnCompareResult) OnCompareResult(this, Node1, Node2, Column, result, Direction);
    return result;
}
