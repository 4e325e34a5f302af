/*
 * Sorts by rearranging the stored list itself, so a row number stays a list position. The
 * adapter's callback compares cells through CompareCells; ApplyRowOrder turns row numbers into
 * items, and ApplyOrder moves those and re-points the persistent indexes.
 */
#include "shell/pages/downloads/listsortmodel.h"

#include <QHeaderView>
#include <QTreeView>

#include "foundation/ultralinkobject.h"
#include "widgets/fmglobalresource.h"

void TKvoListSortModel::InstallHeaderSort(QTreeView* Tree, const int* Widths, int Count) {
    QHeaderView* header = Tree->header();
    header->setStretchLastSection(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < Count; ++c) header->resizeSection(c, Widths[c]);
    auto* model = dynamic_cast<TKvoListSortModel*>(Tree->model());
    // Without the shared resource or a model of this type, the columns are sized but no sort is
    // installed.
    if (!fmGlobalResource || !model) return;
    TUltraSkinTreeAdapter* sorter = fmGlobalResource->AddHeaderSort(Tree, nullptr, nullptr, nullptr, nullptr);
    // Before the first click the header reads descending: the first click
    // sorts ascending.
    sorter->SetSortDirection(Qt::DescendingOrder);
    // The callback holds a bare pointer, so the model must outlive its use.
    sorter->OnCustomCompare = [model](TUltraSkinTreeAdapter*, const QModelIndex& A, const QModelIndex& B, int Column,
                                      Qt::SortOrder Direction, int& Result) {
        return model->CompareCells(A.row(), B.row(), Column, Direction, Result);
    };
}

void TKvoListSortModel::ApplyRowOrder(const std::vector<int>& Rows) {
    TUltraLinkObject* list = RowList();
    // An order of another length than the list is dropped whole.
    if (!list || int(Rows.size()) != list->GetCount()) return;
    std::vector<TUltraLinkObject*> order;
    for (int r : Rows) order.push_back(list->GetItem(r));
    ApplyOrder(list, order);
}

void TKvoListSortModel::ApplyOrder(TUltraLinkObject* List, const std::vector<TUltraLinkObject*>& Order) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<TUltraLinkObject*> held;
    // Remembered by item, since the swaps below change the row numbers.
    for (const QModelIndex& i : before) held.push_back(List->GetItem(i.row()));
    // Places before i are final: A B C ordered as C A B goes through C B A.
    for (int i = 0; i < int(Order.size()); ++i) {
        const int at = List->IndexOf(Order[size_t(i)]);
        if (at >= 0 && at != i) List->ExchangeItems(i, at);
    }
    QModelIndexList after;
    for (size_t i = 0; i < held.size(); ++i)
        after << (held[i] ? index(List->IndexOf(held[i]), before[int(i)].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    OrderApplied();
    emit layoutChanged();
}
