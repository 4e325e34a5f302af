#pragma once
// Whether a search result whose links tested good may be downloaded without
// asking: its title, artist and album must match the keyword's words and,
// as the search options say, its format, its number of links and the
// engines that found it must be allowed.
#include "formats/formatexts.h"
#include "foundation/kvosearchtypes.h"
#include "foundation/ultraitemobject.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TKvoMediaPlayerSetSearch;
class TKvoSearchKeywordUtils;

// The result to test.
struct TKvoAutoDownCheckValidData {
    QString Title;
    QString Artist;
    QString Album;
    TKvoSongType SongType = mafMP3;
    QString Engines;  // titles of the engines that found the result
    int32_t UrlCount = 0;
};

// A keyword of a batch search; the container of them is one of these too.
class TKvoBatchSearchKeyItem : public TUltraItemObject {
public:
    explicit TKvoBatchSearchKeyItem(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString Keyword;
    int32_t Value1 = 0;
    int32_t Value2 = 0;
    uint8_t Flag = 0;
    TKvoBatchSearchKeyItem* GetKeyItem(int Index) const {
        return dynamic_cast<TKvoBatchSearchKeyItem*>(GetItem(Index));
    }
    void AssignTo(TUltraComponent* Target) const override;
};

class TKvoAutoDownload : public TUltraItemObject {
public:
    explicit TKvoAutoDownload(TUltraComponent* Owner = nullptr, TKvoSearchKeywordUtils* Utils = nullptr);
    ~TKvoAutoDownload() override;

    int32_t WaitTime = 30000;  // ms
    bool Enabled = false;
    std::unique_ptr<TKvoBatchSearchKeyItem> BatchKeys;
    bool FormatLimited = true;
    TKvoAutoDownloadSongFormats Formats = (1u << adstMP3) | (1u << adstWMA);
    bool EngineLimited = false;
    QStringList LimitedEngines;
    bool SingleUrlOnly = false;
    bool ExactMatch = true;
    TKvoSearchKeywordUtils* KeywordUtils = nullptr;  // not owned

    // Copies the automatic-download options of the search settings.
    void LoadSettings(const TKvoMediaPlayerSetSearch& Search);
    // Words as SplitKeyword gives them; empty words are not looked at.
    bool CanAutoDownload(const TKvoAutoDownCheckValidData& Data, const QStringList& Words) const;
    static TKvoAutoDownloadSongType FormatIndexOfSongType(TKvoSongType SongType);
    // Clears Words; splits the first batch keyword into it when there is one.
    bool GetFirstBatchKeywordWords(QStringList& Words) const;
};
