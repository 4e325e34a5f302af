/*
 * Keeps the byte ranges of one download as a sorted list of slices inside an object of the same
 * class. RecordRange either adds a planned slice or looks up the slice for a write with FindSlice
 * and extends its written part. DoneTotal and AllComplete then read progress from those written
 * parts. The lookup depends on the file order that Compare gives the list.
 */
#include "download/downsliceitem.h"

#include "download/downloadrecord.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"

ULTRA_REGISTER_CLASS(TUltraDownSliceItem);

TUltraDownSliceItem::TUltraDownSliceItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    // The slices are kept in file order (Compare below).
    SetSorted(true);
}

TUltraDownSliceItem* TUltraDownSliceItem::GetSlice(int Index) const {
    return static_cast<TUltraDownSliceItem*>(GetItem(Index));
}

// The slice is owned by this container but is not in its list until Add is called.
TUltraDownSliceItem* TUltraDownSliceItem::NewSlice() { return new TUltraDownSliceItem(this); }

// Relies on ascending starts. An offset beyond a slice's written part still belongs to that slice
// until the next one starts: with slices at 0 and 1000, offset 400 gives 0 and offset 5000 gives
// 1. Only an offset before the first start, or an empty list, gives -1.
int TUltraDownSliceItem::FindSlice(qint64 Offset) const {
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        const TUltraDownSliceItem* s = GetSlice(i);
        if (Offset == s->StartPos || (s->StartPos <= Offset && Offset < s->StartPos + s->DoneSize)) return i;
        if (s->StartPos < Offset) {
            const TUltraDownSliceItem* next = GetSlice(i + 1);
            if (!next || Offset < next->StartPos) return i;
        }
    }
    return -1;
}

int TUltraDownSliceItem::RecordRange(qint64 Offset, qint64 Length, qint64 Planned) {
    if (Planned > 0) {
        auto* s = NewSlice();
        // Set before Add, because the sorted list places the slice by its start.
        s->StartPos = Offset;
        s->DoneSize = Length;
        s->PlannedSize = Planned;
        return Add(s);
    }
    const int i = FindSlice(Offset);
    if (i < 0) return -1;
    TUltraDownSliceItem* s = GetSlice(i);
    if (Offset == s->StartPos) {
        // A write at the start of the slice: its written part is this write
        // (it only ever grows: a shorter rewrite keeps what is there).
        s->DoneSize = std::max(s->DoneSize, Length);
        return i;
    }
    if (Offset > s->StartPos + s->DoneSize) return -1;  // a gap would be claimed
    // Only the bytes beyond the written end count, so overlaps are not counted twice. With start
    // 100 and 50 bytes done, a write of 30 at 140 ends at 170 and makes DoneSize 70; a write at
    // 160 was refused above.
    if (Offset + Length > s->StartPos + s->DoneSize) s->DoneSize = Offset + Length - s->StartPos;
    return i;
}

qint64 TUltraDownSliceItem::DoneTotal() const {
    qint64 sum = 0;
    for (int i = 0; i < GetCount(); ++i) sum += GetSlice(i)->DoneSize;
    return sum;
}

bool TUltraDownSliceItem::AllComplete() const {
    // Without this test an empty list would pass the loop and count as complete.
    if (GetCount() == 0) return false;
    for (int i = 0; i < GetCount(); ++i)
        if (!GetSlice(i)->IsComplete()) return false;
    return true;
}

int TUltraDownSliceItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TUltraDownSliceItem*>(Other);
    if (!o) return TUltraItemObject::Compare(Other);
    const qint64 d = StartPos - o->StartPos;
    // Only the sign is returned: a 64-bit difference cut to int could lose it, as 4294967296 would
    // become 0.
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

void TUltraDownSliceItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TUltraDownSliceItem*>(Other);
    if (!o) return;
    std::swap(PlannedSize, o->PlannedSize);
    std::swap(StartPos, o->StartPos);
    std::swap(DoneSize, o->DoneSize);
}

void TUltraDownSliceItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TUltraDownSliceItem*>(Target)) {
        t->StartPos = StartPos;
        t->DoneSize = DoneSize;
        t->PlannedSize = PlannedSize;
    }
}

void TUltraDownSliceItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        // Same order as SaveToStream: planned, start, done. All three are plain integers, so a
        // swapped pair would load without any error.
        PlannedSize = DownloadRecord::ReadSize(Stream);
        StartPos = DownloadRecord::ReadSize(Stream);
        DoneSize = DownloadRecord::ReadSize(Stream);
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraDownSliceItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    DownloadRecord::WriteSize(Stream, PlannedSize);
    DownloadRecord::WriteSize(Stream, StartPos);
    DownloadRecord::WriteSize(Stream, DoneSize);
    TUltraItemObject::SaveToStream(Stream);
}
