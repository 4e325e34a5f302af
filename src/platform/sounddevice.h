#pragma once
// The one sound output of the process: SDL's default audio device, fed by an
// audio callback that mixes every playing sound channel. Decoding never runs
// in the callback; channels hand over ready samples from their ring buffers.
#include <QString>
#include <memory>

struct SoundChannel;

class SoundDevice {
public:
    // Output format of the device and of every channel's ring buffer.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Opens the default output once (later calls only report). When the
    // default output cannot be opened, the other real drivers are tried; the
    // answer is false only when no output can be opened at all.
    //
    // Once started, the output rests while it has nothing to play: about a
    // second after the last channel paused, left or ran dry, the device is
    // closed (a paused SDL device would go on taking silence), and the next
    // Wake opens it again, on the driver the person set first.
    static bool Start();
    // Started and not shut down since, whether the device is open or resting.
    static bool IsStarted();
    // Started, with the device closed for want of sound.
    static bool IsResting();
    // A channel is about to be heard (it plays, or seeks while playing): a
    // resting output opens again now, so its next buffer carries the sound;
    // one never opened is started. False when no output could be opened
    // (LastError says why); the next Wake tries again.
    static bool Wake();
    // A channel stopped playing: the output starts counting towards its rest.
    static void Poke();
    // Closes the output. Channels stay attached and are heard again after the
    // next Start (tests start again with another capture file).
    static void Shutdown();
    // The text of the last failure to open an output.
    static QString LastError();
    // Frames the device takes at a time (one period), as asked for until an
    // output is open.
    static int PeriodFrames();

    // Channels are heard while attached and playing.
    static void Attach(const std::shared_ptr<SoundChannel>& channel);
    static void Detach(const SoundChannel* channel);
};
