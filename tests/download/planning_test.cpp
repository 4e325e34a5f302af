// Slices, slice planning, the fast-URL list and the naming of working files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "download/downsliceitem.h"
#include "download/multilinkdownloadhighspeedurl.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"

namespace {

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A failed
// open is reported there, while the calling test runs on. The file is closed when f leaves scope,
// so it is on disk once Touch returns.
void Touch(const QString& Path) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

struct Slice {
    qint64 Start, Planned, Done;
};

// Copies the list's slices into plain values, in list order, so the checks can compare whole plans
// by index.
std::vector<Slice> Slices(const TUltraDownSliceItem& List) {
    std::vector<Slice> out;
    for (int i = 0; i < List.GetCount(); ++i)
        out.push_back({List.GetSlice(i)->StartPos, List.GetSlice(i)->PlannedSize, List.GetSlice(i)->DoneSize});
    return out;
}

}  // namespace

TEST(SliceList, WritesGrowOnlyTheWrittenPartOfTheirSlice) {
    // Each case starts from two slices of 100 bytes, the first with 50 done. A write counts up to
    // its end: 50 + 30 gives 80 done. A write at 10 of 10 bytes ends at 20, below 50, so it
    // changes nothing but still names slice 0. A write at 60 leaves bytes 50 to 59 missing, so it
    // gets -1.
    struct Case {
        const char* Name;
        qint64 Offset, Length;
        int Index;
        qint64 Done0, Done1;
    } cases[] = {
        {"continues the first slice", 50, 30, 0, 80, 0},
        {"starts the second slice", 100, 20, 1, 50, 20},
        {"inside the written part changes nothing", 10, 10, 0, 50, 0},
        {"past a gap is not counted", 60, 10, -1, 50, 0},
        {"before every slice", -5, 3, -1, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TUltraDownSliceItem list;
        // The arguments are start, done and planned size. With a planned size the call adds a
        // slice; with 0, as further down, it reports written bytes to the slices that are there.
        list.RecordRange(100, 0, 100);
        list.RecordRange(0, 50, 100);  // added out of order: kept in file order
        // The cases name slices by index, so they mean nothing unless the slice at 0 comes first.
        ASSERT_EQ(list.GetSlice(0)->StartPos, 0);
        EXPECT_EQ(list.RecordRange(c.Offset, c.Length, 0), c.Index);
        EXPECT_EQ(list.GetSlice(0)->DoneSize, c.Done0);
        EXPECT_EQ(list.GetSlice(1)->DoneSize, c.Done1);
    }
}

TEST(SliceList, WriteAfterALaterWriteKeepsTheLargerDonePart) {
    TUltraDownSliceItem list;
    list.RecordRange(0, 0, 100);
    list.RecordRange(0, 80, 0);
    // This write ends at 70, inside the 80 bytes already done. Taking its end as the new done size
    // would lose 10 bytes.
    list.RecordRange(60, 10, 0);
    EXPECT_EQ(list.GetSlice(0)->DoneSize, 80);
    EXPECT_EQ(list.DoneTotal(), 80);
    EXPECT_FALSE(list.AllComplete());
    // Starts exactly where the done part ends, so 80 + 20 fills the planned 100.
    list.RecordRange(80, 20, 0);
    EXPECT_TRUE(list.AllComplete());
}

TEST(HighSpeedUrls, FastestFirstAndEqualSpeedsKeepTheFirst) {
    TUltraMultiLinkDownloadHighSpeedUrl list;
    list.AddUrl("http://a/", 2048.7);
    list.AddUrl("http://b/", 2048.2);  // within one byte per second: not added
    list.AddUrl("http://c/", 9000);
    list.AddUrl("http://d/", 100);
    // Three of the four addresses are left, and they come out by speed as 9000, 2048.7 and 100,
    // not in the order they were added.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetUrlItem(0)->Url, "http://c/");
    EXPECT_EQ(list.GetUrlItem(1)->Url, "http://a/");
    EXPECT_EQ(list.GetUrlItem(2)->Url, "http://d/");
    // The lookup ignores the case of the address. The one that was left out gives -1.
    EXPECT_EQ(list.IndexOfUrl("HTTP://A/"), 1);
    EXPECT_EQ(list.IndexOfUrl("http://b/"), -1);
}

TEST(SlicePlanning, SplitsTheFileAmongTheLinks) {
    struct Case {
        const char* Name;
        qint64 Size;
        int Links;
        bool PlayDirectly;
        // The expected sizes add up to Size. Three links give 1000000 / 3 = 333333 each, and the
        // last slice takes the one byte left over. The play-early plan has four slices of 153600,
        // 614400 in all, and the last takes the other 9385600. A file of 500000 bytes is smaller
        // than those four, so it is split evenly.
        std::vector<qint64> Sizes;
    } cases[] = {
        {"four equal slices", 1000000, 4, false, {250000, 250000, 250000, 250000}},
        {"the last takes the remainder", 1000000, 3, false, {333333, 333333, 333334}},
        {"small first slices to play early", 10000000, 5, true, {153600, 153600, 153600, 153600, 9385600}},
        {"too small for the play-early plan", 500000, 5, true, {100000, 100000, 100000, 100000, 100000}},
        {"play early needs three links", 10000000, 2, true, {5000000, 5000000}},
        {"never more slices than bytes", 3, 5, false, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TUltraMultiLinkDownloadItem job;
        for (int i = 0; i < c.Links; ++i) job.AddUrl(QStringLiteral("http://127.0.0.1/%1").arg(i));
        job.TargetFileSize = c.Size;
        job.PlayDirectly = c.PlayDirectly;
        // The count is what the plan may use at most. PlanSlices lowers it when there are fewer
        // slices than links, which the last check of the loop looks at.
        job.SetDownloadingUrlCount(c.Links);
        job.PlanSlices();
        const auto slices = Slices(*job.DownSliceItems());
        // The loop below indexes both lists with one counter, so a difference in length has to end
        // the test here.
        ASSERT_EQ(slices.size(), c.Sizes.size());
        // Runs along the file: each slice must begin where the one before it ended, so the plan
        // has neither gaps nor overlaps.
        qint64 start = 0;
        for (size_t i = 0; i < slices.size(); ++i) {
            EXPECT_EQ(slices[i].Start, start);
            EXPECT_EQ(slices[i].Planned, c.Sizes[i]);
            // Link i is given slice i, so its connection must carry the same range.
            const TUltraDownloadFileItem* conn = job.Urls()->GetLink(int(i))->Connection();
            EXPECT_EQ(conn->RangeStart, start);
            // RangeEnd is exclusive: the first of four equal slices runs from 0 to 250000 and the
            // next starts at 250000.
            EXPECT_EQ(conn->RangeEnd, start + c.Sizes[i]);
            start += c.Sizes[i];
        }
        EXPECT_EQ(start, c.Size);
        // Three bytes for five links make three slices, and the count falls from 5 to 3.
        EXPECT_EQ(job.DownloadingUrlCount(), int(c.Sizes.size()));
    }
}

TEST(SlicePlanning, AContinuedJobGivesEachLinkAnUnfinishedPiece) {
    TUltraMultiLinkDownloadItem job;
    for (int i = 0; i < 3; ++i) job.AddUrl(QStringLiteral("http://127.0.0.1/%1").arg(i));
    job.TargetFileSize = 300;
    job.DownSliceItems()->RecordRange(0, 100, 100);  // complete
    // The first 40 of these 100 bytes are done, so the open piece is 140 to 200. The next slice is
    // open as a whole, 200 to 300.
    job.DownSliceItems()->RecordRange(100, 40, 100);
    job.DownSliceItems()->RecordRange(200, 0, 100);
    job.DownloadContinued = true;
    job.SetDownloadingUrlCount(3);
    // Comes before PlanSlices, which then hands the open pieces to the links instead of splitting
    // the 300 bytes anew.
    job.BuildUnusedSlices();
    job.PlanSlices();
    // Two pieces for three links: the third becomes a spare.
    EXPECT_EQ(job.DownloadingUrlCount(), 2);
    // The index counts from 0, so 2 is the third link, the one left without a piece.
    EXPECT_EQ(job.NextSpareUrlIndex, 2);
    EXPECT_EQ(job.Urls()->GetLink(0)->Connection()->RangeStart, 140);
    EXPECT_EQ(job.Urls()->GetLink(0)->Connection()->RangeEnd, 200);
    EXPECT_EQ(job.Urls()->GetLink(1)->Connection()->RangeStart, 200);
    EXPECT_EQ(job.Urls()->GetLink(1)->Connection()->RangeEnd, 300);
    // The unbroken part from the start is 100 + 40 bytes. It ends at the gap in the second slice.
    EXPECT_EQ(job.GetContiguousSize(), 140);
}

TEST(TargetNames, WorkingFilesGetFreeNumberedNames) {
    QTemporaryDir dir;
    const QString song = dir.filePath("Song.mp3");
    TUltraMultiLinkDownloadMan man;

    TUltraMultiLinkDownloadItem* first = man.AddItem();
    first->SetTargetPath(song);
    EXPECT_EQ(first->TargetPath(), song + ".down");
    // The title is the file name without its extension.
    EXPECT_EQ(first->Title, "Song");

    // Another job of the manager has the final path.
    TUltraMultiLinkDownloadItem* second = man.AddItem();
    second->SetTargetPath(song);
    EXPECT_EQ(second->TargetPath(), dir.filePath("Song(1).mp3.down"));

    // Song(2).mp3 exists as a working file of some earlier run.
    Touch(dir.filePath("Song(2).mp3.down"));
    TUltraMultiLinkDownloadItem* third = man.AddItem();
    third->SetTargetPath(song);
    EXPECT_EQ(third->TargetPath(), dir.filePath("Song(3).mp3.down"));

    // A numbered name is numbered afresh, not twice.
    Touch(dir.filePath("Tune(3).mp3"));
    // The "(3)" is taken off before numbers are tried from 1. The result is a final path, without
    // ".down".
    EXPECT_EQ(TUltraMultiLinkDownloadMan::MakeNumberedPath(&man, dir.filePath("Tune(3).mp3"), nullptr),
              dir.filePath("Tune(1).mp3"));

    // Characters a file name cannot hold become spaces.
    TUltraMultiLinkDownloadItem* fifth = man.AddItem();
    // Each forbidden character turns into one space, so the name keeps its length.
    fifth->SetTargetPath(dir.filePath("a?b*c.mp3"));
    EXPECT_EQ(fifth->TargetPath(), dir.filePath("a b c.mp3.down"));
}

// A song asked for again gets the first number that no other job of the
// manager (whatever the case of its name) and no file or working file of
// that folder holds; jobs of other folders take nothing from it.
TEST(TargetNames, ARepeatedTargetGetsTheFirstFreeNumber) {
    const struct {
        const char* Name;
        QStringList Jobs;   // final names held by other jobs ("sub/" = another folder)
        QStringList Files;  // files in the folder
        const char* Asked;
        const char* Given;
    } cases[] = {
        {"one job holds the name", {"Song.mp3"}, {}, "Song.mp3", "Song(1).mp3"},
        {"jobs hold the first numbers", {"Song.mp3", "Song(1).mp3", "Song(2).mp3"}, {}, "Song.mp3", "Song(3).mp3"},
        {"a gap is filled", {"Song.mp3", "Song(2).mp3"}, {}, "Song.mp3", "Song(1).mp3"},
        {"names differing in case are taken", {"Song.mp3", "SONG(1).MP3"}, {}, "Song.mp3", "Song(2).mp3"},
        {"a working file takes its number", {"Song.mp3"}, {"Song(1).mp3.down"}, "Song.mp3", "Song(2).mp3"},
        {"a finished file takes its number", {"Song.mp3"}, {"Song(1).mp3"}, "Song.mp3", "Song(2).mp3"},
        {"a resume file alone takes nothing", {"Song.mp3"}, {"Song(1).mp3.cfg"}, "Song.mp3", "Song(1).mp3"},
        {"a job of another folder takes nothing", {"sub/Song.mp3"}, {}, "Song.mp3", "Song.mp3"},
        {"a numbered name is numbered afresh", {"Song(3).mp3"}, {}, "Song(3).mp3", "Song(1).mp3"},
        {"jobs and files together",
         {"Song.mp3", "Song(1).mp3"},
         {"Song(2).mp3.down", "Song(3).mp3"},
         "Song.mp3",
         "Song(4).mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder and a manager of its own for each case, so that no name taken in one case
        // counts in the next.
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
        for (const QString& f : c.Files) Touch(dir.filePath(f));
        TUltraMultiLinkDownloadMan man;
        for (const QString& j : c.Jobs) {
            TUltraMultiLinkDownloadItem* other = man.AddItem();
            other->SetTargetPath(dir.filePath(j));
            // The jobs of the set-up must get exactly the names listed. If one were numbered
            // instead, the case would test another situation than its name says.
            ASSERT_EQ(other->GetFinalPath(), dir.filePath(j));
        }
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        job->SetTargetPath(dir.filePath(c.Asked));
        // In the last case jobs hold the plain name and number 1, a working file holds 2 and a
        // finished file holds 3, so 4 is the first free number.
        EXPECT_EQ(job->TargetPath(), dir.filePath(c.Given) + ".down");
    }
}

// Naming a song for the hundredth time looks at each other job once, not
// once per number tried: a list of many runs' repeats of one song is named
// in work that grows with the jobs.
TEST(TargetNames, NamingARepeatedSongLooksAtEachOtherJobOnce) {
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    constexpr int kJobs = 300;
    for (int i = 0; i < kJobs; ++i) {
        // Taken before the job is added, so the difference covers all the work of adding and
        // naming this one job.
        const qint64 before = man.NameSteps();
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        job->SetTargetPath(dir.filePath("Song.mp3"));
        // The first job keeps the plain name and job i, counted from 0, gets number i, since every
        // lower number is held by a job before it.
        const QString expected = i == 0 ? dir.filePath("Song.mp3") : dir.filePath(QString("Song(%1).mp3").arg(i));
        ASSERT_EQ(job->TargetPath(), expected + ".down");
        // The bound grows with the list: 600 steps for the 300th job. Checking every number
        // against every other job would take tens of thousands.
        ASSERT_LE(man.NameSteps() - before, 2 * man.ItemCount()) << "naming job " << i + 1;
    }
}

TEST(TargetNames, AnExistingFinalFileIsDoneAtStartWithoutARequest) {
    QTemporaryDir dir;
    const QString song = dir.filePath("Done.mp3");
    Touch(song);
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->AddUrl("http://127.0.0.1:9/never");
    job->SetTargetPath(song);
    // With the final file already there the path stays as asked: no ".down" and no number.
    EXPECT_EQ(job->TargetPath(), song);
    job->Start();
    // Checked straight after Start, with no event loop run in between, so the state cannot come
    // from an answer of the link.
    EXPECT_EQ(job->DownloadState(), mldsDownloadDone);
    // Only digits in brackets count as a number suffix, so "(x)" stays part of the name.
    EXPECT_EQ(TUltraMultiLinkDownloadMan::StripNumberSuffix("Song(12)"), "Song");
    EXPECT_EQ(TUltraMultiLinkDownloadMan::StripNumberSuffix("Song(x)"), "Song(x)");
    // An extension that is already there is recognised in any case and not added twice.
    EXPECT_EQ(TUltraMultiLinkDownloadMan::AddDownExtension("a.mp3.DOWN"), "a.mp3.DOWN");
}
