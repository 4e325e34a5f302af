/*
 * Presents the sync engine's list as a flat table and writes check marks and row order back into
 * it. The view sees only the first FRows items: Reset and RowsAppended move that bound, and the
 * row lookups stay within it. FChecked is kept beside it, so each path that alters checks or rows
 * has to adjust both to match. Changes to checks or order are refused while the engine is syncing,
 * because its worker walks the same list.
 */
#include "shell/pages/sync/syncitemmodel.h"

#include "formats/mediacenterresource.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrautils.h"
#include "library/kvosynchronizecenter.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// The total is read once, so the zero test and the division use the same value. An item with no
// total yet shows 0; 3 of 12 bytes copied gives 25.
double Percent(const TKvoSyncItem* Item) {
    const int64_t total = Item->TotalSize.load();
    return total == 0 ? 0.0 : double(Item->CopiedSize.load()) / double(total) * 100.0;
}

}  // namespace

TKvoSyncItemModel::TKvoSyncItemModel(TKvoSynchronizeCenter* Engine, const TUltraLangTable* Lang, QObject* Parent)
    : QAbstractTableModel(Parent), FEngine(Engine), FLang(Lang) {}

// A valid parent has no rows, which makes this a table and not a tree.
int TKvoSyncItemModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FRows; }

int TKvoSyncItemModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

// Bounded by FRows, not by the engine's count, so items appended but not yet announced give null,
// as does the row -1 of an invalid index.
TKvoSyncItem* TKvoSyncItemModel::Item(int Row) const {
    return Row >= 0 && Row < FRows ? FEngine->Items()->GetItem(Row) : nullptr;
}

// An item the engine holds beyond FRows counts as having no row, since the view has not been told
// of it.
int TKvoSyncItemModel::RowOf(const TKvoSyncItem* Item) const {
    const int row = FEngine->Items()->IndexOf(Item);
    return row < FRows ? row : -1;
}

QString TKvoSyncItemModel::CellText(const TKvoSyncItem* Item, int Column) const {
    switch (Column) {
    case colTitle: return Item->SongTitle;
    case colLength: return FormatTimeLength(false, 0, 0, Item->SongLength);
    case colState:
        switch (Item->State()) {
        case sisCopying:
            return FLang->GetText(QStringLiteral("SyncItemState_Copying")).arg(QString::number(Percent(Item), 'f', 2));
        case sisSyncFailed: return FLang->GetText(QStringLiteral("SyncItemState_Failed"));
        case sisSyncDone: return FLang->GetText(QStringLiteral("SyncIteState_Done"));
        // Left out by the free-space check: a run does not copy it.
        case sisUnused: return FLang->GetText(QStringLiteral("SyncItemState_NoRoom"));
        default: return {};
        }
    case colArtist: return Item->ArtistTitle;
    case colAlbum: return Item->AlbumTitle;
    // Bytes are divided by 1024 * 1024: 5242880 becomes 5.00M.
    case colSize: return QString::number(double(Item->FileSize) / 1048576.0, 'f', 2) + 'M';
    case colFileName: return QFileInfo(Item->SrcFileName()).fileName();
    case colFolder: {
        if (Item->SrcFileName().isEmpty()) return {};
        QString folder = QFileInfo(Item->SrcFileName()).path();
        // A file directly under the root already has "/" as its path, so the slash is added only
        // where it is missing.
        if (!folder.endsWith('/')) folder += '/';
        return folder;
    }
    default: return {};
    }
}

QVariant TKvoSyncItemModel::data(const QModelIndex& Index, int Role) const {
    const TKvoSyncItem* item = Item(Index.row());
    if (!item) return {};
    const int c = Index.column();
    switch (Role) {
    case Qt::DisplayRole: return CellText(item, c);
    case Qt::CheckStateRole:
        if (c == colTitle) return item->SyncUsed.load() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (c == colTitle) {
            // Without FormatImages the first icon is used; an index outside FormatIcons shows
            // none.
            const int i = FormatImages ? FormatImages->GetImageIndex(TKvoSongType(item->SongType)) : 0;
            if (i >= 0 && i < int(FormatIcons.size())) return FormatIcons[size_t(i)];
            return {};
        }
        if (c == colPlay) return PlayIcon;
        return {};
    // Sizes, lengths and states go out as numbers because their texts would sort wrongly: "10.00M"
    // comes before "9.00M" as a string.
    case Qt::UserRole:  // the raw value the header sorts by
        switch (c) {
        case colLength: return item->SongLength;
        case colSize: return qlonglong(item->FileSize);
        case colState: return int(item->State());
        default: return CellText(item, c);
        }
    default: return {};
    }
}

bool TKvoSyncItemModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    TKvoSyncItem* item = Item(Index.row());
    if (!item || Role != Qt::CheckStateRole || Index.column() != colTitle) return false;
    // The list is fixed while a run copies it.
    if (FEngine->IsSyncing()) return false;
    const bool used = Value.toInt() == Qt::Checked;
    // exchange hands back the old value, so FChecked moves only on a real change; checking a
    // checked row again leaves the count alone.
    if (item->SyncUsed.exchange(used) != used) FChecked += used ? 1 : -1;
    emit dataChanged(Index, Index, {Qt::CheckStateRole});
    if (OnChecksChanged) OnChecksChanged();
    return true;
}

Qt::ItemFlags TKvoSyncItemModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    if (Index.column() == colTitle) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TKvoSyncItemModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < FTitles.size())
        return FTitles[Section];
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

// A list of the wrong length is ignored, so FTitles is either empty, with the base class's headers
// showing, or has a title for each column.
void TKvoSyncItemModel::SetColumnTitles(const QStringList& Titles) {
    if (Titles.size() != ColumnCount) return;
    FTitles = Titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TKvoSyncItemModel::sort(int Column, Qt::SortOrder Order) {
    // The worker walks the list during a run: it is not reordered then.
    if (FEngine->IsSyncing() || Column < 0 || Column >= ColumnCount || Column == colPlay) return;
    // Keys are fetched once per row up front, which spares the comparisons from building cell
    // texts again and again.
    std::vector<TKvoSyncItem*> order;
    std::vector<QVariant> keys;
    for (int r = 0; r < rowCount(); ++r) {
        order.push_back(Item(r));
        keys.push_back(data(index(r, Column), Qt::UserRole));
    }
    std::vector<int> idx(order.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    // Row numbers are sorted instead of items: keys 30, 10, 20 ascending give 1, 2, 0. Rows with
    // equal keys keep their present order in both directions, as descending only flips the test.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const QVariant& x = keys[size_t(a)];
        const QVariant& y = keys[size_t(b)];
        int c = 0;
        if (x.typeId() == QMetaType::QString) c = QString::localeAwareCompare(x.toString(), y.toString());
        else c = x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
        return Order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<TKvoSyncItem*> sorted;
    for (int i : idx) sorted.push_back(order[size_t(i)]);
    emit layoutAboutToBeChanged();
    FEngine->Items()->Reorder(sorted);
    emit layoutChanged();
}

// Rows names, for each new position, the row that moves there: {2, 0, 1} puts the old row 2 first.
// A list whose length differs from the row count is refused.
void TKvoSyncItemModel::ApplyRowOrder(const std::vector<int>& Rows) {
    if (FEngine->IsSyncing() || int(Rows.size()) != rowCount()) return;
    std::vector<TKvoSyncItem*> sorted;
    for (int r : Rows) sorted.push_back(Item(r));
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // The items behind the view's persistent indexes are noted before the reorder, as afterwards
    // the old row numbers mean other songs. RowOf then finds where each went, so selection and
    // current row follow their songs; with {2, 0, 1} an index on row 0 moves to row 1.
    std::vector<TKvoSyncItem*> held;
    for (const QModelIndex& i : before) held.push_back(Item(i.row()));
    FEngine->Items()->Reorder(sorted);
    QModelIndexList after;
    for (size_t i = 0; i < held.size(); ++i)
        after << (held[i] ? index(RowOf(held[i]), before[int(i)].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// The count is rebuilt from zero in the same pass: flipping 10 rows of which 3 are checked ends
// with 7. An empty list returns early, having no first or last row to report.
void TKvoSyncItemModel::SetAllChecks(int Mode) {
    if (FEngine->IsSyncing() || rowCount() == 0) return;
    FChecked = 0;
    for (int r = 0; r < rowCount(); ++r) {
        TKvoSyncItem* i = Item(r);
        i->SyncUsed = Mode == 1 ? true : Mode == 0 ? false : !i->SyncUsed.load();
        if (i->SyncUsed) ++FChecked;
    }
    emit dataChanged(index(0, colTitle), index(rowCount() - 1, colTitle), {Qt::CheckStateRole});
    if (OnChecksChanged) OnChecksChanged();
}

// Change runs while FRows still holds the old count; both counters are taken afresh from the
// engine afterwards. OnChecksChanged is not called, so a caller showing the count updates it
// itself.
void TKvoSyncItemModel::Reset(const std::function<void()>& Change) {
    beginResetModel();
    if (Change) Change();
    FRows = FEngine->Items()->Count();
    FChecked = 0;
    for (int r = 0; r < FRows; ++r)
        if (Item(r)->SyncUsed) ++FChecked;
    endResetModel();
}

// With FRows at 1024 and 2048 items in the engine, rows 1024 to 2047 are announced. The new items
// are read straight from the engine because Item() would still refuse them. A list that shrank is
// not handled here and needs Reset.
void TKvoSyncItemModel::RowsAppended() {
    const int count = FEngine->Items()->Count();
    if (count <= FRows) return;
    beginInsertRows(QModelIndex(), FRows, count - 1);
    for (int r = FRows; r < count; ++r)
        if (FEngine->Items()->GetItem(r)->SyncUsed) ++FChecked;
    FRows = count;
    endInsertRows();
}

void TKvoSyncItemModel::RepaintAll() {
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// An item without a shown row is skipped, so this may be called for one the view does not know
// yet.
void TKvoSyncItemModel::RepaintItem(const TKvoSyncItem* Item) {
    const int r = RowOf(Item);
    if (r >= 0) emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}
