#pragma once
// A table over one of the download page's stored lists whose header sort
// reorders the list itself, so that what is saved next is the order shown.
// Main thread only.
#include <QAbstractTableModel>
#include <vector>

class QTreeView;
class TUltraLinkObject;

class TKvoListSortModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Sizes Tree's columns and sorts through the model's sort() on a header
    // click: the sort column flips its direction, another column starts
    // ascending.
    static void InstallHeaderSort(QTreeView* Tree, const int* Widths, int Count);

protected:
    // Puts List's items into Order (the same items) and keeps the views'
    // current and selected rows on their items.
    void ApplyOrder(TUltraLinkObject* List, const std::vector<TUltraLinkObject*>& Order);
    // Called by ApplyOrder once the items have their new places, before the
    // views hear of it.
    virtual void OrderApplied() {}
};
