#pragma once
// The messages center: small pop-ups at the lower right of the screen, one
// at a time, from a queue. The only messages are the time-of-day greetings:
// one a minute after the start, then one whenever the day moves into
// another period (morning 5-13, noon 14-16, afternoon 17-19, night 20-4).
//
// TfmMessagesCenter owns the engine TKvoMessagesCenter and the activation
// timer (60 s, then 5 s once a pop-up has closed). The engine's steps run as
// posted calls on the main thread ("MsgCenter_ActiveMessage", "..._Show
// CurrentMessage", "..._FreeMessageWindow"), so a window is shown and freed
// outside the event that caused it. Times come from ProgramClock.
#include "foundation/ultraitemobject.h"
#include "foundation/ultralangtable.h"
#include "shell/messages/fmclockgreetmessage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class TKvoMessageGroupItem;

class TKvoMessageItem : public TUltraItemObject {
public:
    explicit TKvoMessageItem(TUltraComponent* Owner = nullptr);
    TKvoMessageGroupItem* Group = nullptr;
    QString Name, Text1, Text2;
    uint8_t Kind = 0;  // 1 greeting, 2 system message
    bool AutoHide = true;
    int Period = 0;  // of a greeting: 1..4
    void AssignTo(TUltraComponent* Target) const override;
};

class TKvoClockMessageItem : public TKvoMessageItem {
public:
    explicit TKvoClockMessageItem(TUltraComponent* Owner = nullptr);
};

class TKvoSystemMessageItem : public TKvoMessageItem {
public:
    explicit TKvoSystemMessageItem(TUltraComponent* Owner = nullptr);
};

class TKvoMessageGroupItem : public TUltraItemObject {
public:
    explicit TKvoMessageGroupItem(TUltraComponent* Owner = nullptr);
    QString Name, Text2;
    std::vector<std::unique_ptr<TKvoMessageItem>> Items;
    void AssignTo(TUltraComponent* Target) const override;
};

class TKvoClockMessageGroupItem : public TKvoMessageGroupItem {
public:
    explicit TKvoClockMessageGroupItem(TUltraComponent* Owner = nullptr);
    uint8_t LastShownPeriod = 0;
    // The period of the local hour (ProgramClock).
    static int GetCurrentPeriod();
    // The greeting of periods 1..4; nil for 0.
    TKvoMessageItem* GetCurrentItem(int Period) const;
};

class TKvoSystemMessageGroupItem : public TKvoMessageGroupItem {
public:
    explicit TKvoSystemMessageGroupItem(TUltraComponent* Owner = nullptr);
};

class TKvoMessagesCenter : public QObject {
public:
    explicit TKvoMessagesCenter(QObject* Parent = nullptr);
    ~TKvoMessagesCenter() override;

    std::unique_ptr<TKvoClockMessageGroupItem> ClockGroup;
    std::unique_ptr<TKvoSystemMessageGroupItem> SystemGroup;
    TUltraLangTable Lang{QStringLiteral("MessagesCenter")};
    TKvoGreetingServices Services;
    // When set, asked for the services each time a greeting window is made.
    std::function<TKvoGreetingServices()> ServicesProvider;
    // Greetings are queued only while this answers true (the setting
    // GreetMessageGroupVisibled); empty: always.
    std::function<bool()> GreetingsAllowed;
    // The user's name shown in the greeting.
    std::function<QString()> LogonUserName;
    std::function<void(TKvoMessagesCenter* Sender)> OnMessageClosed;

    uint32_t AutoHideTime = 300000;
    uint32_t ShortAutoHideTime = 60000;
    uint32_t ShownTick = 0;
    bool UserActedFlag = false;
    bool MessageShown = false;
    TKvoMessageItem* CurrentMessage = nullptr;
    QTimer AutoHideTimer;

    TfmClockGreetMessage* GreetWindow() const { return FGreetWindow; }
    TKvoMessageWindowObject* CurrentWindow() const { return FCurrentWindow; }
    int QueuedCount() const { return int(FQueue.size()); }

    void QueueClockMessage();
    void QueueClockMessageIfNewPeriod();
    void PostActivate();
    void Activate();
    void ActivateNext();
    void ShowCurrentMessage();
    void FreeMessageWindow();
    void AutoHideTick();
    void HideCurrent();
    void MessageClosed(TKvoMessageWindowObject* Window);
    void UserActed(TKvoMessageWindowObject* Window);
    void ReshowCurrent();
    void RefreshLibraryInfo();

private:
    void Post(void (TKvoMessagesCenter::*Step)());
    std::deque<TKvoMessageItem*> FQueue;
    QPointer<TfmClockGreetMessage> FGreetWindow;
    QPointer<TfmSystemMessage> FSystemWindow;
    QPointer<TKvoMessageWindowObject> FCurrentWindow;
};

class TfmMessagesCenter : public QObject {
public:
    explicit TfmMessagesCenter(QObject* Parent = nullptr);
    ~TfmMessagesCenter() override;
    std::unique_ptr<TKvoMessagesCenter> Center;
    QTimer tmActiveMessage;
    bool FirstActivationPending = true;
    // True when the program was started hidden ("s") or is not the active
    // application: the first greeting is queued at Start.
    std::function<bool()> QueueAtStart;

    void Setup() {}
    void Start();
    void tmActiveMessageTimer();
    void MessageClosed();
    void ReshowCurrentMessage();
};
