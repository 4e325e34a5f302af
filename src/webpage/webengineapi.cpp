/*
 * Opens the browser engine's module on first use and keeps the one engine object for all later
 * calls; a failure is not remembered, so the next call tries again.
 */
#include "webpage/webengineapi.h"

#include <QtDebug>

namespace webengine {

Engine* Get(QString* Error) {
    static Engine* engine = nullptr;
    if (engine) return engine;
    QString why;
    if (void* entry = WebEngineModule::Entry(&why)) {
        engine = reinterpret_cast<ZynWebEngineCreateFn>(entry)(kInterfaceVersion);
        if (!engine) why = QStringLiteral("%1 was built for another program version").arg(WebEngineModule::FileName());
    }
    if (!engine) {
        static bool warned = false;
        // Logged once per process, while each failing call still fills Error.
        if (!warned) qWarning("Browser engine not available: %s", qPrintable(why));
        warned = true;
        if (Error) *Error = why;
    }
    return engine;
}

}  // namespace webengine
