#pragma once
// The colour a widget shows at one point, as a grab paints it.
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/bitmap32.h"

inline TColor32 GrabbedPixel(QWidget* W, int X, int Y) {
    return TColor32(W->grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(X, Y));
}
