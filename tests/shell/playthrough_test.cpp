// Songs found on the web heard through the whole program: the main window
// with its real pages, a portal page and a search engine on nginx on
// loopback, the link search, the play cache, the download folder, and the
// sound heard through SDL's disk driver compared with ffmpeg's decoding.
#include "browser/htmlviewwnd.h"
#include "browser/webbrowsercenter.h"
#include "download/ultradownloadcaches.h"
#include "foundation/apppaths.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultracommandline.h"
#include "foundation/ultralangtable.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "search/kvoweblinks.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/finisheddownload.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/pages/browser/fmwebbrowser.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/searchresultmodel.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "shell/webpageinput.h"
#include "shell/webprofile.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/heldhttpserver.h"
#include "support/songsite.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using zyntest::WaitFor;

namespace {

class PlayThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kProfileFolderSet;
        AppCommandLine()->Parse(QStringList{});
        // The shared resources are made when the window opens, after the
        // engine and the rules are in the folder.
        PrepareProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        downloads = dir.filePath("Downloads");
        QDir().mkpath(downloads);
    }
    void TearDown() override {
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
        SetApplicationFile(QCoreApplication::applicationFilePath());
    }

    // The song "Sea" by "Beyond" behind two links of different sizes on the
    // engine, a portal page whose link searches it, and the program folder
    // that knows both. Locations: more nginx rules.
    void StartSite(const QString& locations = QString()) {
        ASSERT_TRUE(song.Make(media.path(), "sea", 41, 6));
        padded = zyntest::Padded(song.bytes, 1100000);
        tagged = zyntest::Tagged(padded);
        ASSERT_TRUE(site.Start({{"Sea", "Beyond", "sea.mp3", padded}, {"Sea", "Beyond", "sea2.mp3", tagged}},
                               "    location = /search { default_type text/html; return 200 "
                               "'<html><head><title>search</title></head><body>search</body></html>'; }\n" +
                                   locations));
        site.site.web.AddFile("portal.html",
                              "<html><head><title>portal</title></head><body style='margin:0'>"
                              "<p><a id=song href='/search?q=Sea%20Beyond'>Sea - Beyond</a></p>"
                              "</body></html>");
        ASSERT_TRUE(site.InstallEngine(dir.path()));
        // The browser's search-site rule: links to the portal's /search?q=.
        QFile rules(dir.filePath("IEExternal.ini"));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(QString("[SearchSongUrlTags]\r\nCount=1\r\nUrlItem0=%1\r\nKeyItem0=q=\r\n")
                        .arg(site.site.Url("/search?"))
                        .toUtf8());
    }
    // The program's settings as a user would set them here, and its window.
    void Open() {
        RenewGlobalResources();
        TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
        s->Download->DownloadTargetFolder = downloads + "/";
        // Both links test good within a few seconds here; the link search
        // decides when its time is up.
        s->DirectPlay->PlayNowCheckTickCount = 500;
        s->DirectPlay->CacheCheckStopTickCount = 4000;
        s->DirectPlay->CacheSongLinkConnectCheckCountDown = 3000;
        s->DirectPlay->CacheFileLimitMiniSize_MP3 = 1000000;
        s->Search->UrlDownloadCheckCountDownTickCount = 3000;
        s->Search->UrlCheckCountDownTickCount = 3000;
        // Full volume: what is heard is the decoded song itself.
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
        if (beforeWindow) beforeWindow(s);
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [](const QString&, const QString&) {};
        window->resize(1000, 700);
        if (auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser))) {
            // No home page: its timer, 2 s after start, would open a tab over
            // the page a test is working in when loading is slow.
            browser->Center->WebLinks->HomeUrl.clear();
            ASSERT_TRUE(WaitFor([&] { return browser->Center->Pages->GetCount() == 1; }, 60000));
        }
        window->EnsurePlayCenter();
        list = window->NowPlaying() ? window->Core().NowPlaying().NowPlayingList.get() : nullptr;
        ASSERT_TRUE(list);
        ASSERT_TRUE(list->SearchCaches) << "the list has no link search";
        // Once through: the song's end ends the list.
        list->PlayCore->Repeat = false;
        list->PlayCore->Shuffle = false;
    }
    // Types the song's keyword into the search box and waits for a result
    // tested good, with the page's result commands on.
    void SearchForTheSong(TfmSearchCenter*& search) {
        window->SearchBox()->cbSearchSong->setFocus();
        window->SearchBox()->cbSearchSong->setEditText(QString());
        QTest::keyClicks(window->SearchBox()->cbSearchSong, QStringLiteral("Sea Beyond"));
        QTest::keyClick(window->SearchBox()->cbSearchSong, Qt::Key_Return);
        search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
        ASSERT_TRUE(search);
        ASSERT_TRUE(WaitFor(
            [&] {
                const TKvoOnlineSongLinkDataItem* r =
                    search->Model->rowCount() > 0 ? search->Model->Result(0) : nullptr;
                return r && r->IsChecked() && search->actTryPlayNow->isEnabled();
            },
            60000));
    }
    // Waits for the list to play its entry to the end.
    void HearToTheEnd(TKvoSimplePlaylistItem* entry) {
        bool heard = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                heard = heard || list->PlayCore->IsPlaying();
                return heard && !list->Playing;
            },
            60000))
            << "heard " << heard << ", links " << entry->LinkGroups->GetCount() << ", state " << int(entry->PlayState);
    }
    // The entry is the song, now a file of the download folder.
    void ExpectInDownloadFolder(const TKvoSimplePlaylistItem* entry) {
        EXPECT_EQ(entry->ItemKind, TKvoPlayItemKind::LocalFile);
        EXPECT_TRUE(entry->FilePath.startsWith(downloads + "/")) << entry->FilePath.toStdString();
        const QByteArray got = zyntest::FileBytes(entry->FilePath);
        EXPECT_TRUE(got == padded || got == tagged);
    }

    QTemporaryDir dir, config, media;
    QByteArray oldConfig;
    QString downloads;
    zyntest::Song song;
    QByteArray padded, tagged;
    zyntest::SongSite site;
    std::function<void(TKvoMediaPlayerSettings*)> beforeWindow;
    std::unique_ptr<TfmZynPlayer> window;
    TKvoSimplePlaylistManager* list = nullptr;
};

// A song on a server that sends only its first bytes until the test lets
// the rest go: the play cache stands half filled for as long as the test
// needs it to.
class HalfCachedSong : public PlayThroughTest {
protected:
    // A song of Seconds made by lame with the further options (-t: no Info
    // header, so its length is known from its size and bit rate alone),
    // whose first HeldAt bytes come at once; the search engine's link goes
    // through nginx to it.
    void StartHeldSite(const QStringList& LameOptions, int Seconds, qint64 HeldAt) {
        const QString wav = media.filePath("held.wav");
        const QString mp3 = media.filePath(QStringLiteral("held%1.mp3").arg(++made));
        ASSERT_TRUE(
            audiotest::MakeWithFfmpeg({"-f", "lavfi", "-i",
                                       QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.4:seed=7").arg(Seconds), "-ac",
                                       "2", "-c:a", "pcm_s16le"},
                                      wav));
        ASSERT_TRUE(audiotest::RunTool("lame", QStringList{"--quiet", "--cbr", "-b", "320"} + LameOptions +
                                                   QStringList{wav, mp3}));
        bytes = zyntest::FileBytes(mp3);
        path = mp3;
        ASSERT_GT(bytes.size(), HeldAt);
        held = std::make_unique<zyntest::HeldHttpServer>();
        held->AddFile("/files/sea.mp3", bytes);
        held->HoldAt(HeldAt);
        ASSERT_TRUE(held->Start());
        ASSERT_TRUE(site.Start({{"Sea", "Beyond", "sea.mp3", bytes}},
                               QStringLiteral("    location /files/ { proxy_pass http://127.0.0.1:%1; "
                                              "proxy_buffering off; proxy_read_timeout 600s; }\n")
                                   .arg(held->Port())));
        ASSERT_TRUE(site.InstallEngine(dir.path()));
    }
    // Tries the song from the search page and waits until it is heard.
    void TryTheSong() {
        ASSERT_NO_FATAL_FAILURE(StartTheSong());
        ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
    }
    // Finds the song and asks the search page to try it: it becomes the
    // list's one entry.
    void StartTheSong() {
        TfmSearchCenter* search = nullptr;
        ASSERT_NO_FATAL_FAILURE(SearchForTheSong(search));
        search->treeSearchResult->setCurrentIndex(search->Model->index(0, srcTitle));
        search->actTryPlayNow->trigger();
        ASSERT_EQ(list->GetCount(), 1);
        entry = list->GetItem(0);
    }
    // Tries the song from the search page and waits until its cache has the
    // held bytes and waits for more, the song not yet started.
    void TryTheSongUntilItsCacheWaits() {
        ASSERT_NO_FATAL_FAILURE(StartTheSong());
        ASSERT_TRUE(WaitFor([&] { return entry->CacheItem && held->Waiting() > 0; }, 60000))
            << "state " << int(entry->PlayState);
        ASSERT_FALSE(list->PlayCore->IsPlaying());
    }
    // The song is paused while its cache has too little to start it; then
    // the cache is done (DoneFirst) or only far enough to start it, and the
    // song is played on.
    void PauseBeforeItSoundsThenPlayOn(bool DoneFirst) {
        // 30 s at 320 kbit/s; at first fewer bytes come than the cache needs
        // to start the song.
        ASSERT_NO_FATAL_FAILURE(StartHeldSite({}, 30, 100000));
        ASSERT_NO_FATAL_FAILURE(Open());
        audiotest::Capture capture;
        ASSERT_NO_FATAL_FAILURE(TryTheSongUntilItsCacheWaits());
        list->Pause();
        ASSERT_TRUE(list->Paused);
        TUltraDownloadCacheItem* cache = entry->CacheItem;
        if (DoneFirst) {
            held->Release();
            ASSERT_NO_FATAL_FAILURE(WaitUntilCached());
        } else {
            // Enough for the cache to be ready, not the whole song.
            held->HoldAt(600000);
            ASSERT_TRUE(WaitFor([&] { return cache->CacheState() == TUltraDownloadCacheItem::csReady; }, 60000));
            ASSERT_TRUE(zyntest::WaitForPosted());
            ASSERT_EQ(entry->CacheItem, cache);
        }
        EXPECT_TRUE(list->Paused);
        EXPECT_FALSE(list->PlayCore->IsPlaying()) << "the paused song started";
        list->Resume();
        ASSERT_TRUE(
            WaitFor([&] { return list->PlayCore->IsPlaying() && list->PlayCore->GetPosition() >= 1000; }, 60000))
            << "not heard after the resume; state " << int(entry->PlayState);
        held->Release();
        ASSERT_NO_FATAL_FAILURE(HearToTheEnd(entry));
        ExpectHeardOnce(capture);
    }
    // Waits until the cache is done and its file is the entry's.
    void WaitUntilCached() {
        ASSERT_TRUE(WaitFor([&] { return !entry->CacheItem && entry->ItemKind == TKvoPlayItemKind::LocalFile; }, 60000))
            << "state " << int(entry->PlayState);
        ASSERT_TRUE(zyntest::WaitForPosted());
    }
    // Heard whole, once, from what the capture took.
    void ExpectHeardOnce(audiotest::Capture& capture) {
        audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), audiotest::ReferenceDecode(path));
    }
    void WaitUntilHeard() {
        ASSERT_TRUE(
            WaitFor([&] { return list->PlayCore->IsPlaying() && list->PlayCore->GetPosition() >= 1000; }, 60000))
            << "state " << int(entry->PlayState);
    }
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    // The song panel's time label: "position | length".
    QString Shown() const { return window->TransportBar()->lbSongTime->text(); }
    QString LengthShown() const { return Shown().section(QStringLiteral(" | "), 1); }

    std::unique_ptr<zyntest::HeldHttpServer> held;
    QByteArray bytes;
    QString path;
    TKvoSimplePlaylistItem* entry = nullptr;
    int made = 0;
};

}  // namespace

// The user clicks a song link on a portal page with the keyword action
// "play directly": the song's links are found on the engine, the song is
// heard whole, once, through the now-playing page, and then lies in the
// download folder.
TEST_F(PlayThroughTest, ASongLinkClickedOnAPortalPagePlaysDirectly) {
    ASSERT_NO_FATAL_FAILURE(StartSite());
    beforeWindow = [](TKvoMediaPlayerSettings* s) { s->DirectPlay->KeywordActionType = katPlay; };
    ASSERT_NO_FATAL_FAILURE(Open());
    window->SwitchToPage(cpWebBrowser);
    auto* browser = dynamic_cast<TfmWebBrowser*>(window->PageWidget(cpWebBrowser));
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser->KeywordActionType, katPlay);
    browser->Center->NavigateCurrentPage(site.site.Url("/portal.html"), false, QString());
    TKvoHtmlViewPageItem* portal = browser->Center->CurrentPage;
    ASSERT_TRUE(
        WaitFor([&] { return portal && portal->Form && !portal->Form->Loading && portal->Title == "portal"; }, 60000));

    audiotest::Capture capture;
    ClickPageElement(portal, "song");
    ASSERT_TRUE(WaitFor([&] { return list->GetCount() == 1; }, 60000));
    TKvoSimplePlaylistItem* entry = list->GetItem(0);
    EXPECT_EQ(entry->Title, "Sea Beyond");
    const quint64 id = entry->EntryId();
    ASSERT_NO_FATAL_FAILURE(HearToTheEnd(entry));
    ASSERT_EQ(list->FindItemById(id), entry);
    EXPECT_EQ(site.Searches("Sea+Beyond"), 1);
    EXPECT_EQ(entry->LinkGroups->GetCount(), 2);
    ExpectInDownloadFolder(entry);
    audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), audiotest::ReferenceDecode(song.path));
}

// "Download now" on the search box's keyword: the link search, not the
// search page, finds the song's links on the engine, and the download page
// downloads the first accepted one into the download folder.
TEST_F(PlayThroughTest, DownloadNowDownloadsTheBoxKeywordThroughTheLinkSearch) {
    ASSERT_NO_FATAL_FAILURE(StartSite());
    // Downloads check their links at the slow interval; short here.
    beforeWindow = [](TKvoMediaPlayerSettings* s) { s->DirectPlay->PlayLaterCheckTickCount = 500; };
    ASSERT_NO_FATAL_FAILURE(Open());
    QAction* downloadNow = nullptr;
    for (QAction* a : window->SearchBox()->pmSearchMore->actions())
        if (a->objectName() == "actDownloadNow") downloadNow = a;
    ASSERT_TRUE(downloadNow) << "the search box's more menu has no Download Now";
    window->SearchBox()->cbSearchSong->setEditText("Sea Beyond");
    downloadNow->trigger();
    auto* downloadPage = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_TRUE(downloadPage);
    ASSERT_TRUE(WaitFor([&] { return window->Core().Downloads().DownloadedCount() == 1; }, 60000))
        << "running jobs: " << window->Core().Downloads().DownloadingCount();
    const QString file = FinishedDownloadFile(downloadPage, 0);
    EXPECT_TRUE(file.startsWith(downloads + "/")) << file.toStdString();
    const QByteArray got = zyntest::FileBytes(file);
    EXPECT_TRUE(got == padded || got == tagged);
    EXPECT_EQ(site.Searches("Sea+Beyond"), 1);
    // The search page searched nothing.
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->SearchKeyword(), QString());
}

// A keyword typed into the search box finds the song on the engine; "Try
// Play" on the result plays it while the play cache still downloads it
// (the file is served slowly), and the finished song then lies in the
// download folder.
TEST_F(PlayThroughTest, TryPlayOnASearchResultPlaysWhileTheCacheDownloads) {
    ASSERT_NO_FATAL_FAILURE(StartSite("    location /files/ { limit_rate 500k; }\n"));
    ASSERT_NO_FATAL_FAILURE(Open());
    TfmSearchCenter* search = nullptr;
    ASSERT_NO_FATAL_FAILURE(SearchForTheSong(search));
    search->treeSearchResult->setCurrentIndex(search->Model->index(0, srcTitle));

    bool playedBeforeDone = false;
    list->DownloadCaches->Item()->OnDone =
        [&, next = list->DownloadCaches->Item()->OnDone](TUltraDownloadCacheItem* item) {
            playedBeforeDone = list->PlayCore->IsPlaying();
            if (next) next(item);
        };
    audiotest::Capture capture;
    search->actTryPlayNow->trigger();
    ASSERT_EQ(list->GetCount(), 1);
    TKvoSimplePlaylistItem* entry = list->GetItem(0);
    EXPECT_EQ(entry->ItemKind, TKvoPlayItemKind::OnlineSong);
    ASSERT_NO_FATAL_FAILURE(HearToTheEnd(entry));
    EXPECT_TRUE(playedBeforeDone) << "the song waited for the whole download";
    ExpectInDownloadFolder(entry);
    audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), audiotest::ReferenceDecode(song.path));
}

// While the tried song plays, the same search result is downloaded with a
// double click: the finished download goes right after the playing entry
// without cutting it short, and is heard once that entry has ended. The
// user holds the song (pause) until the download lands, so the order of the
// two does not depend on how fast either runs.
TEST_F(PlayThroughTest, ADownloadFinishedWhilePlayingGoesAfterTheCurrentEntryAndPlaysNext) {
    ASSERT_NO_FATAL_FAILURE(StartSite("    location /files/ { limit_rate 500k; }\n"));
    beforeWindow = [](TKvoMediaPlayerSettings* s) {
        s->Download->PlayWhenDownloadComplete = true;
        s->Download->PlayCompleteMode = 0;
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    QStringList notes;
    window->Notifier = [&](const QString& title, const QString& text) { notes << title + ": " + text; };
    TfmSearchCenter* search = nullptr;
    ASSERT_NO_FATAL_FAILURE(SearchForTheSong(search));
    const QModelIndex row = search->Model->index(0, srcTitle);
    search->treeSearchResult->setCurrentIndex(row);

    audiotest::Capture capture;
    search->actTryPlayNow->trigger();
    ASSERT_EQ(list->GetCount(), 1);
    TKvoSimplePlaylistItem* tried = list->GetItem(0);
    ASSERT_TRUE(WaitFor([&] { return list->PlayCore->IsPlaying(); }, 60000)) << "state " << int(tried->PlayState);
    list->Pause();

    // Back on the search page, where the user double clicks the result.
    window->SwitchToPage(cpSearchCenter);
    ASSERT_TRUE(WaitFor([&] { return search->treeSearchResult->isVisible(); }, 60000));
    search->treeSearchResult->scrollTo(row);
    const QRect cell = search->treeSearchResult->visualRect(row);
    ASSERT_TRUE(cell.isValid());
    // A view takes a double click as the second click of two.
    QTest::mouseClick(search->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(search->treeSearchResult->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(WaitFor([&] { return list->GetCount() == 2; }, 60000))
        << "focused " << (search->FocusedResult() ? int(search->FocusedResult()->IsChecked()) : -1) << "\n"
        << notes.join('\n').toStdString();

    // Right after the entry that plays, which is still the one playing.
    EXPECT_EQ(list->GetItem(0), tried);
    EXPECT_EQ(list->PlayingIndex, 0);
    EXPECT_TRUE(list->Playing);
    TKvoSimplePlaylistItem* downloaded = list->GetItem(1);
    ASSERT_TRUE(downloaded);
    ExpectInDownloadFolder(downloaded);
    EXPECT_EQ(downloaded->Title, "Sea");
    EXPECT_EQ(downloaded->Artist, "Beyond");

    list->Resume();
    // The tried entry ends and the list goes on to the downloaded one (an
    // online entry may leave the list once played: the entry is followed,
    // not its row).
    ASSERT_TRUE(WaitFor([&] { return list->PlayingItem() == downloaded && list->PlayCore->IsPlaying(); }, 60000))
        << "the downloaded song was not played after the tried one";
    ASSERT_NO_FATAL_FAILURE(HearToTheEnd(downloaded));
    EXPECT_GE(list->IndexOfItem(downloaded), 0);
    // Heard twice over, whole: the tried song, then the downloaded one.
    audiotest::Samples twice = audiotest::ReferenceDecode(song.path);
    const audiotest::Samples once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    audiotest::ExpectSameContent(audiotest::StripSilence(capture.Finish()), twice);
}

// Played from a cache that is still half filled, the song panel shows the
// song's whole length (from its header), and again when the song is stopped
// and played again from that same half-filled cache (which already holds
// more than the pre-buffer, while the server sends nothing more); the
// position moves on.
TEST_F(HalfCachedSong, ShowsItsLengthAndPositionWhenPlayedAndPlayedAgain) {
    // 30 s at 320 kbit/s: 1.2 MB, of which the first 12 s come.
    ASSERT_NO_FATAL_FAILURE(StartHeldSite({}, 30, 480000));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TryTheSong());
    EXPECT_TRUE(WaitFor([&] { return LengthShown() == "00:30"; }, 60000)) << Shown().toStdString();
    EXPECT_EQ(entry->Duration / 1000, 30);

    PlayPage()->actStopExecute();
    ASSERT_FALSE(list->Playing);
    ASSERT_FALSE(QFileInfo::exists(entry->FilePath)) << "the cache was filled";
    EXPECT_EQ(entry->Duration / 1000, 30) << "the stopped entry forgot its length";
    // Played again as a double click on its row plays it.
    window->Core().NowPlaying().PlayIndex(0);
    ASSERT_NO_FATAL_FAILURE(WaitUntilHeard());
    EXPECT_TRUE(WaitFor([&] { return LengthShown() == "00:30"; }, 60000)) << Shown().toStdString();
    const QString first = Shown();
    EXPECT_TRUE(WaitFor([&] { return Shown() != first && LengthShown() == "00:30"; }, 60000)) << Shown().toStdString();
    EXPECT_GT(window->TransportBar()->tbSongPos->value(), 0);
    EXPECT_EQ(entry->Duration / 1000, 30);
    ASSERT_FALSE(QFileInfo::exists(entry->FilePath)) << "the cache was filled";
    PlayPage()->actStopExecute();
}

// A song without an Info header (lame -t: a constant bit rate and nothing
// that tells its length) played from a cache that is still half filled:
// the length shown follows from the whole file's size, which the server
// announced, and the bit rate, as ffprobe measures the whole file, within
// one frame; in the song panel and in the now-playing list alike.
TEST_F(HalfCachedSong, WithoutAnInfoHeaderShowsTheWholeFilesLengthFromItsBitRate) {
    // 30 s at 320 kbit/s: 1.2 MB, of which the first 12 s come.
    ASSERT_NO_FATAL_FAILURE(StartHeldSite({"-t"}, 30, 480000));
    const QString file = media.filePath(QStringLiteral("held%1.mp3").arg(made));
    ASSERT_FALSE(bytes.contains("Info")) << "lame wrote an Info header";
    ASSERT_FALSE(bytes.contains("Xing")) << "lame wrote a Xing header";
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    bool ok = false;
    const double probedMs = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toDouble(&ok) * 1000.0;
    ASSERT_TRUE(ok) << "ffprobe told no length";
    const double frameMs = 1152 * 1000.0 / 44100;

    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TryTheSong());
    EXPECT_TRUE(WaitFor([&] { return std::abs(entry->Duration - probedMs) <= frameMs; }, 60000))
        << entry->Duration << " ms shown, ffprobe " << probedMs;
    ASSERT_FALSE(QFileInfo::exists(entry->FilePath)) << "the cache was filled";
    EXPECT_LT(held->SentUpTo(), bytes.size()) << "the server sent the whole song";
    ASSERT_EQ(std::lround(probedMs / 1000), 30) << "the song is not the length this test expects";
    EXPECT_TRUE(WaitFor([&] { return LengthShown() == "00:30"; }, 60000)) << Shown().toStdString();
    EXPECT_EQ(PlayPage()->Model->index(0, TKvoPlaylistModel::colLength).data().toString(), "00:30");
    PlayPage()->actStopExecute();
}

// The program is closed while a song plays from a cache that is still half
// filled: it ends cleanly, the song's reader waiting for bytes included.
// A song paused while its cache still fills stays paused at its place when
// the cache is done; played on, it goes on from there: heard once, whole.
TEST_F(HalfCachedSong, APausedSongStaysAtItsPlaceWhenItsCacheIsDoneAndGoesOnFromThere) {
    // 30 s at 320 kbit/s: 1.2 MB, of which the first 12 s come.
    ASSERT_NO_FATAL_FAILURE(StartHeldSite({}, 30, 480000));
    ASSERT_NO_FATAL_FAILURE(Open());
    audiotest::Capture capture;
    ASSERT_NO_FATAL_FAILURE(TryTheSong());
    ASSERT_TRUE(entry->CacheItem) << "the cache was done";
    list->Pause();
    ASSERT_TRUE(zyntest::WaitForPosted());
    const int64_t at = list->PlayCore->GetPosition();
    ASSERT_GE(at, 1000);
    held->Release();
    ASSERT_NO_FATAL_FAILURE(WaitUntilCached());
    EXPECT_TRUE(list->Paused);
    EXPECT_FALSE(list->PlayCore->IsPlaying()) << "the paused song sounds again";
    EXPECT_EQ(list->PlayCore->GetPosition(), at);
    list->Resume();
    ASSERT_NO_FATAL_FAILURE(HearToTheEnd(entry));
    ExpectHeardOnce(capture);
}

// A song paused before it sounded, while its cache filled, does not start
// on its own; played on, it starts (from its cache while that still fills,
// from its file once the cache is done) and is heard once, whole.
TEST_F(HalfCachedSong, ASongPausedBeforeItSoundedStartsFromItsCacheWhenPlayedOn) {
    ASSERT_NO_FATAL_FAILURE(PauseBeforeItSoundsThenPlayOn(false));
}

TEST_F(HalfCachedSong, ASongPausedBeforeItSoundedStartsFromItsFileWhenPlayedOnOnceCached) {
    ASSERT_NO_FATAL_FAILURE(PauseBeforeItSoundsThenPlayOn(true));
}

TEST_F(HalfCachedSong, ClosingWhileASongPlaysFromAHalfFilledCacheEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartHeldSite({}, 30, 480000));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TryTheSong());
    // The reader catches up with the held bytes and waits there.
    ASSERT_TRUE(WaitFor([&] { return list->DownloadCaches->Item()->Waiting(); }, 60000));
    window->CloseProgram();
    window.reset();
}
