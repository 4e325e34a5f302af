/*
 * Answers Qt's item-model calls for a two-level tree of six fixed roots, and gives the tree view
 * its wrapping captions, hover expansion and drop reports. No node objects exist: an index carries
 * its root in its internal id, and data() looks texts and icons up from tables, the language table
 * and callbacks when the view asks. The playlist titles are a copy that changes only in
 * ReloadPlaylists, which keeps the row count in step with the announced insertions and removals.
 * Typed titles, drops and cancelled edits leave through std::function members, each tested before
 * it is called.
 */
#include "shell/mainwindow/catalogmodel.h"

#include "foundation/ultralangtable.h"

#include <QAbstractItemDelegate>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {
// The order follows TKvoCatalogRoot, as in kRootImages, because data() uses a root's row as the
// subscript.
const char* const kRootKeys[CatalogRootCount] = {"Title_Play",           "Title_Browser",  "Title_Search",
                                                 "Title_DownloadCenter", "Title_LocalMan", "Title_MyPlaylist"};
const char* const kRootImages[CatalogRootCount] = {"CatalogTree_Playlist16.bmp", "CatalogTree_Browser16.bmp",
                                                   "CatalogTree_Search16.bmp",   "CatalogTree_DownloadCenter16.bmp",
                                                   "CatalogTree_LocalMan16.bmp", "CatalogTree_MyPlaylist16.bmp"};
// The library page's pictures of its views, in show-type order.
const char* const kViewImages[LibraryViewCount] = {"ilCatalog_Folders.bmp",       "ilCatalog_Artists.bmp",
                                                   "ilCatalog_CombineAlbums.bmp", "ilCatalog_Genres.bmp",
                                                   "ilCatalog_Playlists.bmp",     "ilCatalog_MyHabits.bmp",
                                                   "ilCatalog_Search.bmp"};
// Fallback captions, used when ViewTitle is unset or answers with an empty string; the order
// matches kViewImages because the view's row picks from both.
const char* const kViewKeys[LibraryViewCount] = {"View_Folders",   "View_Artists",  "View_CombineAlbums", "View_Genres",
                                                 "View_Playlists", "View_MyHabits", "View_Search"};
}  // namespace

TKvoCatalogModel::TKvoCatalogModel(const TUltraLangTable* Lang, QObject* Parent)
    : QAbstractItemModel(Parent), FLang(Lang) {}

void TKvoCatalogModel::LoadCatalogImages(const QString& ImagesPath) {
    const QString folder = ImagesPath + QStringLiteral("ImageLists/Main/");
    for (int i = 0; i < CatalogRootCount; ++i) {
        const QString file = folder + QLatin1String(kRootImages[i]);
        // A missing file stores an empty icon instead of skipping the slot, so a second call with
        // another folder keeps no picture from the first.
        FRootIcons[static_cast<size_t>(i)] = QFile::exists(file) ? QIcon(QPixmap(file)) : QIcon();
    }
    for (int i = 0; i < LibraryViewCount; ++i) {
        const QString file = ImagesPath + QStringLiteral("ImageLists/") + QLatin1String(kViewImages[i]);
        FViewIcons[static_cast<size_t>(i)] = QFile::exists(file) ? QIcon(QPixmap(file)) : QIcon();
    }
    const QString execute = folder + QStringLiteral("CatalogTree_Execute16.bmp");
    FExecuteIcon = QFile::exists(execute) ? QIcon(QPixmap(execute)) : QIcon();
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(CatalogRootCount - 1, 1));
}

// Replaces the playlist rows in two announced steps instead of a model reset, which would collapse
// the tree. Row 0, the new-playlist entry, stays throughout; three playlists take rows 1 to 3.
void TKvoCatalogModel::ReloadPlaylists() {
    const QModelIndex root = RootIndex(crMyPlaylist);
    if (FPlaylistCount > 0) {
        beginRemoveRows(root, 1, FPlaylistCount);
        // rowCount() reads FPlaylistCount, so the list and the count must change together between
        // the begin and end calls.
        FPlaylists.clear();
        FPlaylistCount = 0;
        endRemoveRows();
    }
    const QStringList titles = PlaylistTitles ? PlaylistTitles() : QStringList();
    // With no titles the range would run from 1 to 0, which beginInsertRows does not accept.
    if (!titles.isEmpty()) {
        beginInsertRows(root, 1, int(titles.size()));
        FPlaylists = titles;
        FPlaylistCount = int(titles.size());
        endInsertRows();
    }
}

QModelIndex TKvoCatalogModel::index(int Row, int Column, const QModelIndex& Parent) const {
    // rowCount() checks the parent too: a leaf or a column 1 parent has 0 rows, so no Row passes.
    if (Column < 0 || Column > 1 || Row < 0 || Row >= rowCount(Parent)) return {};
    // The internal id is 0 for a root, its root + 1 for a child.
    return createIndex(Row, Column, Parent.isValid() ? quintptr(Parent.row() + 1) : quintptr(0));
}

QModelIndex TKvoCatalogModel::parent(const QModelIndex& Child) const {
    if (!Child.isValid() || Child.internalId() == 0) return {};
    // Undoes the + 1 of index(): a library view has id 5, so its parent is row 4, crLocalMan, in
    // column 0 with id 0, equal to RootIndex(crLocalMan).
    return createIndex(int(Child.internalId()) - 1, 0, quintptr(0));
}

int TKvoCatalogModel::rowCount(const QModelIndex& Parent) const {
    if (!Parent.isValid()) return CatalogRootCount;
    // Children are leaves, and by Qt's convention only column 0 carries children.
    if (Parent.internalId() != 0 || Parent.column() != 0) return 0;
    if (Parent.row() == crLocalMan) return LibraryViewCount;
    // The extra row is the new-playlist entry, which is there even without playlists.
    if (Parent.row() == crMyPlaylist) return FPlaylistCount + 1;
    return 0;
}

int TKvoCatalogModel::columnCount(const QModelIndex&) const { return 2; }

QVariant TKvoCatalogModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    const bool isRoot = Index.internalId() == 0;
    // The third playlist, for example, has row 3 and id 6, which gives root 5 and the title
    // FPlaylists[2].
    const int root = isRoot ? Index.row() : int(Index.internalId()) - 1;
    const int row = Index.row();
    if (Role == NodeIndexRole) return row;
    if (Role == RootIndexRole) return isRoot ? -1 : root;
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) {
        if (Index.column() != 0) return {};
        if (isRoot) return FLang->GetText(QLatin1String(kRootKeys[row]));
        if (root == crLocalMan) {
            const QString own = ViewTitle ? ViewTitle(row) : QString();
            return own.isEmpty() ? FLang->GetText(QLatin1String(kViewKeys[row])) : own;
        }
        // The edit role answers with an empty string so that the editor opens blank instead of
        // holding the prompt as text to delete.
        if (row == 0)
            return Role == Qt::EditRole ? QString() : FLang->GetText(QStringLiteral("Title_CreateNewPlaylist"));
        return row - 1 < FPlaylists.size() ? FPlaylists[row - 1] : QString();
    }
    if (Role == Qt::DecorationRole) {
        if (Index.column() == 0) {
            if (isRoot) return FRootIcons[static_cast<size_t>(row)];
            if (root == crLocalMan) return row < LibraryViewCount ? FViewIcons[static_cast<size_t>(row)] : QIcon();
            // Only children of the playlists root get here, since no other root but the library
            // has any; the new-playlist entry and the playlists share their root's picture.
            return FRootIcons[crMyPlaylist];
        }
        if (!isRoot && root == crMyPlaylist && row >= 1) return FExecuteIcon;
        return {};
    }
    if (Role == Qt::ToolTipRole && Index.column() == 0) return data(Index, Qt::DisplayRole);
    return {};
}

// Hands over the trimmed text, even when it is empty, and returns false because no model data
// changed. Index is not used after the callback, which may replace the playlist rows.
bool TKvoCatalogModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (Role != Qt::EditRole || Index != NewPlaylistIndex()) return false;
    // Nothing is stored: the entry keeps its own text, the library makes the
    // playlist and the catalog re-reads the list.
    if (OnNewPlaylistTitle) OnNewPlaylistTitle(Value.toString().trimmed());
    return false;
}

Qt::ItemFlags TKvoCatalogModel::flags(const QModelIndex& Index) const {
    // The invalid index stands for the empty area below the rows, so a drop is allowed there as
    // well.
    if (!Index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Without this flag the view refuses to open an editor, even when edit() is called from code.
    if (Index == NewPlaylistIndex()) f |= Qt::ItemIsEditable;
    return f;
}

QVariant TKvoCatalogModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    return FLang->GetText(Section == 0 ? QStringLiteral("Title_CatalogColumn") : QStringLiteral("Title_ExecuteColumn"));
}

namespace {
// A caption too long for the catalog's width in the interface language
// goes on over a second line (the row grows) instead of being cut: the
// rows' heights are asked for the width the caption really has there.
class TWrappingCaptions final : public QStyledItemDelegate {
public:
    explicit TWrappingCaptions(QTreeView* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem option = Option;
        if (Index.column() == 0) {
            // Root decoration shifts the roots by one indentation step and each ancestor adds
            // another. With an indentation of 12, a child has depth 2, so a 180 pixel column
            // leaves 156 for its caption.
            int depth = FTree->rootIsDecorated() ? 1 : 0;
            for (QModelIndex p = Index.parent(); p.isValid(); p = p.parent()) ++depth;
            // A valid rectangle: the style wraps only within one.
            option.rect = QRect(0, 0, std::max(1, FTree->header()->sectionSize(0) - depth * FTree->indentation()),
                                std::max(1, option.rect.height()));
            option.features |= QStyleOptionViewItem::WrapText;
        }
        return QStyledItemDelegate::sizeHint(option, Index);
    }

private:
    QTreeView* FTree;
};
}  // namespace

TKvoCatalogTree::TKvoCatalogTree(QWidget* Parent) : QTreeView(Parent) {
    setItemDelegate(new TWrappingCaptions(this));
    setWordWrap(true);
    // Uniform heights would apply one row's height to all rows and cut the captions that wrap.
    setUniformRowHeights(false);
    // The captions' wrapping follows the caption column's width: the rows
    // are measured anew when it changes.
    connect(header(), &QHeaderView::sectionResized, this, [this](int Section, int Old, int New) {
        // The delayed layout merges the many resize signals of one drag or window resize into
        // fewer passes.
        if (Section == 0 && Old != New) scheduleDelayedItemsLayout();
    });
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setMouseTracking(true);
    // No click or key opens an editor; only a direct edit() call does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Connected to the delegate installed above, so a delegate set later would need this
    // connection again. Escape closes the editor with RevertModelCache, while a committed title
    // does not.
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint Hint) {
                if (Hint == QAbstractItemDelegate::RevertModelCache && OnEditCancelled) OnEditCancelled();
            });
}

void TKvoCatalogTree::dragEnterEvent(QDragEnterEvent* Event) { Event->acceptProposedAction(); }

void TKvoCatalogTree::dragMoveEvent(QDragMoveEvent* Event) {
    // A node opens while a drag hovers over it.
    const QModelIndex at = indexAt(Event->position().toPoint());
    // Column 0 is asked because an index in column 1 has no children.
    if (at.isValid() && model()->hasChildren(at.siblingAtColumn(0))) expand(at.siblingAtColumn(0));
    Event->acceptProposedAction();
}

void TKvoCatalogTree::dropEvent(QDropEvent* Event) {
    const QModelIndex at = indexAt(Event->position().toPoint());
    int root = -1, child = -1;
    // Without this test, a drop on the empty area would read the empty QVariant as 0 and be
    // reported as root 0; instead both numbers stay -1.
    if (at.isValid()) {
        const int r = at.data(TKvoCatalogModel::RootIndexRole).toInt();
        // A root answers -1 for its own root, so its row is the root number and child stays -1.
        // The second playlist gives root 5 and child 2.
        if (r < 0) root = at.row();
        else {
            root = r;
            child = at.row();
        }
    }
    Event->acceptProposedAction();
    // The source is null when the drag comes from another application.
    if (OnDropSongs) OnDropSongs(Event->source(), root, child);
}

void TKvoCatalogTree::mouseMoveEvent(QMouseEvent* Event) {
    // The tree takes the focus when the mouse moves over it.
    if (!hasFocus() && state() != QAbstractItemView::EditingState) setFocus(Qt::MouseFocusReason);
    QTreeView::mouseMoveEvent(Event);
}
