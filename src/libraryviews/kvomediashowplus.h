#pragma once
// The view adapters of the library list browser. The browser answers none
// of the list's questions itself: the adapter of the current view mode
// counts groups and rows, lays them out (group blocks of a title band, an
// optional album block, a column-header line and song rows), caches the
// group blocks' rectangles in the library items, paints them and handles
// the catalog button of group headers. Rows are evenly spaced, so a row's
// rectangle is reckoned from its group's when asked for: laying out,
// painting or hit-testing a group of many thousand rows costs the rows in
// view.
//
// TKvoStandardShowPlus is the group-and-rows geometry every view shares;
// a view names its groups and its rows.
#include <QRect>
#include <memory>
#include <vector>

#include "layers/kvolayout.h"
#include "layers/ultralistshowobject.h"
#include "layers/ultrascrollbuttonsbar.h"
#include "libraryviews/kvomediashowex.h"

class TKvoMediaBrowserPlusShow;
class TKvoMediaManager;
class TKvoMediaShowResource;
class TKvoSongItem;
class TKvoFileItem;

class TKvoItemsShowParams : public TUltraItemObject {
public:
    explicit TKvoItemsShowParams(TUltraComponent* Owner = nullptr);
    ~TKvoItemsShowParams() override;

    int CurrentGroup = -1;
    std::unique_ptr<TUltraClientArea> SongsArea;
    int ShowTop = 0;
    int ItemsShowTop = 0;
    int ItemsTitleLeftMargin = 20;
    int TitleTextTop = 0;
    std::unique_ptr<TUltraFont> ItemsTitleFont;
    int ItemsTitleHeight = 50;
    std::unique_ptr<TKvoLayout> HeaderLayout;
    std::unique_ptr<TUltraFont> ItemsInfoFont;
    TColor32 ItemsBkColor = 0xFFDFDFDF, ItemsFocusBkColor = 0xFFD0D0FF;
    TColor32 ItemsTitleBkColor = 0xFFEFEFEF, ItemsTitleFocusBkColor = 0xFFFFFFFF;
    // The list's ground below and between the blocks, and the catalog
    // buttons' text.
    TColor32 BackgroundColor = 0xFFEEEEEE, CatalogButtonsFontColor = 0x00800000;
    std::unique_ptr<TUltraMargin> ItemsBorder;
    int SongHeaderHeight = 24;
    int AlbumSize = 120;
    int AlbumLeftMargin = 32, AlbumBorderWidth = 20, AlbumTopMargin = 20;
    QRect TitleRect, SongHeaderRect, AlbumRect;  // inclusive

    void LoadFormats();
    virtual void InitHeaderLayout();
};

class TKvoBaseItemShowParams : public TUltraItemObject {
public:
    explicit TKvoBaseItemShowParams(TUltraComponent* Owner = nullptr);
    ~TKvoBaseItemShowParams() override;

    int RowIndent = 32;
    int RowHeight = 26;
    int RowGap = 0;
    int CurrentRow = -1;
    std::unique_ptr<TKvoLayout> RowLayout;

    virtual void InitRowLayout();
};

class TKvoMediaShowPlusObject : public TUltraItemObject {
public:
    explicit TKvoMediaShowPlusObject(TUltraComponent* Owner = nullptr);
    ~TKvoMediaShowPlusObject() override;

    TKvoMediaBrowserPlusShow* Browser = nullptr;
    TKvoMediaManager* MediaManager = nullptr;
    TUltraListShowObject* ShowObject = nullptr;
    TUltraListShowItemObject* ShowItemObject = nullptr;
    TKvoMediaShowResource* Res = nullptr;
    std::unique_ptr<TKvoMediaSongShowEx> SongShow;
    std::unique_ptr<TKvoMediaAlbumsShowEx> AlbumShow;
    std::unique_ptr<TUltraListShowItemData> ItemData;
    std::unique_ptr<TUltraScrollButtonsBar> CatalogButtons;
    bool CatalogButtonsUsed = true;
    int CatalogButtonDownIndex = -1;
    std::unique_ptr<TUltraListShowItemData> MouseItemData;
    std::unique_ptr<TKvoItemsShowParams> ItemsParams;
    std::unique_ptr<TKvoBaseItemShowParams> ItemParams;

    virtual void InitPainter(TKvoMediaShowExObject* Painter);
    virtual int GetCurrentGroupIndex();
    virtual bool IsCurrentItemSelected();
    virtual bool IsRectShown(const QRect& Rect);
    virtual int GetLevelCount() { return 0; }
    virtual int GetChildCount(int Level, int ParentIndex, int Index) { return 0; }
    virtual void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) { Rect = QRect(); }
    virtual void SaveItemRect(int Level, int ParentIndex, int Index) {}
    virtual TKvoSongItem* GetSong(int Level, int ParentIndex, int Index) { return nullptr; }
    // The file a row stands for (the folder view's rows), or nullptr.
    virtual TKvoFileItem* GetFile(int Level, int ParentIndex, int Index) { return nullptr; }
    virtual int GetSongCount(int Level, int ParentIndex, int Index) { return 0; }
    virtual TKvoSongItem* GetGroupSong(int Level, int ParentIndex, int Index, int SongIndex) { return nullptr; }
    virtual void BeforeLayoutItem(int Level, int ParentIndex, int Index) {}
    virtual bool LayoutCurrentItem();
    virtual bool PaintCurrentItem() { return false; }
    virtual bool ResetLayout() { return false; }
    // A view that knows its group heights without laying the groups out
    // measures the content height here and lays a group out only when its
    // rectangles are first asked for; -1 leaves the list to lay out all.
    virtual int MeasureContent() { return -1; }
    // The groups meeting the viewport of the list, from the last
    // measure; false when not measured.
    virtual bool GroupsInView(int& First, int& Last) { return false; }
    // Lays out the group of an item if the last measure has not yet.
    virtual void EnsureItemRects(int Level, int ParentIndex, int Index) {}
    // The rows of a group that may meet Area (content coordinates), from
    // the group's place alone; false when the view cannot tell.
    virtual bool ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First, int& Last) {
        return false;
    }
    virtual bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual bool MouseMove(TShiftState Shift, int X, int Y);
    virtual bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

    void SetRes(TKvoMediaShowResource* Value);
    // Reads the formats file again (another skin may be in force) and
    // forgets the layout made with the old one.
    void ReloadFormats();
    void SetCatalogButtonsUsed(bool Value);
    void BuildCatalogButtons();
    void CatalogButtonClick(TUltraComponent* Bar, TUltraScrollButtonItem* Button);
    void CatalogButtonDown(TUltraComponent* Bar, int ID);

protected:
    // Places the catalog bar over header cell 0 of the block found at
    // (X, Y); false when the point finds no item.
    bool PlaceCatalogBar(int X, int Y);
};

// The standard two-level geometry: groups of rows, an album block in the
// album views.
class TKvoStandardShowPlus : public TKvoMediaShowPlusObject {
public:
    explicit TKvoStandardShowPlus(TUltraComponent* Owner = nullptr) : TKvoMediaShowPlusObject(Owner) {}

    int GetLevelCount() override { return 2; }
    int GetChildCount(int Level, int ParentIndex, int Index) override;
    void GetItemRect(int Level, int ParentIndex, int Index, QRect& Rect) override;
    void SaveItemRect(int Level, int ParentIndex, int Index) override;
    TKvoSongItem* GetSong(int Level, int ParentIndex, int Index) override;
    TKvoFileItem* GetFile(int Level, int ParentIndex, int Index) override;
    bool LayoutCurrentItem() override;
    bool PaintCurrentItem() override;
    bool ResetLayout() override;
    int MeasureContent() override;
    bool GroupsInView(int& First, int& Last) override;
    void EnsureItemRects(int Level, int ParentIndex, int Index) override;
    bool ChildrenInView(int Level, int ParentIndex, int Index, const QRect& Area, int& First, int& Last) override;

protected:
    // What a view shows.
    virtual int GroupCount() = 0;
    // The library item group g caches its rectangles in; nullptr when missing.
    virtual TKvoMediaItemObject* GroupItem(int Group) = 0;
    virtual QString GroupTitle(int Group) = 0;
    virtual int RowCount(int Group) = 0;
    // The library item of row r of group g; nullptr when missing (the row
    // keeps its place, shown empty).
    virtual TKvoMediaItemObject* RowItem(int Group, int Row) = 0;
    virtual TKvoSongItem* RowSong(int Group, int Row) = 0;
    virtual TKvoFileItem* RowFile(int Group, int Row) { return nullptr; }
    virtual bool IsAlbumView() const { return false; }
    virtual int ExtraHeight() const { return 0; }
    // Whether a row is laid out only right after its own group.
    virtual bool RowsOnlyAfterGroup() const { return true; }
    virtual void PaintAlbumBlock(int Group, const QRect& Rect) {}
    virtual QString GroupFormat(int Group) { return QString(); }
    virtual void PaintHeaderLine(int Group, const QRect& Rect);
    virtual void PaintRow(int Group, int Row, const QRect& Rect);

    void LayoutGroup(int N);
    void LayoutRow();
    // The rectangle of row Row of a group, from the group's laid-out
    // rectangles: rows are evenly spaced under the column header.
    QRect RowRect(TKvoMediaItemObject* Group, int Row) const;
    void RestoreGroupRects(TKvoMediaItemObject* G);
    // The height of a group block of N rows (independent of where it is).
    int GroupHeight(int N) const;

private:
    bool Measured() const { return FGroupTops.size() == FGroupLaid.size() + 1 && !FGroupTops.empty(); }
    std::vector<int> FGroupTops;       // top of each group block; the content height last
    std::vector<uint32_t> FGroupLaid;  // the measure a group's rectangles were laid out in
    uint32_t FMeasure = 0;

    // Indexes of the library item layout rectangles.
    enum { rcShow = 1, rcTitle = 2, rcHeader = 3, rcAlbum = 4 };
};
