/*
 * Reads and sets the position through the held player, and answers a negative reading by asking
 * the core for a replay.
 */
#include "playback/mediaplayerkernel.h"

#include "platform/mediaplayercontrol.h"
#include "playback/playcore.h"

TKvoMediaPlayerKernel::TKvoMediaPlayerKernel(TUltraComponent* Owner) : TKvoPlayKernelObject(Owner) {}

TKvoMediaPlayerKernel::~TKvoMediaPlayerKernel() = default;

int64_t TKvoMediaPlayerKernel::KeptTime(qint64 Ms) {
    if (Ms >= 0) return Ms;
    if (Core) Core->RequestReplay(LastGoodPosition);
    return 0;
}

int64_t TKvoMediaPlayerKernel::GetPosition() {
    if (!FPlayer) return 0;
    const qint64 ms = FPlayer->PositionMs();
    // A negative reading is not stored, so KeptTime still has the last valid time to hand over.
    if (ms >= 0) LastGoodPosition = ms;
    return KeptTime(ms);
}

void TKvoMediaPlayerKernel::SetPosition(int64_t Position) {
    TKvoPlayKernelObject::SetPosition(Position);
    if (FPlayer) FPlayer->SetPositionMs(Position);
}
