#include "library/kvowritebehind.h"

#include "foundation/ultrasavedfile.h"

#include <QtDebug>

#include <pthread.h>

TKvoWriteBehind::~TKvoWriteBehind() {
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FWaiting.empty() && !FWriting; });
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TKvoWriteBehind::Write(const QString& FileName, QByteArray Bytes) {
    {
        std::lock_guard lock(FLock);
        bool replaced = false;
        for (auto& waiting : FWaiting) {
            if (waiting.first == FileName) {
                waiting.second = std::move(Bytes);
                replaced = true;
                break;
            }
        }
        if (!replaced) FWaiting.emplace_back(FileName, std::move(Bytes));
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Run(); });
            pthread_setname_np(FThread.native_handle(), "write behind");
        }
    }
    FChanged.notify_all();
}

void TKvoWriteBehind::WaitFor() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FWaiting.empty() && !FWriting; });
}

void TKvoWriteBehind::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || !FWaiting.empty(); });
        if (FWaiting.empty()) return;
        std::pair<QString, QByteArray> next = std::move(FWaiting.front());
        FWaiting.erase(FWaiting.begin());
        FWriting = true;
        lock.unlock();
        QString error;
        try {
            if (!WriteBytesIfChanged(next.first, next.second, nullptr, &error))
                qWarning("The library file \"%s\" cannot be written: %s", qPrintable(next.first), qPrintable(error));
        } catch (const std::exception& e) {
            qWarning("The library file \"%s\" cannot be written: %s", qPrintable(next.first), e.what());
        }
        lock.lock();
        FWriting = false;
        FChanged.notify_all();
    }
}
