/*
 * Finds the first occurrence of a byte run, choosing the widest method the processor supports.
 * UltraFindBytes picks the AVX2 or the SSE2 search on x86-64 and plain memmem elsewhere. The
 * searches form a chain: ByAvx2 leaves its tail to BySse2, which leaves its own to ByMemmem. Each
 * one scans from the front, so all of them give the same place.
 */
#include "foundation/ultrabytesearch.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define ZYN_BYTESEARCH_X86 1
#endif

namespace {

const char* ByMemmem(const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength) {
    if (NeedleLength == 0) return Text;
    return static_cast<const char*>(::memmem(Text, Length, Needle, NeedleLength));
}

#ifdef ZYN_BYTESEARCH_X86
// Each block tests the places i..i+Width-1: the needle's first byte at each
// and its last byte NeedleLength-1 further on, both loads inside the text.
// The places past the last whole block go to memmem.
const char* BySse2(const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength) {
    if (NeedleLength == 0) return Text;
    if (NeedleLength > Length) return nullptr;
    // A single byte must be handled here, as NeedleLength - 2 further down would wrap round to a
    // huge length.
    if (NeedleLength == 1) return static_cast<const char*>(std::memchr(Text, Needle[0], Length));
    const __m128i first = _mm_set1_epi8(Needle[0]), last = _mm_set1_epi8(Needle[NeedleLength - 1]);
    std::size_t i = 0;
    // The bound keeps the second load inside the text. With Length 20 and a needle of 3, the block
    // at 0 needs 18 bytes and runs; the next would need 34, so places 16 onward go to memmem.
    for (; i + NeedleLength - 1 + 16 <= Length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + i + NeedleLength - 1));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        // Bit k stands for place i + k. Taking the lowest set bit first makes the earliest match
        // win.
        while (mask) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
            // The first and last bytes already match, so only those between are compared, none at
            // all for a needle of 2.
            if (std::memcmp(Text + i + at + 1, Needle + 1, NeedleLength - 2) == 0) return Text + i + at;
            mask &= mask - 1;
        }
    }
    return ByMemmem(Text + i, Length - i, Needle, NeedleLength);
}

// The attribute allows AVX2 instructions in this function alone, so callers must check HasAvx2
// first.
__attribute__((target("avx2"))) const char* ByAvx2(const char* Text, std::size_t Length, const char* Needle,
                                                   std::size_t NeedleLength) {
    if (NeedleLength == 0) return Text;
    if (NeedleLength > Length) return nullptr;
    if (NeedleLength == 1) return static_cast<const char*>(std::memchr(Text, Needle[0], Length));
    const __m256i first = _mm256_set1_epi8(Needle[0]), last = _mm256_set1_epi8(Needle[NeedleLength - 1]);
    std::size_t i = 0;
    // After the last block at least NeedleLength - 1 bytes remain, so Length - i cannot wrap below
    // zero.
    for (; i + NeedleLength - 1 + 32 <= Length; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Text + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Text + i + NeedleLength - 1));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(Text + i + at + 1, Needle + 1, NeedleLength - 2) == 0) return Text + i + at;
            mask &= mask - 1;
        }
    }
    // The rest is shorter than a block: sixteen at a time, then memmem.
    return BySse2(Text + i, Length - i, Needle, NeedleLength);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

const char* UltraFindBytes(const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength) {
#ifdef ZYN_BYTESEARCH_X86
    return HasAvx2() ? ByAvx2(Text, Length, Needle, NeedleLength) : BySse2(Text, Length, Needle, NeedleLength);
#else
    return ByMemmem(Text, Length, Needle, NeedleLength);
#endif
}

// True means only that the method ran; Found is then nullptr if the needle is absent.
bool UltraFindBytesBy(int Way, const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength,
                      const char*& Found) {
    switch (Way) {
    case 0: Found = ByMemmem(Text, Length, Needle, NeedleLength); return true;
#ifdef ZYN_BYTESEARCH_X86
    case 1: Found = BySse2(Text, Length, Needle, NeedleLength); return true;
    case 2:
        if (!HasAvx2()) return false;
        Found = ByAvx2(Text, Length, Needle, NeedleLength);
        return true;
#endif
    default: return false;
    }
}
