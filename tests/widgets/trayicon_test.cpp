// The tray icon: without a tray host (the offscreen platform) it counts as
// disabled and never hides the window; on a private desktop (Xvfb, a private
// session bus and a stand-in tray host and notification service) clicks,
// the menu and balloons go through the real D-Bus protocol.
#include "widgets/ultratrayicon.h"

#include "foundation/ultragraphicutils.h"
#include "support/eventwait.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMenu>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using zyntest::WaitFor;

struct Counts {
    int lDown = 0, lUp = 0, lDbl = 0, rDown = 0, rUp = 0, minimize = 0, restore = 0;
    int balloonClick = 0, balloonClose = 0, balloonHide = 0;
};

void Count(TUltraTrayIcon& tray, Counts& c) {
    tray.OnLButtonDown = [&c](TUltraTrayIcon*) { ++c.lDown; };
    tray.OnLButtonUp = [&c](TUltraTrayIcon*) { ++c.lUp; };
    tray.OnLButtonDblClick = [&c](TUltraTrayIcon*) { ++c.lDbl; };
    tray.OnRButtonDown = [&c](TUltraTrayIcon*) { ++c.rDown; };
    tray.OnRButtonUp = [&c](TUltraTrayIcon*) { ++c.rUp; };
    tray.OnMinimizeApp = [&c](TUltraTrayIcon*) { ++c.minimize; };
    tray.OnRestoreApp = [&c](TUltraTrayIcon*) { ++c.restore; };
    tray.OnBalloonHintClick = [&c](TUltraTrayIcon*) { ++c.balloonClick; };
    tray.OnBalloonHintClose = [&c](TUltraTrayIcon*) { ++c.balloonClose; };
    tray.OnBalloonHintHide = [&c](TUltraTrayIcon*) { ++c.balloonHide; };
}

TEST(TrayIcon, WithoutATrayHostTheIconCountsAsDisabled) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP();
    QWidget window;
    window.show();
    TUltraTrayIcon tray(&window);
    Counts c;
    Count(tray, c);
    tray.SetEnabled(false);
    tray.SetEnabled(true);
    EXPECT_FALSE(tray.Enabled()) << "no notification area: refused";
    tray.MinimizeToTray();
    EXPECT_EQ(c.minimize, 1) << "once, though minimising raises the event again";
    EXPECT_FALSE(window.isHidden()) << "a window no icon could bring back is never hidden";
    tray.ShowBalloonHint(QStringLiteral("t"), QStringLiteral("x"), 1, 10);  // nothing, no error
}

// The session manager's question comes at every checkpoint and before a
// log-off that may yet be cancelled: the icon stays, so a window in the tray
// can still be brought back. The session's real end (Qt's quit event) takes
// it away. The question is put through the application's own session manager.
TEST(TrayIcon, ASessionQuestionKeepsTheIconAndTheRealEndRemovesIt) {
    // Installed first, so it runs after the icon's own filter: it takes the
    // quit event, which would otherwise end every later event loop here.
    struct TakeQuit : QObject {
        bool eventFilter(QObject*, QEvent* Event) override { return Event->type() == QEvent::Quit; }
    } takeQuit;
    QCoreApplication::instance()->installEventFilter(&takeQuit);
    QWidget window;
    TUltraTrayIcon tray(&window);
    int queried = 0, ended = 0;
    tray.OnQueryEndSession = [&](TUltraTrayIcon*, bool& Allow) {
        ++queried;
        Allow = true;
    };
    tray.OnEndSession = [&](TUltraTrayIcon*) { ++ended; };
    tray.SystemTrayIcon()->show();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* manager = app->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 2; ++i) emit app->commitDataRequest(*manager);
    EXPECT_EQ(queried, 2);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(tray.SystemTrayIcon()->isVisible());
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(app, &quit);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(tray.SystemTrayIcon()->isVisible());
}

// With no icon shown a balloon would reach nobody: it goes to the window
// (its texts cut as a balloon's are), and the window minimised without a
// tray comes back in the state it had, maximised.
TEST(TrayIcon, WithoutAnIconBalloonsGoToTheWindowAndRestoreKeepsTheState) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP();
    QWidget window;
    window.showMaximized();
    TUltraTrayIcon tray(&window);
    tray.SetEnabled(false);
    tray.SetEnabled(true);
    ASSERT_FALSE(tray.IconShown());
    QStringList shown;
    tray.OnBalloonWithoutIcon = [&](const QString& Title, const QString& Text, int Kind, int Seconds) {
        shown << Title << Text << QString::number(Kind) << QString::number(Seconds);
    };
    tray.ShowBalloonHint(QString(70, QLatin1Char('T')), QStringLiteral("text"), 2, 10);
    EXPECT_EQ(shown, (QStringList{QString(63, QLatin1Char('T')), "text", "2", "10"}));

    ASSERT_TRUE(window.isMaximized());
    tray.MinimizeToTray();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(window.isHidden());
    tray.RestoreFromTray();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized()) << "restored unmaximised";
    window.showNormal();
    tray.MinimizeToTray();
    tray.RestoreFromTray();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
}

TEST(TrayIcon, ClicksRestoreAndOpenTheMenuAsConfigured) {
    QWidget window;
    window.show();
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    TUltraTrayIcon tray(&window);
    tray.SetPopupMenu(&menu);
    Counts c;
    Count(tray, c);
    tray.DoLButtonDown();
    tray.DoLButtonUp();
    EXPECT_EQ(c.lDown, 1);
    EXPECT_EQ(c.lUp, 1);
    EXPECT_EQ(c.restore, 0) << "a single left click only fires its events";
    EXPECT_FALSE(menu.isVisible());

    window.showMinimized();
    tray.DoLButtonDblClick();
    EXPECT_EQ(c.restore, 1);
    EXPECT_EQ(c.lDbl, 1);
    EXPECT_FALSE(window.isMinimized());

    tray.DoRButtonDown();
    EXPECT_FALSE(menu.isVisible()) << "the menu opens on the button's release";
    tray.DoRButtonUp();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(tray.MenuOpen());
    tray.DoLButtonDblClick();
    EXPECT_EQ(c.restore, 1) << "no restore while the menu is open";
    menu.hide();
    EXPECT_FALSE(tray.MenuOpen());
}

TEST(TrayIcon, TextCutsFallOnCharacterBoundaries) {
    const QString emoji = QString::fromUtf8("😀");
    const QString hint = QString(126, QLatin1Char('a')) + emoji + QStringLiteral("tail");
    QString cut = TUltraTrayIcon::CutText(hint, TUltraTrayIcon::MaxHint);
    EXPECT_EQ(cut, QString(126, QLatin1Char('a'))) << "the pair would straddle the limit";
    EXPECT_EQ(TUltraTrayIcon::CutText(QString(300, QLatin1Char('x')), 255).size(), 255);
    EXPECT_EQ(TUltraTrayIcon::CutText(QStringLiteral("short"), 63), QStringLiteral("short"));
    const QString chinese = QString::fromUtf8("歌").repeated(70);
    EXPECT_EQ(TUltraTrayIcon::CutText(chinese, 63).size(), 63);

    QWidget window;
    TUltraTrayIcon tray(&window);
    tray.SetHint(hint);
    EXPECT_EQ(tray.Hint(), cut);
    EXPECT_EQ(tray.SystemTrayIcon()->toolTip(), cut);
}

TEST(TrayIcon, AnimationStepsThroughTheImageList) {
    TImageList icons(16, 16);
    for (QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        icons.Add(image, QImage());
    }
    QWidget window;
    TUltraTrayIcon tray(&window);
    EXPECT_EQ(tray.Interval(), 1000);
    EXPECT_FALSE(tray.Animate());
    tray.SetIcons(&icons);
    QList<int> seen{tray.IconIndex()};
    for (int i = 0; i < 4; ++i) {
        tray.AnimateTimer();
        seen << tray.IconIndex();
    }
    EXPECT_EQ(seen, QList<int>({0, 1, 2, 0, 1}));
    const QImage shown = tray.SystemTrayIcon()->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(shown.pixel(8, 8), qRgb(0, 255, 0));
}

// The private desktop: this program runs itself again under a private
// session bus and Xvfb, beside the stand-in tray host.
TEST(TrayIcon, OnAPrivateDesktopClicksMenuAndBalloonsWork) {
    if (!qEnvironmentVariableIsEmpty("ZYN_TRAY_CHILD")) GTEST_SKIP();
    for (const char* tool : {"dbus-run-session", "xvfb-run"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " is missing";
    QTemporaryDir dir;
    const QString ready = dir.filePath("ready");
    const QString script = QStringLiteral(ZYN_SOURCE_DIR "/tests/widgets/trayhost.py");
    const QString shell = QStringLiteral(
                              "/usr/bin/python3 '%1' '%2' & host=$!; "
                              "i=0; while [ ! -s '%2' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
                              "xvfb-run -a env QT_QPA_PLATFORM=xcb ZYN_TRAY_CHILD=1 '%3' "
                              "--gtest_filter='TrayIconHost.*'; rc=$?; kill $host; exit $rc")
                              .arg(script, ready, QCoreApplication::applicationFilePath());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("dbus-run-session"), {"--", "sh", "-c", shell});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QDBusMessage Host(const char* method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zyn.TrayTest"), QStringLiteral("/TrayTest"),
                                                    QStringLiteral("org.zyn.TrayTest"), QLatin1String(method));
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
}

TEST(TrayIconHost, ClicksMenuAndBalloonsThroughTheDesktop) {
    if (qEnvironmentVariableIsEmpty("ZYN_TRAY_CHILD")) GTEST_SKIP() << "runs on the private desktop";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QWidget window;
    window.resize(200, 100);
    window.show();
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    TUltraTrayIcon tray(&window);
    Counts c;
    Count(tray, c);
    tray.SetPopupMenu(&menu);
    tray.SetHint(QStringLiteral("ZynPlayer"));
    tray.SetEnabled(false);
    tray.SetEnabled(true);
    ASSERT_TRUE(tray.Enabled());
    ASSERT_TRUE(WaitFor([] { return !Host("Items").arguments().value(0).toStringList().isEmpty(); }, 60000))
        << "the icon registers with the tray host";

    Host("CallItem", {QStringLiteral("Activate")});
    ASSERT_TRUE(WaitFor([&] { return c.lUp == 1; }, 60000));
    EXPECT_EQ(c.lDown, 1);
    EXPECT_EQ(c.restore, 0);

    Host("CallItem", {QStringLiteral("ContextMenu")});
    ASSERT_TRUE(WaitFor([&] { return menu.isVisible(); }, 60000));
    EXPECT_EQ(c.rUp, 1);
    EXPECT_TRUE(tray.MenuOpen());
    menu.hide();
    EXPECT_FALSE(tray.MenuOpen());

    // A balloon, its texts cut to the limits, then clicked and timed out.
    ASSERT_TRUE(tray.BalloonsSupported());
    const QString title = QString(70, QLatin1Char('T'));
    const QString text = QString(300, QLatin1Char('b'));
    tray.ShowBalloonHint(title, text, 1, 10);
    const QList<QVariant> last = Host("LastNotify").arguments();
    ASSERT_EQ(last.size(), 5);
    EXPECT_EQ(last[1].toString(), title.left(63));
    EXPECT_EQ(last[2].toString(), text.left(255));
    EXPECT_EQ(last[3].toInt(), 10000);
    EXPECT_EQ(last[4].toString(), QStringLiteral("dialog-information"));
    EXPECT_EQ(tray.BalloonId(), last[0].toUInt());
    Host("ClickBalloon", {QStringLiteral("default")});
    ASSERT_TRUE(WaitFor([&] { return c.balloonClick == 1; }, 60000));
    Host("CloseBalloon", {uint(1)});
    ASSERT_TRUE(WaitFor([&] { return c.balloonClose == 1; }, 60000));
    EXPECT_EQ(c.balloonHide, 0);
    // Hiding a balloon closes it at the service, which reports it hidden.
    tray.ShowBalloonHint(QStringLiteral("again"), QStringLiteral("text"), 2, 5);
    EXPECT_EQ(Host("LastNotify").arguments().value(3).toInt(), 5000);
    tray.HideBalloonHint();
    ASSERT_TRUE(WaitFor([&] { return c.balloonHide == 1; }, 60000));
    EXPECT_EQ(c.balloonClose, 1);

    // A tray host that restarts gets the icon again.
    Host("RestartWatcher");
    ASSERT_TRUE(WaitFor([] { return !Host("Items").arguments().value(0).toStringList().isEmpty(); }, 60000))
        << "the icon registers again with the new tray host";
    EXPECT_TRUE(tray.Enabled());

    // With a tray host, minimising hides the window; a double click brings it back.
    tray.MinimizeToTray();
    EXPECT_TRUE(window.isHidden());
    EXPECT_EQ(c.minimize, 1);
    tray.DoLButtonDblClick();
    EXPECT_FALSE(window.isHidden());
    EXPECT_EQ(c.restore, 1);
}

}  // namespace
