#include "library/kvomediaitemobject.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultratext.h"
#include "library/kvomediamanager.h"
#include "platform/memorymap.h"
#include "platform/speedtricks.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <mutex>
#include <utility>
#include <new>
#include <vector>

namespace {
// Atomic: a library read on several threads frees items (a damaged
// collection emptied, a repeated reference dropped) while other threads
// check their links.
std::atomic<uint64_t> g_linkEpoch{1};
// Atomic: a song made off the main thread (a scan's reader) may set its
// title while the main thread reads the epoch.
std::atomic<uint64_t> g_textEpoch{1};
// Batches alive on this thread, and whether a text changed in them: a load
// changes the texts of many thousands of items, and one bump at its end says
// as much as one per item without every reader thread contending for the
// epoch's cache line.
thread_local int tl_batchDepth = 0;
thread_local bool tl_textChanged = false;
}

uint64_t KvoLinkEpoch() { return g_linkEpoch.load(std::memory_order_relaxed); }
void KvoBumpLinkEpoch() { g_linkEpoch.fetch_add(1, std::memory_order_relaxed); }

namespace {
std::atomic<int> g_sharedLinks{0};
// One of several locks, by the item: threads registering with different
// songs seldom wait for each other.
std::mutex& SharedLinksMutex(const void* Item) {
    static std::mutex locks[64];
    return locks[(reinterpret_cast<uintptr_t>(Item) >> 6) % 64];
}
}  // namespace

std::unique_lock<std::mutex> KvoSharedLinksLock(const void* Item) {
    if (g_sharedLinks.load(std::memory_order_acquire) == 0) return {};
    return std::unique_lock<std::mutex>(SharedLinksMutex(Item));
}
bool KvoLinksShared() { return g_sharedLinks.load(std::memory_order_acquire) != 0; }
void KvoBeginSharedLinks() { g_sharedLinks.fetch_add(1, std::memory_order_acq_rel); }
void KvoEndSharedLinks() { g_sharedLinks.fetch_sub(1, std::memory_order_acq_rel); }
uint64_t KvoTextEpoch() { return g_textEpoch.load(std::memory_order_relaxed); }
void KvoBumpTextEpoch() {
    if (tl_batchDepth > 0) {
        tl_textChanged = true;
        return;
    }
    g_textEpoch.fetch_add(1, std::memory_order_relaxed);
}

QByteArray KvoSortKey(const QString& Text) {
    const QChar* s = Text.constData();
    const qsizetype n = Text.size();
    if (n == 0) return QByteArray();
    {
        // Most names are plain ASCII: their key is made in one pass into
        // one block.
        QByteArray key(n, Qt::Uninitialized);
        char* d = key.data();
        qsizetype i = 0;
        for (; i < n; ++i) {
            const ushort u = s[i].unicode();
            if (u == 0 || u >= 0x80) break;
            d[i] = static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u);
        }
        if (i == n) return key;
        if (s[i].unicode() == 0) {
            key.truncate(i);
            return key;
        }
    }
    QByteArray key;
    key.reserve(Text.size());
    qsizetype i = 0;
    while (i < n) {
        const ushort u = s[i].unicode();
        if (u == 0) break;
        if (u < 0x80) {
            key.append(static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u));
            ++i;
            continue;
        }
        // A run of other characters: encoded together. In GB18030 they are
        // all double or four-byte characters, whose bytes are never folded.
        qsizetype j = i;
        while (j < n && s[j].unicode() >= 0x80) ++j;
        key.append(TextCodec::ToAnsi(QString(s + i, j - i)));
        i = j;
    }
    return key;
}

namespace {
inline unsigned char FoldedAscii(QChar C) {
    const ushort u = C.unicode();
    return static_cast<unsigned char>(u >= 'a' && u <= 'z' ? u - 32 : u);
}
}  // namespace

namespace {
inline int FoldedOrder(QChar A, QChar B) {
    const unsigned char a = FoldedAscii(A), b = FoldedAscii(B);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Whether one of the four 16-bit units in X is zero.
inline bool HasZeroUnit(uint64_t X) {
    return ((X - 0x0001000100010001ULL) & ~X & 0x8000800080008000ULL) != 0;
}

// Two plain texts' keys. Titles of one list often share long prefixes
// ("Song 0000012", "Track 03 - ..."): equal characters are equal keys, so
// they are skipped four at a time by their raw units, and only where the
// units differ are the letters folded.
int CompareCharKeys(const QChar* A, qsizetype SizeA, const QChar* B, qsizetype SizeB) {
    const qsizetype n = std::min(SizeA, SizeB);
    qsizetype i = 0;
    while (i < n) {
        if (n - i >= 4) {
            uint64_t a, b;
            std::memcpy(&a, A + i, sizeof a);
            std::memcpy(&b, B + i, sizeof b);
            if (a == b) {
                // The same zero ends both keys at the same place.
                if (HasZeroUnit(a)) return 0;
                i += 4;
                continue;
            }
        }
        for (const qsizetype end = std::min(n, i + 4); i < end; ++i) {
            const ushort a = A[i].unicode(), b = B[i].unicode();
            if (a == b) {
                if (a == 0) return 0;
                continue;
            }
            // A key that ends here comes first.
            if (a == 0 || b == 0) return a == 0 ? -1 : 1;
            if (const int c = FoldedOrder(A[i], B[i])) return c;
        }
    }
    const bool endA = n >= SizeA || A[n].unicode() == 0;
    const bool endB = n >= SizeB || B[n].unicode() == 0;
    return endA == endB ? 0 : (endA ? -1 : 1);
}

// A plain text's key against stored bytes.
int CompareCharsWithBytes(const QChar* A, qsizetype SizeA, const char* B, qsizetype SizeB) {
    const qsizetype n = std::min(SizeA, SizeB);
    for (qsizetype i = 0; i < n; ++i) {
        if (A[i].unicode() == 0) return -1;
        const unsigned char a = FoldedAscii(A[i]), b = static_cast<unsigned char>(B[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    const bool endA = n >= SizeA || A[n].unicode() == 0;
    const bool endB = n >= SizeB;
    return endA == endB ? 0 : (endA ? -1 : 1);
}
}  // namespace

int KvoCompareKeys(const TKvoKeyView& A, const TKvoKeyView& B) {
    if (!A.FChars && !B.FChars) {
        const qsizetype n = std::min(A.FSize, B.FSize);
        const int c = n ? std::memcmp(A.FBytes, B.FBytes, static_cast<size_t>(n)) : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        return KvoCompareInts(A.FSize, B.FSize);
    }
    // A text's key ends at its first zero character, where its bytes end.
    if (A.FChars && B.FChars) return CompareCharKeys(A.FChars, A.FSize, B.FChars, B.FSize);
    if (A.FChars) return CompareCharsWithBytes(A.FChars, A.FSize, B.FBytes, B.FSize);
    return -CompareCharsWithBytes(B.FChars, B.FSize, A.FBytes, A.FSize);
}

QByteArray TKvoKeyView::ToByteArray() const {
    if (!FChars) return QByteArray(FBytes, FSize);
    QByteArray key;
    key.reserve(FSize);
    for (qsizetype i = 0; i < FSize && FChars[i].unicode() != 0; ++i) key.append(static_cast<char>(FoldedAscii(FChars[i])));
    return key;
}

void TKvoSortKey::Set(const QString& Text) {
    for (const QChar c : Text) {
        if (c.unicode() == 0) break;
        if (c.unicode() >= 0x80) {
            const QByteArray key = KvoSortKey(Text);
            const int32_t size = static_cast<int32_t>(key.size());
            FKey = std::make_unique_for_overwrite<char[]>(sizeof size + static_cast<size_t>(size));
            std::memcpy(FKey.get(), &size, sizeof size);
            if (size > 0) std::memcpy(FKey.get() + sizeof size, key.constData(), static_cast<size_t>(size));
            return;
        }
    }
    FKey.reset();
}

QDateTime KvoDefaultDateTime() {
    // Made once: a local date and time costs a time-zone lookup (a stat of
    // the zone file) every time it is made, and every song, file and habits
    // entry starts with this one.
    static const QDateTime value(QDate(1900, 1, 1), QTime(0, 0));
    return value;
}

QDate KvoReadDate(TUltraStream* Stream, const QDate& Default) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDate();
    try {
        const QDate d = TUltraText::TextToDate(text);
        return d.isValid() ? d : Default;
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

QDateTime KvoReadDateTime(TUltraStream* Stream, const QDateTime& Default) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDateTime();
    try {
        return TUltraText::TextToDateTime(text);
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

// ---- TKvoLocalTime

TKvoLocalTime::TKvoLocalTime(const QDate& Date, const QTime& Time) {
    if (Date.isValid() && Time.isValid()) FMsecs = Date.toJulianDay() * kDayMsecs + Time.msecsSinceStartOfDay();
}

TKvoLocalTime::TKvoLocalTime(const QDateTime& Value) {
    if (!Value.isValid()) return;
    // A local date-time gives its fields as they are; any other is taken
    // to the same instant in local time first.
    const QDateTime local = Value.timeSpec() == Qt::LocalTime ? Value : Value.toLocalTime();
    *this = TKvoLocalTime(local.date(), local.time());
}

TKvoLocalTime TKvoLocalTime::Now() {
    struct Offset {
        qint64 Second = std::numeric_limits<qint64>::min();
        long Zone = 0;
        std::string StandardName, DaylightName;
        qint64 Msecs = 0;
    };
    thread_local Offset cached;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The zone as the last tzset left it (Qt sets it again as it converts).
    const char* standard = tzname[0] ? tzname[0] : "";
    const char* daylight = tzname[1] ? tzname[1] : "";
    if (second != cached.Second || timezone != cached.Zone || cached.StandardName != standard ||
        cached.DaylightName != daylight) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        cached.Msecs = qint64(local.offsetFromUtc()) * 1000;
        // The conversion may have read the zone anew.
        cached.Second = second;
        cached.Zone = timezone;
        cached.StandardName = tzname[0] ? tzname[0] : "";
        cached.DaylightName = tzname[1] ? tzname[1] : "";
    }
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms + cached.Msecs, Qt::UTC);
    return TKvoLocalTime(wall.date(), wall.time());
}

QDate TKvoLocalTime::Date() const {
    if (!isValid()) return QDate();
    int64_t day = FMsecs / kDayMsecs;
    if (FMsecs % kDayMsecs < 0) --day;
    return QDate::fromJulianDay(day);
}

QTime TKvoLocalTime::Time() const {
    if (!isValid()) return QTime();
    int64_t ms = FMsecs % kDayMsecs;
    if (ms < 0) ms += kDayMsecs;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

QDateTime TKvoLocalTime::ToDateTime() const { return isValid() ? QDateTime(Date(), Time()) : QDateTime(); }

bool operator==(const TKvoLocalTime& A, const TKvoLocalTime& B) {
    if (A.FMsecs == B.FMsecs) return true;
    if (!A.isValid() || !B.isValid()) return false;
    // Two different wall-clock times can still be one instant (a time in a
    // daylight-saving gap is moved on by the zone).
    return A.ToDateTime() == B.ToDateTime();
}

QString KvoSharedText(QString&& Text) {
    if (Text.isEmpty()) return std::move(Text);
    constexpr int kKept = 8;
    thread_local QString kept[kKept];
    thread_local int next = 0;
    for (const QString& k : kept)
        if (k == Text) return k;
    kept[next] = Text;
    next = (next + 1) % kKept;
    return std::move(Text);
}

TKvoLocalTime KvoDefaultLocalTime() {
    static const TKvoLocalTime value(QDate(1900, 1, 1), QTime(0, 0));
    return value;
}

namespace {
// "yyyy-M-d", "yyyy-M-d H:m" or "yyyy-M-d H:m:s" (one or two digits each
// but the year), the forms the program writes, read from the stored bytes;
// false for any other form or an invalid date or time, which then take the
// general reader.
bool ReadWrittenLocalTime(QByteArrayView Text, TKvoLocalTime* Out) {
    const char* p = Text.data();
    const qsizetype n = Text.size();
    qsizetype i = 0;
    auto digit = [&](qsizetype k) { return k < n && p[k] >= '0' && p[k] <= '9'; };
    auto number = [&](int minDigits, int maxDigits, int* value) {
        const qsizetype start = i;
        *value = 0;
        while (i - start < maxDigits && digit(i)) *value = *value * 10 + (p[i++] - '0');
        return i - start >= minDigits && !digit(i);
    };
    auto sign = [&](char c) { return i < n && p[i] == c ? (++i, true) : false; };
    int y, m, d;
    if (!number(4, 4, &y) || !sign('-') || !number(1, 2, &m) || !sign('-') || !number(1, 2, &d)) return false;
    // The Gregorian calendar QDate keeps, which has no year 0.
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap)) return false;
    int h = 0, mi = 0, sec = 0;
    if (i < n) {
        if (!sign(' ') || !number(1, 2, &h) || !sign(':') || !number(1, 2, &mi)) return false;
        if (i < n && (!sign(':') || !number(1, 2, &sec))) return false;
        if (i != n || h > 23 || mi > 59 || sec > 59) return false;
    }
    // The day's number from the fields (days from civil), as QDate counts
    // it: a song's three dates are read for every song of the library.
    const int ys = m <= 2 ? y - 1 : y;
    const int era = ys / 400;
    const int yoe = ys - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t julianDay = int64_t(era) * 146097 + doe - 719468 + 2440588;
    *Out = TKvoLocalTime::FromDay(julianDay, ((h * 60 + mi) * 60 + sec) * 1000);
    return true;
}
}  // namespace

TKvoLocalTime KvoReadLocalTime(TUltraStream* Stream, const TKvoLocalTime& Default) {
    // Most dates are read where they lie, without a copy of their text.
    QByteArray spare;
    const QByteArrayView bytes = Stream->ReadAnsiView(spare);
    if (bytes.isEmpty()) return {};
    TKvoLocalTime value;
    if (ReadWrittenLocalTime(bytes, &value)) return value;
    const QString text = TextCodec::FromAnsi(bytes.data(), bytes.size());
    if (text.trimmed().isEmpty()) return {};
    try {
        return TUltraText::TextToDateTime(text);
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

void KvoWriteLocalTime(TUltraStream* Stream, const TKvoLocalTime& Value) {
    if (!Value.isValid()) {
        Stream->WriteString(QString());
        return;
    }
    // As TUltraText::DateTimeToText writes it: the date, and the time when
    // it is not midnight (seconds at most).
    char buf[32];
    int n = TUltraText::DateToChars(false, Value.Date(), buf);
    if (n < 0) {
        Stream->WriteDateTime(Value.ToDateTime());
        return;
    }
    const QTime t = Value.Time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        buf[n++] = ' ';
        if (t.hour() >= 10) buf[n++] = char('0' + t.hour() / 10);
        buf[n++] = char('0' + t.hour() % 10);
        for (const int v : {t.minute(), t.second()}) {
            buf[n++] = ':';
            buf[n++] = char('0' + v / 10);
            buf[n++] = char('0' + v % 10);
        }
    }
    Stream->WriteInteger(n);
    Stream->WriteBuffer(buf, n);
}

// ---- TKvoMediaItemObject

// ---- The blocks library items come from
//
// A library of 100 000 songs is half a million items of a few sizes (a
// reference is made for every song in every album, genre and folder), and
// the first touch of fresh memory is most of the time of loading it. Items
// of one size are cut from blocks of 2 MB, aligned so the kernel can back a
// block with one huge page: one page fault instead of 512. The first block
// of a size is a small one of ordinary pages, so a small library costs no
// more than before, and a large one meets few single-page faults. Freed
// items are reused by later ones of their size; when the last item of a
// size goes (the library closed) its blocks go back to the system.
// AddressSanitizer builds use the same pools: every byte of a block but the
// items handed out is poisoned, so a read or write past an item's end, or of
// an item freed, is reported as it is on the ordinary heap. The leak checker
// scans the blocks as one reachable whole, so it cannot see a leaked item:
// the sanitizer runs switch the pools off (ZYN_SPEED_TRICKS_OFF=itempools).

#if defined(__SANITIZE_ADDRESS__)
#define KVO_POOLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVO_POOLS_ASAN 1
#endif
#endif
#ifdef KVO_POOLS_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define KVO_POISON(At, Bytes) ASAN_POISON_MEMORY_REGION(At, Bytes)
#define KVO_UNPOISON(At, Bytes) ASAN_UNPOISON_MEMORY_REGION(At, Bytes)
#else
#define KVO_POISON(At, Bytes) ((void)(At), (void)(Bytes))
#define KVO_UNPOISON(At, Bytes) ((void)(At), (void)(Bytes))
#endif

namespace {

// The pools can be switched off for a benchmark's comparison run (see
// speedtricks.h); items then come from the ordinary heap.
bool PoolItems() {
    static const bool on = SpeedTrickOn("itempools");
    return on;
}

// Sizes go by 8 bytes: no library item holds a field aligned to more than
// a pointer, and a size rounded to 16 would waste up to 15 bytes in each of
// a library's hundreds of thousands of items.
constexpr size_t kGrain = 8;
constexpr size_t kLargestPooled = 1024;
constexpr size_t kBlockBytes = size_t(2) << 20;
// The first block of a size: ordinary pages, and small, so that a large
// library meets few single-page faults before its items reach huge pages.
constexpr size_t kFirstBlockBytes = size_t(256) << 10;

struct TFreeSlot {
    TFreeSlot* Next;
};

struct TSizePool {
    TFreeSlot* Free = nullptr;
    char* Next = nullptr;  // the untouched rest of the newest block
    char* End = nullptr;
    std::vector<void*> Blocks;
    size_t Live = 0;
};

struct TItemPools {
    std::mutex Lock;
    TSizePool Pools[kLargestPooled / kGrain + 1];
};

// Never freed: items may outlive every static object of the program.
TItemPools& ItemPools() {
    static TItemPools* pools = new TItemPools;
    return *pools;
}

// A block as the pools take it: all of it poisoned until items are handed
// out, and scanned by the leak checker for the pointers the items hold.
void* TakeBlock(void* Block, size_t Bytes) {
    if (!Block) return nullptr;
    KVO_POISON(Block, Bytes);
#ifdef KVO_POOLS_ASAN
    __lsan_register_root_region(Block, Bytes);
#endif
    return Block;
}

void UnmapBlock(void* Block, size_t Bytes) {
#ifdef KVO_POOLS_ASAN
    __lsan_unregister_root_region(Block, Bytes);
#endif
    // The addresses may be mapped again by anyone: they must read as
    // fresh memory then.
    KVO_UNPOISON(Block, Bytes);
    MemoryMap::Unmap(Block, Bytes);
}

// The first block of a size: ordinary pages, no alignment needed.
void* MapFirstBlock() { return TakeBlock(MemoryMap::Map(kFirstBlockBytes), kFirstBlockBytes); }

// A block of kBlockBytes (whole huge pages), aligned to a huge page.
void* MapBlock() {
    size_t length = 0;
    return TakeBlock(MemoryMap::MapHugePages(kBlockBytes, length), kBlockBytes);
}

// Room for items of Bytes each taken from the pool's newest block, a new
// block when it has none left: at least one item, at most Want bytes. Called
// with the pools' lock held.
char* TakeRoom(TSizePool& P, size_t Bytes, size_t Want, size_t& Got) {
    if (!P.Next || static_cast<size_t>(P.End - P.Next) < Bytes) {
        const bool first = P.Blocks.empty();
        void* block = first ? MapFirstBlock() : MapBlock();
        if (!block) throw std::bad_alloc();
        P.Blocks.push_back(block);
        P.Next = static_cast<char*>(block);
        P.End = P.Next + (first ? kFirstBlockBytes : kBlockBytes);
    }
    Got = std::max(Bytes, std::min(Want, static_cast<size_t>(P.End - P.Next)) / Bytes * Bytes);
    char* room = P.Next;
    P.Next += Got;
    return room;
}

// The last item of a size is gone: the blocks go back, but for the first,
// whose pages are given back while it stays mapped, so that a few items
// made and freed over and over do not map and unmap a block each time.
// Called with the pools' lock held.
void ReleaseUnused(TSizePool& P) {
    for (size_t i = 1; i < P.Blocks.size(); ++i) UnmapBlock(P.Blocks[i], kBlockBytes);
    P.Blocks.resize(1);
    MemoryMap::Discard(P.Blocks[0], kFirstBlockBytes);
    KVO_POISON(P.Blocks[0], kFirstBlockBytes);
    P.Free = nullptr;
    P.Next = static_cast<char*>(P.Blocks[0]);
    P.End = P.Next + kFirstBlockBytes;
}

// A thread's runs of room while it makes items in a batch: items of a size
// are cut from its run without the pools' lock, and a run is taken at a
// time (counted as items made).
constexpr size_t kRunBytes = 16 * 1024;
struct TItemRuns {
    char* Next[kLargestPooled / kGrain + 1] = {};
    char* End[kLargestPooled / kGrain + 1] = {};
    int Depth = 0;
};
thread_local TItemRuns* tl_runs = nullptr;

}  // namespace

TKvoItemBatch::TKvoItemBatch() {
    ++tl_batchDepth;
    if (!PoolItems()) return;
    if (!tl_runs) tl_runs = new TItemRuns;
    ++tl_runs->Depth;
}

TKvoItemBatch::~TKvoItemBatch() {
    if (--tl_batchDepth == 0 && std::exchange(tl_textChanged, false))
        g_textEpoch.fetch_add(1, std::memory_order_relaxed);
    if (!PoolItems() || !tl_runs || --tl_runs->Depth > 0) return;
    // What is left of the runs goes back: to the block it was cut from when
    // nothing was cut after it, else to the free slots.
    TItemRuns* runs = std::exchange(tl_runs, nullptr);
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    for (size_t grains = 1; grains <= kLargestPooled / kGrain; ++grains) {
        char* next = runs->Next[grains];
        char* end = runs->End[grains];
        const size_t bytes = grains * kGrain;
        if (!next || static_cast<size_t>(end - next) < bytes) continue;
        TSizePool& p = pools.Pools[grains];
        const size_t left = static_cast<size_t>(end - next) / bytes;
        if (end == p.Next) {
            p.Next = next;
        } else {
            for (size_t i = 0; i < left; ++i) {
                auto* slot = reinterpret_cast<TFreeSlot*>(next + i * bytes);
                KVO_UNPOISON(slot, sizeof *slot);
                slot->Next = p.Free;
                KVO_POISON(slot, sizeof *slot);
                p.Free = slot;
            }
        }
        p.Live -= left;
        if (p.Live == 0) ReleaseUnused(p);
    }
    delete runs;
}

void* TKvoMediaItemObject::operator new(size_t Size) {
    if (!PoolItems() || Size < sizeof(TFreeSlot) || Size > kLargestPooled) return ::operator new(Size);
    const size_t grains = (Size + kGrain - 1) / kGrain;
    const size_t bytes = grains * kGrain;
    TItemRuns* runs = tl_runs;
    if (runs && runs->Next[grains] && static_cast<size_t>(runs->End[grains] - runs->Next[grains]) >= bytes) {
        void* item = runs->Next[grains];
        runs->Next[grains] += bytes;
        // Only the item's own bytes: its slot's rounding stays poisoned.
        KVO_UNPOISON(item, Size);
        return item;
    }
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    TSizePool& p = pools.Pools[grains];
    if (p.Free) {
        TFreeSlot* item = p.Free;
        KVO_UNPOISON(item, Size);
        p.Free = item->Next;
        ++p.Live;
        return item;
    }
    size_t got = 0;
    char* room = TakeRoom(p, bytes, runs ? kRunBytes : bytes, got);
    p.Live += got / bytes;
    if (runs) {
        runs->Next[grains] = room + bytes;
        runs->End[grains] = room + got;
    }
    KVO_UNPOISON(room, Size);
    return room;
}

void TKvoMediaItemObject::operator delete(void* Item, size_t Size) {
    if (!Item) return;
    if (!PoolItems() || Size < sizeof(TFreeSlot) || Size > kLargestPooled) {
        ::operator delete(Item, Size);
        return;
    }
    const size_t grains = (Size + kGrain - 1) / kGrain;
    TItemPools& pools = ItemPools();
    std::lock_guard<std::mutex> lock(pools.Lock);
    TSizePool& p = pools.Pools[grains];
    auto* slot = static_cast<TFreeSlot*>(Item);
    slot->Next = p.Free;
    // A use of the item after this is reported (until its slot is handed
    // out again).
    KVO_POISON(slot, grains * kGrain);
    p.Free = slot;
    if (--p.Live == 0) ReleaseUnused(p);
}

TKvoMediaItemObject::TKvoMediaItemObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoMediaItemObject::~TKvoMediaItemObject() = default;

TKvoMediaManager* TKvoMediaItemObject::GetManager() const { return GlobalMediaManager(); }

TKvoMediaItemObject::TExtras& TKvoMediaItemObject::Extras() {
    TRare& rare = Rare();
    if (!rare.ItemParts) rare.ItemParts = std::make_unique<TExtras>();
    return static_cast<TExtras&>(*rare.ItemParts);
}

std::array<QRect, 5>& TKvoMediaItemObject::LayoutRects() { return Extras().LayoutRects; }

QRect TKvoMediaItemObject::LayoutRect(int Index) const {
    const TExtras* extras = ExtrasIfAny();
    if (!extras || Index < 0 || Index >= 5) return QRect();
    return extras->LayoutRects[static_cast<size_t>(Index)];
}

void TKvoMediaItemObject::ApplyButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    Bar->SetHotIndex(ButtonHotIndex());
    Bar->SetDownIndex(ButtonDownIndex());
}

void TKvoMediaItemObject::StoreButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    const int32_t hot = Bar->HotIndex(), down = Bar->DownIndex();
    if (!ExtrasIfAny() && hot == -1 && down == -1) return;
    TExtras& extras = Extras();
    extras.ButtonHotIndex = hot;
    extras.ButtonDownIndex = down;
}

int TKvoMediaItemObject::ParentCompareMode() const {
    if (const TUltraLinkObject* p = ParentLink() ? ParentLink()->AsLinkObject() : nullptr) return p->Tag & 0xFF;
    return 1;
}

void TKvoMediaItemObject::UseIdIndex() { SetTextIndexDisabled(false); }

void TKvoMediaItemObject::TIdIndex::Expect(int Count) {
    if (FDense.empty() && Count > 0) FDense.reserve(static_cast<size_t>(Count) + 1);
}

void TKvoMediaItemObject::TIdIndex::Insert(int32_t Id, TUltraLinkObject* Item, int Count) {
    if (Find(Id)) return;
    // The table stays within about twice the ids it holds (and a little
    // more for a short list), so a few far ids never make it large.
    const size_t limit = 2 * std::max<size_t>(FDenseUsed, static_cast<size_t>(std::max(Count, 0))) + 64;
    if (Id > 0 && static_cast<size_t>(Id) < limit) {
        if (static_cast<size_t>(Id) >= FDense.size()) {
            // A list read from a file is indexed child by child: room for
            // all of it at once.
            if (FDense.empty()) FDense.reserve(std::min(limit, static_cast<size_t>(std::max(Count, 0)) + 1));
            // Ids mostly come in order: the room reserved is filled at
            // once rather than one slot per child.
            FDense.resize(std::max(static_cast<size_t>(Id) + 1, std::min(FDense.capacity(), limit)), nullptr);
        }
        FDense[static_cast<size_t>(Id)] = Item;
        ++FDenseUsed;
        return;
    }
    if (FSparse.isEmpty()) {
        if (FFew.size() < kFew) {
            if (FFew.empty()) FFew.reserve(std::clamp<size_t>(static_cast<size_t>(std::max(Count, 1)), 1, kFew));
            FFew.emplace_back(Id, Item);
            return;
        }
        FSparse.reserve(std::max<qsizetype>(Count, static_cast<qsizetype>(kFew) + 1));
        for (const auto& [id, item] : FFew) FSparse.insert(id, item);
        std::vector<std::pair<int32_t, TUltraLinkObject*>>().swap(FFew);
    }
    FSparse.insert(Id, Item);
}

void TKvoMediaItemObject::TIdIndex::Remove(int32_t Id, const TUltraLinkObject* Item) {
    if (Id > 0 && static_cast<size_t>(Id) < FDense.size() && FDense[static_cast<size_t>(Id)] == Item) {
        FDense[static_cast<size_t>(Id)] = nullptr;
        --FDenseUsed;
        return;
    }
    for (auto it = FFew.begin(); it != FFew.end(); ++it) {
        if (it->first == Id) {
            if (it->second == Item) FFew.erase(it);
            return;
        }
    }
    auto it = FSparse.find(Id);
    if (it != FSparse.end() && it.value() == Item) FSparse.erase(it);
}

void TKvoMediaItemObject::TIdIndex::Clear() {
    std::vector<TUltraLinkObject*>().swap(FDense);
    FDenseUsed = 0;
    std::vector<std::pair<int32_t, TUltraLinkObject*>>().swap(FFew);
    FSparse = QHash<int32_t, TUltraLinkObject*>();
}

TUltraLinkObject* TKvoMediaItemObject::FindChildById(int32_t Id) const {
    const TExtras* extras = ExtrasIfAny();
    return extras ? extras->IdIndex.Find(Id) : nullptr;
}

void TKvoMediaItemObject::IndexChild(TUltraLinkObject* Item) {
    if (TextIndexDisabled()) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    Extras().IdIndex.Insert(id, Item, GetCount());
}

// A list with its index on takes each child in as it is read, while the
// child is still in the cache, as the rebuild after the load would: a pass
// over the whole list afterwards fetches every item of a large collection
// again.
void TKvoMediaItemObject::ChildLoaded(TUltraLinkObject* Item, int Index, int Count) {
    TUltraItemObject::ChildLoaded(Item, Index, Count);
    if (TextIndexDisabled()) return;
    if (Index == 0) Extras().IdIndex.Expect(Count);
    ItemAdded(Item);
}

void TKvoMediaItemObject::TextIndexSwitchedOffByLoad() {
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
}

void TKvoMediaItemObject::ItemAdded(TUltraLinkObject* Item) {
    // The library keeps its own id index instead of the text index.
    TUltraLinkObject::ItemAdded(Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemInserted(int Index, TUltraLinkObject* Item) {
    TUltraLinkObject::ItemInserted(Index, Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemRemoving(TUltraLinkObject* Item) {
    TUltraLinkObject::ItemRemoving(Item);
    TExtras* extras = ExtrasIfAny();
    if (!extras) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    extras->IdIndex.Remove(id, Item);
}

void TKvoMediaItemObject::Clear() {
    TUltraItemObject::Clear();
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
}

void TKvoMediaItemObject::LoadFromStream(TUltraStream* Stream) {
    if (TExtras* extras = ExtrasIfAny()) extras->IdIndex.Clear();
    TUltraItemObject::LoadFromStream(Stream);
}

void TKvoMediaItemObject::ExchangeThroughCopy(TUltraLinkObject* Other) {
    if (!Other || Other == this) return;
    const TUltraClass cls = FindUltraClass(ClassName());
    std::unique_ptr<TUltraLinkObject> temp(cls ? cls->Create(this) : nullptr);
    if (!temp) return;
    temp->Assign(this);
    Assign(Other);
    Other->Assign(temp.get());
}

// ---- TKvoMediaCatalogObject

TKvoMediaCatalogObject::TKvoMediaCatalogObject(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

void TKvoMediaCatalogObject::SetTitleField(const QString& Text) {
    FTitle = Text;
    FTitleKey.Set(Text);
    if (auto* p = dynamic_cast<TKvoMediaItemObject*>(ParentLink())) p->ChildRetitled(this);
}

void TKvoMediaCatalogObject::SetTitle(const QString& Text) {
    if (Text == FTitle) return;
    SetTitleField(Text);
    if (auto* p = dynamic_cast<TUltraLinkObject*>(ParentLink()); p && p->Sorted && p->IndexOf(this) >= 0)
        p->Sort();
}

void TKvoMediaCatalogObject::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMediaCatalogObject*>(Target)) t->SetTitleField(FTitle);
}

void TKvoMediaCatalogObject::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) SetTitleField(Stream->ReadString());
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoMediaCatalogObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(FTitle);
    TKvoMediaItemObject::SaveToStream(Stream);
}
