// One connection's requests, the probing of links in batches, and the
// faster links moved to the front of the list.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "download/downloadfileitem.h"
#include "download/downloadtestsupport.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultrastream.h"
#include "support/eventwait.h"

using namespace dltest;

namespace {

// Counts lines, not occurrences, so a log entry that holds the text twice counts once.
int CountLines(const QString& Log, const QString& Needle) {
    int n = 0;
    for (const QString& l : Log.split('\n'))
        if (l.contains(Needle)) ++n;
    return n;
}

}  // namespace

TEST(Connection, AsksForItsRangeFromWhereItStands) {
    Mirrors web;
    const QByteArray data = RandomBytes(5000, 21);
    web.AddFile("c.bin", data);
    ASSERT_TRUE(web.Start());
    TUltraDownloadFileItem conn;
    QByteArray got;
    int done = 0, failed = 0;
    // Returning the chunk's full size tells the connection that all of it was taken.
    conn.OnData = [&](TUltraDownloadFileItem*, QByteArrayView chunk) -> qint64 {
        got += chunk.toByteArray();
        return chunk.size();
    };
    conn.OnDone = [&](TUltraDownloadFileItem*) { ++done; };
    conn.OnFailed = [&](TUltraDownloadFileItem*) { ++failed; };
    conn.SetUrl(web.Url(1, "f", "c.bin"));
    // RangeEnd is exclusive: 1000 to 2000 means 1000 bytes and goes out as "bytes=1000-1999".
    conn.RangeStart = 1000;
    conn.RangeEnd = 2000;
    conn.ExpectedTotal = data.size();
    conn.Start();
    // Waiting for either outcome makes a failure show at once instead of after the whole time
    // limit.
    ASSERT_TRUE(zyntest::WaitFor([&] { return done + failed > 0; }, 60000));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(got, data.mid(1000, 1000));
    EXPECT_EQ(conn.Received, 1000);
    EXPECT_EQ(conn.ConnectState, TUltraDownloadFileItem::csDone);

    // Started again with 300 bytes of the range taken: the rest only.
    got.clear();
    // The request starts at RangeStart plus Received, 1000 + 300 = 1300, and still ends at 1999,
    // so 700 bytes come.
    conn.Received = 300;
    conn.Start();
    ASSERT_TRUE(zyntest::WaitFor([&] { return done == 2; }, 60000));
    EXPECT_EQ(got, data.mid(1300, 700));
    const QString log = web.AccessLog();
    // Exactly one line for each range shows that the second start did not ask for the first range
    // again.
    EXPECT_EQ(CountLines(log, "range=\"bytes=1000-1999\""), 1) << log.toStdString();
    EXPECT_EQ(CountLines(log, "range=\"bytes=1300-1999\""), 1);
    EXPECT_EQ(failed, 0);
}

TEST(Connection, AStopIsReportedOnceAndLater) {
    TUltraDownloadFileItem conn;
    int closed = 0;
    conn.OnClosed = [&](TUltraDownloadFileItem*) { ++closed; };
    conn.Stop();
    // The report must not arrive inside Stop itself but from the event loop, so the caller is
    // finished with the connection before its handler runs.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(zyntest::WaitFor([&] { return closed > 0; }, 60000));
    // A second report would be queued behind the first.
    ASSERT_TRUE(zyntest::WaitForPosted());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(conn.ConnectState, TUltraDownloadFileItem::csIdle);
}

TEST(Connection, A404FailsOnce) {
    Mirrors web;
    ASSERT_TRUE(web.Start());
    TUltraDownloadFileItem conn;
    int done = 0, failed = 0;
    conn.OnDone = [&](TUltraDownloadFileItem*) { ++done; };
    conn.OnFailed = [&](TUltraDownloadFileItem*) { ++failed; };
    conn.SetUrl(web.Url(1, "missing", "x.bin"));
    conn.RangeStart = 0;
    conn.RangeEnd = 100;
    conn.Start();
    ASSERT_TRUE(zyntest::WaitFor([&] { return failed > 0; }, 60000));
    // A little more time for a second report, which would raise the count above one.
    zyntest::Pump(100);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(conn.ConnectState, TUltraDownloadFileItem::csError);
    EXPECT_TRUE(conn.LastError().contains("404")) << conn.LastError().toStdString();
}

TEST(Probing, OneLinkPerHostInABatchAndTheNextBatchAfterFailures) {
    Mirrors web;
    const QByteArray data = RandomBytes(200 * 1000, 22);
    web.AddFile("p.bin", data);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    // A short watchdog time keeps the test quick, as failed links are handled only after it has
    // passed.
    man.LinkWatchdogMs = 50;

    // Three links on one host: only the first is probed.
    TUltraMultiLinkDownloadItem* same = man.AddItem();
    same->AddUrl(web.Url(1, "f", "p.bin"));
    same->AddUrl(web.Url(1, "moved", "p.bin"));
    same->AddUrl(web.Url(1, "slow", "p.bin"));
    same->SetTargetPath(dir.filePath("same.bin"));
    same->Start();
    ASSERT_TRUE(WaitEnded(same));
    ASSERT_EQ(same->DownloadState(), mldsDownloadDone);
    // All three links share address and port. The first one's answer is enough to start the
    // download, so the other two get no HEAD.
    EXPECT_EQ(CountLines(web.AccessLog(), "\"HEAD "), 1);

    // Five hosts that refuse, then three good links: the second batch.
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    // The eight addresses all differ, so the rule of one link per host holds none of them back; it
    // is the failures of the first batch that bring on the next.
    for (int host = 4; host <= 8; ++host) job->AddUrl(QStringLiteral("http://127.0.0.%1:9/p.bin").arg(host));
    for (int host = 1; host <= 3; ++host) job->AddUrl(web.Url(host, "f", "p.bin"));
    job->SetTargetPath(dir.filePath("batches.bin"));
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(dir.filePath("batches.bin")), Sha256(data));
    // The second batch probed the good hosts; the first answer ended the others.
    EXPECT_GE(CountLines(web.AccessLog(), "\"HEAD "), 2);
}

TEST(FastLinks, AResumeFileWrittenAfterAMoveListsTheFasterUrlsFirst) {
    QTemporaryDir dir;
    const QString final = dir.filePath("m.bin");
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->AddUrl("http://127.0.0.1:9/a");
    job->AddUrl("http://127.0.0.1:9/b");
    job->AddUrl("http://127.0.0.1:9/c");
    job->AddUrl("http://127.0.0.1:9/b");  // a slow link that took b's URL
    job->SetTargetPath(final);
    job->TargetFileSize = 100;
    job->DownSliceItems()->RecordRange(0, 0, 100);
    // c took over at 9000 B/s, b at 5000 B/s, d (no link holds it) at 7000.
    job->HighSpeedUrls()->AddUrl("http://127.0.0.1:9/b", 5000);
    job->HighSpeedUrls()->AddUrl("http://127.0.0.1:9/c", 9000);
    job->HighSpeedUrls()->AddUrl("http://127.0.0.1:9/d", 7000);
    // Closing the links applies the move. Sorted by speed the front becomes c (9000), d (7000), b
    // (5000), with d added as a new link; a and the second b keep their order behind them.
    job->CloseAllUrls();
    QStringList order;
    for (int i = 0; i < job->Urls()->GetCount(); ++i) order << job->Urls()->GetLink(i)->Url.right(1);
    EXPECT_EQ(order, QStringList({"c", "d", "b", "a", "b"}));
    // The list of fast links is emptied once used, so a later close does not move them again.
    EXPECT_EQ(job->HighSpeedUrls()->GetCount(), 0);
    ASSERT_TRUE(job->SaveCfg());

    TUltraMultiLinkDownloadMan other;
    TUltraMultiLinkDownloadItem* again = other.AddItem();
    {
        // The unfinished file has to exist before SetTargetPath: the job then counts as continued
        // and takes its links from the resume file. Its content does not matter here, so it stays
        // empty.
        QFile f(final + ".down");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    again->SetTargetPath(final);
    ASSERT_TRUE(again->DownloadContinued);
    QStringList loaded;
    for (int i = 0; i < again->Urls()->GetCount(); ++i) loaded << again->Urls()->GetLink(i)->Url.right(1);
    EXPECT_EQ(loaded, order);
}

TEST(Jobs, ReadDataServesTheWrittenBytesAndTheFinishedFile) {
    Mirrors web;
    const QByteArray data = RandomBytes(100 * 1000, 24);
    web.AddFile("r.bin", data);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->AddUrl(web.Url(1, "f", "r.bin"));
    job->SetTargetPath(dir.filePath("r.bin"));
    job->Start();
    ASSERT_TRUE(WaitEnded(job));
    EXPECT_EQ(job->GetContiguousSize(), data.size());
    QByteArray buf(500, 0);
    // Asks for 500 bytes from offset 1000; the job has ended, so they come from the finished file.
    EXPECT_EQ(job->ReadData(buf.data(), 1000, 500), 500);
    EXPECT_EQ(buf, data.mid(1000, 500));
    EXPECT_TRUE(job->RenameTarget(dir.filePath("renamed.bin")));
    EXPECT_EQ(job->TargetPath(), dir.filePath("renamed.bin"));
    EXPECT_FALSE(job->DeleteFiles(false));  // a finished job keeps its file
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("renamed.bin")));
}

TEST(Watchdog, AFailureStoppedBeforeItsReportIsNeverReported) {
    TUltraMultiLinkDownloadMan man;
    man.LinkWatchdogMs = 200;
    QTemporaryDir dir;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    TUltraMultiLinkDownloadUrlItem* link = job->AddUrl("http://127.0.0.1:9/refused.bin");
    job->SetTargetPath(dir.filePath("w.bin"));
    job->Start();
    // Catches the moment when the connection has failed but the job has not yet been told; the
    // stop must fall within the 200 ms of the watchdog.
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return link->Connection()->ConnectState == TUltraDownloadFileItem::csError; }, 60000));
    link->StopConnection();
    // Three times the watchdog time, so a report still pending would have come by now and raised
    // RetryCount.
    zyntest::Pump(600);
    EXPECT_EQ(link->RetryCount, 0);
    EXPECT_EQ(job->DownloadState(), mldsRequiring);

    // Not stopped: the failure is handled after the watchdog's time.
    link->ProbeLink();
    ASSERT_TRUE(zyntest::WaitFor([&] { return link->RetryCount > 0; }, 60000));
}

TEST(Jobs, AssignCopiesTitleSizeLinksAndSlices) {
    QTemporaryDir dir;
    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->Title = "A title";
    job->AddUrl("http://127.0.0.1:9/a");
    job->AddUrl("ftp://127.0.0.1:9/b");
    job->SetTargetPath(dir.filePath("a.bin"));
    job->TargetFileSize = 300;
    // The arguments are start, bytes already received and slice length. The two slices of 150 fill
    // the file of 300, and 50 + 10 received bytes give the 60 checked at the end.
    job->DownSliceItems()->RecordRange(0, 50, 150);
    job->DownSliceItems()->RecordRange(150, 10, 150);
    TUltraMultiLinkDownloadItem copy;
    copy.Assign(job);
    EXPECT_EQ(copy.Title, "A title");
    // The job is unfinished, so its path carries ".down", and the copy takes it over in that form.
    EXPECT_EQ(copy.TargetPath(), dir.filePath("a.bin.down"));
    EXPECT_EQ(copy.TargetFileSize, 300);
    ASSERT_EQ(copy.Urls()->GetCount(), 2);
    EXPECT_EQ(copy.Urls()->GetLink(1)->Url, "ftp://127.0.0.1:9/b");
    // The copied link must also have its protocol set from the URL, not just the text.
    EXPECT_EQ(copy.Urls()->GetLink(1)->Connection()->Protocol, TUltraDownloadFileItem::ptFtp);
    ASSERT_EQ(copy.DownSliceItems()->GetCount(), 2);
    EXPECT_EQ(copy.DownSliceItems()->GetSlice(1)->StartPos, 150);
    EXPECT_EQ(copy.DownloadedSize(), 60);
}
