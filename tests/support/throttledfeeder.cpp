/*
 * Loads the whole file into memory, then lets a timer push the mark released_ forward, while a
 * reader waits on a condition variable until that mark passes its position, reaches end_, or the
 * feeder is closed. One mutex guards the marks, and changes that can free a waiting reader notify
 * it after unlocking.
 */
#include "support/throttledfeeder.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace audiotest {

ThrottledFeeder::ThrottledFeeder(const QString& path, qint64 chunk, int intervalMs) : chunk_(chunk) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) data_ = f.readAll();
    end_ = data_.size();
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(intervalMs);
}

void ThrottledFeeder::Tick() {
    {
        std::lock_guard<std::mutex> g(lock_);
        qint64 next = std::min(end_, released_ + chunk_);
        // The outer max keeps the mark from moving back: with 250 released and chunks of 100, a
        // hold at 300 gives 300, but a hold at 200 leaves 250.
        if (hold_ >= 0) next = std::max(released_, std::min(next, hold_));
        released_ = next;
        if (released_ >= end_) timer_.stop();
    }
    cv_.notify_all();
}

void ThrottledFeeder::CompleteNow() {
    {
        std::lock_guard<std::mutex> g(lock_);
        end_ = data_.size();
        released_ = end_;
        hold_ = -1;
    }
    timer_.stop();
    cv_.notify_all();
}

// Wakes no reader, because changing the hold releases no bytes by itself.
void ThrottledFeeder::HoldAt(qint64 limit) {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = std::max<qint64>(0, limit);
}

void ThrottledFeeder::BreakOffAt(qint64 limit) {
    {
        std::lock_guard<std::mutex> g(lock_);
        end_ = std::min<qint64>(limit, data_.size());
        released_ = std::min(released_, end_);
    }
    cv_.notify_all();
}

void ThrottledFeeder::Close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
        ++closeCount_;
    }
    cv_.notify_all();
}

qint64 ThrottledFeeder::Read(char* buffer, qint64 count) {
    std::unique_lock<std::mutex> g(lock_);
    // The last condition lets a reader at the end get 0 instead of waiting forever.
    cv_.wait(g, [&] { return closed_ || pos_ < released_ || released_ >= end_; });
    if (closed_) return 0;
    // BreakOffAt can pull released_ below pos_, so a negative difference becomes 0.
    const qint64 n = std::max<qint64>(0, std::min(count, released_ - pos_));
    memcpy(buffer, data_.constData() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

qint64 ThrottledFeeder::Query(qint64 count) {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [&] { return closed_ || pos_ < released_ || released_ >= end_; });
    if (closed_) return 0;
    return std::max<qint64>(0, std::min(count, released_ - pos_));
}

bool ThrottledFeeder::Seek(qint64 offset) {
    std::lock_guard<std::mutex> g(lock_);
    if (refuseAll_ || offset < 0 || offset > released_) {
        ++refusedSeeks_;
        return false;
    }
    pos_ = offset;
    return true;
}

qint64 ThrottledFeeder::Released() {
    std::lock_guard<std::mutex> g(lock_);
    return released_;
}

}  // namespace audiotest
