#include "library/kvomediamanager.h"

#include "foundation/apppaths.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultrasharedwork.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "library/kvolibrarycommit.h"
#include "library/kvorefitems.h"
#include "library/kvowritebehind.h"
#include "platform/heapreserve.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {
TKvoMediaManager* g_globalMediaManager = nullptr;
// Every live manager, oldest first: when the global one is freed while a
// newer one lives (a library reopened by a new owner before the old owner
// is gone), the items of the newer one must still find their collections.
std::vector<TKvoMediaManager*>& LiveMediaManagers() {
    static std::vector<TKvoMediaManager*> live;
    return live;
}

const char* const kIdsFile = "MediaLinksSetting.dat";
const char* const kFilesFile = "AllFileLinks.dat";
const char* const kDirsFile = "AllDirectoryLinks.dat";
const char* const kSongsFile = "AllSongLinks.dat";
const char* const kAlbumsFile = "AllAlbumLinks.dat";
const char* const kCombineFile = "AllCombineAlbumLinks.dat";
const char* const kArtistsFile = "AllArtistLinks.dat";
const char* const kGenresFile = "AllGenresLinks.dat";
const char* const kHabitsFile = "AllMyHabitsLinks.dat";
const char* const kPlaylistsFile = "AllPlaylistLinks.dat";
// The collections' files in the order the library reads them (by rank).
const char* const kGroupFiles[] = {kSongsFile, kFilesFile,  kAlbumsFile, kCombineFile,  kArtistsFile,
                                   kDirsFile,  kHabitsFile, kGenresFile, kPlaylistsFile};

}  // namespace

QStringList TKvoMediaManager::DataFileNames() {
    QStringList r;
    for (const char* n : kGroupFiles) r << QLatin1String(n);
    r << QLatin1String(kIdsFile);
    return r;
}

namespace {

QString LibraryFile(const char* Name) { return TKvoMediaManager::LibraryPath() + QLatin1String(Name); }

// Moves a damaged file aside under a name not used yet.
void MoveAside(const QString& FileName) {
    const QString native = PlatformPath::ToNative(FileName);
    QString target = native + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(target); ++n) target = native + QStringLiteral(".damaged%1").arg(n);
    QFile::rename(native, target);
}
}  // namespace

TKvoMediaManager* GlobalMediaManager() { return g_globalMediaManager; }

void RegisterLibraryClasses() {
    RegisterUltraClass<TKvoFileItem>();
    RegisterUltraClass<TKvoDirectoryItem>();
    RegisterUltraClass<TKvoSongItem>();
    RegisterUltraClass<TKvoSongOnlineData>();
    RegisterUltraClass<TKvoAlbumItem>();
    RegisterUltraClass<TKvoArtistItem>();
    RegisterUltraClass<TKvoMyFavoriteSongItem>();
    RegisterUltraClass<TKvoMyFavoriteSongsItem>();
    RegisterUltraClass<TKvoRecentlyPlayedSongItem>();
    RegisterUltraClass<TKvoRecentlyPlayedSongsItem>();
    RegisterUltraClass<TKvoTopHitsSongItem>();
    RegisterUltraClass<TKvoTopHitsSongsItem>();
    RegisterUltraClass<TKvoTopHitsArtistItem>();
    RegisterUltraClass<TKvoTopHitsArtistsItem>();
    RegisterUltraClass<TKvoPlaylistItem>();
    RegisterUltraClass<TKvoPlaylistItems>();
    RegisterUltraClass<TKvoMyDownloadedSongItem>();
    RegisterUltraClass<TKvoMyDownloadedSongsItems>();
    RegisterUltraClass<TKvoAllGenresLinks>();
    RegisterUltraClass<TKvoGenreItems>();
    RegisterUltraClass<TKvoRefSongItem>();
    RegisterUltraClass<TKvoRefFileItem>();
    RegisterUltraClass<TKvoRefAlbumItem>();
    RegisterUltraClass<TKvoCombineAlbumItem>();
    RegisterUltraClass<TKvoAllCombineAlbumLinks>();
    RegisterUltraClass<TKvoMySearchHistoryItems>();
    RegisterUltraClass<TKvoMySearchHistoryItem>();
}

TKvoMediaManager::TKvoMediaManager(TUltraComponent* Owner) : TUltraComponent(Owner) {
    NewGeneration();
    RegisterLibraryClasses();
    LiveMediaManagers().push_back(this);
    if (!g_globalMediaManager) g_globalMediaManager = this;
    QDir().mkpath(PlatformPath::ToNative(LibraryPath()));
}

TKvoMediaManager::~TKvoMediaManager() {
    FreeGroups();
    std::vector<TKvoMediaManager*>& live = LiveMediaManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (g_globalMediaManager == this) {
        g_globalMediaManager = live.empty() ? nullptr : live.front();
        // Links cached while this manager was the global one point into it.
        KvoBumpLinkEpoch();
    }
}

QString TKvoMediaManager::LibraryPath() { return AppPath() + QStringLiteral("Librarys/"); }
QString TKvoMediaManager::CoverPath() { return AppPath() + QStringLiteral("AlbumCovers/"); }

void TKvoMediaManager::NewGeneration() {
    static std::atomic<uint64_t> last{0};
    FGeneration = ++last;
}

TKvoMediaManager* TKvoMediaManager::OfGeneration(uint64_t Generation) {
    if (Generation == 0) return nullptr;
    for (TKvoMediaManager* m : LiveMediaManagers())
        if (m->FGeneration == Generation) return m;
    return nullptr;
}

TKvoMediaManager* TKvoMediaManager::OwnerOf(const TUltraComponent* Item) {
    // An item's owner is its collection, whose owner is the manager.
    for (TUltraComponent* o = Item ? Item->Owner() : nullptr; o; o = o->Owner())
        if (auto* m = dynamic_cast<TKvoMediaManager*>(o)) return m;
    return nullptr;
}

int32_t TKvoMediaManager::NextId(uint32_t& Counter) {
    ++Counter;
    return static_cast<int32_t>(Counter);
}

template <class T>
T* TKvoMediaManager::LoadGroup(T*& Field, const char* FileName, int Rank) {
    if (FParallel) return static_cast<T*>(SeenWhileReading(Field, Rank, true));
    if (Field) return Field;
    MakeGroup(Field);
    const QString name = LibraryFile(FileName);
    try {
        // Read for LoadLibrary: its dates' order is asked when it ends.
        std::optional<TUltraDateOrderDeferral::TScope> dates;
        if (FLoadingLibrary) dates.emplace(&FDateOrder, Rank);
        Field->LoadFromFile(name);
    } catch (const EUltraException&) {
        // Not half loaded: the collection starts empty and the file is kept
        // aside for the user.
        FDateOrder.Discard(Rank);
        Field->Clear();
        MoveAside(name);
        DamagedFiles << QLatin1String(FileName);
        if (!FLoadingLibrary)
            throw EKvoLibraryError(
                QStringLiteral("The library file \"%1\" is damaged and was set aside").arg(QLatin1String(FileName)));
    }
    RaiseCountersFromLoaded(Field);
    return Field;
}

// ---- Reading the collections together
//
// The collections are read on threads of their own, each from its file, in
// one hold of the load lock. Read one after another (the order of the ranks),
// a collection's items find the collections read before theirs complete
// (references name songs and albums), the ones after it not loaded, and
// their own as far as read. Read together they see exactly that: a thread
// asking for an earlier collection waits until it is read; one asking for a
// later collection, which one after another would have been loaded then,
// inside its own, gives the attempt up, and the library is read again one
// collection after another. References of different collections register
// with the same songs and albums under locks meanwhile.

namespace {
// The collection the calling thread reads, while the collections are read
// together; -1 on any other thread.
thread_local int tl_readingRank = -1;
// Reads as a reader of Rank for its life: a thread helping a collection's
// reader with its work sees what that reader sees.
class TReadingAs {
public:
    explicit TReadingAs(int Rank) : FSaved(std::exchange(tl_readingRank, Rank)) {}
    ~TReadingAs() { tl_readingRank = FSaved; }
    TReadingAs(const TReadingAs&) = delete;
    TReadingAs& operator=(const TReadingAs&) = delete;

private:
    int FSaved;
};
// A collection asked for out of the order of reading. Not an
// EUltraException: never taken for a damaged file.
struct TReadOutOfOrder {};
}  // namespace

struct TKvoMediaManager::TParallelLoad {
    std::mutex Lock;
    // A reference asks for its collection on every lookup, and all but the
    // first few find it read: read without a lock first.
    std::atomic<bool> Done[kGroupRanks] = {};
    bool OutOfOrder = false;
    bool Damaged[kGroupRanks] = {};
    std::exception_ptr Failure[kGroupRanks];
    // The linking and ordering a reader does once the collection before it
    // is read, shared with the threads that wait meanwhile.
    TUltraSharedWork Work;

    void Finish(int Rank) {
        Done[Rank].store(true, std::memory_order_release);
        Work.Changed();
    }
    bool AllDone() const {
        for (const std::atomic<bool>& d : Done)
            if (!d.load(std::memory_order_acquire)) return false;
        return true;
    }
    // Helps with the work shared meanwhile until Rank is read.
    void WaitFor(int Rank) {
        if (Done[Rank].load(std::memory_order_acquire)) return;
        Work.HelpUntil([&] { return Done[Rank].load(std::memory_order_acquire); });
    }
    // Runs slices of a reader's work here and on the threads waiting.
    TUltraParallelFor SharedAs(int Rank) {
        return [this, Rank](std::size_t Count, std::size_t Grain,
                            const std::function<void(std::size_t, std::size_t)>& Body) {
            Work.Run(Count, Grain, [&Body, Rank](std::size_t Begin, std::size_t End) {
                const TReadingAs as(Rank);
                Body(Begin, End);
            });
        };
    }
};

TUltraLinkObject* TKvoMediaManager::SeenWhileReading(TUltraLinkObject* Field, int Rank, bool Loads) const {
    const int reader = tl_readingRank;
    if (reader < 0 || Rank == reader) return Field;
    if (Rank < reader) {
        FParallel->WaitFor(Rank);
        return Field;
    }
    if (!Loads) return nullptr;
    throw TReadOutOfOrder();
}

template <class T>
void TKvoMediaManager::MakeGroup(T*& Field) {
    auto owned = std::make_unique<T>(this);
    Field = owned.get();
    FGroups.push_back(std::move(owned));
}

bool TKvoMediaManager::ListsSongs(int Rank) {
    return Rank == kAlbumsRank || Rank == kCombineAlbumsRank || Rank == kGenresRank || Rank == kPlaylistsRank;
}

int TKvoMediaManager::OrderedBy(int Rank) {
    if (ListsSongs(Rank)) return kSongsRank;
    // An artist lists its albums by name: read while the albums are, and
    // ordered once they are.
    if (Rank == kArtistsRank) return kAlbumsRank;
    return -1;
}

template <class T>
void TKvoMediaManager::ReadGroup(T* Field, int Rank) {
    TParallelLoad& load = *FParallel;
    const TKvoItemBatch batch;
    tl_readingRank = Rank;
    // A collection of song references is read while the songs are: its
    // references are linked to their songs, and its lists ordered by them,
    // once the songs are read.
    const int orderedBy = OrderedBy(Rank);
    std::optional<TKvoDeferredSongLinks> links;
    std::optional<TUltraDeferredOrder> order;
    if (ListsSongs(Rank)) links.emplace();
    if (orderedBy >= 0) order.emplace();
    try {
        const TUltraDateOrderDeferral::TScope dates(&FDateOrder, Rank);
        Field->LoadFromFileHeld(LibraryFile(kGroupFiles[Rank]));
        if (orderedBy >= 0) {
            load.WaitFor(orderedBy);
            // The combined albums list the songs in about the albums' order,
            // and are linked at the same time: from the other end, so that
            // the two threads seldom chain references to one song at once.
            const TUltraParallelFor shared = load.SharedAs(Rank);
            if (links) links->Link(Rank == kCombineAlbumsRank, shared);
            order->Apply(shared);
        }
    } catch (const EUltraException&) {
        // Emptied before the collections read after it look at it.
        if (links) links->Discard();
        if (order) order->Discard();
        FDateOrder.Discard(Rank);
        Field->Clear();
        load.Damaged[Rank] = true;
    } catch (const TReadOutOfOrder&) {
        std::lock_guard<std::mutex> lock(load.Lock);
        load.OutOfOrder = true;
    } catch (...) {
        load.Failure[Rank] = std::current_exception();
    }
    tl_readingRank = -1;
    load.Finish(Rank);
    // Each collection raises its own counter: the pass over its items runs
    // on its reader, beside the others.
    if (!load.Damaged[Rank] && !load.Failure[Rank]) RaiseCountersFromLoaded(Field);
}

void TKvoMediaManager::ReadGroupAt(int Rank) {
    switch (Rank) {
    case kSongsRank: return ReadGroup(FSongs, Rank);
    case kFilesRank: return ReadGroup(FFiles, Rank);
    case kAlbumsRank: return ReadGroup(FAlbums, Rank);
    case kCombineAlbumsRank: return ReadGroup(FCombineAlbums, Rank);
    case kArtistsRank: return ReadGroup(FArtists, Rank);
    case kDirectoriesRank: return ReadGroup(FDirectories, Rank);
    case kMyHabitsRank: return ReadGroup(FMyHabits, Rank);
    case kGenresRank: return ReadGroup(FGenres, Rank);
    case kPlaylistsRank: return ReadGroup(FPlaylists, Rank);
    default: return;
    }
}

bool TKvoMediaManager::ReadGroupsTogether() {
    static_assert(std::size(kGroupFiles) == kGroupRanks);
    // Items find their collections through the global manager: only its
    // collections can be read this way.
    if (g_globalMediaManager != this || std::thread::hardware_concurrency() < 2) return false;
    QMutexLocker held(&UltraLoadLock());
    MakeGroup(FSongs);
    MakeGroup(FFiles);
    MakeGroup(FAlbums);
    MakeGroup(FCombineAlbums);
    MakeGroup(FArtists);
    MakeGroup(FDirectories);
    MakeGroup(FMyHabits);
    MakeGroup(FGenres);
    MakeGroup(FPlaylists);
    TParallelLoad load;
    FParallel = &load;
    KvoBeginSharedLinks();
    // The songs come first and take longest. The collections of song
    // references (the albums, combined albums, genres and playlists) are
    // read beside them and linked to them once they are read; the artists
    // and the habits lists need them whole (the artists' lists of albums
    // are then ordered once the albums are read). So this thread reads the
    // songs, then the artists and the habits lists; four threads read the
    // albums, the combined albums, the files then the playlists, and the
    // folders then the genres (each list of references waits for the songs
    // to be linked: none of them is queued behind another one's linking).
    // Each thread reads its collections in the order of their ranks, so
    // none waits for one it reads later.
    static const std::vector<int> kApart[] = {{kAlbumsRank},
                                              {kCombineAlbumsRank},
                                              {kFilesRank, kPlaylistsRank},
                                              {kDirectoriesRank, kGenresRank}};
    bool apart[kGroupRanks] = {};
    for (const std::vector<int>& seq : kApart)
        for (int rank : seq) apart[rank] = true;
    // A thread other than the main one builds its collections on a heap of
    // its own: room is made there first for what it reads (the main
    // thread's is made by the load's room). This thread is one such where
    // the library page reads the library beside its own building.
    auto makeRoomFor = [](const std::vector<int>& Ranks) {
        qint64 bytes = 0;
        for (int rank : Ranks) bytes += QFileInfo(LibraryFile(kGroupFiles[rank])).size();
        THeapReserve::PrepareThreadHeap(static_cast<std::size_t>(bytes + bytes / 2));
    };
    std::vector<int> own;
    for (int rank = 0; rank < kGroupRanks; ++rank)
        if (!apart[rank]) own.push_back(rank);
    makeRoomFor(own);
    // Reads Ranks in their order, then helps the others finish theirs.
    auto readInTurn = [this, &load, &makeRoomFor](const std::vector<int>& Ranks) {
        makeRoomFor(Ranks);
        for (int rank : Ranks) ReadGroupAt(rank);
        load.Work.HelpUntil([&load] { return load.AllDone(); });
    };
    // The readers are started by the first of them, so that the songs are
    // read from the start. Collections no thread can be had for are read by
    // it, with its own, in the order of their ranks.
    std::vector<std::thread> readers(std::size(kApart));
    std::thread starter;
    try {
        starter = std::thread([&readers, &readInTurn] {
            std::vector<int> left = kApart[0];
            for (std::size_t i = 1; i < std::size(kApart); ++i) {
                try {
                    readers[i] = std::thread(readInTurn, kApart[i]);
                } catch (const std::system_error&) {
                    left.insert(left.end(), kApart[i].begin(), kApart[i].end());
                }
            }
            std::sort(left.begin(), left.end());
            readInTurn(left);
        });
    } catch (const std::system_error&) {
        // No thread to be had: every collection is read here in its turn.
        std::fill(std::begin(apart), std::end(apart), false);
    }
    for (int rank = 0; rank < kGroupRanks; ++rank) {
        if (apart[rank]) continue;
        ReadGroupAt(rank);
    }
    if (starter.joinable()) starter.join();
    for (std::thread& t : readers)
        if (t.joinable()) t.join();
    KvoEndSharedLinks();
    FParallel = nullptr;
    if (load.OutOfOrder) {
        FreeGroups();
        return false;
    }
    for (int rank = 0; rank < kGroupRanks; ++rank)
        if (load.Failure[rank]) {
            FreeGroups();
            std::rethrow_exception(load.Failure[rank]);
        }
    for (int rank = 0; rank < kGroupRanks; ++rank) {
        if (!load.Damaged[rank]) continue;
        MoveAside(LibraryFile(kGroupFiles[rank]));
        DamagedFiles << QLatin1String(kGroupFiles[rank]);
    }
    return true;
}

void TKvoMediaManager::RaiseCountersFromLoaded(TUltraLinkObject* Group) {
    auto raise = [](uint32_t& Counter, int32_t Id) {
        if (Id > 0 && static_cast<uint32_t>(Id) > Counter) Counter = static_cast<uint32_t>(Id);
    };
    if (Group == FFiles) {
        for (int i = 0; i < FFiles->GetCount(); ++i) raise(MaxFileId, FFiles->GetFile(i)->FileId);
    } else if (Group == FDirectories) {
        for (int i = 0; i < FDirectories->GetCount(); ++i) raise(MaxDirectoryId, FDirectories->GetDirectory(i)->DirId);
    } else if (Group == FSongs) {
        for (int i = 0; i < FSongs->GetCount(); ++i) raise(MaxSongId, FSongs->GetSong(i)->SongId);
    } else if (Group == FAlbums) {
        for (int i = 0; i < FAlbums->GetCount(); ++i) raise(MaxAlbumId, FAlbums->GetAlbum(i)->AlbumId);
    } else if (Group == FArtists) {
        for (int i = 0; i < FArtists->GetCount(); ++i) raise(MaxArtistId, FArtists->GetArtist(i)->ArtistId);
    } else if (Group == FCombineAlbums) {
        for (int i = 0; i < FCombineAlbums->GetCount(); ++i)
            raise(MaxCombineAlbumId, FCombineAlbums->GetCombineAlbum(i)->AlbumId);
    }
}

TKvoAllFileLinks* TKvoMediaManager::Files() { return LoadGroup(FFiles, kFilesFile, kFilesRank); }
TKvoAllDirectoryLinks* TKvoMediaManager::Directories() { return LoadGroup(FDirectories, kDirsFile, kDirectoriesRank); }
TKvoAllSongLinks* TKvoMediaManager::Songs() { return LoadGroup(FSongs, kSongsFile, kSongsRank); }
TKvoAllAlbumLinks* TKvoMediaManager::Albums() { return LoadGroup(FAlbums, kAlbumsFile, kAlbumsRank); }
TKvoAllArtistLinks* TKvoMediaManager::Artists() { return LoadGroup(FArtists, kArtistsFile, kArtistsRank); }
TKvoAllMyHabitsLinks* TKvoMediaManager::MyHabits() { return LoadGroup(FMyHabits, kHabitsFile, kMyHabitsRank); }
TKvoAllPlaylistsLinks* TKvoMediaManager::Playlists() { return LoadGroup(FPlaylists, kPlaylistsFile, kPlaylistsRank); }
TKvoAllGenresLinks* TKvoMediaManager::Genres() { return LoadGroup(FGenres, kGenresFile, kGenresRank); }
TKvoAllCombineAlbumLinks* TKvoMediaManager::CombineAlbums() {
    return LoadGroup(FCombineAlbums, kCombineFile, kCombineAlbumsRank);
}

void TKvoMediaManager::LoadSongs() { Songs(); }
void TKvoMediaManager::LoadFiles() { Files(); }
void TKvoMediaManager::LoadAlbums() { Albums(); }
void TKvoMediaManager::LoadCombineAlbums() { CombineAlbums(); }
void TKvoMediaManager::LoadArtists() { Artists(); }
void TKvoMediaManager::LoadDirectories() { Directories(); }
void TKvoMediaManager::LoadMyHabits() { MyHabits(); }
void TKvoMediaManager::LoadGenres() { Genres(); }
void TKvoMediaManager::LoadPlaylists() { Playlists(); }

std::size_t TKvoMediaManager::LoadRoomBytes() {
    qint64 fileBytes = 0;
    for (const QString& n : DataFileNames()) fileBytes += QFileInfo(LibraryPath() + n).size();
    return static_cast<std::size_t>(fileBytes + fileBytes / 4);
}

void TKvoMediaManager::LoadLibrary() {
    // A save a crash cut off is finished (or dropped, when it had not begun)
    // before anything is read: the files read are all of one save.
    CommitProblems = TKvoLibraryCommit::Recover(LibraryPath());
    LoadIds();
    FreeGroups();
    DamagedFiles.clear();
    if (LoadWhenUsed) return;
    // Asked here only where nothing can be waiting for this thread.
    auto settle = [this] {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) SettleDateOrder();
    };
    FLoadingLibrary = true;
    const THeapReserve room(LoadRoomBytes());
    const TKvoItemBatch batch;
    try {
        if (!ReadGroupsTogether()) {
            LoadSongs();
            LoadFiles();
            LoadAlbums();
            LoadCombineAlbums();
            LoadArtists();
            LoadDirectories();
            LoadMyHabits();
            LoadGenres();
            LoadPlaylists();
        }
    } catch (...) {
        FLoadingLibrary = false;
        throw;
    }
    FLoadingLibrary = false;
    settle();
    QStringList told;
    if (!DamagedFiles.isEmpty())
        told << QStringLiteral("These library files are damaged and were set aside: %1")
                    .arg(DamagedFiles.join(QStringLiteral(", ")));
    if (!CommitProblems.isEmpty())
        told << QStringLiteral("The library's last save could not be finished: %1")
                    .arg(CommitProblems.join(QStringLiteral("; ")));
    if (!told.isEmpty()) throw EKvoLibraryError(told.join(QLatin1Char(' ')));
}

template <class T>
void TKvoMediaManager::SaveGroup(T* Group, const char* FileName) {
    if (!Group) return;
    // Older bytes written behind never land after these.
    WaitForWritesBehind();
    TUltraStream stream(this);
    stream.OpenWriteMemory(LibraryFile(FileName));
    Group->SaveToStream(&stream);
    const uint64_t ticket = TKvoLibraryCommit::NewTicket();
    QDir().mkpath(PlatformPath::ToNative(LibraryPath()));
    TKvoLibraryCommit commit(LibraryPath());
    commit.Replace(QLatin1String(FileName), stream.TakeWritten());
    commit.Run(ticket);
}

void TKvoMediaManager::SaveDirectories() { SaveGroup(FDirectories, kDirsFile); }
void TKvoMediaManager::SaveFiles() { SaveGroup(FFiles, kFilesFile); }
void TKvoMediaManager::SaveArtists() { SaveGroup(FArtists, kArtistsFile); }
void TKvoMediaManager::SaveAlbums() { SaveGroup(FAlbums, kAlbumsFile); }
void TKvoMediaManager::SaveCombineAlbums() { SaveGroup(FCombineAlbums, kCombineFile); }
void TKvoMediaManager::SaveSongs() { SaveGroup(FSongs, kSongsFile); }
void TKvoMediaManager::SaveGenres() { SaveGroup(FGenres, kGenresFile); }
void TKvoMediaManager::SaveMyHabits() { SaveGroup(FMyHabits, kHabitsFile); }
void TKvoMediaManager::SavePlaylists() { SaveGroup(FPlaylists, kPlaylistsFile); }

void TKvoMediaManager::SaveMyHabitsBehind() {
    if (!FMyHabits) return;
    const QString name = LibraryFile(kHabitsFile);
    TUltraStream stream;
    stream.OpenWriteMemory(name);
    FMyHabits->SaveToStream(&stream);
    WriteBehind().Write(name, stream.TakeWritten(), TKvoLibraryCommit::NewTicket());
}

void TKvoMediaManager::WaitForWritesBehind() {
    if (FWriteBehind) FWriteBehind->WaitFor();
}

void TKvoMediaManager::SaveLibrary(bool WithEvents) {
    if (WithEvents && OnSaving) OnSaving(this);
    try {
        // Older bytes written behind never land after these.
        WaitForWritesBehind();
        WriteLibraryImage(SaveLibraryToMemory());
    } catch (...) {
        if (WithEvents && OnSaveDone) OnSaveDone(this);
        throw;
    }
    if (WithEvents && OnSaveDone) OnSaveDone(this);
}

namespace {

template <class T>
void AddGroupImage(T* Group, const char* FileName, std::vector<TKvoDataFileImage>& Files) {
    if (!Group) return;
    TUltraStream stream;
    const QString name = LibraryFile(FileName);
    stream.OpenWriteMemory(name);
    Group->SaveToStream(&stream);
    Files.push_back({name, stream.TakeWritten(), false});
}

// The ids file as it is with the counters written into it (the keys
// rewritten in place, the rest of the file as it was).
QByteArray IdsText(const QByteArray& Old, const uint32_t (&Ids)[7]) {
    const char* const keys[7] = {"FileId", "DirectoryId", "SongId", "AlbumId", "ArtistId", "GenreId", "CombineAlbumId"};
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < 7; ++i) values.append({QLatin1String(keys[i]), QString::number(static_cast<int32_t>(Ids[i]))});
    return IniFile::TextWithValues(Old, QStringLiteral("MaxId"), values);
}

}  // namespace

TKvoLibraryImage TKvoMediaManager::SaveLibraryToMemory() {
    TKvoLibraryImage image;
    image.Ticket = TKvoLibraryCommit::NewTicket();
    CopyIds(image.Ids);
    // The order of SaveLibrary.
    AddGroupImage(FDirectories, kDirsFile, image.Files);
    AddGroupImage(FFiles, kFilesFile, image.Files);
    AddGroupImage(FArtists, kArtistsFile, image.Files);
    AddGroupImage(FAlbums, kAlbumsFile, image.Files);
    AddGroupImage(FCombineAlbums, kCombineFile, image.Files);
    AddGroupImage(FSongs, kSongsFile, image.Files);
    AddGroupImage(FGenres, kGenresFile, image.Files);
    AddGroupImage(FMyHabits, kHabitsFile, image.Files);
    AddGroupImage(FPlaylists, kPlaylistsFile, image.Files);
    return image;
}

std::vector<std::pair<TUltraLinkObject*, QString>> TKvoMediaManager::LibraryGroups() const {
    std::vector<std::pair<TUltraLinkObject*, QString>> out;
    auto add = [&](TUltraLinkObject* Group, const char* FileName) {
        if (Group) out.emplace_back(Group, LibraryFile(FileName));
    };
    add(FDirectories, kDirsFile);
    add(FFiles, kFilesFile);
    add(FArtists, kArtistsFile);
    add(FAlbums, kAlbumsFile);
    add(FCombineAlbums, kCombineFile);
    add(FSongs, kSongsFile);
    add(FGenres, kGenresFile);
    add(FMyHabits, kHabitsFile);
    add(FPlaylists, kPlaylistsFile);
    return out;
}

void TKvoMediaManager::CopyIds(uint32_t (&Ids)[7]) const {
    const uint32_t ids[7] = {MaxFileId,   MaxDirectoryId, MaxSongId,        MaxAlbumId,
                             MaxArtistId, MaxGenreId,     MaxCombineAlbumId};
    std::copy(std::begin(ids), std::end(ids), std::begin(Ids));
}

void TKvoMediaManager::WriteLibraryImage(const TKvoLibraryImage& Image) {
    const QString folder = LibraryPath();
    const QStringList names = DataFileNames();
    QDir().mkpath(PlatformPath::ToNative(folder));
    std::vector<const TKvoDataFileImage*> others;
    {
        // The ids and the collections' files go in place as one unit.
        TKvoLibraryCommit commit(folder);
        commit.Replace(QLatin1String(kIdsFile), IdsText(commit.Current(QLatin1String(kIdsFile)), Image.Ids));
        for (const TKvoDataFileImage& f : Image.Files) {
            const QString name = f.FileName.mid(folder.size());
            if (!f.FileName.startsWith(folder) || !names.contains(name)) {
                others.push_back(&f);
            } else if (f.Remove) {
                commit.Remove(name);
            } else {
                commit.Replace(name, f.Bytes);
            }
        }
        commit.Run(Image.Ticket);
    }
    for (const TKvoDataFileImage* f : others) {
        if (f->Remove) {
            QFile::remove(PlatformPath::ToNative(f->FileName));
            continue;
        }
        // A file that already holds these bytes is left alone: an unchanged
        // file costs no write, and keeps its time.
        QString error;
        if (!WriteBytesIfChanged(f->FileName, f->Bytes, nullptr, &error))
            throw EKvoLibraryError(
                QStringLiteral("The library file \"%1\" cannot be written: %2").arg(f->FileName, error));
    }
}

void TKvoMediaManager::RemoveDataFiles(uint64_t Ticket) {
    auto remove = [](TKvoLibraryCommit& Commit, uint64_t At) {
        try {
            for (const QString& name : DataFileNames()) Commit.Remove(name);
            Commit.Run(At);
        } catch (const EUltraException& e) {
            qWarning("The library's files were not removed: %s", qPrintable(e.Message()));
        }
    };
    {
        TKvoLibraryCommit commit(LibraryPath(), std::try_to_lock);
        if (commit.Locked()) {
            remove(commit, Ticket);
            return;
        }
    }
    // Habits being written behind hold the folder: the removal follows
    // them on their thread.
    WriteBehind().Run([remove, Ticket] {
        TKvoLibraryCommit commit(LibraryPath());
        remove(commit, Ticket);
    });
}

TKvoWriteBehind& TKvoMediaManager::WriteBehind() {
    if (!FWriteBehind) {
        FWriteBehind = std::make_unique<TKvoWriteBehind>();
        // Through the library's commits: never between the steps of a save
        // of the whole library, and never over the newer bytes of one.
        FWriteBehind->Put = [](const QString& FileName, const QByteArray& Bytes, uint64_t Ticket) {
            TKvoLibraryCommit commit(QFileInfo(FileName).path());
            commit.Replace(QFileInfo(FileName).fileName(), Bytes);
            commit.Run(Ticket);
        };
    }
    return *FWriteBehind;
}

void TKvoMediaManager::LoadIds() {
    const QString name = LibraryFile(kIdsFile);
    if (!FileReadable(name)) return;
    IniFile ini(PlatformPath::ToNative(name));
    auto read = [&](const char* Key) {
        return static_cast<uint32_t>(ini.ReadInteger(QStringLiteral("MaxId"), QLatin1String(Key), 0));
    };
    MaxFileId = read("FileId");
    MaxDirectoryId = read("DirectoryId");
    MaxSongId = read("SongId");
    MaxAlbumId = read("AlbumId");
    MaxArtistId = read("ArtistId");
    MaxGenreId = read("GenreId");
    MaxCombineAlbumId = read("CombineAlbumId");
}

void TKvoMediaManager::SaveIds() {
    uint32_t ids[7];
    CopyIds(ids);
    const uint64_t ticket = TKvoLibraryCommit::NewTicket();
    QDir().mkpath(PlatformPath::ToNative(LibraryPath()));
    TKvoLibraryCommit commit(LibraryPath());
    commit.Replace(QLatin1String(kIdsFile), IdsText(commit.Current(QLatin1String(kIdsFile)), ids));
    commit.Run(ticket);
}

void TKvoMediaManager::SettleDateOrder() { FDateOrder.Settle(); }

void TKvoMediaManager::FreeGroups() {
    NewGeneration();
    // The dates read wait for no answer once their items go.
    FDateOrder.Clear();
    // Referrers first, whatever order the collections were loaded in, so
    // references still find their songs and albums while they are freed.
    TUltraLinkObject* order[] = {FMyHabits, FPlaylists,   FGenres, FCombineAlbums, FArtists,
                                 FAlbums,   FDirectories, FFiles,  FSongs};
    FMyHabits = nullptr;
    FPlaylists = nullptr;
    FGenres = nullptr;
    FCombineAlbums = nullptr;
    for (TUltraLinkObject* g : order) {
        if (!g) continue;
        if (g == FArtists) FArtists = nullptr;
        if (g == FDirectories) FDirectories = nullptr;
        if (g == FFiles) FFiles = nullptr;
        // Albums and songs stay reachable while their own items are freed
        // (references look them up to unregister); they are forgotten just
        // before the collection object itself goes.
        g->FreeAll();
        if (g == FAlbums) FAlbums = nullptr;
        if (g == FSongs) FSongs = nullptr;
        auto it = std::find_if(FGroups.begin(), FGroups.end(), [g](const auto& p) { return p.get() == g; });
        if (it != FGroups.end()) FGroups.erase(it);
    }
    FGroups.clear();
}

void TKvoMediaManager::ClearAll() {
    NewGeneration();
    TUltraLinkObject* order[] = {FMyHabits, FPlaylists, FGenres, FAlbums,     FCombineAlbums,
                                 FArtists,  FSongs,     FFiles,  FDirectories};
    for (TUltraLinkObject* g : order)
        if (g) g->Clear();
    // No files, no bytes: the next file added starts the sum again.
    if (FFiles) FFiles->SetFilesSize(0);
}

std::vector<std::unique_ptr<TKvoMediaItemObject>> TKvoMediaManager::TakeAll() {
    std::vector<std::unique_ptr<TKvoMediaItemObject>> taken;
    // The habits are few, and name songs: they go first, now.
    if (FMyHabits) FMyHabits->Clear();
    // ClearAll's order: references go before the items they name.
    TUltraLinkObject* order[] = {FPlaylists, FGenres, FAlbums, FCombineAlbums, FArtists, FSongs, FFiles, FDirectories};
    for (TUltraLinkObject* g : order) {
        auto* group = dynamic_cast<TKvoMediaItemObject*>(g);
        if (!group || group->GetCount() == 0) continue;
        auto holder = std::make_unique<TKvoMediaItemObject>(nullptr);
        group->MoveChildrenTo(*holder);
        taken.push_back(std::move(holder));
    }
    ClearAll();
    return taken;
}

TKvoDirectoryItem* TKvoMediaManager::NewDirectory() {
    TKvoDirectoryItem* d = Directories()->NewDirectoryItem();
    d->DirId = NextId(MaxDirectoryId);
    return d;
}

TKvoArtistItem* TKvoMediaManager::NewArtist(int32_t ArtistId) {
    TKvoArtistItem* a = Artists()->NewArtistItem();
    a->ArtistId = ArtistId > 0 ? ArtistId : NextId(MaxArtistId);
    return a;
}

TKvoRefFileItem* TKvoMediaManager::NewFileRef(TUltraComponent* Owner) { return new TKvoRefFileItem(Owner); }
TKvoRefSongItem* TKvoMediaManager::NewSongRef(TUltraComponent* Owner) { return new TKvoRefSongItem(Owner); }

TKvoRefAlbumItem* TKvoMediaManager::NewAlbumRef(TUltraComponent* Owner, int32_t AlbumId) {
    auto* r = new TKvoRefAlbumItem(Owner);
    if (AlbumId > 0) {
        try {
            r->SetAlbumId(AlbumId);
        } catch (...) {
            delete r;
            throw;
        }
    }
    return r;
}

TKvoPlaylistItems* TKvoMediaManager::NewPlaylist() { return Playlists()->NewPlaylistItems(); }
TKvoRecentlyPlayedSongItem* TKvoMediaManager::NewRecentlyPlayedEntry() {
    return MyHabits()->RecentlyPlayedSongs()->NewEntry();
}
TKvoTopHitsSongItem* TKvoMediaManager::NewTopHitsSongEntry() { return MyHabits()->TopHitsSongs()->NewEntry(); }
TKvoTopHitsArtistItem* TKvoMediaManager::NewTopHitsArtistEntry() { return MyHabits()->TopHitsArtists()->NewEntry(); }
TKvoCombineAlbumItem* TKvoMediaManager::NewCombineAlbum() { return CombineAlbums()->NewCombineAlbum(); }

void TKvoMediaManager::RemoveFileHabits(int32_t FileId) {
    TKvoAllMyHabitsLinks* h = MyHabits();
    if (auto* e = h->MyFavoriteSongs()->FindByFileId(FileId))
        h->MyFavoriteSongs()->Delete(h->MyFavoriteSongs()->IndexOf(e));
    if (auto* e = h->RecentlyPlayedSongs()->FindByFileId(FileId))
        h->RecentlyPlayedSongs()->Delete(h->RecentlyPlayedSongs()->IndexOf(e));
    TKvoTopHitsSongsItem* top = h->TopHitsSongs();
    for (int i = 0; i < top->GetShownCount(); ++i) {
        const TKvoSongItem* s = top->GetItem(i)->Song();
        if (s && s->FileId() == FileId) {
            top->Delete(i);
            break;
        }
    }
}

void TKvoMediaManager::RemoveSongHabits(int32_t SongId) {
    // The song's own entries, by its id: the tracks of one CUE sheet share
    // their audio file, and each keeps its own habits.
    TKvoAllMyHabitsLinks* h = MyHabits();
    for (TKvoMyHabitsItemsObject* list : {static_cast<TKvoMyHabitsItemsObject*>(h->MyFavoriteSongs()),
                                          static_cast<TKvoMyHabitsItemsObject*>(h->RecentlyPlayedSongs()),
                                          static_cast<TKvoMyHabitsItemsObject*>(h->TopHitsSongs())})
        for (int i = list->GetCount() - 1; i >= 0; --i)
            if (list->GetEntry(i)->SongItem()->SongId() == SongId) list->Delete(i);
}

void TKvoMediaManager::RemoveAlbumHabits(int32_t AlbumId) {
    const TKvoAlbumItem* a = Albums()->FindAlbumById(AlbumId);
    if (!a) return;
    std::vector<int32_t> songs;
    for (int i = 0; i < a->GetSongCount(); ++i)
        if (const TKvoSongItem* s = a->GetSong(i)) songs.push_back(s->SongId);
    for (int32_t id : songs) RemoveSongHabits(id);
}

void TKvoMediaManager::RemoveArtistHabits(int32_t ArtistId) {
    TKvoTopHitsArtistsItem* top = MyHabits()->TopHitsArtists();
    if (auto* e = top->FindByArtistId(ArtistId)) top->Delete(top->IndexOf(e));
    const TKvoArtistItem* a = Artists()->FindArtistById(ArtistId);
    if (!a) return;
    // References that cannot be resolved are passed over, so that the
    // habits of the other albums still go.
    std::vector<int32_t> albums;
    for (int i = 0; i < a->GetAlbumCount(); ++i)
        albums.push_back(static_cast<TKvoRefAlbumItem*>(a->GetItem(i))->AlbumId());
    for (int32_t id : albums) RemoveAlbumHabits(id);
}

void TKvoMediaManager::RemoveDirectoryHabits(int32_t DirId) {
    const TKvoDirectoryItem* d = Directories()->FindDirectoryById(DirId);
    if (!d) return;
    std::vector<int32_t> files;
    for (int i = 0; i < d->GetFileCount(); ++i) files.push_back(static_cast<TKvoRefFileItem*>(d->GetItem(i))->FileId());
    for (int32_t f : files) RemoveFileHabits(f);
}

TKvoSongItem* TKvoMediaManager::FindSongByFileName(const QString& FileName) {
    if (FileName.isEmpty()) return nullptr;
    TKvoAllFileLinks* files = Files();
    const int i = files->IndexOfFileName(FileName);
    if (i < 0 || i >= files->GetFileCount()) return nullptr;
    return files->GetFile(i)->GetSongItem();
}

void TKvoMediaManager::GetSongIdsOfFile(int32_t FileId, std::vector<int32_t>& List) {
    TKvoAllSongLinks* songs = Songs();
    for (int i = 0; i < songs->GetCount(); ++i)
        if (songs->GetSong(i)->FileId() == FileId) List.push_back(songs->GetSong(i)->SongId);
}

QString TKvoMediaManager::GetAlbumCoverFileName(int32_t AlbumId) {
    return CoverPath() + QStringLiteral("AlbumCover") + IntToKeyText(AlbumId) + QStringLiteral(".bmp");
}

void TKvoMediaManager::DeleteAlbumCover(int32_t AlbumId) {
    const QString name = GetAlbumCoverFileName(AlbumId);
    if (FileReadable(name)) QFile::remove(PlatformPath::ToNative(name));
}
