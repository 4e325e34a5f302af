#pragma once
// A hidden media player object on the program's sound engine: it opens a
// local file or an allowed network address by itself (a playlist metafile is
// read by MediaMetafile, never handed to the decoder), plays, pauses, stops,
// seeks, reports length, position, volume and balance, and tells its owner
// about state changes and status texts. It shows nothing and offers no user
// interface of its own. Main thread only; notifications come from the main
// loop.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class SoundStream;

class MediaPlayerControl {
public:
    enum class State {
        Closed,   // nothing opened
        Stopped,  // opened, not playing (at the start after Stop)
        Playing,
        Paused,
        Ended,       // played to its end
        StreamLost,  // reading broke off in the middle
        Failed,      // could not be opened or decoded
    };

    MediaPlayerControl();
    ~MediaPlayerControl();
    MediaPlayerControl(const MediaPlayerControl&) = delete;
    MediaPlayerControl& operator=(const MediaPlayerControl&) = delete;

    // The name actually played for Name: an existing local file, the first
    // allowed entry of a local metafile, or an allowed network address
    // (not a metafile). Empty when nothing here can play it.
    static QString ResolveName(const QString& Name);

    // Opens the media (Stopped on success), and the sound output first
    // when nothing has opened it yet; false when the media cannot be
    // played here (nothing is opened then).
    bool Open(const QString& Name);
    void Close();
    QString Source() const { return FSource; }

    void Play();
    void Pause();
    // Stops and goes back to the start.
    void Stop();

    State GetState() const { return FState; }
    // Length and position in ms; -1 once the stream was lost.
    qint64 DurationMs() const;
    qint64 PositionMs() const;
    void SetPositionMs(qint64 Ms);
    // The source's sound was lost or never found (no position to report).
    bool HasSound() const { return FStream != nullptr; }

    // 0..100.
    int Volume() const { return FVolume; }
    void SetVolume(int Value);
    // 0 (left only) .. 100 (right only); 50 is the centre.
    int Balance() const { return FBalance; }
    void SetBalance(int Value);

    std::function<void(State)> OnStateChange;
    // Status texts of the player for its owner to show; this player has
    // none of its own to tell (the owner shows its own texts).
    std::function<void(const QString&)> OnStatus;

private:
    void SetState(State Value);
    void StreamEvent(int Event);
    void ApplyGainAndPan();

    std::unique_ptr<SoundStream> FStream;
    QString FSource;
    State FState = State::Closed;
    int FVolume = 100;
    int FBalance = 50;
};
