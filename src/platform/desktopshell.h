#pragma once
// What the program asks of the desktop: opening web addresses in the
// browser, folders in the file manager, showing a file in its folder, the
// trash, and the per-user autostart entry.
//
// Only http and https addresses are handed to the browser and only existing
// local folders to the file manager; nothing goes through a shell, nothing
// is expanded, and nothing else is ever started.
#include <QString>
#include <functional>

namespace DesktopShell {

// True for an absolute http or https address.
bool IsWebAddress(const QString& text);

// Opens an http or https address in the desktop's browser.
bool OpenWebAddress(const QString& url);
// Opens an existing local folder in the file manager.
bool OpenFolder(const QString& folder);
// Shows an existing file selected in the file manager (through the asker
// below: its D-Bus interface, org.freedesktop.FileManager1), or opens its
// folder when that fails.
bool ShowInFileManager(const QString& file);

// Moves a file or folder to the desktop's trash.
bool MoveToTrash(const QString& path);

// "$XDG_CONFIG_HOME/autostart" (default "~/.config/autostart").
QString AutostartFolder();
// The autostart entry file of a name ("<name>.desktop", the name made safe
// as a file name).
QString AutostartFile(const QString& name);
bool AutostartExists(const QString& name);
// Writes (atomically) or removes the entry. The Exec line quotes every
// argument as the Desktop Entry rules require. A failed write leaves an
// entry already there as it was; `*error` (optional) says why.
bool WriteAutostart(const QString& name, const QString& program, const QStringList& args, QString* error = nullptr);
bool RemoveAutostart(const QString& name);

// An Exec line for `program` and `args` (quoted and escaped: reserved
// characters inside double quotes, "%" doubled, then the string escapes of
// desktop files).
QString DesktopExecLine(const QString& program, const QStringList& args);

// The place where the desktop is actually asked to open something. Tests
// put a recorder here; the kinds are "url", "folder" and "select" (the last
// only when no session bus answers). Answers whether the request was made.
using Launcher = std::function<bool(const QString& kind, const QString& target)>;
void SetLauncher(Launcher launcher);  // none restores the desktop

// Asks the desktop's file manager to show a file selected; answers whether
// the request was sent, and runs Fallback when the file manager refuses it
// later. The windowed program installs the one over D-Bus
// (widgets/desktopbus.h), which the headless libraries never link; without
// one, ShowInFileManager opens the file's folder.
using FileManagerAsker = std::function<bool(const QString& path, std::function<void()> fallback)>;
void SetFileManagerAsker(FileManagerAsker asker);
bool HasFileManagerAsker();

}  // namespace DesktopShell
