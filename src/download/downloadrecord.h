#pragma once
// Pieces of the download records shared by several classes: sizes, which
// live in memory as 64-bit values but are stored as 32-bit integers, and the
// proxy record that the connection options carry.
#include <QtGlobal>

class TUltraStream;

class DownloadRecord {
public:
    // The largest size the stored records can hold.
    static constexpr qint64 MaxStoredSize = 0x7fffffff;
    // Writes a size as a 32-bit integer (the caller has refused larger files;
    // anything beyond is written as the largest value, never wrapped).
    static void WriteSize(TUltraStream* Stream, qint64 Value);
    // Reads a stored size; a negative value reads as 0.
    static qint64 ReadSize(TUltraStream* Stream);
    // The proxy record with the process-wide proxy settings as they are now.
    // Its password is always written empty: resume files are no place for it.
    static void WriteProxyRecord(TUltraStream* Stream);
    // Reads a proxy record and discards it: loading a record never changes
    // the proxy the program uses.
    static void SkipProxyRecord(TUltraStream* Stream);
};
