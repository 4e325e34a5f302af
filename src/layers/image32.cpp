/*
 * Hosts a list of layers in a widget that draws into an off-screen buffer and then copies the
 * buffer to the screen. A paint event runs RenderBuffer, which draws the host's own content where
 * layers leave a gap and then the layers themselves. Mouse presses, moves and releases go to the
 * host's handler first and then to a layer. The host keeps plain pointers to the captured, hovered
 * and dragged layers, and a dying layer clears them through LayerDestroyed. The image host adds a
 * picture, placed by CalcBitmapRect, whose changes repaint and may resize the widget.
 */
#include "layers/image32.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>
#include <cmath>

#include "layers/ultracontrols.h"

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers Mods, Qt::MouseButtons Buttons) {
    TShiftState s = 0;
    if (Mods & Qt::ShiftModifier) s |= ssShift;
    if (Mods & Qt::ControlModifier) s |= ssCtrl;
    if (Mods & Qt::AltModifier) s |= ssAlt;
    if (Buttons & Qt::LeftButton) s |= ssLeft;
    if (Buttons & Qt::RightButton) s |= ssRight;
    if (Buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Answers false for other buttons and leaves Out unset, so the mouse handlers return before they
// use it.
bool ButtonOf(Qt::MouseButton B, TMouseButton& Out) {
    switch (B) {
    case Qt::LeftButton: Out = mbLeft; return true;
    case Qt::RightButton: Out = mbRight; return true;
    case Qt::MiddleButton: Out = mbMiddle; return true;
    default: return false;
    }
}

int RoundHalfEven(double V) { return int(std::nearbyint(V)); }

}  // namespace

// ---- TLayerItems

TCustomLayer32* TLayerItems::GetLayer(int Index) const { return static_cast<TCustomLayer32*>(GetItem(Index)); }

// ---- TCustomLayer32

TCustomLayer32::TCustomLayer32(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    Host = dynamic_cast<TCustomPaintBox32*>(Owner);
    // A layer made by the class registry for a stored list has no host;
    // it is then only a data object.
    if (Host) Host->Layers->Add(this);
}

TCustomLayer32::~TCustomLayer32() {
    // Without this call the host would keep a pointer to a freed layer and send it the next mouse
    // event.
    if (Host) Host->LayerDestroyed(this);
}

void TCustomLayer32::Changing() {
    if (OnChanging) OnChanging(this);
}

void TCustomLayer32::Changed() {
    if (OnChange) OnChange(this);
}

void TCustomLayer32::Paint(TBitmap32* Buffer) {
    if (OnPaint) OnPaint(this, Buffer);
}

void TCustomLayer32::Resize() {
    if (OnResize) OnResize(this);
}

// X and Y arrive in the host's coordinates; CursorInLayer gives the position relative to the
// layer's corner.
bool TCustomLayer32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
    return true;
}

bool TCustomLayer32::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
    return true;
}

bool TCustomLayer32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
    return true;
}

void TCustomLayer32::Click() {
    if (OnClick) OnClick(this);
}

void TCustomLayer32::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

// With the layer at Left 10 and Top 20, the host point (15, 50) becomes (5, 30). Without a host, P
// is taken as a host point already.
QPoint TCustomLayer32::ScreenToLayer(const QPoint& P) const {
    const QPoint c = Host ? Host->mapFromGlobal(P) : P;
    return c - QPoint(Left, Top);
}

QPoint TCustomLayer32::LayerToScreen(const QPoint& P) const {
    const QPoint c = P + QPoint(Left, Top);
    return Host ? Host->mapToGlobal(c) : c;
}

QPoint TCustomLayer32::CursorInLayer() const { return (Host ? Host->CursorPos() : QPoint()) - QPoint(Left, Top); }

void TCustomLayer32::Invalidate() {
    if (Host && Width > 0 && Height > 0) Host->update(GetBounds());
}

void TCustomLayer32::SetMouseCapture() {
    if (Host) Host->SetCaptureLayer(this);
}

void TCustomLayer32::ReleaseMouseCapture() {
    if (Host) Host->ReleaseCaptureLayer();
}

// The QDrag takes ownership of the result, so each call must return a new object.
QMimeData* TCustomLayer32::CreateDragData() { return new QMimeData; }

// ---- TCustomPaintBox32

TCustomPaintBox32::TDragStarter& TCustomPaintBox32::DragStarter() {
    // Handed out by reference, so the starter can be replaced and BeginLayerDrag then runs the
    // replacement.
    static TDragStarter starter = [](TCustomPaintBox32* Host, TCustomLayer32* Layer) {
        auto* drag = new QDrag(Host);
        drag->setMimeData(Layer->CreateDragData());
        // exec returns only when the drag is over and handles events meanwhile, so the layer may
        // be gone by then. EndLayerDrag therefore goes by DragLayer, which a dying layer clears,
        // and not by Layer.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        QObject* target = drag->target();
        drag->deleteLater();
        const QPoint p = Host->mapFromGlobal(QCursor::pos());
        Host->EndLayerDrag(target, p.x(), p.y());
    };
    return starter;
}

TCustomPaintBox32::TCustomPaintBox32(QWidget* Parent) : QWidget(Parent) {
    // Every program that shows layers can also read them from data files.
    RegisterUltraControlClasses();
    // The buffer covers every pixel: no background erase before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves only while a button is held, and layers would not notice
    // a hovering mouse.
    setMouseTracking(true);
    setAcceptDrops(true);
    resize(192, 192);
    Buffer.SetSize(192, 192);
    // Hooked up after the first SetSize, so the initial sizing sends no notice.
    Buffer.OnChanging = [this] { Changing(); };
    Buffer.OnChange = [this] { Changed(); };
    Layers = std::make_unique<TLayerItems>(this);
}

TCustomPaintBox32::~TCustomPaintBox32() {
    // Set first, because layers that die from here on still call LayerDestroyed, which must then
    // do nothing. The buffer's hooks are cleared before the members go, as they call back into
    // this object.
    FDestroying = true;
    CaptureLayer = MouseOverLayer = DragLayer = nullptr;
    Buffer.OnChanging = nullptr;
    Buffer.OnChange = nullptr;
    Layers.reset();
}

void TCustomPaintBox32::LayerDestroyed(TCustomLayer32* Layer) {
    if (FDestroying) return;
    if (CaptureLayer == Layer) CaptureLayer = nullptr;
    if (MouseOverLayer == Layer) MouseOverLayer = nullptr;
    if (DragLayer == Layer) DragLayer = nullptr;
}

// Qt does not support exceptions leaving an event handler, so they end here as a warning. The rest
// of Body is skipped, but the caller goes on: paintEvent still shows what the buffer holds.
void TCustomPaintBox32::Guard(const char* Where, const std::function<void()>& Body) {
    try {
        Body();
    } catch (const std::exception& e) {
        qWarning() << "layer host:" << Where << "failed:" << e.what();
    } catch (...) {
        qWarning() << "layer host:" << Where << "failed";
    }
}

void TCustomPaintBox32::BeginUpdate() { ++UpdateCount; }

void TCustomPaintBox32::EndUpdate() {
    // A count below 0 would let the next BeginUpdate only bring it back to 0, and notices would no
    // longer be held back. Closing the last update sends no notice; the caller does that, as
    // SetBitmap shows.
    if (UpdateCount <= 0) throw EUltraException(QStringLiteral("Unpaired TCustomPaintBox32.EndUpdate"));
    --UpdateCount;
}

void TCustomPaintBox32::Changing() {
    if (UpdateCount > 0) return;
    if (OnChanging) OnChanging(this);
}

void TCustomPaintBox32::Changed() {
    if (UpdateCount > 0) return;
    update();
    if (OnChange) OnChange(this);
}

void TCustomPaintBox32::ClearBuffer() {
    // Clearing happens while painting, and a notice from the buffer would call update() and ask
    // for another paint each time.
    BeginUpdate();
    try {
        // Grows the buffer only, so the slack kept by ResizeBuffer survives.
        if (Buffer.Width() < width() || Buffer.Height() < height()) Buffer.SetSize(width(), height());
        if (OnClearBuffer) OnClearBuffer(this);
        else Buffer.Clear(Color32());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCustomPaintBox32::ResizeBuffer() {
    const int cw = width(), ch = height();
    const int bw = Buffer.Width(), bh = Buffer.Height();
    if (bw == cw && bh == ch) return;
    if (!BufferOversize) {
        Buffer.SetSize(cw, ch);
        ClearBuffer();
        return;
    }
    // Grown by 40 px of slack, shrunk only when the slack passes 40 px.
    auto next = [](int client, int buffer) {
        // The slack saves a new buffer for each pixel of a window being dragged larger. A client
        // of 300 with a buffer of 192 gives 340; that stays down to a client of 300, and 299
        // shrinks the buffer to 299.
        int n = buffer < client ? client + 40 : buffer;
        if (client < buffer - 40) n = client;
        return n;
    };
    const int nw = next(cw, bw), nh = next(ch, bh);
    if (nw != bw || nh != bh) {
        Buffer.SetSize(nw, nh);
        ClearBuffer();
    }
}

void TCustomPaintBox32::PaintToBuffer() {
    if (UpdateCount > 0) return;
    if (OnPaintBuffer) OnPaintBuffer(this, &Buffer);
}

void TCustomPaintBox32::PaintWindow() {
    ++FPaintWindowCount;
    // The lock is released on both ways out, since Guard swallows the exception and the host lives
    // on.
    Buffer.Lock();
    try {
        ResizeBuffer();
        PaintToBuffer();
    } catch (...) {
        Buffer.Unlock();
        throw;
    }
    Buffer.Unlock();
}

void TCustomPaintBox32::PaintLayers(const QRect& Area) {
    // List order is paint order: a later layer is drawn over an earlier one.
    for (int i = 0; i < Layers->GetCount(); ++i) {
        TCustomLayer32* l = Layers->GetLayer(i);
        if (l && l->Visible && l->GetBounds().intersects(Area)) l->Paint(&Buffer);
    }
}

void TCustomPaintBox32::RenderBuffer(const QRect& Area) {
    const QRect area = Area.intersected(rect());
    if (Layers->GetCount() > 0) {
        // Our own content only where no visible layer covers the area.
        QRegion left(area);
        // A visible layer counts as covering its whole bounds. When the bounds together cover the
        // area, PaintWindow is skipped, so a layer that leaves pixels undrawn shows what the
        // buffer held before.
        for (int i = 0; i < Layers->GetCount() && !left.isEmpty(); ++i) {
            TCustomLayer32* l = Layers->GetLayer(i);
            if (l && l->Visible) left -= l->GetBounds();
        }
        if (!left.isEmpty()) PaintWindow();
    } else {
        PaintWindow();
    }
    PaintLayers(area);
}

void TCustomPaintBox32::paintEvent(QPaintEvent* Event) {
    Guard("paint", [&] { RenderBuffer(Event->rect()); });
    QPainter p(this);
    // Copies the pixels as they are. Blending would mix translucent ones with old screen content,
    // as no background is erased first.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The buffer can be larger than the widget because of its slack, so only the common part is
    // drawn. Qt clips the drawing to the region being repainted.
    const QRect r = rect().intersected(Buffer.BoundsRect());
    if (!r.isEmpty()) p.drawImage(r.topLeft(), Buffer.Image(), r);
}

void TCustomPaintBox32::resizeEvent(QResizeEvent* Event) {
    Guard("resize", [&] {
        // The buffer is sized first, so that handlers and layers drawing during the resize find
        // room in it. The host's own content is redrawn last.
        ResizeBuffer();
        if (OnResize) OnResize(this);
        for (int i = 0; i < Layers->GetCount(); ++i) {
            TCustomLayer32* l = Layers->GetLayer(i);
            if (l && l->Visible) l->Resize();
        }
        PaintToBuffer();
    });
}

TCustomLayer32* TCustomPaintBox32::LayerAtPoint(const QPoint& P) const {
    for (int i = 0; i < Layers->GetCount(); ++i) {
        TCustomLayer32* l = Layers->GetLayer(i);
        if (l && l->Visible && l->Width > 0 && l->Height > 0 && l->GetBounds().contains(P)) return l;
    }
    return nullptr;
}

void TCustomPaintBox32::BeginLayerDrag(TCustomLayer32* Layer, bool Immediate, int Threshold) {
    if (DragLayer || !Layer) return;
    // Set before the starter runs, because the default one ends the drag within this call and
    // EndLayerDrag looks for the layer here.
    DragLayer = Layer;
    if (DragStarter()) DragStarter()(this, Layer);
}

void TCustomPaintBox32::EndLayerDrag(QObject* Target, int X, int Y) {
    if (TCustomLayer32* l = DragLayer) {
        // Cleared before the call, so that the layer's handler can begin a new drag, which
        // BeginLayerDrag refuses while one is set.
        DragLayer = nullptr;
        l->DoEndDrag(Target, X, Y);
    }
    if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

void TCustomPaintBox32::mousePressEvent(QMouseEvent* Event) {
    Guard("mouse press", [&] {
        FCursor = Event->position().toPoint();
        TMouseButton b;
        if (!ButtonOf(Event->button(), b)) return;
        const TShiftState s = ShiftOf(Event->modifiers(), Event->buttons());
        // Remembers a left press for the release to turn into a click; pressing another button in
        // between cancels it.
        FClicked = b == mbLeft;
        if (OnMouseDown) OnMouseDown(this, b, s, FCursor.x(), FCursor.y());
        // The layer is looked up after the host's handler, which may have moved, hidden or
        // destroyed layers.
        if (TCustomLayer32* l = LayerUnderCursor()) l->MouseDown(b, s, FCursor.x(), FCursor.y());
    });
}

void TCustomPaintBox32::mouseDoubleClickEvent(QMouseEvent* Event) {
    // The second press of a double click: the double click first, then the
    // press (which the controls swallow).
    Guard("double click", [&] {
        FCursor = Event->position().toPoint();
        TMouseButton b;
        if (!ButtonOf(Event->button(), b)) return;
        const TShiftState s = ShiftOf(Event->modifiers(), Event->buttons()) | ssDouble;
        // The release of the second press must not click again, so a double click gives one Click
        // and one DblClick.
        FClicked = false;
        if (b == mbLeft) {
            if (OnDblClick) OnDblClick(this);
            if (TCustomLayer32* l = LayerUnderCursor()) l->DblClick();
        }
        if (OnMouseDown) OnMouseDown(this, b, s, FCursor.x(), FCursor.y());
        if (TCustomLayer32* l = LayerUnderCursor()) l->MouseDown(b, s, FCursor.x(), FCursor.y());
    });
}

void TCustomPaintBox32::RouteMove(TShiftState Shift, const QPoint& P) {
    TCustomLayer32* l = LayerUnderCursor();
    if (l != MouseOverLayer) {
        if (TCustomLayer32* old = MouseOverLayer) {
            // Cleared before the call, so a failing or self-destroying layer leaves no stale
            // pointer and is not told twice.
            MouseOverLayer = nullptr;
            old->MouseLeave();
        }
        if (l) {
            l->MouseEnter();
            MouseOverLayer = l;
        }
    }
    // A captured layer gets the moves wherever the mouse is, while enter and leave still follow
    // the layer under the cursor.
    if (TCustomLayer32* t = CaptureLayer ? CaptureLayer : l) t->MouseMove(Shift, P.x(), P.y());
}

void TCustomPaintBox32::mouseMoveEvent(QMouseEvent* Event) {
    Guard("mouse move", [&] {
        FCursor = Event->position().toPoint();
        const TShiftState s = ShiftOf(Event->modifiers(), Event->buttons());
        if (OnMouseMove) OnMouseMove(this, s, FCursor.x(), FCursor.y());
        RouteMove(s, FCursor);
    });
}

void TCustomPaintBox32::mouseReleaseEvent(QMouseEvent* Event) {
    Guard("mouse release", [&] {
        FCursor = Event->position().toPoint();
        TMouseButton b;
        if (!ButtonOf(Event->button(), b)) return;
        // Qt has already taken the released button out of buttons(), so its flag is missing here,
        // unlike on a press.
        const TShiftState s = ShiftOf(Event->modifiers(), Event->buttons());
        if (b == mbLeft && FClicked) {
            FClicked = false;
            // Qt keeps sending events to the pressed widget, so a release outside it arrives here
            // too and must not click.
            if (rect().contains(FCursor)) {
                if (OnClick) OnClick(this);
                if (TCustomLayer32* l = LayerUnderCursor()) l->Click();
            }
        }
        if (OnMouseUp) OnMouseUp(this, b, s, FCursor.x(), FCursor.y());
        // Read only now, since the click handlers above may have taken or released the capture.
        TCustomLayer32* t = CaptureLayer ? CaptureLayer : LayerUnderCursor();
        if (t) t->MouseUp(b, s, FCursor.x(), FCursor.y());
    });
}

int TCustomPaintBox32::WheelLines(int& Rest, int Delta, int ScrollLines) {
    // The limits keep the step between 1 and 120; a setting above 120 would make it 0 and the
    // division below fail.
    if (ScrollLines < 1 || ScrollLines > 120) ScrollLines = 1;
    const int step = 120 / ScrollLines;
    // Small deltas (touchpads) add up to whole lines instead of being lost.
    Rest += Delta;
    // With 3 lines per notch the step is 40: deltas of 15, 15 and 15 add up to 45, which gives 1
    // line and leaves 5. Division rounds toward zero, so -45 gives -1 and leaves -5.
    const int lines = Rest / step;
    Rest -= lines * step;
    return lines;
}

void TCustomPaintBox32::wheelEvent(QWheelEvent* Event) {
    // Accepted even when no layer is hit, so the wheel does not go on to the parent widget.
    Event->accept();
    Guard("wheel", [&] {
        FCursor = Event->position().toPoint();
        TCustomLayer32* l = LayerUnderCursor();
        if (!l) return;
        const int lines = WheelLines(FWheelRest, Event->angleDelta().y(), QApplication::wheelScrollLines());
        if (lines != 0) l->MouseWheel(lines);
    });
}

void TCustomPaintBox32::enterEvent(QEnterEvent* Event) {
    Guard("mouse enter", [&] {
        FCursor = Event->position().toPoint();
        if (TCustomLayer32* l = LayerUnderCursor()) {
            l->MouseEnter();
            // Recorded so that the first move inside the same layer does not send a second
            // MouseEnter.
            MouseOverLayer = l;
        }
    });
}

void TCustomPaintBox32::leaveEvent(QEvent*) {
    Guard("mouse leave", [&] {
        if (TCustomLayer32* old = MouseOverLayer) {
            MouseOverLayer = nullptr;
            old->MouseLeave();
        }
        if (TCustomLayer32* l = LayerUnderCursor()) l->MouseLeave();
    });
}

void TCustomPaintBox32::DragOverAt(QObject* Source, const QPoint& P, TDragState State, bool& Accept) {
    // No mouse moves arrive during a drag, so the cursor must be set here for LayerUnderCursor to
    // find the right layer.
    FCursor = P;
    if (OnDragOver) OnDragOver(this, Source, P.x(), P.y(), State, Accept);
    // The layer comes after the host's handler and gets the same Accept, so it can overrule the
    // host's answer.
    if (TCustomLayer32* l = LayerUnderCursor()) l->DragOver(Source, P.x(), P.y(), State, Accept);
}

void TCustomPaintBox32::dragEnterEvent(QDragEnterEvent* Event) {
    bool accept = false;
    Guard("drag enter", [&] { DragOverAt(Event->source(), Event->position().toPoint(), dsDragEnter, accept); });
    if (accept) Event->acceptProposedAction();
    else Event->ignore();
}

void TCustomPaintBox32::dragMoveEvent(QDragMoveEvent* Event) {
    // Asked afresh at each move, so acceptance can change from one layer to the next.
    bool accept = false;
    Guard("drag move", [&] { DragOverAt(Event->source(), Event->position().toPoint(), dsDragMove, accept); });
    if (accept) Event->acceptProposedAction();
    else Event->ignore();
}

void TCustomPaintBox32::dragLeaveEvent(QDragLeaveEvent*) {
    bool accept = false;
    Guard("drag leave", [&] {
        // A leave event carries neither source nor position, so the last known cursor is passed.
        // Accept has no effect here.
        if (OnDragOver) OnDragOver(this, nullptr, FCursor.x(), FCursor.y(), dsDragLeave, accept);
    });
}

// ---- TCustomImage32

QRect CalcBitmapRect(int PW, int PH, int CW, int CH, double Scale, TScaleMode ScaleMode, TBitmapAlign BitmapAlign) {
    // An empty picture or client gets an empty rectangle; this also keeps smResize from dividing
    // by zero.
    if (CW == 0 || CH == 0 || PW == 0 || PH == 0) return QRect(0, 0, 0, 0);
    int w = PW, h = PH;
    switch (ScaleMode) {
    case smNormal: break;
    case smStretch:
        w = CW;
        h = CH;
        break;
    case smScale:
        w = RoundHalfEven(PW * Scale);
        h = RoundHalfEven(PH * Scale);
        break;
    case smResize: {
        // The smaller factor wins, so the whole picture fits. For 400x200 in a 100x100 client, fx
        // is 0.25 and fy 0.5, which gives 100x50.
        const double fy = double(CH) / PH, fx = double(CW) / PW;
        if (fy > fx) {
            w = CW;
            h = RoundHalfEven(PH * fx);
        } else {
            w = RoundHalfEven(fy * PW);
            h = CH;
        }
        break;
    }
    }
    QRect r(0, 0, w, h);
    // The offset is negative for a picture larger than the client, cropping both sides: width 120
    // in 100 starts at -10.
    if (BitmapAlign == baCenter) r.translate((CW - w) / 2, (CH - h) / 2);
    return r;
}

TCustomImage32::TCustomImage32(QWidget* Parent) : TCustomPaintBox32(Parent) {
    // Drawing into the buffer never notifies, for the host's whole life.
    Buffer.BeginUpdate();
    Bitmap.OnChanging = [this] { Changing(); };
    Bitmap.OnChange = [this] { Changed(); };
    BufferOversize = true;
}

TCustomImage32::~TCustomImage32() {
    // The hooks call methods of this class, so they go before its members are destroyed.
    Bitmap.OnChanging = nullptr;
    Bitmap.OnChange = nullptr;
}

QRect TCustomImage32::GetBitmapRect() const {
    return CalcBitmapRect(Bitmap.Width(), Bitmap.Height(), width(), height(), FScale, FScaleMode, FBitmapAlign);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign Value) {
    if (Value == FBitmapAlign) return;
    // Sent before the value is stored, so the handler still sees the old one; Changed follows with
    // the new one in place.
    Changing();
    FBitmapAlign = Value;
    Changed();
}

void TCustomImage32::SetScale(double Value) {
    // Clamped before the comparison, so setting 0 twice notifies once at most.
    if (Value < 0.001) Value = 0.001;
    if (Value == FScale) return;
    Changing();
    FScale = Value;
    Changed();
}

void TCustomImage32::SetScaleMode(TScaleMode Value) {
    if (Value == FScaleMode) return;
    Changing();
    FScaleMode = Value;
    Changed();
}

void TCustomImage32::SetBitmap(const TBitmap32& Picture) {
    // Both notices stand outside the update, as they are silent while it is open. Those of Assign
    // are swallowed, so listeners get one pair, closed by Changed even when Assign fails.
    Changing();
    BeginUpdate();
    try {
        Bitmap.Assign(Picture);
    } catch (...) {
        EndUpdate();
        Changed();
        throw;
    }
    EndUpdate();
    Changed();
}

void TCustomImage32::Changing() { TCustomPaintBox32::Changing(); }

void TCustomImage32::Changed() {
    if (UpdateCount > 0) return;
    if (AutoSize) {
        // The widget takes the picture's size, scaled only in smScale: 100x60 at 1.5 makes it
        // 150x90. An empty picture leaves the size alone.
        int w = Bitmap.Width(), h = Bitmap.Height();
        if (FScaleMode == smScale) {
            w = RoundHalfEven(w * FScale);
            h = RoundHalfEven(h * FScale);
        }
        if (w >= 1 && h >= 1) resize(w, h);
    }
    update();
    if (OnChange) OnChange(this);
}

void TCustomImage32::PaintToBuffer() {
    const TColor32 bg = Color32();
    const int cw = width(), ch = height();
    if (Bitmap.Empty()) {
        Buffer.Clear(bg);
        return;
    }
    const QRect r = GetBitmapRect();
    // The right and bottom edges are exclusive here, whereas QRect::right() would answer one pixel
    // less.
    const int rl = r.left(), rt = r.top(), rr = r.left() + r.width(), rb = r.top() + r.height();
    if (Bitmap.DrawMode == dmBlend) {
        // A blended picture lets the background show through, so the whole buffer needs it, not
        // just the margins.
        Buffer.Clear(bg);
    } else if (!(rl <= 0 && rt <= 0 && rr >= cw && rb >= ch) && FBitmapAlign != baTile) {
        const int bw = Buffer.Width(), bh = Buffer.Height();
        // Fills only the margins: full-width strips above and below, then the sides between them,
        // out to the buffer's edge. A picture at top 25 with height 50 in a 100-pixel buffer
        // leaves rows 0 to 25 and 75 to 100.
        Buffer.FillRect(0, 0, bw, rt, bg);
        Buffer.FillRect(0, rb, bw, bh, bg);
        Buffer.FillRect(0, rt, rl, rb, bg);
        Buffer.FillRect(rr, rt, bw, rb, bg);
    }
    Bitmap.Lock();
    if (FBitmapAlign != baTile) {
        Buffer.Draw(r, Bitmap.BoundsRect(), Bitmap);
    } else if (r.width() >= 1 && r.height() >= 1) {
        // Tiles are not centred, so r starts at 0,0 and its far edges equal the tile's size. The
        // test above keeps out a size that scaling rounded to 0, which would divide by zero.
        const int w = rr, h = rb;
        const int nx = cw / w, ny = ch / h;
        // The bounds are inclusive to cover a partial last tile: a client of 250 with tiles of 100
        // gives nx 2, and tiles 0 to 2 reach 300.
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) Buffer.Draw(r.translated(w * i, h * j), Bitmap.BoundsRect(), Bitmap);
    }
    Bitmap.Unlock();
}

#include "moc_image32.cpp"
