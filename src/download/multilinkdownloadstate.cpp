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
