// The browser page's tab pictures: eight frames of a turning loading wheel
// and the idle page picture. 16 x 16 BMPs on a magenta ground, which the
// image list makes transparent (it keys on the bottom-left pixel).
#include "pictures.h"

#include <QPainter>
#include <QtMath>

namespace {

QImage Ground() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    return image;
}

// Eight dots on a circle; the dot at Frame is darkest and the ones behind
// it fade, so the frames in order look like a turning wheel.
QImage LoadingFrame(int Frame) {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const int age = (Frame - i + 8) % 8;
        const int shade = 40 + age * 26;
        p.setBrush(QColor(shade, shade + 20 > 255 ? 255 : shade + 20, 255 - age * 10));
        const double a = i * M_PI / 4.0 - M_PI / 2.0;
        p.drawEllipse(QPointF(8 + 5.2 * std::cos(a), 8 + 5.2 * std::sin(a)), 1.7, 1.7);
    }
    return image;
}

QImage IdlePage() {
    QImage image = Ground();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 110, 170), 1));
    p.setBrush(QColor(250, 250, 250));
    QPolygonF sheet;
    sheet << QPointF(3.5, 1.5) << QPointF(10, 1.5) << QPointF(12.5, 4) << QPointF(12.5, 14.5) << QPointF(3.5, 14.5);
    p.drawPolygon(sheet);
    p.setPen(QPen(QColor(120, 150, 200), 1));
    for (int y = 6; y <= 12; y += 2) p.drawLine(QPointF(5, y), QPointF(11, y));
    p.setPen(QPen(QColor(230, 120, 20), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(9.5, 9.5, 5, 5));
    return image;
}

void DrawBrowserTabs(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/Browsers/");
    for (int i = 0; i < 8; ++i)
        pictures::Save(LoadingFrame(i), folder + QStringLiteral("Loading%1.bmp").arg(i, 2, 10, QLatin1Char('0')));
    pictures::Save(IdlePage(), folder + QStringLiteral("Normal.bmp"));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawBrowserTabs);
