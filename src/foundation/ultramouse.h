#pragma once
// A small component of the search page that holds a worker-thread slot
// nothing fills; destroying it stops a thread in the slot.
#include <memory>

#include "foundation/ultracomponent.h"

class TUltraThread;

class TUltraMouseControl : public TUltraComponent {
public:
    explicit TUltraMouseControl(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    int Value = 0;
};

class TUltraMouse : public TUltraComponent {
public:
    explicit TUltraMouse(TUltraComponent* Owner = nullptr);
    ~TUltraMouse() override;

    int Value1 = 4;
    int Value2 = 0;
    std::unique_ptr<TUltraThread> Thread;  // the slot; empty
    int Interval = 200;
    std::unique_ptr<TUltraMouseControl> Control;
};
