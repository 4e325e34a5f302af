#pragma once
// The browser page's contract with the main window: what the page offers
// (TKvoBrowserPage) and what it needs from the rest of the program
// (TKvoBrowserPageNeeds, handed to it when it is built). Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QString>
#include <QStringList>

class TKvoBrowserPageNeeds : public TKvoPageServices {
public:
    // A keyword link a user clicked on a page: Mode 0 searches it, 1 plays it.
    virtual void WebKeyword(const QString& Keyword, int Mode) = 0;
    // A portal playlist is being fetched, and its songs once it arrived.
    virtual void StartingGetPlaylist() = 0;
    virtual void Playlist(const QStringList& Titles, const QStringList& Artists) = 0;
    // Batch search: the program's search mode (each keyword is searched
    // through the search box).
    virtual int SearchMode() = 0;
    virtual void SetSearchMode(int Mode) = 0;
    // The play-cache preset chosen on the page: its values go into the play
    // settings, and the cache-mode menu shows the choice.
    virtual void ApplyCachePreset(int Preset) = 0;
    virtual void CacheModeChanged(int Preset) = 0;

protected:
    ~TKvoBrowserPageNeeds() = default;
};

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

// Builds the browser page docked in Parent (defined by the page's code).
TKvoBrowserPage* CreateBrowserPage(QWidget* Parent, TKvoBrowserPageNeeds& Needs);
