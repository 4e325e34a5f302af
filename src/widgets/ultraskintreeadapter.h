#pragma once
// Couples a list or tree view to two outside scroll bars that the skin can
// draw (the view's own bars are switched off and followed), and sorts the
// view by a column when its header is clicked.
//
// Sorting goes through a proxy model put between the view and its model by
// InstallHeaderSort; its order is CompareNodes: texts compared as the sorted
// lists of the data files compare them, empty cells last in both directions.
#include "foundation/ultracomponent.h"

#include <QModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <exception>
#include <functional>
#include <vector>

class TUltraSkinTreeAdapter;

// A model whose rows are a list its page keeps in the order shown (and
// saves in that order). The header sort hands such a model the new order
// instead of putting a sorting proxy in front of it, so the view's rows
// stay the list's rows.
class TUltraRowOrderModel {
public:
    // Rows[i] is the (old) row that goes to place i; top-level rows only.
    virtual void ApplyRowOrder(const std::vector<int>& Rows) = 0;

protected:
    ~TUltraRowOrderModel() = default;
};

class TUltraTreeSortProxy : public QSortFilterProxyModel {
public:
    explicit TUltraTreeSortProxy(TUltraSkinTreeAdapter* Adapter, QObject* Parent = nullptr)
        : QSortFilterProxyModel(Parent), FAdapter(Adapter) {}

protected:
    bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;

private:
    friend class TUltraSkinTreeAdapter;
    TUltraSkinTreeAdapter* FAdapter;
    // The first error of a compare during a sort; Qt's sort must not be
    // unwound, so later compares answer "equal" and the error is raised
    // after the sort has finished.
    mutable std::exception_ptr FFailure;
};

class TUltraSkinTreeAdapter : public TUltraComponent {
public:
    explicit TUltraSkinTreeAdapter(TUltraComponent* Owner = nullptr);
    ~TUltraSkinTreeAdapter() override;

    void AttachTree(QTreeView* Tree);
    void AttachVertScrollBar(QScrollBar* Bar);
    void AttachHorzScrollBar(QScrollBar* Bar);
    QTreeView* Tree() const { return FTree; }
    QScrollBar* VertScrollBar() const { return FVertBar; }
    QScrollBar* HorzScrollBar() const { return FHorzBar; }

    // Switches the view's own scroll bars off and keeps the attached ones in
    // step with it (either bar may be missing).
    void InstallScrollSync();
    // Sorts on header clicks: a model that keeps its own row order
    // (TUltraRowOrderModel) is reordered, any other gets the sorting proxy
    // between it and the view. Set the view's model first.
    void InstallHeaderSort();
    TUltraTreeSortProxy* SortProxy() const { return FProxy; }

    // Flips the sort direction, whichever column it was, and sorts by Column.
    // OnSortNode and OnAfterSort run also when the sort fails.
    void SortByColumn(int Column);
    Qt::SortOrder SortDirection() const { return FDirection; }
    // The header's direction before the next click (its design: the first
    // click flips it).
    void SetSortDirection(Qt::SortOrder Value) { FDirection = Value; }
    int SortColumn() const { return FSortColumn; }

    // Negative, 0 or positive; rows of the view's model (source indexes).
    int CompareNodes(const QModelIndex& Node1, const QModelIndex& Node2, int Column, Qt::SortOrder Direction);

    std::function<void(TUltraSkinTreeAdapter* Sender, const QModelIndex& Node1, const QModelIndex& Node2, int Column,
                       int Result, Qt::SortOrder Direction)>
        OnCompareResult;
    std::function<void(TUltraSkinTreeAdapter* Sender)> OnBeforeSort;
    std::function<void(TUltraSkinTreeAdapter* Sender)> OnAfterSort;
    // Once per row of the view after a sort, in view order, children too
    // (indexes of the view's model, the proxy).
    std::function<void(TUltraSkinTreeAdapter* Sender, const QModelIndex& Node)> OnSortNode;
    // Asked first in every comparison; true when it set Result.
    std::function<bool(TUltraSkinTreeAdapter* Sender, const QModelIndex& Node1, const QModelIndex& Node2, int Column,
                       Qt::SortOrder Direction, int& Result)>
        OnCustomCompare;

private:
    void SyncBar(QScrollBar* Own, QScrollBar* Outside);
    void VisitNodes(const QModelIndex& Parent);
    void SortOwnRows(int Column);

    QPointer<QTreeView> FTree;
    QPointer<QScrollBar> FVertBar;
    QPointer<QScrollBar> FHorzBar;
    TUltraTreeSortProxy* FProxy = nullptr;
    TUltraRowOrderModel* FRowOrder = nullptr;
    Qt::SortOrder FDirection = Qt::AscendingOrder;
    int FSortColumn = -1;
    QList<QMetaObject::Connection> FConnections;
};
