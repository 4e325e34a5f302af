#pragma once
// The device-sync page's contract with the main window: what the page
// offers (TKvoSyncPage). Its sources, the now-playing list and the catalog
// of finished downloads, are the program core's; what it asks of the rest
// of the program goes through the services every page gets. Main thread
// only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

class QWidget;
class TKvoProgramCore;

class TKvoSyncPage : public TKvoDockedPage {
public:
    // The folder browser stops watching its folder (at shutdown).
    virtual void StopDeviceBrowser() = 0;

protected:
    ~TKvoSyncPage() = default;
};

// Builds the sync page docked in Parent, a view of Core's now-playing list
// and finished downloads (defined by the page's code).
TKvoSyncPage* CreateSyncPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
