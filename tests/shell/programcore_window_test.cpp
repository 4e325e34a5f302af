// The program object as main owns it: its window and pages go before its
// core, and leave the core nothing of theirs; the core's downloads and its
// now-playing list then run on without them.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/kvomediaplayersettings.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/mainwindow/zynprogram.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/programstart.h"
#include "support/eventwait.h"
#include "support/songsite.h"
#include "support/testservers.h"
#include "widgets/fmglobalresource.h"

#include <QFileInfo>
#include <QMetaMethod>

namespace {

// The core's signals someone follows, by name.
QStringList FollowedCoreSignals(const TKvoProgramCore& Core) {
    QStringList followed;
    const QMetaObject& meta = TKvoProgramCore::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() == QMetaMethod::Signal && Core.HasListener(m)) followed << QString::fromLatin1(m.name());
    }
    return followed;
}

class ProgramCoreWindow : public ProgramWindowTest {};

TEST_F(ProgramCoreWindow, PagesFreedBeforeTheCoreLeaveNoListener) {
    zyntest::ServedSong song;
    ASSERT_TRUE(song.Make(music.path(), "tone", "Tone", "Band", 1)) << "lame or ffmpeg failed";
    ASSERT_TRUE(song.Serve());
    fmGlobalResource->PlayerSettings->Download->DownloadSelectorVisible = false;

    TZynProgram program;
    TKvoProgramCore& core = program.Core();
    window.reset(program.Start());
    ASSERT_TRUE(zyntest::WaitFor([this] { return window->PageWidget(cpDownloadCenter) != nullptr; }, 60000));
    auto* page = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(FollowedCoreSignals(core).contains("FinishedDownloadsChanged"));
    // A job of the page, running when the window goes.
    TKvoOnlineSongLinkDataItem result;
    result.Artist = "Band";
    result.Title = "Tone";
    result.FileSize = int(song.bytes.size());
    result.AddUrl(song.Url(), song.Url(), 10, 1.0f);
    TUltraMultiLinkDownloadItem* job = page->AddSearchResultJob(&result);
    ASSERT_NE(job, nullptr);
    const TJobSerial serial = job->Serial();

    window.reset();
    EXPECT_EQ(FollowedCoreSignals(core), QStringList());
    ASSERT_EQ(core.Downloads().FindJob(serial), job);
    job->Start();
    ASSERT_TRUE(zyntest::WaitFor([&] { return core.Downloads().FindJob(serial) == nullptr; }, 60000))
        << "the job never finished";
    ASSERT_EQ(core.Downloads().CatalogMan->CompleteCatalog()->GetCount(), 1);
    EXPECT_TRUE(QFileInfo(core.Downloads().CatalogMan->CompleteCatalog()->GetItem(0)->Job()->GetFinalPath()).isFile());
}

// The song line follows the core's now-playing list; once the window and
// its pages are gone the list still plays, and nothing of theirs is called.
TEST_F(ProgramCoreWindow, TheNowPlayingListPlaysOnWithoutTheWindowThatFollowedIt) {
    const QString mp3 = MakeTaggedSong(music.path(), "tone", "Tone", "Band", 2);
    ASSERT_FALSE(mp3.isEmpty()) << "lame or ffmpeg failed";
    TZynProgram program;
    TKvoProgramCore& core = program.Core();
    window.reset(program.Start());
    ASSERT_TRUE(zyntest::WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 60000));
    const QStringList followed = FollowedCoreSignals(core);
    for (const char* name : {"PlayingChanged", "NowPlayingChanged", "NowPlayingRowsChanged", "SongStarted",
                             "SongInfoShown", "PlayPositionChanged", "PlayDone", "PlaybackStopped", "PlayStateText"})
        EXPECT_TRUE(followed.contains(QLatin1String(name))) << name;

    TKvoCoreNowPlaying& play = core.NowPlaying();
    const int index = play.AddLocalFile(mp3, 0, -1, false, 0, "", "Band", "Tone");
    ASSERT_GE(index, 0);
    play.PlayIndex(index);
    ASSERT_TRUE(
        zyntest::WaitFor([this] { return window->TransportBar()->lbSongTitle->text() == "Tone - Band"; }, 60000))
        << window->TransportBar()->lbSongTitle->text().toStdString();
    play.StopPlayback();

    window.reset();
    EXPECT_EQ(FollowedCoreSignals(core), QStringList());
    int started = 0;
    QObject listener;
    QObject::connect(&core, &TKvoProgramCore::SongStarted, &listener, [&started] { ++started; });
    play.PlayIndex(index);
    ASSERT_TRUE(zyntest::WaitFor([&started] { return started > 0; }, 60000));
    EXPECT_TRUE(play.IsPlaying());
    play.StopPlayback();
    EXPECT_FALSE(play.NowPlayingList->Playing);
}

// The library is the core's: the window and its library page go, the
// library stays open in the core, and its events and the page's hand-offs
// to now playing reach nothing of them.
TEST_F(ProgramCoreWindow, TheLibraryOutlivesItsPageAndWindow) {
    const QString mp3 = MakeTaggedSong(music.path(), "tone", "Tone", "Band", 1);
    ASSERT_FALSE(mp3.isEmpty()) << "lame or ffmpeg failed";

    TZynProgram program;
    TKvoProgramCore& core = program.Core();
    window.reset(program.Start());
    ASSERT_TRUE(zyntest::WaitFor([this] { return window->PageWidget(cpLocalMan) != nullptr; }, 60000));
    // The page and the window follow the library's events.
    const QStringList followed = FollowedCoreSignals(core);
    for (const char* name : {"LibraryChanged", "LibrarySpaceChanged", "PlaylistsChanged", "LibraryScanDone"})
        EXPECT_TRUE(followed.contains(QLatin1String(name))) << name;
    TKvoCoreLibrary& library = core.Library();
    // The page's views read the core's library.
    const auto* page = qobject_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->ArtistBrowser, nullptr);
    EXPECT_EQ(page->ArtistBrowser->GetMediaManager(), library.Media());
    window->Notifier = [this](const QString&, const QString& Text) { notes << Text; };
    ASSERT_TRUE(window->AddFileToLibrary(mp3, true).Valid);
    // The window tells of the song added and counts it on its library line.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("tone.mp3")) << notes[0].toStdString();
    EXPECT_TRUE(zyntest::WaitFor(
        [this] {
            return window->findChild<QLabel*>("lbMediaSongCount")->text() ==
                   window->Lang.GetText("SongCountTitle_One").arg(1);
        },
        60000))
        << window->findChild<QLabel*>("lbMediaSongCount")->text().toStdString();

    window.reset();
    EXPECT_EQ(FollowedCoreSignals(core), QStringList());
    // The library still works: a song joins it and is handed to now
    // playing, which nobody shows any more: the core's list takes it.
    TKvoSongsManager* songs = library.SongsManager.get();
    const QString second = MakeTaggedSong(music.path(), "second", "Second", "Band", 1);
    ASSERT_FALSE(second.isEmpty());
    TKvoSongItem* song = library.AddFileToLibrary(second, true);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(library.SongCount(), 2);
    const int handed = songs->AddSongToNowPlayings(song);
    ASSERT_GE(handed, 0);
    EXPECT_EQ(core.NowPlaying().NowPlayingList->GetItem(handed)->FilePath, second);
    ASSERT_GE(library.CreatePlaylist("Night"), 0);
    library.AddSongsToPlaylist(0, {uint32_t(song->SongId)});
    library.ClearLibrary();
    EXPECT_EQ(library.SongCount(), 0);
    library.CloseLibrary();
}

}  // namespace
