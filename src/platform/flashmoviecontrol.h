#pragma once
// A hidden Flash movie player that runs no movie code: it reads the SWF
// header itself (frame rate and frame count; a compressed movie is inflated
// only as far as the header) and plays the movie's streamed sound through
// the sound engine. The current frame is the time heard times the frame
// rate; a movie without sound, or past the end of its sound, runs on a clock.
// Main thread only.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class SoundStream;

class FlashMovieControl {
public:
    struct Header {
        bool Compressed = false;
        int Version = 0;
        double FrameRate = 0;  // frames per second
        int FrameCount = 0;
    };
    // Reads the header of an SWF file ("FWS", or "CWS" inflated only as far
    // as the header). False when the file is no SWF movie.
    static bool ReadHeader(const QString& Path, Header& Out);
    static bool ParseHeader(const QByteArray& Start, Header& Out);

    FlashMovieControl();
    ~FlashMovieControl();
    FlashMovieControl(const FlashMovieControl&) = delete;
    FlashMovieControl& operator=(const FlashMovieControl&) = delete;

    // Loads a local SWF file (stopped at frame 0), opening the sound output
    // when nothing has opened it yet. False when it is none.
    bool LoadMovie(const QString& Path);
    int TotalFrames() const { return FHeader.FrameCount; }
    double FrameRate() const { return FHeader.FrameRate; }
    bool HasSound() const { return FStream != nullptr; }
    bool IsPlaying() const { return FPlaying; }
    bool Loop = false;

    void Play();
    // Holds the movie where it is.
    void StopPlay();
    void Stop() { StopPlay(); }
    void GotoFrame(int Frame);
    void Back() { GotoFrame(CurrentFrame() - 1); }
    void Forward() { GotoFrame(CurrentFrame() + 1); }
    // The frame shown now; -1 when the sound broke off.
    int CurrentFrame() const;

    // Milliseconds of a steady clock that runs a movie without sound; tests
    // may replace it.
    std::function<qint64()> Clock;

private:
    qint64 ClockNow() const;
    qint64 ClockMs() const;
    void StreamEvent(int Event);

    Header FHeader;
    std::unique_ptr<SoundStream> FStream;
    bool FPlaying = false;
    bool FSoundEnded = false;
    // The clock's time: FClockBase ms at FClockStart (while playing).
    qint64 FClockBase = 0;
    qint64 FClockStart = 0;
};
