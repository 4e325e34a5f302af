/*
 * Reads and writes typed fields through one device pointer, FDevice, which points at whichever of
 * three owned devices is open: a save file, a memory buffer or a plain file. Each open first
 * commits what was open before, so a stream can be used again for another record. New records
 * gather in a write block that is flushed when full and at the commit, while reads are served from
 * a block read ahead. Position and Size are worked out from the counters of these blocks, so each
 * path that moves bytes must keep the counters right.
 */
#include "foundation/ultrastream.h"

#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"
#include "platform/textcodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <exception>
#include <utility>

namespace {
// Also the size from which ReadBuffer reads straight into the caller's memory instead of through
// the block.
constexpr qsizetype kReadBlock = 64 * 1024;
}  // namespace

TUltraStream::TUltraStream(TUltraComponent* /*Owner*/) {}

// The count is compared with the one taken at the open, not with zero, so a stream opened and
// closed while another exception is already unwinding still commits. The result of this commit is
// lost; a caller who needs to know of a failure calls Commit first.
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
    FMemory.reset();
    FWritten.clear();
    FFile.reset();
    FDevice = nullptr;
    FOut = nullptr;
    FOutLen = 0;
    FReadBuf.clear();
    FBlock = nullptr;
    FReadPos = FReadLen = 0;
}

// The block counts as handed on even when the write fails, so Position stays in step with what the
// caller wrote. FWriteFailed then stays set until the next BeginWrite, so a later good write
// cannot hide the failure from Commit.
bool TUltraStream::FlushWrites() {
    if (FOutLen == 0 || !FDevice || !FOut) return !FWriteFailed;
    const qint64 n = static_cast<qint64>(FOutLen);
    if (FDevice->write(FOut, n) != n) FWriteFailed = true;
    FFlushed += n;
    FOutLen = 0;
    return !FWriteFailed;
}

// With nothing open this changes nothing of note and answers true, which is why every open can
// begin with it. FDevice and FOut are cleared last because FlushWrites needs both.
bool TUltraStream::Commit() {
    bool ok = true;
    if (FSave) {
        if (FlushWrites()) {
            ok = FSave->commit();
        } else {
            FSave->cancelWriting();
            ok = false;
        }
        // Must be read before FSave is reset, since the message belongs to that object.
        if (!ok) FWriteError = FSave->errorString();
    }
    FSave.reset();
    if (FMemory) {
        ok = FlushWrites() && ok;
        FWritten = FMemory->buffer();
        FMemory.reset();
    }
    if (FFile) {
        ok = FFile->flush() && ok;
        FFile.reset();
    }
    FDevice = nullptr;
    FOut = nullptr;
    FOutLen = 0;
    FReadBuf.clear();
    FBlock = nullptr;
    FReadPos = FReadLen = 0;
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
    FWriteError.clear();
    auto save = std::make_unique<SafeSaveFile>(native);
    if (!save->open(QIODevice::WriteOnly)) {
        FWriteError = save->errorString();
        return false;
    }
    // Taken over only once the open has succeeded; a failed open leaves the stream closed and
    // FileName unchanged.
    FSave = std::move(save);
    FDevice = FSave.get();
    BeginWrite(Name);
    return true;
}

// Sets the counters for a new record; FFlushed + FOutLen is its position from here on. A non-null
// FOut is what tells the write methods to gather in the block; a file opened by OpenRead leaves it
// null and is written in place.
void TUltraStream::BeginWrite(const QString& Name) {
    FExceptionsAtOpen = std::uncaught_exceptions();
    FFlushed = 0;
    FWriteFailed = false;
    // Left uncleared: a zero-filled block would touch all of its pages for
    // every stream, however few bytes the record has.
    if (!FWriteBlock) FWriteBlock = std::make_unique_for_overwrite<char[]>(kWriteBlock);
    FOut = FWriteBlock.get();
    FOutLen = 0;
    FileName = Name;
}

bool TUltraStream::OpenWriteMemory(const QString& Name) { return OpenWriteMemory(Name, QByteArray()); }

bool TUltraStream::OpenWriteMemory(const QString& Name, QByteArray Room) {
    Commit();
    FWritten.clear();
    auto memory = std::make_unique<QBuffer>();
    // Emptied in place: a size of 0 keeps the capacity.
    Room.resize(0);
    // Swapped in, not copied, so the record is written into the very memory Room brought. If the
    // caller still shares that array, the resize above detaches from it and the prepared memory
    // goes unused.
    memory->buffer().swap(Room);
    if (!memory->open(QIODevice::WriteOnly)) return false;
    FMemory = std::move(memory);
    FDevice = FMemory.get();
    BeginWrite(Name);
    return true;
}

// A record already ended by Commit can still be fetched here. The bytes are moved out, so a second
// call gives an empty array.
QByteArray TUltraStream::TakeWritten() {
    if (FMemory) Commit();
    return std::exchange(FWritten, QByteArray());
}

bool TUltraStream::OpenRead(const QString& Name, bool ReadWrite) {
    Commit();
    if (Name.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(Name);
    // Regular files only: a folder cannot be read, and a named pipe would
    // block the open until some other program writes to it.
    if (!QFileInfo(native).isFile()) return false;
    auto file = std::make_unique<QFile>(native);
    // Unbuffered: the stream reads ahead itself.
    if (!file->open(ReadWrite ? QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered
                              : QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    FFile = std::move(file);
    FDevice = FFile.get();
    FSize = FFile->size();
    FReadPos = FReadLen = 0;
    FDevicePos = 0;
    FileName = Name;
    return true;
}

// When reading, the file stands at the end of the block, so the unread part is taken off: with
// 65536 bytes read ahead and 100 of them used, the position is 65536 - 65436 = 100.
int64_t TUltraStream::Position() const {
    if (!FDevice) return 0;
    if (FSave || FMemory) return FFlushed + static_cast<int64_t>(FOutLen);
    return FDevicePos - (FReadLen - FReadPos);
}

int64_t TUltraStream::Size() const {
    if (!FDevice) return 0;
    return FSave || FMemory ? FFlushed + static_cast<int64_t>(FOutLen) : FSize;
}

int64_t TUltraStream::BytesLeft() const {
    if (!FDevice) return 0;
    return std::max<int64_t>(0, Size() - Position());
}

bool TUltraStream::Seek(int64_t Pos) {
    // Reads only: the block read ahead is dropped, the next read starts at Pos.
    if (!FDevice || FSave || FMemory || Pos < 0 || Pos > Size()) return false;
    FReadPos = FReadLen = 0;
    if (!FDevice->seek(Pos)) {
        // The block is already dropped, so the file itself is asked where it stands and Position
        // stays true.
        FDevicePos = FDevice->pos();
        return false;
    }
    FDevicePos = Pos;
    return true;
}

// The offset is where the reader stands after the bad field: a bad length stored at 100 is
// reported at 104. It throws whatever StrictReads says, so callers test that first.
void TUltraStream::Corrupt(const QString& What) const {
    throw EUltraStreamError(
        QStringLiteral("The data file \"%1\" is damaged: %2 at offset %3").arg(FileName, What).arg(Position()));
}

void TUltraStream::DropReadBuffer() {
    if (FReadLen - FReadPos > 0) {
        // The file stands at the block's end, beyond what the caller has read, so it is moved back
        // to the caller's place. Position must be asked before the two counters are reset.
        FDevicePos = Position();
        FDevice->seek(FDevicePos);
    }
    FReadPos = FReadLen = 0;
}

void TUltraStream::WriteBuffer(const void* Data, int64_t Count) {
    if (!FDevice || Count <= 0) return;
    const char* p = static_cast<const char*>(Data);
    if (FOut) {
        if (FOutLen + static_cast<size_t>(Count) > kWriteBlock) FlushWrites();
        // A piece this large also failed the room test above, so the block has just been flushed
        // and the bytes keep their order.
        if (static_cast<size_t>(Count) > kWriteBlock) {
            // Larger than a block: handed on as it is.
            if (FDevice->write(p, Count) != Count) FWriteFailed = true;
            FFlushed += Count;
            return;
        }
        std::memcpy(FOut + FOutLen, p, static_cast<size_t>(Count));
        FOutLen += static_cast<size_t>(Count);
        return;
    }
    DropReadBuffer();
    FDevice->write(p, Count);
    FDevicePos = FDevice->pos();
    FSize = std::max<int64_t>(FSize, FDevicePos);
}

// Call only when nothing unread is left, as the old block is overwritten. The end of the data and
// a read error both answer false.
bool TUltraStream::FillReadBuffer() {
    if (!FFile) return false;
    if (FReadBuf.size() < kReadBlock) FReadBuf.resize(kReadBlock);
    char* block = FReadBuf.data();
    FBlock = block;
    const qint64 n = FDevice->read(block, kReadBlock);
    FReadPos = 0;
    FReadLen = n > 0 ? n : 0;
    FDevicePos += FReadLen;
    return FReadLen > 0;
}

// The block is emptied first, then a large remainder skips it. For 100000 bytes with 1000 read
// ahead, 1000 are copied and the other 99000 are asked of the file directly. A short count means
// the data ended or a read failed.
int64_t TUltraStream::ReadBuffer(void* Data, int64_t Count) {
    if (!FFile || Count <= 0) return 0;
    char* out = static_cast<char*>(Data);
    int64_t done = 0;
    while (done < Count) {
        const qsizetype avail = FReadLen - FReadPos;
        if (avail > 0) {
            const int64_t n = std::min<int64_t>(avail, Count - done);
            std::memcpy(out + done, FReadBuf.constData() + FReadPos, static_cast<size_t>(n));
            FReadPos += n;
            done += n;
        } else if (Count - done >= kReadBlock) {
            const qint64 n = FDevice->read(out + done, Count - done);
            if (n <= 0) break;
            FDevicePos += n;
            done += n;
        } else if (!FillReadBuffer()) {
            break;
        }
    }
    return done;
}

// Lenient reads keep the bytes that were there and zero the rest: an integer with only 34 12 (hex)
// left reads as hex 1234. A closed stream gives zeros and false even with StrictReads set.
bool TUltraStream::ReadExact(void* Data, int64_t Count) {
    if (!FDevice) {
        std::memset(Data, 0, static_cast<size_t>(Count));
        return false;
    }
    // Most reads are small fields lying wholly in the block read ahead.
    if (FReadLen - FReadPos >= Count) {
        std::memcpy(Data, FReadBuf.constData() + FReadPos, static_cast<size_t>(Count));
        FReadPos += Count;
        return true;
    }
    const int64_t n = ReadBuffer(Data, Count);
    if (n == Count) return true;
    if (StrictReads) Corrupt(QStringLiteral("the data ends early"));
    std::memset(static_cast<char*>(Data) + n, 0, static_cast<size_t>(Count - n));
    return false;
}

void TUltraStream::WriteDouble(double Value) {
    static_assert(sizeof(double) == 8);
    uint64_t bits;
    std::memcpy(&bits, &Value, 8);
    bits = qToLittleEndian(bits);
    WriteBuffer(&bits, 8);
}

// QRect::right() is left + width - 1, so the edges are worked out here: left 10 and width 5 store
// 15, not 14.
void TUltraStream::WriteRect(const QRect& Value) {
    WriteInteger(Value.left());
    WriteInteger(Value.top());
    WriteInteger(Value.left() + Value.width());
    WriteInteger(Value.top() + Value.height());
}

// The count written covers the padding too: the five bytes "ab", zero, "cd" are stored as length
// 5, "ab" and three zeros.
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

QString TUltraStream::KeptText(const QString& Text) {
    // No character takes more than four bytes: a short text is whole.
    if (Text.size() <= MaxStringBytes / 4 && Text.isValidUtf16() && !Text.contains(QChar(0))) return Text;
    QByteArray bytes = TextCodec::ToAnsi(Text);
    bytes.truncate(TextCodec::CutPoint(bytes, MaxStringBytes));
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
    return TextCodec::FromAnsi(bytes);
}

void TUltraStream::WriteString(const QString& Text) {
    if (!FDevice) return;
    // A new file's texts are encoded straight into the write block: the
    // length goes in front once the bytes are known.
    const qsizetype n = Text.size();
    // The worst case: a length and four bytes for each character. "ab" reserves 12 bytes but moves
    // FOutLen on by only 6 once encoded.
    const size_t room = 4 + 4 * static_cast<size_t>(n);
    if (FOut && room <= kWriteBlock) {
        if (FOutLen + room > kWriteBlock) FlushWrites();
        char* d = FOut + FOutLen + 4;
        const qsizetype len = TextCodec::ToAnsiInto(reinterpret_cast<const char16_t*>(Text.constData()), n, d);
        // On a negative answer FOutLen has not moved, so whatever lies in the block past it is
        // overwritten by WriteAnsiString below.
        if (len >= 0) {
            qsizetype keep = len;
            if (keep > MaxStringBytes) keep = TextCodec::CutPoint(QByteArray::fromRawData(d, len), MaxStringBytes);
            // Only the bytes before a zero byte are significant; the rest of
            // the counted bytes are zeros.
            if (void* zero = std::memchr(d, 0, static_cast<size_t>(keep)))
                std::memset(zero, 0, static_cast<size_t>(d + keep - static_cast<char*>(zero)));
            const int32_t le = qToLittleEndian(static_cast<int32_t>(keep));
            std::memcpy(FOut + FOutLen, &le, 4);
            FOutLen += 4 + static_cast<size_t>(keep);
            return;
        }
    }
    WriteAnsiString(TextCodec::ToAnsi(Text));
}

// Stored in the same layout as any string, length then text, so ReadDate can go through
// ReadString. A negative count falls back to the QString way.
void TUltraStream::WriteDate(const QDate& Value) {
    // The date's ASCII text goes straight in, without a QString.
    char buf[20];
    const int n = TUltraText::DateToChars(false, Value, buf + 4);
    if (n >= 0) {
        const int32_t le = qToLittleEndian(static_cast<int32_t>(n));
        std::memcpy(buf, &le, 4);
        WriteBuffer(buf, 4 + n);
        return;
    }
    WriteString(TUltraText::DateToText(false, Value));
}

void TUltraStream::WriteDateTime(const QDateTime& Value) { WriteString(TUltraText::DateTimeToText(Value)); }

int32_t TUltraStream::ReadIntegerSlow() {
    int32_t v = 0;
    ReadExact(&v, 4);
    return qFromLittleEndian(v);
}

// Four bytes are consumed but only the first decides, just as in the inline ReadBoolean.
bool TUltraStream::ReadBooleanSlow() {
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

// Read in separate statements because C++ leaves the order in which call arguments are evaluated
// open, and the fields must come in stored order.
QRect TUltraStream::ReadRect() {
    const int32_t l = ReadInteger();
    const int32_t t = ReadInteger();
    const int32_t r = ReadInteger();
    const int32_t b = ReadInteger();
    return QRect(l, t, r - l, b - t);
}

// Without StrictReads a negative length counts as 0 and one of 20000 as 16384.
int32_t TUltraStream::ReadTextLength() {
    int32_t n = ReadInteger();
    if (n < 0) {
        if (StrictReads) Corrupt(QStringLiteral("negative text length %1").arg(n));
        return 0;
    }
    if (n > MaxStringBytes) {
        if (StrictReads) Corrupt(QStringLiteral("text length %1 above %2").arg(n).arg(MaxStringBytes));
        n = MaxStringBytes;
    }
    return n;
}

QByteArray TUltraStream::ReadAnsiString() {
    if (!FDevice) return {};
    const int32_t n = ReadTextLength();
    if (n == 0) return {};
    QByteArray buf(n, Qt::Uninitialized);
    const int64_t got = ReadBuffer(buf.data(), n);
    if (got < n) {
        if (StrictReads) Corrupt(QStringLiteral("the data ends inside a text"));
        buf.truncate(got);
    }
    // All n counted bytes have been consumed before this cut, so the next field starts in the
    // right place.
    const qsizetype zero = buf.indexOf('\0');
    if (zero >= 0) buf.truncate(zero);
    return buf;
}

// The view points into the read block or into Spare, so Spare must outlive it and stay unchanged
// while it is used.
QByteArrayView TUltraStream::ReadAnsiView(QByteArray& Spare) {
    if (!FDevice) return {};
    const int32_t n = ReadTextLength();
    if (n == 0) return {};
    const char* p;
    qsizetype len = n;
    if (FReadLen - FReadPos >= n) {
        p = FBlock + FReadPos;
        FReadPos += n;
    } else {
        Spare.resize(n);
        const int64_t got = ReadBuffer(Spare.data(), n);
        if (got < n) {
            if (StrictReads) Corrupt(QStringLiteral("the data ends inside a text"));
            len = static_cast<qsizetype>(got);
        }
        p = Spare.constData();
    }
    if (const void* zero = std::memchr(p, 0, static_cast<size_t>(len))) len = static_cast<const char*>(zero) - p;
    return QByteArrayView(p, len);
}

QString TUltraStream::ReadString() {
    if (!FDevice) return {};
    const int32_t n = ReadTextLength();
    if (n == 0) return {};
    if (FReadLen - FReadPos >= n) {
        // The text lies in the block read ahead: decoded in place.
        const char* p = FReadBuf.constData() + FReadPos;
        FReadPos += n;
        const void* zero = std::memchr(p, 0, static_cast<size_t>(n));
        const qsizetype len = zero ? static_cast<const char*>(zero) - p : n;
        // Bytes below 0x80 mean the same in GB18030 and Latin-1, so a plain ASCII text skips the
        // decoder; one higher byte sends the whole text there.
        for (qsizetype i = 0; i < len; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80) return TextCodec::FromAnsi(p, len);
        return QString::fromLatin1(p, len);
    }
    // The text runs past the block's end, so its parts are joined in a buffer before decoding; a
    // character may be split across two blocks.
    QByteArray buf(n, Qt::Uninitialized);
    const int64_t got = ReadBuffer(buf.data(), n);
    if (got < n) {
        if (StrictReads) Corrupt(QStringLiteral("the data ends inside a text"));
        buf.truncate(got);
    }
    const qsizetype zero = buf.indexOf('\0');
    if (zero >= 0) buf.truncate(zero);
    return TextCodec::FromAnsi(buf);
}

QDate TUltraStream::ReadDate() { return TUltraText::TextToDate(ReadString()); }

QDateTime TUltraStream::ReadDateTime() { return TUltraText::TextToDateTime(ReadString()); }
