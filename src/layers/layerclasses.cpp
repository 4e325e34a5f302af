/*
 * Registers the control, list and helper classes with the class manager, once per run however
 * often the function is called.
 */
#include "foundation/ultraclassmanager.h"
#include "layers/ultraimagelist.h"
#include "layers/ultralistshowobject.h"
#include "layers/ultratrackbar.h"

void RegisterUltraControlClasses() {
    // The static initialiser does the work on the first call; if a registration throws, the static
    // stays unset and the next call starts the list again.
    static const bool done = [] {
        RegisterUltraClass<TUltraImageListItem>();
        RegisterUltraClass<TUltraListShowSelectedItemObject>();
        RegisterUltraClass<TUltraMargin>();
        RegisterUltraClass<TUltraClientArea>();
        RegisterUltraClass<TUltraFont>();
        RegisterUltraClass<TUltraTreeStateBitmaps>();
        RegisterUltraClass<TUltraControl>();
        RegisterUltraClass<TUltraButton>();
        RegisterUltraClass<UltraControls::TUltraPanel>();
        RegisterUltraClass<TUltraLabel>();
        RegisterUltraClass<TUltraImageList>();
        RegisterUltraClass<TUltraTrackBar>();
        RegisterUltraClass<TUltraListShowItemObject>();
        RegisterUltraClass<TUltraListShowObject>();
        return true;
    }();
    (void)done;
}
