// The format pictures: type to picture index, file names to index, and the
// generated 16- and 48-pixel pictures of the program folder.
#include "formats/mediacenterresource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ZYN_PROGRAM_DIR has to be a string literal macro set by the build, since it is joined to
// "/Images/" at compile time. The trailing slash matters because file names are appended straight
// to this path.
const QString kImages = QStringLiteral(ZYN_PROGRAM_DIR "/Images/");

TEST(FormatIcons, TypesMapToTheFivePictures) {
    TKvoMediaFormatImages images;
    // Without an assigned list even a known type gives -1, so this check has to run before
    // ImageList is set.
    EXPECT_EQ(images.GetImageIndex(mafMP3), -1) << "no image list assigned";
    // The list stays empty, so the indexes expected below depend on the type alone and not on how
    // many pictures the list holds.
    TImageList list;
    images.ImageList = &list;
    const struct {
        TKvoSongType type;
        int index;
    } cases[] = {
        {mafMP3, 0}, {mafMPGA, 0}, {mafWAV, 0},  {mafRMJ, 0}, {mafAPE, 0}, {mafWMA, 1}, {mafDAT, 1},
        {mafMPG, 1}, {mafMPEG, 1}, {mafAVI, 1},  {mafWMV, 1}, {mafASF, 1}, {mafWM, 0},  {mafRA, 2},
        {mafRM, 2},  {mafRAM, 2},  {mafRMVB, 2}, {mafOgg, 3}, {mafSWF, 4},
    };
    for (auto c : cases) EXPECT_EQ(images.GetImageIndex(c.type), c.index) << int(c.type);
}

TEST(FormatIcons, FileNamesByExtension) {
    TfmMediaCenterResource res(kImages);
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"song.rmvb", 2}, {"song.xyz", 0}, {"C:\\Music\\a.WMA", 1}, {"noext", 0}, {"/m/clip.swf", 4},
        {"a.b.ogg", 3},   {"x.mp3", 0},
    };
    // Only the last extension counts, so a.b.ogg gives 3, and letter case does not matter, so
    // a.WMA gives 1. An unknown extension and a name without one both fall back to 0, the same
    // index as mp3.
    for (auto c : cases) EXPECT_EQ(res.GetImageIndexForFile(QString::fromLatin1(c.name)), c.index) << c.name;
}

TEST(FormatIcons, GeneratedPicturesLoadAtTheirSizesWithTransparency) {
    TfmMediaCenterResource res(kImages);
    ASSERT_EQ(res.ilMediaFormats.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        const QImage& icon = res.ilMediaFormats.Image(i);
        EXPECT_EQ(icon.size(), QSize(16, 16));
        EXPECT_EQ(qAlpha(icon.pixel(0, 15)), 0) << i << ": the key colour is masked";
        EXPECT_EQ(qAlpha(icon.pixel(7, 7)), 255) << i;
    }
    // One type for each index from 0 to 4, so all five large pictures are fetched.
    for (TKvoSongType t : {mafMP3, mafWMA, mafRM, mafOgg, mafSWF}) {
        const TBitmap32* picture = res.GetFormatBitmap(t);
        ASSERT_NE(picture, nullptr) << int(t);
        EXPECT_EQ(picture->Image().size(), QSize(48, 48));
        EXPECT_EQ(AlphaComponent(picture->Pixel(0, 0)), 0) << int(t);
        EXPECT_EQ(AlphaComponent(picture->Pixel(24, 36)), 255) << int(t);
    }
    EXPECT_NE(res.GetFormatBitmap(mafMP3)->Pixel(24, 36), res.GetFormatBitmap(mafWMA)->Pixel(24, 36))
        << "each format has its own picture";
}

TEST(FormatIcons, AMissingLargePictureGivesNoneUntilItIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("FormatIcons")));
    // Four of the five large pictures are copied. Ogg is left out to make the set incomplete.
    for (const char* n : {"mp3", "wma", "rm", "ogg", "swf"}) {
        const QString name = QStringLiteral("FormatIcons/format48_%1.png").arg(QLatin1String(n));
        if (QLatin1String(n) != QLatin1String("ogg")) {
            ASSERT_TRUE(QFile::copy(kImages + name, dir.filePath(name)));
        }
    }
    TfmMediaCenterResource res(dir.path() + "/");
    EXPECT_EQ(res.ilMediaFormats.Count(), 0) << "no 16-pixel files: nothing added";
    EXPECT_EQ(res.GetFormatBitmap(mafMP3), nullptr);
    // The mp3 picture is in the folder, yet one missing file withholds it. Asking twice shows that
    // the first failure leaves nothing half loaded behind.
    EXPECT_EQ(res.GetFormatBitmap(mafMP3), nullptr);
    ASSERT_TRUE(QFile::copy(kImages + "FormatIcons/format48_ogg.png", dir.filePath("FormatIcons/format48_ogg.png")));
    const TBitmap32* picture = res.GetFormatBitmap(mafOgg);
    ASSERT_NE(picture, nullptr) << "the next call tries again";
    EXPECT_EQ(picture->Image().size(), QSize(48, 48));
}

TEST(FormatIcons, WithoutTheImagesFolderThePicturesStayEmpty) {
    QTemporaryDir dir;
    // This folder is never created. That case gives an empty picture, not the null pointer that an
    // incomplete set gives.
    TfmMediaCenterResource res(dir.filePath("nothing/"));
    const TBitmap32* picture = res.GetFormatBitmap(mafWMA);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->Empty());
}

}  // namespace
