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
#include "widgets/desktopbus.h"

// The class info gives the object its interface name on the bus, so calls addressed to
// org.freedesktop.FileManager1 reach these slots. Without it Qt would make up an interface name
// from the class name.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Both slots add to this one list, so a test sees which addresses arrived but not through
    // which call.
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) { shown << uris; }
    void ShowFolders(const QStringList& uris, const QString& startupId) { shown << uris; }
};

namespace {

// One bus for the whole suite: the process keeps its session bus connection
// once made, so a daemon per test would leave later tests talking to a
// daemon already gone.
class PrivateBus : public ::testing::Test {
protected:
    static inline QTemporaryDir* busDir = nullptr;
    static inline QProcess* daemon = nullptr;
    static inline QString address;
    QTemporaryDir dir;
    // How far this gets decides what SetUp does: with no dbus-daemon found the daemon pointer
    // stays null and the tests are skipped, while a daemon that never prints its address leaves
    // the address empty and the tests fail.
    static void SetUpTestSuite() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) return;
        busDir = new QTemporaryDir;
        daemon = new QProcess;
        // Without forking, the daemon stays this process's own child, so terminate() reaches it.
        // Its address goes to standard output, where it is read below.
        daemon->start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:path=") + busDir->filePath("bus")});
        // Waits for a whole line, since readLine() could otherwise return part of the address.
        if (!daemon->waitForStarted(60000) || !zyntest::WaitFor([] { return daemon->canReadLine(); }, 60000)) return;
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        // This has to be set before the process first asks for its session bus, because Qt reads
        // the variable when it makes that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        if (daemon && daemon->state() != QProcess::NotRunning) {
            daemon->terminate();
            daemon->waitForFinished(3000);
        }
        // The daemon goes before the folder that holds its socket.
        delete daemon;
        daemon = nullptr;
        delete busDir;
        busDir = nullptr;
    }
    void SetUp() override {
        if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
        InstallDesktopBus();
        ASSERT_FALSE(address.isEmpty()) << "the private bus did not start";
    }
    void TearDown() override {
        // The launchers set by the tests hold references to their local lists, so none may stay
        // behind for the next test.
        DesktopShell::SetLauncher(nullptr);
        DesktopShell::SetFileManagerAsker(nullptr);
    }
};

TEST_F(PrivateBus, SelectsTheFileThroughTheFileManagerInterface) {
    // The service gets a named connection of its own, separate from the process's session bus
    // connection, so the request travels through the daemon.
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fm"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(
        service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm, QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is in place, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QStringList launched;
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        launched << kind + QLatin1Char(' ') + target;
        return true;
    });
    const QString file = dir.filePath(QStringLiteral("a song.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(DesktopShell::ShowInFileManager(file));
    // The slot runs from the event loop, so the request may arrive only after ShowInFileManager
    // has returned.
    ASSERT_TRUE(zyntest::WaitFor([&] { return !fm.shown.isEmpty(); }, 60000));
    EXPECT_EQ(fm.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    // When the service takes the request, the launcher must not run as well.
    EXPECT_TRUE(launched.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}

// Nothing in this test registers the service, so the request must end at the launcher, with the
// kind "folder" and the folder's path instead of the file's.
TEST_F(PrivateBus, WithoutAFileManagerServiceItsFolderIsOpened) {
    QStringList launched;
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        launched << kind + QLatin1Char(' ') + target;
        return true;
    });
    const QString file = dir.filePath(QStringLiteral("b.mp3"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(DesktopShell::ShowInFileManager(file));
    ASSERT_TRUE(zyntest::WaitFor([&] { return !launched.isEmpty(); }, 60000));
    EXPECT_EQ(launched, QStringList{"folder " + dir.path()});
}

}  // namespace

#include "desktopshell_dbus_test.moc"
