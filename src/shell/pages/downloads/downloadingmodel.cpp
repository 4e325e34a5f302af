/*
 * Presents the download manager's jobs as a table in which the row number is the job's position in
 * the manager's list. A header sort arranges the job pointers and hands them to ApplyOrder;
 * numeric columns are ordered by NumericKey, the others by their cell text. FRows maps a job's
 * serial to its row so that one job can be repainted without a search through the list. It is only
 * a cache: a row found in it is checked against the manager before use, and the map is rebuilt
 * when that row holds another job.
 */
#include "shell/pages/downloads/downloadingmodel.h"

#include <QPixmap>
#include <algorithm>

#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "formats/mediacenterresource.h"
#include "foundation/ultratext.h"
#include "shell/pages/downloads/fmdownloadcenter.h"

namespace {
// The position is the column number that IsNumericColumn, NumericKey and the tooltip test rely on,
// so moving a key means changing those too.
const char* const kColumnKeys[TKvoDownloadingModel::ColumnCount] = {
    "DownloadingColumn_Title",    "DownloadingColumn_Progress", "DownloadingColumn_Size",   "DownloadingColumn_Speed",
    "DownloadingColumn_Thread",   "DownloadingColumn_Status",   "DownloadingColumn_Remain", "DownloadingColumn_Keyword",
    "DownloadingColumn_FileName", "DownloadingColumn_Folder"};

// Decides both right alignment and sorting by number. A column added here also needs a case in
// NumericKey, or all its rows count as empty and tie.
bool IsNumericColumn(int Column) { return (Column >= 1 && Column <= 4) || Column == 6; }

// The value a numeric column sorts by; a row whose cell is empty sorts last.
bool NumericKey(const TUltraMultiLinkDownloadItem* Job, int Column, double& Key) {
    const bool downloading = Job->DownloadState() == mldsDownloading;
    switch (Column) {
    case 1:
        // Progress sorts as a fraction: 30 of 120 gives 0.25. A target size of zero gives 0, which
        // avoids the division and places the job beside those that have not begun.
        Key = Job->TargetFileSize > 0 ? double(Job->DownloadedSize()) / double(Job->TargetFileSize) : 0;
        return true;
    case 2: Key = double(Job->TargetFileSize); return true;
    // The key is filled in even for a job that is not downloading, but the false result tells
    // callers to ignore it.
    case 3: Key = Job->DownloadSpeed; return downloading;
    case 4: Key = Job->Urls()->GetCount(); return true;
    case 6:
        // Without a positive speed there is no remaining time, and the division below must not
        // run. With 900 left at a speed of 300 the key is 3.
        if (!downloading || Job->DownloadSpeed <= 0) return false;
        Key = double(Job->TargetFileSize - Job->DownloadedSize()) / Job->DownloadSpeed;
        return true;
    default: return false;
    }
}
}  // namespace

// The map is built during construction, so the page must already be able to answer DownloadMan.
TKvoDownloadingModel::TKvoDownloadingModel(TfmDownloadCenter* Page) : TKvoListSortModel(Page), FPage(Page) {
    IndexRows();
}

int TKvoDownloadingModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FPage->DownloadMan()->ItemCount();
}

int TKvoDownloadingModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TKvoDownloadingModel::data(const QModelIndex& Index, int Role) const {
    const TUltraMultiLinkDownloadItem* job = FPage->DownloadMan()->GetJob(Index.row());
    if (!job) return {};
    // Titles and addresses come from the web: a row shows what a person
    // reads, so a job named by a title of a megabyte paints as fast as any.
    if (Role == Qt::DisplayRole) return TUltraText::ReadableCut(FPage->CellText(job, Index.column()));
    // A failed job says why wherever the pointer rests on its row, and so
    // does a job whose links fail while it retries.
    if (Role == Qt::ToolTipRole &&
        (Index.column() == 5 || job->DownloadState() == mldsDownloadFailed || TfmDownloadCenter::Retrying(job)))
        return TUltraText::ReadableCut(FPage->RowToolTip(job));
    if (Role == Qt::DecorationRole && Index.column() == 0) {
        TfmMediaCenterResource* res = TfmMediaCenterResource::Instance();
        const int image = res->GetImageIndexForFile(job->GetFinalPath());
        if (image >= 0 && image < res->ilMediaFormats.Count())
            return QPixmap::fromImage(res->ilMediaFormats.Image(image));
    }
    if (Role == Qt::TextAlignmentRole && IsNumericColumn(Index.column())) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TKvoDownloadingModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= ColumnCount) return {};
    return FPage->Lang.GetText(QLatin1String(kColumnKeys[Section]));
}

void TKvoDownloadingModel::sort(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= ColumnCount) return;
    TUltraMultiLinkDownloadMan* man = FPage->DownloadMan();
    const int count = man->ItemCount();
    if (count < 2) return;
    std::vector<TUltraMultiLinkDownloadItem*> jobs;
    for (int i = 0; i < count; ++i) jobs.push_back(man->GetJob(i));
    const bool ascending = Order == Qt::AscendingOrder;
    // Numbers compare as numbers, texts case-insensitively; an empty cell
    // comes after a filled one in both directions.
    auto less = [&](TUltraMultiLinkDownloadItem* a, TUltraMultiLinkDownloadItem* b) {
        if (IsNumericColumn(Column)) {
            double ka = 0, kb = 0;
            const bool ha = NumericKey(a, Column, ka), hb = NumericKey(b, Column, kb);
            // This comes before the direction is looked at, which keeps empty cells last both
            // ways.
            if (ha != hb) return ha;
            // Two empty cells are equal, so neither may come before the other; stable_sort needs a
            // consistent order.
            if (!ha) return false;
            return ascending ? ka < kb : kb < ka;
        }
        const QString ta = FPage->CellText(a, Column), tb = FPage->CellText(b, Column);
        if (ta.isEmpty() != tb.isEmpty()) return !ta.isEmpty();
        const int c = ta.compare(tb, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    };
    std::stable_sort(jobs.begin(), jobs.end(), less);
    ApplyOrder(man->Items(), std::vector<TUltraLinkObject*>(jobs.begin(), jobs.end()));
}

// A sort moves jobs to new rows, so the map is rebuilt at once instead of at the next lookup that
// misses.
void TKvoDownloadingModel::OrderApplied() { IndexRows(); }

TUltraLinkObject* TKvoDownloadingModel::RowList() const { return FPage->DownloadMan()->Items(); }

bool TKvoDownloadingModel::CompareCells(int A, int B, int Column, Qt::SortOrder Direction, int& Result) const {
    if (!IsNumericColumn(Column)) return false;
    TUltraMultiLinkDownloadMan* man = FPage->DownloadMan();
    const TUltraMultiLinkDownloadItem* a = man->GetJob(A);
    const TUltraMultiLinkDownloadItem* b = man->GetJob(B);
    if (!a || !b) return false;
    double ka = 0, kb = 0;
    const bool ha = NumericKey(a, Column, ka), hb = NumericKey(b, Column, kb);
    // The tree reverses the result when descending: an empty cell is put
    // after a filled one both ways.
    const int emptyLast = Direction == Qt::AscendingOrder ? 1 : -1;
    // For the speed column with A downloading and B not, ascending gives -1 and descending gives
    // 1, which the tree turns round again.
    if (ha != hb) Result = ha ? -emptyLast : emptyLast;
    else if (!ha) Result = 0;
    else Result = ka < kb ? -1 : ka > kb ? 1 : 0;
    return true;
}

void TKvoDownloadingModel::Reset() {
    beginResetModel();
    // Rebuilt before endResetModel, so views that react to the reset already find the new rows.
    IndexRows();
    endResetModel();
}

void TKvoDownloadingModel::RepaintAll() {
    const int rows = rowCount();
    // An empty table has no last row, so no signal is sent.
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

void TKvoDownloadingModel::RepaintJob(TJobSerial Serial) {
    const int row = RowOfJob(Serial);
    if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// Tries the remembered row first and rebuilds the map at most once. If serial 7 is remembered at
// row 3 and the job at row 1 is removed, row 3 no longer holds it; the rebuild then finds it at
// row 2. A serial that is not in the map gives -1 without a rebuild, so an added job is found only
// after IndexRows has run again.
int TKvoDownloadingModel::RowOfJob(TJobSerial Serial) const {
    const auto holds = [this, Serial](int Row) {
        const TUltraMultiLinkDownloadItem* job = FPage->DownloadMan()->GetJob(Row);
        return job && job->Serial() == Serial;
    };
    const auto found = FRows.constFind(Serial);
    if (found == FRows.constEnd()) return -1;
    if (holds(*found)) return *found;
    IndexRows();
    const int row = FRows.value(Serial, -1);
    return row >= 0 && holds(row) ? row : -1;
}

// Walks the whole list, so its cost grows with the number of jobs. Without a manager the map is
// left empty.
void TKvoDownloadingModel::IndexRows() const {
    const TUltraMultiLinkDownloadMan* man = FPage->DownloadMan();
    FRows.clear();
    const int count = man ? man->ItemCount() : 0;
    FRows.reserve(count);
    for (int row = 0; row < count; ++row) FRows.insert(man->GetJob(row)->Serial(), row);
}
