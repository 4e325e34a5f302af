#pragma once
// The download page's contract with the main window: what the page offers
// as a view (TKvoDownloadPage). The page asks only what every page asks
// (TKvoPageServices); the downloads themselves are the core's
// (TKvoCoreDownloads), which every caller asks directly. Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <cstdint>

class QObject;
class QWidget;
class TKvoProgramCore;

class TKvoDownloadPage : public TKvoDockedPage {
public:
    // The library songs dragged from the finished list, by id (empty: the
    // drag came from another list).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) = 0;
    // The running list with its tool bar, lent to the search page's lower
    // pane (it stays the page's: it goes with the page).
    virtual QWidget* DownloadingPane() const = 0;

protected:
    ~TKvoDownloadPage() = default;
};

// Builds the download page docked in Parent, a view of Core's downloads
// (defined by the page's code).
TKvoDownloadPage* CreateDownloadPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
