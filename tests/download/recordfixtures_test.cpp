// The resume file and the job list against files written by hand from their
// record tables, read and written: a ".cfg" of a job with two links and two
// slices, and a "DownloadingItems.dat" with a finished job and an unfinished
// one that carries its song data. The user-data handlers are the download
// page's.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "download/downloadtestsupport.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "download/multilinkdownloadurlitem.h"
#include "foundation/ultrastream.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "support/hexfixture.h"

namespace {

// A string in the files is a 4-byte little-endian length and then its UTF-8 bytes; the length
// counts bytes, not characters. "{{WORK}}" becomes 08 00 00 00 followed by its eight bytes.
QByteArray StringField(const QString& Text) {
    const QByteArray b = Text.toUtf8();  // the test's paths are ASCII
    QByteArray out(4, 0);
    qToLittleEndian<qint32>(static_cast<qint32>(b.size()), out.data());
    return out + b;
}

// Puts a string in the place of an 8-byte marker ("{{WORK}}").
QByteArray Fill(QByteArray Data, const char* Marker, const QString& Value) {
    // Searches for the marker together with its length, so that both are replaced and the new
    // length fits the path put in.
    const QByteArray from = StringField(QString::fromLatin1(Marker));
    const qsizetype at = Data.indexOf(from);
    // EXPECT and not ASSERT, since ASSERT can only return from a void function. Without the marker
    // the data goes back unchanged.
    EXPECT_GE(at, 0) << Marker;
    if (at >= 0) Data.replace(at, from.size(), StringField(Value));
    return Data;
}

// The download page's handlers; the list's jobs keep their data until the
// test frees it.
struct PageHandlers {
    std::vector<std::unique_ptr<TKvoSongDownloadItemExData>> Owned;
    // The load handler keeps a pointer to this object, so it must stay alive and in place for as
    // long as the manager may load.
    void Bind(TUltraMultiLinkDownloadMan& Man) {
        Man.OnLoadUserData = [this](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
            // Owned before it is read, so the data is freed even when LoadFromStream throws.
            Owned.push_back(std::make_unique<TKvoSongDownloadItemExData>());
            TKvoSongDownloadItemExData* data = Owned.back().get();
            SetJobUserData(Job, data);
            data->Job = Job;
            data->LoadFromStream(Stream);
        };
        Man.OnSaveUserData = [](TUltraMultiLinkDownloadItem* Job, TUltraStream* Stream) {
            // A job without user data, or with data of another type, gives null here and writes
            // nothing.
            if (auto* data = dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(Job))) data->SaveToStream(Stream);
        };
    }
};

// Has to equal the time stored in the hex fixture, or the byte comparisons fail.
const QDateTime kJobTime(QDate(2026, 1, 2), QTime(3, 4, 5));

}  // namespace

TEST(RecordFixtures, ResumeFileOfTwoLinksAndTwoSlicesReadsAndWritesTheSameBytes) {
    QTemporaryDir dir;
    const QString final = dir.filePath("a.mp3");
    const QString working = final + ".down";
    // Both files must lie in the folder before SetTargetPath, which is the call that looks for
    // them. The 200 bytes match the file size in the resume file.
    dltest::WriteBytes(working, QByteArray(200, 'x'));
    // The resume file stores the full path of the working file, which differs with every temporary
    // folder, so it is filled in here.
    const QByteArray fixture = Fill(zyntest::ReadHexFixture("download/resume.hex"), "{{WORK}}", working);
    // The resume file is named after the final path: "a.mp3.cfg", not "a.mp3.down.cfg".
    dltest::WriteBytes(final + ".cfg", fixture);

    TUltraMultiLinkDownloadMan man;
    TUltraMultiLinkDownloadItem* job = man.AddItem();
    job->SetTargetPath(final);  // takes the resume file beside the working file
    EXPECT_TRUE(job->DownloadContinued);
    EXPECT_EQ(job->TargetPath(), working);
    EXPECT_EQ(job->TargetFileSize, 200);
    EXPECT_EQ(job->Title, "a");
    EXPECT_EQ(job->DownloadedTime, kJobTime);
    ASSERT_EQ(job->Urls()->GetCount(), 2);
    const struct {
        const char* Url;
        const char* Host;
        qint64 Start, Received;
    } links[] = {{"http://127.0.0.1:9/a.mp3", "127.0.0.1", 0, 60}, {"http://127.0.0.2:9/a.mp3", "127.0.0.2", 100, 10}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TUltraMultiLinkDownloadUrlItem* link = job->Urls()->GetLink(i);
        EXPECT_EQ(link->Job, job);
        EXPECT_EQ(link->Url, links[i].Url);
        TUltraDownloadFileItem* c = link->Connection();
        EXPECT_EQ(c->HostName, links[i].Host);
        EXPECT_EQ(c->Port, "9");
        EXPECT_EQ(c->RangeStart, links[i].Start);
        EXPECT_EQ(c->RangeEnd, links[i].Start + 100);
        EXPECT_EQ(c->PlannedSize, 100);
        EXPECT_EQ(c->Received, links[i].Received);
    }
    ASSERT_EQ(job->DownSliceItems()->GetCount(), 2);
    EXPECT_EQ(job->DownSliceItems()->GetSlice(1)->StartPos, 100);
    EXPECT_EQ(job->DownSliceItems()->GetSlice(1)->DoneSize, 10);
    // 60 bytes of the first slice and 10 of the second. The unbroken part is only 60, since the
    // second slice begins at 100.
    EXPECT_EQ(job->DownloadedSize(), 70);
    EXPECT_EQ(job->GetContiguousSize(), 60);

    // Written again: the same bytes.
    ASSERT_TRUE(job->SaveCfg());
    // Compared as hex, so that a failure prints readable bytes.
    EXPECT_EQ(dltest::ReadAll(final + ".cfg").toHex(), fixture.toHex());

    // The same job built by hand writes them too.
    QFile::remove(final + ".cfg");
    TUltraMultiLinkDownloadMan man2;
    TUltraMultiLinkDownloadItem* built = man2.AddItem();
    built->Title = "a";
    built->SetTargetPath(final);
    // The working file is still there, but no job of this manager holds the name, so the job gets
    // that path without a number.
    ASSERT_EQ(built->TargetPath(), working);
    built->TargetFileSize = 200;
    built->DownloadedTime = kJobTime;
    for (int i = 0; i < 2; ++i) {
        TUltraDownloadFileItem* c = built->AddUrl(links[i].Url)->Connection();
        c->RangeStart = links[i].Start;
        c->RangeEnd = links[i].Start + 100;
        c->PlannedSize = 100;
        c->Received = links[i].Received;
        // With the planned size of 100 each call adds a slice together with its done part: 60 of 0
        // to 100, then 10 of 100 to 200.
        built->DownSliceItems()->RecordRange(links[i].Start, links[i].Received, 100);
    }
    ASSERT_TRUE(built->SaveCfg());
    EXPECT_EQ(dltest::ReadAll(final + ".cfg").toHex(), fixture.toHex());
}

TEST(RecordFixtures, JobListOfAFinishedAndAnUnfinishedJobWithItsSongData) {
    QTemporaryDir dir;
    const QString doneFinal = dir.filePath("done.mp3");
    const QString openFinal = dir.filePath("a.mp3");
    dltest::WriteBytes(doneFinal, "finished song");
    dltest::WriteBytes(openFinal + ".down", QByteArray(200, 'x'));
    const QByteArray cfg = Fill(zyntest::ReadHexFixture("download/resume.hex"), "{{WORK}}", openFinal + ".down");
    dltest::WriteBytes(openFinal + ".cfg", cfg);
    QByteArray list = zyntest::ReadHexFixture("download/downloadingitems.hex");
    // The list names the final path of the unfinished job, while its resume file names the working
    // one. After loading, the job shows the working path again.
    list = Fill(Fill(list, "{{DONE}}", doneFinal), "{{OPEN}}", openFinal);
    const QString listFile = dir.filePath("DownloadingItems.dat");
    dltest::WriteBytes(listFile, list);

    TUltraMultiLinkDownloadMan man;
    PageHandlers page;
    // The handlers must be bound before loading: a list that carries user data cannot be read
    // without them.
    page.Bind(man);
    man.LoadFromFile(listFile);
    EXPECT_EQ(man.MaxDownloadThreadCount, 7);
    EXPECT_EQ(man.MaxDownloadJobCount(), 2);
    EXPECT_EQ(man.MaxRetryCount, 4);
    ASSERT_EQ(man.ItemCount(), 2);
    EXPECT_EQ(man.GetJob(0)->TargetPath(), doneFinal);
    // The finished job carries no song data in the list, so it gets none.
    EXPECT_EQ(JobUserData(man.GetJob(0)), nullptr);
    TUltraMultiLinkDownloadItem* open = man.GetJob(1);
    EXPECT_EQ(open->TargetPath(), openFinal + ".down");
    // This figure comes from the resume file beside the working file: 60 + 10.
    EXPECT_EQ(open->DownloadedSize(), 70);
    EXPECT_EQ(open->Urls()->GetCount(), 2);
    auto* data = dynamic_cast<TKvoSongDownloadItemExData*>(JobUserData(open));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Job, open);
    EXPECT_EQ(data->SearchResult->Title, QString::fromUtf8("中"));
    EXPECT_EQ(data->SearchResult->Urls->GetCount(), 2);
    EXPECT_EQ(data->CatalogTitle, "Downloaded");
    EXPECT_EQ(data->GetCount(), 2);

    // Written again (the finished job marked done as the page finds it):
    // the list and the resume file are the same bytes.
    man.GetJob(0)->Start();
    ASSERT_EQ(man.GetJob(0)->DownloadState(), mldsDownloadDone);
    man.SaveToFile(listFile);
    EXPECT_EQ(dltest::ReadAll(listFile).toHex(), list.toHex());
    EXPECT_EQ(dltest::ReadAll(openFinal + ".cfg").toHex(), cfg.toHex());
}

TEST(RecordFixtures, UserDataThatCannotBeReadFailsTheWholeList) {
    QTemporaryDir dir;
    const QString doneFinal = dir.filePath("done.mp3");
    const QString openFinal = dir.filePath("a.mp3");
    dltest::WriteBytes(doneFinal, "finished song");
    dltest::WriteBytes(openFinal + ".down", QByteArray(200, 'x'));
    // The files beside the list are in order, so what fails below is the reading of the user data.
    dltest::WriteBytes(openFinal + ".cfg",
                       Fill(zyntest::ReadHexFixture("download/resume.hex"), "{{WORK}}", openFinal + ".down"));
    QByteArray list = zyntest::ReadHexFixture("download/downloadingitems.hex");
    list = Fill(Fill(list, "{{DONE}}", doneFinal), "{{OPEN}}", openFinal);
    QByteArray badVersion = list;
    // Finds the search result inside the list by the first 8 bytes of its own fixture. The version
    // that is changed stands in the 4 bytes before it.
    const qsizetype at = list.indexOf(zyntest::ReadHexFixture("search/result_v3.hex").left(8));
    // Also catches -1 for not found, before at - 4 is used as an index.
    ASSERT_GT(at, 4);
    badVersion[at - 4] = 9;
    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Reader;
    } cases[] = {{"no reader", list, false}, {"unknown version", badVersion, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString listFile = dir.filePath("DownloadingItems.dat");
        dltest::WriteBytes(listFile, c.Bytes);
        TUltraMultiLinkDownloadMan man;
        PageHandlers page;
        // Without a reader the manager meets user data it has no handler for.
        if (c.Reader) page.Bind(man);
        EXPECT_ANY_THROW(man.LoadFromFile(listFile));
        // A failed load must leave the file on disk as it was, so the list is not lost.
        EXPECT_EQ(dltest::ReadAll(listFile), c.Bytes);
    }
}
