#pragma once
// Pictures of windows for people to look at, and the pixels a user sees.
//
// The window tests run on the offscreen platform and some of them again in a
// real X session (tests/xcb-tests.txt): each platform's pictures go to a
// folder of their own (build/screenshots and build/screenshots/xcb), so
// neither run overwrites the other's.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace zyntest {

inline bool OnRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The screenshots folder of this run's platform, made when missing.
inline QString ScreenshotFolder() {
    QString dir = QDir::cleanPath(QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots"));
    if (OnRealDisplay()) dir += QStringLiteral("/xcb");
    QDir().mkpath(dir);
    return dir;
}

// What a user sees of Widget: on a real display the screen's own pixels
// where it lies (other windows, the window manager's frames and all), on
// the offscreen platform, which has no screen of pixels, the widget's
// drawing of itself.
inline QImage ShownImage(QWidget* Widget) {
    if (OnRealDisplay())
        if (QScreen* screen = Widget->screen()) {
            const QPoint at = Widget->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
            return screen->grabWindow(0, at.x(), at.y(), Widget->width(), Widget->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        }
    return Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace zyntest
