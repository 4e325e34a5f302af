// The library resource form: rating captions by the 0 to 10 scale, the
// language table in three filled columns, and rating pictures that show
// as many filled stars as their index.
#include "foundation/localglobalresource.h"
#include "foundation/ultralangtable.h"

#include <gtest/gtest.h>

namespace {
// The tables folder and the language are set before the form is fetched, so each test gets English
// texts from the source tree whichever test ran before it.
TfmLocalGlobalResource* Resource() {
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    return fmLocalGlobalResource();
}

// The upper limit on blue tells gold from white, which passes the red and green limits; the alpha
// limit rules out transparent pixels.
bool IsGold(QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) > 150 && qBlue(c) < 100; }
}  // namespace

// Two points make one star and an odd point is dropped: 7 gives "Star 3", 11 gives "Star 5". Both
// -1 and 0 mean "None", and values beyond either end give an empty caption.
TEST(LocalGlobalResource, RatingCaptions) {
    TfmLocalGlobalResource* r = Resource();
    struct Case {
        int Rating;
        const char* Caption;
    };
    for (const Case& c : {Case{7, "Star 3"}, Case{11, "Star 5"}, Case{12, ""}, Case{-1, "None"}, Case{0, "None"},
                          Case{10, "Star 5"}, Case{-2, ""}})
        EXPECT_EQ(r->GetRatingCaption(c.Rating), QString::fromLatin1(c.Caption)) << c.Rating;
}

TEST(LocalGlobalResource, EveryKeyHasThreeLanguages) {
    TUltraLangTable table;
    ASSERT_TRUE(table.LoadFromFile(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/LocalGlobal.lng")));
    // The count is exact, so adding or removing a key in the table means changing it here.
    EXPECT_EQ(table.Keys().size(), 96);  // with the two count texts of the habits view
    for (const QString& key : table.Keys())
        for (int lang = 1; lang <= 3; ++lang) {
            QString text;
            EXPECT_TRUE(table.GetCell(key, lang, text)) << key.toStdString() << " " << lang;
        }
    EXPECT_EQ(table.GetTextIn(QStringLiteral("UntitledPlaylistTitle"), 1), QStringLiteral("Untitled Playlist %1"));
    // The loop has already required a cell for this key, so the text is empty on purpose and does
    // not fall back to English.
    EXPECT_TRUE(table.GetTextIn(QStringLiteral("DependSoftwareDownloadUrl_RealPlayer"), 2).isEmpty());
}

TEST(LocalGlobalResource, PictureNShowsNFilledStars) {
    TfmLocalGlobalResource* r = Resource();
    ASSERT_EQ(r->RatingImageCount(), 6);
    for (int n = 0; n <= 5; ++n) {
        const QImage img = r->RatingImage(n);
        ASSERT_EQ(img.width(), 80);
        int filled = 0;
        for (int slot = 0; slot < 5; ++slot) {
            // Samples the middle of each 16-pixel slot: slot 2 is read at x = 2 * 16 + 8 = 40.
            const QRgb centre = img.pixel(slot * 16 + 8, img.height() / 2);
            if (IsGold(centre)) ++filled;
            // Filled stars come first.
            EXPECT_EQ(IsGold(centre), slot < n) << "picture " << n << " slot " << slot;
        }
        EXPECT_EQ(filled, n);
    }
    EXPECT_TRUE(r->RatingImage(6).isNull());
}
