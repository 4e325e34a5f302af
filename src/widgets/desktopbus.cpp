/*
 * Hands DesktopShell a function that asks the desktop's file manager, over the session bus, to
 * show a file.
 */
#include "widgets/desktopbus.h"

#include "platform/desktopshell.h"

#include <QStringList>
#include <QUrl>

#ifdef ZYN_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

namespace {

#ifdef ZYN_HAVE_DBUS
// Asks the file manager over D-Bus; Fallback runs when the call fails.
bool AskFileManager(const QString& Path, std::function<void()> Fallback) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // False means nothing was sent and Fallback will not run; true means only that the call is
    // under way.
    if (!bus.isConnected()) return false;
    QDBusMessage msg =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    msg << QStringList{QUrl::fromLocalFile(Path).toString()} << QString();
    // The call does not block the window; no answer within 10000 ms counts as an error and runs
    // Fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [Fallback](QDBusPendingCallWatcher* w) {
        if (w->isError() && Fallback) Fallback();
        // The watcher has no parent, so it must free itself.
        w->deleteLater();
    });
    return true;
}
#endif

}  // namespace

void InstallDesktopBus() {
#ifdef ZYN_HAVE_DBUS
    DesktopShell::SetFileManagerAsker(AskFileManager);
#endif
}
