#pragma once
// The main window started as the program starts it (TfmZynPlayer::
// StartProgram, the same call the program's main makes, pages built after
// the first frame), in a program folder of its own, for the window tests.
// They drive the program through its own connections and never fill a
// page's connections themselves.
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultratext.h"
#include "platform/safesavefile.h"
#include "shell/mainwindow/centerpages.h"
#include "shell/mainwindow/fmzynplayer.h"
#include "shell/shelltestfiles.h"
#include "support/audiocapture.h"
#include "support/eventwait.h"
#include "support/songsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Starts the program's main window into Window as the program's main does
// and waits until the pages built after its first frame are there.
inline ::testing::AssertionResult StartAsTheProgramDoes(std::unique_ptr<TfmZynPlayer>& Window) {
    Window.reset(TfmZynPlayer::StartProgram());
    if (!Window->StartedHidden() && !QTest::qWaitForWindowExposed(Window.get()))
        return ::testing::AssertionFailure() << "the window never showed";
    if (!zyntest::WaitFor(
            [&Window] {
                for (int page : {cpPlayCenter, cpWebBrowser, cpLocalMan, cpSearchCenter, cpDownloadCenter})
                    if (!Window->PageWidget(page)) return false;
                return true;
            },
            20000))
        return ::testing::AssertionFailure() << "the pages after the first frame were not built";
    return ::testing::AssertionSuccess();
}

// What a start of the program installs that the next start of the program
// in this test program must not see.
inline void ForgetProgramStart() {
    TUltraText::SetYesNoAsker(nullptr);
    SafeSaveFile::SetNotesFolder(QString());
}

// The tagged MP3 of the support code; the window tests name it unqualified.
using zyntest::MakeTaggedSong;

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
        ForgetProgramStart();
        LeaveProgramFolder(oldConfig);
    }
    // Starts the program's window and waits for the pages built after its
    // first frame.
    void Start() {
        ASSERT_TRUE(StartAsTheProgramDoes(window));
        window->Notifier = [this](const QString&, const QString& Text) { notes << Text; };
    }

    // Where the test's folders are made: the system's temporary folder
    // unless a suite names another before its tests are made.
    static QString& FolderBase() {
        static QString base;
        return base;
    }
    static QString FolderTemplate() {
        const QString base = FolderBase().isEmpty() ? QDir::tempPath() : FolderBase();
        return base + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
    }

    QTemporaryDir dir{FolderTemplate()}, config{FolderTemplate()}, downloads{FolderTemplate()}, music{FolderTemplate()};
    QByteArray oldConfig;
    QStringList notes;
    std::unique_ptr<TfmZynPlayer> window;
};
