#pragma once
// Counts the synced saves (SafeSaveFile, which the settings and every data
// file go through) that reach the disk while the watch is alive, and among
// them those made on the window's thread while one of the program's
// windows is on the screen: each of those froze a shown window for as long
// as the disk took. Called just before each save's rename, with its content
// on disk, whatever the disk's speed: no busy disk is needed to see them.
#include "platform/safesavefile.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace zyntest {

class QuitSaveWatch {
public:
    QuitSaveWatch() {
        Saves() = 0;
        WhileShown() = 0;
        SafeSaveFile::SetBeforeRenameForTesting(&Hook);
    }
    ~QuitSaveWatch() { SafeSaveFile::SetBeforeRenameForTesting(nullptr); }
    QuitSaveWatch(const QuitSaveWatch&) = delete;
    QuitSaveWatch& operator=(const QuitSaveWatch&) = delete;

    static std::atomic<int>& Saves() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& WhileShown() {
        static std::atomic<int> n{0};
        return n;
    }

private:
    static void Hook() {
        ++Saves();
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                ++WhileShown();
                return;
            }
    }
};

}  // namespace zyntest
