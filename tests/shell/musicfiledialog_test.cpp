// The open-file dialogs of music files as a person meets them, in the
// window the program's own start builds: every command that opens one
// shows Qt's own dialog, whose file list under the program's filter holds
// the music files of a folder whatever the case of their names, with the
// filter's title in the interface language. A playlist file chosen in Add
// Local Songs adds the songs it lists, never itself.
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsimporter.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "platform/instanceguard.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/filedialogs.h"
#include "shell/mainwindow/catalogmodel.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/programstart.h"
#include "support/loopgaps.h"
#include "support/toolexit.h"
#include "widgets/fmaskproblem.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using zyntest::WaitFor;

namespace {

using zyntest::WithFileDialog;

// The names the dialog's file list shows for Folder, as its view shows them,
// once it shows at least Count of them.
QStringList ListedNames(QFileDialog* Dialog, const QString& Folder, int Count) {
    Dialog->setDirectory(Folder);
    auto* view = Dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {QStringLiteral("<no list view>")};
    QStringList names;
    // The dialog's model reads the folder on a thread of its own.
    WaitFor(
        [&] {
            names.clear();
            const QModelIndex root = view->rootIndex();
            QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(root); ++i) names << model->index(i, 0, root).data().toString();
            return names.size() >= Count;
        },
        60000);
    // A name that must not be listed would come with the rest.
    zyntest::Pump(200);
    names.clear();
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i) names << view->model()->index(i, 0, root).data().toString();
    names.sort();
    return names;
}

// The import's read of "slow.mp3" waits on a named pipe no one writes to,
// as a read of a stalled device or a file a tag reader chews on for long.
QByteArray g_slowReadPipe;
std::atomic<bool> g_slowReadEntered{false}, g_slowReadLeft{false};
QPointer<QThread> g_slowReadThread;

void ReadSlowly(const QString& FileName) {
    if (!FileName.endsWith(QLatin1String("/slow.mp3"))) return;
    g_slowReadThread = QThread::currentThread();
    g_slowReadEntered = true;
    const int fd = ::open(g_slowReadPipe.constData(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    g_slowReadLeft = true;
}

// Lets the slow read go on (a reader waiting in its open is there to meet).
void EndSlowRead() {
    const int fd = ::open(g_slowReadPipe.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

class MusicFileDialogTest : public ProgramWindowTest {
protected:
    // Gives the dialog's name box the keyboard as a person's click does (Qt
    // keeps the list's selection in step with typed names only then) and
    // types Text into it.
    static void TypeInto(QFileDialog* Dialog, QLineEdit* Box, const QString& Text) {
        Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog));
        Box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&] { return Box->hasFocus(); }, 60000)) << "the name box has no focus";
        Box->selectAll();
        QTest::keyClick(Box, Qt::Key_Delete);
        for (QChar c : Text) QTest::keyClick(Box, c.toLatin1());
        // A completer's list of matches would take the next key.
        if (Box->completer() && Box->completer()->popup()) Box->completer()->popup()->hide();
    }
    TfmPlayCenter* PlayPage() const { return dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter)); }
    TfmLocalManager* LibraryPage() const { return dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan)); }
    TKvoSongsManager* Songs() const { return window->Core().Library().SongsManager.get(); }
    QString MakeFile(const QString& Name, const QByteArray& Bytes = QByteArray(4096, '\x55')) {
        QFile f(music.path() + "/" + Name);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(Bytes);
        return f.fileName();
    }
};

}  // namespace

// Every dialog lists a.mp3, b.MP3 and c.wma and nothing else of the folder
// under the filter it opens with, titled in the interface language.
TEST_F(MusicFileDialogTest, EveryDialogListsTheMusicFilesOfAFolderInEveryLanguage) {
    for (const char* name : {"a.mp3", "b.MP3", "c.wma", "notes.txt", "cover.jpg"})
        ASSERT_FALSE(MakeFile(name).isEmpty());
    // The library's song lies elsewhere: the dialog lists folders too.
    QTemporaryDir elsewhere;
    const QString song = MakeTaggedSong(elsewhere.path(), "online", "Online", "Band");
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg or lame failed";
    const QStringList expected{"a.mp3", "b.MP3", "c.wma"};
    const char* const titles[3] = {"Music files (", "所有支持的音频文件类型 (", "所有支援的音訊檔案類型 ("};

    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Start());
        // A playlist for the catalog's command, and a library song that is
        // online and not downloaded yet for the library's link command.
        if (!window->Core().Library().PlaylistTitles().contains("Night")) {
            ASSERT_GE(Songs()->CreatePlaylist("Night"), 0);
        }
        const TKvoSongInfo added = window->AddFileToLibrary(song, false);
        ASSERT_TRUE(added.Valid);
        TKvoSongItem* online = Songs()->LocalMan()->MediaManager->Songs()->FindSongById(int32_t(added.SongId));
        ASSERT_NE(online, nullptr);
        online->IsOnlineSong = 1;

        // The commands that choose music files, each as a person reaches it.
        const std::vector<std::pair<const char*, std::function<void()>>> roads = {
            {"now playing: add local songs", [&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); }},
            {"file menu: add local songs",
             [&] { window->findChild<QAction*>(QStringLiteral("actAddLocalSongsToNowPlayings"))->trigger(); }},
            {"library: import", [&] { LibraryPage()->ActImportFiles->trigger(); }},
            {"library: import local song file",
             [&] {
                 LibraryPage()->ShowView(1);
                 LibraryPage()->ArtistBrowser->Selection->Song = online;
                 LibraryPage()->actImportLocalSongToSongItem->trigger();
             }},
            {"catalog: add songs to my playlist",
             [&] {
                 const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
                 window->Catalog()->treeCatalog->setCurrentIndex(window->Catalog()->CatalogModel->index(1, 0, root));
                 window->Catalog()->actAddSongsToMyPlaylist->trigger();
             }},
        };
        for (const auto& [road, open] : roads) {
            SCOPED_TRACE(road);
            QStringList listed, filters;
            QString selected;
            ASSERT_TRUE(WithFileDialog(open, [&](QFileDialog* dialog) {
                filters = dialog->nameFilters();
                selected = dialog->selectedNameFilter();
                listed = ListedNames(dialog, music.path(), int(expected.size()));
            })) << "no file dialog opened";
            EXPECT_EQ(listed, expected);
            ASSERT_FALSE(filters.isEmpty());
            EXPECT_EQ(selected, filters.first());
            EXPECT_TRUE(selected.startsWith(QString::fromUtf8(titles[language - 1]))) << selected.toStdString();
            for (const QString& f : filters) EXPECT_TRUE(f.endsWith(')') && !f.contains('|')) << f.toStdString();
        }
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// A playlist file chosen in Add Local Songs adds the songs it lists (to now
// playing and to the library), not the playlist file itself.
TEST_F(MusicFileDialogTest, APlaylistChosenInAddLocalSongsAddsItsSongs) {
    const QString one = MakeTaggedSong(music.path(), "one", "One", "Band");
    const QString two = MakeTaggedSong(music.path(), "two", "Two", "Band");
    ASSERT_FALSE(one.isEmpty() || two.isEmpty()) << "ffmpeg or lame failed";
    const QString list = MakeFile("mix.m3u", "#EXTM3U\none.mp3\n" + QFile::encodeName(two) + "\nmissing.mp3\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    TKvoSimplePlaylistManager* nowPlaying = PlayPage()->Manager.get();

    ASSERT_TRUE(WithFileDialog([&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
                               [&](QFileDialog* dialog) {
                                   EXPECT_TRUE(zyntest::ChooseInFileDialog(dialog, music.path(), "mix.m3u"));
                               }));
    // The songs come in on later turns of the event loop.
    ASSERT_TRUE(WaitFor([&] { return !window->Core().NowPlaying().IsAdding(); }, 60000));
    ASSERT_EQ(nowPlaying->GetCount(), 2);
    EXPECT_EQ(nowPlaying->GetItem(0)->FilePath, one);
    EXPECT_EQ(nowPlaying->GetItem(1)->FilePath, two);
    EXPECT_EQ(nowPlaying->IndexOfFileName(list), -1);
    TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
    EXPECT_TRUE(WaitFor([&] { return media->FindSongByFileName(one) && media->FindSongByFileName(two); }, 60000));
    EXPECT_EQ(media->FindSongByFileName(list), nullptr) << "the playlist file became a song";
}

// Functions > Import Folder over a folder that holds a playlist: the songs
// it lists join the library (one outside the folder too) and it becomes a
// playlist of the library, never a song; once the import ended the page's
// "Scanning file" line is gone. The folder is typed into Qt's own folder
// dialog.
TEST_F(MusicFileDialogTest, ImportFolderTakesAPlaylistsSongsAndNotThePlaylistItself) {
    const QString folder = music.path() + "/imported";
    QTemporaryDir elsewhere;
    const QString one = MakeTaggedSong(folder, "one", "One", "Band");
    const QString two = MakeTaggedSong(folder, "two", "Two", "Band");
    const QString three = MakeTaggedSong(elsewhere.path(), "three", "Three", "Band");
    ASSERT_FALSE(one.isEmpty() || two.isEmpty() || three.isEmpty()) << "ffmpeg or lame failed";
    const QString list = MakeFile("imported/mix.m3u", "#EXTM3U\none.mp3\n" + QFile::encodeName(three) + "\n");
    ASSERT_FALSE(list.isEmpty());
    ASSERT_NO_FATAL_FAILURE(Start());
    TfmLocalManager* page = LibraryPage();
    window->SwitchToPage(cpLocalMan);
    ASSERT_TRUE(page->btnFunctions->menu()->actions().contains(page->actImportDirectory));
    ASSERT_TRUE(WithFileDialog([&] { page->actImportDirectory->trigger(); },
                               [&](QFileDialog* dialog) {
                                   auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                   ASSERT_TRUE(name);
                                   ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, name, folder));
                                   // Anything else would import another folder.
                                   ASSERT_EQ(name->text(), folder);
                                   QTest::keyClick(name, Qt::Key_Return);
                               }));
    TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 60000))
        << "the import never ended";
    // The library takes the songs in on the window's turns.
    EXPECT_TRUE(WaitFor([&] { return media->Songs()->GetCount() == 3; }, 60000));
    for (const QString& song : {one, two, three})
        EXPECT_NE(media->FindSongByFileName(song), nullptr) << song.toStdString();
    EXPECT_EQ(media->Songs()->GetCount(), 3);
    EXPECT_EQ(media->FindSongByFileName(list), nullptr) << "the playlist file became a song";
    EXPECT_LT(media->Files()->IndexOfFileName(list), 0) << "the playlist file became a file of the library";
    ASSERT_EQ(media->Playlists()->PlaylistsCount(), 1);
    TKvoPlaylistItems* mix = media->Playlists()->GetPlaylist(0);
    EXPECT_EQ(mix->Title(), "mix");
    QStringList listed;
    for (int i = 0; i < mix->GetCount(); ++i)
        if (TKvoSongItem* s = mix->GetItem(i)->SongItem()->GetSongItem()) listed << s->Title();
    EXPECT_EQ(listed, (QStringList{"One", "Three"}));
    EXPECT_EQ(page->Prompt(), QString());
}

// Threads of this process whose name starts with Name.
int ThreadsNamed(const QByteArray& Name) {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().startsWith(Name)) ++count;
    }
    return count;
}

// Item views of their own on the screen (a completer's list of matches).
int ListsOnTheScreen() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QAbstractItemView*>(w)) ++count;
    return count;
}

// Functions > Import Folder twice, each time a folder typed as a person
// types it into the dialog as it opens (no clearing of the name box first)
// and Return: each import takes its folder, the second opening in the first
// folder chosen, its name box empty. Once the dialog closes, no list of matches of its
// name box is left on the screen and the thread that read file details for
// it is gone; what Qt writes of its dialog's state went to a folder in
// memory, where its synced write never waits on a busy disk, not to the
// disk's settings.
TEST_F(MusicFileDialogTest, EachImportFolderDialogOpensAsNewAndLeavesNothingBehind) {
    const QString first = music.path() + "/c1/copyfirst", second = music.path() + "/c2/copysecond";
    const QString one = MakeTaggedSong(first, "one", "One", "Band");
    const QString two = MakeTaggedSong(second, "two", "Two", "Band");
    ASSERT_FALSE(one.isEmpty() || two.isEmpty()) << "ffmpeg or lame failed";
    ASSERT_NO_FATAL_FAILURE(Start());
    TfmLocalManager* page = LibraryPage();
    window->SwitchToPage(cpLocalMan);
    TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
    const int gatherersBefore = ThreadsNamed("QFileInfoGather");
    int round = 0;
    for (const QString& folder : {first, second}) {
        SCOPED_TRACE(folder.toStdString());
        ++round;
        QString typed, shownAt, held;
        int gatherersOpen = 0;
        ASSERT_TRUE(WithFileDialog([&] { page->actImportDirectory->trigger(); },
                                   [&](QFileDialog* dialog) {
                                       auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                       ASSERT_TRUE(name);
                                       dialog->activateWindow();
                                       ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                                       ASSERT_TRUE(WaitFor([&] { return name->hasFocus(); }, 60000))
                                           << "the name box has no focus";
                                       shownAt = dialog->directory().absolutePath();
                                       held = name->text();
                                       for (QChar c : folder) QTest::keyClick(name, c.toLatin1());
                                       typed = name->text();
                                       gatherersOpen = ThreadsNamed("QFileInfoGather");
                                       // Anything else would import another folder, or none.
                                       ASSERT_EQ(typed, folder) << "the typed path was added to what the box held";
                                       QTest::keyClick(name, Qt::Key_Return);
                                       // A list of matches open takes the first Return for itself.
                                       if (dialog->isVisible()) QTest::keyClick(name, Qt::Key_Return);
                                   }));
        if (HasFatalFailure()) return;
        EXPECT_EQ(held, QString()) << "the name box opened holding a path";
        if (round == 2) {
            EXPECT_EQ(shownAt, first) << "the second opening is not in the folder chosen first";
        }
        ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() >= round; }, 60000))
            << "the import never ended";
        // The song, the dialog's lists going and its details thread ending
        // come on later turns.
        EXPECT_TRUE(WaitFor(
            [&] {
                return media->FindSongByFileName(round == 1 ? one : two) && ListsOnTheScreen() == 0 &&
                       ThreadsNamed("QFileInfoGather") == gatherersBefore;
            },
            60000));
        EXPECT_NE(media->FindSongByFileName(round == 1 ? one : two), nullptr) << "the folder was not imported";
        EXPECT_EQ(ListsOnTheScreen(), 0) << "a list of the dialog stayed on the screen";
        EXPECT_GT(gatherersOpen, gatherersBefore) << "the dialog read no file details on a thread";
        EXPECT_EQ(ThreadsNamed("QFileInfoGather"), gatherersBefore) << "the dialog's file-details thread runs on";
    }
    EXPECT_EQ(media->Songs()->GetCount(), 2);
    const QSettings qtState(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_TRUE(qtState.fileName().startsWith(InstanceGuard::MemoryFolder())) << qtState.fileName().toStdString();
    EXPECT_TRUE(InstanceGuard::InMemory(qtState.fileName())) << qtState.fileName().toStdString() << " is on a disk";
    EXPECT_TRUE(QFileInfo::exists(qtState.fileName())) << "Qt wrote its dialog state elsewhere";
}

// Import Folder over a folder that holds a playlist of 200,000 entries
// (10,000 songs kept elsewhere, the list naming each twenty times): the
// window keeps answering all along (the event loop never stands still for
// 0.2 s), and the playlist still arrives whole: every song it names is a
// song of the library and in the library's playlist, in the list's order
// (a library playlist holds a song once).
TEST_F(MusicFileDialogTest, ImportFolderOfALongPlaylistKeepsTheEventLoopTurning) {
    constexpr int kEntries = 200000, kSongs = 10000;
    const QString folder = music.path() + "/long";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The songs: links to one small MP3 without tags, each a song of its
    // own named after its file.
    QTemporaryDir elsewhere;
    const QString wav = elsewhere.filePath("tone.wav"), mp3 = elsewhere.filePath("tone.mp3");
    ASSERT_EQ(zyntest::ToolExitCode("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.1", wav}), 0);
    ASSERT_EQ(zyntest::ToolExitCode("lame", {"--quiet", "-b", "32", wav, mp3}), 0);
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("songs")));
    QStringList songs;
    for (int i = 0; i < kSongs; ++i) {
        songs << elsewhere.filePath(QString("songs/song %1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(mp3).constData(), QFile::encodeName(songs.last()).constData()), 0) << errno;
    }
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < kEntries; ++i) text += QFile::encodeName(songs.at(i % kSongs)) + '\n';
    ASSERT_FALSE(MakeFile("long/long.m3u", text).isEmpty());
    ASSERT_NO_FATAL_FAILURE(Start());
    TfmLocalManager* page = LibraryPage();
    window->SwitchToPage(cpLocalMan);
    std::unique_ptr<zyntest::LoopGapMeter> gaps;
    ASSERT_TRUE(WithFileDialog([&] { page->actImportDirectory->trigger(); },
                               [&](QFileDialog* dialog) {
                                   auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                   ASSERT_TRUE(name);
                                   ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, name, folder));
                                   ASSERT_EQ(name->text(), folder);
                                   gaps = std::make_unique<zyntest::LoopGapMeter>();
                                   gaps->Start();
                                   QTest::keyClick(name, Qt::Key_Return);
                               }));
    ASSERT_TRUE(gaps);
    ASSERT_TRUE(gaps->Started()) << "the file dialog never went";
    TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 240000))
        << "the import never ended";
    EXPECT_TRUE(WaitFor([&] { return media->Songs()->GetCount() == kSongs; }, 60000));
    EXPECT_LT(gaps->Longest(), 3000) << "the event loop stood still";
    EXPECT_LT(gaps->MostWork(), kEntries / 10) << "items in one turn";
    EXPECT_EQ(media->Songs()->GetCount(), kSongs);
    ASSERT_EQ(media->Playlists()->PlaylistsCount(), 1);
    TKvoPlaylistItems* list = media->Playlists()->GetPlaylist(0);
    EXPECT_EQ(list->Title(), "long");
    ASSERT_EQ(list->GetCount(), kSongs);
    for (int i : {0, 1, kSongs / 2, kSongs - 1}) {
        TKvoSongItem* s = list->GetItem(i)->SongItem()->GetSongItem();
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s, media->FindSongByFileName(songs.at(i))) << i;
    }
}

// "Do you really want to quit? Yes" while Import Folder reads a file that
// never finishes: the quit ends without waiting for that file, the songs
// imported before it are in the library on disk, and the reading thread,
// let go, ends cleanly once its read returns, after the window is gone.
TEST_F(MusicFileDialogTest, QuitDuringTheReadOfASlowFileEndsAndSavesTheLibrary) {
    const QString folder = music.path() + "/slow";
    const QString a = MakeTaggedSong(folder, "a", "Alpha", "Band");
    const QString b = MakeTaggedSong(folder, "b", "Bravo", "Band");
    const QString slow = MakeTaggedSong(folder, "slow", "Slow", "Band");
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || slow.isEmpty()) << "ffmpeg or lame failed";
    QTemporaryDir pipes;
    g_slowReadPipe = QFile::encodeName(pipes.filePath("stalled"));
    ASSERT_EQ(::mkfifo(g_slowReadPipe.constData(), 0600), 0);
    TKvoSongsImporter::SetBeforeReadForTesting(&ReadSlowly);
    // Should the quit wait for the read, the read is ended after a while
    // so the test can tell (and end).
    std::mutex m;
    std::condition_variable cv;
    bool quitReturned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return quitReturned; })) EndSlowRead();
    });
    const auto endWatchdog = [&] {
        {
            std::lock_guard lock(m);
            quitReturned = true;
        }
        cv.notify_all();
        if (watchdog.joinable()) watchdog.join();
    };

    ASSERT_NO_FATAL_FAILURE(Start());
    TfmLocalManager* page = LibraryPage();
    window->SwitchToPage(cpLocalMan);
    ASSERT_TRUE(WithFileDialog([&] { page->actImportDirectory->trigger(); },
                               [&](QFileDialog* dialog) {
                                   auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                   ASSERT_TRUE(name);
                                   ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, name, folder));
                                   ASSERT_EQ(name->text(), folder);
                                   QTest::keyClick(name, Qt::Key_Return);
                               }));
    TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
    // The files come in name order: a and b are in, slow is being read.
    ASSERT_TRUE(WaitFor([&] { return g_slowReadEntered && media->Songs()->GetCount() == 2; }, 60000));

    fmGlobalResource->PlayerSettings->General->MsgPrompt->ExitProgram = true;
    QList<int> exits;
    TfmZynPlayer::ExitProcess = [&](int Code) { exits << Code; };
    zyntest::AnswerWhenShown<TfmAskProblem> yes([](TfmAskProblem* Ask) { Ask->btnYes->click(); });
    window->findChild<QAction*>(QStringLiteral("actQuit"))->trigger();
    const bool waitedForTheRead = g_slowReadLeft;
    endWatchdog();
    EXPECT_TRUE(yes.Answered());
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(waitedForTheRead) << "the quit waited until the slow file was read";

    // The library on disk holds what was imported before.
    {
        TKvoMediaManager saved;
        saved.LoadLibrary();
        EXPECT_EQ(saved.Songs()->GetCount(), 2);
        EXPECT_NE(saved.FindSongByFileName(a), nullptr);
        EXPECT_NE(saved.FindSongByFileName(b), nullptr);
        EXPECT_EQ(saved.FindSongByFileName(slow), nullptr);
    }
    // The thread outlives the window and ends once its read returns.
    window.reset();
    EndSlowRead();
    EXPECT_TRUE(WaitFor([] { return g_slowReadThread.isNull(); }, 60000)) << "the reading thread never ended";
    TKvoSongsImporter::SetBeforeReadForTesting(nullptr);
}

// Two names in quotes in the import dialog's file name box, Qt's form for
// several files, import both, however the names came to be there: typed in
// one go, or a name typed first and put in quotes after, or a second name
// typed in front of the first.
TEST_F(MusicFileDialogTest, TwoQuotedNamesTypedIntoTheImportDialogImportBoth) {
    const QString one = MakeTaggedSong(music.path(), "a", "Alpha", "Band");
    const QString two = MakeTaggedSong(music.path(), "b", "Bravo", "Band");
    ASSERT_FALSE(one.isEmpty() || two.isEmpty()) << "ffmpeg or lame failed";
    using Keys = std::function<void(QLineEdit*)>;
    const auto type = [](QLineEdit* Box, const QString& Text) {
        for (QChar c : Text) QTest::keyClick(Box, c.toLatin1());
    };
    const std::vector<std::pair<const char*, Keys>> edits = {
        {"typed in one go", [&](QLineEdit* Box) { type(Box, "\"a.mp3\" \"b.mp3\""); }},
        {"a name put in quotes after it was typed",
         [&](QLineEdit* Box) {
             type(Box, "a.mp3");
             QTest::keyClick(Box, Qt::Key_Home);
             type(Box, "\"");
             QTest::keyClick(Box, Qt::Key_End);
             type(Box, "\" \"b.mp3\"");
         }},
        {"a name typed in front of the first",
         [&](QLineEdit* Box) {
             type(Box, "\"b.mp3\"");
             QTest::keyClick(Box, Qt::Key_Home);
             type(Box, "\"a.mp3\" ");
         }},
    };
    for (const auto& [edit, keys] : edits) {
        SCOPED_TRACE(edit);
        ASSERT_NO_FATAL_FAILURE(Start());
        TfmLocalManager* page = LibraryPage();
        window->SwitchToPage(cpLocalMan);
        ASSERT_TRUE(WithFileDialog([&] { page->ActImportFiles->trigger(); },
                                   [&](QFileDialog* dialog) {
                                       ASSERT_EQ(ListedNames(dialog, music.path(), 2).size(), 2);
                                       auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                       ASSERT_TRUE(name);
                                       ASSERT_NO_FATAL_FAILURE(TypeInto(dialog, name, QString()));
                                       keys(name);
                                       ASSERT_EQ(name->text(), "\"a.mp3\" \"b.mp3\"");
                                       QTest::keyClick(name, Qt::Key_Return);
                                   }));
        TKvoMediaManager* media = Songs()->LocalMan()->MediaManager.get();
        ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 60000))
            << "the import never ended";
        EXPECT_NE(media->FindSongByFileName(one), nullptr);
        EXPECT_NE(media->FindSongByFileName(two), nullptr);
        window->Core().Library().ClearLibrary();
        notes.clear();
        window.reset();
        ForgetProgramStart();
    }
}

// The dialog's detail view shows a file's date readable in every language,
// as the program's other windows write dates, whatever the system's locale
// (Qt's own text carries a stray day-period letter in Traditional Chinese):
// no replacement character, a glyph in the dialog's font for every
// character.
TEST_F(MusicFileDialogTest, TheDetailViewsDatesAreReadableInEveryLanguage) {
    const QString file = MakeFile("dated.mp3");
    ASSERT_FALSE(file.isEmpty());
    const QDateTime when(QDate(2026, 12, 15), QTime(19, 37, 20));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    for (int language = 1; language <= 3; ++language) {
        SCOPED_TRACE(language);
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Start());
        QString text;
        QFont font;
        ASSERT_TRUE(WithFileDialog(
            [&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
            [&](QFileDialog* dialog) {
                dialog->setViewMode(QFileDialog::Detail);
                dialog->setDirectory(music.path());
                auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_TRUE(tree);
                WaitFor(
                    [&] {
                        const QModelIndex root = tree->rootIndex();
                        for (int r = 0; r < tree->model()->rowCount(root); ++r)
                            if (tree->model()->index(r, 0, root).data().toString() == "dated.mp3") {
                                text = tree->model()->index(r, 3, root).data().toString();
                                return !text.isEmpty();
                            }
                        return false;
                    },
                    60000);
                font = tree->font();
                // The view lays its columns out on a later turn.
                WaitFor(
                    [&] {
                        const QModelIndex root = tree->rootIndex();
                        for (int r = 0; r < tree->model()->rowCount(root); ++r) {
                            const QModelIndex date = tree->model()->index(r, 3, root);
                            if (tree->model()->index(r, 0, root).data().toString() != "dated.mp3") continue;
                            const QRect cell = tree->visualRect(date);
                            return cell.width() >= tree->fontMetrics().horizontalAdvance(date.data().toString()) &&
                                   cell.right() <= tree->viewport()->width();
                        }
                        return false;
                    },
                    60000);
                // Shown whole in its column, inside the view.
                const QModelIndex root = tree->rootIndex();
                for (int r = 0; r < tree->model()->rowCount(root); ++r) {
                    const QModelIndex date = tree->model()->index(r, 3, root);
                    if (tree->model()->index(r, 0, root).data().toString() != "dated.mp3") continue;
                    const QRect cell = tree->visualRect(date);
                    EXPECT_GE(cell.width(), tree->fontMetrics().horizontalAdvance(date.data().toString()))
                        << "the date is cut";
                    EXPECT_LE(cell.right(), tree->viewport()->width());
                }
                dialog->grab().save(ScreenshotDir() + QStringLiteral("/filedialog_dates_%1.png").arg(language));
            }));
        ASSERT_FALSE(text.isEmpty()) << "the dialog listed no date";
        EXPECT_FALSE(text.contains(QChar(QChar::ReplacementCharacter))) << text.toStdString();
        const QFontMetrics metrics(font);
        for (const QChar c : text) EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << text.toStdString();
        // The program's own form, as its other windows write dates.
        EXPECT_EQ(text, QStringLiteral("2026-12-15 19:37"));
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// Qt's own words in the dialog's detail view follow the interface language:
// a folder's kind and a file's size read in Chinese under both Chinese
// interfaces (Qt's catalog of this version files "Folder" where the model
// no longer looks, and Qt writes sizes in the system's locale), and in
// English under the English one. Then the interface goes back to English
// and so does the dialog.
TEST_F(MusicFileDialogTest, TheDetailViewsKindsAndSizesSpeakTheInterfaceLanguage) {
    ASSERT_FALSE(MakeFile("small.mp3", QByteArray(3, 'x')).isEmpty());
    ASSERT_TRUE(QDir(music.path()).mkdir("Albums"));
    struct Case {
        int Language;
        const char* Folder;
        const char* Size;
    };
    for (const Case c : {Case{ulChineseGB, "文件夹", "3 字节"}, Case{ulChineseBig5, "資料夾", "3 位元組"},
                         Case{ulEnglish, "Folder", "3 bytes"}}) {
        SCOPED_TRACE(c.Language);
        TUltraLangDispatcher::SetActiveLanguage(c.Language);
        ASSERT_NO_FATAL_FAILURE(Start());
        QString kind, size, header;
        ASSERT_TRUE(WithFileDialog(
            [&] { PlayPage()->Command(npcAddLocalSongs)->trigger(); },
            [&](QFileDialog* dialog) {
                dialog->setViewMode(QFileDialog::Detail);
                dialog->setDirectory(music.path());
                auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_TRUE(tree);
                const auto cell = [tree](const QString& Name, int Column) {
                    const QModelIndex root = tree->rootIndex();
                    for (int r = 0; r < tree->model()->rowCount(root); ++r)
                        if (tree->model()->index(r, 0, root).data().toString() == Name)
                            return tree->model()->index(r, Column, root).data().toString();
                    return QString();
                };
                WaitFor([&] { return !cell("Albums", 2).isEmpty() && !cell("small.mp3", 1).isEmpty(); }, 60000);
                kind = cell("Albums", 2);
                size = cell("small.mp3", 1);
                header = tree->model()->headerData(1, Qt::Horizontal).toString();
                dialog->grab().save(ScreenshotDir() + QStringLiteral("/filedialog_kinds_%1.png").arg(c.Language));
            }));
        EXPECT_EQ(kind, QString::fromUtf8(c.Folder));
        EXPECT_EQ(size, QString::fromUtf8(c.Size));
        if (c.Language != ulEnglish) {
            EXPECT_NE(header, QStringLiteral("Size"));
        }
        window.reset();
        ForgetProgramStart();
    }
}
