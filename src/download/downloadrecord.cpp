/*
 * Keeps sizes as 32-bit integers and a proxy settings record in a saved stream, with a matching
 * reader for each writer.
 */
#include "download/downloadrecord.h"

#include "foundation/ultraitemobject.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrawebproxy.h"

void DownloadRecord::WriteSize(TUltraStream* Stream, qint64 Value) {
    // A size beyond the limit is stored as the limit itself.
    Stream->WriteInteger(static_cast<qint32>(std::clamp<qint64>(Value, -MaxStoredSize, MaxStoredSize)));
}

qint64 DownloadRecord::ReadSize(TUltraStream* Stream) {
    const qint32 v = Stream->ReadInteger();
    // A stored -5 loads as 0.
    return v < 0 ? 0 : v;
}

void DownloadRecord::WriteProxyRecord(TUltraStream* Stream) {
    // The process-wide settings as they are now; their record never holds
    // the password.
    TUltraWebProxy copy;
    copy.Assign(ProcessProxy());
    copy.SaveToStream(Stream);
}

void DownloadRecord::SkipProxyRecord(TUltraStream* Stream) {
    // Loading into a throwaway object moves the stream on to the field after the record.
    TUltraWebProxy scratch;
    scratch.LoadFromStream(Stream);
}
