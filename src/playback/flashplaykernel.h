#pragma once
// The Flash back end: positions and lengths are frame numbers. A hidden
// movie player reads the movie's header and plays its streamed sound; no
// movie code ever runs. Only readable local files are opened (a Flash
// address is a play failure). A movie that stands still for a second is
// pushed on by StallStep frames; a movie is complete at its last frame or
// when it goes back to an earlier one.
#include "playback/playkernelobject.h"

#include <memory>

class FlashMovieControl;

class TKvoFlashPlayKernel : public TKvoPlayKernelObject {
public:
    explicit TKvoFlashPlayKernel(TUltraComponent* Owner = nullptr);
    ~TKvoFlashPlayKernel() override;

    int32_t StallStep = 25;
    int32_t PausedFrame = 0;
    uint32_t CheckTick = 0;
    int32_t CheckPeriod = 1000;
    int32_t LastFrame = 0;
    bool StallCheck = true;
    int64_t PreviousPosition = -1;

    // The movie player; nullptr until Open, and again after Close.
    FlashMovieControl* Control() const { return FControl.get(); }

    bool Open() override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Close() override;
    void Forward() override;
    void Back() override;
    int64_t GetLength() override;
    int64_t GetPosition() override;
    void SetPosition(int64_t Position) override;
    int32_t GetVolume() override { return 0; }
    int32_t GetPan() override { return 0; }
    // 45 s of frames later.
    int64_t ReplayPosition(int64_t LastGood) override;

    void CheckStall();

private:
    std::unique_ptr<FlashMovieControl> FControl;
};
