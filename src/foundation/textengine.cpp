/*
 * Stores text keys and values in two growing arrays: FData holds the UTF-8 bytes, each value
 * directly behind its key, and FEntries holds their offsets and lengths in sorted key order.
 * FBucketStarts divides the entries by folded first byte, so FindBytes runs its binary search
 * inside one bucket. SetValue finds the place, makes room, appends the bytes, then repoints the
 * entry or inserts a new one and shifts the later buckets. An index from Find is valid only until
 * the next insertion or Clear.
 */
#include "foundation/textengine.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kDataStep = 32767;
constexpr size_t kEntryStep = 256;

// Only ASCII letters fold, so "é" and "É" stay different keys. Folding goes to upper case, which
// sorts "_" (95) after the letters (65 to 90).
inline unsigned char FoldByte(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

int CompareFolded(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = std::min(an, bn);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned bytes keep UTF-8 bytes of 128 and up above ASCII. Signed ones would sort below
        // it and contradict the bucket order.
        const unsigned char x = FoldByte(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldByte(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one key is the start of the other, the shorter comes first: "AB" before "abc".
    return an == bn ? 0 : an < bn ? -1 : 1;
}

}  // namespace

TTextEngine::TTextEngine() = default;

TTextEngine::~TTextEngine() { Close(); }

// The folded first byte. (An "@" keeps its own code, so its bucket follows
// the comparison order like every other byte.)
int TTextEngine::Bucket(const QByteArray& key) {
    return key.isEmpty() ? 0 : FoldByte(static_cast<unsigned char>(key[0]));
}

void TTextEngine::CreateEmpty(const QString& NameValue) {
    std::fill(std::begin(FBucketStarts), std::end(FBucketStarts), 0);
    FEntries.clear();
    FEntries.reserve(kEntryStep);
    FEntryCapacity = kEntryStep;
    FData.assign(kDataStep, 0);
    FDataSize = 0;
    Name = NameValue;
    FIsOpen = true;
    FModified = false;
}

void TTextEngine::Clear() {
    const QString n = Name;
    Close();
    CreateEmpty(n);
}

void TTextEngine::Close() {
    if (!FIsOpen) return;
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<Entry>().swap(FEntries);
    std::vector<char>().swap(FData);
    FEntryCapacity = 0;
    FDataSize = 0;
    std::fill(std::begin(FBucketStarts), std::end(FBucketStarts), 0);
    FIsOpen = false;
}

int TTextEngine::CompareKey(const QByteArray& key, size_t index) const {
    const Entry& e = FEntries[index];
    return CompareFolded(key.constData(), key.size(), FData.data() + e.offset, e.keyLength);
}

int32_t TTextEngine::FindBytes(const QByteArray& key, size_t* position) const {
    *position = 0;
    if (key.isEmpty() || !FIsOpen) return NotFoundAtZero;
    const int b = Bucket(key);
    size_t lo = static_cast<size_t>(FBucketStarts[b]);
    // Bucket b covers the entries from its own start up to the next one's. The array has 257
    // starts so that byte 255 has an end too.
    size_t hi = static_cast<size_t>(FBucketStarts[b + 1]);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = CompareKey(key, mid);
        if (c == 0) {
            *position = mid;
            return static_cast<int32_t>(mid);
        }
        if (c > 0) lo = mid + 1;
        else hi = mid;
    }
    *position = lo;
    // Insertion point 3 is returned as -3. Point 0 needs its own value, since -0 would look like a
    // match at index 0.
    return lo == 0 ? NotFoundAtZero : -static_cast<int32_t>(lo);
}

int32_t TTextEngine::Find(const QString& Key, QString& Value) const {
    Value.clear();
    size_t pos;
    const int32_t r = FindBytes(Key.toUtf8(), &pos);
    if (r >= 0) {
        const Entry& e = FEntries[pos];
        Value = QString::fromUtf8(FData.data() + e.offset + e.keyLength, static_cast<qsizetype>(e.valueLength));
    }
    return r;
}

void TTextEngine::EnsureSpace(size_t bytes) {
    // Room for the texts: the area grows in steps of 32767 bytes (more when
    // one text needs more); entries grow by 256.
    const size_t need = std::max<size_t>(bytes, 1026);
    // At least 1026 bytes must be free: with 31742 of 32767 used, 1025 are left and the area grows
    // to 65534.
    if (FData.size() - FDataSize < need) {
        size_t grow = kDataStep;
        while (FData.size() + grow - FDataSize < need) grow += kDataStep;
        FData.resize(FData.size() + grow, 0);
    }
    if (FEntryCapacity - FEntries.size() < 2) {
        FEntryCapacity += kEntryStep;
        FEntries.reserve(FEntryCapacity);
    }
}

// Copies without checking for room, so EnsureSpace must have run first. Replacing a value stores
// the key again, and its new spelling is the one GetKey returns.
void TTextEngine::Append(const QByteArray& key, const QByteArray& value, Entry* entry) {
    entry->offset = FDataSize;
    entry->keyLength = static_cast<size_t>(key.size());
    entry->valueLength = static_cast<size_t>(value.size());
    std::memcpy(FData.data() + FDataSize, key.constData(), entry->keyLength);
    FDataSize += entry->keyLength;
    std::memcpy(FData.data() + FDataSize, value.constData(), entry->valueLength);
    FDataSize += entry->valueLength;
}

void TTextEngine::SetValue(const QString& Key, const QString& Value) {
    if (Key.isEmpty() || Key.at(0).unicode() == 0) return;
    if (!FIsOpen) CreateEmpty(Name);
    const QByteArray key = Key.toUtf8();
    const QByteArray value = Value.toUtf8();
    size_t pos;
    const int32_t r = FindBytes(key, &pos);
    // Growing may move the bytes, which is harmless because entries keep offsets and not pointers.
    EnsureSpace(static_cast<size_t>(key.size() + value.size()));
    if (r >= 0) {
        // The old bytes stay in the area without an entry until Clear.
        Append(key, value, &FEntries[pos]);
    } else {
        Entry e;
        Append(key, value, &e);
        FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(pos), e);
        // A new "beta" falls in bucket 66 ("B"), so the starts from 67 to 256 each move up by one.
        for (int i = Bucket(key) + 1; i <= 256; ++i) ++FBucketStarts[i];
    }
    FModified = true;
}

bool TTextEngine::GetKey(int32_t Index, QString& Key) const {
    Key.clear();
    if (Index < 0 || Index >= GetCount()) return false;
    const Entry& e = FEntries[static_cast<size_t>(Index)];
    Key = QString::fromUtf8(FData.data() + e.offset, static_cast<qsizetype>(e.keyLength));
    return true;
}

bool TTextEngine::GetValue(int32_t Index, QString& Value) const {
    Value.clear();
    if (Index < 0 || Index >= GetCount()) return false;
    const Entry& e = FEntries[static_cast<size_t>(Index)];
    Value = QString::fromUtf8(FData.data() + e.offset + e.keyLength, static_cast<qsizetype>(e.valueLength));
    return true;
}
