#pragma once
// A song of the library: a whole media file, or one track of a CUE sheet,
// or a song taken from an online search result.
#include "formats/formatexts.h"
#include "formats/songdata.h"
#include "library/kvolocaltime.h"
#include "library/kvomediaitemobject.h"

#include <vector>

class TKvoFileItem;
class TKvoArtistItem;
class TKvoAlbumItem;
class TKvoRefSongItem;

enum TKvoOnlineDownloadSongMode : uint8_t { odsmSearch, odsmDownload };

// Where an online song came from.
class TKvoSongOnlineData : public TUltraItemObject {
public:
    explicit TKvoSongOnlineData(TUltraComponent* Owner = nullptr);

    bool Downloaded = false;
    QString TryPlayUrl;
    QString DownloadUrl;
    TKvoLocalTime DownloadTime;
    TKvoOnlineDownloadSongMode DownloadMode = odsmSearch;

    // Everything as at creation (the record a new song writes).
    bool IsDefault() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoSongItem : public TKvoMediaItemObject {
public:
    explicit TKvoSongItem(TUltraComponent* Owner = nullptr);
    ~TKvoSongItem() override;

    int32_t SongId = 0;
    int32_t SongLength = 0;  // milliseconds
    TKvoSongType SongType = mafMP3;
    uint8_t IsOnlineSong = 0;
    int32_t Rate = 6;
    QString Genres;
    int32_t CueStart = 0;
    int32_t CueEnd = 0;
    int32_t PlayCount = 0;
    TKvoLocalTime LastPlayTime;  // invalid = never
    TKvoLocalTime AddTime;
    TKvoSongFrameData FrameData;

    // The keyword an online song was found by, and a text stored for later
    // use. Few songs have either: they are kept apart, made when first set.
    QString KeyText() const { return FTexts ? FTexts->KeyText : QString(); }
    void SetKeyText(const QString& Value);
    QString ReservedText() const { return FTexts ? FTexts->ReservedText : QString(); }
    void SetReservedText(const QString& Value);

    int32_t FileId() const { return FFileId; }
    int32_t ArtistId() const { return FArtistId; }
    int32_t AlbumId() const { return FAlbumId; }
    const QString& Title() const { return FTitle; }
    TKvoKeyView TitleKey() const { return FTitleKey.View(FTitle); }
    uint8_t IsCueTrack() const { return FIsCueTrack; }
    // A changed id moves the text epoch (the search's texts name the file,
    // artist and album).
    void SetFileId(int32_t Value);
    void SetArtistId(int32_t Value);
    void SetAlbumId(int32_t Value);
    // Sets Title when it differs (the songs list is not sorted again).
    void SetTitle(const QString& Text);
    void SetIsCueTrack(uint8_t Value) { FIsCueTrack = Value; }

    // The origin of an online song; made when first asked for (a song
    // without one stores the record of a new one).
    TKvoSongOnlineData* OnlineData();
    const TKvoSongOnlineData* OnlineDataIfMade() const { return FOnlineData.get(); }

    TKvoFileItem* GetFileItem() const;
    TKvoArtistItem* GetArtistItem() const;
    TKvoAlbumItem* GetAlbumItem() const;
    void GetArtistName(QString& Text) const;
    void GetAlbumName(QString& Text) const;
    void GetFileName(QString& Text) const;
    void GetSearchText(QString& Text) const;
    virtual void CopyToSongData(TKvoSongData* Data) const;

    // The references that name this song, chained through the references
    // themselves: a song of a library has a few (its album, its genre, its
    // folder's file, playlists), and registering one takes no memory.
    bool AddBackRef(TKvoRefSongItem* Ref);
    bool RemoveBackRef(TKvoRefSongItem* Ref);
    // Deletes every registered reference from the list that holds it.
    void RemoveAllRefs();
    int BackRefCount() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Mode 0 by SongId; mode 1 by title, then (for songs with an artist)
    // artist id and album id.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    int32_t FFileId = 0;
    int32_t FArtistId = 0;
    int32_t FAlbumId = 0;
    uint8_t FIsCueTrack = 0;
    QString FTitle;
    TKvoSortKey FTitleKey;
    std::unique_ptr<TKvoSongOnlineData> FOnlineData;
    struct TTexts {
        QString KeyText, ReservedText;
    };
    std::unique_ptr<TTexts> FTexts;
    // The texts, made for a value that is not empty.
    TTexts* TextsFor(const QString& Value);
    TKvoRefSongItem* FFirstRef = nullptr;
};
