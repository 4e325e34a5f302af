#pragma once
// Memory for a large save's parts, made and touched on a thread of its own
// a few buffers ahead of the slices: the main thread then writes into pages
// that are there already. Meeting each fresh page in its turn (a fault and
// the page cleared) is most of what a large save costs the main thread.
#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Large buffers are asked to be backed by huge pages where the system
// leaves that to the program: one fault then brings 2 MB instead of 4 KB,
// and on some machines each fault costs tens of microseconds.
void AdviseHugePages(QByteArray& Bytes);

// Where the slices of a save find the memory of their next part.
class TKvoSaveRoomSource {
public:
    virtual ~TKvoSaveRoomSource() = default;
    // A prepared room, or an empty array when none is ready (then, with
    // Wake, the source tells its owner once one is).
    virtual QByteArray Take(bool Wake) = 0;
};

class TKvoSaveRooms : public TKvoSaveRoomSource {
public:
    // Two huge pages at least lie wholly inside a room (see Prepare).
    static constexpr qsizetype kSize = qsizetype(6) << 20;
    // A part is cut when it holds this much: the child written after the
    // check still fits in the room.
    static constexpr qsizetype kFill = kSize - (qsizetype(64) << 10);

    // Ready runs on the preparing thread when a room comes after Take found
    // none (with Wake); never once the rooms are destroyed.
    explicit TKvoSaveRooms(std::function<void()> Ready);
    ~TKvoSaveRooms() override;
    QByteArray Take(bool Wake) override;

private:
    static constexpr size_t kAhead = 3;
    static constexpr qsizetype kStep = qsizetype(256) << 10;

    struct TState {
        std::function<void()> Ready;
        std::mutex Mutex;
        std::condition_variable Room;
        std::deque<QByteArray> Rooms;
        bool Stopped = false;
        bool Wake = false;
    };

    static void Prepare(TState& S);

    std::shared_ptr<TState> FState;
};
