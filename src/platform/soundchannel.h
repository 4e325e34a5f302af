#pragma once
// The state one decoded sound shares between its decoder thread (writer),
// the audio callback (reader) and the owning stream object: a ring buffer of
// interleaved stereo float samples at the device rate, the gains, and the
// count of frames handed to the device, which is the position heard.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct SoundChannel {
    explicit SoundChannel(size_t capacityFrames);

    // Device side: adds up to `frames` frames (scaled by the gains) into
    // `out`; nothing while not playing or while a seek is under way. Returns
    // the frames taken.
    size_t MixInto(float* out, size_t frames);

    // Decoder side: copies as many frames as fit; returns how many.
    size_t Write(const float* data, size_t frames);
    size_t FreeFrames();
    // Drops everything buffered and makes `frame` the position heard.
    void Reset(int64_t frame);
    // Frames buffered but not yet heard.
    size_t Buffered();

    // Decoder side: sleeps until half the ring is free, a seek is asked for
    // or the channel is closed. There is no time limit: the device signals
    // when it has freed the room, and the requests signal as they come, so
    // a full ring costs the decoder no wake-ups. The device wakes the decoder
    // only once half the ring is free, so the decoder fills it in large
    // pieces instead of trading every device buffer with it. Answers whether
    // half the ring is free now.
    bool WaitForRoom();
    // Decoder side: sleeps until the device has heard up to `frame` (the end
    // of what was decoded), a seek is asked for or the channel is closed.
    void WaitUntilHeard(int64_t frame);
    // Owner side: the decoder is asked to finish; no more frames are heard
    // and no wait sleeps any more.
    void Close();
    // Position heard, in device frames.
    int64_t HeardFrame();
    // The decoder sleeps in WaitForRoom or WaitUntilHeard.
    bool DecoderSleeps();

    void SetGains(float left, float right) {
        gainLeft.store(left);
        gainRight.store(right);
    }

    std::mutex mutex;
    // Signalled when room is freed or the frame waited for was heard, and
    // on seek requests and Close. Whoever signals sets its flag under
    // `mutex` first, so a decoder about to sleep cannot miss it.
    std::condition_variable changed;

    std::atomic<bool> playing{false};
    std::atomic<bool> seekPending{false};  // set under `mutex`
    std::atomic<bool> closed{false};       // set under `mutex`
    // The decoder will write no more (end of the data or a break): the last
    // frames may be taken even when they do not fill the device's buffer.
    // Before that a short ring gives a whole buffer of silence rather than a
    // few stray frames of it.
    std::atomic<bool> inputEnded{false};
    std::atomic<float> gainLeft{1.0f};
    std::atomic<float> gainRight{1.0f};

private:
    std::vector<float> ring_;
    size_t capacity_;
    size_t readIndex_ = 0;
    std::atomic<size_t> filled_{0};  // changed under `mutex`; the device looks first without it
    int64_t baseFrame_ = 0;
    int64_t heardFrames_ = 0;
    enum : int { kNoWaiter, kWaitHalfFree, kWaitHeard };
    int waiter_ = kNoWaiter;   // under `mutex`
    int64_t heardTarget_ = 0;  // under `mutex`, for kWaitHeard
};
