#pragma once
// What the now-playing page's source files share: the file test every entry
// goes through and the program's settings.
#include "foundation/kvomediaplayersettings.h"
#include "widgets/fmglobalresource.h"

#include <QFileInfo>
#include <QString>

namespace playcenter {

// An existing regular file; an empty name (an online entry without a
// cached file) is none.
inline bool FileExists(const QString& Path) {
    if (Path.isEmpty()) return false;
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}

// nullptr before the shared resources exist (a page built on its own).
inline TKvoMediaPlayerSettings* PlayerSettings() {
    return fmGlobalResource ? fmGlobalResource->PlayerSettings.get() : nullptr;
}

}  // namespace playcenter
