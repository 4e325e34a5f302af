#include "widgets/systemsound.h"

#include "foundation/soundhooks.h"

#include <QApplication>
#include <atomic>

namespace {
std::atomic<int> gPlayed{0};

bool Sound() {
    if (SoundHooksInstalled()) return true;
    ++gPlayed;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    return true;
}
}  // namespace

bool MessageBeep(unsigned) { return Sound(); }

bool PlaySystemSound(const QString&) { return Sound(); }

int SystemSoundsPlayed() { return gPlayed.load(); }
