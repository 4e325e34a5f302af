// The small shared helpers, and the pinyin table checked against ICU's
// Han-Latin transliteration.
#include "foundation/fwtesthelpers.h"
#include "foundation/ultrautils.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// CutToken splits at the first delimiter: head receives the part before it and text keeps the
// rest, so "a||b||c" becomes "a" and "b||c". Without a delimiter the whole text moves to head and
// text ends up empty, which lets a caller loop until nothing is left.
TEST(SmallHelpers, CutToken) {
    struct Case {
        const char* delimiter;
        const char* text;
        const char* head;
        const char* rest;
    };
    const Case cases[] = {
        {"||", "a||b||c", "a", "b||c"}, {"||", "abc", "abc", ""}, {"||", "", "", ""},
        {",", ",x", "", "x"},           {",", "x,", "x", ""},
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        // Filled beforehand to show that head is overwritten even when the result is empty, as
        // with ",x".
        QString head = QStringLiteral("junk");
        CutToken(QString::fromLatin1(c.delimiter), text, head);
        EXPECT_EQ(head, QString::fromLatin1(c.head)) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.rest)) << c.text;
    }
}

// Key texts are padded to eight digits with the sign in front, and longer numbers are not cut.
// INT32_MIN is included because its positive value does not fit in 32 bits.
TEST(SmallHelpers, KeyTextsAndPaths) {
    EXPECT_EQ(IntToKeyText(12), QStringLiteral("00000012"));
    EXPECT_EQ(IntToKeyText(-5), QStringLiteral("-00000005"));
    EXPECT_EQ(IntToKeyText(0), QStringLiteral("00000000"));
    EXPECT_EQ(IntToKeyText(123456789), QStringLiteral("123456789"));
    EXPECT_EQ(IntToKeyText(INT32_MIN), QStringLiteral("-2147483648"));

    EXPECT_EQ(IncludeBackslash(QStringLiteral("C:\\Music")), QStringLiteral("C:\\Music\\"));
    EXPECT_EQ(IncludeBackslash(QStringLiteral("C:\\Music\\")), QStringLiteral("C:\\Music\\"));
    // An empty path stays empty, as a lone backslash would turn it into a root path.
    EXPECT_EQ(IncludeBackslash(QString()), QString());

    struct Case {
        const char* path;
        const char* root;
    };
    // The root is the first component after the drive or the leading slash, with either separator.
    // A relative path has none, and a file directly on the drive is returned itself.
    const Case roots[] = {{"C:\\Music\\Pop\\a.mp3", "Music"},
                          {"C:/Music/Pop/", "Music"},
                          {"Music\\Pop", ""},
                          {"C:\\a.mp3", "a.mp3"},
                          {"C:\\", ""},
                          {"C:", ""},
                          {"/home/u/a.mp3", "home"},
                          {"", ""}};
    for (const auto& c : roots)
        EXPECT_EQ(GetRootFolderName(QString::fromLatin1(c.path)), QString::fromLatin1(c.root)) << c.path;

    // Each invalid character becomes one space, so the seven in this path leave seven spaces. A
    // path keeps its colon and backslashes, while the file name variant below replaces those as
    // well.
    EXPECT_EQ(ReplaceInvalidPathChars(QStringLiteral("C:\\a\"*/<>?|b.mp3")), QStringLiteral("C:\\a       b.mp3"));
    EXPECT_EQ(ReplaceInvalidFileNameChars(QStringLiteral("a:b\\c\"*/<>?|中.mp3")),
              QStringLiteral("a b c       中.mp3"));
    EXPECT_TRUE(TextIsEmpty(QString()));
    // A leading NUL makes the text count as empty although its length is 2; a space does not.
    EXPECT_TRUE(TextIsEmpty(QString(QChar(0)) + QStringLiteral("x")));
    EXPECT_FALSE(TextIsEmpty(QStringLiteral(" ")));
}

// Mode 0 takes milliseconds and rounds to seconds: 61499 gives 61, shown as 01:01. Mode 1 divides
// frames by the rate: 250 at 25 gives 10 seconds. A result of zero seconds or less gives an empty
// text, as does mode 2. Hours appear when forced or when there are any, and they do not wrap at
// 24.
TEST(SmallHelpers, FormatTimeLength) {
    struct Case {
        bool force;
        int mode, rate;
        int64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {false, 0, 0, 61499, "01:01"},
        {true, 0, 0, 61500, "00:01:02"},
        {false, 0, 0, 62500, "01:02"},  // halves go to even
        {false, 0, 0, (3600 + 120 + 3) * 1000, "01:02:03"},
        {false, 0, 0, 400, ""},
        {false, 0, 0, -5000, ""},
        {false, 1, 0, 36, "00:02"},  // 18 frames a second by default
        {false, 1, 25, 250, "00:10"},
        {false, 2, 0, 5000, ""},
        {false, 0, 0, 100LL * 3600 * 1000, "100:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeLength(c.force, c.mode, c.rate, c.value), QString::fromLatin1(c.expected)) << c.value;
    }
}

TEST(SmallHelpers, FileReadableAndSize) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Song.MP3"));
    ASSERT_TRUE(WriteFileBytes(file, QByteArray(1234, 'x')));
    EXPECT_TRUE(FileReadable(file));
    // The file on disk is "Song.MP3", so this lookup has to accept a backslash as separator and
    // ignore case even on a case-sensitive file system.
    EXPECT_TRUE(FileReadable(dir.path() + QStringLiteral("\\song.mp3")));
    EXPECT_EQ(GetFileSizeByName(dir.path() + QStringLiteral("\\song.mp3")), 1234);
    EXPECT_FALSE(FileReadable(dir.filePath(QStringLiteral("none.mp3"))));
    // A missing file gives 0 rather than an error value, so a size of 0 does not prove that the
    // file exists.
    EXPECT_EQ(GetFileSizeByName(dir.filePath(QStringLiteral("none.mp3"))), 0);
    EXPECT_FALSE(FileReadable(dir.path()));
    EXPECT_FALSE(FileReadable(QString()));

    // A named pipe without a writer: answered at once, and not a file.
    const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
    // Opening a pipe for reading normally blocks until a writer appears, so the check has to
    // recognise the file type without such an open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    EXPECT_FALSE(FileReadable(pipe));
    EXPECT_EQ(GetFileSizeByName(pipe), 0);
}

// Only the first character of a text decides, so "a中" is not Chinese and "学习" gives X. QChar(0)
// means that there is no initial. The adjacent codes D1B8 and D1B9 pin the border between X and Y
// from both sides.
TEST(Pinyin, ChineseCharactersAndInitials) {
    EXPECT_TRUE(IsChineseChar(QStringLiteral("中国")));
    EXPECT_FALSE(IsChineseChar(QStringLiteral("a中")));
    EXPECT_FALSE(IsChineseChar(QStringLiteral("、")));  // A1A2: a symbol
    EXPECT_FALSE(IsChineseChar(QString()));
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("啊")), QLatin1Char('A'));  // B0A1, first
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("座")), QLatin1Char('Z'));  // D7F9, last
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("学习")), QLatin1Char('X'));
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("压")), QLatin1Char('Y'));  // D1B9
    EXPECT_EQ(GetPinyinInitialOfCode(0xD1B8), QLatin1Char('X'));          // 迅
    EXPECT_EQ(GetPinyinInitialOfCode(0xD189), QLatin1Char('X'));
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("a")), QChar(0));
    EXPECT_EQ(GetPinyinInitial(QStringLiteral("亍")), QChar(0));  // level 2 (D8A1)
}

// GB2312 level 1 is ordered by pinyin, so the table's letter must agree
// with ICU's reading of every character except a few scattered characters
// with more than one reading. A wrong range boundary shows as a run of
// consecutive disagreements.
TEST(Pinyin, TableAgreesWithIcuHanLatin) {
    const QString uconv = QStandardPaths::findExecutable(QStringLiteral("uconv"));
    if (uconv.isEmpty()) GTEST_SKIP() << "uconv (icu-devtools) is not installed";
    std::vector<unsigned> codes;
    QStringList chars;
    // Rows B0 to D7 hold 94 codes each, which makes 40 * 94 = 3760. The last row ends at D7F9,
    // five codes early, leaving the 3755 asserted below.
    for (unsigned b1 = 0xB0; b1 <= 0xD7; ++b1) {
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
            if (b1 == 0xD7 && b2 > 0xF9) break;
            QByteArray ansi;
            ansi.append(static_cast<char>(b1)).append(static_cast<char>(b2));
            codes.push_back(b1 * 256 + b2);
            // codes and chars grow in step, so one index later ties a code to its character and to
            // its line of output.
            chars << TextCodec::FromAnsi(ansi);
        }
    }
    ASSERT_EQ(codes.size(), 3755u);
    QProcess p;
    p.start(uconv, {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("UTF-8"),
                    QStringLiteral("-x"), QStringLiteral("Han-Latin; Latin-ASCII")});
    ASSERT_TRUE(p.waitForStarted(5000));
    p.write(chars.join(QLatin1Char('\n')).toUtf8() + '\n');
    // uconv reads until the end of its input, so without closing the channel it would keep waiting
    // and waitForFinished would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    const QStringList latin = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Splitting after the final newline leaves an extra empty entry, hence "at least". The loop
    // below indexes up to 3754, so a shorter list must stop the test here.
    ASSERT_GE(latin.size(), 3755);

    int mismatches = 0, run = 0, longestRun = 0;
    QStringList shown;
    for (size_t i = 0; i < codes.size(); ++i) {
        const QChar ours = GetPinyinInitialOfCode(codes[i]);
        // An empty line has no first character to read, so it is mapped to QChar(0), the table's
        // own value for "no initial".
        const QChar icu = latin[static_cast<int>(i)].isEmpty() ? QChar(0) : latin[static_cast<int>(i)].at(0).toUpper();
        if (ours != icu) {
            ++mismatches;
            // run counts the current streak and is cleared by the next agreement. Two neighbouring
            // disagreements raise longestRun to 2, which already fails the test.
            longestRun = std::max(longestRun, ++run);
            // Limited to 40 entries to keep the failure message readable; each shows the hex code,
            // the table's letter and ICU's reading.
            if (shown.size() < 40)
                shown << QStringLiteral("%1:%2/%3").arg(codes[i], 0, 16).arg(ours).arg(latin[static_cast<int>(i)]);
        } else {
            run = 0;
        }
    }
    EXPECT_LE(longestRun, 1) << shown.join(QLatin1Char(' ')).toStdString();
    // Up to 39 isolated disagreements pass, which leaves room for characters with several
    // readings.
    EXPECT_LT(mismatches, 40) << shown.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
