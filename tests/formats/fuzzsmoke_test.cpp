// A short, deterministic run of the fuzz entry over mutated seeds, so the
// readers of untrusted data meet damaged input on every test run (the
// libFuzzer target in fuzz/ goes much further on demand).
#include "fuzzentry.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <random>

namespace {

// Returns a small starting input for one reader, without the selector byte. The numbering must
// match the switch in FormatsFuzzOne; kind 5 takes the default branch.
QByteArray Seed(int kind) {
    switch (kind) {
    case 0: {
        // The tag's bytes as written, without the literal's closing zero.
        static const char tag[] =
            "ID3\x04\x00\x40\x00\x00\x01\x00"
            "\x00\x00\x00\x0A\x01\x00\x00\x00\x00\x00"
            "TIT2\x00\x00\x00\x05\x00\x03"
            "\x03Hey\x00"
            "APIC\x00\x00\x00\x08\x00\x01"
            "\x00\x00\x00\x0C\x00image";
        return QByteArray(tag, sizeof(tag) - 1) + QByteArray(70, '\0');
    }
    case 1: {
        // The length is passed because the literal holds zero bytes, where a plain C string would
        // end.
        QByteArray h("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
        // 0x5A is 90, the length of the whole seed: 16 + 14 + 16 + 8 + 14 + 22. The 0x3C below is
        // 60, from the second block to the end.
        h += QByteArray("\x5A\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x02", 14);
        h += QByteArray("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
        h += QByteArray("\x3C\x00\x00\x00\x00\x00\x00\x00", 8);
        h += QByteArray(
            "\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00"
            "A\x00\x00\x00",
            14);
        return h + QByteArray(22, '\0');
    }
    case 2:
        return QByteArray(
                   ".RMF\x00\x00\x00\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05"
                   "PROP\x00\x00\x00\x32\x00\x00\x00\x01\x77\x00\x00\x01\x77\x00",
                   36) +
               QByteArray(40, '\0') + "DATA";
    case 3:
        return "TITLE \"x\"\nFILE \"a b.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "TRACK 02 AUDIO\nINDEX 00 01:00:00\nINDEX 01 01:02:10\n";
    case 4: return "#EXTM3U\n#EXTINF:10,a\na.mp3\nb.mp3\n#EXTINF:\n";
    default: return "[playlist]\nNumberOfEntries=3\nFile1=a.mp3\nTitle1=x\nLength1=9\n";
    }
}

}  // namespace

TEST(FuzzSmoke, MutatedInputsDoNotCrashTheReaders) {
    // The fixed seed repeats the same numbers on each run, so a failure can be reproduced.
    std::mt19937 rng(20240601);
    for (int kind = 0; kind < 6; ++kind) {
        const QByteArray seed = Seed(kind);
        // Kind 5 writes and deletes a file on each run, hence the lower count.
        const int runs = kind == 5 ? 200 : 3000;
        for (int run = 0; run < runs; ++run) {
            QByteArray d = seed;
            const int edits = 1 + int(rng() % 8);
            // Truncating at position 0 empties the data, and the modulo below would then divide by
            // zero.
            for (int e = 0; e < edits && !d.isEmpty(); ++e) {
                const int pos = int(rng() % uint32_t(d.size()));
                switch (rng() % 4) {
                case 0: d[pos] = char(rng()); break;
                case 1: d[pos] = char(0xFF); break;
                case 2: d.truncate(pos); break;
                default: d.insert(pos, QByteArray(int(rng() % 8), char(rng()))); break;
                }
            }
            // Added after the edits, so they cannot change which reader is chosen.
            d.prepend(char(kind));
            FormatsFuzzOne(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
        }
    }
    SUCCEED();
}
