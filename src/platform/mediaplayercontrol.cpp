/*
 * Turns a name into one playable source, opens a stream on it, and folds calls and stream events
 * into a single state. Open resolves the name, creates the stream, connects its events and then
 * applies the stored volume and balance, so values set while closed carry over. State changes pass
 * through SetState, which stores the value before notifying the owner.
 */
#include "platform/mediaplayercontrol.h"

#include "platform/mediametafile.h"
#include "platform/platformpath.h"
#include "platform/sounddevice.h"
#include "platform/soundstream.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Metafiles bigger than this are no playlist of ours.
constexpr qint64 kMaxMetafileBytes = 1 << 20;

QString ExistingFile(const QString& Name) {
    const QString found = PlatformPath::FindExisting(Name);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

}  // namespace

MediaPlayerControl::MediaPlayerControl() = default;

// Defined here because unique_ptr needs the complete SoundStream to delete it; the owner gets no
// Closed notification.
MediaPlayerControl::~MediaPlayerControl() { FStream.reset(); }

QString MediaPlayerControl::ResolveName(const QString& Name) {
    if (Name.isEmpty()) return QString();
    const QString file = ExistingFile(Name);
    const MediaMetafile::Kind kind = MediaMetafile::KindOfName(Name);
    if (!file.isEmpty()) {
        if (kind == MediaMetafile::Kind::None && !SoundStream::IsMetafileName(file)) return file;
        // SoundStream counts this file as a metafile but there is no reader for its kind, so it is
        // refused rather than handed to the decoder.
        if (kind == MediaMetafile::Kind::None) return QString();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxMetafileBytes) return QString();
        // The first entry that passes both checks wins; later ones are not tried if it then fails
        // to open.
        for (const QString& entry : MediaMetafile::ReadEntries(kind, f.readAll()))
            if (SoundStream::IsAllowedNetworkUrl(entry) && !SoundStream::IsMetafileName(entry)) return entry;
        return QString();
    }
    // An address: only the network protocols the engine allows, and never
    // a metafile it would have to follow.
    if (SoundStream::IsAllowedNetworkUrl(Name) && !SoundStream::IsMetafileName(Name)) return Name;
    return QString();
}

bool MediaPlayerControl::Open(const QString& Name) {
    // Closing comes before resolving, so a failed Open also ends whatever was loaded before.
    Close();
    const QString name = ResolveName(Name);
    if (name.isEmpty()) return false;
    // The player is heard through the process's one sound output, which it
    // opens itself like any player that brings its own: it may be the first
    // to play anything (the first song after start-up a local WMA).
    SoundDevice::Start();
    std::unique_ptr<SoundStream> stream;
    // Tests the resolved name: a local metafile has become a network address by now and takes the
    // other branch.
    if (!ExistingFile(name).isEmpty()) {
        stream = SoundStream::OpenFile(name);
        if (stream->GetStatus() == SoundStream::Status::Failed) return false;
    } else {
        // The status isn't checked here; a failure reported later arrives as an event and sets
        // Failed.
        stream = SoundStream::OpenUrl(name);
    }
    FStream = std::move(stream);
    FStream->OnEvent = [this](SoundStream::Event e) { StreamEvent(static_cast<int>(e)); };
    // Keeps the name as the caller gave it, not the resolved one.
    FSource = Name;
    ApplyGainAndPan();
    SetState(State::Stopped);
    return true;
}

void MediaPlayerControl::Close() {
    FStream.reset();
    FSource.clear();
    // The stream and source are already gone when the owner hears of this, and closing twice
    // notifies once.
    if (FState != State::Closed) SetState(State::Closed);
}

void MediaPlayerControl::Play() {
    if (!FStream || FState == State::Failed || FState == State::StreamLost) return;
    FStream->Play();
    SetState(State::Playing);
}

void MediaPlayerControl::Pause() {
    if (!FStream || FState != State::Playing) return;
    FStream->Pause();
    SetState(State::Paused);
}

void MediaPlayerControl::Stop() {
    if (!FStream) return;
    FStream->Pause();
    // Failed and StreamLost stay as they are, so Stop doesn't hide an error from the owner.
    if (FState == State::Playing || FState == State::Paused) {
        FStream->SetPositionMs(0);
        SetState(State::Stopped);
    }
}

qint64 MediaPlayerControl::DurationMs() const {
    if (!FStream) return 0;
    return FStream->Faulted() ? -1 : FStream->LengthMs();
}

qint64 MediaPlayerControl::PositionMs() const {
    if (!FStream) return 0;
    return FStream->Faulted() ? -1 : FStream->PositionMs();
}

void MediaPlayerControl::SetPositionMs(qint64 Ms) {
    if (FStream) FStream->SetPositionMs(std::max<qint64>(0, Ms));
}

void MediaPlayerControl::SetVolume(int Value) {
    FVolume = std::clamp(Value, 0, 100);
    ApplyGainAndPan();
}

void MediaPlayerControl::SetBalance(int Value) {
    FBalance = std::clamp(Value, 0, 100);
    ApplyGainAndPan();
}

void MediaPlayerControl::ApplyGainAndPan() {
    if (!FStream) return;
    FStream->SetVolume(FVolume / 100.0);
    // Maps 0..100 to -1..1: 0 gives -1.0, 50 gives 0.0, 75 gives 0.5.
    FStream->SetPan((FBalance - 50) / 50.0);
}

void MediaPlayerControl::SetState(State Value) {
    FState = Value;
    if (OnStateChange) OnStateChange(Value);
}

// Takes an int because the header only forward-declares SoundStream and so can't name its nested
// Event.
void MediaPlayerControl::StreamEvent(int Event) {
    switch (static_cast<SoundStream::Event>(Event)) {
    case SoundStream::Event::Failed: SetState(State::Failed); break;
    case SoundStream::Event::Fault: SetState(State::StreamLost); break;
    case SoundStream::Event::Ended:
        // An end event arriving after Pause or Stop must not replace that state.
        if (FState == State::Playing) SetState(State::Ended);
        break;
    default: break;
    }
}
