/*
 * Moves stereo frames from the decoder to the device through a fixed ring. Write appends behind
 * the buffered frames, MixInto takes them from the front and counts them as heard, and Reset
 * starts again at a new position. The decoder sleeps in one of two waits and records which in
 * waiter_, so MixInto can tell whether a wake-up is due.
 */
#include "platform/soundchannel.h"

#include <algorithm>

// Indexes and counts are in frames; a frame is two floats, hence the factor 2 at each ring access.
SoundChannel::SoundChannel(size_t capacityFrames) : ring_(capacityFrames * 2), capacity_(capacityFrames) {}

size_t SoundChannel::MixInto(float* out, size_t frames) {
    if (!playing.load() || seekPending.load()) return 0;
    // Not enough to take yet: answered without the lock, so a device that
    // asks far more often than the decoder writes never holds it up.
    if (filled_.load() < frames && !inputEnded.load()) return 0;
    const float gl = gainLeft.load();
    const float gr = gainRight.load();
    size_t taken = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Asked again because a seek, Reset or Close may have come between the first look and the
        // lock.
        if (!playing.load() || seekPending.load()) return 0;
        if (filled_ < frames && !inputEnded.load()) return 0;
        // With 300 frames buffered and 1024 asked for, this is reached only after inputEnded, and
        // gives 300.
        const size_t n = std::min(frames, filled_.load());
        while (taken < n) {
            // Stops at the ring's end: with capacity 1000, readIndex_ 900 and n 300, it takes 100
            // frames, then 200 from index 0.
            const size_t chunk = std::min(n - taken, capacity_ - readIndex_);
            const float* src = ring_.data() + readIndex_ * 2;
            float* dst = out + taken * 2;
            for (size_t i = 0; i < chunk; ++i) {
                dst[2 * i] += src[2 * i] * gl;
                dst[2 * i + 1] += src[2 * i + 1] * gr;
            }
            readIndex_ = (readIndex_ + chunk) % capacity_;
            taken += chunk;
        }
        filled_ -= taken;
        heardFrames_ += static_cast<int64_t>(taken);
        // The device runs every few milliseconds: it wakes the decoder only
        // when that is waiting, and then only when it has work worth waking for.
        wake = taken && ((waiter_ == kWaitHeard && baseFrame_ + heardFrames_ >= heardTarget_) ||
                         (waiter_ == kWaitHalfFree && capacity_ - filled_ >= capacity_ / 2));
        // Cleared so that later callbacks do not signal again before the decoder's next wait.
        if (wake) waiter_ = kNoWaiter;
    }
    if (wake) changed.notify_all();
    return taken;
}

size_t SoundChannel::Write(const float* data, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    const size_t room = capacity_ - filled_;
    const size_t n = std::min(frames, room);
    // The write position is derived, not stored: readIndex_ 900 plus 300 filled in a ring of 1000
    // gives 200.
    size_t writeIndex = (readIndex_ + filled_) % capacity_;
    size_t done = 0;
    while (done < n) {
        const size_t chunk = std::min(n - done, capacity_ - writeIndex);
        std::copy(data + done * 2, data + (done + chunk) * 2, ring_.begin() + writeIndex * 2);
        writeIndex = (writeIndex + chunk) % capacity_;
        done += chunk;
    }
    filled_ += n;
    return n;
}

size_t SoundChannel::FreeFrames() {
    std::lock_guard<std::mutex> lock(mutex);
    return capacity_ - filled_;
}

void SoundChannel::Reset(int64_t frame) {
    std::lock_guard<std::mutex> lock(mutex);
    readIndex_ = 0;
    filled_ = 0;
    baseFrame_ = frame;
    heardFrames_ = 0;
    // Otherwise the device would take the first few frames after a seek as if they were a sound's
    // last.
    inputEnded = false;
}

bool SoundChannel::WaitForRoom() {
    std::unique_lock<std::mutex> lock(mutex);
    const auto halfFree = [this] { return capacity_ - filled_ >= capacity_ / 2; };
    waiter_ = kWaitHalfFree;
    changed.wait(lock, [&] { return closed.load() || seekPending.load() || halfFree(); });
    waiter_ = kNoWaiter;
    // Asked anew, since a close or a seek can end the wait with the ring still full.
    return halfFree();
}

void SoundChannel::WaitUntilHeard(int64_t frame) {
    std::unique_lock<std::mutex> lock(mutex);
    waiter_ = kWaitHeard;
    heardTarget_ = frame;
    changed.wait(lock, [&] { return closed.load() || seekPending.load() || baseFrame_ + heardFrames_ >= frame; });
    waiter_ = kNoWaiter;
}

void SoundChannel::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        playing = false;
    }
    changed.notify_all();
}

size_t SoundChannel::Buffered() {
    std::lock_guard<std::mutex> lock(mutex);
    return filled_;
}

int64_t SoundChannel::HeardFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    // After Reset(44100) and 512 frames taken, this is 44612.
    return baseFrame_ + heardFrames_;
}

bool SoundChannel::DecoderSleeps() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiter_ != kNoWaiter;
}
