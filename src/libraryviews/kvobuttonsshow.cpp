/*
 * Builds a bar of buttons whose layers live on the bar's host, then places and streams them.
 * SetWorkPath loads the skin pictures, sets the client area and calls RebuildButtons, which
 * settles the count and makes new items; Realign gives the buttons their places and sizes. The
 * item list points back at the bar, which is how an item finds the host that holds its layer. A
 * click travels from the button through a lambda to the bar's OnClick.
 */
#include "libraryviews/kvobuttonsshow.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"

TKvoButtonsShowItem::~TKvoButtonsShowItem() {
    // The button is a layer of the host, whose list owns it: it goes
    // through that list, and only while the list still holds it (a host
    // being destroyed frees its layers itself).
    auto* items = dynamic_cast<TKvoButtonsShowItems*>(Owner());
    TCustomPaintBox32* host = items && items->Show ? items->Show->Host : nullptr;
    if (!Button || !host || !host->Layers) return;
    const int at = host->Layers->IndexOf(Button);
    if (at >= 0) host->Layers->Delete(at);
}

// Downed comes before the base fields, as SaveToStream writes it; a change in one must be made in
// the other, or everything after it is read out of step.
void TKvoButtonsShowItem::LoadFromStream(TUltraStream* Stream) {
    Downed = Stream->ReadBoolean();
    TUltraItemObject::LoadFromStream(Stream);
}

void TKvoButtonsShowItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteBoolean(Downed);
    TUltraItemObject::SaveToStream(Stream);
}

// The item is owned by this list so that its destructor can find the bar. Without a bar or a host
// the button is created with no owner.
TKvoButtonsShowItem* TKvoButtonsShowItems::AddButton() {
    auto* item = new TKvoButtonsShowItem(this);
    item->Button = new TUltraButton(Show && Show->Host ? static_cast<TUltraComponent*>(Show->Host) : nullptr);
    Add(item);
    return item;
}

TKvoButtonsShow::TKvoButtonsShow(TUltraComponent* Owner)
    : TUltraControl(Owner),
      Buttons(std::make_unique<TKvoButtonsShowItems>(this)),
      Background(std::make_unique<TUltraBkgndDraw>()),
      StateBitmaps(std::make_unique<TUltraTreeStateBitmaps>()) {
    Background->TileMode = tdFillColor;
    Background->BkColor = 0xFFDFDFDF;
}

TKvoButtonsShow::~TKvoButtonsShow() { Buttons.reset(); }

void TKvoButtonsShow::SetWorkPath(const QString& Path) {
    TUltraControl::SetWorkPath(Path);
    // The pictures are set before RebuildButtons runs, since automatic mode counts the buttons by
    // the size of NormalBitmap.
    StateBitmaps->WorkPath = Path;
    StateBitmaps->SetBitmapName(ResourceName);
    // Along its direction the area is the bar less its margins, across it one button: Width 200
    // with margins of 5 gives a row 190 wide. With bsdNone the area stays as it was.
    if (Direct == bsdHorizonal)
        Client->Set(Margin->Left, Margin->Top, Width - Margin->Left - Margin->Right, ButtonHeight);
    else if (Direct == bsdVertical)
        Client->Set(Margin->Left, Margin->Top, ButtonWidth, Height - Margin->Top - Margin->Bottom);
    RebuildButtons();
}

void TKvoButtonsShow::RebuildButtons() {
    // One spacing is added to the space because n buttons have n - 1 gaps. A picture 320 wide with
    // margins of 5, spacing 10 and buttons of 60 gives 320 / 70 = 4; a fifth button would need 340
    // of the 310 pixels.
    if (ButtonPutMode == bpmAutomatic) {
        const TBitmap32& pic = StateBitmaps->NormalBitmap;
        int space = 0, step = 0;
        if (Direct == bsdVertical) {
            space = pic.Height() - Margin->Top - Margin->Bottom + ButtonSpace;
            step = ButtonHeight + ButtonSpace;
        } else {
            space = pic.Width() - Margin->Left - Margin->Right + ButtonSpace;
            step = ButtonWidth + ButtonSpace;
        }
        ButtonCount = space > 0 && step > 0 ? space / step : 0;
    }
    Buttons->Clear();
    for (int i = 0; i < ButtonCount; ++i) {
        TKvoButtonsShowItem* item = Buttons->AddButton();
        item->Button->Tag = i;
        // The index is captured by value, while OnClick is looked up at the click, so a handler
        // may be set after the buttons are made.
        item->Button->OnClick = [this, i](TUltraComponent*) {
            if (OnClick) OnClick(this, i);
        };
    }
}

void TKvoButtonsShow::Realign() {
    if (ButtonPutMode == bpmAutomatic && ButtonWarped && Direct != bsdNone) {
        int x = Client->Left, y = Client->Top;
        int rowTop = Client->Top;
        for (int i = 0; i < Buttons->GetCount(); ++i) {
            TUltraButton* b = Buttons->GetButton(i)->Button;
            if (Direct == bsdHorizonal) {
                // The first button never wraps, even if it is wider than the area. In an area 200
                // wide from 0, buttons of 60 with spacing 10 start at 0, 70 and 140; the fourth
                // would start at 210 and goes to the next row.
                if (i > 0 && x + ButtonWidth > Client->Left + Client->Width) {
                    x = Client->Left;
                    y += ButtonHeight;
                    rowTop = y;
                    if (y + ButtonHeight > Height) {
                        Height = y + ButtonHeight;
                        if (OnAdjustSize) OnAdjustSize(this);
                    }
                }
            } else if (i > 0 && y + ButtonHeight > Client->Top + Client->Height) {
                y = Client->Top;
                x += ButtonWidth;
                if (x + ButtonWidth > Width) {
                    Width = x + ButtonWidth;
                    if (OnAdjustSize) OnAdjustSize(this);
                }
            }
            // The buttons are layers of the host, so the bar's own position has to be added.
            b->Left = Left + x;
            b->Top = Top + y;
            if (Direct == bsdHorizonal) x += ButtonWidth + ButtonSpace;
            else y += ButtonHeight + ButtonSpace;
        }
        if (Direct == bsdHorizonal) rowTop = y;
        Height = rowTop + ButtonHeight + Margin->Bottom + Margin->Top - Client->Top;
        if (OnHeightChanged) OnHeightChanged(this);
    }
    for (int i = 0; i < Buttons->GetCount(); ++i) {
        TUltraButton* b = Buttons->GetButton(i)->Button;
        b->Width = ButtonWidth;
        b->Height = ButtonHeight;
        b->Resize();
    }
}

void TKvoButtonsShow::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (Buffer) Buffer->FillRect(GetBounds(), BkColor);
}

void TKvoButtonsShow::LoadFromStream(TUltraStream* Stream) {
    Background->LoadFromStream(Stream);
    Direct = TKvoButtonsShowDirect(Stream->ReadInteger());
    ButtonType = TKvoButtonsShowType(Stream->ReadInteger());
    StateBitmaps->LoadFromStream(Stream);
    ButtonSpace = Stream->ReadInteger();
    ButtonCount = Stream->ReadInteger();
    ButtonWidth = Stream->ReadInteger();
    ButtonHeight = Stream->ReadInteger();
    TUltraControl::LoadFromStream(Stream);
}

// The items are not written here: RebuildButtons makes them again from the count and sizes.
void TKvoButtonsShow::SaveToStream(TUltraStream* Stream) {
    Background->SaveToStream(Stream);
    Stream->WriteInteger(int32_t(Direct));
    Stream->WriteInteger(int32_t(ButtonType));
    StateBitmaps->SaveToStream(Stream);
    for (int v : {ButtonSpace, ButtonCount, ButtonWidth, ButtonHeight}) Stream->WriteInteger(v);
    TUltraControl::SaveToStream(Stream);
}

void RegisterButtonsShowClasses() {
    static const bool done = [] {
        RegisterUltraClass<TKvoButtonsShowItem>();
        return true;
    }();
    (void)done;
}
