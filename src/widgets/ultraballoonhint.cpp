#include "widgets/ultraballoonhint.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

namespace {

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

TUltraBalloonHint::~TUltraBalloonHint() { CancelHint(); }

void TUltraBalloonHint::ActivateHint(QWidget* Control, const QString& Text, TUltraBalloonIcon Icon,
                                     const QString& Header, int VisibleTimeMs) {
    if (!Control) return;
    ActivateHintPos(Control, Control->rect().center(), Text, Icon, Header, VisibleTimeMs);
}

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
    auto* head = new QLabel(Header, frame);
    head->setObjectName(QStringLiteral("BalloonHeader"));
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    grid->addWidget(head, 0, 1);
    auto* text = new QLabel(Text, frame);
    text->setObjectName(QStringLiteral("BalloonText"));
    text->setWordWrap(true);
    text->setMaximumWidth(300);
    grid->addWidget(text, 1, 1);
    frame->adjustSize();
    const QPoint anchor = Window ? Window->mapToGlobal(Pos) : Pos;
    frame->move(PlaceAt(anchor, frame->size(), DefaultBalloonPosition));
    frame->show();
    FWindow = frame;
    if (VisibleTimeMs > 0) FTimer->start(VisibleTimeMs);
}

void TUltraBalloonHint::CancelHint() {
    FTimer->stop();
    if (FWindow) FWindow->close();
    FWindow = nullptr;
}
