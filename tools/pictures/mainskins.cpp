// The main skins' pictures: the push-button faces (normal, hot, pressed) of
// each skin listed in Skins/MainSkins.ini. A face is 24 x 24: a one-pixel
// border, a lighter line inside its top edge and an even fill, so that the
// style sheet can stretch it with 3-pixel borders.
#include "pictures.h"

#include <QColor>
#include <QPainter>

namespace {

struct SkinColours {
    const char* Folder;
    QRgb Border;
    QRgb Normal, Hot, Pressed;
};

QImage ButtonFace(QRgb border, QRgb fill) {
    QImage image = pictures::Transparent(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(1, 1, 22, 22, QColor(fill));
    p.setPen(QColor(fill).lighter(125));
    p.drawLine(2, 1, 21, 1);
    p.setPen(QColor(border));
    p.drawRect(0, 0, 23, 23);
    return image;
}

void DrawMainSkinPictures(const QString& programDir) {
    const SkinColours skins[] = {
        {"Default", 0xFF7F9DB9, 0xFFC9DAF3, 0xFFDCE8F8, 0xFFA9C3E8},
        {"Graphite", 0xFF1C1E22, 0xFF4A5361, 0xFF56606F, 0xFF3B424D},
    };
    for (const SkinColours& s : skins) {
        const QString folder = programDir + QStringLiteral("/Skins/") + QLatin1String(s.Folder) + '/';
        pictures::Save(ButtonFace(s.Border, s.Normal), folder + QStringLiteral("Button.png"));
        pictures::Save(ButtonFace(s.Border, s.Hot), folder + QStringLiteral("ButtonHot.png"));
        pictures::Save(ButtonFace(s.Border, s.Pressed), folder + QStringLiteral("ButtonDown.png"));
    }
}
ZYN_PICTURE_GROUP(DrawMainSkinPictures);

}  // namespace
