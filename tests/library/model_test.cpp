// The library model in memory: orders of the compare modes, name look-ups,
// the habits lists' add and limit rules, references and what happens to
// every list holding a song when the song is deleted.
#include "librarytestsupport.h"

#include "library/kvoselectedsongitem.h"

#include <map>

class ModelTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        M = NewManager();
        M->LoadLibrary();
    }
    TKvoSongItem* AddSong(const QString& Title, int ArtistId = 0, int AlbumId = 0, int FileId = 0) {
        TKvoSongItem* s = M->Songs()->NewSong();
        s->SetTitle(Title);
        s->SetArtistId(ArtistId);
        s->SetAlbumId(AlbumId);
        s->SetFileId(FileId);
        M->Songs()->AddSong(s);
        return s;
    }
    TKvoFileItem* AddFile(const QString& Name) {
        TKvoFileItem* f = M->Files()->NewFile();
        f->SetFileName(Name);
        M->Files()->AddFile(f);
        return f;
    }
    TKvoMediaManager* M = nullptr;
};

TEST_F(ModelTest, SongsOrderByTitleThenArtistAndAlbumKeys) {
    TKvoSongItem* a10 = AddSong(QStringLiteral("Song"), 10, 1);
    TKvoSongItem* a2 = AddSong(QStringLiteral("song"), 2, 1);
    TKvoSongItem* bare = AddSong(QStringLiteral("SONG"));
    ASSERT_EQ(M->Songs()->SongCount(), 3);
    // Ids are compared as numbers: artist 2 before artist 10; a song
    // without an artist first.
    EXPECT_EQ(M->Songs()->GetSong(0), bare);
    EXPECT_EQ(M->Songs()->GetSong(1), a2);
    EXPECT_EQ(M->Songs()->GetSong(2), a10);
    // Stored items compare both ways alike.
    for (auto* x : {a10, a2, bare})
        for (auto* y : {a10, a2, bare}) {
            const int c = x->Compare(y), d = y->Compare(x);
            EXPECT_EQ(c > 0, d < 0);
            EXPECT_EQ(c == 0, x == y);
        }
}

TEST_F(ModelTest, CompareModesOfTheCollections) {
    TKvoAllArtistLinks* artists = M->Artists();
    struct Case {
        QString Name;
        TKvoArtistItemType Type;
    };
    for (const Case& c : {Case{QStringLiteral("Beyond"), aitLocalFile}, Case{QStringLiteral("abba"), aitLocalFile},
                          Case{QStringLiteral("Zed"), aitInternet}}) {
        TKvoArtistItem* a = M->NewArtist();
        a->SetArtistName(c.Name);
        a->ArtistType = c.Type;
        artists->AddArtist(a);
    }
    // Mode 1: type, then name.
    EXPECT_EQ(artists->GetArtist(0)->ArtistName(), QStringLiteral("Zed"));
    EXPECT_EQ(artists->GetArtist(1)->ArtistName(), QStringLiteral("abba"));
    struct Probe {
        QString Name;
        TKvoArtistItemType Type;
        bool Found;
    };
    const Probe probes[] = {{QStringLiteral("ABBA"), aitNone, true},
                            {QStringLiteral("ABBA"), aitLocalFile, true},
                            {QStringLiteral("ABBA"), aitInternet, false},
                            {QStringLiteral("zed"), aitNone, true},
                            {QStringLiteral("Nobody"), aitNone, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(artists->IndexOfArtistName(p.Name, p.Type) >= 0, p.Found) << p.Name.toStdString() << p.Type;
    EXPECT_EQ(artists->FindArtistById(2)->ArtistName(), QStringLiteral("abba"));

    // Mode 0 orders by id; any other mode cannot order.
    TKvoArtistItem* a = artists->GetArtist(1);
    TKvoArtistItem* b = artists->GetArtist(2);
    artists->Tag = 0;
    ASSERT_EQ(a->ArtistType, b->ArtistType);
    EXPECT_EQ(a->Compare(b) > 0, a->ArtistId > b->ArtistId);
    artists->Tag = 7;
    EXPECT_EQ(a->Compare(b), UltraNotComparable);
    artists->Tag = 1;

    // Files: a probe path matches in any letter case; folders keep title
    // and path apart.
    AddFile(QStringLiteral("/Music/One.mp3"));
    AddFile(QStringLiteral("/Music/Two.mp3"));
    EXPECT_EQ(M->Files()->IndexOfFileName(QStringLiteral("/MUSIC/two.MP3")), 1);
    EXPECT_LT(M->Files()->IndexOfFileName(QStringLiteral("/Music/Three.mp3")), 0);
    for (const char* path : {"/a", "/b", "/A"}) {
        TKvoDirectoryItem* d = M->NewDirectory();
        d->SetDirTitle(QStringLiteral("Same"));
        d->SetDirectory(QString::fromLatin1(path));
        M->Directories()->AddDirectory(d);
    }
    EXPECT_EQ(M->Directories()->GetDirectoryCount(), 2);  // "/A" equals "/a" ignoring case
    EXPECT_GE(M->Directories()->IndexOfDirectory(QStringLiteral("same"), QStringLiteral("/B")), 0);

    // Albums: by name alone or of one artist.
    for (int artist : {3, 1}) {
        TKvoAlbumItem* al = M->Albums()->NewAlbum();
        al->SetAlbumName(QStringLiteral("Greatest"));
        al->SetArtistId(artist);
        M->Albums()->AddAlbum(al);
    }
    EXPECT_EQ(M->Albums()->IndexOfAlbum(0, QStringLiteral("GREATEST")), 0);
    EXPECT_EQ(M->Albums()->IndexOfAlbum(3, QStringLiteral("greatest")), 1);
    EXPECT_LT(M->Albums()->IndexOfAlbum(2, QStringLiteral("greatest")), 0);
}

TEST_F(ModelTest, ListsKeepDistinctSongsOfEqualTitlesButAlbumsOnePerTitle) {
    TKvoSongItem* a = AddSong(QStringLiteral("Intro"), 1, 1);
    TKvoSongItem* b = AddSong(QStringLiteral("INTRO"), 2, 2);
    TKvoPlaylistItems* list = M->NewPlaylist();
    list->Rename(QStringLiteral("Mix"));
    M->Playlists()->AddPlaylist(list);
    EXPECT_EQ(list->AddSongs({a, b, a}), 0);
    EXPECT_EQ(list->GetCount(), 2);  // the same song again is refused

    TKvoGenreItems* g = M->Genres()->NewGenre();
    g->SetTitle(QStringLiteral("Pop"));
    M->Genres()->AddGenre(g);
    for (auto* s : {a, b}) {
        TKvoRefSongItem* r = g->NewSongRef(g);
        r->SetSongId(s->SongId);
        g->AddSongRef(r);
    }
    EXPECT_EQ(g->GetSongCount(), 2);

    TKvoAlbumItem* album = M->Albums()->NewAlbum();
    M->Albums()->AddAlbum(album);
    int first = -1;
    for (auto* s : {a, b}) {
        TKvoRefSongItem* r = album->NewSongRef(album);
        r->SetSongId(s->SongId);
        const int at = album->AddSongRef(r);
        if (first < 0) first = at;
        else EXPECT_EQ(at, first);
    }
    EXPECT_EQ(album->GetSongCount(), 1);
}

TEST_F(ModelTest, HabitsRulesTable) {
    TKvoFileItem* f = AddFile(QStringLiteral("/m/a.mp3"));
    TKvoSongItem* s = AddSong(QStringLiteral("A"), 1, 1, f->FileId);
    TKvoAllMyHabitsLinks* h = M->MyHabits();
    // Three plays: one recently played entry at the top, one top hit of 3.
    for (int i = 0; i < 3; ++i) {
        TKvoRecentlyPlayedSongItem* r = M->NewRecentlyPlayedEntry();
        r->SongItem()->SetSongId(s->SongId);
        h->RecentlyPlayedSongs()->AddEntry(r);
        TKvoTopHitsSongItem* t = M->NewTopHitsSongEntry();
        t->SongItem()->SetSongId(s->SongId);
        h->TopHitsSongs()->AddHit(t);
    }
    EXPECT_EQ(h->RecentlyPlayedSongs()->GetCount(), 1);
    ASSERT_EQ(h->TopHitsSongs()->GetCount(), 1);
    EXPECT_EQ(h->TopHitsSongs()->GetItem(0)->HitCount, 3);
    // Favourites take a song once.
    auto fav = [&] {
        TKvoMyFavoriteSongItem* e = h->MyFavoriteSongs()->NewEntry();
        e->SongItem()->SetSongId(s->SongId);
        return h->MyFavoriteSongs()->AddEntry(e);
    };
    EXPECT_EQ(fav(), 0);
    EXPECT_EQ(fav(), -1);

    struct Limit {
        int Set, Max, Real;
    };
    for (const Limit& l : {Limit{0, 1, 17}, Limit{20000, 10000, 10016}, Limit{50, 50, 66}}) {
        h->TopHitsSongs()->SetMaxCount(l.Set);
        EXPECT_EQ(h->TopHitsSongs()->MaxCount(), l.Max);
        EXPECT_EQ(h->TopHitsSongs()->RealCount(), l.Real);
    }
    h->TopHitsSongs()->SetRealCount(66);
    EXPECT_EQ(h->TopHitsSongs()->MaxCount(), 50);

    // The recently played list keeps MaxCount entries; top hits keep
    // RealCount and show MaxCount.
    for (int i = 0; i < 70; ++i) {
        TKvoFileItem* fi = AddFile(QStringLiteral("/m/%1.mp3").arg(i));
        TKvoSongItem* si = AddSong(QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')), 1, 1, fi->FileId);
        TKvoRecentlyPlayedSongItem* r = M->NewRecentlyPlayedEntry();
        r->SongItem()->SetSongId(si->SongId);
        h->RecentlyPlayedSongs()->AddEntry(r);
        TKvoTopHitsSongItem* t = M->NewTopHitsSongEntry();
        t->SongItem()->SetSongId(si->SongId);
        h->TopHitsSongs()->AddHit(t);
    }
    EXPECT_EQ(h->RecentlyPlayedSongs()->GetCount(), 50);
    EXPECT_EQ(h->TopHitsSongs()->GetCount(), 66);
    EXPECT_EQ(h->TopHitsSongs()->GetShownCount(), 50);
    EXPECT_EQ(h->TopHitsSongs()->GetItem(0)->Song(), s);  // 3 hits stay first
    EXPECT_EQ(h->TopHitsSongs()->GetItem(50), nullptr);

    // Hit times keep their day only through a save.
    h->TopHitsSongs()->GetItem(0)->HitTime = QDateTime(QDate(2006, 5, 12), QTime(15, 30));
    M->SaveLibrary(false);
    M = NewManager();
    M->LoadLibrary();
    EXPECT_EQ(M->MyHabits()->TopHitsSongs()->GetItem(0)->HitTime, QDateTime(QDate(2006, 5, 12), QTime(0, 0)));
    EXPECT_EQ(M->MyHabits()->RecentlyPlayedSongs()->GetCount(), 50);
}

TEST_F(ModelTest, DeletingASongLeavesNoListReachingIt) {
    TKvoFileItem* f = AddFile(QStringLiteral("/m/a.mp3"));
    TKvoSongItem* s = AddSong(QStringLiteral("Gone"), 1, 1, f->FileId);
    f->SongId = s->SongId;
    TKvoSongItem* keep = AddSong(QStringLiteral("Kept"), 1, 1);
    const int id = s->SongId;
    TKvoAlbumItem* album = M->Albums()->NewAlbum(1);
    M->Albums()->AddAlbum(album);
    TKvoGenreItems* g = M->Genres()->NewGenre();
    M->Genres()->AddGenre(g);
    TKvoCombineAlbumItem* c = M->NewCombineAlbum();
    M->CombineAlbums()->AddCombineAlbum(c);
    for (TUltraLinkObject* holder : std::initializer_list<TUltraLinkObject*>{album, g, c})
        for (auto* song : {s, keep}) {
            auto* r = new TKvoRefSongItem(holder);
            r->SetSongId(song->SongId);
            holder->AddOwned(std::unique_ptr<TKvoRefSongItem>(r));
        }
    TKvoPlaylistItems* list = M->NewPlaylist();
    M->Playlists()->AddPlaylist(list);
    list->AddSongs({s, keep});
    TKvoAllMyHabitsLinks* h = M->MyHabits();
    TKvoMyFavoriteSongItem* fav = h->MyFavoriteSongs()->NewEntry();
    fav->SongItem()->SetSongId(id);
    h->MyFavoriteSongs()->AddEntry(fav);
    TKvoTopHitsSongItem* top = M->NewTopHitsSongEntry();
    top->SongItem()->SetSongId(id);
    h->TopHitsSongs()->AddHit(top);
    TKvoSelectedSongItem selected;
    auto* sel = selected.NewEntry(&selected);
    sel->SetSong(s);
    selected.AddEntry(sel);
    EXPECT_EQ(f->GetSongItem(), s);
    EXPECT_EQ(s->BackRefCount(), 6);  // album, genre, combined album, playlist, favourite, top hit

    // Without removing its habits first: nothing may reach the freed song.
    M->Songs()->Delete(M->Songs()->IndexOf(s));
    EXPECT_EQ(album->GetSongCount(), 1);
    EXPECT_EQ(g->GetSongCount(), 1);
    EXPECT_EQ(c->SongCount(), 1);
    EXPECT_EQ(album->GetSong(0), keep);
    EXPECT_EQ(f->GetSongItem(), nullptr);
    EXPECT_EQ(sel->Song(), nullptr);
    EXPECT_EQ(selected.IndexOfSongId(id), -1);
    for (int i = 0; i < list->GetCount(); ++i) {
        TKvoSongItem* x = list->GetItem(i)->SongItem()->GetSongItem();
        EXPECT_TRUE(x == nullptr || x == keep);
    }
    EXPECT_EQ(h->MyFavoriteSongs()->GetEntry(0)->Song(), nullptr);
    EXPECT_EQ(h->TopHitsSongs()->GetEntry(0)->Song(), nullptr);
    // Habits removal passes over the entries it cannot resolve.
    EXPECT_NO_THROW(M->RemoveAlbumHabits(1));
    EXPECT_NO_THROW(M->RemoveArtistHabits(1));
    selected.RemoveDeadEntries();
    EXPECT_EQ(selected.GetCount(), 0);
    // Saving and freeing everything walks every list once more.
    M->SaveLibrary(false);
    M->FreeGroups();
    EXPECT_EQ(M->GroupCount(), 0);
}

TEST_F(ModelTest, RemovingTheHabitsOfAFileLeavesItsArtistEntry) {
    TKvoFileItem* f = AddFile(QStringLiteral("/m/a.mp3"));
    TKvoSongItem* s = AddSong(QStringLiteral("A"), 1, 1, f->FileId);
    TKvoAllMyHabitsLinks* h = M->MyHabits();
    TKvoMyFavoriteSongItem* fav = h->MyFavoriteSongs()->NewEntry();
    fav->SongItem()->SetSongId(s->SongId);
    h->MyFavoriteSongs()->AddEntry(fav);
    TKvoRecentlyPlayedSongItem* r = M->NewRecentlyPlayedEntry();
    r->SongItem()->SetSongId(s->SongId);
    h->RecentlyPlayedSongs()->AddEntry(r);
    TKvoTopHitsSongItem* t = M->NewTopHitsSongEntry();
    t->SongItem()->SetSongId(s->SongId);
    h->TopHitsSongs()->AddHit(t);
    TKvoTopHitsArtistItem* a = M->NewTopHitsArtistEntry();
    a->ArtistId = 1;
    a->Title = QStringLiteral("Artist");
    h->TopHitsArtists()->AddHit(a);
    M->RemoveFileHabits(f->FileId);
    EXPECT_EQ(h->MyFavoriteSongs()->GetCount(), 0);
    EXPECT_EQ(h->RecentlyPlayedSongs()->GetCount(), 0);
    EXPECT_EQ(h->TopHitsSongs()->GetCount(), 0);
    EXPECT_EQ(h->TopHitsArtists()->GetCount(), 1);
}

TEST_F(ModelTest, ReferencesResolveAndReport) {
    TKvoRefFileItem ref;
    try {
        ref.SetFileId(12);
        FAIL() << "no exception";
    } catch (const EUltraException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot get TFileItem from FileId : 12"));
    }
    TKvoRefSongItem song;
    EXPECT_THROW(song.Assign(&ref), EUltraException);
    TKvoRefAlbumItem album;
    EXPECT_THROW(album.SetAlbumId(5), EUltraException);
}

TEST_F(ModelTest, FilesSizeFollowsAddsAndDeletes) {
    const QString name = Dir.path() + QStringLiteral("/big.mp3");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(5000000);
    }
    int changes = 0;
    M->Files()->OnFilesSizeChanged = [&](TUltraComponent*) { ++changes; };
    TKvoFileItem* f = AddFile(name);
    EXPECT_EQ(M->Files()->FilesSize, 5000000);
    M->Files()->Delete(M->Files()->IndexOf(f));
    EXPECT_EQ(M->Files()->FilesSize, 0);
    EXPECT_EQ(changes, 2);
}

TEST_F(ModelTest, CoversFallBackWithoutLosingTheStoredName) {
    QDir().mkpath(Dir.path() + QStringLiteral("/AlbumCovers"));
    TKvoMediaShowResource res;
    M->Res = &res;
    TKvoAlbumItem* album = M->Albums()->NewAlbum(7);
    M->Albums()->AddAlbum(album);
    EXPECT_FALSE(album->HasCover());
    EXPECT_TRUE(album->CoverImage().isNull());
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(Dir.path() + QStringLiteral("/AlbumCovers/AlbumCover00000007.bmp"), "BMP"));
    album->SetCoverLoaded(false);
    EXPECT_TRUE(album->HasCover());
    // The default cover file that HasCover found is the picture shown.
    EXPECT_FALSE(album->CoverImage().isNull());
    EXPECT_TRUE(album->CoverLoaded());

    // A stored cover that cannot be decoded: the default file is shown,
    // the stored name stays.
    {
        QFile broken(Dir.path() + QStringLiteral("/AlbumCovers/broken.jpg"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture at all");
    }
    album->SetCoverFileName(QStringLiteral("broken.jpg"));
    album->SetCoverLoaded(false);
    EXPECT_TRUE(album->CoverImage().isNull());
    EXPECT_EQ(album->CoverFileName(), QStringLiteral("broken.jpg"));
    EXPECT_TRUE(album->HasCover());
    EXPECT_FALSE(album->CoverImage().isNull());
    M->Res = nullptr;
}

TEST_F(ModelTest, AlbumReferenceResolvedAgainIsRegisteredOnce) {
    TKvoArtistItem* artist = M->NewArtist();
    artist->SetArtistName(QStringLiteral("A"));
    M->Artists()->AddArtist(artist);
    TKvoAlbumItem* album = M->Albums()->NewAlbum();
    album->SetAlbumName(QStringLiteral("X"));
    album->SetArtistId(artist->ArtistId);
    M->Albums()->AddAlbum(album);
    artist->AddAlbumRef(M->NewAlbumRef(artist, album->AlbumId));
    // Every freed item makes cached links resolve again.
    for (int i = 0; i < 3; ++i) {
        delete M->Files()->NewFile();
        ASSERT_EQ(artist->IndexOfAlbumName(QStringLiteral("x")), 0);
    }
    EXPECT_EQ(album->BackRefs().size(), 1u);
    // Freeing the artist and then the album touches no freed reference.
    M->Artists()->Delete(M->Artists()->IndexOf(artist));
    EXPECT_TRUE(album->BackRefs().empty());
    M->Albums()->Delete(M->Albums()->IndexOf(album));
}

// A reference is registered with the song it names once, however often its
// link goes stale and resolves again, and moves with it when it names
// another song meanwhile: deleting a song deletes exactly the references
// that name it then, and a freed reference leaves no song reaching it.
TEST_F(ModelTest, SongReferencesFollowTheSongTheyNameAcrossStaleLinks) {
    TKvoSongItem* first = AddSong(QStringLiteral("First"));
    TKvoSongItem* second = AddSong(QStringLiteral("Second"));
    const int secondId = second->SongId;
    // One reference in each of three genres (a genre lists a song once).
    std::vector<TKvoGenreItems*> genres;
    std::vector<TKvoRefSongItem*> refs;
    for (int i = 0; i < 3; ++i) {
        TKvoGenreItems* genre = M->Genres()->NewGenre();
        genre->SetTitle(QStringLiteral("Genre %1").arg(i));
        M->Genres()->AddGenre(genre);
        ASSERT_NE(M->Genres()->AddState, 2) << "two genres of one name";
        auto* r = new TKvoRefSongItem(genre);
        r->SetSongId(first->SongId);
        genre->AddOwned(std::unique_ptr<TKvoRefSongItem>(r));
        genres.push_back(genre);
        refs.push_back(r);
    }
    for (int i = 0; i < 3; ++i) {
        delete M->Files()->NewFile();  // every freed item makes links stale
        for (TKvoRefSongItem* r : refs) ASSERT_EQ(r->GetSongItem(), first);
    }
    EXPECT_EQ(first->BackRefCount(), 3);
    EXPECT_EQ(second->BackRefCount(), 0);

    // Renamed to the second song while its link is stale.
    delete M->Files()->NewFile();
    refs[1]->SetSongId(secondId);
    EXPECT_EQ(refs[1]->GetSongItem(), second);
    EXPECT_EQ(first->BackRefCount(), 2);
    EXPECT_EQ(second->BackRefCount(), 1);
    // And back, with its link fresh.
    ASSERT_EQ(refs[1]->GetSongItem(), second);
    refs[1]->SetSongId(first->SongId);
    EXPECT_EQ(refs[1]->GetSongItem(), first);
    refs[1]->SetSongId(secondId);
    EXPECT_EQ(refs[1]->GetSongItem(), second);
    // Given the first song's id again by assignment, while stale.
    TKvoRefSongItem copy;
    copy.SetSongId(first->SongId);
    delete M->Files()->NewFile();
    refs[2]->Assign(&copy);
    EXPECT_EQ(first->BackRefCount(), 3);  // refs[0], refs[2] and the copy
    EXPECT_EQ(second->BackRefCount(), 1);

    // A reference freed from its list unregisters itself.
    genres[0]->Delete(genres[0]->IndexOf(refs[0]));
    EXPECT_EQ(first->BackRefCount(), 2);
    // Deleting the second song deletes the one reference that names it.
    M->Songs()->Delete(M->Songs()->IndexOf(second));
    EXPECT_EQ(genres[1]->GetCount(), 0);
    ASSERT_EQ(genres[2]->GetCount(), 1);
    EXPECT_EQ(static_cast<TKvoRefSongItem*>(genres[2]->GetItem(0))->GetSongItem(), first);
    EXPECT_EQ(M->Songs()->FindSongById(secondId), nullptr);
}

// A file names its song and folder by id, and a song its file: changing the
// id (the file's are plain fields) is seen at once, with nothing cached to
// keep the old item.
TEST_F(ModelTest, FilesAndSongsResolveTheIdsTheyHoldNow) {
    TKvoFileItem* file = AddFile(QStringLiteral("/music/a.mp3"));
    TKvoFileItem* other = AddFile(QStringLiteral("/music/b.mp3"));
    TKvoSongItem* first = AddSong(QStringLiteral("First"), 0, 0, file->FileId);
    TKvoSongItem* second = AddSong(QStringLiteral("Second"));
    file->SongId = first->SongId;
    ASSERT_EQ(file->GetSongItem(), first);
    ASSERT_EQ(first->GetFileItem(), file);
    file->SongId = second->SongId;
    EXPECT_EQ(file->GetSongItem(), second);
    first->SetFileId(other->FileId);
    EXPECT_EQ(first->GetFileItem(), other);
    M->Files()->Delete(M->Files()->IndexOf(other));
    EXPECT_EQ(first->GetFileItem(), nullptr);
    M->Songs()->Delete(M->Songs()->IndexOf(second));
    EXPECT_EQ(file->GetSongItem(), nullptr);
}

// A collection takes its children into its id index as it reads them. The
// switch stored with it decides: stored off, the loaded collection finds no
// id; stored on but read into a collection whose index was off, every id is
// found all the same.
TEST_F(ModelTest, ACollectionLoadsItsIdIndexAsItsStoredSwitchSays) {
    std::vector<int> ids;
    for (int i = 0; i < 50; ++i) ids.push_back(AddSong(QStringLiteral("Song %1").arg(i))->SongId);
    const QString on = Dir.filePath(QStringLiteral("on.dat")), off = Dir.filePath(QStringLiteral("off.dat"));
    M->Songs()->SaveToFile(on);
    M->Songs()->SetTextIndexDisabled(true);
    M->Songs()->SaveToFile(off);
    M->Songs()->SetTextIndexDisabled(false);
    M->Songs()->RebuildTextIndex();

    TKvoAllSongLinks fromOn, fromOff, offBefore;
    fromOn.LoadFromFile(on);
    fromOff.LoadFromFile(off);
    offBefore.SetTextIndexDisabled(true);
    offBefore.LoadFromFile(on);
    ASSERT_EQ(fromOn.GetCount(), 50);
    ASSERT_EQ(fromOff.GetCount(), 50);
    EXPECT_TRUE(fromOff.TextIndexDisabled());
    EXPECT_FALSE(offBefore.TextIndexDisabled());
    for (int id : ids) {
        ASSERT_TRUE(fromOn.FindSongById(id)) << id;
        EXPECT_EQ(fromOn.FindSongById(id)->SongId, id);
        EXPECT_EQ(fromOff.FindSongById(id), nullptr) << id;
        ASSERT_TRUE(offBefore.FindSongById(id)) << id;
        EXPECT_EQ(offBefore.FindSongById(id)->SongId, id);
    }
    // Read again over itself: the index holds the new children only.
    fromOn.LoadFromFile(on);
    for (int id : ids) EXPECT_GE(fromOn.IndexOf(fromOn.FindSongById(id)), 0) << id;
}

// Songs are found by id whether their ids run on without gaps or lie far
// apart, whichever came first, and a deleted song is no longer found while
// the others still are.
TEST_F(ModelTest, SongsFoundByIdNearAndFar) {
    TKvoAllSongLinks* songs = M->Songs();
    auto add = [&](int Id) {
        TKvoSongItem* s = songs->NewSong(Id);
        s->SetTitle(QStringLiteral("Song %1").arg(Id));
        songs->AddSong(s);
        return s;
    };
    // A far id first, then running ids that grow past it, then far ones
    // again.
    std::map<int, TKvoSongItem*> made;
    for (int id : {200, 7000000}) made[id] = add(id);
    for (int id = 1; id <= 300; ++id)
        if (!made.count(id)) made[id] = add(id);
    for (int id : {1000000, 2147483647}) made[id] = add(id);
    // More far ids than a short list holds.
    for (int k = 0; k < 20; ++k) made[3000000 + k * 7919] = add(3000000 + k * 7919);
    for (const auto& [id, song] : made) ASSERT_EQ(songs->FindSongById(id), song) << id;
    for (int id : {0, -1, 301, 999999}) EXPECT_EQ(songs->FindSongById(id), nullptr) << id;

    for (int id : {200, 150, 1, 1000000, 3000000 + 5 * 7919}) {
        songs->Delete(songs->IndexOf(made[id]));
        made.erase(id);
        EXPECT_EQ(songs->FindSongById(id), nullptr) << id;
    }
    for (const auto& [id, song] : made) ASSERT_EQ(songs->FindSongById(id), song) << id;
    // Saved and read back: the same songs under the same ids.
    M->SaveLibrary(false);
    std::map<int, QString> titles;
    for (const auto& [id, song] : made) titles[id] = song->Title();
    made.clear();
    TKvoMediaManager* again = NewManager();
    again->LoadLibrary();
    ASSERT_EQ(again->Songs()->SongCount(), static_cast<int>(titles.size()));
    for (const auto& [id, title] : titles) {
        TKvoSongItem* s = again->Songs()->FindSongById(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(s->Title(), title);
    }
    EXPECT_EQ(again->Songs()->FindSongById(200), nullptr);
}

// Combined albums are found by name through a table of their title keys;
// whatever changes the list, the answer is the first position a walk down
// the list finds, also when several albums share a key.
TEST_F(ModelTest, CombinedAlbumNameLookUpFollowsEveryChangeOfTheList) {
    TKvoAllCombineAlbumLinks* c = M->CombineAlbums();
    auto add = [&](const QString& Name) {
        TKvoCombineAlbumItem* item = c->NewCombineAlbum();
        item->SetAlbumName(Name);
        c->AddCombineAlbum(item);
        if (c->AddState == 2) delete item;
    };
    auto walk = [&](const QString& Name) {
        const QByteArray key = KvoSortKey(Name);
        for (int i = 0; i < c->GetCount(); ++i)
            if (c->GetCombineAlbum(i)->TitleKey() == key) return i;
        return -1;
    };
    const QStringList probes = {QStringLiteral("Alpha"),      QStringLiteral("ALPHA"),
                                QStringLiteral("beta"),       QStringLiteral("Gamma"),
                                QStringLiteral("Delta"),      QStringLiteral("\u00c4rger"),
                                QStringLiteral("\u00e4rger"), QStringLiteral("Zeta"),
                                QStringLiteral("Missing"),    QString()};
    const QString file = Dir.filePath(QStringLiteral("combined.dat"));
    struct Step {
        const char* What;
        std::function<void()> Do;
    };
    const std::vector<Step> steps = {
        {"added in order",
         [&] {
             for (const char* n : {"Gamma", "Alpha", "Beta"}) add(QString::fromLatin1(n));
         }},
        {"an equal name refused", [&] { add(QStringLiteral("ALPHA")); }},
        {"non-ASCII name added", [&] { add(QStringLiteral("\u00c4rger")); }},
        {"retitled without sorting, to a key already present",
         [&] { c->GetCombineAlbum(c->GetCount() - 1)->SetAlbumName(QStringLiteral("alpha")); }},
        {"retitled without sorting, to a new key",
         [&] { c->GetCombineAlbum(0)->SetAlbumName(QStringLiteral("Delta")); }},
        {"renamed, list sorted again", [&] { c->GetCombineAlbum(1)->Rename(QStringLiteral("Zeta")); }},
        {"children swapped in place", [&] { c->ExchangeItems(0, c->GetCount() - 1); }},
        {"sorted", [&] { c->Sort(); }},
        {"inserted at the front of an unsorted list",
         [&] {
             c->Sorted = false;
             TKvoCombineAlbumItem* item = c->NewCombineAlbum();
             item->SetAlbumName(QStringLiteral("Beta"));
             c->Insert(0, item);
             c->Sorted = true;
         }},
        {"child replaced in place",
         [&] {
             TKvoCombineAlbumItem* item = c->NewCombineAlbum();
             item->SetAlbumName(QStringLiteral("\u00e4rger"));
             c->SetItem(0, item);
         }},
        {"child changed from another",
         [&] {
             TKvoCombineAlbumItem source;
             source.SetAlbumName(QStringLiteral("Gamma"));
             c->ChangeItem(c->GetCount() - 1, &source);
         }},
        {"first deleted", [&] { c->Delete(0); }},
        {"one extracted", [&] { c->Extract(1); }},
        {"saved and read back over itself",
         [&] {
             c->SaveToFile(file);
             c->LoadFromFile(file);
         }},
        {"cleared", [&] { c->Clear(); }},
        {"added after clearing", [&] { add(QStringLiteral("beta")); }},
    };
    for (const Step& step : steps) {
        step.Do();
        for (const QString& name : probes)
            EXPECT_EQ(c->IndexOfAlbumName(name), walk(name)) << step.What << ": " << name.toStdString();
    }
}
