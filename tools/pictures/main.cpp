// The picture generator of the build: paints every picture the program
// loads by file name (format icons, skin pictures, tool bar strips, ...) into
// the program folder given as the only argument, under "Images/" and
// "Skins/". It needs no display: it runs on the offscreen platform.
//
// Adding a group of pictures: write tools/pictures/<group>.cpp with a
// function `void DrawSomething(const QString& programDir)` that draws its
// pictures with QPainter and writes them with pictures::Save (or
// pictures::SaveBmp32 for 32-bit BMPs with alpha), and register it on the
// line after the function with `ZYN_PICTURE_GROUP(DrawSomething);`
// (pictures.h). The build compiles every .cpp of this folder, so neither this
// file nor CMakeLists.txt needs an edit; the build re-runs the generator
// whenever one of its files changes.
#include "pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

std::vector<PictureGroup>& PictureGroups() {
    static std::vector<PictureGroup> groups;
    return groups;
}

namespace pictures {

QImage Transparent(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage OnKeyColour(const QImage& drawn, const QColor& Key, const QColor& Matte) {
    const QImage argb = drawn.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB32);
    const QRgb key = Key.rgb();
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            const int a = qAlpha(c);
            if (a < 128) {
                out.setPixel(x, y, key);
                continue;
            }
            auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
            QRgb v = qRgb(mix(qRed(c), Matte.red()), mix(qGreen(c), Matte.green()), mix(qBlue(c), Matte.blue()));
            // A drawn pixel must never read as the key itself.
            if ((v & 0xFFFFFFu) == (key & 0xFFFFFFu)) v ^= 0x000100u;
            out.setPixel(x, y, v);
        }
    if (out.pixel(0, out.height() - 1) != key)
        throw std::runtime_error("the bottom-left pixel of a keyed picture is drawn on");
    return out;
}

void Save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
}

void SaveBmp32(const QImage& image, const QString& path) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    const quint32 headerSize = 108;  // BITMAPV4HEADER
    const quint32 dataOffset = 14 + headerSize;
    const quint32 dataSize = quint32(w) * quint32(h) * 4;
    QByteArray out;
    auto u16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    };
    out.append("BM", 2);
    u32(dataOffset + dataSize);
    u32(0);
    u32(dataOffset);
    u32(headerSize);
    u32(quint32(w));
    u32(quint32(h));  // bottom-up rows
    u16(1);
    u16(32);
    u32(3);  // BI_BITFIELDS
    u32(dataSize);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    u32(0x00FF0000);
    u32(0x0000FF00);
    u32(0x000000FF);
    u32(0xFF000000);
    u32(0x73524742);                     // 'sRGB'
    out.append(QByteArray(36 + 12, 0));  // endpoints and gamma
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) u32(line[x]);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace pictures

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString programDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    auto& groups = PictureGroups();
    std::sort(groups.begin(), groups.end(),
              [](const PictureGroup& a, const PictureGroup& b) { return std::strcmp(a.Name, b.Name) < 0; });
    for (const PictureGroup& group : groups) {
        try {
            group.Draw(programDir);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", group.Name, e.what());
            return 1;
        }
    }
    return 0;
}
