/*
 * Exercises TBitmap32 through its own calls: fills, blending, drawing, streaming, fonts, text and
 * the memory behind a large picture. Stream and Load are the two ends of the round trip: one
 * gathers what WriteTo emits, the other feeds bytes, whole or damaged, back to ReadFrom. Colours
 * are written as 0xAARRGGBB and compared exactly, except that blended channels may be off by 1 for
 * rounding. The tests share no bitmap, so each sets up its own size and contents first.
 */
#include "platform/bitmap32.h"
#include "support/procmaps.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

// Appending in the callback keeps the result right however many pieces WriteTo hands over.
QByteArray Stream(const TBitmap32& B) {
    QByteArray out;
    B.WriteTo([&](const void* d, int64_t n) { out.append(static_cast<const char*>(d), qsizetype(n)); });
    return out;
}

// The position outlives each callback call, so successive reads continue through Data. Near the
// end the callback returns less than was asked for: with 2 bytes left, a request for 8 copies 2
// and returns 2, and the next one returns 0.
bool Load(TBitmap32& B, const QByteArray& Data) {
    qsizetype pos = 0;
    return B.ReadFrom([&](void* d, int64_t n) -> int64_t {
        const qsizetype k = std::min<qsizetype>(qsizetype(n), Data.size() - pos);
        memcpy(d, Data.constData() + pos, size_t(k));
        pos += k;
        return k;
    });
}

}  // namespace

TEST(Bitmap32, OpaqueFillsReadBackExactlyWithFullAlpha) {
    TBitmap32 b;
    b.SetSize(4, 3);
    EXPECT_EQ(b.Pixel(0, 0), 0u);  // a new size starts transparent
    b.Clear(0x00123456);           // the buffer stays opaque
    EXPECT_EQ(b.Pixel(3, 2), 0xFF123456u);
    // Covers x 1 and 2 on row 1 only; the checks at (3, 1) and (1, 2) sit on the right and bottom
    // edges, which must keep the cleared colour.
    b.FillRect(1, 1, 3, 2, 0xFFEEEEEE);  // exclusive edges
    EXPECT_EQ(b.Pixel(1, 1), 0xFFEEEEEEu);
    EXPECT_EQ(b.Pixel(2, 1), 0xFFEEEEEEu);
    EXPECT_EQ(b.Pixel(3, 1), 0xFF123456u);
    EXPECT_EQ(b.Pixel(1, 2), 0xFF123456u);
    b.FillRect(-5, -5, 100, 100, 0xFF010203);  // clipped, no crash
    EXPECT_EQ(b.Pixel(0, 0), 0xFF010203u);
}

TEST(Bitmap32, BlendedFillComposesSourceOver) {
    TBitmap32 b;
    b.SetSize(2, 2);
    b.Clear(0xFFEEEEEE);
    b.FillRectT(0, 0, 1, 1, 0x64BFBFBF);  // alpha 100 of 191 over 238
    const TColor32 c = b.Pixel(0, 0);
    EXPECT_EQ(AlphaComponent(c), 255);
    // 238 + (191 - 238) * 100 / 255 = 219.6
    EXPECT_NEAR(RedComponent(c), 220, 1);
    EXPECT_NEAR(GreenComponent(c), 220, 1);
    EXPECT_EQ(b.Pixel(1, 1), 0xFFEEEEEEu);
}

TEST(Bitmap32, OpaqueDrawShowsColourChannelsBlendDrawComposes) {
    TBitmap32 src;
    src.SetSize(1, 1);
    src.SetPixel(0, 0, 0x80FF0000);  // half-transparent red
    TBitmap32 dst;
    dst.SetSize(2, 1);
    dst.Clear(0xFF0000FF);
    // The source's DrawMode has not been set yet, so this also pins the default mode. Red stays at
    // full 255 instead of being scaled by the alpha 0x80.
    dst.Draw(0, 0, src);  // dmOpaque: replaced, made opaque
    EXPECT_EQ(dst.Pixel(0, 0), 0xFFFF0000u);
    src.DrawMode = dmBlend;
    // Alpha 128 of 255 over blue gives red 255 * 128 / 255 = 128 and leaves blue 255 * 127 / 255 =
    // 127.
    dst.Draw(1, 0, src);
    const TColor32 c = dst.Pixel(1, 0);
    EXPECT_NEAR(RedComponent(c), 128, 1);
    EXPECT_NEAR(BlueComponent(c), 127, 1);
}

TEST(Bitmap32, StretchedDrawFillsTheTargetRectangle) {
    TBitmap32 src;
    src.SetSize(2, 1);
    src.SetPixel(0, 0, 0xFF00FF00);
    src.SetPixel(1, 0, 0xFFFF0000);
    TBitmap32 dst;
    dst.SetSize(10, 10);
    dst.Clear(0xFF000000);
    // QRect takes x, y, width and height, so the target is x 2 to 5 and y 2 to 4. Two source
    // columns over four pixels give two each: 2 and 3 green, 4 and 5 red. The last two checks
    // touch the first pixels outside.
    dst.Draw(QRect(2, 2, 4, 3), src.BoundsRect(), src);
    EXPECT_EQ(dst.Pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(dst.Pixel(3, 4), 0xFF00FF00u);
    EXPECT_EQ(dst.Pixel(4, 2), 0xFFFF0000u);
    EXPECT_EQ(dst.Pixel(5, 4), 0xFFFF0000u);
    EXPECT_EQ(dst.Pixel(6, 2), 0xFF000000u);
    EXPECT_EQ(dst.Pixel(2, 5), 0xFF000000u);
}

TEST(Bitmap32, StreamFormatIsSizeThenLittleEndianArgbRowsTopDown) {
    TBitmap32 b;
    b.SetSize(2, 2);
    b.SetPixel(0, 0, 0xFF112233);
    b.SetPixel(1, 0, 0x00000000);
    b.SetPixel(0, 1, 0x80FF0000);
    b.SetPixel(1, 1, 0xFFAABBCC);
    const QByteArray data = Stream(b);
    // Width and height come first as four bytes each, then the pixels with the lowest byte
    // leading: 0xFF112233 becomes 33 22 11 ff. The half-transparent red at (0, 1) is third because
    // the upper row is complete before it.
    EXPECT_EQ(data.toHex(), QByteArray("02000000"
                                       "02000000"
                                       "332211ff"
                                       "00000000"
                                       "0000ff80"
                                       "ccbbaaff"));
    TBitmap32 c;
    ASSERT_TRUE(Load(c, data));
    EXPECT_EQ(c.Width(), 2);
    EXPECT_EQ(c.Pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(c.Pixel(1, 1), 0xFFAABBCCu);
    EXPECT_EQ(AlphaComponent(c.Pixel(0, 1)), 0x80);
}

TEST(Bitmap32, DamagedStreamsLeaveAnEmptyPicture) {
    struct Case {
        const char* Name;
        QByteArray Data;
    };
    // The third case announces 2 x 2 pixels, which need 16 bytes, and carries 4. The last gives
    // 0x7fffffff for both sides, whose byte count at four per pixel no longer fits a signed 64-bit
    // integer.
    const Case cases[] = {
        {"short header", QByteArray::fromHex("0200")},
        {"negative width", QByteArray::fromHex("ffffffff01000000")},
        {"pixels missing", QByteArray::fromHex("0200000002000000332211ff")},
        {"huge size", QByteArray::fromHex("ffffff7fffffff7f")},
    };
    for (const Case& c : cases) {
        TBitmap32 b;
        // Sized beforehand so that Empty() proves a failed load drops the old picture rather than
        // leaving it in place.
        b.SetSize(3, 3);
        EXPECT_FALSE(Load(b, c.Data)) << c.Name;
        EXPECT_TRUE(b.Empty()) << c.Name;
    }
    // A size of zero by zero is a valid stream, so loading succeeds even though the picture ends
    // up empty.
    TBitmap32 e;
    EXPECT_TRUE(Load(e, QByteArray::fromHex("0000000000000000")));
    EXPECT_TRUE(e.Empty());
}

TEST(Bitmap32, PointSizesBecomePixelsWithHalvesToEven) {
    // The values fit points * 100 / 72: 10 gives 13.9 and so 14, while 9 gives exactly 12.5 and
    // goes to the even 12.
    const std::pair<int, int> table[] = {{9, 12}, {10, 14}, {12, 17}, {8, 11}, {18, 25}, {0, 0}};
    for (auto [pt, px] : table) EXPECT_EQ(TBitmap32::PointsToPixels(pt), px) << pt;
}

TEST(Bitmap32, SkinFontNamesMapToInstalledFonts) {
    const std::pair<const char*, const char*> table[] = {
        {"MS Sans Serif", "Liberation Sans"},
        {"Arial", "Liberation Sans"},
        {"Verdana", "DejaVu Sans"},
        {"宋体", "AR PL UMing CN"},
    };
    for (auto [name, family] : table) {
        TBitmap32Font f;
        f.Name = QString::fromUtf8(name);
        f.PixelSize = 12;
        // QFontInfo reports the family actually used, not the one requested, so these fonts must
        // be installed where the test runs.
        EXPECT_EQ(QFontInfo(TBitmap32::MakeFont(f)).family(), QString::fromLatin1(family)) << name;
    }
    // Chinese glyphs are covered by a real font (not the missing-glyph box).
    TBitmap32Font f;
    f.Name = QStringLiteral("Arial");
    const QRawFont raw = QRawFont::fromFont(TBitmap32::MakeFont(f), QFontDatabase::SimplifiedChinese);
    EXPECT_TRUE(raw.isValid());
}

TEST(Bitmap32, TextIsDrawnInTheFontColour) {
    TBitmap32 b;
    b.SetSize(60, 20);
    b.Clear(0xFFFFFFFF);
    b.Font.Color = 0xFF0000FF;
    // Smoothed text: the stems' inner pixels carry the colour itself.
    b.Font.PixelSize = 16;
    b.TextOut(2, 2, QStringLiteral("Hi"));
    int blue = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (b.Pixel(x, y) == 0xFF0000FFu) ++blue;
    EXPECT_GT(blue, 10);
    EXPECT_GT(b.TextWidth(QStringLiteral("Hi")), 5);
}

// A view's back buffer is large: its pixels start clear, come from a mapping
// asked for huge pages (so drawing on it first costs a few faults, not one
// per 4 KB), and a copy of the picture keeps them after the buffer is sized
// again.
TEST(Bitmap32, ALargePictureStartsClearOnHugePagesAndItsCopiesKeepTheirPixels) {
    TBitmap32 b;
    b.SetSize(1000, 700);
    ASSERT_EQ(b.Width(), 1000);
    ASSERT_EQ(b.Height(), 700);
    for (const QPoint p : {QPoint(0, 0), QPoint(500, 350), QPoint(999, 699)}) EXPECT_EQ(b.Pixel(p.x(), p.y()), 0u);
    const QByteArray flags =
        zyntest::FieldOfMappingAt(reinterpret_cast<std::uintptr_t>(b.Image().constBits()), "VmFlags");
    EXPECT_TRUE(flags.split(' ').contains("hg")) << flags.constData();
    b.FillRect(10, 10, 20, 20, Color32(1, 2, 3));
    EXPECT_EQ(b.Pixel(15, 15), Color32(1, 2, 3));
    // QImage copies share their pixels until one is written to, so sizing the bitmap again must
    // not reuse or release memory this copy still refers to.
    const QImage copy = b.Image();
    b.SetSize(1200, 800);
    EXPECT_EQ(b.Pixel(15, 15), 0u);
    EXPECT_EQ(copy.pixel(15, 15), qRgb(1, 2, 3));
    EXPECT_EQ(copy.pixel(25, 25), 0u);
    // A small picture is an ordinary one.
    b.SetSize(16, 16);
    EXPECT_EQ(b.Pixel(3, 3), 0u);
}
