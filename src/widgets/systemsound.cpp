/*
 * Both sound calls end in PlayBeep, which counts and plays only while no sound hooks are installed
 * and returns true on either path.
 */
#include "widgets/systemsound.h"

#include "foundation/soundhooks.h"

#include <QApplication>
#include <atomic>

namespace {
std::atomic<int> gPlayed{0};

bool PlayBeep() {
    if (SoundHooksInstalled()) return true;
    ++gPlayed;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    return true;
}
}  // namespace

bool MessageBeep(unsigned) { return PlayBeep(); }

bool PlaySystemSound(const QString&) { return PlayBeep(); }

int SystemSoundsPlayed() { return gPlayed.load(); }
