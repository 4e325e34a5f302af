#pragma once
// What the download page hangs on a job through its user-data pointer: a
// copy of the search result the job was made from, the job, the catalog its
// entry goes to when it finishes (with that catalog's title) and one entry
// per link of the result. The page's user-data handlers write and read its
// record inside "DownloadingItems.dat" and "LocalDownMan.dat"; the download
// engine never looks inside it.
//
// References that can go stale are kept as ids and resolved on use: a
// per-link entry names its link by the link's serial (LoadCfg re-creates a
// job's links, so an entry then reads nullptr until the page sets it again),
// and the catalog is named by the node's serial (catalog entries can be
// deleted while a running job still points at its catalog).
#include <QDateTime>
#include <memory>

#include "foundation/ultraitemobject.h"

class TKvoLocalDownItemObject;
class TKvoOnlineSongLinkDataItem;
class TUltraMultiLinkDownloadItem;
class TUltraMultiLinkDownloadUrlItem;

// A job's user data is a TUltraComponent on its Data pointer; these two keep
// the conversions through void* exact.
TUltraComponent* JobUserData(const TUltraMultiLinkDownloadItem* Job);
void SetJobUserData(TUltraMultiLinkDownloadItem* Job, TUltraComponent* UserData);

// Not stored and not used further: an empty text and its creation time.
class TKvoSongDownloadUrlItemExNotifyMsg : public TUltraItemObject {
public:
    explicit TKvoSongDownloadUrlItemExNotifyMsg(TUltraComponent* Owner = nullptr);
    QString Text;
    QDateTime Time;
};

class TKvoSongDownloadUrlItemExData : public TUltraItemObject {
public:
    explicit TKvoSongDownloadUrlItemExData(TUltraComponent* Owner = nullptr);

    // The job link this entry stands for, found among the links of the
    // owning user data's job; nullptr when unset or no longer there.
    TUltraMultiLinkDownloadUrlItem* Link() const;
    void SetLink(TUltraMultiLinkDownloadUrlItem* ALink);
    std::unique_ptr<TKvoSongDownloadUrlItemExNotifyMsg> NotifyMsg;

    // Copies Link.
    void AssignTo(TUltraComponent* Target) const override;

private:
    quint64 FLinkSerial = 0;
};

class TKvoSongDownloadItemExData : public TUltraItemObject {
public:
    explicit TKvoSongDownloadItemExData(TUltraComponent* Owner = nullptr);
    ~TKvoSongDownloadItemExData() override;

    // Owned copy of the search result.
    std::unique_ptr<TKvoOnlineSongLinkDataItem> SearchResult;
    // The job it belongs to (a reference, not stored). Whoever hangs the data
    // on a job sets it; a catalog node sets it to its own job.
    TUltraMultiLinkDownloadItem* Job = nullptr;
    // The catalog node the finished download goes to (not stored); nullptr
    // when unset or deleted since.
    TKvoLocalDownItemObject* Catalog() const;
    // That catalog's title when it was linked (stored).
    QString CatalogTitle;

    // Links a catalog node (or none): when it differs from Catalog, Catalog
    // becomes it and CatalogTitle its title (empty for none).
    void SetCatalogItem(TKvoLocalDownItemObject* Node);
    // Removes every per-link entry, then adds Count new ones.
    void ResetUrlEntries(int Count);
    TKvoSongDownloadUrlItemExData* GetEntry(int Index) const;

    void AssignTo(TUltraComponent* Target) const override;
    // The record: integer 1, the search result's record, CatalogTitle, the
    // base record with the per-link entries. Another version is refused
    // with EUltraStreamError (its length is unknown, so nothing after it
    // could be read).
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Only per-link entries are taken from a record.
    TUltraLinkObject* CreateItemByClassName(const QString& Name) override;

private:
    quint64 FCatalogSerial = 0;
};
