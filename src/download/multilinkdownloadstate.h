#pragma once
// The states of a download job. The ordinals are stored and their names are
// keys of the download page's language table.
#include <cstdint>

enum TUltraMultiLinkDownloadState : uint8_t {
    mldsReady = 0,
    mldsWaiting = 1,
    mldsRequiring = 2,
    mldsDownloading = 3,
    mldsDownloadPause = 4,
    mldsDownloadBreak = 5,
    mldsDownloadDone = 6,
    mldsDownloadFailed = 7,
    mldsStopping = 8,
};

// The state's name ("mldsDownloading").
const char* MultiLinkDownloadStateName(TUltraMultiLinkDownloadState State);
