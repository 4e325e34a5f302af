// Skin image lists from INI files (pictures made by ImageMagick), state
// bitmaps, the background painter and the track bar.
#include "layers/ultraimagelist.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "blocklist.h"
#include "layers/ultratrackbar.h"
#include "support/warninglog.h"

using namespace zyntest;

namespace {

// A PNG of one colour made by ImageMagick.
bool MakePng(const QString& File, int W, int H, const QString& Colour) {
    // The PNG32 prefix makes ImageMagick write 8-bit RGBA whatever the colour; without it a
    // one-colour picture could come out as a palette or grey PNG. QProcess::execute waits for
    // convert to end and returns a negative value if it cannot be started, so a machine without
    // ImageMagick gets false here.
    const QString size = QStringLiteral("%1x%2").arg(W).arg(H);
    return QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), size, QStringLiteral("xc:") + Colour,
                                                         QStringLiteral("PNG32:") + File}) == 0;
}

// ASSERT_TRUE needs a function returning void and leaves only this function, so after a failed
// open the calling test goes on. WriteOnly empties an existing file, and the QFile destructor
// closes it, so the data is on disk before the caller loads it.
void WriteFile(const QString& File, const QByteArray& Data) {
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

}  // namespace

TEST(UltraImageList, LoadsTheListedPicturesAndSkipsMissingOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(MakePng(dir.filePath(QStringLiteral("play.png")), 24, 24, QStringLiteral("#FF0000")));
    ASSERT_TRUE(MakePng(dir.filePath(QStringLiteral("stop.png")), 16, 20, QStringLiteral("#00FF00")));
    // Entry 1 names pause.png, which does not exist yet. The first load must therefore skip an
    // entry in the middle, not merely stop at the end.
    WriteFile(dir.filePath(QStringLiteral("ToolbarImages.ini")),
              "[Options]\r\nImageWidth=24\r\nImageHeight=20\r\n"
              "[Images]\r\nCount=3\r\nName0=Play\r\nFileName0=play.png\r\n"
              "Name1=Pause\r\nFileName1=pause.png\r\nName2=Stop\r\nFileName2=stop.png\r\n");
    TUltraImageList list;
    ASSERT_TRUE(list.LoadFromIniFile(dir.filePath(QStringLiteral("ToolbarImages.ini"))));
    // The skipped entry leaves no gap: Stop is entry 2 in the INI but image 1 in the list.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ImageWidth, 24);
    EXPECT_EQ(list.ImageHeight, 20);
    EXPECT_EQ(list.GetImage(0)->ImageName, QStringLiteral("Play"));
    EXPECT_EQ(list.GetImage(1)->ImageName, QStringLiteral("Stop"));
    // Each picture keeps its own size; the 24 x 20 from [Options] only lands in ImageWidth and
    // ImageHeight.
    EXPECT_EQ(list.GetImage(1)->Width(), 16);
    EXPECT_EQ(list.GetImage(1)->Height(), 20);
    EXPECT_EQ(list.GetImage(0)->Buffer.Pixel(3, 3), 0xFFFF0000u);

    // A file that exists but is no picture keeps its place, empty.
    WriteFile(dir.filePath(QStringLiteral("pause.png")), "not a picture");
    // A second load replaces the images of the first one; appending would give 2 + 3 = 5.
    ASSERT_TRUE(list.LoadFromIniFile(dir.filePath(QStringLiteral("ToolbarImages.ini"))));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.GetImage(1)->Buffer.Empty());
    EXPECT_EQ(list.GetImage(2)->ImageName, QStringLiteral("Stop"));

    // A missing INI: False, and the list stays as it was.
    EXPECT_FALSE(list.LoadFromIniFile(dir.filePath(QStringLiteral("Missing.ini"))));
    EXPECT_EQ(list.Count(), 3);
}

// Image lists come with skins: a tiny list stating two billion pictures
// gives the pictures it names; a list of more pictures than a list may hold
// is refused, named in the log, and the list stays as it was.
TEST(UltraImageList, ListsStatingHugeCountsGiveTheirPicturesOrAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(MakePng(dir.filePath(QStringLiteral("play.png")), 24, 24, QStringLiteral("#FF0000")));
    // The second entry sits at 2147483646, the last index that Count allows, so stopping early
    // would lose it and walking every index would take two billion lookups. Its file name differs
    // from play.png in case and must still be found.
    WriteFile(dir.filePath(QStringLiteral("Tiny.ini")),
              "[Images]\r\nCount=2147483647\r\nName0=Play\r\nFileName0=play.png\r\n"
              "Name2147483646=Again\r\nFileName2147483646=PLAY.PNG\r\n");
    TUltraImageList list;
    ASSERT_TRUE(list.LoadFromIniFile(dir.filePath(QStringLiteral("Tiny.ini"))));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetImage(1)->ImageName, QStringLiteral("Again"));
    EXPECT_EQ(list.GetImage(1)->Width(), 24);

    QByteArray many = "[Images]\r\nCount=2147483647\r\n";
    // The <= writes kMaxImages + 1 entries, one more than allowed. None of the files exists, so
    // the refusal depends on the entries listed and not on the pictures loaded.
    for (int i = 0; i <= TUltraImageList::kMaxImages; ++i)
        many += "FileName" + QByteArray::number(i) + "=missing" + QByteArray::number(i) + ".png\r\n";
    WriteFile(dir.filePath(QStringLiteral("Many.ini")), many);
    WarningLog log;
    EXPECT_FALSE(list.LoadFromIniFile(dir.filePath(QStringLiteral("Many.ini"))));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(log.Text().contains(dir.filePath(QStringLiteral("Many.ini")))) << log.Text().toStdString();
}

TEST(UltraTreeStateBitmaps, LoadsThreeStatePictures) {
    QTemporaryDir dir;
    ASSERT_TRUE(MakePng(dir.filePath(QStringLiteral("Node.png")), 9, 9, QStringLiteral("#0000FF")));
    ASSERT_TRUE(MakePng(dir.filePath(QStringLiteral("NodeActive.png")), 9, 9, QStringLiteral("#FFFF00")));
    TUltraTreeStateBitmaps s;
    s.WorkPath = dir.path() + QLatin1Char('/');
    // WorkPath has to be set first, because this call loads the pictures: Node.png for the normal
    // state and NodeActive.png for the active one. The down state has no file and stays empty.
    s.SetBitmapName(QStringLiteral("Node"));
    EXPECT_EQ(s.NormalBitmap.Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(s.ActiveBitmap.Pixel(0, 0), 0xFFFFFF00u);
    EXPECT_TRUE(s.DownBitmap.Empty());
}

TEST(UltraBkgndDraw, RepeatsTheTileAndCutsTheLastCopy) {
    TBitmap32 tile;
    tile.SetSize(4, 2);
    tile.Clear(0xFF0000FF);
    // One red pixel in the blue tile marks where each copy begins.
    tile.SetPixel(0, 0, 0xFFFF0000);
    TBitmap32 target;
    target.SetSize(20, 4);
    target.Clear(0xFF000000);
    TUltraBkgndDraw d;
    d.BkgndBitmap = &target;
    d.TileBitmap = &tile;
    d.TileMode = tdHorizontal;
    d.SourceRect = tile.BoundsRect();
    // The rectangle covers x 1 to 10, which takes two whole tiles of 4 px and half of a third. Red
    // is expected at x = 1, 5 and 9; an uncut third copy would also paint x = 11 and 12.
    d.DestRect = QRect(1, 1, 10, 2);
    d.Draw();
    for (int x = 1; x < 11; ++x) EXPECT_EQ(target.Pixel(x, 1), ((x - 1) % 4 == 0) ? 0xFFFF0000u : 0xFF0000FFu) << x;
    EXPECT_EQ(target.Pixel(11, 1), 0xFF000000u);
    EXPECT_EQ(target.Pixel(0, 1), 0xFF000000u);

    // A source without extent draws nothing (and does not loop).
    d.SourceRect = QRect(0, 0, 0, 2);
    target.Clear(0xFF000000);
    d.Draw();
    EXPECT_EQ(target.Pixel(1, 1), 0xFF000000u);
    d.TileMode = tdVertical;
    // A negative height is the vertical counterpart of the zero width above: stepping by it would
    // never reach the bottom of DestRect.
    d.SourceRect = QRect(0, 0, 4, -3);
    d.Draw();
    EXPECT_EQ(target.Pixel(1, 1), 0xFF000000u);

    // SourceRect still has its negative height, so filling must not depend on the source. The
    // colour expected is the painter's default, as the test sets none.
    d.TileMode = tdFillColor;
    d.Draw();
    EXPECT_EQ(target.Pixel(1, 1), 0xFFDFDFDFu);
    EXPECT_EQ(target.Pixel(11, 1), 0xFF000000u);
}

namespace {

// Puts a track bar at (10, 10) in its host, so host points in the tests are 10 px more than bar
// points. The thumb can travel Width - ThumbWidth pixels. OnChanged is connected last, so Changes
// counts only what a test does.
struct TrackFixture {
    TCustomPaintBox32 Host;
    TUltraTrackBar* Bar;
    int Changes = 0;
    TrackFixture(int Width, int ThumbWidth) {
        Host.resize(300, 50);
        Bar = new TUltraTrackBar(&Host);
        Bar->SetBounds(QRect(10, 10, Width, 10));
        Bar->Resize();
        Bar->ThumbBitmap.SetSize(ThumbWidth, 10);
        Bar->ThumbBitmap.Clear(0xFFFF0000);
        Bar->OnChanged = [this](TUltraComponent*) { ++Changes; };
    }
};

}  // namespace

TEST(UltraTrackBar, ThumbFollowsTheValue) {
    // The thumb travels 110 - 10 = 100 px for a range of 100, so one pixel stands for one unit
    // here and in the dragging test. The filled part ends at the left edge of the thumb.
    TrackFixture f(110, 10);
    f.Bar->SetMax(100);
    f.Bar->SetValue(50);
    EXPECT_EQ(f.Bar->ThumbPos(), QPoint(50, 0));
    EXPECT_EQ(f.Bar->FilledRect(), QRect(0, 0, 50, 10));
    EXPECT_EQ(f.Changes, 1);
    f.Bar->SetValue(50);
    EXPECT_EQ(f.Changes, 1);
}

TEST(UltraTrackBar, EqualLimitsShowNothingFilled) {
    TrackFixture f(110, 10);
    // With Min equal to Max the range is zero, and a position worked out as a share of it would
    // divide by zero.
    f.Bar->SetMax(5);
    f.Bar->SetMin(5);
    f.Bar->SetValue(5);
    EXPECT_EQ(f.Bar->ThumbPos(), QPoint(0, 0));
    EXPECT_TRUE(f.Bar->FilledRect().isEmpty());
}

TEST(UltraTrackBar, DraggingTheThumbSetsTheValue) {
    TrackFixture f(110, 10);
    f.Bar->SetMax(100);
    Press(&f.Host, QPoint(10 + 3, 15));  // on the thumb at 0, grabbed 3 px in
    Move(&f.Host, QPoint(10 + 3 + 25, 15), Qt::LeftButton);
    EXPECT_EQ(f.Bar->Value(), 25);
    // Without a limit the thumb would go to 290 - 10 - 3 = 277; it stops at 100, the end of its
    // travel.
    Move(&f.Host, QPoint(290, 15), Qt::LeftButton);  // kept inside
    EXPECT_EQ(f.Bar->Value(), 100);
    Release(&f.Host, QPoint(290, 15));
    EXPECT_EQ(f.Bar->Value(), 100);
    EXPECT_EQ(f.Bar->ThumbPos(), QPoint(100, 0));
    // A press on the work area moves the thumb to the release point.
    Press(&f.Host, QPoint(10 + 40, 15));
    // The thumb stands at 100 to 109, so a press at 40 misses it. The release puts its left edge,
    // not its middle, at the point: 40.
    Release(&f.Host, QPoint(10 + 40, 15));
    EXPECT_EQ(f.Bar->Value(), 40);
}

TEST(UltraTrackBar, ClientNoWiderThanTheThumbGivesMin) {
    // Bar and thumb are both 10 px wide, so the travel is zero and no pixel offset can be turned
    // into a value. Min is the answer even though 50 was set before.
    TrackFixture f(10, 10);
    f.Bar->SetMax(100);
    f.Bar->SetMin(7);
    f.Bar->SetValue(50);
    Press(&f.Host, QPoint(12, 15));
    Move(&f.Host, QPoint(14, 15), Qt::LeftButton);
    Release(&f.Host, QPoint(14, 15));
    EXPECT_EQ(f.Bar->Value(), 7);
}
