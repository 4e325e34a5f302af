#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TextCodec, Gb18030RoundTripsTextInsideAndOutsideGbk) {
    const QString cases[] = {
        QStringLiteral("hello"),
        QString::fromUtf8("周杰伦 - 七里香"),
        QString::fromUtf8("€ 😀 ǹ"),  // euro sign, a character outside the BMP, GB18030-only
        QString::fromUtf8("繁體中文"),
    };
    for (const QString& s : cases) {
        EXPECT_EQ(TextCodec::FromAnsi(TextCodec::ToAnsi(s)), s) << s.toStdString();
    }
}

TEST(TextCodec, GbkTextHasGbkBytes) {
    // 中 is D6 D0 in GBK, and GB18030 keeps those bytes.
    EXPECT_EQ(TextCodec::ToAnsi(QString::fromUtf8("中")), QByteArray("\xD6\xD0"));
    EXPECT_EQ(TextCodec::FromAnsi(QByteArray("\xD6\xD0")), QString::fromUtf8("中"));
}

TEST(TextCodec, CutNeverSplitsACharacter) {
    QByteArray b = TextCodec::ToAnsi(QString::fromUtf8("a中b😀c"));
    // a(1) 中(2) b(1) 😀(4) c(1)
    ASSERT_EQ(b.size(), 9);
    struct {
        qsizetype max, cut;
    } table[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 8}, {9, 9}, {50, 9}};
    for (auto& c : table) EXPECT_EQ(TextCodec::CutPoint(b, c.max), c.cut) << c.max;
}

TEST(TextCodec, MalformedBytesDecodeWithReplacement) {
    QString s =
        TextCodec::FromAnsi(QByteArray("ab\xFF"
                                       "cd"));
    EXPECT_TRUE(s.startsWith("ab"));
    EXPECT_TRUE(s.endsWith("cd"));
    EXPECT_FALSE(TextCodec::IsValidGb18030(QByteArray("ab\xFF")));
    EXPECT_TRUE(
        TextCodec::IsValidGb18030(QByteArray("\xD6\xD0"
                                             "a")));
}

TEST(TextCodec, Big5Decodes) {
    // 中 in Big5 is A4 A4.
    EXPECT_EQ(TextCodec::Decode("BIG5", QByteArray("\xA4\xA4")), QString::fromUtf8("中"));
}

TEST(PlatformPath, FindsExistingNamesIgnoringCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Engines/Sub"));
    QFile f(dir.path() + "/Engines/Sub/Engines.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString want = dir.path() + "/Engines/Sub/Engines.ini";
    EXPECT_EQ(PlatformPath::ToNative(dir.path() + "\\ENGINES\\sub\\engines.INI"), want);
    EXPECT_EQ(PlatformPath::FindExisting(dir.path() + "\\engines\\SUB\\nothing.ini"), QString());
    // A new file in an existing folder keeps the folder's real spelling.
    EXPECT_EQ(PlatformPath::ToNative(dir.path() + "\\engines\\new.ini"), dir.path() + "/Engines/new.ini");
}

// Within a load the answers come from one listing per folder: they must be
// the answers the disk gives name by name, and a folder of many missing
// names is listed once.
TEST(PlatformPath, ALoadAnswersAsTheDiskDoesListingEachFolderOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Music/Sub"));
    for (const char* name : {"Music/Song.mp3", "Music/song.MP3", "Music/Sub/Deep.mp3", "Music/.hidden"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString root = dir.path();
    const QStringList asked = {
        root + "/Music/Song.mp3",
        root + "/Music/song.MP3",
        root + "/music/SONG.mp3",
        root + "\\MUSIC\\sub\\deep.MP3",
        root + "/Music/Missing.mp3",
        root + "/Nowhere/Song.mp3",
        root + "/Music/.HIDDEN",
        root + "/Music/Sub/",
        root + "/Music/Sub/../Song.mp3",
        root + "/Music",
        QString(),
    };
    QStringList byName, inLoad;
    for (const QString& p : asked) byName << PlatformPath::FindExisting(p) << PlatformPath::ToNative(p);
    {
        PlatformPath::ListingScope load;
        for (const QString& p : asked) inLoad << PlatformPath::FindExisting(p) << PlatformPath::ToNative(p);
        const qint64 before = PlatformPath::FolderListings();
        for (int i = 0; i < 1000; ++i) {
            EXPECT_TRUE(PlatformPath::FindExisting(root + QString("/Music/Missing%1.mp3").arg(i)).isEmpty());
            EXPECT_TRUE(PlatformPath::FindExisting(root + QString("/MUSIC/Sub/Missing%1.mp3").arg(i)).isEmpty());
        }
        EXPECT_LE(PlatformPath::FolderListings() - before, 2);
    }
    EXPECT_EQ(inLoad, byName);
    EXPECT_FALSE(byName[4].isEmpty());  // a name in another case finds a file
    EXPECT_TRUE(byName[8].isEmpty());   // a missing name finds none
}
