// The main window and its dialogs as a user of a desktop meets them, in the
// window the program's own start builds: the close box without a tray, the
// tips dialog over the window, a skin chosen in the options, the catalog
// after a search from the search box, message box titles, and the dark
// skin's contrast.
#include "browser/htmlviewwnd.h"
#include "browser/webbrowsercenter.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/catalogmodel.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/messages/fmabout.h"
#include "shell/messages/fmtips.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultramessagetoast.h"
#include "widgets/ultratrayicon.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using zyntest::WaitFor;

namespace {

// Relative luminance of a colour (sRGB).
// A property of the X server's as xprop reads it (Arguments name the window
// and the property).
QString XProperty(const QStringList& Arguments) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), Arguments);
    if (!xprop.waitForFinished(10000)) return QStringLiteral("xprop did not answer");
    return QString::fromLocal8Bit(xprop.readAllStandardOutput() + xprop.readAllStandardError());
}

// Returns once the window manager has handled every request this program
// made so far: it answers them in order, so a window mapped now and taken
// in by it (it gives the window its WM_STATE) comes after all of them.
void DesktopWindowsSyncWithTheWindowManager() {
    QWindow probe;
    probe.setFlags(Qt::Window | Qt::WindowDoesNotAcceptFocus);
    probe.resize(8, 8);
    probe.show();
    const QString id = QStringLiteral("0x%1").arg(probe.winId(), 0, 16);
    EXPECT_TRUE(WaitFor(
        [&id] {
            return XProperty({"-id", id, "WM_STATE"}).contains("Normal");
        },
        60000))
        << "the window manager never took in a new window";
    probe.destroy();
    QCoreApplication::processEvents();
}

double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of a picture is its ground; the ink is the pixel
// that stands out from it most.
struct Ink {
    QRgb Ground = 0, Colour = 0;
    double Contrast = 1;
};
Ink InkOf(const QImage& Picture) {
    const QImage img = Picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    Ink ink;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.Ground = it.key();
        }
    ink.Colour = ink.Ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = Contrast(it.key(), ink.Ground);
        if (c > ink.Contrast) {
            ink.Contrast = c;
            ink.Colour = it.key();
        }
    }
    return ink;
}

// Destroys a shown window's native window and shows the window again,
// which makes a new one (QWidget::destroy is protected).
struct NativeWindowRemaker : QWidget {
    static void Remake(QWidget* Window) {
        void (QWidget::*destroyNative)(bool, bool) = &NativeWindowRemaker::destroy;
        (Window->*destroyNative)(true, true);
        Window->hide();
        Window->show();
    }
    // As Qt itself makes it anew when the first web view docks in a shown
    // window: the widget stays shown, only its native window is replaced.
    static void RemakeInPlace(QWidget* Window) {
        void (QWidget::*destroyNative)(bool, bool) = &NativeWindowRemaker::destroy;
        void (QWidget::*createNative)(WId, bool, bool) = &NativeWindowRemaker::create;
        (Window->*destroyNative)(true, true);
        (Window->*createNative)(0, true, true);
    }
};

class DesktopWindow : public ::testing::Test {
protected:
    using Player = TKvoMediaPlayerSettings;

    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [this](int Code) { exits << Code; };
    }
    void TearDown() override {
        window.reset();
        TUltraText::SetYesNoAsker(nullptr);
        LeaveProgramFolder(oldConfig);
    }
    Player* Settings() const { return fmGlobalResource->PlayerSettings.get(); }
    // The window as the program's start makes it, in Language.
    void Open(int Language = ulEnglish) {
        TUltraLangDispatcher::SetActiveLanguage(Language);
        window.reset(TfmZynPlayer::StartProgram());
        window->Notifier = [](const QString&, const QString&) {};
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 60000));
    }
    // The tips shown at start-up ask to be the active window once they are
    // on screen; a window minimised while that is still on its way would be
    // brought back by it, as a user could never be that quick. Returns
    // whether they were up.
    bool SettleTheStartUpTips() {
        TfmTips* tips = window->Tips();
        if (!tips || !tips->isVisible()) return false;
        EXPECT_TRUE(WaitFor([tips] { return tips->isActiveWindow(); }, 60000)) << "the tips never became active";
        return true;
    }
    // Runs Step on the options dialog once it is up, from its modal loop.
    void InOptions(std::function<void(TfmOptions*)> Step) {
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, Step] {
            TfmOptions* o = window->Options();
            if (!o || !o->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            Step(o);
        });
        timer->start(10);
    }
    QAction* CheckedSkin() const {
        for (QAction* a : window->findChild<QMenu*>("miSkins")->actions())
            if (a->isChecked()) return a;
        return nullptr;
    }

    QTemporaryDir dir, config;
    QByteArray oldConfig;
    std::unique_ptr<TfmZynPlayer> window;
    QList<int> exits;
};

}  // namespace

// Without a notification area the close box leaves the window minimised,
// still a window the window manager shows (in its task list), never hidden.
TEST_F(DesktopWindow, CloseWithoutATrayLeavesTheWindowMinimisedForTheWindowManager) {
    // The start-up's tips come a moment after the window: closed before
    // them, it stays minimised when they come.
    Settings()->General->ShowTipsOfDay = true;
    Open();
    ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 60000));
    ASSERT_FALSE(window->TrayIcon()->Enabled()) << "a tray is there: this case needs none";
    const bool tipsBeforeTheClose = SettleTheStartUpTips();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->isVisible()) << "the native window stays mapped";
    EXPECT_EQ(window->windowHandle()->visibility(), QWindow::Minimized);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // What the window manager holds: the window among its clients (the
        // task list shows those) and iconic, not withdrawn. The pages built
        // after the first frame may still make the native window anew: the
        // window asked about is the one the widget has now.
        const auto id = [this] { return QStringLiteral("0x%1").arg(window->windowHandle()->winId(), 0, 16); };
        const auto clients = [] { return XProperty({"-root", "_NET_CLIENT_LIST"}); };
        const auto state = [&id] { return XProperty({"-id", id(), "WM_STATE"}); };
        EXPECT_TRUE(WaitFor([&] { return state().contains("Iconic"); }, 60000)) << state().toStdString();
        EXPECT_TRUE(clients().split(QRegularExpression("[ ,\n]+")).contains(id()))
            << id().toStdString() << " not in " << clients().toStdString();
    }
    // The start-up goes on to its tips; they do not bring the window back.
    ASSERT_TRUE(WaitFor([this] { return window->Tips() != nullptr; }, 60000));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        DesktopWindowsSyncWithTheWindowManager();
        const QString id = QStringLiteral("0x%1").arg(window->windowHandle()->winId(), 0, 16);
        EXPECT_TRUE(XProperty({"-id", id, "WM_STATE"}).contains("Iconic")) << "the tips brought the window back";
    }
    EXPECT_TRUE(window->isMinimized());
    if (!tipsBeforeTheClose) {
        EXPECT_FALSE(window->Tips()->isVisible()) << "the tips showed over the minimised window";
    }
    // The task list brings it back, and the tips with it.
    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(WaitFor([this] { return window->Tips()->isVisible(); }, 60000));
}

// Without a tray icon what the program would say in a balloon shows in the
// window itself, in the interface's language: here the close box's notice
// that the program goes on running.
TEST_F(DesktopWindow, WithoutATrayTheWindowShowsTheMessagesItselfInEveryLanguage) {
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        Open(language);
        window->Notifier = nullptr;
        ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 60000));
        ASSERT_FALSE(window->TrayIcon()->IconShown()) << "a tray is there: this case needs none";
        EXPECT_EQ(window->MessageToast(), nullptr) << "a message before anything was said";
        window->close();
        QCoreApplication::processEvents();
        ASSERT_NE(window->MessageToast(), nullptr);
        EXPECT_TRUE(window->MessageToast()->isVisible());
        // No icon to double-click: the text says the window is minimised.
        EXPECT_EQ(window->MessageToast()->Title(), window->Lang.GetTextIn("PromptTitle_MinimizeAppNoTray", language));
        EXPECT_EQ(window->MessageToast()->Text(), window->Lang.GetTextIn("PromptMsg_MinimizeAppNoTray", language));
        window->showNormal();
        QCoreApplication::processEvents();
        // It stands whole inside the window, above the pages.
        const QRect inWindow(window->MessageToast()->mapTo(window.get(), QPoint(0, 0)), window->MessageToast()->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        window->grab().save(ScreenshotDir() + QStringLiteral("/desktop_message_%1.png").arg(language));
        // The close button puts it away.
        QTest::mouseClick(window->MessageToast()->btnClose, Qt::LeftButton);
        EXPECT_FALSE(window->MessageToast()->isVisible());
        window.reset();
    }
}

// A tray that goes and comes on a real desktop (an XEmbed notification
// area, trayer): while it shows the icon the close box hides the window to
// it and the icon brings it back as it was, maximised; once it is gone the
// close box only minimises (the window manager holds the window iconic);
// a tray started later gets the icon again.
TEST_F(DesktopWindow, ATrayThatGoesAndComesLeavesTheWindowWithinReach) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a real X session";
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) GTEST_SKIP() << "trayer is missing (scripts/install-deps.sh installs it)";
    QProcess tray;
    const auto startTray = [&] {
        tray.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                            "--SetDockType", "true", "--SetPartialStrut", "false"});
        return tray.waitForStarted(10000) && WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    };
    ASSERT_TRUE(startTray()) << "trayer did not take the notification area";
    // The start-up tips (a dialog of the window, a second after the start)
    // would come up in the middle of the steps below and bring a minimised
    // window back with them.
    Settings()->General->ShowTipsOfDay = false;
    Open();
    window->Notifier = nullptr;
    ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 60000));
    TUltraTrayIcon* icon = window->TrayIcon();
    const auto embedded = [icon] { return icon->IconShown() && icon->SystemTrayIcon()->geometry().isValid(); };
    ASSERT_TRUE(WaitFor(embedded, 60000)) << "the tray never got the icon";
    const auto id = [this] { return QStringLiteral("0x%1").arg(window->windowHandle()->winId(), 0, 16); };
    const auto netState = [&id] { return XProperty({"-id", id(), "_NET_WM_STATE"}); };

    // Maximised, hidden to the icon, and back as it was.
    window->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return netState().contains("MAXIMIZED_VERT"); }, 60000)) << netState().toStdString();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isHidden()) << "with an icon shown the close box hides the window";
    icon->DoLButtonDblClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // The window manager answers in its own time.
    EXPECT_TRUE(WaitFor([&] { return window->isMaximized(); }, 60000));
    EXPECT_TRUE(WaitFor([&] { return netState().contains("MAXIMIZED_VERT") && !netState().contains("HIDDEN"); }, 60000))
        << netState().toStdString();

    // The tray goes: the close box minimises, and says so in the window.
    tray.kill();
    tray.waitForFinished(10000);
    ASSERT_TRUE(WaitFor([icon] { return !icon->IconShown(); }, 60000)) << "the icon still counts as shown";
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isHidden()) << "hidden with no tray to bring it back";
    EXPECT_TRUE(WaitFor([&] { return window->isMinimized(); }, 60000));
    EXPECT_TRUE(WaitFor(
        [&] {
            return XProperty({"-id", id(), "WM_STATE"}).contains("Iconic");
        },
        60000))
        << XProperty({"-id", id(), "WM_STATE"}).toStdString();
    ASSERT_NE(window->MessageToast(), nullptr);
    EXPECT_EQ(window->MessageToast()->Text(), window->Lang.GetText("PromptMsg_MinimizeAppNoTray"));
    window->ReShowWindow();
    EXPECT_TRUE(WaitFor([&] { return window->isMaximized() && !window->isMinimized(); }, 60000))
        << "restored unmaximised";
    // What the window manager holds: the window on the screen, maximised.
    EXPECT_TRUE(WaitFor(
        [&] {
            return XProperty({"-id", id(), "WM_STATE"}).contains("Normal");
        },
        60000))
        << XProperty({"-id", id(), "WM_STATE"}).toStdString();
    EXPECT_TRUE(WaitFor([&] { return netState().contains("MAXIMIZED_VERT") && !netState().contains("HIDDEN"); }, 60000))
        << netState().toStdString();

    // A tray that starts later gets the icon, and hiding to it works again.
    ASSERT_TRUE(startTray());
    EXPECT_TRUE(WaitFor(embedded, 60000)) << "the new tray never got the icon";
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isHidden());
    icon->DoLButtonDblClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    tray.kill();
    tray.waitForFinished(10000);
}

// A window minimised (by the close box, as the user may do it too) while
// the first web view docks in it stays minimised when its native window is
// made anew under it: the window manager keeps it iconic.
TEST_F(DesktopWindow, AMinimisedWindowStaysMinimisedWhenItsNativeWindowIsMadeAnew) {
    // With the start-up's tips up: they are taken down with the old native
    // window and come back with the window, not before.
    Settings()->General->ShowTipsOfDay = true;
    Open();
    ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 60000));
    ASSERT_FALSE(window->TrayIcon()->Enabled()) << "a tray is there: this case needs none";
    ASSERT_TRUE(WaitFor([this] { return window->Tips() && window->Tips()->isVisible(); }, 60000));
    ASSERT_TRUE(SettleTheStartUpTips());
    window->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMinimized());

    const QPointer<QWindow> before = window->windowHandle();
    NativeWindowRemaker::RemakeInPlace(window.get());
    ASSERT_TRUE(before.isNull()) << "the native window was not made anew";
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(window->windowHandle()->visibility(), QWindow::Minimized);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QString id = QStringLiteral("0x%1").arg(window->windowHandle()->winId(), 0, 16);
        const auto state = [&id] { return XProperty({"-id", id, "WM_STATE"}); };
        EXPECT_TRUE(WaitFor([&] { return state().contains("Iconic"); }, 60000)) << state().toStdString();
        // What the window manager said of the new window reached the widget.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isMinimized());
        // The tips that were up do not bring it back.
        DesktopWindowsSyncWithTheWindowManager();
        EXPECT_TRUE(state().contains("Iconic")) << state().toStdString();
        EXPECT_TRUE(window->isMinimized());
    }
    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(WaitFor([this] { return window->Tips() && window->Tips()->isVisible(); }, 60000));
}

// The tips shown at start-up stay the main window's dialog when the window
// is made anew under them (as the first web view docked in it does).
TEST_F(DesktopWindow, TheStartUpTipsStayTheMainWindowsDialogWhenItsNativeWindowIsMadeAnew) {
    Settings()->General->ShowTipsOfDay = true;
    Open();
    ASSERT_TRUE(WaitFor([this] { return window->Tips() && window->Tips()->isVisible(); }, 60000));
    TfmTips* tips = window->Tips();
    ASSERT_TRUE(tips->windowHandle());
    EXPECT_EQ(tips->windowHandle()->transientParent(), window->windowHandle());

    // Made anew as Qt does when the first web view docks in a shown window
    // (a window system with GL does it by itself; offscreen does not).
    // The old window is watched, not its address: a new one may be made
    // where the old one was.
    const QPointer<QWindow> before = window->windowHandle();
    NativeWindowRemaker::Remake(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(before.isNull()) << "the native window was not made anew";
    ASSERT_NE(window->windowHandle(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return tips->isVisible() && tips->windowHandle(); }, 60000));
    EXPECT_EQ(tips->windowHandle()->transientParent(), window->windowHandle());
    // Still the same open dialog: its answer still reaches the setting.
    tips->cbShowWhenStartup->click();
    tips->sButton1->click();
    EXPECT_FALSE(Settings()->General->ShowTipsOfDay);
}

// A skin chosen in the options shows at once, and the Skins menu ticks it.
TEST_F(DesktopWindow, ASkinChosenInTheOptionsShowsAtOnceAndTheMenuTicksIt) {
    Open();
    ASSERT_NE(CheckedSkin(), nullptr);
    EXPECT_EQ(CheckedSkin()->text(), "Default");
    const QRgb before = InkOf(window->findChild<QLabel*>("lbMySongs")->grab().toImage()).Ground;

    InOptions([](TfmOptions* o) {
        o->lvCatalogList->setCurrentRow(6);  // the skins sheet
        QCoreApplication::processEvents();
        QListWidgetItem* graphite = o->tsSkins->lvMainSkins->findItems("Graphite", Qt::MatchExactly).value(0);
        ASSERT_TRUE(graphite);
        const QRect r = o->tsSkins->lvMainSkins->visualItemRect(graphite);
        QTest::mouseClick(o->tsSkins->lvMainSkins->viewport(), Qt::LeftButton, {}, r.center());
        o->sButton1->click();
    });
    window->findChild<QAction*>("actShowOptions")->trigger();
    EXPECT_EQ(Settings()->General->MainSkinName, "Graphite");
    EXPECT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/Graphite/"))
        << fmGlobalResource->SkinDirectory().toStdString();
    QCoreApplication::processEvents();
    const QRgb after = InkOf(window->findChild<QLabel*>("lbMySongs")->grab().toImage()).Ground;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, QColor("#2B2E33").rgb());
    ASSERT_NE(CheckedSkin(), nullptr);
    EXPECT_EQ(CheckedSkin()->text(), "Graphite");

    // And back through the Skins menu.
    for (QAction* a : window->findChild<QMenu*>("miSkins")->actions())
        if (a->text() == "Default") a->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(InkOf(window->findChild<QLabel*>("lbMySongs")->grab().toImage()).Ground, before);
    EXPECT_EQ(CheckedSkin()->text(), "Default");
}

// On either skin the catalog's pictures of the library views stand out from
// the catalog's ground as graphics must (3:1), and the browser page's tab
// strip takes the skin's colours: dark on the dark skin, with captions that
// read.
TEST_F(DesktopWindow, TheCatalogPicturesAndTheBrowserTabStripFollowTheSkin) {
    for (const char* const skinName : {"Default", "Graphite"}) {
        SCOPED_TRACE(skinName);
        const bool dark = QString(skinName) == "Graphite";
        Settings()->General->ShowTipsOfDay = false;
        Settings()->General->MainSkinName = skinName;
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [](const QString&, const QString&) {};
        window->resize(1000, 700);
        window->SwitchToPage(cpWebBrowser);
        TKvoCatalogTree* tree = window->Catalog()->treeCatalog;
        TKvoCatalogModel* model = window->Catalog()->CatalogModel;
        const QModelIndex library = model->RootIndex(crLocalMan);
        tree->expand(library);
        QCoreApplication::processEvents();
        const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(ScreenshotDir() + QString("/desktop_catalog_%1.png").arg(skinName));
        for (int row = 0; row < LibraryViewCount; ++row) {
            const QModelIndex item = model->index(row, 0, library);
            const QRect r = tree->visualRect(item);
            const QImage picture = shot.copy(QRect(r.left(), r.top(), 22, r.height()) & shot.rect());
            const QRgb ground = InkOf(picture).Ground;
            int strokes = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) strokes += Contrast(picture.pixel(x, y), ground) >= 3.0;
            EXPECT_GE(strokes, 20) << item.data().toString().toStdString();
        }

        auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
        ASSERT_TRUE(browser);
        ASSERT_TRUE(WaitFor([&] { return browser->tsHtmlPages->count() == 1; }, 60000));
        browser->Center->CurrentPage->SetTitle(QStringLiteral("Page"));
        QCoreApplication::processEvents();
        const QImage strip = browser->tsHtmlPages->grab().toImage();
        const Ink tab = InkOf(strip.copy(browser->tsHtmlPages->tabRect(0)));
        const QRgb stripGround = InkOf(strip).Ground;
        if (dark) {
            EXPECT_LT(Luminance(stripGround), 0.1) << std::hex << stripGround;
            EXPECT_LT(Luminance(tab.Ground), 0.1) << std::hex << tab.Ground;
        } else {
            EXPECT_GT(Luminance(stripGround), 0.7) << std::hex << stripGround;
            EXPECT_GT(Luminance(tab.Ground), 0.7) << std::hex << tab.Ground;
        }
        EXPECT_GE(tab.Contrast, 4.5);
        window->grab().save(ScreenshotDir() + QString("/desktop_tabstrip_%1.png").arg(skinName));
        window.reset();
        ForgetProgramStart();
    }
}

// A search started from the search box shows the search page and the
// catalog marks it.
TEST_F(DesktopWindow, ASearchFromTheSearchBoxMarksTheSearchPageInTheCatalog) {
    Open();
    TKvoCatalogTree* tree = window->Catalog()->treeCatalog;
    const QModelIndex playRoot = window->Catalog()->CatalogModel->RootIndex(crPlay);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(playRoot).center());
    ASSERT_EQ(window->CurrentPage(), cpPlayCenter);
    ASSERT_EQ(tree->currentIndex(), playRoot);

    window->SearchBox()->cbSearchSong->setFocus();
    window->SearchBox()->cbSearchSong->setEditText("Sea Beyond");
    QTest::keyClick(window->SearchBox()->cbSearchSong->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window->CurrentPage(), cpSearchCenter);
    const QModelIndex searchRoot = window->Catalog()->CatalogModel->RootIndex(crSearch);
    EXPECT_EQ(tree->currentIndex(), searchRoot);
    EXPECT_TRUE(tree->selectionModel()->isSelected(searchRoot));
    window->grab().save(ScreenshotDir() + "/desktop_search_catalog.png");
}

// Message boxes carry the program's title in the user's language.
TEST_F(DesktopWindow, MessageBoxesAreTitledWithTheProgramsTitleInTheUsersLanguage) {
    for (int language : {int(ulEnglish), int(ulChineseGB), int(ulChineseBig5)}) {
        Open(language);
        const QString title = window->Lang.GetText("TfmZynPlayer");
        ASSERT_FALSE(title.isEmpty());
        Settings()->General->MsgPrompt->ExitProgram = true;
        QString shown;
        zyntest::AnswerWhenShown<TfmAskProblem> answer([&shown](TfmAskProblem* box) {
            shown = box->windowTitle();
            box->btnNo->click();
        });
        window->findChild<QAction*>("actQuit")->trigger();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(shown, title) << language;
        EXPECT_TRUE(exits.isEmpty());
        window.reset();
    }
}

// The dark skin: the transport's pictures, the browser page's title and the
// about box's link stand out from the dark ground; the link is drawn as a
// link on both skins.
TEST_F(DesktopWindow, TheDarkSkinsTransportPicturesTitlesAndLinksStandOut) {
    for (const char* const skinName : {"Default", "Graphite"}) {
        const QString skin = QLatin1String(skinName);
        Settings()->General->MainSkinName = skin;
        Open();
        ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/" + skin + "/"));
        QCoreApplication::processEvents();
        for (QToolButton* b :
             {window->TransportBar()->btnPrev, window->TransportBar()->btnPlay, window->TransportBar()->btnNext}) {
            const Ink ink = InkOf(b->grab().toImage());
            EXPECT_GE(ink.Contrast, 3.0) << skin.toStdString() << " " << b->objectName().toStdString();
        }
        auto* title = window->PageWidget(cpWebBrowser)->findChild<QLabel*>("lbTitle");
        ASSERT_TRUE(title);
        EXPECT_GE(InkOf(title->grab().toImage()).Contrast, 4.5) << skin.toStdString();
        window->grab().save(ScreenshotDir() + "/desktop_skin_" + skin + ".png");

        {
            TfmAbout about(window.get());
            // The shipped table names no address; a link is drawn for one.
            about.Lang.LoadFromText(QStringLiteral("HomeUrl\thttps://music.test/\n"));
            about.FillTexts();
            about.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
            EXPECT_TRUE(about.lbUrl->font().underline()) << skin.toStdString();
            const Ink link = InkOf(about.lbUrl->grab().toImage());
            EXPECT_GE(link.Contrast, 4.5) << skin.toStdString();
            EXPECT_GT(qBlue(link.Colour), qRed(link.Colour) + 40) << skin.toStdString() << " a link is blue";
            EXPECT_GT(qBlue(link.Colour), qGreen(link.Colour) + 20) << skin.toStdString();
            about.grab().save(ScreenshotDir() + "/desktop_about_" + skin + ".png");
        }
        window.reset();
    }
}

// Qt's own dialogs speak the interface language too: a message box's
// buttons and the file dialog's labels are not left in English.
TEST_F(DesktopWindow, QtsOwnDialogsSpeakTheInterfaceLanguage) {
    struct Case {
        int language;
        const char* ok;
        const char* cancel;
    };
    for (const Case c :
         {Case{ulEnglish, "OK", "Cancel"}, Case{ulChineseGB, "确定", "取消"}, Case{ulChineseBig5, "確定", "取消"}}) {
        SCOPED_TRACE(c.language);
        Open(c.language);
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), QString::fromUtf8(c.ok));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QString::fromUtf8(c.cancel));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        ASSERT_TRUE(lookIn);
        if (c.language == ulEnglish) EXPECT_EQ(lookIn->text().remove('&'), QStringLiteral("Look in:"));
        else EXPECT_NE(lookIn->text().remove('&'), QStringLiteral("Look in:"));
        window.reset();
    }
}

// At the window's size on first start the catalog's captions are whole in
// every language: none is cut to an ellipsis; a long one takes two lines.
TEST_F(DesktopWindow, TheCatalogsCaptionsAreWholeAtTheFirstSizeInEveryLanguage) {
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        Open(language);
        QTreeView* tree = window->Catalog()->treeCatalog;
        tree->expandAll();
        zyntest::Pump(50);
        const QFontMetrics metrics(tree->font());
        int checked = 0;
        for (int r = 0; r < tree->model()->rowCount(); ++r) {
            const QModelIndex root = tree->model()->index(r, 0);
            QList<QModelIndex> nodes{root};
            const int own = r == crMyPlaylist ? 1 : tree->model()->rowCount(root);
            for (int c = 0; c < own; ++c) nodes << tree->model()->index(c, 0, root);
            for (const QModelIndex& i : nodes) {
                const QString text = i.data().toString();
                const QRect cell = tree->visualRect(i);
                ASSERT_TRUE(cell.isValid()) << text.toStdString();
                // The room the style gives the text in that cell (beside
                // the picture, less the margins it keeps on either side),
                // which is what it cuts the text to.
                QStyleOptionViewItem option;
                option.initFrom(tree);
                option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
                option.decorationSize = QSize(16, 16);
                option.rect = cell;
                option.text = text;
                const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
                const QRect room = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
                const int width = room.width() - 2 * margin;
                EXPECT_LE(room.right(), tree->viewport()->width()) << text.toStdString();
                // Every word fits the width, and the row is tall enough for
                // the lines the caption wraps to.
                for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
                    EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
                const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
                EXPECT_LE(wrapped.height(), cell.height()) << text.toStdString();
                ++checked;
            }
        }
        EXPECT_GE(checked, 8);
        window->grab().save(ScreenshotDir() + QStringLiteral("/desktop_catalog_%1.png").arg(language));
        window.reset();
    }
}

// Every way to a page (the View menu, the catalog menu's items, the mini
// bar's buttons) leaves the catalog marking the page shown: its root, or a
// node of it the user clicked; the device page, which has no node, leaves
// none marked.
TEST_F(DesktopWindow, EveryWayToAPageLeavesTheCatalogMarkingIt) {
    Open();
    TKvoCatalogTree* tree = window->Catalog()->treeCatalog;
    const auto marked = [tree] {
        const QModelIndex i = tree->currentIndex();
        if (!i.isValid() || !tree->selectionModel()->isSelected(i)) return -1;
        const int root = i.data(TKvoCatalogModel::RootIndexRole).toInt();
        return root < 0 ? i.row() : root;
    };
    const struct {
        int Page, Root;
        const char* Switch;  // the switches' names after "mi" (View menu) and "miQuick" (catalog menu)
    } cases[] = {{cpPlayCenter, crPlay, "SwitchToPlaylist"},
                 {cpSearchCenter, crSearch, "SwitchToSearch"},
                 {cpDownloadCenter, crDownloadCenter, "SwitchToDownloadCenter"},
                 {cpLocalMan, crLocalMan, "SwitchToLocalMan"},
                 {cpWebBrowser, crBrowser, "SwitchToBrowser"},
                 {cpSyncCenter, -1, "SwitchToSynchronize"}};
    for (const auto& c : cases)
        for (const QString& name :
             {QStringLiteral("mi") + QLatin1String(c.Switch), QStringLiteral("miQuick") + QLatin1String(c.Switch)}) {
            QAction* a = window->findChild<QAction*>(name);
            ASSERT_TRUE(a) << name.toStdString();
            SCOPED_TRACE(a->objectName().toStdString() + " " + a->text().toStdString());
            // From a page the catalog marks elsewhere.
            window->SelectCatalogPage(c.Root == crPlay ? crBrowser : crPlay);
            a->trigger();
            EXPECT_EQ(window->findChild<QStackedWidget*>("fpModule")->currentWidget(), window->PageWidget(c.Page));
            EXPECT_EQ(marked(), c.Root);
        }
    // The mini bar's buttons (shown while the catalog is hidden; the catalog
    // marks its page for when it shows again).
    const QHash<int, QString> mini = {{cpPlayCenter, "fmPlayCenter"},
                                      {cpWebBrowser, "fmWebBrowser"},
                                      {cpSearchCenter, "fmSearchCenter"},
                                      {cpDownloadCenter, "fmDownloadCenter"},
                                      {cpSyncCenter, "fmSyncCenter"}};
    for (const auto& c : cases) {
        if (!mini.contains(c.Page)) continue;  // the library has no button there
        auto* button = window->findChild<QToolButton*>(mini.value(c.Page));
        ASSERT_TRUE(button) << mini.value(c.Page).toStdString();
        window->SelectCatalogPage(c.Root == crPlay ? crBrowser : crPlay);
        button->click();
        EXPECT_EQ(marked(), c.Root) << button->objectName().toStdString();
    }
    // A library view the user picked stays marked when the menu shows the
    // library page again.
    tree->expand(window->Catalog()->CatalogModel->RootIndex(crLocalMan));
    const QModelIndex view =
        window->Catalog()->CatalogModel->index(2, 0, window->Catalog()->CatalogModel->RootIndex(crLocalMan));
    ASSERT_TRUE(view.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(view).center());
    ASSERT_EQ(tree->currentIndex(), view);
    window->findChild<QAction*>("miSwitchToLocalMan")->trigger();
    EXPECT_EQ(tree->currentIndex(), view);
    window->grab().save(ScreenshotDir() + "/desktop_catalog_marks.png");
}

// The browser page's tool bar at the window's first size shows what the
// Part lays out in every language: the title, Back, Forward, Stop and Home
// with their captions beside their pictures, and both choices whole, all
// inside the bar.
TEST_F(DesktopWindow, TheBrowserToolBarShowsItsCaptionsInEveryLanguage) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = ulEnglish; language <= ulChineseBig5; ++language) {
        SCOPED_TRACE(names[language - 1]);
        ASSERT_NO_FATAL_FAILURE(Open(language));
        auto* page = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
        ASSERT_TRUE(page);
        ASSERT_TRUE(WaitFor([page] { return page->isVisible() && page->width() > 0; }, 60000));
        QCoreApplication::processEvents();
        QWidget* bar = page->pnlToolbar;
        for (QToolButton* b : {page->btnGoBack, page->btnGoForward, page->btnStop, page->btnGoHome}) {
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << b->objectName().toStdString();
            EXPECT_FALSE(b->text().isEmpty());
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        }
        for (QComboBox* c : {page->cbKeywordAction, page->cbPresetCacheUserMode})
            EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString() << " is cut";
        EXPECT_GE(page->lbTitle->width(), page->lbTitle->sizeHint().width());
        for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()) {
                EXPECT_LE(w->geometry().right(), bar->width()) << w->objectName().toStdString();
            }
        bar->grab().save(ScreenshotDir() + QStringLiteral("/browser_toolbar_%1.png").arg(names[language - 1]));
        window.reset();
    }
}

// The search button's picture and caption stand apart in every language,
// as drawn: between the picture's last inked column and the caption's
// first lie blank columns, and the caption is inked whole inside the
// button (a Chinese caption has no side bearing to keep it off the
// picture). The same for the device-sync button.
TEST_F(DesktopWindow, ButtonPicturesNeverTouchTheirCaptionsInEveryLanguage) {
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        Open(language);
        for (QToolButton* button :
             {window->SearchBox()->btnSearch, window->findChild<QToolButton*>("btnSwitchToSynchronize")}) {
            SCOPED_TRACE(button->objectName().toStdString());
            ASSERT_TRUE(WaitFor([button] { return button->isVisible() && !button->text().isEmpty(); }, 60000));
            zyntest::Pump(50);
            const QImage img = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Ink: a pixel far from the button's ground (its commonest colour),
            // inside its frame.
            const QRgb ground = InkOf(img).Ground;
            const int top = 3, bottom = img.height() - 4, left = 3, right = img.width() - 4;
            const auto inked = [&](int x) {
                for (int y = top; y <= bottom; ++y)
                    if (Contrast(img.pixel(x, y), ground) >= 1.6) return true;
                return false;
            };
            int first = left;
            while (first <= right && !inked(first)) ++first;
            ASSERT_LE(first, right) << "nothing drawn";
            // The picture reaches at most its own width from its first column.
            const int pictureEnd = first + button->iconSize().width() - 1;
            int lastOfPicture = first;
            for (int x = first; x <= pictureEnd && x <= right; ++x)
                if (inked(x)) lastOfPicture = x;
            int caption = pictureEnd + 1;
            while (caption <= right && !inked(caption)) ++caption;
            ASSERT_LE(caption, right) << "no caption beside the picture";
            EXPECT_GE(caption - lastOfPicture - 1, 4)
                << "picture ends at " << lastOfPicture << ", caption starts at " << caption;
            // The caption's last column is not at the frame: it is whole.
            int lastInk = caption;
            for (int x = right; x > caption; --x)
                if (inked(x)) {
                    lastInk = x;
                    break;
                }
            EXPECT_LT(lastInk, right - 1) << "the caption runs into the frame, from " << caption;
            img.save(ScreenshotDir() + QStringLiteral("/button_%1_%2.png").arg(button->objectName()).arg(language));
        }
        window.reset();
    }
}

// A tip that sends the user to a menu names it as the menus show it, in
// every language: the cache presets' tip gives the path to the slow-line
// preset (each menu's title, without its accelerator, joined by " > ") and
// the preset's own caption.
TEST_F(DesktopWindow, TheCachePresetsTipNamesTheMenuAsTheMenusShowIt) {
    const auto shown = [](QString Text) {
        // "&Tools" and "工具(&T)" both read as the user sees them.
        Text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        return Text.remove('&');
    };
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        Open(language);
        auto* preset = window->findChild<QAction*>(QStringLiteral("miCacheModeLowNet"));
        ASSERT_TRUE(preset);
        // The menus leading to the preset, from the main menu down: each
        // menu is made by the one above it; the main menu, which its
        // button opens, has no title.
        QStringList path;
        for (auto* menu = qobject_cast<QMenu*>(preset->parent()); menu; menu = qobject_cast<QMenu*>(menu->parent()))
            if (!menu->title().isEmpty()) path.prepend(shown(menu->title()));
        ASSERT_EQ(path.size(), 2) << path.join(" | ").toStdString();
        const QString menuPath = path.join(QStringLiteral(" > "));
        {
            TfmTips tips(window.get());
            const TUltraTipItem* tip = nullptr;
            for (const TUltraTipItem& t : tips.TipsData.Items)
                if (t.Content.contains(QStringLiteral("ADSL"))) tip = &t;
            ASSERT_TRUE(tip) << "no tip about the slow-line preset";
            EXPECT_TRUE(tip->Content.contains(menuPath)) << tip->Content.toStdString() << "\n"
                                                         << menuPath.toStdString();
            EXPECT_TRUE(tip->Content.contains(shown(preset->text()))) << tip->Content.toStdString() << "\n"
                                                                      << preset->text().toStdString();
        }
        window.reset();
    }
}

// The name box of "save now playing as a playlist" opens wide enough for
// the name it proposes: the whole name shows, in every language, without
// scrolling inside the box.
TEST_F(DesktopWindow, TheSaveAsPlaylistBoxShowsItsProposedNameWhole) {
    for (int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        Open(language);
        auto* play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_TRUE(play);
        TKvoSimplePlaylistItem* e = play->Manager->AddNewItem();
        e->Title = QStringLiteral("Sea Beyond");
        play->RefreshList();
        QString proposed;
        int shownWidth = -1, textWidth = 0;
        zyntest::AnswerWhenShown<QInputDialog> answer([&](QInputDialog* box) {
            auto* edit = box->findChild<QLineEdit*>();
            ASSERT_TRUE(edit);
            proposed = edit->text();
            textWidth = edit->fontMetrics().horizontalAdvance(proposed);
            // From the first character's left to the last one's right as
            // the box draws them: narrower than the text when it scrolls.
            // (The box works out its scrolling as it paints.)
            edit->end(false);
            edit->grab();
            const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            edit->home(false);
            edit->grab();
            shownWidth = end - edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            box->grab().save(ScreenshotDir() + QStringLiteral("/saveas_playlist_%1.png").arg(language));
            box->reject();
        });
        play->actSaveNowPlayingsAsNewPlaylist->trigger();
        ASSERT_TRUE(answer.Answered());
        EXPECT_FALSE(proposed.isEmpty());
        EXPECT_GE(shownWidth, textWidth - 2) << proposed.toStdString();
        EXPECT_TRUE(window->Core().Library().PlaylistTitles().isEmpty()) << "Cancel saves nothing";
        window.reset();
    }
}

// On both skins the options window's pictures and its check boxes stand out
// from their ground: each sheet's picture in the list, and the border of an
// empty check box and of an unchosen option button, as drawn.
TEST_F(DesktopWindow, TheOptionsPicturesAndEmptyCheckBoxesStandOutOnEverySkin) {
    // Pixels of Area (in Picture) far enough from Ground to be seen.
    const auto seen = [](const QImage& Picture, const QRect& Area, QRgb Ground) {
        int count = 0;
        for (int y = Area.top(); y <= Area.bottom(); ++y)
            for (int x = Area.left(); x <= Area.right(); ++x)
                if (Picture.valid(x, y) && Contrast(Picture.pixel(x, y), Ground) >= 3.0) ++count;
        return count;
    };
    for (const char* const skinName : {"Default", "Graphite"}) {
        const std::string skin = skinName;
        Settings()->General->MainSkinName = QLatin1String(skinName);
        Open();
        bool looked = false;
        InOptions([&](TfmOptions* o) {
            looked = true;
            QListWidget* list = o->lvCatalogList;
            for (int row = 0; row < list->count(); ++row) {
                // Each picture on its row's own ground, with another sheet chosen.
                list->setCurrentRow((row + 1) % list->count());
                QCoreApplication::processEvents();
                const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QRect item = list->visualItemRect(list->item(row));
                // The row's own ground, beside its caption's end; the picture
                // sits at the row's left.
                const QRgb ground = shown.pixel(item.right() - 2, item.center().y());
                const QRect picture(item.left(), item.top(), list->iconSize().width() + 6, item.height());
                EXPECT_GE(seen(shown, picture, ground), 40) << skin << " sheet picture " << row;
            }
            // An empty check box and an unchosen option button of the
            // sheets, each on its own ground.
            int boxes = 0, options = 0;
            for (int sheet = 0; sheet < list->count(); ++sheet) {
                list->setCurrentRow(sheet);
                QCoreApplication::processEvents();
                for (QAbstractButton* b : o->pcOptions->currentWidget()->findChildren<QAbstractButton*>()) {
                    const bool box = qobject_cast<QCheckBox*>(b), option = qobject_cast<QRadioButton*>(b);
                    if ((!box && !option) || b->isChecked() || !b->isVisible() || !b->isEnabled()) continue;
                    if ((box && boxes) || (option && options)) continue;
                    QStyleOptionButton opt;
                    opt.initFrom(b);
                    const QRect mark =
                        b->style()->subElementRect(box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                                   &opt, b);
                    const QImage drawn = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
                    const QRgb ground = drawn.pixel(drawn.width() - 1, 0);
                    EXPECT_GE(seen(drawn, mark, ground), 16)
                        << skin << " " << b->objectName().toStdString() << " " << b->text().toStdString();
                    drawn.save(
                        ScreenshotDir() +
                        QStringLiteral("/options_%1_%2.png").arg(QLatin1String(skinName), box ? "checkbox" : "option"));
                    (box ? boxes : options) = 1;
                }
            }
            EXPECT_EQ(boxes, 1) << skin << " no empty check box on any sheet";
            EXPECT_EQ(options, 1) << skin << " no unchosen option button on any sheet";
            list->setCurrentRow(0);
            QCoreApplication::processEvents();
            o->grab().save(ScreenshotDir() + QStringLiteral("/options_skin_%1.png").arg(QLatin1String(skinName)));
            static_cast<QDialog*>(o)->reject();
        });
        window->findChild<QAction*>("actShowOptions")->trigger();
        EXPECT_TRUE(looked) << skin;
        window.reset();
    }
}
