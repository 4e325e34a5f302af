// The shared small dialogs driven as a user would: the yes/no question with
// its ask-again box and balloon, the throttled progress strip, and the
// folder mover that moves nothing.
#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultralangtable.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmfoldermover.h"
#include "widgets/fmglobalresource.h"
#include "widgets/fmpromptsongsprogress.h"
#include "widgets/ultratrayicon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Every test reads the shipped tables and ends in English.
class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The laid-out program folder holds the format pictures.
        SetApplicationFile(QStringLiteral(ZYN_PROGRAM_DIR "/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    // These settings are made through static calls and free functions and outlive the fixture, so
    // they are put back for the tests that run later in the same program.
    void TearDown() override {
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        TUltraLangDispatcher::SetTablesFolder(QString());
        SetApplicationFile(ApplicationFilePath());
    }
};

// Runs Act on the question dialog once it is up (bounded: the modal loop
// ends by itself if it never appears... it must appear).
void WhenAsked(std::function<void(TfmAskProblem*)> Act) {
    // Call this before AskProblem. The zero timer fires only once an event loop runs, which is the
    // dialog's own modal loop, since AskProblem blocks its caller. For the same reason Act may use
    // the caller's locals by reference.
    QTimer::singleShot(0, [Act] {
        TfmAskProblem* form = nullptr;
        zyntest::WaitFor(
            [&] {
                // The cast gives null both when no modal window is up and when another kind of
                // window is, so the wait goes on until the question itself appears.
                form = dynamic_cast<TfmAskProblem*>(QApplication::activeModalWidget());
                return form != nullptr;
            },
            60000);
        // A failed assertion returns from this lambda only. Act is then not called with null, but
        // the test itself carries on.
        ASSERT_NE(form, nullptr);
        Act(form);
    });
}

TEST_F(SmallDialogs, AskProblemLaysOutTheButtonsItIsGiven) {
    struct Case {
        int buttons;
        bool yes, no;
        int yesLeft, noLeft;
    };
    // Each button takes a slot of 104 in a form 508 wide, and the slots are centred as a group.
    // One button starts at (508 - 104) / 2 = 202. Two start at (508 - 208) / 2 = 150 and 150 + 104
    // = 254. A left of -1 marks a button that is hidden, whose position is not checked.
    const Case cases[] = {
        {abYes, true, false, (508 - 104) / 2, -1},
        {abNo, false, true, -1, (508 - 104) / 2},
        {abYes | abNo, true, true, (508 - 208) / 2, (508 - 208) / 2 + 104},
    };
    for (const Case& c : cases) {
        TfmAskProblem form;
        EXPECT_EQ(form.size(), QSize(508, 148));
        form.LayoutButtons(c.buttons);
        // The form is never shown here, so isVisible() would be false for both buttons. isHidden()
        // tells whether a button was hidden explicitly.
        EXPECT_EQ(!form.btnYes->isHidden(), c.yes) << c.buttons;
        EXPECT_EQ(!form.btnNo->isHidden(), c.no) << c.buttons;
        if (c.yes) {
            EXPECT_EQ(form.btnYes->geometry().left(), c.yesLeft);
        }
        if (c.no) {
            EXPECT_EQ(form.btnNo->geometry().left(), c.noLeft);
        }
        for (QPushButton* b : {form.btnYes, form.btnNo}) EXPECT_EQ(b->width(), 80);
    }
}

TEST_F(SmallDialogs, AskProblemAnswersWithTheClickedButtonOrCancel) {
    // Ticking the box: the answer stands and the question is not asked again.
    // No tray icon exists yet, so no balloon is shown (and nothing breaks).
    ASSERT_EQ(fmGlobalResource, nullptr);
    bool askNext = true;
    QString title, prompt, hint;
    // The texts are copied out while the dialog is up and compared after AskProblem has returned,
    // so the checks do not depend on the form still existing.
    WhenAsked([&](TfmAskProblem* f) {
        title = f->windowTitle();
        prompt = f->lbPrompt->text();
        hint = f->lbPrompt->toolTip();
        EXPECT_FALSE(f->cbDonotAskNext->isChecked());
        // Clicks near the left end, on the tick mark. A check box reacts only over its mark and
        // caption, so a click in the centre of a wide box could miss.
        QTest::mouseClick(f->cbDonotAskNext, Qt::LeftButton, {}, QPoint(5, 10));
        QTest::mouseClick(f->btnYes, Qt::LeftButton);
    });
    EXPECT_EQ(AskProblem(QStringLiteral("Delete these songs?"), askNext, abYes | abNo), mrYes);
    // The box is the reverse of askNext, which is read on entry and written on return: ticked
    // gives false, unticked gives true.
    EXPECT_FALSE(askNext);
    EXPECT_EQ(title, AppName());
    EXPECT_EQ(prompt, QStringLiteral("Delete these songs?"));
    EXPECT_EQ(hint, prompt);

    // Asked with AskNextTime False the box starts ticked; unticking it and
    // answering No asks again next time.
    WhenAsked([](TfmAskProblem* f) {
        // askNext is still false from the question before, which is why the box starts ticked
        // here.
        EXPECT_TRUE(f->cbDonotAskNext->isChecked());
        QTest::mouseClick(f->cbDonotAskNext, Qt::LeftButton, {}, QPoint(5, 10));
        QTest::mouseClick(f->btnNo, Qt::LeftButton);
    });
    EXPECT_EQ(AskProblem(QStringLiteral("Again?"), askNext, abYes | abNo), mrNo);
    EXPECT_TRUE(askNext);

    // Closing the window is neither answer.
    WhenAsked([](TfmAskProblem* f) { f->close(); });
    EXPECT_EQ(AskProblem(QStringLiteral("Close me"), askNext, abYes | abNo), mrCancel);
    EXPECT_TRUE(askNext);

    // Escape is the No button's key; without that button it does nothing.
    WhenAsked([](TfmAskProblem* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(AskProblem(QStringLiteral("Escape"), askNext, abYes | abNo), mrNo);
    WhenAsked([](TfmAskProblem* f) {
        // Escape would normally close a QDialog. This one has to stay open, so the lambda must go
        // on to click Yes, or AskProblem would not return.
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(f->btnYes, Qt::LeftButton);
    });
    EXPECT_EQ(AskProblem(QStringLiteral("Only yes"), askNext, abYes), mrYes);
}

TEST_F(SmallDialogs, AskProblemSpeaksEveryLanguage) {
    QStringList seen;
    for (int lang : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        TUltraLangTable table(QStringLiteral("SmallDialogs"));
        // Each caption is looked up for the exact language and must be present and not empty, so a
        // gap in the table is reported with its key and language.
        for (const char* key : {"cbDonotAskNext", "btnYes", "btnNo", "PromptAskNextChanged", "FolderMoverCaption"}) {
            QString cell;
            EXPECT_TRUE(table.GetCell(QLatin1String(key), lang, cell)) << key << " in " << lang;
            EXPECT_FALSE(cell.isEmpty()) << key << " in " << lang;
        }
        bool askNext = true;
        QString box;
        WhenAsked([&](TfmAskProblem* f) {
            box = f->cbDonotAskNext->text();
            f->grab().save(zyntest::ScreenshotFolder() + QStringLiteral("/ask_problem_%1.png").arg(lang));
            QTest::mouseClick(f->btnYes, Qt::LeftButton);
        });
        AskProblem(table.GetText(QStringLiteral("PromptAskNextChanged")), askNext, abYes | abNo);
        EXPECT_EQ(box, table.GetText(QStringLiteral("cbDonotAskNext")));
        seen << box;
    }
    // removeDuplicates returns how many entries it took out. Zero means the three captions differ,
    // so the dialog really changed its language each time.
    EXPECT_EQ(seen.removeDuplicates(), 0);
}

// The balloon needs the desktop's notification service: this program runs
// itself again on a private session bus beside the stand-in service.
TEST_F(SmallDialogs, TickedBoxShowsOneBalloonThroughTheNotificationService) {
    // The variable is set only for the inner run, which must not start yet another one.
    if (!qEnvironmentVariableIsEmpty("ZYN_ASK_CHILD")) GTEST_SKIP();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "dbus-run-session is missing";
    QTemporaryDir dir;
    const QString ready = dir.filePath("ready");
    const QString script = QStringLiteral(ZYN_SOURCE_DIR "/tests/widgets/trayhost.py");
    // The service starts in the background and writes the ready file. The loop waits for that file
    // to have content, for at most 200 rounds of 0.05 s, about 10 seconds, and then this program
    // runs with only the balloon test selected. Its exit code is kept in rc before the service is
    // killed, as kill would otherwise replace it.
    const QString shell =
        QStringLiteral(
            "/usr/bin/python3 '%1' '%2' & host=$!; "
            "i=0; while [ ! -s '%2' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
            "env ZYN_ASK_CHILD=1 '%3' --gtest_filter='AskProblemBalloon.*'; rc=$?; kill $host; exit $rc")
            .arg(script, ready, QCoreApplication::applicationFilePath());
    QProcess p;
    // Joins both output streams, so that a failure below prints everything the inner run and the
    // service wrote.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("dbus-run-session"), {"--", "sh", "-c", shell});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, because a run that skips its test, or finds none to run,
    // also ends with 0. The summary line proves that one test ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QList<QVariant> LastNotify() {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zyn.TrayTest"), QStringLiteral("/TrayTest"),
                                                    QStringLiteral("org.zyn.TrayTest"), QStringLiteral("LastNotify"));
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000).arguments();
}

TEST(AskProblemBalloon, OnlyATickedBoxShowsTheBalloon) {
    if (qEnvironmentVariableIsEmpty("ZYN_ASK_CHILD")) GTEST_SKIP() << "runs on the private bus";
    QTemporaryDir dir;
    QDirIterator it(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages"), QDir::Files, QDirIterator::Subdirectories);
    // Copies the language files beside the application path set below, keeping their subfolders: a
    // file in Tables ends up in Languages/Tables of the temporary folder. QFile::copy does not
    // create folders, so each one is made first.
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dest =
            dir.filePath("Languages/" + QDir(ZYN_SOURCE_DIR "/resources/Languages").relativeFilePath(f));
        QDir().mkpath(QFileInfo(dest).path());
        QFile::copy(f, dest);
    }
    SetApplicationFile(dir.filePath("ZynPlayer"));
    CreateUltraGlobalRes();
    CreateGlobalResource();
    QWidget window;
    TUltraTrayIcon tray(&window);
    // The getter hands out a local object by reference, so it is cleared at the end, before the
    // tray icon goes out of scope.
    fmGlobalResource->TrayIconGetter = [&] { return &tray; };
    ASSERT_TRUE(tray.BalloonsSupported());

    // Not ticked: no balloon.
    bool askNext = true;
    WhenAsked([](TfmAskProblem* f) { QTest::mouseClick(f->btnNo, Qt::LeftButton); });
    EXPECT_EQ(AskProblem(QStringLiteral("Q"), askNext, abYes | abNo), mrNo);
    // The count is still 0 after an answered question whose box was left alone. This is the
    // baseline for the count of 1 below.
    EXPECT_EQ(LastNotify().value(0).toUInt(), 0u);

    WhenAsked([](TfmAskProblem* f) {
        QTest::mouseClick(f->cbDonotAskNext, Qt::LeftButton, {}, QPoint(5, 10));
        QTest::mouseClick(f->btnNo, Qt::LeftButton);
    });
    EXPECT_EQ(AskProblem(QStringLiteral("Q"), askNext, abYes | abNo), mrNo);
    EXPECT_FALSE(askNext);
    const QList<QVariant> last = LastNotify();
    ASSERT_EQ(last.size(), 5);
    EXPECT_EQ(last[0].toUInt(), 1u);  // exactly one balloon
    EXPECT_EQ(last[1].toString(), AppName());
    // The expected text goes through the same cut as the balloon's, so the check also holds for a
    // caption longer than the limit.
    EXPECT_EQ(last[2].toString(), TUltraTrayIcon::CutText(TUltraLangTable(QStringLiteral("SmallDialogs"))
                                                              .GetText(QStringLiteral("PromptAskNextChanged")),
                                                          TUltraTrayIcon::MaxBalloonText));
    EXPECT_EQ(last[3].toInt(), 10000);
    EXPECT_EQ(last[4].toString(), QStringLiteral("dialog-information"));
    fmGlobalResource->TrayIconGetter = nullptr;
    // Released in the reverse order of their creation.
    FreeGlobalResource();
    FreeUltraGlobalRes();
}

TEST_F(SmallDialogs, ProgressStripShowsTheFirstSongThenWaitsTheInterval) {
    qint64 now = 50000;
    TfmPromptSongsProgress strip;
    // The strip reads its time from here, so it moves only when the test adds to now. The
    // throttling can then be checked exactly, without sleeping.
    strip.Clock = [&] { return now; };
    EXPECT_EQ(strip.size(), QSize(792, 64));
    EXPECT_TRUE(strip.windowFlags() & Qt::WindowStaysOnTopHint);
    strip.SetPrompt(QStringLiteral("Adding songs to the downloads..."));
    strip.ShowProgress();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    EXPECT_EQ(strip.geometry().center(), strip.screen()->availableGeometry().center());
    // Lets the paints caused by showing the window finish, so that they are not counted as updates
    // below.
    zyntest::Pump(20);

    const int paints = strip.IconPaintCount();
    // Song 0 arrives at 50000 and is drawn. Songs 1 to 9 arrive at 50010 to 50090, within the
    // interval, and are dropped. That makes one icon paint, and the text stays at Song 0.
    for (int i = 0; i < 10; ++i) {
        strip.UpdateProgress(mafMP3, QStringLiteral("Song %1").arg(i), QStringLiteral("Artist"));
        now += 10;  // ten updates within 100 ms
    }
    EXPECT_EQ(strip.IconPaintCount(), paints + 1);
    EXPECT_EQ(strip.lbSongInfo->text(), QStringLiteral("Artist - Song 0"));
    EXPECT_EQ(strip.lbPrompt->text(), QStringLiteral("Adding songs to the downloads..."));

    // After the interval the latest song shows.
    now += 151;
    strip.UpdateProgress(mafWMA, QStringLiteral("Last"), QStringLiteral("Other"));
    EXPECT_EQ(strip.IconPaintCount(), paints + 2);
    EXPECT_EQ(strip.lbSongInfo->text(), QStringLiteral("Other - Last"));
    strip.grab().save(zyntest::ScreenshotFolder() + QStringLiteral("/prompt_songs_progress.png"));

    // Showing again starts afresh: the next update shows at once.
    strip.HideProgress();
    EXPECT_FALSE(strip.isVisible());
    strip.ShowProgress();
    strip.UpdateProgress(mafMP3, QStringLiteral("Fresh"), QString());
    EXPECT_EQ(strip.lbSongInfo->text(), QStringLiteral(" - Fresh"));
}

TEST_F(SmallDialogs, ProgressStripSongTextForms) {
    struct Case {
        const char* artist;
        const char* title;
        const char* text;
    };
    // The separator belongs to the title: it is there whenever a title is, even without an artist,
    // and it is left out when the title is empty.
    const Case cases[] = {
        {"Artist", "Title", "Artist - Title"},
        {"", "Title", " - Title"},
        {"Artist", "", "Artist"},
        {"", "", ""},
    };
    TfmPromptSongsProgress strip;
    qint64 now = 0;
    strip.Clock = [&] { return now; };
    for (const Case& c : cases) {
        // A full second passes before each update, so that the throttling does not swallow a case.
        now += 1000;
        // The title is passed before the artist, the reverse of the order in which they are shown.
        strip.UpdateProgress(mafMP3, QString::fromUtf8(c.title), QString::fromUtf8(c.artist));
        EXPECT_EQ(strip.GetSongText(), QString::fromUtf8(c.text));
        EXPECT_EQ(strip.lbSongInfo->text(), QString::fromUtf8(c.text));
    }
}

TEST_F(SmallDialogs, ProgressStripCentresTheFormatPictureInItsBox) {
    TBitmap32* picture = fmMediaCenterResource()->GetFormatBitmap(mafMP3);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), 48);
    TfmPromptSongsProgress strip;
    strip.UpdateProgress(mafMP3, QStringLiteral("t"), QStringLiteral("a"));
    // grab() renders the widget although the strip was never shown. Format_RGB32 makes the pixels
    // opaque, so they can be compared directly with the box colour.
    const QImage box = strip.pbIcon->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(box.width(), 64);
    // Across, this is (64 - 48) / 2 = 8 pixels on each side. The height is taken from the box in
    // the same way.
    const QPoint offset((box.width() - 48) / 2, (box.height() - 48) / 2);

    // The picture's own visible pixels, placed at the offset, are where the
    // box shows something else than its colour; everything else is the box.
    QRect drawn;
    // drawn becomes the smallest rectangle around the picture's visible pixels. Pixels in the
    // box's own colour are left out, because they could not be told from the background in the
    // grabbed image.
    const QImage pic = picture->Image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (qAlpha(pic.pixel(x, y)) > 0 && pic.pixel(x, y) != TfmPromptSongsProgress::IconBoxColor)
                drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty());
    QRect ink;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (box.pixel(x, y) != TfmPromptSongsProgress::IconBoxColor) ink |= QRect(x, y, 1, 1);
    // Comparing the two rectangles catches a picture that is shifted or scaled. With an offset of
    // 8, a picture whose first visible column is 2 must start at column 10 of the box.
    EXPECT_EQ(ink, drawn.translated(offset));
    EXPECT_EQ(box.pixel(0, 0), TfmPromptSongsProgress::IconBoxColor);
}

TEST_F(SmallDialogs, FolderMoverAnswersFalseAndKeepsTheFolders) {
    for (int lang : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        TfmFolderMover mover;
        EXPECT_EQ(mover.size(), QSize(732, 500));
        EXPECT_FALSE(mover.windowTitle().isEmpty());
        // The mover has to open and close without a download manager.
        mover.SetDownloadManager(nullptr);
        // Queued before Execute, which blocks until the window is closed. The timer fires inside
        // that loop, waits for the window, takes its picture and closes it, so the references to
        // mover and lang stay valid.
        QTimer::singleShot(0, [&] {
            zyntest::WaitFor([&] { return mover.isVisible(); }, 60000);
            mover.grab().save(zyntest::ScreenshotFolder() + QStringLiteral("/folder_mover_%1.png").arg(lang));
            mover.close();
        });
        // Closing the window makes Execute return false. Both paths can still be read from the
        // mover afterwards, unchanged.
        EXPECT_FALSE(mover.Execute(QStringLiteral("/old/music"), QStringLiteral("/new/music")));
        EXPECT_EQ(mover.SourceFolder(), QStringLiteral("/old/music"));
        EXPECT_EQ(mover.TargetFolder(), QStringLiteral("/new/music"));
    }
}

}  // namespace
