// A now-playing list of hundreds of thousands of entries, in the window the
// program's own start builds: a long playlist file picked in Add Local
// Songs or dropped on the list comes in over many turns of the event loop
// while the window goes on painting; clearing or deleting the entries costs
// work in proportion to their number; a song start looks at no file of the
// other entries and walks none of them; a Clear during the read of the
// saved list wins over it; a quit keeps the window answering and writes
// only a changed list.
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultrasearchsteps.h"
#include "foundation/ultrastream.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/common/fmsongproperties.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/filedialogs.h"
#include "shell/mainwindow/searchbox.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/pages/search/fmsearchcenter.h"
#include "shell/programstart.h"
#include "shell/quitsavewatch.h"
#include "support/loopgaps.h"
#include "widgets/fmglobalresource.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

using zyntest::WaitFor;

namespace {

// The entries of a long list: 200,000, or as many as ZYN_LONG_LIST_ENTRIES
// says, for a measure by hand of a longer list (a million), which the
// suite does not run.
int LongEntries() {
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("ZYN_LONG_LIST_ENTRIES", &ok);
    return ok && wanted > 0 ? wanted : 200000;
}

class LongNowPlayingListTest : public ProgramWindowTest {
public:
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    TKvoSimplePlaylistManager* List() const { return window->Core().NowPlaying().NowPlayingList.get(); }
    QAction* PageAction(const char* Name) const { return PlayPage()->findChild<QAction*>(QLatin1String(Name)); }

    // A short real song, made once per test.
    QString Song() {
        if (FSong.isEmpty()) FSong = MakeTaggedSong(music.path(), "short", "Short", "Band", 2);
        return FSong;
    }
    // A list an earlier run saved: Count entries of the song, which the
    // program's start reads back. Downloaded of them, spread over the list
    // and the last one among them, are songs the list downloaded: a file
    // of their own, with the link they came from.
    void SaveList(int Count, int32_t Duration = 2000, int Downloaded = 0) {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < Count; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = Song();
            e->Title = QStringLiteral("Short %1").arg(i);
            e->Duration = Duration;
        }
        for (int k = 1; k <= Downloaded && Count > 0; ++k) {
            TKvoSimplePlaylistItem* e = saved.GetItem(int(qint64(Count - 1) * k / Downloaded));
            const QString own = music.path() + QStringLiteral("/downloaded%1.mp3").arg(k);
            if (!QFile::exists(own)) QFile::copy(Song(), own);
            e->FilePath = own;
            e->Title = QStringLiteral("Downloaded %1").arg(k);
            TKvoSongSearchSongLinksGroupItem* g = e->LinkGroups->AddGroupItem();
            g->Result->Title = e->Title;
            g->Result->SearchKeyword = e->Title;
            g->Result->AddUrl(QStringLiteral("http://127.0.0.1:9/downloaded%1.mp3").arg(k), QString(), 0, 0);
            e->SelectedLink = 0;
        }
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    // Quits as the user does and forgets this start, so that the next
    // Start() is a start of its own that reads what this one left.
    void CloseForTheNextStart() {
        window->CloseProgram();
        window.reset();
        ForgetProgramStart();
        RenewGlobalResources();
    }
    // Starts the program and waits until the saved list is read (a long
    // one is read while the window is already up).
    void StartWithList() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsReadingList(); }, 120000));
    }
    // What the list's clearing and deleting cost: children looked at one
    // by one to find them, and files looked at.
    quint64 Work() const { return UltraChildSearchSteps() + List()->FileChecks(); }

    // The read of the saved list at start-up, held until Release (or the
    // holder's end): the user acts while it is still being read.
    class HeldRead {
    public:
        ~HeldRead() { Release(); }
        void Release() { *FReleased = true; }

    private:
        friend class LongNowPlayingListTest;
        std::shared_ptr<std::atomic<bool>> FReleased = std::make_shared<std::atomic<bool>>(false);
    };
    // Starts the program with its read of the saved list held by Held, and
    // shows the now-playing page on screen, deleting with no question.
    void StartWithHeldRead(const HeldRead& Held) {
        TKvoCoreNowPlaying::ListReadBegins = [released = Held.FReleased] {
            while (!*released) QThread::msleep(1);
        };
        // Taken when the read begins; a start that failed before it leaves
        // no hold for the next one.
        const std::shared_ptr<void> forget(nullptr, [](void*) { TKvoCoreNowPlaying::ListReadBegins = nullptr; });
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(window->Core().NowPlaying().IsReadingList());
        fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
        window->ShowPage(cpPlayCenter);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(PlayPage()->treePlaylist));
    }

    QString FSong;
};

}  // namespace

// A playlist file of 200,000 entries picked in Add Local Songs: the songs
// come in over many turns of the event loop, each turn adding songs for
// its whole stretch (not one song a turn), and meanwhile the window paints
// the list growing.
TEST_F(LongNowPlayingListTest, AddingALongPlaylistKeepsTheEventLoopTurning) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    {
        QFile m3u(music.path() + QStringLiteral("/long.m3u"));
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < kEntries; ++i) text += "short.mp3\n";
        m3u.write(text);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* step = window->Core().findChild<QTimer*>(QStringLiteral("NowPlayingAddTurn"));
    ASSERT_NE(step, nullptr) << "the list is not added in turns";
    int turns = 0;
    QObject::connect(step, &QTimer::timeout, [&] { ++turns; });
    // The entry count the page shows, painted as the list grows.
    struct PaintCounter : QObject {
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::Paint) ++Paints;
            return false;
        }
    } counter;
    window->ShowPage(cpPlayCenter);
    auto* count = PlayPage()->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
    ASSERT_NE(count, nullptr);
    count->installEventFilter(&counter);
    QList<int> shown;

    QElapsedTimer clock;
    zyntest::LoopGapMeter gaps;
    ASSERT_TRUE(zyntest::WithFileDialog([&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            clock.start();
                                            gaps.StartWhenGone(dialog);
                                            EXPECT_TRUE(zyntest::ChooseInFileDialog(dialog, music.path(), "long.m3u"));
                                        }));
    ASSERT_TRUE(gaps.Started()) << "the file dialog never went";
    ASSERT_TRUE(WaitFor(
        [&] {
            const int n = count->text().toInt();
            if (shown.isEmpty() || shown.last() != n) shown << n;
            return !window->Core().NowPlaying().IsAdding();
        },
        600000));
    const qint64 elapsed = clock.elapsed();
    // The list saved at the end of the add is written as the loop turns.
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsSaving(); }, 600000));
    gaps.Stop();
    // From the playlist file read to the list saved, the loop never stood
    // still long enough for a user to see the window freeze.
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn";
    ASSERT_EQ(List()->GetCount(), kEntries);
    EXPECT_EQ(List()->GetItem(0)->FilePath, Song());
    EXPECT_EQ(List()->GetItem(kEntries - 1)->FilePath, Song());
    EXPECT_EQ(count->text(), QString::number(kEntries));
    // Many turns, but every turn except the last added songs for its whole
    // stretch within the time the add took.
    EXPECT_GE(turns, 2);
    EXPECT_LE(turns, elapsed / TKvoCoreNowPlaying::kAddTurnMs + 2) << elapsed << " ms";
    // The window painted between the turns, and the count it showed rose.
    EXPECT_GE(counter.Paints, 2);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    window->grab().save(ScreenshotDir() + QStringLiteral("/nowplaying_long_list.png"));
}

// Clearing the list (More > Clear) and deleting every entry (Select All,
// Delete) cost work in proportion to the entries: ten times the entries,
// at most about ten times the look-ups.
TEST_F(LongNowPlayingListTest, ClearingOrDeletingManyEntriesTakesWorkInProportion) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    struct Road {
        const char* Name;
        std::function<void(LongNowPlayingListTest&)> Run;
    };
    const std::vector<Road> roads = {
        {"more: clear", [](LongNowPlayingListTest& t) { t.PageAction("actClearPlaylist")->trigger(); }},
        {"select all, delete",
         [](LongNowPlayingListTest& t) {
             t.PageAction("actSelectAll")->trigger();
             t.PageAction("actDeleteSong")->trigger();
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.Name);
        quint64 work[2] = {0, 0};
        const int sizes[2] = {20000, 200000};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(sizes[k]);
            SaveList(sizes[k]);
            ASSERT_NO_FATAL_FAILURE(StartWithList());
            // Deleting asks nothing first.
            fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
            window->ShowPage(cpPlayCenter);
            ASSERT_EQ(List()->GetCount(), sizes[k]);
            zyntest::Pump(50);
            const quint64 before = Work();
            road.Run(*this);
            work[k] = Work() - before;
            EXPECT_EQ(List()->GetCount(), 0);
            window.reset();
            ForgetProgramStart();
        }
        EXPECT_LE(work[1], 10 * work[0] + 2 * quint64(sizes[1]))
            << "20,000 entries: " << work[0] << ", 200,000 entries: " << work[1];
    }
}

// A click on a column's header sorts the list with work in proportion to
// its entries: ten times the entries, at most about ten times the look-ups
// (each entry is put in its place once, not looked for among the others).
TEST_F(LongNowPlayingListTest, SortingALongListByAHeaderTakesWorkInProportion) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    quint64 work[2] = {0, 0};
    const int sizes[2] = {20000, 200000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sizes[k]);
        SaveList(sizes[k]);
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        window->ShowPage(cpPlayCenter);
        TfmPlayCenter* p = PlayPage();
        ASSERT_EQ(List()->GetCount(), sizes[k]);
        List()->PlayingIndex = sizes[k] / 2;
        const quint64 current = List()->PlayingItem()->EntryId();
        zyntest::Pump(50);
        const quint64 before = Work();
        emit p->treePlaylist->header()->sectionClicked(TKvoPlaylistModel::colTitle);
        work[k] = Work() - before;
        // "Short 0", "Short 1", "Short 10", "Short 100"...
        EXPECT_EQ(List()->GetItem(2)->Title, QStringLiteral("Short 10"));
        EXPECT_EQ(List()->PlayingItem()->EntryId(), current);
        window.reset();
        ForgetProgramStart();
    }
    EXPECT_LE(work[1], 10 * work[0] + 2 * quint64(sizes[1]))
        << "20,000 entries: " << work[0] << ", 200,000 entries: " << work[1];
}

// A song start (the first Play, then Next) looks at no file of the other
// entries: it costs the same file checks with 10 entries or 100,000.
TEST_F(LongNowPlayingListTest, ASongStartLooksAtNoFileOfTheOtherEntries) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    quint64 checks[2][2] = {};
    const int sizes[2] = {10, 100000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sizes[k]);
        SaveList(sizes[k]);
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        int started = 0;
        QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
        for (int s = 0; s < 2; ++s) {
            const quint64 before = List()->FileChecks();
            const int wanted = started + 1;
            PlayPage()->Command(s == 0 ? npcPlay : npcNext)->trigger();
            ASSERT_TRUE(WaitFor([&] { return started >= wanted; }, 60000)) << "no song started";
            // The caches' look for work to do runs after the start.
            zyntest::Pump(200);
            checks[k][s] = List()->FileChecks() - before;
        }
        window.reset();
        ForgetProgramStart();
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_LE(checks[1][s], checks[0][s]) << (s ? "next" : "play");
        EXPECT_LE(checks[1][s], 10u) << (s ? "next" : "play");
    }
}

// A song start looks for work for the link search and the play cache
// without walking the list: 100,000 entries cost no more entry visits than
// 10, for Play, Next and a double-click on a row, in a list of local files
// and in one that holds a few songs the list downloaded (each with its
// link).
TEST_F(LongNowPlayingListTest, ASongStartWalksNoneOfTheOtherEntries) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    for (const int downloaded : {0, 3}) {
        SCOPED_TRACE(downloaded);
        quint64 visits[2][3] = {};
        const int sizes[2] = {10, 100000};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(sizes[k]);
            SaveList(sizes[k], 2000, downloaded);
            ASSERT_NO_FATAL_FAILURE(StartWithList());
            ASSERT_EQ(List()->MayWorkEntries(), downloaded);
            int started = 0;
            QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
            for (int s = 0; s < 3; ++s) {
                const quint64 before = List()->EntryVisits() + List()->FileChecks();
                const int wanted = started + 1;
                if (s < 2) {
                    PlayPage()->Command(s == 0 ? npcPlay : npcNext)->trigger();
                } else {
                    // The row before the last: the walk to it is the longest.
                    const QModelIndex row = PlayPage()->Model->index(sizes[k] - 2, 0);
                    PlayPage()->treePlaylist->setCurrentIndex(row);
                    emit PlayPage()->treePlaylist->doubleClicked(row);
                }
                ASSERT_TRUE(WaitFor([&] { return started >= wanted; }, 60000)) << "no song started";
                // The caches' look for work runs after the start.
                zyntest::Pump(200);
                visits[k][s] = List()->EntryVisits() + List()->FileChecks() - before;
            }
            window.reset();
            ForgetProgramStart();
        }
        for (int s = 0; s < 3; ++s)
            EXPECT_LE(visits[1][s], visits[0][s] + 4) << (s == 0 ? "play" : s == 1 ? "next" : "double-click");
    }
}

// Next, Previous and a double-click on a row in a list of 200,000 entries
// that holds a few songs the list downloaded, each with its link: every
// song start keeps the window turning, as in a short list. No song change
// lays the view out again (its rows read their entries as they paint) or
// walks the entries to find work for the caches.
TEST_F(LongNowPlayingListTest, ChangingSongsInALongListWithDownloadedSongsKeepsTheWindowTurning) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    SaveList(kEntries, 2000, 3);
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    ASSERT_EQ(List()->MayWorkEntries(), 3);
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    int started = 0;
    QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
    // A row picked, as a user does before playing: the focus and the
    // selection are kept over each song change.
    p->treePlaylist->setCurrentIndex(p->Model->index(kEntries / 2, 0));
    p->Command(npcPlay)->trigger();
    ASSERT_TRUE(WaitFor([&] { return started >= 1; }, 60000)) << "no song started";
    zyntest::Pump(200);

    int layouts = 0;
    QObject::connect(p->Model, &QAbstractItemModel::modelReset, [&] { ++layouts; });
    zyntest::LoopGapMeter gaps;
    gaps.Start();
    const auto startOf = [&](const std::function<void()>& Press) {
        const int wanted = started + 1;
        const quint64 before = List()->EntryVisits() + List()->FileChecks();
        Press();
        EXPECT_TRUE(WaitFor([&] { return started >= wanted; }, 60000)) << "no song started";
        // The caches' look for work runs after the start.
        zyntest::Pump(100);
        EXPECT_LE(List()->EntryVisits() + List()->FileChecks() - before, 100u);
    };
    for (int s = 0; s < 3; ++s) startOf([&] { p->Command(npcNext)->trigger(); });
    startOf([&] { p->Command(npcPrev)->trigger(); });
    startOf([&] {
        const QModelIndex row = p->Model->index(kEntries - 2, 0);
        p->treePlaylist->setCurrentIndex(row);
        emit p->treePlaylist->doubleClicked(row);
    });
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn";
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(List()->PlayingIndex, kEntries - 2);
    p->Command(npcStop)->trigger();
}

// The search box's search for the song of an entry near the end of a list
// of 200,000 entries, and for a song no entry has: the list is looked over
// while the window goes on turning (the key press returns before the look
// got to the end of the list), and what follows is what follows in a short
// list (the song found plays; the other one is searched for).
TEST_F(LongNowPlayingListTest, ASearchFromTheSearchBoxOverALongListKeepsTheWindowTurning) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    SaveList(kEntries);
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    auto* search = dynamic_cast<TfmSearchCenter*>(window->PageWidget(cpSearchCenter));
    ASSERT_NE(search, nullptr);
    struct Case {
        QString Keyword;
        int Played;  // the entry that plays, -1: the search page searches
    };
    for (const Case& c :
         {Case{QStringLiteral("short %1").arg(kEntries - 2), kEntries - 2}, Case{QStringLiteral("no such song"), -1}}) {
        SCOPED_TRACE(c.Keyword.toStdString());
        zyntest::LoopGapMeter gaps;
        gaps.Start();
        window->SearchBox()->cbSearchSong->setEditText(c.Keyword);
        QTest::keyClick(window->SearchBox()->cbSearchSong->lineEdit(), Qt::Key_Return);
        EXPECT_FALSE(List()->Playing) << "the whole list was looked over in the key press's turn";
        EXPECT_NE(search->Keyword(), c.Keyword) << "the whole list was looked over in the key press's turn";
        if (c.Played >= 0)
            ASSERT_TRUE(WaitFor([&] { return List()->Playing && List()->PlayingIndex == c.Played; }, 60000));
        else ASSERT_TRUE(WaitFor([&] { return search->Keyword() == c.Keyword; }, 60000));
        gaps.Stop();
        EXPECT_LT(gaps.Longest(), 3000) << "ms";
        EXPECT_LT(gaps.MostWork(), kEntries / 10) << "entries in one turn";
        PlayPage()->Command(npcStop)->trigger();
    }
    EXPECT_EQ(List()->PlayingIndex, kEntries - 2);
    PlayPage()->Command(npcStop)->trigger();
}

// A long saved list being read at the start: the page says so over the
// list, with the entries read so far, in each language, and counts them
// above it, rather than show an empty list without a count; once the read
// ends it shows the list and its count.
TEST_F(LongNowPlayingListTest, ThePageSaysTheSavedListIsBeingReadWithTheCountSoFar) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const std::shared_ptr<void> english(nullptr, [](void*) { TUltraLangDispatcher::SetActiveLanguage(ulEnglish); });
    for (const int language : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        SCOPED_TRACE(language);
        // The other languages' lists only just long enough to be read apart.
        const int entries = language == ulEnglish ? LongEntries() : 50000;
        SaveList(entries);
        ASSERT_GE(QFileInfo(dir.path() + QStringLiteral("/Playlist.dat")).size(), TKvoCoreNowPlaying::kReadAtOnceBytes);
        TUltraLangDispatcher::SetActiveLanguage(language);
        HeldRead held;
        ASSERT_NO_FATAL_FAILURE(StartWithHeldRead(held));
        TfmPlayCenter* p = PlayPage();
        auto* count = p->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
        auto* notice = p->findChild<QLabel*>(QStringLiteral("lbReadingList"));
        ASSERT_NE(count, nullptr);
        ASSERT_NE(notice, nullptr);
        const QString reading = p->Lang.GetTextIn(QStringLiteral("Caption_ReadingSavedList"), language);
        ASSERT_FALSE(reading.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return notice->isVisible() && notice->text() == reading.arg(0); }, 60000))
            << notice->text().toStdString();
        EXPECT_EQ(count->text(), QStringLiteral("0"));
        // The notice stands whole inside the list.
        const QRect inList(notice->mapTo(p->treePlaylist, QPoint(0, 0)), notice->size());
        EXPECT_TRUE(p->treePlaylist->rect().contains(inList));
        EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(reading.arg(entries)));
        window->grab().save(ScreenshotDir() + QStringLiteral("/nowplaying_reading_%1.png").arg(language));

        held.Release();
        QList<int> counted;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (notice->isVisible()) {
                    EXPECT_EQ(notice->text(), reading.arg(count->text()));
                    if (counted.isEmpty() || counted.last() != count->text().toInt()) counted << count->text().toInt();
                }
                return !window->Core().NowPlaying().IsReadingList();
            },
            120000));
        zyntest::Pump(50);
        EXPECT_FALSE(notice->isVisible());
        EXPECT_EQ(count->text(), QString::number(entries));
        // Meanwhile the count read so far grew.
        EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
        if (language == ulEnglish) {
            ASSERT_FALSE(counted.isEmpty());
            EXPECT_GT(counted.last(), 0) << "no count read so far was shown";
        }
        CloseForTheNextStart();
    }
}

// A playlist file of 200,000 entries dropped on a row of the list: the
// songs come in over many turns of the event loop, as a picked one does,
// all of them in their order at the row dropped on; the entries around it
// and the current one keep their places.
TEST_F(LongNowPlayingListTest, DroppingALongPlaylistKeepsTheEventLoopTurning) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString other = music.path() + QStringLiteral("/other.mp3");
    ASSERT_TRUE(QFile::copy(Song(), other));
    const QString m3uPath = music.path() + QStringLiteral("/dropped.m3u");
    {
        QFile m3u(m3uPath);
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < kEntries; ++i) text += "other.mp3\n";
        m3u.write(text);
    }
    SaveList(3);
    ASSERT_NO_FATAL_FAILURE(Start());
    auto* step = window->Core().findChild<QTimer*>(QStringLiteral("NowPlayingAddTurn"));
    ASSERT_NE(step, nullptr) << "the list is not added in turns";
    int turns = 0;
    QObject::connect(step, &QTimer::timeout, [&] { ++turns; });
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    ASSERT_EQ(List()->GetCount(), 3);
    List()->PlayingIndex = 2;
    const quint64 current = List()->GetItem(2)->EntryId();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(m3uPath)});
    const QPoint at = p->treePlaylist->visualRect(p->Model->index(1, 0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->treePlaylist->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->treePlaylist->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop returned with the songs still coming.
    EXPECT_TRUE(window->Core().NowPlaying().IsAdding());
    EXPECT_LT(List()->GetCount(), kEntries + 3);
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsAdding(); }, 600000));
    EXPECT_GE(turns, 2);

    ASSERT_EQ(List()->GetCount(), kEntries + 3);
    EXPECT_EQ(List()->GetItem(0)->Title, QStringLiteral("Short 0"));
    int misplaced = 0;
    for (int i = 1; i <= kEntries; ++i) misplaced += List()->GetItem(i)->FilePath != other;
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(List()->GetItem(kEntries + 1)->Title, QStringLiteral("Short 1"));
    EXPECT_EQ(List()->GetItem(kEntries + 2)->Title, QStringLiteral("Short 2"));
    EXPECT_EQ(List()->PlayingIndex, kEntries + 2);
    EXPECT_EQ(List()->PlayingItem()->EntryId(), current);
}

// A program started with a saved list of 200,000 entries: the list file is
// read while the event loop goes on; a song change (the song's length
// corrects its entry) and the delete of one entry are saved without holding
// up the loop, and the file then holds the whole list as the list's own
// record, byte for byte.
TEST_F(LongNowPlayingListTest, ALongSavedListIsReadAndSavedWhileTheEventLoopTurns) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    // A length no entry keeps once its song sounds.
    SaveList(kEntries, 1);
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    ASSERT_GE(QFileInfo(file).size(), TKvoCoreNowPlaying::kReadAtOnceBytes);
    zyntest::LoopGapMeter gaps;
    gaps.Start();
    ASSERT_NO_FATAL_FAILURE(Start());
    TKvoCoreNowPlaying& part = window->Core().NowPlaying();
    window->ShowPage(cpPlayCenter);
    // Measured from the start's end: building the window is not the list's.
    gaps.Start();
    ASSERT_TRUE(WaitFor([&] { return !part.IsReadingList() && List()->GetCount() == kEntries; }, 120000));
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, reading the list";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, reading the list";
    fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;

    // The song change: its entry takes the song's length and is saved.
    int started = 0;
    QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
    gaps.Start();
    PlayPage()->Command(npcPlay)->trigger();
    ASSERT_TRUE(WaitFor([&] { return started > 0 && List()->GetItem(0)->Duration > 1; }, 60000));
    PlayPage()->Command(npcStop)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !part.IsSaving(); }, 120000));
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, a song change";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, a song change";
    const int32_t length = List()->GetItem(0)->Duration;

    // One entry deleted, as a user does: clicked, then Delete.
    TfmPlayCenter* p = PlayPage();
    p->treePlaylist->setCurrentIndex(p->Model->index(5, 0));
    p->treePlaylist->selectionModel()->select(p->Model->index(5, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    gaps.Start();
    PageAction("actDeleteSong")->trigger();
    ASSERT_EQ(List()->GetCount(), kEntries - 1);
    ASSERT_TRUE(WaitFor([&] { return !part.IsSaving(); }, 120000));
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, a delete";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, a delete";

    // The file holds the list as it is, in the list's own record.
    QByteArray expected;
    {
        TUltraStream memory(List());
        ASSERT_TRUE(memory.OpenWriteMemory(file));
        List()->SaveToStream(&memory);
        expected = memory.TakeWritten();
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == expected) << "the saved file is not the list's record";
    saved.close();
    TKvoSimplePlaylistManager back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.GetCount(), kEntries - 1);
    EXPECT_EQ(back.GetItem(0)->Duration, length);
    EXPECT_EQ(back.GetItem(5)->Title, QStringLiteral("Short 6"));
}

// With played online entries removed, an online entry that played leaves
// the list when another is started: the list's view drops its row and the
// saved list drops the entry, as for a delete the user makes.
TEST_F(LongNowPlayingListTest, APlayedOnlineEntryLeavesTheViewAndTheSavedList) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    {
        TKvoSimplePlaylistManager saved;
        TKvoSimplePlaylistItem* online = saved.AddNewItem();
        online->ItemKind = TKvoPlayItemKind::OnlineSong;
        online->Title = QStringLiteral("Online");
        TKvoSimplePlaylistItem* local = saved.AddNewItem();
        local->FilePath = Song();
        local->Title = QStringLiteral("Local");
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    fmGlobalResource->PlayerSettings->Search->TryPlayAutoDeleted = true;
    window->ApplySettings();
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    ASSERT_EQ(List()->GetCount(), 2);
    // The online entry was the one playing last.
    List()->PlayingIndex = 0;

    // The local entry picked and played, as a user does.
    p->treePlaylist->setCurrentIndex(p->Model->index(1, 0));
    QAction* play = PageAction("actPlaySelSong");
    ASSERT_NE(play, nullptr);
    play->trigger();
    ASSERT_TRUE(WaitFor([&] { return List()->GetCount() == 1; }, 60000));
    EXPECT_EQ(List()->GetItem(0)->Title, QStringLiteral("Local"));
    // The view shows the one entry left, not a row for the one gone.
    zyntest::Pump(50);
    EXPECT_EQ(p->treePlaylist->indexBelow(p->Model->index(0, 0)), QModelIndex());
    p->Command(npcStop)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsSaving(); }, 60000));
    TKvoSimplePlaylistManager back;
    back.LoadFromFile(dir.path() + QStringLiteral("/Playlist.dat"));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetItem(0)->Title, QStringLiteral("Local"));
}

// More > Clear of a list of 200,000 entries: the list, its view and its
// count are empty at once and the empty list is saved, while the entries
// are freed without holding up the event loop.
TEST_F(LongNowPlayingListTest, ClearingALongListKeepsTheEventLoopTurning) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    SaveList(kEntries);
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    TKvoCoreNowPlaying& part = window->Core().NowPlaying();
    // Clearing asks nothing first.
    fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    ASSERT_EQ(List()->GetCount(), kEntries);
    auto* count = p->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
    ASSERT_NE(count, nullptr);
    zyntest::Pump(50);
    ASSERT_EQ(count->text(), QString::number(kEntries));

    zyntest::LoopGapMeter gaps;
    gaps.Start();
    PageAction("actClearPlaylist")->trigger();
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_EQ(p->Model->rowCount(), 0);
    zyntest::Pump(50);
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    ASSERT_TRUE(WaitFor([&] { return !part.IsSaving() && !List()->IsFreeingEntries(); }, 120000));
    gaps.Stop();
    EXPECT_LT(gaps.Longest(), 3000) << "ms, clearing the list";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, clearing the list";
    TKvoSimplePlaylistManager back;
    back.LoadFromFile(dir.path() + QStringLiteral("/Playlist.dat"));
    EXPECT_EQ(back.GetCount(), 0);

    // The list goes on as any: a song added after the clear is its one entry.
    gaps.Start();
    part.AddFiles({Song()});
    ASSERT_TRUE(WaitFor([&] { return !part.IsAdding() && !part.IsSaving(); }, 60000));
    gaps.Stop();
    ASSERT_EQ(List()->GetCount(), 1);
    EXPECT_EQ(List()->GetItem(0)->FilePath, Song());
    back.LoadFromFile(dir.path() + QStringLiteral("/Playlist.dat"));
    EXPECT_EQ(back.GetCount(), 1);
}

// A quit while a playlist file of 200,000 entries is being read for Add
// Local Songs: the quit does not wait for the read (the program is gone
// within a second or two), and the list is saved as it was, without any of
// the songs not added yet. The list names its songs through folders each
// written differently (through a link "ab" to its own folder, written in
// either case), each looked up on its own: a read that takes seconds.
TEST_F(LongNowPlayingListTest, AQuitDuringTheReadOfALongPlaylistEndsWithoutWaitingForIt) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    ASSERT_TRUE(QFile::link(QStringLiteral("."), music.path() + QStringLiteral("/ab")));
    {
        QFile m3u(music.path() + QStringLiteral("/long.m3u"));
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < kEntries; ++i) {
            static const char* const kWritten[4] = {"ab/", "aB/", "Ab/", "AB/"};
            for (int digit = 0; digit < 9; ++digit) text += kWritten[(i >> (2 * digit)) & 3];
            text += "short.mp3\n";
        }
        m3u.write(text);
    }
    SaveList(3);
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    window->ShowPage(cpPlayCenter);
    ASSERT_EQ(List()->GetCount(), 3);
    TKvoCoreNowPlaying& part = window->Core().NowPlaying();
    ASSERT_TRUE(zyntest::WithFileDialog([&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            EXPECT_TRUE(zyntest::ChooseInFileDialog(dialog, music.path(), "long.m3u"));
                                        }));
    // The playlist is being read apart: nothing of it is in yet.
    ASSERT_TRUE(WaitFor([&] { return part.IsReadingPlaylist() || !part.IsAdding(); }, 60000));
    ASSERT_TRUE(part.IsReadingPlaylist()) << "the playlist was not read apart";
    ASSERT_EQ(List()->GetCount(), 3);

    QElapsedTimer quit;
    quit.start();
    window->CloseProgram();
    window.reset();
    const qint64 quitMs = quit.elapsed();
    TKvoSimplePlaylistManager back;
    back.LoadFromFile(dir.path() + QStringLiteral("/Playlist.dat"));
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetItem(2)->Title, QStringLiteral("Short 2"));

    // The whole read, on the same machine in the same test, as the next
    // start makes it: the quit took a small part of that time.
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    window->ShowPage(cpPlayCenter);
    TKvoCoreNowPlaying& again = window->Core().NowPlaying();
    QElapsedTimer whole;
    ASSERT_TRUE(zyntest::WithFileDialog([&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            whole.start();
                                            EXPECT_TRUE(zyntest::ChooseInFileDialog(dialog, music.path(), "long.m3u"));
                                        }));
    ASSERT_TRUE(WaitFor([&] { return again.IsReadingPlaylist() || !again.IsAdding(); }, 60000));
    ASSERT_TRUE(again.IsReadingPlaylist()) << "the playlist was not read apart";
    ASSERT_TRUE(WaitFor([&] { return !again.IsReadingPlaylist(); }, 600000));
    EXPECT_LT(quitMs * 3, whole.elapsed())
        << quitMs << " ms of a read of " << whole.elapsed() << " ms: the quit waited for the read";
}

// A quit with a list of 200,000 local files and one online entry, played
// online entries removed and the cache folder holding a song cached
// earlier: the online entry leaves the list, and no local entry's file is
// looked at.
TEST_F(LongNowPlayingListTest, AQuitLooksAtNoFileOfTheLocalEntries) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < kEntries; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = Song();
            e->Title = QStringLiteral("Short %1").arg(i);
        }
        TKvoSimplePlaylistItem* online = saved.AddNewItem();
        online->ItemKind = TKvoPlayItemKind::OnlineSong;
        online->Title = QStringLiteral("Online");
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    fmGlobalResource->PlayerSettings->Search->TryPlayAutoDeleted = true;
    window->ApplySettings();
    window->ShowPage(cpPlayCenter);
    ASSERT_EQ(List()->GetCount(), kEntries + 1);
    // A song cached while the program ran.
    const QString caches = List()->CacheFolder();
    ASSERT_TRUE(QDir().mkpath(caches));
    ASSERT_TRUE(QFile::copy(Song(), caches + QStringLiteral("cached.mp3")));

    const quint64 before = List()->FileChecks();
    window->CloseProgram();
    EXPECT_LE(List()->FileChecks() - before, 10u);
    ASSERT_EQ(List()->GetCount(), kEntries);
    EXPECT_EQ(List()->GetItem(kEntries - 1)->Title, QStringLiteral("Short %1").arg(kEntries - 1));
    // The cache folder is emptied all the same.
    EXPECT_FALSE(QFile::exists(caches + QStringLiteral("cached.mp3")));
}

namespace {
// The inode and the modification time of a file, to the nanosecond: a file
// written again (a new file renamed over it) differs in both.
struct FileStamp {
    ino_t Inode = 0;
    timespec Modified{};
    bool operator==(const FileStamp& Other) const {
        return Inode == Other.Inode && Modified.tv_sec == Other.Modified.tv_sec &&
               Modified.tv_nsec == Other.Modified.tv_nsec;
    }
};
FileStamp StampOf(const QString& Path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) == 0) {
        stamp.Inode = st.st_ino;
        stamp.Modified = st.st_mtim;
    }
    return stamp;
}

// Ends a measure of the event loop's gaps when Window leaves the screen:
// what the user sees frozen is what happens while it is shown.
class StopWhenHidden : public QObject {
public:
    StopWhenHidden(QWidget* Window, zyntest::LoopGapMeter& Meter) : FWindow(Window), FMeter(Meter) {
        Window->installEventFilter(this);
    }
    void Stop() {
        if (std::exchange(FStopped, true)) return;
        FMeter.Stop();
    }
    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Object == FWindow && Event->type() == QEvent::Hide) Stop();
        return false;
    }

private:
    QWidget* FWindow;
    zyntest::LoopGapMeter& FMeter;
    bool FStopped = false;
};
}  // namespace

// A Clear while a saved list of 200,000 entries is still being read at
// start-up (the page's Clear, or a Play from the library, which empties
// the list first): the list read never comes in. The window, the file and
// the next start show the list as the user left it: empty, or holding only
// the song added after the Clear.
TEST_F(LongNowPlayingListTest, AClearDuringTheReadOfALongSavedListWins) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    struct Case {
        const char* Name;
        bool FromLibrary;  // the library's Play road, else the page's Clear
        bool AddAfter;     // a song added after the Clear, still during the read
    };
    const Case cases[] = {{"the page's Clear", false, false},
                          {"the page's Clear, then a song added", false, true},
                          {"the library's Play", true, false}};
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SaveList(kEntries);
        // The read waits until the user has acted (or the case ends).
        HeldRead held;
        ASSERT_NO_FATAL_FAILURE(StartWithHeldRead(held));
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        TfmPlayCenter* p = PlayPage();
        if (c.FromLibrary) {
            TKvoCoreLibrary* library = window->Core().OpenedLibrary();
            ASSERT_NE(library, nullptr);
            library->SongsManager->ClearNowPlayings();
        } else {
            PageAction("actClearPlaylist")->trigger();
        }
        if (c.AddAfter) {
            part.AddFiles({Song()});
            ASSERT_TRUE(WaitFor([&] { return !part.IsAdding(); }, 60000));
        }
        ASSERT_TRUE(part.IsReadingList()) << "the read ended before the user acted";
        held.Release();
        ASSERT_TRUE(
            WaitFor([&] { return !part.IsReadingList() && !part.IsSaving() && !List()->IsFreeingEntries(); }, 120000));
        zyntest::Pump(50);
        const int expected = c.AddAfter ? 1 : 0;
        EXPECT_EQ(List()->GetCount(), expected);
        EXPECT_EQ(p->Model->rowCount(), expected);
        auto* count = p->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"));
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text(), QString::number(expected));
        {
            TKvoSimplePlaylistManager back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.GetCount(), expected) << "on disk";
        }

        // The next start reads what the user left.
        CloseForTheNextStart();
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        EXPECT_EQ(List()->GetCount(), expected) << "at the next start";
        if (expected == 1) {
            EXPECT_EQ(List()->GetItem(0)->FilePath, Song());
        }
        CloseForTheNextStart();
    }
}

// A quit with a list of 200,000 entries: the window answers until it
// leaves the screen, whether the list is unchanged (its file is not written
// again: same file, same time) or an entry was just deleted (the quit waits
// for that save with the window gone, and the file holds the list as it
// is).
TEST_F(LongNowPlayingListTest, AQuitWithALongListKeepsTheWindowAnsweringAndSavesOnlyAChangedList) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an entry deleted just before the quit" : "an unchanged list");
        SaveList(kEntries);
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        ASSERT_EQ(List()->GetCount(), kEntries);
        fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
        window->ShowPage(cpPlayCenter);
        TfmPlayCenter* p = PlayPage();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
        ASSERT_TRUE(WaitFor([&] { return !part.IsSaving(); }, 120000));
        const FileStamp before = StampOf(file);
        if (edited) {
            p->treePlaylist->setCurrentIndex(p->Model->index(5, 0));
            p->treePlaylist->selectionModel()->select(p->Model->index(5, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            PageAction("actDeleteSong")->trigger();
            ASSERT_EQ(List()->GetCount(), kEntries - 1);
        }

        const int begun = part.SavesBegun();
        zyntest::LoopGapMeter gaps;
        StopWhenHidden stop(window.get(), gaps);
        // Every save the quit makes on the window's thread while the window
        // is shown is counted, however fast the disk is today.
        zyntest::QuitSaveWatch watch;
        gaps.Start();
        zyntest::Pump(20);
        window->findChild<QAction*>(QStringLiteral("actQuit"))->trigger();
        stop.Stop();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(zyntest::QuitSaveWatch::WhileShown().load(), 0)
            << "saves waited for the disk on the window's thread with the window shown";
        EXPECT_LT(gaps.Longest(), 200) << "ms, the quit while the window was shown";
        if (!edited) {
            EXPECT_EQ(part.SavesBegun(), begun) << "an unchanged list was saved again";
            EXPECT_TRUE(StampOf(file) == before) << "an unchanged list was written again";
        } else {
            QByteArray expected;
            {
                TUltraStream memory(List());
                ASSERT_TRUE(memory.OpenWriteMemory(file));
                List()->SaveToStream(&memory);
                expected = memory.TakeWritten();
            }
            QFile saved(file);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(saved.readAll() == expected) << "the saved file is not the list's record";
        }
        TKvoSimplePlaylistManager back;
        back.LoadFromFile(file);
        EXPECT_EQ(back.GetCount(), edited ? kEntries - 1 : kEntries);
        window.reset();
        ForgetProgramStart();
        RenewGlobalResources();
    }
}

// Songs played in a saved list of 200,000 entries, nothing else done, then
// the quit: the file keeps the other entries' records where they are (it
// is not put anew: same inode, no save begun) and holds the list's record
// byte for byte, the current entry with it. A played entry whose record
// changed in place is written in place too; one whose record changed its
// length makes the list be written whole.
TEST_F(LongNowPlayingListTest, AQuitAfterPlayingOnlyWritesWhatChangedInPlace) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    enum class Edit { None, SameLength, Longer };
    for (const Edit edit : {Edit::None, Edit::SameLength, Edit::Longer}) {
        SCOPED_TRACE(edit == Edit::None         ? "songs played"
                     : edit == Edit::SameLength ? "a played entry's title changed, same length"
                                                : "a played entry's title grew");
        SaveList(kEntries, 2000, 3);
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        ASSERT_EQ(List()->GetCount(), kEntries);
        fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = false;
        window->ShowPage(cpPlayCenter);
        TfmPlayCenter* p = PlayPage();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
        ASSERT_TRUE(WaitFor([&] { return !part.IsSaving(); }, 120000));
        const FileStamp before = StampOf(file);
        const int begun = part.SavesBegun();

        int started = 0;
        QObject::connect(&window->Core(), &TKvoProgramCore::SongStarted, window.get(), [&] { ++started; });
        const int first = kEntries / 2 - 1;
        p->treePlaylist->setCurrentIndex(p->Model->index(first, 0));
        p->Command(npcPlay)->trigger();
        ASSERT_TRUE(WaitFor([&] { return started >= 1; }, 60000)) << "no song started";
        p->Command(npcNext)->trigger();
        ASSERT_TRUE(WaitFor([&] { return started >= 2; }, 60000)) << "no song started";
        const int playing = List()->PlayingIndex;
        EXPECT_EQ(playing, first + 1);
        p->Command(npcStop)->trigger();
        zyntest::Pump(50);
        if (edit != Edit::None) {
            TKvoSimplePlaylistItem* e = List()->GetItem(playing);
            e->Title = edit == Edit::SameLength ? QString(e->Title).replace(0, 1, QLatin1Char('Z'))
                                                : e->Title + QStringLiteral(" (longer)");
        }
        window->findChild<QAction*>(QStringLiteral("actQuit"))->trigger();
        EXPECT_FALSE(window->isVisible());

        QByteArray expected;
        {
            TUltraStream memory(List());
            ASSERT_TRUE(memory.OpenWriteMemory(file));
            List()->SaveToStream(&memory);
            expected = memory.TakeWritten();
        }
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll() == expected) << "the saved file is not the list's record";
        saved.close();
        if (edit == Edit::Longer) {
            EXPECT_GT(part.SavesBegun(), begun);
        } else {
            EXPECT_EQ(part.SavesBegun(), begun) << "the whole list was written again";
            EXPECT_EQ(StampOf(file).Inode, before.Inode) << "the list's file was put anew";
        }
        TKvoSimplePlaylistManager back;
        back.LoadFromFile(file);
        EXPECT_EQ(back.GetCount(), kEntries);
        EXPECT_EQ(back.PlayingIndex, playing);
        window.reset();
        ForgetProgramStart();
        RenewGlobalResources();
    }
}

// The start's read of a saved list of 200,000 local entries, three of them
// downloaded songs: only the entries that may have been cached (the ones
// with links) have their files looked at on the reading thread.
TEST_F(LongNowPlayingListTest, TheReadOfALongSavedListLooksAtTheFilesOfOnlineEntriesOnly) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    SaveList(kEntries, 2000, 3);
    // The play cache's folder as the last run left it, with a song in it.
    const QString caches = TKvoSimplePlaylistManager().CacheFolder();
    ASSERT_FALSE(caches.isEmpty());
    ASSERT_TRUE(QDir().mkpath(caches));
    ASSERT_TRUE(QFile::copy(Song(), caches + QStringLiteral("cached.mp3")));
    const quint64 before = TKvoSimplePlaylistManager::PlayCacheFileChecksApart();
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    ASSERT_EQ(List()->GetCount(), kEntries);
    EXPECT_LE(TKvoSimplePlaylistManager::PlayCacheFileChecksApart() - before, 3u);
}

// Save as Playlist of a list of 200,000 entries (three songs in turn, none
// in the library yet): the window goes on answering while the playlist is
// made, and the library's new playlist holds the three songs, also when the
// list is cleared right after the command.
TEST_F(LongNowPlayingListTest, SaveAsPlaylistOfALongListKeepsTheEventLoopTurning) {
    const int kEntries = LongEntries();
    QStringList songs;
    for (const char* name : {"one", "two", "three"}) songs << MakeTaggedSong(music.path(), name, name, "Band", 2);
    for (const QString& s : songs) ASSERT_FALSE(s.isEmpty()) << "ffmpeg or lame failed";
    for (const bool clearAfter : {false, true}) {
        SCOPED_TRACE(clearAfter ? "the list cleared right after" : "the list kept");
        {
            TKvoSimplePlaylistManager saved;
            for (int i = 0; i < kEntries; ++i) {
                TKvoSimplePlaylistItem* e = saved.AddNewItem();
                e->FilePath = songs[i % 3];
                e->Title = QStringLiteral("Song %1").arg(i);
            }
            saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
        }
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
        window->ShowPage(cpPlayCenter);
        TfmPlayCenter* p = PlayPage();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
        ASSERT_EQ(List()->GetCount(), kEntries);
        TKvoCoreLibrary* library = window->Core().OpenedLibrary();
        ASSERT_NE(library, nullptr);
        const QString title = clearAfter ? QStringLiteral("Long, cleared") : QStringLiteral("Long");

        zyntest::LoopGapMeter gaps;
        zyntest::AnswerWhenShown<QInputDialog> answer([&](QInputDialog* box) {
            gaps.StartWhenGone(box);
            box->setTextValue(title);
            box->accept();
        });
        p->actSaveNowPlayingsAsNewPlaylist->trigger();
        ASSERT_TRUE(answer.Answered());
        ASSERT_TRUE(gaps.Started()) << "the name box never went";
        if (clearAfter) {
            PageAction("actClearPlaylist")->trigger();
            EXPECT_EQ(List()->GetCount(), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return !p->IsSavingAsPlaylist(); }, 120000));
        gaps.Stop();
        EXPECT_LT(gaps.Longest(), 3000) << "ms, saving as a playlist";
        EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn, saving as a playlist";

        TKvoMediaManager* media = library->SongsManager->LocalMan()->MediaManager.get();
        TKvoAllPlaylistsLinks* playlists = media->Playlists();
        const int at = playlists->IndexOfPlaylistName(title);
        ASSERT_GE(at, 0) << "no playlist made";
        TKvoPlaylistItems* playlist = playlists->GetPlaylist(at);
        QStringList titles;
        for (int i = 0; i < playlist->GetCount(); ++i) {
            const TKvoSongItem* song = media->Songs()->FindSongById(playlist->GetItem(i)->SongItem()->SongId());
            ASSERT_NE(song, nullptr);
            titles << song->Title();
        }
        titles.sort();
        EXPECT_EQ(titles, QStringList({"one", "three", "two"}));
        CloseForTheNextStart();
    }
}

// A second Save as Playlist while the first one's playlist of a list of
// 200,000 entries still fills: the command's turn puts no entry of either
// into a playlist (the first one is not filled to its end there and then),
// and both playlists end up holding the list's songs.
TEST_F(LongNowPlayingListTest, ASecondSaveAsPlaylistWaitsForTheFirstWithoutFillingItAtOnce) {
    const int kEntries = LongEntries();
    QStringList songs;
    for (const char* name : {"one", "two", "three"}) songs << MakeTaggedSong(music.path(), name, name, "Band", 2);
    for (const QString& s : songs) ASSERT_FALSE(s.isEmpty()) << "ffmpeg or lame failed";
    {
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < kEntries; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->FilePath = songs[i % 3];
            e->Title = QStringLiteral("Song %1").arg(i);
        }
        saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
    }
    ASSERT_NO_FATAL_FAILURE(StartWithList());
    window->ShowPage(cpPlayCenter);
    TfmPlayCenter* p = PlayPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
    ASSERT_EQ(List()->GetCount(), kEntries);
    TKvoCoreLibrary* library = window->Core().OpenedLibrary();
    ASSERT_NE(library, nullptr);

    ASSERT_GE(p->SaveAsPlaylist(QStringLiteral("First")), 0);
    ASSERT_TRUE(p->IsSavingAsPlaylist());
    const quint64 before = p->SaveAsPlaylistPicksPut();
    ASSERT_LT(before, quint64(kEntries)) << "the first playlist was filled in one turn";
    ASSERT_GE(p->SaveAsPlaylist(QStringLiteral("Second")), 0);
    EXPECT_EQ(p->SaveAsPlaylistPicksPut(), before) << "entries put into a playlist in the command's turn";
    ASSERT_TRUE(WaitFor([&] { return !p->IsSavingAsPlaylist(); }, 120000));
    EXPECT_EQ(p->SaveAsPlaylistPicksPut(), quint64(2) * quint64(kEntries));

    TKvoMediaManager* media = library->SongsManager->LocalMan()->MediaManager.get();
    TKvoAllPlaylistsLinks* playlists = media->Playlists();
    for (const QString& title : {QStringLiteral("First"), QStringLiteral("Second")}) {
        SCOPED_TRACE(title.toStdString());
        const int at = playlists->IndexOfPlaylistName(title);
        ASSERT_GE(at, 0) << "no playlist made";
        TKvoPlaylistItems* playlist = playlists->GetPlaylist(at);
        QStringList titles;
        for (int i = 0; i < playlist->GetCount(); ++i) {
            const TKvoSongItem* song = media->Songs()->FindSongById(playlist->GetItem(i)->SongItem()->SongId());
            ASSERT_NE(song, nullptr);
            titles << song->Title();
        }
        titles.sort();
        EXPECT_EQ(titles, QStringList({"one", "three", "two"}));
    }
}

// Edits of the whole list made while a saved list of over 4 MB is still
// being read at start-up, after three songs were added (the entries shown
// then, which follow the saved ones): a sort, the entries of a file gone,
// the online entries deleted, a song's tags edited in its properties take
// in the saved entries once they are in, in the window, in the list's file
// and at the next start.
TEST_F(LongNowPlayingListTest, EditsDuringTheReadOfALongSavedListHold) {
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString alpha = MakeTaggedSong(music.path(), "alpha", "Alpha", "Band", 1);
    const QString zeta = MakeTaggedSong(music.path(), "zeta", "Zeta", "Band", 1);
    ASSERT_FALSE(alpha.isEmpty() || zeta.isEmpty()) << "ffmpeg or lame failed";
    const QString other = music.path() + QStringLiteral("/other.mp3");
    ASSERT_TRUE(QFile::copy(Song(), other));
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    // The saved list: local files, every fifth one the other file, every
    // seventh an online entry.
    constexpr int kSaved = 30000;
    int savedOther = 0, savedOnline = 0;
    auto saveList = [&] {
        savedOther = savedOnline = 0;
        TKvoSimplePlaylistManager saved;
        for (int i = 0; i < kSaved; ++i) {
            TKvoSimplePlaylistItem* e = saved.AddNewItem();
            e->Title = QStringLiteral("Short %1").arg(i);
            e->Duration = 2000;
            if (i % 7 == 3) {
                e->ItemKind = TKvoPlayItemKind::OnlineSong;
                ++savedOnline;
            } else {
                e->FilePath = i % 5 == 0 ? other : Song();
                savedOther += i % 5 == 0;
            }
        }
        saved.SaveToFile(file);
    };
    saveList();
    ASSERT_GE(QFileInfo(file).size(), TKvoCoreNowPlaying::kReadAtOnceBytes);

    using Entries = const TKvoSimplePlaylistManager&;
    auto titles = [](Entries l) {
        QStringList t;
        for (int i = 0; i < l.GetCount(); ++i) t << l.GetItem(i)->Title;
        return t;
    };
    auto count = [](Entries l, const std::function<bool(const TKvoSimplePlaylistItem*)>& Which) {
        int n = 0;
        for (int i = 0; i < l.GetCount(); ++i) n += Which(l.GetItem(i));
        return n;
    };
    struct Case {
        const char* Name;
        std::function<void(LongNowPlayingListTest&, TfmPlayCenter*)> Edit;
        int Expected;  // entries after the read
        std::function<void(Entries)> Holds;
    };
    // The three songs added during the read, shown in this order.
    const QStringList added = {"Alpha", "Short", "Zeta"};
    const std::vector<Case> cases = {
        {"More > Order > Title",
         [](LongNowPlayingListTest&, TfmPlayCenter* p) {
             QAction* byTitle = nullptr;
             for (QAction* a : p->siOrder->actions())
                 if (a->data().toInt() == TKvoPlaylistModel::colTitle) byTitle = a;
             ASSERT_NE(byTitle, nullptr);
             byTitle->trigger();
         },
         kSaved + 3,
         [&](Entries l) {
             const QStringList t = titles(l);
             EXPECT_EQ(t.first(), QStringLiteral("Alpha"));
             EXPECT_EQ(t.last(), QStringLiteral("Zeta"));
             EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), [](const QString& a, const QString& b) {
                 return QString::compare(a, b, Qt::CaseInsensitive) < 0;
             }));
         }},
        {"a click on the title's header",
         [](LongNowPlayingListTest&, TfmPlayCenter* p) {
             emit p->treePlaylist->header()->sectionClicked(TKvoPlaylistModel::colTitle);
         },
         kSaved + 3,
         [&](Entries l) {
             const QStringList t = titles(l);
             EXPECT_EQ(t.first(), QStringLiteral("Alpha"));
             EXPECT_EQ(t.last(), QStringLiteral("Zeta"));
             EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), [](const QString& a, const QString& b) {
                 return QString::compare(a, b, Qt::CaseInsensitive) < 0;
             }));
         }},
        {"a file's entries removed (its file went to the trash)",
         [&](LongNowPlayingListTest&, TfmPlayCenter*) { window->Core().NowPlaying().RemoveFileEntries(other); },
         kSaved - savedOther + 2,
         [&](Entries l) {
             EXPECT_EQ(count(l, [&](const TKvoSimplePlaylistItem* e) { return e->FilePath == other; }), 0);
         }},
        {"the online entries deleted",
         [](LongNowPlayingListTest& t, TfmPlayCenter*) { t.PageAction("actDeletePlaylistOnlineSongs")->trigger(); },
         kSaved - savedOnline + 3,
         [&](Entries l) {
             EXPECT_EQ(
                 count(l, [](const TKvoSimplePlaylistItem* e) { return e->ItemKind == TKvoPlayItemKind::OnlineSong; }),
                 0);
         }},
        {"a song's title edited in its properties",
         [](LongNowPlayingListTest&, TfmPlayCenter* p) {
             // The entry of the other file, shown second.
             const QModelIndex row = p->Model->index(1, 0);
             p->treePlaylist->setCurrentIndex(row);
             p->treePlaylist->selectionModel()->select(row,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             zyntest::AnswerWhenShown<TfmSongProperties> answer([](TfmSongProperties* d) {
                 d->edSongName->setText(QStringLiteral("Renamed"));
                 QTest::mouseClick(d->btnApply, Qt::LeftButton);
                 QTest::mouseClick(d->btnClose, Qt::LeftButton);
             });
             p->actShowProperties->trigger();
             ASSERT_TRUE(answer.Answered()) << "no properties window";
         },
         kSaved + 3,
         [&](Entries l) {
             EXPECT_EQ(count(l, [&](const TKvoSimplePlaylistItem* e) { return e->FilePath == other; }), savedOther + 1);
             EXPECT_EQ(count(l,
                             [&](const TKvoSimplePlaylistItem* e) {
                                 return e->FilePath == other && e->Title != QStringLiteral("Renamed");
                             }),
                       0);
             EXPECT_EQ(count(l, [](const TKvoSimplePlaylistItem* e) { return e->Title == QStringLiteral("Renamed"); }),
                       savedOther + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        saveList();
        // The read waits until the user has acted (or the case ends).
        HeldRead held;
        ASSERT_NO_FATAL_FAILURE(StartWithHeldRead(held));
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        TfmPlayCenter* p = PlayPage();
        part.AddFiles({alpha, other, zeta});
        ASSERT_TRUE(WaitFor([&] { return !part.IsAdding(); }, 60000));
        ASSERT_EQ(titles(*List()), added);
        ASSERT_NO_FATAL_FAILURE(c.Edit(*this, p));
        ASSERT_TRUE(part.IsReadingList()) << "the read ended before the user acted";
        held.Release();
        // The sort made again over the whole list, and its save, too.
        ASSERT_TRUE(
            WaitFor([&] { return !part.IsReadingList() && !p->IsSortingAfterRead() && !part.IsSaving(); }, 120000));
        zyntest::Pump(50);

        EXPECT_EQ(List()->GetCount(), c.Expected) << "in the window";
        EXPECT_EQ(p->Model->rowCount(), c.Expected);
        EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("lbPlaylistCount"))->text(), QString::number(c.Expected));
        c.Holds(*List());
        {
            SCOPED_TRACE("on disk");
            TKvoSimplePlaylistManager back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.GetCount(), c.Expected);
            c.Holds(back);
        }
        CloseForTheNextStart();
        {
            SCOPED_TRACE("at the next start");
            ASSERT_NO_FATAL_FAILURE(StartWithList());
            EXPECT_EQ(List()->GetCount(), c.Expected);
            c.Holds(*List());
        }
        CloseForTheNextStart();
    }
}

// The sort asked during the read of a long saved list, made again over the
// whole list once it is in, runs while the window goes on: its keys are
// sorted on a thread, and what the user does meanwhile holds. A delete or a
// Clear wins over the sort, a song added keeps its place; the rest of the
// list comes out sorted, in the window and in the list's file.
TEST_F(LongNowPlayingListTest, WhatIsDoneDuringTheSortAfterTheReadHolds) {
    const int kEntries = LongEntries();
    ASSERT_FALSE(Song().isEmpty()) << "ffmpeg or lame failed";
    const QString added = MakeTaggedSong(music.path(), "added", "Added", "Band", 1);
    ASSERT_FALSE(added.isEmpty()) << "ffmpeg or lame failed";
    const QString file = dir.path() + QStringLiteral("/Playlist.dat");
    enum class Act { Nothing, DeleteTen, Clear, Add };
    struct Case {
        const char* Name;
        bool ByHeader;  // a click on the title's header, else More > Order > Title
        Act Meanwhile;
        int Expected;  // entries at the end
    };
    const Case cases[] = {
        {"a header click, nothing meanwhile", true, Act::Nothing, kEntries},
        {"the Order menu, the first ten rows deleted meanwhile", false, Act::DeleteTen, kEntries - 10},
        {"a header click, the list cleared meanwhile", true, Act::Clear, 0},
        {"a header click, a song added meanwhile", true, Act::Add, kEntries + 1},
    };
    // The saved entries are in order (the song added keeps its own place).
    auto inOrder = [&](const TKvoSimplePlaylistManager& l) {
        QStringList t;
        for (int i = 0; i < l.GetCount(); ++i)
            if (l.GetItem(i)->FilePath != added) t << l.GetItem(i)->Title;
        return std::is_sorted(t.begin(), t.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SaveList(kEntries);
        HeldRead held;
        ASSERT_NO_FATAL_FAILURE(StartWithHeldRead(held));
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        TfmPlayCenter* p = PlayPage();
        if (c.ByHeader) {
            emit p->treePlaylist->header()->sectionClicked(TKvoPlaylistModel::colTitle);
        } else {
            bool found = false;
            for (QAction* a : p->siOrder->actions())
                if (a->data().toInt() == TKvoPlaylistModel::colTitle) {
                    a->trigger();
                    found = true;
                }
            ASSERT_TRUE(found);
        }
        // The sort waits on its thread until the user has acted.
        auto sorting = std::make_shared<std::atomic<bool>>(false);
        auto sortGoes = std::make_shared<std::atomic<bool>>(false);
        const std::shared_ptr<void> letItGo(nullptr, [sortGoes](void*) { *sortGoes = true; });
        TfmPlayCenter::ReadSortBegins = [sorting, sortGoes] {
            *sorting = true;
            while (!*sortGoes) QThread::msleep(1);
        };
        held.Release();
        ASSERT_TRUE(WaitFor([&] { return !part.IsReadingList(); }, 120000));
        ASSERT_TRUE(WaitFor([&] { return *sorting || !p->IsSortingAfterRead(); }, 120000));
        TfmPlayCenter::ReadSortBegins = nullptr;
        ASSERT_TRUE(*sorting) << "the sort ended before the user acted";
        ASSERT_EQ(List()->GetCount(), kEntries);
        QStringList deleted;
        quint64 addedId = 0;
        int addedAt = -1;
        switch (c.Meanwhile) {
        case Act::Nothing: break;
        case Act::DeleteTen: {
            p->treePlaylist->setCurrentIndex(p->Model->index(0, 0));
            p->treePlaylist->selectionModel()->select(QItemSelection(p->Model->index(0, 0), p->Model->index(9, 0)),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            for (int r = 0; r < 10; ++r) deleted << List()->GetItem(r)->Title;
            PageAction("actDeleteSong")->trigger();
            ASSERT_EQ(List()->GetCount(), kEntries - 10);
            break;
        }
        case Act::Clear:
            PageAction("actClearPlaylist")->trigger();
            ASSERT_EQ(List()->GetCount(), 0);
            break;
        case Act::Add:
            part.AddFiles({added});
            ASSERT_TRUE(WaitFor([&] { return !part.IsAdding(); }, 60000));
            for (int i = 0; i < List()->GetCount() && addedAt < 0; ++i)
                if (List()->GetItem(i)->FilePath == added) addedAt = i;
            ASSERT_GE(addedAt, 0);
            addedId = List()->GetItem(addedAt)->EntryId();
            break;
        }
        *sortGoes = true;
        ASSERT_TRUE(WaitFor([&] { return !p->IsSortingAfterRead() && !part.IsSaving(); }, 120000));
        zyntest::Pump(50);

        EXPECT_EQ(List()->GetCount(), c.Expected) << "in the window";
        EXPECT_EQ(p->Model->rowCount(), c.Expected);
        EXPECT_TRUE(inOrder(*List())) << "the list is not sorted";
        for (int i = 0; i < List()->GetCount(); ++i)
            EXPECT_FALSE(deleted.contains(List()->GetItem(i)->Title)) << "a deleted entry came back";
        if (addedId) {
            const TKvoSimplePlaylistItem* e = List()->GetItem(addedAt);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->EntryId(), addedId) << "the song added meanwhile left its place";
        }
        {
            SCOPED_TRACE("on disk");
            TKvoSimplePlaylistManager back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.GetCount(), c.Expected);
            EXPECT_TRUE(inOrder(back)) << "the saved list is not sorted";
            if (addedAt >= 0) {
                ASSERT_LT(addedAt, back.GetCount());
                EXPECT_EQ(back.GetItem(addedAt)->FilePath, added);
            }
            for (int i = 0; i < back.GetCount(); ++i)
                EXPECT_FALSE(deleted.contains(back.GetItem(i)->Title)) << "a deleted entry came back";
        }
        CloseForTheNextStart();
    }
}

namespace {

// The process's resident anonymous memory (RssAnon), in kB.
long AnonResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

// More > Clear of a list of 200,000 entries, alone or right after Save as
// Playlist: once the playlist is made and the entries are freed, the memory
// the list took has gone back to the system. Right after Save as Playlist
// the playlist's picks of the entries hold the last of their texts, and are
// freed when the playlist is made.
TEST_F(LongNowPlayingListTest, AClearedLongListGivesItsMemoryBackAlsoRightAfterSaveAsPlaylist) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory for itself";
#endif
    const int kEntries = LongEntries();
    QStringList songs;
    for (const char* name : {"one", "two", "three"}) songs << MakeTaggedSong(music.path(), name, name, "Band", 2);
    for (const QString& s : songs) ASSERT_FALSE(s.isEmpty()) << "ffmpeg or lame failed";
    for (const bool saveAs : {false, true}) {
        SCOPED_TRACE(saveAs ? "right after Save as Playlist" : "alone");
        {
            TKvoSimplePlaylistManager saved;
            for (int i = 0; i < kEntries; ++i) {
                TKvoSimplePlaylistItem* e = saved.AddNewItem();
                e->FilePath = songs[i % 3];
                e->Title = QStringLiteral("Song %1").arg(i);
            }
            saved.SaveToFile(dir.path() + QStringLiteral("/Playlist.dat"));
        }
        malloc_trim(0);
        const long before = AnonResidentKb();
        ASSERT_NO_FATAL_FAILURE(StartWithList());
        fmGlobalResource->PlayerSettings->General->MsgPrompt->DeletePlaylist = false;
        window->ShowPage(cpPlayCenter);
        TfmPlayCenter* p = PlayPage();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p->treePlaylist));
        ASSERT_EQ(List()->GetCount(), kEntries);
        const long full = AnonResidentKb();

        if (saveAs) {
            zyntest::AnswerWhenShown<QInputDialog> answer([&](QInputDialog* box) {
                box->setTextValue(QStringLiteral("Long"));
                box->accept();
            });
            p->actSaveNowPlayingsAsNewPlaylist->trigger();
            ASSERT_TRUE(answer.Answered());
        }
        PageAction("actClearPlaylist")->trigger();
        TKvoCoreNowPlaying& part = window->Core().NowPlaying();
        ASSERT_TRUE(WaitFor([&] { return !p->IsSavingAsPlaylist() && !part.IsSaving() && !List()->IsFreeingEntries(); },
                            120000));
        // The window, its pages and the library stay; of the list, little.
        const long after = AnonResidentKb();
        EXPECT_LT(after - before, (full - before) / 4)
            << "kB resident: " << before << " before the start, " << full << " with the list, " << after << " after";
        CloseForTheNextStart();
    }
}
