#pragma once
// The skin pictures with which the library views draw songs, albums and
// artists (type flags, action buttons, rating stars, small list icons, the
// album frame and the default album pictures), and the cache of album covers
// decoded once to 100 x 100 and shared by every view and album.
//
// Pictures are 32-bit bitmaps; those drawn with blending (their alpha is
// used) have the blending draw mode, the others the opaque one.
#include "formats/formatexts.h"
#include "foundation/ultraitemobject.h"
#include "platform/bitmap32.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TKvoArtistsBrowserArtistResource : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    TBitmap32 SongFlag;
    TBitmap32 AlbumBorder;
    std::vector<std::unique_ptr<TBitmap32>> DefAlbums;
    TBitmap32 SongPlayButton;
    TBitmap32 SongRingButton;
    TBitmap32 SongLyricButton;
};

class TKvoArtistsBrowserCommonResource : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    TBitmap32 DirActBtn;
    TBitmap32 AlbumActBtn;
    TBitmap32 MP3Flag;
    TBitmap32 RMFlag;
    TBitmap32 WMAFlag;
    TBitmap32 FlashFlag;
    TBitmap32 ArtistFlag;
    TBitmap32 SongFlag;
    TBitmap32 OggFlag;
    TBitmap32 UsedStarIcon;
    TBitmap32 UnusedStarIcon;
    TBitmap32 ArtistSmallIcon;
    TBitmap32 QuestionMarkSmallIcon;
    TBitmap32 PlayingSmallIcon;
};

class TKvoMediaCoverImagesResource;

// One cached cover: the file it came from and its 100 x 100 picture.
class TKvoMediaCoverImageItem : public TUltraItemObject {
public:
    explicit TKvoMediaCoverImageItem(TUltraComponent* Owner = nullptr);

    TKvoMediaCoverImagesResource* Resource = nullptr;
    QString FileName;
    std::unique_ptr<TBitmap32> Bitmap;

    // Decodes the file when there is no picture yet. A decode that failed is
    // tried again only once the file's size or time has changed.
    void LoadBitmap();

private:
    bool FTried = false;
    bool FFailedExists = false;
    qint64 FFailedSize = -1;
    QDateTime FFailedTime;
};

class TKvoMediaCoverImagesResource : public TUltraItemObject {
public:
    static constexpr int CoverSize = 100;

    explicit TKvoMediaCoverImagesResource(TUltraComponent* Owner = nullptr);
    ~TKvoMediaCoverImagesResource() override;

    // The cover of the file, decoded once and kept for the run; nullptr when
    // the file is missing or cannot be decoded. Names that differ only in
    // the case of their letters share one entry when they name the same
    // file.
    TBitmap32* GetCoverBitmap(const QString& FileName);

    int Count() const { return static_cast<int>(FCovers.size()); }

private:
    QString CacheKey(const QString& FileName) const;
    std::map<QString, std::unique_ptr<TKvoMediaCoverImageItem>> FCovers;
};

class TKvoMediaShowResource : public TUltraItemObject {
public:
    explicit TKvoMediaShowResource(TUltraComponent* Owner = nullptr);
    ~TKvoMediaShowResource() override;

    const QString& WorkPath() const { return FWorkPath; }
    // Stores the folder and, when it is not empty, has the artist set and
    // the common set loaded from it, each when it is first asked for: a page
    // built at start-up and shown later decodes its pictures then. Missing
    // files leave their pictures as they were.
    void SetWorkPath(const QString& Value);

    TKvoArtistsBrowserCommonResource* Common() const;
    TKvoArtistsBrowserArtistResource* Artist() const;
    TKvoMediaCoverImagesResource* CoverImages() const { return FCoverImages.get(); }

    // The icon code (0 to 6) of a song type.
    static int GetTypeGroup(TKvoSongType SongType);
    // The flag picture of an icon code.
    TBitmap32* GetTypeIcon(int IconCode) const;

    // Loads the sets still pending, on any thread: a page has its pictures
    // decoded on another core while the library it shows is read. A paint
    // that asks for a set meanwhile waits until it is loaded.
    void LoadPendingBitmaps();

private:
    QString FWorkPath;
    // The folder the sets are loaded from: the last one given that was not
    // empty. Sets still to be loaded from it are pending.
    QString FPicturesPath;
    void LoadArtistBitmaps();
    void LoadCommonBitmaps();
    // Loads a set under the lock when it is still pending.
    void LoadIfPending(std::atomic<bool>& Pending, void (TKvoMediaShowResource::*Load)());

    std::atomic<bool> FArtistPending{false};
    std::atomic<bool> FCommonPending{false};
    std::mutex FLoading;
    std::unique_ptr<TKvoArtistsBrowserCommonResource> FCommon;
    std::unique_ptr<TKvoArtistsBrowserArtistResource> FArtist;
    std::unique_ptr<TKvoMediaCoverImagesResource> FCoverImages;
};
