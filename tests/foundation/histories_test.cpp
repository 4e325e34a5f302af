// Histories and recent-items lists.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/fwtesthelpers.h"
#include "foundation/ultrahistories.h"
#include "foundation/ultrareginifile.h"

namespace {

TEST(Histories, StepsBackAndForward) {
    // Each row: a history of `count` entries at `position`, then steps
    // ('b' back, 'f' forward) with their answers and the flags after them.
    struct {
        // The answers hold one letter per step, T for a move made and F for one refused. In the
        // first row a step forward from the last entry is refused, two steps back reach entry 0
        // and set the first flag, and a third is refused. The one-entry row shows that refused
        // steps leave cleared flags alone.
        int count, position;
        const char* steps;
        const char* answers;
        int finalPosition;
        bool bof, eof;
    } cases[] = {
        {3, 2, "fbbb", "FTTF", 0, true, false}, {3, 0, "ff", "TT", 2, false, true},  {3, -1, "b", "F", -1, true, true},
        {0, -1, "fb", "FF", -1, true, true},    {1, 0, "fb", "FF", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        TUltraWebBrowserHistories h;
        for (int i = 0; i < c.count; ++i) {
            auto* item = static_cast<TUltraWebBrowserHistoryItem*>(h.CreateItem());
            item->Url = QStringLiteral("http://h/%1").arg(i);
            h.Add(item);
        }
        h.SetPosition(c.position);
        // A new history has both flags set. Clearing them here means that a flag found set
        // afterwards was set by a step.
        if (c.position >= 0) {
            h.SetBof(false);
            h.SetEof(false);
        }
        QString answers;
        for (const char* s = c.steps; *s; ++s) answers += (*s == 'b' ? h.Back() : h.Forward()) ? 'T' : 'F';
        EXPECT_EQ(answers, QString::fromLatin1(c.answers));
        EXPECT_EQ(h.RawPosition(), c.finalPosition);
        EXPECT_EQ(h.Bof(), c.bof);
        EXPECT_EQ(h.Eof(), c.eof);
    }
}

TEST(Histories, CurrentItemAndDefaults) {
    TUltraWebBrowserHistories h;
    // Position answers 0 even though the stored position is still -1, so code that must tell
    // "nowhere yet" from "at the first entry" needs RawPosition.
    EXPECT_EQ(h.Position(), 0);
    EXPECT_EQ(h.RawPosition(), -1);
    EXPECT_EQ(h.Max(), 20);
    EXPECT_TRUE(h.Bof() && h.Eof());
    EXPECT_EQ(h.CurrentBrowserItem(), nullptr);
    for (int i = 0; i < 2; ++i) {
        auto* item = static_cast<TUltraWebBrowserHistoryItem*>(h.CreateItem());
        item->Url = QStringLiteral("u%1").arg(i);
        h.Add(item);
    }
    EXPECT_EQ(h.CurrentBrowserItem()->Url, "u0");  // position -1 shows the first
    h.SetPosition(1);
    EXPECT_EQ(h.CurrentBrowserItem()->Url, "u1");
    // A position past the last entry is not pulled back to it; there is simply no current item.
    h.SetPosition(5);
    EXPECT_EQ(h.CurrentBrowserItem(), nullptr);
}

TEST(RecentItems, SavedUnderNumberedKeys) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    struct {
        // With more entries than the maximum the rest is not written: "d" is lost at 3. With
        // fewer, the remaining keys up to the maximum are written blank, so an older, longer list
        // cannot show through.
        QStringList entries;
        int max;
        QString prefix;
        QByteArray expected;
    } cases[] = {
        {{"a", "b", "c", "d"}, 3, "", "[SearchKeyList]\r\nMaxItemCount=3\r\n1=a\r\n2=b\r\n3=c\r\n"},
        {{"a", "b"}, 5, "", "[SearchKeyList]\r\nMaxItemCount=5\r\n1=a\r\n2=b\r\n3=\r\n4=\r\n5=\r\n"},
        {{"x"}, 2, "Key", "[SearchKeyList]\r\nMaxItemCount=2\r\nKey1=x\r\nKey2=\r\n"},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh file, because keys left by the case before would spoil the
        // byte-for-byte comparison.
        QFile::remove(file);
        TUltraMRUItem mru;
        mru.IniFile()->SetPath(file);
        mru.IniFile()->Section = QStringLiteral("SearchKeyList");
        mru.SetMaxItemCount(c.max);
        mru.KeyPrefix = c.prefix;
        for (const QString& e : c.entries) mru.AddNew()->Value = e;
        mru.SaveToIni();
        EXPECT_EQ(FileBytes(file), c.expected);
    }
}

TEST(RecentItems, LoadClosesUpEmptyKeys) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Key 2 is blank and is skipped, so "third" moves up to index 1. Key 5 lies beyond the maximum
    // of 4 and is not read.
    f.write("[SearchKeyList]\r\nMaxItemCount=4\r\n1=first\r\n2=\r\n3=third\r\n4=fourth\r\n5=beyond\r\n");
    f.close();
    TUltraMRUItem mru;
    // An entry from before the load, which must be gone afterwards.
    mru.AddNew()->Value = "old";
    mru.IniFile()->SetPath(file);
    // Written in lower case on purpose: the section has to be found whatever its case.
    mru.IniFile()->Section = QStringLiteral("searchkeylist");
    mru.LoadFromIni();
    ASSERT_EQ(mru.GetCount(), 3);
    EXPECT_EQ(mru.GetMRUItem(0)->Value, "first");
    EXPECT_EQ(mru.GetMRUItem(1)->Value, "third");
    EXPECT_EQ(mru.GetMRUItem(2)->Value, "fourth");
    EXPECT_EQ(mru.MaxItemCount(), 4);

    // Without a file the maximum stays at its default of 20 and the list is empty.
    TUltraMRUItem fresh;
    fresh.IniFile()->SetPath(dir.filePath(QStringLiteral("none.ini")));
    fresh.LoadFromIni();
    EXPECT_EQ(fresh.MaxItemCount(), 20);
    EXPECT_EQ(fresh.GetCount(), 0);
}

// A "MaxItemCount" of billions (the file is the user's) is loaded and saved
// at once, with the same list as a key-by-key walk would give.
TEST(RecentItems, HugeMaxItemCountReadsAndBlanksOnlyTheKeysPresent) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The maximum is the largest 32-bit int. Two keys only look like entries: one has a foreign
    // prefix, the other leading zeros. Key 4097 stands after 5000000 in the file but must load
    // before it, since the order follows the numbers.
    f.write(
        "[SearchKeyList]\r\nMaxItemCount=2147483647\r\n1=first\r\n3=third\r\n"
        "K5000000=not mine\r\n005000001=not a key of the list\r\n5000000=far\r\n"
        "4097=next\r\n");
    f.close();
    TUltraMRUItem mru;
    mru.IniFile()->SetPath(file);
    mru.IniFile()->Section = QStringLiteral("SearchKeyList");
    mru.LoadFromIni();
    EXPECT_EQ(mru.MaxItemCount(), 2147483647);
    ASSERT_EQ(mru.GetCount(), 4);
    EXPECT_EQ(mru.GetMRUItem(0)->Value, "first");
    EXPECT_EQ(mru.GetMRUItem(1)->Value, "third");
    EXPECT_EQ(mru.GetMRUItem(2)->Value, "next");
    EXPECT_EQ(mru.GetMRUItem(3)->Value, "far");

    // Saving two entries blanks every other numbered key the section holds.
    while (mru.GetCount() > 2) mru.Delete(mru.GetCount() - 1);
    // "third" is now the second entry, so it moves from key 3 to key 2, and key 3 has to be
    // blanked or it would load twice.
    mru.SaveToIni();
    TUltraRegIniFile check;
    check.SetPath(file);
    check.Section = QStringLiteral("SearchKeyList");
    EXPECT_EQ(check.ReadString(QStringLiteral("1"), QStringLiteral("?")), "first");
    EXPECT_EQ(check.ReadString(QStringLiteral("2"), QStringLiteral("?")), "third");
    EXPECT_EQ(check.ReadString(QStringLiteral("3"), QStringLiteral("?")), "");
    EXPECT_EQ(check.ReadString(QStringLiteral("4097"), QStringLiteral("?")), "");
    EXPECT_EQ(check.ReadString(QStringLiteral("5000000"), QStringLiteral("?")), "");
    EXPECT_EQ(check.ReadString(QStringLiteral("K5000000"), QStringLiteral("?")), "not mine");
    // The default "?" tells a missing key from a blank one: 4098 was never in the file and must
    // not be created.
    EXPECT_EQ(check.ReadString(QStringLiteral("4098"), QStringLiteral("?")), "?");
    // A blank line for each number up to the maximum would take gigabytes, so a small file proves
    // that just the existing keys were touched.
    EXPECT_LT(QFileInfo(file).size(), 100000);

    TUltraMRUItem again;
    again.IniFile()->SetPath(file);
    again.IniFile()->Section = QStringLiteral("SearchKeyList");
    again.LoadFromIni();
    // The blanked keys are skipped on loading, so the two saved entries are all that comes back.
    EXPECT_EQ(again.GetCount(), 2);
}

}  // namespace
