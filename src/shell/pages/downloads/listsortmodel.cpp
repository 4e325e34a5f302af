#include "shell/pages/downloads/listsortmodel.h"

#include <QHeaderView>
#include <QTreeView>

#include "foundation/ultralinkobject.h"

void TKvoListSortModel::InstallHeaderSort(QTreeView* Tree, const int* Widths, int Count) {
    QHeaderView* header = Tree->header();
    header->setStretchLastSection(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < Count; ++c) header->resizeSection(c, Widths[c]);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    QObject::connect(header, &QHeaderView::sectionClicked, Tree, [Tree](int Column) {
        QHeaderView* h = Tree->header();
        // The indicator already shows the flipped direction when the column
        // was the sort column; a new column starts ascending.
        const Qt::SortOrder order = h->sortIndicatorSection() == Column ? h->sortIndicatorOrder() : Qt::AscendingOrder;
        h->setSortIndicator(Column, order);
        if (QAbstractItemModel* m = Tree->model()) m->sort(Column, order);
    });
}

void TKvoListSortModel::ApplyOrder(TUltraLinkObject* List, const std::vector<TUltraLinkObject*>& Order) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<TUltraLinkObject*> held;
    for (const QModelIndex& i : before) held.push_back(List->GetItem(i.row()));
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
