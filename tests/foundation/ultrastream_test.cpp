// Byte format of every value the data files use, and how the stream opens,
// replaces and refuses files.
#include "foundation/fwtesthelpers.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Checks TUltraStream against bytes spelled out in hex, so that a mistake made alike in writing
// and reading cannot hide itself. Write checks largely go through Written, which opens, fills and
// commits a file and returns its raw bytes; read checks put known bytes on disk and open them with
// OpenRead. Reads past the end or of damaged data give zeros or shortened values unless
// StrictReads is set, when they raise EUltraStreamError. Later tests use data larger than the
// stream's blocks and compare positions, sizes and contents with values worked out apart from the
// stream.
struct EncodingCase {
    const char* name;
    std::function<void(TUltraStream&)> write;
    const char* hex;
    // Runs on a stream holding the bytes of hex, not the output of write, and must consume all of
    // them because the loop expects nothing left over.
    std::function<void(TUltraStream&)> checkRead;
};

// Each test gets a fresh directory that is removed with the fixture, so fixed file names cannot
// clash between tests.
class StreamTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Returns the bytes that write leaves on disk. Each call replaces the same w.dat, so a test
    // may reopen it afterwards but finds the latest content only. The checks here are EXPECT
    // because gtest's ASSERT macros need a function returning void.
    QByteArray Written(const std::function<void(TUltraStream&)>& write) {
        const QString p = Path(QStringLiteral("w.dat"));
        TUltraStream s;
        EXPECT_TRUE(s.OpenWrite(p));
        write(s);
        // The stream is still open when the file is read on the next line, so the explicit commit
        // is what puts the new bytes in place.
        EXPECT_TRUE(s.Commit());
        return FileBytes(p);
    }
};

TEST_F(StreamTest, EveryEncodingWritesAndReadsTheTableBytes) {
    const QDate may12(2006, 5, 12);
    // Numbers are stored lowest byte first. A rect stores its far edges instead of its size: 1 +
    // 10 = 11 (0b) and 2 + 20 = 22 (16). A text is preceded by a four-byte count of bytes, not
    // characters, so two Chinese characters count 4. Dates are such texts without zero padding: 9
    // bytes for 2006-5-12, 18 (12 in hex) with a time, and 9 again at midnight, when the time is
    // left out.
    const std::vector<EncodingCase> cases = {
        {"integer 1", [](TUltraStream& s) { s.WriteInteger(1); }, "01000000",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadInteger(), 1); }},
        {"integer -2", [](TUltraStream& s) { s.WriteInteger(-2); }, "feffffff",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadInteger(), -2); }},
        {"boolean",
         [](TUltraStream& s) {
             // A boolean takes four bytes like an integer, so the pair fills eight.
             s.WriteBoolean(true);
             s.WriteBoolean(false);
         },
         "0100000000000000",
         [](TUltraStream& s) {
             EXPECT_TRUE(s.ReadBoolean());
             EXPECT_FALSE(s.ReadBoolean());
         }},
        {"int64", [](TUltraStream& s) { s.WriteInt64(0x0102030405060708LL); }, "0807060504030201",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadInt64(), 0x0102030405060708LL); }},
        {"double", [](TUltraStream& s) { s.WriteDouble(1.5); }, "000000000000f83f",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadDouble(), 1.5); }},
        {"rect", [](TUltraStream& s) { s.WriteRect(QRect(1, 2, 10, 20)); },
         "01000000"
         "02000000"
         "0b000000"
         "16000000",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadRect(), QRect(1, 2, 10, 20)); }},
        {"string ascii", [](TUltraStream& s) { s.WriteString(QStringLiteral("ab")); }, "020000006162",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadString(), QStringLiteral("ab")); }},
        {"string empty", [](TUltraStream& s) { s.WriteString(QString()); }, "00000000",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadString(), QString()); }},
        {"string gbk", [](TUltraStream& s) { s.WriteString(QStringLiteral("中文")); }, "04000000d6d0cec4",
         [](TUltraStream& s) { EXPECT_EQ(s.ReadString(), QStringLiteral("中文")); }},
        {"string outside gbk", [](TUltraStream& s) { s.WriteString(QString::fromUtf8("\xF0\x9F\x8E\xB5")); },
         "040000009439c139",  // U+1F3B5 in GB18030's four-byte form
         [](TUltraStream& s) { EXPECT_EQ(s.ReadString(), QString::fromUtf8("\xF0\x9F\x8E\xB5")); }},
        {"date", [may12](TUltraStream& s) { s.WriteDate(may12); },
         "09000000"
         "323030362d352d3132",
         [may12](TUltraStream& s) { EXPECT_EQ(s.ReadDate(), may12); }},
        {"date-time", [may12](TUltraStream& s) { s.WriteDateTime(QDateTime(may12, QTime(10, 3, 4))); },
         "12000000"
         "323030362d352d31322031303a30333a3034",
         [may12](TUltraStream& s) { EXPECT_EQ(s.ReadDateTime(), QDateTime(may12, QTime(10, 3, 4))); }},
        {"date-time at midnight", [may12](TUltraStream& s) { s.WriteDateTime(QDateTime(may12, QTime(0, 0))); },
         "09000000"
         "323030362d352d3132",
         [may12](TUltraStream& s) { EXPECT_EQ(s.ReadDateTime(), QDateTime(may12, QTime(0, 0))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Written(c.write);
        EXPECT_EQ(bytes.toHex(), QByteArray(c.hex));

        const QString p = Path(QStringLiteral("r.dat"));
        ASSERT_TRUE(WriteFileBytes(p, Hex(c.hex)));
        TUltraStream r;
        ASSERT_TRUE(r.OpenRead(p, false));
        c.checkRead(r);
        // Catches a reader that returns the right value but takes too few bytes, which would shift
        // the fields after it.
        EXPECT_EQ(r.BytesLeft(), 0);
    }
}

TEST_F(StreamTest, BooleanLooksAtItsLowestByteOnly) {
    const QString p = Path(QStringLiteral("b.dat"));
    // 256 is stored as 00 01 00 00: the integer is not zero, but its first byte is.
    ASSERT_TRUE(WriteFileBytes(p, Hex("00010000"
                                      "02000000")));
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    EXPECT_FALSE(s.ReadBoolean());  // 256
    EXPECT_TRUE(s.ReadBoolean());   // 2
}

TEST_F(StreamTest, LongTextsAreWrittenWholeUpToTheReadLimitAndCutOnACharacter) {
    // 2000 bytes now fit (the reader accepts 16384).
    const QString text2000(2000, QLatin1Char('x'));
    QByteArray bytes = Written([&](TUltraStream& s) { s.WriteString(text2000); });
    EXPECT_EQ(bytes.size(), 4 + 2000);
    // 2000 is 0x07d0, stored as d0 07 00 00.
    EXPECT_EQ(bytes.left(4), Hex("d0070000"));

    // One byte before the limit, then a double-byte character: the character
    // does not fit and is left out whole.
    const QString text = QString(TUltraStream::MaxStringBytes - 1, QLatin1Char('a')) + QStringLiteral("中");
    // The text needs 16383 + 2 = 16385 bytes, one above the limit, so 16383 are written. The
    // integer after it shows that the count agrees with the bytes really stored; if it did not,
    // the 7 would be read from the wrong place.
    bytes = Written([&](TUltraStream& s) {
        s.WriteString(text);
        s.WriteInteger(7);
    });
    EXPECT_EQ(bytes.left(4), Hex("ff3f0000"));  // 16383
    const QString p = Path(QStringLiteral("w.dat"));
    TUltraStream r;
    ASSERT_TRUE(r.OpenRead(p, false));
    EXPECT_EQ(r.ReadString(), QString(TUltraStream::MaxStringBytes - 1, QLatin1Char('a')));
    EXPECT_EQ(r.ReadInteger(), 7);
}

TEST_F(StreamTest, TextEndsAtItsFirstZeroByte) {
    const QString p = Path(QStringLiteral("z.dat"));
    // The count is 5 but the text ends after two characters. The reader still has to pass over all
    // five bytes, or the 9 behind them would be misread.
    ASSERT_TRUE(WriteFileBytes(p, Hex("05000000"
                                      "6162006364"
                                      "09000000")));
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    EXPECT_EQ(s.ReadString(), QStringLiteral("ab"));
    EXPECT_EQ(s.ReadInteger(), 9);

    // Written with a zero inside: counted bytes after it are zeros.
    const QByteArray w = Written([](TUltraStream& st) { st.WriteString(QString::fromLatin1("ab\0cd", 5)); });
    // The count stays 5 and the field keeps its full length: "ab", the zero, and two more zeros
    // where "cd" stood.
    EXPECT_EQ(w.toHex(), QByteArray("050000006162000000"));
}

TEST_F(StreamTest, LenientReadsTakeTheFirst16384BytesAndGiveZerosAtTheEnd) {
    // The count promises 20000 bytes, more than one read accepts. The data is laid out as 16384 +
    // 4 + 3612 so that the place where the reader stops can be told from the value it reads next.
    QByteArray data = Hex("204e0000");  // N = 20000
    data += QByteArray(16384, 'a');
    data += Hex("2a000000");  // read next, from inside the remainder
    data += QByteArray(20000 - 16384 - 4, 'b');
    const QString p = Path(QStringLiteral("l.dat"));
    ASSERT_TRUE(WriteFileBytes(p, data));
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    EXPECT_EQ(s.ReadString().size(), 16384);
    // The reader stands directly behind the 16384 bytes it took, not behind the 20000 announced,
    // so 2a (42) comes out of the remaining text.
    EXPECT_EQ(s.ReadInteger(), 42);
    // Skips the other 3612 bytes to reach the exact end of the file, where the reads below find
    // nothing.
    s.ReadBuffer(QByteArray(20000 - 16384 - 4, 0).data(), 20000 - 16384 - 4);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_FALSE(s.ReadBoolean());
    EXPECT_EQ(s.ReadRect(), QRect(0, 0, 0, 0));
    EXPECT_EQ(s.ReadString(), QString());
}

TEST_F(StreamTest, StrictReadsRaiseOnDamagedData) {
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(TUltraStream&)> read;
    };
    // The first count is 0x4001 = 16385, one above the limit, and the second is -1. The other rows
    // end inside a field: one of five text bytes, two of four integer bytes, four of eight.
    const std::vector<Case> cases = {
        {"length above 16384", "01400000", [](TUltraStream& s) { s.ReadString(); }},
        {"negative length", "ffffffff", [](TUltraStream& s) { s.ReadString(); }},
        {"text cut short", "0500000061", [](TUltraStream& s) { s.ReadString(); }},
        {"integer cut short", "0100", [](TUltraStream& s) { s.ReadInteger(); }},
        {"int64 cut short", "01000000", [](TUltraStream& s) { s.ReadInt64(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = Path(QStringLiteral("s.dat"));
        ASSERT_TRUE(WriteFileBytes(p, Hex(c.hex)));
        TUltraStream s;
        ASSERT_TRUE(s.OpenRead(p, false));
        s.StrictReads = true;
        try {
            c.read(s);
            // Reached only if the read returned normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const EUltraStreamError& e) {
            // The message has to name the file, so that a user can tell which one is damaged.
            EXPECT_TRUE(e.Message().contains(p)) << e.Message().toStdString();
        }
    }
}

TEST_F(StreamTest, WithoutAFileWritesDoNothingAndReadsGiveZeros) {
    TUltraStream s;
    s.WriteInteger(5);
    s.WriteString(QStringLiteral("x"));
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadString(), QString());
    // The fallback for a date is a valid one, 1 January 1900, and not a null QDate.
    EXPECT_EQ(s.ReadDate(), QDate(1900, 1, 1));
    EXPECT_FALSE(s.OpenWrite(QString()));
    EXPECT_FALSE(s.OpenRead(QString(), false));
}

TEST_F(StreamTest, OpenWriteCreatesMissingFoldersAndAcceptsBackslashPaths) {
    const QString p = dir.path() + QStringLiteral("\\a\\b\\c.dat");
    TUltraStream s;
    ASSERT_TRUE(s.OpenWrite(p));
    s.WriteInteger(3);
    ASSERT_TRUE(s.Commit());
    // Read back through forward slashes: this shows that the backslashes became folder separators
    // and not part of a single file name.
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("a/b/c.dat"))), Hex("03000000"));
}

TEST_F(StreamTest, ANewFileReplacesTheOldOneOnlyWhenCommitted) {
    const QString p = Path(QStringLiteral("keep.dat"));
    ASSERT_TRUE(WriteFileBytes(p, Hex("0102030405060708")));
    {
        // The inner scopes matter in this test, because closing the stream is itself a step that
        // can commit. Here Cancel comes first, so the destructor has nothing left to put in place.
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(p));
        s.WriteInteger(9);
        EXPECT_EQ(FileBytes(p), Hex("0102030405060708"));  // not yet
        s.Cancel();
    }
    EXPECT_EQ(FileBytes(p), Hex("0102030405060708"));
    try {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(p));
        s.WriteInteger(9);
        // The destructor runs while the exception unwinds the stack and must discard the
        // half-written file. The same destructor commits when the scope is left normally, as the
        // last block shows.
        throw EUltraException(QStringLiteral("interrupted"));
    } catch (const EUltraException&) {
    }
    EXPECT_EQ(FileBytes(p), Hex("0102030405060708"));
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(p));
        s.WriteInteger(9);
    }  // closed normally: committed
    EXPECT_EQ(FileBytes(p), Hex("09000000"));
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.dat")});
}

// One stream object serves all the refused opens, so a failure must also leave it closed and ready
// for another attempt.
TEST_F(StreamTest, OpenReadNeverCreatesOrEmptiesAFile) {
    TUltraStream s;
    const QString missing = Path(QStringLiteral("missing.dat"));
    EXPECT_FALSE(s.OpenRead(missing, false));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(s.OpenRead(dir.path(), false));  // a folder
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    // A named pipe would block the open until someone writes to it.
    const QString pipe = Path(QStringLiteral("pipe.dat"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    EXPECT_FALSE(s.OpenRead(pipe, false));
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(StreamTest, OpenReadFindsAFileWhoseNameDiffersInCase) {
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("Songs.DAT")), Hex("07000000")));
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(dir.path() + QStringLiteral("\\songs.dat"), false));
    EXPECT_EQ(s.ReadInteger(), 7);
}

// Writes are gathered and reads come from blocks read ahead: the bytes,
// positions and sizes must be exactly those of one field at a time, across
// every block boundary and for texts that straddle one.
TEST_F(StreamTest, BlockedReadsAndWritesKeepBytesAndPositions) {
    const QString p = Path(QStringLiteral("big.dat"));
    QByteArray expected;
    // Builds the expected integers without the stream, lowest byte first. The cast to unsigned
    // keeps the shift well defined for negative values.
    auto le32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) expected += char((uint32_t(v) >> (8 * i)) & 0xFF);
    };
    auto text = [&](const QByteArray& bytes) {
        le32(int32_t(bytes.size()));
        expected += bytes;
    };
    // Lengths chosen so that texts fall across the 64 KB read blocks and the
    // 1 MB write blocks at many offsets.
    std::vector<QString> texts;
    // The long texts run from 1 to 16000 bytes, below the 16384 limit, so nothing is cut. The
    // branch order decides ties: i = 38 meets both conditions and becomes a Chinese text.
    for (int i = 0; i < 400; ++i) {
        if (i % 7 == 3) texts.push_back(QStringLiteral("中文%1").arg(i));                             // GB18030
        else if (i % 11 == 5) texts.push_back(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));  // a zero
        else texts.push_back(QString(QLatin1Char('x')).repeated(1 + (i * 977) % 16000));              // long ASCII
    }
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenWrite(p));
        for (size_t i = 0; i < texts.size(); ++i) {
            s.WriteInteger(int32_t(i));
            le32(int32_t(i));
            s.WriteString(texts[i]);
            const QString& t = texts[i];
            if (t.startsWith(QStringLiteral("中文"))) text(QByteArray("\xd6\xd0\xce\xc4") + t.mid(2).toLatin1());
            else if (t.contains(QChar(0))) text(QByteArray("a\0\0", 3));  // bytes after a zero are zeros
            else text(t.toLatin1());
            // Position and size must count bytes that are still gathered in memory, not just those
            // already written to the file.
            ASSERT_EQ(s.Position(), expected.size());
            ASSERT_EQ(s.Size(), expected.size());
        }
        ASSERT_TRUE(s.Commit());
    }
    // Guards the test itself: with less data the 1 MB write block might not be crossed twice.
    ASSERT_GT(expected.size(), 2 * 1024 * 1024);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of bytes.
    EXPECT_TRUE(FileBytes(p) == expected);

    TUltraStream r;
    r.StrictReads = true;
    ASSERT_TRUE(r.OpenRead(p));
    qint64 at = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(r.ReadInteger(), int32_t(i));
        const QString got = r.ReadString();
        // The text with a zero reads back as "a", yet its field still takes 4 + 3 bytes, which the
        // check of BytesLeft confirms.
        const QString want = texts[i].contains(QChar(0)) ? QStringLiteral("a") : texts[i];
        ASSERT_EQ(got, want) << i;
        at = r.Position();
        ASSERT_EQ(r.BytesLeft(), expected.size() - at);
    }
    EXPECT_EQ(at, expected.size());
    EXPECT_THROW(r.ReadInteger(), EUltraStreamError);
}

// Fields that fall across the end of a read block, and texts looked at
// where they lie: the values, the positions and, once the data ends inside
// a field, the offset the error names are those of the file.
TEST_F(StreamTest, FieldsAcrossReadBlocksKeepValuesAndPositions) {
    // Offsets are chosen around the 65536-byte blocks. The integer at 65534 has two bytes on each
    // side of the first boundary. The text at 131066 has its count and two characters before
    // 131072 and eight after it. Changing any length here shifts every offset named below.
    QByteArray data(65530, 'z');
    data += Hex("07000000");  // 65530: within the first block
    data += Hex("44332211");  // 65534: across the first block's end
    data += Hex("01000000");  // 65538: a boolean
    data += QByteArray(131066 - data.size(), 'y');
    data += Hex("0a000000") + "0123456789";      // 131066: its bytes across the second block's end
    data += Hex("03000000") + "ab" + Hex("00");  // a zero ends the text
    data += Hex("0500");                         // the data ends inside an integer
    const QString p = Path(QStringLiteral("blocks.dat"));
    ASSERT_TRUE(WriteFileBytes(p, data));

    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(p, false));
    s.StrictReads = true;
    QByteArray filler(65530, 0);
    ASSERT_EQ(s.ReadBuffer(filler.data(), filler.size()), 65530);
    EXPECT_EQ(s.Position(), 65530);
    EXPECT_EQ(s.ReadInteger(), 7);
    EXPECT_EQ(s.ReadInteger(), 0x11223344);
    EXPECT_EQ(s.Position(), 65538);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_EQ(s.BytesLeft(), data.size() - 65542);
    // The boolean ends at 65538 + 4 = 65542, so this takes the reader exactly to the text's count
    // at 131066.
    filler.resize(131066 - 65542);
    ASSERT_EQ(s.ReadBuffer(filler.data(), filler.size()), filler.size());
    QByteArray spare;
    EXPECT_EQ(s.ReadAnsiView(spare).toByteArray(), QByteArray("0123456789"));
    // 131066 + 4 for the count + 10 characters.
    EXPECT_EQ(s.Position(), 131080);
    EXPECT_EQ(s.ReadAnsiView(spare).toByteArray(), QByteArray("ab"));
    // The second text takes 4 + 3 bytes although two characters are returned, so the reader is at
    // 131087 of 131089.
    EXPECT_EQ(s.BytesLeft(), 2);
    try {
        s.ReadInteger();
        ADD_FAILURE() << "no error raised";
    } catch (const EUltraStreamError& e) {
        // The offset reported is where the data ran out, 131089, and not 131087 where the integer
        // began.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("offset %1").arg(data.size()))) << e.Message().toStdString();
    }

    // Moving back: the same fields again, read from a block that now
    // starts elsewhere.
    struct Back {
        int64_t At;
        int32_t Value;
    };
    // The jumps go back, forth and to the very start, so a block kept from an earlier read cannot
    // simply be reused. The 10 is the count of the long text, and 0x7a7a7a7a is four times the
    // letter z. The stream must also stay usable after the error raised above.
    for (const Back& b : {Back{65534, 0x11223344}, Back{65530, 7}, Back{131066, 10}, Back{0, 0x7a7a7a7a}}) {
        SCOPED_TRACE(b.At);
        ASSERT_TRUE(s.Seek(b.At));
        EXPECT_EQ(s.Position(), b.At);
        EXPECT_EQ(s.ReadInteger(), b.Value);
        EXPECT_EQ(s.Position(), b.At + 4);
    }
    EXPECT_FALSE(s.Seek(data.size() + 1));
}

// A file opened for reading and writing: a write lands where the reader
// stands, and reading goes on behind it.
TEST_F(StreamTest, AWriteInPlaceLandsWhereTheReaderStands) {
    const QString p = Path(QStringLiteral("rw.dat"));
    ASSERT_TRUE(WriteFileBytes(p, Hex("01000000"
                                      "02000000"
                                      "03000000"
                                      "04000000")));
    {
        TUltraStream s;
        ASSERT_TRUE(s.OpenRead(p, true));
        EXPECT_EQ(s.ReadInteger(), 1);
        // The reader may already hold the whole file in its block, but the write has to land at
        // offset 4, where reading stopped, and replace the 2.
        s.WriteInteger(9);
        EXPECT_EQ(s.Position(), 8);
        // Reading goes on at offset 8, so neither the overwritten field nor stale data from before
        // the write is returned.
        EXPECT_EQ(s.ReadInteger(), 3);
        EXPECT_EQ(s.BytesLeft(), 4);
        EXPECT_EQ(s.ReadInteger(), 4);
        s.WriteInteger(5);  // past the old end: the file grows
        // The write began at 16, the old end, and added four bytes.
        EXPECT_EQ(s.Size(), 20);
        EXPECT_EQ(s.BytesLeft(), 0);
    }
    EXPECT_EQ(FileBytes(p), Hex("01000000"
                                "09000000"
                                "03000000"
                                "04000000"
                                "05000000"));
}

}  // namespace

// Texts written in place give the bytes of their GB18030 form written
// whole, wherever they fall in the write block: mixed scripts, a surrogate
// pair, a zero inside, and enough of them to cross a block boundary.
TEST_F(StreamTest, TextsWrittenInPlaceMatchTheirEncodedBytesAcrossBlocks) {
    // Each round adds four texts, including empty ones whenever i is a multiple of 9, so the texts
    // begin at many different offsets in the write block.
    QList<QString> texts;
    for (int i = 0; i < 3000; ++i) {
        texts << QStringLiteral("第%1首歌 Song %1 abcdefghij").arg(i) + QString(i % 700, QLatin1Char('y'))
              << QString::fromUtf16(u"\U0001F600 emoji") << QString::fromLatin1("a\0b", 3)
              << QString(i % 9, QChar(0x4E2D));
    }
    const QByteArray inPlace = Written([&](TUltraStream& s) {
        for (const QString& t : texts) s.WriteString(t);
    });
    // Here the text is converted first and passed on as finished bytes. This call replaces the
    // w.dat of the one before, which is harmless because both results are held in memory.
    const QByteArray whole = Written([&](TUltraStream& s) {
        for (const QString& t : texts) s.WriteAnsiString(TextCodec::ToAnsi(t));
    });
    // Ensures that the data really crosses a 1 MB block; otherwise the comparison below would
    // prove little.
    EXPECT_GT(inPlace.size(), 1024 * 1024);
    EXPECT_TRUE(inPlace == whole);
}
