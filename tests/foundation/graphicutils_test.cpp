// The gradient painter and the shared painting helpers: band pixels,
// colours, rectangles, text shortening and picture loading from files made
// by ImageMagick.
#include "foundation/ultragraphicutils.h"
#include "support/picturetools.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace {

// Fully opaque, so the premultiplied format stores it unchanged and a pixel can be compared with
// it exactly. A pixel that still has this colour was not painted.
constexpr QRgb kBackground = 0xFF123456;

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    return image;
}

// The default of 255 steps is more than the small canvases have rows or columns, so in the
// straight gradients the pixels, not the steps, limit the number of bands.
TUltraGradient ActiveGradient(TUltraGradientDir dir, QColor from, QColor to, int steps = 255) {
    TUltraGradient g;
    g.SetActive(true);
    g.SetOrientation(dir);
    g.SetFromColor(from);
    g.SetToColor(to);
    g.SetSteps(steps);
    return g;
}

// The bands of fgdVertical are columns. With 100 bands the colour is spread over 99 intervals, so
// that the last column has exactly the end colour: at x = 33 red is 255 - 33 * 255 / 99 = 170, and
// at x = 99 it is 0.
TEST(Gradient, VerticalHundredPixelsGivesOneBandPerColumnWithBothEnds) {
    QImage image = Canvas(100, 4);
    auto g = ActiveGradient(fgdVertical, QColor(255, 0, 0), QColor(0, 0, 200));
    g.Paint(image, {0, 0, 100, 4});
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(99, 3), qRgb(0, 0, 200));
    for (int x = 0; x < 100; ++x) {
        const QRgb c = image.pixel(x, 0);
        EXPECT_EQ(image.pixel(x, 3), c) << x;
        EXPECT_EQ(qRed(c), 255 + UltraMulDiv(x, -255, 99)) << x;
        EXPECT_EQ(qBlue(c), UltraMulDiv(x, 200, 99)) << x;
        // Red falls by about 2.6 per column, more than rounding can hide, so two equal neighbours
        // would mean that a band was painted twice.
        if (x > 0) {
            EXPECT_NE(c, image.pixel(x - 1, 0)) << "column " << x << " repeats a band";
        }
    }
}

// Ten steps on 100 rows give bands of 10 rows whose grey grows by 90 / 9 = 10. Band 5 starts at
// exactly 50 percent and does not end the filling; band 6 starts at 60 percent, is still painted
// and is the last, so 70 rows are filled.
TEST(Gradient, PercentFillingStopsAfterTheBandThatPassesIt) {
    QImage image = Canvas(8, 100);
    auto g = ActiveGradient(fgdHorizontal, QColor(0, 0, 0), QColor(90, 90, 90), 10);
    g.SetPercentFilling(50);
    g.Paint(image, {0, 0, 8, 100});
    for (int band = 0; band < 10; ++band) {
        // Samples the middle of each band, away from the edges where the neighbouring band begins.
        const QRgb c = image.pixel(3, band * 10 + 5);
        if (band <= 6) EXPECT_EQ(c, qRgb(band * 10, band * 10, band * 10)) << band;
        else EXPECT_EQ(c, kBackground) << band;
    }
}

TEST(Gradient, StepsAreClampedAndOneStepPaintsNothing) {
    TUltraGradient g;
    int changes = 0;
    g.OnChange = [&](TUltraTwainColors*) { ++changes; };
    // The order matters for the count below: the clamped results 1, 255, 1 and 17 each differ from
    // the one before, so each call is a real change. The first one counts because the default is
    // not 1.
    const struct { int in, out; } cases[] = {{0, 1}, {300, 255}, {-5, 1}, {17, 17}};
    for (auto c : cases) {
        g.SetSteps(c.in);
        EXPECT_EQ(g.Steps(), c.out) << c.in;
    }
    EXPECT_EQ(changes, 4);
    g.SetSteps(17);
    EXPECT_EQ(changes, 4) << "an unchanged value must not notify";

    QImage image = Canvas(10, 10);
    // One step leaves no second band to blend towards, and the canvas stays untouched although the
    // gradient is active.
    auto one = ActiveGradient(fgdHorizontal, Qt::red, Qt::blue, 1);
    one.Paint(image, {0, 0, 10, 10});
    EXPECT_EQ(image, Canvas(10, 10));
}

TEST(Gradient, NothingWhenInactiveOrOnFewerThanSixteenBits) {
    auto g = ActiveGradient(fgdHorizontal, Qt::red, Qt::blue);
    // An 8-bit palette image stores indexes into its colour table rather than colours, so the
    // bands could not be stored in it. Paint has to leave it as it was.
    QImage indexed(10, 10, QImage::Format_Indexed8);
    indexed.setColorCount(2);
    indexed.setColor(0, qRgb(1, 2, 3));
    indexed.setColor(1, qRgb(4, 5, 6));
    indexed.fill(0);
    const QImage before = indexed.copy();
    g.Paint(indexed, {0, 0, 10, 10});
    EXPECT_EQ(indexed, before);

    QImage image = Canvas(10, 10);
    g.SetActive(false);
    g.Paint(image, {0, 0, 10, 10});
    EXPECT_EQ(image, Canvas(10, 10));
}

// One row leaves room for one band although 255 steps are asked for. The intervals between bands,
// 99 for 100 bands, would be zero here, so this case must not reach that division. Unlike a
// gradient set to one step, it does paint.
TEST(Gradient, SingleBandTakesTheStartColour) {
    QImage image = Canvas(10, 1);
    auto g = ActiveGradient(fgdHorizontal, QColor(10, 20, 30), QColor(200, 200, 200));
    g.Paint(image, {0, 0, 10, 1});
    for (int x = 0; x < 10; ++x) EXPECT_EQ(image.pixel(x, 0), qRgb(10, 20, 30));
}

TEST(Gradient, ConvergentHalvesMeetInTheMiddleAndOverlapByOneLineWhenOdd) {
    QImage image = Canvas(4, 5);
    auto g = ActiveGradient(fgdHorzConvergent, QColor(0, 0, 0), QColor(200, 100, 50));
    g.Paint(image, {0, 0, 4, 5});
    // Each half covers three of the five rows, 0 to 2 and 2 to 4, and both paint row 2 in the end
    // colour. Three bands make two intervals, so the row between has half of 200, 100 and 50.
    const QRgb expected[] = {qRgb(0, 0, 0), qRgb(100, 50, 25), qRgb(200, 100, 50), qRgb(100, 50, 25), qRgb(0, 0, 0)};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(image.pixel(2, y), expected[y]) << y;
    EXPECT_EQ(g.FromColor(), QColor(0, 0, 0)) << "the colours are swapped back";
    EXPECT_EQ(g.Orientation(), fgdHorzConvergent);

    // With an even width nothing is shared: columns 0 and 1 run from 0 to 60, and columns 2 and 3
    // run back.
    QImage v = Canvas(4, 2);
    auto gv = ActiveGradient(fgdVertConvergent, QColor(0, 0, 0), QColor(60, 60, 60));
    gv.Paint(v, {0, 0, 4, 2});
    const int expectedV[] = {0, 60, 60, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(qRed(v.pixel(x, 1)), expectedV[x]) << x;
}

TEST(Gradient, RectangleBandsShrinkTowardsTheCentre) {
    QImage image = Canvas(20, 10);
    auto g = ActiveGradient(fgdRectangle, QColor(0, 0, 0), QColor(0, 0, 240));
    g.Paint(image, {0, 0, 20, 10});
    // Five bands (half the height), each 2 pixels in from the left and 1 from the top.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    // Five bands make four intervals, so blue grows by 240 / 4 = 60 per band. Band k starts at
    // (2k, k), which puts band 1 at (2, 1) with 60 and band 4 at (8, 4) with the full 240.
    EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 60));
    EXPECT_EQ(image.pixel(4, 2), qRgb(0, 0, 120));
    EXPECT_EQ(image.pixel(9, 4), qRgb(0, 0, 240));
    EXPECT_EQ(image.pixel(19, 9), qRgb(0, 0, 0));
}

TEST(Gradient, BufferedDrawPaintsTheSameAsDirectOffTheOrigin) {
    for (auto dir : {fgdHorizontal, fgdVertical, fgdRectangle, fgdLeftBias, fgdRightBias}) {
        // The rectangle lies away from the origin on purpose. A buffer has its own origin, so
        // mixing up buffer and canvas coordinates would shift the picture and break the
        // comparison.
        QImage direct = Canvas(40, 30), buffered = Canvas(40, 30);
        auto g = ActiveGradient(dir, QColor(250, 0, 0), QColor(0, 250, 0), 12);
        g.Paint(direct, {5, 7, 35, 27});
        g.SetBufferedDraw(true);
        g.Paint(buffered, {5, 7, 35, 27});
        EXPECT_EQ(direct, buffered) << int(dir);
        // These two pixels lie just outside: (4, 6) is diagonally before the top-left corner, and
        // (35, 27) is the right and bottom edge, which does not belong to the rectangle.
        EXPECT_EQ(direct.pixel(4, 6), kBackground) << int(dir);
        EXPECT_EQ(direct.pixel(35, 27), kBackground) << int(dir);
    }
}

// The bands are slanted lines, so exact colours are not checked. It is enough that pixels near two
// opposite corners are painted and that red, 255 at the start and 0 at the end, falls on the way.
TEST(Gradient, BiasLinesCoverTheRectangleFromItsCorner) {
    QImage image = Canvas(30, 20);
    auto g = ActiveGradient(fgdLeftBias, QColor(255, 255, 0), QColor(0, 0, 255));
    g.Paint(image, {0, 0, 30, 20});
    EXPECT_NE(image.pixel(1, 0), kBackground);
    EXPECT_NE(image.pixel(28, 18), kBackground);
    // Colours run from the top-left corner towards the bottom-right one.
    EXPECT_GT(qRed(image.pixel(1, 1)), qRed(image.pixel(25, 17)));
}

TEST(GraphicColours, LightenAndDarkenByPercent) {
    // The percentage is taken of the full range, not of the channel's own value: 20 percent of 255
    // is 51, so 100 becomes 151, 0 becomes 51, and 250 stops at 255. A negative percentage turns
    // lightening into darkening and the other way round.
    EXPECT_EQ(TUltraGraphicUtils::LightenColor(qRgb(250, 100, 0), 20), qRgb(255, 151, 51));
    EXPECT_EQ(TUltraGraphicUtils::LightenColor(qRgb(250, 100, 0), -20), qRgb(199, 49, 0));
    EXPECT_EQ(TUltraGraphicUtils::DarkenColor(qRgb(250, 100, 0), 20), qRgb(199, 49, 0));
    EXPECT_EQ(TUltraGraphicUtils::DarkenColor(qRgb(250, 100, 0), -20), qRgb(255, 151, 51));
    EXPECT_EQ(TUltraGraphicUtils::LightenColor(qRgba(10, 10, 10, 0x40), 0), qRgba(10, 10, 10, 0x40))
        << "the top byte is carried through";
    EXPECT_EQ(TUltraGraphicUtils::ChangeChannel(0, 100), 255);
    EXPECT_EQ(TUltraGraphicUtils::DecreaseChannel(255, 100), 0);
}

TEST(GraphicRects, IntersectNormalizeAndEmptiness) {
    struct Case {
        TUltraRect a, b, out;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},  // touching: zero width, not empty
        {{3, 4, 8, 9}, {3, 4, 8, 9}, {3, 4, 8, 9}},
    };
    for (const auto& c : cases) {
        // Starts with values that none of the cases expects, so a result that was never written
        // shows up, also for rectangles that do not meet.
        TUltraRect r{1, 1, 1, 1};
        TUltraGraphicUtils::IntersectRect(c.a, c.b, r);
        EXPECT_EQ(r, c.out);
    }
    // Empty and valid are separate questions. {10, 0, 10, 10} has no width and is still not empty,
    // while {10, 0, 5, 10} is invalid because its right edge lies before its left one.
    // NormalizeRect repairs that by swapping the edges.
    TUltraRect disjoint;
    TUltraGraphicUtils::IntersectRect({0, 0, 1, 1}, {5, 5, 6, 6}, disjoint);
    EXPECT_TRUE(TUltraGraphicUtils::IsRectEmpty(disjoint));
    EXPECT_FALSE(TUltraGraphicUtils::IsRectEmpty({10, 0, 10, 10}));
    EXPECT_FALSE(TUltraGraphicUtils::IsRectValid({10, 0, 5, 10}));
    TUltraRect swapped{10, 20, 5, 2};
    TUltraGraphicUtils::NormalizeRect(swapped);
    EXPECT_EQ(swapped, (TUltraRect{5, 2, 10, 20}));
    EXPECT_TRUE(TUltraGraphicUtils::IsRectValid(swapped));
}

// Fixes the font and its pixel size, so that the widths the tests measure do not depend on the
// default font of the machine.
class ShortenText : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = QFont(QStringLiteral("DejaVu Sans"));
        font_.setPixelSize(12);
        // Qt quietly takes another family when the wanted one is not installed. QFontInfo tells
        // which font is really used, so a missing font stops the test here and not in a puzzling
        // width later.
        ASSERT_EQ(QFontInfo(font_).family(), QStringLiteral("DejaVu Sans"));
    }
    QFont font_;
};

TEST_F(ShortenText, FittingTextAndTooNarrowWidthKeepTheText) {
    QFontMetrics fm(font_);
    const QString text = QStringLiteral("Hello world");
    QString result;
    // The width equals text plus margin exactly, which still counts as fitting.
    TUltraGraphicUtils::ShortenTextW(fm, fm.horizontalAdvance(text) + 3, text, 3, result);
    EXPECT_EQ(result, text);
    // One pixel less than the dots need: there is no room even for them, so the text comes back
    // whole instead of as bare dots.
    TUltraGraphicUtils::ShortenTextW(fm, fm.horizontalAdvance(QStringLiteral("...")) - 1, text, 0, result);
    EXPECT_EQ(result, text);
    TUltraGraphicUtils::ShortenTextW(fm, 100, QString(), 0, result);
    EXPECT_EQ(result, QString());
}

// The dots are counted twice: the cut is made at the first prefix where prefix + dots + margin
// reaches the width less the dots. If the dots were 12 wide, a width of 60 with margin 4 would cut
// at the first prefix at least 60 - 12 - 12 - 4 = 32 wide.
TEST_F(ShortenText, CutsAtTheFirstPrefixThatFailsTheDoubleEllipsisTest) {
    QFontMetrics fm(font_);
    const int e = fm.horizontalAdvance(QStringLiteral("..."));
    const QString texts[] = {QStringLiteral("The quick brown fox jumps over the lazy dog"),
                             QString::fromUtf8("中文歌曲名字很长很长很长很长"),
                             QString::fromUtf8("a😀b😀c😀d😀e😀f😀g😀h😀i😀j")};
    for (const QString& text : texts) {
        for (int maxWidth : {40, 60, 90}) {
            const int margin = 4;
            QString result;
            TUltraGraphicUtils::ShortenTextW(fm, maxWidth, text, margin, result);
            ASSERT_TRUE(result.endsWith(QStringLiteral("..."))) << result.toStdString();
            const QString prefix = result.chopped(3);
            ASSERT_TRUE(text.startsWith(prefix));
            // An emoji takes two UTF-16 units. A prefix ending in the first of them would leave
            // half a character before the dots.
            EXPECT_FALSE(prefix.back().isHighSurrogate()) << "cut inside a character";
            const int a = maxWidth - e;
            if (prefix.size() < text.size()) {
                EXPECT_GE(fm.horizontalAdvance(prefix) + e + margin, a) << prefix.toStdString();
            }
            // One character less still passed the test.
            QString shorter = prefix.chopped(prefix.back().isLowSurrogate() ? 2 : 1);
            // Nothing is left when the cut came after the first character, which is kept however
            // wide it is, so there is no shorter prefix to check.
            if (!shorter.isEmpty()) {
                EXPECT_LT(fm.horizontalAdvance(shorter) + e + margin, a) << prefix.toStdString();
            }
        }
    }
}

// The cut, found by trying every whole character from the first in turn.
QString ShortenedOneByOne(const QFontMetrics& Fm, int MaxWidth, const QString& Text, int Margin) {
    const int e = Fm.horizontalAdvance(QStringLiteral("..."));
    // The same three cases that keep the text in ShortenTextW: empty, fitting with its margin, or
    // no room beyond the dots.
    if (Text.isEmpty() || Fm.horizontalAdvance(Text) + Margin <= MaxWidth || MaxWidth - e <= 0) return Text;
    // Grapheme boundaries keep a letter together with its combining accent, and both halves of an
    // emoji, so neither is split by the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Text);
    // toNextBoundary answers -1 after the end of the text, which ends the loop.
    for (int end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString prefix = Text.left(end);
        if (end == Text.size() || Fm.horizontalAdvance(prefix) + e + Margin >= MaxWidth - e)
            return prefix + QStringLiteral("...");
    }
    return Text + QStringLiteral("...");
}

// The widths run from 0 to a little more than the text needs, so the sweep passes through too
// narrow, shortened and fitting. The slow walk gives the expected answer, so ShortenTextW may
// change how it searches as long as it finds the same cut.
TEST_F(ShortenText, EveryWidthCutsWhereTryingEachCharacterInTurnCuts) {
    QFontMetrics fm(font_);
    const QString texts[] = {QStringLiteral("The quick brown fox jumps over the lazy dog and on and on"),
                             QString::fromUtf8("中文歌曲名字很长很长很长很长很长很长"),
                             QString::fromUtf8("a😀b😀c😀d😀e😀f😀g😀h😀i😀j"),
                             QString::fromUtf8("e\u0301e\u0301 combining marks e\u0301e\u0301e\u0301"),
                             QStringLiteral("W")};
    for (const QString& text : texts) {
        for (int margin : {0, 4}) {
            for (int maxWidth = 0; maxWidth <= fm.horizontalAdvance(text) + 10; maxWidth += 3) {
                QString result;
                TUltraGraphicUtils::ShortenTextW(fm, maxWidth, text, margin, result);
                ASSERT_EQ(result, ShortenedOneByOne(fm, maxWidth, text, margin))
                    << text.toStdString() << " width " << maxWidth << " margin " << margin;
            }
        }
    }
}

// Gives each test its own folder, which is deleted with its pictures when the fixture goes away.
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(picturetools::ConvertProgram().isEmpty()) << "ImageMagick is needed";
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(PictureFiles, LoadsByContentThenByExtension) {
    // PNG content behind a JPEG name, a BMP, a real JPEG.
    ASSERT_TRUE(picturetools::Convert({"-size", "20x10", "xc:#ff0000", "png:" + Path("png.jpg")}));
    // The prefix before the path sets the format that ImageMagick writes, whatever the file is
    // called. The upper-case extension is part of the test.
    ASSERT_TRUE(picturetools::Convert({"-size", "7x5", "xc:#00ff00", "BMP3:" + Path("a.BMP")}));
    ASSERT_TRUE(picturetools::Convert({"-size", "30x20", "xc:#0000ff", Path("b.jpeg")}));
    const struct {
        const char* name;
        int w, h;
        QRgb colour;
    } cases[] = {
        {"png.jpg", 20, 10, qRgb(255, 0, 0)},
        {"a.BMP", 7, 5, qRgb(0, 255, 0)},
        {"b.jpeg", 30, 20, qRgb(0, 0, 254)},
    };
    for (const auto& c : cases) {
        QImage image;
        ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(Path(c.name), image)) << c.name;
        EXPECT_EQ(image.size(), QSize(c.w, c.h)) << c.name;
        const QRgb p = image.pixel(1, 1);
        // JPEG does not keep colours exactly, so pure blue may come back as 254; a difference of 2
        // is allowed.
        EXPECT_NEAR(qRed(p), qRed(c.colour), 2) << c.name;
        EXPECT_NEAR(qBlue(p), qBlue(c.colour), 2) << c.name;
    }
}

TEST_F(PictureFiles, DamagedMissingAndOversizedFilesAnswerFalse) {
    ASSERT_TRUE(picturetools::Convert({"-size", "64x64", "plasma:", Path("full.jpg")}));
    QFile full(Path("full.jpg"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    // Forty bytes hold the start of a real JPEG but no usable picture data, unlike the noise
    // below, which has not even the signature of a PNG.
    picturetools::WriteBytes(Path("cut.jpg"), full.read(40));
    picturetools::WriteBytes(Path("noise.png"), QByteArray(500, 'x'));
    // A header claiming 60000 by 60000 pixels would need over 14 GB at four bytes a pixel. The
    // load has to answer false rather than try to hold that.
    picturetools::WriteBytes(Path("huge.png"), picturetools::HugePngHeader(60000, 60000));
    picturetools::WriteBytes(Path("empty.bmp"), QByteArray());
    for (const char* name : {"cut.jpg", "noise.png", "huge.png", "empty.bmp", "missing.png"}) {
        // A small white picture stands in for what the caller already had; its size must survive
        // each failed load.
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(Path(name), image)) << name;
        EXPECT_EQ(image.size(), QSize(3, 3)) << name << ": the picture must stay as it was";
    }
    QImage folder;
    EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(dir_.path(), folder));
}

TEST_F(PictureFiles, ImageListMasksTheBottomLeftColour) {
    // Magenta background with a black dot in the middle.
    ASSERT_TRUE(picturetools::Convert(
        {"-size", "16x16", "xc:#ff00ff", "-fill", "black", "-draw", "rectangle 6,6 9,9", "BMP3:" + Path("icon.bmp")}));
    TImageList list(16, 16);
    // A failed load adds nothing to the list, which is why the next picture still gets index 0.
    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, Path("missing.bmp")), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, Path("icon.bmp")), 0);
    ASSERT_EQ(list.Count(), 1);
    const QImage& image = list.Image(0);
    // The bottom-left pixel (0, 15) sets the transparent colour, and (0, 0) shows that other
    // pixels of that colour vanish too. The dot covers 6 to 9 both ways, so (7, 7) stays opaque
    // black.
    EXPECT_EQ(qAlpha(image.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(7, 7), qRgb(0, 0, 0));
}

TEST(GraphicBitmaps, CornerMaskAndReplace) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(1, 1, 1));
    image.setPixel(0, 0, qRgb(10, 0, 0));
    image.setPixel(0, 2, qRgb(20, 0, 0));
    image.setPixel(3, 0, qRgb(30, 0, 0));
    image.setPixel(3, 2, qRgb(40, 0, 0));
    const struct {
        int corner;
        QRgb colour;
    } corners[] = {{0, 0}, {1, qRgb(10, 0, 0)}, {2, qRgb(20, 0, 0)}, {3, qRgb(30, 0, 0)}, {4, qRgb(40, 0, 0)}};
    // The corners count 1 top left, 2 bottom left, 3 top right, 4 bottom right. Corner 0 names
    // none and gives plain 0, which differs from opaque black because its alpha is zero too.
    for (auto c : corners) EXPECT_EQ(TUltraGraphicUtils::GetCornerPixel(&image, c.corner), c.colour);
    EXPECT_EQ(TUltraGraphicUtils::GetCornerPixel(nullptr, 1), 0u);

    QImage replaced = image.copy();
    TUltraGraphicUtils::ReplaceColor(replaced, qRgb(1, 1, 1), qRgb(7, 8, 9));
    EXPECT_EQ(replaced.pixel(1, 1), qRgb(7, 8, 9));
    EXPECT_EQ(replaced.pixel(0, 0), qRgb(10, 0, 0));

    QImage mask = image.copy();
    // Pixels of the given colour turn white and the others black, so the marked corners come out
    // black.
    TUltraGraphicUtils::MakeMask(mask, qRgb(1, 1, 1));
    EXPECT_EQ(mask.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(mask.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(GraphicBitmaps, DrawBitmapTransparentAndTiled) {
    QImage glyph(3, 2, QImage::Format_RGB32);
    glyph.fill(qRgb(255, 0, 255));
    glyph.setPixel(1, 0, qRgb(0, 0, 200));
    QImage target = Canvas(10, 5);
    // The glyph is 3 by 2 with its blue pixel at (1, 0). Tiles start at x 1, 4 and 7 and at y 1
    // and 3, which puts blue at x 2 and 5 in rows 1 and 3.
    TUltraGraphicUtils::DrawBitmap(target, glyph, {1, 1, 8, 5}, 0, 0, 3, 0, true, qRgb(255, 0, 255), 0);
    // Tiles start at (1,1) every 3 pixels and are cut at x 8 and y 5.
    for (int x : {2, 5}) EXPECT_EQ(target.pixel(x, 1), qRgb(0, 0, 200)) << x;
    for (int x : {2, 5}) EXPECT_EQ(target.pixel(x, 3), qRgb(0, 0, 200)) << x;
    EXPECT_EQ(target.pixel(1, 1), kBackground) << "the transparent colour lets the canvas show";
    // The third tile starts at x 7, so its blue pixel would land on x 8. Finding the background
    // there proves that the tile was cut.
    EXPECT_EQ(target.pixel(8, 1), kBackground) << "tiles end at the rectangle";

    QImage opaque = Canvas(6, 4);
    // The rectangle is twice the glyph in both directions, so the last row comes from the glyph's
    // lower row, which is all magenta. Without transparency that colour is painted like any other.
    TUltraGraphicUtils::DrawBitmap(opaque, glyph, {0, 0, 6, 4}, 0, 0, 1, 0, false, 0, 0);
    EXPECT_EQ(opaque.pixel(0, 3), qRgb(255, 0, 255)) << "stretched over the whole rectangle";
    EXPECT_EQ(opaque.pixel(5, 3), qRgb(255, 0, 255));
}

}  // namespace
