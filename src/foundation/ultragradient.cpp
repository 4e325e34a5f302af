/*
 * Draws a gradient between two colours into a QImage as a limited number of flat bands. The
 * setters store a property and, when it really changed, report it through Changed to OnChange;
 * none of them paints. Paint reads the current settings, splits the convergent orientations into
 * two halves and leaves the drawing to PaintBands, which gets each band's colour from BandColor
 * and its extent from UltraMulDiv. Painting reads the QRgb copies of the two colours, so these
 * must stay in step with the QColor fields.
 */
#include "foundation/ultragradient.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

int UltraMulDiv(int A, int B, int C) {
    if (C == 0) return -1;
    const int64_t p = static_cast<int64_t>(A) * B;
    const int64_t ap = std::llabs(p);
    const int64_t ac = std::llabs(static_cast<int64_t>(C));
    // Adding half the divisor before dividing rounds to nearest; both sides are doubled so an odd
    // C loses nothing. Signs are put back afterwards, which sends halves away from zero: 5 * 1 / 2
    // gives (10 + 2) / 4 = 3, and -5 * 1 / 2 gives -3.
    const int64_t q = (ap * 2 + ac) / (ac * 2);
    return static_cast<int>(((p < 0) != (C < 0)) ? -q : q);
}

// The QRgb copies are computed from the QColor members, which works because those are declared,
// and so initialised, first.
TUltraTwainColors::TUltraTwainColors()
    : FFromColor(QColor(0x80, 0x80, 0x80)), FToColor(Qt::black), FFromRgb(FFromColor.rgb()), FToRgb(FToColor.rgb()) {}

void TUltraTwainColors::SetFromColor(const QColor& Value) {
    if (Value == FFromColor) return;
    FFromColor = Value;
    FFromRgb = Value.rgb();
    Changed();
}

void TUltraTwainColors::SetToColor(const QColor& Value) {
    if (Value == FToColor) return;
    FToColor = Value;
    FToRgb = Value.rgb();
    Changed();
}

// Runs after the new value is stored, so a handler reading Sender sees the new state.
void TUltraTwainColors::Changed() {
    if (OnChange) OnChange(this);
}

TUltraCustomGradient::TUltraCustomGradient() = default;

void TUltraCustomGradient::SetBufferedDraw(bool Value) {
    if (Value == FBufferedDraw) return;
    FBufferedDraw = Value;
    Changed();
}

void TUltraCustomGradient::SetSteps(int Value) {
    // Clamping comes before the comparison: with 255 steps set, a request for 300 becomes 255 and
    // reports no change.
    Value = std::clamp(Value, 1, 255);
    if (Value == FSteps) return;
    FSteps = Value;
    Changed();
}

void TUltraCustomGradient::SetPercentFilling(int Value) {
    Value = std::clamp(Value, 0, 100);
    if (Value == FPercentFilling) return;
    FPercentFilling = static_cast<TPercentRange>(Value);
    Changed();
}

void TUltraCustomGradient::SetBrushStyle(TUltraBrushStyle Value) {
    if (Value == FBrushStyle) return;
    FBrushStyle = Value;
    Changed();
}

void TUltraCustomGradient::SetOrientation(TUltraGradientDir Value) {
    if (Value == FOrientation) return;
    FOrientation = Value;
    Changed();
}

void TUltraCustomGradient::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    Changed();
}

QRgb TUltraGradient::BandColor(int K, int N) const {
    // One band has no second end to move towards: it takes the start colour
    // (interpolating would divide by zero).
    if (N <= 1) return qRgb(qRed(FFromRgb), qGreen(FFromRgb), qBlue(FFromRgb));
    // Dividing by N - 1 makes the last band land exactly on the end colour. From 128 to 0 in 5
    // bands, band 1 gets 128 - 32 = 96 and band 4 gets 0.
    auto channel = [&](int from, int to) { return from + UltraMulDiv(K, to - from, N - 1); };
    return qRgb(channel(qRed(FFromRgb), qRed(FToRgb)), channel(qGreen(FFromRgb), qGreen(FToRgb)),
                channel(qBlue(FFromRgb), qBlue(FToRgb)));
}

void TUltraGradient::Paint(QImage& Image, const TUltraRect& Rect, Qt::PenStyle PenStyle, int PenWidth) {
    if (!FActive || FSteps == 1 || Image.isNull() || Image.depth() < 16) return;
    const int h = Rect.Height();
    const int w = Rect.Width();
    if (FOrientation == fgdHorzConvergent || FOrientation == fgdVertConvergent) {
        TUltraRect first = Rect;
        TUltraRect second = Rect;
        TUltraGradientDir dir;
        if (FOrientation == fgdHorzConvergent) {
            // Both halves lose h / 2, rounded down, so an odd height leaves no gap: with 101 rows
            // each half has 51 and the middle row is painted twice.
            first.Bottom -= h / 2;
            second.Top += h / 2;
            dir = fgdHorizontal;
        } else {
            first.Right -= w / 2;
            second.Left += w / 2;
            dir = fgdVertical;
        }
        // The colours are swapped for the second half only while painting;
        // nobody is told about it.
        PaintBands(Image, first, dir, PenStyle, PenWidth);
        std::swap(FFromRgb, FToRgb);
        PaintBands(Image, second, dir, PenStyle, PenWidth);
        std::swap(FFromRgb, FToRgb);
        return;
    }
    PaintBands(Image, Rect, FOrientation, PenStyle, PenWidth);
}

namespace {

Qt::BrushStyle HatchOf(TUltraBrushStyle Style) {
    switch (Style) {
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    // Without a brush the filled bands are skipped; the bias orientations draw with a pen and
    // ignore this style.
    case bsClear: return Qt::NoBrush;
    default: return Qt::SolidPattern;
    }
}

}  // namespace

void TUltraGradient::PaintBands(QImage& Image, const TUltraRect& Rect, TUltraGradientDir Dir, Qt::PenStyle PenStyle,
                                int PenWidth) {
    int w = Rect.Width();
    int h = Rect.Height();
    if (w <= 0 || h <= 0) return;
    int n = 0;
    switch (Dir) {
    case fgdHorizontal: n = std::min(FSteps, h); break;
    case fgdVertical: n = std::min(FSteps, w); break;
    case fgdLeftBias:
    case fgdRightBias: n = std::min(FSteps, w + h); break;
    case fgdRectangle:
        // The bands are nested frames inset from both sides, so only half of each dimension is
        // available. A 40 x 20 rectangle with 255 steps gets min(255, 20, 10) = 10 bands, each 2
        // pixels further in horizontally and 1 vertically.
        n = std::min({FSteps, w / 2, h / 2});
        w /= 2;
        h /= 2;
        break;
    default: return;
    }
    if (n < 1) return;
    if (PenWidth <= 0) PenWidth = 1;

    // Buffered painting draws the bands into an image of the rectangle's
    // size, seeded with what is there, and copies it back at the end.
    QImage buffer;
    QImage* target = &Image;
    int ox = Rect.Left;
    int oy = Rect.Top;
    if (FBufferedDraw) {
        buffer = Image.copy(Rect.ToQRect());
        target = &buffer;
        // The buffer has its own origin, so the bands are placed from 0, 0 there.
        ox = 0;
        oy = 0;
    }
    const int left = ox, top = oy, right = ox + Rect.Width(), bottom = oy + Rect.Height();

    QPainter p(target);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Bias lines end on the rectangle's outer edge; nothing is painted
    // outside the rectangle.
    p.setClipRect(QRect(left, top, right - left, bottom - top));
    const Qt::BrushStyle hatch = HatchOf(FBrushStyle);

    // Bias lines: two end points walking along the edges.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (Dir == fgdLeftBias) {
        x1 = x2 = left;
        y1 = y2 = top;
    } else if (Dir == fgdRightBias) {
        x1 = x2 = right;
        y1 = y2 = top;
    }

    for (int k = 0; k < n; ++k) {
        const QColor colour = QColor::fromRgb(BandColor(k, n));
        switch (Dir) {
        case fgdHorizontal:
        case fgdVertical:
        case fgdRectangle: {
            // Each band ends one pixel before the rounded start of the next, so there are neither
            // gaps nor overlaps between stripes. For h = 10 and n = 4 the edges are 0, 3, 5, 8 and
            // 10, giving heights 3, 2, 3 and 2. Rectangle bands instead cover the whole remaining
            // interior, and later ones paint over its middle.
            QRect band;
            if (Dir == fgdHorizontal)
                band = QRect(QPoint(left, top + UltraMulDiv(k, h, n)),
                             QPoint(right - 1, top + UltraMulDiv(k + 1, h, n) - 1));
            else if (Dir == fgdVertical)
                band = QRect(QPoint(left + UltraMulDiv(k, w, n), top),
                             QPoint(left + UltraMulDiv(k + 1, w, n) - 1, bottom - 1));
            else
                band = QRect(QPoint(left + UltraMulDiv(k, w, n), top + UltraMulDiv(k, h, n)),
                             QPoint(right - UltraMulDiv(k, w, n) - 1, bottom - UltraMulDiv(k, h, n) - 1));
            if (hatch != Qt::NoBrush && band.isValid()) p.fillRect(band, QBrush(colour, hatch));
            break;
        }
        case fgdLeftBias:
        case fgdRightBias: {
            QPen pen(colour, PenWidth, PenStyle);
            p.setPen(pen);
            // The w + h lines are shared out by the same rounding, so the counts of all bands add
            // up to w + h. For the left bias, one end goes down the left edge and then along the
            // bottom, the other along the top and then down the right edge; the right bias mirrors
            // this.
            const int lines = UltraMulDiv(k + 1, w + h, n) - UltraMulDiv(k, w + h, n);
            for (int i = 0; i < lines; ++i) {
                if (Dir == fgdLeftBias) {
                    if (y1 < bottom) y1 += PenWidth;
                    else x1 += PenWidth;
                    if (x2 < right) x2 += PenWidth;
                    else y2 += PenWidth;
                } else {
                    if (x1 > left) x1 -= PenWidth;
                    else y1 += PenWidth;
                    if (y2 < bottom) y2 += PenWidth;
                    else x2 -= PenWidth;
                }
                p.drawLine(x1, y1, x2, y2);
            }
            break;
        }
        default: break;
        }
        // Tested after painting, so the band that passes the limit is still drawn: with n = 100
        // and 50 percent, band 51 is the last.
        if (static_cast<double>(k) / n * 100.0 > FPercentFilling) break;
    }
    p.end();
    if (FBufferedDraw) {
        QPainter back(&Image);
        // The buffer already holds the old pixels under the bands, so it replaces the destination
        // instead of being blended over it again.
        back.setCompositionMode(QPainter::CompositionMode_Source);
        back.drawImage(Rect.Left, Rect.Top, buffer);
    }
}
