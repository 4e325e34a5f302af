// The alpha glyph controls: the blend's bytes, opaque and transparent glyph
// views, and the five-frame button driven by the mouse.
#include "widgets/glyphview.h"
#include "widgets/ultratransbutton.h"

#include <QCursor>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// One byte of the blend as the formula gives it.
int BlendByte(int a, int s, int d) { return (a * s + 128) / 256 + ((255 - a) * d + 128) / 256; }

// The two ends are handled apart because the formula is not exact there. With alpha 255 over
// black, a byte of 255 would give (255 * 255 + 128) / 256 = 254, and with alpha 0 a white
// background would also drop to 254.
QRgb Expected(QRgb src, QRgb dst) {
    const int a = qAlpha(src);
    if (a == 0) return dst;
    if (a == 255) return src;
    // The alpha byte is blended with the source alpha as its own source value: 128 over an opaque
    // 255 gives 64 + 127 = 191. The blend's result is therefore not always opaque.
    return qRgba(BlendByte(a, qRed(src), qRed(dst)), BlendByte(a, qGreen(src), qGreen(dst)),
                 BlendByte(a, qBlue(src), qBlue(dst)), BlendByte(a, a, qAlpha(dst)));
}

TEST(AlphaBlend, RowMatchesTheByteFormulaForEveryAlphaEdge) {
    // Both ends, the values next to them and the two around the middle, where a wrong rounding or
    // shortcut would show first.
    const int alphas[] = {0, 1, 127, 128, 254, 255};
    const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(1, 128, 254), qRgba(200, 17, 99, 0),
                            qRgba(3, 250, 77, 128)};
    for (int a : alphas) {
        for (QRgb sc : colours) {
            for (QRgb dst : colours) {
                // The source colour's own alpha is replaced by the one under test. The background
                // keeps its alpha, so backgrounds of alpha 0 and 128 are covered too.
                const QRgb src = (sc & 0x00FFFFFFu) | (QRgb(a) << 24);
                // The blend writes over the background in place, so it works on a copy and dst
                // stays whole for the expected value.
                QRgb out = dst;
                BlendAlphaRow(&src, &out, 1);
                EXPECT_EQ(out, Expected(src, dst)) << "alpha " << a << " src " << std::hex << src << " dst " << dst;
            }
        }
    }
}

// The format keeps colour and alpha apart, not multiplied together, so the pixels hold just the
// value that was passed in.
QImage Solid(int w, int h, QRgb argb) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(argb);
    return img;
}

TEST(GlyphView, HalfTransparentGlyphOverWhiteIsHalfway) {
    QWidget host;
    host.resize(120, 120);
    auto* view = new TGlyphView(&host);
    // This is the size before any glyph is set; the first glyph replaces it.
    EXPECT_EQ(view->size(), QSize(100, 100));
    view->SetColor(qRgb(255, 255, 255));
    view->SetGlyph(Solid(10, 8, qRgba(0, 0, 200, 128)));
    EXPECT_EQ(view->size(), QSize(10, 8));  // AutoSize takes the glyph's size

    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb want = Expected(qRgba(0, 0, 200, 128), qRgb(255, 255, 255));
    EXPECT_EQ(qRed(shot.pixel(5, 4)), qRed(want));
    EXPECT_EQ(qGreen(shot.pixel(5, 4)), qGreen(want));
    EXPECT_EQ(qBlue(shot.pixel(5, 4)), qBlue(want));
    // For red, the glyph gives (128 * 0 + 128) / 256 = 0 and the white gives (127 * 255 + 128) /
    // 256 = 127, which pins the expected value to a known number.
    EXPECT_EQ(qRed(want), 127);  // halfway between 0 and 255

    // A glyph of another format is drawn as it is.
    QImage plain(4, 4, QImage::Format_RGB888);
    plain.fill(QColor(10, 20, 30));
    view->SetGlyph(plain);
    EXPECT_EQ(view->grab().toImage().pixel(1, 1), qRgb(10, 20, 30));
}

// A parent that paints vertical stripes one pixel wide.
class StripedHost : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Neighbouring columns differ, so a background fetched one pixel off would give the wrong
        // colour everywhere.
        for (int x = 0; x < width(); ++x)
            p.fillRect(x, 0, 1, height(), x % 2 ? QColor(0, 200, 0) : QColor(200, 0, 200));
    }
};

TEST(GlyphView, TransparentViewBlendsOverWhatTheParentPainted) {
    StripedHost host;
    host.resize(60, 40);
    auto* view = new TGlyphView(&host);
    // The odd offset matters: if the view read the background in its own coordinates, even and odd
    // columns would change places.
    view->move(11, 7);
    const QRgb glyphPixel = qRgba(255, 255, 0, 100);
    view->SetGlyph(Solid(20, 20, glyphPixel));
    view->SetTransparent(true);

    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Columns in the host's coordinates. The view covers 11 to 30, so its first and last columns
    // are both checked.
    for (int x : {11, 12, 20, 30}) {
        const QRgb under = x % 2 ? qRgb(0, 200, 0) : qRgb(200, 0, 200);
        const QRgb want = Expected(glyphPixel, under) | 0xFF000000u;
        EXPECT_EQ(shot.pixel(x, 10), want) << "x " << x;
    }
    EXPECT_EQ(shot.pixel(4, 10), qRgb(200, 0, 200));  // outside the view: the stripes
    EXPECT_EQ(shot.pixel(5, 10), qRgb(0, 200, 0));

    // Opaque again: the glyph blends over the view's colour.
    view->SetColor(qRgb(0, 0, 0));
    // Only the return to opaque brings the view's own colour back into the blend; the stripes must
    // no longer show through.
    view->SetTransparent(false);
    const QImage opaque = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(opaque.pixel(12, 10), Expected(glyphPixel, qRgb(0, 0, 0)) | 0xFF000000u);
    // Two neighbouring columns were different over the stripes, so equal pixels mean that the
    // parent is fully covered.
    EXPECT_EQ(opaque.pixel(11, 10), opaque.pixel(12, 10));
}

// A strip of five opaque frames, each its own colour.
const QRgb kFrames[5] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 255, 255)};

// Frame f fills columns f * 40 to f * 40 + 39, so frame 2 covers 80 to 119. One flat colour per
// frame makes a single pixel enough to tell which one is shown.
QImage Strip() {
    QImage strip(200, 40, QImage::Format_ARGB32);
    for (int f = 0; f < 5; ++f)
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) strip.setPixel(f * 40 + x, y, kFrames[f]);
    return strip;
}

// Reads the middle of a 40 by 40 frame and forces it opaque so that it compares directly with
// kFrames.
QRgb Shown(TUltraTransButton* b) { return b->grab().toImage().pixel(20, 20) | 0xFF000000u; }

TEST(TransButton, StripFramesFollowTheMouse) {
    QWidget host;
    host.resize(200, 100);
    auto* button = new TUltraTransButton(&host);
    button->move(10, 10);
    button->SetGlyph(Strip());
    // The button takes the size of one frame, 200 / 5 = 40 wide, and not that of the whole strip.
    EXPECT_EQ(button->size(), QSize(40, 40));
    int clicks = 0;
    button->OnClick = [&](TUltraTransButton*) { ++clicks; };
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // A state's value is also the index of its frame in the strip, so the order of the states must
    // match the order of the pictures.
    EXPECT_EQ(Shown(button), kFrames[tbsNormal]);
    QTest::mouseMove(button, QPoint(20, 20));
    EXPECT_EQ(button->State(), tbsOver);
    EXPECT_EQ(Shown(button), kFrames[tbsOver]);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button->State(), tbsPress);
    EXPECT_EQ(Shown(button), kFrames[tbsPress]);
    QTest::mouseMove(button, QPoint(25, 25));  // held: stays pressed
    EXPECT_EQ(button->State(), tbsPress);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(25, 25));
    // The release goes back to normal although the mouse is still over the button; only a further
    // move makes it hover again.
    EXPECT_EQ(button->State(), tbsNormal);
    EXPECT_EQ(clicks, 1);

    QTest::mouseMove(button, QPoint(15, 15));  // the next move hovers again
    EXPECT_EQ(button->State(), tbsOver);
    // Leaving the button shows the normal frame at once.
    QTest::mouseMove(&host, QPoint(150, 80));
    EXPECT_EQ(button->State(), tbsNormal);
    EXPECT_EQ(Shown(button), kFrames[tbsNormal]);

    // A release away from the button is no click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    // The point is in the button's own coordinates and lies outside its 40 by 40 area, so the
    // count stays at the one earlier click.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(90, 90));
    EXPECT_EQ(clicks, 1);
}

TEST(TransButton, ManagerPutsForgottenHoverBackAndTracksButtons) {
    TTransButtonsManager* man = TTransButtonsManager::Instance();
    ASSERT_NE(man, nullptr);
    // The manager is shared by the whole process, so the test compares with the count found here
    // instead of expecting zero.
    const int before = man->ButtonCount();
    QWidget host;
    host.resize(200, 100);
    auto* inside = new TUltraTransButton(&host);
    auto* outside = new TUltraTransButton(&host);
    inside->setGeometry(0, 0, 40, 40);
    outside->setGeometry(100, 0, 40, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(man->ButtonCount(), before + 2);
    EXPECT_TRUE(man->Checking());

    // Both hovered, as after a leave the window never reported.
    inside->SetState(tbsOver);
    // The states are set directly, with no mouse events, so both buttons claim to be hovered
    // although the cursor can be over only one.
    outside->SetState(tbsOver);
    QCursor::setPos(inside->mapToGlobal(QPoint(5, 5)));
    // The check is called by hand, so the test need not wait for a timer. It goes by the real
    // cursor position, which the line above placed inside the first button.
    man->TimerCheck();
    EXPECT_EQ(inside->State(), tbsOver);
    EXPECT_EQ(outside->State(), tbsNormal);
    // Other states are left alone.
    outside->SetState(tbsPress);
    man->TimerCheck();
    // The cursor is not over this button, yet the pressed state stays: the check takes back only a
    // hover.
    EXPECT_EQ(outside->State(), tbsPress);

    delete outside;
    // A destroyed button leaves the manager's list by itself, so the timer check no longer meets
    // it.
    EXPECT_EQ(man->ButtonCount(), before + 1);
    EXPECT_EQ(man->IndexOfButton(outside), -1);
}

}  // namespace
