// The search result tree's state pictures: connecting, connected, failed,
// downloading and try-playing. 16 x 16 BMPs on a magenta ground, which the
// tree makes transparent (it keys on the bottom-left pixel).
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Fills every pixel with opaque magenta; Format_RGB32 stores no alpha, so the key colour itself
// marks what is transparent. Whatever is drawn on it must leave the bottom-left pixel untouched,
// as the tree reads its key there.
QImage Ground() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    return image;
}

// A round badge the state marks are drawn on.
void Badge(QPainter& p, const QColor& colour) {
    // Leaves antialiasing on and its own pen and brush set, so callers choose new ones before
    // adding a mark. The circle spans 1.5 to 14.5, centred on (8, 8), which keeps the corners pure
    // key colour.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

QImage Connecting() {
    QImage image = Ground();
    QPainter p(&image);
    Badge(p, QColor(240, 190, 40));
    // Three dots: still waiting for the link's answer.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dots start at x = 3.8, 7.0 and 10.2 and end at 12.6, with their middles at y = 8, the
    // badge's centre line.
    for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(3.8 + i * 3.2, 6.8, 2.4, 2.4));
    return image;
}

QImage ConnectSuccess() {
    QImage image = Ground();
    QPainter p(&image);
    Badge(p, QColor(50, 160, 70));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(4.5, 8.5);
    tick.lineTo(7, 11);
    tick.lineTo(11.5, 5);
    // drawPath also fills an open path, as though it were closed, so the brush left by Badge is
    // dropped and only the stroke remains.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return image;
}

QImage ConnectFailed() {
    QImage image = Ground();
    QPainter p(&image);
    Badge(p, QColor(200, 50, 40));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Both diagonals cross at (8, 8), the centre of the badge.
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return image;
}

QImage Downloading() {
    QImage image = Ground();
    QPainter p(&image);
    Badge(p, QColor(40, 110, 200));
    QPainterPath arrow;
    arrow.moveTo(6.5, 3.5);
    arrow.lineTo(9.5, 3.5);
    arrow.lineTo(9.5, 7.5);
    arrow.lineTo(12, 7.5);
    arrow.lineTo(8, 12);
    arrow.lineTo(4, 7.5);
    arrow.lineTo(6.5, 7.5);
    arrow.closeSubpath();
    // fillPath ignores the painter's pen, so the badge's dark outline is not drawn around the
    // arrow.
    p.fillPath(arrow, Qt::white);
    return image;
}

QImage TryPlaying() {
    QImage image = Ground();
    QPainter p(&image);
    // No Badge is drawn here, so smoothing has to be switched on directly.
    p.setRenderHint(QPainter::Antialiasing);
    // A speaker sending out two waves.
    QPainterPath speaker;
    speaker.moveTo(1.5, 6);
    speaker.lineTo(4.5, 6);
    speaker.lineTo(8, 2.5);
    speaker.lineTo(8, 13.5);
    speaker.lineTo(4.5, 10);
    speaker.lineTo(1.5, 10);
    speaker.closeSubpath();
    p.setPen(QPen(QColor(20, 90, 40), 1));
    p.setBrush(QColor(50, 170, 70));
    p.drawPath(speaker);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(20, 120, 50), 1.4, Qt::SolidLine, Qt::RoundCap));
    // Arc angles count in sixteenths of a degree, from three o'clock: starting at -50 and spanning
    // 100 gives a wave open to the left. The two waves reach x = 11 and x = 14.5.
    p.drawArc(QRectF(6, 5, 5, 6), -50 * 16, 100 * 16);
    p.drawArc(QRectF(5.5, 2.5, 9, 11), -50 * 16, 100 * 16);
    return image;
}

}  // namespace

void DrawSearchStateIcons(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/");
    pictures::Save(Connecting(), folder + QStringLiteral("SearchState_Connecting.bmp"));
    pictures::Save(ConnectSuccess(), folder + QStringLiteral("SearchState_ConnectSuccess.bmp"));
    pictures::Save(ConnectFailed(), folder + QStringLiteral("SearchState_ConnectFailed.bmp"));
    pictures::Save(Downloading(), folder + QStringLiteral("SearchState_Downloading.bmp"));
    pictures::Save(TryPlaying(), folder + QStringLiteral("SearchState_TryPlaying.bmp"));
}
// Needs the function declared above it: the macro takes its address and adds it to the group table
// during static initialisation.
ZYN_PICTURE_GROUP(DrawSearchStateIcons);
