#pragma once
// The program's icon in the desktop's notification area, tied to the main
// window: clicks restore the window or open the tray menu, minimising hides
// the window's taskbar entry, the icon can be animated through an image
// list, and balloon messages go to the desktop's notification service.
//
// Where the desktop has no notification area the icon counts as disabled,
// so minimising never hides a window that no icon could bring back. Both
// kinds of notification area are followed as they come and go: the
// StatusNotifier host on the session bus and the XEmbed tray (the owner of
// the screen's "_NET_SYSTEM_TRAY_S<n>" selection). While no icon is shown,
// balloons go to OnBalloonWithoutIcon instead, for the window to show.
#include "foundation/ultracomponent.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QSessionManager;
class QSystemTrayIcon;
class QWidget;
class QWindow;
class TImageList;

enum TUltraTrayIconClicks : uint8_t {
    ticNone,
    ticLeftClick,
    ticLeftDblClick,
    ticLeftClickUp,
    ticRightClick,
    ticRightDblClick,
    ticRightClickUp
};

class TUltraTrayIcon : public QObject, public TUltraComponent {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TUltraTrayIcon* Sender)>;
    // Length limits of the texts, in characters (cut on character boundaries).
    static constexpr int MaxHint = 127;
    static constexpr int MaxBalloonTitle = 63;
    static constexpr int MaxBalloonText = 255;

    // Window: the application's main window, which minimise and restore act
    // on (not owned).
    explicit TUltraTrayIcon(QWidget* Window, TUltraComponent* Owner = nullptr);
    ~TUltraTrayIcon() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& Value);
    // Source of the icon by IconIndex and of the animation frames (not owned).
    TImageList* Icons() const { return FIcons; }
    void SetIcons(TImageList* Value);
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int Value);
    bool Animate() const { return FTimer.isActive(); }
    void SetAnimate(bool Value);
    int Interval() const { return FTimer.interval(); }
    void SetInterval(int Value) { FTimer.setInterval(Value); }
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* Menu);

    bool HideOnMinimize = true;
    TUltraTrayIconClicks RestoreOn = ticLeftDblClick;
    TUltraTrayIconClicks PopupMenuOn = ticRightClickUp;

    TNotifyEvent OnMinimizeApp, OnRestoreApp;
    TNotifyEvent OnLButtonDown, OnLButtonUp, OnLButtonDblClick;
    TNotifyEvent OnRButtonDown, OnRButtonUp, OnRButtonDblClick;
    TNotifyEvent OnBalloonHintHide, OnBalloonHintClose, OnBalloonHintClick;
    std::function<void(TUltraTrayIcon* Sender, bool& AllowSessionToEnd)> OnQueryEndSession;
    TNotifyEvent OnEndSession;
    // A balloon asked for while no icon is shown (Title, Text, IconKind,
    // TimeoutSeconds): the window shows it itself.
    std::function<void(const QString& Title, const QString& Text, int IconKind, int TimeoutSeconds)>
        OnBalloonWithoutIcon;
    // The icon came into or went out of a notification area.
    TNotifyEvent OnIconShownChanged;

    // The icon is in a notification area the desktop has now: only then
    // may a window be hidden to it.
    bool IconShown() const;
    // Shows a window that was minimised or hidden in the state it had
    // before (maximised stays maximised).
    static void ShowRestored(QWidget* Window);

    // Balloons need the desktop's notification service or a tray that shows
    // messages.
    bool BalloonsSupported() const;
    // IconKind: 0 none, 1 information, 2 warning, 3 error.
    void ShowBalloonHint(const QString& Title, const QString& Text, int IconKind, int TimeoutSeconds);
    void HideBalloonHint();

    void MinimizeToTray();
    void RestoreFromTray();
    // Raises the window and gives it the focus once it is on the screen,
    // unless it is minimised or hidden again before.
    void ActivateWhenShown();
    void ShowPopupMenu();
    bool MenuOpen() const { return FMenuOpen; }
    void UpdateIcon();
    void RemoveIcon();
    // One step of the animation: the next image of Icons, after the last the first.
    void AnimateTimer();

    // The click handlers, run by the icon's activation (and callable by
    // the windows that forward clicks).
    void DoLButtonDown();
    void DoLButtonUp();
    void DoLButtonDblClick();
    void DoRButtonDown();
    void DoRButtonUp();
    void DoRButtonDblClick();
    void DoMinimizeApp();
    void DoRestoreApp();
    // The session manager asks (at a log-off that may yet be cancelled, and
    // at checkpoints): OnQueryEndSession may refuse. The icon stays.
    void DoQueryEndSession(QSessionManager& Manager);
    // The session really ends (the application's quit event): OnEndSession,
    // and the icon goes.
    void DoEndSession();

    // The text cut to at most MaxChars UTF-16 units without splitting a
    // character.
    static QString CutText(const QString& Text, int MaxChars);

    QSystemTrayIcon* SystemTrayIcon() const { return FTray.get(); }
    // The id of the last balloon sent to the notification service (0 none).
    uint BalloonId() const { return FBalloonId; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private Q_SLOTS:
    void XEmbedTrayChanged();
    void NotificationClosed(uint Id, uint Reason);
    void ActionInvoked(uint Id, const QString& ActionKey);

private:
    class WindowWatcher;
    void UpdateEnabled();
    void HostAppeared();
    void HostChanged();
    void WatchXEmbedTray();
    void HandleClick(TUltraTrayIconClicks Click, const TNotifyEvent& Event);
    // Asked: the program asks for the minimise (else the window system
    // reported one the user gave).
    void Minimize(bool Asked);
    static void ShowIn(QWidget* Window, Qt::WindowStates States);
    void ActivateIfShown();
    void CheckRestoredState();
    QIcon CurrentIcon() const;
    bool NotificationServiceAvailable() const;

    QPointer<QWidget> FWindow;
    std::unique_ptr<QSystemTrayIcon> FTray;
    std::unique_ptr<WindowWatcher> FWatcher;
    QTimer FTimer;
    QString FHint;
    TImageList* FIcons = nullptr;
    QPointer<QMenu> FPopupMenu;
    int FIconIndex = 0;
    bool FEnabled = true;
    bool FWanted = true;
    bool FReAdding = false;
    bool FMenuOpen = false;
    bool FRestoring = false;
    bool FMinimizing = false;
    // What the program asked of the window system and has not yet seen
    // reported done.
    enum TAwaiting : uint8_t { AwaitNothing, AwaitMinimised, AwaitShown };
    TAwaiting FAwaiting = AwaitNothing;
    // The window is down (minimised or hidden) since a minimise seen here;
    // FRestoreStates holds its maximised / full screen state from before.
    bool FDown = false;
    Qt::WindowStates FRestoreStates;
    // An activation waiting for the window's native window to be shown.
    QPointer<QWindow> FActivateOn;
    bool FActivatePending = false;
    // The state a restore asked for, checked once the window is active.
    Qt::WindowStates FCheckStates;
    bool FCheckPending = false;
    uint FBalloonId = 0;
    uint FClosingId = 0;
    bool FBalloonViaTray = false;
    bool FShownBefore = false;
};
