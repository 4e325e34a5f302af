#pragma once
// Skin pictures: a named list of 32-bit images loaded from an INI file
// (the library page's toolbar and search-bar images), and the normal,
// pressed and hot pictures of one skin image.
#include "layers/ultracontrols.h"

class TUltraImageListItem : public TUltraItemObject {
public:
    explicit TUltraImageListItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString ImageName;
    TBitmap32 Buffer;
    int Width() const { return Buffer.Width(); }
    int Height() const { return Buffer.Height(); }
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraImageList : public TUltraItemObject {
public:
    explicit TUltraImageList(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    int ImageWidth = 24, ImageHeight = 24;
    int Count() const { return GetCount(); }
    TUltraImageListItem* GetImage(int Index) const { return static_cast<TUltraImageListItem*>(GetItem(Index)); }
    // "Options": ImageWidth, ImageHeight; "Images": Count, Name<i>,
    // FileName<i> relative to the INI's folder (missing files left out).
    // False, and nothing changed, when the file cannot be read or lists
    // more than kMaxImages pictures (refused with a warning).
    static constexpr int kMaxImages = 10000;
    bool LoadFromIniFile(const QString& FileName);
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TUltraTreeStateBitmaps : public TUltraItemObject {
public:
    explicit TUltraTreeStateBitmaps(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString WorkPath;
    TBitmap32 NormalBitmap, DownBitmap, ActiveBitmap;
    QString BitmapName() const { return FBitmapName; }
    // Loads WorkPath + name + ".png", "Down.png", "Active.png" (unreadable
    // files skipped).
    void SetBitmapName(const QString& Value);
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

private:
    QString FBitmapName;
};

// Loads a picture file when it can be read; false otherwise (the picture
// is then left as it was).
bool LoadReadablePicture(TBitmap32& Bitmap, const QString& FileName);
