#pragma once
// Painting helpers shared by the windows and the library views, as class
// operations without state: shading colours, loading picture files of any
// supported format, rectangle arithmetic, shortening a text to a pixel width
// with "...", filling an image list with masked pictures, replacing a colour
// and drawing a bitmap with states, layouts and transparency.
//
// Pictures are QImages; the painters take a QImage& so they draw on a plain
// image as well as on a 32-bit back buffer.
#include "foundation/ultragradient.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// A list of same-sized pictures addressed by index, each with transparency
// baked into its alpha channel (the mask of the windows' image lists).
// The layers have their own skin list of named 32-bit pictures
// (TUltraImageList); this one stands for the windows' plain image list.
class TImageList {
public:
    explicit TImageList(int Width = 16, int Height = 16) : FWidth(Width), FHeight(Height) {}

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return FImages.size(); }
    void Clear() { FImages.clear(); }
    const QImage& Image(int Index) const { return FImages.at(Index); }

    // Appends Bitmap; Mask (same size) marks transparent pixels in white.
    // Pictures of another size are scaled to the list's size. The new index.
    int Add(const QImage& Bitmap, const QImage& Mask);

private:
    int FWidth;
    int FHeight;
    QList<QImage> FImages;
};

// Limits for decoding pictures named by the user (covers in any folder).
struct TUltraPictureLimits {
    // Pictures whose header declares more pixels than this are refused
    // before anything is decoded.
    qint64 MaxPixels = 64LL * 1024 * 1024;
    // Largest decoder allocation, in megabytes.
    int AllocationLimitMB = 512;
};

class TUltraGraphicUtils {
public:
    TUltraGraphicUtils() = delete;

    // Colours (the top byte of the value is carried through unchanged).
    static QRgb LightenColor(QRgb Color, double Percent);
    static QRgb DarkenColor(QRgb Color, double Percent);
    static int ChangeChannel(int Value, double Percent);
    static int DecreaseChannel(int Value, double Percent);

    // Loads a picture: first by the file's content, then by its extension.
    // Never raises: a missing, damaged or refused file answers false and
    // leaves Picture as it was. ScaledSize, when valid, decodes straight to
    // that size (stretched).
    static bool LoadPictureFromFile(const QString& FileName, QImage& Picture, const QSize& ScaledSize = QSize(),
                                    const TUltraPictureLimits& Limits = TUltraPictureLimits());

    // Appends the picture of the file to the list, its bottom-left colour
    // made transparent; the new index, or -1 (list unchanged) when the file
    // cannot be read or gives no picture.
    static int AddImageFileToImageList(TImageList& ImageList, const QString& FileName);

    // Every pixel of Color becomes white, every other black (alpha ignored).
    static void MakeMask(QImage& Bitmap, QRgb Color);
    // Paints ToColor over every pixel of FromColor (alpha ignored).
    static void ReplaceColor(QImage& Bitmap, QRgb FromColor, QRgb ToColor);
    // Corner 1 top-left, 2 bottom-left, 3 top-right, other bottom-right;
    // 0 for Corner 0 or an empty bitmap.
    static QRgb GetCornerPixel(const QImage* Bitmap, int Corner);

    // Rectangles.
    static void EmptyRect(TUltraRect& R);
    static void IntersectRect(const TUltraRect& R1, const TUltraRect& R2, TUltraRect& R);
    static bool IsRectEmpty(const TUltraRect& R);
    static bool IsRectValid(const TUltraRect& R);
    static void NormalizeRect(TUltraRect& R);

    // Text.
    static int GetTextHeight(const QFont& Font);
    static void ShortenTextW(const QFontMetrics& Metrics, int MaxWidth, const QString& Text, int Margin,
                             QString& Result);

    // Drawing.
    static void DrawGradient(QImage& Image, const TUltraRect& Rect, TUltraGradient& Gradient, Qt::PenStyle PenStyle,
                             int PenWidth);
    // Layout: 0 normal, 1 stretch, 2 proportional, 3 tile. State: 0 normal,
    // 1 disabled (embossed shape), 2 white and grey as highlight and shadow.
    static void DrawBitmap(QImage& Image, const QImage& Bitmap, const TUltraRect& Rect, int X, int Y, int Layout,
                           int State, bool Transparent, QRgb TransparentColor, QRgb DisabledMaskColor);
    // Copies Bitmap to (X, Y) of Image; with Transparent the pixels of
    // TransparentColor let the destination show through.
    static void BlitWithMask(QImage& Image, int X, int Y, const QImage& Bitmap, bool Transparent,
                             QRgb TransparentColor);
};
