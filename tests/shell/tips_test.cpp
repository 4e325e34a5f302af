// The tips of the day and the about box on the offscreen platform: which
// tips file is read, the order tips come in, the pixels of the tip view and
// the about box's texts and address.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultraversion.h"
#include "layers/image32.h"
#include "platform/desktopshell.h"
#include "shell/messages/fmabout.h"
#include "shell/messages/fmtips.h"
#include "shell/shelltestfiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each colour carries a full alpha byte, so it can be compared directly with what QImage::pixel
// returns for an opaque pixel.
constexpr QRgb Red = 0xFFC00000, Blue = 0xFF0000C0, Green = 0xFF00A000;

// Each test gets a temporary program folder of its own. A TfmTips has its tips as soon as it is
// constructed, so a test calls WriteTips first and makes a new dialog whenever the files or the
// language change.
class Tips : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        CopyTree(ZYN_PROGRAM_DIR "/Languages/Tables", dir.filePath("Languages/Tables"));
        SetApplicationFile(dir.filePath("ZynPlayer"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    // The active language is shared by the whole process. The three-language test ends on language
    // 3, which would otherwise carry over into whatever test runs next.
    void TearDown() override { TUltraLangDispatcher::SetActiveLanguage(ulEnglish); }

    // A tips file in Folder (relative to the program folder) whose tips
    // name the given pictures; each picture named "red", "blue" or "green"
    // is written as a 240 x 240 square of that colour.
    void WriteTips(const QString& folder, const QStringList& images, const QString& defaultImage = "green.png") {
        const QString base = dir.filePath(folder) + '/';
        QDir().mkpath(base);
        const QList<QPair<QString, QRgb>> colours{{"red.png", Red}, {"blue.png", Blue}, {"green.png", Green}};
        for (const auto& c : colours) {
            QImage image(240, 240, QImage::Format_ARGB32);
            image.fill(c.second);
            image.save(base + c.first);
        }
        QString text =
            QStringLiteral("[General]\r\nTipCount=%1\r\nDefaultTipImage=%2\r\n").arg(images.size()).arg(defaultImage);
        // QString::arg replaces every %1 at once, so a single arg(i) fills the section name, the
        // title and the text. Numbering starts at zero: two pictures give TipItem0 and TipItem1
        // under TipCount=2.
        for (int i = 0; i < images.size(); ++i)
            text += QStringLiteral(
                        "[TipItem%1]\r\nTitle=Tip %1\r\nContent=The text of tip %1, long enough to be "
                        "wrapped onto a second line inside the text area of the view.\r\nImage=%2\r\n")
                        .arg(i)
                        .arg(images[i]);
        QFile f(base + "Tips.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text starts with a UTF-8 byte order mark. QFile flushes and closes when it goes out
        // of scope, so the file is complete before the caller builds a dialog.
        f.write(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    }
    // Pending events run first, so a repaint still in the queue is done before the grab. The tests
    // index the image with widget coordinates, which holds only at a device pixel ratio of 1.
    QImage View(TfmTips& tips) {
        QCoreApplication::processEvents();
        return tips.imgTips->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(Tips, TwoTipsAlternateStartingWithTheSecondAndOneTipRepeats) {
    WriteTips("Languages/English/Tips", {"red.png", "blue.png"});
    TfmTips tips;
    ASSERT_EQ(tips.TipsData.GetCount(), 2);
    QList<int> shown;
    bool show = true;
    // Execute returns only when the dialog is done, so the clicks are queued beforehand and run in
    // the dialog's own event loop. The first index recorded is already 1, and each click steps on
    // by one and wraps at 2: 1, 0, 1, 0.
    QTimer::singleShot(0, &tips, [&] {
        shown << tips.TipsData.CurrentIndex;
        for (int i = 0; i < 3; ++i) {
            tips.btnNext->click();
            shown << tips.TipsData.CurrentIndex;
        }
        // The box starts checked because show is true, so one click clears it, and Execute hands
        // that back through its argument. The button comes last because it ends the dialog.
        tips.cbShowWhenStartup->click();
        tips.sButton1->click();
    });
    tips.Execute(show);
    EXPECT_EQ(shown, (QList<int>{1, 0, 1, 0}));
    EXPECT_FALSE(show) << "the check box state comes back";

    // This uses the data class alone, without dialog or file: with one item the step wraps
    // straight back to index 0.
    TUltraTipsData one;
    one.Items << TUltraTipItem{"only", "text", QString()};
    for (int i = 0; i < 3; ++i) {
        one.NextTip();
        EXPECT_EQ(one.CurrentIndex, 0);
    }
}

TEST_F(Tips, ViewPaintsPictureTitleSeparatorAndText) {
    WriteTips("Languages/English/Tips", {"red.png", "missing.png"});
    TfmTips tips;
    tips.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
    ASSERT_EQ(tips.imgTips->size(), QSize(615, 235));
    // Setting the index by hand makes the next step predictable whatever tip was current before:
    // from 1, the last of two, it wraps to 0.
    tips.TipsData.CurrentIndex = 1;
    tips.ShowNextTip();  // index 0: the red picture
    ASSERT_EQ(tips.TipsData.CurrentIndex, 0);
    // A QRect made from two points includes both. Columns 375 to 614 are the picture's 240 pixels
    // unscaled, while rows 235 to 239 fall below the 235-pixel-high view, so the lowest corner
    // sampled further down is at row 234.
    EXPECT_EQ(tips.TipsShow->ImageRect, QRect(QPoint(375, 0), QPoint(614, 239)));
    EXPECT_EQ(tips.TipsShow->TitleRect, QRect(QPoint(16, 0), QPoint(359, 32)));
    EXPECT_EQ(tips.TipsShow->TextRect, QRect(QPoint(24, 56), QPoint(351, 210)));
    QImage v = View(tips);
    for (const QPoint p : {QPoint(375, 0), QPoint(614, 0), QPoint(375, 234), QPoint(500, 120)})
        EXPECT_EQ(v.pixel(p), Red) << p.x() << "," << p.y();
    EXPECT_EQ(v.pixel(374, 120), 0xFFFFFFFFu) << "white left of the picture";
    // The separator is inset 4 pixels on both sides of the text area: 24 + 4 = 28 and 351 - 4 =
    // 347. The white pixel at row 47 shows that the line's upper edge is row 48.
    for (int x = 28; x <= 347; x += 40) {
        EXPECT_EQ(v.pixel(x, 48), 0xFF7F7F7Fu) << x;
        EXPECT_EQ(v.pixel(x, 47), 0xFFFFFFFFu) << x;
    }
    EXPECT_EQ(v.pixel(27, 48), 0xFFFFFFFFu) << "the line starts 4 pixels in";
    // Counts the pixels that are not pure white. It reads v by reference, and the low threshold of
    // 20 keeps the checks independent of the exact font.
    auto inked = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += v.pixel(x, y) != 0xFFFFFFFFu;
        return n;
    };
    EXPECT_GT(inked(QRect(QPoint(16, 0), QPoint(359, 32))), 20) << "title drawn";
    EXPECT_GT(inked(QRect(QPoint(24, 56), QPoint(351, 75))), 20) << "first text line drawn";
    EXPECT_GT(inked(QRect(QPoint(24, 76), QPoint(351, 110))), 20) << "the text wraps";

    // A tip whose picture is missing shows the default picture.
    tips.ShowNextTip();
    ASSERT_EQ(tips.TipsData.CurrentIndex, 1);
    v = View(tips);
    EXPECT_EQ(v.pixel(500, 120), Green);
    tips.grab().save(ScreenshotDir() + "/tips_fixture.png");
}

// The tip's text is drawn smoothed in a proportional face and its title in
// bold, as the dialog's other texts are.
TEST_F(Tips, TheTipsTextIsSmoothAndItsTitleBold) {
    WriteTips("Languages/English/Tips", {"red.png", "blue.png"});
    TfmTips tips;
    tips.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
    tips.ShowNextTip();
    const QImage v = View(tips);
    const QRect text = tips.TipsShow->TextRect;
    // Text drawn without smoothing in one colour on white would give only two values here.
    QSet<QRgb> shades;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) shades.insert(v.pixel(x, y));
    EXPECT_GT(shades.size(), 4) << "smoothed text has shades between ink and ground";

    // The title has more ink than the same words in the same face unbolded.
    const QRect title = tips.TipsShow->TitleRect;
    // Weighs each pixel by its darkness, 0 for white and 255 for black, so partly covered edge
    // pixels of smoothed text count in proportion.
    const auto ink = [](const QImage& Image, const QRect& R) {
        int n = 0;
        for (int y = R.top(); y <= R.bottom(); ++y)
            for (int x = R.left(); x <= R.right(); ++x) n += 255 - qGray(Image.pixel(x, y));
        return n;
    };
    // The reference bitmap starts at 0,0 and reaches the title's lower right corner, 360 x 33
    // pixels, so the same rectangle addresses both images.
    TBitmap32 plain;
    plain.SetSize(title.right() + 1, title.bottom() + 1);
    plain.FillRect(plain.BoundsRect(), 0xFFFFFFFF);
    // The title's own font is applied first and bold taken off afterwards; in the other order
    // ApplyTo could put the bold back.
    tips.TipsShow->TitleFont->ApplyTo(&plain);
    plain.Font.Bold = false;
    plain.Font.AntiAlias = true;
    plain.TextOut(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  tips.TipsData.GetItem(tips.TipsData.CurrentIndex)->Title);
    const int plainInk = ink(plain.Image().convertToFormat(QImage::Format_ARGB32), title);
    // A blank reference would let any ink at all pass the comparison that follows.
    ASSERT_GT(plainInk, 0);
    EXPECT_GT(ink(v, title), plainInk * 12 / 10) << "the title is bold";
    QFont face = TBitmap32::MakeFont(plain.Font);
    EXPECT_FALSE(QFontInfo(face).fixedPitch()) << QFontInfo(face).family().toStdString();
}

TEST_F(Tips, MissingFilesFallBack) {
    // No file for the language: the program folder's "Tips/Tips.ini".
    WriteTips("Tips", {"blue.png"}, "none.png");
    {
        TfmTips tips;
        ASSERT_EQ(tips.TipsData.GetCount(), 1);
        tips.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
        tips.ShowNextTip();
        EXPECT_EQ(View(tips).pixel(500, 120), Blue);
    }
    // No file at all: an empty tips area in the host's colour.
    QDir(dir.filePath("Tips")).removeRecursively();
    // The dialog above has left its scope, and a new one is built now that no tips file exists in
    // either place.
    TfmTips tips;
    EXPECT_EQ(tips.TipsData.GetCount(), 0);
    EXPECT_FALSE(tips.TipsData.LoadFromFile());
    tips.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
    tips.ShowNextTip();
    // This point lies in the text area, left of the picture, where a painted tip has a white
    // ground. The host's colour therefore shows that no tip was painted.
    EXPECT_EQ(View(tips).pixel(300, 120), QColor(232, 232, 255).rgb());
    // A missing default picture leaves the picture area white.
    WriteTips("Languages/English/Tips", {"missing.png"}, "none.png");
    TfmTips white;
    white.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&white));
    white.ShowNextTip();
    // White here differs from the 232, 232, 255 of the empty state, so the tip itself was painted,
    // just without a picture.
    EXPECT_EQ(View(white).pixel(500, 120), 0xFFFFFFFFu);
}

TEST_F(Tips, ShippedTipsAndAboutBoxInThreeLanguages) {
    CopyTree(ZYN_PROGRAM_DIR "/Languages", dir.filePath("Languages"));
    QList<QPair<QString, QString>> opened;
    // The launcher is shared by the program and this one writes to a local list, so it has to be
    // taken out again before the test returns.
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        opened << qMakePair(kind, target);
        return true;
    });
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    // Languages count from 1 and the names array from 0, hence language - 1 throughout.
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        {
            TfmTips tips;
            EXPECT_GE(tips.TipsData.GetCount(), 2) << names[language - 1];
            for (const TUltraTipItem& t : tips.TipsData.Items) {
                EXPECT_FALSE(t.Title.isEmpty());
                EXPECT_FALSE(t.Content.isEmpty());
                if (!t.Image.isEmpty()) {
                    EXPECT_TRUE(QFileInfo::exists(t.Image)) << t.Image.toStdString();
                }
            }
            EXPECT_FALSE(tips.TipsData.DefaultPicture.Empty());
            tips.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
            tips.ShowNextTip();
            QCoreApplication::processEvents();
            tips.grab().save(ScreenshotDir() + QStringLiteral("/tips_%1.png").arg(names[language - 1]));
        }
        TfmAbout about;
        about.ProgramName = QStringLiteral("ZynPlayer");
        about.FillTexts();
        EXPECT_EQ(about.lbProgramName->text(), "ZynPlayer");
        // The expected text is worked out from the running program, so a new version number does
        // not break the test. The check for empty text catches both sides being blank.
        TUltraVersion version;
        version.SetVersionReader(TUltraFileVersion::ForRunningProgram());
        EXPECT_EQ(about.lbVersion->text(), version.VersionTitle());
        EXPECT_FALSE(about.lbVersion->text().isEmpty());
        // The program has no web site: the box shows no address at all
        // rather than one that leads nowhere.
        EXPECT_TRUE(about.lbUrl->text().isEmpty()) << about.lbUrl->text().toStdString();
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_FALSE(about.lbUrl->isVisible());
        // The click goes to the box itself, at the spot the hidden label occupies, to show that
        // nothing there opens an address.
        QTest::mouseClick(&about, Qt::LeftButton, {}, about.lbUrl->geometry().center());
        about.grab().save(ScreenshotDir() + QStringLiteral("/about_%1.png").arg(names[language - 1]));
    }
    EXPECT_TRUE(opened.isEmpty());
    DesktopShell::SetLauncher({});
}

// An address the language table names is drawn as a link (link colour,
// underlined, a pointing hand over it) and a click opens it in the desktop's
// web browser.
TEST_F(Tips, AnAddressInTheAboutBoxIsALinkThatOpensTheBrowser) {
    QList<QPair<QString, QString>> opened;
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        opened << qMakePair(kind, target);
        return true;
    });
    const QString address = QStringLiteral("https://music.test/zh-cn/");
    TUltraLangDispatcher::SetActiveLanguage(2);
    TfmAbout about;
    // A row is the key and then one cell per language, separated by tabs. Language 2 takes the
    // second address; the first differs, so reading the wrong column fails the test.
    about.Lang.LoadFromText("HomeUrl\thttps://music.test/\t" + address + "\t\"\"\n");
    about.FillTexts();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ASSERT_TRUE(about.lbUrl->isVisible());
    EXPECT_EQ(about.lbUrl->text(), address);
    EXPECT_TRUE(about.lbUrl->font().underline());
    EXPECT_EQ(about.lbUrl->cursor().shape(), Qt::PointingHandCursor);
    const QImage label = about.lbUrl->grab().toImage();
    int linkInk = 0;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x) {
            const QColor c = label.pixelColor(x, y);
            // Blue must stand out from both other channels: pure blue (0, 0, 255) counts, while
            // black fails the first condition and white the second, since 255 is not above 255 +
            // 80.
            if (c.blue() > 150 && c.blue() > c.red() + 80 && c.blue() > c.green() + 60) ++linkInk;
        }
    EXPECT_GT(linkInk, 20) << "the address is drawn in the link colour";
    QTest::mouseClick(about.lbUrl, Qt::LeftButton, {}, about.lbUrl->rect().center());
    about.grab().save(ScreenshotDir() + QStringLiteral("/about_link.png"));
    // The launcher is removed before the ASSERT below, which leaves the test at once on failure
    // and would otherwise keep a launcher that refers to a destroyed list.
    DesktopShell::SetLauncher({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, "url");
    EXPECT_EQ(opened[0].second, address);
}

TEST_F(Tips, EveryTipsAndAboutTextIsFilledInAllThreeLanguages) {
    for (const char* name : {"Tips", "About"}) {
        // The braces matter: with parentheses this line would declare a function named table.
        const TUltraLangTable table{QLatin1String(name)};
        ASSERT_FALSE(table.IsEmpty()) << name;
        for (const QString& key : table.Keys())
            for (int language = 1; language <= 3; ++language) {
                QString cell;
                // GetCell's result tells whether the cell exists, separately from whether it is
                // empty, so even the blank HomeUrl needs a cell in each language.
                EXPECT_TRUE(table.GetCell(key, language, cell)) << key.toStdString();
                // The home page's address is empty on purpose: there is no site.
                if (key != QLatin1String("HomeUrl")) {
                    EXPECT_FALSE(cell.isEmpty()) << key.toStdString();
                }
            }
    }
}

}  // namespace
