#include "playback/nowplayingsaver.h"

#include "foundation/ultraexception.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrathread.h"
#include "platform/platformpath.h"
#include "platform/turnwork.h"
#include "playback/simpleplaylistmanager.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A part is cut when it holds this many bytes: the save thread gets
// pieces, never one buffer grown (and copied) to the size of the file.
constexpr int64_t kPlaylistSavePart = int64_t(4) << 20;
// Room for one part and the entry that passes its end, taken at once: a
// buffer grown as it fills is reallocated and copied again and again in
// the turns of the main thread.
QByteArray PartRoom() {
    QByteArray room;
    room.reserve(qsizetype(kPlaylistSavePart + (int64_t(64) << 10)));
    return room;
}
// Entries whose room a save keeps whatever the list's length.
constexpr size_t kEntriesRoomKept = 65536;
// Entries a turn takes before it looks at the clock.
constexpr int kPlaylistSaveClockEvery = 64;

// True when the regular file holds exactly the bytes of Parts in a row.
bool PlaylistFileHoldsParts(const QString& FileName, const std::vector<QByteArray>& Parts) {
    qint64 size = 0;
    for (const QByteArray& p : Parts) size += p.size();
    const QString native = PlatformPath::ToNative(FileName);
    const QFileInfo info(native);
    if (!info.isFile() || info.size() != size) return false;
    QFile f(native);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray block;
    for (const QByteArray& p : Parts) {
        qint64 at = 0;
        while (at < p.size()) {
            const qint64 want = std::min<qint64>(p.size() - at, 1 << 20);
            block.resize(qsizetype(want));
            const qint64 n = f.read(block.data(), want);
            if (n <= 0 || std::memcmp(block.constData(), p.constData() + at, size_t(n)) != 0) return false;
            at += n;
        }
    }
    char extra;
    return f.read(&extra, 1) == 0;
}

// Parts put in place of FileName (temporary file, sync, rename) unless the
// file holds them already; raises when the write failed (the old file
// stays).
void PlaylistWriteParts(const QString& FileName, const std::vector<QByteArray>& Parts) {
    if (PlaylistFileHoldsParts(FileName, Parts)) return;
    TUltraStream stream;
    bool ok = stream.OpenWrite(FileName);
    if (ok) {
        for (const QByteArray& p : Parts) stream.WriteBuffer(p.constData(), p.size());
        ok = stream.Commit();
    }
    if (!ok)
        throw EUltraStreamError(
            QStringLiteral("The data file \"%1\" cannot be written: %2").arg(FileName, stream.WriteError()));
}

}  // namespace

TKvoNowPlayingSaver::TKvoNowPlayingSaver(QObject* Context, TKvoSimplePlaylistManager* List)
    : FContext(Context), FList(List), FOut(std::make_unique<TUltraStream>()) {}

TKvoNowPlayingSaver::~TKvoNowPlayingSaver() {
    try {
        WaitFor();
    } catch (const std::exception& e) {
        qWarning("now playing: saving the list: %s", e.what());
    }
}

void TKvoNowPlayingSaver::Save(const QString& FileName) {
    FFileName = FileName;
    if (FTaking || FThread) {
        FAskedAgain = true;
        return;
    }
    FAskedAgain = false;
    Begin();
    // A short list over a short file: taken and written now, as any data
    // file. Putting a file in place of a long one (a long list just
    // cleared) waits for the disk to let the long one go: that is left to
    // the save thread.
    if (FEntries.size() <= size_t(kAtOnce) && QFileInfo(FFileName).size() < kReplaceAtOnceBytes) {
        try {
            Take(true);
        } catch (...) {
            FTaking = false;
            FParts.clear();
            throw;
        }
        FTaking = false;
        std::vector<QByteArray> parts = std::move(FParts);
        FParts.clear();
        std::shared_ptr<TKnownFile> taken = std::move(FTaken);
        FKnown.reset();
        PlaylistWriteParts(FFileName, parts);
        taken->Stamp = StampOf(FFileName);
        FKnown = std::move(taken);
        return;
    }
    Turn(false);
}

void TKvoNowPlayingSaver::Begin() {
    ++FBegun;
    ++FSerial;
    FTaking = true;
    FParts.clear();
    FFreedAtBegin = FList->FreedEntries();
    // Taken as they are held: every entry is the list's entry class, and
    // what a save asks of it is virtual (a cast each would cost a long
    // list's save a turn of its own).
    const TUltraLinkObject* items = FList->Items.get();
    const int count = items->GetCount();
    // The room of the last save's entries is kept: a long list's save
    // begins in a turn of the window (a song just downloaded, an entry
    // deleted), and new room for a million entries is that many pages
    // the system gives one by one. A list much shorter now gives it back.
    if (FEntries.capacity() > 2 * size_t(count) + kEntriesRoomKept) FEntries = std::vector<TUltraLinkObject*>();
    FEntries.clear();
    FEntries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) FEntries.push_back(items->GetItem(i));
    FNext = 0;
    FTaken = std::make_shared<TKnownFile>();
    FTaken->FileName = FFileName;
    FTaken->Ids.reserve(size_t(count));
    FTaken->Ends.reserve(size_t(count));
    FPartsBytes = 0;
    // The list's own fields around its entries, as they are now.
    FOut->OpenWriteMemory(FFileName);
    int64_t at = -1;
    FList->SaveWithoutEntries(FOut.get(), at);
    QByteArray bytes = FOut->TakeWritten();
    FTail = bytes.mid(at);
    // A short list is written at once and needs no part's room.
    if (count > kAtOnce) FOut->OpenWriteMemory(FFileName, PartRoom());
    else FOut->OpenWriteMemory(FFileName);
    FOut->WriteBuffer(bytes.constData(), at);
}

void TKvoNowPlayingSaver::CutPart() {
    FPartsBytes += FOut->Position();
    FParts.push_back(FOut->TakeWritten());
    FOut->OpenWriteMemory(FFileName, PartRoom());
}

bool TKvoNowPlayingSaver::Take(bool Finish) {
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    while (FNext < FEntries.size()) {
        TUltraLinkObject* e = FEntries[FNext++];
        TurnWork::Count();
        FOut->WriteString(e->ClassName());
        e->SaveToStream(FOut.get());
        FTaken->Ids.push_back(static_cast<TKvoSimplePlaylistItem*>(e)->EntryId());
        FTaken->Ends.push_back(FPartsBytes + FOut->Position());
        if (FOut->Position() >= kPlaylistSavePart) CutPart();
        if (!Finish && ++taken % kPlaylistSaveClockEvery == 0) {
            TurnWork::Looked();
            if (clock.elapsed() >= kTurnMs) break;
        }
    }
    if (FNext < FEntries.size()) return false;
    FOut->WriteBuffer(FTail.constData(), FTail.size());
    FParts.push_back(FOut->TakeWritten());
    FEntries.clear();
    FTail.clear();
    return true;
}

void TKvoNowPlayingSaver::Turn(bool Finish) {
    if (!FTaking) return;
    // An entry went since the slices began: the entries not taken yet may
    // be gone, so the list as it is now is taken.
    if (FList->FreedEntries() != FFreedAtBegin) Begin();
    bool done = false;
    try {
        done = Take(Finish);
    } catch (const std::exception& e) {
        // Nothing is written; the next save takes the list again.
        qWarning("now playing: saving the list: %s", e.what());
        FTaking = false;
        FParts.clear();
        FEntries.clear();
        FTaken.reset();
        return;
    }
    if (!done) {
        PostTurn();
        return;
    }
    FTaking = false;
    StartThread();
}

void TKvoNowPlayingSaver::PostTurn() {
    if (!FContext) return;
    const uint64_t serial = FSerial;
    QMetaObject::invokeMethod(
        FContext,
        [this, serial] {
            if (serial == FSerial) Turn(false);
        },
        Qt::QueuedConnection);
}

void TKvoNowPlayingSaver::StartThread() {
    auto parts = std::make_shared<std::vector<QByteArray>>(std::move(FParts));
    FParts.clear();
    auto error = std::make_shared<QString>();
    FError = error;
    const QString name = FFileName;
    // The file is known again once it holds what was taken.
    std::shared_ptr<TKnownFile> taken = std::move(FTaken);
    FKnown.reset();
    FThread = std::make_unique<TUltraThread>();
    FThread->OnExecute = [parts, error, name, taken](TUltraThread*) {
        try {
            PlaylistWriteParts(name, *parts);
            taken->Stamp = StampOf(name);
        } catch (const EUltraException& e) {
            *error = e.Message();
        } catch (const std::exception& e) {
            *error = QString::fromLocal8Bit(e.what());
        }
        // The bytes are freed here, not on the main thread.
        parts->clear();
        parts->shrink_to_fit();
    };
    FThread->OnTerminate = [this](TUltraThread*) { Written(); };
    FWritten = taken;
    FThread->Resume();
}

void TKvoNowPlayingSaver::Written() {
    if (!FThread) return;
    FThread->WaitFor();
    FThread.reset();
    const QString error = FError ? *FError : QString();
    FError.reset();
    std::shared_ptr<TKnownFile> written = std::move(FWritten);
    if (!error.isEmpty()) qWarning("now playing: %s", qPrintable(error));
    else if (written && written->Stamp.Size >= 0) FKnown = std::move(written);
    if (std::exchange(FAskedAgain, false)) {
        try {
            Save(FFileName);
        } catch (const std::exception& e) {
            qWarning("now playing: saving the list: %s", e.what());
        }
    }
}

void TKvoNowPlayingSaver::WaitFor() {
    // A save asked for while one ran begins when that one ends: it is
    // finished too.
    while (FTaking || FThread || FAskedAgain) {
        if (FTaking) Turn(true);
        else if (FThread) Written();
        else {
            FAskedAgain = false;
            Begin();
            Turn(true);
        }
    }
}

TKvoNowPlayingSaver::TFileStamp TKvoNowPlayingSaver::StampOf(const QString& FileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(PlatformPath::ToNative(FileName)).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {qint64(st.st_size), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
}

void TKvoNowPlayingSaver::KnowFile(const QString& FileName, std::vector<quint64> Ids, std::vector<qint64> Ends,
                                   const TFileStamp& Stamp) {
    FKnown.reset();
    if (Running() || Stamp.Size < 0 || Ids.size() != Ends.size() || size_t(FList->Items->GetCount()) != Ids.size())
        return;
    auto known = std::make_shared<TKnownFile>();
    known->FileName = FileName;
    known->Ids = std::move(Ids);
    known->Ends = std::move(Ends);
    known->Stamp = Stamp;
    FKnown = std::move(known);
}

namespace {

// A stretch of the file that differs from what the list would write there.
struct TPlaylistPatch {
    qint64 At;
    QByteArray Bytes;
};

// Bytes the disk writes whole or not at all: the stretch a cut-off write
// cannot leave half old, half new.
constexpr qint64 kPlaylistSector = 512;

// Adds the stretches where Now differs from the file's bytes Was (both at
// At) to Patches; false when one crosses a sector.
bool PlaylistDiff(qint64 At, const QByteArray& Was, const QByteArray& Now, std::vector<TPlaylistPatch>& Patches) {
    qsizetype i = 0;
    while (i < Now.size()) {
        if (Was[i] == Now[i]) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < Now.size() && Was[end] != Now[end]) ++end;
        const qint64 from = At + i, to = At + end - 1;
        if (from / kPlaylistSector != to / kPlaylistSector) return false;
        Patches.push_back({from, Now.mid(i, end - i)});
        i = end;
    }
    return true;
}

}  // namespace

bool TKvoNowPlayingSaver::SaveInPlace(const QString& FileName, const std::vector<quint64>& Touched) {
    if (Running() || !FKnown || FKnown->FileName != FileName) return false;
    const TKnownFile& known = *FKnown;
    if (StampOf(FileName) != known.Stamp) return false;
    const TUltraLinkObject* items = FList->Items.get();
    const int count = items->GetCount();
    if (size_t(count) != known.Ids.size()) return false;
    // The entries are the file's, in its order; the touched ones' places.
    const QSet<quint64> touched(Touched.begin(), Touched.end());
    std::vector<int> places;
    for (int i = 0; i < count; ++i) {
        const quint64 id = static_cast<const TKvoSimplePlaylistItem*>(items->GetItem(i))->EntryId();
        if (id != known.Ids[size_t(i)]) return false;
        if (touched.contains(id)) places.push_back(i);
    }
    // The list's own fields around the entries, as they are now.
    TUltraStream out;
    out.OpenWriteMemory(FileName);
    int64_t at = -1;
    FList->SaveWithoutEntries(&out, at);
    const QByteArray own = out.TakeWritten();
    if (at < 0) return false;
    const qint64 tailAt = count > 0 ? known.Ends.back() : at;
    if (known.Stamp.Size != tailAt + (own.size() - at)) return false;

    QFile file(PlatformPath::ToNative(FileName));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const auto readAt = [&file](qint64 Pos, qint64 Size, QByteArray& Bytes) {
        Bytes.resize(qsizetype(Size));
        return file.seek(Pos) && file.read(Bytes.data(), Size) == Size;
    };
    std::vector<TPlaylistPatch> patches;
    QByteArray was;
    if (!readAt(0, at, was) || !PlaylistDiff(0, was, own.left(at), patches)) return false;
    if (!readAt(tailAt, own.size() - at, was) || !PlaylistDiff(tailAt, was, own.mid(at), patches)) return false;
    for (int i : places) {
        const qint64 from = i > 0 ? known.Ends[size_t(i) - 1] : at, to = known.Ends[size_t(i)];
        TUltraLinkObject* e = items->GetItem(i);
        out.OpenWriteMemory(FileName);
        out.WriteString(e->ClassName());
        e->SaveToStream(&out);
        const QByteArray record = out.TakeWritten();
        if (record.size() != to - from) return false;
        if (!readAt(from, to - from, was) || !PlaylistDiff(from, was, record, patches)) return false;
    }
    file.close();
    if (patches.empty()) return true;
    const int fd = ::open(QFile::encodeName(PlatformPath::ToNative(FileName)).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    qint64 written = 0;
    for (const TPlaylistPatch& p : patches) {
        ok = ::pwrite(fd, p.Bytes.constData(), size_t(p.Bytes.size()), off_t(p.At)) == p.Bytes.size();
        if (!ok) break;
        written += p.Bytes.size();
    }
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    FInPlaceBytes += written;
    if (!ok) {
        // What reached the file is unknown: the next save writes it whole.
        FKnown.reset();
        return false;
    }
    FKnown->Stamp = StampOf(FileName);
    return true;
}
