// The library page's pictures of its seven views ("Images/ImageLists/
// ilCatalog_*.bmp", 16 x 16, 32-bit with alpha), which the main window's
// catalog shows beside each view: folders, artists, albums, genres,
// playlists, listening habits and the local search.
#include "pictures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace {

QImage Draw(const std::function<void(QPainter&)>& Paint) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Paint(p);
    p.end();
    return image;
}

// A yellow folder.
void Folders(QPainter& p) {
    p.setPen(QPen(QColor(0xFFB07A10), 1));
    p.setBrush(QColor(0xFFF2C14E));
    p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 13.5),
                             QPointF(1.5, 13.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFF8DA8A));
    p.drawRect(QRectF(2, 6.5, 12, 2));
}

// A singer: head and shoulders, of a blue light enough for a dark ground
// and dark enough for a light one.
void Artists(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF4F82C8));
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    QPainterPath body;
    body.moveTo(2, 15);
    body.cubicTo(2, 9, 14, 9, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
}

// A record with its label. Its light rim keeps the dark record apart from
// the dark ground of a dark skin; on a light ground the record itself stands
// out.
void CombineAlbums(QPainter& p) {
    p.setPen(QPen(QColor(0xFFB4BCC8), 1.2));
    p.setBrush(QColor(0xFF3C3C3C));
    p.drawEllipse(QRectF(1.6, 1.6, 12.8, 12.8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFD8483A));
    p.drawEllipse(QRectF(5, 5, 6, 6));
    p.setBrush(QColor(0xFFF0F0F0));
    p.drawEllipse(QRectF(7, 7, 2, 2));
}

// A guitar: the genres.
void Genres(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFB5651D));
    p.drawEllipse(QRectF(1.5, 8, 7, 7));
    p.drawEllipse(QRectF(4, 5.5, 5.5, 5.5));
    p.setPen(QPen(QColor(0xFF5A3A1A), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 10), QPointF(13.5, 2.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2A1A0A));
    p.drawEllipse(QRectF(4, 10, 3, 3));
}

// A list of lines with a small note.
void Playlists(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFFFFFFF));
    p.drawRect(QRectF(1, 1.5, 11, 13));
    p.setPen(QPen(QColor(0xFF4A7F3A), 1));
    p.drawRect(QRectF(1.5, 1.5, 10, 13));
    for (int y : {4, 7, 10}) p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF4A7F3A));
    p.drawEllipse(QRectF(10, 11, 4, 3.5));
    p.drawRect(QRectF(13, 5, 1.3, 8));
}

// A heart: the songs listened to most.
void MyHabits(QPainter& p) {
    QPainterPath heart;
    heart.moveTo(8, 14.5);
    heart.cubicTo(1, 9.5, 0.5, 5, 3, 3);
    heart.cubicTo(5, 1.5, 7.2, 2.5, 8, 4.5);
    heart.cubicTo(8.8, 2.5, 11, 1.5, 13, 3);
    heart.cubicTo(15.5, 5, 15, 9.5, 8, 14.5);
    p.setPen(QPen(QColor(0xFFA01830), 1));
    p.setBrush(QColor(0xFFE0405A));
    p.drawPath(heart);
}

// A magnifier over a note: the songs found in the library. The rim and
// the handle are of a middle grey that stands out from a light ground and
// from a dark one alike; the note sits on the glass's own light ground.
void Search(QPainter& p) {
    const QColor rim(0xFF6E7888);
    p.setPen(QPen(rim, 1.8));
    p.setBrush(QColor(0xFFDDE9F7));
    p.drawEllipse(QRectF(1.5, 1, 9, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF6B3FA0));
    p.drawEllipse(QRectF(3.8, 5.2, 3.2, 2.8));
    p.drawRect(QRectF(6, 2.5, 1.1, 4.2));
    p.setPen(QPen(rim, 2.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
}

void DrawLibraryCatalogPictures(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/ImageLists/");
    const struct {
        const char* Name;
        void (*Paint)(QPainter&);
    } views[] = {{"Folders", Folders}, {"Artists", Artists},     {"CombineAlbums", CombineAlbums},
                 {"Genres", Genres},   {"Playlists", Playlists}, {"MyHabits", MyHabits},
                 {"Search", Search}};
    for (const auto& v : views)
        pictures::SaveBmp32(Draw(v.Paint), folder + QStringLiteral("ilCatalog_%1.bmp").arg(QLatin1String(v.Name)));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawLibraryCatalogPictures);
