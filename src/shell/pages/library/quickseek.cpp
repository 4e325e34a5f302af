#include "shell/pages/library/quickseek.h"

#include "foundation/ultrautils.h"

#include <QGridLayout>
#include <QIcon>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace QuickSeek {

QChar CatalogInitial(const QString& Title, bool* HasInitial) {
    if (HasInitial) *HasInitial = !Title.isEmpty();
    if (Title.isEmpty()) return QChar(0);
    if (IsChineseChar(Title)) return GetPinyinInitial(Title).toUpper();
    return Title.at(0).toUpper();
}

int ButtonIndex(QChar Initial) {
    const char16_t c = Initial.unicode();
    if (c < u'A') return 0;
    if (c > u'Z') return ButtonCount - 1;
    return c - u'A' + 1;
}

QString ButtonCaption(int Index) {
    if (Index <= 0) return QStringLiteral("0-9");
    return QString(QChar(u'@' + std::min(Index, ButtonCount - 1)));
}

QChar ButtonLetter(int Index) { return Index <= 0 ? QChar(u'0') : ButtonCaption(Index).at(0); }

bool Matches(QChar Initial, QChar Letter) {
    if (Initial == Letter) return true;
    if (Letter == QChar(u'0')) return Initial.unicode() < u'A';
    if (Letter == QChar(u'Z')) return Initial.unicode() > u'Z';
    return false;
}

int RowsPerColumn(int ScreenBottom, int PointY, int ItemHeight) {
    if (ItemHeight <= 0) return MaxRows;
    return std::clamp((ScreenBottom - PointY) / ItemHeight, MinRows, MaxRows);
}

}  // namespace QuickSeek

int TQuickSeekPopup::ItemHeight(const QWidget* Reference) {
    QToolButton probe;
    probe.setAutoRaise(true);
    probe.setText(QStringLiteral("Ag"));
    // Rows carry the 24 x 24 item picture beside the title.
    probe.setIconSize(QSize(ItemIconSize, ItemIconSize));
    probe.setIcon(QIcon(QPixmap(ItemIconSize, ItemIconSize)));
    probe.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (Reference) probe.setFont(Reference->font());
    return probe.sizeHint().height();
}

TQuickSeekPopup::TQuickSeekPopup(const QList<QPair<QString, int>>& Items, int Rows, QWidget* Parent,
                                 const QIcon& ItemIcon)
    : QFrame(Parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("pmQuickSeek"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    FRows = std::max(1, Rows);
    // The items sit in an area that scrolls only when the pop-up cannot
    // show them all on its screen (thousands of songs give a letter dozens
    // of columns).
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FArea = new QScrollArea(this);
    FArea->setObjectName(QStringLiteral("sbQuickSeekItems"));
    FArea->setFrameShape(QFrame::NoFrame);
    FArea->setWidgetResizable(true);
    FArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(FArea);
    FItems = new QWidget(FArea);
    auto* grid = new QGridLayout(FItems);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(0);
    // A menu has no column break: the items fill a column of FRows rows,
    // then the next column.
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QToolButton(FItems);
        b->setAutoRaise(true);
        b->setText(Items[i].first);
        b->setIconSize(QSize(ItemIconSize, ItemIconSize));
        b->setIcon(ItemIcon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int index = Items[i].second;
        connect(b, &QToolButton::clicked, this, [this, index] {
            const auto chosen = OnChosen;
            close();
            if (chosen) chosen(index);
        });
        grid->addWidget(b, i % FRows, i / FRows);
        FButtons << b;
    }
    FColumns = Items.isEmpty() ? 0 : int((Items.size() + FRows - 1) / FRows);
    FArea->setWidget(FItems);
}

void TQuickSeekPopup::FitInto(const QRect& Available, const QPoint& At) {
    // Measured as shown: the style's frame and fonts, and the layout's
    // limits, are those of the polished pop-up.
    ensurePolished();
    FItems->ensurePolished();
    FItems->layout()->activate();
    layout()->activate();
    const QSize items = FItems->sizeHint();
    const QMargins margins = FItems->layout()->contentsMargins();
    const int frame = 2 * frameWidth();
    // Too wide: the area scrolls sideways, its bar taking room below the
    // items; too high: it scrolls down, its bar taking room beside them.
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool sideways = items.width() + frame > Available.width();
    const bool down = items.height() + frame + (sideways ? barExtent : 0) > Available.height();
    if (down && !sideways) sideways = items.width() + frame + barExtent > Available.width();
    const int besides = frame + (down ? barExtent : 0);
    int width = items.width() + besides;
    if (sideways) {
        // As many whole columns as the screen holds, and no part of the
        // next: no item is shown cut at the edge until the user scrolls.
        std::vector<int> columns(size_t(std::max(FColumns, 1)), 0);
        for (int i = 0; i < FButtons.size(); ++i) {
            int& w = columns[size_t(i / FRows)];
            w = std::max(w, FButtons[i]->sizeHint().width());
        }
        const int room = Available.width() - besides - margins.left();
        int shown = 0;
        for (size_t c = 0; c < columns.size() && shown + columns[c] <= room; ++c) shown += columns[c];
        if (shown == 0) shown = std::min(columns.front(), room);
        width = shown + margins.left() + besides;
    }
    const int height = items.height() + frame + (sideways ? barExtent : 0);
    resize(QSize(width, height).boundedTo(Available.size()));
    const QSize size = this->size();
    QPoint at = At;
    at.setX(std::clamp(at.x(), Available.left(), Available.right() + 1 - size.width()));
    at.setY(std::clamp(at.y(), Available.top(), Available.bottom() + 1 - size.height()));
    move(at);
}

#include "moc_quickseek.cpp"
