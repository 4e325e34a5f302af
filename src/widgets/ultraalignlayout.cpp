/*
 * Lays children out by cutting strips off a shrinking free rectangle. SetControlAlign finds or
 * creates the layout on the parent, AddControl records the child with its edge, and activating the
 * layout leads to setGeometry, which moves the widgets. The order of the entry list is the docking
 * order within one edge. The layout owns the items in that list, while the widgets belong to their
 * parent.
 */
#include "widgets/ultraalignlayout.h"

#include <QWidget>
#include <QWidgetItem>

TUltraAlignLayout::TUltraAlignLayout(QWidget* Parent) : QLayout(Parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // The docked children never make their window bigger or smaller.
    setSizeConstraint(QLayout::SetNoConstraint);
}

TUltraAlignLayout::~TUltraAlignLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TUltraAlignLayout::AddControl(QWidget* Control, TAlign Align) {
    // A control already listed keeps its place in the list and only changes its edge, so docking
    // it again does not move it behind its neighbours.
    for (Entry& e : FItems) {
        if (e.Item->widget() == Control) {
            e.Align = Align;
            invalidate();
            return;
        }
    }
    // Must come before the append: it takes the control out of any layout that already manages it
    // and makes it a child of this layout's parent.
    addChildWidget(Control);
    FItems.append({new QWidgetItem(Control), Align});
    invalidate();
}

TAlign TUltraAlignLayout::ControlAlign(const QWidget* Control) const {
    for (const Entry& e : FItems)
        if (e.Item->widget() == Control) return e.Align;
    return alNone;
}

void TUltraAlignLayout::addItem(QLayoutItem* Item) { FItems.append({Item, alNone}); }

int TUltraAlignLayout::count() const { return int(FItems.size()); }

QLayoutItem* TUltraAlignLayout::itemAt(int Index) const {
    return Index >= 0 && Index < FItems.size() ? FItems[Index].Item : nullptr;
}

QLayoutItem* TUltraAlignLayout::takeAt(int Index) {
    if (Index < 0 || Index >= FItems.size()) return nullptr;
    return FItems.takeAt(Index).Item;
}

// Adds up heights along top and bottom and widths along left and right only: a top child 30 high
// and a left child 80 wide give 80 x 30.
QSize TUltraAlignLayout::sizeHint() const {
    int w = 0, h = 0;
    for (const Entry& e : FItems) {
        QWidget* c = e.Item->widget();
        if (!c || c->isHidden()) continue;
        if (e.Align == alTop || e.Align == alBottom) h += c->height();
        if (e.Align == alLeft || e.Align == alRight) w += c->width();
    }
    return QSize(w, h);
}

QSize TUltraAlignLayout::minimumSize() const { return QSize(0, 0); }

void TUltraAlignLayout::setGeometry(const QRect& Rect) {
    QLayout::setGeometry(Rect);
    // In a 200 x 100 parent, a top child 20 high gets the full width and leaves 200 x 80. A left
    // child 50 wide then gets 50 x 80, and the client gets the remaining 150 x 80.
    QRect free = Rect;
    for (TAlign edge : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (const Entry& e : FItems) {
            QWidget* c = e.Item->widget();
            if (e.Align != edge || !c || c->isHidden()) continue;
            // A docked child keeps its own height (or width) even when the
            // parent is momentarily smaller, so it comes back as it was.
            const int freeW = std::max(0, free.width());
            const int freeH = std::max(0, free.height());
            QRect r;
            switch (edge) {
            case alTop:
                r = QRect(free.left(), free.top(), freeW, c->height());
                free.setTop(free.top() + c->height());
                break;
            case alBottom:
                r = QRect(free.left(), free.top() + freeH - c->height(), freeW, c->height());
                free.setBottom(free.bottom() - c->height());
                break;
            case alLeft:
                r = QRect(free.left(), free.top(), c->width(), freeH);
                free.setLeft(free.left() + c->width());
                break;
            case alRight:
                r = QRect(free.left() + freeW - c->width(), free.top(), c->width(), freeH);
                free.setRight(free.right() - c->width());
                break;
            default: r = QRect(free.topLeft(), QSize(freeW, freeH)); break;
            }
            c->setGeometry(r);
        }
    }
}

void SetControlAlign(QWidget* Control, TAlign Align) {
    QWidget* parent = Control ? Control->parentWidget() : nullptr;
    if (!parent) return;
    auto* layout = dynamic_cast<TUltraAlignLayout*>(parent->layout());
    if (!layout) {
        if (parent->layout()) return;
        if (Align == alNone || Align == alCustom) return;
        layout = new TUltraAlignLayout(parent);
    }
    // AddControl invalidates the layout, which lets activate() place the children at once instead
    // of at the next layout event.
    layout->AddControl(Control, Align);
    layout->activate();
}
