// The online upgrade against a real https server on loopback (nginx, with a
// CA and certificate made by openssl here) and manifests signed by minisign
// here: what is taken, what is refused, and that a refusal or a failed swap
// leaves the installed engine files exactly as they were.
#include "foundation/ultralangtable.h"
#include "platform/desktopshell.h"
#include "platform/nettransfer.h"
#include "platform/nettrust.h"
#include "shell/common/programclock.h"
#include "shell/upgrade/fmaskupgrade.h"
#include "shell/upgrade/fmonlineupgradecenter.h"
#include "shell/upgrade/upgrademanifest.h"
#include "support/eventwait.h"
#include "support/testservers.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "support/engineview.h"
#include "support/filebytes.h"
#include "support/screenshots.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool RunToolIn(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAll().toStdString();
        return false;
    }
    return true;
}

void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every file below a folder with its bytes (what "byte-identical" compares).
QMap<QString, QByteArray> FolderContents(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files.insert(QDir(dir).relativeFilePath(f), zyntest::FileBytes(f));
    }
    return files;
}

// Keys and certificates made once for all tests of this file.
struct TrustKit {
    QTemporaryDir dir;
    QString ca, cert, key;
    QString pub[2], sec[2];
    bool made = false;

    QString PublicKeyText(int i) const { return QString::fromUtf8(zyntest::FileBytes(pub[i])); }
    // Signs `file` with key i; the signature lands beside it.
    bool Sign(const QString& file, int i) const {
        return RunToolIn("minisign", {"-S", "-s", sec[i], "-m", file, "-x", file + ".minisig"}, dir.path());
    }
};

TrustKit* gKit = nullptr;

class OnlineUpgrade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gKit = new TrustKit;
        const QString d = gKit->dir.path();
        gKit->ca = d + "/ca.crt";
        gKit->cert = d + "/server.crt";
        gKit->key = d + "/server.key";
        Write(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        bool ok =
            RunToolIn("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       d + "/ca.key", "-out", gKit->ca, "-subj", "/CN=Zyn Upgrade Test CA", "-days", "2", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                      d) &&
            RunToolIn("openssl",
                      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       gKit->key, "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
                      d) &&
            RunToolIn("openssl",
                      {"x509", "-req", "-in", d + "/server.csr", "-CA", gKit->ca, "-CAkey", d + "/ca.key",
                       "-CAcreateserial", "-out", gKit->cert, "-days", "2", "-extfile", d + "/ext.cnf"},
                      d);
        for (int i = 0; i < 2 && ok; ++i) {
            gKit->pub[i] = d + QString("/key%1.pub").arg(i);
            gKit->sec[i] = d + QString("/key%1.sec").arg(i);
            ok = RunToolIn("minisign", {"-G", "-W", "-f", "-p", gKit->pub[i], "-s", gKit->sec[i]}, d);
        }
        gKit->made = ok;
    }
    static void TearDownTestSuite() {
        delete gKit;
        gKit = nullptr;
    }

    QTemporaryDir app;
    QString engines;
    zyntest::NginxServer web;
    std::unique_ptr<TfmOnlineUpgradeCenter> center;
    TKvoUpgradeSettings settings;
    uint32_t ticks = 1000000;
    QStringList launched;
    QStringList asked;
    bool accept = true;
    bool loadOk = true;
    int reloads = 0, restores = 0;

    void SetUp() override {
        ASSERT_TRUE(gKit && gKit->made);
        ProgramClock::SetTicks([this] { return ticks; });
        DesktopShell::SetLauncher([this](const QString& kind, const QString& target) {
            launched << kind + " " + target;
            return true;
        });
        engines = app.path() + "/Engines/";
        Write(engines + "Engines.ini", "[Engines]\r\nVersion=1.0\r\nCount=1\r\n");
        Write(engines + "kugou.ini", "[Engine]\r\nName=Old Kugou\r\n");
        web.TlsCertFile = gKit->cert;
        web.TlsKeyFile = gKit->key;
        ASSERT_TRUE(web.Start()) << web.ErrorLog().toStdString();
        settings.Host = web.Url("");
        if (settings.Host.endsWith('/')) settings.Host.chop(1);
        settings.PublicKey = gKit->PublicKeyText(0);
        settings.CaFile = gKit->ca;
        center = std::make_unique<TfmOnlineUpgradeCenter>(true);
        center->EnginesFolder = engines;
        center->ProgramVersion = "1.0.0.0";
        center->SettingsSource = [this] { return settings; };
        center->AskUser = [this](const QString& url) {
            asked << url;
            return accept;
        };
        center->OnEnginesUpgraded = [this](TfmOnlineUpgradeCenter*) {
            ++reloads;
            return loadOk;
        };
        center->OnEnginesRestored = [this] { ++restores; };
    }
    void TearDown() override {
        center.reset();
        DesktopShell::SetLauncher(nullptr);
        ProgramClock::SetTicks({});
    }

    // One whole check cycle, both stages; true when it came back to idle.
    bool Cycle() {
        ticks += center->CheckPeriod() + 1;
        center->CheckTimer();
        return zyntest::WaitFor(
            [&] { return center->Stage() == 2 && center->tmUpgradeCheck.isActive() && !center->updMain.IsBusy(); },
            20000);
    }

    static QString Sha(const QByteArray& data) {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
    QString EntryFor(const QString& name, const QByteArray& data, const QString& url) const {
        return QString("file=%1 %2 %3 %4\n").arg(name).arg(data.size()).arg(Sha(data), url);
    }
    // Puts a manifest (and, unless key < 0, its signature by that key) on the server.
    void Publish(const char* path, const QString& text, int key, bool flipAfterSigning = false) {
        const QString file = web.Root() + path;
        Write(file, text.toUtf8());
        QFile::remove(file + ".minisig");
        if (key >= 0) {
            ASSERT_TRUE(gKit->Sign(file, key));
        }
        if (flipAfterSigning) {
            QByteArray bytes = zyntest::FileBytes(file);
            bytes[bytes.indexOf("2.0")] = '3';  // a newer version than was signed
            Write(file, bytes);
        }
    }
};

const QByteArray kNewKugou = "[Engine]\r\nName=New Kugou\r\nSearchUrl=https://example.invalid/s?k=%s\r\n";

TEST_F(OnlineUpgrade, RefusedEngineUpdatesLeaveTheInstalledFilesByteIdentical) {
    const QString good = EntryFor("kugou.ini.new", kNewKugou, web.Url("/files/kugou.ini.new"));
    web.AddFile("files/kugou.ini.new", kNewKugou);
    web.AddFile("files/evil.sh", "#!/bin/sh\necho owned\n");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const char* info = TfmOnlineUpgradeCenter::EnginesInfoPath;
    const std::vector<Case> cases = {
        {"a flipped byte", [&] { Publish(info, "version=2.0\n" + good, 0, true); }},
        {"signed by another key", [&] { Publish(info, "version=2.0\n" + good, 1); }},
        {"no signature", [&] { Publish(info, "version=2.0\n" + good, -1); }},
        {"a path in the name",
         [&] { Publish(info, "version=2.0\n" + EntryFor("../x.ini", kNewKugou, web.Url("/files/kugou.ini.new")), 0); }},
        {"not an engine file",
         [&] {
             Publish(info, "version=2.0\n" + EntryFor("x.sh", "#!/bin/sh\necho owned\n", web.Url("/files/evil.sh")), 0);
         }},
        {"a file over http",
         [&] {
             QString url = web.Url("/files/kugou.ini.new");
             url.replace("https://", "http://");
             Publish(info, "version=2.0\n" + EntryFor("kugou.ini.new", kNewKugou, url), 0);
         }},
        {"a hash that does not match",
         [&] {
             Publish(info,
                     "version=2.0\n" + EntryFor("kugou.ini.new", kNewKugou + "x", web.Url("/files/kugou.ini.new")), 0);
         }},
        {"an older version", [&] { Publish(info, "version=0.9\n" + good, 0); }},
        {"the same version", [&] { Publish(info, "version=1.0\n" + good, 0); }},
        {"no manifest (404)", [&] { QFile::remove(web.Root() + info); }},
        {"an http upgrade host",
         [&] {
             Publish(info, "version=2.0\n" + good, 0);
             settings.Host.replace("https://", "http://");
         }},
        {"an unreachable host", [&] { settings.Host = QString("https://127.0.0.1:%1").arg(zyntest::FreeTcpPort()); }},
        {"a server the CA setting does not vouch for", [&] { settings.CaFile = gKit->dir.path() + "/key0.pub"; }},
    };
    const QMap<QString, QByteArray> before = FolderContents(app.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TKvoUpgradeSettings saved = settings;
        c.arrange();
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(FolderContents(app.path()), before);
        EXPECT_EQ(reloads, 0);
        EXPECT_TRUE(launched.isEmpty());
        settings = saved;
        Publish(info, "version=2.0\n" + good, 0);  // the next case starts from a good manifest
    }
    EXPECT_FALSE(web.AccessLog().contains("evil.sh"));
}

TEST_F(OnlineUpgrade, AValidEngineUpdateIsInstalledReloadedAndTakenOnce) {
    const QByteArray newSohu = "[Engine]\r\nName=Sohu\r\n";
    web.AddFile("files/kugou.ini.new", kNewKugou);
    web.AddFile("files/sohu.ini.upd", newSohu);
    Publish(TfmOnlineUpgradeCenter::EnginesInfoPath,
            "# engine files\nversion=2.0\n" + EntryFor("kugou.ini.new", kNewKugou, web.Url("/files/kugou.ini.new")) +
                EntryFor("sohu.ini.upd", newSohu, web.Url("/files/sohu.ini.upd")),
            0);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(zyntest::FileBytes(engines + "kugou.ini"), kNewKugou);
    EXPECT_EQ(zyntest::FileBytes(engines + "sohu.ini"), newSohu);
    EXPECT_EQ(center->EnginesVersion(), "2.0");
    // Nothing is left beside the engines folder.
    EXPECT_EQ(QDir(app.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Engines"});
    // The next cycle finds its version installed.
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(reloads, 1);
}

TEST_F(OnlineUpgrade, AFailedSwapOrEnginesThatDoNotLoadPutTheOldSetBack) {
    web.AddFile("files/kugou.ini.new", kNewKugou);
    Publish(TfmOnlineUpgradeCenter::EnginesInfoPath,
            "version=2.0\n" + EntryFor("kugou.ini.new", kNewKugou, web.Url("/files/kugou.ini.new")), 0);
    const QMap<QString, QByteArray> before = FolderContents(app.path());

    // The rename that brings the new set in fails after the old one moved away.
    auto rename = center->Rename;
    center->Rename = [rename](const QString& from, const QString& to) {
        return from.endsWith(".upgrade") ? false : rename(from, to);
    };
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(FolderContents(app.path()), before);
    EXPECT_EQ(reloads, 0);

    // The swap works but no engine loads from the new files.
    center->Rename = rename;
    loadOk = false;
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(FolderContents(app.path()), before);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(restores, 1);
}

TEST_F(OnlineUpgrade, ANewProgramOnlyOpensItsHttpsReleasePageAfterTheUserAccepts) {
    const QByteArray setup = "MZ not a real program";
    web.AddFile("files/setup.exe", setup);
    const QString release = web.Url("/release.html");
    struct Case {
        const char* name;
        QString entry;
        QString releasePage;
        bool accept;
        QStringList launched;
    };
    const std::vector<Case> cases = {
        {"an .exe, accepted",
         EntryFor("setup.exe", setup, web.Url("/files/setup.exe")),
         release,
         true,
         {"url " + release}},
        {"an .exe, declined", EntryFor("setup.exe", setup, web.Url("/files/setup.exe")), release, false, {}},
        {"a local program, accepted",
         EntryFor("xterm", setup, "file:///usr/bin/xterm"),
         release,
         true,
         {"url " + release}},
        {"a release page over http, accepted",
         EntryFor("setup.exe", setup, web.Url("/files/setup.exe")),
         QString(release).replace("https://", "http://"),
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        center.reset();
        SetUp();  // a new run of the program: each announces once
        launched.clear();
        asked.clear();
        accept = c.accept;
        Publish(TfmOnlineUpgradeCenter::ProgramInfoPath, "version=1.2.0.0\nrelease=" + c.releasePage + "\n" + c.entry,
                0);
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(asked, QStringList{settings.Host + TfmOnlineUpgradeCenter::AskPagePath});
        EXPECT_EQ(launched, c.launched);
        // Announced once per run.
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(launched, c.launched);
    }
    EXPECT_FALSE(web.AccessLog().contains("setup.exe"));
}

// The settings' authority (UpgradeCaFile) vouches for the certificate of
// the upgrade server and of no one else: not for a chain another authority
// signed, not for a host the certificate does not name, not for a server
// without a CA file of its own, not for bytes that are no certificate.
TEST_F(OnlineUpgrade, TheSettingsAuthorityVouchesForTheUpgradeServerAlone) {
    const QString d = app.path();
    ASSERT_TRUE(RunToolIn("openssl",
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", d + "/other.key", "-out", d + "/other.crt", "-subj", "/CN=Another CA", "-days",
                           "2", "-addext", "basicConstraints=critical,CA:TRUE"},
                          d));
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(gKit->cert);
    ASSERT_EQ(certs.size(), 1);
    const QList<QByteArray> chain{certs.front().toDer()};
    QUrl otherHost(settings.Host);
    otherHost.setHost("localhost");
    struct Case {
        const char* name;
        QString url;
        QString caFile;
        QList<QByteArray> chain;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"the server, by its authority", settings.Host + "/page.html", gKit->ca, chain, true},
        {"the server, by another authority", settings.Host + "/page.html", d + "/other.crt", chain, false},
        {"a host the certificate does not name", otherHost.toString() + "/page.html", gKit->ca, chain, false},
        {"the server without a CA file", settings.Host + "/page.html", QString(), chain, false},
        {"bytes that are no certificate", settings.Host + "/page.html", gKit->ca, {QByteArray("not DER")}, false},
        {"no certificate at all", settings.Host + "/page.html", gKit->ca, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetTrust::ChainTrusted(c.caFile, c.url, c.chain), c.trusted);
    }
}

// The settings' authority is the upgrade's own, for the upgrade server
// alone: a file the manifest names on another host comes with the system's
// trust (here a second test authority, where SSL_CERT_FILE puts it), the
// private one vouches for no other host, and after the check every other
// request, to any host, still has the system's trust and nothing else.
TEST_F(OnlineUpgrade, TheSettingsAuthorityIsTheUpgradesOwnForItsServerAlone) {
    const QString d = app.path() + "/public";
    ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(
        RunToolIn("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   d + "/ca.key", "-out", d + "/ca.crt", "-subj", "/CN=Zyn Public Test CA", "-days", "2", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                  d));
    ASSERT_TRUE(RunToolIn("openssl",
                          {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
                          d));
    ASSERT_TRUE(RunToolIn("openssl",
                          {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                           "-CAcreateserial", "-out", d + "/server.crt", "-days", "2", "-extfile",
                           gKit->dir.path() + "/ext.cnf"},
                          d));
    // The system's store of this test: the public authority alone.
    struct SystemStore {
        QByteArray saved = qgetenv("SSL_CERT_FILE");
        bool had = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        explicit SystemStore(const QString& file) { qputenv("SSL_CERT_FILE", QFile::encodeName(file)); }
        ~SystemStore() {
            if (had) qputenv("SSL_CERT_FILE", saved);
            else qunsetenv("SSL_CERT_FILE");
        }
    } store(d + "/ca.crt");
    // A file host with a public certificate, and another host whose
    // certificate the private authority signed.
    zyntest::NginxServer publicHost, privateHost;
    publicHost.TlsCertFile = d + "/server.crt";
    publicHost.TlsKeyFile = d + "/server.key";
    privateHost.TlsCertFile = gKit->cert;
    privateHost.TlsKeyFile = gKit->key;
    ASSERT_TRUE(publicHost.Start()) << publicHost.ErrorLog().toStdString();
    ASSERT_TRUE(privateHost.Start()) << privateHost.ErrorLog().toStdString();
    publicHost.AddFile("files/kugou.ini.new", kNewKugou);
    web.AddFile("files/kugou.ini.new", kNewKugou);
    privateHost.AddFile("files/kugou.ini.new", kNewKugou);

    const auto fetch = [](const QString& url) {
        NetTransfer t;
        t.Url = url;
        t.KeepBody = true;
        bool done = false;
        t.OnDone = [&](NetTransfer&) { done = true; };
        t.Start();
        EXPECT_TRUE(zyntest::WaitFor([&] { return done; }, 60000)) << url.toStdString();
        return t.HttpOk() ? t.Body() : QByteArray("failed: ") + QByteArray::number(int(t.Error()));
    };
    const QByteArray tlsFailure = "failed: " + QByteArray::number(int(NetError::Tls));

    // The manifest names a file on the host with the public certificate.
    const char* info = TfmOnlineUpgradeCenter::EnginesInfoPath;
    Publish(info, "version=2.0\n" + EntryFor("kugou.ini.new", kNewKugou, publicHost.Url("/files/kugou.ini.new")), 0);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(zyntest::FileBytes(engines + "kugou.ini"), kNewKugou);

    // Requests that are not the upgrade's, after the check.
    EXPECT_EQ(fetch(publicHost.Url("/files/kugou.ini.new")), kNewKugou);
    EXPECT_EQ(fetch(web.Url("/files/kugou.ini.new")), tlsFailure);
    EXPECT_EQ(fetch(privateHost.Url("/files/kugou.ini.new")), tlsFailure);

    // A file on another host the private authority signed is not taken.
    const QByteArray newer = "[Engine]\r\nName=Kugou 3\r\n";
    privateHost.AddFile("files/kugou3.ini.new", newer);
    Publish(info, "version=3.0\n" + EntryFor("kugou.ini.new", newer, privateHost.Url("/files/kugou3.ini.new")), 0);
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(zyntest::FileBytes(engines + "kugou.ini"), kNewKugou);
    EXPECT_EQ(center->EnginesVersion(), "2.0");
}

// The upgrade dialog shows the page of an upgrade server that an authority
// of the settings' own signed (UpgradeCaFile), as the manifest check
// trusted that server: the page itself, not the engine's certificate error.
TEST_F(OnlineUpgrade, TheAskDialogShowsThePageOfAServerTheSettingsAuthoritySigned) {
    Write(web.Root() + TfmOnlineUpgradeCenter::AskPagePath,
          "<html><head><title>Version 1.2</title></head><body><h1>Version 1.2 is out</h1></body></html>");
    const QByteArray setup = "MZ not a real program";
    web.AddFile("files/setup.exe", setup);
    Publish(TfmOnlineUpgradeCenter::ProgramInfoPath,
            "version=1.2.0.0\nrelease=" + web.Url("/release.html") + "\n" +
                EntryFor("setup.exe", setup, web.Url("/files/setup.exe")),
            0);
    center->AskUser = nullptr;  // the program's own dialog asks
    QString title;
    bool shown = false, drawn = false;
    QElapsedTimer waiting;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* ask = dynamic_cast<TfmAskUpgrade*>(QApplication::activeModalWidget());
        if (!ask || !ask->isVisible()) return;
        if (!waiting.isValid()) waiting.start();
        title = ask->wbInfo ? ask->wbInfo->Title() : QString();
        shown = shown || title == "Version 1.2";
        // The page's heading drawn in the dialog: dark ink on its white.
        if (shown && !drawn) {
            const QImage view = ask->wbInfo->Widget()->grab().toImage();
            for (int y = 0; y < view.height() && !drawn; y += 2)
                for (int x = 0; x < view.width() && !drawn; x += 2) drawn = qGray(view.pixel(x, y)) < 80;
        }
        if (drawn || waiting.elapsed() > 15000) {
            const QString folder = QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots");
            QDir().mkpath(folder);
            ask->grab().save(folder + "/askupgrade_privateauthority.png");
            ask->reject();
        }
    });
    user.start();
    ASSERT_TRUE(Cycle());
    EXPECT_TRUE(waiting.isValid()) << "the dialog never asked";
    EXPECT_TRUE(shown) << "the dialog showed \"" << title.toStdString() << "\"";
    EXPECT_TRUE(drawn) << "the page's heading was never drawn";
    EXPECT_TRUE(web.AccessLog().contains("upgrademaininfo.html"));
}

// The engine keeps a certificate it was told to accept for the whole host,
// whatever the port; the settings' authority vouches for the upgrade server
// alone. So once the dialog took that server's page, a frame or a page from
// another port of the same host, showing the very same certificate, is
// never asked for, while the server's own frames still are.
TEST_F(OnlineUpgrade, TheAskDialogReachesNoOtherServerOnTheUpgradeServersHost) {
    zyntest::NginxServer other, upgrade;
    for (zyntest::NginxServer* s : {&other, &upgrade}) {
        s->TlsCertFile = gKit->cert;
        s->TlsKeyFile = gKit->key;
    }
    ASSERT_TRUE(other.Start()) << other.ErrorLog().toStdString();
    other.AddFile("page.html", "<html><head><title>Other port</title></head><body>other page</body></html>");
    other.AddFile("frame.html", "<html><body>other frame</body></html>");
    upgrade.AddLocation(QString("location = /moved.html { return 302 %1; }").arg(other.Url("/page.html")));
    ASSERT_TRUE(upgrade.Start()) << upgrade.ErrorLog().toStdString();
    upgrade.AddFile("own.html", "<html><body>own frame</body></html>");
    upgrade.AddFile("framed.html", ("<html><head><title>Version 1.2</title></head><body>"
                                    "<iframe src='/own.html'></iframe><iframe src='" +
                                    other.Url("/frame.html") + "'></iframe></body></html>")
                                       .toUtf8());
    struct Case {
        const char* name;
        const char* path;
        const char* served;  // what the upgrade server answered, its certificate taken
    };
    const std::vector<Case> cases = {
        {"a frame of the server's page", "/framed.html", "GET /own.html "},
        {"a page the server sends the dialog on to", "/moved.html", "GET /moved.html "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfmAskUpgrade ask;
        ask.CaFile = gKit->ca;
        QWebEngineView* view = EngineView(ask.wbInfo);
        ASSERT_NE(view, nullptr);
        bool loaded = false, hung = false;
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, &ask, [&](bool) { loaded = true; });
        QTimer user;
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, &ask, [&] {
            if (ask.isVisible() && loaded) ask.reject();
        });
        user.start();
        // Only ends a dialog that hangs.
        QTimer::singleShot(60000, &ask, [&] {
            hung = true;
            ask.reject();
        });
        EXPECT_FALSE(ask.Execute(upgrade.Url(c.path)));
        EXPECT_FALSE(hung);
        EXPECT_TRUE(upgrade.AccessLog().contains(c.served)) << upgrade.AccessLog().toStdString();
        EXPECT_EQ(other.AccessLog(), QString());
        EXPECT_NE(view->title(), "Other port");
    }
}

// What one ask dialog showed of a page it was asked to show, once the
// load ended; the dialog is then closed (Cancel).
struct AskedPage {
    QString title;
    bool missingSaid = false;  // the dialog says the page cannot be shown
    bool hung = false;
};

AskedPage AskWith(const QString& caFile, const QString& url) {
    AskedPage out;
    TfmAskUpgrade ask;
    ask.CaFile = caFile;
    QWebEngineView* view = EngineView(ask.wbInfo);
    EXPECT_NE(view, nullptr);
    if (!view) return out;
    bool loaded = false;
    QElapsedTimer sinceLoaded;
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, &ask, [&](bool) {
        loaded = true;
        sinceLoaded.start();
    });
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, &ask, [&] {
        if (!ask.isVisible() || !loaded) return;
        // The dialog tells of a missing page once it has looked at it.
        const bool settled =
            ask.lbNoPage->isVisible() || (!view->title().isEmpty() && !view->title().startsWith("127.0.0.1"));
        if (!settled && sinceLoaded.elapsed() < 10000) return;
        out.title = view->title();
        out.missingSaid = ask.lbNoPage && ask.lbNoPage->isVisible() && !view->isVisible();
        ask.reject();
    });
    user.start();
    // Only ends a dialog that hangs.
    QTimer::singleShot(60000, &ask, [&] {
        out.hung = true;
        ask.reject();
    });
    EXPECT_FALSE(ask.Execute(url));
    return out;
}

// A certificate one ask dialog took on the word of its authority
// (UpgradeCaFile) is that dialog's alone: a later dialog of the same run,
// whose own check refuses the certificate, does not show a page of a
// server showing it, on another port of the same host, as it would not
// have before.
TEST_F(OnlineUpgrade, EachAskDialogKeepsTheCertificatesItTookToItself) {
    zyntest::NginxServer other;
    other.TlsCertFile = gKit->cert;
    other.TlsKeyFile = gKit->key;
    ASSERT_TRUE(other.Start()) << other.ErrorLog().toStdString();
    other.AddFile("page.html", "<html><head><title>Other port</title></head><body>other page</body></html>");
    web.AddFile("info.html", "<html><head><title>Version 1.2</title></head><body>new version</body></html>");

    const AskedPage before = AskWith(QString(), other.Url("/page.html"));
    EXPECT_FALSE(before.hung);
    EXPECT_NE(before.title, "Other port");
    EXPECT_EQ(other.AccessLog(), QString()) << "refused when asked first";

    const AskedPage trusted = AskWith(gKit->ca, web.Url("/info.html"));
    EXPECT_FALSE(trusted.hung);
    EXPECT_EQ(trusted.title, "Version 1.2");
    EXPECT_FALSE(trusted.missingSaid);

    const AskedPage after = AskWith(QString(), other.Url("/page.html"));
    EXPECT_FALSE(after.hung);
    EXPECT_NE(after.title, "Other port");
    EXPECT_TRUE(after.missingSaid);
    EXPECT_EQ(other.AccessLog(), QString()) << "the first dialog's certificate was taken by a later one";
}

// A page the dialog cannot show (the upgrade server sends it to another
// port of its host or to another host; a certificate its check refuses)
// is said to be missing in the page's place; left alone, such a dialog
// still counts down to "later", never accepting what it did not show. The
// page itself shows with no such text.
TEST_F(OnlineUpgrade, TheAskDialogSaysSoWhenItCannotShowItsPage) {
    zyntest::NginxServer other, upgrade;
    for (zyntest::NginxServer* s : {&other, &upgrade}) {
        s->TlsCertFile = gKit->cert;
        s->TlsKeyFile = gKit->key;
    }
    ASSERT_TRUE(other.Start()) << other.ErrorLog().toStdString();
    other.AddFile("page.html", "<html><head><title>Other port</title></head><body>other page</body></html>");
    QUrl otherHost(other.Url("/page.html"));
    otherHost.setHost("localhost");
    upgrade.AddLocation(QString("location = /port.html { return 302 %1; }").arg(other.Url("/page.html")));
    upgrade.AddLocation(QString("location = /host.html { return 302 %1; }").arg(otherHost.toString()));
    upgrade.AddLocation(QString("location = /http.html { return 302 %1; }")
                            .arg(QString(other.Url("/page.html")).replace("https:", "http:")));
    ASSERT_TRUE(upgrade.Start()) << upgrade.ErrorLog().toStdString();
    upgrade.AddFile("info.html", "<html><head><title>Version 1.2</title></head><body>new version</body></html>");
    struct Case {
        const char* name;
        QString caFile;
        const char* path;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"the page itself", gKit->ca, "/info.html", true},
        {"sent on to another port", gKit->ca, "/port.html", false},
        {"sent on to another host", gKit->ca, "/host.html", false},
        {"sent on to plain http on another port", gKit->ca, "/http.html", false},
        {"a certificate the check refuses", QString(), "/info.html", false},
    };
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    const auto tables = qScopeGuard([] { TUltraLangDispatcher::SetTablesFolder(QString()); });
    const QString text = TUltraLangTable(QStringLiteral("OnlineUpgrade")).GetText("Prompt_PageNotShown");
    ASSERT_EQ(text, "The page about the new version cannot be shown.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfmAskUpgrade ask;
        ask.CaFile = c.caFile;
        QWebEngineView* view = EngineView(ask.wbInfo);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(ask.lbNoPage, nullptr);
        bool loaded = false, hung = false, saidMissing = false, pageShown = false;
        QElapsedTimer sinceLoaded;
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, &ask, [&](bool) {
            loaded = true;
            sinceLoaded.start();
        });
        QTimer user;
        user.setInterval(20);
        int phase = 0;
        QObject::connect(&user, &QTimer::timeout, &ask, [&] {
            if (!ask.isVisible() || !loaded) return;
            // The dialog tells of a missing page once it has looked at it.
            const bool settled = ask.lbNoPage->isVisible() || view->title() == "Version 1.2";
            if (phase == 0 && !settled && sinceLoaded.elapsed() < 10000) return;
            if (phase == 0) {
                saidMissing = ask.lbNoPage->isVisible() && ask.lbNoPage->text() == text && !view->isVisible();
                pageShown = view->isVisible() && !ask.lbNoPage->isVisible() && view->title() == "Version 1.2";
                ask.grab().save(zyntest::ScreenshotFolder() +
                                QString("/askupgrade_%1.png").arg(c.shown ? "page" : "nopage"));
                // Left alone past the count-down.
                ticks += TfmAskUpgrade::CountDownMs + 1000;
                phase = 1;
            }
        });
        user.start();
        QTimer::singleShot(60000, &ask, [&] {
            hung = true;
            ask.done(QDialog::Accepted);
        });
        EXPECT_FALSE(ask.Execute(upgrade.Url(c.path))) << "the count-down accepted";
        EXPECT_FALSE(hung);
        EXPECT_EQ(phase, 1);
        EXPECT_EQ(pageShown, c.shown);
        EXPECT_EQ(saidMissing, !c.shown);
        EXPECT_EQ(other.AccessLog(), QString());
    }
}

TEST(UpgradeClock, ThePeriodIsTenSecondsWithDebugElseOneToFourMinutes) {
    struct Case {
        bool debug;
        int random;
        uint32_t period;
    };
    for (const Case& c : std::vector<Case>{{true, 179999, 10000}, {false, 0, 60000}, {false, 179999, 239999}}) {
        EXPECT_EQ(TfmOnlineUpgradeCenter::CheckPeriodFor(c.debug,
                                                         [&](int n) {
                                                             EXPECT_EQ(n, 180000);
                                                             return c.random;
                                                         }),
                  c.period);
    }
    uint32_t ticks = 500000;
    ProgramClock::SetTicks([&] { return ticks; });
    {
        TfmOnlineUpgradeCenter center(true);
        center.SettingsSource = [] { return TKvoUpgradeSettings{}; };  // no server: a cycle does nothing
        center.Start();
        const uint32_t start = center.LastCheckTick();
        EXPECT_LE(ticks - start, 119000u);
        ticks = start + 10000;
        center.CheckTimer();
        EXPECT_EQ(center.LastCheckTick(), start);
        ticks = start + 10001;
        center.CheckTimer();
        EXPECT_EQ(center.LastCheckTick(), ticks);
        EXPECT_TRUE(center.tmUpgradeCheck.isActive());
    }
    ProgramClock::SetTicks({});
}

// ------------------------------------------------------------------ dialogs

class UpgradeDialogs : public ::testing::Test {
protected:
    uint32_t ticks = 1000;
    void SetUp() override {
        TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
        ProgramClock::SetTicks([this] { return ticks; });
    }
    void TearDown() override {
        ProgramClock::SetTicks({});
        TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    }
    // Runs `step` every 20 ms while a modal window is up.
    std::unique_ptr<QTimer> Driver(std::function<void()> step) {
        auto t = std::make_unique<QTimer>();
        t->setInterval(20);
        QObject::connect(t.get(), &QTimer::timeout, step);
        t->start();
        return t;
    }
};

TEST_F(UpgradeDialogs, TheAskDialogCountsDownToLaterAndOnlyOkAccepts) {
    TfmAskUpgrade ask;
    EXPECT_FALSE(ask.Execute(QString()));
    EXPECT_FALSE(ask.isVisible());

    // Left alone: the Later button counts down, then the dialog says later.
    QStringList captions;
    bool timedOut = false;
    int phase = 0;
    auto driver = Driver([&] {
        if (!ask.isVisible()) return;
        const QString text = ask.btnNo->text();
        if (captions.isEmpty() || captions.last() != text) captions << text;
        if (phase == 0 && text.contains("30")) {
            phase = 1;
            ticks += 1000;
        } else if (phase == 1 && text.contains("29")) {
            phase = 2;
            ticks += 40000;
        }
    });
    QTimer::singleShot(20000, &ask, [&] {
        timedOut = true;
        ask.done(QDialog::Accepted);
    });
    EXPECT_FALSE(ask.Execute("about:blank"));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(phase, 2) << captions.join('|').toStdString();

    // OK accepts; Cancel declines.
    driver = Driver([&] {
        if (ask.isVisible()) ask.btnYes->click();
    });
    EXPECT_TRUE(ask.Execute("about:blank"));
    driver = Driver([&] {
        if (ask.isVisible()) ask.btnNo->click();
    });
    EXPECT_FALSE(ask.Execute("about:blank"));
}

// The information page is the upgrade server's, or whoever answers in its
// place: by itself (navigating by script again and again, opening windows,
// clicking its own links by script) it opens nothing. A user's click on a
// link opens the desktop browser once, whether the link opens in the page
// or in a new window; the dialog stays on the page it asked for.
TEST_F(UpgradeDialogs, OnlyTheUsersClickOnALinkOpensTheDesktopBrowserOncePerClick) {
    QStringList launched;
    DesktopShell::SetLauncher([&](const QString& kind, const QString& target) {
        launched << kind + " " + target;
        return true;
    });
    // Each part has a dialog of its own, as each run of the program asks
    // once (a page left running in a dialog could cancel the next page's
    // load with a navigation of its own), and a time limit of its own that
    // only ends a part that hangs: a cold web engine on a busy machine may
    // spend a good part of one limit on the first page alone.
    struct Part {
        TfmAskUpgrade ask;
        QWebEngineView* view = EngineView(ask.wbInfo);
        bool loaded = false, timedOut = false;
        QTimer limit;
        Part() {
            if (!view) return;
            // Even where the page may open windows by script.
            view->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
            QObject::connect(view->page(), &QWebEnginePage::loadFinished, [this](bool) { loaded = true; });
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &ask, [this] {
                timedOut = true;
                ask.reject();
            });
            limit.start(30000);
        }
        QString Title() const { return view->page()->title(); }
    };

    // Left alone with a page that navigates by script while it loads (the
    // engine reports that as a redirect), then tries every 50 ms, until it
    // has tried 20 times (it counts its tries in its title).
    {
        Part p;
        ASSERT_NE(p.view, nullptr);
        const QString restless =
            "data:text/html,<a id=a href='https://127.0.0.1:9/link.html'>release notes</a><script>"
            "var tries = 0;"
            "location.href = 'https://127.0.0.1:9/early.html';"
            "setInterval(function() {"
            "  location.href = 'https://127.0.0.1:9/away.html';"
            "  window.open('https://127.0.0.1:9/new.html');"
            "  document.getElementById('a').click();"
            "  document.title = 'tries ' + ++tries;"
            "}, 50);</script>";
        const auto tries = [&] { return p.Title().startsWith("tries ") ? p.Title().mid(6).toInt() : 0; };
        auto driver = Driver([&] {
            if (p.ask.isVisible() && p.loaded && tries() >= 20) p.ask.reject();
        });
        EXPECT_FALSE(p.ask.Execute(restless));
        EXPECT_FALSE(p.timedOut) << "the page tried " << tries() << " times";
        EXPECT_TRUE(launched.isEmpty()) << launched.size()
                                        << " launches: " << launched.mid(0, 3).join(", ").toStdString();
        EXPECT_TRUE(p.ask.wbInfo->Url().toString().startsWith("data:"));
        // The page it asked for is shown, not said to be missing.
        EXPECT_TRUE(p.ask.lbNoPage->isHidden());
        EXPECT_FALSE(p.view->isHidden());
    }

    // Two real clicks, on a link of the page and on one that opens a new
    // window (the view's input widget, once the page is in). A click is sent
    // once, so it waits for the page to take input: the page says so in its
    // title once a mouse move reached it (a click sent before then would be
    // lost). After each click the page notes it, once the click's own work
    // is done.
    {
        Part p;
        ASSERT_NE(p.view, nullptr);
        const QString links =
            "data:text/html,<body style='margin:0;height:400px'>"
            "<a href='https://127.0.0.1:9/notes.html' style='display:block;height:100px'>notes</a>"
            "<a href='https://127.0.0.1:9/download.html' target=_blank style='display:block;height:100px'>get</a>"
            "<script>var clicks = 0;"
            "document.addEventListener('mousemove', function() {"
            "  if (clicks == 0) document.title = 'links ready'; });"
            "document.addEventListener('click', function() {"
            "  ++clicks; setTimeout(function() { document.title = 'clicked ' + clicks; }, 0); });</script>";
        int step = 0;
        auto driver = Driver([&] {
            QWidget* input = p.view->focusProxy();
            if (!p.ask.isVisible() || !input) return;
            const QString title = p.Title();
            if (step == 0 && title != "links ready") {
                // Below the links: no link is hovered, nothing is clicked.
                QTest::mouseMove(input, QPoint(20, 300));
            } else if (step == 0) {
                QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(20, 50));
                step = 1;
            } else if (step == 1 && launched.size() == 1 && title == "clicked 1") {
                QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(20, 150));
                step = 2;
            } else if (step == 2 && launched.size() == 2 && title == "clicked 2") {
                p.ask.reject();
            }
        });
        EXPECT_FALSE(p.ask.Execute(links));
        EXPECT_FALSE(p.timedOut) << "at step " << step << ", page title \"" << p.Title().toStdString()
                                 << "\", focus proxy " << (p.view->focusProxy() ? "set" : "none");
        EXPECT_EQ(launched,
                  (QStringList{"url https://127.0.0.1:9/notes.html", "url https://127.0.0.1:9/download.html"}));
        EXPECT_TRUE(p.ask.wbInfo->Url().toString().startsWith("data:"));
        // The page it asked for is shown, not said to be missing.
        EXPECT_TRUE(p.ask.lbNoPage->isHidden());
        EXPECT_FALSE(p.view->isHidden());
    }
    DesktopShell::SetLauncher(nullptr);
}

TEST_F(UpgradeDialogs, TheCountDownPromptClosesItselfAfterFifteenSeconds) {
    QStringList captions;
    QPoint where;
    int phase = 0;
    auto driver = Driver([&] {
        TfmPromptMsg* w = CountDownPromptWindow();
        if (!w || !w->isVisible()) return;
        where = w->pos() + QPoint(w->width(), w->height());
        const QString text = w->btnOk->text();
        if (captions.isEmpty() || captions.last() != text) captions << text;
        if (phase == 0 && text.contains("15")) {
            phase = 1;
            ticks += 1000;
        } else if (phase == 1 && text.contains("14")) {
            phase = 2;
            ticks += 16000;
        }
    });
    ShowCountDownPrompt("Restart now?", true, 0);
    ASSERT_TRUE(CountDownPromptWindow());
    EXPECT_EQ(CountDownPromptWindow()->TimeLimit(), 15000u);
    EXPECT_FALSE(CountDownPromptWindow()->isVisible());
    EXPECT_EQ(phase, 2) << captions.join('|').toStdString();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(where, QPoint(screen.width() - 30, screen.height() - 40));
}

TEST_F(UpgradeDialogs, ScreenshotsInThreeLanguages) {
    const char* const names[3] = {"English", "ChineseGB", "ChineseBig5"};
    const QString folder = QStringLiteral(ZYN_PROGRAM_DIR "/../screenshots");
    QDir().mkpath(folder);
    for (int language = 1; language <= 3; ++language) {
        TUltraLangDispatcher::SetActiveLanguage(language);
        TfmAskUpgrade ask;
        auto driver = Driver([&] {
            if (!ask.isVisible()) return;
            ticks += 1000;
            ask.UpdateCountDown();
            ask.grab().save(folder + QStringLiteral("/askupgrade_%1.png").arg(names[language - 1]));
            ask.reject();
        });
        ask.Execute("about:blank");
        // A page that cannot be shown (nothing listens there): the text in its place.
        TfmAskUpgrade missing;
        QElapsedTimer waiting;
        auto driver3 = Driver([&] {
            if (!missing.isVisible()) return;
            if (!waiting.isValid()) waiting.start();
            if (!(missing.lbNoPage && missing.lbNoPage->isVisible()) && waiting.elapsed() < 20000) return;
            missing.grab().save(folder + QStringLiteral("/askupgrade_nopage_%1.png").arg(names[language - 1]));
            missing.reject();
        });
        missing.Execute("https://127.0.0.1:1/upgrade/lurka/upgrademaininfo.html");
        if (missing.wbInfo) {
            EXPECT_FALSE(missing.lbNoPage->isHidden());
        }
        TfmPromptMsg prompt;
        auto driver2 = Driver([&] {
            if (!prompt.isVisible()) return;
            prompt.UpdateCountDown();
            prompt.grab().save(folder + QStringLiteral("/countdownprompt_%1.png").arg(names[language - 1]));
            prompt.accept();
        });
        prompt.Execute(prompt.Lang.GetText("Prompt_UpgradeDoneToRestartProgram"), false, 15000);
        TfmOnlineUpgradeCenter center(false);
        center.grab().save(folder + QStringLiteral("/upgradecenter_%1.png").arg(names[language - 1]));
    }
}

}  // namespace
