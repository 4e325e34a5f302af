#pragma once
// The library page's contract with the main window: what the page offers as
// the library's view (TKvoLibraryPage). The library itself is the program
// core's (Core().Library()): every caller reads and edits it there, with or
// without the page. The page asks only what every page asks
// (TKvoPageServices); what it tells are the signals of its class
// (TfmLocalManager), connected by the main window. Songs travel as library
// ids: one deleted meanwhile is skipped. Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <QString>
#include <cstdint>

class QObject;
class TKvoProgramCore;
class TKvoSongItem;

class TKvoLibraryPage : public TKvoDockedPage {
public:
    // A playlist, by index, deleted (the page asks first) or shown on the
    // page.
    virtual void DeletePlaylist(int Playlist) = 0;
    virtual void LocatePlaylist(int Playlist) = 0;
    // Shows one of the library's views.
    virtual void ShowLibraryView(int View) = 0;
    // The library songs dragged from the page's song list, by id (empty: the
    // drag came from another list).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) = 0;
    // The page's scan wizard, opened.
    virtual void RescanLibrary() = 0;

protected:
    ~TKvoLibraryPage() = default;
};

// The title of a library view, a text of the language alone (known before
// the page or the library exists).
QString LibraryViewTitle(int View);

// What a library song is to the rest of the program (not Valid: no song).
TKvoSongInfo LibrarySongInfo(const TKvoSongItem* Song);

// Builds the library page docked in Parent, with the hidden loader that
// opens the core's library; Owner owns the loader, which outlives the page
// (defined by the page's code).
TKvoLibraryPage* CreateLibraryPage(QObject* Owner, QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
