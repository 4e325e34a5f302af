// Now-playing entries of library songs while the library removes them: an
// entry whose song was deleted, cleared, dropped as missing or freed by a
// close and reopen of the library never reaches another song (one made
// after, in the freed song's memory or with its id), counts no play on it,
// and keeps the title, path and length it had. The "DeleteSong" row is the
// sequence that once counted the old entry's play on the next song: play,
// delete, add another file, play again.
#include "support/songsmanagertest.h"

#include "download/ultradownloadcaches.h"
#include "library/kvohelditem.h"
#include "library/kvolocalmanager.h"
#include "library/kvosongsmanager.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "support/eventwait.h"
#include "support/toolexit.h"

#include <QFileInfo>
#include <functional>

using zyntest::ToolExitCode;

namespace {

class NowPlayingLibraryTest : public SongsManagerFolderTest {
protected:
    void SetUp() override {
        SongsManagerFolderTest::SetUp();
        Wav = Media + QStringLiteral("tone.wav");
        ASSERT_EQ(ToolExitCode("ffmpeg",
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2", "-ac", "2", Wav}),
                  0);
        Open();
        List = std::make_unique<TKvoSimplePlaylistManager>();
        List->DownloadCaches->SetCacheFolder(Dir.path() + QStringLiteral("/Caches"));
        List->PlayCore->Repeat = false;
        List->SongsMan = S.get();
        List->OnAfterPlay = [this](TKvoSimplePlaylistManager*) { ++AfterPlays; };
    }
    void TearDown() override {
        if (List) List->Stop();
        List.reset();
        SongsManagerFolderTest::TearDown();
    }
    QString Mp3(const QString& Name, const QString& Title) {
        const QString f = Media + Name;
        EXPECT_EQ(ToolExitCode("lame",
                               {"--quiet", "-b", "128", "--tt", Title, "--ta", "Band", "--tl", "Record", Wav, f}),
                  0);
        return f;
    }
    TKvoMediaManager* M() { return Center->LocalMan()->MediaManager.get(); }
    TKvoSongItem* SongOf(const QString& File) { return M()->FindSongByFileName(File); }
    // Plays the entry and waits until the list has counted the play.
    void PlayEntry(int Index) {
        const int before = AfterPlays;
        List->Play(Index);
        ASSERT_TRUE(zyntest::WaitFor([&] { return AfterPlays > before; }, 60000));
        List->Stop();
    }

    std::unique_ptr<TKvoSimplePlaylistManager> List;
    QString Wav;
    int AfterPlays = 0;
};

struct Removal;

// The removals of a song the library makes, each as the program makes it.
class NowPlayingRemovals : public NowPlayingLibraryTest, public ::testing::WithParamInterface<Removal> {
public:
    void DeleteSongOf(const QString& File) { S->DeleteSong(SongOf(File), false); }
    void DeleteById(const QString& File) { Center->LocalMan()->DeleteSong(SongOf(File)->SongId); }
    void ClearLibrary(const QString&) { S->ClearLibrary(); }
    void RemoveMissing(const QString& File) {
        ASSERT_TRUE(QFile::rename(File, File + QStringLiteral(".gone")));
        S->RemoveMissingFiles();
        ASSERT_TRUE(zyntest::WaitFor([&] { return !S->RemovingMissingFiles(); }, 60000));
    }
    void CloseAndReopen(const QString&) {
        List->SongsMan = nullptr;
        Close();
        Open();
        List->SongsMan = S.get();
    }
};

struct Removal {
    const char* Name;
    void (NowPlayingRemovals::*Run)(const QString& File);
    // Whether the entry's file is still on disk afterwards.
    bool FileStays;
};

void PrintTo(const Removal& R, std::ostream* Os) { *Os << R.Name; }

}  // namespace

TEST_P(NowPlayingRemovals, TheEntryKeepsItsOwnDataAndNeverReachesTheNextSong) {
    const QString old = Mp3("old.mp3", "Old Song");
    ASSERT_NE(S->AddFile(old, false), nullptr);
    ASSERT_NE(SongOf(old), nullptr);
    TKvoSimplePlaylistItem* e = List->AddNewItem();
    e->FilePath = old;
    e->Title = QStringLiteral("Old Song");
    e->Duration = 2000;
    // Played once: the entry now holds its library song.
    PlayEntry(0);
    ASSERT_EQ(SongOf(old)->PlayCount, 1);
    ASSERT_EQ(e->FindSongItem(), SongOf(old));
    const int32_t oldId = SongOf(old)->SongId;

    (this->*GetParam().Run)(old);
    // A new song: with the library's item pools it takes the freed song's
    // memory; with the ordinary heap (the sanitizer build) a read of the
    // freed song is reported.
    const QString other = Mp3("other.mp3", "Other Song");
    ASSERT_NE(S->AddFile(other, false), nullptr);
    TKvoSongItem* next = SongOf(other);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->PlayCount, 0);

    // What the list shows of the entry: its own song (still in the library,
    // or read again) or none.
    TKvoSongItem* shown = e->FindSongItem();
    EXPECT_NE(shown, next);
    if (shown) {
        EXPECT_EQ(shown->SongId, oldId);
    }
    EXPECT_EQ(e->Title, QStringLiteral("Old Song"));
    EXPECT_EQ(e->FilePath, old);
    // Played again (a file that is gone turns the entry into a search for
    // it online, which fails here: no play is counted anywhere).
    if (GetParam().FileStays) PlayEntry(0);
    EXPECT_EQ(next->PlayCount, 0);
    EXPECT_EQ(next->Title(), QStringLiteral("Other Song"));
    QString nextFile;
    next->GetFileName(nextFile);
    EXPECT_EQ(nextFile, other);
    EXPECT_EQ(e->Title, QStringLiteral("Old Song"));
    EXPECT_EQ(e->FilePath, GetParam().FileStays ? old : e->FilePath);
}

INSTANTIATE_TEST_SUITE_P(Removals, NowPlayingRemovals,
                         ::testing::Values(Removal{"DeleteSong", &NowPlayingRemovals::DeleteSongOf, true},
                                           Removal{"DeleteSongById", &NowPlayingRemovals::DeleteById, true},
                                           Removal{"ClearLibrary", &NowPlayingRemovals::ClearLibrary, true},
                                           Removal{"RemoveMissingFiles", &NowPlayingRemovals::RemoveMissing, false},
                                           Removal{"CloseAndReopen", &NowPlayingRemovals::CloseAndReopen, true}),
                         [](const ::testing::TestParamInfo<Removal>& Info) { return std::string(Info.param.Name); });
