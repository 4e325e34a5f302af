#pragma once
// The seven view adapters of the list browser: folders, playlists and
// genres (song blocks), albums, combined albums and local search results
// (blocks with an album block), and the listening-habits lists.
#include <functional>

#include "libraryviews/kvomediashowplus.h"

class TKvoAlbumItem;
class TKvoMyHabitsItemsObject;
class TKvoMyHabitsItemObject;

// Folder view: one block per scanned folder, one row per media file. A file
// reference that does not resolve keeps its row, which stays empty.
class TKvoDirectoryShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;
    int GetSongCount(int Level, int ParentIndex, int Index) override;
    TKvoSongItem* GetGroupSong(int Level, int ParentIndex, int Index, int SongIndex) override;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
    TKvoFileItem* RowFile(int Group, int Row) override;
};

class TKvoPlaylistsShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
};

// Genre view: a row is the genre's own song reference, so a song listed
// under two genres has a row in each.
class TKvoGenresShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
};

class TKvoAlbumsShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;
    int GetSongCount(int Level, int ParentIndex, int Index) override;
    TKvoSongItem* GetGroupSong(int Level, int ParentIndex, int Index, int SongIndex) override;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
    bool IsAlbumView() const override { return true; }
    void PaintAlbumBlock(int Group, const QRect& Rect) override;
};

class TKvoCombineAlbumsShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;
    int GetSongCount(int Level, int ParentIndex, int Index) override;
    TKvoSongItem* GetGroupSong(int Level, int ParentIndex, int Index, int SongIndex) override;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
    bool IsAlbumView() const override { return true; }
    int ExtraHeight() const override { return 6; }
    void PaintAlbumBlock(int Group, const QRect& Rect) override;
};

// What the search view reads of the local searcher's album result tree:
// its album nodes (the group items), each node's album, its song result
// nodes (the row items) and each song node's library song. The library
// page binds it to the songs manager's searcher; the view reads the tree
// as it is whenever the list walks it.
struct TKvoSearchResultsAccess {
    std::function<int()> AlbumCount;
    std::function<TKvoMediaItemObject*(int Album)> AlbumNode;
    std::function<TKvoAlbumItem*(int Album)> AlbumOf;
    std::function<int(int Album)> SongCount;
    std::function<TKvoMediaItemObject*(int Album, int Song)> SongNode;
    std::function<TKvoSongItem*(int Album, int Song)> SongOf;
    bool IsSet() const { return AlbumCount && AlbumNode && AlbumOf && SongCount && SongNode && SongOf; }
};

class TKvoSongSearcher;

class TKvoSearchShowPlus : public TKvoStandardShowPlus {
public:
    using TKvoStandardShowPlus::TKvoStandardShowPlus;
    TKvoSearchResultsAccess Searcher;
    // Reads the album result tree of the library's local searcher (nullptr
    // unbinds).
    void SetSearcher(TKvoSongSearcher* Value);

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
    bool IsAlbumView() const override { return true; }
    int ExtraHeight() const override { return 6; }
    bool RowsOnlyAfterGroup() const override { return false; }
    void PaintAlbumBlock(int Group, const QRect& Rect) override;
};

class TKvoMyHabitsShowPlus : public TKvoStandardShowPlus {
public:
    explicit TKvoMyHabitsShowPlus(TUltraComponent* Owner = nullptr);
    ~TKvoMyHabitsShowPlus() override;

    std::unique_ptr<TKvoLayout> TopSongsRowLayout, TopSongsHeaderLayout, TopArtistsRowLayout, TopArtistsHeaderLayout,
        SearchHistoryRowLayout, SearchHistoryHeaderLayout;

protected:
    int GroupCount() override;
    TKvoMediaItemObject* GroupItem(int Group) override;
    QString GroupTitle(int Group) override;
    QString GroupFormat(int Group) override;
    int RowCount(int Group) override;
    TKvoMediaItemObject* RowItem(int Group, int Row) override;
    TKvoSongItem* RowSong(int Group, int Row) override;
    void PaintHeaderLine(int Group, const QRect& Rect) override;
    void PaintRow(int Group, int Row, const QRect& Rect) override;

private:
    TKvoMyHabitsItemsObject* List(int Group);
    void PaintLayoutHeader(TKvoLayout* L, const QRect& Rect, const std::vector<std::pair<int, const char*>>& Cells);
    // Fills the row and applies the row font; the shifted row rectangle.
    QRect BeginRow(TKvoLayout* L, const QRect& Rect);
    void PaintTopSongRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect);
    void PaintTopArtistRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect);
    void PaintSearchHistoryRow(TKvoMyHabitsItemObject* Entry, const QRect& Rect);
};
