// The play cache: a song downloads into the cache folder with small first
// slices, is ready once its first 307200 bytes are there, and is read by a
// player thread while it arrives. Reads wait on the reader's thread only and
// wake on every end; a failed download continues its own working file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "download/downloadtestsupport.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "download/ultradownloadcaches.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultralangtable.h"
#include "support/eventwait.h"

using zyntest::WaitFor;

namespace {

// 491520 bytes, well over the 307200 needed for ready, so part of the song is still to come when
// playing could start.
constexpr qint64 kSongSize = 480 * 1024;

// A player's reading loop on a thread of its own, as the sound engine's
// decoder reads a stream: ask, read, until a read gives nothing.
class SlotReader {
public:
    // The thread starts in the constructor's body, after all members are set up. The lock, the
    // data and the flags are declared after FThread, so a thread started in the initializer list
    // could use them too early.
    explicit SlotReader(TUltraDownloadCacheItem* Slot, qint64 Chunk = 8192) : FSlot(Slot) {
        FThread = std::thread([this, Chunk] {
            QByteArray buf(Chunk, 0);
            for (;;) {
                // Off the main thread this waits for bytes. Its answer is not used, since Read
                // reports how much it really gave, which may be less than Chunk.
                FSlot->QueryAvailable(Chunk);
                const qint64 n = FSlot->Read(buf.data(), Chunk);
                // A negative result is an error and is remembered; zero is the plain end. Both
                // leave the loop.
                if (n < 0) FBad = true;
                if (n <= 0) break;
                // Held only while the data is appended, never during the waiting calls above, so
                // the test can ask for Size while the reader is blocked.
                std::lock_guard<std::mutex> l(FLock);
                FData.append(buf.constData(), n);
            }
            // Set after the last append: once Ended is true, Data no longer changes.
            FEnded = true;
        });
    }
    // Destroying a std::thread that is still joinable ends the program, so the destructor joins.
    // It blocks until the reading loop is over, so the slot has to be alive and able to end its
    // reads.
    ~SlotReader() { Join(); }
    void Join() {
        if (FThread.joinable()) FThread.join();
    }
    bool Ended() const { return FEnded; }
    bool Bad() const { return FBad; }
    qint64 Size() const {
        std::lock_guard<std::mutex> l(FLock);
        return FData.size();
    }
    QByteArray Data() const {
        std::lock_guard<std::mutex> l(FLock);
        return FData;
    }

private:
    TUltraDownloadCacheItem* FSlot;
    std::thread FThread;
    mutable std::mutex FLock;
    QByteArray FData;
    // Written by the reader's thread and polled by the test's, hence atomic.
    std::atomic<bool> FEnded{false}, FBad{false};
};

class PlayCache : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // Slot for null.
        ASSERT_TRUE(FDir.isValid());
        Caches.SetCacheFolder(FDir.filePath("Caches"));
        Slot = Caches.Item();
    }
    void TearDown() override {
        // The tests' handlers capture locals of the test body, which are gone
        // by now; stopping must not call them.
        if (Slot) {
            Slot->OnDone = Slot->OnFailed = Slot->OnState = Slot->OnReady = nullptr;
            Slot->OnBufferingProgress = Slot->OnProgress = nullptr;
            Slot->OnSlow = nullptr;
        }
        Caches.OnStateChanged = nullptr;
        // Stopped only after the handlers are cleared. The pump that follows lets queued notices
        // arrive while the caches still exist.
        Caches.Stop();
        zyntest::Pump(50);
    }
    // The cache's manager gives up on a dead link quickly.
    void QuickFailures() {
        Caches.GetDownloadMan()->LinkWatchdogMs = 100;
        Caches.GetDownloadMan()->StallTimeoutMs = 3000;
    }
    // Declared before Caches and so destroyed after it: the folder is there as long as the caches
    // are.
    QTemporaryDir FDir;
    TUltraDownloadCaches Caches;
    TUltraDownloadCacheItem* Slot = nullptr;
};

}  // namespace

TEST(PlayCacheParts, ConnectionCountGivesTheFirstSliceSize) {
    TUltraDownloadCaches caches;
    EXPECT_EQ(caches.ConnectionCount, 5);
    // The part size before any call of SetConnectionCount. It is not 307200 / 5, although the
    // count is already 5.
    EXPECT_EQ(caches.PlayDirectlyPartSize, 102400);
    const struct {
        int Count;
        int Stored;
        qint64 Part;
    } cases[] = {{5, 5, 61440}, {3, 3, 102400}, {7, 7, 43886}, {0, 1, 307200}, {-4, 1, 307200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        caches.SetConnectionCount(c.Count);
        EXPECT_EQ(caches.ConnectionCount, c.Stored);
        EXPECT_EQ(caches.PlayDirectlyPartSize, c.Part);
    }
}

TEST_F(PlayCache, ReadyExactlyWhenTheFirst307200BytesAreThereAndTheReaderGetsTheSong) {
    const QByteArray song = dltest::RandomBytes(kSongSize, 7);
    dltest::Mirrors mirrors(QStringLiteral("96k"));
    mirrors.AddFile("song.mp3", song);
    ASSERT_TRUE(mirrors.Start());
    // The count is 5 already, but only this call sets the part size to 61440, which the slice
    // checks below expect.
    Caches.SetConnectionCount(5);
    // Four entries, of which the first and the last are the same address, so the job ends up with
    // three links.
    Slot->Urls = {mirrors.Url(1, "slow", "song.mp3"), mirrors.Url(2, "slow", "song.mp3"),
                  mirrors.Url(3, "slow", "song.mp3"), mirrors.Url(1, "slow", "song.mp3")};
    Slot->FileSize = kSongSize;
    std::vector<qint64> buffering;
    int ready = 0, done = 0;
    std::vector<int> states;
    qint64 availableAtReady = -1;
    Slot->OnBufferingProgress = [&](TUltraDownloadCacheItem* s) {
        // Reports after ready may well be above 307200, so only the earlier ones are kept for the
        // check.
        if (ready == 0) buffering.push_back(s->BufferedSize);
    };
    Slot->OnReady = [&](TUltraDownloadCacheItem* s) {
        ++ready;
        // Taken inside the handler, because more bytes arrive before the test gets to look.
        availableAtReady = s->GetDownloadItem()->GetContiguousSize();
    };
    Slot->OnDone = [&](TUltraDownloadCacheItem*) { ++done; };
    Slot->OnState = [&](TUltraDownloadCacheItem* s) { states.push_back(s->CacheState()); };
    Slot->StartDownload();
    EXPECT_EQ(Slot->CacheState(), TUltraDownloadCacheItem::csBuffering);
    EXPECT_TRUE(Slot->Active());
    TUltraMultiLinkDownloadItem* job = Slot->GetDownloadItem();
    EXPECT_TRUE(job->TargetPath().startsWith(QDir(FDir.filePath("Caches")).absolutePath()));
    EXPECT_TRUE(job->TargetPath().endsWith(".down"));
    EXPECT_EQ(job->Urls()->GetCount(), 3);  // the same URL once

    SlotReader reader(Slot);
    ASSERT_TRUE(WaitFor([&] { return ready > 0; }, 30000));
    EXPECT_GE(availableAtReady, 307200);
    for (qint64 b : buffering) EXPECT_LT(b, 307200);  // reported before ready
    // Small first slices: the beginning of the song arrives first.
    ASSERT_GE(job->DownSliceItems()->GetCount(), 3);
    EXPECT_EQ(job->DownSliceItems()->GetSlice(0)->PlannedSize, 61440);
    EXPECT_EQ(job->DownSliceItems()->GetSlice(1)->PlannedSize, 61440);
    // The first slices keep the size for five connections although only three links are used. The
    // last gets 491520 - 2 * 61440 = 368640 bytes, and the 307200 mark lies inside it.
    EXPECT_EQ(job->DownSliceItems()->GetSlice(2)->PlannedSize, kSongSize - 2 * 61440);

    ASSERT_TRUE(WaitFor([&] { return reader.Ended(); }, 60000));
    EXPECT_FALSE(reader.Bad());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ready, 1);
    ASSERT_FALSE(states.empty());
    EXPECT_NE(std::find(states.begin(), states.end(), int(TUltraDownloadCacheItem::csReady)), states.end());
    EXPECT_EQ(dltest::Sha256(reader.Data()), dltest::Sha256(song));
    EXPECT_EQ(Slot->Position(), kSongSize);
    EXPECT_EQ(Slot->StreamLength(), kSongSize);
    // One byte past the end is refused, while going back into the song is allowed even after the
    // reader has reached its end.
    EXPECT_FALSE(Slot->Seek(kSongSize + 1));
    EXPECT_TRUE(Slot->Seek(100));
    EXPECT_EQ(Slot->Position(), 100);
}

TEST_F(PlayCache, ASongShorterThanThePreBufferCompletesAndItsWaitingReadReturns) {
    // 204800 bytes, less than the 307200 needed for ready. OnReady therefore stays silent, and the
    // end of the download has to release the reader.
    const QByteArray song = dltest::RandomBytes(200 * 1024, 8);
    dltest::Mirrors mirrors(QStringLiteral("64k"));
    mirrors.AddFile("short.mp3", song);
    ASSERT_TRUE(mirrors.Start());
    Slot->Urls = {mirrors.Url(2, "slow", "short.mp3")};
    Slot->FileSize = song.size();
    int ready = 0, done = 0;
    Slot->OnReady = [&](TUltraDownloadCacheItem*) { ++ready; };
    Slot->OnDone = [&](TUltraDownloadCacheItem*) { ++done; };
    Slot->StartDownload();
    // Each request is for 307200 bytes, a number that never arrives. The wait has to end with the
    // song, and the read then gives what there is.
    SlotReader reader(Slot, 300 * 1024);  // asks for more than the song holds
    ASSERT_TRUE(WaitFor([&] { return reader.Ended(); }, 30000));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(reader.Data(), song);
}

TEST_F(PlayCache, OnTheMainThreadCallsAnswerAtOnceAndSeeksStayInsideTheBytes) {
    const QByteArray song = dltest::RandomBytes(kSongSize, 9);
    dltest::FaultyHttp server;
    server.AddFile("s.mp3", song);
    server.Hold("s.mp3");
    ASSERT_TRUE(server.Start());
    // While the file is held, the server stops its answer after 100000 bytes, which gives the
    // checks below a fixed edge.
    Slot->Urls = {server.Url("hold/100000", "s.mp3")};
    Slot->FileSize = song.size();
    // Nothing downloaded yet: nothing to read, nothing to seek to.
    char buf[64];
    EXPECT_EQ(Slot->Read(buf, sizeof buf), 0);
    EXPECT_FALSE(Slot->Seek(0));
    Slot->StartDownload();
    ASSERT_TRUE(WaitFor([&] { return Slot->Available() >= 100000; }, 60000));
    // Asked for 200000, the call reports the 100000 that are there instead of waiting for the
    // rest.
    EXPECT_EQ(Slot->QueryAvailable(200000), 100000);
    EXPECT_EQ(Slot->Read(buf, sizeof buf), 64);
    EXPECT_EQ(QByteArray(buf, 64), song.left(64));
    EXPECT_FALSE(Slot->Seek(100001));
    // The refused seek leaves the position after the 64 bytes read before it.
    EXPECT_EQ(Slot->Position(), 64);
    // The position just behind the last available byte is still allowed; one further, 100001, was
    // not.
    EXPECT_TRUE(Slot->Seek(100000));
    // At the end of what is there: the main thread is answered at once.
    EXPECT_EQ(Slot->QueryAvailable(10), 0);
    EXPECT_EQ(Slot->Read(buf, sizeof buf), 0);
    EXPECT_TRUE(Slot->Seek(99990));
    // Only 10 bytes lie between 99990 and the edge, so a read of 64 comes back short.
    EXPECT_EQ(Slot->Read(buf, sizeof buf), 10);
    EXPECT_EQ(QByteArray(buf, 10), song.mid(99990, 10));
    server.Release("s.mp3");
}

// A read blocked for bytes that are not coming is let go by every end.
TEST_F(PlayCache, ABlockedReadIsReleasedByStopCloseClosingAndANewSong) {
    const QByteArray song = dltest::RandomBytes(kSongSize, 10);
    dltest::FaultyHttp server;
    server.AddFile("s.mp3", song);
    server.Hold("s.mp3");
    ASSERT_TRUE(server.Start());
    bool createdGlobals = false;
    // Creating the global resources may change the active language, so it is kept here and put
    // back when they are freed.
    const int language = TUltraLangDispatcher::ActiveLanguage();
    const struct {
        const char* Name;
        // Each case ends the wait in its own way. All of them use the same slot, which every round
        // starts again.
        std::function<void(TUltraDownloadCaches&)> End;
    } cases[] = {
        {"Stop", [](TUltraDownloadCaches& c) { c.Item()->Stop(); }},
        {"caches Stop", [](TUltraDownloadCaches& c) { c.Stop(); }},
        {"the stream's close", [](TUltraDownloadCaches& c) { c.Item()->CloseReader(); }},
        {"the program closing",
         [&](TUltraDownloadCaches&) {
             if (!fmUltraGlobalRes) {
                 // Remembers that the resources were made here, so the loop frees only what this
                 // test created.
                 createdGlobals = true;
                 CreateUltraGlobalRes();
             }
             fmUltraGlobalRes->SetProgramClosing(true);
         }},
        {"StartDownload", [](TUltraDownloadCaches& c) { c.Item()->StartDownload(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Slot->Urls = {server.Url("hold/50000", "s.mp3")};
        Slot->FileSize = song.size();
        Slot->StartDownload();
        SlotReader reader(Slot);
        // Both conditions are needed: all 50000 bytes have been read and the reader is waiting
        // again. Ending earlier could meet a reader that is not blocked yet.
        ASSERT_TRUE(WaitFor([&] { return reader.Size() == 50000 && Slot->Waiting(); }, 60000));
        zyntest::Pump(50);
        // Still blocked after the pump, so what releases the reader next is the case's own action.
        EXPECT_FALSE(reader.Ended());
        c.End(Caches);
        EXPECT_TRUE(WaitFor([&] { return reader.Ended(); }, 60000));
        reader.Join();
        EXPECT_EQ(reader.Data(), song.left(50000));
        // The flag has to be off before the next round, or its reader would be released for the
        // wrong reason.
        if (fmUltraGlobalRes) fmUltraGlobalRes->SetProgramClosing(false);
        if (createdGlobals) {
            FreeUltraGlobalRes();
            createdGlobals = false;
            TUltraLangDispatcher::SetActiveLanguage(language);
        }
        zyntest::Pump(20);  // the queued state notices arrive
    }
    server.Release("s.mp3");
}

TEST_F(PlayCache, AFailedDownloadContinuesItsOwnFileAndTheReaderItsPlace) {
    const QByteArray song = dltest::RandomBytes(kSongSize, 11);
    // Two hosts whose every answer stops after 50000 bytes while the song is
    // held: the servers go away with the download surely in the middle.
    dltest::FaultyHttp host2, host3;
    for (dltest::FaultyHttp* h : {&host2, &host3}) {
        h->AddFile("song.mp3", song);
        h->Hold("song.mp3");
    }
    ASSERT_TRUE(host2.Start(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(host3.Start(QStringLiteral("127.0.0.3")));
    QuickFailures();
    // A held answer is the test's doing, not a stalled link.
    Caches.GetDownloadMan()->StallTimeoutMs = 600000;
    Slot->Urls = {host2.Url("hold/50000", "song.mp3"), host3.Url("hold/50000", "song.mp3")};
    Slot->FileSize = song.size();
    int failed = 0, jobFailures = 0;
    Slot->OnFailed = [&](TUltraDownloadCacheItem*) { ++failed; };
    Slot->StartDownload();
    // Kept from before the failure, to check at the end that the restart went on with the same
    // file.
    const QString working = Slot->GetDownloadItem()->TargetPath();
    // The servers come back, on their ports and no longer held, before the
    // cache's restart runs.
    TUltraMultiLinkDownloadMan* man = Caches.GetDownloadMan();
    // The cache's own handler does the restart. The wrapper brings the servers back first and
    // calls it last, so the new requests find them listening.
    auto cacheHandler = man->OnItemDownloadFailed;
    man->OnItemDownloadFailed = [&](TUltraMultiLinkDownloadMan* m, TUltraMultiLinkDownloadItem* j) {
        ++jobFailures;
        host2.Release("song.mp3");
        host3.Release("song.mp3");
        ASSERT_TRUE(host2.Start(QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(host3.Start(QStringLiteral("127.0.0.3")));
        cacheHandler(m, j);
    };
    SlotReader reader(Slot);
    // The reader has used up the first 50000 bytes and is waiting when the servers go. It must
    // stay waiting through the failure and then get the rest.
    ASSERT_TRUE(WaitFor([&] { return reader.Size() == 50000 && Slot->Waiting(); }, 60000));
    EXPECT_EQ(jobFailures, 0);
    host2.Stop();  // in the middle of the song
    host3.Stop();
    ASSERT_TRUE(WaitFor([&] { return reader.Ended(); }, 60000));
    EXPECT_EQ(jobFailures, 1);
    // The job failed once, but a restart was left, so the slot reports no failure to its user.
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Slot->RetriesLeft, 1);
    EXPECT_EQ(Slot->ResumePath, working);
    const QByteArray got = reader.Data();
    // The loop below indexes both arrays by the size of got, so the sizes must agree first.
    ASSERT_EQ(got.size(), song.size());
    qsizetype first = 0;
    while (first < got.size() && got[first] == song[first]) ++first;
    EXPECT_EQ(first, song.size()) << "first differing byte";
}

TEST_F(PlayCache, AFailureWithoutRestartsLeftReleasesTheReader) {
    QuickFailures();
    dltest::Mirrors mirrors;
    ASSERT_TRUE(mirrors.Start());
    // No answer ever brings the song, so each restart fails as well.
    Slot->Urls = {mirrors.Url(2, "missing", "song.mp3")};
    Slot->FileSize = 1000;
    int failed = 0;
    Slot->OnFailed = [&](TUltraDownloadCacheItem*) { ++failed; };
    Slot->StartDownload();
    SlotReader reader(Slot);
    ASSERT_TRUE(WaitFor([&] { return failed > 0; }, 30000));
    // OnFailed comes once, after the last restart is used up, and not for each failed try.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(Slot->RetriesLeft, 0);
    EXPECT_FALSE(Slot->Active());
    EXPECT_TRUE(WaitFor([&] { return reader.Ended(); }, 60000));
    // The reader never got a byte: its first read was let go with nothing.
    EXPECT_EQ(reader.Size(), 0);
}
