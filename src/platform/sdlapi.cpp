/*
 * Fills one process-wide table of SDL sound functions from the shared library at run time; a
 * missing name leaves Loaded false.
 */
#include "platform/sdlapi.h"

namespace {

SdlApi LoadSdl() {
    SdlApi api;
    void* handle = nullptr;
    if (!lazylib::OpenAll({"libSDL2-2.0.so.0"}, &handle, &api.Error)) return api;
    bool all = true;
#define ZYN_RESOLVE(name)                                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(lazylib::Find(&handle, 1, #name, &api.Error)); \
    all = all && api.name;
    ZYN_SDL_FUNCTIONS(ZYN_RESOLVE)
#undef ZYN_RESOLVE
    api.Loaded = all;
    return api;
}

}  // namespace

const SdlApi& Sdl() {
    // Initialised once, so a failed load is kept and not tried again.
    static const SdlApi api = LoadSdl();
    return api;
}
