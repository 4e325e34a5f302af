/*
 * Turns the search manager's valid results into a sorted table and supplies the texts, pictures
 * and ordering the search page shows. Refresh pulls the current results, sorts them with
 * CompareSearchResults and moves the rows over so that selections follow their results; painting
 * then reads the stored row pointers through data. The rows point at results the manager holds, so
 * Refresh or Clear has to follow when that list changes. The free functions hold no state and also
 * serve callers outside the model.
 */
#include "shell/pages/search/searchresultmodel.h"

#include "formats/formatexts.h"
#include "formats/mediacenterresource.h"
#include "foundation/ultratext.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchmanager.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QMimeData>
#include <QPalette>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {
// The drag format carries only a row number as text, so it has meaning only together with this
// model.
const char* const kResultMime = "application/x-zyn-searchresult";

int Sign(int64_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }
}  // namespace

QString SearchResultCellText(const TKvoOnlineSongLinkDataItem& R, int Column) {
    switch (Column) {
    case srcTitle: return R.Title;
    case srcArtist: return R.Artist;
    case srcAlbum: return R.Album;
    case srcSongType: {
        TKvoFormat f;
        f.SetSongType(TKvoSongType(R.FormatType));
        return f.GetTypeName();
    }
    case srcResCount: return QString::number(R.Urls->GetCount());
    // The stored value is divided by 1000 for seconds: 1500 shows as "1.50s". Zero or less means
    // not known and gives an empty cell, as for speed and size below.
    case srcConnectSpeed: return R.ResponseTime > 0 ? QString::asprintf("%-3.2fs", R.ResponseTime / 1000.0) : QString();
    case srcDownloadSpeed: return R.Speed > 0 ? QString::asprintf("%-3.2fK/s", double(R.Speed) / 1024.0) : QString();
    // Divides by 1024 * 1024: 3145728 shows as "3.00M".
    case srcFileSize: return R.FileSize > 0 ? QString::asprintf("%-3.2fM", R.FileSize / 1048576.0) : QString();
    case srcUrlSources: return R.EngineTitles;
    default: return {};
    }
}

int SearchResultImageIndex(const TKvoOnlineSongLinkDataItem& R, int Column, const TKvoMediaFormatImages* FormatImages) {
    switch (Column) {
    case srcDownload: {
        // An unknown state byte read from a file has no picture.
        const int state = static_cast<int>(R.CheckState);
        // State pictures start at index 5, so states 0 to 4 map to 5 to 9.
        return R.CheckState == TKvoLinkCheckState::Bad || state > 4 ? -1 : 5 + state;
    }
    case srcLyric: return 10;
    case srcRing: return 11;
    case srcTryPlay: return 12;
    case srcSongType: {
        // FirstUrl is asked only when the list has a link.
        const TKvoOnlineSongMultiUrlItem* u = R.Urls->GetCount() > 0 ? R.FirstUrl() : nullptr;
        if (!u) return -1;
        // The link's own file extension, without its query or fragment.
        QString path = QUrl(u->Url).path();
        // A link that does not parse into a path is searched for its extension as plain text.
        if (path.isEmpty()) path = u->Url;
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        TKvoFormat f;
        // A dot counts only after the last slash: "/a.b/song" has its dot at 2 and its slash at 4,
        // so the extension is empty, while "/a/song.mp3" gives ".mp3".
        f.SetExtension(dot > slash ? path.mid(dot) : QString());
        const int i = FormatImages ? FormatImages->GetImageIndex(f.SongType) : 0;
        // Clamping keeps the result within the five format pictures whatever the mapping returns;
        // without a mapping the first picture is used.
        return std::clamp(i, 0, 4);
    }
    default: return -1;
    }
}

int CompareSearchResults(const TKvoOnlineSongLinkDataItem& A, const TKvoOnlineSongLinkDataItem& B, int Column,
                         bool Ascending) {
    const bool goodA = A.IsChecked(), goodB = B.IsChecked();
    if (Column == srcConnectSpeed) {
        // A time counts only for a result that passed its check; for others it is taken as 0,
        // meaning none.
        int64_t a = goodA ? A.ResponseTime : 0, b = goodB ? B.ResponseTime : 0;
        if (a == 0 && b == 0) return 0;
        if (Ascending) {
            // A missing time is placed just behind the other one: against 800 it becomes 801, the
            // sign is 1 and the result sorts after.
            if (a == 0) a = b + 1;
            else if (b == 0) b = a + 1;
            return Sign(a - b);
        }
        if (a == 0) a = b - 1;
        else if (b == 0) b = a - 1;
        return Sign(b - a);
    }
    if (Column == srcDownloadSpeed) {
        // Whole hundredths of a byte per second, on 64 bits: the difference
        // of two fast links overflows 32 bits.
        double a = goodA ? A.Speed : 0, b = goodB ? B.Speed : 0;
        // Two results without a speed are equal, so the stable sort leaves them in the manager's
        // order.
        if (!(a > 0) && !(b > 0)) return 0;
        auto R = [](double v) { return int64_t(std::nearbyint(v * 100)); };
        if (Ascending) {
            if (a == 0) a = b + 1;
            else if (b == 0) b = a + 1;
            // The operands are swapped so the faster link comes first: 3000 against 2000 gives -1.
            return Sign(R(b) - R(a));
        }
        // Descending, a missing speed is placed just below the other: against 2048 it becomes
        // 2047, the sign is -1, and the sort, which looks for positive values here, puts it after.
        if (a == 0) a = b - 1;
        else if (b == 0) b = a - 1;
        return Sign(R(a) - R(b));
    }
    if (!goodA && !goodB) return 0;
    // The sign turns with the direction because the descending sort reads it reversed. A good A
    // gives -1 ascending and 1 descending, and comes first both times.
    if (goodA != goodB) return (goodA ? -1 : 1) * (Ascending ? 1 : -1);
    const QString ta = SearchResultCellText(A, Column), tb = SearchResultCellText(B, Column);
    // Emptiness is judged by the text shown, also for number columns, so an unknown size goes last
    // in both directions instead of sorting as 0.
    if (ta.isEmpty() && tb.isEmpty()) return 0;
    if (ta.isEmpty()) return Ascending ? 1 : -1;
    if (tb.isEmpty()) return Ascending ? -1 : 1;
    int c;
    // Counts are compared as numbers, since as text "10" would come before "9". Widening to 64
    // bits keeps the subtraction from overflowing.
    if (Column == srcResCount) c = Sign(int64_t(A.Urls->GetCount()) - B.Urls->GetCount());
    else if (Column == srcFileSize) c = Sign(int64_t(A.FileSize) - B.FileSize);
    else c = ta.compare(tb, Qt::CaseInsensitive);
    // The sort reads the same comparison the other way round when descending.
    return c;
}

TKvoSearchResultModel::TKvoSearchResultModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TKvoSearchResultModel::Refresh() {
    QVector<TKvoOnlineSongLinkDataItem*> rows;
    // Without a manager the new list stays empty, and rows shown before are then cleared by the
    // reset below.
    if (TKvoSongSearchManager* m = Manager ? Manager() : nullptr) {
        const int n = m->GetResultCount();
        rows.reserve(n);
        for (int i = 0; i < n; ++i)
            if (TKvoOnlineSongLinkDataItem* r = m->ValidResults->GetItem(i)) rows << r;
    }
    if (SortColumn >= 0 && SortColumn < SearchResultColumnCount) {
        const int col = SortColumn;
        const bool asc = SortAscending;
        // Being stable, the sort keeps equal results in the manager's order, so they do not change
        // places between refreshes.
        std::stable_sort(rows.begin(), rows.end(), [col, asc](auto* a, auto* b) {
            const int c = CompareSearchResults(*a, *b, col, asc);
            return asc ? c < 0 : c > 0;
        });
    }
    // New results are inserted and the list re-sorted as a layout change, so
    // the selection and the current row stay on their results while more
    // arrive. Only a list that lost results starts afresh.
    QHash<TKvoOnlineSongLinkDataItem*, int> newRow;
    newRow.reserve(rows.size());
    // Maps each result to its place in the new order; it serves both to notice lost results and to
    // move the persistent indexes.
    for (int i = 0; i < rows.size(); ++i) newRow.insert(rows[i], i);
    for (TKvoOnlineSongLinkDataItem* r : std::as_const(FRows))
        if (!newRow.contains(r)) {
            beginResetModel();
            FRows = rows;
            endResetModel();
            return;
        }
    if (rows.size() > FRows.size()) {
        QSet<TKvoOnlineSongLinkDataItem*> old(FRows.begin(), FRows.end());
        const int first = int(FRows.size());
        beginInsertRows(QModelIndex(), first, int(rows.size()) - 1);
        // New results are first appended at the end, where the insert was announced. FRows then
        // holds the same results as rows, only in another order, which is what a layout change
        // requires.
        for (TKvoOnlineSongLinkDataItem* r : std::as_const(rows))
            if (!old.contains(r)) FRows << r;
        endInsertRows();
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // FRows still has the old order here: a selected result at old row 7 whose new row is 2 gets
    // its index moved to row 2. Assigning FRows before this loop would pair the indexes with the
    // wrong results.
    for (const QModelIndex& i : from)
        to << (i.row() < FRows.size() ? index(newRow.value(FRows[i.row()]), i.column()) : QModelIndex());
    changePersistentIndexList(from, to);
    FRows = rows;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // States, times and sizes of listed results change too.
    if (!FRows.isEmpty()) emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, SearchResultColumnCount - 1));
}

void TKvoSearchResultModel::Clear() {
    beginResetModel();
    FRows.clear();
    endResetModel();
}

TKvoOnlineSongLinkDataItem* TKvoSearchResultModel::Result(int Row) const {
    if (Row < 0 || Row >= FRows.size()) return nullptr;
    // The row may name a result the manager has dropped since: only results
    // still in the valid list are answered.
    TKvoSongSearchManager* m = Manager ? Manager() : nullptr;
    if (!m) return nullptr;
    // The stored pointer is only compared with the manager's entries, not followed, until a match
    // shows it is still listed. The search is linear, so avoid calling this for each row of a long
    // list.
    TKvoOnlineSongLinkDataItem* r = FRows[Row];
    for (int i = 0; i < m->GetResultCount(); ++i)
        if (m->ValidResults->GetItem(i) == r) return r;
    return nullptr;
}

int TKvoSearchResultModel::rowCount(const QModelIndex& Parent) const {
    // A table has no child rows, so a valid parent has none.
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TKvoSearchResultModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : SearchResultColumnCount;
}

QVariant TKvoSearchResultModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= FRows.size()) return {};
    TKvoOnlineSongLinkDataItem* r = FRows[Index.row()];
    switch (Role) {
    case Qt::DisplayRole:
        // Painting changes the result itself here, through the stored pointer, even though the
        // method is const; later sorts see the zeroed size as well.
        if (Index.column() == srcDownload && r->CheckState == TKvoLinkCheckState::Bad) {
            // A bad result shows neither time nor size from its first paint on.
            r->ResponseTime = 0;
            r->FileSize = 0;
        }
        // Titles, artists and albums come from the web: a cell shows what a
        // person reads, so a page with a title of a megabyte costs the view
        // no more to lay out and paint than any other.
        return TUltraText::ReadableCut(SearchResultCellText(*r, Index.column()));
    case Qt::DecorationRole: {
        const int i = SearchResultImageIndex(*r, Index.column(), FormatImages);
        // An icon that was not set counts as no picture.
        return i >= 0 && !Images[size_t(i)].isNull() ? QVariant(Images[size_t(i)]) : QVariant();
    }
    case Qt::ToolTipRole:
        // Only the four icon columns, download to try-play, have hints, and only when the page has
        // set the callback.
        if (IconHint && Index.column() >= srcDownload && Index.column() <= srcTryPlay) {
            const QString h = IconHint(*r, Index.column());
            return h.isEmpty() ? QVariant() : QVariant(h);
        }
        return {};
    case Qt::ForegroundRole: {
        const QPalette palette = View ? View->palette() : QPalette();
        const QColor text = palette.color(QPalette::Active, QPalette::Text);
        if (r->IsChecked()) return QBrush(text);
        const QColor ground = palette.color(QPalette::Active, QPalette::Base);
        // Each colour channel is the middle of text and ground: 0 on 255 gives 127. The active
        // colours are used whatever the window's state, so rows do not change shade when it loses
        // focus.
        return QBrush(QColor((text.red() + ground.red()) / 2, (text.green() + ground.green()) / 2,
                             (text.blue() + ground.blue()) / 2));
    }
    case Qt::TextAlignmentRole:
        if (Index.column() == srcDownload) return int(Qt::AlignCenter);
        return {};
    default: return {};
    }
}

QVariant TKvoSearchResultModel::headerData(int Section, Qt::Orientation O, int Role) const {
    if (O == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < Titles.size())
        return Titles[Section];
    return {};
}

Qt::ItemFlags TKvoSearchResultModel::flags(const QModelIndex& Index) const {
    // The invalid index stands for the area outside the rows, so a drop is accepted there too.
    if (!Index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TKvoSearchResultModel::mimeTypes() const { return {QString::fromLatin1(kResultMime)}; }

QMimeData* TKvoSearchResultModel::mimeData(const QModelIndexList& Indexes) const {
    auto* d = new QMimeData;
    // Only the first dragged index is recorded, as its decimal row number; an empty drag gives -1,
    // which Result answers with null.
    d->setData(QString::fromLatin1(kResultMime), QByteArray::number(Indexes.isEmpty() ? -1 : Indexes.first().row()));
    return d;
}
