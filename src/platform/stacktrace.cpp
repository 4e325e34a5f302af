/*
 * Capture collects only raw addresses; Resolve later looks each one up with dladdr, and Format
 * prints the results as text. These steps allocate memory, so the signal path stays apart: Prepare
 * runs beforehand, and WriteToFdFromSignal goes from a stack buffer straight to the descriptor.
 */
#include "platform/stacktrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

std::vector<uintptr_t> StackTrace::Capture(int skip, int maxFrames) {
    if (maxFrames <= 0) return {};
    // Room for the dropped frames and this function's own: skip 2 and maxFrames 100 give 103
    // slots.
    std::vector<void*> buf(size_t(maxFrames) + size_t(std::max(skip, 0)) + 1);
    const int n = backtrace(buf.data(), int(buf.size()));
    std::vector<uintptr_t> out;
    for (int i = 1 + std::max(skip, 0); i < n && int(out.size()) < maxFrames; ++i)
        out.push_back(reinterpret_cast<uintptr_t>(buf[size_t(i)]));
    return out;
}

QString StackTrace::Demangle(const char* name) {
    if (!name || !*name) return QString();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free; a name it rejects is
    // returned unchanged.
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && d ? d.get() : name);
}

StackFrameInfo StackTrace::Resolve(uintptr_t address) {
    StackFrameInfo f;
    f.Address = address;
    Dl_info info{};
    if (address && dladdr(reinterpret_cast<void*>(address), &info) != 0) {
        f.ModuleName = QString::fromLocal8Bit(info.dli_fname ? info.dli_fname : "");
        f.ModuleBase = reinterpret_cast<uintptr_t>(info.dli_fbase);
        if (info.dli_sname) {
            f.SymbolName = Demangle(info.dli_sname);
            f.SymbolOffset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
    }
    return f;
}

QString StackTrace::Format(const std::vector<StackFrameInfo>& frames) {
    QString out;
    int n = 0;
    for (const StackFrameInfo& f : frames) {
        out += QStringLiteral("#%1 0x%2").arg(n++).arg(qulonglong(f.Address), 0, 16);
        if (!f.SymbolName.isEmpty())
            out += QStringLiteral(" %1+0x%2").arg(f.SymbolName).arg(qulonglong(f.SymbolOffset), 0, 16);
        // The offset from the module's base stays comparable between runs that load it at
        // different addresses.
        if (!f.ModuleName.isEmpty())
            out += QStringLiteral(" (%1+0x%2)").arg(f.ModuleName).arg(qulonglong(f.Address - f.ModuleBase), 0, 16);
        out += QLatin1Char('\n');
    }
    return out;
}

void StackTrace::Prepare() {
    void* buf[2];
    backtrace(buf, 2);
}

void StackTrace::WriteToFdFromSignal(int fd) {
    void* buf[100];
    const int n = backtrace(buf, 100);
    // Unlike backtrace_symbols, this writes without calling malloc; C++ names stay mangled.
    backtrace_symbols_fd(buf, n, fd);
}
