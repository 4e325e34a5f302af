// The library views' skin pictures, read from the images folder: the song
// type flags, the action buttons, the three-state song buttons (states
// stacked vertically), the 16-pixel rating stars (32-bit BMPs with alpha),
// the small list icons, the 120 x 120 album frame and the default album
// picture.
#include "pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

namespace {

// The size is set in pixels, not points, so the letters keep their height whatever the resolution
// of the paint device and go on fitting the fixed 16-pixel pictures. Where the family is not
// installed, Qt substitutes another.
QFont LabelFont(int pixelSize, bool bold = true) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(bold);
    font.setPixelSize(pixelSize);
    return font;
}

// A 16 x 16 rounded tag with one or two letters.
QImage Flag(const QColor& colour, const QString& label) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is derived from the fill, so a caller chooses one colour per tag.
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    // A one-pixel pen is centred on the path, so edges on half pixels fill whole pixels: 0.5 to
    // 15.5 across covers columns 0 to 15, and 2.5 to 13.5 down covers rows 2 to 13.
    p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2.5, 2.5);
    p.setFont(LabelFont(label.size() > 1 ? 7 : 9));
    p.setPen(Qt::white);
    // This box is the tag with its outline included, so both share the centre (8, 8).
    p.drawText(QRectF(0, 2, 16, 12), Qt::AlignCenter, label);
    return image;
}

// Builds a note from a head, a stem and a flag. They overlap and are filled in one colour without
// a pen, so no seams show between them.
QImage NoteFlag(const QColor& colour) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(3, 10, 5, 4));
    p.drawRect(QRectF(7, 2, 1.5, 10));
    p.drawPolygon(QPolygonF({QPointF(7, 2), QPointF(13, 4), QPointF(13, 7), QPointF(8.5, 5.2)}));
    return image;
}

// Head and shoulders, with a one-pixel gap between the head's bottom at 7.5 and the body's top at
// 8.5.
QImage ArtistFlag() {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x45, 0x5A, 0x64));
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3, 3);
    return image;
}

// A round button with a right-pointing triangle (directory and album actions).
QImage ActionButton(const QColor& colour) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The light centre lies up and left of the disc's centre (8, 8). The farthest rim point is
    // about 3.6 + 7.5 = 11.1 away, so the full colour is reached just at the lower right edge.
    QRadialGradient g(QPointF(6, 5), 11);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(6, 4.5), QPointF(11.5, 8), QPointF(6, 11.5)}));
    return image;
}

// Selects the drawing in DrawGlyph. The switch there has no default, so a value added here without
// a case would give a button with an empty frame.
enum class Glyph { Play, Ring, Lyric };

// Only the centre of r is used; the glyphs have a fixed size and do not scale with it. The painter
// is left without a pen and with the glyph's brush, so a caller must set both again before drawing
// its next frame.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double cx = r.center().x(), cy = r.center().y();
    switch (glyph) {
    case Glyph::Play:
        p.drawPolygon(QPolygonF({QPointF(cx - 3, cy - 4), QPointF(cx + 4, cy), QPointF(cx - 3, cy + 4)}));
        break;
    case Glyph::Ring: {
        // A bell.
        QPainterPath bell;
        // Two mirrored curves run from the left rim over the top at cy - 4.5 to the right rim, and
        // closing the path draws the flat bottom. The clapper is a separate dot below it.
        bell.moveTo(cx - 4.5, cy + 3);
        bell.cubicTo(cx - 3.5, cy + 1, cx - 4.5, cy - 4.5, cx, cy - 4.5);
        bell.cubicTo(cx + 4.5, cy - 4.5, cx + 3.5, cy + 1, cx + 4.5, cy + 3);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawEllipse(QPointF(cx, cy + 4.2), 1.3, 1.3);
        break;
    }
    // The bars are 3 pixels apart and the last is shorter, like the end of a paragraph. With cy =
    // 8 their tops are at 4.5, 7.5 and 10.5.
    case Glyph::Lyric:
        // Lines of text.
        for (int i = 0; i < 3; ++i) p.drawRect(QRectF(cx - 4, cy - 3.5 + i * 3, i == 2 ? 5 : 8, 1.4));
        break;
    }
}

// Three states (normal, hover, pressed) stacked vertically, each 16 x 16,
// drawn opaque on the list's white.
QImage SongButton(Glyph glyph) {
    QImage image(16, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Both arrays are indexed by state, so their entries must stay in the order normal, hover,
    // pressed.
    const QColor frames[] = {QColor(0xF0, 0xF0, 0xF0), QColor(0xD6, 0xE8, 0xFA), QColor(0xA8, 0xC8, 0xEC)};
    const QColor glyphs[] = {QColor(0x54, 0x6E, 0x7A), QColor(0x15, 0x65, 0xC0), QColor(0x0D, 0x47, 0xA1)};
    for (int state = 0; state < 3; ++state) {
        // Each state keeps inside its own 16 rows: state 2 runs from 32.5 to 47.5, which with the
        // outline fills rows 32 to 47.
        const QRectF r(0.5, state * 16 + 0.5, 15, 15);
        p.setPen(QPen(glyphs[state].lighter(170), 1));
        p.setBrush(frames[state]);
        p.drawRoundedRect(r, 3, 3);
        // The pressed glyph moves half a pixel right and down while its frame stays, which makes
        // the button look pushed in.
        DrawGlyph(p, glyph, r.translated(state == 2 ? 0.5 : 0, state == 2 ? 0.5 : 0), glyphs[state]);
    }
    return image;
}

// Ten corners, 36 degrees apart, alternate between the outer and inner radius. As y grows
// downwards, the start angle of -90 degrees points up: Star's first corner is (8, 8.6 - 7.4) = (8,
// 1.2).
QPolygonF StarShape(double cx, double cy, double outer, double inner) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = (i % 2) ? inner : outer;
        star << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return star;
}

// Both variants share one outline and differ only in colours, so a star does not change shape when
// its state changes.
QImage Star(bool used) {
    QImage image = pictures::Transparent(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A five-pointed star reaches its full radius upwards but only about 0.81 of it downwards.
    // Lowering the centre to 8.6 gives a span from 1.2 to about 14.6, nearly centred in the 16
    // rows.
    const QPolygonF star = StarShape(8, 8.6, 7.4, 3.1);
    if (used) {
        p.setPen(QPen(QColor(0xC7, 0x8A, 0x00), 1));
        p.setBrush(QColor(0xFF, 0xC1, 0x07));
    } else {
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
    }
    p.drawPolygon(star);
    return image;
}

// Small opaque list icons on white.
QImage SmallIcon(const std::function<void(QPainter&)>& draw) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

// The 120 x 120 album frame: a shadowed mount whose 100 x 100 centre stays
// clear for the cover drawn under it.
QImage AlbumBorder() {
    QImage image = pictures::Transparent(120, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is six nested outlines whose opacity rises inwards from 10 to 40. Each pass moves
    // the corner in by one and shrinks the size by two, so all sides step in evenly.
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(0, 0, 0, 10 + i * 6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(i + 0.5, i + 1.5, 119 - 2 * i, 118 - 2 * i), 6, 6);
    }
    QPainterPath mount;
    mount.addRoundedRect(QRectF(5, 5, 110, 110), 4, 4);
    QPainterPath window;
    window.addRect(QRectF(10, 10, 100, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFA, 0xFA, 0xFA));
    // The window is cut out of the shape before filling. Painting it afterwards with a transparent
    // brush would not clear anything, since the painter blends over what is there.
    p.drawPath(mount.subtracted(window));
    p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1));
    p.setBrush(Qt::NoBrush);
    // The line covers the pixel just outside the window, 9 to 10 and 110 to 111, so the 100 x 100
    // centre stays untouched.
    p.drawRect(QRectF(9.5, 9.5, 101, 101));
    p.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 1));
    p.drawRoundedRect(QRectF(5.5, 5.5, 109, 109), 4, 4);
    return image;
}

// The default cover: a vinyl record on a soft background.
QImage DefaultAlbum() {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 100, 100);
    bg.setColorAt(0, QColor(0xEC, 0xEF, 0xF1));
    bg.setColorAt(1, QColor(0xB0, 0xBE, 0xC5));
    // The opaque gradient covers the whole image, which matters because a new QImage starts with
    // undefined pixels.
    p.fillRect(image.rect(), bg);
    QRadialGradient disc(QPointF(50, 50), 40);
    disc.setColorAt(0, QColor(0x42, 0x42, 0x42));
    disc.setColorAt(1, QColor(0x12, 0x12, 0x12));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(50, 50), 40, 40);
    p.setBrush(Qt::NoBrush);
    // Six faint grooves, at radii 16 to 36, lie between the label (13) and the rim (40).
    for (int r = 16; r < 40; r += 4) {
        p.setPen(QPen(QColor(255, 255, 255, 22), 1));
        p.drawEllipse(QPointF(50, 50), r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawEllipse(QPointF(50, 50), 13, 13);
    // The spindle hole is painted in the background's light colour, not cut out, so the cover
    // stays opaque. It must follow the label, which would otherwise hide it.
    p.setBrush(QColor(0xEC, 0xEF, 0xF1));
    p.drawEllipse(QPointF(50, 50), 2.5, 2.5);
    return image;
}

}  // namespace

// A failed write throws out of this function; main then reports the group and stops, so the
// pictures after it are not written.
void DrawLibrarySkinPictures(const QString& programDir) {
    const QString folder = programDir + QStringLiteral("/Images/");
    // pictures::Save lets Qt choose the file format from the name's extension.
    auto save = [&](const QImage& image, const char* name) {
        pictures::Save(image, folder + QString::fromLatin1(name));
    };
    save(Flag(QColor(0x2E, 0x7D, 0x32), QStringLiteral("M")), "MP3Flag.png");
    save(Flag(QColor(0xC6, 0x28, 0x28), QStringLiteral("R")), "RMFlag.png");
    save(Flag(QColor(0x15, 0x65, 0xC0), QStringLiteral("W")), "WMAFlag.png");
    save(Flag(QColor(0x6A, 0x1B, 0x9A), QStringLiteral("F")), "FlashFlag.png");
    save(Flag(QColor(0xEF, 0x6C, 0x00), QStringLiteral("O")), "OggFlag.png");
    save(NoteFlag(QColor(0x54, 0x6E, 0x7A)), "SongFlag.png");
    save(ArtistFlag(), "ArtistFlag.png");
    save(ActionButton(QColor(0x42, 0x85, 0xF4)), "DirActBtn.png");
    save(ActionButton(QColor(0x43, 0xA0, 0x47)), "AlbumActBtn.png");
    save(SongButton(Glyph::Play), "SongPlayButton.png");
    save(SongButton(Glyph::Ring), "SongRingButton.png");
    save(SongButton(Glyph::Lyric), "SongLyricButton.png");
    // The stars bypass the lambda because SaveBmp32 writes the alpha channel and its header
    // itself.
    pictures::SaveBmp32(Star(true), folder + QStringLiteral("RateStarUsed.bmp"));
    pictures::SaveBmp32(Star(false), folder + QStringLiteral("RateStarUnused.bmp"));
    save(SmallIcon([](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x45, 0x5A, 0x64));
             p.drawEllipse(QRectF(5, 2, 6, 6));
             p.drawRoundedRect(QRectF(2.5, 9, 11, 6), 3, 3);
         }),
         "PlaylistArtistSmall.png");
    save(SmallIcon([](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0xFB, 0x8C, 0x00));
             p.drawEllipse(QRectF(1, 1, 14, 14));
             // Text is drawn with the pen, so the earlier NoPen has to be replaced or the question
             // mark would not appear.
             p.setPen(Qt::white);
             p.setFont(LabelFont(11));
             p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
         }),
         "FailedSmallIcon.png");
    save(SmallIcon([](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x43, 0xA0, 0x47));
             p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13, 8), QPointF(4, 13.5)}));
         }),
         "PlayingSmallIcon.png");
    save(AlbumBorder(), "AlbumBorder.png");
    save(DefaultAlbum(), "DefAlbum1.png");
}
// main sorts the groups by name before running them, so the order of registration does not matter.
ZYN_PICTURE_GROUP(DrawLibrarySkinPictures);
