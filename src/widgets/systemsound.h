#pragma once
// The program's one way to make a system sound (the message beep, a named
// system sound): nothing plays while the sound hooks are installed
// (foundation/soundhooks.h), and the answer is success either way.
#include <QString>

// Type: the beep's kind (ignored: the desktop has one beep).
bool MessageBeep(unsigned Type = 0);
// Sound: a sound's name or file (ignored: the desktop's beep stands for it).
bool PlaySystemSound(const QString& Sound = QString());
// How many sounds reached the desktop in this run (tests read it).
int SystemSoundsPlayed();
