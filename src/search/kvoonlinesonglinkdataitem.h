#pragma once
// One song found on the web (TKvoOnlineSongLinkDataItem) and one link of it
// (TKvoOnlineSongMultiUrlItem). Each class is also its own list type: a list
// of results is a result whose children are results, and the link list of a
// result is a link whose children are links. The stream records are part of
// the now-playing list file and of the download jobs' user data.
#include "foundation/ultraitemobject.h"

#include <QString>
#include <cstdint>
#include <memory>

class TKvoOnlineSongMultiUrlItem : public TUltraItemObject {
public:
    explicit TKvoOnlineSongMultiUrlItem(TUltraComponent* Owner = nullptr);

    QString Url;               // the link as found (song page or file)
    QString DirectUrl;         // the link to the file itself when known
    int32_t ResponseTime = 0;  // ms the link took to answer its test; 0 unmeasured
    float Speed = 0;           // measured transfer speed; 0 unmeasured

    // A new link owned by this list, not yet added.
    std::unique_ptr<TKvoOnlineSongMultiUrlItem> NewUrlItem();
    // Adds a link: a link whose Url equals (ignoring case) one already held
    // is refused and freed, and the held one's index is answered. Otherwise
    // the link goes after every link with a response time at least its own,
    // so the list runs from the largest response time to the smallest and
    // links of equal time keep the order they came in.
    int AddUrlItem(std::unique_ptr<TKvoOnlineSongMultiUrlItem> Item);
    TKvoOnlineSongMultiUrlItem* GetUrlItem(int Index) const {
        return static_cast<TKvoOnlineSongMultiUrlItem*>(GetItem(Index));
    }
    // Index of the link with that Url (ignoring case), -1 when none.
    int IndexOfUrl(const QString& Url) const;

    // Other.ResponseTime - ResponseTime: larger response times first.
    int Compare(const TUltraLinkObject* Other) const override;
    void AssignTo(TUltraComponent* Target) const override;
    void ExchangeData(TUltraLinkObject* Other) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

// How far a result's link was tested or taken; stored as its ordinal, so the
// values keep their numbers. Any other byte read from a file stays as it is.
enum class TKvoLinkCheckState : uint8_t {
    Untested = 0,
    Good = 1,             // tested good
    Bad = 2,              // tested bad, or filtered out
    DownloadStarted = 3,  // a download of it was started from the search page
    TryPlayed = 4,        // tried: added to the now-playing list from the search page
};

class TKvoOnlineSongLinkDataItem : public TUltraItemObject {
public:
    explicit TKvoOnlineSongLinkDataItem(TUltraComponent* Owner = nullptr);
    ~TKvoOnlineSongLinkDataItem() override;

    std::unique_ptr<TKvoOnlineSongMultiUrlItem> Urls;  // the link list
    QString Title;
    QString Artist;
    QString Album;
    uint8_t FormatType = 0;  // TKvoSongType ordinal from the link's extension
    TKvoLinkCheckState CheckState = TKvoLinkCheckState::Untested;
    // 64 bits: a file of 2 GiB or more keeps its size. The stored record
    // has 32 bits for it (see SaveToStream).
    int64_t FileSize = 0;
    int32_t ResponseTime = 0;
    QString EngineTitles;
    QString SearchKeyword;
    double SearchStamp = 0;                              // date-time stamp of the search run
    std::unique_ptr<TKvoOnlineSongLinkDataItem> Backup;  // working copy of ExchangeData
    float Speed = 0;
    uint8_t SortMode = 0;  // TKvoSongLinkCheckMode: 0 by speed, 1 by response time

    void Reset();
    void AddUrl(const QString& Url, const QString& DirectUrl, int32_t ResponseTime, float Speed);
    void SetCheckState(TKvoLinkCheckState Value) { CheckState = Value; }
    void SetResponseTime(int32_t Value) { ResponseTime = Value; }
    void SetSearchKeyword(const QString& Value) { SearchKeyword = Value; }
    // Tested good, or taken by the user (states 1, 3 and 4).
    bool IsChecked() const {
        return CheckState != TKvoLinkCheckState::Untested && CheckState != TKvoLinkCheckState::Bad;
    }
    TKvoOnlineSongMultiUrlItem* FirstUrl() const { return Urls->GetUrlItem(0); }

    // List operations of a result list.
    std::unique_ptr<TKvoOnlineSongLinkDataItem> NewItem();
    int AddItem(std::unique_ptr<TKvoOnlineSongLinkDataItem> Item);
    TKvoOnlineSongLinkDataItem* GetItem(int Index) const {
        return static_cast<TKvoOnlineSongLinkDataItem*>(TUltraItemObject::GetItem(Index));
    }

    int Compare(const TUltraLinkObject* Other) const override;
    void AssignTo(TUltraComponent* Target) const override;
    void ExchangeData(TUltraLinkObject* Other) override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

    // The extension of a file name or URL as the format table is searched
    // with: the text from the last ".", unless a "\" or ":" follows it.
    static QString ExtractFileExt(const QString& Name);
    // The format-table type of an extension; -1 when the table lacks it.
    static int SongTypeOfExt(const QString& Ext);
};
