// The row pictures of the now-playing list and the search result tree: the
// lyric, ring, play and other-link cells. 16 x 16 BMPs on a magenta ground,
// which the lists make transparent (they key on the bottom-left pixel). They
// are drawn smooth on a transparent ground and keyed afterwards, so no
// edge pixel carries the key colour's tint.
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QImage Ground() { return pictures::Transparent(16, 16); }

QImage Lyric() {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 90, 170), 1.2));
    p.setBrush(QColor(245, 245, 235));
    p.drawRect(QRectF(2.5, 1.5, 9, 12));
    for (int y = 4; y <= 11; y += 2) p.drawLine(QPointF(4, y), QPointF(10, y));
    p.setBrush(QColor(40, 90, 170));
    p.drawEllipse(QRectF(9, 10, 4.5, 3.5));
    p.drawLine(QPointF(13.2, 11.5), QPointF(13.2, 4));
    return image;
}

QImage Ring() {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(90, 160, 90));
    p.drawRoundedRect(QRectF(4.5, 1.5, 7, 13), 1.5, 1.5);
    p.setBrush(QColor(220, 240, 220));
    p.drawRect(QRectF(5.5, 3, 5, 5));
    p.setPen(QPen(QColor(230, 120, 20), 1.2));
    p.drawArc(QRectF(11, 2, 4, 6), -60 * 16, 120 * 16);
    return image;
}

QImage PlayButton() {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 100, 40), 1));
    p.setBrush(QColor(50, 170, 70));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QPainterPath tri;
    tri.moveTo(6, 4.5);
    tri.lineTo(11.5, 8);
    tri.lineTo(6, 11.5);
    tri.closeSubpath();
    p.fillPath(tri, Qt::white);
    return image;
}

QImage NextLink() {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 80, 160), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2, 3, 11, 10), 30 * 16, 260 * 16);
    QPainterPath head;
    head.moveTo(11, 1.5);
    head.lineTo(14.5, 5.5);
    head.lineTo(9.5, 6.5);
    head.closeSubpath();
    p.fillPath(head, QColor(30, 80, 160));
    return image;
}

}  // namespace

void DrawPlayCenterIcons(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/");
    pictures::Save(pictures::OnKeyColour(Lyric()), folder + QStringLiteral("SearchLyric.bmp"));
    pictures::Save(pictures::OnKeyColour(Ring()), folder + QStringLiteral("SongRing.bmp"));
    pictures::Save(pictures::OnKeyColour(PlayButton()), folder + QStringLiteral("SearchResult_TryPlayButton.bmp"));
    pictures::Save(pictures::OnKeyColour(NextLink()), folder + QStringLiteral("PlayNextLinkItemButton.bmp"));
}
ZYN_PICTURE_GROUP(DrawPlayCenterIcons);
