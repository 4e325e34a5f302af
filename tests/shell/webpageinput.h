#pragma once
// A user's hand on a page of the browser page: a script's answer, and a
// real mouse click on an element (through the view's focus proxy, after the
// page loaded, so the engine sees a link click in the main frame).
#include "browser/htmlviewwnd.h"
#include "support/engineview.h"
#include "support/eventwait.h"

#include <QPoint>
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

inline QPoint PageElementCenter(TKvoHtmlViewPageItem* Page, const QString& Id) {
    const QStringList xy = RunPageScript(Page, QString("(function(){var r=document.getElementById('%1')"
                                                       ".getBoundingClientRect();return (r.left+r.width/2)+','+"
                                                       "(r.top+r.height/2);})()")
                                                   .arg(Id))
                               .split(',');
    return xy.size() == 2 ? QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())) : QPoint();
}

inline void ClickPageElement(TKvoHtmlViewPageItem* Page, const QString& Id) {
    QWebEngineView* view = EngineView(Page);
    ASSERT_TRUE(view && view->focusProxy() && view->isVisible());
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, PageElementCenter(Page, Id));
}
