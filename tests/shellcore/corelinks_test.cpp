// The core's parts handing work to one another with no window and no page:
// a library song handed to now playing by the songs manager plays, "play
// all" empties the list, and the link search's results on an engine site
// served by nginx on loopback reach the entry or the download they were
// made for (the sanitizer build runs these too).
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/apppaths.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "library/kvomediamanager.h"
#include "library/kvomyhabits.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/songsite.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// A back end that opens anything and tells that the song began, without
// sound hardware.
class CoreLinksKernel : public TKvoPlayKernelObject {
public:
    CoreLinksKernel() {
        Kind = 2;
        TimerUsed = false;
    }
    bool Open() override {
        TKvoPlayKernelObject::Open();
        DoOpened();
        return true;
    }
    void Play() override {
        TKvoPlayKernelObject::Play();
        DoAfterPlay();
    }
};

class CoreLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(target.isValid());
        // The core keeps its lists and reads its engines in the program folder.
        SetApplicationFile(program.path() + "/ZynPlayer");
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore*) { return std::make_unique<CoreLinksKernel>(); };
        settings.Download->DownloadTargetFolder = target.path() + "/";
    }
    void TearDown() override {
        core.reset();
        TKvoPlayCore::RealKernelFactory = nullptr;
        SetApplicationFile(QCoreApplication::applicationFilePath());
    }

    QTemporaryDir program, target;
    TKvoMediaPlayerSettings settings;
    std::unique_ptr<TKvoProgramCore> core;
};

// The library hands a song to now playing and plays it; the list it joins
// is the saved one, read first, never one read later over it.
TEST_F(CoreLinks, ALibrarySongHandedOverByTheSongsManagerPlaysWithNoPage) {
    const QString wav = program.filePath("tone.wav"), song = program.filePath("Tone.mp3");
    if (!audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2"}, wav) ||
        !audiotest::RunTool("lame", {"--quiet", "-b", "128", "--tt", "Tone", "--ta", "Band", wav, song}))
        GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
    {
        TKvoProgramCore saved{TKvoCoreSettings{&settings}};
        ASSERT_EQ(saved.NowPlaying().AddLocalFile(wav, 0, -1, false, 0, "Album", "Band", "Saved"), 0);
        saved.NowPlaying().Save();
    }

    core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
    TKvoCoreLibrary& library = core->Library();
    library.BeginOpenLibrary();
    library.OpenLibrary();
    TKvoSongItem* item = library.AddFileToLibrary(song, false);
    ASSERT_NE(item, nullptr);
    QList<int> started;
    QObject listener;
    QObject::connect(core.get(), &TKvoProgramCore::SongStarted, &listener, [&](int Index) { started << Index; });

    TKvoSongsManager* songs = library.SongsManager.get();
    const int index = songs->AddSongToNowPlayings(item);
    ASSERT_EQ(index, 1) << "the song did not join the saved list";
    TKvoSimplePlaylistManager& list = *core->NowPlaying().NowPlayingList;
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0)->Title, "Saved");
    EXPECT_EQ(list.GetItem(1)->FilePath, song);
    EXPECT_EQ(list.GetItem(1)->SongItem, item);

    songs->PlayNowPlayingItem(index);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !started.isEmpty(); }, 60000)) << "the song never started";
    EXPECT_TRUE(core->NowPlaying().IsPlaying());
    EXPECT_EQ(core->NowPlaying().PlayingIndex(), 1);
    EXPECT_EQ(started, QList<int>{1});

    // "Play all" empties the list first: the song stops with it.
    songs->ClearNowPlayings();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(core->NowPlaying().IsPlaying());
    library.CloseLibrary();
}

// A library song that begins to sound is a play the listening habits
// learn (top hits), a change the library saves, with no page to pass it on.
TEST_F(CoreLinks, ALibrarySongThatPlaysIsRecordedInTheHabitsWithNoPage) {
    const QString wav = program.filePath("tone.wav"), song = program.filePath("Tone.mp3");
    if (!audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2"}, wav) ||
        !audiotest::RunTool("lame", {"--quiet", "-b", "128", "--tt", "Tone", "--ta", "Band", wav, song}))
        GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
    core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
    // Now playing first, the library after it: the core links them either way.
    TKvoCoreNowPlaying& play = core->NowPlaying();
    TKvoCoreLibrary& library = core->Library();
    library.BeginOpenLibrary();
    library.OpenLibrary();
    TKvoSongItem* item = library.AddFileToLibrary(song, false);
    ASSERT_NE(item, nullptr);
    TKvoSongsManager* songs = library.SongsManager.get();
    songs->SetDataModified(false);
    int habits = 0, started = 0;
    QObject listener;
    QObject::connect(core.get(), &TKvoProgramCore::MyHabitsChanged, &listener, [&] { ++habits; });
    QObject::connect(core.get(), &TKvoProgramCore::SongStarted, &listener, [&] { ++started; });

    const int index = play.AddLocalFile(song, 0, -1, false, 0, "", "Band", "Tone");
    ASSERT_EQ(index, 0);
    play.PlayIndex(index);
    ASSERT_TRUE(zyntest::WaitFor([&] { return started > 0; }, 60000)) << "the song never started";
    const TKvoTopHitsSongItem* hit = library.Media()->MyHabits()->TopHitsSongs()->FindBySongId(item->SongId);
    ASSERT_NE(hit, nullptr) << "the play did not reach the listening habits";
    EXPECT_EQ(hit->HitCount, 1);
    EXPECT_EQ(habits, 1);
    EXPECT_TRUE(songs->DataModified());
    play.StopPlayback();
    library.CloseLibrary();
}

// The program's one link search, on an engine site: what it finds for an
// entry reaches that entry, and what it finds for a download becomes a job
// whose file lands in the download folder.
class CoreLinkSearch : public CoreLinks {
protected:
    void SetUp() override {
        CoreLinks::SetUp();
        if (HasFatalFailure()) return;
        if (!mp3.Make(program.path(), "sea", 41, 2)) GTEST_SKIP() << "ffmpeg or lame cannot make the MP3";
        // Past the smallest size the link search takes for a whole song.
        bytes = zyntest::Padded(mp3.bytes, 1100000);
        ASSERT_TRUE(site.Start({{"Sea", "Beyond", "sea.mp3", bytes}}, ""));
        ASSERT_TRUE(site.InstallEngine(program.path()));
        settings.DirectPlay->PlayNowCheckTickCount = 500;
        settings.DirectPlay->PlayLaterCheckTickCount = 500;
        settings.DirectPlay->CacheCheckStopTickCount = 4000;
        settings.DirectPlay->CacheSongLinkConnectCheckCountDown = 3000;
        settings.DirectPlay->CacheFileLimitMiniSize_MP3 = 1000000;
        settings.Search->UrlDownloadCheckCountDownTickCount = 3000;
        settings.Search->UrlCheckCountDownTickCount = 3000;
        core = std::make_unique<TKvoProgramCore>(TKvoCoreSettings{&settings});
        core->Searches().ApplyDirectPlaySettings();
    }

    zyntest::Song mp3;
    QByteArray bytes;
    zyntest::SongSite site;
};

TEST_F(CoreLinkSearch, AnEntrysLinksComeFromTheCoresLinkSearch) {
    TKvoCoreNowPlaying& play = core->NowPlaying();
    TKvoSimplePlaylistManager& list = *play.NowPlayingList;
    ASSERT_EQ(list.SearchCaches, core->Searches().Modules->SearchCaches.get());
    const int index = play.AddKeyword("Sea Beyond", false, true);
    ASSERT_EQ(index, 0);
    TKvoSimplePlaylistItem* entry = list.GetItem(index);
    ASSERT_TRUE(zyntest::WaitFor([&] { return entry->LinkGroups->GetCount() > 0; }, 60000))
        << "no link reached the entry; state " << int(entry->PlayState) << "\n"
        << site.site.web.AccessLog().toStdString();
    const TKvoOnlineSongLinkDataItem* found = entry->LinkGroups->GetGroupItem(0)->Result.get();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Title, "Sea");
    EXPECT_TRUE(found->FirstUrl() && found->FirstUrl()->Url.endsWith("/files/sea.mp3"));
    EXPECT_EQ(core->Downloads().DownloadMan->ItemCount(), 0) << "a link of the list became a download";
}

TEST_F(CoreLinkSearch, ALinkSearchMadeForADownloadFilesTheSong) {
    // The finished song stays out of the list here: playing it there would
    // stop the link search's retry, whose answer this test waits for.
    settings.Download->PlayWhenDownloadComplete = false;
    // The search gives up, hands its one link over and retries at the end of
    // each window. Both windows and the link checks inside them are far
    // longer than a loaded machine needs to fetch the site's page and check
    // its one link, so that each window ends with that link checked good.
    settings.DirectPlay->CacheCheckStopTickCount = 30000;
    settings.Search->UrlCheckCountDownTickCount = 15000;
    settings.Search->UrlDownloadCheckCountDownTickCount = 15000;
    core->Searches().ApplySearchSettings();
    // The finished files, as the views hear of them; every job the
    // downloads made; every refusal the user would be told of.
    QStringList finished;
    std::set<TJobSerial> jobs;
    QStringList refusals;
    QObject listener;
    QObject::connect(core.get(), &TKvoProgramCore::FinishedDownloadsChanged, &listener, [&] {
        const TKvoLocalDownItemObject* done = core->Downloads().CatalogMan->CompleteCatalog();
        if (done && done->GetCount() > 0) finished << done->GetItem(0)->Job()->GetFinalPath();
    });
    QObject::connect(core.get(), &TKvoProgramCore::DownloadsChanged, &listener, [&] {
        const TUltraMultiLinkDownloadMan& man = *core->Downloads().DownloadMan;
        for (int i = 0; i < man.ItemCount(); ++i) jobs.insert(man.GetJob(i)->Serial());
    });
    QObject::connect(core.get(), &TKvoProgramCore::DownloadRefused, &listener,
                     [&](const QString& why) { refusals << why; });
    // Every answer of the link search, as the core takes it.
    TKvoSongSearchCaches* caches = core->Searches().Modules->SearchCaches.get();
    QList<int> answers;
    const auto answer = caches->OnValidItem;
    caches->OnValidItem =
        caches->OnSearchFailed = [&answers, answer](TKvoSongSearchCaches* c, TKvoSongSearchCacheItem* r) {
            answers << r->Groups->GetCount();
            answer(c, r);
        };
    // The list has an entry of its own: the download's links never reach
    // it. Its own search found nothing before, so it waits to be played and
    // only the download's search runs.
    TKvoCoreNowPlaying& play = core->NowPlaying();
    TKvoSimplePlaylistItem* entry = play.NowPlayingList->AddKeywordItem("Other Song", -1);
    ASSERT_NE(entry, nullptr);
    entry->PlayState = kpsLinkNotFound;
    caches->SearchSongLinks("Sea Beyond", TKvoSearchCaller::Downloads, true);
    // The site lists its one song for any keyword, so by the give-up time
    // the search has one link: it hands that link over, tries once more
    // with the first word and answers again.
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            return answers.size() == 2 && !caches->Active && !finished.isEmpty() &&
                   core->Downloads().DownloadMan->ItemCount() == 0;
        },
        300000))
        << "the download or the search never ended; answers " << answers.size() << "\n"
        << site.site.web.AccessLog().toStdString();
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(answers, (QList<int>{1, 1}));
    EXPECT_EQ(site.site.web.AccessLog().count("key=Sea&"), 1) << "the retry with the first word never ran";
    // The second answer of the same request made nothing: no second job
    // (a second copy of the song), no refusal.
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(" | ").toStdString();
    ASSERT_EQ(finished.size(), 1) << finished.join(" | ").toStdString() << "\n"
                                  << site.site.web.AccessLog().toStdString();
    EXPECT_EQ(QFileInfo(finished[0]).absoluteFilePath(), QDir(target.path()).absoluteFilePath("Beyond/Sea.MP3"));
    EXPECT_EQ(zyntest::FileBytes(finished[0]), bytes);
    EXPECT_EQ(entry->LinkGroups->GetCount(), 0);
    EXPECT_EQ(site.site.web.AccessLog().count("key=Other"), 0);
}

// "Play when complete": the finished download joins the saved list and
// plays, and joins the open library, before anyone hears of it.
TEST_F(CoreLinkSearch, AFinishedDownloadPlaysAndJoinsTheLibraryWithNoPage) {
    settings.Download->PlayWhenDownloadComplete = true;
    core->Downloads().Load();
    TKvoCoreLibrary& library = core->Library();
    library.BeginOpenLibrary();
    library.OpenLibrary();
    struct THeard {
        QString Path;
        int Entries = 0;
        int Songs = 0;
    };
    QList<THeard> heard;
    QObject listener;
    // What the others have of the download as the job leaves the running
    // list, the last step of its end.
    bool started = false;
    QObject::connect(core.get(), &TKvoProgramCore::DownloadsChanged, &listener, [&] {
        TKvoCoreDownloads& downloads = core->Downloads();
        if (downloads.DownloadMan->ItemCount() > 0) {
            started = true;
            return;
        }
        const TKvoLocalDownItemObject* done = downloads.CatalogMan->CompleteCatalog();
        if (!started || !done || done->GetCount() == 0) return;
        heard << THeard{done->GetItem(0)->Job()->GetFinalPath(), core->NowPlaying().NowPlayingList->GetCount(),
                        library.SongCount()};
    });
    core->Searches().Modules->SearchCaches->SearchSongLinks("Sea Beyond", TKvoSearchCaller::Downloads, true);
    ASSERT_TRUE(zyntest::WaitFor([&] { return !heard.isEmpty(); }, 60000)) << "the download never finished\n"
                                                                           << site.site.web.AccessLog().toStdString();
    ASSERT_TRUE(zyntest::WaitFor([&] { return core->NowPlaying().IsPlaying(); }, 60000)) << "the download never played";
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].Entries, 1) << "now playing had not the download when the job left the running list";
    EXPECT_EQ(heard[0].Songs, 1) << "the library had not the download when the job left the running list";
    TKvoSimplePlaylistManager& list = *core->NowPlaying().NowPlayingList;
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->FilePath, heard[0].Path);
    EXPECT_EQ(list.GetItem(0)->Title, "Sea");
    EXPECT_EQ(core->NowPlaying().PlayingIndex(), 0);
    EXPECT_EQ(library.LibraryFileNames(), QStringList{heard[0].Path});
    library.CloseLibrary();
}

}  // namespace
