#pragma once
// Finding and opening the browser engine module (libzyn_webengine.so) on
// first use. The module lives in the program's folder, beside the
// executable; tests, whose executables live elsewhere, name the folder
// before the first use. The engine itself is made by webengine::Get
// (webpage/webengineapi.h). Main thread only.
#include <QString>

// The name the module exports its entry point under (see webengineapi.h).
#define ZYN_WEBENGINE_ENTRY "ZynWebEngineCreate"

namespace WebEngineModule {

// The module's file name.
QString FileName();
// Where the module is looked for; empty (the default) is the executable's
// folder. Takes effect for the next open only.
void SetFolder(const QString& Folder);
// Opens the module once and returns its entry point, or null with Error
// telling why (file missing, not loadable, entry missing). A failed open is
// tried again on the next call.
void* Entry(QString* Error);

}  // namespace WebEngineModule
