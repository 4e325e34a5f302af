/*
 * Paints a solid panel with a raised edge, and streams its colour ahead of the base control's
 * data.
 */
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrastream.h"
#include "layers/ultracontrols.h"

namespace UltraControls {

TUltraPanel::TUltraPanel(TUltraComponent* Owner) : TUltraControl(Owner) { BkColor = 0xFFEFEBEF; }

void TUltraPanel::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (!Buffer || Width <= 0 || Height <= 0) return;
    const int x1 = Left, y1 = Top, x2 = Left + Width - 1, y2 = Top + Height - 1;
    // The fill is given x2 + 1 and y2 + 1 where the frame lines take x2 and y2: with Left 10 and
    // Width 5, x2 is 14 and the fill gets 15.
    Buffer->FillRectT(x1, y1, x2 + 1, y2 + 1, BkColor);
    // A raised one-pixel frame on the outermost pixels.
    const TColor32 light = TUltraGraphicUtils::LightenColor(BkColor, 10);
    const TColor32 dark = TUltraGraphicUtils::DarkenColor(BkColor, 10);
    Buffer->HorzLine(x1, y1, x2, light);
    Buffer->VertLine(x1, y1, y2, light);
    // Drawn after the light lines, so the corners both pairs share end up dark.
    Buffer->HorzLine(x1, y2, x2, dark);
    Buffer->VertLine(x2, y1, y2, dark);
}

void TUltraPanel::LoadFromStream(TUltraStream* Stream) {
    BkColor = TColor32(Stream->ReadInteger());
    TUltraControl::LoadFromStream(Stream);
}

void TUltraPanel::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(int32_t(BkColor));
    TUltraControl::SaveToStream(Stream);
}

}  // namespace UltraControls
