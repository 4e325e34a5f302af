/*
 * Lays out, paints and routes mouse input for a list of groups with song rows, working through one
 * shared set of rectangles, cell layouts and painters. Format values are loaded first, because
 * group heights and cell positions are computed from them. MeasureContent then sums the group
 * heights into a table of tops. From that table GroupsInView finds the visible groups, and
 * EnsureItemRects lays out a group on demand and stores its rectangles in the group item. Painting
 * and rectangle queries copy the stored rectangles back into the shared params, while a row's
 * place is computed from its group's.
 */
#include "libraryviews/kvomediashowplus.h"

#include "foundation/ultrareginifile.h"
#include "library/kvomediashowresource.h"
#include "libraryviews/kvomediabrowserplusshow.h"

using namespace kvoviews;

// ---- TKvoItemsShowParams

TKvoItemsShowParams::TKvoItemsShowParams(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      SongsArea(std::make_unique<TUltraClientArea>(this)),
      ItemsTitleFont(std::make_unique<TUltraFont>(this)),
      ItemsInfoFont(std::make_unique<TUltraFont>(this)),
      ItemsBorder(std::make_unique<TUltraMargin>(this)) {
    // The formats must be loaded before InitHeaderLayout, which reads the info font's size,
    // TitleTextTop and ItemsTitleLeftMargin.
    LoadFormats();
    HeaderLayout = std::make_unique<TKvoLayout>(this);
    InitHeaderLayout();
}

TKvoItemsShowParams::~TKvoItemsShowParams() = default;

// Fills the params from the formats file, or from fixed values when there is no file. For the
// numbers and colours, the default of each key equals the value in the else branch, so a missing
// key and a missing file give the same look; change both places together.
void TKvoItemsShowParams::LoadFormats() {
    std::unique_ptr<TUltraRegIniFile> ini = OpenMediaShowFormats();
    if (ini) {
        ItemsTitleFont->LoadFromIni(ini.get(), QStringLiteral("ItemsTitleFont"));
        ItemsInfoFont->LoadFromIni(ini.get(), QStringLiteral("ItemsInfoFont"));
        ItemsBorder->LoadFromIni(ini.get(), QStringLiteral("ItemsBorder"));
        const QString g = QStringLiteral("CatalogItemsGeneral");
        auto num = [&](const char* Key, int Def) { return ini->ReadSectionInteger(g, QLatin1String(Key), Def); };
        ItemsShowTop = num("ItemsShowTop", 0);
        ItemsTitleLeftMargin = num("ItemsTitleLeftMargin", 20);
        ItemsTitleHeight = num("ItemsTitleHeight", 50);
        // Colours pass through a signed integer: 0xFFDFDFDF goes in as -2105377 and the cast back
        // to TColor32 restores the same 32 bits. The -1 used for ItemsTitleFocusBkColor is
        // 0xFFFFFFFF in the same way.
        ItemsBkColor = TColor32(num("ItemsBkColor", int(0xFFDFDFDF)));
        ItemsFocusBkColor = TColor32(num("ItemsFocusBkColor", int(0xFFD0D0FF)));
        ItemsTitleBkColor = TColor32(num("ItemsTitleBkColor", int(0xFFEFEFEF)));
        ItemsTitleFocusBkColor = TColor32(num("ItemsTitleFocusBkColor", -1));
        BackgroundColor = TColor32(num("BackgroundColor", int(0xFFEEEEEE)));
        CatalogButtonsFontColor = TColor32(num("CatalogButtonsFontColor", 0x00800000));
        SongHeaderHeight = num("SongHeaderHeight", 24);
        AlbumBorderWidth = num("AlbumBorderWidth", 20);
        AlbumLeftMargin = num("AlbumLeftMargin", 32);
        AlbumTopMargin = num("AlbumTopMargin", 20);
    } else {
        for (TUltraFont* f : {ItemsTitleFont.get(), ItemsInfoFont.get()}) {
            f->FontName = QStringLiteral("Verdana");
            f->FontSize = 12;
            f->FontColor = 0xFF7F7F7F;
        }
        ItemsBorder->Left = 0;
        ItemsBorder->Top = 10;
        ItemsBorder->Right = 0;
        ItemsBorder->Bottom = 20;
        ItemsShowTop = 0;
        ItemsTitleLeftMargin = 20;
        ItemsTitleHeight = 50;
        ItemsBkColor = 0xFFDFDFDF;
        ItemsFocusBkColor = 0xFFD0D0FF;
        ItemsTitleBkColor = 0xFFEFEFEF;
        ItemsTitleFocusBkColor = 0xFFFFFFFF;
        BackgroundColor = 0xFFEEEEEE;
        CatalogButtonsFontColor = 0x00800000;
        SongHeaderHeight = 24;
        AlbumBorderWidth = 20;
        AlbumLeftMargin = 32;
        AlbumTopMargin = 20;
    }
    // Centres a text line, taken as the font's pixel size plus 2, in the title band. With a band
    // of 50 and a pixel size of 16 this is (50 - 18) / 2 = 16. The header cells and the catalog
    // bar share this offset, so both follow when the band or the font changes.
    TitleTextTop = (ItemsTitleHeight - (ItemsTitleFont->GetPixelSize() + 2)) / 2;
    // With the default border of 20 this gives 120. AlbumRect adds it to an inclusive top, so the
    // album block covers 121 pixel lines, which is why GroupHeight adds 1.
    AlbumSize = AlbumBorderWidth + 100;
}

// Defines the title band's cells from right to left: each one after the first is placed against
// the one before it, so their order matters. PlaceCatalogBar puts the button bar over cell 0. Cell
// 2 gets no Width because it is anchored on both sides and takes the room that is left. The
// numbers are copied here, so it has to run again after LoadFormats.
void TKvoItemsShowParams::InitHeaderLayout() {
    TKvoLayout* L = HeaderLayout.get();
    L->SetCellCount(3);
    const int h = ItemsInfoFont->GetPixelSize();
    TKvoLayoutCell* c = L->GetCell(0);
    c->Flags = lcAnchorRight | lcAnchorTop;
    c->RightMargin = 16;
    c->Width = 100;
    c->Height = h;
    c->TopMargin = TitleTextTop;
    c = L->GetCell(1);
    c->Flags = lcLeftOfPrevious | lcAnchorTop;
    c->GapLeft = 16;
    c->Width = 150;
    c->Height = h;
    c->TopMargin = TitleTextTop;
    c = L->GetCell(2);
    c->Flags = lcLeftOfPrevious | lcAnchorLeft | lcAnchorTop;
    c->GapLeft = 16;
    c->LeftMargin = ItemsTitleLeftMargin;
    c->Height = h;
    c->TopMargin = TitleTextTop;
}

// ---- TKvoBaseItemShowParams

TKvoBaseItemShowParams::TKvoBaseItemShowParams(TUltraComponent* Owner)
    : TUltraItemObject(Owner), RowLayout(std::make_unique<TKvoLayout>(this)) {
    InitRowLayout();
}

TKvoBaseItemShowParams::~TKvoBaseItemShowParams() = default;

// Cell 0 is a 16 by 16 square at the left and cell 1 stretches from it to the right edge.
// RowHeight is copied into cell 1, so a later change of RowHeight does not reach the layout until
// this runs again.
void TKvoBaseItemShowParams::InitRowLayout() {
    RowLayout->SetCellCount(2);
    TKvoLayoutCell* c = RowLayout->GetCell(0);
    c->Flags = lcAnchorLeft | lcAnchorTop;
    c->Width = c->Height = 16;
    c = RowLayout->GetCell(1);
    c->Flags = lcRightOfPrevious | lcAnchorRight | lcAnchorTop;
    c->GapRight = 4;
    c->RightMargin = 4;
    c->TopMargin = 0;
    c->Height = RowHeight;
}

// ---- TKvoMediaShowPlusObject

TKvoMediaShowPlusObject::TKvoMediaShowPlusObject(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      Browser(dynamic_cast<TKvoMediaBrowserPlusShow*>(Owner)),
      ShowObject(dynamic_cast<TUltraListShowObject*>(Owner)) {
    SongShow = std::make_unique<TKvoMediaSongShowEx>(this);
    AlbumShow = std::make_unique<TKvoMediaAlbumsShowEx>(this);
    ItemData = std::make_unique<TUltraListShowItemData>(this);
    ItemsParams = std::make_unique<TKvoItemsShowParams>(this);
    ItemParams = std::make_unique<TKvoBaseItemShowParams>(this);
    CatalogButtons = std::make_unique<TUltraScrollButtonsBar>(this);
    CatalogButtons->ReportDowns = true;
    // The handler captures this; the bar belongs to this object through its unique_ptr.
    CatalogButtons->OnButtonDown = [this](TUltraComponent* Bar, int ID) { CatalogButtonDown(Bar, ID); };
    CatalogButtonsUsed = true;
    SongShow->CatalogButtons = CatalogButtons.get();
    // The flag is held both here and in the painter; SetCatalogButtonsUsed changes the two
    // together so that drawing and mouse handling agree.
    SongShow->CatalogButtonsUsed = true;
    CatalogButtonDownIndex = -1;
    // Mouse releases get their own item data, so that handling one does not overwrite the address
    // in ItemData that layout and painting work from.
    MouseItemData = std::make_unique<TUltraListShowItemData>(this);
}

TKvoMediaShowPlusObject::~TKvoMediaShowPlusObject() = default;

// Copies the state of the moment into a painter: buffer, scroll offsets and selection are
// snapshots, so they go stale when the list scrolls or moves to another item. Without a ShowObject
// the buffer is null and the offsets are 0.
void TKvoMediaShowPlusObject::InitPainter(TKvoMediaShowExObject* Painter) {
    Painter->ShowItem = this;
    Painter->Buffer = ShowObject ? ShowObject->PaintBuffer : nullptr;
    Painter->ShowX = ShowObject ? ShowObject->ScrollLeft : 0;
    Painter->ShowY = ShowObject ? ShowObject->ScrollTop : 0;
    Painter->Selected = ShowObject && ShowObject->ItemObject && ShowObject->ItemObject->IsSelected();
    Painter->Res = Res;
}

int TKvoMediaShowPlusObject::GetCurrentGroupIndex() { return Browser ? Browser->CurrentGroupIndex : -1; }

bool TKvoMediaShowPlusObject::IsCurrentItemSelected() {
    if (!ShowItemObject || !ShowObject) return false;
    const TUltraListShowItemData* d = ShowItemObject->ItemData.get();
    if (ShowObject->Selection->IndexOf(d->Level, d->ParentIndex, d->Index) >= 0) return true;
    // GetCurrentGroupIndex returns -1 when there is no browser, so without this test an item with
    // index -1 would compare equal and count as selected.
    if (d->Index < 0) return false;
    return d->Index == GetCurrentGroupIndex();
}

// Tests the vertical direction alone, on a content rectangle with inclusive edges. With a view 400
// high, a rectangle whose shifted top is 399 still counts as shown and one at 400 does not.
bool TKvoMediaShowPlusObject::IsRectShown(const QRect& Rect) {
    if (!ShowObject) return false;
    const QRect r = Rect.translated(-ShowObject->ScrollLeft, -ShowObject->ScrollTop);
    return !(r.top() > ShowObject->Height - 1 || r.bottom() < 0);
}

bool TKvoMediaShowPlusObject::LayoutCurrentItem() { return ItemData->Level >= 0 && ItemData->Index >= 0; }

// The buttons are rebuilt with each new resource. BuildCatalogButtons clears the bar first, so
// repeated calls do not pile up buttons.
void TKvoMediaShowPlusObject::SetRes(TKvoMediaShowResource* Value) {
    Res = Value;
    BuildCatalogButtons();
}

// Applies a changed formats file. The params are loaded first because the new header layout is
// built from them. That layout has no container until a group is laid out or its rectangles are
// restored. The bar's font colour is a copy and has to be set again, and LabelWidth goes back to
// its initial -1.
void TKvoMediaShowPlusObject::ReloadFormats() {
    ItemsParams->LoadFormats();
    ItemsParams->HeaderLayout = std::make_unique<TKvoLayout>(ItemsParams.get());
    ItemsParams->InitHeaderLayout();
    SongShow->ReloadFormats();
    AlbumShow->LoadFormats();
    AlbumShow->LabelWidth = -1;
    CatalogButtons->Font->FontColor = ItemsParams->CatalogButtonsFontColor;
    ResetLayout();
}

void TKvoMediaShowPlusObject::SetCatalogButtonsUsed(bool Value) {
    CatalogButtonsUsed = Value;
    SongShow->CatalogButtonsUsed = Value;
}

void TKvoMediaShowPlusObject::BuildCatalogButtons() {
    TUltraScrollButtonsBar* bar = CatalogButtons.get();
    bar->ButtonType = 0;
    bar->HotStyle = 1;
    bar->Font->FontColor = ItemsParams->CatalogButtonsFontColor;
    bar->OnClick = [this](TUltraComponent* Bar, TUltraScrollButtonItem* Button) { CatalogButtonClick(Bar, Button); };
    bar->Buttons->Clear();
    TUltraScrollButtonItem* b = bar->Buttons->AddButton();
    b->ID = 1;
    b->Name = QStringLiteral("Action");
    b->Caption = Text("ActionButtonTitle");
}

void TKvoMediaShowPlusObject::CatalogButtonDown(TUltraComponent*, int ID) { CatalogButtonDownIndex = ID; }

void TKvoMediaShowPlusObject::CatalogButtonClick(TUltraComponent*, TUltraScrollButtonItem* Button) {
    if (!Button || Button->Name.compare(QLatin1String("Action"), Qt::CaseInsensitive) != 0) return;
    if (!ShowObject) return;
    // The click handler receives no position, so the group is found again from the cursor, clamped
    // to the client area. If a popup was shown, the list's mouse state is cancelled.
    const QPoint p = ShowObject->ClampToClient(ShowObject->CursorInLayer());
    int l, i, pi;
    QRect r;
    if (ShowObject->HitTest(p, l, r, i, pi))
        if (ShowObject->ShowContentPopup()) ShowObject->CancelMouse();
}

// One bar serves all groups, so it is moved to the item under the mouse before it gets an event.
// Its horizontal place comes from header cell 0, which is the same for each group since titles
// share the list's left edge and width. Its top comes from the rectangle hit, because the header
// layout may still stand on another group. Returns false when nothing is hit, and the bar then
// gets no event.
bool TKvoMediaShowPlusObject::PlaceCatalogBar(int X, int Y) {
    if (!ShowObject) return false;
    int l, i, pi;
    QRect r;
    if (!ShowObject->HitTest(QPoint(X, Y), l, r, i, pi)) return false;
    const int top = r.top() - ShowObject->ScrollTop;
    const QRect c =
        ItemsParams->HeaderLayout->GetCellRect(0).translated(-ShowObject->ScrollLeft, -ShowObject->ScrollTop);
    CatalogButtons->Left = c.left();
    CatalogButtons->Width = c.width() + 1;
    CatalogButtons->Top = ItemsParams->TitleTextTop + top;
    CatalogButtons->Height = c.height();
    return true;
}

bool TKvoMediaShowPlusObject::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!CatalogButtonsUsed) return false;
    // Cleared before the bar sees the press, because the bar's OnButtonDown writes the pressed ID
    // here during the call. Clearing it afterwards would lose that ID.
    CatalogButtonDownIndex = -1;
    if (PlaceCatalogBar(X, Y)) CatalogButtons->MouseDown(Button, Shift, X, Y);
    return false;
}

bool TKvoMediaShowPlusObject::MouseMove(TShiftState Shift, int X, int Y) {
    if (!CatalogButtonsUsed) return false;
    if (PlaceCatalogBar(X, Y)) CatalogButtons->MouseMove(Shift, X, Y);
    return false;
}

bool TKvoMediaShowPlusObject::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!ShowObject) return false;
    int l, i, pi;
    QRect r;
    if (!ShowObject->HitTest(QPoint(X, Y), l, r, i, pi)) return false;
    // A level above 0 with a parent is a song row, and its release goes to the song painter. The
    // rectangle is shifted by the scroll offsets first, so that it is in the same coordinates as X
    // and Y.
    if (l > 0 && pi >= 0 && i >= 0) {
        MouseItemData->SetAddress(l, pi, i);
        MouseItemData->ShowX = r.left() - ShowObject->ScrollLeft;
        MouseItemData->ShowY = r.top() - ShowObject->ScrollTop;
        MouseItemData->ShowWidth = r.width();
        MouseItemData->ShowHeight = r.height();
        SongShow->SongRowMouseUp(Button, Shift, MouseItemData.get(), X, Y);
    } else if (l == 0 && pi < 0 && i >= 0 && CatalogButtonsUsed) {
        if (PlaceCatalogBar(X, Y)) CatalogButtons->MouseUp(Button, Shift, X, Y);
    }
    return false;
}

// ---- TKvoStandardShowPlus

int TKvoStandardShowPlus::GetChildCount(int Level, int ParentIndex, int Index) {
    if (Level != 0 || ParentIndex >= 0) return 0;
    if (Index < 0) return GroupCount();
    if (Index >= GroupCount() || !GroupItem(Index)) return 0;
    return RowCount(Index);
}

// Starts a new layout pass at the top of the content. With CurrentGroup at -1, a view that wants
// rows only after their group lays out no row until a group has been laid out.
bool TKvoStandardShowPlus::ResetLayout() {
    ItemsParams->CurrentGroup = -1;
    ItemsParams->ShowTop = 0;
    ItemsParams->SongsArea->Top = 0;
    ItemParams->CurrentRow = -1;
    return true;
}

// Computes a block's height without laying it out, so it must stay in step with LayoutGroup. With
// a title of 50, header of 24, top border 10, bottom border 20, no album and no extra height, H is
// 50 + 25 + 20 = 95 plus the rows, while the rows start at 49 + 6 + 24 + 10 = 89. With a bottom
// border of 0, H would be 75 plus the rows, and the maximum raises it to 89 plus the rows.
int TKvoStandardShowPlus::GroupHeight(int N) const {
    const TKvoItemsShowParams* P = ItemsParams.get();
    const TKvoBaseItemShowParams* Q = ItemParams.get();
    // Offsets from the block's top, as LayoutGroup places them.
    int H = P->ItemsTitleHeight;
    // B is the inclusive bottom line of the last part placed, first the title and then the album,
    // whereas H counts pixel lines. Hence the difference of 1 between them.
    int B = P->ItemsTitleHeight - 1;
    if (IsAlbumView()) {
        H += P->AlbumSize + 1 + P->AlbumTopMargin;
        B += P->AlbumTopMargin + P->AlbumSize;
    }
    H += P->SongHeaderHeight + 1 + ExtraHeight();
    const int songsTop = B + 6 + P->SongHeaderHeight + P->ItemsBorder->Top;
    H += N * (Q->RowHeight + Q->RowGap) + P->ItemsBorder->Bottom;
    // A block always holds its rows: it never ends above its last row's
    // bottom, whatever border the format file gives.
    return std::max(H, songsTop + N * (Q->RowHeight + Q->RowGap));
}

// Places one group at ShowTop and leaves its parts in the shared params. Callers must have checked
// ShowItemObject and ShowObject. For a block at 0 with the default sizes and no album, the title
// covers 0 to 49, the column header 55 to 78, and the songs area starts at 78 + 1 + 10 = 89.
void TKvoStandardShowPlus::LayoutGroup(int N) {
    TUltraListShowItemObject* I = ShowItemObject;
    TKvoItemsShowParams* P = ItemsParams.get();
    TKvoBaseItemShowParams* Q = ItemParams.get();
    I->Left = ShowObject->Left;
    I->Top = P->ShowTop;
    I->Width = ShowObject->Width;
    P->TitleRect = QRect(QPoint(I->Left, I->Top), QPoint(I->Left + I->Width - 1, I->Top + P->ItemsTitleHeight - 1));
    P->HeaderLayout->SetContainer(P->TitleRect);
    int B = P->TitleRect.bottom();
    if (IsAlbumView()) {
        const int top = P->TitleRect.bottom() + P->AlbumTopMargin;
        P->AlbumRect =
            QRect(QPoint(I->Left + P->AlbumLeftMargin, top), QPoint(P->TitleRect.right(), top + P->AlbumSize));
        B = P->AlbumRect.bottom();
    }
    P->SongHeaderRect =
        QRect(QPoint(Q->RowIndent + I->Left, B + 6), QPoint(P->TitleRect.right(), B + 6 + P->SongHeaderHeight - 1));
    P->SongsArea->Left = P->ItemsBorder->Left + I->Left;
    P->SongsArea->Width = I->Width - P->ItemsBorder->Left - P->ItemsBorder->Right;
    P->SongsArea->Top = P->SongHeaderRect.bottom() + 1 + P->ItemsBorder->Top;
    P->SongsArea->Height = N * (Q->RowHeight + Q->RowGap);
    const int H = GroupHeight(N);
    I->SetHeight(H);
    I->UpdateClientArea();
    // In an advancing pass the next group starts where this one ends. Otherwise the caller sets
    // ShowTop itself.
    if (I->LayoutAdvance) P->ShowTop += H;
}

// Builds the table of group tops and returns the total height. The table has one entry more than
// there are groups, so block g runs from entry g up to, but not including, entry g + 1. Heights of
// 100, a missing group and 150 give 0, 100, 100, 250.
int TKvoStandardShowPlus::MeasureContent() {
    const int n = GroupCount();
    FGroupTops.assign(static_cast<size_t>(n) + 1, 0);
    FGroupLaid.assign(static_cast<size_t>(n), 0);
    // A new measure number makes earlier layouts out of date. The marks start at 0, so no group
    // counts as laid out until EnsureItemRects stamps it with this number.
    ++FMeasure;
    int y = 0;
    for (int g = 0; g < n; ++g) {
        FGroupTops[static_cast<size_t>(g)] = y;
        // A missing group takes no room, as it is never laid out.
        if (GroupItem(g)) y += GroupHeight(RowCount(g));
    }
    FGroupTops[static_cast<size_t>(n)] = y;
    return y;
}

bool TKvoStandardShowPlus::GroupsInView(int& First, int& Last) {
    First = 0;
    Last = -1;
    if (!Measured() || !ShowObject) return false;
    const int n = static_cast<int>(FGroupLaid.size());
    const QRect view(ShowObject->ScrollLeft, ShowObject->ScrollTop, ShowObject->Width, ShowObject->Height);
    // The first block ending below the view's top, then every block that
    // starts above its bottom.
    First = static_cast<int>(std::upper_bound(FGroupTops.begin() + 1, FGroupTops.end(), view.top()) -
                             (FGroupTops.begin() + 1));
    Last = First - 1;
    for (int g = First; g < n && FGroupTops[static_cast<size_t>(g)] <= view.bottom(); ++g) Last = g;
    return true;
}

// Lays out the group that holds the item, once per measure. A row address leads to its parent
// group, since rows keep no rectangles.
void TKvoStandardShowPlus::EnsureItemRects(int Level, int ParentIndex, int Index) {
    if (Level < 0 || Index < 0 || !Measured() || !ShowItemObject || !ShowObject) return;
    const int g = ParentIndex < 0 ? Index : ParentIndex;
    if (g >= static_cast<int>(FGroupLaid.size()) || FGroupLaid[static_cast<size_t>(g)] == FMeasure) return;
    if (g >= GroupCount() || !GroupItem(g)) return;
    // Marked before the layout runs, so a nested call for the same group returns at once.
    FGroupLaid[static_cast<size_t>(g)] = FMeasure;
    TKvoItemsShowParams* P = ItemsParams.get();
    // LayoutGroup works on the shared position and may advance ShowTop, so these values are saved
    // and put back afterwards. Otherwise a layout pass in progress would go on from the wrong
    // place.
    const int showTop = P->ShowTop, current = P->CurrentGroup, row = ItemParams->CurrentRow;
    P->ShowTop = FGroupTops[static_cast<size_t>(g)];
    P->CurrentGroup = g;
    LayoutGroup(RowCount(g));
    SaveItemRect(0, -1, g);
    P->ShowTop = showTop;
    P->CurrentGroup = current;
    ItemParams->CurrentRow = row;
}

// Places the current row inside SongsArea, which must still be that of the row's own group. With
// the area at 89, RowHeight 26 and RowGap 1, row 2 starts at 89 + 27 * 2 = 143 and ends at 168.
// RowIndent moves the left edge alone.
void TKvoStandardShowPlus::LayoutRow() {
    TKvoItemsShowParams* P = ItemsParams.get();
    TKvoBaseItemShowParams* Q = ItemParams.get();
    const int top = P->SongsArea->Top + (Q->RowHeight + Q->RowGap) * Q->CurrentRow;
    const QRect r(QPoint(P->SongsArea->Left + Q->RowIndent, top),
                  QPoint(P->SongsArea->Left + P->SongsArea->Width - 1, top + Q->RowHeight - 1));
    Q->RowLayout->SetContainer(r);
    ShowItemObject->SetRect(r);
}

bool TKvoStandardShowPlus::LayoutCurrentItem() {
    if (ItemData->Level < 0 || ItemData->Index < 0 || !ShowItemObject || !ShowObject) return false;
    const int g = ItemData->ParentIndex < 0 ? ItemData->Index : ItemData->ParentIndex;
    if (g >= GroupCount() || !GroupItem(g)) return false;
    if (ItemData->ParentIndex < 0) {
        ItemsParams->CurrentGroup = ItemData->Index;
        LayoutGroup(RowCount(g));
        return false;
    }
    // LayoutRow relies on the songs area left by the last LayoutGroup, so views that ask for it
    // skip rows whose group is not the one laid out last.
    if (RowsOnlyAfterGroup() && g != ItemsParams->CurrentGroup) return false;
    if (ItemData->Index >= RowCount(g) || !RowItem(g, ItemData->Index)) return false;
    ItemParams->CurrentRow = ItemData->Index;
    LayoutRow();
    return false;
}

// Copies the working rectangles into the group item, so it has to follow LayoutGroup for the same
// group. The album rectangle is written in album views alone, as RestoreGroupRects reads it there
// alone.
void TKvoStandardShowPlus::SaveItemRect(int Level, int ParentIndex, int Index) {
    if (!ShowItemObject || Level < 0 || Index < 0) return;
    if (ParentIndex < 0) {
        if (Index >= GroupCount()) return;
        TKvoMediaItemObject* G = GroupItem(Index);
        if (!G) return;
        auto& rects = G->LayoutRects();
        rects[rcShow] = ShowItemObject->GetRect();
        rects[rcTitle] = ItemsParams->TitleRect;
        rects[rcHeader] = ItemsParams->SongHeaderRect;
        if (IsAlbumView()) rects[rcAlbum] = ItemsParams->AlbumRect;
    }
    // A row's place follows from its group's (RowRect): nothing is kept
    // per row, so laying out a group never walks its rows.
}

// The group's rectangles must have been stored before, since the row is derived from its block and
// column header. With a header bottom of 78 and a top border of 10, row 0 starts at 89. The
// arithmetic must match LayoutGroup and LayoutRow.
QRect TKvoStandardShowPlus::RowRect(TKvoMediaItemObject* Group, int Row) const {
    const TKvoItemsShowParams* P = ItemsParams.get();
    const TKvoBaseItemShowParams* Q = ItemParams.get();
    // Where LayoutGroup puts the songs area and LayoutRow the row in it.
    const QRect block = Group->LayoutRect(rcShow);
    const int left = block.left() + P->ItemsBorder->Left;
    const int width = block.width() - P->ItemsBorder->Left - P->ItemsBorder->Right;
    const int top = Group->LayoutRect(rcHeader).bottom() + 1 + P->ItemsBorder->Top + (Q->RowHeight + Q->RowGap) * Row;
    return QRect(QPoint(left + Q->RowIndent, top), QPoint(left + width - 1, top + Q->RowHeight - 1));
}

bool TKvoStandardShowPlus::ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First,
                                          int& Last) {
    if (Level != 0 || ParentIndex >= 0 || Index < 0 || Index >= GroupCount() || !Measured()) return false;
    TKvoMediaItemObject* G = GroupItem(Index);
    const int pitch = ItemParams->RowHeight + ItemParams->RowGap;
    // Also keeps rowAt from dividing by a zero pitch.
    if (!G || pitch <= 0) return false;
    // RowRect reads the stored group rectangles, so the group has to be laid out first.
    EnsureItemRects(0, -1, Index);
    // The row whose pitch holds Y (-1 above the first): a row in a gap
    // between rows is one too many, never one too few.
    const int top = RowRect(G, 0).top();
    // The test against top is needed because integer division rounds towards zero: with top 89 and
    // pitch 26, Y = 88 would give row 0 instead of -1. An area wholly above the rows thus yields
    // First 0 and Last -1, an empty range.
    auto rowAt = [&](int Y) { return Y < top ? -1 : (Y - top) / pitch; };
    First = std::max(0, rowAt(Area.top()));
    Last = std::min(RowCount(Index) - 1, rowAt(Area.bottom()));
    return true;
}

// The reverse of SaveItemRect: makes the shared params describe this group again, including the
// container of the header cells. SongsArea is not restored; painting and queries take row places
// from RowRect instead.
void TKvoStandardShowPlus::RestoreGroupRects(TKvoMediaItemObject* G) {
    ItemsParams->TitleRect = G->LayoutRect(rcTitle);
    ItemsParams->HeaderLayout->SetContainer(ItemsParams->TitleRect);
    ItemsParams->SongHeaderRect = G->LayoutRect(rcHeader);
    if (IsAlbumView()) ItemsParams->AlbumRect = G->LayoutRect(rcAlbum);
}

// More than a query: it also moves the header cells, or the row cells, to the item asked for, so
// cell rectangles read afterwards belong to that item. An invalid address leaves an empty
// rectangle and the layouts as they were.
void TKvoStandardShowPlus::GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) {
    Rect = QRect();
    if (Level < 0 || Index < 0) return;
    if (ParentIndex < 0) {
        if (Index >= GroupCount()) return;
        TKvoMediaItemObject* G = GroupItem(Index);
        if (!G) return;
        Rect = G->LayoutRect(rcShow);
        RestoreGroupRects(G);
        return;
    }
    if (ParentIndex >= GroupCount() || !GroupItem(ParentIndex) || Index >= RowCount(ParentIndex)) return;
    if (RowItem(ParentIndex, Index)) {
        Rect = RowRect(GroupItem(ParentIndex), Index);
        ItemParams->RowLayout->SetContainer(Rect);
    }
}

// A group address has a negative ParentIndex and gives nullptr, as does a row outside its group.
// The level is not looked at.
TKvoSongItem* TKvoStandardShowPlus::GetSong(int, int ParentIndex, int Index) {
    if (ParentIndex < 0 || Index < 0 || ParentIndex >= GroupCount() || !GroupItem(ParentIndex)) return nullptr;
    if (Index >= RowCount(ParentIndex)) return nullptr;
    return RowSong(ParentIndex, Index);
}

TKvoFileItem* TKvoStandardShowPlus::GetFile(int, int ParentIndex, int Index) {
    if (ParentIndex < 0 || Index < 0 || ParentIndex >= GroupCount() || !GroupItem(ParentIndex)) return nullptr;
    if (Index >= RowCount(ParentIndex)) return nullptr;
    return RowFile(ParentIndex, Index);
}

void TKvoStandardShowPlus::PaintHeaderLine(int, const QRect& Rect) { SongShow->PaintSongHeader(Rect); }

void TKvoStandardShowPlus::PaintRow(int Group, int Row, const QRect& Rect) {
    SongShow->PaintSongRow(Rect, RowSong(Group, Row), RowFile(Group, Row));
}

// Paints the item ItemData points to. It returns true in all cases, including when the address is
// invalid or there is no buffer.
bool TKvoStandardShowPlus::PaintCurrentItem() {
    if (!ShowObject || !ShowObject->PaintBuffer || !ShowItemObject) return true;
    const int l = ItemData->Level, pi = ItemData->ParentIndex, i = ItemData->Index;
    if (l < 0 || i < 0) return true;
    if (pi < 0) {
        if (i >= GroupCount()) return true;
        TKvoMediaItemObject* G = GroupItem(i);
        if (!G) return true;
        ShowItemObject->SetRect(G->LayoutRect(rcShow));
        // The shared params may still describe another group, so they are restored before the
        // title, album and column header are drawn from them.
        RestoreGroupRects(G);
        InitPainter(SongShow.get());
        SongShow->PaintGroupHeader(G->LayoutRect(rcShow), GroupTitle(i), GroupFormat(i), RowCount(i));
        if (IsAlbumView()) {
            InitPainter(AlbumShow.get());
            PaintAlbumBlock(i, ItemsParams->AlbumRect);
        }
        InitPainter(SongShow.get());
        PaintHeaderLine(i, ItemsParams->SongHeaderRect);
        return true;
    }
    if (pi >= GroupCount() || !GroupItem(pi) || i >= RowCount(pi)) return true;
    if (!RowItem(pi, i)) return true;
    ItemParams->CurrentRow = i;
    const QRect r = RowRect(GroupItem(pi), i);
    ShowItemObject->SetRect(r);
    // Rows outside the view are dropped before the painter is set up, but the item object already
    // has the row's rectangle by then.
    if (!IsRectShown(r)) return true;
    InitPainter(SongShow.get());
    PaintRow(pi, i, r);
    return true;
}
