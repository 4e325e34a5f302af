#pragma once
// The pictures that stand for a song's format: five 16-pixel icons in an
// image list (the lists of the pages) and five 48-pixel pictures with alpha
// (progress strips, scan windows), for MP3, WMA, RM, OGG and SWF, read from
// "FormatIcons/" in the program's images folder.
#include "formats/formatexts.h"
#include "foundation/ultracomponent.h"
#include "foundation/ultragraphicutils.h"
#include "platform/bitmap32.h"

#include <QImage>
#include <QString>
#include <array>
#include <memory>

// Maps every song type to one of the five pictures of an image list.
class TKvoMediaFormatImages : public TUltraComponent {
public:
    explicit TKvoMediaFormatImages(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    // The image list indexed (not owned; none until assigned).
    TImageList* ImageList = nullptr;

    // -1 without an image list; 1 the Windows Media and video types, 2 the
    // Real types, 3 OGG, 4 SWF, 0 every other type.
    int GetImageIndex(TKvoSongType SongType) const;
};

// Holds the format pictures for the whole run (never shown; in the original
// design a hidden form, here a plain object).
class TfmMediaCenterResource {
public:
    static constexpr int FormatCount = 5;

    // Fills the image list with the five 16-pixel icons of ImagesPath
    // (a missing file adds nothing). ImagesPath defaults to AppImagesPath().
    explicit TfmMediaCenterResource(const QString& ImagesPath = QString());
    ~TfmMediaCenterResource();

    TImageList ilMediaFormats{16, 16};
    TKvoMediaFormatImages* Images() const { return FImages.get(); }

    // The 48-pixel picture of the type; nullptr while one of the five files
    // cannot be loaded (every call tries again). Without the images folder
    // the pictures count as loaded and stay empty.
    TBitmap32* GetFormatBitmap(TKvoSongType SongType);
    // The image list index for the file's extension; an unknown extension
    // counts as MP3.
    int GetImageIndexForFile(const QString& FileName) const;

    // The one instance of the run, made on first use.
    static TfmMediaCenterResource* Instance();

private:
    QString FImagesPath;
    std::unique_ptr<TKvoMediaFormatImages> FImages;
    std::array<TBitmap32, FormatCount> FBitmaps;
    bool FLoaded = false;
};

// The instance of the run (TfmMediaCenterResource::Instance()).
TfmMediaCenterResource* fmMediaCenterResource();
