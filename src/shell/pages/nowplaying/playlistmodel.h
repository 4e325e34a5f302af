#pragma once
// The now-playing list as a 17-column table for the page's QTreeView. It
// answers from the list's entries on every call and copies nothing, so a
// refresh is a model reset and a repaint is one dataChanged over all rows.
#include "widgets/ultraskintreeadapter.h"
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <array>
#include <functional>

class TKvoSimplePlaylistManager;
class TKvoSimplePlaylistItem;
class TKvoMediaFormatImages;
class TUltraLangTable;

class TKvoPlaylistModel : public QAbstractTableModel, public TUltraRowOrderModel {
public:
    static constexpr int ColumnCount = 17;
    enum : int {
        colTitle = 0,
        colLength,
        colArtist,
        colLyric,
        colRing,
        colPlay,
        colState,
        colPlayOther,
        colRating,
        colAlbum,
        colSize,
        colKeyword,
        colLastPlay,
        colPlayCount,
        colAddTime,
        colFileName,
        colFolder
    };
    static const std::array<int, ColumnCount> ColumnWidths;

    TKvoPlaylistModel(TKvoSimplePlaylistManager* Manager, const TUltraLangTable* Lang, QObject* Parent = nullptr);

    // The nine row pictures (format icons 0..4, lyric, ring, play, other link).
    std::array<QIcon, 9> RowImages;
    // The rating pictures 0..6 (6: no library song).
    std::array<QIcon, 7> RatingImages;
    TKvoMediaFormatImages* FormatImages = nullptr;
    QStringList Titles;

    void Refresh();
    // The list takes the order of a header sort (the views' current and
    // selected rows stay on their entries).
    void ApplyRowOrder(const std::vector<int>& Rows) override;

    // A flat list's index, without the row and column counts the base
    // asks for each: the view takes one index per row whenever it lays a
    // long list out.
    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

    // The texts of a cell (exposed for the hints and for tests).
    QString CellText(const TKvoSimplePlaylistItem* Entry, int Column) const;
    QString StateText(const TKvoSimplePlaylistItem* Entry) const;
    QString HintText(const TKvoSimplePlaylistItem* Entry, int Column) const;

private:
    TKvoSimplePlaylistManager* FManager;
    const TUltraLangTable* FLang;
};
