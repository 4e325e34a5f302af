#include "playback/bassmp3playkernel.h"

#include "platform/sounddevice.h"
#include "playback/mediadetector.h"
#include "playback/playcore.h"

bool AudioLibraryStarted = false;

namespace {
bool g_audioLibraryResult = false;
}

bool StartAudioLibrary() {
    if (!AudioLibraryStarted) {
        g_audioLibraryResult = SoundDevice::Start();
        AudioLibraryStarted = true;
    }
    return g_audioLibraryResult;
}

TKvoBassMp3PlayKernel::TKvoBassMp3PlayKernel(TUltraComponent* Owner) : TKvoSoundStreamKernel(Owner, 100) {
    Kind = 0;
    StartAudioLibrary();
}

TKvoBassMp3PlayKernel::~TKvoBassMp3PlayKernel() {
    Timer->stop();
    // The stream's decoder thread calls back into this kernel until it ends.
    Stream.reset();
}

bool TKvoBassMp3PlayKernel::Open() {
    TKvoPlayKernelObject::Open();
    bool result = false;
    ResetReports();
    try {
        const QString file = KvoExistingMediaFile(FileName);
        if (!file.isEmpty()) {
            SourceMode = 0;
            result = OpenLocalStream(file);
        } else {
            SourceMode = 2;
            Stream.reset();
            result = true;
        }
    } catch (...) {
        result = false;
    }
    DoOpened();
    return result;
}

void TKvoBassMp3PlayKernel::Play() {
    TKvoPlayKernelObject::Play();
    // A local file (the stream holds it open, even should its name vanish
    // between Open and Play).
    if (SourceMode == 0 && (Stream || !KvoExistingMediaFile(FileName).isEmpty())) {
        if (Stream) StartChannel();
        else Fail();
        return;
    }
    if (Stream) return;  // an open user stream continues through Resume
    if (SourceMode == 2) CreateUserStream();
}

void TKvoBassMp3PlayKernel::CreateUserStream() {
    if (!Core || !Core->OnStreamCanCreate || Core->OnStreamCanCreate(Core) == 0) {
        Fail();
        return;
    }
    ReadOffset = 0;
    SoundUserSource source;
    source.close = [this] { FileProcClose(); };
    source.read = [this](char* buffer, qint64 count) { return FileProcRead(buffer, count); };
    source.query = [this](qint64 count) { return FileProcQuery(count); };
    source.length = [this] { return FileProcLength(); };
    source.seek = [this](qint64 offset) { return FileProcSeek(offset); };
    // Opened on the engine's thread: reading the song's header may wait for
    // the download.
    AttachStream(SoundStream::OpenUser(std::move(source)));
    StartChannel();
}

void TKvoBassMp3PlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    // Freeing the stream runs the close action of a user stream once.
    if (Stream) Stream.reset();
    else if (SourceMode == 1 || SourceMode == 2) FileProcClose();
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        CacheFile.reset();
        CacheFileName.clear();
    }
    DoClosed();
}

void TKvoBassMp3PlayKernel::SetCacheFile(const QString& Name) {
    std::lock_guard<std::mutex> lock(FCacheLock);
    CacheFile.reset();
    CacheFileName = Name;
    // Opened at once: the list may move the file on (to the download folder)
    // before the reader next asks, and an open file follows its move, while
    // a name looked up later may already be gone and read as the song's end.
    const QString path = KvoExistingMediaFile(Name);
    if (path.isEmpty()) return;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return;
    CacheFile = std::move(file);
    CacheFileSeekPending = true;
}

bool TKvoBassMp3PlayKernel::CacheFileReady() {
    if (CacheFileName.isEmpty()) return false;
    if (!CacheFile) {
        const QString path = KvoExistingMediaFile(CacheFileName);
        if (path.isEmpty()) return false;
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) return false;
        CacheFile = std::move(file);
        CacheFileSeekPending = true;
    }
    if (CacheFileSeekPending) {
        // Continue where the download's bytes left off.
        if (ReadOffset > 0 && !CacheFile->seek(ReadOffset)) {
            CacheFile.reset();
            return false;
        }
        CacheFileSeekPending = false;
    }
    return true;
}

void TKvoBassMp3PlayKernel::FileProcClose() {
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (!CacheFileName.isEmpty() && !KvoExistingMediaFile(CacheFileName).isEmpty()) {
            CacheFile.reset();
            CacheFileName.clear();
            return;
        }
    }
    if (Core && Core->OnStreamClose) Core->OnStreamClose(Core);
}

int64_t TKvoBassMp3PlayKernel::FileProcRead(char* Buffer, int64_t Count) {
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (CacheFileReady()) {
            const qint64 n = CacheFile->read(Buffer, Count);
            if (n > 0) ReadOffset += n;
            return n;
        }
    }
    if (!Core || !Core->OnStreamRead) return 0;
    const int n = Core->OnStreamRead(Core, Buffer, static_cast<int>(std::min<int64_t>(Count, INT32_MAX)));
    if (n > 0) {
        ReadOffset += n;
        return n;
    }
    // The finished file may have been handed over while this read went to
    // the cache, which then stopped: the song goes on from the file.
    std::lock_guard<std::mutex> lock(FCacheLock);
    if (!CacheFileReady()) return n;
    const qint64 got = CacheFile->read(Buffer, Count);
    if (got > 0) ReadOffset += got;
    return got;
}

int64_t TKvoBassMp3PlayKernel::FileProcQuery(int64_t Count) {
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (CacheFileReady()) return Count;
    }
    if (!Core || !Core->OnStreamQuery) return 0;
    return Core->OnStreamQuery(Core, static_cast<int>(std::min<int64_t>(Count, INT32_MAX)));
}

int64_t TKvoBassMp3PlayKernel::FileProcLength() {
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (CacheFileReady()) return CacheFile->size();
    }
    if (!Core || !Core->OnStreamLength) return 0;
    return Core->OnStreamLength(Core);
}

bool TKvoBassMp3PlayKernel::FileProcSeek(int64_t Offset) {
    {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (CacheFileReady()) {
            if (!CacheFile->seek(Offset)) return false;
            ReadOffset = Offset;
            return true;
        }
    }
    if (!Core || !Core->OnStreamSeek || !Core->OnStreamSeek(Core, Offset)) return false;
    ReadOffset = Offset;
    return true;
}
