/*
 * Checks how SafeFileName turns arbitrary text into one usable file name: a table of inputs and
 * expected outputs, then the optional fallback argument, then the length limit. That limit counts
 * the bytes of QFile::encodeName, not QString's UTF-16 units.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "platform/safefilename.h"

TEST(SafeFileName, NamesFromOutsideText) {
    struct {
        QString in, out;
    } cases[] = {
        {"Song - Artist.mp3", "Song - Artist.mp3"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j"},
        {QString("ab") + QChar(0) + "c\x01\x1f\nd\te" + QChar(0x7f), "abcde"},
        {".", "_"},
        {"..", "_"},
        {" .. ", "_"},
        {"", "_"},
        {"\n\r", "_"},
        {"///", "_"},
        {"../../etc/passwd", "etc passwd"},
        // Never a hidden name: leading dots go, with the blanks among them.
        {".hidden", "hidden"},
        {"...", "_"},
        {". . .", "_"},
        {" . .x. y.", "x. y."},
        {"..\\..\\x.mp3", "x.mp3"},
        {"a.b", "a.b"},
        {QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87.mp3"), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(SafeFileName(c.in), c.out);
    }
    // Nothing usable is left of a lone dot, so the given fallback comes back in place of the
    // default underscore.
    EXPECT_EQ(SafeFileName(".", QStringLiteral("Untitled")), QStringLiteral("Untitled"));
    // A fallback that is no name itself never comes back.
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(SafeFileName(QStringLiteral(".."), bad), QStringLiteral("_"));
        EXPECT_EQ(SafeFileName(QStringLiteral("ok"), bad), QStringLiteral("ok"));
    }
}

TEST(SafeFileName, CutTo255BytesOnACharacterKeepingTheExtension) {
    // 100 three-byte characters (300 bytes) plus an extension.
    const QString longName = QString(100, QChar(0x4E2D)) + QStringLiteral(".mp3");
    const QString cut = SafeFileName(longName);
    EXPECT_LE(QFile::encodeName(cut).size(), 255);
    EXPECT_TRUE(cut.endsWith(QLatin1String(".mp3")));
    // The extension takes 4 of the 255 bytes and leaves 251; an 84th character would need 252.
    EXPECT_EQ(cut, QString(83, QChar(0x4E2D)) + QStringLiteral(".mp3"));  // 249 + 4 bytes
    // Surrogate pairs are never split.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x8e\xb5").repeated(70);
    const QString e = SafeFileName(emoji);
    EXPECT_LE(QFile::encodeName(e).size(), 255);
    // Each repeat is one four-byte character held as two UTF-16 units, 280 bytes in all, so an odd
    // size would mean that half a pair was left.
    EXPECT_EQ(e.size() % 2, 0);
    EXPECT_FALSE(e.back().isHighSurrogate());
}
