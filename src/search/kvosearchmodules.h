#pragma once
// The helpers of the search page: the keyword history of the search box
// with the preset keywords after it (TKvoSearchHistoriesManager), and the
// container that owns the keyword splitter, the history, the
// automatic-download test and the one set of search caches.
//
// The history operations work on the search box's item list and text,
// handed in as a QStringList and a QString (the page copies them to and from
// its combo box); a null list means there is no box and nothing happens.
#include "foundation/ultraitemobject.h"

#include <QString>
#include <QStringList>
#include <memory>

class TKvoAutoDownload;
class TKvoSearchKeywordUtils;
class TKvoSongSearchCaches;

class TKvoSearchHistoriesManager : public TUltraItemObject {
public:
    explicit TKvoSearchHistoriesManager(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}

    // The number of history entries at the top of the box's list; the items
    // after them are preset keywords. -1: every item is a history entry.
    int32_t HistoryCount = -1;
    // The most history entries kept.
    int32_t MaxCount = 20;
    // The preset keywords file; empty: "PresetSearchKeys.ini" in the
    // program folder.
    QString PresetFile;

    // Fills the list from section "SearchKeyList" of the settings INI, then
    // appends the presets; the text is emptied.
    void LoadHistory(QStringList* Items, QString* Text = nullptr);
    void LoadPresetKeys(QStringList* Items);
    // Puts the keyword at the top of the history (an existing history entry
    // moves there; a preset keyword stays where it is) and keeps at most
    // MaxCount history entries, dropping the oldest.
    void AddKeyword(QStringList* Items, const QString& Keyword);
    // Rewrites section "SearchKeyList" with the history entries only.
    void SaveHistory(const QStringList* Items);
    // Limited to 5 .. 50.
    void SetMaxCount(int32_t Value);
    void SetHistoryCount(int32_t Value) { HistoryCount = Value; }

private:
    int HistoryEntries(const QStringList& Items) const;
};

class TKvoSearchModules : public TUltraItemObject {
public:
    explicit TKvoSearchModules(TUltraComponent* Owner = nullptr);
    ~TKvoSearchModules() override;

    std::unique_ptr<TKvoSearchKeywordUtils> KeywordUtils;
    std::unique_ptr<TKvoSearchHistoriesManager> Histories;
    std::unique_ptr<TKvoAutoDownload> AutoDownload;
    std::unique_ptr<TKvoSongSearchCaches> SearchCaches;
};
