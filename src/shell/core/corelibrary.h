#pragma once
// The core's library: the media center, the songs manager and the pictures
// the library views draw with. Made by the core; the library page views and
// commands them through references to these members.
//
// The part sets the songs manager's hooks and turns them into the core's
// signals. The scan's folder comes from the scan thread (a path only); the
// rest come on the main thread. The hooks that hand songs to now playing
// (OnAddSongItemToNowPlayings, OnPlayNowPlayingItem, OnClearNowPlayings) are
// the core's links between its parts (programcore.cpp); the web commands
// (the media function's OnOpenUrl) are the browser's, set by the window.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "foundation/ultralangtable.h"

class TKvoMediaCenter;
class TKvoMediaManager;
class TKvoMediaShowResource;
class TKvoProgramCore;
class TKvoSongItem;
class TKvoSongsManager;

// What is about to leave the library (the core's LibraryItemsChanging).
enum TKvoLibraryItemKind : int { likSong, likAlbum, likArtist };

class TKvoCoreLibrary {
public:
    explicit TKvoCoreLibrary(TKvoProgramCore& Core);
    ~TKvoCoreLibrary();
    TKvoCoreLibrary(const TKvoCoreLibrary&) = delete;
    TKvoCoreLibrary& operator=(const TKvoCoreLibrary&) = delete;

    std::unique_ptr<TKvoMediaCenter> MediaCenter;
    std::unique_ptr<TKvoSongsManager> SongsManager;
    // The skin pictures and the album-cover cache; the media manager draws
    // its covers with them.
    std::unique_ptr<TKvoMediaShowResource> ShowResource;
    TUltraLangTable Lang{QStringLiteral("ZynPlayer")};

    // Starts reading the library's data files on another core, so that the
    // caller builds its windows meanwhile; OpenLibrary waits for the read.
    void BeginOpenLibrary();
    void OpenLibrary();
    bool IsOpen() const { return FOpen; }
    // Tells LibraryClosing and closes a library opened or being read (one
    // never touched is left as it is on disk).
    void CloseLibrary();
    // The library's collections (null before the songs manager has them).
    TKvoMediaManager* Media() const;

    // The calls below come from the pages, the catalog, the options and
    // shutdown whether or not the library is open: on a library not open
    // (or still being read on another core) they read and change nothing.

    // The library's song of a file: known already, or added now (*Added);
    // null for a file that is not there or lies in the play cache, which
    // never joins the library. Prompt tells the user of a song added.
    TKvoSongItem* AddFileToLibrary(const QString& FileName, bool Prompt, bool* Added = nullptr);

    // The playlists by index: their titles, a new one (its index or -1),
    // songs added to one by id (a song deleted meanwhile is skipped), one
    // played (its songs go to now playing and the first of them plays).
    // A playlist made here is told as PlaylistCreated.
    QStringList PlaylistTitles() const;
    int CreatePlaylist(const QString& Title);
    void AddSongsToPlaylist(int Playlist, const QList<uint32_t>& SongIds);
    void PlayPlaylist(int Playlist);

    // The library line: songs and the bytes of their files; the files' paths.
    int SongCount() const;
    int64_t MediaFilesSpace() const;
    QStringList LibraryFileNames() const;

    // Maintenance: the drive scan stopped for good (both passes count as
    // done), the library emptied, songs whose files are gone dropped.
    // An emptied library is told as LibraryCleared.
    void StopLibraryScan();
    void ClearLibrary();
    void RemoveMissingSongs();

private:
    void WireEngine();

    TKvoProgramCore& FCore;
    bool FOpen = false;
    bool FBegun = false;
};
