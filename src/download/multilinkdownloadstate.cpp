#include "download/multilinkdownloadstate.h"

const char* MultiLinkDownloadStateName(TUltraMultiLinkDownloadState State) {
    static const char* const names[] = {"mldsReady",         "mldsWaiting",         "mldsRequiring",
                                        "mldsDownloading",   "mldsDownloadPause",   "mldsDownloadBreak",
                                        "mldsDownloadDone",  "mldsDownloadFailed",  "mldsStopping"};
    return State <= mldsStopping ? names[State] : "";
}
