#include "library/kvosongsmanager.h"

#include "formats/cueformat.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "formats/songdata.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/messagewindow.h"
#include "foundation/ultradirectory.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "platform/desktopshell.h"
#include "platform/drivetable.h"
#include "platform/memorymap.h"
#include "platform/textcodec.h"
#include "search/kvoweblinks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <utility>

namespace {

const char* const kPicturesFile = "ScanAlbumArtPictures.dat";

bool IsPictureName(const QString& FileName) {
    const QString ext = QFileInfo(FileName).suffix().toUpper();
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("GIF") ||
           ext == QLatin1String("BMP") || ext == QLatin1String("PNG");
}

QString FolderOf(const QString& FileName) { return FileName.left(FileName.lastIndexOf(QLatin1Char('/')) + 1); }

bool IsCueSheetName(const QString& FileName) {
    return FileName.endsWith(QLatin1String(".CUE"), Qt::CaseInsensitive) &&
           FileName.lastIndexOf(QLatin1Char('/')) < FileName.size() - 4;
}

// Records the import thread may read ahead of the main thread: a bound on
// the memory a long import holds.
constexpr size_t kImportReadAhead = 256;
// How long one turn of the main thread adds imported files before the
// event loop runs again: well under what a user notices as a stall.
constexpr qint64 kImportTurnMs = 12;
// Edits between the slices of a save begin it again this many times; then
// the rest is taken in one turn, so a save always ends.
constexpr int kSaveRestarts = 3;
// Items a slice takes before it looks at the clock: a small library is
// taken whole in the turn its save is asked for.
constexpr int kSaveTurnItems = 32;
// ... or, for large children, after this many bytes.
constexpr int64_t kSaveTurnBytes = 64 * 1024;
// Items from which a save's memory is made ahead on a thread of its own
// (a smaller library's bytes fit in the memory one turn makes).
constexpr int64_t kSaveRoomsItems = 20000;
// Collections from this many entries are written into those rooms.
constexpr int kSaveRoomChildren = 1000;
// Whether a collection holds at least Count children and grandchildren (a
// few large genres or playlists are a large file too).
bool EntriesAtLeast(const TUltraLinkObject* Group, int Count) {
    int64_t n = Group->GetCount();
    for (int i = 0; i < Group->GetCount() && n < Count; ++i)
        if (const TUltraLinkObject* c = Group->GetItem(i)) n += c->GetCount();
    return n >= Count;
}
// A collection's child with this many children of its own is taken a few
// of them at a time.
constexpr int kSaveInnerChildren = 256;

// Milliseconds of the monotonic clock (since boot), cut to 32 bits as a
// tick count is.
uint32_t SteadyTicks() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// The records the import thread has read and the main thread has not added
// yet, in the order of the list.
struct TKvoSongsManager::TImportBatch {
    std::mutex Mutex;
    // The import thread waits here while it is too far ahead.
    std::condition_variable Room;
    std::deque<TKvoReadSong> Songs;
    bool ReadDone = false;     // every file of the list was read
    bool Empty = false;        // the folder listed had no file to add
    bool Stopped = false;      // the batch was given up
    bool DrainPosted = false;  // a turn of adding is queued
};

namespace {

// Large buffers are asked to be backed by huge pages where the system
// leaves that to the program: one fault then brings 2 MB instead of 4 KB,
// and on some machines each fault costs tens of microseconds.
void AdviseHugePages(QByteArray& Bytes) {
    MemoryMap::AdviseHugePages(Bytes.data(), static_cast<size_t>(Bytes.capacity()));
}

// Memory for a large save's parts, made and touched on a thread of its own
// a few buffers ahead of the slices: the main thread then writes into pages
// that are there already. Meeting each fresh page in its turn (a fault and
// the page cleared) is most of what a large save costs the main thread.
class TSaveRooms {
public:
    // Two huge pages at least lie wholly inside a room (see Prepare).
    static constexpr qsizetype kSize = qsizetype(6) << 20;
    // A part is cut when it holds this much: the child written after the
    // check still fits in the room.
    static constexpr qsizetype kFill = kSize - (qsizetype(64) << 10);

    // Ready runs on the preparing thread when a room comes after Take found
    // none (with Wake); never once the rooms are destroyed.
    explicit TSaveRooms(std::function<void()> Ready) : FState(std::make_shared<TState>()) {
        FState->Ready = std::move(Ready);
        // Not joined: a fault of the preparing thread can take long where
        // the system makes huge pages on demand, and the main thread must
        // not wait for it. The thread holds the state it shares.
        std::thread([state = FState] {
            Prepare(*state);
            // The rooms not taken are freed here too, not by the main thread.
            std::deque<QByteArray> left;
            std::lock_guard lock(state->Mutex);
            left.swap(state->Rooms);
        }).detach();
    }
    ~TSaveRooms() {
        {
            std::lock_guard lock(FState->Mutex);
            FState->Stopped = true;
        }
        FState->Room.notify_all();
    }
    // A prepared room, or an empty array when none is ready (then, with
    // Wake, Ready is called once one is).
    QByteArray Take(bool Wake) {
        QByteArray r;
        {
            std::lock_guard lock(FState->Mutex);
            if (!FState->Rooms.empty()) {
                r = std::move(FState->Rooms.front());
                FState->Rooms.pop_front();
            } else {
                FState->Wake = FState->Wake || Wake;
            }
        }
        FState->Room.notify_one();
        return r;
    }

private:
    static constexpr size_t kAhead = 3;
    static constexpr qsizetype kStep = qsizetype(256) << 10;

    struct TState {
        std::function<void()> Ready;
        std::mutex Mutex;
        std::condition_variable Room;
        std::deque<QByteArray> Rooms;
        bool Stopped = false;
        bool Wake = false;
    };

    static void Prepare(TState& S) {
        for (;;) {
            {
                std::unique_lock lock(S.Mutex);
                S.Room.wait(lock, [&] { return S.Stopped || S.Rooms.size() < kAhead; });
                if (S.Stopped) return;
            }
            QByteArray room(kSize, Qt::Uninitialized);
            AdviseHugePages(room);
            // Touched a step at a time, so a stop ends it soon.
            for (qsizetype at = 0; at < kSize; at += kStep) {
                {
                    std::lock_guard lock(S.Mutex);
                    if (S.Stopped) return;
                }
                std::memset(room.data() + at, 0, static_cast<size_t>(kStep));
            }
            std::lock_guard lock(S.Mutex);
            if (S.Stopped) return;
            S.Rooms.push_back(std::move(room));
            // Under the lock: once the rooms are destroyed, Ready is not
            // called.
            if (std::exchange(S.Wake, false)) S.Ready();
        }
    }

    std::shared_ptr<TState> FState;
};

}  // namespace

// A save being taken from the library a slice at a time: the collections
// in SaveLibrary's order, each as SaveToStream writes it, its children a
// few at a time after the bytes before them. A large file's bytes are cut
// into parts of a room each (see TSaveRooms), joined by the save thread:
// one buffer grown to the size of a large file would stall a turn each
// time it grows.
struct TKvoSongsManager::TSaveSnapshot {
    // Which save a queued turn belongs to.
    uint64_t Serial = 0;
    std::unique_ptr<TSaveRooms> Rooms;
    // The part being written filled its room and no other was ready: the
    // next turn comes when one is.
    bool NeedRoom = false;
    // The large child at Next being taken in pieces: its children and the
    // bytes after them.
    TUltraLinkObject* Inner = nullptr;
    int InnerCount = 0, InnerNext = 0;
    QByteArray InnerTail;
    TUltraStream HeadOut;  // where a large child's own fields are taken
    QByteArray Head;  // the bytes before the children, waiting for a room
    bool WithEvents = false;
    int Restarts = 0;
    bool Edited = false;  // an edit came between two slices
    uint64_t Epoch = 0;
    std::vector<std::pair<TUltraLinkObject*, QString>> Groups;
    std::vector<int> Counts;  // each collection's items when the slices began
    TKvoLibraryImage Image;
    // For each file of Image whose bytes are not joined yet, its parts.
    std::vector<std::vector<QByteArray>> Parts;
    size_t Group = 0;
    bool Open = false;  // the collection at Group is being taken
    QByteArray Tail;  // the bytes after the children
    int Next = 0;
    // Where the bytes are gathered: the manager's, kept from save to save
    // so its write block is not made again each time.
    TUltraStream* Out = nullptr;

    void Begin(TKvoMediaManager* M) {
        Edited = false;
        Epoch = KvoLinkEpoch();
        Groups = M->LibraryGroups();
        Counts.clear();
        for (const auto& g : Groups) Counts.push_back(g.first->GetCount());
        Image = TKvoLibraryImage();
        Parts.clear();
        NeedRoom = false;
        Head.clear();
        Inner = nullptr;
        InnerTail.clear();
        M->CopyIds(Image.Ids);
        Group = 0;
        Open = false;
        Tail.clear();
        Next = 0;
    }
    // Anything that may have moved items since the slices began.
    bool Changed(TKvoMediaManager* M) const {
        if (Edited || Epoch != KvoLinkEpoch()) return true;
        const auto now = M->LibraryGroups();
        if (now.size() != Groups.size()) return true;
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].first != Groups[i].first || now[i].first->GetCount() != Counts[i]) return true;
        if (Inner && (Group >= Groups.size() || Groups[Group].first->GetItem(Next) != Inner ||
                      Inner->GetCount() != InnerCount))
            return true;
        return false;
    }
};

TKvoSongsManager::TKvoSongsManager(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      SongGetter(std::make_unique<TKvoSongGetter>(this)),
      FaceMan(std::make_unique<TKvoWindowsFaceManager>(this)),
      LocalSongSearcher(std::make_unique<TKvoSongSearcher>(this)),
      SelectedSongs(std::make_unique<TKvoSelectedSongItem>(this)),
      TickCount(SteadyTicks),
      FMediaFuncEx(std::make_unique<TKvoMediaFunctionEx>(this)),
      FIdleMan(std::make_unique<TUltraIdleMan>(this)) {
    FaceMan->SetSongsMan(this);
    // The library page has no lyric or ring search of its own.
    FMediaFuncEx->OnSearchLyric = [](TKvoMediaFunctionEx*, const QString&) {};
    FMediaFuncEx->OnSearchRing = [](TKvoMediaFunctionEx*, const QString&) {};
    // The idle handler only looks at the scan frame; it changes nothing.
    *FIdleMan->AddHandler() = [this](TUltraIdleMan*) {
        if (FLocalMan) (void)FLocalMan->Frame->IsRunning();
    };
    FMessageWindow = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSongsManagerWindow"), [this](TMessage& m) {
        if (!FLocalMan) return;
        if (m.Msg == FLocalMan->Frame->NotifyFindFileMessage) {
            auto* frame = reinterpret_cast<TUltraScanFrame*>(m.WParam);
            if (frame == FLocalMan->Frame.get()) HandleFoundFile(frame->CurrentFileName);
        }
        // "UltraScanFrameNotifyPath" and anything else: nothing to do.
    });
    FSaveTimer.setSingleShot(true);
    QObject::connect(&FSaveTimer, &QTimer::timeout, FMessageWindow.get(), [this] {
        try {
            AutoSaveNow();
        } catch (const std::exception& e) {
            qWarning("Autosave: %s", e.what());
        }
    });
}

TKvoSongsManager::~TKvoSongsManager() {
    // A read begun and never waited for ends before the library goes.
    JoinBegunRead();
    FSaveTimer.stop();
    FSnapshot.reset();
    StopFilesSpaceThread();
    StopImportThread();
    if (FSaveThread) {
        // The bytes already taken are written before the manager goes.
        FSaveThread->WaitFor();
        FSaveThread.reset();
    }
    LocalSongSearcher.reset();
    if (FLocalMan) {
        FLocalMan->Frame->ReceiverWindow = nullptr;
        FLocalMan->OnBeforeDeleteFile = nullptr;
        FLocalMan->OnScanPassDone = nullptr;
        FLocalMan->OnBeforeDeleteDirectory = nullptr;
        FLocalMan->OnBeforeDeleteSong = nullptr;
        FLocalMan->OnBeforeDeleteAlbum = nullptr;
        FLocalMan->OnBeforeDeleteArtist = nullptr;
    }
}

// ---- wiring -----------------------------------------------------------------

void TKvoSongsManager::SetMediaCenter(TKvoMediaCenter* Value) {
    FMediaCenter = Value;
    if (!Value) return;
    SetLocalMan(Value->LocalMan());
    FNotifyMan = Value->NotifyMan();
    SongGetter->SetMediaCenter(Value);
    FaceMan->SetSongsMan(this);
    LocalSongSearcher->MediaManager = Value->LocalMan()->MediaManager.get();
    if (FNotifyMan)
        FNotifyMan->AddFileChangeHandler(this, [this](void*) { AddNotifiedFiles(); });
}

void TKvoSongsManager::SetLocalMan(TKvoLocalManager* Value) {
    FLocalMan = Value;
    if (!Value) return;
    Value->Frame->ReceiverWindow = FMessageWindow.get();
    TKvoMediaManager* m = Value->MediaManager.get();
    Value->OnBeforeDeleteFile = [m](TUltraComponent*, int32_t id) { m->RemoveFileHabits(id); };
    // A large library waits up to five minutes between autosaves: a pass
    // that added many songs is saved when it ends, not only at close.
    Value->OnScanPassDone = [this, m](TUltraComponent*) {
        if (!FDataModified || m->Songs()->SongCount() < LargeLibrarySongs) return;
        try {
            AutoSaveNow();
        } catch (const std::exception& e) {
            qWarning("Autosave after a scan pass: %s", e.what());
        }
    };
    Value->OnBeforeDeleteDirectory = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveDirectoryHabits(id);
        if (OnBeforeFolderChanged) OnBeforeFolderChanged(this, smctBeforeRemove, m->Directories()->FindDirectoryById(id));
    };
    Value->OnBeforeDeleteSong = [this, m](TUltraComponent*, int32_t id) {
        TKvoSongItem* song = m->Songs()->FindSongById(id);
        if (OnBeforeSongChanged) OnBeforeSongChanged(this, smctBeforeRemove, song);
        // The search results drop the song before it is freed.
        LocalSongSearcher->RemoveSong(id);
        m->RemoveSongHabits(id);
        TKvoGenreItems* genre = nullptr;
        int index = -1;
        if (m->Genres()->FindSongInGenres(id, genre, index)) genre->Delete(index);
        TKvoPlaylistItems* list = nullptr;
        while (m->Playlists()->FindSongInPlaylists(id, list, index)) list->Delete(index);
    };
    Value->OnBeforeDeleteAlbum = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveAlbumHabits(id);
        if (OnBeforeAlbumChanged) OnBeforeAlbumChanged(this, smctBeforeRemove, m->Albums()->FindAlbumById(id));
    };
    Value->OnBeforeDeleteArtist = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveArtistHabits(id);
        if (OnBeforeArtistChanged) OnBeforeArtistChanged(this, smctBeforeRemove, m->Artists()->FindArtistById(id));
    };
}

// ---- library ----------------------------------------------------------------

void TKvoSongsManager::BeginOpenLibrary() {
    if (!FLocalMan || FOpening.joinable()) return;
    FOpeningFailure = nullptr;
    // The lists' texts (the habits lists' titles) come from the program's
    // shared resource, a QObject of the main thread: made here, never on
    // the reader.
    CreateLocalGlobalResource();
    FOpeningRoom = std::make_unique<THeapReserve>(TKvoMediaManager::LoadRoomBytes());
    try {
        FOpening = std::thread([this] {
            try {
                ReadLibraryFiles();
            } catch (...) {
                FOpeningFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: OpenLibrary reads them itself.
        FOpeningRoom.reset();
    }
}

void TKvoSongsManager::OpenLibrary() {
    if (OnLoading) OnLoading(this, QString());
    LoadLibrary();
    ApplyScanState();
    if (OnLoadDone) OnLoadDone(this);
}

void TKvoSongsManager::ReadLibraryFiles() {
    LoadErrors.clear();
    try {
        FLocalMan->LoadLibrary();
    } catch (const EUltraException& e) {
        // The other files loaded; the refused ones are named to the caller.
        LoadErrors = FLocalMan->MediaManager->DamagedFiles;
        if (LoadErrors.isEmpty()) LoadErrors << e.Message();
    }
}

void TKvoSongsManager::JoinBegunRead() {
    if (!FOpening.joinable()) return;
    FOpening.join();
    FOpeningRoom.reset();
}

void TKvoSongsManager::LoadLibrary() {
    if (!FLocalMan) return;
    if (FOpening.joinable()) {
        // Begun already: this is its end.
        JoinBegunRead();
        if (FOpeningFailure) std::rethrow_exception(std::exchange(FOpeningFailure, nullptr));
    } else {
        ReadLibraryFiles();
    }
    LoadAlbumArtPictures();
    BindLibraryEvents();
}

void TKvoSongsManager::BindLibraryEvents() {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    m->Files()->OnFilesSizeChanged = [this](TUltraComponent*) {
        if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    };
    m->Playlists()->OnPlaylistChanged = [this, m](TUltraComponent*) {
        if (OnPlaylistChanged) OnPlaylistChanged(this, -1);
        (void)m;
    };
}

void TKvoSongsManager::SetDataModified(bool Value) {
    FDataModified = Value;
    // A save being taken begins again with this edit.
    if (Value && FSnapshot) FSnapshot->Edited = true;
    if (!Value || !FLocalMan) return;
    const bool large = FLocalMan->MediaManager->Songs()->SongCount() >= LargeLibrarySongs;
    const uint32_t interval = large ? LargeLibraryInterval : AutoSaveInterval;
    const uint32_t elapsed = TickCount() - FLastAutoSaveTick;
    if (elapsed <= interval) {
        // Held back: saved when the interval ends.
        if (!FSaveTimer.isActive()) FSaveTimer.start(static_cast<int>(interval - elapsed + 1));
        return;
    }
    AutoSaveNow();
}

void TKvoSongsManager::AutoSaveNow() {
    FSaveTimer.stop();
    FLastAutoSaveTick = TickCount();
    if (FDataModified) SaveIfModified(false);
}

void TKvoSongsManager::SaveIfModified(bool WithEvents) {
    if (FSaving || !FDataModified || !FLocalMan) return;
    if (FSaveThread || FSnapshot) {
        // One save at a time: this one is made when that one ends.
        FSaveAgain = true;
        return;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    FSaving = true;
    try {
        if (WithEvents && m->OnSaving) m->OnSaving(m);
    } catch (...) {
        FSaving = false;
        if (WithEvents && m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    FSaving = false;
    FSnapshot = std::make_unique<TSaveSnapshot>();
    static uint64_t serials = 0;
    FSnapshot->Serial = ++serials;
    if (!FSaveStream) FSaveStream = std::make_unique<TUltraStream>();
    FSnapshot->Out = FSaveStream.get();
    FSnapshot->WithEvents = WithEvents;
    FSnapshot->Begin(m);
    FDataModified = false;
    // The first slice now: a small library is taken whole in it.
    SnapshotTurn(false);
}

void TKvoSongsManager::PostSnapshotTurn() {
    // The next slice after the events that waited; of this save only.
    const uint64_t serial = FSnapshot ? FSnapshot->Serial : 0;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this, serial] {
            try {
                if (FSnapshot && FSnapshot->Serial == serial) SnapshotTurn(false);
            } catch (const std::exception& e) {
                qWarning("Library save: %s", e.what());
            }
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::SnapshotTurn(bool Finish) {
    if (!FSnapshot) return;
    if (!FLocalMan) {
        FSnapshot.reset();
        return;
    }
    TSaveSnapshot& s = *FSnapshot;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    if (s.Changed(m)) {
        // The bytes taken so far may not agree with the items now.
        if (++s.Restarts > kSaveRestarts) Finish = true;
        s.Begin(m);
        FDataModified = false;
    }
    QElapsedTimer turn;
    turn.start();
    int taken = 0;
    int64_t written = 0;
    // A room for the next part: a prepared one, or (none ready) fresh
    // memory when the save must end in this turn; otherwise the turn ends
    // and the rooms' thread brings the next one.
    auto makeRooms = [&] {
        if (!s.Rooms) {
            const uint64_t serial = s.Serial;
            s.Rooms = std::make_unique<TSaveRooms>([this, serial] {
                QMetaObject::invokeMethod(
                    FMessageWindow.get(),
                    [this, serial] {
                        try {
                            if (FSnapshot && FSnapshot->Serial == serial && FSnapshot->NeedRoom) SnapshotTurn(false);
                        } catch (const std::exception& e) {
                            qWarning("Library save: %s", e.what());
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    };
    auto roomFor = [&](const QString& name) {
        makeRooms();
        QByteArray room = s.Rooms->Take(!Finish);
        if (room.isNull() && !Finish) return false;
        s.Out->OpenWriteMemory(name, std::move(room));
        s.NeedRoom = false;
        // The bytes before the children when the file's first room came
        // late.
        s.Out->WriteBuffer(s.Head.constData(), s.Head.size());
        s.Head.clear();
        return true;
    };
    // A large library's rooms are made from the first turn on, ahead of
    // the parts that need them.
    if (!s.Rooms) {
        int64_t items = 0;
        for (const int c : s.Counts) items += c;
        if (items >= kSaveRoomsItems) makeRooms();
    }
    try {
        if (s.NeedRoom && s.Open && !roomFor(s.Groups[s.Group].second)) return;
        while (s.Group < s.Groups.size()) {
            TUltraLinkObject* g = s.Groups[s.Group].first;
            const QString& name = s.Groups[s.Group].second;
            if (!s.Open) {
                TUltraStream& out = *s.Out;
                out.OpenWriteMemory(name);
                int64_t at = -1;
                g->SaveToStreamWithoutChildren(&out, at);
                QByteArray bytes = out.TakeWritten();
                if (at < 0 || at > bytes.size()) {
                    // A collection that writes its children its own way:
                    // taken whole.
                    out.OpenWriteMemory(name);
                    g->SaveToStream(&out);
                    s.Image.Files.push_back({name, out.TakeWritten(), false});
                    s.Parts.emplace_back();
                    ++s.Group;
                    continue;
                }
                // The children go between the bytes before and after them,
                // in the one buffer the file's bytes are taken from.
                s.Tail = bytes.mid(at);
                s.Next = 0;
                s.Image.Files.push_back({name, QByteArray(), false});
                s.Parts.emplace_back();
                s.Open = true;
                if (s.Rooms && EntriesAtLeast(g, kSaveRoomChildren)) {
                    // A large file begins in a room too.
                    s.Head = bytes.left(at);
                    if (!roomFor(name)) {
                        s.NeedRoom = true;
                        return;
                    }
                } else {
                    s.Out->OpenWriteMemory(name);
                    s.Out->WriteBuffer(bytes.constData(), at);
                }
            }
            // After each child (or grandchild): a full room is cut, and
            // past the first few, or once the turn wrote a good many bytes,
            // the clock is read. False: the turn ends here (the part stays
            // open for the next one).
            auto goOn = [&](int64_t before) {
                written += s.Out->Position() - before;
                if (s.Out->Position() >= TSaveRooms::kFill) {
                    // The room is full: the file goes on in the next part.
                    s.Parts.back().push_back(s.Out->TakeWritten());
                    if (!roomFor(name)) {
                        s.NeedRoom = true;
                        return false;
                    }
                }
                if (!Finish && (++taken >= kSaveTurnItems || written >= kSaveTurnBytes) &&
                    turn.elapsed() >= SaveTurnMs) {
                    PostSnapshotTurn();
                    return false;
                }
                return true;
            };
            const int n = g->GetCount();
            while (s.Next < n) {
                int64_t before = s.Out->Position();
                if (!s.Inner) {
                    TUltraLinkObject* child = g->GetItem(s.Next);
                    if (!Finish && child && child->GetCount() >= kSaveInnerChildren) {
                        // A large child (a genre, a playlist) is taken a
                        // few of its own children at a time, as a
                        // collection is.
                        s.HeadOut.OpenWriteMemory(name);
                        int64_t at = -1;
                        child->SaveToStreamWithoutChildren(&s.HeadOut, at);
                        const QByteArray head = s.HeadOut.TakeWritten();
                        if (at >= 0 && at <= head.size()) {
                            s.Out->WriteString(child->ClassName());
                            s.Out->WriteBuffer(head.constData(), at);
                            s.Inner = child;
                            s.InnerCount = child->GetCount();
                            s.InnerNext = 0;
                            s.InnerTail = head.mid(at);
                        }
                    }
                }
                if (s.Inner) {
                    bool whole = true;
                    while (s.InnerNext < s.InnerCount) {
                        const int64_t at = s.Out->Position();
                        s.Inner->SaveChildToStream(s.Out, s.InnerNext++);
                        if (!goOn(at)) {
                            whole = false;
                            break;
                        }
                    }
                    if (!whole) return;
                    before = s.Out->Position();
                    s.Out->WriteBuffer(s.InnerTail.constData(), s.InnerTail.size());
                    s.Inner = nullptr;
                    s.InnerTail.clear();
                    ++s.Next;
                } else {
                    g->SaveChildToStream(s.Out, s.Next++);
                }
                if (!goOn(before)) return;
            }
            s.Out->WriteBuffer(s.Tail.constData(), s.Tail.size());
            s.Parts.back().push_back(s.Out->TakeWritten());
            s.Open = false;
            ++s.Group;
        }
        auto image = std::make_shared<TKvoLibraryImage>(std::move(s.Image));
        for (TKvoDataFileImage& f : FLocalMan->ScanSettingsImage()) image->Files.push_back(std::move(f));
        image->Files.push_back(AlbumArtPicturesImage());
        auto parts = std::make_shared<std::vector<std::vector<QByteArray>>>(std::move(s.Parts));
        const bool withEvents = s.WithEvents;
        FSnapshot.reset();
        StartSaveThread(std::move(image), std::move(parts), withEvents);
    } catch (...) {
        // Nothing is written: the changes wait for the next save.
        const bool withEvents = s.WithEvents;
        FSnapshot.reset();
        FDataModified = true;
        ReleaseHeldWork();
        if (withEvents && m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    ReleaseHeldWork();
}

void TKvoSongsManager::ReleaseHeldWork() {
    if (std::exchange(FDrainHeld, false) && FImportBatch) PostDrain(FImportBatch);
    if (FHeldFoundFiles.isEmpty()) return;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this] {
            // In the order found; a save begun meanwhile holds the rest.
            while (!FSnapshot && !FHeldFoundFiles.isEmpty()) {
                try {
                    HandleFoundFile(FHeldFoundFiles.takeFirst());
                } catch (const std::exception& e) {
                    qWarning("Found file: %s", e.what());
                }
            }
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::StartSaveThread(std::shared_ptr<TKvoLibraryImage> Image,
                                       std::shared_ptr<std::vector<std::vector<QByteArray>>> Parts, bool WithEvents) {
    FSaveWithEvents = WithEvents;
    auto error = std::make_shared<QString>();
    FSaveError = error;
    FSaveThread = std::make_unique<TUltraThread>();
    FSaveThread->OnExecute = [Image, Parts, error](TUltraThread*) {
        try {
            // The parts taken turn by turn make each file's bytes.
            for (size_t i = 0; i < Parts->size() && i < Image->Files.size(); ++i) {
                std::vector<QByteArray>& p = (*Parts)[i];
                if (p.empty()) continue;
                qsizetype size = 0;
                for (const QByteArray& b : p) size += b.size();
                QByteArray& bytes = Image->Files[i].Bytes;
                bytes.reserve(size);
                AdviseHugePages(bytes);
                for (QByteArray& b : p) {
                    bytes.append(b);
                    b = QByteArray();
                }
            }
            TKvoMediaManager::WriteLibraryImage(*Image);
        } catch (const EUltraException& e) {
            *error = e.Message();
        } catch (const std::exception& e) {
            *error = QString::fromLocal8Bit(e.what());
        }
        // The bytes are freed here: giving a large library's memory back
        // takes a while, and the main thread ends this thread.
        Image->Files = std::vector<TKvoDataFileImage>();
        Parts->clear();
    };
    FSaveThread->OnTerminate = [this](TUltraThread*) { SaveWritten(); };
    FSaveThread->Resume();
}

void TKvoSongsManager::SaveWritten() {
    if (!FSaveThread) return;
    FSaveThread->WaitFor();
    FSaveThread.reset();
    const QString error = FSaveError ? *FSaveError : QString();
    FSaveError.reset();
    if (FLocalMan && FSaveWithEvents) {
        TKvoMediaManager* m = FLocalMan->MediaManager.get();
        if (m->OnSaveDone) m->OnSaveDone(m);
    }
    if (!error.isEmpty()) {
        // The old files stayed as they were: the changes wait for the next
        // save.
        qWarning("Library save: %s", qPrintable(error));
        FDataModified = true;
    }
    if (std::exchange(FSaveAgain, false)) {
        try {
            SaveIfModified(false);
        } catch (const std::exception& e) {
            qWarning("Library save: %s", e.what());
        }
    }
}

void TKvoSongsManager::WaitForSave() {
    // A save asked for while one was written begins when that one ends: it
    // is finished too.
    while (FSnapshot || FSaveThread) {
        if (FSnapshot) SnapshotTurn(true);
        if (FSaveThread) SaveWritten();
    }
}

void TKvoSongsManager::CloseLibrary() {
    // A read begun and never opened ends first: it writes what is closed.
    JoinBegunRead();
    FOpeningFailure = nullptr;
    FSaveTimer.stop();
    StopImportThread();
    StopScan();
    StoreScanState();
    if (Options) Options->SaveAll();
    // A save still being written ends first; the last one is made here and
    // is on disk when the close returns. An unchanged library is not
    // written again, and of a changed one only the files whose bytes differ.
    WaitForSave();
    if (!FLocalMan) return;
    if (!FDataModified) {
        FLocalMan->SaveScanSettings();
        return;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    if (m->OnSaving) m->OnSaving(m);
    try {
        TKvoLibraryImage image = m->SaveLibraryToMemory();
        for (TKvoDataFileImage& f : FLocalMan->ScanSettingsImage()) image.Files.push_back(std::move(f));
        image.Files.push_back(AlbumArtPicturesImage());
        TKvoMediaManager::WriteLibraryImage(image);
    } catch (...) {
        if (m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    FDataModified = false;
    if (m->OnSaveDone) m->OnSaveDone(m);
}

void TKvoSongsManager::SaveScanSettings() {
    if (Options) Options->SaveAll();
    if (FLocalMan) FLocalMan->SaveScanSettings();
}

void TKvoSongsManager::StoreScanState() {
    if (!Options || !FLocalMan) return;
    TKvoLocalSetting* s = Options->LocalSet();
    s->QuickSearched = FLocalMan->QuickSearched;
    s->MyComputerScanned = FLocalMan->MyComputerScanned;
    s->LastPath = FLocalMan->LastPath();
    s->SkipLast = FLocalMan->SkipLast();
    s->RemoteDiskScanned = FLocalMan->Frame->RemoteDiskScanned;
    s->ScanAccelerated = FLocalMan->Frame->ScanAccelerated;
    TUltraScanFilters* f = FLocalMan->Frame->Filters.get();
    s->FileSizeFilterUsed = (f->IncludeFilterTypes() & (1u << iftLimitFileSize)) != 0;
    if (f->FileSizeFilter()) s->MinFileSize = static_cast<int>(f->FileSizeFilter()->MinSize);
    TKvoAllMyHabitsLinks* h = FLocalMan->MediaManager->MyHabits();
    TKvoMyHabitsSetting* hs = Options->MyHabitsSet();
    hs->MaxRecentlyPlayedSongCount = h->RecentlyPlayedSongs()->MaxCount();
    hs->MaxTopHitsSongCount = h->TopHitsSongs()->MaxCount();
    hs->MaxTopHitsArtistCount = h->TopHitsArtists()->MaxCount();
}

void TKvoSongsManager::ApplyScanState() {
    if (!Options || !FLocalMan) return;
    TKvoLocalSetting* s = Options->LocalSet();
    FLocalMan->QuickSearched = s->QuickSearched;
    FLocalMan->MyComputerScanned = s->MyComputerScanned;
    FLocalMan->SetLastPath(s->LastPath);
    FLocalMan->SetSkipLast(s->SkipLast);
    FLocalMan->Frame->RemoteDiskScanned = s->RemoteDiskScanned;
    FLocalMan->Frame->ScanAccelerated = s->ScanAccelerated;
    TUltraScanFilters* f = FLocalMan->Frame->Filters.get();
    TUltraScanIncludeFilterTypes types = f->IncludeFilterTypes();
    if (s->FileSizeFilterUsed) types |= 1u << iftLimitFileSize;
    else types &= ~(1u << iftLimitFileSize);
    f->SetIncludeFilterTypes(types);
    if (f->FileSizeFilter()) f->FileSizeFilter()->MinSize = s->MinFileSize;
    TKvoAllMyHabitsLinks* h = FLocalMan->MediaManager->MyHabits();
    TKvoMyHabitsSetting* hs = Options->MyHabitsSet();
    h->RecentlyPlayedSongs()->SetMaxCount(hs->MaxRecentlyPlayedSongCount);
    h->TopHitsSongs()->SetMaxCount(hs->MaxTopHitsSongCount);
    h->TopHitsArtists()->SetMaxCount(hs->MaxTopHitsArtistCount);
}

// ---- scan control -----------------------------------------------------------

void TKvoSongsManager::StartScan() {
    if (FLocalMan) FLocalMan->StartScan();
}

void TKvoSongsManager::StopScan() {
    if (FLocalMan) FLocalMan->StopScan();
}

void TKvoSongsManager::PauseAllThreads() {
    if (FAllThreadPaused) return;
    if (FLocalMan) FLocalMan->PauseScan();
    FAllThreadPaused = true;
}

void TKvoSongsManager::ResumeAllThreads() {
    if (!FAllThreadPaused) return;
    if (FLocalMan) FLocalMan->ResumeScan();
    FAllThreadPaused = false;
}

// ---- files size and views ---------------------------------------------------

void TKvoSongsManager::SetMediaFilesSpace(int64_t Value) {
    if (Value == FMediaFilesSpace) return;
    FMediaFilesSpace = Value;
    if (FLocalMan) FLocalMan->MediaManager->Files()->SetFilesSize(Value);
}

void TKvoSongsManager::StopFilesSpaceThread() {
    if (!FFilesSpaceThread) return;
    FFilesSpaceThread->Terminate();
    FFilesSpaceThread->WaitFor();
    FFilesSpaceThread.reset();
}

void TKvoSongsManager::UpdateMediaFilesSpace() {
    if (FMediaFilesSpace > 0) {
        if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
        return;
    }
    if (!FLocalMan) return;
    StopFilesSpaceThread();
    // The names are taken here; the worker sizes them with no library access
    // and hands the total back, so the main thread never waits or pumps.
    auto names = std::make_shared<QStringList>();
    TKvoAllFileLinks* files = FLocalMan->MediaManager->Files();
    for (int i = 0; i < files->GetFileCount(); ++i) *names << files->GetFile(i)->FileName();
    FFilesSpaceThread = std::make_unique<TUltraThread>();
    FFilesSpaceThread->SetPriority(QThread::IdlePriority);
    FFilesSpaceThread->OnExecute = [this, names](TUltraThread* t) {
        int64_t total = 0;
        for (const QString& n : *names) {
            if (t->Terminated()) return;
            struct stat st {};
            if (::stat(QFile::encodeName(n).constData(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        }
        t->Synchronize([this, total] {
            if (FMediaFilesSpace <= 0) SetMediaFilesSpace(total);
            if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
        });
    };
    FFilesSpaceThread->Resume();
}

void TKvoSongsManager::RefreshMediaBrowser() {
    if (OnRefreshMediaBrowser) OnRefreshMediaBrowser(this);
}

void TKvoSongsManager::AddNotifiedFiles() {
    if (!FLocalMan) return;
    TUltraScanFrame* frame = FLocalMan->Frame.get();
    const QStringList names = frame->ChangedFiles;
    QString folder = frame->CurrentFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    auto full = [&](const QString& n) { return n.startsWith(QLatin1Char('/')) ? n : folder + n; };
    TKvoDirectoryItem* dir = (frame->Mode & TUltraScanFrame::smSubFolders)
                                 ? FLocalMan->MediaManager->Directories()->FindDirectoryByPath(folder)
                                 : nullptr;
    if (dir) {
        for (const QString& n : names) FileInFolder(dir, full(n), true);
    } else {
        for (const QString& n : names) AddFile(full(n), true);
    }
    SetDataModified(true);
    RefreshMediaBrowser();
}

TUltraLinkObject* TKvoSongsManager::GetCurrentGroup() {
    if (!FLocalMan) return nullptr;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    switch (LocalShowType) {
    case lstFolders: return m->Directories();
    case lstArtists: return m->Artists();
    case lstCombineAlbums: return m->CombineAlbums();
    case lstGenres: return m->Genres();
    case lstPlaylists: return m->Playlists();
    case lstMyHabits: return m->MyHabits();
    case lstSearch: return LocalSongSearcher.get();
    }
    return nullptr;
}

// ---- adding -----------------------------------------------------------------

void TKvoSongsManager::FileInFolder(TKvoDirectoryItem* Folder, const QString& FileName, bool FireInsert) {
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int i = Folder->IndexOfFileName(name);
    if (i < 0) return;
    TKvoFileItem* file = Folder->GetFile(i);
    if (file) AddSongOfFile(file, file->FileName(), FireInsert);
}

TKvoFileItem* TKvoSongsManager::AddFile(const QString& FileName, bool FireInsert) {
    if (!FLocalMan) return nullptr;
    if (QFileInfo(FileName).suffix().compare(QLatin1String("CUE"), Qt::CaseInsensitive) == 0)
        return AddCueSheet(FileName);
    TKvoFileItem* added = FLocalMan->AddFile(FileName);
    if (!added) return nullptr;
    TKvoDirectoryItem* folder = FLocalMan->MediaManager->Directories()->FindDirectoryByPath(FolderOf(FileName));
    if (!folder) return nullptr;
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int i = folder->IndexOfFileName(name);
    TKvoFileItem* file = i >= 0 ? folder->GetFile(i) : nullptr;
    if (file) AddSongOfFile(file, file->FileName(), FireInsert);
    SetDataModified(true);
    return file;
}

bool TKvoSongsManager::AddSongOfFile(TKvoFileItem* File, const QString& FileName, bool FireInsert) {
    if (!AlbumInfoPicked || !File || !FileReadable(FileName)) return false;
    SongGetter->SetFileName(FileName);
    SongGetter->NormalizeNames();
    return AddSongOfGetter(File, FireInsert);
}

bool TKvoSongsManager::AddSongOfGetter(TKvoFileItem* File, bool FireInsert) {
    FPresetArtistId = FPresetAlbumId = FPresetSongId = -1;
    TKvoSongItem* song = CreateSongFromGetter(File, SongGetter.get());
    if (!song) return false;
    song->AddTime = QDateTime::currentDateTime();
    if (FireInsert && OnInsertLocalFile) OnInsertLocalFile(this, song);
    SetMediaFilesSpace(FLocalMan->MediaManager->Files()->GetFilesSize());
    if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    return true;
}

TKvoSongItem* TKvoSongsManager::CreateSongFromGetter(TKvoFileItem* File, TKvoSongGetter* Getter) {
    if (!File || !Getter || !FLocalMan) return nullptr;
    Getter->FindOrAddArtistAndAlbum(FPresetArtistId, FPresetAlbumId);
    TKvoSongData* d = Getter->Data();
    if (d->ArtistId <= 0 || d->AlbumId <= 0) return nullptr;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoSongItem* song = nullptr;
    if (const int32_t id = FLocalMan->FindSongIdByTitle(d->SongName, d->ArtistId, d->AlbumId)) {
        song = m->Songs()->FindSongById(id);
        if (song) {
            d->SongId = id;
            song->SetFileId(File->FileId);
        }
    }
    if (!song) {
        TKvoArtistItem* artist = m->Artists()->FindArtistById(d->ArtistId);
        TKvoAlbumItem* album = m->Albums()->FindAlbumById(d->AlbumId);
        song = FLocalMan->AddSong(File, artist, FPresetSongId, d, album);
        if (song) {
            d->SongId = song->SongId;
            if (TKvoSongFrameData* fd = Getter->FrameData()) fd->AssignTo(&song->FrameData);
        }
    }
    File->SongId = song ? song->SongId : 0;
    return song;
}

TKvoFileItem* TKvoSongsManager::AddCueSheet(const QString& FileName) {
    TKvoCueFormat cue;
    cue.SetFileName(FileName);
    QString audio = cue.TargetPath();
    if (cue.TargetFileName.isEmpty()) {
        const QFileInfo info(FileName);
        audio = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ape");
    }
    if (audio.isEmpty() || !QFileInfo(audio).isFile()) return nullptr;
    TKvoFileItem* file = AddFile(audio, true);
    if (!file || !cue.Tracks || cue.Tracks->GetCount() == 0) return file;
    const int32_t fileId = file->FileId;
    for (int i = 0; i < cue.Tracks->GetCount(); ++i) {
        TKvoCueTrackItem* t = cue.Tracks->GetTrack(i);
        if (!t) continue;
        // The file item may have moved while songs were added: find it again.
        TKvoFileItem* f = FLocalMan->MediaManager->Files()->FindFileById(fileId);
        if (!f) break;
        SongGetter->SetFileName(QString());
        TKvoSongData* d = SongGetter->Data();
        d->Clear();
        d->ArtistName = t->Performer.isEmpty() ? cue.Performer : t->Performer;
        d->SongName = t->Title;
        d->AlbumName = cue.Title;
        d->ReleaseDate.clear();
        d->Genres.clear();
        FPresetArtistId = FPresetAlbumId = FPresetSongId = -1;
        TKvoSongItem* song = CreateSongFromGetter(f, SongGetter.get());
        if (!song) continue;
        song->SetIsCueTrack(1);
        song->CueStart = static_cast<int32_t>(t->TrackStart);
        // The last track plays to the end of the file (its CueEnd stays 0);
        // its length is the file's length minus its start when known (the
        // sheet reader gives it that end).
        const bool last = i == cue.Tracks->GetCount() - 1;
        song->CueEnd = last ? 0 : static_cast<int32_t>(t->TrackEnd);
        uint32_t end = t->TrackEnd;
        if (end == 0 && last && f->SongLength > 0) end = static_cast<uint32_t>(f->SongLength);
        song->SongLength = end > t->TrackStart ? static_cast<int32_t>(end - t->TrackStart) : 0;
    }
    SetDataModified(true);
    return FLocalMan->MediaManager->Files()->FindFileById(fileId);
}

void TKvoSongsManager::StopImportThread() {
    if (!FImportThread) return;
    if (FImportBatch) {
        {
            std::lock_guard lock(FImportBatch->Mutex);
            FImportBatch->Stopped = true;
            FImportBatch->Songs.clear();
        }
        FImportBatch->Room.notify_all();
    }
    FImportThread->Terminate();
    FImportThread->WaitFor();
    FImportThread.reset();
    FImportBatch.reset();
    // A batch stopped midway still tells the library page and ends its
    // bracket.
    if (!FImportEnded) {
        FImportEnded = true;
        if (FLocalMan) FLocalMan->FireScanDone();
    }
    if (FAllThreadPaused) ResumeAllThreads();
}

void TKvoSongsManager::ImportFilesThread(const QStringList* Files) {
    StartImport(Files ? *Files : QStringList(), QString());
}

void TKvoSongsManager::StartImport(const QStringList& Files, const QString& Folder) {
    StopImportThread();
    FilesImported = Files;
    // A folder is listed on the import thread: a large tree takes a while.
    const bool listing = !Folder.isEmpty();
    FImportEnded = FilesImported.isEmpty() && !listing;
    auto batch = std::make_shared<TImportBatch>();
    FImportBatch = batch;
    // The import thread reads with a getter of its own; the untitled names
    // come from the language tables here.
    auto getter = std::make_shared<TKvoSongGetter>();
    getter->FileNameDetected = SongGetter->FileNameDetected;
    getter->TakeUntitledNames();
    const QStringList files = FilesImported;
    // The drive scan waits for the whole batch.
    if (!files.isEmpty() || listing) PauseAllThreads();
    // At normal priority: the main thread adds what it reads, so an idle
    // reader starved by any busy process would hold the whole import back.
    FImportThread = std::make_unique<TUltraThread>();
    FImportThread->OnExecute = [this, batch, getter, files, Folder](TUltraThread* t) {
        auto post = [&](std::unique_lock<std::mutex>& lock) {
            const bool posted = std::exchange(batch->DrainPosted, true);
            lock.unlock();
            if (!posted) PostDrain(batch);
        };
        if (files.isEmpty() && Folder.isEmpty()) return;
        QStringList list = files;
        if (!Folder.isEmpty()) {
            TUltraDirectory dir;
            QString exts = TKvoFormats::AllExts();
            exts.remove(QLatin1Char('*'));
            dir.SetExtFilter(exts);
            dir.SetDirectory(Folder);  // lists the tree
            list = dir.Files;
            if (list.isEmpty()) {
                // Nothing to add: the bracket ends, no batch to report.
                std::unique_lock lock(batch->Mutex);
                batch->ReadDone = true;
                batch->Empty = true;
                post(lock);
                return;
            }
        }
        for (const QString& f : list) {
            if (t->Terminated()) return;
            TKvoReadSong song;
            // A sheet names its audio file: both are read where they are added.
            if (IsCueSheetName(f)) song.FileName = f;
            else getter->ReadSong(f, song);
            std::unique_lock lock(batch->Mutex);
            batch->Room.wait(lock, [&] {
                return batch->Songs.size() < kImportReadAhead || batch->Stopped || t->Terminated();
            });
            if (batch->Stopped || t->Terminated()) return;
            batch->Songs.push_back(std::move(song));
            post(lock);
        }
        std::unique_lock lock(batch->Mutex);
        if (batch->Stopped || t->Terminated()) return;
        batch->ReadDone = true;
        post(lock);
    };
    FImportThread->Resume();
}

void TKvoSongsManager::PostDrain(const std::shared_ptr<TImportBatch>& Batch) {
    std::weak_ptr<TImportBatch> weak = Batch;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this, weak] {
            if (std::shared_ptr<TImportBatch> b = weak.lock()) DrainImport(b);
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::DrainImport(const std::shared_ptr<TImportBatch>& Batch) {
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        // A handler called while adding may have stopped or replaced the batch.
        if (Batch != FImportBatch || Batch->Stopped) return;
        if (FSnapshot) {
            // A save is being taken: the adding goes on when it is.
            FDrainHeld = true;
            return;
        }
        TKvoReadSong song;
        {
            std::lock_guard lock(Batch->Mutex);
            if (Batch->Songs.empty()) {
                if (Batch->ReadDone) break;
                Batch->DrainPosted = false;
                return;
            }
            song = std::move(Batch->Songs.front());
            Batch->Songs.pop_front();
        }
        Batch->Room.notify_one();
        try {
            AddReadFile(song);
        } catch (const std::exception& e) {
            // An error ends the batch, as it ends an import run; the scan
            // goes on.
            qWarning("Import: %s", e.what());
            {
                std::lock_guard lock(Batch->Mutex);
                Batch->Stopped = true;
                Batch->Songs.clear();
            }
            Batch->Room.notify_all();
            if (FImportThread) FImportThread->Terminate();
            ResumeAllThreads();
            return;
        }
        if (turn.elapsed() >= kImportTurnMs) {
            // The rest in a later turn, after the events that waited.
            PostDrain(Batch);
            return;
        }
    }
    FImportEnded = true;
    if (FLocalMan && !Batch->Empty) FLocalMan->FireScanDone();
    // Unless the scan-done handler began another import.
    if (Batch == FImportBatch) ResumeAllThreads();
}

void TKvoSongsManager::AddReadFile(const TKvoReadSong& Song) {
    FImportFileName = Song.FileName;
    if (!FLocalMan) return;
    if (IsCueSheetName(Song.FileName)) {
        AddCueSheet(Song.FileName);
        return;
    }
    // The import thread found the file readable and sized it: nothing is
    // asked of the disk here.
    if (!Song.Readable) return;
    const TKvoFileFacts facts{Song.FileSize, Song.SongType};
    TKvoFileItem* file = FLocalMan->AddFile(Song.FileName, &facts);
    if (!file) return;
    if (file->FileName() == Song.FileName) {
        if (AlbumInfoPicked && Song.Readable) {
            SongGetter->LoadReadSong(Song);
            AddSongOfGetter(file, true);
        }
    } else {
        // The folder knows the file under another spelling: read it as
        // AddFile would.
        AddSongOfFile(file, file->FileName(), true);
    }
    SetDataModified(true);
}

void TKvoSongsManager::ImportFolder(const QString& Folder) {
    if (Folder.isEmpty()) {
        ImportFilesThread(nullptr);
        return;
    }
    StartImport(QStringList(), Folder);
}

int TKvoSongsManager::HandleFoundFile(const QString& FileName) {
    if (!FLocalMan) return 0;
    if (FSnapshot) {
        // A save is being taken: the file is handled when it is.
        FHeldFoundFiles << FileName;
        return 0;
    }
    TKvoFormat f;
    f.SetExtension(QFileInfo(FileName).suffix());
    if (f.Found && f.IsPlaylist()) {
        ImportPlaylistFile(FileName);
        return 0;
    }
    if (IsPictureName(FileName)) {
        AssignFolderPictures(FileName, true);
        return 0;
    }
    if (!f.Found) return 0;
    if (FLocalMan->MediaManager->Files()->IndexOfFileName(FileName) >= 0) return 0;
    AddFile(FileName, true);
    AssignFolderPictures(FileName, false);
    return 1;
}

QString TKvoSongsManager::GetUntitledPlaylistName() {
    const QString pattern = LocalGlobalText(QStringLiteral("UntitledPlaylistTitle"));
    TKvoAllPlaylistsLinks* lists = FLocalMan->MediaManager->Playlists();
    for (int n = 1;; ++n) {
        const QString name = pattern.arg(n);
        if (lists->IndexOfPlaylistName(name) < 0) return name;
    }
}

void TKvoSongsManager::ImportPlaylistFile(const QString& FileName) {
    if (!FLocalMan) return;
    TKvoFormats formats;
    formats.SetFileName(FileName);
    TKvoPlaylistFormat* p = formats.Playlist();
    if (!p) return;
    if (p->FileName().isEmpty()) p->SetFileName(FileName);
    if (!p->LoadEntries() || p->GetEntryCount() == 0) return;
    QString name = QFileInfo(FileName).completeBaseName();
    if (name.isEmpty()) name = GetUntitledPlaylistName();
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoPlaylistItems* list = m->NewPlaylist();
    list->Rename(name);
    TKvoPlaylistItems* added = m->Playlists()->GetPlaylist(m->Playlists()->AddPlaylist(list));
    if (!added) return;
    for (int i = 0; i < p->GetEntryCount(); ++i) {
        const QString path = p->GetEntry(i)->FileName;
        if (!FileReadable(path)) continue;
        const int at = m->Files()->IndexOfFileName(path);
        TKvoFileItem* file = at >= 0 ? m->Files()->GetFile(at) : AddFile(path, true);
        if (!file) continue;
        TKvoPlaylistItem* e = added->NewItem();
        e->SongItem()->SetSongId(file->SongId);
        added->AddItem(e);
    }
    SetDataModified(true);
}

void TKvoSongsManager::LinkDownloadedFile(TKvoSongItem* Song, const QString& FileName) {
    if (!Song || !Song->IsOnlineSong || Song->OnlineData()->Downloaded || !FLocalMan) return;
    if (!FileReadable(FileName)) return;
    TKvoAllFileLinks* files = FLocalMan->MediaManager->Files();
    const int at = files->IndexOfFileName(FileName);
    TKvoFileItem* file = at >= 0 ? files->GetFile(at) : FLocalMan->AddFile(FileName);
    if (!file) return;
    Song->SetFileId(file->FileId);
    Song->OnlineData()->Downloaded = true;
    SetDataModified(true);
}

// ---- pictures ---------------------------------------------------------------

void TKvoSongsManager::LoadAlbumArtPictures() {
    FPendingAlbumPictures.clear();
    QFile f(AppPath() + QLatin1String(kPicturesFile));
    if (!f.open(QIODevice::ReadOnly)) return;
    for (QString l : TextCodec::DecodeTextFile(f.readAll()).split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        if (!l.isEmpty()) FPendingAlbumPictures << l;
    }
}

TKvoDataFileImage TKvoSongsManager::AlbumArtPicturesImage() const {
    TKvoDataFileImage image{AppPath() + QLatin1String(kPicturesFile), {}, FPendingAlbumPictures.isEmpty()};
    QStringList sorted = FPendingAlbumPictures;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& p : sorted) image.Bytes += TextCodec::ToAnsi(p) + "\r\n";
    return image;
}

void TKvoSongsManager::SaveAlbumArtPictures() {
    const TKvoDataFileImage image = AlbumArtPicturesImage();
    if (image.Remove) {
        QFile::remove(image.FileName);
        return;
    }
    QSaveFile f(image.FileName);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(image.Bytes);
    f.commit();
}

bool TKvoSongsManager::SetAlbumCover(TKvoAlbumItem* Album, const QString& PictureFile) {
    if (!Album || !FLocalMan) return false;
    Album->SetCoverFileName(PictureFile);
    Album->SetCoverLoaded(false);
    TKvoAllCombineAlbumLinks* c = FLocalMan->MediaManager->CombineAlbums();
    const int i = c->IndexOfAlbumName(Album->AlbumName());
    if (i >= 0) {
        c->GetCombineAlbum(i)->SetCoverFileName(PictureFile);
        c->GetCombineAlbum(i)->SetCoverLoaded(false);
    }
    return true;
}

bool TKvoSongsManager::CoverStep(const QString& Picture, bool Remember) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoDirectoryItem* folder = m->Directories()->FindDirectoryByPath(FolderOf(Picture));
    if (!folder || folder->GetFileCount() == 0) {
        if (Remember) {
            const QString dir = FolderOf(Picture);
            bool present = false;
            for (const QString& p : FPendingAlbumPictures) present = present || FolderOf(p) == dir;
            if (!present) FPendingAlbumPictures << Picture;
        }
        return false;
    }
    bool any = false;
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        TKvoFileItem* file = folder->GetFile(i);
        TKvoSongItem* song = file ? file->GetSongItem() : nullptr;
        TKvoAlbumItem* album = song ? song->GetAlbumItem() : nullptr;
        if (album && !album->HasCover() && SetAlbumCover(album, Picture)) any = true;
    }
    RefreshMediaBrowser();
    SetDataModified(true);
    return any;
}

void TKvoSongsManager::AssignFolderPictures(const QString& FileName, bool IsPicture) {
    if (!FLocalMan) return;
    const QString folder = FolderOf(FileName);
    if (folder.compare(FLastPictureFolder, Qt::CaseInsensitive) != 0) FPendingAlbumPictures.clear();
    if (IsPicture) {
        CoverStep(FileName, true);
    } else {
        for (int i = FPendingAlbumPictures.size() - 1; i >= 0; --i)
            if (CoverStep(FPendingAlbumPictures[i], false)) FPendingAlbumPictures.removeAt(i);
    }
    FLastPictureFolder = folder;
}

// ---- editing and removing ---------------------------------------------------

void TKvoSongsManager::Paused(const std::function<void()>& Edit) {
    PauseAllThreads();
    try {
        Edit();
    } catch (...) {
        ResumeAllThreads();
        throw;
    }
    ResumeAllThreads();
    SetDataModified(true);
}

void TKvoSongsManager::RenameSong(TKvoSongItem* Song, const QString& Title) {
    if (!Song || !FLocalMan) return;
    const int32_t id = Song->SongId;
    Paused([&] { FLocalMan->RenameSongById(id, Title); });
    RefreshMediaBrowser();
}

void TKvoSongsManager::RenameArtistTitle(TKvoArtistItem* Artist, const QString& Name) {
    if (!Artist || !FLocalMan) return;
    const int32_t id = Artist->ArtistId;
    Paused([&] { FLocalMan->RenameArtistById(id, Name); });
}

void TKvoSongsManager::RenameAlbumTitle(TKvoAlbumItem* Album, const QString& Name) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Paused([&] { FLocalMan->RenameAlbumById(id, Name); });
}

bool TKvoSongsManager::RenameArtist(TKvoArtistItem* Artist, const QString& Name) {
    if (!Artist || Name.isEmpty() || !FLocalMan) return false;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int i = m->Artists()->IndexOfArtistName(Name, aitNone);
    TKvoArtistItem* other = i >= 0 ? m->Artists()->GetArtist(i) : nullptr;
    if (!other || other == Artist) {
        RenameArtistTitle(Artist, Name);
        return true;
    }
    const int32_t id = Artist->ArtistId;
    // Songs by id: a move can free the album a pointer came from.
    std::vector<int32_t> songs;
    for (int a = 0; a < Artist->GetAlbumCount(); ++a) {
        auto* ref = static_cast<TKvoRefAlbumItem*>(Artist->GetItem(a));
        if (TKvoAlbumItem* album = ref ? ref->GetAlbumItem() : nullptr)
            for (int k = 0; k < album->GetSongCount(); ++k)
                if (TKvoSongItem* s = album->GetSong(k)) songs.push_back(s->SongId);
    }
    Paused([&] {
        for (int32_t sid : songs) {
            TKvoSongItem* s = m->Songs()->FindSongById(sid);
            if (!s) continue;
            QString album;
            s->GetAlbumName(album);
            MoveSongTo(s, Name, album);
        }
        // Songs the other artist's albums refused keep this artist.
        if (TKvoArtistItem* left = m->Artists()->FindArtistById(id); left && left->SongCount() == 0) DeleteArtistCore(id);
    });
    return true;
}

bool TKvoSongsManager::RenameAlbum(TKvoArtistItem* Artist, TKvoAlbumItem* Album, const QString& Name) {
    if (!Artist || !Album || Name.isEmpty() || !FLocalMan) return false;
    const int i = Artist->IndexOfAlbumName(Name);
    TKvoAlbumItem* other = i >= 0 ? Artist->GetAlbum(i) : nullptr;
    if (!other || other == Album) {
        RenameAlbumTitle(Album, Name);
        return true;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int32_t id = Album->AlbumId;
    const QString artistName = Artist->ArtistName();
    std::vector<int32_t> songs;
    for (int k = 0; k < Album->GetSongCount(); ++k)
        if (TKvoSongItem* s = Album->GetSong(k)) songs.push_back(s->SongId);
    Paused([&] {
        for (int32_t sid : songs)
            if (TKvoSongItem* s = m->Songs()->FindSongById(sid)) MoveSongTo(s, artistName, Name);
        if (TKvoAlbumItem* left = m->Albums()->FindAlbumById(id); left && left->GetSongCount() == 0)
            DeleteAlbumCore(id, false);
    });
    return true;
}

void TKvoSongsManager::MoveSongTo(TKvoSongItem* Song, const QString& ArtistName, const QString& AlbumName) {
    if (!Song || !FLocalMan) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int32_t songId = Song->SongId;
    const int32_t oldArtistId = Song->ArtistId(), oldAlbumId = Song->AlbumId();
    QString oldAlbumName;
    Song->GetAlbumName(oldAlbumName);
    TKvoAlbumItem* oldAlbum = m->Albums()->FindAlbumById(oldAlbumId);

    TKvoSongData data;
    data.ArtistName = ArtistName;
    data.AlbumName = AlbumName;
    if (m->Artists()->IndexOfArtistName(ArtistName, aitNone) < 0) FLocalMan->AddArtist(&data, aitLocalFile, 0);
    const int ai = m->Artists()->IndexOfArtistName(ArtistName, aitNone);
    TKvoArtistItem* artist = ai >= 0 ? m->Artists()->GetArtist(ai) : nullptr;
    if (!artist) return;
    const int bi = artist->IndexOfAlbumName(AlbumName);
    TKvoAlbumItem* album = bi >= 0 ? artist->GetAlbum(bi) : nullptr;
    if (!album) {
        data.ArtistId = artist->ArtistId;
        if (oldAlbum) {
            data.Genres = oldAlbum->Genres;
            data.ReleaseDate = oldAlbum->ReleaseDate.toString(QStringLiteral("yyyy-MM-dd"));
        }
        album = FLocalMan->AddAlbum(&data, 0);
        if (!album) return;
        if (oldAlbum) album->ReleaseDate = oldAlbum->ReleaseDate;
    }
    if (artist->ArtistId == oldArtistId && album->AlbumId == oldAlbumId) return;
    // The target album keeps one song per title: a song it would refuse
    // stays where it is rather than being dropped from every album.
    const int same = album->IndexOfSongTitle(Song->Title());
    if (same >= 0 && album->GetSong(same) != Song) return;

    data.ArtistId = artist->ArtistId;
    data.AlbumId = album->AlbumId;
    data.SongName = Song->Title();
    data.SongType = Song->SongType;
    data.SongLength = static_cast<uint32_t>(std::max(0, Song->SongLength));
    data.Genres = Song->Genres;
    data.SongId = songId;
    // Without its file item the song could not be filed anew: it stays.
    TKvoFileItem* file = m->Files()->FindFileById(Song->FileId());
    if (!file) return;
    FLocalMan->AddSong(file, artist, songId, &data, album);
    if (album->IndexOfSongId(songId) < 0) return;
    const bool albumNameChanged = KvoSortKey(oldAlbumName) != KvoSortKey(album->AlbumName());
    if (album->AlbumId != oldAlbumId) {
        // The combined album of the old name is also the new one's when
        // only the artist changed: the song stays in it then.
        if (albumNameChanged) {
            TKvoAllCombineAlbumLinks* combined = m->CombineAlbums();
            const int ci = combined->IndexOfAlbumName(oldAlbumName);
            if (ci >= 0) {
                TKvoCombineAlbumItem* c = combined->GetCombineAlbum(ci);
                const int k = c->IndexOfSongTitleAndType(Song->Title(), Song->SongType);
                if (k >= 0) c->Delete(k);
            }
        }
        if (oldAlbum) {
            const int k = oldAlbum->IndexOfSongTitleAndType(Song->Title(), Song->SongType);
            if (k >= 0) oldAlbum->Delete(k);
        }
    }
    Song->SetArtistId(artist->ArtistId);
    Song->SetAlbumId(album->AlbumId);

    // Clean-up, each found again by id and removed only when empty (with
    // the before-delete events, so the views drop them first).
    if (TKvoAlbumItem* a = m->Albums()->FindAlbumById(oldAlbumId); a && a->GetSongCount() == 0)
        FLocalMan->DeleteAlbum(oldAlbumId);
    if (TKvoArtistItem* a = m->Artists()->FindArtistById(oldArtistId); a && oldArtistId != artist->ArtistId) {
        for (int i = a->GetCount() - 1; i >= 0; --i) {
            auto* ref = static_cast<TKvoRefAlbumItem*>(a->GetItem(i));
            TKvoAlbumItem* al = ref ? ref->GetAlbumItem() : nullptr;
            if (!al) a->Delete(i);
        }
        if (a->GetAlbumCount() == 0) FLocalMan->DeleteArtist(oldArtistId);
    }
    if (albumNameChanged) {
        TKvoAllCombineAlbumLinks* combined = m->CombineAlbums();
        const int ci = combined->IndexOfAlbumName(oldAlbumName);
        if (ci >= 0 && combined->GetCombineAlbum(ci)->SongCount() == 0) combined->Delete(ci);
    }
}

int TKvoSongsManager::SetSongRate(TKvoSongItem* Song, int32_t Rate) {
    if (!Song || Song->Rate == Rate) return 0;
    Song->Rate = Rate;
    return 1;
}

void TKvoSongsManager::DeleteSongCore(int32_t SongId, bool KeepAlbum) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoSongItem* song = m->Songs()->FindSongById(SongId);
    if (!song) return;
    const int32_t albumId = song->AlbumId(), artistId = song->ArtistId(), fileId = song->FileId();
    // The file goes only when no other song uses it: one CUE track never
    // takes the sheet's audio file with it.
    bool shared = false;
    for (int i = 0; i < m->Songs()->SongCount() && !shared; ++i) {
        TKvoSongItem* other = m->Songs()->GetSong(i);
        shared = other != song && other->FileId() == fileId;
    }
    if (fileId > 0 && !shared) DeleteFileCore(fileId);
    FLocalMan->DeleteSong(SongId);
    if (KeepAlbum) return;
    TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
    TKvoAlbumItem* album = artist ? artist->FindAlbumById(albumId) : nullptr;
    if (album && album->GetSongCount() == 0) DeleteAlbumCore(albumId, false);
}

void TKvoSongsManager::DeleteFileCore(int32_t FileId) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoFileItem* file = m->Files()->FindFileById(FileId);
    if (!file) return;
    const int32_t dirId = file->DirId;
    if (DelSongWhenDelFile) {
        std::vector<int32_t> ids;
        m->GetSongIdsOfFile(FileId, ids);
        for (int32_t id : ids) {
            TKvoSongItem* s = m->Songs()->FindSongById(id);
            if (!s) continue;
            const int32_t albumId = s->AlbumId(), artistId = s->ArtistId();
            FLocalMan->DeleteSong(id);
            TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
            TKvoAlbumItem* album = artist ? artist->FindAlbumById(albumId) : nullptr;
            if (album && album->GetSongCount() == 0) DeleteAlbumCore(albumId, false);
        }
    }
    FLocalMan->DeleteFile(FileId);
    if (!DelDirectoryIfFileNull) return;
    TKvoDirectoryItem* dir = m->Directories()->FindDirectoryById(dirId);
    if (dir && dir->GetFileCount() == 0) FLocalMan->DeleteDirectory(dirId);
}

void TKvoSongsManager::DeleteAlbumCore(int32_t AlbumId, bool KeepArtist) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoAlbumItem* album = m->Albums()->FindAlbumById(AlbumId);
    if (!album) return;
    const int32_t artistId = album->ArtistId();
    while ((album = m->Albums()->FindAlbumById(AlbumId)) && album->GetCount() > 0) {
        auto* ref = static_cast<TKvoRefSongItem*>(album->GetItem(0));
        const int32_t songId = ref->SongId();
        const int before = album->GetCount();
        DeleteSongCore(songId, true);
        album = m->Albums()->FindAlbumById(AlbumId);
        if (album && album->GetCount() == before) album->Delete(0);  // a song that is gone
    }
    FLocalMan->DeleteAlbum(AlbumId);
    if (KeepArtist) return;
    TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
    if (artist && artist->GetAlbumCount() == 0) DeleteArtistCore(artistId);
}

void TKvoSongsManager::DeleteArtistCore(int32_t ArtistId) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoArtistItem* artist = nullptr;
    while ((artist = m->Artists()->FindArtistById(ArtistId)) && artist->GetCount() > 0) {
        const int32_t albumId = static_cast<TKvoRefAlbumItem*>(artist->GetItem(0))->AlbumId();
        const int before = artist->GetCount();
        DeleteAlbumCore(albumId, true);
        artist = m->Artists()->FindArtistById(ArtistId);
        if (artist && artist->GetCount() == before) artist->Delete(0);  // an album that is gone
    }
    FLocalMan->DeleteArtist(ArtistId);
}

void TKvoSongsManager::DeleteSong(TKvoSongItem* Song, bool KeepAlbum) {
    if (!Song || !FLocalMan) return;
    const int32_t id = Song->SongId;
    Paused([&] { DeleteSongCore(id, KeepAlbum); });
}

void TKvoSongsManager::DeleteAlbum(TKvoAlbumItem* Album, bool KeepArtist) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Paused([&] { DeleteAlbumCore(id, KeepArtist); });
}

void TKvoSongsManager::DeleteArtist(TKvoArtistItem* Artist) {
    if (!Artist || !FLocalMan) return;
    const int32_t id = Artist->ArtistId;
    Paused([&] { DeleteArtistCore(id); });
}

void TKvoSongsManager::DeleteDirectory(TKvoDirectoryItem* Folder) {
    if (!Folder || !FLocalMan) return;
    const int32_t id = Folder->DirId;
    Paused([&] { FLocalMan->DeleteDirectory(id); });
}

void TKvoSongsManager::DeleteFileItem(TKvoFileItem* File) {
    if (!File || !FLocalMan) return;
    const int32_t id = File->FileId;
    Paused([&] { DeleteFileCore(id); });
    RefreshMediaBrowser();
}

void TKvoSongsManager::DeleteCombineAlbum(TKvoCombineAlbumItem* Album) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Paused([&] { FLocalMan->DeleteCombineAlbumById(id); });
}

void TKvoSongsManager::RemoveMissingFiles() {
    if (!FLocalMan) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoAllFileLinks* files = m->Files();
    const DriveTable::Table table = DriveTable::Read();
    std::vector<int32_t> missing;
    for (int i = files->GetFileCount() - 1; i >= 0; --i) {
        TKvoFileItem* f = files->GetFile(i);
        const QString name = f->FileName();
        if (QFileInfo(FolderOf(name)).isDir() && QFileInfo(name).isFile()) continue;
        // The songs of a volume that is not mounted now wait for it; a
        // folder missing from a mounted volume is gone.
        if (table.OnUnmountedVolume(name)) continue;
        missing.push_back(f->FileId);
    }
    if (missing.empty()) return;
    // A song whose file is gone can never play again: it goes with its
    // file (and its album and artist when they are left empty), whatever
    // the file deletion does with songs elsewhere.
    Paused([&] {
        std::vector<int32_t> songs;
        for (int32_t id : missing) {
            songs.clear();
            m->GetSongIdsOfFile(id, songs);
            for (int32_t s : songs) DeleteSongCore(s, false);
            DeleteFileCore(id);
        }
    });
    RefreshMediaBrowser();
}

void TKvoSongsManager::ClearLibrary() {
    if (!FLocalMan) return;
    StopScan();
    QFile::remove(AppPath() + QStringLiteral("DatabaseSongsCache.dat"));
    LocalSongSearcher->Stop();
    LocalSongSearcher->ClearResults();
    FLocalMan->ClearLibrary();
    SetDataModified(true);
}

void TKvoSongsManager::RescanLibrary() {
    if (!FLocalMan) return;
    StopScan();
    SetMediaFilesSpace(0);
    if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    FLocalMan->QuickSearched = false;
    FLocalMan->MyComputerScanned = false;
    FLocalMan->SetLastPath(QString());
    FLocalMan->SetSkipLast(false);
    FLocalMan->StartScan();
}

void TKvoSongsManager::ExploreFolder(const QString& Folder) { DesktopShell::OpenFolder(Folder); }

void TKvoSongsManager::SelectFileInExplorer(const QString& FileName) { DesktopShell::ShowInFileManager(FileName); }
