#include "widgets/ultramessagebox.h"

#include "foundation/ultratext.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
// The height of Text laid out in Width pixels as the box's label lays it out
// at its widest: lines broken between words, and inside a word longer than
// the line.
int WrappedHeight(const QFont& Font, const QString& Text, int Width) {
    QTextDocument doc;
    doc.setDefaultFont(Font);
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(Text);
    doc.setTextWidth(Width);
    return int(std::ceil(doc.size().height()));
}
}  // namespace

TUltraMessageBox::TUltraMessageBox(Icon BoxIcon, const QString& Title, const QString& Text, StandardButtons Buttons,
                                   QWidget* Parent)
    : QMessageBox(BoxIcon, Title, QString(), Buttons, Parent) {
    // Names from tags and pages are shown as written, never read as markup.
    setTextFormat(Qt::PlainText);
    setText(Text);
}

QMessageBox::StandardButton TUltraMessageBox::Question(QWidget* Parent, const QString& Title, const QString& Text,
                                                       StandardButtons Buttons, StandardButton Default) {
    TUltraMessageBox box(QMessageBox::Question, Title, Text, Buttons, Parent);
    if (Default != NoButton) box.setDefaultButton(Default);
    if (box.exec() == -1) return Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton TUltraMessageBox::Warning(QWidget* Parent, const QString& Title, const QString& Text,
                                                      StandardButtons Buttons) {
    TUltraMessageBox box(QMessageBox::Warning, Title, Text, Buttons, Parent);
    if (box.exec() == -1) return Cancel;
    return box.standardButton(box.clickedButton());
}

QScreen* TUltraMessageBox::TargetScreen() const {
    // As a dialog places itself: over its parent's window, else where the
    // mouse is.
    if (const QWidget* parent = parentWidget())
        if (QScreen* s = parent->window()->screen()) return s;
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return screen() ? screen() : QGuiApplication::primaryScreen();
}

void TUltraMessageBox::showEvent(QShowEvent* Event) {
    // Qt's box takes its size from its text here, and the dialog its place.
    QMessageBox::showEvent(Event);
    FitToScreen();
}

void TUltraMessageBox::FitToScreen() {
    QScreen* target = TargetScreen();
    if (!target) return;
    const QRect room = target->availableGeometry();
    // The window manager's frame is known once the box is on the screen;
    // before, a title bar and thin borders are kept free for it.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) {
        const int bar = std::max(24, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
        frame = QMargins(4, bar + 4, 4, 4);
    }
    const int maxWidth = std::max(1, room.width() - frame.left() - frame.right());
    const int maxHeight = std::max(1, room.height() - frame.top() - frame.bottom());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto narrow = [&] {
        // Qt's box may take the whole screen's width on a small screen: the
        // frame would then stand past its edges.
        if (width() <= maxWidth) return;
        QLayout* l = layout();
        setFixedSize(maxWidth, l && l->hasHeightForWidth() ? l->totalHeightForWidth(maxWidth) : height());
        if (l) {
            l->invalidate();
            l->activate();
        }
    };
    // A text taller than the screen is cut where the screen ends. The box
    // lays itself out again at each new text (and may take another width),
    // so the cut is measured anew until it fits.
    bool breakable = false;
    for (int round = 0; round < 6; ++round) {
        narrow();
        if (!label) break;
        // A name without spaces runs past the label's edge: it gets places
        // to break its lines, and is measured again.
        if (!breakable && label->minimumSizeHint().width() > label->width()) {
            breakable = true;
            setText(TUltraText::LineBreakable(text()));
            if (layout()) layout()->activate();
            continue;
        }
        if (height() <= maxHeight) break;
        const QString whole = text();
        const int labelWidth = std::max(1, label->width());
        const int labelRoom = std::max(label->fontMetrics().lineSpacing(), label->height() - (height() - maxHeight));
        // No more characters can fit than lines times the narrowest
        // character's count per line: the search starts there, not at the
        // whole text.
        const QFontMetrics metrics(label->font());
        const int lines = labelRoom / std::max(1, metrics.lineSpacing()) + 1;
        const int perLine = labelWidth / std::max(1, metrics.horizontalAdvance(QLatin1Char('i'))) + 1;
        qsizetype low = 1, high = std::min<qsizetype>(whole.size(), qsizetype(lines) * perLine);
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (WrappedHeight(label->font(), TUltraText::ReadableCut(whole, mid), labelWidth) <= labelRoom) low = mid;
            else high = mid - 1;
        }
        const QString cut = TUltraText::ReadableCut(whole, low);
        if (cut == whole) break;
        // What is left wraps as it was measured: a name without spaces
        // breaks within the box's width rather than running past its edge.
        setText(TUltraText::LineBreakable(cut));
        if (layout()) layout()->activate();
    }
    if (width() > maxWidth) setFixedWidth(maxWidth);
    if (height() > maxHeight) setFixedHeight(maxHeight);
    // Inside the available geometry, as near the dialog's own place as
    // that allows.
    const QRect now = geometry();
    const int left = room.left() + frame.left(), top = room.top() + frame.top();
    const int x = std::clamp(now.x(), left, std::max(left, room.right() + 1 - frame.right() - width()));
    const int y = std::clamp(now.y(), top, std::max(top, room.bottom() + 1 - frame.bottom() - height()));
    if (x != now.x() || y != now.y()) setGeometry(QRect(QPoint(x, y), size()));
}
