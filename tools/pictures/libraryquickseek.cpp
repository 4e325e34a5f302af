// The library page's quick-seek item picture ("Images/ImageLists/
// ilQuickSeek.bmp", 24 x 24, 32-bit with alpha): a catalog card with an
// arrow pointing at it, shown beside every item of a letter's pop-up.
#include "pictures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

QImage QuickSeekItem() {
    QImage image = pictures::Transparent(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The card: a folder-blue rounded rectangle with three text lines.
    p.setPen(QPen(QColor(0xFF2A5F9E), 1.2));
    p.setBrush(QColor(0xFFDCE9F8));
    p.drawRoundedRect(QRectF(7.5, 3.5, 14, 17), 2, 2);
    p.setPen(QPen(QColor(0xFF2A5F9E), 1.4, Qt::SolidLine, Qt::RoundCap));
    for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(11, y), QPointF(18.5, y));
    // The arrow: points at the middle line, where the item is brought.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFE8741E));
    p.drawPolygon(QPolygonF({QPointF(1.5, 9), QPointF(6, 9), QPointF(6, 6.5), QPointF(10.5, 12), QPointF(6, 17.5),
                             QPointF(6, 15), QPointF(1.5, 15)}));
    p.end();
    return image;
}

void DrawLibraryQuickSeekPictures(const QString& programDir) {
    pictures::SaveBmp32(QuickSeekItem(), programDir + QStringLiteral("/Images/ImageLists/ilQuickSeek.bmp"));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawLibraryQuickSeekPictures);
