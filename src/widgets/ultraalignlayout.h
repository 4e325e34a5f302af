#pragma once
// Docking of child controls: each child managed here sits along an edge of
// its parent (top, bottom, left, right) or fills what those leave (client).
// Edges are served in the order top, bottom, left, right, client, and the
// children of one edge in the order they were docked, each keeping its own
// height (top, bottom) or width (left, right). Children not docked
// (alNone, alCustom) keep the geometry they were given.
//
// SetControlAlign gives a parent this layout on first use; a parent that
// already has a layout of another kind is left alone.
#include "foundation/ultraalign.h"

#include <QLayout>
#include <QList>

class QWidget;

class TUltraAlignLayout : public QLayout {
public:
    explicit TUltraAlignLayout(QWidget* Parent = nullptr);
    ~TUltraAlignLayout() override;

    // Docks Control (a child of the parent) with Align, or changes its Align.
    void AddControl(QWidget* Control, TAlign Align);
    TAlign ControlAlign(const QWidget* Control) const;

    void addItem(QLayoutItem* Item) override;
    int count() const override;
    QLayoutItem* itemAt(int Index) const override;
    QLayoutItem* takeAt(int Index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& Rect) override;

private:
    struct Entry {
        QLayoutItem* Item;
        TAlign Align;
    };
    QList<Entry> FItems;
};

// Docks Control inside its parent widget (nothing without a parent).
void SetControlAlign(QWidget* Control, TAlign Align);
