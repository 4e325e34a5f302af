// Surviving an interruption: a job destroyed half way (as when the program
// is killed) or stopped, and loaded back, fetches only the missing bytes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include "download/downloadtestsupport.h"
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "foundation/ultrastream.h"
#include "support/eventwait.h"

using namespace dltest;

namespace {

std::unique_ptr<TUltraMultiLinkDownloadMan> NewManager() {
    auto man = std::make_unique<TUltraMultiLinkDownloadMan>();
    man->LinkWatchdogMs = 100;
    man->StallTimeoutMs = 2000;
    return man;
}

// What the resume file beside a working file counts as written.
qint64 SavedDone(const QString& Final) {
    TUltraMultiLinkDownloadItem scratch;
    TUltraStream s;
    if (!s.OpenRead(Final + ".cfg")) return -1;
    if (!scratch.ReadJobRecord(&s, false)) return -1;
    return scratch.DownloadedSize();
}

// The byte spans [start, end) that the job's slices count as written.
std::vector<std::pair<qint64, qint64>> DoneSpans(TUltraMultiLinkDownloadItem* Job) {
    std::vector<std::pair<qint64, qint64>> done;
    for (int i = 0; i < Job->DownSliceItems()->GetCount(); ++i) {
        const TUltraDownSliceItem* s = Job->DownSliceItems()->GetSlice(i);
        if (s->DoneSize > 0) done.emplace_back(s->StartPos, s->StartPos + s->DoneSize);
    }
    return done;
}

// Every range in Asked lies outside Done.
void ExpectNoneAskedAgain(const std::vector<std::pair<qint64, qint64>>& Asked,
                          const std::vector<std::pair<qint64, qint64>>& Done, qint64 FileSize) {
    const auto& asked = Asked;
    EXPECT_FALSE(asked.empty());
    for (const auto& [from, to] : asked) {
        const qint64 end = to < 0 ? FileSize : to + 1;
        for (const auto& [a, b] : Done)
            EXPECT_FALSE(from < b && a < end) << "asked " << from << "-" << to << " again, done " << a << "-" << b;
    }
}

// One server a host (127.0.0.1, .2, ...), each answer of song.bin stopping
// after Held bytes until the test lets it go: the download is surely in the
// middle at the moment the test stops it or drops it.
class HeldHosts {
public:
    HeldHosts(int Count, const QByteArray& Data, qint64 Held) : FHeld(Held), FHosts(Count) {
        for (FaultyHttp& h : FHosts) {
            h.AddFile("song.bin", Data);
            h.Hold("song.bin");
        }
    }
    bool Start() {
        for (size_t i = 0; i < FHosts.size(); ++i)
            if (!FHosts[i].Start(QStringLiteral("127.0.0.%1").arg(i + 1))) return false;
        return true;
    }
    QStringList Urls() const {
        QStringList urls;
        for (const FaultyHttp& h : FHosts) urls << h.Url(QStringLiteral("hold/%1").arg(FHeld), "song.bin");
        return urls;
    }
    // Lets every answer go on; true once none is still being answered.
    bool ReleaseAndWaitIdle() {
        for (FaultyHttp& h : FHosts) h.Release("song.bin");
        for (const FaultyHttp& h : FHosts)
            if (!h.WaitIdle(60000)) return false;
        return true;
    }
    // The asked logs' lengths now, and the ranges asked since.
    std::vector<qsizetype> Mark() const {
        std::vector<qsizetype> at;
        for (const FaultyHttp& h : FHosts) at.push_back(h.Asked().size());
        return at;
    }
    std::vector<std::pair<qint64, qint64>> AskedSince(const std::vector<qsizetype>& At) const {
        std::vector<std::pair<qint64, qint64>> all;
        for (size_t i = 0; i < FHosts.size(); ++i)
            for (const auto& r : AskedRanges(FHosts[i].Asked().mid(At[i]), "song.bin")) all.push_back(r);
        return all;
    }

private:
    qint64 FHeld;
    std::vector<FaultyHttp> FHosts;
};

// What a child run of this test program downloads: the job's final path,
// then its three slow links.
QString ChildSpec(const HeldHosts& Web, const QString& Final) { return (QStringList{Final} + Web.Urls()).join('\n'); }

// Runs the child test Filter with Spec in Var and waits until it has killed
// itself.
::testing::AssertionResult RunChildUntilKilled(const char* Var, const QString& Spec, const QString& Filter) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(Var), Spec);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + Filter});
    if (!child.waitForStarted(60000)) return ::testing::AssertionFailure() << "the child did not start";
    const bool ended = zyntest::WaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000);
    if (!ended) child.kill();
    child.waitForFinished(60000);
    if (ended && child.exitStatus() == QProcess::CrashExit) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << child.readAll().toStdString();
}

}  // namespace

TEST(Resume, AKilledDownloadFinishesWithOnlyTheMissingBytes) {
    const QByteArray data = RandomBytes(1600 * 1000, 11);
    // Three links share the file: each sends at most 300000 bytes, over half
    // of it in all, until the test lets them go.
    HeldHosts web(3, data, 300000);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");

    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    for (const QString& url : web.Urls()) job->AddUrl(url);
    job->SetTargetPath(final);
    job->Start();
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return job->DownloadedSize() >= data.size() / 2 && SavedDone(final) > 0; }, 60000));
    const qint64 atKill = job->DownloadedSize();
    ASSERT_LT(atKill, data.size());
    man.reset();  // no stop, no last save: as if the process died here
    const qint64 saved = SavedDone(final);
    ASSERT_GT(saved, 0);
    ASSERT_LE(saved, atKill);
    EXPECT_TRUE(QFileInfo::exists(final + ".down"));
    // The first run's answers end; what is asked after belongs to the resume.
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    const auto before = web.Mark();

    man = NewManager();
    job = man->AddItem();
    job->SetTargetPath(final);  // finds the working file and its resume file
    EXPECT_TRUE(job->DownloadContinued);
    EXPECT_EQ(job->TargetPath(), final + ".down");
    EXPECT_EQ(job->Urls()->GetCount(), 3);
    EXPECT_EQ(job->DownloadedSize(), saved);
    const auto done = DoneSpans(job);
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
    EXPECT_FALSE(QFileInfo::exists(final + ".cfg"));
    // The resume asks for no byte the resume file counted.
    man.reset();
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    ExpectNoneAskedAgain(web.AskedSince(before), done, data.size());
}

TEST(Resume, AStoppedDownloadStartsAgainWhereItStopped) {
    const QByteArray data = RandomBytes(1200 * 1000 + 3, 12);
    // Two links, each sending at most 250000 bytes until let go: the stop
    // comes with most of the file still to fetch.
    HeldHosts web(2, data, 250000);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");

    auto man = NewManager();
    std::vector<TUltraMultiLinkDownloadState> states;
    int stops = 0;
    man->OnItemDownloadStateChanged = [&](TUltraMultiLinkDownloadMan*, TUltraMultiLinkDownloadItem*,
                                          TUltraMultiLinkDownloadState s) { states.push_back(s); };
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    job->OnStop = [&](TUltraMultiLinkDownloadItem*) { ++stops; };
    for (const QString& url : web.Urls()) job->AddUrl(url);
    job->SetTargetPath(final);
    job->Start();
    ASSERT_TRUE(zyntest::WaitFor([&] { return job->DownloadedSize() >= data.size() / 3; }, 60000));
    job->Stop();
    EXPECT_EQ(job->DownloadState(), mldsReady);
    EXPECT_EQ(stops, 0);  // an active job that is stopped does not report OnStop
    const qint64 atStop = job->DownloadedSize();
    ASSERT_LT(atStop, data.size());
    EXPECT_EQ(SavedDone(final), atStop);  // the break saves exactly what was written
    EXPECT_TRUE(
        zyntest::WaitFor([&] { return std::find(states.begin(), states.end(), mldsDownloadBreak) != states.end(); },
                         60000));
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    const auto before = web.Mark();
    const auto done = DoneSpans(job);

    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
    man.reset();
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    ExpectNoneAskedAgain(web.AskedSince(before), done, data.size());
}

TEST(Resume, FtpResumesAtTheOffsetItHad) {
    ThrottledFtp ftp(100 * 1000);
    const QByteArray data = RandomBytes(600 * 1000, 13);
    ftp.AddFile("song.bin", data);
    ASSERT_TRUE(ftp.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");

    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    job->AddUrl(ftp.Url("song.bin"));
    job->SetTargetPath(final);
    job->Start();
    // Half way, and after the resume file counted some of it.
    ASSERT_TRUE(
        zyntest::WaitFor([&] { return job->DownloadedSize() >= data.size() / 2 && SavedDone(final) > 0; }, 60000));
    man.reset();
    const qint64 saved = SavedDone(final);
    ASSERT_GT(saved, 0);

    man = NewManager();
    job = man->AddItem();
    job->SetTargetPath(final);
    ASSERT_TRUE(job->DownloadContinued);
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
    // The server sent the file once and the rest after the resume point.
    qint64 sent = 0;
    static const QRegularExpression retr(QStringLiteral("RETR .*song.bin completed=\\d bytes=(\\d+)"));
    auto it = retr.globalMatch(ftp.Log());
    while (it.hasNext()) sent += it.next().captured(1).toLongLong();
    EXPECT_GE(sent, data.size() - saved);
    EXPECT_LE(sent, data.size() + 256 * 1024) << ftp.Log().toStdString();
}

// Run only as the child of the test below. It kills itself (SIGKILL: no
// destructor, no last save) once its resume file counts a good part of the
// file, so the kill never comes too late however loaded the machine is.
TEST(ChildDownload, RunsUntilKilled) {
    const QString spec = QString::fromUtf8(qgetenv("ZYN_DL_CHILD"));
    if (spec.isEmpty()) GTEST_SKIP() << "run by Resume.AProcessKilledHalfWay only";
    const QStringList parts = spec.split('\n');
    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    for (int i = 1; i < parts.size(); ++i) job->AddUrl(parts[i]);
    job->SetTargetPath(parts[0]);
    job->Start();
    const bool half =
        zyntest::WaitFor([&] { return job->TargetFileSize > 0 && SavedDone(parts[0]) >= job->TargetFileSize * 3 / 10; },
                         60000);
    if (half) ::kill(::getpid(), SIGKILL);
    ADD_FAILURE() << "the download ended before the resume file counted 30 % of it";
}

TEST(Resume, AProcessKilledHalfWayFinishesWithOnlyTheMissingBytes) {
    const QByteArray data = RandomBytes(1600 * 1000 + 9, 14);
    // Each link sends at most 300000 bytes until let go: the child is killed
    // with the file far from whole.
    HeldHosts web(3, data, 300000);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");
    ASSERT_TRUE(RunChildUntilKilled("ZYN_DL_CHILD", ChildSpec(web, final), "ChildDownload.RunsUntilKilled"));
    const qint64 saved = SavedDone(final);
    ASSERT_GE(saved, data.size() * 3 / 10);
    ASSERT_LT(saved, data.size());
    // The killed process's answers end; what is asked after belongs to the
    // resume.
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    const auto before = web.Mark();

    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    job->SetTargetPath(final);
    ASSERT_TRUE(job->DownloadContinued);
    EXPECT_EQ(job->DownloadedSize(), saved);
    // The bytes the resume file counts: none of them is asked for again.
    const auto done = DoneSpans(job);
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
    man.reset();
    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    ExpectNoneAskedAgain(web.AskedSince(before), done, data.size());
}

// Run only as the child of the test below: it kills itself (SIGKILL) as soon
// as half the file is written, whatever its resume file counts by then, and
// leaves what it had written in a file beside the download.
TEST(ChildDownload, KilledAtHalf) {
    const QString spec = QString::fromUtf8(qgetenv("ZYN_DL_CHILD_HALF"));
    if (spec.isEmpty()) GTEST_SKIP() << "run by Resume.AKilledProcessFetchesLittleTwice only";
    const QStringList parts = spec.split('\n');
    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    for (int i = 1; i < parts.size(); ++i) job->AddUrl(parts[i]);
    job->SetTargetPath(parts[0]);
    job->Start();
    const bool half =
        zyntest::WaitFor([&] { return job->TargetFileSize > 0 && job->DownloadedSize() >= job->TargetFileSize / 2; },
                         60000);
    if (half) {
        QFile written(parts[0] + ".written");
        if (written.open(QIODevice::WriteOnly)) written.write(QByteArray::number(job->DownloadedSize()));
        written.close();
        ::kill(::getpid(), SIGKILL);
    }
    ADD_FAILURE() << "the download never reached half the file";
}

// The resume file keeps up with the download: a process killed at any
// moment has at most a fiftieth of the file written but not counted, so a
// resume fetches little twice.
TEST(Resume, AKilledProcessFetchesLittleTwice) {
    const QByteArray data = RandomBytes(6 * 1000 * 1000 + 21, 15);
    // Each link sends at most 1200000 bytes until let go: the child reaches
    // half the file, never the whole of it.
    HeldHosts web(3, data, 1200000);
    ASSERT_TRUE(web.Start());
    QTemporaryDir dir;
    const QString final = dir.filePath("song.bin");
    ASSERT_TRUE(RunChildUntilKilled("ZYN_DL_CHILD_HALF", ChildSpec(web, final), "ChildDownload.KilledAtHalf"));
    const qint64 written = ReadAll(final + ".written").toLongLong();
    const qint64 saved = SavedDone(final);
    ASSERT_GE(written, data.size() / 2);
    ASSERT_LE(saved, written);
    EXPECT_LT(written - saved, std::max<qint64>(64 * 1024, data.size() / 50))
        << "written " << written << ", counted by the resume file " << saved;

    ASSERT_TRUE(web.ReleaseAndWaitIdle());
    auto man = NewManager();
    TUltraMultiLinkDownloadItem* job = man->AddItem();
    job->SetTargetPath(final);
    ASSERT_TRUE(job->DownloadContinued);
    job->Start();
    ASSERT_TRUE(WaitEnded(job, 60000));
    ASSERT_EQ(job->DownloadState(), mldsDownloadDone) << job->ErrorText.toStdString();
    EXPECT_EQ(FileSha256(final), Sha256(data));
}
