/*
 * Draws a scrolling list of artists, each a block holding its albums and their song rows, and
 * turns mouse input into selection, drags and events. A single painter per level (artist, album,
 * song) is bound to one item after another by ForEachShownItem, which stores the item's rectangle,
 * lays the painter out and calls a visitor. Painting, hit testing and rubber-band selection are
 * visitors of that same walk, so they share one geometry. The hover tracker borrows the same
 * painters to pass clicks to their button bars and song cells, and so has to rebind them after a
 * walk. Realign sets the content height, the bar's range and the shown scope; scrolling refreshes
 * the scope alone, and the walk relies on that scope being current.
 */
#include "libraryviews/kvoartistsbrowser.h"

#include <QCursor>
#include <QFontMetrics>

#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "library/kvoalbumitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvorefitems.h"
#include "library/kvoselectedsongitem.h"
#include "library/kvosongitem.h"

using namespace kvoviews;

QString KvoSongIdsMimeType() { return QStringLiteral("application/x-zynplayer-song-ids"); }

// Packs the song ids as decimal text with commas between them: songs 7, null and 12 give "7,12".
// An empty list still sets the format, with empty data. The object is created without a parent, so
// whoever receives it owns it.
QMimeData* KvoMakeSongsDragData(const std::vector<TKvoSongItem*>& Songs) {
    auto* d = new QMimeData;
    QByteArray ids;
    for (TKvoSongItem* s : Songs) {
        if (!s) continue;
        if (!ids.isEmpty()) ids.append(',');
        ids.append(QByteArray::number(s->SongId));
    }
    d->setData(KvoSongIdsMimeType(), ids);
    return d;
}

// ---- selection holder

TKvoArtistsBrowserSelectedItems::TKvoArtistsBrowserSelectedItems(TUltraComponent* Owner)
    : TUltraComponent(Owner), FOwn(std::make_unique<TKvoSelectedSongItem>()) {}

TKvoArtistsBrowserSelectedItems::~TKvoArtistsBrowserSelectedItems() = default;

// There is no test for duplicates here: SelectItems and SelectInRect first look the song up by id
// and call this when it is not in the list. The event fires after the entry is in place, so the
// handler gets its final index.
void TKvoArtistsBrowserSelectedItems::AddSong(TKvoSongItem* Value) {
    TKvoSelectedSongItem* list = SelectedSongs();
    TKvoSelectedSongItem* e = list->NewEntry(list);
    e->SetSong(Value);
    const int i = list->AddEntry(e);
    if (OnSongAdded) OnSongAdded(this, list->AddState, e, i);
}

// The index alone decides which entry goes; an index without an entry does nothing. The event
// fires before the deletion, so the handler can still read the entry.
void TKvoArtistsBrowserSelectedItems::RemoveAt(int Index, TKvoSongItem*) {
    TKvoSelectedSongItem* list = SelectedSongs();
    TKvoSelectedSongItem* e = list->GetItem(Index);
    if (!e) return;
    if (OnSongRemoving) OnSongRemoving(this, Index, e);
    list->Delete(Index);
}

// Empties the list in one go without firing OnSongRemoving. Callers that need listeners to hear of
// each song run ClearSelectedSongs first, as TKvoArtistsBrowser::Clear does.
void TKvoArtistsBrowserSelectedItems::Clear() {
    Artist.Reset();
    Album.Reset();
    Song.Reset();
    SelectedSongs()->Clear();
}

// Compares song ids, not pointers, so two items with the same SongId both count as selected. A
// null song is never selected.
bool TKvoArtistsBrowserSelectedItems::IsSelected(const TKvoSongItem* S) const {
    return S && SelectedSongs()->IndexOfSongId(S->SongId) >= 0;
}

// ---- hover tracker

TKvoArtistsBrowserMouseOverControls::TKvoArtistsBrowserMouseOverControls(TUltraComponent* Owner)
    : TUltraItemObject(Owner), View(dynamic_cast<TKvoArtistsBrowser*>(Owner)) {}

// The painters are borrowed, not owned, and are the ones used for painting. The artist bar's
// change event is hooked so that its state can be saved with the artist under the mouse.
void TKvoArtistsBrowserMouseOverControls::SetPainters(TKvoArtistsBrowserArtist* A, TKvoArtistsBrowserAlbum* Al,
                                                      TKvoArtistsBrowserSong* S) {
    ArtistShow = A;
    AlbumShow = Al;
    SongShow = S;
    if (A) A->Buttons->OnChange = [this](TUltraComponent* Bar) { ArtistButtonsChanged(Bar); };
}

void TKvoArtistsBrowserMouseOverControls::Clear() {
    Artist.Reset();
    Album.Reset();
    Song.Reset();
}

// Rebinds the shared painter when the item differs from the remembered one. A walk leaves the
// painter on the last item it bound, so callers run Clear first: the remembered item is then null
// and even an unchanged artist is bound again. A null item just forgets the old one. The rectangle
// comes from the last walk, so the item must have been visited by it.
void TKvoArtistsBrowserMouseOverControls::SetArtist(TKvoArtistItem* Item) {
    if (Item && Item != Artist && ArtistShow) {
        ArtistShow->BindArtist(Item);
        ArtistShow->Layout();
    }
    Artist = Item;
}

void TKvoArtistsBrowserMouseOverControls::SetAlbum(TKvoAlbumItem* Item) {
    if (Item && Item != Album && AlbumShow) {
        AlbumShow->BindAlbum(Item);
        AlbumShow->Layout();
    }
    Album = Item;
}

// Set the album before the song: the row painter's Layout takes its width from the album painter,
// which has to be laid out for this song's album by then.
void TKvoArtistsBrowserMouseOverControls::SetSong(TKvoSongItem* Item) {
    if (Item && Item != Song && SongShow) {
        SongShow->BindSong(Item);
        SongShow->Layout();
    }
    Song = Item;
}

namespace {
// The bars live in host coordinates (they draw into the host's buffer).
QPoint HostPoint(const TKvoArtistsBrowser* V, const QPoint& P) { return P + QPoint(V->Left, V->Top); }
}  // namespace

// The most specific bar gets the press: the album's if an album is under the mouse, otherwise the
// artist's, and none over a song row. The bar hears of the press even between its buttons, but the
// result is true just for a hit on a button, which makes the browser skip its own selection. With
// the view at (10, 40), point (5, 6) reaches the bar as (15, 46).
bool TKvoArtistsBrowserMouseOverControls::MouseDown(TMouseButton Button, TShiftState Shift, const QPoint& P) {
    if (Song || !View) return false;
    TUltraScrollButtonsBar* bar = Album ? AlbumShow->Buttons.get() : (Artist ? ArtistShow->Buttons.get() : nullptr);
    if (!bar) return false;
    const QPoint h = HostPoint(View, P);
    const bool onButton = bar->ButtonAt(h) != nullptr;
    bar->MouseDown(Button, Shift, h.x(), h.y());
    return onButton;
}

void TKvoArtistsBrowserMouseOverControls::MouseMove(TShiftState Shift, const QPoint& P) {
    if (Song || !View) return;
    const QPoint h = HostPoint(View, P);
    if (Album) AlbumShow->Buttons->MouseMove(Shift, h.x(), h.y());
    else if (Artist) ArtistShow->Buttons->MouseMove(Shift, h.x(), h.y());
}

// Unlike a press, a release goes to the album's bar and the artist's bar alike when both items are
// set. The song painter takes the point in view coordinates, the bars in host coordinates.
void TKvoArtistsBrowserMouseOverControls::MouseUp(TMouseButton Button, TShiftState Shift, const QPoint& P,
                                                  bool CellsLive) {
    if (!View) return;
    const QPoint h = HostPoint(View, P);
    if (Song && CellsLive) SongShow->MouseUp(Button, Shift, P);
    if (Album) AlbumShow->Buttons->MouseUp(Button, Shift, h.x(), h.y());
    if (Artist) ArtistShow->Buttons->MouseUp(Button, Shift, h.x(), h.y());
}

void TKvoArtistsBrowserMouseOverControls::SetWorkPath(const QString&) {
    if (ArtistShow) ArtistShow->InitButtons();
    if (AlbumShow) AlbumShow->InitButtons();
}

// One bar serves all artists, so its state is copied into the artist under the mouse whenever it
// changes; BindArtist puts it back when that artist is bound again.
void TKvoArtistsBrowserMouseOverControls::ArtistButtonsChanged(TUltraComponent*) {
    if (Artist && ArtistShow) {
        TBarState s(ArtistShow->Buttons.get());
        Artist->StoreButtonState(&s);
    }
    if (View) View->Invalidate();
}

// ---- painter base

TKvoArtistsBrowserObject::TKvoArtistsBrowserObject(TUltraComponent* Owner)
    : TUltraComponent(Owner), Client(std::make_unique<TUltraClientArea>()) {}

TKvoArtistsBrowserObject::~TKvoArtistsBrowserObject() = default;

// The right and bottom edges lie one past the last pixel. QRect counts its corners as inside, so
// Left 10 and Width 50 give right() 60 and a width() of 51.
void TKvoArtistsBrowserObject::GetRect(QRect& Rect) const { Rect.setCoords(Left, Top, Left + Width, Top + Height); }

bool TKvoArtistsBrowserObject::IsShown() const {
    if (!View) return false;
    const int l = Left - View->ScrollLeft, t = Top - View->ScrollTop;
    // A width of 0 stands for a painter without a width of its own, which is taken to reach the
    // view's right edge.
    const int r = Width == 0 ? View->Width : l + Width;
    return TKvoArtistsBrowser::RectsMeet(QRect(QPoint(l, t), QPoint(r, t + Height)),
                                         QRect(QPoint(0, 0), QPoint(View->Width, View->Height)));
}

// QRect's width counts both edge columns: a rectangle from 10 to 59 gives Width 50, and the last
// column is Left + Width - 1.
void TKvoArtistsBrowserObject::BindRect(const QRect& R) {
    Left = R.left();
    Top = R.top();
    Width = R.width();
    Height = R.height();
}

// Item rectangles are relative to the view, but the buffer belongs to the host, so painters add
// this offset to whatever they draw.
QPoint TKvoArtistsBrowserObject::ViewPos() const { return View ? QPoint(View->Left, View->Top) : QPoint(); }
TBitmap32* TKvoArtistsBrowserObject::Buffer() const { return View ? View->PaintBuffer : nullptr; }

// The stream has no field names, so the order and number of reads must mirror SaveToStream
// exactly. Colours travel as signed integers, and the casts keep their bits: 0xFFDFDFDF is written
// as a negative number and comes back unchanged.
void TKvoArtistsBrowserObject::LoadFromStream(TUltraStream* S) {
    Left = S->ReadInteger();
    Top = S->ReadInteger();
    Width = S->ReadInteger();
    Height = S->ReadInteger();
    Client->LoadFromStream(S);
    BkColor = TColor32(S->ReadInteger());
    FocusBkColor = TColor32(S->ReadInteger());
    BorderWidth = S->ReadInteger();
}

void TKvoArtistsBrowserObject::SaveToStream(TUltraStream* S) {
    S->WriteInteger(Left);
    S->WriteInteger(Top);
    S->WriteInteger(Width);
    S->WriteInteger(Height);
    Client->SaveToStream(S);
    S->WriteInteger(int32_t(BkColor));
    S->WriteInteger(int32_t(FocusBkColor));
    S->WriteInteger(BorderWidth);
}

// ---- titles

TKvoArtistsBrowserTitle::TKvoArtistsBrowserTitle(TUltraComponent* Owner)
    : TUltraComponent(Owner), Font(std::make_unique<TUltraFont>()) {
    // The derived part does not exist yet while a base constructor runs, so this names the base
    // version outright. The derived titles call their own SetDefaults from their constructors.
    TKvoArtistsBrowserTitle::SetDefaults();
}
TKvoArtistsBrowserTitle::~TKvoArtistsBrowserTitle() = default;

void TKvoArtistsBrowserTitle::SetDefaults() {
    Font->FontName = QStringLiteral("Verdana");
    Font->FontSize = 9;
    Font->FontColor = 0;
    FocusFontColor = 0;
    BkColor = 0x00FFFFFF;
    FocusBkColor = 0x00FF0000;
    TextLeft = TextTop = 0;
    Left = Top = Width = Height = 0;
}

// Reads in the order SaveToStream writes: rectangle, font, three colours, text offsets. A field
// added to one must be added to the other at the same place.
void TKvoArtistsBrowserTitle::LoadFromStream(TUltraStream* S) {
    Left = S->ReadInteger();
    Top = S->ReadInteger();
    Width = S->ReadInteger();
    Height = S->ReadInteger();
    Font->LoadFromStream(S);
    FocusFontColor = TColor32(S->ReadInteger());
    BkColor = TColor32(S->ReadInteger());
    FocusBkColor = TColor32(S->ReadInteger());
    TextLeft = S->ReadInteger();
    TextTop = S->ReadInteger();
}

void TKvoArtistsBrowserTitle::SaveToStream(TUltraStream* S) {
    for (int v : {Left, Top, Width, Height}) S->WriteInteger(v);
    Font->SaveToStream(S);
    for (TColor32 c : {FocusFontColor, BkColor, FocusBkColor}) S->WriteInteger(int32_t(c));
    S->WriteInteger(TextLeft);
    S->WriteInteger(TextTop);
}

TKvoArtistsBrowserArtistTitle::TKvoArtistsBrowserArtistTitle(TUltraComponent* Owner) : TKvoArtistsBrowserTitle(Owner) {
    SetDefaults();
}

void TKvoArtistsBrowserArtistTitle::SetDefaults() {
    // The base version goes first because it zeroes the height and text offsets that are set
    // below.
    TKvoArtistsBrowserTitle::SetDefaults();
    Font->FontName = QStringLiteral("Verdana");
    Font->FontSize = 12;
    Font->FontColor = 0xFF7F7F7F;
    Height = 50;
    BkColor = 0xFFEFEFEF;
    FocusBkColor = 0xFFFFFFFF;
    TextLeft = 20;
    TextTop = 0;
    InfoFontSize = 9;
    ArtistTextWidth = 200;
    ActBtnLeft = ActBtnTop = 0;
}

TKvoArtistsBrowserAlbumTitle::TKvoArtistsBrowserAlbumTitle(TUltraComponent* Owner) : TKvoArtistsBrowserTitle(Owner) {
    // The font has to exist before SetDefaults runs, since that fills it in only when it is
    // present.
    YearFont = std::make_unique<TUltraFont>();
    SetDefaults();
}

void TKvoArtistsBrowserAlbumTitle::SetDefaults() {
    TKvoArtistsBrowserTitle::SetDefaults();
    Font->FontName = QStringLiteral("Verdana");
    Font->FontSize = 9;
    Font->FontColor = 0xFFEEEEEE;
    Height = TBitmap32::PointsToPixels(9) + 4;
    BkColor = 0xFF5560A6;
    FocusBkColor = 0xFF0000FF;
    TextLeft = TextTop = 2;
    if (YearFont) {
        YearFont->FontName = QStringLiteral("Verdana");
        YearFont->FontSize = 9;
        YearFont->FontColor = 0xFF7F7F7F;
        YearFont->BkColor = 0xFFFFFFFF;
    }
}

// ---- artist painter

TKvoArtistsBrowserArtist::TKvoArtistsBrowserArtist(TUltraComponent* Owner)
    : TKvoArtistsBrowserObject(Owner),
      Title(std::make_unique<TKvoArtistsBrowserArtistTitle>(this)),
      Buttons(std::make_unique<TUltraScrollButtonsBar>()),
      Cells(std::make_unique<TKvoLayout>()) {
    BorderWidth = 2;
    InitLayout();
    InitButtons();
}

TKvoArtistsBrowserArtist::~TKvoArtistsBrowserArtist() = default;

// The cells are chained from right to left: cell 0 holds the button bar, cell 1 the album count,
// and cell 2 the name in what is left. Their order matters because lcLeftOfPrevious refers to the
// cell before. In a title 600 wide the fixed parts ask for 24 + 80 + 120 + 4 = 228, leaving 372
// for the name. The title height is copied here, so a later change to it needs another call.
void TKvoArtistsBrowserArtist::InitLayout() {
    Cells->SetCellCount(3);
    const int h = Title->Height;
    TKvoLayoutCell* c = Cells->GetCell(0);
    c->Flags = lcAnchorRight | lcAnchorTop;
    c->RightMargin = 24;
    c->Width = 80;
    c->Height = h;
    c->TopMargin = 8;
    c = Cells->GetCell(1);
    c->Flags = lcLeftOfPrevious | lcAnchorTop;
    c->GapLeft = 0;
    c->Width = 120;
    c->Height = h;
    c->TopMargin = 8;
    c = Cells->GetCell(2);
    c->Flags = lcLeftOfPrevious | lcAnchorLeft | lcAnchorTop;
    c->LeftMargin = 4;
    c->Height = h;
    c->TopMargin = 8;
}

namespace {

void InitActionBar(TUltraScrollButtonsBar* Bar, TColor32 FontColor) {
    Bar->ButtonType = 0;
    Bar->Direction = 1;
    Bar->Font->FontColor = FontColor;
    // The bar is emptied first because this runs again on each SetWorkPath; otherwise the buttons
    // would pile up. Clicks are recognised by Name, so Caption can be any text.
    Bar->Buttons->Clear();
    TUltraScrollButtonItem* b = Bar->Buttons->AddButton();
    b->ID = 1;
    b->Name = QStringLiteral("Action");
    b->Caption = Text("ActionButtonTitle");
}

bool IsActionButton(const TUltraScrollButtonItem* B) {
    return B && B->Name.compare(QLatin1String("Action"), Qt::CaseInsensitive) == 0;
}

// The bar reports a click without saying whose item it was for, so the point under the cursor is
// hit-tested again and what lies there is selected before the event fires. The handler can then
// read the selection. With a handler, Pressed is cleared afterwards, so the mouse release that
// follows or is in progress no longer fires OnPressEnd.
void ActionClick(TKvoArtistsBrowser* V, const TNotifyEvent& Event) {
    if (!V) return;
    TKvoArtistItem* a = nullptr;
    TKvoAlbumItem* al = nullptr;
    TKvoSongItem* s = nullptr;
    V->HitTest(V->CursorPoint(), a, al, s);
    if (a) V->SelectArtist(a);
    if (al) V->SelectAlbum(a, al);
    if (s) V->SelectItems(a, al, s);
    if (Event) {
        Event(V);
        V->Pressed = false;
        V->ReleaseMouseCapture();
    }
}

}  // namespace

void TKvoArtistsBrowserArtist::InitButtons() {
    InitActionBar(Buttons.get(), ButtonsFontColor);
    // View is read when the click comes, not when the handler is made: the constructor calls
    // InitButtons before SetView has given the painter its view.
    Buttons->OnClick = [this](TUltraComponent*, TUltraScrollButtonItem* B) {
        if (IsActionButton(B)) ActionClick(View, View ? View->OnArtistAction : TNotifyEvent());
    };
}

// Takes the rectangle that ForEachShownItem stored in the artist and restores the artist's saved
// bar state into the shared bar. A null item leaves the old rectangle in place.
void TKvoArtistsBrowserArtist::BindArtist(TKvoArtistItem* Item) {
    Artist = Item;
    if (!Item) return;
    BindRect(Item->LayoutRect(0));
    TBarState s(Buttons.get());
    Item->ApplyButtonState(&s);
}

// Adds the title, both borders, BottomSpace and the height of each album. Album references that
// resolve to nothing add 0, in step with the walk, which skips them. With a title of 50, a border
// of 2 and albums of 300 and 250 this is 50 + 4 + 550 = 604, plus BottomSpace. A missing artist
// counts as 0.
int TKvoArtistsBrowserArtist::GetArtistHeight(int ArtistIndex) {
    if (!View || !View->MediaManager) return 0;
    TKvoArtistItem* a = View->MediaManager->Artists()->GetArtist(ArtistIndex);
    if (!a) return 0;
    int h = Title->Height + BottomSpace + 2 * BorderWidth;
    TKvoArtistsBrowserAlbum* al = View->Painters->AlbumShow;
    for (int j = 0; j < a->GetAlbumCount(); ++j) {
        auto* ref = dynamic_cast<TKvoRefAlbumItem*>(a->GetItem(j));
        if (TKvoAlbumItem* album = ref ? ref->FindAlbumItem() : nullptr) h += al->GetAlbumHeightOf(album);
    }
    return h;
}

// Sums the heights of the artists before N, so artist 0 is at 0. The result is a content position,
// from which ScrollTop is not yet taken off. Its cost grows with N and with the albums of those
// artists.
int TKvoArtistsBrowserArtist::GetArtistTop(int N) {
    int t = 0;
    for (int i = 0; i < N; ++i) t += GetArtistHeight(i);
    return t;
}

int TKvoArtistsBrowserArtist::TitleLineHeight() {
    const TUltraFont* f = Title->Font.get();
    const QString key = QStringLiteral("%1/%2/%3").arg(f->FontName).arg(f->FontSize).arg(int(f->FontStyles));
    // Asked for every artist the layout walk binds: measured once per font.
    if (key != FLineHeightFont) {
        TBitmap32 canvas;
        f->ApplyTo(&canvas);
        // Paint switches the same styles off before it draws the name, so the line is measured as
        // it will appear.
        canvas.Font.Bold = canvas.Font.Italic = canvas.Font.Underline = canvas.Font.StrikeOut = false;
        FLineHeight = QFontMetrics(TBitmap32::MakeFont(canvas.Font)).height();
        FLineHeightFont = key;
    }
    return FLineHeight;
}

QRect TKvoArtistsBrowserArtist::TitleRect() const {
    return QRect(QPoint(Title->Left, Title->Top),
                 QPoint(Title->Left + Title->Width - 1, Title->Top + Title->Height - 1));
}

// The title is placed before the cells because its rectangle is their container, and the cells
// before the bar, which fills cell 0. The painter must already be bound, since all positions start
// from Left and Top.
void TKvoArtistsBrowserArtist::Layout() {
    Client->Set(Left + BorderWidth, Top + BorderWidth, Width - 2 * BorderWidth, Height - 2 * BorderWidth);
    Title->Left = Left + BorderWidth;
    Title->Top = Top + BorderWidth;
    Title->Width = Width;
    Cells->SetContainer(TitleRect());
    // The name's line is as high as the font's own line, descenders
    // included: the font's pixel size alone is the height of its letters
    // above the baseline and below, less what hangs under "j" and "g".
    FontPixelHeight = std::max(TBitmap32::PointsToPixels(Title->Font->FontSize), TitleLineHeight());
    // Centres the text line in the title: a line of 20 in a title of 50 starts 15 down. Name,
    // count and bar all use this offset.
    TextOffset = (Title->Height - FontPixelHeight) / 2;
    // From here on the client area begins under the title; ForEachShownItem puts the first album
    // at this Top plus BorderWidth.
    Client->Top += Title->Height;
    const QRect c0 = Cells->GetCellRect(0);
    const QPoint v = ViewPos();
    // The bar draws straight into the host's buffer, so the view's position is added to its place.
    // It starts level with the text and ends at the bottom of the cell; LayoutButtons comes last,
    // once the size is set.
    Buttons->Bitmap = Buffer();
    Buttons->Left = c0.left() + v.x();
    Buttons->Top = c0.top() + TextOffset + Title->TextTop + v.y();
    Buttons->Width = c0.width() + 1;
    Buttons->Height = c0.bottom() - (c0.top() + TextOffset + Title->TextTop) + 1;
    Buttons->LayoutButtons();
}

void TKvoArtistsBrowserArtist::Paint() {
    TBitmap32* b = Buffer();
    if (!b || !Artist) return;
    const QPoint v = ViewPos();
    const int x = v.x() + Left, y = v.y() + Top;
    // The current artist is recognised by identity with the selected one, and its whole block
    // takes the focus colour. The albums are painted over it later in the walk.
    const bool current = View && View->Selection->Artist == Artist;
    b->FillRect(x, y, x + Width - 1, y + Height - 1, current ? Title->FocusBkColor : Title->BkColor);
    Title->Font->ApplyTo(b);
    b->Font.Bold = b->Font.Italic = b->Font.Underline = b->Font.StrikeOut = false;
    auto textCell = [&](int Cell) {
        QRect c = Cells->GetCellRect(Cell).translated(v);
        // Only the name is indented: the count keeps its whole cell.
        if (Cell == 2) c.setLeft(c.left() + Title->TextLeft + NameIndent);
        c.setTop(c.top() + TextOffset + Title->TextTop);
        c.setHeight(FontPixelHeight);
        return c;
    };
    if (!NameHidden) {
        const QRect c = textCell(2);
        if (c.width() > 0) b->TextOut(c, Qt::AlignLeft | Qt::AlignTop, Artist->ArtistName());
    }
    // From here the smaller info size applies; the name above has already been drawn with the
    // title's own size.
    b->Font.PixelSize = TBitmap32::PointsToPixels(Title->InfoFontSize);
    const QRect c1 = textCell(1);
    if (c1.width() > 0)
        b->TextOut(c1, Qt::AlignLeft | Qt::AlignTop, Text("ArtistInfoFmtStr").arg(Artist->GetAlbumCount()));
    Buttons->Bitmap = b;
    Buttons->Paint();
}

// Expects the painter to be bound to the artist under the point and lays it out afresh, so that
// the title rectangle belongs to that artist. It does not test the block itself: any point outside
// the title yields bhaArtist, so the caller checks the outer rectangle first.
int TKvoArtistsBrowserArtist::HitTest(const QPoint& P) {
    Layout();
    return TKvoArtistsBrowser::PointIn(P, TitleRect()) ? bhaArtistTitle : bhaArtist;
}

// ---- album picture

TKvoArtistsBrowserAlbumPicture::TKvoArtistsBrowserAlbumPicture(TUltraComponent* Owner)
    : TKvoArtistsBrowserObject(Owner) {
    BorderWidth = 20;
}

const TBitmap32* TKvoArtistsBrowserAlbumPicture::Border() const {
    const TKvoMediaShowResource* r = View ? View->Res : nullptr;
    if (!r || !r->Artist() || r->Artist()->AlbumBorder.Empty()) return nullptr;
    return &r->Artist()->AlbumBorder;
}

// A border image fixes the size for all albums, whatever the size of their covers. Without one the
// cover set at the moment decides, and without either the size is 100.
int TKvoArtistsBrowserAlbumPicture::CoverWidth() const {
    if (const TBitmap32* b = Border()) return b->Width();
    if (Cover && !Cover->Empty()) return Cover->Width();
    return 100;
}

int TKvoArtistsBrowserAlbumPicture::CoverHeight() const {
    if (const TBitmap32* b = Border()) return b->Height();
    if (Cover && !Cover->Empty()) return Cover->Height();
    return 100;
}

// Falls back in steps: the album's cover, then a default cover picked by AlbumId, then a drawn
// box. With CoverDrawSmarted set, a missing cover draws nothing, since GetCoverAreaHeightOf
// reserves no room for an album without one.
void TKvoArtistsBrowserAlbumPicture::Paint() {
    TBitmap32* b = Buffer();
    if (!b) return;
    const QPoint v = ViewPos();
    const TBitmap32* pic = Cover && !Cover->Empty() ? Cover : nullptr;
    if (!pic) {
        if (CoverDrawSmarted) return;
        pic = DefaultCoverFor(View ? View->Res : nullptr, AlbumId);
    }
    const int x = v.x() + Left, y = v.y() + Top;
    if (pic) {
        const TBitmap32* border = Border();
        // Centres the cover in the border: a border 140 wide around a cover 100 wide gives an
        // offset of 20. The border is drawn after the cover so that it lies on top of the cover's
        // edges.
        int dx = 0, dy = 0;
        if (border) {
            dx = (border->Width() - pic->Width()) / 2;
            dy = (border->Height() - pic->Height()) / 2;
        }
        b->Draw(x + dx, y + dy, *pic);
        if (border) b->Draw(x, y, *border);
        return;
    }
    const int x2 = x + DefaultWidth - 1, y2 = y + DefaultHeight - 1;
    b->HorzLine(x, y, x2, 0xFF7F7F7F);
    b->HorzLine(x, y2, x2, 0xFF7F7F7F);
    b->VertLine(x, y, y2, 0xFF7F7F7F);
    b->VertLine(x2, y, y2, 0xFF7F7F7F);
    b->FillRect(x + 1, y + 1, x2, y2, 0xFFFFFFFF);
}

// ---- album painter

TKvoArtistsBrowserAlbum::TKvoArtistsBrowserAlbum(TUltraComponent* Owner)
    : TKvoArtistsBrowserObject(Owner),
      ArtistPainter(dynamic_cast<TKvoArtistsBrowserArtist*>(Owner)),
      SongProperty(std::make_unique<TKvoArtistsBrowserSongProperty>()),
      Title(std::make_unique<TKvoArtistsBrowserAlbumTitle>(this)),
      Picture(std::make_unique<TKvoArtistsBrowserAlbumPicture>(this)),
      Buttons(std::make_unique<TUltraScrollButtonsBar>()) {
    BorderWidth = 2;
    FocusBkColor = 0xFFC8C0FF;
    InitButtons();
}

TKvoArtistsBrowserAlbum::~TKvoArtistsBrowserAlbum() = default;

// The picture is a painter with a view of its own; without this its Buffer would be null and its
// Paint would return at once.
void TKvoArtistsBrowserAlbum::SetView(TKvoArtistsBrowser* Value) {
    View = Value;
    Picture->SetView(Value);
}

void TKvoArtistsBrowserAlbum::InitButtons() {
    InitActionBar(Buttons.get(), ButtonsFontColor);
    Buttons->OnClick = [this](TUltraComponent*, TUltraScrollButtonItem* B) {
        if (IsActionButton(B)) ActionClick(View, View ? View->OnAlbumAction : TNotifyEvent());
    };
}

// Binds geometry and bar state but does not fetch the cover. Paint does that through LoadCover, so
// hit testing and hovering do not ask for images.
void TKvoArtistsBrowserAlbum::BindAlbum(TKvoAlbumItem* Item) {
    Album = Item;
    if (!Item) return;
    BindRect(Item->LayoutRect(0));
    Picture->AlbumId = Item->AlbumId;
    TBarState s(Buttons.get());
    Item->ApplyButtonState(&s);
}

// The picture's border counts twice, above and below: a height of 100 with a border of 20 takes
// 140, plus CoverSpace. In smart mode a null album is treated like one without a cover and takes
// 0.
int TKvoArtistsBrowserAlbum::GetCoverAreaHeightOf(TKvoAlbumItem* A) {
    if (Picture->CoverDrawSmarted && (!A || !A->HasCover())) return 0;
    return Picture->CoverHeight() + 2 * Picture->BorderWidth + CoverSpace;
}

// Reserves the room for what Layout and the song walk place: the 8 pixels above the title, the
// title, the cover area, the song header and one row plus RowGap per song. Ten songs of height 24
// with a gap of 2 add 260. Change it together with Layout, because scrolling and the shown scope
// are built on these heights.
int TKvoArtistsBrowserAlbum::GetAlbumHeightOf(TKvoAlbumItem* A) {
    const int header = View ? View->SongRowPainter->SongHeaderHeight : 24;
    int h = Title->Height + 8 + Picture->BorderWidth + header + 2 * RowGap + GetCoverAreaHeightOf(A);
    const int n = A ? A->GetSongCount() : 0;
    if (n > 0) h += n * (SongProperty->Height + RowGap);
    return h + BottomSpace + 2 * BorderWidth;
}

namespace {
// An artist holds references to albums, not the albums themselves, so the entry is resolved
// through FindAlbumItem. A miss at any step gives null.
TKvoAlbumItem* AlbumAt(TKvoArtistsBrowser* V, int ArtistIndex, int AlbumIndex) {
    if (!V || !V->MediaManager) return nullptr;
    TKvoArtistItem* a = V->MediaManager->Artists()->GetArtist(ArtistIndex);
    auto* ref = a ? dynamic_cast<TKvoRefAlbumItem*>(a->GetItem(AlbumIndex)) : nullptr;
    return ref ? ref->FindAlbumItem() : nullptr;
}
}  // namespace

// Indexes that lead to no album give the height of an album without songs, not 0.
int TKvoArtistsBrowserAlbum::GetAlbumHeight(int ArtistIndex, int AlbumIndex) {
    return GetAlbumHeightOf(AlbumAt(View, ArtistIndex, AlbumIndex));
}

int TKvoArtistsBrowserAlbum::GetCoverAreaHeight(int ArtistIndex, int AlbumIndex) {
    return GetCoverAreaHeightOf(AlbumAt(View, ArtistIndex, AlbumIndex));
}

QRect TKvoArtistsBrowserAlbum::TitleRect() const {
    return QRect(QPoint(Title->Left, Title->Top),
                 QPoint(Title->Left + Title->Width - 1, Title->Top + Title->Height - 1));
}

QRect TKvoArtistsBrowserAlbum::PictureRect() const {
    return QRect(QPoint(Picture->Left, Picture->Top),
                 QPoint(Picture->Left + Picture->Width - 1, Picture->Top + Picture->Height - 1));
}

// Works from the top down, each part placed from the one before: client, title, picture, info
// lines, song header, rows. Positions are relative to the view except those of the bar, which get
// the view's position added. The song painter and the walk read RowLeft, RowWidth and FirstRowTop,
// so this has to run for an album before its rows are visited.
void TKvoArtistsBrowserAlbum::Layout() {
    Client->Set(Left + BorderWidth, Top + BorderWidth, Width - 2 * BorderWidth, Height - 2 * BorderWidth);
    const int clientRight = Client->Left + Client->Width - 1;
    Title->Left = Client->Left + Picture->BorderWidth;
    Title->Top = Client->Top + 8;
    Title->Width = Client->Width - Title->Left;
    Picture->Left = Client->Left + Picture->BorderWidth + PictureOffset;
    Picture->Top = Title->Top + Title->Height + Picture->BorderWidth;
    Picture->Width = Picture->CoverWidth();
    Picture->Height = Picture->CoverHeight();
    InfoLeft = Picture->Left + Picture->Width + InfoGap;
    InfoRight = clientRight;
    InfoTop = Picture->Top + 8;
    LineHeight = TBitmap32::PointsToPixels(Title->YearFont->FontSize) + 10;
    InfoBottom = InfoTop + 3 * LineHeight;
    // The labels are measured in the font they are drawn with (bold).
    TBitmap32 measure;
    // The widest of the three labels sets the column where all values start, with 20 pixels
    // between, so the values line up whatever the labels say.
    Title->YearFont->ApplyTo(&measure);
    measure.Font.Bold = true;
    int w = 0;
    for (const char* k : {"AlbumArtistTitle", "AlbumAlbumTitle", "AlbumReleaseDate"})
        w = std::max(w, measure.TextWidth(Text(k)));
    LabelWidth = w + 20;
    const int header = View ? View->SongRowPainter->SongHeaderHeight : 24;
    HeaderLeft = RowIndent;
    HeaderTop = Title->Top + Title->Height + Picture->Height + Picture->BorderWidth + RowGap - 1 + HeaderSpace;
    HeaderRight = clientRight;
    // This bottom is one past the header's last line, which is why Paint passes HeaderBottom - 1.
    // With HeaderTop 200, a header of 24 and a RowGap of 2, HeaderBottom is 224 and FirstRowTop
    // 226; the walk adds one more gap and puts the first song at 228.
    HeaderBottom = HeaderTop + header;
    RowLeft = RowIndent;
    FirstRowTop = HeaderBottom + RowGap;
    RowRight = clientRight;
    RowsHeight = Client->Height - FirstRowTop - RowGap - 1;
    RowWidth = RowRight - RowLeft + 1;
    const TKvoMediaShowResource* r = View ? View->Res : nullptr;
    if (r && r->Common() && !r->Common()->AlbumActBtn.Empty()) {
        const TBitmap32& p = r->Common()->AlbumActBtn;
        Title->ActBtnTop = RoundHalfEven((Title->Height - p.Height()) / 2.0);
        Title->ActBtnLeft = Title->Width - p.Width() - 16;
    }
    const QPoint v = ViewPos();
    const int bh = TBitmap32::PointsToPixels(Buttons->Font->FontSize) + 4;
    Buttons->Bitmap = Buffer();
    Buttons->Left = Title->Left + 4 + v.x();
    Buttons->Height = bh;
    Buttons->Top = Title->Top + Title->Height - bh + 2 + v.y();
    Buttons->Width = Title->Width - 48;
    Buttons->LayoutButtons();
}

void TKvoArtistsBrowserAlbum::LoadCover() {
    // The painter is shared, so the cover of the album painted before must go first, or an album
    // without one would show it. The picture just borrows FCover, which this painter keeps.
    Picture->Cover = nullptr;
    if (!Album || !Album->HasCover()) return;
    const QImage img = Album->CoverImage();
    if (Album->CoverLoaded() && !img.isNull()) {
        FCover.SetImage(img);
        FCover.DrawMode = dmBlend;
        Picture->Cover = &FCover;
    }
}

// Relies on Layout having run for the bound album. The block is filled first, then come the cover,
// title, info lines, song header and bar; the song rows follow as separate visits.
void TKvoArtistsBrowserAlbum::Paint() {
    TBitmap32* b = Buffer();
    if (!b || !Album) return;
    const QPoint v = ViewPos();
    const bool current = View && View->Selection->Album == Album;
    b->FillRect(v.x() + Left, v.y() + Top, v.x() + Left + Width, v.y() + Top + Height,
                current ? FocusBkColor : BkColor);
    LoadCover();
    Picture->Paint();
    Title->Font->ApplyTo(b);
    b->Font.Bold = false;
    const QRect t = TitleRect().translated(v);
    b->FillRect(t.left(), t.top(), t.right(), t.bottom(), Title->BkColor);
    QRect nameRect(QPoint(t.left() + 8, t.top()), QPoint(t.right() - 1, t.bottom() - 1));
    if (nameRect.width() > 0)
        b->TextOut(nameRect, Qt::AlignLeft | Qt::AlignVCenter, ShortenToWidth(b, Album->AlbumName(), nameRect.width()));
    Title->YearFont->ApplyTo(b);
    QString artist;
    if (ArtistPainter && ArtistPainter->Artist) artist = ArtistPainter->Artist->ArtistName();
    // The year 1900 stands for an unknown date: an invalid release date is turned into 1900, and
    // 1900 is shown as the NullReleaseDate text.
    const int year = Album->ReleaseDate.isValid() ? Album->ReleaseDate.year() : 1900;
    const struct {
        const char* Label;
        QString Value;
        bool Shorten;
    } lines[3] = {{"AlbumArtistTitle", artist, true},
                  {"AlbumAlbumTitle", Album->AlbumName(), true},
                  {"AlbumReleaseDate", year == 1900 ? Text("NullReleaseDate") : QString::number(year), false}};
    for (int k = 0; k < 3; ++k) {
        const int x = v.x() + InfoLeft, y = v.y() + InfoTop + k * LineHeight;
        const QRect line(QPoint(x, y), QPoint(v.x() + InfoRight, y + LineHeight - 1));
        // In a narrow view the info column can end up with no width; the line, or just its value,
        // is then skipped.
        if (line.width() <= 0) continue;
        b->Font.Bold = true;
        b->TextOut(line, Qt::AlignLeft | Qt::AlignVCenter, Text(lines[k].Label));
        // Bold goes off before the value is shortened, because ShortenToWidth is given this buffer
        // and the text must fit in the font it is drawn with.
        b->Font.Bold = false;
        QRect value = line;
        value.setLeft(x + LabelWidth);
        if (value.width() <= 0) continue;
        b->TextOut(value, Qt::AlignLeft | Qt::AlignVCenter,
                   lines[k].Shorten ? ShortenToWidth(b, lines[k].Value, value.width()) : lines[k].Value);
    }
    if (View) {
        TKvoMediaSongShowEx* p = View->SongRowPainter.get();
        // The row painter takes content positions, so the scroll offset is added to the rectangle
        // and also to ShowX and ShowY, and cancels out. With HeaderTop 200, ScrollTop 500 and the
        // view at 40, the rectangle starts at 700 and ShowY is 460; the difference, 240, is the
        // line in the host's buffer.
        p->ShowX = View->ScrollLeft - v.x();
        p->ShowY = View->ScrollTop - v.y();
        p->Buffer = b;
        p->Res = View->Res;
        p->PaintSongHeader(QRect(QPoint(HeaderLeft + View->ScrollLeft, HeaderTop + View->ScrollTop),
                                 QPoint(HeaderRight + View->ScrollLeft, HeaderBottom - 1 + View->ScrollTop)));
    }
    Buttons->Bitmap = b;
    Buttons->Paint();
}

// The caller has already found the point inside this album. The layout is refreshed for the bound
// album, then title and picture are tried; everything else, song rows included, is bhaAlbum here,
// and a later song visit may replace that.
int TKvoArtistsBrowserAlbum::HitTest(const QPoint& P) {
    Layout();
    if (TKvoArtistsBrowser::PointIn(P, TitleRect())) return bhaAlbumTitle;
    if (TKvoArtistsBrowser::PointIn(P, PictureRect())) return bhaAlbumPicture;
    return bhaAlbum;
}

// ---- song painter

TKvoArtistsBrowserSong::TKvoArtistsBrowserSong(TUltraComponent* Owner)
    : TKvoArtistsBrowserObject(Owner),
      AlbumPainter(dynamic_cast<TKvoArtistsBrowserAlbum*>(Owner)),
      ItemData(std::make_unique<TUltraListShowItemData>()) {
    BorderWidth = 4;
}

TKvoArtistsBrowserSong::~TKvoArtistsBrowserSong() = default;

void TKvoArtistsBrowserSong::BindSong(TKvoSongItem* Item) {
    Song = Item;
    if (Item) BindRect(Item->LayoutRect(0));
}

int TKvoArtistsBrowserSong::GetRowHeight() const { return AlbumPainter ? AlbumPainter->SongProperty->Height : 26; }

// The width comes from the album painter's last Layout, so that one has to be laid out for this
// song's album first.
void TKvoArtistsBrowserSong::Layout() {
    if (Song && AlbumPainter) Width = AlbumPainter->RowWidth;
}

void TKvoArtistsBrowserSong::Paint() {
    TBitmap32* b = Buffer();
    if (!b || !Song || !View) return;
    TKvoMediaSongShowEx* p = View->SongRowPainter.get();
    const QPoint v = ViewPos();
    // The offsets are set for each row because the row painter is shared with the album header;
    // the scroll offset cancels out as it does there.
    p->ShowX = View->ScrollLeft - v.x();
    p->ShowY = View->ScrollTop - v.y();
    p->Buffer = b;
    p->Selected = View->Selection->IsSelected(Song.Get());
    p->Res = View->Res;
    const QRect r(QPoint(Left + View->ScrollLeft, Top + View->ScrollTop),
                  QPoint(Left + Width - 1 + View->ScrollLeft, Top + Height - 1 + View->ScrollTop));
    p->PaintSongRow(r, Song.Get(), nullptr);
}

void TKvoArtistsBrowserSong::MouseUp(TMouseButton Button, TShiftState Shift, const QPoint& P) {
    if (!View || !Song) return;
    // The row's rectangle and the point are both relative to the view, so the row painter can tell
    // which cell was clicked.
    ItemData->ShowX = Left;
    ItemData->ShowY = Top;
    ItemData->ShowWidth = Width;
    ItemData->ShowHeight = Height;
    ItemData->DataObject = Song.Get();
    View->SongRowPainter->SongRowMouseUp(Button, Shift, ItemData.get(), P.x(), P.y());
    // The song is the row's only for this click.
    ItemData->DataObject = nullptr;
}

// ---- painter holder

TKvoArtistsBrowsererItems::TKvoArtistsBrowsererItems(TKvoArtistsBrowser* View) : TUltraComponent(View) {
    // Each painter is made with the one above it as its owner: the album painter finds its artist
    // painter, and the song painter its album painter, by casting that owner. The list order,
    // artist, album, song, is also the order in the stream.
    auto* a = new TKvoArtistsBrowserArtist(View);
    auto* al = new TKvoArtistsBrowserAlbum(a);
    auto* s = new TKvoArtistsBrowserSong(al);
    for (TKvoArtistsBrowserObject* o : std::initializer_list<TKvoArtistsBrowserObject*>{a, al, s}) {
        o->SetView(View);
        FList.emplace_back(o);
    }
    ArtistShow = a;
    AlbumShow = al;
    SongShow = s;
}

// Releases from the back, so the song painter goes before the album painter that owns it, and that
// one before the artist painter.
TKvoArtistsBrowsererItems::~TKvoArtistsBrowsererItems() {
    while (!FList.empty()) FList.pop_back();
}

void TKvoArtistsBrowsererItems::SetWorkPath(const QString&) {
    ArtistShow->InitButtons();
    AlbumShow->InitButtons();
}

void TKvoArtistsBrowsererItems::LoadFromStream(TUltraStream* S) {
    for (auto& o : FList) o->LoadFromStream(S);
}

void TKvoArtistsBrowsererItems::SaveToStream(TUltraStream* S) {
    for (auto& o : FList) o->SaveToStream(S);
}

// ---- the browser

TKvoArtistsBrowser::TKvoArtistsBrowser(TUltraComponent* Owner) : TUltraControl(Owner) {
    WheelLength = 64;
    CursorPosition = std::make_unique<TKvoArtistsBrowserCursorPosition>(this);
    Selection = std::make_unique<TKvoArtistsBrowserSelectedItems>(this);
    Painters = std::make_unique<TKvoArtistsBrowsererItems>(this);
    Scope = std::make_unique<TKvoArtistsBrowserScope>(this);
    MouseOver = std::make_unique<TKvoArtistsBrowserMouseOverControls>(this);
    SongRowPainter = std::make_unique<TKvoMediaSongShowEx>();
    // Needs the painters made above, as LoadFormats does. Hovering and painting thus share the
    // same three objects.
    MouseOver->SetPainters(Painters->ArtistShow, Painters->AlbumShow, Painters->SongShow);
    LoadFormats();
}

void TKvoArtistsBrowser::LoadFormats() {
    std::unique_ptr<TUltraRegIniFile> ini = OpenMediaShowFormats();
    const QString g = QStringLiteral("ArtistsGeneral");
    auto colour = [&](const char* Key, TColor32 Def) {
        // Without a formats file the built-in default stands. The cast to int and back leaves the
        // colour's bits as they were, alpha included.
        return ini ? TColor32(ini->ReadSectionInteger(g, QLatin1String(Key), int(Def))) : Def;
    };
    BackgroundColor = colour("BackgroundColor", 0xFFFFFFFF);
    TKvoArtistsBrowserArtist* artist = Painters->ArtistShow;
    artist->Title->BkColor = colour("ArtistTitleBkColor", 0xFFEFEFEF);
    artist->Title->FocusBkColor = colour("ArtistTitleFocusBkColor", 0xFFFFFFFF);
    artist->Title->Font->FontColor = colour("ArtistTitleFontColor", 0xFF7F7F7F);
    // The colour is kept twice: InitButtons uses the field whenever it rebuilds the bar, while the
    // font below changes the bar that exists now.
    artist->ButtonsFontColor = colour("ArtistButtonsFontColor", 0x00800000);
    artist->Buttons->Font->FontColor = artist->ButtonsFontColor;
    TKvoArtistsBrowserAlbum* album = Painters->AlbumShow;
    album->BkColor = colour("AlbumBkColor", 0xFFDFDFDF);
    album->FocusBkColor = colour("AlbumFocusBkColor", 0xFFC8C0FF);
    album->Title->BkColor = colour("AlbumTitleBkColor", 0xFF5560A6);
    album->Title->Font->FontColor = colour("AlbumTitleFontColor", 0xFFEEEEEE);
    album->Title->YearFont->FontColor = colour("AlbumInfoFontColor", 0xFF7F7F7F);
    album->ButtonsFontColor = colour("AlbumButtonsFontColor", 0xFFFFFFFF);
    album->Buttons->Font->FontColor = album->ButtonsFontColor;
}

// The row painter is reloaded before Realign because album heights include its SongHeaderHeight.
void TKvoArtistsBrowser::ReloadFormats() {
    LoadFormats();
    SongRowPainter->ReloadFormats();
    Realign();
    Invalidate();
}

// The bar's connection goes first: its context is the bar, not this object, so a bar that lives on
// would otherwise still call the handler that captured this. The hover tracker goes before the
// painters it borrows.
TKvoArtistsBrowser::~TKvoArtistsBrowser() {
    QObject::disconnect(FBarConnection);
    MouseOver.reset();
    Selection.reset();
    Scope.reset();
    Painters.reset();
    CursorPosition.reset();
    SongRowPainter.reset();
}

// The right and bottom edges do not belong to the rectangle. Neighbouring blocks share an edge
// row, and this gives that row to the lower block alone. QRect(0, 0, 10, 10) has right() 9, so x
// from 0 to 8 is inside.
bool TKvoArtistsBrowser::PointIn(const QPoint& P, const QRect& R) {
    return R.left() <= P.x() && P.x() < R.right() && R.top() <= P.y() && P.y() < R.bottom();
}

// Edges that just touch do not meet: one rectangle with bottom 100 and another with top 100 give
// false, and so does a rectangle whose left equals its right.
bool TKvoArtistsBrowser::RectsMeet(const QRect& A, const QRect& B) {
    return std::max(A.left(), B.left()) < std::min(A.right(), B.right()) &&
           std::max(A.top(), B.top()) < std::min(A.bottom(), B.bottom());
}

void TKvoArtistsBrowser::AttachScrollBar(QScrollBar* Bar) {
    // Only our own connection goes: the bar is shared with the list browser,
    // and Qt keeps connections of its own on it (the style sheet's cache
    // hears of the bar's end through one).
    QObject::disconnect(FBarConnection);
    ScrollBar = Bar;
    if (!Bar) return;
    Bar->setOrientation(Qt::Vertical);
    // The handler is called from Qt's signal delivery, which exceptions must not pass through, so
    // they are logged here.
    FBarConnection = QObject::connect(Bar, &QScrollBar::valueChanged, Bar, [this](int) {
        try {
            ScrollBarChange();
        } catch (const std::exception& e) {
            qWarning("artist browser scrolling failed: %s", e.what());
        }
    });
}

int TKvoArtistsBrowser::GetContentHeight() {
    if (!MediaManager) return 0;
    int h = 0;
    const int n = MediaManager->Artists()->GetArtistCount();
    for (int i = 0; i < n; ++i) h += Painters->ArtistShow->GetArtistHeight(i);
    return h;
}

void TKvoArtistsBrowser::UpdateBar() {
    if (!ScrollBar) return;
    // A new range can move the bar's value and emit valueChanged; blocked, that cannot alter
    // ScrollTop in the middle of a layout.
    const QSignalBlocker block(ScrollBar.data());
    // The largest value puts the end of the content at the bottom of the view: 5000 of content in
    // a view of 600 gives 4400. Content that fits gives 0.
    ScrollBar->setRange(0, std::max(0, ContentHeight - Height));
    ScrollBar->setSingleStep(16);
    ScrollBar->setPageStep(std::max(1, Height));
}

// Order matters: the heights give the bar its range, and the range must be set before the value,
// which would otherwise be cut to the old range. Realigning makes ScrollBarChange ignore the
// signal from setValue. It is cleared on an exception too, or the bar would have no effect from
// then on.
void TKvoArtistsBrowser::Realign() {
    Realigning = true;
    try {
        Client->Set(Margin->Left, Margin->Top, Width - Margin->Left - Margin->Right,
                    Height - Margin->Top - Margin->Bottom);
        ContentHeight = GetContentHeight();
        UpdateBar();
        UpdateShowScope();
        if (ScrollBar) ScrollBar->setValue(ScrollTop);
    } catch (...) {
        Realigning = false;
        throw;
    }
    Realigning = false;
}

// Finds the run of artists that touch the view, in content positions. An artist counts if its top
// or its bottom is in view, or if it covers the view on both sides. With heights 300, 400 and 600,
// ScrollTop 500 and Height 400, the tops are 0, 300 and 700, so artists 1 and 2 are shown, ShowTop
// is 300 and ShowBottom 1300.
void TKvoArtistsBrowser::UpdateShowScope() {
    TUltraShowScope* s = Scope->ShowScope.get();
    s->StartIndex = s->EndIndex = -1;
    s->ShowTop = 0;
    s->ShowBottom = 0;
    if (!MediaManager) return;
    const int n = MediaManager->Artists()->GetArtistCount();
    const int S = ScrollTop, H = Height;
    int T = 0, top = 0, bottom = 0;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int h = Painters->ArtistShow->GetArtistHeight(i);
        const bool shown = (S <= T && T < S + H) || (S < T + h && T + h <= S + H) || (T < S && T + h > S + H);
        if (shown) {
            if (!any) {
                s->StartIndex = i;
                top = T;
                bottom = T;
            }
            s->EndIndex = i;
            bottom += h;
            any = true;
        } else if (any) {
            // The artists lie one below the other, so once one is out of view after a shown one,
            // the rest are too.
            break;
        }
        T += h;
    }
    s->ShowTop = any ? top : T;
    s->ShowBottom = any ? bottom : 0;
}

// Clamps the offset so the content's end stays at the view's bottom: 1000 of content in a view of
// 400 turns 700 into 600. Content shorter than the view gives 0. If the bar's value differs,
// setting it leads through its signal to ScrollBarChange, which updates the scope and repaints;
// otherwise that is done here.
void TKvoArtistsBrowser::ScrollTo(int Offset) {
    if (!MediaManager) return;
    int v = Offset;
    if (v < 0) v = 0;
    else if (v != 0 && ContentHeight > 0 && ContentHeight < v + Height) v = ContentHeight - Height;
    ScrollTop = std::max(v, 0);
    if (ScrollBar && ScrollBar->value() != ScrollTop) {
        ScrollBar->setValue(ScrollTop);
    } else {
        UpdateShowScope();
        Invalidate();
    }
}

void TKvoArtistsBrowser::ScrollBarChange() {
    if (Realigning || !ScrollBar) return;
    int v = ScrollBar->value();
    if (v > ContentHeight - Height) v = ContentHeight - Height;
    ScrollTop = std::max(v, 0);
    UpdateShowScope();
    Invalidate();
}

// Just the sign of Lines counts: positive scrolls up by WheelLength, anything else down. If the
// content is shorter than the view the limit is negative, and ScrollTo turns it into 0.
void TKvoArtistsBrowser::MouseWheel(int Lines) {
    int v = Lines > 0 ? ScrollTop - WheelLength : ScrollTop + WheelLength;
    v = std::max(v, 0);
    v = std::min(v, ContentHeight - Height);
    ScrollTo(v);
}

bool TKvoArtistsBrowser::IsRectVisible(const QRect& Rect) const { return RectsMeet(Rect, Client->GetRect()); }

// Visits each shown artist, then its visible albums, each followed by its visible songs, with null
// for the levels below the item visited. The matching painter is bound and laid out at each call.
// Returning false for an artist ends the walk, for an album it skips the rest of that artist's
// albums, and for a song it skips the rest of that album's songs.
void TKvoArtistsBrowser::ForEachShownItem(const TKvoArtistsBrowserVisitFunc& Visit) {
    const TUltraShowScope* s = Scope->ShowScope.get();
    if (!Visit || s->StartIndex < 0 || !MediaManager) return;
    TKvoArtistsBrowserArtist* AS = Painters->ArtistShow;
    TKvoArtistsBrowserAlbum* ALS = Painters->AlbumShow;
    TKvoArtistsBrowserSong* SS = Painters->SongShow;
    // Turns the content position into one relative to the view; it is negative when the first
    // artist starts above it, as with ShowTop 300 and ScrollTop 500, which give -200.
    int T = s->ShowTop - ScrollTop;
    for (int i = s->StartIndex; i <= s->EndIndex; ++i) {
        TKvoArtistItem* a = MediaManager->Artists()->GetArtist(i);
        if (!a) continue;
        const int h = AS->GetArtistHeight(i);
        const QRect ar(QPoint(Client->Left, T), QPoint(Client->Left + Client->Width - 1, T + h - 1));
        // Stored before binding because BindArtist reads it from the artist. It also stays there
        // for the hover tracker, which binds again after the walk.
        a->LayoutRects()[0] = ar;
        AS->BindArtist(a);
        AS->Layout();
        if (!Visit(this, a, ar, nullptr, QRect(), nullptr, QRect())) return;
        const int colLeft = AS->Client->Left, colRight = AS->Client->Left + AS->Client->Width - 1;
        int y = AS->Client->Top + AS->BorderWidth;
        for (int j = 0; j < a->GetAlbumCount(); ++j) {
            auto* ref = dynamic_cast<TKvoRefAlbumItem*>(a->GetItem(j));
            TKvoAlbumItem* al = ref ? ref->FindAlbumItem() : nullptr;
            if (!al) continue;
            const int ah = ALS->GetAlbumHeightOf(al);
            const QRect alr(QPoint(colLeft, y), QPoint(colRight, y + ah - 1));
            al->LayoutRects()[0] = alr;
            // The next album starts on this one's last row: from 100 with a height of 200 the next
            // begins at 299. This comes before the visibility test so that hidden albums still
            // push the later ones down.
            y = alr.bottom();
            if (!IsRectVisible(alr)) continue;
            ALS->BindAlbum(al);
            ALS->Layout();
            if (!Visit(this, a, ar, al, alr, nullptr, QRect())) break;
            // Painting the album has left its own fonts in the buffer, so the font for the rows is
            // set again before they are visited.
            ApplySongFont();
            int rowTop = ALS->FirstRowTop + ALS->RowGap;
            const int rh = SS->GetRowHeight();
            for (int k = 0; k < al->GetSongCount(); ++k) {
                const QRect sr(QPoint(ALS->RowLeft, rowTop), QPoint(ALS->RowRight, rowTop + rh - 1));
                TKvoSongItem* song = al->GetSong(k);
                if (song && IsRectVisible(sr)) {
                    song->LayoutRects()[0] = QRect(sr.left(), sr.top(), ALS->RowWidth, rh);
                    SS->BindSong(song);
                    SS->Layout();
                    // Built from the painter, not from sr, so that the visitor gets the rectangle
                    // as the row's Layout left it.
                    const QRect visited(QPoint(SS->Left, SS->Top),
                                        QPoint(SS->Left + SS->Width - 1, SS->Top + SS->Height - 1));
                    if (!Visit(this, a, ar, al, alr, song, visited)) break;
                }
                // The step is one less than height plus gap, because bottom() is the row's last
                // line: height 26 and gap 2 put the rows 27 apart.
                rowTop = sr.bottom() + ALS->RowGap;
            }
        }
        T = ar.bottom();
    }
}

// Does nothing without a paint buffer, so a walk made for hit testing can call it at any time.
void TKvoArtistsBrowser::ApplySongFont() {
    if (!PaintBuffer) return;
    const TKvoArtistsBrowserSongProperty* p = Painters->AlbumShow->SongProperty.get();
    PaintBuffer->Font.Name = p->FontName;
    PaintBuffer->Font.Color = p->FontColor;
    PaintBuffer->Font.PixelSize = TBitmap32::PointsToPixels(p->FontSize);
    PaintBuffer->Font.Bold = PaintBuffer->Font.Italic = PaintBuffer->Font.Underline = PaintBuffer->Font.StrikeOut =
        false;
}

// Painting guards against a nested call while the buffer is locked. On an exception the update and
// the lock are undone in reverse order and the flag is cleared, or later paints would return at
// once.
void TKvoArtistsBrowser::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (!PaintingEnabled || Painting || !Buffer) return;
    Painting = true;
    Buffer->Lock();
    Buffer->BeginUpdate();
    try {
        PaintContent();
        if (RubberBandActive) PaintRubberBand();
    } catch (...) {
        Buffer->EndUpdate();
        Buffer->Unlock();
        Painting = false;
        throw;
    }
    Buffer->EndUpdate();
    Buffer->Unlock();
    Painting = false;
}

void TKvoArtistsBrowser::PaintContent() {
    TBitmap32* b = PaintBuffer;
    if (!b || ScrollTop < 0) return;
    // The whole view first: blocks share their edge rows and leave the
    // view's last column to the background.
    b->FillRect(GetBounds(), BackgroundColor);
    if (ContentHeight <= 0) return;
    // The lowest level that is not null says which painter to use. Parents are visited before
    // their children, so albums are drawn over the artist's block and rows over the album's.
    ForEachShownItem([](TKvoArtistsBrowser* V, TKvoArtistItem* a, const QRect&, TKvoAlbumItem* al, const QRect&,
                        TKvoSongItem* s, const QRect&) {
        if (s) V->Painters->SongShow->Paint();
        else if (al) V->Painters->AlbumShow->Paint();
        else if (a) V->Painters->ArtistShow->Paint();
        return true;
    });
}

void TKvoArtistsBrowser::PaintRubberBand() {
    // The band may have been drawn up or to the left, so its corners are put in order before the
    // view's position is added.
    const QRect n = RubberBandRect.normalized();
    const int x1 = n.left() + Left, y1 = n.top() + Top, x2 = n.right() + Left, y2 = n.bottom() + Top;
    const QVector<QPointF> poly{QPointF(x1, y1), QPointF(x2, y1), QPointF(x2, y2), QPointF(x1, y2), QPointF(x1, y1)};
    // Keeps the colour's red, green and blue and replaces its alpha with 0x64, 100 of 255, so the
    // rows stay visible through the band.
    PaintBuffer->PolygonT(poly, (RubberBandColor & 0x00FFFFFF) | 0x64000000);
    PaintBuffer->PolylineT(poly, 0xC8FFFFFF, true);
}

// Goes through all shown items without stopping early. Parents come before children, so HitArea
// ends at the most specific level, while Artist and Album stay set when a song is hit. If nothing
// is hit, the three results are null but HitArea keeps its old value. The result is also kept in
// CursorPosition.
void TKvoArtistsBrowser::HitTest(const QPoint& P, TKvoArtistItem*& Artist, TKvoAlbumItem*& Album, TKvoSongItem*& Song) {
    TKvoArtistsBrowserCursorPosition* c = CursorPosition.get();
    c->CursorLeft = P.x();
    c->CursorTop = P.y();
    Artist = nullptr;
    Album = nullptr;
    Song = nullptr;
    ForEachShownItem([&](TKvoArtistsBrowser* V, TKvoArtistItem* a, const QRect& ar, TKvoAlbumItem* al, const QRect& alr,
                         TKvoSongItem* s, const QRect& sr) {
        if (s) {
            if (PointIn(P, sr)) {
                Song = s;
                V->HitArea = bhaSong;
            }
        } else if (al) {
            if (PointIn(P, alr)) {
                Album = al;
                V->HitArea = TKvoArtistsBrowserHitArea(V->Painters->AlbumShow->HitTest(P));
            }
        } else if (a && PointIn(P, ar)) {
            Artist = a;
            V->HitArea = TKvoArtistsBrowserHitArea(V->Painters->ArtistShow->HitTest(P));
        }
        return true;
    });
    c->ArtistItem = Artist;
    c->AlbumItem = Album;
    c->SongItem = Song;
}

// The lower limit is applied last, so an empty client area yields its own top left corner.
QPoint TKvoArtistsBrowser::ClampToClient(const QPoint& P) const {
    const int x = std::max(Client->Left, std::min(P.x(), Client->Left + Client->Width - 1));
    const int y = std::max(Client->Top, std::min(P.y(), Client->Top + Client->Height - 1));
    return QPoint(x, y);
}

// The bar and the host are separate widgets, so the cursor goes through global coordinates to be
// compared with the bar's own area. A hidden bar never counts.
bool TKvoArtistsBrowser::IsCursorOverScrollBar() const {
    if (!ScrollBar || !ScrollBar->isVisible() || !Host) return false;
    const QPoint g = Host->mapToGlobal(Host->CursorPos());
    const QPoint p = ScrollBar->mapFromGlobal(g);
    return p.x() >= 0 && p.y() >= 0 && p.x() <= ScrollBar->width() - 1 && p.y() <= ScrollBar->height() - 1;
}

void TKvoArtistsBrowser::SelectArtist(TKvoArtistItem* Artist) {
    if (!Artist) return;
    Selection->SetArtist(Artist);
    // SelectItems stores the new album and song after this call, so the handler does not yet get
    // them here.
    if (OnSelectArtist) OnSelectArtist(this, Artist, Selection->Album.Get(), Selection->Song.Get());
}

void TKvoArtistsBrowser::SelectAlbum(TKvoArtistItem*, TKvoAlbumItem* Album) {
    if (Album) Selection->Album = Album;
}

// Applies a click to the selection, with ShiftState deciding the mode, so the caller must have set
// that first. Ctrl and Shift act alike: they add or remove the one song and leave the others. A
// plain click outside the songs clears the song selection, while with Ctrl or Shift it is kept.
void TKvoArtistsBrowser::SelectItems(TKvoArtistItem* Artist, TKvoAlbumItem* Album, TKvoSongItem* Song) {
    if (Artist) {
        SelectArtist(Artist);
        if (Album) SelectAlbum(Artist, Album);
    }
    const bool toggle = ShiftState & (ssCtrl | ssShift);
    if (!Song) {
        if (!toggle) {
            Selection->Song.Reset();
            ClearSelectedSongs();
        }
        return;
    }
    const int i = Selection->SelectedSongs()->IndexOfSongId(Song->SongId);
    if (toggle) {
        if (i >= 0) {
            Selection->RemoveAt(i, Song);
        } else {
            Selection->Song = Song;
            Selection->AddSong(Song);
        }
        return;
    }
    // A plain click on a song that is already selected keeps the whole list, so that pressing one
    // of several selected rows can start a drag of them all.
    if (i < 0) {
        ClearSelectedSongs();
        Selection->AddSong(Song);
    }
    Selection->Song = Song;
}

// Runs from the end so that removals do not shift the indexes still to come. RemoveAt is used for
// each entry because it fires OnSongRemoving, which the list's own Clear does not go through.
void TKvoArtistsBrowser::ClearSelectedSongs() {
    TKvoSelectedSongItem* list = Selection->SelectedSongs();
    for (int i = list->GetCount() - 1; i >= 0; --i) Selection->RemoveAt(i, list->GetItem(i)->Song());
    list->Clear();
}

// Makes the selection follow the band among the rows in view: rows it touches are added, visible
// rows outside it are removed, and songs scrolled out of view keep their state. The flag is also
// set for a touched row that was selected before, so OnSelectionChange fires on each call while
// the band touches a row.
void TKvoArtistsBrowser::SelectInRect(const QRect& Rect) {
    BandSelectionChanged = false;
    BandRect = Rect.normalized();
    ForEachShownItem([this](TKvoArtistsBrowser*, TKvoArtistItem*, const QRect&, TKvoAlbumItem*, const QRect&,
                            TKvoSongItem* s, const QRect& sr) {
        if (!s) return true;
        const int i = Selection->SelectedSongs()->IndexOfSongId(s->SongId);
        if (RectsMeet(sr, BandRect)) {
            if (i < 0) Selection->AddSong(s);
            BandSelectionChanged = true;
        } else if (i >= 0) {
            Selection->RemoveAt(i, s);
            BandSelectionChanged = true;
        }
        return true;
    });
    if (BandSelectionChanged && OnSelectionChange) OnSelectionChange(this);
}

bool TKvoArtistsBrowser::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseDown(Button, Shift, X, Y)) return false;
    if (IsCursorOverScrollBar()) return false;
    // Set by DblClick: the press after a double click is dropped before it can change the
    // selection or take the mouse capture.
    if (IgnoreNextPress) {
        IgnoreNextPress = false;
        return false;
    }
    const QPoint P = CursorPoint();
    ActionHandled = false;
    FDragStarted = false;
    PressPoint = P;
    PressButton = Button;
    SetMouseCapture();
    Pressed = true;
    // HitArea still holds the result of an earlier hit test here, usually that of the last mouse
    // move; it is reset and worked out for this press below.
    if (HitArea == bhaSong) {
        if (OnSelectionChange) OnSelectionChange(this);
        if (OnSongPress) OnSongPress(this);
    }
    ShiftState = Shift;
    // HitTest leaves HitArea alone when nothing is under the point, so it is emptied first; a
    // press on bare background then changes no selection.
    HitArea = bhaEmpty;
    TKvoArtistItem* a = nullptr;
    TKvoAlbumItem* al = nullptr;
    TKvoSongItem* s = nullptr;
    HitTest(P, a, al, s);
    if (a || al || s) {
        // The hit test has moved the shared painters on to other items. Clearing first forces the
        // setters to bind them to the items under the cursor, artist before album before song.
        MouseOver->Clear();
        MouseOver->SetArtist(a);
        MouseOver->SetAlbum(al);
        MouseOver->SetSong(s);
        ActionHandled = MouseOver->MouseDown(Button, Shift, P);
        // A press on a bar button ends here; ActionClick does the selecting when the button
        // reports its click.
        if (ActionHandled) return true;
    }
    // Decides what a later move means: null lets it open a rubber band, a song lets it start a
    // drag.
    PressedSong = s;
    if (HitArea == bhaArtist || HitArea == bhaArtistTitle) {
        SelectItems(a, nullptr, nullptr);
        Invalidate();
    } else if (HitArea >= bhaAlbum && HitArea <= bhaAlbumPicture) {
        SelectItems(a, al, nullptr);
        Invalidate();
    } else if (HitArea == bhaSong) {
        SelectItems(a, al, s);
        Invalidate();
    }
    return true;
}

bool TKvoArtistsBrowser::Dragging() const { return Host && Host->DragLayer == this; }

bool TKvoArtistsBrowser::MouseMove(TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseMove(Shift, X, Y)) return false;
    if (IsCursorOverScrollBar()) return false;
    const QPoint P = CursorPoint();
    ShiftState = Shift;
    TKvoArtistItem* a = nullptr;
    TKvoAlbumItem* al = nullptr;
    TKvoSongItem* s = nullptr;
    HitTest(P, a, al, s);
    if (Pressed && PressButton == mbLeft) {
        // The move has to exceed 5 pixels in one direction: 5 is still a click, 6 is not. This
        // applies to the start of a band; once active it follows the mouse even back near the
        // press point.
        const bool far = std::abs(P.x() - PressPoint.x()) > 5 || std::abs(P.y() - PressPoint.y()) > 5;
        if (!PressedSong) {
            if (far) RubberBandActive = true;
            if (RubberBandActive) {
                RubberBandRect = QRect(PressPoint, P);
                RubberBandRect.setCoords(PressPoint.x(), PressPoint.y(), P.x(), P.y());
                SelectInRect(RubberBandRect);
                Invalidate();
            }
        } else if (DragAllowed && !Dragging() && far) {
            FDragStarted = true;
            BeginDrag(true, -1);
        }
    }
    // Comes after SelectInRect, whose walk rebinds the painters, so that the bars and the row
    // belong to the hovered items again.
    MouseOver->Clear();
    MouseOver->SetArtist(a);
    MouseOver->SetAlbum(al);
    MouseOver->SetSong(s);
    MouseOver->MouseMove(Shift, P);
    return true;
}

bool TKvoArtistsBrowser::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseUp(Button, Shift, X, Y)) return false;
    // Given up before the scroll bar test, so that a release over the bar does not leave the mouse
    // captured.
    ReleaseMouseCapture();
    if (IsCursorOverScrollBar()) return false;
    const QPoint P = CursorPoint();
    // Lyric, Ring and Play answer only a plain left click on one row.
    const bool cellsLive = Button == mbLeft && Pressed && !RubberBandActive && !FDragStarted && !ActionHandled &&
                           PressedSong && PressedSong == MouseOver->Song;
    MouseOver->MouseUp(Button, Shift, P, cellsLive);
    MouseOver->Clear();
    if (Button == mbRight) {
        // HitArea is from the last press or move. Areas without an event of their own, songs among
        // them, use OnItemRightClick.
        const TNotifyEvent* e = &OnItemRightClick;
        if (HitArea == bhaArtistTitle) e = &OnArtistTitleRightClick;
        else if (HitArea == bhaAlbumTitle) e = &OnAlbumAction;
        else if (HitArea == bhaAlbumPicture) e = &OnAlbumPictureRightClick;
        if (*e) (*e)(this);
    } else if (Button == mbLeft && RubberBandActive) {
        // The band is switched off before the event, so a handler that causes a repaint no longer
        // sees it drawn.
        RubberBandActive = false;
        RubberBandRect = QRect();
        Invalidate();
        if (OnSelectionChange) OnSelectionChange(this);
    }
    PressedSong.Reset();
    FDragStarted = false;
    // Pressed may already be false here, because ActionClick clears it after its event; OnPressEnd
    // is then not fired.
    if (Pressed) {
        Invalidate();
        Pressed = false;
        if (OnPressEnd) OnPressEnd(this);
    }
    return true;
}

void TKvoArtistsBrowser::MouseEnter() { MouseOver->Clear(); }
void TKvoArtistsBrowser::MouseLeave() { MouseOver->Clear(); }

// Accepts drags that come from an artist browser and refuses any other source, null included.
void TKvoArtistsBrowser::DragOver(QObject* Source, int, int, TDragState, bool& Accept) {
    Accept = dynamic_cast<TKvoArtistsBrowserDragSource*>(Source) != nullptr;
}

void TKvoArtistsBrowser::DblClick() {
    TUltraControl::DblClick();
    IgnoreNextPress = true;
}

// Both calls rebuild the action buttons, which fetches their caption through Text again.
void TKvoArtistsBrowser::SetWorkPath(const QString& Path) {
    TUltraControl::SetWorkPath(Path);
    Painters->SetWorkPath(Path);
    MouseOver->SetWorkPath(Path);
}

void TKvoArtistsBrowser::Clear() {
    ContentHeight = 0;
    ScrollLeft = ScrollTop = 0;
    if (ScrollBar) {
        // Signals are held back so that moving the bar does not run ScrollBarChange in the middle
        // of clearing.
        const QSignalBlocker block(ScrollBar.data());
        ScrollBar->setValue(0);
    }
    // Comes before Selection->Clear, which empties the list silently; this way OnSongRemoving
    // still fires for each song.
    ClearSelectedSongs();
    Selection->Clear();
}

// Takes the songs in the order of the selection list and leaves out entries without a song. With
// nothing selected the data is present but empty.
QMimeData* TKvoArtistsBrowser::CreateDragData() {
    std::vector<TKvoSongItem*> songs;
    TKvoSelectedSongItem* list = Selection->SelectedSongs();
    for (int i = 0; i < list->GetCount(); ++i)
        if (TKvoSongItem* s = list->GetItem(i)->Song()) songs.push_back(s);
    return KvoMakeSongsDragData(songs);
}

// The order is part of the stored format: the flag, two colours, the painters, and the base
// control's data last. SaveToStream has to write exactly the same sequence.
void TKvoArtistsBrowser::LoadFromStream(TUltraStream* S) {
    ReservedFlag = S->ReadBoolean();
    BackgroundColor = TColor32(S->ReadInteger());
    RubberBandColor = TColor32(S->ReadInteger());
    Painters->LoadFromStream(S);
    TUltraControl::LoadFromStream(S);
}

void TKvoArtistsBrowser::SaveToStream(TUltraStream* S) {
    S->WriteBoolean(ReservedFlag);
    S->WriteInteger(int32_t(BackgroundColor));
    S->WriteInteger(int32_t(RubberBandColor));
    Painters->SaveToStream(S);
    TUltraControl::SaveToStream(S);
}
