/*
 * Compares bytes with a file and replaces the file only when they differ. SaveToFileIfChanged
 * streams a component into memory and hands the bytes to WriteBytesIfChanged, which asks
 * FileHoldsBytes first and opens a TUltraStream for writing only on a mismatch. Failures come back
 * as false with a text in the middle layer and become exceptions in the top one.
 */
#include "foundation/ultrasavedfile.h"

#include "foundation/ultracomponent.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "platform/platformpath.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

bool FileHoldsBytes(const QString& FileName, const QByteArray& Bytes) {
    if (FileName.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(FileName);
    const QFileInfo info(native);
    // Regular files only (a named pipe would block the open); the size
    // answers most questions without reading a byte.
    if (!info.isFile() || info.size() != Bytes.size()) return false;
    QFile f(native);
    if (!f.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 kBlock = 64 * 1024;
    // At least one byte, at most 64 KiB: 200000 bytes are compared as three blocks of 65536 and
    // one of 3392.
    QByteArray block(static_cast<qsizetype>(std::clamp<qint64>(Bytes.size(), 1, kBlock)), Qt::Uninitialized);
    qint64 at = 0;
    while (at < Bytes.size()) {
        const qint64 n = f.read(block.data(), std::min<qint64>(block.size(), Bytes.size() - at));
        // A read that ends early or fails counts as a difference; testing n first keeps a negative
        // value out of memcmp.
        if (n <= 0 || std::memcmp(block.constData(), Bytes.constData() + at, static_cast<size_t>(n)) != 0) return false;
        at += n;
    }
    // Grown since its size was taken: not the same file any more.
    char extra;
    // Zero means end of file. A read error gives -1 and also counts as different.
    return f.read(&extra, 1) == 0;
}

bool WriteBytesIfChanged(const QString& FileName, const QByteArray& Bytes, bool* Written, QString* Error) {
    // Both results are reset first, so a caller's old values do not survive the early return.
    if (Written) *Written = false;
    if (Error) Error->clear();
    if (FileHoldsBytes(FileName, Bytes)) return true;
    TUltraStream stream;
    bool ok = stream.OpenWrite(FileName);
    if (ok) {
        stream.WriteBuffer(Bytes.constData(), Bytes.size());
        ok = stream.Commit();
    }
    if (!ok) {
        if (Error) *Error = stream.WriteError();
        return false;
    }
    if (Written) *Written = true;
    return true;
}

bool SaveToFileIfChanged(TUltraComponent* Component, const QString& FileName) {
    QString name = FileName;
    // QFileInfo splits at forward slashes, so without this "data\.dat" would seem to have the base
    // name "data\" and pass the test below.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!Component || QFileInfo(name).completeBaseName().isEmpty()) return false;
    TUltraStream memory(Component);
    if (!memory.OpenWriteMemory(FileName))
        throw EUltraStreamError(QStringLiteral("The data file \"%1\" cannot be made in memory").arg(FileName));
    Component->SaveToStream(&memory);
    const QByteArray bytes = memory.TakeWritten();
    bool written = false;
    QString error;
    if (!WriteBytesIfChanged(FileName, bytes, &written, &error))
        throw EUltraStreamError(QStringLiteral("The data file \"%1\" cannot be written: %2").arg(FileName, error));
    // False covers an unchanged file as well as the null component and the missing base name
    // above; a failed write throws instead.
    return written;
}
