#pragma once
// The songs manager's import: a list of files, or every media file of a
// folder tree, read on an import thread into plain records (it touches no
// library object), and turned into library items on the main thread in
// order, in turns short enough that the event loop runs between them. The
// thread reads a bounded way ahead of the main thread. The drive scan is
// paused for the whole batch.
#include "foundation/ultrathread.h"
#include "library/kvosonggetter.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

// Whether a file is a cue sheet: its name ends in ".CUE", in any case,
// after a name of its own.
bool IsCueSheetName(const QString& FileName);
// Whether a file is a playlist by its extension: what the library takes of
// it is its entries, never the file itself.
bool IsPlaylistName(const QString& FileName);

class TKvoSongsImporter {
public:
    // Turns are queued on Context's thread (the main thread), which must
    // outlive the importer.
    explicit TKvoSongsImporter(QObject* Context);
    ~TKvoSongsImporter();

    // Adds one read record to the library (main thread).
    std::function<void(const TKvoReadSong&)> Add;
    // Whether the adding must wait (a save is being taken); Release goes on.
    std::function<bool()> Held;
    // The pause bracket around a batch.
    std::function<void()> Pause, Resume;
    // A batch ended (or was stopped) after adding files: the pages are told.
    std::function<void()> BatchDone;

    // Stops a running import, then imports Files, or (Folder not empty)
    // every media file of the folder tree, listed on the import thread.
    // Getter reads the files on the import thread (it alone uses it).
    void Start(const QStringList& Files, const QString& Folder, std::shared_ptr<TKvoSongGetter> Getter);
    // Stops the import; a batch stopped midway still ends its bracket and
    // tells the pages.
    void Stop();
    // The adding held back by Held goes on.
    void Release();

private:
    struct TBatch;
    // Turns read records into library items until the turn's time is up.
    void Drain(const std::shared_ptr<TBatch>& Batch);
    void PostDrain(const std::shared_ptr<TBatch>& Batch);

    QObject* FContext;
    std::unique_ptr<TUltraThread> FThread;
    std::shared_ptr<TBatch> FBatch;
    bool FHeld = false;
    bool FEnded = true;  // main thread only
};
