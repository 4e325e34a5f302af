#pragma once
// Opening a shared library on first use instead of at program start.
//
// FFmpeg, libcurl and SDL each pull in dozens of further libraries (codecs,
// TLS, sound servers); linked the usual way, the dynamic loader maps and
// relocates all of them before the first window can show. The program needs
// none of them until it plays, fetches or decodes something, so these
// libraries are opened with dlopen when first asked for, and their functions
// are read into a table of typed pointers.
//
// Each table is a struct declared with an X-macro list of the functions it
// uses; `LoadLazyTable` fills it once, thread-safely, from the library names
// given (the sonames of the major versions the program was built against).
#include <QString>

#include <initializer_list>

namespace lazylib {

// Opens each library (RTLD_NOW | RTLD_LOCAL) in order; returns false and sets
// Error when one can't be opened. Handles stay open for the life of the process.
bool OpenAll(std::initializer_list<const char*> Sonames, void** Handles, QString* Error);

// The symbol from the first handle that has it, or null (Error says which).
void* Find(void* const* Handles, int Count, const char* Name, QString* Error);

}  // namespace lazylib

// Declares one pointer per function in a table struct.
#define ZYN_LAZY_POINTER(name) decltype(&::name) name = nullptr;
