#pragma once
// The Real back end (local Real files, "RTSP://" names and Real links over
// HTTP): a hidden media player object opens the name by itself; it never
// reads through the core's stream callbacks. The player is freed by Close
// and made again by the next Open, so a replay after a stream fault reopens
// the song.
#include "playback/mediaplayerkernel.h"

class TKvoRealPlayerPlayKernel : public TKvoMediaPlayerKernel {
public:
    explicit TKvoRealPlayerPlayKernel(TUltraComponent* Owner = nullptr);
    ~TKvoRealPlayerPlayKernel() override;

    // The player; nullptr until Open, and again after Close.
    MediaPlayerControl* Control() const { return FPlayer.get(); }
    void SetControl(std::unique_ptr<MediaPlayerControl> Control);

    bool Open() override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Close() override;
    int64_t GetLength() override;
    int32_t GetVolume() override;
    void SetVolume(int32_t Value) override;
    int32_t GetPan() override { return 0; }

private:
    void StateChange(int State);

    bool FOpenOk = false;
    int32_t FVolume = 99;
};
