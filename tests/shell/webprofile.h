#pragma once
// Every window of the test program keeps its web storage in a folder of the
// run, never in the user's own data folder: set before any test makes a
// window (the main window tests build the browser page too).
#include "browser/webbrowsercenter.h"

#include <QTemporaryDir>

inline const bool kProfileFolderSet = [] {
    static QTemporaryDir folder;
    TKvoWebBrowserCenter::SetProfileFolder(folder.path());
    return true;
}();
