#pragma once
// A media file of the library and the folder that lists it.
#include "formats/formatexts.h"
#include "library/kvomediaitemobject.h"

#include <QHash>
#include <memory>

class TKvoSongItem;
class TKvoDirectoryItem;
class TKvoRefFileItem;

// Moves whenever a file item already named gets another name: look-ups by
// name kept beside the files know they must be made again.
uint64_t KvoFileRenameEpoch();

class TKvoFileItem : public TKvoMediaItemObject {
public:
    explicit TKvoFileItem(TUltraComponent* Owner = nullptr);
    ~TKvoFileItem() override;

    int32_t FileId = 0;
    int32_t DirId = 0;
    TKvoSongType SongType = mafMP3;
    int32_t SongId = 0;
    int32_t FileSize = 0;    // low 32 bits of the size
    int32_t SongLength = 0;  // milliseconds

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& Name);
    TKvoKeyView NameKey() const { return FNameKey.View(FFileName); }

    // The song of SongId / the folder of DirId, or nullptr.
    TKvoSongItem* GetSongItem() const;
    TKvoDirectoryItem* GetDirectoryItem() const;

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Mode 0 by FileId; mode 1 by path, then folder id (a file with DirId 0
    // or below first).
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }

private:
    QString FFileName;
    TKvoSortKey FNameKey;
};

enum TKvoShareDirType : uint8_t { sdtKazaa };
using TKvoShareDirTypes = uint8_t;  // bit n set = TKvoShareDirType n

class TKvoDirectoryItem : public TKvoMediaCatalogObject {
public:
    explicit TKvoDirectoryItem(TUltraComponent* Owner = nullptr);
    const std::type_info* ChildClass() const override;
    ~TKvoDirectoryItem() override;

    int32_t DirId = 0;
    TKvoShareDirTypes ShareTypes = 0;  // copied, not stored
    QDateTime CreateTime;              // copied, not stored

    const QString& DirTitle() const { return FDirTitle; }
    // Sets DirTitle and Title without sorting again.
    void SetDirTitle(const QString& Text);
    const QString& Directory() const { return FDirectory; }
    // The sort key of DirTitle + " " + Directory.
    const QByteArray& Key() const { return FKey; }
    void SetDirectory(const QString& Path);
    // DirTitle, then the parent list sorted again.
    void Rename(const QString& Text);

    int GetFileCount() const { return GetCount(); }
    // The file of the reference at Index; raises when it cannot be found.
    TKvoFileItem* GetFile(int Index) const;
    TKvoRefFileItem* FindFileRef(int32_t FileId) const;
    int IndexOfFileName(const QString& Name) const;
    TKvoRefFileItem* NewFileRef(TUltraComponent* Owner);
    int AddFileRef(TKvoRefFileItem* Ref);

    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // Mode 0 by DirId; mode 1 by DirTitle + " " + Directory.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override { ExchangeThroughCopy(Other); }
    bool GetIndexId(const TUltraLinkObject* Item, int32_t& Id) const override;

protected:
    void ItemAdded(TUltraLinkObject* Item) override;
    void ItemInserted(int Index, TUltraLinkObject* Item) override;
    void ItemRemoving(TUltraLinkObject* Item) override;
    void Clear() override;

private:
    void UpdateKey();
    // The index of the reference to the file of FileId; -1 when none.
    int IndexOfFileId(int32_t FileId) const;
    int IndexOfFileNameLinear(const QByteArray& Key) const;
    // The files' name keys to their FileIds (the first file of a name): made
    // on the first look-up by name in a large folder and kept up to date
    // while files are added, so that adding the files of a folder one by
    // one costs the same for each file, however many the folder holds.
    struct TNameIndex {
        QHash<QByteArray, int32_t> Ids;
        int Count = 0;         // the references indexed
        uint64_t Renames = 0;  // the rename epoch when made
    };
    mutable std::unique_ptr<TNameIndex> FNames;
    QString FDirTitle;
    QString FDirectory;
    QByteArray FKey;
};
