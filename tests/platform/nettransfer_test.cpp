// The network layer against real servers on loopback: nginx, pyftpdlib and
// tinyproxy, started by the test support code.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "platform/nettransfer.h"
#include "support/eventwait.h"
#include "support/testservers.h"

using zyntest::WaitFor;

namespace {

QByteArray Pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return b;
}

struct Outcome {
    int headerEnds = 0;
    int dones = 0;
    bool dataBeforeHeader = false;
    QByteArray data;
    int status = 0;
    qint64 length = -2;
    QString location, finalUrl;
    bool rangeGood = false;
    NetError error = NetError::None;
};

void WireOutcome(NetTransfer& t, Outcome& o) {
    t.OnHeaderEnd = [&o](NetTransfer& t) {
        ++o.headerEnds;
        o.status = t.Status();
        o.length = t.ContentLength();
        o.location = t.Location();
        o.finalUrl = t.FinalUrl();
        o.rangeGood = t.RangeGood();
    };
    t.OnData = [&o](NetTransfer&, QByteArrayView chunk) {
        if (o.headerEnds == 0) o.dataBeforeHeader = true;
        o.data.append(chunk.data(), chunk.size());
    };
    t.OnDone = [&o](NetTransfer& t) {
        ++o.dones;
        o.error = t.Error();
    };
}

bool RunTo(NetTransfer& t, Outcome& o, int ms = 60000) {
    WireOutcome(t, o);
    t.Start();
    return WaitFor([&] { return o.dones > 0; }, ms);
}

class NetHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        web = new zyntest::NginxServer();
        web->AddFile("page.html", "<html><body>hello</body></html>");
        web->AddFile("with blank.html", "blank in the name");
        web->AddFile("big.bin", Pattern(3 * 1024 * 1024 + 17));
        web->AddFile("norange/file.bin", Pattern(5000));
        web->AddLocation("location = /moved { return 302 /page.html; }");
        web->AddLocation("location = /loop { return 302 /loop; }");
        web->AddLocation("location = /tofile { return 302 file:///etc/passwd; }");
        web->AddLocation("location = /missing { return 404 'gone'; }");
        web->AddLocation("location /norange/ { max_ranges 0; }");
        web->AddLocation("location = /gz.txt { gzip on; gzip_types text/plain; gzip_min_length 1; }");
        web->AddFile("gz.txt", QByteArray(4000, 'z'));
        if (zyntest::NginxServer::HasEchoModule()) web->AddLocation("location = /stall { echo_sleep 20; echo late; }");
        ASSERT_TRUE(web->Start()) << web->ErrorLog().toStdString();
    }
    static void TearDownTestSuite() {
        delete web;
        web = nullptr;
    }
    void SetUp() override { NetProxy::SetCurrent({}); }
    static zyntest::NginxServer* web;
};
zyntest::NginxServer* NetHttpTest::web = nullptr;

TEST_F(NetHttpTest, GetDeliversHeaderThenBodyThenDoneOnce) {
    NetTransfer t;
    t.Url = web->Url("/big.bin");
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    zyntest::Pump(50);
    EXPECT_EQ(o.dones, 1);
    EXPECT_EQ(o.headerEnds, 1);
    EXPECT_FALSE(o.dataBeforeHeader);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.length, 3 * 1024 * 1024 + 17);
    EXPECT_EQ(o.error, NetError::None);
    EXPECT_EQ(o.data, Pattern(3 * 1024 * 1024 + 17));
    EXPECT_FALSE(t.IsBusy());
}

struct RedirectCase {
    const char* path;
    int maxRedirects;
    NetError error;
    int status;
    const char* finalPath;  // nullptr: not checked
};

TEST_F(NetHttpTest, RedirectsAndStatusesTable) {
    const RedirectCase cases[] = {
        {"/moved", 5, NetError::None, 200, "/page.html"},      {"/moved", 0, NetError::None, 302, "/moved"},
        {"/loop", 3, NetError::TooManyRedirects, -1, nullptr}, {"/tofile", 5, NetError::SchemeRefused, -1, nullptr},
        {"/missing", 5, NetError::None, 404, "/missing"},      {"/nothere.html", 5, NetError::None, 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NetTransfer t;
        t.Url = web->Url(c.path);
        t.MaxRedirects = c.maxRedirects;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.error, c.error);
        if (c.status >= 0) {
            EXPECT_EQ(o.status, c.status);
        }
        if (c.finalPath) {
            EXPECT_EQ(o.finalUrl, web->Url(c.finalPath));
        }
        if (c.maxRedirects == 0) {
            EXPECT_EQ(o.location, web->Url("/page.html"));
        }
    }
    // The refused redirect never reached a file.
    EXPECT_FALSE(web->AccessLog().contains("passwd"));
}

TEST_F(NetHttpTest, ALinkWithABlankIsFetchedAsABrowserWouldSendIt) {
    NetTransfer t;
    t.Url = web->Url("/with blank.html");
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    EXPECT_EQ(o.error, NetError::None);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.data, QByteArray("blank in the name"));
    EXPECT_TRUE(web->AccessLog().contains("GET /with%20blank.html"));
}

TEST_F(NetHttpTest, RangeIsGoodOnlyWith206AndMatchingContentRange) {
    {
        NetTransfer t;
        t.Url = web->Url("/big.bin");
        t.RangeFrom = 1000;
        t.RangeTo = 1999;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.status, 206);
        EXPECT_TRUE(o.rangeGood);
        EXPECT_EQ(t.RangeStart(), 1000);
        EXPECT_EQ(t.RangeEnd(), 1999);
        EXPECT_EQ(t.RangeTotal(), 3 * 1024 * 1024 + 17);
        EXPECT_EQ(o.data, Pattern(3 * 1024 * 1024 + 17).mid(1000, 1000));
    }
    {
        NetTransfer t;  // open-ended resume
        t.Url = web->Url("/big.bin");
        t.RangeFrom = 3 * 1024 * 1024;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_TRUE(o.rangeGood);
        EXPECT_EQ(o.data.size(), 17);
    }
    {
        NetTransfer t;  // a server that ignores ranges answers 200: not good
        t.Url = web->Url("/norange/file.bin");
        t.RangeFrom = 100;
        t.RangeTo = 199;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.status, 200);
        EXPECT_FALSE(o.rangeGood);
    }
}

TEST_F(NetHttpTest, HeadGivesStatusAndLengthWithoutBody) {
    NetTransfer t;
    t.Url = web->Url("/big.bin");
    t.Method = NetTransfer::Head;
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    EXPECT_EQ(o.headerEnds, 1);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.length, 3 * 1024 * 1024 + 17);
    EXPECT_TRUE(o.data.isEmpty());
    EXPECT_TRUE(web->AccessLog().contains("\"HEAD /big.bin HTTP/1.1\""));
}

TEST_F(NetHttpTest, SendsHttp11WithoutContentEncodingUnlessAsked) {
    NetTransfer plain;
    plain.Url = web->Url("/gz.txt");
    Outcome o1;
    ASSERT_TRUE(RunTo(plain, o1));
    EXPECT_EQ(o1.data, QByteArray(4000, 'z'));
    EXPECT_TRUE(plain.header("content-encoding").isEmpty());

    NetTransfer gz;
    gz.Url = web->Url("/gz.txt?2");
    gz.AcceptEncoding = "gzip";
    Outcome o2;
    ASSERT_TRUE(RunTo(gz, o2));
    EXPECT_EQ(gz.header("content-encoding"), "gzip");
    EXPECT_EQ(o2.data, QByteArray(4000, 'z'));  // decoded for us

    const QString log = web->AccessLog();
    EXPECT_TRUE(log.contains("\"GET /gz.txt HTTP/1.1\" 200 4000 ")) << log.toStdString();
    EXPECT_TRUE(log.contains("ae=\"-\" proto=HTTP/1.1"));
    EXPECT_TRUE(log.contains("ae=\"gzip\""));
}

TEST_F(NetHttpTest, ManyTransfersRunAtOnce) {
    constexpr int kCount = 60;
    std::vector<std::unique_ptr<NetTransfer>> ts;
    std::vector<Outcome> os(kCount);
    for (int i = 0; i < kCount; ++i) {
        ts.push_back(std::make_unique<NetTransfer>());
        ts.back()->Url = web->Url(i % 2 ? "/page.html" : "/norange/file.bin");
        WireOutcome(*ts.back(), os[i]);
        ts.back()->Start();
    }
    ASSERT_TRUE(
        WaitFor([&] { return std::all_of(os.begin(), os.end(), [](const Outcome& o) { return o.dones == 1; }); },
                60000));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(os[i].error, NetError::None);
        EXPECT_EQ(os[i].data.size(), i % 2 ? 31 : 5000);
    }
}

TEST_F(NetHttpTest, AbortFromHeaderEndStopsEverythingAndRestartWorks) {
    NetTransfer t;
    t.Url = web->Url("/big.bin");
    Outcome o;
    WireOutcome(t, o);
    t.OnHeaderEnd = [&o](NetTransfer& t) {
        ++o.headerEnds;
        t.Abort();
    };
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return o.headerEnds > 0; }, 60000));
    zyntest::Pump(200);
    EXPECT_EQ(o.dones, 0);
    EXPECT_TRUE(o.data.isEmpty());
    EXPECT_FALSE(t.IsBusy());

    // Start again from OnDone: the second run completes normally.
    Outcome o2;
    int runs = 0;
    WireOutcome(t, o2);
    t.Url = web->Url("/page.html");
    t.OnDone = [&](NetTransfer& t) {
        if (++runs == 1) t.Start();
    };
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return runs == 2; }, 60000));
    EXPECT_EQ(o2.data, QByteArray("<html><body>hello</body></html>").repeated(2));
}

TEST_F(NetHttpTest, StallAndConnectFailuresAreReported) {
    if (zyntest::NginxServer::HasEchoModule()) {
        NetTransfer t;
        t.Url = web->Url("/stall");
        t.StallTimeoutMs = 500;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o, 60000));
        EXPECT_EQ(o.error, NetError::Stalled) << t.ErrorText().toStdString();
    }
    NetTransfer refused;
    refused.Url = QString("http://127.0.0.1:%1/").arg(zyntest::FreeTcpPort());
    Outcome o2;
    ASSERT_TRUE(RunTo(refused, o2));
    EXPECT_EQ(o2.error, NetError::Connect);
    EXPECT_EQ(o2.headerEnds, 0);

    NetTransfer bad;
    bad.Url = "file:///etc/passwd";
    Outcome o3;
    ASSERT_TRUE(RunTo(bad, o3));
    EXPECT_EQ(o3.error, NetError::SchemeRefused);
}

TEST_F(NetHttpTest, KeepBodyCollectsAndCapsTheBody) {
    NetTransfer t;
    t.Url = web->Url("/big.bin");
    t.KeepBody = true;
    t.MaxKeepBody = 100000;
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    EXPECT_EQ(o.error, NetError::Receive);
    EXPECT_LE(t.Body().size(), 100000);
}

TEST_F(NetHttpTest, ProcessProxyCarriesCredentialsOnlyToTheProxy) {
    zyntest::ProxyServer proxy("puser", "ppass");
    ASSERT_TRUE(proxy.Start()) << proxy.Log().toStdString();
    NetProxySettings p;
    p.Used = true;
    p.Host = "127.0.0.1";
    p.Port = proxy.Port();
    p.UserName = "puser";
    p.Password = "ppass";
    NetProxy::SetCurrent(p);

    NetTransfer t;
    t.Url = web->Url("/page.html?viaproxy");
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.data, "<html><body>hello</body></html>");
    const QString log = web->AccessLog();
    EXPECT_TRUE(log.contains("/page.html?viaproxy")) << log.toStdString();
    EXPECT_FALSE(log.contains("puser"));
    EXPECT_FALSE(log.contains("cHVzZXI6cHBhc3M"));  // base64 of puser:ppass
    for (const QString& line : log.split('\n'))
        if (line.contains("viaproxy")) {
            EXPECT_TRUE(line.contains("auth=\"-\" proxyauth=\"-\""));
        }
    EXPECT_TRUE(proxy.Log().contains("viaproxy")) << proxy.Log().toStdString();

    // A wrong password is refused by the proxy.
    p.Password = "wrong";
    NetProxy::SetCurrent(p);
    NetTransfer w;
    w.Url = web->Url("/page.html?wrongpass");
    Outcome o2;
    ASSERT_TRUE(RunTo(w, o2));
    EXPECT_TRUE(o2.status == 407 || o2.status == 401) << o2.status;  // tinyproxy answers 401
    EXPECT_FALSE(web->AccessLog().contains("wrongpass"));

    // Switched off (address kept): the next request goes out directly.
    p.Used = false;
    NetProxy::SetCurrent(p);
    NetTransfer d;
    d.Url = web->Url("/page.html?direct");
    Outcome o3;
    ASSERT_TRUE(RunTo(d, o3));
    EXPECT_EQ(o3.status, 200);
    EXPECT_FALSE(proxy.Log().contains("direct"));
}

class NetFtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ftp = new zyntest::FtpServer();
        ftp->AddFile("music/song.bin", Pattern(200000));
        ASSERT_TRUE(ftp->Start());
    }
    static void TearDownTestSuite() {
        delete ftp;
        ftp = nullptr;
    }
    static zyntest::FtpServer* ftp;
};
zyntest::FtpServer* NetFtpTest::ftp = nullptr;

TEST_F(NetFtpTest, WholeFileResumeAndBoundedRange) {
    const QByteArray all = Pattern(200000);
    {
        NetTransfer t;
        t.Url = ftp->Url("/music/song.bin");
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.error, NetError::None);
        EXPECT_EQ(o.headerEnds, 1);
        EXPECT_EQ(o.length, 200000);
        EXPECT_EQ(o.data, all);
    }
    {
        NetTransfer t;
        t.Url = ftp->UserUrl("/music/song.bin");
        t.RangeFrom = 150000;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.error, NetError::None);
        EXPECT_TRUE(o.rangeGood);
        EXPECT_EQ(o.data, all.mid(150000));
    }
    {
        NetTransfer t;
        t.Url = ftp->Url("/music/song.bin");
        t.RangeFrom = 1000;
        t.RangeTo = 50999;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o));
        EXPECT_EQ(o.error, NetError::None);
        EXPECT_EQ(o.data, all.mid(1000, 50000));
    }
}

// Transfer after transfer to the same server, each one ranged: every one
// ends well, none waits on a reply that already came, and the status each
// one reports is the server's reply at its start.
TEST_F(NetFtpTest, ManyRangedTransfersInARowAllSucceed) {
    const QByteArray all = Pattern(200000);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        NetTransfer t;
        t.Url = i % 2 ? ftp->UserUrl("/music/song.bin") : ftp->Url("/music/song.bin");
        t.RangeFrom = 1000 * i;
        t.RangeTo = 1000 * i + 4999;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o, 60000));
        ASSERT_EQ(o.error, NetError::None) << t.ErrorText().toStdString();
        EXPECT_TRUE(o.rangeGood) << "status " << o.status;
        EXPECT_EQ(o.data, all.mid(1000 * i, 5000));
    }
}

TEST_F(NetFtpTest, MissingFileAndBadLoginAreErrors) {
    NetTransfer t;
    t.Url = ftp->Url("/music/none.bin");
    Outcome o;
    ASSERT_TRUE(RunTo(t, o));
    EXPECT_EQ(o.error, NetError::NotFound);

    NetTransfer l;
    l.Url = QString("ftp://zynuser:bad@127.0.0.1:%1/music/song.bin").arg(ftp->Port());
    Outcome o2;
    ASSERT_TRUE(RunTo(l, o2));
    EXPECT_EQ(o2.error, NetError::Login);
}

TEST_F(NetFtpTest, BlockingRunOnAWorkerThreadAndCancel) {
    NetTransfer t;
    t.Url = ftp->Url("/music/song.bin");
    QByteArray got;
    t.OnData = [&](NetTransfer&, QByteArrayView c) { got.append(c.data(), c.size()); };
    bool ok = false;
    std::unique_ptr<QThread> th(QThread::create([&] { ok = t.RunBlocking(); }));
    th->start();
    ASSERT_TRUE(WaitFor([&] { return th->isFinished(); }, 60000));
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, Pattern(200000));

    NetTransfer c;
    c.Url = ftp->Url("/music/song.bin");
    int chunks = 0;
    c.OnData = [&](NetTransfer& t, QByteArrayView) {
        ++chunks;
        t.Cancel();
    };
    std::unique_ptr<QThread> th2(QThread::create([&] { ok = c.RunBlocking(); }));
    th2->start();
    ASSERT_TRUE(WaitFor([&] { return th2->isFinished(); }, 60000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.Error(), NetError::Cancelled);
    EXPECT_EQ(chunks, 1);
}

// An FTP server on loopback that logs in and then leaves one command
// unanswered, as a server that hangs after EPSV does.
class MuteFtpServer {
public:
    explicit MuteFtpServer(QByteArray muteAt) : muteAt_(std::move(muteAt)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(&server_);
                s->write("220 ready\r\n");
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { Reply(s); });
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    bool Muted() const { return muted_; }

private:
    void Reply(QTcpSocket* s) {
        while (s->canReadLine()) {
            const QByteArray line = s->readLine().trimmed();
            const QByteArray cmd = line.split(' ').first().toUpper();
            if (cmd == muteAt_) muted_ = true;
            if (muted_) continue;  // from here on: silence
            if (cmd == "USER") s->write("331 password please\r\n");
            else if (cmd == "PASS") s->write("230 logged in\r\n");
            else if (cmd == "PWD") s->write("257 \"/\"\r\n");
            else if (cmd == "CWD" || cmd == "TYPE") s->write("250 ok\r\n");
            else s->write("502 not here\r\n");
        }
    }
    QTcpServer server_;
    QByteArray muteAt_;
    bool muted_ = false;
};

TEST(NetFtpStallTest, UnansweredCommandEndsAsStalled) {
    for (const QByteArray& muteAt : {QByteArray("EPSV"), QByteArray("PWD")}) {
        SCOPED_TRACE(muteAt.constData());
        MuteFtpServer server(muteAt);
        ASSERT_NE(server.Port(), 0);
        const QString url = QString("ftp://127.0.0.1:%1/music/song.bin").arg(server.Port());

        NetTransfer t;
        t.Url = url;
        t.StallTimeoutMs = 500;
        Outcome o;
        ASSERT_TRUE(RunTo(t, o, 60000));
        EXPECT_TRUE(server.Muted());
        EXPECT_EQ(o.dones, 1);
        EXPECT_EQ(o.error, NetError::Stalled) << t.ErrorText().toStdString();
        EXPECT_FALSE(t.IsBusy());

        // The same on a worker thread; the server keeps running here.
        NetTransfer b;
        b.Url = url;
        b.StallTimeoutMs = 500;
        bool ok = true;
        std::unique_ptr<QThread> th(QThread::create([&] { ok = b.RunBlocking(); }));
        th->start();
        ASSERT_TRUE(WaitFor([&] { return th->isFinished(); }, 60000));
        th->wait();
        EXPECT_FALSE(ok);
        EXPECT_EQ(b.Error(), NetError::Stalled) << b.ErrorText().toStdString();
    }
}

}  // namespace
