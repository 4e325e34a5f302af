#pragma once
// The catalog of finished and deleted downloads the download page shows
// beside its running jobs: a tree whose top nodes are two catalogs (finished
// downloads, kind 1; deleted ones, kind 3) and whose entries each hold a
// download job used only as a record of the file (path, size, title, links),
// with the job's user data. The jobs in the catalog are never started. The
// page keeps it in "LocalDownMan.dat" in the program folder.
//
// Ownership: a node owns its job, the job's user data (a TUltraComponent hung
// on the job's Data pointer; attach it with SetUserData, or let the load
// handler hang it) and its child nodes. Everything here runs on the main
// thread.
#include <QString>
#include <functional>
#include <memory>

#include "foundation/ultraitemobject.h"
#include "foundation/ultralangtable.h"

class TKvoLocalDownloadManager;
class TUltraMultiLinkDownloadItem;

using TKvoCatalogUserDataEvent = std::function<void(TUltraMultiLinkDownloadItem* ASender, TUltraStream* AStream)>;

class TKvoLocalDownItemObject : public TUltraItemObject {
public:
    enum : uint8_t { kPlain = 0, kCompleteCatalog = 1, kCompleteEntry = 2, kTrash = 3 };

    explicit TKvoLocalDownItemObject(TUltraComponent* Owner = nullptr);
    ~TKvoLocalDownItemObject() override;

    // The owner's manager when the owner is a node, the owner itself when it
    // is the catalog manager.
    TKvoLocalDownloadManager* Manager() const { return FManager; }
    // 0 plain node, 1 catalog of finished downloads, 2 finished entry, 3
    // catalog of deleted downloads or a deleted entry.
    uint8_t Kind = kPlain;
    // The catalog's title (entries leave it empty).
    QString Title;
    // Stored and copied; nothing sets it.
    QString SecondText;
    // The download this node records (owned, created with the node).
    TUltraMultiLinkDownloadItem* Job() const { return FJob.get(); }

    // The job's user data, owned by this node.
    TUltraComponent* UserData() const;
    // Takes the user data, hangs it on the job (freeing any held before)
    // and, for a song's download data, points its Job at this node's job.
    void SetUserData(std::unique_ptr<TUltraComponent> Data);

    // A process-wide number of this node; references to catalogs keep it.
    quint64 Serial() const { return FSerial; }
    // The live node with that serial, nullptr when none (main thread).
    static TKvoLocalDownItemObject* FindBySerial(quint64 Serial);

    void InsertItem(int Index, TKvoLocalDownItemObject* Node);
    // nullptr outside the range.
    TKvoLocalDownItemObject* GetItem(int Index) const {
        return static_cast<TKvoLocalDownItemObject*>(TUltraItemObject::GetItem(Index));
    }

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Only the three node classes are taken from a record.
    TUltraLinkObject* CreateItemByClassName(const QString& Name) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemAdded(TUltraLinkObject* Item) override;

private:
    void Adopt(TUltraLinkObject* Item);
    TKvoLocalDownloadManager* FManager = nullptr;
    std::unique_ptr<TUltraMultiLinkDownloadItem> FJob;
    std::unique_ptr<TUltraComponent> FUserData;
    quint64 FSerial;
};

class TKvoLocalDownCompleteItem : public TKvoLocalDownItemObject {
public:
    explicit TKvoLocalDownCompleteItem(TUltraComponent* Owner = nullptr);
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoLocalDownTrashItem : public TKvoLocalDownItemObject {
public:
    explicit TKvoLocalDownTrashItem(TUltraComponent* Owner = nullptr);
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};

class TKvoLocalDownloadManager : public TUltraItemObject {
public:
    explicit TKvoLocalDownloadManager(TUltraComponent* Owner = nullptr);
    ~TKvoLocalDownloadManager() override;

    // The download page's language table: gives the catalog titles.
    TUltraLangTable Language;
    TKvoLocalDownItemObject* Root() const { return FRoot.get(); }
    // The first node of kind 1 and of kind 3; nullptr when there is none.
    TKvoLocalDownItemObject* CompleteCatalog() const;
    TKvoLocalDownItemObject* TrashCatalog() const;
    // Read and write an entry's user data (the node's job is the sender).
    TKvoCatalogUserDataEvent OnLoadUserData;
    TKvoCatalogUserDataEvent OnSaveUserData;

    // Clears the root and adds the two catalogs with their titles.
    void InitCatalogs();
    // The catalogs' titles from the language table ("Downloaded", "Deleted").
    void UpdateCatalogTitles();
    // New entries (kind 2 and 3) with their manager set, not yet in the tree.
    std::unique_ptr<TKvoLocalDownCompleteItem> NewCompleteItem();
    std::unique_ptr<TKvoLocalDownTrashItem> NewTrashItem();

    // Depth-first, in child order: the node whose Job is that very object,
    // with its parent and index. False when none.
    bool FindJobEntry(const TUltraMultiLinkDownloadItem* Job, TKvoLocalDownItemObject*& Parent, int& Index) const;
    // Deletes that entry (freeing it, its job and the job's user data).
    bool RemoveJobEntry(const TUltraMultiLinkDownloadItem* Job);
    // Depth-first, the first node whose Title equals the text ignoring case;
    // nullptr when none or the text is empty.
    TKvoLocalDownItemObject* FindCatalogByTitle(const QString& Title) const;
    TKvoLocalDownItemObject* FindCatalogByKind(uint8_t Kind) const;
    // The index in CompleteCatalog of the first entry whose job's path is
    // the same file as Path (a path differing only in letter case finds it,
    // a different existing file never does); -1 when none.
    int IndexOfCompletedPath(const QString& Path) const;

    // "LocalDownMan.dat": integer 1, the root's node record, the manager's
    // base record. A record that cannot be read whole leaves the catalog as
    // it was and raises EUltraStreamError.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Loads, then takes the titles from the language table again.
    void LoadFromFile(const QString& FileName) override;
    TUltraLinkObject* CreateItemByClassName(const QString&) override { return nullptr; }

private:
    std::unique_ptr<TKvoLocalDownItemObject> FRoot;
    TKvoLocalDownItemObject* FLoadingRoot = nullptr;
    quint64 FCompleteSerial = 0;
    quint64 FTrashSerial = 0;
};
