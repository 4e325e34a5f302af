// Damaged data files (job list, resume file, result records, proxy record,
// scan rules) load or are refused; they never crash the program.
#include "fuzzentry.h"

#include "download/downloadfileitem.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultrawebproxy.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/ultrawebscandata.h"
#include "support/fuzzsmoke.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The seed comes from the class's own SaveToFile, so mutations start from a well-formed record and
// get past the first checks of the loader more often than random bytes would.
QByteArray SavedRecord(TUltraComponent& c, const QString& file) {
    c.SaveToFile(file);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(FuzzSmoke, MutatedDataFilesLoadOrAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The number in each seed has to match the case in DownloadFuzzOne that loads that record;
    // with another number the bytes would go to the wrong class.
    std::vector<zyntest::FuzzSeed> seeds;

    TKvoOnlineSongLinkDataItem results;
    // The song is a child inside the result list, so the saved record also has a nested level to
    // damage.
    auto song = std::make_unique<TKvoOnlineSongLinkDataItem>();
    song->Title = "Song";
    song->Artist = "Artist";
    song->AddUrl("http://127.0.0.1/a.mp3", "http://127.0.0.1/b.mp3", 120, 3.5f);
    song->AddUrl("http://127.0.0.1/c.mp3", "", 40, 1.0f);
    results.AddItem(std::move(song));
    seeds.push_back({0, SavedRecord(results, dir.filePath("results.dat"))});

    {
        TUltraMultiLinkDownloadMan man;
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        job->SetTargetPath(dir.filePath("song.mp3"));
        job->Title = "Song";
        job->AddUrl("http://127.0.0.1/a.mp3");
        job->AddUrl("ftp://127.0.0.1/b.mp3");
        seeds.push_back({1, SavedRecord(man, dir.filePath("jobs.dat"))});
        job->TargetFileSize = 5000;
        // The resume file gets a seed only when it was really written.
        if (job->SaveCfg()) {
            QFile f(job->CfgPath());
            f.open(QIODevice::ReadOnly);
            seeds.push_back({2, f.readAll()});
        }
    }
    TUltraDownloadFileItem file;
    seeds.push_back({3, SavedRecord(file, dir.filePath("file.dat"))});
    TUltraWebProxy proxy;
    seeds.push_back({4, SavedRecord(proxy, dir.filePath("proxy.dat"))});
    TUltraWebScanData scan;
    TUltraWebScanItem* row = scan.Items->AddRule();
    row->ScanFirst = "<tr";
    // A rule within a rule gives the scan tree a second level.
    row->AddRule()->ScanFrom = "<td>";
    seeds.push_back({5, SavedRecord(scan, dir.filePath("scan.dat"))});

    zyntest::RunMutatedSeeds(seeds, 2000, DownloadFuzzOne);
    // There is nothing to compare: getting here without a crash or a stray exception is the
    // result.
    SUCCEED();
}
