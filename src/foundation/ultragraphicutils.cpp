/*
 * Loads, recolours, masks and draws QImage pictures, and offers rectangle and text-fitting
 * arithmetic beside them. A picture file goes through ReadWith, which enforces the size limits;
 * AddImageFileToImageList then derives a mask with MakeMask and TImageList::Add turns it into zero
 * alpha. DrawBitmap prepares a working copy for the requested state, fits it to the layout and
 * passes it to BlitWithMask, which removes the key colour. White meaning background is a
 * convention shared by MakeMask, TImageList::Add and the disabled drawing, and colours are matched
 * exactly, without their top byte.
 */
#include "foundation/ultragraphicutils.h"

#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <cmath>
#include <vector>

namespace {

// The system colours of buttons, from the application's palette when there
// is one.
struct ButtonColours {
    QRgb Face = qRgb(0xF0, 0xF0, 0xF0);
    QRgb Highlight = qRgb(0xFF, 0xFF, 0xFF);
    QRgb Shadow = qRgb(0xA0, 0xA0, 0xA0);
};

ButtonColours SystemButtonColours() {
    ButtonColours c;
    // The palette needs a GUI application; with a console application or none at all, the fixed
    // greys above stay in use.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette pal = QGuiApplication::palette();
        c.Face = pal.color(QPalette::Button).rgb();
        c.Highlight = pal.color(QPalette::Light).rgb();
        c.Shadow = pal.color(QPalette::Dark).rgb();
    }
    return c;
}

// The top byte is ignored because RGB32 pixels carry 0xFF there while a caller's colour may carry
// 0: 0x00FFFFFF and 0xFFFFFFFF count as the same white.
inline bool SameRgb(QRgb A, QRgb B) { return (A & 0xFFFFFF) == (B & 0xFFFFFF); }

// One decoding attempt through a prepared reader. Refused pictures end the
// whole load (Refused set), not only this attempt.
bool ReadWith(QImageReader& Reader, QImage& Out, const QSize& ScaledSize, const TUltraPictureLimits& Limits,
              bool& Refused) {
    // This is a static setting of QImageReader, so it stays in force for other readers in the
    // process too.
    Reader.setAllocationLimit(Limits.AllocationLimitMB);
    if (!Reader.canRead()) return false;
    const QSize size = Reader.size();
    // The product is taken in 64 bits so that huge declared sizes cannot wrap below the limit.
    // With the default limit 8192 x 8192 just passes and 8193 x 8192 is refused. A format that
    // cannot tell its size beforehand skips this test and is bounded by the allocation limit
    // alone.
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > Limits.MaxPixels) {
        Refused = true;
        return false;
    }
    // The scaled size must be set before reading; the check after the read covers a decoder that
    // returned another size.
    if (ScaledSize.isValid() && size != ScaledSize) Reader.setScaledSize(ScaledSize);
    QImage image;
    if (!Reader.read(&image) || image.isNull()) return false;
    if (ScaledSize.isValid() && image.size() != ScaledSize)
        image = image.scaled(ScaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Out is assigned only on success, which is what keeps the caller's picture intact after a
    // failed attempt.
    Out = std::move(image);
    return true;
}

}  // namespace

int TImageList::Add(const QImage& Bitmap, const QImage& Mask) {
    QImage image = Bitmap.convertToFormat(QImage::Format_ARGB32);
    if (!Mask.isNull()) {
        // A fixed 32-bit format lets the loops read scan lines as QRgb whatever format the mask
        // arrived in.
        const QImage mask = Mask.convertToFormat(QImage::Format_RGB32);
        const int w = std::min(image.width(), mask.width());
        const int h = std::min(image.height(), mask.height());
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < w; ++x)
                if (SameRgb(m[x], 0xFFFFFF)) line[x] = 0;
        }
    }
    // Scaling follows masking because the mask's pixels line up with the unscaled bitmap.
    if (image.size() != QSize(FWidth, FHeight))
        image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.append(image);
    return FImages.size() - 1;
}

int TUltraGraphicUtils::ChangeChannel(int Value, double Percent) {
    if (Percent < 0) return DecreaseChannel(Value, -Percent);
    // Percent is a share of the full range 255, not of Value: 100 raised by 20 gives 100 + 51 =
    // 151, and 200 raised by 50 is capped at 255. A negative percentage goes to the opposite
    // method with its sign flipped, so the two call each other at most once.
    const double v = std::nearbyint(Value + Percent * 2.55);
    return v > 255 ? 255 : static_cast<int>(v);
}

int TUltraGraphicUtils::DecreaseChannel(int Value, double Percent) {
    if (Percent < 0) return ChangeChannel(Value, -Percent);
    const double v = std::nearbyint(Value - Percent * 2.55);
    return v < 0 ? 0 : static_cast<int>(v);
}

// Each channel comes back within 0..255, so the shifted parts cannot spill into one another.
// Lightening 0xFF804020 by 20 adds 51 to each channel and gives 0xFFB37353.
QRgb TUltraGraphicUtils::LightenColor(QRgb Color, double Percent) {
    return (Color & 0xFF000000u) | (ChangeChannel(qRed(Color), Percent) << 16) |
           (ChangeChannel(qGreen(Color), Percent) << 8) | ChangeChannel(qBlue(Color), Percent);
}

// Clamping at 0 means lightening does not always undo this: a channel of 30 darkened by 20 becomes
// 0, and lightened by 20 it becomes 51.
QRgb TUltraGraphicUtils::DarkenColor(QRgb Color, double Percent) {
    return (Color & 0xFF000000u) | (DecreaseChannel(qRed(Color), Percent) << 16) |
           (DecreaseChannel(qGreen(Color), Percent) << 8) | DecreaseChannel(qBlue(Color), Percent);
}

bool TUltraGraphicUtils::LoadPictureFromFile(const QString& FileName, QImage& Picture, const QSize& ScaledSize,
                                             const TUltraPictureLimits& Limits) {
    try {
        if (FileName.isEmpty()) return false;
        const QString path = PlatformPath::ToNative(FileName);
        if (!QFileInfo(path).isFile()) return false;
        bool refused = false;
        // By content first: a PNG named ".jpg" still loads.
        {
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            if (ReadWith(reader, Picture, ScaledSize, Limits, refused)) return true;
            // A refusal for size is final; trying again by extension would only meet the same
            // picture.
            if (refused) return false;
        }
        // Then by the extension, for formats without a recognisable header.
        const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
        // Without a suffix there is no format name to try.
        if (suffix.isEmpty()) return false;
        QImageReader reader(path, suffix);
        reader.setDecideFormatFromContent(false);
        return ReadWith(reader, Picture, ScaledSize, Limits, refused);
    } catch (...) {
        return false;
    }
}

int TUltraGraphicUtils::AddImageFileToImageList(TImageList& ImageList, const QString& FileName) {
    if (!FileReadable(FileName)) return -1;
    QImage picture;
    if (!LoadPictureFromFile(FileName, picture) || picture.isNull()) return -1;
    // RGB32 drops the file's own alpha; transparency in the list comes from the corner colour
    // alone, and pixels of that colour inside the picture turn transparent too.
    QImage bitmap = picture.convertToFormat(QImage::Format_RGB32);
    QImage mask = bitmap.copy();
    MakeMask(mask, bitmap.pixel(0, bitmap.height() - 1));
    return ImageList.Add(bitmap, mask);
}

void TUltraGraphicUtils::MakeMask(QImage& Bitmap, QRgb Color) {
    if (Bitmap.isNull()) return;
    // The result is RGB32 whatever format came in, so callers can read the mask's lines as QRgb.
    QImage out = Bitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) line[x] = SameRgb(line[x], Color) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    Bitmap = out;
}

void TUltraGraphicUtils::ReplaceColor(QImage& Bitmap, QRgb FromColor, QRgb ToColor) {
    if (Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0) return;
    const QImage::Format original = Bitmap.format();
    // Working in ARGB32 keeps each pixel's alpha. The conversion back restores the caller's
    // format, and one with fewer colours may hold only an approximation of ToColor.
    QImage work = Bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < work.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
        for (int x = 0; x < work.width(); ++x)
            if (SameRgb(line[x], FromColor)) line[x] = (line[x] & 0xFF000000u) | (ToColor & 0xFFFFFF);
    }
    Bitmap = work.convertToFormat(original);
}

QRgb TUltraGraphicUtils::GetCornerPixel(const QImage* Bitmap, int Corner) {
    // The null test must precede the size tests. For an opaque picture the answer 0 cannot be
    // confused with a black pixel, which reads 0xFF000000.
    if (Corner == 0 || !Bitmap || Bitmap->width() == 0 || Bitmap->height() == 0) return 0;
    const int r = Bitmap->width() - 1;
    const int b = Bitmap->height() - 1;
    switch (Corner) {
    case 1: return Bitmap->pixel(0, 0);
    case 2: return Bitmap->pixel(0, b);
    case 3: return Bitmap->pixel(r, 0);
    default: return Bitmap->pixel(r, b);
    }
}

void TUltraGraphicUtils::EmptyRect(TUltraRect& R) { R = TUltraRect(); }

void TUltraGraphicUtils::IntersectRect(const TUltraRect& R1, const TUltraRect& R2, TUltraRect& R) {
    // The result is built apart from R, so R may be one of the two inputs.
    TUltraRect out{std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
                   std::min(R1.Bottom, R2.Bottom)};
    // Rectangles that only touch are kept as a zero-width or zero-height strip: 0..10 and 10..20
    // give Left = Right = 10. Those apart, such as 0..5 and 8..12, become all zeros.
    if (out.Right < out.Left || out.Bottom < out.Top) out = TUltraRect();
    R = out;
}

// Only the all-zero rectangle counts as empty, which is what EmptyRect sets; a zero-width strip at
// another position does not.
bool TUltraGraphicUtils::IsRectEmpty(const TUltraRect& R) {
    return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0;
}

bool TUltraGraphicUtils::IsRectValid(const TUltraRect& R) { return R.Right >= R.Left && R.Bottom >= R.Top; }

// Each axis is swapped on its own, after which IsRectValid holds: {10, 0, 4, 8} becomes {4, 0, 10,
// 8}.
void TUltraGraphicUtils::NormalizeRect(TUltraRect& R) {
    if (R.Right < R.Left) std::swap(R.Left, R.Right);
    if (R.Bottom < R.Top) std::swap(R.Top, R.Bottom);
}

int TUltraGraphicUtils::GetTextHeight(const QFont& Font) { return QFontMetrics(Font).height(); }

void TUltraGraphicUtils::ShortenTextW(const QFontMetrics& Metrics, int MaxWidth, const QString& Text, int Margin,
                                      QString& Result) {
    if (Text.isEmpty() || Metrics.horizontalAdvance(Text) + Margin <= MaxWidth) {
        Result = Text;
        return;
    }
    const QString ellipsis = QStringLiteral("...");
    const int e = Metrics.horizontalAdvance(ellipsis);
    const int available = MaxWidth - e;
    // When not even the dots fit, the text is handed back whole rather than cut.
    if (available <= 0) {
        Result = Text;
        return;
    }
    // The cut falls after a whole character (grapheme), so it never splits
    // a surrogate pair or a combining sequence: the shortest prefix that
    // fails the test, else the whole text. A prefix is never narrower than
    // a shorter one, so it is searched for by halves: a few measures
    // rather than one per character of a long title.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Text);
    finder.toStart();
    std::vector<int> ends;
    for (int next = finder.toNextBoundary(); next > 0 && next < Text.size(); next = finder.toNextBoundary())
        if (ends.empty() || next > ends.back()) ends.push_back(next);
    ends.push_back(Text.size());
    // The dots count twice, once in available and once here. With 10-pixel characters, 12-pixel
    // dots, MaxWidth 100 and no margin, available is 88; 7 characters measure 82 and pass, 8
    // measure 92 and fail, so 8 are kept and the result is 92 wide.
    auto fails = [&](size_t k) { return Metrics.horizontalAdvance(Text.left(ends[k])) + e + Margin >= available; };
    // The whole text is known to fail, since it was already too wide without the dots; high
    // therefore always points at a failing end, and the loop keeps that true.
    size_t low = 0, high = ends.size() - 1;  // the whole text needs no measure
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (fails(mid)) high = mid;
        else low = mid + 1;
    }
    Result = Text.left(ends[low]) + ellipsis;
}

// Gradient is not const because Paint swaps its end colours for a while in the convergent
// orientations.
void TUltraGraphicUtils::DrawGradient(QImage& Image, const TUltraRect& Rect, TUltraGradient& Gradient,
                                      Qt::PenStyle PenStyle, int PenWidth) {
    const TUltraRect copy = Rect;
    Gradient.Paint(Image, copy, PenStyle, PenWidth);
}

void TUltraGraphicUtils::BlitWithMask(QImage& Image, int X, int Y, const QImage& Bitmap, bool Transparent,
                                      QRgb TransparentColor) {
    if (Bitmap.isNull()) return;
    QImage src = Bitmap.convertToFormat(QImage::Format_ARGB32);
    if (Transparent) {
        for (int y = 0; y < src.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < src.width(); ++x)
                if (SameRgb(line[x], TransparentColor)) line[x] = 0;
        }
    }
    QPainter p(&Image);
    // Zeroed pixels leave the destination alone under SourceOver. An opaque copy uses Source,
    // which overwrites the destination's alpha as well.
    p.setCompositionMode(Transparent ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
    p.drawImage(X, Y, src);
}

void TUltraGraphicUtils::DrawBitmap(QImage& Image, const QImage& Bitmap, const TUltraRect& Rect, int X, int Y,
                                    int Layout, int State, bool Transparent, QRgb TransparentColor,
                                    QRgb DisabledMaskColor) {
    if (Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0) return;
    const ButtonColours sys = SystemButtonColours();
    const QImage source = Bitmap.convertToFormat(QImage::Format_RGB32);
    QImage work(source.size(), QImage::Format_RGB32);
    work.fill(TransparentColor | 0xFF000000u);
    QRgb keyColour = TransparentColor;
    if (State == 1) {
        // Disabled: the picture's shape embossed in highlight and shadow on
        // the button face.
        keyColour = sys.Face;
        // The background is now the button face, so that colour replaces the caller's as the one
        // BlitWithMask lets through.
        work.fill(sys.Face | 0xFF000000u);
        QImage shape = source.copy();
        MakeMask(shape, TransparentColor);  // white where the picture is background
        // Writes the shape's pixels in one colour, shifted by dx and dy; with (1, 1) pixel (3, 2)
        // lands on (4, 3), and whatever falls outside the picture is dropped.
        auto stamp = [&](int dx, int dy, QRgb colour) {
            for (int y = 0; y < shape.height(); ++y) {
                const auto* m = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
                const int ty = y + dy;
                if (ty < 0 || ty >= work.height()) continue;
                auto* line = reinterpret_cast<QRgb*>(work.scanLine(ty));
                for (int x = 0; x < shape.width(); ++x) {
                    const int tx = x + dx;
                    if (tx >= 0 && tx < work.width() && !SameRgb(m[x], 0xFFFFFF)) line[tx] = colour | 0xFF000000u;
                }
            }
        };
        // The order makes the relief: the shadow is stamped over the shifted highlight, leaving
        // only a light rim at the lower right.
        stamp(1, 1, sys.Highlight);
        stamp(0, 0, sys.Shadow);
    } else {
        QPainter p(&work);
        p.drawImage(0, 0, source);
        p.end();
        if (State == 2) {
            // Recolouring precedes any scaling and touches exact matches only, so near-whites and
            // other greys keep their colour.
            ReplaceColor(work, qRgb(0xFF, 0xFF, 0xFF), sys.Highlight);
            ReplaceColor(work, qRgb(0x80, 0x80, 0x80), sys.Shadow);
        }
    }
    if (Layout == 1) {
        // Fast scaling copies existing pixels. Smooth scaling would mix the key colour into its
        // neighbours, and those would no longer match when it is removed.
        if (Rect.Width() > 0 && Rect.Height() > 0)
            work = work.scaled(Rect.Width(), Rect.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else if (Layout == 2) {
        // The smaller ratio makes both sides fit: a 40 x 20 picture in a 100 x 100 rectangle has
        // ratios 2.5 and 5 and becomes 100 x 50. Small pictures are enlarged too, and the result
        // is not centred. If a side would come out as 0 or less, the picture keeps its size.
        const double ratio = std::min(static_cast<double>(Rect.Width()) / work.width(),
                                      static_cast<double>(Rect.Height()) / work.height());
        const int nw = static_cast<int>(work.width() * ratio);
        const int nh = static_cast<int>(work.height() * ratio);
        if (nw > 0 && nh > 0) work = work.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const int x0 = Rect.Left + X;
    const int y0 = Rect.Top + Y;
    if (Layout == 3) {
        for (int y = y0; y < Rect.Bottom; y += work.height()) {
            for (int x = x0; x < Rect.Right; x += work.width()) {
                // Tiles are cut at the right and bottom edges: a 20-pixel tile across 50 pixels
                // gives pieces of 20, 20 and 10. The other layouts do not cut the picture to Rect.
                const QImage piece =
                    work.copy(0, 0, std::min(work.width(), Rect.Right - x), std::min(work.height(), Rect.Bottom - y));
                BlitWithMask(Image, x, y, piece, Transparent, keyColour);
            }
        }
    } else {
        BlitWithMask(Image, x0, y0, work, Transparent, keyColour);
    }
}
