#pragma once
// Places the parts of one painted item (cover, title, info lines, buttons)
// inside a container rectangle. Each cell is anchored to container edges
// or placed beside the previous cell; moving the container re-places every
// cell in order. Painters fill the cells once and then only move the
// container for each item.
#include <QRect>
#include <cstdint>
#include <vector>

#include "foundation/ultracomponent.h"

enum : uint8_t {
    lcAnchorLeft = 1,
    lcAnchorTop = 2,
    lcAnchorRight = 4,
    lcAnchorBottom = 8,
    lcRightOfPrevious = 16,
    lcBelowPrevious = 32,
    lcLeftOfPrevious = 64,
    lcAbovePrevious = 128,
};

struct TKvoLayoutCell {
    int X = 0, Y = 0;
    int Width = 0, Height = 0;
    uint8_t Flags = 0;
    int LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    int GapRight = 0, GapBelow = 0, GapLeft = 0, GapAbove = 0;
};

// Container rectangles are (Left, Top, Right, Bottom) as given, kept in a
// QRect through setCoords, so Right and Bottom are the values written.
class TKvoLayout : public TUltraComponent {
public:
    explicit TKvoLayout(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    QRect Container = QRect(QPoint(0, 0), QPoint(0, 0));
    int CellCount() const { return int(FCells.size()); }
    void SetCellCount(int N);
    // nullptr when Index is out of range.
    TKvoLayoutCell* GetCell(int Index);
    void SetContainer(int Left, int Top, int Right, int Bottom);
    void SetContainer(const QRect& R) { SetContainer(R.left(), R.top(), R.right(), R.bottom()); }
    // (X, Y, X + Width, Y + Height), right and bottom exclusive, as a
    // QRect of that width and height; empty (all 0) when out of range.
    QRect GetCellRect(int Index) const;

private:
    void PlaceCell(TKvoLayoutCell& C, const TKvoLayoutCell* P) const;
    int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
    std::vector<TKvoLayoutCell> FCells;
};
