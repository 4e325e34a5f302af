#pragma once
// The download page's finished (or deleted) downloads: one row per entry of
// the catalog the page shows, in catalog order. A header sort reorders the
// catalog itself. Main thread only.
#include "shell/pages/downloads/listsortmodel.h"

class TfmDownloadCenter;

class TKvoDownloadedModel : public TKvoListSortModel {
public:
    static constexpr int ColumnCount = 7;
    explicit TKvoDownloadedModel(TfmDownloadCenter* Page);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    // Sorts the catalog itself, so the stored order is the shown order.
    void sort(int Column, Qt::SortOrder Order) override;
    void Reset();

protected:
    TUltraLinkObject* RowList() const override;
    // The time column as times.
    bool CompareCells(int A, int B, int Column, Qt::SortOrder Direction, int& Result) const override;

private:
    TfmDownloadCenter* FPage;
};
