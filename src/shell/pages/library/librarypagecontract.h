#pragma once
// The library page's contract with the main window: what the page and the
// library it opens offer (TKvoLibraryPage) and what they need from the rest
// of the program (TKvoLibraryPageNeeds, handed over when the page is
// built). Songs travel as library ids: one deleted meanwhile is skipped.
// Main thread only.
#include "shell/mainwindow/centerpages.h"
#include "shell/pages/pageservices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class QObject;
class TKvoProgramCore;
class TKvoSongItem;
class TKvoSongsManager;

class TKvoLibraryPageNeeds : public TKvoPageServices {
public:
    // The page showed the library anew (the catalog follows its playlists).
    virtual void LibraryRefreshed() = 0;

protected:
    ~TKvoLibraryPageNeeds() = default;
};

class TKvoLibraryPage : public TKvoDockedPage {
public:
    // The songs manager every library edit goes through.
    virtual TKvoSongsManager* SongsManager() const = 0;
    // The playlists, by index: their titles, a new one (its index or -1),
    // songs added to one, one deleted (the page asks first), played (its
    // songs go to now playing and the first plays), shown on the page.
    virtual QStringList PlaylistTitles() const = 0;
    virtual int CreatePlaylist(const QString& Title) = 0;
    virtual void AddSongsToPlaylist(int Playlist, const QList<uint32_t>& SongIds) = 0;
    virtual void DeletePlaylist(int Playlist) = 0;
    virtual void PlayPlaylist(int Playlist) = 0;
    virtual void LocatePlaylist(int Playlist) = 0;
    // Shows one of the library's views.
    virtual void ShowLibraryView(int View) = 0;
    // The library songs dragged from the page's song list, by id (empty: the
    // drag came from another list).
    virtual QList<uint32_t> DraggedSongIds(QObject* Source) = 0;
    // The library's song of a file: known already, or added now (Added).
    virtual TKvoSongInfo AddFileToLibrary(const QString& FileName, bool& Added) = 0;
    // The library line: songs and the bytes of their files; the files' paths
    // (the greeting sums their sizes on a worker thread).
    virtual int SongCount() const = 0;
    virtual int64_t MediaFilesSpace() const = 0;
    virtual QStringList LibraryFileNames() const = 0;
    // Maintenance: the drive scan stopped for good, the library emptied,
    // songs whose files are gone dropped, the scan wizard opened, the
    // library closed (at shutdown).
    virtual void StopLibraryScan() = 0;
    virtual void ClearLibrary() = 0;
    virtual void RemoveMissingSongs() = 0;
    virtual void RescanLibrary() = 0;
    virtual void CloseLibrary() = 0;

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
TKvoLibraryPage* CreateLibraryPage(QObject* Owner, QWidget* Parent, TKvoProgramCore& Core, TKvoLibraryPageNeeds& Needs);
