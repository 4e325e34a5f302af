/*
 * Implements pop-up windows that place themselves clear of the dialogs on screen, and a greeting
 * window that fills itself with library figures. ActivateMessage sets the texts and then shows the
 * window; from then on an application-wide event filter watches the dialogs and queues a new
 * placement when one changes. Hiding the window removes the filter and reports through OnClosed.
 * When the library's size is not known, a pool thread sums it and posts the result to the main
 * thread, which finds the window by its id. The table of windows has no lock, so it must be used
 * on the main thread only.
 */
#include "shell/messages/fmclockgreetmessage.h"

#include <algorithm>

#include "shell/common/mainformats.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {
// The living greeting windows by id: the constructor adds a window and the destructor takes it
// out.
QHash<quint64, TfmClockGreetMessage*>& Windows() {
    static QHash<quint64, TfmClockGreetMessage*> windows;
    return windows;
}
// Ids count up and are not handed out again, so a late result cannot reach a newer window, as it
// could with a pointer whose memory was reused.
quint64 g_nextId = 1;

// The portrait area's picture: a head and shoulders, drawn here.
QPixmap Portrait() {
    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(0xE8, 0xEE, 0xF6));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9A, 0xAC, 0xC4));
    p.drawEllipse(QRectF(20, 10, 24, 24));
    // The shoulders reach down to y = 78, past the 64 pixel picture, so its lower edge cuts the
    // ellipse off.
    p.drawEllipse(QRectF(8, 38, 48, 40));
    p.setPen(QColor(0x7F, 0x9D, 0xB9));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 63, 63);
    return pixmap;
}
}  // namespace

TKvoMessageWindowObject::TKvoMessageWindowObject(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // The pop-up must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A virtual call in a constructor stays in this class: a subclass's SetDefaultSize does not
    // run here.
    SetDefaultSize();
}

TKvoMessageWindowObject::~TKvoMessageWindowObject() = default;

void TKvoMessageWindowObject::SetDefaultSize() { resize(320, 240); }

void TKvoMessageWindowObject::ShowMessageWindow() {
    // The window's outer size counts: its frame is known once it is shown.
    show();
    PlaceClear();
    raise();
    // Dialogs shown later (an upgrade's question stands at the same corner)
    // move it out of their way: it stays on top of them.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

// Tries the corner first, then two places per dialog, then the other three corners, and takes the
// first that covers no dialog. With an area of 1024 x 768 at 0,0 and a frame of 320 x 240, the
// corner is 684,488. A dialog of 400 x 300 at 600,400 overlaps it, so the place above is tried: y
// = 400 - 240 - 8 = 152, which ends before 400 and is returned.
QPoint TKvoMessageWindowObject::ClearPlace(const QSize& Frame, const QRect& Area, const QList<QRect>& Dialogs,
                                           const QList<QRect>& Buttons) {
    // Left plus width is used because QRect::right() is one less than that.
    const int right = Area.left() + Area.width() - Frame.width() - 20;
    const int left = Area.left() + 20;
    const int top = Area.top() + 40;
    const QPoint corner(right, Area.top() + Area.height() - Frame.height() - 40);
    QList<QPoint> places{corner};
    for (const QRect& d : Dialogs) {
        places << QPoint(right, d.top() - Frame.height() - 8);
        places << QPoint(d.left() - Frame.width() - 8, corner.y());
    }
    places << QPoint(right, top) << QPoint(left, top) << QPoint(left, corner.y());
    // How much of the rectangles a place covers.
    const auto covered = [&Frame](const QPoint& At, const QList<QRect>& Rects) {
        const QRect r(At, Frame);
        qint64 area = 0;
        for (const QRect& d : Rects) {
            const QRect both = r.intersected(d);
            // Widened before multiplying so that large areas cannot overflow an int. Where dialogs
            // overlap each other, the shared part counts once for each.
            if (!both.isEmpty()) area += qint64(both.width()) * both.height();
        }
        return area;
    };
    // The corner is also the answer when no place fits into the area, as on a screen smaller than
    // the frame.
    QPoint best = corner;
    std::pair<qint64, qint64> least{covered(corner, Buttons), covered(corner, Dialogs)};
    for (const QPoint& p : places) {
        if (!Area.contains(QRect(p, Frame))) continue;
        const std::pair<qint64, qint64> c{covered(p, Buttons), covered(p, Dialogs)};
        if (c.second == 0) return p;
        // Pairs compare by the buttons first: a place covering no button and 5000 pixels of dialog
        // beats one covering 100 of a button and 200 of dialog. On a tie the earlier place stays.
        if (c < least) {
            least = c;
            best = p;
        }
    }
    return best;
}

void TKvoMessageWindowObject::PlaceClear() {
    // Cleared before the early return, or a window hidden in the meantime would never queue a
    // placement again.
    FPlacePending = false;
    if (!isVisible()) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QList<QRect> dialogs, buttons;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only visible top-level dialogs count; the program's other windows may be covered.
        if (w == this || !qobject_cast<QDialog*>(w) || !w->isVisible() || w->isMinimized()) continue;
        dialogs << w->frameGeometry();
        for (const QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible()) buttons << QRect(b->mapToGlobal(QPoint()), b->size());
    }
    const QRect frame = frameGeometry();
    // Until the window manager has added its frame, both rectangles are the same. While this is
    // false, the window's own moves and resizes lead to another placement.
    FFrameKnown = frame != geometry();
    const QPoint at = ClearPlace(frame.size(), area, dialogs, buttons);
    // Both sides are outer positions, since move() on a top-level window includes the frame.
    // Skipping a needless move also avoids a new Move event, which could queue yet another
    // placement.
    if (at != frame.topLeft()) move(at);
}

// Sees the events of the whole application, so it drops the uninteresting types first. It only
// watches: returning false lets each event go on to its receiver.
bool TKvoMessageWindowObject::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize) return false;
    bool place = false;
    if (Watched == this) {
        // Its frame comes from the window manager after it is shown: placed
        // again once the frame is known (a move by the user then keeps it).
        place = (type == QEvent::Move || type == QEvent::Resize) && !FFrameKnown;
    } else if (auto* dialog = qobject_cast<QDialog*>(Watched)) {
        // A dialog embedded in another widget is not a window of its own and is ignored.
        place = dialog->isWindow();
    }
    // A burst of events, such as a dialog being dragged, leads to one placement per turn of the
    // event loop. With this window as the timer's context, the call is dropped if the window is
    // destroyed first.
    if (place && !FPlacePending) {
        // Once the event's own handling is done.
        FPlacePending = true;
        QTimer::singleShot(0, this, [this] { PlaceClear(); });
    }
    return false;
}

void TKvoMessageWindowObject::DoUserAction() {
    if (OnUserAction) OnUserAction(this);
}

void TKvoMessageWindowObject::ActivateMessage() {
    // Changing the flags of a shown window hides it: only when missing.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Hiding a visible window runs hideEvent, so this way out reports OnClosed as well.
void TKvoMessageWindowObject::HideMessageWindow() {
    lower();
    hide();
}

void TKvoMessageWindowObject::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    // A hidden window needs no placing; the next ShowMessageWindow installs the filter again.
    if (!Event->spontaneous()) qApp->removeEventFilter(this);
    // Only a real hide of the window (not of a minimised one) closes the message.
    if (!Event->spontaneous() && OnClosed) OnClosed(this);
}

// Keeps its own copy of the services, so the caller's struct need not outlive the window. The
// greeting, the figures and the count-down stay empty until RefreshTexts.
TfmClockGreetMessage::TfmClockGreetMessage(const TKvoGreetingServices& Services, QWidget* Parent)
    : TKvoMessageWindowObject(Parent),
      FServices(Services),
      FLang(QStringLiteral("ClockGreetMessage")),
      FId(g_nextId++) {
    Windows().insert(FId, this);
    setObjectName(QStringLiteral("fmClockGreetMessage"));
    setWindowTitle(FLang.GetText(QStringLiteral("TfmClockGreetMessage")));
    // Replaces the 320 x 240 set by the base constructor.
    setFixedSize(312, 206);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 8, 10, 8);
    lbGreet = new QLabel(this);
    lbGreet->setObjectName(QStringLiteral("lbGreet"));
    lbGreet->setWordWrap(true);
    QFont bold = lbGreet->font();
    bold.setBold(true);
    lbGreet->setFont(bold);
    main->addWidget(lbGreet);
    auto* middle = new QHBoxLayout;
    gvUserPhoto = new QLabel(this);
    gvUserPhoto->setObjectName(QStringLiteral("gvUserPhoto"));
    gvUserPhoto->setPixmap(Portrait());
    gvUserPhoto->setFixedSize(64, 64);
    gvUserPhoto->setToolTip(FLang.GetText(QStringLiteral("gvUserPhotoHint")));
    middle->addWidget(gvUserPhoto, 0, Qt::AlignTop);
    gbMyMusicsInfo = new QGroupBox(FLang.GetText(QStringLiteral("gbMyMusicsInfo")), this);
    gbMyMusicsInfo->setObjectName(QStringLiteral("gbMyMusicsInfo"));
    auto* info = new QVBoxLayout(gbMyMusicsInfo);
    lbMyMusicsSongCount = new QLabel(gbMyMusicsInfo);
    lbMyMusicsSongCount->setObjectName(QStringLiteral("lbMyMusicsSongCount"));
    lbMyMusicsSpace = new QLabel(gbMyMusicsInfo);
    lbMyMusicsSpace->setObjectName(QStringLiteral("lbMyMusicsSpace"));
    info->addWidget(lbMyMusicsSongCount);
    info->addWidget(lbMyMusicsSpace);
    middle->addWidget(gbMyMusicsInfo, 1);
    main->addLayout(middle);
    auto* buttons = new QHBoxLayout;
    btnPlayNow = new QPushButton(FLang.GetText(QStringLiteral("btnPlayNow")), this);
    btnPlayNow->setObjectName(QStringLiteral("btnPlayNow"));
    btnBrowserNow = new QPushButton(FLang.GetText(QStringLiteral("btnBrowserNow")), this);
    btnBrowserNow->setObjectName(QStringLiteral("btnBrowserNow"));
    btnSetup = new QPushButton(FLang.GetText(QStringLiteral("btnSetup")), this);
    btnSetup->setObjectName(QStringLiteral("btnSetup"));
    // While hidden, the button takes no room in the layout and the other two share the row.
    btnSetup->hide();
    buttons->addWidget(btnPlayNow);
    buttons->addWidget(btnBrowserNow);
    buttons->addWidget(btnSetup);
    main->addLayout(buttons);
    auto* bottom = new QHBoxLayout;
    lbHidePrompt = new QLabel(this);
    lbHidePrompt->setObjectName(QStringLiteral("lbHidePrompt"));
    btnClose = new QPushButton(FLang.GetText(QStringLiteral("btnClose")), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(lbHidePrompt, 1);
    bottom->addWidget(btnClose);
    main->addLayout(bottom);
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnPlayNow, &QPushButton::clicked, this, [this] { btnPlayNowClick(); });
    connect(btnBrowserNow, &QPushButton::clicked, this, [this] { btnBrowserNowClick(); });
    connect(btnSetup, &QPushButton::clicked, this, [this] { btnSetupClick(); });
}

// Does not wait for the worker. The worker shares ownership of the cancel flag, so the flag
// outlives the window, and with the id gone FindById gives null.
TfmClockGreetMessage::~TfmClockGreetMessage() {
    StopSizeThread();
    Windows().remove(FId);
}

TfmClockGreetMessage* TfmClockGreetMessage::FindById(quint64 Id) { return Windows().value(Id, nullptr); }

void TfmClockGreetMessage::ActivateMessage() {
    TKvoMessageWindowObject::ActivateMessage();
    // Filled before showing, so the window does not appear with empty labels.
    RefreshTexts();
    ShowMessageWindow();
}

void TfmClockGreetMessage::RefreshTexts() {
    // Both values go in with one arg call: a user name that contains "%2" is then not taken for
    // the second placeholder.
    lbGreet->setText(FLang.GetText(QStringLiteral("GreetTitle")).arg(UserName, GreetText));
    UpdateSongCount();
    UpdateSpace();
    UpdateHidePrompt();
}

void TfmClockGreetMessage::UpdateSongCount() {
    lbMyMusicsSongCount->clear();
    // The service is asked only while no count is held; a positive count is kept for later
    // refreshes. Without one the label stays empty.
    if (SongCount <= 0 && FServices.SongCount) SongCount = FServices.SongCount();
    if (SongCount <= 0) return;
    // One song is counted in the singular.
    const QString format =
        FLang.GetText(SongCount == 1 ? QStringLiteral("SongCountTitle_One") : QStringLiteral("SongCountTitle"));
    lbMyMusicsSongCount->setText(format.arg(SongCount));
}

void TfmClockGreetMessage::UpdateSpace() {
    lbMyMusicsSpace->clear();
    // One figure for the library's size: the library line's, when known.
    if (LibrarySize <= 0 && FServices.LibrarySpace) LibrarySize = std::max<int64_t>(FServices.LibrarySpace(), 0);
    if (LibrarySize > 0) ShowSpace();
    else StartSizeThread();
}

void TfmClockGreetMessage::ShowSpace() {
    if (LibrarySize <= 0) return;
    lbMyMusicsSpace->setText(MainFormats::LibrarySpaceText(LibrarySize,
                                                           FLang.GetText(QStringLiteral("SongSpaceMTitle")),
                                                           FLang.GetText(QStringLiteral("SongSpaceGTitle"))));
}

// Cancels a sum still running before it starts another, so at most one result per window is
// accepted. Without the service nothing starts and the label stays empty.
void TfmClockGreetMessage::StartSizeThread() {
    StopSizeThread();
    if (!FServices.MeasureLibrarySize) return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FCancel = cancel;
    const quint64 id = FId;
    auto measure = FServices.MeasureLibrarySize;
    QObject* receiver = QCoreApplication::instance();
    // The task captures copies and the id, not the window, which may be destroyed while the sum
    // runs. The result is posted to the application object, so it is handled on that object's
    // thread.
    QThreadPool::globalInstance()->start([cancel, id, measure, receiver] {
        int64_t size = 0;
        try {
            size = measure(*cancel);
        } catch (...) {
            // An exception must not leave a pool task; a failed sum counts as 0.
            size = 0;
        }
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            receiver,
            [id, size, cancel] {
                // Checked again because the window may have cancelled while the call was queued.
                // The id alone would not do: after a restart the same window would still take the
                // old sum.
                if (cancel->load()) return;
                if (TfmClockGreetMessage* w = FindById(id)) w->SizeMeasured(size);
            },
            Qt::QueuedConnection);
    });
}

// Only asks the worker to stop. SizeWorkerRunning turns false at once, though the measuring may go
// on until it looks at the flag.
void TfmClockGreetMessage::StopSizeThread() {
    if (!FCancel) return;
    FCancel->store(true);
    FCancel.reset();
}

void TfmClockGreetMessage::SizeMeasured(int64_t Size) {
    // The worker is done, so SizeWorkerRunning must no longer report it.
    FCancel.reset();
    // Measured at most once per window; 0 leaves the label empty.
    LibrarySize = Size > 0 ? Size : 0;
    ShowSpace();
}

void TfmClockGreetMessage::UpdateHidePrompt() {
    const QString text = MainFormats::HidePromptText(Remaining, FLang.GetText(QStringLiteral("AutoHideSecondPrompt")),
                                                     FLang.GetText(QStringLiteral("AutoHideMinutePrompt")));
    lbHidePrompt->setText(text);
    // The tip repeats the line, for when the label has too little room for it.
    lbHidePrompt->setToolTip(text);
}

// Changes only the count-down line; reaching 0 does not hide the window here.
void TfmClockGreetMessage::SetRemaining(uint32_t Ms) {
    if (Ms == Remaining) return;
    Remaining = Ms;
    UpdateHidePrompt();
}

// Cancels the sum first, since close() hides the window but does not by itself destroy it.
void TfmClockGreetMessage::btnCloseClick() {
    StopSizeThread();
    close();
}

// OnUserAction runs first and must leave the window alive, as FServices is read after it. The
// window stays open.
void TfmClockGreetMessage::btnPlayNowClick() {
    DoUserAction();
    if (FServices.PlayNow) FServices.PlayNow();
}

void TfmClockGreetMessage::btnBrowserNowClick() {
    DoUserAction();
    // The pop-up closes only when the main window was hidden; if it is already shown, or its state
    // cannot be asked, the click is just reported.
    if (FServices.MainWindowShown && !FServices.MainWindowShown()) {
        if (FServices.ShowMainWindow) FServices.ShowMainWindow();
        close();
    }
}

void TfmClockGreetMessage::btnSetupClick() { DoUserAction(); }

// Has no content of its own and keeps the base class's default size.
TfmSystemMessage::TfmSystemMessage(QWidget* Parent) : TKvoMessageWindowObject(Parent) {
    setObjectName(QStringLiteral("fmSystemMessage"));
}

// With no texts to fill, it goes straight from the flag to showing.
void TfmSystemMessage::ActivateMessage() {
    TKvoMessageWindowObject::ActivateMessage();
    ShowMessageWindow();
}
