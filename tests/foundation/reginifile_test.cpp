// The settings store over INI files.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/apppaths.h"
#include "foundation/fwtesthelpers.h"
#include "foundation/ultrareginifile.h"

namespace {

// A store without a path uses the INI file named after the application file, in the same folder.
// SetPath redirects later reads and writes but carries no values over, so Volume is missing from
// Other.ini and reads as -1. Section does stay set, which is why Name lands under [Main] there.
TEST(UltraRegIniFile, EmptyPathMeansTheSettingsIniThenFollowsPathChanges) {
    QTemporaryDir dir;
    SetApplicationFile(dir.filePath(QStringLiteral("ZynPlayer")));
    {
        TUltraRegIniFile store;
        store.Section = QStringLiteral("Main");
        store.WriteInteger(QStringLiteral("Volume"), 80);
        EXPECT_EQ(store.Path(), dir.filePath(QStringLiteral("ZynPlayer.ini")));
        store.SetPath(dir.filePath(QStringLiteral("Other.ini")));
        store.WriteString(QStringLiteral("Name"), QStringLiteral("x"));
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Volume"), -1), -1);
    }
    // The main thread's saves are the writer thread's: written by now.
    IniFile::FlushAll();
    EXPECT_EQ(FileBytesOrMissing(dir.filePath(QStringLiteral("ZynPlayer.ini"))), "[Main]\r\nVolume=80\r\n");
    EXPECT_EQ(FileBytesOrMissing(dir.filePath(QStringLiteral("Other.ini"))), "[Main]\r\nName=x\r\n");
}

// Section and key names match without regard to case. Any non-zero number such as 2 reads as true,
// text that is no number gives the caller's default, and 0x20 is read as hexadecimal, 32.
TEST(UltraRegIniFile, TypedReadsOfHandWrittenValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Opt]\r\nb2=2\r\nbabc=abc\r\nhex=0x20\r\n");
    // Closing pushes the buffered bytes to disk before the store reads the file.
    f.close();
    TUltraRegIniFile store;
    store.SetPath(path);
    store.Section = QStringLiteral("opt");
    EXPECT_TRUE(store.ReadBool(QStringLiteral("b2"), false));
    EXPECT_FALSE(store.ReadBool(QStringLiteral("babc"), false));
    EXPECT_TRUE(store.ReadBool(QStringLiteral("babc"), true));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("HEX"), 0), 32);
    EXPECT_TRUE(store.SectionExists(QStringLiteral("OPT")));
    EXPECT_FALSE(store.SectionExists(QStringLiteral("None")));
}

}  // namespace
