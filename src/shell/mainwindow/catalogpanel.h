#pragma once
// The main window's catalog on the left: the tree of the pages, the library
// views and the user's playlists, its header, the narrow bar that stands in
// for it when it is hidden, and the playlist commands. It holds no page:
// what the user asks for goes out as a signal, which the window routes
// (CreateControls); the playlists' titles and the songs a drag carries are
// asked of the window through the two providers it sets. Everything here
// runs on the main thread.
#include "shell/mainwindow/catalogmodel.h"

#include <QList>
#include <QStyle>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class TUltraLangTable;

class TKvoCatalogPanel final : public QWidget {
    Q_OBJECT

public:
    // Lang gives the texts; it outlives the panel (the window's own table).
    TKvoCatalogPanel(TUltraLangTable& Lang, QWidget* Parent);

    QWidget* pnlCatalogHeader = nullptr;
    QWidget* pnlCatalog = nullptr;
    QWidget* pnlMiniCatalogList = nullptr;
    TKvoCatalogTree* treeCatalog = nullptr;
    TKvoCatalogModel* CatalogModel = nullptr;
    // Made by CreateMenus (with the window's other menus).
    QMenu* pmCatalogFunc = nullptr;
    QMenu* pmCatalogList = nullptr;
    QAction* miCatalogFuncTitle = nullptr;
    QAction* actPlayPlaylistSongs = nullptr;
    QAction* actDeleteMyPlaylist = nullptr;
    QAction* actAddSongsToMyPlaylist = nullptr;
    void CreateMenus();
    // A page's button of the narrow bar.
    struct TMiniPage {
        int Page;
        const char* Name;
        QStyle::StandardPixmap Icon;
        const char* HintKey;
    };
    // The narrow bar: show the catalog, its menu (pmCatalogList), and a
    // button per page.
    void CreateMiniBar(const QList<TMiniPage>& Pages);
    void RetranslateTexts();

    // The songs a drop asks to put on a playlist, as ids, from the list
    // Source (empty: not a list of songs).
    std::function<QList<uint32_t>(QObject* Source)> DraggedSongIdsOf;

    // The playlist of the focused node (-1: the node is not a playlist).
    int FocusedPlaylist() const;
    // Enables the playlist commands for the focused node.
    void UpdateCatalogActions();
    // The playlist commands shown for the focused node, the menu's title
    // naming its playlist.
    bool PrepareCatalogMenu();
    // The playlists changed: the tree shows them anew.
    void PlaylistsChanged();
    // The songs dropped on the new-playlist entry, waiting for its title.
    const QList<uint32_t>& DraggedSongs() const { return FDraggedSongs; }
    // Songs dropped on a node (Root, and Child under it; -1 the root).
    void DropSongsOnPlaylist(QObject* Source, int Root, int Child);
    // The new-playlist entry opened for its title.
    void StartNewPlaylistEditing();
    void NewPlaylistTitleEntered(const QString& Title);

signals:
    // A node clicked (its first column).
    void NodeClicked(const QModelIndex& Index);
    void PlaylistPlayRequested(int Playlist);
    void PlaylistDeleteRequested(int Playlist);
    void AddFilesToPlaylistRequested(int Playlist);
    // A new playlist titled Title, with Songs on it (none: an empty one).
    void NewPlaylistRequested(const QString& Title, const QList<uint32_t>& Songs);
    void SongsDroppedOnPlaylist(int Playlist, const QList<uint32_t>& Songs);
    void PageChosen(int Page);
    void ShowCatalogRequested();
    void HideCatalogRequested();
    // Something to tell the user.
    void Notice(const QString& Text);

private:
    QString Text(const char* Key) const;

    TUltraLangTable& FLang;
    QList<uint32_t> FDraggedSongs;
};
