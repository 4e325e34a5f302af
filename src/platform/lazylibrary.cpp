/*
 * Opens a group of shared libraries into a handle array, then searches that array in order for
 * functions.
 */
#include "platform/lazylibrary.h"

#include <dlfcn.h>

namespace lazylib {

bool OpenAll(std::initializer_list<const char*> Sonames, void** Handles, QString* Error) {
    int i = 0;
    for (const char* name : Sonames) {
        // Handles needs room for every name; after a failure, entries already opened stay open.
        Handles[i] = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!Handles[i]) {
            *Error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        ++i;
    }
    return true;
}

void* Find(void* const* Handles, int Count, const char* Name, QString* Error) {
    for (int i = 0; i < Count; ++i)
        if (void* p = dlsym(Handles[i], Name)) return p;
    if (Error->isEmpty()) *Error = QStringLiteral("missing function %1").arg(QLatin1String(Name));
    return nullptr;
}

}  // namespace lazylib
