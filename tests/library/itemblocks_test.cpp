// Library items come from blocks of their own size: items of several
// sizes, many blocks' worth, made and freed in mixed order, never share
// memory and keep their fields; a library freed whole and made again works
// the same.
#include "librarytestsupport.h"

#include <QSet>
#include <random>
#include <vector>

namespace {

struct Made {
    std::unique_ptr<TKvoRefSongItem> Ref;
    std::unique_ptr<TKvoSongItem> Song;
    std::unique_ptr<TKvoFileItem> File;
    int Key = 0;
};

Made Make(int Key) {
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
        for (int i = 0; i < 30000; ++i) all.push_back(Make(++key));
        ExpectIntactAndApart(all);
        // Every other one freed at random, then as many made again: the
        // freed places are reused.
        std::shuffle(all.begin(), all.end(), random);
        all.resize(all.size() / 2);
        for (int i = 0; i < 20000; ++i) all.push_back(Make(++key));
        ExpectIntactAndApart(all);
        // All freed: the next round starts from empty blocks.
    }
}
