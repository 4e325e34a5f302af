#include "library/kvosongsimporter.h"

#include "formats/formats.h"
#include "foundation/ultradirectory.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtDebug>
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

}  // namespace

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
    std::deque<TKvoReadSong> Songs;
    bool ReadDone = false;     // every file of the list was read
    bool Empty = false;        // the folder listed had no file to add
    bool Stopped = false;      // the batch was given up
    bool DrainPosted = false;  // a turn of adding is queued
};

TKvoSongsImporter::TKvoSongsImporter(QObject* Context) : FContext(Context) {}

TKvoSongsImporter::~TKvoSongsImporter() {
    // Stopped without the batch's end events: the owner is going.
    if (!FThread) return;
    if (FBatch) {
        {
            std::lock_guard lock(FBatch->Mutex);
            FBatch->Stopped = true;
        }
        FBatch->Room.notify_all();
    }
    FThread->Terminate();
    FThread->WaitFor();
}

void TKvoSongsImporter::Stop() {
    if (!FThread) return;
    if (FBatch) {
        {
            std::lock_guard lock(FBatch->Mutex);
            FBatch->Stopped = true;
            FBatch->Songs.clear();
        }
        FBatch->Room.notify_all();
    }
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
    FBatch.reset();
    // A batch stopped midway still tells the library page and ends its
    // bracket.
    if (!FEnded) {
        FEnded = true;
        if (BatchDone) BatchDone();
    }
    if (Resume) Resume();
}

void TKvoSongsImporter::Start(const QStringList& Files, const QString& Folder, std::shared_ptr<TKvoSongGetter> Getter) {
    // A folder is listed on the import thread: a large tree takes a while.
    const bool listing = !Folder.isEmpty();
    FEnded = Files.isEmpty() && !listing;
    auto batch = std::make_shared<TBatch>();
    FBatch = batch;
    // The drive scan waits for the whole batch.
    if (!Files.isEmpty() || listing) Pause();
    // At normal priority: the main thread adds what it reads, so an idle
    // reader starved by any busy process would hold the whole import back.
    FThread = std::make_unique<TUltraThread>();
    FThread->OnExecute = [this, batch, Getter, Files, Folder](TUltraThread* t) {
        auto post = [&](std::unique_lock<std::mutex>& lock) {
            const bool posted = std::exchange(batch->DrainPosted, true);
            lock.unlock();
            if (!posted) PostDrain(batch);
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
            TKvoReadSong song;
            // A sheet names its audio file, a playlist its songs: both are
            // read where they are added.
            if (IsCueSheetName(f) || IsPlaylistName(f)) song.FileName = f;
            else Getter->ReadSong(f, song);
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
    FThread->Resume();
}

void TKvoSongsImporter::Release() {
    if (std::exchange(FHeld, false) && FBatch) PostDrain(FBatch);
}

void TKvoSongsImporter::PostDrain(const std::shared_ptr<TBatch>& Batch) {
    std::weak_ptr<TBatch> weak = Batch;
    QMetaObject::invokeMethod(
        FContext,
        [this, weak] {
            if (std::shared_ptr<TBatch> b = weak.lock()) Drain(b);
        },
        Qt::QueuedConnection);
}

void TKvoSongsImporter::Drain(const std::shared_ptr<TBatch>& Batch) {
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        // A handler called while adding may have stopped or replaced the batch.
        if (Batch != FBatch || Batch->Stopped) return;
        if (Held && Held()) {
            // A save is being taken: the adding goes on when it is.
            FHeld = true;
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
            Batch->Room.notify_all();
            if (FThread) FThread->Terminate();
            Resume();
            return;
        }
        if (turn.elapsed() >= kImportTurnMs) {
            // The rest in a later turn, after the events that waited.
            PostDrain(Batch);
            return;
        }
    }
    FEnded = true;
    if (!Batch->Empty && BatchDone) BatchDone();
    // Unless the scan-done handler began another import.
    if (Batch == FBatch) Resume();
}
