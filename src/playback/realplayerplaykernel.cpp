#include "playback/realplayerplaykernel.h"

#include "platform/mediaplayercontrol.h"
#include "playback/playcore.h"

#include <algorithm>
#include <cmath>

TKvoRealPlayerPlayKernel::TKvoRealPlayerPlayKernel(TUltraComponent* Owner) : TKvoPlayKernelObject(Owner) {
    Kind = 2;
    VolumeMin = 0;
    VolumeMax = 99;
    PanMin = 0;
    PanMax = 100;
}

TKvoRealPlayerPlayKernel::~TKvoRealPlayerPlayKernel() {
    Close();
    Timer->stop();
}

void TKvoRealPlayerPlayKernel::SetControl(std::unique_ptr<MediaPlayerControl> Control) {
    FControl = std::move(Control);
    if (!FControl) return;
    FControl->OnStatus = [this](const QString& Text) { DoMessage(Text); };
    FControl->OnStateChange = [this](MediaPlayerControl::State s) { StateChange(static_cast<int>(s)); };
    FControl->SetVolume(static_cast<int>(std::lround(FVolume * 100.0 / 99.0)));
}

bool TKvoRealPlayerPlayKernel::Open() {
    TKvoPlayKernelObject::Open();
    if (!FControl) SetControl(std::make_unique<MediaPlayerControl>());
    FOpenOk = FControl->Open(FileName);
    DoOpened();
    return FOpenOk;
}

void TKvoRealPlayerPlayKernel::Play() {
    if (Playing) return;
    if (FControl && FOpenOk) {
        FControl->Play();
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
    if (FControl) FControl->Pause();
}

void TKvoRealPlayerPlayKernel::Resume() {
    if (Playing) return;
    TKvoPlayKernelObject::Resume();
    if (FControl && FOpenOk) FControl->Play();
}

void TKvoRealPlayerPlayKernel::Stop() {
    if (!Playing) return;
    TKvoPlayKernelObject::Stop();
    if (FControl) FControl->Stop();
}

void TKvoRealPlayerPlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    if (FControl) {
        FControl->OnStateChange = nullptr;
        FControl->OnStatus = nullptr;
        FControl.reset();
    }
    FOpenOk = false;
    DoClosed();
}

int64_t TKvoRealPlayerPlayKernel::GetLength() {
    if (!FControl) return 0;
    return std::max<qint64>(0, FControl->DurationMs());
}

int64_t TKvoRealPlayerPlayKernel::GetPosition() {
    if (!FControl) return 0;
    const qint64 ms = FControl->PositionMs();
    if (ms < 0) {
        if (Core) Core->RequestReplay(LastGoodPosition);
        return 0;
    }
    LastGoodPosition = ms;
    return ms;
}

void TKvoRealPlayerPlayKernel::SetPosition(int64_t Position) {
    TKvoPlayKernelObject::SetPosition(Position);
    if (FControl) FControl->SetPositionMs(Position);
}

int32_t TKvoRealPlayerPlayKernel::GetVolume() { return FVolume; }

void TKvoRealPlayerPlayKernel::SetVolume(int32_t Value) {
    FVolume = std::clamp(Value, VolumeMin, VolumeMax);
    if (FControl) FControl->SetVolume(static_cast<int>(std::lround(FVolume * 100.0 / 99.0)));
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
    case S::Failed:
        Fail();
        break;
    default:
        break;
    }
}
