/*
 * Blends pictures with per-pixel alpha by hand and wraps that in a clickable control. An opaque
 * control blends over a plain field of its colour. A transparent one first has its window rendered
 * into an image, blends over that and draws the result. While that rendering runs, the control
 * stands in a shared list that makes its own paint do nothing, which ends the recursion.
 */
#include "widgets/glyphview.h"

#include "widgets/ultraalignlayout.h"

#include <QList>
#include <QMouseEvent>
#include <QPainter>

// Example for one byte: a = 128, s = 200, d = 100 gives 25728 div 256 = 100 plus 12828 div 256 =
// 50, so 150.
void BlendAlphaRow(const QRgb* Source, QRgb* Destination, int Count) {
    for (int i = 0; i < Count; ++i) {
        const uint32_t s = Source[i];
        const uint32_t a = s >> 24;
        if (a == 0) continue;
        if (a == 255) {
            Destination[i] = s;
            continue;
        }
        const uint32_t d = Destination[i];
        const uint32_t na = 255 - a;
        // Two bytes at once: red with blue, then alpha with green. Each
        // product is below 65536 - 128, so the halves never run into each
        // other, and every byte is rounded on its own.
        const uint32_t srb = (((s & 0x00FF00FFu) * a + 0x00800080u) >> 8) & 0x00FF00FFu;
        const uint32_t sag = ((((s >> 8) & 0x00FF00FFu) * a + 0x00800080u) >> 8) & 0x00FF00FFu;
        const uint32_t drb = (((d & 0x00FF00FFu) * na + 0x00800080u) >> 8) & 0x00FF00FFu;
        const uint32_t dag = ((((d >> 8) & 0x00FF00FFu) * na + 0x00800080u) >> 8) & 0x00FF00FFu;
        // The two weights add up to 255, so two rounded parts sum to 255 at most and no byte
        // carries into its neighbour.
        Destination[i] = (srb + drb) | ((sag + dag) << 8);
    }
}

void BlendAlphaBitmap(QImage& Destination, const QImage& Source) {
    // Only the common top-left part is blended, so images of different sizes are not read or
    // written past their ends.
    const int rows = std::min(Destination.height(), Source.height());
    const int cols = std::min(Destination.width(), Source.width());
    for (int y = 0; y < rows; ++y)
        BlendAlphaRow(reinterpret_cast<const QRgb*>(Source.constScanLine(y)),
                      reinterpret_cast<QRgb*>(Destination.scanLine(y)), cols);
}

bool IsAlphaGlyph(const QImage& Glyph) {
    switch (Glyph.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    // This format has no alpha of its own; converted to ARGB32 its pixels get alpha 255, so the
    // blend copies them whole.
    case QImage::Format_RGB32: return true;
    default: return false;
    }
}

namespace {

// The glyph as straight alpha, the layout the blend reads.
QImage StraightGlyph(const QImage& Glyph) {
    // Premultiplied colours must be converted, since the blend multiplies by alpha itself and
    // would darken them twice.
    return Glyph.format() == QImage::Format_ARGB32 ? Glyph : Glyph.convertToFormat(QImage::Format_ARGB32);
}

// What is shown on screen is opaque whatever the blend left in the alpha
// bytes (the screen copy ignores them).
void MakeOpaque(QImage& Image) {
    for (int y = 0; y < Image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x) row[x] |= 0xFF000000u;
    }
}

// The controls whose background is being grabbed: they paint nothing while
// the window is painted beneath them.
QList<const QWidget*>& Grabbing() {
    // A list rather than one pointer, because grabs can nest: rendering the window for one
    // transparent control may paint another, which then grabs too.
    static QList<const QWidget*> list;
    return list;
}

}  // namespace

void DrawAlphaGlyphOnColor(QPainter& Canvas, int X, int Y, QRgb Color, const QImage& Glyph) {
    if (Glyph.isNull()) return;
    if (!IsAlphaGlyph(Glyph)) {
        Canvas.drawImage(X, Y, Glyph);
        return;
    }
    QImage work(Glyph.size(), QImage::Format_ARGB32);
    work.fill(Color | 0xFF000000u);
    BlendAlphaBitmap(work, StraightGlyph(Glyph));
    MakeOpaque(work);
    Canvas.drawImage(X, Y, work);
}

void DrawAlphaGlyphOnCanvas(QImage& Canvas, int X, int Y, const QImage& Glyph) {
    if (Glyph.isNull() || Canvas.isNull()) return;
    const QRect area = QRect(X, Y, Glyph.width(), Glyph.height()) & Canvas.rect();
    if (area.isEmpty()) return;
    if (!IsAlphaGlyph(Glyph)) {
        QPainter p(&Canvas);
        p.drawImage(X, Y, Glyph);
        return;
    }
    // The copy has the glyph's full size even where it hangs over the canvas edge (those pixels
    // are filled with 0), so pixel (0, 0) of both images matches for the blend.
    QImage work = Canvas.copy(QRect(X, Y, Glyph.width(), Glyph.height())).convertToFormat(QImage::Format_ARGB32);
    BlendAlphaBitmap(work, StraightGlyph(Glyph));
    MakeOpaque(work);
    QPainter p(&Canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Only the part inside the canvas goes back: with X = -5 and Y = 0 the drawing starts at
    // canvas (0, 0) and reads from (5, 0) of the work image.
    p.drawImage(area.topLeft(), work, QRect(area.topLeft() - QPoint(X, Y), area.size()));
}

QImage GrabUnderneath(QWidget* Control) {
    QImage under(Control->size(), QImage::Format_ARGB32_Premultiplied);
    under.fill(Control->palette().color(QPalette::Window));
    QWidget* top = Control->window();
    // A top-level control has nothing beneath it in its window, so the plain palette colour is the
    // answer.
    if (top == Control || under.isNull()) return under;
    Grabbing().append(Control);
    // The window is painted again over Control's place while Control may be
    // in its own paint; Control paints nothing meanwhile, so this is no
    // recursion and Qt need not be told of one.
    const bool inPaint = Control->testAttribute(Qt::WA_WState_InPaintEvent);
    Control->setAttribute(Qt::WA_WState_InPaintEvent, false);
    const QPoint origin = Control->mapTo(top, QPoint(0, 0));
    // The region's top-left corner lands on (0, 0) of the image, so image and control coordinates
    // agree.
    top->render(&under, QPoint(0, 0), QRegion(QRect(origin, Control->size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    Control->setAttribute(Qt::WA_WState_InPaintEvent, inPaint);
    Grabbing().removeOne(Control);
    return under;
}

namespace glyphpaint {

void Paint(QWidget* Control, QPainter& Painter, const QImage& Glyph, QRgb Color, bool Transparent) {
    // Reached from the render in GrabUnderneath: painting here would put the control into its own
    // background and start another grab.
    if (Grabbing().contains(Control)) return;
    if (!Transparent) {
        // The part the glyph leaves free shows the control's colour.
        Painter.fillRect(Control->rect(), QColor::fromRgb(Color));
        if (!Glyph.isNull()) DrawAlphaGlyphOnColor(Painter, 0, 0, Color, Glyph);
        return;
    }
    if (Glyph.isNull()) return;
    QImage under = GrabUnderneath(Control);
    DrawAlphaGlyphOnCanvas(under, 0, 0, Glyph);
    // Outside the glyph nothing is drawn, leaving what Qt has already painted there.
    const QRect glyphArea = QRect(QPoint(0, 0), Glyph.size()) & Control->rect();
    Painter.drawImage(glyphArea.topLeft(), under, glyphArea);
}

// With both flags set Qt erases nothing beforehand, so the paint must cover the whole control, as
// the opaque branch of Paint does. Keep the flags in step with the Transparent value given to
// Paint.
void SetOpaque(QWidget* Control, bool Opaque) {
    Control->setAttribute(Qt::WA_OpaquePaintEvent, Opaque);
    Control->setAttribute(Qt::WA_NoSystemBackground, Opaque);
}

}  // namespace glyphpaint

TGlyphView::TGlyphView(QWidget* Parent) : QWidget(Parent), FColor(qRgb(240, 240, 240)) {
    resize(100, 100);
    glyphpaint::SetOpaque(this, true);
}

void TGlyphView::SetAutoSize(bool Value) {
    FAutoSize = Value;
    AdjustSize();
}

void TGlyphView::SetGlyph(const QImage& Value) {
    FGlyph = Value;
    AdjustSize();
    update();
}

void TGlyphView::SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    glyphpaint::SetOpaque(this, !Value);
    update();
}

QRgb TGlyphView::Color() const {
    // Read from the parent at every call, so a changed parent palette counts from the next paint
    // on.
    if (FParentColor && parentWidget()) return parentWidget()->palette().color(QPalette::Window).rgb();
    return FColor;
}

void TGlyphView::SetColor(QRgb Value) {
    FColor = Value;
    // Without this Color() would go on returning the parent's colour.
    FParentColor = false;
    update();
}

void TGlyphView::SetParentColor(bool Value) {
    FParentColor = Value;
    update();
}

void TGlyphView::SetAlign(TAlign Value) {
    FAlign = Value;
    SetControlAlign(this, Value);
}

void TGlyphView::AdjustSize() {
    if (FAutoSize && !FGlyph.isNull()) resize(FGlyph.size());
}

void TGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    glyphpaint::Paint(this, p, FGlyph, Color(), FTransparent);
}

void TGlyphView::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) FPressed = true;
    QWidget::mousePressEvent(Event);
}

void TGlyphView::mouseReleaseEvent(QMouseEvent* Event) {
    // A click needs the left button pressed here and released inside the control. It is worked out
    // before FPressed is cleared, and the handler runs last, when the state is already reset.
    const bool click = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton) FPressed = false;
    QWidget::mouseReleaseEvent(Event);
    if (click && OnClick) OnClick(this);
}

void TGlyphView::mouseDoubleClickEvent(QMouseEvent* Event) {
    // Qt's base handler calls mousePressEvent, which sets FPressed again, so the release that
    // follows a double click inside the control calls OnClick once more.
    QWidget::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}
