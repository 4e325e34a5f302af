#include "library/kvosaveslices.h"

#include "library/kvomediaitemobject.h"
#include "platform/turnwork.h"

namespace {

// A turn looks at the clock after TurnItems items, or, for large children,
// after this many bytes.
constexpr int64_t kSaveTurnBytes = 64 * 1024;
// Items from which a save's memory is made ahead on a thread of its own
// (a smaller library's bytes fit in the memory one turn makes).
constexpr int64_t kSaveRoomsItems = 20000;
// Collections from this many entries are written into those rooms.
constexpr int kSaveRoomChildren = 1000;
// A collection's child with this many children of its own is taken a few
// of them at a time.
constexpr int kSaveInnerChildren = 256;

// Whether a collection holds at least Count children and grandchildren (a
// few large genres or playlists are a large file too).
bool EntriesAtLeast(const TUltraLinkObject* Group, int Count) {
    int64_t n = Group->GetCount();
    for (int i = 0; i < Group->GetCount() && n < Count; ++i)
        if (const TUltraLinkObject* c = Group->GetItem(i)) n += c->GetCount();
    return n >= Count;
}

}  // namespace

TKvoSaveSlices::TKvoSaveSlices(TKvoMediaManager* Library, TUltraStream* Out) : FLibrary(Library), FOut(Out) {}

void TKvoSaveSlices::Begin() {
    FEdited = false;
    FEpoch = KvoLinkEpoch();
    FGroups = FLibrary->LibraryGroups();
    FCounts.clear();
    for (const auto& g : FGroups) FCounts.push_back(g.first->GetCount());
    Image = TKvoLibraryImage();
    Parts.clear();
    FNeedRoom = false;
    FCursor = TCursor();
    FLibrary->CopyIds(Image.Ids);
}

bool TKvoSaveSlices::Changed() const {
    if (FEdited || FEpoch != KvoLinkEpoch()) return true;
    const auto now = FLibrary->LibraryGroups();
    if (now.size() != FGroups.size()) return true;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i].first != FGroups[i].first || now[i].first->GetCount() != FCounts[i]) return true;
    const TCursor& c = FCursor;
    if (c.Inner && (c.Group >= FGroups.size() || FGroups[c.Group].first->GetItem(c.Next) != c.Inner ||
                    c.Inner->GetCount() != c.InnerCount))
        return true;
    return false;
}

TKvoSaveRoomSource& TKvoSaveSlices::Rooms() {
    if (!FRooms) FRooms = MakeRooms();
    return *FRooms;
}

TKvoSaveSlices::TEnd TKvoSaveSlices::Take(bool Finish, qint64 TurnMs) {
    TTurn turn;
    turn.Finish = Finish;
    turn.TurnMs = TurnMs;
    turn.Clock.start();
    // A large library's rooms are made from the first turn on, ahead of
    // the parts that need them.
    if (!FRooms) {
        int64_t items = 0;
        for (const int c : FCounts) items += c;
        if (items >= kSaveRoomsItems) Rooms();
    }
    if (FNeedRoom && FCursor.Open && !OpenPart(Finish)) return seNoRoom;
    while (FCursor.Group < FGroups.size()) {
        TStep step = stGo;
        if (!FCursor.Open) {
            step = OpenCollection(Finish);
        } else if (FCursor.Next < FGroups[FCursor.Group].first->GetCount()) {
            step = TakeChild(turn);
        } else {
            CloseCollection();
        }
        if (step == stTurnOver) return seTurnOver;
        if (step == stNoRoom) return seNoRoom;
    }
    return seDone;
}

TKvoSaveSlices::TStep TKvoSaveSlices::OpenCollection(bool Finish) {
    TCursor& c = FCursor;
    TUltraLinkObject* g = FGroups[c.Group].first;
    const QString& name = FileName();
    FOut->OpenWriteMemory(name);
    int64_t at = -1;
    g->SaveToStreamWithoutChildren(FOut, at);
    const QByteArray bytes = FOut->TakeWritten();
    if (at < 0 || at > bytes.size()) {
        // A collection that writes its children its own way: taken whole.
        FOut->OpenWriteMemory(name);
        g->SaveToStream(FOut);
        Image.Files.push_back({name, FOut->TakeWritten(), false});
        Parts.emplace_back();
        ++c.Group;
        return stGo;
    }
    // The children go between the bytes before and after them, in the one
    // buffer the file's bytes are taken from.
    c.Tail = bytes.mid(at);
    c.Next = 0;
    Image.Files.push_back({name, QByteArray(), false});
    Parts.emplace_back();
    c.Open = true;
    if (FRooms && EntriesAtLeast(g, kSaveRoomChildren)) {
        // A large file begins in a room too.
        c.Head = bytes.left(at);
        return OpenPart(Finish) ? stGo : stNoRoom;
    }
    FOut->OpenWriteMemory(name);
    FOut->WriteBuffer(bytes.constData(), at);
    return stGo;
}

void TKvoSaveSlices::BeginLargeChild(TUltraLinkObject* Child) {
    FHeadOut.OpenWriteMemory(FileName());
    int64_t at = -1;
    Child->SaveToStreamWithoutChildren(&FHeadOut, at);
    const QByteArray head = FHeadOut.TakeWritten();
    // A child that writes its children its own way is taken whole.
    if (at < 0 || at > head.size()) return;
    FOut->WriteString(Child->ClassName());
    FOut->WriteBuffer(head.constData(), at);
    TCursor& c = FCursor;
    c.Inner = Child;
    c.InnerCount = Child->GetCount();
    c.InnerNext = 0;
    c.InnerTail = head.mid(at);
}

TKvoSaveSlices::TStep TKvoSaveSlices::TakeChild(TTurn& T) {
    TCursor& c = FCursor;
    TUltraLinkObject* g = FGroups[c.Group].first;
    if (!c.Inner && !T.Finish) {
        TUltraLinkObject* child = g->GetItem(c.Next);
        if (child && child->GetCount() >= kSaveInnerChildren) BeginLargeChild(child);
    }
    if (!c.Inner) {
        const int64_t before = FOut->Position();
        g->SaveChildToStream(FOut, c.Next++);
        return AfterItem(T, before);
    }
    while (c.InnerNext < c.InnerCount) {
        const int64_t before = FOut->Position();
        c.Inner->SaveChildToStream(FOut, c.InnerNext++);
        if (const TStep s = AfterItem(T, before); s != stGo) return s;
    }
    const int64_t before = FOut->Position();
    FOut->WriteBuffer(c.InnerTail.constData(), c.InnerTail.size());
    c.Inner = nullptr;
    c.InnerTail.clear();
    ++c.Next;
    return AfterItem(T, before);
}

void TKvoSaveSlices::CloseCollection() {
    TCursor& c = FCursor;
    FOut->WriteBuffer(c.Tail.constData(), c.Tail.size());
    Parts.back().push_back(FOut->TakeWritten());
    c.Open = false;
    ++c.Group;
}

TKvoSaveSlices::TStep TKvoSaveSlices::AfterItem(TTurn& T, int64_t Before) {
    T.Written += FOut->Position() - Before;
    TurnWork::Count();
    if (FOut->Position() >= PartBytes) {
        // The part is full: the file goes on in the next one.
        Parts.back().push_back(FOut->TakeWritten());
        if (!OpenPart(T.Finish)) return stNoRoom;
    }
    if (!T.Finish && (++T.Taken >= TurnItems || T.Written >= kSaveTurnBytes)) {
        TurnWork::Looked();
        if (T.Clock.elapsed() >= T.TurnMs) return stTurnOver;
    }
    return stGo;
}

bool TKvoSaveSlices::OpenPart(bool Finish) {
    QByteArray room = Rooms().Take(!Finish);
    if (room.isNull() && !Finish) {
        FNeedRoom = true;
        return false;
    }
    FOut->OpenWriteMemory(FileName(), std::move(room));
    FNeedRoom = false;
    // The bytes before the children when the file's first room came late.
    FOut->WriteBuffer(FCursor.Head.constData(), FCursor.Head.size());
    FCursor.Head.clear();
    return true;
}
