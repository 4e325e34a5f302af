// Local library search: what a keyword matches (texts, album year, file
// path, letters of any case), the order and shape of both result trees,
// replaced and stopped searches, songs deleted while they are results,
// texts changed between two searches or during one, and the prepared texts
// folded as the songs' own texts are, whether made at once or in idle
// slices with the library changing between them.
#include "librarytestsupport.h"

#include "formats/songdata.h"
#include "library/kvolocalmanager.h"
#include "library/kvosongsearcher.h"

#include "support/eventwait.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace {

class SongSearcherTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Center = std::make_unique<TKvoMediaCenter>();
        L = Center->LocalMan();
        L->LoadLibrary();
        Searcher = std::make_unique<TKvoSongSearcher>();
        Searcher->MediaManager = L->MediaManager.get();
        Searcher->OnSearchDone = [this](TUltraComponent*) { ++Done; };
    }
    void TearDown() override {
        Searcher.reset();
        Center.reset();
        LibraryFolderTest::TearDown();
    }
    TKvoSongItem* Add(const QString& Path, const QString& Title, const QString& Artist, const QString& Album,
                      const QString& Year = QString()) {
        const QString file = Dir.path() + QStringLiteral("/m/") + Path;
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        TKvoFileItem* item = L->AddFile(file);
        EXPECT_NE(item, nullptr);
        TKvoSongData d;
        d.ArtistName = Artist;
        d.AlbumName = Album;
        d.SongName = Title;
        d.ReleaseDate = Year;
        TKvoAllArtistLinks* artists = L->MediaManager->Artists();
        int ai = artists->IndexOfArtistName(Artist, aitLocalFile);
        if (ai < 0) ai = L->AddArtist(&d, aitLocalFile, 0);
        TKvoArtistItem* artist = artists->GetArtist(ai);
        d.ArtistId = artist->ArtistId;
        TKvoAlbumItem* album = nullptr;
        if (const int32_t id = L->GetAlbumIdByName(artist->ArtistId, Album)) album = artist->FindAlbumById(id);
        else album = L->AddAlbum(&d, 0);
        return L->AddSong(item, artist, 0, &d, album);
    }
    bool SearchToEnd(const QString& Text) {
        // A search it replaces ends inside Search.
        Searcher->Search(Text);
        const int before = Done;
        return zyntest::WaitFor([&] { return Done > before; });
    }
    QStringList SongTitles() const {
        QStringList r;
        for (int i = 0; i < Searcher->SongResults->GetCount(); ++i) {
            auto* n = Searcher->SongResults->GetSongResult(i);
            r << QStringLiteral("%1:%2").arg(n->MatchKind).arg(n->Song()->Title());
        }
        return r;
    }

    std::unique_ptr<TKvoMediaCenter> Center;
    TKvoLocalManager* L = nullptr;
    std::unique_ptr<TKvoSongSearcher> Searcher;
    int Done = 0;
};

}  // namespace

TEST_F(SongSearcherTest, TextMatchesComeBeforePathMatches) {
    Add("Love Songs/a.mp3", "Yesterday", "Beatles", "Help");
    Add("other/b.mp3", "Lovely Day", "Withers", "Menagerie");
    Add("other/c.mp3", "Unrelated", "Nobody", "Nothing");
    ASSERT_TRUE(SearchToEnd("love"));
    EXPECT_EQ(SongTitles(), (QStringList{"1:Lovely Day", "2:Yesterday"}));
    ASSERT_EQ(Searcher->AlbumResults->GetCount(), 2);
    EXPECT_EQ(Searcher->AlbumResults->GetAlbumResult(0)->MatchKind, 1);
    EXPECT_EQ(Searcher->GroupCount(), 2);
    QString title;
    static_cast<TKvoSongSearcherAlbumItem*>(Searcher->GroupItem(0))->GetTitle(title);
    EXPECT_EQ(title, "Menagerie");
    EXPECT_EQ(Searcher->NowData->HitCount, 2);
    EXPECT_FALSE(Searcher->Searching);
}

TEST_F(SongSearcherTest, EqualTitlesKeepTheirOwnNodesAndYearsMatchOnlyKnownDates) {
    Add("a/1.mp3", "Same", "A", "First", "2005");
    Add("b/2.mp3", "Same", "B", "Second");
    Add("c/3.mp3", "Other", "C", "Third", "2005");
    ASSERT_TRUE(SearchToEnd("same"));
    EXPECT_EQ(SongTitles(), (QStringList{"1:Same", "1:Same"}));
    EXPECT_EQ(Searcher->AlbumResults->GetCount(), 2);
    ASSERT_TRUE(SearchToEnd("2005"));
    EXPECT_EQ(Searcher->SongResultCount(), 2);  // the album's year, not the unknown 1900
    ASSERT_TRUE(SearchToEnd("1900"));
    EXPECT_EQ(Searcher->SongResultCount(), 0);
}

TEST_F(SongSearcherTest, EmptyTextClearsAndStartsNothing) {
    Add("a/1.mp3", "Song", "A", "Album");
    ASSERT_TRUE(SearchToEnd("song"));
    ASSERT_EQ(Searcher->SongResultCount(), 1);
    const int done = Done;
    Searcher->Search(QString());
    EXPECT_EQ(Searcher->SongResultCount(), 0);
    EXPECT_EQ(Searcher->SearchThread, nullptr);
    zyntest::Pump(20);
    EXPECT_EQ(Done, done);
}

TEST_F(SongSearcherTest, ReplacedSearchDropsItsLateResultsAndEachSearchEndsOnce) {
    for (int i = 0; i < 300; ++i) Add(QStringLiteral("d%1/s.mp3").arg(i), QStringLiteral("Alpha %1").arg(i), "A", "X");
    Add("z/z.mp3", "Beta", "B", "Y");
    Searcher->BatchSize = 7;
    QStringList found;
    Searcher->OnFoundSong = [&](TUltraComponent*, TKvoSongSearcherSongItem* n) { found << n->Song()->Title(); };
    Searcher->Search("alpha");
    ASSERT_TRUE(zyntest::WaitFor([&] { return !found.isEmpty(); }));
    found.clear();
    ASSERT_TRUE(SearchToEnd("beta"));
    zyntest::Pump(20);
    for (const QString& f : found) EXPECT_EQ(f, "Beta");
    EXPECT_EQ(SongTitles(), QStringList{"1:Beta"});
    EXPECT_EQ(Done, 2);  // the replaced search ended too
    // Stopping a running search ends it once.
    Searcher->Search("alpha");
    Searcher->Stop();
    EXPECT_EQ(Done, 3);
    zyntest::Pump(20);
    EXPECT_EQ(Done, 3);
}

TEST_F(SongSearcherTest, WithoutAMediaManagerTheSearchStillEnds) {
    Searcher->MediaManager = nullptr;
    ASSERT_TRUE(SearchToEnd("x"));
    EXPECT_EQ(Searcher->SongResultCount(), 0);
}

TEST_F(SongSearcherTest, ADeletedSongLeavesBothTrees) {
    TKvoSongItem* s = Add("a/1.mp3", "Gone", "A", "Album");
    Add("a/2.mp3", "Gone Too", "A", "Album");
    ASSERT_TRUE(SearchToEnd("gone"));
    ASSERT_EQ(Searcher->SongResultCount(), 2);
    const int32_t id = s->SongId;
    L->OnBeforeDeleteSong = [&](TUltraComponent*, int32_t songId) { Searcher->RemoveSong(songId); };
    L->DeleteSong(id);
    EXPECT_EQ(SongTitles(), QStringList{"1:Gone Too"});
    ASSERT_EQ(Searcher->AlbumResults->GetCount(), 1);
    EXPECT_EQ(Searcher->AlbumResults->GetAlbumResult(0)->GetCount(), 1);
}

TEST_F(SongSearcherTest, LettersOfAnyCaseAndScriptMatch) {
    Add("a/1.mp3",
        QString::fromUtf8("Caf\xc3\xa9 Stra\xc3\x9f"
                          "e"),
        "A", "X");
    Add("a/2.mp3", QString::fromUtf8("\xe5\x8c\x97\xe4\xba\xac Nights"), "B", "Y");
    const struct {
        const char* Keyword;
        int Found;
    } cases[] = {{"CAF\xc3\x89", 1}, {"strasse", 1}, {"\xe5\x8c\x97\xe4\xba\xac", 1}, {"nIGHTS", 1}, {"cafe", 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SearchToEnd(QString::fromUtf8(c.Keyword)));
        EXPECT_EQ(Searcher->SongResultCount(), c.Found) << c.Keyword;
    }
}

TEST_F(SongSearcherTest, TextsChangedSinceTheLastSearchAreMatchedAsTheyAreNow) {
    TKvoSongItem* s = Add("old/path/1.mp3", "Oldtitle", "Oldartist", "Oldalbum", "1999");
    Add("keep/2.mp3", "Keeper", "Other", "Kept");
    ASSERT_TRUE(SearchToEnd("old"));
    ASSERT_EQ(Searcher->SongResultCount(), 1);
    TKvoAlbumItem* album = s->GetAlbumItem();
    TKvoFileItem* file = s->GetFileItem();
    ASSERT_NE(album, nullptr);
    ASSERT_NE(file, nullptr);
    const struct {
        const char* What;
        std::function<void()> Change;
        const char* Old;
        const char* New;
    } cases[] = {
        {"title", [&] { s->SetTitle("Newtitle"); }, "oldtitle", "newtitle"},
        {"artist", [&] { s->GetArtistItem()->SetArtistName("Newartist"); }, "oldartist", "newartist"},
        {"album", [&] { album->SetAlbumName("Newalbum"); }, "oldalbum", "newalbum"},
        {"genres", [&] { album->Genres = "Zydeco"; }, "polka", "zydeco"},
        {"date", [&] { album->ReleaseDate = QDate(2011, 3, 4); }, "1999", "2011-03-04"},
        {"path", [&] { file->SetFileName(Dir.path() + "/m/moved/1.mp3"); }, "old/path", "moved/1"},
    };
    album->Genres = "Polka";
    for (const auto& c : cases) {
        ASSERT_TRUE(SearchToEnd(c.Old));
        EXPECT_EQ(Searcher->SongResultCount(), 1) << c.What;
        c.Change();
        ASSERT_TRUE(SearchToEnd(c.Old));
        EXPECT_EQ(Searcher->SongResultCount(), 0) << c.What;
        ASSERT_TRUE(SearchToEnd(c.New));
        EXPECT_EQ(SongTitles().size(), 1) << c.What;
    }
}

TEST_F(SongSearcherTest, SongsAddedAndDeletedBetweenSearchesAreSeen) {
    for (int i = 0; i < 50; ++i) Add(QStringLiteral("d/%1.mp3").arg(i), QStringLiteral("Tune %1").arg(i), "A", "X");
    ASSERT_TRUE(SearchToEnd("tune 1"));
    EXPECT_EQ(Searcher->SongResultCount(), 11);
    Add("d/new.mp3", "Tune 1 Again", "A", "X");
    TKvoSongItem* gone = L->MediaManager->Songs()->GetSong(0);
    const QString goneTitle = gone->Title();
    L->OnBeforeDeleteSong = [&](TUltraComponent*, int32_t id) { Searcher->RemoveSong(id); };
    L->DeleteSong(gone->SongId);
    ASSERT_TRUE(SearchToEnd("tune 1"));
    EXPECT_TRUE(SongTitles().contains("1:Tune 1 Again"));
    EXPECT_EQ(Searcher->SongResultCount(), goneTitle.startsWith("Tune 1") ? 11 : 12);
    ASSERT_TRUE(SearchToEnd(goneTitle));
    for (const QString& t : SongTitles()) EXPECT_NE(t, "1:" + goneTitle);
}

TEST_F(SongSearcherTest, PreparedTextsFoldLikeTheTextsTheSongsShow) {
    // Letters whose upper case is longer, titlecase digraphs, fullwidth and
    // Cyrillic letters, kana, hangul and a letter outside the basic plane.
    const char* titles[] = {("Caf\xc3\xa9 Stra\xc3\x9f"
                             "e"),
                            "\xef\xac\x81ne \xc7\x85ur",
                            "\xef\xbd\x81\xef\xbd\x82\xef\xbd\x83 \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                            "\xe3\x82\xab\xe3\x82\xbf \xed\x95\x9c\xea\xb5\xad \xe5\x8c\x97\xe4\xba\xac",
                            "\xf0\x9d\x92\x9c \xf0\x90\x90\xa8ord"};
    std::vector<TKvoSongItem*> songs;
    for (int i = 0; i < int(std::size(titles)); ++i)
        songs.push_back(Add(QString::fromUtf8("f%1/\xc3\xa9t\xc3\xa9.mp3").arg(i), QString::fromUtf8(titles[i]),
                            QString::fromUtf8("\xc3\xa1rtist %1").arg(i), QStringLiteral("Album %1").arg(i), "2005"));
    ASSERT_TRUE(SearchToEnd("album"));
    ASSERT_EQ(Searcher->MatchIndex.SongCount(), int(songs.size()));
    for (int i = 0; i < Searcher->MatchIndex.SongCount(); ++i) {
        TKvoSongItem* s = Searcher->MatchIndex.Song(i);
        EXPECT_EQ(Searcher->MatchIndex.MatchTextOf(i), TKvoSongSearcher::SongMatchText(s)) << i;
        EXPECT_EQ(Searcher->MatchIndex.PathOf(i), s->GetFileItem()->FileName().toUpper()) << i;
    }
    // Each title, typed in lower case, finds its own song only.
    for (int i = 0; i < int(std::size(titles)); ++i) {
        ASSERT_TRUE(SearchToEnd(QString::fromUtf8(titles[i]).toLower()));
        EXPECT_EQ(SongTitles(), QStringList{"1:" + songs[size_t(i)]->Title()}) << titles[i];
    }
    // The artist's accented letter, and the path's, in either case.
    for (const char* k : {"\xc3\x81RTIST 3", "F2/\xc3\x89T\xc3\x89"}) {
        ASSERT_TRUE(SearchToEnd(QString::fromUtf8(k)));
        EXPECT_EQ(Searcher->SongResultCount(), 1) << k;
    }
}

TEST_F(SongSearcherTest, TheIndexIsMadeAgainOnlyWhenTheLibraryChanged) {
    TKvoSongItem* s = Add("a/1.mp3", "First", "A", "X");
    Add("a/2.mp3", "Second", "A", "X");
    ASSERT_TRUE(SearchToEnd("first"));
    TKvoMediaManager* m = L->MediaManager.get();
    // Searching, showing and clearing results leave the library as it was.
    EXPECT_TRUE(Searcher->MatchIndex.IsCurrent(m));
    ASSERT_TRUE(SearchToEnd("second"));
    Searcher->ClearResults();
    EXPECT_TRUE(Searcher->MatchIndex.IsCurrent(m));
    s->SetTitle("Renamed");
    EXPECT_FALSE(Searcher->MatchIndex.IsCurrent(m));
    EXPECT_TRUE(Searcher->MatchIndex.Refresh(m));
    EXPECT_FALSE(Searcher->MatchIndex.Refresh(m));
    // Moved to another album: the album's texts are the new album's.
    TKvoSongItem* other = Add("b/3.mp3", "Third", "B", "Elsewhere", "2011");
    s->SetAlbumId(other->AlbumId());
    ASSERT_TRUE(SearchToEnd("elsewhere"));
    EXPECT_EQ(Searcher->SongResultCount(), 2);
}

// A load changes the texts of many thousands of items in one batch: the
// prepared texts learn of it once, when the batch ends, and are made again.
TEST_F(SongSearcherTest, TextsChangedInABatchMakeTheIndexOldWhenTheBatchEnds) {
    TKvoSongItem* s = Add("a/1.mp3", "First", "A", "X");
    ASSERT_TRUE(SearchToEnd("first"));
    TKvoMediaManager* m = L->MediaManager.get();
    const uint64_t epoch = KvoTextEpoch();
    {
        const TKvoItemBatch outer;
        {
            const TKvoItemBatch inner;
            s->SetTitle("Renamed");
            s->SetTitle("Renamed again");
        }
        EXPECT_EQ(KvoTextEpoch(), epoch);
    }
    EXPECT_EQ(KvoTextEpoch(), epoch + 1);
    EXPECT_FALSE(Searcher->MatchIndex.IsCurrent(m));
    ASSERT_TRUE(SearchToEnd("renamed again"));
    EXPECT_EQ(SongTitles(), QStringList{"1:Renamed again"});
    // A batch that changes no text leaves the prepared texts current.
    { const TKvoItemBatch idle; }
    EXPECT_EQ(KvoTextEpoch(), epoch + 1);
    EXPECT_TRUE(Searcher->MatchIndex.IsCurrent(m));
    // Outside a batch a change counts at once.
    s->SetTitle("Third");
    EXPECT_EQ(KvoTextEpoch(), epoch + 2);
}

TEST_F(SongSearcherTest, ChangesMadeWhileTheSearchRunsAreSeenByItsLaterBatches) {
    std::vector<TKvoSongItem*> songs;
    for (int i = 0; i < 20; ++i)
        songs.push_back(Add(QStringLiteral("d/%1.mp3").arg(i), QStringLiteral("Tune %1").arg(i), "A", "X"));
    Searcher->BatchSize = 1;
    bool changed = false;
    Searcher->OnFoundSong = [&](TUltraComponent*, TKvoSongSearcherSongItem*) {
        if (changed) return;
        changed = true;
        songs[19]->SetTitle("Hidden");
        Add("d/new.mp3", "Tune New", "A", "X");
    };
    ASSERT_TRUE(SearchToEnd("tune"));
    const QStringList found = SongTitles();
    EXPECT_FALSE(found.contains("1:Hidden"));
    EXPECT_TRUE(found.contains("1:Tune New"));
    EXPECT_EQ(found.size(), 20);
}

TEST_F(SongSearcherTest, AKeywordInEverySongIsRecordedInShortHandOversEachSongOnce) {
    // More songs than two of the steps a batch is cut into, and no time for
    // more than one step per batch: the search must go on where each ended.
    constexpr int kSongs = 2100;
    for (int i = 0; i < kSongs; ++i)
        Add(QStringLiteral("d%1/s.mp3").arg(i), QStringLiteral("Tune %1").arg(i), "A", "X");
    Searcher->BatchNs = 0;
    // A found song is reported for each of the two trees, song and album.
    QHash<int32_t, int> reported;
    Searcher->OnFoundSong = [&](TUltraComponent*, TKvoSongSearcherSongItem* n) { ++reported[n->Song()->SongId]; };
    Searcher->Search("tune");
    // The first batch ran at once and stopped short of the whole library.
    EXPECT_GT(reported.size(), 0);
    EXPECT_LT(reported.size(), kSongs);
    const int before = Done;
    ASSERT_TRUE(zyntest::WaitFor([&] { return Done > before; }));
    EXPECT_EQ(reported.size(), kSongs);
    EXPECT_TRUE(std::all_of(reported.cbegin(), reported.cend(), [](int n) { return n == 2; }));
    EXPECT_EQ(Searcher->SongResultCount(), kSongs);
    EXPECT_EQ(Searcher->NowData->HitCount, kSongs);
    EXPECT_FALSE(Searcher->Searching);
    zyntest::Pump(20);
    EXPECT_EQ(Done, before + 1);
}

namespace {

// Enough songs for several slices: a slice with no time left stops at the
// next few hundred songs.
constexpr int kSliceSongs = 700;

class SlicedIndexTest : public SongSearcherTest {
protected:
    void AddMany() {
        for (int i = 0; i < kSliceSongs; ++i)
            Songs.push_back(Add(QStringLiteral("s/%1.mp3").arg(i), QStringLiteral("Piece %1").arg(i),
                                QStringLiteral("Band %1").arg(i % 7), QStringLiteral("Disc %1").arg(i % 13), "1999"));
    }
    // Every song's prepared texts are the ones its own texts fold to now.
    void ExpectIndexMatchesLibrary(const TKvoSongMatchIndex& Index, const char* What) {
        TKvoAllSongLinks* songs = L->MediaManager->Songs();
        ASSERT_EQ(Index.SongCount(), songs->SongCount()) << What;
        for (int i = 0; i < Index.SongCount(); ++i) {
            TKvoSongItem* s = songs->GetSong(i);
            ASSERT_EQ(Index.Song(i), s) << What << " " << i;
            ASSERT_EQ(Index.MatchTextOf(i), TKvoSongSearcher::SongMatchText(s)) << What << " " << i;
            ASSERT_EQ(Index.PathOf(i), s->GetFileItem()->FileName().toUpper()) << What << " " << i;
        }
    }
    std::vector<TKvoSongItem*> Songs;
};

TEST_F(SlicedIndexTest, SlicesWithTheLibraryChangingBetweenThemEndAsTheLibraryIs) {
    AddMany();
    TKvoMediaManager* m = L->MediaManager.get();
    struct Case {
        const char* What;
        std::function<void()> Change;  // made after the first slice
    };
    int n = 0;
    const Case cases[] = {
        {"nothing", [] {}},
        {"a folded song renamed", [&] { Songs[3]->SetTitle(QStringLiteral("Renamed %1").arg(++n)); }},
        {"a song added",
         [&] { Songs.push_back(Add(QStringLiteral("s/new%1.mp3").arg(++n), "Late", "Band 1", "Disc 1")); }},
        {"a folded song deleted",
         [&] {
             L->DeleteSong(Songs[1]->SongId);
             Songs.erase(Songs.begin() + 1);
         }},
    };
    for (const Case& c : cases) {
        TKvoSongMatchIndex index;
        // No time at all: each slice folds the fewest songs it can.
        ASSERT_FALSE(index.Continue(m, 0)) << c.What;
        c.Change();
        int slices = 1;
        while (!index.Continue(m, 0)) ASSERT_LT(++slices, 100) << c.What;
        EXPECT_GE(slices, 2) << c.What;
        EXPECT_TRUE(index.IsCurrent(m)) << c.What;
        ExpectIndexMatchesLibrary(index, c.What);
        // Finished and current: another call makes nothing again.
        EXPECT_TRUE(index.Continue(m, 0)) << c.What;
        EXPECT_FALSE(index.Refresh(m)) << c.What;
    }
}

TEST_F(SlicedIndexTest, AnAlbumChangedDuringTheSlicesIsSeenByTheNextSearch) {
    AddMany();
    TKvoMediaManager* m = L->MediaManager.get();
    Searcher->PrepareIndexWhenIdle();
    ASSERT_FALSE(Searcher->MatchIndex.Continue(m, 0));
    // Genres are an open field: no epoch moves when they change.
    TKvoAlbumItem* album = Songs[0]->GetAlbumItem();
    album->Genres = QStringLiteral("Zydeco");
    const auto inAlbum =
        std::count_if(Songs.begin(), Songs.end(), [&](TKvoSongItem* s) { return s->GetAlbumItem() == album; });
    ASSERT_GT(inAlbum, 1);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !Searcher->IndexPending(); }));
    ASSERT_TRUE(SearchToEnd("zydeco"));
    EXPECT_EQ(Searcher->SongResultCount(), inAlbum);
    ExpectIndexMatchesLibrary(Searcher->MatchIndex, "genre");
}

// A scan adds songs all the time: slices that started over on each change
// would keep the program busy for nothing. They stop, and the search that
// comes makes the index as the library is then.
TEST_F(SlicedIndexTest, IdleSlicesStopWhenTheLibraryChangesUnderThem) {
    AddMany();
    Searcher->IndexSliceNs = 0;
    Searcher->PrepareIndexWhenIdle();
    // The slices the idle time runs, one by one.
    ASSERT_TRUE(Searcher->PrepareIndexSlice());
    ASSERT_TRUE(Searcher->MatchIndex.Building());
    Add("s/scanned.mp3", "Piece Scanned", "Band 1", "Disc 1");
    EXPECT_FALSE(Searcher->PrepareIndexSlice());
    EXPECT_FALSE(Searcher->IndexPending());
    EXPECT_FALSE(Searcher->MatchIndex.IsCurrent(L->MediaManager.get()));
    ASSERT_TRUE(SearchToEnd("piece scanned"));
    EXPECT_EQ(Searcher->SongResultCount(), 1);
    ExpectIndexMatchesLibrary(Searcher->MatchIndex, "scan");
}

// Asked again for a library changed since the index was made (a library
// opened anew), the idle slices make it whole.
TEST_F(SlicedIndexTest, IdleSlicesRemakeAnIndexOfAnEarlierLibrary) {
    AddMany();
    ASSERT_TRUE(SearchToEnd("piece 1"));
    Add("s/later.mp3", "Piece Later", "Band 2", "Disc 2");
    Searcher->IndexSliceNs = 0;
    Searcher->PrepareIndexWhenIdle();
    ASSERT_TRUE(zyntest::WaitFor([&] { return !Searcher->IndexPending(); }));
    EXPECT_TRUE(Searcher->MatchIndex.IsCurrent(L->MediaManager.get()));
    ExpectIndexMatchesLibrary(Searcher->MatchIndex, "remade");
}

TEST_F(SlicedIndexTest, ASearchTypedWhileTheIndexIsMadeInIdleTimeFindsEverySong) {
    AddMany();
    Searcher->PrepareIndexWhenIdle();
    ASSERT_TRUE(Searcher->IndexPending());
    // Piece 7, 70..79 and 700.. (none): 11 songs.
    ASSERT_TRUE(SearchToEnd("piece 7"));
    EXPECT_EQ(Searcher->SongResultCount(), 11);
    ExpectIndexMatchesLibrary(Searcher->MatchIndex, "search");
    ASSERT_TRUE(zyntest::WaitFor([&] { return !Searcher->IndexPending(); }));
    EXPECT_TRUE(Searcher->MatchIndex.IsCurrent(L->MediaManager.get()));
}

}  // namespace
