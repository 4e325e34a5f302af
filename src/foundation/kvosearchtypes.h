#pragma once
// Enumerations of the online search that the player settings store too
// (link test mode, play-cache and automatic-download formats, what a
// keyword from a web page does, play-cache presets). The ordinals are what
// the settings INI and the records keep. A set of formats is a bit mask with
// bit (1 << ordinal) per member.
#include <cstdint>

enum TKvoSongLinkCheckMode : uint8_t { slcmDownload, slcmConnect };

enum TKvoSongSearchCacheAutoSongType : uint8_t { astMP3, astWMA, astRM, astSWF };
using TKvoSongSearchCacheAutoSongFormats = uint8_t;

enum TKvoAutoDownloadSongType : uint8_t { adstMP3, adstWMA, adstRM, adstSWF };
using TKvoAutoDownloadSongFormats = uint8_t;

enum TKvoKeywordActionType : uint8_t { katSearch, katPlay };

enum TKvoSearchCacheUserMode : uint8_t { cumHighNet, cumLowNet, cumPlayFast, cumHighQuality };
