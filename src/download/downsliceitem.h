#pragma once
// One byte range of a download's target file with its planned and written
// bytes. The same class is the container of a job's slices: its children are
// the slices, kept in file order, and its own PlannedSize is the file size.
#include "foundation/ultraitemobject.h"

class TUltraDownSliceItem : public TUltraItemObject {
public:
    explicit TUltraDownSliceItem(TUltraComponent* Owner = nullptr);

    // Sizes live in memory as 64-bit values; the stored record holds 32 bits.
    qint64 PlannedSize = 0;
    qint64 StartPos = 0;
    qint64 DoneSize = 0;

    bool IsComplete() const { return DoneSize >= PlannedSize; }

    // Container operations.
    TUltraDownSliceItem* GetSlice(int Index) const;
    TUltraDownSliceItem* NewSlice();
    // Planned > 0 adds a new slice (Offset, done Length, Planned) in file
    // order. Planned == 0 records a write of Length bytes at Offset into the
    // slice that holds it; only a write that continues the slice's written
    // part counts (a write past a gap would claim bytes never written).
    // Answers the slice's index, or -1 when nothing was recorded.
    int RecordRange(qint64 Offset, qint64 Length, qint64 Planned);
    // The slice that holds Offset (see the .cpp), or -1.
    int FindSlice(qint64 Offset) const;
    // Sum of the slices' written bytes.
    qint64 DoneTotal() const;
    // True when there is at least one slice and every slice is complete.
    bool AllComplete() const;

    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override;
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    QString ClassName() const override { return QStringLiteral("TUltraDownSliceItem"); }
};
