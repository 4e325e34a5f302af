#pragma once
// SDL's sound functions as this program uses them, opened on first use (see
// lazylibrary.h for why).
#include <SDL2/SDL.h>

#include "platform/lazylibrary.h"

// The list is laid out by hand, a few names a line; the formatter would
// reflow it into a staircase.
// clang-format off
#define ZYN_SDL_FUNCTIONS(X)                                                                       \
    X(SDL_AudioInit) X(SDL_AudioQuit) X(SDL_CloseAudioDevice) X(SDL_GetAudioDriver) X(SDL_GetError) \
    X(SDL_GetCurrentAudioDriver) X(SDL_GetNumAudioDrivers) X(SDL_InitSubSystem) X(SDL_OpenAudioDevice)   \
    X(SDL_PauseAudioDevice) X(SDL_QuitSubSystem)
// clang-format on

struct SdlApi {
    ZYN_SDL_FUNCTIONS(ZYN_LAZY_POINTER)
    bool Loaded = false;
    QString Error;  // why the library could not be opened
};

// Opens the library on the first call (thread-safe); later calls are cheap.
const SdlApi& Sdl();
