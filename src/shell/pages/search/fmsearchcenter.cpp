/*
 * Builds the search page and runs its searches. A keyword reaches StartSearch, which stops and
 * clears the old search and starts the core's active manager; from then on the core's signals
 * refresh the list and set the prompt, while a one-second timer enables the result commands and
 * watches the time limits. Most commands act on the focused row: downloads meet in DownloadResult
 * and trial plays in TryPlay, and both write the new state into the result and refresh the model.
 * Result pointers belong to the running search, so the code looks them up anew instead of keeping
 * them.
 */
#include "shell/pages/search/fmsearchcenter.h"
#include "widgets/ultrapanels.h"

#include "download/downloadtargetpath.h"
#include "formats/mediacenterresource.h"
#include "foundation/apppaths.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultraexception.h"
#include "foundation/ultragraphicutils.h"
#include "foundation/ultrashell.h"
#include "foundation/ultratext.h"
#include "search/kvoautodownload.h"
#include "search/kvomultisearchman.h"
#include "search/kvoonlinesonglinkcheckers.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosearchkeywordutils.h"
#include "search/kvosearchmodules.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchmanager.h"
#include "shell/common/programclock.h"
#include "shell/common/targetfolderhistory.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corenowplaying.h"
#include "shell/core/coresearches.h"
#include "shell/core/programcore.h"
#include "shell/pages/search/fmselectmultidownload.h"
#include "shell/pages/search/searchresultmodel.h"
#include "widgets/fmglobalresource.h"
#include "widgets/fmpromptsongsprogress.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {

// Null before the shared resources exist. Callers test it and then either do nothing or fall back
// to a fixed value.
TKvoMediaPlayerSettings* Settings() { return fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr; }

// Every entry from the event loop catches, logs and goes on.
template <typename F>
void Guarded(const char* What, F&& Body) {
    // Qt does not support exceptions that leave a slot and pass through its event loop. After a
    // catch the rest of Body is skipped and nothing is rolled back, so the order of steps inside a
    // body decides what state a failure leaves.
    try {
        Body();
    } catch (const std::exception& e) {
        qWarning() << What << e.what();
    } catch (...) {
        qWarning() << What << "failed";
    }
}

// Hourglass for the length of a scope, restored also on failure.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so scopes may nest, as when a batch download stops the
    // search on its way.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The command columns show only their picture, centred in the cell.
class TIconColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The picture and text are taken out of the option first, so the style draws just the
    // background, selection and focus; the picture is then painted on top in the middle.
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem o = Option;
        initStyleOption(&o, Index);
        const QIcon icon = o.icon;
        o.icon = QIcon();
        o.features &= ~QStyleOptionViewItem::HasDecoration;
        o.text.clear();
        const QWidget* w = Option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, P, w);
        if (icon.isNull()) return;
        const QSize size = Option.decorationSize.isValid() ? Option.decorationSize : QSize(16, 16);
        // QRect::center rounds down, which the added pixel evens out. In a cell 40 wide starting
        // at 0 the centre is 19; 19 - 8 + 1 = 12, so a 16 pixel picture leaves 12 pixels on either
        // side.
        const QRect r(Option.rect.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1), size);
        icon.paint(P, r);
    }
};

// The result tree: draws the tips into the empty list, shows the hand over
// the icon columns and starts a download on a drop of its own rows.
class TResultTree : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Asked at each paint of the empty list, so the tip follows the search's state without being
    // set. Left unset, the tree paints as usual.
    std::function<QStringList()> Tip;
    // Called after a drop has been accepted; it gets no position, since it does not matter where
    // in the list the rows land.
    std::function<void()> Dropped;

protected:
    bool viewportEvent(QEvent* E) override {
        if (E->type() == QEvent::ToolTip) {
            // A text cell hints its text only when the cell cuts it; the
            // command columns hint what a click does.
            auto* he = static_cast<QHelpEvent*>(E);
            const QModelIndex i = indexAt(he->pos());
            QString hint;
            if (i.isValid()) {
                // Relies on the four command columns standing side by side in the enum, from
                // srcDownload to srcTryPlay.
                if (i.column() >= srcDownload && i.column() <= srcTryPlay) {
                    hint = i.data(Qt::ToolTipRole).toString();
                } else {
                    const QString text = i.data(Qt::DisplayRole).toString();
                    // Room for the text is the cell less 8 pixels of margin and, with a picture,
                    // its width plus 4. A cell of 80 with a 16 pixel picture leaves 80 - 8 - 20 =
                    // 52.
                    const int room =
                        visualRect(i).width() - 8 - (i.data(Qt::DecorationRole).isNull() ? 0 : iconSize().width() + 4);
                    if (fontMetrics().horizontalAdvance(text) > room) hint = text;
                }
            }
            if (hint.isEmpty()) QToolTip::hideText();
            else QToolTip::showText(he->globalPos(), hint, viewport(), visualRect(i));
            // Handled here in full; passing the event on would let the base class show its own
            // hint for the cell.
            return true;
        }
        return QTreeView::viewportEvent(E);
    }
    void paintEvent(QPaintEvent* E) override {
        if (model() && model()->rowCount() == 0 && Tip) {
            QPainter p(viewport());
            p.fillRect(viewport()->rect(), palette().base());
            QFont f = font();
            f.setPointSize(12);
            p.setFont(f);
            p.setPen(Qt::gray);
            // The margins are 16 pixels a side; the lower bounds keep a usable area when the list
            // is squeezed, so below a width of 132 the text area stays 100 wide.
            const QRect r(16, 16, std::max(100, viewport()->width() - 32), std::max(40, viewport()->height() - 32));
            p.drawText(r, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Tip().join('\n'));
            return;
        }
        QTreeView::paintEvent(E);
    }
    void dragEnterEvent(QDragEnterEvent* E) override {
        // source() is null for a drag from another program, so files and foreign rows are turned
        // away here.
        if (E->source() == this) E->acceptProposedAction();
        else E->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* E) override {
        if (E->source() == this) E->acceptProposedAction();
        else E->ignore();
    }
    void dropEvent(QDropEvent* E) override {
        // The base class is not called, so the model is not asked to move or insert rows; a drop
        // means the download command and nothing else.
        if (E->source() != this) return E->ignore();
        E->acceptProposedAction();
        if (Dropped) Dropped();
    }
};

}  // namespace

// The actions come first, because the tool bar, the menu and focusChanged use them. The core's
// signals are connected near the end, when the widgets their slots touch exist.
TfmSearchCenter::TfmSearchCenter(TKvoProgramCore& Core, TKvoPageServices& Services, QWidget* Parent)
    : QWidget(Parent),
      FCore(Core),
      FServices(Services),
      FMulti(Core.Searches().MultiSearch),
      FModules(Core.Searches().Modules) {
    setObjectName(QStringLiteral("fmSearchCenter"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    // Makes an action whose slot runs under Guarded. The name serves as object name and as the
    // text of the log line; the connection keeps the bare pointer, so it has to be a string
    // literal.
    auto mk = [this](const char* name, auto slot) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, slot, name] { Guarded(name, [&] { (this->*slot)(); }); });
        return a;
    };
    actStopSearch = mk("actStopSearch", &TfmSearchCenter::actStopSearchExecute);
    actDownload = mk("actDownload", &TfmSearchCenter::actDownloadExecute);
    actSearch = mk("actSearch", &TfmSearchCenter::actSearchExecute);
    // No menu shows the automatic download of the best match; the action
    // itself stays visible, since Qt disables a hidden action and its
    // callers could not run it.
    actLuckDownload = mk("actLuckDownload", &TfmSearchCenter::actLuckDownloadExecute);
    actDownloadAllValided = mk("actDownloadAllValided", &TfmSearchCenter::actDownloadAllValidedExecute);
    actSelectAll = mk("actSelectAll", &TfmSearchCenter::actSelectAllExecute);
    actSearchLyric = mk("actSearchLyric", &TfmSearchCenter::actSearchLyricExecute);
    actSearchRing = mk("actSearchRing", &TfmSearchCenter::actSearchRingExecute);
    actTryPlayNow = mk("actTryPlayNow", &TfmSearchCenter::actTryPlayNowExecute);
    actTryPlayAddToNowPlayings = mk("actTryPlayAddToNowPlayings", &TfmSearchCenter::actTryPlayAddToNowPlayingsExecute);
    actClearSearchResults = mk("actClearSearchResults", &TfmSearchCenter::actClearSearchResultsExecute);
    actSearchArtistBySearchResultItem =
        mk("actSearchArtistBySearchResultItem", &TfmSearchCenter::actSearchArtistBySearchResultItemExecute);
    actSearchAlbumBySearchResultItem =
        mk("actSearchAlbumBySearchResultItem", &TfmSearchCenter::actSearchAlbumBySearchResultItemExecute);
    actSearchSongBySearchResultItem =
        mk("actSearchSongBySearchResultItem", &TfmSearchCenter::actSearchSongBySearchResultItemExecute);
    actSelectTargetFolder = mk("actSelectTargetFolder", &TfmSearchCenter::actSelectTargetFolderExecute);
    actBrowserTargetFolder = mk("actBrowserTargetFolder", &TfmSearchCenter::actBrowserTargetFolderExecute);

    auto* toolbar = new UltraPanels::TUltraPanel(this);
    toolbar->setObjectName(QStringLiteral("pnlSearchToolbar"));
    auto* tb = new QHBoxLayout(toolbar);
    tb->setContentsMargins(4, 2, 4, 2);
    auto* caption = new QLabel(toolbar);
    caption->setObjectName(QStringLiteral("lbSearchResults"));
    tb->addWidget(caption);
    // A button with a default action takes its text and enabled state from it, so
    // ApplyColumnTitles and EnableResultActions need to touch just the actions.
    for (QAction* a : {actDownload, actTryPlayNow, actStopSearch}) {
        auto* b = new QToolButton(toolbar);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tb->addWidget(b);
    }
    tb->addStretch(1);
    lbValidSongLinkCount = new QLabel(toolbar);
    lbValidSongLinkCount->setObjectName(QStringLiteral("lbValidSongLinkCount"));
    tb->addWidget(lbValidSongLinkCount);
    // Where the next download lands: typed and confirmed with Enter, picked
    // from the list, or chosen in the folder dialog.
    cbTargetFolder = new QComboBox(toolbar);
    cbTargetFolder->setObjectName(QStringLiteral("cbTargetFolder"));
    cbTargetFolder->setEditable(true);
    // Confirmed text does not become a list entry by itself; the entries come from the folder
    // history through FillTargetFolders.
    cbTargetFolder->setInsertPolicy(QComboBox::NoInsert);
    cbTargetFolder->setMinimumContentsLength(18);
    cbTargetFolder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbTargetFolder->installEventFilter(this);
    cbTargetFolder->lineEdit()->installEventFilter(this);
    // activated is sent for the user's choice, not when code changes the box, so refilling the
    // list does not save a folder.
    connect(cbTargetFolder, &QComboBox::activated, this, [this] { cbTargetFolderCloseUp(); });
    tb->addWidget(cbTargetFolder);
    for (QAction* a : {actBrowserTargetFolder, actSelectTargetFolder}) {
        auto* b = new QToolButton(toolbar);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tb->addWidget(b);
    }
    box->addWidget(toolbar);
    // The status text on a line of its own under the tool bar, the page's
    // full width, wrapped when it needs more: read whole in every language
    // (it may name a folder), never cut.
    lbPrompt = new QLabel(this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbPrompt->setWordWrap(true);
    lbPrompt->setContentsMargins(6, 0, 6, 2);
    // Holds one line's height also while the prompt is empty, so the list below does not jump when
    // a text comes or goes.
    lbPrompt->setMinimumHeight(lbPrompt->fontMetrics().height() + 2);
    lbPrompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(lbPrompt);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("splSearch"));
    auto* tree = new TResultTree(split);
    treeSearchResult = tree;
    tree->setObjectName(QStringLiteral("treeSearchResult"));
    Model = new TKvoSearchResultModel(this);
    // A function instead of a pointer: the active manager is asked for at each use, and there may
    // be none.
    Model->Manager = [this] { return FMulti ? FMulti->ActiveManager() : nullptr; };
    Model->View = tree;
    tree->setModel(Model);
    tree->setIconSize(QSize(16, 16));
    // The view does not own a column delegate; the tree as parent deletes them.
    for (int c : {int(srcDownload), int(srcLyric), int(srcRing), int(srcTryPlay)})
        tree->setItemDelegateForColumn(c, new TIconColumnDelegate(tree));
    Model->IconHint = [this](const TKvoOnlineSongLinkDataItem& R, int Column) { return ResultHint(R, Column); };
    // These three are chained by bare pointers: the model points to the format images, and those
    // to the image list. LoadImages fills the list, so it comes after it is made.
    FImageList = std::make_unique<TImageList>(16, 16);
    FFormatImages = std::make_unique<TKvoMediaFormatImages>();
    FFormatImages->ImageList = FImageList.get();
    Model->FormatImages = FFormatImages.get();
    LoadImages();
    tree->setRootIsDecorated(false);
    // Lets the view measure one row and use its height for the rest, which a long result list
    // needs to stay quick.
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setMouseTracking(true);
    tree->viewport()->installEventFilter(this);
    tree->header()->setSectionsMovable(true);
    tree->header()->setSortIndicatorShown(true);
    tree->header()->setSectionsClickable(true);
    tree->setContextMenuPolicy(Qt::DefaultContextMenu);
    // In the order of the result columns; the four 40s in a row are the command columns.
    const int widths[SearchResultColumnCount] = {200, 80, 80, 40, 40, 40, 40, 60, 40, 80, 80, 80, 200};
    for (int i = 0; i < SearchResultColumnCount; ++i) tree->header()->resizeSection(i, widths[i]);
    // The results scroll by the skin's bars beside them.
    split->insertWidget(0, PlaceWithSkinScrollBars(tree, split, "sbvbSearchResult", "sbhbSearchResult"));
    tree->Tip = [this] { return QStringList{EmptyListTip()}; };
    // Lyric and ring act on the focused result: without one the main
    // window's lyric search takes the search box's text instead.
    auto focusChanged = [this] {
        // The current row decides, not the selection, as FocusedResult reads the current row too.
        const bool focused = treeSearchResult->currentIndex().isValid();
        actSearchLyric->setEnabled(focused);
        actSearchRing->setEnabled(focused);
    };
    // Both signals are needed: a model reset clears the current row without a currentChanged. The
    // selection model is the one setModel made, so a later setModel would need this connection
    // again.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, focusChanged);
    connect(Model, &QAbstractItemModel::modelReset, this, focusChanged);
    focusChanged();
    // Going through the action and not the method means that a drop or double click does nothing
    // while the command is disabled.
    tree->Dropped = [this] { actDownload->trigger(); };
    connect(tree, &QTreeView::doubleClicked, this, [this] { actDownload->trigger(); });
    connect(tree, &QTreeView::clicked, this,
            [this](const QModelIndex& i) { Guarded("column click", [&] { ColumnClicked(i); }); });
    connect(tree->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        Guarded("header click", [&] {
            // Each click turns the direction round, also when it changes the column: after an
            // ascending sort by one column, a click on another sorts by that one descending.
            Model->SortAscending = !Model->SortAscending;
            Model->SortColumn = Column;
            SortResults();
        });
    });
    pnlDownloading = new UltraPanels::TUltraPanel(split);
    pnlDownloading->setObjectName(QStringLiteral("pnlDownloading"));
    pnlDownloading->setMinimumHeight(100);
    // Empty for now; HostDownloadingPane puts its pane into this layout and gives up if there is
    // none.
    new QVBoxLayout(pnlDownloading);
    pnlDownloading->layout()->setContentsMargins(0, 0, 0, 0);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);
    box->addWidget(split, 1);

    pmSearchResult = new QMenu(this);
    pmSearchResult->addAction(actSearchLyric);
    pmSearchResult->addAction(actSearchRing);
    pmSearchResult->addSeparator();
    pmSearchResult->addAction(actTryPlayNow);
    pmSearchResult->addAction(actTryPlayAddToNowPlayings);
    pmSearchResult->addAction(actDownload);
    pmSearchResult->addAction(actStopSearch);
    pmSearchResult->addSeparator();
    pmSearchResult->addAction(actSelectAll);
    pmSearchResult->addSeparator();
    pmSearchResult->addAction(actSearchArtistBySearchResultItem);
    pmSearchResult->addAction(actSearchAlbumBySearchResultItem);
    pmSearchResult->addAction(actSearchSongBySearchResultItem);
    pmSearchResult->addSeparator();
    pmSearchResult->addAction(actClearSearchResults);
    connect(actSelectAll, &QAction::triggered, tree, &QTreeView::selectAll);

    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("tmSearch"));
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] { Guarded("search timer", [this] { SearchTimer(); }); });

    // The result commands start disabled; the first tick of a search's timer enables them.
    EnableResultActions(false);
    StopTimer();
    ApplyColumnTitles();
    PrepareResultMenu();
    SetPrompt(QString());
    FollowCore();
    FillTargetFolders();
}

// The connections are cut first, since stopping the searches below could otherwise call back into
// a half destroyed page. The stop is guarded because an exception leaving a destructor ends the
// program.
TfmSearchCenter::~TfmSearchCenter() {
    // Nothing of the core reaches the page on its way out.
    disconnect(&FCore, nullptr, this, nullptr);
    FTimer->stop();
    // The searches this page started end with it.
    Guarded("search stop", [this] { FCore.Searches().StopSearches(); });
}

// The page's connections to the core go with the page.
void TfmSearchCenter::FollowCore() {
    // The count is kept by the page, one up for each signal, and not read from the model.
    // ClearResults puts it back to 0.
    connect(&FCore, &TKvoProgramCore::SearchResultAccepted, this, [this] {
        ++FAcceptedCount;
        ShowValidCount();
    });
    connect(&FCore, &TKvoProgramCore::SearchResultsChanged, this, [this](TKvoSongSearchManager* Manager) {
        Guarded("link checked", [&] { RefreshResults(Manager, true); });
    });
    connect(&FCore, &TKvoProgramCore::SearchCompleted, this,
            [this](TKvoSongSearchManager* Manager) { Guarded("search done", [&] { SearchDone(Manager); }); });
    connect(&FCore, &TKvoProgramCore::SearchEngineFailed, this, [this] { SetPrompt(QString()); });
    // Searches stopped by anyone stop the page's clock too.
    connect(&FCore, &TKvoProgramCore::SearchesStopped, this, [this] { FTimer->stop(); });
    // The search options were read again: the speed column of the link
    // test in use shows, and the folder box shows the download folder the
    // options may have changed, where the next download goes.
    connect(&FCore, &TKvoProgramCore::SearchSettingsApplied, this, [this] {
        ApplyCheckModeColumns();
        FillTargetFolders();
    });
    connect(&FCore, &TKvoProgramCore::TargetFoldersChanged, this, [this] { FillTargetFolders(); });
}

void TfmSearchCenter::changeEvent(QEvent* E) {
    // The texts come from Lang and are set by code, so a language change has to set them again.
    if (E->type() == QEvent::LanguageChange) ApplyColumnTitles();
    QWidget::changeEvent(E);
}

// Watches two places: the folder box with its line edit, for Enter and for leaving it, and the
// result list's viewport, for the hand cursor and the context menu.
bool TfmSearchCenter::eventFilter(QObject* Watched, QEvent* E) {
    if (cbTargetFolder && (Watched == cbTargetFolder || Watched == cbTargetFolder->lineEdit())) {
        if (E->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(E)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                SetTargetFolder(cbTargetFolder->currentText());
                // Enter ends here, so the box does not act on the same key a second time.
                return true;
            }
        } else if (E->type() == QEvent::FocusOut && Watched == cbTargetFolder->lineEdit() &&
                   !cbTargetFolder->view()->isVisible()) {
            // Leaving the box without Enter drops the typed text and shows the folder in use
            // again. This waits while the drop-down list is open, since opening it can take the
            // focus before the user has picked anything.
            cbTargetFolderExit();
        }
        return QWidget::eventFilter(Watched, E);
    }
    if (Watched == treeSearchResult->viewport()) {
        if (E->type() == QEvent::MouseMove) {
            const QModelIndex i = treeSearchResult->indexAt(static_cast<QMouseEvent*>(E)->position().toPoint());
            TKvoOnlineSongLinkDataItem* r = i.isValid() ? Model->Result(i.row()) : nullptr;
            // The hand marks cells where a click has something to act on: download needs a checked
            // result not yet started, trial play a checked one, lyric and ring any result. Moves
            // without a pressed button arrive here because mouse tracking is on.
            bool hand = false;
            if (r) {
                switch (i.column()) {
                case srcDownload: hand = r->IsChecked() && r->CheckState != TKvoLinkCheckState::DownloadStarted; break;
                case srcLyric:
                case srcRing: hand = true; break;
                case srcTryPlay: hand = r->IsChecked(); break;
                default: break;
                }
            }
            if (hand) treeSearchResult->viewport()->setCursor(Qt::PointingHandCursor);
            else treeSearchResult->viewport()->unsetCursor();
        } else if (E->type() == QEvent::ContextMenu) {
            // The three tag searches in the menu name the focused result, so their texts are made
            // just before the menu opens.
            PrepareResultMenu();
            pmSearchResult->popup(static_cast<QContextMenuEvent*>(E)->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(Watched, E);
}

// Sets the texts that depend on the language. For the actions the key equals the object name. The
// three tag searches are left to PrepareResultMenu, because their texts hold the focused result's
// tags.
void TfmSearchCenter::ApplyColumnTitles() {
    setWindowTitle(Lang.GetText(QStringLiteral("TfmSearchCenter")));
    QStringList titles;
    for (int i = 0; i < SearchResultColumnCount; ++i) titles << Lang.GetText(QStringLiteral("Column%1").arg(i));
    Model->Titles = titles;
    // Sent after Titles is replaced, because the header reads the titles again in answer to it.
    emit Model->headerDataChanged(Qt::Horizontal, 0, SearchResultColumnCount - 1);
    auto tr = [this](QAction* a, const char* key) { a->setText(Lang.GetText(QLatin1String(key))); };
    tr(actStopSearch, "actStopSearch");
    tr(actDownload, "actDownload");
    tr(actSearch, "actSearch");
    tr(actLuckDownload, "actLuckDownload");
    tr(actDownloadAllValided, "actDownloadAllValided");
    tr(actSelectAll, "actSelectAll");
    tr(actSearchLyric, "actSearchLyric");
    tr(actSearchRing, "actSearchRing");
    tr(actTryPlayNow, "actTryPlayNow");
    tr(actTryPlayAddToNowPlayings, "actTryPlayAddToNowPlayings");
    tr(actClearSearchResults, "actClearSearchResults");
    tr(actSelectTargetFolder, "actSelectTargetFolder");
    tr(actBrowserTargetFolder, "actBrowserTargetFolder");
    cbTargetFolder->setToolTip(Lang.GetText(QStringLiteral("Hint_TargetFolder")));
    if (auto* l = findChild<QLabel*>(QStringLiteral("lbSearchResults")))
        l->setText(Lang.GetText(QStringLiteral("lbSearchResults")));
}

void TfmSearchCenter::SetPrompt(const QString& Text) {
    lbPrompt->setText(Text);
    lbPrompt->setToolTip(Text);
}

QString TfmSearchCenter::Prompt() const { return lbPrompt->text(); }

void TfmSearchCenter::ShowValidCount() { lbValidSongLinkCount->setText(QString::number(FAcceptedCount)); }

bool TfmSearchCenter::TimerActive() const { return FTimer->isActive(); }

// Stores the cleaned keyword and tells the listeners, but starts nothing; actSearch searches it
// later.
void TfmSearchCenter::SetKeyword(const QString& Keyword) {
    FKeyword = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    emit KeywordChanged(FKeyword);
}

void TfmSearchCenter::actSearchExecute() {
    if (!FKeyword.isEmpty()) SearchKeyword(FKeyword);
}

// Does nothing while the automatic download is on, unlike Search, which starts either way.
void TfmSearchCenter::SearchKeyword(const QString& Keyword) {
    const QString cleaned = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    if (!cleaned.isEmpty() && !FModules->AutoDownload->Enabled) StartSearch(cleaned);
}

// Asks the core instead of reading FMulti: InitSearchEngine uses the result without a null test,
// while the places that read FMulti allow for there being none.
TKvoMultiSearchMan* TfmSearchCenter::GetMultiSearchMan() { return FCore.Searches().MultiSearchMan(); }

TKvoSongSearchManager* TfmSearchCenter::GetActiveSearchManager() { return FCore.Searches().ActiveSearchManager(); }

// Takes over the engine mode from the settings, empties the active manager and shows the fitting
// speed column. CreateSearchPage calls it once, before the engines are loaded.
void TfmSearchCenter::InitSearchEngine() {
    TKvoMultiSearchMan* multi = GetMultiSearchMan();
    if (TKvoMediaPlayerSettings* s = Settings()) multi->SetPowerMode(s->Search->PowerEnginesUsed);
    if (TKvoSongSearchManager* m = multi->ActiveManager()) m->StopAndClear();
    ApplyCheckModeColumns();
}

// Shows exactly one of the two speed columns, download speed also when there are no settings.
// StartSearch reads from the hidden columns what to sort by, so hiding them elsewhere would change
// the sort too.
void TfmSearchCenter::ApplyCheckModeColumns() {
    TKvoMediaPlayerSettings* s = Settings();
    const bool download = !s || s->Search->SongLinkCheckMode == slcmDownload;
    treeSearchResult->setColumnHidden(srcDownloadSpeed, !download);
    treeSearchResult->setColumnHidden(srcConnectSpeed, download);
}

void TfmSearchCenter::SetUsedEngines(const QString& Titles) {
    if (TKvoSongSearchManager* m = FMulti ? FMulti->ActiveManager() : nullptr) {
        // The manager gets a copy, so the caller's text stays as it was. Without an active manager
        // the choice is dropped.
        QString t = Titles;
        m->SetUsedEngines(t);
    }
}

// Order matters: the old search is stopped before its results are cleared, so it cannot add to the
// new list, and the sort column and format filter are set before the new one begins. A keyword
// that is empty after cleaning returns before anything is touched, and the old results stay.
void TfmSearchCenter::StartSearch(const QString& Keyword) {
    const QString cleaned = TfmUltraGlobalRes::CleanTitle(Keyword, QLatin1Char(' '));
    if (cleaned.isEmpty()) return;
    actStopSearchExecute();
    ClearResults();
    // Sent before FKeyword changes: a listener has to use the keyword it is given and not ask the
    // page for it.
    emit KeywordSearched(cleaned);
    FKeyword = cleaned;
    TKvoSongSearchManager* m = GetActiveSearchManager();
    if (!m) return;
    if (m->Engines.empty()) {
        // Without engine files a search would find nothing and never end:
        // the page says so, and names the folder they are read from.
        FServices.ShowPage(cpSearchCenter);
        SetPrompt(Lang.GetText(QStringLiteral("PromptNoSearchEngines"))
                      .arg(QDir::toNativeSeparators(AppPath() + QStringLiteral("Engines"))));
        return;
    }
    ShowValidCount();
    // The default order follows the visible speed column: connect speed from the smallest up,
    // download speed from the largest down. It replaces a column the user clicked during an
    // earlier search.
    if (!treeSearchResult->isColumnHidden(srcConnectSpeed)) {
        Model->SortColumn = srcConnectSpeed;
        Model->SortAscending = true;
    } else if (!treeSearchResult->isColumnHidden(srcDownloadSpeed)) {
        Model->SortColumn = srcDownloadSpeed;
        Model->SortAscending = false;
    }
    ShowSortArrow();
    // Set on the manager before Search, so that this search already goes by it.
    m->TypeFilter = FCore.Searches().FormatFilter;
    m->Search(Keyword);
    FServices.ShowPage(cpSearchCenter);
    SetPrompt(Lang.GetText(QStringLiteral("PromptSearching")));
    FTimer->stop();
    FTimer->start();
    // Both clocks start from the same tick: one measures how long the search has run, the other
    // when the automatic stop is due.
    FSearchStartTick = FAutoStopTick = ProgramClock::Ticks();
    treeSearchResult->viewport()->update();
}

// A running search comes first; otherwise FFoundNothing decides between nothing found and the
// invitation to search. SearchDone sets that flag and ClearResults takes it back.
QString TfmSearchCenter::EmptyListTip() const {
    TKvoSongSearchManager* m = FMulti ? FMulti->ActiveManager() : nullptr;
    if (m && m->IsSearching()) return Lang.GetText(QStringLiteral("SearchingTip"));
    return Lang.GetText(FFoundNothing ? QStringLiteral("NothingFoundTip") : QStringLiteral("ReadySearchTip"));
}

// FFoundNothing also chooses the tip painted in the empty list, hence the repaint at the end.
void TfmSearchCenter::SearchDone(TKvoSongSearchManager* Manager) {
    if (!Manager) return;
    // A search that found nothing says so: an empty prompt and the tip
    // inviting a first search would read as if no search had run.
    FFoundNothing = Manager->GetResultCount() <= 0;
    SetPrompt(
        Lang.GetText(FFoundNothing ? QStringLiteral("PromptSearchFoundNothing") : QStringLiteral("PromptSearchDone")));
    treeSearchResult->viewport()->update();
}

// Neither argument is used: the model is refreshed as a whole. The focused result is remembered by
// pointer, because its row number may differ after the sort.
void TfmSearchCenter::RefreshResults(TKvoSongSearchManager*, bool) {
    // Keep the focused and selected results across the re-sort.
    TKvoOnlineSongLinkDataItem* focused = FocusedResult();
    Model->Refresh();
    if (focused) {
        // A negative row means that the result has left the list; the focus is then not set.
        // NoUpdate moves just the current row and leaves the selection alone.
        const int row = Model->RowOf(focused);
        if (row >= 0)
            treeSearchResult->selectionModel()->setCurrentIndex(Model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    ShowValidCount();
}

void TfmSearchCenter::ShowSortArrow() {
    // The header draws Qt's ascending order as a downward arrow; the list's
    // ascending order points up, the way its users read the header.
    treeSearchResult->header()->setSortIndicator(Model->SortColumn,
                                                 Model->SortAscending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfmSearchCenter::SortResults() {
    ShowSortArrow();
    RefreshResults(nullptr, false);
}

// Runs once a second during a search and knows two limits: the automatic stop from the settings,
// which ends the search, and ten minutes, after which just this timer ends.
void TfmSearchCenter::SearchTimer() {
    TKvoMediaPlayerSettings* s = Settings();
    const uint32_t now = ProgramClock::Ticks();
    const bool countDown = s ? s->Search->StopSearchTimeCountDownUsed : true;
    // Ticks are milliseconds; without settings the limit is 180000, three minutes.
    const uint32_t limit = uint32_t(s ? s->Search->StopSearchTimeTickCount : 180000);
    // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 704 it
    // gives 1000. Comparing the two ticks directly would fail there.
    if (countDown && uint32_t(now - FAutoStopTick) >= limit) {
        actStopSearchExecute();
        return;
    }
    // Whole seconds, rounded down: 1999 ticks count as 1.
    const uint32_t elapsed = uint32_t(now - FSearchStartTick) / 1000;
    if (elapsed >= 600) {
        StopTimer();
        return;
    }
    // Done on each tick, so the commands that StartSearch disabled come back about a second after
    // the start.
    EnableResultActions(true);
    FElapsed = elapsed;
}

void TfmSearchCenter::StopTimer() {
    FTimer->stop();
    FElapsed = 0;
}

// Does nothing without an active manager. Many paths come through here, also when no search runs:
// a new search, the clear command, the time limit, a download that ends the search, and going
// offline.
void TfmSearchCenter::actStopSearchExecute() {
    TKvoSongSearchManager* m = FMulti ? FMulti->ActiveManager() : nullptr;
    if (!m) return;
    BusyCursor busy;
    Guarded("stop search", [&] {
        // Stop comes first: if it throws, the timer keeps running and the button stays enabled, so
        // the user or the time limit can try again.
        m->Stop();
        StopTimer();
        actStopSearch->setEnabled(false);
    });
    treeSearchResult->viewport()->update();
}

// The first call also ends the timer and the stop command; StopAndClear then drops the manager's
// results, and ClearResults empties the page to match.
void TfmSearchCenter::actClearSearchResultsExecute() {
    actStopSearchExecute();
    if (TKvoSongSearchManager* m = FMulti ? FMulti->ActiveManager() : nullptr) {
        m->StopAndClear();
        ClearResults();
    }
}

// Takes the page back to the state before a search: with FFoundNothing false the empty list
// invites a search again, and the commands stay off until SearchTimer enables them.
void TfmSearchCenter::ClearResults() {
    Model->Clear();
    FFoundNothing = false;
    EnableResultActions(false);
    // The label beside the folder box shows the count of the list it
    // stands by, also when no new search fills it again.
    FAcceptedCount = 0;
    ShowValidCount();
    FCore.Searches().ResetMultiSearch();
}

// The lyric and ring actions are left out on purpose: focusChanged in the constructor rules them
// by the current row.
void TfmSearchCenter::EnableResultActions(bool Value) {
    for (QAction* a : {actLuckDownload, actDownloadAllValided, actDownload, actStopSearch, actClearSearchResults,
                       actSelectAll, actTryPlayNow})
        a->setEnabled(Value);
}

// The current row's result, which need not be the selected one, or null. Use it at once: a refresh
// or clear can move or drop the result.
TKvoOnlineSongLinkDataItem* TfmSearchCenter::FocusedResult() const {
    const QModelIndex i = treeSearchResult->currentIndex();
    return i.isValid() ? Model->Result(i.row()) : nullptr;
}

// The press that led to this click has already made the row current, so the actions find the
// clicked result through FocusedResult. A disabled action ignores the trigger.
void TfmSearchCenter::ColumnClicked(const QModelIndex& Index) {
    if (!Index.isValid()) return;
    switch (Index.column()) {
    case srcDownload: actDownload->trigger(); break;
    case srcLyric: actSearchLyric->trigger(); break;
    case srcRing: actSearchRing->trigger(); break;
    case srcTryPlay: actTryPlayNow->trigger(); break;
    default: break;
    }
}

void TfmSearchCenter::actDownloadExecute() {
    // While the automatic download is on, a download by hand is refused without a message.
    if (FModules->AutoDownload->Enabled) return;
    TKvoOnlineSongLinkDataItem* r = FocusedResult();
    if (!r) return;
    // The result takes the searched keyword along. No target path is given here; the batch
    // download passes a complete one.
    r->SetSearchKeyword(FKeyword);
    DownloadResult(r, QString());
}

// The common end of single, batch and automatic downloads: check the result, fill in missing tags,
// stop the search if the settings say so, hand it to the core, then mark it. Without settings or
// an active manager nothing happens.
void TfmSearchCenter::DownloadResult(TKvoOnlineSongLinkDataItem* Result, const QString& TargetPath) {
    TKvoMediaPlayerSettings* s = Settings();
    if (!s) return;
    TKvoSongSearchManager* m = FMulti ? FMulti->ActiveManager() : nullptr;
    if (!m || !Result) return;
    auto balloon = [this](const QString& Why) {
        // A refusal without a reason stays silent, so no empty balloon appears.
        if (!Why.isEmpty()) FServices.Notify(Lang.GetText(QStringLiteral("PromptTitle_DownloadNotStarted")), Why);
    };
    // A result that is neither checked nor Bad also ends here, without a word, since its test has
    // not finished.
    if (!Result->IsChecked()) {
        // A grey result is one the size filter turned down: its file is too
        // small to be the song. The user hears why nothing starts.
        if (Result->CheckState == TKvoLinkCheckState::Bad)
            balloon(Lang.GetText(QStringLiteral("PromptMsg_ResultTooSmall"))
                        .arg(TUltraText::ReadableCut(Result->Title))
                        .arg(TKvoSongSearchFilters::MinFileSize / (1024 * 1024)));
        return;
    }
    if (Result->Artist.isEmpty()) Result->Artist = Lang.GetText(QStringLiteral("UntitledArtist"));
    if (Result->Album.isEmpty()) Result->Album = Lang.GetText(QStringLiteral("UntitledAlbum"));
    // Only StopSearchAfterDownload ends the search: the automatic stop keeps
    // running after a download.
    if (s->Search->StopSearchAfterDownload) actStopSearchExecute();
    // The core asks the window's new-download dialog when it is on.
    QString why;
    TKvoCoreDownloads& downloads = FCore.Downloads();
    downloads.Load();
    const TJobSerial serial = downloads.DownloadSearchResult(Result, TargetPath, why);
    // Serial 0 means that no download started. The result keeps its state, so the user can try it
    // again.
    if (!serial) {
        balloon(why);
        return;
    }
    // Set just after a real start. The batch download skips results in this state, and the refresh
    // brings the new state into the list.
    Result->SetCheckState(TKvoLinkCheckState::DownloadStarted);
    RefreshResults(m, false);
    FServices.Notify(
        Lang.GetText(QStringLiteral("PromptTitle_DownloadSong")),
        Lang.GetText(QStringLiteral("PromptMsg_DownloadSong")).arg(TUltraText::ReadableCut(Result->Title)));
}

// The dialog is made at first use and kept, so LoadTargetFolder runs just that once. The songs are
// cleared at each call, because they hold pointers to results of an earlier search that may be
// gone.
TfmSelectMultiDownload* TfmSearchCenter::EnsureSelectMultiDownload() {
    if (!FSelectMulti) {
        FSelectMulti = std::make_unique<TfmSelectMultiDownload>();
        FSelectMulti->FormatImages = FFormatImages.get();
        // The first five of the model's pictures are the format icons; LoadImages fixes that
        // order.
        for (int i = 0; i < 5; ++i) FSelectMulti->FormatIcons << Model->Images[size_t(i)];
        FSelectMulti->LoadTargetFolder();
    }
    FSelectMulti->Songs.clear();
    return FSelectMulti.get();
}

void TfmSearchCenter::actDownloadAllValidedExecute() {
    QList<int> rows;
    for (const QModelIndex& i : treeSearchResult->selectionModel()->selectedRows()) rows << i.row();
    // selectedRows need not follow the list's order, so the rows are sorted and the dialog shows
    // the songs as the list does. With fewer than two rows this is a plain download of the focused
    // result.
    std::sort(rows.begin(), rows.end());
    if (rows.size() < 2) {
        actDownloadExecute();
        return;
    }
    TfmSelectMultiDownload* dlg = nullptr;
    {
        // The inner block ends the hourglass before the dialog opens.
        BusyCursor busy;
        dlg = EnsureSelectMultiDownload();
        for (int row : rows) {
            TKvoOnlineSongLinkDataItem* r = Model->Result(row);
            if (r && r->IsChecked() && r->CheckState != TKvoLinkCheckState::DownloadStarted)
                dlg->Songs.push_back({r, true});
        }
    }
    // Three quiet ways out: no selected result can be downloaded, which is tested first so that no
    // empty dialog opens, the dialog was cancelled, or the user unticked each song.
    if (dlg->Songs.isEmpty() || !dlg->Execute() || dlg->SelectedCount() == 0) return;
    BusyCursor busy;
    // cleanPath takes off a trailing slash, so "D:/Music/" becomes "D:/Music" and the path built
    // below gets a single one. mkpath also succeeds when the folder already exists.
    const QString folder = QDir::cleanPath(dlg->GetTargetFolder());
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        FServices.Notify(Lang.GetText(QStringLiteral("PromptTitle_DownloadNotStarted")),
                         Lang.GetText(QStringLiteral("PromptMsg_NoBatchFolder"))
                             .arg(TUltraText::ReadableCut(folder, TUltraText::ReadableNoteLength)));
        return;
    }
    // The strip names each song as it is handed over; it goes with the batch.
    TfmPromptSongsProgress strip;
    strip.SetPrompt(Lang.GetText(QStringLiteral("PromptProgressDownloadAllValided")));
    // The loop runs over a copy, so a change to the dialog's list while a download starts cannot
    // disturb it.
    const QVector<TKvoSelectMultiSongItem> songs = dlg->Songs;
    for (const TKvoSelectMultiSongItem& s : songs) {
        if (!s.Selected) continue;
        // The dialog ran modally: a result the search dropped meanwhile is skipped.
        TKvoOnlineSongLinkDataItem* r = nullptr;
        // The stored pointer is just compared with the live results and not followed until it is
        // found among them; a dropped result may already be deleted.
        for (int row = 0; row < Model->rowCount() && !r; ++row)
            if (Model->Result(row) == s.Result) r = s.Result;
        // Tested a second time, because the state may have changed while the dialog was open.
        if (!r || !r->IsChecked() || r->CheckState == TKvoLinkCheckState::DownloadStarted) continue;
        // Each file is named after its own result's title.
        TKvoTargetNameParts parts;
        parts.Folder = folder;
        parts.Title = r->Title;
        // A result without links gives an empty link path, as FirstUrl is asked just when there is
        // one.
        parts.LinkPath = r->Urls->GetCount() > 0 ? r->FirstUrl()->Url : QString();
        parts.SongType = r->FormatType;
        // Of the built path just the file name is used; it is joined to the chosen folder below.
        // An empty name costs this song a message, and the batch goes on.
        const QString name = QFileInfo(BuildDownloadTargetPath(parts)).fileName();
        if (name.isEmpty()) {
            FServices.Notify(
                Lang.GetText(QStringLiteral("PromptTitle_DownloadNotStarted")),
                Lang.GetText(QStringLiteral("PromptMsg_NoFileName")).arg(TUltraText::ReadableCut(r->Title)));
            continue;
        }
        // Shown with the first song that is really handed over, so a batch in which each song is
        // skipped does not flash a strip.
        if (!strip.isVisible()) strip.ShowProgress();
        strip.UpdateProgress(TKvoSongType(r->FormatType), r->Title, r->Artist);
        if (OnBatchProgress) OnBatchProgress(&strip);
        // Each song gets a keyword of its own instead of the searched one: title and artist, or
        // title and album without an artist. "Song A" by "Band B" gives "Song A Band B".
        QString keyword = r->Title;
        if (!r->Artist.isEmpty()) keyword += QLatin1Char(' ') + r->Artist;
        else if (!r->Album.isEmpty()) keyword += QLatin1Char(' ') + r->Album;
        r->SetSearchKeyword(keyword);
        DownloadResult(r, folder + QLatin1Char('/') + name);
    }
    strip.HideProgress();
}

// Takes the first match from the top, so the list's current sort order decides between several.
// Just results in the state Good count; one already tried or started is passed over. -1 means no
// match.
int TfmSearchCenter::FindAutoDownloadNode(const QStringList& Words) const {
    for (int row = 0; row < Model->rowCount(); ++row) {
        const TKvoOnlineSongLinkDataItem* r = Model->Result(row);
        if (!r || r->CheckState != TKvoLinkCheckState::Good) continue;
        TKvoAutoDownCheckValidData d;
        d.Title = r->Title;
        d.Artist = r->Artist;
        d.Album = r->Album;
        d.SongType = TKvoSongType(r->FormatType);
        d.Engines = r->EngineTitles;
        d.UrlCount = r->Urls->GetCount();
        if (FModules->AutoDownload->CanAutoDownload(d, Words)) return row;
    }
    return -1;
}

void TfmSearchCenter::LuckyDownload() {
    QStringList words;
    // In an automatic batch the words come from the batch's first keyword, otherwise from the
    // page's own.
    if (FModules->AutoDownload->Enabled) FModules->AutoDownload->GetFirstBatchKeywordWords(words);
    else TKvoSearchKeywordUtils::SplitKeyword(FKeyword, words);
    const int row = FindAutoDownloadNode(words);
    // The timer ends whether or not a match was found.
    StopTimer();
    TKvoOnlineSongLinkDataItem* r = row >= 0 ? Model->Result(row) : nullptr;
    if (!r) return;
    // The chosen row is selected for the user to see; the download below takes r directly. It does
    // not go through actDownload, which refuses while the automatic download is on.
    treeSearchResult->selectionModel()->setCurrentIndex(Model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                  QItemSelectionModel::Rows);
    r->SetSearchKeyword(FKeyword);
    DownloadResult(r, QString());
}

// The search is stopped in either case, also when no result was good enough.
void TfmSearchCenter::actLuckDownloadExecute() {
    LuckyDownload();
    actStopSearchExecute();
}

// qstrcmp compares the characters, not the pointers. A name other than "actSearchRing" means the
// lyric search. The page has to be switched here, since the web searches leave the shown page as
// it is.
void TfmSearchCenter::BrowserFunction(const char* BrowserAction) {
    TKvoOnlineSongLinkDataItem* r = FocusedResult();
    if (!r) return;
    // The lyric and ring searches are the browser page's: it opens the
    // page in one of its tabs.
    if (qstrcmp(BrowserAction, "actSearchRing") == 0) FServices.SearchRingOnWeb(r->Title);
    else FServices.SearchLyricOnWeb(r->Title);
    FServices.ShowPage(cpWebBrowser);
}

void TfmSearchCenter::actSearchLyricExecute() { BrowserFunction("actSearchLyric"); }
void TfmSearchCenter::actSearchRingExecute() { BrowserFunction("actSearchRing"); }

// Play chooses between playing the song now and just adding it to the list. An unchecked result or
// one without links is ignored.
void TfmSearchCenter::TryPlay(bool Play) {
    TKvoOnlineSongLinkDataItem* r = FocusedResult();
    if (!r || !r->IsChecked() || r->Urls->GetCount() == 0) return;
    // The saved list is read first: the song joins it, never a list read over it later.
    const int index = FCore.ReadyNowPlaying().AddOnlineSong(FKeyword, r, Play);
    // With Play set the result is marked as tried whatever index comes back; when it was just to
    // be added, it is marked only if the list gave it a place.
    if (Play || index >= 0) {
        r->SetCheckState(TKvoLinkCheckState::TryPlayed);
        RefreshResults(nullptr, false);
    }
}

void TfmSearchCenter::LoadImages() {
    // The order is fixed: 0 to 4 format icons, 5 to 9 link states, then lyric, ring and trial
    // play. Other code picks the pictures by these numbers.
    const char* const names[13] = {"FormatIcons/fmt16_mp3.bmp",
                                   "FormatIcons/fmt16_wma.bmp",
                                   "FormatIcons/fmt16_rm.bmp",
                                   "FormatIcons/fmt16_ogg.bmp",
                                   "FormatIcons/fmt16_swf.bmp",
                                   "SearchState_Connecting.bmp",
                                   "SearchState_ConnectSuccess.bmp",
                                   "SearchState_ConnectFailed.bmp",
                                   "SearchState_Downloading.bmp",
                                   "SearchState_TryPlaying.bmp",
                                   "SearchLyric.bmp",
                                   "SongRing.bmp",
                                   "SearchResult_TryPlayButton.bmp"};
    FImageList->Clear();
    // Emptied first, so that a file that cannot be loaded leaves an empty picture and not an old
    // one.
    Model->Images = {};
    for (size_t i = 0; i < 13; ++i) {
        const int at =
            TUltraGraphicUtils::AddImageFileToImageList(*FImageList, AppImagesPath() + QLatin1String(names[i]));
        // The slot comes from i and not from at: after a file that failed to load, the places in
        // the image list no longer match the names.
        if (at >= 0) Model->Images[i] = QIcon(QPixmap::fromImage(FImageList->Image(at)));
    }
}

QString TfmSearchCenter::ResultHint(const TKvoOnlineSongLinkDataItem& R, int Column) const {
    auto text = [this, &R](const char* key) {
        QString t = Lang.GetText(QLatin1String(key));
        // One pass, so a "%2" inside the artist stays as it is.
        if (t.contains(QLatin1String("%2")))
            return t.arg(TUltraText::ReadableCut(R.Artist), TUltraText::ReadableCut(R.Title));
        return t;
    };
    auto stateHint = [&](TKvoLinkCheckState State) -> QString {
        // The default takes in the states that still allow a download, such as Good and TryPlayed.
        switch (State) {
        case TKvoLinkCheckState::Untested: return text("HintIconConnecting");
        case TKvoLinkCheckState::Bad: return text("HintIconConnectFailed");
        case TKvoLinkCheckState::DownloadStarted: return text("HintIconSongDownloaded");
        default: return text("HintIconDownloadSong");
        }
    };
    switch (Column) {
    case srcDownload: return stateHint(R.CheckState);
    case srcLyric: return text("HintIcoSearchLyric");
    case srcRing: return text("HintIconSearchRing");
    case srcTryPlay:
        // An untested or bad link has the same hint as in the download column, since it cannot be
        // played either. A started download still offers the trial play.
        return R.CheckState == TKvoLinkCheckState::Untested || R.CheckState == TKvoLinkCheckState::Bad
                   ? stateHint(R.CheckState)
                   : text("HintIconTryPlay");
    default: return {};
    }
}

// Without a focused result the three tag searches are hidden, not just disabled, as they would
// have no text. Long tags are cut to a menu's length.
void TfmSearchCenter::PrepareResultMenu() {
    TKvoOnlineSongLinkDataItem* r = FocusedResult();
    const std::pair<QAction*, QString> items[3] = {
        {actSearchArtistBySearchResultItem,
         r ? Lang.GetText(QStringLiteral("MenuItem_SearchArtistTag"))
                 .arg(TUltraText::ReadableCut(r->Artist, TUltraText::ReadableMenuLength))
           : QString()},
        {actSearchAlbumBySearchResultItem,
         r ? Lang.GetText(QStringLiteral("MenuItem_SearchAlbumTag"))
                 .arg(TUltraText::ReadableCut(r->Album, TUltraText::ReadableMenuLength))
           : QString()},
        {actSearchSongBySearchResultItem,
         r ? Lang.GetText(QStringLiteral("MenuItem_SearchSongTag"))
                 .arg(TUltraText::ReadableCut(r->Title, TUltraText::ReadableMenuLength))
           : QString()},
    };
    for (const auto& [a, text] : items) {
        a->setText(text);
        a->setVisible(r != nullptr);
    }
}

// An empty or blank tag starts nothing. The search goes through the services and the search box,
// not straight to StartSearch, so a tag is treated like typed text.
void TfmSearchCenter::SearchByResult(const QString& Text) {
    if (Text.trimmed().isEmpty()) return;
    FServices.StartSearch(Text, ssThroughSearchBox);
}

void TfmSearchCenter::actSearchArtistBySearchResultItemExecute() {
    if (TKvoOnlineSongLinkDataItem* r = FocusedResult()) SearchByResult(r->Artist);
}
void TfmSearchCenter::actSearchAlbumBySearchResultItemExecute() {
    if (TKvoOnlineSongLinkDataItem* r = FocusedResult()) SearchByResult(r->Album);
}
void TfmSearchCenter::actSearchSongBySearchResultItemExecute() {
    if (TKvoOnlineSongLinkDataItem* r = FocusedResult()) SearchByResult(r->Title);
}

void TfmSearchCenter::actSelectAllExecute() { treeSearchResult->selectAll(); }

// ---- the download folder

QString TfmSearchCenter::TargetFolder() const {
    const TKvoMediaPlayerSettings* s = Settings();
    return s ? s->Download->DownloadTargetFolder : QString();
}

void TfmSearchCenter::FillTargetFolders() {
    // Keeps the box's signals quiet while its list is rebuilt. The edit text is set last, because
    // filling the list changes it.
    const QSignalBlocker quiet(cbTargetFolder);
    if (!FCore.Downloads().FolderHistory->FillComboBox(cbTargetFolder)) cbTargetFolder->clear();
    cbTargetFolder->setEditText(TargetFolder());
}

// Saves a folder picked from the list as it stands; unlike SetTargetFolder it does not tidy the
// text or add it to the history.
void TfmSearchCenter::cbTargetFolderCloseUp() {
    TKvoMediaPlayerSettings* s = Settings();
    // FolderRefused stands last because it acts: on a refusal it resets the box and shows a
    // message.
    if (!s || cbTargetFolder->currentText().isEmpty() || FolderRefused(cbTargetFolder->currentText())) return;
    s->Download->SetDownloadTargetFolder(cbTargetFolder->currentText());
    s->SaveSettings();
}

void TfmSearchCenter::cbTargetFolderExit() { cbTargetFolder->setEditText(TargetFolder()); }

// Brings the text into one form before it is checked and saved: on Windows " D:\Music " becomes
// "D:/Music/". Blank text is ignored and the saved folder stays.
void TfmSearchCenter::SetTargetFolder(const QString& Folder) {
    TKvoMediaPlayerSettings* s = Settings();
    if (!s || Folder.trimmed().isEmpty()) return;
    QString folder = QDir::fromNativeSeparators(Folder.trimmed());
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    if (FolderRefused(folder)) return;
    s->Download->SetDownloadTargetFolder(folder);
    s->SaveSettings();
    // The history's change refills the folder boxes; without a change the
    // box shows the folder all the same.
    FCore.Downloads().FolderHistory->AddFolder(folder);
    cbTargetFolder->setEditText(folder);
}

// True means refused, with the box already reset and the reason shown where the shared resources
// exist; the caller just returns and must not save.
bool TfmSearchCenter::FolderRefused(const QString& Folder) {
    const QString why = TKvoCoreDownloads::DownloadFolderRefusal(Folder);
    if (why.isEmpty()) return false;
    // The box goes back to the folder in use: nothing was saved.
    cbTargetFolder->setEditText(TargetFolder());
    if (fmGlobalResource) fmGlobalResource->ShowMessageDlg(why, mtWarning, mbOK);
    return true;
}

void TfmSearchCenter::actSelectTargetFolderExecute() {
    // The dialog opens at the folder in use and gives an empty text when cancelled. A choice takes
    // the same way as a typed folder, with the same checks.
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), TargetFolder());
    if (!folder.isEmpty()) SetTargetFolder(folder);
}

void TfmSearchCenter::actBrowserTargetFolderExecute() {
    TUltraShell::ExploreFolder(cbTargetFolder->currentText(), this);
}

void TfmSearchCenter::actTryPlayNowExecute() { TryPlay(true); }
void TfmSearchCenter::actTryPlayAddToNowPlayingsExecute() { TryPlay(false); }

// ---- the contract

void TfmSearchCenter::Search(const QString& Keyword) {
    // An exception is logged and does not reach the caller.
    Guarded("search", [&] { StartSearch(Keyword); });
}

void TfmSearchCenter::StopSearchWhenOffline() {
    // Without the shared resources the state of the network is unknown, and the search goes on.
    if (fmUltraGlobalRes && fmUltraGlobalRes->IsOffline()) actStopSearchExecute();
}

// The layout makes the pane a child of the panel, so it is deleted with the page unless it is
// moved away first. show is needed because a widget can end up hidden when it changes its parent.
void TfmSearchCenter::HostDownloadingPane(QWidget* Pane) {
    if (!Pane || !pnlDownloading->layout()) return;
    pnlDownloading->layout()->addWidget(Pane);
    Pane->show();
}

TKvoSearchPage* CreateSearchPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services) {
    auto* page = new TfmSearchCenter(Core, Services, Parent);
    // If the engines fail to load, the error is logged and the page is still returned. A search
    // without engines then shows the prompt that names their folder.
    Guarded("search engines", [&] {
        page->InitSearchEngine();
        Core.Searches().ReloadEngines();
    });
    return page;
}

#include "moc_fmsearchcenter.cpp"
