#pragma once
// The songs manager's removal of the files that are gone: the library's
// files (their ids and names, taken in one turn) are looked at on a thread
// of their own, which asks the disk whether each file and its folder are
// there, and the files it found gone are removed, with their songs, on the
// main thread in turns short enough that the event loop runs between them.
// The links between files and songs are taken with the files, and sorted
// on the thread, so that no turn walks the whole library.
//
// Meanwhile the person goes on: a file deleted, or one whose name changed,
// is not removed (it is found by id and its name compared on each turn),
// and a library cleared or loaded again (another generation) ends the
// removal. The removal waits while a save is being taken (Held), and goes
// on at Release.
#include "library/kvosongfilelinks.h"
#include "platform/drivetable.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKvoMediaManager;
class TUltraThread;

class TKvoMissingFiles {
public:
    // Turns are queued on Context's thread (the main thread), which must
    // outlive this object.
    explicit TKvoMissingFiles(QObject* Context);
    ~TKvoMissingFiles();
    TKvoMissingFiles(const TKvoMissingFiles&) = delete;
    TKvoMissingFiles& operator=(const TKvoMissingFiles&) = delete;

    // The library (main thread); null when there is none.
    std::function<TKvoMediaManager*()> Library;
    // Whether the removing must wait (a save is being taken).
    std::function<bool()> Held;
    // The bracket around a turn of removals, and one file removed with its
    // songs (its id is in the library, under the name it was looked at by).
    std::function<void()> Pause, Resume;
    std::function<void(int32_t FileId)> Remove;
    // A turn removed files (the library line follows).
    std::function<void()> TurnDone;
    // The removal ended, or was ended by Stop(true).
    std::function<void()> Done;

    // Begins a removal; nothing when one runs.
    void Start();
    // Ends a running removal; Done is told when Tell.
    void Stop(bool Tell);
    bool Running() const { return FRunning; }
    // The removing held back by Held goes on.
    void Release();
    // Which files carried which songs when the files were looked at (to
    // be checked against the library: it may have changed since); empty
    // until the look ends.
    const TKvoSongFileLinks& Links() const { return FLinks; }
    // How long one turn removes files (at least a few a turn).
    qint64 TurnMs = 10;
    // How long a stop waits for the file being looked at before the thread
    // is let go (a folder of a hung network volume holds one look for long).
    static constexpr int kStopWaitMs = 1500;

    struct TEntry {
        int32_t FileId = 0;
        QString FileName;
    };

private:
    struct TJob;
    void Looked(const std::shared_ptr<TJob>& Job);
    void PostTurn();
    void Turn(uint64_t Serial);
    void Finish();
    void EndThread();

    QObject* FContext;
    std::unique_ptr<TUltraThread> FThread;
    std::shared_ptr<TJob> FJob;
    std::vector<TEntry> FGone;
    TKvoSongFileLinks FLinks;
    size_t FNext = 0;
    uint64_t FGeneration = 0;
    uint64_t FSerial = 0;
    bool FRunning = false;
    bool FHeld = false;
};
