#include "download/multilinkdownloadstate.h"

const char* MultiLinkDownloadStateName(TUltraMultiLinkDownloadState State) {
    static const char* const names[] = {"mldsReady",        "mldsWaiting",        "mldsRequiring",
                                        "mldsDownloading",  "mldsDownloadPause",  "mldsDownloadBreak",
                                        "mldsDownloadDone", "mldsDownloadFailed", "mldsStopping"};
    return State <= mldsStopping ? names[State] : "";
}

const char* DownloadFailReasonName(TUltraDownloadFailReason Reason) {
    static const char* const names[] = {"",
                                        "NoLinks",
                                        "NoSize",
                                        "TooLarge",
                                        "LinksFailed",
                                        "ResumeNotWritten",
                                        "WorkNotOpened",
                                        "WorkNotWritten",
                                        "NotRenamed",
                                        "UnusablePath"};
    return Reason <= dfrUnusablePath ? names[Reason] : "";
}

const char* DownloadAttemptReasonName(TUltraDownloadAttemptReason Reason) {
    static const char* const names[] = {
        "",          "Failed",   "HttpStatus", "Resolve",   "Connect",   "ConnectTimeout", "Timeout",
        "NoData",    "TooSlow",  "Tls",        "Proxy",     "Login",     "NotFound",       "RangeRefused",
        "BrokenOff", "Redirect", "BadLink",    "OtherFile", "NotStored", "NoSize"};
    static_assert(sizeof names / sizeof names[0] == darNoSize + 1);
    return Reason <= darNoSize ? names[Reason] : "";
}
