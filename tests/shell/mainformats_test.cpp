// The main window's texts and placement rules, as tables.
#include "shell/common/mainformats.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The switch to gigabytes is strictly above 1 GiB: 1073741824 bytes are still divided by 1048576
// and read 1024.00M, while one byte more is divided by 1073741824 and reads 1.00G.
TEST(LibrarySpaceText, SwitchesToGigabytesOnlyAboveOneGigabyte) {
    const QString m = QStringLiteral("occupies %1M"), g = QStringLiteral("occupies %1G");
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {1073741824LL, "occupies 1024.00M"},
        {1073741825LL, "occupies 1.00G"},
        {3221225472LL, "occupies 3.00G"},
        {1048576LL, "occupies 1.00M"},
        {0, "occupies 0.00M"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainFormats::LibrarySpaceText(c.bytes, m, g), QString::fromUtf8(c.text)) << c.bytes;
    // With the last argument true the text is empty, although the same 0 bytes without it read
    // "occupies 0.00M".
    EXPECT_TRUE(MainFormats::LibrarySpaceText(0, m, g, true).isEmpty());
}

// The unit is chosen before rounding, so 1048575 stays in kilobytes and rounds up to 1024KB/s.
// Halves round up (512 / 1024 = 0.5 gives 1KB/s), and zero or a negative speed gives no text.
TEST(DownloadSpeedText, RoundsIntoKilobytesOrMegabytes) {
    const struct {
        double speed;
        const char* text;
    } cases[] = {
        {1048575, "1024KB/s"}, {1048576, "1MB/s"}, {512, "1KB/s"}, {3.6 * 1048576, "4MB/s"}, {0, ""}, {-5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainFormats::DownloadSpeedText(c.speed), QString::fromUtf8(c.text)) << c.speed;
}

TEST(DayPeriod, EveryHourHasAPeriodAndTwentyIsNight) {
    // Indexed by hour: 1 covers 5 to 13, 2 covers 14 to 16, 3 covers 17 to 19, and 4 wraps round
    // midnight from 20 to 4.
    const int expected[24] = {4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(MainFormats::DayPeriodOfHour(hour), expected[hour]) << hour;
}

// Milliseconds are cut, not rounded, to whole seconds before the form is chosen: 60999 becomes 60
// and keeps the seconds form, 61000 becomes 61 and splits into 1 m 1 s. 999 still gives "0 s";
// only 0 itself is empty here.
TEST(HidePrompt, SecondsUpToAMinuteThenMinutesAndSeconds) {
    const QString s = QStringLiteral("%1 s"), m = QStringLiteral("%1 m %2 s");
    EXPECT_EQ(MainFormats::HidePromptText(61000, s, m), QStringLiteral("1 m 1 s"));
    EXPECT_EQ(MainFormats::HidePromptText(60999, s, m), QStringLiteral("60 s"));
    EXPECT_EQ(MainFormats::HidePromptText(300000, s, m), QStringLiteral("5 m 0 s"));
    EXPECT_EQ(MainFormats::HidePromptText(999, s, m), QStringLiteral("0 s"));
    EXPECT_TRUE(MainFormats::HidePromptText(0, s, m).isEmpty());
}

TEST(PlaceMainWindow, SavedBoundsAreKeptOnlyWhereTheUserCanReachThem) {
    const QRect left(0, 0, 1920, 1080), right(1920, 0, 1280, 1024);
    const QList<QRect> two{left, right}, one{left};
    // The default 960 x 700 centred on the left screen: (1920 - 960) / 2 = 480 and (1080 - 700) /
    // 2 = 190.
    const QRect centred(480, 190, 960, 700);
    const struct {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"nothing saved", QRect(), one, centred},
        {"kept as saved", QRect(100, 80, 1000, 700), one, QRect(100, 80, 1000, 700)},
        {"on the second screen", QRect(2000, 100, 900, 600), two, QRect(2000, 100, 900, 600)},
        {"second screen removed", QRect(2000, 100, 900, 600), one, centred},
        {"below the minimum", QRect(100, 100, 300, 200), one, QRect(100, 100, 750, 550)},
        {"title bar above the screen", QRect(100, -300, 960, 700), one, centred},
        {"hanging off the right edge", QRect(1800, 100, 960, 700), one, QRect(960, 100, 960, 700)},
        {"larger than the screen", QRect(0, 0, 4000, 3000), one, QRect(0, 0, 1920, 1080)},
    };
    // The third argument is the area to centre in when the saved bounds are unusable. Bounds off
    // the right edge are shifted instead, keeping their size: 1920 - 960 puts the left edge at
    // 960.
    for (const auto& c : cases) EXPECT_EQ(MainFormats::PlaceMainWindow(c.saved, c.screens, left), c.expected) << c.what;
}

// A first start (nothing saved) on screens of every size: the window is
// centred at 960 x 700 where that fits, cut to the usable area where it
// does not (never below 750 x 550: a smaller area keeps its top-left
// corner), and its title bar is always on it.
TEST(PlaceMainWindow, TheFirstSizeFitsTheScreensUsableArea) {
    const struct {
        const char* what;
        QRect area;
        QRect expected;
    } cases[] = {
        {"full HD", QRect(0, 0, 1920, 1080), QRect(480, 190, 960, 700)},
        {"1024 x 768", QRect(0, 0, 1024, 768), QRect(32, 34, 960, 700)},
        {"netbook 1024 x 600", QRect(0, 0, 1024, 600), QRect(32, 0, 960, 600)},
        {"a panel above", QRect(0, 30, 1024, 570), QRect(32, 30, 960, 570)},
        {"800 x 480", QRect(0, 0, 800, 480), QRect(0, 0, 800, 550)},
        {"640 x 480", QRect(0, 0, 640, 480), QRect(0, 0, 750, 550)},
        {"second screen", QRect(1920, 0, 1024, 600), QRect(1952, 0, 960, 600)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainFormats::PlaceMainWindow(QRect(), {c.area}, c.area), c.expected) << c.what;
        // Plain centring would break this on a low screen: at 480 high, (480 - 550) / 2 would put
        // the top at -35.
        EXPECT_GE(MainFormats::PlaceMainWindow(QRect(), {c.area}, c.area).top(), c.area.top()) << c.what;
    }
}

TEST(LogonUserName, IsTheAccountsFullNameOrItsLogin) {
    QProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), QString::number(getuid())});
    ASSERT_TRUE(getent.waitForFinished(10000));
    const QStringList fields = QString::fromLocal8Bit(getent.readAllStandardOutput()).trimmed().split(':');
    // Guards the index below: a failed lookup prints nothing, which splits into a single empty
    // field.
    ASSERT_GE(fields.size(), 5);
    // The fifth passwd field may hold several comma-separated parts; the first is the full name,
    // so "Full Name,Room 1" gives "Full Name".
    QString expected = fields[4].section(',', 0, 0).trimmed();
    if (expected.isEmpty()) expected = fields[0];
    EXPECT_EQ(MainFormats::LogonUserName(), expected);
}

}  // namespace
