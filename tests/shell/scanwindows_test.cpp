// The scan windows: the pop-up that shows each song a scan adds (place,
// format picture, update throttle, dragging) and the rescan dialog (reset,
// view heights, folder import that closes when done and stays open when
// stopped), on real widgets of the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongsmanager.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmlocalmanloader.h"
#include "shell/pages/library/fmscaninfo.h"
#include "shell/pages/library/fmscanwizard.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "support/toolexit.h"
#include "widgets/glyphview.h"

using zyntest::ToolExitCode;

namespace {

const int kScanLanguages[3] = {ulEnglish, ulChineseGB, ulChineseBig5};
const char* const kLanguageNames[3] = {"en", "gb", "big5"};

class ScanWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SetApplicationFile(Dir.path() + QStringLiteral("/ZynPlayer"));
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    void TearDown() override {
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        if (Loader) Loader->CloseLibrary();
        Loader.reset();
    }
    TKvoSongsManager* OpenLibrary() {
        Loader = std::make_unique<TfmLocalManLoader>();
        Loader->OpenLibrary();
        return Loader->SongsManager();
    }
    int SongCount() { return Loader->SongsManager()->LocalMan()->MediaManager->Songs()->SongCount(); }
    // Count MP3s made by lame under Folder, and one file the scan ignores.
    void MakeFolder(const QString& Folder, int Count) {
        QDir().mkpath(Folder + QStringLiteral("/sub"));
        const QString wav = Dir.path() + QStringLiteral("/tone.wav");
        if (!QFile::exists(wav)) {
            ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        }
        for (int i = 0; i < Count; ++i) {
            const QString f =
                Folder + (i % 2 ? QStringLiteral("/sub/") : QStringLiteral("/")) + QStringLiteral("song%1.mp3").arg(i);
            ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "64", "--tt", QStringLiteral("Song %1").arg(i), "--ta",
                                            QStringLiteral("Artist %1").arg(i), wav, f}),
                      0);
        }
        QFile txt(Folder + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
        txt.write("not music");
    }
    // Runs Body inside the dialog's modal loop and returns Execute's result.
    int ExecuteWith(TfmScanWizard& Wizard, const std::function<void()>& Body) {
        QTimer::singleShot(0, &Wizard, [&] {
            Body();
            if (Wizard.isVisible()) Wizard.reject();
        });
        return Wizard.Execute();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TfmLocalManLoader> Loader;
};

void SendMouse(QWidget* Target, QEvent::Type Type, const QPoint& Global, Qt::MouseButton Button,
               Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, Target->mapFromGlobal(QPointF(Global)), QPointF(Global), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Target, &e);
}

}  // namespace

TEST_F(ScanWindowsTest, PopupSitsAtTheRightEdgeCentredWithoutTakingTheFocus) {
    auto* info = new TfmScanInfo;
    QPointer<TfmScanInfo> guard(info);
    info->SetPopupVisible(true);
    ASSERT_TRUE(info->isVisible());
    const QRect screen = info->screen()->geometry();
    EXPECT_EQ(info->x(), screen.width() - info->width());
    EXPECT_EQ(info->y(), (screen.height() - info->height()) / 2);
    EXPECT_EQ(info->height(), 70);
    EXPECT_TRUE(info->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(info->testAttribute(Qt::WA_ShowWithoutActivating));
    // A second show of a visible pop-up keeps where the user dragged it.
    info->move(info->x(), 5);
    info->SetPopupVisible(true);
    EXPECT_EQ(info->y(), 5);
    info->SetPopupVisible(false);
    EXPECT_FALSE(info->isVisible());
    // Closing frees it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ScanWindowsTest, PopupShowsTheFirstOfTwoUpdatesWithinTheIntervalAndTheFormatPicture) {
    TfmMediaCenterResource pictures(QStringLiteral(ZYN_PROGRAM_DIR "/Images/"));
    TBitmap32* wma = pictures.GetFormatBitmap(mafWMA);
    ASSERT_NE(wma, nullptr);
    ASSERT_FALSE(wma->Image().isNull());
    auto* info = new TfmScanInfo;
    info->Pictures = &pictures;
    uint32_t now = 5;
    info->TickCount = [&] { return now; };
    info->SetPopupVisible(true);
    info->SongType = mafWMA;
    info->SongTitle = QStringLiteral("第一");
    info->FileName = QStringLiteral("/music/first.wma");
    info->UpdateDisplay();
    const QImage first = info->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    now += 199;
    info->SongType = mafMP3;
    info->SongTitle = QStringLiteral("Second");
    info->FileName = QStringLiteral("/music/second.mp3");
    info->UpdateDisplay();
    EXPECT_EQ(info->lbSongTitle->text(), QStringLiteral("第一"));
    EXPECT_EQ(info->lbFileName->text(), QStringLiteral("/music/first.wma"));
    EXPECT_EQ(info->grab().toImage().convertToFormat(QImage::Format_ARGB32), first);
    // The picture drawn is the format's own, blended over the panel.
    const QPoint at = info->gvSongType->mapTo(info, QPoint(0, 0));
    const QImage straight = wma->Image().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < straight.height(); ++y)
        for (int x = 0; x < straight.width(); ++x)
            if (qAlpha(straight.pixel(x, y)) == 255) {
                ++opaque;
                EXPECT_EQ(first.pixel(at.x() + x, at.y() + y) & 0xFFFFFF, straight.pixel(x, y) & 0xFFFFFF)
                    << x << "," << y;
                if (HasFailure()) break;
            }
    EXPECT_GT(opaque, 0);
    first.save(ScreenshotDir() + QStringLiteral("/scaninfo.png"));
    // After the interval the next update is shown.
    now += 1;
    info->UpdateDisplay();
    EXPECT_EQ(info->lbSongTitle->text(), QStringLiteral("Second"));
    info->SetPopupVisible(false);
}

TEST_F(ScanWindowsTest, DraggingMovesOnlyUpAndDownAndNeverAboveTheScreen) {
    auto* info = new TfmScanInfo;
    info->SetPopupVisible(true);
    const QRect screen = info->screen()->geometry();
    const int left = info->x();
    QWidget* handle = info->gvSongType;
    const QPoint start = handle->mapToGlobal(QPoint(10, 10));
    SendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    struct Case {
        int Dx, Dy, ExpectTop;
    };
    const int top0 = info->y();
    const int bottom = screen.height() - info->height();
    for (const Case& c : {Case{-30, 40, top0 + 40}, Case{50, -top0 - 100, 0}, Case{0, bottom + 300, bottom}}) {
        SendMouse(handle, QEvent::MouseMove, start + QPoint(c.Dx, c.Dy), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(info->y(), c.ExpectTop) << c.Dy;
        EXPECT_EQ(info->x(), left);
    }
    SendMouse(handle, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    // Released: moving no longer drags.
    SendMouse(handle, QEvent::MouseMove, start + QPoint(0, 20), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(info->y(), bottom);
    info->SetPopupVisible(false);
}

TEST_F(ScanWindowsTest, ExecuteResetsTheDialogAndTheViewsHaveTheirHeights) {
    OpenLibrary();
    for (int i = 0; i < 3; ++i) {
        TUltraLangDispatcher::SetActiveLanguage(kScanLanguages[i]);
        TfmScanWizard wizard;
        wizard.SetSongsManager(Loader->SongsManager());
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->setChecked(true);
        wizard.pbScan->setValue(40);
        wizard.edScanFileName->setText(QStringLiteral("x"));
        wizard.labelScanCount->setText(QStringLiteral("9"));
        wizard.btnBeginScan->setEnabled(false);
        wizard.btnStopScan->setEnabled(true);
        ExecuteWith(wizard, [&] {
            EXPECT_FALSE(wizard.AdvancedView());
            EXPECT_EQ(wizard.height(), TfmScanWizard::SimpleHeight);
            EXPECT_TRUE(wizard.btnContinue->isVisible());
            EXPECT_FALSE(wizard.pnlAdvance->isVisible());
            EXPECT_TRUE(wizard.rbScanComputer->isChecked());
            EXPECT_EQ(wizard.pbScan->value(), 0);
            EXPECT_TRUE(wizard.edScanFileName->text().isEmpty());
            EXPECT_TRUE(wizard.labelScanCount->text().isEmpty());
            EXPECT_TRUE(wizard.btnBeginScan->isEnabled());
            EXPECT_FALSE(wizard.btnStopScan->isEnabled());
            wizard.grab().save(ScreenshotDir() + QStringLiteral("/scanwizard_simple_%1.png").arg(kLanguageNames[i]));
            wizard.btnSwitch->click();
            EXPECT_EQ(wizard.height(), TfmScanWizard::SimpleHeight + TfmScanWizard::AdvanceHeight);
            EXPECT_FALSE(wizard.btnContinue->isVisible());
            EXPECT_FALSE(wizard.edScanFolder->isVisible());
            wizard.rbScanFolder->click();
            EXPECT_TRUE(wizard.edScanFolder->isVisible());
            wizard.grab().save(ScreenshotDir() + QStringLiteral("/scanwizard_advanced_%1.png").arg(kLanguageNames[i]));
        });
    }
}

TEST_F(ScanWindowsTest, AMissingFolderDoesNothing) {
    OpenLibrary();
    TfmScanWizard wizard;
    wizard.SetSongsManager(Loader->SongsManager());
    ExecuteWith(wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(Dir.path() + QStringLiteral("/no such folder"));
        wizard.btnBeginScan->click();
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_FALSE(wizard.FolderScanning());
        EXPECT_TRUE(wizard.btnBeginScan->isEnabled());
    });
    EXPECT_EQ(SongCount(), 0);
}

TEST_F(ScanWindowsTest, AFolderImportAddsItsMusicFilesAndCloses) {
    OpenLibrary();
    const QString folder = Dir.path() + QStringLiteral("/import");
    MakeFolder(folder, 3);
    TfmScanWizard wizard;
    wizard.SetSongsManager(Loader->SongsManager());
    int inserted = 0;
    Loader->SongsManager()->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) {
        // Each file on its own turn: the dialog shows it and stays live.
        EXPECT_TRUE(wizard.FolderScanning());
        EXPECT_FALSE(wizard.edScanFileName->text().isEmpty());
        EXPECT_TRUE(wizard.btnStopScan->isEnabled());
        return ++inserted;
    };
    const int result = ExecuteWith(wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(folder);
        wizard.btnBeginScan->click();
        EXPECT_EQ(SongCount(), 0);  // nothing added within the click itself
        ASSERT_TRUE(zyntest::WaitFor([&] { return !wizard.isVisible(); }, 60000));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(SongCount(), 3);
    EXPECT_EQ(inserted, 3);
    EXPECT_FALSE(wizard.FolderScanning());
    EXPECT_FALSE(Loader->SongsManager()->AllThreadPaused());
}

// A folder of many files is added in batches: the event loop turns (the
// window repaints, the stop button is heard) and the library views refresh
// now and then, not once per file, and the progress still ends the import.
TEST_F(ScanWindowsTest, AFolderImportAddsManyFilesPerTurnAndRefreshesNowAndThen) {
    TKvoSongsManager* songs = OpenLibrary();
    const QString folder = Dir.path() + QStringLiteral("/many");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString wav = Dir.path() + QStringLiteral("/short.wav"), mp3 = Dir.path() + QStringLiteral("/short.mp3");
    ASSERT_EQ(ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        // Untagged: each file is a song of its own, named after the file.
        const QString name = folder + QStringLiteral("/song %1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::copy(mp3, name));
    }
    TfmScanWizard wizard;
    wizard.SetSongsManager(songs);
    int refreshes = 0;
    songs->OnRefreshMediaBrowser = [&](TUltraComponent*) { ++refreshes; };
    // The count of files left changes with every file; it is painted once
    // per turn of the event loop at most.
    struct PaintCounter : QObject {
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::Paint) ++Paints;
            return false;
        }
    } counter;
    wizard.labelScanCount->installEventFilter(&counter);
    // The import's turns: each is a run of the wizard's zero-interval step.
    int turns = 0;
    for (QTimer* t : wizard.findChildren<QTimer*>())
        if (t->isSingleShot() && t->interval() == 0) QObject::connect(t, &QTimer::timeout, [&] { ++turns; });
    QElapsedTimer clock;
    QList<int> progress;
    const int result = ExecuteWith(wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(folder);
        clock.start();
        wizard.btnBeginScan->click();
        ASSERT_TRUE(zyntest::WaitFor(
            [&] {
                if (wizard.isVisible() && (progress.isEmpty() || progress.last() != wizard.pbScan->value()))
                    progress << wizard.pbScan->value();
                return !wizard.isVisible();
            },
            120000));
    });
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(SongCount(), kFiles);
    // How many files a turn adds depends on how fast they are read: a turn
    // ends once it has added files for its stretch, so a slow machine (or a
    // sanitizer build) takes more turns than a fast one. Whatever the speed,
    // every turn but the last spent its whole stretch within the time the
    // import took here (a turn per file would take far more turns). Between
    // turns the window repaints: the count of files left is seen going down.
    EXPECT_GE(turns, 1);
    EXPECT_LE(turns, elapsed / TfmScanWizard::kTurnMs + 2) << elapsed << " ms";
    EXPECT_GE(counter.Paints, 2);
    EXPECT_GE(refreshes, 1);  // the views show the import's songs at its end
    // The first turn refreshes, later ones after a whole interval since the
    // last refresh, and the end once more.
    EXPECT_LE(refreshes, elapsed / TfmScanWizard::kRefreshMs + 2) << elapsed << " ms";
    // The progress rose as the files were added.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FALSE(songs->AllThreadPaused());
}

TEST_F(ScanWindowsTest, AStoppedImportKeepsTheDialogOpenWithItsButtonsRestored) {
    OpenLibrary();
    const QString folder = Dir.path() + QStringLiteral("/import");
    MakeFolder(folder, 4);
    TfmScanWizard wizard;
    wizard.SetSongsManager(Loader->SongsManager());
    QStringList asked;
    wizard.Confirm = [&](const QString& q) {
        asked << q;
        return false;
    };
    Loader->SongsManager()->OnInsertLocalFile = [&](TUltraComponent*, TKvoSongItem*) {
        if (SongCount() != 1) return 0;
        // Closing during the import asks; No keeps it running and open.
        wizard.reject();
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_TRUE(wizard.FolderScanning());
        // The stop ends the import after this file.
        wizard.btnStopScan->click();
        return 0;
    };
    ExecuteWith(wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(folder);
        wizard.btnBeginScan->click();
        ASSERT_TRUE(zyntest::WaitFor([&] { return wizard.btnBeginScan->isEnabled(); }, 60000));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.at(0), QStringLiteral("Are you sure stop scanning?"));
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_FALSE(wizard.FolderScanning());
        EXPECT_FALSE(wizard.btnStopScan->isEnabled());
        EXPECT_EQ(wizard.pbScan->value(), 0);
        EXPECT_TRUE(wizard.edScanFileName->text().isEmpty());
        EXPECT_EQ(SongCount(), 1);
        EXPECT_FALSE(Loader->SongsManager()->AllThreadPaused());
        // With no import running the dialog closes without asking.
        wizard.reject();
        EXPECT_EQ(asked.size(), 1);
        EXPECT_FALSE(wizard.isVisible());
    });
}

// The folder of a folder import is listed off the main thread, and a person
// acting meanwhile ends the listing: Stop keeps the dialog open with its
// buttons back, Close (answered Yes) closes it, and the dialog's end (the
// page going with the program) leaves nothing behind. Whichever it was,
// the listing's answer adds nothing when it arrives and the scan threads
// run again.
TEST_F(ScanWindowsTest, AStopACloseOrTheDialogsEndWhileTheFolderIsListedEndsTheListing) {
    TKvoSongsManager* songs = OpenLibrary();
    const QString folder = Dir.path() + QStringLiteral("/tree");
    MakeFolder(folder, 2);
    // Enough entries that the listing is still under way when the person
    // acts (they act before the event loop turns again anyway).
    for (int d = 0; d < 100; ++d) {
        const QString sub = folder + QStringLiteral("/d%1").arg(d);
        ASSERT_TRUE(QDir().mkpath(sub));
        for (int f = 0; f < 50; ++f) {
            QFile file(sub + QStringLiteral("/note%1.txt").arg(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    enum Act { Stop, Close, End };
    for (const Act act : {Stop, Close, End}) {
        SCOPED_TRACE(act == Stop ? "stop" : act == Close ? "close" : "the dialog's end");
        auto wizard = std::make_unique<TfmScanWizard>();
        wizard->SetSongsManager(songs);
        wizard->Confirm = [](const QString&) { return true; };
        QPointer<TfmScanWizard> alive(wizard.get());
        const auto begin = [&] {
            wizard->SetAdvancedView(true);
            wizard->rbScanFolder->click();
            wizard->edScanFolder->setText(folder);
            wizard->btnBeginScan->click();
            // The click came back before the tree was walked.
            EXPECT_TRUE(wizard->FolderListing());
            EXPECT_TRUE(wizard->FolderScanning());
            EXPECT_TRUE(songs->AllThreadPaused());
        };
        if (act == End) {
            // Shown as the page shows it, then gone with the page.
            wizard->show();
            begin();
            wizard.reset();
        } else {
            ExecuteWith(*wizard, [&] {
                begin();
                if (act == Stop) {
                    wizard->btnStopScan->click();
                    EXPECT_TRUE(wizard->isVisible());
                    EXPECT_TRUE(wizard->btnBeginScan->isEnabled());
                    EXPECT_FALSE(wizard->btnStopScan->isEnabled());
                } else {
                    wizard->btnClose->click();
                    EXPECT_FALSE(wizard->isVisible());
                }
                EXPECT_FALSE(wizard->FolderListing());
                EXPECT_FALSE(wizard->FolderScanning());
            });
        }
        EXPECT_FALSE(songs->AllThreadPaused());
        // The walk ends at its next entry; its answer, if any, is dropped.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        zyntest::Pump(100);
        EXPECT_EQ(SongCount(), 0);
        if (alive) {
            EXPECT_FALSE(wizard->FolderListing());
            EXPECT_TRUE(wizard->edScanFileName->text().isEmpty());
        }
    }
    // Begun again and left alone, the import adds the folder's songs.
    TfmScanWizard wizard;
    wizard.SetSongsManager(songs);
    const int result = ExecuteWith(wizard, [&] {
        wizard.SetAdvancedView(true);
        wizard.rbScanFolder->click();
        wizard.edScanFolder->setText(folder);
        wizard.btnBeginScan->click();
        ASSERT_TRUE(zyntest::WaitFor([&] { return !wizard.isVisible(); }, 60000));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(SongCount(), 2);
}
