#pragma once
// The new media files the drive scan hands over, read on a thread of their
// own: the main thread gives each one's name as it comes, the thread reads
// its tags and frames into a plain record (it touches no library object, as
// the import thread does), and the main thread takes the records back in
// the order given. Read on the main thread, each found file held a turn of
// the window for as long as the disk took, and the scan's hand-overs
// waited behind it.
//
// The thread is never waited for: a reader that goes while its thread still
// reads lets it finish alone (the thread owns what it reads into).
#include "library/kvosonggetter.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TKvoFoundReader {
public:
    // Ready is called on Context's thread (the main thread), which must
    // outlive the reader.
    explicit TKvoFoundReader(QObject* Context);
    ~TKvoFoundReader();
    TKvoFoundReader(const TKvoFoundReader&) = delete;
    TKvoFoundReader& operator=(const TKvoFoundReader&) = delete;

    // The oldest record was not read when TakeFirst asked, and is now.
    std::function<void()> Ready;

    // Main thread: reads FileName with Getter (a getter the thread alone
    // uses, its untitled names taken) after those given before.
    void Add(const QString& FileName, std::shared_ptr<TKvoSongGetter> Getter);
    // Main thread: the oldest record, once read; false while it is still
    // being read (Ready tells when it is).
    bool TakeFirst(TKvoReadSong& Out);
    // Main thread: forgets every name given (a record still being read is
    // dropped when it is).
    void Clear();
    bool Empty() const;

    // Called on the reader's thread before each file is read (tests hold
    // or slow the reads through it); nullptr for none.
    static void SetBeforeReadForTesting(void (*Hook)(const QString& FileName));

private:
    struct TState;
    std::shared_ptr<TState> FState;
    // Expires as the reader goes: a wake posted before finds nothing to call.
    std::shared_ptr<int> FAlive;
};
