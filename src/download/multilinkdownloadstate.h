#pragma once
// The states of a download job, and the serial that names one. The ordinals
// of the states are stored and their names are keys of the download page's
// language table.
#include <QString>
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

// What one attempt of a link met. The pages show it from their language
// table (key "DownloadAttempt_" + the name, the detail put in for "%1"); the
// transfer library's or the server's own words travel beside it, for tool
// tips and the log.
enum TUltraDownloadAttemptReason : uint8_t {
    darNone = 0,
    darFailed,          // nothing more precise is known
    darHttpStatus,      // detail: the status code
    darResolve,         // the host name was not found
    darConnect,         // the connection was refused or failed
    darConnectTimeout,  // no connection within the time limit
    darTimeout,         // the answer stopped coming for the stall limit
    darNoData,          // detail: seconds; the slow check restarts the job
    darTooSlow,         // detail: seconds; the slow check restarts the job
    darTls,             // the secure connection failed
    darProxy,           // the proxy failed or refused
    darLogin,           // the FTP login was refused
    darNotFound,        // the FTP file is missing
    darRangeRefused,    // the server cannot resume or serve the range
    darBrokenOff,       // the connection broke off
    darRedirect,        // a redirection that cannot be followed
    darBadLink,         // the link is malformed
    darOtherFile,       // the link serves a file of another size
    darNotStored,       // the received data could not be written
    darNoSize,          // the answer told no file size
};

struct TUltraDownloadAttempt {
    TUltraDownloadAttemptReason Reason = darNone;
    QString Detail;  // a number: the status code, the seconds
    QString Text;    // the library's, server's or system's own words
    bool IsEmpty() const { return Reason == darNone; }
    bool operator==(const TUltraDownloadAttempt&) const = default;
};

// The reason's name ("HttpStatus"); empty for darNone.
const char* DownloadAttemptReasonName(TUltraDownloadAttemptReason Reason);
