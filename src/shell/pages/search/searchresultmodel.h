#pragma once
// The search page's result list: a table model over the active search
// manager's valid list, kept in the order of the page's comparator. The
// rows are rebuilt from the list on every refresh, so no row outlives a
// result the manager dropped. Main thread only.
#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <array>
#include <functional>

class TKvoOnlineSongLinkDataItem;
class TKvoSongSearchManager;
class TKvoMediaFormatImages;

enum TKvoSearchResultColumn : int {
    srcTitle = 0,
    srcArtist,
    srcAlbum,
    srcDownload,
    srcLyric,
    srcRing,
    srcTryPlay,
    srcSongType,
    srcResCount,
    srcConnectSpeed,
    srcDownloadSpeed,
    srcFileSize,
    srcUrlSources,
    SearchResultColumnCount
};

// The text a result shows in a column (empty for the icon columns).
QString SearchResultCellText(const TKvoOnlineSongLinkDataItem& R, int Column);

// The picture of a result's cell as an index into the tree's thirteen
// pictures (0-4 formats, 5-9 check states, 10 lyric, 11 ring, 12 try-play);
// -1 for none. A bad result shows no state picture; a result without a
// link no format picture. FormatImages maps a song type to 0-4.
int SearchResultImageIndex(const TKvoOnlineSongLinkDataItem& R, int Column, const TKvoMediaFormatImages* FormatImages);

// Three-way comparison of two results for the result list's sort: negative
// keeps A before B in the given direction. Response time and speed list the
// best value first in both directions; elsewhere good results come first
// and empty cells last; "Res Count" and "File Size(M)" compare numbers.
int CompareSearchResults(const TKvoOnlineSongLinkDataItem& A, const TKvoOnlineSongLinkDataItem& B, int Column,
                         bool Ascending);

class TKvoSearchResultModel : public QAbstractTableModel {
public:
    explicit TKvoSearchResultModel(QObject* Parent = nullptr);

    std::function<TKvoSongSearchManager*()> Manager;
    QStringList Titles;            // the 13 column titles of the active language
    std::array<QIcon, 13> Images;  // see SearchResultImageIndex
    const TKvoMediaFormatImages* FormatImages = nullptr;
    // The hint of an icon column's cell (empty for none).
    std::function<QString(const TKvoOnlineSongLinkDataItem&, int Column)> IconHint;
    // The view whose palette (the skin's) colours the rows: good results
    // in its text colour, the others halfway to its ground.
    QPointer<QWidget> View;

    int SortColumn = -1;
    bool SortAscending = true;

    // Rows := the manager's valid list, sorted by SortColumn / direction.
    void Refresh();
    void Clear();
    // The result of a row; nullptr outside the list.
    TKvoOnlineSongLinkDataItem* Result(int Row) const;
    int RowOf(const TKvoOnlineSongLinkDataItem* R) const {
        return FRows.indexOf(const_cast<TKvoOnlineSongLinkDataItem*>(R));
    }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;

private:
    QVector<TKvoOnlineSongLinkDataItem*> FRows;
};
