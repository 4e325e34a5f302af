#pragma once
// The device-sync page's contract with the main window: what the page
// offers (TKvoSyncPage) and what it needs from the rest of the program
// (TKvoSyncPageNeeds, handed to it when it is built). Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QString>

class QWidget;
class TKvoLocalDownloadManager;
class TKvoSimplePlaylistManager;

class TKvoSyncPageNeeds : public TKvoPageServices {
public:
    // The page's two sources: the now-playing list and the catalog of
    // finished downloads (both there whenever the page is).
    virtual TKvoSimplePlaylistManager* NowPlayingList() = 0;
    virtual TKvoLocalDownloadManager* DownloadCatalog() = 0;
    // Plays now-playing entry Index.
    virtual void PlayNowPlaying(int Index) = 0;
    // Finished download Entry (of the catalog) joins now playing and plays.
    virtual void PlayCompletedEntry(int Entry) = 0;

protected:
    ~TKvoSyncPageNeeds() = default;
};

class TKvoSyncPage : public TKvoDockedPage {
public:
    // The folder browser stops watching its folder (at shutdown).
    virtual void StopDeviceBrowser() = 0;

protected:
    ~TKvoSyncPage() = default;
};

// Builds the sync page docked in Parent (defined by the page's code).
TKvoSyncPage* CreateSyncPage(QWidget* Parent, TKvoSyncPageNeeds& Needs);
