#pragma once
// The main window started as the program starts it (TfmZynPlayer::
// StartProgram, the same call the program's main makes), in a program
// folder of its own, for the tests that drive the program through its own
// connections. They never fill a page's connections themselves.
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/shelltestfiles.h"
#include "support/eventwait.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnterProgramFolder(dir.path(), config.path(), oldConfig);
        TfmZynPlayer::ExitProcess = [](int) {};
        TKvoMediaPlayerSettings* s = fmGlobalResource->PlayerSettings.get();
        // A user who turned the tips off; the rest as a new user has it.
        s->General->ShowTipsOfDay = false;
        s->Download->DownloadTargetFolder = downloads.path() + "/";
    }
    void TearDown() override {
        window.reset();
        TUltraText::SetYesNoAsker(nullptr);
        // The other window tests of this program build their pages at once.
        TfmZynPlayer::HiddenPagesAfterShow = false;
        LeaveProgramFolder(oldConfig);
    }
    // Starts the program's window and waits for the pages built after its
    // first frame.
    void Start() {
        window.reset(TfmZynPlayer::StartProgram());
        window->Notifier = [this](const QString&, const QString& Text) { notes << Text; };
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(zyntest::WaitFor(
            [this] {
                for (int page : {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter})
                    if (!window->PageWidget(page)) return false;
                return true;
            },
            20000))
            << "the pages after the first frame were not built";
    }

    QTemporaryDir dir, config, downloads, music;
    QByteArray oldConfig;
    QStringList notes;
    std::unique_ptr<TfmZynPlayer> window;
};
