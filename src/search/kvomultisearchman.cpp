/*
 * Lets one owner run several song searches and hear of them through callbacks. Items is itself a
 * slot object used as a list: its children are the slots, and each slot holds one search manager
 * that is given the shared window. A manager's message arrives at that window, and HandleMessage
 * turns its number into the matching callback. Init has to run first, since it fills the message
 * numbers and adds the slot that LoadEngines, StopAll and ActiveManager work on.
 */
#include "search/kvomultisearchman.h"

#include "foundation/apppaths.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrareginifile.h"
#include "platform/platformpath.h"

#include <QFileInfo>

void TKvoWebSongLinkKeyDetecter::LoadSettings() {
    const QString path = PlatformPath::FindExisting(AppPath() + SettingsIniFileName());
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    TUltraRegIniFile ini;
    ini.SetPath(path);
    const QString s = QStringLiteral("Recommend");
    HomeUrl = ini.ReadSectionString(s, QStringLiteral("HomeUrl"), QString());
    SearchKeyUrlStartTag = ini.ReadSectionString(s, QStringLiteral("SearchKeyUrlStartTag"), QString());
    SearchKeyUrlEndTag = ini.ReadSectionString(s, QStringLiteral("SearchKeyUrlEndTag"), QString());
}

// ---------------------------------------------------------------- slots

TKvoMultiSearchItem::TKvoMultiSearchItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Manager(std::make_unique<TKvoSongSearchManager>(this)) {
    if (auto* m = dynamic_cast<TKvoMultiSearchMan*>(Owner)) {
        MultiSearchMan = m;
    } else if (auto* list = dynamic_cast<TKvoMultiSearchItem*>(Owner)) {
        // A slot is owned by the list, not by the multi-search manager, so it takes the back
        // pointer over from the list.
        MultiSearchMan = list->MultiSearchMan;
    }
}

TKvoMultiSearchItem::~TKvoMultiSearchItem() {
    FreeAll();
    Manager.reset();
}

// Power mode and window are handed over once, at creation; a later change of power mode reaches
// the slot only through SetPowerMode. The caller owns the slot until AddItem takes it.
std::unique_ptr<TKvoMultiSearchItem> TKvoMultiSearchItem::NewSearchItem() {
    auto slot = std::make_unique<TKvoMultiSearchItem>(this);
    slot->MultiSearchMan = MultiSearchMan;
    if (MultiSearchMan) {
        slot->Manager->PowerMode = MultiSearchMan->PowerMode;
        slot->Manager->SetReceiveWnd(MultiSearchMan->Window());
    }
    return slot;
}

// ---------------------------------------------------------------- multi-search manager

TKvoMultiSearchMan::TKvoMultiSearchMan(TUltraComponent* Owner)
    : TUltraItemObject(Owner), KeyDetecter(std::make_unique<TKvoWebSongLinkKeyDetecter>(this)) {
    Items = std::make_unique<TKvoMultiSearchItem>(this);
}

TKvoMultiSearchMan::~TKvoMultiSearchMan() {
    // The owner is often going away too: nothing of the stop below may reach
    // its callbacks any more.
    OnLinkCheckOk = nullptr;
    OnLinkCheckFailed = nullptr;
    OnResultAdded = nullptr;
    OnSearchComplete = nullptr;
    OnEngineError = nullptr;
    StopAll();
    // The slots go before the window their managers report to. Left to the member order, FWindow
    // would be destroyed first, because it is declared after Items.
    Items.reset();  // the slots, their managers and engines
    FWindow.reset();
}

// Created on first use and then shared by the slots.
TUltraMessageWindow* TKvoMultiSearchMan::Window() {
    if (!FWindow)
        FWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoMultiSearchMan"),
                                                        [this](TMessage& M) { HandleMessage(M); });
    return FWindow.get();
}

void TKvoMultiSearchMan::Init() {
    {
        TKvoOnlineSearchMsgCenter center;
        center.RegisterMessages();
        // Both checks throw before a slot exists, so a failed first Init leaves ActiveItem null.
        if (center.Count != TKvoOnlineSearchMsgCenter::MessageCount)
            throw EUltraException(QStringLiteral("Online search message count not matched!"));
        if (!center.CopyMessages(MessageNumbers, TKvoOnlineSearchMsgCenter::MessageCount))
            throw EUltraException(QStringLiteral("Invalid online search receive message array!"));
    }
    KeyDetecter->LoadSettings();
    auto slot = Items->NewSearchItem();
    // The pointer must be taken before the move, which empties slot. ActiveItem does not own what
    // it points to.
    ActiveItem = slot.get();
    Items->AddItem(std::move(slot));
}

void TKvoMultiSearchMan::LoadEngines() {
    for (int i = 0; i < Items->GetCount(); ++i) Items->GetItem(i)->Manager->LoadEngines();
}

void TKvoMultiSearchMan::StopAll() {
    if (!Items) return;
    for (int i = 0; i < Items->GetCount(); ++i) Items->GetItem(i)->Manager->Stop();
}

void TKvoMultiSearchMan::SetPowerMode(bool Value) {
    // Kept here as well, because NewSearchItem copies it into slots made later.
    PowerMode = Value;
    for (int i = 0; i < Items->GetCount(); ++i) Items->GetItem(i)->Manager->PowerMode = Value;
}

void TKvoMultiSearchMan::HandleMessage(TMessage& M) {
    // Message numbers are known only at run time, so the position in MessageNumbers picks the
    // case: a message equal to MessageNumbers[2] gives index 2 and calls OnResultAdded. A number
    // not found stays at -1 and is ignored, as are positions above 4.
    int index = -1;
    for (int i = 0; i < TKvoOnlineSearchMsgCenter::MessageCount; ++i) {
        if (MessageNumbers[i] == M.Msg) {
            index = i;
            break;
        }
    }
    auto* manager = reinterpret_cast<TKvoSongSearchManager*>(M.LParam);
    auto* record = reinterpret_cast<TKvoOnlineSongLinkDataItem*>(M.WParam);
    switch (index) {
    case 0:
        if (OnLinkCheckOk) OnLinkCheckOk(this, manager, record);
        break;
    case 1:
        if (OnLinkCheckFailed) OnLinkCheckFailed(this, manager, record);
        break;
    case 2:
        if (OnResultAdded) OnResultAdded(this, manager, record);
        break;
    case 3:
        if (OnSearchComplete) OnSearchComplete(this, manager);
        break;
    case 4:
        if (OnEngineError) OnEngineError(this, manager);
        break;
    default: break;
    }
}
