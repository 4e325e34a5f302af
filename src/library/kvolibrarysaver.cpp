#include "library/kvolibrarysaver.h"

#include "foundation/ultrastream.h"
#include "library/kvolibrarycommit.h"
#include "library/kvosaveslices.h"

#include <QTimer>
#include <QtDebug>
#include <atomic>
#include <utility>

namespace {

// Edits between the slices of a save begin it again this many times; then
// the rest is taken in one turn, so a save always ends.
constexpr int kSaveRestarts = 3;

std::atomic<bool> g_saverTurnsHeld{false};

}  // namespace

TKvoLibrarySaver::TKvoLibrarySaver(QObject* Context) : FContext(Context) {}

TKvoLibrarySaver::~TKvoLibrarySaver() {
    FSlices.reset();
    if (FThread) {
        FThread->WaitFor();
        FThread.reset();
    }
    RunAfterWrite();
}

void TKvoLibrarySaver::Start(TKvoMediaManager* M, bool WithEvents, qint64 TurnMs) {
    if (!FOut) FOut = std::make_unique<TUltraStream>();
    static uint64_t serials = 0;
    FSerial = ++serials;
    FRestarts = 0;
    FWithEvents = WithEvents;
    FTurnMs = TurnMs;
    FSlices = std::make_unique<TKvoSaveSlices>(M, FOut.get());
    FSlices->MakeRooms = [this] {
        return std::make_unique<TKvoSaveRooms>([this, serial = FSerial] { PostTurnForRoom(serial); });
    };
    FSlices->Begin();
    Turn(false);
}

void TKvoLibrarySaver::MarkEdited() {
    if (FSlices) FSlices->MarkEdited();
}

void TKvoLibrarySaver::DropSlices() { FSlices.reset(); }

void TKvoLibrarySaver::AfterWrite(std::function<void()> Then) {
    if (!Then) return;
    if (!FThread) {
        Then();
        return;
    }
    FAfterWrite.push_back(std::move(Then));
}

void TKvoLibrarySaver::RunAfterWrite() {
    for (const std::function<void()>& then : std::exchange(FAfterWrite, {})) then();
}

void TKvoLibrarySaver::PostTurn() {
    // The next slice after the events that waited; of this save only.
    QMetaObject::invokeMethod(
        FContext,
        [this, serial = FSerial] {
            try {
                if (FSlices && FSerial == serial) Turn(false);
            } catch (const std::exception& e) {
                qWarning("Library save: %s", e.what());
            }
        },
        Qt::QueuedConnection);
}

void TKvoLibrarySaver::HoldTurnsForTesting(bool Hold) { g_saverTurnsHeld.store(Hold); }

void TKvoLibrarySaver::PostHeldTurn() {
    QTimer::singleShot(1, FContext, [this, serial = FSerial] {
        try {
            if (FSlices && FSerial == serial) Turn(false);
        } catch (const std::exception& e) {
            qWarning("Library save: %s", e.what());
        }
    });
}

void TKvoLibrarySaver::PostTurnForRoom(uint64_t Serial) {
    QMetaObject::invokeMethod(
        FContext,
        [this, Serial] {
            try {
                if (FSlices && FSerial == Serial && FSlices->WaitingForRoom()) Turn(false);
            } catch (const std::exception& e) {
                qWarning("Library save: %s", e.what());
            }
        },
        Qt::QueuedConnection);
}

void TKvoLibrarySaver::Turn(bool Finish) {
    if (!FSlices) return;
    if (!Finish && g_saverTurnsHeld.load()) {
        PostHeldTurn();
        return;
    }
    TKvoMediaManager* m = Library ? Library() : nullptr;
    if (!m) {
        FSlices.reset();
        return;
    }
    TKvoSaveSlices& s = *FSlices;
    if (s.Changed()) {
        // The bytes taken so far may not agree with the items now.
        if (++FRestarts > kSaveRestarts) Finish = true;
        s.Begin();
        if (SetModified) SetModified(false);
    }
    try {
        switch (s.Take(Finish, FTurnMs)) {
        case TKvoSaveSlices::seTurnOver: PostTurn(); return;
        // The next turn comes when the rooms' thread has one.
        case TKvoSaveSlices::seNoRoom: return;
        case TKvoSaveSlices::seDone: break;
        }
        auto image = std::make_shared<TKvoLibraryImage>(std::move(s.Image));
        // Nothing changed since the slices began: the bytes are of now.
        image->Ticket = TKvoLibraryCommit::NewTicket();
        if (OtherFiles)
            for (TKvoDataFileImage& f : OtherFiles()) image->Files.push_back(std::move(f));
        auto parts = std::make_shared<std::vector<std::vector<QByteArray>>>(std::move(s.Parts));
        FSlices.reset();
        StartThread(std::move(image), std::move(parts));
    } catch (...) {
        // Nothing is written: the changes wait for the next save.
        FSlices.reset();
        if (SetModified) SetModified(true);
        if (OnTaken) OnTaken();
        if (FWithEvents && m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    if (OnTaken) OnTaken();
}

void TKvoLibrarySaver::StartThread(std::shared_ptr<TKvoLibraryImage> Image,
                                   std::shared_ptr<std::vector<std::vector<QByteArray>>> Parts) {
    auto error = std::make_shared<QString>();
    FError = error;
    FThread = std::make_unique<TUltraThread>();
    FThread->OnExecute = [Image, Parts, error](TUltraThread*) {
        try {
            // The parts taken turn by turn make each file's bytes.
            for (size_t i = 0; i < Parts->size() && i < Image->Files.size(); ++i) {
                std::vector<QByteArray>& p = (*Parts)[i];
                if (p.empty()) continue;
                qsizetype size = 0;
                for (const QByteArray& b : p) size += b.size();
                QByteArray& bytes = Image->Files[i].Bytes;
                bytes.reserve(size);
                AdviseHugePages(bytes);
                for (QByteArray& b : p) {
                    bytes.append(b);
                    b = QByteArray();
                }
            }
            TKvoMediaManager::WriteLibraryImage(*Image);
        } catch (const EUltraException& e) {
            *error = e.Message();
        } catch (const std::exception& e) {
            *error = QString::fromLocal8Bit(e.what());
        }
        // The bytes are freed here: giving a large library's memory back
        // takes a while, and the main thread ends this thread.
        Image->Files = std::vector<TKvoDataFileImage>();
        Parts->clear();
    };
    FThread->OnTerminate = [this](TUltraThread*) { Written(); };
    FThread->Resume();
}

void TKvoLibrarySaver::Written() {
    if (!FThread) return;
    FThread->WaitFor();
    FThread.reset();
    // Before the save asked for meanwhile, which writes the library as it is.
    RunAfterWrite();
    const QString error = FError ? *FError : QString();
    FError.reset();
    TKvoMediaManager* m = Library ? Library() : nullptr;
    if (m && FWithEvents && m->OnSaveDone) m->OnSaveDone(m);
    if (!error.isEmpty()) {
        // The old files stayed as they were: the changes wait for the next
        // save.
        qWarning("Library save: %s", qPrintable(error));
        if (SetModified) SetModified(true);
    }
    if (std::exchange(FAskedAgain, false) && SaveAgain) {
        try {
            SaveAgain();
        } catch (const std::exception& e) {
            qWarning("Library save: %s", e.what());
        }
    }
}

void TKvoLibrarySaver::WaitFor() {
    // A save asked for while one was written begins when that one ends: it
    // is finished too.
    while (FSlices || FThread) {
        if (FSlices) Turn(true);
        if (FThread) Written();
    }
}
