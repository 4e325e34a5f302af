#pragma once
// The system's and the user's standard folders, each with a trailing
// separator when known, empty otherwise.
//
// On Linux the Windows and program folders stand for the system trees
// (SystemTrees): WindowsDirectory is "/usr/", SystemDirectory "/usr/lib/",
// ProgramFiles "/usr/". Shell folders come from the desktop's standard
// locations; those the desktop has no equivalent for are empty.
#include <QString>
#include <QStringList>

#include "foundation/ultracomponent.h"

class TUltraDirectories : public TUltraComponent {
public:
    explicit TUltraDirectories(TUltraComponent* Owner = nullptr);
    ~TUltraDirectories() override;

    QString CurrentDirectory() const;
    QString WindowsDirectory() const;
    QString SystemDirectory() const;
    QString TempPath() const;
    QString ProgramFiles() const;

    // Shell folders, numbered 0 to 14 in this order for GetShellFolder.
    QString ApplicationData() const { return GetShellFolder(0); }
    QString Cache() const { return GetShellFolder(1); }
    QString Cookies() const { return GetShellFolder(2); }
    QString Desktop() const { return GetShellFolder(3); }
    QString Favorites() const { return GetShellFolder(4); }
    QString Fonts() const { return GetShellFolder(5); }
    QString History() const { return GetShellFolder(6); }
    QString NetHood() const { return GetShellFolder(7); }
    QString Personal() const { return GetShellFolder(8); }
    QString Programs() const { return GetShellFolder(9); }
    QString Recent() const { return GetShellFolder(10); }
    QString SendTo() const { return GetShellFolder(11); }
    QString StartMenu() const { return GetShellFolder(12); }
    QString Startup() const { return GetShellFolder(13); }
    QString Templates() const { return GetShellFolder(14); }
    QString GetShellFolder(int index) const;

    // The trees of the operating system, never music folders:
    // /proc/, /sys/, /dev/, /run/, /usr/, /boot/, /snap/.
    static QStringList SystemTrees();

    // Appends a separator to a non-empty path that lacks one.
    static QString AddBackslash(const QString& path);
};
