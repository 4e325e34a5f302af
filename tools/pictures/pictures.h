#pragma once
// Shared parts of the picture generator: the table of picture groups and
// small helpers for writing the files.
#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

using PictureGroupFunction = void (*)(const QString& programDir);

struct PictureGroup {
    const char* Name;
    PictureGroupFunction Draw;
};

// Every group registered by the files of the generator, in no fixed order.
std::vector<PictureGroup>& PictureGroups();

struct PictureGroupRegistrar {
    PictureGroupRegistrar(const char* name, PictureGroupFunction draw) { PictureGroups().push_back({name, draw}); }
};

// Put at namespace scope in a group's file, after its drawing function:
//   ZYN_PICTURE_GROUP(DrawFormatIcons);
#define ZYN_PICTURE_GROUP(function) static const PictureGroupRegistrar function##_registrar(#function, &function)

namespace pictures {

// A transparent ARGB picture of the given size.
QImage Transparent(int width, int height);

// A picture drawn with smooth edges on a transparent ground, made ready for
// the lists that key out one colour: every pixel under half covered becomes
// exactly Key, every other pixel opaque, its edge blended onto Matte (the
// rows' own light ground) instead of onto the key colour, whose tint would
// otherwise stay as a fringe around the picture. Raises std::runtime_error
// when the bottom-left pixel, which the lists read as their key, is not Key.
QImage OnKeyColour(const QImage& drawn, const QColor& Key = QColor(255, 0, 255),
                   const QColor& Matte = QColor(255, 255, 255));

// Writes the picture in the format of the file's extension (".png", ".bmp")
// after creating its folder; raises std::runtime_error when it cannot.
void Save(const QImage& image, const QString& path);

// Writes a 32-bit BMP that keeps the alpha channel (a version 4 header with
// bit-field masks), which Qt, ImageMagick and the windows' own loaders read.
void SaveBmp32(const QImage& image, const QString& path);

}  // namespace pictures
