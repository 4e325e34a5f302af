#pragma once
// The states of a download job, and the serial that names one. The ordinals
// of the states are stored and their names are keys of the download page's
// language table.
#include <QtGlobal>
#include <cstdint>

// The number that names a download job for its whole life, in messages and
// between the download page and the main window.
using TJobSerial = quint64;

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

// Why a job failed. The pages show the reason from their language table
// (key "DownloadFail_" + the name), with the job's detail (a system's error
// text, a file name, a link's error) put in for "%1".
enum TUltraDownloadFailReason : uint8_t {
    dfrNone = 0,
    dfrNoLinks,           // no links or no target file
    dfrNoSize,            // no link answered with the size of the file
    dfrTooLarge,          // detail: the size in bytes
    dfrLinksFailed,       // detail: the last link's error
    dfrResumeNotWritten,  // detail: the system's reason
    dfrWorkNotOpened,     // detail: the system's reason
    dfrWorkNotWritten,    // detail: the system's reason
    dfrNotRenamed,        // detail: the final name
    dfrUnusablePath,      // detail: the stored path
};

// The reason's name ("NoLinks"); empty for dfrNone.
const char* DownloadFailReasonName(TUltraDownloadFailReason Reason);
