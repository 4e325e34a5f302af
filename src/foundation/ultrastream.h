#pragma once
// The versioned binary stream every data file of the program is written
// with: little-endian integers, GB18030 strings with a 32-bit length, dates
// as text. One stream works on one file at a time, one pass of writes or of
// reads. Writes go to a temporary file in the same folder that replaces the
// real file only when the stream is committed (or closed without an
// exception in flight), so an interrupted save never damages the old file.
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class QIODevice;
class QBuffer;
class QFile;
class SafeSaveFile;
class TUltraComponent;

class TUltraStream {
public:
    // Longest string a reader accepts, and so the longest one written.
    static constexpr int MaxStringBytes = 16384;
    // What a read gives back of Text written now: its GB18030 bytes cut to
    // MaxStringBytes on a character boundary and at a zero character. Names
    // looked up against ones read from a file are cut so first.
    static QString KeptText(const QString& Text);

    explicit TUltraStream(TUltraComponent* Owner = nullptr);
    ~TUltraStream();
    TUltraStream(const TUltraStream&) = delete;
    TUltraStream& operator=(const TUltraStream&) = delete;

    // The name of the file opened last (set only when an open succeeded).
    QString FileName;

    // When set, a read past the end of the data, a negative string length
    // or one above MaxStringBytes raises EUltraStreamError instead of giving
    // zeros or a shortened text. Whole-file loads turn it on.
    bool StrictReads = false;

    // Opens a file for writing a new record from offset 0; missing folders
    // are created. The data reaches the file when the stream is committed.
    bool OpenWrite(const QString& FileName);
    // Opens a new record gathered in memory instead of a file (FileName only
    // names it in messages); TakeWritten hands its bytes over.
    bool OpenWriteMemory(const QString& FileName);
    // The same, written into Room's memory (its bytes dropped, its capacity
    // kept): memory made and touched ahead spares the writer the first
    // touch of each fresh page. Bytes past the capacity grow it as usual.
    bool OpenWriteMemory(const QString& FileName, QByteArray Room);
    // Ends a record opened by OpenWriteMemory and gives its bytes (empty for
    // any other stream).
    QByteArray TakeWritten();
    // Opens an existing readable file for reading from offset 0 (with
    // ReadWrite, for reading and writing in place). A file that cannot be
    // read is never emptied or deleted: the open fails.
    bool OpenRead(const QString& FileName, bool ReadWrite = false);

    // Ends a write: flushes, syncs and puts the new file in place of the old
    // one. False when any write or the replace failed (the old file stays,
    // the temporary file is gone, WriteError says why).
    bool Commit();
    // Why the last file write failed (empty when it did not).
    QString WriteError() const { return FWriteError; }
    // Drops what was written; the old file stays as it was.
    void Cancel();
    // Commits a pending write, then closes the file.
    void Close();

    bool IsOpen() const;
    int64_t Position() const;
    int64_t Size() const;
    int64_t BytesLeft() const;
    // Moves the read position, for readers that look ahead and come back.
    // False when Pos lies outside the data.
    bool Seek(int64_t Pos);

    void WriteInteger(int32_t Value) {
        const int32_t le = qToLittleEndian(Value);
        Put(&le, 4);
    }
    void WriteBoolean(bool Value) { WriteInteger(Value ? 1 : 0); }
    void WriteInt64(int64_t Value) {
        const int64_t le = qToLittleEndian(Value);
        Put(&le, 8);
    }
    void WriteDouble(double Value);
    // Left, Top, Right, Bottom with Right = left + width and Bottom = top +
    // height (the exclusive edges), so a QRect round-trips exactly.
    void WriteRect(const QRect& Value);
    void WriteString(const QString& Text);
    // The GB18030 bytes as they are, cut to MaxStringBytes on a character
    // boundary.
    void WriteAnsiString(const QByteArray& Bytes);
    void WriteDate(const QDate& Value);
    void WriteDateTime(const QDateTime& Value);

    // The small readers: a field lying wholly in the block read ahead (the
    // usual case) is taken from it in place, checked once against the
    // block's end; only a field across the block's end, at the end of the
    // data, or of a stream that is not reading goes the long way.
    int32_t ReadInteger() {
        if (FReadLen - FReadPos >= 4) {
            int32_t v;
            std::memcpy(&v, FBlock + FReadPos, 4);
            FReadPos += 4;
            return qFromLittleEndian(v);
        }
        return ReadIntegerSlow();
    }
    bool ReadBoolean() {
        if (FReadLen - FReadPos >= 4) {
            const bool v = FBlock[FReadPos] != 0;
            FReadPos += 4;
            return v;
        }
        return ReadBooleanSlow();
    }
    int64_t ReadInt64();
    double ReadDouble();
    QRect ReadRect();
    QString ReadString();
    QByteArray ReadAnsiString();
    // As ReadAnsiString, but the bytes are looked at where they lie when
    // the whole text is in the block read ahead, else copied into Spare:
    // for readers that parse a text and keep nothing of it. The view is
    // good until the next read.
    QByteArrayView ReadAnsiView(QByteArray& Spare);
    // When the next text is stored as exactly Bytes (its length, then
    // Bytes), reads past it and answers true; otherwise reads nothing. For
    // readers that meet the same text again and again (the class names of
    // a list's children), without making a string for each.
    bool SkipTextIfSame(const QByteArray& Bytes) {
        const qsizetype n = Bytes.size();
        // Only what lies in the block read ahead is looked at: a text
        // across the block's end is simply read the ordinary way.
        if (FReadLen - FReadPos < 4 + n) return false;
        const char* p = FBlock + FReadPos;
        int32_t len;
        std::memcpy(&len, p, 4);
        if (qFromLittleEndian(len) != n || std::memcmp(p + 4, Bytes.constData(), static_cast<size_t>(n)) != 0)
            return false;
        FReadPos += 4 + n;
        return true;
    }
    QDate ReadDate();
    QDateTime ReadDateTime();

    // Raw bytes (for records that embed blocks of their own).
    void WriteBuffer(const void* Data, int64_t Count);
    // Reads up to Count bytes; answers how many were read.
    int64_t ReadBuffer(void* Data, int64_t Count);

private:
    // Starts gathering writes for the device just opened.
    void BeginWrite(const QString& Name);
    static constexpr size_t kWriteBlock = 1024 * 1024;
    // A small field: copied into the write block when there is room.
    void Put(const void* Data, size_t Count) {
        if (FOut && FOutLen + Count <= kWriteBlock) {
            std::memcpy(FOut + FOutLen, Data, Count);
            FOutLen += Count;
        } else {
            WriteBuffer(Data, static_cast<int64_t>(Count));
        }
    }
    bool ReadExact(void* Data, int64_t Count);
    int32_t ReadIntegerSlow();
    bool ReadBooleanSlow();
    // The checked length of the next text (0 for a bad one read leniently).
    int32_t ReadTextLength();
    bool FillReadBuffer();
    // A write in place (ReadWrite) goes where the reader stands.
    void DropReadBuffer();
    bool FlushWrites();
    [[noreturn]] void Corrupt(const QString& What) const;

    std::unique_ptr<QFile> FFile;
    std::unique_ptr<SafeSaveFile> FSave;
    std::unique_ptr<QBuffer> FMemory;
    QByteArray FWritten;  // a memory record, once ended
    QIODevice* FDevice = nullptr;
    int FExceptionsAtOpen = 0;
    // Reads come from a block read ahead, and a new file's writes are
    // gathered and handed on in large blocks: one system call per block,
    // not per field.
    // FBlock is the block's first byte; FReadPos and FReadLen stay 0 while
    // nothing is read ahead (a stream writing, closed or at its end), so
    // the small readers' one check sends those the long way.
    QByteArray FReadBuf;
    const char* FBlock = nullptr;
    qsizetype FReadPos = 0, FReadLen = 0;
    // Where the file's own position stands (the end of the block read
    // ahead), kept here so that asking the position costs no call into the
    // file for every list read.
    int64_t FDevicePos = 0;
    std::unique_ptr<char[]> FWriteBlock;
    char* FOut = nullptr;  // the write block while a new file is written
    size_t FOutLen = 0;    // bytes waiting in it
    int64_t FFlushed = 0;  // bytes of a new file handed on to it
    bool FWriteFailed = false;
    QString FWriteError;
    int64_t FSize = 0;  // of a file opened for reading, learnt once at the open
};
