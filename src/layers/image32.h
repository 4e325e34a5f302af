#pragma once
// The layer host: the one real window behind every owner-drawn view. It
// owns one 32-bit back buffer and the ordered list of windowless layers;
// each paint renders its own content (only where layers leave part of the
// client free) and every visible layer into the buffer, then copies the
// buffer to the screen in one drawImage. Input arriving at the window goes
// to the layer under the cursor, or to the layer holding the capture.
//
//   TCustomPaintBox32  the host proper (buffer, layers, routing)
//   TCustomImage32     a host that also shows a picture behind the layers
//   TImage32           the image host placed on forms
//   TCustomLayer32     the base of every layer; TLayerItems the host's list
//
// The "cursor position" of the routing is the position of the event being
// handled (the global cursor is unreliable on some platforms). Capture is
// Qt's implicit grab while a button is held; a layer's capture decides
// which layer gets the moves and the release.
#include "foundation/ultraalign.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "foundation/ultraexception.h"
#include "foundation/ultraitemobject.h"
#include "platform/bitmap32.h"

class QMimeData;
class TCustomPaintBox32;
class TCustomLayer32;

// Modifier keys and held mouse buttons of a mouse event.
using TShiftState = unsigned;
enum : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using TNotifyEvent = std::function<void(TUltraComponent* Sender)>;
using TPaintEvent = std::function<void(TUltraComponent* Sender, TBitmap32* BackBuffer)>;
using TMouseEvent = std::function<void(TUltraComponent* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TUltraComponent* Sender, TShiftState Shift, int X, int Y)>;
using TDragOverEvent =
    std::function<void(TUltraComponent* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TEndDragEvent = std::function<void(TUltraComponent* Sender, QObject* Target, int X, int Y)>;

// Align (foundation/ultraalign.h) and anchors are stored and published for
// layers; the host does not apply them.
using TAnchors = unsigned;  // bit 0 left, 1 top, 2 right, 3 bottom

class TLayerItems : public TUltraItemObject {
public:
    explicit TLayerItems(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    TCustomLayer32* GetLayer(int Index) const;
};

class TCustomLayer32 : public TUltraItemObject {
public:
    // Owner: the layer host; the layer appends itself to the host's list,
    // which owns it from then on.
    explicit TCustomLayer32(TUltraComponent* Owner = nullptr);
    ~TCustomLayer32() override;

    TCustomPaintBox32* Host = nullptr;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
    bool Enabled = true;
    TAlign Align = alNone;

    TPaintEvent OnPaint;
    TNotifyEvent OnChange, OnChanging;
    TMouseEvent OnMouseUp, OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnClick, OnDblClick, OnResize;

    // (Left, Top, Left + Width, Top + Height), right and bottom exclusive.
    QRect GetBounds() const { return QRect(Left, Top, Width, Height); }
    void SetBounds(const QRect& R) {
        Left = R.left();
        Top = R.top();
        Width = R.width();
        Height = R.height();
    }

    virtual void Changing();
    virtual void Changed();
    virtual void Paint(TBitmap32* Buffer);
    virtual void MouseWheel(int Lines) {}
    virtual void Resize();
    virtual bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual bool MouseMove(TShiftState Shift, int X, int Y);
    virtual bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    virtual void DoEndDrag(QObject* Target, int X, int Y) {}
    virtual void DragOver(QObject* Source, int X, int Y, TDragState State, bool& Accept) {}
    virtual void Click();
    virtual void DblClick();
    virtual void BeginDrag(bool Immediate, int Threshold) {}
    virtual QPoint ScreenToLayer(const QPoint& P) const;
    virtual QPoint LayerToScreen(const QPoint& P) const;
    virtual void Invalidate();
    virtual bool Dragging() const { return false; }
    virtual void SetMouseCapture();
    virtual void ReleaseMouseCapture();
    // The data a drag started by this layer carries (the starter owns it).
    virtual QMimeData* CreateDragData();

    // The position of the event being handled, in layer coordinates: what
    // the controls call "the cursor in layer coordinates".
    QPoint CursorInLayer() const;
};

class TCustomPaintBox32 : public QWidget, public TUltraComponent {
    Q_OBJECT
public:
    explicit TCustomPaintBox32(QWidget* Parent = nullptr);
    ~TCustomPaintBox32() override;

    TBitmap32 Buffer;
    int UpdateCount = 0;
    std::unique_ptr<TLayerItems> Layers;
    TCustomLayer32* CaptureLayer = nullptr;
    TCustomLayer32* MouseOverLayer = nullptr;
    TCustomLayer32* DragLayer = nullptr;
    TNotifyEvent OnClearBuffer;
    TPaintEvent OnPaintBuffer;
    bool BufferOversize = false;
    TNotifyEvent OnChanging, OnChange;
    // The platform's events of the host.
    TNotifyEvent OnResize, OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;
    // The host's colour (the fill behind everything).
    QColor Color = QColor(0xF0, 0xF0, 0xF0);
    TColor32 Color32() const { return TColor32(Color.rgb()) | 0xFF000000u; }

    // Starts the platform drag of a layer; replaceable so that tests see
    // the start without running a nested drag loop. The default runs a
    // QDrag with the layer's data and ends the layer drag afterwards.
    using TDragStarter = std::function<void(TCustomPaintBox32* Host, TCustomLayer32* Layer)>;
    static TDragStarter& DragStarter();

    virtual void PaintToBuffer();
    virtual void ResizeBuffer();
    virtual void BeginUpdate();
    virtual void ClearBuffer();
    virtual void Changing();
    virtual void Changed();
    // Raises EUltraException "Unpaired TCustomPaintBox32.EndUpdate" at 0.
    virtual void EndUpdate();

    TCustomLayer32* LayerAtPoint(const QPoint& P) const;
    TCustomLayer32* LayerUnderCursor() const { return LayerAtPoint(FCursor); }
    void SetCaptureLayer(TCustomLayer32* Layer) { CaptureLayer = Layer; }
    void ReleaseCaptureLayer() { CaptureLayer = nullptr; }
    void BeginLayerDrag(TCustomLayer32* Layer, bool Immediate, int Threshold);
    // The end of a layer drag: the drag layer is told and forgotten, then
    // the host's OnEndDrag runs.
    void EndLayerDrag(QObject* Target, int X, int Y);

    // Whole wheel lines for a delta (1/120 notch units) with the system's
    // lines per notch (counted as 1 outside 1..120); what does not make a
    // whole line is kept in Rest for the next delta.
    static int WheelLines(int& Rest, int Delta, int ScrollLines);

    // Position of the event being handled, in client coordinates.
    QPoint CursorPos() const { return FCursor; }
    // Number of PaintWindow runs (the host's own content), for tests.
    int PaintWindowCount() const { return FPaintWindowCount; }

    // Runs a paint into the buffer as a paint event would, without the screen
    // copy: own content where layers leave room, then the layers meeting
    // Area.
    void RenderBuffer(const QRect& Area);

    // Called by layers as they are destroyed.
    void LayerDestroyed(TCustomLayer32* Layer);

protected:
    void PaintWindow();
    void PaintLayers(const QRect& Area);

    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;

    // Every entry from the event loop goes through here: errors are logged
    // and the program goes on.
    void Guard(const char* Where, const std::function<void()>& Body);

private:
    void RouteMove(TShiftState Shift, const QPoint& P);
    void DragOverAt(QObject* Source, const QPoint& P, TDragState State, bool& Accept);

    QPoint FCursor;
    int FWheelRest = 0;
    bool FClicked = false;
    bool FDestroying = false;
    int FPaintWindowCount = 0;
};

enum TBitmapAlign { baTopLeft, baCenter, baTile };
enum TScaleMode { smNormal, smStretch, smScale, smResize };

// Where the picture goes in the client (exclusive rectangle).
QRect CalcBitmapRect(int PW, int PH, int CW, int CH, double Scale, TScaleMode ScaleMode, TBitmapAlign BitmapAlign);

class TCustomImage32 : public TCustomPaintBox32 {
    Q_OBJECT
public:
    explicit TCustomImage32(QWidget* Parent = nullptr);
    ~TCustomImage32() override;

    TBitmap32 Bitmap;
    bool AutoSize = false;

    TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
    void SetBitmapAlign(TBitmapAlign Value);
    double Scale() const { return FScale; }
    void SetScale(double Value);
    TScaleMode ScaleMode() const { return FScaleMode; }
    void SetScaleMode(TScaleMode Value);
    // Copies a picture in (Changing, BeginUpdate, copy, EndUpdate, Changed).
    void SetBitmap(const TBitmap32& Picture);

    QRect GetBitmapRect() const;
    void PaintToBuffer() override;
    void Changing() override;
    void Changed() override;

private:
    TBitmapAlign FBitmapAlign = baTopLeft;
    double FScale = 1.0;
    TScaleMode FScaleMode = smNormal;
};

class TImage32 : public TCustomImage32 {
    Q_OBJECT
public:
    using TCustomImage32::TCustomImage32;
};
