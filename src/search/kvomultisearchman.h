#pragma once
// Several search managers, each in a slot, reporting to their owner through
// one hidden window: the seven search messages of every manager become five
// callbacks on the main thread. The search page and the search caches each
// create one, Init it, load the engines, search through ActiveItem's
// manager, and free it (after StopAll) to start afresh.
#include "foundation/ultraitemobject.h"
#include "search/kvosongsearchmanager.h"

#include <functional>
#include <memory>

class TKvoMultiSearchMan;
class TUltraMessageWindow;
struct TMessage;

// Three values of "Settings.ini", section "Recommend"; the search itself
// does not use them.
class TKvoWebSongLinkKeyDetecter : public TUltraItemObject {
public:
    explicit TKvoWebSongLinkKeyDetecter(TUltraComponent* Owner = nullptr) : TUltraItemObject(Owner) {}
    QString HomeUrl;
    QString SearchKeyUrlStartTag;
    QString SearchKeyUrlEndTag;
    void LoadSettings();
};

class TKvoMultiSearchItem : public TUltraItemObject {
public:
    explicit TKvoMultiSearchItem(TUltraComponent* Owner = nullptr);
    ~TKvoMultiSearchItem() override;

    TKvoMultiSearchMan* MultiSearchMan = nullptr;
    std::unique_ptr<TKvoSongSearchManager> Manager;

    // On the slot list: a new slot whose manager reports to the
    // multi-search manager's window; not yet added.
    std::unique_ptr<TKvoMultiSearchItem> NewSearchItem();
    int AddItem(std::unique_ptr<TKvoMultiSearchItem> Item) { return AddOwned(std::move(Item)); }
    TKvoMultiSearchItem* GetItem(int Index) const {
        return static_cast<TKvoMultiSearchItem*>(TUltraItemObject::GetItem(Index));
    }
};

using TKvoMultiSearchRecordEvent =
    std::function<void(TKvoMultiSearchMan* Sender, TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Record)>;
using TKvoMultiSearchEvent = std::function<void(TKvoMultiSearchMan* Sender, TKvoSongSearchManager* Manager)>;

class TKvoMultiSearchMan : public TUltraItemObject {
public:
    explicit TKvoMultiSearchMan(TUltraComponent* Owner = nullptr);
    ~TKvoMultiSearchMan() override;

    std::unique_ptr<TKvoMultiSearchItem> Items;
    unsigned MessageNumbers[TKvoOnlineSearchMsgCenter::MessageCount] = {};
    std::unique_ptr<TKvoWebSongLinkKeyDetecter> KeyDetecter;
    TKvoMultiSearchItem* ActiveItem = nullptr;
    bool PowerMode = false;

    TKvoMultiSearchRecordEvent OnLinkCheckOk;
    TKvoMultiSearchRecordEvent OnLinkCheckFailed;
    TKvoMultiSearchRecordEvent OnResultAdded;
    TKvoMultiSearchEvent OnSearchComplete;
    TKvoMultiSearchEvent OnEngineError;

    // Registers the messages (raises EUltraException when that fails),
    // loads the key detector's settings and creates the active slot.
    void Init();
    void LoadEngines();
    void StopAll();
    void SetPowerMode(bool Value);
    TKvoSongSearchManager* ActiveManager() const { return ActiveItem ? ActiveItem->Manager.get() : nullptr; }
    TUltraMessageWindow* Window();

private:
    void HandleMessage(TMessage& M);
    std::unique_ptr<TUltraMessageWindow> FWindow;
};
