#pragma once
// Stack traces of the running thread: the raw return addresses taken with
// glibc's backtrace(), resolved to the module file and (demangled) symbol
// through the dynamic linker. Symbols of the program itself resolve only
// when it exports them (linked with --export-dynamic); otherwise the frame
// keeps its module and address.
#include <QString>
#include <cstdint>
#include <vector>

struct StackFrameInfo {
    uintptr_t Address = 0;  // return address as taken from the stack
    QString ModuleName;     // file of the module that holds it, empty when unknown
    uintptr_t ModuleBase = 0;
    QString SymbolName;  // demangled when possible, empty when unknown
    uintptr_t SymbolOffset = 0;
};

class StackTrace {
public:
    // The return addresses of the calling thread, innermost first, leaving
    // out the `skip` innermost frames (this function itself is never
    // included). At most `maxFrames`.
    static std::vector<uintptr_t> Capture(int skip = 0, int maxFrames = 100);
    // Module and symbol of one address.
    static StackFrameInfo Resolve(uintptr_t address);
    // One line per frame: "#n 0x... symbol+0x.. (module)".
    static QString Format(const std::vector<StackFrameInfo>& frames);
    // A demangled C++ name, or the name itself.
    static QString Demangle(const char* name);

    // Makes sure the unwinder is loaded, so a later capture from a signal
    // handler does not have to load it.
    static void Prepare();
    // Writes the calling thread's stack to a file descriptor using only
    // calls that are safe inside a signal handler.
    static void WriteToFdFromSignal(int fd);
};
