/*
 * Keeps the playing and opened flags of a back end and watches its progress on a timer. Each tick
 * asks the core for position and length, then completes the song, skips ahead or records where it
 * stands. A derived kernel calls these base methods from its overrides to keep flags and timer in
 * step. Progress, completion and failure reach the core as queued messages, while OnOpened,
 * OnClosed and OnStopped are called on the spot.
 */
#include "playback/playkernelobject.h"

#include "playback/playcore.h"

#include <QElapsedTimer>

namespace {
std::function<uint32_t()>& TickSource() {
    static std::function<uint32_t()> source;
    return source;
}
uint32_t SteadyTick() {
    // The count starts near 0 at the first call and wraps after 2^32 ms, about 49.7 days.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return static_cast<uint32_t>(clock.elapsed());
}
}  // namespace

uint32_t KvoTickCount() { return TickSource() ? TickSource()() : SteadyTick(); }

void SetKvoTickCountSource(std::function<uint32_t()> Source) { TickSource() = std::move(Source); }

TKvoPlayKernelObject::TKvoPlayKernelObject(TUltraComponent* Owner)
    : TUltraComponent(Owner), Timer(std::make_unique<QTimer>()) {
    Timer->setInterval(500);
    // An exception must not escape into Qt's event loop, so a failing tick is logged and the timer
    // runs on.
    QObject::connect(Timer.get(), &QTimer::timeout, [this] {
        try {
            DoTimer(Timer.get());
        } catch (const std::exception& e) {
            qWarning("Play kernel timer: %s", e.what());
        } catch (...) {
            qWarning("Play kernel timer: unknown failure");
        }
    });
}

TKvoPlayKernelObject::~TKvoPlayKernelObject() { Timer->stop(); }

void TKvoPlayKernelObject::DoTimer(QObject*) { TimerTick(); }
void TKvoPlayKernelObject::SetTitle(const QString& Text) { Title = Text; }
void TKvoPlayKernelObject::SetFileName(const QString& Name) { FileName = Name; }
int32_t TKvoPlayKernelObject::GetVolume() { return 0; }
void TKvoPlayKernelObject::SetVolume(int32_t) {}
int32_t TKvoPlayKernelObject::GetPan() { return 0; }
void TKvoPlayKernelObject::SetPan(int32_t) {}
int64_t TKvoPlayKernelObject::GetLength() { return 0; }
void TKvoPlayKernelObject::SetPosition(int64_t) { LastPosition = 0; }
int64_t TKvoPlayKernelObject::GetPosition() { return 0; }

void TKvoPlayKernelObject::DoOpened() {
    if (OnOpened) OnOpened(this);
}

void TKvoPlayKernelObject::TimerTick() {
    if (!Core) return;
    Core->PostCoreMessage(Core->MsgSongSeekChange);
    const uint32_t pos = Core->GetPosition();
    const uint32_t len = Core->GetLength();
    // With length 0, every position would count as the end.
    if (len == 0) return;
    if (pos >= len) {
        DoComplete();
        return;
    }
    // Unsigned subtraction survives the wrap: from 4294967000 to 200 is 496 ms. A song at 42000 on
    // two ticks 1200 ms apart is sent to 43000; ticks 500 ms apart leave it alone.
    const uint32_t now = KvoTickCount();
    // A position that stood still while a tick came late: jump a second
    // ahead over the stuck spot. Not before the song has begun: at 0 it is
    // still opening or waiting for its first bytes, and a tick that came
    // late because the main loop was busy would only skip its first second.
    if (pos > 0 && pos == LastPosition && now - LastTick > 1000) Core->SetPosition(pos + 1000);
    LastPosition = pos;
    LastTick = now;
}

void TKvoPlayKernelObject::DoComplete() {
    // Stopping first also ends the timer, so no later tick reports the same end again.
    Stop();
    State = 2;
    if (Core) Core->PostCoreMessage(Core->MsgSongPlayComplete);
}

void TKvoPlayKernelObject::DoPlaying() {
    State = 0;
    if (Core) Core->PostCoreMessage(Core->MsgSongPlaying);
}

void TKvoPlayKernelObject::SetIntOption(int32_t Value) { IntOption = Value; }
void TKvoPlayKernelObject::SetBoolOption(bool Value) { BoolOption = Value; }

void TKvoPlayKernelObject::DoClosed() {
    if (OnClosed) OnClosed(this);
}

void TKvoPlayKernelObject::DoAfterPlay() {
    if (Core) Core->PostCoreMessage(Core->MsgAfterSongPlay);
}

void TKvoPlayKernelObject::DoMessage(const QString& Text) {
    if (Core && Core->OnKernelMessage) Core->OnKernelMessage(this, Text);
}

void TKvoPlayKernelObject::DoFailed() {
    if (Core) Core->PostCoreMessage(Core->MsgPlayFailed);
}

bool TKvoPlayKernelObject::Open() {
    // Close is virtual: a derived kernel lets go of its old song here, before the flags are set
    // for the new one.
    if (Opened) Close();
    Opened = true;
    FFailReported = false;
    return false;
}

void TKvoPlayKernelObject::Fail() {
    if (Playing) {
        Playing = false;
        Timer->stop();
    }
    // Only Open clears this flag, so repeated errors of one song post a single message.
    if (!FFailReported) {
        FFailReported = true;
        DoFailed();
    }
}

void TKvoPlayKernelObject::Close() {
    if (Opened) {
        if (Playing) Stop();
        Opened = false;
    }
}

void TKvoPlayKernelObject::Forward() {}
void TKvoPlayKernelObject::Back() {}

void TKvoPlayKernelObject::Pause() {
    if (Playing) {
        Playing = false;
        Timer->stop();
    }
}

void TKvoPlayKernelObject::Resume() {
    if (!Playing) {
        Playing = true;
        if (TimerUsed) Timer->start();
        else Timer->stop();
    }
}

void TKvoPlayKernelObject::Play() {
    if (!Playing) {
        if (TimerUsed) Timer->start();
        else Timer->stop();
        Playing = true;
        PlayTick = LastTick = KvoTickCount();
        LastPosition = 0;
        LastGoodPosition = -1;
    }
}

void TKvoPlayKernelObject::Stop() {
    // Called even when nothing plays, and before Playing is cleared, so a handler can still see
    // whether a song was running.
    if (OnStopped) OnStopped(this);
    if (Playing) {
        Playing = false;
        Timer->stop();
    }
}

void TKvoPlayKernelObject::SetCacheFile(const QString&) {}
