// The library views' skin pictures and the album-cover cache, with covers
// made by ImageMagick and ffmpeg at test time.
#include "library/kvomediashowresource.h"
#include "support/picturetools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The paths handed to SetWorkPath in these tests end in a slash. ZYN_PROGRAM_DIR has to be a
// string literal, because it is joined to the suffix at compile time.
const QString kImages = QStringLiteral(ZYN_PROGRAM_DIR "/Images/");

// Two steps are pinned: file type to group number, then group number to icon. Icons are compared
// by address, so no work path is set and no picture has to be loaded here.
TEST(SkinImages, TypeGroupsAndIcons) {
    const struct {
        TKvoSongType type;
        // The number GetTypeIcon takes. For example, mafCUE gives 4, and 4 gives WMAFlag; types in
        // group 0, such as mafWAV, end up with SongFlag.
        int group;
    } cases[] = {
        {mafMP3, 2}, {mafWMA, 4}, {mafMPG, 4}, {mafMPEG, 4}, {mafMPA, 4},  {mafAVI, 4}, {mafWMV, 4}, {mafASF, 4},
        {mafWM, 4},  {mafWMD, 4}, {mafAPE, 4}, {mafCUE, 4},  {mafRA, 3},   {mafRM, 3},  {mafRAM, 3}, {mafRMVB, 3},
        {mafSWF, 5}, {mafOgg, 6}, {mafWAV, 0}, {mafM3U, 0},  {mafMPGA, 0}, {mafRMJ, 0}, {mafDAT, 0},
    };
    for (auto c : cases) EXPECT_EQ(TKvoMediaShowResource::GetTypeGroup(c.type), c.group) << int(c.type);
    TKvoMediaShowResource res;
    const auto* c = res.Common();
    // No type in the table maps to group 1, so its icon is reached only by passing the number
    // directly.
    EXPECT_EQ(res.GetTypeIcon(1), &c->ArtistFlag);
    EXPECT_EQ(res.GetTypeIcon(2), &c->MP3Flag);
    EXPECT_EQ(res.GetTypeIcon(3), &c->RMFlag);
    EXPECT_EQ(res.GetTypeIcon(4), &c->WMAFlag);
    EXPECT_EQ(res.GetTypeIcon(5), &c->FlashFlag);
    EXPECT_EQ(res.GetTypeIcon(6), &c->OggFlag);
    EXPECT_EQ(res.GetTypeIcon(0), &c->SongFlag);
    // One past the highest group in use: an unknown number falls back to the same icon as group 0.
    EXPECT_EQ(res.GetTypeIcon(7), &c->SongFlag);
    EXPECT_EQ(res.GetTypeIcon(TKvoMediaShowResource::GetTypeGroup(mafCUE)), &c->WMAFlag);
    EXPECT_EQ(res.GetTypeIcon(TKvoMediaShowResource::GetTypeGroup(mafM3U)), &c->SongFlag);
}

TEST(SkinImages, GeneratedPicturesLoadAtTheirSizes) {
    TKvoMediaShowResource res;
    res.SetWorkPath(kImages);
    const auto* a = res.Artist();
    const auto* c = res.Common();
    struct Case {
        const char* name;
        const TBitmap32* image;
        QSize size;
        bool blended;
    };
    const Case cases[] = {
        {"SongFlag", &a->SongFlag, {16, 16}, true},
        {"AlbumBorder", &a->AlbumBorder, {120, 120}, true},
        {"SongPlayButton", &a->SongPlayButton, {16, 48}, false},
        {"SongRingButton", &a->SongRingButton, {16, 48}, false},
        {"SongLyricButton", &a->SongLyricButton, {16, 48}, false},
        {"DirActBtn", &c->DirActBtn, {16, 16}, true},
        {"AlbumActBtn", &c->AlbumActBtn, {16, 16}, true},
        {"MP3Flag", &c->MP3Flag, {16, 16}, true},
        {"RMFlag", &c->RMFlag, {16, 16}, true},
        {"WMAFlag", &c->WMAFlag, {16, 16}, true},
        {"FlashFlag", &c->FlashFlag, {16, 16}, true},
        {"ArtistFlag", &c->ArtistFlag, {16, 16}, true},
        {"OggFlag", &c->OggFlag, {16, 16}, true},
        {"UsedStarIcon", &c->UsedStarIcon, {16, 16}, true},
        {"UnusedStarIcon", &c->UnusedStarIcon, {16, 16}, true},
        {"ArtistSmallIcon", &c->ArtistSmallIcon, {16, 16}, false},
        {"QuestionMarkSmallIcon", &c->QuestionMarkSmallIcon, {16, 16}, false},
        {"PlayingSmallIcon", &c->PlayingSmallIcon, {16, 16}, false},
    };
    for (const Case& k : cases) {
        // Fatal, because the checks below read pixels and need a loaded picture.
        ASSERT_FALSE(k.image->Empty()) << k.name;
        EXPECT_EQ(k.image->Image().size(), k.size) << k.name;
        EXPECT_EQ(k.image->DrawMode, k.blended ? dmBlend : dmOpaque) << k.name;
        EXPECT_EQ(AlphaComponent(k.image->Pixel(0, 0)), k.blended ? 0 : 255)
            << k.name << (k.blended ? ": drawn with blending, its corner is clear" : ": opaque");
    }
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(a->DefAlbums.size(), 1u);
    EXPECT_EQ(a->DefAlbums[0]->Image().size(), QSize(100, 100));
    // The centre of the 120 by 120 frame.
    EXPECT_EQ(AlphaComponent(a->AlbumBorder.Pixel(60, 60)), 0) << "the frame leaves the cover visible";
    EXPECT_EQ(AlphaComponent(c->UsedStarIcon.Pixel(8, 9)), 255) << "the star itself is opaque";
    // Compared at a spot inside the star, since the clear corners would match even if the two
    // icons were properly different.
    EXPECT_NE(c->UsedStarIcon.Pixel(8, 9), c->UnusedStarIcon.Pixel(8, 9));
}

// The loader has the pictures decoded on another thread while the library
// is read; a view that paints meanwhile waits for the set and never draws
// a half-loaded one.
TEST(SkinImages, LoadedOnAnotherThreadWhileAViewAsksForThem) {
    // Loaded on this thread alone, as the reference for what a complete set looks like.
    TKvoMediaShowResource alone;
    alone.SetWorkPath(kImages);
    const QImage mp3 = alone.Common()->MP3Flag.Image(), border = alone.Artist()->AlbumBorder.Image();
    // The overlap of the two threads is left to chance, so it is tried twenty times, each with a
    // fresh resource whose pictures are still to be loaded.
    for (int round = 0; round < 20; ++round) {
        TKvoMediaShowResource res;
        res.SetWorkPath(kImages);
        // The helper uses res by reference and must be joined before the round ends. Until then
        // only EXPECT checks may be used: a failing ASSERT would return with the thread still
        // joinable, and its destructor would terminate the program.
        std::thread helper([&] { res.LoadPendingBitmaps(); });
        // Asked for at once, while the helper is likely at it.
        const TKvoArtistsBrowserCommonResource* c = res.Common();
        EXPECT_EQ(c->MP3Flag.Image(), mp3) << "round " << round;
        EXPECT_FALSE(c->PlayingSmallIcon.Empty()) << "round " << round << ": the last picture of the set";
        helper.join();
        EXPECT_EQ(res.Artist()->AlbumBorder.Image(), border) << "round " << round;
        // Views may hold on to the pointer, so the set handed out during loading must still be the
        // current one afterwards.
        EXPECT_EQ(res.Common(), c);
    }
}

TEST(SkinImages, EmptyPathAndMissingFilesKeepWhatWasLoaded) {
    TKvoMediaShowResource res;
    res.SetWorkPath(kImages);
    // A QImage copy keeps its own view of the pixels, so it stays valid for comparison after the
    // resource loads something else.
    const QImage before = res.Common()->MP3Flag.Image();
    res.SetWorkPath(QString());
    EXPECT_EQ(res.Common()->MP3Flag.Image(), before);
    EXPECT_EQ(res.Artist()->DefAlbums.size(), 1u);

    QTemporaryDir dir;
    // The folder holds this one picture, RMFlag's under MP3Flag's name, so a reload shows up as a
    // changed MP3Flag while all other files are missing.
    ASSERT_TRUE(QFile::copy(kImages + "RMFlag.png", dir.filePath("MP3Flag.png")));
    res.SetWorkPath(dir.path() + "/");
    EXPECT_TRUE(res.Artist()->DefAlbums.empty()) << "no DefAlbum1.png: the list is emptied";
    EXPECT_NE(res.Common()->MP3Flag.Image(), before) << "a present file is loaded";
    EXPECT_FALSE(res.Common()->RMFlag.Empty()) << "a missing file keeps the picture";
}

// Each test gets its own folder and its own empty cache, so entry counts start at zero and no
// cover carries over from another test.
class CoverCache : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. Only ImageMagick is looked
        // for here; ffmpeg is needed by a single test, which checks its own call.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(picturetools::ConvertProgram().isEmpty());
    }
    QString Path(const QString& n) const { return dir_.filePath(n); }
    QTemporaryDir dir_;
    TKvoMediaCoverImagesResource covers_;
};

TEST_F(CoverCache, ExactSizeIsKeptAndOtherSizesAreStretched) {
    // The fixed seed makes the plasma repeatable, and 100 by 100 is the size covers are kept at,
    // so no scaling should touch it.
    ASSERT_TRUE(picturetools::Convert({"-size", "100x100", "-seed", "7", "plasma:", Path("square.png")}));
    ASSERT_TRUE(
        picturetools::Run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=300x200",
                                                     "-frames:v", "1", Path("wide.jpg")}));
    const TBitmap32* square = covers_.GetCoverBitmap(Path("square.png"));
    ASSERT_NE(square, nullptr);
    const QImage original(Path("square.png"));
    // QImage comparison also looks at the format, so both sides are brought to the same one first.
    EXPECT_EQ(square->Image().convertToFormat(QImage::Format_RGB32), original.convertToFormat(QImage::Format_RGB32));

    const TBitmap32* wide = covers_.GetCoverBitmap(Path("wide.jpg"));
    ASSERT_NE(wide, nullptr);
    // The proportions are not kept: 300 by 200 shrinks by 3 across and by 2 down.
    EXPECT_EQ(wide->Image().size(), QSize(100, 100));
    // The exclamation mark makes ImageMagick ignore the proportions too, and PNG adds no
    // compression loss to the reference.
    ASSERT_TRUE(picturetools::Convert(
        {Path("wide.jpg"), "-filter", "spline", "-resize", "100x100!", "png:" + Path("ref.png")}));
    const double diff = picturetools::MeanDifference(wide->Image(), QImage(Path("ref.png")));
    // A negative result would otherwise slip through the upper limit below.
    EXPECT_GE(diff, 0);
    EXPECT_LT(diff, 8.0) << "the stretched cover should look like ImageMagick's";
}

TEST_F(CoverCache, NamesDifferingInCaseShareOnlyTheSameFile) {
    ASSERT_TRUE(picturetools::Convert({"-size", "50x50", "xc:red", Path("Cover.jpg")}));
    const TBitmap32* a = covers_.GetCoverBitmap(Path("Cover.jpg"));
    // Only Cover.jpg exists at this point, so the other spelling has to find that file and its
    // entry.
    const TBitmap32* b = covers_.GetCoverBitmap(Path("cover.JPG"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(covers_.Count(), 1);

    // This needs a file system that tells case apart; elsewhere it would overwrite Cover.jpg.
    ASSERT_TRUE(picturetools::Convert({"-size", "50x50", "xc:blue", Path("cover.jpg")}));
    const TBitmap32* c = covers_.GetCoverBitmap(Path("cover.jpg"));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, c) << "two files are two covers";
    // The first pointer must survive the adding of a second entry, as it is read again below.
    EXPECT_EQ(covers_.GetCoverBitmap(Path("Cover.jpg")), a);
    // JPEG is lossy, so the colours are checked against a threshold, not for exactly 255.
    EXPECT_GT(BlueComponent(c->Pixel(5, 5)), 200);
    EXPECT_GT(RedComponent(a->Pixel(5, 5)), 200);
}

TEST_F(CoverCache, MissingThenCreatedIsDecodedOnTheNextRequest) {
    EXPECT_EQ(covers_.GetCoverBitmap(Path("later.png")), nullptr);
    // A missing file takes up an entry as well, and that entry must not block the later decode.
    EXPECT_EQ(covers_.Count(), 1);
    ASSERT_TRUE(picturetools::Convert({"-size", "20x20", "xc:green", Path("later.png")}));
    const TBitmap32* cover = covers_.GetCoverBitmap(Path("later.png"));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->Image().size(), QSize(100, 100));
}

TEST_F(CoverCache, AFailedDecodeIsRetriedOnlyWhenTheFileChanges) {
    ASSERT_TRUE(picturetools::Convert({"-size", "30x30", "xc:yellow", Path("good.png")}));
    QFile good(Path("good.png"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    // Junk of exactly the good picture's length, so that after the swap the size gives nothing
    // away.
    ASSERT_TRUE(picturetools::WriteBytes(Path("c.png"), QByteArray(goodBytes.size(), 'x')));
    const QDateTime stamp = QFileInfo(Path("c.png")).lastModified();
    EXPECT_EQ(covers_.GetCoverBitmap(Path("c.png")), nullptr);

    // Same size and time: the cache does not decode it again.
    ASSERT_TRUE(picturetools::WriteBytes(Path("c.png"), goodBytes));
    {
        // Rewriting moved the file's time, so it is put back. setFileTime needs an open file, and
        // ReadWrite opens it without truncating, which WriteOnly would do.
        QFile f(Path("c.png"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // The file is a valid picture by now, so a null here can only come from the remembered
    // failure.
    EXPECT_EQ(covers_.GetCoverBitmap(Path("c.png")), nullptr);

    {
        QFile f(Path("c.png"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Five full seconds also show on file systems that store coarse times.
        ASSERT_TRUE(f.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_NE(covers_.GetCoverBitmap(Path("c.png")), nullptr);
}

TEST_F(CoverCache, PicturesDeclaringHugeSizesAreRefused) {
    // At four bytes a pixel, 60000 by 60000 would take 14.4 billion bytes and 20000 by 20000 still
    // 1.6 billion. The second file has PNG content under a .jpg name.
    ASSERT_TRUE(picturetools::WriteBytes(Path("huge.png"), picturetools::HugePngHeader(60000, 60000)));
    ASSERT_TRUE(picturetools::WriteBytes(Path("huge.jpg"), picturetools::HugePngHeader(20000, 20000)));
    EXPECT_EQ(covers_.GetCoverBitmap(Path("huge.png")), nullptr);
    EXPECT_EQ(covers_.GetCoverBitmap(Path("huge.jpg")), nullptr);
    EXPECT_EQ(covers_.GetCoverBitmap(QString()), nullptr);
}

}  // namespace
