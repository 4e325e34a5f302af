#include "library/kvosaverooms.h"

#include "platform/memorymap.h"

#include <cstring>
#include <thread>
#include <utility>

void AdviseHugePages(QByteArray& Bytes) {
    MemoryMap::AdviseHugePages(Bytes.data(), static_cast<size_t>(Bytes.capacity()));
}

TKvoSaveRooms::TKvoSaveRooms(std::function<void()> Ready) : FState(std::make_shared<TState>()) {
    FState->Ready = std::move(Ready);
    // Not joined: a fault of the preparing thread can take long where
    // the system makes huge pages on demand, and the main thread must
    // not wait for it. The thread holds the state it shares.
    std::thread([state = FState] {
        Prepare(*state);
        // The rooms not taken are freed here too, not by the main thread.
        std::deque<QByteArray> left;
        std::lock_guard lock(state->Mutex);
        left.swap(state->Rooms);
    }).detach();
}

TKvoSaveRooms::~TKvoSaveRooms() {
    {
        std::lock_guard lock(FState->Mutex);
        FState->Stopped = true;
    }
    FState->Room.notify_all();
}

QByteArray TKvoSaveRooms::Take(bool Wake) {
    QByteArray r;
    {
        std::lock_guard lock(FState->Mutex);
        if (!FState->Rooms.empty()) {
            r = std::move(FState->Rooms.front());
            FState->Rooms.pop_front();
        } else {
            FState->Wake = FState->Wake || Wake;
        }
    }
    FState->Room.notify_one();
    return r;
}

void TKvoSaveRooms::Prepare(TState& S) {
    for (;;) {
        {
            std::unique_lock lock(S.Mutex);
            S.Room.wait(lock, [&] { return S.Stopped || S.Rooms.size() < kAhead; });
            if (S.Stopped) return;
        }
        QByteArray room(kSize, Qt::Uninitialized);
        AdviseHugePages(room);
        // Touched a step at a time, so a stop ends it soon.
        for (qsizetype at = 0; at < kSize; at += kStep) {
            {
                std::lock_guard lock(S.Mutex);
                if (S.Stopped) return;
            }
            std::memset(room.data() + at, 0, static_cast<size_t>(kStep));
        }
        std::lock_guard lock(S.Mutex);
        if (S.Stopped) return;
        S.Rooms.push_back(std::move(room));
        // Under the lock: once the rooms are destroyed, Ready is not
        // called.
        if (std::exchange(S.Wake, false)) S.Ready();
    }
}
