// The pictures of the tips of the day: a 240 x 240 picture per tip and a
// default one, the same for every language, written beside each
// language's tips file ("Languages/<language>/Tips/Images/").
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Hands back a started painter through its references: the image must get its size before begin(),
// and the caller must call end(). Antialiasing stays on for the caller's shapes. The gradient runs
// from top at y = 0 to bottom at y = 240.
void Canvas(QPainter& p, QImage& image, QColor top, QColor bottom) {
    image = QImage(240, 240, QImage::Format_ARGB32_Premultiplied);
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 240);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
}

QImage DefaultTip() {
    QImage image;
    QPainter p;
    Canvas(p, image, QColor(236, 236, 255), QColor(200, 200, 250));
    // A light bulb.
    p.setPen(QPen(QColor(120, 110, 60), 4));
    p.setBrush(QColor(255, 230, 110));
    p.drawEllipse(QRectF(70, 40, 100, 100));
    p.setBrush(QColor(190, 190, 205));
    // Starts at y = 138, just above the bulb's lower edge at 140, and is drawn later so that it
    // covers the join.
    p.drawRoundedRect(QRectF(95, 138, 50, 42), 8, 8);
    p.drawLine(QPointF(97, 152), QPointF(143, 152));
    p.drawLine(QPointF(97, 166), QPointF(143, 166));
    // Finishes the painting and detaches the painter before the image is returned.
    p.end();
    return image;
}

QImage SearchTip() {
    QImage image;
    QPainter p;
    Canvas(p, image, QColor(230, 245, 255), QColor(190, 220, 245));
    p.setPen(QPen(QColor(40, 80, 140), 14, Qt::SolidLine, Qt::RoundCap));
    // Partly transparent, so the background gradient shows through the lens.
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawEllipse(QRectF(50, 40, 110, 110));
    // The handle begins about 60 from the lens centre (105, 95), inside the rim's stroke, which
    // covers 48 to 62, so no gap shows.
    p.drawLine(QPointF(145, 140), QPointF(195, 195));
    p.end();
    return image;
}

QImage DownloadTip() {
    QImage image;
    QPainter p;
    Canvas(p, image, QColor(232, 250, 235), QColor(185, 230, 195));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 140, 70));
    QPainterPath arrow;
    arrow.moveTo(95, 40);
    arrow.lineTo(145, 40);
    arrow.lineTo(145, 120);
    arrow.lineTo(180, 120);
    arrow.lineTo(120, 180);
    arrow.lineTo(60, 120);
    arrow.lineTo(95, 120);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setBrush(QColor(60, 70, 80));
    // The bar starts at 192, 12 below the arrow's tip, and shares its centre line x = 120.
    p.drawRect(QRectF(50, 192, 140, 14));
    p.end();
    return image;
}

QImage PlayTip() {
    QImage image;
    QPainter p;
    Canvas(p, image, QColor(255, 240, 230), QColor(245, 205, 185));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 60, 40));
    // Two beamed notes.
    p.drawEllipse(QRectF(52, 150, 46, 34));
    p.drawEllipse(QRectF(142, 130, 46, 34));
    // Each stem ends flush with the right edge of its note head (98 and 188) and runs down to
    // about the head's middle. The second note sits 90 right and 20 up from the first.
    p.drawRect(QRectF(88, 50, 10, 118));
    p.drawRect(QRectF(178, 30, 10, 118));
    QPainterPath beam;
    beam.moveTo(88, 50);
    beam.lineTo(188, 30);
    beam.lineTo(188, 56);
    beam.lineTo(88, 76);
    beam.closeSubpath();
    // One brush without a pen paints heads, stems and beam, so the overlaps merge into a single
    // shape.
    p.drawPath(beam);
    p.end();
    return image;
}

QImage LibraryTip() {
    QImage image;
    QPainter p;
    Canvas(p, image, QColor(250, 245, 225), QColor(230, 215, 170));
    const QColor spines[5] = {QColor(150, 60, 60), QColor(60, 100, 150), QColor(70, 130, 80), QColor(160, 120, 40),
                              QColor(100, 70, 140)};
    p.setPen(QPen(QColor(90, 70, 40), 2));
    for (int shelf = 0; shelf < 2; ++shelf) {
        // The line the books stand on: y = 110 for the upper shelf, 195 for the lower.
        const int base = 110 + shelf * 85;
        for (int i = 0; i < 5; ++i) {
            // The second shelf starts two colours further on (2, 3, 4, 0, 1), so no book stands
            // under one of its own colour.
            p.setBrush(spines[(i + shelf * 2) % 5]);
            // Odd books are 8 shorter; top and height change together to keep the foot on base. On
            // the upper shelf even books span 40 to 110, odd ones 48 to 110.
            p.drawRect(QRectF(42 + i * 32, base - 70 + (i % 2) * 8, 26, 70 - (i % 2) * 8));
        }
        p.setBrush(QColor(120, 90, 50));
        // Drawn after the books so that the board's edge lies over their lower outlines.
        p.drawRect(QRectF(30, base, 180, 8));
    }
    p.end();
    return image;
}

void DrawTipsPictures(const QString& programDir) {
    // These are folder names; the drawing does not depend on them, so each folder receives the
    // same five pictures. Save creates the folder, and an error it raises ends the whole run of
    // languages.
    for (const char* language : {"English", "ChineseGB", "ChineseBig5"}) {
        const QString folder =
            programDir + QStringLiteral("/Languages/") + QLatin1String(language) + QStringLiteral("/Tips/Images/");
        pictures::Save(DefaultTip(), folder + QStringLiteral("TipDefault.png"));
        pictures::Save(SearchTip(), folder + QStringLiteral("TipSearch.png"));
        pictures::Save(DownloadTip(), folder + QStringLiteral("TipDownload.png"));
        pictures::Save(PlayTip(), folder + QStringLiteral("TipPlay.png"));
        pictures::Save(LibraryTip(), folder + QStringLiteral("TipLibrary.png"));
    }
}

}  // namespace

ZYN_PICTURE_GROUP(DrawTipsPictures);
