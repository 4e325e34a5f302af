#pragma once
// Runs one step that a network callback or a queued call starts: what it
// throws is logged with the part and the step it came from, and goes no
// further (an exception must not unwind through Qt's event loop or libcurl).
#include <QDebug>
#include <exception>

template <typename F>
void GuardedDownloadStep(const char* Part, const char* Where, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning() << Part << Where << e.what();
    } catch (...) {
        qWarning() << Part << Where << "unknown exception";
    }
}
