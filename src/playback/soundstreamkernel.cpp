/*
 * Turns the kernel's whole-number volume and pan into the fractions a sound stream takes, and
 * carries its transport calls and trouble reports both ways. A stream must be attached before
 * StartChannel, which uses it unchecked; the other calls accept having none. Failures end in Fail,
 * while fault events and negative time readings meet in ReportFault, which relies on the position
 * GetPosition last stored.
 */
#include "playback/soundstreamkernel.h"

#include "platform/sounddevice.h"
#include "playback/playcore.h"

#include <algorithm>
#include <cmath>

TKvoSoundStreamKernel::TKvoSoundStreamKernel(TUltraComponent* Owner, int32_t PanRange) : TKvoPlayKernelObject(Owner) {
    VolumeMin = 0;
    VolumeMax = 100;
    PanMin = -PanRange;
    PanMax = PanRange;
    StreamCapable = true;
}

bool TKvoSoundStreamKernel::OpenLocalStream(const QString& File) {
    // The old stream goes first, so a failed open leaves Stream null, which callers can test.
    Stream.reset();
    auto stream = SoundStream::OpenFile(File);
    if (stream->GetStatus() == SoundStream::Status::Failed) return false;
    AttachStream(std::move(stream));
    return true;
}

void TKvoSoundStreamKernel::AttachStream(std::unique_ptr<SoundStream> NewStream) {
    Stream = std::move(NewStream);
    Stream->OnEvent = [this](SoundStream::Event e) { StreamEvent(e); };
}

void TKvoSoundStreamKernel::StartChannel() {
    Stream->SetVolume(FVolume / 100.0);
    // With a PanRange of 1000, an FPan of -500 becomes -0.5.
    Stream->SetPan(static_cast<double>(FPan) / PanMax);
    if (!Stream->Play()) {
        NoOutput();
        return;
    }
    DoAfterPlay();
}

void TKvoSoundStreamKernel::NoOutput() {
    DoMessage(SoundDevice::LastError());
    Fail();
}

void TKvoSoundStreamKernel::ResetReports() { FFaultReported = false; }

void TKvoSoundStreamKernel::ReportFault() {
    // Times may be read again and again during a fault; this latch holds until ResetReports, so
    // repeated bad readings ask for one replay.
    if (FFaultReported) return;
    FFaultReported = true;
    if (Core) Core->RequestReplay(LastGoodPosition);
}

void TKvoSoundStreamKernel::StreamEvent(SoundStream::Event Event) {
    switch (Event) {
    case SoundStream::Event::Failed: Fail(); break;
    case SoundStream::Event::Fault: ReportFault(); break;
    default: break;
    }
}

void TKvoSoundStreamKernel::Pause() {
    TKvoPlayKernelObject::Pause();
    if (Stream) Stream->Pause();
}

void TKvoSoundStreamKernel::Resume() {
    TKvoPlayKernelObject::Resume();
    if (Stream && !Stream->Play()) NoOutput();
}

void TKvoSoundStreamKernel::Stop() {
    TKvoPlayKernelObject::Stop();
    // Stopping only pauses the stream; it stays attached and can be started again.
    if (Stream) Stream->Pause();
}

int64_t TKvoSoundStreamKernel::GetLength() {
    if (!Stream) return 0;
    const qint64 ms = Stream->LengthMs();
    if (ms >= 0) return ms;
    ReportFault();
    return 0;
}

int64_t TKvoSoundStreamKernel::GetPosition() {
    if (!Stream) return 0;
    const qint64 ms = Stream->PositionMs();
    if (ms >= 0) {
        LastGoodPosition = ms;
        return ms;
    }
    ReportFault();
    return 0;
}

void TKvoSoundStreamKernel::SetPosition(int64_t Position) {
    TKvoPlayKernelObject::SetPosition(Position);
    if (Stream && !Stream->SetPositionMs(Position)) NoOutput();
}

int32_t TKvoSoundStreamKernel::GetVolume() {
    // Rounded, because 0.29 * 100.0 gives 28.999..., which a bare cast would cut to 28.
    return Stream ? static_cast<int32_t>(std::lround(Stream->Volume() * 100.0)) : 0;
}

int32_t TKvoSoundStreamKernel::GetPan() {
    return Stream ? static_cast<int32_t>(std::lround(Stream->Pan() * PanMax)) : 0;
}

void TKvoSoundStreamKernel::SetVolume(int32_t Value) {
    // A value of 130 is kept as 100 and sent as 1.0; without a stream it waits for StartChannel.
    FVolume = std::clamp(Value, VolumeMin, VolumeMax);
    if (Stream) Stream->SetVolume(FVolume / 100.0);
}

void TKvoSoundStreamKernel::SetPan(int32_t Value) {
    FPan = std::clamp(Value, PanMin, PanMax);
    if (Stream) Stream->SetPan(static_cast<double>(FPan) / PanMax);
}
