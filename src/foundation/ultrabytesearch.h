#pragma once
// Finding a run of bytes in a long text, as memmem does, for the local
// search's scan over every song's texts: the C library's memmem compares a
// few bytes at a time, while this tests 16 or 32 places at once for the
// needle's first and last byte and compares the rest only where both match.
#include <cstddef>

// The first place Needle (NeedleLength bytes) starts in Text (Length
// bytes), or nullptr when it is not there. An empty needle is found at the
// start. Reads no byte outside the two.
const char* UltraFindBytes(const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength);

// The same search by each way this processor offers, for tests: 0 the C
// library's memmem, 1 sixteen places at a time, 2 thirty-two. Returns false
// (and leaves Found alone) where the processor lacks the way.
bool UltraFindBytesBy(int Way, const char* Text, std::size_t Length, const char* Needle, std::size_t NeedleLength,
                      const char*& Found);
