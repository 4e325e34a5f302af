/*
 * Turns per-cell anchors, margins and gaps into pixel rectangles. A caller sets the cell count,
 * fills the cells through GetCell, then calls SetContainer, which runs PlaceCell from first to
 * last; GetCellRect then reads the results. The order matters because a cell may take its position
 * and missing size from the one before it.
 */
#include "layers/kvolayout.h"

void TKvoLayout::SetCellCount(int N) {
    if (N < 0) N = 0;
    // Growing the vector can move the cells, so pointers from GetCell must be fetched again after
    // the count changes.
    if (N != CellCount()) FCells.resize(size_t(N));
}

TKvoLayoutCell* TKvoLayout::GetCell(int Index) {
    return Index >= 0 && Index < CellCount() ? &FCells[size_t(Index)] : nullptr;
}

void TKvoLayout::SetContainer(int Left, int Top, int Right, int Bottom) {
    // An unchanged container skips the placement, so edits to cells take effect at the next call
    // with different edges.
    if (Left == FLeft && Top == FTop && Right == FRight && Bottom == FBottom) return;
    FLeft = Left;
    FTop = Top;
    FRight = Right;
    FBottom = Bottom;
    Container.setCoords(Left, Top, Right, Bottom);
    for (size_t i = 0; i < FCells.size(); ++i) PlaceCell(FCells[i], i > 0 ? &FCells[i - 1] : nullptr);
}

QRect TKvoLayout::GetCellRect(int Index) const {
    if (Index < 0 || Index >= CellCount()) return QRect(0, 0, 0, 0);
    const TKvoLayoutCell& c = FCells[size_t(Index)];
    return QRect(c.X, c.Y, c.Width, c.Height);
}

void TKvoLayout::PlaceCell(TKvoLayoutCell& C, const TKvoLayoutCell* P) const {
    const uint8_t f = C.Flags;
    // Only one relation to the previous cell applies: right, below, left, above.
    uint8_t rel = 0;
    if (P) {
        if (f & lcRightOfPrevious) rel = lcRightOfPrevious;
        else if (f & lcBelowPrevious) rel = lcBelowPrevious;
        else if (f & lcLeftOfPrevious) rel = lcLeftOfPrevious;
        else if (f & lcAbovePrevious) rel = lcAbovePrevious;
    }
    if (!P) {
        C.X = FLeft;
        C.Y = FTop;
    } else {
        switch (rel) {
        case lcRightOfPrevious:
            C.X = P->X + P->Width + C.GapRight - 1;
            C.Y = P->Y;
            // The inherited height is stored in the cell, so later placements find it positive and
            // keep it.
            if (C.Height <= 0) C.Height = P->Height;
            break;
        case lcBelowPrevious:
            C.Y = P->Y + P->Height + C.GapBelow - 1;
            C.X = P->X;
            if (C.Width <= 0) C.Width = P->Width;
            break;
        case lcLeftOfPrevious:
            C.X = P->X - C.GapLeft - C.Width + 1;
            C.Y = P->Y;
            if (C.Height <= 0) C.Height = P->Height;
            break;
        case lcAbovePrevious:
            C.Y = P->Y - C.GapAbove - C.Height + 1;
            C.X = P->X;
            if (C.Width <= 0) C.Width = P->Width;
            break;
        default: break;
        }
    }
    // Anchors run after the relation and can override it. With lcLeftOfPrevious the cell fills the
    // space up to the previous one: FLeft 0, LeftMargin 4 and P->X 50 give X 4 and Width 46.
    if (f & lcAnchorLeft) {
        if (rel == lcRightOfPrevious) C.X += C.LeftMargin;
        else C.X = FLeft + C.LeftMargin;
        if (rel == lcLeftOfPrevious) C.Width = P->X - C.X;
    }
    if (f & lcAnchorTop) {
        if (rel == lcBelowPrevious) C.Y += C.TopMargin;
        else C.Y = FTop + C.TopMargin;
        if (rel == lcAbovePrevious) C.Height = P->Y - C.Y;
    }
    if (f & lcAnchorRight) {
        // When the left side is already fixed the cell stretches: FRight 99, RightMargin 5 and X
        // 10 give Width 85, so the last pixel is 94.
        if (f & (lcAnchorLeft | lcRightOfPrevious)) C.Width = FRight - C.RightMargin - C.X + 1;
        else C.X = FRight - C.RightMargin - C.Width - 1;
    }
    if (f & lcAnchorBottom) {
        if (f & (lcAnchorTop | lcBelowPrevious)) C.Height = FBottom - C.BottomMargin - C.Y + 1;
        else C.Y = FBottom - C.BottomMargin - C.Height - 1;
    }
}
