// The program's entry: start-up in its fixed order, up to the main window.
#include "foundation/fmultraglobalres.h"
#include "widgets/fmglobalresource.h"
#include "widgets/ultraapplication.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int ProgramMain(int argc, char** argv) {
    // The web engine shares its GL contexts; this must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TUltraApplication app(argc, argv);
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
    // The main window is the next step; until it exists the program says
    // which version it is and ends.
    std::printf("ZynPlayer %s\n", ZYN_VERSION_TEXT);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
