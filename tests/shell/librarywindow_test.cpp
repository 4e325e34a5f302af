// The library page inside the main window with its real pages: songs
// dragged from the library, the now-playing list and the finished downloads
// onto the catalog's playlists; the Lyric, Ring and Play cells of a song
// row; and a song downloaded from nginx on loopback that shows up in the
// library and is heard, through SDL's disk driver, after a double click;
// a song whose file is gone added as an online entry, what the page adds
// saved at once, the scan prompt, and the toolbar's and search bar's
// pictures.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultralangtable.h"
#include "foundation/ultratext.h"
#include "layers/image32.h"
#include "library/kvoalbumitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsearcher.h"
#include "library/kvosongsimporter.h"
#include "library/kvosongsmanager.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediashowex.h"
#include "libraryviews/kvomediashowplus.h"
#include "platform/drivetable.h"
#include "platform/inifile.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "shell/common/mainformats.h"
#include "shell/core/corelibrary.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/programcore.h"
#include "shell/filedialogs.h"
#include "shell/mainwindow/catalogmodel.h"
#include "shell/mainwindow/catalogpanel.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/transportbar.h"
#include "shell/messages/fmclockgreetmessage.h"
#include "shell/messages/fmmessagescenter.h"
#include "shell/messages/fmtips.h"
#include "shell/options/fmoptions.h"
#include "shell/options/skinssheet.h"
#include "shell/pages/downloads/fmdownloadcenter.h"
#include "shell/pages/library/fmlocalmanager.h"
#include "shell/pages/library/fmscanwizard.h"
#include "shell/pages/library/librarypagecontract.h"
#include "shell/pages/library/quickseek.h"
#include "shell/pages/nowplaying/fmplaycenter.h"
#include "shell/pages/nowplaying/playlistmodel.h"
#include "shell/programstart.h"
#include "shell/shelltestfiles.h"
#include "support/audiocapture.h"
#include "support/childentry.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/loopgaps.h"
#include "support/scandrive.h"
#include "support/testservers.h"
#include "support/xstacking.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <cmath>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using zyntest::WaitFor;

namespace {

void SendHostMouse(QWidget* W, QEvent::Type Type, QPoint P, Qt::MouseButton Button, Qt::MouseButtons Buttons,
                   Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QMouseEvent e(Type, QPointF(P), W->mapToGlobal(QPointF(P)), Button, Buttons, Mods);
    QApplication::sendEvent(W, &e);
}

void ClickHost(QWidget* W, QPoint P, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    SendHostMouse(W, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton, Mods);
    SendHostMouse(W, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton, Mods);
}

// Relative luminance (sRGB) and the contrast of two colours, as readers
// of a screen judge text on a ground.
double ViewLuminance(QRgb C) {
    auto channel = [](int V) {
        const double c = V / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(C)) + 0.7152 * channel(qGreen(C)) + 0.0722 * channel(qBlue(C));
}

// The ground (Back) of a part of a picture, its commonest colour, and how
// far the pixel that stands out most from it does (Ratio).
struct ViewInk {
    QRgb Back = 0;
    double Ratio = 1;
};
ViewInk ViewInkOf(const QImage& Picture, const QRect& Part) {
    const QImage img = Picture.copy(Part).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    ViewInk ink;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.Back = it.key();
        }
    const double g = ViewLuminance(ink.Back);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = ViewLuminance(it.key());
        ink.Ratio = std::max(ink.Ratio, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
    }
    return ink;
}

class LibraryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
        s->Download->DownloadTargetFolder = downloads.path() + "/";
        s->Download->PlayWhenDownloadComplete = false;
        fmGlobalResource->LocalSettings->PlaySet()->PlayVolume = 100;
        savedStarter = TCustomPaintBox32::DragStarter();
    }
    void TearDown() override {
        TCustomPaintBox32::DragStarter() = savedStarter;
        window.reset();
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
    }
    void Open() {
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString&, const QString& Text) { notes << Text; };
        window->resize(1000, 700);
        page = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
        ASSERT_NE(page, nullptr);
        songs = window->LibraryPage() ? window->Core().Library().SongsManager.get() : nullptr;
        ASSERT_NE(songs, nullptr);
        play = dynamic_cast<TfmPlayCenter*>(window->PageWidget(cpPlayCenter));
        ASSERT_NE(play, nullptr);
    }
    TKvoMediaManager* Media() { return songs->LocalMan()->MediaManager.get(); }
    // Quick-seek pop-ups of many items opened by clicks on their letters
    // (FullWidth: the window as wide as the screen).
    void QuickSeekPopupsStayOnTheScreen(bool FullWidth, const QString& ShotSuffix);
    // A library whose one album holds the date 5/06/2006, as a person would
    // have typed it: day and month only the user can tell apart.
    void StoreAnAmbiguousAlbumDate() {
        {
            TKvoMediaManager m;
            m.LoadLibrary();
            TKvoAlbumItem* album = m.Albums()->NewAlbum();
            album->SetAlbumName("Dated");
            album->ReleaseDate = QDate(2006, 6, 5);
            m.Albums()->AddAlbum(album);
            m.SaveLibrary(false);
        }
        const QString albums = TKvoMediaManager::LibraryPath() + "AllAlbumLinks.dat";
        QByteArray bytes = zyntest::FileBytes(albums);
        const QByteArray written = QByteArray("\x08\0\0\0", 4) + "2006-6-5";
        ASSERT_EQ(bytes.count(written), 1);
        bytes.replace(written, QByteArray("\x09\0\0\0", 4) + "5/06/2006");
        ASSERT_TRUE(zyntest::WriteBytes(albums, bytes));
    }
    // Three songs in one folder, added through the songs manager.
    void AddThreeSongs() {
        const QString folder = music.path() + "/rock";
        for (const QString& t : {QString("Alpha"), QString("Bravo"), QString("Charlie")}) {
            const QString file = MakeTaggedSong(folder, t.toLower(), t, "Band");
            ASSERT_FALSE(file.isEmpty()) << "lame or ffmpeg failed";
            ASSERT_NE(songs->AddFile(file, false), nullptr);
        }
    }
    // The library page in its folder view, shown.
    void ShowFolders() {
        window->SwitchToPage(cpLocalMan);
        page->ShowView(0);
        page->LocateCatalogItem(0);
        page->ListBrowser->SetScrollTop(0);
        page->RefreshCurrentBrowser();
        ASSERT_TRUE(WaitFor([&] { return page->paintMediaBrowser->isVisible(); }, 60000));
    }
    // Chooses the skin titled Title on the Skins sheet of the options and
    // closes them with OK, as a user does.
    void ChooseSkinInOptions(const QString& Title) {
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, Title] {
            TfmOptions* o = window->Options();
            if (!o || !o->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            o->lvCatalogList->setCurrentRow(6);  // the skins sheet
            QCoreApplication::processEvents();
            QListWidgetItem* item = o->tsSkins->lvMainSkins->findItems(Title, Qt::MatchExactly).value(0);
            if (item) {
                const QRect r = o->tsSkins->lvMainSkins->visualItemRect(item);
                QTest::mouseClick(o->tsSkins->lvMainSkins->viewport(), Qt::LeftButton, {}, r.center());
            }
            o->sButton1->click();
        });
        timer->start(10);
        window->findChild<QAction*>("actShowOptions")->trigger();
    }
    // A part of the host's picture given in list content coordinates.
    QRect InHost(const QRect& R) {
        TKvoMediaBrowserPlusShow* b = page->ListBrowser;
        return R.translated(b->Left - b->ScrollLeft, b->Top - b->ScrollTop);
    }
    // What the folder view shows of folder 0 (its row 0 selected): the
    // list's ground below the blocks, the title band, the column header
    // line, an unselected row and the selected row.
    struct FolderLook {
        QRgb Back = 0;
        ViewInk Band, Header, Row, Selected;
    };
    FolderLook LookAtFolders() {
        FolderLook look;
        const QImage shot = page->paintMediaBrowser->grab().toImage();
        TKvoMediaBrowserPlusShow* b = page->ListBrowser;
        QRect group;
        b->ItemObject->GetItemRect(0, -1, 0, group);
        const TKvoItemsShowParams* p = b->Current()->ItemsParams.get();
        const QRect g = InHost(group);
        EXPECT_LT(g.bottom() + 4, shot.height()) << "no ground left below the blocks";
        look.Back = shot.pixel(4, shot.height() - 2);
        look.Band = ViewInkOf(shot, QRect(g.left(), g.top(), g.width(), p->ItemsTitleHeight));
        // The header line: from the band's bottom to the first row's top.
        const QRect r0 = Cell(0, 0, 6);
        look.Header = ViewInkOf(shot, QRect(QPoint(g.left() + 40, g.top() + p->ItemsTitleHeight + 6),
                                            QPoint(g.right() - 8, r0.top() - 12)));
        look.Selected = ViewInkOf(shot, r0.adjusted(0, 2, 0, -2));
        if (b->Current()->GetChildCount(0, -1, 0) > 1) look.Row = ViewInkOf(shot, Cell(0, 1, 6).adjusted(0, 2, 0, -2));
        return look;
    }
    // What the artist view shows of its first artist: the ground below the
    // artists, the artist's title band, the album block and its first row.
    struct ArtistLook {
        QRgb Back = 0;
        ViewInk Band, Album, Row, AlbumBand;
    };
    ArtistLook LookAtArtists() {
        ArtistLook look;
        TKvoArtistsBrowser* v = page->ArtistBrowser;
        QRect artist, album, song;
        v->ForEachShownItem([&](TKvoArtistsBrowser*, TKvoArtistItem*, const QRect& Ar, TKvoAlbumItem*, const QRect& Al,
                                TKvoSongItem* S, const QRect& Sr) {
            if (artist.isNull()) artist = Ar;
            if (album.isNull() && !Al.isNull()) album = Al;
            if (S && song.isNull()) song = Sr;
            return true;
        });
        const QImage shot = page->paintMediaBrowser->grab().toImage();
        const QPoint shift(v->Left - v->ScrollLeft, v->Top - v->ScrollTop);
        EXPECT_FALSE(artist.isNull() || album.isNull() || song.isNull()) << "nothing shown";
        artist.translate(shift);
        album.translate(shift);
        song.translate(shift);
        EXPECT_LT(artist.bottom() + 4, shot.height()) << "no ground left below the artists";
        look.Back = shot.pixel(4, shot.height() - 2);
        look.Band =
            ViewInkOf(shot, QRect(artist.left(), artist.top(), artist.width(), v->Painters->ArtistShow->Title->Height));
        look.Album = ViewInkOf(shot, album);
        look.Row = ViewInkOf(shot, song.adjusted(0, 2, 0, -2));
        // The album's title band, across the top of its block.
        const TKvoArtistsBrowserAlbum* a = v->Painters->AlbumShow;
        const int bandLeft = album.left() + a->BorderWidth + a->Picture->BorderWidth;
        look.AlbumBand =
            ViewInkOf(shot, QRect(bandLeft, album.top() + a->BorderWidth + 8,
                                  std::min(album.right() - 4, bandLeft + 240) - bandLeft, a->Title->Height));
        return look;
    }
    // The artist view of the library page, shown.
    void ShowArtists() {
        window->SwitchToPage(cpLocalMan);
        page->ShowView(1);
        page->LocateCatalogItem(0);
        page->RefreshCurrentBrowser();
        ASSERT_TRUE(WaitFor([&] { return page->paintMediaBrowser->isVisible(); }, 60000));
    }
    // Cell C of song row R of folder G, in the host's coordinates.
    QRect Cell(int G, int R, int C) {
        TKvoMediaBrowserPlusShow* b = page->ListBrowser;
        QRect row;
        b->ItemObject->GetItemRect(1, G, R, row);
        TKvoMediaSongShowEx* painter = b->Current()->SongShow.get();
        painter->SongRowLayout->SetContainer(row);
        return painter->SongRowLayout->GetCellRect(C).translated(b->Left - b->ScrollLeft, b->Top - b->ScrollTop);
    }
    // The title cell of a row: pressing it selects, and fires no cell event.
    QPoint TitleAt(int G, int R) {
        const QRect c = Cell(G, R, 6);
        return QPoint(c.left() + 8, c.center().y());
    }
    // The song of row R of folder G.
    TKvoSongItem* RowSong(int G, int R) { return page->ListBrowser->Current()->GetSong(1, G, R); }
    QList<int32_t> PlaylistSongIds(int Playlist) {
        QList<int32_t> ids;
        TKvoPlaylistItems* p = Media()->Playlists()->GetPlaylist(Playlist);
        for (int i = 0; p && i < p->GetCount(); ++i)
            if (TKvoSongItem* s = p->GetItem(i)->SongItem()->GetSongItem()) ids << s->SongId;
        return ids;
    }
    // The offscreen platform ends a drag at once, without a drop: the test
    // stands in for the platform and lets the drop land where the user lets
    // go, on the catalog tree, with the drag's source as the tree sees it.
    void DropOnCatalog(int Root, int Child) {
        TCustomPaintBox32::DragStarter() = [this, Root, Child](TCustomPaintBox32* Host, TCustomLayer32* Layer) {
            ++dragsStarted;
            std::unique_ptr<QMimeData> data(Layer->CreateDragData());
            dragData = data->data(data->formats().value(0));
            window->Catalog()->treeCatalog->OnDropSongs(Host, Root, Child);
            Host->EndLayerDrag(window->Catalog()->treeCatalog, 0, 0);
        };
    }
    // Presses on a row's title and moves far enough to start a drag.
    void DragRow(int G, int R) {
        const QPoint p = TitleAt(G, R);
        SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        SendHostMouse(page->paintMediaBrowser, QEvent::MouseMove, p + QPoint(12, 0), Qt::NoButton, Qt::LeftButton);
        SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonRelease, p + QPoint(12, 0), Qt::LeftButton,
                      Qt::NoButton);
    }

    QTemporaryDir dir, config, music, downloads;
    QByteArray oldConfig;
    TCustomPaintBox32::TDragStarter savedStarter;
    std::unique_ptr<TfmZynPlayer> window;
    TfmLocalManager* page = nullptr;
    TfmPlayCenter* play = nullptr;
    TKvoSongsManager* songs = nullptr;
    QStringList notes;
    int dragsStarted = 0;
    QByteArray dragData;
};

}  // namespace

// The program's own start: the library page, and the library it opens,
// follow the first frame. Until then the catalog shows the library's views
// by their titles; once the library is open its saved playlists join them.
TEST_F(LibraryWindow, TheLibraryFollowsTheFirstFrameAndItsPlaylistsThenFillTheCatalog) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_GE(window->Core().Library().CreatePlaylist("Road"), 0);
    ASSERT_GE(window->Core().Library().CreatePlaylist("Night"), 0);
    ASSERT_EQ(window->Core().Library().PlaylistTitles(), (QStringList{"Night", "Road"}));
    // Closed as the program's shutdown closes it: whatever is left is saved.
    window->Core().Library().CloseLibrary();
    window.reset();

    window = std::make_unique<TfmZynPlayer>();
    window->Notifier = [](const QString&, const QString&) {};
    EXPECT_EQ(window->PageWidget(cpLocalMan), nullptr);
    TKvoCatalogModel* catalog = window->Catalog()->CatalogModel;
    const QModelIndex views = catalog->RootIndex(crLocalMan);
    ASSERT_EQ(catalog->rowCount(views), LibraryViewCount);
    for (int v = 0; v < LibraryViewCount; ++v)
        EXPECT_EQ(catalog->index(v, 0, views).data().toString(), TfmLocalManager::ViewTitle(v)) << v;
    EXPECT_EQ(catalog->index(0, 0, views).data().toString(), "Folders");
    // Only the entry that makes a new playlist.
    EXPECT_EQ(catalog->rowCount(catalog->RootIndex(crMyPlaylist)), 1);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpLocalMan) != nullptr; }, 60000));
    const QModelIndex lists = catalog->RootIndex(crMyPlaylist);
    ASSERT_EQ(catalog->rowCount(lists), 3);
    // In the library's own order.
    EXPECT_EQ(catalog->index(1, 0, lists).data().toString(), "Night");
    EXPECT_EQ(catalog->index(2, 0, lists).data().toString(), "Road");
    // The views keep the titles the page itself gives them.
    auto* library = dynamic_cast<TfmLocalManager*>(window->PageWidget(cpLocalMan));
    ASSERT_NE(library, nullptr);
    for (int v = 0; v < LibraryViewCount; ++v)
        EXPECT_EQ(catalog->index(v, 0, views).data().toString(), library->GetCatalogRootTitle(v, 0)) << v;
    ASSERT_TRUE(WaitFor([this] { return window->PageWidget(cpPlayCenter) != nullptr; }, 60000));
}

// A stored album date whose day and month order only the user can tell: the
// program's start asks once, with the real question boxes, on the main
// thread once the library is read; the window appears, and the answer (day
// first, and for good) is applied to the date and remembered. A start that
// hangs ends the test program with a failure.
TEST_F(LibraryWindow, AnAmbiguousStoredDateIsAskedOnceAndTheWindowAppears) {
    ASSERT_NO_FATAL_FAILURE(StoreAnAmbiguousAlbumDate());
    TUltraText::DateOrderRemembered = false;
    TUltraText::DateOrderMonthFirst = true;
    const auto forget = qScopeGuard([] {
        TUltraText::DateOrderRemembered = false;
        TUltraText::DateOrderMonthFirst = false;
    });

    // The user: day first, and for good; like a person, slower to answer
    // than the start-up's second (whose tips stay shut here: the question
    // is the only box to answer).
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    QStringList asked;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || (asked.isEmpty() && window->findChild<QTimer*>("tmStartup")->isActive())) return;
        asked << box->text();
        box->button(asked.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
    });
    user.start();
    std::atomic<bool> started{false};
    std::thread watchdog([&started] {
        for (int i = 0; i < 1200 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (started) return;
        std::fprintf(stderr, "The start-up never ended: the date question hung it.\n");
        std::_Exit(1);
    });
    const auto stopWatching = qScopeGuard([&] {
        started = true;
        watchdog.join();
    });
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitFor([&] { return Media()->AlbumsIfLoaded() && Media()->Albums()->GetAlbumCount() == 1; }, 60000));
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].startsWith("5/06/2006 Need select date format")) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith("You can use last selection always")) << asked[1].toStdString();
    EXPECT_EQ(Media()->Albums()->GetAlbum(0)->ReleaseDate, QDate(2006, 6, 5));
    EXPECT_TRUE(TUltraText::DateOrderRemembered);
    EXPECT_FALSE(TUltraText::DateOrderMonthFirst);
    // Asked no more.
    zyntest::Pump(200);
    EXPECT_EQ(asked.size(), 2);
}

// The date question of the start-up is the window the person answers: the
// active window, above the shown main window in the window manager's
// stacking order, also after the main window's native window is made anew
// under it (as the first web view docked in it does); the tips of the day
// the start-up shows wait until it is answered, then come.
TEST_F(LibraryWindow, TheStartUpDateQuestionIsTheActiveWindowAboveTheMainWindowAndTheTipsWait) {
    ASSERT_NO_FATAL_FAILURE(StoreAnAmbiguousAlbumDate());
    TUltraText::DateOrderRemembered = false;
    const auto forget = qScopeGuard([] {
        TUltraText::DateOrderRemembered = false;
        TUltraText::DateOrderMonthFirst = false;
    });
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = true;
    const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");

    // The person: looks at the first question until the start-up's delayed
    // step has run and the window was made anew, checks it is in front,
    // answers day first, then yes to keeping it.
    enum Step { Waiting, Remade, Answered, Done };
    Step step = Waiting;
    bool tipsWithQuestion = false, inFront = false;
    QString notInFront;
    QElapsedTimer sinceRemade;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // Found as a person finds it on the screen, whatever else is open.
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        if (!box || !window) return;
        if (window->Tips() && window->Tips()->isVisible()) tipsWithQuestion = true;
        if (step == Waiting) {
            if (window->findChild<QTimer*>("tmStartup")->isActive() || !box->isVisible()) return;
            zyntest::RemakeNativeWindowInPlace(window.get());
            sinceRemade.start();
            step = Remade;
            return;
        }
        if (step == Remade) {
            QStringList faults;
            if (!window->isVisible() || window->isMinimized()) faults << "the main window is not shown";
            if (!box->windowHandle() || box->windowHandle()->transientParent() != window->windowHandle())
                faults << "the question is not the main window's dialog";
            if (!box->isActiveWindow()) faults << "the question is not the active window";
            if (xcb) {
                if (zyntest::ActiveXWindow() != zyntest::XWindowOf(box))
                    faults << "the window manager holds another window active";
                if (!zyntest::StackedAbove(zyntest::XWindowOf(box), zyntest::XWindowOf(window.get())))
                    faults << "the window manager stacks the question under the main window";
            }
            inFront = faults.isEmpty();
            notInFront = faults.join("; ");
            if (xcb && !inFront)
                notInFront +=
                    QString(" (the window manager's active window 0x%1, the question 0x%2, the main window 0x%3)")
                        .arg(zyntest::ActiveXWindow(), 0, 16)
                        .arg(zyntest::XWindowOf(box), 0, 16)
                        .arg(zyntest::XWindowOf(window.get()), 0, 16);
            if (!inFront && sinceRemade.elapsed() < 10000) return;
            box->button(QMessageBox::No)->click();
            step = Answered;
            return;
        }
        if (step == Answered) {
            box->button(QMessageBox::Yes)->click();
            step = Done;
        }
    });
    user.start();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitFor([&] { return step == Done; }, 60000)) << "the question was never answered";
    EXPECT_TRUE(inFront) << notInFront.toStdString();
    EXPECT_FALSE(tipsWithQuestion) << "the tips opened while the question was open";
    // Answered: the tips come, in front of the main window.
    ASSERT_TRUE(WaitFor([&] { return window->Tips() && window->Tips()->isVisible(); }, 60000))
        << "the tips never came after the answer";
    EXPECT_TRUE(WaitFor([&] { return window->Tips()->isActiveWindow(); }, 60000));
    EXPECT_EQ(Media()->Albums()->GetAlbum(0)->ReleaseDate, QDate(2006, 6, 5));
}

// Two song rows selected with the mouse and dragged onto a playlist of the
// catalog: the playlist holds those two songs; dropped on the playlists'
// root, a playlist named by the user is made with them.
TEST_F(LibraryWindow, SongRowsDraggedFromTheLibraryGoIntoThePlaylistTheyAreDroppedOn) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_EQ(window->Core().Library().CreatePlaylist("Road"), 0);
    window->Catalog()->PlaylistsChanged();
    EXPECT_EQ(window->Core().Library().PlaylistTitles(), QStringList{"Road"});
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    ASSERT_EQ(page->GetCatalogCount(), 1);
    TKvoSongItem* first = RowSong(0, 0);
    TKvoSongItem* third = RowSong(0, 2);
    ASSERT_TRUE(first && third);

    ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
    ClickHost(page->paintMediaBrowser, TitleAt(0, 2), Qt::ControlModifier);
    ASSERT_EQ(page->GetSelectedCount(), 2);
    DropOnCatalog(crMyPlaylist, 1);
    DragRow(0, 2);
    ASSERT_EQ(dragsStarted, 1) << "no drag started from a song row";
    EXPECT_EQ(dragData, QByteArray::number(first->SongId) + "," + QByteArray::number(third->SongId));
    EXPECT_EQ(PlaylistSongIds(0), (QList<int32_t>{first->SongId, third->SongId}));
    EXPECT_TRUE(window->Catalog()->DraggedSongs().isEmpty());
    EXPECT_TRUE(songs->DataModified());

    // On the root: the new playlist's title is typed, and it takes the songs.
    DropOnCatalog(crMyPlaylist, -1);
    DragRow(0, 2);
    ASSERT_EQ(window->Catalog()->DraggedSongs().size(), 2);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (QLineEdit* e : window->Catalog()->treeCatalog->findChildren<QLineEdit*>())
                if (e->isVisible()) editor = e;
            return editor != nullptr;
        },
        60000));
    QTest::keyClicks(editor, "Dragged");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return window->Core().Library().PlaylistTitles().size() == 2; }, 60000));
    const int made = window->Core().Library().PlaylistTitles().indexOf("Dragged");
    ASSERT_GE(made, 0);
    EXPECT_EQ(PlaylistSongIds(made), (QList<int32_t>{first->SongId, third->SongId}));

    // A song deleted between the drag and the drop is left out.
    const QList<uint32_t> ids{uint32_t(first->SongId), uint32_t(third->SongId)};
    const int32_t thirdId = third->SongId;
    songs->DeleteSong(first, false);
    const int empty = window->Core().Library().CreatePlaylist("Empty");
    ASSERT_GE(empty, 0);
    window->Core().Library().AddSongsToPlaylist(empty, ids);
    EXPECT_EQ(PlaylistSongIds(empty), QList<int32_t>{thirdId});
}

// The now-playing list and the finished downloads are song drag sources
// too: their selected rows' library songs go into the playlist; any other
// widget's drop adds nothing.
TEST_F(LibraryWindow, SelectedRowsOfNowPlayingAndFinishedDownloadsAreDraggedAsLibrarySongs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_EQ(window->Core().Library().CreatePlaylist("Mix"), 0);
    window->Catalog()->PlaylistsChanged();
    TKvoSongItem* alpha = Media()->Songs()->GetSong(0);
    TKvoSongItem* bravo = Media()->Songs()->GetSong(1);
    ASSERT_TRUE(alpha && bravo);
    ASSERT_GE(page->AddSongToNowPlaying(alpha), 0);
    ASSERT_GE(page->AddSongToNowPlaying(bravo), 0);

    window->EnsureDownloadCenter();
    auto* down = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(down, nullptr);
    // A song the download page filed as finished: not yet in the library.
    const QString cached = MakeTaggedSong(dir.path() + "/cache", "delta", "Delta", "Band");
    ASSERT_FALSE(cached.isEmpty());
    TKvoDownloadedSongData data;
    data.CachedFileName = cached;
    data.Title = "Delta";
    data.Artist = "Band";
    data.SearchKeyword = "delta";
    data.UrlList = QStringList{"http://127.0.0.1:1/delta.mp3"};
    const QString filed = window->Core().Downloads().ImportDownloadedSong(&data);
    ASSERT_FALSE(filed.isEmpty());
    ASSERT_EQ(Media()->FindSongByFileName(filed), nullptr);

    QTreeView stranger;
    struct Case {
        const char* Name;
        QObject* Source;
        std::function<void()> Select;
        std::function<QList<int32_t>()> Expected;
    };
    const Case cases[] = {
        {"now playing", play->treePlaylist,
         [&] {
             play->treePlaylist->selectionModel()->select(play->Model->index(1, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
         },
         [&] { return QList<int32_t>{bravo->SongId}; }},
        {"finished downloads", down->treeDownloaded,
         [&] {
             down->treeDownloaded->selectionModel()->select(down->DownloadedModel->index(0, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
         },
         [&] {
             TKvoSongItem* delta = Media()->FindSongByFileName(filed);
             return delta ? QList<int32_t>{delta->SongId} : QList<int32_t>{-1};
         }},
        {"another widget", &stranger, [] {}, [] { return QList<int32_t>{}; }},
    };
    for (const Case& c : cases) {
        c.Select();
        const QList<int32_t> before = PlaylistSongIds(0);
        window->Catalog()->treeCatalog->OnDropSongs(c.Source, crMyPlaylist, 1);
        EXPECT_EQ(PlaylistSongIds(0).mid(before.size()), c.Expected()) << c.Name;
    }
    // The finished song went into the library on the way, with its notice.
    EXPECT_NE(Media()->FindSongByFileName(filed), nullptr);
    EXPECT_TRUE(notes.filter("Delta").size() >= 1) << notes.join('\n').toStdString();
}

// The Lyric and Ring cells of a song row open the browser page with the
// song's title; its Play cell adds the song to now playing and plays it.
TEST_F(LibraryWindow, LyricRingAndPlayCellsOfASongRowReachTheBrowserAndNowPlaying) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    window->EnsureWebBrowser();
    QWidget* browser = window->PageWidget(cpWebBrowser);
    ASSERT_NE(browser, nullptr);
    QStringList asked;
    for (const char* name : {"actSearchLyric", "actSearchRing"}) {
        auto* a = browser->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        // Seen before the page's own handler runs its search.
        QObject::connect(a, &QAction::triggered, a,
                         [&asked, a, name] { asked << QString(name) + ":" + a->data().toString(); });
    }
    TKvoSongItem* bravo = RowSong(0, 1);
    ASSERT_NE(bravo, nullptr);
    const QRect lyric = Cell(0, 1, 5), ring = Cell(0, 1, 4), playCell = Cell(0, 1, 3);

    ClickHost(page->paintMediaBrowser, QPoint(lyric.left() + 10, lyric.center().y()));
    EXPECT_EQ(asked, QStringList{"actSearchLyric:" + bravo->Title()});
    EXPECT_EQ(window->PageWidget(cpWebBrowser), browser);
    EXPECT_TRUE(WaitFor([&] { return browser->isVisible(); }, 60000)) << "the browser page is not shown";

    ShowFolders();
    ClickHost(page->paintMediaBrowser, QPoint(ring.left() + 10, ring.center().y()));
    EXPECT_EQ(asked, (QStringList{"actSearchLyric:" + bravo->Title(), "actSearchRing:" + bravo->Title()}));

    ShowFolders();
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    const int before = list->GetCount();
    ClickHost(page->paintMediaBrowser, QPoint(playCell.left() + 10, playCell.center().y()));
    ASSERT_EQ(list->GetCount(), before + 1);
    EXPECT_EQ(list->GetItem(before)->Title, bravo->Title());
    EXPECT_EQ(list->PlayingIndex, before);
}

// A song downloaded by the download page appears in the library page's
// folder view; a double click on its row plays it, and what the sound
// device got is the song.
TEST_F(LibraryWindow, ASongFinishedByTheDownloadPageIsShownInTheLibraryAndPlaysOnADoubleClick) {
    const QString made = MakeTaggedSong(music.path(), "tone", "Tone", "Artist", 2);
    ASSERT_FALSE(made.isEmpty());
    zyntest::NginxServer web;
    QFile f(made);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    web.AddFile("songs/tone.mp3", bytes);
    ASSERT_TRUE(web.Start());
    ASSERT_NO_FATAL_FAILURE(Open());
    window->EnsureDownloadCenter();
    auto* down = dynamic_cast<TfmDownloadCenter*>(window->PageWidget(cpDownloadCenter));
    ASSERT_NE(down, nullptr);
    ASSERT_EQ(Media()->Songs()->GetCount(), 0);

    TKvoOnlineSongLinkDataItem result;
    result.Artist = "Artist";
    result.Title = "Tone";
    result.FileSize = int(bytes.size());
    result.AddUrl(web.Url("/songs/tone.mp3"), web.Url("/songs/tone.mp3"), 10, 1.0f);
    TUltraMultiLinkDownloadItem* job = down->AddSearchResultJob(&result);
    ASSERT_NE(job, nullptr);
    job->Start();
    ASSERT_TRUE(WaitFor([&] { return Media()->Songs()->GetCount() == 1; }, 60000)) << "not in the library";
    TKvoLocalDownItemObject* finished = down->CatalogMan()->CompleteCatalog();
    ASSERT_EQ(finished->GetCount(), 1);
    const QString path = finished->GetItem(0)->Job()->GetFinalPath();
    TKvoSongItem* song = Media()->FindSongByFileName(path);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->Title(), "Tone");

    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    ASSERT_EQ(page->GetCatalogCount(), 1);
    ASSERT_EQ(RowSong(0, 0), song);
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    list->PlayCore->Repeat = false;
    list->PlayCore->Shuffle = false;

    audiotest::Capture capture;
    const QPoint at = TitleAt(0, 0);
    SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendHostMouse(page->paintMediaBrowser, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->FilePath, path);
    bool heard = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            heard = heard || list->PlayCore->IsPlaying();
            return heard && !list->Playing;
        },
        60000))
        << "heard " << heard;
    const audiotest::Samples got = audiotest::StripSilence(capture.Finish());
    ASSERT_FALSE(got.empty()) << "nothing was heard";
    EXPECT_GT(audiotest::Rms(got, -1), 1000.0);
    audiotest::ExpectSameContent(got, audiotest::ReferenceDecode(path));
}

// The artist view's song rows have the same cells: Play adds the song to
// now playing and plays it, Lyric opens the browser page with its title.
TEST_F(LibraryWindow, TheArtistViewsSongCellsReachNowPlayingAndTheBrowser) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    window->SwitchToPage(cpLocalMan);
    page->ShowView(1);
    page->LocateCatalogItem(0);
    page->RefreshCurrentBrowser();
    ASSERT_TRUE(WaitFor([&] { return page->paintMediaBrowser->isVisible(); }, 60000));
    TKvoAlbumItem* album = page->ArtistBrowser->Selection->Album.Get();
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->GetSongCount(), 3);
    // A song row of the artist's block at the top (rows 25 px high, from
    // 32 px to 5 px before the right edge); the press makes its song the
    // current one.
    const int width = page->ArtistBrowser->Width;
    TKvoMediaSongShowEx* painter = page->ArtistBrowser->SongRowPainter.get();
    painter->SongRowLayout->SetContainer(QRect(QPoint(32, 243 + 25), QPoint(width - 5, 243 + 50)));
    const QRect playCell = painter->SongRowLayout->GetCellRect(3);
    const QRect lyric = painter->SongRowLayout->GetCellRect(5);

    ASSERT_TRUE(window->NowPlaying());

    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    const int before = list->GetCount();
    ClickHost(page->paintMediaBrowser, QPoint(playCell.left() + 10, playCell.top() + 10));
    TKvoSongItem* second = page->ArtistBrowser->Selection->Song.Get();
    ASSERT_NE(second, nullptr) << "no song row under the cell";
    ASSERT_EQ(list->GetCount(), before + 1);
    EXPECT_EQ(list->GetItem(before)->Title, second->Title());
    EXPECT_EQ(list->PlayingIndex, before);

    window->EnsureWebBrowser();
    QWidget* browser = window->PageWidget(cpWebBrowser);
    ASSERT_NE(browser, nullptr);
    auto* action = browser->findChild<QAction*>(QStringLiteral("actSearchLyric"));
    ASSERT_NE(action, nullptr);
    QStringList asked;
    QObject::connect(action, &QAction::triggered, action, [&] { asked << action->data().toString(); });
    window->SwitchToPage(cpLocalMan);
    ClickHost(page->paintMediaBrowser, QPoint(lyric.left() + 10, lyric.top() + 10));
    EXPECT_EQ(asked, QStringList{second->Title()});
}

// A song whose file is gone (its drive unplugged, the file deleted) is
// still in the library: Add to NowPlaying from the library page puts it in
// now playing as an online entry named by its title and artist, with the
// song attached, and the list searches its links.
TEST_F(LibraryWindow, ASongWhoseFileIsGoneJoinsNowPlayingAsAnOnlineEntryThatSearches) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    TKvoSongItem* bravo = RowSong(0, 1);
    ASSERT_NE(bravo, nullptr);
    QString file;
    bravo->GetFileName(file);
    ASSERT_TRUE(QFile::remove(file));
    ClickHost(page->paintMediaBrowser, TitleAt(0, 1));
    ASSERT_EQ(page->GetSelectedCount(), 1);
    ASSERT_EQ(page->GetSelectedSongAt(0), bravo);
    ASSERT_TRUE(window->NowPlaying());
    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 0);

    page->actAddSongListsSelectedToNowPlayings->trigger();
    ASSERT_EQ(list->GetCount(), 1) << "the song never reached now playing";
    TKvoSimplePlaylistItem* e = list->GetItem(0);
    EXPECT_EQ(e->ItemKind, TKvoPlayItemKind::OnlineSong);
    EXPECT_EQ(e->Title, "Bravo Band");
    EXPECT_EQ(e->SongItem.Get(), bravo);
    EXPECT_FALSE(list->Playing);
    // Its links are searched by that keyword in the background.
    ASSERT_NE(list->SearchCaches, nullptr);
    EXPECT_TRUE(WaitFor([&] { return e->SearchItem != nullptr; }, 60000)) << "no link search for the entry";
    ASSERT_NE(list->SearchCaches->Request, nullptr);
    EXPECT_EQ(list->SearchCaches->Request->Keyword, "Bravo Band");
    list->SearchCaches->StopSearch();
}

// The toolbar's Play on a group of the library's search results: now
// playing gets the group's songs in the order the search view lists them
// and starts with the first of them.
TEST_F(LibraryWindow, PlayOnASearchResultGroupPlaysItsSongsInTheViewsOrder) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const QString folder = music.path() + "/found";
    for (const QString& t : {QString("Zeta One"), QString("Zeta Two"), QString("Zeta Three"), QString("Zeta Four")}) {
        const QString file = MakeTaggedSong(folder, t.section(' ', 1).toLower(), t, "Band", 2);
        ASSERT_FALSE(file.isEmpty()) << "lame or ffmpeg failed";
        ASSERT_NE(songs->AddFile(file, false), nullptr);
    }
    window->SwitchToPage(cpLocalMan);
    TKvoSongSearcher* searcher = songs->LocalSongSearcher.get();
    QTest::keyClicks(page->cbSearch->lineEdit(), "zeta");
    page->SearchLocalSongs();
    ASSERT_TRUE(WaitFor([&] { return page->ShowType() == 6 && searcher->SongResultCount() == 4; }, 60000))
        << "view " << page->ShowType() << ", " << searcher->SongResultCount() << " songs found, box \""
        << page->cbSearch->currentText().toStdString() << "\"";
    ASSERT_EQ(searcher->AlbumResults->GetCount(), 1);
    ASSERT_EQ(page->GetSelectedCount(), 0) << "a song is selected, not the group";
    // The group's songs as the view draws them, top to bottom.
    QStringList shown;
    TKvoSongSearcherAlbumItem* group = searcher->AlbumResults->GetAlbumResult(0);
    for (int k = 0; k < group->GetCount(); ++k) shown << group->GetSongResult(k)->Song()->Title();
    ASSERT_EQ(shown.size(), 4);

    TKvoSimplePlaylistManager* list = window->Core().NowPlaying().NowPlayingList.get();
    ASSERT_EQ(list->GetCount(), 0);
    QTest::mouseClick(page->btnPlayNow, Qt::LeftButton);
    ASSERT_EQ(list->GetCount(), 4);
    QStringList listed;
    for (int i = 0; i < list->GetCount(); ++i) listed << list->GetItem(i)->SongItem.Get()->Title();
    EXPECT_EQ(listed, shown);
    EXPECT_EQ(list->PlayingIndex, 0);
    EXPECT_TRUE(WaitFor([&] { return window->TransportBar()->lbSongTitle->text().startsWith(shown[0]); }, 60000))
        << window->TransportBar()->lbSongTitle->text().toStdString();
    list->Stop();
}

// Options > Download > Then says where a finished download goes in now
// playing; it does not change what the library's Play does. Play on a
// search group, or on a folder's songs selected with the mouse, puts the
// songs in the view's order, one run, and plays the first of them, with
// each setting, into an empty list and into one that plays: after the
// current song, at the end, or before it ("play at once").
TEST_F(LibraryWindow, LibraryPlayKeepsTheViewsOrderWhateverTheDownloadSettingSays) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const auto make = [&](const QString& Folder, const QString& Title) {
        const QString file =
            MakeTaggedSong(music.path() + "/" + Folder, Title.toLower().remove(' '), Title, "Band", 20);
        return !file.isEmpty() && songs->AddFile(file, false) ? file : QString();
    };
    for (const QString& t : {QString("Zeta One"), QString("Zeta Two"), QString("Zeta Three"), QString("Zeta Four")})
        ASSERT_FALSE(make("found", t).isEmpty()) << "lame or ffmpeg failed";
    const QString xray = make("other", "Xray"), yank = make("other", "Yank");
    ASSERT_FALSE(xray.isEmpty() || yank.isEmpty()) << "lame or ffmpeg failed";
    // Play leaves what the list holds, so the run meets a playing song.
    TKvoPlaylistSetting* playlists = fmGlobalResource->LocalSettings->PlaylistSet();
    const bool cleared = playlists->PlayAllPlaylistCleared;
    playlists->PlayAllPlaylistCleared = false;
    uint8_t& then = fmGlobalResource->PlayerSettings->Download->PlayCompleteMode;
    const uint8_t savedThen = then;
    const auto restore = qScopeGuard([&] {
        playlists->PlayAllPlaylistCleared = cleared;
        then = savedThen;
    });

    window->SwitchToPage(cpLocalMan);
    TKvoSongSearcher* searcher = songs->LocalSongSearcher.get();
    QTest::keyClicks(page->cbSearch->lineEdit(), "zeta");
    page->SearchLocalSongs();
    ASSERT_TRUE(WaitFor([&] { return page->ShowType() == 6 && searcher->SongResultCount() == 4; }, 60000));
    ASSERT_EQ(searcher->AlbumResults->GetCount(), 1);
    QStringList shown;
    TKvoSongSearcherAlbumItem* group = searcher->AlbumResults->GetAlbumResult(0);
    for (int k = 0; k < group->GetCount(); ++k) shown << group->GetSongResult(k)->Song()->Title();
    ASSERT_EQ(shown.size(), 4);

    TKvoCoreNowPlaying& now = window->Core().NowPlaying();
    TKvoSimplePlaylistManager* list = now.NowPlayingList.get();
    struct Case {
        uint8_t then;
        bool playing;
        int at;  // where the run goes in the list [Xray (playing), Yank]
    } cases[] = {{0, false, 0}, {0, true, 1}, {1, false, 0}, {1, true, 2}, {2, false, 0}, {2, true, 0}};
    int folder = -1;  // the group of the four songs in the folder view
    // A search group, the folder's songs selected row by row, and the folder
    // itself played as a catalog with none of its songs selected.
    enum { SearchGroup, SelectedSongs, FolderCatalog };
    for (const int how : {SearchGroup, SelectedSongs, FolderCatalog}) {
        const bool selected = how == SelectedSongs;
        if (how == SelectedSongs) {
            // The folder view: the songs' folder, its rows top to bottom.
            ASSERT_NO_FATAL_FAILURE(ShowFolders());
            for (int g = 0; g < page->GetCatalogCount(); ++g)
                if (RowSong(g, 0) && RowSong(g, 0)->Title().startsWith("Zeta")) folder = g;
            ASSERT_GE(folder, 0);
            shown.clear();
            for (int r = 0; r < 4; ++r) {
                ASSERT_NE(RowSong(folder, r), nullptr);
                shown << RowSong(folder, r)->Title();
            }
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1, Then %2, %3")
                             .arg(how == SearchGroup ? "a search group"
                                  : selected         ? "selected songs"
                                                     : "a folder")
                             .arg(c.then)
                             .arg(c.playing ? "a song playing" : "the list empty")
                             .toStdString());
            now.Clear();
            ASSERT_EQ(list->GetCount(), 0);
            QStringList expected = shown;
            if (c.playing) {
                ASSERT_EQ(now.AddLocalFile(xray, 0, 0, false, 0, "", "Band", "Xray"), 0);
                ASSERT_EQ(now.AddLocalFile(yank, 0, 1, false, 0, "", "Band", "Yank"), 1);
                now.PlayIndex(0);
                ASSERT_TRUE(
                    WaitFor([&] { return window->TransportBar()->lbSongTitle->text().startsWith("Xray"); }, 60000));
                expected = QStringList{"Xray", "Yank"};
                for (int k = 0; k < shown.size(); ++k) expected.insert(c.at + k, shown[k]);
            }
            then = c.then;
            if (selected) {
                // The folder view as it is shown: what played may have moved it.
                ASSERT_NO_FATAL_FAILURE(ShowFolders());
                for (int r = 0; r < shown.size(); ++r)
                    ClickHost(page->paintMediaBrowser, TitleAt(folder, r), r ? Qt::ControlModifier : Qt::NoModifier);
                ASSERT_EQ(page->GetSelectedCount(), shown.size());
            } else if (how == FolderCatalog) {
                ASSERT_NO_FATAL_FAILURE(ShowFolders());
                page->LocateCatalogItem(folder);
                ASSERT_EQ(page->CatalogIndex(), folder);
            } else {
                page->ListBrowser->Selection->Clear();
                ASSERT_EQ(page->GetSelectedCount(), 0);
            }
            QTest::mouseClick(page->btnPlayNow, Qt::LeftButton);
            QStringList listed;
            for (int i = 0; i < list->GetCount(); ++i) listed << list->GetItem(i)->Title;
            EXPECT_EQ(listed, expected);
            EXPECT_EQ(list->PlayingIndex, expected.indexOf(shown[0]));
            EXPECT_TRUE(
                WaitFor([&] { return window->TransportBar()->lbSongTitle->text().startsWith(shown[0]); }, 60000))
                << window->TransportBar()->lbSongTitle->text().toStdString();
        }
    }
    now.Clear();
}

// What the library page adds to now playing is in "Playlist.dat" at once:
// a crash or a kill leaves the list as it was shown, not as it was at the
// last quit. The file is read while the program still runs, as a kill
// would leave it.
TEST_F(LibraryWindow, SongsAddedFromTheLibraryAreInPlaylistDatBeforeAnyQuit) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    const QString saved = AppPath() + "Playlist.dat";
    struct Route {
        const char* Name;
        int Row;
        std::function<void()> Add;
    };
    const Route routes[] = {
        {"Add to NowPlaying", 0,
         [&] {
             ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
             page->actAddSongListsSelectedToNowPlayings->trigger();
         }},
        {"the Play cell", 2,
         [&] {
             const QRect playCell = Cell(0, 2, 3);
             ClickHost(page->paintMediaBrowser, QPoint(playCell.left() + 10, playCell.center().y()));
         }},
    };
    QStringList expected;
    for (const Route& r : routes) {
        ASSERT_NO_FATAL_FAILURE(ShowFolders());
        TKvoSongItem* song = RowSong(0, r.Row);
        ASSERT_NE(song, nullptr) << r.Name;
        QString file;
        song->GetFileName(file);
        r.Add();
        expected << file;
        TKvoSimplePlaylistManager reread;
        reread.LoadFromFile(saved);
        QStringList onDisk;
        for (int i = 0; i < reread.GetCount(); ++i) onDisk << reread.GetItem(i)->FilePath;
        onDisk.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(onDisk, want) << r.Name;
    }
    // The page shows what was saved.
    EXPECT_EQ(play->Model->rowCount(), 2);
    ASSERT_TRUE(window->NowPlaying());
    window->Core().NowPlaying().NowPlayingList->Stop();
}

// During a scan the library page shows what it scans in its prompt line
// under the browser: the folder, then the file it added; the line goes
// when the scan ends.
TEST_F(LibraryWindow, TheScanPromptIsShownWhileAScanWalks) {
    // A home folder on a drive of its own, apart from the temporary folder
    // the scan leaves out.
    zyntest::ScanDrive drive;
    ASSERT_TRUE(drive.isValid());
    const QString root = drive.path() + "/";
    const QString home = root + "home/me/";
    for (const char* f : {"Documents/a/Alpha", "Documents/b/Bravo"}) {
        const QFileInfo info(home + f);
        ASSERT_FALSE(MakeTaggedSong(info.path(), info.fileName(), info.fileName(), "Band").isEmpty())
            << "lame or ffmpeg failed";
    }
    QDir().mkpath(home + "Desktop");
    QDir().mkpath(home + ".config");
    QFile mounts(root + "mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write(QString("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
    mounts.close();
    struct Restore {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        int minSize = fmGlobalResource->LocalSettings->LocalSet()->MinFileSize;
        ~Restore() {
            fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = minSize;
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
            DriveTable::SetSources(DriveTable::Sources());
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + ".config"));
    DriveTable::Sources sources;
    sources.MountInfo = root + "mountinfo";
    sources.SysRoot = root + "nosys";
    DriveTable::SetSources(sources);
    // A user who lets the scan take small files too (the songs here are
    // short).
    fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = 1024;
    {
        // The documents pass only.
        IniFile ini(AppPath() + AppIniFileName());
        ini.WriteInteger("Scan Local Computer", "ScanMode", 1);
        ini.UpdateFile();
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    window->SwitchToPage(cpLocalMan);
    auto* line = page->findChild<QLabel*>("lbPrompt");
    ASSERT_NE(line, nullptr) << "the page has no prompt line";
    ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }, 60000));
    EXPECT_FALSE(line->isVisible()) << "a prompt line with nothing to say";

    songs->StartScan();
    QStringList shown;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (line->isVisible() && !line->text().isEmpty() && !shown.contains(line->text())) {
                shown << line->text();
                // The line is as wide as the page allows, never wider.
                EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width())
                    << line->text().toStdString();
            }
            return notes.filter("Scan all musics done").size() > 0;
        },
        60000))
        << "the scan never ended";
    EXPECT_EQ(Media()->Songs()->GetCount(), 2);
    EXPECT_TRUE(!shown.filter(QRegularExpression("^Scanning path: " + QRegularExpression::escape(home))).isEmpty())
        << shown.join('\n').toStdString();
    EXPECT_TRUE(!shown.filter(QRegularExpression("^Scanning file: .*/(Alpha|Bravo)\\.mp3$")).isEmpty())
        << shown.join('\n').toStdString();
    EXPECT_FALSE(line->isVisible());
}

// File > Scan my computer over a library that holds its songs already, then
// the scan of the whole computer again, stopped: the library line shows the
// bytes of the library's files all along, the figure the next start
// shows, and a greeting shows that same figure.
TEST_F(LibraryWindow, TheLibraryLineKeepsItsFilesSizeThroughADriveScanAndItsStop) {
    zyntest::ScanDrive drive;
    ASSERT_TRUE(drive.isValid());
    const QString root = drive.path() + "/";
    const QString home = root + "home/me/";
    QStringList made;
    for (const char* f : {"Documents/a/Alpha", "Documents/b/Bravo"}) {
        const QFileInfo info(home + f);
        made << MakeTaggedSong(info.path(), info.fileName(), info.fileName(), "Band", 3);
        ASSERT_FALSE(made.last().isEmpty()) << "lame or ffmpeg failed";
    }
    QDir().mkpath(home + "Desktop");
    QDir().mkpath(home + ".config");
    QFile mounts(root + "mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write(QString("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
    mounts.close();
    struct Restore {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        int minSize = fmGlobalResource->LocalSettings->LocalSet()->MinFileSize;
        ~Restore() {
            fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = minSize;
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
            DriveTable::SetSources(DriveTable::Sources());
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + ".config"));
    DriveTable::Sources sources;
    sources.MountInfo = root + "mountinfo";
    sources.SysRoot = root + "nosys";
    DriveTable::SetSources(sources);
    fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = 1024;
    ASSERT_NO_FATAL_FAILURE(Open());
    // The library holds the drive's songs and one more, elsewhere.
    made << MakeTaggedSong(music.path() + "/kept", "charlie", "Charlie", "Band", 2);
    ASSERT_FALSE(made.last().isEmpty());
    for (const QString& f : made) ASSERT_NE(songs->AddFile(f, false), nullptr);
    qint64 bytes = 0;
    for (const QString& name : window->Core().Library().LibraryFileNames()) bytes += QFileInfo(name).size();
    ASSERT_GT(bytes, 0);
    auto* line = window->findChild<QLabel*>("lbMediaSongsSpace");
    ASSERT_NE(line, nullptr);
    const QString expected = MainFormats::LibrarySpaceText(bytes, window->Lang.GetText("SongSpaceMTitle"),
                                                           window->Lang.GetText("SongSpaceGTitle"));
    ASSERT_EQ(line->text(), expected);

    // File > Scan my computer, in the rescan window.
    const auto scanMyComputer = [&] {
        bool seen = false;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* wizard = page->ScanWizard();
            if (seen || !wizard || !wizard->isVisible()) return;
            seen = true;
            ASSERT_TRUE(wizard->rbScanComputer->isChecked());
            wizard->btnBeginScan->click();
        });
        look.start();
        window->findChild<QAction*>("actRescanMyComptuer")->trigger();
        look.stop();
        return seen;
    };
    QStringList shown;
    const auto record = [&] {
        if (!shown.contains(line->text())) shown << line->text();
    };
    notes.clear();
    ASSERT_TRUE(scanMyComputer()) << "the rescan window never opened";
    record();
    ASSERT_TRUE(WaitFor(
        [&] {
            record();
            return notes.filter("Scan all musics done").size() > 0;
        },
        60000))
        << "the scan never ended";
    EXPECT_TRUE(WaitFor([&] { return line->text() == expected; }, 60000)) << line->text().toStdString();
    zyntest::Pump(200);
    record();
    EXPECT_EQ(shown, QStringList{expected}) << "the line during and after the scan";

    // Again, stopped at once ("Stop scanning" of the options).
    shown.clear();
    ASSERT_TRUE(scanMyComputer());
    window->Core().Library().StopLibraryScan();
    record();
    zyntest::Pump(500);
    record();
    EXPECT_TRUE(WaitFor([&] { return line->text() == expected; }, 60000)) << line->text().toStdString();
    EXPECT_EQ(shown, QStringList{expected}) << "the line after the stop";

    // The greeting shows the line's figure.
    const TKvoGreetingServices services = window->MessagesCenter()->Center->ServicesProvider();
    ASSERT_TRUE(services.LibrarySpace);
    EXPECT_EQ(MainFormats::LibrarySpaceText(services.LibrarySpace(), window->Lang.GetText("SongSpaceMTitle"),
                                            window->Lang.GetText("SongSpaceGTitle")),
              expected);
}

namespace {
// True when every opaque pixel of Picture appears, unchanged, at one place
// in Shot: the picture is drawn there as it is.
bool ShowsPicture(const QImage& Shot, const QImage& Picture) {
    const QImage shot = Shot.convertToFormat(QImage::Format_ARGB32);
    const QImage pic = Picture.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) opaque += qAlpha(pic.pixel(x, y)) == 255;
    if (opaque < 20) return false;
    for (int oy = 0; oy + pic.height() <= shot.height(); ++oy)
        for (int ox = 0; ox + pic.width() <= shot.width(); ++ox) {
            bool same = true;
            for (int y = 0; y < pic.height() && same; ++y)
                for (int x = 0; x < pic.width() && same; ++x) {
                    const QRgb p = pic.pixel(x, y);
                    if (qAlpha(p) == 255 && (shot.pixel(ox + x, oy + y) & 0xFFFFFFu) != (p & 0xFFFFFFu)) same = false;
                }
            if (same) return true;
        }
    return false;
}
}  // namespace

// The library toolbar's buttons and the search bar show the program's own
// pictures, read from the image lists of its "Images" folder, in every
// language; the screenshots are kept.
TEST_F(LibraryWindow, TheToolbarAndSearchBarShowTheProgramsPictures) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    const QString lists = AppImagesPath() + "ImageLists/";
    for (const char* ini : {"ToolbarImages.ini", "SearchBarImages.ini"})
        ASSERT_TRUE(QFileInfo(lists + ini).isFile()) << ini << " is not shipped";
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        ASSERT_NO_FATAL_FAILURE(Open());
        window->SwitchToPage(cpLocalMan);
        ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }, 60000));
        QTest::qWait(50);
        const struct {
            const char* Button;
            const char* Picture;
        } buttons[] = {{"btnSelectLibraries", "Toolbar/SelectLibraries.png"},
                       {"btnImport", "Toolbar/Import.png"},
                       {"btnPlayNow", "Toolbar/PlayNow.png"},
                       {"btnRating", "Toolbar/Rating.png"},
                       {"btnFunctions", "Toolbar/Functions.png"}};
        for (const auto& b : buttons) {
            auto* button = page->findChild<QToolButton*>(b.Button);
            ASSERT_NE(button, nullptr) << b.Button;
            const QImage picture(lists + b.Picture);
            ASSERT_FALSE(picture.isNull()) << b.Picture;
            EXPECT_EQ(picture.size(), QSize(24, 24)) << b.Picture;
            EXPECT_FALSE(button->icon().isNull()) << b.Button;
            EXPECT_FALSE(button->text().isEmpty()) << b.Button;
            EXPECT_TRUE(button->isVisible()) << b.Button;
            EXPECT_TRUE(ShowsPicture(button->grab().toImage(), picture)) << b.Button << " " << names[language - 1];
        }
        auto* glass = page->findChild<QLabel*>("imgSearch");
        ASSERT_NE(glass, nullptr);
        const QImage search(lists + "SearchBar/Search.png");
        ASSERT_FALSE(search.isNull());
        EXPECT_EQ(search.size(), QSize(16, 16));
        EXPECT_TRUE(glass->isVisible());
        EXPECT_TRUE(ShowsPicture(glass->grab().toImage(), search)) << names[language - 1];
        QWidget* toolbar = page->findChild<QWidget*>("pnlToolbar");
        ASSERT_NE(toolbar, nullptr);
        window->grab().save(ScreenshotDir() + QString("/librarytoolbar_%1.png").arg(names[language - 1]));
        toolbar->grab().save(ScreenshotDir() + QString("/librarytoolbar_bar_%1.png").arg(names[language - 1]));
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

// A playlist deleted with the library page's own command is gone from the
// catalog at once: the library tells no playlist change for a delete, the
// page's refresh is what the catalog follows, connected at start-up.
TEST_F(LibraryWindow, APlaylistDeletedOnTheLibraryPageLeavesTheCatalog) {
    ASSERT_NO_FATAL_FAILURE(Open());
    TKvoCoreLibrary& library = window->Core().Library();
    ASSERT_GE(library.CreatePlaylist("Night"), 0);
    ASSERT_GE(library.CreatePlaylist("Road"), 0);
    const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
    ASSERT_TRUE(WaitFor([&] { return window->Catalog()->CatalogModel->rowCount(root) == 3; }, 60000));

    window->SwitchToPage(cpLocalMan);
    page->ShowView(4);
    const int road = int(library.PlaylistTitles().indexOf("Road"));
    ASSERT_GE(road, 0);
    page->LocateCatalogItem(road);
    QStringList asked;
    page->Confirm = [&asked](const QString& Question) {
        asked << Question;
        return true;
    };
    page->actDeleteCatalogItem->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(library.PlaylistTitles(), QStringList{"Night"});
    ASSERT_TRUE(WaitFor([&] { return window->Catalog()->CatalogModel->rowCount(root) == 2; }, 60000))
        << "the catalog still lists the deleted playlist";
    EXPECT_EQ(window->Catalog()->CatalogModel->index(1, 0, root).data().toString(), "Night");
}

// The catalog's playlists are the core library's: with the library page
// gone, a playlist named in the catalog is still made and listed.
TEST_F(LibraryWindow, APlaylistMadeInTheCatalogReachesTheLibraryWithThePageGone) {
    ASSERT_NO_FATAL_FAILURE(Open());
    delete window->PageWidget(cpLocalMan);
    page = nullptr;
    ASSERT_EQ(window->LibraryPage(), nullptr);

    window->Catalog()->NewPlaylistTitleEntered("Road Trip");
    EXPECT_EQ(window->Core().Library().PlaylistTitles(), QStringList{"Road Trip"});
    const QModelIndex root = window->Catalog()->CatalogModel->RootIndex(crMyPlaylist);
    ASSERT_EQ(window->Catalog()->CatalogModel->rowCount(root), 2);
    EXPECT_EQ(window->Catalog()->CatalogModel->index(1, 0, root).data().toString(), "Road Trip");
}

// The quick-seek pop-ups open by the real hover timer, while the mouse rests
// on a letter.
namespace {

QList<TQuickSeekPopup*> OpenQuickSeekPopups(TfmLocalManager* Page) {
    QList<TQuickSeekPopup*> out;
    for (TQuickSeekPopup* p : Page->findChildren<TQuickSeekPopup*>())
        if (p->isVisible()) out << p;
    return out;
}

// Lets the page's hover timer tick Count times more.
bool QuickSeekTicks(TfmLocalManager* Page, int Count) {
    auto* timer = Page->findChild<QTimer*>(QStringLiteral("tmAutoQuickSeek"));
    if (!timer) return false;
    QSignalSpy ticks(timer, &QTimer::timeout);
    return WaitFor([&] { return ticks.count() >= Count; }, 10000);
}

}  // namespace

// With the mouse resting on a letter, Functions > Import Folder: the
// folder dialog keeps the keyboard. No pop-up opens over it, the path typed
// into it imports that folder, and closing it opens nothing either.
TEST_F(LibraryWindow, NoQuickSeekPopupOpensOverTheImportFolderDialog) {
    // The tips a new user gets after start-up are a dialog of their own,
    // under which no pop-up opens either: this user turned them off.
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    // The window a person works in is the active one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QToolButton* letter = page->QuickSeekButtons.at(QuickSeek::ButtonIndex(QChar(u'R')));  // "rock"
    ASSERT_TRUE(letter->isEnabled());
    const QPoint onLetter = letter->mapToGlobal(letter->rect().center());
    const QPoint away = page->paintMediaBrowser->mapToGlobal(page->paintMediaBrowser->rect().center());
    // Resting there opens the letter's pop-up: the hover is live.
    QCursor::setPos(onLetter);
    ASSERT_TRUE(WaitFor([&] { return OpenQuickSeekPopups(page).size() == 1; }, 60000)) << "the hover opened nothing";
    OpenQuickSeekPopups(page).at(0)->close();
    QCursor::setPos(away);
    ASSERT_TRUE(QuickSeekTicks(page, 2));

    const QString folder = music.path() + "/imported";
    const QString song = MakeTaggedSong(folder, "delta", "Delta", "Band");
    ASSERT_FALSE(song.isEmpty()) << "lame or ffmpeg failed";
    ASSERT_TRUE(page->btnFunctions->menu()->actions().contains(page->actImportDirectory));
    ASSERT_TRUE(zyntest::WithFileDialog([&] { page->actImportDirectory->trigger(); },
                                        [&](QFileDialog* dialog) {
                                            QCursor::setPos(onLetter);
                                            ASSERT_TRUE(QuickSeekTicks(page, 3));
                                            EXPECT_TRUE(OpenQuickSeekPopups(page).isEmpty())
                                                << "a pop-up opened over the dialog";
                                            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                                            ASSERT_TRUE(name);
                                            dialog->activateWindow();
                                            name->setFocus(Qt::MouseFocusReason);
                                            ASSERT_TRUE(WaitFor([&] { return name->hasFocus(); }, 60000));
                                            name->selectAll();
                                            QTest::keyClick(name, Qt::Key_Delete);
                                            QTest::keyClicks(name, folder);
                                            ASSERT_EQ(name->text(), folder);
                                            QTest::keyClick(name, Qt::Key_Return);
                                            EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); }, 60000));
                                        }));
    EXPECT_TRUE(WaitFor([&] { return Media()->FindSongByFileName(song) != nullptr; }, 60000))
        << "the typed folder was not imported";
    // The mouse still rests on the letter once the dialog is gone.
    ASSERT_TRUE(QuickSeekTicks(page, 3));
    EXPECT_TRUE(OpenQuickSeekPopups(page).isEmpty());
}

// A letter with more items than the screen holds, opened by a click on it:
// its pop-up lies inside the screen's usable part, wherever the letter is,
// and every item can be scrolled into sight and picked. Too wide (300
// folders under "A", thousands of songs give dozens of columns), and narrow
// and tall (40 under "Y" in full-height columns, the letter near the bar's
// right end). The program runs on while the pop-up is open. At rest it
// shows whole items only, none cut at its edge.
TEST_F(LibraryWindow, EveryQuickSeekPopupStaysOnItsScreen) { QuickSeekPopupsStayOnTheScreen(false, QString()); }

// The same on a screen 1,600 pixels wide, the window as wide: the test
// program runs this test again on an offscreen screen of that width.
TEST_F(LibraryWindow, EveryQuickSeekPopupStaysOnAWideScreen) {
    const char* const name = "LibraryWindow.EveryQuickSeekPopupStaysOnAWideScreen";
    if (qEnvironmentVariableIsSet("ZYN_WIDE_SCREEN_RUN")) {
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1600)
            << "the screen configuration was not taken";
        QuickSeekPopupsStayOnTheScreen(true, QStringLiteral("_wide"));
        return;
    }
    QTemporaryDir screens;
    ASSERT_TRUE(screens.isValid());
    const QString config = screens.filePath("screens.json");
    ASSERT_FALSE(config.contains(':'));
    ASSERT_TRUE(zyntest::WriteBytes(config, R"({"screens":[{"name":"wide","x":0,"y":0,"width":1600,"height":900,)"
                                            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("ZYN_WIDE_SCREEN_RUN", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(zyntest::SelfPath(), {QString("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForFinished(200000)) << child.readAll().toStdString();
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

void LibraryWindow::QuickSeekPopupsStayOnTheScreen(bool FullWidth, const QString& ShotSuffix) {
    struct Case {
        QChar Letter;
        const char* Name;
        int Count;
    };
    const Case cases[] = {{QChar(u'A'), "Aria of the Evening %1", 300}, {QChar(u'Y'), "Yarrow %1", 40}};
    // The tips a new user gets a second after start-up are a window of their
    // own: one coming up closes any pop-up, as it would a menu. This user
    // turned them off.
    fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
    ASSERT_NO_FATAL_FAILURE(Open());
    // As wide as the screen, as a maximised window: letters near its right edge too.
    if (FullWidth) window->resize(window->screen()->availableGeometry().width(), 700);
    const QString one = MakeTaggedSong(music.path() + "/made", "tone", "Tone", "Band");
    ASSERT_FALSE(one.isEmpty()) << "lame or ffmpeg failed";
    for (const Case& c : cases)
        for (int i = 1; i <= c.Count; ++i) {
            const QString file =
                music.path() + "/" + QString::fromLatin1(c.Name).arg(i, 3, 10, QChar('0')) + "/tone.mp3";
            QDir().mkpath(QFileInfo(file).path());
            ASSERT_TRUE(QFile::copy(one, file));
            ASSERT_NE(songs->AddFile(file, false), nullptr);
        }
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    // The window a person works in is the active one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The library's changes have reached the page.
    zyntest::Pump(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.Letter).toStdString());
        QToolButton* letter = page->QuickSeekButtons.at(QuickSeek::ButtonIndex(c.Letter));
        ASSERT_TRUE(letter->isEnabled());
        // A click on the letter, the mouse on it.
        QCursor::setPos(letter->mapToGlobal(letter->rect().center()));
        QTest::mouseClick(letter, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return OpenQuickSeekPopups(page).size() == 1; }, 60000));
        QPointer<TQuickSeekPopup> popup = OpenQuickSeekPopups(page).at(0);
        ASSERT_TRUE(popup);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
        const QRect screen = letter->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(popup->frameGeometry()))
            << "pop-up " << popup->frameGeometry().x() << "," << popup->frameGeometry().y() << " "
            << popup->frameGeometry().width() << "x" << popup->frameGeometry().height() << " on a screen of "
            << screen.width() << "x" << screen.height();
        const QList<QToolButton*> items = popup->ItemButtons();
        ASSERT_EQ(items.size(), c.Count);
        popup->grab().save(ScreenshotDir() + QString("/quickseek_popup_%1%2.png").arg(c.Letter).arg(ShotSuffix));
        const QRect shown(popup->ItemsArea()->viewport()->mapToGlobal(QPoint(0, 0)),
                          popup->ItemsArea()->viewport()->size());
        EXPECT_TRUE(screen.contains(shown));
        // At rest no item is cut at an edge: each is wholly in sight or
        // wholly out of it.
        for (QToolButton* item : items) {
            const QRect at(item->mapToGlobal(QPoint(0, 0)), item->size());
            EXPECT_TRUE(shown.contains(at) || !shown.intersects(at))
                << item->text().toStdString() << " is cut: at " << at.x() << "," << at.y() << " " << at.width() << "x"
                << at.height() << ", shown " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                << shown.height();
        }
        for (QToolButton* item : items) {
            popup->ItemsArea()->ensureWidgetVisible(item, 0, 0);
            const QRect at(item->mapToGlobal(QPoint(0, 0)), item->size());
            ASSERT_TRUE(shown.contains(at))
                << item->text().toStdString() << " is out of reach: at " << at.x() << "," << at.y() << " " << at.width()
                << "x" << at.height() << ", shown " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                << shown.height();
        }
        // The last one, scrolled to, is picked by a click.
        QToolButton* last = items.last();
        const QString title = last->text();
        QTest::mouseClick(last, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return OpenQuickSeekPopups(page).isEmpty(); }, 60000));
        int chosen = -1;
        for (int n = 0; n < page->GetCatalogCount(); ++n)
            if (page->GetCatalogTitle(n) == title) chosen = n;
        ASSERT_GE(chosen, 0);
        EXPECT_GE(page->ListBrowser->Selection->IndexOf(0, -1, chosen), 0);
    }
}

// The quick-seek letters mark the initials the library has: after Clear
// Library none is marked (bold) or enabled any more.
TEST_F(LibraryWindow, ClearLibraryLeavesNoQuickSeekLetterMarked) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    const auto marked = [this] {
        QStringList letters;
        for (QToolButton* b : page->QuickSeekButtons)
            if (b->font().bold() || b->isEnabled()) letters << b->text();
        return letters;
    };
    ASSERT_EQ(marked(), QStringList{"R"}) << "the folder \"rock\" is not marked";
    window->Core().Library().ClearLibrary();
    EXPECT_EQ(marked(), QStringList());
    zyntest::Pump(50);
    EXPECT_EQ(marked(), QStringList());
}

namespace {
// The warm-up held at its start (see the test below).
struct HeldWarmUp {
    static inline std::atomic<bool> ran{false}, turned{false}, loopFirst{false}, release{false};
    static void Hook(const std::atomic<bool>& StartWaits) {
        ran = true;
        while (!StartWaits.load() && !turned.load() && !release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loopFirst = turned.load() && !StartWaits.load();
    }
};
}  // namespace

// The playback warm-up (FFmpeg, SDL and the libraries they pull in) loads
// while the window is built, and the window's event loop first turns once
// it is done. While a thread loads libraries the system's loader holds a
// lock that every thread start waits for: a thread started from the loop
// (a rescan's size measure, the scan itself) would wait behind it with the
// window frozen. The warm-up is held at its start until the window's
// thread either waits for it or turns its loop; whichever comes first is
// what the start-up does.
TEST_F(LibraryWindow, ThePlaybackWarmUpEndsBeforeTheWindowsLoopTurns) {
    using Held = HeldWarmUp;
    Held::ran = Held::turned = Held::loopFirst = Held::release = false;
    TKvoCoreNowPlaying::SetBeforeWarmUpForTesting(&Held::Hook);
    const auto unhook = qScopeGuard([] {
        Held::release = true;
        TKvoCoreNowPlaying::SetBeforeWarmUpForTesting(nullptr);
    });
    // Fires at the loop's first turn, whenever that is.
    QTimer::singleShot(0, [] { Held::turned = true; });
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(Held::ran.load()) << "no warm-up ran";
    EXPECT_TRUE(Held::turned.load());
    EXPECT_FALSE(Held::loopFirst.load()) << "the window's loop turned while the warm-up had not loaded anything yet";
}

// File > Scan my computer over a drive whose documents hold a few songs
// and a playlist of 200,000 entries naming them: the window stays live
// all along (the list is read and its entries added in turns, as Import
// Folder does), and when the scan says it is done the songs are in the
// library and the list is a playlist of its songs.
TEST_F(LibraryWindow, ADriveScanThatMeetsALongPlaylistKeepsTheEventLoopTurning) {
    constexpr int kEntries = 200000;
    zyntest::ScanDrive drive;
    ASSERT_TRUE(drive.isValid());
    const QString root = drive.path() + "/";
    const QString home = root + "home/me/";
    const QString folder = home + "Documents/long";
    QStringList made;
    for (const char* t : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        made << MakeTaggedSong(folder, QString(t).toLower(), t, "Band");
        ASSERT_FALSE(made.last().isEmpty()) << "lame or ffmpeg failed";
    }
    {
        // The songs in another order than their names, each many times.
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < kEntries; ++i) text += QFile::encodeName(made.at((i + 2) % made.size())) + '\n';
        ASSERT_TRUE(zyntest::WriteBytes(folder + "/long.m3u", text));
    }
    QDir().mkpath(home + "Desktop");
    QDir().mkpath(home + ".config");
    QFile mounts(root + "mountinfo");
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.write(QString("1 0 8:1 / %1 rw - ext4 /dev/sda1 rw\n").arg(drive.path()).toUtf8());
    mounts.close();
    struct Restore {
        QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
        int minSize = fmGlobalResource->LocalSettings->LocalSet()->MinFileSize;
        ~Restore() {
            fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = minSize;
            qputenv("HOME", home);
            if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", config);
            DriveTable::SetSources(DriveTable::Sources());
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.chopped(1)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + ".config"));
    DriveTable::Sources sources;
    sources.MountInfo = root + "mountinfo";
    sources.SysRoot = root + "nosys";
    DriveTable::SetSources(sources);
    fmGlobalResource->LocalSettings->LocalSet()->MinFileSize = 1024;
    ASSERT_NO_FATAL_FAILURE(Open());
    window->SwitchToPage(cpLocalMan);
    ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }, 60000));

    // File > Scan my computer, begun in the rescan window.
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
    look.start();
    window->findChild<QAction*>("actRescanMyComptuer")->trigger();
    look.stop();
    ASSERT_TRUE(seen) << "the rescan window never opened";
    ASSERT_TRUE(WaitFor([&] { return notes.filter("Scan all musics done").size() > 0; }, 240000))
        << "the scan never ended";
    gaps.Stop();
    // What a turn may do is counted: the list's entries come in a bounded
    // number per turn, however fast the machine; the time is only a far
    // bound on what a turn took.
    EXPECT_GT(songs->MostImportedInATurn(), 0);
    EXPECT_LE(songs->MostImportedInATurn(), TKvoSongsImporter::kTurnRecords) << "entries added in one turn";
    EXPECT_LT(gaps.MostWork(), kEntries / 10) << "items in one turn";
    EXPECT_LT(gaps.Longest(), 3000) << "the event loop stood still";

    EXPECT_EQ(Media()->Songs()->GetCount(), made.size());
    ASSERT_EQ(Media()->Playlists()->PlaylistsCount(), 1);
    TKvoPlaylistItems* list = Media()->Playlists()->GetPlaylist(0);
    EXPECT_EQ(list->Title(), "long");
    // Each song once.
    QSet<TKvoSongItem*> expected, listed;
    for (const QString& f : made) expected << Media()->FindSongByFileName(f);
    for (int i = 0; i < list->GetCount(); ++i) listed << list->GetItem(i)->SongItem()->GetSongItem();
    EXPECT_EQ(list->GetCount(), made.size());
    EXPECT_FALSE(expected.contains(nullptr));
    EXPECT_EQ(listed, expected);
}

// The rescan window's folder scan over a large tree: the tree is walked
// while the window goes on turning, and its songs come in.
TEST_F(LibraryWindow, TheRescanWindowsFolderScanOfALargeTreeKeepsTheEventLoopTurning) {
    const QString folder = music.path() + "/tree";
    for (const char* t : {"Alpha", "Bravo"})
        ASSERT_FALSE(MakeTaggedSong(folder + "/zz", QString(t).toLower(), t, "Band").isEmpty())
            << "lame or ffmpeg failed";
    // Many folders of files the scan passes over: the walk, not the songs,
    // is what takes long.
    for (int d = 0; d < 3000; ++d) {
        const QByteArray sub = QFile::encodeName(folder + QString("/d%1").arg(d));
        ASSERT_EQ(::mkdir(sub.constData(), 0755), 0);
        for (int f = 0; f < 100; ++f) {
            const int fd = ::open((sub + "/n" + QByteArray::number(f) + ".txt").constData(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    zyntest::LoopGapMeter gaps;
    bool seen = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* wizard = page->ScanWizard();
        if (seen || !wizard || !wizard->isVisible()) return;
        seen = true;
        wizard->SetAdvancedView(true);
        wizard->rbScanFolder->click();
        wizard->edScanFolder->setText(QDir::toNativeSeparators(folder));
        gaps.Start();
        wizard->btnBeginScan->click();
    });
    look.start();
    window->findChild<QAction*>("actRescanMyComptuer")->trigger();
    look.stop();
    gaps.Stop();
    ASSERT_TRUE(seen) << "the rescan window never opened";
    EXPECT_LT(gaps.Longest(), 3000) << "the event loop stood still";
    // The tree's 300,000 entries are read on a thread: a turn of the
    // window's reads none of them.
    EXPECT_LT(gaps.MostWork(), 30000) << "items in one turn";
    EXPECT_EQ(Media()->Songs()->GetCount(), 2);
}

// The line "Scanning file: ..." that the files of a folder scan of the
// rescan window show goes when that scan ends.
TEST_F(LibraryWindow, TheScanningLineGoesWhenTheRescanWindowsFolderScanEnds) {
    const QString folder = music.path() + "/import";
    for (const char* t : {"Alpha", "Bravo"})
        ASSERT_FALSE(MakeTaggedSong(folder, QString(t).toLower(), t, "Band").isEmpty()) << "lame or ffmpeg failed";
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* line = page->findChild<QLabel*>("lbPrompt");
    ASSERT_NE(line, nullptr);
    bool seen = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* wizard = page->ScanWizard();
        if (seen || !wizard || !wizard->isVisible()) return;
        seen = true;
        wizard->SetAdvancedView(true);
        wizard->rbScanFolder->click();
        wizard->edScanFolder->setText(QDir::toNativeSeparators(folder));
        wizard->btnBeginScan->click();
    });
    look.start();
    window->findChild<QAction*>("actRescanMyComptuer")->trigger();
    look.stop();
    ASSERT_TRUE(seen) << "the rescan window never opened";
    EXPECT_EQ(Media()->Songs()->GetCount(), 2);
    // The page was told of the files added.
    EXPECT_GT(page->InsertNotifyCount(), 0);
    zyntest::Pump(100);
    EXPECT_EQ(page->Prompt(), QString());
    EXPECT_FALSE(line->isVisible());
}

namespace {

// Dark ground, and text that reads on it. A selection may be lighter than
// the ground, but stays a dark colour under light text.
void ExpectReadsOnDark(const ViewInk& Seen, const char* What, double Darkest = 0.1) {
    EXPECT_LT(ViewLuminance(Seen.Back), Darkest) << What << ": ground " << std::hex << Seen.Back;
    EXPECT_GE(Seen.Ratio, 4.5) << What;
}
constexpr double kSelectionLuminance = 0.2;

}  // namespace

// The library views are drawn by the program, not by the style sheet: a
// skin chosen in the options paints them in its own colours at once, the
// dark skin dark with text that reads, and the default skin back in the
// colours they always had.
TEST_F(LibraryWindow, TheLibraryViewsTakeTheColoursOfTheSkinChosenInTheOptions) {
    fmGlobalResource->PlayerSettings->General->MainSkinName = "Default";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
    ASSERT_EQ(RowSong(0, 0), page->ListBrowser->GetSelectedSong(nullptr));

    const auto expectToday = [&](const char* When) {
        const FolderLook f = LookAtFolders();
        EXPECT_EQ(f.Back, 0xFFEEEEEEu) << When;
        EXPECT_EQ(f.Band.Back, 0xFFFFFFFFu) << When << " (the current group's band)";
        EXPECT_EQ(f.Header.Back, 0xFFCFCFCFu) << When;
        EXPECT_EQ(f.Row.Back, 0xFFD0D0FFu) << When << " (the current group's block)";
        EXPECT_EQ(f.Selected.Back, 0xFF8F8FEFu) << When;
    };
    const auto expectTodaysArtists = [&](const char* When) {
        const ArtistLook a = LookAtArtists();
        EXPECT_EQ(a.Back, 0xFFFFFFFFu) << When;
        EXPECT_EQ(a.Album.Back, 0xFFC8C0FFu) << When << " (the current album)";
    };
    expectToday("before");
    const QImage foldersBefore = page->paintMediaBrowser->grab().toImage();
    page->grab().save(ScreenshotDir() + "/libraryskin_Default_folders.png");
    ASSERT_NO_FATAL_FAILURE(ShowArtists());
    expectTodaysArtists("before");
    const QImage artistsBefore = page->paintMediaBrowser->grab().toImage();

    ChooseSkinInOptions("Graphite");
    ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/Graphite/"));
    QCoreApplication::processEvents();
    const ArtistLook a = LookAtArtists();
    EXPECT_LT(ViewLuminance(a.Back), 0.1) << std::hex << a.Back;
    ExpectReadsOnDark(a.Band, "artist band");
    ExpectReadsOnDark(a.Album, "album block");
    ExpectReadsOnDark(a.Row, "artist view's song row");
    page->grab().save(ScreenshotDir() + "/libraryskin_Graphite_artists.png");
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
    const FolderLook f = LookAtFolders();
    EXPECT_LT(ViewLuminance(f.Back), 0.1) << std::hex << f.Back;
    ExpectReadsOnDark(f.Band, "title band");
    ExpectReadsOnDark(f.Header, "column header");
    ExpectReadsOnDark(f.Row, "song row");
    ExpectReadsOnDark(f.Selected, "selected row", kSelectionLuminance);
    EXPECT_NE(f.Selected.Back, f.Row.Back) << "the selection shows";
    page->grab().save(ScreenshotDir() + "/libraryskin_Graphite_folders.png");

    ChooseSkinInOptions("Default");
    ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/Default/"));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ShowFolders());
    ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
    expectToday("after");
    // Every pixel as before: the colours, and the cells laid out anew.
    EXPECT_EQ(page->paintMediaBrowser->grab().toImage(), foldersBefore);
    ASSERT_NO_FATAL_FAILURE(ShowArtists());
    expectTodaysArtists("after");
    EXPECT_EQ(page->paintMediaBrowser->grab().toImage(), artistsBefore);
}

// A skin chosen in the options as a person does, with the keys or with a
// press dragged onto its row, and applied with Apply while the dialog stays
// open: the screen shows it at once, in the catalog and in the library's
// view beside the dialog; and back to the default skin likewise.
TEST_F(LibraryWindow, ASkinChosenWithKeysOrADraggedPressShowsOnTheScreenAtApply) {
    enum Way { Keys, DraggedPress };
    for (const Way way : {Keys, DraggedPress}) {
        SCOPED_TRACE(way == Keys ? "the keys" : "a press dragged onto the row");
        fmGlobalResource->PlayerSettings->General->MainSkinName = "Default";
        // No tips over the window: what the screen shows is the dialog and
        // the window.
        fmGlobalResource->PlayerSettings->General->ShowTipsOfDay = false;
        fmGlobalResource->ApplySkin();
        ASSERT_NO_FATAL_FAILURE(Open());
        if (Media()->Songs()->SongCount() == 0) {
            ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
        }
        ASSERT_NO_FATAL_FAILURE(ShowFolders());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QWidget* view = page->paintMediaBrowser;
        QWidget* catalog = window->findChild<QLabel*>("lbMySongs");
        ASSERT_NE(catalog, nullptr);
        // What the screen shows of the view's ground below the songs and of
        // the catalog's label.
        struct Screen {
            QRgb View = 0, Catalog = 0;
        };
        const auto onScreen = [&] {
            const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QPoint v = view->mapTo(window.get(), QPoint(4, view->height() - 2));
            const QRect c(catalog->mapTo(window.get(), QPoint(0, 0)), catalog->size());
            Screen s;
            s.View = shot.pixel((QPointF(v) * dpr).toPoint()) | 0xFF000000u;
            s.Catalog = ViewInkOf(shot, QRectF(QRectF(c).topLeft() * dpr, QSizeF(c.size()) * dpr).toRect()).Back;
            return s;
        };
        ASSERT_TRUE(WaitFor([&] { return onScreen().View == 0xFFEEEEEEu; })) << std::hex << onScreen().View;
        const QRgb catalogBefore = onScreen().Catalog;

        bool ran = false, graphiteShown = false, defaultShown = false;
        Screen graphite, back;
        QString savedGraphite;
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, window.get(), [&, timer] {
            TfmOptions* o = window->Options();
            if (!o || !o->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            ran = true;
            QListWidget* pages = o->lvCatalogList;
            QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualItemRect(pages->item(6)).center());
            QListWidget* skins = o->tsSkins->lvMainSkins;
            // A failed step leaves no dialog open behind it.
            const auto close = qScopeGuard([o] {
                if (o->isVisible()) o->sButton2->click();
            });
            ASSERT_TRUE(o->tsSkins->isVisible());
            // The parts looked at lie beside the dialog.
            const QRect dialog(window->mapFromGlobal(o->frameGeometry().topLeft()), o->frameGeometry().size());
            ASSERT_FALSE(dialog.contains(view->mapTo(window.get(), QPoint(4, view->height() - 2))));
            ASSERT_FALSE(dialog.intersects(QRect(catalog->mapTo(window.get(), QPoint(0, 0)), catalog->size())));
            const auto choose = [&](const QString& Title) {
                QListWidgetItem* target = skins->findItems(Title, Qt::MatchExactly).value(0);
                ASSERT_NE(target, nullptr);
                ASSERT_NE(skins->currentItem(), target);
                if (way == Keys) {
                    skins->setFocus();
                    const int key = skins->row(target) > skins->currentRow() ? Qt::Key_Down : Qt::Key_Up;
                    for (int n = 0; n < skins->count() && skins->currentItem() != target; ++n)
                        QTest::keyClick(skins, Qt::Key(key));
                } else {
                    const QPoint from = skins->visualItemRect(skins->currentItem()).center();
                    const QPoint to = skins->visualItemRect(target).center();
                    QTest::mousePress(skins->viewport(), Qt::LeftButton, {}, from);
                    QTest::mouseMove(skins->viewport(), (from + to) / 2);
                    QTest::mouseMove(skins->viewport(), to);
                    QTest::mouseRelease(skins->viewport(), Qt::LeftButton, {}, to);
                }
                ASSERT_EQ(skins->currentItem(), target);
                QTest::mouseClick(o->btnApply, Qt::LeftButton);
            };
            ASSERT_NO_FATAL_FAILURE(choose("Graphite"));
            savedGraphite = fmGlobalResource->PlayerSettings->General->MainSkinName;
            graphiteShown = WaitFor([&] {
                graphite = onScreen();
                return ViewLuminance(graphite.View) < 0.1 && graphite.Catalog == QColor("#2B2E33").rgb();
            });
            window->screen()
                ->grabWindow(window->winId())
                .save(ScreenshotDir() + QString("/skinapply_graphite_%1.png").arg(int(way)));
            ASSERT_NO_FATAL_FAILURE(choose("Default"));
            defaultShown = WaitFor([&] {
                back = onScreen();
                return back.View == 0xFFEEEEEEu && back.Catalog == catalogBefore;
            });
            EXPECT_TRUE(o->isVisible()) << "Apply leaves the dialog open";
            o->sButton1->click();
        });
        timer->start(10);
        window->findChild<QAction*>("actShowOptions")->trigger();
        ASSERT_TRUE(ran);
        EXPECT_EQ(savedGraphite, "Graphite");
        EXPECT_TRUE(graphiteShown) << std::hex << graphite.View << " " << graphite.Catalog;
        EXPECT_TRUE(defaultShown) << std::hex << back.View << " " << back.Catalog;
        EXPECT_EQ(fmGlobalResource->PlayerSettings->General->MainSkinName, "Default");
        window.reset();
        ForgetProgramStart();
    }
}

// The album's title band reads on either skin: its title stands out from
// the band as text must (4.5:1).
TEST_F(LibraryWindow, TheAlbumTitleBandReadsOnEverySkin) {
    for (const char* const skin : {"Default", "Graphite"}) {
        SCOPED_TRACE(skin);
        fmGlobalResource->PlayerSettings->General->MainSkinName = skin;
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith(QString("/%1/").arg(skin)));
        if (Media()->Songs()->SongCount() == 0) {
            ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
        }
        ASSERT_NO_FATAL_FAILURE(ShowArtists());
        const ArtistLook a = LookAtArtists();
        EXPECT_EQ(a.AlbumBand.Back | 0xFF000000u,
                  page->ArtistBrowser->Painters->AlbumShow->Title->BkColor | 0xFF000000u)
            << std::hex << a.AlbumBand.Back;
        EXPECT_GE(a.AlbumBand.Ratio, 4.5);
        page->grab().save(ScreenshotDir() + QString("/library_albumband_%1.png").arg(skin));
        window.reset();
        ForgetProgramStart();
    }
}

// The dark skin stored in the settings is in force from the start: the
// views are dark and read well in every language.
TEST_F(LibraryWindow, TheLibraryViewsOfTheStoredDarkSkinReadWellInEveryLanguage) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language) {
        const char* name = names[language - 1];
        TUltraLangDispatcher::SetActiveLanguage(language);
        fmGlobalResource->PlayerSettings->General->MainSkinName = "Graphite";
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(fmGlobalResource->SkinDirectory().endsWith("/Graphite/"));
        if (Media()->Songs()->SongCount() == 0) {
            ASSERT_NO_FATAL_FAILURE(AddThreeSongs());
        }
        ASSERT_NO_FATAL_FAILURE(ShowFolders());
        ClickHost(page->paintMediaBrowser, TitleAt(0, 0));
        const FolderLook f = LookAtFolders();
        EXPECT_LT(ViewLuminance(f.Back), 0.1) << name;
        ExpectReadsOnDark(f.Band, name);
        ExpectReadsOnDark(f.Header, name);
        ExpectReadsOnDark(f.Selected, name, kSelectionLuminance);
        window->grab().save(ScreenshotDir() + QString("/libraryskin_Graphite_%1.png").arg(name));
        ASSERT_NO_FATAL_FAILURE(ShowArtists());
        const ArtistLook a = LookAtArtists();
        EXPECT_LT(ViewLuminance(a.Back), 0.1) << name;
        ExpectReadsOnDark(a.Band, name);
        ExpectReadsOnDark(a.Album, name);
        ExpectReadsOnDark(a.Row, name);
        page->grab().save(ScreenshotDir() + QString("/libraryskin_Graphite_artists_%1.png").arg(name));
        window.reset();
        ForgetProgramStart();
    }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}
