/*
 * Runs a slider built from three pictures: background, filled part and thumb. PlaceThumb turns the
 * value into a thumb position and a filled rectangle; dragging goes the other way, with
 * MoveThumbTo limiting the position and ValueFromThumb turning it back into a value. Both of these
 * are kept relative to the layer, and Paint adds Left and Top. DrawPicture draws the background
 * and the filled part, either cropped or as end caps with a repeated tile, which TUltraBkgndDraw
 * lays between them.
 */
#include "layers/ultratrackbar.h"

#include "foundation/ultrastream.h"
#include "layers/ultraimagelist.h"

// ---- TUltraBkgndDraw

void TUltraBkgndDraw::Draw() {
    if (!TileBitmap || !BkgndBitmap) return;
    const QRect d = DestRect, s = SourceRect;
    switch (TileMode) {
    case tdHorizontal: {
        // An empty source would leave the loop step at zero or below, and the loop would not end.
        if (s.width() <= 0 || s.height() <= 0) return;
        for (int x = d.left(); x < d.left() + d.width(); x += s.width()) {
            // The last tile is cut, not squeezed: a width of 25 with a 10 pixel tile gives 10, 10
            // and 5.
            const int w = std::min(s.width(), d.left() + d.width() - x);
            BkgndBitmap->Draw(QRect(x, d.top(), w, d.height()), QRect(s.left(), s.top(), w, s.height()), *TileBitmap);
        }
        break;
    }
    case tdVertical: {
        if (s.width() <= 0 || s.height() <= 0) return;
        for (int y = d.top(); y < d.top() + d.height(); y += s.height()) {
            const int h = std::min(s.height(), d.top() + d.height() - y);
            BkgndBitmap->Draw(QRect(d.left(), y, d.width(), h), QRect(s.left(), s.top(), s.width(), h), *TileBitmap);
        }
        break;
    }
    case tdFillColor: BkgndBitmap->FillRect(d, BkColor); break;
    default: break;
    }
}

void TUltraBkgndDraw::LoadFromStream(TUltraStream* Stream) {
    DestRect = Stream->ReadRect();
    TBitmap32 ignored;  // the pictures are not ours: they are read past
    ReadBitmap32(Stream, BkgndBitmap ? *BkgndBitmap : ignored);
    const int m = Stream->ReadInteger();
    // A mode outside the known range becomes a plain fill.
    TileMode = m >= tdHorizontal && m <= tdFillColor ? TUltraTileMode(m) : tdFillColor;
    SourceRect = Stream->ReadRect();
    ReadBitmap32(Stream, TileBitmap ? *TileBitmap : ignored);
    TUltraComponent::LoadFromStream(Stream);
}

void TUltraBkgndDraw::SaveToStream(TUltraStream* Stream) {
    // An absent picture is written as an empty one, so the stream keeps the field order that
    // loading expects.
    TBitmap32 none;
    Stream->WriteRect(DestRect);
    WriteBitmap32(Stream, BkgndBitmap ? *BkgndBitmap : none);
    Stream->WriteInteger(TileMode);
    Stream->WriteRect(SourceRect);
    WriteBitmap32(Stream, TileBitmap ? *TileBitmap : none);
    TUltraComponent::SaveToStream(Stream);
}

// ---- TUltraTrackBar

TUltraTrackBar::TUltraTrackBar(TUltraComponent* Owner) : TUltraControl(Owner) {}

TUltraTrackBar::~TUltraTrackBar() = default;

// Takes the bar's size from the background picture. Callers run it before PlaceThumb, which
// measures against the client area.
void TUltraTrackBar::FollowBackground() {
    if (SizeMode == tbsmBarToBkgnd && !BkgndBitmap.Empty()) {
        Width = BkgndBitmap.Width();
        Height = BkgndBitmap.Height();
        Resize();
    }
}

void TUltraTrackBar::SetWorkPath(const QString& Path) {
    TUltraControl::SetWorkPath(Path);
    if (ResourceName.isEmpty() || Path.isEmpty()) return;
    // Joined without a separator, so one has to be part of WorkPath or ResourceName.
    const QString base = WorkPath + ResourceName;
    LoadReadablePicture(BkgndBitmap, base + QStringLiteral("_Bkgnd.png"));
    LoadReadablePicture(ValidBitmap, base + QStringLiteral("_Valid.png"));
    LoadReadablePicture(ThumbBitmap, base + QStringLiteral("_Thumb.png"));
    FollowBackground();
    PlaceThumb();
}

// The thumb travels over the client length less its own. With Min 0, Max 100, value 25, a client
// 210 wide at 0 and a 10 pixel thumb, it lands at 50 and the filled part is 50 wide. If the range
// is empty, Max is below 1 or the value is out of range, the thumb goes to (0, 0) and nothing is
// filled.
void TUltraTrackBar::PlaceThumb() {
    FFilled = QRect();
    if (FMax >= 1 && FMin < FMax && FMin <= FValue && FValue <= FMax) {
        const double f = double(FValue - FMin) / double(FMax - FMin);
        if (Direct == tbdHorizonal) {
            const int x = Client->Left + int(f * (Client->Width - ThumbBitmap.Width()));
            FThumb = QPoint(x, Client->Top);
            FFilled = QRect(Client->Left, Client->Top, x - Client->Left, Client->Height);
        } else {
            const int y = Client->Top + int(f * (Client->Height - ThumbBitmap.Height()));
            FThumb = QPoint(Client->Left, y);
            FFilled = QRect(Client->Left, Client->Top, Client->Width, y - Client->Top);
        }
    } else {
        FThumb = QPoint(0, 0);
    }
}

void TUltraTrackBar::SetMax(int V) {
    FMax = V;
    PlaceThumb();
    Invalidate();
}

void TUltraTrackBar::SetMin(int V) {
    FMin = V;
    PlaceThumb();
    Invalidate();
}

void TUltraTrackBar::SetValue(int V) {
    // An unchanged value returns before the thumb is placed or a repaint requested, so the mouse
    // methods do that themselves.
    if (V == FValue) return;
    FValue = V;
    PlaceThumb();
    Invalidate();
    if (OnChanged) OnChanged(this);
}

// Cuts a strip BkgndTileLen long, starting at BkgndTilePos, out of each picture. The tiles are
// copies, so the pictures, position and length have to be set before this call.
void TUltraTrackBar::SetBkgndTileMode(TUTrackBarBkgndMode V) {
    FBkgndTileMode = V;
    FBkgndTile.SetSize(0, 0);
    FValidTile.SetSize(0, 0);
    if (BkgndTileLen <= 0) return;
    auto cut = [&](const TBitmap32& From, TBitmap32& To) {
        if (From.Empty()) return;
        const QRect part = V == tbbmHorzTile ? QRect(BkgndTilePos, 0, BkgndTileLen, From.Height())
                                             : QRect(0, BkgndTilePos, From.Width(), BkgndTileLen);
        // A strip reaching past the picture is shortened. One wholly outside leaves the tile
        // empty, and DrawPicture then draws the picture plainly.
        const QRect src = part.intersected(From.BoundsRect());
        if (src.isEmpty()) return;
        To.SetSize(src.width(), src.height());
        To.Draw(To.BoundsRect(), src, From);
    };
    if (V == tbbmHorzTile || V == tbbmVertTile) {
        cut(BkgndBitmap, FBkgndTile);
        cut(ValidBitmap, FValidTile);
    }
}

void TUltraTrackBar::MoveThumbTo(int Pos) {
    const bool horz = Direct == tbdHorizonal;
    const int start = (horz ? Client->Left : Client->Top) + ThumbStartPos;
    const int extent = horz ? Client->Width : Client->Height;
    const int thumb = horz ? ThumbBitmap.Width() : ThumbBitmap.Height();
    const int end = (horz ? Client->Left : Client->Top) + extent - ThumbEndPos - ThumbLocatePos - thumb;
    // With a client 200 wide at 0, a 20 pixel thumb, start and end margins of 10 and
    // ThumbLocatePos 0, positions run from 10 to 170. If the margins leave no room, the inner max
    // pins the thumb to the start.
    Pos = std::max(start, std::min(Pos, std::max(start, end)));
    if (horz) FThumb.setX(Pos);
    else FThumb.setY(Pos);
}

void TUltraTrackBar::ValueFromThumb() {
    const bool horz = Direct == tbdHorizonal;
    const int extent = horz ? Client->Width : Client->Height;
    const int thumb = horz ? ThumbBitmap.Width() : ThumbBitmap.Height();
    const int offset = horz ? FThumb.x() - Client->Left : FThumb.y() - Client->Top;
    // A client no wider than the thumb leaves no travel: the value is Min.
    if (extent - thumb <= 0) {
        SetValue(FMin);
        return;
    }
    // The inverse of PlaceThumb, rounded toward zero: for 0 to 100 over 200 pixels of travel,
    // offsets 50 and 51 both give 25.
    SetValue(FMin + int(double(FMax - FMin) * (double(offset) / double(extent - thumb))));
}

bool TUltraTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseDown(Button, Shift, X, Y)) return false;
    FTracking = true;
    SetMouseCapture();
    const QPoint p = CursorInLayer();
    if (QRect(FThumb, QSize(ThumbBitmap.Width(), ThumbBitmap.Height())).contains(p)) {
        ItemType = tbitThumb;
        // Remembers where along the thumb it was gripped, so that it does not jump to the cursor
        // on the first move.
        FGrab = Direct == tbdHorizonal ? p.x() - FThumb.x() : p.y() - FThumb.y();
    } else {
        // A press beside the thumb moves nothing yet; MouseUp brings the thumb there.
        ItemType = tbitWorkArea;
    }
    return true;
}

bool TUltraTrackBar::MouseMove(TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseMove(Shift, X, Y)) return false;
    if (FTracking && ItemType == tbitThumb) {
        const QPoint p = CursorInLayer();
        MoveThumbTo((Direct == tbdHorizonal ? p.x() : p.y()) - FGrab);
        ValueFromThumb();
        // Needed even though SetValue repaints: the thumb can move by a few pixels without the
        // value changing.
        Invalidate();
    }
    return true;
}

bool TUltraTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!TUltraControl::MouseUp(Button, Shift, X, Y)) return false;
    ReleaseMouseCapture();
    if (FTracking) {
        if (ItemType == tbitWorkArea) {
            const QPoint p = CursorInLayer();
            MoveThumbTo(Direct == tbdHorizonal ? p.x() : p.y());
        }
        ValueFromThumb();
        // Settles the thumb on the exact place of its value. For 0 to 10 over 200 pixels, a
        // release at offset 110 gives value 5 and the thumb moves back to 100.
        PlaceThumb();
        Invalidate();
    }
    FTracking = false;
    return true;
}

void TUltraTrackBar::DrawPicture(TBitmap32* Buffer, const TBitmap32& Pic, const TBitmap32& Tile, const QRect& Dest) {
    if (Pic.Empty() || Dest.isEmpty()) return;
    const bool horz = FBkgndTileMode == tbbmHorzTile, vert = FBkgndTileMode == tbbmVertTile;
    if ((!horz && !vert) || Tile.Empty()) {
        // Cropped, not scaled, so a growing filled part uncovers more of its picture.
        const QRect src(0, 0, std::min(Dest.width(), Pic.Width()), std::min(Dest.height(), Pic.Height()));
        Buffer->Draw(QRect(Dest.topLeft(), src.size()), src, Pic);
        return;
    }
    // End caps of BkgndTilePos pixels, the cut tile repeated between them.
    const int cap = BkgndTilePos;
    if (horz) {
        const int h = std::min(Dest.height(), Pic.Height());
        // The leading cap has priority when space is short. With 10 pixel caps, a length of 50
        // splits into 10, 30 of tile and 10, while 14 splits into 10 and 4 with no tile.
        const int lw = std::min(cap, Dest.width());
        Buffer->Draw(QRect(Dest.left(), Dest.top(), lw, h), QRect(0, 0, lw, h), Pic);
        const int rw = std::min(cap, Dest.width() - lw);
        if (rw > 0)
            Buffer->Draw(QRect(Dest.left() + Dest.width() - rw, Dest.top(), rw, h), QRect(Pic.Width() - rw, 0, rw, h),
                         Pic);
        FPainter.BkgndBitmap = Buffer;
        // The cast is only to fit the field's type; the painter uses the tile purely as a source.
        FPainter.TileBitmap = const_cast<TBitmap32*>(&Tile);
        FPainter.TileMode = tdHorizontal;
        FPainter.SourceRect = Tile.BoundsRect();
        FPainter.DestRect = QRect(Dest.left() + lw, Dest.top(), Dest.width() - lw - rw, h);
        if (FPainter.DestRect.width() > 0) FPainter.Draw();
    } else {
        const int w = std::min(Dest.width(), Pic.Width());
        const int th = std::min(cap, Dest.height());
        Buffer->Draw(QRect(Dest.left(), Dest.top(), w, th), QRect(0, 0, w, th), Pic);
        const int bh = std::min(cap, Dest.height() - th);
        if (bh > 0)
            Buffer->Draw(QRect(Dest.left(), Dest.top() + Dest.height() - bh, w, bh), QRect(0, Pic.Height() - bh, w, bh),
                         Pic);
        FPainter.BkgndBitmap = Buffer;
        FPainter.TileBitmap = const_cast<TBitmap32*>(&Tile);
        FPainter.TileMode = tdVertical;
        FPainter.SourceRect = Tile.BoundsRect();
        FPainter.DestRect = QRect(Dest.left(), Dest.top() + th, w, Dest.height() - th - bh);
        if (FPainter.DestRect.height() > 0) FPainter.Draw();
    }
}

void TUltraTrackBar::Paint(TBitmap32* Buffer) {
    TUltraControl::Paint(Buffer);
    if (!Buffer) return;
    const QPoint o(Left, Top);
    const QRect client(o + QPoint(Client->Left, Client->Top), QSize(Client->Width, Client->Height));
    DrawPicture(Buffer, BkgndBitmap, FBkgndTile, client);
    if (!FFilled.isEmpty()) {
        // Moves the filled part along the track by ThumbLocatePos, as FFilled itself ends at the
        // thumb's leading edge.
        const QPoint shift = Direct == tbdHorizonal ? QPoint(ThumbLocatePos, 0) : QPoint(0, ThumbLocatePos);
        DrawPicture(Buffer, ValidBitmap, FValidTile, FFilled.translated(o + shift));
    }
    if (!ThumbBitmap.Empty()) Buffer->Draw(FThumb.x() + Left, FThumb.y() + Top, ThumbBitmap);
}

void TUltraTrackBar::LoadFromStream(TUltraStream* Stream) {
    ReadBitmap32(Stream, BkgndBitmap);
    ReadBitmap32(Stream, ValidBitmap);
    ReadBitmap32(Stream, ThumbBitmap);
    Direct = Stream->ReadInteger() == 1 ? tbdVertical : tbdHorizonal;
    // The fields are set directly, so loading does not fire OnChanged, and the thumb is placed
    // once at the end, when range, pictures and base data are all in.
    FMax = Stream->ReadInteger();
    FMin = Stream->ReadInteger();
    FValue = Stream->ReadInteger();
    TUltraControl::LoadFromStream(Stream);
    FollowBackground();
    PlaceThumb();
}

// The order must match LoadFromStream, with Max ahead of Min.
void TUltraTrackBar::SaveToStream(TUltraStream* Stream) {
    WriteBitmap32(Stream, BkgndBitmap);
    WriteBitmap32(Stream, ValidBitmap);
    WriteBitmap32(Stream, ThumbBitmap);
    Stream->WriteInteger(Direct);
    Stream->WriteInteger(FMax);
    Stream->WriteInteger(FMin);
    Stream->WriteInteger(FValue);
    TUltraControl::SaveToStream(Stream);
}
