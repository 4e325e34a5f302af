// The list browser and its view adapters: block geometry from the format
// file, what the views draw where, the Lyric/Ring/Play cells, the catalog
// "> Action" button, selection queries and the current group.
#include "libraryviews/kvomediabrowserplusshow.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>

#include "libraryviews/kvoartistsbrowser.h"

#include "library/kvomyhabits.h"
#include "viewstestsupport.h"

using namespace viewstest;
using namespace zyntest;

namespace {

// Each test fills the library with the helpers of ViewsTest, builds the browser over it, shows a
// view, and then checks rectangles, recorded events or pixels of a screenshot. The items come
// before Show, because Show ends in the Resize that lays them out; a test that changes the library
// later calls Resize itself.
class ListBrowserTest : public ViewsTest {
protected:
    // The browser covers Host from (0, 0), so an unscrolled item rectangle can be used directly as
    // a click position and as a pixel position in a screenshot.
    void MakeBrowser(int W = 800, int H = 600) {
        Host = std::make_unique<TImage32>();
        Host->resize(W, H);
        B = new TKvoMediaBrowserPlusShow(Host.get());
        B->SetBounds(QRect(0, 0, W, H));
        B->SetRes(Res.get());
        B->SetMediaManager(M.get());
        // The three song handlers read S->Title() without a null check, so the views may fire them
        // only with a real song. The text before the colon tells the tests which cell answered.
        B->OnPlaySong = [this](TUltraComponent*, TKvoSongItem* S) { Events << QStringLiteral("play:") + S->Title(); };
        B->OnSetRing = [this](TUltraComponent*, TKvoSongItem* S) { Events << QStringLiteral("ring:") + S->Title(); };
        B->OnSearchLyric = [this](TUltraComponent*, TKvoSongItem* S) {
            Events << QStringLiteral("lyric:") + S->Title();
        };
        B->OnItemSelected = [this](TUltraComponent*, int L, int P, int I) { Selected.push_back({L, P, I}); };
        Host->show();
    }
    // The modes as the tests use them: 0 combined albums, 1 albums, 2 folders, 3 genres, 4
    // playlists, 5 habits, 6 search. The Resize matters even when the mode stays the same, as it
    // takes in items added since the last layout.
    void Show(int Mode) {
        B->SetViewMode(Mode);
        B->Resize();
    }
    // Groups are level 0 with parent -1. The rectangle is in content coordinates, so a scrolled
    // test has to subtract ScrollTop. The query also has side effects: it lays out a block not yet
    // laid out and puts the shared header layout on this group's title band.
    QRect GroupRect(int G) {
        QRect r;
        B->ItemObject->GetItemRect(0, -1, G, r);
        return r;
    }
    // Rows are level 1, with the group index as their parent.
    QRect RowRect(int G, int R) {
        QRect r;
        B->ItemObject->GetItemRect(1, G, R, r);
        return r;
    }
    // The row's cell in buffer coordinates (no scrolling in these tests).
    QRect Cell(int G, int R, int C) {
        // One SongRowLayout serves all rows of the view, so it has to be moved onto the wanted row
        // before a cell is read, and it stays there afterwards. Cells used here: 0 stars, 2
        // length, 3 Play, 4 Ring, 5 Lyric, 6 title, 7 type icon.
        TKvoMediaSongShowEx* p = B->Current()->SongShow.get();
        p->SongRowLayout->SetContainer(RowRect(G, R));
        return p->SongRowLayout->GetCellRect(C);
    }
    // A folder "Rock" with three files, the middle one without a song.
    void FolderOfThree() {
        // Row order is what the tests rely on: row 0 is Alpha with rate 7, row 1 has a file but no
        // song, row 2 is Gamma with rate 10.
        TKvoDirectoryItem* d = Folder(QStringLiteral("Rock"));
        File(d, QStringLiteral("/music/Rock/a.mp3"), Song(QStringLiteral("Alpha"), nullptr, 7));
        File(d, QStringLiteral("/music/Rock/nosong.mp3"), nullptr);
        File(d, QStringLiteral("/music/Rock/c.mp3"), Song(QStringLiteral("Gamma"), nullptr, 10));
    }

    // As a member of the derived class, Host is destroyed before the members of ViewsTest. B is a
    // plain pointer that this class never deletes.
    std::unique_ptr<TImage32> Host;
    TKvoMediaBrowserPlusShow* B = nullptr;
    QStringList Events;
    // The level, parent and index of each OnItemSelected call, in the order they were fired.
    std::vector<std::array<int, 3>> Selected;
};

}  // namespace

TEST_F(ListBrowserTest, BlockGeometryOfTheStandardViews) {
    // Folders of 0, 1 and 3 songs should give blocks 95, 121 and 173 high, so tops at 0, 95 and
    // 216 and a content height of 389. The empty folder still takes its full frame.
    for (int n : {0, 1, 3}) {
        TKvoDirectoryItem* d = Folder(QStringLiteral("F%1").arg(n));
        for (int i = 0; i < n; ++i) File(d, QStringLiteral("/f%1/%2.mp3").arg(n).arg(i), Song(QStringLiteral("S")));
    }
    MakeBrowser();
    Show(2);
    ASSERT_EQ(B->GetChildCount(0, -1, -1), 3);
    int top = 0;
    for (int g = 0; g < 3; ++g) {
        const int n = B->GetChildCount(0, -1, g);
        // Asked for before LayoutRect is read below, because a block's stored rectangles are
        // filled in when it is laid out.
        const QRect r = GroupRect(g);
        EXPECT_EQ(r.top(), top);
        EXPECT_EQ(r.height(), 50 + 24 + 1 + 26 * n + 20) << n;
        TKvoMediaItemObject* item = M->Directories()->GetDirectory(g);
        EXPECT_EQ(item->LayoutRect(3).top(), r.top() + 50 + 5);  // header line 5 below the title band
        if (n > 0) {
            const QRect row = RowRect(g, 0);
            // QRect::bottom() is the last line inside the rectangle, so the + 1 steps to the first
            // line below the header before the gap of 10.
            EXPECT_EQ(row.top(), item->LayoutRect(3).bottom() + 1 + 10);
            EXPECT_EQ(row.left(), r.left() + 32);
            EXPECT_EQ(row.height(), 26);
        }
        top += r.height();
    }
    EXPECT_EQ(B->ContentHeight, top);
}

// The combined album is built by hand from references that carry the song ids of the real album,
// so both views show the same two songs and their heights can be compared.
TEST_F(ListBrowserTest, AlbumViewsAddTheAlbumBlock) {
    TKvoArtistItem* a = Artist(QStringLiteral("Solo"));
    TKvoAlbumItem* al = Album(a, QStringLiteral("Pair"));
    Song(QStringLiteral("One"), al);
    Song(QStringLiteral("Two"), al);
    TKvoCombineAlbumItem* c = M->NewCombineAlbum();
    c->SetAlbumName(QStringLiteral("Pair"));
    M->CombineAlbums()->AddCombineAlbum(c);
    for (int i = 0; i < al->GetSongCount(); ++i) {
        TKvoRefSongItem* r = c->NewSongRef(c);
        r->SetSongId(al->GetSong(i)->SongId);
        c->AddSongRef(r);
    }
    MakeBrowser();
    // 294 is 50 + 20 + 120 + 1 + 24 + 1 + 52 + 20 + 6, the sum the search view's test spells out
    // for its two rows; 52 is two rows of 26. The album view comes out 6 lower, at 288.
    const struct {
        int Mode;
        int Height;
    } cases[] = {{0, 294}, {1, 288}};
    for (const auto& k : cases) {
        Show(k.Mode);
        EXPECT_EQ(GroupRect(0).height(), k.Height) << k.Mode;
        // Nothing has been clicked, so merely showing a view must not select anything.
        EXPECT_EQ(B->GetSelectedSongCount(nullptr), 0);
    }
}

// The file is written before the browser exists, so its first layout already uses it. The two
// colours are written with different prefixes, $ and 0x, and both have to be understood.
TEST_F(ListBrowserTest, FormatFileSetsTheGeometryAndABlockAlwaysHoldsItsRows) {
    // Without [ItemsBorder] the border is 0, but the block still reaches
    // its last row's bottom; ItemsShowTop has no lasting effect.
    WriteFormats(
        "[CatalogItemsGeneral]\r\nItemsShowTop=100\r\nItemsBkColor=$FF102030\r\n"
        "ItemsTitleBkColor=0xFF203040\r\n");
    for (int g = 0; g < 2; ++g) {
        TKvoDirectoryItem* d = Folder(QStringLiteral("F%1").arg(g));
        for (int i = 0; i < 2; ++i) File(d, QStringLiteral("/g%1/%2.mp3").arg(g).arg(i), Song(QStringLiteral("S")));
    }
    MakeBrowser();
    Show(2);
    EXPECT_EQ(GroupRect(0).top(), 0);
    const QRect last = RowRect(0, 1);
    EXPECT_EQ(GroupRect(0).bottom(), last.bottom());
    // 50 + 24 + 1 + 52 + 4 = 131, against 147 for two rows with the default border, where the last
    // term is 20 instead of 4.
    EXPECT_EQ(GroupRect(0).height(), 50 + 24 + 1 + 26 * 2 + 4);
    EXPECT_GT(RowRect(1, 0).top(), last.bottom());
    const QImage img = Shot(Host.get());
    // The title band is 50 high, so y = 5 hits the band and y = 60 the block's ground below it.
    EXPECT_EQ(At(img, 5, 5), 0xFF203040u);
    EXPECT_EQ(At(img, 5, 60), 0xFF102030u);
}

// A skin that ships its own formats file has it read in place of the
// program folder's; a file without the ground's key keeps today's ground;
// a skin without a file of its own keeps the program folder's.
TEST_F(ListBrowserTest, TheSkinsFormatsFileTakesThePlaceOfTheProgramFolders) {
    // The skin path is set through a free function and would outlive this test. The guard resets
    // it even when a failing ASSERT returns early.
    const auto restore = qScopeGuard([] { SetSkinPath(QString()); });
    WriteFormats("[CatalogItemsGeneral]\r\nItemsTitleBkColor=$FF203040\r\n");
    // Both paths end in a slash because file names are appended to them directly. Bare exists as a
    // folder but gets no formats file.
    const QString skin = Dir.path() + QStringLiteral("/Dark/"), bare = Dir.path() + QStringLiteral("/Bare/");
    ASSERT_TRUE(QDir().mkpath(skin) && QDir().mkpath(bare));
    {
        // The inner scope closes the file, and so flushes it, before the browser reads it.
        QFile f(skin + QStringLiteral("MediaShowFormats.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[CatalogItemsGeneral]\r\nBackgroundColor=$FF101010\r\nItemsBkColor=$FF202020\r\n"
            "[SongGeneral]\r\nSongHeaderBkColor=$FF303030\r\n");
    }
    TKvoDirectoryItem* d = Folder(QStringLiteral("F"));
    File(d, QStringLiteral("/f/0.mp3"), Song(QStringLiteral("S")));
    MakeBrowser();
    Show(2);
    const int header = d->LayoutRect(3).top() + 1;
    struct Case {
        QString SkinFolder;
        // Four grounds are sampled: the floor below the last block, the title band, the block and
        // the header line.
        TColor32 Floor, Band, Block, Header;
    };
    // With a file, a key it lacks reads the default of the file's column.
    const Case cases[] = {{QString(), 0xFFEEEEEE, 0xFF203040, 0xFFDFDFDF, 0xFFCFCFCF},
                          {skin, 0xFF101010, 0xFFEFEFEF, 0xFF202020, 0xFF303030},
                          {bare, 0xFFEEEEEE, 0xFF203040, 0xFFDFDFDF, 0xFFCFCFCF}};
    // The skin's file and the program folder's file are not merged: the skin's lacks
    // ItemsTitleBkColor, and the band turns 0xFFEFEFEF rather than the program folder's
    // 0xFF203040. Bare comes after the skin on purpose, to show that the skin's values are gone
    // again once its file no longer applies.
    for (const Case& c : cases) {
        SetSkinPath(c.SkinFolder);
        // The reload must follow the path change, or the screenshot would still show the formats
        // of the previous case.
        B->ReloadFormats();
        const QImage img = Shot(Host.get());
        const std::string at = c.SkinFolder.toStdString();
        // The single block with one row ends far above y = 590, so this pixel belongs to the
        // view's own ground.
        EXPECT_EQ(At(img, 5, 590), c.Floor) << at;
        EXPECT_EQ(At(img, 5, 5), c.Band) << at;
        EXPECT_EQ(At(img, 5, 60), c.Block) << at;
        EXPECT_EQ(At(img, d->LayoutRect(3).left() + 1, header), c.Header) << at;
    }
}

TEST_F(ListBrowserTest, FolderViewDrawsEveryCellInItsColours) {
    FolderOfThree();
    MakeBrowser();
    Show(2);
    const QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_folders.png"));
    // Block, title band and header line fills.
    const QRect g = GroupRect(0);
    EXPECT_EQ(At(img, 2, g.top() + 2), 0xFFEFEFEFu);
    EXPECT_EQ(At(img, 2, g.top() + 60), 0xFFDFDFDFu);
    TKvoDirectoryItem* d = M->Directories()->GetDirectory(0);
    EXPECT_EQ(At(img, d->LayoutRect(3).left() + 1, d->LayoutRect(3).top() + 1), 0xFFCFCFCFu);
    // Row 0: rate 7 gives 3 full and 2 empty stars; row 2: rate 10, 5 full;
    // the row without a song: 5 empty stars, its file name as title.
    struct Stars {
        int Row, Used, Unused;
    };
    // Each star covers 16 x 16 = 256 pixels. Rate 7 gives 3 full stars, so 768 pixels in the full
    // colour and 512 in the empty one; the odd half point is dropped.
    for (const Stars s : {Stars{0, 3, 2}, Stars{1, 0, 5}, Stars{2, 5, 0}}) {
        const QRect c = Cell(0, s.Row, 0);
        EXPECT_EQ(CountColour(img, c, kUsedStar), s.Used * 256) << s.Row;
        EXPECT_EQ(CountColour(img, c, kUnusedStar), s.Unused * 256) << s.Row;
        const int top = c.top() + (c.height() - 16) / 2;
        if (s.Used > 0) {
            EXPECT_EQ(At(img, c.left(), top), kUsedStar);
        }
        // Type icon at the row's left, vertically centred.
        const QRect icon = Cell(0, s.Row, 7);
        EXPECT_EQ(CountColour(img, icon, kMp3Flag), 256);
        EXPECT_EQ(At(img, icon.left(), icon.top() + 6), kMp3Flag);  // (26 - 16 + 1) / 2 = 5.5, to even 6
        // The top state of each button strip in its cell.
        for (const auto& [cell, colour] : {std::pair{3, kPlayTop}, std::pair{4, kRingTop}, std::pair{5, kLyricTop}}) {
            const QRect b = Cell(0, s.Row, cell);
            EXPECT_EQ(CountColour(img, b, colour), 30 * 14) << cell;
            EXPECT_EQ(At(img, b.left(), b.top() + 6), colour);
        }
        // 0xFFDFDFDF is the block's ground, so what is counted here is what was drawn over it. The
        // row without a song passes too, through its file name.
        EXPECT_GT(Ink(img, Cell(0, s.Row, 6), {0xFFDFDFDF}), 10) << "title ink";
    }
    EXPECT_GT(Ink(img, Cell(0, 0, 2), {0xFFDFDFDF}), 10);  // length
    EXPECT_EQ(Ink(img, Cell(0, 1, 2), {0xFFDFDFDF}), 0);   // no length without a song
}

// A count wider than its cell ("Song Count: 50000") is drawn whole, right of
// the title and left of the "> Action" button, never cut at the cell's edge.
TEST_F(ListBrowserTest, AGroupCountOfAnyWidthIsDrawnWhole) {
    // The number is chosen for its width: five digits make the text wider than its cell. The files
    // carry no songs, since the count is of files.
    constexpr int kFiles = 50000;
    TKvoDirectoryItem* d = Folder(QStringLiteral("Big"));
    for (int i = 0; i < kFiles; ++i)
        File(d, QStringLiteral("/music/Big/f%1.mp3").arg(i, 5, 10, QLatin1Char('0')), nullptr);
    MakeBrowser();
    Show(2);
    const QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_folder_count.png"));
    TKvoItemsShowParams* P = B->Current()->ItemsParams.get();
    // The header layout is placed on the title band of group 0. QRect's bottom is inclusive, hence
    // the - 1 after adding the band's height.
    P->HeaderLayout->SetContainer(GroupRect(0).left(), GroupRect(0).top(), GroupRect(0).right(),
                                  GroupRect(0).top() + P->ItemsTitleHeight - 1);
    const QRect buttons = P->HeaderLayout->GetCellRect(0), count = P->HeaderLayout->GetCellRect(1);
    TBitmap32 probe;
    // The width is measured with the font the view itself would draw with, taken by way of a
    // bitmap, so the expectation follows the configured font instead of a fixed number.
    P->ItemsInfoFont->ApplyTo(&probe);
    const QString text = QStringLiteral("Song Count: %1").arg(kFiles);
    const int width = QFontMetrics(TBitmap32::MakeFont(probe.Font)).horizontalAdvance(text);
    // The precondition of the whole test: a text that fits its cell would look the same cut or
    // uncut.
    ASSERT_GT(width, count.width()) << "the count fits its cell: nothing to show";
    // The ink of the count's rows between the title and the buttons.
    int left = -1, right = -1;
    // Each line is compared with its own pixel at x = 2, left of the text, so the scan needs no
    // fixed band colour. It starts 20 pixels left of where a text ending at the cell's right edge
    // would begin, and stops before the buttons so that their ink is not taken for the count's.
    for (int y = count.top(); y <= count.bottom(); ++y) {
        const QRgb band = img.pixel(2, y);
        for (int x = count.right() - width - 20; x < buttons.left(); ++x) {
            if (img.pixel(x, y) == band) continue;
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GE(left, 0) << "no count drawn";
    // An advance width includes the blank space beside the first and last glyph, so the ink may be
    // up to 4 pixels narrower than measured.
    EXPECT_GE(right - left + 1, width - 4) << "the count is cut";
    EXPECT_LT(right, buttons.left());
}

TEST_F(ListBrowserTest, FocusedRowAndCurrentGroupTakeTheFocusColours) {
    FolderOfThree();
    TKvoDirectoryItem* d2 = Folder(QStringLiteral("Second"));
    File(d2, QStringLiteral("/music/Second/x.mp3"), Song(QStringLiteral("X")));
    MakeBrowser();
    Show(2);
    const QRect row = RowRect(1, 0);
    Click(Host.get(), QPoint(row.left() + 60, row.top() + 5));
    EXPECT_EQ(B->CurrentGroupIndex, 1);
    // One click on a row in another group reports twice. The second report is the one checked
    // below, with group 1 as its index.
    ASSERT_EQ(Selected.size(), 2u);
    EXPECT_EQ(Selected[1], (std::array<int, 3>{1, -1, 1}));
    const QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_folders_focus.png"));
    EXPECT_EQ(At(img, row.left() + 1, row.top() + 1), 0xFF8F8FEFu);
    EXPECT_EQ(At(img, 2, GroupRect(1).top() + 2), 0xFFFFFFFFu);   // title band, focused
    EXPECT_EQ(At(img, 2, GroupRect(1).top() + 60), 0xFFD0D0FFu);  // block, focused
    EXPECT_EQ(At(img, 2, GroupRect(0).top() + 60), 0xFFDFDFDFu);
    // A second row of the same group fires no second group event.
    Selected.clear();
    // With the group already current and the row already selected, not even a row event is
    // repeated.
    Click(Host.get(), QPoint(row.left() + 60, row.top() + 5));
    EXPECT_TRUE(Selected.empty());
}

TEST_F(ListBrowserTest, PlayRingAndLyricCellsFireOnlyOnAPlainLeftClick) {
    FolderOfThree();
    MakeBrowser();
    Show(2);
    // The cells are fetched before any click and kept as plain rectangles, so later moves of the
    // shared layout do not disturb them. All three lie in row 0 and can share one y.
    const QRect play = Cell(0, 0, 3), ring = Cell(0, 0, 4), lyric = Cell(0, 0, 5);
    const int y = play.top() + 5;
    struct Case {
        QPoint At;
        QString Event;
    };
    // The list comparison also catches a click that fires twice. On the edge column shared by Play
    // and Ring, exactly one event is allowed.
    const Case cases[] = {
        {QPoint(play.left() + 10, y), QStringLiteral("play:Alpha")},
        {QPoint(ring.left() + 10, y), QStringLiteral("ring:Alpha")},
        {QPoint(lyric.left() + 10, y), QStringLiteral("lyric:Alpha")},
        {QPoint(play.left(), y), QStringLiteral("ring:Alpha")},  // shared edge column: Ring only
        {QPoint(Cell(0, 0, 6).left() + 5, y), QString()},
    };
    for (const Case& c : cases) {
        Events.clear();
        Click(Host.get(), c.At);
        EXPECT_EQ(Events, c.Event.isEmpty() ? QStringList() : QStringList{c.Event}) << c.At.x();
    }
    // The row without a song fires nothing.
    Events.clear();
    Click(Host.get(), QPoint(Cell(0, 1, 3).left() + 10, Cell(0, 1, 3).top() + 5));
    EXPECT_TRUE(Events.isEmpty());
    // A right click on Play opens the menu only.
    QMenu menu;
    B->PopupMenu = &menu;
    int popups = 0;
    // The handler counts the request and sets Handled to report that it has dealt with the popup
    // itself.
    B->OnContentPopup = [&](TUltraComponent*, QPoint, bool& Handled) {
        ++popups;
        Handled = true;
    };
    Events.clear();
    Press(Host.get(), QPoint(play.left() + 10, y), Qt::RightButton);
    Release(Host.get(), QPoint(play.left() + 10, y), Qt::RightButton);
    EXPECT_TRUE(Events.isEmpty());
    EXPECT_EQ(popups, 1);
    // Pressed on one row, released on another's Play cell: nothing.
    const QRect play2 = Cell(0, 2, 3);
    // Row 2 has a song, so its Play cell would fire on a normal click. The silence comes from the
    // press having started on another row: press and release must belong to the same one.
    Press(Host.get(), QPoint(play.left() + 10, y));
    Move(Host.get(), QPoint(play2.left() + 10, play2.top() + 5), Qt::LeftButton);
    Release(Host.get(), QPoint(play2.left() + 10, play2.top() + 5));
    EXPECT_TRUE(Events.isEmpty());
}

TEST_F(ListBrowserTest, CatalogActionButtonOpensThePopup) {
    FolderOfThree();
    MakeBrowser();
    Show(2);
    int popups = 0;
    B->OnContentPopup = [&](TUltraComponent*, QPoint, bool& Handled) {
        ++popups;
        Handled = true;
    };
    TKvoItemsShowParams* P = B->Current()->ItemsParams.get();
    QRect r;
    // Must run before GetCellRect, which answers for whatever band the shared header layout was
    // last placed on.
    B->ItemObject->GetItemRect(0, -1, 0, r);  // restores the title band
    const QRect c0 = P->HeaderLayout->GetCellRect(0);
    const QImage img = Shot(Host.get());
    EXPECT_GT(Ink(img, QRect(c0.left(), P->TitleTextTop, 60, c0.height()), {0xFFEFEFEF}), 10);
    // The button is right-aligned? No: left to right from the cell's left.
    Click(Host.get(), QPoint(c0.left() + 3, P->TitleTextTop + 6));
    EXPECT_EQ(popups, 1);
    // The index remembers where the last press landed: 1 for this button, and back to -1 as soon
    // as a press misses it.
    EXPECT_EQ(B->Current()->CatalogButtonDownIndex, 1);
    // Beside the button: no popup, the pressed index is -1.
    Click(Host.get(), QPoint(c0.left() - 30, P->TitleTextTop + 6));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(B->Current()->CatalogButtonDownIndex, -1);
}

TEST_F(ListBrowserTest, SelectionQueriesByView) {
    FolderOfThree();
    TKvoPlaylistItems* list = M->NewPlaylist();
    list->Rename(QStringLiteral("Mix"));
    M->Playlists()->AddPlaylist(list);
    // The playlist holds Alpha, the first song that FolderOfThree creates.
    list->AddSongs({M->Songs()->GetSong(0)});
    MakeBrowser();
    Show(2);
    Click(Host.get(), QPoint(5, 5));  // the folder's title band
    // A selected folder counts its rows, not its songs, so the row without a song is included.
    // Callers that walk the selection by index must be ready for null, as index 1 shows.
    EXPECT_EQ(B->GetSelectedSongCount(nullptr), 3);
    EXPECT_EQ(B->GetSelectedGroupSong(nullptr, 0)->Title(), QStringLiteral("Alpha"));
    EXPECT_EQ(B->GetSelectedGroupSong(nullptr, 1), nullptr);
    EXPECT_EQ(B->GetSelectedGroupSong(nullptr, 2)->Title(), QStringLiteral("Gamma"));
    // A selected group never stands for a single song, even though its rows do hold some.
    EXPECT_EQ(B->GetSelectedSong(nullptr), nullptr);
    // Switching to the mode shown keeps the selection, another clears it.
    Show(2);
    EXPECT_EQ(B->Selection->GetCount(), 1);
    // There is no mode 7, and the request is ignored rather than clearing the view.
    B->SetViewMode(7);
    EXPECT_EQ(B->ViewMode, 2);
    Show(4);
    EXPECT_EQ(B->Selection->GetCount(), 0);
    EXPECT_EQ(B->CurrentGroupIndex, 0);  // SetViewMode leaves the current group
    Click(Host.get(), QPoint(5, 5));
    // Unlike a folder, a playlist selected by its title band reports no songs, although this one
    // holds Alpha.
    EXPECT_EQ(B->GetSelectedSongCount(nullptr), 0);
    EXPECT_EQ(B->GetSelectedSong(nullptr), nullptr);
    const QRect row = RowRect(0, 0);
    Click(Host.get(), QPoint(row.left() + 60, row.top() + 5));
    ASSERT_NE(B->GetSelectedSong(nullptr), nullptr);
    EXPECT_EQ(B->GetSelectedSong(nullptr)->Title(), QStringLiteral("Alpha"));
    // The caller owns the returned drag data. A single dragged song travels as its id in decimal
    // text.
    std::unique_ptr<QMimeData> data(B->CreateDragData());
    EXPECT_EQ(data->data(KvoSongIdsMimeType()), QByteArray::number(M->Songs()->GetSong(0)->SongId));
}

// One song in two genres appears as two rows of the same song item. A rectangle kept on the song
// would be overwritten by the second genre, leaving both rows at one place, so each genre needs
// its own.
TEST_F(ListBrowserTest, GenreRowsKeepOneRectanglePerGenre) {
    TKvoSongItem* both = Song(QStringLiteral("Both"));
    TKvoGenreItems* pop = M->Genres()->NewGenre();
    pop->SetTitle(QStringLiteral("Pop"));
    M->Genres()->AddGenre(pop);
    TKvoGenreItems* rock = M->Genres()->NewGenre();
    rock->SetTitle(QStringLiteral("Rock"));
    M->Genres()->AddGenre(rock);
    AddToGenre(pop, both);
    AddToGenre(rock, both);
    MakeBrowser();
    Show(3);
    const QRect a = RowRect(0, 0), b = RowRect(1, 0);
    EXPECT_NE(a.top(), b.top());
    EXPECT_TRUE(GroupRect(0).contains(a));
    EXPECT_TRUE(GroupRect(1).contains(b));
    const QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_genres.png"));
    // Two full Play buttons in the picture show that painting, too, uses the separate rectangles.
    for (const QRect& r : {a, b}) {
        TKvoMediaSongShowEx* p = B->Current()->SongShow.get();
        p->SongRowLayout->SetContainer(r);
        EXPECT_EQ(CountColour(img, p->SongRowLayout->GetCellRect(3), kPlayTop), 30 * 14);
    }
}

TEST_F(ListBrowserTest, FolderReferenceWithoutItsFileGivesAnEmptyRow) {
    TKvoDirectoryItem* d = Folder(QStringLiteral("Broken"));
    File(d, QStringLiteral("/b/ok.mp3"), Song(QStringLiteral("Ok")));
    TKvoFileItem* gone = File(d, QStringLiteral("/b/gone.mp3"), nullptr);
    // The folder keeps its reference while the file leaves the library. The row must still count
    // and keep its 26 pixels, or the rows and blocks below would shift; it simply yields no song.
    // The pointer is not used after this.
    M->Files()->Delete(M->Files()->IndexOf(gone));
    MakeBrowser();
    EXPECT_NO_THROW(Show(2));
    EXPECT_EQ(B->GetChildCount(0, -1, 0), 2);
    EXPECT_NO_THROW(Shot(Host.get()));
    EXPECT_EQ(GroupRect(0).height(), 50 + 24 + 1 + 26 * 2 + 20);
    EXPECT_EQ(B->Current()->GetGroupSong(0, -1, 0, 1), nullptr);
}

TEST_F(ListBrowserTest, AlbumBlockShowsCoverLinesAndAStableDefaultCover) {
    // A second default cover is added so that the choice between covers becomes visible in the
    // picture.
    Res->Artist()->DefAlbums.push_back(std::make_unique<TBitmap32>());
    Res->Artist()->DefAlbums.back()->SetSize(100, 100);
    Res->Artist()->DefAlbums.back()->Clear(kDefCover2);
    TKvoArtistItem* a = Artist(QStringLiteral("Singer"));
    TKvoAlbumItem* al = Album(a, QStringLiteral("Untimed"), 1900);
    Song(QStringLiteral("Only"), al);
    MakeBrowser();
    Show(1);
    const QRect alr = al->LayoutRect(4);
    // The cover follows from the album's id modulo the two covers: an id of 4 gives the first, 5
    // the second. Nothing random may enter, so three screenshots in a row must agree.
    const TColor32 want = (al->AlbumId % 2) == 0 ? kDefCover1 : kDefCover2;
    for (int i = 0; i < 3; ++i) {
        const QImage img = Shot(Host.get());
        // Cover inside the border's transparent window, the border over it.
        EXPECT_EQ(At(img, alr.left() + 50, alr.top() + 50), want);
        EXPECT_EQ(At(img, alr.left() + 2, alr.top() + 2), kBorder);
    }
    SaveShot(Host.get(), QStringLiteral("libraryviews_albums.png"));
    // Three information lines with ink, the third reading "<none>".
    TKvoMediaAlbumsShowEx* p = B->Current()->AlbumShow.get();
    p->DetailLayout->SetContainer(alr);
    const QImage img = Shot(Host.get());
    for (int c = 1; c <= 3; ++c) EXPECT_GT(Ink(img, p->DetailLayout->GetCellRect(c), {0xFFDFDFDF}), 20) << c;
    // The combined album never has an artist line.
    TKvoCombineAlbumItem* comb = M->NewCombineAlbum();
    comb->SetAlbumName(QStringLiteral("Untimed"));
    M->CombineAlbums()->AddCombineAlbum(comb);
    Show(0);
    const QRect cr = comb->LayoutRect(4);
    // Fetched again because Current() belongs to the view shown, and Show(0) has changed it.
    p = B->Current()->AlbumShow.get();
    p->DetailLayout->SetContainer(cr);
    const QImage img2 = Shot(Host.get());
    // The artist line is cell 1. It has to stay bare ground while cell 2 still shows text, so the
    // line is left out without emptying the block.
    EXPECT_EQ(Ink(img2, p->DetailLayout->GetCellRect(1), {0xFFDFDFDF}), 0);
    EXPECT_GT(Ink(img2, p->DetailLayout->GetCellRect(2), {0xFFDFDFDF}), 20);
}

// Hit entries refer to their artist or song by id. The host is 900 high, as the tested rows are
// read from the screenshot without scrolling.
TEST_F(ListBrowserTest, HabitsViewShowsFourListsAndTheirOwnColumns) {
    TKvoArtistItem* a = Artist(QStringLiteral("Hitmaker"));
    TKvoSongItem* s = Song(QStringLiteral("Hit"), Album(a, QStringLiteral("Hits")), 8);
    TKvoTopHitsArtistItem* ta = M->NewTopHitsArtistEntry();
    ta->ArtistId = a->ArtistId;
    ta->HitCount = 12;
    M->MyHabits()->TopHitsArtists()->AddHit(ta);
    TKvoTopHitsSongItem* ts = M->NewTopHitsSongEntry();
    ts->SongItem()->SetSongId(s->SongId);
    ts->HitCount = 5;
    M->MyHabits()->TopHitsSongs()->AddHit(ts);
    MakeBrowser(800, 900);
    Show(5);
    ASSERT_EQ(B->GetChildCount(0, -1, -1), 4);
    const QImage img = Shot(Host.get());
    SaveShot(Host.get(), QStringLiteral("libraryviews_habits.png"));
    // The top hits artist row: the artist icon, no stars.
    TKvoMyHabitsShowPlus* h = B->MyHabitsShow;
    int artistsGroup = -1;
    // The group is found by comparing list pointers, so the test does not depend on the order of
    // the four lists.
    for (int g = 0; g < 4; ++g)
        if (M->MyHabits()->GroupItem(g) == M->MyHabits()->TopHitsArtists()) artistsGroup = g;
    ASSERT_GE(artistsGroup, 0);
    const QRect row = RowRect(artistsGroup, 0);
    // Artist rows have their own layout with its own cell numbers: the icon is cell 2 here, but
    // cell 7 in a song row.
    h->TopArtistsRowLayout->SetContainer(row);
    const QRect icon = h->TopArtistsRowLayout->GetCellRect(2);
    EXPECT_EQ(CountColour(img, icon, kArtistFlag), 256);
    EXPECT_EQ(CountColour(img, row, kUsedStar) + CountColour(img, row, kUnusedStar), 0);
    EXPECT_GT(Ink(img, h->TopArtistsRowLayout->GetCellRect(0), {0xFFDFDFDF}), 5);
    EXPECT_EQ(B->GetSelectedSongCount(nullptr), 0);
}

TEST_F(ListBrowserTest, SearchViewReadsTheResultTreeAsItIs) {
    TKvoArtistItem* a = Artist(QStringLiteral("Finder"));
    TKvoAlbumItem* al = Album(a, QStringLiteral("Found"));
    TKvoSongItem* s1 = Song(QStringLiteral("Match one"), al);
    TKvoSongItem* s2 = Song(QStringLiteral("Match two"), al);
    // The search view keeps its layout on nodes supplied by the result tree, not on the albums and
    // songs. The callbacks below capture these locals by reference, so they are valid only while
    // this test runs.
    TKvoMediaItemObject albumNode;
    std::vector<std::unique_ptr<TKvoMediaItemObject>> songNodes;
    std::vector<TKvoSongItem*> found;
    // The comma makes MakeBrowser run first; until then B is null and there is no Searcher to
    // refer to.
    TKvoSearchResultsAccess& r = (MakeBrowser(), B->SearchShow->Searcher);
    r.AlbumCount = [&] { return found.empty() ? 0 : 1; };
    r.AlbumNode = [&](int i) { return i == 0 ? &albumNode : nullptr; };
    r.AlbumOf = [&](int) { return al; };
    r.SongCount = [&](int) { return int(found.size()); };
    // SongNode answers null beyond its end, while SongOf indexes directly and so relies on k
    // staying below SongCount.
    r.SongNode = [&](int, int k) { return k < int(songNodes.size()) ? songNodes[size_t(k)].get() : nullptr; };
    r.SongOf = [&](int, int k) { return found[size_t(k)]; };
    Show(6);
    EXPECT_EQ(B->GetChildCount(0, -1, -1), 0);
    // A song and its node are added as a pair, because the same index is used to look up both.
    for (TKvoSongItem* s : {s1, s2}) {
        found.push_back(s);
        songNodes.push_back(std::make_unique<TKvoMediaItemObject>());
    }
    // Without this the view would still show the empty tree, as the test's containers tell nobody
    // that they have grown.
    B->Resize();
    EXPECT_EQ(GroupRect(0).height(), 50 + 20 + 120 + 1 + 24 + 1 + 52 + 20 + 6);
    Click(Host.get(), QPoint(5, 5));
    EXPECT_EQ(B->GetSelectedSongCount(nullptr), 0);
    EXPECT_EQ(B->GetSelectedSong(nullptr), nullptr);
    const QRect row = RowRect(0, 1);
    Click(Host.get(), QPoint(row.left() + 60, row.top() + 5));
    EXPECT_EQ(B->GetSelectedSong(nullptr), s2);
    SaveShot(Host.get(), QStringLiteral("libraryviews_search.png"));
}

TEST_F(ListBrowserTest, ViewsLookFinishedInEveryLanguage) {
    FolderOfThree();
    MakeBrowser();
    // The resources are set again after each language change, before the view is laid out and
    // drawn. Invalidate asks for a repaint explicitly, since from the second turn on Show(2)
    // selects the mode already shown.
    for (TUltraLanguage lang : {ulEnglish, ulChineseGB, ulChineseBig5}) {
        TUltraLangDispatcher::SetActiveLanguage(lang);
        B->SetRes(Res.get());
        Show(2);
        B->Invalidate();
        const QImage img = Shot(Host.get());
        TKvoDirectoryItem* d = M->Directories()->GetDirectory(0);
        EXPECT_GT(Ink(img, d->LayoutRect(3), {0xFFCFCFCF}), 50) << int(lang);
        SaveShot(Host.get(), QStringLiteral("libraryviews_folders_lang%1.png").arg(int(lang)));
    }
    // The active language is a static setting, so English is put back for the tests that follow.
    // The loop uses EXPECT, which does not return early, so this line is reached after a failed
    // check as well.
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
}

TEST_F(ListBrowserTest, ALongListIsLaidOutWhereItIsShownAndFoundWhereItLies) {
    // 200 folders of 5 songs: far more than one screen.
    std::vector<TKvoDirectoryItem*> folders;
    for (int g = 0; g < 200; ++g) {
        TKvoDirectoryItem* d = Folder(QStringLiteral("F%1").arg(g, 3, 10, QLatin1Char('0')));
        folders.push_back(d);
        for (int i = 0; i < 5; ++i)
            File(d, QStringLiteral("/far/%1/%2.mp3").arg(g).arg(i), Song(QStringLiteral("S%1-%2").arg(g).arg(i)));
    }
    MakeBrowser();
    Show(2);
    // 205 per folder, so the whole list is 41000 high and folder 150 starts at 30750. The total
    // must be right before the far folders have been laid out.
    const int block = 50 + 24 + 1 + 26 * 5 + 20;
    EXPECT_EQ(B->ContentHeight, 200 * block);
    // A folder far below the screen has not been laid out yet...
    EXPECT_TRUE(folders[150]->LayoutRect(1).isEmpty());
    // ...and is where the blocks above put it once asked for.
    EXPECT_EQ(GroupRect(150).top(), 150 * block);
    EXPECT_EQ(RowRect(150, 4).top() - GroupRect(150).top(), RowRect(0, 4).top() - GroupRect(0).top());

    // Scrolled to the end, a click on the last row's Play cell plays that song.
    B->SetScrollTop(B->ContentHeight - 600);
    // Item rectangles are in content coordinates; subtracting ScrollTop turns them into the host
    // coordinates that Click expects.
    const QRect last = RowRect(199, 4).translated(0, -B->ScrollTop);
    TKvoMediaSongShowEx* p = B->Current()->SongShow.get();
    p->SongRowLayout->SetContainer(last);
    const QRect play = p->SongRowLayout->GetCellRect(3);
    Click(Host.get(), QPoint(play.left() + 10, play.top() + 5));
    EXPECT_EQ(Events, QStringList{QStringLiteral("play:S199-4")});

    // Rows added to an upper folder move every block below it.
    File(folders[10], QStringLiteral("/far/10/extra.mp3"), Song(QStringLiteral("Extra")));
    B->Resize();
    // One more row adds 26, so folder 150 now starts at 30776. Resize has to drop positions
    // computed earlier, since folder 150 had already been laid out at its old place.
    EXPECT_EQ(B->ContentHeight, 200 * block + 26);
    EXPECT_EQ(GroupRect(150).top(), 150 * block + 26);
    EXPECT_EQ(GroupRect(199).bottom(), B->ContentHeight - 1);
}

// One folder of 3,000 songs scrolled to its middle, the view's top edge
// cutting a row: painted, the rows in view show their Play cells where they
// lie, and a click on the Play cell of the row cut by the top edge, or of
// the last row the view shows, plays that very song.
TEST_F(ListBrowserTest, ABlockOfThousandsOfRowsShowsAndFindsTheRowsInViewWhereverItIsScrolled) {
    constexpr int kSongs = 3000;
    TKvoDirectoryItem* d = Folder(QStringLiteral("Flat"));
    for (int i = 0; i < kSongs; ++i)
        File(d, QStringLiteral("/flat/%1.mp3").arg(i, 5, 10, QLatin1Char('0')), Song(QStringLiteral("S%1").arg(i)));
    MakeBrowser();
    Show(2);
    ASSERT_EQ(B->GetChildCount(0, -1, 0), kSongs);
    TKvoMediaSongShowEx* p = B->Current()->SongShow.get();
    // Works for any scroll position, as it reads ScrollTop at each call. It leaves the shared
    // layout on the row asked for.
    auto playCell = [&](int Row) {
        p->SongRowLayout->SetContainer(RowRect(0, Row).translated(0, -B->ScrollTop));
        return p->SongRowLayout->GetCellRect(3);
    };
    const int middle = kSongs / 2;
    // The extra 4 pixels put the view's top edge inside row 1500, leaving 22 of its 26 pixels
    // visible. The check after it makes sure the position was taken unchanged.
    B->SetScrollTop(RowRect(0, middle).top() + 4);
    ASSERT_EQ(B->ScrollTop, RowRect(0, middle).top() + 4);
    // The last row whose Play cell the view shows whole.
    int last = middle;
    while (playCell(last + 1).bottom() < 600) ++last;
    // Guards against a loop that stopped at once: the 600 pixels should hold more than 20 rows,
    // and a smaller span would make the samples below meaningless.
    ASSERT_GT(last, middle + 10);

    const QImage img = Shot(Host.get());
    // Starts one row below the middle, because the cell of the middle row itself is not whole in
    // the view.
    for (int row : {middle + 1, (middle + last) / 2, last})
        EXPECT_EQ(CountColour(img, playCell(row), kPlayTop), 30 * 14) << "row " << row;

    for (int row : {middle, last}) {
        Events.clear();
        const QRect play = playCell(row);
        // A cell cut by the top edge begins above 0, so the click is placed from the edge instead:
        // with a top of -4 it lands at y = 2, not at -2 outside the view.
        const QPoint at(play.left() + 10, std::max(play.top(), 0) + 2);
        ASSERT_GE(at.y(), 0);
        Click(Host.get(), at);
        EXPECT_EQ(Events, QStringList{QStringLiteral("play:S%1").arg(row)}) << "row " << row;
    }
}
