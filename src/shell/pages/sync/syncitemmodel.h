#pragma once
// The songs of the sync page: one row per item of the sync engine's list,
// in list order, with the check box in the title column. Sorting by a header
// puts the engine's list itself into the shown order, so a run copies in
// that order. Check changes are refused while the engine copies. A list
// being filled shows the items appended so far (RowsAppended). Main thread
// only.
#include "widgets/ultraskintreeadapter.h"
#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <functional>

class TKvoSynchronizeCenter;
class TKvoSyncItem;
class TKvoMediaFormatImages;
class TUltraLangTable;

class TKvoSyncItemModel : public QAbstractTableModel, public TUltraRowOrderModel {
public:
    static constexpr int ColumnCount = 9;
    enum Column { colTitle, colLength, colPlay, colState, colArtist, colAlbum, colSize, colFileName, colFolder };

    TKvoSyncItemModel(TKvoSynchronizeCenter* Engine, const TUltraLangTable* Lang, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    void sort(int Column, Qt::SortOrder Order) override;
    // The engine's list takes the order of a header sort; refused while
    // copying (the worker walks the list).
    void ApplyRowOrder(const std::vector<int>& Rows) override;

    TKvoSyncItem* Item(int Row) const;
    // The item's row without a walk of the list, -1 when it has none.
    int RowOf(const TKvoSyncItem* Item) const;
    QString CellText(const TKvoSyncItem* Item, int Column) const;
    // Kept as the checks change, so no count walks a long list.
    int CheckedCount() const { return FChecked; }
    // Sets every row's check (0 none, 1 all, 2 flip); refused while copying.
    void SetAllChecks(int Mode);

    // Shows the engine's list anew; Change, when given, runs while the view
    // holds no rows of it (the list may be emptied or rebuilt there).
    void Reset(const std::function<void()>& Change = nullptr);
    // Shows the items appended to the engine's list since the last call.
    void RowsAppended();
    void RepaintAll();
    void RepaintItem(const TKvoSyncItem* Item);
    void SetColumnTitles(const QStringList& Titles);

    // The format icons by image index and the play button.
    std::array<QIcon, 5> FormatIcons;
    QIcon PlayIcon;
    TKvoMediaFormatImages* FormatImages = nullptr;
    // A check box changed (the count label follows).
    std::function<void()> OnChecksChanged;

private:
    TKvoSynchronizeCenter* FEngine;
    const TUltraLangTable* FLang;
    QStringList FTitles;
    int FRows = 0;     // the engine's items the view has been told of
    int FChecked = 0;  // of those, the checked ones
};
