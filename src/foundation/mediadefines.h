#pragma once
// Enumerations of the library and playback settings. The ordinals are what
// the settings INI keeps.
#include <cstdint>

enum TKvoSongListDisplayMode : uint8_t {
    sdmFileName,
    sdmFileNameSingerTitle,
    sdmSingerTitle,
    sdmSingerTitleFileName,
    sdmNone
};

enum TKvoPlaylistDisplayMode : uint8_t {
    pdmFileName,
    pdmFileNameSingerTitle,
    pdmSingerTitle,
    pdmSingerTitleFileName,
    pdmNone
};

enum TKvoSongDisplayType : uint8_t { sdtAutoDetect, sdtSongName, sdtFileName };
