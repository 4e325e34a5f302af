#pragma once
// The core's now playing: the now-playing list with its play core and its
// caches of online songs, kept in "Playlist.dat". Made by the core; the
// now-playing page views and commands the list through a reference to
// NowPlayingList.
//
// The part sets the list's and the play core's hooks and turns them into
// the core's signals (PlayingChanged, SongStarted, NowPlayingChanged...);
// calls that change the entries tell of it the same way, so every view
// follows whoever made the change. Main thread only.
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ultralangtable.h"
#include "playback/simpleplaylistmanager.h"
#include "shell/core/coretypes.h"

class QTimer;
class TKvoMediaPlayerSettings;
class TKvoOnlineSongLinkDataItem;
class TKvoPlayKernelSetting;
class TKvoProgramCore;
class TKvoSimplePlaylistItem;
class TKvoSimplePlaylistManager;
class TKvoSongItem;
class TKvoSongSearchCacheItem;
class TUltraMultiLinkDownloadItem;
class TKvoNowPlayingSaver;
class TUltraThread;
enum class TKvoPlayItemKind : uint8_t;

class TKvoCoreNowPlaying {
public:
    explicit TKvoCoreNowPlaying(TKvoProgramCore& Core);
    ~TKvoCoreNowPlaying();
    TKvoCoreNowPlaying(const TKvoCoreNowPlaying&) = delete;
    TKvoCoreNowPlaying& operator=(const TKvoCoreNowPlaying&) = delete;

    std::unique_ptr<TKvoSimplePlaylistManager> NowPlayingList;
    TUltraLangTable Lang{QStringLiteral("PlayCenter")};
    // Milliseconds of a steady clock; tests replace it. The play cache's
    // progress repaints the rows and the buffering text changes at most
    // once per interval.
    std::function<qint64()> Clock;
    static constexpr qint64 RefreshInterval = 2000;
    static constexpr qint64 StatusInterval = 2000;
    qint64 LastRefreshTick = 0;
    qint64 LastStatusTick = 0;
    // The core's link to its library for a library song that began to
    // sound (the listening habits learn the play): set while both exist.
    std::function<void(TKvoSongItem* Song)> SongPlayedLink;

    // Reads the saved list ("Playlist.dat" of the program folder) and its
    // last current entry, once; nothing plays. A long list is read on a
    // thread of its own while the event loop goes on; its entries come in
    // at once when all are read, before any added meanwhile
    // (NowPlayingChanged tells of it), and saves wait for them. A Clear
    // meanwhile wins over the list being read: its entries never come in
    // (they are freed off the main thread) and the emptied list is saved
    // at once.
    void Load();
    bool IsLoaded() const { return FLoaded; }
    // True while a long saved list is still being read.
    bool IsReadingList() const { return FReadingList != nullptr; }
    // The entries of that list read so far (0 when none is being read).
    int ListEntriesRead() const;
    // Lists files from this size on are read on a thread.
    static constexpr qint64 kReadAtOnceBytes = qint64(4) << 20;
    // Called on that thread before it reads (tests hold the read there to
    // act while it runs); taken when the read begins.
    static inline std::function<void()> ListReadBegins;
    // Writes the list when it changed, and its current entry. A long list
    // is taken over later turns of the event loop and written on a thread
    // (TKvoNowPlayingSaver); a save asked for meanwhile follows it once.
    void Save();
    // The quit's save: writes the list only when it changed since its last
    // save (an unchanged list's file is left as it is), and its current
    // entry.
    void SaveChanges();
    // True while the list has changes not yet written, a save is under way
    // or the saved list is still being read: what a quit has to wait for.
    bool HasWorkForQuit() const;
    // True while a save of the list is under way.
    bool IsSaving() const;
    // Saves of the list begun so far (for tests and benchmarks).
    int SavesBegun() const;
    // Finishes the read of the saved list and every save under way (at
    // quit: nothing of the list is lost).
    void FinishSaves();
    // Re-reads the play settings (output, cache rules, repeat, shuffle).
    void ApplySettings();
    // Playback, link search and play cache stop for good (at quit).
    void Shutdown();
    // Waits until the playback warm-up has loaded its libraries (FFmpeg,
    // SDL and theirs). While a thread loads libraries the system's loader
    // holds a lock that every thread start of the process waits for, so
    // the window's thread waits for it once, at start-up, while the window
    // is not yet shown, and never later, when it answers the user.
    void FinishWarmUp();
    // Tests only: run on the warm-up's thread before it loads anything,
    // told whether the window's thread now waits for it (nullptr: nothing).
    static void SetBeforeWarmUpForTesting(void (*Hook)(const std::atomic<bool>& StartWaits));

    bool IsPlaying() const;
    int PlayingIndex() const;
    int IndexOfKeyword(const QString& Keyword) const;
    // Looks for the entry IndexOfKeyword finds and hands its index (-1 for
    // none) to Done. A long list is looked over for a few milliseconds per
    // turn of the event loop (stretches of kKeywordStretch entries), the
    // first turn at once, so a short list answers before the call returns. Entries that came, went or moved before the
    // last stretch looked at start the look again from the list's start (a few times at most: a list that changes at
    // every turn would keep it from ending). Done is not called once Context is gone.
    void FindKeyword(const QString& Keyword, QObject* Context, std::function<void(int Index)> Done);
    static constexpr int kKeywordStretch = 1024;
    static constexpr qint64 kKeywordTurnMs = 4;
    static constexpr int kKeywordRestarts = 3;
    // Entry Index as the window shows it (not Valid outside the list).
    TKvoSongInfo Entry(int Index) const;
    void PlayIndex(int Index);
    // The song stops (the list stays).
    void StopPlayback();
    // The list is emptied, its caches and link search stopped, and saved.
    void Clear();
    // Clears so far: work on the whole list begun before one is dropped.
    int Clears() const { return FClears; }
    // Entries were edited elsewhere (the library): shown anew and saved.
    void EntriesEdited();
    // The entry the next start takes up ("remember the last position");
    // the settings are written too when Save.
    void RememberPlayingIndex(bool Save);

    // ---- adding entries
    // A new entry at Index (>= 0; appended when outside the list), or for
    // Index < 0 where PlayCompleteMode puts it; the current entry stays
    // current.
    TKvoSimplePlaylistItem* NewEntryAt(int Index);
    // Fills an entry of a local file from its tags (title from the name
    // without them).
    static void FillLocalEntry(TKvoSimplePlaylistItem* Entry, const QString& Path);
    int AddLocalFile(const QString& Path, uint8_t SongType, int Index, bool PlayNow, int32_t Size, const QString& Album,
                     const QString& Artist, const QString& Title);
    // An entry searched online by Keyword (played when PlayWhenIdle and
    // nothing plays; no notice when Quiet): its index or -1.
    int AddKeyword(const QString& Keyword, bool PlayWhenIdle, bool Quiet);
    int AddSearchResult(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result, uint8_t SongType,
                        const QString& Title, const QString& Artist, const QString& Album, int32_t Size, bool PlayNow);
    int AddOnlineSong(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result, bool Play);
    // A library song's file, or when it is gone an entry searched online
    // by its title and artist: its index or -1.
    int AddLibrarySong(TKvoSongItem* Song, int Index = -1);
    // Library songs as one run in their order, the first where a new entry
    // goes (InsertPosition()), each next one right after the one before:
    // the first one's index, or -1 when none went in.
    int AddLibrarySongs(const std::vector<TKvoSongItem*>& Songs);
    // Appends the songs of Paths (a playlist file stands for the songs it
    // lists, a list inside it is not followed), each with its tags and
    // added to the library. They are added for a short stretch per turn of
    // the event loop, so the window goes on painting while a long playlist
    // comes in; paths given meanwhile follow the ones before. The views
    // are told now and then (NowPlayingChanged); at the end the list is
    // saved and the first new entry is shown (NowPlayingEntryAdded).
    void AddFiles(const QStringList& Paths);
    // The same, the songs going in at Index (>= 0; appended when outside
    // the list), or at InsertPosition() for Index < 0, in their order: a
    // drop on the list. When no add is under way, the first stretch is
    // added at once; answers the number of entries added so far.
    int InsertFiles(const QStringList& Paths, int Index);
    // Appends the media files of Folder and its subfolders (a playlist file
    // among them stands for its songs), in the order of their paths. The
    // tree is walked on a thread of its own, as every walk of the program
    // (each real folder once, never into the kernel's trees), while the
    // event loop goes on; its files then go in as AddFiles adds, after
    // whatever was asked before and before whatever is asked after. A Clear
    // meanwhile wins over the walk (its files never come in); a quit
    // neither waits for it nor uses what it finds.
    void AddFolder(const QString& Folder);
    // True while songs of AddFiles are still to come.
    bool IsAdding() const;
    // True while the add waits for a playlist file read on a thread.
    bool IsReadingPlaylist() const;
    // True while the add waits for a folder walked on a thread.
    bool IsWalkingFolder() const;
    // Called on the walking thread before it walks (tests hold the walk
    // there to act while it runs), with what tells that the walk is no
    // longer wanted; taken when the walk begins.
    static inline std::function<void(const std::function<bool()>& Cancelled)> FolderWalkBegins;
    // How long one turn adds songs: well under what a user notices. And
    // how long the views wait between showing the songs come in.
    static constexpr qint64 kAddTurnMs = 12;
    static constexpr qint64 kAddShowMs = 1000;
    // Playlist files from this size on are read on a thread of their own
    // while the event loop goes on; a smaller one is read in the turn.
    static constexpr qint64 kPlaylistAtOnceBytes = 64 * 1024;
    // A finished download's file with what its search result said of it.
    int AddFinishedDownload(const TUltraMultiLinkDownloadItem* Job);
    // The same, played as the download settings say.
    void PlayFinishedDownload(const TUltraMultiLinkDownloadItem* Job);
    // The same for Entry of the downloads' finished catalog: its index or -1.
    int AddFinishedDownloadEntry(int Entry);

    // ---- editing
    // Deletes the entries of Rows: their play cache and link search stop,
    // the current entry follows, and when the current one goes the list
    // plays the entry that took its place. True when playback stopped and
    // nothing took over.
    bool DeleteRows(QList<int> Rows);
    // Every entry of a file goes (its file went to the trash); as
    // DeleteRows, and saved. The entries of a saved list still being read
    // go too as they come in.
    bool RemoveFileEntries(const QString& FileName);
    // Every online entry goes; as RemoveFileEntries.
    bool DeleteOnlineEntries();
    // Song's tags were edited (its properties): every entry of its file
    // shows them, those of a saved list still being read too as they come
    // in. The caller saves the list.
    void ShowEditedSong(TKvoSongItem* Song);
    // A link search for an entry ended (Request as the search handed it
    // over): the entry's index, or -1 when it serves none any more.
    int SearchCacheDone(TKvoSongSearchCacheItem* Request);
    // Rating 0..10 for the library song that plays.
    void SetPlayingSongRating(int Rate);

private:
    struct TAdding;
    void WireList();
    // Where a new entry goes for Index < 0, as PlayCompleteMode says.
    int InsertPosition() const;
    void AddTurn();
    struct TKeywordLook;
    void KeywordTurn(const std::shared_ptr<TKeywordLook>& Look);
    void Enqueue(const QStringList& Paths, quint64 Before);
    void AddFileEntry(const QString& Path);
    // Moves the songs appended this turn to where they go.
    void PlaceAppended();
    void StopAdding();
    // The songs of the playlist file Path, read on a thread; the add goes on
    // when they are in.
    void ReadPlaylistApart(const QString& Path);
    // The files of the folder Path, walked on a thread; the add goes on
    // with them when they are in.
    void WalkFolderApart(const QString& Path);
    // Walks no longer wanted are left to end by themselves: one held up by
    // a slow disk keeps neither a Clear nor the quit waiting.
    void AbandonWalks();
    // The read or walk of serial Serial ended.
    void PlaylistRead(quint64 Serial);
    void ListFileRead();
    // The edits of the whole list made during the read, done to the entries
    // read (the first Read entries of the list): true when any changed.
    bool EditReadEntries(int Read);
    // What RemoveFileEntries and DeleteOnlineEntries do once the rows are
    // known.
    bool DeleteEntriesOf(const QList<int>& Rows);
    void WaitForReads();
    // What Load does once the entries are in (Walked: their files were
    // looked at as they were read).
    void LoadDone(bool Walked);
    // The list may now differ from its file (an entry's links, file or
    // length, the current entry) without a save asked for.
    void MarkChanged() { FChanged = true; }
    // The current entry into the settings file, when it changed.
    void WritePlayingIndex();
    TKvoSimplePlaylistItem* NewSongEntry(int Index, TKvoPlayItemKind Kind, uint8_t SongType, const QString& Title,
                                         const QString& Artist, const QString& Album, int64_t Size);
    int ShowNewEntry(TKvoSimplePlaylistItem* Entry, bool PlayNow);
    void Tell(const QString& Text);
    QString Text(const char* Key) const { return Lang.GetText(QLatin1String(Key)); }
    qint64 Now() const { return Clock ? Clock() : 0; }
    TKvoMediaPlayerSettings* Player() const;
    TKvoPlayKernelSetting* PlaySet() const;

    TKvoProgramCore& FCore;
    bool FLoaded = false;
    std::unique_ptr<TAdding> FAdding;
    // The zero-interval step of AddFiles, a child of the core (named
    // "NowPlayingAddTurn").
    QTimer* FAddTurn = nullptr;
    std::unique_ptr<TKvoNowPlayingSaver> FSaver;
    // Loads what playback needs while the window starts (see WarmUpPlayback).
    std::thread FWarmUp;
    // The window's thread waits for the warm-up (FinishWarmUp).
    std::shared_ptr<std::atomic<bool>> FWarmUpAwaited = std::make_shared<std::atomic<bool>>(false);
    // The saved list being read, and the playlist files and folders of
    // adds (one at a time for an add; an add stopped meanwhile leaves its
    // read to end, and abandons its walk).
    std::unique_ptr<TUltraThread> FReadingList;
    struct TListRead;
    std::shared_ptr<TListRead> FListRead;
    struct TPlaylistRead;
    std::vector<std::pair<std::unique_ptr<TUltraThread>, std::shared_ptr<TPlaylistRead>>> FPlaylistReads;
    quint64 FReadSerial = 0;
    bool FSaveAfterRead = false;
    // The list being read was emptied meanwhile: it is dropped when read.
    bool FReadDropped = false;
    // Edits of the whole list made while the saved list was read, for its
    // entries as they come in: the files whose entries went, and whether
    // the online entries went.
    QSet<QString> FFilesGoneDuringRead;
    bool FOnlineGoneDuringRead = false;
    // The songs whose tags were edited meanwhile, as their entries show
    // them, in the order of the edits.
    std::vector<TKvoSimplePlaylistManager::TSongShown> FSongsEditedDuringRead;
    // Forgets the edits made during the read (its entries never come in).
    void ForgetReadEdits();
    // Changed since the last save began (see MarkChanged).
    bool FChanged = false;
    int FClears = 0;
    // The current entry the list's file holds (as last saved or read).
    int FSavedPlayingIndex = -1;
    // Entries (ids) songs started in since the last save: their records
    // may differ from the file's (nothing else of the list does unless
    // FChanged).
    std::vector<quint64> FTouched;
};
