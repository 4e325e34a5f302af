#pragma once
// The Play directly sheet (the Play directly page): the play cache's
// timings, speeds, formats and sizes, and the four cache presets that fill
// them at once. The browser page's preset choice goes through this sheet
// too, without the dialog being shown.
#include "shell/options/optionsheet.h"

#include <array>

// The values one cache preset puts into the play-directly controls.
struct TKvoCachePreset {
    int PlayNowCheckSecond, PlayLaterCheckSecond, ConnectCheckCountDown, ConnectCheckItemCount, ValidResultSongCount,
        ReduceCheckLimitSecond, ReduceLimitMiniSpeedKb, CheckStopSecond, LimitMiniSpeedKb;
    bool FormatMP3, FormatWMA, LimitFileSize;
    double MiniSizeMP3, MiniSizeWMA, LargeSizeMP3, LargeSizeWMA;
    int MinValidResultSongCount, DownloadThreadCount;
};
extern const std::array<TKvoCachePreset, 4> CachePresets;

class TPlayDirectlySheet : public TOptionSheet {
public:
    explicit TPlayDirectlySheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;
    // Fills the controls from preset Preset (0..3; others do nothing) and
    // marks the page once.
    void ApplyPreset(int Preset);

    QComboBox *cbKeywordAction, *cbPresetCacheUserMode;
    QSpinBox *edPlayNowCheckSecond, *edPlayLaterCheckSecond, *edCacheSongLinkConnectCheckCountDown,
        *edCacheSongLinkConnectCheckItemCount, *edReduceCheckLimitSecond, *edCacheReduceLimitMiniDownloadSpeed,
        *edCacheCheckStopSecond, *edCacheLimitMiniDownloadSpeed, *edCacheValidResultSongCount,
        *edMinValidResultSongCount, *edCacheDownloadThreadCount;
    QCheckBox *cbCacheUseFormat_MP3, *cbCacheUseFormat_WMA, *cbCacheLimitFileSize, *cbCacheDoneMoveToDownloaded,
        *cbAfterStartupDownloadCachesCleared;
    QDoubleSpinBox *edCacheFileLimitMiniSize_MP3, *edCacheFileLimitMiniSize_WMA, *edCacheFileLimitLargeSize_MP3,
        *edCacheFileLimitLargeSize_WMA;
};
