// A save taken from the library a slice at a time is the library of one
// instant, byte for byte what one uninterrupted save writes: whichever step
// a turn ends at (after any child, inside a large genre or playlist, when a
// part is full and no memory is ready for the next), however the slices
// end (taken to the end or the rest at once), and when an edit between two
// turns begins them again.
#include "librarytestsupport.h"

#include "../../bench/benchlibrary.h"
#include "library/kvomediaitemobject.h"
#include "library/kvosaveslices.h"

namespace {

// Rooms handed out as a test says: ready always, or (Scarce) only after
// the slices asked for one and were told none was ready.
class TestRooms : public TKvoSaveRoomSource {
public:
    explicit TestRooms(bool Scarce) : FScarce(Scarce), FReady(!Scarce) {}
    QByteArray Take(bool Wake) override {
        if (!FReady) {
            Woken = Woken || Wake;
            return QByteArray();
        }
        if (FScarce) FReady = false;
        return QByteArray(qsizetype(64) << 10, Qt::Uninitialized);
    }
    // What the rooms' thread does when it has one.
    void Bring() {
        FReady = true;
        Woken = false;
    }
    bool Woken = false;

private:
    bool FScarce;
    bool FReady;
};

struct SliceCase {
    const char* Name;
    int TurnItems;        // items a turn takes (the clock always says the time is up)
    qsizetype PartBytes;  // 0: parts as large as in the program
    bool ScarceRooms;
    int FinishAfter;  // turns before the rest is taken at once (-1: never)
};

void PrintTo(const SliceCase& C, std::ostream* Os) { *Os << C.Name; }

class SaveSlicesTest : public LibraryFolderTest, public ::testing::WithParamInterface<SliceCase> {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        M = NewManager();
        M->LoadLibrary();
        // Genres of 750 songs and playlists of 30: large children taken in
        // pieces beside small ones.
        BenchLibraryShape shape;
        shape.Songs = 3000;
        shape.Genres = 4;
        shape.Playlists = 6;
        BuildBenchLibrary(*M, shape);
    }

    std::unique_ptr<TKvoSaveSlices> MakeSlices(const SliceCase& C) {
        auto s = std::make_unique<TKvoSaveSlices>(M, &Out);
        s->TurnItems = C.TurnItems;
        if (C.PartBytes > 0) s->PartBytes = C.PartBytes;
        s->MakeRooms = [this, scarce = C.ScarceRooms] {
            auto r = std::make_unique<TestRooms>(scarce);
            Rooms = r.get();
            return r;
        };
        return s;
    }

    // Takes turns until the slices end, bringing a room whenever a turn
    // waited for one; with FinishAfter, the rest at once after that many.
    int TakeToTheEnd(TKvoSaveSlices& S, int FinishAfter, const std::function<void(int)>& BetweenTurns = {}) {
        int turns = 0;
        for (;;) {
            const bool finish = FinishAfter >= 0 && turns >= FinishAfter;
            if (S.Changed()) S.Begin();
            const TKvoSaveSlices::TEnd end = S.Take(finish, 0);
            ++turns;
            if (end == TKvoSaveSlices::seDone) return turns;
            EXPECT_FALSE(finish) << "the rest at once always ends";
            if (end == TKvoSaveSlices::seNoRoom) {
                ++Waits;
                EXPECT_TRUE(S.WaitingForRoom());
                EXPECT_TRUE(Rooms && Rooms->Woken) << "a turn waiting for a room asks to be woken";
                if (Rooms) Rooms->Bring();
            }
            if (BetweenTurns) BetweenTurns(turns);
            if (turns > 1000000) {
                ADD_FAILURE() << "the slices never end";
                return turns;
            }
        }
    }

    // The slices' files joined from their parts equal what one save of the
    // library writes now.
    void ExpectTheLibraryOfNow(TKvoSaveSlices& S) {
        const TKvoLibraryImage whole = M->SaveLibraryToMemory();
        for (int i = 0; i < 7; ++i) EXPECT_EQ(S.Image.Ids[i], whole.Ids[i]) << i;
        ASSERT_EQ(S.Parts.size(), S.Image.Files.size());
        ASSERT_FALSE(S.Image.Files.empty());
        for (size_t i = 0; i < S.Image.Files.size(); ++i) {
            QByteArray bytes = S.Image.Files[i].Bytes;
            for (const QByteArray& p : S.Parts[i]) bytes += p;
            const QString& name = S.Image.Files[i].FileName;
            auto same = std::find_if(whole.Files.begin(), whole.Files.end(),
                                     [&](const TKvoDataFileImage& f) { return f.FileName == name; });
            ASSERT_NE(same, whole.Files.end()) << name.toStdString();
            // Compared whole: a difference would print the file.
            EXPECT_TRUE(bytes == same->Bytes) << name.toStdString() << ": " << bytes.size() << " bytes taken, "
                                              << same->Bytes.size() << " written whole";
        }
    }

    TKvoMediaManager* M = nullptr;
    TUltraStream Out;
    TestRooms* Rooms = nullptr;
    int Waits = 0;
};

}  // namespace

TEST_P(SaveSlicesTest, TakenInTurnsIsByteForByteOneSave) {
    const SliceCase& c = GetParam();
    auto s = MakeSlices(c);
    s->Begin();
    const int turns = TakeToTheEnd(*s, c.FinishAfter);
    if (c.FinishAfter < 0) {
        EXPECT_GT(turns, 100) << "the library was taken in many turns";
    }
    if (c.PartBytes > 0) {
        size_t cut = 0;
        for (const auto& p : s->Parts) cut = std::max(cut, p.size());
        EXPECT_GT(cut, 10u) << "full parts were cut";
    }
    if (c.ScarceRooms && c.FinishAfter < 0) {
        EXPECT_GT(Waits, 10) << "turns waited for rooms";
    }
    ExpectTheLibraryOfNow(*s);
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveSlicesTest,
                         ::testing::Values(SliceCase{"EachItemATurn", 1, 0, false, -1},
                                           SliceCase{"EachItemATurnSmallParts", 1, 16 << 10, false, -1},
                                           SliceCase{"EachItemATurnWaitingForRooms", 1, 16 << 10, true, -1},
                                           SliceCase{"FewItemsATurnWaitingForRooms", 7, 4 << 10, true, -1},
                                           SliceCase{"RestAtOnceAfterTheFirstTurn", 1, 16 << 10, true, 1},
                                           SliceCase{"RestAtOnceMidway", 1, 16 << 10, true, 5000},
                                           SliceCase{"RestAtOnceInsideTheLastFile", 3, 16 << 10, true, 3000}),
                         [](const ::testing::TestParamInfo<SliceCase>& I) { return std::string(I.param.Name); });

// An edit between two turns begins the slices again: what they end with is
// the library after the edit, not a mix of before and after.
TEST_F(SaveSlicesTest, AnEditBetweenTurnsBeginsTheSlicesAgain) {
    auto s = MakeSlices(SliceCase{"", 1, 16 << 10, true, -1});
    s->Begin();
    bool edited = false;
    TakeToTheEnd(*s, -1, [&](int Turn) {
        if (Turn != 2000) return;
        TKvoSongItem* song = M->Songs()->GetSong(M->Songs()->SongCount() / 2);
        song->PlayCount = 99;
        s->MarkEdited();
        edited = true;
        EXPECT_TRUE(s->Changed());
    });
    ASSERT_TRUE(edited);
    ExpectTheLibraryOfNow(*s);
}
