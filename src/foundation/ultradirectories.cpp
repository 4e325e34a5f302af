/*
 * Answers standard folders in one common form, a path ending in a slash or an empty string. Some
 * are fixed Linux paths, the others are asked of Qt or DesktopShell at each call, so nothing is
 * cached here. The named shell-folder getters all go through GetShellFolder by number.
 */
#include "foundation/ultradirectories.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/desktopshell.h"

TUltraDirectories::TUltraDirectories(TUltraComponent* Owner) : TUltraComponent(Owner) {}
TUltraDirectories::~TUltraDirectories() = default;

QString TUltraDirectories::AddBackslash(const QString& path) {
    // An empty path must stay empty: with a slash added, an unknown folder would become the root
    // "/".
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

QString TUltraDirectories::CurrentDirectory() const { return AddBackslash(QDir::currentPath()); }
QString TUltraDirectories::WindowsDirectory() const { return QStringLiteral("/usr/"); }
QString TUltraDirectories::SystemDirectory() const { return QStringLiteral("/usr/lib/"); }
QString TUltraDirectories::TempPath() const { return AddBackslash(QDir::tempPath()); }
QString TUltraDirectories::ProgramFiles() const { return QStringLiteral("/usr/"); }

QString TUltraDirectories::GetShellFolder(int index) const {
    auto loc = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
    QString p;
    // The numbers must agree with the getters in the header. An index without a case, 2 or 99 for
    // example, leaves p empty and so answers an empty string.
    switch (index) {
    case 0: p = loc(QStandardPaths::GenericDataLocation); break;    // AppData
    case 1: p = loc(QStandardPaths::GenericCacheLocation); break;   // Cache
    case 3: p = loc(QStandardPaths::DesktopLocation); break;        // Desktop
    case 5: p = loc(QStandardPaths::FontsLocation); break;          // Fonts
    case 8: p = loc(QStandardPaths::DocumentsLocation); break;      // Personal
    case 9: p = loc(QStandardPaths::ApplicationsLocation); break;   // Programs
    case 12: p = loc(QStandardPaths::ApplicationsLocation); break;  // Start Menu
    case 13: p = DesktopShell::AutostartFolder(); break;            // Startup
    default: break;  // Cookies, Favorites, History, NetHood, Recent, SendTo, Templates
    }
    return AddBackslash(p);
}

QStringList TUltraDirectories::SystemTrees() {
    // The closing slash keeps a prefix comparison exact: "/usr/" is no prefix of "/usrmusic/".
    return {QStringLiteral("/proc/"), QStringLiteral("/sys/"),  QStringLiteral("/dev/"), QStringLiteral("/run/"),
            QStringLiteral("/usr/"),  QStringLiteral("/boot/"), QStringLiteral("/snap/")};
}
