#pragma once
// The now-playing page on its own, without a main window: what it asks of
// the rest of the program (what every page asks) is done by nobody. The
// page views a program core of its own, made on first use from the
// program's settings (made by then) and freed after the page.
#include <memory>

#include "shell/core/programcore.h"
#include "shell/mainwindow/zynprogram.h"
#include "shell/pages/nowplaying/nowplayingpagecontract.h"

struct TNowPlayingPageAlone final : TKvoPageServices {
    void Notify(const QString&, const QString&) override {}
    void NotifyAt(QWidget*, const QString&, int) override {}
    void StartSearch(const QString&, TKvoSearchStart) override {}
    void SearchLyricOnWeb(const QString&) override {}
    void SearchRingOnWeb(const QString&) override {}
    void ShowPage(int) override {}
    TKvoProgramCore& Core() {
        if (!core) core = std::make_unique<TKvoProgramCore>(ProgramCoreSettings());
        return *core;
    }
    // A new core for the next page (a page made anew reads its saved list
    // into a list of its own); the pages of the old one are gone.
    TKvoProgramCore& NewCore() {
        core.reset();
        return Core();
    }
    std::unique_ptr<TKvoProgramCore> core;
};
