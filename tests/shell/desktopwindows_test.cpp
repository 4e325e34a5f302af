// The main window and its dialogs as a user of a desktop meets them, in the
// window the program's own start builds: the close box without a tray, the
// tips dialog over the window, a skin chosen in the options, the catalog
// after a search from the search box, message box titles, and the dark
// skin's contrast.
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "shell/catalogmodel.h"
#include "shell/fmabout.h"
#include "shell/fmoptions.h"
#include "shell/fmtips.h"
#include "shell/fmzynplayer.h"
#include "shell/playcenter/fmplaycenter.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"
#include "widgets/fmaskproblem.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultratrayicon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>

using zyntest::WaitFor;

namespace {

// Relative luminance of a colour (sRGB).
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
        TfmZynPlayer::HiddenPagesAfterShow = false;
        RegisterCenterPage(cpPlayCenter, nullptr);
        LeaveProgramFolder(oldConfig);
    }
    Player* Settings() const { return fmGlobalResource->PlayerSettings.get(); }
    // The window as the program's start makes it, in Language.
    void Open(int Language = ulEnglish) {
        TUltraLangDispatcher::SetActiveLanguage(Language);
        window.reset(TfmZynPlayer::StartProgram());
        window->Notifier = [](const QString&, const QString&) {};
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 20000));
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
        for (QAction* a : window->miSkins->actions())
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
    Open();
    ASSERT_TRUE(WaitFor([this] { return window->TrayIcon() != nullptr; }, 5000));
    ASSERT_FALSE(window->TrayIcon()->Enabled()) << "a tray is there: this case needs none";
    window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->isVisible()) << "the native window stays mapped";
    EXPECT_EQ(window->windowHandle()->visibility(), QWindow::Minimized);
    // The task list brings it back.
    window->showNormal();
    EXPECT_FALSE(window->isMinimized());
}

// The tips shown at start-up stay the main window's dialog when the window
// is made anew under them (as the first web view docked in it does).
TEST_F(DesktopWindow, TheStartUpTipsStayTheMainWindowsDialogWhenItsNativeWindowIsMadeAnew) {
    Settings()->General->ShowTipsOfDay = true;
    Open();
    ASSERT_TRUE(WaitFor([this] { return window->Tips() && window->Tips()->isVisible(); }, 5000));
    TfmTips* tips = window->Tips();
    ASSERT_TRUE(tips->windowHandle());
    EXPECT_EQ(tips->windowHandle()->transientParent(), window->windowHandle());

    // Made anew as Qt does when the first web view docks in a shown window
    // (a window system with GL does it by itself; offscreen does not).
    // Watched, not compared by address: the new window may be allocated
    // where the old one was.
    const QPointer<QWindow> before = window->windowHandle();
    NativeWindowRemaker::Remake(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(before.isNull()) << "the native window was not made anew";
    ASSERT_NE(window->windowHandle(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return tips->isVisible() && tips->windowHandle(); }, 2000));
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
    const QRgb before = InkOf(window->lbMySongs->grab().toImage()).Ground;

    InOptions([](TfmOptions* o) {
        o->lvCatalogList->setCurrentRow(6);  // the skins sheet
        QCoreApplication::processEvents();
        QListWidgetItem* graphite = o->lvMainSkins->findItems("Graphite", Qt::MatchExactly).value(0);
        ASSERT_TRUE(graphite);
        const QRect r = o->lvMainSkins->visualItemRect(graphite);
        QTest::mouseClick(o->lvMainSkins->viewport(), Qt::LeftButton, {}, r.center());
        o->sButton1->click();
    });
    window->actShowOptionsExecute();
    EXPECT_EQ(Settings()->General->MainSkinName, "Graphite");
    EXPECT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/Graphite/"))
        << fmGlobalResource->SkinDirectory().toStdString();
    QCoreApplication::processEvents();
    const QRgb after = InkOf(window->lbMySongs->grab().toImage()).Ground;
    EXPECT_NE(after, before);
    EXPECT_EQ(after, QColor("#2B2E33").rgb());
    ASSERT_NE(CheckedSkin(), nullptr);
    EXPECT_EQ(CheckedSkin()->text(), "Graphite");

    // And back through the Skins menu.
    for (QAction* a : window->miSkins->actions())
        if (a->text() == "Default") a->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(InkOf(window->lbMySongs->grab().toImage()).Ground, before);
    EXPECT_EQ(CheckedSkin()->text(), "Default");
}

// A search started from the search box shows the search page and the
// catalog marks it.
TEST_F(DesktopWindow, ASearchFromTheSearchBoxMarksTheSearchPageInTheCatalog) {
    Open();
    TKvoCatalogTree* tree = window->treeCatalog;
    const QModelIndex playRoot = window->CatalogModel->RootIndex(crPlay);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(playRoot).center());
    ASSERT_EQ(window->CurrentPage(), cpPlayCenter);
    ASSERT_EQ(tree->currentIndex(), playRoot);

    window->cbSearchSong->setFocus();
    window->cbSearchSong->setEditText("Sea Beyond");
    QTest::keyClick(window->cbSearchSong->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window->CurrentPage(), cpSearchCenter);
    const QModelIndex searchRoot = window->CatalogModel->RootIndex(crSearch);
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
        window->actQuitExecute();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(shown, title) << language;
        EXPECT_TRUE(exits.isEmpty());
        window.reset();
        RegisterCenterPage(cpPlayCenter, nullptr);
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
        for (QToolButton* b : {window->btnPrev, window->btnPlay, window->btnNext}) {
            const Ink ink = InkOf(b->grab().toImage());
            EXPECT_GE(ink.Contrast, 3.0) << skin.toStdString() << " " << b->objectName().toStdString();
        }
        auto* title = window->PageWidget(cpWebBrowser)->findChild<QLabel*>("lbTitle");
        ASSERT_TRUE(title);
        EXPECT_GE(InkOf(title->grab().toImage()).Contrast, 4.5) << skin.toStdString();
        window->grab().save(ScreenshotDir() + "/desktop_skin_" + skin + ".png");

        {
            TfmAbout about(window.get());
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
        RegisterCenterPage(cpPlayCenter, nullptr);
    }
}
