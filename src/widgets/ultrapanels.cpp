#include "widgets/ultrapanels.h"

#include "widgets/ultraalignlayout.h"

#include <QCursor>
#include <QEnterEvent>
#include <QEvent>
#include <QPainter>

namespace {
// The classic three-dimensional colours the panel's defaults name.
constexpr QRgb kButtonFace = 0xFFF0F0F0u;
constexpr QRgb kButtonHighlight = 0xFFFFFFFFu;
constexpr QRgb kButtonShadow = 0xFFA0A0A0u;
}  // namespace

TUltraCustomPanel::TUltraCustomPanel(QWidget* Parent)
    : QWidget(Parent),
      FColor(Parent ? Parent->palette().color(QPalette::Window).rgb() : kButtonFace),
      FBorderColor(kButtonFace),
      FBorderHighlight(kButtonHighlight),
      FBorderShadow(kButtonShadow),
      FFlatColor(kButtonShadow) {
    SetTransparent(true);
}

TUltraCustomPanel::~TUltraCustomPanel() = default;

void TUltraCustomPanel::Repaint() { update(); }

void TUltraCustomPanel::SetCaption(const QString& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    Repaint();
}

void TUltraCustomPanel::SetAlignment(Qt::Alignment Value) {
    if (Value == FAlignment) return;
    FAlignment = Value;
    Repaint();
}

void TUltraCustomPanel::SetColor(QRgb Value) {
    if (Value == FColor) return;
    FColor = Value;
    Repaint();
}

#define ULTRA_PANEL_SETTER(Name, Type)              \
    void TUltraCustomPanel::Set##Name(Type Value) { \
        if (Value == F##Name) return;               \
        F##Name = Value;                            \
        Repaint();                                  \
    }
ULTRA_PANEL_SETTER(BorderColor, QRgb)
ULTRA_PANEL_SETTER(BorderHighlight, QRgb)
ULTRA_PANEL_SETTER(BorderShadow, QRgb)
ULTRA_PANEL_SETTER(FlatColor, QRgb)
ULTRA_PANEL_SETTER(FlatColorAdjustment, int)
ULTRA_PANEL_SETTER(TextMargin, int)
ULTRA_PANEL_SETTER(WordWrap, bool)
#undef ULTRA_PANEL_SETTER

void TUltraCustomPanel::SetTransparent(bool Value) {
    if (Value == FTransparent && testAttribute(Qt::WA_OpaquePaintEvent) == !Value) return;
    FTransparent = Value;
    // Transparent: nothing fills the background, so whatever the parent
    // painted (its picture too) shows behind the caption and the children.
    setAttribute(Qt::WA_OpaquePaintEvent, !Value);
    setAutoFillBackground(false);
    update();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
}

void TUltraCustomPanel::SetAlign(TAlign Value) {
    FAlign = Value;
    SetControlAlign(this, Value);
}

void TUltraCustomPanel::SetBounds(int Left, int Top, int Width, int Height) {
    if (FAlign == alBottom && Height != height()) Top = y() + height() - Height;
    if (FAlign == alRight && Width != width()) Left = x() + width() - Width;
    setGeometry(Left, Top, Width, Height);
    // A docked panel is placed again by its parent with its new size.
    if (auto* layout = parentWidget() ? dynamic_cast<TUltraAlignLayout*>(parentWidget()->layout()) : nullptr) {
        layout->invalidate();
        layout->activate();
    }
}

QPoint TUltraCustomPanel::GetCursorClientPos() const { return mapFromGlobal(QCursor::pos()); }

QRect TUltraCustomPanel::AdjustBorderRect(const QRect& Rect, bool Apply) const {
    // The border width is zero: nothing to take off.
    (void)Apply;
    return Rect;
}

void TUltraCustomPanel::DrawCaption(QPainter& Painter, const QRect& Rect) {
    if (FCaption.isEmpty()) return;
    Painter.setFont(font());
    const QRect r = Rect.adjusted(FTextMargin, FTextMargin, -FTextMargin, -FTextMargin);
    // The caption starts at the top: the text drawing of the original
    // centres vertically only text kept on one line, which these flags
    // never ask for.
    int flags = Qt::TextExpandTabs | Qt::AlignTop;
    if (FWordWrap) flags |= Qt::TextWordWrap;
    if (FAlignment & Qt::AlignLeft) flags |= Qt::AlignLeft;
    else if (FAlignment & Qt::AlignRight) flags |= Qt::AlignRight;
    else flags |= Qt::AlignHCenter;
    if (!isEnabled()) {
        // Embossed: a light copy one pixel down and right under a shadow one.
        Painter.setPen(QColor::fromRgb(kButtonHighlight));
        Painter.drawText(r.translated(1, 1), flags, FCaption);
        Painter.setPen(QColor::fromRgb(kButtonShadow));
    } else {
        Painter.setPen(palette().color(QPalette::WindowText));
    }
    Painter.drawText(r, flags, FCaption);
}

void TUltraCustomPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = GetPaintRect();
    if (!FTransparent) p.fillRect(r, QColor::fromRgb(FColor));
    DrawCaption(p, r);
    if (OnPaint) {
        FCanvas = &p;
        OnPaint(this);
        FCanvas = nullptr;
    }
}

void TUltraCustomPanel::RecordAndDisableChildren() {
    FChildStates.clear();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The child's own setting: Qt reports every child of a disabled
        // parent as disabled, so read whether it was disabled by itself.
        const bool enabled = !child->testAttribute(Qt::WA_ForceDisabled);
        FChildStates.emplace_back(child, enabled);
        child->setEnabled(false);
    }
}

void TUltraCustomPanel::RestoreChildren() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        bool recorded = false, enabled = true;
        for (const auto& [w, state] : FChildStates) {
            if (w == child) {
                recorded = true;
                enabled = state;
                break;
            }
        }
        if (!recorded || enabled) child->setEnabled(true);
    }
}

void TUltraCustomPanel::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() != QEvent::EnabledChange) return;
    // Only the panel's own switch is recorded, not one its parent passes
    // down (Qt tells the children first, so their own settings are intact).
    if (!isEnabled() && testAttribute(Qt::WA_ForceDisabled) && !FRecorded) {
        RecordAndDisableChildren();
        FRecorded = true;
    } else if (isEnabled() && FRecorded) {
        FRecorded = false;
        RestoreChildren();
    }
    update();
}

void TUltraCustomPanel::enterEvent(QEnterEvent* Event) {
    QWidget::enterEvent(Event);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TUltraCustomPanel::leaveEvent(QEvent* Event) {
    QWidget::leaveEvent(Event);
    if (OnMouseLeave) OnMouseLeave(this);
}
