// The ten files of the library folder: hand-made files load into the
// expected items and save back byte for byte; damaged files are refused and
// set aside; ids are never handed out twice; failed saves raise and keep
// the old file.
#include "librarytestsupport.h"

#include "foundation/ultrastream.h"

#include <QFileInfo>
#include <QHash>

namespace {
const char* kSongTitle = "\xe6\x9c\x88\xe4\xba\xae\xe4\xbb\xa3\xe8\xa1\xa8\xe6\x88\x91\xe7\x9a\x84\xe5\xbf\x83";
}

class DataFilesTest : public LibraryFolderTest {};

TEST_F(DataFilesTest, HandMadeFilesLoadWithEveryField) {
    WriteFixtures();
    TKvoMediaManager* m = NewManager();
    m->LoadLibrary();
    EXPECT_EQ(m->GroupCount(), 9);
    EXPECT_EQ(m->MaxFileId, 2u);
    EXPECT_EQ(m->MaxSongId, 3u);
    EXPECT_EQ(m->MaxCombineAlbumId, 1u);

    TKvoAllSongLinks* songs = m->Songs();
    ASSERT_EQ(songs->SongCount(), 3);
    TKvoSongItem* moon = songs->FindSongById(1);
    ASSERT_TRUE(moon);
    EXPECT_EQ(moon->Title(), QString::fromUtf8(kSongTitle));
    EXPECT_EQ(moon->SongLength, 215000);
    EXPECT_EQ(moon->Rate, 8);
    EXPECT_EQ(moon->PlayCount, 3);
    EXPECT_EQ(moon->LastPlayTime, QDateTime(QDate(2006, 5, 12), QTime(15, 30)));
    EXPECT_EQ(moon->AddTime, QDateTime(QDate(2006, 5, 1), QTime(0, 0)));
    EXPECT_EQ(moon->FrameData.BitRate, 128);
    EXPECT_EQ(moon->OnlineDataIfMade(), nullptr);
    QString text;
    moon->GetArtistName(text);
    EXPECT_EQ(text, QString::fromUtf8("\xe5\x91\xa8\xe6\x9d\xb0\xe4\xbc\xa6"));
    moon->GetFileName(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral(".mp3")));

    TKvoSongItem* online = songs->FindSongById(2);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->IsOnlineSong, 1);
    ASSERT_TRUE(online->OnlineDataIfMade());
    EXPECT_TRUE(online->OnlineData()->Downloaded);
    EXPECT_EQ(online->OnlineData()->DownloadUrl, QStringLiteral("http://127.0.0.1/song.mp3"));
    EXPECT_EQ(online->OnlineData()->DownloadTime, QDateTime(QDate(2007, 3, 4), QTime(10, 20, 30)));
    EXPECT_EQ(online->OnlineData()->DownloadMode, odsmDownload);
    EXPECT_FALSE(online->FrameData.Stereo);
    EXPECT_FALSE(online->LastPlayTime.isValid());

    TKvoSongItem* cue = songs->FindSongById(3);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->IsCueTrack(), 1);
    EXPECT_EQ(cue->CueStart, 1000);
    EXPECT_EQ(cue->CueEnd, 61000);
    EXPECT_EQ(cue->SongType, mafAPE);
    EXPECT_EQ(cue->ReservedText(), QStringLiteral("reserved"));

    EXPECT_EQ(m->Files()->FilesSize, 35000000);
    EXPECT_EQ(m->Files()->FindFileById(1)->GetSongItem(), moon);
    EXPECT_EQ(m->FindSongByFileName(QString::fromUtf8("/MUSIC/\xe4\xb8\x93\xe8\xbe\x91/") +
                                    QString::fromUtf8(kSongTitle) + QStringLiteral(".MP3")),
              moon);
    EXPECT_EQ(m->FindSongByFileName(QString()), nullptr);

    TKvoDirectoryItem* dir =
        m->Directories()->FindDirectoryByPath(QString::fromUtf8("/Music/\xe4\xb8\x93\xe8\xbe\x91"));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->GetFileCount(), 2);
    EXPECT_EQ(dir->FindFileRef(1)->Reserved, 7);
    EXPECT_EQ(dir->GetFile(1)->FileId, 2);
    EXPECT_EQ(dir->IndexOfFileName(QStringLiteral("ALBUM.APE")), 1);
    EXPECT_EQ(dir->Title(), dir->DirTitle());

    TKvoAlbumItem* album = m->Albums()->FindAlbumById(1);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->ReleaseDate, QDate(2003, 7, 31));
    EXPECT_EQ(album->CoverFileName(), QStringLiteral("cover1.jpg"));
    EXPECT_EQ(album->GetSongCount(), 2);
    EXPECT_EQ(album->GetSong(0), cue);  // "Track 01" sorts before the Chinese title
    EXPECT_EQ(album->ArtistItem(), m->Artists()->FindArtistById(1));
    EXPECT_EQ(m->Artists()->FindArtistById(1)->SongCount(), 2);
    EXPECT_EQ(m->CombineAlbums()->GetCombineAlbum(0)->SongCount(), 2);

    TKvoGenreItems* pop = m->Genres()->FindGenreByName(QStringLiteral("POP"));
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->IndexOfSongId(1), 1);

    TKvoPlaylistItems* list = m->Playlists()->GetPlaylist(0);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItem(0)->SongItem()->GetSongItem(), nullptr);  // song 99 is not in the library
    EXPECT_EQ(list->GetItem(2)->SongItem()->GetSongItem(), moon);

    TKvoAllMyHabitsLinks* h = m->MyHabits();
    EXPECT_EQ(h->SongCount(), 4);
    EXPECT_EQ(h->MyFavoriteSongs()->FindByFileId(1)->Song(), moon);
    EXPECT_EQ(h->TopHitsSongs()->RealCount(), 66);
    EXPECT_EQ(static_cast<TKvoTopHitsSongItem*>(h->TopHitsSongs()->GetItem(0))->HitTime.date(), QDate(2006, 5, 12));
    EXPECT_EQ(h->TopHitsArtists()->GetItem(0)->ArtistId, 1);
    EXPECT_EQ(h->MyFavoriteSongs()->Title(), QStringLiteral("My Favorites"));

    QString search;
    moon->GetSearchText(search);
    EXPECT_EQ(search,
              QString::fromUtf8(kSongTitle) + QStringLiteral(" ") +
                  QString::fromUtf8("\xe5\x91\xa8\xe6\x9d\xb0\xe4\xbc\xa6 \xe5\x8f\xb6\xe6\x83\xa0\xe7\xbe\x8e") +
                  QStringLiteral(" Pop 2003-07-31 00-00-00"));
}

TEST_F(DataFilesTest, SaveWritesTheSameBytes) {
    WriteFixtures();
    TKvoMediaManager* m = NewManager();
    m->LoadLibrary();
    QTemporaryDir expected;
    WriteFixtures(false, expected.path());
    int saving = 0, done = 0;
    m->OnSaving = [&](TUltraComponent*) { ++saving; };
    m->OnSaveDone = [&](TUltraComponent*) { ++done; };
    // Saved twice: the first save from the loaded files, the second after a
    // reload of what the first wrote.
    for (int round = 0; round < 2; ++round) {
        m->SaveLibrary(true);
        for (const QString& name : LibraryFileNames())
            EXPECT_EQ(ReadAll(LibDir() + name), ReadAll(expected.path() + QLatin1Char('/') + name))
                << name.toStdString() << " round " << round;
        m = NewManager();
        m->LoadLibrary();
    }
    EXPECT_EQ(saving, 1);
    EXPECT_EQ(done, 1);
}

TEST_F(DataFilesTest, FileListVersionOneReadsWithoutSize) {
    WriteFixtures(true);
    TKvoMediaManager* m = NewManager();
    m->LoadLibrary();
    EXPECT_EQ(m->Files()->GetFileCount(), 2);
    EXPECT_EQ(m->Files()->FilesSize, 0);
    // The listed files are not on this disk: nothing to measure.
    EXPECT_EQ(m->Files()->GetFilesSize(), 0);
}

TEST_F(DataFilesTest, FirstStartMakesTheFolderAndCountsFromOne) {
    QDir(LibDir()).removeRecursively();
    TKvoMediaManager* m = NewManager();
    EXPECT_TRUE(QFileInfo(LibDir()).isDir());
    m->LoadLibrary();
    EXPECT_EQ(m->GroupCount(), 9);
    EXPECT_EQ(m->Songs()->SongCount(), 0);
    TKvoFileItem* f = m->Files()->NewFile();
    EXPECT_EQ(f->FileId, 1);
    m->Files()->AddFile(f);
}

TEST_F(DataFilesTest, IdsAreNeverHandedOutTwice) {
    WriteFixtures();
    // A lost or stale ids file: the counters still start above the ids in
    // the data files.
    QFile::remove(LibDir() + QStringLiteral("MediaLinksSetting.dat"));
    TKvoMediaManager* m = NewManager();
    m->LoadLibrary();
    TKvoSongItem* s = m->Songs()->NewSong();
    EXPECT_EQ(s->SongId, 4);
    m->Songs()->AddSong(s);
    // Made and not added: the caller frees it.
    EXPECT_EQ(std::unique_ptr<TKvoAlbumItem>(m->Albums()->NewAlbum())->AlbumId, 2);
    // Deleted ids stay used after a save and a restart.
    m->Songs()->Delete(m->Songs()->IndexOf(s));
    m->SaveLibrary(false);
    m = NewManager();
    m->LoadLibrary();
    EXPECT_EQ(std::unique_ptr<TKvoSongItem>(m->Songs()->NewSong())->SongId, 5);
}

// Each data file cut short is refused, set aside and named. The cuts are
// those the fixture writer lists from its own record tables: every field of
// every record cut at its first byte and inside it (a short string at a few
// places through its bytes), which is every way a reader can meet a file
// that ends early.
TEST_F(DataFilesTest, EveryCutFileIsRefusedSetAsideAndNamed) {
    QTemporaryDir source;
    {
        QStringList args{QStringLiteral(ZYN_SOURCE_DIR "/tests/library/make_fixtures.py"), source.path(),
                         QStringLiteral("--cuts")};
        ASSERT_EQ(QProcess::execute(Python(), args), 0);
    }
    QHash<QString, QByteArray> files;
    for (const QString& name : LibraryFileNames()) files[name] = ReadAll(source.path() + QLatin1Char('/') + name);
    QHash<QString, QList<int>> cutsOf;
    for (const QByteArray& line : ReadAll(source.path() + QStringLiteral("/cuts.txt")).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2) continue;
        QList<int>& cuts = cutsOf[QString::fromLatin1(words.first())];
        for (qsizetype i = 1; i < words.size(); ++i) cuts << words[i].toInt();
    }
    int round = 0;
    for (const QString& name : LibraryFileNames()) {
        if (name.endsWith(QStringLiteral("Setting.dat"))) continue;
        const QByteArray whole = files[name];
        const QList<int> cuts = cutsOf.value(name);
        // Cut at the start, inside the first field, and before the last byte.
        ASSERT_GT(cuts.size(), whole.size() / 4) << name.toStdString();
        EXPECT_EQ(cuts.value(0, -1), 0) << name.toStdString();
        EXPECT_EQ(cuts.value(1, -1), 1) << name.toStdString();
        EXPECT_EQ(cuts.value(cuts.size() - 1), whole.size() - 1) << name.toStdString();
        for (const int cut : cuts) {
            QDir(LibDir()).removeRecursively();
            QDir().mkpath(LibDir());
            for (const QString& other : LibraryFileNames()) {
                QFile f(LibDir() + other);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(other == name ? whole.left(cut) : files[other]);
            }
            const QString message = LoadLibraryMessage();
            TKvoMediaManager* m = Manager.get();
            ASSERT_TRUE(message.contains(name)) << name.toStdString() << " cut at " << cut;
            EXPECT_FALSE(QFile::exists(LibDir() + name));
            EXPECT_EQ(ReadAll(LibDir() + name + QStringLiteral(".damaged")), whole.left(cut));
            // The other collections loaded all the same.
            if (name != QStringLiteral("AllSongLinks.dat")) EXPECT_EQ(m->Songs()->SongCount(), 3);
            else EXPECT_EQ(m->Songs()->SongCount(), 0);
            if (name != QStringLiteral("AllArtistLinks.dat")) {
                EXPECT_EQ(m->Artists()->GetArtistCount(), 1);
            }
            EXPECT_EQ(m->GroupCount(), 9);
            // A later save writes a sound file in its place.
            if (round++ % 32 == 0) {
                m->SaveLibrary(false);
                NewManager()->LoadLibrary();
            }
        }
    }
}

TEST_F(DataFilesTest, AFailedSaveRaisesAfterSaveDoneAndKeepsTheOldFile) {
    WriteFixtures();
    TKvoMediaManager* m = NewManager();
    m->LoadLibrary();
    // The songs file cannot be replaced: a folder stands in its place.
    const QByteArray oldPlaylists = ReadAll(LibDir() + QStringLiteral("AllPlaylistLinks.dat"));
    QFile::remove(LibDir() + QStringLiteral("AllSongLinks.dat"));
    QDir().mkdir(LibDir() + QStringLiteral("AllSongLinks.dat"));
    m->Playlists()->GetPlaylist(0)->Rename(QStringLiteral("Renamed"));
    bool done = false;
    m->OnSaveDone = [&](TUltraComponent*) { done = true; };
    EXPECT_THROW(m->SaveLibrary(true), EKvoLibraryError);
    EXPECT_TRUE(done);
    EXPECT_TRUE(QFileInfo(LibDir() + QStringLiteral("AllSongLinks.dat")).isDir());
    // Files after the failed one keep their old content.
    EXPECT_EQ(ReadAll(LibDir() + QStringLiteral("AllPlaylistLinks.dat")), oldPlaylists);
}

TEST_F(DataFilesTest, UnreadableDatesGiveTheFieldDefault) {
    WriteFixtures();
    // Replace the recently played time (a date-time text) with garbage of
    // the same length; the load goes on.
    QByteArray data = ReadAll(LibDir() + QStringLiteral("AllMyHabitsLinks.dat"));
    const QByteArray stamp("2006-5-12 15:30:00");
    const qsizetype at = data.indexOf(stamp);
    ASSERT_GE(at, 0);
    data.replace(at, stamp.size(), QByteArray("not a date at all!"));
    QFile f(LibDir() + QStringLiteral("AllMyHabitsLinks.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    TKvoMediaManager* m = NewManager();
    EXPECT_NO_THROW(m->LoadLibrary());
    auto* e = static_cast<TKvoRecentlyPlayedSongItem*>(m->MyHabits()->RecentlyPlayedSongs()->GetEntry(0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->LastPlayTime, KvoDefaultDateTime());
    EXPECT_EQ(m->MyHabits()->TopHitsSongs()->GetCount(), 1);
}

// A collection takes only records of its own kind: a collection file in the
// place of another (the nine swapped every way, 72 cases) is refused and set
// aside as it is, with the other files untouched and still loading. The
// files come from a real save of a small library in which every collection
// holds items.
TEST_F(DataFilesTest, ACollectionFileInAnothersPlaceIsRefusedAndSetAside) {
    WriteFixtures();
    {
        TKvoMediaManager* m = NewManager();
        m->LoadLibrary();
        const std::pair<const char*, int> counts[] = {
            {"files", m->Files()->GetCount()},
            {"folders", m->Directories()->GetCount()},
            {"songs", m->Songs()->GetCount()},
            {"albums", m->Albums()->GetCount()},
            {"combined albums", m->CombineAlbums()->GetCount()},
            {"artists", m->Artists()->GetCount()},
            {"genres", m->Genres()->GetCount()},
            {"playlists", m->Playlists()->GetCount()},
            {"favourites", m->MyHabits()->MyFavoriteSongs()->GetCount()},
        };
        for (const auto& [what, n] : counts) ASSERT_GT(n, 0) << what;
        m->SaveLibrary(false);
        Manager.reset();
    }
    QStringList collections = TKvoMediaManager::DataFileNames();
    collections.removeAll(QStringLiteral("MediaLinksSetting.dat"));
    ASSERT_EQ(collections.size(), 9);
    QHash<QString, QByteArray> saved;
    for (const QString& name : TKvoMediaManager::DataFileNames()) saved[name] = ReadAll(LibDir() + name);
    int cases = 0;
    for (const QString& place : collections) {
        for (const QString& other : collections) {
            if (other == place) continue;
            ++cases;
            SCOPED_TRACE((other + " in the place of " + place).toStdString());
            QDir(LibDir()).removeRecursively();
            QDir().mkpath(LibDir());
            for (const QString& name : TKvoMediaManager::DataFileNames()) {
                QFile f(LibDir() + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(name == place ? saved[other] : saved[name]);
            }
            const QString message = LoadLibraryMessage();
            EXPECT_TRUE(message.contains(place)) << message.toStdString();
            EXPECT_EQ(Manager->DamagedFiles, QStringList{place});
            EXPECT_FALSE(QFile::exists(LibDir() + place));
            EXPECT_EQ(ReadAll(LibDir() + place + QStringLiteral(".damaged")), saved[other]);
            for (const QString& name : TKvoMediaManager::DataFileNames())
                if (name != place) {
                    EXPECT_EQ(ReadAll(LibDir() + name), saved[name]) << name.toStdString();
                }
            EXPECT_EQ(Manager->GroupCount(), 9);
            if (place != QStringLiteral("AllSongLinks.dat")) {
                EXPECT_EQ(Manager->Songs()->SongCount(), 3);
            }
            Manager.reset();
        }
    }
    EXPECT_EQ(cases, 72);
}

// The 30 bytes a fuzzer made: a folder collection naming an artist as its
// child (with no record after the name), and the same artist whole in a
// sound folder list. Refused and set aside; the close then saves a sound
// empty list.
TEST_F(DataFilesTest, AFolderListNamingAnArtistIsRefused) {
    QByteArray bytes;
    auto integer = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char((uint32_t(v) >> (8 * i)) & 0xff);
    };
    integer(1);  // the folder collection's version
    integer(0);  // a tree record of another version: no ids follow
    integer(1);  // one child
    const QByteArray name = "TKvoArtistItem";
    integer(int32_t(name.size()));
    bytes += name;
    ASSERT_EQ(bytes.size(), 30);
    const QByteArray fuzzed = bytes;
    // The same with the artist's whole record after its name, in an
    // otherwise sound folder list as the program writes it.
    auto recordOf = [](TUltraComponent& Object) {
        TUltraStream stream;
        EXPECT_TRUE(stream.OpenWriteMemory(QStringLiteral("record")));
        Object.SaveToStream(&stream);
        return stream.TakeWritten();
    };
    TKvoAllDirectoryLinks emptyFolders;
    const QByteArray folders = recordOf(emptyFolders);
    TKvoArtistItem artist;
    artist.SetArtistName(QStringLiteral("Artist"));
    QByteArray whole = folders.left(16);
    bytes.clear();
    integer(1);
    integer(int32_t(name.size()));
    whole += bytes + name + recordOf(artist) + folders.mid(20);
    ASSERT_EQ(folders.mid(16, 4), QByteArray(4, '\0'));
    for (const QByteArray& file : {fuzzed, whole}) {
        SCOPED_TRACE(file.size());
        QDir(LibDir()).removeRecursively();
        QDir().mkpath(LibDir());
        {
            QFile f(LibDir() + QStringLiteral("AllDirectoryLinks.dat"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        const QString message = LoadLibraryMessage();
        EXPECT_TRUE(message.contains(QStringLiteral("AllDirectoryLinks.dat"))) << message.toStdString();
        EXPECT_EQ(Manager->Directories()->GetCount(), 0);
        EXPECT_EQ(ReadAll(LibDir() + QStringLiteral("AllDirectoryLinks.dat.damaged")), file);
        // What the close saves is a sound empty list.
        Manager->SaveLibrary(false);
        EXPECT_EQ(LoadLibraryMessage(), QString());
        Manager.reset();
    }
}
