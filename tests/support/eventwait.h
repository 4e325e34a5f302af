#pragma once
// Bounded waits for tests: run the event loop until a condition holds or the
// time is up. Never sleeps; never waits longer than asked.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zyntest {

// Runs the current thread's event loop until `done()` is true or `timeoutMs`
// have passed. Returns the last value of `done()`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds (to let queued work settle).
void Pump(int ms);

// Runs the current thread's event loop until every step posted to its queue
// before the call has been taken: a mark posted now comes after them. Makes
// the moment after which a queued notice that must not come would have
// come. False if the mark was not taken within `timeoutMs`.
bool TakePosted(int timeoutMs = 60000);

// Answers the next window of class T that is shown, once, from the event
// loop that runs it: a modal dialog is answered from inside its own exec().
// The window is found by its own Show event, so no guess is made about
// which modal window is on top while it waits. Keep the object alive until
// the window has been answered.
template <class T>
class AnswerWhenShown : public QObject {
public:
    explicit AnswerWhenShown(std::function<void(T*)> Answer) : FAnswer(std::move(Answer)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AnswerWhenShown() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool Answered() const { return FAnswered; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show && !FQueued) {
            if (auto* window = dynamic_cast<T*>(Watched)) {
                FQueued = true;
                // Queued: the show is still going on, and a dialog's loop
                // starts only after it.
                QTimer::singleShot(0, this, [this, w = QPointer<T>(window)] {
                    if (!w) return;
                    FAnswered = true;
                    FAnswer(w);
                });
            }
        }
        return false;
    }

private:
    std::function<void(T*)> FAnswer;
    bool FQueued = false;
    bool FAnswered = false;
};

}  // namespace zyntest
