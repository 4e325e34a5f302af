#pragma once
// The browser page's contract with the main window: what the page offers
// (TKvoBrowserPage). What it asks of the rest of the program goes through
// the services every page gets; what it tells (a keyword clicked, a portal
// playlist, a cache preset chosen) are the page's signals, connected where
// the main window wires its pages. Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QString>

class QWidget;
class TKvoProgramCore;

class TKvoBrowserPage : public TKvoDockedPage {
public:
    // The home page opens a while after start-up, or (started in the tray)
    // after the first restore.
    virtual void ScheduleGoHome() = 0;
    virtual void StartDelayedGoHome() = 0;
    // Re-reads the browser settings after the options were applied.
    virtual void ApplySettings() = 0;
    // The computer's online state changed: offline stops every tab's page;
    // back online, a home page still pending opens at once.
    virtual void ApplyOfflineState(bool Offline) = 0;
    // Opens an address in a new tab, named PageName.
    virtual void VisitUrl(const QString& Url, const QString& PageName) = 0;
    // The cache-mode menu's choice shows in the page's preset box.
    virtual void SetCacheUserMode(int Mode) = 0;
    // The lyric and ring web searches of a song title, each in a tab (the
    // page's own lyric and ring commands run them).
    virtual void RunLyricSearch(const QString& Title) = 0;
    virtual void RunRingSearch(const QString& Title) = 0;

protected:
    ~TKvoBrowserPage() = default;
};

// Builds the browser page docked in Parent; its batch search sets Core's
// search mode (defined by the page's code).
TKvoBrowserPage* CreateBrowserPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
