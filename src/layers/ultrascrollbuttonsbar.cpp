/*
 * Lays out, paints and tracks a row of buttons on a bitmap the host lends through Bitmap.
 * LayoutButtons has to run before painting or hit-testing, since both use the button rectangles it
 * stores. The mouse methods turn positions into HotIndex and DownIndex, which hold button IDs
 * rather than list positions, and PaintButton picks each button's look from them. Changes are
 * announced through OnChange, and nothing is redrawn until the host calls Paint.
 */
#include "layers/ultrascrollbuttonsbar.h"

TUltraScrollButtonItem::TUltraScrollButtonItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Items(dynamic_cast<TUltraScrollButtonItems*>(Owner)) {}

TUltraScrollButtonItems::TUltraScrollButtonItems(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Bar(dynamic_cast<TUltraScrollButtonsBar*>(Owner)) {}

TUltraScrollButtonItem* TUltraScrollButtonItems::AddButton() {
    auto* b = new TUltraScrollButtonItem(this);
    Add(b);
    return b;
}

TUltraScrollButtonsBar::TUltraScrollButtonsBar(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      Font(std::make_unique<TUltraFont>(this)),
      Buttons(std::make_unique<TUltraScrollButtonItems>(this)) {
    Font->FontName = QStringLiteral("宋体");
    Font->FontSize = 9;
    Font->FontColor = 0xFF000000;
}

TUltraScrollButtonsBar::~TUltraScrollButtonsBar() = default;

// Clears the font's own styles first, so that only HotStyle decides how a hot or pressed caption
// differs. Its bits combine: 3 gives bold and underline. Both callers check Bitmap beforehand.
void TUltraScrollButtonsBar::ApplyStyles(bool Styled) {
    Font->ApplyTo(Bitmap);
    Bitmap->Font.Bold = Bitmap->Font.Italic = Bitmap->Font.Underline = Bitmap->Font.StrikeOut = false;
    if (Styled) {
        Bitmap->Font.Bold = HotStyle & 1;
        Bitmap->Font.Underline = HotStyle & 2;
    }
}

void TUltraScrollButtonsBar::MeasureButton(TUltraScrollButtonItem* B) {
    B->Width = B->Height = 0;
    if (ButtonType == 0) {
        if (Bitmap) {
            ApplyStyles(HotIndex == B->ID);
            B->Width = Bitmap->TextWidth(B->Caption);
        } else {
            // With no bitmap to measure on, each character counts as one font size wide: 5
            // characters at 12 pixels give 60, then 64 with the padding below.
            B->Width = int(B->Caption.size()) * Font->GetPixelSize();
        }
        B->Width += 4;
    } else if (!B->NormalBitmap.Empty()) {
        B->Width = B->NormalBitmap.Width();
        B->Height = B->NormalBitmap.Height();
    }
}

void TUltraScrollButtonsBar::LayoutButtons() {
    const int n = Buttons->GetCount();
    if (Direction == 0) {
        int x = 0;
        for (int i = 0; i < n; ++i) {
            TUltraScrollButtonItem* b = Buttons->GetButton(i);
            b->Left = x;
            b->Top = 0;
            MeasureButton(b);
            b->Height = Height;
            x += b->Width + Spacing;
            if (x > Width - 1) break;
        }
    } else {
        // Placing the last button first keeps the list order reading left to right while the row
        // hugs the right edge. With Width 100, Spacing 5 and buttons 30 and 20 wide, the second
        // lands at 80 and the first at 45.
        int x = Width;
        for (int i = n - 1; i >= 0; --i) {
            TUltraScrollButtonItem* b = Buttons->GetButton(i);
            b->Top = 0;
            MeasureButton(b);
            b->Height = Height;
            x -= b->Width;
            b->Left = x;
            x -= Spacing;
            if (x < 0) break;
        }
    }
}

void TUltraScrollButtonsBar::PaintButton(TUltraScrollButtonItem* B) {
    if (!Bitmap) return;
    const QRect r(Left + B->Left, Top + B->Top, B->Width, B->Height);
    if (ButtonType == 0) {
        const bool down = DownIndex == B->ID;
        // While a button is held down, no other one is shown as hot.
        const bool hot = DownIndex == -1 && HotIndex == B->ID;
        ApplyStyles(down || hot);
        const QRect t = down ? r.translated(1, 1) : r;
        // From the top-left corner, "&" shown as it is.
        Bitmap->TextOut(t, Qt::AlignLeft | Qt::AlignTop, B->Caption);
        return;
    }
    if (B->NormalBitmap.Empty()) return;
    const TBitmap32* pic = &B->NormalBitmap;
    if (DownIndex == B->ID) pic = &B->DownBitmap;
    else if (HotIndex == B->ID) pic = &B->HotBitmap;
    if (!pic->Empty()) Bitmap->Draw(r, pic->BoundsRect(), *pic);
}

void TUltraScrollButtonsBar::Paint() {
    if (!Bitmap) return;
    for (int i = 0; i < Buttons->GetCount(); ++i) PaintButton(Buttons->GetButton(i));
}

TUltraScrollButtonItem* TUltraScrollButtonsBar::ButtonAt(const QPoint& P) const {
    for (int i = 0; i < Buttons->GetCount(); ++i) {
        TUltraScrollButtonItem* b = Buttons->GetButton(i);
        if (QRect(Left + b->Left, Top + b->Top, b->Width, b->Height).contains(P)) return b;
    }
    return nullptr;
}

// A hit fires OnClick on the press, not on the release. With ReportDowns set, the press goes to
// OnButtonDown instead of into DownIndex, and a miss is reported as -1.
bool TUltraScrollButtonsBar::MouseDown(TMouseButton Button, TShiftState, int X, int Y) {
    MouseIsDown = true;
    PressedButton = Button;
    TUltraScrollButtonItem* b = ButtonAt(QPoint(X, Y));
    if (b) {
        if (ReportDowns) {
            if (OnButtonDown) OnButtonDown(this, b->ID);
        } else {
            DownIndex = b->ID;
        }
        Changed();
        if (OnClick) OnClick(this, b);
    } else if (ReportDowns) {
        if (OnButtonDown) OnButtonDown(this, -1);
    } else {
        DownIndex = -1;
    }
    return false;
}

void TUltraScrollButtonsBar::MouseMove(TShiftState, int X, int Y) {
    // Hover is frozen while a button is down.
    if (ReportDowns || DownIndex != -1) return;
    TUltraScrollButtonItem* b = ButtonAt(QPoint(X, Y));
    const int hot = b ? b->ID : -1;
    // Moving within the same button reports nothing, which spares the host needless repaints.
    if (hot != HotIndex) {
        HotIndex = hot;
        Changed();
    }
}

void TUltraScrollButtonsBar::MouseUp(TMouseButton, TShiftState, int, int) {
    MouseIsDown = false;
    DownIndex = -1;
    Changed();
}
