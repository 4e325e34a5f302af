#include "platform/fontwarmup.h"

#include <dlfcn.h>

void WarmFontConfig() {
    // Looked up among the libraries already loaded: the program does not
    // link the font library itself, the GUI library does.
    using TFcInit = int (*)();
    if (auto init = reinterpret_cast<TFcInit>(::dlsym(RTLD_DEFAULT, "FcInit"))) init();
}
