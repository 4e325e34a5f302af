#pragma once
// A table over one of the download page's stored lists whose header sort
// reorders the list itself, so that what is saved next is the order shown.
// Main thread only.
#include <QAbstractTableModel>
#include <vector>

#include "widgets/ultraskintreeadapter.h"

class QTreeView;
class TUltraLinkObject;

class TKvoListSortModel : public QAbstractTableModel, public TUltraRowOrderModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Sizes Tree's columns and sorts it on a header click through the shared
    // tree adapter: each click flips the direction (the first sorts
    // ascending), rows compare by the column's texts with empty cells last,
    // or by the column's own values (CompareCells); the list takes the
    // shown order.
    static void InstallHeaderSort(QTreeView* Tree, const int* Widths, int Count);
    void ApplyRowOrder(const std::vector<int>& Rows) override;

protected:
    // The list the rows show (nil: nothing to sort).
    virtual TUltraLinkObject* RowList() const = 0;
    // Compares rows A and B by Column's own values (numbers, times): true
    // when it set Result, an empty cell coming after a filled one in both
    // directions.
    virtual bool CompareCells(int A, int B, int Column, Qt::SortOrder Direction, int& Result) const {
        (void)A, (void)B, (void)Column, (void)Direction, (void)Result;
        return false;
    }
    // Puts List's items into Order (the same items) and keeps the views'
    // current and selected rows on their items.
    void ApplyOrder(TUltraLinkObject* List, const std::vector<TUltraLinkObject*>& Order);
    // Called by ApplyOrder once the items have their new places, before the
    // views hear of it.
    virtual void OrderApplied() {}
};
