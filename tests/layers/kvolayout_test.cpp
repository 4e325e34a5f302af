// The cell layout engine and the scroll buttons bar: placement tables.
#include "layers/kvolayout.h"

#include <gtest/gtest.h>

#include "layers/ultrascrollbuttonsbar.h"

TEST(KvoLayout, AnchoredAndRelativeCells) {
    TKvoLayout l;
    l.SetCellCount(2);
    TKvoLayoutCell* c0 = l.GetCell(0);
    c0->Flags = lcAnchorTop | lcAnchorRight;
    c0->Width = 100;
    TKvoLayoutCell* c1 = l.GetCell(1);
    c1->Flags = lcAnchorLeft | lcAnchorTop | lcLeftOfPrevious;
    c1->LeftMargin = 2;
    c1->GapLeft = 2;
    l.SetContainer(0, 0, 500, 40);
    // A right anchor places the cell at 500 - 100 - 1 = 399. The second cell has no width of its
    // own and is stretched between its left margin and its neighbour, from 2 up to 398.
    EXPECT_EQ(l.GetCellRect(0), QRect(399, 0, 100, 0));
    EXPECT_EQ(l.GetCellRect(1), QRect(2, 0, 397, 0));
    // An index past the end gives an empty rectangle here, while GetCell gives null, which callers
    // must check before they write to a cell.
    EXPECT_EQ(l.GetCellRect(2), QRect(0, 0, 0, 0));
    EXPECT_EQ(l.GetCell(2), nullptr);
    EXPECT_EQ(l.GetCell(-1), nullptr);
}

TEST(KvoLayout, PlacementTable) {
    struct Case {
        const char* Name;
        TKvoLayoutCell Prev, Cell;
        QRect Want;
    };
    auto cell = [](uint8_t Flags, int W, int H) {
        TKvoLayoutCell c;
        c.Flags = Flags;
        c.Width = W;
        c.Height = H;
        return c;
    };
    std::vector<Case> cases;
    {
        TKvoLayoutCell p = cell(lcAnchorLeft | lcAnchorTop, 16, 16);
        p.LeftMargin = 10;
        TKvoLayoutCell c = cell(lcRightOfPrevious, 30, 0);
        c.GapRight = 4;
        // The previous cell covers x 10 to 25, and the gap counts from that last pixel: 25 + 4 =
        // 29. The height left at 0 is taken from the previous cell.
        cases.push_back({"right of previous", p, c, QRect(29, 0, 30, 16)});
    }
    {
        TKvoLayoutCell p = cell(lcAnchorLeft | lcAnchorTop, 16, 16);
        TKvoLayoutCell c = cell(lcAnchorLeft | lcAnchorRight | lcAnchorTop, 0, 5);
        c.LeftMargin = 10;
        // Anchored on both sides, the cell ignores its width of 0 and runs from 10 to 500
        // inclusive: 500 - 10 + 1 = 491.
        cases.push_back({"stretched to the right edge", p, c, QRect(10, 0, 491, 5)});
    }
    {
        TKvoLayoutCell p = cell(lcAnchorLeft | lcAnchorTop, 50, 20);
        p.LeftMargin = 8;
        TKvoLayoutCell c = cell(lcBelowPrevious | lcAnchorBottom, 0, 0);
        c.GapBelow = 3;
        c.BottomMargin = 1;
        // The previous cell ends at row 19, so this one starts at 19 + 3 = 22 and takes over its
        // left edge and width. The bottom anchor then sets the height to 18.
        cases.push_back({"below, stretched to the bottom", p, c, QRect(8, 22, 50, 40 - 1 - 22 + 1)});
    }
    {
        TKvoLayoutCell p = cell(lcAnchorLeft | lcAnchorTop, 50, 20);
        TKvoLayoutCell c = cell(lcAnchorBottom, 30, 10);
        c.BottomMargin = 2;
        // With a height of its own the cell is moved and not stretched: it starts at 27 and keeps
        // its 10 rows.
        cases.push_back({"moved to the bottom", p, c, QRect(0, 40 - 2 - 10 - 1, 30, 10)});
    }
    for (const Case& k : cases) {
        // Each case needs a new layout, filled before SetContainer, because that call does the
        // placing and skips it when the container is the same as before.
        TKvoLayout l;
        l.SetCellCount(2);
        *l.GetCell(0) = k.Prev;
        *l.GetCell(1) = k.Cell;
        l.SetContainer(0, 0, 500, 40);
        EXPECT_EQ(l.GetCellRect(1), k.Want) << k.Name;
    }
}

TEST(KvoLayout, UnchangedContainerPlacesNothing) {
    TKvoLayout l;
    l.SetCellCount(1);
    l.GetCell(0)->Flags = lcAnchorLeft;
    l.GetCell(0)->LeftMargin = 5;
    l.SetContainer(10, 0, 100, 20);
    EXPECT_EQ(l.GetCellRect(0).left(), 15);
    // Changing a cell does not place it again. The same container leaves it at 10 + 5 = 15, and
    // only the moved one brings in the new margin, 20 + 9 = 29.
    l.GetCell(0)->LeftMargin = 9;
    l.SetContainer(10, 0, 100, 20);
    EXPECT_EQ(l.GetCellRect(0).left(), 15);
    l.SetContainer(20, 0, 100, 20);
    EXPECT_EQ(l.GetCellRect(0).left(), 29);
    l.SetCellCount(3);  // new cells are zero, old ones kept
    EXPECT_EQ(l.GetCell(0)->LeftMargin, 9);
    EXPECT_EQ(l.GetCell(2)->Flags, 0);
}

namespace {

// A text button whose measured width comes out as W: without a picture a
// caption of n characters measures n x pixel size + 4.
TUltraScrollButtonItem* AddSized(TUltraScrollButtonsBar& Bar, int W) {
    TUltraScrollButtonItem* b = Bar.Buttons->AddButton();
    // The sum holds only while the bar's font is 1 pixel high, which each test sets before the
    // layout. For W = 30 the caption has 26 characters, 26 + 4 = 30. W must not be below 4.
    b->Caption = QString(W - 4, QLatin1Char('x'));
    return b;
}

}  // namespace

TEST(ScrollButtonsBar, LeftToRightStopsPastTheBar) {
    TUltraScrollButtonsBar bar;
    bar.Font->FontSize = 1;  // 1 pt = 1 px: one pixel per character
    ASSERT_EQ(bar.Font->GetPixelSize(), 1);
    bar.Width = 80;
    bar.Height = 18;
    bar.Spacing = 4;
    auto* b1 = AddSized(bar, 30);
    auto* b2 = AddSized(bar, 40);
    auto* b3 = AddSized(bar, 50);
    auto* b4 = AddSized(bar, 20);
    // A marker value: the layout must leave this button alone, so it still has to be there
    // afterwards.
    b4->Left = 777;
    bar.LayoutButtons();
    EXPECT_EQ(b1->Left, 0);
    EXPECT_EQ(b2->Left, 34);
    // The buttons start at 0, 30 + 4 = 34 and 34 + 40 + 4 = 78. The third begins inside the bar's
    // 80 pixels and is placed although it sticks out; the fourth would begin at 132, so the layout
    // stops.
    EXPECT_EQ(b3->Left, 78);
    EXPECT_EQ(b4->Left, 777);
    EXPECT_EQ(b1->Height, 18);
    EXPECT_EQ(std::make_tuple(b1->ID, b2->ID, b3->ID, b4->ID), std::make_tuple(1, 2, 3, 4));
    // Clearing also restarts the numbering, so an ID names a button only until the next Clear.
    bar.Buttons->Clear();
    EXPECT_EQ(AddSized(bar, 10)->ID, 1);
}

TEST(ScrollButtonsBar, RightToLeftFromTheRightEdge) {
    TUltraScrollButtonsBar bar;
    bar.Font->FontSize = 1;
    bar.Direction = 1;
    bar.Width = 100;
    auto* b = AddSized(bar, 40);
    bar.LayoutButtons();
    // The first button ends at the right edge: 100 - 40 = 60.
    EXPECT_EQ(b->Left, 60);
}

TEST(ScrollButtonsBar, PressesHoverAndImageButtons) {
    TUltraScrollButtonsBar bar;
    bar.Font->FontSize = 1;
    bar.Left = 100;
    bar.Top = 10;
    bar.Width = 80;
    bar.Height = 20;
    auto* b1 = AddSized(bar, 30);
    auto* b2 = AddSized(bar, 30);
    bar.LayoutButtons();
    int changes = 0, clicks = 0;
    bar.OnChange = [&](TUltraComponent*) { ++changes; };
    bar.OnClick = [&](TUltraComponent*, TUltraScrollButtonItem*) { ++clicks; };
    // Mouse positions are in the host's coordinates, so the bar's Left of 100 counts: x 50 is left
    // of the bar and x 105 is 5 pixels into the first button.
    EXPECT_FALSE(bar.MouseDown(mbLeft, 0, 50, 15));  // beside every button
    EXPECT_EQ(bar.DownIndex, -1);
    EXPECT_EQ(changes, 0);
    bar.MouseMove(0, 105, 15);
    // HotIndex and DownIndex hold a button's ID, which starts at 1, and not its place in the list.
    EXPECT_EQ(bar.HotIndex, b1->ID);
    bar.MouseDown(mbLeft, 0, 105, 15);
    EXPECT_EQ(bar.DownIndex, b1->ID);
    EXPECT_EQ(clicks, 1);       // reported on the press
    bar.MouseMove(0, 135, 15);  // hovering another while one is down
    EXPECT_EQ(bar.HotIndex, b1->ID);
    bar.MouseUp(mbLeft, 0, 135, 15);
    EXPECT_EQ(bar.DownIndex, -1);
    // The release clears DownIndex, and this further move is what makes the second button hot.
    bar.MouseMove(0, 135, 15);
    EXPECT_EQ(bar.HotIndex, b2->ID);

    TUltraScrollButtonsBar images;
    images.ButtonType = 1;
    images.Width = 100;
    auto* empty = images.Buttons->AddButton();
    empty->Width = 9;
    images.LayoutButtons();
    // For image buttons the width comes from the picture; without one it becomes 0, whatever was
    // set before.
    EXPECT_EQ(empty->Width, 0);
    TBitmap32 target;
    target.SetSize(20, 20);
    target.Clear(0xFF000000);
    images.Bitmap = &target;
    images.Paint();
    // The black pixel is unchanged: a button without a picture paints nothing.
    EXPECT_EQ(target.Pixel(0, 0), 0xFF000000u);
}
