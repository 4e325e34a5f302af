// The virtual list: scrolling, shown scope, hit testing, bringing items
// into view, selection by mouse, rubber band, drag start and popup.
#include "layers/ultralistshowobject.h"

#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "blocklist.h"
#include "grabbedpixel.h"

using namespace zyntest;

namespace {

// Blocks of 100 px: a 20 px header and four 20 px rows.
struct ListFixture {
    TCustomPaintBox32 Host;
    QScrollBar Bar;
    TBlockList* List;
    int Selected = 0;
    // Connects the scroll bar and the handler before Resize, which lays out the list at its final
    // size. The wheel setting is global to the application and fixed here so that the desktop's
    // own setting cannot change the scroll steps.
    explicit ListFixture(int Blocks, int Width = 300, int Height = 400) {
        QApplication::setWheelScrollLines(3);
        Host.resize(Width, Height);
        List = new TBlockList(&Host, Blocks, 4);
        List->AttachScrollBar(&Bar);
        List->SetBounds(QRect(0, 0, Width, Height));
        List->OnItemSelected = [this](TUltraComponent*, int, int, int) { ++Selected; };
        List->Resize();
    }
    // Point of row R of block B in layer coordinates (no scrolling).
    static QPoint Row(int B, int R) { return QPoint(50, B * 100 + 20 + R * 20 + 10); }
    // The middle of the 20 px header. Like Row, it is right only while ScrollTop is 0.
    static QPoint Header(int B) { return QPoint(50, B * 100 + 10); }
    // Items are addressed by level, parent and index: block 2 is (0, -1, 2), and row 3 of block 2
    // is (1, 2, 3).
    bool Has(int L, int P, int I) const { return List->Selection->IndexOf(L, P, I) >= 0; }
    int Count() const { return List->Selection->GetCount(); }
};

}  // namespace

TEST(VirtualList, WheelMovesSixtyFourPixelsAndStopsAtTheEnd) {
    ListFixture f(10);  // 1000 px of content in 400
    EXPECT_EQ(f.List->ContentHeight, 1000);
    std::vector<int> tops;
    for (int i = 0; i < 11; ++i) {
        Wheel(&f.Host, QPoint(10, 10), -120);
        tops.push_back(f.List->ScrollTop);
    }
    // The end is 1000 - 400 = 600. Nine steps reach 576, the tenth would give 640 and is cut to
    // 600, and the eleventh changes nothing.
    EXPECT_EQ(tops, (std::vector<int>{64, 128, 192, 256, 320, 384, 448, 512, 576, 600, 600}));
    EXPECT_EQ(f.Bar.value(), 600);
    Wheel(&f.Host, QPoint(10, 10), 120);
    // 600 - 64: the way back starts from the clamped position, with no surplus from the earlier
    // steps to use up first.
    EXPECT_EQ(f.List->ScrollTop, 536);
}

TEST(VirtualList, ShortContentNeverScrolls) {
    ListFixture f(3);
    Wheel(&f.Host, QPoint(10, 10), -120);
    EXPECT_EQ(f.List->ScrollTop, 0);
    // The bar is a second way to scroll, apart from the wheel, and must not move content of 300 px
    // in a viewport of 400 either.
    f.Bar.setValue(50);
    EXPECT_EQ(f.List->ScrollTop, 0);
}

TEST(VirtualList, ScrollBarRangeAndLargeChange) {
    // A height of 401 makes four fifths of the page a fraction, so rounding (321) and truncation
    // (320) can be told apart.
    ListFixture f(10, 300, 401);
    EXPECT_EQ(f.Bar.minimum(), 0);
    EXPECT_EQ(f.Bar.maximum(), 1000 - 401);
    EXPECT_EQ(f.Bar.pageStep(), 321);  // 320.8 rounded
    EXPECT_EQ(f.Bar.singleStep(), 1);
    f.Bar.setValue(250);
    EXPECT_EQ(f.List->ScrollTop, 250);
    // The viewport shows content 250 to 650, which cuts block 2 at the top and block 6 at the
    // bottom; partly visible blocks count as shown.
    EXPECT_EQ(f.List->ShowScope->ShowItems->Count(), 5);  // blocks 2..6
    EXPECT_EQ(f.List->ShowScope->ShowItems->GetItem(0)->ShowIndex, 2);
}

TEST(VirtualList, RowIsHitNotItsBlock) {
    ListFixture f(10);
    int l, i, p;
    QRect r;
    // Row 2 of block 1 covers content 160 to 179 and the point is at 170. The block contains this
    // point too, but the deeper item wins. HitTest gives the index before the parent, while the
    // tuples below are ordered level, parent, index.
    ASSERT_TRUE(f.List->HitTest(ListFixture::Row(1, 2), l, r, i, p));
    EXPECT_EQ(std::make_tuple(l, p, i), std::make_tuple(1, 1, 2));
    EXPECT_EQ(r, QRect(QPoint(0, 160), QPoint(299, 179)));
    ASSERT_TRUE(f.List->HitTest(ListFixture::Header(3), l, r, i, p));
    EXPECT_EQ(std::make_tuple(l, p, i), std::make_tuple(0, -1, 3));
    // After scrolling, layer points map into the content.
    f.Bar.setValue(130);
    // Layer point 0 is content point 130, inside row 0 of block 1 (120 to 139).
    ASSERT_TRUE(f.List->HitTest(QPoint(50, 0), l, r, i, p));
    EXPECT_EQ(std::make_tuple(l, p, i), std::make_tuple(1, 1, 0));
}

TEST(VirtualList, ItemsBelowTheViewportAreNeitherPaintedNorHit) {
    ListFixture f(10);
    // Blocks 0 to 3 fill 0 to 399 exactly. Block 4 begins at 400, the first pixel outside, and
    // must not be collected.
    EXPECT_EQ(f.List->ShowScope->ShowItems->Count(), 4);
    std::set<int> painted;
    f.List->ForEachShownItem([&](TUltraListShowObject*, int L, int, int I, const QRect&) {
        // The walk visits rows as well as blocks, so only level 0 is gathered.
        if (L == 0) painted.insert(I);
        return true;
    });
    EXPECT_EQ(painted, (std::set<int>{0, 1, 2, 3}));
    int l, i, p;
    QRect r;
    // Content does exist at 450, in block 4, but the point lies below the 400 px layer.
    EXPECT_FALSE(f.List->HitTest(QPoint(50, 450), l, r, i, p));
    // Scrolling re-collects the scope without measuring again.
    const int measured = f.List->Items()->Measured;
    f.Bar.setValue(450);
    EXPECT_EQ(f.List->Items()->Measured, measured);
    EXPECT_EQ(f.List->ShowScope->ShowItems->GetItem(0)->ShowIndex, 4);
    EXPECT_EQ(f.List->ShowScope->ShowItems->Count(), 5);  // 450..849 meets blocks 4..8
}

TEST(VirtualList, PaintsBackgroundAndShownItems) {
    ListFixture f(3);
    EXPECT_EQ(GrabbedPixel(&f.Host, 5, 5), HeaderColor);
    EXPECT_EQ(GrabbedPixel(&f.Host, 290, 25), RowColor);
    EXPECT_EQ(GrabbedPixel(&f.Host, 5, 350), 0xFFEEEEEEu);  // below the last block
    // The selected row covers 40 to 59, so the pixel read at y = 45 also proves that selecting
    // repaints the row.
    f.List->SelectItem(1, 0, 1);
    EXPECT_EQ(GrabbedPixel(&f.Host, 290, 45), f.List->ItemObject->SelectedColor);
}

TEST(VirtualList, ScrollIntoViewModes) {
    ListFixture f(20);                    // 2000 px
    f.List->ScrollIntoView(0, -1, 2, 1);  // fully visible: nothing
    EXPECT_EQ(f.List->ScrollTop, 0);
    f.List->ScrollIntoView(0, -1, 7, 1);  // mode 1: to the top
    EXPECT_EQ(f.List->ScrollTop, 700);
    EXPECT_EQ(f.Bar.value(), 700);
    f.List->ScrollIntoView(0, -1, 2, 1);  // above the viewport, mode 1
    EXPECT_EQ(f.List->ScrollTop, 200);
    f.List->ScrollIntoView(0, -1, 12, 0);  // after the last shown: bottom + 32
    // Content 832 to 1231 is shown, so only the first 32 px of block 12 (1200 to 1299) come into
    // view.
    EXPECT_EQ(f.List->ScrollTop, 1200 - 400 + 32);
    f.List->ScrollIntoView(0, -1, 3, 0);  // before the shown ones: to the top
    EXPECT_EQ(f.List->ScrollTop, 300);
    f.List->ScrollIntoView(1, 15, 2, 1);  // a row
    // Block 15 starts at 1500; its header takes 20 px and the two rows before row 2 take 40.
    EXPECT_EQ(f.List->ScrollTop, 1500 + 20 + 40);
    f.List->ScrollIntoView(0, -1, 99, 1);  // no such item
    EXPECT_EQ(f.List->ScrollTop, 1560);
    f.List->ScrollIntoView(0, -1, 19, 1);  // clamped at the end
    // Block 19 starts at 1900, but 2000 - 400 = 1600 is the furthest the list can scroll.
    EXPECT_EQ(f.List->ScrollTop, 1600);
}

TEST(ListSelection, CtrlAndShiftToggleRows) {
    // Shift acts just like Ctrl: it toggles the clicked row and selects no range, so row 1 between
    // the two clicks stays unselected.
    for (Qt::KeyboardModifier mod : {Qt::ControlModifier, Qt::ShiftModifier}) {
        ListFixture f(5);
        Click(&f.Host, ListFixture::Row(0, 0));
        Click(&f.Host, ListFixture::Row(0, 2), mod);
        EXPECT_TRUE(f.Has(1, 0, 0));
        EXPECT_TRUE(f.Has(1, 0, 2));
        EXPECT_EQ(f.Count(), 2);
        Click(&f.Host, ListFixture::Row(0, 0), mod);
        EXPECT_FALSE(f.Has(1, 0, 0));
        EXPECT_TRUE(f.Has(1, 0, 2));
        EXPECT_EQ(f.Count(), 1);
        // Deselecting a row by clicking it also takes the focus away. The FocusedItem object
        // remains and only its address is emptied, so it can be read without a null check.
        EXPECT_TRUE(f.List->Selection->FocusedItem->ItemData->IsEmpty());
        // One event for each click, including the one that deselected.
        EXPECT_EQ(f.Selected, 3);
    }
}

TEST(ListSelection, GroupBlockIsSelectedAlone) {
    ListFixture f(5);
    Click(&f.Host, ListFixture::Row(0, 0));
    Click(&f.Host, ListFixture::Row(1, 1), Qt::ControlModifier);
    // Ctrl would add a row, but a block cannot share the selection with rows: both rows are
    // dropped and the block stands alone.
    Click(&f.Host, ListFixture::Header(2), Qt::ControlModifier);
    EXPECT_EQ(f.Count(), 1);
    EXPECT_TRUE(f.Has(0, -1, 2));
}

TEST(ListSelection, PlainClickOnASelectedRowKeepsTheOthers) {
    ListFixture f(5);
    Click(&f.Host, ListFixture::Row(0, 0));
    Click(&f.Host, ListFixture::Row(0, 1), Qt::ControlModifier);
    Click(&f.Host, ListFixture::Row(0, 3), Qt::ControlModifier);
    // The focus is on row 3 now, the last one clicked, so the next click on row 1 moves it while
    // the selection stays the same.
    const int events = f.Selected;
    Click(&f.Host, ListFixture::Row(0, 1));
    EXPECT_EQ(f.Count(), 3);
    EXPECT_TRUE(f.List->Selection->FocusedItem->ItemData->SameAddress(1, 0, 1));
    EXPECT_EQ(f.Selected, events + 1);       // the focus moved
    Click(&f.Host, ListFixture::Row(0, 1));  // again: nothing changes
    EXPECT_EQ(f.Selected, events + 1);
    Click(&f.Host, ListFixture::Row(1, 0));  // a plain click elsewhere
    EXPECT_EQ(f.Count(), 1);
}

TEST(ListSelection, PressOnEmptySpaceClearsWithoutAnEvent) {
    ListFixture f(3);  // 300 px in 400: empty below
    Click(&f.Host, ListFixture::Row(0, 0));
    Click(&f.Host, ListFixture::Row(1, 0), Qt::ControlModifier);
    const int events = f.Selected;
    Click(&f.Host, QPoint(50, 350));
    EXPECT_EQ(f.Count(), 0);
    // The selection went from two rows to none, yet OnItemSelected stayed silent; a handler cannot
    // rely on it to learn of a cleared selection.
    EXPECT_EQ(f.Selected, events);
    EXPECT_EQ(GrabbedPixel(&f.Host, 290, 25), RowColor);
}

TEST(ListSelection, ClickFiresOnClickOnlyOnThePressedItem) {
    ListFixture f(5);
    int clicks = 0;
    f.List->OnClick = [&](TUltraComponent*) { ++clicks; };
    Click(&f.Host, ListFixture::Row(0, 0));
    EXPECT_EQ(clicks, 2);  // the host's click routing and the list's own
    Press(&f.Host, ListFixture::Row(0, 0));
    // Released on another row than the one pressed, so the list raises no click of its own and the
    // count grows by one instead of two.
    Release(&f.Host, ListFixture::Row(0, 1));
    EXPECT_EQ(clicks, 3);  // only the host's routing
}

TEST(ListSelection, DragStartsAfterMoreThanFivePixels) {
    ListFixture f(5);
    f.List->DragEnabled = true;
    int started = 0;
    // DragStarter is one function shared by all hosts. It is replaced so that no real platform
    // drag begins, and put back at the end for the tests that follow.
    const auto saved = TCustomPaintBox32::DragStarter();
    TCustomPaintBox32::DragStarter() = [&](TCustomPaintBox32*, TCustomLayer32* L) {
        EXPECT_EQ(L, f.List);
        ++started;
    };
    const QPoint p = ListFixture::Row(0, 1);
    Press(&f.Host, p);
    // The distance is taken per axis: (5, 5) is about 7 px along the diagonal and still starts
    // nothing, while 6 px along x alone does.
    Move(&f.Host, p + QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(started, 0);
    Move(&f.Host, p + QPoint(6, 0), Qt::LeftButton);
    EXPECT_EQ(started, 1);
    Move(&f.Host, p + QPoint(9, 0), Qt::LeftButton);  // already dragging
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(f.List->RubberBanding);
    // The replaced starter runs no drag that could finish by itself, so the test has to report the
    // end to the host before releasing the button.
    f.Host.EndLayerDrag(nullptr, 0, 0);
    Release(&f.Host, p);
    TCustomPaintBox32::DragStarter() = saved;
}

TEST(ListSelection, RubberBandStartsAfterMoreThanFivePixelsAndFollowsTheCursor) {
    ListFixture f(5);
    const QPoint p = ListFixture::Header(0);  // (50, 10)
    Press(&f.Host, p);
    // Exactly 5 px is still a click; the limit has to be exceeded.
    Move(&f.Host, p + QPoint(0, -5), Qt::LeftButton);
    EXPECT_FALSE(f.List->RubberBanding);
    // The band runs from y = 10 to 55. It meets rows 0 (20 to 39) and 1 (40 to 59) and stops short
    // of row 2 at 60.
    Move(&f.Host, QPoint(60, 55), Qt::LeftButton);  // crosses rows 0 and 1 of block 0
    ASSERT_TRUE(f.List->RubberBanding);
    EXPECT_TRUE(f.Has(1, 0, 0));
    EXPECT_TRUE(f.Has(1, 0, 1));
    EXPECT_FALSE(f.Has(1, 0, 2));
    // The selection is worked out afresh from the present band, so rows it no longer touches are
    // dropped and not kept from earlier moves.
    Move(&f.Host, QPoint(60, 30), Qt::LeftButton);  // back: row 1 is left again
    EXPECT_TRUE(f.Has(1, 0, 0));
    EXPECT_FALSE(f.Has(1, 0, 1));
    Release(&f.Host, QPoint(60, 30));
    EXPECT_FALSE(f.List->RubberBanding);
    EXPECT_TRUE(f.Has(1, 0, 0));
}

TEST(ListSelection, RubberBandIsDrawnTranslucentWithAWhiteOutline) {
    ListFixture f(3);
    // The three blocks end at 300, so the whole band lies over plain background and the colours
    // can be calculated.
    Press(&f.Host, QPoint(20, 310));
    Move(&f.Host, QPoint(200, 390), Qt::LeftButton);
    ASSERT_TRUE(f.List->RubberBanding);
    const QImage img = f.Host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QDir dir(QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots"));
    QDir().mkpath(dir.path());
    img.save(dir.filePath(QStringLiteral("layers_rubberband.png")));
    // 0x64BFBFBF over 0xEEEEEE: 238 + (191 - 238) * 100 / 255 = 219.6.
    const QRgb inside = img.pixel(100, 350);
    EXPECT_NEAR(qRed(inside), 220, 1);
    EXPECT_EQ(qRed(inside), qBlue(inside));
    // The outline, white at alpha 200, over the band or the background.
    const QRgb edge = img.pixel(20, 350);
    // White at 200 / 255 gives about 248 over the band (220) and about 251 over the background
    // (238). The limits accept either, but not the bare background or pure white.
    EXPECT_GE(qRed(edge), 246);
    EXPECT_LE(qRed(edge), 252);
    EXPECT_EQ(TColor32(img.pixel(100, 395)), 0xFFEEEEEEu);  // outside the band
    EXPECT_EQ(TColor32(img.pixel(250, 350)), 0xFFEEEEEEu);
    Release(&f.Host, QPoint(200, 390));
    EXPECT_EQ(GrabbedPixel(&f.Host, 100, 350), 0xFFEEEEEEu);
}

TEST(ListSelection, RightClickPopsTheMenuOnlyOverAnItem) {
    ListFixture f(3);
    QMenu menu;
    menu.addAction(QStringLiteral("x"));
    f.List->PopupMenu = &menu;
    int asked = 0;
    f.List->OnContentPopup = [&](TUltraComponent*, QPoint, bool& Handled) {
        ++asked;
        // Leaving Handled false lets the list go on and show PopupMenu itself.
        Handled = false;
    };
    Press(&f.Host, QPoint(50, 350), Qt::RightButton);
    Release(&f.Host, QPoint(50, 350), Qt::RightButton);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(menu.isVisible());
    Press(&f.Host, ListFixture::Row(1, 1), Qt::RightButton);
    Release(&f.Host, ListFixture::Row(1, 1), Qt::RightButton);
    EXPECT_EQ(asked, 1);
    // The menu is open and control is back here, so it was shown without waiting for a choice; the
    // test must close it.
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

TEST(ListSelection, DoubleClickSwallowsThePlatformsExtraPress) {
    ListFixture f(3);
    int downs = 0, dbl = 0;
    f.List->OnMouseDown = [&](TUltraComponent*, TMouseButton, TShiftState, int, int) { ++downs; };
    f.List->OnDblClick = [&](TUltraComponent*) { ++dbl; };
    const QPoint p = ListFixture::Row(0, 0);
    Click(&f.Host, p);
    // For the second press of a double click Qt sends MouseButtonDblClick in place of
    // MouseButtonPress. It must raise OnDblClick without a second OnMouseDown, hence one down in
    // all.
    SendMouse(&f.Host, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Release(&f.Host, p);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(dbl, 1);
    // Only that one press is swallowed: the next ordinary press counts again.
    Press(&f.Host, p);
    Release(&f.Host, p);
    EXPECT_EQ(downs, 2);
}

TEST(ListSelection, HotItemFollowsButtonHeldMovesAndClearsOnLeave) {
    ListFixture f(3);
    Press(&f.Host, ListFixture::Row(0, 0), Qt::RightButton);
    // Moving with the right button held takes the hot item from row 0 to row 3.
    Move(&f.Host, ListFixture::Row(0, 3), Qt::RightButton);
    EXPECT_TRUE(f.List->Selection->HotItem->ItemData->SameAddress(1, 0, 3));
    Release(&f.Host, ListFixture::Row(0, 3), Qt::RightButton);
    // Called directly, as no event sent here takes the cursor off the layer.
    f.List->MouseLeave();
    EXPECT_TRUE(f.List->Selection->HotItem->ItemData->IsEmpty());
}

TEST(ListSelection, EntriesAreReadByIndex) {
    ListFixture f(3);
    Click(&f.Host, ListFixture::Row(0, 0));
    Click(&f.Host, ListFixture::Row(2, 3), Qt::ControlModifier);
    TUltraListShowSelectedItemsObject* s = f.List->Selection.get();
    ASSERT_EQ(s->GetCount(), 2);
    // An index outside 0 to GetCount() - 1 gives a null pointer, so callers must check before
    // using the entry.
    EXPECT_EQ(s->GetItem(-1), nullptr);
    EXPECT_EQ(s->GetItem(2), nullptr);
    // Entries keep the order in which they were selected, so the Ctrl click is entry 1.
    EXPECT_TRUE(s->GetItem(1)->ItemData->SameAddress(1, 2, 3));
    EXPECT_TRUE(s->GetItem(1)->Selected());
}

TEST(VirtualList, SampleScreenshot) {
    ListFixture f(30, 480, 360);
    Click(&f.Host, ListFixture::Row(0, 1));
    Click(&f.Host, ListFixture::Row(1, 2), Qt::ControlModifier);
    // Scrolled only after the clicks, since Row assumes an unscrolled list. Row 1 of block 0 (40
    // to 59) is then above the viewport, and the picture shows only the second selected row, at 96
    // to 115.
    f.Bar.setValue(64);
    const QDir dir(QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots"));
    QDir().mkpath(dir.path());
    // Only the saving is checked; the picture itself is compared with nothing.
    EXPECT_TRUE(f.Host.grab().save(dir.filePath(QStringLiteral("layers_list.png"))));
}
