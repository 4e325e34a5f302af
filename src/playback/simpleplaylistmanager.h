#pragma once
// The now-playing list: the songs the user listens to, local files and songs
// that exist only as web links. It owns the play core and the play cache,
// decides what plays next (in order, with Repeat, or at random with
// Shuffle), counts plays in the library and keeps itself in "Playlist.dat".
//
// An online entry first gets its links from the background link search,
// then the single play cache downloads it into the cache folder while the
// core plays it from there; complete, it becomes a local file (usually moved
// into the download folder).
//
// Main thread only, except the play core's stream callbacks, which run on
// the sound engine's decoder thread and touch nothing but the play cache's
// thread-safe calls.
#include "foundation/ultraitemobject.h"
#include "library/kvohelditem.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKvoPlayCore;
class TKvoSimplePlaylistItem;
class TKvoSimplePlaylistManager;
class TKvoSongItem;
class TKvoMediaManager;
class TKvoSongsManager;
class TKvoSongSearchCaches;
class TKvoSongSearchCacheItem;
class TKvoSongSearchSongLinksGroupItem;
class TKvoDownloadedSongData;
class TUltraDownloadCaches;
class TUltraDownloadCacheItem;
class TUltraMessageWindow;
class TUltraThread;
struct TMessage;

using TKvoSimplePlaylistNotifyEvent = std::function<void(TKvoSimplePlaylistManager* Sender)>;
using TKvoSimplePlaylistPlayingChangedEvent =
    std::function<void(TKvoSimplePlaylistManager* Sender, int Index, bool Playing)>;
using TKvoSimplePlaylistItemEvent =
    std::function<void(TKvoSimplePlaylistManager* Sender, TKvoSimplePlaylistItem* Item)>;
using TKvoSimplePlaylistIntEvent = std::function<void(TKvoSimplePlaylistManager* Sender, int Value)>;
// The handler files the song in the download folder and answers its new
// path (empty when it was not moved).
using TKvoPlaylistSendSongToDownloadFolderEvent =
    std::function<void(TKvoSimplePlaylistManager* Sender, TKvoDownloadedSongData* Data, QString& NewPath)>;

// Play states of an entry.
enum : uint8_t {
    kpsNone = 0,
    kpsSearching = 1,
    kpsCaching = 2,
    kpsPlayingLocal = 3,
    kpsFileNotFound = 4,
    kpsConnectFailed = 5,
    kpsLinkNotFound = 6,
};

// Stored as its ordinal in the list file.
enum class TKvoPlayItemKind : uint8_t {
    LocalFile = 0,
    OnlineSong = 1,  // known only by its web links until downloaded
};

// The kind field of an entry: reads as the kind; making an entry online
// tells its list that the entry may give the caches work (see
// TKvoSimplePlaylistItem::MarkMayWork).
class TKvoPlayItemKindField {
public:
    explicit TKvoPlayItemKindField(TKvoSimplePlaylistItem* Entry) : FEntry(Entry) {}
    TKvoPlayItemKindField(const TKvoPlayItemKindField&) = delete;
    TKvoPlayItemKindField& operator=(const TKvoPlayItemKindField& Other) {
        return *this = static_cast<TKvoPlayItemKind>(Other);
    }
    TKvoPlayItemKindField& operator=(TKvoPlayItemKind Value);
    operator TKvoPlayItemKind() const { return FValue; }

private:
    TKvoSimplePlaylistItem* FEntry;
    TKvoPlayItemKind FValue = TKvoPlayItemKind::LocalFile;
};

class TKvoSimplePlaylistItem : public TUltraItemObject {
public:
    explicit TKvoSimplePlaylistItem(TUltraComponent* Owner = nullptr);
    ~TKvoSimplePlaylistItem() override;

    TKvoSimplePlaylistManager* Manager = nullptr;
    TKvoPlayItemKindField ItemKind{this};
    QString FilePath;
    int64_t FileSize = 0;  // stored in 32 bits (see SaveToStream)
    QString Title, Artist, Album;
    int32_t Duration = 0;  // ms (frames for a Flash movie)
    uint8_t SongType = 0;
    uint8_t PlayState = kpsNone;  // not stored
    std::unique_ptr<TKvoSongSearchSongLinksGroupItem> LinkGroups;
    int32_t SelectedLink = -1;
    TKvoSongSearchCacheItem* SearchItem = nullptr;  // not stored
    TUltraDownloadCacheItem* CacheItem = nullptr;   // not stored
    // The entry's library song, by id: looked up at each use, so a song the
    // library deletes meanwhile is simply not found (not stored).
    TKvoHeldSong SongItem;
    QString Keyword;
    // Link groups left (failed or too slow) since the links were adopted:
    // the groups are tried one round. Not stored.
    int TriedGroups = 0;

    // A process-wide number of this entry; queued calls carry it and look
    // the entry up on arrival.
    quint64 EntryId() const { return FEntryId; }
    bool IsUsable() const { return PlayState < kpsFileNotFound; }
    TKvoSimplePlaylistItem* GetItem(int Index) const {
        return dynamic_cast<TKvoSimplePlaylistItem*>(TUltraItemObject::GetItem(Index));
    }
    // The library song of the entry: the one it holds while the library
    // has it, else the song of the entry's file (see the manager). An entry
    // whose song is gone keeps its own title, path and length.
    TKvoSongItem* GetSongItem();
    // The same without adding the file to the library: what the list shows
    // of the song (a song the user removed does not come back by a paint).
    TKvoSongItem* FindSongItem();
    // The keyword the entry stands for: its first link group's search
    // keyword when it has link groups, else its Title.
    QString KeywordText() const;
    // The selected group, nullptr when SelectedLink names none.
    TKvoSongSearchSongLinksGroupItem* SelectedGroup() const;
    // The first URL of the selected group (empty when there is none).
    QString SelectedFirstUrl() const;

    // Notes that the entry may give the link search or the play cache
    // work: it is (or was) online, has (or had) link groups, or held the
    // request or the cache. Only such entries are looked at when the list
    // looks for work, so a list of local files costs nothing there however
    // long it is. The mark stays for the entry's life.
    void MarkMayWork();
    bool MayWork() const { return FMayWork; }
    // Counts a marked entry at its list (after the list is set); At is its
    // index there when the caller knows it (-1 otherwise).
    void CountMayWork(int At = -1);
    // The children of this container move, in their order, into a new
    // container of no list, at once whatever their number; this one is
    // left empty.
    std::unique_ptr<TKvoSimplePlaylistItem> TakeEntries();

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;

protected:
    void ChildLoaded(TUltraLinkObject* Item, int Index, int Count) override;

private:
    friend class TKvoSimplePlaylistManager;
    quint64 FEntryId;
    bool FMayWork = false;
    // The list the mark is counted at (nullptr while uncounted), the
    // entry's place among that list's marked entries, and its index in the
    // list when last seen there (checked before it is trusted).
    TKvoSimplePlaylistManager* FCountedAt = nullptr;
    size_t FMarkedSlot = 0;
    int FSeenAt = -1;
};

class TKvoSimplePlaylistManager : public TUltraItemObject {
public:
    explicit TKvoSimplePlaylistManager(TUltraComponent* Owner = nullptr);
    ~TKvoSimplePlaylistManager() override;

    // Registers the stored classes (the entries and the manager).
    static void RegisterClasses();

    std::unique_ptr<TKvoSimplePlaylistItem> Items;
    std::unique_ptr<TKvoPlayCore> PlayCore;
    int32_t PlayingIndex = -1;
    bool Paused = false;
    bool TryPlayAutoDeleted = false;
    bool DownloadCacheUsed = true;
    std::unique_ptr<TUltraDownloadCaches> DownloadCaches;
    bool Playing = false;
    TKvoSongSearchCaches* SearchCaches = nullptr;
    bool CacheDoneMoveToDownloaded = true;
    unsigned DownloadPlayItemMsgValue = 0;
    unsigned StartCachesMsgValue = 0;
    // The library's songs manager (set by the page; nullptr without a
    // library). The library model is looked up through it at each use, so a
    // library closed and opened again is never read through a stale model.
    TKvoSongsManager* SongsMan = nullptr;
    // The library model whose songs the list counts plays in (nullptr
    // without a library).
    TKvoMediaManager* MediaManager() const;
    // Random(N) for Shuffle: 0..N-1 (0 when N <= 0). Tests may replace it.
    std::function<int(int)> Random;

    TKvoSimplePlaylistPlayingChangedEvent OnPlayingChanged;
    TKvoSimplePlaylistNotifyEvent OnStreamMoved;
    TKvoSimplePlaylistNotifyEvent OnSongChanged;
    // An entry left the list by the list's own doing (a played online
    // entry, with TryPlayAutoDeleted).
    TKvoSimplePlaylistNotifyEvent OnEntryRemoved;
    TKvoSimplePlaylistIntEvent OnPlayDone;
    TKvoSimplePlaylistItemEvent OnNotifyStartSearch, OnNotifyValidSong, OnPlaySearchCache;
    TKvoPlaylistSendSongToDownloadFolderEvent OnSendSongToDownloadFolder;
    TKvoSimplePlaylistNotifyEvent OnRefreshView;
    TKvoSimplePlaylistItemEvent OnNotifySongDownloadDone, OnDeleteLocalFile, OnPlayItemDownloadedDone;
    TKvoSimplePlaylistNotifyEvent OnAfterPlay;
    TKvoSimplePlaylistItemEvent OnAddSongItem;

    TKvoSimplePlaylistItem* PlayingItem() const;
    int GetCount() const;
    TKvoSimplePlaylistItem* GetItem(int Index) const;
    TKvoSimplePlaylistItem* AddNewItem();
    TKvoSimplePlaylistItem* InsertItem(int Index);
    int IndexOfItem(const TKvoSimplePlaylistItem* Item) const;
    // The entry with this EntryId, nullptr when it is gone.
    TKvoSimplePlaylistItem* FindItemById(quint64 Id) const;
    // The hidden window the list's own messages go to (made on first use).
    TUltraMessageWindow* PlaylistForm();

    void Play(int Index);
    void Next();
    void Previous();
    void Stop();
    void Pause();
    void Resume();
    // With All, every entry goes and the cache folder is emptied: the list
    // is empty at once, and a long list's entries are freed on a thread of
    // their own (see IsFreeingEntries). Without, the entries of files that
    // exist go.
    void Clear(bool All);
    // Playback and the caches stop for good; with TryPlayAutoDeleted the
    // online entries go. Only entries that are or were online are looked
    // at: a long list of local files costs no file check.
    void Shutdown();
    // Lists from this many entries on are freed apart by Clear.
    static constexpr int kFreeApartFrom = 10000;
    // The most an engine's length can differ from a file's header by the
    // samples an encoder adds at a song's ends (MP3 and AAC: up to a few
    // thousand samples, tenths of a second at low sample rates): the same
    // length, counted with or without them.
    static constexpr int64_t kEncoderPaddingMs = 250;
    // True while entries cleared out of the list are still being freed
    // (their memory given back to the system at the end).
    bool IsFreeingEntries() const { return !FFreeings.empty(); }
    int IndexOfFileName(const QString& Text) const;
    int IndexOfKeyword(const QString& Text) const { return IndexOfKeywordIn(Text, 0, GetCount()); }
    // The same among the Count entries from First only (-1 when none of
    // them matches): a long list is looked over a stretch at a time.
    int IndexOfKeywordIn(const QString& Text, int First, int Count) const;
    QString FormatPlayTime(int64_t Value) const;
    // What a library song gives the entries of its file: its tags, length,
    // type and the file's size.
    struct TSongShown {
        QString FilePath, Title, Artist, Album;
        int32_t Duration = 0;
        uint8_t SongType = 0;
        int64_t FileSize = 0;
    };
    // Song's, or false when it has no file that exists.
    bool SongShown(TKvoSongItem* Song, TSongShown& Shown) const;
    // The entries of each song's file among the Count entries from First
    // show it (a later song of the same file wins; names compared without
    // case): the number of entries changed. Linear in the entries, however
    // many songs.
    int ShowSongs(const std::vector<TSongShown>& Songs, int First, int Count);
    // Every entry of Song's file shows it.
    void RefreshFromLibrarySong(TKvoSongItem* Song);
    void RemovePlayedOnlineItem(int Index);

    // ---- online entries: link search and play cache
    void PostDownloadPlayItem(TKvoSimplePlaylistItem* Item);
    void StartCaches();
    void PostStartCaches(int Flag);
    void SearchItemLinks(TKvoSimplePlaylistItem* Item);
    TKvoSimplePlaylistItem* AddKeywordItem(const QString& Keyword, int Index);
    bool AdoptSearchLinks(TKvoSimplePlaylistItem* Item);
    // The same with the groups of a finished request handed over by the
    // link search (a copy of the entry's request).
    bool AdoptSearchLinks(TKvoSimplePlaylistItem* Item, const TKvoSongSearchCacheItem* Request);
    void ApplyLink(TKvoSimplePlaylistItem* Item);
    bool PlayNextLink(TKvoSimplePlaylistItem* Item);
    void DropEntryFile(TKvoSimplePlaylistItem* Item);
    void DiscardCache(TKvoSimplePlaylistItem* Item);
    // Deletes the entries of Rows (any order, repeats ignored): each drops
    // its play cache, the current entry follows, and the caches go on once
    // afterwards. Linear in the list, however many go. Answers the index the
    // current entry had when it went among them (-1 when it stayed).
    int DeleteEntries(const std::vector<int>& Rows);
    // Moves the last Count entries, in their order, to Index (before the
    // entry there); the current entry stays current. Linear in the entries
    // from Index on.
    void MoveLastEntries(int Count, int Index);
    // Entries whose file lies in the cache folder (or is a download still
    // under way there) become online entries of their first link again,
    // and the cache folder is emptied. Only entries that may work (see
    // MarkMayWork) can have had a file cached: no other entry's file is
    // looked at. Answers the number of entries changed.
    int ClearPlayCaches();
    // What ClearPlayCaches does to each entry, for entries of no list yet
    // (on any thread): Folder is the cache folder as CacheFolder() says.
    static int ClearPlayCachesOf(TKvoSimplePlaylistItem* Entries, const QString& Folder);
    // Entries whose files ClearPlayCachesOf looked at so far (any thread).
    static quint64 PlayCacheFileChecksApart();
    // Empties the cache folder (its files belong to no entry any more).
    void EmptyCacheFolder() const { RemoveCacheFolder(); }
    int IndexOfCacheItem(const TUltraDownloadCacheItem* Cache) const;
    int IndexOfSearchItem(const TKvoSongSearchCacheItem* Request) const;
    void StartItemCache(TKvoSimplePlaylistItem* Item);
    void StartCachesHandler(int Flag);
    void NextLinkSearch();
    void PreCache();
    void BufferReady();
    void CacheDone();
    void CacheFailed();
    void CacheSlow();
    void MoveToDownloads(TKvoSimplePlaylistItem* Item);

    // True when Path names an existing regular file. The list looks at its
    // entries' files only through here, and counts each look: what an
    // operation costs in file checks shows in FileChecks.
    bool HasFile(const QString& Path) const;
    quint64 FileChecks() const { return FFileChecks; }
    // How many entries the list's own walks for work (the link search's and
    // the play cache's) have looked at, for the tests and benchmarks that
    // check a song start costs the same in a long list.
    quint64 EntryVisits() const { return FEntryVisits; }
    // Entries that may give the caches work (see MarkMayWork).
    int MayWorkEntries() const { return int(FMarked.size()); }

    // The cache folder (with a trailing "/"), as set on the play cache.
    QString CacheFolder() const;
    // True when Path names a regular file (not through a symbolic link)
    // whose real location lies inside the real cache folder.
    bool IsFileInCacheFolder(const QString& Path) const;
    static bool FileInCacheFolder(const QString& Path, const QString& Folder);

    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
    // As SaveToStream, with the entries left out: EntriesAt is where their
    // records belong (each its class name, then itself), for a save that
    // takes them a few at a time.
    void SaveWithoutEntries(TUltraStream* Stream, int64_t& EntriesAt);
    // Entries of any list freed so far (counted as they go): a save that
    // holds entries between turns sees that some may be gone.
    quint64 FreedEntries() const { return FFreedEntries; }

    // What a list file holds, read without a list (on any thread): the
    // entries, in a container of no list, and the current entry.
    struct TReadEntries {
        std::unique_ptr<TKvoSimplePlaylistItem> Items;
        int32_t PlayingIndex = -1;
        bool HasPlayingIndex = false;
        int ID = 0, LastID = 0;
        // Where each entry's record ends in what was read.
        std::vector<qint64> Ends;
    };
    // Reads Stream as LoadFromStream does; raises on damaged data. Entries
    // holds the number of entries read so far (for another thread to show).
    static TReadEntries ReadEntries(TUltraStream* Stream, std::atomic<int>* Entries = nullptr);
    // The same from a list file (nothing for a missing one).
    static TReadEntries ReadEntriesFromFile(const QString& FileName, std::atomic<int>* Entries = nullptr);
    // Entries read by ReadEntries become the list (on the main thread): the
    // old entries' caches and link search stop. With Keep, the entries the
    // list holds now stay after them (added while the file was read), and
    // an entry current now stays current.
    void AdoptEntries(TReadEntries Read, bool Keep = false);
    // Entries read by ReadEntries that the list does not take (the list was
    // emptied while they were read) are freed as cleared ones are: a long
    // list's on a thread, never holding up the caller.
    void DiscardEntries(std::unique_ptr<TKvoSimplePlaylistItem> Entries) { FreeEntries(std::move(Entries), false); }
    // Frees what Run frees, at most Most items a call (true while some are
    // left), on a thread of its own as a long list's entries are, the
    // memory then given back to the system. For copies of many entries'
    // texts (a job's picks of the whole list): once the list is cleared they
    // hold the last of them, and the window freeing them would both take
    // that long and meet the heap's lock while the entries' thread gives
    // their memory back.
    void FreeApart(std::function<bool(int Most)> Run);

private:
    void WireCore();
    void WireCaches();
    void HandleMessage(TMessage& Message);
    void CoreSeekChange();
    void CorePlayComplete(int Value);
    void CorePlayFailed();
    void CoreAfterPlay();
    void SetPlayingChanged(int Index, bool IsPlaying);
    // Next (Forward) or Previous: the neighbour, round past the ends when
    // the list repeats, any entry when it shuffles.
    void Step(bool Forward);
    void StartEntry(TKvoSimplePlaylistItem* Item);
    void ClearSearchItems();
    void ClearCacheItems();
    void StopCacheOf(TKvoSimplePlaylistItem* Item);
    void RemoveCacheFolder() const;
    // Deletes Path, or its download work files, only inside the cache folder.
    void DeleteCacheFile(const QString& Path) const;

    // Stops the link search and the play cache of Item and deletes its
    // cache files; DiscardCache does this and lets the caches go on.
    void DropCacheOf(TKvoSimplePlaylistItem* Item);

    // What ClearPlayCachesOf does to one entry (Real: the cache folder's
    // real path with a trailing "/").
    // True when it changed the entry.
    static bool ClearPlayCacheOf(TKvoSimplePlaylistItem* Item, const QString& Folder, const QString& Real);
    // Frees entries taken out of the list (OfList) or never in it: a long
    // list's on a thread.
    void FreeEntries(std::unique_ptr<TKvoSimplePlaylistItem> Entries, bool OfList = true);
    void EntriesFreed(TUltraThread* Thread);

    // The index of Item, looked for at Hint first (where it was).
    int IndexOfItemAt(const TKvoSimplePlaylistItem* Item, int Hint) const;

    // The entries that may work, with their indexes, in the list's order.
    // Each is looked for where it was last seen: only once the list's
    // layout moved one of them is the list looked over again, and then
    // only its pointers, no entry touched (see FindMarked).
    std::vector<std::pair<int, TKvoSimplePlaylistItem*>> MarkedInOrder() const;
    // The index of an entry that may work, counted here (-1 when it is not
    // in the list).
    int IndexOfMarked(const TKvoSimplePlaylistItem* Item) const;
    // Looks over the list once for every entry that may work and notes
    // where each is.
    void FindMarked() const;
    // The marked entries last seen at From or after moved by By (an entry
    // came or went before them).
    void MarkedShift(int From, int By) const;
    void AddMarked(TKvoSimplePlaylistItem* Item);
    void RemoveMarked(TKvoSimplePlaylistItem* Item);

    friend class TKvoSimplePlaylistItem;
    std::unique_ptr<TUltraMessageWindow> FPlaylistForm;
    mutable quint64 FFileChecks = 0;
    mutable quint64 FEntryVisits = 0;
    // The entries that may work (see MarkMayWork), in no order.
    std::vector<TKvoSimplePlaylistItem*> FMarked;
    quint64 FFreedEntries = 0;
    // Failures in a row since a song was last heard; once every entry has
    // failed, the list stops instead of going round again.
    int FFailedInARow = 0;
    // The threads freeing cleared entries, each until its end is told.
    std::vector<std::unique_ptr<TUltraThread>> FFreeings;
};
