/*
 * Implements the pixel work of TBitmap32 on one premultiplied QImage, FImage. Unblended fills and
 * lines write scan lines directly with alpha forced to 255, while blended shapes, pictures and
 * text go through a QPainter that lives for a single call. Colours are unpremultiplied again on
 * the way out, in Pixel and in the stream written by WriteTo. Calls that replace the whole picture
 * are bracketed by Changing and Changed; the drawing calls notify nobody, so their callers must
 * arrange any repaint themselves.
 */
#include "platform/bitmap32.h"

#include "platform/memorymap.h"

#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

inline QRgb Premul(TColor32 C) { return qPremultiply(QRgb(C)); }

// Clips an exclusive rectangle to the picture; false when nothing is left.
bool ClipRect(const QImage& Img, int& X1, int& Y1, int& X2, int& Y2) {
    // The corners are narrowed in place, so callers loop over the results without further checks.
    // On a picture 100 wide, -5..120 becomes 0..100, while -9..-3 becomes 0..-3 and is rejected.
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, Img.width());
    Y2 = std::min(Y2, Img.height());
    return X1 < X2 && Y1 < Y2;
}

// A large picture (a view's back buffer) gets its pixels from a mapping of
// its own backed by huge pages: from the C library's heap they would come in
// 4 KB pages, each costing a fault when first drawn on, which in some
// virtual machines is the better part of a window's first paint. The pixels
// start zeroed (transparent), as a fresh mapping is.
constexpr std::size_t kLargePixels = std::size_t(1) << 20;

// Carries what the unmapping needs through QImage's single cleanup pointer. Length is the value
// MapHugePages reports back, not the byte count that was asked for.
struct TPixelMapping {
    void* Start;
    std::size_t Length;
};

// QImage runs this when the last image sharing the pixels goes away, which can be after the bitmap
// that allocated them has dropped its own reference.
void UnmapPixels(void* Info) {
    auto* m = static_cast<TPixelMapping*>(Info);
    MemoryMap::Unmap(m->Start, m->Length);
    delete m;
}

QImage NewPixels(int Width, int Height) {
    const std::size_t bytes = std::size_t(Width) * std::size_t(Height) * 4;
    std::size_t length = 0;
    // 512 x 512 pixels are exactly 1 MiB and the smallest square to be mapped; 1920 x 1080 needs
    // 8294400 bytes and is mapped too. Smaller pictures, those above 2 GiB and failed mappings use
    // the heap below.
    if (bytes >= kLargePixels && bytes <= (std::size_t(1) << 31)) {
        if (void* start = MemoryMap::MapHugePages(bytes, length)) {
            auto* mapping = new TPixelMapping{start, length};
            QImage image(static_cast<uchar*>(start), Width, Height, qsizetype(Width) * 4,
                         QImage::Format_ARGB32_Premultiplied, UnmapPixels, mapping);
            // A null image has not taken over the mapping, so it must be released here before
            // falling back to the heap.
            if (!image.isNull()) return image;
            UnmapPixels(mapping);
        }
    }
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves its own memory uninitialised, so it is zeroed to match the transparent start
    // of a mapping.
    image.fill(0);
    return image;
}

}  // namespace

// Notifications suppressed by UpdateCount are dropped, not queued: EndUpdate only lowers the
// counter, so a caller that needs one must send it afterwards.
void TBitmap32::Changing() {
    if (UpdateCount == 0 && OnChanging) OnChanging();
}

void TBitmap32::Changed() {
    if (UpdateCount == 0 && OnChange) OnChange();
}

void TBitmap32::SetSize(int NewWidth, int NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    // An unchanged size keeps the old pixels and stays silent, so this call cannot be used to wipe
    // a picture.
    if (NewWidth == Width() && NewHeight == Height()) return;
    Changing();
    if (NewWidth == 0 || NewHeight == 0) {
        FImage = QImage();
    } else {
        FImage = NewPixels(NewWidth, NewHeight);
    }
    Changed();
}

void TBitmap32::Assign(const TBitmap32& Source) {
    if (&Source == this) return;
    Changing();
    // QImage shares its pixels until one side writes, so this is cheap and later drawing on either
    // bitmap leaves the other alone. The callbacks, UpdateCount and lock count stay the target's
    // own.
    FImage = Source.FImage;
    DrawMode = Source.DrawMode;
    Font = Source.Font;
    Changed();
}

void TBitmap32::SetImage(const QImage& Source) {
    Changing();
    FImage = Source.isNull() ? QImage() : Source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changed();
}

TColor32 TBitmap32::Pixel(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
    // constScanLine reads without detaching shared pixels. Translucent colours may come back
    // slightly rounded, and a pixel with alpha 0 reads as 0 whatever colour was written.
    return TColor32(qUnpremultiply(reinterpret_cast<const QRgb*>(FImage.constScanLine(Y))[X]));
}

void TBitmap32::SetPixel(int X, int Y, TColor32 C) {
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
    reinterpret_cast<QRgb*>(FImage.scanLine(Y))[X] = Premul(C);
}

void TBitmap32::Clear(TColor32 Color) {
    if (Empty()) return;
    FImage.fill(QRgb(Color | 0xFF000000u));
}

void TBitmap32::FillRect(int X1, int Y1, int X2, int Y2, TColor32 Color) {
    if (Empty() || !ClipRect(FImage, X1, Y1, X2, Y2)) return;
    // With alpha 255 the premultiplied and plain values are equal, so no conversion is needed:
    // 0x00FF0000 is stored as 0xFFFF0000.
    const QRgb v = QRgb(Color | 0xFF000000u);
    for (int y = Y1; y < Y2; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
        std::fill(line + X1, line + X2, v);
    }
}

void TBitmap32::FillRectT(int X1, int Y1, int X2, int Y2, TColor32 Color) {
    const int a = AlphaComponent(Color);
    // Full alpha needs no blending and takes the direct fill. Otherwise the old pixels show
    // through: 0x80000000 over white leaves a grey of about 127.
    if (a == 255) {
        FillRect(X1, Y1, X2, Y2, Color);
        return;
    }
    if (a == 0 || Empty() || !ClipRect(FImage, X1, Y1, X2, Y2)) return;
    QPainter p(&FImage);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(X1, Y1, X2 - X1, Y2 - Y1), QColor::fromRgba(QRgb(Color)));
}

void TBitmap32::HorzLine(int X1, int Y, int X2, TColor32 Color) {
    if (X2 < X1) std::swap(X1, X2);
    // The end point is inclusive but FillRect's edge is exclusive, hence the + 1: X1 = 7 and X2 =
    // 5 are swapped and paint columns 5, 6 and 7.
    FillRect(X1, Y, X2 + 1, Y + 1, Color);
}

void TBitmap32::VertLine(int X, int Y1, int Y2, TColor32 Color) {
    if (Y2 < Y1) std::swap(Y1, Y2);
    FillRect(X, Y1, X + 1, Y2 + 1, Color);
}

void TBitmap32::Line(int X1, int Y1, int X2, int Y2, TColor32 Color) {
    // Bresenham, so every pixel of the line is written exactly and opaque.
    const int dx = std::abs(X2 - X1), sx = X1 < X2 ? 1 : -1;
    const int dy = -std::abs(Y2 - Y1), sy = Y1 < Y2 ? 1 : -1;
    // err tracks the distance from the ideal line. From (0,0) to (3,1), dx = 3, dy = -1 and err
    // starts at 2, giving the pixels (0,0), (1,0), (2,1) and (3,1).
    int err = dx + dy;
    const QRgb v = QRgb(Color | 0xFF000000u);
    for (;;) {
        // Clipping is done per pixel so that the visible part keeps the steps of the full line;
        // the loop still walks the parts outside.
        if (X1 >= 0 && Y1 >= 0 && X1 < Width() && Y1 < Height()) reinterpret_cast<QRgb*>(FImage.scanLine(Y1))[X1] = v;
        if (X1 == X2 && Y1 == Y2) break;
        // Taken once before either update, so both tests see the same error and a diagonal step
        // can move X and Y together.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            X1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            Y1 += sy;
        }
    }
}

void TBitmap32::PolygonT(const QVector<QPointF>& Points, TColor32 Color) {
    if (Empty() || Points.size() < 3 || AlphaComponent(Color) == 0) return;
    QPainter p(&FImage);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Without this the painter's default pen would add an outline to the fill.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(QRgb(Color)));
    p.drawPolygon(Points.constData(), int(Points.size()));
}

void TBitmap32::PolylineT(const QVector<QPointF>& Points, TColor32 Color, bool Closed) {
    if (Empty() || Points.size() < 2 || AlphaComponent(Color) == 0) return;
    QPainter p(&FImage);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor::fromRgba(QRgb(Color)));
    pen.setWidth(1);
    pen.setCosmetic(true);
    // A square cap would paint the shared corner pixels twice (too dark).
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (Closed) p.drawPolygon(Points.constData(), int(Points.size()));
    else p.drawPolyline(Points.constData(), int(Points.size()));
}

void TBitmap32::Draw(const QRect& DstRect, const QRect& SrcRect, const TBitmap32& Source) {
    if (Empty() || Source.Empty() || DstRect.width() <= 0 || DstRect.height() <= 0) return;
    const QRect src = SrcRect.intersected(Source.BoundsRect());
    if (src.isEmpty()) return;
    QPainter p(&FImage);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The mode of the source decides, not that of the picture being drawn on.
    if (Source.DrawMode == dmBlend) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(DstRect, Source.FImage, src);
        return;
    }
    // Opaque pictures replace the pixels; their colour channels are shown
    // as they are, whatever their alpha.
    QImage part = Source.FImage.copy(src);
    bool opaque = true;
    for (int y = 0; y < part.height() && opaque; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if (qAlpha(line[x]) != 255) {
                opaque = false;
                break;
            }
    }
    if (!opaque) {
        for (int y = 0; y < part.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            // Unpremultiplying must come before forcing the alpha: half-transparent red is stored
            // as 0x80800000 and becomes 0xFFFF0000, where setting the alpha alone would give the
            // darker 0xFF800000. The work is done on the copy, so Source keeps its pixels.
            for (int x = 0; x < part.width(); ++x) line[x] = qUnpremultiply(line[x]) | 0xFF000000u;
        }
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(DstRect, part);
}

QString TBitmap32::MapFontFamily(const QString& Name) {
    const QString n = Name.trimmed();
    if (n.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
        n.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0 ||
        n.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) == 0 || n.isEmpty())
        return QStringLiteral("Liberation Sans");
    if (n.compare(QLatin1String("Verdana"), Qt::CaseInsensitive) == 0) return QStringLiteral("DejaVu Sans");
    // The Song faces (and their fixed-pitch twin) become the Ming face Debian ships.
    if (n == QStringLiteral("宋体") || n.compare(QLatin1String("SimSun"), Qt::CaseInsensitive) == 0 ||
        n == QStringLiteral("新宋体") || n.compare(QLatin1String("NSimSun"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("AR PL UMing CN");
    return n;
}

int TBitmap32::PointsToPixels(int Points) {
    // Points / 0.72 = Points * 25 / 18, in integers so that 9 pt (12.5)
    // rounds to the even 12 without floating-point doubt.
    const long long n = (long long)Points * 25;
    // Traces: 10 pt gives 250, q = 13, r = 16 and rounds up to 14; 9 pt gives 225, q = 12, r = 9,
    // a tie that stays at the even 12; 27 pt gives 675, q = 37, r = 9, a tie that moves up to 38.
    long long q = n / 18, r = n % 18;
    // C++ division truncates towards zero, so negative sizes are shifted to a floor quotient with
    // a remainder of 0 to 17, which the rounding test relies on.
    if (r < 0) {
        r += 18;
        --q;
    }
    if (2 * r > 18 || (2 * r == 18 && (q & 1))) ++q;
    return int(q);
}

QFont TBitmap32::MakeFont(const TBitmap32Font& F) {
    QFont font;
    // The second family supplies glyphs the first one lacks, such as Chinese text in a Latin face.
    font.setFamilies({MapFontFamily(F.Name), QStringLiteral("WenQuanYi Zen Hei")});
    // Qt accepts only pixel sizes above zero.
    font.setPixelSize(std::max(F.PixelSize, 1));
    font.setBold(F.Bold);
    font.setItalic(F.Italic);
    font.setUnderline(F.Underline);
    font.setStrikeOut(F.StrikeOut);
    // Text is smoothed and hinted the way the desktop draws it in every other
    // window. Drawn in one-bit pixels with full hinting, the Chinese faces
    // lose whole strokes at the sizes of list rows (the left half of 北, the
    // middle of 青), and they have no bitmap strikes that would make up for it.
    font.setStyleStrategy(F.AntiAlias ? QFont::PreferAntialias : QFont::PreferDefault);
    return font;
}

int TBitmap32::TextWidth(const QString& Text) const { return QFontMetrics(MakeFont(Font)).horizontalAdvance(Text); }

// The height belongs to the font, not to Text, so an empty string measures the same as a full
// line.
int TBitmap32::TextHeight(const QString& Text) const { return QFontMetrics(MakeFont(Font)).height(); }

void TBitmap32::TextOut(int X, int Y, const QString& Text) {
    if (Empty() || Text.isEmpty()) return;
    QPainter p(&FImage);
    const QFont f = MakeFont(Font);
    p.setFont(f);
    p.setPen(QColor::fromRgb(QRgb(Font.Color | 0xFF000000u)));
    // drawText expects the baseline, so the ascent is added to turn the top edge Y into one.
    p.drawText(X, Y + QFontMetrics(f).ascent(), Text);
}

void TBitmap32::TextOut(const QRect& R, int AlignFlags, const QString& Text) {
    if (Empty() || Text.isEmpty() || R.width() <= 0 || R.height() <= 0) return;
    QPainter p(&FImage);
    p.setFont(MakeFont(Font));
    p.setPen(QColor::fromRgb(QRgb(Font.Color | 0xFF000000u)));
    // Text too long for R would otherwise run past its edges.
    p.setClipRect(R);
    p.drawText(R, AlignFlags | Qt::TextSingleLine, Text);
}

bool TBitmap32::LoadFromFile(const QString& FileName) {
    QImageReader reader(FileName);
    QImage img = reader.read();
    // Decoding finishes before Changing is called, so a failed load neither alters the picture nor
    // notifies.
    if (img.isNull()) return false;
    // Pictures are read as plain ARGB and converted once.
    img = img.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Changing();
    FImage = img;
    Changed();
    return true;
}

void TBitmap32::WriteTo(const std::function<void(const void*, int64_t)>& Write) const {
    const int32_t w = qToLittleEndian<int32_t>(Width()), h = qToLittleEndian<int32_t>(Height());
    Write(&w, 4);
    Write(&h, 4);
    // An empty picture is just its 8-byte header; a 2 x 3 picture takes 8 + 24 = 32 bytes.
    if (Empty()) return;
    std::vector<uint32_t> row(static_cast<size_t>(Width()));
    for (int y = 0; y < Height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(FImage.constScanLine(y));
        for (int x = 0; x < Width(); ++x) row[size_t(x)] = qToLittleEndian<uint32_t>(qUnpremultiply(line[x]));
        Write(row.data(), int64_t(row.size()) * 4);
    }
}

bool TBitmap32::ReadFrom(const std::function<int64_t(void*, int64_t)>& Read) {
    int32_t w = 0, h = 0;
    Changing();
    FImage = QImage();
    // Exits after Changing go through this helper, so Changed follows on failure as well and a
    // failed read leaves the picture empty.
    auto done = [this](bool ok) {
        if (!ok) FImage = QImage();
        Changed();
        return ok;
    };
    if (Read(&w, 4) != 4 || Read(&h, 4) != 4) return done(false);
    w = qFromLittleEndian(w);
    h = qFromLittleEndian(h);
    if (w < 0 || h < 0) return done(false);
    // A zero side is a valid empty picture with no pixel data, matching where WriteTo stops.
    if (w == 0 || h == 0) return done(true);
    // A picture larger than 2^26 pixels (256 MB) cannot be one of ours.
    if (int64_t(w) * int64_t(h) > (int64_t(1) << 26)) return done(false);
    // Rows are collected in a separate image and installed only once the last has arrived, so a
    // short read never leaves a half-filled picture.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return done(false);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        if (Read(row.data(), int64_t(w) * 4) != int64_t(w) * 4) return done(false);
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qPremultiply(qFromLittleEndian<uint32_t>(row[size_t(x)]));
    }
    FImage = img;
    return done(true);
}
