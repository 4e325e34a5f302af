#pragma once
// The back ends built on a hidden media player object that opens and plays
// the name by itself (the Real one and the Windows Media one for local
// files): the player they hold and the position they read and set through
// it alike.
#include "playback/playkernelobject.h"

#include <memory>

class MediaPlayerControl;

class TKvoMediaPlayerKernel : public TKvoPlayKernelObject {
public:
    explicit TKvoMediaPlayerKernel(TUltraComponent* Owner = nullptr);
    ~TKvoMediaPlayerKernel() override;

    // The player's position; a player that lost its stream gives none (a
    // negative one): the song is played again from the last good position.
    int64_t GetPosition() override;
    void SetPosition(int64_t Position) override;

protected:
    // A time the player gave (ms). A negative one means it lost the stream:
    // the song is asked to play again from the last good position, and the
    // time is 0.
    int64_t KeptTime(qint64 Ms);

    std::unique_ptr<MediaPlayerControl> FPlayer;
};
