// The library's long work in the window the program's own start builds: a
// playlist file imported by Import Folder fills only the library playlist
// it made, whatever the person deletes and makes meanwhile; at 100,000
// songs the options' removal of missing files and Clear Library leave the
// event loop turning, the removal taking exactly the songs whose files are
// gone while the person deletes, re-adds or clears meanwhile; and Import
// Folder of 50,000 files with a song playing leaves it turning too.
#include "../../bench/benchlibrary.h"
#include "foundation/kvolocalsettings.h"
#include "layers/ultralistshowobject.h"
#include "library/kvolibrarysaver.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomissingfiles.h"
#include "library/kvosongsimporter.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "platform/drivetable.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/filedialogs.h"
#include "shell/options/advancesheet.h"
#include "shell/options/fmoptions.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmscanwizard.h"
#include "shell/programstart.h"
#include "support/loopgaps.h"
#include "support/scandrive.h"
#include "support/toolexit.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using zyntest::WaitFor;

namespace {

class LibraryLongWork : public ProgramWindowTest {
protected:
    void Open() {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        ASSERT_NE(page, nullptr);
        songs = window->Core().Library().SongsManager.get();
        ASSERT_NE(songs, nullptr);
        ASSERT_NE(Media(), nullptr);
    }
    TKvoMediaManager* Media() const {
        return songs && songs->LocalMan() ? songs->LocalMan()->MediaManager.get() : nullptr;
    }
    QStringList PlaylistTitles() const { return window->Core().Library().PlaylistTitles(); }

    // The benchmarks' library of 100,000 songs, its folders under the
    // test's music folder, shown on the library page. Song i lies in the
    // folder of album i % albums; the files and folders Gone(i) names are
    // not made, every other one is (empty: only being there counts).
    void MakeLargeLibrary(const std::function<bool(int Album, int Song)>& Gone, int Songs = 100000) {
        shape.Songs = Songs;
        shape.Root = music.path() + QStringLiteral("/lib");
        BuildBenchLibrary(*Media(), shape);
        ASSERT_EQ(Media()->Songs()->SongCount(), shape.Songs);
        for (int a = 0; a < shape.Albums(); ++a) {
            if (Gone(a, -1)) continue;
            ASSERT_TRUE(QDir().mkpath(shape.Root + QStringLiteral("/Album %1").arg(a, 5, 10, QLatin1Char('0'))));
        }
        for (int i = 0; i < shape.Songs; ++i) {
            const QString file = FileOf(i);
            if (Gone(i % shape.Albums(), i)) {
                gone << file;
                continue;
            }
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0) << file.toStdString();
            ::close(fd);
        }
        window->SwitchToPage(cpLocalMan);
        page->ShowView(0);
        songs->RefreshMediaBrowser();
        zyntest::Pump(50);
    }
    QString FileOf(int Song) const {
        return shape.Root + QStringLiteral("/Album %1/").arg(Song % shape.Albums(), 5, 10, QLatin1Char('0')) +
               SongTitle(Song) + QStringLiteral(".mp3");
    }
    // The files of the library's songs.
    QSet<QString> SongFiles() const {
        QSet<QString> out;
        for (int i = 0; i < Media()->Songs()->SongCount(); ++i) {
            QString name;
            Media()->Songs()->GetSong(i)->GetFileName(name);
            out << name;
        }
        return out;
    }
    // Options opened, a button of Advance pressed and confirmed, Options
    // closed. A person does each in a turn of its own: a meter given is
    // started once the window is open, so it measures the press and what
    // follows, not the building of the Options window.
    void ClickInAdvance(QPushButton* TAdvanceSheet::*Button, zyntest::LoopGapMeter* Gaps) {
        TfmOptions* options = window->EnsureOptions();
        options->Confirm = [](const QString&) { return true; };
        if (Gaps) {
            QCoreApplication::processEvents();
            Gaps->Start();
        }
        (options->tsAdvance->*Button)->click();
        if (Gaps) QCoreApplication::processEvents();
        window->FreeOptions();
    }
    // Options, Advance, the removal of invalid songs, confirmed.
    void ClickRemoveMissing(zyntest::LoopGapMeter* Gaps = nullptr) {
        ClickInAdvance(&TAdvanceSheet::btnDeleteIvalidLocalSongs, Gaps);
    }
    // Options, Advance, the deletion of the library, confirmed.
    void ClickClearLibrary(zyntest::LoopGapMeter* Gaps = nullptr) {
        ClickInAdvance(&TAdvanceSheet::btnDeleteLocalLibrary, Gaps);
    }

    TfmLocalManager* page = nullptr;
    TKvoSongsManager* songs = nullptr;
    BenchLibraryShape shape;
    QStringList gone;
};

// Every 50th album's folder is gone, and in the others every 97th file.
bool SomeGone(int Album, int Song) { return Album % 50 == 0 || (Song >= 0 && Song % 97 == 0); }

// The import held on its way through a playlist: reading the list's second
// entry, a song only the list names, until the test lets it go. A window
// that waited for it would hang the test: after half a minute it goes on by
// itself (the test has failed by then).
struct ImportReadHold {
    static inline std::mutex Mutex;
    static inline std::condition_variable Changed;
    static inline QString File;
    static inline bool Held = false;
    static inline bool Release = false;
    static void Hook(const QString& FileName) {
        std::unique_lock lock(Mutex);
        if (FileName != File) return;
        Held = true;
        Changed.notify_all();
        Changed.wait_for(lock, std::chrono::seconds(30), [] { return Release; });
    }
    static bool IsHeld() {
        std::lock_guard lock(Mutex);
        return Held;
    }
    static void LetGo() {
        std::lock_guard lock(Mutex);
        Release = true;
        Changed.notify_all();
    }
};

}  // namespace

// Functions > Import Folder of a folder with four songs and a playlist file
// naming them among others: the library playlist the import makes is
// deleted while its entries are still coming in (the import is held on the
// list's second entry), and the person makes a playlist of their own at
// once. The new playlist stays empty (the import never takes it for its
// own, though it may have the deleted one's address), the deleted one stays
// gone, and the songs are all imported.
TEST_F(LibraryLongWork, APlaylistMadeWhileAnImportedOneFillsStaysEmpty) {
    const QString folder = music.path() + QStringLiteral("/import");
    QStringList made;
    for (const char* t : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        made << MakeTaggedSong(folder, QString(t).toLower(), t, "Band");
        ASSERT_FALSE(made.last().isEmpty()) << "lame or ffmpeg failed";
    }
    // Named by the list only: read once, as its second entry.
    const QString held = MakeTaggedSong(music.path() + QStringLiteral("/elsewhere"), "echo", "Echo", "Band");
    ASSERT_FALSE(held.isEmpty()) << "lame or ffmpeg failed";
    {
        QFile m3u(folder + QStringLiteral("/long.m3u"));
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        QByteArray text = "#EXTM3U\n" + QFile::encodeName(made.first()) + '\n' + QFile::encodeName(held) + '\n';
        for (int i = 0; i < 40; ++i) text += QFile::encodeName(made.at(i % made.size())) + '\n';
        m3u.write(text);
    }
    ImportReadHold::File = held;
    ImportReadHold::Held = false;
    ImportReadHold::Release = false;
    TKvoSongsImporter::SetBeforeReadForTesting(&ImportReadHold::Hook);
    const auto unhook = qScopeGuard([] {
        ImportReadHold::LetGo();
        TKvoSongsImporter::SetBeforeReadForTesting(nullptr);
    });
    ASSERT_NO_FATAL_FAILURE(Open());
    window->SwitchToPage(cpLocalMan);
    page->ShowView(4);
    page->Confirm = [](const QString&) { return true; };
    notes.clear();
    page->ChooseFolder = [&] { return folder; };
    page->actImportDirectory->trigger();
    ASSERT_TRUE(WaitFor(ImportReadHold::IsHeld, 60000)) << "the import never read the list's second entry";
    // The list's first entry comes in while the import is held.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (PlaylistTitles() != QStringList{"long"}) return false;
            TKvoPlaylistItems* list = Media()->Playlists()->GetPlaylist(0);
            return list && list->GetCount() > 0;
        },
        30000))
        << "the imported playlist never filled";
    // Deleted on the page, and a playlist of the person's own made in the
    // catalog, with the import still on its way through the list.
    EXPECT_TRUE(songs->AllThreadPaused()) << "the import had ended before the playlist was deleted";
    page->DeletePlaylistAt(0);
    ASSERT_EQ(PlaylistTitles(), QStringList());
    ASSERT_EQ(window->Core().Library().CreatePlaylist("Mine"), 0);
    EXPECT_TRUE(ImportReadHold::IsHeld());
    ImportReadHold::LetGo();
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 60000))
        << "the import never ended";
    zyntest::Pump(50);
    EXPECT_EQ(PlaylistTitles(), QStringList{"Mine"});
    ASSERT_EQ(Media()->Playlists()->PlaylistsCount(), 1);
    EXPECT_EQ(Media()->Playlists()->GetPlaylist(0)->GetCount(), 0) << "the import filled the person's playlist";
    for (const QString& f : made) EXPECT_NE(Media()->FindSongByFileName(f), nullptr) << f.toStdString();
}

// Options > Advance > remove invalid songs in a library of 100,000 songs,
// about 3,000 of them gone (whole folders and single files): the window
// never stands still, and exactly the songs whose files are gone leave.
TEST_F(LibraryLongWork, RemovingMissingFilesOfALargeLibraryKeepsTheLoopTurningAndTakesExactlyTheGone) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary(SomeGone));
    QSet<QString> kept = SongFiles();
    for (const QString& f : gone) kept.remove(f);

    zyntest::LoopGapMeter gaps;
    ClickRemoveMissing(&gaps);
    ASSERT_TRUE(WaitFor([&] { return !songs->RemovingMissingFiles(); }, 300000)) << "the removal never ended";
    // The library's views follow on a later turn.
    zyntest::Pump(50);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), shape.Songs / 10) << "items in one turn";
    EXPECT_EQ(SongFiles(), kept);
    EXPECT_EQ(Media()->Files()->GetFileCount(), kept.size());
    // The folders left empty went with their songs, the others stay.
    EXPECT_EQ(Media()->Directories()->GetCount(), shape.Albums() - shape.Albums() / 50);
}

// Options > Advance > remove invalid songs in a library of 25,000 songs
// each with a second file, a copy in a folder of copies (the library keeps
// both files as one song; half the songs name the copy, as when it was
// added last). In every tenth album the copies' folder is gone, in the
// next the originals' folder, in the next both. Exactly the gone files
// leave; a song goes only with its last file, and one whose file went
// moves to the file left, keeping its playlist entries and its genre. The
// window never stands still meanwhile.
TEST_F(LibraryLongWork, RemovingMissingFilesOfALibraryOfCopiesKeepsEverySongThatStillHasAFile) {
    constexpr int kSongs = 25000;
    auto originalGone = [](int Album) { return Album % 10 == 1 || Album % 10 == 2; };
    auto copyGone = [](int Album) { return Album % 10 == 0 || Album % 10 == 2; };
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([&](int Album, int) { return originalGone(Album); }, kSongs));
    TKvoMediaManager* m = Media();
    const int albums = shape.Albums();
    std::vector<TKvoDirectoryItem*> copies;
    for (int a = 0; a < albums; ++a) {
        const QString name = QStringLiteral("Copy %1").arg(a, 5, 10, QLatin1Char('0'));
        TKvoDirectoryItem* d = m->NewDirectory();
        d->SetDirTitle(name);
        d->SetDirectory(shape.Root + QLatin1Char('/') + name);
        m->Directories()->AddDirectory(d);
        copies.push_back(d);
        if (!copyGone(a)) {
            ASSERT_TRUE(QDir().mkpath(d->Directory()));
        }
    }
    QSet<QString> keptFiles;
    QSet<int32_t> keptSongs, goneSongs;
    for (int i = 0; i < kSongs; ++i) {
        const int a = i % albums;
        TKvoSongItem* song = m->FindSongByFileName(FileOf(i));
        ASSERT_NE(song, nullptr);
        TKvoDirectoryItem* d = copies[size_t(a)];
        TKvoFileItem* f = m->Files()->NewFile();
        f->SetFileName(d->Directory() + QLatin1Char('/') + SongTitle(i) + QStringLiteral(".mp3"));
        f->DirId = d->DirId;
        f->SongLength = song->SongLength;
        f->SongId = song->SongId;
        m->Files()->Add(f);
        TKvoRefFileItem* ref = d->NewFileRef(d);
        ref->SetFileId(f->FileId);
        d->AddFileRef(ref);
        if (i % 2 == 0) song->SetFileId(f->FileId);
        if (!copyGone(a)) {
            const int fd = ::open(QFile::encodeName(f->FileName()).constData(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
            keptFiles << f->FileName();
        }
        if (!originalGone(a)) keptFiles << FileOf(i);
        (originalGone(a) && copyGone(a) ? goneSongs : keptSongs) << song->SongId;
    }
    ASSERT_FALSE(goneSongs.isEmpty());
    // The playlists' entries of the songs that stay.
    auto entriesOf = [&](const QSet<int32_t>& Songs) {
        int n = 0;
        for (int p = 0; p < m->Playlists()->PlaylistsCount(); ++p) {
            TKvoPlaylistItems* list = m->Playlists()->GetPlaylist(p);
            for (int k = 0; k < list->GetCount(); ++k) n += Songs.contains(list->GetItem(k)->SongItem()->SongId());
        }
        return n;
    };
    const int keptEntries = entriesOf(keptSongs);
    ASSERT_GT(keptEntries, 0);
    songs->RefreshMediaBrowser();
    zyntest::Pump(50);

    zyntest::LoopGapMeter gaps;
    ClickRemoveMissing(&gaps);
    ASSERT_TRUE(WaitFor([&] { return !songs->RemovingMissingFiles(); }, 300000)) << "the removal never ended";
    zyntest::Pump(50);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kSongs / 10) << "items in one turn";

    QSet<QString> files;
    for (int i = 0; i < m->Files()->GetFileCount(); ++i) files << m->Files()->GetFile(i)->FileName();
    EXPECT_EQ(files.size(), keptFiles.size());
    EXPECT_EQ(files, keptFiles);
    QSet<int32_t> left;
    int wrongFile = 0, orphanFiles = 0;
    for (int i = 0; i < m->Songs()->SongCount(); ++i) {
        const TKvoSongItem* s = m->Songs()->GetSong(i);
        left << s->SongId;
        const TKvoFileItem* f = m->Files()->FindFileById(s->FileId());
        wrongFile += !f || f->SongId != s->SongId || !QFileInfo::exists(f->FileName());
    }
    for (int i = 0; i < m->Files()->GetFileCount(); ++i) orphanFiles += !m->Files()->GetFile(i)->GetSongItem();
    EXPECT_EQ(left.size(), keptSongs.size()) << "songs that still have a file went";
    EXPECT_EQ(left, keptSongs);
    EXPECT_EQ(wrongFile, 0) << "songs naming a file that is not theirs, or gone";
    EXPECT_EQ(orphanFiles, 0) << "files naming a song that is gone";
    EXPECT_EQ(entriesOf(keptSongs), keptEntries);
    EXPECT_EQ(entriesOf(goneSongs), 0);
    int genreRefs = 0, deadRefs = 0;
    for (int g = 0; g < m->Genres()->GetGenreCount(); ++g) {
        TKvoGenreItems* genre = m->Genres()->GetGenre(g);
        genreRefs += genre->GetSongCount();
        for (int k = 0; k < genre->GetSongCount(); ++k) deadRefs += !genre->GetSong(k);
    }
    EXPECT_EQ(genreRefs, keptSongs.size());
    EXPECT_EQ(deadRefs, 0);
}

// While the removal runs (in a library of 20,000 songs), the person
// deletes a song that stays and a song that is gone, and deletes a gone
// song and adds its file again once it is back: the removal takes the
// other gone songs and none of those.
TEST_F(LibraryLongWork, RemovingMissingFilesLeavesWhatThePersonDeletedOrAddedMeanwhile) {
    const QString real = MakeTaggedSong(music.path() + QStringLiteral("/made"), "back", "Back", "Band");
    ASSERT_FALSE(real.isEmpty()) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary(SomeGone, 20000));
    QSet<QString> kept = SongFiles();
    for (const QString& f : gone) kept.remove(f);
    // A kept song, a gone one, and a gone one that comes back (in a folder
    // that stays: song 97 of album 97).
    const QString keptOne = FileOf(1), goneOne = FileOf(2 * 50 * 80), back = FileOf(97);
    ASSERT_TRUE(kept.contains(keptOne));
    ASSERT_TRUE(gone.contains(goneOne));
    ASSERT_TRUE(gone.contains(back));

    ClickRemoveMissing();
    ASSERT_TRUE(songs->RemovingMissingFiles());
    for (const QString& f : {keptOne, goneOne, back}) {
        TKvoSongItem* song = Media()->FindSongByFileName(f);
        ASSERT_NE(song, nullptr) << f.toStdString();
        songs->DeleteSong(song, false);
    }
    kept.remove(keptOne);
    ASSERT_TRUE(QFile::copy(real, back));
    ASSERT_NE(window->Core().Library().AddFileToLibrary(back, false), nullptr);
    kept << back;
    ASSERT_TRUE(WaitFor([&] { return !songs->RemovingMissingFiles(); }, 300000)) << "the removal never ended";
    zyntest::Pump(50);
    EXPECT_EQ(SongFiles(), kept);
    EXPECT_NE(Media()->FindSongByFileName(back), nullptr) << "the song added again was removed";
}

// Clear Library while the removal runs ends it: a song added after the
// clear at the path of a file found gone stays.
TEST_F(LibraryLongWork, ClearLibraryEndsARemovalOfMissingFiles) {
    const QString real = MakeTaggedSong(music.path() + QStringLiteral("/made"), "back", "Back", "Band");
    ASSERT_FALSE(real.isEmpty()) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary(SomeGone, 20000));
    const QString back = FileOf(97);
    ASSERT_TRUE(gone.contains(back));

    // The removal's first song is slowed past the turn's time, so that its
    // first turn ends there, and that turn's edit begins a save whose turns
    // the test holds: the removal waits behind the save, surely still
    // running, with its first songs gone, when the person clears.
    songs->AutoSaveInterval = 0;
    TKvoLibrarySaver::HoldTurnsForTesting(true);
    const auto letGo = qScopeGuard([] { TKvoLibrarySaver::HoldTurnsForTesting(false); });
    QObject watcher;
    bool slowed = false;
    QObject::connect(&window->Core(), &TKvoProgramCore::LibraryItemsChanging, &watcher, [&](int) {
        if (songs->RemovingMissingFiles() && !std::exchange(slowed, true))
            QThread::msleep(5 * TKvoMissingFiles(nullptr).TurnMs);
    });
    ClickRemoveMissing();
    ASSERT_TRUE(songs->RemovingMissingFiles());
    ASSERT_TRUE(WaitFor([&] { return Media()->Songs()->SongCount() < shape.Songs && songs->SaveTaking(); }, 300000));
    ASSERT_TRUE(songs->RemovingMissingFiles()) << "the removal ended before the clear";
    const int left = Media()->Songs()->SongCount();
    ClickClearLibrary();
    TKvoLibrarySaver::HoldTurnsForTesting(false);
    EXPECT_GT(left, shape.Songs - static_cast<int>(gone.size())) << "the removal was over before the clear";
    EXPECT_FALSE(songs->RemovingMissingFiles());
    EXPECT_EQ(Media()->Songs()->SongCount(), 0);
    ASSERT_TRUE(QFile::copy(real, back));
    ASSERT_NE(window->Core().Library().AddFileToLibrary(back, false), nullptr);
    zyntest::Pump(200);
    EXPECT_EQ(SongFiles(), QSet<QString>{back});
}

// Options > Advance > delete the library, at 100,000 songs: the library is
// empty at once and the window never stands still while it goes.
TEST_F(LibraryLongWork, ClearingALargeLibraryKeepsTheLoopTurning) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([](int, int) { return false; }));
    zyntest::LoopGapMeter gaps;
    ClickClearLibrary(&gaps);
    EXPECT_EQ(Media()->Songs()->SongCount(), 0);
    EXPECT_EQ(Media()->Files()->GetFileCount(), 0);
    EXPECT_EQ(PlaylistTitles(), QStringList());
    ASSERT_TRUE(WaitFor([&] { return !songs->ClearingLibrary(); }, 120000));
    zyntest::Pump(50);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), shape.Songs / 10) << "items in one turn";
}

// Functions > Import Folder of one flat folder of 50,000 songs (links of
// one small untagged MP3 made by lame, so each file is a song of its own
// name), the folder typed into the program's own folder dialog, while a
// song plays in Now Playing and the Folders view shows the folder's block
// growing: the window never stands still from the Return that closes the
// dialog to the last song added, and every file is a song.
TEST_F(LibraryLongWork, ImportingALargeFlatFolderWithASongPlayingKeepsTheLoopTurning) {
    constexpr int kFiles = 50000;
    const QString wav = music.path() + QStringLiteral("/tone.wav"), mp3 = music.path() + QStringLiteral("/tone.mp3");
    ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    const QString folder = music.path() + QStringLiteral("/flat");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray link =
            QFile::encodeName(folder + QStringLiteral("/song %1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), link.constData()), 0);
    }
    const QString playing = MakeTaggedSong(music.path() + QStringLiteral("/play"), "long", "Long", "Band", 120);
    ASSERT_FALSE(playing.isEmpty()) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    TKvoCoreNowPlaying& now = window->Core().NowPlaying();
    window->SwitchToPage(cpPlayCenter);
    now.AddFiles({playing});
    ASSERT_TRUE(WaitFor([&] { return !now.IsAdding() && now.Entry(0).Valid; }, 20000));
    now.PlayIndex(0);
    ASSERT_TRUE(WaitFor([&] { return now.IsPlaying(); }, 20000)) << "the song did not play";

    window->SwitchToPage(cpLocalMan);
    page->ShowView(lstFolders);
    // The folder's block, once the import made it, among the blocks the
    // view shows, while its songs still come in.
    int shownWith = 0;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        TKvoDirectoryItem* flat = Media()->Directories()->FindDirectoryByPath(folder + QLatin1Char('/'));
        if (!flat || shownWith > 0) return;
        const int group = Media()->Directories()->IndexOf(flat);
        TUltraShowScopeItems* shown = page->ListBrowser->ShowScope->ShowItems.get();
        for (int i = 0; i < shown->Count(); ++i)
            if (shown->GetItem(i)->ShowIndex == group && flat->GetFileCount() < kFiles)
                shownWith = std::max(1, flat->GetFileCount());
    });
    look.start();
    notes.clear();
    const int before = Media()->Songs()->SongCount();
    std::unique_ptr<zyntest::LoopGapMeter> gaps;
    ASSERT_TRUE(zyntest::WithFileDialog([&] { page->actImportDirectory->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            ASSERT_TRUE(zyntest::TypeIntoFileDialog(dialog, folder));
                                            gaps = std::make_unique<zyntest::LoopGapMeter>();
                                            gaps->Start();
                                            QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"),
                                                            Qt::Key_Return);
                                        }));
    ASSERT_TRUE(gaps && gaps->Started()) << "the folder dialog never went";
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 600000))
        << "the import never ended";
    zyntest::Pump(100);
    gaps->Stop();
    look.stop();
    EXPECT_LT(gaps->Longest(), 3000) << "ms";
    EXPECT_LT(gaps->MostWork(), kFiles / 10) << "items in one turn";
    EXPECT_EQ(Media()->Songs()->SongCount() - before, kFiles);
    EXPECT_GT(shownWith, 0) << "the folder's block was never in view while it grew";
    EXPECT_TRUE(now.IsPlaying());
}

// File > Scan my computer over a home whose music folder holds 2,000
// folders of ten songs each (links of one small untagged MP3 made by lame,
// so each file is a song of its own name), with a library of 50,000 songs
// already shown on the library page: the window never stands still from
// the rescan window's begin to the scan's end, and every file is a song.
TEST_F(LibraryLongWork, ScanMyComputerOverALargeMusicFolderBesideALargeLibraryKeepsTheLoopTurning) {
    constexpr int kFolders = 2000, kPerFolder = 10;
    zyntest::ScanDrive drive;
    ASSERT_TRUE(drive.isValid());
    const QString root = drive.path() + QStringLiteral("/");
    const QString home = root + QStringLiteral("home/me/");
    const QString wav = music.path() + QStringLiteral("/tone.wav"), mp3 = music.path() + QStringLiteral("/tone.mp3");
    ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = home + QStringLiteral("Music/folder %1").arg(d, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int f = 0; f < kPerFolder; ++f) {
            const QByteArray link = QFile::encodeName(folder + QStringLiteral("/song %1-%2.mp3").arg(d).arg(f));
            ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), link.constData()), 0);
        }
    }
    QDir().mkpath(home + QStringLiteral("Desktop"));
    QDir().mkpath(home + QStringLiteral("Documents"));
    QDir().mkpath(home + QStringLiteral(".config"));
    {
        QFile mounts(root + QStringLiteral("mountinfo"));
        ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
        mounts.write(QStringLiteral("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
    }
    struct Restore {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        TKvoLocalSetting* set = fmGlobalResource->LocalSettings->LocalSet();
        int minSize = set->MinFileSize;
        bool accelerated = set->ScanAccelerated;
        ~Restore() {
            set->MinFileSize = minSize;
            set->ScanAccelerated = accelerated;
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
            DriveTable::SetSources(DriveTable::Sources());
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral(".config")));
    DriveTable::Sources sources;
    sources.MountInfo = root + QStringLiteral("mountinfo");
    sources.SysRoot = root + QStringLiteral("nosys");
    DriveTable::SetSources(sources);
    restore.set->MinFileSize = 0;
    // The walk's pauses between entries left out: the scan hands over as
    // fast as the machine walks.
    restore.set->ScanAccelerated = true;
    ASSERT_NO_FATAL_FAILURE(Open());
    // The library's own files are not on the scanned drive: none is made.
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([](int, int) { return true; }, 50000));
    const int before = Media()->Songs()->SongCount();

    zyntest::LoopGapMeter gaps;
    bool seen = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* wizard = page->ScanWizard();
        if (seen || !wizard || !wizard->isVisible()) return;
        seen = true;
        ASSERT_TRUE(wizard->rbScanComputer->isChecked());
        gaps.Start();
        wizard->btnBeginScan->click();
    });
    notes.clear();
    // What the person has when told the scan is done: files found while the
    // library's save was taken are added in turns after it, and the notice
    // waits for the last of them.
    int songsAtDone = -1;
    const auto notify = window->Notifier;
    window->Notifier = [&, notify](const QString& Title, const QString& Text) {
        if (songsAtDone < 0 && Text.contains(QLatin1String("Scan all musics done")))
            songsAtDone = Media()->Songs()->SongCount();
        notify(Title, Text);
    };
    look.start();
    window->findChild<QAction*>("actRescanMyComptuer")->trigger();
    look.stop();
    ASSERT_TRUE(seen) << "the rescan window never opened";
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 600000))
        << "the scan never ended";
    EXPECT_EQ(songsAtDone - before, kFolders * kPerFolder) << "told done before every song was in";
    zyntest::Pump(100);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kFolders * kPerFolder / 10) << "items in one turn";
    EXPECT_EQ(Media()->Songs()->SongCount() - before, kFolders * kPerFolder);
}

// In a library of 20,000 songs, a song rated and another renamed on the
// library page and a song added by hand: the autosave's interval (15 s)
// after the last save, all of it is on disk (the ten files are the library
// as it is), and the window kept turning meanwhile.
TEST_F(LibraryLongWork, EditsOfALargeLibraryAreOnDiskWithinTheAutosaveInterval) {
    const QString added = MakeTaggedSong(music.path() + QStringLiteral("/by hand"), "added", "Added By Hand", "Band");
    ASSERT_FALSE(added.isEmpty()) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([](int, int) { return false; }, 20000));
    // The library's files are empty, so its total size is not known: the
    // song added below would have the total measured again on an idle
    // worker, whose answer a busy machine gives when it can, after the save
    // of the edits as well (and the total is not an edit that asks for a
    // save). With a total known, the added song's size is counted in at
    // once, and saved with the edits.
    songs->SetMediaFilesSpace(1);
    // The library as made is saved now: the edits below come within the
    // autosave's interval of that save, and wait for its end.
    // How long a whole save of this library takes here is the measure of
    // the one that writes the edits.
    QElapsedTimer wholeSave;
    wholeSave.start();
    songs->SetDataModified(true);
    songs->SaveIfModified(false);
    songs->WaitForSave();
    const qint64 wholeSaveMs = wholeSave.elapsed();
    ASSERT_FALSE(songs->DataModified());
    QElapsedTimer sinceSave;
    sinceSave.start();
    zyntest::Pump(50);

    zyntest::LoopGapMeter gaps;
    gaps.Start();
    // What the page's rating and its rename do.
    TKvoSongItem* rated = Media()->Songs()->GetSong(100);
    TKvoSongItem* renamed = Media()->Songs()->GetSong(200);
    const int32_t ratedId = rated->SongId, renamedId = renamed->SongId;
    ASSERT_EQ(songs->SetSongRate(rated, rated->Rate == 8 ? 4 : 8), 1);
    songs->SetDataModified(true);
    songs->RenameSong(renamed, QStringLiteral("Renamed By Hand"));
    ASSERT_NE(window->Core().Library().AddFileToLibrary(added, false), nullptr);
    ASSERT_TRUE(songs->DataModified()) << "saved at once: the interval is not what is tested";
    qint64 beganAfter = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (beganAfter < 0 && songs->SaveRunning()) beganAfter = sinceSave.elapsed();
            return !songs->DataModified() && !songs->SaveRunning();
        },
        60000))
        << "not saved within a minute";
    const qint64 savedAfter = sinceSave.elapsed();
    if (beganAfter < 0) beganAfter = savedAfter;
    zyntest::Pump(50);
    gaps.Stop();
    std::fprintf(stderr,
                 "[ note ] edits saved from %lld ms to %lld ms after the last save (a whole save: %lld ms); "
                 "longest gap %lld ms\n",
                 static_cast<long long>(beganAfter), static_cast<long long>(savedAfter),
                 static_cast<long long>(wholeSaveMs), static_cast<long long>(gaps.Longest()));
    // The save begins as the interval ends (a timer's turn late at most),
    // and is through within ten whole saves' time (or a far five seconds).
    EXPECT_LE(beganAfter, 15000 + 5000) << "ms from the last save to the save of the edits";
    EXPECT_LE(savedAfter - beganAfter, std::max<qint64>(5000, 10 * wholeSaveMs)) << "ms the save of the edits took";
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), shape.Songs / 10) << "items in one turn";

    // The ten files on disk are the library as it is now.
    const TKvoLibraryImage now = Media()->SaveLibraryToMemory();
    ASSERT_EQ(now.Files.size(), 9u);
    for (const TKvoDataFileImage& f : now.Files) {
        QFile file(f.FileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.FileName.toStdString();
        EXPECT_TRUE(file.readAll() == f.Bytes) << f.FileName.toStdString() << " lacks a change";
    }
    EXPECT_EQ(Media()->Songs()->FindSongById(renamedId)->Title(), QStringLiteral("Renamed By Hand"));
    EXPECT_NE(Media()->Songs()->FindSongById(ratedId)->Rate, 0);
    EXPECT_NE(Media()->FindSongByFileName(added), nullptr);
    EXPECT_EQ(Media()->Songs()->SongCount(), 20001);
}

// Functions > Import Folder of one flat folder of 50,000 songs, typed into
// the folder dialog, beside a library of 75,000 songs shown in the artists
// view: the window never stands still from the Return that closes the
// dialog (the dialog's own close and freeing included) to the last song
// added. The dialog is opened a second time, made anew.
TEST_F(LibraryLongWork, ImportingALargeFlatFolderBesideALargeLibraryKeepsTheLoopTurningFromTheReturn) {
    constexpr int kFiles = 50000;
    const QString wav = music.path() + QStringLiteral("/tone.wav"), mp3 = music.path() + QStringLiteral("/tone.mp3");
    ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    const QString folder = music.path() + QStringLiteral("/flat");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray link =
            QFile::encodeName(folder + QStringLiteral("/song %1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), link.constData()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([](int, int) { return true; }, 75000));
    page->ShowView(lstArtists);
    zyntest::Pump(100);
    // Opened once and cancelled: the person's second visit.
    QPointer<QFileDialog> first;
    ASSERT_TRUE(zyntest::WithFileDialog([&] { page->actImportDirectory->trigger(); },
                                        [&](QFileDialog* dialog) { first = dialog; }));
    notes.clear();
    const int before = Media()->Songs()->SongCount();
    zyntest::LoopGapMeter gaps;
    ASSERT_TRUE(zyntest::WithFileDialog([&] { page->actImportDirectory->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            EXPECT_TRUE(first.isNull()) << "the first dialog lives on";
                                            ASSERT_TRUE(zyntest::TypeIntoFileDialog(dialog, folder));
                                            gaps.Start();
                                            QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"),
                                                            Qt::Key_Return);
                                        }));
    ASSERT_TRUE(gaps.Started()) << "the folder dialog never took the folder";
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 600000))
        << "the import never ended";
    zyntest::Pump(100);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kFiles / 10) << "items in one turn";
    EXPECT_EQ(Media()->Songs()->SongCount() - before, kFiles);
}

// The rescan window's folder scan of a folder of 3,000 songs (links of one
// small untagged MP3 made by lame, so each file is a song of its own name)
// beside a library of 75,000 songs shown on the library page: the window
// never stands still from the scan's begin to its end, as the library views
// follow the songs coming in, and every file is a song.
TEST_F(LibraryLongWork, TheRescanWindowsFolderScanBesideALargeLibraryKeepsTheLoopTurning) {
    constexpr int kFiles = 3000;
    const QString wav = music.path() + QStringLiteral("/tone.wav"), mp3 = music.path() + QStringLiteral("/tone.mp3");
    ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    const QString folder = music.path() + QStringLiteral("/new");
    for (int i = 0; i < kFiles; ++i) {
        const QString sub = folder + QStringLiteral("/f%1").arg(i / 30, 3, 10, QLatin1Char('0'));
        if (i % 30 == 0) {
            ASSERT_TRUE(QDir().mkpath(sub));
        }
        const QByteArray link = QFile::encodeName(sub + QStringLiteral("/song %1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), link.constData()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(MakeLargeLibrary([](int, int) { return true; }, 75000));
    const int before = Media()->Songs()->SongCount();

    zyntest::LoopGapMeter gaps;
    bool begun = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* wizard = page->ScanWizard();
        if (begun || !wizard || !wizard->isVisible()) return;
        begun = true;
        wizard->SetAdvancedView(true);
        wizard->rbScanFolder->click();
        wizard->edScanFolder->setText(folder);
        gaps.Start();
        wizard->btnBeginScan->click();
    });
    look.start();
    // Runs the window until the scan closes it.
    window->findChild<QAction*>("actRescanMyComptuer")->trigger();
    look.stop();
    ASSERT_TRUE(begun) << "the rescan window never opened";
    zyntest::Pump(100);
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kFiles / 10) << "items in one turn";
    EXPECT_EQ(Media()->Songs()->SongCount() - before, kFiles);
}
