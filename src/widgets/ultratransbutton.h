#pragma once
// A picture button whose picture is a strip of five frames, one per state
// (normal, hover, pressed, focus, disabled, left to right), each drawn with
// per-pixel alpha like a TGlyphView.
//
// Pressing shows the pressed frame and holds the mouse until the release,
// which shows the normal frame and clicks when it happens over the button;
// moving over the button shows the hover frame, leaving it the normal one.
// The button never picks the focus or disabled frames itself. It is a tool
// button drawn with its strip alone, so it clicks, takes the keyboard and
// is laid out as one (its size is a frame's).
//
// TTransButtonsManager is the safety net behind the leave event: every
// 2000 ms it puts hovered buttons the cursor is no longer over back to
// normal. It is made on first use (its timer needs the application object)
// and goes with the application. Main thread only.
#include "foundation/ultraalign.h"
#include "foundation/ultracomponent.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;

enum TUltraTransButtonState { tbsNormal, tbsOver, tbsPress, tbsFocus, tbsDisable };

class TUltraTransButton : public QToolButton {
public:
    using TNotifyEvent = std::function<void(TUltraTransButton* Sender)>;

    explicit TUltraTransButton(QWidget* Parent = nullptr);
    ~TUltraTransButton() override;

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // The strip of five frames; copied, then the size is fitted to a frame.
    const QImage& Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    TUltraTransButtonState State() const { return FState; }
    void SetState(TUltraTransButtonState Value);
    QRgb Color() const;
    void SetColor(QRgb Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    // A click triggers the action; the button is enabled and shown as the
    // action is.
    QAction* Action() const { return FAction; }
    void SetAction(QAction* Value);

    TNotifyEvent OnClick, OnDblClick;

    int GetFrameWidth() const { return FGlyph.width() / 5; }
    void AdjustSize();
    // The frame of the current state, cut from the strip.
    void PrepareFrame();
    const QImage& Frame() const { return FFrame; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void ActionChanged();

    QImage FGlyph;
    QImage FFrame;
    QRgb FColor;
    QPointer<QAction> FAction;
    TUltraTransButtonState FState = tbsNormal;
    TAlign FAlign = alNone;
    bool FAutoSize = true;
    bool FTransparent = false;
    bool FParentColor = true;
    bool FPressed = false;
};

class TTransButtonsManager : public QObject, public TUltraComponent {
public:
    static constexpr int CheckInterval = 2000;

    // The one manager; made on first use (needs the application object),
    // freed with the application. Nil once the application is gone.
    static TTransButtonsManager* Instance();
    ~TTransButtonsManager() override;

    void AddButton(TUltraTransButton* Button);
    void RemoveButton(TUltraTransButton* Button);
    int IndexOfButton(const TUltraTransButton* Button) const;
    int ButtonCount() const { return int(FButtons.size()); }
    bool Checking() const { return FTimer.isActive(); }

    // The timer's tick: hovered buttons the cursor is not over go back to
    // normal.
    void TimerCheck();

private:
    TTransButtonsManager();

    std::vector<TUltraTransButton*> FButtons;
    QTimer FTimer;
};
