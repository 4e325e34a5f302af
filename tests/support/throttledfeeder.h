#pragma once
// A stand-in for a download that is still running: serves a file's bytes to
// a reader on another thread, releasing them a chunk at a time from a timer
// on the main thread. Reads block until their bytes are released, like the
// play cache's.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace audiotest {

class ThrottledFeeder : public QObject {
public:
    // `chunk` bytes are released every `intervalMs`.
    ThrottledFeeder(const QString& path, qint64 chunk, int intervalMs);

    // Releases everything at once.
    void CompleteNow();
    // Stops releasing at `limit` bytes and marks the data complete there,
    // while Size still answers the whole file's size (a broken transfer).
    void BreakOffAt(qint64 limit);

    // Releases nothing beyond `limit` bytes until CompleteNow (a download
    // that has not got further yet, however late the test runs).
    void HoldAt(qint64 limit);

    // Every seek is refused from now on (a source that cannot seek).
    void RefuseSeeks() { refuseAll_ = true; }

    // The reader's side.
    void Close();
    qint64 Read(char* buffer, qint64 count);
    qint64 Query(qint64 count);
    qint64 Size() const { return data_.size(); }
    bool Seek(qint64 offset);

    qint64 Released();
    int refusedSeeks() const { return refusedSeeks_; }
    int closeCount() const { return closeCount_; }

private:
    void Tick();

    QByteArray data_;
    qint64 chunk_;
    QTimer timer_;
    std::mutex lock_;
    std::condition_variable cv_;
    qint64 released_ = 0;
    qint64 end_;        // the data stops here
    qint64 hold_ = -1;  // nothing is released beyond this while >= 0
    qint64 pos_ = 0;
    bool closed_ = false;
    bool refuseAll_ = false;
    int refusedSeeks_ = 0;
    int closeCount_ = 0;
};

}  // namespace audiotest
