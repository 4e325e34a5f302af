#include "playback/wmplaykernel.h"

#include "platform/soundstream.h"
#include "playback/bassmp3playkernel.h"
#include "playback/mediadetector.h"
#include "playback/playcore.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---- TKvoWMStream

int64_t TKvoWMStream::GetPosition() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FPosition;
}

QString TKvoWMStream::CacheFileName() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCacheFileName;
}

bool TKvoWMStream::CacheFileReady() {
    if (FCacheFileName.isEmpty()) return false;
    if (FCacheFile) return true;
    const QString path = KvoExistingMediaFile(FCacheFileName);
    if (path.isEmpty()) return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return false;
    if (FPosition > 0 && !file->seek(FPosition)) return false;
    FCacheFile = std::move(file);
    return true;
}

bool TKvoWMStream::UsesCacheFile() {
    std::lock_guard<std::mutex> lock(FLock);
    return CacheFileReady();
}

void TKvoWMStream::SetCacheFile(const QString& Name) {
    std::lock_guard<std::mutex> lock(FLock);
    FCacheFile.reset();
    FCacheFileName = Name;
}

int64_t TKvoWMStream::Read(char* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (CacheFileReady()) {
            const qint64 n = FCacheFile->read(Buffer, Count);
            if (n > 0) FPosition += n;
            return n;
        }
    }
    TKvoPlayCore* core = Kernel ? Kernel->Core : nullptr;
    if (!core || !core->OnStreamRead) return 0;
    // Outside the lock: the read may wait for the download, and the file is
    // handed over from the main thread meanwhile.
    const int n = core->OnStreamRead(core, Buffer, static_cast<int>(std::min<int64_t>(Count, INT_MAX)));
    std::lock_guard<std::mutex> lock(FLock);
    if (n > 0) {
        FPosition += n;
        return n;
    }
    // The finished file may have been handed over while this read went to
    // the cache, which then stopped: the song goes on from the file.
    if (!CacheFileReady()) return n;
    const qint64 got = FCacheFile->read(Buffer, Count);
    if (got > 0) FPosition += got;
    return got;
}

int64_t TKvoWMStream::Query(int64_t Count) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (CacheFileReady()) return Count;
    }
    TKvoPlayCore* core = Kernel ? Kernel->Core : nullptr;
    if (!core || !core->OnStreamQuery) return 0;
    return core->OnStreamQuery(core, static_cast<int>(std::min<int64_t>(Count, INT_MAX)));
}

int64_t TKvoWMStream::Length() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (CacheFileReady()) return FCacheFile->size();
    }
    TKvoPlayCore* core = Kernel ? Kernel->Core : nullptr;
    return core && core->OnStreamLength ? core->OnStreamLength(core) : 0;
}

int64_t TKvoWMStream::Seek(int64_t Offset, int Origin) {
    if (Origin < 0 || Origin > 2) return -1;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (CacheFileReady()) {
            const int64_t base = Origin == 0 ? 0 : Origin == 1 ? FPosition : FCacheFile->size();
            const int64_t target = base + Offset;
            if (target < 0 || !FCacheFile->seek(target)) return -1;
            FPosition = target;
            return target;
        }
    }
    TKvoPlayCore* core = Kernel ? Kernel->Core : nullptr;
    if (!core || !core->OnStreamSeek) return -1;
    int64_t base = 0;
    if (Origin == 1) base = GetPosition();
    else if (Origin == 2) base = core->OnStreamLength ? core->OnStreamLength(core) : 0;
    const int64_t target = base + Offset;
    // Only a seek the source carried out moves the position.
    if (target < 0 || !core->OnStreamSeek(core, target)) return -1;
    std::lock_guard<std::mutex> lock(FLock);
    FPosition = target;
    return target;
}

// ---- TKvoWMPlayKernel

TKvoWMPlayKernel::TKvoWMPlayKernel(TUltraComponent* Owner) : TKvoSoundStreamKernel(Owner, 1000) {
    Kind = 1;
    StartAudioLibrary();
}

TKvoWMPlayKernel::~TKvoWMPlayKernel() {
    Timer->stop();
    // The decoder thread reads through WMStream until the stream is gone.
    Stream.reset();
    WMStream.reset();
}

bool TKvoWMPlayKernel::Open() {
    TKvoPlayKernelObject::Open();
    bool result = false;
    ResetReports();
    CachedLength = 0;
    const QString file = KvoExistingMediaFile(FileName);
    if (!file.isEmpty()) {
        SourceMode = 0;
        result = OpenLocalStream(file);
    } else {
        SourceMode = 2;
        Stream.reset();
        result = true;
    }
    SetPosition(0);
    DoOpened();
    return result;
}

void TKvoWMPlayKernel::Play() {
    TKvoPlayKernelObject::Play();
    if (SourceMode == 0) {
        // A file that could not be opened is a failure, never a song at
        // length 0 that plays on in silence.
        if (Stream) StartChannel();
        else Fail();
        return;
    }
    if (!Stream) OpenStreamInterface();
}

void TKvoWMPlayKernel::OpenStreamInterface() {
    if (!Core || !Core->OnStreamCanCreate || Core->OnStreamCanCreate(Core) == 0) {
        Fail();
        return;
    }
    // The new stream replaces the old one only after the old one's decoder
    // thread has ended.
    Stream.reset();
    WMStream = std::make_unique<TKvoWMStream>(this);
    TKvoWMStream* s = WMStream.get();
    SoundUserSource source;
    source.close = [this, s] {
        if (s->UsesCacheFile()) return;
        if (Core && Core->OnStreamClose) Core->OnStreamClose(Core);
    };
    source.read = [s](char* buffer, qint64 count) { return s->Read(buffer, count); };
    source.query = [s](qint64 count) { return s->Query(count); };
    source.length = [s] { return s->Length(); };
    source.seek = [s](qint64 offset) { return s->Seek(offset, 0) == offset; };
    AttachStream(SoundStream::OpenUser(std::move(source)));
    StartChannel();
}

void TKvoWMPlayKernel::Close() {
    TKvoPlayKernelObject::Close();
    // Freeing the stream runs its close action once; the WMStream stays
    // until the next stream is made.
    Stream.reset();
    CachedLength = 0;
    DoClosed();
}

int64_t TKvoWMPlayKernel::GetLength() {
    const int64_t ms = TKvoSoundStreamKernel::GetLength();
    if (Stream && ms > 0) CachedLength = static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
    return ms;
}

void TKvoWMPlayKernel::SetCacheFile(const QString& Name) {
    if (WMStream) WMStream->SetCacheFile(Name);
}
