/*
 * Builds a fresh frame for each balloon, sizes it to its texts and the anchor's screen, then
 * places and shows it. ActivateHint turns a control into a point for ActivateHintPos, which first
 * calls CancelHint, so the old balloon and its timer are gone before the new one starts. A click,
 * the timer or CancelHint closes the frame, which then deletes itself.
 */
#include "widgets/ultraballoonhint.h"

#include "foundation/ultratext.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace {

// The widest a balloon's text is, and what it keeps free of the screen's
// edges on a narrow screen.
constexpr int kTextWidth = 300;
constexpr int kSideRoom = 40;

// Closes on a click, as a tip does.
class BalloonFrame : public QFrame {
public:
    BalloonFrame() : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("BalloonHint"));
        setFrameShape(QFrame::Box);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
};

}  // namespace

TUltraBalloonHint::TUltraBalloonHint(QObject* Owner) : QObject(Owner), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TUltraBalloonHint::CancelHint);
}

// The frame has no parent widget to delete it, so an open balloon has to be closed here.
TUltraBalloonHint::~TUltraBalloonHint() { CancelHint(); }

void TUltraBalloonHint::ActivateHint(QWidget* Control, const QString& Text, TUltraBalloonIcon Icon,
                                     const QString& Header, int VisibleTimeMs) {
    if (!Control) return;
    ActivateHintPos(Control, Control->rect().center(), Text, Icon, Header, VisibleTimeMs);
}

// A room 1000 wide from 0 and a balloon 300 wide allow x from 0 to 700, so 850 becomes 700. The
// inner max keeps clamp's upper bound from falling below its lower one: a balloon larger than the
// room starts at the room's left or top edge.
QPoint TUltraBalloonHint::KeptOn(const QRect& Room, const QRect& Balloon) {
    const int x = std::clamp(Balloon.x(), Room.left(), std::max(Room.left(), Room.right() + 1 - Balloon.width()));
    const int y = std::clamp(Balloon.y(), Room.top(), std::max(Room.top(), Room.bottom() + 1 - Balloon.height()));
    return {x, y};
}

// The anchor becomes one corner of the balloon. With anchor (500, 200) and size 300 x 80,
// bpLeftDown gives (200, 200) and bpLeftUp gives (200, 120).
QPoint TUltraBalloonHint::PlaceAt(const QPoint& Anchor, const QSize& Size, TUltraBalloonPosition Position) {
    switch (Position) {
    case bpLeftDown: return {Anchor.x() - Size.width(), Anchor.y()};
    case bpRightDown: return Anchor;
    case bpLeftUp: return {Anchor.x() - Size.width(), Anchor.y() - Size.height()};
    case bpRightUp: return {Anchor.x(), Anchor.y() - Size.height()};
    }
    return Anchor;
}

void TUltraBalloonHint::ActivateHintPos(QWidget* Window, const QPoint& Pos, const QString& Text, TUltraBalloonIcon Icon,
                                        const QString& Header, int VisibleTimeMs) {
    CancelHint();
    auto* frame = new BalloonFrame();
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 8, 10, 8);
    QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
    if (Icon == ikWarning) sp = QStyle::SP_MessageBoxWarning;
    if (Icon == ikError) sp = QStyle::SP_MessageBoxCritical;
    if (Icon != ikNone) {
        auto* icon = new QLabel(frame);
        icon->setObjectName(QStringLiteral("BalloonIcon"));
        icon->setPixmap(frame->style()->standardIcon(sp).pixmap(16, 16));
        grid->addWidget(icon, 0, 0, Qt::AlignTop);
    }
    // The balloon stays on the screen of its anchor, as narrow as that
    // needs; long names wrap within it like the words around them.
    const QPoint anchor = Window ? Window->mapToGlobal(Pos) : Pos;
    // No screen is found for an anchor outside all of them; the window's screen, or the primary
    // one, is used then.
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(anchor, QSize(kTextWidth, kTextWidth));
    // A room 1000 wide gives the full 300, one 320 wide gives 240, and below 120 the floor of 40
    // holds.
    const int textWidth = std::max(40, std::min(kTextWidth, room.width() - 2 * kSideRoom));
    auto* head =
        new QLabel(TUltraText::LineBreakable(TUltraText::ReadableCut(Header, TUltraText::ReadableMenuLength)), frame);
    head->setObjectName(QStringLiteral("BalloonHeader"));
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    head->setWordWrap(true);
    head->setMaximumWidth(textWidth);
    grid->addWidget(head, 0, 1);
    auto* text = new QLabel(TUltraText::LineBreakable(TUltraText::ReadableCut(Text)), frame);
    text->setObjectName(QStringLiteral("BalloonText"));
    text->setWordWrap(true);
    text->setMaximumWidth(textWidth);
    grid->addWidget(text, 1, 1);
    frame->adjustSize();
    // The height is cut before the move, because both PlaceAt and KeptOn work from the final size.
    if (screen) frame->resize(frame->width(), std::min(frame->height(), room.height()));
    frame->move(KeptOn(room, QRect(PlaceAt(anchor, frame->size(), DefaultBalloonPosition), frame->size())));
    frame->show();
    FWindow = frame;
    // With zero or less the balloon stays until a click or CancelHint.
    if (VisibleTimeMs > 0) FTimer->start(VisibleTimeMs);
}

void TUltraBalloonHint::CancelHint() {
    FTimer->stop();
    // A clicked balloon deletes itself and the guarded pointer turns null, so a timer still
    // running finds nothing to close.
    if (FWindow) FWindow->close();
    FWindow = nullptr;
}
