#include "widgets/ultratrayicon.h"

#include "foundation/ultragraphicutils.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <exception>

#ifdef ZYN_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#endif

namespace {

const char kNotifyService[] = "org.freedesktop.Notifications";
const char kNotifyPath[] = "/org/freedesktop/Notifications";
const char kNotifyInterface[] = "org.freedesktop.Notifications";
const char kTrayHostService[] = "org.kde.StatusNotifierWatcher";

// Entries from the event loop never let an error escape into Qt.
template <class F>
void Guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning() << "tray icon:" << what << e.what();
    } catch (...) {
        qWarning() << "tray icon:" << what << "failed";
    }
}

// A plain note, for a program without a window icon.
QIcon FallbackIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x15, 0x65, 0xC0));
    p.drawEllipse(QRectF(2, 10, 6, 5));
    p.drawRect(QRectF(6.5, 2, 1.6, 10));
    p.drawPolygon(QPolygonF({QPointF(6.5, 2), QPointF(13, 4), QPointF(13, 7), QPointF(8, 5.2)}));
    return QIcon(pixmap);
}

}  // namespace

// Follows the main window's minimise and restore.
class TUltraTrayIcon::WindowWatcher : public QObject {
public:
    explicit WindowWatcher(TUltraTrayIcon* Icon) : FIcon(Icon) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The window manager gives the focus only to a window it shows: what
        // it said before that has all arrived.
        if (Event->type() == QEvent::WindowActivate && Watched == FIcon->FWindow.data()) {
            if (FIcon->FAwaiting == AwaitShown) FIcon->FAwaiting = AwaitNothing;
            Guarded("window shown", [&] { FIcon->CheckRestoredState(); });
        }
        if (Event->type() == QEvent::Expose && Watched == FIcon->FActivateOn.data())
            Guarded("window shown", [&] { FIcon->ActivateIfShown(); });
        if (Event->type() == QEvent::WindowStateChange) {
            auto* window = qobject_cast<QWidget*>(Watched);
            if (window) {
                Guarded("window state", [&] {
                    if (Event->spontaneous()) {
                        // A window hidden to the icon is no longer the window
                        // manager's: what it reports of it (withdrawn, or an
                        // answer to a request made before the hiding) is
                        // nobody's minimise or restore.
                        if (window->isHidden()) return;
                        // Until the window system reports what the program
                        // asked of it, its reports may describe the state
                        // before, or a step on the way (a maximised window
                        // is un-maximised and maximised again around its
                        // minimise and its restore). Acting on one would undo
                        // the request for good.
                        if (FIcon->FAwaiting == AwaitMinimised) {
                            if (window->isMinimized()) FIcon->FAwaiting = AwaitNothing;
                            return;
                        }
                        if (FIcon->FAwaiting == AwaitShown) {
                            if (!window->isMinimized()) FIcon->FAwaiting = AwaitNothing;
                            return;
                        }
                    }
                    if (window->isMinimized()) {
                        // A minimise the user gave through the window
                        // manager is done already; the program's own
                        // (another part showing the window minimised) is
                        // still on its way.
                        if (!FIcon->FMinimizing) FIcon->Minimize(!Event->spontaneous());
                    } else if (!FIcon->FRestoring) {
                        const auto* change = static_cast<QWindowStateChangeEvent*>(Event);
                        if (change->oldState() & Qt::WindowMinimized) FIcon->RestoreFromTray();
                    }
                });
            }
        }
        return false;
    }

private:
    TUltraTrayIcon* FIcon;
};

TUltraTrayIcon::TUltraTrayIcon(QWidget* Window, TUltraComponent* Owner)
    : TUltraComponent(Owner),
      FWindow(Window),
      FTray(std::make_unique<QSystemTrayIcon>()),
      FWatcher(std::make_unique<WindowWatcher>(this)) {
    FTimer.setInterval(1000);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Guarded("animation", [&] { AnimateTimer(); }); });
    QObject::connect(FTray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Guarded("click", [&] {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                DoLButtonDown();
                DoLButtonUp();
                break;
            case QSystemTrayIcon::DoubleClick: DoLButtonDblClick(); break;
            case QSystemTrayIcon::Context:
                DoRButtonDown();
                DoRButtonUp();
                break;
            default: break;
            }
        });
    });
    QObject::connect(FTray.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        Guarded("balloon click", [&] {
            // Only for balloons shown through the tray itself: the tray also
            // reports clicks on notifications it did not send.
            if (FBalloonViaTray && OnBalloonHintClick) OnBalloonHintClick(this);
        });
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            Guarded("session end", [&] { DoQueryEndSession(manager); });
        });
        // Qt turns the session's real end into the application's quit event.
        app->installEventFilter(this);
    }
    if (FWindow) FWindow->installEventFilter(FWatcher.get());
#ifdef ZYN_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A tray host that starts or restarts gets the icon again.
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kTrayHostService), bus,
                                                QDBusServiceWatcher::WatchForRegistration |
                                                    QDBusServiceWatcher::WatchForUnregistration,
                                                this);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
                         [this] { Guarded("tray host", [&] { HostAppeared(); }); });
        QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this] { Guarded("tray host", [&] { HostChanged(); }); });
        const bool closed = bus.connect(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                        QString::fromLatin1(kNotifyInterface), QStringLiteral("NotificationClosed"),
                                        this, SLOT(NotificationClosed(uint, uint)));
        const bool invoked = bus.connect(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                         QString::fromLatin1(kNotifyInterface), QStringLiteral("ActionInvoked"), this,
                                         SLOT(ActionInvoked(uint, QString)));
        if (!closed || !invoked) qWarning() << "tray icon: balloon events are not available";
    }
#endif
    WatchXEmbedTray();
    FTray->setIcon(CurrentIcon());
}

void TUltraTrayIcon::WatchXEmbedTray() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // The xcb platform reports the tray's selection owner coming and going
    // through a signal of its native interface (a QObject whose class the
    // public headers only name, hence the cast and the signal by name).
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0) return;
    QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(XEmbedTrayChanged()));
}

void TUltraTrayIcon::XEmbedTrayChanged() {
    Guarded("tray host", [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) HostAppeared();
        else HostChanged();
    });
}

void TUltraTrayIcon::HostChanged() {
    // A host that went away takes the icon with it: the icon counts as
    // refused until a host is there again (the icon stays asked for, so
    // the next host gets it).
    if (FEnabled && !QSystemTrayIcon::isSystemTrayAvailable()) FEnabled = false;
    const bool shown = IconShown();
    if (shown == FShownBefore) return;
    FShownBefore = shown;
    if (OnIconShownChanged) OnIconShownChanged(this);
}

bool TUltraTrayIcon::IconShown() const {
    return FEnabled && FTray && FTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TUltraTrayIcon::ShowRestored(QWidget* Window) {
    if (Window) ShowIn(Window, Window->windowState());
}

void TUltraTrayIcon::ShowIn(QWidget* Window, Qt::WindowStates States) {
    const Qt::WindowStates kept = States & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (kept & Qt::WindowFullScreen) Window->showFullScreen();
    else if (kept & Qt::WindowMaximized) Window->showMaximized();
    else Window->showNormal();
}

TUltraTrayIcon::~TUltraTrayIcon() {
    if (FWindow) FWindow->removeEventFilter(FWatcher.get());
    if (FActivateOn) FActivateOn->removeEventFilter(FWatcher.get());
    RemoveIcon();
}

QString TUltraTrayIcon::CutText(const QString& Text, int MaxChars) {
    if (Text.size() <= MaxChars) return Text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Text);
    finder.setPosition(MaxChars);
    int cut = finder.isAtBoundary() ? MaxChars : finder.toPreviousBoundary();
    if (cut < 0) cut = 0;
    return Text.left(cut);
}

QIcon TUltraTrayIcon::CurrentIcon() const {
    if (FIcons && FIconIndex >= 0 && FIconIndex < FIcons->Count())
        return QIcon(QPixmap::fromImage(FIcons->Image(FIconIndex)));
    const QIcon app = QApplication::windowIcon();
    return app.isNull() ? FallbackIcon() : app;
}

void TUltraTrayIcon::SetEnabled(bool Value) {
    FWanted = Value;
    if (Value == FEnabled && !FReAdding) return;
    FEnabled = Value;
    UpdateEnabled();
}

void TUltraTrayIcon::UpdateEnabled() {
    if (FEnabled) {
        // Without a notification area the icon cannot be added: it counts
        // as refused, so nothing hides a window the user could not get back.
        // On X it is put up all the same, so that an XEmbed tray that
        // starts later embeds it.
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        FTray->setIcon(CurrentIcon());
        FTray->setToolTip(FHint);
        if (FReAdding) FTray->hide();
        if (available || QGuiApplication::platformName() == QLatin1String("xcb")) FTray->show();
        if (!available) FEnabled = false;
        if (FWindow) {
            FWindow->removeEventFilter(FWatcher.get());
            FWindow->installEventFilter(FWatcher.get());
        }
    } else {
        FTray->hide();
    }
    HostChanged();
}

void TUltraTrayIcon::HostAppeared() {
    if (!FWanted) return;
    FReAdding = true;
    try {
        SetEnabled(true);
    } catch (...) {
    }
    FReAdding = false;
}

void TUltraTrayIcon::SetHint(const QString& Value) {
    FHint = CutText(Value, MaxHint);
    FTray->setToolTip(FHint);
    UpdateIcon();
}

void TUltraTrayIcon::SetIcons(TImageList* Value) {
    FIcons = Value;
    UpdateIcon();
}

void TUltraTrayIcon::SetIconIndex(int Value) {
    FIconIndex = Value;
    UpdateIcon();
}

void TUltraTrayIcon::SetAnimate(bool Value) {
    if (Value) FTimer.start();
    else FTimer.stop();
}

void TUltraTrayIcon::SetPopupMenu(QMenu* Menu) {
    FPopupMenu = Menu;
    if (!Menu) return;
    QObject::connect(Menu, &QMenu::aboutToShow, this, [this] { FMenuOpen = true; });
    QObject::connect(Menu, &QMenu::aboutToHide, this, [this] { FMenuOpen = false; });
}

void TUltraTrayIcon::UpdateIcon() { FTray->setIcon(CurrentIcon()); }

void TUltraTrayIcon::RemoveIcon() {
    if (FTray) FTray->hide();
}

void TUltraTrayIcon::AnimateTimer() {
    if (!FIcons || FIcons->Count() == 0) return;
    FIconIndex = FIconIndex + 1 >= FIcons->Count() ? 0 : FIconIndex + 1;
    UpdateIcon();
}

bool TUltraTrayIcon::NotificationServiceAvailable() const {
#ifdef ZYN_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(kNotifyService)).value();
#else
    return false;
#endif
}

bool TUltraTrayIcon::BalloonsSupported() const {
    return NotificationServiceAvailable() ||
           (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages());
}

void TUltraTrayIcon::ShowBalloonHint(const QString& Title, const QString& Text, int IconKind, int TimeoutSeconds) {
    // Without an icon shown a balloon may reach nobody (many desktops have
    // no tray): the window shows the message itself.
    if (!IconShown() && OnBalloonWithoutIcon) {
        OnBalloonWithoutIcon(CutText(Title, MaxBalloonTitle), CutText(Text, MaxBalloonText), IconKind, TimeoutSeconds);
        return;
    }
    if (!BalloonsSupported()) return;
    HideBalloonHint();
    const QString title = CutText(Title, MaxBalloonTitle);
    const QString text = CutText(Text, MaxBalloonText);
    const int timeoutMs = TimeoutSeconds * 1000;
    UpdateIcon();
#ifdef ZYN_HAVE_DBUS
    if (NotificationServiceAvailable()) {
        static const char* const kIcons[] = {"", "dialog-information", "dialog-warning", "dialog-error"};
        const QString icon = QString::fromLatin1(IconKind >= 0 && IconKind <= 3 ? kIcons[IconKind] : "");
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                           QString::fromLatin1(kNotifyInterface), QStringLiteral("Notify"));
        call << QCoreApplication::applicationName() << uint(0) << icon << title << text
             << QStringList({QStringLiteral("default"), QString()}) << QVariantMap() << timeoutMs;
        // The service answers at once with the id; the balloon's events
        // arrive later as signals.
        QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        FBalloonId = reply.isValid() ? reply.value() : 0;
        FBalloonViaTray = false;
        return;
    }
#endif
    FBalloonViaTray = true;
    FTray->showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(IconKind), timeoutMs);
}

void TUltraTrayIcon::HideBalloonHint() {
    if (!BalloonsSupported()) return;
#ifdef ZYN_HAVE_DBUS
    if (FBalloonId != 0) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                                           QString::fromLatin1(kNotifyInterface), QStringLiteral("CloseNotification"));
        call << FBalloonId;
        QDBusConnection::sessionBus().send(call);
        // Its closing is still reported (as hidden) when the service says so.
        FClosingId = FBalloonId;
        FBalloonId = 0;
    }
#endif
}

void TUltraTrayIcon::NotificationClosed(uint Id, uint Reason) {
    if (Id == 0 || (Id != FBalloonId && Id != FClosingId)) return;
    if (Id == FBalloonId) FBalloonId = 0;
    if (Id == FClosingId) FClosingId = 0;
    Guarded("balloon closed", [&] {
        // Reason 1: it timed out; otherwise the user or the program closed it.
        if (Reason == 1) {
            if (OnBalloonHintClose) OnBalloonHintClose(this);
        } else if (OnBalloonHintHide) {
            OnBalloonHintHide(this);
        }
    });
}

void TUltraTrayIcon::ActionInvoked(uint Id, const QString& ActionKey) {
    if (Id == 0 || Id != FBalloonId) return;
    Guarded("balloon click", [&] {
        if (OnBalloonHintClick) OnBalloonHintClick(this);
    });
}

void TUltraTrayIcon::MinimizeToTray() { Minimize(true); }

void TUltraTrayIcon::Minimize(bool Asked) {
    if (FMinimizing) return;
    FMinimizing = true;
    try {
        if (FWindow) {
            // The state to come back in is the one the window had when it
            // went down: what the window system reports while the window is
            // down (or on its way there) may have lost its maximised state.
            if (!FDown) {
                FRestoreStates = FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
                FDown = true;
            }
            // A raise or activation still waiting for the window to be
            // shown would bring it back after this.
            FActivatePending = false;
            FCheckPending = false;
            if (IconShown() && HideOnMinimize) {
                // Straight to the icon: a window withdrawn while the window
                // manager still carries out a minimise comes back from it
                // as an icon, or un-maximised.
                FWindow->hide();
            } else {
                if (Asked || !FWindow->isMinimized()) FAwaiting = AwaitMinimised;
                FWindow->showMinimized();
            }
        }
        DoMinimizeApp();
    } catch (...) {
        FMinimizing = false;
        throw;
    }
    FMinimizing = false;
}

void TUltraTrayIcon::RestoreFromTray() {
    if (FMenuOpen || FRestoring) return;
    FRestoring = true;
    try {
        if (FWindow) {
            // Only a window the window system holds minimised or withdrawn
            // has a restore to wait for; it comes back as it went down. A
            // window already up (the user restored it through the window
            // manager) keeps the state the window manager gave it.
            if (FWindow->isMinimized() || FWindow->isHidden()) {
                FAwaiting = AwaitShown;
                FCheckStates =
                    FDown ? FRestoreStates : FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
                FCheckPending = true;
                ShowIn(FWindow, FCheckStates);
            } else {
                ShowRestored(FWindow);
            }
            FDown = false;
            if (FEnabled) ActivateWhenShown();
        }
        DoRestoreApp();
    } catch (...) {
        FRestoring = false;
        throw;
    }
    FRestoring = false;
}

void TUltraTrayIcon::ActivateWhenShown() {
    if (!FWindow) return;
    FWindow->raise();
    QWindow* native = FWindow->windowHandle();
    // An activation asked of a window not yet on the screen is sent by Qt
    // only once the window is mapped, whenever that is: after a minimise
    // asked meanwhile it would bring the window back. It waits here
    // instead, where a minimise can call it off.
    if (!native || native->isExposed()) {
        FActivatePending = false;
        FWindow->activateWindow();
        return;
    }
    FActivatePending = true;
    if (FActivateOn != native) {
        if (FActivateOn) FActivateOn->removeEventFilter(FWatcher.get());
        FActivateOn = native;
        native->installEventFilter(FWatcher.get());
    }
}

void TUltraTrayIcon::ActivateIfShown() {
    if (!FActivatePending || !FWindow || !FActivateOn || !FActivateOn->isExposed()) return;
    if (FWindow->isHidden() || FWindow->isMinimized()) return;
    FActivatePending = false;
    FWindow->activateWindow();
}

void TUltraTrayIcon::CheckRestoredState() {
    // The window manager gives the focus only to a window it has put on the
    // screen, after all it said of it before. A window withdrawn a moment
    // before it was shown again may have lost its maximised state there
    // (the window manager clears the withdrawn window's state after it was
    // set for the new showing): it is asked again.
    if (!FCheckPending || !FWindow) return;
    FCheckPending = false;
    if (FWindow->isHidden() || FWindow->isMinimized()) return;
    if ((FWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != FCheckStates)
        ShowIn(FWindow, FCheckStates);
}

void TUltraTrayIcon::ShowPopupMenu() {
    if (!FPopupMenu) return;
    if (FWindow) FWindow->activateWindow();
    // The menu's own show and hide set and clear the open flag.
    FPopupMenu->popup(QCursor::pos());
}

void TUltraTrayIcon::HandleClick(TUltraTrayIconClicks Click, const TNotifyEvent& Event) {
    if (RestoreOn == Click) RestoreFromTray();
    if (PopupMenuOn == Click) ShowPopupMenu();
    if (Event) Event(this);
}

void TUltraTrayIcon::DoLButtonDown() { HandleClick(ticLeftClick, OnLButtonDown); }
void TUltraTrayIcon::DoLButtonUp() { HandleClick(ticLeftClickUp, OnLButtonUp); }
void TUltraTrayIcon::DoLButtonDblClick() { HandleClick(ticLeftDblClick, OnLButtonDblClick); }
void TUltraTrayIcon::DoRButtonDown() { HandleClick(ticRightClick, OnRButtonDown); }
void TUltraTrayIcon::DoRButtonUp() { HandleClick(ticRightClickUp, OnRButtonUp); }
void TUltraTrayIcon::DoRButtonDblClick() { HandleClick(ticRightDblClick, OnRButtonDblClick); }

void TUltraTrayIcon::DoMinimizeApp() {
    if (OnMinimizeApp) OnMinimizeApp(this);
}

void TUltraTrayIcon::DoRestoreApp() {
    if (OnRestoreApp) OnRestoreApp(this);
}

void TUltraTrayIcon::DoQueryEndSession(QSessionManager& Manager) {
    bool allow = true;
    if (OnQueryEndSession) OnQueryEndSession(this, allow);
    if (!allow) Manager.cancel();
}

void TUltraTrayIcon::DoEndSession() {
    if (OnEndSession) OnEndSession(this);
    RemoveIcon();
}

bool TUltraTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Quit && Watched == QCoreApplication::instance())
        Guarded("session end", [&] { DoEndSession(); });
    return false;
}

#include "moc_ultratrayicon.cpp"
