// The main window's catalog.
#include "shell/mainwindow/catalogpanel.h"

#include "foundation/ultralangtable.h"
#include "widgets/fmglobalresource.h"
#include "widgets/standardicons.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The icon leaves 5 pixels on each side: a 20 pixel button shows a 10 pixel icon, a 24 pixel one
// 14. The object name lets RetranslateTexts find a button again.
QToolButton* CatalogToolButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon, int Size) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setIcon(LazyStandardIcon(Icon));
    b->setIconSize(QSize(Size - 10, Size - 10));
    b->setFixedSize(Size, Size);
    b->setAutoRaise(true);
    return b;
}
}  // namespace

// Builds the header, the tree and the empty narrow bar, and wires the tree's callbacks. The menus
// and actions stay null until CreateMenus, which must run before the first right-click; the title
// and the hide button's hint stay empty until RetranslateTexts.
TKvoCatalogPanel::TKvoCatalogPanel(TUltraLangTable& Lang, QWidget* Parent) : QWidget(Parent), FLang(Lang) {
    setObjectName(QStringLiteral("pnlCatalogCenter"));
    auto* catalogColumn = new QVBoxLayout(this);
    catalogColumn->setContentsMargins(0, 0, 0, 0);
    catalogColumn->setSpacing(0);
    pnlCatalogHeader = new QWidget(this);
    pnlCatalogHeader->setObjectName(QStringLiteral("pnlCatalogHeader"));
    auto* header = new QHBoxLayout(pnlCatalogHeader);
    header->setContentsMargins(4, 0, 0, 0);
    auto* catalogTitle = new QLabel(pnlCatalogHeader);
    catalogTitle->setObjectName(QStringLiteral("lbCatalogTitle"));
    auto* hide = CatalogToolButton(pnlCatalogHeader, "btnHideCatalog", QStyle::SP_ArrowLeft, 20);
    header->addWidget(catalogTitle, 1);
    header->addWidget(hide);
    pnlCatalog = new QWidget(this);
    pnlCatalog->setObjectName(QStringLiteral("pnlCatalog"));
    auto* catalogBox = new QVBoxLayout(pnlCatalog);
    catalogBox->setContentsMargins(0, 0, 0, 0);
    treeCatalog = new TKvoCatalogTree(pnlCatalog);
    treeCatalog->setObjectName(QStringLiteral("treeCatalog"));
    CatalogModel = new TKvoCatalogModel(&Lang, treeCatalog);
    // The model comes before the header settings below, because the calls for sections 0 and 1
    // need those sections to exist.
    treeCatalog->setModel(CatalogModel);
    treeCatalog->setHeaderHidden(true);
    treeCatalog->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeCatalog->setRootIsDecorated(true);
    treeCatalog->setIndentation(12);
    // Otherwise the last section would take the spare width; the caption column stretches instead,
    // and the play mark keeps its 20 pixels.
    treeCatalog->header()->setStretchLastSection(false);
    treeCatalog->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeCatalog->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    treeCatalog->header()->resizeSection(1, 20);
    treeCatalog->setContextMenuPolicy(Qt::CustomContextMenu);
    catalogBox->addWidget(PlaceWithSkinScrollBars(treeCatalog, pnlCatalog, "sbvbCatalog", "sbhbCatalog"));
    pnlMiniCatalogList = new QWidget(this);
    pnlMiniCatalogList->setObjectName(QStringLiteral("pnlMiniCatalogList"));
    catalogColumn->addWidget(pnlCatalogHeader);
    // Both this panel and the narrow bar have stretch 1, so whichever one is visible fills the
    // height below the header.
    catalogColumn->addWidget(pnlCatalog, 1);
    catalogColumn->addWidget(pnlMiniCatalogList, 1);

    connect(hide, &QToolButton::clicked, this, &TKvoCatalogPanel::HideCatalogRequested);
    connect(treeCatalog, &QTreeView::clicked, this, [this](const QModelIndex& i) {
        // Directly connected slots run inside the emit below, so the wait cursor covers their
        // work. Override cursors stack, so each one set needs exactly one restore, on the
        // exception path too.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            // A playlist's "Execute" column plays it.
            if (i.column() == 1 && i.data(TKvoCatalogModel::RootIndexRole).toInt() == crMyPlaylist && i.row() >= 1) {
                // FocusedPlaylist works from the current index, so the clicked row is made current
                // before it is asked.
                treeCatalog->setCurrentIndex(i.siblingAtColumn(0));
                if (const int playlist = FocusedPlaylist(); playlist >= 0) emit PlaylistPlayRequested(playlist);
            } else {
                emit NodeClicked(i.siblingAtColumn(0));
            }
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    });
    CatalogModel->OnNewPlaylistTitle = [this](const QString& Title) { NewPlaylistTitleEntered(Title); };
    // Songs left waiting after a cancelled edit would otherwise end up on the next playlist the
    // user titles.
    treeCatalog->OnEditCancelled = [this] { FDraggedSongs.clear(); };
    treeCatalog->OnDropSongs = [this](QObject* Source, int Root, int Child) {
        DropSongsOnPlaylist(Source, Root, Child);
    };
    connect(treeCatalog, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const QModelIndex at = treeCatalog->indexAt(Pos);
        // The row under the mouse becomes current first, since PrepareCatalogMenu works from the
        // focused node. A right-click on the empty area keeps the current node.
        if (at.isValid()) treeCatalog->setCurrentIndex(at.siblingAtColumn(0));
        // The position of this signal is in viewport coordinates for a scroll area, so the
        // viewport does the mapping.
        if (PrepareCatalogMenu()) pmCatalogFunc->popup(treeCatalog->viewport()->mapToGlobal(Pos));
    });
}

QString TKvoCatalogPanel::Text(const char* Key) const { return FLang.GetText(QLatin1String(Key)); }

void TKvoCatalogPanel::CreateMenus() {
    auto action = [this](const char* Name, const char* Key) {
        auto* a = new QAction(Text(Key), this);
        a->setObjectName(QLatin1String(Name));
        return a;
    };
    actPlayPlaylistSongs = action("actPlayPlaylistSongs", "Act_PlayPlaylistSongs");
    actDeleteMyPlaylist = action("actDeleteMyPlaylist", "Act_DeleteMyPlaylist");
    actAddSongsToMyPlaylist = action("actAddSongsToMyPlaylist", "Act_AddSongsToMyPlaylist");
    // Each action is paired with the signal it sends, so one lambda below can serve all three.
    const std::pair<QAction*, void (TKvoCatalogPanel::*)(int)> commands[3] = {
        {actPlayPlaylistSongs, &TKvoCatalogPanel::PlaylistPlayRequested},
        {actDeleteMyPlaylist, &TKvoCatalogPanel::PlaylistDeleteRequested},
        {actAddSongsToMyPlaylist, &TKvoCatalogPanel::AddFilesToPlaylistRequested}};
    for (const auto& command : commands) {
        // Copied because the table is a local that is gone by the time an action triggers.
        const auto request = command.second;
        connect(command.first, &QAction::triggered, this, [this, request] {
            // The playlist is looked up when the action triggers, not when the menu opens, so a
            // focus or list that has changed since is respected.
            if (const int playlist = FocusedPlaylist(); playlist >= 0) emit(this->*request)(playlist);
        });
    }
    pmCatalogFunc = new QMenu(this);
    pmCatalogFunc->setObjectName(QStringLiteral("pmCatalogFunc"));
    // The section's action serves as the menu's heading; PrepareCatalogMenu sets its text each
    // time.
    miCatalogFuncTitle = pmCatalogFunc->addSection(QString());
    pmCatalogFunc->addAction(actPlayPlaylistSongs);
    pmCatalogFunc->addAction(actDeleteMyPlaylist);
    pmCatalogFunc->addAction(actAddSongsToMyPlaylist);
    pmCatalogList = new QMenu(this);
    pmCatalogList->setObjectName(QStringLiteral("pmCatalogList"));
}

// Fills the narrow bar from top to bottom in the order of the miniButton calls: show, menu, then
// one button per entry of Pages. It puts a new layout on the bar, so it is meant to run once.
void TKvoCatalogPanel::CreateMiniBar(const QList<TMiniPage>& Pages) {
    auto* mini = new QVBoxLayout(pnlMiniCatalogList);
    mini->setContentsMargins(0, 0, 0, 0);
    mini->setSpacing(2);
    auto miniButton = [this, mini](const char* Name, QStyle::StandardPixmap Icon, const char* Hint) {
        QToolButton* b = CatalogToolButton(pnlMiniCatalogList, Name, Icon, 24);
        b->setToolTip(Text(Hint));
        mini->addWidget(b);
        return b;
    };
    QToolButton* show = miniButton("btnShowCatalog", QStyle::SP_ArrowRight, "Hint_ShowCatalog");
    connect(show, &QToolButton::clicked, this, &TKvoCatalogPanel::ShowCatalogRequested);
    QToolButton* menuButton = miniButton("btnShowCatalogMenu", QStyle::SP_ArrowDown, "Hint_CatalogMenu");
    // The point (0, height) is the button's lower left corner, so the menu opens just below it.
    // pmCatalogList is read at the click, by which time CreateMenus must have run.
    connect(menuButton, &QToolButton::clicked, this,
            [this, menuButton] { pmCatalogList->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
    for (const TMiniPage& p : Pages) {
        QToolButton* b = miniButton(p.Name, p.Icon, p.HintKey);
        // The page number is captured by value because p refers to a list element that need not
        // outlive this call.
        connect(b, &QToolButton::clicked, this, [this, page = p.Page] { emit PageChosen(page); });
    }
    mini->addStretch(1);
}

// The label and the button are locals of the constructor, so they are found by object name;
// renaming either there would silently leave its text unset.
void TKvoCatalogPanel::RetranslateTexts() {
    if (auto* l = findChild<QLabel*>(QStringLiteral("lbCatalogTitle"))) l->setText(Text("Title_Catalog"));
    if (auto* b = findChild<QToolButton*>(QStringLiteral("btnHideCatalog"))) b->setToolTip(Text("Hint_HideCatalog"));
}

// Returns a zero-based playlist number: row 3 below the playlists root is playlist 2, and row 0,
// the new-playlist entry, gives -1.
int TKvoCatalogPanel::FocusedPlaylist() const {
    const QModelIndex at = treeCatalog->currentIndex();
    if (!at.isValid() || at.data(TKvoCatalogModel::RootIndexRole).toInt() != crMyPlaylist || at.row() < 1) return -1;
    // The provider is asked again instead of the model's copy, so a row whose playlist has gone
    // since the last reload gives -1.
    const QStringList titles = CatalogModel->PlaylistTitles ? CatalogModel->PlaylistTitles() : QStringList();
    return at.row() - 1 < titles.size() ? at.row() - 1 : -1;
}

void TKvoCatalogPanel::UpdateCatalogActions() {
    const bool playlist = FocusedPlaylist() >= 0;
    actPlayPlaylistSongs->setEnabled(playlist);
    actDeleteMyPlaylist->setEnabled(playlist);
    actAddSongsToMyPlaylist->setEnabled(playlist);
}

bool TKvoCatalogPanel::PrepareCatalogMenu() {
    UpdateCatalogActions();
    miCatalogFuncTitle->setText(QString());
    // Everything is hidden first, so a node that is not a playlist shows none of the commands left
    // from an earlier menu.
    for (QAction* a : {actPlayPlaylistSongs, actDeleteMyPlaylist, actAddSongsToMyPlaylist}) a->setVisible(false);
    const int playlist = FocusedPlaylist();
    if (playlist >= 0) {
        for (QAction* a : {actPlayPlaylistSongs, actDeleteMyPlaylist, actAddSongsToMyPlaylist}) a->setVisible(true);
        // Calling the provider without a test is possible here because FocusedPlaylist returns 0
        // or more only when it is set and the number is in range.
        miCatalogFuncTitle->setText(Text("CatalogFuncTitle_MyPlaylist").arg(CatalogModel->PlaylistTitles()[playlist]));
    }
    return true;
}

void TKvoCatalogPanel::PlaylistsChanged() {
    CatalogModel->ReloadPlaylists();
    // Only playlists use the "Execute" column: every other title takes the
    // whole row.
    for (int r = 0; r < CatalogRootCount; ++r) treeCatalog->setFirstColumnSpanned(r, QModelIndex(), true);
    for (int v = 0; v < LibraryViewCount; ++v)
        treeCatalog->setFirstColumnSpanned(v, CatalogModel->RootIndex(crLocalMan), true);
    // Only row 0 is spanned here. The playlists from row 1 on keep both columns, as a spanned row
    // would hide the play mark and leave it no place to click.
    treeCatalog->setFirstColumnSpanned(0, CatalogModel->RootIndex(crMyPlaylist), true);
}

void TKvoCatalogPanel::StartNewPlaylistEditing() {
    // The editor is laid over the entry's row, which has no place on screen while its root is
    // collapsed.
    treeCatalog->expand(CatalogModel->RootIndex(crMyPlaylist));
    const QModelIndex entry = CatalogModel->NewPlaylistIndex();
    treeCatalog->setCurrentIndex(entry);
    // The edit ends later, either in the model's setData, which leads to NewPlaylistTitleEntered,
    // or in OnEditCancelled.
    treeCatalog->edit(entry);
}

void TKvoCatalogPanel::NewPlaylistTitleEntered(const QString& Title) {
    // An empty title requests nothing, and the waiting songs are dropped with it. The signal goes
    // out before the list is cleared, because it passes the list by reference.
    if (!Title.isEmpty()) emit NewPlaylistRequested(Title, FDraggedSongs);
    FDraggedSongs.clear();
    // Comes after the signal, so that a playlist made by a directly connected slot is among the
    // titles read again.
    PlaylistsChanged();
    // Told once, as the catalog's other messages are: the same words in a
    // second balloon beside the tree at the same moment only hid the tree.
    emit Notice(Text("Prompt_DragSongItemsToPlaylist"));
}

// Sends songs to an existing playlist at once, or holds them and opens the new-playlist entry.
// Apart from the library views, a song drop on any other node or on the empty area starts a new
// playlist.
void TKvoCatalogPanel::DropSongsOnPlaylist(QObject* Source, int Root, int Child) {
    if (Root == crLocalMan && Child >= 0) return;  // library views take no drop
    // For the playlists root, 0 is the new-playlist entry and 3 is playlist 2; -1 stands for every
    // other place.
    const int index = Root == crMyPlaylist ? Child : -1;
    // The songs are kept as ids: a library change before the title is typed
    // can never leave the list pointing at a freed song.
    if (!fmGlobalResource || !fmGlobalResource->IsSongDragSource(Source)) return;
    // Cleared only after the source check, so a drag that is not from a song list leaves songs
    // already waiting for a title alone.
    FDraggedSongs.clear();
    // Each list answers for its own rows: the library page's song list,
    // the now-playing list, the finished downloads.
    if (DraggedSongIdsOf) FDraggedSongs = DraggedSongIdsOf(Source);
    if (FDraggedSongs.isEmpty()) return;
    if (index > 0) {
        const QStringList titles = CatalogModel->PlaylistTitles ? CatalogModel->PlaylistTitles() : QStringList();
        // A row past the current titles sends nothing, and the songs are still forgotten below.
        if (index - 1 < titles.size()) emit SongsDroppedOnPlaylist(index - 1, FDraggedSongs);
        FDraggedSongs.clear();
        return;
    }
    // FDraggedSongs stays filled from here until the title is entered or the edit is cancelled.
    StartNewPlaylistEditing();
    emit Notice(Text("Prompt_EditNewPlaylist"));
}

#include "moc_catalogpanel.cpp"
