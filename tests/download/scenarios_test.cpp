// Whole downloads against real servers on loopback: every scenario ends in
// done with the file's digest equal to the source, or in failed.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "download/downloadtestsupport.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "support/eventwait.h"
#include "support/smalldisk.h"

using namespace dltest;

namespace {

// The servers and source bytes that the Scenarios tests share. The constructor makes the data,
// hands it to each server and starts them last; a test takes its links from the servers and
// compares the finished file with the copy kept here. Data is 1500017 bytes and Small 200005, odd
// sizes that do not split evenly into slices.
struct Servers {
    Mirrors Web{QStringLiteral("300k")};
    FaultyHttp Faulty;
    ThrottledFtp Ftp;
    QByteArray Data = RandomBytes(1500 * 1000 + 17, 7);
    QByteArray Mp3;
    QByteArray Small = RandomBytes(200 * 1000 + 5, 9);
    // Stays false unless the constructor gets through every step; SetUp reads it before each test.
    bool Ok = false;

    // A constructor cannot use the fatal gtest assertions, so a failure here is only recorded in
    // Ok and reported later by SetUp.
    Servers() {
        QTemporaryDir tmp;
        const QString mp3 = tmp.filePath(QStringLiteral("tone.mp3"));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=6"), QStringLiteral("-b:a"),
                  QStringLiteral("128k"), mp3});
        // The tone is read into memory because tmp, and the MP3 in it, goes away when the
        // constructor returns. When ffmpeg is not installed or takes over 30 seconds, Mp3 stays
        // empty and Ok ends up false.
        if (ff.waitForFinished(30000)) Mp3 = ReadAll(mp3);
        // The three servers hold the same bytes under the same name, so one job can mix their
        // links and still be checked against a single digest.
        for (const QString& name : {QStringLiteral("data.bin")}) {
            Web.AddFile(name, Data);
            Faulty.AddFile(name, Data);
            Ftp.AddFile(name, Data);
        }
        Web.AddFile(QStringLiteral("tone.mp3"), Mp3);
        Web.AddFile(QStringLiteral("small.bin"), Small);
        Ftp.AddFile(QStringLiteral("small.bin"), Small);
        // Another file under another size: its bytes at every offset differ.
        Ftp.AddFile(QStringLiteral("longer.bin"), RandomBytes(1000, 8) + Small);
        // The first part that fails ends the chain: without an MP3 no server is started at all,
        // and the whole suite then fails in SetUp, not just the MP3 case.
        Ok = !Mp3.isEmpty() && Web.Start() && Faulty.Start() && Ftp.Start();
    }
};

// Null except between SetUpTestSuite and TearDownTestSuite, so nothing that runs during static
// initialisation may use it.
Servers* gServers = nullptr;

// Fixture for downloads from the shared servers. The servers are built once for the suite, while
// each test gets a manager and an empty folder of its own, so no job or file carries over from one
// test to the next.
class Scenarios : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gServers = new Servers; }
    static void TearDownTestSuite() {
        delete gServers;
        gServers = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // servers without checking them again.
        ASSERT_TRUE(gServers->Ok) << "test servers did not start";
        Man.LinkWatchdogMs = 100;
        Man.StallTimeoutMs = 1000;
    }
    // Makes a job that is ready but not started, so a test can still change it before Start. Links
    // are added in the order given, which matters to the cases that speak of a link probed first.
    // Name must be new within the test: a job whose target already has a working file and a resume
    // file would continue that download.
    TUltraMultiLinkDownloadItem* NewJob(const QStringList& Urls, const QString& Name = QStringLiteral("song.bin")) {
        TUltraMultiLinkDownloadItem* job = Man.AddItem();
        for (const QString& u : Urls) job->AddUrl(u);
        job->SetTargetPath(Dir.filePath(Name));
        return job;
    }
    // Declared before Man, so it is destroyed after it: the manager and its jobs are gone before
    // the folder they write to is removed.
    QTemporaryDir Dir;
    TUltraMultiLinkDownloadMan Man;
};

// One row of the table below: a name for the failure trace, the links to download from, and which
// source the result must equal.
struct ScenarioCase {
    const char* Name;
    // A function and not a ready list, because the table is built during static initialisation,
    // when gServers is still null. The test calls it once the servers run.
    std::function<QStringList(Servers&)> Links;
    // Chooses the expected bytes: Servers::Mp3 when true, Servers::Data when false.
    bool Mp3 = false;
};

// Link sets that must each end with the exact source bytes, whatever some of the links do. A row
// with a single faulty link works only if that link can get further each time: at 250000 bytes an
// answer, the 1500017 bytes take at least seven answers, the last one for 17 bytes.
const ScenarioCase kGoodCases[] = {
    {"three hosts with ranges",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Web.Url(2, "f", "data.bin"),
                            s.Web.Url(3, "f", "data.bin")};
     }},
    {"one link", [](Servers& s) { return QStringList{s.Web.Url(1, "f", "data.bin")}; }},
    {"HTTP and FTP mixed",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Ftp.Url("data.bin")};
     }},
    {"FTP only", [](Servers& s) { return QStringList{s.Ftp.Url("data.bin")}; }},
    {"a link answering 404",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "missing", "data.bin"), s.Web.Url(2, "f", "data.bin"),
                            s.Web.Url(3, "f", "data.bin")};
     }},
    {"a server without ranges",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Web.Url(2, "noranges", "data.bin"),
                            s.Web.Url(3, "f", "data.bin")};
     }},
    {"a server without ranges probed first",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "noranges", "data.bin"), s.Web.Url(2, "f", "data.bin")};
     }},
    {"a slow mirror",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "slow", "data.bin"), s.Web.Url(2, "f", "data.bin")};
     }},
    {"a stalled link",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Faulty.Url("stall", "data.bin")};
     }},
    {"a link cut off after 100000 bytes",
     [](Servers& s) {
         return QStringList{s.Faulty.Url("cut/100000", "data.bin"), s.Web.Url(2, "f", "data.bin")};
     }},
    {"a wrong Content-Range start",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Faulty.Url("badrange", "data.bin")};
     }},
    {"a server that disagrees on the total",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "data.bin"), s.Faulty.Url("badtotal", "data.bin")};
     }},
    {"a dropped connection",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "drop", "data.bin"), s.Web.Url(2, "f", "data.bin")};
     }},
    {"a redirect", [](Servers& s) { return QStringList{s.Web.Url(1, "moved", "data.bin")}; }},
    {"one link failing, one without ranges, one slow, one stalled, one good",
     [](Servers& s) {
         // The missing file, the ranges refused and the good link are spread so that host 2 serves
         // both a link without ranges and the good one: a fault of one link must not rule out its
         // whole host.
         return QStringList{s.Web.Url(1, "missing", "data.bin"), s.Web.Url(2, "noranges", "data.bin"),
                            s.Web.Url(3, "slow", "data.bin"), s.Faulty.Url("stall", "data.bin"),
                            s.Web.Url(2, "f", "data.bin")};
     }},
    // Servers that misbehave in ways seen in the wild.
    {"every link answers 200 with the whole file",
     [](Servers& s) {
         // A 200 answer carries the file from byte 0, so with no link honouring ranges the job
         // cannot put a slice together from the middle of the file.
         return QStringList{s.Web.Url(1, "noranges", "data.bin"), s.Web.Url(2, "noranges", "data.bin"),
                            s.Web.Url(3, "noranges", "data.bin"), s.Faulty.Url("norange", "data.bin"),
                            s.Faulty.Url("norange", "data.bin")};
     }},
    {"a link probed first answers 206 without Content-Range, 4096 bytes short",
     [](Servers& s) {
         // The misleading link comes first so that its answer is the one the job learns from. A
         // size 4096 bytes short would give a file of 1495921 bytes, and the digest would not
         // match.
         return QStringList{s.Faulty.Url("lying", "data.bin"), s.Web.Url(2, "f", "data.bin"),
                            s.Web.Url(3, "f", "data.bin"), s.Web.Url(1, "f", "data.bin"),
                            s.Web.Url(2, "slow", "data.bin")};
     }},
    {"a link probed first gives another size than the others",
     [](Servers& s) {
         return QStringList{s.Faulty.Url("bigger", "data.bin"), s.Web.Url(2, "f", "data.bin"),
                            s.Web.Url(3, "f", "data.bin")};
     }},
    {"HEAD answered 405", [](Servers& s) { return QStringList{s.Faulty.Url("nohead/405", "data.bin")}; }},
    {"HEAD answered 501", [](Servers& s) { return QStringList{s.Faulty.Url("nohead/501", "data.bin")}; }},
    {"HEAD answered 400", [](Servers& s) { return QStringList{s.Faulty.Url("nohead/400", "data.bin")}; }},
    {"HEAD answered 403", [](Servers& s) { return QStringList{s.Faulty.Url("nohead/403", "data.bin")}; }},
    {"the only link cut every 250000 bytes, each time further on",
     [](Servers& s) { return QStringList{s.Faulty.Url("cut/250000", "data.bin")}; }},
    {"a real MP3 from three hosts",
     [](Servers& s) {
         return QStringList{s.Web.Url(1, "f", "tone.mp3"), s.Web.Url(2, "slow", "tone.mp3"),
                            s.Web.Url(3, "f", "tone.mp3")};
     },
     true},
};

}  // namespace

TEST_F(Scenarios, EveryGoodScenarioEndsWithTheSourceBytes) {
    // The jobs run one after another in the same manager. A failed ASSERT ends the loop, so the
    // rows after it are not tried; the trace names the row.
    for (const ScenarioCase& c : kGoodCases) {
        SCOPED_TRACE(c.Name);
        // The row's index, found by pointer distance, gives each job its own file: case0.bin,
        // case1.bin and so on. It needs c to be a reference into the table; a copy would have an
        // unrelated address.
        const QString name = QStringLiteral("case%1.bin").arg(&c - kGoodCases);
        TUltraMultiLinkDownloadItem* job = NewJob(c.Links(*gServers), name);
        job->Start();
        ASSERT_TRUE(WaitEnded(job, 60000)) << "state " << int(job->DownloadState());
        ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
        const QString final = Dir.filePath(name);
        // During the download the target path is the working name ending in .down; once done it
        // must be the final name again.
        EXPECT_EQ(job->TargetPath(), final);
        EXPECT_EQ(FileSha256(final), Sha256(c.Mp3 ? gServers->Mp3 : gServers->Data));
        EXPECT_FALSE(QFileInfo::exists(final + ".cfg"));
        EXPECT_FALSE(QFileInfo::exists(final + ".down"));
    }
}

// Link sets that can never give a whole file: the job has to end as failed, with a fitting reason,
// and not go on trying for ever. In the last case each answer starts over at byte 0 and stops at
// 300000, so trying again brings nothing new, unlike the cut links of the good table, which get
// further each time.
TEST_F(Scenarios, FailuresEndTheJob) {
    struct Bad {
        const char* Name;
        QStringList Links;
        // A piece of the expected ErrorText, not the whole of it.
        const char* Error;
    } cases[] = {
        {"every link missing",
         {gServers->Web.Url(1, "missing", "data.bin"), gServers->Web.Url(2, "missing", "data.bin")},
         "size"},
        {"a probe without a size", {gServers->Faulty.Url("nolength", "data.bin")}, "size"},
        {"a file of 2 GiB or more", {gServers->Faulty.Url("huge", "data.bin")}, "2 GiB"},
        {"an FTP file that is not there", {gServers->Ftp.Url("nothere.bin")}, "size"},
        {"whole-file answers that always stop at the same byte",
         {gServers->Faulty.Url("norangecut/300000", "data.bin"), gServers->Faulty.Url("norangecut/300000", "data.bin")},
         "failed"},
    };
    int i = 0;
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.Name);
        TUltraMultiLinkDownloadItem* job = NewJob(c.Links, QStringLiteral("bad%1.bin").arg(i++));
        bool failedEvent = false;
        // Set anew in each round, since the flag and the job it captures belong to that round.
        // Comparing j with job keeps another job's event from counting.
        Man.OnItemDownloadFailed = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* j) {
            if (j == job) failedEvent = true;
        };
        job->Start();
        ASSERT_TRUE(WaitEnded(job, 60000));
        EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
        EXPECT_TRUE(job->ErrorText.contains(c.Error)) << job->ErrorText.toStdString();
        // The event is waited for separately because the state may read as failed before the
        // handler has run. A timeout shows in the check that follows.
        zyntest::WaitFor([&] { return failedEvent; }, 60000);
        EXPECT_TRUE(failedEvent);
    }
}

TEST_F(Scenarios, EveryRangeIsAskedWithItsEnd) {
    TUltraMultiLinkDownloadItem* job =
        NewJob({gServers->Web.Url(1, "f", "data.bin"), gServers->Web.Url(2, "f", "data.bin")}, "ranges.bin");
    job->Start();
    ASSERT_TRUE(WaitEnded(job));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone);
    const QString log = gServers->Web.AccessLog();
    // Two links split the 1500017 bytes at 750008. Range ends are inclusive, so the slices are
    // asked as 0-750007 and 750008-1500016.
    const qint64 half = gServers->Data.size() / 2;
    // The first slice too: no server sends more than the slice holds.
    EXPECT_TRUE(log.contains(QStringLiteral("range=\"bytes=0-%1\"").arg(half - 1))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("range=\"bytes=%1-%2\"").arg(half).arg(gServers->Data.size() - 1)));
}

TEST_F(Scenarios, AnFtpLinkWhoseFileHasAnotherSizeIsNotUsed) {
    // The HTTP link (probed: first of its host) is slow, so the FTP link gets
    // its slice; that file is 1000 bytes longer and holds other bytes there.
    TUltraMultiLinkDownloadItem* job =
        NewJob({gServers->Web.Url(1, "slow", "small.bin"), gServers->Ftp.Url("longer.bin")}, "ftpsize.bin");
    job->Start();
    ASSERT_TRUE(WaitEnded(job));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    // The size must be the HTTP file's 200005 bytes, not the 201005 of the longer FTP file.
    EXPECT_EQ(job->TargetFileSize, gServers->Small.size());
    // One slice taken from the longer file would be enough to change this digest.
    EXPECT_EQ(FileSha256(Dir.filePath("ftpsize.bin")), Sha256(gServers->Small));
    // An FTP link of the same file still serves.
    TUltraMultiLinkDownloadItem* same =
        NewJob({gServers->Web.Url(1, "slow", "small.bin"), gServers->Ftp.Url("small.bin")}, "ftpsame.bin");
    same->Start();
    ASSERT_TRUE(WaitEnded(same));
    ASSERT_EQ(same->DownloadState(), mldsDownloadDone) << same->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(Dir.filePath("ftpsame.bin")), Sha256(gServers->Small));
    // The other file was never fetched: its size was asked first.
    EXPECT_FALSE(gServers->Ftp.Log().contains(QStringLiteral("longer.bin completed=")));
}

TEST_F(Scenarios, TheServersSizeWinsOverAPresetOne) {
    TUltraMultiLinkDownloadItem* job =
        NewJob({gServers->Web.Url(1, "f", "data.bin"), gServers->Web.Url(2, "f", "data.bin")}, "preset.bin");
    job->TargetFileSize = 12345;  // what a search page claimed
    job->Start();
    ASSERT_TRUE(WaitEnded(job));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    // Had the preset stood, the file would have ended after 12345 bytes instead of 1500017.
    EXPECT_EQ(job->TargetFileSize, gServers->Data.size());
    EXPECT_EQ(FileSha256(Dir.filePath("preset.bin")), Sha256(gServers->Data));
}

TEST_F(Scenarios, AWorkingFileThatCannotBeMadeFailsTheJob) {
    // The folder of the target is a file.
    QFile blocker(Dir.filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TUltraMultiLinkDownloadItem* job =
        NewJob({gServers->Web.Url(1, "f", "data.bin")}, QStringLiteral("notafolder/song.bin"));
    // The link itself is good, so the failure can come only from the path: a plain file cannot
    // have entries below it.
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
    EXPECT_FALSE(job->ErrorText.isEmpty());
}

// A download folder on a disk that fills up: the job fails with the
// system's reason (a write the disk cuts short leaves the file layer with
// no error text of its own), keeps its working and resume files, and
// finishes from them once there is room again.
TEST(Scenario, AFullDiskFailsWithTheSystemsReasonAndResumesLater) {
    // 524288 bytes of room for a file of 2000123, so the disk is full after about a quarter of it.
    zyntest::SmallDisk disk(512 * 1024);
    ASSERT_TRUE(disk.IsValid());
    // Mounting takes rights that the user running the tests may not have; the test is then
    // skipped, not failed.
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    // Paced, so the bytes arrive in pieces and some are counted before the
    // disk is full.
    Mirrors web(QStringLiteral("2m"));
    const QByteArray data = RandomBytes(2 * 1000 * 1000 + 123, 67);
    web.AddFile("big.bin", data);
    ASSERT_TRUE(web.Start());
    TUltraMultiLinkDownloadMan man;
    man.LinkWatchdogMs = 100;
    int failed = 0, completes = 0;
    man.OnItemDownloadFailed = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++failed; };
    man.OnItemDownloadComplete = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++completes; };
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->AddUrl(web.Url(1, "slow", "big.bin"));
    const QString final = disk.path() + "/big.bin";
    job->SetTargetPath(final);
    job->Start();
    // Waits for either outcome, so a job that wrongly completes fails the next check at once
    // instead of running into the timeout.
    ASSERT_TRUE(zyntest::WaitFor([&] { return failed > 0 || completes > 0; }, 30000));
    ASSERT_EQ(failed, 1);
    EXPECT_EQ(job->FailReason, dfrWorkNotWritten);
    // The C library's English text for ENOSPC, so this check depends on the locale.
    EXPECT_EQ(job->FailDetail, "No space left on device");
    EXPECT_TRUE(job->ErrorText.contains("No space left on device")) << job->ErrorText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(final + ".down"));
    EXPECT_TRUE(QFileInfo::exists(final + ".cfg"));
    // Taken from the failed job in memory and compared below with what a new manager reads from
    // the resume file: the two must agree to the byte.
    const qint64 kept = job->DownloadedSize();
    EXPECT_GT(kept, 0);

    // Room for the whole file: the job goes on from its resume file, in a
    // manager that read it afresh.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                      "size=8m"),
              0);
    // The remount raises the limit of the tmpfs to 8 MiB in place, so the working and resume files
    // on it are still there.
    TUltraMultiLinkDownloadMan again;
    again.LinkWatchdogMs = 100;
    completes = 0;
    again.OnItemDownloadComplete = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++completes; };
    TUltraMultiLinkDownloadItem* resumed = again.AddItem();
    resumed->AddUrl(web.Url(1, "f", "big.bin"));
    resumed->SetTargetPath(final);
    EXPECT_TRUE(resumed->DownloadContinued);
    // Checked before Start, so the count can come only from the files on disk and not from new
    // downloading.
    EXPECT_EQ(resumed->DownloadedSize(), kept);
    resumed->Start();
    // This manager has no handler for failures, so the job's state is polled as well; otherwise a
    // failed resume would be noticed only at the timeout.
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return completes > 0 || resumed->DownloadState() == mldsDownloadFailed; }, 30000));
    EXPECT_EQ(completes, 1) << resumed->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
}

// A result whose title is a megabyte long names its target within the file
// system's limit with room for the working and resume names and a number:
// two jobs of that title both download, cut on a character boundary.
TEST(Scenario, AMegabyteTitleStillGivesNamesTheJobCanMake) {
    Mirrors web;
    const QByteArray data = RandomBytes(300 * 1000, 68);
    web.AddFile("long.bin", data);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    man.LinkWatchdogMs = 100;
    int ended = 0;
    man.OnItemDownloadFailed = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++ended; };
    man.OnItemDownloadComplete = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++ended; };
    struct Case {
        const char* name;
        QString title;
    };
    // Each title is about a million bytes in UTF-8, by different character widths: 1000000 of one
    // byte, 350000 of three and 250000 of four. The last kind also takes two QChars each, so a cut
    // between QChars can split a character too.
    const std::vector<Case> cases = {{"ASCII", QString(1000 * 1000, QChar('a'))},
                                     {"three-byte characters", QString(350 * 1000, QChar(0x6B4C))},
                                     {"characters outside the BMP",
                                      QString::fromUcs4(U"\U0001F3B5").repeated(250 * 1000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TUltraMultiLinkDownloadItem*> jobs;
        // Both jobs ask for the same path and then run at the same time, so the shortened names
        // must also be kept apart.
        for (int i = 0; i < 2; ++i) {
            TUltraMultiLinkDownloadItem* job = man.AddItem();
            job->AddUrl(web.Url(1, "f", "long.bin"));
            job->SetTargetPath(dir.filePath(c.title + ".mp3"));
            jobs.push_back(job);
        }
        // Both outcomes raise this counter, so reaching 2 says only that the two jobs of this case
        // are over; their states are checked afterwards.
        ended = 0;
        for (auto* job : jobs) job->Start();
        ASSERT_TRUE(zyntest::WaitFor([&] { return ended == 2; }, 30000));
        QSet<QString> names;
        for (auto* job : jobs) {
            EXPECT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
            // The name is read back from the job, since the one asked for was far too long to be
            // used.
            const QString name = QFileInfo(job->GetFinalPath()).fileName();
            const QByteArray bytes = QFile::encodeName(name);
            // With 5 bytes for .down, the name itself may take at most 250. The resume file's .cfg
            // is a byte shorter and so fits as well.
            EXPECT_LE(bytes.size() + qsizetype(strlen(".down")), 255);  // the working name fits
            EXPECT_TRUE(name.endsWith(".mp3"));
            EXPECT_EQ(QFile::decodeName(bytes), name);  // no character was split
            // The round trip above would miss a replacement character already in the name, because
            // that encodes and decodes unchanged.
            EXPECT_FALSE(name.contains(QChar(QChar::ReplacementCharacter)));
            EXPECT_EQ(FileSha256(job->GetFinalPath()), Sha256(data));
            names.insert(name);
        }
        // Equal names would fall together in the set and leave a size of 1.
        EXPECT_EQ(names.size(), 2);
    }
}
