// The sorted text dictionary.
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

#include "foundation/textengine.h"

namespace {

// Checks a case-insensitive, sorted key/value text store from the outside: keys are added with
// SetValue, then read back by position or by key. Each test builds its own engine and calls
// CreateEmpty before anything else, so no state passes between tests. EngineKeys walks positions
// up from 0 and ends at the first false from GetKey. Find reports a missing key through zero,
// negative or constant answers, which the tests tie to the place where the key would go.
QStringList EngineKeys(const TTextEngine& t) {
    QStringList out;
    QString k;
    for (int i = 0; t.GetKey(i, k); ++i) out << k;
    return out;
}

TEST(TextEngine, KeysComeBackSortedIgnoringCase) {
    TTextEngine t;
    t.CreateEmpty(QStringLiteral("ScanExcludePaths"));
    QStringList keys{"/usr/", "/home/b/", "Zeta", "alpha", "Beta", "/Home/A/", "_x", "@at", "[", "9", "~"};
    QStringList shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    for (const QString& k : shuffled) t.SetValue(k, QStringLiteral(" "));
    QStringList expected = keys;
    // Folding only a-z to upper case puts "[" (5B), "_" (5F) and "~" (7E) after every letter;
    // folding to lower case would put "[" and "_" before them.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        QByteArray x = a.toUtf8(), y = b.toUtf8();
        for (char& c : x)
            if (c >= 'a' && c <= 'z') c -= 32;
        for (char& c : y)
            if (c >= 'a' && c <= 'z') c -= 32;
        return x < y;
    });
    EXPECT_EQ(EngineKeys(t), expected);
    QString v;
    for (const QString& k : keys) {
        EXPECT_GE(t.Find(k.toLower(), v), 0) << k.toStdString();
        EXPECT_EQ(v, " ");
    }
    EXPECT_TRUE(t.Modified());
}

TEST(TextEngine, SameKeyInAnyCaseKeepsOneEntryWithTheLastGiven) {
    TTextEngine t;
    t.CreateEmpty(QStringLiteral("x"));
    t.SetValue(QStringLiteral("/media/music/"), QStringLiteral("1"));
    t.SetValue(QStringLiteral("/MEDIA/MUSIC/"), QStringLiteral("2"));
    EXPECT_EQ(t.GetCount(), 1);
    QString v;
    EXPECT_EQ(t.Find(QStringLiteral("/Media/Music/"), v), 0);
    EXPECT_EQ(v, "2");
    QString k;
    EXPECT_TRUE(t.GetKey(0, k));
    // The later spelling replaces the stored key as well as its value, so the entry is rewritten,
    // not merely updated.
    EXPECT_EQ(k, "/MEDIA/MUSIC/");
    EXPECT_TRUE(t.GetValue(0, v));
    EXPECT_EQ(v, "2");
}

TEST(TextEngine, NotFoundAnswersTheInsertionPoint) {
    TTextEngine t;
    t.CreateEmpty(QStringLiteral("x"));
    QString v = "junk";
    EXPECT_EQ(t.Find(QStringLiteral("a"), v), TTextEngine::NotFoundAtZero);
    EXPECT_TRUE(v.isEmpty());
    t.SetValue("b", "1");
    t.SetValue("d", "1");
    EXPECT_EQ(t.Find("a", v), TTextEngine::NotFoundAtZero);
    // With "b" and "d" stored, "c" belongs at 1 and answers -1, "e" belongs at 2 and answers -2.
    // Position 0 has no negative form, hence NotFoundAtZero.
    EXPECT_EQ(t.Find("c", v), -1);
    EXPECT_EQ(t.Find("e", v), -2);
    EXPECT_EQ(t.Find("", v), TTextEngine::NotFoundAtZero);
    // A key that is empty or begins with a zero character is dropped silently, so the count stays
    // 2.
    t.SetValue("", "ignored");
    t.SetValue(QString(QChar(0)) + "x", "ignored");
    EXPECT_EQ(t.GetCount(), 2);
}

TEST(TextEngine, GrowsAndClears) {
    TTextEngine t;
    t.CreateEmpty(QStringLiteral("x"));
    EXPECT_EQ(t.EntryCapacity(), 256u);
    EXPECT_EQ(t.DataCapacity(), 32767u);
    // The 257th entry no longer fits the first 256 slots, and 300 entries end in a table of 512.
    for (int i = 0; i < 300; ++i) t.SetValue(QStringLiteral("/k/%1/").arg(i, 4, 10, QChar('0')), " ");
    EXPECT_EQ(t.GetCount(), 300);
    EXPECT_EQ(t.EntryCapacity(), 512u);

    // Keys of any length.
    const QString longKey = QStringLiteral("/") + QString(70000, QChar('m'));
    t.SetValue(longKey, QString(600, QChar('v')));
    QString v;
    const int at = t.Find(longKey, v);
    ASSERT_GE(at, 0);
    EXPECT_EQ(v.size(), 600);
    QString k;
    EXPECT_TRUE(t.GetKey(at, k));
    EXPECT_EQ(k, longKey);
    EXPECT_GE(t.DataCapacity(), t.DataSize());

    t.Clear();
    EXPECT_TRUE(t.IsOpen());
    EXPECT_EQ(t.Name, "x");
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.GetKey(0, k));
    EXPECT_TRUE(k.isEmpty());
    EXPECT_FALSE(t.Modified());
    t.Close();
    EXPECT_FALSE(t.IsOpen());
    EXPECT_FALSE(t.GetValue(-1, v));
}

}  // namespace
