#include "library/kvosongsimporter.h"

#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "foundation/ultradirectory.h"
#include "platform/turnwork.h"

#include "foundation/ultrautils.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace {

// Records the import thread may read ahead of the main thread: a bound on
// the memory a long import holds.
constexpr size_t kImportReadAhead = 256;
// How long one turn of the main thread adds imported files before the
// event loop runs again: well under what a user notices as a stall.
constexpr qint64 kImportTurnMs = 12;

std::atomic<void (*)(const QString&)> g_importBeforeRead{nullptr};

void BeforeImportRead(const QString& FileName) {
    if (auto* hook = g_importBeforeRead.load()) hook(FileName);
}

}  // namespace

void TKvoSongsImporter::SetBeforeReadForTesting(void (*Hook)(const QString&)) { g_importBeforeRead.store(Hook); }

bool IsCueSheetName(const QString& FileName) {
    return FileName.endsWith(QLatin1String(".CUE"), Qt::CaseInsensitive) &&
           FileName.lastIndexOf(QLatin1Char('/')) < FileName.size() - 4;
}

bool IsPlaylistName(const QString& FileName) {
    TKvoFormat format;
    format.SetExtension(QFileInfo(FileName).suffix());
    return format.Found && format.IsPlaylist();
}

// The records the import thread has read and the main thread has not added
// yet, in the order of the list.
struct TKvoSongsImporter::TBatch {
    std::mutex Mutex;
    // The import thread waits here while it is too far ahead.
    std::condition_variable Room;
    std::deque<TKvoImportRecord> Songs;
    bool ReadDone = false;     // every file of the list was read
    bool Empty = false;        // the folder listed had no file to add
    bool Stopped = false;      // the batch was given up
    bool DrainPosted = false;  // a turn of adding is queued
    // The playlist whose rest is dropped (EndPlaylist); read by the import
    // thread between entries.
    std::atomic<uint32_t> EndedList{0};
    // The importer the turns add for (main thread only); none once the
    // batch was given up, so a turn queued before never reaches it.
    TKvoSongsImporter* Owner = nullptr;
};

TKvoSongsImporter::TKvoSongsImporter(QObject* Context) : FContext(Context) {}

TKvoSongsImporter::~TKvoSongsImporter() {
    // Stopped without the batch's end events: the owner is going.
    if (!FThread) return;
    EndThread();
}

void TKvoSongsImporter::EndThread() {
    if (FBatch) {
        {
            std::lock_guard lock(FBatch->Mutex);
            FBatch->Stopped = true;
            FBatch->Songs.clear();
        }
        FBatch->Owner = nullptr;
        FBatch->Room.notify_all();
    }
    FThread->Terminate();
    // The thread stops between two files; one file that takes long to read
    // (a slow device, a hostile tag) must not hold the caller, a quit least
    // of all. Let go, the thread touches only what it owns (its batch, its
    // getter, the thread object, freed once it ends) and queues nothing more.
    if (!FThread->wait(QDeadlineTimer(kStopWaitMs))) {
        qWarning("Import: the file being read is let go");
        TUltraThread* thread = FThread.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    FThread.reset();
}

void TKvoSongsImporter::TellDone() {
    if (FPlaylistBatch) {
        if (PlaylistDone) PlaylistDone();
    } else if (BatchDone) {
        BatchDone();
    }
}

void TKvoSongsImporter::Stop() {
    FPending.clear();
    if (!FThread) return;
    EndThread();
    FBatch.reset();
    // A batch stopped midway still tells the library page and ends its
    // bracket.
    if (!FEnded) {
        FEnded = true;
        TellDone();
    }
    if (Resume) Resume();
}

void TKvoSongsImporter::Start(const QStringList& Files, const QString& Folder, std::shared_ptr<TKvoSongGetter> Getter) {
    const bool adds = !Files.isEmpty() || !Folder.isEmpty();
    if (!FEnded && FPlaylistBatch) {
        // A playlist the library met is being imported: the user's import
        // follows it, in place of any import of the user's queued before.
        std::erase_if(FPending, [](const TPending& p) { return !p.Playlist; });
        if (adds) FPending.push_back(TPending{Files, Folder, std::move(Getter), false});
        return;
    }
    const bool had = FThread != nullptr;
    if (had) {
        EndThread();
        FBatch.reset();
        if (!FEnded) {
            FEnded = true;
            TellDone();
        }
    }
    if (!adds) {
        // Nothing to add: the playlists queued go on, or the bracket ends.
        if (!BeginNext() && had && Resume) Resume();
        return;
    }
    // The bracket of the batch stopped goes on around this one.
    Begin(TPending{Files, Folder, std::move(Getter), false});
}

void TKvoSongsImporter::QueuePlaylist(const QString& FileName, std::shared_ptr<TKvoSongGetter> Getter) {
    TPending next{QStringList{FileName}, QString(), std::move(Getter), true};
    if (!Idle()) {
        FPending.push_back(std::move(next));
        return;
    }
    if (FThread) EndThread();
    FBatch.reset();
    Begin(next);
}

bool TKvoSongsImporter::BeginNext() {
    if (FPending.empty()) return false;
    const TPending next = std::move(FPending.front());
    FPending.pop_front();
    // The thread of the batch before has read all it had.
    if (FThread) EndThread();
    FBatch.reset();
    Begin(next);
    return true;
}

void TKvoSongsImporter::Begin(const TPending& Next) {
    const QStringList& Files = Next.Files;
    const QString& Folder = Next.Folder;
    const std::shared_ptr<TKvoSongGetter>& Getter = Next.Getter;
    FPlaylistBatch = Next.Playlist;
    // A folder is listed on the import thread: a large tree takes a while.
    const bool listing = !Folder.isEmpty();
    FEnded = Files.isEmpty() && !listing;
    auto batch = std::make_shared<TBatch>();
    batch->Owner = this;
    FBatch = batch;
    // The drive scan waits for the whole batch.
    if (!Files.isEmpty() || listing) Pause();
    // At normal priority: the main thread adds what it reads, so an idle
    // reader starved by any busy process would hold the whole import back.
    FThread = std::make_unique<TUltraThread>();
    // The body never touches the importer: it may outlive it (see EndThread).
    QObject* context = FContext;
    FThread->OnExecute = [context, batch, Getter, Files, Folder](TUltraThread* t) {
        // Queues a turn of adding unless one is queued or the batch was
        // given up (under the lock: a stop after it queues nothing).
        auto post = [&](std::unique_lock<std::mutex>& lock) {
            if (!batch->Stopped && !std::exchange(batch->DrainPosted, true)) PostDrain(context, batch);
            lock.unlock();
        };
        // Hands one record to the main thread; false once the batch stops.
        auto push = [&](TKvoImportRecord&& record) {
            std::unique_lock lock(batch->Mutex);
            batch->Room.wait(lock, [&] {
                return batch->Songs.size() < kImportReadAhead || batch->Stopped || t->Terminated();
            });
            if (batch->Stopped || t->Terminated()) return false;
            // An entry of a playlist ended while it was read is dropped.
            if (record.Kind == TKvoImportRecord::irPlaylistEntry && record.List == batch->EndedList) return true;
            batch->Songs.push_back(std::move(record));
            post(lock);
            return true;
        };
        // A playlist's entries are read here as the songs of the list are,
        // so a list of any length costs the main thread only its adding.
        uint32_t lists = 0;
        auto readPlaylist = [&](const QString& FileName) {
            TKvoFormats formats;
            formats.SetFileName(FileName);
            TKvoPlaylistFormat* p = formats.Playlist();
            if (!p) return true;
            if (p->FileName().isEmpty()) p->SetFileName(FileName);
            if (!p->LoadEntries() || p->GetEntryCount() == 0) return true;
            TKvoImportRecord head;
            head.Kind = TKvoImportRecord::irPlaylist;
            head.Song.FileName = FileName;
            const uint32_t list = head.List = ++lists;
            if (!push(std::move(head))) return false;
            QSet<QString> read;
            for (int i = 0; i < p->GetEntryCount(); ++i) {
                if (t->Terminated()) return false;
                if (batch->EndedList == list) return true;
                const QString path = p->GetEntry(i)->FileName;
                // A playlist listed in a playlist is no song of it (and one
                // that lists itself would be read without end).
                if (IsPlaylistName(path)) continue;
                TKvoImportRecord entry;
                entry.Kind = TKvoImportRecord::irPlaylistEntry;
                entry.List = list;
                if (IsCueSheetName(path) || read.contains(path)) {
                    // A sheet is read where it is added; a file read for an
                    // earlier entry is only checked.
                    entry.ReadBefore = !IsCueSheetName(path);
                    entry.Song.FileName = path;
                    entry.Song.Readable = FileReadable(path);
                } else {
                    read.insert(path);
                    BeforeImportRead(path);
                    Getter->ReadSong(path, entry.Song);
                }
                if (!entry.Song.Readable) continue;
                if (!push(std::move(entry))) return false;
            }
            return true;
        };
        if (Files.isEmpty() && Folder.isEmpty()) return;
        QStringList list = Files;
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
            if (IsPlaylistName(f)) {
                if (!readPlaylist(f)) return;
                continue;
            }
            TKvoImportRecord record;
            // A sheet names its audio file: it is read where it is added.
            if (IsCueSheetName(f)) {
                record.Song.FileName = f;
            } else {
                BeforeImportRead(f);
                Getter->ReadSong(f, record.Song);
            }
            if (!push(std::move(record))) return;
        }
        std::unique_lock lock(batch->Mutex);
        if (batch->Stopped || t->Terminated()) return;
        batch->ReadDone = true;
        post(lock);
    };
    FThread->Resume();
}

void TKvoSongsImporter::Release() {
    if (std::exchange(FHeld, false) && FBatch) PostDrain(FContext, FBatch);
}

void TKvoSongsImporter::EndPlaylist(uint32_t List) {
    if (!FBatch || List == 0) return;
    {
        std::lock_guard lock(FBatch->Mutex);
        FBatch->EndedList = List;
        std::erase_if(FBatch->Songs, [List](const TKvoImportRecord& r) {
            return r.Kind == TKvoImportRecord::irPlaylistEntry && r.List == List;
        });
    }
    // The reader may be waiting for the room these took.
    FBatch->Room.notify_all();
}

void TKvoSongsImporter::PostDrain(QObject* Context, const std::shared_ptr<TBatch>& Batch) {
    std::weak_ptr<TBatch> weak = Batch;
    QMetaObject::invokeMethod(
        Context,
        [weak] {
            std::shared_ptr<TBatch> b = weak.lock();
            if (b && b->Owner) b->Owner->Drain(b);
        },
        Qt::QueuedConnection);
}

void TKvoSongsImporter::Drain(const std::shared_ptr<TBatch>& Batch) {
    QElapsedTimer turn;
    turn.start();
    int added = 0;
    const auto count = qScopeGuard([this, &added] { FMostInATurn = std::max(FMostInATurn, added); });
    for (;;) {
        // A handler called while adding may have stopped or replaced the batch.
        if (Batch != FBatch || Batch->Stopped) return;
        if (Held && Held()) {
            // A save is being taken: the adding goes on when it is.
            FHeld = true;
            return;
        }
        TKvoImportRecord song;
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
        TurnWork::Count();
        try {
            ++added;
            Add(song);
        } catch (const std::exception& e) {
            // An error ends the batch, as it ends an import run; the scan
            // goes on.
            qWarning("Import: %s", e.what());
            {
                std::lock_guard lock(Batch->Mutex);
                Batch->Stopped = true;
                Batch->Songs.clear();
            }
            Batch->Owner = nullptr;
            Batch->Room.notify_all();
            if (FThread) FThread->Terminate();
            FEnded = true;
            TellDone();
            // The batches queued behind it go on (unless the handler began
            // another import).
            if (Batch == FBatch && !BeginNext()) Resume();
            return;
        }
        TurnWork::Looked();
        if (added >= kTurnRecords || turn.elapsed() >= kImportTurnMs) {
            // The rest in a later turn, after the events that waited.
            PostDrain(FContext, Batch);
            return;
        }
    }
    FEnded = true;
    if (!Batch->Empty) TellDone();
    // Unless the scan-done handler began another import; the batches
    // queued go on inside the same pause.
    if (Batch == FBatch && !BeginNext()) Resume();
}
