#pragma once
// A save taken from the library a slice at a time: the collections in
// SaveLibrary's order, each as SaveToStream writes it, its children a few
// at a time after the bytes before them. A large child (a genre, a
// playlist) is taken a few of its own children at a time too. A large
// file's bytes are cut into parts of a room each (see TKvoSaveRooms),
// joined by the save thread: one buffer grown to the size of a large file
// would stall a turn each time it grows.
//
// Where the slices stand between two turns is a small cursor: the
// collection, whether its file is begun, its next child, and the large
// child being taken in pieces. Each turn goes on from there in the same
// steps: open a collection, take a child (or a piece of a large one),
// close the collection; after each item a full part is cut and the turn's
// budget is looked at.
#include "foundation/ultrastream.h"
#include "library/kvomediamanager.h"
#include "library/kvosaverooms.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TKvoSaveSlices {
public:
    // How a call of Take ended.
    enum TEnd {
        seDone,      // every collection is taken: Image and Parts are whole
        seTurnOver,  // the turn's time is up: call again in a later turn
        seNoRoom     // a part needs memory and none is ready: call again once
                     // the room source has one
    };

    // Out is where the bytes are gathered (kept by the caller from save to
    // save, so its write block is not made again each time).
    TKvoSaveSlices(TKvoMediaManager* Library, TUltraStream* Out);

    // Makes the source of the rooms large files are written into, when the
    // first is needed (or at once for a large library).
    std::function<std::unique_ptr<TKvoSaveRoomSource>()> MakeRooms;
    // A part is cut when it holds this many bytes.
    qsizetype PartBytes = TKvoSaveRooms::kFill;
    // Items a turn takes before it looks at the clock: a small library is
    // taken whole in the turn its save is asked for.
    int TurnItems = 32;

    // Begins the slices (again) at the library of this instant.
    void Begin();
    // Anything that may have moved items since the slices began.
    bool Changed() const;
    // An edit came between two slices.
    void MarkEdited() { FEdited = true; }

    // Takes slices until the turn's time is up (after at least a few items),
    // or, with Finish, the rest at once.
    TEnd Take(bool Finish, qint64 TurnMs);
    bool WaitingForRoom() const { return FNeedRoom; }

    // Once Take gave seDone: the collections' files, and for each the
    // parts its bytes are joined from (none: its bytes are whole).
    TKvoLibraryImage Image;
    std::vector<std::vector<QByteArray>> Parts;

private:
    enum TStep { stGo, stTurnOver, stNoRoom };

    // Where the slices stand between two turns.
    struct TCursor {
        size_t Group = 0;   // the collection being taken
        bool Open = false;  // its file is begun
        int Next = 0;       // its next child
        QByteArray Tail;    // the bytes after its children
        // The bytes before the children of a file whose first room has not
        // come yet.
        QByteArray Head;
        // The large child at Next being taken in pieces: its children and
        // the bytes after them.
        TUltraLinkObject* Inner = nullptr;
        int InnerCount = 0, InnerNext = 0;
        QByteArray InnerTail;
    };

    // What one turn has done so far.
    struct TTurn {
        bool Finish = false;
        qint64 TurnMs = 0;
        QElapsedTimer Clock;
        int Taken = 0;
        int64_t Written = 0;
    };

    TStep OpenCollection(bool Finish);
    TStep TakeChild(TTurn& T);
    // A large child is begun: its own fields go out now, its children a
    // few at a time.
    void BeginLargeChild(TUltraLinkObject* Child);
    void CloseCollection();
    // After each child (or grandchild): a full part is cut, and past the
    // first few items, or once the turn wrote a good many bytes, the clock
    // is read.
    TStep AfterItem(TTurn& T, int64_t Before);
    // The open file goes on in a room of its own. False: none is ready yet
    // (never with Finish, which takes fresh memory then).
    bool OpenPart(bool Finish);
    TKvoSaveRoomSource& Rooms();
    const QString& FileName() const { return FGroups[FCursor.Group].second; }

    TKvoMediaManager* FLibrary;
    TUltraStream* FOut;
    // Where a large child's own fields are taken.
    TUltraStream FHeadOut;
    std::unique_ptr<TKvoSaveRoomSource> FRooms;
    bool FNeedRoom = false;
    bool FEdited = false;
    uint64_t FEpoch = 0;
    std::vector<std::pair<TUltraLinkObject*, QString>> FGroups;
    std::vector<int> FCounts;  // each collection's items when the slices began
    TCursor FCursor;
};
