#include "library/kvofoundreader.h"

#include <QCoreApplication>
#include <QtDebug>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::atomic<void (*)(const QString&)> g_foundBeforeRead{nullptr};

}  // namespace

void TKvoFoundReader::SetBeforeReadForTesting(void (*Hook)(const QString&)) { g_foundBeforeRead.store(Hook); }

struct TKvoFoundReader::TState {
    struct Entry {
        QString FileName;
        std::shared_ptr<TKvoSongGetter> Getter;
        bool Done = false;
        TKvoReadSong Song;
    };

    // Alive while !Closing: the reader goes before it and sets Closing
    // under Mutex, and a wake is posted only under Mutex.
    QObject* Context = nullptr;
    std::function<void()>* Ready = nullptr;
    std::mutex Mutex;
    std::condition_variable Work;
    // Every name given and not taken yet, oldest first; the thread reads
    // them in that order (under Mutex, but for the reading itself).
    std::deque<std::shared_ptr<Entry>> Entries;
    size_t NextToRead = 0;
    // The main thread found the oldest record unread.
    bool WantWake = false;
    bool Closing = false;
    bool Running = false;

    void Run() {
        std::unique_lock lock(Mutex);
        for (;;) {
            Work.wait(lock, [this] { return Closing || NextToRead < Entries.size(); });
            if (Closing) return;
            std::shared_ptr<Entry> entry = Entries[NextToRead++];
            lock.unlock();
            TKvoReadSong song;
            try {
                if (auto* hook = g_foundBeforeRead.load()) hook(entry->FileName);
                entry->Getter->ReadSong(entry->FileName, song);
            } catch (const std::exception& e) {
                qWarning("Found file: %s: %s", qPrintable(entry->FileName), e.what());
                song = TKvoReadSong();
                song.FileName = entry->FileName;
            } catch (...) {
                song = TKvoReadSong();
                song.FileName = entry->FileName;
            }
            lock.lock();
            entry->Song = std::move(song);
            entry->Done = true;
            if (WantWake && !Entries.empty() && Entries.front()->Done && !Closing && Context) {
                WantWake = false;
                std::function<void()>* ready = Ready;
                QMetaObject::invokeMethod(
                    Context,
                    [ready, alive = AliveToken] {
                        // The reader may have gone since: Ready went with it.
                        if (alive.expired() || !ready || !*ready) return;
                        (*ready)();
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    // Held by the reader: a posted wake that arrives after the reader went
    // finds it expired.
    std::weak_ptr<int> AliveToken;
};

TKvoFoundReader::TKvoFoundReader(QObject* Context) : FState(std::make_shared<TState>()) {
    FState->Context = Context;
    FState->Ready = &Ready;
    FAlive = std::make_shared<int>(0);
    FState->AliveToken = FAlive;
}

TKvoFoundReader::~TKvoFoundReader() {
    std::lock_guard lock(FState->Mutex);
    FState->Closing = true;
    FState->Ready = nullptr;
    FState->Entries.clear();
    FState->NextToRead = 0;
    FState->Work.notify_all();
}

void TKvoFoundReader::Add(const QString& FileName, std::shared_ptr<TKvoSongGetter> Getter) {
    auto entry = std::make_shared<TState::Entry>();
    entry->FileName = FileName;
    entry->Getter = std::move(Getter);
    std::lock_guard lock(FState->Mutex);
    FState->Entries.push_back(std::move(entry));
    if (!FState->Running) {
        FState->Running = true;
        // The thread holds the state: it outlives the reader when it is
        // still reading as the reader goes.
        std::thread([state = FState] { state->Run(); }).detach();
    }
    FState->Work.notify_one();
}

bool TKvoFoundReader::TakeFirst(TKvoReadSong& Out) {
    std::lock_guard lock(FState->Mutex);
    TState& s = *FState;
    if (s.Entries.empty() || !s.Entries.front()->Done) {
        s.WantWake = true;
        return false;
    }
    Out = std::move(s.Entries.front()->Song);
    s.Entries.pop_front();
    if (s.NextToRead > 0) --s.NextToRead;
    return true;
}

void TKvoFoundReader::Clear() {
    std::lock_guard lock(FState->Mutex);
    // One being read stays the thread's until it is through.
    FState->Entries.clear();
    FState->NextToRead = 0;
    FState->WantWake = false;
}

bool TKvoFoundReader::Empty() const {
    std::lock_guard lock(FState->Mutex);
    return FState->Entries.empty();
}
