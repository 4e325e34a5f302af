#pragma once
// One playing sound: FFmpeg reads and decodes it on a thread of its own into
// a ring buffer that the sound device drains. The source is a local file, a
// network address, or the program's own read callbacks (a song that is still
// being downloaded). Gain and pan are applied as the device takes the
// samples, and the position reported is the position heard: the frames handed
// to the device, not the frames decoded.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// Opens the libraries playback needs and builds the common decoders'
// one-time tables, on the calling thread. Run on a thread of its own soon
// after start-up: left to the first Play, this loading would hold up the
// window for as long as the dynamic loader takes.
void WarmUpPlayback();

// The program's own data source of a stream. Every call but `close` comes
// from the stream's decoder thread and may block; `close` comes from the
// thread that frees the stream, exactly once, before the decoder thread is
// joined, so a blocking `read` must return once `close` has run.
struct SoundUserSource {
    std::function<void()> close;
    // Reads up to `count` bytes at the current offset: the bytes read, 0 at
    // the end of the data, negative on failure.
    std::function<qint64(char* buffer, qint64 count)> read;
    // Bytes readable now without waiting for more than `count`; 0 or less
    // when unknown.
    std::function<qint64(qint64 count)> query;
    // Total size in bytes; 0 or less when unknown.
    std::function<qint64()> length;
    // Moves to an absolute offset; false when the data there is not at hand.
    std::function<bool(qint64 offset)> seek;
};

class SoundStream {
public:
    enum class Status { Opening, Ready, Failed };
    // Notifications delivered on the main thread (queued; they carry the
    // stream's id and are dropped when the stream is gone by then).
    enum class Event {
        Opened,  // an asynchronous open succeeded
        Failed,  // the source could not be opened or nothing could be decoded
        Fault,   // reading broke off in the middle (see Faulted)
        Ended    // the decoder reached the end and every frame was heard
    };

    // Opens a local file at once (on the calling thread) and decodes its
    // first device buffers there, so Play is heard from the device's next
    // buffer; check GetStatus. FFmpeg may only use the "file" protocol for it.
    static std::unique_ptr<SoundStream> OpenFile(const QString& path);
    // Opens a network address on the decoder thread. Only network protocols
    // are allowed; other schemes and playlist metafiles fail.
    static std::unique_ptr<SoundStream> OpenUrl(const QString& url);
    // Opens the program's own data source on the decoder thread.
    static std::unique_ptr<SoundStream> OpenUser(SoundUserSource source);

    // True for names FFmpeg must never be asked to follow (.asx, .ram, .smi
    // and their kin); the program reads those itself.
    static bool IsMetafileName(const QString& name);
    // True for addresses whose scheme is a network protocol we allow.
    static bool IsAllowedNetworkUrl(const QString& url);

    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    quint64 Id() const;
    Status GetStatus() const;
    QString ErrorText() const;
    // Reading broke off (a read error, or the data ended before its declared
    // length); the length and position then read as -1.
    bool Faulted() const;
    // The decoder reached the end and every decoded frame was heard.
    bool Ended() const;

    // Starts or continues output from the current position. False when no
    // sound output can be opened (SoundDevice::LastError says why): the
    // stream stays paused where it was, and the next Play tries again.
    bool Play();
    // Holds output at the current position.
    void Pause();
    bool IsPlaying() const;

    // Length in ms. While decoding goes on this is the container's estimate,
    // never less than the position heard plus one; once the decoder has hit
    // the end it is the final position exactly. 0 while unknown.
    qint64 LengthMs() const;
    // Position heard in ms; a seek under way reads as its target.
    qint64 PositionMs() const;
    // Asks for a seek; it is carried out by the decoder thread. When it
    // fails, playing goes on from where it was. A playing stream that finds
    // no sound output to go on with answers false and is paused, as Play.
    bool SetPositionMs(qint64 ms);
    bool SeekPending() const;
    // True while the decoder thread sleeps until the device takes frames, a
    // seek is asked for or the stream is freed: tests free a stream there.
    bool DecoderAsleepForTesting() const;

    // Linear gain 0..1 and pan -1 (left only) .. 1 (right only).
    void SetVolume(double gain);
    void SetPan(double pan);
    double Volume() const;
    double Pan() const;
    // Sample rate of the source, 0 while unknown.
    int SourceSampleRate() const;

    std::function<void(Event)> OnEvent;

    struct Impl;

private:
    explicit SoundStream(std::shared_ptr<Impl> impl);
    // Shared with the decoder thread, which a network stream may leave
    // behind to finish on its own (a name lookup cannot be interrupted).
    std::shared_ptr<Impl> d;
};
