#pragma once
// The now-playing page's contract with the main window: what the page
// offers (TKvoNowPlayingPage) and what it needs from the rest of the
// program (TKvoNowPlayingPageNeeds, handed to it when it is built). Main
// thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <QString>
#include <cstdint>

class QAction;
class QObject;
class QWidget;
class TKvoOnlineSongLinkDataItem;
class TKvoPlayCore;
class TKvoProgramCore;
class TKvoSimplePlaylistManager;
class TKvoSongSearchCacheItem;
class TKvoSongsManager;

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

// The main window's song line, title and tray hint follow the list through
// the program core's now-playing signals, not through these needs.
class TKvoNowPlayingPageNeeds : public TKvoPageServices {
public:
    // The library's songs manager (nullptr until the library is open), and
    // a file that joins the library (the user told of it when Prompt).
    virtual TKvoSongsManager* SongsManager() = 0;
    virtual void AddFileToLibrary(const QString& FileName, bool Prompt) = 0;
    // A finished download deleted (the core's catalog lists it): its entry
    // leaves the catalog, which is saved, its file goes to the trash and
    // the finished list shows it.
    virtual void DeleteFinishedDownload(const QString& FileName) = 0;

protected:
    ~TKvoNowPlayingPageNeeds() = default;
};

class TKvoNowPlayingPage : public TKvoDockedPage {
public:
    // The list (there as long as the page) and its play core.
    virtual TKvoSimplePlaylistManager* NowPlayingList() = 0;
    virtual TKvoPlayCore* PlayCore() = 0;
    virtual bool IsPlaying() const = 0;
    // The current entry (-1: none), and entry Index as the main window
    // shows it (not Valid outside the list).
    virtual int PlayingIndex() const = 0;
    virtual TKvoSongInfo Entry(int Index) const = 0;
    // The entry searched by Keyword, or -1.
    virtual int IndexOfKeyword(const QString& Keyword) const = 0;
    virtual void PlayIndex(int Index) = 0;
    // An entry searched online by Keyword (played when PlayWhenIdle and
    // nothing plays; no balloon when Quiet): its index or -1.
    virtual int AddKeyword(const QString& Keyword, bool PlayWhenIdle, bool Quiet) = 0;
    // A search result as a new entry (played when Play): its index or -1.
    virtual int AddOnlineSong(const QString& Keyword, TKvoOnlineSongLinkDataItem* Result, bool Play) = 0;
    // Library song SongId as a new entry, not played: its file when that is
    // there, else an entry searched online by the song's title and artist
    // (its links are searched at once when the link search is free). Its
    // index, or -1 (no such song).
    virtual int AddLibrarySongEntry(uint32_t SongId) = 0;
    // The library page changed the list: shown anew and saved.
    virtual void LibraryChanged() = 0;
    // Finished download Entry (of the download catalog) as a new entry, and
    // as one played as the download settings say: its index or -1.
    virtual int AddFinishedDownloadEntry(int Entry) = 0;
    virtual void PlayFinishedDownloadEntry(int Entry) = 0;
    // Every entry of a file goes (its file went to the trash).
    virtual void RemoveFileEntries(const QString& FileName) = 0;
    // A link search for an entry ended (Request as the search handed it
    // over): the entry's index, or -1 when it serves none any more.
    virtual int SearchCacheDone(TKvoSongSearchCacheItem* Request) = 0;
    // Rating 0..10 for the library song that plays.
    virtual void SetPlayingSongRating(int Rate) = 0;
    // The library songs of a drag from the list, by id (empty: another
    // list's drag).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) const = 0;
    // The page's stop (the list stays), and the list emptied.
    virtual void StopPlayback() = 0;
    virtual void ClearNowPlaying() = 0;
    virtual void SaveNowPlayingList() = 0;
    // The actions take the stopped look and no entry is current.
    virtual void ClearPlayingIndex() = 0;
    // Reads the saved list ("Playlist.dat") and its last current entry.
    virtual void LoadNowPlayingList() = 0;
    // Re-reads the play settings (repeat, shuffle, output, cache rules).
    virtual void ApplySettings() = 0;
    // Playback, link search and play cache stop for good (at quit).
    virtual void Shutdown() = 0;
    // The page's action for a command (the main window's controls follow
    // its state and trigger it).
    virtual QAction* Command(TKvoNowPlayingCommand Which) = 0;

protected:
    ~TKvoNowPlayingPage() = default;
};

// Builds the now-playing page docked in Parent (defined by the page's
// code) on the core's now-playing list; the main window gives it its look,
// settings and saved list.
TKvoNowPlayingPage* CreateNowPlayingPage(QWidget* Parent, TKvoProgramCore& Core, TKvoNowPlayingPageNeeds& Needs);
