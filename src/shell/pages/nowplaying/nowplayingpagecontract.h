#pragma once
// The now-playing page's contract with the main window: what the page
// offers (TKvoNowPlayingPage); what it asks of the rest of the program is
// what every page asks (TKvoPageServices, handed to it when it is built).
// Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <cstdint>

class QAction;
class QObject;
class QWidget;
class TKvoProgramCore;

// The page's commands that controls of the main window stand for (the
// transport bar, the song panel, the tray menu, the File menu).
enum TKvoNowPlayingCommand : int {
    npcPlay,
    npcPause,
    npcStop,
    npcPrev,
    npcNext,
    npcSetRepeat,
    npcSetShuffle,
    npcLocateDisk,
    // The lyric of the focused entry (else of the one that plays).
    npcSearchLyric,
    // The lyric and the ring of the song that plays.
    npcSearchPlayNowLyric,
    npcSetPlayingSongRing,
    // The song that plays from its next link.
    npcPlayPlayingNextLinkItem,
    npcDeletePlayNowSong,
    // Files picked in the file dialog join the list.
    npcAddLocalSongs,
};

// The now-playing list itself (its entries, playback, saving, settings) is
// the program core's (corenowplaying.h): callers command it there, and the
// page and the main window's song line, title and tray hint follow it
// through the core's now-playing signals. What the page offers is its own
// as a view.
class TKvoNowPlayingPage : public TKvoDockedPage {
public:
    // The library songs of a drag from the list, by id (empty: another
    // list's drag).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) const = 0;
    // The page's action for a command (the main window's controls follow
    // its state and trigger it).
    virtual QAction* Command(TKvoNowPlayingCommand Which) = 0;
    // A library playlist made of the list (Save as Playlist) is still
    // being filled; Finish fills it to its end now (at quit, before the
    // library closes).
    virtual bool IsSavingAsPlaylist() const = 0;
    virtual void FinishSaveAsPlaylist() = 0;

protected:
    ~TKvoNowPlayingPage() = default;
};

// Builds the now-playing page docked in Parent (defined by the page's
// code) on the core's now-playing list.
TKvoNowPlayingPage* CreateNowPlayingPage(QWidget* Parent, TKvoProgramCore& Core, TKvoPageServices& Services);
