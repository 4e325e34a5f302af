#pragma once
// A colour gradient painted in a fixed number of bands, in one of seven
// orientations, optionally only partly and optionally with a hatched brush.
// The wizard windows' gradient header paints its background with one.
//
// Painting goes into a QImage, so the same painter serves plain images and
// the 32-bit back buffers of the library views.
#include <QColor>
#include <QImage>
#include <cstdint>
#include <functional>

// Left, Top, Right, Bottom with Right and Bottom exclusive, as the drawing
// helpers of the windows count them.
struct TUltraRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TUltraRect&) const = default;

    static TUltraRect FromQRect(const QRect& R) {
        return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};

using TPercentRange = uint8_t;  // 0..100

enum TUltraGradientDir : uint8_t {
    fgdHorizontal,
    fgdVertical,
    fgdLeftBias,
    fgdRightBias,
    fgdRectangle,
    fgdHorzConvergent,
    fgdVertConvergent
};

// The brush styles of the windows' framework, in their order.
enum TUltraBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

// Windows' MulDiv: A * B / C rounded to the nearest integer (halves away
// from zero); -1 when C is 0.
int UltraMulDiv(int A, int B, int C);

class TUltraTwainColors {
public:
    TUltraTwainColors();
    virtual ~TUltraTwainColors() = default;

    QColor FromColor() const { return FFromColor; }
    QColor ToColor() const { return FToColor; }
    void SetFromColor(const QColor& Value);
    void SetToColor(const QColor& Value);

    std::function<void(TUltraTwainColors* Sender)> OnChange;

protected:
    virtual void Changed();

    QColor FFromColor;
    QColor FToColor;
    QRgb FFromRgb;
    QRgb FToRgb;
};

class TUltraCustomGradient : public TUltraTwainColors {
public:
    TUltraCustomGradient();

    bool BufferedDraw() const { return FBufferedDraw; }
    int Steps() const { return FSteps; }
    TPercentRange PercentFilling() const { return FPercentFilling; }
    TUltraBrushStyle BrushStyle() const { return FBrushStyle; }
    TUltraGradientDir Orientation() const { return FOrientation; }
    bool Active() const { return FActive; }

    void SetBufferedDraw(bool Value);
    // Clamped to 1..255.
    void SetSteps(int Value);
    // Clamped to 0..100.
    void SetPercentFilling(int Value);
    void SetBrushStyle(TUltraBrushStyle Value);
    void SetOrientation(TUltraGradientDir Value);
    void SetActive(bool Value);

protected:
    bool FBufferedDraw = false;
    int FSteps = 255;
    TPercentRange FPercentFilling = 100;
    TUltraBrushStyle FBrushStyle = bsSolid;
    TUltraGradientDir FOrientation = fgdHorizontal;
    bool FActive = false;
};

class TUltraGradient : public TUltraCustomGradient {
public:
    // Paints into Rect of Image. PenStyle and PenWidth (0 counts as 1) serve
    // the two bias orientations only. Nothing is painted when inactive, with
    // one step, or into an image of fewer than 16 bits per pixel.
    void Paint(QImage& Image, const TUltraRect& Rect, Qt::PenStyle PenStyle = Qt::SolidLine, int PenWidth = 1);

    // The colour of band K of N (N >= 1); a single band takes FromColor.
    QRgb BandColor(int K, int N) const;

private:
    void PaintBands(QImage& Image, const TUltraRect& Rect, TUltraGradientDir Dir, Qt::PenStyle PenStyle, int PenWidth);
};
