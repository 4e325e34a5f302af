// The program's entry: start-up in its fixed order, then the main window and
// the event loop. The main window's shutdown ends the process.
#include "foundation/fmultraglobalres.h"
#include "platform/fontwarmup.h"
#include "platform/heapreserve.h"
#include "platform/stacktrace.h"
#include "platform/textcodec.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/mainwindow/zynprogram.h"
#include "widgets/fmglobalresource.h"
#include "widgets/standardicons.h"
#include "widgets/ultraapplication.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QTimer>

#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The font list (with the first font's match) and the picture readers are
// each made once per process, on first use, and the first window needs
// both; made on other cores while the main thread reads the settings and
// builds the window, they are ready (or nearly) when it gets there. Both are
// guarded by Qt's own locks.
class StartupWarmers {
public:
    StartupWarmers()
        : FFonts([] {
              QFontDatabase::families();
              // The first text measured: the font's match and its fallbacks
              // are kept for every thread.
              QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Zyn"));
          }),
          FPictures([] { QImageReader::supportedImageFormats(); }) {}
    ~StartupWarmers() { Join(); }
    void Join() {
        if (FFonts.joinable()) FFonts.join();
        if (FPictures.joinable()) FPictures.join();
    }

private:
    std::thread FFonts, FPictures;
};

int ProgramMain(int argc, char** argv) {
    // The crash reports' unwinder is loaded before any other thread starts
    // loading libraries: later it would queue behind them for the loader's
    // lock.
    StackTrace::Prepare();
    // The font configuration needs no application object: read on another
    // core from the first moment, it is in place when the application's
    // font list is made.
    std::jthread fontConfig(WarmFontConfig);
    // The language list and the settings are GB18030 text: the conversion
    // tables (learnt from iconv once per process, behind a guarded static)
    // are made on another core while the application object is set up.
    std::jthread ansiTables([] { TextCodec::FromAnsi(QByteArrayLiteral("\xB0\xA1")); });
    // The window, its pages and its first picture are built from fresh
    // memory: room for them is made present on another core meanwhile, and
    // the window's picture (2.7 MB at the first size) is cut from it too
    // (see THeapReserve). Given back to the C library's own ways once
    // start-up is done.
    THeapReserve::TOptions roomOptions;
    roomOptions.Populate = true;
    auto startupRoom = std::make_unique<THeapReserve>(std::size_t(10) << 20, roomOptions);
    // The GL context the web engine shares is made when the engine is first
    // needed (WebEngineModule), not with the application object: under X11
    // that would load the system's GL before the first frame.
    // The web engine's sandbox refuses to run for root and takes the whole
    // program down with it; a root user (a fresh machine's only account) gets
    // the browser page without the sandbox instead.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TUltraApplication app(argc, argv);
    // Started as soon as there is an application object, so they are done
    // (or nearly) when the window first needs a font and a picture. A copy
    // that only hands over to a running one waits for them on its way out.
    StartupWarmers warmers;
    // The standard icons the window asks for are decoded on another core
    // while it is built; this must come before the style sheet.
    auto standardIcons = std::make_unique<TStandardIconDecoder>();
    // The window hides to the tray: only the quit command ends the program.
    app.setQuitOnLastWindowClosed(false);
    // Paths, command line, the language choice (saved at once) and the
    // process-wide proxy.
    CreateUltraGlobalRes();
    InitWebAddresses();
    InstanceMutexName = QStringLiteral("Zyn Media Player");
    // Another copy runs: it has been asked to show itself; this one ends
    // without a window.
    if (fmUltraGlobalRes->CheckPreviousInstance(QStringLiteral("TfmZYNPlayer"))) return 0;
    if (!fmGlobalResource) CreateGlobalResource();
    fmUltraGlobalRes->InstallExceptionWatcher();
    // The shutdown ends the process without returning here: the start-up's
    // helper threads are joined first (each done long before, or nearly),
    // so none is left behind unjoined, and the helpers of the window's
    // start-up end the way they end when their time is up.
    TfmZynPlayer::ExitProcess = [exitNow = TfmZynPlayer::ExitProcess, &startupRoom, &standardIcons, &warmers,
                                 &fontConfig, &ansiTables](int Code) {
        startupRoom.reset();
        standardIcons.reset();
        warmers.Join();
        if (fontConfig.joinable()) fontConfig.join();
        if (ansiTables.joinable()) ansiTables.join();
        if (exitNow) exitNow(Code);
    };
    // The program's core comes before its window and its first page.
    TZynProgram program;
    auto* window = program.Start();
    QTimer::singleShot(1000, window, [&startupRoom, &standardIcons] {
        startupRoom.reset();
        standardIcons.reset();
    });
    // The warmers load picture plugins: done before the loop runs, so no
    // thread the window starts waits behind their loading.
    warmers.Join();
    const int code = app.exec();
    // The loop ended without the quit command (the application was asked to
    // quit): the data are saved all the same.
    window->ShutdownOnce();
    return code;
}

}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
