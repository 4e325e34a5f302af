#pragma once
// The Windows Media back end for names that are no existing file (addresses
// and songs the play cache is still downloading) on the program's sound
// engine, and the read-only stream through which it reads such a song from
// the play core's stream callbacks until the finished file is handed over.
#include "playback/soundstreamkernel.h"

#include <QFile>
#include <QString>
#include <memory>
#include <mutex>

class TKvoWMPlayKernel;

class TKvoWMStream {
public:
    explicit TKvoWMStream(TKvoWMPlayKernel* AKernel) : Kernel(AKernel) {}

    TKvoWMPlayKernel* Kernel;

    int64_t GetPosition() const;
    QString CacheFileName() const;

    // Reads at the position from the finished file once it is handed over,
    // before that through the core's read callback.
    int64_t Read(char* Buffer, int64_t Count);
    int64_t Write(const char*, int64_t) { return 0; }
    // Origin 0 from the start, 1 from the position, 2 from the end. Answers
    // the position reached; -1 when the seek was refused (nothing moved).
    int64_t Seek(int64_t Offset, int Origin);
    // The song's size: the file's, or the core's stream length.
    int64_t Length();
    // Bytes readable now of Count.
    int64_t Query(int64_t Count);
    // The finished file: later reads continue from it at the position.
    void SetCacheFile(const QString& Name);
    // True when reads come from the finished file (the stream's close then
    // concerns nobody else).
    bool UsesCacheFile();

private:
    // With FLock held: opens the file on first need; true when it serves.
    bool CacheFileReady();

    // One lock for the hand-over and the reads of the file and position;
    // never held across a callback that may wait for bytes.
    mutable std::mutex FLock;
    int64_t FPosition = 0;
    QString FCacheFileName;
    std::unique_ptr<QFile> FCacheFile;
};

class TKvoWMPlayKernel : public TKvoSoundStreamKernel {
public:
    explicit TKvoWMPlayKernel(TUltraComponent* Owner = nullptr);
    ~TKvoWMPlayKernel() override;

    int32_t CachedLength = 0;
    std::unique_ptr<TKvoWMStream> WMStream;

    bool Open() override;
    void Play() override;
    void Close() override;
    void Forward() override {}
    void Back() override {}
    int64_t GetLength() override;
    void SetCacheFile(const QString& Name) override;

    void OpenStreamInterface();
};
