#pragma once
// The back end of the MP3 family on the program's sound engine: an existing
// file is played straight from disk; any other name (a song the play cache
// is still downloading) is read through the play core's stream events until
// the finished file is handed over with SetCacheFile, from where the rest is
// read on seamlessly.
#include "playback/soundstreamkernel.h"

#include <QFile>
#include <QString>
#include <memory>
#include <mutex>

// Starts the sound output once per process; later calls do nothing. The
// answer of the first start is kept: false when no output could be opened.
bool StartAudioLibrary();
extern bool AudioLibraryStarted;

class TKvoBassMp3PlayKernel : public TKvoSoundStreamKernel {
public:
    explicit TKvoBassMp3PlayKernel(TUltraComponent* Owner = nullptr);
    ~TKvoBassMp3PlayKernel() override;

    QString CacheFileName;
    std::unique_ptr<QFile> CacheFile;
    // CacheFile was opened by SetCacheFile and still has to be brought to
    // where the reads left off (only the reading thread knows that place).
    bool CacheFileSeekPending = false;
    int64_t ReadOffset = 0;

    bool Open() override;
    void Play() override;
    void Close() override;
    void SetCacheFile(const QString& Name) override;

    // The user-file procedure behind a user stream (called on the sound
    // engine's thread, except the close action).
    void FileProcClose();
    int64_t FileProcRead(char* Buffer, int64_t Count);
    int64_t FileProcQuery(int64_t Count);
    int64_t FileProcLength();
    bool FileProcSeek(int64_t Offset);

private:
    void CreateUserStream();
    // Opens CacheFile when the complete file is set and present; call with
    // FCacheLock held. True when reads come from it.
    bool CacheFileReady();

    std::mutex FCacheLock;
};
