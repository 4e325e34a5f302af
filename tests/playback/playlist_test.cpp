// The now-playing list: which entry plays next (in order, Repeat, Shuffle),
// removal of played online entries, a vanished local file turning online, a
// list whose every entry fails stopping, and "Playlist.dat" byte for byte.
#include "download/ultradownloadcaches.h"
#include "foundation/ultraexception.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/hexfixture.h"
#include "support/resultv3record.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A back end that opens anything and plays nothing; with FailOnPlay it
// reports every song as failed, as a back end does with a broken file.
class SilentKernel : public TKvoPlayKernelObject {
public:
    explicit SilentKernel(uint8_t kind) {
        Kind = kind;
        TimerUsed = false;
    }
    static inline int Opens = 0;
    static inline bool FailOnPlay = false;
    bool Open() override {
        TKvoPlayKernelObject::Open();
        ++Opens;
        DoOpened();
        return true;
    }
    void Play() override {
        TKvoPlayKernelObject::Play();
        if (FailOnPlay) DoFailed();
    }
};

class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        SilentKernel::Opens = 0;
        SilentKernel::FailOnPlay = false;
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<SilentKernel>(2); };
        list = std::make_unique<TKvoSimplePlaylistManager>();
        list->DownloadCaches->SetCacheFolder(dir.filePath("Caches"));
        list->OnPlayingChanged = [this](TKvoSimplePlaylistManager*, int i, bool p) { changes.push_back({i, p}); };
    }
    void TearDown() override {
        list.reset();
        TKvoPlayCore::RealKernelFactory = nullptr;
        TKvoPlayCore::FlashKernelFactory = nullptr;
        TKvoPlayCore::BassWmaKernelFactory = nullptr;
        TKvoPlayCore::WmpKernelFactory = nullptr;
    }
    // A local entry over a real file that the silent back end plays.
    TKvoSimplePlaylistItem* AddLocal(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(zyntest::WriteBytes(path, "x"));
        TKvoSimplePlaylistItem* e = list->AddNewItem();
        e->FilePath = path;
        e->Title = name;
        return e;
    }
    // An online entry with one link group, played straight from its URL.
    TKvoSimplePlaylistItem* AddOnline(const QString& title) {
        TKvoSimplePlaylistItem* e = list->AddNewItem();
        e->ItemKind = TKvoPlayItemKind::OnlineSong;
        e->Title = title;
        auto* g = e->LinkGroups->AddGroupItem();
        g->Result->AddUrl("http://127.0.0.1/" + title + ".rm", "", 0, 0);
        e->SelectedLink = 0;
        e->FilePath = e->SelectedFirstUrl();
        return e;
    }

    QTemporaryDir dir;
    std::unique_ptr<TKvoSimplePlaylistManager> list;
    std::vector<std::pair<int, bool>> changes;
};

}  // namespace

TEST_F(PlaylistTest, NextAndPreviousFollowRepeatAndShuffle) {
    struct Case {
        int count;
        int start;  // PlayingIndex before the step
        bool repeat, shuffle, next;
        int expectIndex;
        bool expectPlaying;
        std::vector<std::pair<int, bool>> expectChanges;
    } const cases[] = {
        // Next
        {3, 0, false, false, true, 1, true, {{1, true}, {1, true}}},
        {3, 2, false, false, true, 2, false, {}},  // the last entry, no Repeat: stops there
        {3, 2, true, false, true, 0, true, {{0, true}, {0, true}}},
        {3, -1, false, false, true, -1, false, {}},
        {3, -1, true, false, true, 0, true, {{0, true}, {0, true}}},
        {0, -1, true, false, true, -1, false, {}},
        {3, 0, false, true, true, 2, true, {{2, true}, {2, true}}},  // Random answers count - 1
        {0, -1, false, true, true, 0, false, {{0, false}}},          // announced, not playing
        // Previous
        {3, 2, false, false, false, 1, true, {{1, true}, {1, true}}},
        {3, 0, false, false, false, 0, false, {}},
        {3, 0, true, false, false, 2, true, {{2, true}, {2, true}}},
        {3, -1, true, false, false, 2, true, {{2, true}, {2, true}}},
        {3, -1, false, false, false, -1, false, {}},
        {0, -1, true, false, false, -1, false, {}},
        {3, 2, false, true, false, 2, true, {{2, true}, {2, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " start " << c.start << " repeat " << c.repeat
                                        << " shuffle " << c.shuffle << (c.next ? " Next" : " Previous"));
        list->Clear(true);
        for (int i = 0; i < c.count; ++i) AddLocal(QStringLiteral("s%1.rm").arg(i));
        list->PlayCore->Repeat = c.repeat;
        list->PlayCore->Shuffle = c.shuffle;
        list->Random = [](int n) { return n > 0 ? n - 1 : 0; };
        list->PlayingIndex = c.start;
        changes.clear();
        if (c.next) list->Next();
        else list->Previous();
        EXPECT_EQ(list->PlayingIndex, c.expectIndex);
        EXPECT_EQ(list->Playing, c.expectPlaying);
        EXPECT_EQ(changes, c.expectChanges);
        if (c.expectPlaying) {
            EXPECT_EQ(list->PlayingItem()->PlayState, kpsPlayingLocal);
        }
    }
}

// The length shown for the playing entry follows the engine, except while
// the engine cannot tell it: then the length the entry already had (from
// the song's tags or the library) stays instead of turning into nothing.
TEST_F(PlaylistTest, TheEntryKeepsItsLengthWhileTheEngineCannotTellIt) {
    static std::atomic<int64_t> engineLength{0};
    engineLength = 0;
    // A back end whose clock ticks and whose length is what the test says.
    class TimedKernel : public SilentKernel {
    public:
        TimedKernel() : SilentKernel(2) { TimerUsed = true; }
        int64_t GetLength() override { return engineLength.load(); }
    };
    TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<TimedKernel>(); };
    TKvoSimplePlaylistItem* e = AddLocal("known.rm");
    e->Duration = 183000;
    int corrected = 0;
    list->OnSongChanged = [&](TKvoSimplePlaylistManager*) { ++corrected; };
    int moved = 0;
    list->OnStreamMoved = [&](TKvoSimplePlaylistManager*) { ++moved; };
    list->Play(0);
    ASSERT_TRUE(list->PlayCore->IsPlaying());
    // Several of the engine's ticks with no length.
    ASSERT_TRUE(zyntest::WaitFor([&] { return moved >= 3; }, 60000));
    EXPECT_EQ(e->Duration, 183000);
    EXPECT_EQ(corrected, 0);
    // A length the engine knows corrects the entry.
    engineLength = 181500;
    ASSERT_TRUE(zyntest::WaitFor([&] { return e->Duration == 181500; }, 60000));
    EXPECT_EQ(corrected, 1);
    list->Stop();
}

TEST_F(PlaylistTest, PlayOutsideTheListPlaysTheCurrentOrTheFirst) {
    AddLocal("a.rm");
    AddLocal("b.rm");
    list->Play(7);
    EXPECT_EQ(list->PlayingIndex, 0);
    EXPECT_TRUE(list->Playing);
    list->Play(1);
    EXPECT_EQ(list->PlayingIndex, 1);
    list->Play(-1);
    EXPECT_EQ(list->PlayingIndex, 1);
    EXPECT_EQ(SilentKernel::Opens, 3);
    list->Stop();
    EXPECT_FALSE(list->Playing);
    EXPECT_EQ(list->PlayingItem()->PlayState, kpsNone);
}

TEST_F(PlaylistTest, PlayedOnlineEntriesAreRemovedAndTheIndexFollows) {
    list->DownloadCacheUsed = false;  // online entries play from their URL
    list->TryPlayAutoDeleted = true;
    AddLocal("a.rm");
    TKvoSimplePlaylistItem* online = AddOnline("b");
    TKvoSimplePlaylistItem* c = AddLocal("c.rm");
    list->PlayCore->Repeat = false;
    list->Play(0);
    list->Next();  // from a local entry: nothing removed
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->PlayingItem(), online);
    EXPECT_EQ(online->PlayState, kpsCaching);
    list->Next();  // from the online entry: it goes, the index names c
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->PlayingIndex, 1);
    EXPECT_EQ(list->PlayingItem(), c);
    EXPECT_TRUE(list->Playing);
    // Previous onto an online entry placed before the current one.
    TKvoSimplePlaylistItem* d = list->InsertItem(1);
    d->ItemKind = TKvoPlayItemKind::OnlineSong;
    d->LinkGroups->AddGroupItem()->Result->AddUrl("http://127.0.0.1/d.rm", "", 0, 0);
    d->SelectedLink = 0;
    d->FilePath = d->SelectedFirstUrl();
    list->Play(1);
    list->Play(2);  // leaves d: removed, the index moves down with c
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->PlayingIndex, 1);
    EXPECT_EQ(list->PlayingItem(), c);
}

TEST_F(PlaylistTest, AVanishedLocalFileTurnsOnlineAndSearchesLinks) {
    TKvoSimplePlaylistItem* e = AddLocal("gone.rm");
    QFile::remove(e->FilePath);
    TKvoSimplePlaylistItem* asked = nullptr;
    list->OnPlaySearchCache = [&](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* i) { asked = i; };
    list->Play(0);
    EXPECT_EQ(e->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(e->PlayState, kpsSearching);
    EXPECT_EQ(asked, e);
    EXPECT_EQ(SilentKernel::Opens, 0);
}

TEST_F(PlaylistTest, AListWhoseEveryEntryFailsStopsAfterOneRound) {
    SilentKernel::FailOnPlay = true;
    list->PlayCore->Repeat = true;
    for (int i = 0; i < 3; ++i) AddLocal(QStringLiteral("broken%1.rm").arg(i));
    list->Play(0);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !list->Playing; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());  // nothing more is queued
    EXPECT_FALSE(list->Playing);
    EXPECT_EQ(SilentKernel::Opens, 3);
    // A new Play gives the list another round.
    list->Play(0);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !list->Playing; }, 60000));
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(SilentKernel::Opens, 6);
}

TEST_F(PlaylistTest, LookupsByFileNameAndKeyword) {
    AddLocal("One.rm");
    TKvoSimplePlaylistItem* online = AddOnline("two");
    online->LinkGroups->GetGroupItem(0)->Result->SearchKeyword = "Second Song";
    TKvoSimplePlaylistItem* blank = list->AddNewItem();
    blank->ItemKind = TKvoPlayItemKind::OnlineSong;
    EXPECT_EQ(list->IndexOfFileName(dir.filePath("ONE.RM")), 0);
    EXPECT_EQ(list->IndexOfFileName("nothing"), -1);
    EXPECT_EQ(list->IndexOfKeyword("one.rm"), 0);  // a local entry's title
    EXPECT_EQ(list->IndexOfKeyword("second song"), 1);
    EXPECT_EQ(list->IndexOfKeyword("two"), -1);  // the group's keyword wins over the title
    EXPECT_EQ(list->IndexOfKeyword(""), -1);     // empty keywords never match
    EXPECT_EQ(list->FormatPlayTime(61000), "01:01");
}

// ---- Playlist.dat

namespace {

void FillFixtureList(TKvoSimplePlaylistManager& m) {
    TKvoSimplePlaylistItem* a = m.AddNewItem();
    a->FilePath = "/m/a.mp3";
    a->FileSize = 1000;
    a->Title = "T";
    a->Artist = "A";
    a->Album = "Al";
    a->Duration = 2000;
    a->PlayState = kpsPlayingLocal;  // not stored
    TKvoSimplePlaylistItem* b = m.AddNewItem();
    b->ItemKind = TKvoPlayItemKind::OnlineSong;
    b->FilePath = "http://h/1.wma";
    b->FileSize = 256;
    b->Title = QString::fromUtf8("中");
    b->Artist = "A";
    b->Album = "Al";
    b->SongType = 1;
    FillResultV3Record(*b->LinkGroups->AddGroupItem()->Result);
    b->SelectedLink = 0;
    b->Keyword = "kw";
    m.PlayingIndex = 1;
}

}  // namespace

TEST_F(PlaylistTest, PlaylistFileIsTheRecordOfTheTables) {
    const QByteArray fixture = zyntest::ReadHexFixture("playback/playlist_v4.hex");
    ASSERT_FALSE(fixture.isEmpty());
    FillFixtureList(*list);
    const QString path = dir.filePath("Playlist.dat");
    list->SaveToFile(path);
    EXPECT_EQ(zyntest::FileBytes(path).toHex(), fixture.toHex());

    // Read back: the same list, and written again the same bytes.
    TKvoSimplePlaylistManager again;
    again.LoadFromFile(path);
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.PlayingIndex, 1);
    const TKvoSimplePlaylistItem* b = again.GetItem(1);
    EXPECT_EQ(b->Manager, &again);
    EXPECT_EQ(b->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(b->Title, QString::fromUtf8("中"));
    EXPECT_EQ(b->SelectedLink, 0);
    EXPECT_EQ(b->Keyword, "kw");
    ASSERT_EQ(b->LinkGroups->GetCount(), 1);
    EXPECT_EQ(b->SelectedFirstUrl(), "http://h/1.wma");
    EXPECT_EQ(again.GetItem(0)->PlayState, kpsNone);
    const QString path2 = dir.filePath("Playlist2.dat");
    again.SaveToFile(path2);
    EXPECT_EQ(zyntest::FileBytes(path2), zyntest::FileBytes(path));
}

TEST_F(PlaylistTest, OlderEntryVersionsLoadAndABadIndexBecomesNone) {
    const QString path = dir.filePath("Playlist.dat");
    ASSERT_TRUE(zyntest::WriteBytes(path, zyntest::ReadHexFixture("playback/playlist_old.hex")));
    list->PlayingIndex = 0;
    list->LoadFromFile(path);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->PlayingIndex, -1);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), std::make_pair(-1, false));
    const TKvoSimplePlaylistItem* v1 = list->GetItem(0);
    EXPECT_EQ(v1->FilePath, "/m/b.mp3");
    EXPECT_EQ(v1->FileSize, 10);
    EXPECT_EQ(v1->Title, "B");
    EXPECT_EQ(v1->Duration, 100);
    EXPECT_EQ(v1->LinkGroups->GetCount(), 0);
    EXPECT_EQ(v1->SelectedLink, -1);
    EXPECT_TRUE(v1->Keyword.isEmpty());
    const TKvoSimplePlaylistItem* v2 = list->GetItem(1);
    EXPECT_EQ(v2->Title, "C");
    EXPECT_EQ(v2->SongType, 3);
    EXPECT_EQ(v2->ItemKind, TKvoPlayItemKind::OnlineSong);
}

TEST_F(PlaylistTest, DamagedPlaylistFilesAreRefusedAndLeftAlone) {
    const QByteArray good = zyntest::ReadHexFixture("playback/playlist_v4.hex");
    ASSERT_FALSE(good.isEmpty());
    QByteArray overCounted = good;
    const QByteArray children = QByteArray::fromHex("01000000000000000200000002000000");
    const qsizetype at = overCounted.indexOf(children);
    ASSERT_GE(at, 0);
    overCounted[at + 12] = 3;  // three children announced, two stored
    QByteArray hugeList = good;
    // The first entry's string list (right after its FileSize .. SongType).
    const qsizetype sl =
        hugeList.indexOf(QByteArray::fromHex("D007000000000000"
                                             "00000000"));
    ASSERT_GE(sl, 0);
    hugeList.replace(sl + 8, 4, QByteArray::fromHex("FFFFFF7F"));
    const QByteArray cases[] = {good.left(good.size() - 9), good.left(40), overCounted, hugeList};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const QString path = dir.filePath("Playlist.dat");
        ASSERT_TRUE(zyntest::WriteBytes(path, bytes));
        list->Clear(true);
        AddLocal("keep.rm");
        list->PlayingIndex = 0;
        EXPECT_THROW(list->LoadFromFile(path), EUltraStreamError);
        EXPECT_EQ(zyntest::FileBytes(path), bytes);
        ASSERT_EQ(list->GetCount(), 1);
        EXPECT_EQ(list->GetItem(0)->Title, "keep.rm");
        EXPECT_EQ(list->PlayingIndex, 0);
    }
}
