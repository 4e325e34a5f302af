#pragma once
// The library page's quick-seek aids: the initial a catalog title is found
// under (the pinyin initial for a Chinese title), the letter button that
// stands for it, and the pop-up that lists a letter's items in columns.
#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QGridLayout;
class QIcon;
class QScrollArea;
class QToolButton;

namespace QuickSeek {
constexpr int ButtonCount = 27;
constexpr int MinRows = 10;
constexpr int MaxRows = 20;

// The upper-cased initial of a title: the pinyin initial when it starts
// with a GB2312 hanzi (the zero character when that hanzi has none),
// otherwise its first character. An empty title gives the zero character
// and HasInitial false.
QChar CatalogInitial(const QString& Title, bool* HasInitial = nullptr);
// The button of an initial: 0 ("0-9") below "A", 26 ("Z") above "Z".
int ButtonIndex(QChar Initial);
// The caption of button Index: "0-9", "A" .. "Z".
QString ButtonCaption(int Index);
// The letter a button looks for: '0' for button 0, else its caption.
QChar ButtonLetter(int Index);
// Whether an item of this initial belongs to the pop-up of Letter.
bool Matches(QChar Initial, QChar Letter);
// Rows per column for a pop-up whose top is PointY on a screen whose
// usable bottom is ScreenBottom, with rows ItemHeight high.
int RowsPerColumn(int ScreenBottom, int PointY, int ItemHeight);
}  // namespace QuickSeek

// The pop-up of one letter: the matching catalog items, top to bottom and
// then in the next column, as flat buttons. Choosing one closes the pop-up
// and hands the item's catalog index to OnChosen.
class TQuickSeekPopup : public QFrame {
    Q_OBJECT
public:
    // Items: (title, catalog index), in catalog order.
    // Every item shows ItemIcon (24 x 24) beside its title.
    TQuickSeekPopup(const QList<QPair<QString, int>>& Items, int Rows, QWidget* Parent = nullptr,
                    const QIcon& ItemIcon = QIcon());
    static constexpr int ItemIconSize = 24;

    int ColumnCount() const { return FColumns; }
    int RowsPerColumn() const { return FRows; }
    // The item buttons, in item order.
    QList<QToolButton*> ItemButtons() const { return FButtons; }
    // Item height used to work out the rows before the pop-up exists.
    static int ItemHeight(const QWidget* Reference);
    // Sizes and places the pop-up at At, inside Available (the screen's
    // usable part): moved back from an edge it would cross, and no larger
    // than Available, its items then scrolled into reach.
    void FitInto(const QRect& Available, const QPoint& At);
    // The part that scrolls the items when they need more than the screen.
    QScrollArea* ItemsArea() const { return FArea; }

    std::function<void(int CatalogIndex)> OnChosen;

private:
    QScrollArea* FArea = nullptr;
    QWidget* FItems = nullptr;
    QList<QToolButton*> FButtons;
    int FRows = 0;
    int FColumns = 0;
};
