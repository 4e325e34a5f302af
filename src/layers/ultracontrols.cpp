/*
 * Gives windowless layers a margin, a client area, a font and stored settings, and builds a
 * picture button and a text label on top. A size change passes through Resize, which derives the
 * client area and then calls Realign. Mouse calls move the button between its states, and Paint
 * later picks the picture for the current state. Records are plain sequences of values without
 * names, so each LoadFromStream must read in exactly the order its SaveToStream writes, own fields
 * first and the base class last.
 */
#include "layers/ultracontrols.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include "foundation/apppaths.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "foundation/ultratext.h"

#include <vector>

// ---- pictures in records

void WriteBitmap32(TUltraStream* Stream, const TBitmap32& Bitmap) {
    Bitmap.WriteTo([Stream](const void* Data, int64_t Count) { Stream->WriteBuffer(Data, Count); });
}

void ReadBitmap32(TUltraStream* Stream, TBitmap32& Bitmap) {
    const bool ok =
        Bitmap.ReadFrom([Stream](void* Data, int64_t Count) -> int64_t { return Stream->ReadBuffer(Data, Count); });
    // A failed read raises an error only on a stream with StrictReads; otherwise loading continues
    // with the next field.
    if (!ok && Stream->StrictReads)
        throw EUltraStreamError(
            QStringLiteral("The data file \"%1\" is damaged: a picture cannot be read").arg(Stream->FileName));
}

// ---- TUltraMargin

void TUltraMargin::LoadFromIni(TUltraRegIniFile* Ini, const QString& Section) {
    // Without a file or section the current margins stay; with them, a missing key sets its side
    // to 0.
    if (!Ini || Section.isEmpty()) return;
    Left = Ini->ReadSectionInteger(Section, QStringLiteral("Left"), 0);
    Top = Ini->ReadSectionInteger(Section, QStringLiteral("Top"), 0);
    Right = Ini->ReadSectionInteger(Section, QStringLiteral("Right"), 0);
    Bottom = Ini->ReadSectionInteger(Section, QStringLiteral("Bottom"), 0);
}

void TUltraMargin::AssignTo(TUltraComponent* Target) const {
    // The cast yields null for a null target or another class, and the call then does nothing.
    if (auto* m = dynamic_cast<TUltraMargin*>(Target)) {
        m->Left = Left;
        m->Top = Top;
        m->Right = Right;
        m->Bottom = Bottom;
    }
}

void TUltraMargin::LoadFromStream(TUltraStream* Stream) {
    Left = Stream->ReadInteger();
    Top = Stream->ReadInteger();
    Right = Stream->ReadInteger();
    Bottom = Stream->ReadInteger();
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraMargin::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(Left);
    Stream->WriteInteger(Top);
    Stream->WriteInteger(Right);
    Stream->WriteInteger(Bottom);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TUltraClientArea

void TUltraClientArea::AssignTo(TUltraComponent* Target) const {
    // Goes through Set rather than the four fields, the same path TUltraControl::Resize uses.
    if (auto* c = dynamic_cast<TUltraClientArea*>(Target)) c->Set(Left, Top, Width, Height);
}

void TUltraClientArea::LoadFromStream(TUltraStream* Stream) {
    Left = Stream->ReadInteger();
    Top = Stream->ReadInteger();
    Width = Stream->ReadInteger();
    Height = Stream->ReadInteger();
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraClientArea::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(Left);
    Stream->WriteInteger(Top);
    Stream->WriteInteger(Width);
    Stream->WriteInteger(Height);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TUltraFont

namespace {

// Gives the font style names of the skin files ("[fsBold,fsItalic]") to
// the framework's set-property parser.
class TFontStylesHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(TFontStyleSet FontStyles READ Get WRITE Set)
public:
    // The names must match those in the skin files, since the parser finds them through the
    // property. The values are copied into FontStyles as a plain number, so they must also match
    // the bits ApplyTo tests.
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyleSet, TFontStyle)
    Q_FLAG(TFontStyleSet)
    TFontStyleSet Get() const { return FValue; }
    void Set(TFontStyleSet V) { FValue = V; }
    TFontStyleSet FValue;
};

}  // namespace

TUltraFont::TUltraFont(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TUltraFont::~TUltraFont() = default;

void TUltraFont::ApplyTo(TBitmap32* Bitmap) const {
    if (!Bitmap) return;
    Bitmap->Font.Name = FontName;
    // The alpha byte is forced to opaque, so a colour stored without one still shows: 0x00606060
    // becomes 0xFF606060.
    Bitmap->Font.Color = FontColor | 0xFF000000u;
    Bitmap->Font.PixelSize = GetPixelSize();
    Bitmap->Font.Bold = FontStyles & fsBold;
    Bitmap->Font.Italic = FontStyles & fsItalic;
    Bitmap->Font.Underline = FontStyles & fsUnderline;
    Bitmap->Font.StrikeOut = FontStyles & fsStrikeOut;
}

void TUltraFont::LoadFromIni(TUltraRegIniFile* Ini, const QString& Section) {
    if (!Ini || Section.isEmpty()) return;
    FontName = Ini->ReadSectionString(Section, QStringLiteral("FontName"), QStringLiteral("MS Sans Serif"));
    FontSize = Ini->ReadSectionInteger(Section, QStringLiteral("FontSize"), 9);
    // Colours travel as signed integers and are cast back to the same 32 bits; the default of -1
    // for BkColor therefore means 0xFFFFFFFF.
    FontColor = TColor32(Ini->ReadSectionInteger(Section, QStringLiteral("FontColor"), int(0xFF7F7F7F)));
    BkColor = TColor32(Ini->ReadSectionInteger(Section, QStringLiteral("BkColor"), -1));
    TFontStylesHolder holder;
    // The holder starts with no styles and lives only for this parse; its result replaces the
    // earlier FontStyles.
    TUltraText::SetSetPropText(&holder, QStringLiteral("FontStyles"),
                               Ini->ReadSectionString(Section, QStringLiteral("FontStyles"), QString()));
    FontStyles = int(holder.FValue);
}

void TUltraFont::AssignTo(TUltraComponent* Target) const {
    if (auto* f = dynamic_cast<TUltraFont*>(Target)) {
        f->FontName = FontName;
        f->FontSize = FontSize;
        f->FontColor = FontColor;
        f->BkColor = BkColor;
        f->FontStyles = FontStyles;
    }
}

void TUltraFont::LoadFromStream(TUltraStream* Stream) {
    FontName = Stream->ReadString();
    FontSize = Stream->ReadInteger();
    FontColor = TColor32(Stream->ReadInteger());
    BkColor = TColor32(Stream->ReadInteger());
    // Only the four style bits are kept, so a stored 0x13 loads as 3.
    FontStyles = Stream->ReadInteger() & 0x0F;
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraFont::SaveToStream(TUltraStream* Stream) {
    Stream->WriteString(FontName);
    Stream->WriteInteger(FontSize);
    Stream->WriteInteger(int32_t(FontColor));
    Stream->WriteInteger(int32_t(BkColor));
    Stream->WriteInteger(FontStyles);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TUltraControl

TUltraControl::TUltraControl(TUltraComponent* Owner)
    : TCustomLayer32(Owner),
      Font(std::make_unique<TUltraFont>(this)),
      Margin(std::make_unique<TUltraMargin>(this)),
      Client(std::make_unique<TUltraClientArea>(this)),
      WorkPath(AppImagesPath()) {}

TUltraControl::~TUltraControl() = default;

void TUltraControl::AdjustSizeToHost() {
    // Does nothing until the control has a host and asks to be sized by it. The new size must be
    // in place before Resize, which computes the client area from it.
    if (!SizeAutoAdjusted || !Host) return;
    Left = Top = 0;
    Width = Host->width();
    Height = Host->height();
    Resize();
    Invalidate();
}

void TUltraControl::Paint(TBitmap32* Buffer) {
    TCustomLayer32::Paint(Buffer);
    // The buffer belongs to the caller; the control just remembers the one it was last painted
    // into.
    PaintBuffer = Buffer;
}

void TUltraControl::Resize() {
    TCustomLayer32::Resize();
    // Realign may change the size and lead back here. The flag ends such a nested call after the
    // base class has run, which prevents endless recursion.
    if (Resizing) return;
    Resizing = true;
    try {
        // The client area is relative to the layer, not the host: Width 100 with margins 4 and 6
        // gives a client starting at 4 and 90 wide.
        Client->Set(Margin->Left, Margin->Top, Width - Margin->Left - Margin->Right,
                    Height - Margin->Top - Margin->Bottom);
        Realign();
    } catch (...) {
        // The flag must be cleared on an error too, or every later Resize would skip the client
        // area and Realign.
        Resizing = false;
        throw;
    }
    Resizing = false;
}

void TUltraControl::DblClick() {
    TCustomLayer32::DblClick();
    // The flag stays set until the next MouseDown consumes it, whichever button that press
    // carries.
    SwallowNextMouseDown = true;
}

bool TUltraControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The press the platform sends right after a double click is not a
    // press of its own.
    if (SwallowNextMouseDown) {
        SwallowNextMouseDown = false;
        // Returning false also stops the derived MouseDown, so a swallowed press on a TUltraButton
        // takes no capture and starts no repeat timer.
        return false;
    }
    return TCustomLayer32::MouseDown(Button, Shift, X, Y);
}

void TUltraControl::BeginDrag(bool Immediate, int Threshold) {
    if (Host) Host->BeginLayerDrag(this, Immediate, Threshold);
}

void TUltraControl::AssignTo(TUltraComponent* Target) const {
    // Copies margins, client area, colours and caption, and shares the buffer pointer. Font,
    // StoredText and the layer's position and size are left as the target has them.
    auto* c = dynamic_cast<TUltraControl*>(Target);
    if (!c) return;
    c->PaintBuffer = PaintBuffer;
    c->Margin->Assign(Margin.get());
    c->Client->Assign(Client.get());
    c->BkColor = BkColor;
    c->BorderColor = BorderColor;
    c->Caption = Caption;
}

void TUltraControl::LoadFromStream(TUltraStream* Stream) {
    Margin->LoadFromStream(Stream);
    Client->LoadFromStream(Stream);
    // StoredText is a field separate from Caption; TUltraLabel writes its Caption in its own part
    // of the record.
    StoredText = Stream->ReadString();
    TCustomLayer32::LoadFromStream(Stream);
}

void TUltraControl::SaveToStream(TUltraStream* Stream) {
    Margin->SaveToStream(Stream);
    Client->SaveToStream(Stream);
    Stream->WriteString(StoredText);
    TCustomLayer32::SaveToStream(Stream);
}

// ---- TUltraButton

TUltraButton::TUltraButton(TUltraComponent* Owner) : TUltraControl(Owner) { BkColor = 0; }

// The timer's handler uses this button, so the timer must not outlive it.
TUltraButton::~TUltraButton() { StopTimer(); }

void TUltraButton::SetButtonName(const QString& Value) {
    FButtonName = Value;
    // Path and name are simply joined, so ImagePath must be set first and end with a separator.
    // The name "Play" looks for Play.png, PlayDown.png, PlayActive.png and PlayDisable.png.
    const QString base = ImagePath + Value;
    auto load = [](TBitmap32& B, const QString& File) {
        // A missing or unreadable file leaves the picture already held for that state.
        if (QFileInfo(File).isReadable()) B.LoadFromFile(File);
    };
    load(UpBmp, base + QStringLiteral(".png"));
    load(DownBmp, base + QStringLiteral("Down.png"));
    load(ActiveBmp, base + QStringLiteral("Active.png"));
    load(DisableBmp, base + QStringLiteral("Disable.png"));
    // The picture for the up state decides the size of the button; the other three have no say in
    // it.
    Width = UpBmp.Width();
    Height = UpBmp.Height();
}

bool TUltraButton::CursorInside() const {
    const QPoint p = CursorInLayer();
    // Tests the position of the event being handled. A width of 20 accepts 0 to 19, and a button
    // of zero size contains no point.
    return p.x() >= 0 && p.x() <= Width - 1 && p.y() >= 0 && p.y() <= Height - 1;
}

void TUltraButton::StopTimer() {
    if (FTimer) {
        FTimer->stop();
        FTimer.reset();
    }
}

bool TUltraButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseDown(Button, Shift, X, Y)) return false;
    if (Button == mbLeft) {
        ButtonState = ubsDown;
        // The capture brings the release to this button even when the cursor has moved off it, so
        // MouseUp can end the press.
        SetMouseCapture();
        Invalidate();
        // Repeating starts after one full interval. With FInterval at 100, holding for 350 ms
        // gives three clicks from the timer and one more from MouseUp.
        if (ClickLooped && !FTimer) {
            FTimer = std::make_unique<QTimer>();
            FTimer->setInterval(FInterval);
            QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
                try {
                    // With the cursor outside, the timer keeps running but its ticks do nothing,
                    // so repeating resumes when the cursor returns.
                    if (CursorInside() && OnClick) OnClick(this);
                } catch (const std::exception& e) {
                    qWarning("button repeat failed: %s", e.what());
                }
            });
            FTimer->start();
        }
    }
    return true;
}

bool TUltraButton::MouseMove(TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseMove(Shift, X, Y)) return false;
    // A pressed button keeps its pressed look while the captured cursor moves, inside or outside.
    if (ButtonState != ubsDown) {
        ButtonState = ubsActive;
        Invalidate();
    }
    return true;
}

bool TUltraButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseUp(Button, Shift, X, Y)) return false;
    if (Button == mbLeft) {
        StopTimer();
        // A release outside the button cancels the click.
        const bool inside = CursorInside();
        ReleaseMouseCapture();
        ButtonState = ubsUp;
        Invalidate();
        // The handler runs last, when the timer is stopped, the capture released and the state
        // reset, so it finds the button at rest.
        if (inside && OnClick) OnClick(this);
    }
    return true;
}

void TUltraButton::MouseLeave() {
    TUltraControl::MouseLeave();
    // A pressed button is left alone here, because its press lasts until MouseUp.
    if (ButtonState == ubsActive) {
        ButtonState = ubsUp;
        Invalidate();
    }
}

void TUltraButton::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (!Buffer) return;
    // The bounds are in host coordinates, as the buffer is shared by all layers of the host.
    const QRect r = GetBounds();
    if (BackgroundCleared) Buffer->FillRect(r, BkColor);
    const TBitmap32* b = &UpBmp;
    switch (ButtonState) {
    case ubsDown: b = &DownBmp; break;
    case ubsActive: b = &ActiveBmp; break;
    case ubsDisable: b = &DisableBmp; break;
    default: break;
    }
    // A state whose picture is empty draws nothing over the background; there is no fallback to
    // UpBmp.
    if (!b->Empty()) Buffer->Draw(r, b->BoundsRect(), *b);
}

void TUltraButton::AssignTo(TUltraComponent* Target) const {
    TUltraControl::AssignTo(Target);
    auto* b = dynamic_cast<TUltraButton*>(Target);
    if (!b) return;
    b->ImagePath = ImagePath;
    // This needs the ImagePath copied just before. The pictures are then assigned over whatever it
    // loaded, so pictures that came from a stream instead of files carry over too.
    b->SetButtonName(FButtonName);
    b->UpBmp.Assign(UpBmp);
    b->DownBmp.Assign(DownBmp);
    b->ActiveBmp.Assign(ActiveBmp);
    b->DisableBmp.Assign(DisableBmp);
    b->ButtonState = ButtonState;
    b->ClickLooped = ClickLooped;
}

void TUltraButton::LoadFromStream(TUltraStream* Stream) {
    ReadBitmap32(Stream, UpBmp);
    ReadBitmap32(Stream, DownBmp);
    ReadBitmap32(Stream, ActiveBmp);
    ReadBitmap32(Stream, DisableBmp);
    ImagePath = Stream->ReadString();
    // The name is set directly, not through SetButtonName, which would load files over the
    // pictures just read.
    FButtonName = Stream->ReadString();
    const int s = Stream->ReadInteger();
    // A number outside the known states becomes ubsUp, so a damaged record cannot yield an invalid
    // enum value.
    ButtonState = s >= ubsUp && s <= ubsDisable ? TUltraButtonState(s) : ubsUp;
    ClickLooped = Stream->ReadBoolean();
    TUltraControl::LoadFromStream(Stream);
}

void TUltraButton::SaveToStream(TUltraStream* Stream) {
    WriteBitmap32(Stream, UpBmp);
    WriteBitmap32(Stream, DownBmp);
    WriteBitmap32(Stream, ActiveBmp);
    WriteBitmap32(Stream, DisableBmp);
    Stream->WriteString(ImagePath);
    Stream->WriteString(FButtonName);
    Stream->WriteInteger(ButtonState);
    Stream->WriteBoolean(ClickLooped);
    TUltraControl::SaveToStream(Stream);
}

// ---- TUltraLabel

TUltraLabel::TUltraLabel(TUltraComponent* Owner) : TUltraControl(Owner) {
    BkColor = 0xFFEFEBEF;
    Font->FontName = QStringLiteral("MS Sans Serif");
    Font->FontSize = 9;
    Font->FontColor = 0x00606060;
    // The base constructor has already created Font, so its size can be used here.
    Height = Font->GetPixelSize() + 2 * BorderWidth;
}

void TUltraLabel::Realign() {
    TUltraControl::Realign();
    // The height follows the font, so a Height set by a caller is replaced at the next Realign. A
    // pixel size of 12 with BorderWidth 1 gives 14.
    Height = Font->GetPixelSize() + 2 * BorderWidth;
}

void TUltraLabel::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (!Buffer) return;
    const QRect r = GetBounds();
    Buffer->FillRect(r, BkColor);
    // The margins are taken off in host coordinates: Left 10, Width 100 and side margins 4 and 6
    // give text from 14, 90 wide.
    const QRect text(r.left() + Margin->Left, r.top() + Margin->Top, r.width() - Margin->Left - Margin->Right,
                     r.height() - Margin->Top - Margin->Bottom);
    if (text.width() <= 0 || text.height() <= 0 || Caption.isEmpty()) return;
    if (AntiAliasing) {
        // The text is smoothed against the pixels under it, in a picture
        // of its own, and copied back.
        TBitmap32 tmp;
        tmp.SetSize(text.width(), text.height());
        // The background has to be copied in before TextOut, since smoothed edges blend with the
        // pixels already there. The picture's origin is the text area's top left corner, hence the
        // text position 0, 0.
        tmp.Draw(QRect(0, 0, text.width(), text.height()), text, *Buffer);
        Font->ApplyTo(&tmp);
        tmp.Font.AntiAlias = true;
        tmp.TextOut(0, 0, Caption);
        Buffer->Draw(text, tmp.BoundsRect(), tmp);
        return;
    }
    // This changes the font of the shared buffer and does not restore it, so anything drawing text
    // there later must apply its own font first.
    Font->ApplyTo(Buffer);
    int align = Qt::AlignVCenter;
    switch (Alignment) {
    case taLeftJustify: align |= Qt::AlignLeft; break;
    case taRightJustify: align |= Qt::AlignRight; break;
    case taCenter: align |= Qt::AlignHCenter; break;
    }
    // Our text drawing has no "&" prefix processing, so the caption is
    // shown as it is (what escaping every "&" achieves on a prefix-drawing
    // canvas).
    Buffer->TextOut(text, align, Caption);
}

void TUltraLabel::LoadFromStream(TUltraStream* Stream) {
    Font->LoadFromStream(Stream);
    BkColor = TColor32(Stream->ReadInteger());
    const int a = Stream->ReadInteger();
    // An alignment outside the known range falls back to left.
    Alignment = a >= taLeftJustify && a <= taCenter ? TAlignment(a) : taLeftJustify;
    AntiAliasing = Stream->ReadBoolean();
    Caption = Stream->ReadString();
    TUltraControl::LoadFromStream(Stream);
}

void TUltraLabel::SaveToStream(TUltraStream* Stream) {
    Font->SaveToStream(Stream);
    Stream->WriteInteger(int32_t(BkColor));
    Stream->WriteInteger(Alignment);
    Stream->WriteBoolean(AntiAliasing);
    Stream->WriteString(Caption);
    TUltraControl::SaveToStream(Stream);
}

#include "ultracontrols.moc"
