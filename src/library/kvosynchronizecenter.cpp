#include "library/kvosynchronizecenter.h"

#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::atomic<quint64> NextSerial{1};

// Reads exactly Size bytes unless the file ends or fails first.
bool ReadFull(int Fd, char* Buffer, int64_t Size) {
    int64_t done = 0;
    while (done < Size) {
        const ssize_t n = ::read(Fd, Buffer + done, size_t(Size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool WriteFull(int Fd, const char* Buffer, int64_t Size) {
    int64_t done = 0;
    while (done < Size) {
        const ssize_t n = ::write(Fd, Buffer + done, size_t(Size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// An error of the kernel's own copy that only means "not between these two
// files": the next, plainer way is tried from where the copy stands.
bool CopyNotSupported(int Error) { return Error == EXDEV || Error == EINVAL || Error == ENOSYS || Error == EOPNOTSUPP; }

}  // namespace

// Copies Size bytes from the current offset of In to that of Out. The kernel
// copies without bringing the data into the program (copy_file_range within
// a file system, sendfile between two); a pair neither supports falls back
// to reading and writing through Buffer for the rest of the copy.
bool TKvoChunkCopier::Copy(int In, int Out, int64_t Size) {
    int64_t done = 0;
    while (done < Size) {
        const size_t want = size_t(Size - done);
        ssize_t n = -1;
        if (FWay == Range) {
            n = ::copy_file_range(In, nullptr, Out, nullptr, want, 0);
        } else if (FWay == Send) {
            n = ::sendfile(Out, In, nullptr, want);
        } else {
            if (FBuffer.size() < want) FBuffer.resize(want);
            if (!ReadFull(In, FBuffer.data(), int64_t(want)) || !WriteFull(Out, FBuffer.data(), int64_t(want)))
                return false;
            n = ssize_t(want);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && FWay != Buffer && CopyNotSupported(errno)) {
            FWay = FWay == Range ? Send : Buffer;
            continue;
        }
        // 0 before Size: the source got shorter under us.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

namespace {

// The device and inode of a file, which its paths share.
std::optional<std::pair<uint64_t, uint64_t>> SyncSourceId(const QString& File) {
    struct stat st {};
    if (::stat(QFile::encodeName(File).constData(), &st) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(uint64_t(st.st_dev), uint64_t(st.st_ino));
}

// The folder itself, or the nearest parent that exists: the free space of a
// target folder not made yet is that of the drive it will be made on.
QString ExistingFolder(const QString& Folder) {
    QFileInfo info(Folder);
    QString path = info.absoluteFilePath();
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path) break;
        path = up;
    }
    return path;
}

}  // namespace

// ---------------------------------------------------------------- item

TKvoSyncItem::TKvoSyncItem(TKvoSynchronizeCenter* Center) : TUltraItemObject(nullptr), FCenter(Center) {
    FSerial = NextSerial.fetch_add(1);
}

TKvoSyncItem::~TKvoSyncItem() = default;

void TKvoSyncItem::SetSrcFileName(const QString& Value) {
    FSrcFileName = Value;
    if (Value.isEmpty()) {
        SetState(sisReady);
        return;
    }
    if (FCenter) FCenter->CountFileCheck();
    const QFileInfo info(Value);
    if (info.isFile()) {
        FileSize = info.size();
        SetState(sisWaitSync);
    }
}

void TKvoSyncItem::SetState(TKvoSyncItemState Value) {
    if (FState.exchange(Value) == Value) return;
    if (FCenter) FCenter->PostItemMessage(FCenter->MsgItemStateChanged, this);
}

void TKvoSyncItem::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoSyncItem*>(Target);
    if (!t) return;
    t->SetSrcFileName(FSrcFileName);
    t->FileSize = FileSize;
    t->SongTitle = SongTitle;
    t->ArtistTitle = ArtistTitle;
    t->AlbumTitle = AlbumTitle;
    t->SongLength = SongLength;
    t->SyncUsed = SyncUsed.load();
}

TKvoSyncItem* TKvoSyncItem::AddItem() {
    auto child = std::make_unique<TKvoSyncItem>(FCenter);
    TKvoSyncItem* item = child.get();
    item->FIndex = int(FChildren.size());
    FChildren.push_back(std::move(child));
    FBySerial.emplace_back(item->FSerial, item);
    return item;
}

TKvoSyncItem* TKvoSyncItem::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FChildren[size_t(Index)].get();
}

void TKvoSyncItem::Clear() {
    FBySerial.clear();
    FChildren.clear();
}

void TKvoSyncItem::Reorder(const std::vector<TKvoSyncItem*>& Order) {
    if (Order.size() != FChildren.size()) return;
    // Only a permutation of the children is taken: each one once.
    std::vector<char> seen(FChildren.size(), 0);
    for (const TKvoSyncItem* want : Order) {
        const int at = IndexOf(want);
        if (at < 0 || seen[size_t(at)]) return;
        seen[size_t(at)] = 1;
    }
    std::vector<std::unique_ptr<TKvoSyncItem>> next;
    next.reserve(Order.size());
    for (TKvoSyncItem* want : Order) next.push_back(std::move(FChildren[size_t(want->FIndex)]));
    FChildren = std::move(next);
    for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->FIndex = int(i);
}

TKvoSyncItem* TKvoSyncItem::FindBySerial(quint64 Serial) const {
    const auto at = std::lower_bound(FBySerial.begin(), FBySerial.end(), Serial,
                                     [](const std::pair<quint64, TKvoSyncItem*>& e, quint64 s) { return e.first < s; });
    // One child is looked at: the one the search lands on.
    if (FCenter) FCenter->CountLookups(1);
    return at != FBySerial.end() && at->first == Serial ? at->second : nullptr;
}

int TKvoSyncItem::IndexOf(const TKvoSyncItem* Child) const {
    if (FCenter) FCenter->CountLookups(1);
    if (!Child || Child->FIndex < 0 || Child->FIndex >= Count()) return -1;
    return FChildren[size_t(Child->FIndex)].get() == Child ? Child->FIndex : -1;
}

// ---------------------------------------------------------------- engine

TKvoSynchronizeCenter::TKvoSynchronizeCenter() : TUltraItemObject(nullptr) {
    MsgSyncStart = RegisterWindowMessage(QStringLiteral("SyncStart"));
    MsgItemStart = RegisterWindowMessage(QStringLiteral("SyncItemStart"));
    MsgItemProgress = RegisterWindowMessage(QStringLiteral("SyncItemProgress"));
    MsgItemDone = RegisterWindowMessage(QStringLiteral("SyncItemDone"));
    MsgItemError = RegisterWindowMessage(QStringLiteral("SyncItemError"));
    MsgItemStateChanged = RegisterWindowMessage(QStringLiteral("SyncItemStateChanged"));
    MsgSyncDone = RegisterWindowMessage(QStringLiteral("SyncDone"));
    FMsgDispatch = RegisterWindowMessage(QStringLiteral("SyncDispatchQueued"));
    FItems = std::make_unique<TKvoSyncItem>(this);
    FWindow = CreateMessageWindow(QStringLiteral("TKvoSynchronizeCenter"), [this](TMessage& m) {
        if (m.Msg == FMsgDispatch) DispatchQueued();
    });
}

TKvoSynchronizeCenter::~TKvoSynchronizeCenter() {
    // The worker goes first: it posts to the window until it ends.
    *FAlive = false;
    StopSync();
    TUltraMessageWindow* window = FWindow;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FWindow = nullptr;
        FQueue.clear();
    }
    DestroyMessageWindow(window);
    FItems.reset();
}

void TKvoSynchronizeCenter::ClearItems() {
    StopSync();
    FItems->Clear();
}

std::optional<uint64_t> TKvoSynchronizeCenter::QueryFreeSpace(const QString& Folder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(Folder).constData(), &st) != 0) return std::nullopt;
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

void TKvoSynchronizeCenter::PostItemMessage(unsigned Msg, const TKvoSyncItem* Item) {
    std::lock_guard<std::mutex> lock(FQueueLock);
    if (!FWindow) return;
    FQueue.emplace_back(Msg, Item ? Item->Serial() : 0);
    // One posted turn hands out what queued up meanwhile.
    if (!FDispatchAsked) FDispatchAsked = FWindow->PostMessage(FMsgDispatch, 0, 0);
}

void TKvoSynchronizeCenter::DispatchQueued() {
    std::vector<std::pair<unsigned, quint64>> batch;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        const size_t n = std::min(FQueue.size(), size_t(DispatchPerTurn));
        batch.assign(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(n));
        FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(n));
        // The rest waits for a later turn: the window paints in between.
        FDispatchAsked = !FQueue.empty() && FWindow && FWindow->PostMessage(FMsgDispatch, 0, 0);
    }
    // Each message looks its item up on arrival; a handler may empty the
    // list, and one that fails costs only its own message.
    const std::shared_ptr<bool> alive = FAlive;
    for (const auto& [msg, serial] : batch) {
        if (!*alive) return;
        try {
            Dispatch(msg, serial);
        } catch (const std::exception& e) {
            qWarning() << "sync event:" << e.what();
        }
    }
}

void TKvoSynchronizeCenter::Dispatch(unsigned Msg, quint64 Serial) {
    if (Msg == MsgSyncStart) {
        if (OnSyncStart) OnSyncStart(this);
        return;
    }
    if (Msg == MsgSyncDone) {
        if (OnSyncDone) OnSyncDone(this);
        return;
    }
    TKvoSyncItem* item = FItems ? FItems->FindBySerial(Serial) : nullptr;
    if (!item) return;
    const TItemEvent* event = nullptr;
    if (Msg == MsgItemStart) event = &OnItemStart;
    else if (Msg == MsgItemProgress) event = &OnItemProgress;
    else if (Msg == MsgItemDone) event = &OnItemDone;
    else if (Msg == MsgItemError) event = &OnItemError;
    else if (Msg == MsgItemStateChanged) event = &OnItemStateChanged;
    if (event && *event) (*event)(this, item);
}

void TKvoSynchronizeCenter::StartSync() {
    StopSync();
    FStop = false;
    FPaused = false;
    FWorker = std::make_unique<TUltraThread>();
    FWorker->OnExecute = [this](TUltraThread*) { RunSync(); };
    FWorker->Resume();
}

void TKvoSynchronizeCenter::StopSync() {
    if (!FWorker) return;
    {
        std::lock_guard<std::mutex> lock(FPauseLock);
        FStop = true;
        FPaused = false;
    }
    FPauseWake.notify_all();
    FWorker->Terminate();
    FWorker->WaitFor();
    FWorker.reset();
}

void TKvoSynchronizeCenter::PauseResume() {
    {
        std::lock_guard<std::mutex> lock(FPauseLock);
        FPaused = !FPaused.load();
    }
    FPauseWake.notify_all();
}

bool TKvoSynchronizeCenter::StopRequested() const { return FStop.load(); }

void TKvoSynchronizeCenter::ChunkPause(const TKvoSyncItem* Item) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(FPauseLock);
    // The delay is a pace, not a sleep added to every chunk: chunks are due
    // one delay apart, so the time a chunk took counts towards its pause and
    // a late wake-up is made up by the next chunk. A drive slower than the
    // pace is never held back; the lead it may build up is capped, so it
    // never copies in a burst after a stall. A pause or a stop cuts the wait short.
    if (const uint32_t delay = Item->CopyDelayTickCount.load(); delay > 0) {
        FPaceDue = std::max(FPaceDue, Clock::now() - PaceLead) + std::chrono::milliseconds(delay);
        FPauseWake.wait_until(lock, FPaceDue, [this] { return FStop.load() || FPaused.load(); });
    }
    if (FPaused.load()) {
        FPauseWake.wait(lock, [this] { return !FPaused.load() || FStop.load(); });
        FPaceDue = Clock::now();
    }
}

void TKvoSynchronizeCenter::RunSync() {
    if (FItems->Count() == 0) return;
    FUsedNames.clear();
    FSourceTargets.clear();
    FRunState = 0;
    CheckFreeSpace();
    FRunState = 1;
    FCurrentIndex = 0;
    FPaceDue = std::chrono::steady_clock::now();
    PostItemMessage(MsgSyncStart, nullptr);
    for (int i = 0; i < FItems->Count(); ++i) {
        TKvoSyncItem* item = FItems->GetItem(i);
        if (item->SyncUsed) Sync(item);
        if (StopRequested()) break;
        FCurrentIndex = i + 1;
    }
    // A stopped run ends finished too, so the list can be edited again.
    FRunState = 3;
    PostItemMessage(MsgSyncDone, nullptr);
    FCurrentIndex = -1;
}

void TKvoSynchronizeCenter::CheckFreeSpace() {
    const QString folder = ExistingFolder(TargetFolder);
    const std::optional<uint64_t> free =
        folder.isEmpty() ? std::nullopt : (FreeSpaceQuery ? FreeSpaceQuery(folder) : QueryFreeSpace(folder));
    // A drive that reports no room, or none at all, takes nothing.
    const uint64_t room = free.value_or(0);
    const bool noRoom = room == 0;
    uint64_t sum = 0;
    std::map<std::pair<uint64_t, uint64_t>, TKvoSyncItem*> counted;
    for (int i = 0; i < FItems->Count(); ++i) {
        TKvoSyncItem* item = FItems->GetItem(i);
        if (item->State() != sisWaitSync) continue;
        // A file named again takes no more room than its first copy, and
        // fits when that one does.
        if (const auto id = SyncSourceId(item->SrcFileName())) {
            const auto [first, isNew] = counted.emplace(*id, item);
            if (!isNew) {
                if (first->second->State() == sisUnused) item->SetState(sisUnused);
                continue;
            }
        }
        if (noRoom || sum > room) {
            item->SetState(sisUnused);
            continue;
        }
        sum += uint64_t(std::max<int64_t>(item->FileSize, 0));
        if (sum > room) item->SetState(sisUnused);
    }
}

QString TKvoSynchronizeCenter::TargetName(TKvoSyncItem* Source) {
    if (TargetFolder.isEmpty() || !Source) return {};
    QString folder = QDir::cleanPath(TargetFolder);
    QDir().mkpath(folder);
    if (!folder.endsWith('/')) folder += '/';
    const QFileInfo src(Source->SrcFileName());
    const QString name = src.fileName();
    QString candidate = name;
    // Removable drives are mostly FAT: names equal but for case are one file.
    for (int n = 2; FUsedNames.contains(candidate.toLower()); ++n) {
        const QString base = src.completeBaseName();
        const QString ext = src.suffix();
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(n) + (ext.isEmpty() ? QString() : '.' + ext);
    }
    FUsedNames << candidate.toLower();
    return folder + candidate;
}

void TKvoSynchronizeCenter::Sync(TKvoSyncItem* Item) {
    try {
        if (Item->State() != sisWaitSync) return;
        {
            QFile probe(Item->SrcFileName());
            if (!probe.open(QIODevice::ReadOnly)) return;
        }
        const auto id = SyncSourceId(Item->SrcFileName());
        const auto met = id ? FSourceTargets.find(*id) : FSourceTargets.end();
        if (met != FSourceTargets.end() && met->second.Done) {
            // On the device already: this entry's copy is that one.
            Item->CopySource = Item->SrcFileName();
            Item->CopyTarget = met->second.Target;
            Item->TotalSize = Item->FileSize;
            Item->CopiedSize = Item->FileSize;
            Item->SetState(sisSyncDone);
            PostItemMessage(MsgItemDone, Item);
            return;
        }
        // A source whose earlier copy failed is tried again onto its own
        // target, never onto a numbered second name.
        const QString target = met != FSourceTargets.end() ? met->second.Target : TargetName(Item);
        if (target.isEmpty()) return;
        if (id) FSourceTargets[*id].Target = target;
        Item->CopySource = Item->SrcFileName();
        Item->CopyTarget = target;
        Item->CopyCanceled = false;
        PostItemMessage(MsgItemStart, Item);
        if (CopyFile(Item)) {
            if (id) FSourceTargets[*id].Done = true;
            Item->SetState(sisSyncDone);
            PostItemMessage(MsgItemDone, Item);
        } else {
            Item->SetState(sisSyncFailed);
            PostItemMessage(MsgItemError, Item);
        }
    } catch (const std::exception& e) {
        qWarning() << "sync:" << e.what();
        Item->SetState(sisSyncFailed);
        PostItemMessage(MsgItemError, Item);
    }
}

bool TKvoSynchronizeCenter::CopyFile(TKvoSyncItem* Item) {
    Item->SetState(sisCopying);
    const QByteArray src = QFile::encodeName(Item->CopySource);
    const QByteArray dst = QFile::encodeName(Item->CopyTarget);
    const QByteArray part = dst + ".part";
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat srcStat {
    }, dstStat{};
    if (::fstat(in, &srcStat) != 0) {
        ::close(in);
        return false;
    }
    // Copying a file onto itself would replace it by its own partial copy.
    if (::stat(dst.constData(), &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev &&
        dstStat.st_ino == srcStat.st_ino) {
        ::close(in);
        return false;
    }
    const int out = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const int64_t total = srcStat.st_size;
    Item->TotalSize = total;
    Item->CopiedSize = 0;
    TKvoChunkCopier copier;
    bool ok = true;
    const int64_t fullChunks = total / ChunkSize;
    const int64_t rest = total % ChunkSize;
    int64_t flushed = 0;
    auto chunk = [&](int64_t size) {
        if (!copier.Copy(in, out, size)) return false;
        Item->CopiedSize += size;
        // Each full stretch starts on its way to the device while the next
        // one is copied, so the final fsync waits for the last stretch only.
        const int64_t copied = Item->CopiedSize.load();
        if (copied - flushed >= WritebackStretch) {
            ::sync_file_range(out, flushed, copied - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = copied;
        }
        PostItemMessage(MsgItemProgress, Item);
        ChunkPause(Item);
        return true;
    };
    for (int64_t i = 0; ok && i < fullChunks; ++i) {
        ok = chunk(ChunkSize);
        if (Item->CopyCanceled) break;
        if (StopRequested()) {
            Item->CopyCanceled = true;
            break;
        }
    }
    if (ok && !Item->CopyCanceled && rest > 0) ok = chunk(rest);
    // The data must be on the device before the copy counts as done.
    if (ok && !Item->CopyCanceled) ok = ::fsync(out) == 0;
    if (::close(out) != 0) ok = false;
    ::close(in);
    if (!ok || Item->CopyCanceled) {
        ::unlink(part.constData());
        return false;
    }
    if (::rename(part.constData(), dst.constData()) != 0) {
        ::unlink(part.constData());
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(Item->CopyTarget).path());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
