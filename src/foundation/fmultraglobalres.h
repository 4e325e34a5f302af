#pragma once
// The framework's process-wide services, held by one hidden object,
// fmUltraGlobalRes, that lives from start-up until the process ends: the
// interface language choice, the process-wide proxy, the URL helpers, the
// single-instance guard, the program-closing flag, the exception watcher's
// hook-up and the small helpers every subsystem calls (CleanTitle, Delay,
// IsOffline).
//
// Threads: everything runs on the main thread except ProgramClosing(),
// which the play cache reads on the player's decoder thread (an atomic), and
// Delay and CleanTitle, which any thread may call.
#include "foundation/ultralangtable.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TUltraWebUtils;
class TUltraWebProxy;
class TclExceptWatcher;
class InstanceGuard;

class TfmUltraGlobalRes : public QObject {
public:
    explicit TfmUltraGlobalRes(QObject* Owner = nullptr);
    ~TfmUltraGlobalRes() override;

    // True once the program has started to quit (never goes back).
    bool ProgramClosing() const { return FProgramClosing.load(std::memory_order_acquire); }
    // Nothing when unchanged. True also stops the online check and gives up
    // the single-instance guard, so a new copy can start while this one is
    // still shutting down.
    void SetProgramClosing(bool Value);

    bool Offline = false;
    bool OnlineCheckActive = false;
    bool OnlineRecheckPending = false;  // nothing sets it: there is no offline detection
    uint32_t OnlineCheckStartTick = 0;
    bool OnlineNotifyPending = false;
    std::unique_ptr<TUltraWebUtils> WebUtils;
    TclExceptWatcher* ExceptWatcher = nullptr;  // the process's watcher once installed
    std::function<void(QObject* Sender)> OnOnlineStateChanged;
    // The global language table ("Global").
    TUltraLangTable langGlobal;

    // The process-wide proxy every network transfer reads.
    const TUltraWebProxy* Proxy() const;
    // Copies Source into the process-wide proxy (and the network layer).
    void AssignProxy(const TUltraWebProxy* Source);

    // Sets the process's flags to their start values and chooses the
    // language (run on creation).
    void InitGlobals();

    // Blocks the calling thread for Milliseconds without dispatching
    // events; WaitOnObject makes no difference here.
    static void Delay(int Milliseconds, bool WaitOnObject = true);
    // Always Offline unless a recheck is pending (never): false for the whole run.
    bool IsOffline();
    void RecheckOnlineState();
    void SetOfflineState(bool Value);
    void SetOnlineCheckActive(bool Value);

    // From now on an exception reaching the event loop is only logged (before,
    // it is also shown in a message box).
    void InstallExceptionHandler();
    bool ExceptionHandlerInstalled() const { return FExceptionHandlerInstalled; }
    // Installs the process's exception watcher (stack traces of throws).
    void InstallExceptionWatcher();

    // Tidies a song, artist or album text: entities decoded, ends trimmed,
    // the word around the first "www." and the first ".com" removed, the
    // characters  "&'()+,-/\ and space replaced by ReplaceChar, ends trimmed.
    static QString CleanTitle(const QString& Text, QChar ReplaceChar = QLatin1Char(' '));
    // Removes the word holding the first "www." and then the one holding the
    // first ".com"; a space on each side of the word leaves one space.
    static QString RemoveWebAddressWords(const QString& Text);

    // Single instance. True when another copy runs: that copy has been asked
    // to show its main window (waiting at most ReShowTimeoutMs for it to
    // take the request). False: this copy is the first and now listens for
    // the other copies' requests.
    bool CheckPreviousInstance(const QString& MainFormClassName);
    // Takes the instance guard: true when another copy holds it.
    bool OpenOrCreateInstanceMutex();
    void CloseInstanceMutex();
    // The instance requests: "show" (bring the main window back) and "quit"
    // (an outside close request). Run on the main thread; a request arriving
    // while its handler is unset is dropped.
    std::function<void()> OnReShowWindow;
    std::function<void()> OnQuitRequest;
    int ReShowTimeoutMs = 10000;

private:
    std::atomic<bool> FProgramClosing{false};
    bool FExceptionHandlerInstalled = false;
    std::unique_ptr<InstanceGuard> FInstance;
};

// The one instance; nil until CreateUltraGlobalRes runs.
extern TfmUltraGlobalRes* fmUltraGlobalRes;
// Creates fmUltraGlobalRes (with the application object as owner when one
// exists) unless it exists; fills the path globals first.
void CreateUltraGlobalRes();
// Frees fmUltraGlobalRes (tests).
void FreeUltraGlobalRes();

// The single-instance name; empty until the program's main sets it.
extern QString InstanceMutexName;
// The name of the show request other copies send.
extern const char* const ProgramReShowWindowMsg;
// The global language table, set by InitGlobals.
extern const TUltraLangTable* GlobalLang;

// Fallback web addresses (the program has no web site: all empty).
extern QString DefaultProductHomePage;
extern QString DefaultSupportAddress;
extern QString DefaultHelpHomePage;
void InitWebAddresses();

// AppPath + "Caches/": temporary files of songs played while downloading.
QString GetCachesPath();
