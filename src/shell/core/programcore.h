#pragma once
// The program's core: the engines of the whole program, made by start-up
// before the first page, and the events pages and the main window follow.
// It is no widget; the pages are views and controllers of what it holds.
//
// Its events are Qt signals, so any number of listeners connect, each with
// an object of its own as context: a listener gone is disconnected with it,
// and nobody unwires anything by hand. The core is the only one that sets
// the engines' own hooks. Main thread only.
//
// The parts are made on first use (Downloads()), so start-up makes no
// engine before a page asks for it. The core links each part to the others
// as it is made (LinkNowPlaying()...): what one part hands another goes from
// engine to engine here, never through a page or the main window.
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <memory>

#include "download/multilinkdownloadstate.h"
#include "shell/core/coretypes.h"

class TKvoCoreDownloads;
class TKvoCoreLibrary;
class TKvoCoreNowPlaying;
class TKvoCoreSearches;
class TKvoLocalSettings;
class TKvoMediaPlayerSettings;
class TKvoOnlineSongLinkDataItem;
class TKvoSongSearchManager;

// The settings the core reads (the program's own, or a test's).
struct TKvoCoreSettings {
    TKvoMediaPlayerSettings* Player = nullptr;
    // The library's settings (scan state, habits, "play all" rules) and the
    // now-playing list's (repeat, shuffle, last entry).
    TKvoLocalSettings* Local = nullptr;
};

class TKvoProgramCore : public QObject {
    Q_OBJECT
public:
    explicit TKvoProgramCore(const TKvoCoreSettings& Settings, QObject* Parent = nullptr);
    ~TKvoProgramCore() override;

    const TKvoCoreSettings& Settings() const { return FSettings; }
    // The download engine and the catalog of finished downloads.
    TKvoCoreDownloads& Downloads();
    // The now-playing list and its play core.
    TKvoCoreNowPlaying& NowPlaying();
    // The search modules, the multi-engine search and the box's histories.
    TKvoCoreSearches& Searches();
    // The media center and the songs manager.
    TKvoCoreLibrary& Library();
    // The library while it is open (its page opened it), else null; makes
    // no part, so a caller before the library page reads nothing.
    TKvoCoreLibrary* OpenedLibrary() const;
    // The downloads once their job list is read, else null; makes no part.
    TKvoCoreDownloads* LoadedDownloads() const;
    // Now playing with its saved list read and its settings applied: what
    // another part hands it joins the saved list, never a list read later
    // over it.
    TKvoCoreNowPlaying& ReadyNowPlaying();

    // Whether anyone follows Signal (QMetaMethod::fromSignal(&TKvoProgramCore::X)).
    bool HasListener(const QMetaMethod& Signal) const { return isSignalConnected(Signal); }

signals:
    // A job stopped for good on an error (it stays listed as failed).
    void DownloadFailed(TJobSerial Serial);
    // A download the program started by itself (a link search made for a
    // download) could not be named: Why, for a warning.
    void DownloadRefused(const QString& Why);
    // Bytes arrived for a job.
    void DownloadProgress(TJobSerial Serial);
    // A job's state or speed changed (its row is shown again).
    void DownloadStateChanged(TJobSerial Serial);
    // Jobs were added to or removed from the running list.
    void DownloadsChanged();
    // The total speed of the running jobs changed.
    void DownloadSpeedChanged();
    // An entry joined or left the catalogs of finished downloads.
    void FinishedDownloadsChanged();
    // The download folders used changed.
    void TargetFoldersChanged();
    // Something the user is told (a download finished or failed, the job
    // list could not be saved): a balloon's title and text.
    void Notice(const QString& Title, const QString& Text);

    // Now playing.
    // The entry that plays changed (Index; Playing false: it stopped or
    // failed).
    void PlayingChanged(int Index, bool Playing);
    // Entries were added, removed or edited: the list is shown anew.
    void NowPlayingChanged();
    // Only the rows' states changed (a link search, the play cache).
    void NowPlayingRowsChanged();
    // The library handed a song to the list, now its entry Index (the page
    // brings it into view).
    void LibrarySongQueued(int Index);
    // A file or a search result joined the list as entry Index (the page
    // brings it into view); PlayNow: it is to play at once.
    void NowPlayingEntryAdded(int Index, bool PlayNow);
    // The song stopped because its entry left the list (deleted, or the
    // list emptied) and none took over: the play controls show it.
    void NowPlayingHalted();
    // The play settings were read again: repeat and shuffle as they say.
    void PlayModeApplied(bool Repeat, bool Shuffle);
    // Entry Index began to sound.
    void SongStarted(int Index);
    // The song that plays is to be shown (again).
    void SongInfoShown();
    // The song that plays moved on.
    void PlayPositionChanged();
    // Entry Index played to its end.
    void PlayDone(int Index);
    // The song was stopped by a command (the list stays): the play controls
    // and the song line show that nothing plays.
    void PlaybackStopped();
    // A state of the song that plays, for the song line.
    void PlayStateText(const QString& Text);

    // Searches. Their pointers are the engines' own: sent on the main
    // thread only, to be used at once and never kept or queued.

    // A tested link of the active search passed the filters and joined its
    // valid list as Result.
    void SearchResultAccepted(TKvoSongSearchManager* Manager, TKvoOnlineSongLinkDataItem* Result);
    // A tested link came in: the active search's list is shown anew
    // (Manager: the active manager, nullptr without one).
    void SearchResultsChanged(TKvoSongSearchManager* Manager);
    // Every engine of Manager's search is done.
    void SearchCompleted(TKvoSongSearchManager* Manager);
    // An engine of the search failed.
    void SearchEngineFailed();
    // The search box's mode changed (0 one song, 1 a batch of keywords).
    void SearchModeChanged(int Mode);
    // Every search was stopped by a command (StopSearches).
    void SearchesStopped();
    // The engine files and the search settings were read again.
    void SearchSettingsApplied();

    // Library.

    // The library's contents changed: its views are shown anew.
    void LibraryChanged();
    // The song count or the bytes of the library's files changed.
    void LibrarySpaceChanged();
    // A playlist was made, renamed, edited or deleted.
    void PlaylistsChanged();
    // The listening history or the favourites changed.
    void MyHabitsChanged();
    // A song, album or artist (Kind, a TKvoLibraryItemKind) is about to
    // leave the library.
    void LibraryItemsChanging(int Kind);
    // A scan or an import added a song; by id, so a song deleted before a
    // queued listener runs is skipped.
    void LibrarySongInserted(int SongId);
    // The drive scan entered Folder ("": a pass ended, or the scan
    // stopped). Sent on the scan thread: listeners on the main thread are
    // called from their event loop.
    void LibraryScanFolder(const QString& Folder);
    // The drive scan ended.
    void LibraryScanDone();
    // Playlist was made through the core (its index).
    void PlaylistCreated(int Playlist);
    // The library was emptied through the core.
    void LibraryCleared();
    // The library is about to close (at shutdown): its views let go of it.
    void LibraryClosing();
    // The local search found songs; it ended.
    void LocalSearchFound();
    void LocalSearchDone();

private:
    // A part just made is joined to the others: its links reach their far
    // end on use (made then, reading its files only then), so making a part
    // still reads no file; a link that needs both ends is set as the second
    // is made. Each is set once, when its part is made.
    void LinkDownloads();
    void LinkNowPlaying();
    void LinkSearches();
    void LinkLibrary();
    void LinkNowPlayingToSearches();
    void LinkNowPlayingToLibrary();
    // The downloads with their job list and catalogs read.
    TKvoCoreDownloads& ReadyDownloads();

    TKvoCoreSettings FSettings;
    bool FClosing = false;
    // The link search request that last answered a download (its serial;
    // the search numbers its requests from 1): a request answers once more
    // after its retry with fewer words.
    quint64 FAnsweredDownloadSearch = 0;
    std::unique_ptr<TKvoCoreDownloads> FDownloads;
    std::unique_ptr<TKvoCoreNowPlaying> FNowPlaying;
    std::unique_ptr<TKvoCoreSearches> FSearches;
    std::unique_ptr<TKvoCoreLibrary> FLibrary;
};
