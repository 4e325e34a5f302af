// The copier on its worker thread against nginx, the FTP server and
// tinyproxy on loopback, and on local files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/ultrawebcopy.h"
#include "support/eventwait.h"
#include "support/testservers.h"

using zyntest::WaitFor;

namespace {

QByteArray Pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = static_cast<char>('A' + (i * 5 + i / 11) % 26);
    return b;
}

// Records the copier's events (raised on its worker thread).
struct CopyLog {
    QMutex lock;
    QStringList events;
    QList<qint64> totals;
    bool done = false;
    void Add(const QString& e) {
        QMutexLocker l(&lock);
        events << e;
    }
    QStringList Events() {
        QMutexLocker l(&lock);
        return events;
    }
    void Wire(TUltraWebCopy& c) {
        c.OnFileStart = [this](TUltraWebCopy*, int i) { Add(QString("start %1").arg(i)); };
        c.OnFileDone = [this](TUltraWebCopy*, int i) { Add(QString("done %1").arg(i)); };
        c.OnError = [this](TUltraWebCopy*, int code) { Add(QString("error %1").arg(code)); };
        c.OnErrorInfo = [this](TUltraWebCopy*, int, const QString& t) { Add("info " + t); };
        c.OnURLNotFound = [this](TUltraWebCopy*, const QString& u) { Add("notfound " + u); };
        c.OnNoNewFileFound = [this](TUltraWebCopy*, const QString& n, const QDateTime&, const QDateTime&) {
            Add("notnewer " + n);
        };
        c.OnConnectError = [this](TUltraWebCopy*) { Add("connecterror"); };
        c.OnCopyProgress = [this](TUltraWebCopy*, int, qint64, qint64 tot) {
            QMutexLocker l(&lock);
            totals << tot;
        };
        c.OnCopyDone = [this](TUltraWebCopy*) {
            Add("copydone");
            QMutexLocker l(&lock);
            done = true;
        };
    }
    bool Done() {
        QMutexLocker l(&lock);
        return done;
    }
};

class WebCopyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        web = new zyntest::NginxServer();
        web->AddFile("page.html", "<html>copied page</html>");
        web->AddFile("big.bin", Pattern(400000));
        web->AddLocation("location = /slow.bin { limit_rate 20k; alias " + web->Root() + "/big.bin; }");
        if (zyntest::NginxServer::HasEchoModule()) {
            web->AddLocation("location = /chunked { echo -n 'chunked body'; }");
            web->AddLocation(
                "location = /upload { client_max_body_size 10m; echo_read_request_body; "
                "echo -n \"$request_method $content_length\"; }");
        }
        ASSERT_TRUE(web->Start());
        ftp = new zyntest::FtpServer();
        ftp->AddFile("music/song.bin", Pattern(120000));
        ftp->AddFile("music/my song #1%.bin", Pattern(9000));
        ASSERT_TRUE(ftp->Start());
    }
    static void TearDownTestSuite() {
        delete web;
        delete ftp;
    }
    void SetUp() override { NetProxy::SetCurrent({}); }
    void Run(TUltraWebCopy& c, CopyLog& log) {
        log.Wire(c);
        c.Start();
        ASSERT_TRUE(WaitFor([&] { return log.Done() && c.CopyCompleted(); }, 60000));
    }
    QStringList Files() { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QByteArray Read(const QString& name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static zyntest::NginxServer* web;
    static zyntest::FtpServer* ftp;
    QTemporaryDir dir;
};
zyntest::NginxServer* WebCopyTest::web = nullptr;
zyntest::FtpServer* WebCopyTest::ftp = nullptr;

TEST_F(WebCopyTest, HttpDownloadIntoAFile) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->URL = web->Url("/big.bin");
    item->TargetDir = dir.path();
    CopyLog log;
    Run(c, log);
    EXPECT_EQ(log.Events(), QStringList({"start 0", "done 0", "copydone"}));
    EXPECT_TRUE(item->Succeeded);
    EXPECT_EQ(Read("big.bin"), Pattern(400000));
    EXPECT_EQ(Files(), QStringList({"big.bin"}));  // no temporary left behind
    EXPECT_EQ(log.totals.value(0), 400000);
    EXPECT_EQ(c.FileNumber, 1);
    EXPECT_TRUE(web->AccessLog().contains("\"GET /big.bin HTTP/1.1\" 200 400000"));
    EXPECT_TRUE(web->AccessLog().contains("ua=\"WebCopy\""));
}

TEST_F(WebCopyTest, ErrorStatusWritesNothingAndStillEndsTheRun) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->URL = web->Url("/missing.html");
    item->TargetDir = dir.path();
    item->TargetFilename = "out.html";
    CopyLog log;
    Run(c, log);
    EXPECT_EQ(log.Events(),
              QStringList({"start 0", "error 404", "info Returned http error code 404", "done 0", "copydone"}));
    EXPECT_FALSE(item->Succeeded);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(WebCopyTest, StreamTargetIsEmptiedFirstAndChunkedBodyReportsNoTotal) {
    TUltraWebCopy c;
    QBuffer buf;
    buf.setData(QByteArray(5000, '#'));
    buf.open(QIODevice::ReadWrite);
    TUltraWebCopyItem* item = c.Items->Add();
    const bool chunked = zyntest::NginxServer::HasEchoModule();
    item->URL = web->Url(chunked ? "/chunked" : "/page.html");
    item->TargetStream = &buf;
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(item->Succeeded);
    const QByteArray want = chunked ? "chunked body" : "<html>copied page</html>";
    EXPECT_EQ(buf.data(), want);
    EXPECT_EQ(buf.pos(), want.size());
    if (chunked) {
        ASSERT_FALSE(log.totals.isEmpty());
        for (qint64 t : log.totals) EXPECT_EQ(t, 0);
    }
}

TEST_F(WebCopyTest, NewerOnlyUsesLastModifiedAndCopiesWhatHasNoDate) {
    TUltraWebCopy c;
    TUltraWebCopyItem* dated = c.Items->Add();
    dated->URL = web->Url("/page.html");
    dated->TargetDir = dir.path();
    dated->CopyNewerOnly = true;
    dated->FileDate = QDateTime::currentDateTimeUtc().addDays(1);
    TUltraWebCopyItem* undated = nullptr;
    if (zyntest::NginxServer::HasEchoModule()) {
        undated = c.Items->Add();
        undated->URL = web->Url("/chunked");
        undated->TargetDir = dir.path();
        undated->CopyNewerOnly = true;
        undated->FileDate = dated->FileDate;
    }
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(dated->NotNewer);
    EXPECT_FALSE(dated->Succeeded);
    EXPECT_TRUE(log.Events().contains("notnewer page.html"));
    if (undated) {
        EXPECT_TRUE(undated->Succeeded);
        EXPECT_EQ(Read("chunked"), "chunked body");
    }
    EXPECT_FALSE(Files().contains("page.html"));
}

TEST_F(WebCopyTest, StopLeavesNoPartialFileAndTheNextRunWorks) {
    TUltraWebCopy c;
    TUltraWebCopyItem* slow = c.Items->Add();
    slow->URL = web->Url("/slow.bin");
    slow->TargetDir = dir.path();
    TUltraWebCopyItem* next = c.Items->Add();
    next->URL = web->Url("/page.html");
    next->TargetDir = dir.path();
    CopyLog log;
    log.Wire(c);
    c.Start();
    ASSERT_TRUE(WaitFor([&] { return !log.totals.isEmpty(); }, 60000));
    c.Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Done(); }, 60000));
    EXPECT_EQ(log.Events(), QStringList({"start 0", "copydone"}));
    EXPECT_FALSE(slow->Succeeded);
    EXPECT_TRUE(Files().isEmpty());

    slow->Active = false;
    CopyLog again;
    Run(c, again);
    EXPECT_EQ(again.Events(), QStringList({"start 1", "done 1", "copydone"}));
    EXPECT_EQ(Files(), QStringList({"page.html"}));
}

TEST_F(WebCopyTest, AStopBeforeTheDataArrivesStillStops) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->URL = web->Url("/slow.bin");
    item->TargetDir = dir.path();
    CopyLog log;
    log.Wire(c);
    c.Start();
    c.Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Done(); }, 60000));
    EXPECT_FALSE(item->Succeeded);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(WebCopyTest, InactiveItemsAndAMissingTargetFolder) {
    TUltraWebCopy c;
    TUltraWebCopyItem* off = c.Items->Add();
    off->URL = web->Url("/page.html");
    off->TargetDir = dir.path();
    off->Active = false;
    CopyLog log;
    Run(c, log);
    EXPECT_EQ(log.Events(), QStringList({"copydone"}));
    EXPECT_EQ(c.FileNumber, 0);

    // No folder in the target: the run ends with an error, and still with
    // OnCopyDone.
    TUltraWebCopyItem* bare = c.Items->Add();
    bare->URL = web->Url("/page.html");
    TUltraWebCopyItem* after = c.Items->Add();
    after->URL = web->Url("/page.html");
    after->TargetDir = dir.path();
    CopyLog log2;
    Run(c, log2);
    EXPECT_EQ(log2.Events(), QStringList({"start 1", "error 3", QString::fromUtf8("info 不能创建目录！"), "copydone"}));
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(WebCopyTest, FtpDownloadWithLoginAndTheDateTest) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->Protocol = wpFtp;
    item->FTPHost = "127.0.0.1";
    item->FTPPort = ftp->Port();
    item->FTPUserID = zyntest::FtpServer::kUser;
    item->FTPPassword = zyntest::FtpServer::kPassword;
    item->URL = "music/song.bin";
    item->TargetDir = dir.path();
    c.FTPPassive = true;
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(item->Succeeded);
    EXPECT_EQ(Read("song.bin"), Pattern(120000));

    // Not newer than a date in the future: skipped.
    QFile::remove(dir.filePath("song.bin"));
    item->CopyNewerOnly = true;
    item->FileDate = QDateTime::currentDateTimeUtc().addDays(1);
    CopyLog log2;
    Run(c, log2);
    EXPECT_TRUE(log2.Events().contains("notnewer song.bin"));
    EXPECT_TRUE(item->NotNewer);
    EXPECT_FALSE(item->Succeeded);
    EXPECT_TRUE(Files().isEmpty());

    item->CopyNewerOnly = false;
    item->URL = "music/none.bin";
    item->TargetDir = dir.filePath("fresh");
    CopyLog log3;
    bool asked = false;
    c.OnCopyOverWrite = [&](TUltraWebCopy*, const QString&, bool&) { asked = true; };
    Run(c, log3);
    EXPECT_TRUE(log3.Events().contains("notfound music/none.bin"));
    // Nothing was prepared for a file that is not there.
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QDir(dir.filePath("fresh")).exists());
}

TEST_F(WebCopyTest, FtpUploadCreatesTheRemoteFolder) {
    QFile local(dir.filePath("up.bin"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(Pattern(30000));
    local.close();
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->Protocol = wpFtpUpload;
    item->FTPHost = "127.0.0.1";
    item->FTPPort = ftp->Port();
    item->FTPUserID = zyntest::FtpServer::kUser;
    item->FTPPassword = zyntest::FtpServer::kPassword;
    item->URL = local.fileName();
    item->TargetDir = "incoming/new";
    c.FTPPassive = true;
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(item->Succeeded);
    QFile remote(ftp->Root() + "/incoming/new/up.bin");
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    EXPECT_EQ(remote.readAll(), Pattern(30000));
}

TEST_F(WebCopyTest, HttpUploadSendsTheWholeFile) {
    if (!zyntest::NginxServer::HasEchoModule()) GTEST_SKIP() << "no echo module";
    QFile local(dir.filePath("send.bin"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(Pattern(70000));
    local.close();
    for (auto command : {hcPost, hcPut}) {
        TUltraWebCopy c;
        TUltraWebCopyItem* item = c.Items->Add();
        item->Protocol = wpHttpUpload;
        item->HTTPCommand = command;
        item->URL = web->Url("/upload");
        item->TargetDir = dir.path();
        item->TargetFilename = "send.bin";
        CopyLog log;
        Run(c, log);
        EXPECT_TRUE(item->Succeeded);
        EXPECT_TRUE(web->AccessLog().contains(command == hcPut ? "\"PUT /upload" : "\"POST /upload"));
        EXPECT_TRUE(web->AccessLog().contains("ua=\"WebCopy\""));
    }
}

TEST_F(WebCopyTest, LocalFileCopyCases) {
    QFile src(dir.filePath("a.txt"));
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    src.write(Pattern(50000));
    src.close();
    TUltraWebCopy c;
    TUltraWebCopyItem* same = c.Items->Add();
    same->Protocol = wpFile;
    same->URL = dir.filePath("a.txt");
    same->TargetDir = dir.path();
    TUltraWebCopyItem* missing = c.Items->Add();
    missing->Protocol = wpFile;
    missing->URL = dir.filePath("none.txt");
    missing->TargetDir = dir.filePath("sub");
    TUltraWebCopyItem* good = c.Items->Add();
    good->Protocol = wpFile;
    good->URL = dir.filePath("a.txt");
    good->TargetDir = dir.filePath("sub/deeper");
    good->TargetFilename = "b.txt";
    CopyLog log;
    Run(c, log);
    const QStringList e = log.Events();
    EXPECT_TRUE(e.contains("error 0"));
    EXPECT_TRUE(e.contains("info Cannot copy identical files " + dir.filePath("a.txt")));
    EXPECT_TRUE(e.contains("error 1"));
    EXPECT_FALSE(same->Succeeded);
    EXPECT_FALSE(missing->Succeeded);
    EXPECT_TRUE(good->Succeeded);
    EXPECT_EQ(Read("sub/deeper/b.txt"), Pattern(50000));
}

TEST_F(WebCopyTest, ProxyCredentialsGoToTheProxyNotIntoTheUrl) {
    zyntest::ProxyServer proxy("cuser", "cpass");
    ASSERT_TRUE(proxy.Start());
    NetProxySettings p;
    p.Used = true;
    p.Host = "127.0.0.1";
    p.Port = proxy.Port();
    p.UserName = "cuser";
    p.Password = "cpass";
    NetProxy::SetCurrent(p);
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->URL = web->Url("/page.html?copier");
    item->TargetDir = dir.path();
    item->TargetFilename = "p.html";
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(item->Succeeded);
    EXPECT_EQ(c.Proxy, QString("127.0.0.1:%1").arg(proxy.Port()));
    EXPECT_TRUE(proxy.Log().contains("copier"));
    EXPECT_FALSE(web->AccessLog().contains("cuser"));
    EXPECT_FALSE(proxy.Log().contains("cuser:cpass@"));
    NetProxy::SetCurrent({});
}

TEST_F(WebCopyTest, FtpNamesWithBlanksAndUrlCharactersArriveAsWritten) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->Protocol = wpFtp;
    item->FTPHost = "127.0.0.1";
    item->FTPPort = ftp->Port();
    item->URL = "music/my song #1%.bin";
    item->TargetDir = dir.path();
    c.FTPPassive = true;
    CopyLog log;
    Run(c, log);
    EXPECT_TRUE(item->Succeeded) << log.Events().join(", ").toStdString();
    EXPECT_EQ(Read("my song #1%.bin"), Pattern(9000));
}

// A server that announces the whole length and then sends fewer bytes.
TEST_F(WebCopyTest, ABodyShorterThanItsContentLengthIsNotACopy) {
    QTemporaryDir work;
    QDir().mkpath(work.filePath("root"));
    {
        QFile f(work.filePath("root/page.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Pattern(50000));
    }
    QProcess server;
    // The system's interpreter: a version manager's "python3" wrapper can
    // take seconds to start on a busy machine.
    const QString python =
        QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    server.start(python, {QStringLiteral(ZYN_SOURCE_DIR "/tests/download/faultyhttp.py"), work.filePath("root"),
                          "127.0.0.1", work.filePath("log")});
    ASSERT_TRUE(server.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return server.canReadLine(); }, 30000));
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);

    TUltraWebCopy c;
    TUltraWebCopyItem* toFile = c.Items->Add();
    toFile->URL = QString("http://127.0.0.1:%1/cut/20000/page.html").arg(port);
    toFile->TargetDir = dir.path();
    toFile->TargetFilename = "cut.html";
    TUltraWebCopyItem* whole = c.Items->Add();
    whole->URL = QString("http://127.0.0.1:%1/plain/page.html").arg(port);
    whole->TargetDir = dir.path();
    whole->TargetFilename = "whole.html";
    CopyLog log;
    Run(c, log);
    EXPECT_FALSE(toFile->Succeeded);
    EXPECT_TRUE(whole->Succeeded);
    // Nothing of the cut body is left under the target name or a temporary one.
    EXPECT_EQ(Files(), QStringList{"whole.html"});
    EXPECT_EQ(Read("whole.html"), Pattern(50000));
    server.kill();
    server.waitForFinished(3000);
}

TEST_F(WebCopyTest, AFailingHandlerStillEndsTheRunWithCopyDone) {
    TUltraWebCopy c;
    TUltraWebCopyItem* item = c.Items->Add();
    item->URL = web->Url("/page.html");
    item->TargetDir = dir.path();
    CopyLog log;
    log.Wire(c);
    c.OnFileStart = [](TUltraWebCopy*, int) { throw std::runtime_error("handler fault"); };
    c.Start();
    ASSERT_TRUE(WaitFor([&] { return log.Done() && c.CopyCompleted(); }, 60000));
    EXPECT_EQ(log.Events(), QStringList{"copydone"});
}

}  // namespace
