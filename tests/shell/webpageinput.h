#pragma once
// A user's hand on a page of the browser page: a script's answer, and a
// real mouse click on an element (through the view's focus proxy, after the
// page loaded, so the engine sees a link click in the main frame).
#include "browser/htmlviewwnd.h"
#include "support/engineview.h"
#include "support/eventwait.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

inline QString RunPageScript(TKvoHtmlViewPageItem* Page, const QString& Script) {
    QString out;
    bool done = false;
    EngineView(Page)->page()->runJavaScript(Script, [&](const QVariant& v) {
        out = v.toString();
        done = true;
    });
    EXPECT_TRUE(zyntest::WaitFor([&] { return done; }, 10000));
    return out;
}

// The element's box in the page's view.
inline QRect PageElementBox(TKvoHtmlViewPageItem* Page, const QString& Id) {
    const QStringList box = RunPageScript(Page, QString("(function(){var r=document.getElementById('%1')"
                                                        ".getBoundingClientRect();return [r.left,r.top,r.width,"
                                                        "r.height].join(',');})()")
                                                    .arg(Id))
                                .split(',');
    if (box.size() != 4) return {};
    return QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble()).toAlignedRect();
}

inline QPoint PageElementCenter(TKvoHtmlViewPageItem* Page, const QString& Id) {
    return PageElementBox(Page, Id).center();
}

// Whether the view shows the element where a click would go: the widget
// that takes the page's input is up and holds that point, and the view's
// frame has the element drawn in its box (more than one colour). A page can
// report loaded before its first frame is on the screen, and the engine
// drops input that reaches a page before then, so a click sent at once
// may go nowhere; a user clicks only what is shown.
inline bool PageElementShown(QWebEngineView* View, const QRect& Box) {
    QWidget* proxy = View ? View->focusProxy() : nullptr;
    if (!proxy || !proxy->isVisible() || Box.isEmpty() || !proxy->rect().contains(Box.center())) return false;
    const QImage frame = View->grab().toImage();
    const QRect inside = Box & frame.rect();
    if (inside.isEmpty()) return false;
    const QRgb first = frame.pixel(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (frame.pixel(x, y) != first) return true;
    return false;
}

inline void ClickPageElement(TKvoHtmlViewPageItem* Page, const QString& Id) {
    QWebEngineView* view = EngineView(Page);
    ASSERT_TRUE(view && view->isVisible());
    QRect box;
    ASSERT_TRUE(zyntest::WaitFor(
        [&] {
            box = PageElementBox(Page, Id);
            return PageElementShown(view, box);
        },
        10000))
        << "the page never showed #" << Id.toStdString();
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, box.center());
}
