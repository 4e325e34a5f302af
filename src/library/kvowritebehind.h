#pragma once
// Data files written behind the main thread. A small record (the listening
// habits a song start changes) is made in memory on the main thread, and a
// thread of its own puts the bytes in place (a synced temporary file renamed
// over the old one; nothing when the file holds them already), so the
// window never waits for the disk. Writes keep their order: bytes given for
// a file while older bytes of it still wait replace them, and one write
// runs at a time. WaitFor finishes everything given: before a save that
// writes the same files itself (the library's close) and at the quit.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TKvoWriteBehind {
public:
    TKvoWriteBehind() = default;
    // Finishes what was given (WaitFor), then ends the thread.
    ~TKvoWriteBehind();
    TKvoWriteBehind(const TKvoWriteBehind&) = delete;
    TKvoWriteBehind& operator=(const TKvoWriteBehind&) = delete;

    // Puts the bytes in place on the writer's thread (unset: a synced
    // replace of the file, skipped when it holds them already); raises
    // what went wrong.
    std::function<void(const QString& FileName, const QByteArray& Bytes, uint64_t Ticket)> Put;

    // Hands Bytes over to be put in place of FileName; returns at once.
    // Ticket goes to Put with them.
    void Write(const QString& FileName, QByteArray Bytes, uint64_t Ticket = 0);
    // Runs Job on the writer's thread after what was given before it.
    void Run(std::function<void()> Job);
    // Waits until everything given is written (or failed: the old file then
    // stays, and the log says why).
    void WaitFor();

private:
    void Loop();

    std::mutex FLock;
    std::condition_variable FChanged;
    struct TWaiting {
        QString FileName;
        QByteArray Bytes;
        uint64_t Ticket = 0;
        std::function<void()> Job;
    };
    void Start();
    std::vector<TWaiting> FWaiting;
    bool FWriting = false;
    bool FStop = false;
    std::thread FThread;
};
