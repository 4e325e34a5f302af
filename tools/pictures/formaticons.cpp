// The format pictures: a 16-pixel icon (24-bit BMP on a magenta key colour,
// which the image lists take from the bottom-left pixel) and a 48-pixel
// picture with alpha, for MP3, WMA, RM, OGG and SWF.
#include "pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

struct FormatLook {
    const char* Name;   // file name part
    const char* Label;  // letters drawn on the picture
    QColor Colour;
};

const FormatLook kFormats[] = {
    {"mp3", "MP3", QColor(0x2E, 0x7D, 0x32)}, {"wma", "WMA", QColor(0x15, 0x65, 0xC0)},
    {"rm", "RM", QColor(0xC6, 0x28, 0x28)},   {"ogg", "OGG", QColor(0xEF, 0x6C, 0x00)},
    {"swf", "SWF", QColor(0x6A, 0x1B, 0x9A)},
};

const QColor kKey(0xFF, 0x00, 0xFF);

QImage SmallIcon(const FormatLook& look) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    // Hard edges: blended edge pixels would not match the key colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // A note on a coloured sheet with a folded corner.
    p.setPen(look.Colour.darker(150));
    p.setBrush(look.Colour);
    p.drawRect(2, 1, 11, 13);
    p.setPen(Qt::white);
    p.setBrush(Qt::white);
    p.drawRect(7, 4, 1, 6);  // stem
    p.drawRect(8, 4, 2, 1);  // flag
    p.drawRect(5, 9, 2, 2);  // head
    return image;
}

QImage LargePicture(const FormatLook& look) {
    QImage image = pictures::Transparent(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // A page with a folded corner, a note on it, the format's letters below.
    QPainterPath page;
    page.moveTo(8, 2);
    page.lineTo(32, 2);
    page.lineTo(42, 12);
    page.lineTo(42, 46);
    page.lineTo(8, 46);
    page.closeSubpath();
    QLinearGradient fill(0, 0, 0, 48);
    fill.setColorAt(0, QColor(0xFA, 0xFA, 0xFA));
    fill.setColorAt(1, QColor(0xDD, 0xDD, 0xDD));
    p.setPen(QPen(QColor(0x75, 0x75, 0x75), 1.2));
    p.setBrush(fill);
    p.drawPath(page);
    p.setBrush(QColor(0xC8, 0xC8, 0xC8));
    p.drawPolygon(QPolygonF({QPointF(32, 2), QPointF(32, 12), QPointF(42, 12)}));
    // Note.
    p.setPen(Qt::NoPen);
    p.setBrush(look.Colour);
    p.drawEllipse(QRectF(15, 20, 7, 5.5));
    p.drawRect(QRectF(20.5, 8, 2, 15));
    p.drawPolygon(QPolygonF({QPointF(20.5, 8), QPointF(29, 11), QPointF(29, 15), QPointF(22.5, 12.5)}));
    // Label band.
    p.setBrush(look.Colour);
    p.drawRoundedRect(QRectF(4, 29, 40, 14), 3, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, 29, 40, 14), Qt::AlignCenter, QString::fromLatin1(look.Label));
    return image;
}

}  // namespace

void DrawFormatIcons(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/FormatIcons/");
    for (const FormatLook& look : kFormats) {
        const QString name = QString::fromLatin1(look.Name);
        pictures::Save(SmallIcon(look), folder + QStringLiteral("fmt16_") + name + QStringLiteral(".bmp"));
        pictures::Save(LargePicture(look), folder + QStringLiteral("format48_") + name + QStringLiteral(".png"));
    }
}
ZYN_PICTURE_GROUP(DrawFormatIcons);
