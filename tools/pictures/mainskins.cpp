// The main skins' pictures: the push-button faces (normal, hot, pressed) of
// each skin listed in Skins/MainSkins.ini. A face is 24 x 24: a one-pixel
// border, a lighter line inside its top edge and an even fill, so that the
// style sheet can stretch it with 3-pixel borders. Each skin also has its
// own check boxes and option buttons (14 x 14, off, on and partly on, each
// also disabled): the style draws the edge of an empty one faint on a pale
// ground and dark on a dark one.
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

struct IndicatorColours {
    QRgb Border, Fill, Mark;
};

// A check box: a rounded square, empty, ticked (State 2) or partly
// ticked (State 1).
QImage CheckBox(const IndicatorColours& c, int State) {
    QImage image = pictures::Transparent(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(c.Border), 1.2));
    p.setBrush(QColor(c.Fill));
    p.drawRoundedRect(QRectF(0.6, 0.6, 12.8, 12.8), 2, 2);
    if (State == 2) {
        p.setPen(QPen(QColor(c.Mark), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7.2), QPointF(6, 9.8), QPointF(10.6, 4.2)}));
    } else if (State == 1) {
        p.fillRect(QRectF(3.5, 6, 7, 2), QColor(c.Mark));
    }
    return image;
}

// An option button: a ring, with a dot when chosen.
QImage OptionButton(const IndicatorColours& c, bool On) {
    QImage image = pictures::Transparent(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(c.Border), 1.2));
    p.setBrush(QColor(c.Fill));
    p.drawEllipse(QRectF(0.6, 0.6, 12.8, 12.8));
    if (On) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.Mark));
        p.drawEllipse(QRectF(4, 4, 6, 6));
    }
    return image;
}

void DrawIndicators(const QString& folder, const IndicatorColours& on, const IndicatorColours& off) {
    const struct {
        const char* Suffix;
        const IndicatorColours& Colours;
    } looks[] = {{"", on}, {"Disabled", off}};
    for (const auto& look : looks) {
        const QString suffix = QLatin1String(look.Suffix) + QStringLiteral(".png");
        pictures::Save(CheckBox(look.Colours, 0), folder + QStringLiteral("Check") + suffix);
        pictures::Save(CheckBox(look.Colours, 1), folder + QStringLiteral("CheckPart") + suffix);
        pictures::Save(CheckBox(look.Colours, 2), folder + QStringLiteral("CheckOn") + suffix);
        pictures::Save(OptionButton(look.Colours, false), folder + QStringLiteral("Option") + suffix);
        pictures::Save(OptionButton(look.Colours, true), folder + QStringLiteral("OptionOn") + suffix);
    }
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
    // Dark edges and marks on white on the default skin's pale windows,
    // light ones on a field darker than the windows on the dark skin.
    DrawIndicators(programDir + QStringLiteral("/Skins/Default/"), {0xFF4F6A8A, 0xFFFFFFFF, 0xFF1A1A1A},
                   {0xFFA3B0C2, 0xFFF3F6FA, 0xFF8C949E});
    DrawIndicators(programDir + QStringLiteral("/Skins/Graphite/"), {0xFFB4BCC8, 0xFF1C1E22, 0xFFE6E6E6},
                   {0xFF5E6670, 0xFF25282D, 0xFF7C828A});
}
ZYN_PICTURE_GROUP(DrawMainSkinPictures);

}  // namespace
