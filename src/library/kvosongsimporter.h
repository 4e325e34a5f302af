#pragma once
// The songs manager's import: a list of files, or every media file of a
// folder tree, read on an import thread into plain records (it touches no
// library object), and turned into library items on the main thread in
// order, in turns short enough that the event loop runs between them. The
// thread reads a bounded way ahead of the main thread. The drive scan is
// paused for the whole batch. A playlist met in the batch is read on the
// import thread too, its entries streamed to the main thread as records.
// A playlist the library meets on another road (the drive scan finds one)
// is imported the same way, as a batch of its own queued behind the batch
// running: its entries never hold the main thread.
// A stop never waits long for the file being read: a thread still reading
// is let go, and it touches only what it owns.
#include "foundation/ultrathread.h"
#include "library/kvosonggetter.h"

#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

// Whether a file is a cue sheet: its name ends in ".CUE", in any case,
// after a name of its own.
bool IsCueSheetName(const QString& FileName);
// Whether a file is a playlist by its extension: what the library takes of
// it is its entries, never the file itself.
bool IsPlaylistName(const QString& FileName);

// One record of an import, in the order of the list: a song read, or a
// playlist (its file name in Song) whose entries follow it.
struct TKvoImportRecord {
    enum TKind : uint8_t { irSong, irPlaylist, irPlaylistEntry };
    TKind Kind = irSong;
    TKvoReadSong Song;
    // An entry whose file an earlier entry of the same playlist named: it
    // is only checked, not read again (a list may name one file many times).
    bool ReadBefore = false;
    // Which playlist of the batch a playlist record and its entries belong
    // to (1 for the first met), for EndPlaylist.
    uint32_t List = 0;
};

class TKvoSongsImporter {
public:
    // Turns are queued on Context's thread (the main thread), which must
    // outlive the importer.
    explicit TKvoSongsImporter(QObject* Context);
    ~TKvoSongsImporter();

    // Adds one read record to the library (main thread).
    std::function<void(const TKvoImportRecord&)> Add;
    // Whether the adding must wait (a save is being taken); Release goes on.
    std::function<bool()> Held;
    // The pause bracket around a batch.
    std::function<void()> Pause, Resume;
    // A batch ended (or was stopped) after adding files: the pages are told.
    std::function<void()> BatchDone;
    // A queued playlist's batch ended (or was stopped): the views follow.
    // It is no import of the user's, so BatchDone is not told.
    std::function<void()> PlaylistDone;

    // Stops a running import, then imports Files, or (Folder not empty)
    // every media file of the folder tree, listed on the import thread.
    // Getter reads the files on the import thread (it alone uses it).
    // A queued playlist being imported is not stopped: the import begins
    // after it.
    void Start(const QStringList& Files, const QString& Folder, std::shared_ptr<TKvoSongGetter> Getter);
    // Imports a playlist file as its own batch: at once when no batch runs,
    // otherwise after the batches before it.
    void QueuePlaylist(const QString& FileName, std::shared_ptr<TKvoSongGetter> Getter);
    // Stops the import and forgets the batches queued; a batch stopped
    // midway still ends its bracket and tells the pages.
    void Stop();
    // No batch is running or queued.
    bool Idle() const { return FEnded && FPending.empty(); }
    // The adding held back by Held goes on.
    void Release();
    // The rest of playlist List of the batch running (its records' List) is
    // neither read nor added: the library's playlist it filled is gone.
    // The batch goes on with the files after it.
    void EndPlaylist(uint32_t List);

    // The most records one turn of the main thread added since the
    // importer was made: a turn adds at most kTurnRecords, however fast
    // the machine, so a list of any length is spread over many turns.
    int MostAddedInATurn() const { return FMostInATurn; }
    static constexpr int kTurnRecords = 2048;

    // How long a stop waits for the file being read before the thread is
    // let go: a quit is never held by one slow file.
    static constexpr int kStopWaitMs = 1500;
    // Called on the import thread before each file is read (tests make a
    // read slow through it); nullptr for none.
    static void SetBeforeReadForTesting(void (*Hook)(const QString& FileName));

private:
    struct TBatch;
    // A batch waiting for the one running.
    struct TPending {
        QStringList Files;
        QString Folder;
        std::shared_ptr<TKvoSongGetter> Getter;
        bool Playlist = false;
    };
    // Begins a batch (the one before has ended or was stopped).
    void Begin(const TPending& Batch);
    // Begins the next batch queued, if any; the pause goes on meanwhile.
    bool BeginNext();
    // Tells the end of the batch running.
    void TellDone();
    // Turns read records into library items until the turn's time is up.
    void Drain(const std::shared_ptr<TBatch>& Batch);
    static void PostDrain(QObject* Context, const std::shared_ptr<TBatch>& Batch);
    // Stops the thread: waits a short while, then lets it go.
    void EndThread();

    QObject* FContext;
    std::unique_ptr<TUltraThread> FThread;
    std::shared_ptr<TBatch> FBatch;
    bool FHeld = false;
    int FMostInATurn = 0;
    bool FEnded = true;  // main thread only
    // The batch running is a queued playlist's.
    bool FPlaylistBatch = false;
    std::deque<TPending> FPending;
};
