/*
 * Builds a component with its control and, on destruction, ends and joins a thread found in the
 * slot.
 */
#include "foundation/ultramouse.h"

#include "foundation/ultrathread.h"

TUltraMouse::TUltraMouse(TUltraComponent* Owner)
    : TUltraComponent(Owner), Control(std::make_unique<TUltraMouseControl>(this)) {}

TUltraMouse::~TUltraMouse() {
    if (Thread) {
        // A suspended thread could not run to its end, and WaitFor would block.
        if (Thread->Suspended()) Thread->Resume();
        Thread->Terminate();
        Thread->WaitFor();
        Thread.reset();
    }
}
