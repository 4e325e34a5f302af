#pragma once
// The flat container panel of the pages: no bevels, transparent by default
// (the parent's picture shows behind its caption and children), a caption
// drawn inside TextMargin with word wrap and an embossed look when the panel
// is disabled, and enter and leave events.
//
// Disabling the panel records which direct children were enabled and
// disables them all; enabling it again enables every child recorded as
// enabled or not recorded at all, so a child that was disabled before stays
// disabled.
//
// Align docks the panel in its parent (widgets/ultraalignlayout.h). A
// bottom-aligned panel given a new height keeps its bottom edge, a
// right-aligned one given a new width its right edge.
//
// OnPaint runs at the end of each paint; Canvas() is the painter while it
// runs. Main thread only.
#include "foundation/ultraalign.h"

#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

class TUltraCustomPanel : public QWidget {
public:
    using TNotifyEvent = std::function<void(TUltraCustomPanel* Sender)>;

    explicit TUltraCustomPanel(QWidget* Parent = nullptr);
    ~TUltraCustomPanel() override;

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter (the default).
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment Value);
    QRgb Color() const { return FColor; }
    void SetColor(QRgb Value);

    // Stored and published; the panel draws no border.
    QRgb BorderColor() const { return FBorderColor; }
    void SetBorderColor(QRgb Value);
    QRgb BorderHighlight() const { return FBorderHighlight; }
    void SetBorderHighlight(QRgb Value);
    QRgb BorderShadow() const { return FBorderShadow; }
    void SetBorderShadow(QRgb Value);
    QRgb FlatColor() const { return FFlatColor; }
    void SetFlatColor(QRgb Value);
    int FlatColorAdjustment() const { return FFlatColorAdjustment; }
    void SetFlatColorAdjustment(int Value);

    int TextMargin() const { return FTextMargin; }
    void SetTextMargin(int Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

    // Moves and sizes the panel; see the header comment for the far edges.
    void SetBounds(int Left, int Top, int Width, int Height);
    void SetWidth(int Value) { SetBounds(x(), y(), Value, height()); }
    void SetHeight(int Value) { SetBounds(x(), y(), width(), Value); }

    TNotifyEvent OnMouseEnter, OnMouseLeave, OnPaint;
    // The painter of the paint in progress; nil outside OnPaint.
    QPainter* Canvas() const { return FCanvas; }

    QPoint GetCursorClientPos() const;
    // The panel has no border: Apply shrinks by nothing.
    virtual QRect AdjustBorderRect(const QRect& Rect, bool Apply) const;
    virtual QRect GetPaintRect() const { return QRect(0, 0, width(), height()); }
    virtual void DrawCaption(QPainter& Painter, const QRect& Rect);

    // The recorded enabled state of each direct child (true "1", false "0").
    const std::vector<std::pair<QPointer<QWidget>, bool>>& ChildEnabledStates() const { return FChildStates; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void Repaint();
    void RecordAndDisableChildren();
    void RestoreChildren();

    QString FCaption;
    Qt::Alignment FAlignment = Qt::AlignHCenter;
    QRgb FColor;
    QRgb FBorderColor;
    QRgb FBorderHighlight;
    QRgb FBorderShadow;
    QRgb FFlatColor;
    int FFlatColorAdjustment = 30;
    int FTextMargin = 0;
    bool FTransparent = false;
    bool FWordWrap = true;
    bool FRecorded = false;
    TAlign FAlign = alNone;
    QPainter* FCanvas = nullptr;
    std::vector<std::pair<QPointer<QWidget>, bool>> FChildStates;
};

namespace UltraPanels {
// The panel the windows place.
class TUltraPanel : public TUltraCustomPanel {
public:
    using TUltraCustomPanel::TUltraCustomPanel;
};
}  // namespace UltraPanels
