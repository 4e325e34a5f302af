#include "foundation/fwtesthelpers.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrawebproxy.h"
#include "platform/inifile.h"
#include "platform/netproxy.h"
#include "platform/secretstore.h"
#include "platform/textcodec.h"
#include "support/filesecrets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Ints(std::initializer_list<int32_t> values) {
    QByteArray b;
    for (int32_t v : values) {
        for (int i = 0; i < 4; ++i) b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    }
    return b;
}

void SaveProxy(TUltraWebProxy& p, const QString& file) {
    TUltraStream s;
    ASSERT_TRUE(s.OpenWrite(file));
    p.SaveToStream(&s);
    ASSERT_TRUE(s.Commit());
}

}  // namespace

TEST(WebProxyRecord, DefaultsAreTheFixedBytes) {
    QTemporaryDir dir;
    TUltraWebProxy p;
    SaveProxy(p, dir.filePath("p.cfg"));
    // version 1, Used 0, Address "", Port 80, UserName "", Password "",
    // then the item record (node 1, ID 0, LastID 0, no children; module 1,
    // text index off).
    EXPECT_EQ(FileBytes(dir.filePath("p.cfg")), Ints({1, 0, 0, 80, 0, 0, 1, 0, 0, 0, 1, 1}));
}

TEST(WebProxyRecord, RoundTripsWithoutThePassword) {
    QTemporaryDir dir;
    TUltraWebProxy p;
    p.Used = true;
    p.Address = QString::fromUtf8("代理.example");
    p.Port = 3128;
    p.UserName = "joe";
    p.Password = "TopSecret";
    SaveProxy(p, dir.filePath("p.cfg"));
    const QByteArray bytes = FileBytes(dir.filePath("p.cfg"));
    EXPECT_FALSE(bytes.contains("TopSecret"));
    const QByteArray addr = TextCodec::ToAnsi(p.Address);
    EXPECT_EQ(bytes.left(12 + addr.size() + 4 + 4 + 3 + 4),
              Ints({1, 1, int32_t(addr.size())}) + addr + Ints({3128, 3}) + "joe" + Ints({0}));

    TUltraWebProxy q;
    q.Password = "kept?";
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(dir.filePath("p.cfg")));
    q.LoadFromStream(&s);
    EXPECT_TRUE(q.Used);
    EXPECT_EQ(q.Address, p.Address);
    EXPECT_EQ(q.Port, 3128);
    EXPECT_EQ(q.UserName, "joe");
    EXPECT_TRUE(q.Password.isEmpty());
    EXPECT_EQ(s.BytesLeft(), 0);
}

TEST(WebProxyRecord, AnUnknownVersionFailsTheLoad) {
    QTemporaryDir dir;
    QFile f(dir.filePath("p.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Ints({2, 1, 0, 80, 0, 0, 1, 0, 0, 0, 1, 1}));
    f.close();
    TUltraWebProxy q;
    q.Address = "unchanged";
    TUltraStream s;
    ASSERT_TRUE(s.OpenRead(dir.filePath("p.cfg")));
    EXPECT_THROW(q.LoadFromStream(&s), EUltraStreamError);
    EXPECT_EQ(q.Address, "unchanged");
}

TEST(WebProxyIni, KeysInOrderWithThePasswordInTheSecretStore) {
    zyntest::FileSecrets secrets;
    const QString ini = secrets.dir.filePath("Zyn.ini");
    {
        TUltraRegIniFile f;
        f.SetPath(ini);
        TUltraWebProxy p;
        p.Used = true;
        p.Address = "127.0.0.1";
        p.Port = 8888;
        p.UserName = "u";
        p.Password = "p@ss";
        p.SaveToIni(&f, "SearchSetting");
        f.UpdateFile();
    }
    IniFile::FlushAll();
    EXPECT_EQ(FileBytes(ini),
              QByteArray("[SearchSetting]\r\nProxyUsed=1\r\nProxyAddress=127.0.0.1\r\nProxyPort=8888\r\n"
                         "ProxyUserName=u\r\nProxyPassword=\r\n"));
    TUltraRegIniFile f;
    f.SetPath(ini);
    TUltraWebProxy q;
    q.LoadFromIni(&f, "SearchSetting");
    EXPECT_TRUE(q.Used);
    EXPECT_EQ(q.Port, 8888);
    EXPECT_EQ(q.Password, "p@ss");

    // Without an INI object nothing happens.
    TUltraWebProxy r;
    r.LoadFromIni(nullptr, "SearchSetting");
    EXPECT_EQ(r.Port, 80);
}

TEST(WebProxyIni, AClearPasswordInTheFileMovesToTheSecretStore) {
    zyntest::FileSecrets secrets;
    const QString ini = secrets.dir.filePath("Zyn.ini");
    QFile out(ini);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[SearchSetting]\r\nProxyUsed=1\r\nProxyPort=abc\r\nProxyPassword=old\r\n");
    out.close();
    TUltraWebProxy p;
    {
        TUltraRegIniFile f;
        f.SetPath(ini);
        p.LoadFromIni(&f, "SearchSetting");
        EXPECT_EQ(p.Password, "old");
        EXPECT_EQ(p.Port, 80);
        p.SaveToIni(&f, "SearchSetting");
    }
    IniFile::FlushAll();
    EXPECT_FALSE(FileBytes(ini).contains("old"));
    TUltraRegIniFile f;
    f.SetPath(ini);
    TUltraWebProxy q;
    q.LoadFromIni(&f, "SearchSetting");
    EXPECT_EQ(q.Password, "old");
}

TEST(ProcessProxy, ApplyingHandsTheSettingsToTheNetworkLayer) {
    TUltraWebProxy user;
    user.Used = true;
    user.Address = "127.0.0.1";
    user.Port = 3128;
    user.UserName = "a";
    user.Password = "b";
    ApplyProcessProxy(&user);
    EXPECT_EQ(ProcessProxy()->Address, "127.0.0.1");
    NetProxySettings s = NetProxy::Current();
    EXPECT_TRUE(s.Used);
    EXPECT_EQ(s.Host, "127.0.0.1");
    EXPECT_EQ(s.Port, 3128);
    EXPECT_EQ(s.UserName, "a");
    EXPECT_EQ(s.Password, "b");
    // Switching the proxy off keeps address and port but stops its use.
    user.Used = false;
    ApplyProcessProxy(&user);
    s = NetProxy::Current();
    EXPECT_FALSE(s.Used);
    EXPECT_EQ(s.Port, 3128);
    ApplyProcessProxy(nullptr);
    EXPECT_FALSE(NetProxy::Current().Used);
    TUltraWebProxy defaults;
    ApplyProcessProxy(&defaults);
}

// The password is found again whichever way the INI's folder is reached:
// through a symbolic link, with "..", before and after the file exists.
TEST(WebProxyIni, ThePasswordFollowsTheFileNotTheSpellingOfItsPath) {
    zyntest::FileSecrets secrets;
    const QString real = secrets.dir.filePath("real");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, secrets.dir.filePath("link")));
    const QString viaLink = secrets.dir.filePath("link/Zyn.ini");
    {
        TUltraRegIniFile f;
        f.SetPath(viaLink);
        TUltraWebProxy p;
        p.Password = "s3cret";
        p.SaveToIni(&f, "SearchSetting");
    }
    IniFile::FlushAll();
    for (const QString& path : {viaLink, real + "/Zyn.ini", real + "/../link/Zyn.ini"}) {
        TUltraRegIniFile f;
        f.SetPath(path);
        TUltraWebProxy q;
        q.LoadFromIni(&f, "SearchSetting");
        EXPECT_EQ(q.Password, "s3cret") << path.toStdString();
    }
}
