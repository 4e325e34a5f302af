// Library items come from blocks of their own size: items of several
// sizes, many blocks' worth, made and freed in mixed order, never share
// memory and keep their fields; a library freed whole and made again works
// the same.
#include "librarytestsupport.h"

#include <QSet>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Made {
    std::unique_ptr<TKvoRefSongItem> Ref;
    std::unique_ptr<TKvoSongItem> Song;
    std::unique_ptr<TKvoFileItem> File;
    int Key = 0;
};

Made MakeBlockItem(int Key) {
    Made m;
    m.Key = Key;
    m.Ref = std::make_unique<TKvoRefSongItem>();
    m.Ref->SetSongId(Key);
    m.Song = std::make_unique<TKvoSongItem>();
    m.Song->SongId = Key;
    m.Song->SetTitle(QStringLiteral("Song %1").arg(Key));
    m.File = std::make_unique<TKvoFileItem>();
    m.File->FileId = Key;
    m.File->SetFileName(QStringLiteral("/music/%1.mp3").arg(Key));
    return m;
}

void ExpectIntactAndApart(const std::vector<Made>& All) {
    QSet<const void*> seen;
    for (const Made& m : All) {
        ASSERT_EQ(m.Ref->SongId(), m.Key);
        ASSERT_EQ(m.Song->SongId, m.Key);
        ASSERT_EQ(m.Song->Title(), QStringLiteral("Song %1").arg(m.Key));
        ASSERT_EQ(m.File->FileId, m.Key);
        ASSERT_EQ(m.File->FileName(), QStringLiteral("/music/%1.mp3").arg(m.Key));
        for (const void* p : {static_cast<const void*>(m.Ref.get()), static_cast<const void*>(m.Song.get()),
                              static_cast<const void*>(m.File.get())}) {
            ASSERT_FALSE(seen.contains(p));
            seen.insert(p);
        }
    }
}

}  // namespace

TEST(ItemBlocks, ItemsMadeAndFreedInMixedOrderNeverOverlap) {
    std::mt19937 random(7);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // 30 000 references are more than one block of their size.
        std::vector<Made> all;
        int key = 0;
        for (int i = 0; i < 30000; ++i) all.push_back(MakeBlockItem(++key));
        ExpectIntactAndApart(all);
        // Every other one freed at random, then as many made again: the
        // freed places are reused.
        std::shuffle(all.begin(), all.end(), random);
        all.resize(all.size() / 2);
        for (int i = 0; i < 20000; ++i) all.push_back(MakeBlockItem(++key));
        ExpectIntactAndApart(all);
        // All freed: the next round starts from empty blocks.
    }
}

// While a library is read on several threads, references of different
// collections are chained to the same songs at once, and a reader drops some
// of its own references meanwhile (a damaged file emptied, a repeated title
// left out): every song's chain ends holding exactly the references still
// chained to it, none lost to a chaining that raced another.
TEST(ItemBlocks, SongsChainReferencesFromSeveralThreadsWhileOneUnchainsItsOwn) {
    constexpr int kSongs = 61, kThreads = 4, kPerThread = 6000;
    std::vector<std::unique_ptr<TKvoSongItem>> songs;
    for (int i = 0; i < kSongs; ++i) {
        songs.push_back(std::make_unique<TKvoSongItem>());
        songs.back()->SongId = i + 1;
    }
    std::vector<std::vector<std::unique_ptr<TKvoRefSongItem>>> refs(kThreads);
    std::vector<std::vector<int>> chained(kThreads, std::vector<int>(kSongs));
    KvoBeginSharedLinks();
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            const bool unchains = t == kThreads - 1;
            std::vector<std::pair<TKvoSongItem*, TKvoRefSongItem*>> mine;
            for (int i = 0; i < kPerThread; ++i) {
                const int song = (i * 7 + t * 13) % kSongs;
                refs[size_t(t)].push_back(std::make_unique<TKvoRefSongItem>());
                TKvoRefSongItem* r = refs[size_t(t)].back().get();
                EXPECT_TRUE(songs[size_t(song)]->AddBackRef(r));
                ++chained[size_t(t)][size_t(song)];
                mine.emplace_back(songs[size_t(song)].get(), r);
                if (unchains && i % 3 == 2) {
                    // The newest (at its song's head, unless another thread
                    // came first) and one further down.
                    for (const size_t k : {mine.size() - 1, mine.size() / 2}) {
                        auto& [s, ref] = mine[k];
                        if (!ref) continue;
                        EXPECT_TRUE(s->RemoveBackRef(ref));
                        --chained[size_t(t)][size_t(s->SongId - 1)];
                        ref = nullptr;
                    }
                }
            }
        });
    }
    for (std::thread& r : readers) r.join();
    KvoEndSharedLinks();
    for (int s = 0; s < kSongs; ++s) {
        int expected = 0;
        for (int t = 0; t < kThreads; ++t) expected += chained[size_t(t)][size_t(s)];
        EXPECT_EQ(songs[size_t(s)]->BackRefCount(), expected) << "song " << s + 1;
    }
    // The songs go first: they unchain the references they still hold.
    songs.clear();
}

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A song of a size no other item has: the first of it is cut from a fresh
// block, whose rest has not been handed out.
struct TWideSong : TKvoSongItem {
    char Wide[328] = {};
};
}  // namespace

// Built with AddressSanitizer the program keeps its item pools, and the
// sanitizer watches them as it watches the heap: a byte just past an item,
// or of an item freed, is reported where it is read.
TEST(ItemBlocksDeathTest, AddressSanitizerReportsReadsPastAnItemAndAfterItsFree) {
    if (!kAddressSanitizer) GTEST_SKIP() << "built without AddressSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool freed;
    };
    for (const Case& c : {Case{"past its end", false}, Case{"after its free", true}}) {
        EXPECT_DEATH(
            {
                auto* song = new TWideSong;
                const volatile char* bytes = reinterpret_cast<const char*>(song);
                if (c.freed) {
                    delete song;
                    (void)bytes[8];
                } else {
                    (void)bytes[sizeof(TWideSong)];
                }
            },
            "use-after-poison")
            << c.name;
    }
}
