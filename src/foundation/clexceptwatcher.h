#pragma once
// The exception watcher: hears of every C++ exception thrown in a thread
// that activated it, before the exception is handled, and can give the
// thrower's stack as a list of frames with module and symbol names.
//
// The hook sits in the C++ run-time's throw entry points (__cxa_throw and
// __cxa_rethrow are interposed and forward to the originals), so the report
// is made on the throwing thread while its stack is still whole. Faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) of a watched thread have their stack
// written to standard error from the signal handler, using only calls that
// are safe there, and then take their normal course; no event is raised
// for them, because running arbitrary code inside a signal handler can
// deadlock the dying process instead of letting it end.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class QObject;

// Exception codes of the language run-time.
constexpr uint32_t kLanguageExceptionCode = 0x0EEDFADE;
constexpr uint32_t kReRaisedExceptionCode = 0x0EEDFADF;

class TclStackFrame {
public:
    QString ModuleName;
    uintptr_t Address = 0;  // the call instruction: the return address less 5
    QString SymbolName;
    int Line = 0;  // always 0
};

class TclStackFrames {
public:
    int Count() const { return int(FItems.size()); }
    const TclStackFrame* Item(int Index) const {
        return Index >= 0 && Index < Count() ? &FItems[size_t(Index)] : nullptr;
    }
    void Clear() { FItems.clear(); }
    void Add(TclStackFrame Frame) { FItems.push_back(std::move(Frame)); }
    // One line per frame.
    QString ToText() const;

private:
    std::vector<TclStackFrame> FItems;
};

// A copy of the thrower's state taken at the moment of the report.
class TclExceptionInformation {
public:
    uint32_t ExceptionCode = 0;
    uintptr_t ExceptionAddress = 0;     // where the throw was made
    std::vector<uintptr_t> Parameters;  // [0] the throw's address, [1] the thrown object
    // The "context": the return addresses of the throwing thread, innermost
    // first, taken before the exception left the thrower.
    std::vector<uintptr_t> Context;
    const std::type_info* ExceptionType = nullptr;  // nil for a re-raise
    QString TypeName;                               // demangled
    QString Message;                                // what() of a std::exception
};

class TclStackTracer {
public:
    virtual ~TclStackTracer() = default;
    // Resolves the context's addresses into frames (at most 100); with no
    // context but an exception address, one frame for that address.
    const TclStackFrames& BuildFrameList(const std::vector<uintptr_t>* Context, uintptr_t ExceptionAddress);
    const TclStackFrames& Frames() const { return FFrames; }

    // The symbol name of an address, empty when unknown.
    virtual QString GetSymbolName(uintptr_t Address);
    // The source line and file of an address; false (line 0, no file): the
    // program carries no line tables it could read here.
    virtual bool GetLineNumber(uintptr_t Address, int& Line, QString& FileName);

protected:
    virtual void PrepareWalk(const std::vector<uintptr_t>& Context);
    virtual bool NextFrame(uintptr_t& Address);
    virtual TclStackFrame ResolveFrame(uintptr_t Address);

private:
    TclStackFrames FFrames;
    const std::vector<uintptr_t>* FWalk = nullptr;
    size_t FWalkPos = 0;
};

class TclExceptWatcher {
public:
    using TLanguageExceptionEvent =
        std::function<void(TclExceptWatcher* Sender, void* ExceptionObject, TclStackTracer* Tracer,
                           const TclExceptionInformation* Information)>;
    using TSystemExceptionEvent =
        std::function<void(TclExceptWatcher* Sender, const TclExceptionInformation* Information,
                           TclStackTracer* Tracer)>;
    // The two boundary events of components that report failures as result
    // codes; this platform has no such boundary, so they are never raised.
    using TLanguageSafeCallExceptionEvent =
        std::function<void(TclExceptWatcher* Sender, void* ExceptionObject, TclStackTracer* Tracer,
                           const TclExceptionInformation* Information, long* Result)>;
    using TSystemSafeCallExceptionEvent =
        std::function<void(TclExceptWatcher* Sender, void* Object, TclStackTracer* Tracer, bool& Handled,
                           const TclExceptionInformation* Information)>;

    // Installs the process-wide hooks (once) and activates the watcher for
    // the calling thread.
    TclExceptWatcher();
    ~TclExceptWatcher();
    TclExceptWatcher(const TclExceptWatcher&) = delete;
    TclExceptWatcher& operator=(const TclExceptWatcher&) = delete;

    bool Active() const { return FActive; }
    // On: this watcher takes the calling thread's slot; off: the slot is
    // cleared. Only threads whose slot holds an active watcher report.
    void SetActive(bool Value);

    TLanguageExceptionEvent OnLanguageException;
    TSystemExceptionEvent OnSystemException;
    TLanguageSafeCallExceptionEvent OnLanguageSafeCallException;
    TSystemSafeCallExceptionEvent OnSystemSafeCallException;

    // The last report's information, nil before the first.
    const TclExceptionInformation* Information() const { return FInformation.get(); }
    // Created on first use.
    TclStackTracer* Tracer();

    // Places the hooks into the process (idempotent).
    static void InstallHooks();

    // Called by the throw hook on the throwing thread.
    void Report(std::unique_ptr<TclExceptionInformation> Info);

private:
    bool FActive = false;
    std::unique_ptr<TclExceptionInformation> FInformation;
    std::unique_ptr<TclStackTracer> FTracer;
};

// The process's watcher on the main thread: each reported exception has its
// frames built and written to the debug log ("zyn.exceptions" category).
// Nothing when it exists already.
void InstallExceptionWatcher();
// The installed watcher, nil before InstallExceptionWatcher.
TclExceptWatcher* ExceptWatcher();
