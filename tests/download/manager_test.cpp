// The manager's limits, queue, speed notices and message routing, with
// real downloads where they matter.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "download/downloadtestsupport.h"
#include "download/downloadtick.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "support/eventwait.h"

using namespace dltest;

TEST(Manager, SevenJobsRunFiveAtATimeAndAllFinish) {
    // At 400k a second a file of 300000 bytes takes about 0.7 s, long enough for the first five
    // jobs to be still running when the last two are started.
    Mirrors web(QStringLiteral("400k"));
    std::vector<QByteArray> data;
    for (int i = 0; i < 7; ++i) {
        // Size and seed differ for each file, so a job that saved another job's bytes would show
        // in the digests.
        data.push_back(RandomBytes(300 * 1000 + i, 100 + i));
        web.AddFile(QStringLiteral("s%1.bin").arg(i), data.back());
    }
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    man.LinkWatchdogMs = 100;
    int maxActive = 0, completes = 0;
    man.OnItemDownloadStateChanged = [&](TUltraMultiLinkDownloadMan* m, TUltraMultiLinkDownloadItem*,
                                         TUltraMultiLinkDownloadState) {
        // Sampled at every state change, so even a short moment with a sixth active job would be
        // caught.
        maxActive = std::max(maxActive, m->ActiveCount());
    };
    man.OnItemDownloadComplete = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*) { ++completes; };
    std::vector<TUltraMultiLinkDownloadItem*> jobs;
    for (int i = 0; i < 7; ++i) {
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        // The jobs take turns on the three addresses: 0, 1 and 2 use hosts 1, 2 and 3, and job 3
        // is back at host 1.
        job->AddUrl(web.Url(1 + i % 3, "slow", QStringLiteral("s%1.bin").arg(i)));
        job->SetTargetPath(dir.filePath(QStringLiteral("s%1.bin").arg(i)));
        jobs.push_back(job);
    }
    for (auto* job : jobs) job->Start();
    // Checked before the event loop runs again, so Start itself must have decided who runs and who
    // waits.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(jobs[i]->IsActive());
    EXPECT_EQ(jobs[5]->DownloadState(), mldsWaiting);
    EXPECT_EQ(jobs[6]->DownloadState(), mldsWaiting);
    EXPECT_TRUE(man.SpeedTimerActive());
    ASSERT_TRUE(zyntest::WaitFor([&] { return completes == 7; }, 60000)) << completes;
    EXPECT_LE(maxActive, 5);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FileSha256(dir.filePath(QStringLiteral("s%1.bin").arg(i))), Sha256(data[i])) << i;
    // The speed timer must not go on ticking once the last job has ended.
    EXPECT_FALSE(man.SpeedTimerActive());
}

TEST(Manager, WaitingJobsThatAreRemovedOrStoppedNeverStart) {
    Mirrors web(QStringLiteral("100k"));
    web.AddFile("a.bin", RandomBytes(200 * 1000, 1));
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    // With a single place, the first job runs and the two after it have to wait.
    man.SetMaxDownloadJobCount(1);
    EXPECT_EQ(man.Options()->MaxDownloadJobCount, 1);
    auto make = [&](const QString& name) {
        TUltraMultiLinkDownloadItem* job = man.AddItem();
        job->AddUrl(web.Url(1, "slow", "a.bin"));
        job->SetTargetPath(dir.filePath(name));
        job->Start();
        return job;
    };
    TUltraMultiLinkDownloadItem* running = make("one.bin");
    TUltraMultiLinkDownloadItem* removed = make("two.bin");
    TUltraMultiLinkDownloadItem* stopped = make("three.bin");
    EXPECT_EQ(removed->DownloadState(), mldsWaiting);
    int stops = 0;
    stopped->OnStop = [&](TUltraMultiLinkDownloadItem*) { ++stops; };
    // The removed pointer must not be used from here on; only its file name is checked later.
    man.RemoveItem(removed);
    EXPECT_EQ(man.ItemCount(), 2);
    stopped->Stop();
    EXPECT_EQ(stops, 1);  // a job that was not running reports its stop
    // The end of the running job frees its place, which is when a job wrongly left in the queue
    // would start.
    ASSERT_TRUE(WaitEnded(running, 60000));
    // The stopped job settles and the files of the jobs that will not run
    // go on later turns.
    EXPECT_TRUE(zyntest::WaitFor(
        [&] {
            return stopped->DownloadState() == mldsReady && !QFileInfo::exists(dir.filePath("two.bin")) &&
                   !QFileInfo::exists(dir.filePath("three.bin"));
        },
        60000));
    EXPECT_EQ(stopped->DownloadState(), mldsReady);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("two.bin")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("three.bin")));
}

TEST(Manager, SpeedIsTheBytesOverTheTimeThatPassed) {
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    double notified = -1;
    man.OnItemDownloadNotifySpeed = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem* j) {
        notified = j->DownloadSpeed;
    };
    job->SpeedChecked = true;
    job->LastSpeedNotifyTickCount = TDownloadTick::Now();
    // The bytes and the start time are set by hand and the clock is moved forward, so the test
    // needs neither a download nor a real wait.
    job->BytesBetweenCheckSpeed = 600000;
    TDownloadTick::Advance(3000);
    man.NotifySpeeds();  // before the notice period: nothing
    EXPECT_EQ(job->DownloadSpeed, 0);
    TDownloadTick::Advance(3000);
    man.NotifySpeeds();
    // 600000 bytes over (at least) 6 s, not over the nominal 4 s period.
    EXPECT_LE(job->DownloadSpeed, 100000.0);
    EXPECT_GT(job->DownloadSpeed, 99000.0);
    EXPECT_EQ(job->MaxDownSpeed, job->DownloadSpeed);
    // Counting starts again from zero, so no byte is counted in two periods.
    EXPECT_EQ(job->BytesBetweenCheckSpeed, 0);
    // The notice goes through the event loop; until it comes, notified keeps its -1.
    ASSERT_TRUE(zyntest::WaitFor([&] { return notified >= 0; }, 60000));
    EXPECT_EQ(notified, job->DownloadSpeed);
}

TEST(Manager, ANoticeForAJobFreedMeanwhileIsDropped) {
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    int events = 0;
    man.OnItemDownloadComplete = [&](auto*, auto*) { ++events; };
    man.OnItemDownloadStateChanged = [&](auto*, auto*, auto) { ++events; };
    man.PostOutward(1, job, 0);
    man.PostOutward(0, job, mldsDownloading);
    man.PostInner(TUltraMultiLinkDownloadMan::imComplete, job);
    // The job is freed while three messages naming it are still queued. Delivery has to find out
    // that it is gone before using the pointer, which would otherwise lead to freed memory.
    man.RemoveItem(job);
    // Lets the queued messages come through first, so a count of zero means dropped and not merely
    // late.
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(events, 0);
}

TEST(Manager, CompletionNeverReplacesAnExistingFile) {
    Mirrors web(QStringLiteral("200k"));
    const QByteArray data = RandomBytes(300 * 1000, 5);
    web.AddFile("a.bin", data);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->AddUrl(web.Url(1, "slow", "a.bin"));
    job->SetTargetPath(final);
    job->Start();
    // Some bytes must have arrived first, so that the name was still free when the job began and
    // is taken only before it completes.
    ASSERT_TRUE(zyntest::WaitFor([&] { return job->DownloadedSize() > 0; }, 60000));
    {
        QFile f(final);  // the user saves another file under that name meanwhile
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone);
    // The number goes before the extension, and the job's own path follows the new name.
    EXPECT_EQ(job->TargetPath(), dir.filePath("song(1).bin"));
    EXPECT_EQ(ReadAll(final), "the user's own file");
    EXPECT_EQ(FileSha256(dir.filePath("song(1).bin")), Sha256(data));
    // The resume file and the partial file keep the original name to the end and must both be gone
    // afterwards.
    EXPECT_FALSE(QFileInfo::exists(final + ".cfg"));
    EXPECT_FALSE(QFileInfo::exists(final + ".down"));
}

TEST(Manager, ASlowJobRestartsAndStillFinishes) {
    // The server holds every answer after its first 20000 bytes until it is
    // released: the job is slow, and cannot finish before the check.
    FaultyHttp web;
    const QByteArray data = RandomBytes(200 * 1000, 6);
    web.AddFile("a.bin", data);
    web.Hold("a.bin");
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    std::vector<TUltraMultiLinkDownloadState> states;
    man.OnItemDownloadStateChanged = [&](auto*, auto*, TUltraMultiLinkDownloadState s) { states.push_back(s); };
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    // Two links to the same file split its 200000 bytes into halves, one from 0 and one from
    // 100000. Each stops after 20000 bytes, which makes the 40000 waited for below.
    job->AddUrl(web.Url("hold/20000", "a.bin"));
    job->AddUrl(web.Url("hold/20000", "a.bin"));
    job->SetTargetPath(dir.filePath("a.bin"));
    job->Start();
    ASSERT_TRUE(zyntest::WaitFor([&] { return job->DownloadedSize() == 40000; }, 60000)) << job->DownloadedSize();
    // Eleven seconds pass with no byte more: the check finds it slow.
    TDownloadTick::Advance(11000);
    ASSERT_TRUE(job->IsActive());
    // Sent, not posted: the check has run by the time the call returns, so OptimizeCount can be
    // read on the next line.
    man.SendInner(TUltraMultiLinkDownloadMan::imCheckSlow, job);
    EXPECT_EQ(job->OptimizeCount, 1);
    // The break may last only a moment, so it is looked for in the recorded states and not in the
    // job's current one.
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return std::find(states.begin(), states.end(), mldsDownloadBreak) != states.end(); },
                         60000));
    // Released only after the break was seen; earlier, the job could finish without being
    // restarted.
    web.Release("a.bin");
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(dir.filePath("a.bin")), Sha256(data));
    // After the restart each link asked only for what was missing of its slice.
    const QString log = web.Log();
    // The first link had bytes 0 to 19999 of its half and goes on at 20000; the second had 100000
    // to 119999 and goes on at 120000.
    EXPECT_TRUE(log.contains(QStringLiteral("a.bin 20000 100000"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("a.bin 120000 200000"))) << log.toStdString();
}
