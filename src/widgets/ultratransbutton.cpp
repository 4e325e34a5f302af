/*
 * Paints a tool button from a strip of equally wide frames laid side by side, picked by the
 * button's state. Mouse events set the state, and each paint cuts the matching frame out of the
 * strip. A click runs OnClick and then triggers the attached action, whose enabled, visible and
 * tooltip settings are copied to the button. The buttons share one manager, created on first use
 * and owned by the application, whose timer puts back hover frames when the cursor left unnoticed.
 * Buttons add themselves on construction and remove themselves on destruction, so the manager's
 * plain pointers stay valid.
 */
#include "widgets/ultratransbutton.h"

#include "widgets/glyphview.h"
#include "widgets/ultraalignlayout.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {
TTransButtonsManager* gManager = nullptr;
// Set when the manager goes down with the application, so that a button built afterwards does not
// create another one.
bool gApplicationGone = false;
}  // namespace

TUltraTransButton::TUltraTransButton(QWidget* Parent) : QToolButton(Parent), FColor(qRgb(240, 240, 240)) {
    resize(100, 100);
    glyphpaint::SetOpaque(this, true);
    // Moves without a button held are what show the hover frame.
    setMouseTracking(true);
    // A click of the mouse, of the keyboard or of click() alike.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // OnClick may delete the button, so alive is tested before FAction, a member, is read.
        QPointer<TUltraTransButton> alive(this);
        if (OnClick) OnClick(this);
        if (alive && FAction) FAction->trigger();
    });
    if (TTransButtonsManager* man = TTransButtonsManager::Instance()) man->AddButton(this);
}

TUltraTransButton::~TUltraTransButton() {
    // Reads gManager instead of calling Instance(), which could create a manager just to remove a
    // button from it.
    if (gManager) gManager->RemoveButton(this);
}

void TUltraTransButton::SetAutoSize(bool Value) {
    FAutoSize = Value;
    AdjustSize();
}

void TUltraTransButton::SetGlyph(const QImage& Value) {
    FGlyph = Value;
    // The normal frame is also the button's icon, for whoever asks a tool
    // button for its picture; the strip is what paints.
    const int w = GetFrameWidth();
    setIcon(w > 0 ? QIcon(QPixmap::fromImage(FGlyph.copy(0, 0, w, FGlyph.height()))) : QIcon());
    AdjustSize();
    updateGeometry();
    update();
}

QSize TUltraTransButton::sizeHint() const {
    if (FGlyph.isNull() || GetFrameWidth() <= 0) return QToolButton::sizeHint();
    return QSize(GetFrameWidth(), FGlyph.height());
}

void TUltraTransButton::SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    glyphpaint::SetOpaque(this, !Value);
    update();
}

void TUltraTransButton::SetState(TUltraTransButtonState Value) {
    if (Value == FState) return;
    FState = Value;
    update();
}

QRgb TUltraTransButton::Color() const {
    if (FParentColor && parentWidget()) return parentWidget()->palette().color(QPalette::Window).rgb();
    return FColor;
}

void TUltraTransButton::SetColor(QRgb Value) {
    FColor = Value;
    FParentColor = false;
    update();
}

void TUltraTransButton::SetParentColor(bool Value) {
    FParentColor = Value;
    update();
}

void TUltraTransButton::SetAlign(TAlign Value) {
    FAlign = Value;
    SetControlAlign(this, Value);
}

void TUltraTransButton::SetAction(QAction* Value) {
    if (FAction) FAction->disconnect(this);
    FAction = Value;
    if (FAction) {
        connect(FAction, &QAction::changed, this, [this] { ActionChanged(); });
        // The changed signal comes only with later changes, so the present settings are copied at
        // once.
        ActionChanged();
    }
}

void TUltraTransButton::ActionChanged() {
    if (!FAction) return;
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    setToolTip(FAction->toolTip());
}

void TUltraTransButton::AdjustSize() {
    if (FAutoSize && !FGlyph.isNull() && GetFrameWidth() > 0) resize(GetFrameWidth(), FGlyph.height());
}

void TUltraTransButton::PrepareFrame() {
    const int w = GetFrameWidth();
    // The state's number picks the frame: with frames 24 pixels wide, state 2 is cut from x = 48
    // to 71. Without a usable width the frame is a null image.
    FFrame = w > 0 ? FGlyph.copy(w * int(FState), 0, w, FGlyph.height()) : QImage();
}

void TUltraTransButton::paintEvent(QPaintEvent*) {
    PrepareFrame();
    QPainter p(this);
    glyphpaint::Paint(this, p, FFrame, Color(), FTransparent);
}

void TUltraTransButton::mousePressEvent(QMouseEvent* Event) {
    QToolButton::mousePressEvent(Event);
    if (Event->button() != Qt::LeftButton) return;
    // Qt holds the mouse for the button until the release.
    FPressed = true;
    SetState(tbsPress);
}

void TUltraTransButton::mouseMoveEvent(QMouseEvent* Event) {
    QToolButton::mouseMoveEvent(Event);
    // While the left button is held, the press frame stays even when the cursor moves off the
    // button.
    if (!FPressed) SetState(tbsOver);
}

void TUltraTransButton::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        FPressed = false;
        // The state is reset before the base class runs, because that call sends clicked and a
        // handler may delete the button; nothing may touch members after it. The hover frame
        // returns with the next move.
        SetState(tbsNormal);
    }
    // Clicks (OnClick, the action) when released over the button.
    QToolButton::mouseReleaseEvent(Event);
}

void TUltraTransButton::mouseDoubleClickEvent(QMouseEvent* Event) {
    // Qt's default handling of a double click calls mousePressEvent, so the press frame shows
    // again and the second release clicks too: OnClick runs twice, with OnDblClick in between.
    QToolButton::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

void TUltraTransButton::leaveEvent(QEvent* Event) {
    QToolButton::leaveEvent(Event);
    // Leaving puts the hover frame away at once; the manager's check is for
    // leaves the window never reported.
    if (!FPressed && FState == tbsOver) SetState(tbsNormal);
}

TTransButtonsManager* TTransButtonsManager::Instance() {
    if (gManager || gApplicationGone) return gManager;
    QCoreApplication* app = QCoreApplication::instance();
    // Before the application exists nothing is stored, so a later call can still succeed.
    if (!app) return nullptr;
    gManager = new TTransButtonsManager();
    gManager->setParent(app);
    return gManager;
}

TTransButtonsManager::TTransButtonsManager() {
    FTimer.setInterval(CheckInterval);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { TimerCheck(); });
}

TTransButtonsManager::~TTransButtonsManager() {
    if (gManager == this) {
        gManager = nullptr;
        gApplicationGone = true;
    }
}

void TTransButtonsManager::AddButton(TUltraTransButton* Button) {
    if (!Button || IndexOfButton(Button) >= 0) return;
    FButtons.push_back(Button);
    // The timer runs only while there are buttons to check: the first one starts it, and
    // RemoveButton stops it with the last.
    if (FButtons.size() == 1) FTimer.start();
}

void TTransButtonsManager::RemoveButton(TUltraTransButton* Button) {
    const int i = IndexOfButton(Button);
    if (i < 0) return;
    FButtons.erase(FButtons.begin() + i);
    if (FButtons.empty()) FTimer.stop();
}

int TTransButtonsManager::IndexOfButton(const TUltraTransButton* Button) const {
    for (size_t i = 0; i < FButtons.size(); ++i)
        if (FButtons[i] == Button) return int(i);
    return -1;
}

void TTransButtonsManager::TimerCheck() {
    if (FButtons.empty()) {
        FTimer.stop();
        return;
    }
    const QPoint cursor = QCursor::pos();
    // A copy: a state change may repaint, and nothing here may change the list.
    const std::vector<TUltraTransButton*> buttons = FButtons;
    for (TUltraTransButton* b : buttons) {
        // Only the hover frame is put back here; a button held down keeps its press frame until
        // the release.
        if (b->State() != tbsOver) continue;
        if (!b->rect().contains(b->mapFromGlobal(cursor))) b->SetState(tbsNormal);
    }
}
