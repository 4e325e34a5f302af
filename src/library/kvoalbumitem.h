#pragma once
// An album of one artist (its songs through song references) and an artist
// (its albums through album references).
#include "formats/formatexts.h"
#include "library/kvomediaitemobject.h"

#include <QImage>
#include <vector>

class TKvoSongItem;
class TKvoArtistItem;
class TKvoRefSongItem;
class TKvoRefAlbumItem;

// The cover state shared by albums and combined albums. The picture comes
// from the cover cache of the manager's show resource, for the file
// HasCover found. A cover that cannot be decoded falls back to the default
// cover file for the rest of the run; the stored CoverFileName is kept.
class TKvoCoverState {
public:
    QString CoverFileName;
    bool CoverChecked = false;
    bool CoverValided = false;
    bool CoverLoaded = false;
    bool CoverBroken = false;
    QString FoundFile;  // the file HasCover found
    QImage CoverImage;

    void SetCoverFileName(const QString& Name);
    void SetCoverLoaded(bool Value);
    bool HasCover(int32_t AlbumId);
    QImage GetCoverImage(int32_t AlbumId);
};

class TKvoAlbumItem : public TKvoMediaCatalogObject {
public:
    explicit TKvoAlbumItem(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override;
    ~TKvoAlbumItem() override;

    int32_t AlbumId = 0;
    QDate ReleaseDate;  // default 1900-01-01
    int32_t ResAlbumId = 0;
    QString Genres;
    QString AlbumIntro;

    int32_t ArtistId() const { return FArtistId; }
    void SetArtistId(int32_t Value);
    const QString& AlbumName() const { return Title(); }
    void SetAlbumName(const QString& Name) { SetTitleField(Name); }
    void Rename(const QString& Text) { SetTitle(Text); }

    const QString& CoverFileName() const { return FCover.CoverFileName; }
    void SetCoverFileName(const QString& Name) { FCover.SetCoverFileName(Name); }
    bool CoverChecked() const { return FCover.CoverChecked; }
    void SetCoverChecked(bool Value) { FCover.CoverChecked = Value; }
    bool CoverValided() const { return FCover.CoverValided; }
    bool CoverLoaded() const { return FCover.CoverLoaded; }
    void SetCoverLoaded(bool Value) { FCover.SetCoverLoaded(Value); }
    bool HasCover() { return FCover.HasCover(AlbumId); }
    // The cover picture from the album-cover cache; a null image when none.
    QImage CoverImage() { return FCover.GetCoverImage(AlbumId); }

    TKvoArtistItem* ArtistItem() const;
    void SetArtistItem(TKvoArtistItem* Artist);

    int GetSongCount() const { return GetCount(); }
    TKvoSongItem* GetSong(int Index) const;
    TKvoSongItem* FindSongById(int32_t SongId) const;
    int IndexOfSongId(int32_t SongId) const;
    int IndexOfSongTitle(const QString& Text) const;
    int IndexOfSongTitleAndType(const QString& Text, TKvoSongType Type) const;
    TKvoRefSongItem* NewSongRef(TUltraComponent* Owner);
    int AddSongRef(TKvoRefSongItem* Ref);

    bool AddBackRef(TKvoRefAlbumItem* Ref);
    bool RemoveBackRef(TKvoRefAlbumItem* Ref);
    void RemoveAllRefs();
    const std::vector<TKvoRefAlbumItem*>& BackRefs() const { return FBackRefs; }

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Mode 0 by AlbumId; mode 1 by name, then (for albums with an artist)
    // artist id.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;

private:
    int32_t FArtistId = 0;
    TKvoCoverState FCover;
    std::vector<TKvoRefAlbumItem*> FBackRefs;
    mutable TKvoLink<TKvoArtistItem> FArtist;
};

enum TKvoArtistItemType : uint8_t { aitNone, aitInternet, aitLocalFile };

class TKvoArtistItem : public TKvoMediaCatalogObject {
public:
    explicit TKvoArtistItem(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override;
    ~TKvoArtistItem() override;

    int32_t ArtistId = 0;
    TKvoArtistItemType ArtistType = aitLocalFile;

    const QString& ArtistName() const { return Title(); }
    void SetArtistName(const QString& Name) {
        if (Name != Title()) SetTitleField(Name);
    }
    void Rename(const QString& Text) { SetTitle(Text); }

    int GetAlbumCount() const { return GetCount(); }
    // The album of the reference at Index; raises when it cannot be found.
    TKvoAlbumItem* GetAlbum(int Index) const;
    TKvoAlbumItem* FindAlbumById(int32_t AlbumId) const;
    int IndexOfAlbumName(const QString& Text) const;
    int SongCount() const;
    TKvoRefAlbumItem* NewAlbumRef(TUltraComponent* Owner);
    int AddAlbumRef(TKvoRefAlbumItem* Ref);

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Mode 0: type, then id; mode 1: type, then name. Modes 2 and 3 are
    // the look-ups by id and by name (TKvoAllArtistLinks).
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;
};
