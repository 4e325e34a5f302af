// One song, two files: a song and a copy of its file elsewhere (same title,
// artist and album, so the library keeps them as one song with two files),
// in the window the program's own start builds. A row of the Folders view
// stands for its file: deleting it leaves the song on the other file, with
// its title, length, rating, habits and playlist entries. A delete by song
// (the artist view's song, the album view's row, the artist view's album)
// takes the song with both its files, so no file is left naming a song that
// is gone. Each holds after the program quits and starts again. In a
// library an older delete left with files naming gone songs, an import that
// meets such a file (its folder's, or a playlist file's entry) gives it its
// song again, and the playlist names the library's songs with their tags.
#include "foundation/kvomediaplayersettings.h"
#include "library/kvoalbumitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/programstart.h"
#include "support/toolexit.h"

#include <QAction>
#include <QFileInfo>

using zyntest::ToolExitCode;
using zyntest::WaitFor;

namespace {

enum class Order { OriginalFirst, CopyFirst };
enum class CopyTarget { Original, Copy };
enum class CopyWay { FolderRow, ArtistSong, AlbumRow, ArtistAlbum };

struct CopyCase {
    const char* Name;
    Order AddOrder;
    CopyTarget Deleted;  // the Folders view's row deleted
    CopyWay By;
};

const CopyCase kCases[] = {
    {"FolderRowOfTheCopyAddedLast", Order::OriginalFirst, CopyTarget::Copy, CopyWay::FolderRow},
    {"FolderRowOfTheOriginalAddedFirst", Order::OriginalFirst, CopyTarget::Original, CopyWay::FolderRow},
    {"FolderRowOfTheCopyAddedFirst", Order::CopyFirst, CopyTarget::Copy, CopyWay::FolderRow},
    {"FolderRowOfTheOriginalAddedLast", Order::CopyFirst, CopyTarget::Original, CopyWay::FolderRow},
    {"ArtistViewSongOriginalFirst", Order::OriginalFirst, CopyTarget::Original, CopyWay::ArtistSong},
    {"ArtistViewSongCopyFirst", Order::CopyFirst, CopyTarget::Original, CopyWay::ArtistSong},
    {"AlbumViewRowOriginalFirst", Order::OriginalFirst, CopyTarget::Original, CopyWay::AlbumRow},
    {"AlbumViewRowCopyFirst", Order::CopyFirst, CopyTarget::Original, CopyWay::AlbumRow},
    {"ArtistViewAlbumOriginalFirst", Order::OriginalFirst, CopyTarget::Original, CopyWay::ArtistAlbum},
    {"ArtistViewAlbumCopyFirst", Order::CopyFirst, CopyTarget::Original, CopyWay::ArtistAlbum},
};

class SongCopies : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
        wav = music.filePath(QStringLiteral("tone.wav"));
    }
    // An MP3 made by lame from a tone of Seconds, tagged by eyeD3.
    QString MakeTaggedCopy(const QString& Path, const QString& Title, const QString& Album, int Seconds) {
        QDir().mkpath(QFileInfo(Path).path());
        if (ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                    QStringLiteral("sine=frequency=440:duration=%1").arg(Seconds), "-ac", "2", wav}) !=
            0)
            return {};
        if (ToolExitCode("lame", {"--quiet", "-b", "96", wav, Path}) != 0) return {};
        if (ToolExitCode("eyeD3", {"-Q", "--artist", "Band", "--album", Album, "--title", Title, Path}) != 0) return {};
        return Path;
    }
    // The program started and its library open.
    void Open() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(WaitFor([this] { return window->Core().OpenedLibrary() != nullptr; }, 60000));
        page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        ASSERT_NE(page, nullptr);
        songs = window->Core().Library().SongsManager.get();
        ASSERT_NE(songs, nullptr);
        page->Confirm = [](const QString&) { return true; };
        window->SwitchToPage(cpLocalMan);
    }
    // Quit from the menu and the next start in the same folder.
    void QuitAndStart() {
        window->findChild<QAction*>("actQuit")->trigger();
        window.reset();
        ForgetProgramStart();
        RenewGlobalResources();
        page = nullptr;
        songs = nullptr;
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    TKvoMediaManager* M() const { return songs->LocalMan()->MediaManager.get(); }
    TKvoFileItem* File(const QString& Path) const {
        const int i = M()->Files()->IndexOfFileName(Path);
        return i >= 0 ? M()->Files()->GetFile(i) : nullptr;
    }
    TKvoSongItem* SongTitled(const QString& Title) const {
        for (int i = 0; i < M()->Songs()->SongCount(); ++i)
            if (M()->Songs()->GetSong(i)->Title() == Title) return M()->Songs()->GetSong(i);
        return nullptr;
    }
    QStringList Sorted(QStringList List) const {
        List.sort();
        return List;
    }
    QStringList FileNames() const { return Sorted(window->Core().Library().LibraryFileNames()); }
    QStringList SongTitles() const {
        QStringList out;
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) out << M()->Songs()->GetSong(i)->Title();
        return Sorted(out);
    }
    QStringList PlaylistTitles(const QString& Name) const {
        QStringList out;
        const int i = M()->Playlists()->IndexOfPlaylistName(Name);
        if (i < 0) return {QStringLiteral("<no playlist>")};
        TKvoPlaylistItems* list = M()->Playlists()->GetPlaylist(i);
        for (int k = 0; k < list->GetCount(); ++k) {
            const TKvoSongItem* s = list->GetItem(k)->SongItem()->GetSongItem();
            out << (s ? s->Title() : QStringLiteral("<gone>"));
        }
        return Sorted(out);
    }
    // Every file names a song that is there, and every song a file that is.
    void ExpectWholeLinks() const {
        for (int i = 0; i < M()->Files()->GetFileCount(); ++i) {
            const TKvoFileItem* f = M()->Files()->GetFile(i);
            EXPECT_NE(f->GetSongItem(), nullptr) << f->FileName().toStdString() << " names a gone song";
        }
        for (int i = 0; i < M()->Songs()->SongCount(); ++i) {
            const TKvoSongItem* s = M()->Songs()->GetSong(i);
            const TKvoFileItem* f = M()->Files()->FindFileById(s->FileId());
            ASSERT_NE(f, nullptr) << s->Title().toStdString() << " names a gone file";
            EXPECT_EQ(M()->Songs()->FindSongById(f->SongId)->AlbumId(), s->AlbumId()) << s->Title().toStdString();
        }
    }

    // The Folders view's row of the file, selected.
    void SelectFolderRow(const QString& Path) {
        page->ShowView(lstFolders);
        TKvoFileItem* file = File(Path);
        ASSERT_NE(file, nullptr);
        TKvoDirectoryItem* dir = M()->Directories()->FindDirectoryById(file->DirId);
        ASSERT_NE(dir, nullptr);
        const int group = M()->Directories()->IndexOf(dir);
        const int row = dir->IndexOf(dir->FindFileRef(file->FileId));
        ASSERT_GE(row, 0);
        SelectListRow(group, row);
        ASSERT_EQ(page->ListBrowser->GetSelectedSong(nullptr), file->GetSongItem());
    }
    // The album view's row of the song, selected.
    void SelectAlbumRow(TKvoSongItem* Song, const QString& Album) {
        page->ShowView(lstCombineAlbums);
        const int group = M()->CombineAlbums()->IndexOfAlbumName(Album);
        ASSERT_GE(group, 0);
        TKvoCombineAlbumItem* c = M()->CombineAlbums()->GetCombineAlbum(group);
        int row = -1;
        for (int i = 0; i < c->SongCount(); ++i)
            if (c->GetSong(i) == Song) row = i;
        ASSERT_GE(row, 0);
        SelectListRow(group, row);
        ASSERT_EQ(page->ListBrowser->GetSelectedSong(nullptr), Song);
    }
    void SelectListRow(int Group, int Row) {
        TKvoMediaBrowserPlusShow* list = page->ListBrowser;
        list->Selection->Clear();
        TUltraListShowSelectedItemObject* e = list->Selection->NewEntry();
        e->ItemData->SetAddress(1, Group, Row);
        list->Selection->AddEntry(e);
        list->Selection->FocusedItem->ItemData->SetAddress(1, Group, Row);
    }

    QString wav;
    TfmLocalManager* page = nullptr;
    TKvoSongsManager* songs = nullptr;
};

class SongCopiesDeleted : public SongCopies, public ::testing::WithParamInterface<CopyCase> {};

}  // namespace

TEST_P(SongCopiesDeleted, LeaveEachFileWithASongAndTheSongWithItsFile) {
    const CopyCase& c = GetParam();
    const QString original = MakeTaggedCopy(music.filePath("b.mp3"), "B", "Record", 2);
    ASSERT_FALSE(original.isEmpty()) << "ffmpeg, lame or eyeD3 failed";
    const QString copy = music.filePath("copy/b.mp3");
    ASSERT_TRUE(QDir().mkpath(music.filePath("copy")));
    ASSERT_TRUE(QFile::copy(original, copy));
    const QString other = MakeTaggedCopy(music.filePath("c.mp3"), "C", "Record", 1);
    const QString second = MakeTaggedCopy(music.filePath("d.mp3"), "D", "Second", 1);
    ASSERT_FALSE(other.isEmpty() || second.isEmpty()) << "ffmpeg, lame or eyeD3 failed";
    ASSERT_NO_FATAL_FAILURE(Open());

    const QStringList order = c.AddOrder == Order::OriginalFirst ? QStringList{original, copy, other, second}
                                                                 : QStringList{copy, original, other, second};
    for (const QString& f : order)
        ASSERT_NE(window->Core().Library().AddFileToLibrary(f, false), nullptr) << f.toStdString();
    ASSERT_EQ(SongTitles(), (QStringList{"B", "C", "D"}));
    ASSERT_EQ(M()->Files()->GetFileCount(), 4);
    TKvoSongItem* b = SongTitled("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(File(original)->SongId, b->SongId);
    EXPECT_EQ(File(copy)->SongId, b->SongId);
    const int32_t length = b->SongLength;
    ASSERT_GT(length, 1500);
    // The song's own data: a rating, a play, a favourite, a playlist entry.
    songs->SetSongRate(b, 8);
    songs->RecordSongPlayed(b);
    songs->AddToFavorites(b);
    const int mine = window->Core().Library().CreatePlaylist("Mine");
    ASSERT_GE(mine, 0);
    window->Core().Library().AddSongsToPlaylist(mine, {uint32_t(b->SongId), uint32_t(SongTitled("C")->SongId)});
    ASSERT_EQ(PlaylistTitles("Mine"), (QStringList{"B", "C"}));
    songs->SetDataModified(true);

    const QString deleted = c.Deleted == CopyTarget::Original ? original : copy;
    const QString kept = c.Deleted == CopyTarget::Original ? copy : original;
    switch (c.By) {
    case CopyWay::FolderRow:
        ASSERT_NO_FATAL_FAILURE(SelectFolderRow(deleted));
        page->actDelSong->trigger();
        break;
    case CopyWay::ArtistSong:
    case CopyWay::ArtistAlbum: {
        page->ShowView(lstArtists);
        TKvoArtistItem* band = M()->Artists()->FindArtistById(b->ArtistId());
        TKvoAlbumItem* record = M()->Albums()->FindAlbumById(b->AlbumId());
        ASSERT_TRUE(band && record);
        if (c.By == CopyWay::ArtistSong) {
            page->ArtistBrowser->SelectItems(band, record, b);
            ASSERT_EQ(page->GetSelectedCount(), 1);
            page->actDelSong->trigger();
        } else {
            page->ArtistBrowser->SelectItems(band, record, nullptr);
            page->actDelAlbum->trigger();
        }
        break;
    }
    case CopyWay::AlbumRow:
        ASSERT_NO_FATAL_FAILURE(SelectAlbumRow(b, "Record"));
        page->actDelSong->trigger();
        break;
    }
    zyntest::Pump(20);

    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after quit and start" : "before quit");
        if (restarted) {
            ASSERT_NO_FATAL_FAILURE(QuitAndStart());
        }
        // A delete of the library's items only: every file is still on disk.
        for (const QString& f : {original, copy, other, second}) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectWholeLinks());
        EXPECT_EQ(window->Core().Library().SongCount(), M()->Songs()->SongCount());
        switch (c.By) {
        case CopyWay::FolderRow: {
            EXPECT_EQ(FileNames(), Sorted({kept, other, second}));
            EXPECT_EQ(SongTitles(), (QStringList{"B", "C", "D"}));
            TKvoSongItem* song = M()->FindSongByFileName(kept);
            ASSERT_NE(song, nullptr) << "the other file lost its song";
            EXPECT_EQ(song->Title(), "B");
            EXPECT_EQ(song->FileId(), File(kept)->FileId);
            EXPECT_EQ(song->SongLength, length);
            EXPECT_EQ(song->Rate, 8);
            QString artist, album;
            song->GetArtistName(artist);
            song->GetAlbumName(album);
            EXPECT_EQ(artist, "Band");
            EXPECT_EQ(album, "Record");
            EXPECT_EQ(PlaylistTitles("Mine"), (QStringList{"B", "C"}));
            TKvoAllMyHabitsLinks* habits = M()->MyHabits();
            EXPECT_NE(habits->MyFavoriteSongs()->FindByFileId(song->FileId()), nullptr) << "the favourite went";
            EXPECT_NE(habits->TopHitsSongs()->FindBySongId(song->SongId), nullptr) << "the plays went";
            EXPECT_NE(habits->RecentlyPlayedSongs()->FindByFileId(song->FileId()), nullptr);
            break;
        }
        case CopyWay::ArtistSong:
        case CopyWay::AlbumRow:
            EXPECT_EQ(FileNames(), Sorted({other, second}));
            EXPECT_EQ(SongTitles(), (QStringList{"C", "D"}));
            EXPECT_EQ(PlaylistTitles("Mine"), QStringList{"C"});
            break;
        case CopyWay::ArtistAlbum:
            EXPECT_EQ(FileNames(), QStringList{second});
            EXPECT_EQ(SongTitles(), QStringList{"D"});
            EXPECT_EQ(PlaylistTitles("Mine"), QStringList());
            EXPECT_EQ(M()->Artists()->GetArtistCount(), 1);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SongCopiesDeleted, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase>& Info) { return std::string(Info.param.Name); });

// A library an older delete left so: the copy's file names the song the
// original's row took with it, and another file names a song deleted the
// same way (saved so, and read so at the next start). Functions > Import
// Files of a playlist file naming the copy and a file the library knows
// well makes a playlist of the library's songs, with their tags, the copy's
// song made again; Import Folder of the other file's folder gives that
// file its song again.
TEST_F(SongCopies, FilesNamingGoneSongsGetThemBackWhenAnImportMeetsThem) {
    const QString original = MakeTaggedCopy(music.filePath("b.mp3"), "B", "Record", 2);
    ASSERT_FALSE(original.isEmpty()) << "ffmpeg, lame or eyeD3 failed";
    const QString copy = music.filePath("copy/b.mp3");
    ASSERT_TRUE(QDir().mkpath(music.filePath("copy")));
    ASSERT_TRUE(QFile::copy(original, copy));
    const QString known = MakeTaggedCopy(music.filePath("c.mp3"), "C", "Record", 1);
    const QString lone = MakeTaggedCopy(music.filePath("other/e.mp3"), "E", "Second", 1);
    ASSERT_FALSE(known.isEmpty() || lone.isEmpty()) << "ffmpeg, lame or eyeD3 failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const QString& f : {copy, original, known, lone})
        ASSERT_NE(window->Core().Library().AddFileToLibrary(f, false), nullptr);
    // What the old deletes left: the original's item gone with the song,
    // the copy's item still naming the song; the other file's song gone.
    const int32_t goneB = SongTitled("B")->SongId, goneE = SongTitled("E")->SongId;
    songs->LocalMan()->DeleteFile(File(original)->FileId);
    songs->LocalMan()->DeleteSong(goneB);
    songs->LocalMan()->DeleteSong(goneE);
    songs->SetDataModified(true);
    ASSERT_NO_FATAL_FAILURE(QuitAndStart());
    ASSERT_EQ(File(copy)->SongId, goneB);
    ASSERT_EQ(File(copy)->GetSongItem(), nullptr);
    ASSERT_EQ(File(lone)->SongId, goneE);
    ASSERT_EQ(SongTitles(), QStringList{"C"});

    const QString list = music.filePath("lists/mix.m3u");
    {
        ASSERT_TRUE(QDir().mkpath(music.filePath("lists")));
        QFile m3u(list);
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        m3u.write(QFile::encodeName(copy) + "\n" + QFile::encodeName(known) + "\n");
    }
    page->ChooseFiles = [&](const QString&, const QString&, bool) { return QStringList{list}; };
    page->ActImportFiles->trigger();
    ASSERT_TRUE(WaitFor([&] { return !songs->AllThreadPaused() && PlaylistTitles("mix").size() == 2; }, 60000))
        << "the import never ended";
    zyntest::Pump(50);
    EXPECT_EQ(PlaylistTitles("mix"), (QStringList{"B", "C"}));

    page->ChooseFolder = [&] { return music.filePath("other"); };
    notes.clear();
    page->actImportDirectory->trigger();
    ASSERT_TRUE(WaitFor([&] { return !songs->AllThreadPaused() && M()->FindSongByFileName(lone); }, 60000))
        << "the other file got no song";
    zyntest::Pump(50);
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after quit and start" : "before quit");
        if (restarted) {
            ASSERT_NO_FATAL_FAILURE(QuitAndStart());
        }
        TKvoSongItem* song = M()->FindSongByFileName(copy);
        ASSERT_NE(song, nullptr) << "the copy's file has no song";
        EXPECT_EQ(song->Title(), "B");
        QString artist, album;
        song->GetArtistName(artist);
        song->GetAlbumName(album);
        EXPECT_EQ(artist, "Band");
        EXPECT_EQ(album, "Record");
        ASSERT_NE(M()->FindSongByFileName(lone), nullptr);
        EXPECT_EQ(M()->FindSongByFileName(lone)->Title(), "E");
        EXPECT_EQ(SongTitles(), (QStringList{"B", "C", "E"}));
        EXPECT_EQ(PlaylistTitles("mix"), (QStringList{"B", "C"}));
        ASSERT_NO_FATAL_FAILURE(ExpectWholeLinks());
    }
}
