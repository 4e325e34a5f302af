#pragma once
// Controls that draw a 32-bit picture with per-pixel alpha over their
// background, and the blend they share.
//
// Glyphs are straight-alpha QImages (Format_ARGB32, 0xAARRGGBB). The blend
// is done here by hand, with integer rounding on each byte, because a
// QPainter's premultiplied composition gives other bytes:
//   a = 0: the destination stays; a = 255: the source is copied;
//   else every byte (alpha too) becomes
//   (a * s + 128) div 256 + ((255 - a) * d + 128) div 256.
// A glyph of any other format is drawn plainly.
//
// TGlyphView shows one glyph at (0, 0): over its Color when opaque, over
// what lies beneath it in its window when Transparent. Main thread only.
#include "foundation/ultraalign.h"

#include <QImage>
#include <QRgb>
#include <QWidget>
#include <functional>

class QPainter;

// The blend of one row of Count pixels of Source onto Destination.
void BlendAlphaRow(const QRgb* Source, QRgb* Destination, int Count);
// Every row of Source onto the same-sized Destination (both Format_ARGB32).
void BlendAlphaBitmap(QImage& Destination, const QImage& Source);
// True for the glyph formats that carry the alpha the blend reads.
bool IsAlphaGlyph(const QImage& Glyph);
// Draws Glyph at (X, Y): a 32-bit glyph blended over a field of Color,
// another one plainly.
void DrawAlphaGlyphOnColor(QPainter& Canvas, int X, int Y, QRgb Color, const QImage& Glyph);
// Blends Glyph into Canvas at (X, Y), over the pixels Canvas shows there
// (a glyph of another format is copied plainly). Canvas keeps its format.
void DrawAlphaGlyphOnCanvas(QImage& Canvas, int X, int Y, const QImage& Glyph);

// What lies beneath Control in its window, as an opaque image of its size:
// the window painted without Control itself.
QImage GrabUnderneath(QWidget* Control);

class TGlyphView : public QWidget {
public:
    using TNotifyEvent = std::function<void(TGlyphView* Sender)>;

    explicit TGlyphView(QWidget* Parent = nullptr);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    const QImage& Glyph() const { return FGlyph; }
    // Copies the picture, then fits the size to it.
    void SetGlyph(const QImage& Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    // The background colour; while ParentColor, the parent's window colour.
    QRgb Color() const;
    void SetColor(QRgb Value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);

    TNotifyEvent OnClick, OnDblClick;

    // Takes the glyph's size while AutoSize and the glyph is not empty.
    void AdjustSize();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    QImage FGlyph;
    QRgb FColor;
    bool FAutoSize = true;
    bool FTransparent = false;
    bool FParentColor = true;
    bool FPressed = false;
    TAlign FAlign = alNone;
};

// The parts of a glyph control's paint shared with the picture button.
namespace glyphpaint {
// Paints Glyph at (0, 0) of Control: over Color, or over what lies beneath
// when Transparent. An opaque control fills the rest with Color.
void Paint(QWidget* Control, QPainter& Painter, const QImage& Glyph, QRgb Color, bool Transparent);
// Sets a control's opacity flags for Transparent.
void SetOpaque(QWidget* Control, bool Opaque);
}  // namespace glyphpaint
