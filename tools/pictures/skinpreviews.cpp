// The previews the options dialog shows for each main skin
// ("Skins/Preview/<skin>.png"): a small window in the skin's colours with a
// title strip, a catalog on the left, a page and a row of buttons.
#include "pictures.h"

#include <QColor>
#include <QPainter>

namespace {

struct PreviewColours {
    const char* Name;
    QRgb Frame, Title, Catalog, Page, Button, Text;
};

QImage Preview(const PreviewColours& c) {
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(c.Frame));
    QPainter p(&image);
    p.fillRect(4, 4, 192, 18, QColor(c.Title));
    p.fillRect(10, 10, 60, 6, QColor(c.Text));
    p.fillRect(4, 26, 50, 92, QColor(c.Catalog));
    for (int i = 0; i < 6; ++i) p.fillRect(10, 34 + i * 13, 36, 5, QColor(c.Text));
    p.fillRect(58, 26, 138, 92, QColor(c.Page));
    for (int i = 0; i < 7; ++i) p.fillRect(64, 32 + i * 12, 120 - (i % 3) * 20, 5, QColor(c.Catalog));
    for (int i = 0; i < 5; ++i) {
        p.setPen(QColor(c.Text));
        p.setBrush(QColor(c.Button));
        p.drawRect(8 + i * 28, 124, 22, 20);
    }
    p.fillRect(150, 132, 44, 5, QColor(c.Button));
    return image;
}

void DrawSkinPreviews(const QString& programDir) {
    const PreviewColours skins[] = {
        {"Default", 0xFF7F9DB9, 0xFF4F76A8, 0xFFE4ECF7, 0xFFFFFFFF, 0xFFC9DAF3, 0xFF2B3F5C},
        {"Graphite", 0xFF1C1E22, 0xFF2E333B, 0xFF3B424D, 0xFF4A5361, 0xFF56606F, 0xFFD7DCE3},
    };
    for (const PreviewColours& s : skins)
        pictures::Save(Preview(s),
                       programDir + QStringLiteral("/Skins/Preview/") + QLatin1String(s.Name) + QStringLiteral(".png"));
}

}  // namespace

ZYN_PICTURE_GROUP(DrawSkinPreviews);
