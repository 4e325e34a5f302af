/*
 * Plays through a MediaPlayerControl, whose state reports drive the base's flags, completion and
 * failure. Open makes the player if there is none and records in FOpenOk whether the name opened;
 * Play needs that flag, and Close drops both. The volume is kept here, so it outlives each player.
 */
#include "playback/realplayerplaykernel.h"

#include "platform/mediaplayercontrol.h"

#include <algorithm>
#include <cmath>

TKvoRealPlayerPlayKernel::TKvoRealPlayerPlayKernel(TUltraComponent* Owner) : TKvoMediaPlayerKernel(Owner) {
    Kind = 2;
    VolumeMin = 0;
    VolumeMax = 99;
    PanMin = 0;
    PanMax = 100;
}

TKvoRealPlayerPlayKernel::~TKvoRealPlayerPlayKernel() {
    // Needed here: the base destructor can no longer reach this class's Close.
    Close();
    Timer->stop();
}

void TKvoRealPlayerPlayKernel::SetControl(std::unique_ptr<MediaPlayerControl> Control) {
    FPlayer = std::move(Control);
    if (!FPlayer) return;
    FPlayer->OnStatus = [this](const QString& Text) { DoMessage(Text); };
    FPlayer->OnStateChange = [this](MediaPlayerControl::State s) { StateChange(static_cast<int>(s)); };
    // Maps 0..99 onto 0..100: 50 gives about 50.5, rounded to 51.
    FPlayer->SetVolume(static_cast<int>(std::lround(FVolume * 100.0 / 99.0)));
}

bool TKvoRealPlayerPlayKernel::Open() {
    // Goes first, since it closes a song still open, and that frees the player tested next.
    TKvoPlayKernelObject::Open();
    if (!FPlayer) SetControl(std::make_unique<MediaPlayerControl>());
    FOpenOk = FPlayer->Open(FileName);
    DoOpened();
    return FOpenOk;
}

void TKvoRealPlayerPlayKernel::Play() {
    if (Playing) return;
    if (FPlayer && FOpenOk) {
        FPlayer->Play();
        DoAfterPlay();
        TKvoPlayKernelObject::Play();
        return;
    }
    // Nothing opened: a failure, never a song playing at length 0.
    Fail();
}

void TKvoRealPlayerPlayKernel::Pause() {
    if (!Playing) return;
    TKvoPlayKernelObject::Pause();
    if (FPlayer) FPlayer->Pause();
}

void TKvoRealPlayerPlayKernel::Resume() {
    if (Playing) return;
    TKvoPlayKernelObject::Resume();
    if (FPlayer && FOpenOk) FPlayer->Play();
}

void TKvoRealPlayerPlayKernel::Stop() {
    if (!Playing) return;
    // Playing is cleared before the player stops, so an Ended report caused by stopping is not
    // taken for a completed song.
    TKvoPlayKernelObject::Stop();
    if (FPlayer) FPlayer->Stop();
}

void TKvoRealPlayerPlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    if (FPlayer) {
        // Unhooked first, so a report sent while the player is destroyed cannot reach this kernel.
        FPlayer->OnStateChange = nullptr;
        FPlayer->OnStatus = nullptr;
        FPlayer.reset();
    }
    FOpenOk = false;
    DoClosed();
}

int64_t TKvoRealPlayerPlayKernel::GetLength() {
    if (!FPlayer) return 0;
    return std::max<qint64>(0, FPlayer->DurationMs());
}

int32_t TKvoRealPlayerPlayKernel::GetVolume() { return FVolume; }

void TKvoRealPlayerPlayKernel::SetVolume(int32_t Value) {
    FVolume = std::clamp(Value, VolumeMin, VolumeMax);
    if (FPlayer) FPlayer->SetVolume(static_cast<int>(std::lround(FVolume * 100.0 / 99.0)));
}

void TKvoRealPlayerPlayKernel::StateChange(int State) {
    using S = MediaPlayerControl::State;
    switch (static_cast<S>(State)) {
    case S::Ended:
        // The clip played to its end.
        if (Playing) DoComplete();
        break;
    case S::Playing:
        // A start the player made by itself is adopted.
        if (!Playing) TKvoPlayKernelObject::Play();
        break;
    case S::Failed: Fail(); break;
    default: break;
    }
}
