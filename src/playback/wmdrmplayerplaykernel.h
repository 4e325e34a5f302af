#pragma once
// The Windows Media back end for local files (and, while DirectSoundUsed is
// off, everything of the family): a hidden media player object plays the
// name by itself. A file protected by digital rights management cannot be
// played here: it is a play failure.
#include "playback/mediaplayerkernel.h"

class TKvoWMDRMPlayerPlayKernel : public TKvoMediaPlayerKernel {
public:
    explicit TKvoWMDRMPlayerPlayKernel(TUltraComponent* Owner = nullptr);
    ~TKvoWMDRMPlayerPlayKernel() override;

    bool StopRequested = false;
    bool InStateChange = false;

    // The player (made on first use, owned by the kernel).
    MediaPlayerControl* WMPPlayer();

    bool Open() override;
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Close() override;
    int64_t GetLength() override;
    int32_t GetVolume() override;
    void SetVolume(int32_t Value) override;
    int32_t GetPan() override;
    void SetPan(int32_t Value) override;

private:
    void PlayStateChange(int State);

    bool FOpenOk = false;
};
