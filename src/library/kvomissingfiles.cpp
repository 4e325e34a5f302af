#include "library/kvomissingfiles.h"

#include "foundation/ultrathread.h"
#include "library/kvomediamanager.h"
#include "platform/turnwork.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QtDebug>
#include <exception>
#include <utility>

namespace {

// Files removed a turn however long they take.
constexpr int kTurnFloor = 1;

QString FolderOfFile(const QString& FileName) { return FileName.left(FileName.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

// What the thread looks at and what it found gone; the thread alone uses it
// until it ends.
struct TKvoMissingFiles::TJob {
    std::vector<TEntry> Files;
    DriveTable::Table Table;
    std::vector<TEntry> Gone;
    // Each file's song and each song's file, as taken; sorted by the
    // thread into Links.
    std::vector<TKvoSongFileLinks::TLink> FileSongs, SongFiles;
    TKvoSongFileLinks Links;
};

TKvoMissingFiles::TKvoMissingFiles(QObject* Context) : FContext(Context) {}

TKvoMissingFiles::~TKvoMissingFiles() {
    if (FThread) EndThread();
}

void TKvoMissingFiles::Start() {
    if (FRunning) return;
    TKvoMediaManager* m = Library ? Library() : nullptr;
    if (!m) return;
    auto job = std::make_shared<TJob>();
    TKvoAllFileLinks* files = m->Files();
    job->Files.reserve(static_cast<size_t>(files->GetFileCount()));
    job->FileSongs.reserve(static_cast<size_t>(files->GetFileCount()));
    for (int i = 0; i < files->GetFileCount(); ++i) {
        if (const TKvoFileItem* f = files->GetFile(i)) {
            job->Files.push_back(TEntry{f->FileId, f->FileName()});
            job->FileSongs.push_back(TKvoSongFileLinks::TLink{f->FileId, f->SongId});
        }
    }
    TKvoAllSongLinks* songs = m->Songs();
    job->SongFiles.reserve(static_cast<size_t>(songs->SongCount()));
    for (int i = 0; i < songs->SongCount(); ++i)
        if (const TKvoSongItem* s = songs->GetSong(i))
            job->SongFiles.push_back(TKvoSongFileLinks::TLink{s->SongId, s->FileId()});
    job->Table = DriveTable::Read();
    FGeneration = m->Generation();
    FRunning = true;
    FHeld = false;
    FGone.clear();
    FLinks.Clear();
    FNext = 0;
    ++FSerial;
    FJob = job;
    FThread = std::make_unique<TUltraThread>();
    // The body never touches this object: it may outlive it (see EndThread).
    FThread->OnExecute = [job](TUltraThread* t) {
        // Many files share a folder: each folder is asked for once.
        QHash<QString, bool> folders;
        for (TEntry& e : job->Files) {
            if (t->Terminated()) return;
            const QString folder = FolderOfFile(e.FileName);
            auto it = folders.constFind(folder);
            if (it == folders.cend()) it = folders.insert(folder, QFileInfo(folder).isDir());
            if (it.value() && QFileInfo(e.FileName).isFile()) continue;
            // The songs of a volume that is not mounted now wait for it; a
            // folder missing from a mounted volume is gone.
            if (job->Table.OnUnmountedVolume(e.FileName)) continue;
            job->Gone.push_back(std::move(e));
        }
        job->Files = std::vector<TEntry>();
        // Only a removal needs the links.
        if (!job->Gone.empty()) job->Links.Set(std::move(job->FileSongs), std::move(job->SongFiles));
    };
    FThread->OnTerminate = [this, job](TUltraThread*) { Looked(job); };
    FThread->Resume();
}

void TKvoMissingFiles::Looked(const std::shared_ptr<TJob>& Job) {
    if (Job != FJob || !FThread) return;
    // The body has returned: this wait is over at once.
    FThread->WaitFor();
    FThread.reset();
    FJob.reset();
    if (Job->Gone.empty()) {
        Finish();
        return;
    }
    FGone = std::move(Job->Gone);
    FLinks = std::move(Job->Links);
    FNext = 0;
    Turn(FSerial);
}

void TKvoMissingFiles::PostTurn() {
    QMetaObject::invokeMethod(
        FContext, [this, serial = FSerial] { Turn(serial); }, Qt::QueuedConnection);
}

void TKvoMissingFiles::Release() {
    if (std::exchange(FHeld, false) && FRunning && !FThread) PostTurn();
}

void TKvoMissingFiles::Turn(uint64_t Serial) {
    // A turn of a removal stopped (or begun again) since it was queued.
    if (Serial != FSerial || !FRunning || FThread || FHeld) return;
    TKvoMediaManager* m = Library ? Library() : nullptr;
    // A library cleared or loaded again has none of the files looked at.
    if (!m || m->Generation() != FGeneration) {
        Finish();
        return;
    }
    if (Held && Held()) {
        FHeld = true;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    int removed = 0;
    if (Pause) Pause();
    try {
        while (FNext < FGone.size() && (removed < kTurnFloor || clock.elapsed() < TurnMs)) {
            const TEntry& e = FGone[FNext++];
            if (removed >= kTurnFloor) TurnWork::Looked();
            TurnWork::Count();
            // Deleted meanwhile, or another file's now: left alone.
            const TKvoFileItem* f = m->Files()->FindFileById(e.FileId);
            if (!f || f->FileName() != e.FileName) continue;
            if (Remove) Remove(e.FileId);
            ++removed;
        }
    } catch (const std::exception& error) {
        qWarning("Removing missing files: %s", error.what());
        FNext = FGone.size();
    }
    if (Resume) Resume();
    if (removed && TurnDone) TurnDone();
    // A handler may have stopped the removal, or begun another.
    if (Serial != FSerial || !FRunning) return;
    if (FNext < FGone.size()) {
        PostTurn();
        return;
    }
    Finish();
}

void TKvoMissingFiles::Finish() {
    FRunning = false;
    FHeld = false;
    FGone = std::vector<TEntry>();
    FLinks.Clear();
    FNext = 0;
    ++FSerial;
    if (Done) Done();
}

void TKvoMissingFiles::Stop(bool Tell) {
    if (!FRunning) return;
    if (FThread) EndThread();
    FJob.reset();
    if (Tell) {
        Finish();
        return;
    }
    FRunning = false;
    FHeld = false;
    FGone = std::vector<TEntry>();
    FLinks.Clear();
    FNext = 0;
    ++FSerial;
}

void TKvoMissingFiles::EndThread() {
    FThread->OnTerminate = nullptr;
    FThread->Terminate();
    // The thread stops between two files; a look at a folder of a volume
    // that hangs must not hold the caller, a quit least of all. Let go, the
    // thread touches only its job and the thread object, freed once it ends.
    if (!FThread->wait(QDeadlineTimer(kStopWaitMs))) {
        qWarning("Removing missing files: the file being looked at is let go");
        TUltraThread* thread = FThread.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    FThread.reset();
}
