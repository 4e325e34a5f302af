#pragma once
// The library list browser: a virtual list whose seven view adapters
// (combined albums, albums, folders, genres, playlists, habits, search
// results) answer every question about items, lay them out and paint them.
// It adds the current group (the group of the focused item, painted in the
// focus colours), the selection queries of the songs manager and the
// Lyric, Ring and Play events of song rows.
#include <memory>
#include <vector>

#include "libraryviews/kvomediaviews.h"

class TKvoMediaBrowserPlusShow;

class TKvoMediaBrowserPlusShowItem : public TUltraListShowItemObject {
public:
    explicit TKvoMediaBrowserPlusShowItem(TUltraComponent* Owner = nullptr);
    TKvoMediaBrowserPlusShow* Browser = nullptr;

    void SaveItemRect(int Level, int ParentIndex, int Index) override;
    void Paint() override;
    void Reset() override;
    void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) override;
    void Measure() override;
    void BeforeMeasure() override;

private:
    TKvoMediaShowPlusObject* Adapter(int Level, int ParentIndex, int Index);
};

class TKvoMediaBrowserPlusShow : public TUltraListShowObject {
public:
    explicit TKvoMediaBrowserPlusShow(TUltraComponent* Owner = nullptr);
    ~TKvoMediaBrowserPlusShow() override;

    TKvoMediaManager* MediaManager = nullptr;
    uint8_t ViewMode = 2;
    TKvoDirectoryShowPlus* DirectoryShow = nullptr;
    TKvoGenresShowPlus* GenresShow = nullptr;
    TKvoPlaylistsShowPlus* PlaylistsShow = nullptr;
    TKvoSearchShowPlus* SearchShow = nullptr;
    TKvoMyHabitsShowPlus* MyHabitsShow = nullptr;
    TKvoAlbumsShowPlus* AlbumsShow = nullptr;
    TKvoCombineAlbumsShowPlus* CombineAlbumsShow = nullptr;
    TKvoMediaShowResource* Res = nullptr;
    int CurrentGroupIndex = -1;
    TKvoMediaShowSongItemEvent OnSearchLyric, OnSetRing, OnPlaySong;

    // Modes outside 0..6 are ignored.
    void SetViewMode(int Mode);
    void SetMediaManager(TKvoMediaManager* Manager);
    void SetRes(TKvoMediaShowResource* Value);
    // Every view reads the formats file again (another skin may be in
    // force); the list is laid out and painted anew.
    void ReloadFormats();
    TKvoMediaShowPlusObject* GetShowPlus(int Mode) const;
    TKvoMediaShowPlusObject* Current() const { return GetShowPlus(ViewMode); }

    int GetSelectedSongCount(TUltraListShowSelectedItemObject* Entry);
    TKvoSongItem* GetSelectedSong(TUltraListShowSelectedItemObject* Entry);
    // The file of a selected row where the row stands for a file (the
    // folder view), or nullptr.
    TKvoFileItem* GetSelectedFile(TUltraListShowSelectedItemObject* Entry);
    TKvoSongItem* GetSelectedGroupSong(TUltraListShowSelectedItemObject* Entry, int SongIndex);

    void DoPlaySong(TUltraListShowItemData* ItemData);
    void DoSearchLyric(TUltraListShowItemData* ItemData);
    void DoSetRing(TUltraListShowItemData* ItemData);

    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool MouseMove(TShiftState Shift, int X, int Y) override;
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Realign() override;
    // The content height from the view's group heights, without laying
    // out a row; groups are laid out when they come into view or their
    // rectangles are asked for.
    int GetContentHeight() override;
    void RebuildShowScope() override;
    void UpdateShowScope() override;
    int GetChildCount(int Level, int ParentIndex, int Index) override;
    bool ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First, int& Last) override;
    int GetLevelCount() override;
    void SelectItem(int Level, int ParentIndex, int Index) override;
    // The selected songs' ids in the library's private drag format.
    QMimeData* CreateDragData() override;

private:
    TUltraListShowSelectedItemObject* EntryOrFocused(TUltraListShowSelectedItemObject* Entry) const;
    TKvoSongItem* RowSong(TUltraListShowItemData* ItemData);
    std::vector<std::unique_ptr<TKvoMediaShowPlusObject>> FAdapters;
    // The press that may end in a Lyric, Ring or Play release.
    bool FCellPressLive = false;
    int FCellPressLevel = -1, FCellPressParent = -1, FCellPressIndex = -1;
};
