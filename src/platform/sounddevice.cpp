#include "platform/sounddevice.h"

#include "platform/closeonexec.h"
#include "platform/soundchannel.h"

#include "platform/sdlapi.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kAskedPeriod = 1024;
// SDL keeps a paused device running on silence; an output that has had
// nothing to play for this long is closed instead, and opened again by the
// next channel that plays. The wait spares the track changes, where one
// song stops just before the next starts.
constexpr std::chrono::milliseconds kRestAfter{1000};
// How often an open output looks whether a channel still playing has run
// dry (a song at its end that nobody paused): pauses and detaches tell it
// at once.
constexpr std::chrono::milliseconds kDryCheck{1000};

struct DeviceState {
    std::mutex lock;  // guards the fields below on the API side
    SDL_AudioDeviceID device = 0;
    std::atomic<int> periodFrames{kAskedPeriod};
    bool subsystemUp = false;
    bool driverChosenByUs = false;  // SDL_AudioInit called directly
    bool started = false;           // Start succeeded, no Shutdown since: the output is open or resting
    QString lastError;
    // The thread that closes the output once nothing has played for
    // kRestAfter; woken (under `lock`) when channels pause, play or leave.
    std::thread restWatcher;
    std::condition_variable restWake;
    bool restPoked = false;
    bool restStop = false;
    // The channels heard, under their own lock (taken by the callback for
    // the length of one mix; SDL's device lock is not relied on, some
    // drivers skip it).
    std::mutex channelsLock;
    std::vector<std::shared_ptr<SoundChannel>> channels;
    std::vector<float> mix;
};

DeviceState& SharedDeviceState() {
    static DeviceState* state = new DeviceState;  // lives as long as the process
    return *state;
}

void AudioCallback(void*, Uint8* stream, int len) {
    DeviceState& st = SharedDeviceState();
    const size_t frames = static_cast<size_t>(len) / (sizeof(int16_t) * SoundDevice::kChannels);
    if (st.mix.size() < frames * 2) st.mix.resize(frames * 2);
    std::fill(st.mix.begin(), st.mix.begin() + frames * 2, 0.0f);
    {
        std::lock_guard<std::mutex> guard(st.channelsLock);
        for (const auto& ch : st.channels) ch->MixInto(st.mix.data(), frames);
    }
    auto* out = reinterpret_cast<int16_t*>(stream);
    for (size_t i = 0; i < frames * 2; ++i) {
        const long v = std::lrintf(st.mix[i] * 32768.0f);
        out[i] = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
    }
}

// A channel that would be heard if the output ran: playing, and not run dry
// at the end of its sound (a seek asked for fills it again).
bool AnyChannelToHear(DeviceState& st) {
    std::lock_guard<std::mutex> guard(st.channelsLock);
    for (const auto& ch : st.channels) {
        if (!ch->playing.load() || ch->closed.load()) continue;
        if (ch->seekPending.load() || !ch->inputEnded.load() || ch->Buffered() > 0) return true;
    }
    return false;
}

void CloseOutput(DeviceState& st) {
    if (!st.device) return;
    Sdl().SDL_CloseAudioDevice(st.device);
    st.device = 0;
}

void WatchForRest(DeviceState* st) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(st->lock);
    std::optional<Clock::time_point> quietSince;
    const auto poked = [st] { return st->restStop || st->restPoked; };
    while (!st->restStop) {
        st->restPoked = false;
        if (!st->device) {
            quietSince.reset();
            st->restWake.wait(lock, poked);
            continue;
        }
        if (AnyChannelToHear(*st)) {
            quietSince.reset();
            st->restWake.wait_for(lock, kDryCheck, poked);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!quietSince) quietSince = now;
        if (now - *quietSince >= kRestAfter) {
            CloseOutput(*st);
            quietSince.reset();
            continue;
        }
        st->restWake.wait_until(lock, *quietSince + kRestAfter, poked);
    }
}

void PokeWatcher(DeviceState& st) {
    st.restPoked = true;
    st.restWake.notify_all();
}

bool OpenWithCurrentDriver(DeviceState& st) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = SoundDevice::kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = SoundDevice::kChannels;
    want.samples = kAskedPeriod;
    want.callback = AudioCallback;
    // No format changes allowed: SDL converts to whatever the hardware takes,
    // so the callback always writes 44100 Hz stereo 16-bit.
    st.device = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!st.device) {
        st.lastError = QString::fromUtf8(Sdl().SDL_GetError());
        return false;
    }
    if (have.samples > 0) st.periodFrames = have.samples;
    Sdl().SDL_PauseAudioDevice(st.device, 0);
    // Drivers open files and sockets of their own without close-on-exec.
    CloseOnExec::MarkAll();
    return true;
}

bool IsTestDriver(const QByteArray& name) { return name == "disk" || name == "dummy"; }

// Opens the output, the driver the person set (SDL_AUDIODRIVER) first, else
// the one in use (SDL's own choice when none is set), else another real
// driver. The test drivers (disk, dummy) are used only when asked for by
// name, and a person who asked for one gets it or nothing: sound meant for a
// file never turns up on the speakers. When nothing opens, the first driver
// of that order is put back in place, so the next try starts from it again,
// and its failure is the one told. Under st.lock, with the audio subsystem
// up.
bool OpenOutput(DeviceState& st) {
    const QByteArray asked = qgetenv("SDL_AUDIODRIVER").trimmed();
    const char* inUse = Sdl().SDL_GetCurrentAudioDriver();
    QByteArray current = inUse ? QByteArray(inUse) : QByteArray();
    std::vector<QByteArray> order;
    const auto add = [&order](const QByteArray& name) {
        if (!name.isEmpty() && std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    add(asked);
    add(current);
    if (!IsTestDriver(asked)) {
        const int count = Sdl().SDL_GetNumAudioDrivers();
        for (int i = 0; i < count; ++i) {
            const char* name = Sdl().SDL_GetAudioDriver(i);
            if (name && !IsTestDriver(name)) add(name);
        }
    }
    std::optional<QString> firstError;
    for (const QByteArray& driver : order) {
        if (driver != current) {
            // SDL_AudioInit shuts the driver in use down first.
            current.clear();
            if (Sdl().SDL_AudioInit(driver.constData()) != 0) {
                st.lastError = QString::fromUtf8(Sdl().SDL_GetError());
                if (!firstError) firstError = st.lastError;
                continue;
            }
            st.driverChosenByUs = true;
            current = driver;
        }
        if (OpenWithCurrentDriver(st)) return true;
        if (!firstError) firstError = st.lastError;
    }
    if (!order.empty() && current != order.front() && Sdl().SDL_AudioInit(order.front().constData()) == 0)
        st.driverChosenByUs = true;
    if (firstError) st.lastError = *firstError;
    return false;
}

}  // namespace

bool SoundDevice::Start() {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.started) return true;
    if (!Sdl().Loaded) {
        st.lastError = QStringLiteral("cannot load SDL: %1").arg(Sdl().Error);
        return false;
    }
    if (!st.subsystemUp) {
        if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) st.lastError = QString::fromUtf8(Sdl().SDL_GetError());
        else st.subsystemUp = true;
    }
    if (!OpenOutput(st)) return false;
    st.started = true;
    if (!st.restWatcher.joinable()) {
        st.restStop = false;
        st.restWatcher = std::thread(WatchForRest, &st);
    }
    return true;
}

bool SoundDevice::IsStarted() {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.started;
}

bool SoundDevice::IsResting() {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.started && !st.device;
}

bool SoundDevice::Wake() {
    DeviceState& st = SharedDeviceState();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        if (st.started) {
            PokeWatcher(st);
            return st.device || OpenOutput(st);
        }
    }
    // No output was ever opened (or the first open failed): a channel about
    // to be heard is the moment to try again.
    return Start();
}

void SoundDevice::Poke() {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.lock);
    PokeWatcher(st);
}

void SoundDevice::Shutdown() {
    DeviceState& st = SharedDeviceState();
    std::thread watcher;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        CloseOutput(st);
        st.started = false;
        if (st.driverChosenByUs) {
            Sdl().SDL_AudioQuit();
            st.driverChosenByUs = false;
        }
        if (st.subsystemUp) {
            Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            st.subsystemUp = false;
        }
        st.restStop = true;
        st.restWake.notify_all();
        watcher = std::move(st.restWatcher);
    }
    if (watcher.joinable()) watcher.join();
}

int SoundDevice::PeriodFrames() { return SharedDeviceState().periodFrames.load(); }

QString SoundDevice::LastError() {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.lastError;
}

void SoundDevice::Attach(const std::shared_ptr<SoundChannel>& channel) {
    DeviceState& st = SharedDeviceState();
    std::lock_guard<std::mutex> guard(st.channelsLock);
    st.channels.push_back(channel);
}

void SoundDevice::Detach(const SoundChannel* channel) {
    DeviceState& st = SharedDeviceState();
    std::shared_ptr<SoundChannel> last;  // released outside the lock
    {
        std::lock_guard<std::mutex> guard(st.channelsLock);
        for (auto it = st.channels.begin(); it != st.channels.end(); ++it) {
            if (it->get() == channel) {
                last = std::move(*it);
                st.channels.erase(it);
                break;
            }
        }
    }
    Poke();
}
