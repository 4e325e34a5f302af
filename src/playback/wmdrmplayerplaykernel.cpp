/*
 * Plays a name through a media player object that is made on demand and reports back through state
 * changes. Open records in FOpenOk whether the player took the name, and Play turns a failed open
 * into a failure. PlayStateChange weighs each reported state against Playing and StopRequested to
 * tell a song's natural end from a requested stop, a lost stream or a failure.
 */
#include "playback/wmdrmplayerplaykernel.h"

#include "platform/mediaplayercontrol.h"
#include "playback/playcore.h"

TKvoWMDRMPlayerPlayKernel::TKvoWMDRMPlayerPlayKernel(TUltraComponent* Owner) : TKvoMediaPlayerKernel(Owner) {
    Kind = 4;
    VolumeMin = 0;
    VolumeMax = 100;
    PanMin = 0;
    PanMax = 100;
    StreamCapable = false;
}

TKvoWMDRMPlayerPlayKernel::~TKvoWMDRMPlayerPlayKernel() {
    // The timer stops before the player is destroyed, so no tick can come in between.
    Timer->stop();
    FPlayer.reset();
}

MediaPlayerControl* TKvoWMDRMPlayerPlayKernel::WMPPlayer() {
    if (!FPlayer) {
        FPlayer = std::make_unique<MediaPlayerControl>();
        FPlayer->OnStateChange = [this](MediaPlayerControl::State s) { PlayStateChange(static_cast<int>(s)); };
        FPlayer->OnStatus = [](const QString&) {};
    }
    return FPlayer.get();
}

bool TKvoWMDRMPlayerPlayKernel::Open() {
    TKvoPlayKernelObject::Open();
    FOpenOk = false;
    // No rights management here: a protected file cannot be played.
    if (!(Core && Core->IsContentProtected(FileName))) FOpenOk = WMPPlayer()->Open(FileName);
    // Runs after a failed open too; the result is told by the return value and later by Play.
    DoOpened();
    return FOpenOk;
}

void TKvoWMDRMPlayerPlayKernel::Play() {
    if (Playing) return;
    TKvoPlayKernelObject::Play();
    if (!FOpenOk) {
        // Whatever could not be opened is a failure, not a silent song.
        Fail();
        return;
    }
    // Left true from an earlier Stop, this would keep the Stopped state of the new song from
    // completing it.
    StopRequested = false;
    WMPPlayer()->Play();
    DoAfterPlay();
}

void TKvoWMDRMPlayerPlayKernel::Pause() {
    if (!Playing) return;
    if (FPlayer) FPlayer->Pause();
    TKvoPlayKernelObject::Pause();
}

void TKvoWMDRMPlayerPlayKernel::Resume() {
    if (Playing) return;
    if (FPlayer && FOpenOk) FPlayer->Play();
    TKvoPlayKernelObject::Resume();
}

void TKvoWMDRMPlayerPlayKernel::Stop() {
    if (!Playing) return;
    // Set before the player is told to stop, so that the Stopped state this brings is not taken
    // for the end of the song.
    StopRequested = true;
    TKvoPlayKernelObject::Stop();
    if (FPlayer) FPlayer->Stop();
}

void TKvoWMDRMPlayerPlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    if (FPlayer) FPlayer->Close();
    // From here Play fails until another Open succeeds.
    FOpenOk = false;
    DoClosed();
}

int64_t TKvoWMDRMPlayerPlayKernel::GetLength() { return FPlayer ? KeptTime(FPlayer->DurationMs()) : 0; }

int32_t TKvoWMDRMPlayerPlayKernel::GetVolume() { return FPlayer ? FPlayer->Volume() : 0; }

// Setting makes the player if there is none yet, while the getters answer a default and make
// nothing.
void TKvoWMDRMPlayerPlayKernel::SetVolume(int32_t Value) { WMPPlayer()->SetVolume(Value); }

int32_t TKvoWMDRMPlayerPlayKernel::GetPan() { return FPlayer ? FPlayer->Balance() : 50; }

// Balance 0..100 with 50 the centre.
void TKvoWMDRMPlayerPlayKernel::SetPan(int32_t Value) { WMPPlayer()->SetBalance(Value); }

void TKvoWMDRMPlayerPlayKernel::PlayStateChange(int State) {
    // A state reported while another is still being handled, for instance from within DoComplete
    // or Fail, is dropped rather than nested.
    if (InStateChange) return;
    InStateChange = true;
    using S = MediaPlayerControl::State;
    switch (static_cast<S>(State)) {
    case S::StreamLost:
        // The player lost the stream mid-song: play it again from a little
        // later; lost before anything was heard, the song failed.
        if (Playing && LastGoodPosition > 0) {
            if (Core) Core->RequestReplay(LastGoodPosition);
        } else if (Playing) {
            Fail();
        }
        break;
    case S::Stopped:
        if (Playing && !StopRequested) DoComplete();
        break;
    case S::Ended:
        // Once: the progress timer may have found the end first.
        if (Playing) DoComplete();
        break;
    case S::Failed: Fail(); break;
    default: break;
    }
    InStateChange = false;
}
