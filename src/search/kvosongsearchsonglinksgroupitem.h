#pragma once
// One accepted result of a background link search (a copy of a found
// result), and, as its own list type, the list of them that a request hands
// out and that every online item of the now-playing list file keeps.
//
// Record, version 1: int32 1, the result record, then the item-object part;
// a list's children are groups stored under this class's name, and a list's
// own (empty) result record is written too.
#include "foundation/ultraitemobject.h"
#include "search/kvoonlinesonglinkdataitem.h"

#include <memory>

class TKvoSongSearchSongLinksGroupItem : public TUltraItemObject {
public:
    explicit TKvoSongSearchSongLinksGroupItem(TUltraComponent* Owner = nullptr);
    ~TKvoSongSearchSongLinksGroupItem() override;

    std::unique_ptr<TKvoOnlineSongLinkDataItem> Result;

    // On a list: a new group owned by the list, appended.
    TKvoSongSearchSongLinksGroupItem* AddGroupItem();
    TKvoSongSearchSongLinksGroupItem* GetGroupItem(int Index) const {
        return dynamic_cast<TKvoSongSearchSongLinksGroupItem*>(GetItem(Index));
    }

    // The base part and Result, then the target's groups are replaced by
    // copies of this one's.
    void AssignTo(TUltraComponent* Target) const override;
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};
