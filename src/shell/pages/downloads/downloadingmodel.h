#pragma once
// The download page's running jobs: one row per job of the download
// engine's list, in list order. A header sort reorders the engine's list
// itself.
//
// Engine events name a job; the model finds its row by the job's serial
// through a hash, not by walking the list. The hash follows the list: it is
// built again on every reset (the page resets the model after it adds or
// removes jobs) and after a sort. A serial whose row no longer holds that
// job (the list changed and the page's reset has not come yet) makes the
// model index the list again; a job no longer listed has no row, so a late
// event for it repaints nothing. Main thread only.
#include <QHash>

#include "download/multilinkdownloadstate.h"
#include "shell/pages/downloads/listsortmodel.h"

class TfmDownloadCenter;

class TKvoDownloadingModel : public TKvoListSortModel {
public:
    static constexpr int ColumnCount = 10;
    explicit TKvoDownloadingModel(TfmDownloadCenter* Page);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    // Sorts the job list itself, so the stored order is the shown order.
    void sort(int Column, Qt::SortOrder Order) override;

    // The views read every row again (after jobs were added or removed).
    void Reset();
    void RepaintAll();
    // Repaints the row of the job with this serial; nothing when no row
    // holds it.
    void RepaintJob(TJobSerial Serial);
    // The row of the job with this serial, or -1.
    int RowOfJob(TJobSerial Serial) const;

protected:
    void OrderApplied() override;
    TUltraLinkObject* RowList() const override;
    // Progress, size, speed, connections and time left as numbers.
    bool CompareCells(int A, int B, int Column, Qt::SortOrder Direction, int& Result) const override;

private:
    void IndexRows() const;

    TfmDownloadCenter* FPage;
    // Serial -> row; rebuilt when it no longer matches the list.
    mutable QHash<TJobSerial, int> FRows;
};
