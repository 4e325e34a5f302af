// The link-group list that requests hand out and the now-playing list file
// keeps: the record byte for byte, and copies.
#include "search/hexfixture.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "search/searchtestutil.h"
#include "support/filebytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// These values mirror what FillResultV3Record sets and what the fixture files hold; a change to
// one needs the others changed too. The ASSERT on the count leaves this helper before a missing
// URL is read, but the calling test goes on.
void ExpectFixtureResult(const TKvoOnlineSongLinkDataItem& r) {
    EXPECT_EQ(r.Title, QString::fromUtf8("中"));
    EXPECT_EQ(r.Artist, "A");
    EXPECT_EQ(r.Album, "Al");
    EXPECT_EQ(r.CheckState, TKvoLinkCheckState::Good);
    EXPECT_EQ(r.FileSize, 256);
    EXPECT_EQ(r.FormatType, 1);
    EXPECT_EQ(r.SearchKeyword, "kw");
    EXPECT_FLOAT_EQ(r.Speed, 1.5f);
    ASSERT_EQ(r.Urls->GetCount(), 2);
    EXPECT_EQ(r.Urls->GetUrlItem(0)->Url, "http://h/1.wma");
    EXPECT_EQ(r.Urls->GetUrlItem(0)->DirectUrl, "http://h/1.wma");
    EXPECT_EQ(r.Urls->GetUrlItem(0)->ResponseTime, 100);
    EXPECT_EQ(r.Urls->GetUrlItem(1)->Url, "http://h/2.mp3");
    EXPECT_FLOAT_EQ(r.Urls->GetUrlItem(1)->Speed, 2.5f);
}

}  // namespace

TEST(LinksGroup, ListWritesTheBytesOfTheFixture) {
    QTemporaryDir dir;
    TKvoSongSearchSongLinksGroupItem list;
    // The list file holds the same record twice, so the second one also shows that the first ended
    // at the right byte.
    for (int i = 0; i < 2; ++i) FillResultV3Record(*list.AddGroupItem()->Result);
    list.SaveToFile(dir.filePath("g.dat"));
    const QByteArray expected = ReadHexFixture("groups_v1.hex");
    // Two records plus the list's own data must be longer than two bare records. An empty fixture
    // fails here as well, as 0 is not greater than 0.
    ASSERT_GT(expected.size(), 2 * ReadHexFixture("result_v3.hex").size());
    // Compared as spaced hex so that a failure shows which bytes differ.
    EXPECT_EQ(zyntest::FileBytes(dir.filePath("g.dat")).toHex(' '), expected.toHex(' '));
}

TEST(LinksGroup, ListReadsTheFixtureBackAndWritesItAgain) {
    QTemporaryDir dir;
    {
        // The inner scope closes the file, so its bytes are written out before the list loads it.
        QFile f(dir.filePath("g.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ReadHexFixture("groups_v1.hex"));
    }
    TKvoSongSearchSongLinksGroupItem list;
    list.LoadFromFile(dir.filePath("g.dat"));
    ASSERT_EQ(list.GetCount(), 2);
    // The root has a result of its own, which stays empty; the records belong to its child groups.
    EXPECT_EQ(list.Result->Urls->GetCount(), 0);
    EXPECT_TRUE(list.Result->Title.isEmpty());
    for (int i = 0; i < 2; ++i) {
        TKvoSongSearchSongLinksGroupItem* g = list.GetGroupItem(i);
        ASSERT_NE(g, nullptr);
        // IDs count from 1 while the index counts from 0.
        EXPECT_EQ(g->ID, i + 1);
        ExpectFixtureResult(*g->Result);
    }
    list.SaveToFile(dir.filePath("again.dat"));
    EXPECT_EQ(zyntest::FileBytes(dir.filePath("again.dat")), ReadHexFixture("groups_v1.hex"));
}

TEST(LinksGroup, AnUnknownVersionSkipsTheResultButKeepsTheTree) {
    // A version other than 1 carries no result record: the reader goes on
    // with the item-object part (here one without children).
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("g.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QByteArray::fromHex("02000000"
                                "01000000 00000000 00000000 00000000"
                                "01000000 01000000"));
    }
    TKvoSongSearchSongLinksGroupItem g;
    // Set beforehand, because an untouched empty title would look the same as one that the load
    // had cleared.
    g.Result->Title = "kept";
    EXPECT_NO_THROW(g.LoadFromFile(dir.filePath("g.dat")));
    EXPECT_EQ(g.GetCount(), 0);
    EXPECT_EQ(g.Result->Title, "kept");
}

TEST(LinksGroup, AssignReplacesTheTargetsGroupsWithCopies) {
    TKvoSongSearchSongLinksGroupItem source;
    FillResultV3Record(*source.AddGroupItem()->Result);
    source.AddGroupItem()->Result->Title = "second";
    TKvoSongSearchSongLinksGroupItem target;
    // Three old groups against two new ones: appending would give five, and overwriting in place
    // would leave one old group at the end.
    for (int i = 0; i < 3; ++i) target.AddGroupItem()->Result->Title = "old";
    target.Assign(&source);
    ASSERT_EQ(target.GetCount(), 2);
    ExpectFixtureResult(*target.GetGroupItem(0)->Result);
    EXPECT_EQ(target.GetGroupItem(1)->Result->Title, "second");
    EXPECT_NE(target.GetGroupItem(0), source.GetGroupItem(0));
    // The copies are the target's own.
    source.Clear();
    EXPECT_EQ(target.GetGroupItem(0)->Result->Urls->GetCount(), 2);
}
