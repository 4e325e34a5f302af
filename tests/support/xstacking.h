#pragma once
// What the window manager of a real X session says of the program's
// windows, read with xprop as any outside tool reads it: the stacking order
// of the windows it manages (_NET_CLIENT_LIST_STACKING, bottom first) and
// the active window (_NET_ACTIVE_WINDOW). Only on the xcb platform.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace zyntest {

// The X window of a shown top-level widget, or 0.
inline unsigned long XWindowOf(const QWidget* Window) {
    const QWindow* handle = Window ? Window->windowHandle() : nullptr;
    return handle ? static_cast<unsigned long>(handle->winId()) : 0;
}

// A property of the root window as xprop prints it; empty when xprop fails.
inline QString RootProperty(const char* Name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QLatin1String(Name)});
    if (!xprop.waitForFinished(10000)) return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// The window ids a root property lists, in its order.
inline std::vector<unsigned long> RootWindowList(const char* Name) {
    std::vector<unsigned long> ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    const QString text = RootProperty(Name);
    for (auto it = id.globalMatch(text.mid(text.indexOf(QLatin1Char('#')))); it.hasNext();)
        ids.push_back(it.next().captured().toULong(nullptr, 16));
    return ids;
}

// The managed windows from the bottom of the stack to its top.
inline std::vector<unsigned long> StackingOrder() { return RootWindowList("_NET_CLIENT_LIST_STACKING"); }

// The window the window manager holds active, or 0.
inline unsigned long ActiveXWindow() {
    const std::vector<unsigned long> ids = RootWindowList("_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
}

// True when Top is stacked above Bottom by the window manager (both
// managed by it).
inline bool StackedAbove(unsigned long Top, unsigned long Bottom) {
    const std::vector<unsigned long> order = StackingOrder();
    int upper = -1, lower = -1;
    for (int i = 0; i < int(order.size()); ++i) {
        if (order[i] == Top) upper = i;
        if (order[i] == Bottom) lower = i;
    }
    return upper >= 0 && lower >= 0 && upper > lower;
}

}  // namespace zyntest

namespace zyntest {

// Makes a shown window's native window anew in place, as Qt does when the
// first web view docks in a shown window (a window system with GL does it
// by itself; offscreen does not): the widget stays shown, only its native
// window is replaced (QWidget::destroy and create are protected).
inline void RemakeNativeWindowInPlace(QWidget* Window) {
    struct Access : QWidget {
        static void Remake(QWidget* W) {
            void (QWidget::*destroyNative)(bool, bool) = &Access::destroy;
            void (QWidget::*createNative)(WId, bool, bool) = &Access::create;
            (W->*destroyNative)(true, true);
            (W->*createNative)(0, true, true);
        }
    };
    Access::Remake(Window);
}

}  // namespace zyntest
