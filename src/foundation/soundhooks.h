#pragma once
// Silencing the process's system sounds while the main window runs.
//
// The main window installs the hooks when it has started and removes them
// just before the program ends; meanwhile every system sound the program
// asks for (the one entry in widgets/systemsound.h, which stands for the
// message beep and the sound-playing calls) plays nothing and reports
// success. Only the program's own code asks for system sounds here: Qt's
// message boxes make no sound on Linux. Main thread only.

// False when the hooks are installed already; otherwise installs them.
bool InstallSystemSoundHooks();
// False when no hooks are installed; otherwise removes them.
bool RemoveSystemSoundHooks();
// True between an install and the next remove.
bool SoundHooksInstalled();
