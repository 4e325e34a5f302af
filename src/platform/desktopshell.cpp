/*
 * Hands web addresses, folders and files to the desktop, moves files to the trash and keeps
 * autostart entries. The opening functions check their target first, then use the installed
 * Launcher, or Qt's QDesktopServices when there is none. ShowInFileManager tries the asker before
 * either. The launcher and the asker share one mutex and are copied out under it before being
 * called. MoveToTrash checks where Qt really put the file and undoes the move if that is no trash,
 * and the autostart functions all derive the same .desktop path from the entry's name.
 */
#include "platform/desktopshell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

#include "platform/closeonexec.h"
#include "platform/safefilename.h"
#include "platform/safesavefile.h"
#include <unistd.h>

namespace DesktopShell {

namespace {

QMutex g_launcherMutex;
Launcher g_launcher;
FileManagerAsker g_asker;

// Returns a copy, so the launcher runs with the mutex released and may itself call SetLauncher
// without deadlock.
Launcher CurrentLauncher() {
    QMutexLocker lock(&g_launcherMutex);
    return g_launcher;
}

// The cast gives null both for a plain QCoreApplication and when no application object exists;
// DesktopOpen then answers false instead of calling QDesktopServices.
bool HaveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool DesktopOpen(const QUrl& url) {
    if (!HaveGui()) return false;
    // The opener is started by Qt: whatever a library left open without
    // close-on-exec is marked first, so the opener inherits nothing.
    CloseOnExec::MarkAll();
    return QDesktopServices::openUrl(url);
}

// The string escapes of desktop-file values.
QString EscapeValue(const QString& v) {
    QString out;
    for (const QChar c : v) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Doubles "%" in either case, but that alone does not force quotes: 50% becomes 50%%. An argument
// with a reserved character is quoted, and the four characters special inside quotes get a
// backslash: a $b becomes "a \$b". An empty argument becomes "", as it would otherwise vanish from
// the joined line.
QString QuoteArg(const QString& arg, bool always) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = always || arg.isEmpty();
    for (const QChar c : arg) needs = needs || reserved.contains(c);
    QString a = arg;
    a.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!needs) return a;
    QString q = QStringLiteral("\"");
    for (const QChar c : a) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    return q + QLatin1Char('"');
}

}  // namespace

void SetLauncher(Launcher launcher) {
    QMutexLocker lock(&g_launcherMutex);
    g_launcher = std::move(launcher);
}

void SetFileManagerAsker(FileManagerAsker asker) {
    QMutexLocker lock(&g_launcherMutex);
    g_asker = std::move(asker);
}

bool HasFileManagerAsker() {
    QMutexLocker lock(&g_launcherMutex);
    return bool(g_asker);
}

bool IsWebAddress(const QString& text) {
    const QUrl u(text.trimmed(), QUrl::StrictMode);
    // The host test turns away text such as "http:page", which has a web scheme but names no
    // server.
    if (!u.isValid() || u.host().isEmpty()) return false;
    const QString s = u.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

bool OpenWebAddress(const QString& url) {
    if (!IsWebAddress(url)) return false;
    if (Launcher l = CurrentLauncher()) return l(QStringLiteral("url"), url.trimmed());
    return DesktopOpen(QUrl(url.trimmed(), QUrl::StrictMode));
}

bool OpenFolder(const QString& folder) {
    const QFileInfo fi(folder);
    if (!fi.isDir()) return false;
    const QString path = fi.absoluteFilePath();
    if (Launcher l = CurrentLauncher()) return l(QStringLiteral("folder"), path);
    return DesktopOpen(QUrl::fromLocalFile(path));
}

bool ShowInFileManager(const QString& file) {
    const QFileInfo fi(file);
    if (!fi.exists()) return false;
    const QString path = fi.absoluteFilePath();
    const QString folder = fi.absolutePath();
    // The asker is copied and called outside the lock because its fallback runs OpenFolder, which
    // takes the same non-recursive mutex; a fallback run at once would otherwise deadlock.
    FileManagerAsker asker;
    {
        QMutexLocker lock(&g_launcherMutex);
        asker = g_asker;
    }
    if (asker && asker(path, [folder] { OpenFolder(folder); })) return true;
    if (Launcher l = CurrentLauncher()) {
        // A launcher that refuses "select" is asked a second time, through OpenFolder, with
        // "folder".
        return l(QStringLiteral("select"), path) || OpenFolder(folder);
    }
    return OpenFolder(folder);
}

namespace {
// True when Moved lies in the "files" folder of a trash the desktop reads:
// the home trash, or a ".Trash/<uid>" or ".Trash-<uid>" folder at the top of
// a mounted file system.
bool InDesktopTrash(const QString& Moved) {
    const QFileInfo moved(Moved);
    if (!moved.isAbsolute()) return false;
    const QDir files = moved.absoluteDir();
    if (files.dirName() != QLatin1String("files")) return false;
    QDir trash = files;
    // A trash keeps "info" beside "files"; a folder merely named "files" without that neighbour is
    // turned down here.
    if (!trash.cdUp() || !trash.exists(QStringLiteral("info"))) return false;
    const QString path = trash.canonicalPath();
    const QString home =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"))
            .canonicalPath();
    // Both paths are canonical, so a home trash reached through a symbolic link still compares
    // equal. canonicalPath() is empty for a folder that does not exist, hence the test on home.
    if (!home.isEmpty() && path == home) return true;
    const QString uid = QString::number(getuid());
    if (trash.dirName() == QStringLiteral(".Trash-") + uid) return true;
    QDir parent = trash;
    // For user 1000 this accepts /mnt/disk/.Trash/1000/files, where the line above accepts
    // /mnt/disk/.Trash-1000/files.
    return trash.dirName() == uid && parent.cdUp() && parent.dirName() == QLatin1String(".Trash");
}
}  // namespace

bool MoveToTrash(const QString& path) {
    const QString original = QFileInfo(path).absoluteFilePath();
    QFile file(original);
    // Folders of the working folder the failure below may leave behind.
    const bool hadFiles = QDir::current().exists(QStringLiteral("files"));
    // Both flags must be read before the move, which may create these folders; afterwards there is
    // no telling whether they were there already.
    const bool hadInfo = QDir::current().exists(QStringLiteral("info"));
    if (!file.moveToTrash()) return false;
    // After a successful moveToTrash() the QFile carries the file's new name, which can differ
    // from the original when the trash already held that name.
    const QString moved = QFileInfo(file.fileName()).absoluteFilePath();
    if (InDesktopTrash(moved)) return true;
    // Where no trash folder can be made, Qt puts the file into "files" below
    // the working folder and still reports success: that is no trash, so the
    // move is undone (with the record it wrote) and reported as refused.
    const QDir files = QFileInfo(moved).absoluteDir();
    QDir trash = files;
    trash.cdUp();
    // The record is named after the moved file: files/a.txt belongs to info/a.txt.trashinfo.
    QFile::remove(trash.filePath(QStringLiteral("info/") + QFileInfo(moved).fileName() + QStringLiteral(".trashinfo")));
    if (!QFile::rename(moved, original)) qWarning() << "A file put outside the trash could not be moved back:" << moved;
    // rmdir removes only an empty folder, so one that has gained other content stays.
    if (!hadFiles) QDir().rmdir(files.absolutePath());
    if (!hadInfo) QDir().rmdir(trash.filePath(QStringLiteral("info")));
    return false;
}

QString AutostartFolder() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartFile(const QString& name) {
    return AutostartFolder() + QLatin1Char('/') + SafeFileName(name) + QStringLiteral(".desktop");
}

bool AutostartExists(const QString& name) { return QFileInfo(AutostartFile(name)).isFile(); }

QString DesktopExecLine(const QString& program, const QStringList& args) {
    QStringList parts{QuoteArg(program, true)};
    for (const QString& a : args) parts << QuoteArg(a, false);
    // Two layers of escaping apply, quoting first and value escapes second. The argument a\b is
    // quoted to "a\\b", and EscapeValue then doubles each backslash to give "a\\\\b". A reader
    // undoes them in the opposite order, so they cannot be swapped.
    return EscapeValue(parts.join(QLatin1Char(' ')));
}

bool WriteAutostart(const QString& name, const QString& program, const QStringList& args, QString* error) {
    if (error) error->clear();
    if (!QDir().mkpath(AutostartFolder())) {
        if (error) *error = QStringLiteral("Cannot make the folder \"%1\"").arg(AutostartFolder());
        return false;
    }
    // Control characters are dropped from the displayed name only; the file name is still derived
    // from the full name, so that AutostartExists and RemoveAutostart find the same file.
    QString shownName;
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control) shownName += c;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + EscapeValue(shownName) +
                         QStringLiteral("\nExec=") + DesktopExecLine(program, args) +
                         QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    // An empty string from WriteWhole means success; anything else is the message for the caller.
    const QString failed = SafeSaveFile::WriteWhole(AutostartFile(name), text.toUtf8());
    if (!failed.isEmpty()) {
        if (error) *error = failed;
        return false;
    }
    return AutostartExists(name);
}

bool RemoveAutostart(const QString& name) {
    const QString file = AutostartFile(name);
    if (QFileInfo(file).isFile()) QFile::remove(file);
    // An entry that was not there counts as removed, while a folder of that name is left alone and
    // gives false.
    return !QFileInfo(file).exists();
}

}  // namespace DesktopShell
