/*
 * Queues file writes and jobs under FLock and works them off one at a time on a thread that the
 * first of them starts. Write and Run add an entry and signal FChanged; Loop takes the front
 * entry, handles it with the lock released, then signals again so that WaitFor and the destructor
 * look once more.
 */
#include "library/kvowritebehind.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrasavedfile.h"

#include <QtDebug>

#include <pthread.h>

TKvoWriteBehind::~TKvoWriteBehind() {
    {
        std::unique_lock lock(FLock);
        // An empty queue is not enough: Loop removes an entry before working on it, and FWriting
        // covers that time.
        FChanged.wait(lock, [this] { return FWaiting.empty() && !FWriting; });
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TKvoWriteBehind::Write(const QString& FileName, QByteArray Bytes, uint64_t Ticket) {
    {
        std::lock_guard lock(FLock);
        bool replaced = false;
        // Bytes given before a job that waits stay before it.
        for (auto it = FWaiting.rbegin(); it != FWaiting.rend() && !it->Job; ++it) {
            // The entry keeps its place: with A and B waiting, new bytes for A still go before B.
            if (it->FileName == FileName) {
                it->Bytes = std::move(Bytes);
                it->Ticket = Ticket;
                replaced = true;
                break;
            }
        }
        if (!replaced) FWaiting.push_back({FileName, std::move(Bytes), Ticket, {}});
        Start();
    }
    FChanged.notify_all();
}

void TKvoWriteBehind::Run(std::function<void()> Job) {
    {
        std::lock_guard lock(FLock);
        FWaiting.push_back({QString(), QByteArray(), 0, std::move(Job)});
        Start();
    }
    FChanged.notify_all();
}

void TKvoWriteBehind::Start() {
    // Both callers hold FLock, so only one thread is ever started.
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Loop(); });
    pthread_setname_np(FThread.native_handle(), "write behind");
}

void TKvoWriteBehind::WaitFor() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FWaiting.empty() && !FWriting; });
}

void TKvoWriteBehind::Loop() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || !FWaiting.empty(); });
        // Empty here means FStop is set; entries still waiting are worked off first.
        if (FWaiting.empty()) return;
        TWaiting next = std::move(FWaiting.front());
        FWaiting.erase(FWaiting.begin());
        FWriting = true;
        // Released so that Write and Run need not wait for the disk.
        lock.unlock();
        QString error;
        try {
            if (next.Job) next.Job();
            else if (Put) Put(next.FileName, next.Bytes, next.Ticket);
            else if (!WriteBytesIfChanged(next.FileName, next.Bytes, nullptr, &error))
                qWarning("The library file \"%s\" cannot be written: %s", qPrintable(next.FileName), qPrintable(error));
        } catch (const EUltraException& e) {
            qWarning("%s", qPrintable(e.Message()));
        } catch (const std::exception& e) {
            qWarning("The library file \"%s\" cannot be written: %s", qPrintable(next.FileName), e.what());
        }
        lock.lock();
        FWriting = false;
        FChanged.notify_all();
    }
}
