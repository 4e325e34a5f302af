#include "foundation/fmultraglobalres.h"

#include "foundation/apppaths.h"
#include "foundation/clexceptwatcher.h"
#include "foundation/fmselectlanguage.h"
#include "foundation/ultratext.h"
#include "foundation/ultrawebproxy.h"
#include "foundation/ultrawebutils.h"
#include "platform/instanceguard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <thread>
#include <utility>

TfmUltraGlobalRes* fmUltraGlobalRes = nullptr;
QString InstanceMutexName;
const char* const ProgramReShowWindowMsg = "show";
const TUltraLangTable* GlobalLang = nullptr;
QString DefaultProductHomePage;
QString DefaultSupportAddress;
QString DefaultHelpHomePage;

namespace {
const char* const kQuitRequest = "quit";
}

TfmUltraGlobalRes::TfmUltraGlobalRes(QObject* Owner) : QObject(Owner) { InitGlobals(); }

TfmUltraGlobalRes::~TfmUltraGlobalRes() {
    if (GlobalLang == &langGlobal) GlobalLang = nullptr;
}

void TfmUltraGlobalRes::InitGlobals() {
    InitApplicationPaths();
    WebUtils = std::make_unique<TUltraWebUtils>();
    SelectLanguage();
    langGlobal = TUltraLangTable(QStringLiteral("Global"));
    GlobalLang = &langGlobal;
    FProgramClosing.store(false);
    Offline = false;
    OnlineCheckActive = false;
    OnlineRecheckPending = false;
    OnlineNotifyPending = false;
    OnlineCheckStartTick = 0;
    ExceptWatcher = nullptr;
    OnOnlineStateChanged = nullptr;
}

const TUltraWebProxy* TfmUltraGlobalRes::Proxy() const { return ProcessProxy(); }

void TfmUltraGlobalRes::AssignProxy(const TUltraWebProxy* Source) { ApplyProcessProxy(Source); }

void TfmUltraGlobalRes::SetProgramClosing(bool Value) {
    if (ProgramClosing() == Value) return;
    FProgramClosing.store(Value, std::memory_order_release);
    if (Value) {
        OnlineCheckActive = false;
        CloseInstanceMutex();
    }
}

void TfmUltraGlobalRes::Delay(int Milliseconds, bool WaitOnObject) {
    Q_UNUSED(WaitOnObject);
    if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool TfmUltraGlobalRes::IsOffline() {
    if (OnlineRecheckPending) {
        RecheckOnlineState();
        OnlineRecheckPending = false;
    }
    return Offline;
}

void TfmUltraGlobalRes::RecheckOnlineState() {
    if (!TUltraWebUtils::IsOnline()) SetOfflineState(true);
}

void TfmUltraGlobalRes::SetOfflineState(bool Value) {
    if (Value == Offline && !OnlineNotifyPending) return;
    Offline = Value;
    if (OnOnlineStateChanged) OnOnlineStateChanged(this);
    OnlineNotifyPending = false;
}

void TfmUltraGlobalRes::SetOnlineCheckActive(bool Value) {
    if (Value == OnlineCheckActive) return;
    OnlineCheckActive = Value;
    if (Value) {
        OnlineNotifyPending = true;
        OnlineCheckStartTick = uint32_t(QDeadlineTimer::current().deadline() & 0xFFFFFFFFu);
    }
}

void TfmUltraGlobalRes::InstallExceptionHandler() { FExceptionHandlerInstalled = true; }

void TfmUltraGlobalRes::InstallExceptionWatcher() {
    ::InstallExceptionWatcher();
    ExceptWatcher = ::ExceptWatcher();
}

namespace {
bool IsBoundary(QChar c) { return c.unicode() <= 32 || c.unicode() >= 127; }
}  // namespace

QString TfmUltraGlobalRes::RemoveWebAddressWords(const QString& Text) {
    // Matched without regard to case on the text itself: a lower-cased copy
    // can differ in length ("İ" lower-cases to two characters), and its
    // positions would then cut the wrong characters out of the text.
    QString text = Text;
    for (const QString& frag : {QStringLiteral("www."), QStringLiteral(".com")}) {
        if (text.isEmpty()) break;
        const qsizetype p = text.indexOf(frag, 0, Qt::CaseInsensitive);
        if (p < 0) continue;
        // 0-based: s stops on the boundary before the word or at 0, e on the
        // boundary after it or on the last character.
        qsizetype s = p;
        while (s > 0 && !IsBoundary(text.at(s))) --s;
        qsizetype e = p + frag.size();
        while (e < text.size() && !IsBoundary(text.at(e)) && e < text.size() - 1) ++e;
        if (e >= text.size()) e = text.size() - 1;
        // Letters beyond ASCII end the word but are text, not separators:
        // they stay. A word between two separators leaves one of them, so
        // its neighbours stay apart ("abc www.x.com def" gives "abc def").
        if (text.at(s).unicode() >= 127) ++s;
        if (text.at(e).unicode() >= 127) --e;
        if (e > s && IsBoundary(text.at(s)) && IsBoundary(text.at(e))) ++s;
        if (e >= s) text.remove(s, e - s + 1);
    }
    return text;
}

QString TfmUltraGlobalRes::CleanTitle(const QString& Text, QChar ReplaceChar) {
    QString s = TUltraText::Trim(TUltraXMLUtils::HtmlDecode(Text));
    s = RemoveWebAddressWords(s);
    static const QString replaced = QStringLiteral(" \"&'()+,-/\\");
    for (QChar& c : s)
        if (replaced.contains(c)) c = ReplaceChar;
    return TUltraText::Trim(s);
}

bool TfmUltraGlobalRes::OpenOrCreateInstanceMutex() {
    if (FInstance) return false;
    auto guard = std::make_unique<InstanceGuard>(InstanceMutexName);
    if (!guard->TryAcquire()) {
        // Only a copy holding the lock makes this one the second; where the
        // guard cannot work, start-up goes on without it, as without a mutex.
        if (guard->Unavailable()) qWarning("Starting without the single-instance guard");
        return !guard->Unavailable();
    }
    guard->OnCommand = [this](const QByteArray& Command) {
        // Requests that come before the main window set its handlers find
        // no window and are dropped.
        if (Command == ProgramReShowWindowMsg) {
            if (OnReShowWindow) OnReShowWindow();
        } else if (Command == kQuitRequest) {
            if (OnQuitRequest) OnQuitRequest();
        }
    };
    guard->SetAcceptedCommands({QByteArray(ProgramReShowWindowMsg), QByteArray(kQuitRequest)});
    // Start-up goes on without the server when it cannot listen, as it does
    // without a mutex.
    guard->Listen();
    FInstance = std::move(guard);
    return false;
}

void TfmUltraGlobalRes::CloseInstanceMutex() { FInstance.reset(); }

bool TfmUltraGlobalRes::CheckPreviousInstance(const QString& MainFormClassName) {
    Q_UNUSED(MainFormClassName);
    // A lock held by a copy that does not answer is one still starting
    // (not listening yet), or one just killed: the system lets its lock go
    // a moment after its channel went dead, and its socket file stays
    // behind. The lock is tried again until the copy answers or lets it
    // go: a copy gone never keeps this one from showing its window.
    const QDeadlineTimer deadline(qMax(0, ReShowTimeoutMs));
    bool told = false;
    for (;;) {
        if (!OpenOrCreateInstanceMutex()) return false;
        if (InstanceGuard::SendCommand(InstanceMutexName, ProgramReShowWindowMsg, int(deadline.remainingTime())))
            return true;
        if (deadline.hasExpired()) break;
        if (!std::exchange(told, true))
            qWarning("The copy holding the single-instance lock did not answer; waiting for it to answer or end");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A live copy that holds the lock and never answers (stopped, stuck)
    // still owns the program's files: a second copy beside it would write
    // them too, so this one ends.
    qWarning("The copy holding the single-instance lock never answered");
    return true;
}

void CreateUltraGlobalRes() {
    if (fmUltraGlobalRes) return;
    InitApplicationPaths();
    fmUltraGlobalRes = new TfmUltraGlobalRes(QCoreApplication::instance());
    // Forget the pointer when the application object frees the form.
    QObject::connect(fmUltraGlobalRes, &QObject::destroyed, [] { fmUltraGlobalRes = nullptr; });
}

void FreeUltraGlobalRes() {
    delete fmUltraGlobalRes;
    fmUltraGlobalRes = nullptr;
}

void InitWebAddresses() {
    // The program has no web site of its own.
    DefaultProductHomePage.clear();
    DefaultSupportAddress.clear();
    DefaultHelpHomePage.clear();
}

QString GetCachesPath() { return AppPath() + QStringLiteral("Caches/"); }
