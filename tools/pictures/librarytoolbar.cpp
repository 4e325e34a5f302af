// The library page's two image lists and their pictures, PNG with alpha:
// "Images/ImageLists/ToolbarImages.ini" (24 x 24, one picture per toolbar
// button: the libraries, import, play, rating and functions buttons) and
// "Images/ImageLists/SearchBarImages.ini" (16 x 16, the search box's
// magnifier). Each INI names its pictures ("Name<i>") and their files
// ("FileName<i>", relative to the INI's folder).
#include "pictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>
#include <QtMath>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using Painter = void (*)(QPainter&);

// Three record spines of different colours leaning on a shelf: the library.
void PaintLibraries(QPainter& p) {
    p.setPen(Qt::NoPen);
    // Top plus height is 19 for each spine, so all three stand on the shelf drawn at y = 19.
    const struct {
        QRectF Spine;
        QColor Colour;
    } spines[] = {{QRectF(3.5, 5, 4.5, 14), QColor(0xFF2F6DB5)},
                  {QRectF(8.5, 3, 4.5, 16), QColor(0xFFE0892B)},
                  {QRectF(13.5, 6, 4.5, 13), QColor(0xFF3C9A4A)}};
    for (const auto& s : spines) {
        p.setBrush(s.Colour);
        p.drawRoundedRect(s.Spine, 1, 1);
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawRect(QRectF(s.Spine.left() + 1, s.Spine.top() + 2.5, s.Spine.width() - 2, 1.4));
    }
    // The leaning one.
    p.save();
    // The origin moves to the spine's foot before the rotation, so it tilts about the point where
    // it stands. The negative angle turns it to the left: its upper left corner lands near (16.6,
    // 7.4), over the third spine.
    p.translate(19.5, 19);
    p.rotate(-14);
    p.setBrush(QColor(0xFF8E44AD));
    p.drawRoundedRect(QRectF(0, -12, 3.6, 12), 1, 1);
    // Without this the shelf would be drawn shifted and tilted too.
    p.restore();
    p.setBrush(QColor(0xFF5B4636));
    p.drawRoundedRect(QRectF(2, 19, 20, 2.5), 1, 1);
}

// An arrow coming down into an open tray: files brought in.
void PaintImport(QPainter& p) {
    p.setPen(QPen(QColor(0xFF3D4B5C), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xFFE6ECF2));
    // The path is left open at the top: the fill closes it implicitly, but the pen strokes only
    // the three given sides.
    QPainterPath tray;
    tray.moveTo(3, 14);
    tray.lineTo(3, 20.5);
    tray.lineTo(21, 20.5);
    tray.lineTo(21, 14);
    p.drawPath(tray);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF1E88E5));
    // Drawn after the tray, with its tip at y = 17, below the rim at 14, so the arrow reaches
    // inside.
    p.drawPolygon(QPolygonF({QPointF(10, 2.5), QPointF(14, 2.5), QPointF(14, 10), QPointF(18, 10), QPointF(12, 17),
                             QPointF(6, 10), QPointF(10, 10)}));
}

// A green disc with a white play triangle.
void PaintPlayNow(QPainter& p) {
    // The highlight sits up and left of the disc's centre (12, 12). Beyond the radius of 13 the
    // gradient keeps its dark end colour, which shades the lower right rim.
    QRadialGradient g(QPointF(9, 8), 13);
    g.setColorAt(0, QColor(0xFF7BD88A));
    g.setColorAt(1, QColor(0xFF23913A));
    p.setPen(QPen(QColor(0xFF1B6E2C), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The corners' x values average (9.5 + 17 + 9.5) / 3 = 12, so the triangle looks centred on
    // the disc.
    p.drawPolygon(QPolygonF({QPointF(9.5, 7), QPointF(17, 12), QPointF(9.5, 17)}));
}

// A gold star.
void PaintRating(QPainter& p) {
    // Even corners lie on the outer radius and odd ones on the inner, starting straight up at (12,
    // 2.6).
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 10.0 : 4.3;
        const double a = qDegreesToRadians(-90.0 + i * 36.0);
        star << QPointF(12 + r * std::cos(a), 12.6 + r * std::sin(a));
    }
    QLinearGradient g(0, 2, 0, 22);
    g.setColorAt(0, QColor(0xFFFFE27A));
    g.setColorAt(1, QColor(0xFFF2A81D));
    p.setPen(QPen(QColor(0xFFB9770E), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPolygon(star);
}

// A gear: the page's other functions.
void PaintFunctions(QPainter& p) {
    QPainterPath gear;
    const QPointF c(12, 12);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // The tooth is built around the origin, pointing up. The transform applies the rotation
        // first and the move to the centre second; for i = 2 the tip (0, -10.5) becomes (10.5, 0)
        // and then (22.5, 12).
        tooth.addRoundedRect(QRectF(-2.2, -10.5, 4.4, 5), 1, 1);
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(i * 45.0);
        gear.addPath(t.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(c, 7.5, 7.5);
    // The teeth reach inwards to 5.5 and overlap the disc of radius 7.5. Uniting them removes the
    // inner edges, which the pen would otherwise trace. The hole has to be cut after this, as the
    // disc would fill it again.
    gear = gear.united(ring);
    QPainterPath hole;
    hole.addEllipse(c, 3, 3);
    gear = gear.subtracted(hole);
    QLinearGradient g(0, 2, 0, 22);
    g.setColorAt(0, QColor(0xFF9AA7B4));
    g.setColorAt(1, QColor(0xFF56626F));
    p.setPen(QPen(QColor(0xFF3A434C), 1));
    p.setBrush(g);
    p.drawPath(gear);
}

// A magnifier: a glass ring with a handle, 16 x 16.
void PaintSearch(QPainter& p) {
    // The handle comes first so that the lens covers its inner end.
    p.setPen(QPen(QColor(0xFF5A4632), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.2, 14.2));
    p.setPen(QPen(QColor(0xFF2F6DB5), 1.8));
    p.setBrush(QColor(0xFFD8ECFB));
    p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(5.2, 5.0), 1.5, 1.2);
}

// Name is both the picture's name in the INI and the base name of its PNG. Paint draws in fixed
// coordinates, so it must suit the size of the list it is put in.
struct Picture {
    const char* Name;
    Painter Paint;
};

// The parameter hides this function's name, so the call inside runs the given painter and does not
// recurse. Size sets only the canvas; nothing is scaled to it.
QImage Paint(int Size, Painter Paint) {
    QImage image = pictures::Transparent(Size, Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Paint(p);
    p.end();
    return image;
}

// The file is opened without text mode, so the INI's CRLF line ends are written unchanged on every
// platform.
void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Paints the pictures into <list folder>/<Folder>/<Name>.png and writes the
// list's INI beside that folder.
void WriteList(const QString& listDir, const QString& IniName, const QString& Folder, int Size,
               const std::vector<Picture>& Pictures) {
    QByteArray ini = "[Options]\r\nImageWidth=" + QByteArray::number(Size) +
                     "\r\nImageHeight=" + QByteArray::number(Size) +
                     "\r\n\r\n[Images]\r\nCount=" + QByteArray::number(int(Pictures.size())) + "\r\n";
    // Numbering starts at 0. For the toolbar's second picture this writes Name1=Import and
    // FileName1=Toolbar/Import.png, with the PNG saved under the same relative path.
    for (size_t i = 0; i < Pictures.size(); ++i) {
        const QString file = Folder + QLatin1Char('/') + QLatin1String(Pictures[i].Name) + QStringLiteral(".png");
        pictures::Save(Paint(Size, Pictures[i].Paint), listDir + QLatin1Char('/') + file);
        const QByteArray n = QByteArray::number(int(i));
        ini += "Name" + n + "=" + QByteArray(Pictures[i].Name) + "\r\n";
        ini += "FileName" + n + "=" + file.toUtf8() + "\r\n";
    }
    // Written last, so a picture that cannot be saved throws before the INI is touched.
    WriteText(listDir + QLatin1Char('/') + IniName, ini);
}

// The order of the entries sets their numbers in the INI, so inserting or moving one renumbers
// those after it.
void DrawLibraryToolbarPictures(const QString& programDir) {
    const QString listDir = programDir + QStringLiteral("/Images/ImageLists");
    WriteList(listDir, QStringLiteral("ToolbarImages.ini"), QStringLiteral("Toolbar"), 24,
              {{"SelectLibraries", PaintLibraries},
               {"Import", PaintImport},
               {"PlayNow", PaintPlayNow},
               {"Rating", PaintRating},
               {"Functions", PaintFunctions}});
    WriteList(listDir, QStringLiteral("SearchBarImages.ini"), QStringLiteral("SearchBar"), 16,
              {{"Search", PaintSearch}});
}

}  // namespace

ZYN_PICTURE_GROUP(DrawLibraryToolbarPictures);
