#pragma once
// What the two back ends on the program's sound engine share: one sound
// stream at a time, the volume and pan asked for (kept for the next stream),
// the transport calls passed on to the stream, and the rules for a stream
// that fails (reported once, never a song that plays on in silence) or
// faults while playing (one replay request from the last good place), and a
// sound output that cannot be opened (told as a failure).
#include "platform/soundstream.h"
#include "playback/playkernelobject.h"

#include <memory>

class TKvoSoundStreamKernel : public TKvoPlayKernelObject {
public:
    std::unique_ptr<SoundStream> Stream;
    uint8_t SourceMode = 0;  // 0 local file, 2 user stream

    void Pause() override;
    void Resume() override;
    void Stop() override;
    int64_t GetLength() override;
    int64_t GetPosition() override;
    void SetPosition(int64_t Position) override;
    int32_t GetVolume() override;
    int32_t GetPan() override;
    void SetVolume(int32_t Value) override;
    void SetPan(int32_t Value) override;

protected:
    // PanRange is the pan's full scale on one side (PanMax; PanMin = -PanRange).
    TKvoSoundStreamKernel(TUltraComponent* Owner, int32_t PanRange);
    // Opens an existing local file as the stream; false (and no stream) when
    // it cannot be decoded.
    bool OpenLocalStream(const QString& File);
    // Makes Stream the kernel's: its events reach StreamEvent.
    void AttachStream(std::unique_ptr<SoundStream> NewStream);
    // Applies the volume and pan asked for and starts the stream.
    void StartChannel();
    void ReportFault();
    // No sound output could be opened to play on: the failure is told as a
    // song that cannot be played, with the device's reason as the kernel's
    // message; the stream holds its place for the next Play.
    void NoOutput();
    void StreamEvent(SoundStream::Event Event);
    // A new song may fault again.
    void ResetReports();

private:
    int32_t FVolume = 100;
    int32_t FPan = 0;
    bool FFaultReported = false;
};
