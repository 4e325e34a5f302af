/*
 * Reports C++ exceptions at the moment they are thrown, with the stack still intact, and writes a
 * stack for fatal signals. The throw entry points defined here call ReportThrow, which gathers
 * type, message and stack and passes them to the thread's watcher; Report then calls the watcher's
 * callbacks, and the real throw follows. TclStackTracer turns captured addresses into frames for
 * those callbacks. The watcher slot is per thread, so a thread without an active watcher throws
 * unreported.
 */
#include "foundation/clexceptwatcher.h"

#include "platform/stacktrace.h"

#include <QLoggingCategory>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcExceptions, "zyn.exceptions")

namespace {

// The watcher slot of each thread. Plain pointers: read from the throw hook
// and from the fault handler, where nothing may be constructed.
thread_local TclExceptWatcher* tlsWatcher = nullptr;
// True while a report is being made. An exception thrown inside the reporting code is then not
// reported itself, which would otherwise recurse without end.
thread_local bool tlsInHook = false;

constexpr int kMaxFrames = 100;
constexpr uintptr_t kCallLength = 5;
// gOldActions holds the previous action at the same index, and the loops count to 4; a signal
// added here needs both adjusted.
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gOldActions[4];

std::once_flag gHooksOnce;
TclExceptWatcher* gProcessWatcher = nullptr;

// Uses only write(), which may be called from a signal handler. It continues after a partial write
// and gives up on an error.
void WriteAll(int fd, const char* text) {
    size_t len = std::strlen(text);
    while (len > 0) {
        const ssize_t n = ::write(fd, text, len);
        if (n <= 0) return;
        text += n;
        len -= size_t(n);
    }
}

// Writes the stack if this thread is watched, then restores the previous action and raises the
// signal again. The signal is blocked while its handler runs, so the raised one is delivered on
// return and meets the restored action.
void FaultHandler(int sig, siginfo_t*, void*) {
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (kFaultSignals[i] == sig) index = i;
    if (tlsWatcher && tlsWatcher->Active()) {
        WriteAll(2, "Fatal signal ");
        char num[8];
        int n = sig, len = 0;
        char rev[8];
        // Formats by hand because printf-style functions are not signal-safe. Digits come out
        // lowest first, so 12 is collected as "21" and then reversed. Stopping at 7 leaves room
        // for the terminator.
        do {
            rev[len++] = char('0' + n % 10);
            n /= 10;
        } while (n && len < 7);
        for (int i = 0; i < len; ++i) num[i] = rev[len - 1 - i];
        num[len] = '\0';
        WriteAll(2, num);
        WriteAll(2, " in a watched thread; stack:\n");
        StackTrace::WriteToFdFromSignal(2);
    }
    // Let the fault take its normal course.
    if (index >= 0) ::sigaction(sig, &gOldActions[index], nullptr);
    ::raise(sig);
}

// Runs on the throwing thread before any unwinding. For a re-raise, the caller has neither object
// nor type to pass, so only the code, address and stack are filled in.
void ReportThrow(void* thrown, const std::type_info* tinfo, uintptr_t address, bool reRaise) {
    TclExceptWatcher* w = tlsWatcher;
    if (!w || !w->Active() || tlsInHook) return;
    tlsInHook = true;
    try {
        auto info = std::make_unique<TclExceptionInformation>();
        info->ExceptionCode = reRaise ? kReRaisedExceptionCode : kLanguageExceptionCode;
        info->ExceptionAddress = address;
        info->Context = StackTrace::Capture(2, kMaxFrames);
        if (!reRaise) {
            // Report takes the thrown object from the second entry, so the order matters.
            info->Parameters = {address, reinterpret_cast<uintptr_t>(thrown)};
            info->ExceptionType = tinfo;
            if (tinfo) {
                info->TypeName = StackTrace::Demangle(tinfo->name());
                void* p = thrown;
                // Asks the run-time whether a handler for std::exception would catch this type,
                // and if so moves `p` to that base part, which need not lie at the start of the
                // object. For something like `throw 5` the message stays empty.
                if (typeid(std::exception).__do_catch(tinfo, &p, 1) && p)
                    info->Message = QString::fromLocal8Bit(static_cast<std::exception*>(p)->what());
            }
        }
        w->Report(std::move(info));
    } catch (...) {
        // A failing report must not change the exception being thrown.
    }
    tlsInHook = false;
}

}  // namespace

// The run-time's throw entry points, reporting first and then forwarding to
// the originals of the C++ run-time library.
namespace __cxxabiv1 {
extern "C" {

// Takes the place of the run-time's function of this name. RTLD_NEXT finds the next definition in
// the load order, which is the original. It must not return to the throwing code, hence the abort
// when no original is found.
void __cxa_throw(void* thrown, std::type_info* tinfo, void (*dest)(void*)) {
    using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));
    static const ThrowFn original = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    // The return address lies in the throwing function, just after the call, and is reported as
    // the place of the throw.
    if (tlsWatcher) ReportThrow(thrown, tinfo, reinterpret_cast<uintptr_t>(__builtin_return_address(0)), false);
    if (!original) std::abort();
    original(thrown, tinfo, dest);
    __builtin_unreachable();
}

void __cxa_rethrow() {
    using RethrowFn = void (*)();
    static const RethrowFn original = reinterpret_cast<RethrowFn>(dlsym(RTLD_NEXT, "__cxa_rethrow"));
    if (tlsWatcher) ReportThrow(nullptr, nullptr, reinterpret_cast<uintptr_t>(__builtin_return_address(0)), true);
    if (!original) std::abort();
    original();
    __builtin_unreachable();
}

}  // extern "C"
}  // namespace __cxxabiv1

QString TclStackFrames::ToText() const {
    std::vector<StackFrameInfo> frames;
    for (const TclStackFrame& f : FItems) {
        StackFrameInfo i = StackTrace::Resolve(f.Address);
        // The names found by ResolveFrame for the return address replace those just resolved,
        // because f.Address has been moved back and may give a different symbol.
        i.SymbolName = f.SymbolName;
        i.ModuleName = f.ModuleName;
        frames.push_back(i);
    }
    return StackTrace::Format(frames);
}

// Builds the frames from addresses captured earlier, at most kMaxFrames. If there are none, the
// exception address alone makes one frame; a null Context gives an empty list. The returned list
// belongs to the tracer and is overwritten by the next call.
const TclStackFrames& TclStackTracer::BuildFrameList(const std::vector<uintptr_t>* Context,
                                                     uintptr_t ExceptionAddress) {
    FFrames.Clear();
    if (!Context) return FFrames;
    PrepareWalk(*Context);
    uintptr_t address = 0;
    for (int i = 0; i < kMaxFrames && NextFrame(address); ++i) FFrames.Add(ResolveFrame(address));
    if (FFrames.Count() == 0 && ExceptionAddress != 0) FFrames.Add(ResolveFrame(ExceptionAddress));
    return FFrames;
}

// Keeps a pointer to the addresses and no copy, so they must outlive the NextFrame calls.
void TclStackTracer::PrepareWalk(const std::vector<uintptr_t>& Context) {
    FWalk = &Context;
    FWalkPos = 0;
}

bool TclStackTracer::NextFrame(uintptr_t& Address) {
    if (!FWalk || FWalkPos >= FWalk->size()) return false;
    Address = (*FWalk)[FWalkPos++];
    return true;
}

QString TclStackTracer::GetSymbolName(uintptr_t Address) { return StackTrace::Resolve(Address).SymbolName; }

bool TclStackTracer::GetLineNumber(uintptr_t, int& Line, QString& FileName) {
    Line = 0;
    FileName.clear();
    return false;
}

// For the return address 0x401025 the names are looked up at 0x401025, while the frame's Address
// becomes 0x401020.
TclStackFrame TclStackTracer::ResolveFrame(uintptr_t Address) {
    const StackFrameInfo info = StackTrace::Resolve(Address);
    TclStackFrame f;
    f.ModuleName = info.ModuleName;
    f.SymbolName = GetSymbolName(Address);
    // A walked address is a return address; the frame shows the call
    // instruction before it (a near call is 5 bytes long).
    f.Address = Address >= kCallLength ? Address - kCallLength : Address;
    return f;
}

TclExceptWatcher::TclExceptWatcher() {
    InstallHooks();
    SetActive(true);
}

TclExceptWatcher::~TclExceptWatcher() {
    SetActive(false);
    if (tlsWatcher == this) tlsWatcher = nullptr;
    if (gProcessWatcher == this) gProcessWatcher = nullptr;
}

// Works on the slot of the calling thread. A thread has one slot, so the watcher activated last
// gets the reports.
void TclExceptWatcher::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    if (Value) tlsWatcher = this;
    else tlsWatcher = nullptr;
}

TclStackTracer* TclExceptWatcher::Tracer() {
    if (!FTracer) FTracer = std::make_unique<TclStackTracer>();
    return FTracer.get();
}

void TclExceptWatcher::InstallHooks() {
    // Signal actions belong to the whole process. Installing them twice would save FaultHandler as
    // its own previous action, and a fault would then never reach the original one.
    std::call_once(gHooksOnce, [] {
        // Load the unwinder now rather than inside a fault handler.
        StackTrace::Prepare();
        for (int i = 0; i < 4; ++i) {
            struct sigaction sa {};
            sa.sa_sigaction = FaultHandler;
            // SA_ONSTACK runs the handler on the thread's alternate stack if it has set one up,
            // which matters when the fault is a stack overflow.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&sa.sa_mask);
            ::sigaction(kFaultSignals[i], &sa, &gOldActions[i]);
        }
    });
}

// Takes ownership before calling anyone, so the pointer given to the callbacks stays valid until
// the next report replaces it. A re-raised exception is passed on with a null object.
void TclExceptWatcher::Report(std::unique_ptr<TclExceptionInformation> Info) {
    FInformation = std::move(Info);
    const TclExceptionInformation* info = FInformation.get();
    if (info->ExceptionCode == kLanguageExceptionCode || info->ExceptionCode == kReRaisedExceptionCode) {
        void* object = nullptr;
        if (info->ExceptionCode == kLanguageExceptionCode && info->Parameters.size() > 1)
            object = reinterpret_cast<void*>(info->Parameters[1]);
        if (OnLanguageException) OnLanguageException(this, object, Tracer(), info);
    } else if (OnSystemException) {
        OnSystemException(this, info, Tracer());
    }
}

// Creates the process's watcher, active in the calling thread. Further calls do nothing while it
// exists.
void InstallExceptionWatcher() {
    if (gProcessWatcher) return;
    TclExceptWatcher::InstallHooks();
    // Lives until the process ends: the hooks may report up to the last throw.
    auto* w = new TclExceptWatcher();
    w->OnLanguageException = [](TclExceptWatcher*, void*, TclStackTracer* Tracer,
                                const TclExceptionInformation* Information) {
        const TclStackFrames& frames = Tracer->BuildFrameList(&Information->Context, Information->ExceptionAddress);
        if (Information->ExceptionCode == kReRaisedExceptionCode)
            qCDebug(lcExceptions).noquote() << "Exception re-raised; stack:\n" + frames.ToText();
        else
            qCDebug(lcExceptions).noquote()
                << QStringLiteral("Exception %1: %2; stack:\n").arg(Information->TypeName, Information->Message) +
                       frames.ToText();
    };
    w->OnSystemException = [](TclExceptWatcher*, const TclExceptionInformation* Information, TclStackTracer* Tracer) {
        // The frames are left in the tracer; unlike the language callback, this one logs nothing.
        Tracer->BuildFrameList(&Information->Context, Information->ExceptionAddress);
    };
    w->OnLanguageSafeCallException = [](TclExceptWatcher*, void*, TclStackTracer* Tracer,
                                        const TclExceptionInformation* Information, long*) {
        Tracer->BuildFrameList(&Information->Context, Information->ExceptionAddress);
    };
    w->OnSystemSafeCallException = [](TclExceptWatcher*, void*, TclStackTracer* Tracer, bool&,
                                      const TclExceptionInformation* Information) {
        Tracer->BuildFrameList(&Information->Context, Information->ExceptionAddress);
    };
    gProcessWatcher = w;
}

// Null until InstallExceptionWatcher has run.
TclExceptWatcher* ExceptWatcher() { return gProcessWatcher; }
