#include "shell/mainwindow/zynprogram.h"

#include "foundation/kvomediaplayersettings.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "widgets/fmglobalresource.h"

TKvoCoreSettings ProgramCoreSettings() {
    TKvoCoreSettings settings;
    if (fmGlobalResource) {
        settings.Player = fmGlobalResource->PlayerSettings.get();
        settings.Local = fmGlobalResource->LocalSettings.get();
    }
    return settings;
}

TZynProgram::TZynProgram() : FCore(std::make_unique<TKvoProgramCore>(ProgramCoreSettings())) {}

TZynProgram::~TZynProgram() {
    // The pages are views of the core: they go before it.
    delete FWindow.data();
    FCore.reset();
}

TfmZynPlayer* TZynProgram::Window() const { return FWindow.data(); }

TfmZynPlayer* TZynProgram::Start() {
    FWindow = TfmZynPlayer::StartProgram(*FCore);
    return FWindow.data();
}

TfmZynPlayer* TZynProgram::StartOwnedByWindow() {
    auto* program = new TZynProgram;
    TfmZynPlayer* window = program->Start();
    // Sent while the window is being destroyed, after its pages went: the
    // window is not deleted again.
    QObject::connect(window, &QObject::destroyed, [program] {
        program->FWindow.clear();
        delete program;
    });
    return window;
}
