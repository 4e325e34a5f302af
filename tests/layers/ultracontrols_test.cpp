// The layer control base, its value objects and records, and the simple
// controls (button, panel, label).
#include "layers/ultracontrols.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "blocklist.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "grabbedpixel.h"

using namespace zyntest;

namespace {

// The bytes a component writes as its record.
QByteArray RecordOf(TUltraComponent& C) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rec.dat"));
    {
        // The block destroys the stream, after Commit, before the file is opened again for
        // reading.
        TUltraStream s;
        EXPECT_TRUE(s.OpenWrite(file));
        C.SaveToStream(&s);
        EXPECT_TRUE(s.Commit());
    }
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void LoadRecord(TUltraComponent& C, const QByteArray& Bytes) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rec.dat"));
    QFile f(file);
    // ASSERT leaves only this helper, which is why it returns void. The calling test goes on and
    // then fails on its own comparisons.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    // Closing writes out what QFile still buffers; the stream below opens the file by itself and
    // would otherwise miss it.
    f.close();
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(file));
    s.StrictReads = true;
    C.LoadFromStream(&s);
}

// The framework's own record of an item without children, which follows
// the fields of every record here.
std::string FrameworkRecord() {
    // These bytes are taken from a live item and not spelled out, so the record tests pin down
    // only the fields of the class under test.
    TUltraItemObject item;
    return RecordOf(item).toHex().toStdString();
}

}  // namespace

TEST(UltraRecords, MarginIsFourIntegersThenTheFrameworkRecord) {
    TUltraMargin m;
    m.Left = 5;
    m.Top = 3;
    m.Right = -1;
    // The value needs two bytes, so it shows the byte order: 258 is 0x0102 and is stored low byte
    // first as 02 01 00 00. The -1 above covers negative numbers.
    m.Bottom = 258;
    const QByteArray rec = RecordOf(m);
    const QByteArray want = QByteArray(
                                "05000000"
                                "03000000"
                                "ffffffff"
                                "02010000") +
                            QByteArray::fromStdString(FrameworkRecord());
    EXPECT_EQ(rec.toHex().toStdString(), want.toStdString());
    TUltraMargin back;
    LoadRecord(back, rec);
    EXPECT_EQ(std::make_tuple(back.Left, back.Top, back.Right, back.Bottom), std::make_tuple(5, 3, -1, 258));
}

TEST(UltraRecords, FontRecordHoldsNameSizeColoursAndStyleBits) {
    TUltraFont f;
    f.FontName = QStringLiteral("Arial");
    f.FontSize = 9;
    f.FontColor = 0xFF7F7F7F;
    f.BkColor = 0xFFFFFFFF;
    f.FontStyles = fsBold | fsUnderline;
    const QByteArray rec = RecordOf(f);
    // String: 32-bit byte count, then the GB18030 bytes.
    const QByteArray want = QByteArray(
                                "05000000"
                                "417269616c"
                                "09000000"
                                "7f7f7fff"
                                "ffffffff"
                                "05000000") +
                            QByteArray::fromStdString(FrameworkRecord());
    EXPECT_EQ(rec.toHex().toStdString(), want.toStdString());
    TUltraFont back;
    // Reading back into a new font checks the loader against the same bytes, so a change to the
    // field order has to be made in both directions.
    LoadRecord(back, rec);
    EXPECT_EQ(back.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(back.FontStyles, fsBold | fsUnderline);
    EXPECT_EQ(back.FontColor, 0xFF7F7F7Fu);
}

TEST(UltraFont, PixelSizes) {
    TUltraFont f;
    // This is not the plain 96 dpi conversion: 12 pt would give 16 there, and 17 is wanted.
    // Control heights are built on these numbers.
    const std::pair<int, int> table[] = {{9, 12}, {10, 14}, {12, 17}};
    for (auto [pt, px] : table) {
        f.FontSize = pt;
        EXPECT_EQ(f.GetPixelSize(), px) << pt;
    }
    TBitmap32 b;
    f.FontSize = 12;
    // The alpha byte is left at zero on purpose of the check below: ApplyTo must make the colour
    // opaque, 0x00123456 becoming 0xFF123456.
    f.FontColor = 0x00123456;
    f.FontStyles = fsItalic;
    f.ApplyTo(&b);
    EXPECT_EQ(b.Font.PixelSize, 17);
    EXPECT_EQ(b.Font.Color, 0xFF123456u);
    EXPECT_TRUE(b.Font.Italic);
    EXPECT_FALSE(b.Font.Bold);
}

TEST(UltraFont, LoadsFromASkinIni) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("skin.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The colour is written as a signed 32-bit number: -16777216 is 0xFF000000, opaque black.
    // Styles are a bracketed list of names. BkColor, Top and Right are left out so that their
    // defaults show.
    f.write(
        "[Title]\r\nFontName=Verdana\r\nFontSize=12\r\nFontColor=-16777216\r\nFontStyles=[fsBold,fsItalic]\r\n"
        "[Margin]\r\nLeft=4\r\nBottom=7\r\n");
    f.close();
    TUltraRegIniFile ini;
    ini.SetPath(file);
    TUltraFont font;
    font.LoadFromIni(&ini, QStringLiteral("Title"));
    EXPECT_EQ(font.FontName, QStringLiteral("Verdana"));
    EXPECT_EQ(font.FontSize, 12);
    EXPECT_EQ(font.FontColor, 0xFF000000u);
    EXPECT_EQ(font.BkColor, 0xFFFFFFFFu);
    EXPECT_EQ(font.FontStyles, fsBold | fsItalic);
    // A section that is not there leaves the font at 9 pt without styles, and is no error.
    TUltraFont missing;
    missing.LoadFromIni(&ini, QStringLiteral("Nothing"));
    EXPECT_EQ(missing.FontSize, 9);
    EXPECT_EQ(missing.FontStyles, 0);
    TUltraMargin m;
    m.LoadFromIni(&ini, QStringLiteral("Margin"));
    EXPECT_EQ(std::make_tuple(m.Left, m.Top, m.Right, m.Bottom), std::make_tuple(4, 0, 0, 7));
}

TEST(UltraControl, ResizeDerivesTheClientFromTheMargin) {
    TCustomPaintBox32 host;
    auto* c = new TUltraControl(&host);
    c->Margin->Left = 5;
    c->Margin->Top = 3;
    c->Margin->Right = 5;
    c->Margin->Bottom = 3;
    c->Width = 100;
    c->Height = 40;
    // The client area is worked out here, from fields that were set directly: 100 - 5 - 5 = 90
    // wide and 40 - 3 - 3 = 34 high. Its last pixel is then 5 + 90 - 1 = 94 across and 3 + 34 - 1
    // = 36 down.
    c->Resize();
    EXPECT_EQ(std::make_tuple(c->Client->Left, c->Client->Top, c->Client->Width, c->Client->Height),
              std::make_tuple(5, 3, 90, 34));
    EXPECT_EQ(c->Client->GetRect(), QRect(QPoint(5, 3), QPoint(94, 36)));
}

TEST(UltraControl, SizeFollowsTheHostWhenAutoAdjusted) {
    TCustomPaintBox32 host;
    host.resize(321, 123);
    auto* c = new TUltraControl(&host);
    c->Left = 7;
    c->AdjustSizeToHost();
    // Without the flag the call changes nothing, so Left stays 7 and the size 0. With it the
    // control moves to the host's origin and takes its full size, and the client area follows at
    // once.
    EXPECT_EQ(c->GetBounds(), QRect(7, 0, 0, 0));
    c->SizeAutoAdjusted = true;
    c->AdjustSizeToHost();
    EXPECT_EQ(c->GetBounds(), QRect(0, 0, 321, 123));
    EXPECT_EQ(c->Client->Width, 321);
}

TEST(UltraButton, ReleasedOutsideGoesUpWithoutAClick) {
    TCustomPaintBox32 host;
    host.resize(200, 100);
    auto* b = new TUltraButton(&host);
    b->SetBounds(QRect(10, 10, 40, 20));
    int clicks = 0;
    b->OnClick = [&](TUltraComponent*) { ++clicks; };
    Press(&host, QPoint(20, 20));
    EXPECT_EQ(b->ButtonState, ubsDown);
    // The button takes the capture on the press. That is how it hears of a release far outside its
    // bounds and can go up again; the release must also give the capture back, or other layers
    // would get no input.
    EXPECT_EQ(host.CaptureLayer, b);
    Move(&host, QPoint(120, 20), Qt::LeftButton);
    Release(&host, QPoint(120, 20));
    EXPECT_EQ(b->ButtonState, ubsUp);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(host.CaptureLayer, nullptr);
    // This is the button's last pixel, as it covers x 10 to 49 and y 10 to 29. The count of 1 also
    // confirms that the first release added nothing.
    Click(&host, QPoint(49, 29));
    EXPECT_EQ(clicks, 1);
}

TEST(UltraButton, HoverShowsTheActivePictureUntilTheMouseLeaves) {
    TCustomPaintBox32 host;
    host.resize(100, 50);
    auto* b = new TUltraButton(&host);
    b->SetBounds(QRect(0, 0, 40, 20));
    // The pictures are 4x2 for a 40x20 button, so the far corner has the picture's colour only if
    // the picture is stretched.
    b->UpBmp.SetSize(4, 2);
    b->UpBmp.Clear(0xFF00FF00);
    b->ActiveBmp.SetSize(4, 2);
    b->ActiveBmp.Clear(0xFFFF0000);
    EXPECT_EQ(GrabbedPixel(&host, 39, 19), 0xFF00FF00u);  // stretched over the layer
    Move(&host, QPoint(5, 5));
    EXPECT_EQ(b->ButtonState, ubsActive);
    EXPECT_EQ(GrabbedPixel(&host, 5, 5), 0xFFFF0000u);
    Move(&host, QPoint(80, 5));
    EXPECT_EQ(b->ButtonState, ubsUp);
}

TEST(UltraButton, LoadsItsPicturesByName) {
    QTemporaryDir dir;
    QImage up(24, 16, QImage::Format_ARGB32);
    up.fill(0xFF112233);
    ASSERT_TRUE(up.save(dir.filePath(QStringLiteral("Play.png"))));
    QImage down(24, 16, QImage::Format_ARGB32);
    down.fill(0xFF445566);
    ASSERT_TRUE(down.save(dir.filePath(QStringLiteral("PlayDown.png"))));
    TCustomPaintBox32 host;
    auto* b = new TUltraButton(&host);
    // The path comes first, because setting the name already loads the pictures: the size is right
    // without a further call. The down picture is found under the name with "Down" added.
    b->SetImagePath(dir.path() + QLatin1Char('/'));
    b->SetButtonName(QStringLiteral("Play"));
    EXPECT_EQ(b->Width, 24);
    EXPECT_EQ(b->Height, 16);
    EXPECT_EQ(b->DownBmp.Pixel(0, 0), 0xFF445566u);
    EXPECT_TRUE(b->ActiveBmp.Empty());  // missing file skipped
}

TEST(UltraPanel, FillsAndDrawsARaisedFrame) {
    TCustomPaintBox32 host;
    host.resize(100, 60);
    auto* p = new UltraControls::TUltraPanel(&host);
    // The panel covers x 10 to 59 and y 10 to 39, which is where the edge pixels below come from.
    // A middle grey leaves room to get both lighter and darker.
    p->SetBounds(QRect(10, 10, 50, 30));
    p->BkColor = 0xFF808080;
    const QImage img = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(TColor32(img.pixel(30, 20)), 0xFF808080u);
    // 128 +- 25.5, halves to even: 154 and 102
    EXPECT_NEAR(qRed(img.pixel(10, 20)), 154, 1);  // left edge lighter
    EXPECT_NEAR(qRed(img.pixel(30, 10)), 154, 1);  // top edge lighter
    EXPECT_NEAR(qRed(img.pixel(59, 20)), 102, 1);  // right edge darker
    EXPECT_NEAR(qRed(img.pixel(30, 39)), 102, 1);  // bottom edge darker
}

TEST(UltraLabel, HeightFollowsTheFontAndTextIsDrawn) {
    TCustomPaintBox32 host;
    host.resize(200, 40);
    auto* l = new TUltraLabel(&host);
    // The height is the font's pixel size plus 4. A change of the font counts only after Resize,
    // which gives 17 + 4 = 21.
    EXPECT_EQ(l->Height, 12 + 4);  // 9 pt
    l->Font->FontSize = 12;
    l->Width = 200;
    l->Resize();
    EXPECT_EQ(l->Height, 17 + 4);
    l->Caption = QStringLiteral("Tom & Jerry");
    l->Font->FontColor = 0xFF000000;
    const QImage img = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int dark = 0;
    // The exact letter shapes depend on the installed fonts, so the test only counts dark pixels
    // inside the label.
    for (int y = 0; y < l->Height; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(img.pixel(x, y)) < 80) ++dark;
    EXPECT_GT(dark, 20);
    // The right end lies beyond the text and shows the label's default background.
    EXPECT_EQ(TColor32(img.pixel(199, 1)), 0xFFEFEBEFu);
}

TEST(UltraRecords, ControlClassesAreRegisteredWithTheFirstHost) {
    // The host has to exist before the lookups, since making one registers the classes.
    TCustomPaintBox32 host;
    for (const char* name :
         {"TUltraImageListItem", "TUltraListShowSelectedItemObject", "TUltraMargin", "TUltraClientArea", "TUltraFont",
          "TUltraTreeStateBitmaps", "TUltraControl", "TUltraButton", "TUltraPanel", "TUltraLabel", "TUltraImageList",
          "TUltraTrackBar", "TUltraListShowItemObject", "TUltraListShowObject"}) {
        TUltraClass c = FindUltraClass(QString::fromLatin1(name));
        // ASSERT and not EXPECT, because the next line follows the pointer.
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->ClassIdName, QString::fromLatin1(name));
    }
    // A control made by class name on a host is one of its layers.
    TUltraLinkObject* made = FindUltraClass(QStringLiteral("TUltraLabel"))->Create(&host);
    EXPECT_EQ(host.Layers->GetLayer(0), made);
    // Create returns the common base type, so the cast checks which class was really made.
    EXPECT_NE(dynamic_cast<TUltraLabel*>(made), nullptr);
}
