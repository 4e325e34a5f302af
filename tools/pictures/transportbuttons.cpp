// The main window's picture buttons: the transport (previous, play, pause,
// next) and the small buttons of the song panel. Each file is a strip of
// five frames side by side, one per button state (normal, hover, pressed,
// focus, disabled), 32-bit BMPs whose alpha lets the window's own colour
// show around the round face.
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>
#include <functional>

namespace {

enum ButtonFrame { fNormal, fOver, fPress, fFocus, fDisable };

using Symbol = std::function<void(QPainter& p, double size)>;

// The face of one frame at (0, 0) to (Size, Size): a glassy round button
// in the program's blue, lighter when hovered, darker and one pixel lower
// when pressed, ringed when focused, grey when disabled; the symbol in white.
void DrawFace(QPainter& p, int Size, ButtonFrame State, const Symbol& Draw) {
    const double s = Size;
    QColor top(96, 152, 222), bottom(28, 78, 150), edge(20, 56, 112);
    if (State == fOver) {
        top = QColor(130, 184, 244);
        bottom = QColor(44, 104, 186);
    } else if (State == fPress) {
        top = QColor(46, 96, 168);
        bottom = QColor(18, 54, 110);
    } else if (State == fDisable) {
        top = QColor(206, 210, 216);
        bottom = QColor(158, 164, 174);
        edge = QColor(140, 146, 156);
    }
    const double shift = State == fPress ? 1.0 : 0.0;
    const QRectF face(1.0, 1.0 + shift, s - 2.0, s - 2.0 - shift);
    p.save();
    // A soft shadow under the face.
    if (State != fPress) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(face.translated(0, 1.0));
    }
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    p.setPen(QPen(edge, s >= 24 ? 1.2 : 1.0));
    p.setBrush(fill);
    p.drawEllipse(face.adjusted(0.5, 0.5, -0.5, -0.5));
    // The glass highlight over the upper half.
    QLinearGradient shine(face.topLeft(), QPointF(face.left(), face.center().y()));
    shine.setColorAt(0.0, QColor(255, 255, 255, State == fDisable ? 110 : 150));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(face.left() + s * 0.14, face.top() + s * 0.05, face.width() - s * 0.28, face.height() * 0.5));
    if (State == fFocus) {
        p.setPen(QPen(QColor(250, 190, 60), s >= 24 ? 2.0 : 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(face.adjusted(1.2, 1.2, -1.2, -1.2));
    }
    p.translate(0, shift);
    p.setPen(Qt::NoPen);
    p.setBrush(State == fDisable ? QColor(245, 246, 248) : QColor(255, 255, 255));
    Draw(p, s);
    p.restore();
}

QImage Strip(int Size, const Symbol& Draw) {
    QImage strip = pictures::Transparent(Size * 5, Size);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int f = 0; f < 5; ++f) {
        p.save();
        p.translate(Size * f, 0);
        DrawFace(p, Size, ButtonFrame(f), Draw);
        p.restore();
    }
    return strip;
}

QPolygonF Triangle(double x, double y, double w, double h, bool Right) {
    QPolygonF t;
    if (Right) t << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    else t << QPointF(x + w, y) << QPointF(x, y + h / 2) << QPointF(x + w, y + h);
    return t;
}

void Play(QPainter& p, double s) { p.drawPolygon(Triangle(s * 0.39, s * 0.28, s * 0.32, s * 0.44, true)); }

void Pause(QPainter& p, double s) {
    p.drawRoundedRect(QRectF(s * 0.33, s * 0.29, s * 0.12, s * 0.42), 1, 1);
    p.drawRoundedRect(QRectF(s * 0.55, s * 0.29, s * 0.12, s * 0.42), 1, 1);
}

void Prev(QPainter& p, double s) {
    p.drawRect(QRectF(s * 0.28, s * 0.31, s * 0.08, s * 0.38));
    p.drawPolygon(Triangle(s * 0.36, s * 0.31, s * 0.19, s * 0.38, false));
    p.drawPolygon(Triangle(s * 0.53, s * 0.31, s * 0.19, s * 0.38, false));
}

void Next(QPainter& p, double s) {
    p.drawPolygon(Triangle(s * 0.28, s * 0.31, s * 0.19, s * 0.38, true));
    p.drawPolygon(Triangle(s * 0.45, s * 0.31, s * 0.19, s * 0.38, true));
    p.drawRect(QRectF(s * 0.64, s * 0.31, s * 0.08, s * 0.38));
}

// Another link of the playing song: a right arrow.
void NextLink(QPainter& p, double s) {
    p.drawRect(QRectF(s * 0.24, s * 0.44, s * 0.3, s * 0.12));
    p.drawPolygon(Triangle(s * 0.5, s * 0.28, s * 0.26, s * 0.44, true));
}

// Play again: a turning arrow.
void RePlay(QPainter& p, double s) {
    p.save();
    p.setPen(QPen(p.brush().color(), s * 0.11, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(s * 0.27, s * 0.27, s * 0.46, s * 0.46), 100 * 16, 270 * 16);
    p.restore();
    QPolygonF head;
    head << QPointF(s * 0.42, s * 0.16) << QPointF(s * 0.6, s * 0.27) << QPointF(s * 0.42, s * 0.38);
    p.drawPolygon(head);
}

// The lyric: a note.
void Lyric(QPainter& p, double s) {
    p.drawEllipse(QRectF(s * 0.28, s * 0.56, s * 0.22, s * 0.17));
    p.drawRect(QRectF(s * 0.44, s * 0.26, s * 0.07, s * 0.4));
    QPolygonF flag;
    flag << QPointF(s * 0.44, s * 0.24) << QPointF(s * 0.7, s * 0.34) << QPointF(s * 0.7, s * 0.44)
         << QPointF(s * 0.51, s * 0.36);
    p.drawPolygon(flag);
}

// The ring tone: a small telephone.
void Ring(QPainter& p, double s) {
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.24, s * 0.28, s * 0.52), s * 0.05, s * 0.05);
    p.save();
    p.setBrush(QColor(40, 90, 160));
    p.drawRect(QRectF(s * 0.41, s * 0.31, s * 0.18, s * 0.22));
    p.restore();
}

// The song panel's menu: a small down arrow.
void Functions(QPainter& p, double s) {
    QPolygonF t;
    t << QPointF(s * 0.3, s * 0.4) << QPointF(s * 0.7, s * 0.4) << QPointF(s * 0.5, s * 0.64);
    p.drawPolygon(t);
}

// The rating: a star.
void Rating(QPainter& p, double s) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 ? 0.13 : 0.29) * s;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(s * 0.5 + r * std::cos(a), s * 0.53 + r * std::sin(a));
    }
    p.drawPolygon(star);
}

void DrawTransportButtons(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/Buttons/");
    // Play and pause share one place and are the largest; previous and next
    // beside them; the song panel's buttons sit on its title line.
    pictures::SaveBmp32(Strip(40, Play), folder + QStringLiteral("Play.bmp"));
    pictures::SaveBmp32(Strip(40, Pause), folder + QStringLiteral("Pause.bmp"));
    pictures::SaveBmp32(Strip(32, Prev), folder + QStringLiteral("Prev.bmp"));
    pictures::SaveBmp32(Strip(32, Next), folder + QStringLiteral("Next.bmp"));
    pictures::SaveBmp32(Strip(18, NextLink), folder + QStringLiteral("PlayingNextLink.bmp"));
    pictures::SaveBmp32(Strip(18, RePlay), folder + QStringLiteral("RePlay.bmp"));
    pictures::SaveBmp32(Strip(18, Lyric), folder + QStringLiteral("PlayLyric.bmp"));
    pictures::SaveBmp32(Strip(18, Ring), folder + QStringLiteral("PlayRing.bmp"));
    pictures::SaveBmp32(Strip(18, Rating), folder + QStringLiteral("SongRating.bmp"));
    pictures::SaveBmp32(Strip(18, Functions), folder + QStringLiteral("PlayingFunc.bmp"));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawTransportButtons);
