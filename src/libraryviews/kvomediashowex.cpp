/*
 * Paints the parts of the library views: group headers, the song table's header and rows, and
 * album blocks. Colours, fonts and heights come from a formats file or from built-in values and
 * must be loaded before the layouts, which take their cell sizes from them. To paint, a layout is
 * moved to the item's rectangle and its cells are filled by index, and the same row layout later
 * tells which cell a click hit. Song events go to the browser if the painter belongs to a view,
 * otherwise to its own handlers. Text is measured and drawn in the buffer's current font, so a
 * font has to be applied before each text.
 */
#include "libraryviews/kvomediashowex.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <cmath>

#include "foundation/apppaths.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrautils.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvomediashowresource.h"
#include "library/kvosongitem.h"
#include "libraryviews/kvomediabrowserplusshow.h"
#include "libraryviews/kvomediashowplus.h"

namespace kvoviews {

QString Text(const char* Key) { return LocalGlobalText(QString::fromLatin1(Key)); }

// The skin's own file wins over the application's. The name is appended directly, so both paths
// must end in a separator. The second path is returned without a check that the file exists;
// OpenMediaShowFormats makes that check.
QString MediaShowFormatsFile() {
    const QString name = QStringLiteral("MediaShowFormats.ini");
    const QString skin = SkinPath();
    if (!skin.isEmpty() && QFileInfo(skin + name).isFile()) return skin + name;
    return AppPath() + name;
}

// Gives nullptr when there is no formats file, which tells the callers to keep their built-in
// values.
std::unique_ptr<TUltraRegIniFile> OpenMediaShowFormats() {
    const QString name = MediaShowFormatsFile();
    if (!QFileInfo(name).isFile()) return nullptr;
    auto ini = std::make_unique<TUltraRegIniFile>();
    ini->SetPath(name);
    return ini;
}

// Measures in the font set on Buffer at this moment, so the caller applies its font first.
QString ShortenToWidth(const TBitmap32* Buffer, const QString& Text, int Width) {
    QString r;
    TUltraGraphicUtils::ShortenTextW(QFontMetrics(TBitmap32::MakeFont(Buffer->Font)), Width, Text, 0, r);
    return r;
}

void DrawCellText(TBitmap32* Buffer, const QRect& Cell, const QString& Text, bool SingleLine, bool Shorten) {
    if (!Buffer || Text.isEmpty() || Cell.width() <= 0 || Cell.height() <= 0) return;
    // A shortened text ends a few pixels before its cell does: cells stand
    // one pixel apart, and a text measured to the cell's full width would
    // touch what the next cell shows (the rating stars beside the artist).
    constexpr int kTextGap = 4;
    // A cell whose width() is 60 leaves 57 pixels for shortened text. Text drawn without
    // shortening gets no such gap.
    const QString t = Shorten ? ShortenToWidth(Buffer, Text, Cell.width() + 1 - kTextGap) : Text;
    Buffer->TextOut(Cell, Qt::AlignLeft | (SingleLine ? Qt::AlignVCenter : Qt::AlignTop), t);
}

// In the default rounding mode, halves go to the even neighbour: 4.5 gives 4 and 5.5 gives 6.
int RoundHalfEven(double V) { return int(std::nearbyint(V)); }

// QRect's right() and bottom() are the last pixels inside, while FillRect stops before its end
// values. A rectangle at 10 that is 5 wide has right() 14, and passing 15 fills 10 to 14.
void FillInclusive(TBitmap32* Buffer, const QRect& R, TColor32 Color) {
    if (Buffer) Buffer->FillRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1, Color);
}

const TBitmap32* DefaultCoverFor(const TKvoMediaShowResource* Res, int32_t AlbumId) {
    if (!Res || !Res->Artist()) return nullptr;
    const auto& list = Res->Artist()->DefAlbums;
    if (list.empty()) return nullptr;
    const uint32_t n = uint32_t(list.size());
    const TBitmap32* b = list[uint32_t(AlbumId) % n].get();
    return b && !b->Empty() ? b : nullptr;
}

}  // namespace kvoviews

using namespace kvoviews;

// ---- TKvoMediaShowExObject

TKvoMediaShowExObject::TKvoMediaShowExObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner), ShowItem(dynamic_cast<TKvoMediaShowPlusObject*>(Owner)) {}

// ---- TKvoMediaSongShowEx

TKvoMediaSongShowEx::TKvoMediaSongShowEx(TUltraComponent* Owner)
    : TKvoMediaShowExObject(Owner),
      SongTitleFont(std::make_unique<TUltraFont>(this)),
      SongHeaderFont(std::make_unique<TUltraFont>(this)) {
    // The formats come first because both layouts take their cell heights from them.
    LoadFormats();
    SongRowLayout = std::make_unique<TKvoLayout>(this);
    InitSongRowLayout();
    SongHeaderLayout = std::make_unique<TKvoLayout>(this);
    InitSongHeaderLayout();
}

TKvoMediaSongShowEx::~TKvoMediaSongShowEx() = default;

void TKvoMediaSongShowEx::ReloadFormats() {
    LoadFormats();
    // New layouts, as at creation: a layout places its cells only when its
    // container moves, so cells set anew in an old one would stay unplaced.
    SongRowLayout = std::make_unique<TKvoLayout>(this);
    InitSongRowLayout();
    SongHeaderLayout = std::make_unique<TKvoLayout>(this);
    InitSongHeaderLayout();
}

// The values written out at the end repeat the defaults passed to the reads, so the two sets must
// be changed together. Colours go through int because the reader works in integers; the cast back
// restores the same bits.
void TKvoMediaSongShowEx::LoadFormats() {
    std::unique_ptr<TUltraRegIniFile> ini = OpenMediaShowFormats();
    if (ini) {
        SongTitleFont->LoadFromIni(ini.get(), QStringLiteral("SongTitleFont"));
        SongHeaderFont->LoadFromIni(ini.get(), QStringLiteral("SongHeaderFont"));
        const QString g = QStringLiteral("SongGeneral");
        ItemFocusBkColor = TColor32(ini->ReadSectionInteger(g, QStringLiteral("ItemFocusBkColor"), int(0xFF8F8FEF)));
        ItemFocusFontColor =
            TColor32(ini->ReadSectionInteger(g, QStringLiteral("ItemFocusFontColor"), int(0xFF000000)));
        SongItemHeight = ini->ReadSectionInteger(g, QStringLiteral("SongItemHeight"), 26);
        SongHeaderHeight = ini->ReadSectionInteger(g, QStringLiteral("SongHeaderHeight"), 24);
        SongHeaderBkColor = TColor32(ini->ReadSectionInteger(g, QStringLiteral("SongHeaderBkColor"), int(0xFFCFCFCF)));
        return;
    }
    SongTitleFont->FontName = QStringLiteral("Verdana");
    SongTitleFont->FontSize = 9;
    SongTitleFont->FontColor = 0xFF7F7F7F;
    SongTitleFont->FontStyles = 0;
    SongHeaderFont->FontName = QStringLiteral("Verdana");
    SongHeaderFont->FontSize = 10;
    SongHeaderFont->FontColor = 0xFF7F7F7F;
    SongHeaderFont->FontStyles = fsBold;
    ItemFocusBkColor = 0xFF8F8FEF;
    ItemFocusFontColor = 0xFF000000;
    SongItemHeight = 26;
    SongHeaderHeight = 24;
    SongHeaderBkColor = 0xFFCFCFCF;
}

namespace {

// Leaves GapLeft and LeftMargin alone, so callers set those afterwards where they need them.
void SetCell(TKvoLayout* L, int I, uint8_t Flags, int Width, int Height) {
    TKvoLayoutCell* c = L->GetCell(I);
    c->Flags = Flags;
    c->Width = Width;
    c->Height = Height;
    c->TopMargin = 0;
}

}  // namespace

// Cells 0 to 6 form a chain from the right edge leftwards: rating, artist, time, play, ring,
// lyric, title. Each hangs on the one before it, so their order is their place on screen, and
// painting and hit testing rely on these numbers. The title has width 0 because both its sides are
// anchored and it takes what is left. Cell 7, the type icon, stands at the left edge; its 24
// pixels and a gap of 2 make up the title's margin of 26.
void TKvoMediaSongShowEx::InitSongRowLayout() {
    TKvoLayout* L = SongRowLayout.get();
    L->SetCellCount(8);
    const int h = SongItemHeight;
    SetCell(L, 0, lcAnchorRight | lcAnchorTop, 100, h);
    SetCell(L, 1, lcLeftOfPrevious | lcAnchorTop, 100, h);
    L->GetCell(1)->GapLeft = 2;
    SetCell(L, 2, lcLeftOfPrevious | lcAnchorTop, 60, h);
    L->GetCell(2)->GapLeft = 2;
    for (int i = 3; i <= 5; ++i) SetCell(L, i, lcLeftOfPrevious | lcAnchorTop, 40, h);
    SetCell(L, 6, lcLeftOfPrevious | lcAnchorLeft | lcAnchorTop, 0, h);
    L->GetCell(6)->GapLeft = 2;
    L->GetCell(6)->LeftMargin = 26;
    SetCell(L, 7, lcAnchorLeft | lcAnchorTop, 24, h);
}

// Uses the same numbering as the row layout, so that a caption stands over its column. There is no
// icon cell; the title caption starts at 2 and covers that column as well.
void TKvoMediaSongShowEx::InitSongHeaderLayout() {
    TKvoLayout* L = SongHeaderLayout.get();
    L->SetCellCount(7);
    const int h = SongHeaderHeight;
    SetCell(L, 0, lcAnchorRight | lcAnchorTop, 100, h);
    SetCell(L, 1, lcLeftOfPrevious | lcAnchorTop, 100, h);
    SetCell(L, 2, lcLeftOfPrevious | lcAnchorTop, 60, h);
    for (int i = 3; i <= 5; ++i) SetCell(L, i, lcLeftOfPrevious | lcAnchorTop, 40, h);
    SetCell(L, 6, lcLeftOfPrevious | lcAnchorLeft | lcAnchorTop, 0, h);
    for (int i = 1; i <= 6; ++i) L->GetCell(i)->GapLeft = 2;
    L->GetCell(6)->LeftMargin = 2;
}

// Uses the header layout of the view's parameters, with cell 0 for the buttons, 1 for the count
// and 2 for the title. The layout must already be placed for this item, since only the cell
// rectangles are read here and then shifted.
void TKvoMediaSongShowEx::PaintGroupHeader(const QRect& Rect, const QString& Title, const QString& Format, int Count) {
    if (!Buffer || !ShowItem) return;
    TKvoItemsShowParams* P = ShowItem->ItemsParams.get();
    const bool current = ShowItem->IsCurrentItemSelected();
    FillInclusive(Buffer, Shift(Rect), current ? P->ItemsFocusBkColor : P->ItemsBkColor);
    FillInclusive(Buffer, Shift(P->TitleRect), current ? P->ItemsTitleFocusBkColor : P->ItemsTitleBkColor);
    TKvoLayout* H = P->HeaderLayout.get();
    if (CatalogButtonsUsed && CatalogButtons) {
        const QRect c = Shift(H->GetCellRect(0));
        CatalogButtons->Bitmap = Buffer;
        CatalogButtons->Left = c.left();
        CatalogButtons->Top = c.top();
        CatalogButtons->Width = c.width() + 1;
        CatalogButtons->Height = c.height() + 1;
        // The buttons are arranged again once the position and size are set, and before they are
        // painted.
        CatalogButtons->LayoutButtons();
        int down = -1;
        if (TUltraListShowObject* list = ShowItem->ShowObject) {
            const TUltraListShowItemData* f = list->Selection->FocusedItem->ItemData.get();
            // A group's address has -1 as its parent, so this test is true for a focused header
            // and false for a focused row. A button is shown pressed only on the very header that
            // has the focus; -1 means none.
            const bool hasNone = f->Level == -1 || f->ParentIndex == -1 || f->Index == -1;
            if (hasNone && f->SameAs(ShowItem->ItemData.get())) down = ShowItem->CatalogButtonDownIndex;
        }
        CatalogButtons->SetDownIndex(down);
        CatalogButtons->Paint();
    }
    // A format passed in must contain a place marker such as %1, or QString::arg has nowhere to
    // put the number.
    QString count = Format.isEmpty() ? Text("MediaShowSongItemHeaderFormat_SongCount") : Format;
    count = count.arg(Count);
    // Top lines start at the cell's top; they may reach down to the band's
    // bottom, so a font taller than its pixel size keeps its descenders.
    const int bandBottom = Shift(P->TitleRect).bottom();
    auto textCell = [&](int I) {
        QRect c = Shift(H->GetCellRect(I));
        if (c.bottom() < bandBottom) c.setBottom(bandBottom);
        return c;
    };
    // The info font must be on the buffer before the count is measured below.
    P->ItemsInfoFont->ApplyTo(Buffer);
    // A count wider than its cell takes room from the title on its left, so
    // that no count is ever cut (the cell's right edge stays beside the
    // buttons).
    QRect countCell = textCell(1), titleCell = textCell(2);
    const int need = QFontMetrics(TBitmap32::MakeFont(Buffer->Font)).horizontalAdvance(count) + 2;
    // A count cell from 300 to 359 that needs 84 pixels moves its left edge to 359 + 1 - 84 = 276.
    // If the title ended at 297, the gap of 3 is kept and it now ends at 273. A title left without
    // width is simply not drawn.
    if (need > countCell.width()) {
        const int gap = countCell.left() - titleCell.right();
        countCell.setLeft(countCell.right() + 1 - need);
        titleCell.setRight(countCell.left() - gap);
    }
    DrawCellText(Buffer, countCell, count, false, false);
    P->ItemsTitleFont->ApplyTo(Buffer);
    DrawCellText(Buffer, titleCell, Title, false, true);
}

void TKvoMediaSongShowEx::PaintSongHeader(const QRect& Rect) {
    if (!Buffer) return;
    const QRect r = Shift(Rect);
    FillInclusive(Buffer, r, SongHeaderBkColor);
    // The container is already shifted, so the cells come out in buffer coordinates and need no
    // shift of their own.
    SongHeaderLayout->SetContainer(r);
    SongHeaderFont->ApplyTo(Buffer);
    // In the order of the cells, from the rating at the right edge to the title.
    static const char* const keys[7] = {"MediaShowSongItemHeader_Rate", "MediaShowSongItemHeader_Artist",
                                        "MediaShowSongItemHeader_Time", "MediaShowSongItemHeader_Play",
                                        "MediaShowSongItemHeader_Ring", "MediaShowSongItemHeader_Lyric",
                                        "MediaShowSongItemHeader_Title"};
    for (int i = 6; i >= 0; --i) DrawCellText(Buffer, SongHeaderLayout->GetCellRect(i), Text(keys[i]), true, true);
}

void TKvoMediaSongShowEx::DrawTypeIcon(const QRect& Cell, int SongType) {
    if (!Res) return;
    const TBitmap32* icon = Res->GetTypeIcon(TKvoMediaShowResource::GetTypeGroup(TKvoSongType(SongType)));
    if (!icon || icon->Empty()) return;
    // Centres the icon, with halves going to the even number: an icon 16 high gets an offset of 4
    // in a cell 24 high (4.5) and of 6 in one 26 high (5.5).
    const int y = Cell.top() + RoundHalfEven((Cell.height() - icon->Height() + 1) / 2.0);
    Buffer->Draw(Cell.left(), y, *icon);
}

// Paints a library song or, when Song is null, a bare file. The file gets its icon and its name as
// title, but no time or artist, and a rating of 0.
void TKvoMediaSongShowEx::PaintSongRow(const QRect& Rect, TKvoSongItem* Song, TKvoFileItem* FileItem) {
    if ((!Song && !FileItem) || !Buffer) return;
    const QRect r = Shift(Rect);
    if (Selected) FillInclusive(Buffer, r, ItemFocusBkColor);
    TKvoLayout* L = SongRowLayout.get();
    L->SetContainer(r);
    DrawTypeIcon(L->GetCellRect(7), Song ? int(Song->SongType) : int(FileItem->SongType));
    SongTitleFont->ApplyTo(Buffer);
    // Has to follow ApplyTo, which sets the font's own colour. The alpha bits are forced on, so a
    // colour stored without them still shows.
    if (Selected) Buffer->Font.Color = ItemFocusFontColor | 0xFF000000u;
    QString title;
    // completeBaseName drops only the last suffix, so "a.b.mp3" is shown as "a.b".
    if (Song) title = Song->Title();
    else title = QFileInfo(FileItem->FileName()).completeBaseName();
    DrawCellText(Buffer, L->GetCellRect(6), title, true, true);
    if (Res && Res->Artist()) {
        // Lyric, ring and play go to cells 5, 4 and 3, the cells that SongRowMouseUp tests.
        const TBitmap32* strips[3] = {&Res->Artist()->SongLyricButton, &Res->Artist()->SongRingButton,
                                      &Res->Artist()->SongPlayButton};
        for (int k = 0; k < 3; ++k) {
            const TBitmap32* b = strips[k];
            const QRect c = L->GetCellRect(5 - k);
            // A picture wider than its cell is left out rather than cut.
            if (b->Empty() || c.width() + 1 < b->Width()) continue;
            // The picture holds three frames one above the other, and only the top one is drawn: a
            // strip 60 high gives a frame of 20. Under 3 pixels the frame height is 0 and nothing
            // is drawn.
            const int w = b->Width(), h = b->Height() / 3;
            if (h <= 0) continue;
            const int x = c.left();
            const int y = c.top() + RoundHalfEven((c.height() - h + 1) / 2.0);
            Buffer->Draw(QRect(x, y, w, h), QRect(0, 0, w, h), *b);
        }
    }
    if (Song) {
        DrawCellText(Buffer, L->GetCellRect(2), FormatTimeLength(false, 0, 0, uint32_t(Song->SongLength)), true, true);
        QString artist;
        Song->GetArtistName(artist);
        DrawCellText(Buffer, L->GetCellRect(1), artist, true, true);
    }
    // The stored rate counts half stars, and an odd one is rounded down: 7 shows 3 stars.
    DrawRating(Song ? Song->Rate / 2 : 0, Buffer, L->GetCellRect(0));
}

// Stars stand 16 pixels apart, used ones first. A count of 3 puts used stars at 0, 16 and 32 and
// unused ones at 48 and 64. Counts outside 0 to 5 are clamped, and a missing picture leaves out
// its own kind of star only.
void TKvoMediaSongShowEx::DrawRating(int Count, TBitmap32* Target, const QRect& Rect) {
    if (!Target || !Res || !Res->Common()) return;
    Count = std::clamp(Count, 0, 5);
    // Cells are exclusive: their height less 16, halved.
    const int top = Rect.top() + (Rect.height() - 16) / 2;
    const TBitmap32& unused = Res->Common()->UnusedStarIcon;
    const TBitmap32& used = Res->Common()->UsedStarIcon;
    if (Count < 5 && !unused.Empty())
        for (int i = Count; i < 5; ++i) Target->Draw(Rect.left() + 16 * i, top, unused);
    if (Count > 0 && !used.Empty())
        for (int i = 0; i < Count; ++i) Target->Draw(Rect.left() + 16 * i, top, used);
}

// Button and Shift are not looked at here; the browser's MouseUp lets only a plain left click on
// one row through to the view.
void TKvoMediaSongShowEx::SongRowMouseUp(TMouseButton, TShiftState, TUltraListShowItemData* ItemData, int X, int Y) {
    if (!ItemData) return;
    // The layout is shared by all rows and still stands where it was last used, so it is moved to
    // the clicked row first. The corners are inclusive: ShowX 10 and width 200 give a right edge
    // of 209.
    SongRowLayout->SetContainer(ItemData->ShowX, ItemData->ShowY, ItemData->ShowX + ItemData->ShowWidth - 1,
                                ItemData->ShowY + ItemData->ShowHeight - 1);
    const QPoint p(X, Y);
    if (SongRowLayout->GetCellRect(5).contains(p)) DoSearchLyric(ItemData);
    else if (SongRowLayout->GetCellRect(4).contains(p)) DoSetRing(ItemData);
    else if (SongRowLayout->GetCellRect(3).contains(p)) DoPlaySong(ItemData);
}

namespace {

// Inside a view the event goes to the browser alone; the painter's own handler is not called, even
// if the view has no browser. Without a view, DataObject is cast unchecked, so it must be a
// TKvoSongItem.
void FireSongEvent(TKvoMediaSongShowEx* Self, TUltraListShowItemData* ItemData,
                   void (TKvoMediaBrowserPlusShow::*BrowserOp)(TUltraListShowItemData*),
                   const TKvoMediaShowSongItemEvent& Own) {
    if (Self->ShowItem) {
        if (Self->ShowItem->Browser) (Self->ShowItem->Browser->*BrowserOp)(ItemData);
        return;
    }
    if (Own && ItemData) Own(Self, static_cast<TKvoSongItem*>(ItemData->DataObject));
}

}  // namespace

void TKvoMediaSongShowEx::DoPlaySong(TUltraListShowItemData* ItemData) {
    FireSongEvent(this, ItemData, &TKvoMediaBrowserPlusShow::DoPlaySong, OnPlaySong);
}
void TKvoMediaSongShowEx::DoSearchLyric(TUltraListShowItemData* ItemData) {
    FireSongEvent(this, ItemData, &TKvoMediaBrowserPlusShow::DoSearchLyric, OnSearchLyric);
}
void TKvoMediaSongShowEx::DoSetRing(TUltraListShowItemData* ItemData) {
    FireSongEvent(this, ItemData, &TKvoMediaBrowserPlusShow::DoSetRing, OnSetRing);
}

// ---- TKvoMediaAlbumsShowEx

TKvoMediaAlbumsShowEx::TKvoMediaAlbumsShowEx(TUltraComponent* Owner)
    : TKvoMediaShowExObject(Owner),
      DetailLayout(std::make_unique<TKvoLayout>(this)),
      AlbumFont(std::make_unique<TUltraFont>(this)) {
    AlbumFont->FontName = QStringLiteral("Verdana");
    AlbumFont->FontSize = 9;
    LoadFormats();
    InitDetailLayout();
}

TKvoMediaAlbumsShowEx::~TKvoMediaAlbumsShowEx() = default;

// Only the colour can be set by the formats file; the font's name and size are fixed in the
// constructor. The built-in colour is set first, so it stays when there is no file.
void TKvoMediaAlbumsShowEx::LoadFormats() {
    AlbumFont->FontColor = 0xFF7F7F7F;
    std::unique_ptr<TUltraRegIniFile> ini = OpenMediaShowFormats();
    if (!ini) return;
    const QString g = QStringLiteral("CatalogItemsGeneral");
    AlbumFont->FontColor = TColor32(ini->ReadSectionInteger(g, QStringLiteral("AlbumFontColor"), int(0xFF7F7F7F)));
}

void TKvoMediaAlbumsShowEx::InitDetailLayout() {
    TKvoLayout* L = DetailLayout.get();
    L->SetCellCount(4);
    TKvoLayoutCell* c = L->GetCell(0);
    c->Flags = lcAnchorLeft | lcAnchorTop;
    c->Width = c->Height = 100;
    c = L->GetCell(1);
    c->Flags = lcAnchorLeft | lcAnchorTop | lcAnchorRight;
    c->LeftMargin = DetailMargin + 100;
    c->TopMargin = DetailLineHeight;
    c->RightMargin = DetailMargin;
    c->Height = DetailLineHeight;
    for (int i = 2; i <= 3; ++i) {
        c = L->GetCell(i);
        c->Flags = lcBelowPrevious | lcAnchorLeft | lcAnchorRight;
        c->GapBelow = 0;
        c->LeftMargin = DetailMargin + 100;
        c->RightMargin = DetailMargin;
        c->Height = DetailLineHeight;
    }
}

// Takes the widest of the three labels plus 20 pixels, so a widest label of 60 gives 80. The
// result is never below 20, which is why PaintBlock can read 0 or less as not yet measured. The
// album font must be on the buffer, and its bold setting is put back afterwards.
void TKvoMediaAlbumsShowEx::CalcLabelWidth() {
    if (!Buffer) return;
    const bool bold = Buffer->Font.Bold;
    Buffer->Font.Bold = false;
    int w = 0;
    for (const char* k : {"AlbumArtistTitle", "AlbumAlbumTitle", "AlbumReleaseDate"})
        w = std::max(w, Buffer->TextWidth(Text(k)));
    Buffer->Font.Bold = bold;
    LabelWidth = std::max(w, 0) + 20;
}

// The value starts LabelWidth to the right of the label's left edge, which lines up the values of
// all lines. Bold is off when this returns.
void TKvoMediaAlbumsShowEx::PaintLine(int Cell, const char* LabelKey, const QString& Value, bool Shorten) {
    QRect c = DetailLayout->GetCellRect(Cell);
    Buffer->Font.Bold = true;
    if (c.width() > 0 && c.height() > 0) Buffer->TextOut(c, Qt::AlignLeft | Qt::AlignTop, Text(LabelKey));
    Buffer->Font.Bold = false;
    c.setLeft(c.left() + LabelWidth);
    DrawCellText(Buffer, c, Value, true, Shorten);
}

void TKvoMediaAlbumsShowEx::PaintBlock(const QRect& Rect, int32_t AlbumId, bool HasCover, const QImage& Cover,
                                       const QString* ArtistName, const QString& AlbumName, int Year) {
    TKvoLayout* L = DetailLayout.get();
    L->SetContainer(Shift(Rect));
    const QRect cell = L->GetCellRect(0);
    // Declared out here because picture may point to it until the drawing below is done.
    TBitmap32 coverBitmap;
    const TBitmap32* picture = nullptr;
    if (HasCover && !Cover.isNull() && Cover.width() > 0 && Cover.height() > 0) {
        coverBitmap.SetImage(Cover);
        coverBitmap.DrawMode = dmBlend;
        picture = &coverBitmap;
    } else if (!CoverDrawSmarted) {
        picture = DefaultCoverFor(Res, AlbumId);
    }
    const TBitmap32* border =
        Res && Res->Artist() && !Res->Artist()->AlbumBorder.Empty() ? &Res->Artist()->AlbumBorder : nullptr;
    if (picture) {
        if (border) {
            // The picture is centred on the border, which is drawn afterwards and so lies on top.
            // A border 100 wide shifts a picture of 90 by 5 and one of 120 by -10; the picture is
            // not scaled.
            Buffer->Draw(cell.left() + (border->Width() - picture->Width()) / 2,
                         cell.top() + (border->Height() - picture->Height()) / 2, *picture);
            Buffer->Draw(cell.left(), cell.top(), *border);
        } else {
            Buffer->Draw(cell.left(), cell.top(), *picture);
        }
    } else {
        const int x1 = cell.left(), y1 = cell.top(), x2 = cell.left() + cell.width() - 1,
                  y2 = cell.top() + cell.height() - 1;
        Buffer->HorzLine(x1, y1, x2, 0xFF7F7F7F);
        Buffer->HorzLine(x1, y2, x2, 0xFF7F7F7F);
        Buffer->VertLine(x1, y1, y2, 0xFF7F7F7F);
        Buffer->VertLine(x2, y1, y2, 0xFF7F7F7F);
        // The fill stops before its end values and so leaves the frame alone: for a cell at 10
        // that is 100 wide, the frame stands at 10 and 109 and the fill covers 11 to 108.
        Buffer->FillRect(x1 + 1, y1 + 1, x2, y2, 0xFFFFFFFF);
    }
    AlbumFont->ApplyTo(Buffer);
    if (LabelWidth <= 0) CalcLabelWidth();
    if (ArtistName) PaintLine(1, "AlbumArtistTitle", *ArtistName, true);
    PaintLine(2, "AlbumAlbumTitle", AlbumName, true);
    // 1900 is the mark YearOf gives for an invalid date, so it is shown as the text for an unknown
    // release date.
    PaintLine(3, "AlbumReleaseDate", Year == 1900 ? Text("NullReleaseDate") : QString::number(Year), false);
}

namespace {
int YearOf(const QDate& D) { return D.isValid() ? D.year() : 1900; }
}  // namespace

void TKvoMediaAlbumsShowEx::PaintAlbum(const QRect& Rect, TKvoAlbumItem* Album) {
    if (!Album || !Buffer) return;
    // Stays empty when there is no media manager or the artist is not found; the artist line is
    // then painted with its label and no value.
    QString artist;
    if (TKvoMediaManager* m = GlobalMediaManager())
        if (TKvoArtistItem* a = m->Artists()->FindArtistById(Album->ArtistId())) artist = a->ArtistName();
    const bool has = Album->HasCover();
    const QImage cover = has ? Album->CoverImage() : QImage();
    PaintBlock(Rect, Album->AlbumId, has, cover, &artist, Album->AlbumName(), YearOf(Album->ReleaseDate));
}

void TKvoMediaAlbumsShowEx::PaintCombineAlbum(const QRect& Rect, TKvoCombineAlbumItem* CombineAlbum) {
    if (!CombineAlbum || !Buffer) return;
    const bool has = CombineAlbum->HasCover();
    const QImage cover = has ? CombineAlbum->CoverImage() : QImage();
    // The null artist leaves out the artist line, label included.
    PaintBlock(Rect, CombineAlbum->AlbumId, has, cover, nullptr, CombineAlbum->AlbumName(),
               YearOf(CombineAlbum->ReleaseDate));
}
