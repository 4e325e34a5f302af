/*
 * Shows a note in the bottom right corner of its parent widget and hides it again after a time or
 * on its close button. One note object is reused: ShowMessage replaces the texts, places the note,
 * raises it and restarts the timer. An event filter on the parent calls Place again whenever the
 * parent changes size while the note is visible.
 */
#include "widgets/ultramessagetoast.h"

#include "foundation/ultratext.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kMargin = 12;
constexpr int kWidth = 340;
}  // namespace

TUltraMessageToast::TUltraMessageToast(QWidget* Parent) : QFrame(Parent) {
    setObjectName(QStringLiteral("fmMessageToast"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    // A note's colours of its own, readable over any skin.
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xE0));
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Button, QColor(0xFF, 0xFB, 0xE0));
    p.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    setPalette(p);
    // The selectors match the object name set above, so renaming the note would lose these colours
    // and the border.
    setStyleSheet(
        QStringLiteral("QFrame#fmMessageToast { background-color: #FFFBE0; border: 1px solid #B8A860; }"
                       "QFrame#fmMessageToast QLabel, QFrame#fmMessageToast QToolButton"
                       " { background: transparent; color: #202020; border: none; }"));

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 6, 6, 8);
    rows->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbToastTitle"));
    QFont bold = lbTitle->font();
    bold.setBold(true);
    lbTitle->setFont(bold);
    lbTitle->setWordWrap(true);
    head->addWidget(lbTitle, 1);
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnToastClose"));
    btnClose->setText(QString(QChar(0x00D7)));
    btnClose->setAutoRaise(true);
    btnClose->setFocusPolicy(Qt::NoFocus);
    head->addWidget(btnClose, 0, Qt::AlignTop);
    rows->addLayout(head);
    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbToastText"));
    lbText->setWordWrap(true);
    lbText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(lbText);

    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &QWidget::hide);
    connect(btnClose, &QToolButton::clicked, this, [this] {
        FTimer.stop();
        hide();
    });
    // The note is not in a layout, so watching the parent's events is how it learns of a new size.
    if (Parent) Parent->installEventFilter(this);
    hide();
}

void TUltraMessageToast::ShowMessage(const QString& Title, const QString& Text, int TimeoutSeconds) {
    // The texts are kept as given, because the labels receive the result of LineBreakable; Title()
    // and Text() return these copies.
    FTitle = Title;
    FText = Text;
    // A long name without spaces wraps within the note like the words
    // around it, rather than running past its edge.
    lbTitle->setText(TUltraText::LineBreakable(Title));
    lbTitle->setVisible(!Title.isEmpty());
    lbText->setText(TUltraText::LineBreakable(Text));
    // Comes after the labels are filled, since the height is measured from their texts.
    Place();
    show();
    raise();
    // Read at a person's pace: never shorter than the text needs.
    const int seconds = std::max({TimeoutSeconds, 5, int(Text.size() / 12)});
    // A text of 240 characters with a timeout of 3 stays for max(3, 5, 20) = 20 seconds. Starting
    // a running timer begins its time anew, so an earlier message cannot hide this one early.
    FTimer.start(seconds * 1000);
}

QString TUltraMessageToast::Title() const { return FTitle; }
QString TUltraMessageToast::Text() const { return FText; }

void TUltraMessageToast::Place() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // A parent 1000 wide gives 340, one 300 wide gives 276, and a very narrow one still gives 160.
    const int width = std::min(kWidth, std::max(160, parent->width() - 2 * kMargin));
    // Never taller than the window holds: the end of a text too long for it
    // is cut off below rather than the note standing out of the window.
    const int room = std::max(40, parent->height() - 2 * kMargin - BottomMargin);
    // The wrapped labels make the height depend on the width; sizeHint serves when the layout
    // reports no such height.
    const int height = std::min(room, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    // In a 1000 x 600 parent with BottomMargin 0, a note 340 x 100 lands at (648, 488). The floor
    // of 0 keeps its top edge inside a low parent.
    setGeometry(parent->width() - width - kMargin, std::max(0, parent->height() - height - kMargin - BottomMargin),
                width, height);
}

bool TUltraMessageToast::eventFilter(QObject* Watched, QEvent* Event) {
    // A hidden note needs no move, as ShowMessage places it before showing. The event is passed
    // on, so the parent still handles its own resize.
    if (Watched == parentWidget() && Event->type() == QEvent::Resize && isVisible()) Place();
    return QFrame::eventFilter(Watched, Event);
}
