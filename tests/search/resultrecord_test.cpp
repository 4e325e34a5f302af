/*
 * Checks how a search result with its links is saved, loaded, ordered, compared, copied and
 * swapped. The storage tests go through real files in a temporary directory: the current layout is
 * compared byte for byte with a hex fixture, and older layouts are put together by hand with a
 * small byte builder, since SaveToFile writes version 3. The remaining tests work in memory and
 * pin down what AddUrl derives for the whole record from each link, and how Compare ranks two
 * results. Each test builds its own records, so they can run in any order.
 */
#include "foundation/ultrastream.h"
#include "search/hexfixture.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/searchtestutil.h"
#include "support/filebytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Little-endian builders for hand-made older records.
struct RecordBytes {
    // Each builder method appends here and returns the builder, so the order of a call chain is
    // the byte order of the record.
    QByteArray b;
    // The low byte goes first whatever the host's order: 0x0102 becomes 02 01 00 00. The cast to
    // unsigned keeps the shifts well defined for negative values.
    RecordBytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    // The prefix counts bytes, not characters, so a UTF-8 title needs its encoded length. An empty
    // string is just four zero bytes.
    RecordBytes& str(const QByteArray& s) {
        i32(int32_t(s.size()));
        b.append(s);
        return *this;
    }
    // Copies the host's own representation, so unlike i32 this gives little-endian bytes only on a
    // little-endian machine.
    RecordBytes& dbl(double d) {
        b.append(reinterpret_cast<const char*>(&d), 8);
        return *this;
    }
    // The fourth number is the child count, 0 here. An object with children can't use this helper,
    // because they stand between the count and the closing pair of ones.
    RecordBytes& itemObject(int id = 0, int lastId = 0) { return i32(1).i32(id).i32(lastId).i32(0).i32(1).i32(1); }
};

}  // namespace

TEST(ResultRecord, WritesTheVersion3BytesOfTheFixture) {
    QTemporaryDir dir;
    TKvoOnlineSongLinkDataItem r;
    FillResultV3Record(r);
    ASSERT_EQ(r.FormatType, 1);  // from the first link's ".wma"
    r.SaveToFile(dir.filePath("r.dat"));
    const QByteArray expected = ReadHexFixture("result_v3.hex");
    // Without this, a fixture that reads as empty would match an output file that is empty too.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(zyntest::FileBytes(dir.filePath("r.dat")).toHex(' '), expected.toHex(' '));
}

TEST(ResultRecord, ReadsTheFixtureBackWithoutTheUnstoredFields) {
    QTemporaryDir dir;
    ASSERT_TRUE(zyntest::WriteBytes(dir.filePath("r.dat"), ReadHexFixture("result_v3.hex")));
    TKvoOnlineSongLinkDataItem r;
    r.LoadFromFile(dir.filePath("r.dat"));
    EXPECT_EQ(r.Title, QString::fromUtf8("中"));
    EXPECT_EQ(r.Artist, "A");
    EXPECT_EQ(r.Album, "Al");
    EXPECT_EQ(r.CheckState, TKvoLinkCheckState::Good);
    EXPECT_EQ(r.FileSize, 256);
    EXPECT_EQ(r.FormatType, 1);
    EXPECT_EQ(r.SearchKeyword, "kw");
    EXPECT_FLOAT_EQ(r.Speed, 1.5f);
    // Stays 0 although the links below carry 100 and 50: loading does not work out the record's
    // time from its links as AddUrl does.
    EXPECT_EQ(r.ResponseTime, 0);
    EXPECT_TRUE(r.EngineTitles.isEmpty());
    EXPECT_EQ(r.SearchStamp, 0);
    EXPECT_EQ(r.SortMode, 0);
    ASSERT_EQ(r.Urls->GetCount(), 2);
    auto* l0 = r.Urls->GetUrlItem(0);
    auto* l1 = r.Urls->GetUrlItem(1);
    EXPECT_EQ(l0->Url, "http://h/1.wma");
    EXPECT_EQ(l0->DirectUrl, "http://h/1.wma");
    EXPECT_EQ(l0->ResponseTime, 100);
    EXPECT_EQ(l0->ID, 1);
    EXPECT_EQ(l1->Url, "http://h/2.mp3");
    EXPECT_TRUE(l1->DirectUrl.isEmpty());
    EXPECT_EQ(l1->ResponseTime, 50);
    EXPECT_FLOAT_EQ(l1->Speed, 2.5f);
    EXPECT_EQ(r.Urls->LastID, 2);

    // Written again, the bytes are the same.
    r.SaveToFile(dir.filePath("again.dat"));
    EXPECT_EQ(zyntest::FileBytes(dir.filePath("again.dat")), ReadHexFixture("result_v3.hex"));
}

TEST(ResultRecord, ReadsOlderVersions) {
    // A version-1 result whose link list holds one version-1 link.
    RecordBytes b;
    // The check state and the format are given non-zero second bytes on purpose, to prove that the
    // reader keeps only the low byte of each.
    b.i32(1).str("Old").str("Artist").str("").i32(0x0102).i32(999).i32(0x0306);
    b.i32(1).str("").str("").i32(0);  // link list, version 1
    // The same layout as itemObject, opened up to hold a child: last ID 1 and count 1, then the
    // child's class name and its data. The closing pair follows after the link.
    b.i32(1).i32(0).i32(1).i32(1).str("TKvoOnlineSongMultiUrlItem");
    b.i32(1).str("http://old/x.rm").str("").i32(12);  // the link, version 1
    b.itemObject(1, 0);
    b.i32(1).i32(1);  // link list's module part
    b.itemObject();   // result's item-object record
    QTemporaryDir dir;
    ASSERT_TRUE(zyntest::WriteBytes(dir.filePath("v1.dat"), b.b));
    TKvoOnlineSongLinkDataItem r;
    // Version 1 stores neither keyword nor speed. The old values set here show that loading clears
    // such fields instead of leaving them as they were.
    r.SearchKeyword = "stale";
    r.Speed = 3;
    r.LoadFromFile(dir.filePath("v1.dat"));
    EXPECT_EQ(r.Title, "Old");
    EXPECT_EQ(r.CheckState, TKvoLinkCheckState::Bad);  // low byte of 0x0102
    EXPECT_EQ(r.FormatType, 6);                        // low byte of 0x0306
    EXPECT_EQ(r.FileSize, 999);
    EXPECT_TRUE(r.SearchKeyword.isEmpty());
    EXPECT_EQ(r.Speed, 0);
    ASSERT_EQ(r.Urls->GetCount(), 1);
    EXPECT_EQ(r.Urls->GetUrlItem(0)->Url, "http://old/x.rm");
    EXPECT_EQ(r.Urls->GetUrlItem(0)->ResponseTime, 12);
    EXPECT_EQ(r.Urls->GetUrlItem(0)->Speed, 0);

    // A version-2 result: keyword, no speed.
    RecordBytes c;
    c.i32(2).str("T").str("").str("").i32(1).i32(5).i32(0);
    // Version 2 of the link list has a double before the object part, which version 1 lacks. The
    // six numbers after it equal itemObject() with no children.
    c.i32(2).str("").str("").i32(0).dbl(0).i32(1).i32(0).i32(0).i32(0).i32(1).i32(1);
    // The keyword comes after the whole link list, not beside the other strings at the start.
    c.str("key").itemObject();
    ASSERT_TRUE(zyntest::WriteBytes(dir.filePath("v2.dat"), c.b));
    TKvoOnlineSongLinkDataItem r2;
    r2.LoadFromFile(dir.filePath("v2.dat"));
    EXPECT_EQ(r2.SearchKeyword, "key");
    EXPECT_EQ(r2.Speed, 0);
    EXPECT_EQ(r2.Urls->GetCount(), 0);
}

TEST(ResultRecord, ListOfResultsKeepsOrderAndClasses) {
    QTemporaryDir dir;
    TKvoOnlineSongLinkDataItem list;
    for (const char* t : {"one", "two", "three"}) {
        auto r = list.NewItem();
        r->Title = t;
        r->AddUrl(QString("http://h/%1.mp3").arg(t), "", 0, 0);
        // The list takes ownership, so r must not be used after the move.
        list.AddItem(std::move(r));
    }
    list.SaveToFile(dir.filePath("list.dat"));
    TKvoOnlineSongLinkDataItem back;
    back.LoadFromFile(dir.filePath("list.dat"));
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetItem(0)->Title, "one");
    EXPECT_EQ(back.GetItem(2)->Title, "three");
    EXPECT_EQ(back.GetItem(2)->FirstUrl()->Url, "http://h/three.mp3");
    // IDs count from 1 in the order of adding, so the third result has 3.
    EXPECT_EQ(back.GetItem(2)->ID, 3);
}

// Case is ignored, and the extension must end the whole address: a query after ".wma" or a dot in
// a folder name gives 0. An unknown extension also gives 0, the same value as mp3.
TEST(ResultRecord, FormatTypeComesFromTheFirstLinksExtension) {
    struct Case {
        const char* url;
        int type;
    } cases[] = {
        {"http://h/a/song.mp3", 0}, {"http://h/a/song.WMA", 1},
        {"http://h/a/song.rm", 3},  {"http://h/a/song.swf", 6},
        {"http://h/a/song.xyz", 0}, {"http://h/a/song.wma?x=1", 0},
        {"http://h/a.wma/song", 0}, {"", 0},
        {"song.rmvb", 40},
    };
    for (const Case& c : cases) {
        TKvoOnlineSongLinkDataItem r;
        // A value that no case expects, so a 0 must have been written by AddUrl and can't be left
        // over.
        r.FormatType = 9;
        r.AddUrl(c.url, "", 0, 0);
        EXPECT_EQ(r.FormatType, c.type) << c.url;
    }
}

TEST(ResultRecord, LinksAreUniqueByUrlAndOrderedStablyByResponseTime) {
    TKvoOnlineSongLinkDataItem r;
    r.AddUrl("http://a/1.mp3", "", 0, 0);
    r.AddUrl("http://b/1.mp3", "", 0, 0);  // same time, other URL: kept
    r.AddUrl("http://c/1.mp3", "", 30, 0);
    r.AddUrl("HTTP://A/1.MP3", "", 90, 0);  // same URL: refused
    r.AddUrl("http://d/1.mp3", "", 30, 0);
    r.AddUrl("http://e/1.mp3", "", 0, 0);
    QStringList urls;
    for (int i = 0; i < r.Urls->GetCount(); ++i) urls << r.Urls->GetUrlItem(i)->Url;
    // The two links with time 30 come first, in the order added. Time 0 means not measured and
    // sorts last, again in the order added: a, b, e. The refused duplicate's 90 did not move a
    // forward.
    EXPECT_EQ(urls,
              (QStringList{"http://c/1.mp3", "http://d/1.mp3", "http://a/1.mp3", "http://b/1.mp3", "http://e/1.mp3"}));
    // The smallest positive response time is the record's.
    EXPECT_EQ(r.ResponseTime, 30);

    // A copy keeps every link in the same order.
    TKvoOnlineSongLinkDataItem copy;
    copy.Assign(&r);
    ASSERT_EQ(copy.Urls->GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(copy.Urls->GetUrlItem(i)->Url, urls[i]);
}

// A positive time is taken if the record has none yet or it is smaller, and the speed is then
// ignored. Otherwise the speed overwrites the record's: 2.0 at u1, kept at u2 where 40 is taken,
// then 7.0 at u3 because 60 is not below 40.
TEST(ResultRecord, AddUrlTakesTheSmallestTimeOrElseTheSpeed) {
    TKvoOnlineSongLinkDataItem r;
    r.AddUrl("u1", "", 0, 2.0f);
    EXPECT_EQ(r.ResponseTime, 0);
    EXPECT_FLOAT_EQ(r.Speed, 2.0f);
    r.AddUrl("u2", "", 40, 5.0f);  // a time wins over the speed
    EXPECT_EQ(r.ResponseTime, 40);
    EXPECT_FLOAT_EQ(r.Speed, 2.0f);
    r.AddUrl("u3", "", 60, 7.0f);  // larger time: the speed is taken
    EXPECT_EQ(r.ResponseTime, 40);
    EXPECT_FLOAT_EQ(r.Speed, 7.0f);
    EXPECT_EQ(r.Urls->GetUrlItem(0)->Speed, 0);  // the link's own speed stays 0
}

// Mode 0 ranks by speed, highest first, and mode 1 by time, lowest first. A zero measure loses to
// a real one, and two zeros are not comparable. States 0 and 2 count as unchecked and come after
// the others whatever their speed or time: an unchecked 9.0 still loses to a checked 0.
TEST(ResultRecord, CompareOrdersCheckedResultsBySpeedOrTime) {
    auto make = [](uint8_t mode, uint8_t state, float speed, int rt) {
        auto r = std::make_unique<TKvoOnlineSongLinkDataItem>();
        r->SortMode = mode;
        r->CheckState = static_cast<TKvoLinkCheckState>(state);
        r->Speed = speed;
        r->ResponseTime = rt;
        return r;
    };
    struct Case {
        uint8_t mode;
        uint8_t stateA;
        float speedA;
        int rtA;
        uint8_t stateB;
        float speedB;
        int rtB;
        int expected;  // sign, or INT_MIN
    } cases[] = {
        {0, 1, 1.5f, 0, 1, 2.5f, 0, +1},  // faster B first
        {0, 1, 2.5f, 0, 1, 1.5f, 0, -1},
        {0, 1, 0, 0, 1, 0, 0, UltraNotComparable},
        {0, 1, 0, 0, 1, 1.0f, 0, +1},
        {0, 3, 1.0f, 0, 4, 0, 0, -1},
        {1, 1, 0, 10, 1, 0, 20, -1},  // quicker A first
        {1, 1, 0, 0, 1, 0, 0, UltraNotComparable},
        {1, 1, 0, 0, 1, 0, 5, +1},
        {0, 1, 0, 0, 0, 9.0f, 0, -1},    // checked before unchecked
        {1, 2, 0, 5, 4, 0, 0, +1},       // bad after tried
        {0, 0, 1.0f, 0, 2, 2.0f, 0, 0},  // neither checked
        {7, 1, 1.0f, 0, 1, 2.0f, 0, 0},  // unknown mode
    };
    for (const Case& c : cases) {
        auto a = make(c.mode, c.stateA, c.speedA, c.rtA);
        auto b = make(c.mode, c.stateB, c.speedB, c.rtB);
        const int r = a->Compare(b.get());
        // These two results have distinct meanings and must match exactly. For the others only the
        // sign matters, so Compare is free in the size of its number.
        if (c.expected == UltraNotComparable || c.expected == 0) EXPECT_EQ(r, c.expected);
        else EXPECT_EQ(r > 0 ? 1 : (r < 0 ? -1 : 0), c.expected);
    }
}

TEST(ResultRecord, AssignLeavesTimeAndSortModeAndExchangeSwaps) {
    TKvoOnlineSongLinkDataItem a, b;
    FillResultV3Record(a);
    b.ResponseTime = 5;
    b.SortMode = 0;
    b.Title = "B";
    b.AddUrl("http://b/b.mp3", "", 0, 0);
    TKvoOnlineSongLinkDataItem c;
    // A mark of c's own, to show that Assign leaves the time alone.
    c.ResponseTime = 11;
    c.SortMode = 0;
    c.Assign(&a);
    EXPECT_EQ(c.ResponseTime, 11);
    EXPECT_EQ(c.SortMode, 0);
    EXPECT_EQ(c.Title, a.Title);
    EXPECT_EQ(c.SearchStamp, a.SearchStamp);
    EXPECT_EQ(c.EngineTitles, a.EngineTitles);

    // The link lists change sides along with the titles: a had two links and b one.
    a.ExchangeData(&b);
    EXPECT_EQ(a.Title, "B");
    EXPECT_EQ(a.Urls->GetCount(), 1);
    EXPECT_EQ(b.Title, QString::fromUtf8("中"));
    EXPECT_EQ(b.Urls->GetCount(), 2);
}

TEST(SearchDataTypes, NewCheckExistDataReportsNoPlace) {
    TKvoCheckExistSongsData d;
    EXPECT_FALSE(d.InPlaylist || d.InDownloading || d.InDownloaded);
    EXPECT_EQ(d.PlaylistIndex, -1);
    EXPECT_EQ(d.DownloadingIndex, -1);
    EXPECT_EQ(d.DownloadedIndex, -1);
    // Flag and index are set as a pair, and Reset has to put both back, the index to -1 because 0
    // could be a real position.
    d.InDownloading = true;
    d.DownloadingIndex = 3;
    d.Reset();
    EXPECT_FALSE(d.InDownloading);
    EXPECT_EQ(d.DownloadingIndex, -1);
}
