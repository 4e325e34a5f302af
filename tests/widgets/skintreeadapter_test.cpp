// Header sorting and outside scroll bars of the tree adapter, on real views
// of the offscreen platform.
#include "widgets/ultraskintreeadapter.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Reads the display text of the top-level rows from top to bottom. Children are not visited, so
// tests look at them through their parent index.
QStringList Column(QAbstractItemModel* model, int column) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, column).data().toString();
    return out;
}

// Members are destroyed in reverse order: the adapter goes first, then the view, then the model.
// Keep this order, so that neither the view nor the adapter outlives what it is attached to.
class HeaderSort : public ::testing::Test {
protected:
    void SetUp() override {
        model_.setColumnCount(3);
        // Column 1 has one empty cell and column 2 has two, which lets the tests tell "empty last"
        // from a plain reversal of the order. Column 0 names the rows, so a row can be recognised
        // after it has moved.
        const char* rows[][3] = {
            {"b", "x", ""}, {"a", "z", "beta"}, {"c", "", "Alpha"}, {"d", "y", ""}, {"e", "w", "gamma"}};
        for (auto& r : rows) {
            QList<QStandardItem*> items;
            for (const char* t : r) items << new QStandardItem(QString::fromLatin1(t));
            model_.appendRow(items);
        }
        // Both children hang under row "a" and go in with the empty column 2 cell first, so
        // sorting that column has to swap them.
        model_.item(1)->appendRow({new QStandardItem("child2"), new QStandardItem("k"), new QStandardItem("")});
        model_.item(1)->appendRow({new QStandardItem("child1"), new QStandardItem("j"), new QStandardItem("m")});
        view_.setModel(&model_);
        adapter_.AttachTree(&view_);
        adapter_.InstallHeaderSort();
    }
    // Sends a press and a release straight to the header's viewport, which is where a header
    // receives its mouse input. The point is the middle of the section, because a press near a
    // section's edge starts a resize instead of a click. sendEvent delivers at once, so callers
    // can check the order as soon as this returns.
    void ClickHeader(int column) {
        QHeaderView* header = view_.header();
        const QPoint pos(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         header->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The last two button arguments differ from the press: the left button caused the event,
        // but no button is held any more once it is released.
        QMouseEvent release(QEvent::MouseButtonRelease, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &press);
        QApplication::sendEvent(header->viewport(), &release);
    }
    QStandardItemModel model_;
    QTreeView view_;
    TUltraSkinTreeAdapter adapter_;
};

TEST_F(HeaderSort, EveryClickFlipsTheDirectionAndEmptyCellsStayLast) {
    // The view gets a size and is shown before the first click, so that the header has laid out
    // sections to aim at.
    view_.resize(400, 300);
    view_.show();
    ClickHeader(1);  // first click: descending
    EXPECT_EQ(adapter_.SortDirection(), Qt::DescendingOrder);
    // Simply reversing the ascending order would put the empty cell first. It stays last here and
    // in the ascending check below, so its place does not depend on the direction.
    EXPECT_EQ(Column(view_.model(), 1), QStringList({"z", "y", "x", "w", ""}));
    ClickHeader(1);
    EXPECT_EQ(Column(view_.model(), 1), QStringList({"w", "x", "y", "z", ""}));
    // Column 2 after column 1 was sorted ascending: descending.
    ClickHeader(2);
    EXPECT_EQ(adapter_.SortColumn(), 2);
    EXPECT_EQ(adapter_.SortDirection(), Qt::DescendingOrder);
    EXPECT_EQ(view_.header()->sortIndicatorSection(), 2);
    EXPECT_EQ(view_.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Column(view_.model(), 2), QStringList({"gamma", "beta", "Alpha", "", ""}));
    ClickHeader(2);
    EXPECT_EQ(Column(view_.model(), 2), QStringList({"Alpha", "beta", "gamma", "", ""}))
        << "letters compare without regard to case; empty cells last";
    // Children are sorted too.
    const QModelIndex parent = view_.model()->index(1, 0);
    // Ascending by column 2 gives "Alpha" (row "c") and then "beta" (row "a"), so row "a", the one
    // with children, is now at index 1. The assertion makes sure of that before the children are
    // read.
    ASSERT_EQ(parent.data().toString(), QStringLiteral("a"));
    // The children hold "" and "m" in column 2. "m" was added second and comes first now, as empty
    // cells go last below a parent too.
    EXPECT_EQ(view_.model()->index(0, 2, parent).data().toString(), QStringLiteral("m"));
    // QPixmap::save does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots"));
    view_.grab().save(QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots/tree_adapter_sorted.png"));
}

// Compares each pair of three cells in both directions, including a cell with itself. Swapping the
// arguments must swap the sign, and equal must stay equal. A sort fed with a comparison that
// breaks this may give any order.
TEST_F(HeaderSort, CompareIsAStrictOrderBothWays) {
    // Nothing has been sorted yet, so rows 0, 1 and 2 still hold "", "beta" and "Alpha" in column
    // 2. The empty cell matters most: it must come after the others in both directions and still
    // give opposite signs when the arguments are swapped.
    const QModelIndex a = model_.index(0, 2), b = model_.index(1, 2), c = model_.index(2, 2);
    for (Qt::SortOrder dir : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (QModelIndex x : {a, b, c})
            for (QModelIndex y : {a, b, c}) {
                const int xy = adapter_.CompareNodes(x, y, 2, dir);
                const int yx = adapter_.CompareNodes(y, x, 2, dir);
                EXPECT_EQ(xy<0, yx> 0) << x.row() << " " << y.row() << " " << int(dir);
                EXPECT_EQ(xy == 0, yx == 0);
            }
        EXPECT_EQ(adapter_.CompareNodes(a, a, 2, dir), 0);
    }
}

TEST_F(HeaderSort, EventsRunInOrderAndAlsoWhenTheSortFails) {
    QStringList log;
    int nodes = 0;
    adapter_.OnBeforeSort = [&](TUltraSkinTreeAdapter*) { log << "before"; };
    adapter_.OnSortNode = [&](TUltraSkinTreeAdapter*, const QModelIndex&) { ++nodes; };
    adapter_.OnAfterSort = [&](TUltraSkinTreeAdapter*) { log << "after"; };
    int results = 0;
    adapter_.OnCompareResult = [&](TUltraSkinTreeAdapter*, const QModelIndex&, const QModelIndex&, int, int,
                                   Qt::SortOrder) { ++results; };
    // Sorts without a header click, so the view need not be shown here.
    adapter_.SortByColumn(0);
    EXPECT_EQ(log, QStringList({"before", "after"}));
    EXPECT_EQ(nodes, 7) << "five rows and two children";
    EXPECT_GT(results, 0);

    // The exception must reach the caller of SortByColumn, yet the "after" event still has to run,
    // so that a handler can undo in it what it did in "before".
    adapter_.OnCustomCompare = [](TUltraSkinTreeAdapter*, const QModelIndex&, const QModelIndex&, int, Qt::SortOrder,
                                  int&) -> bool { throw std::runtime_error("compare failed"); };
    // The handlers set above stay installed and write to the same variables, so both are reset
    // before the second sort.
    log.clear();
    nodes = 0;
    EXPECT_THROW(adapter_.SortByColumn(0), std::runtime_error);
    EXPECT_EQ(log, QStringList({"before", "after"}));
    EXPECT_EQ(nodes, 7);
    EXPECT_EQ(view_.model()->rowCount(), 5) << "the view stays usable";

    // A custom compare that answers decides the order.
    adapter_.OnCustomCompare = [](TUltraSkinTreeAdapter*, const QModelIndex& a, const QModelIndex& b, int,
                                  Qt::SortOrder, int& result) {
        // Positive when a lies below b in reverse, for example 3 - 1 = 2 for rows 1 and 3, which
        // puts the later row first. Returning true tells the adapter to use this result.
        result = b.row() - a.row();
        return true;
    };
    EXPECT_NO_THROW(adapter_.SortByColumn(0));
}

// The layout hands the view and the bar to window_, which deletes them. The adapter is declared
// last and therefore goes before the window does, while both widgets still exist.
class ScrollSync : public ::testing::Test {
protected:
    void SetUp() override {
        model_.setColumnCount(1);
        for (int i = 0; i < 3; ++i) model_.appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
        view_ = new QTreeView;
        // ContentHeight multiplies the height of one row by the row count, which only holds when
        // the rows are equally high.
        view_->setUniformRowHeights(true);
        view_->setModel(&model_);
        vbar_ = new QScrollBar(Qt::Vertical);
        auto* layout = new QHBoxLayout(&window_);
        layout->addWidget(view_);
        layout->addWidget(vbar_);
        window_.resize(300, 200);
        adapter_.AttachTree(view_);
        adapter_.AttachVertScrollBar(vbar_);
        adapter_.InstallScrollSync();
        window_.show();
        // Lets the layout and the first range update happen, so that each test starts from a
        // settled window.
        QApplication::processEvents();
    }
    // A tree view lays out new rows later, from the event loop. Without processing events here,
    // the bars would still show the old range.
    void Grow(int rows) {
        for (int i = 0; i < rows; ++i) model_.appendRow(new QStandardItem(QStringLiteral("more %1").arg(i)));
        QApplication::processEvents();
    }
    // Height in pixels of the top-level rows. After Grow(100) there are 3 + 100 = 103 of them, so
    // rows 20 pixels high would give 2060.
    int ContentHeight() const { return model_.rowCount() * view_->visualRect(model_.index(0, 0)).height(); }
    QStandardItemModel model_;
    QWidget window_;
    QTreeView* view_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    TUltraSkinTreeAdapter adapter_;
};

TEST_F(ScrollSync, GrowingContentShowsTheOutsideBarWithTheScrollableRange) {
    EXPECT_FALSE(vbar_->isVisible()) << "three rows fit";
    EXPECT_FALSE(view_->verticalScrollBar()->isVisible());
    Grow(100);
    ASSERT_TRUE(vbar_->isVisible());
    EXPECT_FALSE(view_->verticalScrollBar()->isVisible()) << "the view's own bar stays off";
    // At its maximum the bar shows the last row at the bottom edge, so one viewport height is
    // taken off the content. With 2060 pixels of content and a viewport of 180, the maximum would
    // be 1880.
    EXPECT_EQ(vbar_->maximum(), ContentHeight() - view_->viewport()->height());
    EXPECT_EQ(vbar_->pageStep(), view_->viewport()->height());
}

TEST_F(ScrollSync, BarAndWheelMoveTogether) {
    Grow(100);
    vbar_->setValue(150);
    EXPECT_EQ(view_->verticalScrollBar()->value(), 150);
    const QPoint centre = view_->viewport()->rect().center();
    // An angle delta of -120 is one wheel notch towards the user, which scrolls down. It goes to
    // the view and not to the bar, so the bar can only follow through the adapter.
    QWheelEvent wheel(centre, view_->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_->viewport(), &wheel);
    QApplication::processEvents();
    EXPECT_GT(view_->verticalScrollBar()->value(), 150);
    EXPECT_EQ(vbar_->value(), view_->verticalScrollBar()->value());
    // Shrinking the content lowers the bar's position to its new maximum.
    vbar_->setValue(vbar_->maximum());
    // Keeps the first ten rows: 103 - 10 = 93 are removed. The bar stood at its old maximum, so
    // its position has to come down with the range.
    model_.removeRows(10, model_.rowCount() - 10);
    QApplication::processEvents();
    EXPECT_LE(vbar_->value(), vbar_->maximum());
    EXPECT_EQ(vbar_->value(), view_->verticalScrollBar()->value());
}

}  // namespace
