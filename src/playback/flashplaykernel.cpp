/*
 * Plays a movie by steering a FlashMovieControl that Open creates and Close destroys; Play opens
 * the file itself when no usable movie is loaded. Progress is noticed when GetPosition is called:
 * that poll runs the stall check, reports the end and records LastGoodPosition. A PreviousPosition
 * of -1 means there is no earlier frame to compare with, and Play, Stop and SetPosition put it
 * back to that.
 */
#include "playback/flashplaykernel.h"

#include "platform/flashmoviecontrol.h"
#include "playback/mediadetector.h"
#include "playback/playcore.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>

TKvoFlashPlayKernel::TKvoFlashPlayKernel(TUltraComponent* Owner) : TKvoPlayKernelObject(Owner) {
    Kind = 3;
    VolumeMin = 0;
    VolumeMax = 99;
    CountsFrames = true;
    CheckTick = KvoTickCount();
}

// Defined here because the header only forward-declares FlashMovieControl, and unique_ptr needs
// the full type to delete it.
TKvoFlashPlayKernel::~TKvoFlashPlayKernel() {
    Timer->stop();
    FControl.reset();
}

bool TKvoFlashPlayKernel::Open() {
    TKvoPlayKernelObject::Open();
    const QString file = KvoExistingMediaFile(FileName);
    if (file.isEmpty()) return false;
    // An existing file may still be unreadable, so it is opened once as a probe. Like the return
    // above, this one leaves before DoOpened and keeps any control already made.
    if (QFile f(file); !f.open(QIODevice::ReadOnly)) return false;
    bool result = false;
    try {
        if (!FControl) FControl = std::make_unique<FlashMovieControl>();
        if (FControl->LoadMovie(file) && FControl->TotalFrames() >= 1) {
            FControl->GotoFrame(0);
            FControl->Loop = false;
            result = true;
        }
    } catch (...) {
        FControl.reset();
        result = false;
    }
    DoOpened();
    return result;
}

void TKvoFlashPlayKernel::Play() {
    TKvoPlayKernelObject::Play();
    bool ok = FControl && FControl->TotalFrames() > 0;
    if (!ok) ok = Open() && FControl && FControl->TotalFrames() > 0;
    // A movie that cannot be opened, or has no frames, is a failure, never
    // a song playing at length 0.
    if (!ok) {
        Fail();
        return;
    }
    PreviousPosition = -1;
    FControl->Play();
    CheckTick = KvoTickCount();
    LastFrame = FControl->CurrentFrame();
    DoAfterPlay();
}

void TKvoFlashPlayKernel::Pause() {
    TKvoPlayKernelObject::Pause();
    if (!FControl) return;
    // Resume jumps back to exactly this frame, so it must be taken while the control still exists.
    PausedFrame = FControl->CurrentFrame();
    FControl->StopPlay();
}

void TKvoFlashPlayKernel::Resume() {
    TKvoPlayKernelObject::Resume();
    if (!FControl) return;
    FControl->GotoFrame(PausedFrame);
    FControl->Play();
}

void TKvoFlashPlayKernel::Stop() {
    PreviousPosition = -1;
    if (FControl) FControl->Stop();
    TKvoPlayKernelObject::Stop();
}

void TKvoFlashPlayKernel::SetPosition(int64_t Position) {
    TKvoPlayKernelObject::SetPosition(Position);
    if (!FControl) return;
    // Brought into int range before the cast: -5 becomes 0.
    FControl->GotoFrame(static_cast<int>(std::clamp<int64_t>(Position, 0, INT32_MAX)));
    FControl->Play();
    // Without this, a seek from frame 200 back to 50 would look like a loop to GetPosition and
    // complete the song.
    PreviousPosition = -1;
}

void TKvoFlashPlayKernel::Forward() {
    TKvoPlayKernelObject::Forward();
    if (FControl) FControl->Forward();
}

void TKvoFlashPlayKernel::Back() {
    TKvoPlayKernelObject::Back();
    if (FControl) FControl->Back();
}

void TKvoFlashPlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    if (FControl) {
        FControl->Stop();
        FControl->StopPlay();
        FControl.reset();
    }
    DoClosed();
}

int64_t TKvoFlashPlayKernel::GetLength() { return FControl ? FControl->TotalFrames() : 0; }

int64_t TKvoFlashPlayKernel::ReplayPosition(int64_t LastGood) {
    const double rate = FControl ? FControl->FrameRate() : 18.0;
    // With the last good frame at 100 and 12 frames a second this gives 100 + 540 = 640.
    return LastGood + static_cast<int64_t>(std::llround(45.0 * rate));
}

int64_t TKvoFlashPlayKernel::GetPosition() {
    if (!FControl) return 0;
    // Read before the stall check, so a push made there shows up in the next poll's position.
    int64_t a = FControl->CurrentFrame();
    if (Playing && StallCheck) CheckStall();
    if (!FControl) return 0;
    // Frames count from 0: in a movie of 100 frames, frame 99 is the last.
    if (a + 1 >= static_cast<int64_t>(FControl->TotalFrames())) {
        // The last frame is reached.
        if (Playing) DoComplete();
    }
    if (a < 0) {
        if (Core) Core->RequestReplay(LastGoodPosition);
        a = 0;
    } else {
        LastGoodPosition = a;
    }
    // The movie went back to an earlier frame: it looped.
    if (PreviousPosition >= 0 && a < PreviousPosition && Playing) DoComplete();
    PreviousPosition = a;
    return a;
}

void TKvoFlashPlayKernel::CheckStall() {
    if (!Playing || !FControl) return;
    const uint32_t now = KvoTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 5 is 11.
    if (static_cast<int64_t>(now - CheckTick) < CheckPeriod) return;
    const int frame = FControl->CurrentFrame();
    if (frame == LastFrame) {
        FControl->GotoFrame(frame + StallStep);
        FControl->Play();
        // LastFrame follows the push: stuck at 40, the movie goes to 65, and if it still stands at
        // 65 a period later it is pushed to 90.
        LastFrame += StallStep;
    } else {
        LastFrame = frame;
    }
    CheckTick = now;
}
