/*
 * Builds the frames and padding first, because the ten-byte header put in front needs their total
 * length.
 */
#pragma once
// An ID3v2.3 tag of text frames (ISO-8859-1) and zero padding, as the
// benchmarks' generated songs carry it.
#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <utility>

inline QByteArray Id3v23TextTag(std::initializer_list<std::pair<const char*, QByteArray>> texts, int padding) {
    QByteArray frames;
    for (const auto& [id, value] : texts) {
        const QByteArray data = QByteArray(1, '\0') + value;
        // Copies exactly four bytes, so an id must have at least four.
        frames += QByteArray(id, 4);
        const uint32_t n = uint32_t(data.size());
        // Frame sizes are plain big-endian and count the encoding byte.
        frames += char(n >> 24);
        frames += char(n >> 16);
        frames += char(n >> 8);
        frames += char(n);
        frames += QByteArray(2, '\0');
        frames += data;
    }
    frames += QByteArray(padding, '\0');
    const uint32_t n = uint32_t(frames.size());
    QByteArray h("ID3\x03\x00\x00", 6);
    // Seven bits a byte, top bit clear: 300 becomes 0, 0, 2, 44. Padding counts, the header
    // doesn't.
    h += char((n >> 21) & 0x7F);
    h += char((n >> 14) & 0x7F);
    h += char((n >> 7) & 0x7F);
    h += char(n & 0x7F);
    return h + frames;
}
