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
#include <algorithm>
#include <cstring>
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
        PlaylistWriteParts(FFileName, parts);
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
    FEntries.resize(size_t(count));
    for (int i = 0; i < count; ++i) FEntries[size_t(i)] = items->GetItem(i);
    FNext = 0;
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
        if (FOut->Position() >= kPlaylistSavePart) CutPart();
        if (!Finish && ++taken % kPlaylistSaveClockEvery == 0) {
            TurnWork::Looked();
            if (clock.elapsed() >= kTurnMs) break;
        }
    }
    if (FNext < FEntries.size()) return false;
    FOut->WriteBuffer(FTail.constData(), FTail.size());
    FParts.push_back(FOut->TakeWritten());
    FEntries = std::vector<TUltraLinkObject*>();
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
    FThread = std::make_unique<TUltraThread>();
    FThread->OnExecute = [parts, error, name](TUltraThread*) {
        try {
            PlaylistWriteParts(name, *parts);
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
    FThread->Resume();
}

void TKvoNowPlayingSaver::Written() {
    if (!FThread) return;
    FThread->WaitFor();
    FThread.reset();
    const QString error = FError ? *FError : QString();
    FError.reset();
    if (!error.isEmpty()) qWarning("now playing: %s", qPrintable(error));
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
