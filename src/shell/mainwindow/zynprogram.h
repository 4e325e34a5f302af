#pragma once
// The program object main owns: it makes the program core once the
// settings are read, before the first page, and then the main window on it.
// The window (and its pages) goes first, the core after it.
#include <QPointer>
#include <memory>

#include "shell/core/programcore.h"

class TfmZynPlayer;

// The core's settings: the program's own (fmGlobalResource).
TKvoCoreSettings ProgramCoreSettings();

class TZynProgram {
public:
    TZynProgram();
    ~TZynProgram();
    TZynProgram(const TZynProgram&) = delete;
    TZynProgram& operator=(const TZynProgram&) = delete;

    // The program's start-up (TfmZynPlayer::StartProgram's steps) with the
    // window on this program's core.
    TfmZynPlayer* Start();
    TKvoProgramCore& Core() { return *FCore; }
    TfmZynPlayer* Window() const;
    // The same start-up for a program that goes when its window goes (the
    // window tests own the window alone).
    static TfmZynPlayer* StartOwnedByWindow();

private:
    std::unique_ptr<TKvoProgramCore> FCore;
    QPointer<TfmZynPlayer> FWindow;
};
