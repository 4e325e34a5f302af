// The pictures of the options window's sheet list ("Images/Options/<sheet>.png",
// 16 x 16): a white sign on a mid-blue rounded square, which reads on the
// light list of the default skin and on the dark one of Graphite alike.
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

QImage Tile(const std::function<void(QPainter&)>& Sign) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 150), 1));
    p.setBrush(QColor(0x2F, 0x6F, 0xC0));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    Sign(p);
    return image;
}

void DrawOptionIcons(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/Options/");
    const struct {
        const char* Name;
        std::function<void(QPainter&)> Sign;
    } icons[] = {
        // General: a gear wheel's rim and hub.
        {"General",
         [](QPainter& p) {
             p.drawEllipse(QRectF(4, 4, 8, 8));
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(7, 7, 2, 2));
             for (int i = 0; i < 4; ++i) {
                 p.save();
                 p.translate(8, 8);
                 p.rotate(45 + i * 90);
                 p.drawLine(QPointF(0, 4.5), QPointF(0, 6));
                 p.restore();
             }
         }},
        // Web browser: a globe.
        {"WebBrowser",
         [](QPainter& p) {
             p.drawEllipse(QRectF(3, 3, 10, 10));
             p.drawLine(QPointF(3, 8), QPointF(13, 8));
             p.drawEllipse(QRectF(6, 3, 4, 10));
         }},
        // Search: a magnifying glass.
        {"Search",
         [](QPainter& p) {
             p.drawEllipse(QRectF(3, 3, 7, 7));
             p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(9.5, 9.5), QPointF(12.5, 12.5));
         }},
        // Downloads: an arrow down onto a line.
        {"Download",
         [](QPainter& p) {
             p.drawLine(QPointF(8, 3), QPointF(8, 10));
             p.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(8, 10.5), QPointF(11, 7.5)}));
             p.drawLine(QPointF(4, 12.5), QPointF(12, 12.5));
         }},
        // Play directly: two triangles.
        {"PlayDirectly",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(8, 8), QPointF(3, 12)}));
             p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(13, 8), QPointF(8, 12)}));
         }},
        // Play: one triangle.
        {"Play",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF({QPointF(5, 3.5), QPointF(12.5, 8), QPointF(5, 12.5)}));
         }},
        // Skins: a window with a title strip.
        {"Skins",
         [](QPainter& p) {
             p.drawRect(QRectF(3.5, 4, 9, 8));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(3.5, 4, 9, 2.5));
         }},
        // Advanced: three sliders.
        {"Advance",
         [](QPainter& p) {
             for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3.5, 4.5 + i * 3.5), QPointF(12.5, 4.5 + i * 3.5));
             p.setBrush(Qt::white);
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(4 + (i * 3) % 7, 3 + i * 3.5, 3, 3));
         }},
    };
    for (const auto& icon : icons)
        pictures::Save(Tile(icon.Sign), folder + QLatin1String(icon.Name) + QStringLiteral(".png"));
}
ZYN_PICTURE_GROUP(DrawOptionIcons);

}  // namespace
