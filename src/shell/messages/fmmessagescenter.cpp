/*
 * Moves pop-up messages through a chain of steps: Activate leads to ActivateNext, which takes an
 * item from the queue, ShowCurrentMessage opens its window, MessageClosed resets the state and
 * FreeMessageWindow deletes the window. Activation, showing and freeing go through Post, so a
 * later step tests the shared CurrentMessage, MessageShown and FCurrentWindow again before it
 * acts. The groups own the message items, while the queue and CurrentMessage hold plain pointers
 * into them. TfmMessagesCenter drives the chain with its timer, which first runs after Start.
 */
#include "shell/messages/fmmessagescenter.h"

#include "foundation/ultraclassmanager.h"
#include "shell/common/mainformats.h"
#include "shell/common/programclock.h"

#include <QCoreApplication>

ULTRA_REGISTER_CLASS(TKvoMessageItem);
ULTRA_REGISTER_CLASS(TKvoClockMessageItem);
ULTRA_REGISTER_CLASS(TKvoSystemMessageItem);
ULTRA_REGISTER_CLASS(TKvoMessageGroupItem);
ULTRA_REGISTER_CLASS(TKvoClockMessageGroupItem);
ULTRA_REGISTER_CLASS(TKvoSystemMessageGroupItem);

namespace {
// Indexed directly by period 1..4; slot 0 is there so that no offset is needed.
const char* const kPeriodKeys[5] = {"", "ColorPart_GoodMorning", "ColorPart_GoodNoon", "ColorPart_GoodAfternoon",
                                    "ColorPart_GoodNight"};
}

TKvoMessageItem::TKvoMessageItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

// Group is not copied, since it names the list that holds the item; the group's AssignTo sets it
// for its copies. A target of another type gets just what the base class copies.
void TKvoMessageItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMessageItem*>(Target)) {
        t->Name = Name;
        t->Text1 = Text1;
        t->Text2 = Text2;
        t->Kind = Kind;
        t->AutoHide = AutoHide;
        t->Period = Period;
    }
}

TKvoClockMessageItem::TKvoClockMessageItem(TUltraComponent* Owner) : TKvoMessageItem(Owner) {
    Name = QStringLiteral("ClockNotifyMessage");
    Kind = 1;
}

TKvoSystemMessageItem::TKvoSystemMessageItem(TUltraComponent* Owner) : TKvoMessageItem(Owner) {
    Name = QStringLiteral("SystemNotifyMessage");
    Kind = 2;
}

TKvoMessageGroupItem::TKvoMessageGroupItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

void TKvoMessageGroupItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoMessageGroupItem*>(Target);
    // Without the test for this, clearing the target's list would destroy the very items about to
    // be copied.
    if (!t || t == this) return;
    t->Name = Name;
    t->Text2 = Text2;
    t->Items.clear();
    for (const auto& item : Items) {
        // The copy is a plain TKvoMessageItem whatever the source's class. A copied greeting still
        // gets the greeting window, because ShowCurrentMessage chooses by Kind and not by type.
        auto copy = std::make_unique<TKvoMessageItem>();
        item->AssignTo(copy.get());
        copy->Group = t;
        t->Items.push_back(std::move(copy));
    }
}

TKvoClockMessageGroupItem::TKvoClockMessageGroupItem(TUltraComponent* Owner) : TKvoMessageGroupItem(Owner) {
    Name = QStringLiteral("ClockMessageGroup");
    // Period p lands at index p - 1, which GetCurrentItem relies on: period 3 is read from
    // Items[2].
    for (int period = 1; period <= 4; ++period) {
        auto item = std::make_unique<TKvoClockMessageItem>();
        item->Group = this;
        item->Period = period;
        Items.push_back(std::move(item));
    }
}

int TKvoClockMessageGroupItem::GetCurrentPeriod() { return MainFormats::DayPeriodOfHour(ProgramClock::LocalHour()); }

TKvoMessageItem* TKvoClockMessageGroupItem::GetCurrentItem(int Period) const {
    // The size test covers a group whose list was replaced through AssignTo and holds fewer than
    // four items.
    if (Period < 1 || Period > 4 || size_t(Period) > Items.size()) return nullptr;
    return Items[size_t(Period - 1)].get();
}

TKvoSystemMessageGroupItem::TKvoSystemMessageGroupItem(TUltraComponent* Owner) : TKvoMessageGroupItem(Owner) {
    Name = QStringLiteral("SystemMessageGroup");
}

TKvoMessagesCenter::TKvoMessagesCenter(QObject* Parent)
    : QObject(Parent),
      ClockGroup(std::make_unique<TKvoClockMessageGroupItem>()),
      SystemGroup(std::make_unique<TKvoSystemMessageGroupItem>()) {
    AutoHideTimer.setInterval(1000);
    connect(&AutoHideTimer, &QTimer::timeout, this, [this] { AutoHideTick(); });
}

TKvoMessagesCenter::~TKvoMessagesCenter() {
    AutoHideTimer.stop();
    // The windows are the center's to free; their callbacks point here.
    for (TKvoMessageWindowObject* w : {static_cast<TKvoMessageWindowObject*>(FGreetWindow.data()),
                                       static_cast<TKvoMessageWindowObject*>(FSystemWindow.data())}) {
        if (!w) continue;
        w->OnClosed = nullptr;
        w->OnUserAction = nullptr;
        delete w;
    }
}

// Leaves the step to the event loop instead of calling it. As this is the context object, Qt drops
// steps still waiting when the center is destroyed.
void TKvoMessagesCenter::Post(void (TKvoMessagesCenter::*Step)()) {
    QMetaObject::invokeMethod(
        this, [this, Step] { (this->*Step)(); }, Qt::QueuedConnection);
}

// Unlike QueueClockMessageIfNewPeriod, this ignores LastShownPeriod, so the current greeting is
// queued even if it was shown before.
void TKvoMessagesCenter::QueueClockMessage() {
    if (GreetingsAllowed && !GreetingsAllowed()) return;
    if (TKvoMessageItem* item = ClockGroup->GetCurrentItem(TKvoClockMessageGroupItem::GetCurrentPeriod()))
        FQueue.push_back(item);
}

void TKvoMessagesCenter::QueueClockMessageIfNewPeriod() {
    const int period = TKvoClockMessageGroupItem::GetCurrentPeriod();
    // LastShownPeriod starts at 0, so the first period in 1..4 counts as new; later a change from
    // 2 to 3 does. It is written when a greeting is shown and not here, so call this with an empty
    // queue, as ActivateNext does.
    if (period == ClockGroup->LastShownPeriod) return;
    if (GreetingsAllowed && !GreetingsAllowed()) return;
    if (TKvoMessageItem* item = ClockGroup->GetCurrentItem(period)) FQueue.push_back(item);
}

void TKvoMessagesCenter::PostActivate() { Post(&TKvoMessagesCenter::Activate); }

void TKvoMessagesCenter::Activate() {
    if (MessageShown) return;
    ActivateNext();
}

void TKvoMessagesCenter::ActivateNext() {
    if (FQueue.empty()) QueueClockMessageIfNewPeriod();
    if (FQueue.empty()) return;
    CurrentMessage = FQueue.front();
    FQueue.pop_front();
    Post(&TKvoMessagesCenter::ShowCurrentMessage);
}

void TKvoMessagesCenter::ShowCurrentMessage() {
    // This step runs later than the one that posted it, so both conditions are tested again.
    if (!CurrentMessage || MessageShown) return;
    TKvoMessageWindowObject* window = nullptr;
    if (CurrentMessage->Kind == 1) {
        if (!FGreetWindow) {
            // The services are fetched before the window is made because its constructor takes
            // them.
            if (ServicesProvider) Services = ServicesProvider();
            FGreetWindow = new TfmClockGreetMessage(Services);
            FGreetWindow->OnClosed = [this](TKvoMessageWindowObject* w) { MessageClosed(w); };
            FGreetWindow->OnUserAction = [this](TKvoMessageWindowObject* w) { UserActed(w); };
        }
        window = FGreetWindow;
    } else if (CurrentMessage->Kind == 2) {
        if (!FSystemWindow) {
            FSystemWindow = new TfmSystemMessage;
            FSystemWindow->OnClosed = [this](TKvoMessageWindowObject* w) { MessageClosed(w); };
        }
        window = FSystemWindow;
    } else {
        // A kind without a window is taken from the queue but never shown.
        CurrentMessage = nullptr;
        return;
    }
    window->Message = CurrentMessage;
    FCurrentWindow = window;
    // Read once, so the greeting text and LastShownPeriod agree even if the hour turns while the
    // window is being opened.
    const int period = TKvoClockMessageGroupItem::GetCurrentPeriod();
    if (CurrentMessage->Kind == 1) {
        FGreetWindow->UserName = LogonUserName ? LogonUserName() : MainFormats::LogonUserName();
        FGreetWindow->GreetText =
            period >= 1 && period <= 4 ? Lang.GetText(QLatin1String(kPeriodKeys[period])) : QString();
        FGreetWindow->Remaining = AutoHideTime;
    }
    ShownTick = ProgramClock::Ticks();
    UserActedFlag = false;
    window->ActivateMessage();
    if (CurrentMessage && CurrentMessage->Kind == 1) ClockGroup->LastShownPeriod = uint8_t(period);
    MessageShown = true;
    // A message without AutoHide starts no timer and stays until its window is closed.
    if (CurrentMessage && CurrentMessage->AutoHide) AutoHideTimer.start();
}

void TKvoMessagesCenter::FreeMessageWindow() {
    if (!FCurrentWindow) return;
    TKvoMessageWindowObject* window = FCurrentWindow;
    // Cleared first, so a second posted call finds nothing to free. Clearing the matching window
    // pointer as well makes the next message of that kind build a new window.
    FCurrentWindow = nullptr;
    if (window == FGreetWindow) FGreetWindow = nullptr;
    if (window == FSystemWindow) FSystemWindow = nullptr;
    // The callbacks go before close(), which could otherwise lead back into MessageClosed for a
    // message already finished.
    window->OnClosed = nullptr;
    window->OnUserAction = nullptr;
    window->close();
    delete window;
}

void TKvoMessagesCenter::AutoHideTick() {
    const uint32_t limit = UserActedFlag ? ShortAutoHideTime : AutoHideTime;
    // Unsigned subtraction stays right when the counter wraps: shown at 4294967000 and now at 704
    // gives 1000.
    const uint32_t elapsed = ProgramClock::Ticks() - ShownTick;
    const uint32_t remaining = elapsed >= limit ? 0 : limit - elapsed;
    // The first test is needed because two null pointers would compare equal.
    if (FGreetWindow && FCurrentWindow == FGreetWindow) FGreetWindow->SetRemaining(remaining);
    if (elapsed >= limit) HideCurrent();
}

void TKvoMessagesCenter::HideCurrent() {
    AutoHideTimer.stop();
    if (FCurrentWindow) FCurrentWindow->HideMessageWindow();
}

// The state is reset before OnMessageClosed runs, so its handler finds the center idle. The window
// is calling from its own code here, so its deletion is posted.
void TKvoMessagesCenter::MessageClosed(TKvoMessageWindowObject*) {
    AutoHideTimer.stop();
    MessageShown = false;
    CurrentMessage = nullptr;
    if (OnMessageClosed) OnMessageClosed(this);
    Post(&TKvoMessagesCenter::FreeMessageWindow);
}

// Restarts the count with the shorter limit. With the default times, an action 10000 ticks after
// showing moves the end from 300000 to 70000.
void TKvoMessagesCenter::UserActed(TKvoMessageWindowObject*) {
    UserActedFlag = true;
    ShownTick = ProgramClock::Ticks();
}

void TKvoMessagesCenter::ReshowCurrent() {
    if (MessageShown && FCurrentWindow) FCurrentWindow->ActivateMessage();
}

void TKvoMessagesCenter::RefreshLibraryInfo() {
    if (!CurrentMessage || CurrentMessage->Kind != 1 || !FGreetWindow) return;
    FGreetWindow->SongCount = 0;
    FGreetWindow->LibrarySize = 0;
    FGreetWindow->UpdateSongCount();
    FGreetWindow->UpdateSpace();
    FGreetWindow->update();
}

// The engine has this object as its QObject parent and is also held by Center. Members are
// destroyed before the QObject base, so the engine leaves the parent's child list first and is
// deleted once.
TfmMessagesCenter::TfmMessagesCenter(QObject* Parent)
    : QObject(Parent), Center(std::make_unique<TKvoMessagesCenter>(this)) {
    Center->OnMessageClosed = [this](TKvoMessagesCenter*) { MessageClosed(); };
    connect(&tmActiveMessage, &QTimer::timeout, this, [this] { tmActiveMessageTimer(); });
}

TfmMessagesCenter::~TfmMessagesCenter() = default;

void TfmMessagesCenter::Start() {
    // The flag is cleared even when QueueAtStart says no, so a later Start restarts the timer
    // without queuing a greeting. A greeting queued here waits for the first timer tick.
    if (FirstActivationPending) {
        if (QueueAtStart && QueueAtStart()) Center->QueueClockMessage();
        FirstActivationPending = false;
    }
    tmActiveMessage.setInterval(60000);
    tmActiveMessage.start();
}

void TfmMessagesCenter::tmActiveMessageTimer() { Center->PostActivate(); }

void TfmMessagesCenter::MessageClosed() {
    // The timer repeats, so the 5 s interval stays in force until Start is called again.
    tmActiveMessage.setInterval(5000);
    tmActiveMessage.start();
}

void TfmMessagesCenter::ReshowCurrentMessage() { Center->ReshowCurrent(); }
