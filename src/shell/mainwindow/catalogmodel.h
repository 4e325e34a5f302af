#pragma once
// The catalog on the left of the main window: six roots (now playing,
// entertainment center, search and download, download history, media
// library, my playlists); the library root holds the seven library views,
// the playlists root the inline "new playlist" entry followed by one entry
// per playlist. Two columns: the title and the "Execute" column (a play
// mark on each playlist).
//
// Each index answers two integers in user roles, as the catalog's node data:
// its index among its siblings and the index of its root (-1 for a root).
// Only the "new playlist" entry can be edited; the text typed there is
// handed to OnNewPlaylistTitle and never stored in the model.
#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>
#include <QTreeView>
#include <array>
#include <functional>

class TUltraLangTable;

enum TKvoCatalogRoot : int {
    crPlay = 0,
    crBrowser = 1,
    crSearch = 2,
    crDownloadCenter = 3,
    crLocalMan = 4,
    crMyPlaylist = 5
};
constexpr int CatalogRootCount = 6;
constexpr int LibraryViewCount = 7;

class TKvoCatalogModel : public QAbstractItemModel {
public:
    enum Roles { NodeIndexRole = Qt::UserRole + 1, RootIndexRole };

    explicit TKvoCatalogModel(const TUltraLangTable* Lang, QObject* Parent = nullptr);

    // The playlists' titles (none before the library exists).
    std::function<QStringList()> PlaylistTitles;
    // The library page's title of view v; empty: the window's own title.
    std::function<QString(int View)> ViewTitle;
    std::function<void(const QString& Title)> OnNewPlaylistTitle;

    // Loads the root pictures from "ImageLists/Main/" below the images
    // folder; a missing file leaves its root without a picture.
    void LoadCatalogImages(const QString& ImagesPath);
    // Re-reads the playlists below the playlists root.
    void ReloadPlaylists();
    int PlaylistRowCount() const { return FPlaylistCount + 1; }

    QModelIndex RootIndex(int Root) const { return index(Root, 0); }
    QModelIndex NewPlaylistIndex() const { return index(0, 0, RootIndex(crMyPlaylist)); }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    const TUltraLangTable* FLang;
    std::array<QIcon, CatalogRootCount> FRootIcons;
    std::array<QIcon, LibraryViewCount> FViewIcons;  // the library page's own pictures
    QIcon FExecuteIcon;
    QStringList FPlaylists;
    int FPlaylistCount = 0;
};

// The catalog's tree: accepts every drag, reports drops and cancelled edits.
class TKvoCatalogTree : public QTreeView {
public:
    explicit TKvoCatalogTree(QWidget* Parent = nullptr);
    // Source: the widget the drag came from; Root and Child: the node under
    // the mouse (Root -1: none; Child -1: a root).
    std::function<void(QObject* Source, int Root, int Child)> OnDropSongs;
    std::function<void()> OnEditCancelled;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
};
