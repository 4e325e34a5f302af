#pragma once
// The root of the library model: the nine collections, the id counters
// every new item takes its id from, and the ten files of the "Librarys"
// folder of the program folder they are kept in.
//
// Saving: the files of a save go in place as one unit (TKvoLibraryCommit):
// after a crash at any moment the folder holds the whole save before or the
// whole save after. A save that cannot write its files leaves every file as
// it was and raises after OnSaveDone.
// Loading: a data file that cannot be read whole is renamed aside
// ("<name>.damaged", never overwriting an earlier one), its collection
// starts empty, the others still load, and LoadLibrary then raises one
// error naming the files. After a load each id counter is at least the
// highest id loaded of its kind.
#include "foundation/ultraexception.h"
#include "library/kvomediashowresource.h"
#include "library/kvomyhabits.h"

#include <QImage>
#include <QStringList>
#include <memory>
#include <vector>

class TKvoWriteBehind;

class EKvoLibraryError : public EUltraException {
public:
    using EUltraException::EUltraException;
};

// One data file of a save made in memory: its full name and its bytes, or
// a file the save removes.
struct TKvoDataFileImage {
    QString FileName;
    QByteArray Bytes;
    bool Remove = false;
};

// A save in two halves, so the main thread never waits on the disk: the
// collections written into memory at one instant, so the files agree with
// each other (main thread), then the bytes put in place (any thread).
struct TKvoLibraryImage {
    // FileId, DirectoryId, SongId, AlbumId, ArtistId, GenreId, CombineAlbumId.
    uint32_t Ids[7] = {};
    // When the bytes were taken (TKvoLibraryCommit::NewTicket): a file
    // that received newer bytes meanwhile keeps them.
    uint64_t Ticket = 0;
    std::vector<TKvoDataFileImage> Files;
};

class TKvoMediaManager : public TUltraComponent {
public:
    explicit TKvoMediaManager(TUltraComponent* Owner = nullptr);
    ~TKvoMediaManager() override;

    uint32_t MaxFileId = 0;
    uint32_t MaxDirectoryId = 0;
    uint32_t MaxSongId = 0;
    uint32_t MaxAlbumId = 0;
    uint32_t MaxArtistId = 0;
    uint32_t MaxGenreId = 0;
    uint32_t MaxCombineAlbumId = 0;
    TKvoMediaShowResource* Res = nullptr;  // skin pictures and the album-cover cache; not owned
    bool LoadWhenUsed = false;
    TKvoNotifyEvent OnSaving;
    TKvoNotifyEvent OnSaveDone;

    // The collections, loaded from their files on first use.
    TKvoAllFileLinks* Files();
    TKvoAllDirectoryLinks* Directories();
    TKvoAllSongLinks* Songs();
    TKvoAllAlbumLinks* Albums();
    TKvoAllArtistLinks* Artists();
    TKvoAllMyHabitsLinks* MyHabits();
    TKvoAllPlaylistsLinks* Playlists();
    TKvoAllGenresLinks* Genres();
    TKvoAllCombineAlbumLinks* CombineAlbums();
    // The collections as they are (nullptr when not loaded); never load.
    TKvoAllFileLinks* FilesIfLoaded() const { return IfLoaded(FFiles, kFilesRank); }
    TKvoAllDirectoryLinks* DirectoriesIfLoaded() const { return IfLoaded(FDirectories, kDirectoriesRank); }
    TKvoAllSongLinks* SongsIfLoaded() const { return IfLoaded(FSongs, kSongsRank); }
    TKvoAllAlbumLinks* AlbumsIfLoaded() const { return IfLoaded(FAlbums, kAlbumsRank); }
    TKvoAllArtistLinks* ArtistsIfLoaded() const { return IfLoaded(FArtists, kArtistsRank); }
    TKvoAllMyHabitsLinks* MyHabitsIfLoaded() const { return IfLoaded(FMyHabits, kMyHabitsRank); }
    TKvoAllPlaylistsLinks* PlaylistsIfLoaded() const { return IfLoaded(FPlaylists, kPlaylistsRank); }
    TKvoAllGenresLinks* GenresIfLoaded() const { return IfLoaded(FGenres, kGenresRank); }
    TKvoAllCombineAlbumLinks* CombineAlbumsIfLoaded() const { return IfLoaded(FCombineAlbums, kCombineAlbumsRank); }
    int GroupCount() const { return static_cast<int>(FGroups.size()); }

    // The library folder (AppPath + "Librarys/") and the cover folder.
    static QString LibraryPath();
    // The names of the ten data files of the library folder.
    static QStringList DataFileNames();
    static QString CoverPath();

    // Room the caller's heap is grown by for the open (see THeapReserve):
    // the items, their texts and lists come to a little more than the
    // data files.
    static std::size_t LoadRoomBytes();
    // Reads the collections. An ambiguous day and month order met while
    // reading is not asked then (the reading may run on threads the main
    // thread waits for): on the application's main thread the question is
    // asked once at the end, else SettleDateOrder asks it.
    void LoadLibrary();
    // On the main thread, after a LoadLibrary run elsewhere: asks the
    // date-order question of the dates read, if any, once, and applies the
    // answer to them.
    void SettleDateOrder();
    void SaveLibrary(bool WithEvents);
    // The collections SaveLibrary writes, as they are now, in memory.
    TKvoLibraryImage SaveLibraryToMemory();
    // The collections SaveLibrary writes, in its order, each with its file
    // (the collections not loaded left out).
    std::vector<std::pair<TUltraLinkObject*, QString>> LibraryGroups() const;
    // The ids SaveLibrary writes, in the order of TKvoLibraryImage::Ids.
    void CopyIds(uint32_t (&Ids)[7]) const;
    // The ids and the data files of the library folder in place as one
    // unit, then the image's other files (each through a synced temporary
    // file). Raises EKvoLibraryError when the data files cannot be written
    // (none of them changed then), or for the first other file that
    // cannot.
    static void WriteLibraryImage(const TKvoLibraryImage& Image);
    // Removes the ten data files as one unit (the library cleared), unless
    // a save whose bytes were taken after Ticket wrote them since. Now,
    // unless habits being written behind hold the folder: then right after
    // them, on their thread (WaitForWritesBehind waits for it).
    void RemoveDataFiles(uint64_t Ticket);
    void LoadIds();
    void SaveIds();
    void FreeGroups();
    void ClearAll();
    // Empties the collections as ClearAll does, at once whatever their
    // size: their items are handed over in lists in the order they may be
    // freed (each before the items it names), for the caller to free a few
    // at a time. Nothing of the library reaches them any more.
    std::vector<std::unique_ptr<TKvoMediaItemObject>> TakeAll();

    void LoadSongs();
    void LoadFiles();
    void LoadAlbums();
    void LoadCombineAlbums();
    void LoadArtists();
    void LoadDirectories();
    void LoadMyHabits();
    void LoadGenres();
    void LoadPlaylists();
    void SaveDirectories();
    void SaveFiles();
    void SaveArtists();
    void SaveAlbums();
    void SaveCombineAlbums();
    void SaveSongs();
    void SaveGenres();
    void SaveMyHabits();
    void SavePlaylists();
    // The habits as SaveMyHabits writes them, taken now and written by a
    // thread behind the main thread (a song start changes them, and the
    // window must not wait for the disk). The library's own saves of the
    // file wait for it first.
    void SaveMyHabitsBehind();
    // Waits until what SaveMyHabitsBehind handed over is written.
    void WaitForWritesBehind();
    // SaveMyHabitsBehind was used: habits may still be on their way to disk.
    bool WritesBehind() const { return FWriteBehind != nullptr; }

    TKvoDirectoryItem* NewDirectory();
    TKvoArtistItem* NewArtist(int32_t ArtistId = 0);
    TKvoRefFileItem* NewFileRef(TUltraComponent* Owner);
    TKvoRefSongItem* NewSongRef(TUltraComponent* Owner);
    TKvoRefAlbumItem* NewAlbumRef(TUltraComponent* Owner, int32_t AlbumId);
    TKvoPlaylistItems* NewPlaylist();
    TKvoRecentlyPlayedSongItem* NewRecentlyPlayedEntry();
    TKvoTopHitsSongItem* NewTopHitsSongEntry();
    TKvoTopHitsArtistItem* NewTopHitsArtistEntry();
    TKvoCombineAlbumItem* NewCombineAlbum();

    void RemoveFileHabits(int32_t FileId);
    void RemoveSongHabits(int32_t SongId);
    void RemoveAlbumHabits(int32_t AlbumId);
    void RemoveArtistHabits(int32_t ArtistId);
    void RemoveDirectoryHabits(int32_t DirId);

    TKvoSongItem* FindSongByFileName(const QString& FileName);
    void GetSongIdsOfFile(int32_t FileId, std::vector<int32_t>& List);

    // An album's default cover file, in the covers folder.
    static QString GetAlbumCoverFileName(int32_t AlbumId);
    void DeleteAlbumCover(int32_t AlbumId);

    // Ids handed out from a counter: the counter raised by one.
    static int32_t NextId(uint32_t& Counter);

    // The data files that could not be read at the last load (their
    // collections started empty).
    QStringList DamagedFiles;
    // What the last load found of a save a crash cut off and could not make
    // whole (empty when the files are all of one save).
    QStringList CommitProblems;

    // A number of the collections as they are now, never the same for two
    // managers or twice for one: taken anew whenever every item goes (the
    // collections freed or read again, the library cleared), since ids
    // counted from the data files may then be handed out again. Within one
    // generation an id names one item only. Holders outside the library
    // keep it beside an item's id (see TKvoHeldItem).
    uint64_t Generation() const { return FGeneration; }
    // The live manager of that generation, nullptr when there is none.
    static TKvoMediaManager* OfGeneration(uint64_t Generation);
    // The manager whose collections own Item, nullptr when none does.
    static TKvoMediaManager* OwnerOf(const TUltraComponent* Item);

private:
    // The collections in the order LoadLibrary reads them.
    enum {
        kSongsRank,
        kFilesRank,
        kAlbumsRank,
        kCombineAlbumsRank,
        kArtistsRank,
        kDirectoriesRank,
        kMyHabitsRank,
        kGenresRank,
        kPlaylistsRank,
        kGroupRanks
    };
    struct TParallelLoad;
    // The dates of the last LoadLibrary whose order is to be asked.
    TUltraDateOrderDeferral FDateOrder;

    template <class T>
    T* LoadGroup(T*& Field, const char* FileName, int Rank);
    template <class T>
    T* IfLoaded(T* Field, int Rank) const {
        return FParallel ? static_cast<T*>(SeenWhileReading(Field, Rank, false)) : Field;
    }
    TUltraLinkObject* SeenWhileReading(TUltraLinkObject* Field, int Rank, bool Loads) const;
    bool ReadGroupsTogether();
    // Whether the collection of that rank lists songs through references.
    static bool ListsSongs(int Rank);
    // The collection whose items the lists of that rank are ordered by, when
    // it is read beside them (the songs, or the albums for the artists'
    // lists of albums); -1 when there is none.
    static int OrderedBy(int Rank);
    void ReadGroupAt(int Rank);
    template <class T>
    void MakeGroup(T*& Field);
    template <class T>
    void ReadGroup(T* Field, int Rank);
    template <class T>
    void SaveGroup(T* Group, const char* FileName);
    void RaiseCountersFromLoaded(TUltraLinkObject* Group);

    std::vector<std::unique_ptr<TUltraLinkObject>> FGroups;
    TKvoAllFileLinks* FFiles = nullptr;
    TKvoAllDirectoryLinks* FDirectories = nullptr;
    TKvoAllSongLinks* FSongs = nullptr;
    TKvoAllAlbumLinks* FAlbums = nullptr;
    TKvoAllArtistLinks* FArtists = nullptr;
    TKvoAllMyHabitsLinks* FMyHabits = nullptr;
    // Made on first use.
    std::unique_ptr<TKvoWriteBehind> FWriteBehind;
    TKvoWriteBehind& WriteBehind();
    TKvoAllPlaylistsLinks* FPlaylists = nullptr;
    TKvoAllGenresLinks* FGenres = nullptr;
    TKvoAllCombineAlbumLinks* FCombineAlbums = nullptr;
    bool FLoadingLibrary = false;
    TParallelLoad* FParallel = nullptr;  // while the collections are read together
    uint64_t FGeneration = 0;
    void NewGeneration();
};

// The oldest media manager still alive (nullptr when none is).
TKvoMediaManager* GlobalMediaManager();

// Registers the stored classes of the library (called by the manager's
// constructor; harmless to call again).
void RegisterLibraryClasses();
