#pragma once
// The desktop's services reached over the session bus, for the windowed
// program only: the headless libraries (and the tools built on them, such as
// the download engine) never link Qt's D-Bus module.
//
// Installs the file manager's "show this file" request
// (org.freedesktop.FileManager1.ShowItems) behind
// DesktopShell::ShowInFileManager. Main thread; once per process is enough.
void InstallDesktopBus();
