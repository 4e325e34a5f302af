#pragma once
// The songs manager's save: the library written into memory on the main
// thread, a slice of items per turn of the event loop (TKvoSaveSlices), and
// a save thread that puts the bytes in place, the library's data files as
// one unit (TKvoMediaManager::WriteLibraryImage). An edit or a change in any collection between two slices
// begins the slices again (after a few such restarts the rest is taken in
// one turn). One save writes at a time; a save asked for meanwhile is made
// when it ends.
#include "foundation/ultrathread.h"
#include "library/kvomediamanager.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TKvoSaveSlices;

class TKvoLibrarySaver {
public:
    // Turns and the end of a write are queued on Context's thread (the main
    // thread), which must outlive the saver.
    explicit TKvoLibrarySaver(QObject* Context);
    // Drops a save being taken; the bytes already taken are written before
    // the saver goes (without the save's end events).
    ~TKvoLibrarySaver();

    // The library saved, or nullptr when there is none (a save is then
    // dropped).
    std::function<TKvoMediaManager*()> Library;
    // The files written after the collections (the scan lists, the album
    // pictures), taken when the slices end.
    std::function<std::vector<TKvoDataFileImage>()> OtherFiles;
    // The library is (again) unlike its files: a save failed, and nothing
    // was written. False: a restart took the library as it is now.
    std::function<void(bool Modified)> SetModified;
    // The slices ended (taken or given up): the work held back meanwhile
    // goes on.
    std::function<void()> OnTaken;
    // The save asked for while this one ran (see AskAgain).
    std::function<void()> SaveAgain;

    // Slices are being taken: nothing may add to the library but edits.
    bool Taking() const { return FSlices != nullptr; }
    // A save's bytes are being taken or written.
    bool Running() const { return FThread != nullptr || FSlices != nullptr; }
    // Begins a save of M (fires its save-done event at the end when
    // WithEvents) and takes the first slice now: a small library is taken
    // whole in it. Raises what taking the slice raised.
    void Start(TKvoMediaManager* M, bool WithEvents, qint64 TurnMs);
    // A save is asked for while one runs: made when that one ends.
    void AskAgain() { FAskedAgain = true; }
    // An edit came: slices being taken begin again.
    void MarkEdited();
    // Finishes every save running or asked for meanwhile (without running
    // the event loop).
    void WaitFor();
    // Gives up a save being taken (nothing of it is written).
    void DropSlices();
    // Runs Then once the save being written is on disk, or now when none is:
    // a removal of the library's files is never undone by that save's files
    // landing after it.
    void AfterWrite(std::function<void()> Then);

    // While held, the slices of every save wait between turns (the taking
    // goes on when let go; a save finished at once, as at the close, is
    // taken whole as ever): a test makes a save that is still being taken
    // at a moment of its choosing.
    static void HoldTurnsForTesting(bool Hold);

private:
    // Takes the next slice, or (Finish) the rest; hands the bytes to the
    // save thread once all are taken.
    void Turn(bool Finish);
    void PostTurn();
    // A turn put off while turns are held.
    void PostHeldTurn();
    // The rooms' thread has a room for a turn of save Serial that waited
    // for one.
    void PostTurnForRoom(uint64_t Serial);
    // Parts: for each file of Image, the pieces its bytes are joined from
    // on the save thread (none: its bytes are whole).
    void StartThread(std::shared_ptr<TKvoLibraryImage> Image,
                     std::shared_ptr<std::vector<std::vector<QByteArray>>> Parts);
    void Written();
    void RunAfterWrite();

    QObject* FContext;
    std::unique_ptr<TKvoSaveSlices> FSlices;
    // Which save a queued turn belongs to.
    uint64_t FSerial = 0;
    int FRestarts = 0;
    qint64 FTurnMs = 10;
    bool FWithEvents = false;
    bool FAskedAgain = false;
    // Where the bytes are gathered, kept from save to save so its write
    // block is not made again each time.
    std::unique_ptr<TUltraStream> FOut;
    std::unique_ptr<TUltraThread> FThread;
    // Set when the running write ends: its error, or empty.
    std::shared_ptr<QString> FError;
    // What waits for the running write to end (AfterWrite).
    std::vector<std::function<void()>> FAfterWrite;
};
