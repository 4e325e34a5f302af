#include "foundation/ultrastream.h"

#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>
#include <exception>

TUltraStream::TUltraStream(TUltraComponent* /*Owner*/) {}

TUltraStream::~TUltraStream() {
    if (FSave) {
        // Unwinding from an error: the half-written file must not replace
        // the old one.
        if (std::uncaught_exceptions() > FExceptionsAtOpen) Cancel();
        else Commit();
    }
}

bool TUltraStream::IsOpen() const { return FDevice != nullptr; }

void TUltraStream::Cancel() {
    if (FSave) FSave->cancelWriting();
    FSave.reset();
    FFile.reset();
    FDevice = nullptr;
}

bool TUltraStream::Commit() {
    bool ok = true;
    if (FSave) ok = FSave->commit();
    FSave.reset();
    if (FFile) {
        ok = FFile->flush() && ok;
        FFile.reset();
    }
    FDevice = nullptr;
    return ok;
}

void TUltraStream::Close() { Commit(); }

bool TUltraStream::OpenWrite(const QString& Name) {
    Commit();
    if (Name.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(Name);
    const QFileInfo info(native);
    if (info.isDir()) return false;
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) return false;
    auto save = std::make_unique<QSaveFile>(native);
    save->setDirectWriteFallback(false);
    if (!save->open(QIODevice::WriteOnly)) return false;
    FSave = std::move(save);
    FDevice = FSave.get();
    FExceptionsAtOpen = std::uncaught_exceptions();
    FileName = Name;
    return true;
}

bool TUltraStream::OpenRead(const QString& Name, bool ReadWrite) {
    Commit();
    if (Name.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(Name);
    // Regular files only: a folder cannot be read, and a named pipe would
    // block the open until some other program writes to it.
    if (!QFileInfo(native).isFile()) return false;
    auto file = std::make_unique<QFile>(native);
    if (!file->open(ReadWrite ? QIODevice::ReadWrite | QIODevice::ExistingOnly
                              : QIODevice::ReadOnly))
        return false;
    FFile = std::move(file);
    FDevice = FFile.get();
    FileName = Name;
    return true;
}

int64_t TUltraStream::Position() const { return FDevice ? FDevice->pos() : 0; }
int64_t TUltraStream::Size() const { return FDevice ? FDevice->size() : 0; }
int64_t TUltraStream::BytesLeft() const {
    if (!FDevice) return 0;
    return std::max<int64_t>(0, FDevice->size() - FDevice->pos());
}

bool TUltraStream::Seek(int64_t Pos) {
    return FDevice && Pos >= 0 && Pos <= FDevice->size() && FDevice->seek(Pos);
}

void TUltraStream::Corrupt(const QString& What) const {
    throw EUltraStreamError(QStringLiteral("The data file \"%1\" is damaged: %2 at offset %3")
                                .arg(FileName, What)
                                .arg(Position()));
}

void TUltraStream::WriteBuffer(const void* Data, int64_t Count) {
    if (!FDevice || Count <= 0) return;
    FDevice->write(static_cast<const char*>(Data), Count);
}

int64_t TUltraStream::ReadBuffer(void* Data, int64_t Count) {
    if (!FDevice || Count <= 0) return 0;
    const int64_t n = FDevice->read(static_cast<char*>(Data), Count);
    return n < 0 ? 0 : n;
}

bool TUltraStream::ReadExact(void* Data, int64_t Count) {
    if (!FDevice) {
        std::memset(Data, 0, static_cast<size_t>(Count));
        return false;
    }
    const int64_t n = ReadBuffer(Data, Count);
    if (n == Count) return true;
    if (StrictReads) Corrupt(QStringLiteral("the data ends early"));
    std::memset(static_cast<char*>(Data) + n, 0, static_cast<size_t>(Count - n));
    return false;
}

void TUltraStream::WriteInteger(int32_t Value) {
    const int32_t le = qToLittleEndian(Value);
    WriteBuffer(&le, 4);
}

void TUltraStream::WriteBoolean(bool Value) { WriteInteger(Value ? 1 : 0); }

void TUltraStream::WriteInt64(int64_t Value) {
    const int64_t le = qToLittleEndian(Value);
    WriteBuffer(&le, 8);
}

void TUltraStream::WriteDouble(double Value) {
    static_assert(sizeof(double) == 8);
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    bits = qToLittleEndian(bits);
    WriteBuffer(&bits, 8);
}

void TUltraStream::WriteRect(const QRect& Value) {
    WriteInteger(Value.left());
    WriteInteger(Value.top());
    WriteInteger(Value.left() + Value.width());
    WriteInteger(Value.top() + Value.height());
}

void TUltraStream::WriteAnsiString(const QByteArray& Bytes) {
    if (!FDevice) return;
    const qsizetype n = TextCodec::CutPoint(Bytes, MaxStringBytes);
    WriteInteger(static_cast<int32_t>(n));
    const qsizetype zero = Bytes.indexOf('\0');
    if (zero < 0 || zero >= n) {
        WriteBuffer(Bytes.constData(), n);
    } else {
        // Only the bytes before a zero byte are significant; the rest of
        // the counted bytes are zeros.
        WriteBuffer(Bytes.constData(), zero);
        const QByteArray pad(n - zero, '\0');
        WriteBuffer(pad.constData(), pad.size());
    }
}

void TUltraStream::WriteString(const QString& Text) {
    if (!FDevice) return;
    WriteAnsiString(TextCodec::ToAnsi(Text));
}

void TUltraStream::WriteDate(const QDate& Value) {
    WriteString(TUltraText::DateToText(false, Value));
}

void TUltraStream::WriteDateTime(const QDateTime& Value) {
    WriteString(TUltraText::DateTimeToText(Value));
}

int32_t TUltraStream::ReadInteger() {
    int32_t v = 0;
    ReadExact(&v, 4);
    return qFromLittleEndian(v);
}

bool TUltraStream::ReadBoolean() {
    unsigned char b[4] = {0, 0, 0, 0};
    ReadExact(b, 4);
    return b[0] != 0;
}

int64_t TUltraStream::ReadInt64() {
    int64_t v = 0;
    ReadExact(&v, 8);
    return qFromLittleEndian(v);
}

double TUltraStream::ReadDouble() {
    uint64_t bits = 0;
    ReadExact(&bits, 8);
    bits = qFromLittleEndian(bits);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

QRect TUltraStream::ReadRect() {
    const int32_t l = ReadInteger();
    const int32_t t = ReadInteger();
    const int32_t r = ReadInteger();
    const int32_t b = ReadInteger();
    return QRect(l, t, r - l, b - t);
}

QByteArray TUltraStream::ReadAnsiString() {
    if (!FDevice) return {};
    int32_t n = ReadInteger();
    if (n < 0) {
        if (StrictReads) Corrupt(QStringLiteral("negative text length %1").arg(n));
        return {};
    }
    if (n > MaxStringBytes) {
        if (StrictReads) Corrupt(QStringLiteral("text length %1 above %2").arg(n).arg(MaxStringBytes));
        n = MaxStringBytes;
    }
    if (n == 0) return {};
    QByteArray buf(n, Qt::Uninitialized);
    const int64_t got = ReadBuffer(buf.data(), n);
    if (got < n) {
        if (StrictReads) Corrupt(QStringLiteral("the data ends inside a text"));
        buf.truncate(got);
    }
    const qsizetype zero = buf.indexOf('\0');
    if (zero >= 0) buf.truncate(zero);
    return buf;
}

QString TUltraStream::ReadString() {
    if (!FDevice) return {};
    return TextCodec::FromAnsi(ReadAnsiString());
}

QDate TUltraStream::ReadDate() { return TUltraText::TextToDate(ReadString()); }

QDateTime TUltraStream::ReadDateTime() { return TUltraText::TextToDateTime(ReadString()); }
