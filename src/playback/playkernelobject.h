#pragma once
// The back end behind the play core: one playback technology wrapped behind
// the same operations. The base keeps the playing and completion state and
// runs the 500 ms progress timer that finds the end of a song and steps over
// a position that stands still.
#include "foundation/ultracomponent.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class TKvoPlayCore;
class TKvoPlayKernelObject;

using TKvoKernelNotifyEvent = std::function<void(TKvoPlayKernelObject* Kernel)>;

// Milliseconds of a steady clock, wrapping like the system tick count. Tests
// may replace the source.
uint32_t KvoTickCount();
void SetKvoTickCountSource(std::function<uint32_t()> Source);

class TKvoPlayKernelObject : public TUltraComponent {
public:
    explicit TKvoPlayKernelObject(TUltraComponent* Owner = nullptr);
    ~TKvoPlayKernelObject() override;

    TKvoPlayCore* Core = nullptr;
    uint8_t Kind = 4;
    QString Title;
    QString FileName;
    bool Playing = false;
    bool Opened = false;
    std::unique_ptr<QTimer> Timer;
    int32_t VolumeMax = 99;
    int32_t VolumeMin = 0;
    uint32_t PlayTick = 0;
    int32_t PanMax = 100;
    int32_t PanMin = 0;
    int32_t IntOption = 0;
    bool BoolOption = false;
    bool CountsFrames = false;
    uint32_t LastPosition = 0;
    uint32_t LastTick = 0;
    uint8_t State = 0;  // 0 playing, 2 completed
    bool StreamCapable = false;
    bool TimerUsed = true;
    int64_t LastGoodPosition = -1;
    TKvoKernelNotifyEvent OnOpened;
    TKvoKernelNotifyEvent OnClosed;
    TKvoKernelNotifyEvent OnStopped;

    virtual void DoTimer(QObject* Sender);
    virtual void SetTitle(const QString& Text);
    virtual void SetFileName(const QString& Name);
    virtual int32_t GetVolume();
    virtual void SetVolume(int32_t Value);
    virtual int32_t GetPan();
    virtual void SetPan(int32_t Value);
    virtual int64_t GetLength();
    virtual void SetPosition(int64_t Position);
    virtual int64_t GetPosition();
    virtual void DoOpened();
    virtual void TimerTick();
    virtual void DoComplete();
    virtual void DoPlaying();
    virtual void SetIntOption(int32_t Value);
    virtual void SetBoolOption(bool Value);
    virtual void DoClosed();
    virtual void DoAfterPlay();
    virtual void DoMessage(const QString& Text);
    virtual void DoFailed();
    virtual bool Open();
    virtual void Close();
    virtual void Forward();
    virtual void Back();
    virtual void Pause();
    virtual void Resume();
    virtual void Play();
    virtual void Stop();
    virtual void SetCacheFile(const QString& Name);
    // Where a replay after a stream fault resumes: 45 s after the last good
    // position, in the kernel's own units.
    virtual int64_t ReplayPosition(int64_t LastGood) { return LastGood + 45000; }

protected:
    // Ends playing and reports the failure, once per opened song: a song
    // that cannot be played is a failure, never one that plays on in silence.
    void Fail();
    bool FFailReported = false;
};
