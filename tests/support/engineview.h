#pragma once
// The engine's own view behind a browser tab, so a test can act on the page
// as a user's browser would (scripts in the page's main world, its settings).
#include "browser/htmlviewwnd.h"

#include <QWebEnginePage>
#include <QWebEngineView>

inline QWebEngineView* EngineView(webengine::View* View) {
    return View ? qobject_cast<QWebEngineView*>(View->Widget()) : nullptr;
}

inline QWebEngineView* EngineView(const TKvoHtmlViewPageItem* Page) {
    return Page ? EngineView(Page->GetBrowser()) : nullptr;
}
