// The layer host: back buffer sizing, painting order, the picture behind
// the layers, and the routing of mouse, wheel and drag input.
#include "layers/image32.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "blocklist.h"

using namespace zyntest;

namespace {

// A layer that fills its rectangle with a colour and records its input.
class TRecLayer : public TCustomLayer32 {
public:
    TRecLayer(TCustomPaintBox32* Host, QRect R, TColor32 C) : TCustomLayer32(Host), Color(C) { SetBounds(R); }
    TColor32 Color;
    // Coordinates are logged as they arrive, relative to the host and not to the layer: a layer at
    // x 100 logs "move 150,50" for host point 150,50.
    QStringList Log;
    void Paint(TBitmap32* B) override {
        TCustomLayer32::Paint(B);
        B->FillRect(GetBounds(), Color);
    }
    bool MouseDown(TMouseButton, TShiftState, int X, int Y) override {
        Log << QStringLiteral("down %1,%2").arg(X).arg(Y);
        return true;
    }
    bool MouseMove(TShiftState, int X, int Y) override {
        Log << QStringLiteral("move %1,%2").arg(X).arg(Y);
        return true;
    }
    bool MouseUp(TMouseButton, TShiftState, int X, int Y) override {
        Log << QStringLiteral("up %1,%2").arg(X).arg(Y);
        return true;
    }
    void MouseEnter() override { Log << QStringLiteral("enter"); }
    void MouseLeave() override { Log << QStringLiteral("leave"); }
    void MouseWheel(int Lines) override { Log << QStringLiteral("wheel %1").arg(Lines); }
    void Click() override { Log << QStringLiteral("click"); }
    void DblClick() override { Log << QStringLiteral("dblclick"); }
    void DoEndDrag(QObject*, int, int) override { Log << QStringLiteral("enddrag"); }
};

TColor32 ScreenPixel(QWidget* W, int X, int Y) {
    // Grabbing renders the widget anew, so each call costs a full paint and can raise paint
    // counters. The fixed format makes the pixel comparable with a TColor32 constant, alpha in the
    // top byte.
    const QImage img = W->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return TColor32(img.pixel(X, Y));
}

void SaveShot(QWidget* W, const QString& Name) {
    const QString dir = QStringLiteral(ZYN_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(dir);
    W->grab().save(dir + QLatin1Char('/') + Name);
}

}  // namespace

TEST(LayerHost, WithoutLayersOnlyItsOwnContentIsPainted) {
    TCustomPaintBox32 host;
    host.resize(100, 60);
    host.Color = QColor(0x12, 0x34, 0x56);
    int painted = 0;
    // The handler draws straight into the back buffer. The count is only checked to be above zero,
    // because the test does not depend on how many paints one grab causes.
    host.OnPaintBuffer = [&](TUltraComponent*, TBitmap32* B) {
        ++painted;
        B->FillRect(10, 10, 20, 20, 0xFFFF0000);
    };
    EXPECT_EQ(ScreenPixel(&host, 15, 15), 0xFFFF0000u);
    EXPECT_GT(painted, 0);
    // The plain host's buffer matches the client exactly; the slack tested further down belongs to
    // TImage32.
    EXPECT_EQ(host.Buffer.Width(), 100);
    EXPECT_EQ(host.Buffer.Height(), 60);
}

TEST(LayerHost, OwnContentIsSkippedWhenLayersCoverTheClient) {
    TCustomPaintBox32 host;
    host.resize(100, 60);
    // Neither layer covers the client alone: this one takes rows 0 to 29 and the next 30 to 59, so
    // the host has to judge them together. Hiding one frees half the client and brings back
    // exactly one paint of the host's own content.
    auto* a = new TRecLayer(&host, QRect(0, 0, 100, 30), 0xFF00FF00);
    new TRecLayer(&host, QRect(0, 30, 100, 30), 0xFF0000FF);
    const int before = host.PaintWindowCount();
    host.grab();
    EXPECT_EQ(host.PaintWindowCount(), before);
    a->Visible = false;  // part of the client is free again
    host.grab();
    EXPECT_EQ(host.PaintWindowCount(), before + 1);
}

TEST(LayerHost, LaterLayerIsDrawnOverEarlierOneButTheEarlierGetsThePress) {
    TCustomPaintBox32 host;
    host.resize(100, 100);
    auto* a = new TRecLayer(&host, QRect(0, 0, 60, 60), 0xFF00FF00);
    auto* b = new TRecLayer(&host, QRect(40, 40, 60, 60), 0xFF0000FF);
    EXPECT_EQ(host.Layers->GetLayer(0), a);
    EXPECT_EQ(host.Layers->GetLayer(1), b);
    // Indexes outside the list give null, so callers can probe without checking the range first.
    EXPECT_EQ(host.Layers->GetLayer(-1), nullptr);
    EXPECT_EQ(host.Layers->GetLayer(2), nullptr);
    EXPECT_EQ(ScreenPixel(&host, 50, 50), 0xFF0000FFu);
    EXPECT_EQ(ScreenPixel(&host, 10, 10), 0xFF00FF00u);
    // The point lies in both layers, which overlap from 40 to 59. Painting runs up the list, so
    // the last layer ends on top, while the hit test takes the first match, so the lower index
    // gets the press. Changing either order changes what users can reach.
    Press(&host, QPoint(50, 50));
    EXPECT_EQ(a->Log, QStringList{QStringLiteral("down 50,50")});
    EXPECT_TRUE(b->Log.isEmpty());
}

TEST(LayerHost, ZeroSizedAndInvisibleLayersAreNeitherPaintedNorHit) {
    TCustomPaintBox32 host;
    host.resize(100, 100);
    // The point 10,20 sits on this layer's left edge, yet a width of 0 contains no pixel. The
    // hidden layer covers the same point, so the null result shows that both are passed over.
    auto* z = new TRecLayer(&host, QRect(10, 10, 0, 50), 0xFFFF0000);
    auto* hidden = new TRecLayer(&host, QRect(0, 0, 100, 100), 0xFFFF0000);
    hidden->Visible = false;
    EXPECT_EQ(host.LayerAtPoint(QPoint(10, 20)), nullptr);
    EXPECT_NE(ScreenPixel(&host, 10, 20), 0xFFFF0000u);
    Press(&host, QPoint(10, 20));
    EXPECT_TRUE(z->Log.isEmpty());
    EXPECT_TRUE(hidden->Log.isEmpty());
}

TEST(LayerHost, CapturedLayerGetsMovesAndReleaseEvenWhenInvisible) {
    TCustomPaintBox32 host;
    host.resize(200, 100);
    auto* a = new TRecLayer(&host, QRect(0, 0, 100, 100), 0xFF00FF00);
    auto* b = new TRecLayer(&host, QRect(100, 0, 100, 100), 0xFF0000FF);
    Press(&host, QPoint(10, 10));
    // TRecLayer takes no capture in its own MouseDown, so the test takes it here. From now on the
    // position no longer decides who gets moves and the release, and neither does visibility.
    a->SetMouseCapture();
    a->Visible = false;
    Move(&host, QPoint(150, 50), Qt::LeftButton);
    Release(&host, QPoint(150, 50));
    EXPECT_EQ(a->Log, (QStringList{"down 10,10", "move 150,50", "up 150,50"}));
    // b was entered and is under the cursor for the host's click, but the
    // move and the release went to the capture.
    EXPECT_EQ(b->Log, (QStringList{"enter", "click"}));
    // With the capture given back, the hit test decides again and the next move reaches b. The
    // capture lasts until this call; the release of the button did not end it.
    a->ReleaseMouseCapture();
    Move(&host, QPoint(160, 50));
    EXPECT_EQ(b->Log.last(), QStringLiteral("move 160,50"));
}

TEST(LayerHost, EnterAndLeaveFollowTheCursor) {
    TCustomPaintBox32 host;
    host.resize(200, 100);
    auto* a = new TRecLayer(&host, QRect(0, 0, 100, 100), 0xFF00FF00);
    auto* b = new TRecLayer(&host, QRect(100, 0, 100, 100), 0xFF0000FF);
    Move(&host, QPoint(10, 10));
    Move(&host, QPoint(20, 10));
    Move(&host, QPoint(120, 10));
    // The second move inside a brings no second "enter", and the layer being left hears nothing of
    // the move that leaves it. That move goes to b, after b's own "enter".
    EXPECT_EQ(a->Log, (QStringList{"enter", "move 10,10", "move 20,10", "leave"}));
    EXPECT_EQ(b->Log, (QStringList{"enter", "move 120,10"}));
    EXPECT_EQ(host.MouseOverLayer, b);
}

TEST(LayerHost, DoubleClickIsRoutedAsDblClickThenThePress) {
    TCustomPaintBox32 host;
    host.resize(100, 100);
    auto* a = new TRecLayer(&host, QRect(0, 0, 100, 100), 0xFF00FF00);
    Click(&host, QPoint(5, 5));
    // Qt sends this event in place of the second press, so the host has to produce the layer's
    // "down" from it. Sending it directly keeps the test independent of the system's double-click
    // time.
    SendMouse(&host, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    Release(&host, QPoint(5, 5));
    // A click is reported before the "up" of the same release. The release after the double click
    // brings no further click.
    EXPECT_EQ(a->Log, (QStringList{"down 5,5", "click", "up 5,5", "dblclick", "down 5,5", "up 5,5"}));
}

TEST(LayerHost, WheelDeltasAddUpToWholeLines) {
    // This setting is global to the application and normally comes from the system, so it is fixed
    // here. Three lines per 120 units make 40 units a line.
    QApplication::setWheelScrollLines(3);
    TCustomPaintBox32 host;
    host.resize(100, 100);
    auto* a = new TRecLayer(&host, QRect(0, 0, 50, 100), 0xFF00FF00);
    Wheel(&host, QPoint(10, 10), 120);
    Wheel(&host, QPoint(10, 10), -120);
    EXPECT_EQ(a->Log, (QStringList{"wheel 3", "wheel -3"}));
    a->Log.clear();
    // The running sums are 15, 30, 45 (one line, 5 left), 20, 35, 50 (one line, 10 left), 25, 40
    // (one line, 0 left). Events that do not fill a line are kept back and not sent as "wheel 0".
    for (int i = 0; i < 8; ++i) Wheel(&host, QPoint(10, 10), 15);  // a touchpad
    EXPECT_EQ(a->Log, (QStringList{"wheel 1", "wheel 1", "wheel 1"}));
    a->Log.clear();
    Wheel(&host, QPoint(80, 10), 120);  // over no layer
    EXPECT_TRUE(a->Log.isEmpty());
}

TEST(LayerHost, WheelLinesPerDelta) {
    struct Case {
        int ScrollLines, Delta, Lines, Rest;
    };
    // One line takes 120 / ScrollLines units. With 3 lines, 50 units give one line of 40 and leave
    // 10; -50 mirrors this with -1 and -10, so the remainder keeps the sign of the movement. With
    // 120 lines a single unit is a line.
    const Case cases[] = {
        {3, 120, 3, 0},   {3, -120, -3, 0}, {3, 50, 1, 10},  {3, -50, -1, -10},
        {1, 119, 0, 119}, {0, 120, 1, 0},   {-5, 120, 1, 0}, {121, 240, 2, 0},  // outside 1..120: one line
        {120, 5, 5, 0},
    };
    for (const Case& c : cases) {
        // The remainder is passed by reference and carried from call to call, so each case starts
        // from zero.
        int rest = 0;
        EXPECT_EQ(TCustomPaintBox32::WheelLines(rest, c.Delta, c.ScrollLines), c.Lines)
            << c.ScrollLines << " " << c.Delta;
        EXPECT_EQ(rest, c.Rest) << c.ScrollLines << " " << c.Delta;
    }
}

TEST(LayerHost, SecondLayerDragWhileOneRunsStartsNothing) {
    TCustomPaintBox32 host;
    auto* a = new TRecLayer(&host, QRect(0, 0, 50, 50), 0xFF00FF00);
    auto* b = new TRecLayer(&host, QRect(50, 0, 50, 50), 0xFF00FF00);
    int started = 0;
    // The starter is shared by all hosts. It has to be put back at the end, because the
    // replacement refers to the local counter and would outlive it.
    const auto saved = TCustomPaintBox32::DragStarter();
    TCustomPaintBox32::DragStarter() = [&](TCustomPaintBox32*, TCustomLayer32*) { ++started; };
    host.BeginLayerDrag(a, true, -1);
    host.BeginLayerDrag(b, true, -1);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(host.DragLayer, a);
    // Ending the drag clears DragLayer and tells the layer that was dragged, not b, whose start
    // was turned down. The cleared pointer is what lets the next BeginLayerDrag through.
    host.EndLayerDrag(nullptr, 0, 0);
    EXPECT_EQ(host.DragLayer, nullptr);
    EXPECT_EQ(a->Log, QStringList{"enddrag"});
    host.BeginLayerDrag(b, true, -1);
    EXPECT_EQ(started, 2);
    TCustomPaintBox32::DragStarter() = saved;
}

TEST(LayerHost, UnpairedEndUpdateRaisesOurException) {
    TCustomPaintBox32 host;
    host.BeginUpdate();
    EXPECT_NO_THROW(host.EndUpdate());
    try {
        host.EndUpdate();
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test;
        // it does not throw into the catch below.
        FAIL() << "no exception";
    } catch (const EUltraException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unpaired TCustomPaintBox32.EndUpdate"));
    }
}

TEST(LayerHost, FailingLayerPaintIsLoggedAndTheHostGoesOn) {
    TCustomPaintBox32 host;
    host.resize(50, 50);
    auto* a = new TRecLayer(&host, QRect(0, 0, 50, 50), 0xFF00FF00);
    a->OnPaint = [](TUltraComponent*, TBitmap32*) { throw EUltraException(QStringLiteral("broken")); };
    EXPECT_NO_THROW(host.grab());
    // The same host and layer are painted again, which shows that the exception left no state
    // behind that stops later paints.
    a->OnPaint = nullptr;
    EXPECT_EQ(ScreenPixel(&host, 5, 5), 0xFF00FF00u);
}

TEST(LayerHost, LayerCoordinatesRoundTripThroughTheScreen) {
    TCustomPaintBox32 host;
    auto* a = new TRecLayer(&host, QRect(30, 40, 50, 50), 0xFF00FF00);
    const QPoint p(123, 456);
    EXPECT_EQ(a->LayerToScreen(a->ScreenToLayer(p)), p);
    // The screen point is built from the host's own position, since the test cannot know where the
    // window lies. Host point 31,42 less the layer's origin 30,40 gives 1,2.
    EXPECT_EQ(a->ScreenToLayer(host.mapToGlobal(QPoint(31, 42))), QPoint(1, 2));
}

// ---- the image host

TEST(ImageHost, BufferKeepsFortyPixelsOfSlack) {
    TImage32 host;
    host.resize(460, 100);
    host.grab();
    host.resize(500, 100);
    host.grab();
    ASSERT_EQ(host.Buffer.Width(), 500);
    // The buffer starts at 500. Client 520 does not fit, so it becomes 520 + 40 = 560, and stays
    // while the excess is at most 40. At 519 the excess is 41, so it shrinks to the exact 519.
    // Client 560 grows it to 600, and 558 leaves 42 over and shrinks it again.
    const std::pair<int, int> steps[] = {{520, 560}, {520, 560}, {519, 519}, {560, 600}, {558, 558}};
    for (auto [client, buffer] : steps) {
        host.resize(client, 100);
        host.grab();
        EXPECT_EQ(host.Buffer.Width(), buffer) << client;
    }
    TImage32 other;
    other.resize(460, 100);
    other.grab();
    other.resize(501, 100);
    other.grab();
    // The grab at 460 already left a buffer of 500, so 501 is the first width that does not fit:
    // 501 + 40 = 541.
    EXPECT_EQ(other.Buffer.Width(), 541);
}

TEST(ImageHost, BitmapRectangles) {
    struct Case {
        int PW, PH, CW, CH;
        double Scale;
        TScaleMode Mode;
        TBitmapAlign Align;
        QRect Want;
    };
    // The first case scales 100x50 by 1.5 to 150x75; the offsets (301 - 150) / 2 = 75.5 and (200 -
    // 75) / 2 = 62.5 lose their halves. smResize keeps the proportions, so 200x100 becomes 100x50
    // in a square of 100, while smStretch fills the client. For baTile the result is a single tile
    // at the origin, and an empty client gives an empty rectangle.
    const Case cases[] = {
        {100, 50, 301, 200, 1.5, smScale, baCenter, QRect(75, 62, 150, 75)},
        {200, 100, 100, 100, 1.0, smResize, baTopLeft, QRect(0, 0, 100, 50)},
        {200, 100, 100, 100, 1.0, smResize, baCenter, QRect(0, 25, 100, 50)},
        {100, 200, 100, 100, 1.0, smResize, baCenter, QRect(25, 0, 50, 100)},
        {10, 10, 100, 80, 1.0, smStretch, baCenter, QRect(0, 0, 100, 80)},
        {10, 10, 100, 80, 1.0, smNormal, baCenter, QRect(45, 35, 10, 10)},
        {10, 10, 100, 80, 1.0, smNormal, baTile, QRect(0, 0, 10, 10)},
        {5, 5, 0, 80, 1.0, smNormal, baCenter, QRect(0, 0, 0, 0)},
        {5, 5, 100, 80, 2.5, smScale, baTopLeft, QRect(0, 0, 12, 12)},  // 12.5 rounds to even
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcBitmapRect(c.PW, c.PH, c.CW, c.CH, c.Scale, c.Mode, c.Align), c.Want)
            << c.PW << "x" << c.PH << " in " << c.CW << "x" << c.CH;
}

TEST(ImageHost, ScaleNeverGoesBelowOneThousandth) {
    TImage32 host;
    // Zero and negative scales are raised to the lower limit, not refused.
    host.SetScale(0);
    EXPECT_DOUBLE_EQ(host.Scale(), 0.001);
    host.SetScale(-3);
    EXPECT_DOUBLE_EQ(host.Scale(), 0.001);
}

TEST(ImageHost, PictureIsCentredWithBackgroundAroundIt) {
    TImage32 host;
    host.resize(100, 80);
    host.Color = QColor(0x20, 0x20, 0x20);
    TBitmap32 pic;
    pic.SetSize(10, 10);
    pic.Clear(0xFFFF0000);
    host.SetBitmap(pic);
    host.SetBitmapAlign(baCenter);
    // The picture covers x 45 to 54 and y 35 to 44. The points are its first and last pixel and
    // their neighbours just outside, so a shift by one pixel fails.
    EXPECT_EQ(ScreenPixel(&host, 45, 35), 0xFFFF0000u);
    EXPECT_EQ(ScreenPixel(&host, 54, 44), 0xFFFF0000u);
    EXPECT_EQ(ScreenPixel(&host, 44, 35), 0xFF202020u);
    EXPECT_EQ(ScreenPixel(&host, 55, 44), 0xFF202020u);
    EXPECT_EQ(ScreenPixel(&host, 0, 0), 0xFF202020u);
}

TEST(ImageHost, TilingCoversTheClient) {
    TImage32 host;
    // The client is no multiple of the 10 pixel tile, so cut-off tiles at the right and bottom
    // edges are checked too. The odd corner pixel set below shows where each tile starts.
    host.resize(35, 25);
    TBitmap32 pic;
    pic.SetSize(10, 10);
    pic.Clear(0xFF0000FF);
    pic.SetPixel(0, 0, 0xFFFFFF00);
    host.SetBitmap(pic);
    host.SetBitmapAlign(baTile);
    // One grab serves all 875 pixels; ScreenPixel would paint the host again for each of them.
    const QImage img = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 35; ++x) {
            const TColor32 want = (x % 10 == 0 && y % 10 == 0) ? 0xFFFFFF00u : 0xFF0000FFu;
            ASSERT_EQ(TColor32(img.pixel(x, y)), want) << x << "," << y;
        }
}

TEST(ImageHost, AutoSizeFollowsTheScaledPicture) {
    TImage32 host;
    host.AutoSize = true;
    host.SetScaleMode(smScale);
    host.SetScale(2.0);
    TBitmap32 pic;
    pic.SetSize(30, 20);
    // Mode and scale are already set, so 30x20 becomes 60x40 here, without waiting for a paint.
    host.SetBitmap(pic);
    EXPECT_EQ(host.size(), QSize(60, 40));
}

TEST(ImageHost, SampleScreenshot) {
    TImage32 host;
    host.resize(320, 200);
    TBitmap32 pic;
    pic.SetSize(16, 16);
    pic.Clear(0xFFDDE4EE);
    // Two squares on the diagonal of a 16x16 tile make a checkerboard once the tile is repeated.
    pic.FillRect(0, 0, 8, 8, 0xFFC8D2E0);
    pic.FillRect(8, 8, 16, 16, 0xFFC8D2E0);
    host.SetBitmap(pic);
    host.SetBitmapAlign(baTile);
    auto* a = new TRecLayer(&host, QRect(20, 20, 120, 80), 0xFF3060A0);
    auto* b = new TRecLayer(&host, QRect(100, 60, 160, 100), 0xFFE08020);
    (void)a;
    (void)b;
    SaveShot(&host, QStringLiteral("layers_host.png"));
    // The point lies where both layers overlap, so the later one must show.
    EXPECT_EQ(ScreenPixel(&host, 120, 80), 0xFFE08020u);
}
