/*
 * Computes a two-level list model by arithmetic instead of storing items, and sends made-up mouse
 * and wheel events to a widget. The list answers the counts, and its item object works out
 * rectangles from the list's public sizes, so a test may change those sizes and both stay in step.
 * Painting puts the same rectangles, shifted by the scroll position, into the list's paint buffer.
 * The event helpers use QApplication::sendEvent, which delivers before it returns, so a test can
 * check the effect on its next line.
 */
#pragma once
// A list of group blocks with rows, each block a header followed by its
// rows, all of fixed heights: the smallest item model the virtual list can
// stand on. Used by the tests and the benchmark.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "layers/ultralistshowobject.h"

namespace zyntest {

class TBlockList;

class TBlockItemObject : public TUltraListShowItemObject {
public:
    explicit TBlockItemObject(TUltraComponent* Owner);
    void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) override;
    void Paint() override;
    int Measured = 0;  // Measure calls (only Realign measures)
    void Measure() override { ++Measured; }
    bool DrawText = true;

private:
    TBlockList* FList;
};

class TBlockList : public TUltraListShowObject {
public:
    TBlockList(TUltraComponent* Owner, int Blocks, int Rows, int HeaderHeight = 20, int RowHeight = 20)
        : TUltraListShowObject(Owner), Blocks(Blocks), Rows(Rows), HeaderHeight(HeaderHeight), RowHeight(RowHeight) {
        ItemObject = std::make_unique<TBlockItemObject>(this);
    }
    int Blocks, Rows, HeaderHeight, RowHeight;
    int BlockHeight() const { return HeaderHeight + Rows * RowHeight; }
    int GetChildCount(int Level, int ParentIndex, int Index) override {
        // A negative index asks for the children of the root, which are the blocks. Rows have no
        // children, so level 1 gives 0.
        if (Index < 0) return Blocks;
        return Level == 0 ? Rows : 0;
    }
    int GetLevelCount() override { return 2; }
    TBlockItemObject* Items() const { return static_cast<TBlockItemObject*>(ItemObject.get()); }
};

// The cast is unchecked, so Owner must be a TBlockList. The body stands after that class because
// the cast needs the complete type.
inline TBlockItemObject::TBlockItemObject(TUltraComponent* Owner)
    : TUltraListShowItemObject(Owner), FList(static_cast<TBlockList*>(Owner)) {}

inline void TBlockItemObject::GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) {
    const int w = std::max(FList->Width, 1);
    if (Level == 0) {
        const int top = Index * FList->BlockHeight();
        // A block's rectangle takes in its rows as well. A QRect made from two points includes
        // both, hence the - 1: with 3 rows and heights of 20, block 1 spans y 80 to 159.
        Rect = QRect(QPoint(0, top), QPoint(w - 1, top + FList->BlockHeight() - 1));
    } else {
        // With the same sizes, row 2 of block 1 starts at 80 + 20 + 40 = 140.
        const int top = ParentIndex * FList->BlockHeight() + FList->HeaderHeight + Index * FList->RowHeight;
        Rect = QRect(QPoint(0, top), QPoint(w - 1, top + FList->RowHeight - 1));
    }
}

// Header colours and row colours the pixel tests look for.
constexpr TColor32 HeaderColor = 0xFF3060A0;
constexpr TColor32 RowColor = 0xFFFFFFFF;

inline void TBlockItemObject::Paint() {
    TBitmap32* b = FList->PaintBuffer;
    if (!b) return;
    const QRect layer = FList->GetBounds();
    QRect r = GetRect().translated(FList->Left - FList->ScrollLeft, FList->Top - FList->ScrollTop);
    const bool header = ItemData->Level == 0;
    // Cut to the header before clipping. A header at y -15 to 4 clips to 0 to 4; setting the
    // height afterwards would stretch it to 0 to 19, over the first row.
    if (header) r.setHeight(FList->HeaderHeight);
    r = r.intersected(layer);
    if (r.isEmpty()) return;
    TColor32 c = header ? HeaderColor : RowColor;
    if (IsSelected()) c = SelectedColor;
    b->FillRect(r, c);
    if (!DrawText) return;
    // ApplyTo also sets the bitmap's font colour, so the fixed text colours have to come after it.
    Font->ApplyTo(b);
    b->Font.Color = header ? 0xFFFFFFFF : 0xFF202020;
    const QString text = header ? QStringLiteral("Album %1").arg(ItemData->Index + 1)
                                : QStringLiteral("%1. Song title %2 - Artist name")
                                      .arg(ItemData->Index + 1)
                                      .arg(ItemData->ParentIndex * 100 + ItemData->Index);
    b->TextOut(r.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Mouse input as the window system delivers it to the host.
inline void SendMouse(QWidget* W, QEvent::Type Type, QPoint P, Qt::MouseButton Button, Qt::MouseButtons Buttons,
                      Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QMouseEvent e(Type, QPointF(P), W->mapToGlobal(QPointF(P)), Button, Buttons, Mods);
    QApplication::sendEvent(W, &e);
}
inline void Press(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {}) {
    SendMouse(W, QEvent::MouseButtonPress, P, B, B, M);
}
inline void Move(QWidget* W, QPoint P, Qt::MouseButtons Held = Qt::NoButton, Qt::KeyboardModifiers M = {}) {
    SendMouse(W, QEvent::MouseMove, P, Qt::NoButton, Held, M);
}
inline void Release(QWidget* W, QPoint P, Qt::MouseButton B = Qt::LeftButton, Qt::KeyboardModifiers M = {}) {
    // The released button is no longer held, so the held set is empty here, while a press counts
    // its own button as held.
    SendMouse(W, QEvent::MouseButtonRelease, P, B, Qt::NoButton, M);
}
inline void Click(QWidget* W, QPoint P, Qt::KeyboardModifiers M = {}) {
    Press(W, P, Qt::LeftButton, M);
    Release(W, P, Qt::LeftButton, M);
}
inline void Wheel(QWidget* W, QPoint P, int Delta) {
    QWheelEvent e(QPointF(P), W->mapToGlobal(QPointF(P)), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(W, &e);
}

}  // namespace zyntest
