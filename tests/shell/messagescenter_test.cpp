// The messages center and its greeting pop-up on an injected clock: which
// greeting shows when, how long it stays, and the library figures it shows.
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/ultralangtable.h"
#include "shell/common/mainformats.h"
#include "shell/common/programclock.h"
#include "shell/messages/fmclockgreetmessage.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/upgrade/fmaskupgrade.h"
#include "support/eventwait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the messages center and its greeting pop-up from a clock the tests set by hand, so stays
// of minutes pass at once. The clock reads ticks and hour through callbacks, and the center's
// services are lambdas that a test can replace. A greeting is queued by form->Start, by
// QueueClockMessage or by an activation that meets a new day period, and Activate then brings it
// up. Advance moves the ticks and lets the auto-hide act, while Shown gives the pop-up only as
// long as it is visible.
class Greetings : public ::testing::Test {
protected:
    uint32_t ticks = 1000;
    int hour = 9;
    std::unique_ptr<TfmMessagesCenter> form;
    // Borrowed from form->Center, so it dangles once form is reset or replaced. A test that builds
    // a new form must fetch it again and set the callbacks it needs again, as they were set on the
    // old center.
    TKvoMessagesCenter* center = nullptr;
    int played = 0;

    // The clock callbacks go in before the form is built, so a clock read during construction
    // already gets the test's values. QueueAtStart answers false here; tests of an autostart
    // replace it before Start.
    void SetUp() override {
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        ProgramClock::SetTicks([this] { return ticks; });
        ProgramClock::SetLocalHour([this] { return hour; });
        form = std::make_unique<TfmMessagesCenter>();
        center = form->Center.get();
        center->LogonUserName = [] { return QStringLiteral("Ada Lovelace"); };
        center->Services.SongCount = [] { return 42; };
        center->Services.PlayNow = [this] { ++played; };
        form->QueueAtStart = [] { return false; };
    }
    // The form goes first, while the clock still answers from this fixture. The callbacks are then
    // emptied because they capture this and ProgramClock keeps them beyond one test.
    void TearDown() override {
        form.reset();
        ProgramClock::SetTicks({});
        ProgramClock::SetLocalHour({});
    }
    // One tick of the activation timer and the posted steps after it.
    void Activate() {
        form->tmActiveMessageTimer();
        zyntest::Pump(20);
    }
    // Makes one auto-hide tick however large the step is, and leaves hour alone, so time passing
    // here never changes the day period.
    void Advance(uint32_t ms) {
        ticks += ms;
        center->AutoHideTick();
        zyntest::Pump(20);
    }
    // Null stands both for no window and for a hidden one. Ask again after each pump rather than
    // keeping the pointer, since closing the greeting makes the center let go of the window.
    TfmClockGreetMessage* Shown() const {
        TfmClockGreetMessage* w = center->GreetWindow();
        return w && w->isVisible() ? w : nullptr;
    }
};

TEST_F(Greetings, MorningAtTheFirstActivationThenNoonWithinFiveSecondsOfTwo) {
    hour = 9;
    form->Start();
    EXPECT_EQ(form->tmActiveMessage.interval(), 60000);
    EXPECT_EQ(center->QueuedCount(), 0);  // started in front: nothing before the first minute
    ticks += 60000;
    Activate();
    TfmClockGreetMessage* w = Shown();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lbGreet->text(), "Dear Ada Lovelace, Good Morning!");
    EXPECT_EQ(w->lbMyMusicsSongCount->text(), "42 songs");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1 on both sides of the comparison, so the gap is exactly 20
    // pixels; the same holds for bottom() and 40.
    EXPECT_EQ(w->frameGeometry().right(), area.right() - 20);
    EXPECT_EQ(w->frameGeometry().bottom(), area.bottom() - 40);
    // Left alone it hides after five minutes, counting down.
    Advance(239000);
    EXPECT_TRUE(Shown());
    // Of the 300000 ms stay 61000 are left, which is 1 minute 1 second. One second later exactly
    // 60000 are left and the text has already changed to the form with seconds alone.
    EXPECT_EQ(w->lbHidePrompt->text(), "Hides in 1 minutes 1 seconds");
    Advance(1000);
    EXPECT_EQ(w->lbHidePrompt->text(), "Hides in 60 seconds");
    // 239000 + 1000 + 60000 reaches 300000 exactly, so the greeting must go at the limit and not
    // one tick later.
    Advance(60000);
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(center->MessageShown);
    EXPECT_EQ(form->tmActiveMessage.interval(), 5000);
    // The same period gives no second greeting.
    for (int i = 0; i < 3; ++i) Activate();
    EXPECT_FALSE(Shown());
    hour = 14;
    Activate();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Shown()->lbGreet->text(), "Dear Ada Lovelace, Good Noon!");
}

// The press comes 100000 ms into the stay, when 200000 would be left. It cuts that to 60000: still
// up at 159000, gone at 160000.
TEST_F(Greetings, AButtonShortensTheStayToOneMinuteAfterThePress) {
    form->QueueAtStart = [] { return true; };  // an autostart: queued at once
    form->Start();
    EXPECT_EQ(center->QueuedCount(), 1);
    Activate();
    TfmClockGreetMessage* w = Shown();
    ASSERT_TRUE(w);
    Advance(100000);
    QTest::mouseClick(w->btnPlayNow, Qt::LeftButton);
    EXPECT_EQ(played, 1);
    Advance(59000);
    EXPECT_TRUE(Shown());
    Advance(1000);
    EXPECT_FALSE(Shown());
}

TEST_F(Greetings, BrowseButtonWithTheWindowShownOnlyShortensTheStay) {
    bool shown = true;
    int showCalls = 0;
    center->Services.MainWindowShown = [&] { return shown; };
    center->Services.ShowMainWindow = [&] { ++showCalls; };
    center->QueueClockMessage();
    Activate();
    ASSERT_TRUE(Shown());
    QTest::mouseClick(Shown()->btnBrowserNow, Qt::LeftButton);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(showCalls, 0);
    EXPECT_TRUE(center->UserActedFlag);
    // With the main window hidden the same button does call ShowMainWindow, and the greeting
    // closes instead of staying for its shortened time.
    shown = false;
    QTest::mouseClick(Shown()->btnBrowserNow, Qt::LeftButton);
    EXPECT_EQ(showCalls, 1);
    zyntest::Pump(20);
    EXPECT_FALSE(Shown());
}

TEST_F(Greetings, HourToGreetingForEveryHour) {
    const char* const greeting[5] = {"", "Good Morning", "Good Noon", "Good Afternoon", "Good Night"};
    for (int h = 0; h < 24; ++h) {
        hour = h;
        // Clears what the previous hour left behind, so no hour's result hangs on the period shown
        // before it.
        center->ClockGroup->LastShownPeriod = 0;
        center->QueueClockMessage();
        Activate();
        ASSERT_TRUE(Shown()) << h;
        // The expected text is looked up through DayPeriodOfHour, so this ties the greeting to
        // that function. Tests with literal texts pin single hours: 9 is morning, 14 noon and 18
        // afternoon.
        EXPECT_TRUE(Shown()->lbGreet->text().contains(greeting[MainFormats::DayPeriodOfHour(h)])) << h;
        Shown()->btnCloseClick();
        zyntest::Pump(20);
        EXPECT_FALSE(Shown()) << h;
    }
}

TEST_F(Greetings, TwoPeriodChangesWhileOpenGiveOneGreetingForTheNewest) {
    center->QueueClockMessage();
    Activate();
    ASSERT_TRUE(Shown());
    // The greeting of hour 9 is still open during both changes, so these activations can only
    // leave something waiting until it is closed.
    hour = 15;
    Activate();
    hour = 18;
    Activate();
    Shown()->btnCloseClick();
    zyntest::Pump(20);
    Activate();
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(Shown()->lbGreet->text().contains("Good Afternoon"));
    Shown()->btnCloseClick();
    zyntest::Pump(20);
    // A greeting left over from hour 15 would come up here.
    Activate();
    EXPECT_FALSE(Shown());
}

TEST_F(Greetings, NothingIsQueuedWhileGreetingsAreSwitchedOff) {
    // Start is asked to queue at once and the timer fires as well, so both ways into the queue are
    // covered.
    center->GreetingsAllowed = [] { return false; };
    form->QueueAtStart = [] { return true; };
    form->Start();
    Activate();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(center->QueuedCount(), 0);
}

TEST_F(Greetings, LibrarySizeIsSummedOffTheMainThreadAndShownInGigabytes) {
    // Starts as true so that a measurement that never ran fails the last check too. It is atomic
    // because the measuring thread writes it while the main thread may read it.
    std::atomic<bool> onMain{true};
    QThread* mainThread = QThread::currentThread();
    center->Services.MeasureLibrarySize = [&](const std::atomic<bool>&) -> int64_t {
        onMain = QThread::currentThread() == mainThread;
        // 3221225472 / 1073741824 is 3, shown with two decimals as "3.00 G".
        return 3221225472LL;
    };
    center->QueueClockMessage();
    Activate();
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(zyntest::WaitFor([&] { return !Shown()->lbMyMusicsSpace->text().isEmpty(); }));
    EXPECT_EQ(Shown()->lbMyMusicsSpace->text(), "3.00 G");
    EXPECT_FALSE(onMain.load());
}

TEST_F(Greetings, ClosingTheGreetingCancelsTheSumAndIgnoresItsResult) {
    std::atomic<bool> started{false}, sawCancel{false};
    center->Services.MeasureLibrarySize = [&](const std::atomic<bool>& cancel) -> int64_t {
        started = true;
        // A long walk over the library, stopped by the window's close.
        for (int i = 0; i < 5000 && !cancel.load(); ++i) QThread::msleep(1);
        // True only if the close ended the loop. Running through all 5000 sleeps of 1 ms, at least
        // five seconds, would leave it false.
        sawCancel = cancel.load();
        return 1000;
    };
    center->QueueClockMessage();
    Activate();
    ASSERT_TRUE(Shown());
    // The close has to meet a sum already running; closing earlier could cancel it before the
    // lambda was entered.
    ASSERT_TRUE(zyntest::WaitFor([&] { return started.load(); }));
    Shown()->btnCloseClick();
    EXPECT_TRUE(zyntest::WaitFor([&] { return sawCancel.load(); }));
    // Leaves time for the 1000 returned after the cancel to arrive on the main thread, where no
    // greeting is left to show it.
    zyntest::Pump(50);
    EXPECT_FALSE(center->GreetWindow());
}

// One song is counted in the singular, more in the plural, in each
// language (the Chinese texts have one form for any count).
TEST_F(Greetings, TheSongCountReadsRightInEveryLanguage) {
    struct Case {
        int language;
        int count;
        QString text;
    };
    const std::vector<Case> cases = {
        {ulEnglish, 1, "1 song"},         {ulEnglish, 2, "2 songs"},    {ulEnglish, 1234, "1234 songs"},
        {ulChineseGB, 1, "1 首歌曲"},     {ulChineseGB, 2, "2 首歌曲"}, {ulChineseBig5, 1, "1 首歌曲"},
        {ulChineseBig5, 21, "21 首歌曲"},
    };
    // A failed ASSERT returns from the test at once, and the active language is shared by the
    // whole process, so the guard restores English on that path too.
    const auto restore = qScopeGuard([] { TUltraLangDispatcher::SetActiveLanguage(ulEnglish); });
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 songs in language %2").arg(c.count).arg(c.language).toStdString());
        TUltraLangDispatcher::SetActiveLanguage(c.language);
        form = std::make_unique<TfmMessagesCenter>();
        center = form->Center.get();
        center->LogonUserName = [] { return QStringLiteral("Ada"); };
        const int count = c.count;
        center->Services.SongCount = [count] { return count; };
        center->QueueClockMessage();
        Activate();
        ASSERT_TRUE(Shown());
        EXPECT_EQ(Shown()->lbMyMusicsSongCount->text(), c.text);
    }
}

// The greeting never covers another dialog's buttons, nor the dialog where
// the screen has room beside it: the upgrade's question stands at the same
// corner of the screen. Shown while the greeting is up, it moves the
// greeting out of its way (and back once it is answered); shown before the
// greeting, the greeting comes up clear of it.
TEST_F(Greetings, TheGreetingLeavesTheUpgradeDialogAndItsButtonsUncovered) {
    const auto clear = [this](const TfmAskUpgrade& Ask) {
        // Without a visible greeting this is an invalid rectangle, which makes the lambda answer
        // false: a missing greeting doesn't count as clear.
        const QRect greeting = Shown() ? Shown()->frameGeometry() : QRect();
        const QRect buttons = QRect(Ask.btnYes->mapToGlobal(QPoint()), Ask.btnYes->size())
                                  .united(QRect(Ask.btnNo->mapToGlobal(QPoint()), Ask.btnNo->size()));
        // Where the screen has room beside the dialog, the whole dialog.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // On an area 1024 wide, a dialog of 500 and a greeting of 300 give 524 > 340, so there is
        // room and the whole dialog must stay uncovered. Room in one direction is enough; with
        // none, only the buttons count.
        const bool room = area.width() - Ask.frameGeometry().width() > greeting.width() + 40 ||
                          area.height() - Ask.frameGeometry().height() > greeting.height() + 80;
        return greeting.isValid() && !greeting.intersects(buttons) &&
               (!room || !greeting.intersects(Ask.frameGeometry()));
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    center->QueueClockMessage();
    Activate();
    ASSERT_TRUE(Shown());
    // Its frame's lower right corner 20 from the right and 40 from the
    // bottom of the screen (give or take the border of a frame the window
    // manager adds after it was placed).
    const QPoint corner(area.right() - 20, area.bottom() - 40);
    // Needs a greeting on screen, since Shown() is not checked for null. One pixel off both ways
    // passes, three pixels one way do not.
    const auto atCorner = [&] { return (Shown()->frameGeometry().bottomRight() - corner).manhattanLength() <= 2; };
    EXPECT_TRUE(zyntest::WaitFor(atCorner))
        << Shown()->frameGeometry().right() << "," << Shown()->frameGeometry().bottom();

    for (const bool greetingFirst : {true, false}) {
        SCOPED_TRACE(greetingFirst ? "the dialog comes while the greeting is up"
                                   : "the greeting comes after the dialog");
        TfmAskUpgrade ask;
        bool wasClear = false, checked = false;
        QRect last;
        QElapsedTimer waiting;
        QTimer user;
        user.setInterval(20);
        // Execute holds the test body until the dialog is answered, so this timer plays the user
        // from inside its event loop.
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!ask.isVisible()) return;
            // Passes once, on the first tick that finds the dialog visible. It starts the time
            // limit and, in the second round, queues the greeting only now that the dialog is up.
            if (!waiting.isValid()) {
                waiting.start();
                if (!greetingFirst) {
                    center->QueueClockMessage();
                    Activate();
                }
            }
            if (Shown()) last = Shown()->frameGeometry();
            wasClear = clear(ask);
            // Rejects as soon as the greeting is clear, or after 10 seconds regardless, so a
            // greeting that never moves fails the test instead of hanging it in Execute.
            if (wasClear || waiting.elapsed() > 10000) {
                checked = true;
                ask.reject();
            }
        });
        user.start();
        ask.Execute("about:blank");
        ASSERT_TRUE(checked);
        EXPECT_TRUE(wasClear) << "the greeting at " << last.x() << "," << last.y() << " " << last.width() << "x"
                              << last.height() << " covers the dialog at " << ask.frameGeometry().x() << ","
                              << ask.frameGeometry().y();
        // The dialog answered, the greeting goes back to its corner.
        ASSERT_TRUE(Shown());
        EXPECT_TRUE(zyntest::WaitFor(atCorner)) << Shown()->frameGeometry().x() << "," << Shown()->frameGeometry().y();
        // The second round must begin with no greeting on screen.
        Shown()->btnCloseClick();
        zyntest::Pump(50);
    }
}

TEST_F(Greetings, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    const QString folder = QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        form = std::make_unique<TfmMessagesCenter>();
        center = form->Center.get();
        center->LogonUserName = [] { return QStringLiteral("Ada"); };
        center->Services.SongCount = [] { return 1234; };
        center->QueueClockMessage();
        Activate();
        ASSERT_TRUE(Shown());
        // Set by hand so the picture needs no measurement; five times 1073741824 bytes is 5 G.
        Shown()->LibrarySize = 5LL * 1073741824LL;
        Shown()->ShowSpace();
        // 299000 ms is 4 minutes 59 seconds, so the picture shows the countdown in its minutes
        // form.
        Shown()->SetRemaining(299000);
        Shown()->grab().save(folder + QStringLiteral("/greeting_%1.png").arg(names[language - 1]));
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

}  // namespace
