#pragma once
// The 32-bit picture every owner-drawn view paints into: back buffers,
// skin pictures, album covers. A QImage in premultiplied ARGB, so an opaque
// pixel reads back exactly as the colour written (0xAARRGGBB).
//
// Fills and lines without blending write the colour with full opacity: the
// buffers shown on screen are always opaque. Blended fills and the drawing
// of pictures whose DrawMode is dmBlend compose SourceOver.
//
// Text is drawn on the picture with its own Font (family name as the skins
// write it, mapped to an installed free font; size in pixels).
//
// Stream format (pictures inside data records): int32 width, int32 height,
// then width x height pixels as little-endian 0xAARRGGBB (not premultiplied),
// rows from top to bottom.
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

using TColor32 = uint32_t;

enum TDrawMode { dmOpaque, dmBlend };

// An ARGB colour from its parts, and the parts of a colour.
constexpr TColor32 Color32(int R, int G, int B, int A = 255) {
    return (TColor32(A & 0xFF) << 24) | (TColor32(R & 0xFF) << 16) | (TColor32(G & 0xFF) << 8) | TColor32(B & 0xFF);
}
constexpr int AlphaComponent(TColor32 C) { return int(C >> 24); }
constexpr int RedComponent(TColor32 C) { return int((C >> 16) & 0xFF); }
constexpr int GreenComponent(TColor32 C) { return int((C >> 8) & 0xFF); }
constexpr int BlueComponent(TColor32 C) { return int(C & 0xFF); }

// The font of a picture's canvas.
struct TBitmap32Font {
    QString Name = QStringLiteral("MS Sans Serif");
    int PixelSize = 13;
    TColor32 Color = 0xFF000000;  // alpha is ignored: text is drawn opaque
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool AntiAlias = false;  // smoothing forced; otherwise the desktop's own setting
};

class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;

    // Change notifications (not fired while UpdateCount > 0).
    std::function<void()> OnChanging;
    std::function<void()> OnChange;

    TDrawMode DrawMode = dmOpaque;
    TBitmap32Font Font;

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull() || FImage.width() <= 0 || FImage.height() <= 0; }
    QRect BoundsRect() const { return QRect(0, 0, Width(), Height()); }

    // New sizes start fully transparent (0). A size of zero in either
    // direction empties the picture.
    void SetSize(int NewWidth, int NewHeight);
    // Copies the pixels, draw mode and font of another picture.
    void Assign(const TBitmap32& Source);

    // The image itself (premultiplied ARGB32); for the screen copy and tests.
    const QImage& Image() const { return FImage; }
    // Takes a picture of any format (converted once).
    void SetImage(const QImage& Source);

    TColor32 Pixel(int X, int Y) const;       // 0 outside the picture
    void SetPixel(int X, int Y, TColor32 C);  // written as is

    // Unblended: the colour is written with full opacity. Rectangles are
    // exclusive (X2, Y2 lie just outside) and clipped to the picture.
    void Clear(TColor32 Color);
    void FillRect(int X1, int Y1, int X2, int Y2, TColor32 Color);
    void FillRect(const QRect& R, TColor32 Color) {
        FillRect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height(), Color);
    }
    // Blended by the colour's alpha (SourceOver).
    void FillRectT(int X1, int Y1, int X2, int Y2, TColor32 Color);
    // Inclusive one-pixel lines, unblended.
    void HorzLine(int X1, int Y, int X2, TColor32 Color);
    void VertLine(int X, int Y1, int Y2, TColor32 Color);
    // Any line, unblended, both end points included.
    void Line(int X1, int Y1, int X2, int Y2, TColor32 Color);
    // Polygon fill and closed outline blended by the colour's alpha.
    void PolygonT(const QVector<QPointF>& Points, TColor32 Color);
    void PolylineT(const QVector<QPointF>& Points, TColor32 Color, bool Closed);

    // Draws Source (its rectangle SrcRect) into DstRect, stretched when the
    // sizes differ (nearest neighbour). dmBlend sources compose SourceOver;
    // dmOpaque sources replace the pixels, with their colour made opaque.
    void Draw(const QRect& DstRect, const QRect& SrcRect, const TBitmap32& Source);
    void Draw(int X, int Y, const TBitmap32& Source) {
        Draw(QRect(X, Y, Source.Width(), Source.Height()), Source.BoundsRect(), Source);
    }

    // Text in the canvas font.
    int TextWidth(const QString& Text) const;
    int TextHeight(const QString& Text) const;
    // Top-left corner of the text at (X, Y).
    void TextOut(int X, int Y, const QString& Text);
    // Text placed in R by Qt alignment flags (one line), clipped to R.
    void TextOut(const QRect& R, int AlignFlags, const QString& Text);

    // Loads any picture format QtGui reads; False (and nothing changed) when
    // the file cannot be read or decoded.
    bool LoadFromFile(const QString& FileName);

    // The stream format above, through a writer and a reader of raw bytes.
    // ReadFrom answers False when the data is short or the size impossible;
    // the picture is then left empty.
    void WriteTo(const std::function<void(const void*, int64_t)>& Write) const;
    bool ReadFrom(const std::function<int64_t(void*, int64_t)>& Read);

    // Lock around rendering; the update counter silences notifications.
    void Lock() { ++FLockCount; }
    void Unlock() {
        if (FLockCount > 0) --FLockCount;
    }
    int LockCount() const { return FLockCount; }
    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate() {
        if (UpdateCount > 0) --UpdateCount;
    }
    int UpdateCount = 0;
    void Changing();
    void Changed();

    // The Qt font of a canvas font (family mapped, size in pixels).
    static QFont MakeFont(const TBitmap32Font& Font);
    // The installed free family standing in for a family named by a skin.
    static QString MapFontFamily(const QString& Name);
    // A size in points as pixels: points / 0.72, halves to the even neighbour.
    static int PointsToPixels(int Points);

private:
    QImage FImage;
    int FLockCount = 0;
};
