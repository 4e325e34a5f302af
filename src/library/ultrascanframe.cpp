#include "library/ultrascanframe.h"

#include "formats/formatexts.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "platform/folderops.h"
#include "platform/turnwork.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The extension with its dot as the name has it (empty when none).
QStringView ExtensionOf(QStringView Name) {
    const qsizetype slash = Name.lastIndexOf(u'/');
    const qsizetype dot = Name.lastIndexOf(u'.');
    if (dot < 0 || dot < slash) return {};
    return Name.mid(dot);
}

// A short plain-ASCII extension in capitals, written to Out (room for
// kShortExt characters) without a new string. False for anything else,
// which goes through toUpper: its Unicode rules turn some other letters
// into ASCII ones, and those must keep matching as before.
constexpr qsizetype kShortExt = 16;
bool AsciiUpper(QStringView Ext, char16_t* Out) {
    if (Ext.size() > kShortExt) return false;
    for (qsizetype i = 0; i < Ext.size(); ++i) {
        char16_t c = Ext[i].unicode();
        if (c >= 0x80) return false;
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        Out[i] = c;
    }
    return true;
}

// Hand-overs the walker may keep waiting before it waits itself, how many
// it gathers (or for how long) before it posts them, and how many the main
// thread hands over in one turn of its event loop, and for how long at most:
// a receiver may read each file it is handed (its tags), so a count alone
// could hold the window for a long while.
constexpr size_t kQueueLimit = 512;
constexpr size_t kPostCount = 64;
constexpr int64_t kPostMs = 4;
constexpr int kTurnLimit = 256;
constexpr int64_t kTurnMs = 12;

// A copy with its own memory: what the main thread takes from the walker's
// hand-overs is the main thread's to free.
QString OwnCopy(const QString& Text) { return Text.isEmpty() ? QString() : QString(Text.constData(), Text.size()); }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray FoldAscii(const QByteArray& Name) {
    QByteArray r = Name;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// A set read bit of the owner lets the owner read (it comes first in the
// access check, access lists included): the user's own files need no
// second call. Anyone else's, and an owner's without the bit (whom a
// privilege may still let in), are asked about.
bool OwnReadable(const struct stat& St) {
    static const uid_t me = ::geteuid();
    return St.st_uid == me && (St.st_mode & S_IRUSR);
}

// The size of a regular file of an open folder that this process may read,
// else 0. stat never opens a FIFO or a device.
int64_t ReadableSizeAt(int FolderFd, const char* Name) {
    struct stat st {};
    if (::fstatat(FolderFd, Name, &st, 0) == 0 && S_ISREG(st.st_mode) &&
        (OwnReadable(st) || ::faccessat(FolderFd, Name, R_OK, 0) == 0))
        return static_cast<int64_t>(st.st_size);
    return 0;
}

}  // namespace

// ---- filter items -----------------------------------------------------------

TUltraScanFilterItem::TUltraScanFilterItem(TUltraComponent* Owner) : TUltraComponent(Owner) {}

void TUltraScanFilterItem::SetParam(const QString& Value) {
    FilterResult.clear();
    Matched = false;
    NeedSkip = false;
    FParam = Value;
    if (OnUpdateParam) OnUpdateParam(this);
    if (Test()) Matched = true;
}

bool TUltraScanFilterItem::Test() { return false; }

TUltraScanFileSizeFilter::TUltraScanFileSizeFilter(TUltraComponent* Owner) : TUltraScanFilterItem(Owner) {
    FilterTypes = 1u << usftFile;
}

bool TUltraScanFileSizeFilter::Test() {
    const QStringView ext = ExtensionOf(FParam);
    if (!ext.isEmpty()) {
        char16_t upper[kShortExt];
        const bool exempt = AsciiUpper(ext, upper) ? FExemptExts.contains(QStringView(upper, ext.size()))
                                                   : FExemptExts.contains(ext.toString().toUpper());
        if (exempt) return false;
    }
    // The size of a regular file only: stat never opens a FIFO or device.
    int64_t size = 0;
    if (KnownSize >= 0) {
        size = KnownSize;
    } else if (FolderFd >= 0 && EntryName) {
        size = ReadableSizeAt(FolderFd, EntryName);
    } else {
        struct stat st {};
        const QByteArray path = QFile::encodeName(FParam);
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), R_OK) == 0)
            size = static_cast<int64_t>(st.st_size);
    }
    if (size < MinSize) {
        FilterResult = FParam;
        NeedSkip = true;
        return true;
    }
    return false;
}

TUltraScanFilters::TUltraScanFilters(TUltraComponent* Owner) : TUltraComponent(Owner) {
    SetIncludeFilterTypes(FInclude);
}

TUltraScanFilters::~TUltraScanFilters() = default;

void TUltraScanFilters::AddFilter(std::unique_ptr<TUltraScanFilterItem> Item) {
    if (Item) FItems.push_back(std::move(Item));
}

void TUltraScanFilters::SetIncludeFilterTypes(TUltraScanIncludeFilterTypes Value) {
    FInclude = Value;
    const bool want = (Value & (1u << iftLimitFileSize)) != 0;
    if (want && !FSizeFilter) {
        auto f = std::make_unique<TUltraScanFileSizeFilter>(this);
        FSizeFilter = f.get();
        FItems.push_back(std::move(f));
    }
    if (FSizeFilter) FSizeFilter->Enabled = want;
}

bool TUltraScanFilters::IsExempt(const QString& FileName) {
    const QStringView view = ExtensionOf(FileName);
    if (view.isEmpty()) return false;
    char16_t upper[kShortExt];
    if (AsciiUpper(view, upper)) {
        // The common case, asked for every file a scan finds: no strings made.
        const QStringView ext(upper, view.size());
        for (const char* picture : {".JPG", ".JPEG", ".GIF", ".BMP", ".PNG"})
            if (ext == QLatin1String(picture)) return true;
        for (const TKvoSongType playlist : {mafM3U, mafPLS, mafWPL})
            if (ext == QLatin1String(KvoFormatItems[playlist].Extension)) return true;
        return false;
    }
    const QString ext = view.toString().toUpper();
    static const QStringList pictures{QStringLiteral(".JPG"), QStringLiteral(".JPEG"), QStringLiteral(".GIF"),
                                      QStringLiteral(".BMP"), QStringLiteral(".PNG")};
    if (pictures.contains(ext)) return true;
    TKvoFormat f;
    f.SetExtension(ext);
    return f.Found && f.IsPlaylist();
}

void TUltraScanFilters::SetParam(const QString& Value) { RunChain(Value, -1, nullptr, -1); }

void TUltraScanFilters::SetParamAt(const QString& Value, int FolderFd, const char* Name, int64_t KnownSize) {
    RunChain(Value, FolderFd, Name, KnownSize);
}

void TUltraScanFilters::RunChain(const QString& Value, int FolderFd, const char* Name, int64_t KnownSize) {
    FilterResult.clear();
    Matched = false;
    NeedSkip = false;
    FParam = Value;
    if (IsExempt(Value)) return;
    for (auto& item : FItems) {
        if (!item->Enabled || !(item->FilterTypes & (1u << FilterType))) continue;
        item->FolderFd = FolderFd;
        item->EntryName = Name;
        item->KnownSize = KnownSize;
        item->SetParam(Value);
        item->FolderFd = -1;
        item->EntryName = nullptr;
        item->KnownSize = -1;
        if (!item->Matched) continue;
        if (!Matched) {
            Matched = item->Matched;
            NeedSkip = item->NeedSkip;
            if (NeedSkip) {
                FilterResult = item->FilterResult;
                break;
            }
        }
        FilterResult = item->FilterResult;
    }
}

// ---- the frame --------------------------------------------------------------

// Memory: the walker makes every batch of hand-overs and frees it again;
// the main thread copies out what it takes (its own strings, which it keeps
// or frees) and gives a spent batch back to the walker, which frees it when
// it next moves hand-overs over. Neither frees what the other made while a
// walk runs: a free of another thread's block waits for the lock of that
// thread's heap, and a walker at idle priority may lose its core holding
// it for as long as the machine is busy, with the window waiting on it.
struct TUltraScanFrame::THandOvers {
    struct Item {
        THandOverKind Kind = hoFile;
        QString Path;
        QString Folder;  // where the walk stood: the file's folder, or the folder itself
        // A folder entered on the way to the resume point: taking it is no
        // step past that point.
        bool OnTheWay = false;
    };
    struct Batch {
        std::vector<Item> Items;
        // The items before it were taken (under Mutex).
        size_t Next = 0;
        Batch* Link = nullptr;
    };
    // A chain of batches, oldest first.
    struct Chain {
        Batch* Head = nullptr;
        Batch* Tail = nullptr;
        void Append(Batch* B) {
            B->Link = nullptr;
            if (Tail) Tail->Link = B;
            else Head = B;
            Tail = B;
        }
        Batch* TakeFirst() {
            Batch* b = Head;
            if (b) {
                Head = b->Link;
                if (!Head) Tail = nullptr;
                b->Link = nullptr;
            }
            return b;
        }
        Chain Detach() { return std::exchange(*this, Chain{}); }
        void Free() {
            while (Batch* b = TakeFirst()) delete b;
        }
    };

    ~THandOvers() {
        Queued.Free();
        Spent.Free();
    }

    std::mutex Mutex;
    // The batches with hand-overs still to take, the first partly taken
    // perhaps, and those taken whole, given back (both under Mutex; the
    // main thread only ever moves batches between them).
    Chain Queued;
    Chain Spent;
    // The hand-overs still to take, for the walker's waits (read without
    // the lock).
    std::atomic<size_t> Count{0};
    // A drain is on its way to the main thread or running: it takes what is
    // queued meanwhile, so nothing more is posted until it is through.
    bool Posted = false;
    // Cleared when the frame goes; drains still on their way then do nothing.
    TUltraScanFrame* Frame = nullptr;
    // Walker only, no lock: hand-overs gathered for the queue. The walker
    // moves them over a batch at a time, and only when it gets the lock at
    // once: at idle priority it never sleeps on the main thread's hold of
    // it (woken, it would wait for an idle core).
    std::unique_ptr<Batch> Gathered = std::make_unique<Batch>();
    // Walker only: the folder of the last hand-over of the spent batches it
    // freed (folders on the way to the resume point aside).
    QString LastTaken;

    // Walker: the batches given back are freed, outside the lock, noting
    // where the main thread got to.
    void FreeSpent(Chain Given) {
        while (Batch* b = Given.TakeFirst()) {
            NoteTaken(*b);
            delete b;
        }
    }
    void NoteTaken(const Batch& B) {
        for (size_t i = B.Next; i-- > 0;)
            if (!B.Items[i].OnTheWay) {
                LastTaken = B.Items[i].Folder;
                return;
            }
    }

    static void PostDrain(const std::shared_ptr<THandOvers>& Self, bool Again) {
        if (!Again) {
            std::lock_guard lock(Self->Mutex);
            if (Self->Posted) return;
            Self->Posted = true;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            std::lock_guard lock(Self->Mutex);
            Self->Posted = false;
            return;
        }
        std::weak_ptr<THandOvers> weak = Self;
        QMetaObject::invokeMethod(
            app,
            [weak] {
                const std::shared_ptr<THandOvers> h = weak.lock();
                if (!h || !h->Frame) return;
                // The next turn is posted behind whatever the receivers
                // queued in this one (a stop comes before the next folder).
                if (h->Frame->DrainHandOvers()) PostDrain(h, true);
            },
            Qt::QueuedConnection);
    }
};

struct TUltraScanFrame::TFolderRead {
    explicit TFolderRead(QByteArray Path) : Path(std::move(Path)) {}
    ~TFolderRead() {
        if (Fd >= 0) ::close(Fd);
    }
    TFolderRead(const TFolderRead&) = delete;
    TFolderRead& operator=(const TFolderRead&) = delete;

    const QByteArray Path;
    // Kept open until the walker is through with the folder: its files are
    // looked at by name relative to it.
    int Fd = -1;
    bool HaveId = false;
    quint64 Device = 0, Inode = 0;
    std::vector<FolderOps::Entry> Entries;
    // Per entry: the size the size filter asks for, -1 when not looked at.
    std::vector<int64_t> Sizes;

    // Who has it: changed by compare-and-swap only, so neither the walker
    // nor a helper ever waits for the other to change it.
    enum : uint8_t {
        rsWaiting,    // queued
        rsReading,    // a helper reads it
        rsDone,       // read by a helper
        rsWalker,     // the walker took it before any helper
        rsAbandoned,  // the walker read it itself: the helper drops its reading
    };
    std::atomic<uint8_t> State{rsWaiting};
    // Steps of the reading done (the listing, each file looked at): the
    // walker waiting for a helper sees whether it is getting anywhere.
    std::atomic<uint32_t> Progress{0};
};

void TUltraScanFrame::ReadFolder(TFolderRead& Read) const {
    Read.Fd = FolderOps::OpenFolder(Read.Path);
    if (Read.Fd < 0) return;
    struct stat st {};
    if (::fstat(Read.Fd, &st) == 0) {
        Read.HaveId = true;
        Read.Device = quint64(st.st_dev);
        Read.Inode = quint64(st.st_ino);
    }
    if (!FolderOps::ListAt(Read.Fd, &Read.Entries, FolderOps::ListDetail::Kinds)) Read.Entries.clear();
    Read.Progress.fetch_add(1, std::memory_order_relaxed);
    if (!FSizeAhead) return;
    Read.Sizes.assign(Read.Entries.size(), -1);
    for (size_t i = 0; i < Read.Entries.size(); ++i) {
        const FolderOps::Entry& e = Read.Entries[i];
        if (e.decodable && !e.isDir && (e.attributes & FolderOps::faArchive) && MaskMatches(e.name)) {
            Read.Sizes[i] = ReadableSizeAt(Read.Fd, e.rawName.constData());
            Read.Progress.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// Reading a folder is mostly waiting for the file system, one call per file
// for the size filter: helpers read the folders the walker goes into next,
// so that it mostly finds them read. They go in walk order (a folder's
// subfolders come before the rest of its parent's), stay a bounded number
// of folders ahead, rest while the walk is paused, and never hand anything
// over themselves: what is reported, and in which order, is still the
// walker's alone. A folder no helper has begun yet the walker reads itself.
class TUltraScanFrame::TReadAhead {
public:
    TReadAhead(const TUltraScanFrame* Frame, int Helpers) : FFrame(Frame) {
        // The helpers run at the walker's priority (an idle scan stays idle).
        int policy = SCHED_OTHER;
        sched_param param{};
        const bool same = ::pthread_getschedparam(::pthread_self(), &policy, &param) == 0;
        for (int i = 0; i < Helpers; ++i)
            FThreads.emplace_back([this, same, policy, param] {
                if (same) ::pthread_setschedparam(::pthread_self(), policy, &param);
                Run();
            });
    }

    ~TReadAhead() {
        FClosing.store(true);
        Wake(true);
        for (std::thread& t : FThreads) t.join();
    }

    // The walker never sleeps on the helpers: not on their lock, nor to wake
    // them (a condition variable's signal may wait for its waiters). A
    // helper at idle priority that lost its core gets it back only when the
    // machine has nothing else to do, and a walker waiting on it would wait
    // as long. What it cannot queue at once it queues with the next.

    // The subfolders of the folder the walker is in, in walk order: they
    // come before everything queued earlier.
    void Add(const std::vector<std::shared_ptr<TFolderRead>>& Reads) {
        if (FThreads.empty()) return;
        FUnqueued.insert(FUnqueued.begin(), Reads.begin(), Reads.end());
        if (FUnqueued.empty()) return;
        {
            std::unique_lock lock(FMutex, std::try_to_lock);
            if (!lock.owns_lock()) return;
            FQueue.insert(FQueue.begin(), FUnqueued.begin(), FUnqueued.end());
        }
        FUnqueued.clear();
        Wake(false);
    }

    // Walker: the folder, read. One no helper has begun the walker reads
    // itself. For one a helper is reading it waits while the helper gets
    // on, and reads it itself once the helper stalls (lost its core to
    // other work).
    std::shared_ptr<TFolderRead> Take(std::shared_ptr<TFolderRead> Read) {
        uint8_t state = TFolderRead::rsWaiting;
        if (Read->State.compare_exchange_strong(state, TFolderRead::rsWalker)) {
            FFrame->ReadFolder(*Read);
            return Read;
        }
        if (state == TFolderRead::rsReading) {
            uint32_t seen = Read->Progress.load(std::memory_order_relaxed);
            auto stalled = std::chrono::steady_clock::now() + kStall;
            while (Read->State.load(std::memory_order_acquire) == TFolderRead::rsReading) {
                const auto now = std::chrono::steady_clock::now();
                const uint32_t progress = Read->Progress.load(std::memory_order_relaxed);
                if (progress != seen) {
                    seen = progress;
                    stalled = now + kStall;
                } else if (now >= stalled) {
                    break;
                }
            }
            state = TFolderRead::rsReading;
            if (Read->State.compare_exchange_strong(state, TFolderRead::rsAbandoned)) {
                // The helper counts it off when it is through.
                auto own = std::make_shared<TFolderRead>(Read->Path);
                FFrame->ReadFolder(*own);
                return own;
            }
        }
        // Read by a helper: it may read one more.
        if (FAhead.fetch_sub(1, std::memory_order_acq_rel) == kReadAheadLimit) Wake(false);
        return Read;
    }

private:
    void Run() {
        for (;;) {
            const uint32_t seq = FWakes.load();
            if (FClosing.load()) return;
            std::shared_ptr<TFolderRead> read;
            // A paused walk holds the helpers too; Resume does not reach
            // them, so they look again now and then.
            const bool paused = FFrame->Paused();
            if (!paused && FAhead.load() < kReadAheadLimit) {
                std::lock_guard lock(FMutex);
                while (!FQueue.empty() && !read) {
                    read = std::move(FQueue.front());
                    FQueue.pop_front();
                    uint8_t state = TFolderRead::rsWaiting;
                    if (!read->State.compare_exchange_strong(state, TFolderRead::rsReading))
                        read.reset();  // the walker's
                }
            }
            if (!read) {
                Sleep(seq, paused ? 50 : 20);
                continue;
            }
            FAhead.fetch_add(1);
            FFrame->ReadFolder(*read);
            uint8_t state = TFolderRead::rsReading;
            if (!read->State.compare_exchange_strong(state, TFolderRead::rsDone, std::memory_order_acq_rel))
                FAhead.fetch_sub(1);  // abandoned by the walker
        }
    }

    // Until Wake, or for a while (a wake between the look and the sleep is
    // not lost: the word has changed).
    void Sleep(uint32_t Seen, int Milliseconds) {
        FSleeping.fetch_add(1);
        timespec ts{Milliseconds / 1000, (Milliseconds % 1000) * 1000000L};
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FWakes), FUTEX_WAIT_PRIVATE, Seen, &ts, nullptr, 0);
        FSleeping.fetch_sub(1);
    }

    void Wake(bool Always) {
        FWakes.fetch_add(1);
        if (Always || FSleeping.load() > 0)
            ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FWakes), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
                      0);
    }

    // Folders read by the helpers and not yet taken by the walker (those
    // being read included): how far ahead they may run.
    static constexpr size_t kReadAheadLimit = 64;
    // Longer than a step of a reading takes on a machine with a core free.
    static constexpr std::chrono::microseconds kStall{50};

    const TUltraScanFrame* FFrame;
    std::mutex FMutex;
    std::deque<std::shared_ptr<TFolderRead>> FQueue;
    std::atomic<size_t> FAhead{0};
    std::atomic<bool> FClosing{false};
    // Bumped to wake sleeping helpers; how many sleep.
    std::atomic<uint32_t> FWakes{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<int> FSleeping{0};
    std::vector<std::thread> FThreads;
    // Walker only: reads not yet queued (the lock was busy).
    std::vector<std::shared_ptr<TFolderRead>> FUnqueued;
};

TUltraScanFrame::TUltraScanFrame(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      Filters(std::make_unique<TUltraScanFilters>(this)),
      FHandOvers(std::make_shared<THandOvers>()) {
    NotifyPathMessage = RegisterWindowMessage(QStringLiteral("UltraScanFrameNotifyPath"));
    NotifyFindFileMessage = RegisterWindowMessage(QStringLiteral("UltraScanFrameNotifyFindFile"));
    FHandOvers->Frame = this;
    ExcludePaths.CreateEmpty(QStringLiteral("ScanExcludePaths"));
    ExcludeRoots.CreateEmpty(QStringLiteral("ScanExcludeRootPaths"));
}

TUltraScanFrame::~TUltraScanFrame() {
    THandOvers::Chain queued, spent;
    {
        std::lock_guard lock(FHandOvers->Mutex);
        FHandOvers->Frame = nullptr;
        queued = FHandOvers->Queued.Detach();
        spent = FHandOvers->Spent.Detach();
        FHandOvers->Count.store(0);
    }
    queued.Free();
    spent.Free();
}

void TUltraScanFrame::SetNotifyMode(uint8_t Value) {
    FNotifyMode = Value;
    if (Value <= 1) ChangedFiles.clear();
}

// The walker's waits sleep on a word the other side bumps: a wake never
// waits for the sleeper. (A condition variable's broadcast may: for the
// lock inside it, which a waiter takes as its timed wait ends, or for the
// waiters an earlier broadcast woke to leave; and the mutex beside it is
// the walker's between its look and its sleep. A walker at idle priority
// may lose its core at any of those points for as long as the machine is
// busy, and each drain of the window would wait for it.)
void TUltraScanFrame::WakeGate() {
    FGate.fetch_add(1);
    if (FGateSleepers.load() > 0)
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FGate), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void TUltraScanFrame::SleepOnGate(uint32_t Seen, int64_t Milliseconds) {
    if (Milliseconds <= 0) return;
    FGateSleepers.fetch_add(1);
    // A bump between the look and the sleep is not lost: the word changed.
    timespec ts{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FGate), FUTEX_WAIT_PRIVATE, Seen, &ts, nullptr, 0);
    FGateSleepers.fetch_sub(1);
}

void TUltraScanFrame::SetRunning(bool Value) {
    FRunning.store(Value);
    WakeGate();
}

void TUltraScanFrame::Stop() { SetRunning(false); }

void TUltraScanFrame::Pause() {
    FPaused.store(true);
    WakeGate();
}

void TUltraScanFrame::Resume() {
    FPaused.store(false);
    WakeGate();
    // What the pause held back goes on without waiting for the walker.
    if (IsRunning() && FHandOvers->Count.load() > 0) THandOvers::PostDrain(FHandOvers, false);
}

bool TUltraScanFrame::Paused() const { return FPaused.load(); }

void TUltraScanFrame::WaitWhilePaused() {
    // The main thread lifts the pause: it never waits for itself.
    if (IsMainThread()) return;
    // Terminating the thread does not wake the wait: it is looked at now
    // and then (Stop and Resume wake it at once).
    for (;;) {
        const uint32_t seen = FGate.load();
        if (!FPaused.load() || !FRunning.load()) return;
        if (TUltraThread* t = TUltraThread::Current(); t && t->Terminated()) return;
        SleepOnGate(seen, 50);
    }
}

bool TUltraScanFrame::CheckEntry() {
    if (FWalkThread && FWalkThread->Terminated()) SetRunning(false);
    for (;;) {
        const uint32_t seen = FGate.load();
        if (!FPaused.load() || !FRunning.load()) break;
        SleepOnGate(seen, 50);
    }
    if (!FRunning.load()) {
        Stopped = true;
        return false;
    }
    PostHandOvers(false);
    return true;
}

void TUltraScanFrame::PauseBetween() {
    if (ScanAccelerated) {
        ++FSkippedPauses;
        return;
    }
    // What was found goes over while the walk rests.
    PostHandOvers(true);
    if (Sleeper) {
        Sleeper(200);
        return;
    }
    // Stop and Pause end the wait at once.
    const int64_t until = NowMs() + 200;
    for (;;) {
        const uint32_t seen = FGate.load();
        if (FPaused.load() || !FRunning.load()) return;
        const int64_t left = until - NowMs();
        if (left <= 0) return;
        SleepOnGate(seen, left);
    }
}

void TUltraScanFrame::HandOver(THandOverKind Kind, const QString& Path, const QString& Folder, bool OnTheWay) {
    FHandOvers->Gathered->Items.push_back({Kind, Path, Folder, OnTheWay});
    if (FInline) {
        // Walked on the main thread: each is handed over at once.
        FUnposted = 1;
        PostHandOvers(true);
        while (DrainHandOvers()) {
        }
        return;
    }
    if (FUnposted++ == 0) FFirstUnposted = NowMs();
    // Memory stays small: at the limit the walker waits for the main thread.
    if (FHandOvers->Gathered->Items.size() + FHandOvers->Count.load() >= kQueueLimit) FlushHandOvers(kQueueLimit / 2);
    else PostHandOvers(false);
}

void TUltraScanFrame::PostHandOvers(bool Force) {
    if (FUnposted == 0) return;
    if (!Force && FUnposted < kPostCount && NowMs() - FFirstUnposted < kPostMs) return;
    THandOvers& h = *FHandOvers;
    bool post = false;
    THandOvers::Chain spent;
    {
        std::unique_lock lock(h.Mutex, std::defer_lock);
        if (Force) lock.lock();
        else if (!lock.try_lock()) return;  // busy: at the next entry
        // Only links change hands under the lock: nothing is made or freed
        // while it is held.
        if (!h.Gathered->Items.empty()) {
            h.Count.fetch_add(h.Gathered->Items.size());
            h.Queued.Append(h.Gathered.release());
        }
        spent = h.Spent.Detach();
        // A drain on its way takes these too.
        if (!FInline && !h.Posted) {
            h.Posted = true;
            post = true;
        }
        if (OnMovingHandOvers) OnMovingHandOvers(true, !FInline && !post);
    }
    if (!h.Gathered) {
        h.Gathered = std::make_unique<THandOvers::Batch>();
        h.Gathered->Items.reserve(kPostCount);
    }
    h.FreeSpent(spent);
    FUnposted = 0;
    if (post) THandOvers::PostDrain(FHandOvers, true);
    if (OnMovingHandOvers) OnMovingHandOvers(false, false);
}

size_t TUltraScanFrame::HandOversWaiting() const { return FHandOvers->Count.load(); }

bool TUltraScanFrame::FlushHandOvers(size_t Below) {
    if (FInline) {
        while (FHandOvers->Count.load() >= Below) {
            if (!CheckEntry()) return false;
            while (DrainHandOvers()) {
            }
        }
        return true;
    }
    PostHandOvers(true);
    bool terminated = false;
    for (;;) {
        const uint32_t seen = FGate.load();
        if (FHandOvers->Count.load() < Below || !FRunning.load()) break;
        // Terminating the thread does not wake this wait; it is looked at
        // now and then (Stop, and every drain, wake it at once).
        if (FWalkThread && FWalkThread->Terminated()) {
            terminated = true;
            break;
        }
        SleepOnGate(seen, 50);
    }
    if (terminated) SetRunning(false);
    if (!FRunning.load()) {
        Stopped = true;
        return false;
    }
    return true;
}

bool TUltraScanFrame::DrainHandOvers() {
    // Kept alive for the turn: a receiver may start another walk.
    const std::shared_ptr<THandOvers> h = FHandOvers;
    QString folder;
    int taken = 0;
    bool more = false;
    const int64_t began = NowMs();
    for (;;) {
        THandOvers::Item item;
        {
            // Never waits for the walker: it holds the lock only to link a
            // batch in, but may lose its core doing so. Busy: the next turn
            // looks again.
            std::unique_lock lock(h->Mutex, std::try_to_lock);
            if (!lock.owns_lock()) {
                ++FBusyDrains;
                more = true;
                break;
            }
            THandOvers::Batch* batch = h->Queued.Head;
            if (!batch || !FRunning.load() || FPaused.load()) {
                // Through: the next hand-over posts a new drain (Resume
                // does after a pause).
                h->Posted = false;
                break;
            }
            const THandOvers::Item& next = batch->Items[batch->Next];
            TurnWork::Looked();
            if (taken > 0 && (taken >= kTurnLimit || next.Folder != folder || NowMs() - began >= kTurnMs)) {
                more = true;
                break;
            }
            // Copies of the main thread's own: the batch's strings stay the
            // walker's to free.
            item.Kind = next.Kind;
            item.OnTheWay = next.OnTheWay;
            item.Path = OwnCopy(next.Path);
            item.Folder = taken > 0 ? folder : OwnCopy(next.Folder);
            h->Count.fetch_sub(1);
            if (++batch->Next == batch->Items.size()) h->Spent.Append(h->Queued.TakeFirst());
        }
        if (taken++ == 0) folder = item.Folder;
        TurnWork::Count();
        try {
            switch (item.Kind) {
            case hoFile:
                CurrentFolder = item.Folder;
                CurrentFileName = item.Path;
                if (ReceiverWindow)
                    ReceiverWindow->Dispatch(NotifyFindFileMessage, reinterpret_cast<quintptr>(this), 0);
                break;
            case hoFolder:
                CurrentFolder = item.Folder;
                if (OnScanFolder) OnScanFolder(this, item.Folder);
                break;
            case hoScanFile:
                if (OnScanFile) OnScanFile(this, item.Path);
                break;
            case hoFolderDone:
                if (!ChangedFiles.isEmpty()) {
                    CurrentFolder = item.Folder;
                    if (OnFilesChanged) OnFilesChanged(this);
                    ChangedFiles.clear();
                }
                break;
            }
        } catch (const std::exception& ex) {
            qWarning("Scan: %s: %s", qPrintable(item.Path.isEmpty() ? item.Folder : item.Path), ex.what());
        } catch (...) {
            qWarning("Scan: %s: error", qPrintable(item.Path.isEmpty() ? item.Folder : item.Path));
        }
    }
    // A walker waiting for room (or for the end) looks again.
    WakeGate();
    return more;
}

void TUltraScanFrame::SettleStop() {
    THandOvers& h = *FHandOvers;
    THandOvers::Chain queued, spent;
    {
        std::lock_guard lock(h.Mutex);
        queued = h.Queued.Detach();
        spent = h.Spent.Detach();
        h.Count.store(0);
    }
    // Where the main thread got to: the batches it gave back, then the
    // part it took of the first one still queued.
    h.FreeSpent(spent);
    if (queued.Head) h.NoteTaken(*queued.Head);
    // The first hand-over not taken; what the walker gathered came after
    // everything queued.
    const THandOvers::Item* first = nullptr;
    if (queued.Head) first = &queued.Head->Items[queued.Head->Next];
    else if (!h.Gathered->Items.empty()) first = &h.Gathered->Items.front();
    // Still on the way to the old resume point: it holds (nothing was
    // handed over yet but the folders on the way).
    if (!SkipLast) {
        const QString& taken = h.LastTaken;
        if (first) {
            // The first hand-over not taken: its folder is walked again, so
            // nothing queued is lost. Still on the way there: nothing past
            // the old resume point was taken, and it holds.
            LastPath = first->OnTheWay ? FResumeFrom : first->Folder;
        } else if (!taken.isEmpty() &&
                   (!ResumeRecorded || (taken.size() > LastPath.size() && taken.startsWith(LastPath)))) {
            // Everything was taken, but the walker had already left the
            // folder of the last one (back up in a parent, or at the end):
            // going on from the parent would walk that folder's tree again.
            LastPath = taken;
        }
        // Otherwise the folder the walker stood in (recorded on its way
        // out) is where to go on: whatever it handed over there was taken.
    }
    queued.Free();
    h.Gathered->Items.clear();
    FUnposted = 0;
}

bool TUltraScanFrame::SubFolderLess(const QByteArray& A, const QByteArray& B) {
    const QByteArray fa = FoldAscii(A), fb = FoldAscii(B);
    if (fa != fb) return fa < fb;
    return A < B;
}

bool TUltraScanFrame::DriveWalked(const DriveTable::Table& Table, const DriveTable::Drive& Drive) const {
    switch (Drive.Type) {
    case DriveTable::dtFixed: return true;
    case DriveTable::dtRemote: return RemoteDiskScanned;
    case DriveTable::dtRemovable:
        return RemovableScanned && static_cast<int64_t>(Table.DriveSize(Drive)) >= RemovableMinSize;
    default: return false;
    }
}

void TUltraScanFrame::Start() {
    SetRunning(true);
    Walk();
}

void TUltraScanFrame::Walk() {
    Stopped = false;
    ResumeRecorded = false;
    FVisited.clear();
    FMaskText = QLatin1Char(';') + Masks;
    {
        const TUltraScanFileSizeFilter* size = Filters->FileSizeFilter();
        FSizeAhead = (Mode & smMasks) && size && size->Enabled && (size->FilterTypes & (1u << usftFile));
    }
    // A receiver may start a walk of its own from a hand-over: it gets its
    // own helpers, and this walk gets its own back.
    std::unique_ptr<TReadAhead> outerReadAhead = std::move(FReadAhead);
    // Fewer on a machine with fewer cores.
    const int helpers = std::min(ReadAheadHelpers, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    if (helpers > 0) FReadAhead = std::make_unique<TReadAhead>(this, helpers);
    FWalkThread = TUltraThread::Current();
    FInline = IsMainThread();
    FUnposted = 0;
    {
        THandOvers::Chain queued, spent;
        {
            std::lock_guard lock(FHandOvers->Mutex);
            queued = FHandOvers->Queued.Detach();
            spent = FHandOvers->Spent.Detach();
            FHandOvers->Count.store(0);
        }
        queued.Free();
        spent.Free();
        FHandOvers->Gathered->Items.clear();
        FHandOvers->LastTaken.clear();
    }
    auto withSlash = [](QString p) {
        if (!p.isEmpty() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
        return p;
    };
    LastPath = withSlash(LastPath);
    if (SkipLast && (LastPath.isEmpty() || !QFileInfo(LastPath).isDir())) SkipLast = false;
    FResumeFrom = SkipLast ? LastPath : QString();
    if (Mode & smFolderList) {
        FDriveWalk = false;
        for (const QString& f : FolderList) {
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
            const QString folder = withSlash(f);
            if (folder.isEmpty()) continue;
            // Resuming: the list folders before the one holding LastPath
            // were walked already.
            if (SkipLast && !LastPath.startsWith(folder)) continue;
            if (!FolderOps::WalkBegins(FolderOps::Encode(folder))) continue;
            WalkFolder(folder);
        }
    } else {
        WalkDrives();
    }
    // Nothing more is read.
    FReadAhead = std::move(outerReadAhead);
    // The last hand-overs are taken before the walk counts as done.
    if (!Stopped) FlushHandOvers();
    if (!IsRunning()) Stopped = true;
    if (Stopped) {
        SettleStop();
    } else {
        // The batches given back last are freed here, by the walker.
        std::unique_lock lock(FHandOvers->Mutex);
        THandOvers::Chain spent = FHandOvers->Spent.Detach();
        lock.unlock();
        FHandOvers->FreeSpent(spent);
    }
    FWalkThread = nullptr;
    if (Stopped && !LastPath.isEmpty() && QFileInfo(LastPath).isDir()) SkipLast = true;
}

void TUltraScanFrame::WalkDrives() {
    FDriveWalk = true;
    FTable = DriveTable::Read();
    QChar first = QLatin1Char('C');
    if (SkipLast) {
        const QChar l = FTable.LetterOfPath(LastPath);
        if (!l.isNull()) first = l;
        else SkipLast = false;
    }
    for (const DriveTable::Drive& d : FTable.Drives) {
        if (d.Letter < first) continue;
        if (DriveWalked(FTable, d) && FolderOps::WalkBegins(FolderOps::Encode(d.Root))) {
            FDriveRoot = d.Root;
            if (SkipLast && !LastPath.startsWith(d.Root)) SkipLast = false;
            WalkFolder(d.Root);
        }
        if (!IsRunning()) {
            Stopped = true;
            break;
        }
    }
    FDriveWalk = false;
}

bool TUltraScanFrame::Excluded(const QString& SubFolder) const {
    QString text;
    for (int32_t i = 0; i < ExcludePaths.GetCount(); ++i) {
        ExcludePaths.GetKey(i, text);
        if (!text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
        if (SubFolder.startsWith(text)) return true;
    }
    if (ExcludeRoots.GetCount() > 0) {
        if (!DocumentsFolder.isEmpty()) {
            const QString docs =
                DocumentsFolder.endsWith(QLatin1Char('/')) ? DocumentsFolder : DocumentsFolder + QLatin1Char('/');
            if (SubFolder.startsWith(docs)) return true;
        }
        if (FDriveWalk && SubFolder.startsWith(FDriveRoot)) {
            const QStringView rest = QStringView(SubFolder).mid(FDriveRoot.size());
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            const QStringView first = slash < 0 ? rest : rest.left(slash);
            for (int32_t i = 0; i < ExcludeRoots.GetCount(); ++i) {
                ExcludeRoots.GetKey(i, text);
                if (first.compare(text, Qt::CaseInsensitive) == 0) return true;
            }
        }
    }
    return false;
}

bool TUltraScanFrame::MaskMatches(const QString& Name) const {
    const QStringView ext = ExtensionOf(Name);
    if (ext.isEmpty()) return false;
    // The mask list holds "*.EXT;" entries; ";*.EXT;" is an exact match.
    char16_t needle[kShortExt + 3];
    if (AsciiUpper(ext, needle + 2)) {
        needle[0] = u';';
        needle[1] = u'*';
        needle[ext.size() + 2] = u';';
        return FMaskText.contains(QStringView(needle, ext.size() + 3));
    }
    return FMaskText.contains(QStringLiteral(";*") + ext.toString().toUpper() + QLatin1Char(';'));
}

void TUltraScanFrame::WalkFolder(const QString& Folder, std::shared_ptr<TFolderRead> Read) {
    // Resuming: only the folders on the way to LastPath are entered.
    // A folder that does not lead to LastPath comes after it in the order.
    const bool resuming = SkipLast && Folder != LastPath && LastPath.startsWith(Folder);
    if (SkipLast && !resuming) SkipLast = false;

    // Queued whether or not a handler is set: the main thread looks, and
    // may set or clear it while the walk runs.
    HandOver(hoFolder, QString(), Folder, resuming);
    const QByteArray raw = FolderOps::Encode(Folder);
    if (!Read) Read = std::make_shared<TFolderRead>(raw);
    // Taken even when stopped: a helper may be reading it.
    if (FReadAhead) {
        Read = FReadAhead->Take(std::move(Read));
    } else if (Read->State.load() != TFolderRead::rsDone) {
        // No helpers: the walker reads every folder.
        ReadFolder(*Read);
        Read->State.store(TFolderRead::rsDone);
    }
    static const std::vector<FolderOps::Entry> none;
    const std::vector<FolderOps::Entry>& entries = IsRunning() ? Read->Entries : none;
    if (!FDriveWalk && IsRunning() && Read->HaveId && !FVisited.insert({Read->Device, Read->Inode}).second) return;

    std::vector<QByteArray> subFolders;
    QByteArray resumeBranch;
    if (resuming) resumeBranch = FolderOps::Encode(LastPath.mid(Folder.size()).section(QLatin1Char('/'), 0, 0));

    for (size_t index = 0; index < entries.size(); ++index) {
        const FolderOps::Entry& e = entries[index];
        if (!CheckEntry()) break;
        if (!e.decodable) {
            qWarning("Scan: skipped a name that is not valid text in %s", raw.constData());
            continue;
        }
        if (e.isDir) {
            if (e.isSymLink && FDriveWalk) continue;
            // Never into a kernel tree (proc, sys, ...), however it is
            // reached: a link or a bind mount in the person's folders would
            // lead the walk through made-up files, or through
            // /proc/<pid>/root over the whole disk again.
            if (!FolderOps::WalkEnters(raw + e.rawName, Read->Device, e.device, e.inode)) continue;
            const QString sub = Folder + e.name + QLatin1Char('/');
            if (resuming) {
                // Only the branch toward LastPath and what sorts after it.
                if (SubFolderLess(e.rawName, resumeBranch)) continue;
                if (e.rawName == resumeBranch) {
                    subFolders.push_back(e.rawName);
                    continue;
                }
            } else {
                PauseBetween();
            }
            if (FDriveWalk && FTable.IsMountPoint(sub)) continue;
            if (Excluded(sub)) continue;
            subFolders.push_back(e.rawName);
            continue;
        }
        if (resuming) continue;  // files before LastPath were walked
        PauseBetween();
        // Regular files only (a link counts by its target).
        if (!(e.attributes & FolderOps::faArchive)) continue;
        const QString full = Folder + e.name;
        try {
            if (OnScanFile) HandOver(hoScanFile, full, Folder);
            if (!(Mode & smMasks)) continue;
            if (!MaskMatches(e.name)) continue;
            Filters->FilterType = usftFile;
            Filters->SetParamAt(full, Read->Fd, e.rawName.constData(),
                                index < Read->Sizes.size() ? Read->Sizes[index] : -1);
            if (Filters->Matched && Filters->NeedSkip) continue;
            HandOver(hoFile, full, Folder);
            if (!IsRunning()) break;
            PauseBetween();
        } catch (const std::exception& ex) {
            qWarning("Scan: %s: %s", qPrintable(full), ex.what());
        } catch (...) {
            qWarning("Scan: %s: error", qPrintable(full));
        }
    }
    Read.reset();
    if (!IsRunning()) Stopped = true;

    if (FNotifyMode == 1 && !Stopped) HandOver(hoFolderDone, QString(), Folder);

    if ((Mode & smSubFolders) && !Stopped) {
        if (SortSubFolders) std::sort(subFolders.begin(), subFolders.end(), SubFolderLess);
        std::vector<QString> subs;
        std::vector<std::shared_ptr<TFolderRead>> reads;
        subs.reserve(subFolders.size());
        reads.reserve(subFolders.size());
        for (const QByteArray& name : subFolders) {
            bool ok = false;
            subs.push_back(Folder + FolderOps::Decode(name, &ok) + QLatin1Char('/'));
            // The one on the way to the resume point has its files skipped:
            // the walker looks at it itself.
            const QString& sub = subs.back();
            if (FReadAhead && !(SkipLast && sub != LastPath && LastPath.startsWith(sub)))
                reads.push_back(std::make_shared<TFolderRead>(raw + name + '/'));
            else reads.push_back(nullptr);
        }
        if (FReadAhead) {
            std::vector<std::shared_ptr<TFolderRead>> ahead;
            for (const auto& r : reads)
                if (r) ahead.push_back(r);
            FReadAhead->Add(ahead);
        }
        for (size_t i = 0; i < subs.size(); ++i) {
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
            WalkFolder(subs[i], std::move(reads[i]));
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
        }
    }
    if (Stopped && !ResumeRecorded) {
        // A walk stopped before it reached LastPath keeps that resume point.
        if (!SkipLast) LastPath = Folder;
        ResumeRecorded = true;
    }
}
