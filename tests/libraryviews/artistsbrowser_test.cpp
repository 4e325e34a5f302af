// The artist browser: block heights, scrolling limits, what it draws where,
// and presses, Ctrl, rubber band, drag, double-click and action buttons.
#include "libraryviews/kvoartistsbrowser.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include "library/kvoselectedsongitem.h"
#include "libraryviews/kvobuttonsshow.h"
#include "viewstestsupport.h"

using namespace viewstest;
using namespace zyntest;

namespace {

constexpr int kViewW = 700, kViewH = 500;

class ArtistsBrowserTest : public ViewsTest {
protected:
    void MakeBrowser(int Height = kViewH) {
        Host = std::make_unique<TImage32>();
        Host->resize(kViewW + 20, Height);
        Bar.setParent(Host.get());
        Bar.setGeometry(kViewW, 0, 20, Height);
        V = new TKvoArtistsBrowser(Host.get());
        V->SetBounds(QRect(0, 0, kViewW, Height));
        V->AttachScrollBar(&Bar);
        V->Res = Res.get();
        V->SetMediaManager(M.get());
        V->Selection->SetSelectedSongs(&Selected);
        V->OnSelectArtist = [this](TUltraComponent*, TKvoArtistItem* A, TKvoAlbumItem*, TKvoSongItem*) {
            Log << QStringLiteral("artist:") + A->ArtistName();
        };
        V->OnArtistAction = [this](TUltraComponent*) { Log << QStringLiteral("artistaction"); };
        V->OnAlbumAction = [this](TUltraComponent*) { Log << QStringLiteral("albumaction"); };
        V->OnSelectionChange = [this](TUltraComponent*) { ++SelectionChanges; };
        V->SongRowPainter->OnPlaySong = [this](TUltraComponent*, TKvoSongItem* S) {
            Log << QStringLiteral("play:") + S->Title();
        };
        Host->show();
        V->Resize();
        Shot(Host.get());  // the first paint gives the painters their buffer
    }
    // One artist "Band" with an album "Record" of N songs.
    TKvoAlbumItem* Band(int N, const QString& Name = QStringLiteral("Band")) {
        TKvoAlbumItem* al = Album(Artist(Name), QStringLiteral("Record"));
        for (int i = 0; i < N; ++i) Song(QStringLiteral("Song %1").arg(i), al, 2 * (i % 6));
        return al;
    }
    // Layout of the first artist's first album at scroll 0 (see the header
    // of the browser): rows from y = 243, 25 apart, from x = 32.
    static QPoint RowPoint(int K, int X = 200) { return QPoint(X, 243 + 25 * K + 10); }
    int SelectedCount() const { return Selected.GetCount(); }
    bool IsSelected(TKvoSongItem* S) const { return Selected.IndexOfSongId(S->SongId) >= 0; }

    std::unique_ptr<TImage32> Host;
    QScrollBar Bar;
    TKvoArtistsBrowser* V = nullptr;
    TKvoSelectedSongItem Selected;
    QStringList Log;
    int SelectionChanges = 0;
};

}  // namespace

TEST_F(ArtistsBrowserTest, BlockHeights) {
    Artist(QStringLiteral("Nobody"));
    Band(0, QStringLiteral("Empty album"));
    Band(3, QStringLiteral("Three"));
    MakeBrowser();
    TKvoArtistsBrowserArtist* a = V->Painters->ArtistShow;
    // Artists sort by name: "Empty album", "Nobody", "Three".
    const int album0 = 210 + 24, album3 = 210 + 24 + 26 * 3;
    EXPECT_EQ(a->GetArtistHeight(0), 74 + album0);
    EXPECT_EQ(a->GetArtistHeight(1), 74);
    EXPECT_EQ(a->GetArtistHeight(2), 74 + album3);
    EXPECT_EQ(a->GetArtistTop(2), 74 + album0 + 74);
    EXPECT_EQ(V->ContentHeight, 74 * 3 + album0 + album3);
    EXPECT_EQ(V->Painters->AlbumShow->GetCoverAreaHeight(0, 0), 152);
    // Without a skin border the cover area is the 100 px frame's.
    V->Res = nullptr;
    EXPECT_EQ(V->Painters->AlbumShow->GetCoverAreaHeight(0, 0), 152);
    V->Painters->AlbumShow->Picture->CoverDrawSmarted = true;
    EXPECT_EQ(V->Painters->AlbumShow->GetCoverAreaHeight(0, 0), 0);
}

TEST_F(ArtistsBrowserTest, ScrollingStaysInsideTheContent) {
    for (int i = 0; i < 4; ++i) Band(5, QStringLiteral("Artist %1").arg(i));
    MakeBrowser();
    const int ch = V->ContentHeight;
    ASSERT_EQ(ch, 4 * (74 + 234 + 130));
    std::vector<int> tops;
    for (int i = 0; i < 30; ++i) {
        Wheel(Host.get(), QPoint(50, 50), -120);
        tops.push_back(V->ScrollTop);
    }
    EXPECT_EQ(tops[0], 64);
    EXPECT_EQ(tops[1], 128);
    EXPECT_EQ(tops.back(), ch - kViewH);
    Wheel(Host.get(), QPoint(50, 50), 120);
    EXPECT_EQ(V->ScrollTop, ch - kViewH - 64);
    V->ScrollTo(100000);
    EXPECT_EQ(V->ScrollTop, ch - kViewH);
    V->ScrollTo(-5);
    EXPECT_EQ(V->ScrollTop, 0);
    Bar.setValue(300);
    EXPECT_EQ(V->ScrollTop, 300);
    EXPECT_EQ(V->Scope->ShowScope->StartIndex, 0);
    EXPECT_EQ(V->Scope->ShowScope->EndIndex, 1);
    // Scrolling to an artist by its top.
    V->ScrollTo(V->Painters->ArtistShow->GetArtistTop(2));
    EXPECT_EQ(V->Scope->ShowScope->StartIndex, 2);
    EXPECT_EQ(V->Scope->ShowScope->ShowTop, 2 * (74 + 234 + 130));
}

TEST_F(ArtistsBrowserTest, ShortContentNeverScrollsAndEmptyLibraryHitsNothing) {
    MakeBrowser();
    EXPECT_EQ(V->ContentHeight, 0);
    QImage img = Shot(Host.get());
    EXPECT_EQ(At(img, 10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(At(img, kViewW - 1, kViewH - 1), 0xFFFFFFFFu);
    Press(Host.get(), QPoint(100, 100));
    EXPECT_EQ(V->HitArea, bhaEmpty);
    Release(Host.get(), QPoint(100, 100));
    Band(1);
    V->Resize();
    for (int i = 0; i < 3; ++i) Wheel(Host.get(), QPoint(50, 50), -120);
    V->ScrollTo(200);
    Bar.setValue(50);
    EXPECT_EQ(V->ScrollTop, 0);
    img = Shot(Host.get());
    EXPECT_EQ(At(img, 10, kViewH - 5), 0xFFFFFFFFu);  // below the content: cleared
}

TEST_F(ArtistsBrowserTest, DrawsBlocksInTheirColours) {
    TKvoAlbumItem* al = Band(2);
    al->GetSong(0)->Rate = 7;
    MakeBrowser();
    QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_artists.png"));
    EXPECT_EQ(At(img, 10, 10), 0xFFEFEFEFu);                          // artist title, not current
    EXPECT_EQ(At(img, 6, 150), 0xFFDFDFDFu);                          // album block
    EXPECT_EQ(At(img, 30, 66), 0xFF5560A6u);                          // album title bar
    EXPECT_EQ(At(img, 37, 101), kBorder);                             // the frame over the cover
    EXPECT_EQ(At(img, 86, 150), kDefCover1);                          // default cover in the window
    EXPECT_EQ(At(img, 40, 225), 0xFFCFCFCFu);                         // song header line
    EXPECT_GT(Ink(img, QRect(160, 100, 200, 66), {0xFFDFDFDF}), 50);  // information lines
    EXPECT_GT(Ink(img, QRect(40, 26, 200, 17), {0xFFEFEFEF}), 20);    // artist name
    // Song 0 (rate 7): 3 full and 2 empty stars in its rating cell.
    TKvoMediaSongShowEx* p = V->SongRowPainter.get();
    p->SongRowLayout->SetContainer(QRect(QPoint(32, 243), QPoint(kViewW - 5, 268)));
    const QRect stars = p->SongRowLayout->GetCellRect(0);
    EXPECT_EQ(CountColour(img, stars, kUsedStar), 3 * 256);
    EXPECT_EQ(CountColour(img, stars, kUnusedStar), 2 * 256);
    EXPECT_EQ(CountColour(img, p->SongRowLayout->GetCellRect(3), kPlayTop), 30 * 14);
    // A press makes the artist and album current: focus colours.
    Click(Host.get(), QPoint(10, 45));
    img = Shot(Host.get());
    EXPECT_EQ(At(img, 10, 10), 0xFFFFFFFFu);
    Click(Host.get(), QPoint(300, 190));
    img = Shot(Host.get());
    EXPECT_EQ(At(img, 6, 150), 0xFFC8C0FFu);
    SaveShot(Host.get(), QStringLiteral("libraryviews_artists_current.png"));
}

// A name about as wide as its 100-pixel column, or wider, ends a few
// pixels before the rating stars beside it, in Latin and Chinese letters.
TEST_F(ArtistsBrowserTest, ALongArtistNameStopsShortOfTheStars) {
    TKvoMediaSongShowEx probe;
    TBitmap32 canvas;
    probe.SongTitleFont->ApplyTo(&canvas);
    const QFontMetrics metrics(TBitmap32::MakeFont(canvas.Font));
    // Narrow letters added until one more would not fit the column.
    auto filling = [&](QString Name) {
        while (metrics.horizontalAdvance(Name + QLatin1Char('l')) <= 100 + 1) Name += QLatin1Char('l');
        return Name;
    };
    for (const QString& name : {filling(QStringLiteral("Band")), filling(QString::fromUtf8("北京青年乐团")),
                                QStringLiteral("The Extraordinarily Long Named Orchestra")}) {
        SCOPED_TRACE(name.toStdString());
        M = std::make_unique<TKvoMediaManager>();
        M->Res = Res.get();
        M->LoadLibrary();
        Song(QStringLiteral("Tune"), Album(Artist(name), QStringLiteral("Record")), 10);
        MakeBrowser();
        const QImage img = Shot(Host.get());
        TKvoMediaSongShowEx* p = V->SongRowPainter.get();
        p->SongRowLayout->SetContainer(QRect(QPoint(32, 243), QPoint(kViewW - 5, 268)));
        const QRect stars = p->SongRowLayout->GetCellRect(0), artist = p->SongRowLayout->GetCellRect(1);
        ASSERT_EQ(At(img, stars.left(), stars.top() + (stars.height() - 16) / 2), kUsedStar);
        const TColor32 ground = At(img, stars.left() - 1, stars.top() + 1);
        int right = -1;
        for (int y = artist.top(); y <= artist.bottom(); ++y)
            for (int x = artist.left(); x < stars.left(); ++x)
                if (At(img, x, y) != ground) right = std::max(right, x);
        EXPECT_GT(right, artist.left() + 60) << "the name is not drawn";
        EXPECT_LE(right, stars.left() - 4) << "the name runs into the stars";
        SaveShot(Host.get(), QStringLiteral("libraryviews_artists_long_name_%1.png").arg(name.size()));
        Bar.setParent(nullptr);
        Host.reset();
    }
}

// An artist's name is drawn whole inside its title bar: what hangs below
// the line ("j", "g", "y", and the Chinese faces' lowest strokes) is not cut
// off, so "Fijo" never reads "Fiio". The name's ink in the bar is as tall
// as the same text drawn by Qt alone in the title's font, and it ends above
// the bar's lower edge.
TEST_F(ArtistsBrowserTest, AnArtistsNameKeepsWhatHangsBelowTheLine) {
    const char* const languages[3] = {"English", "ChineseGB", "ChineseBig5"};
    for (int language = 1; language <= 3; ++language)
        for (const QString& name :
             {QStringLiteral("Fijo"), QStringLiteral("Jiggy Pyjq"), QString::fromUtf8("北京青年乐团")}) {
            SCOPED_TRACE(name.toStdString() + " " + languages[language - 1]);
            TUltraLangDispatcher::SetActiveLanguage(language);
            M = std::make_unique<TKvoMediaManager>();
            M->Res = Res.get();
            M->LoadLibrary();
            Song(QStringLiteral("Tune"), Album(Artist(name), QStringLiteral("Record")), 10);
            MakeBrowser();
            const QImage img = Shot(Host.get());
            TKvoArtistsBrowserArtist* a = V->Painters->ArtistShow;
            const TColor32 ground = At(img, 10, 10);
            // The rows of the name's ink, in the name's column of the title bar
            // (the bar spans rows 2 to 51; the count's column lies further right).
            const QRect bar(2, 2, 300, a->Title->Height);
            int top = -1, bottom = -1;
            for (int y = bar.top(); y <= bar.bottom(); ++y)
                for (int x = 30; x < 300; ++x)
                    if (At(img, x, y) != ground) {
                        if (top < 0) top = y;
                        bottom = y;
                        break;
                    }
            ASSERT_GE(top, 0) << "no name drawn";
            // The same text in the same font, drawn with nothing to clip it.
            TBitmap32 canvas;
            a->Title->Font->ApplyTo(&canvas);
            canvas.Font.Bold = false;
            const QFont font = TBitmap32::MakeFont(canvas.Font);
            QImage alone(400, 80, QImage::Format_ARGB32);
            alone.fill(Qt::white);
            {
                QPainter p(&alone);
                p.setFont(font);
                p.setPen(Qt::black);
                p.drawText(10, 10 + QFontMetrics(font).ascent(), name);
            }
            int aloneTop = -1, aloneBottom = -1;
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x)
                    if (alone.pixel(x, y) != QColor(Qt::white).rgb()) {
                        if (aloneTop < 0) aloneTop = y;
                        aloneBottom = y;
                        break;
                    }
            ASSERT_GE(aloneTop, 0);
            // Cut by the bar's edge or by the line's own height, it is shorter.
            EXPECT_EQ(bottom - top, aloneBottom - aloneTop) << "the name's ink is cut";
            EXPECT_LT(bottom, bar.bottom()) << "the name reaches the bar's edge";
            SaveShot(Host.get(), QStringLiteral("libraryviews_artists_descenders_%1_%2.png")
                                     .arg(languages[language - 1])
                                     .arg(name.size()));
            Bar.setParent(nullptr);
            Host.reset();
        }
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(ArtistsBrowserTest, PressCtrlAndShiftSelection) {
    TKvoAlbumItem* al = Band(4);
    MakeBrowser();
    TKvoSongItem* s0 = al->GetSong(0);
    TKvoSongItem* s1 = al->GetSong(1);
    TKvoSongItem* s2 = al->GetSong(2);
    Click(Host.get(), RowPoint(0));
    EXPECT_EQ(V->HitArea, bhaSong);
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(IsSelected(s0));
    Click(Host.get(), RowPoint(1), Qt::ControlModifier);
    Click(Host.get(), RowPoint(2), Qt::ShiftModifier);
    EXPECT_EQ(SelectedCount(), 3);
    EXPECT_EQ(V->Selection->Song, s2);
    Click(Host.get(), RowPoint(1), Qt::ControlModifier);
    EXPECT_FALSE(IsSelected(s1));
    // A plain press on a selected song keeps the multi-selection.
    Click(Host.get(), RowPoint(2));
    EXPECT_EQ(SelectedCount(), 2);
    // On an unselected one it leaves that song alone.
    Click(Host.get(), RowPoint(1));
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(IsSelected(s1));
    // The artist title clears the songs unless Ctrl is held.
    Click(Host.get(), QPoint(10, 45), Qt::ControlModifier);
    EXPECT_EQ(SelectedCount(), 1);
    Click(Host.get(), QPoint(10, 45));
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_EQ(V->HitArea, bhaArtistTitle);
    EXPECT_EQ(Log.count(QStringLiteral("artist:Band")), 8);  // every press
}

TEST_F(ArtistsBrowserTest, RubberBandStartsPastFivePixelsAndDeselectsOnShrink) {
    TKvoAlbumItem* al = Band(4);
    MakeBrowser();
    const QPoint start(20, 240);  // the album block left of the rows
    Press(Host.get(), start);
    Move(Host.get(), start + QPoint(5, 5), Qt::LeftButton);
    EXPECT_FALSE(V->RubberBandActive);
    Move(Host.get(), start + QPoint(6, 0), Qt::LeftButton);
    EXPECT_TRUE(V->RubberBandActive);
    Move(Host.get(), QPoint(300, 243 + 25 * 2 + 5), Qt::LeftButton);
    EXPECT_EQ(SelectedCount(), 3);
    SaveShot(Host.get(), QStringLiteral("libraryviews_artists_band.png"));
    Move(Host.get(), QPoint(300, 243 + 10), Qt::LeftButton);
    EXPECT_EQ(SelectedCount(), 1);
    EXPECT_TRUE(IsSelected(al->GetSong(0)));
    const int changes = SelectionChanges;
    Release(Host.get(), QPoint(300, 243 + 10));
    EXPECT_FALSE(V->RubberBandActive);
    EXPECT_EQ(SelectionChanges, changes + 1);
    EXPECT_TRUE(Log.filter(QStringLiteral("play")).isEmpty());
}

TEST_F(ArtistsBrowserTest, DragOfSongsCarriesTheirIds) {
    TKvoAlbumItem* al = Band(3);
    MakeBrowser();
    QByteArray carried;
    int drags = 0;
    auto saved = TCustomPaintBox32::DragStarter();
    TCustomPaintBox32::DragStarter() = [&](TCustomPaintBox32* Host, TCustomLayer32* Layer) {
        ++drags;
        std::unique_ptr<QMimeData> d(Layer->CreateDragData());
        carried = d->data(KvoSongIdsMimeType());
        Host->EndLayerDrag(nullptr, 0, 0);
    };
    Click(Host.get(), RowPoint(0));
    Click(Host.get(), RowPoint(1), Qt::ControlModifier);
    Press(Host.get(), RowPoint(1));
    Move(Host.get(), RowPoint(1) + QPoint(0, 5), Qt::LeftButton);
    EXPECT_EQ(drags, 0);
    Move(Host.get(), RowPoint(1) + QPoint(6, 5), Qt::LeftButton);
    Release(Host.get(), RowPoint(1) + QPoint(6, 5));
    TCustomPaintBox32::DragStarter() = saved;
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(carried, QByteArray::number(al->GetSong(0)->SongId) + ',' + QByteArray::number(al->GetSong(1)->SongId));
    EXPECT_FALSE(V->RubberBandActive);
    // The browser accepts no drop of another source.
    bool accept = true;
    QObject other;
    V->DragOver(&other, 0, 0, dsDragMove, accept);
    EXPECT_FALSE(accept);
    TKvoArtistsBrowserDragSource own;
    V->DragOver(&own, 0, 0, dsDragMove, accept);
    EXPECT_TRUE(accept);
}

TEST_F(ArtistsBrowserTest, PlayCellFiresOnAPlainClickOnly) {
    TKvoAlbumItem* al = Band(2);
    MakeBrowser();
    TKvoMediaSongShowEx* p = V->SongRowPainter.get();
    p->SongRowLayout->SetContainer(QRect(QPoint(32, 243 + 25), QPoint(kViewW - 5, 243 + 25 + 25)));
    const QRect play = p->SongRowLayout->GetCellRect(3);
    const QPoint at(play.left() + 10, play.top() + 10);
    Click(Host.get(), at);
    EXPECT_EQ(Log.filter(QStringLiteral("play:")), QStringList{QStringLiteral("play:") + al->GetSong(1)->Title()});
    Log.clear();
    Press(Host.get(), at, Qt::RightButton);
    Release(Host.get(), at, Qt::RightButton);
    EXPECT_TRUE(Log.filter(QStringLiteral("play:")).isEmpty());
}

TEST_F(ArtistsBrowserTest, ActionButtonsAndRightClicks) {
    Band(2);
    MakeBrowser();
    int rightClicks = 0, titleRightClicks = 0, pictureRightClicks = 0;
    V->OnItemRightClick = [&](TUltraComponent*) { ++rightClicks; };
    V->OnArtistTitleRightClick = [&](TUltraComponent*) { ++titleRightClicks; };
    V->OnAlbumPictureRightClick = [&](TUltraComponent*) { ++pictureRightClicks; };
    Click(Host.get(), RowPoint(0));
    ASSERT_EQ(SelectedCount(), 1);
    Log.clear();
    // The artist's "> Action" (right-aligned in its 81 px cell, 24 px from the edge).
    Press(Host.get(), QPoint(kViewW - 28, 32));
    EXPECT_EQ(Log, (QStringList{QStringLiteral("artist:Band"), QStringLiteral("artistaction")}));
    EXPECT_TRUE(V->ActionHandled);
    EXPECT_FALSE(V->Pressed);
    Release(Host.get(), QPoint(kViewW - 28, 32));
    EXPECT_EQ(SelectedCount(), 1);  // the press did not touch the songs
    // The album's "> Action" in its title bar, and a right click there.
    Log.clear();
    Press(Host.get(), QPoint(kViewW - 58, 72));
    Release(Host.get(), QPoint(kViewW - 58, 72));
    EXPECT_EQ(Log.filter(QStringLiteral("action")), QStringList{QStringLiteral("albumaction")});
    EXPECT_EQ(V->Selection->Album, M->Albums()->GetAlbum(0));
    EXPECT_EQ(SelectedCount(), 1);
    Log.clear();
    Press(Host.get(), QPoint(100, 70), Qt::RightButton);
    Release(Host.get(), QPoint(100, 70), Qt::RightButton);
    EXPECT_EQ(Log.filter(QStringLiteral("action")), QStringList{QStringLiteral("albumaction")});
    Press(Host.get(), QPoint(50, 150), Qt::RightButton);
    Release(Host.get(), QPoint(50, 150), Qt::RightButton);
    Press(Host.get(), QPoint(200, 20), Qt::RightButton);
    Release(Host.get(), QPoint(200, 20), Qt::RightButton);
    Press(Host.get(), RowPoint(1), Qt::RightButton);
    Release(Host.get(), RowPoint(1), Qt::RightButton);
    EXPECT_EQ(pictureRightClicks, 1);
    EXPECT_EQ(titleRightClicks, 1);
    EXPECT_EQ(rightClicks, 1);
    // The hovered artist keeps its bar's hot button in its own item.
    Move(Host.get(), QPoint(kViewW - 28, 32));
    EXPECT_EQ(M->Artists()->GetArtist(0)->ButtonHotIndex(), 1);
}

TEST_F(ArtistsBrowserTest, DoubleClickSwallowsTheNextPress) {
    TKvoAlbumItem* al = Band(3);
    MakeBrowser();
    int dbl = 0;
    V->OnDblClick = [&](TUltraComponent*) { ++dbl; };
    Click(Host.get(), RowPoint(0));
    SendMouse(Host.get(), QEvent::MouseButtonDblClick, RowPoint(0), Qt::LeftButton, Qt::LeftButton);
    Release(Host.get(), RowPoint(0));
    EXPECT_EQ(dbl, 1);
    Click(Host.get(), RowPoint(2));
    EXPECT_FALSE(IsSelected(al->GetSong(2)));
    Click(Host.get(), RowPoint(2));
    EXPECT_TRUE(IsSelected(al->GetSong(2)));
}

TEST_F(ArtistsBrowserTest, ClearEmptiesTheSelectionWithRemovalEvents) {
    Band(3);
    MakeBrowser();
    int removed = 0;
    V->Selection->OnSongRemoving = [&](TUltraComponent*, int, TKvoSelectedSongItem*) { ++removed; };
    Click(Host.get(), RowPoint(0));
    Click(Host.get(), RowPoint(1), Qt::ControlModifier);
    V->Clear();
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_EQ(V->Selection->Artist, nullptr);
}

TEST(ButtonsShow, AutomaticCountWrapsIntoRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(picturetools::Convert({QStringLiteral("-size"), QStringLiteral("100x20"), QStringLiteral("xc:#336699"),
                                       dir.path() + QStringLiteral("/Tabs.png")}));
    TImage32 host;
    host.resize(200, 200);
    auto* bar = new TKvoButtonsShow(&host);
    bar->SetBounds(QRect(0, 0, 45, 20));
    bar->ResourceName = QStringLiteral("Tabs");
    bar->ButtonPutMode = bpmAutomatic;
    bar->ButtonWidth = 20;
    bar->ButtonHeight = 20;
    bar->ButtonSpace = 5;
    int heightChanges = 0;
    bar->OnHeightChanged = [&](TUltraComponent*) { ++heightChanges; };
    std::vector<int> clicks;
    bar->OnClick = [&](TUltraComponent*, int I) { clicks.push_back(I); };
    bar->SetWorkPath(dir.path() + QStringLiteral("/"));
    EXPECT_EQ(bar->ButtonCount, 4);  // (100 + 5) div 25
    bar->Resize();
    // Two per row in 45 px: rows at 0 and 20.
    EXPECT_EQ(bar->Buttons->GetButton(1)->Button->Left, 25);
    EXPECT_EQ(bar->Buttons->GetButton(2)->Button->Left, 0);
    EXPECT_EQ(bar->Buttons->GetButton(2)->Button->Top, 20);
    EXPECT_EQ(bar->Height, 40);
    EXPECT_GE(heightChanges, 1);
    bar->Buttons->GetButton(3)->Button->OnClick(nullptr);
    EXPECT_EQ(clicks, std::vector<int>{3});
}

// The browser keeps the song under the mouse, the pressed song and the
// selected song, album and artist across events. Each removal of the
// library frees them while held; a new song then takes the freed song's
// memory (the item pools) and the browser must not take it for the old
// one: a release over the play cell plays nothing, the selection holds
// nothing, a paint shows only what the library has.
TEST_F(ArtistsBrowserTest, HeldItemsFreedByTheLibraryAreNeverReachedAgain) {
    struct Case {
        const char* Name;
        std::function<void(TKvoSongItem* Song)> Remove;
        bool AlbumStays;
    };
    const Case cases[] = {
        {"song deleted", [this](TKvoSongItem* S) { M->Songs()->Delete(M->Songs()->IndexOf(S)); }, true},
        {"library cleared", [this](TKvoSongItem*) { M->ClearAll(); }, false},
        {"library read again", [this](TKvoSongItem*) { M->FreeGroups(); }, false},
    };
    MakeBrowser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        M->ClearAll();
        TKvoAlbumItem* al = Band(2);
        V->Realign();
        Shot(Host.get());
        TKvoSongItem* s0 = al->GetSong(0);
        TKvoMediaSongShowEx* p = V->SongRowPainter.get();
        p->SongRowLayout->SetContainer(QRect(QPoint(32, 243), QPoint(kViewW - 5, 243 + 25)));
        const QRect play = p->SongRowLayout->GetCellRect(3);
        const QPoint at(play.left() + 10, play.top() + 10);
        // Selected, hovered and pressed on its play cell.
        Click(Host.get(), RowPoint(0));
        Move(Host.get(), at);
        Press(Host.get(), at);
        ASSERT_TRUE(V->Selection->Song == s0);
        ASSERT_TRUE(V->PressedSong == s0);
        ASSERT_TRUE(V->MouseOver->Song == s0);
        Log.clear();

        c.Remove(s0);
        TKvoSongItem* next = Song(QStringLiteral("Newcomer"));
        Release(Host.get(), at);
        EXPECT_TRUE(Log.filter(QStringLiteral("play:")).isEmpty()) << Log.join(',').toStdString();
        EXPECT_EQ(V->Selection->Song.Get(), nullptr);
        EXPECT_FALSE(V->Selection->Song == next);
        EXPECT_EQ(V->Selection->Album.Get() != nullptr, c.AlbumStays);
        EXPECT_EQ(V->Painters->SongShow->Song.Get(), nullptr);
        // A paint after the library's change shows what it has.
        V->Realign();
        Shot(Host.get());
    }
}
