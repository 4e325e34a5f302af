#pragma once
// The single playback facade: given a media name (a local file, an address,
// or a name standing for a song still downloading) it picks a back end,
// keeps volume and pan in that back end's range, forwards the transport
// commands, and turns the back ends' notifications into events fired from
// the main loop.
//
// Songs that are no existing file are read through the six stream events
// (the play cache serves them). They are called on the sound engine's
// decoder thread, never on the main thread: OnStreamRead may block until its
// bytes are there, and must return (with 0) once OnStreamClose has run;
// OnStreamQuery answers how many of `count` bytes can be read now (it may
// wait for the first of them); OnStreamSeek answers false for an offset
// whose bytes are not at hand, and the song then goes on where it was.
#include "foundation/ultracomponent.h"
#include "playback/playkernelobject.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TUltraMessageWindow;
struct TMessage;

// One int32 setting with the default -1; held by the core, read by nothing.
class TKvoPlayerAudioSettings : public TUltraComponent {
public:
    using TUltraComponent::TUltraComponent;
    int32_t Value = -1;
};

using TKvoCoreIntEvent = std::function<void(TKvoPlayCore* Core, int Value)>;
using TKvoCoreNotifyEvent = std::function<void(TKvoPlayCore* Core)>;

class TKvoPlayCore : public TUltraComponent {
public:
    explicit TKvoPlayCore(TUltraComponent* Owner = nullptr);
    ~TKvoPlayCore() override;

    // Back ends: created on first use and kept for the core's life. The
    // Windows Media, Real and Flash ones come from their factories.
    TKvoPlayKernelObject* Kernel = nullptr;
    std::unique_ptr<TKvoPlayKernelObject> BassKernel;
    std::unique_ptr<TKvoPlayKernelObject> BassWmaKernel;
    std::unique_ptr<TKvoPlayKernelObject> RealKernel;
    std::unique_ptr<TKvoPlayKernelObject> FlashKernel;
    std::unique_ptr<TKvoPlayKernelObject> WmpKernel;

    uint8_t Shuffle = 0;
    uint8_t Repeat = 1;
    int32_t VolumeMax = 100;
    int32_t VolumeMin = 0;
    int32_t Volume = 100;
    int32_t PanMax = 100;
    int32_t PanMin = 0;
    int32_t Pan = 50;
    uint8_t FirstPlay = 0;
    uint8_t DirectSoundUsed = 1;
    uint8_t DirectSoundVolumeFixed = 1;
    std::unique_ptr<TKvoPlayerAudioSettings> AudioSettings;
    int64_t LastGoodPosition = 0;

    // Registered message numbers, in registration order.
    unsigned MsgSongSeekChange = 0;
    unsigned MsgSongPlayComplete = 0;
    unsigned MsgAfterSongPlay = 0;
    unsigned MsgSongPlaying = 0;
    unsigned MsgPlayFailed = 0;
    unsigned MsgRePlay = 0;

    // Events.
    TKvoCoreIntEvent OnSeekChange;
    TKvoCoreIntEvent OnPlayComplete;
    TKvoCoreIntEvent OnAfterPlay;
    TKvoCoreIntEvent OnSongPlaying;
    TKvoCoreIntEvent OnPlayFailed;
    std::function<void(TKvoPlayKernelObject* Kernel, const QString& Text)> OnKernelMessage;
    TKvoCoreNotifyEvent OnProtectedContent;
    TKvoCoreNotifyEvent OnClose;
    TKvoCoreIntEvent OnKernelStop;
    TKvoCoreIntEvent OnKernelClosed;
    TKvoKernelNotifyEvent OnOpened;
    std::function<int(TKvoPlayCore* Core)> OnStreamCanCreate;
    std::function<int64_t(TKvoPlayCore* Core)> OnStreamLength;
    TKvoCoreNotifyEvent OnStreamClose;
    std::function<int(TKvoPlayCore* Core, char* Buffer, int Count)> OnStreamRead;
    std::function<int(TKvoPlayCore* Core, int Count)> OnStreamQuery;
    std::function<bool(TKvoPlayCore* Core, int64_t Offset)> OnStreamSeek;

    // Factories of the back ends built elsewhere (Windows Media, Real,
    // Flash); a back end without a factory is not available.
    using TKernelFactory = std::function<std::unique_ptr<TKvoPlayKernelObject>(TKvoPlayCore* Core)>;
    static TKernelFactory BassWmaKernelFactory;
    static TKernelFactory WmpKernelFactory;
    static TKernelFactory RealKernelFactory;
    static TKernelFactory FlashKernelFactory;

    // Replays after stream faults allowed per song; one more fails the song.
    static constexpr int MaxReplaysPerSong = 3;

    void SetFileName(const QString& Name);
    bool Open();
    void Play();
    void PlayNow() { Play(); }
    void Pause();
    void Resume();
    void Stop();
    void Close();
    void Shutdown() { Close(); }
    void SetPosition(uint32_t Position);
    uint32_t GetLength();
    uint32_t GetPosition();
    bool IsPlaying();
    // A song is open in the kernel (playing, paused or stopped), not only named.
    bool IsOpened() const;
    void SetVolume(int32_t Value);
    void SetPan(int32_t Value);
    void SetCacheFile(const QString& Name);
    void SetDirectSoundUsed(bool Value);
    void SetDirectSoundVolumeFixed(bool Value);
    bool IsContentProtected(const QString& Name);
    bool RequestReplay(int64_t Position);

    static uint8_t DetectKernelType(const QString& Name);

    // Kernels post their notifications through here (a queued call to the
    // core's message window, handled from the main loop).
    void PostCoreMessage(unsigned Msg, quintptr WParam = 0);

private:
    TUltraMessageWindow* MessageWindow();
    void HandleMessage(TMessage& Message);
    void Replay();
    void ChooseWindowsMediaKernel(const QString& Name);
    void UseKernel(std::unique_ptr<TKvoPlayKernelObject>& Slot, const TKernelFactory& Factory);
    void UseBassKernel();
    void WireKernel(const QString& Name);
    void RescaleIntoKernel();

    std::unique_ptr<TUltraMessageWindow> FMessageWindow;
    // Volume and pan as exact fractions of their range, as last set by the
    // user, so that rescaling between back ends never drifts.
    int64_t FVolumeNum = 100, FVolumeDen = 100;
    int64_t FPanNum = 50, FPanDen = 100;
    int FReplayCount = 0;
};
