/*
 * Maps song types to one of five format icons and serves the icons as two sets. The constructor
 * fills the image list at once, while the bitmaps are read from disk on the first request for one.
 * Both sets share the index from GetImageIndex, so its return values and the order of the name
 * table must agree.
 */
#include "formats/mediacenterresource.h"

#include "foundation/apppaths.h"
#include "platform/platformpath.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The position is the image index: mafRMVB gives 2, hence "rm" and format48_rm.png.
const char* const kFormatNames[TfmMediaCenterResource::FormatCount] = {"mp3", "wma", "rm", "ogg", "swf"};

QString FormatFile(const QString& imagesPath, const char* prefix, int index, const char* ext) {
    return PlatformPath::Join(imagesPath, QStringLiteral("FormatIcons/") + QLatin1String(prefix) +
                                              QLatin1String(kFormatNames[index]) + QLatin1String(ext));
}

}  // namespace

int TKvoMediaFormatImages::GetImageIndex(TKvoSongType SongType) const {
    if (!ImageList) return -1;
    switch (SongType) {
    case mafWMA:
    case mafDAT:
    case mafMPG:
    case mafMPEG:
    case mafAVI:
    case mafWMV:
    case mafASF: return 1;
    case mafRA:
    case mafRM:
    case mafRAM:
    case mafRMVB: return 2;
    case mafOgg: return 3;
    case mafSWF: return 4;
    default: return 0;
    }
}

TfmMediaCenterResource::TfmMediaCenterResource(const QString& ImagesPath)
    : FImagesPath(ImagesPath.isEmpty() ? AppImagesPath() : ImagesPath),
      FImages(std::make_unique<TKvoMediaFormatImages>()) {
    ilMediaFormats.Clear();
    for (int i = 0; i < FormatCount; ++i)
        TUltraGraphicUtils::AddImageFileToImageList(ilMediaFormats, FormatFile(FImagesPath, "fmt16_", i, ".bmp"));
    FImages->ImageList = &ilMediaFormats;
}

TfmMediaCenterResource::~TfmMediaCenterResource() = default;

TBitmap32* TfmMediaCenterResource::GetFormatBitmap(TKvoSongType SongType) {
    const int index = FImages->GetImageIndex(SongType);
    // Without an attached image list the index is -1, which must not reach FBitmaps.
    if (index < 0) return nullptr;
    if (!FLoaded) {
        const QString folder = PlatformPath::ToNative(FImagesPath);
        if (QFileInfo(folder).isDir()) {
            bool failed = false;
            for (int i = 0; i < FormatCount; ++i) {
                QImage picture;
                if (TUltraGraphicUtils::LoadPictureFromFile(FormatFile(FImagesPath, "format48_", i, ".png"), picture))
                    FBitmaps[i].SetImage(picture);
                else failed = true;
            }
            // One unreadable picture keeps this false, so the caller gets null and the next call
            // reads all the pictures again.
            FLoaded = !failed;
        } else {
            // A missing folder counts as loaded: later calls skip the disk and return bitmaps not
            // filled here.
            FLoaded = true;
        }
    }
    return FLoaded ? &FBitmaps[index] : nullptr;
}

int TfmMediaCenterResource::GetImageIndexForFile(const QString& FileName) const {
    TKvoFormat format;
    // Backslashes become slashes so that a dot in a folder name is not taken for the suffix:
    // "a.b\song" has none.
    format.SetExtension(QFileInfo(QString(FileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix());
    return FImages->GetImageIndex(format.Found ? format.SongType : mafMP3);
}

TfmMediaCenterResource* TfmMediaCenterResource::Instance() {
    static TfmMediaCenterResource instance;
    return &instance;
}

TfmMediaCenterResource* fmMediaCenterResource() { return TfmMediaCenterResource::Instance(); }
