// The main window's pictures: the six 16 x 16 catalog root icons
// ("Images/ImageLists/Main/CatalogTree_*16.bmp", 32-bit with alpha), the
// play mark of the catalog's "Execute" column and the tray icon.
#include "pictures.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

void Begin(QPainter& p, QImage& image) {
    image = pictures::Transparent(16, 16);
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
}

// A note on a round disc: now playing.
QImage Playlist() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2F7FD0));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(12, 8), QPointF(6, 12)}));
    p.end();
    return image;
}

// A globe: the entertainment center.
QImage Browser() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(QPen(QColor(0xFF1E8C4A), 1.2));
    p.setBrush(QColor(0xFFBFEBCB));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.end();
    return image;
}

// A magnifier: search and download.
QImage Search() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(QPen(QColor(0xFF4A4F5A), 2));
    p.setBrush(QColor(0xFFDDE9F7));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(0xFF4A4F5A), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    p.end();
    return image;
}

// An arrow into a tray: download history.
QImage DownloadCenter() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2E9E3A));
    p.drawRect(QRectF(6, 1, 4, 7));
    p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(13, 7), QPointF(8, 12)}));
    p.setBrush(QColor(0xFF5B6270));
    p.drawRect(QRectF(1, 13, 14, 2));
    p.end();
    return image;
}

// A stack of records: the media library.
QImage LocalMan() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(QPen(QColor(0xFF6B3FA0), 1));
    p.setBrush(QColor(0xFFB28AE0));
    p.drawRect(QRectF(1.5, 2.5, 4, 11));
    p.drawRect(QRectF(6.5, 2.5, 4, 11));
    p.setBrush(QColor(0xFFE0A040));
    p.drawRect(QRectF(11.5, 3.5, 3, 10));
    p.end();
    return image;
}

// A list with a note: my playlists.
QImage MyPlaylist() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(QPen(QColor(0xFFC0504D), 1.6));
    for (int y : {3, 7, 11}) p.drawLine(QPointF(1, y + 0.5), QPointF(9, y + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFC0504D));
    p.drawEllipse(QRectF(9.5, 10, 4, 4));
    p.drawRect(QRectF(12.5, 3, 1.5, 9));
    p.end();
    return image;
}

// The "Execute" column's play mark.
QImage PlayMark() {
    QImage image;
    QPainter p;
    Begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2E9E3A));
    p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(13, 8), QPointF(4, 13)}));
    p.end();
    return image;
}

// The tray icon: a white note on an orange disc, 32 x 32.
QImage TrayIcon() {
    QImage image = pictures::Transparent(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFE8741E));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 19, 7, 6));
    p.drawRect(QRectF(13, 7, 2.5, 15));
    p.drawPolygon(QPolygonF({QPointF(13, 7), QPointF(23, 10), QPointF(23, 14), QPointF(15.5, 11.5)}));
    p.end();
    return image;
}

void DrawMainWindowPictures(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/ImageLists/Main/");
    pictures::SaveBmp32(Playlist(), folder + QStringLiteral("CatalogTree_Playlist16.bmp"));
    pictures::SaveBmp32(Browser(), folder + QStringLiteral("CatalogTree_Browser16.bmp"));
    pictures::SaveBmp32(Search(), folder + QStringLiteral("CatalogTree_Search16.bmp"));
    pictures::SaveBmp32(DownloadCenter(), folder + QStringLiteral("CatalogTree_DownloadCenter16.bmp"));
    pictures::SaveBmp32(LocalMan(), folder + QStringLiteral("CatalogTree_LocalMan16.bmp"));
    pictures::SaveBmp32(MyPlaylist(), folder + QStringLiteral("CatalogTree_MyPlaylist16.bmp"));
    pictures::SaveBmp32(PlayMark(), folder + QStringLiteral("CatalogTree_Execute16.bmp"));
    pictures::Save(TrayIcon(), folder + QStringLiteral("TrayIcon32.png"));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawMainWindowPictures);
