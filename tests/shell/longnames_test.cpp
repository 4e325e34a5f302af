// Names far longer than anyone reads (titles of a hundred kilobytes or a
// megabyte from tags and pages, artists and file names as long) where the
// window the program's own start builds shows them: the library's delete
// question stays on the screen with its buttons, the transport's song line
// leaves every control inside the window at its smallest size, and a
// balloon naming the song stays on the screen with its sentence whole.
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrastream.h"
#include "foundation/ultratext.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediashowex.h"
#include "libraryviews/kvomediashowplus.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "support/screenshots.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultramessagetoast.h"
#include "widgets/ultratrayicon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <memory>

using zyntest::WaitFor;

namespace {

const int kLongNameLanguages[] = {ulEnglish, ulChineseGB, ulChineseBig5};

// A title of about Size characters, words of a reader's length.
QString LongTitle(int Size, const QString& Word = QStringLiteral("Endless title ")) {
    return Word.repeated(Size / int(Word.size()) + 1).left(Size).trimmed();
}

// Where Widget lies on the screen.
QRect OnScreen(const QWidget* Widget) { return QRect(Widget->mapToGlobal(QPoint(0, 0)), Widget->size()); }

// The available geometry of the screen Widget's window is on.
QRect ScreenRoom(const QWidget* Widget) {
    const QScreen* s = Widget->window()->screen();
    return s ? s->availableGeometry() : QRect();
}

class LongNames : public ::testing::Test {
protected:
    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        fmGlobalResource->PlayerSettings->Download->DownloadTargetFolder = downloads.path() + "/";
    }
    void TearDown() override {
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    // The window as the program's start makes it, in Language.
    void Open(int Language) {
        TUltraLangDispatcher::SetActiveLanguage(Language);
        ASSERT_TRUE(StartAsTheProgramDoes(window));
    }
    TKvoSongsManager* Songs() { return window->Core().Library().SongsManager.get(); }

    QTemporaryDir dir, config, downloads, music;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
};

}  // namespace

// A song whose file's title is a hundred kilobytes, deleted from the
// library with the Delete key: the question names it cut to what a person reads, and the
// box stands inside the screen's available geometry with Yes and No on it,
// for the mouse to answer.
TEST_F(LongNames, TheDeleteQuestionOfAHundredKilobyteTitleFitsTheScreenInEveryLanguage) {
    const QString title = LongTitle(100 * 1024);
    const QString file = MakeTaggedSong(music.path(), "long", title, "Band");
    ASSERT_FALSE(file.isEmpty()) << "ffmpeg or lame failed";
    for (const int language : kLongNameLanguages) {
        SCOPED_TRACE(language);
        ASSERT_NO_FATAL_FAILURE(Open(language));
        window->resize(1000, 700);
        // Added at the first start; the later ones read it from the library.
        Songs()->AddFile(file, false);
        auto* page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        ASSERT_NE(page, nullptr);
        window->SwitchToPage(cpLocalMan);
        page->ShowView(0);
        page->LocateCatalogItem(0);
        page->RefreshCurrentBrowser();
        ASSERT_TRUE(WaitFor([&] { return page->paintMediaBrowser->isVisible(); }, 60000));
        TKvoMediaBrowserPlusShow* list = page->ListBrowser;
        TKvoSongItem* song = list->Current()->GetSong(1, 0, 0);
        ASSERT_NE(song, nullptr);
        // As much of it as the library's files keep, the same at every
        // start: still far more than anyone reads.
        ASSERT_EQ(song->Title(), TUltraStream::KeptText(title)) << "the tag lost the title";
        ASSERT_GT(song->Title().size(), 10 * TUltraText::ReadableLength);

        // The song's row pressed, then Delete.
        QRect row;
        list->ItemObject->GetItemRect(1, 0, 0, row);
        row.translate(list->Left - list->ScrollLeft, list->Top - list->ScrollTop);
        QTest::mouseClick(page->paintMediaBrowser, Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
        QString asked;
        QRect box, room, yes, no;
        bool yesShown = false;
        zyntest::AnswerWhenShown<QMessageBox> answer([&](QMessageBox* Box) {
            if (zyntest::OnRealDisplay()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(Box));
            }
            asked = Box->text();
            box = Box->frameGeometry();
            room = ScreenRoom(Box);
            QAbstractButton* y = Box->button(QMessageBox::Yes);
            QAbstractButton* n = Box->button(QMessageBox::No);
            if (y && n) {
                yes = OnScreen(y);
                no = OnScreen(n);
                yesShown = y->isVisible() && Box->rect().contains(QRect(y->mapTo(Box, QPoint(0, 0)), y->size()));
            }
            zyntest::ShownImage(Box).save(ScreenshotDir() +
                                          QStringLiteral("/longnames_delete_question_%1.png").arg(language));
            if (n) QTest::mouseClick(n, Qt::LeftButton);
            else Box->reject();
        });
        QTest::keyClick(page->paintMediaBrowser, Qt::Key_Delete);
        ASSERT_TRUE(WaitFor([&] { return answer.Answered() && !QApplication::activeModalWidget(); }, 60000))
            << "no question";
        EXPECT_TRUE(asked.size() <= 2 * TUltraText::ReadableLength) << asked.size();
        EXPECT_TRUE(asked.contains(title.left(40))) << asked.left(200).toStdString();
        EXPECT_TRUE(room.contains(box)) << "box " << box.x() << "," << box.y() << " " << box.width() << "x"
                                        << box.height() << " on " << room.width() << "x" << room.height();
        EXPECT_TRUE(yesShown) << "Yes is outside its box";
        EXPECT_TRUE(room.contains(yes) && room.contains(no)) << "Yes at " << yes.y() << ", No at " << no.y();
        // No keeps the song.
        EXPECT_EQ(list->Current()->GetSong(1, 0, 0), song);
        window.reset();
        ForgetProgramStart();
    }
}

// A file and a link named in a warning (a download folder refused, a file
// the trash refused): as long as a file system and a page allow, the box
// cuts them and stays on the screen with its button.
TEST_F(LongNames, MessagesNamingALongFileOrLinkFitTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Open(ulEnglish));
    const QString folder = "/" + QString(240, 'f') + "/" + QString(240, 'g') + "/" + LongTitle(60000, "deeper/");
    const QString link = "http://example.test/" + QString(100000, 'x') + ".mp3";
    const QString lines = QStringLiteral("line\n").repeated(2000);
    int shot = 0;
    for (const QString& name : {folder, link, lines}) {
        SCOPED_TRACE(name.left(30).toStdString());
        ++shot;
        QRect box, room, ok;
        bool within = false;
        zyntest::AnswerWhenShown<QMessageBox> answer([&](QMessageBox* Box) {
            if (zyntest::OnRealDisplay()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(Box));
            }
            box = Box->frameGeometry();
            room = ScreenRoom(Box);
            // Every line of the text within the box's label.
            if (auto* label = Box->findChild<QLabel*>("qt_msgbox_label"))
                within = label->minimumSizeHint().width() <= label->width();
            zyntest::ShownImage(Box).save(ScreenshotDir() + QStringLiteral("/longnames_message_%1.png").arg(shot));
            if (QAbstractButton* b = Box->buttons().value(0)) {
                ok = OnScreen(b);
                QTest::mouseClick(b, Qt::LeftButton);
            } else {
                Box->reject();
            }
        });
        fmGlobalResource->ShowMessageDlg(window->Lang.GetText("PromptMsg_SettingsNotSaved").arg(name, "full"),
                                         mtWarning, mbOK);
        ASSERT_TRUE(answer.Answered());
        EXPECT_TRUE(room.contains(box)) << box.width() << "x" << box.height();
        EXPECT_TRUE(ok.isValid() && room.contains(ok)) << "OK at " << ok.y();
        EXPECT_TRUE(within) << "the text runs past the box's edge";
    }
}

// A megabyte title (a song's tag, and a state the play core reports naming
// it) on the transport's song line: the window at its smallest still holds
// every button, the time, the position bar and the volume, and the line and
// its tip show a readable part of the title.
TEST_F(LongNames, AMegabyteTitleLeavesEveryTransportControlInsideTheSmallestWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(ulEnglish));
    window->Notifier = [](const QString&, const QString&) {};
    auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_NE(play, nullptr);
    const QString song = MakeTaggedSong(music.path(), "mega", "mega", "Band", 20);
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    const QString title = LongTitle(1 << 20);
    TKvoSimplePlaylistItem* e = play->Manager->AddNewItem();
    e->FilePath = song;
    e->Title = title;
    e->Artist = LongTitle(1 << 20, QStringLiteral("Band of many "));
    play->RefreshList();
    window->Core().NowPlaying().PlayIndex(0);
    TKvoTransportBar* bar = window->TransportBar();
    ASSERT_TRUE(WaitFor([&] { return bar->lbSongTitle->text().startsWith("Endless title"); }, 60000))
        << bar->lbSongTitle->text().left(100).toStdString();

    // Every control of the bar, and the bar itself, inside the window.
    const auto checkControls = [&](const char* When) {
        SCOPED_TRACE(When);
        window->resize(window->minimumSize());
        ASSERT_TRUE(WaitFor([&] { return window->size() == window->minimumSize(); }, 60000));
        QCoreApplication::processEvents();
        const QRect inside = window->rect();
        const QList<QWidget*> controls = {bar,
                                          bar->btnPrev,
                                          bar->btnPlay->isVisible() ? static_cast<QWidget*>(bar->btnPlay)
                                                                    : static_cast<QWidget*>(bar->btnPause),
                                          bar->btnNext,
                                          bar->lbSongTitle,
                                          bar->btnPlayingNextLinkItem,
                                          bar->btnRePlay,
                                          bar->btnPlayLyric,
                                          bar->btnPlayRing,
                                          bar->btnSetPlayNowSongRating,
                                          bar->btnPlayingFunc,
                                          bar->tbSongPos,
                                          bar->lbSongTime,
                                          bar->gvVolumeLeft,
                                          bar->tbVolume,
                                          bar->gvVolumeRight};
        for (QWidget* c : controls) {
            const QRect at(c->mapTo(window.get(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(inside.contains(at)) << c->objectName().toStdString() << " at " << at.x() << "+" << at.width()
                                             << " in a window " << inside.width() << " wide";
        }
        EXPECT_LE(bar->lbSongTitle->toolTip().size(), TUltraText::ReadableLength);
        // The window at its smallest is no wider than the screen.
        EXPECT_LE(window->frameGeometry().width(), ScreenRoom(window.get()).width());
        zyntest::ShownImage(window.get())
            .save(ScreenshotDir() + QStringLiteral("/longnames_transport_%1.png").arg(When));
    };
    ASSERT_NO_FATAL_FAILURE(checkControls("song"));
    // The play core's state texts name the song as it came.
    TKvoPlayCore* core = play->Manager->PlayCore.get();
    ASSERT_TRUE(core->OnKernelMessage);
    core->OnKernelMessage(nullptr, title + QStringLiteral(": buffering"));
    ASSERT_TRUE(bar->lbSongTitle->text().startsWith("Endless title"));
    ASSERT_NO_FATAL_FAILURE(checkControls("state"));
    // Wider again, the line shows more of the title.
    const int narrow = bar->lbSongTitle->width();
    window->resize(window->minimumSize().width() + 400, window->minimumSize().height());
    ASSERT_TRUE(WaitFor([&] { return bar->lbSongTitle->width() > narrow; }, 60000));
    window->Core().NowPlaying().Shutdown();
}

// A song added to the library while no tray shows the icon: the window's
// own balloon names its file, title and artist (each far too long to read)
// cut so that the sentence around them ends whole, as the tray gets it, and
// stands inside the window and on the screen with every line within it.
TEST_F(LongNames, ABalloonNamingALongSongStaysOnTheScreenWithItsSentenceWholeInEveryLanguage) {
    const QString name = QString(200, QLatin1Char('n'));
    const QString made = MakeTaggedSong(music.path(), name, LongTitle(100000), QString(100000, QLatin1Char('A')));
    ASSERT_FALSE(made.isEmpty()) << "ffmpeg or lame failed";
    for (const int language : kLongNameLanguages) {
        SCOPED_TRACE(language);
        // A file of its own for each start: the library keeps the one before.
        const QString file = music.filePath(name + QString::number(language) + ".mp3");
        ASSERT_TRUE(QFile::copy(made, file));
        ASSERT_NO_FATAL_FAILURE(Open(language));
        window->Notifier = nullptr;
        window->resize(800, 600);
        ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 60000));
        ASSERT_FALSE(window->TrayIcon()->IconShown()) << "a tray is there: this case needs none";
        TKvoCoreLibrary* library = window->Core().OpenedLibrary();
        ASSERT_NE(library, nullptr);
        bool added = false;
        ASSERT_NE(library->AddFileToLibrary(file, true, &added), nullptr);
        ASSERT_TRUE(added);
        TUltraMessageToast* toast = window->MessageToast();
        ASSERT_TRUE(toast && toast->isVisible()) << "no message in the window";
        const QString said = toast->Text();
        EXPECT_LE(said.size(), TUltraTrayIcon::MaxBalloonText);
        // Every word of the sentence is there, its end too.
        const QString sentence = window->Lang.GetTextIn("Prompt_AddSongToLocalSuccess", language);
        for (const QString& words : sentence.split(QRegularExpression("%[123]"), Qt::SkipEmptyParts))
            EXPECT_TRUE(said.contains(words))
                << "\"" << words.toStdString() << "\" is missing from " << said.toStdString();
        // Inside the window and on the screen; each line within the note.
        const QRect inWindow(toast->mapTo(window.get(), QPoint(0, 0)), toast->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        EXPECT_TRUE(ScreenRoom(window.get()).contains(OnScreen(toast)));
        for (QLabel* label : {toast->lbTitle, toast->lbText}) {
            EXPECT_LE(label->minimumSizeHint().width(), label->contentsRect().width())
                << label->objectName().toStdString() << " runs past its edge";
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << label->objectName().toStdString() << " is cut below";
        }
        zyntest::ShownImage(window.get())
            .save(ScreenshotDir() + QStringLiteral("/longnames_balloon_%1.png").arg(language));
        window.reset();
        ForgetProgramStart();
    }
}
