// The library views on a 1920 x 1080 window against a QTreeView showing the
// same 50,000 songs (title, artist, length): 1,000 artists with 2,500
// albums of 20 songs, 2,500 folders of 20 files and 2,500 combined albums.
// For the folder, combined-album and artist views: Realign time, and full
// repaints per second over the whole content (each frame jumps to the next
// of evenly spread offsets, then takes one wheel step, then is grabbed).
// The tree view is scrolled to the same spread of offsets and grabbed the
// same way, in the same run. Several rounds; each round measures every view
// and the tree, the tree going first in every other round.
//
//   libraryviews_bench [artists=1000] [frames=100] [rounds=5]
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "benchstats.h"

#include "foundation/apppaths.h"
#include "foundation/ultralangtable.h"
#include "layers/blocklist.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "libraryviews/kvoartistsbrowser.h"
#include "libraryviews/kvomediabrowserplusshow.h"

namespace {

// One view's figures from one round: RealignMs is a single layout call, Fps an average over all
// the frames of the round.
struct Result {
    double RealignMs = 0;
    double Fps = 0;
};

// Both view classes are laid out through Resize but scroll in different ways, so the caller passes
// the scrolling as JumpTo, which takes a fraction of the content.
template <class Layer, class Jump>
Result Measure(TImage32& Host, Layer* L, int Frames, Jump JumpTo) {
    Result r;
    QElapsedTimer t;
    t.start();
    L->Resize();
    r.RealignMs = t.nsecsElapsed() / 1e6;
    // An untimed grab: what the first paint after a layout costs stays out of the frame rate.
    Host.grab();
    t.restart();
    for (int i = 0; i < Frames; ++i) {
        // The fraction starts at 0 and stops short of 1: with 100 frames the last jump goes to
        // 0.99, which leaves content below for the wheel step to move into.
        JumpTo(double(i) / Frames);
        zyntest::Wheel(&Host, QPoint(300, 300), -120);
        Host.grab();
    }
    r.Fps = Frames / (t.nsecsElapsed() / 1e9);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // A platform already set in the environment is kept, so the run can also be made on a real
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Fixed here so that a wheel step does not depend on the desktop's setting.
    QApplication::setWheelScrollLines(3);
    const int artists = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir dir;
    // Must come before LoadLibrary: the library's files are looked for beside this path, and the
    // fresh temporary folder has none.
    SetApplicationFile(dir.path() + QStringLiteral("/ZynPlayer"));
    // The source tree's language tables (the benchmark runs from the build folder).
    TUltraLangDispatcher::SetTablesFolder(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/../resources/Languages/Tables/"));
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);

    // The program folder's own skin pictures (stars, type flags, buttons).
    TKvoMediaShowResource res;
    res.SetWorkPath(QCoreApplication::applicationDirPath() + QStringLiteral("/program/Images/"));
    TKvoMediaManager m;
    m.Res = &res;
    m.LoadLibrary();
    QElapsedTimer t;
    t.start();
    int songNo = 0;
    QStandardItemModel model(0, 3);
    for (int a = 0; a < artists; ++a) {
        TKvoArtistItem* artist = m.NewArtist();
        artist->SetArtistName(QStringLiteral("Artist %1").arg(a, 4, 10, QLatin1Char('0')));
        m.Artists()->AddArtist(artist);
        // Even artists get two albums and odd ones three: 1000 artists make 500 * 2 + 500 * 3 =
        // 2500 albums, and at 20 songs each 50,000 songs.
        const int albums = a % 2 ? 3 : 2;  // 2.5 albums per artist
        for (int b = 0; b < albums; ++b) {
            TKvoAlbumItem* al = m.Albums()->NewAlbum();
            al->SetAlbumName(QStringLiteral("Album %1-%2").arg(a).arg(b));
            al->SetArtistId(artist->ArtistId);
            m.Albums()->AddAlbum(al);
            TKvoRefAlbumItem* ar = artist->NewAlbumRef(artist);
            ar->SetAlbumId(al->AlbumId);
            artist->AddAlbumRef(ar);
            TKvoCombineAlbumItem* c = m.NewCombineAlbum();
            c->SetAlbumName(al->AlbumName());
            m.CombineAlbums()->AddCombineAlbum(c);
            TKvoDirectoryItem* d = m.NewDirectory();
            d->SetDirTitle(al->AlbumName());
            d->SetDirectory(QStringLiteral("/music/%1/%2").arg(a).arg(b));
            m.Directories()->AddDirectory(d);
            for (int s = 0; s < 20; ++s, ++songNo) {
                TKvoSongItem* song = m.Songs()->NewSong();
                song->SetTitle(QStringLiteral("Song title %1").arg(songNo));
                song->SetArtistId(artist->ArtistId);
                song->SetAlbumId(al->AlbumId);
                // In milliseconds, matching the text the tree gets below: s = 7 gives 187000,
                // shown there as 03:07.
                song->SongLength = 180000 + s * 1000;
                song->Rate = s % 11;
                m.Songs()->AddSong(song);
                // Each song is referenced twice, by its album and by the combined album of the
                // same name. The list holds just these two, so whatever fails the dynamic_cast is
                // the combined album.
                for (TUltraLinkObject* holder : std::initializer_list<TUltraLinkObject*>{al, c}) {
                    auto* r = new TKvoRefSongItem(holder);
                    r->SetSongId(song->SongId);
                    if (auto* x = dynamic_cast<TKvoAlbumItem*>(holder)) x->AddSongRef(r);
                    else static_cast<TKvoCombineAlbumItem*>(holder)->AddSongRef(r);
                }
                TKvoFileItem* f = m.Files()->NewFile();
                f->SetFileName(QStringLiteral("/music/%1/%2/%3.mp3").arg(a).arg(b).arg(s));
                f->DirId = d->DirId;
                f->SongId = song->SongId;
                // The file's id is used here before AddFile, while the ids of artist, album,
                // folder and song are read after their items were added.
                song->SetFileId(f->FileId);
                m.Files()->AddFile(f);
                TKvoRefFileItem* fr = d->NewFileRef(d);
                fr->SetFileId(f->FileId);
                d->AddFileRef(fr);
                model.appendRow({new QStandardItem(song->Title()), new QStandardItem(artist->ArtistName()),
                                 new QStandardItem(QStringLiteral("03:%1").arg(s, 2, 10, QLatin1Char('0')))});
            }
        }
    }
    // The time covers filling the tree's model too, not the library alone.
    std::printf("library of %d songs built in %.0f ms\n", songNo, t.nsecsElapsed() / 1e6);

    TImage32 host;
    host.resize(1920, 1080);
    host.show();
    QScrollBar bar;
    auto* list = new TKvoMediaBrowserPlusShow(&host);
    list->AttachScrollBar(&bar);
    list->SetBounds(QRect(0, 0, 1920, 1080));
    list->SetMediaManager(&m);
    list->SetRes(&res);
    // The maximum is read at each jump because the content's height, and with it the bar's range,
    // differs between view modes.
    auto listJump = [&](double f) { bar.setValue(int(f * bar.maximum())); };

    QScrollBar artistBar;
    auto* artistsView = new TKvoArtistsBrowser(&host);
    artistsView->AttachScrollBar(&artistBar);
    artistsView->SetBounds(QRect(0, 0, 1920, 1080));
    artistsView->SetMediaManager(&m);
    artistsView->Res = &res;

    QTreeView tree;
    tree.setModel(&model);
    // With uniform heights the tree need not measure each row, and per-pixel scrolling lets its
    // bar take the same even spread of offsets as our views.
    tree.setUniformRowHeights(true);
    tree.setRootIsDecorated(false);
    tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree.resize(1920, 1080);
    tree.show();
    // Painted once before any timing, as Measure does for our views.
    tree.grab();

    // Index 0 is the folders view, 1 the combined albums, 2 the artists; r in the lambda and names
    // at the end keep the same order.
    BenchRuns realign[3], fps[3], treeFps;
    auto ours = [&](int) {
        Result r[3];
        // Both views fill the whole host, so one is hidden while the other is measured; otherwise
        // a frame could hold the work of both.
        artistsView->Visible = false;
        list->Visible = true;
        list->SetViewMode(2);
        r[0] = Measure(host, list, frames, listJump);
        list->SetViewMode(0);
        r[1] = Measure(host, list, frames, listJump);
        list->Visible = false;
        artistsView->Visible = true;
        r[2] = Measure(host, artistsView, frames, [&](double f) {
            // The largest offset is the content less the 1080 pixel window: a content of 5080 at f
            // = 0.5 scrolls to 2000. Content shorter than the window stays at 0.
            artistsView->ScrollTo(int(f * std::max(0, artistsView->ContentHeight - 1080)));
        });
        for (int i = 0; i < 3; ++i) {
            realign[i].Add(r[i].RealignMs);
            fps[i].Add(r[i].Fps);
        }
    };
    // The same steps as the timed loop in Measure; the tree has no realign figure.
    auto theirs = [&](int) {
        QElapsedTimer tt;
        tt.start();
        for (int i = 0; i < frames; ++i) {
            tree.verticalScrollBar()->setValue(int(double(i) / frames * tree.verticalScrollBar()->maximum()));
            // Sent to the viewport, the widget that receives a scroll area's wheel events.
            zyntest::Wheel(tree.viewport(), QPoint(300, 300), -120);
            tree.grab();
        }
        treeFps.Add(frames / (tt.nsecsElapsed() / 1e9));
    };
    std::printf("%d frames per view per round, %d rounds\n", frames, rounds);
    PrintLoadAverage("before");
    Alternate(rounds, ours, theirs);
    PrintLoadAverage("after");
    const char* names[] = {"folders view", "combined-albums view", "artists view"};
    for (int i = 0; i < 3; ++i) {
        // Realign has no counterpart in the tree, so it is printed alone; the one set of tree
        // rates serves all three views.
        PrintRuns((std::string(names[i]) + " realign").c_str(), realign[i], "ms");
        PrintComparison((std::string(names[i]) + ", full repaints").c_str(), "frames/s", fps[i], "QTreeView", treeFps,
                        false);
    }
    return 0;
}
