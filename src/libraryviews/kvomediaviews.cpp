/*
 * Feeds the list browser's views with library content: folders, playlists, genres, albums,
 * combined albums, search results and habit lists. The shared group-and-rows geometry asks each
 * view for its groups and rows by index, and the answers are looked up in the media manager or the
 * searcher on every call, so no song lists are copied here. A missing group yields an empty title
 * and no rows. GroupCount is 0 while there is no manager or searcher, and the title and row
 * methods lean on that, since several use their source unchecked. The habits view mixes lists of
 * different kinds, so it brings its own column layouts and picks header and row painters by the
 * run-time type.
 */
#include "libraryviews/kvomediaviews.h"

#include "foundation/ultrautils.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvosongsearcher.h"

using namespace kvoviews;

namespace {

// A folder row holds only a file id, so the file itself is looked up in the manager's file table.
// The result is nullptr when the row is not a file reference, when there is no manager or when the
// id is not found. D must not be null.
TKvoFileItem* ResolveFileRef(TKvoMediaManager* M, TKvoDirectoryItem* D, int Row) {
    auto* ref = dynamic_cast<TKvoRefFileItem*>(D->GetItem(Row));
    if (!ref || !M) return nullptr;
    return M->Files()->FindFileById(ref->FileId());
}

}  // namespace

// ---- folders

int TKvoDirectoryShowPlus::GroupCount() { return MediaManager ? MediaManager->Directories()->GetDirectoryCount() : 0; }
// Checks the manager itself, unlike the title and row methods below, which expect a group index
// that came from a non-zero GroupCount.
TKvoMediaItemObject* TKvoDirectoryShowPlus::GroupItem(int Group) {
    return MediaManager ? MediaManager->Directories()->GetDirectory(Group) : nullptr;
}
QString TKvoDirectoryShowPlus::GroupTitle(int Group) {
    auto* d = MediaManager->Directories()->GetDirectory(Group);
    return d ? d->DirTitle() : QString();
}
// Counts the folder's files without resolving them, so a row whose file cannot be found is still
// counted and keeps its place.
int TKvoDirectoryShowPlus::RowCount(int Group) {
    auto* d = MediaManager->Directories()->GetDirectory(Group);
    return d ? d->GetFileCount() : 0;
}
TKvoMediaItemObject* TKvoDirectoryShowPlus::RowItem(int Group, int Row) {
    auto* d = MediaManager->Directories()->GetDirectory(Group);
    if (!d) return nullptr;
    if (TKvoFileItem* f = ResolveFileRef(MediaManager, d, Row)) return f;
    // A reference without its file keeps its row (shown empty).
    return dynamic_cast<TKvoMediaItemObject*>(d->GetItem(Row));
}
// The same lookup as in RowItem but without the fallback to the reference, so callers get either a
// real file or nullptr.
TKvoFileItem* TKvoDirectoryShowPlus::RowFile(int Group, int Row) {
    auto* d = MediaManager->Directories()->GetDirectory(Group);
    return d ? ResolveFileRef(MediaManager, d, Row) : nullptr;
}
// Goes row to file to song. A row may lack a song because its file is not found or because the
// file has no song item.
TKvoSongItem* TKvoDirectoryShowPlus::RowSong(int Group, int Row) {
    TKvoFileItem* f = RowFile(Group, Row);
    return f ? f->GetSongItem() : nullptr;
}
// Only a group has songs of its own: an item with a parent is a row and gives 0. The figure is the
// row count, so of 3 rows with one unresolved file it reports 3, and GetGroupSong returns nullptr
// for that one.
int TKvoDirectoryShowPlus::GetSongCount(int, int ParentIndex, int Index) {
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount()) return 0;
    return RowCount(Index);
}
TKvoSongItem* TKvoDirectoryShowPlus::GetGroupSong(int, int ParentIndex, int Index, int SongIndex) {
    // The song index is checked against the row count before it reaches the folder's item list.
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount() || SongIndex < 0 || SongIndex >= RowCount(Index))
        return nullptr;
    return RowSong(Index, SongIndex);
}

// ---- playlists

int TKvoPlaylistsShowPlus::GroupCount() { return MediaManager ? MediaManager->Playlists()->PlaylistsCount() : 0; }
TKvoMediaItemObject* TKvoPlaylistsShowPlus::GroupItem(int Group) {
    return MediaManager ? MediaManager->Playlists()->GetPlaylist(Group) : nullptr;
}
QString TKvoPlaylistsShowPlus::GroupTitle(int Group) {
    auto* p = MediaManager->Playlists()->GetPlaylist(Group);
    return p ? p->Title() : QString();
}
int TKvoPlaylistsShowPlus::RowCount(int Group) {
    auto* p = MediaManager->Playlists()->GetPlaylist(Group);
    return p ? p->GetCount() : 0;
}
// Hands out the playlist entry rather than its song, so a row whose song is missing still has an
// item behind it.
TKvoMediaItemObject* TKvoPlaylistsShowPlus::RowItem(int Group, int Row) {
    auto* p = MediaManager->Playlists()->GetPlaylist(Group);
    return p ? p->GetItem(Row) : nullptr;
}
// The song is two steps from the entry: its SongItem() is a link that must be asked for the song
// in turn. A gap at either step gives nullptr.
TKvoSongItem* TKvoPlaylistsShowPlus::RowSong(int Group, int Row) {
    auto* p = MediaManager->Playlists()->GetPlaylist(Group);
    TKvoPlaylistItem* e = p ? p->GetItem(Row) : nullptr;
    return e && e->SongItem() ? e->SongItem()->GetSongItem() : nullptr;
}

// ---- genres

int TKvoGenresShowPlus::GroupCount() { return MediaManager ? MediaManager->Genres()->GetGenreCount() : 0; }
TKvoMediaItemObject* TKvoGenresShowPlus::GroupItem(int Group) {
    return MediaManager ? MediaManager->Genres()->GetGenre(Group) : nullptr;
}
QString TKvoGenresShowPlus::GroupTitle(int Group) {
    auto* g = MediaManager->Genres()->GetGenre(Group);
    return g ? g->Title() : QString();
}
int TKvoGenresShowPlus::RowCount(int Group) {
    auto* g = MediaManager->Genres()->GetGenre(Group);
    return g ? g->GetSongCount() : 0;
}
// Returns the genre's own entry, not the song, but only when the entry leads to a song. This
// differs from the folder view, where an unresolved reference is still returned.
TKvoMediaItemObject* TKvoGenresShowPlus::RowItem(int Group, int Row) {
    auto* g = MediaManager->Genres()->GetGenre(Group);
    if (!g || !g->GetSong(Row)) return nullptr;
    return dynamic_cast<TKvoMediaItemObject*>(g->GetItem(Row));
}
TKvoSongItem* TKvoGenresShowPlus::RowSong(int Group, int Row) {
    auto* g = MediaManager->Genres()->GetGenre(Group);
    return g ? g->GetSong(Row) : nullptr;
}

// ---- albums

int TKvoAlbumsShowPlus::GroupCount() { return MediaManager ? MediaManager->Albums()->GetAlbumCount() : 0; }
TKvoMediaItemObject* TKvoAlbumsShowPlus::GroupItem(int Group) {
    return MediaManager ? MediaManager->Albums()->GetAlbum(Group) : nullptr;
}
QString TKvoAlbumsShowPlus::GroupTitle(int Group) {
    auto* a = MediaManager->Albums()->GetAlbum(Group);
    return a ? a->AlbumName() : QString();
}
int TKvoAlbumsShowPlus::RowCount(int Group) {
    auto* a = MediaManager->Albums()->GetAlbum(Group);
    return a ? a->GetSongCount() : 0;
}
// An album holds its songs directly, with no entry objects in between, so the row's item and its
// song are the same object.
TKvoMediaItemObject* TKvoAlbumsShowPlus::RowItem(int Group, int Row) { return RowSong(Group, Row); }
TKvoSongItem* TKvoAlbumsShowPlus::RowSong(int Group, int Row) {
    auto* a = MediaManager->Albums()->GetAlbum(Group);
    return a ? a->GetSong(Row) : nullptr;
}
void TKvoAlbumsShowPlus::PaintAlbumBlock(int Group, const QRect& Rect) {
    AlbumShow->PaintAlbum(Rect, MediaManager->Albums()->GetAlbum(Group));
}
// The two song methods answer for groups only; a row, known by its parent index, gives 0 or
// nullptr.
int TKvoAlbumsShowPlus::GetSongCount(int, int ParentIndex, int Index) {
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount()) return 0;
    return RowCount(Index);
}
TKvoSongItem* TKvoAlbumsShowPlus::GetGroupSong(int, int ParentIndex, int Index, int SongIndex) {
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount()) return nullptr;
    return RowSong(Index, SongIndex);
}

// ---- combined albums

int TKvoCombineAlbumsShowPlus::GroupCount() {
    return MediaManager ? MediaManager->CombineAlbums()->GetCombineAlbumCount() : 0;
}
TKvoMediaItemObject* TKvoCombineAlbumsShowPlus::GroupItem(int Group) {
    return MediaManager ? MediaManager->CombineAlbums()->GetCombineAlbum(Group) : nullptr;
}
QString TKvoCombineAlbumsShowPlus::GroupTitle(int Group) {
    auto* a = MediaManager->CombineAlbums()->GetCombineAlbum(Group);
    return a ? a->AlbumName() : QString();
}
int TKvoCombineAlbumsShowPlus::RowCount(int Group) {
    auto* a = MediaManager->CombineAlbums()->GetCombineAlbum(Group);
    return a ? a->SongCount() : 0;
}
// As in the album view, the song itself serves as the row's item.
TKvoMediaItemObject* TKvoCombineAlbumsShowPlus::RowItem(int Group, int Row) { return RowSong(Group, Row); }
TKvoSongItem* TKvoCombineAlbumsShowPlus::RowSong(int Group, int Row) {
    auto* a = MediaManager->CombineAlbums()->GetCombineAlbum(Group);
    return a ? a->GetSong(Row) : nullptr;
}
void TKvoCombineAlbumsShowPlus::PaintAlbumBlock(int Group, const QRect& Rect) {
    AlbumShow->PaintCombineAlbum(Rect, MediaManager->CombineAlbums()->GetCombineAlbum(Group));
}
int TKvoCombineAlbumsShowPlus::GetSongCount(int, int ParentIndex, int Index) {
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount()) return 0;
    return RowCount(Index);
}
TKvoSongItem* TKvoCombineAlbumsShowPlus::GetGroupSong(int, int ParentIndex, int Index, int SongIndex) {
    if (ParentIndex >= 0 || Index < 0 || Index >= GroupCount()) return nullptr;
    return RowSong(Index, SongIndex);
}

// ---- search results

void TKvoSearchShowPlus::SetSearcher(TKvoSongSearcher* S) {
    // Drops the old callbacks first, so passing nullptr detaches the view from its former searcher
    // and GroupCount falls back to 0.
    Searcher = TKvoSearchResultsAccess();
    if (!S) return;
    // The callbacks keep the bare pointer S and look the result up on each call, so they follow
    // changes in the results. S must therefore stay alive until SetSearcher is called again. The
    // helper is captured by value because it is a local that ends with this method.
    auto node = [S](int A) { return S->AlbumResults->GetAlbumResult(A); };
    Searcher.AlbumCount = [S] { return S->AlbumResults->GetCount(); };
    Searcher.AlbumNode = [node](int A) -> TKvoMediaItemObject* { return node(A); };
    Searcher.AlbumOf = [node](int A) -> TKvoAlbumItem* {
        TKvoSongSearcherAlbumItem* n = node(A);
        return n ? n->Album() : nullptr;
    };
    Searcher.SongCount = [node](int A) {
        TKvoSongSearcherAlbumItem* n = node(A);
        return n ? n->GetCount() : 0;
    };
    // SongNode gives the search result entry and SongOf the library song it points to; rows need
    // both, the first as their item and the second for the song.
    Searcher.SongNode = [node](int A, int K) -> TKvoMediaItemObject* {
        TKvoSongSearcherAlbumItem* n = node(A);
        return n ? n->GetSongResult(K) : nullptr;
    };
    Searcher.SongOf = [node](int A, int K) -> TKvoSongItem* {
        TKvoSongSearcherAlbumItem* n = node(A);
        TKvoSongSearcherSongItem* s = n ? n->GetSongResult(K) : nullptr;
        return s ? s->Song() : nullptr;
    };
}

int TKvoSearchShowPlus::GroupCount() { return Searcher.IsSet() ? Searcher.AlbumCount() : 0; }
// The group rectangles are cached in the result node, not in the library album, so they stay apart
// from those the album view keeps in the album itself.
TKvoMediaItemObject* TKvoSearchShowPlus::GroupItem(int Group) {
    return Searcher.IsSet() ? Searcher.AlbumNode(Group) : nullptr;
}
// Calls the callback without testing IsSet, as do the row methods below, so a searcher must be
// set. GroupCount of 0 keeps callers away otherwise.
QString TKvoSearchShowPlus::GroupTitle(int Group) {
    TKvoAlbumItem* a = Searcher.AlbumOf(Group);
    return a ? a->AlbumName() : QString();
}
int TKvoSearchShowPlus::RowCount(int Group) { return Searcher.SongCount(Group); }
TKvoMediaItemObject* TKvoSearchShowPlus::RowItem(int Group, int Row) { return Searcher.SongNode(Group, Row); }
TKvoSongItem* TKvoSearchShowPlus::RowSong(int Group, int Row) { return Searcher.SongOf(Group, Row); }
// The block is painted from the whole library album, while the rows are only its matching songs:
// an album of 12 songs with 3 results shows 3 rows.
void TKvoSearchShowPlus::PaintAlbumBlock(int Group, const QRect& Rect) {
    AlbumShow->PaintAlbum(Rect, Searcher.AlbumOf(Group));
}

// ---- habits

namespace {

// Turns a compact table into layout cells. The order of the entries matters, because a cell
// flagged lcLeftOfPrevious is placed from the one before it. All cells get the same height and no
// top margin.
void FillCells(TKvoLayout* L, const std::vector<std::tuple<uint8_t, int, int, int, int>>& Cells, int Height) {
    // (flags, width, left margin, right margin, gap left)
    L->SetCellCount(int(Cells.size()));
    for (int i = 0; i < int(Cells.size()); ++i) {
        TKvoLayoutCell* c = L->GetCell(i);
        c->Flags = std::get<0>(Cells[size_t(i)]);
        c->Width = std::get<1>(Cells[size_t(i)]);
        c->LeftMargin = std::get<2>(Cells[size_t(i)]);
        c->RightMargin = std::get<3>(Cells[size_t(i)]);
        c->GapLeft = std::get<4>(Cells[size_t(i)]);
        c->TopMargin = 0;
        c->Height = Height;
    }
}

// Cells are chained from the right edge: kRight starts the chain and kNext adds a fixed-width
// column to its left.
constexpr uint8_t kRight = lcAnchorRight | lcAnchorTop;
constexpr uint8_t kNext = lcLeftOfPrevious | lcAnchorTop;
// Tied to both the previous cell and the left edge, so it takes whatever width remains; that is
// why its entries give a width of 0.
constexpr uint8_t kRest = lcLeftOfPrevious | lcAnchorLeft | lcAnchorTop;
// Stands at the left edge outside the chain, over the left margin of the kRest cell.
constexpr uint8_t kIcon = lcAnchorLeft | lcAnchorTop;

}  // namespace

// Each list kind gets a row layout and a header layout with the same column widths, so that titles
// stand above their values. SongShow must already exist, as its heights are copied into the cells
// here.
TKvoMyHabitsShowPlus::TKvoMyHabitsShowPlus(TUltraComponent* Owner) : TKvoStandardShowPlus(Owner) {
    const int rh = SongShow->SongItemHeight, hh = SongShow->SongHeaderHeight;
    TopSongsRowLayout = std::make_unique<TKvoLayout>(this);
    // Cells are numbered from the right: 0 rating, 1 artist, 2 time, 3 hit count, 4 title, 5 icon,
    // and the paint methods use these numbers. The fixed columns take 100 + 100 + 60 + 100 = 360,
    // so a row 600 wide leaves 240, less the gaps, for the title. Its left margin of 26 clears the
    // 24 wide icon by 2.
    FillCells(TopSongsRowLayout.get(),
              {{kRight, 100, 0, 0, 0},
               {kNext, 100, 0, 0, 2},
               {kNext, 60, 0, 0, 2},
               {kNext, 100, 0, 0, 2},
               {kRest, 0, 26, 0, 2},
               {kIcon, 24, 0, 0, 0}},
              rh);
    TopSongsHeaderLayout = std::make_unique<TKvoLayout>(this);
    // Has no icon cell, so the title column needs a left margin of only 2.
    FillCells(TopSongsHeaderLayout.get(),
              {{kRight, 100, 0, 0, 0},
               {kNext, 100, 0, 0, 2},
               {kNext, 60, 0, 0, 2},
               {kNext, 100, 0, 0, 2},
               {kRest, 0, 2, 0, 2}},
              hh);
    TopArtistsRowLayout = std::make_unique<TKvoLayout>(this);
    FillCells(TopArtistsRowLayout.get(), {{kRight, 100, 0, 0, 0}, {kRest, 0, 26, 0, 2}, {kIcon, 24, 0, 0, 0}}, rh);
    TopArtistsHeaderLayout = std::make_unique<TKvoLayout>(this);
    FillCells(TopArtistsHeaderLayout.get(), {{kRight, 100, 0, 0, 0}, {kRest, 0, 2, 0, 2}}, hh);
    SearchHistoryRowLayout = std::make_unique<TKvoLayout>(this);
    // There is no icon here, but the margin of 26 gives the text the same indent as in the other
    // lists.
    FillCells(SearchHistoryRowLayout.get(), {{kRight, 100, 0, 4, 0}, {kRest, 0, 26, 0, 2}}, rh);
    SearchHistoryHeaderLayout = std::make_unique<TKvoLayout>(this);
    FillCells(SearchHistoryHeaderLayout.get(), {{kRight, 100, 0, 4, 0}, {kRest, 0, 2, 0, 2}}, rh);
}

TKvoMyHabitsShowPlus::~TKvoMyHabitsShowPlus() = default;

// The single way from a group index to its list. It gives nullptr without a manager, for an index
// out of range or for a group of another type, so callers need just one null test.
TKvoMyHabitsItemsObject* TKvoMyHabitsShowPlus::List(int Group) {
    if (!MediaManager) return nullptr;
    TKvoAllMyHabitsLinks* h = MediaManager->MyHabits();
    if (Group < 0 || Group >= h->GroupCount()) return nullptr;
    return dynamic_cast<TKvoMyHabitsItemsObject*>(h->GroupItem(Group));
}

int TKvoMyHabitsShowPlus::GroupCount() { return MediaManager ? MediaManager->MyHabits()->GroupCount() : 0; }
TKvoMediaItemObject* TKvoMyHabitsShowPlus::GroupItem(int Group) { return List(Group); }
QString TKvoMyHabitsShowPlus::GroupTitle(int Group) {
    TKvoMyHabitsItemsObject* l = List(Group);
    return l ? l->Title() : QString();
}
// A dynamic_cast of nullptr is nullptr, so a missing list falls through to the empty string, as
// does a list of top songs. That is also what the base class returns.
QString TKvoMyHabitsShowPlus::GroupFormat(int Group) {
    TKvoMyHabitsItemsObject* l = List(Group);
    if (dynamic_cast<TKvoTopHitsArtistsItem*>(l)) return Text("MediaShowArtistCountFormat");
    if (dynamic_cast<TKvoMySearchHistoryItems*>(l)) return Text("MediaShowSearchHistoryCountFormat");
    return QString();
}
int TKvoMyHabitsShowPlus::RowCount(int Group) {
    TKvoMyHabitsItemsObject* l = List(Group);
    // The qualified name calls this class's GetCount directly, bypassing any override or hiding
    // version in the list types.
    return l ? l->TUltraLinkObject::GetCount() : 0;
}
TKvoMediaItemObject* TKvoMyHabitsShowPlus::RowItem(int Group, int Row) {
    TKvoMyHabitsItemsObject* l = List(Group);
    return l ? l->GetEntry(Row) : nullptr;
}
TKvoSongItem* TKvoMyHabitsShowPlus::RowSong(int Group, int Row) {
    TKvoMyHabitsItemsObject* l = List(Group);
    TKvoMyHabitsItemObject* e = l ? l->GetEntry(Row) : nullptr;
    return e ? e->Song() : nullptr;
}

// Cells pairs a cell number with the key of its caption, so one method serves every column set.
void TKvoMyHabitsShowPlus::PaintLayoutHeader(TKvoLayout* L, const QRect& Rect,
                                             const std::vector<std::pair<int, const char*>>& Cells) {
    TBitmap32* b = SongShow->Buffer;
    if (!b) return;
    const QRect r = SongShow->Shift(Rect);
    FillInclusive(b, r, SongShow->SongHeaderBkColor);
    // The container must be set before any GetCellRect call, since the cells are placed within it.
    // The layout is reused for each group of its kind, so it is set anew at each painting, to the
    // same shifted rectangle that was filled.
    L->SetContainer(r);
    SongShow->SongHeaderFont->ApplyTo(b);
    for (const auto& [cell, key] : Cells) DrawCellText(b, L->GetCellRect(cell), Text(key), true, true);
}

// Chooses the columns by the type of the list; anything else, a missing list included, gets the
// ordinary song header.
void TKvoMyHabitsShowPlus::PaintHeaderLine(int Group, const QRect& Rect) {
    TKvoMyHabitsItemsObject* l = List(Group);
    if (dynamic_cast<TKvoTopHitsSongsItem*>(l))
        PaintLayoutHeader(TopSongsHeaderLayout.get(), Rect,
                          {{4, "MediaShowSongItemHeader_Title"},
                           {3, "MediaShowSongItemHeader_HitCount"},
                           {2, "MediaShowSongItemHeader_Time"},
                           {1, "MediaShowSongItemHeader_Artist"},
                           {0, "MediaShowSongItemHeader_Rate"}});
    else if (dynamic_cast<TKvoTopHitsArtistsItem*>(l))
        PaintLayoutHeader(TopArtistsHeaderLayout.get(), Rect,
                          {{1, "MediaShowSongItemHeader_Artist"}, {0, "MediaShowSongItemHeader_HitCount"}});
    else if (dynamic_cast<TKvoMySearchHistoryItems*>(l))
        PaintLayoutHeader(SearchHistoryHeaderLayout.get(), Rect,
                          {{1, "MediaShowSongItemHeader_KeyText"}, {0, "MediaShowSongItemHeader_SongCount"}});
    else SongShow->PaintSongHeader(Rect);
}

// Common start of the custom rows: selection ground, cell placement and font. It must run before
// cells are read or text is drawn, and it needs a non-null Buffer, which PaintRow has checked. An
// unselected row is not filled, so what lies beneath stays visible.
QRect TKvoMyHabitsShowPlus::BeginRow(TKvoLayout* L, const QRect& Rect) {
    TBitmap32* b = SongShow->Buffer;
    const QRect r = SongShow->Shift(Rect);
    if (SongShow->Selected) FillInclusive(b, r, SongShow->ItemFocusBkColor);
    L->SetContainer(r);
    SongShow->SongTitleFont->ApplyTo(b);
    // Set after ApplyTo so that the focus colour is the one in force. The mask makes the top byte
    // FF, turning 0x00800000 into the opaque 0xFF800000.
    if (SongShow->Selected) b->Font.Color = SongShow->ItemFocusFontColor | 0xFF000000u;
    return r;
}

void TKvoMyHabitsShowPlus::PaintTopSongRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect) {
    TKvoSongItem* s = Entry->Song();
    // Leaves before BeginRow, so an entry without a song stays wholly blank, without even the
    // selection ground.
    if (!s) return;
    TBitmap32* b = SongShow->Buffer;
    TKvoLayout* L = TopSongsRowLayout.get();
    BeginRow(L, Rect);
    SongShow->DrawTypeIcon(L->GetCellRect(5), int(s->SongType));
    DrawCellText(b, L->GetCellRect(4), s->Title(), true, true);
    // The static_cast is valid because PaintRow sends only entries of this type here.
    DrawCellText(b, L->GetCellRect(3), QString::number(static_cast<TKvoTopHitsSongItem*>(Entry)->HitCount), true, true);
    DrawCellText(b, L->GetCellRect(2), FormatTimeLength(false, 0, 0, uint32_t(s->SongLength)), true, true);
    QString artist;
    s->GetArtistName(artist);
    DrawCellText(b, L->GetCellRect(1), artist, true, true);
    // The stored rate is halved for drawing: a Rate of 8 is passed as 4.
    SongShow->DrawRating(s->Rate / 2, b, L->GetCellRect(0));
}

void TKvoMyHabitsShowPlus::PaintTopArtistRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect) {
    auto* e = static_cast<TKvoTopHitsArtistItem*>(Entry);
    // Only a positive id is looked up. As with songs, an entry whose artist cannot be found leaves
    // its row blank.
    if (e->ArtistId <= 0 || !MediaManager) return;
    TKvoArtistItem* a = MediaManager->Artists()->FindArtistById(e->ArtistId);
    if (!a) return;
    TBitmap32* b = SongShow->Buffer;
    TKvoLayout* L = TopArtistsRowLayout.get();
    BeginRow(L, Rect);
    // The flag picture is optional; without it the name keeps its indent, because the margin
    // belongs to the layout.
    if (Res && Res->Common() && !Res->Common()->ArtistFlag.Empty()) {
        const TBitmap32& f = Res->Common()->ArtistFlag;
        const QRect c = L->GetCellRect(2);
        // Centres the picture vertically. In a cell 26 high, a picture of 16 gives (26 - 16 + 1) /
        // 2.0 = 5.5, which is rounded to the even 6; dividing by 2.0 keeps the half for the
        // rounding.
        b->Draw(c.left(), c.top() + RoundHalfEven((c.height() - f.Height() + 1) / 2.0), f);
    }
    DrawCellText(b, L->GetCellRect(1), a->ArtistName(), true, true);
    DrawCellText(b, L->GetCellRect(0), QString::number(e->HitCount), true, true);
}

// The entry carries its own text and count, so unlike the other two kinds it needs no library
// lookup that could fail.
void TKvoMyHabitsShowPlus::PaintSearchHistoryRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect) {
    auto* e = static_cast<TKvoMySearchHistoryItem*>(Entry);
    TBitmap32* b = SongShow->Buffer;
    TKvoLayout* L = SearchHistoryRowLayout.get();
    BeginRow(L, Rect);
    DrawCellText(b, L->GetCellRect(1), e->KeyText, true, true);
    DrawCellText(b, L->GetCellRect(0), QString::number(e->SongCount), true, true);
}

// The cast down is valid because this class's RowItem returns nothing but habit entries or
// nullptr. The Buffer test here also covers the row painters, which use it unchecked.
void TKvoMyHabitsShowPlus::PaintRow(int Group, int Row, const QRect& Rect) {
    TKvoMyHabitsItemObject* e = static_cast<TKvoMyHabitsItemObject*>(RowItem(Group, Row));
    if (!e || !SongShow->Buffer) return;
    // The painter follows the type of the entry, whereas the header follows the type of the list.
    // Entries of any other type are drawn as plain song rows, matching the fallback header.
    if (dynamic_cast<TKvoTopHitsSongItem*>(e)) PaintTopSongRow(e, Rect);
    else if (dynamic_cast<TKvoTopHitsArtistItem*>(e)) PaintTopArtistRow(e, Rect);
    else if (dynamic_cast<TKvoMySearchHistoryItem*>(e)) PaintSearchHistoryRow(e, Rect);
    else SongShow->PaintSongRow(Rect, e->Song(), nullptr);
}
