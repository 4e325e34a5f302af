// Showing a file in the file manager over a real D-Bus session bus (a
// private dbus-daemon), with a file manager service of the test's own.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/desktopshell.h"
#include "support/eventwait.h"

// Keeps what arrives over the bus for the test to read. The class info fixes the interface name,
// which Qt would otherwise derive from the class name. Both slots add to the same list, so a test
// sees the addresses but not which of the two methods was called.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) { shown << uris; }
    void ShowFolders(const QStringList& uris, const QString& startupId) { shown << uris; }
};

namespace {

// Gives each test a bus of its own, with its socket inside the temporary folder. The process is
// declared after the folder and so is destroyed before it.
class PrivateBus : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    void SetUp() override {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking the daemon stays our direct child, so TearDown can end it. It prints its
        // address on standard output, which SetUp waits for as the sign that it is up.
        daemon.start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + dir.filePath("bus")});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(zyntest::WaitFor([&] { return daemon.canReadLine(); }, 5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // D-Bus clients find the session bus through this variable, so it must be set before the
        // code under test connects.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override {
        // The launchers set by the tests capture a local list by reference, and that list is gone
        // once the test body ends.
        DesktopShell::SetLauncher(nullptr);
        // A skipped test gets here too, with a daemon that was never started.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(3000);
        }
    }
};

TEST_F(PrivateBus, SelectsTheFileThroughTheFileManagerInterface) {
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fm"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                       QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QStringList launched;
    // Records the fallback instead of opening anything; the list must stay empty here because the
    // service takes the request.
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        launched << kind + QLatin1Char(' ') + target;
        return true;
    });
    const QString file = dir.filePath(QStringLiteral("a song.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(DesktopShell::ShowInFileManager(file));
    ASSERT_TRUE(zyntest::WaitFor([&] { return !fm.shown.isEmpty(); }, 5000));
    EXPECT_EQ(fm.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(launched.isEmpty());
    // Qt keeps a named connection for the whole process until it is dropped by that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}

TEST_F(PrivateBus, WithoutAFileManagerServiceItsFolderIsOpened) {
    QStringList launched;
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        launched << kind + QLatin1Char(' ') + target;
        return true;
    });
    const QString file = dir.filePath(QStringLiteral("b.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(DesktopShell::ShowInFileManager(file));
    ASSERT_TRUE(zyntest::WaitFor([&] { return !launched.isEmpty(); }, 5000));
    // The recorded text is the kind, a blank and the target: the folder holding the file, not the
    // file itself.
    EXPECT_EQ(launched, QStringList{"folder " + dir.path()});
}

}  // namespace

#include "desktopshell_dbus_test.moc"
