#pragma once
// Work a thread puts off while one of these is alive on it: the code that
// meets an item adds it to the thread's newest deferral instead of dealing
// with it at once, and whoever made the deferral takes the items when the
// data they need is there. One kind of deferral per item class; a deferral
// made inside another hides it until it ends.
#include <utility>
#include <vector>

template <class T>
class TUltraThreadDeferral {
public:
    TUltraThreadDeferral() : FOuter(Current()) { Current() = this; }
    ~TUltraThreadDeferral() { End(); }
    TUltraThreadDeferral(const TUltraThreadDeferral&) = delete;
    TUltraThreadDeferral& operator=(const TUltraThreadDeferral&) = delete;

    // The deferral alive on the calling thread, or nullptr.
    static TUltraThreadDeferral* Active() { return Current(); }
    void Add(T* Item) { FItems.push_back(Item); }
    // Ends the deferral and hands over the items put off, in the order
    // they were added.
    std::vector<T*> Take() {
        End();
        return std::exchange(FItems, {});
    }

private:
    void End() {
        if (!std::exchange(FEnded, true)) Current() = FOuter;
    }
    static TUltraThreadDeferral*& Current() {
        thread_local TUltraThreadDeferral* current = nullptr;
        return current;
    }
    std::vector<T*> FItems;
    TUltraThreadDeferral* FOuter;
    bool FEnded = false;
};
