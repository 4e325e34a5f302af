// A search result whose title is a megabyte of text, through the program's
// own start and a search engine page on nginx on loopback: the search, the
// tip of its cell, its download and its entry in Now Playing keep the event
// loop turning, and every window shows the title cut to what a person
// reads, while the result, the job and the entry keep the whole title.
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "platform/ffmpegapi.h"
#include "platform/sdlapi.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/pages/search/searchresultmodel.h"
#include "shell/programstart.h"
#include "support/loopgaps.h"
#include "support/songsite.h"
#include "widgets/fmglobalresource.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

using zyntest::WaitFor;

namespace {

// The window's thread syncs a running download's working and resume files
// at each progress save, and saves the program's short lists at once when
// the song is filed: so that a killed program loses little. On a disk that
// other programs keep busy each sync takes up to seconds, which says nothing
// of the title. The program's and the songs' folders are on a memory file
// system where there is one, so that what is measured below is the title.
class HostileTitleTest : public ProgramWindowTest {
protected:
    static void SetUpTestSuite() {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) FolderBase() = QStringLiteral("/dev/shm");
    }
    static void TearDownTestSuite() { FolderBase().clear(); }
};

// The longest a window may stand still between two turns of its loop: far
// above what the steps below take on a loaded machine. What the window lays
// out is counted instead: every text of the title a view, a tip or a
// balloon shows is cut to a readable length.
constexpr qint64 kLongestGapMs = 3000;

}  // namespace

TEST_F(HostileTitleTest, AMegabyteTitleHoveredDownloadedAndAddedToNowPlayingKeepsTheLoopTurning) {
    zyntest::Song song;
    // 30 s at 320 kbit/s: past the 1 MB the link search asks of a song,
    // all of it sound.
    ASSERT_TRUE(song.Make(music.path(), "endless", 43, 30)) << "ffmpeg or lame failed";
    ASSERT_GT(song.bytes.size(), 1100000);
    const QString title = QStringLiteral("Endless title ").repeated((1 << 20) / 14 + 1).left(1 << 20).trimmed();
    zyntest::SongSite site;
    ASSERT_TRUE(site.Start({{title, "Band", "endless.mp3", song.bytes}}, ""));
    ASSERT_TRUE(site.InstallEngine(dir.path()));
    TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
    s->Download->DownloadSelectorVisible = false;
    s->Download->PlayWhenDownloadComplete = true;
    s->Download->PlayCompleteMode = 0;
    s->Search->UrlDownloadCheckCountDownTickCount = 3000;
    s->Search->UrlCheckCountDownTickCount = 3000;
    ASSERT_NO_FATAL_FAILURE(Start());
    window->resize(1000, 700);
    window->EnsureDownloadCenter();
    window->EnsurePlayCenter();
    // The sound libraries open on the first play, once, whatever the title
    // (they are left out of the program's start): opened here, so what is
    // measured below is what the title costs.
    ASSERT_TRUE(FFmpeg().Loaded);
    ASSERT_TRUE(Sdl().Loaded);
    zyntest::LoopGapMeter gaps;
    gaps.Start();

    // The search, typed as a user types it.
    window->SearchBox()->cbSearchSong->setFocus();
    window->SearchBox()->cbSearchSong->setEditText(QString());
    QTest::keyClicks(window->SearchBox()->cbSearchSong, QStringLiteral("Endless Band"));
    QTest::keyClick(window->SearchBox()->cbSearchSong, Qt::Key_Return);
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_TRUE(search);
    ASSERT_TRUE(WaitFor(
        [&] {
            const TKvoOnlineSongLinkDataItem* r = search->Model->rowCount() > 0 ? search->Model->Result(0) : nullptr;
            return r && r->IsChecked() && search->actDownload->isEnabled();
        },
        60000))
        << "no result tested good";
    TKvoOnlineSongLinkDataItem* result = search->Model->Result(0);
    // The result keeps the whole title; its cell shows what a person reads.
    EXPECT_GE(result->Title.size(), title.size() - 2);
    EXPECT_TRUE(result->Title.startsWith(QStringLiteral("Endless title Endless")));
    const QModelIndex cell = search->Model->index(0, srcTitle);
    EXPECT_LE(cell.data(Qt::DisplayRole).toString().size(), TUltraText::ReadableLength);
    const qint64 searchGap = gaps.Longest();

    // Hovering the title cell: its tip, then moves over it.
    gaps.Start();
    QTreeView* tree = search->treeSearchResult;
    ASSERT_TRUE(WaitFor([&] { return tree->isVisible(); }, 60000));
    const QRect rect = tree->visualRect(cell);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseMove(tree->viewport(), rect.center());
    ASSERT_TRUE(WaitFor([&] { return QToolTip::isVisible(); }, 60000)) << "no tip over the cut cell";
    EXPECT_LE(QToolTip::text().size(), TUltraText::ReadableLength);
    for (int dx : {-20, 10, 30}) {
        QTest::mouseMove(tree->viewport(), rect.center() + QPoint(dx, 0));
        zyntest::Pump(50);
    }
    const qint64 hoverGap = gaps.Longest();

    // Its download, by a double click, to its end; the finished song comes
    // into Now Playing.
    gaps.Start();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    TKvoCoreNowPlaying& play = window->Core().NowPlaying();
    ASSERT_TRUE(WaitFor([&] { return play.NowPlayingList->GetCount() == 1; }, 60000))
        << "the downloaded song did not come into Now Playing";
    const qint64 downloadGap = gaps.Longest();
    TKvoSimplePlaylistItem* entry = play.NowPlayingList->GetItem(0);
    EXPECT_EQ(entry->Title, result->Title) << "the entry lost its title";
    // The file's name is cut by the download's own rules.
    EXPECT_LE(QFileInfo(entry->FilePath).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(QFileInfo::exists(entry->FilePath)) << entry->FilePath.left(300).toStdString();

    // A right click on its row in Now Playing opens the list's menu.
    gaps.Start();
    window->SwitchToPage(cpPlayCenter);
    auto* page = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitFor([&] { return page->treePlaylist->isVisible(); }, 60000));
    const QRect row = page->treePlaylist->visualRect(page->treePlaylist->model()->index(0, 0));
    ASSERT_TRUE(row.isValid());
    for (int column = 0; column < page->treePlaylist->model()->columnCount(); ++column)
        EXPECT_LE(page->treePlaylist->model()->index(0, column).data(Qt::DisplayRole).toString().size(),
                  TUltraText::ReadableLength)
            << "column " << column;
    QTest::mouseClick(page->treePlaylist->viewport(), Qt::RightButton, {}, row.center());
    if (!WaitFor([&] { return page->pmPlaylist->isVisible(); }, 1000)) {
        // Where the platform makes no menu request of the click, it comes
        // as the window system sends it.
        QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, row.center(),
                                    page->treePlaylist->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(page->treePlaylist->viewport(), &menuAsked);
    }
    ASSERT_TRUE(WaitFor([&] { return page->pmPlaylist->isVisible(); }, 60000)) << "no menu";
    zyntest::Pump(100);
    page->pmPlaylist->hide();
    zyntest::Pump(100);
    const qint64 menuGap = gaps.Longest();

    EXPECT_LT(searchGap, kLongestGapMs) << "the search stood still";
    EXPECT_LT(hoverGap, kLongestGapMs) << "hovering the result stood still";
    EXPECT_LT(downloadGap, kLongestGapMs) << "the download stood still";
    EXPECT_LT(menuGap, kLongestGapMs) << "the right click stood still";
    // Every balloon named the song readably.
    for (const QString& note : notes)
        EXPECT_LT(note.size(), 2 * TUltraText::ReadableLength) << note.left(100).toStdString();
    play.Shutdown();
    window->Core().Downloads().StopAllDownloads();
}
