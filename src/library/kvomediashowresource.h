#pragma once
// The skin pictures with which the library views draw songs, albums and
// artists (type flags, action buttons, rating stars, small list icons, the
// album frame and the default album pictures), and the cache of album covers
// decoded once to 100 x 100 and shared by every view and album.
//
// Pictures are QImages in Format_ARGB32_Premultiplied. Pictures drawn with
// blending keep their alpha; the others are made opaque when loaded, so
// drawing them copies their pixels.
#include "formats/formatexts.h"
#include "foundation/ultraitemobject.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <map>
#include <memory>

class TKvoArtistsBrowserArtistResource : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    QImage SongFlag;
    QImage AlbumBorder;
    QList<QImage> DefAlbums;
    QImage SongPlayButton;
    QImage SongRingButton;
    QImage SongLyricButton;
};

class TKvoArtistsBrowserCommonResource : public TUltraItemObject {
public:
    using TUltraItemObject::TUltraItemObject;
    QImage DirActBtn;
    QImage AlbumActBtn;
    QImage MP3Flag;
    QImage RMFlag;
    QImage WMAFlag;
    QImage FlashFlag;
    QImage ArtistFlag;
    QImage SongFlag;
    QImage OggFlag;
    QImage UsedStarIcon;
    QImage UnusedStarIcon;
    QImage ArtistSmallIcon;
    QImage QuestionMarkSmallIcon;
    QImage PlayingSmallIcon;
};

class TKvoMediaCoverImagesResource;

// One cached cover: the file it came from and its 100 x 100 picture.
class TKvoMediaCoverImageItem : public TUltraItemObject {
public:
    explicit TKvoMediaCoverImageItem(TUltraComponent* Owner = nullptr);

    TKvoMediaCoverImagesResource* Resource = nullptr;
    QString FileName;
    std::unique_ptr<QImage> Bitmap;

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
    const QImage* GetCoverBitmap(const QString& FileName);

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
    // Stores the folder and, when it is not empty, loads the artist set and
    // then the common set from it. Missing files leave their pictures as
    // they were.
    void SetWorkPath(const QString& Value);

    TKvoArtistsBrowserCommonResource* Common() const { return FCommon.get(); }
    TKvoArtistsBrowserArtistResource* Artist() const { return FArtist.get(); }
    TKvoMediaCoverImagesResource* CoverImages() const { return FCoverImages.get(); }

    // The icon code (0 to 6) of a song type.
    static int GetTypeGroup(TKvoSongType SongType);
    // The flag picture of an icon code.
    const QImage* GetTypeIcon(int IconCode) const;

    void LoadArtistBitmaps();
    void LoadCommonBitmaps();

private:
    QString FWorkPath;
    std::unique_ptr<TKvoArtistsBrowserCommonResource> FCommon;
    std::unique_ptr<TKvoArtistsBrowserArtistResource> FArtist;
    std::unique_ptr<TKvoMediaCoverImagesResource> FCoverImages;
};
