// The library is read with some collections on threads of their own. What
// it gives must be exactly what reading the collections one after another
// gives: the same data, the same references registered with each song and
// album, the same ids handed out next. Items made on those threads and freed
// on the main thread give their room back.
#include "librarytestsupport.h"

#include "../../bench/benchlibrary.h"
#include "library/kvoalbumitem.h"
#include "library/kvorefitems.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"

#include <QHash>
#include <QThread>
#include <thread>

namespace {

class ReadTogetherTest : public LibraryFolderTest {
protected:
    // The generated library of Shape, saved in the library folder.
    void WriteLibrary(const BenchLibraryShape& Shape) {
        TKvoMediaManager* m = NewManager();
        m->LoadLibrary();
        BuildBenchLibrary(*m, Shape);
        m->SaveLibrary(false);
    }
};

// Everything the library holds, as comparable values.
struct TSnapshot {
    std::vector<std::pair<QString, QByteArray>> Files;
    std::vector<int> SongRefs, AlbumRefs;
    uint32_t Ids[7] = {};
    int32_t NextSongId = 0;
};

TSnapshot TakeSnapshot(TKvoMediaManager* M) {
    TSnapshot s;
    const TKvoLibraryImage image = M->SaveLibraryToMemory();
    for (const TKvoDataFileImage& f : image.Files) s.Files.emplace_back(f.FileName, f.Bytes);
    for (int i = 0; i < M->Songs()->GetCount(); ++i) s.SongRefs.push_back(M->Songs()->GetSong(i)->BackRefCount());
    for (int i = 0; i < M->Albums()->GetCount(); ++i)
        s.AlbumRefs.push_back(static_cast<int>(M->Albums()->GetAlbum(i)->BackRefs().size()));
    M->CopyIds(s.Ids);
    s.NextSongId = static_cast<int32_t>(M->MaxSongId);
    return s;
}

void ExpectSame(const TSnapshot& A, const TSnapshot& B) {
    ASSERT_EQ(A.Files.size(), B.Files.size());
    for (size_t i = 0; i < A.Files.size(); ++i) {
        EXPECT_EQ(A.Files[i].first, B.Files[i].first);
        EXPECT_TRUE(A.Files[i].second == B.Files[i].second) << A.Files[i].first.toStdString();
    }
    EXPECT_EQ(A.SongRefs, B.SongRefs);
    EXPECT_EQ(A.AlbumRefs, B.AlbumRefs);
    EXPECT_TRUE(std::equal(std::begin(A.Ids), std::end(A.Ids), std::begin(B.Ids)));
    EXPECT_EQ(A.NextSongId, B.NextSongId);
}

}  // namespace

TEST_F(ReadTogetherTest, TheLibraryIsWhatReadingItsCollectionsInTurnGives) {
    BenchLibraryShape shape;
    shape.Songs = 3000;
    WriteLibrary(shape);
    // Read as a library opens: some collections beside the others.
    TKvoMediaManager* together = NewManager();
    together->LoadLibrary();
    ASSERT_EQ(together->Songs()->GetCount(), shape.Songs);
    ASSERT_EQ(together->GroupCount(), 9);
    const TSnapshot a = TakeSnapshot(together);
    // Every reference is registered with the song it names: each song is in
    // its album, its combined album and its genre, and some in playlists
    // and habits.
    for (int refs : a.SongRefs) EXPECT_GE(refs, 3);

    // Read when first used, one collection after another, in the same order.
    TKvoMediaManager* inTurn = NewManager();
    inTurn->LoadWhenUsed = true;
    inTurn->LoadLibrary();
    inTurn->Songs();
    inTurn->Files();
    inTurn->Albums();
    inTurn->CombineAlbums();
    inTurn->Artists();
    inTurn->Directories();
    inTurn->MyHabits();
    inTurn->Genres();
    inTurn->Playlists();
    ExpectSame(a, TakeSnapshot(inTurn));

    // Freed on this thread, the items made on the readers' threads give
    // their room back, and a library read again works the same.
    NewManager()->LoadLibrary();
    ExpectSame(a, TakeSnapshot(Manager.get()));
}

// The collections of song references are read while the songs are, and
// linked to them afterwards: lists stored in another order than their songs'
// titles give now (titles changed since, an older compare) are put in order
// once the songs are there, exactly as reading in turn puts them.
TEST_F(ReadTogetherTest, ListsOfSongsStoredOutOfOrderArePutInOrderOnceTheSongsAreRead) {
    BenchLibraryShape shape;
    shape.Songs = 2000;
    {
        TKvoMediaManager* m = NewManager();
        m->LoadLibrary();
        BuildBenchLibrary(*m, shape);
        // Titles in the reverse order of the songs': every album, combined
        // album, genre and playlist is now stored backwards.
        for (int i = 0; i < m->Songs()->GetCount(); ++i) {
            TKvoSongItem* s = m->Songs()->GetSong(i);
            s->SetTitle(QStringLiteral("Title %1").arg(900000 - s->SongId));
        }
        // And every artist's albums: the artists are read while the albums
        // are, and order their lists once the albums are read.
        for (int i = 0; i < m->Albums()->GetCount(); ++i) {
            TKvoAlbumItem* al = m->Albums()->GetAlbum(i);
            al->SetAlbumName(QStringLiteral("Name %1").arg(900000 - al->AlbumId));
        }
        m->SaveLibrary(false);
    }
    TKvoMediaManager* together = NewManager();
    together->LoadLibrary();
    auto inOrder = [](const TUltraLinkObject* List) {
        QByteArray last;
        for (int i = 0; i < List->GetCount(); ++i) {
            const auto* ref = dynamic_cast<const TKvoRefSongItem*>(List->GetItem(i));
            if (!ref || !ref->GetSongItem()) return false;
            const QByteArray key = ref->GetSongItem()->TitleKey().ToByteArray();
            if (i > 0 && KvoCompareKeys(last, key) > 0) return false;
            last = key;
        }
        return true;
    };
    int lists = 0;
    for (int i = 0; i < together->Albums()->GetCount(); ++i, ++lists)
        ASSERT_TRUE(inOrder(together->Albums()->GetAlbum(i))) << "album " << i;
    for (int i = 0; i < together->CombineAlbums()->GetCount(); ++i, ++lists)
        ASSERT_TRUE(inOrder(together->CombineAlbums()->GetItem(i))) << "combined album " << i;
    for (int i = 0; i < together->Genres()->GetCount(); ++i, ++lists)
        ASSERT_TRUE(inOrder(together->Genres()->GetItem(i))) << "genre " << i;
    EXPECT_EQ(lists, 2 * shape.Albums() + shape.Genres);
    int artistsWithSeveral = 0;
    for (int i = 0; i < together->Artists()->GetCount(); ++i) {
        const TUltraLinkObject* artist = together->Artists()->GetItem(i);
        artistsWithSeveral += artist->GetCount() > 1;
        for (int k = 1; k < artist->GetCount(); ++k) {
            const auto* a = static_cast<const TKvoRefAlbumItem*>(artist->GetItem(k - 1))->FindAlbumItem();
            const auto* b = static_cast<const TKvoRefAlbumItem*>(artist->GetItem(k))->FindAlbumItem();
            ASSERT_TRUE(a && b);
            ASSERT_LT(KvoCompareKeys(a->TitleKey(), b->TitleKey()), 0) << "artist " << i;
        }
    }
    EXPECT_EQ(artistsWithSeveral, shape.Artists());
    const TSnapshot a = TakeSnapshot(together);
    for (int refs : a.SongRefs) EXPECT_GE(refs, 3);

    TKvoMediaManager* inTurn = NewManager();
    inTurn->LoadWhenUsed = true;
    inTurn->LoadLibrary();
    for (auto load :
         {&TKvoMediaManager::LoadSongs, &TKvoMediaManager::LoadFiles, &TKvoMediaManager::LoadAlbums,
          &TKvoMediaManager::LoadCombineAlbums, &TKvoMediaManager::LoadArtists, &TKvoMediaManager::LoadDirectories,
          &TKvoMediaManager::LoadMyHabits, &TKvoMediaManager::LoadGenres, &TKvoMediaManager::LoadPlaylists})
        (inTurn->*load)();
    ExpectSame(a, TakeSnapshot(inTurn));
}

// A damaged collection read on a thread of its own is emptied before the
// collections that refer to it look at it, set aside and named, as when
// read in turn.
TEST_F(ReadTogetherTest, ADamagedCollectionReadBesideTheOthersIsEmptiedAndNamed) {
    BenchLibraryShape shape;
    shape.Songs = 500;
    WriteLibrary(shape);
    struct Case {
        const char* File;
        int Songs, Files, CombineAlbums, Directories;
    };
    for (const Case& c : {Case{"AllFileLinks.dat", 500, 0, shape.Albums(), shape.Albums()},
                          Case{"AllCombineAlbumLinks.dat", 500, 500, 0, shape.Albums()},
                          // Read beside the songs, its references left unlinked.
                          Case{"AllAlbumLinks.dat", 500, 500, shape.Albums(), shape.Albums()},
                          Case{"AllGenresLinks.dat", 500, 500, shape.Albums(), shape.Albums()},
                          // Read beside the albums, its lists left unordered.
                          Case{"AllArtistLinks.dat", 500, 500, shape.Albums(), shape.Albums()},
                          Case{"AllSongLinks.dat", 0, 500, shape.Albums(), shape.Albums()}}) {
        SCOPED_TRACE(c.File);
        const QString name = LibDir() + QLatin1String(c.File);
        const QByteArray whole = ReadAll(name);
        {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(whole.left(whole.size() / 2));
        }
        const QString message = LoadLibraryMessage();
        TKvoMediaManager* m = Manager.get();
        EXPECT_TRUE(message.contains(QLatin1String(c.File))) << message.toStdString();
        EXPECT_EQ(m->Songs()->GetCount(), c.Songs);
        EXPECT_EQ(m->Files()->GetCount(), c.Files);
        EXPECT_EQ(m->CombineAlbums()->GetCount(), c.CombineAlbums);
        EXPECT_EQ(m->Directories()->GetCount(), c.Directories);
        // References to songs that are not there are registered with none.
        int refs = 0;
        for (int i = 0; i < m->Songs()->GetCount(); ++i) refs += m->Songs()->GetSong(i)->BackRefCount();
        if (c.Songs == 0) {
            EXPECT_EQ(refs, 0);
        }
        EXPECT_TRUE(QFile::exists(name + QStringLiteral(".damaged")));
        // Put back whole for the next case.
        Manager.reset();
        QFile::remove(name + QStringLiteral(".damaged"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole);
    }
}

// The program starts reading its library and builds its windows meanwhile:
// the library it then opens is the one read on the spot, a damaged file is
// set aside and named the same way, the open's events come on the caller's
// thread, and a manager freed before it waited for its read ends it first.
TEST_F(ReadTogetherTest, ALibraryReadWhileTheCallerGoesOnIsTheOneReadOnTheSpot) {
    BenchLibraryShape shape;
    shape.Songs = 3000;
    WriteLibrary(shape);
    // The songs manager's library must be the program's only one, as it is
    // when the program runs.
    Manager.reset();
    struct TOpened {
        TSnapshot Library;
        QStringList Errors;
        std::vector<std::pair<std::string, std::thread::id>> Events;
    };
    auto open = [&](bool Begun) {
        TOpened r;
        TKvoMediaCenter center;
        center.SetWorkPath(Dir.path() + QStringLiteral("/"));
        TKvoSongsManager songs;
        songs.SetMediaCenter(&center);
        songs.OnLoading = [&](TUltraComponent*, const QString&) {
            r.Events.emplace_back("loading", std::this_thread::get_id());
        };
        songs.OnLoadDone = [&](TUltraComponent*) { r.Events.emplace_back("done", std::this_thread::get_id()); };
        if (Begun) songs.BeginOpenLibrary();
        songs.OpenLibrary();
        r.Library = TakeSnapshot(center.LocalMan()->MediaManager.get());
        r.Errors = songs.LoadErrors;
        return r;
    };
    const TOpened onTheSpot = open(false);
    // The habits lists take their titles from the program's shared
    // resource: a read begun before it exists must not make it on the
    // reader's thread.
    delete fmLocalGlobalResource();
    const TOpened begun = open(true);
    EXPECT_EQ(fmLocalGlobalResource()->thread(), QThread::currentThread());
    ASSERT_FALSE(onTheSpot.Library.SongRefs.empty());
    ExpectSame(onTheSpot.Library, begun.Library);
    EXPECT_TRUE(begun.Errors.isEmpty()) << begun.Errors.join(QStringLiteral(", ")).toStdString();
    const std::vector<std::pair<std::string, std::thread::id>> events{{"loading", std::this_thread::get_id()},
                                                                      {"done", std::this_thread::get_id()}};
    EXPECT_EQ(begun.Events, events);

    // Begun and never waited for: the read ends before the library goes.
    {
        TKvoMediaCenter center;
        center.SetWorkPath(Dir.path() + QStringLiteral("/"));
        TKvoSongsManager songs;
        songs.SetMediaCenter(&center);
        songs.BeginOpenLibrary();
    }

    const QString name = LibDir() + QStringLiteral("AllSongLinks.dat");
    const QByteArray whole = ReadAll(name);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole.left(whole.size() / 2));
    }
    const TOpened damaged = open(true);
    ASSERT_EQ(damaged.Errors, QStringList{QStringLiteral("AllSongLinks.dat")});
    EXPECT_TRUE(QFile::exists(name + QStringLiteral(".damaged")));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(damaged.Library.SongRefs.empty());
    EXPECT_EQ(damaged.Library.AlbumRefs.size(), begun.Library.AlbumRefs.size());
    EXPECT_EQ(damaged.Events, events);
}
