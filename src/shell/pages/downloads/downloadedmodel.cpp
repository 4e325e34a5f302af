/*
 * Presents the catalog the page shows at the moment as a table and keeps no rows of its own: the
 * row count, the cells and the sorting each ask the page for the catalog again. Views learn of a
 * replaced catalog through Reset. Shown texts and text sorting start from the same page function,
 * so they agree. A sort arranges a list of entry pointers and hands it with the catalog to
 * ApplyOrder, while CompareCells judges a single pair of rows by their times.
 */
#include "shell/pages/downloads/downloadedmodel.h"

#include <QDateTime>
#include <QPixmap>
#include <algorithm>

#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "formats/mediacenterresource.h"
#include "foundation/ultratext.h"
#include "shell/pages/downloads/fmdownloadcenter.h"

namespace {
// Indexed by column number, so the order matters: sort and CompareCells both take column 6 to be
// the time.
const char* const kDownloadedKeys[TKvoDownloadedModel::ColumnCount] = {
    "DownloadedColumn_Title",  "DownloadedColumn_Artist",   "DownloadedColumn_Album", "DownloadedColumn_Keyword",
    "DownloadedColumn_Folder", "DownloadedColumn_FileName", "DownloadedColumn_Time"};
}  // namespace

TKvoDownloadedModel::TKvoDownloadedModel(TfmDownloadCenter* Page) : TKvoListSortModel(Page), FPage(Page) {}

int TKvoDownloadedModel::rowCount(const QModelIndex& Parent) const {
    // The table is flat, so a valid parent has no children, and a page without a catalog gives
    // zero rows.
    const TKvoLocalDownItemObject* c = FPage->ShownCatalog();
    return Parent.isValid() || !c ? 0 : c->GetCount();
}

int TKvoDownloadedModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TKvoDownloadedModel::data(const QModelIndex& Index, int Role) const {
    const TKvoLocalDownItemObject* c = FPage->ShownCatalog();
    const TKvoLocalDownItemObject* entry = c ? c->GetItem(Index.row()) : nullptr;
    // An entry without a job stays blank for every role; the picture lookup below reads the job's
    // path.
    if (!entry || !entry->Job()) return {};
    if (Role == Qt::DisplayRole) return TUltraText::ReadableCut(FPage->DownloadedCellText(entry, Index.column()));
    if (Role == Qt::DecorationRole && Index.column() == 0) {
        TfmMediaCenterResource* res = TfmMediaCenterResource::Instance();
        const int image = res->GetImageIndexForFile(entry->Job()->GetFinalPath());
        if (image >= 0 && image < res->ilMediaFormats.Count())
            return QPixmap::fromImage(res->ilMediaFormats.Image(image));
    }
    return {};
}

QVariant TKvoDownloadedModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= ColumnCount) return {};
    return FPage->Lang.GetText(QLatin1String(kDownloadedKeys[Section]));
}

void TKvoDownloadedModel::Reset() {
    beginResetModel();
    endResetModel();
}

TUltraLinkObject* TKvoDownloadedModel::RowList() const { return FPage->ShownCatalog(); }

bool TKvoDownloadedModel::CompareCells(int A, int B, int Column, Qt::SortOrder Direction, int& Result) const {
    TKvoLocalDownItemObject* catalog = FPage->ShownCatalog();
    // False means Result was not set, which happens for every column but the time.
    if (Column != 6 || !catalog) return false;
    TKvoLocalDownItemObject* a = catalog->GetItem(A);
    TKvoLocalDownItemObject* b = catalog->GetItem(B);
    if (!a || !b) return false;
    const QDateTime ta = a->Job()->DownloadedTime, tb = b->Job()->DownloadedTime;
    // With a valid time in A and none in B, ascending gives -1 and descending gives 1; a view that
    // reverses descending results then still puts B last.
    const int emptyLast = Direction == Qt::AscendingOrder ? 1 : -1;
    if (ta.isValid() != tb.isValid()) Result = ta.isValid() ? -emptyLast : emptyLast;
    else Result = ta < tb ? -1 : tb < ta ? 1 : 0;
    return true;
}

void TKvoDownloadedModel::sort(int Column, Qt::SortOrder Order) {
    TKvoLocalDownItemObject* catalog = FPage->ShownCatalog();
    if (Column < 0 || Column >= ColumnCount || !catalog || catalog->GetCount() < 2) return;
    const int count = catalog->GetCount();
    std::vector<TKvoLocalDownItemObject*> entries;
    for (int i = 0; i < count; ++i) entries.push_back(catalog->GetItem(i));
    const bool ascending = Order == Qt::AscendingOrder;
    // The time sorts as a time; texts case-insensitively with empty cells last.
    auto less = [&](TKvoLocalDownItemObject* a, TKvoLocalDownItemObject* b) {
        if (Column == 6) {
            const QDateTime ta = a->Job()->DownloadedTime, tb = b->Job()->DownloadedTime;
            if (ta.isValid() != tb.isValid()) return ta.isValid();
            return ascending ? ta < tb : tb < ta;
        }
        const QString ta = FPage->DownloadedCellText(a, Column), tb = FPage->DownloadedCellText(b, Column);
        if (ta.isEmpty() != tb.isEmpty()) return !ta.isEmpty();
        const int c = ta.compare(tb, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    };
    // Entries with equal cells keep their catalog order, so sorting by album and then by artist
    // leaves each artist's albums in order.
    std::stable_sort(entries.begin(), entries.end(), less);
    ApplyOrder(catalog, std::vector<TUltraLinkObject*>(entries.begin(), entries.end()));
}
